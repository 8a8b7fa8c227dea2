// The re-index and repair windows offscreen, on the engine and with the
// table operations replaced.
#include "app/windows/maintenance/table_run_forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data/record_count.h"
#include "app/data/table_repair.h"
#include "platform/os/utf_text.h"
#include "tests/app/windows/maintenance/maintenance_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace mt = maintenance_texts;

// Runs both windows through the same steps and compares their memo with text built from the group
// tables. Tests that leave the table operations alone work on the real engine; the others replace
// one operation to record calls or to fail at a chosen place.
class TableRunForms : public testing::MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    reindex_ = std::make_unique<TForm302>();
    repair_ = std::make_unique<TForm303>();
  }
  void TearDown() override {
    // The windows are destroyed before the table operations are restored and the base closes the
    // data module.
    repair_.reset();
    reindex_.reset();
    RestoreTableRepair();
    MaintenanceTest::TearDown();
  }
  // Shows the window and presses "Indul"; the memo's lines.
  std::vector<std::u16string> Run(TTableRunForm& form) {
    std::vector<std::u16string> lines;
    // The memo is copied while the window is still open, because showing the window again empties
    // it. The lines can be read straight after the click, as the run is finished when the click
    // returns.
    RunModal(form, [&] {
      EXPECT_TRUE(form.BitBtn2->Enabled());
      user::Click(*form.BitBtn2);
      // The button stays disabled after a run, so one showing allows one run.
      EXPECT_FALSE(form.BitBtn2->Enabled());
      for (int i = 0; i < form.Memo1->Lines().Count(); ++i) lines.push_back(form.Memo1->Lines()[i]);
    });
    return lines;
  }
  // Records the rebuilt indexes as "table.index"; fail_at fails that one.
  void RecordIndexes(std::string fail_at = "") {
    // fail_at is captured by value because the function is called long after this method has
    // returned. The name is recorded before the throw, so the failing index is in rebuilt_ too.
    TableRepair().UpdateIndex = [this, fail_at](TVazTable& table, const std::string& index) {
      const std::string name = table.TableName() + "." + index;
      rebuilt_.push_back(name);
      if (name == fail_at) throw std::runtime_error("injected");
    };
  }
  // failing is a table name without an index. Left empty it matches no group, and the count is 0.
  // The count is never above 1, so the named table must belong to a single group.
  static std::vector<std::u16string> Expected(std::span<const mt::TRunGroup> groups, std::string_view failing = "") {
    std::vector<std::u16string> lines;
    for (const mt::TRunGroup& group : groups) {
      lines.emplace_back(group.Start);
      lines.emplace_back(group.Table == failing ? group.Error : group.Success);
    }
    // Two empty lines and the count close the memo; they are the 3 in the line totals below, as in
    // 18 * 2 + 3 = 39.
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back(std::u16string(mt::kFailureCount) + (failing.empty() ? u"0" : u"1"));
    return lines;
  }

  std::unique_ptr<TForm302> reindex_;
  std::unique_ptr<TForm303> repair_;
  std::vector<std::string> rebuilt_;
};

TEST_F(TableRunForms, ReindexOnTheEngineRebuildsEveryGroupWithoutFailure) {
  TVazTable& materials = *module_->tbl_Anyag_Alk;
  // Added out of order, so that finding A1 first below shows the index at work and not the order
  // of entry.
  AddRows(materials, "CIKKSZ", {"C3", "A1", "B2"});
  const std::vector<std::u16string> lines = Run(*reindex_);
  ASSERT_EQ(lines.size(), 18u * 2 + 3);
  EXPECT_EQ(lines, Expected(mt::kReindexGroups));
  EXPECT_EQ(reindex_->Label2->Caption(), u"22");
  // The materials' index still finds its records after the rebuild.
  materials.SetIndexName("CIKKSZ");
  materials.First();
  EXPECT_EQ(materials.FieldByName("CIKKSZ")->AsString(), "A1");
  EXPECT_EQ(TableRecordCount(materials), 3);
}

