// Field specs of the interface into column definitions.
#include "engine/components/field_spec_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "tests/support/fakes/fake_expressions.h"

namespace vaz::components {
namespace {

void Put(char16_t* dest, size_t room, std::u16string_view text) {
  std::memset(dest, 0, room * sizeof(char16_t));
  std::copy_n(text.begin(), std::min(text.size(), room - 1), dest);
}

TVazFieldSpec Spec(const char16_t* name, int16_t type, int32_t param = 0, uint8_t options = 0,
                   std::u16string_view select = {}, std::u16string_view formula = {}) {
  TVazFieldSpec spec;
  Put(spec.Name, std::size(spec.Name), name);
  spec.FldType = type;
  spec.Param = param;
  spec.Options = options;
  Put(spec.SelectOrLink, std::size(spec.SelectOrLink), select);
  Put(spec.RangeOrFormula, std::size(spec.RangeOrFormula), formula);
  return spec;
}

class FieldSpecColumns : public ::testing::Test {
 protected:
  std::unique_ptr<TVazColumnDef> Convert(const TVazFieldSpec& spec, int16_t level = 6) {
    return FieldSpecToColumnDef(spec, level, u"", services);
  }
  TVazServices services{1};
  testsupport::StubExpressionFactory factory{services};
};

TEST_F(FieldSpecColumns, UnusableTypesGiveNone) {
  for (int16_t type : {0, 14, 15, 22, 23, -1, -5})
    EXPECT_EQ(Convert(Spec(u"X", type, 10)), nullptr) << "type " << type;
}

TEST_F(FieldSpecColumns, TextColumnsTakeLengthAndCollation) {
  auto wide = Convert(Spec(u"CIKKSZ", ctWideString, 20));
  auto* text = dynamic_cast<TVazTextColumnDef*>(wide.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Name, u"CIKKSZ");
  EXPECT_EQ(text->ColumnType(), ctWideString);
  EXPECT_EQ(text->MaxLen(), 20);
  EXPECT_FALSE(text->Nullable());

  auto memo = Convert(Spec(u"LEIR", ctWideMemo, 99, 0x20));
  ASSERT_NE(dynamic_cast<TVazTextColumnDef*>(memo.get()), nullptr);
  EXPECT_EQ(memo->ColumnType(), ctWideMemo);
  EXPECT_TRUE(memo->Nullable());
  EXPECT_EQ(memo->Size, 4);
}

TEST_F(FieldSpecColumns, TypedColumnsTakeTheirParameters) {
  auto number = Convert(Spec(u"ARA", ctFloat, 0x10002));
  auto* num = dynamic_cast<TVazNumberColumnDef*>(number.get());
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->Scale(), 2);

  auto enumeration = Convert(Spec(u"E", ctEnum, 0, 0, u"rot,gruen,blau"));
  auto* en = dynamic_cast<TVazEnumColumnDef*>(enumeration.get());
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(en->CalcEnumValueList(u','), u"rot,gruen,blau");

  auto time = Convert(Spec(u"T", ctTime, 3));
  auto* tm = dynamic_cast<TVazTimeColumnDef*>(time.get());
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(tm->Precision(), 3);

  auto link = Convert(Spec(u"L", ctLink, 0, 0, u"Other"));
  auto* adl = dynamic_cast<TVazAdlColumnDef*>(link.get());
  ASSERT_NE(adl, nullptr);
  EXPECT_EQ(adl->LinkedTable, u"Other");

  for (int16_t type : {ctBoolean, ctBlob, ctGuid, ctLongInt, ctDateTime}) {
    auto plain = Convert(Spec(u"P", type, 0, 0x20));
    ASSERT_NE(plain, nullptr) << "type " << type;
    EXPECT_EQ(plain->ColumnType(), type);
    EXPECT_TRUE(plain->Nullable()) << "type " << type;
  }
}

TEST_F(FieldSpecColumns, RecordIdIsNeverNullableAndCountsFromOne) {
  auto column = Convert(Spec(u"ID", ctRecordId, 0, 0x20, u"ID"));
  auto* id = dynamic_cast<TVazRecordIdColumnDef*>(column.get());
  ASSERT_NE(id, nullptr);
  EXPECT_FALSE(id->DataType->Nullable());
  EXPECT_EQ(id->IndexSpec, u"ID");
  EXPECT_EQ(id->StartValue, 1);
}

TEST_F(FieldSpecColumns, FormulaBecomesTheColumnsCalculation) {
  auto column = Convert(Spec(u"C", ctLongInt, 0, 0x01, {}, u"ARA * 2"));
  ASSERT_NE(column, nullptr);
  ASSERT_NE(column->Calculation(), nullptr);
  ASSERT_EQ(factory.calculations.size(), 1u);
  EXPECT_EQ(factory.calculations[0].source, u"ARA * 2");
  EXPECT_EQ(factory.calculations[0].kind, tesVivedSQL);

  factory.calculations.clear();
  auto old_level = Convert(Spec(u"C", ctLongInt, 0, 0x01, {}, u"$ARA"), 4);
  ASSERT_EQ(factory.calculations.size(), 1u);
  EXPECT_EQ(factory.calculations[0].kind, tesRuzurAZ);

  EXPECT_EQ(Convert(Spec(u"D", ctLongInt))->Calculation(), nullptr);
}

TEST_F(FieldSpecColumns, UnterminatedTextsStopAtTheirRoom) {
  TVazFieldSpec spec = Spec(u"", ctWideString, 5);
  for (char16_t& c : spec.Name) c = u'N';
  auto column = Convert(spec);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->Name, std::u16string(41, u'N'));
}

}  // namespace
}  // namespace vaz::components
