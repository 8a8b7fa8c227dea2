/*
 * Puts the single-line edit, the masked edit and the memo on top of Qt's QLineEdit and
 * QPlainTextEdit, converting strings at the border. Keys come in through DefaultKey, where true
 * means the key has been dealt with. The masked edit works on a copy of its text, lets the mask
 * compute the new text and caret, and writes both back through Show. The memo stores no lines:
 * they are worked out from the Qt document on each call, and one_empty_line_ tells "no lines" from
 * "one empty line", which look the same in the document.
 */
#include "platform/ui/edits.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

namespace plat::ui {

namespace {

// Room left for typing in a line edit limited to max_length characters.
int RoomLeft(const QLineEdit* edit, int max_length) {
  if (max_length <= 0) return INT32_MAX;
  // The selection counts as free room because typing replaces it: with a limit of 10, ten
  // characters of which three are selected leave 3. The result is negative when SetText has put in
  // more than the limit.
  return max_length - static_cast<int>(edit->text().size() - edit->selectedText().size());
}

}  // namespace

bool LimitTyping(QLineEdit* edit, int max_length, QKeyEvent* event) {
  if (edit->isReadOnly()) return false;
  // The clipboard text is cut to the room left and inserted over the selection: limit 10, eight
  // characters present and five pasted, so two go in. The key counts as handled even when nothing
  // fits, or Qt would paste the whole text.
  if (event->matches(QKeySequence::Paste) && max_length > 0) {
    const int room = RoomLeft(edit, max_length);
    if (room > 0) edit->insert(QApplication::clipboard()->text().left(room));
    return true;
  }
  // Codes below 32, such as Backspace, pass even when the edit is full, so that it can still be
  // shortened.
  return KeyChar(event) >= 32 && RoomLeft(edit, max_length) <= 0;
}

// ---- TEdit

TEdit::TEdit(TWinControl* parent) : TWinControl(parent, new QLineEdit()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  LineEdit()->setAcceptDrops(false);  // text comes in through the keyboard
  QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), [this] { Fire(OnChange); });
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

std::u16string TEdit::Text() const { return FromQ(LineEdit()->text()); }

void TEdit::SetText(const std::u16string& text) {
  const QString q = ToQ(text);
  // QLineEdit::setText moves the caret and drops the undo history even for an equal text, so an
  // equal one is not set.
  if (q != LineEdit()->text()) LineEdit()->setText(q);
}

// A text already longer than the new limit is not cut; typing is refused until enough has been
// deleted.
void TEdit::SetMaxLength(int length) { max_length_ = length; }

bool TEdit::ReadOnly() const { return LineEdit()->isReadOnly(); }

void TEdit::SetReadOnly(bool read_only) { LineEdit()->setReadOnly(read_only); }

void TEdit::SelectAll() { LineEdit()->selectAll(); }

void TEdit::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (alignment == taRightJustify) horizontal = Qt::AlignRight;
  if (alignment == taCenter) horizontal = Qt::AlignHCenter;
  // setAlignment replaces both directions at once, so the vertical centring has to be given again
  // with each change.
  LineEdit()->setAlignment(horizontal | Qt::AlignVCenter);
}

bool TEdit::DefaultKey(QKeyEvent* event) { return LimitTyping(LineEdit(), max_length_, event); }

// ---- TMaskEdit

TMaskEdit::TMaskEdit(TWinControl* parent) : TWinControl(parent, new QLineEdit()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  // The context menu, dragging and input methods could change the text without going through
  // DefaultKey, and the text must keep one character per place.
  LineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
  LineEdit()->setDragEnabled(false);
  LineEdit()->setAcceptDrops(false);
  LineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
  QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), [this] { Fire(OnChange); });
}

QLineEdit* TMaskEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

void TMaskEdit::Show(const std::u16string& edit_text, int caret) {
  const QString q = ToQ(edit_text);
  // The text goes first because setText moves the caret to the end. OnChange therefore runs before
  // the caret is in its final place, and not at all when only the caret moves.
  if (q != LineEdit()->text()) LineEdit()->setText(q);
  LineEdit()->setCursorPosition(caret);
}

void TMaskEdit::SetEditMask(const std::u16string& mask) {
  // The text has to be read while the old mask is still set, since Text interprets the box through
  // mask_.
  const std::u16string text = Text();
  mask_text_ = mask;
  mask_ = TEditMask(mask);
  if (mask_.Empty()) {
    Show(text, 0);
  } else {
    Show(mask_.EditTextOf(text), 0);
  }
}

