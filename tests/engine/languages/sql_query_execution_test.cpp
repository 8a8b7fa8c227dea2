// Statements run end to end over a small product table and a category
// table: joins, grouping, ordering, the result kinds and their indexes, the
// plan's index choice and the statement's error results.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/adl_model.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/in_memory_file_system.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_execution_plan.h"
#include "engine/languages/sql_result_set.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_statement.h"
#include "engine/languages/sql_text_values.h"
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/touched_relations.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/lock_holder.h"

namespace vaz {
namespace {

constexpr uint16_t kNullable = 0x20;

class SqlQueryExecution : public testing_support::CatalogTest {
 protected:
  void SetUp() override { MakeFixture(); }
  void MakeFixture() {
    ASSERT_NE(session_.Create(u"T_Termek", 6,
                              {{u"CIKKSZ", ctLongInt},
                               {u"MEGNEV", ctWideString, 30, kNullable},
                               {u"ARA", ctLongInt, 0, kNullable},
                               {u"KAT", ctLongInt, 0, kNullable},
                               {u"TIP", ctWideString, 4, kNullable},
                               {u"DAT", ctDate, 0, kNullable}},
                              {{u"CIKKSZ", u"CIKKSZ", true}, {u"ARA", u"ARA"}}),
              nullptr)
        << session_.LastError();
    ASSERT_NE(session_.Create(u"T_Kat", 6, {{u"KAT", ctLongInt}, {u"NEV", ctWideString, 20, kNullable}},
                              {{u"KAT", u"KAT", true}}),
              nullptr)
        << session_.LastError();
    TVazCatalog& catalog = OpenCatalog();
    const TVazRltnIdx termek = catalog.TryOpenTable(u"T_Termek", u"", kAccessRights, true, false);
    ASSERT_GT(termek, 0);
    const char16_t* rows[][6] = {
        {u"1", u"Ábécé füzet", u"100", u"1", u"A", u"01.03.2024"},
        {u"2", u"árvíztűrő tükörfúrógép", u"150", u"1", u"B", u"15.03.2024"},
        {u"3", u"Öntözőkanna", u"200", u"2", u"A", u"20.04.2024"},
        {u"4", u"árnyékoló", nullptr, u"2", u"C", u"31.12.2024"},
        {u"5", u"Zsinór", u"150", nullptr, u"A", nullptr},
        {u"6", u"Kés", u"300", u"3", u"B", u"29.02.2024"},
    };
    TVazAccessor* accessor = catalog.GetAccessor(termek);
    for (const auto& row : rows) {
      ASSERT_GE(accessor->Append(), 0);
      for (int16_t f = 0; f < 6; ++f)
        ASSERT_GE(accessor->SetAsStringW(f + 1, row[f] != nullptr ? row[f] : u"", row[f] == nullptr), 0);
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
    }
    const TVazRltnIdx kat = catalog.TryOpenTable(u"T_Kat", u"", kAccessRights, true, false);
    ASSERT_GT(kat, 0);
    const char16_t* kats[][2] = {{u"1", u"Papír"}, {u"2", u"Kert"}, {u"4", u"Nem használt"}};
    accessor = catalog.GetAccessor(kat);
    for (const auto& row : kats) {
      ASSERT_GE(accessor->Append(), 0);
      ASSERT_GE(accessor->SetAsStringW(1, row[0], false), 0);
      ASSERT_GE(accessor->SetAsStringW(2, row[1], false), 0);
      ASSERT_GE(accessor->Post(), 0);
    }
  }

  // Prepares a new statement without running it.
  int32_t PrepareNew(const std::u16string& text, TVazCursorType cursor_type = tctUnspecified) {
    statement_ = std::make_unique<TVazStatement>(catalog_.get());
    statement_->SetRequestedCursorType(cursor_type);
    const int32_t r = statement_->SetText(text);
    return r < 0 ? r : statement_->Prepare();
  }

  // A change of the tables by a statement of its own, prepared, executed
  // and unprepared: what its Execute answers (the rows changed), or the
  // failure of an earlier step.
  int32_t ExecuteAlone(const std::u16string& text) {
    TVazStatement change(catalog_.get());
    int32_t r = change.SetText(text);
    if (r == 0) r = change.Prepare();
    if (r == 0) r = change.Execute();
    change.Unprepare();
    return r;
  }

  // Prepares and executes; the statement stays for inspection.
  int32_t Run(const std::u16string& text, TVazCursorType cursor_type = tctUnspecified) {
    const int32_t r = PrepareNew(text, cursor_type);
    return r < 0 ? r : statement_->Execute();
  }

  // The result rows, fields joined by "|", nulls as "-", in the order of
  // the result index.
  std::vector<std::string> ResultRows() {
    std::vector<std::string> rows;
    TVazRelation* relation = catalog_->GetRelation(statement_->ResultRltnIdx());
    EXPECT_NE(relation, nullptr);
    if (relation == nullptr) return rows;
    TVazAccessor accessor(relation, u"test");
    const TVazIndexNo index_no = statement_->ResultIndexNo();
    if (index_no >= 0) accessor.SetAccess(tatIndex, index_no, false);
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
      std::string row;
      for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
        std::u16string value;
        const int16_t has = accessor.GetAsString(f, value);
        if (f > 1) row += "|";
        row += has > 0 ? Utf16ToUtf8(value) : "-";
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> SortedResultRows() {
    std::vector<std::string> rows = ResultRows();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> ColumnNames() {
    std::vector<std::string> names;
    TVazRelation* relation = catalog_->GetRelation(statement_->ResultRltnIdx());
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) names.push_back(Utf16ToUtf8(relation->GetFieldName(f)));
    return names;
  }
  std::string PlanText() {
    TVazQuery* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
    TVazRelation* computed =
        query->QueryType() == tqtGrouping ? query->IntermediateResultSet() : query->ResultSet();
    auto* result = dynamic_cast<TVazResultSet*>(computed);
    return result != nullptr ? Utf16ToUtf8(result->QueryExecutionPlan()->GetExpressionText()) : "";
  }

  // An outer table of a key join: ID 1 to count and GRP the key of each
  // row (a negative key: null).
  void CreateOuterKeys(const std::u16string& name, int16_t level, int32_t count,
                       const std::function<int32_t(int32_t)>& key) {
    auto outer = session_.Create(name, level, {{u"ID", ctLongInt}, {u"GRP", ctLongInt, 0, kNullable}}, {});
    ASSERT_NE(outer, nullptr) << session_.LastError();
    std::vector<uint8_t> rec(static_cast<size_t>(outer->RecordSize()));
    for (int32_t i = 1; i <= count; ++i) {
      ASSERT_EQ(outer->InitRecord(rec.data(), false), 0);
      outer->SetInt32(rec.data(), 1, i, false);
      outer->SetInt32(rec.data(), 2, std::max(key(i), 0), key(i) < 0);
      ASSERT_GT(outer->AppendRecord(rec.data(), nullptr), 0) << session_.LastError();
    }
  }
  // The inner table of a key join: ID the unique key and NEV its text, one
  // row for each of keys in their order; the (key, text) pairs go to rows.
  void CreateInnerNames(const std::u16string& name, const std::vector<int32_t>& keys,
                        const std::function<std::u16string(int32_t)>& text, std::map<int32_t, std::u16string>& rows) {
    auto inner = session_.Create(name, 6, {{u"ID", ctLongInt}, {u"NEV", ctString, 24, kNullable}},
                                 {{u"ID", u"ID", true}});
    ASSERT_NE(inner, nullptr) << session_.LastError();
    std::vector<uint8_t> rec(static_cast<size_t>(inner->RecordSize()));
    for (const int32_t k : keys) {
      ASSERT_EQ(inner->InitRecord(rec.data(), false), 0);
      inner->SetInt32(rec.data(), 1, k, false);
      inner->SetAnsiString(rec.data(), 2, WideToAnsi(text(k)), false);
      ASSERT_GT(inner->AppendRecord(rec.data(), nullptr), 0) << session_.LastError();
      rows.emplace(k, text(k));
    }
  }
  // The rows "ID|text" of such an outer table joined on its key with the
  // inner (key, text) pairs by the plain nested loop, sorted.
  template <typename Inner>
  static std::vector<std::string> NestedLoop(int32_t count, const std::function<int32_t(int32_t)>& key,
                                             const Inner& inner_rows) {
    std::vector<std::string> rows;
    for (int32_t i = 1; i <= count; ++i)
      for (const auto& [k, text] : inner_rows)
        if (key(i) >= 0 && k == key(i)) rows.push_back(std::to_string(i) + "|" + Utf16ToUtf8(text));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::unique_ptr<TVazStatement> statement_;
};

using Rows = std::vector<std::string>;

TEST_F(SqlQueryExecution, SelectWithWhereJoinGroupAndOrder) {
  ASSERT_EQ(Run(u"SELECT t.KAT, COUNT(*) AS DB, SUM(t.ARA) AS OSSZ FROM T_Termek t, T_Kat k "
                u"WHERE t.KAT = k.KAT AND t.ARA > 0 GROUP BY t.KAT ORDER BY t.KAT"),
            0)
      << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"1|2|250", "2|1|200"}));
}

TEST_F(SqlQueryExecution, QueriesGiveTheExpectedRows) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t INNER JOIN T_Kat k ON t.KAT = k.KAT",
       {"1|Papír", "2|Papír", "3|Kert", "4|Kert"}},
      {u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t LEFT OUTER JOIN T_Kat k ON t.KAT = k.KAT",
       {"1|Papír", "2|Papír", "3|Kert", "4|Kert", "5|-", "6|-"}},
      {u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t RIGHT OUTER JOIN T_Kat k ON t.KAT = k.KAT",
       {"-|Nem használt", "1|Papír", "2|Papír", "3|Kert", "4|Kert"}},
      {u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t FULL OUTER JOIN T_Kat k ON t.KAT = k.KAT",
       {"-|Nem használt", "1|Papír", "2|Papír", "3|Kert", "4|Kert", "5|-", "6|-"}},
      {u"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT HAVING COUNT(*) > 1", {"1|2", "2|2"}},
      {u"SELECT COUNT(*), SUM(ARA) FROM T_Termek WHERE ARA > 1000", {"0|-"}},
      {u"SELECT KAT, COUNT(*) FROM T_Termek WHERE ARA > 1000 GROUP BY KAT", {}},
      {u"SELECT DISTINCT TIP FROM T_Termek", {"A", "B", "C"}},
      {u"SELECT CIKKSZ, CASE WHEN ARA IS NULL THEN 'nincs ár' ELSE 'van' END FROM T_Termek WHERE KAT = 2",
       {"3|van", "4|nincs ár"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE MEGNEV LIKE 'ár%'", {"2", "4"}},
      {u"SELECT CIKKSZ, \"DAT\" + 30 FROM T_Termek WHERE CIKKSZ = 1", {"1|31.03.2024"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE ARA <> 150", {"1", "3", "6"}},
      {u"SELECT COUNT(ARA), COUNT(*) FROM T_Termek", {"5|6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_GE(Run(c.text), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), c.rows);
  }
}

TEST_F(SqlQueryExecution, GroupedCountWithParameterRange) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(
                u"SELECT ARA, COUNT(ARA) as CX FROM T_Termek WHERE (ARA >= :Kezd) AND (ARA <= :Zar) GROUP BY ARA"),
            0);
  ASSERT_EQ(statement_->AddParameter(u"Kezd", ctLongInt, 0), 0);
  ASSERT_EQ(statement_->AddParameter(u"Zar", ctLongInt, 0), 0);
  ASSERT_EQ(statement_->SetParamValue(u"Kezd", u"100", 0), 0);
  ASSERT_EQ(statement_->SetParamValue(u"Zar", u"200", 0), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"100|1", "150|2", "200|1"}));
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"ARA", "CX"}));
  ASSERT_EQ(statement_->SetParamValue(u"Kezd", u"150", 0), 0);
  ASSERT_EQ(statement_->SetParamValue(u"Zar", u"1000", 0), 0);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"150|2", "200|1", "300|1"}));
}

TEST_F(SqlQueryExecution, TopWithAndWithoutOrder) {
  ASSERT_EQ(Run(u"SELECT TOP 3 CIKKSZ FROM T_Termek ORDER BY CIKKSZ DESC"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"6", "5", "4"}));
  ASSERT_EQ(Run(u"SELECT TOP 3 CIKKSZ FROM T_Termek"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows().size(), 3u);
  ASSERT_EQ(Run(u"SELECT TOP 2 ARA, COUNT(*) FROM T_Termek GROUP BY ARA ORDER BY ARA DESC"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"300|1", "200|1"}));
  ASSERT_EQ(Run(u"SELECT TOP 2 ARA, COUNT(*) FROM T_Termek GROUP BY ARA"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows().size(), 2u);
}

