/*
 * Exercises TPlainTextTable on real files in a temporary directory, checking both the exact bytes
 * it writes and the fields it reads back. Export fills a file through one table; Import opens
 * another with the settings it is given and walks it from First to Eof, so a round trip compares
 * what went in with what came out. The settings have to match on both sides, since the file
 * records neither quote, separator nor character set. Tests that need particular input write the
 * bytes themselves and read them through Import or a table of their own.
 */
#include "engine/remote/plain_text_table.h"

#include <gtest/gtest.h>

#include "tests/engine/remote/external_table_rows.h"

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/damage.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileText;
using Rows = std::vector<std::vector<std::u16string>>;

class PlainTextTableTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_.File(name)); }

  // Writes the rows into `name` through a table with the given settings.
  void Export(const std::string& name, const std::vector<std::u16string>& columns, const Rows& rows,
              bool column_row = false, char quote = '"', char separator = ';', TVazCharSet char_set = tcsAnsi) {
    TPlainTextTable table;
    table.SetTableName(Path(name));
    table.SetColumnRow(column_row);
    table.SetQuote(quote);
    table.SetSeparator(separator);
    table.SetCharSet(char_set);
    // A table that writes is told its columns here; one that reads takes them from the file, which
    // is why Import adds none.
    for (const auto& column : columns) table.AddColumn(column, 1, 20);
    testing_support::ExportRows(table, rows);
  }

  // The column names and every record of the file, walked as an import does.
  Rows Import(const std::string& name, std::vector<std::u16string>* columns = nullptr, bool column_row = false,
              char quote = '"', char separator = ';', TVazCharSet char_set = tcsAnsi) {
    TPlainTextTable table;
    table.SetTableName(Path(name));
    table.SetColumnRow(column_row);
    table.SetQuote(quote);
    table.SetSeparator(separator);
    table.SetCharSet(char_set);
    table.Open();
    if (columns != nullptr) {
      columns->clear();
      for (int32_t i = 0; i < table.ColumnCount(); ++i) columns->push_back(table.GetColumnName(i));
    }
    Rows rows;
    // On an empty file Eof holds right after First, so the loop body is skipped and no rows come
    // back.
    table.First();
    while (!table.Eof()) {
      std::vector<std::u16string> row;
      for (int32_t i = 0; i < table.ColumnCount(); ++i) row.push_back(table.GetFieldString(i));
      rows.push_back(row);
      table.Next();
    }
    // An open reader keeps the file to itself, so it is released before the caller writes the same
    // name again.
    table.Close();
    return rows;
  }

  TempDir dir_;
};

TEST_F(PlainTextTableTest, QuotedValuesAreWrittenByteExactAndReadBack) {
  Export("a.txt", {u"A", u"B", u"C"}, {{u"a", u"", u"b\"c"}});
  // An empty value is written as nothing at all, without quotes, and a quote inside a value is
  // doubled.
  EXPECT_EQ(ReadFileText(dir_.File("a.txt")), "\"a\";;\"b\"\"c\"\r\n");

  std::vector<std::u16string> columns;
  EXPECT_EQ(Import("a.txt", &columns), (Rows{{u"a", u"", u"b\"c"}}));
  // The names A, B and C were not written because the column row is off, so the reader numbers the
  // columns from 1.
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Column1", u"Column2", u"Column3"}));
}

TEST_F(PlainTextTableTest, ColumnRowHoldsTheNamesAndIsNotARecord) {
  Export("h.txt", {u"Név", u"Ár"}, {{u"x", u"1.5"}, {u"y", u""}}, /*column_row=*/true, '"', ',');
  // The names are quoted and converted like values. The last line ends in a bare separator, which
  // is how an empty final field is kept.
  EXPECT_EQ(ReadFileText(dir_.File("h.txt")), "\"N\xE9v\",\"\xC1r\"\r\n\"x\",\"1.5\"\r\n\"y\",\r\n");

  std::vector<std::u16string> columns;
  EXPECT_EQ(Import("h.txt", &columns, true, '"', ','), (Rows{{u"x", u"1.5"}, {u"y", u""}}));
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Név", u"Ár"}));
}

