// The component tree and the control base classes: owned components, the
// Qt widget behind each control, geometry, alignment, fonts, colours, hints,
// focus (OnEnter/OnExit), key presses (OnKeyPress, Enter to the next control)
// and clicks.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ui/basics.h"

class QEvent;
class QKeyEvent;

namespace plat::ui {

class TControl;
class TForm;
class TWinControl;

// Owns the components created with it as owner and destroys them, newest
// first, when it is destroyed.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::u16string& Name() const { return name_; }
  void SetName(std::u16string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

 protected:
  // Destroys the owned components now, newest first.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::u16string name_;
};

enum class TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
using enum TFontStyle;

// A control's font. Name empty and Size 0 mean the application's font.
class TFont {
 public:
  std::u16string Name() const { return name_; }
  void SetName(std::u16string name);
  int Size() const { return size_; }
  void SetSize(int points);
  // Height in pixels (the negative height of the desktop API); 0 when the
  // size is given in points.
  int PixelHeight() const { return pixel_height_; }
  void SetPixelHeight(int pixels);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool Bold() const { return styles_ & static_cast<int>(fsBold); }
  bool Italic() const { return styles_ & static_cast<int>(fsItalic); }
  bool Underline() const { return styles_ & static_cast<int>(fsUnderline); }
  void SetStyle(TFontStyle style, bool on);

 private:
  friend class TControl;
  void Changed();
  TControl* control_ = nullptr;
  std::u16string name_;
  int size_ = 0;
  int pixel_height_ = 0;
  TColor color_ = clWindowText;
  int styles_ = 0;
};

class TControl : public TComponent {
 public:
  ~TControl() override;

  // The control behind a widget (or behind its nearest registered parent).
  static TControl* FromWidget(QWidget* widget);

  QWidget* Widget() const { return widget_; }
  TWinControl* Parent() const { return parent_; }
  TForm* ParentForm() const;

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  // Anchors hold for a control without alignment; the distances to the
  // anchored sides are those when the bounds or the anchors were last set.
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Visible and enabled here and in every parent.
  bool Usable() const;

  std::u16string Hint() const { return hint_; }
  void SetHint(std::u16string hint);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool show);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  TFont& Font() { return font_; }
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  TNotifyEvent OnClick;
  // Runs OnClick through the dispatcher; false when it raised.
  virtual bool Click();
  // What a click with the mouse does (a check box toggles first); the test
  // hooks call it after moving the focus.
  virtual void UserClick() { Click(); }

  // For the event bridge: a Qt event of the control's widgets; true when
  // the control consumed it.
  virtual bool HandleEvent(QWidget* target, QEvent* event);

 protected:
  // parent may be null only for forms.
  TControl(TWinControl* parent, QWidget* widget);
  // Further widgets whose events the control handles (a focus proxy).
  void Watch(QWidget* widget);
  // The colour the widget shows before any SetColor.
  void SetDefaultColor(TColor color) { color_ = color; }
  virtual void ApplyFont();
  virtual void ApplyColor();
  virtual void ApplyHint();
  // Runs a notify event through the dispatcher; true when it ran without
  // an exception or is not assigned.
  bool Fire(const TNotifyEvent& event);

 private:
  friend class TFont;
  friend class TWinControl;
  QPointer<QWidget> widget_;
  std::vector<QPointer<QObject>> bridges_;
  TWinControl* parent_;
  // Notes the distances to the parent's right and bottom edges.
  void UpdateAnchorRules();
  // Places the control after its parent's resize by its anchors.
  void ApplyAnchors();
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  int right_gap_ = 0;
  int bottom_gap_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::u16string hint_;
  bool show_hint_ = true;
  TCursor cursor_ = crDefault;
  TFont font_;
  TColor color_ = clBtnFace;
};

// A control that can hold children and take the focus.
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  // Where children's widgets go.
  virtual QWidget* ClientWidget() const { return Widget(); }
  // The widget that receives keys: the widget's focus proxy when it has one
  // (a calendar's day grid), else the widget.
  QWidget* FocusWidget() const;
  const std::vector<TControl*>& Controls() const { return controls_; }
  // The children that take part in the tab order, in that order.
  const std::vector<TWinControl*>& TabList() const { return tab_list_; }

  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool tab_stop) { tab_stop_ = tab_stop; }
  // Position among the parent's children in the tab order.
  int TabOrder() const;
  void SetTabOrder(int order);

  // Moves the focus here (OnExit of the old control, OnEnter of this one);
  // false when the old control's OnExit raised and kept the focus.
  bool SetFocus();
  bool Focused() const;
  // Whether a click with the mouse moves the focus here.
  virtual bool TakesFocusOnClick() const { return tab_stop_; }
  // Whether Enter is the control's own key (memo: new line; button: click)
  // rather than a move to the next control.
  virtual bool WantsReturn() const { return false; }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyPressEvent OnKeyPress;
  // Run OnEnter / OnExit through the dispatcher; false when they raised.
  // A control that must finish something on leaving (a data-aware edit
  // writing its field) overrides DoExit; false keeps the focus there.
  virtual bool DoEnter() { return Fire(OnEnter); }
  virtual bool DoExit() { return Fire(OnExit); }

  bool HandleEvent(QWidget* target, QEvent* event) override;
  // Lays out the children that have an alignment.
  void Realign();

 protected:
  TWinControl(TWinControl* parent, QWidget* widget);
  // The control's own treatment of a key the handlers let through; false
  // passes it to the widget.
  virtual bool DefaultKey(QKeyEvent* event);
  // A mouse click of the widget: runs Click unless the form refused the
  // focus to the control just before (the old control's OnExit raised).
  void ClickedByMouse();

 private:
  friend class TControl;
  bool HandleKey(QWidget* target, QKeyEvent* event);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tab_list_;
  bool tab_stop_ = false;
  bool resending_key_ = false;
};

// The character a key event types (13 Enter, 8 Backspace, 27 Escape, 9 Tab,
// 1 to 26 for Ctrl with a letter), or 0 for keys that type none.
char16_t KeyChar(const QKeyEvent* event);

}  // namespace plat::ui
