// The pricing windows on a new data directory with the overview windows
// (for the product filter dialog), a recording previewer and modal scripts.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "app/windows/pricing/pricing_windows.h"
#include "platform/report/qt/page_output.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app::testing {

struct TPricedRow {
  std::string Number;
  bool Product;
  double Ara;
  double Arb;
  int Vat;
  std::string Mark;
};

class PricingTest : public OverviewTest {
 protected:
  void SetUp() override {
    OverviewTest::SetUp();
    CreatePricingWindows();
    WirePricingMenu(*main_);
  }
  void TearDown() override {
    DestroyPricingWindows();
    OverviewTest::TearDown();
  }
  void AddPriced(const std::vector<TPricedRow>& rows) {
    for (const TPricedRow& row : rows) {
      Products().Append();
      Products().FieldByName("CIKKSZ")->SetAsString(row.Number);
      Products().FieldByName("MEGNEV")->SetAsString("Termék " + row.Number);
      Products().FieldByName("MEEGYS")->SetAsString("db");
      Products().FieldByName("TPSZ")->SetAsBoolean(row.Product);
      Products().FieldByName("ARA")->SetAsFloat(row.Ara);
      Products().FieldByName("ARB")->SetAsFloat(row.Arb);
      Products().FieldByName("AFASZ")->SetAsInteger(row.Vat);
      Products().FieldByName("EA")->SetAsString("Egyéb A " + row.Number);
      Products().FieldByName("TMP")->SetAsString(row.Mark);
      Products().Post();
    }
    Products().First();
  }
  // The TMP texts of every product, in CIKKSZ order, whatever the filter.
  std::vector<std::string> Marks() {
    Products().SetFiltered(false);
    return Column(Products(), "TMP");
  }
  // Writes the pages as a PDF when QUENDARIL_SHOTS names a directory.
  static void Pdf(const plat::report::TPageModel& pages, const std::string& name) {
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr) return;
    plat::report::qt::WritePdf(pages, QString::fromStdString(std::string(dir) + "/" + name + ".pdf"),
                               QString::fromStdString(name));
  }
};

}  // namespace app::testing
