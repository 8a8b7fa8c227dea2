// The table family's positions, bookmark order, automatic numbers, links and
// descriptions, and the relation family's full-text operations, on a
// directory database of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/components/component_table_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/table_operations.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/storage/relation.h"
#include "engine/storage/relation_registry.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/fakes/components/recording_remote_session.h"

namespace vaz::components {
namespace {

using testing::Field;
using testing::Put;
using plat::dataset::Utf8ToUtf16;

// Calls the engine through session, relation and table handles and compares the returned codes,
// record numbers and texts with rows whose layout is known beforehand. SetUp opens a session on
// the fixture's temporary directory, and the helpers work through its handle, sess. A local test
// creates its tables first, then Open turns a table name into a table handle, and navigation calls
// move that handle's cursor before values are read from it. Column and record numbers count from
// 1, and negative results are refusals. The last test puts a recording fake in place of the local
// session and checks which requests reach it.
class TablePositions : public testing::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
  }
  // The session goes first, while the fixture beneath it is still up. Deleting it also frees the
  // table handles the tests leave open, which is why most of them do no cleanup.
  void TearDown() override {
    VazSessDelete(sess);
    ComponentTest::TearDown();
  }
  // Opens the relation and then a cursor on it, and returns the cursor's table handle. The
  // relation handle is dropped here; a test that needs it asks VazTableGetRltnHdl. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value, so after a failed
  // open the caller still runs on with a bad handle.
  int16_t Open(const std::u16string& name) {
    const int16_t rltn = VazSessOpenTable(sess, name, u"", 0xF8FF, true, false);
    EXPECT_GT(rltn, 0) << LastError();
    const int16_t h = VazTableCreate(rltn, name);
    EXPECT_GT(h, 0);
    return h;
  }
  // Gives the session's last error as its code, a space and the message in UTF-8, for use in
  // assertion output.
  std::string LastError() {
    int16_t code = 0;
    std::u16string msg;
    VazSessGetLastError(sess, code, msg, 300);
    return std::to_string(code) + " " + plat::dataset::Utf16ToUtf8(msg);
  }
  // The automatic number in the handle's current buffer, which during an append is that of the row
  // not yet confirmed.
  int32_t IdOf(int16_t h) { return VazTableGetAutoNo(h); }
  // One record per value, with the value in `column`.
  void AppendValues(int16_t h, const char16_t* column, std::initializer_list<const char16_t*> values) {
    // The field is set on the cursor itself, while the append around it goes through the handle;
    // both work on the same record buffer. A failing ASSERT leaves this helper alone, and the
    // calling test continues.
    TVazCursor* cursor = GetTableCursor(h);
    for (const char16_t* value : values) {
      ASSERT_EQ(VazTableAppend(h), 0);
      ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, column, value), 0);
      ASSERT_EQ(VazTableAppendConfirm(h), 0) << LastError();
    }
  }

  int16_t sess = 0;
};

// T's MEGNEV runs backwards: record i holds N(20 - i), so MEGNEV order is
// records 20, 19, ... 1.
TEST_F(TablePositions, SequenceNumbersFollowTheOrder) {
  // With 20 rows the record at MEGNEV position p is 21 - p, which gives the numbers below:
  // position 1 is record 20, position 5 is record 16, position 20 is record 1.
  CreateT(20);
  const int16_t h = Open(u"T");
  EXPECT_EQ(VazTableIsSequenced(h), 1);
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  ASSERT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetSequenceNo(h), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 20);
  EXPECT_EQ(VazTableSetSequenceNo(h, 5), 5);
  EXPECT_EQ(VazTableGetRecNo(h), 16);
  EXPECT_EQ(VazTableGetSequenceNo(h), 5);
  // Beyond the end the cursor stands on the last record, and says so.
  EXPECT_EQ(VazTableSetSequenceNo(h, 21), 20);
  EXPECT_EQ(VazTableGetRecNo(h), 1);
  ASSERT_EQ(VazTableSetIndex(h, u"", false), 0);
  // In record order a number past the end is refused with -11, unlike the index order above, where
  // it is cut back to the last position.
  EXPECT_EQ(VazTableSetSequenceNo(h, 21), -11);
  ASSERT_EQ(VazTableSetRecNo(h, 7), 7);
  // Without an index the sequence number is the record number itself.
  EXPECT_EQ(VazTableGetSequenceNo(h), 7);
}

