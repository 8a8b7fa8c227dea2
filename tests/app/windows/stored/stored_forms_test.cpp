// The modify window of a stored calculation with its line windows, the
// delete window, and the totals the Kalk scroll handler shows.
#include "app/windows/stored/stored_forms.h"

#include <gtest/gtest.h>

#include "app/calc/number_text.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/main/main_form.h"
#include "app/windows/search/search_windows.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/os/utf_text.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/stored/stored_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = calculation_texts;
namespace st = stored_texts;
using testing::S;
using testing::TStoredCalc;

// The date a KALKDAT field must show once a modify has been stored. Store writes 2020.01.01 into
// Kalk by default, so this text in a row or product comes from the modify and not from the setup.
constexpr const char* kToday = "2024.05.17";

// Tests on the shared Kalk cursor and its line tables. A test stores its calculations first,
// queues the answers or window hooks it needs, and then drives a window inside Run, since the
// modal call does not return until the window is closed.
class StoredWindows : public testing::StoredTest {
 protected:
  // P1: one material line of 10 (M0 at 10, quantity 1), stored in step
  // with its line, prices 20 and 30 typed; P2: a material line of 4.
  void TwoCalculations() {
    // M1 costs 5, so a quantity of 1 makes a line of value 5. M9 costs 0, so its line is worth
    // nothing whatever the quantity.
    AddMaterial("M0", "Anyag M0", 10);
    AddMaterial("M1", "Anyag M1", 5);
    AddMaterial("M9", "Anyag M9", 0);
    // The seven numbers go by position into OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ, ARA, ARB and
    // ARC: costs 10, 0 and 10, income 0, then the prices 10, 20 and 30. Store ends with Kalk on
    // its first row, so the tests begin on P1.
    Store({"P1", {{"M0", 10, 1, 10}}, {}, {}, {10, 0, 10, 0, 10, 20, 30}});
    Store({"P2", {{"M0", 4, 1, 4}}, {}, {}, {4, 0, 4, 0, 4, 8, 9}});
  }
  // Adds a material line through Form27 from inside Form26: the material
  // with that number, the quantity typed into the mask.
  void AddMaterialLine(const std::u16string& number, const std::u16string& quantity) {
    // The texts are captured by value because the steps run later, from inside the line window.
    InLineWindow(*Form27, *Form26->BitBtn7, [this, number, quantity] {
      user::Type(*Form27->Edit1, number);
      // The mask takes the whole text with leading zeros and a decimal comma: 000001,00 is a
      // quantity of 1.
      Form27->MaskEdit1->SetText(quantity);
      user::PressEnter(*Form27->MaskEdit1);
      // BitBtn2 stores the line and BitBtn1 then closes the window, which hands control back to
      // Form26.
      user::Click(*Form27->BitBtn2);
      user::Click(*Form27->BitBtn1);
    });
  }
  // This looks at the shared Kalk cursor, so it tells the state of the row whichever window or
  // price box put it into editing.
  bool Editing() { return IsEditing(Kalk()); }
};

// The windows of a stored calculation fit a 1366 x 768 screen: the prices
// and both columns of totals lie inside the client area, which a title bar
// still leaves on that screen.
TEST_F(StoredWindows, FitALaptopScreenWithTheirPricesAndTotals) {
  // The casts give the braced list one element type; the loop could not deduce one from pointers
  // to different form classes.
  for (TStoredCalcWindow* window : {static_cast<TStoredCalcWindow*>(Form26), static_cast<TStoredCalcWindow*>(Form33),
                                    static_cast<TStoredCalcWindow*>(Form57)}) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(window->Name()));
    // The limits work out at 1346 by 736 pixels, which leaves 20 in the width and 32 in the height
    // for the frame and title bar.
    EXPECT_LE(window->ClientWidth(), 1366 - 20);
    EXPECT_LE(window->ClientHeight(), 768 - 32);
    for (TControl* control : std::initializer_list<TControl*>{window->DBEdit9, window->Label19, window->DBText4,
                                                              window->DBGrid6}) {
      EXPECT_LE(control->Left() + control->Width(), window->ClientWidth()) << plat::os::Utf16ToUtf8(control->Name());
      EXPECT_LE(control->Top() + control->Height(), window->ClientHeight()) << plat::os::Utf16ToUtf8(control->Name());
    }
  }
}

