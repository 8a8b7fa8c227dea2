// The files of the data exchange checked against other programs: Python's
// csv module, the dbf and dbfread packages and xmllint read what we write
// and write what we read. Debian's own Python is called by its full path.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/remote/dbase_table.h"
#include "engine/remote/plain_text_table.h"
#include "engine/remote/xml_table.h"
#include "tests/engine/remote/external_table_rows.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;
using Rows = std::vector<std::vector<std::u16string>>;

constexpr const char* kPython = "/usr/bin/python3";

// The status stays -1 when the pipe could not be opened. Otherwise it is what pclose returns, the
// wait status of the shell and not the bare exit code: an exit code of 1 arrives as 256 on Linux,
// so compare with 0 only.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs the command and collects what it prints.
ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk{};
  // fread gives a short count for the last piece, so only n characters of the chunk are taken
  // over. Reading goes on to the end before pclose, otherwise a program with much to print could
  // not finish writing to the pipe.
  size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), n);
  run.status = pclose(pipe);
  return run;
}

// Only the type and the length differ between the columns the dBase tests define; the other
// arguments are the same for both.
const TVazDataType* StringType(int16_t type, int32_t max_len) {
  return TVazDataType::GetStringType(type, false, max_len, u"", 6);
}

// Gives each test a temporary folder and the two directions of the comparison: Python for the
// other program's side, ImportText and ImportDBase for ours.
class CrossCheckTest : public ::testing::Test {
 protected:
  // The scripts name cp1250 wherever they open an ANSI file, so the engine has to use the same
  // page. Code page 1250 has codes for ő and ű, which 1252 and 850 lack.
  void SetUp() override { SetAnsiCodePage(kCodePageCentralEurope); }

  // The same file under two spellings: File for the shell and the text helpers, Path in UTF-16 for
  // SetTableName.
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_.File(name)); }

  // Runs a Python script with the test folder as its argument; what it
  // prints (UTF-8).
  std::string Python(const std::string& script) {
    // The script goes through a file and not through the command line, so its quotes, backslashes
    // and line breaks never meet the shell.
    WriteFileText(File("check.py"), script);
    const ShellRun run = Shell(std::string(kPython) + " " + File("check.py") + " " + dir_.path());
    // An uncaught Python exception, a failed import of a module included, ends with a nonzero
    // status and fails here. The failure is not fatal: the test goes on with whatever was printed.
    EXPECT_EQ(run.status, 0) << script << "\n" << run.out;
    return run.out;
  }

  // The settings must be in place before Walk opens the table. SetColumnRow is not called, and the
  // callers expect the first line of the file back as data.
  Rows ImportText(const std::string& name, TVazCharSet char_set, char quote = '"') {
    TPlainTextTable table;
    table.SetTableName(Path(name));
    table.SetQuote(quote);
    table.SetSeparator(';');
    table.SetCharSet(char_set);
    return Walk(table);
  }
  Rows ImportDBase(const std::string& name, TVazCharSet char_set = tcsAnsi) {
    TDBaseTable table(fs_);
    table.SetTableName(Path(name));
    table.SetCharSet(char_set);
    return Walk(table);
  }
  // Works on the base class, so text and dBase files are read by the same loop. The rows are
  // copies of the texts and stay usable after Close.
  static Rows Walk(TExternalTable& table) {
    table.Open();
    Rows rows = testing_support::ReadRows(table);
    table.Close();
    return rows;
  }

  // Both members outlive the tables and the fault file system that a test body creates on top of
  // fs_.
  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
};

// ---- delimited text ---------------------------------------------------------------------

TEST_F(CrossCheckTest, AFileOfPythonsCsvWriterImportsValueEqual) {
  // The writer quotes only where it must: C1 goes out bare, a;b in quotes, and say "hi" with its
  // inner quotes doubled. newline='' keeps Python from translating line ends, so the \r\n inside
  // the third field reaches the file unchanged.
  Python(R"(import csv, sys
rows = [['C1', 'say "hi"', 'first\r\nsecond', '', '\u00c1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p'],
        ['C2', 'a;b', 'x', '\u0150\u0170 \u00e1\u00e9\u00ed\u00f3\u00f6\u00fa\u00fc', '']]
with open(sys.argv[1] + '/py.txt', 'w', encoding='cp1250', newline='') as f:
    csv.writer(f, delimiter=';', quotechar='"', lineterminator='\r\n').writerows(rows)
)");
  // The second row ends with an empty field, so its line ends in a separator. It must still give
  // five columns, not four.
  EXPECT_EQ(ImportText("py.txt", tcsAnsi),
            (Rows{{u"C1", u"say \"hi\"", u"first\r\nsecond", u"", u"Árvíztűrő tükörfúrógép"},
                  {u"C2", u"a;b", u"x", u"ŐŰ áéíóöúü", u""}}));
}

