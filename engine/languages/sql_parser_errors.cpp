/*
 * Builds the parser's exceptions by handing code, place and line text to EVazCompilerError under
 * the SQL unit name, and keeps the one text a handler may ask for.
 */
#include "engine/languages/sql_parser_errors.h"

#include <utility>

namespace vaz {

// The base is initialised before desc_, so the message is formatted from desc before the move
// empties it.
ESqlParser::ESqlParser(int16_t code, int32_t row, int32_t column, std::u16string desc, std::u16string line)
    : EVazCompilerError(code, kSqlParserUnitName, std::move(line), row, column, FormatArgs{FormatArg(desc)}),
      desc_(std::move(desc)) {}

ESqlParser::ESqlParser(int16_t code, int32_t row, int32_t column, std::u16string line, const FormatArgs& args)
    : EVazCompilerError(code, kSqlParserUnitName, std::move(line), row, column, args) {}

// The expected text comes first in the arguments, the found one second.
EVazSqlUnexpectedToken::EVazSqlUnexpectedToken(int16_t code, int32_t row, int32_t column,
                                               const std::u16string& token_expected, std::u16string line,
                                               std::u16string token_found)
    : ESqlParser(code, row, column, std::move(line), FormatArgs{FormatArg(token_expected), FormatArg(token_found)}),
      token_found_(std::move(token_found)) {}

}  // namespace vaz
