/*
 * Checks the reading and writing of dBase tables and their memo files byte by byte. Small helpers
 * build headers, descriptors and records, which serve both as the expected output of the writer
 * and as input files for the reader. A written table gets its name, its column structure and the
 * writing flag before Open, then Append, SetFieldString and Post for each record, and Close at the
 * end. Other tests cover refused files, failing writes and files with random damage.
 */
#include "engine/remote/dbase_table.h"

#include <gtest/gtest.h>

#include "tests/engine/remote/external_table_rows.h"

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/damage.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileText;
using Rows = std::vector<std::vector<std::u16string>>;

// Numbers in the file are little-endian: 161 = 0x00A1 becomes A1 00. U32 puts the low half first
// for the same reason.
std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A 32-byte header.
std::string Header(uint8_t version, uint32_t count, uint16_t offset, uint16_t rec_size) {
  // The sizes add up to 32: version 1, three fixed bytes, count 4, offset 2, record size 2 and 20
  // zeros. The three bytes after the version are constants, so the byte-exact tests expect the
  // writer to put these very values there.
  return std::string{static_cast<char>(version), 90, 6, 26} + U32(count) + U16(offset) + U16(rec_size) + Zeros(20);
}

// A 32-byte column descriptor.
std::string Descriptor(const std::string& name, char typ, uint32_t rec_ofs, uint8_t len, uint8_t dezimal = 0) {
  // The name is padded with zeros to 11 bytes and must not be longer, or the unsigned subtraction
  // wraps. With type 1, offset 4, length 1, decimals 1 and 14 zeros that makes 32.
  return name + Zeros(11 - name.size()) + typ + U32(rec_ofs) + static_cast<char>(len) + static_cast<char>(dezimal) +
         Zeros(14);
}

const TVazDataType* StringType(int16_t type, int32_t max_len) {
  return TVazDataType::GetStringType(type, false, max_len, u"", 6);
}

class DBaseTableTest : public ::testing::Test {
 protected:
  // The ANSI code page is a setting of the whole process. The expected bytes depend on it, such as
  // E9 for é, and so does the round trip of ű and ő.
  void SetUp() override { SetAnsiCodePage(kCodePageCentralEurope); }

  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_.File(name)); }

  // Writes a whole table through the shared row helper. The structure is copied first, because the
  // record layout follows from it. A name without an extension gets ".dbf".
  void Export(const std::string& name, const TVazColumnDefs& columns, const Rows& rows, TVazCharSet char_set = tcsAnsi) {
    TDBaseTable table(fs_);
    table.SetTableName(Path(name));
    table.SetCharSet(char_set);
    table.CopyVazStructure(columns, columns.Count());
    testing_support::ExportRows(table, rows);
  }

  // Reads a whole table back as strings. The column names come from the file, so they are fetched
  // after Open. The character set is the caller's to choose, and must be the one the file was
  // written with for the texts to match.
  Rows Import(const std::string& name, std::vector<std::u16string>* columns = nullptr,
              TVazCharSet char_set = tcsAnsi) {
    TDBaseTable table(fs_);
    table.SetTableName(Path(name));
    table.SetCharSet(char_set);
    table.Open();
    if (columns != nullptr) {
      columns->clear();
      for (int32_t i = 0; i < table.ColumnCount(); ++i) columns->push_back(table.GetColumnName(i));
    }
    Rows rows = testing_support::ReadRows(table);
    table.Close();
    return rows;
  }

  TempDir dir_;
  TvwOSFileSystem fs_;
};

