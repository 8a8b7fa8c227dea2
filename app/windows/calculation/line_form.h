// The line windows of a new calculation: add a material line (Form18), an
// other self-cost line (Form19) or an income line (Form21), or change the
// current line of those kinds (Form23, Form24, Form25). One class; the
// descriptor names the master table, the work table, the texts, and whether
// "Tárol" inserts a row or rewrites the current one.
//
// Each window shows its master table in a grid with a search by number and
// by name, takes the quantity and shows the line value, and on "Tárol"
// writes a work row tagged with the session id v_az that the
// new-calculation window set before opening it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/windows/calculation/line_previews.h"
#include "app/windows/masterdata/component_form.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

enum class TLineKind { Material, OtherCost, Income };

// A column of a grid: field, title, width.
using TLineColumn = TComponentColumn;

struct TLineFormDesc {
  const char16_t* Name;  // Form18
  std::u16string_view Caption;
  TLineKind Kind;
  // Rewrites the work table's current row instead of inserting one.
  bool Modify;
  // Place in the order of the master's scroll handler.
  int PreviewOrder;
  TVazTable* TDataModule2::*Master;
  plat::dataset::TDataSource* TDataModule2::*MasterSource;
  TVazTable* TDataModule2::*Work;
  const char* KeyField;  // CIKKSZ, AZON
  std::u16string_view KeyCaption;
  // Caption of a failed search of the search boxes, and of the name check.
  std::u16string_view SearchCaption;
  std::u16string_view NameSearchCaption;
  std::u16string_view NotChosen;
  std::u16string_view NameNotFound;
  std::u16string_view EntryHint;
  std::u16string_view StoreHint;
  std::u16string_view GridHint;
  std::vector<TLineColumn> Columns;
  // The master's entry window ("F") and view window (double click).
  plat::ui::TForm* (*EntryForm)();
  plat::ui::TForm* (*ViewForm)();
  // A window of a stored calculation: Work is the detail table of the
  // current Kalk row, a new line takes the calculation's TCIKKSZ and TMEGNEV,
  // and no session id is written.
  bool Stored = false;
};

extern const TLineFormDesc kForm18Desc;
extern const TLineFormDesc kForm19Desc;
extern const TLineFormDesc kForm21Desc;
extern const TLineFormDesc kForm23Desc;
extern const TLineFormDesc kForm24Desc;
extern const TLineFormDesc kForm25Desc;
extern const TLineFormDesc kForm27Desc;
extern const TLineFormDesc kForm28Desc;
extern const TLineFormDesc kForm29Desc;
extern const TLineFormDesc kForm30Desc;
extern const TLineFormDesc kForm31Desc;
extern const TLineFormDesc kForm32Desc;

class TLineForm : public TCountedWindow, public TLinePreview {
 public:
  explicit TLineForm(const TLineFormDesc& desc);
  ~TLineForm() override;

  const TLineFormDesc& Desc() const { return desc_; }

  // The calculation session id the rows are tagged with.
  int32_t v_az = 0;

  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TRadioButton* RadioButton1;
  plat::ui::TEdit* Edit1;
  plat::ui::TRadioButton* RadioButton2;
  plat::ui::TEdit* Edit2;
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TEdit* Edit3;
  plat::ui::TMaskEdit* MaskEdit1;
  plat::ui::TEdit* Edit4;
  // Income windows: the amount and percent choices and the percent box.
  plat::ui::TRadioButton* RadioButton3 = nullptr;
  plat::ui::TRadioButton* RadioButton4 = nullptr;
  plat::ui::TEdit* Edit5 = nullptr;

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  void BitBtn1Click();
  void BitBtn2Click();
  void DBGrid1DblClick();
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  void Edit1Change();
  void Edit2Change();
  void MaskEdit1Exit();
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void SpeedButton1Click();

  // Sets the amount or percent choice from the master's current income
  // component; a component with both flags or neither is refused with a
  // message and nothing changes.
  void SetIncomeModeFromMaster();

  bool PreviewShowing() const override;
  void PreviewLine() override;

 private:
  TVazTable& Master() const { return *(DataModule2->*desc_.Master); }
  TVazTable& Work() const { return *(DataModule2->*desc_.Work); }
  bool Income() const { return desc_.Kind == TLineKind::Income; }
  // The value box from the quantity and the master's unit price; a bad
  // character in the quantity empties both boxes and answers false.
  bool ComputeValue();
  void SearchBy(const char* index, const std::u16string& text);
  void ColourSearch(bool by_key);
  // The checks of "Tárol" and the name check; false when refused.
  bool CheckLine();
  bool FindMasterByName();
  void WriteRow(long double quantity, long double value);

  const TLineFormDesc& desc_;
  bool in_show_ = false;
};

}  // namespace app
