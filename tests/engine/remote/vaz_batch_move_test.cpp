// The batch move: moves between two datasets in every mode, file
// transfers with mapping lines, progress and stops, the copy that creates
// its target, and the refusals.
#include "engine/remote/vaz_batch_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/table_exchange.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/dataset/memory_dataset.h"
#include "engine/foundation/text_helpers.h"
#include "tests/support/temp_dir.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;

// Fixture with one batch move between two tables. Source rows carry ARA = i * 10 and target rows
// ARA = i, so after a move the price tells which side a row's values came from. Tests that need
// other tables or files reuse the same three members.
class BatchMoveTest : public DatabaseComponentTest {
 protected:
  void SetUp() override {
    DatabaseComponentTest::SetUp();
    // The name shows up in refusal texts, such as the one starting with "BM:".
    move.SetName("BM");
  }
  void TearDown() override {
    // The move lets go of both datasets before they are closed and before the base fixture takes
    // the database down.
    move.SetVazDataSet(nullptr);
    move.SetDataSet(nullptr);
    source.Close();
    target.Close();
    DatabaseComponentTest::TearDown();
  }
  // Rows `from` .. `to` of CIKKSZ into the table, ARA = i * factor.
  void Fill(const std::u16string& name, int from, int to, double factor) {
    TVazTable table;
    table.SetDatabaseName(temp.path());
    table.SetTableName(plat::dataset::Utf16ToUtf8(name));
    table.Open();
    for (int i = from; i <= to; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      table.FieldByName("MEGNEV")->SetAsString("N" + std::to_string(i));
      table.FieldByName("ARA")->SetAsFloat(i * factor);
      table.Post();
    }
    table.Close();
  }
  // Source S and target T, both of T's columns, opened on DB.
  void Prepare(int source_from, int source_to, int target_from, int target_to) {
    CreateT(0, u"S");
    CreateT(0, u"T");
    if (source_to >= source_from) Fill(u"S", source_from, source_to, 10);
    if (target_to >= target_from) Fill(u"T", target_from, target_to, 1);
    OpenDb();
    PrepareTable(source, "S");
    // The target is opened on the CIKKSZ index, which the key lookups of AraOf and the tests go
    // through. The source has no index set.
    PrepareTable(target, "T", "CIKKSZ");
    move.SetVazDataSet(&target);
    move.SetDataSet(&source);
    // Import means from the DataSet into the VazDataSet, here from S into T; an export runs the
    // other way.
    move.SetDirection(bmdImport);
  }
  // Moves the target's cursor to the key. A missing key is reported as a failure with its text,
  // but the function still returns a price, so read that failure first.
  double AraOf(const std::string& key) {
    EXPECT_TRUE(target.FindKey({plat::dataset::Variant(key)})) << key;
    return target.FieldByName("ARA")->AsFloat();
  }
  // The message of the database error Execute raises.
  std::string Refusal() {
    try {
      move.Execute();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "(no error)";
  }

  TVazBatchMove move;
  TVazTable source;
  TVazTable target;
};

TEST_F(BatchMoveTest, AppendUpdateUpdatesSharedKeysAndAppendsTheOthers) {
  Prepare(1, 1000, 501, 1000);
  move.SetMode(tbmAppendUpdate);
  move.Execute();
  // Keys 501 to 1000 exist on both sides and are updated, 1 to 500 are appended; both kinds count
  // as moved, which gives 1000.
  EXPECT_EQ(move.MovedCount(), 1000);
  EXPECT_EQ(target.RecordCount(), 1000);
  // The target held 501 before, so 5010 proves the update. Key 7 was in the source alone and
  // arrives with 70.
  EXPECT_DOUBLE_EQ(AraOf(Cikk(501)), 5010);
  EXPECT_DOUBLE_EQ(AraOf(Cikk(1000)), 10000);
  EXPECT_DOUBLE_EQ(AraOf(Cikk(7)), 70);
}

TEST_F(BatchMoveTest, DeleteRemovesFoundKeysAndCountsNothing) {
  Prepare(4, 6, 1, 10);
  move.SetMode(tbmDelete);
  move.Execute();
  // Source keys 4, 5 and 6 remove three of the ten target rows, yet MovedCount stays 0: the effect
  // shows in the record count alone.
  EXPECT_EQ(move.MovedCount(), 0);
  EXPECT_EQ(target.RecordCount(), 7);
  EXPECT_FALSE(target.FindKey({plat::dataset::Variant(Cikk(5))}));
  EXPECT_TRUE(target.FindKey({plat::dataset::Variant(Cikk(7))}));
}

TEST_F(BatchMoveTest, UpdateChangesFoundKeysOnly) {
  Prepare(1, 6, 4, 10);
  move.SetMode(tbmUpdate);
  move.Execute();
  // Only 4, 5 and 6 are on both sides. Keys 1 to 3 are not appended, so the target keeps its 7
  // rows, and key 8, absent from the source, keeps its own price 8.
  EXPECT_EQ(move.MovedCount(), 3);
  EXPECT_EQ(target.RecordCount(), 7);
  EXPECT_DOUBLE_EQ(AraOf(Cikk(5)), 50);
  EXPECT_DOUBLE_EQ(AraOf(Cikk(8)), 8);
}

TEST_F(BatchMoveTest, AStopAtZeroIsIgnoredAndAStopAtHalfEndsAfterTheRecord) {
  Prepare(1, 10, 1, 0);
  std::vector<int> seen;
  move.SetOnProgress([&](TVazBatchMove* sender, int32_t percent, bool& stop) {
    EXPECT_EQ(sender, &move);
    seen.push_back(percent);
    // The request at 0 percent comes before any row has moved and has no effect. The one at 50
    // ends the run with the fifth of ten rows in the target and no further call.
    stop = percent == 0 || percent >= 50;
  });
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 5);
  EXPECT_EQ(target.RecordCount(), 5);
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50}));
}