// The answer is 0 when the first bookmark comes before the second, 1 when they are the same record
// and 2 when it comes after. A named index decides the order for the one call; an empty name means
// the order the cursor is set to.
TEST_F(TablePositions, BookmarksCompareInTheCursorsOrder) {
  CreateT(20);
  const int16_t h = Open(u"T");
  struct Case {
    const char16_t* order;
    const char16_t* index;
    int32_t b1, b2;
    int16_t expected;
  };
  // Records 3 and 9 hold N(17) and N(11), so in MEGNEV order 3 comes after 9 and the answer is 2,
  // while by record number or CIKKSZ it is 0. The mixed cases show the named index winning over
  // the cursor's order, and an unknown name gives -16.
  const Case cases[] = {
      {u"", u"", 3, 9, 0},          {u"", u"", 9, 3, 2},          {u"", u"", 7, 7, 1},
      {u"MEGNEV", u"", 20, 19, 0},  {u"MEGNEV", u"", 3, 9, 2},    {u"MEGNEV", u"", 7, 7, 1},
      {u"MEGNEV", u"CIKKSZ", 3, 9, 0}, {u"CIKKSZ", u"MEGNEV", 3, 9, 2}, {u"MEGNEV", u"NINCS", 3, 9, -16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::dataset::Utf16ToUtf8(std::u16string(c.order) + u"/" + c.index) + " " + std::to_string(c.b1) +
                 "," + std::to_string(c.b2));
    ASSERT_EQ(VazTableSetIndex(h, c.order, false), 0);
    // Record 11 is in none of the compared pairs, so a cursor left on one of the bookmarks would
    // be noticed.
    ASSERT_EQ(VazTableSetRecNo(h, 11), 11);
    EXPECT_EQ(VazTableCompareBookmarks(h, c.index, c.b1, c.b2), c.expected);
    // The cursor keeps its record.
    EXPECT_EQ(VazTableGetRecNo(h), 11);
  }
  // A record number outside the table sorts first when it is the second.
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  // The table ends at record 20, so 99 names no row; it still gets a place in the order instead of
  // an error.
  EXPECT_EQ(VazTableCompareBookmarks(h, u"", 3, 99), 2);
  EXPECT_EQ(VazTableCompareBookmarks(-4, u"", 3, 9), -101);
}

TEST_F(TablePositions, AutomaticNumbersAreReadSetAndDrawn) {
  CreateT(3);
  const int16_t h = Open(u"T");
  ASSERT_EQ(VazTableSetRecNo(h, 2), 2);
  EXPECT_EQ(IdOf(h), 2);
  // An append draws the next number; a buffer written over it gets it back.
  const int16_t size = VazTableGetRecordSize(h);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  ASSERT_EQ(VazTableGetRecord(h, record.data(), size), 0);
  ASSERT_EQ(VazTableAppend(h), 0);
  // The three rows hold 1 to 3, so the append draws 4 as soon as it starts, before anything is
  // confirmed.
  const int32_t drawn = IdOf(h);
  EXPECT_EQ(drawn, 4);
  // The buffer is replaced whole, the automatic number included, so the new row now carries the 2
  // of the record it was copied from.
  ASSERT_EQ(VazTableSetRecord(h, record.data(), size), 0);
  EXPECT_EQ(IdOf(h), 2);
  // Without putting the drawn number back, the row would be confirmed under number 2, which record
  // 2 already has.
  ASSERT_EQ(VazTableSetAutoNo(h, drawn), 0);
  TVazCursor* cursor = GetTableCursor(h);
  ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", u"UJ"), 0);
  ASSERT_EQ(VazTableAppendConfirm(h), 0) << LastError();
  EXPECT_EQ(IdOf(h), 4);
  // The next number can be set ahead.
  EXPECT_EQ(VazTableSetNextRecordId(h, 5, 1000), 0);
  ASSERT_EQ(VazTableAppend(h), 0);
  EXPECT_EQ(IdOf(h), 1000);
  ASSERT_EQ(VazTableAppendCancel(h), 0);
}

