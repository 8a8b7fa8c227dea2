// The exceptions of the SQL scanner and parser. Both carry where the error
// was found: the row and column of the current token and the text of its
// line, under the unit name "SQL command".
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/vaz_messages.h"

namespace vaz {

// The unit name every SQL parse error reports.
inline constexpr char16_t kSqlParserUnitName[] = u"SQL command";

class ESqlParser : public EVazCompilerError {
 public:
  // The message text of `code` formatted with `desc`, which is kept.
  ESqlParser(int16_t code, int32_t row, int32_t column, std::u16string desc, std::u16string line);
  // The message text of `code` formatted with `args`; Desc() stays empty.
  ESqlParser(int16_t code, int32_t row, int32_t column, std::u16string line, const FormatArgs& args);

  const std::u16string& Desc() const noexcept { return desc_; }

 private:
  std::u16string desc_;
};

// A token other than the one the grammar needs (message 56:
// "<expected>" expected but "<found>" found).
class EVazSqlUnexpectedToken : public ESqlParser {
 public:
  EVazSqlUnexpectedToken(int16_t code, int32_t row, int32_t column, const std::u16string& token_expected,
                         std::u16string line, std::u16string token_found);

  const std::u16string& TokenFound() const noexcept { return token_found_; }

 private:
  std::u16string token_found_;
};

}  // namespace vaz
