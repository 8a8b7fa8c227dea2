// Buttons: the bitmap button (takes the focus), the speed button (does not),
// the check box and the radio button. Setting Checked by code runs OnClick
// when the state changes (a radio button: when it becomes checked), as a
// click would.
#pragma once

#include <string>

#include "platform/ui/control.h"

class QAbstractButton;

namespace plat::ui {

// A button, check box or radio button with a caption.
class TButtonControl : public TWinControl {
 public:
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);

 protected:
  explicit TButtonControl(TWinControl* parent, QAbstractButton* button);
  QAbstractButton* Button() const;
};

class TBitBtn : public TButtonControl {
 public:
  explicit TBitBtn(TWinControl* parent);
  // A picture beside the caption (PNG or JPEG file).
  void LoadGlyph(const std::u16string& path);
  bool WantsReturn() const override { return true; }
};

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TWinControl* parent);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  void LoadGlyph(const std::u16string& path);
  bool Flat() const;
  void SetFlat(bool flat);
};

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TWinControl* parent);
  bool Checked() const;
  void SetChecked(bool checked);
  // taLeftJustify puts the caption left of the box.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  void UserClick() override;

 private:
  TAlignment alignment_ = taRightJustify;
};

// Radio buttons with one parent exclude each other.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TWinControl* parent);
  bool Checked() const;
  void SetChecked(bool checked);
  void UserClick() override;
};

}  // namespace plat::ui
