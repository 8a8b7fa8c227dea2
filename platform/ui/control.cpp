/*
 * Ties each control to a QWidget: a property on the widget leads back to the control, and an event
 * filter hands the widget's events to HandleEvent. Key presses go on to HandleKey, which asks
 * OnKeyPress, moves the focus or resends a changed key; a resize of the client area goes to
 * Realign, which docks the children and then applies the anchors. Parents list their children for
 * layout and for tab order, and destructors take a control out of those lists, children first.
 * Events are dispatched through Application, so it must exist before they arrive.
 */
#include "platform/ui/control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVariant>

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/form.h"

namespace plat::ui {

namespace {

// The constructor stores the control's address under this name and FromWidget looks it up there.
constexpr const char* kControlProperty = "plat_ui_control";

// Hands the events of a control's widgets to the control.
class EventBridge : public QObject {
 public:
  // The widget is the bridge's Qt parent and deletes it, so the control merely keeps a reference
  // for Detach.
  EventBridge(QWidget* widget, TControl* control) : QObject(widget), control_(control) {}
  void Detach() { control_ = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // False lets Qt go on with the event, which is what a detached bridge needs while its widget
    // is being deleted.
    if (control_ == nullptr || !watched->isWidgetType()) return false;
    // Handlers run inside the dispatcher already; this only keeps a fault
    // of our own from unwinding through Qt.
    bool consumed = true;
    // If HandleEvent throws, the assignment is skipped and consumed stays true, so Qt does not
    // process an event that was handled halfway.
    Application->Dispatch(control_, [&] {
      consumed = control_->HandleEvent(static_cast<QWidget*>(watched), event);
    });
    return consumed;
  }

 private:
  TControl* control_;
};

}  // namespace

// ---- TComponent

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Derived destructors that need their own members during this step call it earlier; the list is
  // then already empty here.
  DestroyComponents();
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
  // The list is read anew in each round because the deletion changes it, which would invalidate an
  // iterator. The component created last goes first.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    delete last;  // its destructor removes it from the list
  }
}

// ---- TFont

void TFont::SetName(std::u16string name) {
  name_ = std::move(name);
  Changed();
}

void TFont::SetSize(int points) {
  size_ = points;
  // Points and pixels exclude each other: the last setter wins and zeroes the other, so ToQFont
  // applies just one of them.
  pixel_height_ = 0;
  Changed();
}

void TFont::SetPixelHeight(int pixels) {
  pixel_height_ = pixels;
  size_ = 0;
  Changed();
}

void TFont::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyle style, bool on) {
  if (on) {
    styles_ |= static_cast<int>(style);
  } else {
    styles_ &= ~static_cast<int>(style);
  }
  Changed();
}

void TFont::Changed() {
  // A font without a control just stores the change.
  if (control_ != nullptr) control_->ApplyFont();
}

// ---- TControl

TControl::TControl(TWinControl* parent, QWidget* widget)
    : TComponent(parent), widget_(widget), parent_(parent) {
  font_.control_ = this;
  widget->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  if (parent_ != nullptr) {
    widget->setParent(parent_->ClientWidget());
    // setParent hides a widget, so it has to be shown again.
    widget->setVisible(true);
    parent_->controls_.push_back(this);
  }
  Watch(widget);
}

TControl::~TControl() {
  DestroyComponents();
  // Detaching comes before the widget's deletion, so events that Qt sends during it no longer
  // reach a control that is half destroyed.
  for (auto& bridge : bridges_) {
    if (bridge) static_cast<EventBridge*>(bridge.data())->Detach();
  }
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  if (widget_) {
    // Clearing the property keeps FromWidget from returning this control while its widget goes
    // away.
    widget_->setProperty(kControlProperty, QVariant());
    delete widget_.data();
  }
}

void TControl::Watch(QWidget* widget) {
  auto* bridge = new EventBridge(widget, this);
  widget->installEventFilter(bridge);
  bridges_.emplace_back(bridge);
}

