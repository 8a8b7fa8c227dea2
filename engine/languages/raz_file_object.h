// Text files for RuzurAZ code: the file object that the IO routines hand
// out (a byte stream with a text encoding), the process-wide registry of
// named memory files, and the file-system operations on paths that the IO
// routines call.
//
// Encodings: Oem writes and reads one byte per character through
// Windows-1252 and code page 850; Ansi one byte per character in the
// process's ANSI code page; Unicode and Binary two bytes per character
// (UTF-16 little-endian, no byte-order mark); Auto writes like Unicode and
// cannot be read. A file is read through the same code page it is written
// with.
//
// A file object on a disk file owns its stream; one on a memory file only
// uses the registry's stream. Failures to create or open a file are the
// file stream's own exceptions; reading past the end is engine error 2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/runtime_errors.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

enum TRazFileKind : uint8_t { tfkOem, tfkAnsi, tfkUnicode, tfkBinary, tfkAuto };

// The open modes of OpenFile.
inline constexpr int32_t kRazFileRead = 0;
inline constexpr int32_t kRazFileWrite = 1;
inline constexpr int32_t kRazFileReadWrite = 2;

class TRazFileObject : public TRazObject {
 public:
  // A file object of my_class on `stream` (nil: a file object without a
  // stream); it owns the stream when `owns_stream`.
  TRazFileObject(const TRazClass* my_class, TStream* stream, TRazFileKind kind, bool owns_stream = false);
  // Closes the file.
  ~TRazFileObject() override;
  TRazFileObject(const TRazFileObject&) = delete;
  TRazFileObject& operator=(const TRazFileObject&) = delete;

  // Creates the file, or empties an existing one, open for writing.
  static std::unique_ptr<TRazFileObject> CreateFile(const TRazClass* raz_class, const std::u16string& file_path,
                                                    TRazFileKind kind);
  // Opens an existing file for reading (mode 0), writing (1) or both (2),
  // without a sharing restriction of its own.
  static std::unique_ptr<TRazFileObject> OpenFile(const TRazClass* raz_class, const std::u16string& file_path,
                                                  TRazFileKind kind, int32_t mode);
  // A file object on the registered memory file of that name, positioned
  // at its start (mode plays no part); without a stream for an unknown name.
  static std::unique_ptr<TRazFileObject> OpenMemoryFile(const TRazClass* raz_class, std::u16string_view file_name,
                                                        TRazFileKind kind, int32_t mode);
  // Makes no memory file: nothing is registered and no file object made,
  // so "RamText" stays the only memory file.
  static void CreateMemoryFile(const TRazClass* raz_class, std::u16string_view file_name, TRazFileKind kind);
  // The registered stream of that name (case ignored); nil when none.
  static TStream* FindMemoryFile(std::u16string_view file_name);
  // Frees every registered memory file; none is registered afterwards.
  static void EraseAllMemoryFiles();

  // The directory and every missing parent; true when it exists afterwards.
  static bool CreateDirectory(const std::u16string& dir_path);
  // Whether it exists (links followed). A name with "*" or "?" names no
  // file.
  static bool DirectoryExists(const std::u16string& dir_path);
  static bool FileExists(const std::u16string& file_path);
  // True when the file was deleted.
  static bool EraseFile(const std::u16string& file_path);
  // Removes the directory; with `recursively` its files and subdirectories
  // first (a file that cannot be deleted is skipped, and the removal then
  // fails). A symbolic link is removed as a link and never followed, so
  // nothing outside the tree is touched. True when the directory is gone.
  static bool EraseDirectory(const std::u16string& directory_path, bool recursively);

  TRazFileKind Kind() const { return FKind; }
  TStream* Stream() const { return FStream; }

  // True when the position is at or past the end (and without a stream).
  bool IsEndOfFile() const;
  // One character; engine error 2 at the end, for kind Auto and without a
  // stream.
  char16_t ReadChar();
  // The text up to a line end: LF, CR LF, CR and one more character (which
  // is dropped), or a CR that is the last character of the file; the rest
  // of the file for its last line.
  std::u16string ReadLine();
  // An empty text writes nothing. The stream's write error when not every
  // byte is written; EWriteError without a stream.
  void WriteString(std::u16string_view text);
  // The text and CR LF.
  void WriteLine(std::u16string_view line);
  // Frees an owned stream; the object has no stream afterwards.
  void Close();

 private:
  TRazFileKind FKind;
  TStream* FStream;
  bool FOwnsStream;
};

}  // namespace vaz
