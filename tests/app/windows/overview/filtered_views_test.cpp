// What the user sees under a filter the engine applies: the filter
// dialog's "Beállít", record sheets printed under a user filter, and lists.
#include <gtest/gtest.h>

#include "app/windows/overview/overview_texts.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = overview_texts;

// Every test starts with the four products. ApplyOn sends a condition through the dialog to the
// table, and Numbers reads the article numbers back from printed pages, so the expectations cover
// the whole way from typed text to visible or printed records.
class FilteredViews : public testing::OverviewTest {
 protected:
  void SetUp() override {
    // Must come first: the base set-up creates the windows and opens the tables that
    // AddFourProducts writes to.
    OverviewTest::SetUp();
    AddFourProducts();
  }
  // Types one condition row into the product filter dialog and applies it
  // with the filter on.
  void ApplyOn(std::u16string_view field, std::u16string_view comparison, std::u16string_view value,
               std::u16string_view connective) {
    Form65->Show();
    // Clears what an earlier call in the same test left, since an empty value or connective is not
    // typed over it. The reset also chooses "off", so RadioButton1 has to be checked after it.
    user::Click(*Form65->BitBtn3);
    user::Type(*Form65->ComboBoxes[0], field);
    user::Type(*Form65->ComboBoxes[1], comparison);
    if (!value.empty()) user::Type(*Form65->Edits[0], value);
    if (!connective.empty()) user::Type(*Form65->ComboBoxes[2], connective);
    user::Check(*Form65->RadioButton1);
    user::Click(*Form65->BitBtn2);
  }
  // The article numbers of the pages' texts, in order.
  static std::vector<std::string> Numbers(const plat::report::TPageModel& pages) {
    std::vector<std::string> numbers;
    for (const std::string& text : pages.Texts()) {
      // Compares whole texts, so labels, names and prices on the page are passed over.
      if (text == "P1" || text == "P2" || text == "P3" || text == "k'ey") numbers.push_back(text);
    }
    return numbers;
  }
};

TEST_F(FilteredViews, ApplyShowsTheMatchingRecordsOnTheFirstOfThem) {
  Form40->Show();
  // Starting on the last record, Szeg, makes the move to the first match visible.
  Products().Last();
  ApplyOn(u"Ár - 1", u">", u"1500", u"");
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Products().Filtered());
  EXPECT_EQ(Products().Filter(), "ARA > 1500");
  EXPECT_EQ(Form65->Label2->Caption(), u"Bekapcsolva");
  // Only 1600 and 2500 are above 1500.
  EXPECT_EQ(Form40->Label2->Caption(), u"2");
  // In name order: Anya (P3), Csavar (P2).
  EXPECT_EQ(Current(), "P3");
  EXPECT_EQ(Column(Products(), "CIKKSZ"), (std::vector<std::string>{"P3", "P2"}));
}

TEST_F(FilteredViews, ARefusedConditionLeavesTheTableUnfilteredWithFullCounts) {
  Form41->Show();
  struct Case {
    std::u16string_view Field, Comparison, Value, Connective;
  };
  // Both conditions are incomplete: "ARA > 1500 And" lacks its second half and "ARA >" its value.
  const Case cases[] = {
      {u"Ár - 1", u">", u"1500", u"And"},
      {u"Ár - 1", u">", u"", u""},
  };
  for (const Case& c : cases) {
    // A good filter goes in first, so the count stands at 2 and the label at on. The refusal then
    // has to bring the count back to 4, which would not show on an unfiltered table.
    ApplyOn(u"Ár - 1", u">", u"1500", u"");
    ASSERT_EQ(Form41->Label2->Caption(), u"2");
    messages_.Clear();
    ApplyOn(c.Field, c.Comparison, c.Value, c.Connective);
    ASSERT_EQ(messages_.Log().size(), 1u);
    EXPECT_EQ(messages_.Last().Text, tx::kBadCondition);
    EXPECT_EQ(messages_.Last().Caption, tx::kFilterCaption);
    EXPECT_FALSE(Products().Filtered());
    EXPECT_EQ(Form41->Label2->Caption(), u"4");
    // The dialog's state label keeps what it showed.
    EXPECT_EQ(Form65->Label2->Caption(), u"Bekapcsolva");
  }
}