TControl* TControl::FromWidget(QWidget* widget) {
  // Climbing the parents lets an inner widget of a composite find its control. The result is null
  // when no ancestor carries the property.
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant value = w->property(kControlProperty);
    if (value.isValid()) return reinterpret_cast<TControl*>(value.value<quintptr>());
  }
  return nullptr;
}

TForm* TControl::ParentForm() const {
  const TControl* control = this;
  while (control->parent_ != nullptr) control = control->parent_;
  // The root of the parent chain counts as the form only if it is one; otherwise callers get null
  // and must test for it.
  return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
  // The gaps are measured from the new geometry, so a position set by code becomes the one the
  // anchors keep.
  UpdateAnchorRules();
  // A docked control keeps only part of what was asked: with alTop the new height stays, while
  // Realign sets left, top and width again.
  if (align_ != alNone && parent_ != nullptr) parent_->Realign();
}

void TControl::SetAnchors(TAnchors anchors) {
  anchors_ = anchors;
  UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
  if (parent_ == nullptr) return;
  const QSize area = parent_->ClientWidget()->size();
  // In a client area 400 wide, a control at 300 with width 80 has a right gap of 20.
  right_gap_ = area.width() - (widget_->x() + widget_->width());
  bottom_gap_ = area.height() - (widget_->y() + widget_->height());
}

void TControl::ApplyAnchors() {
  if (parent_ == nullptr || align_ != alNone) return;
  // With just the left and top anchors there is nothing to do, as Qt keeps a child's position
  // relative to its parent.
  if (!(anchors_ & (akRight | akBottom))) return;
  // One axis: the far edge keeps its gap to the parent's; with the near
  // anchor as well the control stretches, else it moves.
  auto follow = [](int& start, int& length, int area, int gap, bool near) {
    // With a gap of 20 and the area grown from 400 to 500, end is 480. A control at 300 with the
    // near anchor stretches to 180; one 80 long without it moves to 400. If the area shrinks to
    // 200, end is 180 and the stretched length stops at 0.
    const int end = area - gap;
    if (near) {
      length = std::max(end - start, 0);
    } else {
      start = end - length;
    }
  };
  const QSize area = parent_->ClientWidget()->size();
  int left = widget_->x();
  int top = widget_->y();
  int width = widget_->width();
  int height = widget_->height();
  if (anchors_ & akRight) follow(left, width, area.width(), right_gap_, anchors_ & akLeft);
  if (anchors_ & akBottom) follow(top, height, area.height(), bottom_gap_, anchors_ & akTop);
  // SetBounds would measure the gaps again and lose them once a length was cut to 0. Set this way,
  // the control regains its size when the parent grows.
  widget_->setGeometry(left, top, width, height);
}

void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_ != nullptr) parent_->Realign();
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  // A control without a parent just records the flag here; its widget is not shown or hidden.
  if (parent_ != nullptr) widget_->setVisible(visible);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  widget_->setEnabled(enabled);
}

bool TControl::Usable() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->enabled_) return false;
    // The root's visibility is left out, so controls on a form that is not shown yet can still be
    // usable. Qt's isVisible would be false for them.
    if (c->parent_ != nullptr && !c->visible_) return false;
  }
  return true;
}

void TControl::SetHint(std::u16string hint) {
  hint_ = std::move(hint);
  ApplyHint();
}

void TControl::SetShowHint(bool show) {
  show_hint_ = show;
  ApplyHint();
}

void TControl::ApplyHint() {
  // The tooltip gets the short part, and an empty text turns it off.
  widget_->setToolTip(show_hint_ ? ToQ(GetShortHint(hint_)) : QString());
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  switch (cursor) {
    // Without a cursor of its own the widget shows its parent's.
    case crDefault: widget_->unsetCursor(); break;
    case crHourGlass: widget_->setCursor(Qt::WaitCursor); break;
    case crHandPoint: widget_->setCursor(Qt::PointingHandCursor); break;
  }
}

void TControl::SetColor(TColor color) {
  color_ = color;
  ApplyColor();
}