// The stored totals disagree with the lines on purpose: a window that wrote its computed totals
// back on opening or moving would change the Kalk rows.
TEST_F(StoredWindows, OpeningOrMovingNeverWritesAndModifyNeedsAChange) {
  AddMaterial("M0", "Anyag M0", 10);
  // Stored totals that do not agree with the lines.
  Store({"P1", {{"M0", 10, 1, 10}}, {}, {}, {3, 0, 3, 0, 3}});
  Store({"P2", {{"M0", 10, 2, 20}}, {}, {}, {7, 0, 7, 0, 7}});
  // Rows joins the text of every field of every row, so a changed total, price or date would show
  // in the comparison at the end. It reads on its own cursor and does not move Kalk.
  const auto before = Rows("Kalk");
  Run(*Form26, [this] {
    EXPECT_EQ(Form26->Label2->Caption(), u"2");
    // Label6 is computed from the lines (1 at 10 makes 10), while DBText1 shows the stored field,
    // which is still 3.
    EXPECT_EQ(Form26->Label6->Caption(), u"10");
    EXPECT_EQ(Form26->DBText1->Caption(), u"3");
    // The row is only browsed, so modify has nothing to store and answers with a message.
    user::Click(*Form26->BitBtn2);
    EXPECT_EQ(Messages().back(), S(st::kNotEditing));
    user::Press(*Form26->DBNavigator1, nbNext);
    EXPECT_EQ(KalkText("TCIKKSZ"), "P2");
    // After the move the totals follow P2: quantity 2 at 10 makes 20, though 7 is stored.
    EXPECT_EQ(Form26->Label6->Caption(), u"20");
    EXPECT_EQ(Form26->Label29->Caption(), u"1");
    EXPECT_FALSE(Editing());
    user::Click(*Form26->BitBtn2);
    EXPECT_EQ(Messages().back(), S(st::kNotEditing));
    user::Click(*Form26->BitBtn1);
  });
  EXPECT_EQ(Rows("Kalk"), before);
}

TEST_F(StoredWindows, ALineOfValueFivePutsTheRowIntoEditingAndModifyStoresIt) {
  TwoCalculations();
  // The user's filter hides the product; it gets the prices all the same.
  Dm().tbl_T_Termek->SetFilter("CIKKSZ = 'P2'");
  // The filter leaves only P2 visible on the shared product table, so storing P1 has to reach its
  // product past the filter and leave the filter switched on.
  Dm().tbl_T_Termek->SetFiltered(true);
  Run(*Form26, [this] {
    // One piece of M1 at 5 joins the line of 10, so the material total and the total cost become
    // 15. With no income the first price follows to 15.
    AddMaterialLine(u"M1", u"000001,00");
    EXPECT_TRUE(Editing());
    EXPECT_EQ(KalkValue("OANYAGALK"), 15);
    EXPECT_EQ(KalkValue("OSSZKOLTS"), 15);
    EXPECT_EQ(KalkValue("ARA"), 15);
    EXPECT_EQ(Form26->Label29->Caption(), u"2");
    EXPECT_EQ(Form26->Label6->Caption(), u"15");
    user::Click(*Form26->BitBtn2);
    EXPECT_EQ(Messages().back(), S(tx::kCalculationStored));
    EXPECT_FALSE(Editing());
    user::Click(*Form26->BitBtn1);
  });
  EXPECT_EQ(ProductText("P1", "KALKDAT"), kToday);
  EXPECT_TRUE(Dm().tbl_T_Termek->Filtered());
  // Without a modify the product's ARA stays 0, as other tests here check, so 15 shows that the
  // prices were carried over. ARB and ARC bring the stored 20 and 30 along.
  EXPECT_EQ(ProductValue("P1", "ARA"), 15);
  EXPECT_EQ(ProductValue("P1", "ARB"), 20);
  EXPECT_EQ(ProductValue("P1", "ARC"), 30);
  // The new line belongs to P1; P2 and its product are untouched.
  const auto lines = Rows("Kalk_Anyag_alk");
  // Two lines come from the setup and one from Form27. The new one is last, and the joined text of
  // a row begins with the product number.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(0, 3), "P1|");
  EXPECT_NE(ProductText("P2", "KALKDAT"), kToday);
}

