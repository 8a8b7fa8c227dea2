/*
 * Runs the windows of forms: a dialog holding a client widget, optionally inside a scroll area,
 * with its sizing, showing, closing and focus. A close by the user or by Close first asks
 * CloseQuery, and FinishClose then settles the modal result and takes the window down; Hide skips
 * the question. Focus changes go through SetFocusTo, which runs the leaving control's exit before
 * the new one's enter and keeps active_, exiting_ and refused_ in step. While the window is
 * hidden, active_ only notes the control that FocusOnShow is to focus.
 */
#include "platform/ui/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <stdexcept>

#include "platform/ui/application.h"
#include "platform/ui/test_hooks.h"

namespace plat::ui {

namespace detail {

// The window of a form. Closing goes through the form's OnClose; Escape and
// Enter do not close it (forms have no default or cancel button).
class FormWidget : public QDialog {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}
  // Called by the form's destructor; from then on the widget behaves as a plain dialog and no
  // longer calls into the form.
  void Detach() { form_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (form_ == nullptr) return QDialog::closeEvent(event);
    // A window already hidden has been through its closing, so OnClose is not asked again.
    if (!isVisible()) return event->accept();
    if (form_->CloseQuery()) {
      form_->FinishClose();
      event->accept();
    } else {
      event->ignore();
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        event->ignore();
        return;
      default:
        QDialog::keyPressEvent(event);
    }
  }
  void reject() override {
    if (form_ == nullptr) return QDialog::reject();
    // Sends a rejection through closeEvent, so that OnClose can refuse it too.
    close();
  }

 private:
  TForm* form_;
};

}  // namespace detail

TForm::TForm() : TWinControl(nullptr, new detail::FormWidget(this)) {
  layout_ = new QVBoxLayout(Widget());
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // With no margins and this constraint the window follows the client's fixed size, plus the menu
  // bar if there is one.
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  client_ = new QWidget(Widget());
  client_->setFixedSize(client_width_, client_height_);
  layout_->addWidget(client_);
  Watch(client_);
  UpdateWindowFlags();
}

TForm::~TForm() {
  // Qt moves the focus on as focused widgets go; no handler runs for that.
  destroying_ = true;
  DestroyComponents();
  Dialog()->Detach();
  Application->FormDestroyed(this);
}

detail::FormWidget* TForm::Dialog() const { return static_cast<detail::FormWidget*>(Widget()); }

QWidget* TForm::ClientWidget() const { return client_; }

bool TForm::HandleEvent(QWidget* target, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return false;
  // Only a sizeable window takes its client size from the widget; otherwise the stored size is the
  // master and the widget follows it.
  if (event->type() == QEvent::Resize && target == ClientArea() && border_style_ == bsSizeable) {
    client_width_ = ClientArea()->width();
    client_height_ = ClientArea()->height();
    if (scroll_ != nullptr) FitScrolledClient();
  }
  return TWinControl::HandleEvent(target, event);
}

QWidget* TForm::ClientArea() const { return scroll_ != nullptr ? static_cast<QWidget*>(scroll_) : client_; }

int CaptionFitWidth(const std::u16string& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  // A font set in pixels reports a point size of -1 and takes the other branch. A 9 point font is
  // measured at 11.25, a 7 point one at 10 because 8.75 is below the minimum.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(std::max(font.pointSizeF() * 1.25, 10.0));
  } else {
    font.setPixelSize(std::max(font.pixelSize() * 5 / 4, 13));
  }
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(ToQ(caption)) + 8 * metrics.height();
}

std::u16string TForm::Caption() const { return FromQ(Widget()->windowTitle()); }

void TForm::SetCaption(const std::u16string& caption) { Widget()->setWindowTitle(ToQ(caption)); }

void TForm::SetClientSize(int width, int height) {
  client_width_ = width;
  client_height_ = height;
  UpdateSizing();
  Realign();
}

void TForm::UpdateSizing() {
  QWidget* area = ClientArea();
  area->setFixedSize(client_width_, client_height_);
  if (border_style_ != bsSizeable) {
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    return;
  }
  // The window takes the client size asked for, then the user's.
  layout_->setSizeConstraint(QLayout::SetDefaultConstraint);
  // The area is still fixed here, so adjustSize fits the window around exactly the size asked for,
  // menu bar included. The limits are lifted only afterwards; left in place, they would keep the
  // user from resizing.
  layout_->activate();
  Widget()->adjustSize();
  area->setMinimumSize(0, 0);
  area->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Widget()->setMinimumSize(0, 0);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  UpdateWindowFlags();
  UpdateSizing();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  UpdateWindowFlags();
}

void TForm::UpdateWindowFlags() {
  // CustomizeWindowHint turns off the default title bar buttons, so each wanted one is added
  // below.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (border_icons_.biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (border_icons_.biMinimize && border_style_ != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
  if (border_icons_.biMaximize && border_style_ == bsSizeable) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  // setWindowFlags hides a visible window, so it has to be shown again.
  const bool shown = Widget()->isVisible();
  Widget()->setWindowFlags(flags);
  if (shown) Widget()->show();
}

