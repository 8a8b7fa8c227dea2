// Fields: lookup by name, text forms under the format settings, conversions
// and their errors, calculated, lookup and blob fields.
#include <gtest/gtest.h>

#include "platform/dataset/date_time.h"
#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Checks how fields find, convert, format and store values on the five-row product table, which
// the fixture builds anew before each test. A test opens the dataset, moves it into edit or append
// state before writing, and reads the results back through the same field objects. Tests that need
// other columns build a fresh table or add columns before opening. Tests with calculated or lookup
// fields declare their own fields first, which keeps Open from creating default ones.
class Fields : public ProductTable {
 protected:
  // Installed when the fixture is constructed and undone when it is destroyed, so SetUp and the
  // whole test body run with a decimal comma and the dotted date form.
  HungarianSettings settings;
};

TEST_F(Fields, FieldByNameIgnoresCaseAndRaisesForAMissingField) {
  ds->Open();
  EXPECT_EQ(ds->FieldByName("name"), ds->FieldByName("NAME"));
  EXPECT_EQ(ds->FindField("Nope"), nullptr);
  try {
    ds->FieldByName("X");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'X' not found");
  }
  // Once the dataset has a name, the same error carries it as a prefix, which the message checked
  // above lacked.
  ds->SetName("tbl_T_Termek");
  try {
    ds->FieldByName("X");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tbl_T_Termek: Field 'X' not found");
  }
  std::vector<TField*> list;
  // The list follows the order of the names given, not that of the columns, and the blank after
  // the semicolon is ignored. ID therefore comes second.
  ds->GetFieldList(list, "price; id");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->FieldName(), "ID");
  // Several names give an array variant in the order of the names. Element 1 is the price of the
  // first product, 10 * 1.
  Variant both = ds->FieldValues("ID;PRICE");
  EXPECT_EQ(both.ArrayCount(), 2);
  EXPECT_EQ(both[1].ToDouble(), 10.0);
}

TEST_F(Fields, FloatTextIsTheGeneralFormatWithTheLocaleSeparator) {
  ds->Open();
  ds->Edit();
  TField* price = ds->FieldByName("PRICE");
  const struct {
    double value;
    const char* text;
  } cases[] = {{1234.5, "1234,5"}, {0.1 + 0.2, "0,3"}, {-2, "-2"}, {1e20, "1E20"},
               {1.5e-6, "1,5E-6"}, {123456789012345678.0, "1,23456789012346E17"}};
  // Texts carry at most 15 significant digits. 0.1 + 0.2 is slightly above 0.3 in binary yet reads
  // "0,3", and the 18-digit value is rounded to 1,23456789012346E17. Exponents are written without
  // a plus sign or padding zeros.
  for (const auto& c : cases) {
    price->SetAsFloat(c.value);
    EXPECT_EQ(price->AsString(), c.text) << c.value;
  }
  price->SetAsString("12,25");
  EXPECT_EQ(price->AsFloat(), 12.25);
  // With a comma as the decimal separator a point is not accepted as a substitute; the text is
  // refused, not read as 1225.
  EXPECT_THROW(price->SetAsString("12.25"), EConvertError);
  EXPECT_THROW(price->SetAsString("abc"), EConvertError);
  ds->Cancel();
}

TEST_F(Fields, EmptyNumbersReadZeroAndEmptyText) {
  ds->Open();
  // The appended record has no values yet, so each typed read falls back to zero, false or empty
  // text. IsNull and the null variant are what tell a missing number from a stored zero.
  ds->Append();
  TField* id = ds->FieldByName("ID");
  TField* price = ds->FieldByName("PRICE");
  TField* active = ds->FieldByName("ACTIVE");
  EXPECT_TRUE(id->IsNull());
  EXPECT_EQ(id->AsInteger(), 0);
  EXPECT_EQ(price->AsFloat(), 0.0);
  EXPECT_EQ(id->AsString(), "");
  EXPECT_EQ(price->AsString(), "");
  EXPECT_FALSE(active->AsBoolean());
  EXPECT_TRUE(id->Value().IsNull());
  id->SetAsInteger(3);
  // An empty text clears a number field to null. A text field treats it differently and keeps it
  // as a value.
  id->SetAsString("");
  EXPECT_TRUE(id->IsNull());
  ds->Cancel();
}

