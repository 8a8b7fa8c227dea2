// Wildcard matching of file-name-like masks ("k*.VAZ?"), as the storage
// layer and the data exchange use it for file and name lists.
#pragma once

#include <string_view>

namespace vaz {

// MatchesMaskEx(text, mask, case-insensitive, no escape, '*', '?').
bool MatchesMask(std::u16string_view text, std::u16string_view mask);

// An empty mask matches everything. multi stands for any run of characters
// (a match at the very end of the text only as the mask's last character),
// single for one character; escape (0 for none) makes the next mask
// character literal. Characters compare exactly when case_sensitive, else
// after the engine's upper-casing. Runs in time linear in the text per multi
// joker of the mask.
bool MatchesMaskEx(std::u16string_view text, std::u16string_view mask, bool case_sensitive, char16_t escape,
                   char16_t multi, char16_t single);

}  // namespace vaz
