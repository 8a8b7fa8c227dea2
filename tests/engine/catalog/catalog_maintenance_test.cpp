// Catalog maintenance over real tables: checking tables into a
// "CheckResults" table, compacting and backing up the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/compound_file.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {
namespace {

// One finding: table name, object type, object name, severity, text.
using TFinding = std::tuple<std::string, int, std::string, int, std::string>;

// Supplies tables with a known damage and reads the findings back as plain tuples that can be
// compared. The backup tests derive from it to work on the same three tables.
class CatalogMaintenance : public CatalogTest {
 protected:
  // Tables A, B and C open under 1, 2 and 3, each with an index ById and
  // three records; the tables named in `damaged` lose every index entry.
  TVazCatalog& OpenThree(const std::set<std::u16string>& damaged) {
    const char16_t* names[] = {u"A", u"B", u"C"};
    // The tables are created through the session, before the catalog is opened, so the catalog
    // meets them as existing files.
    for (const char16_t* name : names)
      EXPECT_NE(session_.Create(name, 6, {{u"Id", ctLongInt}}, {{u"ById", u"Id"}}), nullptr);
    TVazCatalog& catalog = OpenCatalog();
    for (const char16_t* name : names) {
      // The indexes 1, 2 and 3 follow from this order of opening; tests name the tables by these
      // numbers.
      const TVazRltnIdx idx = catalog.OpenTable(name, u"", kAccessRights, true, false, false);
      EXPECT_GT(idx, 0) << LastErrorText();
      TVazAccessor& a = *catalog.GetAccessor(idx);
      for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(a.Append(), 0);
        EXPECT_EQ(a.SetAsStringA(1, std::to_string(id), false), 0);
        EXPECT_EQ(a.Post(), 0) << LastErrorText();
      }
      // The index is cleared after the records are posted. The table then has three records and
      // ById no entry, which is the mismatch the check reports; cleared earlier, the index would
      // be filled again by the posts.
      if (damaged.count(name) != 0) {
        auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(idx));
        EXPECT_EQ(table->GetIndexFile(0)->Clear_Index(), 0);
      }
    }
    return catalog;
  }

  std::vector<TFinding> Findings(TVazRltnIdx results_idx) {
    std::vector<TFinding> rows;
    TVazRelation* results = catalog_->GetRelation(results_idx);
    EXPECT_NE(results, nullptr);
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // a missing table has to be turned away here.
    if (results == nullptr) return rows;
    std::vector<uint8_t> rec(static_cast<size_t>(results->RecordSize()));
    // The records are taken to be numbered 1 to RecordCount without gaps: the table has just been
    // filled and nothing was deleted from it.
    for (int32_t r = 1; r <= results->RecordCount(); ++r) {
      EXPECT_EQ(results->ReadRecord(r, rec.data()), 0);
      std::string table_name, object_name, text;
      uint8_t type = 0, severity = 0;
      // The columns in order are table name, object type, object name, severity and text, the same
      // order as in TFinding. Type and severity are read as single bytes and widen to int in the
      // tuple.
      results->GetAnsiString(rec.data(), 1, table_name);
      results->GetUInt8(rec.data(), 2, type);
      results->GetAnsiString(rec.data(), 3, object_name);
      results->GetUInt8(rec.data(), 4, severity);
      results->GetAnsiString(rec.data(), 5, text);
      rows.emplace_back(table_name, type, object_name, severity, text);
    }
    return rows;
  }
};

