// The overview windows: count, refresh, key-column colours, printing the
// current record, the filter button and the normal window of the grid.
#include "app/windows/overview/overview_form.h"

#include <gtest/gtest.h>

#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Shows the windows on known records and checks what they display. For printing, WatchPreview
// notes the table's state while the sheet is in the preview, since the filter used for printing
// has been taken back by the time the click returns.
class OverviewForm : public testing::OverviewTest {
 protected:
  // What the table showed while the record sheet was in the preview.
  struct TDuringPreview {
    std::string Filter;
    bool Filtered = false;
  };
  const TDuringPreview& WatchPreview() {
    // Replaces the previewer's OnShow callback. It captures this, so it writes into seen_ each
    // time a report is shown.
    previewer_.OnShow = [this](plat::report::TQuickReport&, const auto&) {
      seen_.Filter = Products().Filter();
      seen_.Filtered = Products().Filtered();
    };
    // Returns a reference to the member that is filled later: call it before the click and read
    // the result after it.
    return seen_;
  }
  TDuringPreview seen_;
};

TEST_F(OverviewForm, TheNormalWindowShowsTheCountAndReadOnlyControls) {
  AddFourProducts();
  Form40->Show();
  Shot(*Form40, "form40");
  EXPECT_EQ(Form40->Label1->Caption(), u"Tárolt termékek száma");
  EXPECT_EQ(Form40->Label2->Caption(), u"4");
  auto* number = Form40->ControlAs<TDBEdit>(u"DBEdit1");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->Text(), plat::os::Utf8ToUtf16(Current()));
  struct ColourCase {
    std::u16string_view Name;
    TColor Color;
  };
  for (const ColourCase& c : {ColourCase{u"DBEdit1", clInfoBk}, ColourCase{u"DBEdit3", clInfoBk},
                              ColourCase{u"DBLookupComboBox2", clInfoBk}, ColourCase{u"DBEdit7", clInactiveCaption},
                              ColourCase{u"DBEdit10", clInactiveCaption}, ColourCase{u"DBEdit2", clWindow}}) {
    EXPECT_EQ(Form40->Control(c.Name)->Color(), c.Color) << plat::os::Utf16ToUtf8(std::u16string(c.Name));
  }
  // Typing changes nothing: every control is read-only; Enter moves on.
  user::Type(*number, u"X");
  // Typing into an editable control would put the table into edit state; staying in browse shows
  // that the key never reached the record.
  EXPECT_EQ(Products().State(), plat::dataset::dsBrowse);
  user::PressEnter(*number);
  EXPECT_TRUE(Form40->ControlAs<TDBEdit>(u"DBEdit2")->Focused());
  EXPECT_EQ(Form40->SpeedButton1->Hint(), u"Nyomtatás|Adatok nyomtatása !");
  EXPECT_EQ(Form40->SpeedButton2->Hint(), u"Szűrés|Megjelenítendő adatrekordok körének szűrése !");
  EXPECT_EQ(Form40->BitBtn1->Caption(), u"Befejezés");
  EXPECT_EQ(Form41->BitBtn2->Caption(), u"Normál");
  EXPECT_EQ(Form45->BitBtn2->Caption(), u"Megtekint");
  EXPECT_EQ(Form41->DBGrid1->Hint(),
            u"Dupla klikk: Megtekintés|Dupla klikk: Termék / szolgáltatás adatainak megtekintése normál formában !");
}

TEST_F(OverviewForm, AnEmptyTableCountsZeroAndPrintsASheetWithoutARecord) {
  Form49->Show();
  EXPECT_EQ(Form49->Label2->Caption(), u"0");
  user::Click(*Form49->SpeedButton1);
  ASSERT_EQ(previewer_.Log().size(), 1u);
  EXPECT_EQ(previewer_.Last().Report, "QuickReport52");
  // With no record the sheet still has its one page with the title, but no detail band, so the
  // label "Azonosító:" is missing as well.
  ASSERT_EQ(previewer_.Last().Pages.PageCount(), 1);
  EXPECT_TRUE(previewer_.Last().Pages.Pages[0].HasText("Tárolt Egyéb Önköltség Összetevő Adatai"));
  EXPECT_FALSE(previewer_.Last().Pages.Pages[0].HasText("Azonosító:"));
  // Printing must not leave a filter of its own behind on the empty table either.
  EXPECT_EQ(module_->tbl_E_Onkolts->Filter(), "");
  EXPECT_FALSE(module_->tbl_E_Onkolts->Filtered());
}

