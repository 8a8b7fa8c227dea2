/*
 * Exercises TVazServices, the per-session object that holds the last error, the numbered log
 * files, default settings, directories and the choice of encryption. Setting an error stores its
 * code and text, returns the negated code and, while the log is on, may also write a line. The
 * ServicesLog fixture gives each test its own log directory, and the level turns the log on and
 * off, with an opening and a closing line in the file. The remaining tests use a session without a
 * log and look at stored errors, defaults and factory results.
 */
#include "engine/foundation/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/last_error_mute.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

// The last piece is kept even without a CR LF after it, while a final CR LF adds no empty entry:
// "a\r\nb" and "a\r\nb\r\n" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

class ServicesLog : public ::testing::Test {
 protected:
  ServicesLog() {
    // The station id and the private directory both go into the log's file name, so they are set
    // before a test asks for a path or turns the log on.
    services_.SetStationId(4711);
    services_.SetPrivateDir(Utf8ToUtf16(dir_.path()));
  }
  std::string LogPath(int n) const { return Utf16ToUtf8(services_.LogFileName(n)); }
  std::string Log(int n) const { return testsupport::ReadFileText(LogPath(n)); }

  // Declared before services_, the directory is destroyed after it and still exists while the
  // session shuts down.
  testsupport::TempDir dir_;
  TVazServices services_{3};
};

TEST_F(ServicesLog, ErrorsAreStoredAndLoggedExceptRecordNotFound) {
  EXPECT_EQ(services_.LogFileName(2), Utf8ToUtf16(dir_.path()) + u"/VazLog4711_02.txt");
  EXPECT_EQ(services_.SetLogLevel(2), 0);
  // Code 19 is stored like any other error but leaves no line in the log, which is why only three
  // lines are expected below.
  EXPECT_EQ(services_.SetLastError(19, FormatArgs{}), -19);
  EXPECT_EQ(services_.LastErrorCode(), 19);
  EXPECT_EQ(services_.LastErrorMsg(), u"Record not found");
  EXPECT_EQ(services_.SetLastError(2, u"T.vazt"), -2);
  EXPECT_EQ(services_.LastErrorMsg(), u"Error while reading from file \"T.vazt\"");
  services_.LogMessage(3, u"Test", u"above the level: not written");
  // Level 0 closes the log and writes the closing line, so the file is complete before it is read.
  services_.SetLogLevel(0);

  std::vector<std::string> lines = Lines(Log(1));
  ASSERT_EQ(lines.size(), 3u);
  // Date and time (19 characters, more than its field of 12), the level in
  // 2, the subsystem right-aligned in 20, then the text.
  EXPECT_EQ(lines[0].substr(19), " 1            ServicesVivedAZ log file opened");
  // The subsystem "Error 2" fills its field up to the right edge, so the text follows without a
  // blank.
  EXPECT_EQ(lines[1].substr(19), " 2             Error 2Error while reading from file \"T.vazt\"");
  EXPECT_EQ(lines[2].substr(19), " 1            ServicesVivedAZ log file closed");
}

