// The data navigator.
#include "platform/ui/db_navigator.h"

#include <QEvent>
#include <QToolButton>

#include "platform/dataset/dataset.h"
#include "platform/ui/application.h"

namespace plat::ui {

namespace {

// Glyphs in the order of TNavigateBtn: the constructor indexes them by button number, so a change
// of the enum's order must be made here too.
constexpr const char16_t* kGlyphs[kNavigateButtonCount] = {
    u"|\u25C4", u"\u25C4", u"\u25BA", u"\u25BA|", u"+", u"\u2212", u"\u25B2", u"\u2713", u"\u2717", u"\u21BB"};

}  // namespace

// Indexed by button number as well. The part before the bar becomes the tool tip; the whole string
// goes to the application while the mouse is over the button.
const std::array<const char16_t*, kNavigateButtonCount> kStandardNavigatorHints = {
    u"Első rekord|Első rekord !",         u"Előző rekord|Előző rekord !",
    u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
    u"Új rekord|Új rekord !",             u"Rekord törlése|Rekord törlése !",
    u"Rekord szerkesztése|Rekord szerkesztése !", u"Rekord tárolása|Rekord tárolása !",
    u"Elvetés|Elvetés !",                 u"Frissítés|Frissítés !"};

// The buttons are made first, because the hint, layout and state calls after the loop index
// buttons_ and would meet null pointers. SetHints with an empty list fills in the standard hints.
TDBNavigator::TDBNavigator(TWinControl* parent) : TWinControl(parent, new QWidget()) {
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    auto* button = new QToolButton(Widget());
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(ToQ(kGlyphs[i]));
    const auto which = static_cast<TNavigateBtn>(i);
    // The button is the connection's context, so the connection ends with it. Going through Press
    // makes a real click and a programmed one take the same path through the dispatcher.
    QObject::connect(button, &QToolButton::clicked, button, [this, which] { Press(which); });
    Watch(button);
    buttons_[static_cast<size_t>(i)] = button;
  }
  SetHints({});
  SetBounds(0, 0, 240, 25);
  LayoutButtons();
  UpdateButtons();
}

// Detaches while the members are still alive: link_ is declared before buttons_ and so outlives
// it, and a late notification would run UpdateButtons on destroyed members.
TDBNavigator::~TDBNavigator() { link_.SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(plat::dataset::TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

// Bits beyond the last button are dropped. The enabled states need no update, since UpdateButtons
// keeps them for hidden buttons too.
void TDBNavigator::SetVisibleButtons(TNavButtonSet buttons) {
  visible_ = buttons & kAllNavButtons;
  LayoutButtons();
}

// Only positions past the end of the given list get standard hints: a list of three leaves entries
// 3 to 9 standard, while an empty string inside the list stays empty. Surplus entries are cut off.
void TDBNavigator::SetHints(const std::vector<std::u16string>& hints) {
  hints_ = hints;
  hints_.resize(kNavigateButtonCount);
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    if (i >= static_cast<int>(hints.size())) hints_[static_cast<size_t>(i)] = kStandardNavigatorHints[static_cast<size_t>(i)];
  }
  ApplyHint();
}

std::u16string TDBNavigator::ButtonHint(TNavigateBtn button) const {
  return FromQ(buttons_[static_cast<size_t>(button)]->toolTip());
}

// With ShowHint off the tool tips are cleared, so ButtonHint then returns an empty text. hints_
// must already hold an entry for each button, or at() throws.
void TDBNavigator::ApplyHint() {
  TControl::ApplyHint();
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    const std::u16string& hint = hints_.at(static_cast<size_t>(i));
    buttons_[static_cast<size_t>(i)]->setToolTip(ShowHint() ? ToQ(GetShortHint(hint)) : QString());
  }
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  return ButtonVisible(button) && buttons_[static_cast<size_t>(button)]->isEnabled();
}

void TDBNavigator::UpdateButtons() {
  // The dataset counts only while the link is active. Each test below starts from on, whose short
  // circuit keeps a null ds from being used.
  plat::dataset::TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
  const bool on = Enabled() && ds != nullptr;
  const bool up = on && !ds->Bof();
  const bool down = on && !ds->Eof();
  const bool can_modify = on && ds->CanModify();
  const bool editing = on && link_.Editing();
  // In the order of TNavigateBtn. Bof and Eof together mean there is no record: moving and
  // deleting are then off, but inserting stays possible. Edit excludes post and cancel, which need
  // a running edit.
  const bool enabled[kNavigateButtonCount] = {
      up, up, down, down, can_modify, can_modify && !(ds->Bof() && ds->Eof()), can_modify && !editing,
      can_modify && editing, can_modify && editing, on};
  for (int i = 0; i < kNavigateButtonCount; ++i) buttons_[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::LayoutButtons() {
  int count = 0;
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    if (ButtonVisible(static_cast<TNavigateBtn>(i))) ++count;
  }
  const int width = Width();
  int at = 0;
  int left = 0;
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    QToolButton* button = buttons_[static_cast<size_t>(i)];
    if (!ButtonVisible(static_cast<TNavigateBtn>(i))) {
      button->hide();
      continue;
    }
    ++at;
    // Each right edge is computed from the full width, so rounding never adds up and the last
    // button ends at the border. Seven buttons in 240 pixels end at 34, 68, 102, 137, 171, 205 and
    // 240. With no visible button the division is not reached.
    const int right = width * at / count;
    button->setGeometry(left, 0, right - left, Height());
    button->show();
    left = right;
  }
}

// OnNavClick runs even when the source is inactive and nothing was done, but an exception from
// BeforeAction or from the action skips it.
void TDBNavigator::BtnClick(TNavigateBtn button) {
  plat::dataset::TDataSource* source = link_.DataSource();
  if (source != nullptr && source->State() != plat::dataset::dsInactive) {
    if (BeforeAction) BeforeAction(this, button);
    // Read after BeforeAction, so a dataset that the handler has just assigned to the source is
    // the one acted on.
    plat::dataset::TDataSet* ds = source->DataSet();
    switch (button) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete:
        // With confirmation off no box is shown. Any answer but Yes keeps the record, and
        // OnNavClick still follows.
        if (!confirm_delete_ ||
            Application->MessageBox(kDeleteRecordQuestion, Application->Title(), MB_YESNO | MB_ICONQUESTION) ==
                IDYES) {
          ds->Delete();
        }
        break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
    }
  }
  if (OnNavClick) OnNavClick(this, button);
}

bool TDBNavigator::Press(TNavigateBtn button) {
  return Application->Dispatch(this, [&] { BtnClick(button); });
}

bool TDBNavigator::HandleEvent(QWidget* target, QEvent* event) {
  // The button widths depend on the navigator's size, so each resize lays them out again.
  if (target == Widget() && event->type() == QEvent::Resize) LayoutButtons();
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    if (target != buttons_[static_cast<size_t>(i)]) continue;
    if (event->type() == QEvent::Enter) Application->SetHint(hints_.at(static_cast<size_t>(i)));
    if (event->type() == QEvent::Leave) Application->SetHint(u"");
  }
  return TWinControl::HandleEvent(target, event);
}

}  // namespace plat::ui
