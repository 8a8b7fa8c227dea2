/*
 * Gives RuzurAZ code its files, by turning characters into bytes on a stream and back, and carries
 * out operations on paths. CreateFile and OpenFile hand a new disk stream to the object, which
 * deletes it in Close, while OpenMemoryFile only lends a stream that stays with the process-wide
 * registry. Such an object must therefore not be used once EraseAllMemoryFiles has run. Lines are
 * built on single characters when reading and on WriteString when writing, and the kind fixed at
 * construction decides the bytes in both directions.
 */
#include "engine/languages/raz_file_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "platform/os/clock.h"
#include "platform/os/path_resolve.h"

namespace vaz {

namespace {

// The file system of every path that RuzurAZ code names. Never destroyed:
// file objects may still close their streams while the process ends.
TvwOSFileSystem& FileSystem() {
  static TvwOSFileSystem* const file_system = new TvwOSFileSystem();
  return *file_system;
}

// The named memory files of the process; "RamText" from the start.
class TMemoryFileRegistry {
 public:
  TMemoryFileRegistry() { FFiles.emplace_back(u"RamText", std::make_unique<TvwMemoryStream>()); }

  // The lock covers the search only. The pointer handed out still belongs to the registry and is
  // valid until Clear, and everyone who asks for the same name shares one stream and one position.
  TStream* Find(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& [file_name, stream] : FFiles)
      if (RazSameName(file_name, name)) return stream.get();
    return nullptr;
  }
  // Frees the streams themselves, so pointers that Find gave out earlier must not be used
  // afterwards. "RamText" is not put back: a later Find for it returns null.
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FFiles.clear();
  }

 private:
  std::mutex FLock;
  std::vector<std::pair<std::u16string, std::unique_ptr<TvwMemoryStream>>> FFiles;
};

TMemoryFileRegistry& MemoryFiles() {
  static TMemoryFileRegistry registry;
  return registry;
}

[[noreturn]] void RaiseReadError() { throw EVazEngine(2, u""); }

bool HasWildcard(std::u16string_view path) { return path.find_first_of(u"*?") != std::u16string_view::npos; }

// The path as the operating system names it.
std::string NativePath(const std::u16string& path) {
  // lstat and unlink are called directly, not through FileSystem(), so the path is first made a
  // full one and converted to UTF-8 for them.
  return plat::os::ResolvePath(Utf16ToUtf8(FileSystem().ExpandFileName(path)));
}