TEST_F(CrossCheckTest, AThousandRowExportReadsBackThroughCsvReader) {
  TPlainTextTable table;
  table.SetTableName(Path("ours.txt"));
  table.SetQuote('"');
  table.SetSeparator(';');
  // Puts the column names on the first line, which is why the wanted list in the script starts
  // with N, NEV, MEGJ.
  table.SetColumnRow(true);
  for (const char16_t* name : {u"N", u"NEV", u"MEGJ"}) table.AddColumn(name, ctWideString, 40);
  testing_support::TExportRows rows;
  // The second column puts quotes inside the text. The third is empty for 0, 7, 14 and so on, 143
  // rows in all, and otherwise holds a line break, so a record often covers two lines of the file.
  for (int i = 0; i < 1000; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    rows.push_back({n, u"Tűrő \"" + n + u"\" ő", i % 7 == 0 ? u"" : u"sor\r\n" + n});
  }
  testing_support::ExportRows(table, rows);
  // csv.reader returns plain strings, so the comparison covers texts, empty fields and the number
  // of rows at once. newline='' is needed here too, to keep \r\n inside a field as written.
  const std::string out = Python(R"(import csv, sys
with open(sys.argv[1] + '/ours.txt', encoding='cp1250', newline='') as f:
    got = list(csv.reader(f, delimiter=';', quotechar='"'))
want = [['N', 'NEV', 'MEGJ']] + [[str(i), 'T\u0171r\u0151 "%d" \u0151' % i, '' if i % 7 == 0 else 'sor\r\n%d' % i]
                                 for i in range(1000)]
print('equal' if got == want else 'differ: %r' % next(((a, b) for a, b in zip(got, want) if a != b), len(got)))
)");
  EXPECT_EQ(out, "equal\n");
}

TEST_F(CrossCheckTest, OemTextsUseCodePage850BothWays) {
  TPlainTextTable table;
  table.SetTableName(Path("oem.txt"));
  table.SetQuote('"');
  table.SetSeparator(';');
  table.SetCharSet(tcsOem);
  table.AddColumn(u"A", ctWideString, 10);
  testing_support::ExportRows(table, {{u"Ärger"}});
  // 0x8E is Ä in code page 850 but Ž in 1250, the ANSI page set by SetUp, so a mix-up of the two
  // pages shows in the bytes.
  EXPECT_EQ(ReadFileText(File("oem.txt")), "\"\x8Erger\"\r\n");
  // The way back, this time without quotes: 0xA4 is ñ and 0x8A is è in code page 850, while 1250
  // has ¤ and Š there.
  WriteFileText(File("oem_in.txt"), "\x8Erger;\xA4\x8A\r\n");
  EXPECT_EQ(ImportText("oem_in.txt", tcsOem), (Rows{{u"Ärger", u"ñè"}}));
}

// A file that cannot be read to its end must not pass for a shorter one.
TEST_F(CrossCheckTest, AReadErrorInATextFileRaisesInsteadOfEndingTheWalk) {
  // A line takes 32 to 35 bytes, the whole file about 174,000. It has to be long enough for some
  // rows to be read before the fault strikes.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\"row " + std::to_string(i) + "\";\"" + std::string(20, 'x') + "\"\r\n";
  WriteFileText(File("big.txt"), text);
  testsupport::FaultFileSystem faults(fs_);
  faults.Fail(testsupport::FaultFileSystem::Op::kRead, 5, testsupport::FaultFileSystem::kForever, 2);
  TPlainTextTable table;
  // The text table gets its file system through a setter, which must come before Open; the dBase
  // table takes it in the constructor.
  table.SetFileSystem(&faults);
  table.SetTableName(Path("big.txt"));
  table.SetQuote('"');
  table.SetSeparator(';');
  table.Open();
  int rows = 0;
  try {
    for (table.First(); !table.Eof(); table.Next()) ++rows;
    // Reached only when Eof came without an exception, which is the silent shortening this test
    // rules out.
    ADD_FAILURE() << "the walk ended after " << rows << " rows";
  } catch (const ETable& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    // Some rows must have come through, otherwise the fault would have hit the start and not the
    // middle of the walk.
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 5000);
  }
  table.Close();
}

// ---- XML data packets -------------------------------------------------------------------

