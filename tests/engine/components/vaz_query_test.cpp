// The query component: parameterised grouped counts as the statistics
// windows run them, statements run with ExecSQL, the parameters' texts, the
// errors of the SQL text and the statement's life.
#include "engine/components/vaz_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/components/statement_list.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/format_settings.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::TDataSource;
using plat::dataset::TParam;
using plat::dataset::TParams;
using plat::dataset::Variant;

// Both bounds are inclusive, and the two named markers become the query's parameters in this
// order. The text is four lines long, which a later test counts to see that it has been restored.
const std::vector<std::string> kGroupedCount = {"SELECT ARA, COUNT(ARA) as CARA", "FROM T_Termek",
                                                "WHERE (ARA >= :Kezd) AND (ARA <= :Zar)", "GROUP BY ARA"};

// Fixture whose expected results never come from the engine: prices are a pure function of the
// product number, CreateTermek stores them, and BruteCounts works out the groups again from the
// same function. Rows turns a query's result into pairs that can be compared directly with
// AsRows(BruteCounts(...)).
class VazQueryTest : public DatabaseComponentTest {
 protected:
  // The price of product i: multiples of 10 below 600, some once, some up
  // to four times; every ninth product has none.
  static std::optional<int> Ara(int i) {
    // Example: i = 7 gives 343 % 101 = 40, then 40 % 60 = 40, so the price is 400; i = 4 gives 64,
    // then 4, so 40. The cube stays within a 32-bit int up to i = 1290.
    if (i % 9 == 0) return std::nullopt;
    return (i * i * i % 101) % 60 * 10;
  }

  // T_Termek (CIKKSZ primary key, ARA) with `rows` products.
  void CreateTermek(int rows) {
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"ARA", ctLongInt, 0, {}, kNullable)};
    TVazKeySpec key;
    // The primary key on CIKKSZ is also what makes the failing UPDATE in the ExecSQL test fail, as
    // it gives all products the same number.
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    CreateTable(u"T_Termek", fields, std::span(&key, 1));
    OpenDb();
    TVazTable table;
    PrepareTable(table, "T_Termek");
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      // Products without a price leave ARA untouched, so it is stored as null and not as 0, which
      // is a valid price.
      if (Ara(i)) table.FieldByName("ARA")->SetAsInteger(*Ara(i));
      table.Post();
    }
    table.Close();
    // BruteCounts and the tests loop up to this number, so it has to match what was stored.
    rows_ = rows;
  }

  // ARA -> count of the products in [from, to], by scanning them all.
  std::map<int, int> BruteCounts(int from, int to) const {
    // The map keeps the prices ascending, the order in which the tests expect the grouped rows.
    // Products without a price are skipped, just as the WHERE drops nulls.
    std::map<int, int> counts;
    for (int i = 1; i <= rows_; ++i)
      if (Ara(i) && *Ara(i) >= from && *Ara(i) <= to) ++counts[*Ara(i)];
    return counts;
  }

  // The rows of an open query as (ARA, CARA), in the dataset's order.
  static std::vector<std::pair<int, int>> Rows(TVazQuery& query) {
    std::vector<std::pair<int, int>> rows;
    // Starts from the first row whatever the cursor's place, and leaves the query at its end.
    for (query.First(); !query.Eof(); query.Next())
      rows.emplace_back(query.FieldByName("ARA")->AsInteger(), query.FieldByName("CARA")->AsInteger());
    return rows;
  }
  static std::vector<std::pair<int, int>> AsRows(const std::map<int, int>& counts) {
    return {counts.begin(), counts.end()};
  }

  // Sets the database and the text only; the caller still fills the parameters and calls Prepare,
  // Open or ExecSQL.
  void PrepareQuery(TVazQuery& query, const std::vector<std::string>& lines) {
    query.SetDatabaseName("DB");
    query.SetSQL(lines);
  }

  int rows_ = 0;
};

