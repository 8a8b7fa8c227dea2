// The product mark, the marking window and the price list: the template's
// bands and columns after a run, the ranges, the validity date, the
// clearing of the marks and the product table's filter around the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "app/windows/pricing/product_marks.h"
#include "tests/app/windows/pricing/pricing_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

class PriceList : public testing::PricingTest {
 protected:
  // Shows the dialog, lets setup choose the options, presses "Elkészít"
  // and closes the dialog.
  template <typename F>
  void Run(F setup) {
    // The script has to be registered before ShowModal, which blocks until the dialog closes. For
    // the same reason capturing setup by reference is fine: it outlives the modal call.
    scripts_.When(*Form70, [&](TForm&) {
      setup();
      user::Click(*Form70->BitBtn2);
    });
    user::ShowModal(*Form70);
  }
  std::vector<std::string> PreviewedNumbers() {
    std::vector<std::string> numbers;
    for (const std::string& text : previewer_.Last().Pages.Texts()) {
      // Keeps texts such as "P1" and drops longer ones that start with P, so product numbers in
      // these tests must stay within three characters.
      if (text.rfind("P", 0) == 0 && text.size() <= 3) numbers.push_back(text);
    }
    return numbers;
  }
};

TEST_F(PriceList, BandHeightsFollowTheCommentsAndTheLayout) {
  AddPriced({{"P1", true, 100, 110, 27, ""}});
  struct Case {
    bool Above;
    bool Extended;
    bool Below;
    double Header;
    double Detail;
    double Summary;
  };
  // The heights add up. Upper labels add 54 to the header (69 to 123), the extended layout adds 44
  // (69 to 113), and both give 69 + 54 + 44 = 167. Extended and Below change together in these
  // cases, so the summary height of 160 belongs to the pair.
  for (const Case& c : {Case{false, false, false, 69, 23, 32}, Case{true, false, false, 123, 23, 32},
                        Case{false, true, true, 113, 42, 160}, Case{true, true, true, 167, 42, 160}}) {
    Run([&] {
      if (c.Extended) user::Check(*Form70->RadioButton2);
      // Only Edit2 above: both upper labels print.
      if (c.Above) user::Type(*Form70->Edits[1], u"Fent");
      // Blanks alone count as empty.
      user::Type(*Form70->Edits[2], c.Below ? u"Lent" : u"   ");
    });
    const TPriceListReport& r = *QuickReport71;
    EXPECT_EQ(r.QRBand1->Height, c.Header) << c.Above << c.Extended;
    EXPECT_EQ(r.QRBand2->Height, c.Detail);
    EXPECT_EQ(r.QRBand4->Height, c.Summary);
    EXPECT_EQ(r.QRLabel13->Enabled, c.Above);
    EXPECT_EQ(r.QRLabel7->Enabled, c.Above);
    EXPECT_EQ(r.QRLabel6->Enabled, c.Below);
    EXPECT_EQ(r.QRDBText15->Enabled, c.Extended);
    // The column headings move down by the same 54 as the header band grows: 49 + 54 = 103.
    EXPECT_EQ(r.HeadingRow1[0]->Top, c.Above ? 103 : 49);
    const auto& page = previewer_.Last().Pages.Pages.at(0);
    EXPECT_EQ(page.HasText("Egyéb A P1"), c.Extended);
    EXPECT_EQ(page.HasText("Fent"), c.Above);
    Pdf(previewer_.Last().Pages, std::string("price_list_") + (c.Above ? "above_" : "") +
                                     (c.Extended ? "extended" : "simple"));
  }
}

