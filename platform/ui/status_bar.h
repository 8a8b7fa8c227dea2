// The status bar: panels of fixed widths along the bottom of a form. With
// AutoHint on, panel 0 shows the long part of the application's hint (the
// menu item or control under the mouse).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"

class QLabel;

namespace plat::ui {

class TStatusBar;

class TStatusPanel {
 public:
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  int Width() const { return width_; }
  void SetWidth(int width);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);

 private:
  friend class TStatusBar;
  TStatusPanel(TStatusBar* bar, QLabel* label) : bar_(bar), label_(label) {}
  TStatusBar* bar_;
  QLabel* label_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TWinControl* parent);
  ~TStatusBar() override;

  TStatusPanel& AddPanel();
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  TStatusPanel& Panels(int index) { return *panels_.at(index); }
  bool AutoHint() const { return auto_hint_; }
  void SetAutoHint(bool auto_hint);

  bool HandleEvent(QWidget* target, QEvent* event) override;

 private:
  friend class TStatusPanel;
  void LayOut();
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  bool auto_hint_ = false;
  int hint_listener_ = 0;
};

}  // namespace plat::ui