// The duplicate starts as a copy of record 2. CIKKSZ is then overwritten, MEGNEV must still be the
// one of row 2, and the automatic number must be a fresh 4 and not the copied 2.
TEST_F(TablePositions, ADuplicateTakesTheValuesOfTheCurrentRecord) {
  CreateT(3);
  const int16_t h = Open(u"T");
  ASSERT_EQ(VazTableSetRecNo(h, 2), 2);
  ASSERT_EQ(VazTableAppendDuplicate(h), 0);
  TVazCursor* cursor = GetTableCursor(h);
  ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", u"MASOLAT"), 0);
  ASSERT_EQ(VazTableAppendConfirm(h), 0) << LastError();
  EXPECT_EQ(VazTableGetRowCount(h), 4);
  std::u16string megnev;
  TVazRelation* relation = cursor->Relation();
  // Reads column 2 straight from the cursor's record buffer, which after the confirm holds the new
  // row.
  relation->GetWideString(cursor->GetRecordPtr(), 2, megnev);
  EXPECT_EQ(megnev, Utf8ToUtf16(Megnev(2, 3)));
  EXPECT_EQ(IdOf(h), 4);
}

TEST_F(TablePositions, DescriptionsOfTheCursor) {
  CreateT(2);
  // The parameter lists the enumeration's names, and their values count from 1: piros is 1, zold
  // 2, kek 3.
  const TVazFieldSpec fields[] = {Field(u"SZIN", ctEnum, 0, u"piros,zold,kek", testing::kNullable)};
  CreateTable(u"E", fields, {});
  const int16_t h = Open(u"T");
  std::u16string text;
  EXPECT_EQ(VazTableGetRltnName(h, text, 40, false), 0);
  EXPECT_EQ(text, u"T");
  EXPECT_EQ(VazTableGetRltnName(h, text, 40, true), 0);
  // With the last argument true the name comes with the table file's extension.
  EXPECT_EQ(text, u"T.vazt");
  EXPECT_EQ(VazTableGetRltnVersion(h), 6);
  EXPECT_EQ(VazTableGetAccess(h, text, 40), 0);
  // This is the name given to plain record order, when no index is set.
  EXPECT_EQ(text, u"Nummer");
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  EXPECT_EQ(VazTableGetAccess(h, text, 40), 0);
  EXPECT_EQ(text, u"MEGNEV");
  // A limit shorter than the name cuts it to that many characters and still answers 0, so a caller
  // cannot tell from the result that text was lost.
  EXPECT_EQ(VazTableGetAccess(h, text, 3), 0);
  EXPECT_EQ(text, u"MEG");
  auto usage = std::make_unique<TVazTableUsage>();
  EXPECT_EQ(VazTableGetUsage(h, *usage), 0);
  // The session's own opening counts as a user, so the count is at least 1.
  EXPECT_GE(usage->UserCount, 1);

  const int16_t e = Open(u"E");
  EXPECT_EQ(VazTableGetEnumValue(e, 1, u"zold"), 2);
  // Names are matched without regard to case.
  EXPECT_EQ(VazTableGetEnumValue(e, 1, u"KEK"), 3);
  // An unknown name gives no positive value, whereas a column number the table does not have, as 9
  // below, gives -10.
  EXPECT_LE(VazTableGetEnumValue(e, 1, u"lila"), 0);
  EXPECT_EQ(VazTableGetEnumValue(e, 9, u"kek"), -10);

  EXPECT_EQ(VazRltnGetRelationTableName(VazTableGetRltnHdl(h), u"KAPCS", text, 100), 0);
  EXPECT_EQ(text, TVazRelation::CalcRelTableFileName(u"T", u"KAPCS", 6));
}

TEST_F(TablePositions, LinkColumnsResolveTextsAndIds) {
  const TVazFieldSpec customers[] = {Field(u"Id", ctRecordId, 0, u"Name"), Field(u"Name", ctWideString, 20)};
  CreateTable(u"Customers", customers, {});
  // The link column's parameter names the table it points to. Ids are resolved to the Name column
  // of that table, which the Id column of Customers names in its own parameter.
  const TVazFieldSpec orders[] = {Field(u"Id", ctRecordId, 0, u""),
                                  Field(u"CustomerId", ctLink, 0, u"Customers", testing::kNullable),
                                  Field(u"Amount", ctLongInt, 0, {}, testing::kNullable)};
  CreateTable(u"Orders", orders, {});
  AppendValues(Open(u"Customers"), u"Name", {u"Kovacs", u"Szabo"});
  // Orders stays empty: the link calls take the id or the text as an argument and need no current
  // record.
  const int16_t o = Open(u"Orders");
  std::u16string text;
  EXPECT_EQ(VazTableGetLinkInfo1(o, 2, 2, text, 100), 0) << LastError();
  EXPECT_EQ(text, u"Szabo");
  EXPECT_EQ(VazTableGetLinkInfo1(o, 2, 2, text, 3), 0);
  EXPECT_EQ(text, u"Sza");
  // No customer has number 77.
  EXPECT_EQ(VazTableGetLinkInfo1(o, 2, 77, text, 100), -10);
  int16_t match = -1;
  // The result is the id found and match tells how well it fits: 2 for the exact text, 1 for the
  // nearest. Nothing equals "L", so the search lands on the next name in order, Szabo with id 2.
  EXPECT_EQ(VazTableFindLinkedRecordId(o, 2, u"Kovacs", match), 1);
  EXPECT_EQ(match, 2);
  EXPECT_EQ(VazTableFindLinkedRecordId(o, 2, u"L", match), 2);
  EXPECT_EQ(match, 1);
}