TEST_F(PlainTextTableTest, ReadsFieldsAndLinesAsTheFormatSays) {
  struct Case {
    const char* what;
    std::string content;
    Rows rows;
  };
  // The first line that is not empty fixes the number of columns for the whole file. With three
  // columns, "d" is filled up to d and two empty fields, while "e;f;g;h" shows e, f and g because
  // Import asks for no more than ColumnCount fields. A line of separators alone is a record of
  // empty fields, unlike an empty line. The zero byte case passes its length of 7, since a plain C
  // string would end at that byte.
  const std::vector<Case> cases = {
      {"line break inside quotes", "\"a\r\nb\";c\r\n", {{u"a\r\nb", u"c"}}},
      {"plain values trimmed", "   x   ;\ty \r\n", {{u"x", u"y"}}},
      {"empty lines skipped", "a;b\r\n\r\n\n\rc;d\r\n\r\n", {{u"a", u"b"}, {u"c", u"d"}}},
      {"leading empty lines skipped", "\r\n\r\na;b\r\n", {{u"a", u"b"}}},
      {"short line padded, long line kept", "a;b;c\nd\ne;f;g;h\n",
       {{u"a", u"b", u"c"}, {u"d", u"", u""}, {u"e", u"f", u"g"}}},
      {"text after closing quote dropped", "\"a\"xyz;b\n", {{u"a", u"b"}}},
      {"separator inside quotes", "\"a;b\";c\n", {{u"a;b", u"c"}}},
      {"zero byte reads as blank", std::string("\"a\0b\";c", 7), {{u"a b", u"c"}}},
      {"last line without line end", "a;b\nc;d", {{u"a", u"b"}, {u"c", u"d"}}},
      {"empty fields", ";;\n", {{u"", u"", u""}}},
      {"unclosed quote runs to the end", "a;\"b\nc", {{u"a", u"b\nc"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(dir_.File("r.txt"), c.content);
    EXPECT_EQ(Import("r.txt"), c.rows);
  }
}

TEST_F(PlainTextTableTest, ManyRecordsSurviveARoundTrip) {
  // Enough records to span several read buffers, with values that need
  // quoting, line breaks and blanks at their ends.
  Rows rows;
  for (int i = 0; i < 6000; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    // For i = 5 the middle value is written with its quotes doubled and its line break kept inside
    // the quotes. Records 0, 7, 14 and so on have an empty last field; in the others the outer
    // blanks survive because the value is quoted, as plain values are trimmed.
    rows.push_back({n, u"say \"" + n + u"\";\r\nnext", i % 7 == 0 ? u"" : u" pad " + n + u" "});
  }
  Export("big.txt", {u"N", u"T", u"P"}, rows, true);
  std::vector<std::u16string> columns;
  EXPECT_EQ(Import("big.txt", &columns, true), rows);
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"N", u"T", u"P"}));
}

TEST_F(PlainTextTableTest, LongLinesKeepTheirExtraValues) {
  // The first line sets one column, and the second carries three values. Fields 0 to 2 of that
  // record can be read, so 3 is the first index to throw, while column names stop at index 0.
  WriteFileText(dir_.File("l.txt"), "a\nb;c;d\n");
  TPlainTextTable table;
  table.SetTableName(Path("l.txt"));
  table.SetSeparator(';');
  table.Open();
  ASSERT_EQ(table.ColumnCount(), 1);
  table.First();
  table.Next();
  EXPECT_EQ(table.GetFieldString(2), u"d");
  EXPECT_THROW(table.GetFieldString(3), EListError);
  EXPECT_THROW(table.GetColumnName(1), EListError);
}

// ANSI texts go through the process's code page (Windows-1250): ő and ű keep
// their letters instead of turning into "Q" and "q", the letters shared with
// Latin-1 keep their bytes, and a character the page lacks becomes "?".
TEST_F(PlainTextTableTest, AnsiTextsGoThroughTheCodePage) {
  const std::u16string pangram = u"\u00C1rv\u00EDzt\u0171r\u0151 t\u00FCk\u00F6rf\u00FAr\u00F3g\u00E9p \u0150\u0170";
  Export("c.txt", {u"A"}, {{u"\u0151\u00E9\u0171\u4E2D"}, {pangram}}, false, 0, ';');
  const std::string text = ReadFileText(dir_.File("c.txt"));
  // Without a quote the line is just its four characters, one byte each, and the line end, six
  // bytes in all.
  EXPECT_EQ(text.substr(0, 6), "\xF5\xE9\xFB?\r\n");
  TPlainTextTable table;
  table.SetTableName(Path("c.txt"));
  table.SetQuote(0);
  table.SetSeparator(';');
  table.Open();
  table.First();
  // The replacement is final: the fourth character was stored as a question mark and reads back as
  // one.
  EXPECT_EQ(table.GetFieldString(0), u"\u0151\u00E9\u0171?");
  table.Next();
  EXPECT_EQ(table.GetFieldString(0), pangram);
}

TEST_F(PlainTextTableTest, OemCharSetConvertsBothWays) {
  // é is 0xE9 in Windows-1252 and 0x82 in code page 850; the header row is
  // converted like any value.
  Export("o.txt", {u"\u00C9"}, {{u"\u00E9t"}}, true, '"', ';', tcsOem);
  EXPECT_EQ(ReadFileText(dir_.File("o.txt")), "\"\x90\"\r\n\"\x82t\"\r\n");

  std::vector<std::u16string> columns;
  EXPECT_EQ(Import("o.txt", &columns, true, '"', ';', tcsOem), (Rows{{u"\u00E9t"}}));
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"\u00C9"}));
}

TEST_F(PlainTextTableTest, WithoutQuoteValuesAreWrittenPlain) {
  Export("p.txt", {u"A", u"B"}, {{u"a\"b", u"c"}}, false, 0, '\t');
  EXPECT_EQ(ReadFileText(dir_.File("p.txt")), "a\"b\tc\r\n");
  // With quote 0 the double quote is an ordinary character, neither doubled on writing nor
  // interpreted on reading.
  EXPECT_EQ(Import("p.txt", nullptr, false, 0, '\t'), (Rows{{u"a\"b", u"c"}}));
}