TEST_F(CatalogMaintenance, CheckingEveryTableGathersAllFindingsInOneResultTable) {
  TVazCatalog& catalog = OpenThree({u"A", u"B", u"C"});
  // Index 0 asks for every open table. A positive result is the index under which the new result
  // table is open.
  const int16_t results = catalog.CheckTable(0, nullptr);
  // 1 to 3 are taken by A, B and C, so the result table must lie above them.
  ASSERT_GT(results, 3) << LastErrorText();
  // rfind with position 0 looks at the start only: the name has to begin with "CheckResults" and
  // may go on after it.
  EXPECT_EQ(Utf16ToUtf8(catalog.GetRelation(results)->Name()).rfind("CheckResults", 0), 0u);
  const std::vector<TFinding> expected{{"A", 3, "ById", 2, "Index has wrong number of items"},
                                       {"B", 3, "ById", 2, "Index has wrong number of items"},
                                       {"C", 3, "ById", 2, "Index has wrong number of items"}};
  std::vector<TFinding> got;
  // Only the findings about the number of items are compared; the check may report more about an
  // emptied index.
  for (const TFinding& f : Findings(results))
    if (std::get<4>(f) == "Index has wrong number of items") got.push_back(f);
  // The order counts too: the findings come table by table in the order of the relation indexes.
  EXPECT_EQ(got, expected);
  // The result table is temporary: closing it deletes it.
  EXPECT_TRUE(catalog.GetRelation(results)->Temporary);
}

TEST_F(CatalogMaintenance, CheckingOneTableReportsOnlyThatTable) {
  TVazCatalog& catalog = OpenThree({u"A", u"C"});
  // A is damaged, B is whole and C is damaged. Checking 1 must name A alone; checking 2 must find
  // nothing, though damaged tables are open beside it. The result table of the first round stays
  // open, so each round reads through its own index.
  for (TVazRltnIdx idx : {1, 2}) {
    SCOPED_TRACE(idx);
    const int16_t results = catalog.CheckTable(idx, nullptr);
    ASSERT_GT(results, 3) << LastErrorText();
    std::set<std::string> tables;
    for (const TFinding& f : Findings(results)) tables.insert(std::get<0>(f));
    EXPECT_EQ(tables, idx == 1 ? std::set<std::string>{"A"} : std::set<std::string>{});
  }
}

TEST_F(CatalogMaintenance, CheckingAnEmptyRelationIndexDoesNothing) {
  TVazCatalog& catalog = OpenThree({});
  // No relation is open under 200. The answer is 0, neither an error nor the index of a table, and
  // the count below shows that no empty result table was left behind.
  EXPECT_EQ(catalog.CheckTable(200, nullptr), 0);
  EXPECT_EQ(catalog.RelationCount(), 3);
}

TEST_F(CatalogMaintenance, ProgressReachesTheCheckOfEachTable) {
  TVazCatalog& catalog = OpenThree({});
  std::vector<std::string> objects;
  // The callback notes the name of the object being checked and returns 0 each time, which lets
  // the check run on.
  const int16_t results = catalog.CheckTable(0, [&](int32_t, int32_t, int16_t, std::u16string_view name) -> int16_t {
    objects.push_back(Utf16ToUtf8(name));
    return 0;
  });
  ASSERT_GT(results, 3);
  // Each table has one index, and all three are named ById, so one call for each gives the same
  // name three times.
  EXPECT_EQ(objects, (std::vector<std::string>{"ById", "ById", "ById"}));
  // Whole tables still yield a result table, only without records.
  EXPECT_TRUE(Findings(results).empty());
}

TEST_F(CatalogMaintenance, CompressingADirectoryDatabaseChangesNothing) {
  TVazCatalog& catalog = OpenThree({});
  EXPECT_EQ(catalog.CompressDatabase(), 0);
  EXPECT_EQ(catalog.RelationCount(), 3);
}

// A catalog whose data lie in one compound file.
class CatalogCompress : public CatalogTest {
 protected:
  // The compound file has to be created and open, and the services pointed at it, before
  // OpenCatalog, because the catalog reaches its data through the services.
  void OpenSingleFile() {
    compound_.SetFileName(Utf8ToUtf16(files_.File("db.vazd")));
    compound_.NewFile();
    compound_.Open();
    Services().SetDatabaseType(dbtSingleFile);
    Services().SetDataFileSystem(&compound_);
    OpenCatalog();
  }
  // This body runs before compound_ is destroyed, and compound_ goes before the base fixture does.
  // So the catalog is closed while its file system still exists, and the services are then turned
  // back to the session's own, or the base would be left with a pointer to a dead object.
  ~CatalogCompress() override {
    catalog_->Close();
    Services().SetDataFileSystem(&session_.FileSystem());
    Services().SetDatabaseType(dbtDbDirectory);
  }
  // Declared before compound_ and therefore destroyed after it: the directory outlives the object
  // that works on a file in it.
  testsupport::TempDir files_;
  TvwCompoundFileIntf compound_;
};

