// Tables of the older levels 1 to 4 made through the catalog: the records
// survive a reopen, the packed header holds its fields where the level puts
// them, and passwords and encryption follow the level's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/heap_data_file.h"
#include "tests/engine/catalog/local_catalog_fixture.h"

namespace vaz::testing_support {
namespace {

using testsupport::StubCalculation;

// Column numbers count from 1 in the order in which AddLevelColumns adds the columns, so the two
// must change together. The last, cDupla, is 8, which is also the column count expected in the
// file header.
enum : int16_t { cAz = 1, cNev, cDb, cAr, cDatum, cTipus, cLeir, cDupla };
constexpr int32_t kRows = 1000;
// Record i, counted from 0, gets the id kFirstId + i: the one with i = 7 reads 107, and after 1000
// records the next id in the file is 1100.
constexpr int32_t kFirstId = 100;

// Record id from 100, String 20, Int16, Float scale 2, Date, Enum of three
// values, Memo and a calculated Int16.
void AddLevelColumns(TVazColumnDefs& defs, int16_t level) {
  auto* id = new TVazRecordIdColumnDef(u"AZ", TVazDataType::GetDataType(ctRecordId, false, level), 0, u"");
  id->StartValue = kFirstId;
  defs.Add(id);
  defs.Add(u"NEV", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", level), 0);
  defs.Add(u"DB", TVazDataType::GetDataType(ctInt16, false, level), 0);
  defs.Add(u"AR", TVazDataType::GetFloatType(ctFloat, false, 2, level), 0);
  defs.Add(u"DATUM", TVazDataType::GetDateTimeType(ctDate, false, 0, level), 0);
  defs.Add(new TVazEnumColumnDef(u"TIPUS", u"Egy,Ketto,Harom", 0, level));
  defs.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", level), 0);
  // Add returns the new column's number, which is needed to fetch the definition again and attach
  // the calculation. The source text "DB*2" is stored with the table and compared after the
  // reopen.
  const int32_t calculated = defs.Add(u"DUPLA", TVazDataType::GetDataType(ctInt16, false, level), kColCalcOnWrite);
  defs.GetColumnDef(calculated)->SetCalculation(new StubCalculation(tesRuzurAZ, u"DB*2"));
}

// A calculation that doubles DB, standing in for the language that would
// compile the stored text.
class TDoubling : public StubCalculation {
 public:
  TDoubling(TVazCatalog& catalog, TVazExpressionSyntax kind, std::u16string source)
      : StubCalculation(kind, std::move(source)), catalog_(catalog) {}
  TVazCalculation* Clone() const override { return new TDoubling(catalog_, Kind(), Source()); }
  void Prepare(TVazRltnIdx, TVazPrepareOptions) override {
    // The result type is the same at every table level, so the stored column has to take a level 6
    // value even in a level 1 table.
    ForceResultType(TVazDataType::GetDataType(ctInt16, true, 6));
  }
  // DB is read from the record buffer being written, not from an accessor. For DB = 7 the column
  // gets 14, and the largest value, 2 * 999 = 1998, still fits an Int16.
  void Calculate(TVazRltnIdx rltn_idx, const void* rec_buffer, TVazDataValue& value) override {
    int16_t db = 0;
    catalog_.GetRelation(rltn_idx)->GetInt16(rec_buffer, cDb, db);
    ResultType()->SetInteger(value, 2 * db);
  }

 private:
  // Held by reference and shared by every clone, so the catalog must outlive all calculations made
  // for it.
  TVazCatalog& catalog_;
};

// Reads the whole file as raw bytes, zeros included. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t Int32At(const std::string& bytes, size_t at) { return TvwMemory::ReadInt32(bytes.data(), static_cast<int32_t>(at)); }
// ReadInt16 gives a signed value; the cast keeps stored values above 32767 from turning negative
// in the comparisons.
uint16_t UInt16At(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(TvwMemory::ReadInt16(bytes.data(), static_cast<int32_t>(at)));
}

class TableLevels : public LocalCatalogTest {
 protected:
  // The hook looks at catalog_ only when a calculation is created, so it can be set here, before a
  // test has called OpenCatalog.
  TableLevels() {
    Services().OnCreateCalculation = [this](TVazExpressionSyntax kind, const std::u16string& source) {
      return new TDoubling(*catalog_, kind, source);
    };
  }

  // Makes a table with the same eight columns and the index NEVX at any level, so the tests differ
  // only in level, encryption and key. Returns CreateTable's code: 0 when made, negative when
  // refused.
  int16_t Create(const std::u16string& name, int16_t level, TVazEncryptionMethod method = temNone,
                 const std::u16string& key = u"") {
    TVazColumnDefs columns;
    AddLevelColumns(columns, level);
    TVazNamedDefs indexes;
    indexes.Add(new TVazSortDef(u"NEVX", u"NEV", false, false));
    return catalog_->CreateTable(name, u"", method, key, level, 5000, columns, nullptr, nullptr, nullptr, &indexes,
                                 rfmAll, nullptr);
  }
};

TEST_F(TableLevels, EachOldLevelKeepsItsRecordsAndLaysOutItsHeader) {
  // Offsets of the header fields: a 4-byte record count, then the 2-byte record size and column
  // count, then the index directory. The first column record starts at dir_at + dir_size, which is
  // 81, 691, 695 and 2274 for levels 1 to 4. From level 3 on, the count and all that follows sit 4
  // bytes further.
  struct Level {
    int16_t level;
    size_t count_at, size_at, columns_at, dir_at, dir_size;
  } levels[] = {{1, 6, 10, 12, 14, 67}, {2, 6, 10, 12, 14, 677}, {3, 10, 14, 16, 18, 677}, {4, 10, 14, 16, 22, 2252}};
  TVazCatalog& catalog = OpenCatalog();
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    const std::u16string name = u"x" + std::u16string(1, static_cast<char16_t>(u'0' + l.level));
    ASSERT_EQ(Create(name, l.level), 0) << LastErrorText();
    ASSERT_TRUE(session_.Exists(Utf16ToUtf8(name) + ".dat"));
    TVazRltnIdx idx = catalog.OpenTable(name, u"", kAccessRights, true, false, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    TVazAccessor* a = catalog.GetAccessor(idx);
    // AZ and DUPLA are not set here: the id is given by the table and DUPLA is calculated on
    // write.
    for (int32_t i = 0; i < kRows; ++i) {
      ASSERT_EQ(a->Append(), 0) << LastErrorText();
      ASSERT_EQ(a->SetAsStringA(cNev, "P\xE9nz " + std::to_string(i), false), 0);
      ASSERT_EQ(a->SetAsStringA(cDb, std::to_string(i), false), 0);
      ASSERT_EQ(a->SetAsStringA(cAr, std::to_string(i) + ".25", false), 0);
      ASSERT_EQ(a->SetAsStringA(cDatum, "15.03.2024", false), 0);
      ASSERT_EQ(a->SetAsStringA(cTipus, i % 3 == 0 ? "Egy" : i % 3 == 1 ? "Ketto" : "Harom", false), 0);
      ASSERT_EQ(a->SetMemo(cLeir, "Le\xEDr\xE1s " + std::to_string(i)), 0);
      ASSERT_EQ(a->Post(), 0) << LastErrorText();
    }
    const std::vector<std::string> written = Rows(idx);
    ASSERT_EQ(written.size(), static_cast<size_t>(kRows));
    // Traced for i = 7: the id is 100 + 7, 7 % 3 = 1 picks Ketto, and DUPLA is 2 * 7 = 14.
    EXPECT_EQ(written[7], "107|P\xE9nz 7|7|7.25|15.03.2024|Ketto|Le\xEDr\xE1s 7|14|") << written[7];
    // Closed and opened again, so that the rows compared below come from the file and not from the
    // state of the first opening.
    ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);

    idx = catalog.OpenTable(name, u"", kAccessRights, true, false, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(idx));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Level(), l.level);
    EXPECT_EQ(Rows(idx), written);
    EXPECT_EQ(table->GetColumnDef(cDupla)->CalculationSource(), u"DB*2");
    EXPECT_EQ(table->GetColumnDef(cTipus)->DataType->ColumnType(), ctEnum);
    // The index over NEV still orders the records.
    const TVazIndexNo by_name = table->GetIndexNo(u"NEVX");
    ASSERT_GE(by_name, 0);
    {
      // The accessor lives in its own block, so it is gone before the relation under it is closed.
      TVazAccessor ordered(table, u"ordered");
      ordered.SetAccess(tatIndex, by_name, false);
      int32_t seen = 0;
      std::string previous;
      // First and Next return a negative value when there is no further record, which ends the
      // walk. Comparing bytes is enough for the order here, because all texts share the same
      // beginning and differ only in digits: "10" comes before "2".
      for (int16_t r = ordered.First(); r >= 0; r = ordered.Next(), ++seen) {
        std::string text;
        ordered.GetAsString(cNev, text);
        EXPECT_LE(previous, text);
        previous = text;
      }
      EXPECT_EQ(seen, kRows);
      // Found through the index by its text.
      ASSERT_EQ(ordered.LocateRecord(by_name, u"P\u00e9nz 7", u','), 1);
      std::string found;
      ordered.GetAsString(cNev, found);
      EXPECT_EQ(found, "P\xE9nz 7");
      ordered.GetAsString(cDb, found);
      EXPECT_EQ(found, "7");
    }
    auto* heap = dynamic_cast<TVazHeapDataFile*>(table->DataFile());
    ASSERT_NE(heap, nullptr);
    // Slot offset and record size are taken while the table is open, because heap and table may
    // not be used after the close below. The close also has to come before the file is read as raw
    // bytes.
    const int64_t slot1 = heap->FileOffset();
    const int32_t record_size = table->RecordSize();
    ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);

