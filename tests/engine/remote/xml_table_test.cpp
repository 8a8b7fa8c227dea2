/*
 * Exports small tables through TXmlTable into a temporary directory and compares the finished file
 * as raw text, then opens such a packet again to show what reading gives back. The fixture carries
 * the shared steps of naming a table, declaring its columns and handing over rows, so a test can
 * be one call to Export and a few string checks. Value conversion is also tested alone through
 * XmlRowValue, with no file involved. Because bytes are compared, a change of indentation,
 * attribute order or line ends in the writer fails here.
 */
#include "engine/remote/xml_table.h"

#include <gtest/gtest.h>

#include "tests/engine/remote/external_table_rows.h"

#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::TempDir;

struct Column {
  std::u16string name;
  int32_t type;
  int32_t width;
};

class XmlTableTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_.File(name)); }

  // By the time the caller reads the file, both ExportRows and the destructor of the local table
  // have run. Comment and columns are set before any row is handed over, as the packet puts them
  // ahead of the row data.
  void Export(const std::string& name, const std::vector<Column>& columns,
              const std::vector<std::vector<std::u16string>>& rows, const std::u16string& comment = u"") {
    TXmlTable table;
    table.SetTableName(Path(name));
    table.SetComment(comment);
    for (const Column& c : columns) table.AddColumn(c.name, c.type, c.width);
    testing_support::ExportRows(table, rows);
  }

  TempDir dir_;
};

