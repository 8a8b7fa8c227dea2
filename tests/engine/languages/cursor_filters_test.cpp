// Filter texts on cursors compiled by the languages' factory: the pending
// static filter of the dataset components with activation, deactivation
// into marks and deleting the marked records; syntax errors; the mark
// operations; incremental filters; the list upkeep after a post; Locate;
// a filter text and a word filter together.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/interface_codes.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_keys.h"
#include "tests/engine/languages/cursor_filter_fixture.h"

namespace vaz {
namespace {

using testing_support::CikkszOf;
using testing_support::CursorFilterTest;
using testing_support::MegnevOf;
using testing_support::pAr;
using testing_support::pCikksz;
using testing_support::pMegnev;
using testing_support::pTip;
using testing_support::TipOf;

constexpr int16_t kStaticMode = 65;
constexpr int16_t kIncrementalMode = 79;
constexpr int16_t kRemoveMode = 67;
constexpr int16_t kIntersectMode = 70;
constexpr int16_t kAddMode = 71;

// Record numbers 1..rows whose row satisfies `keep`, in record order.
template <typename F>
std::vector<int32_t> Rows(int32_t rows, F keep) {
  std::vector<int32_t> rec_nos;
  for (int32_t i = 1; i <= rows; ++i)
    if (keep(i)) rec_nos.push_back(i);
  return rec_nos;
}

class CursorFilters : public CursorFilterTest {};

TEST_F(CursorFilters, PendingFilterActivatedDeactivatedAndItsRecordsDeleted) {
  for (const bool tip_index : {false, true}) {
    SCOPED_TRACE(tip_index ? "with an index on TIP" : "without an index on TIP");
    const TVazRltnIdx idx = MakeP(1000, tip_index, tip_index ? u"PT" : u"P");
    TVazCursor& c = Open(idx);
    ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
    const std::vector<int32_t> all = Walk(c);
    ASSERT_EQ(all.size(), 1000u);

    Filter(c, u"TIP = 'A'", kStaticMode, true);
    EXPECT_EQ(Walk(c), all) << "a pending filter changes nothing";
    EXPECT_EQ(c.CountMarks(), 200);

    EXPECT_EQ(c.ActivateFilter(), 0);
    EXPECT_EQ(c.CountMarks(), 0);
    const std::vector<int32_t> shown = Walk(c);
    std::vector<int32_t> expected;
    for (const int32_t rec_no : all)
      if (TipOf(rec_no) == "A") expected.push_back(rec_no);
    EXPECT_EQ(shown, expected) << "the 200 rows in MEGNEV order";
    EXPECT_EQ(c.RecordCount(), 200);

    c.DeactivateFilter();
    EXPECT_EQ(Marks(c), shown) << "the marks are the filter's rows in its order";
    EXPECT_EQ(c.DeleteMarkedRecords(nullptr, 0), 0);
    EXPECT_EQ(c.ActivateFilter(), 0);
    EXPECT_TRUE(Walk(c).empty());
    TVazRelation* relation = Catalog().GetRelation(idx);
    EXPECT_EQ(relation->RecordCount(), 800);
    TVazAccessor rest(relation, u"check");
    int32_t a_rows = 0;
    for (int16_t r = rest.First(); r == 0; r = rest.Next()) a_rows += Text(rest, pTip) == "A" ? 1 : 0;
    EXPECT_EQ(a_rows, 0);

    CloseTableHandle(c.TableHdl());
  }
}

TEST_F(CursorFilters, CollectingWalksTheBestIndexRange) {
  const TVazRltnIdx idx = MakeP(1000, true);
  TVazAccessor& shared = *Catalog().GetAccessor(idx);
  std::unique_ptr<TVazCondition> condition(session_->OwnContextConditionFactory(tesVivedSQL, u"TIP = 'A'", shared));
  ASSERT_NE(condition, nullptr);
  condition->Prepare(SingleRltnIdxSet(idx), idx, tpoLocalFormats);
  shared.SetBestAccess(*condition);
  TVazRelation* relation = Catalog().GetRelation(idx);
  ASSERT_EQ(shared.AccessType(), tatIndex);
  EXPECT_EQ(shared.CurrentIndexNo(), relation->GetIndexNo(u"TIP"));
  int32_t walked = 0;
  for (int16_t r = shared.First(); r == 0; r = shared.Next()) {
    ++walked;
    EXPECT_EQ(Text(shared, pTip), "A");
  }
  EXPECT_EQ(walked, 200) << "only the range A..A is walked";
  shared.Reset();
}

// An equality on an indexed integer column is answered from the index's
// range alone; every other shape of condition on the same columns still
// reads the records. Each filter must give the rows a plain evaluation
// gives, with constants outside the column's range or between two
// integers, the index's key on either side of the comparison, and two
// columns of the record compared with each other.
TEST_F(CursorFilters, FiltersOnAnIndexedIntegerColumnGiveTheRowsTheyName) {
  const TVazRltnIdx idx = MakeTable(u"N", {{u"KI", ctLongInt}, {u"KS", ctInt16}, {u"KN", ctLongInt}},
                                    {{u"KI", u"KI"}, {u"KS", u"KS"}, {u"KIKN", u"KI,KN"}});
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  // Row i: KI = i mod 10, KS = KI, KN = i mod 3.
  constexpr int32_t kRows = 400;
  auto ki = [](int32_t i) { return i % 10; };
  for (int32_t i = 1; i <= kRows; ++i) {
    const std::string k = std::to_string(ki(i));
    Append(a, {k, k, std::to_string(i % 3)});
  }
  struct Case {
    const char16_t* text;
    bool range_decides;  // answered from the index alone
    std::vector<int32_t> rows;
  };
  auto rows_where = [&](auto keep) { return Rows(kRows, keep); };
  const std::vector<Case> cases{
      {u"KI = 7", true, rows_where([&](int32_t i) { return ki(i) == 7; })},
      {u"7 = KI", true, rows_where([&](int32_t i) { return ki(i) == 7; })},
      {u"KS = 3", true, rows_where([&](int32_t i) { return ki(i) == 3; })},
      {u"KI = 0", true, rows_where([&](int32_t i) { return ki(i) == 0; })},
      {u"KI = 7.5", false, {}},
      {u"KI = 4294967303", false, {}},
      {u"KS = 65539", false, {}},
      {u"KI = -1", true, {}},
      {u"NOT KI = 7", false, rows_where([&](int32_t i) { return ki(i) != 7; })},
      {u"KI = 7 AND KN = 1", false, rows_where([&](int32_t i) { return ki(i) == 7 && i % 3 == 1; })},
      {u"KI = 7 OR KI = 2", false, rows_where([&](int32_t i) { return ki(i) == 7 || ki(i) == 2; })},
      {u"KI >= 8", false, rows_where([&](int32_t i) { return ki(i) >= 8; })},
      {u"KI = KN", false, rows_where([&](int32_t i) { return ki(i) == i % 3; })},
      {u"KN = KI AND KI = 1", false, rows_where([&](int32_t i) { return ki(i) == 1 && i % 3 == 1; })},
  };
  TVazCursor& c = Open(idx);
  for (const Case& test : cases) {
    SCOPED_TRACE(Utf16ToUtf8(test.text));
    std::unique_ptr<TVazCondition> condition(session_->OwnContextConditionFactory(tesVivedSQL, test.text, a));
    ASSERT_NE(condition, nullptr);
    condition->Prepare(SingleRltnIdxSet(idx), idx, tpoLocalFormats);
    EXPECT_EQ(a.SetBestAccess(*condition), test.range_decides);
    a.Reset();
    Filter(c, test.text, kStaticMode, false);
    EXPECT_EQ(Walk(c), test.rows);
    Filter(c, test.text, kStaticMode, true);
    EXPECT_EQ(Marks(c), test.rows) << "collected as marks";
  }
}

// A range the index answers alone is read in one walk along its pages:
// ranges of hundreds of entries pass from page to page and through the
// entries of the pages above, the first begins the index and the last
// ends it.
TEST_F(CursorFilters, AnIndexRangeOverManyPagesGivesEachOfItsRowsOnce) {
  const TVazRltnIdx idx = MakeTable(u"M", {{u"KI", ctLongInt}}, {{u"KI", u"KI"}});
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  constexpr int32_t kRows = 2400;
  for (int32_t i = 1; i <= kRows; ++i) Append(a, {std::to_string(i % 3)});
  TVazCursor& c = Open(idx);
  for (const int32_t value : {0, 1, 2, 3}) {
    const std::u16string text = u"KI = " + Utf8ToUtf16(std::to_string(value));
    SCOPED_TRACE(Utf16ToUtf8(text));
    Filter(c, text, kStaticMode, true);
    EXPECT_EQ(Marks(c), Rows(kRows, [&](int32_t i) { return i % 3 == value; }));
  }
}

TEST_F(CursorFilters, AFilterOnAColumnWithoutIndexMakesATemporaryOne) {
  const TVazRltnIdx idx = MakeP(300, false);
  TVazRelation* relation = Catalog().GetRelation(idx);
  const int16_t indexes = relation->LastIndexNo();
  TVazCursor& c = Open(idx);
  session_->Services()->SetAutoCreateIndexes(false);
  Filter(c, u"AR > 290", kStaticMode, false);
  EXPECT_EQ(relation->LastIndexNo(), indexes);
  session_->Services()->SetAutoCreateIndexes(true);
  Filter(c, u"AR > 280", kStaticMode, false);
  EXPECT_EQ(relation->LastIndexNo(), indexes + 1) << "made before the walk's read lock";
  EXPECT_EQ(Walk(c), Rows(300, [](int32_t i) { return i > 280; }));
  Filter(c, u"AR > 270", kStaticMode, false);
  EXPECT_EQ(relation->LastIndexNo(), indexes + 1) << "and used again";
  EXPECT_EQ(Walk(c).size(), 30u);
}

TEST_F(CursorFilters, ASyntaxErrorKeepsThePreviousFilterAndXorEndsTheCondition) {
  const TVazRltnIdx idx = MakeP(100, false);
  TVazCursor& c = Open(idx);
  Filter(c, u"TIP = 'B'", kStaticMode, false);
  const std::vector<int32_t> b_rows = Rows(100, [](int32_t i) { return TipOf(i) == "B"; });
  ASSERT_EQ(Walk(c), b_rows);
  for (const std::u16string bad : {u"TIP = = 'A'", u"NINCS = 1", u"TIP = 'A' AND"}) {
    SCOPED_TRACE(Utf16ToUtf8(bad));
    EXPECT_THROW(Filter(c, bad, kStaticMode, false), EVazEngine);
    EXPECT_THROW(Filter(c, bad, kStaticMode, true), EVazEngine);
    EXPECT_EQ(Walk(c), b_rows);
  }
  Filter(c, u"TIP = 'A' Xor AR > 5", kStaticMode, false);
  EXPECT_EQ(Walk(c), Rows(100, [](int32_t i) { return TipOf(i) == "A"; }));
  Filter(c, u"tip = 'a'", kStaticMode + 16, false);
  EXPECT_EQ(Walk(c), Rows(100, [](int32_t i) { return TipOf(i) == "A"; })) << "case-insensitive";
}

TEST_F(CursorFilters, MarkOperationsOnAPendingList) {
  const TVazRltnIdx idx = MakeP(1000, true);
  TVazCursor& c = Open(idx);
  const auto is_a = [](int32_t i) { return TipOf(i) == "A"; };
  struct Case {
    int16_t mode;
    std::u16string text;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases{
      {kRemoveMode, u"AR > 500", Rows(1000, [&](int32_t i) { return is_a(i) && i <= 500; })},
      {kIntersectMode, u"AR > 500", Rows(1000, [&](int32_t i) { return is_a(i) && i > 500; })},
      {kRemoveMode, u"TIP = 'A'", {}},
      {kIntersectMode, u"TIP = 'C'", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf16ToUtf8(k.text) + " mode " + std::to_string(k.mode));
    Filter(c, u"TIP = 'A'", kStaticMode, true);
    ASSERT_EQ(c.CountMarks(), 200);
    Filter(c, k.text, k.mode, true);
    std::vector<int32_t> marks = Marks(c);
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, k.expected);
    EXPECT_EQ(c.UserFilterKind(), tfkBookmarks);
    Filter(c, k.text, k.mode, false);
    EXPECT_EQ(c.CountMarks(), static_cast<int32_t>(k.expected.size())) << "without background nothing happens";
  }
}

TEST_F(CursorFilters, AddingMarksTakesOnlyVisibleRowsOnce) {
  const TVazRltnIdx idx = MakeP(1000, false);
  TVazCursor& c = Open(idx);
  Filter(c, u"AR <= 100", kStaticMode, false);
  Filter(c, u"TIP = 'A'", kStaticMode, true);
  ASSERT_EQ(c.CountMarks(), 200);
  Filter(c, u"TIP = 'B' OR TIP = 'A'", kAddMode, true);
  std::vector<int32_t> marks = Marks(c);
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, Rows(1000, [](int32_t i) { return TipOf(i) == "A" || (TipOf(i) == "B" && i <= 100); }));
  EXPECT_EQ(Walk(c), Rows(100, [](int32_t) { return true; })) << "the view stays";
}

TEST_F(CursorFilters, IncrementalFilterSkipsAndCounts) {
  const TVazRltnIdx idx = MakeP(300, false);
  TVazCursor& c = Open(idx);
  Filter(c, u"TIP = 'A' AND AR > 100", kIncrementalMode, false);
  const std::vector<int32_t> expected = Rows(300, [](int32_t i) { return TipOf(i) == "A" && i > 100; });
  EXPECT_EQ(Walk(c), expected);
  EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(c.ActiveFilterKind(), tfkIncremental);
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expected.size())) << "an index switch keeps the filter";

  // Pending, then narrowed by a mark operation: first the list of the
  // rows that pass it.
  Filter(c, u"AR <= 20", kIncrementalMode, true);
  EXPECT_EQ(c.UserFilterKind(), tfkIncremental);
  Filter(c, u"TIP = 'B'", kIntersectMode, true);
  std::vector<int32_t> marks = Marks(c);
  std::sort(marks.begin(), marks.end());
  EXPECT_EQ(marks, Rows(20, [](int32_t i) { return TipOf(i) == "B"; }));
  EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expected.size())) << "the active filter stays";

  c.DeactivateFilter();
  EXPECT_EQ(c.UserFilterKind(), tfkIncremental);
  EXPECT_EQ(Walk(c).size(), 300u);
  EXPECT_EQ(c.ActivateFilter(), 0);
  EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expected.size()));
}

