// SQL variables: typed cells by name; copies keep names and types only;
// implicit and explicit conversion of the value.
#include "engine/languages/sql_variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"

namespace vaz {
namespace {

// The tests fill a variable's cell through one of these type descriptors and read it back through
// the same one, since setting, null checks and release go through the type. The integer and date
// pair serves the conversion test, where GetValueAs refuses what AssignValue converts. The list
// tests then build on single variables and check copying, index bounds and lookup by name.
const TVazDataType* Int32() { return TVazDataType::GetDataType(ctLongInt, true, 6); }
const TVazDataType* DateType() { return TVazDataType::GetDateTimeType(ctDate, true, 0, 6); }
const TVazDataType* Text() { return TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6); }

TEST(SqlVariable, AnUntypedVariableReportsColumnType9D) {
  TVazSqlVariable untyped(u"p", nullptr);
  // Both checks read the same byte: -99 as a signed value is 256 - 99 = 157, or 0x9D, as an
  // unsigned one.
  EXPECT_EQ(untyped.ColumnType(), -99);
  EXPECT_EQ(static_cast<uint8_t>(untyped.ColumnType()), 0x9D);
  untyped.SetNull();  // nothing happens without a type
  TVazSqlVariable typed(u"q", Int32());
  EXPECT_EQ(typed.ColumnType(), ctLongInt);
  typed.SetDataType(Text());
  EXPECT_EQ(typed.ColumnType(), ctWideString);
}

TEST(SqlVariable, ValuesGoInAndOutThroughTheVariablesType) {
  TVazSqlVariable v(u"name", Text());
  TVazDataValue in;
  Text()->SetWideString(in, u"árvíztűrő");
  v.SetValue(in, Text());
  // The source cell is released before the variable is read, so the text read below shows that v
  // does not depend on the caller's cell.
  Text()->DoneValue(in);
  TVazDataValue out;
  v.GetValue(out);
  EXPECT_EQ(Text()->GetWideString(out), u"árvíztűrő");
  Text()->DoneValue(out);
  v.SetNull();
  EXPECT_TRUE(Text()->IsNull(v.Value()));
  v.Clear();
  EXPECT_TRUE(TVazDataType::IsEmpty(v.Value()));
}

TEST(SqlVariable, WithoutATypeValuesAreRefusedWithError144) {
  TVazSqlVariable v(u"p", nullptr);
  TVazDataValue value;
  Int32()->SetInteger(value, 5);
  try {
    v.SetValue(value, Int32());
    // FAIL leaves the test at once, so the two checks after the catch run only when SetValue has
    // thrown.
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 144);
    EXPECT_NE(std::string(e.what()).find("\"p\""), std::string::npos) << e.what();
  }
  EXPECT_THROW(v.GetValue(value), EVazEngine);
  EXPECT_THROW(v.GetValueAs(value, Int32()), EVazEngine);
}

TEST(SqlVariable, AnImplicitConversionThatNeedsToBeExplicitFailsWith44) {
  // A date is read as an integer only explicitly.
  TVazSqlVariable date(u"d", DateType());
  DateType()->SetDate(date.Value(), PackDate(2024, 2, 29));
  TVazDataValue value;
  try {
    date.GetValueAs(value, Int32());
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 44);
    const std::u16string message = e.MessageW();
    EXPECT_NE(message.find(DateType()->RazName()), std::u16string::npos) << e.what();
    EXPECT_NE(message.find(Int32()->RazName()), std::u16string::npos) << e.what();
  }
  Int32()->DoneValue(value);

  TVazSqlVariable number(u"n", Int32());
  // AssignValue is the explicit route and takes the same date that GetValueAs has just refused.
  // The number itself is not compared with a constant; the conversion back to a date proves it.
  number.AssignValue(date);
  EXPECT_FALSE(Int32()->IsNull(number.Value()));
  TVazSqlVariable back(u"b", DateType());
  back.AssignValue(number);
  EXPECT_EQ(DateType()->GetDate(back.Value()), PackDate(2024, 2, 29)) << "the way back restores the date";
  date.SetNull();
  // number still holds the converted date here, so the null must replace an old value, not merely
  // leave the cell as it was.
  number.AssignValue(date);
  EXPECT_TRUE(Int32()->IsNull(number.Value()));
}

TEST(SqlVariableList, ACopyHasTheNamesAndTypesButNoValues) {
  TVazSqlVariableList list;
  list.AddVariable(new TVazSqlVariable(u"ár", Int32()));
  list.AddVariable(new TVazSqlVariable(u"megnev", Text()));
  list.AddVariable(new TVazSqlVariable(u"untyped", nullptr));
  Int32()->SetInteger(list.GetVariable(0)->Value(), 12);
  Text()->SetWideString(list.GetVariable(1)->Value(), u"csavar");

  TVazSqlVariableList copy(list);
  ASSERT_EQ(copy.Count(), 3);
  for (int32_t i = 0; i < copy.Count(); ++i) {
    const TVazSqlVariable* source = list.GetVariable(i);
    const TVazSqlVariable* clone = copy.GetVariable(i);
    EXPECT_NE(clone, source);
    EXPECT_EQ(clone->Name(), source->Name());
    // Descriptors are compared by address, so the clone must point to the same type object; for
    // the untyped entry both sides are null.
    EXPECT_EQ(clone->DataType(), source->DataType());
    EXPECT_TRUE(TVazDataType::IsEmpty(clone->Value())) << i;
  }
  EXPECT_EQ(Text()->GetWideString(list.GetVariable(1)->Value()), u"csavar") << "the source keeps its value";
  // With three entries the valid indexes are 0 to 2, so 3 and -1 are the nearest ones outside at
  // either end.
  EXPECT_THROW(copy.GetVariable(3), EListError);
  EXPECT_THROW(copy.GetVariable(-1), EListError);
}

TEST(SqlVariableList, NamesAreFoundIgnoringCaseAndAccents) {
  TVazSqlVariableList list;
  list.AddVariable(new TVazSqlVariable(u"ár", Int32()));
  list.AddVariable(new TVazSqlVariable(u"AR", Text()));
  // Both entries match once case and accents are ignored. The second is spelled exactly like the
  // search text but gets no priority: the lower index wins.
  EXPECT_EQ(list.FindVariable(u"AR"), list.GetVariable(0)) << "the first match";
  EXPECT_EQ(list.FindVariable(u"Ár"), list.GetVariable(0));
  EXPECT_EQ(list.FindVariable(u"árak"), nullptr);
  EXPECT_EQ(TVazSqlVariableList().FindVariable(u"x"), nullptr);
}

}  // namespace
}  // namespace vaz