// TOP n with ORDER BY on a grouped query computes every group into the
// grouped table; the result is read through an index "sys_Restricted"
// that holds the keys of the first n groups only, also when the statement
// runs again.
TEST_F(SqlQueryExecution, TopOnAGroupedQueryKeepsEveryGroupAndRestrictsThroughAnIndex) {
  struct Case {
    const char16_t* text;
    int32_t groups;
    Rows rows;
  } cases[] = {
      {u"SELECT TOP 2 ARA, COUNT(*) FROM T_Termek GROUP BY ARA ORDER BY ARA DESC", 5, {"300|1", "200|1"}},
      {u"SELECT TOP 3 ARA, COUNT(*) AS DB FROM T_Termek GROUP BY ARA ORDER BY DB DESC, ARA", 5,
       {"150|2", "-|1", "100|1"}},
      {u"SELECT TOP 9 KAT, COUNT(*) FROM T_Termek GROUP BY KAT ORDER BY KAT", 4, {"-|1", "1|2", "2|2", "3|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_EQ(Run(c.text), 0) << LastErrorText();
    for (int run = 0; run < 2; ++run) {
      if (run > 0) {
        ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
      }
      TVazRelation* grouped = catalog_->GetRelation(statement_->ResultRltnIdx());
      ASSERT_NE(grouped, nullptr);
      EXPECT_EQ(grouped->RecordCount(), c.groups);
      const TVazIndexNo index_no = statement_->ResultIndexNo();
      ASSERT_GE(index_no, 0);
      TVazIndexFile* restricted = grouped->GetIndexFile(index_no);
      ASSERT_NE(restricted, nullptr);
      EXPECT_EQ(Utf16ToUtf8(restricted->Name()), "sys_Restricted");
      EXPECT_EQ(restricted->ItemCount(), static_cast<int32_t>(c.rows.size()));
      EXPECT_EQ(ResultRows(), c.rows);
    }
    // The grouped table goes with its indexes, the restricted one too.
    auto files_named = [&](const std::string& part) {
      int32_t count = 0;
      TvwFileSystem& memory = Services().TemporaryFileSystem();
      TvwFindFileRec rec;
      if (memory.FindFirstFile(TVazServices::TemporaryDir() + u"*", 0, rec)) {
        do count += Utf16ToUtf8(rec.Name).find(part) != std::string::npos ? 1 : 0;
        while (memory.FindNextFile(rec));
      }
      memory.FindFileClose(rec);
      return count;
    };
    EXPECT_EQ(files_named("!sys_Restricted"), 1);
    statement_->Unprepare();
    EXPECT_EQ(files_named("GroupResultSet"), 0);
  }
}

// A grouped table one statement let go serves the next statement of the
// same columns and order, cleared, with its index; one of another order is
// a table of its own; closing the catalog deletes the kept ones.
TEST_F(SqlQueryExecution, GroupedTablesServeTheNextStatementOfTheirShape) {
  struct Case {
    const char16_t* text;
    int earlier;  // the case whose grouped table this one gets, -1 for a new one
    Rows rows;
  } cases[] = {
      {u"SELECT KAT, COUNT(*) AS DB FROM T_Termek GROUP BY KAT", -1, {"-|1", "1|2", "2|2", "3|1"}},
      {u"SELECT KAT, COUNT(*) AS DB FROM T_Termek GROUP BY KAT ORDER BY DB DESC, KAT", -1,
       {"1|2", "2|2", "-|1", "3|1"}},
      {u"SELECT KAT, COUNT(*) AS DB FROM T_Termek WHERE ARA >= 150 GROUP BY KAT", 0, {"-|1", "1|1", "2|1", "3|1"}},
      {u"SELECT KAT, COUNT(*) AS DB FROM T_Termek GROUP BY KAT ORDER BY DB DESC, KAT", 1,
       {"1|2", "2|2", "-|1", "3|1"}},
      {u"SELECT KAT, SUM(ARA) AS DB FROM T_Termek GROUP BY KAT", -1, {"-|150", "1|250", "2|200", "3|300"}},
      {u"SELECT COUNT(*) FROM T_Termek WHERE KAT = 2", -1, {"2"}},
      {u"SELECT COUNT(*) FROM T_Termek WHERE KAT = 1 AND ARA > 100", 5, {"1"}},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_EQ(Run(c.text), 0) << LastErrorText();
    EXPECT_EQ(ResultRows(), c.rows);
    const std::string name = Utf16ToUtf8(catalog_->GetRelation(statement_->ResultRltnIdx())->Name());
    if (c.earlier >= 0)
      EXPECT_EQ(name, names[static_cast<size_t>(c.earlier)]);
    else
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
    names.push_back(name);
    // A table taken back has its session's accessor again, as a new one.
    const TVazAccessor* kept = catalog_->GetAccessor(statement_->ResultRltnIdx());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetTag(), u"Session_Default");
    EXPECT_EQ(kept->AccessType(), tatRecordNo);
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(ResultRows(), c.rows);
  }
  statement_.reset();
  int32_t files = 0;
  TvwFileSystem& memory = Services().TemporaryFileSystem();
  TvwFindFileRec rec;
  const auto count_grouped = [&] {
    files = 0;
    if (memory.FindFirstFile(TVazServices::TemporaryDir() + u"*", 0, rec)) {
      do files += Utf16ToUtf8(rec.Name).find("GroupResultSet") != std::string::npos ? 1 : 0;
      while (memory.FindNextFile(rec));
    }
    memory.FindFileClose(rec);
    return files;
  };
  EXPECT_GT(count_grouped(), 0);
  catalog_->Close();
  EXPECT_EQ(count_grouped(), 0);
}

// While a statement is prepared its result relations are in use: closing
// the unneeded temporary tables leaves them open with their rows; unprepared,
// they are let go.
TEST_F(SqlQueryExecution, APreparedStatementHoldsItsResultRelations) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT CIKKSZ, ARA FROM T_Termek WHERE ARA >= 200", {"3|200", "6|300"}},
      {u"SELECT COUNT(*) FROM T_Termek WHERE CIKKSZ <= 4", {"4"}},
      {u"SELECT KAT, COUNT(*) AS DB FROM T_Termek GROUP BY KAT", {"-|1", "1|2", "2|2", "3|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_EQ(Run(c.text), 0) << LastErrorText();
    auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
    ASSERT_NE(query, nullptr);
    std::vector<TVazRltnIdx> held = {statement_->ResultRltnIdx()};
    if (query->IntermediateResultSet() != nullptr) held.push_back(query->IntermediateResultSet()->RltnIdx());
    for (TVazRltnIdx idx : held) {
      ASSERT_GT(idx, 0);
      EXPECT_NE(catalog_->CheckRelationFree(idx), 0) << "relation " << idx;
    }
    catalog_->CloseUnneededTables(true, false);
    for (TVazRltnIdx idx : held) EXPECT_NE(catalog_->GetRelation(idx), nullptr) << "relation " << idx;
    EXPECT_EQ(ResultRows(), c.rows);
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(ResultRows(), c.rows);
    statement_->Unprepare();
    for (TVazRltnIdx idx : held) EXPECT_EQ(catalog_->CheckRelationFree(idx), 0) << "relation " << idx;
  }
}

TEST_F(SqlQueryExecution, RepeatedOutputNameGetsASuffix) {
  // Plain columns, and a grouped table's columns (named apart from the
  // plain ones), with a label taking a name too.
  struct Case {
    const char16_t* sql;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {u"SELECT t.KAT, k.KAT FROM T_Termek t, T_Kat k WHERE t.KAT = k.KAT AND t.CIKKSZ = 1", {"KAT", "KAT_1"}},
      {u"SELECT t.KAT, k.KAT, k.KAT FROM T_Termek t, T_Kat k WHERE t.KAT = k.KAT AND t.CIKKSZ = 1",
       {"KAT", "KAT_1", "KAT_2"}},
      {u"SELECT KAT, COUNT(*), COUNT(*) FROM T_Termek GROUP BY KAT", {"KAT", "COUNT(*)", "COUNT(*)_1"}},
      {u"SELECT KAT, COUNT(*) AS KAT, MAX(CIKKSZ) AS kat FROM T_Termek GROUP BY KAT", {"KAT", "KAT_1", "kat_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.sql));
    ASSERT_EQ(Run(c.sql), 0) << LastErrorText();
    EXPECT_EQ(ColumnNames(), c.names);
  }
}

TEST_F(SqlQueryExecution, StatementsPreparedAtOnceHoldAliasesOfTheirOwn) {
  // Each statement opens an alias per table under a name no open relation
  // has; unpreparing one lets go of its aliases only, and it prepares again.
  const std::u16string text = u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t, T_Kat k WHERE t.KAT = k.KAT ORDER BY t.CIKKSZ";
  const std::vector<std::string> expected = {"1|Papír", "2|Papír", "3|Kert", "4|Kert"};
  const auto alias_names = [&](TVazStatement& statement) {
    std::vector<std::u16string> names;
    auto* query = dynamic_cast<TVazQuery*>(statement.Commands().GetCommand(0));
    EXPECT_NE(query, nullptr);
    if (query == nullptr) return names;
    for (TVazRltnIdx idx = 1; idx <= kMaxRltnIdx; ++idx) {
      if (!HasRltnIdx(query->UsedRelations(), idx)) continue;
      TVazRelation* alias = catalog_->GetRelation(idx);
      EXPECT_NE(alias, nullptr);
      if (alias == nullptr) continue;
      EXPECT_TRUE(alias->Temporary);
      EXPECT_EQ(catalog_->FindRltnIdx(alias->Name()), idx) << Utf16ToUtf8(alias->Name());
      names.push_back(alias->Name());
    }
    return names;
  };
  ASSERT_EQ(Run(text), 0) << LastErrorText();
  std::unique_ptr<TVazStatement> first = std::move(statement_);
  ASSERT_EQ(Run(text), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), expected);
  const std::vector<std::u16string> first_names = alias_names(*first);
  const std::vector<std::u16string> second_names = alias_names(*statement_);
  ASSERT_EQ(first_names.size(), 2u);
  ASSERT_EQ(second_names.size(), 2u);
  for (const std::u16string& name : first_names) {
    EXPECT_EQ(name.rfind(u"AliasForT_", 0), 0u) << Utf16ToUtf8(name);
    EXPECT_EQ(std::count(second_names.begin(), second_names.end(), name), 0) << Utf16ToUtf8(name);
  }
  first->Unprepare();
  for (const std::u16string& name : first_names) EXPECT_EQ(catalog_->FindRltnIdx(name), 0) << Utf16ToUtf8(name);
  EXPECT_EQ(alias_names(*statement_), second_names);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), expected);
  ASSERT_EQ(first->Prepare(), 0) << LastErrorText();
  ASSERT_EQ(first->Execute(), 0) << LastErrorText();
  std::swap(first, statement_);
  EXPECT_EQ(ResultRows(), expected);
}

TEST_F(SqlQueryExecution, OrderedResultsAndTheirIndexes) {
  ASSERT_EQ(Run(u"SELECT * FROM T_Termek ORDER BY CIKKSZ"), 0) << LastErrorText();
  TVazRelation* live = catalog_->GetRelation(statement_->ResultRltnIdx());
  EXPECT_EQ(statement_->ResultIndexNo(), live->FindIndex(u"CIKKSZ", 0));
  ASSERT_EQ(Run(u"SELECT * FROM T_Termek ORDER BY MEGNEV"), 0) << LastErrorText();
  ASSERT_GE(statement_->ResultIndexNo(), 0);
  Rows rows = ResultRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.front().substr(0, 2), "1|");
  ASSERT_EQ(Run(u"SELECT * FROM T_Termek ORDER BY ARA DESC", tctStatic), 0) << LastErrorText();
  EXPECT_LT(statement_->ResultIndexNo(), 0);
  EXPECT_EQ(ResultRows().front().substr(0, 2), "6|");
  ASSERT_EQ(Run(u"SELECT CIKKSZ, MEGNEV FROM T_Termek WHERE KAT > 0 ORDER BY MEGNEV DESC"), 0) << LastErrorText();
  rows = ResultRows();
  ASSERT_EQ(rows.size(), 5u);
  std::string order;
  for (const std::string& row : rows) order += row.substr(0, 1);
  EXPECT_EQ(order, "36241");
}

// Orders of one integer column, either way, with nulls, ties (kept in the
// plan's order), a row limit and the missing side of an outer join; groups
// of one integer column told apart by their values, nulls as one group, and
// of a text column by their order entries; an integer column read through
// its index.
TEST_F(SqlQueryExecution, IntegerOrdersPlaceNullsAndTies) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT CIKKSZ, ARA FROM T_Termek ORDER BY ARA DESC", {"6|300", "3|200", "2|150", "5|150", "1|100", "4|-"}},
      {u"SELECT TOP 3 CIKKSZ, ARA FROM T_Termek ORDER BY ARA DESC", {"6|300", "3|200", "2|150"}},
      {u"SELECT CIKKSZ, KAT FROM T_Termek ORDER BY KAT", {"5|-", "1|1", "2|1", "3|2", "4|2", "6|3"}},
      {u"SELECT TOP 2 CIKKSZ, KAT FROM T_Termek ORDER BY KAT DESC", {"6|3", "3|2"}},
      // Fewer rows than the limit; an order of several columns.
      {u"SELECT TOP 10 CIKKSZ, ARA FROM T_Termek ORDER BY ARA", {"4|-", "1|100", "2|150", "5|150", "3|200", "6|300"}},
      {u"SELECT TOP 3 CIKKSZ, KAT, ARA FROM T_Termek ORDER BY KAT DESC, ARA DESC", {"6|3|300", "3|2|200", "4|2|-"}},
      {u"SELECT t.CIKKSZ, k.KAT FROM T_Termek t LEFT OUTER JOIN T_Kat k ON t.KAT = k.KAT ORDER BY k.KAT DESC",
       {"3|2", "4|2", "1|1", "2|1", "5|-", "6|-"}},
      {u"SELECT t.CIKKSZ, k.KAT FROM T_Termek t LEFT OUTER JOIN T_Kat k ON t.KAT = k.KAT ORDER BY k.KAT",
       {"5|-", "6|-", "1|1", "2|1", "3|2", "4|2"}},
      {u"SELECT KAT, COUNT(*), SUM(ARA) FROM T_Termek GROUP BY KAT", {"-|1|150", "1|2|250", "2|2|200", "3|1|300"}},
      {u"SELECT ARA, COUNT(*) FROM T_Termek GROUP BY ARA HAVING COUNT(*) > 1", {"150|2"}},
      {u"SELECT k.KAT, COUNT(t.CIKKSZ) FROM T_Termek t LEFT OUTER JOIN T_Kat k ON t.KAT = k.KAT GROUP BY k.KAT",
       {"-|2", "1|2", "2|2"}},
      {u"SELECT TIP, COUNT(*) FROM T_Termek GROUP BY TIP", {"A|3", "B|2", "C|1"}},
      // Read through the index of the column, its values from the entries.
      {u"SELECT ARA, COUNT(ARA) FROM T_Termek WHERE ARA >= 100 AND ARA <= 300 GROUP BY ARA",
       {"100|1", "150|2", "200|1", "300|1"}},
      {u"SELECT ARA, COUNT(*) FROM T_Termek WHERE ARA <= 150 GROUP BY ARA", {"100|1", "150|2"}},
      {u"SELECT CIKKSZ, ARA FROM T_Termek WHERE ARA > 100 ORDER BY ARA DESC", {"6|300", "3|200", "2|150", "5|150"}},
      {u"SELECT TOP 2 CIKKSZ, ARA FROM T_Termek WHERE ARA >= 150 ORDER BY ARA", {"2|150", "5|150"}},
      // Rows found in order but for the last one.
      {u"SELECT CIKKSZ, KAT FROM T_Termek WHERE CIKKSZ <= 5 ORDER BY KAT", {"5|-", "1|1", "2|1", "3|2", "4|2"}},
      {u"SELECT CIKKSZ, KAT FROM T_Termek WHERE CIKKSZ <= 4 OR CIKKSZ = 6 ORDER BY KAT DESC",
       {"6|3", "3|2", "4|2", "1|1", "2|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_EQ(Run(c.text), 0) << LastErrorText();
    EXPECT_EQ(ResultRows(), c.rows);
  }
}

