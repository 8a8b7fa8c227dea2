// The overview windows of the master tables: read-only browsing of the
// shared table component, one record at a time (TForm40, TForm44, TForm49,
// TForm53) or in a grid (TForm41, TForm45, TForm50, TForm54). Both kinds show
// the record count, navigate, take over the navigator's refresh, and print
// the current record as a record sheet. One class per kind; a descriptor
// names the table, the controls and the texts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/record_form.h"
#include "platform/report/report_template.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"

namespace app {

class TFilterForm;

// Filters the shared table to the current record's key, runs preview, then
// puts the user's filter text and flag back (whatever preview did) and
// returns to the record.
void PreviewCurrentRecordOnly(TVazTable& table, const std::string& key_field, const std::function<void()>& preview);

// The table a window shows, and the field that identifies its records.
struct TOverviewTable {
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  const char* KeyField;  // CIKKSZ or AZON
};

// What both kinds share: the top panel with the count, the navigator, the
// print button and "Befejezés".
class TOverviewWindow : public TCountedWindow {
 public:
  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TBitBtn* BitBtn1;
  // The record sheet SpeedButton1 previews; set once the reports exist.
  plat::report::TQuickReport* RecordSheet = nullptr;

  TVazTable& Table() const { return *(DataModule2->*table_.Table); }

  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  // Filters the table to the current record's key, previews the record
  // sheet modally, then puts the filter back and returns to the record.
  void SpeedButton1Click();
  void BitBtn1Click();

 protected:
  TOverviewWindow(const char16_t* name, std::u16string_view caption, std::u16string_view count_caption,
                  const TOverviewTable& table, bool hourglass);
  // The last button of the top panel.
  void AddFinishButton();
  void WriteCount();

 private:
  const TOverviewTable& table_;
  bool hourglass_;
};

// A labelled read-only data-aware control of a normal window; Color
// clWindow keeps the control's default colour.
struct TOverviewField {
  TRecordField::TKind Kind;
  const char16_t* Name;
  std::u16string_view Label;
  const char* Field;
  plat::ui::TColor Color = plat::ui::clWindow;
  plat::dataset::TDataSource* TDataModule2::*List = nullptr;
};

struct TOverviewFormDesc {
  const char16_t* Name;  // Form40
  std::u16string_view Caption;
  std::u16string_view CountCaption;
  TOverviewTable Table;
  std::vector<TOverviewField> Fields;
};

extern const TOverviewFormDesc kForm40Desc;
extern const TOverviewFormDesc kForm44Desc;
extern const TOverviewFormDesc kForm49Desc;
extern const TOverviewFormDesc kForm53Desc;

class TOverviewForm : public TOverviewWindow {
 public:
  explicit TOverviewForm(const TOverviewFormDesc& desc);

  plat::ui::TSpeedButton* SpeedButton2;
  // The table's filter dialog; set once the dialogs exist.
  TFilterForm* FilterForm = nullptr;

  // The controls by their component names (DBEdit1, DBCheckBox1).
  plat::ui::TControl* Control(std::u16string_view name) const;
  template <typename T>
  T* ControlAs(std::u16string_view name) const {
    return dynamic_cast<T*>(Control(name));
  }

  void FormShow();
  void SpeedButton2Click();

 private:
  std::vector<plat::ui::TControl*> controls_;
};

// A column of a tabular window's grid.
struct TOverviewColumn {
  std::u16string_view Title;
  const char* Field;
  bool Centred = false;
  plat::ui::TColor Color = plat::ui::clWindow;
};

// The column (by title) that shows the key of an index.
struct TKeyColumn {
  const char* IndexName;
  std::u16string_view Title;
};

struct TGridOverviewFormDesc {
  const char16_t* Name;  // Form41
  std::u16string_view Caption;
  std::u16string_view CountCaption;
  TOverviewTable Table;
  std::u16string_view NormalCaption;  // of BitBtn2
  std::u16string_view GridHint;
  bool GridTabStop;
  bool HourGlass;  // while the refresh button refreshes
  std::vector<TOverviewColumn> Columns;
  std::vector<TKeyColumn> KeyColumns;
};

extern const TGridOverviewFormDesc kForm41Desc;
extern const TGridOverviewFormDesc kForm45Desc;
extern const TGridOverviewFormDesc kForm50Desc;
extern const TGridOverviewFormDesc kForm54Desc;

class TGridOverviewForm : public TOverviewWindow {
 public:
  explicit TGridOverviewForm(const TGridOverviewFormDesc& desc);

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TDBGrid* DBGrid1;
  // The normal window of the same table; set once the windows exist.
  TOverviewForm* NormalForm = nullptr;

  // The grid's column with that title; null when none.
  plat::ui::TColumn* Column(std::u16string_view title) const;

  // Writes the count, then colours the key columns by the table's index:
  // the index's column in the info colour, the other key columns white.
  void FormShow();
  // BitBtn2Click and DBGrid1DblClick: the normal window, modally.
  void BitBtn2Click();

 private:
  const TGridOverviewFormDesc& desc_;
};

}  // namespace app