    const std::string bytes = FileBytes(session_.Dir() + "/" + Utf16ToUtf8(name) + ".dat");
    EXPECT_EQ(Int32At(bytes, 0), static_cast<int32_t>(kHeapFileMagic));
    EXPECT_EQ(UInt16At(bytes, 4), l.level);
    EXPECT_EQ(Int32At(bytes, l.count_at), kRows);
    EXPECT_EQ(UInt16At(bytes, l.size_at), record_size);
    EXPECT_EQ(UInt16At(bytes, l.columns_at), 8);
    // One index name in the directory, and the first column record right
    // after it.
    EXPECT_EQ(UInt16At(bytes, l.dir_at), 1);
    // The directory starts with its 2-byte count of names, so the first name is at dir_at + 2: a
    // length byte of 4, then NEVX.
    EXPECT_EQ(bytes.substr(l.dir_at + 2, 5), std::string("\x04NEVX", 5));
    const size_t first_column = l.dir_at + l.dir_size;
    // Up to level 3 the length of the name AZ comes after two zero bytes; at level 4 the record
    // begins with it, and one zero byte stands before the name. The strings are built with an
    // explicit size because they contain zeros, and "\x02" is kept apart from "AZ" because the A
    // would otherwise be read as a hex digit of the escape.
    if (l.level <= 3)
      EXPECT_EQ(bytes.substr(first_column, 5), std::string("\0\0\x02" "AZ", 5));
    else
      EXPECT_EQ(bytes.substr(first_column, 4), std::string("\x02\0AZ", 4));
    // The next record id: the 4 bytes right before slot 1.
    EXPECT_EQ(Int32At(bytes, static_cast<size_t>(slot1 - 4)), kFirstId + kRows);
    // Only a lower bound: the file must hold all 1000 record slots from slot 1 on, but may be
    // longer.
    EXPECT_GE(bytes.size(), static_cast<size_t>(slot1) + static_cast<size_t>(kRows) * record_size);
    // Level 1 stores its texts in code page 850, where "\u00e9" is 0x82.
    const bool oem = l.level == 1;
    // The leading 7 is the stored length, so what matches is one of the seven-character texts
    // ending in 70 to 79, not the six-character one ending in 7. Both spellings are searched for,
    // so a file with the wrong code page fails twice.
    EXPECT_EQ(bytes.find(std::string("\x07P\x82nz 7")) != std::string::npos, oem);
    EXPECT_EQ(bytes.find(std::string("\x07P\xE9nz 7")) != std::string::npos, !oem);
    // Below level 4 an index file is named by its index alone (NEVX.ind):
    // the next level's table, with an index of the same name, may not take
    // this table's file, so this one goes first.
    ASSERT_EQ(catalog.DeleteTable(name, u"", rfmAll, {}), 0) << LastErrorText();
  }
}

