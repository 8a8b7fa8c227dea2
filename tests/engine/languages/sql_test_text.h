// Reading SQL texts in the language tests.
#pragma once

#include <memory>
#include <string>

#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_parser.h"

namespace vaz::testing_support {

// A calculated column's text: one expression and nothing after it.
inline std::unique_ptr<TVazExpression> ParseWholeExpression(const std::u16string& text,
                                                            TVazCatalog* catalog = nullptr) {
  TSqlParser parser;
  parser.SetStatementText(text);
  parser.InitParsing(catalog);
  std::unique_ptr<TVazExpression> expression = parser.ParseExpression();
  parser.ParseEnd();
  return expression;
}

}  // namespace vaz::testing_support
