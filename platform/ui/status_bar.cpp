/*
 * Draws the bar as a row of framed labels, one for each panel, placed by hand in LayOut. Adding a
 * panel, setting a panel's width and resizing the bar all lead there, so positions are never set
 * elsewhere. With auto hint on, a listener held by the application writes the long hint into the
 * first panel; its id is kept so that it can be taken off again.
 */
#include "platform/ui/status_bar.h"

#include <QEvent>
#include <QLabel>

#include "platform/ui/application.h"

namespace plat::ui {

std::u16string TStatusPanel::Text() const { return FromQ(label_->text()); }

void TStatusPanel::SetText(const std::u16string& text) { label_->setText(ToQ(text)); }

void TStatusPanel::SetWidth(int width) {
  width_ = width;
  bar_->LayOut();
}

void TStatusPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Qt::Alignment a = Qt::AlignVCenter;
  a |= alignment == taCenter ? Qt::AlignHCenter
                             : (alignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  label_->setAlignment(a);
}

TStatusBar::TStatusBar(TWinControl* parent) : TWinControl(parent, new QWidget()) {
  SetBounds(0, 0, parent->ClientWidget()->width(), 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() {
  // The listener captures this, so it must be gone before the bar is.
  if (hint_listener_ != 0) Application->RemoveHintListener(hint_listener_);
}

TStatusPanel& TStatusBar::AddPanel() {
  auto* label = new QLabel(Widget());
  label->setTextFormat(Qt::PlainText);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setIndent(2);
  label->show();
  // The vector holds pointers, so references returned earlier stay valid when it grows.
  panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(this, label)));
  panels_.back()->SetAlignment(taLeftJustify);
  LayOut();
  return *panels_.back();
}

void TStatusBar::SetAutoHint(bool auto_hint) {
  auto_hint_ = auto_hint;
  // An id of 0 means no listener, so switching on twice registers only one.
  if (auto_hint && hint_listener_ == 0) {
    hint_listener_ = Application->AddHintListener([this](const std::u16string& hint) {
      // Checked at each hint, since auto hint may be on before the first panel exists.
      if (!panels_.empty()) panels_[0]->SetText(GetLongHint(hint));
    });
  } else if (!auto_hint && hint_listener_ != 0) {
    Application->RemoveHintListener(hint_listener_);
    hint_listener_ = 0;
  }
}

void TStatusBar::LayOut() {
  // With a bar 300 wide and two panels of 50, the first spans 0 to 50 and the second gets max(250,
  // 50) = 250.
  int left = 0;
  for (size_t i = 0; i < panels_.size(); ++i) {
    // The last panel takes the rest of the bar.
    const int width = i + 1 == panels_.size() ? std::max(Width() - left, panels_[i]->width_)
                                              : panels_[i]->width_;
    panels_[i]->label_->setGeometry(left, 1, width - 2, Height() - 2);
    left += width;
  }
}

bool TStatusBar::HandleEvent(QWidget* target, QEvent* event) {
  if (event->type() == QEvent::Resize && target == Widget()) LayOut();
  return TWinControl::HandleEvent(target, event);
}

}  // namespace plat::ui
