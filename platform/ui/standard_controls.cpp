/*
 * Wraps Qt's label, combo box, frame, group box and progress bar as controls with a caption, item
 * and position interface. Most values live in the Qt widget and are read back from it; the fields
 * here hold what Qt doesn't keep in the same form, such as a label's alignment or an image's
 * source picture. Setters change the widget and then redo what depends on the change, such as a
 * label's size or an image's pixmap. TComboItems has no list of its own and edits the combo box's
 * items, taking care of the text the box shows.
 */
#include "platform/ui/standard_controls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>

#include "platform/ui/edits.h"
#include "platform/ui/image_codec.h"

namespace plat::ui {

namespace {

// The type is tested first because the cast to QMouseEvent is valid only for mouse events.
bool IsLeftRelease(QEvent* event) {
  return event->type() == QEvent::MouseButtonRelease &&
         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

Qt::Alignment ToQtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignTop;
    case taCenter: return Qt::AlignHCenter | Qt::AlignTop;
    case taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

// ---- TLabel

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel()) {
  Label()->setTextFormat(Qt::PlainText);
  Label()->setAlignment(ToQtAlignment(alignment_));
  AdjustSize();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

std::u16string TLabel::Caption() const { return FromQ(Label()->text()); }

void TLabel::SetCaption(const std::u16string& caption) {
  Label()->setText(ToQ(caption));
  AdjustSize();
}

// Doesn't move the label; the next AdjustSize uses the new alignment to choose which edge stays
// put.
void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Label()->setAlignment(ToQtAlignment(alignment));
}

void TLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustSize();
}

// Fits the label to its text. A right-justified label keeps its right edge: at left 100 and width
// 50, a text 80 wide moves left to 150 - 80 = 70. Other alignments keep the left edge. A wrapping
// label keeps its size.
void TLabel::AdjustSize() {
  if (!auto_size_ || Label()->wordWrap()) return;
  const QSize size = Label()->sizeHint();
  const int right = Left() + Width();
  const int left = alignment_ == taRightJustify ? right - size.width() : Left();
  Label()->setGeometry(left, Top(), size.width(), size.height());
}

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  ApplyColor();
}

bool TLabel::WordWrap() const { return Label()->wordWrap(); }

void TLabel::SetWordWrap(bool wrap) { Label()->setWordWrap(wrap); }

// The font has to be applied first, since the size hint is measured with it.
void TLabel::ApplyFont() {
  TControl::ApplyFont();
  AdjustSize();
}

void TLabel::ApplyColor() {
  TControl::ApplyColor();
  // Comes after the base class has applied the colour, so that transparency has the last word.
  if (transparent_) Widget()->setAutoFillBackground(false);
}

bool TLabel::HandleEvent(QWidget* target, QEvent* event) {
  // Qt sends the release to the widget that was pressed even when the mouse has left it, so a
  // release outside the label is no click.
  if (IsLeftRelease(event) && Label()->rect().contains(
                                  static_cast<QMouseEvent*>(event)->position().toPoint())) {
    Click();
    return true;
  }
  return TControl::HandleEvent(target, event);
}

// ---- TComboBox

TComboBox::TComboBox(TWinControl* parent) : TWinControl(parent, new QComboBox()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  // Without this, Enter in the edit field would add the typed text to the list.
  Combo()->setInsertPolicy(QComboBox::NoInsert);
  SetStyle(csDropDown);
}

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  // Read before setEditable, which creates or removes the line edit that Text reads. Without a
  // line edit afterwards, typed text is not carried over.
  const std::u16string text = Text();
  Combo()->setEditable(style == csDropDown);
  // Keys reach the combo box, which hands them to its line edit.
  if (QLineEdit* edit = Combo()->lineEdit()) edit->setText(ToQ(text));
}

// Qt keeps its current index while the user types. With "abc" chosen at index 2 and "abcd" typed,
// Qt still says 2 but this returns -1, as the text is no longer that item.
int TComboBox::ItemIndex() const {
  const int index = Combo()->currentIndex();
  if (index < 0) return -1;
  if (Combo()->isEditable() && Combo()->lineEdit()->text() != Combo()->itemText(index)) return -1;
  return index;
}

void TComboBox::SetItemIndex(int index) {
  // An index past the end selects nothing: with three items, 7 becomes -1.
  Combo()->setCurrentIndex(index < Combo()->count() ? index : -1);
  // Typed text may stand there with no item selected; Qt then sees no index change and would leave
  // it, so it is cleared here.
  if (index < 0 && Combo()->lineEdit() != nullptr) Combo()->lineEdit()->clear();
}

std::u16string TComboBox::Text() const {
  if (QLineEdit* edit = Combo()->lineEdit()) return FromQ(edit->text());
  return FromQ(Combo()->currentText());
}

