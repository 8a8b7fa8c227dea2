// SQL conditions and calculations made by the installed factories, and the
// index and key range a condition proposes: a table of rated filters with
// the keys of both range ends, index scores, the same rows through the
// proposed range as through a plain scan, a temporary index for an
// unindexed column, local number formats and the errors.
#include "engine/languages/sql_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_variable.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_condition_factories.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;
using testing_support::InstallSqlFactories;

constexpr uint16_t kNullable = 0x20;
// A multiple of 20, 6 and 5, so the values of X, the names and TIP are evenly spread: 60 records
// for an X, 200 for a name, 240 for a TIP.
constexpr int32_t kRows = 1200;
// The greatest 32-bit record number. Put into a key as its reference, it closes a range behind the
// records with equal column values, as 1 opens it before them.
constexpr int32_t kLastRecNo = 2147483647;
// Field numbers count from 1 in the order of the columns that SetUp creates; the two lists must
// stay in step.
enum : int16_t { fX = 1, fA, fB, fMegnev, fAra, fDat, fTip };

// Picked by i mod 6. Three spellings differ in case alone, and the nil leaves MEGNEV unset, which
// gives the IS NULL filter its records.
const char16_t* const kNames[] = {u"abc", u"ABC", u"Abc", u"abd", u"xyz", nullptr};

// Values of record i (1-based): X = i mod 20, A = i mod 7, B = i mod 11,
// ARA = (i mod 500) / 2, TIP = i mod 5, DATUM the 13th or the 15th of June.
std::u16string AraOf(int32_t i) {
  // Counting in halves keeps the text exact: record 200 gives "100", record 201 gives "100.5", and
  // record 500 starts again at "0".
  const int32_t halves = i % 500;
  return Utf8ToUtf16(std::to_string(halves / 2) + (halves % 2 != 0 ? ".5" : ""));
}

