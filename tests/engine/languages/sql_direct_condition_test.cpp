// A condition of plain integer comparisons reads the record's bytes
// instead of its tree: on a table of Byte, Int16, LongInt and Int64 columns
// with nulls and negative numbers, at the newest level (null byte first) and
// an older one (null byte last), every condition of a table selects the
// same records read from a record buffer as through its tree, and the
// conditions of the compiled form are compiled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/sql_conditions.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_condition_factories.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;
using testing_support::InstallSqlFactories;

constexpr uint16_t kNullable = 0x20;
constexpr int32_t kRows = 300;
enum : int16_t { fB = 1, fS, fL, fG, fN, fW };

std::u16string Text(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// The condition, and whether it has the compiled form.
struct Case {
  const char16_t* text;
  bool compiled;
};
const Case kCases[] = {
    {u"L = 5", true},
    {u"L <> 5", true},
    {u"L < -3", true},
    {u"L <= -3", true},
    {u"L > 10", true},
    {u"L >= 10", true},
    {u"5 < L", true},
    {u"-3 >= L", true},
    {u"L BETWEEN -5 AND 5", true},
    {u"L NOT BETWEEN -5 AND 5", true},
    {u"L IS NULL", true},
    {u"L IS NOT NULL", true},
    {u"N IS NULL", true},
    {u"N = 0", true},
    {u"NOT L = 5", true},
    {u"NOT L IS NULL", true},
    {u"L = 5 AND S < 0", true},
    {u"(L > 0 AND S < 0) AND B >= 3", true},
    {u"B = 4", true},
    {u"B < 300", true},
    {u"B > -1", true},
    {u"S = -6", true},
    {u"S >= 40000", true},
    {u"S > -40000", true},
    {u"L < 4000000000", true},
    {u"L > -4000000000", true},
    {u"L <= -2147483648", true},
    {u"G > 3000000000", true},
    {u"G = -6000000000", true},
    {u"G < -9223372036854775807", true},
    {u"G > 9223372036854775807", true},
    {u"G <> 0 AND L <> 0 AND S <> 0 AND B <> 0", true},
    // Left to the tree.
    {u"NOT (L = 5 AND S < 0)", false},
    {u"L = 5 OR S = 1", false},
    {u"L = 5.5", false},
    {u"L = S", false},
    {u"L + 1 = 6", false},
    {u"L IN (1, 2, 3)", false},
    {u"W = 'w7'", false},
    {u"L = 5 AND W = 'w5'", false},
};

class DirectConditions : public CatalogTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    ASSERT_NE(session_.Create(u"T", GetParam(),
                              {{u"B", ctByte, 0, kNullable},
                               {u"S", ctInt16, 0, kNullable},
                               {u"L", ctLongInt, 0, kNullable},
                               {u"G", ctInt64, 0, kNullable},
                               {u"N", ctLongInt, 0, 0},
                               {u"W", ctWideString, 10, kNullable}},
                              {}),
              nullptr)
        << session_.LastError();
    TVazCatalog& catalog = OpenCatalog();
    ASSERT_EQ(catalog.OpenTable(u"T", u"", kAccessRights, true, false, false), 1);
    TVazAccessor& a = Accessor();
    for (int32_t i = 1; i <= kRows; ++i) {
      ASSERT_EQ(a.Append(), 0);
      // Every seventh record leaves the nullable numbers null.
      if (i % 7 != 0) {
        ASSERT_EQ(a.SetAsStringW(fB, Text(i % 9), false), 0) << LastErrorText();
        ASSERT_EQ(a.SetAsStringW(fS, Text(i % 13 - 6), false), 0) << LastErrorText();
        ASSERT_EQ(a.SetAsStringW(fL, Text(i % 41 - 20), false), 0) << LastErrorText();
        ASSERT_EQ(a.SetAsStringW(fG, Text((i % 5 - 2) * int64_t{3000000000}), false), 0) << LastErrorText();
      }
      ASSERT_EQ(a.SetAsStringW(fN, Text(i % 3), false), 0) << LastErrorText();
      ASSERT_EQ(a.SetAsStringW(fW, u"w" + Text(i % 10), false), 0) << LastErrorText();
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
    environment_ = std::make_unique<TRazDbEnvironment>(nullptr, &catalog);
    context_ = std::make_unique<TRazContext>(nullptr, &catalog.AccessorSet());
    InstallSqlFactories(Services(), environment_.get(), context_.get());
  }

  TVazAccessor& Accessor() { return *catalog_->GetAccessor(1); }

  std::unique_ptr<TVazSqlCondition> Condition(const std::u16string& text) {
    auto condition = std::make_unique<TVazSqlCondition>(text, environment_.get(), context_.get());
    condition->Prepare(SingleRltnIdxSet(1), 1, 0);
    return condition;
  }

  // The records the condition holds for, through the tree on the current
  // record and from a record buffer.
  void Select(TVazSqlCondition& condition, std::vector<int32_t>& by_tree, std::vector<int32_t>& by_buffer) {
    TVazAccessor& a = Accessor();
    for (int16_t r = a.First(); r == 0; r = a.Next()) {
      if (condition.Evaluate()) by_tree.push_back(a.RecordNo());
      if (condition.Evaluate(1, a.RecordPtrExc())) by_buffer.push_back(a.RecordNo());
    }
  }

  std::unique_ptr<TRazDbEnvironment> environment_;
  std::unique_ptr<TRazContext> context_;
};

TEST_P(DirectConditions, SelectTheRecordsOfTheTree) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCondition> condition = Condition(c.text);
    EXPECT_EQ(condition->Compiled(), c.compiled);
    std::vector<int32_t> by_tree;
    std::vector<int32_t> by_buffer;
    Select(*condition, by_tree, by_buffer);
    EXPECT_EQ(by_buffer, by_tree);
    // A copy keeps the form and the answers.
    std::unique_ptr<TVazCondition> copy(condition->Clone());
    EXPECT_EQ(dynamic_cast<TVazSqlCondition&>(*copy).Compiled(), c.compiled);
    std::vector<int32_t> by_copy;
    TVazAccessor& a = Accessor();
    for (int16_t r = a.First(); r == 0; r = a.Next())
      if (copy->Evaluate(1, a.RecordPtrExc())) by_copy.push_back(a.RecordNo());
    EXPECT_EQ(by_copy, by_tree);
  }
}

TEST_P(DirectConditions, SelectTheRecordsTheValuesSay) {
  // Independent of the tree: L = i mod 41 - 20 outside the null records.
  std::unique_ptr<TVazSqlCondition> condition = Condition(u"L BETWEEN -1 AND 1 AND N <> 0");
  ASSERT_TRUE(condition->Compiled());
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= kRows; ++i)
    if (i % 7 != 0 && i % 41 - 20 >= -1 && i % 41 - 20 <= 1 && i % 3 != 0) expected.push_back(i);
  std::vector<int32_t> by_tree;
  std::vector<int32_t> by_buffer;
  Select(*condition, by_tree, by_buffer);
  EXPECT_EQ(by_buffer, expected);
  EXPECT_EQ(by_tree, expected);
  // Unprepared, the condition is no longer compiled.
  condition->Unprepare();
  EXPECT_FALSE(condition->Compiled());
}

INSTANTIATE_TEST_SUITE_P(Levels, DirectConditions, ::testing::Values(int16_t{6}, int16_t{4}));

}  // namespace
}  // namespace vaz
