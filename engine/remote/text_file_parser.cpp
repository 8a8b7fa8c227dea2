/*
 * Turns the lines of a delimited file into text fields and field lists back into lines. Reading
 * works with one byte of lookahead: Open rewinds, which loads the first byte into NextChar, and
 * the reading methods decide by that byte and leave the next one in its place. A NextChar of 0
 * means the end of the file. ReadOneLine runs the field methods and turns their exceptions into a
 * result code, while WriteOneLine builds a whole line before writing it. Open has to come first,
 * since FFile is null until then.
 */
#include "engine/remote/text_file_parser.h"

#include "engine/foundation/file_system.h"
#include "engine/foundation/text_conversion.h"

namespace vaz {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

TTextFileParser::TTextFileParser(int32_t Mode, TvwFileSystem* FileSystem)
    : FFileSystem(FileSystem != nullptr ? FileSystem : &FOSFileSystem), FMode(Mode) {}

TTextFileParser::~TTextFileParser() = default;

void TTextFileParser::SetSeparator(char Value) {
  if (Value == 0) throw ETextFileParser(std::string("Null-character is not allowed as a separator"));
  FSeparator = Value;
}

void TTextFileParser::Open() {
  Close();
  if (FMode != 0) {
    FFile = std::make_unique<TvwFileSystemStream>(FFileName, TvwFileSystemStream::fmCreate, *FFileSystem);
  } else {
    FFile = std::make_unique<TvwFileSystemStream>(FFileName, fmOpenRead | fmShareExclusive, *FFileSystem);
    Rewind();
  }
}

void TTextFileParser::Close() { FFile.reset(); }

void TTextFileParser::Rewind() {
  FReadFailed = false;
  FBuffer.clear();
  FBufferPos = 0;
  FBufferStart = 0;
  FFile->SetPosition(0);
  ReadChar();
}

void TTextFileParser::ReadChar() {
  if (FBufferPos >= FBuffer.size()) {
    FBufferStart += static_cast<int64_t>(FBuffer.size());
    FBuffer.resize(kReadChunk);
    const int32_t got = FFile->Read(FBuffer.data(), static_cast<int32_t>(kReadChunk));
    FBuffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    FBufferPos = 0;
    if (FBuffer.empty()) {
      NextChar = 0;
      // Nothing read before the end: the file could not be read, which
      // must not pass for its end.
      if (FBufferStart < FFile->GetSize()) {
        FReadFailed = true;
        throw ETextFileParser(std::string("Error while reading from the file"));
      }
      return;
    }
  }
  NextChar = FBuffer[FBufferPos++];
  // 0 is kept as the mark for the end of the file, so a 0 byte in the data must not reach
  // NextChar.
  if (NextChar == 0) NextChar = ' ';
}

void TTextFileParser::SkipLineEnds() {
  while (AtLineEnd()) ReadChar();
}

void TTextFileParser::Expect(char ch) {
  if (ch != 0 && ch != NextChar) throw ETextFileParser(std::string(1, ch) + " expected.");
  ReadChar();
}

std::string TTextFileParser::ReadQuotedField() {
  std::string field;
  ReadChar();  // the opening quote
  while (NextChar != 0) {
    if (NextChar == FQuote) {
      ReadChar();
      // After a quote the next byte decides: a second quote stands for one quote in the text,
      // anything else ends the field. The bytes "a""b" in quotes give a"b. The end of the file
      // also ends the field.
      if (NextChar != FQuote) break;  // the closing quote
    }
    field.push_back(NextChar);
    ReadChar();
  }
  return field;
}

std::string TTextFileParser::ReadPlainField() {
  std::string field;
  while (NextChar != 0 && NextChar != FSeparator && !AtLineEnd()) {
    field.push_back(NextChar);
    ReadChar();
  }
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= ' '; };
  size_t begin = 0;
  while (begin < field.size() && blank(field[begin])) ++begin;
  size_t end = field.size();
  while (end > begin && blank(field[end - 1])) --end;
  return field.substr(begin, end - begin);
}

std::u16string TTextFileParser::ReadField() {
  std::string field = (FQuote != 0 && NextChar == FQuote) ? ReadQuotedField() : ReadPlainField();
  while (NextChar != 0 && NextChar != FSeparator && !AtLineEnd()) ReadChar();
  return FileBytesToText(field, FCharSet);
}

void TTextFileParser::SkipSeparator() {
  if (AtLineEnd()) {
    SkipLineEnds();
  } else {
    Expect(FSeparator);
  }
}

void TTextFileParser::ReadFields(std::vector<std::u16string>& List) {
  List.push_back(ReadField());
  // A separator at the end of a line yields one more, empty field: "a," gives two.
  while (NextChar != 0 && NextChar == FSeparator) {
    SkipSeparator();
    List.push_back(ReadField());
  }
  if (AtLineEnd()) SkipLineEnds();
}

int32_t TTextFileParser::ReadOneLine(std::vector<std::u16string>& List) {
  List.clear();
  FReadFailed = false;
  try {
    // Line ends before the first line (or a file's leading empty lines)
    // hold no row either.
    SkipLineEnds();
    if (NextChar == 0) {
      Error = kEndOfFile;
      return Error;
    }
    ReadFields(List);
  } catch (const std::exception&) {
    Error = kReadFailed;
    return Error;
  }
  Error = kLineRead;
  return Error;
}

void TTextFileParser::WriteOneLine(const std::vector<std::u16string>& List) {
  std::string line;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i > 0) line.push_back(FSeparator);
    // Empty fields are written without quotes, so a, empty, c becomes "a",,"c".
    if (List[i].empty()) continue;
    const std::string value = TextToFileBytes(List[i], FCharSet);
    if (FQuote != 0) line.push_back(FQuote);
    for (const char byte : value) {
      line.push_back(byte);
      if (FQuote != 0 && byte == FQuote) line.push_back(byte);
    }
    if (FQuote != 0) line.push_back(FQuote);
  }
  line += "\r\n";
  FFile->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
}

int64_t TTextFileParser::GetFilePos() {
  if (FMode != 0) return FFile->Position();
  // The lookahead byte counts as read: just after Rewind on a file that is not empty the position
  // is 1.
  return FBufferStart + static_cast<int64_t>(FBufferPos);
}

int64_t TTextFileParser::GetFileSize() { return FFile->GetSize(); }

}  // namespace vaz
