// The edit mask of masked edits, without any widget: "mask;save;blank".
//
// Mask characters: '9' optional digit, '0' required digit, '#' optional
// digit or sign, 'L'/'l' letter (required/optional), 'A'/'a' letter or digit,
// 'C'/'c' any character, '\' makes the next character a literal; '!', '>'
// and '<' are directives that take no place; every other character is a
// literal kept in place. The second field '0' drops the literals from Text
// (default: kept); the third field is the blank shown in unfilled places
// (default '_').
//
// The edit text holds one character per place: literals, typed characters
// and the blank. Text is positional: literals included (when kept) and
// every unfilled place a space, so an empty "999999999,99" reads
// "         ,  ".
//
// A number mask (digit places '9'/'0' with at most one literal, the decimal
// comma, literals kept) reads as a number: the blanks are not part of the
// value, so the integer digits stand right-aligned before the comma and the
// decimals left-aligned after it ("4500____,5_" reads "    4500,5 "); a
// comma (or the keypad's decimal point) typed in the integer part moves the
// digits typed so far to the comma and the caret past it. Digits never pass
// the comma by themselves: the caret stops before it, and a digit typed
// there joins the integer part while it has a free place, else it is
// refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(std::u16string_view edit_mask);

  bool Empty() const { return places_.empty(); }
  int Length() const { return static_cast<int>(places_.size()); }
  bool IsLiteral(int place) const;
  char16_t Blank() const { return blank_; }
  bool SaveLiterals() const { return save_literals_; }
  bool IsNumber() const { return number_; }
  // Whether ch may stand in the (non-literal) place.
  bool Accepts(int place, char16_t ch) const;

  // Every place unfilled.
  std::u16string EmptyEditText() const;
  // The first non-literal place at or after place (Length() when none).
  int NextEditable(int place) const;
  // Types ch at the caret: into the next editable place when it fits, or
  // past the next literal equal to ch (the literal the caret has just
  // skipped, typed, leaves it where it is). Returns the new caret, or -1
  // when the character is refused.
  int TypeChar(std::u16string& edit_text, int caret, char16_t ch) const;
  // Blanks the editable places in [from, to).
  void Clear(std::u16string& edit_text, int from, int to) const;
  // Backspace: blanks the editable place before the caret; the new caret.
  int Backspace(std::u16string& edit_text, int caret) const;

  // The Text of an edit text.
  std::u16string TextOf(std::u16string_view edit_text) const;
  // The edit text for a Text: with literals kept, each field of the text
  // (the part between two literals) is placed left-aligned into its field;
  // without, the characters fill the editable places in order.
  std::u16string EditTextOf(std::u16string_view text) const;

 private:
  struct Place {
    char16_t ch;
    bool literal;
  };
  // The literal that ends the field place belongs to (0 when none).
  char16_t FieldEnd(int place) const;
  // The place of the decimal comma of a number mask (Length() when none).
  int CommaPlace() const;
  // A number mask's edit text with the integer digits moved to the comma
  // and the decimals to its right, blanks elsewhere.
  std::u16string AlignedNumber(std::u16string_view integer, std::u16string_view decimals) const;
  // The same for the digits an edit text holds, blanks left out.
  std::u16string AlignedNumber(std::u16string_view edit_text) const;
  // The digits an edit text holds before and after the comma, blanks left
  // out.
  void SplitNumber(std::u16string_view edit_text, std::u16string& integer, std::u16string& decimals) const;

  std::vector<Place> places_;
  bool save_literals_ = true;
  char16_t blank_ = u'_';
  bool number_ = false;
};

}  // namespace plat::ui
