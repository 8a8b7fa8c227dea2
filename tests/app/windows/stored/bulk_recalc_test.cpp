// The bulk recalculation, run without its window and through it.
#include "app/windows/stored/bulk_recalc.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "app/calc/calculation_rules.h"
#include "app/calc/number_text.h"
#include "app/windows/stored/bulk_form.h"
#include "app/windows/stored/stored_texts.h"
#include "tests/app/windows/stored/stored_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace st = stored_texts;
using testing::S;

constexpr const char* kToday = "2024.05.17";

class BulkRecalc : public testing::StoredTest {
 protected:
  TBulkProgress RunAll() {
    TBulkRecalculation run([] { return u"2024.05.17"; });
    percents_.clear();
    EXPECT_TRUE(run.Run([this](const TBulkProgress& p) { percents_.push_back(p.Percent); }));
    return run.Progress();
  }
  // A field of every row of a line table, on a cursor of its own.
  static std::vector<double> LineValues(const std::string& table, const std::string& field) {
    std::vector<double> values;
    for (const std::string& text : AllValues(table, field)) values.push_back(std::stod(text.empty() ? "0" : text));
    return values;
  }
  static double LineValue(const std::string& table, const std::string& field, size_t row = 0) {
    TVazTable all;
    all.SetDatabaseName("VazDatabase1");
    all.SetTableName(table);
    all.Open();
    all.First();
    for (size_t i = 0; i < row; ++i) all.Next();
    const double value = all.FieldByName(field)->AsFloat();
    all.Close();
    return value;
  }
  // Changes the material of that number through a component of its own.
  static void ChangeMaterial(const std::string& number, const std::function<void(TVazTable&)>& change) {
    TVazTable m;
    m.SetDatabaseName("VazDatabase1");
    m.SetTableName("Anyag_alk");
    m.Open();
    m.SetIndexName("CIKKSZ");
    ASSERT_TRUE(m.FindKey({number}));
    change(m);
    m.Close();
  }
  std::vector<int> percents_;
};

TEST_F(BulkRecalc, APriceRiseReachesTheLineTheTotalsAndTheProduct) {
  AddMaterial("M1", "Anyag", 10);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  // 2,5 × 10 = 25; 10 % of 25 = 2,5; ARA 27,5.
  Store({"P1", {{"M1", 10, 2.5, 25}}, {}, {{"J1", 0, "10", 0}}, {25, 0, 25, 2.5, 27.5, 40, 50}});
  // The user's filter hides the material; the run sees it all the same.
  SetMaterialPrice("M1", 12);
  Dm().tbl_Anyag_Alk->SetFilter("EGYSAR < 5");
  Dm().tbl_Anyag_Alk->SetFiltered(true);
  const TBulkProgress p = RunAll();
  EXPECT_EQ(p.Count, 1);
  EXPECT_EQ(p.Processed, 1);
  EXPECT_EQ(p.Errors, 0);
  EXPECT_EQ(LineValue("Kalk_Anyag_alk", "K_EGYSAR"), 12);
  EXPECT_EQ(LineValue("Kalk_Anyag_alk", "K_FH_ERT"), 30);
  Kalk().Refresh();
  Kalk().First();
  EXPECT_EQ(KalkValue("OANYAGALK"), 30);
  EXPECT_EQ(KalkValue("OJOVOSSZ"), 3);
  EXPECT_EQ(KalkValue("ARA"), 33);
  EXPECT_EQ(KalkText("KALKDAT"), kToday);
  EXPECT_EQ(p.Sums[0], 5);
  EXPECT_EQ(p.Sums[3], 0.5);
  EXPECT_EQ(p.Sums[4], 5.5);
  EXPECT_EQ(ProductValue("P1", "ARA"), 33);
  EXPECT_EQ(ProductValue("P1", "ARB"), 40);
  EXPECT_EQ(ProductValue("P1", "ARC"), 50);
  EXPECT_EQ(ProductText("P1", "KALKDAT"), kToday);
  EXPECT_TRUE(Dm().tbl_Anyag_Alk->Filtered());
}

