// Labels, combo boxes, panels, group boxes, progress bars and images.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "platform/ui/control.h"

class QComboBox;
class QLabel;

namespace plat::ui {

// Only alignment, auto size and transparency have fields in this class. The caption and the word
// wrap have none, so there is no second copy here to keep in step.
class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  // On by default: the label takes the size of its caption (keeping its
  // right edge when right-aligned).
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool auto_size);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);
  bool WordWrap() const;
  void SetWordWrap(bool wrap);

  // Called with the widget the event was sent to, so an override has to compare target before it
  // acts on an event meant for another widget.
  bool HandleEvent(QWidget* target, QEvent* event) override;

 protected:
  void ApplyFont() override;
  void ApplyColor() override;

 private:
  QLabel* Label() const;
  void AdjustSize();
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  bool transparent_ = false;
};

// The using enum below puts the enumerators straight into plat::ui, so callers write csDropDown
// without a qualifier. Their names must therefore not clash with others in the namespace.
enum class TComboBoxStyle { csDropDown, csDropDownList };
using enum TComboBoxStyle;

// Declared ahead because the two classes need each other: the items point to their combo box, and
// the combo box holds its items by value.
class TComboBox;

// The items of a combo box.
class TComboItems {
 public:
  int Count() const;
  std::u16string Strings(int index) const;
  std::u16string operator[](int index) const { return Strings(index); }
  void Add(const std::u16string& item);
  void Clear();
  int IndexOf(const std::u16string& item) const;

 private:
  friend class TComboBox;
  explicit TComboItems(TComboBox* combo) : combo_(combo) {}
  // Not owned. It is the combo box that contains this object, and the private constructor lets
  // nobody else create one from scratch.
  TComboBox* combo_;
};

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TWinControl* parent);
  // A reference into the combo box, valid only as long as the combo box lives.
  TComboItems& Items() { return items_; }
  const TComboItems& Items() const { return items_; }
  // -1 when no item is chosen or the typed text is none of the items.
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  int MaxLength() const { return max_length_; }
  // Only stores the number. Text already in the box is not cut here.
  void SetMaxLength(int length) { max_length_ = length; }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);

 protected:
  bool DefaultKey(QKeyEvent* event) override;

 private:
  friend class TComboItems;
  QComboBox* Combo() const;
  // Passing this before the combo box is fully built works because the TComboItems constructor
  // only stores the pointer.
  TComboItems items_{this};
  int max_length_ = 0;
  TComboBoxStyle style_ = csDropDown;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };
using enum TBevelCut;

class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut bevel);

  bool HandleEvent(QWidget* target, QEvent* event) override;

 private:
  // Has no default value, so the constructor must set it before any other member uses it.
  QLabel* caption_;
  TBevelCut bevel_outer_ = bvRaised;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* parent);
  // Kept as given, leading and trailing blanks included (" Típus ").
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
};

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TWinControl* parent);
  int Min() const;
  void SetMin(int min);
  int Max() const;
  void SetMax(int max);
  int Position() const;
  void SetPosition(int position);
  bool Smooth() const { return smooth_; }
  // Only remembers the flag; nothing is redrawn.
  void SetSmooth(bool smooth) { smooth_ = smooth; }

 private:
  bool smooth_ = false;
};

class TImage : public TControl {
 public:
  explicit TImage(TWinControl* parent);
  // Loads a PNG or JPEG picture; raises EInvalidGraphic (image_codec.h).
  void LoadFromFile(const std::u16string& path);
  void SetPicture(const QImage& picture);
  // Refers to picture_ itself. A caller that needs the image after the next change must copy it,
  // which is cheap because QImage shares its data.
  const QImage& Picture() const { return picture_; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch);

  bool HandleEvent(QWidget* target, QEvent* event) override;

 private:
  void ShowPicture();
  QImage picture_;
  bool stretch_ = false;
};

}  // namespace plat::ui
