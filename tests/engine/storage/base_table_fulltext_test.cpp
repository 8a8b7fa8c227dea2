// Full-text indexes of the physical table: creating one over ordinary, memo
// and wide columns with a real dictionary table, keeping it up to date
// through appends, replaces and deletes, searching it, reopening the table,
// deleting and rebuilding indexes, and the errors of creating and
// searching.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/virtual_relation.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/fulltext_scanner.h"
#include "engine/storage/relation_registry.h"
#include "tests/engine/storage/fulltext_fixture.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TDictionaryAccessor;
using testing_support::TTableSession;

// These are the column numbers of ArticleColumns, counted from 1 in the same order. A column put
// in between has to be added in both places.
enum : int16_t { fCim = 1, fLeiras, fNev, fAr };

// The columns differ in how they keep text: CIM in the record as ANSI, LEIRAS in the memo file,
// NEV in the record as wide characters. AR is no text at all.
std::vector<TColumnSpec> ArticleColumns() {
  return {{u"CIM", ctString, 40}, {u"LEIRAS", ctMemo}, {u"NEV", ctWideString, 30}, {u"AR", ctLongInt}};
}

// All texts are given as wide strings. AppendTo and Replace convert cim and leiras to ANSI, as
// their columns need.
struct TArticle {
  std::u16string cim;
  std::u16string leiras;
  std::u16string nev;
};

// Records the progress calls of a rebuild.
int16_t RecordProgress(int32_t achieved, int32_t total, void* param) {
  // The caller has to pass the address of such a vector as the parameter of the rebuild, since
  // nothing here can check the type behind the pointer.
  static_cast<std::vector<std::pair<int32_t, int32_t>>*>(param)->emplace_back(achieved, total);
  return 0;
}

int32_t AppendTo(TVazBaseTable& table, const TArticle& a, TTableSession& session) {
  // The checks are EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value. A failed append therefore still returns its negative number.
  std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
  EXPECT_EQ(table.InitRecord(rec.data(), true), 0);
  table.SetAnsiString(rec.data(), fCim, WideToAnsi(a.cim), false);
  table.SetWideString(rec.data(), fNev, a.nev, false);
  // The memo text is not written into the record buffer. It travels beside it in a list that names
  // its column, and AppendRecord stores it.
  TVazBlobDataList blobs{{fLeiras, WideToAnsi(a.leiras), u""}};
  const int32_t rec_no = table.AppendRecord(rec.data(), &blobs);
  EXPECT_GT(rec_no, 0) << session.LastError();
  return rec_no;
}

// The records a search of `table` finds, or {-error}.
std::vector<int32_t> SearchIn(TVazRelation& table, std::u16string_view expression,
                              const std::vector<int16_t>& columns = {}) {
  // The result starts with room for no record, so the size read after the search is the one the
  // search gave it.
  TVazFulltextResult result(0);
  const int16_t r = table.SearchFullText(columns, expression, result, 0, nullptr);
  // Record numbers start at 1, so a negative entry cannot be mistaken for a hit. A test can expect
  // {-6} for an error just as it expects {1, 2} for records.
  if (r < 0) return {r};
  std::vector<int32_t> found;
  for (int32_t i = 1; i <= result.MaxRecordCount(); ++i)
    if (result.IsIncluded(i)) found.push_back(i);
  return found;
}

class BaseTableFullTextTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(6); }

  // The dictionary SZOTAR (WORD with an index) and the table CIKK of `level`
  // with its columns, both known to the session's catalog.
  void Make(int16_t level) {
    // The tables of an earlier call are closed first, because a test may call Make again for
    // another level after SetUp has made level 6.
    table.reset();
    dictionary.reset();
    // The full-text index reaches its dictionary through an accessor, and the fake catalog gets
    // one from this factory. It has to be in place before the first index is created.
    scoped.catalog().accessor_factory = [](TVazRelation* relation, const std::u16string&) {
      return std::unique_ptr<IVazAccessor>(new TDictionaryAccessor(relation, 1));
    };
    // The level is part of the name, SZOTAR6 or SZOTAR5, so that the tables of two levels do not
    // meet in one directory. The index on WORD is needed, as a dictionary without one cannot take
    // words.
    dictionary = session.Create(u"SZOTAR" + std::u16string(1, u'0' + level), level, {{u"WORD", ctWideString, 40}},
                                {{u"ByWord", u"WORD"}});
    ASSERT_NE(dictionary, nullptr);
    dictionary->SetRltnIdx(1);
    // The catalog knows the dictionary without the digit, so tests name SZOTAR at every level. The
    // number 1 must be the one set on the table just before.
    scoped.catalog().AddRelation(1, u"SZOTAR", dictionary.get());
    table = session.Create(u"CIKK" + std::u16string(1, u'0' + level), level, ArticleColumns(), {{u"ByCim", u"CIM"}});
    ASSERT_NE(table, nullptr);
    table->SetRltnIdx(2);
  }

  int32_t Append(const TArticle& a) { return AppendTo(*table, a, session); }
  // The change needs the old image of the record besides the new one, so that both can be
  // compared. The new image starts as a copy, which keeps the columns that are not set here, such
  // as AR.
  void Replace(int32_t rec_no, const TArticle& a) {
    std::vector<uint8_t> orig(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->ReadRecord(rec_no, orig.data()), 0);
    std::vector<uint8_t> rec = orig;
    table->SetAnsiString(rec.data(), fCim, WideToAnsi(a.cim), false);
    table->SetWideString(rec.data(), fNev, a.nev, false);
    TVazBlobDataList blobs{{fLeiras, WideToAnsi(a.leiras), u""}};
    ASSERT_EQ(table->ReplaceRecord(rec.data(), orig.data(), &blobs, rec_no), 0) << session.LastError();
  }
  // DeleteRecord wants the contents of the record along with its number, so it is read first.
  void Delete(int32_t rec_no) {
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->ReadRecord(rec_no, rec.data()), 0);
    ASSERT_EQ(table->DeleteRecord(rec.data(), rec_no), 0) << session.LastError();
  }
  int16_t NewIndex(std::u16string_view name, std::u16string_view fields, std::u16string_view dict = u"SZOTAR") {
    // On success the result is the number of the new index, starting at 1. Errors are negative.
    return table->NewFullTextIndex(name, fields, dict, u"", nullptr, nullptr);
  }

  std::vector<int32_t> Search(std::u16string_view expression, const std::vector<int16_t>& columns = {}) {
    return SearchIn(*table, expression, columns);
  }

  void Reopen() {
    // The name is copied before the table is released, and it follows a rename. The dictionary
    // stays open all the while.
    const std::u16string name = table->Name();
    table.reset();
    int16_t r = 0;
    // The right to change indexes is asked for as well, since tests create and delete indexes
    // after reopening.
    table = session.Open(name, kAccessRights | kRightIndex, &r);
    ASSERT_NE(table, nullptr) << r << " " << session.LastError();
    // The relation index belongs to the object and not to the file, so the new table has to be
    // given it again.
    table->SetRltnIdx(2);
  }

  testsupport::ScopedFakeSession scoped;
  TTableSession session;
  std::unique_ptr<TVazBaseTable> dictionary;
  std::unique_ptr<TVazBaseTable> table;
};

using Found = std::vector<int32_t>;