TEST_F(StoredWindows, ALineOfValueZeroLeavesTheRowBrowsed) {
  TwoCalculations();
  Run(*Form26, [this] {
    // Three pieces at 0 add a line but leave the total at 10. The line count rises to 2 while the
    // Kalk row has no change to hold, so it is not put into editing.
    AddMaterialLine(u"M9", u"000003,00");
    EXPECT_EQ(Form26->Label29->Caption(), u"2");
    EXPECT_FALSE(Editing());
    user::Click(*Form26->BitBtn1);
  });
}

TEST_F(StoredWindows, ATypedFirstPriceGivesWayTheOthersStay) {
  TwoCalculations();
  Run(*Form26, [this] {
    user::Type(*Form26->DBEdit7, u"1");
    user::Type(*Form26->DBEdit8, u"99");
    // The number is read back from the box rather than taken to be 99; that it differs from 20
    // shows the typing reached the field.
    const double typed = static_cast<double>(TextToNumber(Trim(Form26->DBEdit8->Text())));
    EXPECT_NE(typed, 20);
    EXPECT_TRUE(Editing());
    AddMaterialLine(u"M1", u"000001,00");
    // The recomputed price replaces what was typed into DBEdit7, while the price typed into
    // DBEdit8 survives the new line.
    EXPECT_EQ(KalkValue("ARA"), 15);
    EXPECT_EQ(KalkValue("ARB"), typed);
    // Another calculation clicked in the grid: the row is posted without
    // the date and without the product.
    user::ClickCell(*Form26->DBGrid1, 1);
    EXPECT_EQ(KalkText("TCIKKSZ"), "P2");
    EXPECT_FALSE(Editing());
    user::Click(*Form26->BitBtn1);
  });
  // Back on P1, the total and the typed price are stored, but the date and the product show that
  // this post is not the same as BitBtn2's.
  Kalk().First();
  EXPECT_EQ(KalkValue("OANYAGALK"), 15);
  EXPECT_NE(KalkValue("ARB"), 20);
  EXPECT_EQ(KalkText("KALKDAT"), "2020.01.01");
  EXPECT_EQ(ProductValue("P1", "ARA"), 0);
}

TEST_F(StoredWindows, DiscardKeepsTheLinesAndRestoresTheStoredTotals) {
  TwoCalculations();
  Run(*Form26, [this] {
    AddMaterialLine(u"M1", u"000001,00");
    // Closing and the navigator are refused while the row is edited.
    user::Press(*Form26->DBNavigator1, nbNext);
    EXPECT_EQ(Messages().back(), S(st::kEditingRefused));
    EXPECT_EQ(KalkText("TCIKKSZ"), "P1");
    // BitBtn1 must not close the window while the row is edited, so the test can go on using it.
    user::Click(*Form26->BitBtn1);
    EXPECT_TRUE(Form26->Showing());
    // Discarding cancels the Kalk row and not the line, which was already posted to its own table.
    // The computed total therefore stays at 15 while the stored one returns to 10.
    user::Click(*Form26->BitBtn3);
    EXPECT_FALSE(Editing());
    EXPECT_EQ(KalkValue("OANYAGALK"), 10);
    EXPECT_EQ(Form26->Label6->Caption(), u"15");
    EXPECT_EQ(Form26->DBText1->Caption(), u"10");
    user::Click(*Form26->BitBtn1);
  });
  EXPECT_EQ(Rows("Kalk_Anyag_alk").size(), 3u);
}