TEST_F(BatchMoveTest, AFilteredSourceOfManyRowsMovesEveryRow) {
  CreateT(0, u"S");
  // Filled through a text import: the quickest way to 12,000 rows.
  std::string text;
  for (int i = 1; i <= 12000; ++i) text += Cikk(i) + ";N;" + std::to_string(i) + "\r\n";
  testsupport::WriteFileText(temp.File("rows.txt"), text);
  OpenDb();
  PrepareTable(source, "S");
  // The table under test is the move's VazDataSet in both halves: first it is filled from the
  // file, later it is read as the source of the export.
  move.SetVazDataSet(&source);
  move.SetFileName(temp.File("rows.txt"));
  move.SetFileType(tffSDF);
  move.SetSeparator(';');
  move.Execute();
  ASSERT_EQ(move.MovedCount(), 12000);
  // Every row passes the filter, whose count is not told (-1) from 10,000
  // rows on.
  source.SetFilterMethod(tfeIncremental);
  source.SetFilter("ARA > 0");
  source.SetFiltered(true);
  EXPECT_EQ(source.RecordCount(), -1);
  // The filter is taken off again so that the table starts the export unfiltered; the last two
  // checks then show that the move left no filter of its own behind.
  source.SetFiltered(false);
  source.SetFilter("");
  testsupport::TMemoryDataSet memory;
  // The memory dataset has a single column, CIKKSZ; the table's other columns have no counterpart
  // there.
  memory.AddColumn("CIKKSZ", plat::dataset::ftString, 20);
  memory.Open();
  // The file name from the import is still set, but with a DataSet assigned the rows go there.
  move.SetDataSet(&memory);
  move.SetDirection(bmdExport);
  // This filter belongs to the move, not to the table. All 12,000 rows pass it, so the count stays
  // untold as above, and the move must still reach the last row.
  move.SetFilter("ARA > 0");
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 12000);
  EXPECT_EQ(memory.StoredCount(), 12000);
  EXPECT_FALSE(source.Filtered());
  EXPECT_EQ(source.Filter(), "");
}

