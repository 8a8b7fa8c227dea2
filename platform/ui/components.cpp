/*
 * Connects Qt's timer, menu actions and the file dialog service to the component tree. Signals
 * from Qt arrive in lambdas that call Tick, Click or Hover, and the first two run the user's
 * handler through Application->Dispatch. Menu items are owned as components and listed a second
 * time in items_ of their menu or parent item, so construction and destruction must keep both in
 * step.
 */
#include "platform/ui/components.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace plat::ui {

// ---- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer()) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] { Tick(); });
  Restart();
}

TTimer::~TTimer() { delete timer_; }

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  timer_->stop();
  // Stopping first makes each change begin a full new interval. An interval of 0 or less leaves
  // the timer stopped even while Enabled is true.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

void TTimer::Tick() {
  if (OnTimer) Application->Dispatch(this, [this] { OnTimer(this); });
}

// ---- TMainMenu and TMenuItem

TMainMenu::TMainMenu(TForm* form) : TComponent(form), bar_(new QMenuBar()) {
  form->AttachMenuBar(bar_);
}

TMainMenu::~TMainMenu() {
  // The items must go while items_ and bar_ still exist, because each item's destructor erases
  // itself from items_. The base destructor would run too late for that.
  DestroyComponents();
  delete bar_;
}

TMenuItem::TMenuItem(TMainMenu* menu, const std::u16string& caption)
    : TComponent(menu), menu_(menu), caption_(caption) {
  menu->items_.push_back(this);
  Attach(menu->bar_);
}

TMenuItem::TMenuItem(TMenuItem* parent, const std::u16string& caption)
    : TComponent(parent), menu_(parent->menu_), parent_(parent), caption_(caption) {
  // The popup has to exist before Attach, which adds the new action to it.
  parent->BecomeSubmenu();
  parent->items_.push_back(this);
  Attach(parent->submenu_);
}

TMenuItem::~TMenuItem() {
  // Children go first: their actions belong to submenu_, and deleting that before them would leave
  // their action_ pointers dangling.
  DestroyComponents();
  if (parent_ != nullptr) {
    std::erase(parent_->items_, this);
  } else if (menu_ != nullptr) {
    std::erase(menu_->items_, this);
  }
  delete action_;
  delete submenu_;
}

void TMenuItem::Attach(QWidget* container) {
  if (IsSeparator()) {
    action_ = new QAction(container);
    action_->setSeparator(true);
  } else {
    action_ = new QAction(ToQ(caption_), container);
    QObject::connect(action_, &QAction::triggered, action_, [this] { Click(); });
    QObject::connect(action_, &QAction::hovered, action_, [this] { Hover(); });
  }
  container->addAction(action_);
}

void TMenuItem::BecomeSubmenu() {
  if (submenu_ != nullptr) return;
  // The popup has no Qt parent, so the item's destructor deletes it.
  submenu_ = new QMenu(ToQ(caption_));
  // Closing the popup clears the hint that Hover left behind.
  QObject::connect(submenu_, &QMenu::aboutToHide, submenu_, [] { Application->SetHint(u""); });
  action_->setMenu(submenu_);
}

void TMenuItem::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  if (action_ != nullptr) action_->setText(ToQ(caption));
  if (submenu_ != nullptr) submenu_->setTitle(ToQ(caption));
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  action_->setEnabled(enabled);
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  action_->setVisible(visible);
}

bool TMenuItem::Click() {
  // A disabled item or one without a handler counts as success; false is kept for a handler that
  // failed.
  if (!enabled_ || !OnClick) return true;
  return Application->Dispatch(this, [this] { OnClick(this); });
}

void TMenuItem::Hover() { Application->SetHint(hint_); }

// ---- TFileDialog

bool TFileDialog::Execute() {
  TFileDialogRequest request;
  request.Save = save_;
  request.Title = title_;
  request.Filter = filter_;
  request.FileName = file_name_;
  request.InitialDir = initial_dir_;
  request.DefaultExt = default_ext_;
  std::u16string chosen;
  if (!Application->FileDialogs().Execute(request, chosen)) return false;
  file_name_ = chosen;
  return true;
}

}  // namespace plat::ui