TEST_F(XmlTableTest, WritesTheDataPacketByteExact) {
  // In the all-empty second row the string and the float give empty attributes, but the boolean
  // falls to FALSE. The comment writes é as a named entity and ő as its UTF-8 bytes C5 91. When
  // editing the expected text, remember that a \x escape swallows every hex digit after it, so a
  // letter from a to f right behind one needs a split literal.
  Export("p.xml", {{u"Név", ctString, 20}, {u"Ár", ctFloat, 0}, {u"Kész", ctBoolean, 0}},
         {{u"Gép \"A\"", u"1,5", u"True"}, {u"", u"", u""}}, u"a<b & é ő");
  EXPECT_EQ(ReadFileText(dir_.File("p.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<!-- a&lt;b &amp; &eacute; \xC5\x91 -->\r\n"
            "<DATAPACKET Version=\"2.0\">\r\n"
            "  <METADATA>\r\n"
            "    <FIELDS>\r\n"
            "      <FIELD attrname=\"N\xC3\xA9v\" fieldtype=\"string\" WIDTH=\"20\" />\r\n"
            "      <FIELD attrname=\"\xC3\x81r\" fieldtype=\"r8\" />\r\n"
            "      <FIELD attrname=\"K\xC3\xA9sz\" fieldtype=\"boolean\" />\r\n"
            "    </FIELDS>\r\n"
            "  </METADATA>\r\n"
            "  <ROWDATA>\r\n"
            "    <ROW RowState=\"4\" N\xC3\xA9v=\"G\xC3\xA9p &quot;A&quot;\" \xC3\x81r=\"1.5\" K\xC3\xA9sz=\"TRUE\" />\r\n"
            "    <ROW RowState=\"4\" N\xC3\xA9v=\"\" \xC3\x81r=\"\" K\xC3\xA9sz=\"FALSE\" />\r\n"
            "  </ROWDATA>\r\n"
            "</DATAPACKET>\r\n");
}

// The ctGuid column c21 is in the input but has no FIELD line in the result. Not every declared
// width is written: ctChar with 1 and ctFixedBytes with 4 get no WIDTH, while ctEnum gets 40
// although 0 was declared.
TEST_F(XmlTableTest, FieldTypeOfEveryColumnType) {
  const std::vector<Column> columns = {
      {u"c0", ctChar, 1},      {u"c1", ctString, 30},   {u"c2", ctInt16, 0},   {u"c3", ctFloat, 0},
      {u"c4", ctByte, 0},      {u"c5", ctBoolean, 0},   {u"c6", ctDate, 0},    {u"c7", ctMemo, 0},
      {u"c8", ctEnum, 0},      {u"c9", ctRecordId, 0},  {u"c10", ctLink, 0},   {u"c11", ctBlob, 0},
      {u"c12", ctRelation, 0}, {u"c13", ctTime, 0},     {u"c16", ctLongInt, 0}, {u"c17", ctDateTime, 0},
      {u"c18", ctWideString, 7}, {u"c19", ctWideMemo, 0}, {u"c20", ctInt64, 0}, {u"c21", ctGuid, 38},
      {u"c22", ctFixedBytes, 4}};
  Export("t.xml", columns, {});
  const std::string text = ReadFileText(dir_.File("t.xml"));
  // 14 is the length of the marker searched for: four blanks, eight characters of tag, CR and LF.
  const std::string fields = text.substr(text.find("    <FIELDS>\r\n") + 14);
  EXPECT_EQ(fields.substr(0, fields.find("    </FIELDS>")),
            "      <FIELD attrname=\"c0\" fieldtype=\"\" />\r\n"
            "      <FIELD attrname=\"c1\" fieldtype=\"string\" WIDTH=\"30\" />\r\n"
            "      <FIELD attrname=\"c2\" fieldtype=\"i2\" />\r\n"
            "      <FIELD attrname=\"c3\" fieldtype=\"r8\" />\r\n"
            "      <FIELD attrname=\"c4\" fieldtype=\"i2\" />\r\n"
            "      <FIELD attrname=\"c5\" fieldtype=\"boolean\" />\r\n"
            "      <FIELD attrname=\"c6\" fieldtype=\"date\" />\r\n"
            "      <FIELD attrname=\"c7\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />\r\n"
            "      <FIELD attrname=\"c8\" fieldtype=\"string\" WIDTH=\"40\" />\r\n"
            "      <FIELD attrname=\"c9\" fieldtype=\"i4\" />\r\n"
            "      <FIELD attrname=\"c10\" fieldtype=\"i4\" />\r\n"
            "      <FIELD attrname=\"c11\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />\r\n"
            "      <FIELD attrname=\"c12\" fieldtype=\"\" />\r\n"
            "      <FIELD attrname=\"c13\" fieldtype=\"time\" />\r\n"
            "      <FIELD attrname=\"c16\" fieldtype=\"i4\" />\r\n"
            "      <FIELD attrname=\"c17\" fieldtype=\"dateTime\" />\r\n"
            "      <FIELD attrname=\"c18\" fieldtype=\"string\" WIDTH=\"7\" />\r\n"
            "      <FIELD attrname=\"c19\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />\r\n"
            "      <FIELD attrname=\"c20\" fieldtype=\"i8\" />\r\n"
            "      <FIELD attrname=\"c22\" fieldtype=\"\" />\r\n");
}

TEST_F(XmlTableTest, GuidColumnsAreLeftOutOfTheRows) {
  // B must still get x, the third value, so leaving out the middle column may not shift the values
  // behind it. The searches below cover both places where G could appear, row attribute and
  // metadata.
  Export("g.xml", {{u"A", ctLongInt, 0}, {u"G", ctGuid, 38}, {u"B", ctString, 5}},
           {{u"7", u"{00000000-0000-0000-0000-000000000000}", u"x"}});
  const std::string text = ReadFileText(dir_.File("g.xml"));
  EXPECT_NE(text.find("    <ROW RowState=\"4\" A=\"7\" B=\"x\" />\r\n"), std::string::npos);
  EXPECT_EQ(text.find("G="), std::string::npos);
  EXPECT_EQ(text.find("\"G\""), std::string::npos);
}

TEST(XmlRowValueTest, ValueTextsByColumnType) {
  struct Case {
    int32_t type;
    std::u16string text;
    std::u16string written;
  };
  // Dates turn round to year, month, day, and a time loses the dot before its milliseconds:
  // 23:59:58.123 becomes 23:59:58123, and 12:30 is filled up to 12:30:00000. Only the exact
  // spelling True gives TRUE. ctLink and ctBlob come out empty although the metadata gives them a
  // field type.
  const std::vector<Case> cases = {
      {ctString, u"a\"b\"", u"a&quot;b&quot;"},
      {ctMemo, u"1 < 2 & 3 > 0", u"1 &lt; 2 &amp; 3 > 0"},
      {ctWideMemo, u"line\r\nnext\tcol", u"line&#13;&#10;next&#9;col"},
      {ctEnum, u"Kék", u"Kék"},
      {ctInt16, u"-12", u"-12"},
      {ctInt64, u"9000000000", u"9000000000"},
      {ctFloat, u"1,5", u"1.5"},
      {ctFloat, u"2.25", u"2.25"},
      {ctBoolean, u"True", u"TRUE"},
      {ctBoolean, u"False", u"FALSE"},
      {ctBoolean, u"true", u"FALSE"},
      {ctBoolean, u"", u"FALSE"},
      {ctDate, u"31.12.2015", u"20151231"},
      {ctDate, u"", u""},
      {ctTime, u"12:30", u"12:30:00000"},
      {ctTime, u"", u""},
      {ctDateTime, u"31.12.2015 23:59:58.123", u"20151231T23:59:58123"},
      {ctDateTime, u"", u""},
      {ctChar, u"x", u""},
      {ctLink, u"5", u""},
      {ctBlob, u"ab", u""},
      {ctRelation, u"r", u""},
      {ctFixedBytes, u"00", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(XmlRowValue(c.type, c.text), c.written) << "type " << c.type;
  }
}

TEST_F(XmlTableTest, ANameWithoutExtensionGetsXml) {
  Export("packet", {}, {});
  EXPECT_NE(ReadFileText(dir_.File("packet.xml")), "");
}

TEST_F(XmlTableTest, APacketOpenedForReadingDeliversNoRecords) {
  Export("r.xml", {{u"A", ctString, 5}}, {{u"x"}, {u"y"}});
  TXmlTable table;
  table.SetTableName(Path("r.xml"));
  table.AddColumn(u"A", ctString, 5);
  table.Open();
  table.First();
  // Two rows were written, yet First lands at the end at once. Size is above zero all the same, so
  // it does not tell whether records will follow.
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.GetFieldString(0), u"");
  EXPECT_GT(table.Size(), 0);
  try {
    table.Post();
    FAIL() << "posted to a packet opened for reading";
  } catch (const ETable& e) {
    EXPECT_STREQ(e.what(), "Cannot post in non-writing mode");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_THROW(table.Append(), ETable);
  table.Close();
}

TEST_F(XmlTableTest, AFileThatCannotBeCreatedRaisesTheStreamError) {
  TXmlTable table;
  table.SetTableName(Path("no/such/dir/p.xml"));
  // In writing mode Open has to create the file. It does not make the missing directories on the
  // way, so the error comes from there and not from the setters.
  table.SetWriting(true);
  EXPECT_THROW(table.Open(), EFCreateError);
}

}  // namespace
}  // namespace vaz