TEST_F(DBaseTableTest, WritesHeaderDescriptorsAndRecordsByteExact) {
  TVazColumnDefs columns;
  columns.Add(u"Name", StringType(ctString, 5), 0);
  columns.Add(u"Db", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  columns.Add(u"Ok", TVazDataType::GetDataType(ctBoolean, false, 6), 0);
  columns.Add(u"Nap", TVazDataType::GetDataType(ctDate, false, 6), 0);
  Export("t", columns, {{u"ab", u"12", u"True", u"31.12.2015"}, {u"abcdefg", u"-3", u"False", u""}});
  // The data starts at 32 + 4 * 32 + 1 = 161, and a record is 1 flag byte + 5 + 11 + 1 + 8 = 26.
  // Column offsets count the flag byte, so they run 1, 6, 17, 18. "abcdefg" is cut to its 5
  // characters, and the empty date is 8 blanks.
  EXPECT_EQ(ReadFileText(dir_.File("t.dbf")),
            Header(0x03, 2, 161, 26) + Descriptor("NAME", 'C', 1, 5) + Descriptor("DB", 'N', 6, 11) +
                Descriptor("OK", 'L', 17, 1) + Descriptor("NAP", 'D', 18, 8) + "\x0D" +
                " ab            12T20151231" + " abcde         -3F        " + "\x1A");
  EXPECT_FALSE(testsupport::ReadFileText(dir_.File("t.dbt")).size() > 0);

  std::vector<std::u16string> names;
  // What was cut on writing stays cut, while booleans and dates come back in the spelling they
  // were given in. The names come back in capitals, as they stand in the descriptors.
  EXPECT_EQ(Import("t.dbf", &names),
            (Rows{{u"ab", u"12", u"True", u"31.12.2015"}, {u"abcde", u"-3", u"False", u""}}));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"NAME", u"DB", u"OK", u"NAP"}));
}