// Fills one table of known contents and installs the factories over it. Conditions read the
// accessor's current record through the shared accessor set, so a test moves the accessor and then
// evaluates. Helpers that set a range or an index access put back the walk by record number before
// they return.
class SqlConditions : public CatalogTest {
 protected:
  void SetUp() override {
    ASSERT_NE(session_.Create(u"Cikk", 6,
                              {{u"X", ctLongInt, 0, kNullable},
                               {u"A", ctLongInt, 0, kNullable},
                               {u"B", ctLongInt, 0, kNullable},
                               {u"MEGNEV", ctWideString, 20, kNullable},
                               {u"ARA", ctFloat, 0, kNullable},
                               {u"DATUM", ctDate, 0, kNullable},
                               {u"TIP", ctLongInt, 0, kNullable}},
                              {{u"IX", u"X"},
                               {u"IAB", u"A, B"},
                               {u"IAD", u"-A"},
                               {u"IMEG", u"MEGNEV"},
                               {u"IARA", u"ARA"},
                               {u"IDAT", u"DATUM"}}),
              nullptr)
        << session_.LastError();
    TVazCatalog& catalog = OpenCatalog();
    // The table must get number 1: Accessor() asks for it by that number, and the tests pass 1 as
    // the relation to rate.
    ASSERT_EQ(catalog.OpenTable(u"Cikk", u"", kAccessRights, true, false, false), 1);
    TVazAccessor& a = Accessor();
    for (int32_t i = 1; i <= kRows; ++i) {
      ASSERT_EQ(a.Append(), 0);
      const std::u16string values[] = {Utf8ToUtf16(std::to_string(i % 20)), Utf8ToUtf16(std::to_string(i % 7)),
                                       Utf8ToUtf16(std::to_string(i % 11))};
      // X, A and B are fields 1 to 3, hence values[f - 1].
      for (int16_t f = fX; f <= fB; ++f) ASSERT_EQ(a.SetAsStringW(f, values[f - 1], false), 0) << LastErrorText();
      if (kNames[i % 6] != nullptr) {
        ASSERT_EQ(a.SetAsStringW(fMegnev, kNames[i % 6], false), 0);
      }
      ASSERT_EQ(a.SetAsStringW(fAra, AraOf(i), false), 0) << LastErrorText();
      ASSERT_EQ(a.SetAsStringW(fDat, i % 2 == 0 ? u"2015-06-13" : u"2015-06-15", false), 0) << LastErrorText();
      ASSERT_EQ(a.SetAsStringW(fTip, Utf8ToUtf16(std::to_string(i % 5)), false), 0);
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
    // Both objects must exist before the factories are installed, because these capture the plain
    // pointers by value.
    environment_ = std::make_unique<TRazDbEnvironment>(nullptr, &catalog);
    context_ = std::make_unique<TRazContext>(nullptr, &catalog.AccessorSet());
    InstallSqlFactories(Services(), environment_.get(), context_.get());
  }
  // The separator is a system-wide setting; a comma set by one test would otherwise carry over
  // into the number texts of the next.
  void TearDown() override { SetSystemDecimalSeparator(0); }

  TVazAccessor& Accessor() { return *catalog_->GetAccessor(1); }
  TVazRelation& Relation() { return *Accessor().Relation(); }

  // A condition made by the services' factory and prepared.
  std::unique_ptr<TVazSqlCondition> Condition(const std::u16string& text, TVazPrepareOptions options = 0) {
    std::unique_ptr<TVazCondition> made(Services().CreateCondition(tesVivedSQL, text));
    auto* condition = dynamic_cast<TVazSqlCondition*>(made.get());
    EXPECT_NE(condition, nullptr);
    // Ownership moves from the base pointer to one of the derived class. The old holder lets go
    // before the new one takes the object, so it is deleted once.
    made.release();
    std::unique_ptr<TVazSqlCondition> result(condition);
    result->Prepare(environment_.get(), context_.get(), options);
    return result;
  }
  // A condition over a tree prepared with the parameters Kezd = 100 and
  // Zar = 200, as the statements hand them over.
  std::unique_ptr<TVazSqlCondition> ParameterCondition(const std::u16string& text) {
    TSqlParser parser;
    parser.SetStatementText(text);
    std::unique_ptr<TVazSearchCondition> tree = parser.ParseCondition(catalog_.get());
    // The steps build on one another: the visitor collects the tree's parameters in variables_,
    // Prepare settles the tree, and then the parameters can be found by name and given values of
    // their own data type.
    TVazInitNodesVisitor visitor(&variables_);
    tree->TraverseDepthFirst(visitor);
    tree->Prepare(context_.get(), 0);
    for (const auto& [name, value] : {std::pair{u"Kezd", u"100"}, std::pair{u"Zar", u"200"}}) {
      TVazSqlVariable* variable = variables_.FindVariable(name);
      // A text need not use both parameters; one that it does not name is passed over.
      if (variable == nullptr) continue;
      TOwnedValue cell;
      cell.type = variable->DataType();
      cell.type->ConvertFromString(cell.value, value);
      variable->SetValue(cell.value, cell.type);
    }
    // The tree passes to the condition, which comes back ready for use without a Prepare of its
    // own. The parameters stay in the fixture's variables_ and so outlive this method.
    return std::make_unique<TVazSqlCondition>(tree.release(), context_.get());
  }
  std::unique_ptr<TVazSqlCondition> AnyCondition(const std::u16string& text) {
    // A colon anywhere counts as a parameter, so a filter with a colon inside a string literal
    // would go the parameter way too.
    return text.find(u':') != std::u16string::npos ? ParameterCondition(text) : Condition(text);
  }

  // The index numbered by its specification, -1 when there is none.
  TVazIndexNo IndexOf(const std::u16string& specification) {
    // The text has to be spelled as the relation writes it, such as "A, B" with a space or "-A"
    // for a descending level.
    for (int16_t i = Relation().FirstIndexNo(); i <= Relation().LastIndexNo(); ++i)
      if (Relation().GetIndexSpecification(static_cast<TVazIndexNo>(i), true, false, 0, false) == specification)
        return static_cast<TVazIndexNo>(i);
    return kNoIndexNo;
  }
  // The key of index_no whose first level holds `value` (nil: the end of
  // the range in that direction) and whose other levels hold the extremes.
  TVazLongIndexInfo ExpectedKey(TVazIndexNo index_no, const char16_t* value, bool last_end) {
    // Builds the key independently of the condition's own calculation: a record buffer is filled
    // level by level and the relation computes the key from it.
    const TVazSortDef* def = Relation().OpenIndexDef(index_no);
    std::vector<uint8_t> buffer(static_cast<size_t>(Relation().RecordSize()));
    for (int16_t level = 0; level < def->LevelCount; ++level) {
      const TVazSortItem& item = def->Items[static_cast<size_t>(level)];
      TOwnedValue cell;
      cell.type = Relation().GetColumnDef(item.FieldNo)->DataType;
      if (level == 0 && value != nullptr) {
        cell.type->ConvertFromString(cell.value, value);
      } else if (last_end != item.Descending) {
        cell.type->GetMaximum(cell.value);
      } else {
        cell.type->GetMinimum(cell.value);
      }
      EXPECT_EQ(Relation().SetValue(buffer.data(), item.FieldNo, cell.type, cell.value), 0);
    }
    TVazLongIndexInfo key{};
    // The record number decides between equal column values: 1 puts the key before the records
    // that share them, kLastRecNo behind them.
    EXPECT_GE(Relation().CalcIndexInfo(buffer.data(), *def, last_end ? kLastRecNo : 1, key), 0);
    return key;
  }
  bool SameKey(const TVazLongIndexInfo& a, const TVazLongIndexInfo& b, TVazIndexNo index_no) {
    // The reference is compared by itself and the key just over the length the index definition
    // gives, so bytes of the buffer behind the key cannot make equal keys look different.
    const size_t key_bytes = static_cast<size_t>(Relation().OpenIndexDef(index_no)->Size() - 4);
    return a.DateiVerweis == b.DateiVerweis && std::memcmp(a.Key, b.Key, key_bytes) == 0;
  }

  // The records the condition holds for, walking every record.
  std::vector<int32_t> Scan(TVazSqlCondition& condition) {
    // Walks with whatever access and range the accessor has at the moment. The result is the full
    // set in record order as long as no range is set and the access goes by record number.
    std::vector<int32_t> records;
    for (int16_t r = Accessor().First(); r == 0; r = Accessor().Next())
      if (condition.Evaluate()) records.push_back(Accessor().RecordNo());
    return records;
  }
  // The same through the proposed access; `walked` counts the records of
  // the range.
  std::vector<int32_t> ThroughBestAccess(TVazSqlCondition& condition, int32_t& walked) {
    Accessor().SetBestAccess(condition);
    std::vector<int32_t> records;
    walked = 0;
    for (int16_t r = Accessor().First(); r == 0; r = Accessor().Next()) {
      ++walked;
      if (condition.Evaluate()) records.push_back(Accessor().RecordNo());
    }
    // The range and the index access go before the method returns, or a later Scan would see part
    // of the table.
    Accessor().ClearRange();
    Accessor().SetAccess(tatRecordNo, kNoIndexNo, false);
    // An index walk delivers the records in key order; sorting makes them comparable with the
    // result of Scan.
    std::sort(records.begin(), records.end());
    return records;
  }
  std::set<std::string> DirectoryFiles() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(session_.Dir()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The factories hold plain pointers to these two objects, so both must live as long as a test
  // makes or uses conditions.
  std::unique_ptr<TRazDbEnvironment> environment_;
  std::unique_ptr<TRazContext> context_;
  TVazSqlVariableList variables_;
};

constexpr const char16_t* kMax = nullptr;  // the range runs to the index's end
// Recognised by its address and not by its text, so a case has to name this very constant.
constexpr const char16_t* kAnyUpper = u"\x1";  // bounded, value not checked

TEST_F(SqlConditions, TheRatedTermsNameTheIndexAndBothEndsOfTheRange) {
  struct Case {
    const char16_t* text;
    const char16_t* index;  // specification; nil: no index
    const char16_t* lower;  // first level's value; nil: the index's first key
    const char16_t* upper;
  };
  // The keys include their bounds even for a strict comparison: X > 5 AND X < 9 ranges from 5 to
  // 9, and Evaluate drops the ends. An equality sets both ends and outdoes X > 3; of two lower
  // bounds the first one, 3, stays although 7 is tighter. OR and <> propose nothing, and neither
  // does a NOT over a BETWEEN or an AND, which amounts to an OR.
  const Case cases[] = {
      {u"X = 5 OR X = 6", nullptr, nullptr, nullptr},
      {u"X <> 5 AND A <> 2", nullptr, nullptr, nullptr},
      {u"", nullptr, nullptr, nullptr},
      {u"X > 5 AND X < 9", u"X", u"5", u"9"},
      {u"X BETWEEN 5 AND 9", u"X", u"5", u"9"},
      {u"X = 5 AND X > 3", u"X", u"5", u"5"},
      {u"A = 2 AND B <> 4", u"A, B", u"2", u"2"},  // B's level: its extremes
      {u"X > 3 AND X > 7", u"X", u"3", kMax},
      {u"NOT X < 5", u"X", u"5", kMax},
      {u"5 < X", u"X", u"5", kMax},
      {u"NOT X BETWEEN 5 AND 9", nullptr, nullptr, nullptr},
      {u"NOT (X > 5 AND X < 9)", nullptr, nullptr, nullptr},
      {u"MEGNEV LIKE 'ab%'", u"MEGNEV", u"ab", kAnyUpper},
      {u"MEGNEV LIKE '%ab'", nullptr, nullptr, nullptr},
      {u"MEGNEV LIKE '_b'", u"MEGNEV", u"", kMax},  // the empty prefix: all keys
      {u"(ARA >= :Kezd) AND (ARA <= :Zar)", u"ARA", u"100", u"200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCondition> condition = AnyCondition(c.text);
    TVazLongIndexInfo lower{};
    TVazLongIndexInfo upper{};
    // A mark that shows whether the search writes to the keys when it finds no index.
    lower.DateiVerweis = -5;
    const TVazIndexNo index_no = condition->FindBestIndexAndBounds(1, &lower, &upper);
    if (c.index == nullptr) {
      EXPECT_EQ(index_no, kNoIndexNo);
      EXPECT_EQ(lower.DateiVerweis, -5);  // untouched
      continue;
    }
    ASSERT_EQ(index_no, IndexOf(c.index));
    EXPECT_TRUE(SameKey(lower, ExpectedKey(index_no, c.lower, false), index_no));
    // The greatest fill of the prefix is not spelled out here. The upper key must merely differ
    // from the key of the bare prefix "ab" and from the end of the index.
    if (c.upper == kAnyUpper) {
      EXPECT_FALSE(SameKey(upper, ExpectedKey(index_no, c.lower, true), index_no));
      EXPECT_FALSE(SameKey(upper, ExpectedKey(index_no, kMax, true), index_no));
    } else {
      EXPECT_TRUE(SameKey(upper, ExpectedKey(index_no, c.upper, true), index_no));
    }
  }
}

TEST_F(SqlConditions, AnEmptyConditionHoldsForEveryRecord) {
  std::unique_ptr<TVazSqlCondition> condition = Condition(u"");
  EXPECT_EQ(Scan(*condition).size(), static_cast<size_t>(kRows));
}

TEST_F(SqlConditions, ScoresPreferMoreRatedLevelsAndTheLowerIndexNumber) {
  struct Case {
    const char16_t* text;
    const char16_t* index;
  };
  // The second case is a tie, since both indexes have A as their one rated level; the lower number
  // then decides.
  const Case cases[] = {
      {u"A = 1 AND B >= 2", u"A, B"},  // 500 beats 400 of the A index
      {u"A = 1", u"A, B"},             // equal with -A: the lower number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCondition> condition = Condition(c.text);
    TVazLongIndexInfo lower{};
    TVazLongIndexInfo upper{};
    EXPECT_EQ(condition->FindBestIndexAndBounds(1, &lower, &upper), IndexOf(c.index));
  }
  // The tie above proves something just because "A, B" has the lower number. If the index list in
  // SetUp were reordered, this check would tell.
  ASSERT_LT(IndexOf(u"A, B"), IndexOf(u"-A"));

  // Direct scores over ratings A = 4 (equality) and B = 2 (one closed side).
  TVazFieldRatingArray ratings(2);
  ratings[0].FieldNo = fA;
  ratings[0].Rating = 4;
  ratings[1].FieldNo = fB;
  ratings[1].Rating = 2;
  struct Score {
    std::vector<std::pair<int16_t, bool>> levels;  // field, descending
    int16_t score;
    bool reverse;
  };
  // A second rated level adds 100 to the 400 of the equality. Levels that all descend score the
  // same and ask for the reverse direction. A mix of directions scores 0, and so does a definition
  // that starts with the unrated X, whatever follows.
  const Score scores[] = {
      {{{fA, false}}, 400, false},
      {{{fA, false}, {fB, false}}, 500, false},
      {{{fA, true}}, 400, true},
      {{{fA, true}, {fB, true}}, 500, true},
      {{{fA, false}, {fB, true}}, 0, false},
      {{{fX, false}, {fA, false}}, 0, false},
  };
  for (const Score& s : scores) {
    TVazSortDef def(u"");
    for (const auto& [field, descending] : s.levels) {
      TVazSortItem& item = def.Items[static_cast<size_t>(def.LevelCount++)];
      item.FieldNo = field;
      item.Descending = descending;
    }
    // Starts as the opposite of the expected value, so a call that left the flag alone would fail.
    bool reverse = !s.reverse;
    EXPECT_EQ(TVazSqlCondition::ScoreSortDef(def, ratings, reverse), s.score);
    EXPECT_EQ(reverse, s.reverse);
  }
}

TEST_F(SqlConditions, ADescendingIndexStillRangesFromItsFirstKeyToItsLast) {
  // Goes through the single steps instead of FindBestIndexAndBounds, which may settle on "A, B"
  // and leave the descending index untested.
  std::unique_ptr<TVazSqlCondition> condition = Condition(u"A > 3");
  TVazTableRatingArray table_ratings(1);
  // The entry names the relation it is for before the rating starts; CalculateFieldRatings then
  // fills its FieldRatings, from which the bounds are made.
  table_ratings[0].RltnIdx = 1;
  TVazSqlCondition::CalculateFieldRatings(condition->SearchCondition(), context_.get(), table_ratings);
  const TVazIndexNo index_no = IndexOf(u"-A");
  ASSERT_GE(index_no, 0);
  TVazExpressionArray bounds;
  TVazSqlCondition::CalculateIndexBounds(&Relation(), *Relation().OpenIndexDef(index_no),
                                         table_ratings[0].FieldRatings, bounds);
  TVazLongIndexInfo lower{};
  TVazLongIndexInfo upper{};
  // The record number tells which end is meant: 1 asks for the first key, kLastRecNo for the last.
  TVazSqlCondition::CalculateIndexInfo(&Relation(), index_no, false, 1, bounds, lower);
  TVazSqlCondition::CalculateIndexInfo(&Relation(), index_no, false, kLastRecNo, bounds, upper);
  EXPECT_TRUE(SameKey(lower, ExpectedKey(index_no, nullptr, false), index_no));  // greatest A first
  // The condition's lower bound 3 becomes the last key, because the index runs from the greatest A
  // down to it.
  EXPECT_TRUE(SameKey(upper, ExpectedKey(index_no, u"3", true), index_no));

  Accessor().SetAccess(tatIndex, index_no, false);
  Accessor().SetRange(index_no, &lower, &upper);
  int32_t walked = 0;
  for (int16_t r = Accessor().First(); r == 0; r = Accessor().Next()) ++walked;
  Accessor().ClearRange();
  Accessor().SetAccess(tatRecordNo, kNoIndexNo, false);
  // The range includes its bound, so it is measured against A >= 3. That is 685 records: 172 with
  // A = 3, which A > 3 itself refuses, and 171 for each of 4, 5 and 6.
  EXPECT_EQ(walked, static_cast<int32_t>(Scan(*Condition(u"A >= 3")).size()));
}

// A text level whose end is a prefix key (the greatest fill of a LIKE
// prefix, or the text type's greatest value where no bound is given)
// compares equal to every text that starts with it; the level after it is
// then not ordered along the range, and its bound there would end the walk
// at the first text's records. The range of a text and a number, with the
// text ascending and descending, holds every record the condition holds for.
TEST_F(SqlConditions, ALevelAfterAPrefixKeyEndDoesNotCutTheRange) {
  // The filters pair a text bound with one on TIP, at the lower side, at the upper side or at
  // both. Names go by i mod 6 and TIP by i mod 5, so a pair of the two occurs in 1200 / 30 = 40
  // records and a range cut short would miss some.
  const char16_t* const filters[] = {
      u"MEGNEV LIKE 'ab%' AND TIP < 2", u"MEGNEV >= 'abc' AND TIP <= 1", u"MEGNEV LIKE 'ab%' AND TIP > 2",
      u"MEGNEV < 'abd' AND TIP >= 3",   u"MEGNEV LIKE 'a%' AND TIP = 4",
  };
  // With the text descending, its prefix key moves to the first end of the range, so both ends get
  // tried.
  for (const char16_t* specification : {u"MEGNEV, TIP", u"-MEGNEV, TIP"}) {
    std::unique_ptr<TVazSortDef> def;
    ASSERT_EQ(Relation().CalcIndexDefinition(specification, false, def), 0);
    // The definition passes to the relation. The result is the new index's number, or negative on
    // failure, which is why it is checked before the cast.
    const int16_t made = Relation().CreateTempIndex(std::move(def));
    ASSERT_GE(made, 0) << LastErrorText();
    const auto index_no = static_cast<TVazIndexNo>(made);
    for (const char16_t* text : filters) {
      SCOPED_TRACE(Utf16ToUtf8(text) + " over " + Utf16ToUtf8(specification));
      std::unique_ptr<TVazSqlCondition> condition = Condition(text);
      const std::vector<int32_t> expected = Scan(*condition);
      // An empty expectation would be met even by a range that lost everything.
      ASSERT_FALSE(expected.empty());
      TVazTableRatingArray table_ratings(1);
      table_ratings[0].RltnIdx = 1;
      TVazSqlCondition::CalculateFieldRatings(condition->SearchCondition(), context_.get(), table_ratings);
      TVazExpressionArray bounds;
      TVazSqlCondition::CalculateIndexBounds(&Relation(), *Relation().OpenIndexDef(index_no),
                                             table_ratings[0].FieldRatings, bounds);
      auto lower = NewIndexInfo();
      auto upper = NewIndexInfo();
      // Computes both ends in one call; the two single calls below must arrive at the same keys.
      TVazSqlCondition::CalculateIndexRange(&Relation(), index_no, bounds, *lower, *upper, nullptr);
      // Each end alone is the same key.
      TVazLongIndexInfo first{};
      TVazLongIndexInfo last{};
      TVazSqlCondition::CalculateIndexInfo(&Relation(), index_no, false, 1, bounds, first);
      TVazSqlCondition::CalculateIndexInfo(&Relation(), index_no, false, kLastRecNo, bounds, last);
      EXPECT_TRUE(SameKey(first, *lower, index_no));
      EXPECT_TRUE(SameKey(last, *upper, index_no));

      Accessor().SetAccess(tatIndex, index_no, false);
      Accessor().SetRange(index_no, lower.get(), upper.get());
      std::vector<int32_t> found;
      for (int16_t r = Accessor().First(); r == 0; r = Accessor().Next())
        if (condition->Evaluate()) found.push_back(Accessor().RecordNo());
      Accessor().ClearRange();
      Accessor().SetAccess(tatRecordNo, kNoIndexNo, false);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, expected);
    }
  }
}

// The ratings hand their bounds over to the levels: a column that a
// definition holds at two levels gets its bounds at both, as a column
// alone does. A level of a column without a rating gets no bounds where it
// ascends (the range takes the type's extremes there) and the type's
// extremes, greatest first, where it descends.
TEST_F(SqlConditions, AColumnAtTwoLevelsTakesItsBoundsAtBoth) {
  // Gives two texts for a level, the bound of the first end and then that of the last, with an
  // empty text for a missing bound. Each call rates a new condition, so it does not depend on
  // ratings whose bounds an earlier call has already taken.
  const auto bounds_of = [&](std::initializer_list<std::pair<int16_t, bool>> levels) {
    std::unique_ptr<TVazSqlCondition> condition = Condition(u"A >= 3 AND A <= 5");
    TVazTableRatingArray table_ratings(1);
    table_ratings[0].RltnIdx = 1;
    TVazSqlCondition::CalculateFieldRatings(condition->SearchCondition(), context_.get(), table_ratings);
    TVazSortDef def(u"");
    for (const auto& [field, descending] : levels) {
      TVazSortItem& item = def.Items[static_cast<size_t>(def.LevelCount++)];
      item.FieldNo = field;
      item.Descending = descending;
    }
    TVazExpressionArray bounds;
    TVazSqlCondition::CalculateIndexBounds(&Relation(), def, table_ratings[0].FieldRatings, bounds);
    std::vector<std::u16string> texts;
    for (const std::unique_ptr<TVazExpression>& bound : bounds)
      texts.push_back(bound != nullptr ? bound->SqlText() : u"");
    return texts;
  };
  const std::vector<std::u16string> alone = bounds_of({{fA, false}});
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_FALSE(alone[0].empty());
  EXPECT_FALSE(alone[1].empty());
  // The two ends come from 3 and 5. Were they alike, the comparisons below could not tell a
  // swapped pair from a correct one.
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(bounds_of({{fX, false}}), (std::vector<std::u16string>{u"", u""}));
  const std::vector<std::u16string> descending = bounds_of({{fX, true}});
  ASSERT_EQ(descending.size(), 2u);
  EXPECT_FALSE(descending[0].empty());
  EXPECT_FALSE(descending[1].empty());
  EXPECT_NE(descending[0], descending[1]);
  EXPECT_EQ(bounds_of({{fA, false}, {fA, false}}), (std::vector<std::u16string>{alone[0], alone[1], alone[0], alone[1]}));
  // Three levels give six bounds. The unrated X in the middle contributes two empty ones, and the
  // descending A at the end has its pair turned round, upper bound first.
  EXPECT_EQ(bounds_of({{fA, false}, {fX, false}, {fA, true}}),
            (std::vector<std::u16string>{alone[0], alone[1], u"", u"", alone[1], alone[0]}));
  EXPECT_EQ(bounds_of({{fA, false}, {fX, true}}),
            (std::vector<std::u16string>{alone[0], alone[1], descending[0], descending[1]}));
}

TEST_F(SqlConditions, TheProposedRangeGivesTheRowsOfAPlainScan) {
  // Takes in filters that propose no range, such as the OR and the pattern with a leading
  // wildcard: the walk then covers more records but must end with the same rows.
  const char16_t* const filters[] = {
      u"X = 5",
      u"X > 5 AND X < 9",
      u"X BETWEEN 3 AND 4 AND A = 2",
      u"X = 1 OR A = 3",
      u"NOT X < 15",
      u"X IN (1, 2, 3)",
      u"MEGNEV LIKE 'ab%'",
      u"MEGNEV LIKE '_b%'",
      u"MEGNEV IS NULL",
      u"MEGNEV = 'abc'",
      u"A = 2 AND B >= 5",
      u"5 < X AND NOT (A = 1 OR B = 2)",
      u"TIP = 3",
      u"(ARA >= :Kezd) AND (ARA <= :Zar)",
  };
  // TIP has no index, so its filter runs once without one and once with permission to create one.
  for (bool auto_create : {false, true}) {
    Services().SetAutoCreateIndexes(auto_create);
    for (const char16_t* text : filters) {
      SCOPED_TRACE(Utf16ToUtf8(text) + (auto_create ? " (auto)" : ""));
      std::unique_ptr<TVazSqlCondition> condition = AnyCondition(text);
      // The plain scan has to come first, while the accessor still walks by record number without
      // a range.
      const std::vector<int32_t> expected = Scan(*condition);
      EXPECT_FALSE(expected.empty());
      int32_t walked = 0;
      EXPECT_EQ(ThroughBestAccess(*condition, walked), expected);
    }
  }

  std::unique_ptr<TVazSqlCondition> names = Condition(u"MEGNEV = 'abc'");
  std::set<std::u16string> found;
  for (int32_t record_no : Scan(*names)) {
    ASSERT_EQ(Accessor().GotoRecord(record_no), 0);
    std::u16string name;
    Accessor().GetAsString(fMegnev, name);
    found.insert(name);
  }
  // Equality ignores case, so the three spellings belong to the result and the index range has to
  // hold them too.
  EXPECT_EQ(found, (std::set<std::u16string>{u"abc", u"ABC", u"Abc"}));

  // The range of the parameters holds exactly the records from 100 to 200.
  std::unique_ptr<TVazSqlCondition> prices = ParameterCondition(u"(ARA >= :Kezd) AND (ARA <= :Zar)");
  int32_t walked = 0;
  const std::vector<int32_t> matching = ThroughBestAccess(*prices, walked);
  // Both bounds are inclusive and lie on the one level, so no record in the range is refused.
  EXPECT_EQ(walked, static_cast<int32_t>(matching.size()));
  // The range holds 403 of the 1200 records: 200 to 400, 700 to 900 and 1200, whose ARA is again
  // 100. Falling back to a full walk would fail here.
  EXPECT_LT(walked, kRows / 2);
}

TEST_F(SqlConditions, AnUnindexedColumnGetsATemporaryIndexOnlyWhenAsked) {
  std::unique_ptr<TVazSqlCondition> condition = Condition(u"TIP = 3");
  TVazLongIndexInfo lower{};
  TVazLongIndexInfo upper{};
  Services().SetAutoCreateIndexes(false);
  EXPECT_EQ(condition->FindBestIndexAndBounds(1, &lower, &upper), kNoIndexNo);

  // Taken before the index is made, so that the files it adds can be told from those of the table.
  const std::set<std::string> before = DirectoryFiles();
  Services().SetAutoCreateIndexes(true);
  const TVazIndexNo index_no = condition->FindBestIndexAndBounds(1, &lower, &upper);
  ASSERT_GE(index_no, 0);
  EXPECT_EQ(Relation().GetIndexSpecification(index_no, true, false, 0, false), u"TIP");
  std::set<std::string> made;
  for (const std::string& name : DirectoryFiles())
    if (!before.contains(name)) made.insert(name);
  EXPECT_FALSE(made.empty());
  // The range holds exactly the matching records.
  int32_t walked = 0;
  const size_t matching = ThroughBestAccess(*condition, walked).size();
  EXPECT_EQ(matching, static_cast<size_t>(walked));
  // TIP is i mod 5, so 1200 / 5 = 240 records hold a 3.
  EXPECT_EQ(matching, static_cast<size_t>(kRows / 5));

  condition.reset();
  // Closing the relation ends the temporary index, and the files noted above must go with it. The
  // condition prepared over the table is dropped first.
  ASSERT_EQ(catalog_->CloseRelation(1, false, false), 0);
  for (const std::string& name : DirectoryFiles()) EXPECT_FALSE(made.contains(name)) << name;
}

TEST_F(SqlConditions, LocalFormatsReadTheSystemsDecimalSeparatorAndShortDate) {
  SetSystemDecimalSeparator(u',');
  EXPECT_EQ(Scan(*Condition(u"ARA > 1,5", tpoLocalFormats)), Scan(*Condition(u"ARA > 1.5")));
  // Without the option the comma does not belong to the number: the condition ends before it, and
  // the rest of the text is left out without an error.
  EXPECT_EQ(Condition(u"ARA > 1,5")->SearchCondition()->SqlText(), Condition(u"ARA > 1")->SearchCondition()->SqlText());
  // Shows that the comparisons above can tell the two limits apart: records 3, 503 and 1003 have
  // ARA 1.5, which is above 1 but not above 1.5.
  EXPECT_NE(Scan(*Condition(u"ARA > 1")), Scan(*Condition(u"ARA > 1.5")));
  // The dates are the 13th and the 15th, so "from the 14th" and "after the 13th" both pick the odd
  // records.
  EXPECT_EQ(Scan(*Condition(u"DATUM >= '2015.06.14'", tpoLocalFormats)), Scan(*Condition(u"DATUM > '2015-06-13'")));
}

TEST_F(SqlConditions, CalculationsConvertToAForcedTypeAndCompareSyntactically) {
  auto make = [&](const std::u16string& text) {
    std::unique_ptr<TVazCalculation> made(Services().CreateCalculation(tesVivedSQL, text));
    auto* calculation = dynamic_cast<TVazSqlCalculation*>(made.get());
    EXPECT_NE(calculation, nullptr);
    made.release();
    std::unique_ptr<TVazSqlCalculation> result(calculation);
    result->Prepare(static_cast<TVazPrepareOptions>(0), nullptr);
    return result;
  };
  std::unique_ptr<TVazSqlCalculation> price = make(u"ARA * 1.27");
  ASSERT_EQ(Accessor().GotoRecord(200), 0);  // ARA 100
  TOwnedValue value;
  // The cell takes the calculation's own result type before Calculate writes into it, and the same
  // type then reads it.
  value.type = price->ResultType();
  price->Calculate(value.value);
  std::u16string text;
  value.type->ConvertToString(value.value, text);
  EXPECT_EQ(text, u"127");

  const TVazDataType* int32_type = TVazDataType::GetDataType(ctLongInt, true, 6);
  // From here on Calculate delivers this type, so the receiving cell must have it as well; the
  // earlier cell no longer fits.
  price->ForceResultType(int32_type);
  TOwnedValue whole;
  whole.type = int32_type;
  price->Calculate(whole.value);
  int32_type->ConvertToString(whole.value, text);
  EXPECT_EQ(text, u"127");

  // The expressions are compared, not their results: the case of a column name makes no
  // difference, another constant does.
  EXPECT_TRUE(price->IsSame(make(u"ara * 1.27").get()));
  EXPECT_FALSE(price->IsSame(make(u"ARA * 1.28").get()));
}

TEST_F(SqlConditions, ErrorsNameTheTextOrKeepTheParsersMessage) {
  // Obtained straight from the parser, so that the condition's error can be held against it
  // without a copy of the wording in the test.
  std::u16string parser_message;
  try {
    TSqlParser parser;
    parser.SetStatementText(u"X = = 5");
    parser.ParseCondition(catalog_.get());
  } catch (const ESqlParser& e) {
    parser_message = e.MessageW();
  }
  // Still empty if the parser raised nothing; the comparison below would then have no meaning.
  ASSERT_FALSE(parser_message.empty());
  try {
    Condition(u"X = = 5");
    ADD_FAILURE() << "no error";
  } catch (const EVazEngine& e) {
    // Preparing a condition turns the parser's error into engine error 25 and keeps its message.
    EXPECT_EQ(e.Code(), 25);
    EXPECT_EQ(e.MessageW(), parser_message);
  }

  // Built directly and not through Condition(), which would have prepared it. Evaluate then raises
  // error 7, with the source text in the message.
  TVazSqlCondition unprepared(u"X = 5", environment_.get(), context_.get());
  try {
    unprepared.Evaluate();
    ADD_FAILURE() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 7);
    EXPECT_NE(e.MessageW().find(u"X = 5"), std::u16string::npos);
  }

  TVazSqlCalculation bad(u"a + 1 b", environment_.get(), context_.get());
  // A calculation lets the parser's own exception through, where a condition raises an engine
  // error.
  EXPECT_THROW(bad.Prepare(static_cast<TVazPrepareOptions>(0), nullptr), ESqlParser);
}

TEST_F(SqlConditions, ACloneKeepsAConditionsTreeButNotACalculationsExpression) {
  std::unique_ptr<TVazSqlCondition> condition = Condition(u"X = 5 AND A > 2");
  std::unique_ptr<TVazCondition> copy(condition->Clone());
  EXPECT_EQ(copy->Source(), condition->Source());
  const std::vector<int32_t> expected = Scan(*condition);
  // Deleting the original before the copy is used shows that the two share no nodes.
  condition.reset();  // the copy's tree is its own
  EXPECT_EQ(Scan(*dynamic_cast<TVazSqlCondition*>(copy.get())), expected);

  TVazSqlCalculation price(u"ARA * 2", environment_.get(), context_.get());
  price.Prepare(static_cast<TVazPrepareOptions>(0), nullptr);
  std::unique_ptr<TVazCalculation> calculation_copy(price.Clone());
  EXPECT_EQ(calculation_copy->Source(), u"ARA * 2");
  TOwnedValue value;
  // The type has to come from the prepared original; the copy carries the source text but no
  // expression.
  value.type = price.ResultType();
  try {
    calculation_copy->Calculate(value.value);
    ADD_FAILURE() << "no error";
  } catch (const EVazEngine& e) {
    // Although the original was prepared, its copy is not and would need a Prepare before it can
    // calculate.
    EXPECT_EQ(e.Code(), 135);
  }
}

}  // namespace
}  // namespace vaz