std::u16string TMaskEdit::Text() const {
  if (mask_.Empty()) return FromQ(LineEdit()->text());
  return mask_.TextOf(FromQ(LineEdit()->text()));
}

void TMaskEdit::SetText(const std::u16string& text) {
  Show(mask_.Empty() ? text : mask_.EditTextOf(text), 0);
}

std::u16string TMaskEdit::EditText() const { return FromQ(LineEdit()->text()); }

void TMaskEdit::SetMaxLength(int length) { max_length_ = length; }

bool TMaskEdit::ReadOnly() const { return LineEdit()->isReadOnly(); }

void TMaskEdit::SetReadOnly(bool read_only) { LineEdit()->setReadOnly(read_only); }

int TMaskEdit::SelStart() const { return LineEdit()->cursorPosition(); }

void TMaskEdit::SetSelStart(int place) { LineEdit()->setCursorPosition(place); }

bool TMaskEdit::HandleEvent(QWidget* target, QEvent* event) {
  const bool handled = TWinControl::HandleEvent(target, event);
  if (event->type() == QEvent::MouseButtonRelease && !mask_.Empty() &&
      EditText() == mask_.EmptyEditText() && !LineEdit()->hasSelectedText()) {
    // A plain click in an unfilled box leaves the caret where the mouse was; here it goes to the
    // first editable place, 1 for the mask "(99)". A selection made by dragging is kept.
    LineEdit()->setCursorPosition(mask_.NextEditable(0));
  }
  return handled;
}

bool TMaskEdit::DoExit() {
  if (mask_.IsNumber()) {
    // The trip through Text and back moves the digits: "4500____,5_" becomes "____4500,5_". It
    // comes before the base class's exit handling, which thus finds the aligned number.
    const std::u16string aligned = mask_.EditTextOf(Text());
    if (aligned != EditText()) Show(aligned, 0);
  }
  return TWinControl::DoExit();
}

bool TMaskEdit::DefaultKey(QKeyEvent* event) {
  QLineEdit* edit = LineEdit();
  if (mask_.Empty()) return LimitTyping(edit, max_length_, event);
  const char16_t key = KeyChar(event);
  const bool is_delete = event->key() == Qt::Key_Delete;
  const bool editing_shortcut = (event->modifiers() & Qt::ControlModifier) &&
                                !event->matches(QKeySequence::Copy) &&
                                !event->matches(QKeySequence::SelectAll) &&
                                event->key() != Qt::Key_Left && event->key() != Qt::Key_Right &&
                                event->key() != Qt::Key_Home && event->key() != Qt::Key_End;
  if (editing_shortcut) return true;  // paste, cut, undo would break the places
  // Other keys without a printable character go on to Qt, so the arrows, Home and End still move
  // the caret.
  if (key < 32 && key != 8 && !is_delete) return false;
  // Whatever gets this far would change the text, so a read-only box swallows it.
  if (edit->isReadOnly()) return key != 0 || is_delete;
  std::u16string text = FromQ(edit->text());
  // The mask's methods index the text by place, so a text of another length is first rebuilt to
  // one character per place.
  if (static_cast<int>(text.size()) != mask_.Length()) text = mask_.EditTextOf(mask_.TextOf(text));
  int caret = edit->cursorPosition();
  if (edit->hasSelectedText()) {
    const int from = edit->selectionStart();
    // Literals inside the selection survive: clearing places 1 to 3 of "12/34" gives "1_/_4". This
    // changes only the local copy, so if the typed character is refused below, the box keeps its
    // text and selection.
    mask_.Clear(text, from, from + static_cast<int>(edit->selectedText().size()));
    caret = from;
    if (key == 8 || is_delete) {
      Show(text, caret);
      return true;
    }
  } else if (key == 8) {
    caret = mask_.Backspace(text, caret);
    Show(text, caret);
    return true;
  } else if (is_delete) {
    // Delete blanks the place at the caret without closing the gap, as later characters must keep
    // their places.
    mask_.Clear(text, caret, caret + 1);
    Show(text, caret);
    return true;
  }
  const int next = mask_.TypeChar(text, caret, key);
  if (next < 0) {
    QApplication::beep();
    return true;
  }
  Show(text, next);
  return true;
}

