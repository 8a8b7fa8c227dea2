// The data module open on a new data directory with the calculation windows
// made on it, a fixed clock, scripted message boxes and modal windows, and
// helpers to fill the master tables and read every row of a table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/windows/calculation/calculation_windows.h"
#include "app/windows/main/main_services.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app::testing {

// Every value of a field in the table, whatever filter or range the shared
// component shows, read on a cursor of its own.
inline std::vector<std::string> AllRowValues(const std::string& table_name, const std::string& field) {
  TVazTable all;
  all.SetDatabaseName("VazDatabase1");
  all.SetTableName(table_name);
  all.Open();
  std::vector<std::string> values;
  for (all.First(); !all.Eof(); all.Next()) values.push_back(all.FieldByName(field)->AsString());
  all.Close();
  return values;
}

class CalculationTest : public MasterDataTest {
 protected:
  void SetUp() override {
    // As the master-data tests, with room for other copies of the program,
    // which start before this process opens anything.
    DataModuleTest::SetUp();
    if (!other_table_.empty()) other_ = std::make_unique<testing::TOtherWriter>(dir_.string(), other_table_, other_field_);
    BeforeOpen();
    OpenModule();
    MainServices().Now = [] { return plat::dataset::EncodeDate(2024, 5, 17) + plat::dataset::EncodeTime(9, 5, 3, 0); };
    CreateCalculationWindows();
  }
  void TearDown() override {
    if (Form16 != nullptr && Form16->Showing()) Form16->Close();
    DestroyCalculationWindows();
    RestoreMainServices();
    MasterDataTest::TearDown();
  }

  // Starts other copies of the program.
  virtual void BeforeOpen() {}

  TDataModule2& Dm() { return *module_; }

  void AddProduct(const std::string& number, const std::string& name, const std::string& unit = "db") {
    TVazTable& t = *Dm().tbl_T_Termek;
    t.Append();
    t.FieldByName("CIKKSZ")->SetAsString(number);
    t.FieldByName("KODSZ")->SetAsString("K" + number);
    t.FieldByName("MEGNEV")->SetAsString(name);
    t.FieldByName("TIP")->SetAsString("Bútor");
    t.FieldByName("MEEGYS")->SetAsString(unit);
    t.FieldByName("EA")->SetAsString("A-" + number);
    t.Post();
  }
  void AddMaterial(const std::string& number, const std::string& name, double price) {
    TVazTable& t = *Dm().tbl_Anyag_Alk;
    t.Append();
    t.FieldByName("CIKKSZ")->SetAsString(number);
    t.FieldByName("MEGNEV")->SetAsString(name);
    t.FieldByName("MEEGYS")->SetAsString("kg");
    t.FieldByName("EGYSAR")->SetAsFloat(price);
    t.Post();
  }
  void AddOtherCost(const std::string& id, const std::string& name, double price) {
    TVazTable& t = *Dm().tbl_E_Onkolts;
    t.Append();
    t.FieldByName("AZON")->SetAsString(id);
    t.FieldByName("MEGNEV")->SetAsString(name);
    t.FieldByName("MEEGYS")->SetAsString("óra");
    t.FieldByName("EGYSAR")->SetAsFloat(price);
    t.Post();
  }
  // An income component: an amount per unit, a percent of the self-cost, or
  // (both flags or neither) one whose unit cannot be told.
  void AddIncome(const std::string& id, const std::string& name, bool amount, bool percent, double per_unit,
                 int percent_value) {
    TVazTable& t = *Dm().tbl_Jov_ossz;
    t.Append();
    t.FieldByName("AZON")->SetAsString(id);
    t.FieldByName("MEGNEV")->SetAsString(name);
    t.FieldByName("MEEGYS")->SetAsString(amount ? "db" : "");
    t.FieldByName("X_MEEGYS")->SetAsBoolean(amount);
    t.FieldByName("OSSZEG")->SetAsFloat(per_unit);
    t.FieldByName("X_ONKSZAZ")->SetAsBoolean(percent);
    t.FieldByName("ONKSZAZ")->SetAsInteger(percent_value);
    t.Post();
  }

  static std::vector<std::string> AllValues(const std::string& table_name, const std::string& field) {
    return AllRowValues(table_name, field);
  }
  // The session ids registered.
  static std::vector<std::string> Registered() { return AllValues("AZ_tmp", "AZ"); }

  // Runs steps inside the line window that a click on button opens.
  void InLineWindow(TLineForm& form, plat::ui::TControl& button, std::function<void()> steps) {
    modal_.When(form, [steps](plat::ui::TForm&) { steps(); });
    plat::ui::user::Click(button);
  }

  plat::ui::TModalScripts modal_;
};

}  // namespace app::testing