TEST_F(DBaseTableTest, AnEmptyTableIsHeaderDescriptorsAndEndMarks) {
  TVazColumnDefs columns;
  columns.Add(u"A", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  Export("e.dbf", columns, {});
  // One descriptor puts the data at 32 + 32 + 1 = 65, and a record would be 1 + 6 = 7 bytes. With
  // no records, the end mark 1A directly follows the 0D that closes the descriptors.
  EXPECT_EQ(ReadFileText(dir_.File("e.dbf")), Header(0x03, 0, 65, 7) + Descriptor("A", 'N', 1, 6) + "\x0D\x1A");
  EXPECT_EQ(Import("e.dbf"), Rows{});
}

TEST_F(DBaseTableTest, ColumnsMapToLettersLengthsAndNames) {
  // The source column by its parts: a table of strings made in place draws a
  // false warning of the optimiser.
  struct Case {
    const char16_t* column_name;
    int16_t column_type;
    int32_t max_len;
    int16_t precision;
    int16_t scale;
    std::string name;
    char typ;
    int len;
    int dezimal;
  };
  // Names lose the hyphen, turn ö into OE and ß into SS, get capitals and are cut to 10
  // characters, so "Größe-Wert_1" gives GROESSEWER; é stays as it is. Text lengths stop at 255. A
  // float takes precision plus scale, 8 + 2 = 10, but 14 + 3 gives 15. A type without a dBase
  // letter gets type 0 and length 0.
  const std::vector<Case> cases = {
      {u"Größe-Wert_1", ctChar, 0, 0, 0, "GROESSEWER", 'C', 1, 0},
      {u"név", ctString, 30, 0, 0, "N\xE9V", 'C', 30, 0},
      {u"w", ctWideString, 300, 0, 0, "W", 'C', 255, 0},
      {u"i", ctInt16, 0, 0, 0, "I", 'N', 6, 0},
      {u"f", ctFloat, 0, 8, 2, "F", 'N', 10, 2},
      {u"g", ctFloat, 0, 14, 3, "G", 'N', 15, 3},
      {u"b", ctByte, 0, 0, 0, "B", 'N', 3, 0},
      {u"l", ctBoolean, 0, 0, 0, "L", 'L', 1, 0},
      {u"d", ctDate, 0, 0, 0, "D", 'D', 8, 0},
      {u"dt", ctDateTime, 0, 0, 0, "DT", 'D', 8, 0},
      {u"m", ctMemo, 0, 0, 0, "M", 'M', 10, 0},
      {u"wm", ctWideMemo, 0, 0, 0, "WM", 'M', 10, 0},
      {u"e", ctEnum, 0, 0, 0, "E", 'C', 40, 0},
      {u"r", ctRecordId, 0, 0, 0, "R", 'N', 10, 0},
      {u"k", ctLink, 0, 0, 0, "K", 'N', 10, 0},
      {u"bl", ctBlob, 0, 0, 0, "BL", 'C', 9, 0},
      {u"re", ctRelation, 0, 0, 0, "RE", 'C', 255, 0},
      {u"t", ctTime, 0, 0, 0, "T", 'C', 5, 0},
      {u"li", ctLongInt, 0, 0, 0, "LI", 'N', 11, 0},
      {u"i8", ctInt64, 0, 0, 0, "I8", 'N', 20, 0},
      {u"gu", ctGuid, 0, 0, 0, "GU", 'C', 38, 0},
      {u"x", ctFixedBytes, 0, 0, 0, "X", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mapping is a plain function of the source column, so it is tested without a table or a
    // file.
    const TDbfColumnDefinition d =
        DBaseColumnOf(TDbfSourceColumn{c.column_name, c.column_type, c.max_len, c.precision, c.scale});
    EXPECT_EQ(d.LabelString, c.name);
    EXPECT_EQ(d.Typ, c.typ);
    EXPECT_EQ(d.Len, c.len);
    EXPECT_EQ(d.Dezimal, c.dezimal);
  }
}

TEST_F(DBaseTableTest, AMemoColumnMakesVersion83AndAMemoFile) {
  const std::vector<TDbfSourceColumn> columns = {{u"S", ctString, 20, 0, 0},
                                                 {u"F", ctFloat, 0, 8, 2},
                                                 {u"B", ctBoolean, 0, 0, 0},
                                                 {u"D", ctDate, 0, 0, 0},
                                                 {u"M", ctMemo, 0, 0, 0}};
  // Driven by hand rather than through Export, so that the second and third records can leave
  // columns unset.
  TDBaseTable table(fs_);
  table.SetTableName(Path("m.dbf"));
  table.CopyVazStructure(columns, 5);
  table.SetWriting(true);
  table.Open();
  const std::string memo(600, 'x');
  table.Append();
  table.SetFieldString(0, u"a");
  table.SetFieldString(1, u"3.14159");
  table.SetFieldString(2, u"True");
  table.SetFieldString(3, u"01.02.2003");
  table.SetFieldString(4, Utf8ToUtf16(memo));
  table.Post();
  table.Append();
  table.SetFieldString(4, u"");
  table.Post();
  table.Append();
  table.SetFieldString(4, u"short");
  table.Post();
  table.Close();

  const std::string dbf = ReadFileText(dir_.File("m.dbf"));
  // The first 12 bytes hold version, record count, data offset 32 + 5 * 32 + 1 = 193 and record
  // size 1 + 20 + 10 + 1 + 8 + 10 = 50.
  EXPECT_EQ(dbf.substr(0, 12), Header(0x83, 3, 193, 50).substr(0, 12));
  // The number is rounded to its two decimals and set to the right. The memo column holds no text,
  // only the number of the memo's first block, here 1.
  EXPECT_EQ(dbf.substr(193, 50), " a                         3.14T20030201         1");
  // The second record's unset columns are blank, not the first record's.
  EXPECT_EQ(dbf.substr(243, 50), std::string(50, ' '));
  // The third record starts at 193 + 2 * 50 = 293, and its memo column 40 bytes in. The first
  // memo's 600 bytes take blocks 1 and 2 and the empty memo takes none, so "short" lands in block
  // 3.
  EXPECT_EQ(dbf.substr(293 + 40, 10), "         3");

  const std::string dbt = ReadFileText(dir_.File("m.dbt"));
  ASSERT_EQ(dbt.size(), 4u * 512);
  // Block 0 is the header and begins with the number of the next free block, 4 after the three
  // blocks in use.
  EXPECT_EQ(dbt.substr(0, 512), U32(4) + Zeros(508));
  EXPECT_EQ(dbt.substr(512, 512), std::string(512, 'x'));
  // The second block holds the remaining 600 - 512 = 88 characters and is filled up with 424 end
  // marks.
  EXPECT_EQ(dbt.substr(1024, 512), std::string(88, 'x') + std::string(424, '\x1A'));
  EXPECT_EQ(dbt.substr(1536, 6), "short\x1A");

  // A blank number or date reads as an empty text, but a blank boolean reads as False, so an unset
  // boolean does not come back as unset.
  EXPECT_EQ(Import("m.dbf"), (Rows{{u"a", u"3.14", u"True", u"01.02.2003", Utf8ToUtf16(memo)},
                                   {u"", u"", u"False", u"", u""},
                                   {u"", u"", u"False", u"", u"short"}}));
}

// A memo of exactly 512 bytes fills its block and leaves no room there for an end mark. Without an
// end after it, the first memo would read on into the b's of the second.
TEST_F(DBaseTableTest, AMemoOfWholeBlocksStillEnds) {
  const std::vector<TDbfSourceColumn> columns = {{u"M", ctMemo, 0, 0, 0}};
  TDBaseTable table(fs_);
  table.SetTableName(Path("w.dbf"));
  table.CopyVazStructure(columns, 1);
  table.SetWriting(true);
  table.Open();
  for (const char c : {'a', 'b'}) {
    table.Append();
    table.SetFieldString(0, Utf8ToUtf16(std::string(512, c)));
    table.Post();
  }
  table.Close();
  EXPECT_EQ(Import("w.dbf"), (Rows{{Utf8ToUtf16(std::string(512, 'a'))}, {Utf8ToUtf16(std::string(512, 'b'))}}));
}

TEST_F(DBaseTableTest, TextsRoundTripInBothCharSets) {
  TVazColumnDefs columns;
  columns.Add(u"Név", StringType(ctWideString, 12), 0);
  columns.Add(u"Megj", TVazDataType::GetDataType(ctMemo, false, 6), 0);
  const Rows rows = {{u"Árvíztűrő", u"tükörfúrógép é"}, {u"x", u""}};
  for (const TVazCharSet char_set : {tcsAnsi, tcsOem}) {
    SCOPED_TRACE(static_cast<int>(char_set));
    // Both rounds write the same file, so the second replaces the first, and after the loop c.dbf
    // is the OEM version.
    Export("c.dbf", columns, rows, char_set);
    std::vector<std::u16string> names;
    if (char_set == tcsAnsi) {
      EXPECT_EQ(Import("c.dbf", &names, char_set), rows);
      // Only the ASCII letters are raised to capitals, so the é in the middle stays small.
      EXPECT_EQ(names, (std::vector<std::u16string>{u"NéV", u"MEGJ"}));
    } else {
      // Code page 850 has no ű or ő: they come back as what it has instead,
      // the other letters unchanged.
      const Rows back = Import("c.dbf", &names, char_set);
      // Just the memo text and the second row are compared, since the name in the first row holds
      // the ű and ő that cannot come back.
      ASSERT_EQ(back.size(), 2u);
      EXPECT_EQ(back[0][1].substr(0, 12), u"tükörfúrógép");
      EXPECT_EQ(back[0][1].back(), u'é');
      EXPECT_EQ(back[1], rows[1]);
    }
  }
  const std::string dbf = ReadFileText(dir_.File("c.dbf"));
  // Offset 32 is the name in the first descriptor. The file left by the loop is the OEM one, yet é
  // is still the ANSI byte E9. The length 4 is given so that the closing zero is compared too.
  EXPECT_EQ(dbf.substr(32, 4), std::string("N\xE9V\0", 4));  // names stay ANSI
}

TEST_F(DBaseTableTest, ReadsFilesOfOtherWriters) {
  // dBase III whose header counts one record less than it holds: a record
  // flagged deleted, a J boolean and a blank date are all read.
  WriteFileText(dir_.File("r.dbf"), Header(0x03, 1, 97, 10) + Descriptor("L", 'L', 0, 1) +
                                        Descriptor("D", 'D', 0, 8) + "\x0D" + " J20151231" + "*n        " +
                                        "\x1A");
  TDBaseTable table(fs_);
  table.SetTableName(Path("r.dbf"));
  table.Open();
  // Size and Position count bytes, not records: 97 bytes of header and descriptors, two records of
  // 10 and the end mark make 118. The second record is therefore at 107.
  EXPECT_EQ(table.Size(), 118);
  table.First();
  EXPECT_EQ(table.Position(), 97);
  EXPECT_EQ(table.GetFieldString(0), u"True");
  EXPECT_EQ(table.GetFieldString(1), u"31.12.2015");
  table.Next();
  // The header counts one record, yet the second is reached, so the count in the header does not
  // end the reading.
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.Position(), 107);
  EXPECT_EQ(table.GetFieldString(0), u"False");
  EXPECT_EQ(table.GetFieldString(1), u"");
  // The table has two columns, so index 2 is the first one out of range; it raises instead of
  // reading past the record.
  EXPECT_THROW(table.GetFieldString(2), EListError);
  table.Next();
  EXPECT_TRUE(table.Eof());
  table.Close();
}

TEST_F(DBaseTableTest, SettingAFieldBeforeTheFileIsCreatedIsRefused) {
  const std::vector<TDbfSourceColumn> columns = {{u"S", ctString, 4, 0, 0}};
  TDBaseTable table(fs_);
  table.CopyVazStructure(columns, 1);
  table.SetWriting(true);
  // The copied structure does not count as columns until Open has made the file. Setting a field
  // before that raises ETable, not the index error of an open table.
  EXPECT_EQ(table.ColumnCount(), 0);
  EXPECT_THROW(table.SetFieldString(0, u"x"), ETable);
}

TEST_F(DBaseTableTest, ReadsDBase4AndFoxProMemos) {
  // dBase IV: 8-byte block header, little-endian length at offset 4 that
  // counts the header too; what follows the text is not read.
  WriteFileText(dir_.File("four.dbf"),
                Header(0x8B, 1, 65, 11) + Descriptor("M", 'M', 0, 10) + "\x0D" + "          1" + "\x1A");
  // The first 512 bytes are block 0, so the memo is in block 1. Its length is 8 + 11 = 19; after
  // the 8 header bytes 11 characters remain, "hello world", and GARBAGE! stays unread.
  WriteFileText(dir_.File("four.dbt"), U32(2) + Zeros(508) + std::string("\xFF\xFF\x08\x00", 4) + U32(8 + 11) +
                                           "hello world" + "GARBAGE!" + Zeros(485));
  EXPECT_EQ(Import("four.dbf"), (Rows{{u"hello world"}}));

  // FoxPro: no ".dbt", an ".fpt" whose header gives 64-byte blocks and whose
  // memos carry a big-endian length; the second memo spans two blocks.
  WriteFileText(dir_.File("fox.dbf"), Header(0xF5, 2, 65, 11) + Descriptor("M", 'M', 0, 10) + "\x0D" +
                                          "          8" + "          9" + "\x1A");
  // The block size 0x40 = 64 stands in bytes 4 to 7, high byte first. The 512 bytes of header take
  // up blocks 0 to 7, so the first memo has number 8.
  std::string fpt = std::string("\0\0\0\x0B\0\0\0\x40", 8) + Zeros(504);
  // The length 3 decides, not the content: of "abcdef" only "abc" is read. 8 + 6 + 50 bytes fill
  // one block of 64.
  fpt += std::string("\0\0\0\x01\0\0\0\x03", 8) + "abcdef" + Zeros(50);
  // 0x46 is 70 characters. With the 8 header bytes that is 78, more than one block, and the 50
  // zeros fill the second to 128.
  fpt += std::string("\0\0\0\x01\0\0\0\x46", 8) + std::string(70, 'z') + Zeros(50);
  WriteFileText(dir_.File("fox.fpt"), fpt);
  EXPECT_EQ(Import("fox.dbf"), (Rows{{u"abc"}, {Utf8ToUtf16(std::string(70, 'z'))}}));

  // A memo column whose memo file is missing reads as empty texts.
  WriteFileText(dir_.File("lost.dbf"),
                Header(0x83, 1, 65, 11) + Descriptor("M", 'M', 0, 10) + "\x0D" + "          1" + "\x1A");
  // Open succeeds even though the version byte and the column both call for a memo file.
  EXPECT_EQ(Import("lost.dbf"), (Rows{{u""}}));
}

TEST_F(DBaseTableTest, RefusesFilesItCannotRead) {
  struct Case {
    const char* what;
    std::string content;
    int16_t code;
  };
  // Each row breaks one thing: a version that is not known, a 9-byte column in a record of 5, 3
  // bytes where 32 are needed, and an offset of 97, which calls for two descriptors, with only one
  // there. The error code tells files that are cut short from files whose content is refused.
  const std::vector<Case> cases = {
      {"version 0x30", Header(0x30, 0, 65, 2) + Descriptor("A", 'C', 1, 1) + "\x0D\x1A", 200},
      {"fields beyond the record", Header(0x03, 0, 65, 5) + Descriptor("A", 'C', 1, 9) + "\x0D\x1A", 200},
      {"header cut short", std::string("\x03\x5A\x06", 3), 2},
      {"descriptors cut short", Header(0x03, 0, 97, 3) + Descriptor("A", 'C', 1, 1), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(dir_.File("bad.dbf"), c.content);
    TDBaseTable table(fs_);
    table.SetTableName(Path("bad.dbf"));
    try {
      table.Open();
      FAIL() << "opened";
    } catch (const ETable& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open dBase file \"" + dir_.File("bad.dbf") + "\".");
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }

  TDBaseTable missing(fs_);
  missing.SetTableName(Path("missing"));
  // The extension is added as soon as the name is set, not at Open. As writing is not switched on,
  // Open does not create the file but raises.
  EXPECT_EQ(missing.TableName(), Path("missing.dbf"));
  EXPECT_THROW(missing.Open(), ETable);

  TDBaseTable table(fs_);
  try {
    table.GetColumnType(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TDBaseTable.GetColumnType is not implemented.");
  }
  try {
    table.GetColumnWidth(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TDBaseTable.GetColumnWidth is not implemented.");
  }
}

TEST_F(DBaseTableTest, WriteFailuresAndBadNumbersAreReported) {
  testsupport::FaultFileSystem faults(fs_);
  const std::vector<TDbfSourceColumn> columns = {{u"N", ctFloat, 0, 6, 1}};
  TDBaseTable table(faults);
  table.SetTableName(Path("f.dbf"));
  table.CopyVazStructure(columns, 1);
  table.SetWriting(true);
  table.Open();
  table.Append();
  // A decimal comma is no number here, whatever the code page. The refused value does not spoil
  // the open record: the next line sets the same field with a point.
  EXPECT_THROW(table.SetFieldString(0, u"12,5"), EConvertError);
  table.SetFieldString(0, u"12.25");
  // Armed only after Open, so that the header is written undisturbed and the fault hits the record
  // that Post writes.
  faults.Fail(testsupport::FaultFileSystem::Op::kWrite, 112);
  try {
    table.Post();
    FAIL() << "posted";
  } catch (const ETable& e) {
    EXPECT_STREQ(e.what(), "Error while appending to dBase file.");
    EXPECT_GT(e.ErrorCode(), 0);
  }
  // Closing after the failed Post must not throw; an exception here would end the test.
  table.Close();

  // Now the creation itself fails, which gives another text, one that names the file. In both
  // cases the test asks only that an error code above 0 is passed on.
  faults.Fail(testsupport::FaultFileSystem::Op::kCreate, 5);
  TDBaseTable other(faults);
  other.SetTableName(Path("g.dbf"));
  other.CopyVazStructure(columns, 1);
  other.SetWriting(true);
  try {
    other.Open();
    FAIL() << "created";
  } catch (const ETable& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create dBase file \"" + dir_.File("g.dbf") + "\".");
    EXPECT_GT(e.ErrorCode(), 0);
  }
}

TEST_F(DBaseTableTest, NumbersAreRightAlignedWithTheirDecimals) {
  const std::vector<TDbfSourceColumn> columns = {{u"A", ctFloat, 0, 4, 2}, {u"B", ctInt16, 0, 0, 0}};
  TDBaseTable table(fs_);
  table.SetTableName(Path("n.dbf"));
  table.CopyVazStructure(columns, 2);
  table.SetWriting(true);
  table.Open();
  // Column A is 4 + 2 = 6 wide with two decimals, column B 6 without any. -0.125 rounds away from
  // zero to -0.13, -32768 fills its column to the last character, 123456 would need nine
  // characters as 123456.00, and an empty text stays blank.
  for (const auto& [a, b] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"1.5", u"7"}, {u"-0.125", u"-32768"}, {u"123456", u""}}) {
    table.Append();
    table.SetFieldString(0, a);
    table.SetFieldString(1, b);
    table.Post();
  }
  table.Close();
  const std::string dbf = ReadFileText(dir_.File("n.dbf"));
  // Each record with its flag byte.
  const size_t first = 32 * 2 + 33;
  // The header, two descriptors and the closing byte come to 97, and each record is 1 + 6 + 6 = 13
  // bytes long.
  EXPECT_EQ(dbf.substr(first, 13), "   1.50     7");
  EXPECT_EQ(dbf.substr(first + 13, 13), "  -0.13-32768");
  // Too wide for its six characters: stars, never a cut number that would
  // read back as another value.
  EXPECT_EQ(dbf.substr(first + 26, 13), " ******      ");
}

// A damaged dBase file or memo file (seeded bit flips, zeroed runs, extreme
// values, truncation) opens with an error or reads to its end; nothing is
// read outside a buffer (the sanitizer build) and no read runs forever.
TEST_F(DBaseTableTest, DamagedFilesAreRefusedOrReadNeverACrash) {
  TVazColumnDefs columns;
  columns.Add(u"Name", StringType(ctString, 12), 0);
  columns.Add(u"Db", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  columns.Add(u"Ok", TVazDataType::GetDataType(ctBoolean, false, 6), 0);
  columns.Add(u"Nap", TVazDataType::GetDataType(ctDate, false, 6), 0);
  columns.Add(u"Megj", StringType(ctMemo, 0), 0);
  Rows rows;
  // The memos grow by 90 characters from 0 to 630, so there is an empty one, several within one
  // block of 512, and two that run over into a second block.
  for (int i = 0; i < 8; ++i)
    rows.push_back({u"nev" + Utf8ToUtf16(std::to_string(i)), Utf8ToUtf16(std::to_string(i * 37)),
                    i % 2 ? u"True" : u"False", u"31.12.2015", std::u16string(static_cast<size_t>(i * 90), u'm')});
  Export("d", columns, rows);
  const std::string files[] = {"d.dbf", "d.dbt"};
  std::vector<testsupport::TFileBytes> pristine;
  for (const std::string& f : files) pristine.push_back(testsupport::ReadFileBytes(dir_.File(f)));
  ASSERT_FALSE(pristine[1].empty());
  int refused = 0;
  const int rounds = testsupport::DamageRounds(200);
  for (int round = 0; round < rounds; ++round) {
    // The seed depends only on the round, so a failing round damages the file in the same way when
    // it is run again.
    std::mt19937 rng(7000 + static_cast<uint32_t>(round));
    // Both files are put back first, so one file at most is damaged in a round: the table in even
    // rounds, the memo file in odd ones.
    for (size_t f = 0; f < 2; ++f) testsupport::WriteFileBytes(dir_.File(files[f]), pristine[f]);
    const size_t target = static_cast<size_t>(round) % 2;
    testsupport::TFileBytes bytes = pristine[target];
    const std::string damage = testsupport::DamageBytes(bytes, rng);
    SCOPED_TRACE(files[target] + ": " + damage);
    testsupport::WriteFileBytes(dir_.File(files[target]), bytes);
    TDBaseTable table(fs_);
    table.SetTableName(Path("d.dbf"));
    try {
      table.Open();
    } catch (const Exception&) {
      // Any exception of the library's own type counts as a refusal here. Once Open has succeeded
      // the reads stand outside the try, so an exception from them fails the test.
      ++refused;
      continue;
    }
    // Every record slot the file holds, and one more for the end.
    const int32_t bound = static_cast<int32_t>(target == 0 ? bytes.size() : pristine[0].size()) + 2;
    int32_t n = 0;
    // Reads every field, which also follows the memo block numbers into the memo file. A record
    // takes at least one byte, so a table cannot hold more records than bytes; a read that passes
    // the bound leaves the loop and fails the check below instead of hanging.
    for (table.First(); !table.Eof() && n <= bound; table.Next(), ++n)
      for (int32_t i = 0; i < table.ColumnCount(); ++i) table.GetFieldString(i);
    EXPECT_LE(n, bound) << "the read does not end";
    table.Close();
  }
  // Guards the test itself: if no round was refused, the damage would not have reached anything
  // that Open checks.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vaz