TEST_F(CursorFilters, PostsKeepTheFilteredListInStep) {
  const TVazRltnIdx idx = MakeP(50, false);
  TVazCursor& c = Open(idx);
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  Filter(c, u"TIP = 'A'", kStaticMode, false);
  std::vector<int32_t> shown = Walk(c);
  ASSERT_EQ(shown.size(), 10u);

  // A row edited out of the filter: the cursor goes to the next listed
  // row, at the end to the previous one.
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "last row" : "middle row");
    const size_t at = last ? shown.size() - 1 : 3;
    ASSERT_EQ(c.SetRecordNo(shown[at]), shown[at]);
    ASSERT_EQ(c.Edit(), 0);
    ASSERT_EQ(c.Accessor().SetAsStringW(pTip, u"C", false), 0);
    ASSERT_EQ(c.EditConfirm(), 0);
    const int32_t expected = last ? shown[at - 1] : shown[at + 1];
    EXPECT_EQ(c.RecordNo(), expected);
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(Walk(c), shown);
  }

  // An appended matching row joins the list at its place in name order.
  ASSERT_EQ(c.Append(), 0);
  TVazAccessor& a = c.Accessor();
  ASSERT_EQ(a.SetAsStringW(pCikksz, u"K9999", false), 0);
  ASSERT_EQ(a.SetAsStringW(pMegnev, u"N5000", false), 0);
  ASSERT_EQ(a.SetAsStringW(pTip, u"A", false), 0);
  ASSERT_EQ(c.AppendConfirm(), 0);
  const std::vector<std::string> names = Column(c, pMegnev);
  EXPECT_EQ(names.size(), shown.size() + 1);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "N5000"), names.end());
  // A row appended outside the filter stays out of it.
  ASSERT_EQ(c.Append(), 0);
  ASSERT_EQ(a.SetAsStringW(pMegnev, u"N0001", false), 0);
  ASSERT_EQ(a.SetAsStringW(pTip, u"B", false), 0);
  ASSERT_EQ(c.AppendConfirm(), 0);
  EXPECT_EQ(Column(c, pMegnev), names);
}