TEST_F(Fields, BooleanReadsTrueOrFalseAndAcceptsLeadingParts) {
  ds->Open();
  TField* active = ds->FieldByName("ACTIVE");
  // Odd products are active and even ones are not, so the first row reads True and the second
  // False.
  EXPECT_EQ(active->AsString(), "True");
  ds->Next();
  EXPECT_EQ(active->AsString(), "False");
  ds->Edit();
  // The beginning of a word is enough and case does not matter, so "t" stands for True.
  active->SetAsString("t");
  EXPECT_TRUE(active->AsBoolean());
  active->SetAsString("FALSE");
  EXPECT_FALSE(active->AsBoolean());
  try {
    active->SetAsString("igen");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "'igen' is not a valid boolean value for field 'ACTIVE'");
  }
  auto* flag = static_cast<TBooleanField*>(active);
  // The part before the semicolon is the text for true, the part after it the text for false. The
  // pair governs reading and writing alike, so "nem" is now accepted.
  flag->SetDisplayValues("Igen;Nem");
  active->SetAsString("nem");
  EXPECT_EQ(active->AsString(), "Nem");
  ds->Cancel();
}

TEST_F(Fields, IntegerConversionsAndRanges) {
  ds->Open();
  ds->Edit();
  TField* id = ds->FieldByName("ID");
  // Blanks around the digits are ignored.
  id->SetAsString(" 42 ");
  EXPECT_EQ(id->AsInteger(), 42);
  EXPECT_EQ(id->AsFloat(), 42.0);
  id->SetAsFloat(2.5);  // ties round to even
  EXPECT_EQ(id->AsInteger(), 2);
  id->SetValue(Variant("17"));
  EXPECT_EQ(id->AsInteger(), 17);
  try {
    id->SetAsString("4x");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'4x' is not a valid integer value for field 'ID'");
  }
  // The value is above 2147483647, the largest 32-bit integer, and is refused instead of being cut
  // to its low bits.
  EXPECT_THROW(id->SetAsLargeInt(5000000000LL), EDatabaseError);
  auto* ranged = static_cast<TIntegerField*>(id);
  // Setting the limits raises nothing although the field holds 17, which lies outside them. The
  // range is checked on the next assignment, where 11 fails.
  ranged->SetMinValue(1);
  ranged->SetMaxValue(10);
  try {
    id->SetAsInteger(11);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "11 is not a valid value for field 'ID'. The allowed range is 1 to 10");
  }
  // An integer field has no boolean reading, so the access raises instead of treating nonzero as
  // true.
  EXPECT_THROW(id->AsBoolean(), EDatabaseError);
  ds->Cancel();
}

TEST_F(Fields, StringFieldsTruncateToTheirSizeAndConvert) {
  ds->Open();
  ds->Edit();
  TField* name = ds->FieldByName("NAME");
  // The column is declared with size 30, so the 40 characters are cut without an error.
  name->SetAsString(std::string(40, 'x'));
  EXPECT_EQ(name->AsString().size(), 30u);
  // This text has 22 characters but takes 31 bytes in UTF-8, since nine of its letters need two
  // bytes each. It survives whole because the size of 30 counts wide characters, not bytes.
  name->SetAsString("árvíztűrő tükörfúrógép");
  EXPECT_EQ(name->AsWideString(), u"árvíztűrő tükörfúrógép");
  EXPECT_EQ(name->Value().VarType(), TVarType::varOleStr);
  name->SetAsString("12,5");
  EXPECT_EQ(name->AsFloat(), 12.5);
  name->SetAsString("");
  EXPECT_FALSE(name->IsNull());  // an empty text stays a text
  ds->Cancel();
}

