/*
 * Checks the rotating file log by writing through TvwLog into a temporary directory and then
 * looking at the files that result. A test sets the path and options first and the severity
 * threshold last, because raising the threshold from its default of -1 is what opens a file. The
 * fixture's helpers seed older numbered files, list the directory and split a file into lines, and
 * MaskTime removes the one part of a line that changes from run to run. Together the tests cover
 * line formats, numbering, pruning, rotation by size, sharing and failure to create a file.
 */
#include "engine/foundation/rotating_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

namespace fs = std::filesystem;

// The line with its timestamp (yyyy-mm-dd hh:nn:ss.zzz at `at`) replaced by
// "<time>"; the line unchanged when no timestamp stands there.
std::string MaskTime(const std::string& line, size_t at) {
  // Each 'd' stands for one digit and every other character must match itself, 23 characters in
  // all. A wrong timestamp therefore stays in the line and makes the caller's comparison fail with
  // the real text shown.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
  if (line.size() < at + shape.size()) return line;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = line[at + i];
    if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return line;
  }
  return line.substr(0, at) + "<time>" + line.substr(at + shape.size());
}

class RotatingLog : public ::testing::Test {
 protected:
  // The path is given without a number; the log puts four digits before the extension, so Log.txt
  // becomes Log0001.txt on disk.
  std::u16string Base() const { return Utf8ToUtf16(dir_.File("logs/Log.txt")); }
  std::string FileOf(const std::string& name) const { return dir_.File("logs/" + name); }
  void Touch(const std::string& name, const std::string& text = "old\r\n") const {
    fs::create_directories(dir_.File("logs"));
    testsupport::WriteFileText(FileOf(name), text);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.File("logs"))) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const { return testsupport::ReadFileText(FileOf(name)); }
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string text = Read(name);
    size_t start = 0;
    // For "a\r\nb\r\n" the breaks are found at 1 and 4, and start moves to 3 and then to 6, the
    // size of the text. A tail without CR LF would leave start short of the size, which the check
    // below reports.
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
      lines.push_back(text.substr(start, p - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
  }

  testsupport::TempDir dir_;
};

// With the threshold at -1 even severity 0 lies above it, so the call to Log opens no file. The
// default path is compared with %TEMP% still unexpanded.
TEST_F(RotatingLog, DefaultsWriteNothing) {
  TvwLog log;
  EXPECT_EQ(log.FilePath(), u"%TEMP%\\Log.txt");
  EXPECT_EQ(log.SeverityThreshold(), -1);
  EXPECT_EQ(log.LogFileCount(), 5);
  EXPECT_EQ(log.LogFileSize(), 20480000);
  EXPECT_EQ(log.LogFormat(), lfFormatted);
  log.Log(0, u"Page Manager", u"nothing");
  EXPECT_TRUE(log.CurrentFileName().empty());
}

TEST_F(RotatingLog, FormattedLinesAndTheSeverityThreshold) {
  {
    // The inner scope destroys the log before its file is read back.
    TvwLog log;
    log.SetFilePath(Base());
    log.SetSeverityThreshold(1);
    // Cutting 4 characters removes ".txt", so the number lands between the stem and the extension.
    EXPECT_EQ(log.CurrentFileName(), Base().substr(0, Base().size() - 4) + u"0001.txt");
    // A line is written when its severity is at most the threshold: 2 is dropped at threshold 1,
    // and passes once the threshold is 2.
    log.Log(2, u"Page Manager", u"not written");
    log.Log(1, u"Page Manager", u"Storage \"%s\" opened.", {u"a.vazt"});
    log.Log(0, u"Page Manager", u"There are %d open storages", {3});
    log.SetSeverityThreshold(2);  // the open file stays
    log.Log(2, u"Page Manager", u"Hungarian \u0151\u0171");
  }
  const auto lines = Lines("Log0001.txt");
  ASSERT_EQ(lines.size(), 3u);
  // The severity takes four columns, "ERR " for 1, "War " for 2 and blanks for 0, so the timestamp
  // starts at index 4.
  EXPECT_EQ(MaskTime(lines[0], 4), "ERR <time> Storage \"a.vazt\" opened.");
  EXPECT_EQ(MaskTime(lines[1], 4), "    <time> There are 3 open storages");
  // ANSI in the process code page (1250): o and u with double acute.
  EXPECT_EQ(MaskTime(lines[2], 4), "War <time> Hungarian \xF5\xFB");
}

TEST_F(RotatingLog, CsvFilesStartWithTheirHeader) {
  {
    TvwLog log;
    log.SetFilePath(Base());
    log.SetLogFormat(lfCSV);
    log.SetLogHeader(u"\"%s\";", {u"EXTRA"});
    // The format and header must be set before this call, since it opens the file and the header
    // is its first line.
    log.SetSeverityThreshold(4);
    log.Log(3, u"Page Manager", u"Loading tile");
  }
  const auto lines = Lines("Log0001.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";\"EXTRA\";");
  // Three severity columns and a semicolon also put the timestamp at index 4.
  EXPECT_EQ(MaskTime(lines[1], 4), "   ;<time>;Page Manager;Loading tile");
}

