// The range-category statistics: validation, one Stat_tmp row per counted
// category under the run's key, the total, the rows gone after the result
// window closes, and the session key drawn past the previous run's filter.
#include <gtest/gtest.h>

#include "app/windows/statistics/stat_session_key.h"
#include "app/windows/statistics/vaz_stat_query.h"
#include "platform/os/utf_text.h"
#include "tests/app/windows/statistics/statistics_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

class RangeStatistics : public testing::StatisticsTest {
 protected:
  // Runs Form242 (ARA) with the bounds typed into the numbered edits;
  // what the result window showed is kept.
  void Run(std::vector<std::pair<int, std::u16string>> bounds, const char16_t* setup = u"Form242") {
    TRangeSetupForm* form = RangeSetupForm(setup);
    TRangeResultForm* result = nullptr;
    for (size_t i = 0; i < RangeSetupForms.size(); ++i) {
      if (RangeSetupForms[i] == form) result = RangeResultForms[i];
    }
    shown_rows_.clear();
    shown_total_.clear();
    scripts_.When(*result, [this, result](TForm&) {
      shown_total_ = result->Label2->Caption();
      for (StatTmp().First(); !StatTmp().Eof(); StatTmp().Next()) {
        shown_rows_.push_back(StatTmp().FieldByName("SZOV")->AsString() + "=" +
                              StatTmp().FieldByName("TAR")->AsString());
      }
      Shot(*result, "range_result");
    });
    scripts_.When(*form, [&, form](TForm&) {
      for (const auto& [edit, text] : bounds) user::TypeMask(*form->MaskEdit(edit), 1, text);
      Shot(*form, "range_setup");
      user::Click(*form->BitBtn2);
    });
    user::ShowModal(*form);
  }
  std::vector<std::string> shown_rows_;
  std::u16string shown_total_;
};

TEST_F(RangeStatistics, OnlyTheThirdCategoryGivesOneRowAndItsTotal) {
  values_ = {150, 150, 250, 400};
  // A row of another copy's run, which this run neither shows nor deletes.
  StatTmp().Append();
  StatTmp().FieldByName("SZOV")->SetAsString("5 - 6");
  StatTmp().FieldByName("TAR")->SetAsInteger(9);
  StatTmp().FieldByName("SZUR")->SetAsInteger(12345);
  StatTmp().Post();
  Run({{5, u"100"}, {6, u"200"}});
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(shown_rows_, std::vector<std::string>{"100 - 200=2"});
  EXPECT_EQ(shown_total_, u"2");
  ASSERT_EQ(log_.Sql.size(), 1u);
  EXPECT_EQ(log_.Sql[0], (std::vector<std::string>{"SELECT ARA, COUNT(ARA) as CARA", "FROM T_Termek",
                                                   "WHERE (ARA >= :Kezd) AND (ARA <= :Zar)", "GROUP BY ARA"}));
  // The bounds went as integers.
  EXPECT_EQ(log_.Params, (std::vector<std::variant<int32_t, std::string>>{100, 200}));
  // The run's rows are gone, the other run's row stays; the filter on the
  // run's key stays.
  EXPECT_EQ(AllStatRows(), std::vector<std::string>{"5 - 6=9"});
  EXPECT_TRUE(StatTmp().Filtered());
}

TEST_F(RangeStatistics, RefusalsWriteNothing) {
  struct Case {
    std::vector<std::pair<int, std::u16string>> Bounds;
    std::u16string Message;
  };
  const Case cases[] = {
      {{}, u"Nincs megadva árkategória !!!"},
      {{{1, u"1"}, {2, u"10"}, {3, u"5"}}, u"Az árkategória alsó és felső értékét is meg kell adni !!!"},
      {{{1, u"300"}, {2, u"20"}}, u"Az árkategória alsó értéke nem lehet nagyobb mint a felső érték !!!"},
  };
  for (const Case& c : cases) {
    messages_.Clear();
    Run(c.Bounds);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{c.Message});
    EXPECT_EQ(messages_.Last().Caption, u"Hiba:");
  }
  EXPECT_EQ(log_.Opens, 0);
  EXPECT_TRUE(AllStatRows().empty());
}

TEST_F(RangeStatistics, LabelsSortAsTextsAndOverlapsCountTwice) {
  values_ = {250, 1500};
  Run({{1, u"200"}, {2, u"300"}, {3, u"1000"}, {4, u"2000"}, {5, u"0200"}, {6, u"0250"}});
  EXPECT_EQ(shown_rows_, (std::vector<std::string>{"0200 - 0250=1", "1000 - 2000=1", "200 - 300=1"}));
  EXPECT_EQ(shown_total_, u"3");
  EXPECT_TRUE(AllStatRows().empty());
}