TEST_F(CursorFilters, LocateInTheView) {
  const TVazRltnIdx idx = MakeP(100, true);
  TVazCursor& c = Open(idx);
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  Filter(c, u"TIP <> 'B'", kStaticMode, false);
  const std::vector<int32_t> view = Walk(c);
  ASSERT_EQ(c.First(), 1);
  const int32_t start = c.RecordNo();
  // The match first met on the walk of the index the condition chose
  // (TIP, then record numbers): the lowest C row above 50.
  int32_t first_c = 0;
  for (int32_t i = 51; first_c == 0; ++i)
    if (TipOf(i) == "C") first_c = i;
  ASSERT_NE(std::find(view.begin(), view.end(), first_c), view.end());
  struct Case {
    std::u16string text;
    int16_t mode;
    int16_t result;
    int32_t record_after;
  };
  const std::vector<Case> cases{
      {u"TIP = 'C' AND AR > 50", 5, 1, first_c},
      {u"TIP = 'C' AND AR > 50", 0, 1, start},
      {u"TIP = 'B'", 5, 0, start},
      {u"AR > 1000", 5, 0, start},
      {u"TIP = = 'C'", 5, -44, start},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf16ToUtf8(k.text) + " mode " + std::to_string(k.mode));
    ASSERT_EQ(c.SetRecordNo(start), start);
    EXPECT_EQ(c.Locate(k.text, tesVivedSQL, k.mode), k.result);
    EXPECT_EQ(c.RecordNo(), k.record_after);
    TVazAccessor& shared = *Catalog().GetAccessor(idx);
    EXPECT_FALSE(shared.IsFiltered());
    EXPECT_EQ(shared.AccessType(), tatRecordNo);
  }
  // The parser's message is the last error.
  try {
    Filter(c, u"TIP = = 'C'", kStaticMode, true);
    FAIL() << "no exception";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(c.Locate(u"TIP = = 'C'", tesVivedSQL, 5), -44);
    EXPECT_EQ(session_->Services()->LastErrorMsg(), e.MessageW());
    EXPECT_FALSE(e.MessageW().empty());
  }
}