// Matches whole items with case. A box without a line edit ignores text that is not in its list
// and keeps its selection; an editable one accepts any text, with index -1 if no item matches.
void TComboBox::SetText(const std::u16string& text) {
  const QString q = ToQ(text);
  const int index = Combo()->findText(q, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (Combo()->lineEdit() == nullptr) {
    if (index >= 0) Combo()->setCurrentIndex(index);
    return;
  }
  Combo()->setCurrentIndex(index);
  // Set after the index, because a change of index rewrites the line edit.
  Combo()->lineEdit()->setText(q);
}

bool TComboBox::DefaultKey(QKeyEvent* event) {
  QLineEdit* edit = Combo()->lineEdit();
  return edit != nullptr && LimitTyping(edit, max_length_, event);
}

int TComboItems::Count() const { return combo_->Combo()->count(); }

std::u16string TComboItems::Strings(int index) const {
  // Qt would return an empty string for a bad index; this raises instead.
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return FromQ(combo_->Combo()->itemText(index));
}

void TComboItems::Add(const std::u16string& item) {
  // Text and index are saved first because Qt selects the first item added to an empty box. The
  // text goes back last, since restoring the index can overwrite it.
  const std::u16string text = combo_->Text();
  const int index = combo_->ItemIndex();
  combo_->Combo()->addItem(ToQ(item));
  // Adding keeps what the box shows.
  combo_->Combo()->setCurrentIndex(index);
  if (QLineEdit* edit = combo_->Combo()->lineEdit()) edit->setText(ToQ(text));
}

// Empties the list but keeps the text of an editable box; one without a line edit has nothing left
// to show.
void TComboItems::Clear() {
  const std::u16string text = combo_->Text();
  combo_->Combo()->clear();
  if (QLineEdit* edit = combo_->Combo()->lineEdit()) edit->setText(ToQ(text));
}

// Returns the first match, or -1 when there is none.
int TComboItems::IndexOf(const std::u16string& item) const {
  return combo_->Combo()->findText(ToQ(item), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// ---- TPanel and TGroupBox

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new QFrame()) {
  caption_ = new QLabel(Widget());
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setTextFormat(Qt::PlainText);
  // Lets clicks on the caption reach the panel; lowering it keeps it behind the controls placed on
  // the panel.
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption_->lower();
  SetBevelOuter(bvRaised);
}

std::u16string TPanel::Caption() const { return FromQ(caption_->text()); }

void TPanel::SetCaption(const std::u16string& caption) {
  caption_->setText(ToQ(caption));
  caption_->setGeometry(Widget()->rect());
}

bool TPanel::HandleEvent(QWidget* target, QEvent* event) {
  // The caption label is in no layout, so it has to follow the panel's size by hand to stay
  // centred.
  if (event->type() == QEvent::Resize && target == Widget()) caption_->setGeometry(Widget()->rect());
  return TWinControl::HandleEvent(target, event);
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  bevel_outer_ = bevel;
  auto* frame = static_cast<QFrame*>(Widget());
  switch (bevel) {
    case bvNone: frame->setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: frame->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: frame->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
  }
}

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(parent, new QGroupBox()) {}

std::u16string TGroupBox::Caption() const {
  return FromQ(static_cast<QGroupBox*>(Widget())->title());
}

void TGroupBox::SetCaption(const std::u16string& caption) {
  static_cast<QGroupBox*>(Widget())->setTitle(ToQ(caption));
}

// ---- TProgressBar

TProgressBar::TProgressBar(TWinControl* parent) : TControl(parent, new QProgressBar()) {
  auto* bar = static_cast<QProgressBar*>(Widget());
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  // A new QProgressBar has a value below its minimum, so Position would not start at 0.
  bar->setValue(0);
}

int TProgressBar::Min() const { return static_cast<QProgressBar*>(Widget())->minimum(); }
void TProgressBar::SetMin(int min) { static_cast<QProgressBar*>(Widget())->setMinimum(min); }
int TProgressBar::Max() const { return static_cast<QProgressBar*>(Widget())->maximum(); }
void TProgressBar::SetMax(int max) { static_cast<QProgressBar*>(Widget())->setMaximum(max); }
int TProgressBar::Position() const { return static_cast<QProgressBar*>(Widget())->value(); }

void TProgressBar::SetPosition(int position) {
  auto* bar = static_cast<QProgressBar*>(Widget());
  // QProgressBar ignores a value outside its range. Clamping moves the bar to the nearer end
  // instead: 130 in 0..100 shows 100.
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// ---- TImage

TImage::TImage(TWinControl* parent) : TControl(parent, new QLabel()) {}

// If reading raises EInvalidGraphic, SetPicture is not reached and the previous picture stays.
void TImage::LoadFromFile(const std::u16string& path) { SetPicture(ReadImageFile(path)); }

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  ShowPicture();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  ShowPicture();
}

// Rebuilds the pixmap from picture_, so stretching can be switched without reloading. Unstretched,
// the picture sits at the top left in its own size.
void TImage::ShowPicture() {
  auto* label = static_cast<QLabel*>(Widget());
  label->setScaledContents(stretch_);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setPixmap(QPixmap::fromImage(picture_));
}

bool TImage::HandleEvent(QWidget* target, QEvent* event) {
  if (IsLeftRelease(event)) {
    Click();
    return true;
  }
  return TControl::HandleEvent(target, event);
}

}  // namespace plat::ui
