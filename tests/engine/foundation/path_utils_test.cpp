/*
 * Exercises the path helpers in two layers: plain string rules first, then directory operations on
 * a real temporary tree. The string tests are tables of inputs and expected results that mix "\\"
 * and "/" and drive prefixes, since both separators must work on a POSIX system. The directory
 * tests build a tree, call ForceDirs, IsDirectory or ClearDirectory, and then look at the disk
 * through lstat, so a wrong return value and a wrong effect are both caught.
 */
#include "engine/foundation/path_utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/file.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

TEST(PathUtils, ExtractDirPartAndRootedness) {
  struct Case {
    const char16_t* path;
    const char16_t* dir;
  };
  // The separator before the last component is dropped unless that would damage a root or split a
  // run: "C:\\dir" keeps its backslash, "/data" gives "/", and a doubled separator stays whole. A
  // name without a separator or drive gives an empty string.
  for (const Case c : {Case{u"C:\\dir\\sub", u"C:\\dir"}, Case{u"C:\\dir", u"C:\\"}, Case{u"C:dir", u"C:"},
                       Case{u"/data/db", u"/data"}, Case{u"/data", u"/"}, Case{u"name", u""},
                       Case{u"a\\\\b", u"a\\\\"}, Case{u"", u""}})
    EXPECT_EQ(ExtractDirPart(c.path), c.dir);

  for (const char16_t* p : {u"\\x", u"/x", u"C:\\x", u"C:x", u"/"}) EXPECT_TRUE(IsRootedPath(p));
  for (const char16_t* p : {u"", u"x", u"x/y", u".\\x"}) EXPECT_FALSE(IsAbsolutePath(p));
}

TEST(PathUtils, ExpandRelativePath) {
  struct Case {
    const char16_t* base;
    const char16_t* name;
    const char16_t* result;
  };
  // Each ".." takes one component off the base: from C:\data\db the first removes db and the
  // second data, leaving C:\x.vazt. A name that is already rooted ignores the base, and no drive
  // is added to it. An empty name returns the base with a separator at its end.
  for (const Case c : {
           Case{u"C:\\data\\db", u"..\\..\\x.vazt", u"C:\\x.vazt"},
           Case{u"C:\\data", u".\\t.vazt", u"C:\\data\\t.vazt"},
           Case{u"C:\\data", u"D:\\abs.vazt", u"D:\\abs.vazt"},
           Case{u"C:\\data", u"\\abs.vazt", u"\\abs.vazt"},
           Case{u"C:\\data", u"", u"C:\\data\\"},
           Case{u"C:\\data\\", u"sub\\t.vazt", u"C:\\data\\sub\\t.vazt"},
           Case{u"/srv/data/db", u"../t.vazt", u"/srv/data/t.vazt"},
           Case{u"/srv", u"../../t.vazt", u"/t.vazt"},  // the root stays
           Case{u"data", u"..\\t.vazt", u"t.vazt"},     // stays relative
           Case{u"", u"t.vazt", u"t.vazt"},
       })
    EXPECT_EQ(ExpandRelativePath(c.base, c.name), c.result);
}

TEST(PathUtils, ChangeFileExtReplacesOnlyTheLastComponentsExtension) {
  struct Case {
    const char16_t* name;
    const char16_t* result;
  };
  // Separators and the drive colon end the search for a dot, so the one in "/da.ta" is left alone
  // and the extension is appended. In "a.b.c" only ".c" is replaced.
  for (const Case c : {Case{u"C:\\data\\T.vazt", u"C:\\data\\T.vazr"}, Case{u"/data/T", u"/data/T.vazr"},
                       Case{u"/da.ta/T", u"/da.ta/T.vazr"}, Case{u"C:T", u"C:T.vazr"},
                       Case{u"a.b.c", u"a.b.vazr"}, Case{u"", u".vazr"}})
    EXPECT_EQ(ChangeFileExt(c.name, u".vazr"), c.result);
}