TEST_F(CatalogCompress, ASingleFileDatabaseIsCompacted) {
  OpenSingleFile();
  // A file written and deleted again leaves free tiles behind.
  const TvwFileHandle gone = compound_.CreateFile(u"gone.txt");
  ASSERT_TRUE(TvwFileSystem::IsValidHandle(gone));
  const std::vector<char> data(100000, 'x');
  ASSERT_EQ(compound_.FileWrite(gone, 0, data.data(), static_cast<int32_t>(data.size())), 100000);
  // The handle must be given back before the file is deleted and the database compacted; a file
  // still open makes CompressDatabase fail, as the next test shows.
  compound_.CloseFile(gone);
  ASSERT_TRUE(compound_.DeleteFile(u"gone.txt"));
  // Measured after the deletion, so whatever the file loses below is the work of the compaction
  // alone.
  const auto size = std::filesystem::file_size(files_.File("db.vazd"));
  EXPECT_EQ(catalog_->CompressDatabase(), 0) << LastErrorText();
  EXPECT_LT(std::filesystem::file_size(files_.File("db.vazd")), size);
}

TEST_F(CatalogCompress, AFileHeldOpenFailsWithError3AndTheEngineResult) {
  OpenSingleFile();
  const TvwFileHandle held = compound_.CreateFile(u"held.txt");
  ASSERT_TRUE(TvwFileSystem::IsValidHandle(held));
  // The return value only says that the engine failed. The code 3 and the text with the database's
  // file name have to be fetched from the last error.
  EXPECT_EQ(catalog_->CompressDatabase(), TVazCatalog::kEngineErrorResult);
  EXPECT_EQ(LastError(), 3);
  EXPECT_NE(LastErrorText().find("db.vazd"), std::string::npos) << LastErrorText();
  // Given back by hand, as the fixture's destructor knows nothing of this handle.
  compound_.CloseFile(held);
}

class CatalogFullText : public CatalogTest {
 protected:
  CatalogFullText() {
    // The list has to exist before a session can be added to it; the destructor undoes the steps
    // in reverse, after closing the catalog.
    InitSessionList();
    handle_ = SessionList()->AddSession(new CatalogSession(*catalog_, Services()));
  }
  ~CatalogFullText() override {
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }

