// Definition statements read into trees and the engine definitions made
// from them: columns with types, defaults and calculations, keys, foreign
// keys with their actions, checks in the language of the table's level,
// table options, alterations and index expressions.
#include "engine/languages/sql_definition_statements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_condition_factories.h"
#include "tests/engine/languages/sql_statement_text.h"

namespace vaz {
namespace {

using testing_support::ParseOne;

// Parses one statement and hands it to the caller as the command class T, which must be the class
// the text yields: the dynamic_cast only reports a mismatch, and the static_cast does the
// conversion. Ownership moves from the base pointer to the returned one. A catalog is passed by
// the tests that go on to build engine definitions from the tree.
template <typename T>
std::unique_ptr<T> ParseAs(const std::u16string& text, TVazCatalog* catalog = nullptr) {
  std::unique_ptr<TVazSqlCommand> statement = ParseOne(text, catalog);
  EXPECT_NE(dynamic_cast<T*>(statement.get()), nullptr);
  return std::unique_ptr<T>(static_cast<T*>(statement.release()));
}

// Narrow text can be compared with plain literals and is readable in a failure message.
std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

TEST(SqlDefinitionTrees, CreateTableColumnsAndKey) {
  auto create = ParseAs<TVazSqlCreateTableCommand>(
      u"CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(20) COLLATE de, c DOUBLE PRECISION(2) DEFAULT 0, "
      u"CONSTRAINT pk PRIMARY KEY (a))");
  EXPECT_EQ(U8(create->TableName()), "t");
  // With no options given, a new table has level 6 and temDefault. That is a different value from
  // temNone, which results when ENCRYPTION None is written out.
  EXPECT_EQ(create->Level(), 6);
  EXPECT_EQ(create->SecurityLevel(), temDefault);
  EXPECT_EQ(create->Capacity(), 1000000);
  ASSERT_EQ(create->GetColumnCount(), 3);
  const TVazSqlColumnDefinition* a = create->GetColumnDefinition(0);
  EXPECT_EQ(U8(a->ColumnName()), "a");
  EXPECT_EQ(a->SqlType(), sqlInteger);
  EXPECT_FALSE(a->MayBeNull());
  const TVazSqlColumnDefinition* b = create->GetColumnDefinition(1);
  EXPECT_EQ(b->SqlType(), sqlVarChar);
  EXPECT_EQ(b->Size(), 20);
  // The name after COLLATE is kept as the string parameter of the column.
  EXPECT_EQ(U8(b->StringParam()), "de");
  EXPECT_TRUE(b->MayBeNull());
  const TVazSqlColumnDefinition* c = create->GetColumnDefinition(2);
  EXPECT_EQ(c->SqlType(), sqlDouble);
  EXPECT_EQ(c->Precision(), 2);
  // The value after DEFAULT is held as an expression, and the flag on the next line marks it as a
  // default, not a calculation.
  ASSERT_NE(c->Expression(), nullptr);
  EXPECT_TRUE(c->ExpressionIsDefault());
  ASSERT_EQ(create->GetCandidateKeyCount(), 1);
  // The list hands out the base class of named definitions, so each use casts to the kind that the
  // list holds.
  auto* key = static_cast<TVazCandidateKeyDef*>(create->CandidateKeys().GetNamedDef(0));
  EXPECT_EQ(U8(key->Name()), "pk");
  EXPECT_TRUE(key->IsPrimaryKey());
  EXPECT_EQ(U8(key->ColumnNamesStr()), "a");
  // An empty column list parses without error and gives a command with no columns.
  EXPECT_EQ(ParseAs<TVazSqlCreateTableCommand>(u"CREATE TABLE t ()")->GetColumnCount(), 0);
}

TEST(SqlDefinitionTrees, TableOptions) {
  // One row per statement with the options expected from it. They may come in any order; the
  // method may be quoted, and AES and Rijndael name the same one. When LEVEL is given twice the
  // later one counts, so LEVEL 3 LEVEL 5 gives 5.
  struct Case {
    const char16_t* text;
    int16_t level;
    TVazEncryptionMethod method;
    const char* key;
    const char* language;
  } cases[] = {
      {u"CREATE TABLE t ENCRYPTION Blowfish PASSWORD 'secret' (a INTEGER)", 6, temBlowfish, "secret", ""},
      {u"CREATE TABLE t PASSWORD 'k' ENCRYPTION 'aes' LEVEL 4 COLLATE Hungarian (a INTEGER)", 4, temRijndael, "k",
       "Hungarian"},
      {u"CREATE TABLE t ENCRYPTION Rijndael PASSWORD 'k' (a INTEGER)", 6, temRijndael, "k", ""},
      {u"CREATE TABLE t ENCRYPTION None (a INTEGER)", 6, temNone, "", ""},
      {u"CREATE TABLE t LEVEL 3 LEVEL 5 (a INTEGER)", 5, temDefault, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    auto create = ParseAs<TVazSqlCreateTableCommand>(c.text);
    EXPECT_EQ(create->Level(), c.level);
    EXPECT_EQ(create->SecurityLevel(), c.method);
    EXPECT_EQ(U8(create->Key()), c.key);
    EXPECT_EQ(U8(create->Language()), c.language);
  }
}

TEST(SqlDefinitionTrees, ConstraintsAndForeignKeyActions) {
  auto create = ParseAs<TVazSqlCreateTableCommand>(
      u"CREATE TABLE t (a INTEGER, b INTEGER, UNIQUE (a, b), "
      u"CONSTRAINT fk FOREIGN KEY (b) REFERENCES p (k) ON DELETE CASCADE ON UPDATE NO ACTION, CHECK (a > 0))");
  ASSERT_EQ(create->GetCandidateKeyCount(), 1);
  auto* unique = static_cast<TVazCandidateKeyDef*>(create->CandidateKeys().GetNamedDef(0));
  EXPECT_FALSE(unique->IsPrimaryKey());
  // A constraint without the CONSTRAINT word has an empty name and not a generated one; the
  // unnamed check below behaves the same way.
  EXPECT_EQ(U8(unique->Name()), "");
  EXPECT_EQ(U8(unique->ColumnNamesStr()), "a,b");
  ASSERT_EQ(create->GetForeignKeyCount(), 1);
  auto* foreign = static_cast<TVazForeignKeyDef*>(create->ForeignKeys().GetNamedDef(0));
  EXPECT_EQ(U8(foreign->Name()), "fk");
  // The two accessors spell columns differently: this one puts a $ before the name, while the
  // plain one, used for the key above, gives "a,b" with a comma and no blank.
  EXPECT_EQ(U8(foreign->ColumnNamesVaz()), "$b");
  EXPECT_EQ(U8(foreign->ParentTableName()), "p");
  EXPECT_EQ(U8(foreign->ParentColumnNamesStr()), "k");
  EXPECT_EQ(foreign->DeleteAction(), traCascade);
  // NO ACTION written out is stored as traNone.
  EXPECT_EQ(foreign->UpdateAction(), traNone);
  ASSERT_EQ(create->GetCheckCount(), 1);
  EXPECT_EQ(U8(create->GetCheckConstraint(0)->Name()), "");

  // The later action for one event wins.
  auto later = ParseAs<TVazSqlCreateTableCommand>(
      u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE CASCADE ON DELETE NO ACTION)");
  auto* rule = static_cast<TVazForeignKeyDef*>(later->ForeignKeys().GetNamedDef(0));
  EXPECT_EQ(rule->DeleteAction(), traNone);
  // REFERENCES p without a column list leaves the number of parent columns at 0; the tree does not
  // fill in the parent's key.
  EXPECT_EQ(rule->ParentColumnCount(), 0);
}

TEST(SqlDefinitionTrees, AlterTablePairs) {
  auto alter = ParseAs<TVazSqlAlterTableCommand>(u"ALTER TABLE t ADD c INTEGER, DROP d, RENAME e TO f, MODIFY g BYTE");
  // Level 0 means that the statement named none, unlike CREATE TABLE, where a missing LEVEL
  // already gives 6.
  EXPECT_EQ(alter->Level(), 0);
  EXPECT_EQ(alter->EncryptionMethod(), temNone);
  ASSERT_EQ(alter->GetColumnDefinitionCount(), 4);
  // Each alteration is a pair of names. An empty old name means a new column (c), an empty new
  // name a dropped one (d), two different names a renaming (e to f), and the same name twice a
  // changed definition (g).
  const char* old_names[] = {"", "d", "e", "g"};
  const char* new_names[] = {"c", "", "f", "g"};
  // Dropping and renaming carry no type, so both give sqlNone.
  const TVazSqlType new_types[] = {sqlInteger, sqlNone, sqlNone, sqlByte};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(U8(alter->GetOldColumnName(i)), old_names[i]);
    EXPECT_EQ(U8(alter->GetNewColumnName(i)), new_names[i]);
    EXPECT_EQ(alter->GetNewColumnType(i), new_types[i]);
  }
  EXPECT_EQ(alter->GetColumnDefinition(1), nullptr);
  // A dropped or renamed column has no definition to build, so the result is null, and no services
  // are needed to find that out.
  EXPECT_EQ(alter->CreateColumnDef(1, nullptr), nullptr);
  EXPECT_EQ(alter->CreateColumnDef(2, nullptr), nullptr);

  // Constraints and columns are mixed on purpose, with one comma left out and the word COLUMN
  // used. Each kind must still land in its own list.
  auto constraints = ParseAs<TVazSqlAlterTableCommand>(
      u"ALTER TABLE t LEVEL 6 ADD CONSTRAINT u UNIQUE (a) DROP CONSTRAINT old, ADD COLUMN h TIME(2), "
      u"ADD CHECK (a > 1), DROP COLUMN i");
  EXPECT_EQ(constraints->Level(), 6);
  EXPECT_EQ(constraints->GetCandidateKeyCount(), 1);
  ASSERT_EQ(constraints->GetDeletedConstraintCount(), 1);
  EXPECT_EQ(U8(constraints->GetDeletedConstraintName(0)), "old");
  EXPECT_EQ(constraints->GetCheckConstraintCount(), 1);
  // Only h and i count as columns. The list keeps the order of the statement, so the dropped i is
  // at index 1 although three constraint clauses stand around it.
  ASSERT_EQ(constraints->GetColumnDefinitionCount(), 2);
  EXPECT_EQ(constraints->GetColumnDefinition(0)->Precision(), 2);
  EXPECT_EQ(U8(constraints->GetOldColumnName(1)), "i");
}

TEST(SqlDefinitionTrees, IndexStatements) {
  auto index = ParseAs<TVazSqlCreateIndexCommand>(u"CREATE INDEX i ON t (a, b DESC)");
  // Each column goes into braces and DESC puts a minus before it: (a, b DESC) becomes "{a},-{b}".
  EXPECT_EQ(U8(index->GetVazIndexExpression()), "{a},-{b}");
  EXPECT_FALSE(index->Unique());
  EXPECT_EQ(U8(index->TableName()), "t");
  EXPECT_EQ(U8(index->IndexName()), "i");
  // No comma stands between the two columns, and ASC adds no sign. The braces hold the blank in
  // "my col" together.
  auto unique = ParseAs<TVazSqlCreateIndexCommand>(u"CREATE UNIQUE INDEX i ON t (\"my col\" ASC b DESC)");
  EXPECT_TRUE(unique->Unique());
  EXPECT_EQ(U8(unique->GetVazIndexExpression()), "{my col},-{b}");

  auto fulltext = ParseAs<TVazSqlCreateFulltextIndexCommand>(
      u"CREATE FULLTEXTINDEX f ON t (a, b) DICTIONARY d CREATE UPDATE Separators ' ,.'");
  EXPECT_EQ(U8(fulltext->IndexName()), "f");
  ASSERT_EQ(fulltext->FieldNames().size(), 2u);
  EXPECT_EQ(U8(fulltext->DictionaryName()), "d");
  EXPECT_TRUE(fulltext->CreateDictionary());
  EXPECT_TRUE(fulltext->UpdateDictionary());
  // The separators are taken exactly as quoted, with the blank at the front, because each
  // character counts.
  EXPECT_EQ(U8(fulltext->Separators()), " ,.");
  EXPECT_FALSE(ParseAs<TVazSqlCreateFulltextIndexCommand>(u"CREATE FULLTEXTINDEX f ON t (a) DICTIONARY d")
                   ->CreateDictionary());

  auto all = ParseAs<TVazSqlUpdateIndexCommand>(u"UPDATE INDEX t.*");
  // The star is kept as the index name, so whoever runs the command has to treat "*" as all
  // indexes of the table.
  EXPECT_EQ(U8(all->IndexName()), "*");
  EXPECT_FALSE(all->IsFulltext());
  EXPECT_TRUE(ParseAs<TVazSqlUpdateIndexCommand>(u"UPDATE FULLTEXTINDEX t.f")->IsFulltext());
  // One command class serves DROP TABLE and both kinds of DROP INDEX; GetForIndex tells an index
  // from a table.
  for (const char16_t* text : {u"DROP INDEX t.i", u"DROP FULLTEXTINDEX t.i"}) {
    auto drop = ParseAs<TVazSqlDropCommand>(text);
    EXPECT_TRUE(drop->GetForIndex());
    EXPECT_EQ(U8(drop->IndexName()), "i");
    EXPECT_EQ(U8(drop->TableName()), "t");
  }
  EXPECT_FALSE(ParseAs<TVazSqlDropCommand>(u"DROP TABLE t")->GetForIndex());
}

// Engine definitions need the catalog's services.
class SqlDefinitionsForTheEngine : public testing_support::CatalogTest {
 protected:
  // Replaces the two hooks by which the catalog's services turn source text into conditions and
  // calculations, so the tests can see what the statements ask for without running anything.
  void SetUp() override {
    // Notes the language and the source text of the latest request, which CreateCheckDef sets off.
    // It returns no condition, so the definitions made here carry a name but cannot be evaluated.
    Services().OnCreateCondition = [this](TVazExpressionSyntax kind, const std::u16string& source) -> TVazCondition* {
      made_kind_ = kind;
      made_source_ = source;
      return nullptr;
    };
    // Builds a real calculation for tesVivedSQL, because the column test needs a non-null one to
    // read its source back.
    Services().OnCreateCalculation = [](TVazExpressionSyntax kind, const std::u16string& source) -> TVazCalculation* {
      return kind == tesVivedSQL ? new TVazSqlCalculation(source, nullptr, nullptr) : nullptr;
    };
  }