// A level-1 table whose names another program wrote in code page 850: they
// read as ANSI and UTF-16 text, export once converted, and an index built
// over them finds each by its text.
TEST_F(TableLevels, CodePage850TextsWrittenElsewhereReadAndIndexAtLevelOne) {
  struct Name {
    const char* oem;   // the bytes in the file
    const char* ansi;  // Windows code page
    const char16_t* text;
  } names[] = {
      {"\x99r\x94m", "\xD6r\xF6m", u"\u00d6r\u00f6m"},
      {"K\x82k \x81r", "K\xE9k \xFCr", u"K\u00e9k \u00fcr"},
      {"\x90l\xA0s", "\xC9l\xE1s", u"\u00c9l\u00e1s"},
      {"Alma", "Alma", u"Alma"},
  };
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  columns.Add(u"NEV", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", 1), 0);
  columns.Add(u"DB", TVazDataType::GetDataType(ctInt16, false, 1), 0);
  ASSERT_EQ(catalog.CreateTable(u"Regi", u"", temNone, u"", 1, 100, columns, nullptr, nullptr, nullptr, nullptr, rfmAll,
                                nullptr),
            0)
      << LastErrorText();
  // Placeholders of the same lengths, overwritten in the file afterwards.
  TVazRltnIdx idx = catalog.OpenTable(u"Regi", u"", kAccessRights, true, false, false);
  ASSERT_GT(idx, 0) << LastErrorText();
  {
    TVazAccessor a(catalog.GetRelation(idx), u"fill");
    // Record i gets a run of the letter 'a' + i as long as its final text: "aaaa", "bbbbbb",
    // "cccc", "dddd". The different letters make each one easy to find in the file.
    for (size_t i = 0; i < std::size(names); ++i) {
      ASSERT_EQ(a.Append(), 0) << LastErrorText();
      ASSERT_EQ(a.SetAsStringA(1, std::string(std::strlen(names[i].oem), static_cast<char>('a' + i)), false), 0);
      ASSERT_EQ(a.SetAsStringA(2, std::to_string(i), false), 0);
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
  }
  ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);
  const std::string path = session_.Dir() + "/Regi.dat";
  std::string bytes = FileBytes(path);
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string oem = names[i].oem;
    // The length byte is part of the search, for i = 1 a 6 followed by "bbbbbb". Only the letters
    // after it are replaced, so the length stays right and nothing in the file moves.
    const size_t at =
        bytes.find(std::string(1, static_cast<char>(oem.size())) + std::string(oem.size(), static_cast<char>('a' + i)));
    ASSERT_NE(at, std::string::npos) << i;
    bytes.replace(at + 1, oem.size(), oem);
  }
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the table is opened again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  idx = catalog.OpenTable(u"Regi", u"", kAccessRights, true, false, false);
  ASSERT_GT(idx, 0) << LastErrorText();
  TVazRelation* table = catalog.GetRelation(idx);
  // The index is built only now, because one made with the table would hold the placeholders as
  // its keys. The result is the index number, or negative on failure, so it is checked before the
  // cast.
  const int16_t created = table->CreateIndex(u"NEVX", u"NEV", false, 100, nullptr);
  ASSERT_GE(created, 0) << LastErrorText();
  const auto by_name = static_cast<TVazIndexNo>(created);
  {
    TVazAccessor a(table, u"read");
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
    for (size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(i);
      // The search text is UTF-16 while the stored bytes are code page 850, so a match needs the
      // index and the search to agree on the conversion.
      ASSERT_EQ(a.LocateRecord(by_name, names[i].text, u','), 1);
      std::string ansi;
      a.GetAsString(1, ansi);
      EXPECT_EQ(ansi, names[i].ansi);
      std::u16string wide;
      a.GetAsString(1, wide);
      EXPECT_EQ(wide, names[i].text);
      a.GetAsString(2, ansi);
      EXPECT_EQ(ansi, std::to_string(i));
      // The export converts the stored bytes once.
      ASSERT_EQ(table->ReadRecord(static_cast<int32_t>(i + 1), record.data()), 0);
      char text[32] = {};
      int16_t indicator = 0;
      // Format 3 asks for the field as text. Converting the bytes twice would give other
      // characters than the expected ANSI text.
      ASSERT_EQ(table->GetRecordField(record.data(), 1, 3, text, sizeof text, indicator), 0);
      EXPECT_EQ(std::string(text), names[i].ansi);
      EXPECT_EQ(indicator, 1);
    }
    // The index walk meets every record once.
    a.SetAccess(tatIndex, by_name, false);
    std::vector<std::string> walked;
    for (int16_t r = a.First(); r >= 0; r = a.Next()) {
      std::string text;
      a.GetAsString(1, text);
      walked.push_back(text);
    }
    // The total count together with one hit for each name rules out both a missed record and one
    // met twice.
    EXPECT_EQ(walked.size(), std::size(names));
    for (const Name& n : names) EXPECT_EQ(std::count(walked.begin(), walked.end(), n.ansi), 1) << n.ansi;

    // A value of another type written into the field lands in code page 850.
    ASSERT_EQ(a.LocateRecord(by_name, u"Alma", u','), 1);
    ASSERT_EQ(a.Edit(), 0) << LastErrorText();
    const TVazDataType* wide_type = TVazDataType::GetStringType(ctWideString, false, 10, u"", 6);
    TVazDataValue value;
    // InitValue must come before the value is first set, and DoneValue after its last use, which
    // is once PutFieldValue has taken it over into the record.
    TVazDataType::InitValue(value);
    wide_type->SetWideString(value, u"\u00dcgy");
    EXPECT_EQ(a.PutFieldValue(1, value, wide_type), 0) << LastErrorText();
    wide_type->DoneValue(value);
    ASSERT_EQ(a.Post(), 0) << LastErrorText();
    // Finding the record under its new text shows that Post also updated the index, not just the
    // record.
    ASSERT_EQ(a.LocateRecord(by_name, u"\u00dcgy", u','), 1);
  }
  ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);
  EXPECT_NE(FileBytes(path).find("\x03\x9Agy"), std::string::npos);
}