// A wide text field set by a variant holds the variant's text cut to its
// size, as when set by a wide text, whatever kind of text the variant holds.
TEST_F(Fields, AWideTextFieldSetByAVariantTruncatesToItsSize) {
  ds->Open();
  ds->Edit();
  TField* name = ds->FieldByName("NAME");
  // The text has 41 characters, and the cut at 30 falls right after "leírás". The second case
  // passes it as UTF-8, where a cut by bytes would end earlier.
  const std::u16string long_text = u"árvíztűrő tükörfúrógép, leírás 0123456789";
  struct Case {
    Variant value;
    std::u16string expected;
  };
  const Case cases[] = {{Variant(long_text), long_text.substr(0, 30)},
                        {Variant(std::string("árvíztűrő tükörfúrógép, leírás 0123456789")), long_text.substr(0, 30)},
                        {Variant(std::u16string(u"C0001234")), u"C0001234"},
                        {Variant(std::u16string()), u""}};
  for (const Case& c : cases) {
    name->SetAsVariant(c.value);
    EXPECT_EQ(name->AsWideString(), c.expected);
    EXPECT_FALSE(name->IsNull());
  }
  ds->Cancel();
}

TEST_F(Fields, DateAndTimeFieldsFollowTheSettings) {
  // Replaces the five-row table with an empty one, so the three columns can be added before
  // opening and no stored row lacks values for them.
  Build(0);
  ds->AddColumn("DAY", ftDate);
  ds->AddColumn("AT", ftTime);
  ds->AddColumn("STAMP", ftDateTime);
  ds->Open();
  ds->Append();
  TField* day = ds->FieldByName("DAY");
  TField* at = ds->FieldByName("AT");
  TField* stamp = ds->FieldByName("STAMP");
  // A TDateTime keeps the day in its whole part and the time in its fraction, so adding the two
  // gives one moment. Each of the three fields receives the same value and shows the part it is
  // made for.
  TDateTime when = EncodeDate(2024, 3, 9) + EncodeTime(7, 5, 3, 0);
  day->SetAsDateTime(when);
  at->SetAsDateTime(when);
  stamp->SetAsDateTime(when);
  EXPECT_EQ(day->AsString(), "2024.03.09.");
  EXPECT_EQ(at->AsString(), "7:05:03");
  EXPECT_EQ(stamp->AsString(), "2024.03.09. 7:05:03");
  EXPECT_EQ(day->AsDateTime(), EncodeDate(2024, 3, 9));  // the day only
  day->SetAsString("2023.12.31.");
  EXPECT_EQ(day->AsDateTime(), EncodeDate(2023, 12, 31));
  EXPECT_THROW(day->SetAsString("2023.13.01."), EConvertError);
  // The display format changes DisplayText alone. Text, the form used for editing, still follows
  // the settings.
  static_cast<TDateTimeField*>(stamp)->DisplayFormat = "yyyy-mm-dd hh:nn";
  EXPECT_EQ(stamp->DisplayText(), "2024-03-09 07:05");
  EXPECT_EQ(stamp->Text(), "2024.03.09. 7:05:03");
  day->Clear();
  EXPECT_EQ(day->AsString(), "");
  ds->Cancel();
}

TEST_F(Fields, GetAndSetTextEventsReplaceTheTexts) {
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  // The flag tells the two callers apart: true for DisplayText, false for Text. The handler can
  // use AsString because that read does not raise this event again.
  name->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "[" : "(") + f->AsString() + (display ? "]" : ")");
  };
  // SetText raises this event and leaves the storing to the handler. The handler stores through
  // SetAsString, which does not come back here.
  name->OnSetText = [](TField* f, const std::string& text) { f->SetAsString(text + "!"); };
  EXPECT_EQ(name->DisplayText(), "[P1]");
  EXPECT_EQ(name->Text(), "(P1)");
  ds->Edit();
  name->SetText("x");
  EXPECT_EQ(name->AsString(), "x!");
  ds->Cancel();
}

