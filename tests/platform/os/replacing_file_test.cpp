// Replacing a file's contents: the target is either wholly new or as it was,
// also when the disk has no room, and no temporary file stays behind.
#include "platform/os/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace plat::os {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// The names in the folder other than the target's.
int OtherFiles(const std::string& folder, const std::string& target_name) {
  // The iterator skips "." and "..", so a folder with just the target gives 0 and a forgotten
  // temporary file makes it 1.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string() != target_name ? 1 : 0;
  return count;
}

// The old file has mode 0600 and the umask is 022. The new one must come out as 0666 without 022,
// that is 0644, which shows that the old mode is not carried over.
TEST(ReplacingFile, NewContentsReplaceTheOldWholeAndFollowTheUmask) {
  testsupport::TempDir dir;
  const std::string target = dir.File("lista.pdf");
  WriteFileText(target, "régi");
  ::chmod(target.c_str(), 0600);
  // The umask is shared by the whole process, so it is put back right after the call, before any
  // check can leave the test.
  const mode_t mask = ::umask(022);
  int error = -1;
  EXPECT_TRUE(ReplaceFileContents(target, std::string(100000, 'x'), &error));
  ::umask(mask);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadFileText(target), std::string(100000, 'x'));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(OtherFiles(dir.path(), "lista.pdf"), 0);
}

TEST(ReplacingFile, RefusalsLeaveTheTargetAndNoTemporaryFile) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.File("mappa"));
  WriteFileText(dir.File("regi.zip"), "régi tartalom");
  struct TCase {
    const char* Label;
    std::string Target;
    // The room the disk has for the new file (0: no limit).
    rlim_t Room;
    int Errno;
  };
  // The contents are 100000 bytes, so the limit of 40000 stops the write partway, when a temporary
  // file has already taken data. The limit reports EFBIG, which has to count as lack of room.
  const TCase cases[] = {
      {"a folder of that name", dir.File("mappa"), 0, EISDIR},
      {"no such folder", dir.File("nincs/x.zip"), 0, ENOENT},
      {"the disk full halfway", dir.File("regi.zip"), 40000, EFBIG},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    int error = 0;
    bool written = false;
    {
      // The limit must end with this block: it would otherwise still hold for whatever the checks
      // and later tests write.
      std::unique_ptr<testsupport::FileSizeLimit> limit;
      if (c.Room > 0) limit = std::make_unique<testsupport::FileSizeLimit>(c.Room);
      written = ReplaceFileContents(c.Target, std::string(100000, 'y'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.Errno);
    EXPECT_EQ(IsNoRoomError(error), c.Errno == EFBIG);
    EXPECT_EQ(ReadFileText(dir.File("regi.zip")), "régi tartalom");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("mappa")));
    // The folder started with "mappa" and "regi.zip"; a third entry would be a temporary file left
    // behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
  }
}

TEST(ReplacingFile, AFileNotCommittedChangesNothing) {
  testsupport::TempDir dir;
  const std::string target = dir.File("x.zip");
  WriteFileText(target, "régi");
  {
    // Leaving the block without a commit is what discards the new contents. The check on TempPath
    // proves that there was a file to remove, so the count of 0 below means something.
    TReplacingFile file(target);
    ASSERT_TRUE(file.Ok());
    EXPECT_TRUE(file.Write("új"));
    EXPECT_TRUE(std::filesystem::exists(file.TempPath()));
  }
  EXPECT_EQ(ReadFileText(target), "régi");
  EXPECT_EQ(OtherFiles(dir.path(), "x.zip"), 0);
}

}  // namespace
}  // namespace plat::os