TEST_F(RotatingLog, OpeningKeepsTheNewestFilesAndSkipsStrangers) {
  for (int i = 1; i <= 7; ++i) Touch("Log000" + std::to_string(i) + ".txt");
  Touch("LogABCD.txt");
  Touch("Log0000.txt");
  Touch("Other0001.txt");
  TvwLog log;
  log.SetFilePath(Base());
  log.SetSeverityThreshold(0);
  // Opening creates number 8, one above the highest found, and keeps five numbered files including
  // the new one, so 4 to 8 remain. Log0000, LogABCD and Other0001 are neither counted nor deleted.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Log0000.txt", "Log0004.txt", "Log0005.txt", "Log0006.txt",
                                               "Log0007.txt", "Log0008.txt", "LogABCD.txt", "Other0001.txt"}));
}

TEST_F(RotatingLog, NumbersStartAgainAfter9999) {
  Touch("Log9998.txt", "a\r\n");
  Touch("Log9999.txt", "b\r\n");
  TvwLog log;
  log.SetFilePath(Base());
  log.SetSeverityThreshold(0);
  // No four-digit number follows 9999, so the old files are renumbered from 1 in their order and
  // the new file becomes 3. The contents checked below show that the files were renamed and not
  // replaced.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Log0001.txt", "Log0002.txt", "Log0003.txt"}));
  EXPECT_EQ(Read("Log0001.txt"), "a\r\n");
  EXPECT_EQ(Read("Log0002.txt"), "b\r\n");
}

TEST_F(RotatingLog, RotatesBeforeTheLineAfterTheLimit) {
  TvwLog log;
  log.SetFilePath(Base());
  log.SetLogFileSize(100);
  log.SetLogFileCount(2);
  log.SetSeverityThreshold(0);
  // A line takes 4 + 23 + 1 + 60 + 2 = 90 bytes: severity, time, blank, text and CR LF. One line
  // stays under the limit of 100 and two reach 180, so the third call rotates before it writes.
  const std::u16string msg(60, u'x');  // each line is well over 60 bytes
  log.Log(0, u"", msg);  // 1st file: below the limit after it
  log.Log(0, u"", msg);  // still the 1st file: the limit is passed only now
  log.Log(0, u"", msg);  // 2nd file
  log.Log(0, u"", msg);
  log.Log(0, u"", msg);  // 3rd file; the 1st goes, two are kept
  EXPECT_EQ(Lines("Log0002.txt").size(), 2u);
  EXPECT_EQ(Lines("Log0003.txt").size(), 1u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Log0002.txt", "Log0003.txt"}));
}

TEST_F(RotatingLog, OthersMayReadButNotWrite) {
  TvwLog log;
  log.SetFilePath(Base());
  log.SetSeverityThreshold(0);
  const int reader = plat::os::OpenFile(FileOf("Log0001.txt"), plat::os::FileAccess::kRead,
                                        plat::os::FileShare::kReadWrite);
  EXPECT_GE(reader, 0);
  // The reader is closed first, so that only the log's own handle can cause the refusal below.
  if (reader >= 0) plat::os::CloseFile(reader);
  EXPECT_LT(plat::os::OpenFile(FileOf("Log0001.txt"), plat::os::FileAccess::kWrite, plat::os::FileShare::kReadWrite),
            0);
  // 32 is the Windows code for a sharing violation.
  EXPECT_EQ(plat::os::GetLastError(), 32u);
}

TEST_F(RotatingLog, AFileThatCannotBeMadeRaisesAndLinesAreLostQuietly) {
  // A plain file stands where the path needs a directory, so creating the log beneath it must
  // fail.
  testsupport::WriteFileText(dir_.File("blocker"), "a file, not a directory");
  const std::u16string path = Utf8ToUtf16(dir_.File("blocker/Log.txt"));
  TvwLog log;
  log.SetFilePath(path);
  log.SetLogFileSize(50);
  try {
    log.SetSeverityThreshold(0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create log file \"" + dir_.File("blocker/Log0001.txt") + "\"");
  }
  // The failed call leaves the threshold as it was, so the log remains off.
  EXPECT_EQ(log.SeverityThreshold(), -1);

  // Once the path works the threshold can be set; when the next rotation
  // fails, the lines after it are lost until enough has been counted again.
  log.SetFilePath(Base());
  log.SetSeverityThreshold(0);
  // This line alone passes the limit of 50 bytes, which makes the next call rotate.
  log.Log(0, u"", std::u16string(60, u'x'));
  // Changing the path does not touch the open file; the new path is first used by the rotation in
  // the next call.
  log.SetFilePath(path);
  EXPECT_THROW(log.Log(0, u"", u"rotation fails"), Exception);
  EXPECT_NO_THROW(log.Log(0, u"", u"lost"));
  EXPECT_TRUE(log.CurrentFileName().empty());
}

}  // namespace
}  // namespace vaz
