// The value distributions: each member's grouped count and result filter,
// and what Label2 counts.
#include <gtest/gtest.h>

#include <map>

#include "app/windows/statistics/vaz_stat_query.h"
#include "tests/app/windows/statistics/statistics_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Shows the distribution windows as modal forms and checks the grouped count a window hands to its
// query, the filter put on the result, and the number in Label2. The first three tests use the
// scripted query, whose log and row count belong to the fixture. The last one swaps in the
// engine's query factory and compares its counts with a walk over the product table.
class Distribution : public testing::StatisticsTest {};

TEST_F(Distribution, EveryMemberCountsItsFieldOfItsTable) {
  struct Case {
    const char16_t* Name;
    std::vector<std::string> Sql;
    std::string Filter;
  };
  // The filter works on the query's result, not in its SQL, so it can name the count's alias, such
  // as CTIP.
  const Case cases[] = {
      {u"Form199", {"SELECT TPSZ, COUNT(TPSZ) as CTPSZ", "FROM T_Termek", "GROUP BY TPSZ"}, ""},
      {u"Form82", {"SELECT AFASZ, COUNT(AFASZ) as CAFASZ", "FROM T_Termek", "GROUP BY AFASZ"}, "CAFASZ > 0"},
      {u"Form88", {"SELECT TIP, COUNT(TIP) as CTIP", "FROM Anyag_alk", "GROUP BY TIP"}, "TIP <> '' and CTIP > 0"},
      {u"Form93",
       {"SELECT MEEGYS, COUNT(MEEGYS) as CMEEGYS", "FROM E_onkolts", "GROUP BY MEEGYS"},
       "MEEGYS <> '' and CMEEGYS > 0"},
  };
  for (const Case& c : cases) {
    TDistributionForm* form = DistributionForm(c.Name);
    ASSERT_NE(form, nullptr);
    user::ShowModal(*form);
    EXPECT_EQ(log_.Sql.back(), c.Sql);
    EXPECT_EQ(log_.Filters.back(), c.Filter);
  }
  EXPECT_EQ(DistributionForms.size(), 11u);
}

TEST_F(Distribution, AShareMemberCountsTheFilteredTableWhileOthersCountTheResult) {
  AddFourProducts();
  Products().SetFilter("ARA > 1500");
  Products().SetFiltered(true);
  // The factory copies this number into each query it makes, so it is set before the window is
  // shown. Three differs from the two products left by the filter, so Label2 tells which source
  // was counted.
  grouped_rows_ = 3;
  std::u16string shown;
  scripts_.When(*DistributionForm(u"Form199"), [&](TForm& form) {
    shown = static_cast<TDistributionForm&>(form).Label2->Caption();
    Shot(form, "form199");
  });
  user::ShowModal(*DistributionForm(u"Form199"));
  EXPECT_EQ(shown, u"2");
  scripts_.When(*DistributionForm(u"Form80"), [&](TForm& form) {
    shown = static_cast<TDistributionForm&>(form).Label2->Caption();
  });
  user::ShowModal(*DistributionForm(u"Form80"));
  EXPECT_EQ(shown, u"3");
}

TEST_F(Distribution, TheMenuOpensTheMembersAndTheSummary) {
  AddFourProducts();
  user::Click(*main_->MenuItem("Megoszls1"));
  user::Click(*main_->MenuItem("FAmrtk1"));
  // No calculation: the summary is refused.
  user::Click(*main_->MenuItem("sszest1"));
  ASSERT_EQ(scripts_.Shown().size(), 2u);
  EXPECT_EQ(scripts_.Shown()[0], DistributionForm(u"Form199"));
  EXPECT_EQ(scripts_.Shown()[1], DistributionForm(u"Form82"));
  EXPECT_EQ(Messages().size(), 1u);
}

// The program's own queries on the engine: every member runs its grouped
// count, and the unit counts of the products agree with a walk.
TEST_F(Distribution, TheEnginesQueriesCountWhatAWalkCounts) {
  AddFourProducts();
  Products().Last();
  Products().Edit();
  Products().FieldByName("MEEGYS")->SetAsString("kg");
  Products().Post();
  std::map<std::string, int> walked;
  for (Products().First(); !Products().Eof(); Products().Next()) ++walked[Products().FieldByName("MEEGYS")->AsString()];
  // The call returns the factory it replaces, which is kept to be put back after the loop.
  const TStatQueryFactory scripted = SetStatQueryFactory(VazStatQueryFactory(module_->VazDatabase1->DatabaseName()));
  std::map<std::string, int> counted;
  for (TDistributionForm* form : DistributionForms) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(form->Name()));
    scripts_.When(*form, [&](TForm& shown) {
      auto& f = static_cast<TDistributionForm&>(shown);
      plat::dataset::TDataSet* result = f.DataSource1->DataSet();
      // Inside a script this returns from the lambda only, so the loop still goes on to the next
      // window.
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(result->Active());
      // Every window runs its query, but only the rows of this one are kept: column 0 is the unit
      // and column 1 its count.
      if (f.Name() != u"Form81") return;
      for (result->First(); !result->Eof(); result->Next())
        counted[result->Fields().Fields(0)->AsString()] = result->Fields().Fields(1)->AsInteger();
    });
    user::ShowModal(*form);
  }
  SetStatQueryFactory(scripted);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(counted, walked);
}

}  // namespace
}  // namespace app
