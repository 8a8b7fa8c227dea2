// Forms: windows built in code, created once and shown modally or not.
// OnShow runs on every showing; OnClose can refuse the close (Action caNone
// or a silent abort); the focus moves between the form's controls with
// OnExit of the old control before OnEnter of the new one, and Enter moves
// it to the next control in tab order.
#pragma once

#include "platform/ui/control.h"

class QMenuBar;
class QScrollArea;
class QVBoxLayout;

namespace plat::ui {

namespace detail {
class FormWidget;
}

enum class TFormBorderStyle { bsSizeable, bsSingle, bsDialog };
using enum TFormBorderStyle;
enum class TPosition { poDesigned, poScreenCenter };
using enum TPosition;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using enum TCloseAction;

struct TBorderIcons {
  bool biSystemMenu = true;
  bool biMinimize = true;
  bool biMaximize = true;
};

inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// The width a window needs for its title bar to show caption whole. An
// estimate on the safe side: title bars set the caption larger and bolder
// than the window's own text, beside the window's icon and buttons.
int CaptionFitWidth(const std::u16string& caption);

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  QWidget* ClientWidget() const override;
  // Keys belong to the form's controls; what they pass on is not the form's.
  bool HandleEvent(QWidget* target, QEvent* event) override;

  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  // A sizeable window's client area follows its size; the aligned and
  // anchored controls follow the client area.
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  void SetClientSize(int width, int height);
  void SetClientWidth(int width) { SetClientSize(width, client_height_); }
  void SetClientHeight(int height) { SetClientSize(client_width_, height); }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // Scroll bars when the controls reach beyond the client area.
  bool AutoScroll() const { return auto_scroll_; }
  void SetAutoScroll(bool auto_scroll);

  bool Showing() const;
  void Show();
  // From the OnShow of a modeless form: puts the window on the screen at
  // once, so that what OnShow opens next stands over it.
  void ShowNow();
  void Hide();
  // Shows the form and waits until it closes (or, under the test hooks,
  // runs the script registered for it). Returns the modal result.
  int ShowModal();
  bool Modal() const { return modal_; }
  // Asks OnClose; hides the form unless it refused. Closing the main form
  // ends the application.
  void Close();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result) { modal_result_ = result; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;

  // The control with the focus (or to be focused on the next showing).
  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus to control: the old control's OnExit, then control's
  // OnEnter. False when OnExit raised; the focus then stays where it was.
  bool SetFocusTo(TWinControl* control);
  // Focuses the next (or previous) control in tab order that is a tab stop.
  void SelectNext(TWinControl* current, bool forward);
  bool EnterMovesFocus() const { return enter_moves_focus_; }
  void SetEnterMovesFocus(bool on) { enter_moves_focus_ = on; }

  // For the menu: puts a menu bar above the client area.
  void AttachMenuBar(QMenuBar* bar);
  // For buttons: true (once) when the focus was refused to control, so that
  // the click that tried to focus it must not run.
  bool TakeRefusedFocus(TWinControl* control);
  // For the application: Qt moved the keyboard focus to control.
  void FocusChangedByQt(TWinControl* control);
  // For a control's destructor: the form lets go of it.
  void ForgetControl(TWinControl* control);

 private:
  friend class detail::FormWidget;
  detail::FormWidget* Dialog() const;
  bool CloseQuery();
  void FinishClose();
  void PrepareShow();
  // Puts the window in the middle of the screen when its position says so
  // (again after showing, once the frame is known).
  void Centre();
  void FocusOnShow();
  void FocusWidgetOf(TWinControl* control);
  void UpdateWindowFlags();
  // Fixed windows keep their client size; sizeable ones take any size.
  void UpdateSizing();
  QWidget* ClientArea() const;
  // A scrolled client area reaches as far as its controls.
  void FitScrolledClient();
  void CollectTabOrder(const TWinControl* parent, std::vector<TWinControl*>& out) const;

  QVBoxLayout* layout_;
  QWidget* client_;
  QScrollArea* scroll_ = nullptr;
  int client_width_ = 400;
  int client_height_ = 300;
  TFormBorderStyle border_style_ = bsSingle;
  TBorderIcons border_icons_;
  TPosition position_ = poDesigned;
  bool auto_scroll_ = false;
  bool modal_ = false;
  int modal_result_ = mrNone;
  TWinControl* active_ = nullptr;
  TWinControl* exiting_ = nullptr;
  TWinControl* refused_ = nullptr;
  bool enter_moves_focus_ = true;
  bool destroying_ = false;
};

}  // namespace plat::ui
