/*
 * Writes a table as an XML data packet, row by row, into a UTF-8 file. In writing mode Open puts
 * out the header and the field list, each Post adds one row from FFieldStrings, and Close adds the
 * end tags, so the calls must come in that order. The column names, types, widths and field
 * strings are parallel lists sharing one index. All output passes through WriteText to the stream
 * that File hands out, and File throws while no stream is open.
 */
#include "engine/remote/xml_table.h"

#include "engine/foundation/column_types.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

// count characters from the 1-based index; what lies beyond the text is
// left out.
std::u16string Copy(const std::u16string& s, size_t index, size_t count) {
  // Tested first because index 0 would wrap round to a huge offset, and substr throws for an
  // offset beyond the end. A count that is too long needs no test, as substr cuts it.
  if (index < 1 || index > s.size()) return {};
  return s.substr(index - 1, count);
}

// The result lands between the quotes of the fieldtype attribute that Open writes, so some types
// close that quote themselves and start a second attribute, whose closing quote Open supplies. A
// ctString of width 20 gives fieldtype="string" WIDTH="20".
std::u16string FieldTypeText(int32_t column_type, int32_t width) {
  switch (column_type) {
    case ctString:
    case ctWideString:
      return u"string\" WIDTH=\"" + Utf8ToUtf16(std::to_string(width));
    case ctInt16:
    case ctByte:
      return u"i2";
    case ctFloat:
      return u"r8";
    case ctBoolean:
      return u"boolean";
    case ctDate:
      return u"date";
    case ctMemo:
    case ctWideMemo:
      return u"bin.hex\" SUBTYPE=\"Text";
    case ctEnum:
      return u"string\" WIDTH=\"40";
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      return u"i4";
    case ctBlob:
      return u"bin.hex\" SUBTYPE=\"Binary";
    case ctTime:
      return u"time";
    case ctDateTime:
      return u"dateTime";
    case ctInt64:
      return u"i8";
    default:
      return {};
  }
}

// A text as an attribute value: besides the double quote, "&" and "<" would
// make the packet ill-formed, and line breaks and tabs would be read back as
// blanks, so these are written as references too.
std::u16string AttributeText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'\r': out += u"&#13;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\t': out += u"&#9;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::u16string XmlRowValue(int32_t ColumnType, const std::u16string& Text) {
  switch (ColumnType) {
    case ctString:
    case ctMemo:
    case ctEnum:
    case ctWideString:
    case ctWideMemo:
      return AttributeText(Text);
    case ctInt16:
    case ctByte:
    case ctRecordId:
    case ctLongInt:
    case ctInt64:
      return Text;
    case ctFloat: {
      std::u16string s = Text;
      const size_t comma = s.find(u',');
      // Just the first comma is replaced: 3,14 becomes 3.14.
      if (comma != std::u16string::npos) s[comma] = u'.';
      return s;
    }
    case ctBoolean:
      // Anything not starting with a capital T, an empty text included, is written as FALSE.
      return !Text.empty() && Text[0] == u'T' ? u"TRUE" : u"FALSE";
    // A null date or time stays empty rather than becoming a broken value.
    case ctDate:
      if (Text.empty()) return {};
      // Picks the parts by fixed position, so the text must have the form 31.12.2024, which
      // becomes 20241231.
      return Copy(Text, 7, 4) + Copy(Text, 4, 2) + Copy(Text, 1, 2);
    case ctTime:
      if (Text.empty()) return {};
      return Text + u":00000";
    case ctDateTime:
      if (Text.empty()) return {};
      // The text 31.12.2024 10:20:30.456 becomes 20241231T10:20:30456. When it ends after the
      // seconds, the last Copy returns nothing and the fraction is missing.
      return Copy(Text, 7, 4) + Copy(Text, 4, 2) + Copy(Text, 1, 2) + u"T" + Copy(Text, 12, 8) + Copy(Text, 21, 3);
    default:
      return {};
  }
}