TEST_F(TablePositions, FullTextIndexesAreMadeListedRefreshedAndDeleted) {
  CreateT(5);
  const TVazFieldSpec words[] = {Field(u"WORD", ctWideString, 40)};
  // The dictionary table the index refers to has to exist before the index is created.
  CreateTable(u"SZOTAR", words, {}, {u"WORD"});
  const int16_t h = Open(u"T");
  const int16_t rltn = VazTableGetRltnHdl(h);
  EXPECT_EQ(VazRltnGetFullTextIndexCount(rltn), 0);
  ASSERT_EQ(VazRltnCreateFullTextIndex2(rltn, u"Szavak", u"MEGNEV", u"SZOTAR", u"", nullptr, nullptr), 0)
      << LastError();
  EXPECT_EQ(VazRltnGetFullTextIndexCount(rltn), 1);
  TVazFullTextIndexSpec spec;
  EXPECT_EQ(VazRltnGetFulltextIndexSpec(rltn, 1, spec), 0);
  EXPECT_EQ(std::u16string(spec.Name), u"Szavak");
  EXPECT_EQ(std::u16string(spec.Fields), u"MEGNEV");
  EXPECT_EQ(std::u16string(spec.Dictionary), u"SZOTAR");
  // Indexes are numbered from 1, so with one index both 0 and 2 are out of range and answer like
  // an unknown name.
  EXPECT_EQ(VazRltnGetFulltextIndexSpec(rltn, 0, spec), -16);
  EXPECT_EQ(VazRltnGetFulltextIndexSpec(rltn, 2, spec), -16);
  EXPECT_EQ(VazRltnRefreshFullTextIndex(rltn, u"Szavak", nullptr, nullptr), 0);
  EXPECT_EQ(VazRltnRefreshFullTextIndex(rltn, u"Nincs", nullptr, nullptr), -16);
  EXPECT_EQ(VazRltnDeleteFulltextIndex(rltn, u"Nincs"), -16);
  EXPECT_EQ(VazRltnDeleteFulltextIndex(rltn, u"Szavak"), 0);
  // The second deletion finds nothing under the name, which shows that the first one removed it.
  EXPECT_EQ(VazRltnDeleteFulltextIndex(rltn, u"Szavak"), -16);
  // Relation number 200 is not open in this session, hence -17 and not a count of 0.
  EXPECT_EQ(VazRltnGetFullTextIndexCount(CalcRltnHdl(sess, 200)), -17);
}

