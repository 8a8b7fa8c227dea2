// Paths with either separator and names in another case find their files.
#include "platform/os/path_resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/os/directory.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "tests/support/temp_dir.h"

namespace plat::os {
namespace {

using testsupport::TempDir;

TEST(PathResolve, SeparatorsAndCaseFolding) {
  EXPECT_EQ(NativePath("a\\b//c\\"), "a/b/c/");
  EXPECT_TRUE(NamesEqualIgnoringCase("T_Termek.vazt", "t_termek.VAZT"));
  EXPECT_TRUE(NamesEqualIgnoringCase("KÖLTSÉG_ŐŰ.vazt", "költség_őű.vazt"));
  EXPECT_FALSE(NamesEqualIgnoringCase("a.vazt", "a.vazi"));
  EXPECT_FALSE(NamesEqualIgnoringCase("o", "ö"));
  EXPECT_FALSE(NamesEqualIgnoringCase("\xC3", "\xC3\xA9"));  // broken UTF-8 stays itself
}

TEST(PathResolve, MixedCaseNamesAreFoundIgnoringCase) {
  TempDir dir;
  mkdir(dir.File("Adat").c_str(), 0777);
  std::ofstream(dir.File("Adat/T_Termek.vazt")) << "data";
  std::ofstream(dir.File("Adat/Költség.vazt")) << "k";
  EXPECT_EQ(ResolvePath(dir.path() + "\\adat\\t_termek.VAZT"), dir.File("Adat/T_Termek.vazt"));
  EXPECT_EQ(ResolvePath(dir.File("ADAT/KÖLTSÉG.vazt")), dir.File("Adat/Költség.vazt"));
  // Missing components stay as written.
  EXPECT_EQ(ResolvePath(dir.File("adat/Uj/x.vazt")), dir.File("Adat/Uj/x.vazt"));
  int h = OpenFile(dir.path() + "/adat/t_termek.VAZT", FileAccess::kRead,
                   FileShare::kReadWrite);
  ASSERT_GE(h, 0);
  char buf[4];
  EXPECT_EQ(ReadFileAt(h, 0, buf, 4), 4);
  CloseFile(h);
  // A missing last name in a directory named as it is: only that directory
  // is searched, and a name matching nothing stays as written.
  EXPECT_EQ(ResolvePath(dir.File("Adat/T_TERMEK.VAZT")), dir.File("Adat/T_Termek.vazt"));
  EXPECT_EQ(ResolvePath(dir.File("Adat/uj.vazt")), dir.File("Adat/uj.vazt"));
  EXPECT_EQ(ResolvePath(dir.File("Adat/T_Termek.vazt/x")), dir.File("Adat/T_Termek.vazt/x"));
  EXPECT_EQ(ResolvePath(dir.File("Adat/./t_termek.vazt")), dir.File("Adat/./T_Termek.vazt"));
  EXPECT_EQ(ResolvePath(dir.File("Adat/..")), dir.File("Adat/.."));
  // An exact name wins over a case variant.
  std::ofstream(dir.File("Adat/t_termek.vazt")) << "other";
  EXPECT_EQ(ResolvePath(dir.File("Adat/t_termek.vazt")), dir.File("Adat/t_termek.vazt"));
  EXPECT_EQ(ResolvePath(dir.File("Adat/T_TERMEK.vazt")), dir.File("Adat/T_Termek.vazt"));
}

// What a resolution reports having learnt must hold: callers skip their own
// look at the name on its word.
TEST(PathResolve, FactsTellOnlyWhatTheResolutionSaw) {
  TempDir dir;
  mkdir(dir.File("Adat").c_str(), 0777);
  std::ofstream(dir.File("Adat/T_Termek.vazt")) << "data";
  using State = ResolvedPath::State;
  struct Case {
    std::string path;
    std::string native;
    State state;
  };
  const Case cases[] = {
      {dir.File("Adat/T_Termek.vazt"), dir.File("Adat/T_Termek.vazt"), State::kExists},
      {dir.File("Adat"), dir.File("Adat"), State::kExists},
      // Found only by its case variant: not looked at itself.
      {dir.File("Adat/t_termek.VAZT"), dir.File("Adat/T_Termek.vazt"), State::kUnknown},
      // Its directory read, no name of any case.
      {dir.File("Adat/uj.vazt"), dir.File("Adat/uj.vazt"), State::kMissing},
      // No directory to read, or one reached only by its case variant.
      {dir.File("Nincs/uj.vazt"), dir.File("Nincs/uj.vazt"), State::kUnknown},
      {dir.File("adat/uj.vazt"), dir.File("Adat/uj.vazt"), State::kUnknown},
      // A file taken for a directory.
      {dir.File("Adat/T_Termek.vazt/x"), dir.File("Adat/T_Termek.vazt/x"), State::kUnknown},
  };
  for (const Case& c : cases) {
    const ResolvedPath r = ResolvePathFacts(c.path);
    EXPECT_EQ(r.native, c.native) << c.path;
    EXPECT_EQ(r.state, c.state) << c.path;
    if (r.state == State::kExists) {
      struct stat st;
      ASSERT_EQ(lstat(c.native.c_str(), &st), 0);
      EXPECT_EQ(r.entry.st_ino, st.st_ino) << c.path;
      EXPECT_EQ(r.entry.st_mode, st.st_mode) << c.path;
    }
  }
  // A missing name opens, deletes and renames as before: 2 in a directory
  // that exists, 3 in one that does not.
  EXPECT_LT(OpenFile(dir.File("Adat/uj.vazt"), FileAccess::kRead, FileShare::kReadWrite), 0);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_FALSE(DeleteFile(dir.File("Adat/uj.vazt")));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_LT(OpenFile(dir.File("Nincs/uj.vazt"), FileAccess::kRead, FileShare::kReadWrite), 0);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  // A new name in a read directory is made; onto its case variant a rename
  // is refused.
  EXPECT_TRUE(MoveFile(dir.File("Adat/T_Termek.vazt"), dir.File("Adat/Uj.vazt")));
  std::ofstream(dir.File("Adat/masik.vazt")) << "m";
  EXPECT_FALSE(MoveFile(dir.File("Adat/masik.vazt"), dir.File("Adat/UJ.VAZT")));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  const int h = CreateFile(dir.File("Adat/friss.vazt"), FileAccess::kReadWrite, FileShare::kNone);
  ASSERT_GE(h, 0);
  CloseFile(h);
  EXPECT_EQ(ResolvePathFacts(dir.File("Adat/FRISS.vazt")).native, dir.File("Adat/friss.vazt"));
}

TEST(DirectorySearch, PatternsAttributesAndEnd) {
  EXPECT_TRUE(MatchesPattern("*.*", "noext"));
  EXPECT_TRUE(MatchesPattern("*.VAZT", "a.vazt"));
  EXPECT_TRUE(MatchesPattern("t?.vaz*", "T1.vazi"));
  EXPECT_FALSE(MatchesPattern("t?.vazt", "t12.vazt"));
  EXPECT_FALSE(MatchesPattern("*.vazt", "a.vazt.bak"));

  TempDir dir;
  mkdir(dir.File("sub").c_str(), 0777);
  std::ofstream(dir.File("b.vazt")) << "12345";
  std::ofstream(dir.File("a.vazt")) << "1";
  std::ofstream(dir.File(".hidden")) << "";
  FindData rec;
  std::vector<std::string> names;
  for (bool ok = FindFirst(dir.path() + "\\*.*", 0, rec); ok; ok = FindNext(rec)) {
    names.push_back(rec.name);
    EXPECT_EQ(rec.attr & kAttrDirectory, 0);
  }
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  EXPECT_EQ(names, (std::vector<std::string>{"a.vazt", "b.vazt"}));
  FindClose(rec);

  names.clear();
  for (bool ok = FindFirst(dir.File("*"), kAttrDirectory | kAttrHidden, rec); ok;
       ok = FindNext(rec)) {
    names.push_back(rec.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "a.vazt", "b.vazt", "sub"}));

