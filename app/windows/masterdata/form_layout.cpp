// The layout of the master-data windows.
#include "app/windows/masterdata/form_layout.h"

namespace app {

using namespace plat::ui;

namespace {

// Builds the windows' controls in code from two running positions. TTopPanel places buttons left
// to right and moves next_left_ past each one, while TFieldRows places controls top to bottom and
// moves top_, so the order of the calls is the order on the screen. The adding methods return the
// new control so that the window can keep it and attach handlers. TCountedWindow joins the form
// settings and the panel, and a derived window then starts its rows at the panel's Bottom().
// Bounds are fixed pixel numbers, so a changed constant shifts what is placed after it.
constexpr int kMargin = 8;
constexpr int kLabelWidth = 120;
constexpr int kRowHeight = 24;
constexpr int kPanelHeight = 56;
constexpr int kButtonWidth = 90;

// Makes the owned string the setters are given; a string_view does not convert to std::u16string
// implicitly.
std::u16string Str(std::u16string_view text) { return std::u16string(text); }

}  // namespace

// bsDialog gives a border the user cannot drag, which suits rows that are placed once and not laid
// out again.
void InitWindow(TForm& form, const char16_t* name, std::u16string_view caption) {
  form.SetName(name);
  form.SetCaption(Str(caption));
  form.SetBorderStyle(bsDialog);
  form.SetPosition(poScreenCenter);
}

TTopPanel::TTopPanel(TForm* form, std::u16string_view count_caption) {
  Panel = new TPanel(form);
  Panel->SetName(u"Panel1");
  Panel->SetAlign(alTop);
  Panel->SetHeight(kPanelHeight);
  CountTitle = new TLabel(Panel);
  CountTitle->SetName(u"Label1");
  CountTitle->SetCaption(Str(count_caption));
  CountTitle->SetBounds(kMargin, 8, 140, 16);
  Count = new TLabel(Panel);
  Count->SetName(u"Label2");
  Count->SetCaption(u"0");
  Count->Font().SetStyle(fsBold, true);
  Count->SetBounds(kMargin, 28, 140, 16);
  // The two labels end at 8 + 140 = 148, so the first button starts 12 pixels to their right.
  next_left_ = 160;
}

TBitBtn* TTopPanel::AddButton(const char16_t* name, std::u16string_view caption, std::u16string_view hint) {
  auto* button = new TBitBtn(Panel);
  button->SetName(name);
  button->SetCaption(Str(caption));
  button->SetHint(Str(hint));
  button->SetShowHint(true);
  button->SetBounds(next_left_, 14, kButtonWidth, 28);
  // A 6 pixel gap follows the button: three calls in a row place theirs at 160, 256 and 352.
  next_left_ += kButtonWidth + 6;
  return button;
}

TSpeedButton* TTopPanel::AddSpeedButton(const char16_t* name, std::u16string_view caption,
                                        std::u16string_view hint) {
  auto* button = new TSpeedButton(Panel);
  button->SetName(name);
  button->SetCaption(Str(caption));
  button->SetHint(Str(hint));
  button->SetShowHint(true);
  button->SetBounds(next_left_, 14, 28, 28);
  // 28 pixels of button and the same 6 pixel gap as AddButton leaves.
  next_left_ += 34;
  return button;
}

TDBNavigator* TTopPanel::AddNavigator(const char16_t* name, plat::dataset::TDataSource* source,
                                      TNavButtonSet buttons, bool hints) {
  auto* navigator = new TDBNavigator(Panel);
  navigator->SetName(name);
  navigator->SetDataSource(source);
  navigator->SetVisibleButtons(buttons);
  navigator->SetShowHint(hints);
  int count = 0;
  // The set holds one bit per navigator button, so counting the set bits gives the number of
  // visible buttons. At 28 pixels each, a set of four makes the navigator 112 wide and moves
  // next_left_ by 118.
  for (int i = 0; i < kNavigateButtonCount; ++i) count += (buttons >> i) & 1u;
  navigator->SetBounds(next_left_, 14, count * 28, 28);
  next_left_ += count * 28 + 6;
  return navigator;
}

// top_ is built in the initialiser list, after the TForm base and before InitWindow runs, so the
// panel exists before the form has its name. Panel1, Label1 and Label2 point to the same objects
// as top_ and are not further controls.
TCountedWindow::TCountedWindow(const char16_t* name, std::u16string_view caption, std::u16string_view count_caption)
    : top_(this, count_caption) {
  InitWindow(*this, name, caption);
  Panel1 = top_.Panel;
  Label1 = top_.CountTitle;
  Label2 = top_.Count;
}

int TTopPanel::Bottom() const { return kPanelHeight; }

// The first row starts one margin below top: under a panel of height 56 it is at 64.
TFieldRows::TFieldRows(TWinControl* parent, int top, int control_width)
    : parent_(parent), top_(top + kMargin), control_width_(control_width) {}

// With the default control width this is 8 + 120 + 330 + 8 = 466.
int TFieldRows::Width() const { return kMargin + kLabelWidth + control_width_ + kMargin; }

// Puts a finished control at top_ and then moves top_ down by its height and a gap of 4: an edit
// of height 22 takes 26, a memo of 80 takes 84. An empty label creates no TLabel, but the control
// still starts in the control column at 128.
void TFieldRows::Place(TControl* control, std::u16string_view label, int height) {
  if (!label.empty()) {
    auto* caption = new TLabel(parent_);
    caption->SetCaption(Str(label));
    // The label is 114 wide and ends at 122, which leaves 6 pixels before the control. The offset
    // of 4 brings its text nearer the middle of a single-line control.
    caption->SetBounds(kMargin, top_ + 4, kLabelWidth - 6, 16);
  }
  control->SetBounds(kMargin + kLabelWidth, top_, control_width_, height);
  top_ += height + 4;
}

// Does not go through Place, because the box carries its own caption. With the caption on the
// left, the tick square sits at the right end of the 8 to 148 span, just inside the control
// column.
TCheckBox* TFieldRows::Check(const char16_t* name, std::u16string_view caption) {
  auto* box = new TCheckBox(parent_);
  box->SetName(name);
  box->SetCaption(Str(caption));
  box->SetAlignment(taLeftJustify);
  box->SetBounds(kMargin, top_, kLabelWidth + 20, kRowHeight - 4);
  top_ += kRowHeight;
  return box;
}

TEdit* TFieldRows::Edit(const char16_t* name, std::u16string_view label, int max_length, bool required) {
  auto* edit = new TEdit(parent_);
  edit->SetName(name);
  edit->SetMaxLength(max_length);
  // Required changes only the colour here; refusing an empty text is left to the window's own
  // store handler.
  if (required) edit->SetColor(clInfoBk);
  Place(edit, label, kRowHeight - 2);
  return edit;
}

TComboBox* TFieldRows::Combo(const char16_t* name, std::u16string_view label, int max_length, bool required) {
  auto* combo = new TComboBox(parent_);
  combo->SetName(name);
  combo->SetMaxLength(max_length);
  if (required) combo->SetColor(clInfoBk);
  Place(combo, label, kRowHeight - 2);
  return combo;
}

TMaskEdit* TFieldRows::Mask(const char16_t* name, std::u16string_view label, std::u16string_view mask,
                            bool read_only) {
  auto* edit = new TMaskEdit(parent_);
  edit->SetName(name);
  edit->SetEditMask(Str(mask));
  if (read_only) {
    edit->SetReadOnly(true);
    edit->SetColor(clInactiveCaption);
  }
  Place(edit, label, kRowHeight - 2);
  return edit;
}

TMemo* TFieldRows::Memo(const char16_t* name, std::u16string_view label) {
  auto* memo = new TMemo(parent_);
  memo->SetName(name);
  memo->SetScrollBars(ssVertical);
  Place(memo, label, 80);
  return memo;
}

// The text goes into the separate label on the left, and the button gets no caption of its own
// here.
TRadioButton* TFieldRows::Radio(const char16_t* name, std::u16string_view label) {
  auto* radio = new TRadioButton(parent_);
  radio->SetName(name);
  Place(radio, label, kRowHeight - 4);
  return radio;
}

TDBCheckBox* TFieldRows::DBCheck(const char16_t* name, std::u16string_view label,
                                 plat::dataset::TDataSource* source, const char* field) {
  auto* box = new TDBCheckBox(parent_);
  box->SetName(name);
  box->SetDataSource(source);
  box->SetDataField(field);
  Place(box, label, kRowHeight - 4);
  return box;
}

TDBEdit* TFieldRows::DBEdit(const char16_t* name, std::u16string_view label, plat::dataset::TDataSource* source,
                            const char* field, int max_length, bool required, bool read_only) {
  auto* edit = new TDBEdit(parent_);
  edit->SetName(name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  // A max_length of 0 sets no limit and leaves the control as it was created.
  if (max_length > 0) edit->SetMaxLength(max_length);
  // Read-only wins over required: with both set, the edit gets the inactive colour.
  if (read_only) {
    edit->SetReadOnly(true);
    edit->SetColor(clInactiveCaption);
  } else if (required) {
    edit->SetColor(clInfoBk);
  }
  Place(edit, label, kRowHeight - 2);
  return edit;
}

TDBLookupComboBox* TFieldRows::DBLookup(const char16_t* name, std::u16string_view label,
                                        plat::dataset::TDataSource* source, const char* field,
                                        plat::dataset::TDataSource* list_source, bool required) {
  auto* box = new TDBLookupComboBox(parent_);
  box->SetName(name);
  box->SetDataSource(source);
  box->SetDataField(field);
  box->SetListSource(list_source);
  // Key and list field are both the edited field's name, so the text picked from the list is
  // itself the value stored, and the list table must have a column of that name.
  box->SetKeyField(field);
  box->SetListField(field);
  if (required) box->SetColor(clInfoBk);
  Place(box, label, kRowHeight - 2);
  return box;
}

TDBMemo* TFieldRows::DBMemo(const char16_t* name, std::u16string_view label, plat::dataset::TDataSource* source,
                            const char* field) {
  auto* memo = new TDBMemo(parent_);
  memo->SetName(name);
  memo->SetDataSource(source);
  memo->SetDataField(field);
  memo->SetScrollBars(ssVertical);
  Place(memo, label, 80);
  return memo;
}

}  // namespace app