  // Texts(Id, Title, Words) whose Relation column Words links to the
  // keyword table Words(Word, Count, No), open with its tables; one record
  // per title.
  // With `id` "_XXX" the texts are kept in a B+ data file.
  TVazRltnIdx OpenTexts(const std::vector<std::string>& titles, const std::u16string& id = u"Id") {
    // The list must have given the session the same handle the services run under, or a lookup by
    // that handle would miss this session.
    EXPECT_EQ(handle_, Services().SessionHdl());
    // Words comes first because the Relation column of Texts refers to it by name.
    MakeTable(u"Words", {{u"Word", ctString, 20}, {u"Count", ctInt16}, {u"No", ctRecordId, 1, 0, u"Word,No"}});
    TVazCatalog& catalog = OpenCatalog();
    TVazColumnDefs columns;
    columns.Add(new TVazRecordIdColumnDef(id, TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
    columns.Add(u"Title", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", 6),
                static_cast<uint16_t>(kColNullable));
    columns.Add(new TVazAdlColumnDef(u"Words", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Words"));
    EXPECT_EQ(catalog.CreateTable(u"Texts", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
              0)
        << LastErrorText();
    // Opening Texts brings in Words and the table of pairs as well, which the two lookups below
    // confirm.
    const TVazRltnIdx idx = catalog.OpenTable(u"Texts", u"", kAccessRights, true, false, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    // The catalog resolved the links between the three tables.
    EXPECT_GT(catalog.FindRltnIdx(u"Words"), 0);
    EXPECT_GT(catalog.FindRltnIdx(u"Texts!rel_Words"), 0);
    // The expectation above does not stop the function, and without a table there is no accessor
    // to fill it through.
    if (idx <= 0) return idx;
    TVazAccessor& a = *catalog.GetAccessor(idx);
    for (const std::string& title : titles) {
      EXPECT_EQ(a.Append(), 0);
      EXPECT_EQ(a.SetAsStringA(2, title, false), 0);
      EXPECT_EQ(a.Post(), 0) << LastErrorText();
    }
    return idx;
  }

  // The words of the keyword table, in record order.
  std::vector<std::string> Words() {
    std::vector<std::string> words;
    TVazRelation* keywords = catalog_->FindRelation(u"Words");
    EXPECT_NE(keywords, nullptr);
    if (keywords == nullptr) return words;
    std::vector<uint8_t> rec(static_cast<size_t>(keywords->RecordSize()));
    for (int32_t r = 1; r <= keywords->RecordCount(); ++r) {
      EXPECT_EQ(keywords->ReadRecord(r, rec.data()), 0);
      std::string word;
      keywords->GetAnsiString(rec.data(), 1, word);
      words.push_back(word);
    }
    // Sorting makes the result independent of the order in which the index build appended the
    // words, so tests can compare it with an alphabetical list.
    std::sort(words.begin(), words.end());
    return words;
  }

  int16_t handle_ = 0;
  testsupport::TempDir files_;
};

TEST_F(CatalogFullText, TheIndexHoldsTheWordsOfTheTextsButTheStopWords) {
  const TVazRltnIdx texts = OpenTexts({"alma korte", "korte szilva", "a szilva"});
  const std::string stop_words = files_.File("stop.txt");
  // One stop word to a line.
  testsupport::WriteFileText(stop_words, "a\nkorte\n");
  int32_t size_rel = 0, size_index = 0, records_read = 0;
  ASSERT_EQ(catalog_->CreateFullTextIndex(texts, u"Words", u"Title", u"", 0, 0, Utf8ToUtf16(stop_words), 0, 0, nullptr,
                                          size_rel, size_index, records_read),
            0)
      << LastErrorText();
  // Without "a" and "korte" the texts leave "alma" for record 1 and "szilva" for records 2 and 3.
  // That makes 2 words, 3 pairs of text and word, and 3 records read.
  EXPECT_EQ(Words(), (std::vector<std::string>{"alma", "szilva"}));
  EXPECT_EQ(size_index, 2);
  EXPECT_EQ(size_rel, 3);
  EXPECT_EQ(records_read, 3);
}

TEST_F(CatalogFullText, WithoutAStopWordFileEveryWordCounts) {
  const TVazRltnIdx texts = OpenTexts({"alma korte", "a"});
  int32_t size_rel = 0, size_index = 0, records_read = 0;
  // An empty name and the name of a file that does not exist both count as no stop words. The
  // second round builds over the index of the first and must give the same words, none of them
  // twice.
  for (const std::string& file : {std::string(), files_.File("missing.txt")}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(catalog_->CreateFullTextIndex(texts, u"Words", u"Title", u"", 0, 0, Utf8ToUtf16(file), 0, 0, nullptr,
                                            size_rel, size_index, records_read),
              0)
        << LastErrorText();
    EXPECT_EQ(Words(), (std::vector<std::string>{"a", "alma", "korte"}));
  }
}

TEST_F(CatalogFullText, AnUnknownColumnIsRefused) {
  const TVazRltnIdx texts = OpenTexts({"alma"});
  // 7 marks the outputs, so that a change by a refused call can be seen.
  int32_t size_rel = 7, size_index = 7, records_read = 7;
  EXPECT_LT(catalog_->CreateFullTextIndex(texts, u"Words", u"Nothing", u"", 0, 0, u"", 0, 0, nullptr, size_rel,
                                          size_index, records_read),
            0);
  // Title exists but is a text column, so it cannot serve as the Relation column that carries the
  // index.
  EXPECT_LT(catalog_->CreateFullTextIndex(texts, u"Title", u"Title", u"", 0, 0, u"", 0, 0, nullptr, size_rel,
                                          size_index, records_read),
            0);
  // Still the mark: both calls were refused before any count of records was stored.
  EXPECT_EQ(records_read, 7);
}

// A table of the B+ data file numbers its records by id: after deletes the
// numbers run above the count, and the index build, a search, the check and
// an index rebuild reach every record all the same, and each once.
TEST_F(CatalogFullText, ABPlusTableIsIndexedSearchedCheckedAndRebuiltUpToItsHighestRecord) {
  std::vector<std::string> titles;
  // Even records hold "paros cim", odd ones "paratlan cim", so a search for "paros" must hit
  // exactly the even numbers that are still there.
  for (int k = 1; k <= 1000; ++k) titles.push_back(std::string(k % 2 == 0 ? "paros" : "paratlan") + " cim");
  const TVazRltnIdx texts = OpenTexts(titles, u"_XXX");
  auto* table = dynamic_cast<TVazBaseTable*>(catalog_->GetRelation(texts));
  ASSERT_NE(table, nullptr);
  TVazAccessor& a = *catalog_->GetAccessor(texts);
  std::vector<int32_t> live;
  for (int32_t r = 1; r <= 1000; ++r) {
    // Every third record goes: 333 of 1000, which leaves 667. The numbers of the others stay as
    // they are.
    if (r % 3 != 0) {
      live.push_back(r);
      continue;
    }
    ASSERT_EQ(a.GotoRecord(r), 0) << r;
    ASSERT_EQ(a.DeleteRecord(), 0) << r << " " << LastErrorText();
  }
  ASSERT_EQ(table->RecordCount(), 667);
  // The gap between 667 and 1000 is the point of the test: a loop that ran only up to the record
  // count would miss every record above 667.
  ASSERT_EQ(table->HighestRecordNo(), 1000);

  int32_t size_rel = 0, size_index = 0, records_read = 0;
  ASSERT_EQ(catalog_->CreateFullTextIndex(texts, u"Words", u"Title", u"", 0, 0, u"", 0, 0, nullptr, size_rel,
                                          size_index, records_read),
            0)
      << LastErrorText();
  EXPECT_EQ(records_read, 667);
  // Each of the 667 texts has two words and neither is a stop word, so there are 1334 pairs over
  // only three different words.
  EXPECT_EQ(size_rel, 2 * 667);
  EXPECT_EQ(Words(), (std::vector<std::string>{"cim", "paratlan", "paros"}));

  TVazFulltextResult hits(0);
  ASSERT_EQ(table->SearchFullText3(u"Words", u"paros", hits, kFtApplySet, nullptr), 0) << LastErrorText();
  std::vector<int32_t> found, expected;
  // The loop runs through the deleted numbers as well, so a hit on one of them would show.
  // Expected are the even numbers not divisible by 3: 500 less the 166 multiples of 6, that is
  // 334.
  for (int32_t r = 1; r <= 1000; ++r) {
    if (hits.IsIncluded(r)) found.push_back(r);
    if (r % 2 == 0 && r % 3 != 0) expected.push_back(r);
  }
  EXPECT_EQ(found, expected);

  const int16_t results = catalog_->CheckTable(texts, nullptr);
  ASSERT_GT(results, 0) << LastErrorText();
  // No findings: the gaps in the numbering must not be taken for missing records or surplus index
  // entries.
  EXPECT_EQ(catalog_->GetRelation(results)->RecordCount(), 0);

  ASSERT_EQ(table->RegenIndex(nullptr), 0) << LastErrorText();
  auto info = std::make_unique<TVazLongIndexInfo>();
  for (TVazIndexNo i = 0; i < table->IndexCount(); ++i) {
    // An index number may have no index file behind it; there is nothing to walk then.
    if (table->GetIndexFile(i) == nullptr) continue;
    SCOPED_TRACE(Utf16ToUtf8(table->GetIndexFile(i)->Name()));
    std::vector<int32_t> walked;
    // The limit ends the walk if an index runs in a circle. It stops at 1001 entries, more than
    // live holds, so the comparison below fails instead of the test hanging.
    for (int16_t r = table->FindFirstIndexInfo(i, *info); r == 0 && walked.size() <= 1000;
         r = table->FindNextIndexInfo(i, *info))
      walked.push_back(info->DateiVerweis);
    // An index gives the records in the order of its keys, so they are sorted by number before the
    // comparison. Duplicates survive the sorting, and a record reached twice is therefore noticed.
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, live);
  }
}

class CatalogBackup : public CatalogMaintenance {
 protected:
  // The code BackupDatabase raises, 0 when it returns.
  int16_t Backup(TVazDatabaseType type, const std::string& path) {
    try {
      catalog_->BackupDatabase(type, Utf8ToUtf16(path));
      return 0;
    } catch (const EVazEngine& e) {
      // Only the engine's own exception is turned into a code; another kind passes through and
      // fails the test.
      return e.Code();
    }
  }
  testsupport::TempDir target_;
};

TEST_F(CatalogBackup, ADirectoryBackupHoldsEveryTableWithItsRecordsButNoTemporaryOne) {
  TVazCatalog& catalog = OpenThree({});
  // Leaves a temporary CheckResults table open, the one that must not turn up in the copy.
  ASSERT_GT(catalog.CheckTable(1, nullptr), 3);
  // Neither "deeper" nor "copy" exists yet, so the backup has to create both levels.
  const std::string dir = target_.path() + "/deeper/copy";
  ASSERT_EQ(Backup(dbtDbDirectory, dir), 0);
  // A session of its own on the copied directory opens the tables without the catalog, so the
  // copies are seen to stand by themselves.
  TTableSession copy(dir, 2, 4712);
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    std::unique_ptr<TVazBaseTable> table = copy.Open(name);
    ASSERT_NE(table, nullptr) << copy.LastError();
    EXPECT_EQ(table->RecordCount(), 3);
  }
  for (const std::string& file : copy.Files()) EXPECT_EQ(file.find("CheckResults"), std::string::npos) << file;
  // The read locks were given back: the tables can be written again.
  TVazAccessor& a = *catalog.GetAccessor(1);
  EXPECT_EQ(a.Append(), 0);
  EXPECT_EQ(a.SetAsStringA(1, "4", false), 0);
  EXPECT_EQ(a.Post(), 0) << LastErrorText();
}

TEST_F(CatalogBackup, AnExistingTargetRaises72AndGetsNothing) {
  OpenThree({});
  const std::string dir = target_.path() + "/taken";
  std::filesystem::create_directory(dir);
  // An existing directory is refused even when it is empty, and nothing is put into it.
  EXPECT_EQ(Backup(dbtDbDirectory, dir), 72);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const std::string file = target_.path() + "/taken.vazd";
  { std::ofstream(file) << "x"; }
  EXPECT_EQ(Backup(dbtSingleFile, target_.path() + "/taken"), 72);
  // The one byte written above is still all there is: the file was neither replaced nor added to.
  EXPECT_EQ(std::filesystem::file_size(file), 1u);
  // The read locks of the refused backups were given back.
  EXPECT_EQ(Backup(dbtDbDirectory, target_.path() + "/free"), 0);
}

TEST_F(CatalogBackup, ASingleFileBackupWithoutExtensionGetsVazd) {
  OpenThree({});
  ASSERT_EQ(Backup(dbtSingleFile, target_.path() + "/sub/backup"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(target_.path() + "/sub/backup.vazd"));
  // The extension is part of the name from the start; no file under the bare name stays beside it.
  EXPECT_FALSE(std::filesystem::exists(target_.path() + "/sub/backup"));
  TvwCompoundFileIntf compound;
  compound.SetFileName(Utf8ToUtf16(target_.path() + "/sub/backup.vazd"));
  compound.Open();
  // Inside the compound file the tables keep the file names they have in a directory.
  for (const char16_t* file : {u"A.vazt", u"B.vazt", u"C.vazt"}) EXPECT_TRUE(compound.FileExists(file));
  compound.Close();
  // A name that has an extension already is taken as it is, with no ".vazd" added.
  ASSERT_EQ(Backup(dbtSingleFile, target_.path() + "/named.bak"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(target_.path() + "/named.bak"));
}

}  // namespace
}  // namespace vaz::testing_support
