// Text controls: the single-line edit, the masked edit (on our own mask
// engine, edit_mask.h) and the memo with its lines.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/edit_mask.h"

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

namespace plat::ui {

// Holds typing and pasting into a line edit to max_length characters (0: no
// limit); setting the text by code is not limited. True when the key was
// dealt with here.
bool LimitTyping(QLineEdit* edit, int max_length, QKeyEvent* event);

class TEdit : public TWinControl {
 public:
  explicit TEdit(TWinControl* parent);

  std::u16string Text() const;
  // OnChange runs once when the text differs, not at all when it is equal.
  void SetText(const std::u16string& text);
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int length);
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  void SelectAll();
  // Where the text stands in the box.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);

  // Runs after every change of the text, typed or set.
  TNotifyEvent OnChange;

 protected:
  QLineEdit* LineEdit() const;
  // MaxLength limits typing and pasting only, not SetText.
  bool DefaultKey(QKeyEvent* event) override;

 private:
  int max_length_ = 0;
  TAlignment alignment_ = taLeftJustify;
};

class TMaskEdit : public TWinControl {
 public:
  explicit TMaskEdit(TWinControl* parent);

  std::u16string EditMask() const { return mask_text_; }
  void SetEditMask(const std::u16string& mask);
  // Positional text (see edit_mask.h); without a mask the plain text.
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  // What the box shows: literals, typed characters and blanks.
  std::u16string EditText() const;
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int length);
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  // Caret place, 0-based.
  int SelStart() const;
  void SetSelStart(int place);

  TNotifyEvent OnChange;

 protected:
  bool DefaultKey(QKeyEvent* event) override;
  // A click into an empty masked field puts the caret on its first place.
  bool HandleEvent(QWidget* target, QEvent* event) override;
  // Leaving a number box shows its number as code writes it: the integer
  // digits right before the comma, however they were typed.
  bool DoExit() override;

 private:
  QLineEdit* LineEdit() const;
  void Show(const std::u16string& edit_text, int caret);

  std::u16string mask_text_;
  TEditMask mask_;
  int max_length_ = 0;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;

class TMemo;

// The lines of a memo. With word wrap on, each line is a display line: a
// long paragraph wrapped at the memo's width counts as several lines.
class TMemoLines {
 public:
  int Count() const;
  std::u16string Strings(int index) const;
  std::u16string operator[](int index) const { return Strings(index); }
  // Appends a paragraph.
  void Add(const std::u16string& line);
  void Clear();
  // The paragraphs joined by CR LF.
  std::u16string Text() const;
  void SetText(const std::u16string& text);

 private:
  friend class TMemo;
  explicit TMemoLines(TMemo* memo) : memo_(memo) {}
  std::vector<std::u16string> Lines() const;
  TMemo* memo_;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TWinControl* parent);

  TMemoLines& Lines() { return lines_; }
  const TMemoLines& Lines() const { return lines_; }
  std::u16string Text() const { return lines_.Text(); }
  void SetText(const std::u16string& text) { lines_.SetText(text); }
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool wrap);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle style);
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);

  TNotifyEvent OnChange;

  bool WantsReturn() const override { return true; }

 private:
  friend class TMemoLines;
  QPlainTextEdit* TextEdit() const;
  // The width the text wraps at, in pixels.
  int WrapWidth() const;

  TMemoLines lines_{this};
  // The memo holds one line, and it is empty (an empty document holds none).
  bool one_empty_line_ = false;
  bool word_wrap_ = true;
  TScrollStyle scroll_bars_ = ssNone;
};

}  // namespace plat::ui
