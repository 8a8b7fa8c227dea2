// Column definitions of the physical table: the level rules AddColumn
// enforces, and calculated columns that depend on each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/date_time_types.h"
#include "engine/storage/base_table.h"
#include "tests/support/fakes/storage/fake_catalog.h"

namespace vaz {
namespace {

using testsupport::ScopedFakeSession;

// Exercises the column rules of TVazBaseTable and its evaluation of formulas over a record buffer
// in memory. The AddColumn tests read a refusal from two places: the return value kRecorded says
// only that an error was recorded, while its code and text are held by the TVazServices object the
// table was built with. The BerechneFormeln tests hook a small formula class, PlusOne, into the
// services of a fake session, whose catalog also shows the read locks. In both groups the level is
// set before the first column, because it decides what is accepted; the record buffer is sized
// only after the last column.
constexpr int16_t kRecorded = -9999;

// Widens byte by byte, so only ASCII text comes out right; the callers here pass nothing else.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// "v0,v1,..." with count names.
std::u16string EnumNames(int count) {
  std::string out;
  // The inner parentheses make "v0" a std::string first; without them two character pointers would
  // be added, which does not compile. EnumNames(3) gives "v0,v1,v2", with no comma at either end.
  for (int i = 0; i < count; ++i) out += (i > 0 ? "," : "") + ("v" + std::to_string(i));
  return U(out);
}

// One AddColumn call and its outcome. With error 0 the message is not looked at; otherwise error
// is the code kept by the services, not the return value, which is kRecorded for each refusal.
struct ColumnCase {
  const char* what;
  int16_t level;
  int8_t type;
  int32_t size;
  uint16_t options;
  std::u16string specification;
  std::u16string formula;
  int16_t error;            // 0: accepted
  std::u16string message;   // a part of the recorded text
};

class AddColumnTest : public ::testing::Test {
 protected:
  // Declared before the table because the table is given its address: members are destroyed in
  // reverse order, so the services outlive the table.
  TVazServices services{1};
  TVazBaseTable table{&services};
};

// Many rows sit on both sides of a limit: at level 3 a string of 255 passes and 256 is refused, at
// level 6 the same holds for 32764 and 32765. A wide string of 16383 characters needs 32766 bytes
// and is refused as well. For a memo, option 0x01 with a formula is refused, while 0x03 is
// accepted.
TEST_F(AddColumnTest, LevelRulesTable) {
  // Sixteen names are one too many at level 3 but fine at level 6, so the same list serves as a
  // refused and an accepted case.
  const std::u16string name16 = EnumNames(16);
  const std::u16string name256 = EnumNames(256);
  // 1 + 40 = 41 characters. At level 6 this gives code 173 with the value itself in the text,
  // unlike the overlong value at level 3, which gives the level error 117.
  const std::u16string long_value = u"a" + std::u16string(40, u'b');
  const std::vector<ColumnCase> cases = {
      {"string 255 at level 3", 3, ctString, 255, 0, u"", u"", 0, u""},
      {"string 256 at level 3", 3, ctString, 256, 0, u"", u"", 117, u"String length"},
      {"string 32764 at level 6", 6, ctString, 32764, 0, u"", u"", 0, u""},
      {"string 32765 at level 6", 6, ctString, 32765, 0, u"", u"", 117, u"String length"},
      {"string of length 0", 6, ctString, 0, 0, u"", u"", 143, u"is zero"},
      {"wide string 16383", 6, ctWideString, 16383, 0, u"", u"", 117, u"String length"},
      {"nullable string at level 3", 3, ctString, 10, 0x20, u"", u"", 117, u"Nullable"},
      {"collation below level 6", 5, ctString, 10, 0, u"VivedAZ", u"", 117, u"Collation"},
      {"unknown collation", 6, ctString, 10, 0, u"Nincs_Ilyen", u"", 138, u"Nincs_Ilyen"},
      {"LongInt at level 2", 2, ctLongInt, 0, 0, u"", u"", 117, u"Data type"},
      {"LongInt at level 3", 3, ctLongInt, 0, 0, u"", u"", 0, u""},
      {"time precision 3 at level 3", 3, ctTime, 3, 0, u"", u"", 117, u"Time precision"},
      {"time precision 1 at level 3", 3, ctTime, 1, 0, u"", u"", 0, u""},
      {"16 enum values at level 3", 3, ctEnum, 0, 0, name16, u"", 117, u"Enum value count"},
      {"16 enum values at level 6", 6, ctEnum, 0, 0, name16, u"", 0, u""},
      {"256 enum values at level 6", 6, ctEnum, 0, 0, name256, u"", 117, u"Enum value count"},
      {"enum value of 41 characters at level 6", 6, ctEnum, 0, 0, u"x," + long_value, u"", 173, long_value},
      {"enum value of 21 characters at level 3", 3, ctEnum, 0, 0, std::u16string(21, u'e'), u"", 117,
       u"Enum value length"},
      {"link without table", 6, ctLink, 0, 0, u"", u"", 65, u"L(NAME)"},
      {"relation without table", 6, ctRelation, 0, 0, u"", u"", 65, u"L(NAME)"},
      {"link to a table", 6, ctLink, 0, 0, u"Vevo", u"", 0, u""},
      {"AutoInc starting at 0", 6, ctRecordId, 0, 0, u"", u"", 117, u"Start value"},
      {"default value at level 3", 3, ctInt16, 0, 0, u"", u"5", 117, u"Default value"},
      {"formula on a memo", 6, ctMemo, 0, 0x01, u"", u"'x'", 117, u"Default value"},
      {"memo text not made a calculation", 6, ctMemo, 0, 0x03, u"", u"'x'", 0, u""},
      {"Char column", 6, ctChar, 1, 0, u"", u"", 117, u"Data type"},
      {"type 14", 6, 14, 0, 0, u"", u"", 117, u"Data type"},
      {"type 22", 6, 22, 0, 0, u"", u"", 117, u"Data type"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own services and table, so an error recorded by one case cannot pass for
    // the result of the next.
    TVazServices case_services(1);
    TVazBaseTable case_table(&case_services);
    case_table.SetLevel(c.level);
    // A valid first column makes the count tell the outcomes apart: 2 when the new column was
    // accepted, 1 when it was refused and dropped.
    ASSERT_EQ(case_table.AddColumn(u"Elso", ctByte, 0, 0, u"", u""), 0);
    const int16_t r = case_table.AddColumn(u"Uj", c.type, c.size, c.options, c.specification, c.formula);
    if (c.error == 0) {
      EXPECT_EQ(r, 0) << std::string(case_services.LastErrorMsg().begin(), case_services.LastErrorMsg().end());
      EXPECT_EQ(case_table.ColumnCount(), 2);
    } else {
      EXPECT_EQ(r, kRecorded);
      EXPECT_EQ(case_services.LastErrorCode(), c.error);
      // Only a fragment is searched for, so the rest of the message may change without breaking
      // the case.
      EXPECT_NE(case_services.LastErrorMsg().find(c.message), std::u16string::npos);
      EXPECT_EQ(case_table.ColumnCount(), 1) << "a refused column is not kept";
    }
  }
}

// Size 0 asks for the default, 3 at level 6 and 2 at level 3. Other sizes at level 6 are brought
// into the range 2 to 4: 1 becomes 2, 3 stays, 7 becomes 4.
TEST_F(AddColumnTest, TimePrecisionFollowsLevel) {
  struct Case {
    int16_t level;
    int32_t size;
    int16_t precision;
  } cases[] = {{6, 0, 3}, {3, 0, 2}, {6, 1, 2}, {6, 3, 3}, {6, 7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " size " << c.size);
    TVazBaseTable t(&services);
    t.SetLevel(c.level);
    ASSERT_EQ(t.AddColumn(u"Ido", ctTime, c.size, 0, u"", u""), 0);
    // Column numbers start at 1. The cast also proves that a time column gets its own definition
    // class.
    auto* time = dynamic_cast<TVazTimeColumnDef*>(t.GetColumnDef(1));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Precision(), c.precision);
  }
}

// The types differ too, so the name alone causes the refusal. The message quotes the new spelling,
// not the stored one.
TEST_F(AddColumnTest, DuplicateNameInOtherLetterCase) {
  table.SetLevel(6);
  ASSERT_EQ(table.AddColumn(u"Preis", ctInt16, 0, 0, u"", u""), 0);
  EXPECT_EQ(table.AddColumn(u"PREIS", ctString, 10, 0, u"", u""), kRecorded);
  EXPECT_EQ(services.LastErrorCode(), 71);
  EXPECT_NE(services.LastErrorMsg().find(u"PREIS"), std::u16string::npos);
}

// The level changes the character set: a space is refused at 3 and accepted at 6, where a tab and
// characters beyond 255 still fail. "Ő" is U+0150, which is 336.
TEST_F(AddColumnTest, ColumnNamesByLevel) {
  table.SetLevel(3);
  EXPECT_TRUE(table.IsValidColumnName(u"Preis_2"));
  EXPECT_TRUE(table.IsValidColumnName(u"Größe"));
  EXPECT_FALSE(table.IsValidColumnName(u""));
  EXPECT_FALSE(table.IsValidColumnName(u"2Preis"));
  EXPECT_FALSE(table.IsValidColumnName(u"Preis 2"));
  EXPECT_EQ(table.AddColumn(u"Preis 2", ctInt16, 0, 0, u"", u""), kRecorded);
  EXPECT_EQ(services.LastErrorCode(), 173);
  table.SetLevel(6);
  EXPECT_TRUE(table.IsValidColumnName(u"Eladási ár (Ft)"));
  EXPECT_FALSE(table.IsValidColumnName(u"Tab\tname"));
  EXPECT_FALSE(table.IsValidColumnName(u"Ő"));  // above 255
}

// A thousand Int16 columns need about 2000 bytes, far from the record limit, so code 59 can only
// come from the column count here.
TEST_F(AddColumnTest, ThousandColumnsAtMost) {
  table.SetLevel(6);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(table.AddColumn(U("C" + std::to_string(i)), ctInt16, 0, 0, u"", u""), 0) << i;
  EXPECT_EQ(table.AddColumn(u"Tobb", ctInt16, 0, 0, u"", u""), kRecorded);
  EXPECT_EQ(services.LastErrorCode(), 59);
  EXPECT_EQ(table.ColumnCount(), 1000);
}

TEST_F(AddColumnTest, RecordOf32767BytesAtMost) {
  table.SetLevel(6);
  ASSERT_EQ(table.AddColumn(u"Hosszu", ctString, 32000, 0, u"", u""), 0);
  // The size is read from the definition, since a string column may take more bytes than its
  // declared length.
  const int32_t used = table.GetColumnDef(1)->Size;
  // Int16 columns without null byte take two bytes each.
  int32_t left = 32767 - used;
  // Fills the record until 0 or 1 byte is left. If the string took 32002 bytes, 765 would remain:
  // 382 columns use 764 and one byte is left for the Byte column. With 32001 bytes nothing would
  // be left and that column is refused too. The column count stays well under 1000, so code 59
  // means the record size here.
  int n = 0;
  for (; left >= 2; left -= 2, ++n)
    ASSERT_EQ(table.AddColumn(U("I" + std::to_string(n)), ctInt16, 0, 0, u"", u""), 0);
  EXPECT_EQ(table.AddColumn(u"Utolso", ctInt16, 0, 0, u"", u""), kRecorded);
  EXPECT_EQ(services.LastErrorCode(), 59);
  EXPECT_EQ(table.AddColumn(u"Bajt", ctByte, 0, 0, u"", u""), left == 1 ? 0 : kRecorded);
}

// The digit is built from '0' + i, which works for the names L1 to L9 only; the tenth link is
// therefore named by hand.
TEST_F(AddColumnTest, NineIndexedLinksAtMost) {
  table.SetLevel(6);
  for (int i = 1; i <= 9; ++i)
    ASSERT_EQ(table.AddColumn(u"L" + std::u16string(1, char16_t(u'0' + i)), ctLink, 0, 0, u"Vevo", u""), 0);
  EXPECT_EQ(table.LinkColumnCount(), 9);
  EXPECT_EQ(table.AddColumn(u"L10", ctLink, 0, 0, u"Vevo", u""), kRecorded);
  EXPECT_EQ(services.LastErrorCode(), 73);
  // A link without a system index does not count against the limit.
  EXPECT_EQ(table.AddColumn(u"Szabad", ctLink, 0, 0x40, u"Vevo", u""), 0);
  EXPECT_EQ(table.LinkColumnCount(), 9);
}

// The size and specification arguments change meaning with the type: for ctRecordId they are the
// start value and the index specification, for ctRelation the specification names the linked
// table.
TEST_F(AddColumnTest, AutoIncAndLinkTakeTheirSpecification) {
  table.SetLevel(6);
  ASSERT_EQ(table.AddColumn(u"Azon", ctRecordId, 100, 0, u"Nev", u""), 0);
  ASSERT_EQ(table.AddColumn(u"Kapcs", ctRelation, 0, 0, u"Vevo", u""), 0);
  auto* id = dynamic_cast<TVazRecordIdColumnDef*>(table.GetColumnDef(1));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->StartValue, 100);
  EXPECT_EQ(id->IndexSpec, u"Nev");
  auto* link = dynamic_cast<TVazAdlColumnDef*>(table.GetColumnDef(2));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->LinkedTable, u"Vevo");
}