TEST_F(FilteredViews, AnExclusiveOrEndsTheConditionTheEngineReads) {
  Form40->Show();
  Form65->Show();
  user::Type(*Form65->ComboBoxes[0], u"Ár - 1");
  user::Type(*Form65->ComboBoxes[1], u">");
  user::Type(*Form65->Edits[0], u"1500");
  user::Type(*Form65->ComboBoxes[2], u"Xor");
  user::Type(*Form65->ComboBoxes[3], u"Cikkszám");
  user::Type(*Form65->ComboBoxes[4], u"=");
  user::Type(*Form65->Edits[1], u"P1");
  user::Check(*Form65->RadioButton1);
  user::Click(*Form65->BitBtn2);
  EXPECT_TRUE(Messages().empty());
  // The rows' lines are joined by a single space and the last one's trailing space is trimmed.
  EXPECT_EQ(Products().Filter(), "ARA > 1500 Xor CIKKSZ = 'P1'");
  // Reading stops at Xor, so just P2 and P3 match. A real exclusive or would also let in P1, which
  // fails the price but meets the number, and give 3.
  EXPECT_EQ(Form40->Label2->Caption(), u"2");
}

TEST_F(FilteredViews, PrintingUnderAUserFilterPrintsOneSheetAndPutsEverythingBack) {
  // Three products pass (1200, 1600 and 2500). The last of them by name is Szeg, whose number k'ey
  // contains a quote.
  Products().SetFilter("ARA > 1100");
  Products().SetFiltered(true);
  Form40->Show();
  Products().Last();
  ASSERT_EQ(Current(), "k'ey");
  user::Click(*Form40->SpeedButton1);
  ASSERT_EQ(previewer_.Log().size(), 1u);
  EXPECT_EQ(previewer_.Last().Pages.PageCount(), 1);
  // One sheet for the current record, although three records pass the user's filter.
  EXPECT_EQ(Numbers(previewer_.Last().Pages), std::vector<std::string>{"k'ey"});
  EXPECT_EQ(Products().Filter(), "ARA > 1100");
  EXPECT_TRUE(Products().Filtered());
  EXPECT_EQ(Current(), "k'ey");
  EXPECT_EQ(VisibleRecordCount(Products()), 3);
}

TEST_F(FilteredViews, TheGridPrintsTheSheetOfItsCurrentRecord) {
  Products().SetIndexName("CIKKSZ");
  Form41->Show();
  // Rows count from 0, so row 2 is the third record.
  user::ClickCell(*Form41->DBGrid1, 2);
  user::Click(*Form41->SpeedButton1);
  // In number order: k'ey, P1, P2, P3.
  EXPECT_EQ(Numbers(previewer_.Last().Pages), std::vector<std::string>{"P2"});
  EXPECT_EQ(Current(), "P2");
  EXPECT_FALSE(Products().Filtered());
}

TEST_F(FilteredViews, ListsPrintTheFilteredRecordsInIndexOrder) {
  Products().SetIndexName("CIKKSZ");
  ApplyOn(u"Ár - 1", u">", u"1100", u"");
  // The pages are built from the table as it stands at the call. The same report therefore gives
  // another order once the index changes, with the same three records.
  EXPECT_EQ(Numbers(QuickReport42->CreatePages()), (std::vector<std::string>{"k'ey", "P2", "P3"}));
  Products().SetIndexName("MEGNEV");
  EXPECT_EQ(Numbers(QuickReport42->CreatePages()), (std::vector<std::string>{"P3", "P2", "k'ey"}));
  const plat::report::TPageModel full = QuickReport43->CreatePages();
  // This list puts one record on a page, so three pages mean three filtered records.
  EXPECT_EQ(full.PageCount(), 3);
}

}  // namespace
}  // namespace app