// Many rows of an integer column with ties and nulls (every 97th row),
// and two code tables whose key is an integer column: each even code once
// (a unique index) and twice (an index that need not be unique).
class SqlManyRows : public SqlQueryExecution {
 protected:
  static constexpr int32_t kRows = 9000;
  static bool IsNull(int32_t i) { return i % 97 == 0; }
  static int32_t Value(int32_t i) { return i * 37 % 500; }
  void SetUp() override {
    testing_support::TTableOptions options;
    options.Capacity = kRows;
    auto sok = session_.Create(u"T_Sok", 6, {{u"CIKKSZ", ctLongInt}, {u"ERT", ctLongInt, 0, kNullable}}, {}, options);
    ASSERT_NE(sok, nullptr) << session_.LastError();
    std::vector<uint8_t> rec(static_cast<size_t>(sok->RecordSize()));
    for (int32_t i = 1; i <= kRows; ++i) {
      ASSERT_EQ(sok->InitRecord(rec.data(), false), 0);
      sok->SetInt32(rec.data(), 1, i, false);
      sok->SetInt32(rec.data(), 2, IsNull(i) ? 0 : Value(i), IsNull(i));
      ASSERT_GT(sok->AppendRecord(rec.data(), nullptr), 0) << session_.LastError();
    }
    sok.reset();
    for (const bool twice : {false, true}) {
      auto kod = session_.Create(twice ? u"T_Kod2" : u"T_Kod", 6, {{u"KOD", ctLongInt}},
                                 {{u"KOD", u"KOD", !twice}});
      ASSERT_NE(kod, nullptr) << session_.LastError();
      std::vector<uint8_t> code(static_cast<size_t>(kod->RecordSize()));
      for (int32_t k = 0; k < 500; k += 2)
        for (int32_t n = 0; n < (twice ? 2 : 1); ++n) {
          ASSERT_EQ(kod->InitRecord(code.data(), false), 0);
          kod->SetInt32(code.data(), 1, k, false);
          ASSERT_GT(kod->AppendRecord(code.data(), nullptr), 0) << session_.LastError();
        }
    }
    MakeFixture();
  }
  static std::string Row(int32_t i, bool with_value) {
    return std::to_string(i) + "|" + (with_value ? std::to_string(Value(i)) : "-");
  }
  // Runs the text and compares its rows with expected, both sorted.
  void ExpectRowsInAnyOrder(const std::u16string& text, Rows expected) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    ASSERT_EQ(Run(text), 0) << LastErrorText();
    Rows rows = ResultRows();
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
  }
};

// TOP n by an integer column without index over more rows than are held
// at once: the first n of the whole order, ties in the plan's order.
TEST_F(SqlManyRows, TopRowsOfAnIntegerOrderOverManyRows) {
  for (const bool descending : {true, false})
    for (const int32_t top : {10, 1000, 5000}) {
      std::vector<int32_t> order(kRows);
      for (int32_t i = 0; i < kRows; ++i) order[static_cast<size_t>(i)] = i + 1;
      // Nulls first up, last down.
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        if (IsNull(a) != IsNull(b)) return IsNull(a) != descending;
        return !IsNull(a) && (descending ? Value(a) > Value(b) : Value(a) < Value(b));
      });
      Rows expected;
      for (int32_t k = 0; k < top; ++k) {
        const int32_t i = order[static_cast<size_t>(k)];
        expected.push_back(Row(i, !IsNull(i)));
      }
      const std::u16string text = u"SELECT TOP " + Utf8ToUtf16(std::to_string(top)) +
                                  u" CIKKSZ, ERT FROM T_Sok ORDER BY ERT" + (descending ? u" DESC" : u"");
      SCOPED_TRACE(Utf16ToUtf8(text));
      ASSERT_EQ(Run(text), 0) << LastErrorText();
      EXPECT_EQ(ResultRows(), expected);
    }
}

// A join on the integer key of the inner table, unique or not: every row
// meets its code as often as the code is there, a null or odd value none.
TEST_F(SqlManyRows, JoinsOnAnIntegerKey) {
  for (const bool twice : {false, true})
    for (const bool outer : {false, true}) {
      Rows expected;
      for (int32_t i = 1; i <= kRows; ++i) {
        const bool met = !IsNull(i) && Value(i) % 2 == 0;
        if (!met && !outer) continue;
        for (int32_t n = 0; n < (met && twice ? 2 : 1); ++n)
          expected.push_back(std::to_string(i) + "|" + (met ? std::to_string(Value(i)) : "-"));
      }
      const std::u16string text = std::u16string(u"SELECT s.CIKKSZ, k.KOD FROM T_Sok s ") +
                                  (outer ? u"LEFT OUTER JOIN " : u"INNER JOIN ") + (twice ? u"T_Kod2" : u"T_Kod") +
                                  u" k ON s.ERT = k.KOD";
      ExpectRowsInAnyOrder(text, expected);
    }
}

// A prepared join on the unique integer key run again after the inner table
// gained codes that outer rows name: what the first run found for a key
// (a code, or none) does not outlive that run.
TEST_F(SqlManyRows, AJoinRunAgainFindsTheCodesAddedSinceTheLastRun) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT s.CIKKSZ, k.KOD FROM T_Sok s INNER JOIN T_Kod k ON s.ERT = k.KOD"), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  const auto expected = [](int32_t odd_code) {
    Rows rows;
    for (int32_t i = 1; i <= kRows; ++i)
      if (!IsNull(i) && (Value(i) % 2 == 0 || Value(i) == odd_code)) rows.push_back(Row(i, true));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected(-1));
  ASSERT_EQ(ExecuteAlone(u"INSERT INTO T_Kod (KOD) VALUES (37)"), 1) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected(37));
}

// A prepared grouping of an outer join by the code, run again after most of
// the joined rows were deleted and again after some came back: each run
// counts only the rows there now, none left over from a run of more rows.
TEST_F(SqlManyRows, AGroupedOuterJoinRunAgainOverFewerAndMoreRowsCountsTheRowsThereNow) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(
                u"SELECT k.KOD, COUNT(s.CIKKSZ) FROM T_Kod k LEFT JOIN T_Sok s ON s.ERT = k.KOD GROUP BY k.KOD"),
            0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  // The fixture's rows numbered up to `last`, and rows of the codes `added`.
  const auto expected = [](int32_t last, std::vector<int32_t> added) {
    std::map<int32_t, int32_t> counts;
    for (int32_t k = 0; k < 500; k += 2) counts[k] = 0;
    for (int32_t i = 1; i <= last; ++i)
      if (!IsNull(i)) added.push_back(Value(i));
    for (const int32_t code : added)
      if (counts.count(code) != 0) ++counts[code];
    Rows rows;
    for (const auto& [code, count] : counts) rows.push_back(std::to_string(code) + "|" + std::to_string(count));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected(kRows, {}));
  ASSERT_EQ(ExecuteAlone(u"DELETE FROM T_Sok WHERE CIKKSZ > 2000"), kRows - 2000) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected(2000, {}));
  ASSERT_EQ(ExecuteAlone(u"INSERT INTO T_Sok (CIKKSZ, ERT) VALUES (9001, 4)"), 1) << LastErrorText();
  ASSERT_EQ(ExecuteAlone(u"INSERT INTO T_Sok (CIKKSZ, ERT) VALUES (9002, 40)"), 1) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected(2000, {4, 40}));
}

// Inner ranges of an index that need not be unique, for outer keys in
// the index's order (each range starts where the last one ended), for
// repeated outer keys, and run again after a code was added twice more.
TEST_F(SqlManyRows, AJoinOfKeysInIndexOrderMeetsEveryCodeAsOftenAsItIsThere) {
  const auto run = [&](const char16_t* outer, int32_t more_of_two) {
    const bool outer_twice = std::u16string_view(outer) == u"T_Kod2";
    Rows expected;
    for (int32_t k = 0; k < 500; k += 2) {
      const int32_t inner = 2 + (k == 2 ? more_of_two : 0);
      for (int32_t o = 0; o < (outer_twice ? inner : 1); ++o)
        for (int32_t n = 0; n < inner; ++n) expected.push_back(std::to_string(k));
    }
    const std::u16string text = std::u16string(u"SELECT a.KOD FROM ") + outer + u" a INNER JOIN T_Kod2 b ON b.KOD = a.KOD";
    ExpectRowsInAnyOrder(text, expected);
  };
  run(u"T_Kod", 0);
  run(u"T_Kod2", 0);
  for (int n = 0; n < 2; ++n) ASSERT_EQ(ExecuteAlone(u"INSERT INTO T_Kod2 (KOD) VALUES (2)"), 1) << LastErrorText();
  run(u"T_Kod", 2);
  run(u"T_Kod2", 2);
}

// Orders several of which name one product, joined to the products: every
// row of a product carries that product's own columns, whether the product
// is met through an index of its key or by reading all of it, again when
// the prepared statement runs a second time, and with the products outside
// (each order of a product carries the product's columns once more).
// An inner join on a unique integer key over more outer rows than one block
// of result records holds, with outer keys repeated, missing from the inner
// table and null: each run of the prepared statement meets every outer row
// with the inner row of its key as the plain nested loop does, the inner
// texts with letters above 127 read back exactly, after each kind of change
// to the inner table between two runs.
TEST_F(SqlQueryExecution, AJoinRunAgainAfterEachChangeOfTheInnerTableEqualsTheNestedLoop) {
  constexpr int32_t kOuter = 2500;
  constexpr int32_t kKeys = 700;
  // -1: null; keys repeat about three times and run past the inner ones.
  const auto outer_key = [](int32_t i) { return i % 41 == 0 ? -1 : i * 13 % (kKeys + 60); };
  const auto name = [](int32_t k) { return u"Őrző ütvefúró " + Utf8ToUtf16(std::to_string(k)); };
  struct Case {
    const char* change;
    const char16_t* statement;  // nil: the inner table stays as it is
    int32_t key;
    const char16_t* new_name;  // nil: the key's row is deleted
  };
  const Case cases[] = {
      {"none", nullptr, 0, nullptr},
      {"a row deleted", u"DELETE FROM T_JBelso WHERE ID = 26", 26, nullptr},
      {"a text changed", u"UPDATE T_JBelso SET NEV = 'Árvíz ÉÍÓÜŰ' WHERE ID = 39", 39, u"Árvíz ÉÍÓÜŰ"},
      {"a key added", u"INSERT INTO T_JBelso (ID, NEV) VALUES (705, 'Új kulcs é')", 705, u"Új kulcs é"},
  };
  CreateOuterKeys(u"T_JKulso", 6, kOuter, outer_key);
  // Stored out of key order; every seventh key is missing.
  std::vector<int32_t> keys;
  for (int32_t k = kKeys - 1; k >= 0; --k)
    if (k % 7 != 0) keys.push_back(k);
  std::map<int32_t, std::u16string> inner_rows;
  ASSERT_NO_FATAL_FAILURE(CreateInnerNames(u"T_JBelso", keys, name, inner_rows));
  ASSERT_EQ(PrepareNew(u"SELECT o.ID, i.NEV FROM T_JKulso o INNER JOIN T_JBelso i ON o.GRP = i.ID"), 0)
      << LastErrorText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    if (c.statement != nullptr) {
      TVazStatement change(catalog_.get());
      ASSERT_EQ(change.SetText(c.statement), 0);
      ASSERT_EQ(change.Prepare(), 0) << LastErrorText();
      ASSERT_EQ(change.Execute(), 1) << LastErrorText();
      if (c.new_name != nullptr)
        inner_rows[c.key] = c.new_name;
      else
        inner_rows.erase(c.key);
    }
    const Rows expected = NestedLoop(kOuter, outer_key, inner_rows);
    ASSERT_GT(expected.size(), 1024u);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
      EXPECT_EQ(SortedResultRows(), expected) << "run " << run;
    }
  }
}