TEST_F(BatchMoveTest, FileImportMappingLinesNameFileColumnsByNumber) {
  Prepare(1, 0, 1, 0);
  testsupport::WriteFileText(temp.File("in.txt"), "\"x\";\"Csavar\";1\r\n\"y\";\"Anya\";2\r\n");
  // Without a DataSet the move works on the named file.
  move.SetDataSet(nullptr);
  move.SetFileName(temp.File("in.txt"));
  move.SetFileType(tffSDF);
  move.SetQuote('"');
  move.SetSeparator(';');
  // Each line reads target=source, with $n for the n-th file column counted from 1. Blanks around
  // either name are ignored, as the second line shows.
  move.SetMappings({"CIKKSZ=$1", " MEGNEV = $2 "});
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 2);
  EXPECT_EQ(move.ProblemCount(), 0);
  ASSERT_TRUE(target.FindKey({plat::dataset::Variant("y")}));
  EXPECT_EQ(target.FieldByName("MEGNEV")->AsString(), "Anya");
  // The file has a third column, but no mapping names it, so ARA stays null.
  EXPECT_TRUE(target.FieldByName("ARA")->IsNull());

  // A bare number is not a column reference, and an empty source is refused as well. On the target
  // side $9 lies beyond the table's five columns, and ID cannot be assigned while record ids are
  // drawn anew.
  const struct {
    std::vector<std::string> mappings;
    std::string refusal;
  } refused[] = {
      {{"MEGNEV=2"}, "Wrong source column name '2'"},
      {{"MEGNEV="}, "Wrong source column name ''"},
      {{"NINCS=$1"}, "Wrong target column name 'NINCS'"},
      {{"$9=$1"}, "Wrong target column name '$9'"},
      {{"ID=$1"}, "Must not import into AutoInc field \"ID\" if property RecalcAutoInc is set"},
  };
  for (const auto& c : refused) {
    move.SetMappings(c.mappings);
    EXPECT_EQ(Refusal(), c.refusal);
  }
  // A price that does not convert is a problem; the other row goes in.
  testsupport::WriteFileText(temp.File("in.txt"), "\"z\";\"Alatet\";abc\r\n\"w\";\"Ek\";4\r\n");
  move.SetMappings({"CIKKSZ=$1", "ARA=$3"});
  move.Execute();
  // Both counts belong to the latest run alone; the two rows of the first import are not included.
  EXPECT_EQ(move.MovedCount(), 1);
  EXPECT_EQ(move.ProblemCount(), 1);
  // Two rows from the first import and one from this one. The refused mappings in between have
  // added nothing.
  EXPECT_EQ(target.RecordCount(), 3);

  move.SetMappings({});
  move.SetFileType(tffMyBase);
  EXPECT_EQ(Refusal(), "Cannot import from this table format.");
}

TEST_F(BatchMoveTest, RefusalsBeforeAnythingMoves) {
  Prepare(1, 3, 1, 0);
  // With neither dataset nor file set, the missing VivedAZ dataset is what gets reported.
  TVazBatchMove empty;
  empty.SetName("Empty");
  try {
    empty.Execute();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "No VivedAZ data set defined for batch move Empty.");
  }
  // No file name has been set in this test, so taking the dataset away leaves the move without any
  // other side.
  move.SetDataSet(nullptr);
  EXPECT_EQ(Refusal(), "BM: Either FileName or DataSet must be set for batch move.");
  testsupport::TMemoryDataSet memory;
  memory.AddColumn("CIKKSZ", plat::dataset::ftString, 20);
  memory.Open();
  move.SetDataSet(&memory);
  move.SetDirection(bmdExport);
  move.SetMode(tbmUpdate);
  EXPECT_EQ(Refusal(), "Export to non-VivedAZ table only works in append mode");
  move.SetMode(tbmAppend);
  // On export the left side names a column of the memory dataset and the right side one of the
  // table. The next mapping fails on the right: the table has five columns, so $7 does not exist.
  move.SetMappings({"NINCS=CIKKSZ"});
  EXPECT_EQ(Refusal(), "Unknown target column name \"NINCS\".");
  move.SetMappings({"CIKKSZ=$7"});
  EXPECT_EQ(Refusal(), "Unknown source column name \"$7\".");
  EXPECT_EQ(memory.StoredCount(), 0);

  // Into the table: its record-id column takes no value while ids are
  // drawn anew.
  move.SetDataSet(&source);
  move.SetDirection(bmdImport);
  move.SetMappings({"ID=CIKKSZ"});
  EXPECT_EQ(Refusal(), "VazBatchMove cannot assign to AutoInc field \"ID\", if property RecalcAutoInc is set");
  EXPECT_EQ(target.RecordCount(), 0);
  // A file transfer needs the table open.
  move.SetDataSet(nullptr);
  // The file is never created; the closed table is reported before that could matter.
  move.SetFileName(temp.File("none.txt"));
  target.Close();
  EXPECT_EQ(Refusal(), "VivedAZ data set for batch move is not open.");
  // A table that is neither open nor tied to a database gets a message of its own, with its name
  // in it.
  TVazTable loose;
  loose.SetName("Loose");
  move.SetVazDataSet(&loose);
  EXPECT_EQ(Refusal(), "VivedAZ data set Loose must be open or have database set.");
}

