// Reader and writer of delimited text files: lines of fields split by a
// separator byte, optionally enclosed in a quote byte (doubled inside), in
// bytes that stand for the characters of the same code, optionally in the
// DOS code page 850.
//
// Texts are written in the process's ANSI code page (Windows-1250 unless set
// otherwise), or in code page 850 with tcsOem, and read back the same way; a
// character the page lacks is written as "?".
//
// Reading: any run of CR and LF bytes ends a line, so empty lines are
// skipped; a quoted field runs to its closing quote (separators and line
// breaks inside belong to it) and whatever follows up to the next separator
// or line end is dropped; a plain field is trimmed of characters of code 32
// and below; a 0 byte reads as a blank. Writing: fields joined by the
// separator, every non-empty one quoted, lines ended by CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/os_file_system.h"
#include "engine/remote/external_table.h"

namespace vaz {

class TTextFileParser : public TObject {
 public:
  // Results of ReadOneLine and GetError.
  static constexpr int32_t kLineRead = 0;
  static constexpr int32_t kEndOfFile = 1;
  static constexpr int32_t kReadFailed = -1;

  // Mode nonzero: the parser writes. The file lives on FileSystem (nil:
  // the operating system's).
  explicit TTextFileParser(int32_t Mode, TvwFileSystem* FileSystem = nullptr);
  ~TTextFileParser() override;

  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  // 0: no quoting.
  char Quote() const { return FQuote; }
  void SetQuote(char Value) { FQuote = Value; }
  char Separator() const { return FSeparator; }
  // Raises ETextFileParser "Null-character is not allowed as a separator"
  // for 0.
  void SetSeparator(char Value);
  TVazCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TVazCharSet Value) { FCharSet = Value; }

  // Writing: creates the file (replacing one), exclusively; reading: opens
  // it read-only and exclusively. The stream's own exception when it cannot.
  void Open();
  void Close();

  // Reads the next line's fields into List: 0, 1 at the end of the file
  // (List empty), -1 when the line could not be read (the fields read so far
  // stay in List).
  int32_t ReadOneLine(std::vector<std::u16string>& List);
  // Writes List as one line ended by CR LF.
  void WriteOneLine(const std::vector<std::u16string>& List);
  // The result of the last ReadOneLine.
  int32_t GetError() const { return Error; }
  // The last ReadOneLine failed because the file could not be read (not
  // because the line was malformed).
  bool ReadFailed() const { return FReadFailed; }
  // Back to the start of the file.
  void Rewind();

  // Bytes read or written so far, and the file's size.
  int64_t GetFilePos();
  int64_t GetFileSize();

 private:
  void ReadChar();
  bool AtLineEnd() const { return NextChar == '\r' || NextChar == '\n'; }
  void SkipLineEnds();
  void Expect(char ch);
  std::string ReadQuotedField();
  std::string ReadPlainField();
  std::u16string ReadField();
  void SkipSeparator();
  void ReadFields(std::vector<std::u16string>& List);

  std::u16string FFileName;
  TvwOSFileSystem FOSFileSystem;
  TvwFileSystem* FFileSystem;
  bool FReadFailed = false;
  std::unique_ptr<TvwFileSystemStream> FFile;
  char FSeparator = ',';
  char FQuote = '"';
  TVazCharSet FCharSet = tcsAnsi;
  char NextChar = 0;
  int32_t Error = kLineRead;
  int32_t FMode;

  // Read buffer: FBuffer[FBufferPos..] is not consumed yet; FBufferStart is
  // the file position of FBuffer[0].
  std::vector<char> FBuffer;
  size_t FBufferPos = 0;
  int64_t FBufferStart = 0;
};

}  // namespace vaz