TEST_F(RangeStatistics, DateBoundsGoAsTexts) {
  Run({{1, u"2024"}, {2, u"20251231"}}, u"Form103");
  ASSERT_EQ(log_.Sql.size(), 1u);
  EXPECT_EQ(log_.Sql[0][1], "FROM Kalk");
  EXPECT_EQ(log_.Params, (std::vector<std::variant<int32_t, std::string>>{std::string("2024.  ."),
                                                                         std::string("2025.12.31")}));
  EXPECT_EQ(shown_rows_, std::vector<std::string>{"2024.  . - 2025.12.31=0"});
}

TEST_F(RangeStatistics, TheMenuOpensTheSetUpWindows) {
  AddFourProducts();
  for (const char* item : {"R11", "r21", "Kalkulcidtuma1"}) user::Click(*main_->MenuItem(item));
  ASSERT_EQ(scripts_.Shown().size(), 3u);
  EXPECT_EQ(scripts_.Shown()[0], RangeSetupForm(u"Form242"));
  EXPECT_EQ(scripts_.Shown()[1], RangeSetupForm(u"Form83"));
  EXPECT_EQ(scripts_.Shown()[2], RangeSetupForm(u"Form238"));
}

TEST_F(RangeStatistics, TheKeyIsDrawnAgainWhenAnotherRunHoldsItPastTheFilter) {
  uint32_t next_seed = 1;
  TRunTimeRandom random([&next_seed] { return next_seed++; });
  TRunTimeRandom expected([] { return 1u; });
  const auto taken = static_cast<int32_t>(expected.RandomReseeded(kStatSessionKeyRange));
  // Another copy's run holds the first draw; this copy's table still
  // filters on its own previous key.
  StatTmp().Append();
  StatTmp().FieldByName("SZOV")->SetAsString("1 - 2");
  StatTmp().FieldByName("SZUR")->SetAsInteger(taken);
  StatTmp().Post();
  StatTmp().SetFilter("SZUR = '7'");
  StatTmp().SetFiltered(true);
  const int32_t key = NewStatSessionKey(random, StatTmp());
  EXPECT_NE(key, taken);
  EXPECT_EQ(next_seed, 3u);
  EXPECT_EQ(StatTmp().Filter(), "SZUR = '7'");
  EXPECT_TRUE(StatTmp().Filtered());
}

// The program's own query on the engine, run twice on one set-up window
// with other ranges each time: every category counts the records of its own
// range, not those of the first one the query ran with.
TEST_F(RangeStatistics, TheEnginesQueryCountsEachRangeOfEveryRun) {
  AddProducts({{"P1", "Alátét", 22328.5}, {"P2", "Csavar", 7020.3}, {"P3", "Anya", 0}});
  for (const auto& [number, price] : std::vector<std::pair<std::string, double>>{{"A1", 5}, {"A2", 10}, {"A3", 4500}}) {
    TVazTable& materials = *module_->tbl_Anyag_Alk;
    materials.Append();
    materials.FieldByName("CIKKSZ")->SetAsString(number);
    materials.FieldByName("MEGNEV")->SetAsString("Anyag " + number);
    materials.FieldByName("EGYSAR")->SetAsFloat(price);
    materials.Post();
  }
  const TStatQueryFactory scripted = SetStatQueryFactory(VazStatQueryFactory(module_->VazDatabase1->DatabaseName()));
  struct Case {
    const char16_t* Setup;
    std::vector<std::pair<int, std::u16string>> Bounds;
    std::vector<std::string> Rows;
    std::u16string Total;
  };
  const Case cases[] = {
      {u"Form242",
       {{1, u"0"}, {2, u"30000"}, {3, u"20000"}, {4, u"30000"}, {5, u"7000"}, {6, u"7100"}},
       {"0 - 30000=3", "20000 - 30000=1", "7000 - 7100=1"},
       u"5"},
      {u"Form242", {{1, u"7000"}, {2, u"7100"}, {3, u"1"}, {4, u"2"}}, {"1 - 2=0", "7000 - 7100=1"}, u"1"},
      {u"Form242", {{1, u"0"}, {2, u"0"}}, {"0 - 0=1"}, u"1"},
      {u"Form90", {{1, u"0"}, {2, u"10"}, {3, u"4000"}, {4, u"6000"}}, {"0 - 10=2", "4000 - 6000=1"}, u"3"},
      {u"Form90", {{1, u"6"}, {2, u"10"}, {3, u"0"}, {4, u"4999"}}, {"0 - 4999=3", "6 - 10=1"}, u"4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.Setup) + " " + c.Rows.front());
    Run(c.Bounds, c.Setup);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(shown_rows_, c.Rows);
    EXPECT_EQ(shown_total_, c.Total);
  }
  SetStatQueryFactory(scripted);
  EXPECT_TRUE(AllStatRows().empty());
}

}  // namespace
}  // namespace app
