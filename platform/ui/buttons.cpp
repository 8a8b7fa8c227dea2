/*
 * Wraps Qt's push, tool, check and radio buttons as controls. A click on a focusable button goes
 * through ClickedByMouse, which asks the form before running OnClick, while the speed button calls
 * Click directly. The checked state lives in the Qt widget alone, and the setters compare against
 * it first, so a value that is already set does not run OnClick again.
 */
#include "platform/ui/buttons.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "platform/ui/image_codec.h"

namespace plat::ui {

namespace {

QIcon IconFromFile(const std::u16string& path) {
  return QIcon(QPixmap::fromImage(ReadImageFile(path)));
}

}  // namespace

// ---- TButtonControl

TButtonControl::TButtonControl(TWinControl* parent, QAbstractButton* button)
    : TWinControl(parent, button) {
  SetTabStop(true);
  // Qt emits clicked for the user's clicks but not for setChecked, so SetChecked has to call Click
  // itself and OnClick still runs once either way.
  QObject::connect(button, &QAbstractButton::clicked, button, [this] { ClickedByMouse(); });
}

QAbstractButton* TButtonControl::Button() const {
  return static_cast<QAbstractButton*>(Widget());
}

std::u16string TButtonControl::Caption() const { return FromQ(Button()->text()); }

void TButtonControl::SetCaption(const std::u16string& caption) { Button()->setText(ToQ(caption)); }

// ---- TBitBtn

TBitBtn::TBitBtn(TWinControl* parent) : TButtonControl(parent, new QPushButton()) {
  static_cast<QPushButton*>(Widget())->setAutoDefault(true);
}

void TBitBtn::LoadGlyph(const std::u16string& path) { Button()->setIcon(IconFromFile(path)); }

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TWinControl* parent) : TControl(parent, new QToolButton()) {
  auto* button = static_cast<QToolButton*>(Widget());
  // Without a focus policy the click leaves the focus where it is, so there is no focus change for
  // the form to refuse.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QObject::connect(button, &QToolButton::clicked, button, [this] { Click(); });
}

std::u16string TSpeedButton::Caption() const {
  return FromQ(static_cast<QToolButton*>(Widget())->text());
}

void TSpeedButton::SetCaption(const std::u16string& caption) {
  static_cast<QToolButton*>(Widget())->setText(ToQ(caption));
}

void TSpeedButton::LoadGlyph(const std::u16string& path) {
  auto* button = static_cast<QToolButton*>(Widget());
  button->setIcon(IconFromFile(path));
  // Shows the picture in its own first size instead of the style's default; an icon that reports
  // no sizes gets 16 by 16.
  button->setIconSize(button->icon().availableSizes().value(0, QSize(16, 16)));
}

bool TSpeedButton::Flat() const { return static_cast<QToolButton*>(Widget())->autoRaise(); }

void TSpeedButton::SetFlat(bool flat) { static_cast<QToolButton*>(Widget())->setAutoRaise(flat); }

// ---- TCheckBox

TCheckBox::TCheckBox(TWinControl* parent) : TButtonControl(parent, new QCheckBox()) {}

bool TCheckBox::Checked() const { return Button()->isChecked(); }

void TCheckBox::SetChecked(bool checked) {
  if (checked == Checked()) return;
  // The state changes before Click, so the handler already reads the new value.
  Button()->setChecked(checked);
  Click();
}

void TCheckBox::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  // A right-to-left layout mirrors the widget, which puts the box on the right and the caption on
  // its left.
  Button()->setLayoutDirection(alignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TCheckBox::UserClick() { SetChecked(!Checked()); }

// ---- TRadioButton

TRadioButton::TRadioButton(TWinControl* parent) : TButtonControl(parent, new QRadioButton()) {}

bool TRadioButton::Checked() const { return Button()->isChecked(); }

void TRadioButton::SetChecked(bool checked) {
  if (checked == Checked()) return;
  if (checked) {
    Button()->setChecked(true);  // the siblings turn off
    Click();
  } else {
    // The checked button of an exclusive set cannot be turned off directly.
    Button()->setAutoExclusive(false);
    Button()->setChecked(false);
    // Exclusivity must come back at once, or this button would drop out of its set.
    Button()->setAutoExclusive(true);
  }
}

void TRadioButton::UserClick() {
  // SetChecked would return early on a checked button, so a repeated click runs OnClick from here.
  if (Checked()) {
    Click();
  } else {
    SetChecked(true);
  }
}

}  // namespace plat::ui
