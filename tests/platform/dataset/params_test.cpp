// Parameters: markers of a statement text and access by name.
#include <gtest/gtest.h>

#include "platform/dataset/component.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/params.h"

namespace plat::dataset {
namespace {

// Checks how a statement's named markers become parameters and how these are found, typed and
// copied. ParseSQL returns the text with each marker replaced by a question mark and, when asked
// to create, fills the collection with one parameter per distinct name. Values are then set by
// position or name and can be carried to another collection by name. This helper lists the names
// in collection order so that a test can compare them at once.
std::vector<std::string> Names(const TParams& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params[i]->Name());
  return names;
}

TEST(ParseSQL, FindsMarkersOutsideQuotesInOrderOfFirstAppearance) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    const char* parsed;
  };
  // Names are matched without case and the first spelling is kept, so :p, :P and :q give three
  // question marks but two parameters. Markers inside either kind of quotes are left alone, while
  // a name after the colon may itself be quoted to hold a blank. Outside quotes a doubled colon
  // becomes one plain colon, and a colon followed by a blank is ordinary text.
  const Case cases[] = {
      {"select * from t where a = :a and b = ':x' and c = :c", {"a", "c"},
       "select * from t where a = ? and b = ':x' and c = ?"},
      {"WHERE (ARA >= :Kezd) AND (ARA <= :Zar)", {"Kezd", "Zar"}, "WHERE (ARA >= ?) AND (ARA <= ?)"},
      {"x = :p or y = :P or z = :q", {"p", "q"}, "x = ? or y = ? or z = ?"},
      {"select '::' from t where t = \"a:b\" and u = :u", {"u"}, "select '::' from t where t = \"a:b\" and u = ?"},
      {"select cast(a as time) from t where b = 12::30", {}, "select cast(a as time) from t where b = 12:30"},
      {"insert into t values (:a,:b)\r\n", {"a", "b"}, "insert into t values (?,?)\r\n"},
      {"where n = :\"my name\" and m = :m", {"my name", "m"}, "where n = ? and m = ?"},
      {"a : b", {}, "a : b"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.parsed);
    EXPECT_EQ(Names(params), c.names);
  }
}

TEST(ParseSQL, WithoutCreateKeepsTheParameters) {
  TParams params;
  params.ParseSQL("a = :a", true);
  params[0]->SetAsInteger(5);
  // With false the text is still rewritten, but the collection is not touched: b is not added, and
  // a keeps its value.
  EXPECT_EQ(params.ParseSQL("b = :b", false), "b = ?");
  EXPECT_EQ(Names(params), (std::vector<std::string>{"a"}));
  EXPECT_EQ(params[0]->AsInteger(), 5);
}

TEST(Params, ParamByNameIgnoresCaseAndRaisesForAMissingName) {
  TComponent query;
  query.SetName("Query1");
  TParams params(&query);
  params.ParseSQL("select * from t where a = :Kezd", true);
  EXPECT_EQ(params.ParamByName("KEZD"), params[0]);
  try {
    params.ParamByName("Zar");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    // The name of the owning component is put before the message, as for a named dataset.
    EXPECT_EQ(e.Message(), "Query1: Parameter 'Zar' not found");
  }
}

TEST(Params, ValuesSetTypeAndBoundAndAssignByName) {
  TParams params;
  params.ParseSQL(":a :b :c", true);
  EXPECT_FALSE(params[0]->Bound());
  EXPECT_TRUE(params[0]->IsNull());
  params[0]->SetAsInteger(7);
  params[1]->SetAsString("text");
  // The type follows from what the variant holds, so a double makes the parameter a float one.
  params[2]->SetValue(Variant(2.5));
  EXPECT_EQ(params[0]->DataType(), ftInteger);
  EXPECT_EQ(params[1]->DataType(), ftString);
  EXPECT_EQ(params[2]->DataType(), ftFloat);
  EXPECT_TRUE(params[0]->Bound());
  EXPECT_EQ(params[0]->AsString(), "7");
  EXPECT_EQ(params[1]->AsString(), "text");

  // A new text keeps the values of the names that recur.
  TParams next;
  next.ParseSQL(":c :x :a", true);
  // Values are matched by name, not by position: a moves from place 0 to place 2. The name x has
  // no source and stays unbound.
  next.AssignValues(params);
  EXPECT_EQ(next[0]->AsFloat(), 2.5);
  EXPECT_FALSE(next[1]->Bound());
  EXPECT_EQ(next[2]->AsInteger(), 7);

  TParams copy;
  copy.Assign(params);
  EXPECT_EQ(Names(copy), Names(params));
  EXPECT_EQ(copy[1]->AsString(), "text");
}

}  // namespace
}  // namespace plat::dataset