class SqlOrdersOfProducts : public SqlQueryExecution {
 protected:
  static constexpr int32_t kOrders = 400;
  static constexpr int32_t kProducts = 12;
  // Product 5 is missing; order keys run one past the last product; every
  // 31st order names none.
  static bool OrderHasProduct(int32_t i) { return i % 31 != 0; }
  static int32_t ProductOf(int32_t i) { return i * 7 % (kProducts + 1) + 1; }
  static bool ProductThere(int32_t p) { return p != 5 && p <= kProducts; }
  static std::string Name(int32_t p) { return "Cikk " + std::to_string(p); }
  static int32_t Price(int32_t p) { return 1000 - p * 10; }
  void SetUp() override {
    testing_support::TTableOptions options;
    options.Capacity = kOrders;
    for (const bool indexed : {true, false}) {
      auto rend = session_.Create(indexed ? u"T_Rend" : u"T_RendX", 6,
                                  {{u"RSZ", ctLongInt}, {u"CIKK", ctLongInt, 0, kNullable}, {u"DB", ctLongInt}},
                                  indexed ? std::vector<testing_support::TIndexSpec>{{u"CIKK", u"CIKK"}}
                                          : std::vector<testing_support::TIndexSpec>{},
                                  options);
      ASSERT_NE(rend, nullptr) << session_.LastError();
      std::vector<uint8_t> rec(static_cast<size_t>(rend->RecordSize()));
      for (int32_t i = 1; i <= kOrders; ++i) {
        ASSERT_EQ(rend->InitRecord(rec.data(), false), 0);
        rend->SetInt32(rec.data(), 1, i, false);
        rend->SetInt32(rec.data(), 2, OrderHasProduct(i) ? ProductOf(i) : 0, !OrderHasProduct(i));
        rend->SetInt32(rec.data(), 3, i % 9 + 1, false);
        ASSERT_GT(rend->AppendRecord(rec.data(), nullptr), 0) << session_.LastError();
      }
      auto cikk = session_.Create(indexed ? u"T_Cikk" : u"T_CikkX", 6,
                                  {{u"CIKK", ctLongInt}, {u"NEV", ctString, 20}, {u"AR", ctLongInt}},
                                  indexed ? std::vector<testing_support::TIndexSpec>{{u"CIKK", u"CIKK", true}}
                                          : std::vector<testing_support::TIndexSpec>{});
      ASSERT_NE(cikk, nullptr) << session_.LastError();
      std::vector<uint8_t> product(static_cast<size_t>(cikk->RecordSize()));
      // Stored out of key order.
      for (int32_t p = kProducts; p >= 1; --p) {
        if (!ProductThere(p)) continue;
        ASSERT_EQ(cikk->InitRecord(product.data(), false), 0);
        cikk->SetInt32(product.data(), 1, p, false);
        cikk->SetAnsiString(product.data(), 2, Name(p), false);
        cikk->SetInt32(product.data(), 3, Price(p), false);
        ASSERT_GT(cikk->AppendRecord(product.data(), nullptr), 0) << session_.LastError();
      }
    }
    MakeFixture();
  }
  // The order's row: its number, the product's name and price (nulls as
  // "-" where it has none) and its quantity.
  static std::string OrderRow(int32_t i) {
    const int32_t p = ProductOf(i);
    const bool met = OrderHasProduct(i) && ProductThere(p);
    return std::to_string(i) + "|" + (met ? Name(p) + "|" + std::to_string(Price(p)) : "-|-") + "|" +
           std::to_string(i % 9 + 1);
  }
};

TEST_F(SqlOrdersOfProducts, EveryOrderCarriesTheColumnsOfItsOwnProduct) {
  for (const bool indexed : {true, false})
    for (const bool outer : {false, true}) {
      Rows expected;
      for (int32_t i = 1; i <= kOrders; ++i)
        if (outer || (OrderHasProduct(i) && ProductThere(ProductOf(i)))) expected.push_back(OrderRow(i));
      std::sort(expected.begin(), expected.end());
      const std::u16string text = std::u16string(u"SELECT o.RSZ, c.NEV, c.AR, o.DB FROM ") +
                                  (indexed ? u"T_Rend o " : u"T_RendX o ") +
                                  (outer ? u"LEFT OUTER JOIN " : u"INNER JOIN ") +
                                  (indexed ? u"T_Cikk c" : u"T_CikkX c") + u" ON o.CIKK = c.CIKK";
      SCOPED_TRACE(Utf16ToUtf8(text));
      statement_ = std::make_unique<TVazStatement>(catalog_.get());
      ASSERT_EQ(statement_->SetText(text), 0);
      ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
      for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
        EXPECT_EQ(SortedResultRows(), expected) << "run " << run;
      }
    }
}

// A product whose columns change between two runs of the prepared join is
// met with its new columns by every one of its orders in the second run.
TEST_F(SqlOrdersOfProducts, ColumnsChangedBetweenRunsReachEveryOrder) {
  constexpr int32_t kChanged = 3;
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT o.RSZ, c.NEV, c.AR, o.DB FROM T_Rend o INNER JOIN T_Cikk c ON o.CIKK = c.CIKK"),
            0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  for (const int32_t added : {0, 1}) {
    if (added != 0) {
      TVazStatement update(catalog_.get());
      ASSERT_EQ(update.SetText(u"UPDATE T_Cikk SET AR = AR + 1, NEV = 'Uj' WHERE CIKK = " +
                               Utf8ToUtf16(std::to_string(kChanged))),
                0);
      ASSERT_EQ(update.Prepare(), 0) << LastErrorText();
      ASSERT_EQ(update.Execute(), 1) << LastErrorText();
    }
    Rows expected;
    for (int32_t i = 1; i <= kOrders; ++i) {
      if (!OrderHasProduct(i) || !ProductThere(ProductOf(i))) continue;
      if (ProductOf(i) != kChanged || added == 0)
        expected.push_back(OrderRow(i));
      else
        expected.push_back(std::to_string(i) + "|Uj|" + std::to_string(Price(kChanged) + 1) + "|" +
                           std::to_string(i % 9 + 1));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), expected) << "after the change: " << added;
  }
}

TEST_F(SqlOrdersOfProducts, EachProductMeetsItsOrdersWithItsOwnColumns) {
  for (const bool indexed : {true, false}) {
    Rows expected;
    for (int32_t p = 1; p <= kProducts; ++p) {
      if (!ProductThere(p)) continue;
      bool any = false;
      for (int32_t i = 1; i <= kOrders; ++i)
        if (OrderHasProduct(i) && ProductOf(i) == p) {
          expected.push_back(Name(p) + "|" + std::to_string(Price(p)) + "|" + std::to_string(i));
          any = true;
        }
      if (!any) expected.push_back(Name(p) + "|" + std::to_string(Price(p)) + "|-");
    }
    std::sort(expected.begin(), expected.end());
    const std::u16string text = std::u16string(u"SELECT c.NEV, c.AR, o.RSZ FROM ") +
                                (indexed ? u"T_Cikk c LEFT OUTER JOIN T_Rend o" : u"T_CikkX c LEFT OUTER JOIN T_RendX o") +
                                u" ON o.CIKK = c.CIKK";
    SCOPED_TRACE(Utf16ToUtf8(text));
    ASSERT_EQ(Run(text), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), expected);
  }
}

// An inner join on an integer key, for every table level the key's entry is
// laid out differently at and with the key column nullable or not, its
// index unique or not: each outer row meets every row of its key as the
// plain nested loop does (a null, missing or repeated outer key too), the
// inner texts with letters above 127 read back exactly, and a second run of
// the prepared statement sees the inner rows changed since the first.
TEST_F(SqlQueryExecution, AKeyJoinOfEveryKeyLayoutEqualsTheNestedLoop) {
  constexpr int32_t kOuter = 300;
  const auto outer_key = [](int32_t i) { return i % 23 == 0 ? -1 : i * 7 % 61; };  // -1: null
  const auto inner_name = [](int32_t k, int32_t n) {
    return u"Árvíz ütő " + Utf8ToUtf16(std::to_string(k)) + (n > 0 ? u" é" : u"");
  };
  struct Case {
    int16_t level;
    bool nullable_key;
    bool unique;
  };
  const Case cases[] = {{6, false, true}, {6, true, true}, {6, true, false}, {6, false, false},
                        {5, true, true},  {5, false, true}, {4, true, true},  {4, false, false}};
  int table = 0;
  for (const Case& c : cases) {
    ++table;
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.nullable_key ? " nullable" : "") +
                 (c.unique ? " unique" : ""));
    const std::u16string outer_name = u"T_Kulso" + Utf8ToUtf16(std::to_string(table));
    const std::u16string inner_table = u"T_Belso" + Utf8ToUtf16(std::to_string(table));
    CreateOuterKeys(outer_name, c.level, kOuter, outer_key);
    // Keys 0..59 but every fifth; a non-unique index holds every third key
    // twice.
    std::multimap<int32_t, std::u16string> inner_rows;
    for (int32_t k = 0; k < 60; ++k)
      if (k % 5 != 0)
        for (int32_t n = 0; n < (!c.unique && k % 3 == 0 ? 2 : 1); ++n) inner_rows.emplace(k, inner_name(k, n));
    {
      auto inner = session_.Create(inner_table, c.level,
                                   {{u"ID", ctLongInt, 0, c.nullable_key ? kNullable : uint16_t{0}},
                                    {u"NEV", ctString, 24, kNullable}},
                                   {{u"ID", u"ID", c.unique}});
      ASSERT_NE(inner, nullptr) << session_.LastError();
    }
    TVazCatalog& catalog = *catalog_;
    const auto add_inner = [&](int32_t k, const std::u16string& name) {
      const TVazRltnIdx idx = catalog.TryOpenTable(inner_table, u"", kAccessRights, true, false);
      ASSERT_GT(idx, 0);
      TVazAccessor* accessor = catalog.GetAccessor(idx);
      ASSERT_GE(accessor->Append(), 0);
      ASSERT_GE(accessor->SetAsStringW(1, Utf8ToUtf16(std::to_string(k)), false), 0);
      ASSERT_GE(accessor->SetAsStringW(2, name, false), 0);
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
    };
    for (const auto& [k, name] : inner_rows) add_inner(k, name);
    const auto nested_loop = [&] { return NestedLoop(kOuter, outer_key, inner_rows); };
    ASSERT_EQ(PrepareNew(u"SELECT o.ID, i.NEV FROM " + outer_name + u" o INNER JOIN " + inner_table +
                         u" i ON o.GRP = i.ID"),
              0)
        << LastErrorText();
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), nested_loop());
    // A key that was missing is there for the second run.
    inner_rows.emplace(5, inner_name(5, 0));
    add_inner(5, inner_name(5, 0));
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), nested_loop());
    statement_.reset();
  }
}

// An inner join on a unique integer key whose outer keys repeat (and are
// missing from the inner table or null), with and without a further test of
// either side, and the same join written as a WHERE condition: the rows are the plain nested loop's, in its order (the outer
// rows in turn), the inner texts as stored, in every run of the prepared
// statement, where the later rows of a key take what its first row found.
TEST_F(SqlQueryExecution, AKeyJoinOfRepeatedOuterKeysGivesTheNestedLoopsRowsInItsOrder) {
  constexpr int32_t kOuter = 300;
  const auto outer_key = [](int32_t i) { return i % 37 == 0 ? -1 : i * 11 % 29; };  // -1: null
  const auto name = [](int32_t k) { return u"Tűző " + Utf8ToUtf16(std::to_string(k)); };
  CreateOuterKeys(u"T_IsmKulso", 6, kOuter, outer_key);
  std::vector<int32_t> keys;
  for (int32_t k = 27; k >= 0; --k)
    if (k % 4 != 1) keys.push_back(k);
  std::map<int32_t, std::u16string> inner_rows;
  ASSERT_NO_FATAL_FAILURE(CreateInnerNames(u"T_IsmBelso", keys, name, inner_rows));
  struct Case {
    const char16_t* rest;  // after the ON equality; nil: the equality in WHERE
    std::function<bool(int32_t, int32_t)> keeps;  // outer ID, key
  };
  const Case cases[] = {
      {u"", [](int32_t, int32_t) { return true; }},
      {nullptr, [](int32_t, int32_t) { return true; }},
      {u" AND i.NEV <> 'Tűző 9'", [](int32_t, int32_t k) { return k != 9; }},
      {u" AND o.ID > 40", [](int32_t i, int32_t) { return i > 40; }},
      {u" WHERE o.ID <> 100 AND o.ID <> 7", [](int32_t i, int32_t) { return i != 100 && i != 7; }},
      {u" WHERE i.NEV <> 'Tűző 14'", [](int32_t, int32_t k) { return k != 14; }},
  };
  for (const Case& c : cases) {
    const std::u16string text =
        c.rest == nullptr
            ? std::u16string(u"SELECT o.ID, i.NEV FROM T_IsmKulso o, T_IsmBelso i WHERE o.GRP = i.ID")
            : u"SELECT o.ID, i.NEV FROM T_IsmKulso o INNER JOIN T_IsmBelso i ON o.GRP = i.ID" + std::u16string(c.rest);
    SCOPED_TRACE(Utf16ToUtf8(text));
    Rows expected;
    for (int32_t i = 1; i <= kOuter; ++i) {
      const auto found = inner_rows.find(outer_key(i));
      if (outer_key(i) >= 0 && found != inner_rows.end() && c.keeps(i, found->first))
        expected.push_back(std::to_string(i) + "|" + Utf16ToUtf8(found->second));
    }
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(PrepareNew(text), 0) << LastErrorText();
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
      EXPECT_EQ(ResultRows(), expected) << "run " << run;
    }
    statement_.reset();
  }
}

TEST_F(SqlQueryExecution, PlanReadsThroughTheBestIndex) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE ARA BETWEEN 100 AND 200"), 0) << LastErrorText();
  EXPECT_NE(PlanText().find("(ARA)"), std::string::npos) << PlanText();
  EXPECT_EQ(SortedResultRows(), (Rows{"1", "2", "3", "5"}));
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE ARA BETWEEN 100 AND 200 OR TIP = 'A'"), 0) << LastErrorText();
  EXPECT_EQ(PlanText().find('('), std::string::npos) << PlanText();
  ASSERT_EQ(Run(u"SELECT k.NEV, t.CIKKSZ FROM T_Kat k, T_Termek t WHERE t.CIKKSZ = 3 AND k.KAT = t.KAT"), 0)
      << LastErrorText();
  const std::string plan = PlanText();
  EXPECT_EQ(plan.rfind("AliasForT_Termek", 0), 0u) << plan;
  EXPECT_NE(plan.find("(CIKKSZ)"), std::string::npos) << plan;
  EXPECT_NE(plan.find("(KAT)"), std::string::npos) << plan;
  EXPECT_EQ(ResultRows(), (Rows{"Kert|3"}));
}