TEST_F(BulkRecalc, PricesTwoAndThreeTypedOverTheirRulesAreKept) {
  AddMaterial("M1", "Anyag", 10);
  // Prices 2 and 3 typed in the modify window: their rule texts would give
  // 27,5 + 10 % and that less 5, but the calculation holds 40 and 50.
  Store({"P1", {{"M1", 10, 2.5, 25}}, {}, {}, {25, 0, 25, 0, 25, 40, 50}});
  Kalk().Edit();
  Kalk().FieldByName("ARBLEIR")->SetAsString("+ 10%");
  Kalk().FieldByName("ARCLEIR")->SetAsString("- 5");
  Kalk().Post();
  SetMaterialPrice("M1", 12);
  const TBulkProgress p = RunAll();
  EXPECT_EQ(p.Sums[4], 5);
  Kalk().Refresh();
  Kalk().First();
  EXPECT_EQ(KalkValue("ARA"), 30);
  EXPECT_EQ(KalkValue("ARB"), 40);
  EXPECT_EQ(KalkValue("ARC"), 50);
  EXPECT_EQ(KalkText("ARBLEIR"), "+ 10%");
  EXPECT_EQ(KalkText("ARCLEIR"), "- 5");
  EXPECT_EQ(KalkText("KALKDAT"), kToday);
  EXPECT_EQ(ProductValue("P1", "ARA"), 30);
  EXPECT_EQ(ProductValue("P1", "ARB"), 40);
  EXPECT_EQ(ProductValue("P1", "ARC"), 50);
}

TEST_F(BulkRecalc, NothingChangedWritesNothingButPercentLines) {
  AddMaterial("M1", "Anyag", 10);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  AddIncome("J2", "Díj", true, false, 100, 0);
  Store({"P1", {{"M1", 10, 2.5, 25}}, {}, {{"J1", 0, "10", 0}, {"J2", 100, "", 200}}, {25, 0, 25, 202.5, 227.5}});
  const auto calculations = Rows("Kalk");
  const auto products = Rows("T_Termek");
  const auto materials = Rows("Kalk_Anyag_alk");
  const TBulkProgress p = RunAll();
  EXPECT_EQ(p.Processed, 1);
  for (double sum : p.Sums) EXPECT_EQ(sum, 0);
  EXPECT_EQ(Rows("Kalk"), calculations);
  EXPECT_EQ(Rows("T_Termek"), products);
  EXPECT_EQ(Rows("Kalk_Anyag_alk"), materials);
}

TEST_F(BulkRecalc, IncomeLinesFollowTheirComponents) {
  AddIncome("J1", "Haszon", false, true, 0, 15);
  AddIncome("J2", "Díj", true, false, 150, 0);
  AddIncome("J3", "Régi", true, false, 80, 0);
  AddOtherCost("E1", "Munka", 0.3);
  AddOtherCost("E2", "Gép", 0.35);
  // 0,1 × 0,3 is stored as the double product; 0,1 × 0,35 is not rounded
  // to two decimals.
  Store({"P1", {}, {{"E1", 0.2, 0.1, 0.02}, {"E2", 0.2, 0.1, 0.02}}, {{"J1", 0, "10", 0}, {"J2", 100, "", 200}, {"J3", 0, "", 7}}, {}});
  RunAll();
  EXPECT_EQ(LineValue("Kalk_E_Onk", "K_FH_ERT"), 0.1 * 0.3);
  EXPECT_EQ(LineValue("Kalk_E_Onk", "K_FH_ERT", 1), 0.1 * 0.35);
  EXPECT_EQ(AllValues("Kalk_Jov_ossz", "K_ONKSZAZ"), (std::vector<std::string>{"15", "", ""}));
  EXPECT_EQ(LineValue("Kalk_Jov_ossz", "K_FH_OSSZ", 1), 300);
  // A line without a unit amount keeps what it holds.
  EXPECT_EQ(LineValue("Kalk_Jov_ossz", "K_EGYSOSSZ", 2), 0);
  EXPECT_EQ(LineValue("Kalk_Jov_ossz", "K_FH_OSSZ", 2), 7);
}