// Texts(Id, Title, Words) whose relation column Words relates it to the
// keyword table Words(Word, Count, No).
TEST_F(TablePositions, AKeywordTableIsBuiltThroughItsRelationColumn) {
  const TVazFieldSpec words[] = {Field(u"Word", ctString, 20), Field(u"Count", ctInt16, 0, {}, testing::kNullable),
                                 Field(u"No", ctRecordId, 0, u"Word,No")};
  CreateTable(u"Words", words, {});
  const TVazFieldSpec texts[] = {Field(u"Id", ctRecordId, 0, u""), Field(u"Title", ctString, 40, {}, testing::kNullable),
                                 Field(u"Words", ctRelation, 0, u"Words")};
  CreateTable(u"Texts", texts, {});
  const int16_t t = Open(u"Texts");
  AppendValues(t, u"Title", {u"alma korte", u"korte szilva"});
  const int16_t rltn = VazTableGetRltnHdl(t);
  // The keyword table is looked up, not opened: it must already have a relation handle in the
  // session at this point.
  const int16_t words_rltn = VazSessFindRltnHdl(sess, u"Words");
  ASSERT_GT(words_rltn, 0);
  // This cursor is made while Words is still empty. After the index is built below, it has to
  // stand on record 1 without having been moved.
  const int16_t on_words = VazTableCreate(words_rltn, u"W");
  ASSERT_GT(on_words, 0);

  TVazFullTextDefinition definition;
  Put(definition.IndexTable, u"Words");
  Put(definition.Relation, u"Words");
  definition.IncludeNewWords = true;
  // The list of field names is closed by an extra zero. The length 7 is passed because the
  // constructor would otherwise stop at the first zero and lose the terminators.
  const std::u16string field_list(u"Title\0\0", 7);
  std::copy(field_list.begin(), field_list.end(), definition.FieldList);
  ASSERT_EQ(VazRltnCreateFullTextIndex(rltn, definition, nullptr), 0) << LastError();
  EXPECT_EQ(definition.RecordsRead, 2);
  // The titles hold four words, but korte occurs in both, so the keyword table gets three rows:
  // alma, korte and szilva.
  EXPECT_EQ(definition.SizeOfIndexTable, 3);
  EXPECT_EQ(VazRltnRecordCount(words_rltn), 3);
  EXPECT_EQ(VazTableGetRecNo(on_words), 1);

  std::u16string names;
  EXPECT_EQ(VazRltnFullTextIndexGetIndexNames(rltn, names, 100), 0);
  EXPECT_EQ(names, std::u16string(u"Words\0\0", 7));
  // Here the limit counts the closing zero, so 4 leaves room for three letters.
  EXPECT_EQ(VazRltnFullTextIndexGetIndexNames(rltn, names, 4), 0);
  EXPECT_EQ(names, std::u16string(u"Wor\0", 4));
  EXPECT_EQ(VazRltnFullTextIndexGetRelationNames(rltn, words_rltn, names, 100), 0);
  EXPECT_EQ(names, std::u16string(u"Words\0", 6));
  EXPECT_EQ(VazRltnFullTextIndexGetRelationNames(rltn, rltn, names, 100), 0);
  // Texts is not a keyword table of its own index, so the list is empty and the call still
  // succeeds.
  EXPECT_EQ(names, u"");

  // The relation rows of the first text, through a handle of their own.
  ASSERT_EQ(VazTableSetRecNo(t, 1), 1);
  // Opens a handle on the relation rows of t's current record and returns it with the linked word
  // numbers in ascending order. The caller owns the handle and has to delete it; t must stand on
  // the wanted text beforehand.
  auto rel_rows = [&] {
    const int16_t rel = VazTableCreateRelTable(t, nullptr, u"Words");
    EXPECT_GT(rel, 0) << LastError();
    std::vector<int32_t> linked;
    const int16_t size = VazTableGetRecordSize(rel);
    std::vector<uint8_t> row(static_cast<size_t>(size));
    TVazRelation* rel_table = GetTableCursor(rel)->Relation();
    // A successful VazTableFirst answers 1 and a successful VazTableMoveBy 0, so the loop runs on
    // anything not negative and ends on the -11 past the last row.
    for (int32_t r = VazTableFirst(rel); r >= 0; r = VazTableMoveBy(rel, 1)) {
      EXPECT_EQ(VazTableGetRecord(rel, row.data(), size), 0);
      int32_t primary = 0, word = 0;
      // Column 1 of a relation row is the number of the text, column 2 the number of the word.
      rel_table->GetInt32(row.data(), 1, primary);
      rel_table->GetInt32(row.data(), 2, word);
      EXPECT_EQ(primary, 1);
      linked.push_back(word);
    }
    std::sort(linked.begin(), linked.end());
    return std::pair{rel, linked};
  };
  auto [rel, linked] = rel_rows();
  ASSERT_EQ(linked.size(), 2u);  // alma, korte
  // The arguments are the text's number, the old word and the new word. Old 0 adds a link, new 0
  // removes one, and an old word that is not linked gives -11. Starting from {1, 2}, the calls
  // give {1, 2} unchanged, then {1, 2, 3}, {2, 3} and finally {3, 77}.
  EXPECT_EQ(VazTableChangeRelEntry(rel, 1, linked[0], linked[0]), 0);
  EXPECT_EQ(VazTableChangeRelEntry(rel, 1, 99, 3), -11);
  EXPECT_EQ(VazTableChangeRelEntry(rel, 1, 0, 3), 0);        // szilva added
  EXPECT_EQ(VazTableChangeRelEntry(rel, 1, linked[0], 0), 0);  // the first removed
  // No keyword row has number 77; the change is accepted all the same, as the target is not looked
  // up.
  EXPECT_EQ(VazTableChangeRelEntry(rel, 1, linked[1], 77), 0);
  EXPECT_EQ(VazTableDelete(rel), 0);
  auto [again, changed] = rel_rows();
  EXPECT_EQ(changed, (std::vector<int32_t>{3, 77}));
  EXPECT_EQ(VazTableDelete(again), 0);
  // Title exists but is no relation column, and the keyword table below has no column called
  // Words; both are answered with -10.
  EXPECT_EQ(VazTableCreateRelTable(t, nullptr, u"Title"), -10);
  EXPECT_EQ(VazTableCreateRelTable(on_words, nullptr, u"Words"), -10);

  // A column that does not relate to the keyword table is refused by name.
  Put(definition.Relation, u"Title");
  EXPECT_EQ(VazRltnCreateFullTextIndex(rltn, definition, nullptr), -10);
  EXPECT_NE(LastError().find("Title"), std::string::npos) << LastError();
  Put(definition.IndexTable, u"Nincs");
  // The relation column is still the wrong one here, so -17 shows that the missing keyword table
  // is reported ahead of it.
  EXPECT_EQ(VazRltnCreateFullTextIndex(rltn, definition, nullptr), -17);
}

