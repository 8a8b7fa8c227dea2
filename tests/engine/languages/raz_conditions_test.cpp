// RuzurAZ conditions and calculations made by the languages' factory over
// a session's real table, and search and replace whose condition and
// statements are RuzurAZ texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_conditions.h"
#include "engine/languages/sql_owned_value.h"
#include "tests/engine/languages/cursor_filter_fixture.h"

namespace vaz {
namespace {

using testing_support::CursorFilterTest;
using testing_support::pAr;

class RazConditions : public CursorFilterTest {
 protected:
  std::vector<int32_t> Prices(TVazRltnIdx idx) {
    std::vector<int32_t> prices;
    TVazAccessor a(Catalog().GetRelation(idx), u"check");
    for (int16_t r = a.First(); r == 0; r = a.Next()) prices.push_back(std::stoi(Text(a, pAr)));
    return prices;
  }
  // A condition's text and the first column (K) of the rows it matches.
  struct KCase {
    const char16_t* source;
    std::string matching;
  };
  // The K of the rows of `a` the condition matches, in order.
  static std::string Matching(TVazCondition& condition, TVazAccessor& a) {
    std::string matching;
    for (int16_t r = a.First(); r == 0; r = a.Next())
      if (condition.Evaluate()) matching += Text(a, 1);
    return matching;
  }
  // The code of the engine error `f` raises; 0 when it raises none.
  template <typename F>
  static int16_t CodeOf(F&& f) {
    try {
      f();
    } catch (const EVazEngine& e) {
      return e.Code();
    }
    return 0;
  }
};

TEST_F(RazConditions, AConditionFiltersTheRecordsOfATable) {
  const TVazRltnIdx idx = MakeP(20, false);
  TVazServices* services = session_->Services();
  struct Case {
    const char16_t* source;
    std::vector<int32_t> matching;  // the AR values of the matching rows
  } cases[] = {
      {u"AR > 17", {18, 19, 20}},
      {u"AR > 3 and TIP = 'A'", {5, 10, 15, 20}},
      {u"AR * 2 = 8 or CIKKSZ = 'K0002'", {2, 4}},
  };
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  for (const Case& c : cases) {
    std::unique_ptr<TVazCondition> condition(services->CreateCondition(tesRuzurAZ, c.source));
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetSyntax(), tesRuzurAZ);
    // Not prepared: the condition is invalid.
    EXPECT_EQ(CodeOf([&] { condition->Evaluate(); }), 7) << Utf16ToUtf8(c.source);
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    std::unique_ptr<TVazCondition> copy(condition->Clone());
    std::vector<int32_t> matching;
    for (int16_t r = a.First(); r == 0; r = a.Next()) {
      const bool match = condition->Evaluate();
      EXPECT_EQ(copy->Evaluate(), match) << "a clone evaluates as its original";
      if (match) matching.push_back(std::stoi(Text(a, pAr)));
    }
    EXPECT_EQ(matching, c.matching) << Utf16ToUtf8(c.source);
    TVazLongIndexInfo lower{}, upper{};
    EXPECT_EQ(condition->FindBestIndexAndBounds(idx, &lower, &upper), -1);
    condition->Unprepare();
    EXPECT_EQ(CodeOf([&] { condition->Evaluate(); }), 7);
  }
  // A syntax error is the compiler's: an operand is missing.
  std::unique_ptr<TVazCondition> bad(services->CreateCondition(tesRuzurAZ, u"AR >"));
  EXPECT_EQ(CodeOf([&] { bad->Prepare(SingleRltnIdxSet(idx), idx, 0); }), 136);
  EXPECT_EQ(services->CreateCondition(static_cast<TVazExpressionSyntax>(7), u"AR > 1"), nullptr);
}

TEST_F(RazConditions, AConditionOnAnIntegerColumn) {
  // K names the row; N is a 32-bit integer, not set in row b, which holds
  // 0 there (the column is not nullable).
  const TVazRltnIdx idx = MakeTable(u"Q", {{u"K", ctWideString}, {u"N", ctLongInt}}, {});
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  Append(a, {"a", "5"});
  Append(a, {"b"});
  Append(a, {"c", "-3"});
  Append(a, {"d", "2147483647"});
  Append(a, {"e", "0"});
  const KCase cases[] = {
      {u"N > 1", "ad"},
      {u"N * 2 + 1 = 11 or N < 0", "ac"},
      {u"N + 1 > 2147483647", "d"},  // no wrap at 32 bits
      {u"not (N > 0)", "bce"},
      {u"N = N", "abcde"},
      {u"N > 1 and N < 10", "a"},
      {u"N < 0 or N * 2 = 10 and N > 4", "ac"},
      {u"N * 2 > 4 and K = 'a'", "a"},  // a text column among the integers
      // Literals with their arithmetic and comparison one after another,
      // behind a column, a literal and a sum.
      {u"N * 3 - 1 + 2 >= 14", "ad"},
      {u"2 * 3 + N > 7", "ad"},
      {u"N - 1 < 0 and N + N * 2 - 3 < -9", "c"},
      {u"N * 2 = 10 or N * 2 + 1 - 1 = -6 or N * 2 + 1 = 2", "ac"},
  };
  for (const KCase& c : cases) {
    std::unique_ptr<TVazCondition> condition(session_->Services()->CreateCondition(tesRuzurAZ, c.source));
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    EXPECT_EQ(Matching(*condition, a), c.matching) << Utf16ToUtf8(c.source);
  }
  // An overflow is an error, in the first row as in any other.
  std::unique_ptr<TVazCondition> overflowing(
      session_->Services()->CreateCondition(tesRuzurAZ, u"N * 4611686018427387904 > 0"));
  overflowing->Prepare(SingleRltnIdxSet(idx), idx, 0);
  ASSERT_EQ(a.First(), 0);
  EXPECT_EQ(CodeOf([&] { overflowing->Evaluate(); }), 43);
  ASSERT_EQ(a.Next(), 0);
  EXPECT_FALSE(overflowing->Evaluate()) << "0 times anything is 0";
}

TEST_F(RazConditions, ConditionsTakingTurnsEachRunTheirOwnCode) {
  // More conditions than the interpreter keeps translations of, all of
  // one length and differing only in a literal, evaluated in turn on each
  // record: each must answer for its own code, also after it was prepared
  // anew and in its clone.
  const TVazRltnIdx idx = MakeTable(u"Q", {{u"K", ctWideString}, {u"N", ctLongInt}}, {});
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  constexpr int kConditions = 10;
  for (int n = 0; n < kConditions; ++n) Append(a, {std::string(1, static_cast<char>('a' + n)), std::to_string(n)});
  std::vector<std::unique_ptr<TVazCondition>> conditions;
  for (int i = 0; i < kConditions; ++i) {
    conditions.emplace_back(
        session_->Services()->CreateCondition(tesRuzurAZ, u"N > " + Utf8ToUtf16(std::to_string(i))));
    conditions.back()->Prepare(SingleRltnIdxSet(idx), idx, 0);
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<int> matches(kConditions, 0);
    for (int16_t r = a.First(); r == 0; r = a.Next())
      for (int i = 0; i < kConditions; ++i) matches[static_cast<size_t>(i)] += conditions[static_cast<size_t>(i)]->Evaluate();
    for (int i = 0; i < kConditions; ++i)
      EXPECT_EQ(matches[static_cast<size_t>(i)], kConditions - 1 - i) << "N > " << i << ", round " << round;
    // Prepared anew in reverse order, then their clones in their place.
    for (int i = kConditions - 1; round == 0 && i >= 0; --i)
      conditions[static_cast<size_t>(i)]->Prepare(SingleRltnIdxSet(idx), idx, 0);
    for (int i = 0; round == 1 && i < kConditions; ++i)
      conditions[static_cast<size_t>(i)].reset(conditions[static_cast<size_t>(i)]->Clone());
  }
}

TEST_F(RazConditions, ANullInAComparison) {
  // N is nullable and null in row b.
  const TVazRltnIdx idx = MakeTable(u"Q", {{u"K", ctWideString}, {u"N", ctLongInt}}, {}, kColNullable);
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  Append(a, {"a", "5"});
  Append(a, {"b"});
  Append(a, {"c", "-3"});
  Append(a, {"e", "0"});
  struct Case {
    TVazExpressionSyntax syntax;
    const char16_t* source;
    std::string matching;  // the K of the matching rows
  } cases[] = {
      // RuzurAZ: against a null, =, <, >, >= are false and <=, <> true, so
      // the null row matches neither side of the or.
      {tesRuzurAZ, u"N > 1 and N < 10 or N = 0", "ae"},
      {tesRuzurAZ, u"N = N", "ace"},
      {tesRuzurAZ, u"N <= 1", "bce"},
      {tesRuzurAZ, u"N <> 5", "bce"},
      {tesRuzurAZ, u"N >= -3 and N <= 0 or N = 5", "ace"},
      {tesRuzurAZ, u"N * 2 + 1 > 0", "ae"},  // a null in arithmetic stays null
      // The filter language: a comparison with a null is unknown.
      {tesVivedSQL, u"N > 1 AND N < 10 OR N = 0", "ae"},
      {tesVivedSQL, u"N <= 1 OR N <> 5", "ce"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TVazCondition> condition(session_->Services()->CreateCondition(c.syntax, c.source));
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    std::string matching;
    for (int16_t r = a.First(); r == 0; r = a.Next())
      if (condition->Evaluate()) matching += Text(a, 1);
    EXPECT_EQ(matching, c.matching) << Utf16ToUtf8(c.source);
  }
}

TEST_F(RazConditions, OneConditionOverColumnsOfEachIntegerKind) {
  // The same condition over tables opened one after another, whose column
  // N differs: each answers for its own column (row b leaves N unset: 0,
  // or null where N is nullable).
  struct Case {
    const char16_t* table;
    int16_t type;
    uint16_t options;
    std::string matching;  // the K of the matching rows
  } cases[] = {
      {u"Q1", ctLongInt, 0, "ab"},
      {u"Q2", ctLongInt, kColNullable, "a"},
      {u"Q3", ctInt64, kColNullable, "a"},
      {u"Q4", ctInt16, 0, "ab"},
  };
  for (const Case& c : cases) {
    const TVazRltnIdx idx = MakeTable(c.table, {{u"K", ctWideString}, {u"N", c.type}}, {}, c.options);
    TVazAccessor& a = *Catalog().GetAccessor(idx);
    Append(a, {"a", "5"});
    Append(a, {"b"});
    Append(a, {"c", "-3"});
    std::unique_ptr<TVazCondition> condition(session_->Services()->CreateCondition(tesRuzurAZ, u"N * 2 + 1 > 0"));
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    std::string matching;
    for (int16_t r = a.First(); r == 0; r = a.Next())
      if (condition->Evaluate()) matching += Text(a, 1);
    EXPECT_EQ(matching, c.matching) << Utf16ToUtf8(c.table);
    condition.reset();
    ASSERT_EQ(Catalog().CloseRelation(idx, false, false), 0) << Error();
  }
}

TEST_F(RazConditions, ConditionsOverTwoIntegerColumns) {
  // N and M are nullable 32-bit integers; M is null in row e. Each
  // condition runs over every row twice, so that the rows of a second pass
  // meet the code as the first pass left it.
  const TVazRltnIdx idx = MakeTable(u"Q", {{u"K", ctWideString}, {u"N", ctLongInt}, {u"M", ctLongInt}}, {},
                                    kColNullable);
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  Append(a, {"a", "5", "6"});
  Append(a, {"b", "7", "-2"});
  Append(a, {"c", "0", "0"});
  Append(a, {"d", "2147483647", "2147483647"});
  Append(a, {"e", "-4"});
  const KCase cases[] = {
      {u"N + M > 10", "ad"},
      {u"N * M = M * N and N - M < 0", "a"},
      {u"N > M or M > 100", "bd"},
      {u"3 < N and N < M", "a"},
      {u"N = 5 or N = 7 or M = 0 and N >= 0", "abc"},
      {u"N > M - 10", "abcd"},
      {u"N <= M", "acde"},  // <= holds against a null
      {u"(N - M) * (N + M) < 0", "a"},
  };
  for (const KCase& c : cases) {
    std::unique_ptr<TVazCondition> condition(session_->Services()->CreateCondition(tesRuzurAZ, c.source));
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_EQ(Matching(*condition, a), c.matching) << Utf16ToUtf8(c.source) << ", pass " << pass;
  }
  // An overflow in a later row is an error there; the rows after it go on.
  std::unique_ptr<TVazCondition> overflowing(session_->Services()->CreateCondition(tesRuzurAZ, u"N * M * 3 > 0"));
  overflowing->Prepare(SingleRltnIdxSet(idx), idx, 0);
  std::string answers;
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    const int16_t code = CodeOf([&] { answers += overflowing->Evaluate() ? 'y' : 'n'; });
    if (code != 0) answers += std::to_string(code);
  }
  EXPECT_EQ(answers, "ynn43n");
}

TEST_F(RazConditions, ACalculationComputesAValuePerRecord) {
  const TVazRltnIdx idx = MakeP(5, false);
  TVazServices* services = session_->Services();
  struct Case {
    const char16_t* source;
    int16_t column_type;
    std::vector<std::string> values;
  } cases[] = {
      {u"AR * 2 + 1", ctFloat, {"3", "5", "7", "9", "11"}},
      {u"TIP + CIKKSZ", ctWideString, {"BK0001", "CK0002", "CK0003", "CK0004", "AK0005"}},
  };
  TVazAccessor& a = *Catalog().GetAccessor(idx);
  for (const Case& c : cases) {
    std::unique_ptr<TVazCalculation> calculation(services->CreateCalculation(tesRuzurAZ, c.source));
    ASSERT_NE(calculation, nullptr);
    EXPECT_EQ(calculation->GetKind(), tesRuzurAZ);
    calculation->Prepare(idx, 0);
    ASSERT_NE(calculation->ResultType(), nullptr);
    EXPECT_EQ(calculation->ResultType()->ColumnType(), c.column_type) << Utf16ToUtf8(c.source);
    std::unique_ptr<TVazCalculation> copy(calculation->Clone());
    EXPECT_TRUE(copy->IsSame(calculation.get()));
    std::vector<std::string> values;
    for (int16_t r = a.First(); r == 0; r = a.Next()) {
      TOwnedValue value;
      value.type = calculation->ResultType();
      calculation->Calculate(value.value);
      std::u16string text;
      value.type->ConvertToString(value.value, text);
      values.push_back(Utf16ToUtf8(text));
    }
    EXPECT_EQ(values, c.values) << Utf16ToUtf8(c.source);
  }
  std::unique_ptr<TVazCalculation> other(services->CreateCalculation(tesRuzurAZ, u"ar * 2 + 1"));
  std::unique_ptr<TVazCalculation> same(services->CreateCalculation(tesRuzurAZ, u"AR * 2 + 1"));
  EXPECT_FALSE(other->IsSame(same.get())) << "the texts are compared with case";
  // Not prepared, and a text that does not compile.
  TOwnedValue value;
  EXPECT_EQ(CodeOf([&] { same->Calculate(value.value); }), 135);
  std::unique_ptr<TVazCalculation> bad(services->CreateCalculation(tesRuzurAZ, u"AR *"));
  EXPECT_EQ(CodeOf([&] { bad->Prepare(idx, 0); }), 136);
}

TEST_F(RazConditions, SearchAndReplaceRunsRuzurAZStatements) {
  const TVazRltnIdx idx = MakeP(300, false);
  ASSERT_GE(Catalog().GetRelation(idx)->CreateIndex(u"AR", u"AR", false, 1000, nullptr), 0) << Error();
  TVazCursor& c = Open(idx);
  EXPECT_EQ(c.SearchAndReplace(u"AR > 100", u"AR := AR + 1000;", nullptr, 0), 200);
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= 300; ++i) expected.push_back(i > 100 ? i + 1000 : i);
  EXPECT_EQ(Prices(idx), expected);

  // Without a condition every record is visited once.
  EXPECT_EQ(c.SearchAndReplace(u"", u"AR := AR + 1000;", nullptr, 0), 300);
  for (int32_t& price : expected) price += 1000;
  EXPECT_EQ(Prices(idx), expected);

  // Statements that do not compile change nothing.
  EXPECT_NE(CodeOf([&] { c.SearchAndReplace(u"", u"AR := ;", nullptr, 0); }), 0);
  EXPECT_EQ(Prices(idx), expected);
}

}  // namespace
}  // namespace vaz