// A Float keeps 8 bytes at level 1 as at every level: the field export and
// the full-text index read the value that was written.
TEST_F(TableLevels, FloatsAtLevelOneAreExportedAndIndexedAsWritten) {
  // The fractions .5, .25 and .75 are exact in binary, so the doubles below can be compared with
  // EXPECT_EQ and need no tolerance.
  struct Row {
    const char* written;
    double value;
    const char* text;  // the export's text form, 15 decimals
  } rows[] = {{"0", 0, "0.000000000000000"},
              {"1.5", 1.5, "1.500000000000000"},
              {"-1234.25", -1234.25, "-1234.250000000000000"},
              {"98765.75", 98765.75, "98765.750000000000000"}};
  // The keyword table of the Relation column Szavak.
  ASSERT_NE(session_.Create(u"Szavak", 1, {{u"Word", ctString, 20}, {u"Count", ctInt16}, {u"No", ctRecordId, 1, 0,
                                                                                          u"Word,No"}}),
            nullptr)
      << session_.LastError();
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  columns.Add(new TVazRecordIdColumnDef(u"AZ", TVazDataType::GetDataType(ctRecordId, false, 1), 0, u""));
  columns.Add(u"NEV", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", 1), 0);
  columns.Add(u"AR", TVazDataType::GetFloatType(ctFloat, false, 2, 1), 0);
  columns.Add(new TVazAdlColumnDef(u"Szavak", TVazDataType::GetDataType(ctRelation, false, 1), 0, u"Szavak"));
  ASSERT_EQ(catalog.CreateTable(u"Arak", u"", temNone, u"", 1, 100, columns, nullptr, nullptr, nullptr, nullptr,
                                rfmAll, nullptr),
            0)
      << LastErrorText();
  const TVazRltnIdx idx = catalog.OpenTable(u"Arak", u"", kAccessRights, true, false, false);
  ASSERT_GT(idx, 0) << LastErrorText();
  TVazRelation* table = catalog.GetRelation(idx);
  {
    TVazAccessor a(table, u"fill");
    // The id is left to the table. Records are numbered from 1 in this order, so rows[i] is record
    // i + 1 in all the checks below.
    for (const Row& row : rows) {
      ASSERT_EQ(a.Append(), 0) << LastErrorText();
      ASSERT_EQ(a.SetAsStringA(2, std::string("ar ") + row.written, false), 0);
      ASSERT_EQ(a.SetAsStringA(3, row.written, false), 0);
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
  }
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].written);
    ASSERT_EQ(table->ReadRecord(static_cast<int32_t>(i + 1), record.data()), 0);
    int16_t indicator = 0;
    // Both start at -1, so that an export that writes nothing cannot pass for the 0 of the first
    // row.
    double native = -1, as_double = -1;
    // The same field is read in three formats: 0 gives the column's own form, 2 a double and 3
    // text. At level 1 the first two must both be the full 8 bytes.
    ASSERT_EQ(table->GetRecordField(record.data(), 3, 0, &native, sizeof native, indicator), 0);
    EXPECT_EQ(native, rows[i].value);
    ASSERT_EQ(table->GetRecordField(record.data(), 3, 2, &as_double, sizeof as_double, indicator), 0);
    EXPECT_EQ(as_double, rows[i].value);
    // The longest text here, "-1234.250000000000000", has 21 characters and leaves room for the
    // closing zero.
    char text[32] = {};
    ASSERT_EQ(table->GetRecordField(record.data(), 3, 3, text, sizeof text, indicator), 0);
    EXPECT_EQ(std::string(text), rows[i].text);
  }
  // The full-text index of the price column, digits counting as letters,
  // holds the written numbers' words.
  int32_t size_rel = 0, size_index = 0, records_read = 0;
  ASSERT_EQ(catalog.CreateFullTextIndex(idx, u"Szavak", u"AR", u"0123456789", 0, 0, u"", 0, 0, nullptr, size_rel,
                                        size_index, records_read),
            0)
      << LastErrorText();
  // One for each of the four rows, the one with the value 0 included.
  EXPECT_EQ(records_read, 4);
  auto* base = dynamic_cast<TVazBaseTable*>(table);
  ASSERT_NE(base, nullptr);
  // Only digits count as letters, so the sign and the decimal point end a word: -1234.25 is found
  // under "1234" and 98765.75 under "98765".
  for (const char16_t* word : {u"1234", u"98765"}) {
    TVazFulltextResult hits(0);
    ASSERT_EQ(base->SearchFullText3(u"Szavak", word, hits, kFtApplySet, nullptr), 0) << LastErrorText();
    std::vector<int32_t> found;
    for (int32_t r = 1; r <= 4; ++r)
      if (hits.IsIncluded(r)) found.push_back(r);
    // Exactly one record may be hit: the third row for "1234" and the fourth for "98765". A hit on
    // 1.5 as well would make the list differ.
    EXPECT_EQ(found, (std::vector<int32_t>{word[0] == u'1' ? 3 : 4})) << Utf16ToUtf8(word);
  }
}

