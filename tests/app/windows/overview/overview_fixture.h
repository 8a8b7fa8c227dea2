// The overview windows, reports and filter dialogs of a run on a new data
// directory with a few products, a recording report previewer and modal
// scripts, for the tests of the overview windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/windows/main/main_form.h"
#include "app/windows/overview/overview_windows.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"
#include "tests/support/report/recording_previewer.h"

namespace app::testing {

struct TProductRow {
  std::string Number;
  std::string Name;
  double Price;
  bool Product = true;
};

class OverviewTest : public MasterDataTest {
 protected:
  void SetUp() override {
    MasterDataTest::SetUp();
    main_ = std::make_unique<TForm1>();
    main_->OnCreate(main_.get());
    CreateOverviewWindows();
    WireOverviewMenu(*main_);
  }
  void TearDown() override {
    DestroyOverviewWindows();
    main_.reset();
    plat::ui::Application->OnException = nullptr;
    MasterDataTest::TearDown();
  }

  TVazTable& Products() { return *module_->tbl_T_Termek; }
  // Stores the products; the table then stands on its first record.
  void AddProducts(const std::vector<TProductRow>& rows) {
    for (const TProductRow& row : rows) {
      Products().Append();
      Products().FieldByName("CIKKSZ")->SetAsString(row.Number);
      Products().FieldByName("MEGNEV")->SetAsString(row.Name);
      Products().FieldByName("MEEGYS")->SetAsString("db");
      Products().FieldByName("TPSZ")->SetAsBoolean(row.Product);
      Products().FieldByName("ARA")->SetAsFloat(row.Price);
      Products().Post();
    }
    Products().First();
  }
  // Four products, two of them priced above 1500.
  void AddFourProducts() {
    AddProducts({{"P1", "Alátét", 1000}, {"P2", "Csavar", 1600}, {"P3", "Anya", 2500}, {"k'ey", "Szeg", 1200}});
  }
  std::string Current(const char* field = "CIKKSZ") { return Products().FieldByName(field)->AsString(); }

  std::unique_ptr<TForm1> main_;
  plat::ui::TModalScripts scripts_;
  testsupport::TRecordingPreviewer previewer_;
};

}  // namespace app::testing