// ---- TMemo and its lines

TMemo::TMemo(TWinControl* parent) : TWinControl(parent, new QPlainTextEdit()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  TextEdit()->setTabChangesFocus(true);
  SetWordWrap(true);
  SetScrollBars(ssNone);
  QObject::connect(TextEdit(), &QPlainTextEdit::textChanged, TextEdit(), [this] {
    // The flag is only cleared here; an empty document leaves it alone, and Add and Clear set it
    // afterwards as they need.
    if (!TextEdit()->document()->isEmpty()) one_empty_line_ = false;
    Fire(OnChange);
  });
}

QPlainTextEdit* TMemo::TextEdit() const { return static_cast<QPlainTextEdit*>(Widget()); }

void TMemo::SetWordWrap(bool wrap) {
  word_wrap_ = wrap;
  TextEdit()->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Lines uses the same wrap mode for its own layout; the two must stay equal for the lines
  // counted to match those shown.
  TextEdit()->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TMemo::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  const bool vertical = style == ssVertical || style == ssBoth;
  const bool horizontal = style == ssHorizontal || style == ssBoth;
  TextEdit()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn
                                                  : Qt::ScrollBarAlwaysOff);
  TextEdit()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
}

bool TMemo::ReadOnly() const { return TextEdit()->isReadOnly(); }

void TMemo::SetReadOnly(bool read_only) { TextEdit()->setReadOnly(read_only); }

int TMemo::WrapWidth() const {
  const QPlainTextEdit* edit = TextEdit();
  // Takes off whatever stands beside the text: a width of 200 with a frame of 1, a scroll bar of
  // 16 and a margin of 4 gives 200 - 2 - 16 - 8 = 174.
  int width = edit->width() - 2 * edit->frameWidth();
  if (edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) {
    width -= edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit);
  }
  width -= 2 * static_cast<int>(edit->document()->documentMargin());
  return std::max(width, 1);
}

std::vector<std::u16string> TMemoLines::Lines() const {
  std::vector<std::u16string> out;
  const QString all = memo_->TextEdit()->toPlainText();
  // Splitting an empty string would yield one empty entry, so the empty document is decided by the
  // flag alone.
  if (all.isEmpty()) {
    if (memo_->one_empty_line_) out.emplace_back();
    return out;
  }
  const QStringList paragraphs = all.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    if (!memo_->word_wrap_ || paragraph.isEmpty()) {
      out.push_back(FromQ(paragraph));
      continue;
    }
    // Each paragraph is laid out again in the memo's font, and every line Qt breaks off becomes
    // one entry. The width must be set before the line's start and length are read, as it decides
    // where the line ends.
    QTextLayout layout(paragraph, memo_->TextEdit()->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const int width = memo_->WrapWidth();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      out.push_back(FromQ(paragraph.mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
  }
  return out;
}

// Lays out the whole text on each call, as Strings does, so a loop over both repeats that work for
// every line.
int TMemoLines::Count() const { return static_cast<int>(Lines().size()); }

std::u16string TMemoLines::Strings(int index) const {
  const std::vector<std::u16string> lines = Lines();
  if (index < 0 || index >= static_cast<int>(lines.size())) throw EListIndexError(index);
  return lines[index];
}

void TMemoLines::Add(const std::u16string& line) {
  QPlainTextEdit* edit = memo_->TextEdit();
  if (edit->document()->isEmpty() && !memo_->one_empty_line_) {
    edit->setPlainText(ToQ(line));
    // An empty first line leaves the document as empty as before; only the flag makes Count return
    // 1 instead of 0. It is set after setPlainText so that the change handler cannot undo it.
    memo_->one_empty_line_ = line.empty();
  } else {
    edit->appendPlainText(ToQ(line));
  }
}

void TMemoLines::Clear() {
  memo_->TextEdit()->clear();
  memo_->one_empty_line_ = false;
}

std::u16string TMemoLines::Text() const {
  QString all = memo_->TextEdit()->toPlainText();
  // Only paragraph ends become CR LF; breaks made by word wrap do not show up in the text.
  all.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQ(all);
}

void TMemoLines::SetText(const std::u16string& text) {
  QString all = ToQ(text);
  all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo_->TextEdit()->setPlainText(all);
  memo_->one_empty_line_ = false;
}

}  // namespace plat::ui