void TForm::SetAutoScroll(bool auto_scroll) {
  if (auto_scroll == auto_scroll_) return;
  auto_scroll_ = auto_scroll;
  if (auto_scroll) {
    scroll_ = new QScrollArea(Widget());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    layout_->removeWidget(client_);
    // The client was fixed to the form's size; inside the scroll area it must be free to grow
    // beyond it.
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    scroll_->setWidget(client_);
    layout_->addWidget(scroll_);
    Watch(scroll_);
  } else {
    // The scroll area owns its widget, so the client is taken out first; otherwise the delete
    // below would destroy it with all its controls.
    scroll_->takeWidget();
    client_->setParent(Widget());
    layout_->addWidget(client_);
    delete scroll_;
    scroll_ = nullptr;
  }
  SetClientSize(client_width_, client_height_);
  // Turned on while the window is being shown, after the showing has
  // fitted the client: the controls beyond the client area are reached now.
  if (scroll_ != nullptr) FitScrolledClient();
}

void TForm::AttachMenuBar(QMenuBar* bar) { layout_->setMenuBar(bar); }

bool TForm::Showing() const { return Widget()->isVisible(); }

void TForm::FitScrolledClient() {
  // Aligned children follow the client's size; the others set it.
  QRect extent;
  for (TControl* child : Controls())
    if (child->Align() == alNone && child->Visible()) extent |= child->Widget()->geometry();
  // QRect's bottom is the last row inside: a control at 380 with height 40 has bottom 419 and
  // needs 420. Without such controls the extent gives 0 and the client height wins.
  const int height = std::max(client_height_, extent.bottom() + 1);
  // A client taller than the area leaves room for the vertical scroll bar,
  // so that controls that fit beside it need no horizontal one.
  int width = client_width_;
  if (height > client_height_) width -= scroll_->verticalScrollBar()->sizeHint().width();
  // For a 300 by 200 client with a control reaching down to 420 and a bar of 16, the width is 284;
  // a control reaching to 290 makes it 290, and the horizontal bar appears.
  client_->resize(std::max(width, extent.right() + 1), height);
}

void TForm::PrepareShow() {
  if (scroll_ != nullptr) FitScrolledClient();
  // Comes after the scrolled client has its size, because aligned children are placed by that
  // size.
  Realign();
  Centre();
}

void TForm::Centre() {
  if (position_ != poScreenCenter) return;
  // A sizeable window keeps the size it has.
  if (border_style_ != bsSizeable) Widget()->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = Widget()->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    Widget()->move(frame.topLeft());
  }
}

void TForm::Show() {
  if (Showing()) return;
  PrepareShow();
  // The window is still hidden while OnShow runs, so a control made active there is only noted and
  // gets the focus in FocusOnShow.
  Fire(OnShow);
  Widget()->setWindowModality(Qt::NonModal);
  Widget()->show();
  // The window's frame may be known only once it is up, so the centring is repeated.
  Centre();
  FocusOnShow();
}

void TForm::ShowNow() {
  // ShowModal sets modal_ before it runs OnShow, so a call from that handler does not bring the
  // window up early. Unlike Show, this runs no OnShow and sets no focus.
  if (Showing() || modal_) return;
  Widget()->setWindowModality(Qt::NonModal);
  Widget()->show();
  Centre();
}

void TForm::Hide() {
  if (!Showing()) return;
  // Ends a running modal loop without asking OnClose.
  Dialog()->done(modal_result_ != mrNone ? modal_result_ : mrCancel);
  Widget()->hide();
}

int TForm::ShowModal() {
  if (Showing()) throw std::logic_error("Cannot make a visible window modal");
  modal_result_ = mrNone;
  modal_ = true;
  PrepareShow();
  Fire(OnShow);
  TModalScripts* scripts = Application->ModalScripts();
  if (scripts != nullptr) {
    Widget()->show();
    Centre();
    FocusOnShow();
    // The script stands in for the modal loop. A form it leaves open is closed the normal way; if
    // OnClose refuses, that is noted and FinishClose takes the window down without asking.
    scripts->Run(*this);
    if (Showing()) Close();
    if (Showing()) {
      scripts->NoteUnclosed(*this);
      FinishClose();
    }
  } else {
    // Keep the window above the one it was opened from.
    QWidget* opener = QApplication::activeModalWidget();
    if (opener == nullptr && Application->MainForm() != nullptr &&
        Application->MainForm() != this) {
      opener = Application->MainForm()->Widget();
    }
    // Asking for the id creates the native window; before that windowHandle() is null and no
    // parent could be set.
    Widget()->winId();
    if (opener != nullptr && opener->windowHandle() != nullptr) {
      Widget()->windowHandle()->setTransientParent(opener->windowHandle());
    }
    Widget()->setWindowModality(Qt::ApplicationModal);
    Widget()->show();
    Centre();
    FocusOnShow();
    // A handler run by the focusing may already have closed the form, and exec would show it
    // again.
    if (Showing()) Dialog()->exec();
    // Terminate ends the loop with the window still up.
    if (Showing()) Widget()->hide();
  }
  modal_ = false;
  return modal_result_ != mrNone ? modal_result_ : mrCancel;
}