// A handle searching by an index name finds the index the relation holds
// under that name now: after the index is deleted none, after an index of
// another column takes the name that one.
TEST_F(TablePositions, KeySearchFollowsTheIndexNowUnderItsName) {
  CreateT(3);
  const int16_t h = Open(u"T");
  TVazRelation* relation = GetTableCursor(h)->Relation();
  const int16_t size = VazTableGetRecordSize(h);
  std::vector<uint8_t> key(static_cast<size_t>(size), 0);
  // Builds a key in the layout of a record. The buffer is cleared on each call so that no text of
  // the previous search remains, and both columns are set so that the same call serves an index on
  // either one.
  const auto locate = [&](const std::u16string& megnev, const std::u16string& cikksz) {
    std::fill(key.begin(), key.end(), uint8_t{0});
    relation->SetWideString(key.data(), 1, cikksz, false);
    relation->SetWideString(key.data(), 2, megnev, false);
    bool exact = true;
    return VazTableLocateRec2(h, u"MEGNEV", key.data(), 1, exact);
  };
  const std::u16string second = Utf8ToUtf16(Megnev(2, 3));
  ASSERT_GT(locate(second, u""), 0);
  EXPECT_EQ(VazTableGetRecNo(h), 2);
  const int16_t rltn = VazTableGetRltnHdl(h);
  ASSERT_EQ(VazRltnDeleteIndex(rltn, u"MEGNEV"), 0) << LastError();
  EXPECT_EQ(locate(second, u""), -16);
  // The name stays MEGNEV but the index now runs over CIKKSZ, so a search still using the old
  // index would read the wrong column of the key.
  ASSERT_EQ(VazRltnCreateIndex(rltn, u"MEGNEV", u"CIKKSZ", false, 0, nullptr), 0) << LastError();
  ASSERT_GT(locate(u"", Utf8ToUtf16(Cikk(3))), 0);
  EXPECT_EQ(VazTableGetRecNo(h), 3);
  // The key has a valid MEGNEV and an empty CIKKSZ. Row 2 would be found through the old index;
  // through the new one nothing matches and the result is 0.
  EXPECT_EQ(locate(second, u""), 0);
}

