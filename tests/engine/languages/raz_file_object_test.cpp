// File objects of RuzurAZ: line ends, code pages, reading past the end,
// memory files, closing on free, and the path operations (above all that a
// recursive erase never follows a symbolic link out of its tree).
#include "engine/languages/raz_file_object.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;

// Each test works in a temporary directory of its own, and its file objects share one class
// description that isn't registered in a library. The objects are given the address of that class,
// so none may outlive the fixture.
class RazFileObject : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir.File(name)); }
  std::unique_ptr<TRazFileObject> Open(const std::string& name, TRazFileKind kind, int32_t mode = kRazFileRead) {
    return TRazFileObject::OpenFile(&file_class, Path(name), kind, mode);
  }
  // Every line of a file read with ReadLine, and whether the end is
  // reached after them.
  std::vector<std::u16string> Lines(const std::string& bytes, TRazFileKind kind) {
    testsupport::WriteFileText(dir.File("lines.txt"), bytes);
    auto file = Open("lines.txt", kind);
    // The limit of ten lines ends the loop even if the end of the file is never reported, so such
    // an error shows up as a wrong list and not as a hang.
    std::vector<std::u16string> lines;
    while (!file->IsEndOfFile() && lines.size() < 10) lines.push_back(file->ReadLine());
    return lines;
  }

  testsupport::TempDir dir;
  TRazClass file_class{u"File", u"Datei", nullptr, false};
};