TEST_F(PriceList, RangesPrintTheirRowsInIndexOrderAndUncheckedPricesStayBlank) {
  // Stored out of number order on purpose, so the expected lists show that rows print by index and
  // not by time of entry.
  AddPriced({{"P3", true, 300, 0, 27, ""}, {"P1", true, 100, 0, 27, ""}, {"P2", false, 200, 0, 5, ""}});
  Run([] { user::Check(*Form70->RadioButton3); });
  EXPECT_EQ(PreviewedNumbers(), (std::vector<std::string>{"P1", "P3"}));
  Run([] { user::Check(*Form70->RadioButton4); });
  EXPECT_EQ(PreviewedNumbers(), (std::vector<std::string>{"P2"}));
  // No range is chosen here, yet all three rows print: the non-product range of the run before
  // does not carry over to a new showing.
  Run([] { user::Check(*Form70->CheckBoxes[1], false); });
  EXPECT_EQ(PreviewedNumbers(), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_FALSE(QuickReport71->QRLabel22->Enabled);
  EXPECT_FALSE(QuickReport71->QRDBText7->Enabled);
  EXPECT_TRUE(QuickReport71->QRDBText5->Enabled);
  EXPECT_FALSE(previewer_.Last().Pages.Pages.at(0).HasText("Ár - 2:"));
  EXPECT_TRUE(previewer_.Last().Pages.Pages.at(0).HasText("Ár - 1:"));
}

TEST_F(PriceList, AnUntouchedValidityDateRefusesTheRunAndClearsTheMarks) {
  // The capital and small marks differ: the clearing pass empties "X" and leaves "x", as the last
  // check of this test shows.
  AddPriced({{"P1", true, 100, 0, 27, "X"}, {"P2", true, 100, 0, 27, "X"}, {"P3", true, 100, 0, 27, "x"}});
  Products().SetFilter("TPSZ = true");
  Products().SetFiltered(true);
  Run([] { user::Check(*Form70->CheckBox6, true); });
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Nincs megadva az érvényesség dátuma !"});
  EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
  EXPECT_TRUE(previewer_.Log().empty());
  // The dialog's close put the user's filter back.
  EXPECT_EQ(Products().Filter(), "TPSZ = true");
  EXPECT_TRUE(Products().Filtered());
  // Marks switches the filter off to read every row, so it must come after the checks on the
  // filter.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "x"}));
}

TEST_F(PriceList, AFullValidityDatePrintsAsTyped) {
  AddPriced({{"P1", true, 100, 0, 27, ""}});
  Run([] {
    user::Check(*Form70->CheckBox6, true);
    // Only the eight digits are typed; the mask brings the dots, and 20250314 prints as
    // 2025.03.14.
    user::TypeMask(*Form70->MaskEdit1, 1, u"20250314");
    Shot(*Form70, "form70");
  });
  EXPECT_TRUE(previewer_.Last().Pages.Pages.at(0).HasText("Érvényes: 2025.03.14"));
  // A second run without touching the check box prints no validity line, so the earlier choice is
  // not kept.
  Run([] {});
  EXPECT_FALSE(QuickReport71->QRLabel12->Enabled);
}

TEST_F(PriceList, SelectedPrintsTheMarkedRowsAndNothingMarkedIsRefused) {
  AddPriced({{"P1", true, 100, 0, 27, ""}, {"P2", true, 200, 0, 27, ""}, {"P3", true, 300, 0, 27, ""}});
  Run([] { user::Check(*Form70->RadioButton6); });
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Nincs listázhtaó termék / szolgáltatás adatrekord !"});
  EXPECT_TRUE(previewer_.Log().empty());

  // Marked in the marking window: P2 by the button, P3's "x" emptied by a
  // double click, P1 marked and unmarked.
  Products().Locate("CIKKSZ", plat::dataset::Variant(std::string("P3")), 0);
  Products().Edit();
  Products().FieldByName("TMP")->SetAsString("x");
  Products().Post();
  // Registered only now, for the second run; the first one had to find nothing marked.
  scripts_.When(*Form72, [](TForm&) {
    auto& table = *DataModule2->tbl_T_Termek;
    table.Locate("CIKKSZ", plat::dataset::Variant(std::string("P2")), 0);
    user::Click(*Form72->BitBtn2);
    table.Locate("CIKKSZ", plat::dataset::Variant(std::string("P3")), 0);
    Form72->DBGrid1->OnDblClick(Form72->DBGrid1);
    table.Locate("CIKKSZ", plat::dataset::Variant(std::string("P1")), 0);
    // The button toggles: the first press marks P1 and the second takes the mark off, so P1 must
    // be absent from the list.
    user::Click(*Form72->BitBtn2);
    user::Click(*Form72->BitBtn2);
  });
  Run([] { user::Check(*Form70->RadioButton6); });
  ASSERT_EQ(previewer_.Log().size(), 1u);
  EXPECT_EQ(PreviewedNumbers(), (std::vector<std::string>{"P2"}));
  // P2's "X" is cleared by the run. P3's "x" would survive that clearing, so its empty mark proves
  // that the double click worked.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", ""}));
}

TEST_F(PriceList, MarkedRowsArePaintedMoneyGreen) {
  AddPriced({{"P1", true, 100, 0, 27, "X"}, {"P2", true, 200, 0, 27, "x"}, {"P3", true, 300, 0, 27, ""}});
  // The name index is set before the window is shown, and the window then tints the name column
  // instead of the number column. The names end in the numbers, so rows 0 to 2 are still P1 to P3.
  Products().SetIndexName("MEGNEV");
  Form72->Show();
  EXPECT_EQ(Form72->Label2->Caption(), u"3");
  EXPECT_EQ(Form72->DBGrid1->Columns()[3]->Color(), clInfoBk);
  EXPECT_EQ(Form72->DBGrid1->Columns()[1]->Color(), clWhite);
  Shot(*Form72, "form72");
  const QImage cells = Form72->DBGrid1->CellArea()->grab().toImage();
  // Samples a point two pixels inside the cell's corner. The mask drops the alpha byte that rgb()
  // puts on top, leaving plain RRGGBB to compare.
  auto background = [&](int row) {
    const TRect rect = Form72->DBGrid1->CellRect(row, 4);
    return cells.pixelColor(rect.Left + 2, rect.Top + 2).rgb() & 0xFFFFFFu;
  };
  EXPECT_EQ(background(0), 0xC0DCC0u);  // "X"
  EXPECT_NE(background(1), 0xC0DCC0u);  // "x"
  EXPECT_NE(background(2), 0xC0DCC0u);
  // The selected cell of a marked row keeps its white text readable: it is
  // dark green, not money green under white.
  Form72->Widget()->activateWindow();
  // Activation reaches the window through the event queue, so the events must be processed before
  // the grid can take the focus.
  QApplication::processEvents();
  Form72->DBGrid1->SetFocus();
  ASSERT_TRUE(Form72->DBGrid1->Focused());
  ASSERT_EQ(Form72->DBGrid1->Row(), 0);
  const TRect selected = Form72->DBGrid1->CellRect(0, Form72->DBGrid1->SelectedIndex());
  const QImage focused = Form72->DBGrid1->CellArea()->grab().toImage();
  EXPECT_EQ(focused.pixelColor(selected.Left + 1, selected.Top + 1).rgb() & 0xFFFFFFu, 0x008000u);
  Form72->Hide();
}

TEST_F(PriceList, TheMarkingWindowsRefreshButtonRewritesTheCount) {
  AddPriced({{"P1", true, 100, 0, 27, ""}});
  Form74->Show();
  EXPECT_EQ(Form74->SpeedButton1->Hint(), u"Szűrés|Megjelenítendő adatrekordok körének szűrése !");
  // The two marking windows differ here: Form74 has the filter button, while in Form72 the pointer
  // stays null and must not be used.
  EXPECT_EQ(Form72->SpeedButton1, nullptr);
  {
    // The inner scope ends the second copy before the refresh, with its record already posted. The
    // count goes from 1 to 2.
    testing::TOtherCopy other(dir_.string());
    other.Table().Append();
    other.Table().FieldByName("CIKKSZ")->SetAsString("P9");
    other.Table().Post();
  }
  Form74->DBNavigator1->Press(nbRefresh);
  EXPECT_EQ(Form74->Label2->Caption(), u"2");
  Shot(*Form74, "form74");
  Form74->Hide();
}

TEST_F(PriceList, ClearingPassOverAnEmptyTableChangesNothing) {
  ClearMarks(Products());
  EXPECT_TRUE(Marks().empty());
  // The pass must not leave a filter switched on, even when it finds no row to clear.
  EXPECT_FALSE(Products().Filtered());
}

}  // namespace
}  // namespace app