TEST_F(CrossCheckTest, AnXmlExportOfEveryColumnTypeIsWellFormed) {
  TXmlTable table;
  table.SetTableName(Path("all.xml"));
  // XML allows neither a raw < or & in text nor two hyphens inside a comment, so this text needs
  // care wherever it is written.
  table.SetComment(u"Export <&> \"Ár\" -- ");
  struct Column {
    const char16_t* name;
    int32_t type;
    const char16_t* value;
  };
  const Column columns[] = {
      {u"CH", ctChar, u"c"},           {u"S", ctString, u"a & b < c \"d\""}, {u"I2", ctInt16, u"-5"},
      {u"F", ctFloat, u"1,5"},         {u"B", ctByte, u"7"},                 {u"L", ctBoolean, u"True"},
      {u"D", ctDate, u"31.12.2015"},   {u"M", ctMemo, u"sor\r\n& <tag>"},    {u"E", ctEnum, u"piros"},
      {u"ID", ctRecordId, u"3"},       {u"LNK", ctLink, u"4"},               {u"BL", ctBlob, u"xx"},
      {u"REL", ctRelation, u"r"},      {u"T", ctTime, u"12:30:15"},          {u"LI", ctLongInt, u"123456"},
      {u"DT", ctDateTime, u"31.12.2015 23:59:58.123"}, {u"WS", ctWideString, u"Őrség & Ürög"},
      {u"WM", ctWideMemo, u"ő<ű>"},    {u"I8", ctInt64, u"9007199254740993"}, {u"G", ctGuid, u"{0}"},
      {u"FB", 22, u"00"},
  };
  std::vector<std::u16string> row;
  for (const Column& c : columns) {
    table.AddColumn(c.name, c.type, 20);
    row.push_back(c.value);
  }
  // The same row twice, so that the file has more than one record.
  testing_support::ExportRows(table, {row, row});
  // The echo runs only if xmllint exits with 0; --noout keeps xmllint from printing the document,
  // so the output is exactly this one line.
  const ShellRun run = Shell("xmllint --noout " + File("all.xml") + " && echo well-formed");
  EXPECT_EQ(run.out, "well-formed\n");
  const std::string xml = ReadFileText(File("all.xml"));
  // Inside an attribute value the quote has to be escaped as well as & and <, or it would end the
  // value early.
  EXPECT_NE(xml.find("S=\"a &amp; b &lt; c &quot;d&quot;\""), std::string::npos) << xml;
}

// ---- dBase ------------------------------------------------------------------------------