// A helper thread that works beside the session's own thread (the unlock
// thread) records no last error and logs none: the session's thread keeps
// writing and reading its own, undisturbed, and the setters still answer
// with the negated code on both.
TEST_F(ServicesLog, AMutedThreadLeavesTheLastErrorAndTheLogAlone) {
  ASSERT_EQ(services_.SetLogLevel(2), 0);
  std::atomic<bool> helper_answers_right{true};
  std::thread helper([&] {
    // Muting lasts as long as this object and holds only for the thread that created it.
    const TMuteLastError mute;
    EXPECT_TRUE(TMuteLastError::Muted());
    for (int i = 0; i < 2000; ++i) {
      // The first two codes differ in kind: 2 is an ordinary error and 9999 is the internal one
      // that is not stored. Muted or not, each setter must answer with the negated code.
      if (services_.SetLastError(2, u"helper.vazt") != -2 || services_.SetLastError(9999, u"x") != -9999 ||
          services_.SetLastErrorMsgPos(3, u"helper", 1, u"line") != -3)
        helper_answers_right = false;
      // Clearing has to be muted as well, otherwise the session's thread could read 0 right after
      // storing 37.
      services_.ClearLastError();
      services_.SetLastError(EVazEngine(3, FormatArgs{FormatArg("helper")}));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(services_.SetLastError(37, u"own.vazt"), -37);
    // Reading back after each store gives the helper 2000 chances to disturb the value, whether by
    // storing its own or by clearing it.
    ASSERT_EQ(services_.LastErrorCode(), 37);
  }
  helper.join();
  EXPECT_TRUE(helper_answers_right);
  EXPECT_FALSE(TMuteLastError::Muted()) << "only the helper thread was muted";
  EXPECT_EQ(services_.LastErrorCode(), 37);
  // The helper passed a source line to SetLastErrorMsgPos, and it must not have reached the
  // session.
  EXPECT_EQ(services_.LastErrorLine(), u"");
  services_.SetLogLevel(0);
  EXPECT_EQ(Log(1).find("helper"), std::string::npos);
}

TEST_F(ServicesLog, OpeningRotatesFiveFiles) {
  for (int n = 1; n <= 5; ++n) testsupport::WriteFileText(LogPath(n), "old " + std::to_string(n));
  // The level is clamped to the range 0 to 4: 9 becomes 4, and -1 further down becomes 0.
  EXPECT_EQ(services_.SetLogLevel(9), 0);
  EXPECT_EQ(services_.LogLevel(), 4);
  // Opening moves each file up by one number, so file 2 now holds "old 1" and file 5 holds "old
  // 4". "old 5" is dropped and file 1 is new.
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(Log(n), "old " + std::to_string(n - 1)) << n;
  EXPECT_NE(Log(1).find("VivedAZ log file opened"), std::string::npos);
  // Changing between two levels above 0 must not rotate again; the closing line is later found in
  // the same file 1.
  services_.SetLogLevel(1);  // a running log keeps its file
  EXPECT_EQ(services_.LogLevel(), 1);
  services_.SetLogLevel(-1);
  EXPECT_EQ(services_.LogLevel(), 0);
  EXPECT_NE(Log(1).find("VivedAZ log file closed"), std::string::npos);
}

TEST_F(ServicesLog, ALogThatCannotBeCreatedIsError3) {
  services_.SetPrivateDir(Utf8ToUtf16(dir_.File("missing/")));
  // The subdirectory does not exist, so opening fails. The failure is returned as -3, the level
  // stays 0 and the error can be read from the session.
  EXPECT_EQ(services_.SetLogLevel(2), -3);
  EXPECT_EQ(services_.LogLevel(), 0);
  EXPECT_EQ(services_.LastErrorCode(), 3);
  EXPECT_EQ(services_.LastErrorMsg(), u"Error while writing to file \"" + services_.LogFileName(1) + u"\"");
}

TEST(Services, InternalErrorCodeNeverReadsAsSuccess) {
  TVazServices services(1);
  // 9999 is answered but not stored. With no error stored the answer is -9999; once 38 is stored,
  // the same call answers -38 and leaves that error in place.
  EXPECT_EQ(services.SetLastError(9999, u"x"), -9999);
  EXPECT_EQ(services.LastErrorCode(), 0);
  // No exception object is made while the stored code is 0.
  EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
  services.SetLastError(38, FormatArgs{});
  EXPECT_EQ(services.SetLastError(9999, u"x"), -38);
  EXPECT_EQ(services.LastErrorMsg(), u"The supplied user credentials are invalid");
  std::unique_ptr<EVazEngine> exc = services.CreateLastErrorExc();
  ASSERT_NE(exc, nullptr);
  EXPECT_EQ(exc->Code(), 38);
  EXPECT_EQ(exc->MessageW(), u"The supplied user credentials are invalid");
}

TEST(Services, TextsOfOddErrors) {
  TVazServices services(1);
  // A template that does not take the arguments: the raw entry.
  EXPECT_EQ(services.SetLastError(2, FormatArgs{}), -2);
  EXPECT_EQ(services.LastErrorMsg(), u"Invalid error message: Error while reading from file \"%s\"");
  // Codes outside the table are stored with a text that names them.
  EXPECT_EQ(services.SetLastError(191, FormatArgs{}), -191);
  EXPECT_EQ(services.LastErrorCode(), 191);
  EXPECT_NE(services.LastErrorMsg().find(u"191"), std::u16string::npos);
  EXPECT_EQ(services.SetLastError(0, FormatArgs{}), 0);

  EVazCompilerError compiler(55, u"Unit1", u"a\t+\tb", 3, 7);
  EXPECT_EQ(services.SetLastError(compiler), -55);
  EXPECT_EQ(services.LastErrorUnitName(), u"Unit1");
  // Each tab in the source line is stored as one blank, so the line keeps its length.
  EXPECT_EQ(services.LastErrorLine(), u"a + b");
  EXPECT_EQ(services.LastErrorLineNo(), 3);
  EXPECT_EQ(services.LastErrorPos(), 7);
  services.SetLastErrorPos(19, FormatArg(u""), 4, u"x\ty", true);
  EXPECT_EQ(services.LastErrorLine(), u"x y");
  EXPECT_EQ(services.LastErrorPos(), 4);
  services.ClearLastError();
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_EQ(services.LastErrorLine(), u"");
  // Clearing resets the code and the source line but leaves the unit name from the earlier
  // compiler error.
  EXPECT_EQ(services.LastErrorUnitName(), u"Unit1");

  // Guarded turns a thrown engine exception into the stored error and its negated code, and passes
  // an ordinary result through unchanged.
  EXPECT_EQ(services.Guarded([] () -> int16_t { throw EVazEngine(134); }), -134);
  EXPECT_EQ(services.LastErrorCode(), 134);
  EXPECT_EQ(services.Guarded([] { return 5; }), 5);
}

TEST(Services, DefaultsAndDirectories) {
  TVazServices services(7);
  EXPECT_EQ(services.SessionHdl(), 7);
  EXPECT_EQ(services.AutoCreateIndexesOption(), 1u << tifoCreate);
  services.SetAutoCreateIndexes(false);
  EXPECT_EQ(services.AutoCreateIndexesOption(), 0);
  EXPECT_EQ(services.DecimalChar(), u',');
  EXPECT_EQ(services.IsolationLevel(), tilNone);
  EXPECT_EQ(services.DefBlobBlockSize, 512);
  EXPECT_EQ(services.DefIndPageSize, 4096);

  const char* tmp = std::getenv("TMPDIR");
  // Repeats the expected fallback: TMPDIR when it is set and not empty, otherwise /tmp. A slash is
  // added only if the path does not already end in one.
  std::u16string temp = Utf8ToUtf16(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  services.SetPrivateDir(u"");
  EXPECT_EQ(services.PrivateDir(), temp.back() == u'/' ? temp : temp + u"/");
  // A closing backslash also counts as a separator, so nothing is appended.
  services.SetPrivateDir(u"C:\\data\\");
  EXPECT_EQ(services.PrivateDir(), u"C:\\data\\");

  // The address is made up and only compared, so nothing may call through it. It is taken out
  // again at the end, before the session is destroyed.
  TvwFileSystem* os = reinterpret_cast<TvwFileSystem*>(0x10);
  services.SetOSFileSystem(os);
  EXPECT_EQ(services.DetermineFileSystem(u"/data/"), os);
  EXPECT_EQ(services.DetermineFileSystem(u"\\"), nullptr);
  services.SetOSFileSystem(nullptr);
}

TEST(Services, EncryptionByMethod) {
  struct Case {
    TVazEncryptionMethod method;
    std::u16string key;
    int16_t level;
    bool made;
  };
  // Classic encryption at level 3 needs a semicolon in the key, so "pw;x" works and "pw" does not,
  // while level 4 takes "pw" as it is. The protection and default methods give no object.
  for (const Case& c : {Case{temNone, u"", 6, true}, Case{temProtection, u"pw", 6, false},
                        Case{temClassic, u"pw;x", 3, true}, Case{temClassic, u"pw", 3, false},
                        Case{temClassic, u"pw", 4, true}, Case{temFastEncrypt, u"k", 6, true},
                        Case{temBlowfish, u"k", 6, true}, Case{temRijndael, u"k", 6, true},
                        Case{temBlowfish, u"", 6, false}, Case{temDefault, u"k", 6, false}}) {
    EXPECT_EQ(TVazServices::CreateEncryption(c.method, c.key, c.level) != nullptr, c.made)
        << int(c.method) << " " << Utf16ToUtf8(c.key) << " " << c.level;
  }
  auto classic3 = TVazServices::CreateEncryption(temClassic, u"pw;abc", 3);
  // At level 3 the classic method yields the fast cipher, keyed with the hash of the part after
  // the semicolon alone. The cast gives null for any other class.
  auto* fast = dynamic_cast<TVazFastEncryption*>(classic3.get());
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->Key(), KeyStringHash(u"abc"));
  EXPECT_EQ(TVazServices::MaximumStringW(3, true), u"\x7F\x7F\x7F");
  EXPECT_EQ(TVazServices::MaximumStringL(2), "\x7F\x7F");
}

}  // namespace
}  // namespace vaz