// Another copy of the program stores products meanwhile.
class OverviewFormShared : public testing::OverviewTest {
 protected:
  // Set in the constructor, which gtest runs before SetUp, so the names are already there when the
  // base fixture sets itself up.
  OverviewFormShared() {
    other_table_ = "T_Termek";
    other_field_ = "CIKKSZ";
  }
};

TEST_F(OverviewFormShared, RefreshCountsAnotherCopysRecordWithoutMoving) {
  AddFourProducts();
  Form41->Show();
  // Leaves the first record, so that a refresh which jumps back to the start would be noticed.
  Products().Next();
  const std::string here = Current();
  ASSERT_TRUE(other_->Store("P9"));
  // The new record is in the table, but the window keeps its old count until it is refreshed.
  EXPECT_EQ(Form41->Label2->Caption(), u"4");
  TCursor seen_cursor = crDefault;
  // The hourglass is there only during the refresh, so the cursor has to be sampled from inside
  // it.
  Products().AfterRefresh = [&seen_cursor](plat::dataset::TDataSet*) { seen_cursor = Screen->Cursor(); };
  user::Press(*Form41->DBNavigator1, nbRefresh);
  EXPECT_EQ(Form41->Label2->Caption(), u"5");
  EXPECT_EQ(Current(), here);
  // The tabular product window waits with the hourglass.
  EXPECT_EQ(seen_cursor, crHourGlass);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // The callback holds a reference to a local variable and must be removed before the test
  // returns, or a later refresh would write to a dead one.
  Products().AfterRefresh = nullptr;
}

