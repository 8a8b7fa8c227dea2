// The quotation: its totals, the chosen price column, the issuer lines in
// Config and a run without marks.
#include <gtest/gtest.h>

#include "app/windows/pricing/product_marks.h"
#include "tests/app/windows/pricing/pricing_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

class Quotation : public testing::PricingTest {
 protected:
  // Shows the dialog, lets setup fill it, presses "Elkészít" (the marking
  // window closes at once: the marks are set beforehand) and closes it.
  template <typename F>
  void Run(F setup) {
    scripts_.When(*Form73, [&](TForm&) {
      setup();
      user::Click(*Form73->BitBtn2);
    });
    user::ShowModal(*Form73);
  }
  std::vector<std::string> ConfigRows() {
    std::vector<std::string> rows;
    TVazTable& config = *module_->tbl_Config;
    for (config.First(); !config.Eof(); config.Next()) {
      rows.push_back(config.FieldByName("A")->AsString() + "=" + config.FieldByName("B")->AsString());
    }
    return rows;
  }
  const plat::report::TPage& Page() { return previewer_.Last().Pages.Pages.at(0); }
};

// The totals add the unrounded prices; the document shows each to the cent.
TEST_F(Quotation, TotalsAreTheSumsOfTheChosenPriceShownToTheCent) {
  struct Case {
    std::vector<testing::TPricedRow> Rows;
    bool Second;
    const char* Net;
    const char* Vat;
    const char* Gross;
  };
  const Case cases[] = {
      {{{"P1", true, 1000, 0, 27, "X"}}, false, "1000", "270", "1270"},
      {{{"P1", true, 0.1, 0, 0, "X"}, {"P2", true, 0.2, 0, 0, "X"}}, false, "0,3", "0", "0,3"},
      // 333.315 and 1567.815 lie just below and just above their half cents as
      // doubles: each goes to its nearer cent.
      {{{"P1", true, 1234.5, 0, 27, "X"}}, false, "1234,5", "333,31", "1567,82"},
      {{{"P1", true, 23049.3600, 0, 27, "X"}}, false, "23049,36", "6223,33", "29272,69"},
      // "Ár-2" sums ARB; the unmarked row does not count.
      {{{"P1", true, 5, 100, 10, "X"}, {"P2", true, 7, 300, 10, ""}}, true, "100", "10", "110"},
  };
  for (const Case& c : cases) {
    module_->tbl_T_Termek->DeleteAll();
    AddPriced(c.Rows);
    Run([&] {
      if (c.Second) user::Check(*Form73->RadioButton2);
    });
    EXPECT_EQ(QuickReport75->QRLabel32->Caption, c.Net);
    EXPECT_EQ(QuickReport75->QRLabel33->Caption, c.Vat);
    EXPECT_EQ(QuickReport75->QRLabel34->Caption, c.Gross);
    EXPECT_EQ(QuickReport75->QRDBText7->Enabled, c.Second);
    EXPECT_EQ(QuickReport75->QRDBText5->Enabled, !c.Second);
    EXPECT_FALSE(QuickReport75->QRDBText6->Enabled);
    EXPECT_TRUE(Page().HasText(c.Gross));
    EXPECT_EQ(Marks(), std::vector<std::string>(c.Rows.size(), ""));
  }
}

TEST_F(Quotation, IssuerLinesAreStoredInConfigAndComeBack) {
  AddPriced({{"P1", true, 1000, 27, 27, "X"}});
  Run([] {
    user::Type(*Form73->Edit(1), u"Kiadó Kft.");
    user::Type(*Form73->Edit(3), u"Fő utca 1.");
    user::Type(*Form73->Edit(2), u"Vevő Bt.");
    user::Type(*Form73->Edit(9), u"Megjegyzés előtte");
  });
  EXPECT_EQ(ConfigRows(), (std::vector<std::string>{"A1=Kiadó Kft.", "A2=Fő utca 1.", "A3=", "A4="}));
  EXPECT_TRUE(Page().HasText("Kiadó Kft."));
  EXPECT_TRUE(Page().HasText("Vevő Bt."));
  EXPECT_TRUE(Page().HasText("Megjegyzés előtte"));
  EXPECT_EQ(Page().TextsContaining("Érvényes: ").size(), 1u);
  Pdf(previewer_.Last().Pages, "quotation");

  // The next showing loads them; the second run updates them in place.
  AddPriced({{"P2", true, 5, 0, 27, "X"}});
  Run([] {
    EXPECT_EQ(Form73->Edit(1)->Text(), u"Kiadó Kft.");
    EXPECT_EQ(Form73->Edit(3)->Text(), u"Fő utca 1.");
    EXPECT_EQ(Form73->Edit(2)->Text(), u"");
    Shot(*Form73, "form73");
    user::Type(*Form73->Edit(5), u"Adószám");
  });
  EXPECT_EQ(ConfigRows(), (std::vector<std::string>{"A1=Kiadó Kft.", "A2=Fő utca 1.", "A3=", "A4=Adószám"}));
}

TEST_F(Quotation, NoMarkedProductLeavesConfigAndKeepsTheSelectionUntilClose) {
  AddPriced({{"P1", true, 1000, 0, 27, ""}});
  Products().SetFilter("TPSZ = true");
  Products().SetFiltered(true);
  scripts_.When(*Form73, [&](TForm&) {
    user::Click(*Form73->BitBtn2);
    EXPECT_EQ(Products().Filter(), "TMP = 'X'");
    EXPECT_TRUE(Products().Filtered());
  });
  user::ShowModal(*Form73);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Nincs árajánlatra megjelölt termék !"});
  EXPECT_TRUE(previewer_.Log().empty());
  EXPECT_TRUE(ConfigRows().empty());
  EXPECT_EQ(Products().Filter(), "TPSZ = true");
  EXPECT_TRUE(Products().Filtered());
}

TEST_F(Quotation, TheMenuOpensBothDialogsOnlyWithProducts) {
  user::Click(*main_->MenuItem("rjegyzk1"));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Üres a termék adattábla !!!"});
  EXPECT_TRUE(scripts_.Shown().empty());
  AddPriced({{"P1", true, 1, 0, 27, ""}});
  user::Click(*main_->MenuItem("rjegyzk1"));
  user::Click(*main_->MenuItem("rajnlat1"));
  EXPECT_EQ(scripts_.Shown(), (std::vector<TForm*>{Form70, Form73}));
}

TEST_F(Quotation, TheFilterButtonOfTheMarkingWindowOpensTheProductFilter) {
  AddPriced({{"P1", true, 1, 0, 27, ""}, {"P2", false, 1, 0, 27, ""}});
  scripts_.When(*Form65, [](TForm&) {
    user::Choose(*Form65->ComboBoxes[0], 0);
  });
  Form74->Show();
  user::Click(*Form74->SpeedButton1);
  ASSERT_FALSE(scripts_.Shown().empty());
  EXPECT_EQ(scripts_.Shown().back(), Form65);
  Form74->Hide();
}

}  // namespace
}  // namespace app