TEST_F(TableLevels, PasswordsKeysAndEncryptionFollowTheLevel) {
  TVazCatalog& catalog = OpenCatalog();
  // Level 3, protected by a password: any letter case opens it, the header
  // keeps it in capitals.
  ASSERT_EQ(Create(u"Vedett", 3, temProtection, u"Titok"), 0) << LastErrorText();
  for (const char16_t* key : {u"Titok", u"TITOK", u"titok"}) {
    const TVazRltnIdx idx = catalog.OpenTable(u"Vedett", key, kAccessRights, true, false, false);
    ASSERT_GT(idx, 0) << Utf16ToUtf8(key) << " " << LastErrorText();
    ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);
  }
  // -38 is the answer to a wrong password, here and for the wrong key at level 4 below.
  EXPECT_EQ(catalog.OpenTable(u"Vedett", u"Masik", kAccessRights, true, false, false), -38);
  const std::string bytes = FileBytes(session_.Dir() + "/Vedett.dat");
  // 18 + 677 = 695 is where the first column record starts at level 3, as in the header test.
  // Eight column records of 54 bytes follow, so the password's length byte is at 1127. Another
  // column in AddLevelColumns would move it.
  const size_t password_at = 18 + 677 + 8 * 54;
  EXPECT_EQ(bytes[password_at], 5);
  // The file holds the password scrambled, and running the stored bytes through the same function
  // gives the plain text back.
  EXPECT_EQ(ScramblePasswordA(bytes.substr(password_at + 1, 5)), "TITOK");

  // Level 4 with a key: a wrong key does not open it.
  ASSERT_EQ(Create(u"Kulcsos", 4, temFastEncrypt, u"jelszo"), 0) << LastErrorText();
  EXPECT_EQ(catalog.OpenTable(u"Kulcsos", u"rossz", kAccessRights, true, false, false), -38);
  const TVazRltnIdx keyed = catalog.OpenTable(u"Kulcsos", u"jelszo", kAccessRights, true, false, false);
  EXPECT_GT(keyed, 0) << LastErrorText();

  // What the level does not know is refused with its text.
  EXPECT_EQ(Create(u"Eros", 3, temBlowfish, u"jelszo"), -117);
  // Both refusals below share the code -117, so the text is needed to tell which kind of
  // encryption was turned down.
  EXPECT_NE(LastErrorText().find("Strong encryption"), std::string::npos) << LastErrorText();
  EXPECT_EQ(Create(u"Klasszikus", 4, temClassic, u"JELSZO;1234"), -117);
  EXPECT_NE(LastErrorText().find("Classic encryption"), std::string::npos) << LastErrorText();
  // A refused create must leave no data file behind.
  EXPECT_FALSE(session_.Exists("Eros.dat"));
  EXPECT_FALSE(session_.Exists("Klasszikus.dat"));
}

// The old header keeps ten characters of a password: a longer one would
// make a table that no password opens again.
TEST_F(TableLevels, APasswordLongerThanTheHeaderKeepsIsRefused) {
  OpenCatalog();
  // The password has 12 characters, two more than the header keeps. It is refused at creation with
  // a code of its own, -186.
  EXPECT_EQ(Create(u"Hosszu", 3, temProtection, u"Tizenegybetu"), -186);
  EXPECT_FALSE(session_.Exists("Hosszu.dat"));
  // The key for temClassic has a second part after the semicolon; the 12 characters before it are
  // already too many.
  EXPECT_EQ(Create(u"Klassz", 2, temClassic, u"Tizenegybetu;77"), -186);
  EXPECT_FALSE(session_.Exists("Klassz.dat"));
  // Ten characters fit.
  ASSERT_EQ(Create(u"Tiz", 3, temProtection, u"Tizbetuvan"), 0) << LastErrorText();
  // Opening in small letters shows that all ten characters were kept and that letter case still
  // does not matter at the full length.
  EXPECT_GT(catalog_->OpenTable(u"Tiz", u"tizbetuvan", kAccessRights, true, false, false), 0) << LastErrorText();
}

}  // namespace
}  // namespace vaz::testing_support