// The expected name is the table's file name without directory and extension, then "!rel_", the
// column name and the extension, compared without regard to letter case. Only the relation column
// has such a table; the link column does not.
TEST_F(AddColumnTest, RelationTablesAreFoundByFileName) {
  table.SetLevel(6);
  table.SetFileName(u"/adat/Vevo.vazt");
  ASSERT_EQ(table.AddColumn(u"Kapcs", ctRelation, 0, 0, u"Cikk", u""), 0);
  ASSERT_EQ(table.AddColumn(u"Link", ctLink, 0, 0, u"Cikk", u""), 0);
  EXPECT_TRUE(table.HasRelTable(u"VEVO!REL_KAPCS.VAZT"));
  EXPECT_FALSE(table.HasRelTable(u"Vevo!rel_Link.vazt"));
  EXPECT_FALSE(table.HasRelTable(u"Vevo!rel_Kapcs"));
}

TEST_F(AddColumnTest, ClearForgetsDefinitions) {
  table.SetLevel(6);
  ASSERT_EQ(table.AddColumn(u"A", ctInt16, 0, 0, u"", u""), 0);
  table.Clear();
  EXPECT_EQ(table.ColumnCount(), 0);
  EXPECT_EQ(table.CandidateKeyCount(), 0);
}

// ---- calculated columns -----------------------------------------------------------

