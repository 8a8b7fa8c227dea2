// The layout of the master-data windows: a top panel with the record count
// and the buttons, and below it one labelled control per row (label on the
// left, control on the right), in tab order. Required controls have the
// info-tip background, read-only ones the inactive-caption colour.
#pragma once

#include <string_view>

#include "platform/ui/buttons.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// A fixed dialog in the middle of the screen, named and captioned.
void InitWindow(plat::ui::TForm& form, const char16_t* name, std::u16string_view caption);

// The top panel: "count title" over Label2 at the left, buttons after it.
class TTopPanel {
 public:
  TTopPanel(plat::ui::TForm* form, std::u16string_view count_caption);

  plat::ui::TBitBtn* AddButton(const char16_t* name, std::u16string_view caption, std::u16string_view hint);
  plat::ui::TSpeedButton* AddSpeedButton(const char16_t* name, std::u16string_view caption,
                                         std::u16string_view hint);
  plat::ui::TDBNavigator* AddNavigator(const char16_t* name, plat::dataset::TDataSource* source,
                                       plat::ui::TNavButtonSet buttons, bool hints);
  int Bottom() const;

  plat::ui::TPanel* Panel;
  plat::ui::TLabel* CountTitle;
  plat::ui::TLabel* Count;

 private:
  int next_left_;
};

// A master-data window: a fixed dialog with the top panel and its record
// count (Label2).
class TCountedWindow : public plat::ui::TForm {
 public:
  TCountedWindow(const char16_t* name, std::u16string_view caption, std::u16string_view count_caption);

  plat::ui::TPanel* Panel1;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;

 protected:
  TTopPanel& Top() { return top_; }

 private:
  TTopPanel top_;
};

// Labelled controls one under the other.
class TFieldRows {
 public:
  TFieldRows(plat::ui::TWinControl* parent, int top, int control_width = 330);

  plat::ui::TCheckBox* Check(const char16_t* name, std::u16string_view caption);
  plat::ui::TEdit* Edit(const char16_t* name, std::u16string_view label, int max_length, bool required);
  plat::ui::TComboBox* Combo(const char16_t* name, std::u16string_view label, int max_length, bool required);
  plat::ui::TMaskEdit* Mask(const char16_t* name, std::u16string_view label, std::u16string_view mask,
                            bool read_only);
  plat::ui::TMemo* Memo(const char16_t* name, std::u16string_view label);
  plat::ui::TRadioButton* Radio(const char16_t* name, std::u16string_view label);

  plat::ui::TDBCheckBox* DBCheck(const char16_t* name, std::u16string_view label,
                                 plat::dataset::TDataSource* source, const char* field);
  plat::ui::TDBEdit* DBEdit(const char16_t* name, std::u16string_view label, plat::dataset::TDataSource* source,
                            const char* field, int max_length, bool required, bool read_only);
  plat::ui::TDBLookupComboBox* DBLookup(const char16_t* name, std::u16string_view label,
                                        plat::dataset::TDataSource* source, const char* field,
                                        plat::dataset::TDataSource* list_source, bool required);
  plat::ui::TDBMemo* DBMemo(const char16_t* name, std::u16string_view label, plat::dataset::TDataSource* source,
                            const char* field);

  // Where the next row goes, and the width the rows take.
  int Bottom() const { return top_ + 8; }
  int Width() const;

 private:
  void Place(plat::ui::TControl* control, std::u16string_view label, int height);

  plat::ui::TWinControl* parent_;
  int top_;
  int control_width_;
};

}  // namespace app