TEST_F(VazQueryTest, GroupedCountFollowsItsParameters) {
  CreateTermek(150);
  TVazQuery query;
  PrepareQuery(query, kGroupedCount);
  // The parameters exist as soon as the text is set, before anything is prepared or opened.
  ASSERT_EQ(query.ParamCount(), 2);
  query.Params()[0]->SetAsInteger(100);
  query.Params()[1]->SetAsInteger(500);
  query.Open();
  const auto expected = AsRows(BruteCounts(100, 500));
  // Guards the comparison: with few or no groups it could hold by accident.
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(Rows(query), expected);
  EXPECT_EQ(query.RecordCount(), static_cast<int>(expected.size()));
  // The rows stand in a grouped table of the engine's own.
  EXPECT_EQ(query.PSGetTableName().rfind("GroupResultSet_", 0), 0u) << query.PSGetTableName();

  // New values take effect at the next open.
  query.ParamByName("Kezd")->SetAsInteger(250);
  query.ParamByName("Zar")->SetAsInteger(400);
  // Still the groups from 100 to 500: the open result does not follow its parameters.
  EXPECT_EQ(Rows(query), expected);
  query.Close();
  query.Open();
  EXPECT_EQ(Rows(query), AsRows(BruteCounts(250, 400)));

  // A filter applies to the open result.
  query.ParamByName("Kezd")->SetAsInteger(0);
  // 0 to 1000 covers every price, as the highest possible is 590.
  query.ParamByName("Zar")->SetAsInteger(1000);
  query.Close();
  query.Open();
  query.SetFilterText("CARA > 1");
  query.SetFiltered(true);
  std::vector<std::pair<int, int>> filtered;
  for (const auto& row : AsRows(BruteCounts(0, 1000)))
    if (row.second > 1) filtered.push_back(row);
  // The filter has to keep some rows and drop some, or the comparison would say nothing about it.
  ASSERT_FALSE(filtered.empty());
  ASSERT_LT(filtered.size(), BruteCounts(0, 1000).size());
  EXPECT_EQ(Rows(query), filtered);
  query.SetFiltered(false);
  // Switching the filter off brings all groups back without a reopen.
  EXPECT_EQ(Rows(query), AsRows(BruteCounts(0, 1000)));
}

TEST_F(VazQueryTest, ChangingTheTextClosesAndKeepsValuesByName) {
  CreateTermek(20);
  TVazQuery query;
  PrepareQuery(query, kGroupedCount);
  query.ParamByName("Kezd")->SetAsInteger(100);
  query.ParamByName("Zar")->SetAsInteger(500);
  query.Open();
  ASSERT_TRUE(query.Active());

  // Between BeginUpdate and EndUpdate the changes to the lines are held back, so the query stays
  // open on its old result. EndUpdate lets them take effect at once: the query closes and the
  // parameters are built again from the new text.
  query.SQL().BeginUpdate();
  query.SQL().Clear();
  query.SQL().Add("SELECT ARA FROM T_Termek");
  query.SQL().Add("WHERE ARA >= :Kezd AND ARA < :Felso");
  EXPECT_TRUE(query.Active());
  query.SQL().EndUpdate();
  EXPECT_FALSE(query.Active());
  ASSERT_EQ(query.ParamCount(), 2);
  EXPECT_EQ(query.Params()[0]->Name(), "Kezd");
  // Kezd occurs in both texts and keeps its 100; Felso is new and null, and Zar has gone with the
  // old text.
  EXPECT_EQ(query.ParamByName("Kezd")->AsInteger(), 100);
  EXPECT_TRUE(query.ParamByName("Felso")->IsNull());
  EXPECT_THROW(query.ParamByName("Zar"), EDatabaseError);
  EXPECT_EQ(query.SQLW(), "SELECT ARA FROM T_Termek\nWHERE ARA >= :Kezd AND ARA < :Felso\n");
  // Text is the form with each named marker replaced by a question mark; SQLW above keeps the
  // names.
  EXPECT_EQ(query.Text(), "SELECT ARA FROM T_Termek\nWHERE ARA >= ? AND ARA < ?\n");

  // SQLW writes the lines; without ParamCheck the parameters stay.
  query.SetParamCheck(false);
  query.SetSQLW("SELECT ARA FROM T_Termek WHERE ARA = :Egy\r\nOR ARA = :Ketto");
  EXPECT_EQ(query.SQL().Count(), 2);
  EXPECT_EQ(query.SQL().Strings(1), "OR ARA = :Ketto");
  // SQLW gives back exactly what was written, CR LF included and no line end added, whereas the
  // text built line by line ended each line with a plain newline.
  EXPECT_EQ(query.SQLW(), "SELECT ARA FROM T_Termek WHERE ARA = :Egy\r\nOR ARA = :Ketto");
  EXPECT_EQ(query.ParamCount(), 2);
  // The count is 2 for the old and the new text alike, so finding Felso is what shows that the old
  // parameters stayed.
  EXPECT_NE(query.Params().FindParam("Felso"), nullptr);
}