TEST_F(RazFileObject, LineEnds) {
  // A line feed ends a line, and so does a carriage return, which also swallows the character
  // after it, whatever that is: "a\rxb" gives "a" and "b" without the x. A line end at the end of
  // the file starts no further line, so "a\r" is one line and an empty file has none.
  const struct {
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"a\nb", {u"a", u"b"}},          {"a\r\nb\r\n", {u"a", u"b"}},  {"a\rxb", {u"a", u"b"}},
      {"a\r", {u"a"}},                 {"a\r\n\r\nb", {u"a", u"", u"b"}}, {"", {}},
      {"\n", {u""}},                   {"last", {u"last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes, tfkAnsi), c.lines) << c.bytes;
  // The same in two bytes a character.
  EXPECT_EQ(Lines(std::string("a\0\r\0", 4), tfkUnicode), (std::vector<std::u16string>{u"a"}));
  // The length is given because the text contains zero bytes. Characters are stored low byte
  // first, so 51 01 is U+0151, and the x after the carriage return is swallowed as a whole
  // two-byte character. Binary files read the same way as Unicode ones.
  EXPECT_EQ(Lines(std::string("\x51\x01\r\0x\0b\0", 8), tfkBinary), (std::vector<std::u16string>{u"ő", u"b"}));
}

TEST_F(RazFileObject, TextReadsBackThroughTheCodePageItWasWrittenIn) {
  // The expected bytes are checked as well as the text read back, since a wrong code page used in
  // both directions could still give a matching round trip. The first two kinds take one byte a
  // character, the last two take two.
  const struct {
    TRazFileKind kind;
    const char16_t* text;
    std::string bytes;
  } cases[] = {
      {tfkAnsi, u"ő ű Ő Ű", "\xF5 \xFB \xD5 \xDB"},
      {tfkOem, u"ä Ö é", "\x84 \x99 \x82"},
      {tfkUnicode, u"ő", "\x51\x01"},
      {tfkAuto, u"ű", "\x71\x01"},
  };
  for (const auto& c : cases) {
    {
      auto file = TRazFileObject::CreateFile(&file_class, Path("cp.txt"), c.kind);
      file->WriteString(c.text);
      // Writing an empty string must add nothing, neither a terminator nor a line end; the byte
      // comparison below would show it.
      file->WriteString(u"");
    }
    EXPECT_EQ(testsupport::ReadFileText(dir.File("cp.txt")), c.bytes) << c.kind;
    // Auto writes two-byte characters but can't be read, so only its bytes are checked.
    if (c.kind == tfkAuto) continue;
    EXPECT_EQ(Open("cp.txt", c.kind)->ReadLine(), c.text) << c.kind;
  }
}

TEST_F(RazFileObject, ReadingPastTheEndOrWithoutAStreamIsError2) {
  // Three bytes make three Ansi characters but only one and a half Unicode ones, which gives the
  // incomplete character needed below.
  testsupport::WriteFileText(dir.File("x.txt"), "xy\x01");
  auto ansi = Open("x.txt", tfkAnsi);
  EXPECT_EQ(ansi->ReadChar(), u'x');
  EXPECT_EQ(ansi->ReadChar(), u'y');
  EXPECT_EQ(ansi->ReadChar(), u'\x01');
  EXPECT_TRUE(ansi->IsEndOfFile());
  EXPECT_EQ(EngineErrorOf([&] { ansi->ReadChar(); }), 2);
  auto unicode = Open("x.txt", tfkUnicode);
  // The first byte is the low half: x is 0x78 and y is 0x79, which together read as 0x7978.
  EXPECT_EQ(unicode->ReadChar(), u'x' | (u'y' << 8));
  EXPECT_EQ(EngineErrorOf([&] { unicode->ReadChar(); }), 2) << "half a character is left";
  EXPECT_EQ(EngineErrorOf([&] { Open("x.txt", tfkAuto)->ReadChar(); }), 2) << "Auto cannot be read";
  ansi->Close();
  // A closed file counts as being at its end, so a loop that reads until the end stops, while a
  // direct read still raises error 2.
  EXPECT_TRUE(ansi->IsEndOfFile());
  EXPECT_EQ(EngineErrorOf([&] { ansi->ReadChar(); }), 2);
  EXPECT_THROW(ansi->WriteString(u"x"), EWriteError);
  EXPECT_NO_THROW(ansi->Close()) << "twice";
}

TEST_F(RazFileObject, OpenFailuresAndWritesToAReadOnlyFileAreStreamErrors) {
  EXPECT_THROW(Open("missing.txt", tfkAnsi), EFOpenError);
  // Creating a file doesn't create the folders leading to it.
  EXPECT_THROW(TRazFileObject::CreateFile(&file_class, Path("no/such/dir/x.txt"), tfkAnsi), EFCreateError);
  testsupport::WriteFileText(dir.File("r.txt"), "abc");
  auto reader = Open("r.txt", tfkAnsi, kRazFileRead);
  EXPECT_THROW(reader->WriteString(u"z"), EWriteError);
  // Opening for reading and writing keeps the contents and starts at the front. Reads and writes
  // share one position: Z replaces the a of "abc", and the next read begins at b.
  auto writer = Open("r.txt", tfkAnsi, kRazFileReadWrite);
  writer->WriteString(u"Z");
  EXPECT_EQ(writer->ReadLine(), u"bc") << "reads on after what it wrote";
  // The object is freed first so that its file is closed before the bytes are checked.
  writer.reset();
  EXPECT_EQ(testsupport::ReadFileText(dir.File("r.txt")), "Zbc");
}

TEST_F(RazFileObject, FreeingTheObjectClosesItsFile) {
  auto file = TRazFileObject::CreateFile(&file_class, Path("held.txt"), tfkAnsi);
  file->WriteLine(u"egy");
  // POSIX itself would let an open file be unlinked, so the refusal has to come from the engine.
  // The same call succeeds once the object is gone.
  EXPECT_FALSE(TRazFileObject::EraseFile(Path("held.txt"))) << "open files cannot be deleted";
  file.reset();
  EXPECT_EQ(testsupport::ReadFileText(dir.File("held.txt")), "egy\r\n");
  EXPECT_TRUE(TRazFileObject::EraseFile(Path("held.txt")));
  EXPECT_FALSE(TRazFileObject::FileExists(Path("held.txt")));
}

TEST_F(RazFileObject, TheMemoryFileRamText) {
  {
    auto file = TRazFileObject::OpenMemoryFile(&file_class, u"RamText", tfkUnicode, kRazFileWrite);
    ASSERT_NE(file->Stream(), nullptr);
    file->WriteLine(u"Győr");
    file->WriteLine(u"Pécs");
    // Closing ends this object's use of the memory file but not the file, whose contents are kept
    // under its name for later opens.
    file->Close();
  }
  ASSERT_NE(TRazFileObject::FindMemoryFile(u"ramtext"), nullptr) << "still registered after Close";
  // The name is matched without regard to case, and a new open reads from the first line, not from
  // where the writer stopped.
  auto again = TRazFileObject::OpenMemoryFile(&file_class, u"RAMTEXT", tfkUnicode, kRazFileRead);
  EXPECT_EQ(again->ReadLine(), u"Győr");
  EXPECT_EQ(again->ReadLine(), u"Pécs");
  EXPECT_TRUE(again->IsEndOfFile());

  // An unknown name raises nothing on opening. The caller gets an object without a stream, and the
  // failure appears as error 2 at the first read.
  auto unknown = TRazFileObject::OpenMemoryFile(&file_class, u"Other", tfkUnicode, kRazFileRead);
  EXPECT_EQ(unknown->Stream(), nullptr);
  EXPECT_EQ(TRazFileObject::FindMemoryFile(u"Other"), nullptr);
  EXPECT_EQ(EngineErrorOf([&] { unknown->ReadChar(); }), 2);
}

// Creating a memory file makes none: a new name stays unknown, and the name
// of the one that exists leaves its contents alone.
TEST_F(RazFileObject, CreatingAMemoryFileRegistersNothing) {
  {
    auto file = TRazFileObject::OpenMemoryFile(&file_class, u"RamText", tfkAnsi, kRazFileWrite);
    file->WriteLine(u"marad");
  }
  // The returned objects are dropped at once; what matters is what the calls leave behind in the
  // registry.
  TRazFileObject::CreateMemoryFile(&file_class, u"Napló", tfkAnsi);
  TRazFileObject::CreateMemoryFile(&file_class, u"RamText", tfkAnsi);
  EXPECT_EQ(TRazFileObject::FindMemoryFile(u"Napló"), nullptr);
  auto unknown = TRazFileObject::OpenMemoryFile(&file_class, u"Napló", tfkAnsi, kRazFileRead);
  EXPECT_EQ(unknown->Stream(), nullptr);
  auto ram = TRazFileObject::OpenMemoryFile(&file_class, u"RamText", tfkAnsi, kRazFileRead);
  EXPECT_EQ(ram->ReadLine(), u"marad");
}

TEST_F(RazFileObject, PathOperations) {
  // Both kinds of slash separate folders, and missing parents are created on the way. On POSIX a
  // backslash is an ordinary name character, so without translation this would make one folder
  // called "p\q".
  EXPECT_TRUE(TRazFileObject::CreateDirectory(Path("p\\q/r")));
  EXPECT_TRUE(TRazFileObject::DirectoryExists(Path("p/q/r")));
  EXPECT_TRUE(TRazFileObject::CreateDirectory(Path("p/q/r"))) << "existing already";
  testsupport::WriteFileText(dir.File("p/f.txt"), "x");
  EXPECT_TRUE(TRazFileObject::FileExists(Path("p/f.txt")));
  EXPECT_FALSE(TRazFileObject::FileExists(Path("p/*.txt"))) << "a pattern names no file";
  EXPECT_FALSE(TRazFileObject::DirectoryExists(Path("p/?")));
  // The pattern would match f.txt, so the check after it makes sure that nothing was deleted.
  EXPECT_FALSE(TRazFileObject::EraseFile(Path("p/*")));
  EXPECT_TRUE(TRazFileObject::FileExists(Path("p/f.txt")));
  // A folder isn't reported as a file, even though something of that name exists.
  EXPECT_FALSE(TRazFileObject::FileExists(Path("p/q")));
  EXPECT_FALSE(TRazFileObject::EraseFile(Path("p/none.txt")));
}

// A name no table could have (DEL and the C1 controls, a drive, which here
// would name a file or folder in the current directory) makes nothing.
TEST_F(RazFileObject, NamesThatNoFileCanHaveMakeNoFileOrFolder) {
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  // Relative names land in the current directory, so it is moved to the temporary one, where the
  // final emptiness check sees anything created by mistake. The old one is restored before the
  // fixture removes the directory.
  std::filesystem::current_path(dir.path());
  for (const std::u16string name : {u"T\x7f", u"T\x85", u"T\x9f", u"C:Drv", u"z:\\x\\T", u"z:/x/T"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_THROW(TRazFileObject::CreateFile(&file_class, name, tfkAnsi), EFCreateError);
    EXPECT_FALSE(TRazFileObject::CreateDirectory(name));
  }
  std::filesystem::current_path(old_cwd);
  // The same control characters are refused behind a full path. Here the names are UTF-8, where C2
  // 85 is U+0085; the added x puts the control character in the middle of the name.
  for (const std::string name : {"T\x7f", "T\xc2\x85"}) {
    EXPECT_THROW(TRazFileObject::CreateFile(&file_class, Path(name), tfkAnsi), EFCreateError);
    EXPECT_FALSE(TRazFileObject::CreateDirectory(Path(name + "x")));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(RazFileObject, EraseDirectory) {
  TRazFileObject::CreateDirectory(Path("t/sub/deeper"));
  testsupport::WriteFileText(dir.File("t/a.txt"), "a");
  // A hidden file two levels down has to be deleted as well, or the folders above it would not be
  // empty and could not be removed.
  testsupport::WriteFileText(dir.File("t/sub/deeper/.hidden"), "h");
  EXPECT_FALSE(TRazFileObject::EraseDirectory(Path("t"), false)) << "not empty";
  EXPECT_TRUE(TRazFileObject::FileExists(Path("t/a.txt")));
  EXPECT_TRUE(TRazFileObject::CreateDirectory(Path("empty")));
  EXPECT_TRUE(TRazFileObject::EraseDirectory(Path("empty"), false));
  EXPECT_FALSE(TRazFileObject::DirectoryExists(Path("empty")));

  // Links inside the tree to a directory and a file outside it.
  TRazFileObject::CreateDirectory(Path("outside"));
  testsupport::WriteFileText(dir.File("outside/keep.txt"), "k");
  // Three kinds of link are covered: to a folder, to a file and to nothing. Each has to be removed
  // as a link; descending into the first would delete keep.txt.
  std::filesystem::create_directory_symlink(dir.File("outside"), dir.File("t/sub/to_outside"));
  std::filesystem::create_symlink(dir.File("outside/keep.txt"), dir.File("t/keep_link.txt"));
  std::filesystem::create_symlink(dir.File("gone"), dir.File("t/dangling"));
  EXPECT_TRUE(TRazFileObject::EraseDirectory(Path("t"), true));
  // symlink_status looks at the name itself without following it, so even a link left in its place
  // would count as still existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("t"))));
  EXPECT_EQ(testsupport::ReadFileText(dir.File("outside/keep.txt")), "k") << "the link's target is left alone";

  // A link in place of the directory is not followed either.
  std::filesystem::create_directory_symlink(dir.File("outside"), dir.File("link"));
  // The call reports failure for a link given as the starting point, even with the recursive flag
  // set.
  EXPECT_FALSE(TRazFileObject::EraseDirectory(Path("link"), true));
  EXPECT_EQ(testsupport::ReadFileText(dir.File("outside/keep.txt")), "k");
}

}  // namespace
}  // namespace vaz