TEST_F(Fields, CalculatedFieldsAreComputedForEveryRecord) {
  auto* gross = new TFloatField(ds.get());
  gross->SetFieldName("GROSS");
  // Marks the field as computed, so its value comes from OnCalcFields and not from a stored
  // column.
  gross->SetFieldKind(fkCalculated);
  // Persistent fields: the data fields must be declared too.
  for (const char* n : {"ID", "PRICE"}) {
    TField* f = DefaultFieldClass(n[0] == 'I' ? ftInteger : ftFloat)(ds.get());
    f->SetFieldName(n);
    f->SetDataSet(ds.get());
  }
  gross->SetDataSet(ds.get());
  // Sets the result for whichever record is being calculated. Prices 10 and 20 give 12.7 and 25.4
  // on the first two rows.
  ds->OnCalcFields = [](TDataSet* d) {
    d->FieldByName("GROSS")->SetAsFloat(d->FieldByName("PRICE")->AsFloat() * 1.27);
  };
  ds->Open();
  // Declared fields replace the default ones, so the dataset has just these three. The NAME column
  // exists in the storage but has no field, and looking it up below fails.
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 3);
  EXPECT_EQ(ds->CalcFieldsSize(), 9);
  EXPECT_DOUBLE_EQ(gross->AsFloat(), 12.7);
  ds->Next();
  EXPECT_DOUBLE_EQ(gross->AsFloat(), 25.4);
  ds->Edit();
  ds->FieldByName("PRICE")->SetAsFloat(100);
  EXPECT_DOUBLE_EQ(gross->AsFloat(), 127.0);  // recomputed on the change
  ds->Cancel();
  EXPECT_THROW(ds->FieldByName("NAME"), EDatabaseError);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 3);  // persistent fields stay
}

TEST_F(Fields, LookupFieldsTakeTheirValueFromAnotherDataset) {
  testsupport::TMemoryDataSet units;
  units.AddColumn("CODE", ftInteger);
  units.AddColumn("TEXT", ftString, 10);
  units.SetRows({{Variant(int32_t(1)), Variant("db")}, {Variant(int32_t(2)), Variant("kg")}});
  units.Open();
  // Declaring the lookup field turns default fields off, so the key field ID has to be declared as
  // well for the lookup to find its value.
  for (const char* n : {"ID", "ACTIVE"}) {
    TField* f = DefaultFieldClass(n[0] == 'I' ? ftInteger : ftBoolean)(ds.get());
    f->SetFieldName(n);
    f->SetDataSet(ds.get());
  }
  auto* unit = new TStringField(ds.get());
  unit->SetFieldName("UNIT");
  unit->SetFieldKind(fkLookup);
  unit->SetLookupDataSet(&units);
  // The ID of the current row is searched for in CODE of the other dataset, and TEXT of the match
  // becomes the value. IDs 1 and 2 give "db" and "kg"; ID 3 has no match and leaves the field
  // null.
  unit->KeyFields = "ID";
  unit->LookupKeyFields = "CODE";
  unit->LookupResultField = "TEXT";
  unit->SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(unit->AsString(), "db");
  ds->Next();
  EXPECT_EQ(unit->AsString(), "kg");
  ds->Next();
  EXPECT_TRUE(unit->IsNull());
  // Closes the table while the lookup dataset still exists: units is a local and is destroyed
  // before ds, which belongs to the fixture.
  ds->Close();
}