// One parameter value with the text ParamValueText must return for it. The size counts UTF-16
// units, not bytes, and is -1 for null.
struct ParamCase {
  const char* what;
  std::function<void(TParam&)> set;
  std::u16string text;
  int32_t size;
};

TEST(VazQueryParams, ValuesReachTheEngineAsTexts) {
  using plat::dataset::EncodeDate;
  using plat::dataset::EncodeTime;
  // Format settings are global, so they are saved here and put back at the end. The loop uses
  // EXPECT and not ASSERT, so a mismatch does not skip the restore.
  const plat::dataset::TFormatSettings saved = plat::dataset::FormatSettings();
  plat::dataset::TFormatSettings hungarian = saved;
  hungarian.DecimalSeparator = ',';
  hungarian.ShortDateFormat = "yyyy.mm.dd.";
  plat::dataset::SetFormatSettings(hungarian);
  // The comma and the Hungarian date pattern must leave no trace in the texts. A currency counts
  // ten-thousandths, so 123450 is 12.345. A date alone is padded, 07.03.2024, but before a time it
  // is 7.3.2024 with an underscore after it. A date-time at midnight drops its time, and one
  // without a day drops its date.
  const ParamCase cases[] = {
      {"null", [](TParam& p) { p.SetDataType(plat::dataset::ftInteger); }, u"", -1},
      {"integer", [](TParam& p) { p.SetAsInteger(-42); }, u"-42", 3},
      {"large", [](TParam& p) { p.SetAsLargeInt(12345678901LL); }, u"12345678901", 11},
      {"text", [](TParam& p) { p.SetAsString("Csavar ő"); }, u"Csavar ő", 8},
      {"wide", [](TParam& p) { p.SetAsWideString(u"Anyag ű"); }, u"Anyag ű", 7},
      {"true", [](TParam& p) { p.SetAsBoolean(true); }, u"true", 4},
      {"false", [](TParam& p) { p.SetAsBoolean(false); }, u"false", 5},
      {"float under ','", [](TParam& p) { p.SetAsFloat(1234.5); }, u"1234.5", 6},
      {"currency", [](TParam& p) { p.SetAsCurrency(plat::dataset::TCurrency{123450}); }, u"12.345", 6},
      {"date", [](TParam& p) { p.SetAsDate(EncodeDate(2024, 3, 7)); }, u"07.03.2024", 10},
      {"time", [](TParam& p) { p.SetAsTime(EncodeTime(9, 5, 7, 45)); }, u"09:05:07.045", 12},
      {"date and time", [](TParam& p) { p.SetAsDateTime(EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 7, 45)); },
       u"7.3.2024_09:05:07.045", 21},
      {"date-time at midnight", [](TParam& p) { p.SetAsDateTime(EncodeDate(2024, 12, 31)); }, u"31.12.2024", 10},
      {"date-time without day", [](TParam& p) { p.SetAsDateTime(EncodeTime(23, 59, 58, 999)); }, u"23:59:58.999",
       12},
  };
  for (const ParamCase& c : cases) {
    TParams params;
    TParam* param = params.CreateParam(plat::dataset::ftUnknown, "x", plat::dataset::ptInput);
    c.set(*param);
    int32_t size = 0;
    EXPECT_EQ(ParamValueText(*param, size), c.text) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
  }
  plat::dataset::SetFormatSettings(saved);
}

TEST_F(VazQueryTest, RefusedParameterValueNamesTheParameter) {
  CreateTermek(5);
  TVazQuery query;
  PrepareQuery(query, {"SELECT ARA FROM T_Termek WHERE ARA = :x"});
  TParam* x = query.ParamByName("x");
  x->SetDataType(plat::dataset::ftInteger);
  // The assignment itself passes although the type is integer; the text is refused when the value
  // is handed over during Open.
  x->SetValue(Variant("tizenkettő"));
  try {
    query.Open();
    FAIL() << "opened";
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot set parameter \"x\" to \"tizenkettő\"", 0), 0u) << e.Message();
  }
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.StmtHandle(), 0);
  // Nothing was left in the statement list.
  EXPECT_EQ(StatementList()->HandlesOfSession(db.Handle()).size(), 0u);
}