  TVazExpressionSyntax made_kind_ = tesRuzurAZ;
  // Starts empty, so a matching source text also proves that the hook was called.
  std::u16string made_source_;
};

TEST_F(SqlDefinitionsForTheEngine, ChecksFollowTheTableLevel) {
  auto level4 = ParseAs<TVazSqlCreateTableCommand>(u"CREATE TABLE t LEVEL 4 (a INTEGER, CHECK (a > 0))", catalog_.get());
  // The caller owns the definition it gets. Each further call overwrites the two noted fields, so
  // they are compared before the next check is made.
  std::unique_ptr<TVazCheckDef> check(level4->CreateCheckDef(0));
  EXPECT_EQ(made_kind_, tesRuzurAZ);
  // The same condition is written as "${a} > 0" for level 4 and as "[a] > 0" for level 6: the tree
  // is put into words for the language chosen, not copied from the statement.
  EXPECT_EQ(U8(made_source_), "${a} > 0");
  EXPECT_EQ(U8(check->Name()), "");

  auto level6 =
      ParseAs<TVazSqlCreateTableCommand>(u"CREATE TABLE t (a INTEGER, CONSTRAINT pos CHECK (a > 0))", catalog_.get());
  check.reset(level6->CreateCheckDef(0));
  EXPECT_EQ(made_kind_, tesVivedSQL);
  EXPECT_EQ(U8(made_source_), "[a] > 0");
  EXPECT_EQ(U8(check->Name()), "pos");

  // For ALTER TABLE the LEVEL in the statement decides, and level 3 gives tesRuzurAZ as level 4
  // does.
  auto alter = ParseAs<TVazSqlAlterTableCommand>(u"ALTER TABLE t LEVEL 3 ADD CONSTRAINT c CHECK (b = 'x')",
                                                 catalog_.get());
  check.reset(alter->CreateCheckDef(0));
  EXPECT_EQ(made_kind_, tesRuzurAZ);
  EXPECT_EQ(U8(check->Name()), "c");
}

TEST_F(SqlDefinitionsForTheEngine, ColumnDefinitions) {
  auto create = ParseAs<TVazSqlCreateTableCommand>(
      u"CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(20), c DOUBLE PRECISION(2) DEFAULT 0, d INTEGER SET a * 2, "
      u"e AUTOINC('[a]') UNIQUE, f LINK(p), g ENUM(x, y), h WCHAR(5) NOT NULL, i TIMESTAMP)",
      catalog_.get());
  // Builds one column definition by its position in the statement, counted from 0, and takes
  // ownership of it.
  auto column = [&](int32_t index) { return std::unique_ptr<TVazColumnDef>(create->CreateColumnDef(index, &Services())); };
  auto a = column(0);
  EXPECT_EQ(a->ColumnType(), ctLongInt);
  EXPECT_FALSE(a->Nullable());
  EXPECT_EQ(U8(a->Name), "a");
  auto b = column(1);
  EXPECT_TRUE(b->Nullable());
  // The checked cast comes first as an ASSERT, so that the static_cast below is reached only with
  // the right class.
  ASSERT_NE(dynamic_cast<TVazTextColumnDef*>(b.get()), nullptr);
  EXPECT_EQ(static_cast<TVazTextColumnDef*>(b.get())->MaxLen(), 20);
  auto c = column(2);
  ASSERT_NE(dynamic_cast<TVazNumberColumnDef*>(c.get()), nullptr);
  EXPECT_EQ(static_cast<TVazNumberColumnDef*>(c.get())->Scale(), 2);
  ASSERT_NE(c->Calculation(), nullptr);
  EXPECT_EQ(U8(c->CalculationSource()), "0");
  // DEFAULT and SET both give a calculation; this option tells them apart. It is clear for the
  // default of c and set for the calculated d.
  EXPECT_EQ(c->Options & kColCalcOnWrite, 0u);
  auto d = column(3);
  EXPECT_NE(d->Options & kColCalcOnWrite, 0u);
  // The expression is written anew from the tree: "a * 2" comes out as "[a]*2", with brackets and
  // without blanks.
  EXPECT_EQ(U8(d->CalculationSource()), "[a]*2");
  auto e = column(4);
  auto* record_id = dynamic_cast<TVazRecordIdColumnDef*>(e.get());
  ASSERT_NE(record_id, nullptr);
  // The column in the AUTOINC text changes its spelling from "[a]" to "{a}", the form that index
  // expressions use.
  EXPECT_EQ(U8(record_id->IndexSpec), "{a}");
  // UNIQUE after the column goes into the definition of the column itself.
  EXPECT_TRUE(record_id->UniqueIdInfo());
  auto f = column(5);
  ASSERT_NE(dynamic_cast<TVazAdlColumnDef*>(f.get()), nullptr);
  EXPECT_EQ(U8(static_cast<TVazAdlColumnDef*>(f.get())->LinkedTable), "p");
  EXPECT_EQ(column(6)->ColumnType(), ctEnum);
  auto h = column(7);
  EXPECT_EQ(h->ColumnType(), ctWideString);
  EXPECT_FALSE(h->Nullable());
  EXPECT_EQ(column(8)->ColumnType(), ctDateTime);
}

}  // namespace
}  // namespace vaz