TEST_F(PlainTextTableTest, FirstStartsTheWalkAgain) {
  WriteFileText(dir_.File("f.txt"), "N\r\n1\r\n2\r\n");
  TPlainTextTable table;
  table.SetTableName(Path("f.txt"));
  table.SetColumnRow(true);
  table.Open();
  // Three lines of one character and a two-byte line end make 9 bytes.
  EXPECT_EQ(table.Size(), 9);
  // First passes over the column row, so the walk starts at "1" and two calls of Next reach the
  // end.
  table.First();
  EXPECT_EQ(table.GetFieldString(0), u"1");
  table.Next();
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.Position(), 9);
  table.First();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.GetFieldString(0), u"1");
  // The position has to go back with the walk and not stay at the end of the file.
  EXPECT_LT(table.Position(), 9);
}

TEST_F(PlainTextTableTest, ANameWithoutExtensionGetsTxt) {
  Export("noext", {u"A"}, {{u"1"}});
  EXPECT_EQ(ReadFileText(dir_.File("noext.txt")), "\"1\"\r\n");
  Export("other.csv", {u"A"}, {{u"2"}});
  EXPECT_EQ(ReadFileText(dir_.File("other.csv")), "\"2\"\r\n");
}

TEST_F(PlainTextTableTest, RefusesWhatItCannotDo) {
  TPlainTextTable table;
  table.SetTableName(Path("e.txt"));
  // The setter accepts zero; the refusal comes from Open, which is why only that call stands
  // inside the try block.
  table.SetSeparator(0);
  table.SetWriting(true);
  try {
    table.Open();
    FAIL() << "a zero separator was taken";
  } catch (const ETextFileParser& e) {
    EXPECT_STREQ(e.what(), "Null-character is not allowed as a separator");
  }

  WriteFileText(dir_.File("r.txt"), "a\r\n");
  TPlainTextTable reader;
  reader.SetTableName(Path("r.txt"));
  reader.Open();
  try {
    reader.Append();
    FAIL() << "appended to a table opened for reading";
  } catch (const ETable& e) {
    EXPECT_STREQ(e.what(), "Must be in writing mode to append");
    EXPECT_EQ(e.ErrorCode(), 0);
  }

  TPlainTextTable missing;
  missing.SetTableName(Path("missing.txt"));
  EXPECT_THROW(missing.Open(), EFOpenError);
  // The failed Open leaves the table closed, and walking a closed table raises the table's own
  // error.
  EXPECT_THROW(missing.First(), ETable);
}

TEST_F(PlainTextTableTest, AReadFileIsHeldExclusively) {
  WriteFileText(dir_.File("x.txt"), "a\r\n");
  TPlainTextTable reader;
  reader.SetTableName(Path("x.txt"));
  reader.Open();
  TPlainTextTable writer;
  writer.SetTableName(Path("x.txt"));
  writer.SetWriting(true);
  EXPECT_THROW(writer.Open(), EFCreateError);
  reader.Close();
  // The same writer can be opened again after its failed attempt. Opening for writing empties the
  // file, so the old "a" is gone even though no record was appended.
  writer.Open();
  writer.Close();
  EXPECT_EQ(ReadFileText(dir_.File("x.txt")), "");
}

// Damaged text files (seeded bit flips, zeroed runs, extreme values,
// truncation) read to their end or raise the table's error; nothing is read
// outside a buffer and every walk ends.
TEST_F(PlainTextTableTest, DamagedFilesReadToTheirEndOrRaiseNeverACrash) {
  Rows rows;
  for (int i = 0; i < 40; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    rows.push_back({n, u"say \"" + n + u"\";\r\nnext", i % 7 == 0 ? u"" : u" pad " + n + u" "});
  }
  Export("d.txt", {u"N", u"T", u"P"}, rows, true);
  const testsupport::TFileBytes pristine = testsupport::ReadFileBytes(dir_.File("d.txt"));
  const int rounds = testsupport::DamageRounds(200);
  for (int round = 0; round < rounds; ++round) {
    // Each round has its own fixed seed, so a failing round can be repeated without running those
    // before it.
    std::mt19937 rng(9000 + static_cast<uint32_t>(round));
    // Starting from the undamaged bytes keeps the damage of one round out of the next.
    testsupport::TFileBytes bytes = pristine;
    // The call inside the trace does the damage and returns its description, so it has to run
    // before the bytes are written to the file.
    SCOPED_TRACE(testsupport::DamageBytes(bytes, rng));
    testsupport::WriteFileBytes(dir_.File("d.txt"), bytes);
    // Raising the engine's Exception is an accepted outcome. Another exception type would leave
    // the test and fail it.
    try {
      // A record takes at least one byte of the file.
      EXPECT_LE(Import("d.txt", nullptr, true).size(), bytes.size());
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace vaz
