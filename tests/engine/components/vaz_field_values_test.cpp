// Field values per column type: written through the fields, posted, read
// back after reopening the table.
#include "engine/components/vaz_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/components/component_errors.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/format_settings.h"
#include "platform/os/float_text.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::EncodeDate;
using plat::dataset::EncodeTime;
using plat::dataset::Variant;

// Fixture for the first group of tests. SetUp builds the table TYPES with a column for each type
// under test, opens the database component on the temporary folder and then the table through it.
// Tests write through the fields and mostly go through Store, which posts, reopens and leaves the
// cursor on the new record. Records add up within one test, since Store appends and nothing is
// removed.
class FieldValues : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    // TM and TS share the type ctTime and differ in the third argument, 2 against 3; the rounding
    // test finds TM keeping whole minutes and TS whole seconds. R comes without kNullable, so it
    // refuses null and Store has to fill it.
    const TVazFieldSpec fields[] = {
        Field(u"S", ctString, 40, {}, kNullable),      Field(u"I", ctLongInt, 0, {}, kNullable),
        Field(u"SI", ctInt16, 0, {}, kNullable),       Field(u"F", ctFloat, 2, {}, kNullable),
        Field(u"B", ctByte, 0, {}, kNullable),         Field(u"BO", ctBoolean, 0, {}, kNullable),
        Field(u"D", ctDate, 0, {}, kNullable),         Field(u"TM", ctTime, 2, {}, kNullable),
        Field(u"TS", ctTime, 3, {}, kNullable),        Field(u"DT", ctDateTime, 0, {}, kNullable),
        Field(u"WS", ctWideString, 30, {}, kNullable), Field(u"LI", ctInt64, 0, {}, kNullable),
        Field(u"G", ctGuid, 0, {}, kNullable),         Field(u"E", ctEnum, 0, u"egy,ketto,harom", kNullable),
        Field(u"M", ctMemo, 0, {}, kNullable),         Field(u"R", ctLongInt, 0, {}, 0)};
    CreateTable(u"TYPES", fields, {});
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path());
    db.Open();
    table.SetDatabaseName("DB");
    table.SetTableName("TYPES");
    table.Open();
  }

  void TearDown() override {
    // The reverse of SetUp: the table goes before the database it was opened through, and the base
    // class comes last.
    table.Close();
    db.Close();
    ComponentTest::TearDown();
  }

  // Appends a record with one value (and the required R), reopens the
  // table and stands on that record.
  void Store(const std::string& field, const Variant& value) {
    table.Append();
    // R is the required column; the field under test is the only other one set, so the remaining
    // columns of the record stay null.
    table.FieldByName("R")->SetAsInteger(1);
    table.FieldByName(field)->SetValue(value);
    table.Post();
    Reopen();
    // The table was created without keys, and the callers rely on Last() finding the record
    // appended a moment ago.
    table.Last();
  }
  // Closing and opening makes later reads come from the stored table and not from the record
  // buffer the value was written to.
  void Reopen() {
    table.Close();
    table.Open();
  }

  TVazDatabase db;
  TVazTable table;
};