// lstat looks at the link itself, where stat would report on its target. A path that cannot be
// examined counts as no link.
bool IsSymbolicLink(const std::u16string& path) {
  struct stat st {};
  return lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The bytes of a text in the encoding of a kind.
std::string EncodeText(std::u16string_view text, TRazFileKind kind) {
  switch (kind) {
    // Goes through Windows-1252 first and then maps each byte to the OEM set in place. ReadChar
    // takes the same two steps in reverse, so the two must change together.
    case tfkOem: {
      std::string bytes = WideToCodePageString(text, kCodePageWestern);
      AnsiToOemStringA(bytes);
      return bytes;
    }
    case tfkAnsi:
      return WideToCodePageString(text, AnsiCodePage());
    case tfkUnicode:
    case tfkBinary:
    case tfkAuto:
      break;
  }
  // Low byte first: U+20AC becomes AC 20. A character outside the basic plane is two units and so
  // takes four bytes.
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace

TRazFileObject::TRazFileObject(const TRazClass* my_class, TStream* stream, TRazFileKind kind, bool owns_stream)
    : TRazObject(my_class), FKind(kind), FStream(stream), FOwnsStream(owns_stream) {}

TRazFileObject::~TRazFileObject() { Close(); }

std::unique_ptr<TRazFileObject> TRazFileObject::CreateFile(const TRazClass* raz_class, const std::u16string& file_path,
                                                           TRazFileKind kind) {
  auto stream = std::make_unique<TvwFileSystemStream>(file_path, TvwFileSystemStream::fmCreate, FileSystem());
  auto object = std::make_unique<TRazFileObject>(raz_class, stream.get(), kind, true);
  // Released only once the object exists: if making the object throws, the unique_ptr still frees
  // the stream.
  stream.release();
  return object;
}

std::unique_ptr<TRazFileObject> TRazFileObject::OpenFile(const TRazClass* raz_class, const std::u16string& file_path,
                                                         TRazFileKind kind, int32_t mode) {
  auto stream = std::make_unique<TvwFileSystemStream>(file_path, mode | fmShareDenyNone, FileSystem());
  auto object = std::make_unique<TRazFileObject>(raz_class, stream.get(), kind, true);
  stream.release();
  return object;
}

std::unique_ptr<TRazFileObject> TRazFileObject::OpenMemoryFile(const TRazClass* raz_class,
                                                               std::u16string_view file_name, TRazFileKind kind,
                                                               int32_t) {
  TStream* stream = FindMemoryFile(file_name);
  // A memory file is read from its start each time it is opened.
  if (stream) stream->SetPosition(0);
  // Not owned, because the registry keeps the stream. For an unknown name the stream is null: the
  // object then reports the end of file at once, ReadLine gives an empty text and ReadChar raises
  // error 2.
  return std::make_unique<TRazFileObject>(raz_class, stream, kind, false);
}

void TRazFileObject::CreateMemoryFile(const TRazClass*, std::u16string_view, TRazFileKind) {}

TStream* TRazFileObject::FindMemoryFile(std::u16string_view file_name) { return MemoryFiles().Find(file_name); }

void TRazFileObject::EraseAllMemoryFiles() { MemoryFiles().Clear(); }

bool TRazFileObject::CreateDirectory(const std::u16string& dir_path) {
  TvwFileSystem& fs = FileSystem();
  if (dir_path.empty() || HasWildcard(dir_path)) return false;
  // Each prefix that ends before a separator, then the whole path.
  for (size_t i = 1; i < dir_path.size(); ++i) {
    if (dir_path[i] != u'\\' && dir_path[i] != u'/') continue;
    const std::u16string parent = dir_path.substr(0, i);
    if (!fs.DirectoryExists(parent)) fs.CreateDir(parent);
  }
  if (!fs.DirectoryExists(dir_path)) fs.CreateDir(dir_path);
  // The results of the CreateDir calls are ignored and only this final look counts, so a directory
  // that something else made in the meantime is a success too.
  return fs.DirectoryExists(dir_path);
}

bool TRazFileObject::DirectoryExists(const std::u16string& dir_path) {
  return !HasWildcard(dir_path) && FileSystem().DirectoryExists(dir_path);
}

bool TRazFileObject::FileExists(const std::u16string& file_path) {
  return !HasWildcard(file_path) && FileSystem().FileExists(file_path);
}

bool TRazFileObject::EraseFile(const std::u16string& file_path) {
  return !HasWildcard(file_path) && FileSystem().DeleteFile(file_path);
}

bool TRazFileObject::EraseDirectory(const std::u16string& directory_path, bool recursively) {
  TvwFileSystem& fs = FileSystem();
  // A link in place of the directory is not followed: the removal below
  // fails on it and nothing it points to is touched.
  if (recursively && !IsSymbolicLink(directory_path)) {
    TvwFindFileRec rec;
    for (bool found = fs.FindFirstFile(directory_path + u"\\*.*", faAnyFile, rec); found;
         found = fs.FindNextFile(rec)) {
      // Without this the recursion would enter the same directory again or climb into its parent.
      if (rec.Name == u"." || rec.Name == u"..") continue;
      const std::u16string entry = directory_path + u"\\" + rec.Name;
      // Tested before the directory attribute, so that a link to a directory is unlinked and never
      // entered by the recursion.
      if (IsSymbolicLink(entry))
        unlink(NativePath(entry).c_str());
      else if ((rec.Attr & faDirectory) != 0)
        EraseDirectory(entry, true);
      else
        fs.DeleteFile(entry);
    }
    fs.FindFileClose(rec);
    plat::os::Sleep(0);
  }
  return fs.RemoveDir(directory_path);
}

// Counting a missing stream as ended lets ReadLine return an empty text instead of running into
// ReadChar's error.
bool TRazFileObject::IsEndOfFile() const { return !FStream || FStream->Position() >= FStream->GetSize(); }

char16_t TRazFileObject::ReadChar() {
  if (!FStream || FKind == tfkAuto) RaiseReadError();
  if (FKind == tfkUnicode || FKind == tfkBinary) {
    uint8_t bytes[2];
    // A single byte left over is an error, not an end: in a file of three bytes the first
    // character is read, IsEndOfFile is still false, and the next read raises error 2.
    if (FStream->Read(bytes, 2) < 2) RaiseReadError();
    return static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
  }
  uint8_t byte = 0;
  if (FStream->Read(&byte, 1) < 1) RaiseReadError();
  uint32_t code_page = AnsiCodePage();
  // OEM bytes are brought to Windows-1252 first, so they are widened with that code page and not
  // with the process's own.
  if (FKind == tfkOem) {
    byte = OemToAnsiChar(byte);
    code_page = kCodePageWestern;
  }
  const std::u16string text = CodePageToWide(std::string(1, static_cast<char>(byte)), code_page);
  // A byte that the code page turns into nothing yields the replacement character, so reading goes
  // on.
  return text.empty() ? u'\uFFFD' : text[0];
}

std::u16string TRazFileObject::ReadLine() {
  std::u16string line;
  // An empty line and the end of the file both give an empty text; callers tell them apart by
  // asking IsEndOfFile before the call.
  while (!IsEndOfFile()) {
    const char16_t c = ReadChar();
    if (c == u'\r') {
      // A CR at the very end of the file ends the last line.
      if (!IsEndOfFile()) ReadChar();
      break;
    }
    if (c == u'\n') break;
    line += c;
  }
  return line;
}

void TRazFileObject::WriteString(std::u16string_view text) {
  // Comes before the stream check, so writing nothing succeeds even without a stream. WriteLine
  // always has CR LF to write and fails there.
  if (text.empty()) return;
  if (!FStream) throw EWriteError();
  const std::string bytes = EncodeText(text, FKind);
  FStream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TRazFileObject::WriteLine(std::u16string_view line) {
  WriteString(line);
  WriteString(u"\r\n");
}

void TRazFileObject::Close() {
  // Clearing both fields makes a second call harmless, which matters because the destructor calls
  // Close again after an explicit one.
  if (FOwnsStream) delete FStream;
  FStream = nullptr;
  FOwnsStream = false;
}

}  // namespace vaz