void TControl::ApplyColor() {
  QPalette palette = widget_->palette();
  const QColor c = ToQColor(color_);
  // Widgets paint their background with different roles, for example edits with Base and buttons
  // with Button, so all three get the colour.
  palette.setColor(QPalette::Window, c);
  palette.setColor(QPalette::Base, c);
  palette.setColor(QPalette::Button, c);
  widget_->setPalette(palette);
  widget_->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
  widget_->setFont(ToQFont(font_));
  QPalette palette = widget_->palette();
  const QColor c = ToQColor(font_.Color());
  // Only the text roles change in the widget's current palette, so a background set by ApplyColor
  // survives.
  palette.setColor(QPalette::WindowText, c);
  palette.setColor(QPalette::Text, c);
  palette.setColor(QPalette::ButtonText, c);
  widget_->setPalette(palette);
}

bool TControl::Fire(const TNotifyEvent& event) {
  // No handler counts as success, as it does for menu items.
  if (!event) return true;
  return Application->Dispatch(this, [&] { event(this); });
}

bool TControl::Click() { return Fire(OnClick); }

bool TControl::HandleEvent(QWidget* /*target*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
      // The whole hint is passed on, not just the short part. A control without a hint leaves the
      // application's hint untouched on entering and on leaving.
      if (!hint_.empty()) Application->SetHint(hint_);
      break;
    case QEvent::Leave:
      if (!hint_.empty()) Application->SetHint(u"");
      break;
    default:
      break;
  }
  return false;
}

// ---- TWinControl

TWinControl::TWinControl(TWinControl* parent, QWidget* widget) : TControl(parent, widget) {
  if (parent != nullptr) parent->tab_list_.push_back(this);
  // Keys for a composite widget arrive at its focus proxy, which needs a bridge too. The proxy
  // must therefore be set before the widget is passed in.
  if (widget->focusProxy() != nullptr) Watch(widget->focusProxy());
}

QWidget* TWinControl::FocusWidget() const {
  QWidget* proxy = Widget()->focusProxy();
  return proxy != nullptr ? proxy : Widget();
}

TWinControl::~TWinControl() {
  // Children erase themselves from this object's tab_list_, so they must go before its members do.
  DestroyComponents();
  // When a form itself is destroyed, its dynamic type is no longer TForm here, so ParentForm gives
  // null and the call is skipped.
  if (TForm* form = ParentForm()) form->ForgetControl(this);
  if (Parent() != nullptr) std::erase(Parent()->tab_list_, this);
}

int TWinControl::TabOrder() const {
  if (Parent() == nullptr) return 0;
  const auto& list = Parent()->tab_list_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->tab_list_;
  // Removing the control first makes the list size the last valid place: among 4 controls, order 9
  // is clamped to 3 and the control goes to the end.
  std::erase(list, this);
  order = std::clamp(order, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + order, this);
}

bool TWinControl::SetFocus() {
  TForm* form = ParentForm();
  return form != nullptr && form->SetFocusTo(this);
}

bool TWinControl::Focused() const {
  const TForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this;
}

bool TWinControl::DefaultKey(QKeyEvent* /*event*/) { return false; }

void TWinControl::ClickedByMouse() {
  TForm* form = ParentForm();
  // When the form answers true the click is dropped and OnClick does not run.
  if (form != nullptr && form->TakeRefusedFocus(this)) return;
  Click();
}

char16_t KeyChar(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    default: break;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) &&
      event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
    // Control characters, as key handlers see them: Ctrl+V is 22, so a
    // handler that lets only digits through keeps pasting out as well.
    const char16_t control = static_cast<char16_t>(event->key() - Qt::Key_A + 1);
    if (control != 8 && control != 9 && control != 13) return control;
  }
  // 0 means no character: HandleKey then goes straight to DefaultKey without asking OnKeyPress.
  // The same holds for arrow and function keys, which bring no text.
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) return 0;
  const QString text = event->text();
  if (text.isEmpty() || text[0].unicode() < 32 || text[0].unicode() == 127) return 0;
  return text[0].unicode();
}

