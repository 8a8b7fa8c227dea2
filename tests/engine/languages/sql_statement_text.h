// Reading statement texts in the language tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/languages/sql_command.h"
#include "engine/languages/sql_parser.h"

namespace vaz::testing_support {

// Every statement of the text, as the statement object reads them.
inline std::vector<std::unique_ptr<TVazSqlCommand>> ParseStatements(const std::u16string& text,
                                                                    TVazCatalog* catalog = nullptr) {
  TSqlParser parser;
  parser.SetStatementText(text);
  std::vector<std::unique_ptr<TVazSqlCommand>> statements;
  for (std::unique_ptr<TVazSqlCommand> statement = parser.ParseFirstStatement(catalog); statement;
       statement = parser.ParseNextStatement(catalog))
    statements.push_back(std::move(statement));
  return statements;
}

// The one statement of the text.
inline std::unique_ptr<TVazSqlCommand> ParseOne(const std::u16string& text, TVazCatalog* catalog = nullptr) {
  std::vector<std::unique_ptr<TVazSqlCommand>> statements = ParseStatements(text, catalog);
  return statements.size() == 1 ? std::move(statements.front()) : nullptr;
}

}  // namespace vaz::testing_support