TEST_F(SqlQueryExecution, StatementResultsAndErrors) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek; SELECT NEV FROM T_Kat"), 0) << LastErrorText();
  EXPECT_EQ(statement_->Commands().GetCommandCount(), 2);
  EXPECT_EQ(SortedResultRows(), (Rows{"Kert", "Nem használt", "Papír"}));

  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  EXPECT_EQ(statement_->SetText(u"SELECT CIKKSZ FROM T_Termek;\nSELECT FROM WHERE"), -59);
  EXPECT_EQ(statement_->LastErrorRow(), 2);
  EXPECT_EQ(statement_->Commands().GetCommandCount(), 1);
  EXPECT_EQ(statement_->Execute(), -46);

  // Write and definition statements become commands of their own; none
  // runs before the statement is prepared.
  const std::pair<const char16_t*, int32_t> texts[] = {
      {u"DELETE FROM T_Termek", 1}, {u"SELECT CIKKSZ FROM T_Termek; UPDATE T_Termek SET ARA = 1", 2},
      {u"DROP TABLE T_Kat", 1}};
  for (const auto& [text, count] : texts) {
    statement_ = std::make_unique<TVazStatement>(catalog_.get());
    EXPECT_EQ(statement_->SetText(text), 0);
    EXPECT_EQ(statement_->Commands().GetCommandCount(), count);
    EXPECT_EQ(statement_->Execute(), -46);
  }

  EXPECT_EQ(Run(u"SELECT KAT, COUNT(*) FROM T_Termek"), -172);
  EXPECT_EQ(LastError(), 172);
  EXPECT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE ARA = NULL"), -64);
  EXPECT_EQ(LastError(), 44);

  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->AddParameter(u"P", ctString, 0), 0);
  EXPECT_EQ(statement_->AddParameter(u"P", ctString, 0), -71);
  const TVazDataType* type = statement_->Parameters().FindVariable(u"P")->DataType();
  ASSERT_NE(type, nullptr);
  const auto* string_type = dynamic_cast<const TVazStringType*>(type);
  ASSERT_NE(string_type, nullptr);
  EXPECT_EQ(string_type->MaxLength(), 255);
  TVazDataValue value{};
  EXPECT_EQ(statement_->SetParamValue(u"Q", value, type), -43);
  EXPECT_EQ(statement_->SetParamValue(u"Q", u"x", 1), -43);
}

// A join whose inner relation is narrowed by the outer row and by a
// parameter, executed again with other values, gives what nested loops
// over all records give.
TEST_F(SqlQueryExecution, AJoinRunAgainWithOtherParametersEqualsBruteForce) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT t.CIKKSZ, k.KAT FROM T_Kat k LEFT OUTER JOIN T_Termek t "
                                u"ON t.KAT = k.KAT AND t.ARA >= :P"),
            0);
  ASSERT_EQ(statement_->AddParameter(u"P", ctLongInt, 0), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  struct Product {
    int cikksz, ara, kat;
  };
  const Product products[] = {{1, 100, 1}, {2, 150, 1}, {3, 200, 2}, {5, 150, 0}, {6, 300, 3}};
  for (int p : {150, 100, 250, 0}) {
    SCOPED_TRACE(p);
    ASSERT_EQ(statement_->SetParamValue(u"P", std::u16string(Utf8ToUtf16(std::to_string(p))), 0), 0);
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    Rows expected;
    for (int kat : {1, 2, 4}) {
      bool matched = false;
      for (const Product& product : products)
        if (product.kat == kat && product.ara >= p) {
          expected.push_back(std::to_string(product.cikksz) + "|" + std::to_string(kat));
          matched = true;
        }
      if (!matched) expected.push_back("-|" + std::to_string(kat));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedResultRows(), expected);
  }
}

// Another process appends a product; the prepared statement, executed
// again, sees it.
TEST_F(SqlQueryExecution, AnotherProcessesAppendIsSeenByTheNextExecution) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT CIKKSZ FROM T_Termek WHERE ARA > 0"), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows().size(), 5u);
  testsupport::ChildProcess writer([&](testsupport::ChildChannel& channel) {
    testing_support::TTableSession other(session_.Dir(), 2, 4712);
    int16_t r = 0;
    auto table = other.Open(u"T_Termek", kAccessRights, &r);
    if (table == nullptr) return 1;
    TVazAccessor accessor(table.get(), u"writer");
    if (accessor.Append() < 0 || accessor.SetAsStringW(1, u"7", false) < 0 || accessor.SetAsStringW(3, u"50", false) < 0 ||
        accessor.Post() < 0)
      return 2;
    channel.Signal("appended");
    return 0;
  });
  ASSERT_EQ(writer.Expect(), "appended");
  EXPECT_EQ(writer.Join(), 0);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), (Rows{"1", "2", "3", "5", "6", "7"}));
}

// Computing the rows needs the read locks of the base relations; when
// another process holds a write lock, the computation fails with the
// lock's error instead of reading unlocked.
TEST_F(SqlQueryExecution, RecalcFailsWhenTheReadLocksAreRefused) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT CIKKSZ FROM T_Termek WHERE ARA > 0"), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
  auto* result = dynamic_cast<TVazResultSet*>(query->ResultSet());
  ASSERT_NE(result, nullptr);
  testing_support::TWriteLockHolder holder(session_.Dir(), u"T_Termek");
  ASSERT_TRUE(holder.Holding());
  const testing_support::TShortLockWait short_wait;
  EXPECT_LT(result->Recalc(), 0);
  EXPECT_EQ(result->RecordCount(), 0);
  EXPECT_EQ(statement_->Execute(), -47);
  EXPECT_EQ(holder.Release(), 0);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows().size(), 5u);
}

// A key join leaves no read lock of its own on either table once it has
// run: another process then writes a new key into the inner table and the
// next run meets it as the nested loop does; while that process
// holds a write lock on the inner table a run fails with the lock's error,
// and once it lets go the join runs again with nothing left over.
TEST_F(SqlQueryExecution, AKeyJoinBetweenAnotherProcesssWritesAndLocksEqualsTheNestedLoop) {
  constexpr int32_t kOuter = 1500;
  constexpr int32_t kKeys = 300;
  const auto outer_key = [](int32_t i) { return i % 37 == 0 ? -1 : i * 11 % (kKeys + 20); };
  CreateOuterKeys(u"T_PKulso", 6, kOuter, outer_key);
  std::vector<int32_t> keys;
  for (int32_t k = kKeys - 1; k >= 0; k -= 2) keys.push_back(k);
  std::map<int32_t, std::u16string> inner_rows;
  ASSERT_NO_FATAL_FAILURE(CreateInnerNames(
      u"T_PBelso", keys, [](int32_t k) { return u"Név " + Utf8ToUtf16(std::to_string(k)); }, inner_rows));
  ASSERT_EQ(PrepareNew(u"SELECT o.ID, i.NEV FROM T_PKulso o INNER JOIN T_PBelso i ON o.GRP = i.ID"), 0)
      << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), NestedLoop(kOuter, outer_key, inner_rows));
  // Key 316 is met by outer rows and was not there before.
  testsupport::ChildProcess writer([&](testsupport::ChildChannel& channel) {
    testing_support::TTableSession other(session_.Dir(), 2, 4712);
    int16_t r = 0;
    auto table = other.Open(u"T_PBelso", kAccessRights, &r);
    if (table == nullptr) return 1;
    TVazAccessor accessor(table.get(), u"writer");
    if (accessor.Append() < 0 || accessor.SetAsStringW(1, u"316", false) < 0 ||
        accessor.SetAsStringW(2, u"Új kulcs", false) < 0 || accessor.Post() < 0)
      return 2;
    channel.Signal("appended");
    return 0;
  });
  ASSERT_EQ(writer.Expect(), "appended");
  ASSERT_EQ(writer.Join(), 0);
  inner_rows.emplace(316, u"Új kulcs");
  const Rows expected = NestedLoop(kOuter, outer_key, inner_rows);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), expected);
  testing_support::TWriteLockHolder holder(session_.Dir(), u"T_PBelso");
  ASSERT_TRUE(holder.Holding());
  {
    const testing_support::TShortLockWait short_wait;
    EXPECT_EQ(statement_->Execute(), -47);
  }
  EXPECT_EQ(holder.Release(), 0);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), expected) << "run " << run;
  }
}

// The rows of T_Termek by CIKKSZ, with ARA ("-" for null), read from the
// table itself.
class SqlResultSetTest : public SqlQueryExecution {
 protected:
  std::vector<std::string> TableRows() {
    std::vector<std::string> rows;
    TVazAccessor accessor(catalog_->GetRelation(catalog_->FindRltnIdx(u"T_Termek")), u"check");
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
      std::u16string cikksz;
      std::u16string ara;
      accessor.GetAsString(1, cikksz);
      rows.push_back(Utf16ToUtf8(cikksz) + "|" + (accessor.GetAsString(3, ara) > 0 ? Utf16ToUtf8(ara) : "-"));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TVazResultSet* Result() {
    auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
    return dynamic_cast<TVazResultSet*>(query->ResultSet());
  }
};

// A result over one table is live: rows appended, changed and deleted
// through it reach the table, and the result follows.
TEST_F(SqlResultSetTest, ALiveResultWritesThroughToItsTable) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ, ARA FROM T_Termek WHERE ARA > 0"), 0) << LastErrorText();
  TVazResultSet* result = Result();
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->IsLive());
  ASSERT_EQ(result->RecordCount(), 5);
  TVazAccessor accessor(result, u"writer");
  ASSERT_GE(accessor.Append(), 0);
  ASSERT_GE(accessor.SetAsStringW(1, u"7", false), 0);
  ASSERT_GE(accessor.SetAsStringW(2, u"75", false), 0);
  ASSERT_GE(accessor.Post(), 0) << LastErrorText();
  EXPECT_EQ(result->RecordCount(), 6);
  // The row of product 3.
  std::u16string value;
  for (int16_t r = accessor.First(); r >= 0 && !(accessor.GetAsString(1, value) > 0 && value == u"3");)
    r = accessor.Next();
  ASSERT_EQ(value, u"3");
  ASSERT_GE(accessor.Edit(), 0);
  ASSERT_GE(accessor.SetAsStringW(2, u"222", false), 0);
  ASSERT_GE(accessor.Post(), 0) << LastErrorText();
  ASSERT_GE(accessor.First(), 0);
  ASSERT_GT(accessor.GetAsString(1, value), 0);
  ASSERT_EQ(value, u"1");
  ASSERT_GE(accessor.DeleteRecord(), 0) << LastErrorText();
  EXPECT_EQ(result->RecordCount(), 5);
  EXPECT_EQ(TableRows(), (Rows{"2|150", "3|222", "4|-", "5|150", "6|300", "7|75"}));
  // A result over a join has no single table to write to.
  ASSERT_EQ(Run(u"SELECT t.CIKKSZ, k.NEV FROM T_Termek t, T_Kat k WHERE t.KAT = k.KAT"), 0) << LastErrorText();
  TVazAccessor join(Result(), u"writer");
  EXPECT_FALSE(Result()->IsLive());
  ASSERT_GE(join.GotoRecord(1), 0);
  EXPECT_LT(join.DeleteRecord(), 0);
  EXPECT_EQ(LastError(), 187);
  EXPECT_EQ(TableRows().size(), 6u);
}

// Clearing a live result deletes its base records from the highest record
// number down, so that a record moved into a deleted one's place is not
// lost or deleted in its stead.
TEST_F(SqlResultSetTest, ClearingALiveResultDeletesExactlyItsRecords) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE TIP = 'B'"), 0) << LastErrorText();
  ASSERT_EQ(Result()->RecordCount(), 2);
  EXPECT_EQ(Result()->ClearDat(), 2);
  EXPECT_EQ(Result()->RecordCount(), 0);
  EXPECT_EQ(TableRows(), (Rows{"1|100", "3|200", "4|-", "5|150"}));
  EXPECT_EQ(Result()->ClearDat(), 0);
  ASSERT_EQ(Run(u"SELECT t.CIKKSZ FROM T_Termek t, T_Kat k WHERE t.KAT = k.KAT"), 0) << LastErrorText();
  EXPECT_EQ(Result()->ClearDat(), -187);
  EXPECT_EQ(LastError(), 187);
  EXPECT_EQ(TableRows().size(), 4u);
}

// The binary search over a sorted result finds the first row whose key is
// not before the searched one.
TEST_F(SqlResultSetTest, FindSortInfoFindsTheFirstRowNotBeforeTheKey) {
  ASSERT_EQ(Run(u"SELECT ARA, CIKKSZ FROM T_Termek WHERE ARA > 0 ORDER BY ARA"), 0) << LastErrorText();
  TVazResultSet* result = Result();
  ASSERT_EQ(result->RecordCount(), 5);  // 100, 150, 150, 200, 300
  const TVazSortDef& order = *result->SortOrder();
  ASSERT_EQ(order.LevelCount, 1);
  const TVazDataType* type = result->GetColumnDef(1)->DataType;
  struct Case {
    int32_t ara;
    int16_t answer;
    int32_t found_rec_no;
  } cases[] = {{150, 2, 2}, {100, 2, 1}, {300, 2, 5}, {175, 1, 4}, {50, 1, 1}, {400, 1, 5}};
  std::vector<uint8_t> record(static_cast<size_t>(result->RecordSize()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ara);
    std::fill(record.begin(), record.end(), 0);
    TOwnedValue value;
    value.type = type;
    TextToDataValue(Utf8ToUtf16(std::to_string(c.ara)), ctLongInt, value.value, false, type);
    ASSERT_GE(result->PutValue(record.data(), 1, type, value.value), 0);
    auto search = std::make_unique<TVazLongIndexInfo>();
    auto found = std::make_unique<TVazLongIndexInfo>();
    ASSERT_GE(result->CalcIndexInfo(record.data(), order, 0, *search), 0);
    EXPECT_EQ(result->FindSortInfo(*search, *found), c.answer);
    EXPECT_EQ(found->DateiVerweis, c.found_rec_no);
  }
  ASSERT_EQ(Run(u"SELECT ARA, CIKKSZ FROM T_Termek WHERE ARA > 1000 ORDER BY ARA"), 0) << LastErrorText();
  auto search = std::make_unique<TVazLongIndexInfo>();
  auto found = std::make_unique<TVazLongIndexInfo>();
  EXPECT_EQ(Result()->FindSortInfo(*search, *found), 0);
}