TEST_F(TableRunForms, ReindexCoversThirtyEightIndexesWithTheMaterialsAfterTheirTypes) {
  RecordIndexes();
  Run(*reindex_);
  // One entry for each index, although the memo has a result only for each of the 18 groups, since
  // a group may hold several indexes.
  ASSERT_EQ(rebuilt_.size(), 38u);
  EXPECT_EQ(rebuilt_[0], "Config.A");
  EXPECT_EQ(rebuilt_[1], "Any_tip.TIP");
  EXPECT_EQ(rebuilt_[2], "Anyag_Alk.CIKKSZ");
  EXPECT_EQ(rebuilt_[3], "Anyag_Alk.KODSZ");
  EXPECT_EQ(rebuilt_[4], "Anyag_Alk.MEGNEV");
  EXPECT_EQ(rebuilt_.back(), "Stat_tmp.SZOV");
}

TEST_F(TableRunForms, AFailureOnAGroupsFirstIndexSkipsItsOthersAndCountsOnce) {
  RecordIndexes("Kalk.TCIKKSZ");
  const std::vector<std::u16string> lines = Run(*reindex_);
  EXPECT_EQ(lines, Expected(mt::kReindexGroups, "Kalk"));
  // The failing index is the one entry allowed for this table; a second would mean the group went
  // on after the error.
  for (const std::string& name : rebuilt_) {
    if (name.rfind("Kalk.", 0) == 0) {
      EXPECT_EQ(name, "Kalk.TCIKKSZ");
    }
  }
  // The table has four indexes. The first is recorded and then fails, and the other three are
  // never tried: 38 - 3 = 35.
  EXPECT_EQ(rebuilt_.size(), 38u - 3);
}

TEST_F(TableRunForms, RepairOnTheEngineCoversTwentyTwoGroupsAndKeepsTheData) {
  // T2 goes in before T1, so T1 can come first below only through the index.
  AddRows(*module_->tbl_T_Termek, "CIKKSZ", {"T2", "T1"});
  const std::vector<std::u16string> lines = Run(*repair_);
  EXPECT_EQ(lines, Expected(mt::kRepairGroups));
  // 22 groups with two lines each and the three closing lines make 47.
  EXPECT_EQ(lines.size(), 22u * 2 + 3);
  TVazTable& products = *module_->tbl_T_Termek;
  EXPECT_EQ(TableRecordCount(products), 2);
  // The indexes came through the rebuild.
  products.SetIndexName("CIKKSZ");
  products.First();
  EXPECT_EQ(products.FieldByName("CIKKSZ")->AsString(), "T1");
}

TEST_F(TableRunForms, ARepairFailureIsCountedAndTheRunGoesOn) {
  // Replaces the repair of every table, so the tables other than the failing one count as repaired
  // without being touched.
  TableRepair().RepairTable = [](TVazTable& table) {
    if (table.TableName() == "Nevn") throw std::runtime_error("injected");
  };
  EXPECT_EQ(Run(*repair_), Expected(mt::kRepairGroups, "Nevn"));
}

TEST_F(TableRunForms, ShowingAgainAllowsAnotherRun) {
  RecordIndexes();
  Run(*reindex_);
  // The same window object is shown a second time without pressing the button, so what is checked
  // is the state that showing alone sets up.
  RunModal(*reindex_, [&] {
    EXPECT_TRUE(reindex_->BitBtn2->Enabled());
    EXPECT_EQ(reindex_->Memo1->Lines().Count(), 0);
  });
}

TEST_F(TableRunForms, RenderOffscreen) {
  RecordIndexes();
  Run(*reindex_);
  Render(*reindex_, "QUENDARIL_FORM302_SHOT");
  repair_->FormShow();
  Render(*repair_, "QUENDARIL_FORM303_SHOT");
}

}  // namespace
}  // namespace app