// "$X + 1" over a LongInt column of the table, or "NULL"; null stays null.
class PlusOne : public TVazCalculation {
 public:
  PlusOne(const TVazBaseTable* table, std::u16string source, TVazRltnIdx used)
      : TVazCalculation(std::move(source)), table_(table), used_(used) {}
  TVazExpressionSyntax GetKind() const override { return tesVivedSQL; }
  // The copy takes over table, source and relation but not the result type, so it has to be
  // prepared before it can calculate. The caller owns it.
  TVazCalculation* Clone() const override { return new PlusOne(table_, FSource, used_); }
  void Prepare(TVazRltnIdx, TVazPrepareOptions) override {
    ++prepared;
    // The source "GUID" declares a result type that a LongInt column cannot take; other sources
    // give LongInt.
    FResultType = TVazDataType::GetDataType(FSource == u"GUID" ? ctGuid : ctLongInt, true, 6);
    // Reports the relation as read by the formula, which is what makes BerechneFormeln lock it as
    // well as the table's own.
    IncludeRltnIdx(FUsedRelations, used_);
  }
  void Unprepare() override {}
  bool IsSame(const TVazCalculation* other) const override { return other->Source() == FSource; }
  void Calculate(TVazDataValue& value) override { FResultType->SetNull(value); }
  void Calculate(TVazRltnIdx, const void* rec_buffer, TVazDataValue& value) override {
    int32_t v = 0;
    // Takes the single character after "$", so columns used in formulas need one-letter names: "$B
    // + 1" reads B. "GUID" yields "U", which no table here has, and so gives null.
    const int16_t field = FSource.size() > 1 ? table_->FindColumn(FSource.substr(1, 1), false) : 0;
    if (field == 0 || !table_->GetInt32(rec_buffer, field, v))
      FResultType->SetNull(value);
    else
      FResultType->SetInteger(value, v + 1);
  }
  int prepared = 0;