bool TWinControl::HandleKey(QWidget* target, QKeyEvent* event) {
  // A key resent below comes back through the event filter; false passes it to the widget without
  // a second OnKeyPress.
  if (resending_key_) return false;
  TForm* form = ParentForm();
  char16_t key = KeyChar(event);
  // Tab is consumed before OnKeyPress could see it; Backtab or Shift goes backwards.
  if (key == 9) {
    if (form != nullptr) form->SelectNext(this, event->key() != Qt::Key_Backtab &&
                                                    !(event->modifiers() & Qt::ShiftModifier));
    return true;
  }
  if (key == 0) return DefaultKey(event);
  const char16_t typed = key;
  // The handler gets key by reference, while typed keeps the original for the comparison below. A
  // handler that raises swallows the key.
  if (OnKeyPress && !Application->Dispatch(this, [&] { OnKeyPress(this, key); })) return true;
  if (key == 0) return true;
  // Enter ends here for a control that does not want it, whether or not the focus moves.
  if (key == 13 && !WantsReturn()) {
    // Unless the handler moved the focus itself.
    if (form != nullptr && form->EnterMovesFocus() && Focused()) form->SelectNext(this, true);
    return true;
  }
  if (key == typed) return DefaultKey(event);
  // The handler changed the key: the control gets the new one.
  QKeyEvent changed(QEvent::KeyPress, key == 13 ? Qt::Key_Return : 0, Qt::NoModifier,
                    QString(QChar(key)));
  // If a handler turns a comma into a full stop, the widget gets an event that carries the new
  // text. sendEvent returns after delivery, so the flag covers just this event and the local
  // object lives long enough. Returning true drops the original key.
  resending_key_ = true;
  if (!DefaultKey(&changed)) QCoreApplication::sendEvent(target, &changed);
  resending_key_ = false;
  return true;
}

bool TWinControl::HandleEvent(QWidget* target, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // A key the focus proxy passed on to its parent was handled there
    // already.
    if (target == Widget() && FocusWidget() != Widget()) return false;
    return HandleKey(target, static_cast<QKeyEvent*>(event));
  }
  // Qt sends the resize event after the size has changed, so Realign already reads the new area.
  if (event->type() == QEvent::Resize && target == ClientWidget()) Realign();
  return TControl::HandleEvent(target, event);
}

void TWinControl::Realign() {
  // Holds the area not yet taken. Each docked child cuts its strip off, so of two alTop children
  // the one earlier in controls_ lies higher.
  QRect free = ClientWidget()->rect();
  auto place = [&](TAlign which) {
    for (TControl* child : controls_) {
      // A hidden child takes no room.
      if (child->Align() != which || !child->Visible()) continue;
      QWidget* w = child->Widget();
      switch (which) {
        case alTop:
          w->setGeometry(free.left(), free.top(), free.width(), w->height());
          free.setTop(free.top() + w->height());
          break;
        case alBottom:
          // QRect's bottom and right are the last pixel inside, hence the + 1: in an area 100 high
          // bottom is 99, a child 20 high is placed at 80, and the new bottom is 79.
          w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
          free.setBottom(free.bottom() - w->height());
          break;
        case alLeft:
          w->setGeometry(free.left(), free.top(), w->width(), free.height());
          free.setLeft(free.left() + w->width());
          break;
        case alRight:
          w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
          free.setRight(free.right() - w->width());
          break;
        case alClient:
          // The area is not reduced here, so several alClient children would cover one another.
          w->setGeometry(free);
          break;
        case alNone:
          break;
      }
    }
  };
  // This order gives top and bottom children the full width, left and right ones the height
  // between them, and alClient the rest.
  for (TAlign which : {alTop, alBottom, alLeft, alRight, alClient}) place(which);
  // Anchors refer to the whole client area rather than to what docking left free, and ApplyAnchors
  // passes over docked children.
  for (TControl* child : controls_) child->ApplyAnchors();
}

}  // namespace plat::ui