// What a result cannot do is refused with error 187 naming the result,
// as a result or as an exception; nothing is done half.
TEST_F(SqlResultSetTest, OperationsAResultCannotDoAreRefused) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE ARA > 0"), 0) << LastErrorText();
  TVazResultSet* result = Result();
  auto def = std::make_unique<TVazSortDef>(u"X");
  EXPECT_EQ(result->NewIndex(u"X", def.get(), 10, nullptr), -187);
  EXPECT_EQ(LastError(), 187);
  EXPECT_EQ(result->InitIndex(u"X", def.get()), -187);
  auto info = std::make_unique<TVazLongIndexInfo>();
  EXPECT_EQ(result->GetNativeSortInfo(1, *info), -187);
  std::vector<uint8_t> record(static_cast<size_t>(result->RecordSize()));
  TVazFulltextResult no_hits(10);
  std::u16string text;
  const std::function<void()> refused[] = {
      [&] { result->AdjustRecordId(record.data()); },
      [&] { result->SetAutoNum(record.data()); },
      [&] { result->MoveIndex(1, 0); },
      [&] { result->RemoveInd(0); },
      [&] { result->Undo(); },
      [&] { result->NetUsers(); },
      [&] { result->DoGetLinkString(1, text); },
      [&] { result->UpdateTable(1, 1, 0); },
      [&] { result->SearchFullText({}, u"abc", no_hits, 0, nullptr); },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(i);
    try {
      refused[i]();
      ADD_FAILURE() << "not refused";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 187);
      EXPECT_NE(e.MessageW().find(result->StdName()), std::u16string::npos);
    }
  }
  EXPECT_EQ(result->RecordCount(), 5);
}

// A HAVING condition that rejects every group is no failure: the
// execution succeeds with an empty result.
TEST_F(SqlQueryExecution, AHavingThatRejectsEveryGroupIsNoFailure) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT HAVING COUNT(*) > 5"), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  EXPECT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_TRUE(ResultRows().empty());
}

// Comparisons with sub-queries over the fixture, by hand: products
// (CIKKSZ, ARA, KAT) 1 100 1, 2 150 1, 3 200 2, 4 - 2, 5 150 -, 6 300 3;
// categories 1, 2, 4. The ALL and EXISTS forms compare non-null values
// only: over nulls the rewrite into EXISTS departs from the standard.
TEST_F(SqlQueryExecution, SubQueryComparisonsGiveTheExpectedRows) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT IN (SELECT KAT FROM T_Kat)", {"1", "2", "3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT NOT IN (SELECT KAT FROM T_Kat)", {"6"}},
      // A grouped sub-result: looked up through an index made for it, or,
      // for an expression, compared row by row.
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT IN (SELECT DISTINCT KAT FROM T_Kat)", {"1", "2", "3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT + 0 IN (SELECT DISTINCT KAT FROM T_Kat)", {"1", "2", "3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT * 2 IN (SELECT KAT FROM T_Kat)", {"1", "2", "3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT = ANY (SELECT KAT FROM T_Kat WHERE NEV LIKE 'K%')", {"3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE ARA IS NOT NULL AND ARA > ALL (SELECT ARA FROM T_Termek WHERE KAT = 1)",
       {"3", "6"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ > ALL (SELECT KAT FROM T_Kat WHERE KAT > 100)",
       {"1", "2", "3", "4", "5", "6"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT IS NOT NULL AND KAT = ALL (SELECT KAT FROM T_Kat WHERE KAT = 2)",
       {"3", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE ARA < SOME (SELECT ARA FROM T_Termek WHERE KAT = 1)", {"1"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT * FROM T_Kat k WHERE k.KAT = t.KAT)",
       {"1", "2", "3", "4"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE NOT EXISTS (SELECT * FROM T_Kat k WHERE k.KAT = t.KAT)", {"5", "6"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE t.ARA > 120 OR t.KAT IN (SELECT KAT FROM T_Kat WHERE NEV = 'Papír')",
       {"1", "2", "3", "5", "6"}},
      // The innermost sub-query reads a row two levels out: the middle one
      // is computed again with it.
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT * FROM T_Kat k WHERE k.KAT > 1 AND "
       u"EXISTS (SELECT * FROM T_Termek u WHERE u.KAT = k.KAT AND u.CIKKSZ = t.CIKKSZ))",
       {"3", "4"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE NOT EXISTS (SELECT * FROM T_Kat k WHERE k.KAT > 1 AND "
       u"EXISTS (SELECT * FROM T_Termek u WHERE u.KAT = k.KAT AND u.CIKKSZ = t.CIKKSZ))",
       {"1", "2", "5", "6"}},
      // Sub-queries in HAVING reach their results as well as those in WHERE.
      {u"SELECT KAT, COUNT(*) FROM T_Termek WHERE CIKKSZ IN (SELECT CIKKSZ FROM T_Termek WHERE ARA >= 150) "
       u"GROUP BY KAT HAVING KAT IN (SELECT KAT FROM T_Kat WHERE NEV <> 'Kert')",
       {"1|1"}},
      {u"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT HAVING KAT IN (SELECT KAT FROM T_Kat WHERE NEV <> 'Kert')",
       {"1|2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_GE(Run(c.text), 0) << LastErrorText();
    if (HasFailure()) continue;
    EXPECT_EQ(SortedResultRows(), c.rows);
  }
}

// «x > ALL (SELECT s ...)» runs as NOT EXISTS (SELECT s ... WHERE s >= x).
TEST_F(SqlQueryExecution, AllRunsAsNotExistsWithTheNegatedComparison) {
  ASSERT_EQ(Run(u"SELECT CIKKSZ FROM T_Termek WHERE ARA > ALL (SELECT ARA FROM T_Termek WHERE KAT = 1)"), 0)
      << LastErrorText();
  auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
  ASSERT_NE(query->SubCommands(), nullptr);
  ASSERT_EQ(query->SubCommands()->GetCommandCount(), 1);
  const std::string outer = Utf16ToUtf8(query->GetSqlQuery()->GetSqlText());
  EXPECT_NE(outer.find("WHERE NOT Exists("), std::string::npos) << outer;
  auto* sub = dynamic_cast<TVazQuery*>(query->SubCommands()->GetCommand(0));
  const std::string inner = Utf16ToUtf8(sub->GetSqlQuery()->GetSqlText());
  EXPECT_NE(inner.find("WHERE [ARA] >= "), std::string::npos) << inner;
  EXPECT_TRUE(sub->GetSqlQuery()->IsCorrelated());
}

// Over products stored in category order (1, 1, 2, 2, -, 3) the correlated
// sub-query is computed again only when the category changes.
TEST_F(SqlQueryExecution, ACorrelatedSubQueryIsRecomputedOnlyWhenTheOuterValueChanges) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(
                u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT * FROM T_Kat k WHERE k.KAT = t.KAT)"),
            0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
  auto* sub = dynamic_cast<TVazQuery*>(query->SubCommands()->GetCommand(0));
  int computed = 0;
  sub->GetSqlQuery()->SetOnRecalc([&](TVazSqlQuery*) {
    ++computed;
    ASSERT_GE(sub->Execute(), 0);
  });
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), (Rows{"1", "2", "3", "4"}));
  EXPECT_EQ(computed, 4);
}

// Whether a query reads an outer row is found from the prepared tree; the
// relations a run locks for reading are exactly the uncorrelated queries'
// own, in ascending order, and runs after the first give the same rows.
TEST_F(SqlQueryExecution, CorrelationAndTouchedRelationsFollowThePreparedTree) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(PrepareNew(u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT * FROM T_Kat k WHERE k.KAT = t.KAT)"),
              0)
        << LastErrorText();
    auto* query = dynamic_cast<TVazQuery*>(statement_->Commands().GetCommand(0));
    auto* sub = dynamic_cast<TVazQuery*>(query->SubCommands()->GetCommand(0));
    EXPECT_FALSE(query->IsCorrelated());
    EXPECT_TRUE(sub->IsCorrelated());
    std::vector<TVazRltnIdx> expected;
    for (int32_t idx = 1; idx <= 254; ++idx)
      if (HasRltnIdx(query->UsedRelations(), idx)) expected.push_back(static_cast<TVazRltnIdx>(idx));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(testing_support::TouchedRelations(statement_->Commands()).Read(), expected);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
      EXPECT_EQ(SortedResultRows(), (Rows{"1", "2", "3", "4"}));
    }
    statement_->Unprepare();
  }
}

// A correlated sub-query inside a join, executed again with another
// parameter value, gives what nested loops give.
TEST_F(SqlQueryExecution, ACorrelatedSubQueryInAJoinRunTwiceEqualsBruteForce) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT t.CIKKSZ, k.KAT FROM T_Termek t INNER JOIN T_Kat k ON t.KAT = k.KAT "
                                u"WHERE EXISTS (SELECT * FROM T_Termek u WHERE u.KAT = k.KAT AND u.ARA > :P "
                                u"AND u.CIKKSZ <> t.CIKKSZ)"),
            0);
  ASSERT_EQ(statement_->AddParameter(u"P", ctLongInt, 0), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  struct Product {
    int cikksz, ara, kat;  // ara 0: null
  };
  const Product products[] = {{1, 100, 1}, {2, 150, 1}, {3, 200, 2}, {4, 0, 2}, {5, 150, 0}, {6, 300, 3}};
  for (int p : {120, 50, 400}) {
    SCOPED_TRACE(p);
    ASSERT_EQ(statement_->SetParamValue(u"P", std::u16string(Utf8ToUtf16(std::to_string(p))), 0), 0);
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    Rows expected;
    for (const Product& t : products) {
      if (t.kat != 1 && t.kat != 2) continue;
      bool exists = false;
      for (const Product& u : products) exists |= u.kat == t.kat && u.ara != 0 && u.ara > p && u.cikksz != t.cikksz;
      if (exists) expected.push_back(std::to_string(t.cikksz) + "|" + std::to_string(t.kat));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedResultRows(), expected);
  }
}

// A prepared DISTINCT or grouped query executed again gives its rows again,
// also when the first run found none.
TEST_F(SqlQueryExecution, GroupedAndDistinctQueriesRunAgain) {
  struct Case {
    const char16_t* text;
    size_t rows;
  } cases[] = {{u"SELECT DISTINCT TIP FROM T_Termek", 3},
               {u"SELECT TIP, COUNT(*) FROM T_Termek GROUP BY TIP", 3},
               {u"SELECT DISTINCT TIP FROM T_Termek WHERE ARA > 1000", 0},
               {u"SELECT TIP, COUNT(*) FROM T_Termek WHERE ARA > 1000 GROUP BY TIP", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_EQ(Run(c.text), 0) << LastErrorText();
    const Rows first = SortedResultRows();
    EXPECT_EQ(first.size(), c.rows);
    ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), first);
  }
}

// A grouped table run again over its own rows keeps those that stay the
// same, and takes the new values of those that change, also in a new
// statement of its shape and in the order of its result.
TEST_F(SqlQueryExecution, AGroupedRunAgainTakesOnlyWhatChanged) {
  const char16_t* text = u"SELECT KAT, COUNT(*) AS DB FROM T_Termek GROUP BY KAT ORDER BY DB DESC, KAT";
  const Rows before{"1|2", "2|2", "-|1", "3|1"};
  const Rows after{"3|3", "1|2", "2|2", "-|1"};
  ASSERT_EQ(Run(text), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), before);
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), before);
  for (const char16_t* insert_text : {u"INSERT INTO T_Termek (CIKKSZ, KAT) VALUES (7, 3)",
                                      u"INSERT INTO T_Termek (CIKKSZ, KAT) VALUES (8, 3)"})
    ASSERT_EQ(ExecuteAlone(insert_text), 1) << LastErrorText();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), after);
  statement_.reset();
  ASSERT_EQ(Run(text), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), after);
}

// Each group's counts and sums are its own: a group after a larger one
// does not carry its totals on, and a group whose values are all null has
// a null sum and a count of none, also between groups that have values.
TEST_F(SqlQueryExecution, EveryGroupStartsItsAggregatesAfresh) {
  struct Case {
    const char16_t* text;
    Rows rows;  // sorted
  } cases[] = {
      // Counted from the keys alone.
      {u"SELECT KAT, COUNT(KAT), COUNT(*) FROM T_Termek GROUP BY KAT", {"-|0|1", "1|2|2", "2|2|2", "3|1|1"}},
      // Added up from the rows; the group of "árnyékoló" has no price.
      {u"SELECT MEGNEV, COUNT(*), COUNT(ARA), SUM(ARA) FROM T_Termek GROUP BY MEGNEV",
       {"Kés|1|1|300", "Zsinór|1|1|150", "Ábécé füzet|1|1|100", "Öntözőkanna|1|1|200", "árnyékoló|1|0|-",
        "árvíztűrő tükörfúrógép|1|1|150"}},
      {u"SELECT TIP, SUM(ARA), COUNT(ARA) FROM T_Termek GROUP BY TIP", {"A|450|3", "B|450|2", "C|-|0"}},
      {u"SELECT TIP, SUM(ARA) FROM T_Termek GROUP BY TIP HAVING SUM(ARA) > 400", {"A|450", "B|450"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(run == 0 ? Run(c.text) : statement_->Execute(), 0) << LastErrorText();
      EXPECT_EQ(SortedResultRows(), c.rows);
    }
  }
}

// UNION, EXCEPT and INTERSECT over the fixture. Without ALL a row counts
// once; with ALL, EXCEPT and INTERSECT keep every left row that is missing
// from, or present in, the right operand.
TEST_F(SqlQueryExecution, SetOperationsGiveTheExpectedRows) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT KAT, NEV FROM T_Kat WHERE KAT < 3 UNION SELECT KAT, NEV FROM T_Kat WHERE KAT > 1",
       {"1|Papír", "2|Kert", "4|Nem használt"}},
      {u"SELECT KAT, NEV FROM T_Kat WHERE KAT < 3 UNION ALL SELECT KAT, NEV FROM T_Kat WHERE KAT > 1",
       {"1|Papír", "2|Kert", "2|Kert", "4|Nem használt"}},
      {u"TABLE T_Kat UNION TABLE T_Kat", {"1|Papír", "2|Kert", "4|Nem használt"}},
      {u"SELECT KAT FROM T_Termek UNION SELECT KAT FROM T_Kat", {"-", "1", "2", "3", "4"}},
      {u"SELECT TIP FROM T_Termek EXCEPT SELECT TIP FROM T_Termek WHERE TIP = 'C'", {"A", "B"}},
      {u"SELECT TIP FROM T_Termek EXCEPT ALL SELECT TIP FROM T_Termek WHERE TIP = 'C'", {"A", "A", "A", "B", "B"}},
      {u"SELECT KAT FROM T_Kat EXCEPT SELECT KAT FROM T_Termek", {"4"}},
      {u"SELECT TIP FROM T_Termek INTERSECT SELECT TIP FROM T_Termek WHERE ARA > 180", {"A", "B"}},
      {u"SELECT TIP FROM T_Termek INTERSECT ALL SELECT TIP FROM T_Termek WHERE ARA > 180",
       {"A", "A", "A", "B", "B"}},
      {u"SELECT KAT FROM T_Kat INTERSECT SELECT KAT FROM T_Termek INTERSECT SELECT KAT FROM T_Kat WHERE KAT > 1",
       {"2"}},
      {u"SELECT CIKKSZ, KAT FROM T_Termek WHERE CIKKSZ < 3 UNION CORRESPONDING BY (KAT) SELECT NEV, KAT FROM T_Kat",
       {"1", "2", "4"}},
      {u"SELECT CIKKSZ FROM T_Termek WHERE KAT IN (SELECT KAT FROM T_Kat WHERE KAT = 1 UNION SELECT 3 FROM T_Kat)",
       {"1", "2", "6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_GE(Run(c.text), 0) << LastErrorText();
    if (HasFailure()) continue;
    EXPECT_EQ(SortedResultRows(), c.rows);
  }
}