TEST_F(StoredWindows, TheSearchMovesToTheNearestCalculation) {
  TwoCalculations();
  Run(*Form26, [this] {
    // No search field has been chosen yet, so typing brings a message instead of a search.
    user::Type(*Form26->Edit1, u"T");
    EXPECT_EQ(Messages().back(), S(tx::kNoSearchField));
    // The rejected letter is removed so that the search text typed below starts from an empty box.
    Form26->Edit1->SetText(u"");
    user::Choose(*Form26->ComboBox1, S(tx::kSearchByName));
    user::Type(*Form26->Edit1, u"Termék P2");
    EXPECT_EQ(KalkText("TCIKKSZ"), "P2");
    // Choosing the name as search field puts Kalk on the index of the names, which Store builds as
    // "Termék " and the number.
    EXPECT_EQ(Kalk().IndexName(), "TMEGNEV");
    EXPECT_EQ(Form26->Label6->Caption(), u"4");
    user::Click(*Form26->BitBtn1);
  });
}

TEST_F(StoredWindows, DeletingALineRecomputesAndAnEmptyKindSays) {
  TwoCalculations();
  Run(*Form26, [this] {
    user::Click(*Form26->BitBtn11);
    EXPECT_EQ(Messages().back(), S(tx::kNoOtherCostLine));
    // The answer is queued before the click because the question is asked while the click is still
    // running.
    messages_.Answer(IDYES);
    user::Click(*Form26->BitBtn9);
    EXPECT_EQ(Messages().back(), S(tx::kMaterialLineDeleted));
    // The one line of 10 is gone, so the total falls from 10 to 0. That is a change, so the row is
    // in editing and needs the discard below before the window can close.
    EXPECT_EQ(Form26->Label29->Caption(), u"0");
    EXPECT_EQ(Form26->Label6->Caption(), u"0");
    EXPECT_TRUE(Editing());
    EXPECT_EQ(KalkValue("ARA"), 0);
    user::Click(*Form26->BitBtn3);
    user::Click(*Form26->BitBtn1);
  });
  // The discard does not bring the deleted line back; the line left belongs to P2.
  EXPECT_EQ(Rows("Kalk_Anyag_alk").size(), 1u);
}

TEST_F(StoredWindows, ModifyingAMaterialLineFindsItsMasterPastTheUsersFilter) {
  TwoCalculations();
  // M0 costs 10 and is hidden by this filter, yet Form30 must still show its name and price.
  Dm().tbl_Anyag_Alk->SetFilter("EGYSAR < 1");
  Dm().tbl_Anyag_Alk->SetFiltered(true);
  Run(*Form26, [this] {
    // The hook is set before BitBtn8 is clicked, since that click opens Form30 and returns after
    // it has closed.
    modal_.When(*Form30, [this](TForm&) {
      EXPECT_EQ(Form30->Edit3->Text(), u"Anyag M0");
      EXPECT_EQ(Form30->Edit4->Text(), u"10");
      EXPECT_EQ(Trim(Form30->MaskEdit1->Text()), u"000001,00");
      // Quantity 2 at a unit price of 10 makes 20. Edit4 is set to match, and 20 is the total Kalk
      // must show afterwards.
      Form30->MaskEdit1->SetText(u"000002,00");
      Form30->Edit4->SetText(u"20");
      user::Click(*Form30->BitBtn2);
      user::Click(*Form30->BitBtn1);
    });
    user::Click(*Form26->BitBtn8);
    EXPECT_EQ(KalkValue("OANYAGALK"), 20);
    user::Click(*Form26->BitBtn3);
    user::Click(*Form26->BitBtn1);
  });
  EXPECT_TRUE(Dm().tbl_Anyag_Alk->Filtered());
  EXPECT_EQ(Rows("Kalk_Anyag_alk").size(), 2u);
}

