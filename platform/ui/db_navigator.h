// The data navigator: a row of buttons that move through a data source's
// dataset and edit it (first, prior, next, last, insert, delete, edit,
// post, cancel, refresh).
//
// Buttons follow the dataset: the moving buttons are off at its ends, the
// editing buttons depend on whether it can be modified and is being edited;
// all are off while the source is inactive. A press runs BeforeAction with
// the button first: raising the silent abort there cancels the button's own
// action and shows nothing. The buttons never take the focus, so that an
// edit being typed into keeps it and its text is written by the post.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/ui/control.h"

class QToolButton;

namespace plat::ui {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int kNavigateButtonCount = 10;

// A set of buttons: bit (1 << button).
using TNavButtonSet = unsigned;
constexpr TNavButtonSet NavButtons(std::initializer_list<TNavigateBtn> buttons) {
  TNavButtonSet set = 0;
  for (TNavigateBtn b : buttons) set |= 1u << b;
  return set;
}
inline constexpr TNavButtonSet kAllNavButtons = (1u << kNavigateButtonCount) - 1;

using TNavigateEvent = std::function<void(TObject* Sender, TNavigateBtn Button)>;

// The program's standard navigator hints ("short|long"), first to refresh:
// what a navigator shows until its window sets its own.
extern const std::array<const char16_t*, kNavigateButtonCount> kStandardNavigatorHints;
// The navigator's own question before a delete (Yes/No: "Igen"/"Nem").
inline constexpr const char16_t* kDeleteRecordQuestion = u"Törli a rekordot ?";

class TDBNavigator : public TWinControl {
 public:
  explicit TDBNavigator(TWinControl* parent);
  ~TDBNavigator() override;

  plat::dataset::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(plat::dataset::TDataSource* source);
  TNavButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TNavButtonSet buttons);
  // "short|long" hints of the buttons, first to refresh; missing ones keep
  // the standard hints.
  const std::vector<std::u16string>& Hints() const { return hints_; }
  void SetHints(const std::vector<std::u16string>& hints);
  // Asks kDeleteRecordQuestion (Yes/No) before deleting.
  bool ConfirmDelete() const { return confirm_delete_; }
  void SetConfirmDelete(bool value) { confirm_delete_ = value; }

  bool ButtonVisible(TNavigateBtn button) const { return visible_ & (1u << button); }
  bool ButtonEnabled(TNavigateBtn button) const;
  // The button's hint as shown (tool tip: the short part).
  std::u16string ButtonHint(TNavigateBtn button) const;

  // What a press of the button does: BeforeAction, the action, OnClick.
  // Raises what they raise.
  void BtnClick(TNavigateBtn button);
  // A press through the dispatcher, as by the mouse; false when it ended by
  // an exception (a silent abort included).
  bool Press(TNavigateBtn button);

  TNavigateEvent BeforeAction;
  TNavigateEvent OnNavClick;

  bool HandleEvent(QWidget* target, QEvent* event) override;

 protected:
  void ApplyHint() override;

 private:
  class NavLink : public plat::dataset::TDataLink {
   public:
    explicit NavLink(TDBNavigator* navigator) : navigator_(navigator) {}

   protected:
    void ActiveChanged() override { navigator_->UpdateButtons(); }
    void DataSetChanged() override { navigator_->UpdateButtons(); }
    void EditingChanged() override { navigator_->UpdateButtons(); }

   private:
    TDBNavigator* navigator_;
  };

  void UpdateButtons();
  void LayoutButtons();

  NavLink link_{this};
  std::array<QToolButton*, kNavigateButtonCount> buttons_{};
  std::vector<std::u16string> hints_;
  TNavButtonSet visible_ = kAllNavButtons;
  bool confirm_delete_ = true;
};

}  // namespace plat::ui