TXmlTable::~TXmlTable() = default;

TvwFileSystemStream& TXmlTable::File() {
  if (!FFile) throw ETable(u"The XML file is not open", 0);
  return *FFile;
}

void TXmlTable::WriteText(std::u16string_view Text) {
  if (Text.empty()) return;
  const std::string bytes = Utf16ToUtf8(Text);
  // The length is that of the converted bytes, which can exceed the number of UTF-16 units.
  File().WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TXmlTable::WriteLine(std::u16string_view Text) {
  WriteText(Text);
  WriteText(u"\r\n");
}

void TXmlTable::Open() {
  // Changes FTableName itself, so the name with its extension remains after Open.
  if (!HasFileExtension(FTableName)) FTableName += u".xml";
  if (FWriting) {
    FFile = std::make_unique<TvwFileSystemStream>(FTableName, TvwFileSystemStream::fmCreate, FFileSystem);
  } else {
    FFile = std::make_unique<TvwFileSystemStream>(FTableName, fmOpenRead | fmShareExclusive, FFileSystem);
  }
  PadFieldStrings(FColumnNames.size());
  if (!FWriting) return;
  WriteLine(u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  if (!FComment.empty()) {
    std::u16string comment = FComment;
    // Encoding comes before the hyphens are split, so the loop below checks the text as it will be
    // written.
    HtmlEncodeExcept(comment, u"");
    // Two hyphens in a row would end the packet's well-formedness.
    for (size_t at = comment.find(u"--"); at != std::u16string::npos; at = comment.find(u"--", at)) {
      // The search resumes at the same place, so longer runs are split as well: a---b becomes a-
      // --b, then a- - -b.
      comment.insert(at + 1, u" ");
    }
    WriteLine(u"<!-- " + comment + u" -->");
  }
  WriteLine(u"<DATAPACKET Version=\"2.0\">");
  WriteLine(u"  <METADATA>");
  WriteLine(u"    <FIELDS>");
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    // Post leaves out the same type; both tests must agree, or rows would carry attributes the
    // field list does not declare.
    if (FColumnTypes[i] == ctGuid) continue;
    WriteLine(u"      <FIELD attrname=\"" + FColumnNames[i] + u"\" fieldtype=\"" +
              FieldTypeText(FColumnTypes[i], FColumnWidths[i]) + u"\" />");
  }
  WriteLine(u"    </FIELDS>");
  WriteLine(u"  </METADATA>");
  WriteLine(u"  <ROWDATA>");
}

void TXmlTable::Post() {
  if (!FWriting) RaiseTableError(u"Cannot post in non-writing mode", 0);
  // The loop below reads FFieldStrings for each column index, so the list must reach the column
  // count even if fewer values were set.
  PadFieldStrings(FColumnNames.size());
  // The quote stays open on purpose: each column first closes the value before it, and the row's
  // end closes the last one. A column A with value 5 gives RowState="4" A="5".
  std::u16string row = u"    <ROW RowState=\"4";
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    if (FColumnTypes[i] == ctGuid) continue;
    row += u"\" " + FColumnNames[i] + u"=\"" + XmlRowValue(FColumnTypes[i], FFieldStrings[i]);
  }
  row += u"\" />";
  WriteLine(row);
}

// Must run before a writing table is destroyed, as the end tags are written here alone. A second
// call does nothing, since FFile is empty by then.
void TXmlTable::Close() {
  if (FFile && FWriting) {
    WriteLine(u"  </ROWDATA>");
    WriteLine(u"</DATAPACKET>");
  }
  FFile.reset();
}

bool TXmlTable::Eof() {
  if (!FWriting) return true;
  return File().Position() >= File().GetSize();
}

int32_t TXmlTable::GetSize() { return ClampToInt32(File().GetSize()); }

int32_t TXmlTable::GetPosition() { return ClampToInt32(File().Position()); }

}  // namespace vaz