TEST_F(OverviewForm, TheGridColoursTheColumnOfTheIndex) {
  AddFourProducts();
  struct Case {
    const char* Index;
    TColor Article, Code, Name;
  };
  const Case cases[] = {
      {"KODSZ", clWhite, clInfoBk, clWhite},
      {"CIKKSZ", clInfoBk, clWhite, clWhite},
      {"MEGNEV", clWhite, clWhite, clInfoBk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    Products().SetIndexName(c.Index);
    // The colours are set when the window is shown, so the index is chosen first and the window is
    // closed again after each case.
    Form41->Show();
    EXPECT_EQ(Form41->Column(u"Cikkszám")->Color(), c.Article);
    EXPECT_EQ(Form41->Column(u"Kódszám")->Color(), c.Code);
    EXPECT_EQ(Form41->Column(u"Megnevezés")->Color(), c.Name);
    // Not a key column, so it keeps its own colour whatever the index is.
    EXPECT_EQ(Form41->Column(u"Típus")->Color(), clWindow);
    Form41->Close();
  }
  // Gives the code column the key colour first, so there is something to keep when the index is
  // then cleared.
  Products().SetIndexName("KODSZ");
  Form41->Show();
  Shot(*Form41, "form41");
  Form41->Close();
  // An index of no key column leaves the colours as they were.
  Products().SetIndexName("");
  Form41->Show();
  EXPECT_EQ(Form41->Column(u"Kódszám")->Color(), clInfoBk);
  EXPECT_EQ(Form41->Column(u"Cikkszám")->Color(), clWhite);
}

TEST_F(OverviewForm, PrintingFiltersOnTheKeyAndPutsTheUsersFilterBack) {
  AddFourProducts();
  Products().SetFilter("ARA > 1100");
  Products().SetFiltered(true);
  Form40->Show();
  // By name the last product over 1100 is Szeg, whose number k'ey has the quote that the key
  // filter must cope with.
  Products().Last();
  ASSERT_EQ(Current(), "k'ey");
  const auto& seen = WatchPreview();
  user::Click(*Form40->SpeedButton1);
  ASSERT_EQ(previewer_.Log().size(), 1u);
  EXPECT_EQ(previewer_.Last().Report, "QuickReport96");
  EXPECT_TRUE(previewer_.Last().Modal);
  // The quote inside the key is doubled, so k'ey becomes 'k''ey' and the condition stays well
  // formed.
  EXPECT_EQ(seen.Filter, "CIKKSZ = 'k''ey'");
  EXPECT_TRUE(seen.Filtered);
  // Both the text and the flag come back, and the table stands on the printed record again.
  EXPECT_EQ(Products().Filter(), "ARA > 1100");
  EXPECT_TRUE(Products().Filtered());
  EXPECT_EQ(Current(), "k'ey");
}

TEST_F(OverviewForm, ATextStoredWithTheFilterOffComesBackOff) {
  AddFourProducts();
  // Not a usable condition, but harmless while the filter is off. Printing sets its own filter in
  // between and must return this text without switching it on, which would make the engine read
  // it.
  Products().SetFilter("ARA > And");
  Form40->Show();
  // On a record other than the first, a lost position would show.
  Products().Next();
  const std::string here = Current();
  user::Click(*Form40->SpeedButton1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Products().Filter(), "ARA > And");
  EXPECT_FALSE(Products().Filtered());
  EXPECT_EQ(Current(), here);
}

TEST_F(OverviewForm, TheGridPrintsItsCurrentRecordAndOpensTheNormalWindow) {
  AddFourProducts();
  Products().SetIndexName("CIKKSZ");
  Form41->Show();
  user::ClickCell(*Form41->DBGrid1, 2);
  ASSERT_EQ(Current(), "P2");
  const auto& seen = WatchPreview();
  user::Click(*Form41->SpeedButton1);
  EXPECT_EQ(seen.Filter, "CIKKSZ = 'P2'");
  EXPECT_EQ(Current(), "P2");
  EXPECT_FALSE(Products().Filtered());

  std::u16string shown;
  // Reads the field while Form40 is open modally, which is the only time it shows the
  // double-clicked record.
  scripts_.When(*Form40, [&shown](TForm&) { shown = Form40->ControlAs<TDBEdit>(u"DBEdit1")->Text(); });
  user::DblClickCell(*Form41->DBGrid1, 3);
  EXPECT_EQ(shown, u"P3");
  // An empty script is enough for the second opening: it only lets the modal window return.
  scripts_.When(*Form40, [](TForm&) {});
  user::Click(*Form41->BitBtn2);
  EXPECT_TRUE(scripts_.Unscripted().empty());
  // One showing from the double click and one from the button.
  EXPECT_EQ(scripts_.Shown().size(), 2u);
}

TEST_F(OverviewForm, TheFilterButtonOpensTheDialogWhoseApplyWritesTheCount) {
  AddFourProducts();
  Form40->Show();
  // The placeholder replaces the count written by Show, so the "4" below must come from the
  // dialog's apply.
  Form40->Label2->SetCaption(u"-");
  // Runs while the dialog is open from SpeedButton2. "Off" is the choice it starts with, so
  // applying gives the full count.
  scripts_.When(*Form65, [](TForm&) { user::Click(*Form65->BitBtn2); });
  user::Click(*Form40->SpeedButton2);
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_EQ(Form40->Label2->Caption(), u"4");
}

TEST_F(OverviewForm, EveryWindowShowsItsTablesCount) {
  AddFourProducts();
  AddRows(*module_->tbl_E_Onkolts, "AZON", {"E1", "E2"});
  AddRows(*module_->tbl_Jov_ossz, "AZON", {"J1"});
  struct Case {
    TOverviewWindow* Window;
    std::u16string_view Count;
  };
  // The counts come in pairs because two windows show the same table. Form44 and Form45 stay at 0,
  // as nothing was added to their table.
  const Case cases[] = {{Form40, u"4"}, {Form41, u"4"}, {Form44, u"0"}, {Form45, u"0"},
                        {Form49, u"2"}, {Form50, u"2"}, {Form53, u"1"}, {Form54, u"1"}};
  for (const Case& c : cases) {
    c.Window->Show();
    EXPECT_EQ(c.Window->Label2->Caption(), c.Count) << plat::os::Utf16ToUtf8(c.Window->Name());
    c.Window->Close();
  }
  Form53->Show();
  Shot(*Form53, "form53");
  Form50->Show();
  Shot(*Form50, "form50");
  EXPECT_FALSE(Form50->DBGrid1->TabStop());
  EXPECT_TRUE(Form41->DBGrid1->TabStop());
}

}  // namespace
}  // namespace app