TEST_F(BatchMoveTest, CopyIntoLevelThreeRecreatesTheTargetWithIdentifierNames) {
  OpenDb();
  // A level-3 source.
  source.SetDatabaseName("DB");
  source.SetTableName("FORRAS");
  // Set before CreateTable, so that the table is created at this level. The copy below must take
  // it over.
  source.SetTableLevel(3);
  source.FieldDefsVaz().Add("CIKKSZ", dtString, 10);
  source.FieldDefsVaz().Add("ARA", dtFloat, 0);
  source.CreateTable();
  source.Open();
  for (int i = 1; i <= 3; ++i) {
    source.Append();
    source.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
    source.FieldByName("ARA")->SetAsFloat(i * 1.5);
    source.Post();
  }
  // An existing target with other columns and a row.
  CreateT(0, u"CEL");
  // The old table has a LEIR column and one row, so the checks can tell whether it is still there
  // or has been replaced.
  Fill(u"CEL", 1, 1, 1);
  target.SetDatabaseName("DB");
  target.SetTableName("CEL");
  // In an export the VazDataSet is the side read from, so the two members keep the roles their
  // names suggest.
  move.SetVazDataSet(&source);
  move.SetDataSet(&target);
  move.SetDirection(bmdExport);
  move.SetMode(tbmCopy);
  // A mapping whose source is missing refuses before the target goes.
  move.SetMappings({"CIKKSZ=CIKKSZ", "\xC3\x81r [Ft]=NINCS"});
  EXPECT_EQ(Refusal(), "Unknown source column name \"NINCS\".");
  target.Open();
  EXPECT_EQ(target.RecordCount(), 1);
  EXPECT_NE(target.FindField("LEIR"), nullptr);
  // Opened only to look; it is closed again before the copy replaces the table.
  target.Close();

  move.SetMappings({"CIKKSZ=CIKKSZ", "\xC3\x81r [Ft]=ARA"});
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 3);
  // The copy leaves the new target open, so its level and fields can be checked directly.
  ASSERT_TRUE(target.Active());
  EXPECT_EQ(target.TableLevel(), 3);
  // The requested name has a blank and brackets. The expected field name is worked out with
  // MakeIdentifier instead of being written down here.
  const std::string made = plat::dataset::Utf16ToUtf8(MakeIdentifier(u"\u00C1r [Ft]"));
  ASSERT_NE(target.FindField(made), nullptr) << made;
  EXPECT_EQ(target.FindField("LEIR"), nullptr);
  EXPECT_EQ(target.RecordCount(), 3);
  target.Last();
  // The third source row holds 3 * 1.5 = 4.5, read through the renamed column.
  EXPECT_DOUBLE_EQ(target.FieldByName(made)->AsFloat(), 4.5);
}