TEST_F(FieldValues, EachTypeReadsBackWhatWasWritten) {
  struct Case {
    const char* field;
    Variant value;
    // Empty for the date cases: the loop then compares the value as a date-time number instead of
    // as text.
    std::string text;
  };
  // Several values sit where a wrong width or sign would show: 200 does not fit a signed byte, and
  // 1 << 40 = 1099511627776 does not fit 32 bits. F gives "12" for 12.0, without padding to two
  // decimals. The DT case carries 160 milliseconds that have to survive, on a leap day.
  const std::vector<Case> cases = {
      {"S", Variant("árvíztűrő tükörfúrógép"), "árvíztűrő tükörfúrógép"},
      {"I", Variant(int32_t{-123456}), "-123456"},
      {"SI", Variant(int32_t{-1234}), "-1234"},
      {"F", Variant(12.0), "12"},
      {"B", Variant(int32_t{200}), "200"},
      {"BO", Variant(true), "True"},
      {"D", Variant::FromDate(EncodeDate(2015, 6, 14)), ""},
      {"WS", Variant(u"Őrült ügyes tű"), "Őrült ügyes tű"},
      {"LI", Variant(int64_t{1} << 40), "1099511627776"},
      {"G", Variant("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"},
      {"E", Variant("ketto"), "ketto"},
      {"DT", Variant::FromDate(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 160)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Store(c.field, c.value);
    EXPECT_FALSE(table.FieldByName(c.field)->IsNull());
    if (c.text.empty()) {
      // Date-times are doubles, so they are compared with a tolerance. Taken in days, 1e-9 is
      // about 0.09 ms, tight enough to notice a lost millisecond.
      EXPECT_NEAR(table.FieldByName(c.field)->AsDateTime(), c.value.ToDateTime(), 1e-9);
    } else {
      EXPECT_EQ(table.FieldByName(c.field)->AsString(), c.text);
    }
  }
}

// An empty string is a value of its own and must not turn into null on the way through the table.
// The fields Store did not set show the other side: they read back as null.
TEST_F(FieldValues, EmptyTextIsNotNull) {
  Store("S", Variant(""));
  EXPECT_FALSE(table.FieldByName("S")->IsNull());
  EXPECT_EQ(table.FieldByName("S")->AsString(), "");
  EXPECT_TRUE(table.FieldByName("WS")->IsNull());
  EXPECT_TRUE(table.FieldByName("D")->IsNull());
}

TEST_F(FieldValues, TimesAreRoundedToTheColumnsPrecision) {
  struct Case {
    const char* field;
    double time;
    double stored;
  };
  // Rounding goes to the nearest unit, with half going up: 10:15:30 becomes 10:16. 23:59:45 rounds
  // up past the end of the day and wraps to 0:00. 10:15:29.600 in TM gives 10:15, so the value is
  // rounded once; going through seconds first would make it 10:15:30 and then 10:16.
  const std::vector<Case> cases = {
      {"TM", EncodeTime(23, 59, 45, 0), EncodeTime(0, 0, 0, 0)},
      {"TM", EncodeTime(10, 15, 29, 600), EncodeTime(10, 15, 0, 0)},
      {"TM", EncodeTime(10, 15, 30, 0), EncodeTime(10, 16, 0, 0)},
      {"TS", EncodeTime(10, 15, 29, 600), EncodeTime(10, 15, 30, 0)},
  };
  for (const Case& c : cases) {
    Store(c.field, Variant::FromDate(c.time));
    EXPECT_NEAR(table.FieldByName(c.field)->AsDateTime(), c.stored, 1e-9) << c.field << " " << c.time;
  }
}

TEST_F(FieldValues, NullIntoARequiredFieldStoresNothing) {
  table.Append();
  // Both ways of writing null are refused at the assignment itself, before any Post.
  EXPECT_THROW(table.FieldByName("R")->Clear(), EDatabaseError);
  EXPECT_THROW(table.FieldByName("R")->SetValue(Variant::Null()), EDatabaseError);
  table.Cancel();
  // The count is taken after a reopen, so it shows what the table holds once the appended record
  // has been cancelled.
  Reopen();
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(FieldValues, ACharacterTheCodePageLacksIsRefused) {
  table.Append();
  table.FieldByName("R")->SetAsInteger(1);
  try {
    // S is a ctString column, held in a code page. The accented letter of the first word passes;
    // the first character without a place in the code page is the one the message must name, both
    // as itself and as its code point U+6771.
    table.FieldByName("S")->SetAsString("Tokió 東京");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("東"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("U+6771"), std::string::npos) << e.Message();
  }
  // A refused assignment leaves the field as it was, here null, and the record can still be
  // cancelled.
  EXPECT_TRUE(table.FieldByName("S")->IsNull());
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(FieldValues, AnUnknownEnumerationTextIsRefused) {
  table.Append();
  // The column's list is egy,ketto,harom; a text outside it is refused when assigned, not when
  // posted.
  EXPECT_THROW(table.FieldByName("E")->SetAsString("negy"), EDatabaseError);
  table.Cancel();
}

// A text field's AsString reads its text straight from the record: the
// text its value gives, in browse, edit, insert, key and filter state, for
// texts at odd and even places of the record, texts shorter and longer than
// the stack buffer they are read through, empty texts and no value.
class TextFields : public ComponentTest {
 protected:
  // There is no SetUp here: a test first creates its own table and then calls OpenTable, and this
  // closes both in reverse order.
  void TearDown() override {
    table.Close();
    db.Close();
    ComponentTest::TearDown();
  }
  // The table of that name through a database component on the folder.
  void OpenTable(const std::string& name) {
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path());
    db.Open();
    table.SetDatabaseName("DB");
    table.SetTableName(name);
    table.Open();
  }
  TVazDatabase db;
  TVazTable table;
};

TEST_F(TextFields, AsStringIsTheTextOfTheValue) {
  const TVazFieldSpec fields[] = {Field(u"B", ctByte, 0, {}, kNullable), Field(u"S", ctString, 40, {}, kNullable),
                                  Field(u"WS", ctWideString, 30, {}, kNullable),
                                  Field(u"B2", ctByte, 0, {}, kNullable),
                                  Field(u"WL", ctWideString, 200, {}, kNullable)};
  CreateTable(u"TX", fields, {});
  OpenTable("TX");
  struct Case {
    std::string s;
    std::u16string ws, wl;
  };
  // Texts that fill their columns stand beside empty and short ones: 40 characters in S, 30 in WS,
  // 200 in WL. Lengths change in UTF-8: 30 euro signs take 90 bytes, 200 times ű takes 400. The
  // last WL is 129 letters and a surrogate pair, 131 units in all.
  const std::vector<Case> cases = {
      {"", u"", u""},
      {"árvíztűrő tükörfúrógép", u"Őrült ügyes tű \U0001F600", std::u16string(200, u'ű')},
      {std::string(40, 'x'), std::u16string(30, u'\u20ac'), u"rövid"},
      {"a", u"b", std::u16string(129, u'c') + u"\U0001F600"},
  };
  using plat::dataset::Utf16ToUtf8;
  // Checks each text twice: against the case, and against the text of the field's variant, with a
  // null variant counting as empty. Both routes must agree in whatever state the table is in.
  auto expect_texts = [&](const Case& c, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(table.FieldByName("S")->AsString(), c.s);
    EXPECT_EQ(table.FieldByName("WS")->AsString(), Utf16ToUtf8(c.ws));
    EXPECT_EQ(table.FieldByName("WL")->AsString(), Utf16ToUtf8(c.wl));
    for (const char* name : {"S", "WS", "WL"}) {
      plat::dataset::TField* field = table.FieldByName(name);
      const Variant value = field->AsVariant();
      EXPECT_EQ(field->AsString(), value.IsNull() ? std::string() : value.ToString()) << name;
    }
  };
  for (const Case& c : cases) {
    table.Append();
    table.FieldByName("S")->SetAsString(c.s);
    table.FieldByName("WS")->SetAsWideString(c.ws);
    table.FieldByName("WL")->SetAsWideString(c.wl);
    // Read before Post, so the text comes from the record still being inserted.
    expect_texts(c, "insert");
    table.Post();
  }
  // A record without values.
  table.Append();
  table.FieldByName("B")->SetAsInteger(1);
  table.Post();
  table.Close();
  table.Open();
  table.First();
  // Relies on the records coming back in the order they were appended. One Next() per case leaves
  // the cursor on the record without values, which the loop below checks.
  for (const Case& c : cases) {
    expect_texts(c, "browse");
    table.Next();
  }
  for (const char* name : {"S", "WS", "WL"}) {
    EXPECT_TRUE(table.FieldByName(name)->IsNull()) << name;
    EXPECT_EQ(table.FieldByName(name)->AsString(), "") << name;
  }
  // Editing reads the changed record.
  table.First();
  table.Edit();
  table.FieldByName("WS")->SetAsString("új szöveg");
  table.FieldByName("S")->Clear();
  EXPECT_EQ(table.FieldByName("WS")->AsString(), "új szöveg");
  EXPECT_EQ(table.FieldByName("S")->AsString(), "");
  table.Cancel();
  // cases[0] holds three empty texts, so the text written to WS during the edit must be gone
  // again.
  expect_texts(cases[0], "cancelled");
  // The key buffer.
  table.SetKey();
  table.FieldByName("WL")->SetAsString("kulcs");
  EXPECT_EQ(table.FieldByName("WL")->AsString(), "kulcs");
  EXPECT_EQ(table.FieldByName("WS")->AsString(), "");
  table.Cancel();
  // The record a filter is offered.
  std::vector<std::string> offered;
  table.SetOnFilterRecord([&](plat::dataset::TDataSet* dataset, bool& accept) {
    offered.push_back(dataset->FieldByName("WS")->AsString());
    accept = true;
  });
  table.SetFiltered(true);
  // The empty body is intended: moving through the table is what makes the filter handler run.
  for (table.First(); !table.Eof(); table.Next()) {
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(Utf16ToUtf8(c.ws));
  expected.push_back("");
  // Looks each text up instead of comparing the lists, so the handler may be offered a record more
  // than once.
  for (const std::string& text : expected)
    EXPECT_NE(std::find(offered.begin(), offered.end(), text), offered.end()) << text;
}

// A float field's AsFloat and AsString read the number straight from the
// record: the value and its text as the field's variant gives them, in
// insert, browse, edit, key and filter state, and nothing without a value.
using FloatFields = TextFields;

TEST_F(FloatFields, AsFloatAndAsStringAreTheValue) {
  const TVazFieldSpec fields[] = {Field(u"B", ctByte, 0, {}, kNullable), Field(u"F", ctFloat, 2, {}, kNullable)};
  CreateTable(u"TF", fields, {});
  OpenTable("TF");
  // Precision() is needed for the expected text, hence the cast to the float field class.
  auto* field = dynamic_cast<plat::dataset::TFloatField*>(table.FieldByName("F"));
  ASSERT_NE(field, nullptr);
  // An empty optional stands for no value: the variant is null, the number reads 0.0 and the text
  // is empty. Otherwise the numbers must match exactly, so 123456.78 and 1e-7 have to come back as
  // the same doubles.
  auto expect_value = [&](std::optional<double> value, const char* where) {
    SCOPED_TRACE(where);
    const Variant through_variant = field->AsVariant();
    if (!value) {
      EXPECT_TRUE(through_variant.IsNull());
      EXPECT_EQ(field->AsFloat(), 0.0);
      EXPECT_EQ(field->AsString(), "");
      return;
    }
    EXPECT_EQ(field->AsFloat(), *value);
    EXPECT_EQ(through_variant.ToDouble(), *value);
    // The expected text uses the decimal separator in force, so the check holds under any format
    // settings.
    EXPECT_EQ(field->AsString(), plat::os::FormatFloatGeneral(*value, field->Precision(),
                                                              plat::dataset::FormatSettings().DecimalSeparator));
  };
  // 0.0 and the missing value both give AsFloat 0.0; the null check and the text tell them apart.
  const std::vector<std::optional<double>> values = {1.25, -0.5, 0.0, 123456.78, std::nullopt, 1e-7};
  for (const auto& value : values) {
    table.Append();
    table.FieldByName("B")->SetAsInteger(1);
    if (value) field->SetAsFloat(*value);
    expect_value(value, "insert");
    table.Post();
  }
  table.Close();
  table.Open();
  // The field is fetched again after the reopen instead of relying on the pointer from the first
  // opening.
  field = dynamic_cast<plat::dataset::TFloatField*>(table.FieldByName("F"));
  table.First();
  for (const auto& value : values) {
    expect_value(value, "browse");
    table.Next();
  }
  table.First();
  table.Edit();
  field->SetAsFloat(7.5);
  expect_value(7.5, "edit");
  field->Clear();
  expect_value(std::nullopt, "edit, cleared");
  table.Cancel();
  expect_value(values[0], "cancelled");
  table.SetKey();
  field->SetAsFloat(3.75);
  expect_value(3.75, "key");
  table.Cancel();
  std::vector<double> offered;
  table.SetOnFilterRecord([&](plat::dataset::TDataSet* dataset, bool& accept) {
    offered.push_back(dataset->FieldByName("F")->AsFloat());
    accept = true;
  });
  table.SetFiltered(true);
  for (table.First(); !table.Eof(); table.Next()) {
  }
  // A record without a value is offered as 0.0, the same number as the stored zero.
  for (const auto& value : values)
    EXPECT_NE(std::find(offered.begin(), offered.end(), value.value_or(0.0)), offered.end()) << value.value_or(0.0);
}

}  // namespace
}  // namespace vaz::components::testing