// A set operation inside a sub-query that reads the outer row is computed
// again for every outer row.
TEST_F(SqlQueryExecution, CorrelatedSetOperationsAreComputedPerOuterRow) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT KAT FROM T_Kat WHERE KAT = t.KAT "
       u"UNION SELECT KAT FROM T_Termek u WHERE u.CIKKSZ = t.CIKKSZ AND u.TIP = 'B')",
       {"1", "2", "3", "4", "6"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE t.KAT IN (SELECT KAT FROM T_Kat WHERE KAT < t.CIKKSZ "
       u"UNION ALL SELECT KAT FROM T_Termek u WHERE u.CIKKSZ = t.CIKKSZ AND u.TIP = 'B')",
       {"2", "3", "4", "6"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT TIP FROM T_Termek u WHERE u.KAT = t.KAT "
       u"EXCEPT SELECT TIP FROM T_Termek v WHERE v.CIKKSZ = t.CIKKSZ)",
       {"1", "2", "3", "4"}},
      {u"SELECT t.CIKKSZ FROM T_Termek t WHERE EXISTS (SELECT TIP FROM T_Termek u WHERE u.CIKKSZ <> t.CIKKSZ "
       u"INTERSECT SELECT TIP FROM T_Termek v WHERE v.CIKKSZ = t.CIKKSZ)",
       {"1", "2", "3", "5", "6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_GE(Run(c.text), 0) << LastErrorText();
    if (HasFailure()) continue;
    EXPECT_EQ(SortedResultRows(), c.rows);
  }
}

TEST_F(SqlQueryExecution, SetOperationColumnsAndOrder) {
  for (const char16_t* text : {u"SELECT TIP FROM T_Termek UNION SELECT NEV FROM T_Kat",
                               u"SELECT NEV FROM T_Kat EXCEPT SELECT TIP FROM T_Termek"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    ASSERT_EQ(Run(text), 0) << LastErrorText();
    const auto* type = dynamic_cast<const TVazStringType*>(
        catalog_->GetRelation(statement_->ResultRltnIdx())->GetColumnDef(1)->DataType);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->MaxLength(), 20);
  }
  ASSERT_EQ(Run(u"SELECT KAT FROM T_Kat UNION SELECT KAT FROM T_Termek WHERE KAT IS NOT NULL ORDER BY KAT DESC"), 0)
      << LastErrorText();
  EXPECT_GE(statement_->ResultIndexNo(), 0);
  EXPECT_EQ(ResultRows(), (Rows{"4", "3", "2", "1"}));
  ASSERT_EQ(Run(u"SELECT TIP FROM T_Termek EXCEPT ALL SELECT NEV FROM T_Kat ORDER BY 1"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(), (Rows{"A", "A", "A", "B", "B", "C"}));

  struct Refused {
    const char16_t* text;
    int16_t error;
    const char* names;
  } refused[] = {
      {u"SELECT KAT, NEV FROM T_Kat UNION SELECT KAT FROM T_Kat", 57, ""},
      {u"SELECT KAT FROM T_Kat UNION SELECT NEV FROM T_Kat", 44, "<->"},
      {u"SELECT KAT FROM T_Kat UNION CORRESPONDING BY (ARA) SELECT KAT FROM T_Kat", 50, "ARA"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(Utf16ToUtf8(r.text));
    EXPECT_LT(Run(r.text), 0);
    EXPECT_EQ(LastError(), r.error) << LastErrorText();
    EXPECT_NE(LastErrorText().find(r.names), std::string::npos) << LastErrorText();
  }
}

// A table with a full-text index over its two text columns:
// 1 "abc def" / "x", 2 "ghi" / "abc", 3 "xyz" / "uvw", 4 "abc" / "abc".
class SqlFullTextQueries : public SqlQueryExecution {
 protected:
  // The index build finds the dictionary through the session list.
  SqlFullTextQueries() {
    InitSessionList();
    handle_ = SessionList()->AddSession(new testing_support::CatalogSession(*catalog_, Services()));
  }
  ~SqlFullTextQueries() override {
    statement_.reset();
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }
  int16_t handle_ = 0;
  void SetUp() override {
    SqlQueryExecution::SetUp();
    ASSERT_NE(session_.Create(u"SZOTAR", 6, {{u"WORD", ctWideString, 40}}, {{u"ByWord", u"WORD"}}), nullptr);
    ASSERT_NE(session_.Create(u"T_Szoveg", 6,
                              {{u"_XXX", ctRecordId, 1},
                               {u"ID", ctLongInt},
                               {u"A", ctWideString, 30, kNullable},
                               {u"B", ctWideString, 30, kNullable}}),
              nullptr);
    const TVazRltnIdx idx = catalog_->OpenTable(u"T_Szoveg", u"", kAccessRights | kRightIndex, false, false, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    auto* table = dynamic_cast<TVazBaseTable*>(catalog_->GetRelation(idx));
    ASSERT_NE(table, nullptr);
    TVazAccessor accessor(table, u"fill");
    const char16_t* rows[][3] = {{u"1", u"abc def", u"x"}, {u"2", u"ghi", u"abc"}, {u"3", u"xyz", u"uvw"},
                                 {u"4", u"abc", u"abc"}};
    for (const auto& row : rows) {
      ASSERT_GE(accessor.Append(), 0);
      for (int16_t f = 0; f < 3; ++f) ASSERT_GE(accessor.SetAsStringW(f + 2, row[f], false), 0);
      ASSERT_GE(accessor.Post(), 0) << LastErrorText();
    }
    ASSERT_EQ(table->NewFullTextIndex(u"Szavak", u"A,B", u"SZOTAR", u"", nullptr, nullptr), 1) << LastErrorText();
  }
};

TEST_F(SqlFullTextQueries, ContainsSelectsTheRecordsWithAHit) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('abc' IN *)", {"1", "2", "4"}},
      {u"SELECT ID FROM T_Szoveg WHERE NOT CONTAINS('abc' IN *)", {"3"}},
      {u"SELECT t.ID FROM T_Szoveg t WHERE CONTAINS('abc' IN t.A, B)", {"1", "2", "4"}},
      {u"SELECT t.ID FROM T_Szoveg t WHERE CONTAINS('abc' IN t.A)", {"1", "4"}},
      {u"SELECT t.ID FROM T_Szoveg T WHERE CONTAINS('abc' IN t.A)", {"1", "4"}},
      {u"SELECT ID FROM t_szoveg WHERE CONTAINS('abc' IN t_szoveg.A)", {"1", "4"}},
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('abc' IN B) AND ID > 2", {"4"}},
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('nincs' IN *)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_GE(Run(c.text), 0) << LastErrorText();
    if (HasFailure()) continue;
    EXPECT_EQ(SortedResultRows(), c.rows);
  }
  for (const char16_t* text : {u"SELECT t.ID FROM T_Szoveg t WHERE CONTAINS('abc' IN t.Q)",
                               u"SELECT ID FROM T_Szoveg WHERE CONTAINS('abc' IN x.A)"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_LT(Run(text), 0);
    EXPECT_EQ(LastError(), 50) << LastErrorText();
  }
}

// A CONTAINS that the WHERE condition needs makes the plan read the
// table's records at the hits only: the plan reports how many records it
// read, and NOT CONTAINS (or CONTAINS under OR) still reads them all.
TEST_F(SqlFullTextQueries, ContainsReadsOnlyTheHits) {
  struct Case {
    const char16_t* text;
    Rows rows;
    int32_t records_read;
  } cases[] = {
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('abc' IN *)", {"1", "2", "4"}, 3},
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('xyz' IN *)", {"3"}, 1},
      {u"SELECT ID FROM T_Szoveg WHERE ID > 1 AND CONTAINS('abc' IN B)", {"2", "4"}, 2},
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('nincs' IN *)", {}, 0},
      {u"SELECT ID FROM T_Szoveg WHERE NOT CONTAINS('abc' IN *)", {"3"}, 4},
      {u"SELECT ID FROM T_Szoveg WHERE CONTAINS('xyz' IN *) OR ID = 1", {"1", "3"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ASSERT_GE(Run(c.text), 0) << LastErrorText();
    EXPECT_EQ(SortedResultRows(), c.rows);
    auto* result = dynamic_cast<TVazResultSet*>(catalog_->GetRelation(statement_->ResultRltnIdx()));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->QueryExecutionPlan(), nullptr);
    EXPECT_EQ(result->QueryExecutionPlan()->RowAccessCount(), c.records_read);
  }
}

// Hits spread over many records, at the edges of bytes and of runs of
// eight bytes of the hit bits and at the last record, are each read once.
TEST_F(SqlFullTextQueries, ContainsFindsHitsSpreadOverManyRecords) {
  TVazRelation* table = catalog_->FindRelation(u"T_Szoveg");
  ASSERT_NE(table, nullptr);
  TVazAccessor accessor(table, u"fill");
  const std::set<int32_t> hits{8, 9, 16, 63, 64, 65, 128, 129, 200, 266, 300};
  for (int32_t id = 5; id <= 300; ++id) {
    ASSERT_GE(accessor.Append(), 0);
    ASSERT_GE(accessor.SetAsStringW(2, Utf8ToUtf16(std::to_string(id)), false), 0);
    ASSERT_GE(accessor.SetAsStringW(3, hits.count(id) != 0 ? u"ritka" : u"gyakori", false), 0);
    ASSERT_GE(accessor.Post(), 0) << LastErrorText();
  }
  ASSERT_GE(Run(u"SELECT ID FROM T_Szoveg WHERE CONTAINS('ritka' IN *)"), 0) << LastErrorText();
  Rows expected;
  for (const int32_t id : hits) expected.push_back(std::to_string(id));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedResultRows(), expected);
  auto* result = dynamic_cast<TVazResultSet*>(catalog_->GetRelation(statement_->ResultRltnIdx()));
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->QueryExecutionPlan(), nullptr);
  EXPECT_EQ(result->QueryExecutionPlan()->RowAccessCount(), static_cast<int32_t>(hits.size()));
}

// A statement prepared once searches the full-text index again at every
// run: the hits follow the rows written and the parameter given since.
TEST_F(SqlFullTextQueries, EveryRunOfAPreparedContainsSearchesAgain) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_GE(statement_->AddParameter(u"Szo", ctWideString, 30), 0) << LastErrorText();
  ASSERT_GE(statement_->SetText(u"SELECT ID FROM T_Szoveg WHERE CONTAINS(:Szo IN *)"), 0) << LastErrorText();
  ASSERT_GE(statement_->Prepare(), 0) << LastErrorText();
  auto run = [&](const char16_t* word) {
    EXPECT_GE(statement_->SetParamValue(u"Szo", word, 0), 0) << LastErrorText();
    EXPECT_GE(statement_->Execute(), 0) << LastErrorText();
    return SortedResultRows();
  };
  EXPECT_EQ(run(u"abc"), (Rows{"1", "2", "4"}));
  EXPECT_EQ(run(u"xyz"), (Rows{"3"}));
  TVazRelation* table = catalog_->FindRelation(u"T_Szoveg");
  ASSERT_NE(table, nullptr);
  TVazAccessor accessor(table, u"fill");
  ASSERT_GE(accessor.Append(), 0);
  ASSERT_GE(accessor.SetAsStringW(2, u"5", false), 0);
  ASSERT_GE(accessor.SetAsStringW(3, u"xyz abc", false), 0);
  ASSERT_GE(accessor.Post(), 0) << LastErrorText();
  EXPECT_EQ(run(u"xyz"), (Rows{"3", "5"}));
  EXPECT_EQ(run(u"abc"), (Rows{"1", "2", "4", "5"}));
}

// The rank of a hit is read but refused when computed, in the select list
// as in WHERE, also when no row would need it.
TEST_F(SqlFullTextQueries, FullTextRankIsNotComputedYet) {
  for (const char16_t* text : {u"SELECT ID, FULLTEXTRANK(A, 'abc') FROM T_Szoveg",
                               u"SELECT ID, fulltextrank(A, 'abc') + 1 FROM T_Szoveg WHERE ID > 100",
                               u"SELECT ID FROM T_Szoveg WHERE FULLTEXTRANK(A, 'abc') > 0"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(Run(text), -60);
    EXPECT_EQ(LastError(), 52);
    EXPECT_NE(LastErrorText().find("Not yet implemented"), std::string::npos) << LastErrorText();
    // And again at the next run of the prepared statement.
    EXPECT_EQ(statement_->Execute(), -60);
    EXPECT_EQ(LastError(), 52);
  }
  EXPECT_EQ(Run(u"SELECT ID FROM T_Szoveg WHERE FULLTEXTRANK(A) > 0"), -59);
}

// An UPDATE searches the full-text index before it collects its rows.
TEST_F(SqlFullTextQueries, UpdateWithContainsChangesTheRecordsWithAHit) {
  EXPECT_EQ(Run(u"UPDATE T_Szoveg SET B = 'talált' WHERE CONTAINS('abc' IN A)"), 2) << LastErrorText();
  ASSERT_GE(Run(u"SELECT ID FROM T_Szoveg WHERE B = 'talált'"), 0) << LastErrorText();
  EXPECT_EQ(SortedResultRows(), (Rows{"1", "4"}));
}

// The grouped table's storage refuses writes: the group rows cannot be
// stored and the execution reports the failure instead of success.
class SqlGroupingOnFailingStorage : public SqlQueryExecution {
 protected:
  void SetUp() override {
    MakeFixture();
    Services().SetTemporaryFileSystem(&fault_);
  }
  void TearDown() override {
    statement_.reset();
    catalog_->Close();
    Services().SetTemporaryFileSystem(nullptr);
  }
  testsupport::FaultFileSystem fault_{Services().TemporaryFileSystem()};
};

TEST_F(SqlGroupingOnFailingStorage, AFailedGroupRowStopsTheGrouping) {
  statement_ = std::make_unique<TVazStatement>(catalog_.get());
  ASSERT_EQ(statement_->SetText(u"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT HAVING COUNT(*) > 0"), 0);
  ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
  fault_.Fail(testsupport::FaultFileSystem::Op::kWrite, 28, testsupport::FaultFileSystem::kForever);
  EXPECT_EQ(statement_->Execute(), -60) << LastErrorText();
  fault_.ClearFaults();
  ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows().size(), 4u);
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// Execution plans built by hand over the product table and the category
// table: joins linked by index vectors, fixed filter ranges, copies and the
// plan of the catalog's link model.
class SqlExecutionPlans : public SqlQueryExecution {
 protected:
  void SetUp() override {
    SqlQueryExecution::SetUp();
    termek_ = catalog_->FindRltnIdx(u"T_Termek");
    kat_ = catalog_->FindRltnIdx(u"T_Kat");
    ASSERT_GT(termek_, 0);
    ASSERT_GT(kat_, 0);
    accessors_ = std::make_unique<TVazAccessorSet>(catalog_.get(), false);
    accessors_->AddAccessor(new TVazAccessor(catalog_->GetRelation(termek_), u"plan"));
    accessors_->AddAccessor(new TVazAccessor(catalog_->GetRelation(kat_), u"plan"));
    ASSERT_GE(catalog_->GetRelation(termek_)->CalcIndexDefinition(u"KAT", false, termek_kat_), 0);
    ASSERT_GE(catalog_->GetRelation(kat_)->CalcIndexDefinition(u"KAT", false, kat_kat_), 0);
  }
  // Every combination: product number and category name, "-" for none.
  Rows Combinations(TVazQueryExecutionPlan& plan) {
    Rows rows;
    plan.Initialize();
    plan.Reset();
    while (plan.FindNext()) {
      std::u16string cikksz, nev;
      TVazAccessor* t = plan.GetAccessor(termek_);
      TVazAccessor* k = plan.GetAccessor(kat_);
      const bool has_t = t != nullptr && t->RecordNo() > 0 && t->GetAsString(1, cikksz) > 0;
      const bool has_k = k != nullptr && k->RecordNo() > 0 && k->GetAsString(2, nev) > 0;
      rows.push_back((has_t ? Utf16ToUtf8(cikksz) : "-") + "|" + (has_k ? Utf16ToUtf8(nev) : "-"));
    }
    EXPECT_NE(plan.LastFindResult(), tqfError);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The order entry of ARA = ara in index index_no of the product table.
  std::unique_ptr<TVazLongIndexInfo> AraKey(TVazIndexNo index_no, int32_t ara, int32_t rec_no) {
    TVazRelation* relation = catalog_->GetRelation(termek_);
    std::vector<uint8_t> record(static_cast<size_t>(relation->RecordSize()));
    relation->InitRecord(record.data(), false);
    const TVazDataType* type = relation->GetColumnDef(3)->DataType;
    TOwnedValue value;
    value.type = type;
    TextToDataValue(Utf8ToUtf16(std::to_string(ara)), ctLongInt, value.value, false, type);
    EXPECT_GE(relation->SetValue(record.data(), 3, type, value.value), 0);
    auto key = std::make_unique<TVazLongIndexInfo>();
    EXPECT_GE(relation->CalcIndexInfo(record.data(), *relation->OpenIndexDef(index_no), rec_no, *key), 0);
    return key;
  }
  TVazRltnIdx termek_ = 0;
  TVazRltnIdx kat_ = 0;
  std::unique_ptr<TVazAccessorSet> accessors_;
  std::unique_ptr<TVazSortDef> termek_kat_;
  std::unique_ptr<TVazSortDef> kat_kat_;
};

const Rows kInnerPairs = {"1|Papír", "2|Papír", "3|Kert", "4|Kert"};

// A join linked by index vectors reads the right relation only within the
// range of the left row's values (no ON condition is evaluated); a pair
// given the other way round is exchanged, and a relation that neither side
// holds is refused.
TEST_F(SqlExecutionPlans, ALinkedJoinReadsTheRightSideThroughItsLinkIndex) {
  struct Case {
    TVazJoinType join_type;
    Rows rows;
  } cases[] = {
      {tjtInnerJoin, kInnerPairs},
      {tjtLeftOuterJoin, {"1|Papír", "2|Papír", "3|Kert", "4|Kert", "5|-", "6|-"}},
      {tjtFullOuterJoin, {"-|Nem használt", "1|Papír", "2|Papír", "3|Kert", "4|Kert", "5|-", "6|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.join_type));
    TVazQueryExecutionPlan plan(catalog_.get());
    plan.BeginBuild(accessors_.get());
    plan.AddRelation(termek_);
    plan.AddRelation(kat_);
    plan.AddOperator(c.join_type, kat_, termek_, kat_kat_.get(), termek_kat_.get());
    plan.EndBuild();
    EXPECT_TRUE(plan.HasLink(kat_, termek_));
    EXPECT_TRUE(plan.HasLink(termek_, kat_));
    EXPECT_FALSE(plan.HasLink(termek_, termek_));
    EXPECT_EQ(Combinations(plan), c.rows);
    if (c.join_type == tjtInnerJoin) {
      EXPECT_EQ(plan.RowAccessCount(), 4);
      EXPECT_NE(plan.GetExpressionText().find(u"\nIJ T_Kat("), std::u16string::npos);
    }
  }
  TVazQueryExecutionPlan plan(catalog_.get());
  plan.BeginBuild(accessors_.get());
  plan.AddRelation(termek_);
  plan.AddRelation(termek_);
  EXPECT_THROW(plan.AddOperator(tjtInnerJoin, termek_, kat_, termek_kat_.get(), kat_kat_.get()), std::logic_error);
}

// A link whose right side has no index over its vector fails with "Could
// not create index." unless the session may create indexes itself.
TEST_F(SqlExecutionPlans, ALinkWithoutIndexIsRefusedUnlessIndexesMayBeCreated) {
  std::unique_ptr<TVazSortDef> by_tip;
  ASSERT_GE(catalog_->GetRelation(termek_)->CalcIndexDefinition(u"TIP", false, by_tip), 0);
  std::unique_ptr<TVazSortDef> by_nev;
  ASSERT_GE(catalog_->GetRelation(kat_)->CalcIndexDefinition(u"NEV", false, by_nev), 0);
  for (bool may_create : {false, true}) {
    SCOPED_TRACE(may_create);
    Services().SetAutoCreateIndexes(may_create);
    TVazQueryExecutionPlan plan(catalog_.get());
    plan.BeginBuild(accessors_.get());
    plan.AddRelation(kat_);
    plan.AddRelation(termek_);
    plan.AddOperator(tjtInnerJoin, kat_, termek_, by_nev.get(), by_tip.get());
    plan.EndBuild();
    if (!may_create) {
      try {
        plan.Initialize();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not create index.");
      }
      continue;
    }
    EXPECT_EQ(Combinations(plan), Rows{});
  }
}

// SetLink turns the cross join that holds the pair into the linked join;
// held the other way round, a left outer join becomes a right outer one.
TEST_F(SqlExecutionPlans, SetLinkTurnsACrossJoinIntoALinkedJoin) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    TVazQueryExecutionPlan plan(catalog_.get());
    plan.BeginBuild(accessors_.get());
    plan.AddRelation(termek_);
    plan.AddRelation(kat_);
    plan.AddOperator(tjtCrossJoin, nullptr);
    plan.EndBuild();
    EXPECT_EQ(Combinations(plan).size(), 18u);
    EXPECT_FALSE(plan.HasLink(termek_, kat_));
    if (mirrored)
      ASSERT_TRUE(plan.SetLink(tjtLeftOuterJoin, kat_, termek_, kat_kat_.get(), termek_kat_.get()));
    else
      ASSERT_TRUE(plan.SetLink(tjtInnerJoin, termek_, kat_, termek_kat_.get(), kat_kat_.get()));
    EXPECT_TRUE(plan.HasLink(kat_, termek_));
    // The join is linked now: a second link finds no cross join.
    EXPECT_FALSE(plan.SetLink(tjtInnerJoin, termek_, kat_, termek_kat_.get(), kat_kat_.get()));
    Rows expected = kInnerPairs;
    if (mirrored) expected.insert(expected.begin(), "-|Nem használt");
    EXPECT_EQ(Combinations(plan), expected);
  }
}

// A fixed filter range narrows a relation to the keys between two order
// entries; a copy of the plan keeps it and the links, not a pinned record.
TEST_F(SqlExecutionPlans, AFilterRangeAndACopyOfThePlan) {
  TVazRelation* relation = catalog_->GetRelation(termek_);
  const TVazSortNo ara_index = relation->FindIndex(u"ARA", 0);
  ASSERT_GE(ara_index, 0);
  ASSERT_TRUE(relation->CheckIndexOpen(static_cast<TVazIndexNo>(ara_index), false));
  const auto ara = static_cast<TVazIndexNo>(ara_index);
  TVazQueryExecutionPlan plan(catalog_.get());
  plan.BeginBuild(accessors_.get());
  plan.AddRelation(termek_);
  plan.AddRelation(kat_);
  plan.AddOperator(tjtLeftOuterJoin, termek_, kat_, termek_kat_.get(), kat_kat_.get());
  plan.EndBuild();
  const auto lower = AraKey(ara, 150, 1);
  const auto upper = AraKey(ara, 200, 2147483647);
  ASSERT_TRUE(plan.SetFilter(termek_, ara, lower.get(), upper.get()));
  EXPECT_FALSE(plan.SetFilter(termek_, ara, lower.get(), upper.get()));
  const Rows filtered = {"2|Papír", "3|Kert", "5|-"};
  EXPECT_EQ(Combinations(plan), filtered);
  ASSERT_TRUE(plan.SetFixedRecord(termek_, 3));
  EXPECT_EQ(Combinations(plan), (Rows{"3|Kert"}));
  const std::unique_ptr<TVazQueryExecutionPlan> copy = TVazQueryExecutionPlan::CreateCopy(plan);
  EXPECT_EQ(copy->GetRltnIdxCount(), 2);
  EXPECT_TRUE(copy->HasLink(termek_, kat_));
  EXPECT_EQ(Combinations(*copy), filtered);
}

// The plan of the link model: the primary relation, each child joined by
// its link (inner, or left outer for a relation the model shows in any
// case); the accessors take the plan's order.
TEST_F(SqlExecutionPlans, ThePlanOfTheLinkModel) {
  TVazAdlModel& model = catalog_->AdlModel();
  ASSERT_EQ(model.SetPrimaryRltnIdx(kat_), 0) << LastErrorText();
  ASSERT_EQ(model.AppendStaticLink(u"$T_Termek[KAT]=$T_Kat[KAT]"), 0) << LastErrorText();
  ASSERT_EQ(model.GetParentRltnIdx(termek_), kat_);
  TVazRltnIdxSet used{};
  IncludeRltnIdx(used, termek_);
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    TVazRltnIdxSet outer{};
    if (shown) IncludeRltnIdx(outer, termek_);
    ASSERT_EQ(model.SetOuterRelations(outer), 0);
    TVazQueryExecutionPlan plan(catalog_.get());
    plan.InitFromAdlModel(model, accessors_.get(), used);
    ASSERT_EQ(plan.GetRltnIdxCount(), 2);
    EXPECT_EQ(plan.GetRltnIdx(0), kat_);
    EXPECT_EQ(plan.GetRltnIdx(1), termek_);
    Rows expected = {"1|Papír", "2|Papír", "3|Kert", "4|Kert"};
    if (shown) expected.insert(expected.begin(), "-|Nem használt");
    EXPECT_EQ(Combinations(plan), expected);
  }
}

// A statement unprepared is prepared again from its text: a preparation
// puts the names it resolved into the parsed tree, and the next one must not
// meet those in place of the text's.
TEST_F(SqlQueryExecution, AStatementUnpreparedIsPreparedAgainFromItsText) {
  const std::u16string texts[] = {
      u"SELECT CIKKSZ FROM T_Termek WHERE ARA > 0",
      u"SELECT t.CIKKSZ, k.KAT FROM T_Termek t INNER JOIN T_Kat k ON t.KAT = k.KAT",
      u"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT",
      u"SELECT CIKKSZ FROM T_Termek WHERE KAT IN (SELECT KAT FROM T_Kat WHERE KAT > 1)",
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    ASSERT_EQ(Run(text), 0) << LastErrorText();
    const Rows first = SortedResultRows();
    ASSERT_FALSE(first.empty());
    for (int round = 0; round < 2; ++round) {
      statement_->Unprepare();
      ASSERT_EQ(statement_->Prepare(), 0) << LastErrorText();
      ASSERT_EQ(statement_->Execute(), 0) << LastErrorText();
      EXPECT_EQ(SortedResultRows(), first);
    }
  }
}

}  // namespace
}  // namespace vaz
