// The datasets' SaveToFile and the table's BatchMove, which run through the
// batch move of the data exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/dataset_batch_moves.h"
#include "engine/remote/batch_move_runner.h"
#include "engine/remote/vaz_batch_move.h"
#include "platform/dataset/exceptions.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz::components::testing {
namespace {

// Two tables on one database: tests fill source and move its rows to target, through files or
// directly. SetUp installs the runner that SaveToFile and BatchMove need, and TearDown closes both
// tables before the base class takes the database down.
class DatasetBatchMoveTest : public DatabaseComponentTest {
 protected:
  void SetUp() override {
    DatabaseComponentTest::SetUp();
    InstallBatchMoveRunner();
  }
  void TearDown() override {
    source.Close();
    target.Close();
    DatabaseComponentTest::TearDown();
  }
  // S with rows 1..rows (Hungarian names), T empty; both open on DB.
  void Prepare(int rows) {
    CreateT(0, u"S");
    CreateT(0, u"T");
    OpenDb();
    PrepareTable(source, "S");
    // The target is opened on CIKKSZ, the column whose values the tests later hand to FindKey.
    PrepareTable(target, "T", "CIKKSZ");
    for (int i = 1; i <= rows; ++i) {
      source.Append();
      source.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      source.FieldByName("MEGNEV")->SetAsWideString(u"Árvíztűrő " + plat::dataset::Utf8ToUtf16(std::to_string(i)));
      source.FieldByName("ARA")->SetAsFloat(i * 10.0);
      source.Post();
    }
  }
  // Flattens the rows to strings in the table's current order, so two tables can be compared as
  // vectors. It moves the cursor and leaves the table at its end.
  static std::vector<std::string> Rows(TVazTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("CIKKSZ")->AsString() + " " + table.FieldByName("MEGNEV")->AsString() + " " +
                     table.FieldByName("ARA")->AsString());
    return rows;
  }

  TVazTable source;
  TVazTable target;
};

TEST_F(DatasetBatchMoveTest, SaveToFileWritesTheRowsThatBatchMoveBringsBack) {
  Prepare(5);
  struct TCase {
    TVazTableFormat Format;
    const char* Name;
  };
  for (const TCase c : {TCase{tffSDF, "save.txt"}, TCase{tffDBase, "save.dbf"}, TCase{tffMyBase, "save.xml"}}) {
    SCOPED_TRACE(c.Name);
    const std::string file = temp.File(c.Name);
    std::vector<int> percents;
    source.OnProgress = [&](TVazDataSet* sender, int percent, bool&) {
      EXPECT_EQ(sender, &source);
      percents.push_back(percent);
    };
    EXPECT_EQ(source.SaveToFile(file, c.Format), 5);
    EXPECT_FALSE(percents.empty());
    // The codes are plain ASCII, so they can be searched for in the raw bytes of all three
    // formats.
    const std::string bytes = testsupport::ReadFileText(file);
    for (int i = 1; i <= 5; ++i) EXPECT_NE(bytes.find(Cikk(i)), std::string::npos) << i;
    if (c.Format == tffMyBase) continue;  // the exchange reads no XML back
    if (c.Format == tffSDF) {
      // The first field with its quotes and comma is 9 characters long. The import below sets the
      // same quote and separator.
      EXPECT_EQ(bytes.substr(0, 9), "\"C00001\",");
    }
    // Read back into the empty copy.
    target.EmptyTable();
    TVazBatchMove move;
    move.SetVazDataSet(&target);
    move.SetFileName(file);
    move.SetFileType(c.Format);
    move.SetQuote('"');
    move.SetSeparator(',');
    move.SetDirection(bmdImport);
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 5);
    EXPECT_EQ(Rows(target), Rows(source));
    move.SetVazDataSet(nullptr);
  }
  // The table's own batch move from a dataset.
  target.EmptyTable();
  EXPECT_EQ(target.BatchMove(&source, tbmAppend), 5);
  EXPECT_EQ(Rows(target), Rows(source));
}

// Walks one target through append, update and delete. The update counts all 6 source rows, though
// only the first has changed, its ARA going from 10 to 999.
TEST_F(DatasetBatchMoveTest, BatchMoveUpdatesAndDeletesInTheTablesOrder) {
  Prepare(6);
  EXPECT_EQ(target.BatchMove(&source, tbmAppend), 6);
  source.First();
  source.Edit();
  source.FieldByName("ARA")->SetAsFloat(999);
  source.Post();
  EXPECT_EQ(target.BatchMove(&source, tbmUpdate), 6);
  ASSERT_TRUE(target.FindKey({plat::dataset::Variant(Cikk(1))}));
  EXPECT_DOUBLE_EQ(target.FieldByName("ARA")->AsFloat(), 999);
  source.Last();
  source.Delete();
  // Row 6 has just left the source, so its remaining 5 rows take their matches out of the target,
  // and only C00006 stays: 6 - 5 = 1.
  target.BatchMove(&source, tbmDelete);
  EXPECT_EQ(target.RecordCount(), 1);
  ASSERT_TRUE(target.FindKey({plat::dataset::Variant(Cikk(6))}));
}

TEST_F(DatasetBatchMoveTest, WithoutTheBatchMoveTheMovesRaise) {
  Prepare(1);
  // The runner is shared by the whole process, so it is taken away only for this test and
  // installed again at the end.
  SetBatchMoveRunner(nullptr);
  try {
    source.SaveToFile(temp.File("x.txt"), tffSDF);
    FAIL() << "no error";
  } catch (const plat::dataset::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "The batch move is not available");
  }
  EXPECT_THROW(target.BatchMove(&source, tbmAppend), plat::dataset::EDatabaseError);
  InstallBatchMoveRunner();
}

}  // namespace
}  // namespace vaz::components::testing