TEST_F(VazQueryTest, SyntaxErrorShowsItsRowUpToTheError) {
  CreateTermek(3);
  TVazQuery query;
  PrepareQuery(query, {"SELECT ARA, CIKKSZ", "FROM T_Termek WHERE ARA >> 3"});
  try {
    query.Open();
    FAIL() << "opened";
  } catch (const EVivedSQLError& e) {
    EXPECT_EQ(e.ErrorRow(), 2);
    // Columns count from 1 and the excerpt is the text before the error, so column 26 would give
    // the first 25 characters. A column of 1 or less would leave no usable excerpt, hence the
    // ASSERT.
    ASSERT_GT(e.ErrorCol(), 1);
    EXPECT_EQ(e.VazError(), -59);
    EXPECT_NE(e.Reason(), 0);
    const std::string excerpt = std::string("FROM T_Termek WHERE ARA >> 3").substr(0, e.ErrorCol() - 1);
    const std::string head =
        plat::dataset::Format("The SQL command has an error at row 2, column %d: \r\n", e.ErrorCol()) + excerpt +
        "\r\n";
    EXPECT_EQ(e.Message().rfind(head, 0), 0u) << e.Message();
    EXPECT_EQ(e.Message().back(), '.');
  }
  EXPECT_EQ(query.StmtHandle(), 0);
  // Prepare on its own fails the same way and leaves the query unprepared.
  EXPECT_THROW(query.Prepare(), EVivedSQLError);
  EXPECT_FALSE(query.Prepared());
}

TEST_F(VazQueryTest, EmptyTextIsRefused) {
  OpenDb();
  TVazQuery query;
  // The component's name leads the error message, so it has to be set for the exact comparison
  // below.
  query.SetName("Lekerdezes");
  query.SetDatabaseName("DB");
  // First Open, then ExecSQL: both ways of running must refuse an empty text with the same
  // message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0)
        query.Open();
      else
        query.ExecSQL();
      FAIL() << attempt;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Lekerdezes: The SQL statement contains no text") << attempt;
    }
  }
}

