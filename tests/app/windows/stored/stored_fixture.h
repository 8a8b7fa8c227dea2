// The stored-calculation windows on a new data directory: the calculation
// windows' fixture with the overview windows (the calculation filter
// dialog) and the stored-calculation windows made, a recording report
// previewer, and helpers that store calculations with their lines.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/windows/overview/overview_windows.h"
#include "app/windows/stored/stored_windows.h"
#include "tests/app/windows/calculation/calculation_fixture.h"
#include "tests/support/report/recording_previewer.h"

namespace app::testing {

using TValue = std::variant<std::string, double>;
using TRow = std::vector<std::pair<std::string, TValue>>;

// A material or other-cost line: key, unit price, quantity, value.
struct TCostLine {
  std::string Key;
  double UnitPrice = 0;
  double Quantity = 0;
  double Value = 0;
};
// An income line: key, unit amount, percent text, amount.
struct TIncomeLine {
  std::string Key;
  double UnitAmount = 0;
  std::string Percent;
  double Amount = 0;
};

struct TStoredCalc {
  std::string Number;
  std::vector<TCostLine> Materials;
  std::vector<TCostLine> OtherCosts;
  std::vector<TIncomeLine> Income;
  // The stored totals and prices: OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ,
  // ARA, ARB, ARC.
  std::vector<double> Stored;
  std::string Date = "2020.01.01";
};

class StoredTest : public CalculationTest {
 protected:
  void SetUp() override {
    CalculationTest::SetUp();
    CreateOverviewWindows();
    CreateStoredCalculationWindows();
  }
  void TearDown() override {
    DestroyStoredCalculationWindows();
    DestroyOverviewWindows();
    CalculationTest::TearDown();
  }

  // Appends a row on a cursor of its own.
  static void Insert(const std::string& table_name, const TRow& row) {
    TVazTable t;
    t.SetDatabaseName("VazDatabase1");
    t.SetTableName(table_name);
    t.Open();
    t.Append();
    for (const auto& [field, value] : row) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        t.FieldByName(field)->SetAsString(*text);
      } else {
        t.FieldByName(field)->SetAsFloat(std::get<double>(value));
      }
    }
    t.Post();
    t.Close();
  }

  // Stores the calculation of product number (named "Termék " + number),
  // its lines, and the product itself; the tables are refreshed and Kalk
  // stands on its first row.
  void Store(const TStoredCalc& c) {
    const std::string name = "Termék " + c.Number;
    AddProduct(c.Number, name);
    std::vector<double> s = c.Stored;
    s.resize(7, 0);
    Insert("Kalk", {{"TCIKKSZ", c.Number}, {"TKODSZ", "K" + c.Number}, {"TMEGNEV", name}, {"TTIP", std::string("Bútor")},
                    {"TMEEGYS", std::string("db")}, {"TEA", "A-" + c.Number}, {"KALKDAT", c.Date},
                    {"OANYAGALK", s[0]}, {"OEGYEBK", s[1]}, {"OSSZKOLTS", s[2]}, {"OJOVOSSZ", s[3]},
                    {"ARA", s[4]}, {"ARB", s[5]}, {"ARC", s[6]}});
    for (const TCostLine& l : c.Materials)
      Insert("Kalk_Anyag_alk", {{"T_CIKKSZ", c.Number}, {"T_MEGNEV", name}, {"K_CIKKSZ", l.Key},
                                {"K_MEGNEV", "Anyag " + l.Key}, {"K_MEEGYS", std::string("kg")},
                                {"K_EGYSAR", l.UnitPrice}, {"K_FH_MENNY", l.Quantity}, {"K_FH_ERT", l.Value}});
    for (const TCostLine& l : c.OtherCosts)
      Insert("Kalk_E_Onk", {{"T_CIKKSZ", c.Number}, {"T_MEGNEV", name}, {"K_AZON", l.Key},
                            {"K_MEGNEV", "Költség " + l.Key}, {"K_MEEGYS", std::string("óra")},
                            {"K_EGYSAR", l.UnitPrice}, {"K_FH_MENNY", l.Quantity}, {"K_FH_ERT", l.Value}});
    for (const TIncomeLine& l : c.Income)
      Insert("Kalk_Jov_ossz", {{"T_CIKKSZ", c.Number}, {"T_MEGNEV", name}, {"K_AZON", l.Key},
                               {"K_MEGNEV", "Jövedelem " + l.Key},
                               {"K_MEEGYS", l.Percent.empty() ? std::string("db") : std::string()},
                               {"K_EGYSOSSZ", l.UnitAmount}, {"K_ONKSZAZ", l.Percent}, {"K_FH_OSSZ", l.Amount}});
    RefreshAll();
  }
  void RefreshAll() {
    TDataModule2& dm = Dm();
    for (TVazTable* t : {dm.tbl_Kalk, dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz, dm.tbl_T_Termek,
                         dm.tbl_Anyag_Alk, dm.tbl_E_Onkolts, dm.tbl_Jov_ossz})
      t->Refresh();
    dm.tbl_Kalk->First();
  }

  // A new unit price for the material of that number.
  void SetMaterialPrice(const std::string& number, double price) {
    TVazTable& m = *Dm().tbl_Anyag_Alk;
    m.SetIndexName("CIKKSZ");
    ASSERT_TRUE(m.FindKey({number}));
    m.Edit();
    m.FieldByName("EGYSAR")->SetAsFloat(price);
    m.Post();
  }

  TVazTable& Kalk() { return *Dm().tbl_Kalk; }
  double KalkValue(const char* field) { return Kalk().FieldByName(field)->AsFloat(); }
  std::string KalkText(const char* field) { return Kalk().FieldByName(field)->AsString(); }
  // A field of the product with that number, read on a cursor of its own.
  static std::string ProductText(const std::string& number, const std::string& field) {
    const std::vector<std::string> numbers = AllValues("T_Termek", "CIKKSZ");
    const std::vector<std::string> values = AllValues("T_Termek", field);
    for (size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] == number) return values[i];
    return "<none>";
  }
  static double ProductValue(const std::string& number, const std::string& field) {
    TVazTable all;
    all.SetDatabaseName("VazDatabase1");
    all.SetTableName("T_Termek");
    all.Open();
    double value = -1;
    for (all.First(); !all.Eof(); all.Next())
      if (all.FieldByName("CIKKSZ")->AsString() == number) value = all.FieldByName(field)->AsFloat();
    all.Close();
    return value;
  }
  // Every row of a table as its fields' texts joined, read on a cursor of
  // its own.
  static std::vector<std::string> Rows(const std::string& table_name) {
    TVazTable all;
    all.SetDatabaseName("VazDatabase1");
    all.SetTableName(table_name);
    all.Open();
    std::vector<std::string> rows;
    for (all.First(); !all.Eof(); all.Next()) {
      std::string row;
      for (int i = 0; i < all.FieldCount(); ++i) row += all.Fields()[i]->AsString() + "|";
      rows.push_back(row);
    }
    all.Close();
    return rows;
  }

  // Shows the window modally and runs steps in it; the window is closed
  // afterwards if the steps left it open and it lets itself be closed.
  void Run(plat::ui::TForm& form, std::function<void()> steps) {
    modal_.When(form, [steps](plat::ui::TForm&) { steps(); });
    plat::ui::user::ShowModal(form);
  }

  testsupport::TRecordingPreviewer previewer_;
};

}  // namespace app::testing