TEST_F(BaseTableFullTextTest, AnIndexOverTextMemoAndWideColumnsFollowsEveryRecordChangeAndSurvivesAReopen) {
  Append({u"Piros alma", u"Friss gyümölcs a kertből", u"Kovács"});
  Append({u"Zöld körte", u"Érett gyümölcs", u"Szabó"});
  Append({u"Sárga citrom", u"", u"Kovács"});
  // The blank in the field list is accepted and not kept: after reopening, the names read
  // CIM,LEIRAS,NEV.
  ASSERT_EQ(NewIndex(u"Szavak", u"CIM, LEIRAS,NEV"), 1) << session.LastError();
  EXPECT_TRUE(session.Exists("CIKK6!Szavak.vazf"));
  // Full-text indexes are looked up without regard to letter case and count from 1.
  EXPECT_EQ(table->GetFullTextIndexNo(u"SZAVAK"), 1);
  EXPECT_EQ(table->GetFullTextIndex(1)->Columns, (TVazColumnNoList{fCim, fLeiras, fNev}));

  EXPECT_EQ(Search(u"alma"), (Found{1}));
  EXPECT_EQ(Search(u"gyümölcs"), (Found{1, 2}));
  EXPECT_EQ(Search(u"Kovács"), (Found{1, 3}));

  Append({u"Kék szilva", u"gyümölcs", u"Nagy"});
  EXPECT_EQ(Search(u"gyümölcs"), (Found{1, 2, 4}));

  // The replacement must remove words as well as add them: record 2 loses its memo word and drops
  // out of the hits for it.
  Replace(2, {u"Zöld szőlő", u"Édes bogyó", u"Szabó"});
  EXPECT_EQ(Search(u"körte"), Found{});
  EXPECT_EQ(Search(u"gyümölcs"), (Found{1, 4}));
  EXPECT_EQ(Search(u"bogyó"), (Found{2}));

  // The last record moves into the gap and keeps its words there.
  Delete(1);
  EXPECT_EQ(Search(u"alma"), Found{});
  EXPECT_EQ(Search(u"szilva"), (Found{1}));
  EXPECT_EQ(Search(u"gyümölcs"), (Found{1}));

  Reopen();
  // The index directory lists a full-text index with its extension, which tells it apart from the
  // ordinary index ByCim.
  EXPECT_EQ(table->DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByCim", u"Szavak.vazf"}));
  ASSERT_EQ(table->FullTextIndexCount(), 1);
  EXPECT_EQ(Search(u"szilva"), (Found{1}));
  EXPECT_EQ(Search(u"Kovács"), (Found{3}));
  // Three records are left after the delete, so this one becomes number 4. Finding it shows that
  // the reopened index is still kept up to date.
  Append({u"Fehér alma", u"", u""});
  EXPECT_EQ(Search(u"alma"), (Found{4}));
  EXPECT_EQ(table->GetFullTextIndex(1)->FieldNames(), u"CIM,LEIRAS,NEV");
}

TEST_F(BaseTableFullTextTest, ARenamedTableTakesItsFullTextIndexAlong) {
  Append({u"alma", u"piros", u""});
  ASSERT_EQ(NewIndex(u"Szavak", u"CIM,LEIRAS"), 1);
  ASSERT_EQ(table->Rename(u"ARU"), 0) << session.LastError();
  EXPECT_FALSE(session.Exists("CIKK6!Szavak.vazf"));
  EXPECT_TRUE(session.Exists("ARU!Szavak.vazf"));
  EXPECT_EQ(Search(u"piros"), (Found{1}));
  // The renamed table must also go on writing to the index, not just read it.
  Append({u"korte", u"piros", u""});
  EXPECT_EQ(Search(u"piros"), (Found{1, 2}));
}

TEST_F(BaseTableFullTextTest, AStoredColumnBeyondTheTableKeepsTheIndexShut) {
  Append({u"alma", u"", u""});
  ASSERT_EQ(NewIndex(u"Szavak", u"CIM"), 1);
  // The path is taken while the table is open, because the index file is changed below without the
  // table.
  const std::u16string path = table->GetFullTextIndex(1)->FileName();
  table.reset();
  {
    // The file is made to name column 9 of a table of four.
    TVazFulltextIndex index(u"Szavak",
                            std::make_unique<TVazClientStorage>(&GetPageManager(), &session.FileSystem(),
                                                                session.Services().SessionHdl(), nullptr),
                            6);
    index.SetFileName(path);
    index.Open();
    // The column list is stored in the index file itself, so the wrong number is met when the
    // table next uses the index.
    index.SetColumns({9});
    index.Flush();
    index.Close();
  }
  table = session.Open(u"CIKK6", kAccessRights);
  ASSERT_NE(table, nullptr) << session.LastError();
  // The table opens without complaint, and only the search fails. Error 28 tells why the index was
  // not opened.
  EXPECT_EQ(Search(u"alma"), (Found{-9999}));
  EXPECT_EQ(session.Services().LastErrorCode(), 28);
  EXPECT_FALSE(table->CheckFullTextIndexOpen(1));
}

TEST_F(BaseTableFullTextTest, AFailedCreationLeavesNoIndexAndNoFile) {
  Append({u"alma", u"", u""});
  // A good index is there before the failures, so the count must stay at 1 through all cases. It
  // also provides the file that the last case runs into.
  ASSERT_EQ(NewIndex(u"Kesz", u"CIM"), 1);
  const struct {
    const char* what;
    std::u16string name;
    std::u16string fields;
    std::u16string dictionary;
    int16_t result;
    // This is the file that must not be left behind. It is null where the file belongs to the good
    // index Kesz and has to stay.
    const char* file;
  } cases[] = {
      {"name of an ordinary index", u"ByCim", u"CIM", u"SZOTAR", -23, "CIKK6!ByCim.vazf"},
      {"unknown column", u"Rossz", u"CIM,ARAK", u"SZOTAR", -14, "CIKK6!Rossz.vazf"},
      {"no dictionary", u"Szotar", u"CIM", u"NINCS", -88, "CIKK6!Szotar.vazf"},
      {"file exists", u"Kesz", u"CIM", u"SZOTAR", -22, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NewIndex(c.name, c.fields, c.dictionary), c.result);
    EXPECT_EQ(table->FullTextIndexCount(), 1);
    if (c.file != nullptr) {
      EXPECT_FALSE(session.Exists(c.file));
    }
  }
  // A dictionary without an index on its words cannot take them: the fill
  // fails and its file goes again.
  auto unindexed = session.Create(u"URES", 6, {{u"WORD", ctWideString, 40}});
  ASSERT_NE(unindexed, nullptr);
  scoped.catalog().AddRelation(3, u"URES", unindexed.get());
  EXPECT_LT(NewIndex(u"Ures", u"CIM", u"URES"), 0);
  EXPECT_FALSE(session.Exists("CIKK6!Ures.vazf"));
  EXPECT_EQ(table->FullTextIndexCount(), 1);
  // Called directly, CreateFullTextIndex reports an unknown column as -18, where NewFullTextIndex
  // gives -14. Its success is 0 and not the number of the index.
  EXPECT_EQ(table->CreateFullTextIndex(u"Rossz", u"ARAK", u"SZOTAR", u"", nullptr, nullptr), -18);
  EXPECT_EQ(table->CreateFullTextIndex(u"Jo", u"NEV", u"SZOTAR", u"", nullptr, nullptr), 0);
  EXPECT_EQ(table->FullTextIndexCount(), 2);
}

// Creating and removing a full-text index on a disk that fills up at every
// call the operation makes: the result is error 3 naming the file, or 0 with
// all of it on disk. Read back, the table has the index exactly when it was
// reported made (or not reported removed), and the check finds nothing.
TEST_F(BaseTableFullTextTest, ADiskThatFillsUpLeavesTheFullTextIndexAsReported) {
  // The word korte is in both records, so a complete index always answers {1, 2}.
  Append({u"alma korte", u"szilva", u""});
  Append({u"korte", u"barack", u""});
  testsupport::FaultFileSystem faults(session.FileSystem());
  session.UseFileSystem(&faults);
  // The table goes before the file system it was opened on.
  struct TGoesFirst {
    std::unique_ptr<TVazBaseTable>& table;
    TTableSession& session;
    // The table is a member of the fixture and would outlive the local fault file system. This
    // destructor closes it in time and takes the session off that file system, also when an ASSERT
    // leaves the test early.
    ~TGoesFirst() {
      table.reset();
      session.UseFileSystem(nullptr);
    }
  } goes_first{table, session};
  auto report = session.CreateCheckReport();
  ASSERT_NE(report, nullptr);
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "removing" : "creating");
    bool hit = true;
    // Each round lets the disk fill up one call later than the round before. The loop ends with
    // the first round in which the operation finishes without meeting the full disk.
    for (int nth = 1; hit; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth));
      // Every round starts with a table opened through the fault file system. In the first round
      // this also replaces the table that the fixture opened without it.
      Reopen();
      // An earlier round may have removed the index even though it reported an error, so it is
      // made again before the next attempt.
      if (removing && table->GetFullTextIndexNo(u"Szavak") == 0) {
        ASSERT_EQ(NewIndex(u"Szavak", u"CIM"), 1);
      }
      faults.StayFullFrom(nth);
      const int16_t r = removing ? table->DeleteFulltextIndex(table->GetFullTextIndexNo(u"Szavak"))
                                 : NewIndex(u"Szavak", u"CIM");
      // The state is read before the faults are cleared, since afterwards it could no longer show
      // whether the disk had filled up.
      hit = faults.IsFull();
      faults.ClearFaults();
      if (r < 0) {
        EXPECT_EQ(session.Services().LastErrorCode(), 3) << session.LastError();
        // The message has to contain the directory, that is, it names the file that could not be
        // written.
        EXPECT_NE(session.LastError().find(session.Dir()), std::string::npos) << session.LastError();
      } else {
        EXPECT_EQ(r, removing ? 0 : 1);
      }
      Reopen();
      // A call that returned 0 is whole. One that failed after the
      // directory reached the file (its journal written, the header not)
      // is whole too, and reported all the same; any other is not made.
      const bool present = table->GetFullTextIndexNo(u"Szavak") > 0;
      if (r >= 0) {
        EXPECT_EQ(present, !removing);
      }
      // File and directory entry must agree: neither a file without an entry nor an entry without
      // its file may remain.
      EXPECT_EQ(session.Exists("CIKK6!Szavak.vazf"), present);
      if (present) {
        EXPECT_EQ(Search(u"korte"), (Found{1, 2}));
      }
      ASSERT_EQ(report->ClearDat(), 0);
      EXPECT_EQ(table->Check(report.get(), nullptr), 0);
      EXPECT_EQ(report->RecordCount(), 0);
      if (!removing && present) {
        // An index that was made is dropped again, so the next round of creating starts without
        // one.
        ASSERT_EQ(table->DeleteFulltextIndex(table->GetFullTextIndexNo(u"Szavak")), 0);
      }
      // Once something fails, the remaining rounds would mostly repeat it, so the test stops here.
      if (HasFailure()) return;
    }
  }
}

