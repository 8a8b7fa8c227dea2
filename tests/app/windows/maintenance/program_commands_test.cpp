// The about box, the manual and the updater offscreen, with the system's
// facts and the shell replaced.
#include "app/windows/maintenance/program_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/windows/main/main_form.h"
#include "app/windows/maintenance/about_form.h"
#include "app/windows/maintenance/maintenance_windows.h"
#include "app/windows/maintenance/system_info.h"
#include "platform/os/utf_text.h"
#include "tests/app/windows/maintenance/maintenance_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Decodes one uuencoded line.
std::string Uudecode(const std::string& line) {
  // Subtracting 32 and keeping six bits also turns '`' into zero: 96 - 32 = 64, and 64 & 0x3F = 0.
  // A space gives the same zero.
  auto value = [](char c) { return static_cast<unsigned>(c - 32) & 0x3F; };
  // The first character of a line holds the number of bytes encoded in it, so '#' (35) means 3.
  const unsigned length = value(line[0]);
  std::string bytes;
  // Four characters carry three bytes, and the length cuts off the padding of the last group. For
  // "#0V%T" the length is 3 and the values 16, 54, 5 and 52 join to 0x436174, which is "Cat". A
  // group of fewer than four characters at the end is ignored.
  for (size_t i = 1; i + 3 < line.size() + 0 && bytes.size() < length; i += 4) {
    const unsigned bits = (value(line[i]) << 18) | (value(line[i + 1]) << 12) | (value(line[i + 2]) << 6) | value(line[i + 3]);
    for (int shift = 16; shift >= 0 && bytes.size() < length; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

// Replaces the shell's two operations with recorders, so a test can check what would have been
// opened or started without anything leaving the process.
class ProgramCommands : public testing::MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    // The replacements capture this fixture and live in a service object outside it, so TearDown
    // must put the real ones back before the fixture is destroyed.
    ShellServices().Open = [this](const std::string& target) {
      opened_.push_back(target);
      return open_succeeds_;
    };
    ShellServices().StartDetached = [this](const std::string& program, const std::string& argument,
                                           const std::string& dir) {
      // The three parts are joined with single spaces, which lets a test compare a whole start
      // with one string.
      started_.push_back(program + " " + argument + " " + dir);
      return true;
    };
  }
  // The system source is restored here too, because the AboutBox fixture below replaces it and
  // relies on this TearDown. The exception handler is cleared so that none set during a test stays
  // on the shared Application.
  void TearDown() override {
    RestoreShellServices();
    RestoreSystemInfoSource();
    Application->OnException = nullptr;
    MaintenanceTest::TearDown();
  }
  std::vector<std::string> opened_;
  std::vector<std::string> started_;
  // The answer Open gives, read at the time of the call, so a test can change it after SetUp.
  bool open_succeeds_ = true;
};

TEST_F(ProgramCommands, EachLineOfTheUpdateFileDecodesToItsText) {
  WriteUpdateInfo(temp_.path());
  std::ifstream in(Temp("update.nfo"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  // Collects only lines ended by CR LF. After the loop, start is just past the last terminator, so
  // its equality with the text's size shows that no unterminated rest follows.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size());
  // ASSERT ends the test on a wrong count, before lines is indexed below.
  ASSERT_EQ(lines.size(), 12u);
  for (int i = 0; i < kUpdateInfoLineCount; ++i) {
    EXPECT_EQ(Uudecode(lines[i]), UpdateInfoLines()[i]);
    // The decoder above reads a space and '`' alike, so the round trip cannot tell them apart and
    // the spelling needs its own check.
    EXPECT_EQ(lines[i].find(' '), std::string::npos) << "a zero is written as '`'";
  }
  EXPECT_EQ(Uudecode(lines[1]), "PROGRAM VERSION : 1.0.0.0");
  EXPECT_EQ(UuencodeLine("Cat"), "#0V%T");
  // The length is given because a string built from the literal alone would end at its first zero
  // byte. Three zero bytes are 24 zero bits, hence four '`' after the '#'.
  EXPECT_EQ(UuencodeLine(std::string("\0\0\0", 3)), "#````");
}

// A directory the file cannot be written in: read-only for an ordinary
// user, and a path under a plain file for any user.
TEST_F(ProgramCommands, AnUnwritableDirectoryGivesAnErrorAndStartsNothing) {
  const std::string read_only = Temp("csakolvas");
  std::filesystem::create_directory(read_only);
  chmod(read_only.c_str(), 0555);
  std::ofstream(Temp("fajl")) << "x";
  std::vector<std::string> dirs = {Temp("fajl")};
  // Permission bits do not stop root from writing, so under root the read-only case would raise
  // nothing and is left out.
  if (::geteuid() != 0) dirs.push_back(read_only);
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    bool raised = false;
    try {
      StartUpdater(dir);
    } catch (const std::exception&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
    // The record is not cleared between rounds, so it must stay empty over all directories tried
    // so far.
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(Application->Terminated());
  }
  chmod(read_only.c_str(), 0755);
}

TEST_F(ProgramCommands, TheUpdateMenuStartsTheUpdaterAndEndsWithoutAQuestion) {
  TForm1 main_form;
  TForm1* saved = Form1;
  Form1 = &main_form;
  InstallMaintenanceWindows(main_form);
  main_form.Show();
  main_form.v_prdir = plat::os::Utf8ToUtf16(temp_.path());
  user::Click(*main_form.MenuItem("Frissts1"));
  // Put back before the first ASSERT: a failing ASSERT returns at once, and the global would then
  // point to a destroyed local window.
  Form1 = saved;
  ASSERT_EQ(started_.size(), 1u);
  // The updater gets the bare file name and, as its start directory, the directory in which the
  // file was written. Only the program is given by its full path.
  EXPECT_EQ(started_[0], Temp("Update.exe") + " update.nfo " + temp_.path());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(messages_.Log().empty());
  EXPECT_TRUE(std::filesystem::exists(Temp("update.nfo")));
}

TEST_F(ProgramCommands, AMissingManualIsReported) {
  open_succeeds_ = false;
  ShowManual(temp_.path());
  // The target is recorded even when opening fails, so the path can be checked along with the
  // message.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], Temp("Leírás.pdf"));
  EXPECT_EQ(messages_.Last().Text,
            u"Leírás.pdf állomány nem található vagy nincs telepítve Acrobat PDF olvasó program !!!");
  EXPECT_EQ(messages_.Last().Caption, u"Hiba történt:");
}

// Gives the about box a made-up machine with a simulated clock: Sleep returns at once and moves
// the counter, so the speed comes out the same on any computer.
class AboutBox : public ProgramCommands {
 protected:
  void SetUp() override {
    ProgramCommands::SetUp();
    TSystemInfoSource& source = SystemInfoSource();
    source.OsName = [] { return std::string("Linux"); };
    source.OsRelease = [] { return std::string("6.1.0-test"); };
    // The expected 75 % is the part of memory not available: (16384000 - 4096000) / 16384000.
    // MemFree is set to 1 kB so that a calculation using it instead would show a clearly different
    // figure.
    source.MemInfo = [] { return std::string("MemTotal:       16384000 kB\nMemFree: 1 kB\nMemAvailable:    4096000 kB\n"); };
    source.CpuInfo = [] { return std::string("processor\t: 0\nmodel name\t: Test CPU 3000\n"); };
    // A 3 GHz counter: 1.5e9 ticks over the 500 ms sleep.
    source.ReadCounter = [this] { return counter_; };
    source.Sleep = [this](int ms) {
      slept_ += ms;
      counter_ += static_cast<uint64_t>(ms) * 3000000;
    };
    source.FileExists = [this](const std::string&) { return tool_exists_; };
    // Built last, so that the window already meets the replaced source in its constructor.
    about_ = std::make_unique<TForm198>();
  }
  void TearDown() override {
    // The window goes first, while the source it works with is still the replaced one.
    about_.reset();
    ProgramCommands::TearDown();
  }
  // The start is 16 below 2^32, so the very first millisecond, worth 3000000 ticks, carries past
  // it.
  uint64_t counter_ = 0xFFFFFFF0ull;  // the low 32 bits wrap during the measurement
  int slept_ = 0;
  bool tool_exists_ = false;
  std::unique_ptr<TForm198> about_;
};

TEST_F(AboutBox, ShowsTheFactsOfTheSource) {
  // The speed is asked for directly, so this test does not depend on the window's timer.
  RunModal(*about_, [this] { about_->ShowCpuSpeed(); });
  EXPECT_EQ(about_->Label12->Caption(), u"Linux  (6.1.0-test)");
  EXPECT_EQ(about_->Label15->Caption(), u"16 384 000 KB");
  EXPECT_EQ(about_->Label16->Caption(), u"75 %");
  EXPECT_EQ(about_->Label14->Caption(), u"3000,00 MHz");
  EXPECT_EQ(about_->Label13->Caption(), u"Test CPU 3000");
  // The 10 ms beyond the measured half second advance the counter too. Counted in, they would give
  // 1.53e9 ticks and 3060 MHz.
  EXPECT_EQ(slept_, 510);
  EXPECT_FALSE(about_->BitBtn2->Enabled());
}

// The half second of the speed measurement does not hold the window up:
// it is shown and answers while the counter is read, and the speed comes
// when the measurement ends, by the window's timer.
TEST_F(AboutBox, OpensBeforeTheSpeedIsMeasured) {
  // The replaced Sleep is kept as a copyable function, which a plain future cannot be captured in,
  // hence the shared one.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SystemInfoSource().Sleep = [this, released](int ms) {
    // Only the half second waits for the release, so shorter sleeps pass and the measurement stops
    // in its middle.
    if (ms == 500) released.wait();
    slept_ += ms;
    counter_ += static_cast<uint64_t>(ms) * 3000000;
  };
  RunModal(*about_, [&] {
    EXPECT_TRUE(about_->Visible());
    EXPECT_EQ(about_->Label14->Caption(), u"-");
    EXPECT_EQ(about_->Label16->Caption(), u"75 %");
    // A tick during the measurement has to return without waiting for it and leave the timer
    // running for the next try.
    about_->Timer1->Tick();
    EXPECT_EQ(about_->Label14->Caption(), u"-");
    EXPECT_TRUE(about_->Timer1->Enabled());
    release.set_value();
    // The result arrives from another thread at no fixed moment, so the test polls. The 10000
    // rounds of at least 1 ms make a stuck measurement fail the checks below instead of hanging.
    for (int i = 0; i < 10000 && about_->Timer1->Enabled(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      about_->Timer1->Tick();
    }
    EXPECT_EQ(about_->Label14->Caption(), u"3000,00 MHz");
    EXPECT_FALSE(about_->Timer1->Enabled());
  });
}

TEST_F(AboutBox, TheToolButtonFollowsTheTool) {
  // Set after SetUp has built the window, so the button follows it only if the tool is looked up
  // later than in the constructor.
  tool_exists_ = true;
  RunModal(*about_, [this] {
    EXPECT_TRUE(about_->BitBtn2->Enabled());
    user::Click(*about_->BitBtn2);
    user::Click(*about_->Label18);
    user::Click(*about_->Label6);
  });
  ASSERT_EQ(opened_.size(), 3u);
  EXPECT_EQ(opened_[0], kSystemInfoTool);
  EXPECT_EQ(opened_[1], "https://www.quendaril.example/");
  // rfind from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(opened_[2].rfind("mailto:", 0), 0u);
}

TEST_F(AboutBox, RenderOffscreen) { Render(*about_, "QUENDARIL_FORM198_SHOT"); }

}  // namespace
}  // namespace app