 private:
  const TVazBaseTable* table_;
  TVazRltnIdx used_;
};

class BerechneFormelnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = fake.session().services.get();
    // The table is looked up when a calculation is created, not when the hook is set, so the hook
    // may be installed before the table exists. Relation 9 differs from the table's own index 3,
    // so their locks can be told apart.
    services->OnCreateCalculation = [this](TVazExpressionSyntax, const std::u16string& source) {
      return new PlusOne(table.get(), source, 9);
    };
    table = std::make_unique<TVazBaseTable>(services);
    table->SetLevel(6);
    table->SetRltnIdx(3);
  }
  // Columns of LongInt; `formulas` maps names to formulas (empty: none).
  void Define(const std::vector<std::pair<std::u16string, std::u16string>>& columns, uint16_t options) {
    // `options` applies to formula columns only; plain ones get 0x20, nullable, so a test can
    // leave them null.
    for (const auto& [name, formula] : columns)
      ASSERT_EQ(table->AddColumn(name, ctLongInt, 0, formula.empty() ? 0x20 : options, u"", formula), 0)
          << std::string(services->LastErrorMsg().begin(), services->LastErrorMsg().end());
    table->ColumnDefsChanged();
    // The size is taken after ColumnDefsChanged, once the definitions are complete. A zeroed
    // buffer leaves the nullable columns null until a test sets them.
    record.assign(static_cast<size_t>(table->ColumnDefs()->RecordSize()), 0);
  }
  int32_t Value(const char16_t* name) {
    int32_t v = -1;
    EXPECT_TRUE(table->GetInt32(record.data(), table->FindColumn(name, false), v)) << "null";
    return v;
  }

  // Declared first and so destroyed last: `services` is a borrowed pointer into its session, and
  // the table uses it too.
  ScopedFakeSession fake;
  TVazServices* services = nullptr;
  std::unique_ptr<TVazBaseTable> table;
  std::vector<uint8_t> record;
};

