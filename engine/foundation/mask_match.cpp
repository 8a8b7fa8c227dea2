// Mask matching, walked from the start of text and mask.
#include "engine/foundation/mask_match.h"

#include "engine/foundation/collation.h"
#include "engine/foundation/joker_memo.h"

namespace vaz {
namespace {

class MaskMatcher {
 public:
  // The memo gets one slot per mask position, since a joker is identified by where it stands in
  // the mask.
  MaskMatcher(std::u16string_view text, std::u16string_view mask, bool case_sensitive, char16_t escape,
              char16_t multi, char16_t single)
      : text_(text), mask_(mask), case_sensitive_(case_sensitive), escape_(escape), multi_(multi), single_(single),
        memo_(static_cast<int>(mask.size()), static_cast<int>(text.size())) {}

  bool Match(size_t t, size_t m) {
    for (;;) {
      // With the text used up, only a multi as the mask's last character may remain: "a*" matches
      // "a", "a?" does not.
      if (t >= text_.size()) return m >= mask_.size() || (m + 1 == mask_.size() && mask_[m] == multi_);
      if (m >= mask_.size()) return false;
      const char16_t c = mask_[m];
      // Tested before the jokers, so that an escaped joker compares as a plain character. An
      // escape that ends the mask fails the match.
      if (escape_ && c == escape_) {
        if (m + 1 >= mask_.size() || !Same(mask_[m + 1], text_[t])) return false;
        m += 2;
        ++t;
      } else if (c == multi_) {
        if (m + 1 == mask_.size()) return true;
        // The first try is at t itself, so the joker may stand for nothing. For "abc" and "a*c"
        // the rest "c" fails at 1 and matches at 2. Nested calls start at a larger m, which bounds
        // the recursion by the number of jokers.
        return memo_.AnyFrom(static_cast<int>(m), static_cast<int>(t),
                             [this, m](int k) { return Match(static_cast<size_t>(k), m + 1); });
      } else if (c == single_ || Same(c, text_[t])) {
        ++m;
        ++t;
      } else {
        return false;
      }
    }
  }

 private:
  bool Same(char16_t a, char16_t b) const { return case_sensitive_ ? a == b : VazUpCaseW(a) == VazUpCaseW(b); }

  std::u16string_view text_, mask_;
  bool case_sensitive_;
  char16_t escape_, multi_, single_;
  JokerMemo memo_;
};

}  // namespace

bool MatchesMask(std::u16string_view text, std::u16string_view mask) {
  return MatchesMaskEx(text, mask, false, 0, u'*', u'?');
}

bool MatchesMaskEx(std::u16string_view text, std::u16string_view mask, bool case_sensitive, char16_t escape,
                   char16_t multi, char16_t single) {
  // Match alone would accept an empty mask only for an empty text.
  if (mask.empty()) return true;
  return MaskMatcher(text, mask, case_sensitive, escape, multi, single).Match(0, 0);
}

}  // namespace vaz