TEST_F(StoredWindows, ModifyReadsThePricesBeforeItWritesAnything) {
  TwoCalculations();
  Run(*Form26, [this] {
    AddMaterialLine(u"M1", u"000001,00");
    // A price box whose text is no number (as another handler may leave it).
    Form26->DBEdit9->SetText(u"x");
    // The count is taken first so that a new message is noticed whatever its text is.
    const size_t shown = Messages().size();
    user::Click(*Form26->BitBtn2);
    ASSERT_GT(Messages().size(), shown);
    // The modify stopped at the unreadable price: the row is still being edited, and the product
    // and the date checked below are unchanged.
    EXPECT_TRUE(Editing());
    user::Click(*Form26->BitBtn3);
    user::Click(*Form26->BitBtn1);
  });
  EXPECT_EQ(ProductValue("P1", "ARA"), 0);
  Kalk().First();
  EXPECT_EQ(KalkText("KALKDAT"), "2020.01.01");
}

TEST_F(StoredWindows, DeletingACalculationRemovesExactlyItsRows) {
  AddMaterial("M0", "Anyag M0", 10);
  // P1 has materials of 10 + 20 = 30 and other costs of 3, together 33, and 5 percent of 33 is
  // 1.65. Its two material lines check that a delete takes more than the first one.
  Store({"P1", {{"M0", 10, 1, 10}, {"M0", 10, 2, 20}}, {{"E1", 3, 1, 3}}, {{"J1", 0, "5", 0}}, {30, 3, 33, 1.65}});
  Store({"P2", {{"M0", 10, 1, 10}}, {{"E1", 3, 1, 3}}, {{"J1", 0, "5", 0}}, {10, 3, 13, 0.65}});
  Store({"P3", {}, {}, {}, {}});
  // Three deletions follow, and each takes one queued answer.
  messages_.Answer(IDYES);
  messages_.Answer(IDYES);
  messages_.Answer(IDYES);
  Run(*Form33, [this] {
    EXPECT_EQ(Form33->Label2->Caption(), u"3");
    EXPECT_EQ(Form33->Label6->Caption(), u"30");
    // After P1 is deleted Kalk stands on P2, and one line of each kind is left.
    user::Click(*Form33->BitBtn2);
    EXPECT_EQ(Form33->Label2->Caption(), u"2");
    EXPECT_EQ(KalkText("TCIKKSZ"), "P2");
    EXPECT_EQ(Form33->Label6->Caption(), u"10");
    EXPECT_EQ(Rows("Kalk_Anyag_alk").size(), 1u);
    EXPECT_EQ(Rows("Kalk_E_Onk").size(), 1u);
    EXPECT_EQ(Rows("Kalk_Jov_ossz").size(), 1u);
    EXPECT_EQ(Rows("Kalk_Anyag_alk")[0].substr(0, 3), "P2|");
    // The second of these clicks deletes P3, which has no lines of any kind.
    user::Click(*Form33->BitBtn2);
    user::Click(*Form33->BitBtn2);
    EXPECT_EQ(Form33->Label2->Caption(), u"0");
    EXPECT_FALSE(Form33->BitBtn2->Enabled());
    user::Click(*Form33->BitBtn1);
  });
  EXPECT_TRUE(Rows("Kalk").empty());
  EXPECT_TRUE(Rows("Kalk_Anyag_alk").empty());
  EXPECT_TRUE(Rows("Kalk_Jov_ossz").empty());
  // The products outlive their calculations.
  EXPECT_EQ(Rows("T_Termek").size(), 3u);
}

