/*
 * Splits an edit mask into places, each a literal or an editable position, and edits texts that
 * hold one character per place, with a blank character where nothing is entered. The object keeps
 * only the parsed mask: callers hold the edit text and the caret and pass them in. A text comes in
 * through EditTextOf, changes through TypeChar, Clear and Backspace, and goes back out through
 * TextOf. Masks that describe a plain number take a separate path, which aligns the digits at the
 * comma.
 */
#include "platform/ui/edit_mask.h"

#include <algorithm>

namespace plat::ui {

namespace {

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Letters of the Latin alphabets (Hungarian included); the masks never need
// more.
bool IsLetter(char16_t ch) {
  if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) return true;
  // The accented Latin range, which includes ő and ű; the multiplication and division signs lie
  // inside it and are left out.
  return ch >= 0xC0 && ch <= 0x24F && ch != 0xD7 && ch != 0xF7;
}

bool IsMaskChar(char16_t ch) {
  switch (ch) {
    case u'9': case u'0': case u'#': case u'L': case u'l':
    case u'A': case u'a': case u'C': case u'c':
      return true;
    default:
      return false;
  }
}

// Positions of the field separators ';' that are not escaped by '\'.
std::vector<size_t> Separators(std::u16string_view mask) {
  std::vector<size_t> out;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == u'\\') {
      // Steps over the escaped character, so an escaped semicolon stays part of the mask.
      ++i;
    } else if (mask[i] == u';') {
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace

// The form is mask;save;blank. In "99.99.;1;_" the separators stand at 6 and 8: the mask is
// "99.99.", literals are saved and the blank is an underscore. Without separators the members keep
// their initial values.
TEditMask::TEditMask(std::u16string_view edit_mask) {
  std::u16string_view mask = edit_mask;
  const std::vector<size_t> separators = Separators(edit_mask);
  if (!separators.empty()) {
    mask = edit_mask.substr(0, separators[0]);
    const std::u16string_view save = edit_mask.substr(separators[0] + 1, 1);
    // Only a 0 turns saving off; an empty or other save part leaves it on.
    save_literals_ = save != u"0";
    if (separators.size() >= 2 && separators[1] + 1 < edit_mask.size()) {
      blank_ = edit_mask[separators[1] + 1];
    }
  }
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t ch = mask[i];
    // The escaped character becomes a literal even if it is a mask character. A backslash at the
    // very end has nothing to escape and is a literal itself.
    if (ch == u'\\' && i + 1 < mask.size()) {
      places_.push_back({mask[++i], true});
    } else if (ch == u'!' || ch == u'>' || ch == u'<') {
      continue;
    } else {
      places_.push_back({ch, !IsMaskChar(ch)});
    }
  }
  int literals = 0;
  int digits = 0;
  // A number needs saved literals, at least one digit place, no editable places but 9 and 0, and
  // at most one literal, a comma. "999,99" and "999" qualify; "99.99" does not.
  number_ = save_literals_;
  for (const Place& p : places_) {
    if (p.literal) {
      ++literals;
      number_ = number_ && p.ch == u',';
    } else {
      ++digits;
      number_ = number_ && (p.ch == u'9' || p.ch == u'0');
    }
  }
  number_ = number_ && digits > 0 && literals <= 1;
}

// For number masks, where the only literal is the comma. A whole-number mask gives Length(), so
// that every place counts as integer.
int TEditMask::CommaPlace() const {
  for (int i = 0; i < Length(); ++i) {
    if (places_[i].literal) return i;
  }
  return Length();
}

// Appends to both strings, so callers pass them empty. Blanks and spaces are dropped, which closes
// gaps between the digits.
void TEditMask::SplitNumber(std::u16string_view edit_text, std::u16string& integer,
                            std::u16string& decimals) const {
  const int comma = CommaPlace();
  for (int i = 0; i < Length() && i < static_cast<int>(edit_text.size()); ++i) {
    const char16_t c = edit_text[i];
    if (i == comma || c == blank_ || c == u' ') continue;
    (i < comma ? integer : decimals).push_back(c);
  }
}

std::u16string TEditMask::AlignedNumber(std::u16string_view edit_text) const {
  std::u16string integer;
  std::u16string decimals;
  SplitNumber(edit_text, integer, decimals);
  return AlignedNumber(integer, decimals);
}

// Integer digits are set against the comma from the left, decimals follow it. With the mask
// "999,99" and an underscore as blank, "12" and "5" give "_12,5_". Digits that do not fit are cut
// from the end of either part.
std::u16string TEditMask::AlignedNumber(std::u16string_view integer,
                                        std::u16string_view decimals) const {
  std::u16string edit = EmptyEditText();
  const int comma = CommaPlace();
  const int whole = std::min(static_cast<int>(integer.size()), comma);
  std::copy(integer.begin(), integer.begin() + whole, edit.begin() + (comma - whole));
  const int room = std::max(Length() - comma - 1, 0);
  const int fraction = std::min(static_cast<int>(decimals.size()), room);
  std::copy(decimals.begin(), decimals.begin() + fraction, edit.begin() + comma + 1);
  return edit;
}

bool TEditMask::IsLiteral(int place) const { return places_.at(place).literal; }

// Upper and lower case mask letters accept the same characters; they differ only in TypeChar, in
// whether a space may empty the place.
bool TEditMask::Accepts(int place, char16_t ch) const {
  const Place& p = places_.at(place);
  if (p.literal) return false;
  switch (p.ch) {
    case u'9': case u'0': return IsDigit(ch);
    case u'#': return IsDigit(ch) || ch == u'+' || ch == u'-';
    case u'L': case u'l': return IsLetter(ch);
    case u'A': case u'a': return IsLetter(ch) || IsDigit(ch);
    default: return ch >= 32;
  }
}

std::u16string TEditMask::EmptyEditText() const {
  std::u16string text;
  for (const Place& p : places_) text.push_back(p.literal ? p.ch : blank_);
  return text;
}

// Returns Length() when no editable place is left, so callers must check before indexing.
int TEditMask::NextEditable(int place) const {
  while (place < Length() && places_[place].literal) ++place;
  return place;
}

// Returns the new caret, or -1 when the character is refused, in which case the text is unchanged.
// The place at the caret is tried before any literal, so a character it accepts is entered rather
// than used for a jump.
int TEditMask::TypeChar(std::u16string& edit_text, int caret, char16_t ch) const {
  const int comma = number_ ? CommaPlace() : Length();
  if (number_ && (ch == u',' || ch == u'.')) {
    // The keypad's decimal key gives a point: in a number it is the comma.
    if (comma >= Length() || caret > comma) return -1;
    // Aligns the digits typed so far: in "999,99" a comma typed after "1__,__" gives "__1,__" with
    // the caret at 4, the first decimal.
    edit_text = AlignedNumber(edit_text);
    return NextEditable(comma + 1);
  }
  if (number_ && caret == comma && comma < Length() && IsDigit(ch)) {
    // A digit typed at the comma belongs to the integer part: it joins the
    // digits there while they leave a place free, and is refused when they
    // fill it. Only the comma itself leads to the decimals.
    std::u16string integer;
    std::u16string decimals;
    SplitNumber(edit_text, integer, decimals);
    // With three integer places, a 3 typed at the comma of "_12,__" gives "123,__"; a further
    // digit is refused here.
    if (static_cast<int>(integer.size()) >= comma) return -1;
    integer.push_back(ch);
    edit_text = AlignedNumber(integer, decimals);
    return comma;
  }
  const int place = NextEditable(caret);
  if (place < Length()) {
    // A space empties an optional place such as 9 or l. Places 0, L and A refuse it, while C takes
    // it through Accepts, like other characters from 32 up.
    const bool optional_blank = ch == u' ' && places_[place].ch != u'0' &&
                                places_[place].ch != u'L' && places_[place].ch != u'A' &&
                                places_[place].ch != u'C';
    if (Accepts(place, ch) || optional_blank) {
      edit_text[place] = ch == u' ' ? blank_ : ch;
      // The last integer place of a number leaves the caret at the comma.
      if (place + 1 == comma) return comma;
      return NextEditable(place + 1);
    }
  }
  // The literal the caret has just skipped, typed: the caret stays (a date's
  // point typed after the year must not jump over the month).
  if (caret > 0 && caret <= Length() && places_[caret - 1].literal && places_[caret - 1].ch == ch) {
    return caret;
  }
  // Typing a later literal jumps past it and leaves the places between blank: in "99.99." a point
  // typed at caret 1 moves the caret to 3.
  for (int i = caret; i < Length(); ++i) {
    if (places_[i].literal && places_[i].ch == ch) return NextEditable(i + 1);
  }
  return -1;
}

// Clears from up to but not including to, both clamped to the mask. The text must be as long as
// the mask. A number is not aligned again here.
void TEditMask::Clear(std::u16string& edit_text, int from, int to) const {
  for (int i = std::max(from, 0); i < std::min(to, Length()); ++i) {
    if (!places_[i].literal) edit_text[i] = blank_;
  }
}

int TEditMask::Backspace(std::u16string& edit_text, int caret) const {
  // Literals to the left are skipped, not erased: in "99.99" with the caret at 3, place 1 is
  // cleared and becomes the caret. With nothing editable on the left the caret stays.
  int place = std::min(caret, Length()) - 1;
  while (place >= 0 && places_[place].literal) --place;
  if (place < 0) return caret;
  edit_text[place] = blank_;
  return place;
}

std::u16string TEditMask::TextOf(std::u16string_view edit_text) const {
  // The result has the mask's full length, with spaces for blanks: "_12,5_" becomes " 12,5 ".
  if (number_) {
    std::u16string text = AlignedNumber(edit_text);
    std::replace(text.begin(), text.end(), blank_, u' ');
    return text;
  }
  std::u16string text;
  for (int i = 0; i < Length(); ++i) {
    const char16_t ch = i < static_cast<int>(edit_text.size()) ? edit_text[i] : blank_;
    if (places_[i].literal) {
      if (save_literals_) text.push_back(places_[i].ch);
    } else {
      // Empty places are written as spaces, not left out, so that without saved literals
      // EditTextOf can still assign the characters by position.
      text.push_back(ch == blank_ ? u' ' : ch);
    }
  }
  return text;
}

// The literal that closes the field around place, or 0 when the field runs to the end of the mask.
char16_t TEditMask::FieldEnd(int place) const {
  for (int i = place; i < Length(); ++i) {
    if (places_[i].literal) return places_[i].ch;
  }
  return 0;
}

std::u16string TEditMask::EditTextOf(std::u16string_view text) const {
  if (number_) {
    // Digits only: the first ones of the integer part that fit and the
    // first decimals (none for a whole-number mask).
    const int comma = CommaPlace();
    // Without a comma the text is all integer. For "999,99", "1234,567" gives "123,56": the fourth
    // integer digit is skipped here, the third decimal in AlignedNumber.
    const size_t text_comma = text.find(u',');
    std::u16string integer;
    std::u16string decimals;
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c < u'0' || c > u'9') continue;
      if (text_comma != std::u16string_view::npos && i > text_comma) {
        decimals.push_back(c);
      } else if (static_cast<int>(integer.size()) < comma) {
        integer.push_back(c);
      }
    }
    return AlignedNumber(integer, decimals);
  }
  std::u16string edit = EmptyEditText();
  size_t at = 0;
  // Walks the mask with at as the position in the text. For "99.99." and "5.12.", the 5 fills
  // place 0, the point keeps place 1 blank, the literal moves at past the point, and the result is
  // "5_.12.".
  for (int i = 0; i < Length(); ++i) {
    const Place& p = places_[i];
    if (p.literal) {
      if (!save_literals_) continue;
      // Skip what is left of the text's field, and its end literal.
      const size_t end = text.find(p.ch, at);
      if (end != std::u16string_view::npos) at = end + 1;
      continue;
    }
    if (at >= text.size()) continue;
    const char16_t ch = text[at];
    if (save_literals_ && ch != 0 && ch == FieldEnd(i)) continue;  // the field ended early
    // A character the place refuses is still used up and leaves a blank, so the ones after it keep
    // their places.
    ++at;
    if (ch != u' ' && ch != blank_ && Accepts(i, ch)) edit[i] = ch;
  }
  return edit;
}

}  // namespace plat::ui