TEST(BatchMoveRelay, PercentagesRoundHalvesToEven) {
  const struct {
    int32_t done, total, percent;
  } cases[] = {{1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {1, 2, 50}, {0, 0, 0}, {7, 0, 100}, {1, 3, 33}, {2, 3, 67}};
  for (const auto& c : cases) EXPECT_EQ(TVazBatchMove::RelayPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  // With no batch move executing the relay never asks to stop.
  EXPECT_EQ(TVazBatchMove::ProgressRelay(1, 2), 0);
}

// The relay is a static function, so it has to know which batch move is running. An inner move
// started from the outer one's handler takes that place for a while, and the outer one must have
// it back afterwards.
TEST_F(BatchMoveTest, ABatchMoveInsideAnotherProgressHandlerGivesTheRelayBack) {
  Prepare(1, 3, 1, 0);
  std::string text;
  // Keys 11 to 20 stay clear of the keys 1 to 3 that the inner move appends to the same target.
  for (int i = 11; i <= 20; ++i) text += Cikk(i) + ";N;" + std::to_string(i) + "\r\n";
  testsupport::WriteFileText(temp.File("outer.txt"), text);
  TVazBatchMove outer;
  outer.SetVazDataSet(&target);
  outer.SetFileName(temp.File("outer.txt"));
  outer.SetFileType(tffSDF);
  outer.SetSeparator(';');
  int outer_calls = 0;
  int calls_after_inner = 0;
  bool inner_done = false;
  outer.SetOnProgress([&](TVazBatchMove* sender, int32_t, bool&) {
    // Checked on every call, so a relay still pointing at the inner move after its end would fail
    // here or leave the count below too low.
    EXPECT_EQ(sender, &outer);
    ++outer_calls;
    if (inner_done) ++calls_after_inner;
    // Exactly the second call starts the inner move, so it runs once, in the middle of the outer
    // import.
    if (outer_calls == 2) {
      // A dataset move of three rows, with its own handler.
      move.SetOnProgress([&](TVazBatchMove* inner_sender, int32_t, bool&) { EXPECT_EQ(inner_sender, &move); });
      move.Execute();
      inner_done = true;
    }
  });
  outer.Execute();
  EXPECT_EQ(outer.MovedCount(), 10);
  EXPECT_TRUE(inner_done);
  EXPECT_GT(calls_after_inner, 5);
  // Ten rows from the file and three from the inner move.
  EXPECT_EQ(target.RecordCount(), 13);
}

// Link and Relation columns between two tables: by record id the link
// travels as its number and the relation list is left empty; by indication
// both travel as the texts the dataset shows.
TEST_F(BatchMoveTest, LinkAndRelationColumnsMoveByRecordIdOrByIndication) {
  const TVazFieldSpec customers[] = {Field(u"Id", ctRecordId, 0, u"Name"), Field(u"Name", ctWideString, 20)};
  CreateTable(u"Customers", customers, {});
  const TVazFieldSpec words[] = {Field(u"Word", ctString, 20), Field(u"No", ctRecordId, 0, u"Word")};
  CreateTable(u"Words", words, {});
  const TVazFieldSpec orders[] = {Field(u"Id", ctRecordId, 0, u""), Field(u"K", ctLongInt, 0, {}, kNullable),
                                  Field(u"CustomerId", ctLink, 0, u"Customers", kNullable),
                                  Field(u"Words", ctRelation, 0, u"Words", kNullable)};
  CreateTable(u"Src", orders, {});
  CreateTable(u"DstId", orders, {});
  CreateTable(u"DstText", orders, {});
  OpenDb();
  // Appends one row per value and fills just the named field. The record ids follow the order of
  // the list: Kovacs gets 1 and Szabo 2, as the expected numbers below show.
  const auto fill = [this](const std::string& name, const std::string& field,
                           std::initializer_list<const char*> values) {
    TVazTable table;
    PrepareTable(table, name);
    for (const char* value : values) {
      table.Append();
      table.FieldByName(field)->SetAsString(value);
      table.Post();
    }
  };
  fill("Customers", "Name", {"Kovacs", "Szabo"});
  fill("Words", "Word", {"alma", "korte"});
  PrepareTable(source, "Src");
  const struct {
    const char* customer;
    const char* words;
  } rows[] = {{"Szabo", "alma/korte"}, {"Kovacs", "korte"}};
  // Szabo, customer 2, comes first, so a customer number cannot be mistaken for the position of
  // the row.
  for (const auto& row : rows) {
    source.Append();
    source.FieldByName("K")->SetAsInteger(source.RecordCount() + 1);
    source.FieldByName("CustomerId")->SetAsString(row.customer);
    source.FieldByName("Words")->SetAsString(row.words);
    source.Post();
  }
  const struct {
    const char* table;
    TVazAdlBatchMode mode;
    std::vector<std::string> expected;  // per row: customer, its number, the words
  } cases[] = {
      {"DstId", tamRecordId, {"Szabo 2 ", "Kovacs 1 "}},
      {"DstText", tamIndication, {"Szabo 2 alma/korte", "Kovacs 1 korte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The target member serves both cases, so it is closed before it is prepared for another
    // table.
    target.Close();
    PrepareTable(target, c.table);
    move.SetVazDataSet(&target);
    move.SetDataSet(&source);
    move.SetDirection(bmdImport);
    move.SetMode(tbmAppend);
    move.SetAdlBatchMode(c.mode);
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 2);
    // Closed and opened again so that the rows compared are read afresh after the move.
    target.Close();
    target.Open();
    std::vector<std::string> got;
    for (target.First(); !target.Eof(); target.Next()) {
      plat::dataset::TField* link = target.FieldByName("CustomerId");
      got.push_back(link->AsString() + " " + std::to_string(link->AsInteger()) + " " +
                    target.FieldByName("Words")->AsString());
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace vaz::components::testing