TEST_F(BulkRecalc, APercentLineHoldingMoreThanItsPercentIsWrittenAgain) {
  AddIncome("J1", "Haszon", false, true, 0, 15);
  // The first line holds just its percentage; the others hold a unit
  // amount, an amount or a unit besides it.
  Store({"P1", {}, {}, {{"J1", 0, "15", 0}, {"J1", 5, "15", 0}, {"J1", 0, "15", 9}}, {}});
  Insert("Kalk_Jov_ossz", {{"T_CIKKSZ", std::string("P1")}, {"K_AZON", std::string("J1")},
                           {"K_MEEGYS", std::string("db")}, {"K_EGYSOSSZ", 0.0}, {"K_ONKSZAZ", std::string("15")},
                           {"K_FH_OSSZ", 0.0}});
  RefreshAll();
  RunAll();
  EXPECT_EQ(AllValues("Kalk_Jov_ossz", "K_ONKSZAZ"), (std::vector<std::string>(4, "15")));
  EXPECT_EQ(AllValues("Kalk_Jov_ossz", "K_MEEGYS"), (std::vector<std::string>(4, "")));
  EXPECT_EQ(LineValues("Kalk_Jov_ossz", "K_EGYSOSSZ"), (std::vector<double>(4, 0)));
  EXPECT_EQ(LineValues("Kalk_Jov_ossz", "K_FH_OSSZ"), (std::vector<double>(4, 0)));
}