TEST_F(VazQueryTest, ExecSqlCountsTheChangedRows) {
  CreateTermek(60);
  // The upper bound lies far above any price, so this is every product priced at 300 or more, and
  // the sum of the counts is the number of rows the UPDATE must touch.
  const auto before = BruteCounts(300, 10000);
  int changed = 0;
  for (const auto& [ara, count] : before) changed += count;
  ASSERT_GT(changed, 0);

  TVazQuery query;
  PrepareQuery(query, {"UPDATE T_Termek SET ARA = ARA + 1", "WHERE ARA >= :Kezd"});
  query.ParamByName("Kezd")->SetAsInteger(300);
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), changed);
  // ExecSQL leaves nothing behind: no result is open and the statement is not kept prepared.
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  // Opening runs a statement without a result, then refuses it.
  TVazQuery no_result;
  // No price is below 0, so the statement runs without touching the data the later checks compare.
  PrepareQuery(no_result, {"UPDATE T_Termek SET ARA = 5 WHERE ARA < 0"});
  EXPECT_THROW(no_result.Open(), ENoResultSet);
  EXPECT_FALSE(no_result.Active());
  EXPECT_EQ(no_result.RowsAffected(), 0);

  // The database runs a statement of its own with the same parameters.
  TParams params;
  // After the + 1 the lowest changed price is 301 or more, while the untouched ones are at most
  // 290. This bound therefore picks exactly the rows changed before and takes the 1 off again.
  params.CreateParam(plat::dataset::ftInteger, "Kezd", plat::dataset::ptInput)->SetAsInteger(301);
  EXPECT_EQ(db.Execute("UPDATE T_Termek SET ARA = ARA - 1 WHERE ARA >= :Kezd", &params), changed);
  TVazQuery check;
  PrepareQuery(check, {"SELECT ARA, COUNT(ARA) AS CARA FROM T_Termek WHERE ARA >= 300 GROUP BY ARA"});
  check.Open();
  // Equal to the groups counted before the first UPDATE: the two statements cancel out.
  EXPECT_EQ(Rows(check), AsRows(before));
  // Without parameters every marker is null: no row matches.
  EXPECT_EQ(db.Execute("UPDATE T_Termek SET ARA = 0 WHERE ARA >= :Kezd"), 0);

  // A statement that fails names the step and counts -1.
  TVazQuery failing;
  // All 60 products would get the same primary key.
  PrepareQuery(failing, {"UPDATE T_Termek SET CIKKSZ = 'X'"});
  try {
    failing.ExecSQL();
    FAIL() << "executed";
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.Message().rfind("Executing SQL statement: ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(failing.RowsAffected(), -1);
  EXPECT_EQ(StatementList()->HandlesOfSession(db.Handle()).size(), 0u);
}

TEST_F(VazQueryTest, StatementLivesWhilePrepared) {
  CreateTermek(10);
  TVazQuery query;
  PrepareQuery(query, kGroupedCount);
  query.ParamByName("Kezd")->SetAsInteger(0);
  query.ParamByName("Zar")->SetAsInteger(1000);
  query.Prepare();
  EXPECT_TRUE(query.Prepared());
  EXPECT_GT(query.StmtHandle(), 0);
  query.Open();
  EXPECT_TRUE(query.Prepared());
  // Close ends the prepared state too, even though Prepare was called explicitly before Open.
  query.Close();
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.StmtHandle(), 0);

  // Opened without Prepare, the statement goes at once; the result stays.
  query.Open();
  EXPECT_EQ(query.StmtHandle(), 0);
  EXPECT_GT(query.RecordCount(), 0);
  EXPECT_EQ(StatementList()->HandlesOfSession(db.Handle()).size(), 0u);
  query.Close();

  // A database that disconnects takes the prepared statement with it; the
  // query connects again when it is used.
  query.Prepare();
  // Kept before the database closes, because the statement list is asked about this same session
  // afterwards.
  const int16_t session = db.Handle();
  ASSERT_EQ(StatementList()->HandlesOfSession(session).size(), 1u);
  db.Close();
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.StmtHandle(), 0);
  EXPECT_EQ(StatementList()->HandlesOfSession(session).size(), 0u);
  // Opens the database again by itself, and the parameter values set at the start still hold.
  query.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_GT(query.RecordCount(), 0);
}

TEST_F(VazQueryTest, ReadOnlyUnlessLiveIsRequested) {
  CreateTermek(5);
  TVazQuery query;
  PrepareQuery(query, {"SELECT * FROM T_Termek"});
  query.Open();
  // A simple SELECT can be modified by default; the test switches that off below while the query
  // is closed.
  EXPECT_TRUE(query.CanModify());
  query.Close();
  query.SetRequestLive(false);
  query.Open();
  EXPECT_FALSE(query.CanModify());
  EXPECT_EQ(query.RecordCount(), 5);
}

// Opened without Prepare, the statement goes at once and the result stays:
// a result computed row by row (its WHERE with a sub-query, a calculated
// column) still computes them once the statement is gone.
TEST_F(VazQueryTest, AComputedResultOutlivesItsStatement) {
  CreateTermek(30);
  TVazQuery query;
  PrepareQuery(query, {"SELECT ARA, ARA * 2 AS DUPLA FROM T_Termek",
                       "WHERE ARA IN (SELECT ARA FROM T_Termek WHERE ARA >= 300)"});
  query.Open();
  EXPECT_EQ(query.StmtHandle(), 0);
  // One pair for each product, duplicates included, since this query does not group. Both sides
  // are sorted because the order of the rows is not under test.
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= rows_; ++i)
    if (Ara(i) && *Ara(i) >= 300) expected.emplace_back(*Ara(i), *Ara(i) * 2);
  ASSERT_FALSE(expected.empty());
  std::sort(expected.begin(), expected.end());
  // The second pass reads the rows again after a Refresh, long after the statement has gone.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::pair<int, int>> rows;
    for (query.First(); !query.Eof(); query.Next())
      rows.emplace_back(query.FieldByName("ARA")->AsInteger(), query.FieldByName("DUPLA")->AsInteger());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected) << pass;
    // The rows are found again through the WHERE.
    query.Refresh();
  }
  query.Close();
  EXPECT_EQ(StatementList()->HandlesOfSession(db.Handle()).size(), 0u);
}

