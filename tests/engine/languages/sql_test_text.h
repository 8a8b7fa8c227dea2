// Reading SQL texts in the language tests.
#pragma once

#include <memory>
#include <string>

#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_parser.h"

namespace vaz::testing_support {

// One production of the parser over the whole text: nothing may follow.
template <typename Result>
Result ParseWhole(const std::u16string& text, Result (TSqlParser::*production)(), TVazCatalog* catalog = nullptr) {
  TSqlParser parser;
  parser.SetStatementText(text);
  parser.InitParsing(catalog);
  Result result = (parser.*production)();
  parser.ParseEnd();
  return result;
}

// A calculated column's text: one expression and nothing after it.
inline std::unique_ptr<TVazExpression> ParseWholeExpression(const std::u16string& text,
                                                            TVazCatalog* catalog = nullptr) {
  return ParseWhole(text, &TSqlParser::ParseExpression, catalog);
}

}  // namespace vaz::testing_support