TEST(PathUtils, NamesThatCannotNameAFileHere) {
  // Built by count because a string made from a literal pointer would end at the NUL and lose it.
  const std::u16string nul(1, u'\0');
  // Control characters are refused anywhere in the name, and so is a colon, even outside the drive
  // position. The NUL cases matter because a C file call stops reading there:
  // "../outside/canary.txt" would be opened instead of the longer name that was checked.
  struct Case {
    std::u16string name;
    bool usable;
  } cases[] = {
      {u"Termek", true},
      {u"..\\masik\\Termek.vazt", true},
      {u"/data/Árak", true},
      {u"./T", true},
      {u"T" + nul, false},
      {u"../outside/canary.txt" + nul + u"/a", false},
      {u"T\x01", false},
      {u"T\nU", false},
      {u"T\x1F", false},
      {u"T\x7F", false},
      {u"T\x85", false},
      {u"C:Drv", false},
      {u"Z:\\x", false},
      {u"a:b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableFileName(c.name), c.usable) << Utf16ToUtf8(c.name);

  // The limit holds for the last component, in bytes as the system keeps it.
  EXPECT_TRUE(FitsFileNameLimit(std::u16string(1000, u'd') + u"/" + std::u16string(255, u'n')));
  EXPECT_FALSE(FitsFileNameLimit(u"/d/" + std::u16string(256, u'n')));
  // The letter takes two bytes in UTF-8, so 127 of them make 254 bytes and fit, while 128 make 256
  // and exceed 255.
  EXPECT_TRUE(FitsFileNameLimit(u"/d\\" + std::u16string(127, u'ő')));
  EXPECT_FALSE(FitsFileNameLimit(u"/d\\" + std::u16string(128, u'ő')));
}

class DirectoryTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& rel) { return Utf8ToUtf16(dir_.path() + "/" + rel); }
  // Compares the exact spelling and does not follow links, so a symlink counts as existing by
  // itself.
  bool Exists(const std::string& rel) {
    struct stat st;
    return lstat((dir_.path() + "/" + rel).c_str(), &st) == 0;
  }
  // The temporary stream closes at the end of the statement, so the file is complete for the next
  // call. The parent directory must already exist.
  void Touch(const std::string& rel) { std::ofstream(dir_.path() + "/" + rel) << "x"; }
  testsupport::TempDir dir_;
};

TEST_F(DirectoryTest, ForceDirsCreatesTheChain) {
  EXPECT_TRUE(ForceDirs(Path("a\\b/c\\")));
  EXPECT_TRUE(IsDirectory(Path("a/b/c")));
  EXPECT_TRUE(ForceDirs(Path("a/b/c")));  // exists already
  Touch("file");
  EXPECT_FALSE(ForceDirs(Path("file/sub")));
  EXPECT_FALSE(IsDirectory(Path("file")));
  EXPECT_TRUE(ForceDirs(u"/"));

  // A short name is created, not taken for a bare drive.
  char old_cwd[4096];
  // Relative names resolve against the current directory, which the whole process shares. The
  // results are therefore stored and checked only after the old directory is restored.
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const bool made = ForceDirs(u"ab\\");
  // Nothing is made below a drive: it would land in the current directory.
  const bool below_drive = ForceDirs(u"C:Drv") || ForceDirs(u"z:\\x\\T");
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(IsDirectory(Path("ab")));
  EXPECT_FALSE(below_drive);
  // A colon is an ordinary character in a POSIX name, so these directories could really have been
  // created.
  EXPECT_FALSE(Exists("C:Drv"));
  EXPECT_FALSE(Exists("z:"));
}