  ASSERT_TRUE(FindFirst(dir.File("B.VAZT"), 0, rec));
  EXPECT_EQ(rec.name, "b.vazt");
  EXPECT_EQ(rec.size, 5);
  EXPECT_NE(rec.time, 0);
  FindClose(rec);
  EXPECT_FALSE(FindFirst(dir.File("sub"), 0, rec));  // a directory, not asked for
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_FALSE(FindFirst(dir.File("none/*.*"), 0, rec));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST(DirectorySearch, CreateAndRemoveDirectories) {
  TempDir dir;
  EXPECT_TRUE(CreateDirectory(dir.File("Sub")));
  EXPECT_FALSE(CreateDirectory(dir.File("sub\\")));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_FALSE(CreateDirectory(dir.File("x/y")));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  std::ofstream(dir.File("Sub/f")) << "";
  EXPECT_FALSE(RemoveDirectory(dir.File("SUB")));
  EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
  EXPECT_TRUE(DeleteFile(dir.File("sub/F")));
  EXPECT_TRUE(RemoveDirectory(dir.File("SUB")));
  EXPECT_FALSE(RemoveDirectory(dir.File("SUB")));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

// A path with a NUL would reach the system cut at the NUL and name another
// file: every call that takes a path refuses a control character first.
TEST(PathResolve, APathWithAControlCharacterTouchesNoFile) {
  TempDir dir;
  mkdir(dir.File("Sub").c_str(), 0777);
  std::ofstream(dir.File("canary")) << "keep";
  const std::string cut = dir.File("canary") + std::string(1, '\0') + "/a";
  const std::string line = dir.File("canary") + "\n";
  const std::string folder = dir.File("Sub") + std::string(1, '\0');
  struct Case {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"open", [&] { return OpenFile(cut, FileAccess::kReadWrite, FileShare::kReadWrite) >= 0; }},
      {"create", [&] { return CreateFile(cut, FileAccess::kReadWrite, FileShare::kNone) >= 0; }},
      {"create with a line feed", [&] { return CreateFile(line, FileAccess::kReadWrite, FileShare::kNone) >= 0; }},
      {"delete", [&] { return DeleteFile(cut); }},
      {"move from", [&] { return MoveFile(cut, dir.File("moved")); }},
      {"move to", [&] { return MoveFile(dir.File("canary"), dir.File("moved") + std::string(1, '\0')); }},
      {"plain file", [&] { return IsPlainFileAsWritten(cut); }},
      {"search", [&] {
         FindData rec;
         return FindFirst(cut, 0, rec);
       }},
      {"make folder", [&] { return CreateDirectory(dir.File("New") + std::string(1, '\0') + "x"); }},
      {"remove folder", [&] { return RemoveDirectory(folder); }},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), kErrorInvalidName) << c.what;
  }
  std::ifstream in(dir.File("canary"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep");
  struct stat st;
  EXPECT_NE(stat(dir.File("moved").c_str(), &st), 0);
  EXPECT_NE(stat(dir.File("New").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.File("Sub").c_str(), &st), 0);
  EXPECT_TRUE(IsUsablePath(dir.File("Árvíztűrő tükörfúrógép.vazt")));
}

// DEL, the C1 controls and a drive are refused as the engine's name check
// refuses them: a drive's path would otherwise name a file or folder in the
// current directory.
TEST(PathResolve, ControlCharactersAboveAsciiAndDrivesAreRefused) {
  TempDir dir;
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string names[] = {dir.File("T\x7f"), dir.File("T\xc2\x85"), dir.File("T\xc2\x9f"), "T\x7f",
                               "C:Drv",            "z:\\x\\T",          "z:/x/T"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    SetLastError(0);
    const int handle = CreateFile(name, FileAccess::kReadWrite, FileShare::kNone);
    EXPECT_LT(handle, 0);
    if (handle >= 0) CloseFile(handle);
    EXPECT_EQ(GetLastError(), kErrorInvalidName);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectory(name));
    EXPECT_EQ(GetLastError(), kErrorInvalidName);
  }
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A letter that merely looks like a control stays usable.
  EXPECT_TRUE(IsUsablePath(dir.File("T\xc2\xa0x")));
}

}  // namespace
}  // namespace plat::os