// The walk, the key search, the range and the blob transfer of a table of
// 5,000 rows filled and read back through table handles.
TEST_F(TablePositions, FiveThousandRowsThroughAHandle) {
  CreateT();
  constexpr int kRows = 5000;
  {
    const int16_t h = Open(u"T");
    TVazCursor* cursor = GetTableCursor(h);
    // 37 and 2500 have no common factor, so rows 1 to 2500 take each of the numbers 0 to 2499
    // once, in scattered order, and row i + 2500 repeats the name of row i.
    for (int i = 1; i <= kRows; ++i) {
      ASSERT_EQ(VazTableAppend(h), 0);
      ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", Utf8ToUtf16(Cikk(i))), 0);
      // Every name twice, in an order of its own.
      ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"MEGNEV", Utf8ToUtf16(Megnev((i * 37) % 2500, kRows))), 0);
      ASSERT_EQ(VazTableAppendConfirm(h), 0) << LastError();
    }
    const int16_t rltn = VazTableGetRltnHdl(h);
    // The cursor is deleted before its relation is closed. The table is then opened anew, so the
    // checks below read what was stored.
    ASSERT_EQ(VazTableDelete(h), 0);
    ASSERT_EQ(VazRltnClose(rltn), 0);
  }
  const int16_t h = Open(u"T");
  TVazRelation* relation = GetTableCursor(h)->Relation();
  ASSERT_EQ(VazTableGetRowCount(h), kRows);
  const int16_t size = VazTableGetRecordSize(h);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  // Fetches the cursor's current record and returns its MEGNEV, so it follows whatever move or
  // search was made last.
  auto megnev = [&] {
    EXPECT_EQ(VazTableGetRecord(h, record.data(), size), 0);
    std::u16string name;
    relation->GetWideString(record.data(), 2, name);
    return name;
  };
  // The walk in MEGNEV order.
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  std::vector<std::u16string> names;
  for (int32_t r = VazTableFirst(h); r >= 0; r = VazTableMoveBy(h, 1)) names.push_back(megnev());
  ASSERT_EQ(names.size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  // Exact and nearest keys.
  std::vector<uint8_t> key(static_cast<size_t>(size), 0);
  relation->SetWideString(key.data(), 2, names[1234], false);
  // The flag goes both ways: passed in, it asks for an exact match or allows the nearest; on
  // return it tells whether the match was exact.
  bool exact = true;  // only an exact match
  const int32_t found = VazTableLocateRec2(h, u"MEGNEV", key.data(), 1, exact);
  ASSERT_GT(found, 0);
  EXPECT_TRUE(exact);
  EXPECT_EQ(megnev(), names[1234]);
  // The added digit makes a key just behind names[1234] that no row holds: the exact search finds
  // nothing, and the nearest one must land on the next different name.
  relation->SetWideString(key.data(), 2, names[1234] + u"5", false);
  exact = true;
  EXPECT_EQ(VazTableLocateRec2(h, u"MEGNEV", key.data(), 1, exact), 0);
  exact = false;  // the nearest key from there on
  EXPECT_GT(VazTableLocateRec2(h, u"MEGNEV", key.data(), 1, exact), 0);
  EXPECT_FALSE(exact);
  EXPECT_GT(megnev(), names[1234]);
  // upper_bound skips the second copy of the name: names[1234] and names[1235] are equal, so the
  // expected name is names[1236].
  EXPECT_EQ(megnev(), *std::upper_bound(names.begin(), names.end(), names[1234]));
  relation->SetWideString(key.data(), 2, u"Z", false);
  // The flag is still false, yet there is no key from "Z" on, so even a nearest search answers 0.
  EXPECT_EQ(VazTableLocateRec2(h, u"MEGNEV", key.data(), 1, exact), 0);
  EXPECT_EQ(VazTableLocateRec2(h, u"NINCS", key.data(), 1, exact), -16);

  // A range counts exactly the rows between its keys.
  std::vector<uint8_t> lower(static_cast<size_t>(size), 0), upper(static_cast<size_t>(size), 0);
  relation->SetWideString(lower.data(), 2, names[1000], false);
  relation->SetWideString(upper.data(), 2, names[2999], false);
  // A bound shorter than a record, or none, is refused without being read.
  const std::vector<uint8_t> short_bound(static_cast<size_t>(size - 1), 0);
  EXPECT_EQ(VazTableSetRange(h, short_bound.data(), short_bound.data(), size - 1, 1, 1), -103);
  EXPECT_EQ(VazTableSetRange(h, lower.data(), nullptr, size, 1, 1), -103);
  EXPECT_EQ(VazTableSetRange(h, nullptr, upper.data(), size, 1, 1), -103);
  // The refused calls must not leave a range behind, so the full count is still returned.
  EXPECT_EQ(VazTableGetRowCount(h), kRows);
  ASSERT_EQ(VazTableSetRange(h, lower.data(), upper.data(), size, 1, 1), 0);
  // Both bounds belong to the range. Index 1000 is the first of its pair and 2999 the second of
  // its pair, so 2,000 rows are expected.
  const auto brute = std::count_if(names.begin(), names.end(),
                                   [&](const std::u16string& n) { return n >= names[1000] && n <= names[2999]; });
  EXPECT_EQ(VazTableGetRowCount(h), brute);
  int32_t walked = 0;
  for (int32_t r = VazTableFirst(h); r >= 0; r = VazTableMoveBy(h, 1)) ++walked;
  EXPECT_EQ(walked, brute);
  ASSERT_EQ(VazTableClearRange(h), 0);
  EXPECT_EQ(VazTableGetRowCount(h), kRows);

  // A wide memo of 70,000 Hungarian characters goes through whole.
  std::u16string memo;
  for (int i = 0; memo.size() < 70000; ++i) memo += u"őűŐŰ árvíztűrő tükörfúrógép "[i % 28];
  memo.resize(70000);
  ASSERT_EQ(VazTableSetRecNo(h, 77), 77);
  ASSERT_EQ(VazTableEdit(h), 0);
  // The length is in bytes: 70,000 characters of 2 bytes each.
  ASSERT_EQ(VazTableSetBlob(h, 4, memo.data(), 140000), 0);
  ASSERT_EQ(VazTableEditConfirm(h), 0) << LastError();
  // Moving away and back makes the cursor load record 77 again, so the memo is not simply read
  // from what the edit left in the buffer.
  ASSERT_EQ(VazTableSetRecNo(h, 78), 78);
  ASSERT_EQ(VazTableSetRecNo(h, 77), 77);
  int16_t blob_type = -1;
  // Reading takes two calls in this order: the first selects the column and answers the size in
  // bytes, the second copies the data into a buffer the caller has sized.
  ASSERT_EQ(VazTableInitGetBlob(h, 4, -1, blob_type), 140000);
  std::u16string back(70000, u'\0');
  ASSERT_EQ(VazTablePerformGetBlob(h, back.data(), 140000), 0);
  EXPECT_TRUE(back == memo);

  // From 10,000 rows on, a range is not walked to count it.
  TVazCursor* cursor = GetTableCursor(h);
  // Adds 5,000 rows to reach the 10,000 at which counting changes. The range below has the same
  // bounds as before, but its row count is now answered with -1, meaning not known.
  for (int i = kRows + 1; i <= 2 * kRows; ++i) {
    ASSERT_EQ(VazTableAppend(h), 0);
    ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", Utf8ToUtf16(Cikk(i))), 0);
    ASSERT_EQ(VazTableAppendConfirm(h), 0) << LastError();
  }
  ASSERT_EQ(VazTableSetRange(h, lower.data(), upper.data(), size, 1, 1), 0);
  EXPECT_EQ(VazTableGetRowCount(h), -1);
}