// A filter text and a full-text word filter both hold: pending or at once,
// static or incremental. Intersecting (mode 6) keeps the condition; setting
// (mode 1) filters by the words alone.
TEST_F(CursorFilters, AWordFilterNarrowsTheFilterTextsRows) {
  MakeTable(u"SZOTAR", {{u"WORD", ctWideString}}, {{u"ByWord", u"WORD"}});
  const TVazRltnIdx idx = MakeTable(u"W", {{u"NEV", ctWideString}, {u"AR", ctFloat}}, {});
  TVazAccessor* a = Catalog().GetAccessor(idx);
  int32_t ar = 0;
  for (const char* words : {"alma korte", "szilva", "alma", "barack", "alma barack"})
    Append(*a, {words, std::to_string(++ar)});
  auto* table = dynamic_cast<TVazBaseTable*>(Catalog().GetRelation(idx));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->NewFullTextIndex(u"Szavak", u"NEV", u"SZOTAR", u"", nullptr, nullptr), 1) << Error();

  constexpr int16_t kSetWords = 1;
  constexpr int16_t kIntersectWords = 6;
  struct Case {
    const char* what;
    int16_t filter_mode;
    bool background;
  } cases[] = {
      {"pending static", kStaticMode, true},
      {"pending incremental", kIncrementalMode, true},
      {"active static", kStaticMode, false},
      {"active incremental", kIncrementalMode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVazCursor& cursor = Open(idx);
    Filter(cursor, u"AR > 1", c.filter_mode, c.background);
    cursor.SetWordFilter(u"alma", kIntersectWords, c.background);
    if (c.background) {
      EXPECT_EQ(Marks(cursor), (std::vector<int32_t>{3, 5}));
      EXPECT_EQ(cursor.ActivateFilter(), 0);
    }
    EXPECT_EQ(cursor.ActiveFilterKind(), tfkStatic);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 5}));
    // Both survive taking the filter back and putting it in force again.
    cursor.DeactivateFilter();
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(cursor.ActivateFilter(), 0);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 5}));
    // Words set anew stand alone.
    cursor.SetWordFilter(u"alma", kSetWords, false);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 3, 5}));
    CloseTableHandle(cursor.TableHdl());
  }
}