void TForm::Close() {
  if (!Showing()) return;
  if (CloseQuery()) FinishClose();
}

bool TForm::CloseQuery() {
  TCloseAction action = caHide;
  // A form without OnClose keeps caHide and closes. When Dispatch returns false the window stays
  // open, just as when the handler sets caNone.
  if (OnClose && !Application->Dispatch(this, [&] { OnClose(this, action); })) return false;
  return action != caNone;
}

void TForm::FinishClose() {
  if (modal_result_ == mrNone) modal_result_ = mrCancel;
  Dialog()->done(modal_result_);
  Widget()->hide();
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::SetActiveControl(TWinControl* control) {
  if (Showing()) {
    SetFocusTo(control);
  } else {
    // Noted without checking whether it is usable, unlike in SetFocusTo, which throws; FocusOnShow
    // falls back to another control if need be.
    active_ = control;
  }
}

void TForm::FocusOnShow() {
  TWinControl* target = active_;
  // Cleared first, because SetFocusTo takes a control equal to active_ as already entered and
  // would skip its DoEnter.
  active_ = nullptr;
  if (target == nullptr || !target->Usable()) {
    std::vector<TWinControl*> order;
    CollectTabOrder(this, order);
    target = nullptr;
    for (TWinControl* c : order) {
      if (c->TabStop() && c->Usable()) {
        target = c;
        break;
      }
    }
  }
  if (target != nullptr) SetFocusTo(target);
}

void TForm::FocusWidgetOf(TWinControl* control) {
  QWidget* w = control->FocusWidget();
  if (QApplication::focusWidget() != w) w->setFocus(Qt::OtherFocusReason);
}

bool TForm::SetFocusTo(TWinControl* control) {
  if (control == nullptr) return false;
  if (!control->Usable()) throw std::logic_error("Cannot focus a disabled or invisible window");
  if (!Showing()) {
    // Noted for the showing, which runs OnEnter.
    active_ = control;
    return true;
  }
  if (control == active_) {
    FocusWidgetOf(control);
    return true;
  }
  TWinControl* old = active_;
  // While a control's exit is running, a further focus change must not start that same exit again.
  if (old != nullptr && old != exiting_) {
    exiting_ = old;
    const bool left = old->DoExit();
    exiting_ = nullptr;
    if (!left) {
      // The focus goes back to the old control, which is still active_; the refused one is
      // remembered until TakeRefusedFocus asks for it or a later change succeeds.
      refused_ = control;
      FocusWidgetOf(old);
      return false;
    }
    // OnExit moved the focus itself.
    if (active_ != old) return active_ == control;
  }
  refused_ = nullptr;
  // Set before Qt moves the focus, so that FocusChangedByQt finds the control already active and
  // does not start a second change.
  active_ = control;
  FocusWidgetOf(control);
  control->DoEnter();
  return true;
}

bool TForm::TakeRefusedFocus(TWinControl* control) {
  if (refused_ != control) return false;
  refused_ = nullptr;
  return true;
}

void TForm::FocusChangedByQt(TWinControl* control) {
  // The check for usable keeps SetFocusTo from throwing on a focus change that Qt made by itself.
  if (!destroying_ && control != active_ && control->Usable()) SetFocusTo(control);
}

// Clears each pointer to a control that goes away; SetFocusTo relies on this after running
// handlers.
void TForm::ForgetControl(TWinControl* control) {
  if (active_ == control) active_ = nullptr;
  if (exiting_ == control) exiting_ = nullptr;
  if (refused_ == control) refused_ = nullptr;
}

void TForm::CollectTabOrder(const TWinControl* parent, std::vector<TWinControl*>& out) const {
  for (TWinControl* child : parent->TabList()) {
    // A parent comes before its children: a panel P holding a and b, followed by c, gives P, a, b,
    // c.
    out.push_back(child);
    CollectTabOrder(child, out);
  }
}

void TForm::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> order;
  CollectTabOrder(this, order);
  if (order.empty()) return;
  const int n = static_cast<int>(order.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (order[i] == current) at = i;
  }
  // With current not in the list, the first step lands on the first control going forward and on
  // the last going back: for n = 5, (4 + 1) % 5 = 0 and 0 - 1 wraps to 4.
  if (at < 0) at = forward ? n - 1 : 0;
  for (int step = 1; step <= n; ++step) {
    // The remainder of a negative number is negative in C++, hence the added n and the second
    // remainder. After n steps every control has been tried, and the focus stays if none fits.
    TWinControl* c = order[((at + (forward ? step : -step)) % n + n) % n];
    if (c != current && c->TabStop() && c->Usable()) {
      SetFocusTo(c);
      return;
    }
  }
}

}  // namespace plat::ui