TEST_F(Fields, BlobFieldsReadAndWriteThroughStreams) {
  Build(1);
  ds->AddColumn("NOTE", ftMemo);
  ds->AddColumn("WNOTE", ftWideMemo);
  ds->AddColumn("PICTURE", ftBlob);
  ds->Open();
  auto* note = static_cast<TBlobField*>(ds->FieldByName("NOTE"));
  TField* wide = ds->FieldByName("WNOTE");
  auto* picture = static_cast<TBlobField*>(ds->FieldByName("PICTURE"));
  EXPECT_TRUE(note->IsBlob());
  // For a blob field the offset is its position among the blob fields, not a place in the record:
  // 0 for NOTE and 2 for PICTURE.
  EXPECT_EQ(note->Offset(), 0);
  EXPECT_EQ(picture->Offset(), 2);
  EXPECT_EQ(ds->BlobFieldCount(), 3);
  EXPECT_TRUE(note->IsNull());
  EXPECT_TRUE(note->AsVariant().IsNull());
  EXPECT_THROW(note->SetAsString("x"), EDatabaseError);  // not editing

  int changes = 0;
  note->OnChange = [&](TField*) { ++changes; };
  ds->Edit();
  note->SetAsString("első sor\nmásodik");
  wide->SetAsWideString(u"őű");
  picture->SetAsBytes({1, 2, 3});
  // The handler belongs to NOTE alone, so the writes to the other two blobs are not counted.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(note->Modified());
  ds->Post();
  EXPECT_EQ(note->AsString(), "első sor\nmásodik");
  EXPECT_EQ(wide->AsWideString(), u"őű");
  // The four base columns and NOTE come first, so WNOTE is at index 5. It is stored as UTF-16 with
  // the low byte first: U+0151 becomes 51 01 and U+0171 becomes 71 01.
  EXPECT_EQ(ds->StoredRow(0)[5].ToBytes(), (std::vector<uint8_t>{0x51, 0x01, 0x71, 0x01}));
  TMemoryStream out;
  picture->SaveToStream(out);
  EXPECT_EQ(out.Data(), (std::vector<uint8_t>{1, 2, 3}));
  auto stream = ds->CreateBlobStream(picture, bmRead);
  // Seeking to the end returns the new position, which is the length of the blob.
  EXPECT_EQ(stream->Seek(0, TSeekOrigin::soEnd), 3);

  ds->Edit();
  note->Clear();
  ds->Post();
  EXPECT_TRUE(note->IsNull());
}

TEST_F(Fields, ADatasetCreatesAFieldClassForEveryTableType) {
  const TFieldType types[] = {ftString,  ftWideString, ftSmallint, ftInteger, ftWord,     ftAutoInc,
                              ftLargeint, ftFloat,     ftCurrency, ftBCD,     ftBoolean,  ftDate,
                              ftTime,    ftDateTime,   ftBytes,    ftVarBytes, ftBlob,    ftMemo,
                              ftGraphic, ftFmtMemo,    ftGuid,     ftFixedChar, ftWideMemo, ftFixedWideChar};
  for (TFieldType type : types) {
    SCOPED_TRACE(FieldTypeName(type));
    TFieldClass make = DefaultFieldClass(type);
    ASSERT_NE(make, nullptr);
    // Without an owner the field belongs to the caller, so the unique_ptr deletes it at the end of
    // each round.
    std::unique_ptr<TField> f(make(nullptr));
    if (type != ftFixedChar && type != ftFixedWideChar && type != ftFmtMemo) {
      EXPECT_EQ(f->DataType(), type);
    }
  }
  // A type without a field class gives a null maker and no exception, so callers have to test the
  // result.
  EXPECT_EQ(DefaultFieldClass(ftCursor), nullptr);
}

TEST_F(Fields, GuidFieldsHoldTheirTextForm) {
  Build(0);
  ds->AddColumn("KEY", ftGuid);
  ds->Open();
  ds->Append();
  auto* key = static_cast<TGuidField*>(ds->FieldByName("KEY"));
  // The text form has 32 hexadecimal digits, 4 hyphens and 2 braces, 38 characters in all.
  EXPECT_EQ(key->Size(), 38);
  TGUID g = StringToGUID("{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  key->SetAsGuid(g);
  EXPECT_EQ(key->AsString(), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(key->AsGuid(), g);
  ds->Cancel();
}

}  // namespace
}  // namespace plat::dataset