// "Megtekint" of the calculation search opens the overview of the stored
// calculations on the calculation found; a double click in its grid opens
// it on the row clicked.
TEST_F(StoredWindows, TheCalculationSearchsMegtekintOpensTheOverviewOnTheCalculationFound) {
  // The search windows must exist before the stored-calculation windows are made again, or the
  // overview could not join them.
  CreateSearchWindows();
  CreateStoredCalculationWindows();  // the overview window joins the search
  TwoCalculations();
  Form39->Show();
  user::Type(*Form39->Edits[0], u"P2");
  std::string shown;
  // The number is noted while Form57 is open and compared after the click has returned.
  modal_.When(*Form57, [&](TForm&) { shown = Kalk().FieldByName("TCIKKSZ")->AsString(); });
  user::Click(*Form39->BitBtn2);
  EXPECT_EQ(shown, "P2");
  // A double click on the grid's first row opens it on that calculation.
  modal_.When(*Form57, [&](TForm&) { shown = Kalk().FieldByName("TCIKKSZ")->AsString(); });
  user::DblClickCell(*Form39->DBGrid1, 0);
  EXPECT_EQ(shown, "P1");
  EXPECT_EQ(modal_.Shown().size(), 2u);
  Form39->Close();
  // The stored-calculation windows go before the search windows they joined, the reverse of the
  // order they were made in.
  DestroyStoredCalculationWindows();
  DestroySearchWindows();
}

TEST_F(StoredWindows, APercentTextTooLongStopsTheTotalsOnly) {
  AddMaterial("M0", "Anyag M0", 10);
  Store({"P1", {{"M0", 10, 1, 10}}, {}, {{"J1", 0, "12345", 0}}, {10, 0, 10, 0, 10}});
  Run(*Form57, [this] {
    // The message comes from opening the window, since no step has run yet. The material total is
    // shown as 10, but Label19 is left at 0.
    EXPECT_EQ(Messages().back(), u"Az önköltség százaléka túl nagy, az árkalkulálás nem végezhető el !!!");
    EXPECT_EQ(Form57->Label6->Caption(), u"10");
    EXPECT_EQ(Form57->Label19->Caption(), u"0");
    user::Click(*Form57->BitBtn1);
  });
}

TEST_F(StoredWindows, TheMenuOpensTheWindowsAndTheListsOrRefusesAnEmptyTable) {
  TForm1 main;
  // The handler is called directly because this main form is never shown.
  main.OnCreate(&main);
  WireStoredCalculationMenu(main);
  user::Click(*main.MenuItem("Mdosts3"));
  // With Kalk empty the menu item must give the message and open no window.
  EXPECT_EQ(Messages().back(), u"Üres a kalkuláció adattábla !!!");
  EXPECT_TRUE(modal_.Shown().empty());
  TwoCalculations();
  // Each row pairs a menu item with the window it must open and the button that closes that window
  // again.
  const struct {
    const char* item;
    TForm* form;
    TBitBtn* finish;
  } windows[] = {{"Mdosts3", Form26, Form26->BitBtn1},
                 {"rls3", Form33, Form33->BitBtn1},
                 {"jrakalkulls1", Form34, Form34->BitBtn1},
                 {"ttekints5", Form57, Form57->BitBtn1}};
  for (const auto& [item, form, finish] : windows) {
    modal_.When(*form, [finish](TForm&) { user::Click(*finish); });
    user::Click(*main.MenuItem(item));
    ASSERT_FALSE(modal_.Shown().empty());
    EXPECT_EQ(modal_.Shown().back(), form) << item;
  }
  // The two lists open no window of this table; they go to the recording previewer, which keeps
  // the name of the last report.
  user::Click(*main.MenuItem("Egyszer3"));
  EXPECT_EQ(previewer_.Last().Report, "QuickReport59");
  user::Click(*main.MenuItem("eljes3"));
  EXPECT_EQ(previewer_.Last().Report, "QuickReport58");
}

}  // namespace
}  // namespace app