// C stands before B but depends on it, so one pass in column order would leave C null. With A = 1,
// B becomes 2 and C then 3.
TEST_F(BerechneFormelnTest, LaterColumnFeedsEarlierOneInSecondPass) {
  Define({{u"A", u""}, {u"C", u"$B + 1"}, {u"B", u"$A + 1"}}, 0x21);
  table->SetInt32(record.data(), 1, 1, false);
  ASSERT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpUpdating)), 0);
  EXPECT_EQ(Value(u"B"), 2);
  EXPECT_EQ(Value(u"C"), 3);
  // The read locks of the table and of the relation the formulas read are
  // ended again.
  EXPECT_EQ(fake.catalog().read_locks[3], 0);
  EXPECT_EQ(fake.catalog().read_locks[9], 0);
  EXPECT_EQ(fake.catalog().read_locks.count(9), 1u);
}

TEST_F(BerechneFormelnTest, OnlyFormulasOfThePurposeRun) {
  // Option $01 clear: a default value computed at initialisation only.
  Define({{u"A", u""}, {u"B", u"$A + 1"}}, 0x20);
  table->SetInt32(record.data(), 1, 5, false);
  // Returns 0 although no formula ran; the null B below shows it was skipped. The same record then
  // gets 5 + 1 = 6 at initialisation.
  ASSERT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpUpdating)), 0);
  int32_t v = 0;
  EXPECT_FALSE(table->GetInt32(record.data(), 2, v));
  ASSERT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpInitialization)), 0);
  EXPECT_EQ(Value(u"B"), 6);
}

// Option 0x01 without 0x20 makes B calculated but not nullable. The return value is the recorded
// code negated, and the table's lock is released on this path too.
TEST_F(BerechneFormelnTest, NullForColumnThatIsNotNullable) {
  Define({{u"A", u""}, {u"B", u"$A + 1"}}, 0x01);
  // A is null, so B's formula gives null; B is not nullable.
  EXPECT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpUpdating)), -47);
  EXPECT_EQ(services->LastErrorCode(), 47);
  EXPECT_NE(services->LastErrorMsg().find(u"\"B\""), std::u16string::npos);
  EXPECT_EQ(fake.catalog().read_locks[3], 0);
}

// B is nullable here, so the null that PlusOne delivers is not the cause; the Guid result type is.
TEST_F(BerechneFormelnTest, ResultThatCannotBeStored) {
  Define({{u"A", u""}, {u"B", u"GUID"}}, 0x21);
  EXPECT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpUpdating)), -44);
  EXPECT_NE(services->LastErrorMsg().find(u"->"), std::u16string::npos);
}

TEST_F(BerechneFormelnTest, ReadLockFailureIsReturned) {
  Define({{u"A", u""}, {u"B", u"$A + 1"}}, 0x21);
  // Makes the fake catalog's wait for a lock fail; BerechneFormeln has to hand back this very
  // value.
  fake.catalog().wait_result = -8;
  EXPECT_EQ(table->BerechneFormeln(record.data(), PurposeSet(clpUpdating)), -8);
}

}  // namespace
}  // namespace vaz
