// Keyword look-up of the SQL scanner. The rest of the vocabulary is offered
// as class functions of TSqlParser.
#pragma once

#include <string_view>

#include "engine/languages/sql_tokens.h"

namespace vaz {

// The kind of the first keyword that `word` equals with its ASCII letters
// upper-cased; false when it is no keyword.
bool FindSqlKeyword(std::u16string_view word, TSqlTokenType& kind);

}  // namespace vaz