TEST_F(BulkRecalc, ProgressHalvesGoToTheEvenPercent) {
  for (int i = 1; i <= 8; ++i) Store({"P" + std::to_string(i), {}, {}, {}, {}});
  const TBulkProgress p = RunAll();
  EXPECT_EQ(percents_, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(p.Processed, 8);
}

TEST_F(BulkRecalc, AFiveDigitPercentTextCountsAnErrorAndLeavesItsRow) {
  AddMaterial("M1", "Anyag", 12);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  Store({"P1", {{"M1", 10, 1, 10}}, {}, {{"J1", 0, "12345", 0}}, {10, 0, 10, 0, 10}});
  Store({"P2", {{"M1", 10, 1, 10}}, {}, {}, {10, 0, 10, 0, 10}});
  Dm().tbl_Jov_ossz->SetIndexName("AZON");
  Dm().tbl_Jov_ossz->FindKey({"J1"});
  Dm().tbl_Jov_ossz->Edit();
  Dm().tbl_Jov_ossz->FieldByName("ONKSZAZ")->SetAsInteger(12345);
  Dm().tbl_Jov_ossz->Post();
  const auto before = Rows("Kalk")[0];
  const TBulkProgress p = RunAll();
  EXPECT_EQ(p.Processed, 2);
  EXPECT_EQ(p.Errors, 1);
  EXPECT_EQ(Messages().back(), u"Az önköltség százaléka túl nagy, az árkalkulálás nem végezhető el !!!");
  EXPECT_EQ(Rows("Kalk")[0], before);
  // The material line was changed all the same; the next calculation ran.
  EXPECT_EQ(LineValue("Kalk_Anyag_alk", "K_FH_ERT"), 12);
  EXPECT_EQ(Rows("Kalk")[1].find(kToday) != std::string::npos, true);
}

TEST_F(BulkRecalc, AnEmptyTableAndASecondRunDoNothing) {
  const TBulkProgress p = RunAll();
  EXPECT_EQ(p.Count, 0);
  EXPECT_TRUE(percents_.empty());
  Store({"P1", {}, {}, {}, {}});
  TBulkRecalculation run([] { return u"2024.05.17"; });
  bool second = true;
  EXPECT_TRUE(run.Run([&](const TBulkProgress&) { second = run.Run(); }));
  EXPECT_FALSE(second);
  EXPECT_FALSE(run.Running());
}

TEST_F(BulkRecalc, AFilteredKalkOfManyRowsIsCountedByWalking) {
  // A filtered table of 10 000 rows or more tells no count: the run counts
  // the rows its filter lets through.
  TVazTable t;
  t.SetDatabaseName("VazDatabase1");
  t.SetTableName("Kalk");
  t.Open();
  for (int i = 0; i < 10001; ++i) {
    t.Append();
    t.FieldByName("TCIKKSZ")->SetAsString("K" + std::to_string(100000 + i));
    t.Post();
  }
  t.Close();
  Kalk().Refresh();
  // Evaluated while moving, such a filter is not counted by the engine.
  Kalk().SetFilterMethod(vaz::components::tfeIncremental);
  Kalk().SetFilter("TCIKKSZ >= 'K109990'");
  Kalk().SetFiltered(true);
  ASSERT_EQ(Kalk().RecordCount(), -1);
  TBulkRecalculation run([] { return u"2024.05.17"; });
  long long last = 0;
  run.Run([&](const TBulkProgress& p) { last = p.Percent; });
  EXPECT_EQ(run.Progress().Count, 11);
  EXPECT_EQ(run.Progress().Processed, 11);
  EXPECT_EQ(last, 100);
}

// Changes of the masters while the run goes on, each made through a
// component of its own after the first calculation: the calculations after
// it see the masters as they are then, as a search for every line would.
class BulkRecalcChange : public BulkRecalc, public ::testing::WithParamInterface<int> {};

TEST_P(BulkRecalcChange, MastersChangedDuringTheRunReachTheLaterCalculations) {
  // On Anyag_alk standing on M1: a new price, or M1 renamed and a new
  // material appended under its number.
  const std::function<void(TVazTable&)> changes[] = {
      [](TVazTable& m) {
        m.Edit();
        m.FieldByName("EGYSAR")->SetAsFloat(20);
        m.Post();
      },
      [](TVazTable& m) {
        m.Edit();
        m.FieldByName("CIKKSZ")->SetAsString("M0");
        m.Post();
        m.Append();
        m.FieldByName("CIKKSZ")->SetAsString("M1");
        m.FieldByName("MEEGYS")->SetAsString("kg");
        m.FieldByName("EGYSAR")->SetAsFloat(20);
        m.Post();
      },
  };
  AddMaterial("M1", "Anyag", 12);
  // Three calculations on M1 (the first names it twice): the first is
  // recalculated with 12, the change comes after it, the others take 20.
  Store({"P1", {{"M1", 1, 10, 10}, {"M1", 1, 1, 1}}, {}, {}, {11, 0, 11, 0, 11}});
  Store({"P2", {{"M1", 1, 10, 10}}, {}, {}, {10, 0, 10, 0, 10}});
  Store({"P3", {{"M1", 1, 2, 2}}, {}, {}, {2, 0, 2, 0, 2}});
  TBulkRecalculation run([] { return u"2024.05.17"; });
  run.Run([&](const TBulkProgress& p) {
    if (p.Processed == 1) ChangeMaterial("M1", changes[GetParam()]);
  });
  EXPECT_EQ(LineValues("Kalk_Anyag_alk", "K_EGYSAR"), (std::vector<double>{12, 12, 20, 20}));
  EXPECT_EQ(LineValues("Kalk_Anyag_alk", "K_FH_ERT"), (std::vector<double>{120, 12, 200, 40}));
  EXPECT_EQ(ProductValue("P3", "ARA"), 40);
}

INSTANTIATE_TEST_SUITE_P(NewPriceAndNewMaterial, BulkRecalcChange, ::testing::Values(0, 1));

// However few of its lines' materials the run searched anew, the material
// table is left on the last line's material, as a search for each line
// leaves it.
TEST_F(BulkRecalc, TheMastersAreLeftOnTheLastLinesRows) {
  AddMaterial("M1", "Anyag", 12);
  AddMaterial("M2", "Másik", 13);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  AddIncome("J2", "Díj", true, false, 100, 0);
  Store({"P1", {{"M1", 1, 12, 12}, {"M2", 1, 13, 13}}, {}, {{"J1", 0, "10", 0}, {"J2", 100, "", 200}}, {}});
  Store({"P2", {{"M1", 1, 12, 12}, {"M9", 1, 5, 5}}, {}, {{"J1", 0, "10", 0}}, {}});
  RunAll();
  EXPECT_EQ(Dm().tbl_Anyag_Alk->FieldByName("CIKKSZ")->AsString(), "M1");
  EXPECT_EQ(Dm().tbl_Jov_ossz->FieldByName("AZON")->AsString(), "J1");
  EXPECT_EQ(Dm().tbl_Anyag_Alk->IndexName(), "CIKKSZ");
}

// The masters change after the first calculation, which found M1 and
// missed M9: what was kept is forgotten, yet the last searches are still
// known, and the run leaves the material table on M1 as a search for each
// line would (the misses after it leave it where it stands).
TEST_F(BulkRecalc, AMasterChangedDuringTheRunStillLeavesTheMastersOnTheLastLinesRows) {
  AddMaterial("M1", "Anyag", 12);
  AddMaterial("M2", "Másik", 13);
  Store({"P1", {{"M1", 1, 12, 12}, {"M9", 1, 5, 5}}, {}, {}, {}});
  Store({"P2", {{"M9", 1, 5, 5}}, {}, {}, {}});
  Store({"P3", {{"M9", 1, 5, 5}}, {}, {}, {}});
  TBulkRecalculation run([] { return u"2024.05.17"; });
  run.Run([&](const TBulkProgress& p) {
    if (p.Processed != 1) return;
    ChangeMaterial("M2", [](TVazTable& m) {
      m.Edit();
      m.FieldByName("EGYSAR")->SetAsFloat(14);
      m.Post();
    });
  });
  EXPECT_EQ(Dm().tbl_Anyag_Alk->FieldByName("CIKKSZ")->AsString(), "M1");
}

TEST_F(BulkRecalc, TheWindowShowsCountsAndSums) {
  AddMaterial("M1", "Anyag", 8);
  Store({"P1", {{"M1", 10, 1, 10}}, {}, {}, {10, 0, 10, 0, 10}});
  Run(*Form34, [this] {
    EXPECT_EQ(Form34->Label2->Caption(), u"1");
    EXPECT_TRUE(Form34->BitBtn2->Enabled());
    user::Click(*Form34->BitBtn2);
    EXPECT_FALSE(Form34->BitBtn2->Enabled());
    EXPECT_EQ(Form34->Label5->Caption(), u"100%");
    EXPECT_EQ(Form34->Label9->Caption(), u"1");
    EXPECT_EQ(Form34->Label10->Caption(), u"1");
    EXPECT_EQ(Form34->Label15->Caption(), u"-2");
    EXPECT_EQ(Form34->Label19->Caption(), u"-2");
    EXPECT_EQ(Form34->ProgressBar1->Position(), 100);
    Shot(*Form34, "form34");
    user::Click(*Form34->BitBtn3);
    EXPECT_TRUE(Form34->BitBtn2->Enabled());
    EXPECT_EQ(Form34->Label15->Caption(), u"0");
    user::Click(*Form34->BitBtn1);
  });
}

// The window over a few hundred calculations shows its progress only now
// and then, but where the run ended it shows the counts and sums of the
// run without a window: the window's run takes back exactly what the run
// alone did before it.
TEST_F(BulkRecalc, TheWindowOverManyCalculationsEndsWithTheSumsOfTheRunAlone) {
  constexpr int kCalculations = 300;
  constexpr int kMaterials = 7;
  for (int m = 0; m < kMaterials; ++m) AddMaterial("M" + std::to_string(m), "Anyag", 10 + m);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  {
    // Every row appended on a component opened once per table.
    TVazTable kalk, materials, income, products;
    const std::pair<TVazTable*, const char*> tables[] = {
        {&kalk, "Kalk"}, {&materials, "Kalk_Anyag_alk"}, {&income, "Kalk_Jov_ossz"}, {&products, "T_Termek"}};
    for (const auto& [table, name] : tables) {
      table->SetDatabaseName("VazDatabase1");
      table->SetTableName(name);
      table->Open();
    }
    for (int c = 0; c < kCalculations; ++c) {
      const std::string number = "P" + std::to_string(1000 + c);
      const int m = c % kMaterials;
      const double quantity = 0.5 + c % 5 * 0.25;
      products.Append();
      products.FieldByName("CIKKSZ")->SetAsString(number);
      products.FieldByName("MEGNEV")->SetAsString("Termék " + number);
      products.Post();
      kalk.Append();
      kalk.FieldByName("TCIKKSZ")->SetAsString(number);
      kalk.FieldByName("TMEGNEV")->SetAsString("Termék " + number);
      kalk.FieldByName("KALKDAT")->SetAsString("2020.01.01");
      kalk.Post();
      materials.Append();
      materials.FieldByName("T_CIKKSZ")->SetAsString(number);
      materials.FieldByName("K_CIKKSZ")->SetAsString("M" + std::to_string(m));
      materials.FieldByName("K_EGYSAR")->SetAsFloat(10 + m);
      materials.FieldByName("K_FH_MENNY")->SetAsFloat(quantity);
      materials.FieldByName("K_FH_ERT")->SetAsFloat(BulkLineValue(quantity, 10 + m));
      materials.Post();
      income.Append();
      income.FieldByName("T_CIKKSZ")->SetAsString(number);
      income.FieldByName("K_AZON")->SetAsString("J1");
      income.FieldByName("K_EGYSOSSZ")->SetAsFloat(0);
      income.FieldByName("K_ONKSZAZ")->SetAsString("10");
      income.FieldByName("K_FH_OSSZ")->SetAsFloat(0);
      income.Post();
    }
    for (const auto& [table, name] : tables) table->Close();
  }
  RefreshAll();
  // A first run brings the stored totals into line with the lines.
  RunAll();
  auto set_prices = [this](double rise) {
    for (int m = 0; m < kMaterials; m += 2) SetMaterialPrice("M" + std::to_string(m), 10 + m + rise);
  };
  set_prices(2.5);
  const TBulkProgress alone = RunAll();
  ASSERT_EQ(alone.Processed, kCalculations);
  ASSERT_GT(alone.Sums[0], 0);
  set_prices(0);
  Run(*Form34, [this] {
    user::Click(*Form34->BitBtn2);
    user::Click(*Form34->BitBtn1);
  });
  const TBulkProgress shown = Form34->Recalculation().Progress();
  EXPECT_EQ(shown.Count, alone.Count);
  EXPECT_EQ(shown.Processed, alone.Processed);
  EXPECT_EQ(shown.Errors, 0);
  EXPECT_EQ(Form34->Label10->Caption(), u"300");
  EXPECT_EQ(Form34->Label9->Caption(), u"300");
  EXPECT_EQ(Form34->Label20->Caption(), u"0");
  EXPECT_EQ(Form34->Label5->Caption(), u"100%");
  EXPECT_EQ(Form34->ProgressBar1->Position(), 100);
  TLabel* sums[] = {Form34->Label15, Form34->Label16, Form34->Label17, Form34->Label18, Form34->Label19};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown.Sums[i], -alone.Sums[i]);
    EXPECT_EQ(sums[i]->Caption(), MoneyText(-alone.Sums[i]));
  }
  // The windows' sources are back on their tables, and the line tables
  // follow Kalk through its source again.
  TDataModule2& dm = Dm();
  const std::pair<plat::dataset::TDataSource*, TVazTable*> sources[] = {
      {dm.dsr_Kalk, dm.tbl_Kalk},           {dm.dsr_Kalk_Anyag_Alk, dm.tbl_Kalk_Anyag_Alk},
      {dm.dsr_Kalk_E_Onk, dm.tbl_Kalk_E_Onk}, {dm.dsr_Kalk_Jov_ossz, dm.tbl_Kalk_Jov_ossz},
      {dm.dsr_Anyag_Alk, dm.tbl_Anyag_Alk}, {dm.dsr_E_Onkolts, dm.tbl_E_Onkolts},
      {dm.dsr_Jov_ossz, dm.tbl_Jov_ossz},   {dm.dsr_T_Termek, dm.tbl_T_Termek}};
  for (const auto& [source, table] : sources) EXPECT_EQ(source->DataSet(), table);
  for (TVazTable* lines : {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz})
    EXPECT_EQ(lines->MasterSource(), dm.dsr_Kalk);
  Kalk().First();
  EXPECT_EQ(dm.tbl_Kalk_Anyag_Alk->FieldByName("T_CIKKSZ")->AsString(), "P1000");
  // Nothing is left for another run to change.
  EXPECT_EQ(RunAll().Sums, (std::array<double, 5>{}));
}

}  // namespace
}  // namespace app
