/*
 * Presents a delimited text file as a table: Open sets up a parser and the columns, First and Next
 * load a line into the inherited value list, and Post writes that list out. Access before Open or
 * after Close raises in Parser(). Read errors are checked after a line is read and raised at once,
 * while the end of the file is left for Eof to report.
 */
#include "engine/remote/plain_text_table.h"

#include "engine/foundation/text_conversion.h"

namespace vaz {
namespace {

// The engine's message "Error while reading from file".
constexpr int16_t kTextReadError = 2;

}  // namespace

TPlainTextTable::~TPlainTextTable() = default;

TTextFileParser& TPlainTextTable::Parser() {
  if (!FParser) throw ETable(u"The text file is not open", 0);
  return *FParser;
}

void TPlainTextTable::Open() {
  auto parser = std::make_unique<TTextFileParser>(FWriting ? 1 : 0, FFileSystem);
  if (!HasFileExtension(FTableName)) FTableName += u".txt";
  parser->SetFileName(FTableName);
  parser->SetQuote(FQuote);
  parser->SetSeparator(FSeparator);
  parser->SetCharSet(FCharSet);
  parser->Open();
  // The parser is stored after it has opened, so a failed Open leaves FParser as it was; Post
  // below needs it in place.
  FParser = std::move(parser);
  if (FWriting) {
    if (FColumnRow) {
      for (size_t i = 0; i < FColumnNames.size(); ++i) {
        SetFieldString(static_cast<int32_t>(i), FColumnNames[i]);
      }
      Post();
    }
    return;
  }
  // Without a name row this line serves to count the columns, three fields giving Column1 to
  // Column3; First rewinds and reads it again as a record.
  FParser->ReadOneLine(FFieldStrings);
  CheckRead();
  if (FColumnRow) {
    FColumnNames = FFieldStrings;
  } else {
    FColumnNames.clear();
    for (size_t i = 1; i <= FFieldStrings.size(); ++i) {
      FColumnNames.push_back(FormatTextOrTemplate(u"Column%d", {static_cast<int32_t>(i)}));
    }
  }
}

void TPlainTextTable::Close() { FParser.reset(); }

void TPlainTextTable::First() {
  Parser().Rewind();
  if (FColumnRow) {
    FParser->ReadOneLine(FFieldStrings);
    CheckRead();
  }
  ReadRow();
}

void TPlainTextTable::Next() { ReadRow(); }

void TPlainTextTable::ReadRow() {
  Parser().ReadOneLine(FFieldStrings);
  CheckRead();
  // A line with fewer fields than columns gets empty texts, so each column index has a value.
  PadFieldStrings(FColumnNames.size());
}

void TPlainTextTable::CheckRead() {
  if (FParser->ReadFailed()) {
    throw ETable::CreateFmt(u"Error while reading from file \"%s\".", {FTableName}, kTextReadError);
  }
}

bool TPlainTextTable::Eof() { return Parser().GetError() == TTextFileParser::kEndOfFile; }

void TPlainTextTable::Post() { Parser().WriteOneLine(FFieldStrings); }

int32_t TPlainTextTable::GetSize() { return ClampToInt32(Parser().GetFileSize()); }

int32_t TPlainTextTable::GetPosition() { return ClampToInt32(Parser().GetFilePos()); }

}  // namespace vaz