TEST_F(DirectoryTest, ClearDirectoryRemovesContentsButNotItself) {
  ASSERT_TRUE(ForceDirs(Path("top/sub/deep")));
  // A dot directory survives even the recursive call, whereas the dot file .hidden is deleted by
  // the first one.
  ASSERT_TRUE(ForceDirs(Path("top/.keep")));
  ASSERT_TRUE(ForceDirs(Path("outside")));
  Touch("top/a.vazt");
  Touch("top/.hidden");
  Touch("top/sub/b.vazt");
  Touch("top/sub/deep/c.vazt");
  Touch("outside/precious");
  // A recursive pass that followed this link would delete outside/precious.
  ASSERT_EQ(symlink((dir_.path() + "/outside").c_str(), (dir_.path() + "/top/link").c_str()), 0);

  // Not recursive: files only.
  EXPECT_TRUE(ClearDirectory(Path("top"), false));
  EXPECT_FALSE(Exists("top/a.vazt"));
  EXPECT_FALSE(Exists("top/.hidden"));
  EXPECT_TRUE(Exists("top/sub/b.vazt"));

  EXPECT_TRUE(ClearDirectory(Path("top\\"), true));
  EXPECT_TRUE(IsDirectory(Path("top")));
  EXPECT_FALSE(Exists("top/sub"));
  EXPECT_TRUE(Exists("top/.keep"));  // names beginning with "." are skipped
  EXPECT_FALSE(Exists("top/link"));  // the link goes, not what it points to
  EXPECT_TRUE(Exists("outside/precious"));
}

TEST_F(DirectoryTest, APathWithAControlCharacterIsNoDirectoryAndIsNeitherMadeNorCleared) {
  ASSERT_TRUE(ForceDirs(Path("top")));
  Touch("top/keep");
  // Cut at the NUL, this path would read as the existing "top", and clearing it would delete
  // top/keep.
  const std::u16string cut = Path("top") + std::u16string(1, u'\0') + u"/x";
  EXPECT_FALSE(IsDirectory(cut));
  EXPECT_FALSE(ClearDirectory(cut, true));
  EXPECT_FALSE(ForceDirs(Path("new") + std::u16string(1, u'\0') + u"/x"));
  EXPECT_TRUE(Exists("top/keep"));
  EXPECT_FALSE(Exists("new"));
}

TEST_F(DirectoryTest, ClearDirectoryRefusesRootsAndStrangers) {
  // Serves both as a path that is not a directory and as proof that nothing was deleted.
  Touch("keep");
  for (const std::u16string& p :
       {std::u16string(u""), std::u16string(u"C:"), std::u16string(u"C:\\"), std::u16string(u"\\"),
        std::u16string(u"/"), std::u16string(u"relative"), Path("missing"), Path("keep")})
    EXPECT_FALSE(ClearDirectory(p, true)) << Utf16ToUtf8(p);
  EXPECT_TRUE(Exists("keep"));
}

TEST_F(DirectoryTest, DirectoriesAreFoundIgnoringCaseAndOpenFilesAreKept) {
  ASSERT_TRUE(ForceDirs(Path("Data/Sub")));
  EXPECT_TRUE(IsDirectory(Path("DATA\\sub")));
  EXPECT_TRUE(ForceDirs(Path("data/SUB/new")));
  EXPECT_TRUE(Exists("Data/Sub/new"));  // no second "data" tree beside the first

  Touch("Data/held.vazt");
  Touch("Data/free.vazt");
  // Held without sharing, so the file cannot be deleted until the handle is closed.
  const int h = plat::os::OpenFile(dir_.path() + "/Data/held.vazt", plat::os::FileAccess::kReadWrite,
                                   plat::os::FileShare::kNone);
  ASSERT_GE(h, 0);
  // A file in use is reported by an exception, unlike a refused path, which returns false.
  EXPECT_THROW(ClearDirectory(Path("data"), false), Exception);
  EXPECT_TRUE(Exists("Data/held.vazt"));
  plat::os::CloseFile(h);
  // The same call succeeds once the handle is closed.
  EXPECT_TRUE(ClearDirectory(Path("data"), false));
  EXPECT_FALSE(Exists("Data/held.vazt"));
  EXPECT_FALSE(Exists("Data/free.vazt"));
}

}  // namespace
}  // namespace vaz