// "Table "%s" not found" names the table it could not find: the name a
// cursor was given for a relation index that holds none, the relation whose
// shared accessor is gone, the master that a link text names (or the
// handle, when no text names one).
TEST_F(CursorFilters, ATableThatIsNotThereIsNamedInTheMessage) {
  try {
    TVazCursor orphan(1, session_, 200, u"Nincs");
    ADD_FAILURE() << "a cursor without its relation";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 88);
    EXPECT_EQ(Utf16ToUtf8(e.MessageW()), "Table \"Nincs\" not found");
  }

  const TVazRltnIdx idx = MakeP(5, false);
  TVazCursor& c = Open(idx);
  std::unique_ptr<TVazAccessor> shared = Catalog().AccessorSet().TakeAccessor(idx);
  try {
    Filter(c, u"TIP = 'A'", kStaticMode, false);
    ADD_FAILURE() << "a filter without the relation's shared accessor";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(Utf16ToUtf8(e.MessageW()), "Table \"P\" not found");
  }
  Catalog().AccessorSet().AddAccessor(shared.release());

  const struct {
    std::u16string link;
    std::string message;
  } links[] = {{u"", "Table \"#200\" not found"}, {u"P[TIP]=Fej[TIP]", "Table \"Fej\" not found"}};
  for (const auto& link : links) {
    SCOPED_TRACE(Utf16ToUtf8(link.link));
    EXPECT_EQ(c.SetLink(200, 1, link.link, u""), -88);
    EXPECT_EQ(Error(), link.message);
    EXPECT_EQ(c.SetLink(0, 0, u"", u""), 0);
  }
  CloseTableHandle(c.TableHdl());
}

}  // namespace
}  // namespace vaz