TEST_F(VazQueryTest, RemovedDataSourceIsForgotten) {
  CreateTermek(3);
  TVazQuery query;
  {
    TDataSource source;
    query.SetDataSource(&source);
    EXPECT_EQ(query.DataSource(), &source);
  }
  // The source was destroyed at the end of the block; the query must have dropped its pointer, or
  // it would refer to an object that no longer exists.
  EXPECT_EQ(query.DataSource(), nullptr);
}

TEST_F(VazQueryTest, ParametersFromAMasterDataSource) {
  CreateTermek(40);
  TVazTable master;
  PrepareTable(master, "T_Termek");
  TDataSource source;
  source.SetDataSet(&master);
  TVazQuery query;
  query.SetName("Q");
  // The marker bears the name of the master's column, and that is how the value gets in: no
  // parameter is set by hand in this test.
  PrepareQuery(query, {"SELECT ARA, COUNT(ARA) AS CARA FROM T_Termek WHERE ARA = :ARA GROUP BY ARA"});
  query.SetDataSource(&source);
  query.Open();
  for (int step = 0; step < 6; ++step) {
    const Variant ara = master.FieldByName("ARA")->Value();
    if (ara.IsClear()) {
      // A product without a price gives a null parameter, which matches nothing, so the result is
      // empty.
      EXPECT_TRUE(query.Eof()) << step;
    } else {
      // The same price as both bounds leaves a single group, the one the query must show for the
      // master's current row.
      const auto counts = BruteCounts(ara.ToInteger(), ara.ToInteger());
      EXPECT_EQ(Rows(query), AsRows(counts)) << step;
    }
    // Moving the master is enough: the query is not reopened here, and the next step already
    // expects its new rows.
    master.Next();
  }
  // A source whose dataset follows the query is refused.
  TDataSource own;
  own.SetDataSet(&query);
  TVazQuery follower;
  follower.SetDataSource(&own);
  TDataSource via_follower;
  via_follower.SetDataSet(&follower);
  try {
    // Would close a ring: query to via_follower, to follower, to own, and back to query. The links
    // set before it are accepted because they form no loop yet.
    query.SetDataSource(&via_follower);
    FAIL() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(),
              "Q: DataSource property of query Q refers to a data source that is itself linked to Q");
  }
  // The refused assignment leaves the earlier data source in place.
  EXPECT_EQ(query.DataSource(), &source);
}

TEST_F(VazQueryTest, PositionalMarkersRunAsAPlainMethod) {
  CreateTermek(30);
  const auto counts = BruteCounts(100, 200);
  int in_range = 0;
  for (const auto& [ara, count] : counts) in_range += count;
  TVazQuery query;
  PrepareQuery(query, kGroupedCount);
  // The query has its own text and value, so the checks after the call can tell whether they were
  // put back.
  query.ParamByName("Kezd")->SetAsInteger(7);
  TParams params;
  // These parameters have no names; they fill the question marks in the order they were added, 100
  // and then 200.
  params.AddParam()->SetAsInteger(100);
  params.AddParam()->SetAsInteger(200);
  EXPECT_EQ(query.PSExecuteStatement("UPDATE T_Termek SET ARA = ARA + 1000 WHERE ARA >= ? AND ARA <= ?", params), in_range);
  // The query's own text and values are back.
  EXPECT_EQ(query.SQL().Count(), 4);
  EXPECT_EQ(query.ParamByName("Kezd")->AsInteger(), 7);
  TParams too_many;
  too_many.AddParam()->SetAsInteger(1);
  too_many.AddParam()->SetAsInteger(2);
  // Two values for one marker are refused, and the query's own text is back after this failure as
  // well.
  EXPECT_THROW(query.PSExecuteStatement("UPDATE T_Termek SET ARA = ? WHERE ARA = 1", too_many), EDatabaseError);
  EXPECT_EQ(query.SQL().Count(), 4);
}

}  // namespace
}  // namespace vaz::components::testing