TEST_F(CrossCheckTest, DBaseFilesOfPythonsDbfImportValueEqual) {
  // The first memo has 600 characters, more than one 512-byte block of a dBase III memo file, so
  // reading has to run on into the next block and the short memo after it must still be found. The
  // second table repeats this with the FoxPro format.
  Python(R"(import dbf, datetime, sys
d = sys.argv[1]
t = dbf.Table(d + '/three.dbf', 'NAME C(20); PRICE N(10,2); WHEN D; OK L; NOTE M', dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('long', -12.5, None, True, 'L' * 599 + 'x'))
t.append(('short', 3, datetime.date(2015, 12, 31), False, 'short'))
t.close()
t = dbf.Table(d + '/fox.dbf', 'NAME C(10); QTY N(6,0); NOTE M', dbf_type='fp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('fox', -7, 'F' * 300))
t.append(('box', 12, 'tiny'))
t.close()
)");
  // Numbers come with the decimals of their column: -12.5 in N(10,2) reads as -12.50 and 3 as
  // 3.00. The missing date gives an empty text.
  EXPECT_EQ(ImportDBase("three.dbf"),
            (Rows{{u"long", u"-12.50", u"", u"True", Utf8ToUtf16(std::string(599, 'L') + "x")},
                  {u"short", u"3.00", u"31.12.2015", u"False", u"short"}}));
  EXPECT_EQ(ImportDBase("fox.dbf"),
            (Rows{{u"fox", u"-7", Utf8ToUtf16(std::string(300, 'F'))}, {u"box", u"12", u"tiny"}}));
}

TEST_F(CrossCheckTest, OurDBaseExportReadsBackThroughDbfread) {
  // ARA is 8 wide with 2 decimals, and 12345.68 fills it to the last character.
  const std::vector<TDbfSourceColumn> columns = {{u"NEV", ctWideString, 20, 0, 0},
                                                 {u"ARA", ctFloat, 0, 8, 2},
                                                 {u"OK", ctBoolean, 0, 0, 0},
                                                 {u"NAP", ctDate, 0, 0, 0},
                                                 {u"MEGJ", ctMemo, 0, 0, 0}};
  TDBaseTable table(fs_);
  table.SetTableName(Path("ours.dbf"));
  // The structure has to be set before ExportRows opens the table for writing.
  table.CopyVazStructure(columns, static_cast<int32_t>(columns.size()));
  testing_support::ExportRows(
      table, {{u"Árvíztűrő", u"-12.5", u"True", u"31.12.2015", u"első\r\nmásodik " + std::u16string(600, u'ő')},
              {u"b", u"12345.68", u"False", u"", u""}});
  // With strict decoding a byte that cp1250 does not define raises in Python and so fails the run.
  // The empty date and the empty memo are expected as None. The long memo is 614 bytes, again more
  // than one 512-byte block.
  const std::string out = Python(R"(import dbfread, datetime, sys
rows = [dict(r) for r in dbfread.DBF(sys.argv[1] + '/ours.dbf', encoding='cp1250', char_decode_errors='strict')]
want = [{'NEV': '\u00c1rv\u00edzt\u0171r\u0151', 'ARA': -12.5, 'OK': True, 'NAP': datetime.date(2015, 12, 31),
         'MEGJ': 'els\u0151\r\nm\u00e1sodik ' + '\u0151' * 600},
        {'NEV': 'b', 'ARA': 12345.68, 'OK': False, 'NAP': None, 'MEGJ': None}]
print('equal' if rows == want else 'differ: %r' % rows)
)");
  EXPECT_NE(out.find("equal"), std::string::npos) << out;
}

TEST_F(CrossCheckTest, OemDBaseFilesUseCodePage850BothWays) {
  // Code page 1250 has none of these letters, so a detour through the ANSI page would lose them.
  // ø, ã and õ also tell 850 from 437, which lacks them.
  const std::u16string letters = u"ñèàìòùåøãõ";
  Python(R"(import dbf, sys
t = dbf.Table(sys.argv[1] + '/oem.dbf', 'NAME C(20)', dbf_type='db3', codepage='cp850')
t.open(dbf.READ_WRITE)
t.append(('\u00f1\u00e8\u00e0\u00ec\u00f2\u00f9\u00e5\u00f8\u00e3\u00f5',))
t.close()
)");
  EXPECT_EQ(ImportDBase("oem.dbf", tcsOem), (Rows{{letters}}));

  TVazColumnDefs columns;
  columns.Add(u"NAME", StringType(ctWideString, 20), 0);
  TDBaseTable table(fs_);
  table.SetTableName(Path("ours850.dbf"));
  table.SetCharSet(tcsOem);
  table.CopyVazStructure(columns, columns.Count());
  testing_support::ExportRows(table, {{letters}});
  const std::string out = Python(R"(import dbfread, sys
rows = [r['NAME'] for r in dbfread.DBF(sys.argv[1] + '/ours850.dbf', encoding='cp850')]
print(rows[0])
)");
  // print adds the line break. The ten letters stand in a field of 20, and the padding must not
  // come back.
  EXPECT_EQ(Utf8ToUtf16(out), letters + u"\n");
}

TEST_F(CrossCheckTest, AReadErrorInADBaseFileRaisesInsteadOfEndingTheWalk) {
  TVazColumnDefs columns;
  columns.Add(u"N", StringType(ctWideString, 10), 0);
  {
    TDBaseTable table(fs_);
    table.SetTableName(Path("r.dbf"));
    table.CopyVazStructure(columns, columns.Count());
    testing_support::ExportRows(table, {{u"a"}, {u"b"}, {u"c"}, {u"d"}});
  }
  testsupport::FaultFileSystem faults(fs_);
  // No fault is set yet, so Open and the first two records are read normally.
  TDBaseTable table(faults);
  table.SetTableName(Path("r.dbf"));
  table.Open();
  table.First();
  table.Next();
  EXPECT_EQ(table.GetFieldString(0), u"b");
  faults.Fail(testsupport::FaultFileSystem::Op::kRead, 5, testsupport::FaultFileSystem::kForever);
  EXPECT_THROW(table.Next(), ETable);
  faults.ClearFaults();
  // Once reads work again the table must be usable without reopening. Of the four records c and d
  // are still ahead of b, so the first call has to land on a record and three calls reach the end,
  // whether or not the failed one moved on.
  table.Next();
  EXPECT_FALSE(table.Eof());
  table.Next();
  table.Next();
  EXPECT_TRUE(table.Eof());
  table.Close();
}

}  // namespace
}  // namespace vaz
