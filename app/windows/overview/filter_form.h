// The filter dialogs (TForm65 to TForm69): up to three condition rows
// (field, comparison, value, connective) become condition lines in Memo1;
// "Beállít" joins the lines into the filter text of the member's shared
// table component and switches the filter on or off. One class; a
// descriptor names the table, the field captions and which fields are
// numbers. The windows whose record counts follow the filter register their
// count labels.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// A field caption of the field combo boxes and the field it stands for.
struct TFilterField {
  std::u16string_view Caption;
  std::u16string_view Field;
  bool Number = false;  // its value goes into the condition unquoted
};

struct TFilterFormDesc {
  const char16_t* Name;  // Form65
  std::u16string_view Caption;
  TVazTable* TDataModule2::*Table;
  std::vector<TFilterField> Fields;
};

extern const TFilterFormDesc kForm65Desc;
extern const TFilterFormDesc kForm66Desc;
extern const TFilterFormDesc kForm67Desc;
extern const TFilterFormDesc kForm68Desc;
extern const TFilterFormDesc kForm69Desc;

// The condition line of one row, from the texts of its four controls as
// they stand (untrimmed); empty when the row gives nothing.
std::u16string ConditionLine(const TFilterFormDesc& desc, std::u16string_view field, std::u16string_view comparison,
                             std::u16string_view value, std::u16string_view connective);

class TFilterForm : public plat::ui::TForm {
 public:
  explicit TFilterForm(const TFilterFormDesc& desc);

  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TLabel* Label3;
  plat::ui::TLabel* Label4;
  plat::ui::TLabel* Label5;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  // Field, comparison and connective of rows 1 to 3: ComboBox1 to ComboBox9.
  std::array<plat::ui::TComboBox*, 9> ComboBoxes;
  // The values of rows 1 to 3: Edit1 to Edit3.
  std::array<plat::ui::TEdit*, 3> Edits;
  plat::ui::TGroupBox* GroupBox1;
  plat::ui::TMemo* Memo1;
  plat::ui::TRadioButton* RadioButton1;
  plat::ui::TRadioButton* RadioButton2;

  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  // A window whose Label2 "Beállít" sets to the table's count while the
  // window is showing.
  void AddCountLabel(plat::ui::TForm* window, plat::ui::TLabel* label);

  void FormShow();
  // Enter and exit of the twelve row controls.
  void ComboBox1Enter();
  // Rewrites Memo1 from the rows.
  void RebuildConditionMemo();
  void BitBtn1Click();
  // "Beállít": applies the memo's condition.
  void BitBtn2Click();
  // "Alaphelyzet": empties the rows and the memo, checks "Kikapcsolva".
  void BitBtn3Click();

 private:
  struct TCountLabel {
    plat::ui::TForm* Window;
    plat::ui::TLabel* Label;
  };

  plat::ui::TComboBox* MakeCombo(int number, int left, int top, int width,
                                 std::vector<std::u16string_view> items);
  // The memo's lines, each trimmed and followed by a blank, joined, trimmed.
  std::u16string ConditionText() const;

  const TFilterFormDesc& desc_;
  std::vector<TCountLabel> count_labels_;
};

}  // namespace app