TEST_F(BaseTableFullTextTest, SearchesPickTheIndexByColumnsAndAnEmptyListTakesIndexOne) {
  // The two words are swapped between CIM and NEV, so the record that is found tells which index
  // was searched.
  Append({u"alma", u"", u"körte"});
  Append({u"körte", u"", u"alma"});
  EXPECT_EQ(Search(u"alma"), (Found{-6}));
  ASSERT_EQ(NewIndex(u"Cimek", u"CIM"), 1);
  ASSERT_EQ(NewIndex(u"Nevek", u"NEV"), 2);
  EXPECT_EQ(Search(u"alma"), (Found{1}));
  EXPECT_EQ(Search(u"alma", {fNev}), (Found{2}));
  {
    // An alias searches its table's indexes.
    TVazVirtualRelation alias(&session.Services(), u"Q", table.get());
    ASSERT_EQ(alias.Open(false), 0) << session.LastError();
    EXPECT_EQ(SearchIn(alias, u"alma", {fNev}), (Found{2}));
    EXPECT_EQ(SearchIn(alias, u"alma"), (Found{1}));
  }
  EXPECT_EQ(table->FindFtIndexNo({fNev}), 2);
  // An index has to cover all the columns asked for. Two indexes of one column each are not
  // combined, so CIM and NEV together find none.
  EXPECT_EQ(table->FindFtIndexNo({fCim, fNev}), -1);
  EXPECT_EQ(Search(u"alma", {fCim, fNev}), (Found{-6}));

  // Number 1 is free after a delete: the search does not fall back to 2,
  // and the next index takes the free number.
  ASSERT_EQ(table->DeleteFulltextIndex(1), 0);
  EXPECT_FALSE(session.Exists("CIKK6!Cimek.vazf"));
  EXPECT_EQ(table->DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByCim", u"Nevek.vazf"}));
  EXPECT_EQ(Search(u"alma"), (Found{-6}));
  EXPECT_EQ(Search(u"alma", {fNev}), (Found{2}));
  ASSERT_EQ(NewIndex(u"Mind", u"CIM,NEV"), 1);
  EXPECT_EQ(Search(u"alma"), (Found{1, 2}));
  // The index over both columns remembers in which column a word stood: körte is also in the NEV
  // of record 1, but only record 2 has it in CIM.
  EXPECT_EQ(Search(u"körte", {fCim}), (Found{2}));
}

TEST_F(BaseTableFullTextTest, AColumnRestrictedSearchBelowLevelSixIsRefused) {
  // This replaces the level 6 tables of SetUp with CIKK5 and SZOTAR5.
  Make(5);
  Append({u"alma", u"", u""});
  ASSERT_EQ(NewIndex(u"Cimek", u"CIM"), 1) << session.LastError();
  EXPECT_EQ(Search(u"alma"), (Found{1}));
  // Only the restriction to columns is refused. The same search without a column list has just
  // found the record.
  EXPECT_EQ(Search(u"alma", {fCim}), (Found{-117}));
  EXPECT_EQ(table->DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByCim", u"Cimek.ift"}));
}

TEST_F(BaseTableFullTextTest, TheKeywordSearchOfOldTablesNeedsARelationColumn) {
  Append({u"alma", u"", u""});
  TVazFulltextResult result(1);
  // Neither an empty column name nor an ordinary text column leads to a keyword table, so both end
  // with -6.
  EXPECT_EQ(table->SearchFullText3(u"", u"alma", result, kFtApplySet, nullptr), -6);
  EXPECT_EQ(table->SearchFullText3(u"CIM", u"alma", result, kFtApplySet, nullptr), -6);
}

TEST_F(BaseTableFullTextTest, UndoingATransactionTakesItsWordsBackOutOfTheIndex) {
  Append({u"alma", u"piros", u""});
  ASSERT_EQ(NewIndex(u"Szavak", u"CIM,LEIRAS"), 1);
  // Changes made from here on belong to a transaction and can be undone. The level goes back to
  // tilNone before searching, and the changes remain undoable.
  session.Services().SetIsolationLevel(tilReadCommited);
  Append({u"korte", u"zold", u""});
  Replace(1, {u"szilva", u"kek", u""});
  session.Services().SetIsolationLevel(tilNone);
  EXPECT_EQ(Search(u"zold"), (Found{2}));
  EXPECT_EQ(Search(u"kek"), (Found{1}));
  ASSERT_EQ(table->UndoModifications(), 0) << session.LastError();
  EXPECT_EQ(table->RecordCount(), 1);
  // The words of the appended record and the new words of the replaced one must all be gone, while
  // the old words of record 1 are found again.
  for (const char16_t* gone : {u"korte", u"zold", u"szilva", u"kek"}) EXPECT_EQ(Search(gone), Found{}) << Utf16ToUtf8(gone);
  EXPECT_EQ(Search(u"alma"), (Found{1}));
  EXPECT_EQ(Search(u"piros"), (Found{1}));

  // An undone delete puts the last record, which had moved into the gap,
  // back at the end with its words.
  Append({u"barack", u"sarga", u""});
  Append({u"meggy", u"bordo", u""});
  session.Services().SetIsolationLevel(tilReadCommited);
  // Three records are there: alma, barack and meggy. Deleting the first moves meggy from 3 to 1,
  // and the undo has to reverse that move in the index too.
  Delete(1);
  session.Services().SetIsolationLevel(tilNone);
  EXPECT_EQ(Search(u"bordo"), (Found{1}));
  ASSERT_EQ(table->UndoModifications(), 0) << session.LastError();
  EXPECT_EQ(Search(u"piros"), (Found{1}));
  EXPECT_EQ(Search(u"sarga"), (Found{2}));
  EXPECT_EQ(Search(u"bordo"), (Found{3}));
  EXPECT_EQ(Search(u"meggy"), (Found{3}));
}

// One station's catalog: the dictionary and the table opened shared.
struct TStation {
  // Without a directory the session gets one of its own. The second station is given the first
  // one's directory, so both work on the same files.
  TStation(const std::string* dir, uint32_t station)
      : session(dir != nullptr ? TTableSession(*dir, scoped.handle(), station) : TTableSession(scoped.handle(), station)) {}
  void Open() {
    scoped.catalog().accessor_factory = [](TVazRelation* relation, const std::u16string&) {
      return std::unique_ptr<IVazAccessor>(new TDictionaryAccessor(relation, 1));
    };
    dictionary = session.Open(u"SZOTAR");
    table = session.Open(u"CIKK");
    ASSERT_TRUE(dictionary && table) << session.LastError();
    dictionary->SetRltnIdx(1);
    scoped.catalog().AddRelation(1, u"SZOTAR", dictionary.get());
    table->SetRltnIdx(2);
  }
  // Lets the other station in at once.
  void Release() {
    // A station keeps its lock for a while after an operation. Passing a time that lies
    // kUnlockDelay after the unlock makes that while count as over, so the test need not wait.
    table->CheckUnlock(table->UnlockTime() + kUnlockDelay);
    dictionary->CheckUnlock(dictionary->UnlockTime() + kUnlockDelay);
  }

  testsupport::ScopedFakeSession scoped;
  TTableSession session;
  std::unique_ptr<TVazBaseTable> dictionary;
  std::unique_ptr<TVazBaseTable> table;
};

TEST(BaseTableFullTextSharing, AFullTextIndexMadeByOneStationIsKeptUpToDateByAnother) {
  TStation a(nullptr, 3001);
  // The creating tables are temporaries and closed at once, which frees the files for the shared
  // opening by both stations.
  ASSERT_NE(a.session.Create(u"SZOTAR", 6, {{u"WORD", ctWideString, 40}}, {{u"ByWord", u"WORD"}}), nullptr);
  ASSERT_NE(a.session.Create(u"CIKK", 6, ArticleColumns()), nullptr);
  a.Open();
  a.Release();
  TStation b(&a.session.Dir(), 3002);
  b.Open();
  b.Release();
  AppendTo(*a.table, {u"alma", u"piros", u""}, a.session);
  ASSERT_EQ(a.table->NewFullTextIndex(u"Szavak", u"CIM,LEIRAS", u"SZOTAR", u"", nullptr, nullptr), 1)
      << a.session.LastError();
  a.Release();
  // Station b has not touched the table since the index was made, so it still knows of none.
  EXPECT_EQ(b.table->FullTextIndexCount(), 0);

  // Before it writes, b has to notice the new index, or the words of this record would be missing
  // from it. The search by a below finds record 2 only if b entered them.
  AppendTo(*b.table, {u"korte", u"piros", u""}, b.session);
  EXPECT_EQ(b.table->FullTextIndexCount(), 1);
  b.Release();
  EXPECT_EQ(SearchIn(*a.table, u"piros"), (Found{1, 2}));
  EXPECT_EQ(SearchIn(*b.table, u"korte"), (Found{2})) << b.session.LastError();
  a.Release();
  EXPECT_EQ(SearchIn(*b.table, u"alma"), (Found{1}));
}

TEST_F(BaseTableFullTextTest, TheCheckExaminesFullTextIndexesAndReportsADamagedOne) {
  auto report = session.CreateCheckReport();
  ASSERT_NE(report, nullptr);
  // 300 records make the index file longer than two pages, so something is left to damage after
  // the header page.
  for (int32_t i = 0; i < 300; ++i) Append({u"alma korte szilva " + Utf8ToUtf16(std::to_string(i)), u"", u""});
  ASSERT_EQ(NewIndex(u"Szavak", u"CIM"), 1);
  EXPECT_EQ(table->Check(report.get(), nullptr), 0);
  EXPECT_EQ(report->RecordCount(), 0);

  // Every page of the file but its header becomes garbage.
  const std::u16string path = table->GetFullTextIndex(1)->FileName();
  table.reset();
  {
    // Opening for reading as well as writing keeps the contents, where writing alone would empty
    // the file. The header page has to survive so that the index can still be opened.
    std::fstream f(Utf16ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(f.tellg());
    ASSERT_GT(size, 2 * kFullTextPageSize);
    f.seekp(kFullTextPageSize);
    const std::string junk(static_cast<size_t>(size - kFullTextPageSize), '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  table = session.Open(u"CIKK6", kAccessRights);
  ASSERT_NE(table, nullptr) << session.LastError();
  ASSERT_TRUE(table->CheckFullTextIndexOpen(1)) << session.LastError();
  // The check itself succeeds with 0. What it finds is told only by the records in the report,
  // here one.
  EXPECT_EQ(table->Check(report.get(), nullptr), 0);
  ASSERT_EQ(report->RecordCount(), 1);
  std::vector<uint8_t> rec(static_cast<size_t>(report->RecordSize()));
  ASSERT_EQ(report->ReadRecord(1, rec.data()), 0);
  std::string name, text;
  // Column 3 of the report holds the name of the index and column 5 the text of the finding.
  report->GetAnsiString(rec.data(), 3, name);
  report->GetAnsiString(rec.data(), 5, text);
  EXPECT_EQ(name, "Szavak");
  EXPECT_EQ(text, "Index ist corrupt");
}

// A word made of letters only from a number.
std::string Word(int32_t n) {
  std::string w;
  // The digits to base 26 are written lowest first, so 0 gives a, 25 gives z and 26 gives ab.
  // Different numbers give different words, and n must not be negative.
  do {
    w += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return w;
}

TEST_F(BaseTableFullTextTest, ARebuildWritesManyWordsInBatchesAndReportsProgress) {
  constexpr int32_t kRecords = 2200;
  for (int32_t r = 0; r < kRecords; ++r) {
    std::u16string memo;
    // Each record gets five words that no other record has, numbered r * 5 + k. The leading x
    // keeps them apart from kozos.
    for (int32_t k = 0; k < 5; ++k) memo += u"x" + Utf8ToUtf16(Word(r * 5 + k)) + u" ";
    Append({u"kozos", memo, u""});
  }
  std::vector<std::pair<int32_t, int32_t>> progress;
  ASSERT_EQ(table->NewFullTextIndex(u"Sok", u"CIM,LEIRAS", u"SZOTAR", u"", RecordProgress, &progress), 1)
      << session.LastError();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(0, kRecords));
  bool batch_before_end = false;
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].second, kRecords);
    EXPECT_GE(progress[i].first, progress[i - 1].first);
    // At least one report must come between the start and the end, which shows that the work goes
    // on in portions and is not reported just once when finished.
    batch_before_end = batch_before_end || (progress[i].first > 0 && progress[i].first < 2100);
  }
  EXPECT_TRUE(batch_before_end);
  // 2200 records with five words each make 11000 entries, and the shared word kozos adds one:
  // 11001.
  EXPECT_EQ(dictionary->RecordCount(), kRecords * 5 + 1);
  EXPECT_EQ(Search(u"x" + Utf8ToUtf16(Word(0))), (Found{1}));
  EXPECT_EQ(Search(u"x" + Utf8ToUtf16(Word(kRecords * 5 - 1))), (Found{kRecords}));
  EXPECT_EQ(Search(u"kozos").size(), static_cast<size_t>(kRecords));

  // Emptying the table rebuilds the index: nothing is found any more.
  EXPECT_EQ(table->ClearDat(), kRecords);
  EXPECT_EQ(Search(u"kozos"), Found{});
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// A text table of the old kind whose words live in a keyword table and a
// relation table behind its Relation column, open in the catalog at 1 to 3
// and in the relation registry. No tables below level 5 are made any more;
// level 5 stores these columns as the old levels do.
class OldFullTextSearch : public ::testing::Test {
 protected:
  // These numbers serve three purposes that must agree: the index set on the table, its place in
  // the catalog and its handle in the registry.
  static constexpr TVazRltnIdx kMain = 1, kKeywords = 2, kRelation = 3;
  static constexpr int16_t kLevel = 5;

  void SetUp() override {
    // The registry has to exist before the tables are entered in it below. TearDown ends it last.
    InitRelationList();
    main = session.Create(u"TEXTE", kLevel,
                          {{u"ID", ctRecordId, 1}, {u"TITEL", ctString, 40}, {u"STICHW", ctRelation, 0, 0, u"STICHW"}});
    keywords = session.Create(u"STICHW", kLevel, {{u"WORT", ctString, 20}, {u"NR", ctRecordId, 1, 0, u"WORT,NR"}});
    relation = session.Create(u"TEXTE_R", kLevel, {{u"TEXT", ctLink, 0, 0, u"TEXTE"}, {u"WORT", ctLink, 0, 0, u"STICHW"}});
    ASSERT_TRUE(main && keywords && relation);
    // Opened again as the catalog opens them, with their system indexes.
    main.reset();
    keywords.reset();
    relation.reset();
    main = session.Open(u"TEXTE", kAccessRights, nullptr, false, {}, kLevel);
    keywords = session.Open(u"STICHW", kAccessRights, nullptr, false, {}, kLevel);
    relation = session.Open(u"TEXTE_R", kAccessRights, nullptr, false, {}, kLevel);
    ASSERT_TRUE(main && keywords && relation) << session.LastError();
    // The name TEXTE_R is not of the form that marks a relation table by itself, so the flag is
    // set here.
    relation->IsRelFile = true;
    auto* relation_column = dynamic_cast<TVazAdlColumnDef*>(main->GetColumnDef(3));
    // The Relation column points both ways: to the table that links records and words, and to the
    // table with the words. The two link columns of that relation table then lead back to the main
    // table and to the keywords.
    relation_column->LinkedRltnIdx = kRelation;
    relation_column->RelatedRltnIdx = kKeywords;
    dynamic_cast<TVazAdlColumnDef*>(relation->GetColumnDef(1))->LinkedRltnIdx = kMain;
    dynamic_cast<TVazAdlColumnDef*>(relation->GetColumnDef(2))->LinkedRltnIdx = kKeywords;
    for (auto [idx, name, table] : {std::tuple{kMain, u"TEXTE", main.get()}, std::tuple{kKeywords, u"STICHW", keywords.get()},
                                    std::tuple{kRelation, u"TEXTE_R", relation.get()}}) {
      table->SetRltnIdx(idx);
      scoped.catalog().AddRelation(idx, name, table);
      RelationList()->SetRelation(CalcRltnHdl(scoped.handle(), idx), table);
    }
  }
  void TearDown() override {
    // The registry holds plain pointers, so the entries are removed before the tables they point
    // to are destroyed.
    for (TVazRltnIdx idx : {kMain, kKeywords, kRelation}) RelationList()->RemoveRelation(CalcRltnHdl(scoped.handle(), idx));
    main.reset();
    keywords.reset();
    relation.reset();
    FinalizeRelationList();
  }

  void Add(const std::u16string& titel) {
    std::vector<uint8_t> buffer(static_cast<size_t>(main->RecordSize()));
    ASSERT_EQ(main->InitRecord(buffer.data(), true), 0);
    main->SetAnsiString(buffer.data(), 2, WideToAnsi(titel), false);
    ASSERT_GT(main->AppendRecord(buffer.data(), nullptr), 0) << session.LastError();
  }
  void Build() {
    // The sizes and the count are returned through these variables. The tests look only at the
    // result code and the hits.
    int32_t size_rel = 0, size_index = 0, records_read = 0;
    ASSERT_EQ(BuildFullTextIndex(scoped.handle(), kMain, u"STICHW", u"TITEL", u"_0123456789", nullptr, 0, 0, 0,
                                 nullptr, size_rel, size_index, records_read),
              0)
        << session.LastError();
  }
  static std::vector<int32_t> Hits(const TVazFulltextResult& result) {
    std::vector<int32_t> found;
    for (int32_t i = 1; i <= result.MaxRecordCount(); ++i)
      if (result.IsIncluded(i)) found.push_back(i);
    return found;
  }

  testsupport::ScopedFakeSession scoped;
  TTableSession session{scoped.handle(), 4711};
  std::unique_ptr<TVazBaseTable> main;
  std::unique_ptr<TVazBaseTable> keywords;
  std::unique_ptr<TVazBaseTable> relation;
};

TEST_F(OldFullTextSearch, TheSearchThroughTheRelationColumnSetsOrIntersectsTheResultByMode) {
  // The word alma is in records 1, 3 and 5, so these are the hits of every search for it below.
  for (const char16_t* titel : {u"alma piros", u"korte", u"alma zold", u"szilva", u"alma"}) Add(titel);
  Build();
  const std::vector<std::pair<int32_t, Found>> modes = {
      {kFtApplySet, {1, 3, 5}},        // the hits replace what was there
      {kFtApplyIntersect, {1, 3}},     // only hits stay
      {kFtApplyToggle, {1, 2, 3, 4}},  // other modes leave the result
  };
  for (const auto& [mode, expected] : modes) {
    SCOPED_TRACE(mode);
    TVazFulltextResult result(main->RecordCount());
    // The result already holds 1 to 4, which separates the modes: record 5 may only come in by
    // setting, and records 2 and 4 may only stay if the mode changes nothing.
    for (int32_t r : {1, 2, 3, 4}) result.AppendReference(r, 0);
    // The column is named in lower case here, and STICHW is found all the same.
    EXPECT_EQ(main->SearchFullText3(u"stichw", u"alma", result, mode, nullptr), 0) << session.LastError();
    EXPECT_EQ(Hits(result), expected);
  }
  // No hit is no error.
  TVazFulltextResult result(main->RecordCount());
  // The result starts with every record in it, so an empty result proves that a search without
  // hits cleared it.
  result.Fill();
  EXPECT_EQ(main->SearchFullText3(u"STICHW", u"barack", result, kFtApplySet, nullptr), 0);
  EXPECT_EQ(Hits(result), Found{});
}

}  // namespace
}  // namespace vaz
