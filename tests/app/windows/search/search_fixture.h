// The search and sort-order windows of a run, with the entry and overview
// windows they meet, on a new data directory; helpers that store products
// and calculations with their lines.
#pragma once

#include <string>
#include <vector>

#include "app/windows/masterdata/masterdata_windows.h"
#include "app/windows/search/search_windows.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app::testing {

// A calculation line: the item's key and name.
struct TCalcLine {
  std::string Key;
  std::string Name;
};

struct TCalcRow {
  std::string Number;  // TCIKKSZ
  std::string Code;    // TKODSZ
  std::string Name;    // TMEGNEV
  std::string Date;    // KALKDAT, yyyy.mm.dd
  std::vector<TCalcLine> Materials;
  std::vector<TCalcLine> OtherCosts;
  std::vector<TCalcLine> Income;
};

class SearchTest : public OverviewTest {
 protected:
  void SetUp() override {
    OverviewTest::SetUp();
    CreateMasterDataWindows();
    WireMasterDataMenu(*main_);
    CreateSearchWindows();
    WireSearchMenu(*main_);
  }
  void TearDown() override {
    DestroySearchWindows();
    DestroyMasterDataWindows();
    OverviewTest::TearDown();
  }

  TVazTable& Calculations() { return *module_->tbl_Kalk; }

  // Stores records through a cursor of their own (the shared components
  // keep their ranges and records), then refreshes the shared component.
  static void StoreRows(TVazTable& shared, const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    TVazTable own;
    own.SetDatabaseName(shared.DatabaseName());
    own.SetTableName(shared.TableName());
    own.Open();
    for (const auto& row : rows) {
      own.Append();
      for (const auto& [field, value] : row) own.FieldByName(field)->SetAsString(value);
      own.Post();
    }
    own.Close();
    shared.Refresh();
  }

  // Stores the calculations with their lines; Kalk then stands on its
  // first record.
  void AddCalculations(const std::vector<TCalcRow>& calculations) {
    std::vector<std::vector<std::pair<std::string, std::string>>> heads, materials, others, income;
    for (const TCalcRow& c : calculations) {
      heads.push_back({{"TCIKKSZ", c.Number}, {"TKODSZ", c.Code}, {"TMEGNEV", c.Name}, {"KALKDAT", c.Date}});
      for (const TCalcLine& l : c.Materials)
        materials.push_back({{"T_CIKKSZ", c.Number}, {"K_CIKKSZ", l.Key}, {"K_MEGNEV", l.Name}});
      for (const TCalcLine& l : c.OtherCosts)
        others.push_back({{"T_CIKKSZ", c.Number}, {"K_AZON", l.Key}, {"K_MEGNEV", l.Name}});
      for (const TCalcLine& l : c.Income)
        income.push_back({{"T_CIKKSZ", c.Number}, {"K_AZON", l.Key}, {"K_MEGNEV", l.Name}});
    }
    StoreRows(*module_->tbl_Kalk_Anyag_Alk, materials);
    StoreRows(*module_->tbl_Kalk_E_Onk, others);
    StoreRows(*module_->tbl_Kalk_Jov_ossz, income);
    StoreRows(Calculations(), heads);
    Calculations().First();
  }

  // The texts of a grid's column from the first row on.
  static std::vector<std::string> GridColumn(plat::ui::TDBGrid& grid, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid.RowCount(); ++row)
      texts.push_back(plat::os::Utf16ToUtf8(grid.CellText(row, column)));
    return texts;
  }
};

}  // namespace app::testing