TEST_F(TablePositions, RemoteHandlesReachTheRemoteSession) {
  auto* remote = new testsupport::RecordingRemoteSession;
  const int16_t remote_sess = SessionList()->AddSession(remote);
  ASSERT_GT(remote_sess, 0);
  auto calls = remote->shared_calls;
  remote->result16 = 1;
  remote->result32 = 9;
  // The session's number times 256 plus the table's number makes a handle that is passed on to the
  // remote session.
  const auto h = static_cast<int16_t>(remote_sess * 256 + 3);
  EXPECT_EQ(VazTableIsSequenced(h), 1);
  EXPECT_EQ(VazTableGetSequenceNo(h), 9);
  // Operations the fake leaves to the base class: the server lacks them.
  EXPECT_EQ(VazTableCompareBookmarks(h, u"", 1, 2), -107);
  EXPECT_EQ(VazTableGetAutoNo(h), -107);
  EXPECT_EQ(VazTableGetDataType(h, 1), -107);
  EXPECT_EQ(VazTableChangeRelEntry(h, 1, 0, 2), -107);
  // The change callback is for local handles only.
  EXPECT_EQ(VazTableSetOnChange(h, nullptr), -101);
  const std::string hs = std::to_string(h);
  // Two requests are recorded, so the calls answered with -107 or -101 sent none.
  EXPECT_EQ(*calls, (std::vector<std::string>{"VazGenericInt16(3098," + hs + ")", "VazGenericInt32(3110," + hs + ")"}));
  SessionList()->DeleteSession(remote_sess);
}

}  // namespace
}  // namespace vaz::components
