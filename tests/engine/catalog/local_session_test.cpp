/*
 * Runs local sessions against real files below the test's dir_ and checks both what the calls
 * return and what is left on disk. The database tests follow one path: create or lay out a
 * database, open it through a session, look at its services and catalog, then close it.
 * FileSystemsAdded() serves as the balance of shared file systems, so it has to be back at 0 once
 * the last session has closed. The other tests cover language objects, expression factories, break
 * handling and session lookup, with languages_ recording the calls made to the language side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/random.h"
#include "tests/engine/catalog/session_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::testing_support {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing one shows up as a content
// mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

using LocalSession = LocalSessionTest;

TEST_F(LocalSession, ADirectoryGetsItsControlFileOnceAndItsFilesNameIt) {
  fs::create_directories(dir_.File("Shop"));
  TVazLocalSession& session = NewSession();
  ASSERT_EQ(Open(session, Path("Shop")), 0) << LastErrorText(session);
  EXPECT_TRUE(session.IsOpen());
  EXPECT_EQ(session.Services()->DatabaseType(), dbtDbDirectory);
  const std::string control = dir_.File("Shop/Shop.vazd");
  EXPECT_EQ(ReadFile(control), "VivedAZ database control file for directory-based database");
  EXPECT_EQ(ReadFile(control).size(), 58u);
  EXPECT_EQ(session.CloseDb(), 0);
  EXPECT_FALSE(session.IsOpen());

  // Written only when missing.
  WriteFile(control, "kept");
  ASSERT_EQ(Open(session, Path("Shop")), 0);
  session.CloseDb();
  EXPECT_EQ(ReadFile(control), "kept");

  // The content is deliberately no container, so naming this file has to lead to the directory it
  // lies in. The four spellings below must give the same location, without a delimiter at its end.
  WriteFile(dir_.File("Shop/Items.vazt"), "not a container");
  for (const char* name : {"Shop/Shop.vazd", "Shop/Items.vazt", "Shop/", "Shop//"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Open(session, Path(name)), 0) << LastErrorText(session);
    EXPECT_EQ(session.Services()->DatabaseType(), dbtDbDirectory);
    EXPECT_EQ(Utf16ToUtf8(session.Catalog()->Location()), dir_.File("Shop"));
    session.CloseDb();
  }
  // A trailing delimiter does not make a control file named ".vazd".
  EXPECT_FALSE(fs::exists(dir_.File("Shop/.vazd")));
  EXPECT_EQ(FileSystemsAdded(), 0);
}

TEST_F(LocalSession, AMissingLocationFailsWith37AndGivesBackWhatItTook) {
  fs::create_directories(dir_.File("Shop"));
  TVazLocalSession& first = NewSession();
  ASSERT_EQ(Open(first, Path("Shop")), 0);
  // Taken while the first session is open: the failed opens below must return to this count, not
  // to 0, because the first session still holds its file system.
  const int32_t with_first = FileSystemsAdded();

  TVazLocalSession& session = NewSession();
  // A name without an extension is looked for with .vazd added, so Db is reported as Db.vazd,
  // while Db.xyz stays as it is. In the last case the directory exists and just the file is
  // absent.
  const struct {
    const char* location;
    const char* named;
  } cases[] = {{"Db", "Db.vazd"}, {"Db.xyz", "Db.xyz"}, {"Shop/Missing.xyz", "Missing.xyz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(Open(session, Path(c.location)), -37);
    EXPECT_NE(LastErrorText(session).find(c.named), std::string::npos) << LastErrorText(session);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.Services()->OSFileSystem(), nullptr);
    EXPECT_EQ(session.Services()->LockFileSystem(), nullptr);
    EXPECT_EQ(FileSystemsAdded(), with_first);
  }
  // A file that is no container, under a name the directory does not have:
  // its directory opens, sharing the first session's file system.
  ASSERT_EQ(Open(session, Path("Shop")), 0);
  EXPECT_EQ(session.Services()->OSFileSystem(), first.Services()->OSFileSystem());
  EXPECT_EQ(FileSystemsAdded(), with_first);
  session.CloseDb();
  first.CloseDb();
  // Every reference came back: the registry is as it was.
  EXPECT_EQ(FileSystemsAdded(), 0);
}

TEST_F(LocalSession, ASingleFileDatabaseKeepsItsTablesAndLocksBesideIt) {
  TVazLocalSession& session = NewSession();
  // CreateDatabase adds .vazd to a name without an extension, so x and x.vazd mean the same file
  // and a second creation fails with -54 in either spelling. A directory under the target name
  // blocks it just the same.
  EXPECT_EQ(session.CreateDatabase(dbtSingleFile, Path("x"), tmlUnmanaged, temNone, u""), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_.File("x.vazd")));
  EXPECT_EQ(session.CreateDatabase(dbtSingleFile, Path("x"), tmlUnmanaged, temNone, u""), -54);
  EXPECT_EQ(session.CreateDatabase(dbtSingleFile, Path("x.vazd"), tmlUnmanaged, temNone, u""), -54);
  fs::create_directories(dir_.File("taken.vazd"));
  EXPECT_EQ(session.CreateDatabase(dbtSingleFile, Path("taken"), tmlUnmanaged, temNone, u""), -54);

  ASSERT_EQ(Open(session, Path("x")), 0) << LastErrorText(session);
  EXPECT_EQ(session.Services()->DatabaseType(), dbtSingleFile);
  EXPECT_TRUE(session.Catalog()->IsSingleFile());
  ASSERT_EQ(CreateTable(session, u"Items"), 0) << LastErrorText(session);
  const TVazRltnIdx idx = session.Catalog()->TryOpenTable(u"Items", u"", 15, true, false);
  ASSERT_GT(idx, 0) << LastErrorText(session);
  AppendRows(session, idx, {u"alma", u"körte"});
  // Nothing of the database but its lock files lies beside it.
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir_.path())) beside.insert(entry.path().filename().string());
  EXPECT_TRUE(beside.count("x.vazd"));
  EXPECT_FALSE(beside.count("Items.vazt"));
  EXPECT_GT(beside.size(), 2u);  // x.vazd, taken.vazd and a lock file

  // Another session of this process may share it, but not exclusively.
  TVazLocalSession& other = NewSession();
  EXPECT_EQ(Open(other, Path("x.vazd"), true), -130);
  EXPECT_FALSE(other.IsOpen());
  ASSERT_EQ(Open(other, Path("x.vazd")), 0);
  EXPECT_EQ(other.Services()->DataFileSystem(), session.Services()->DataFileSystem());
  other.CloseDb();
  session.CloseDb();
  EXPECT_EQ(FileSystemsAdded(), 0);

  // The count of 0 above shows that this process no longer holds the database's file systems, so
  // the rows found after this open were read back from x.vazd.
  ASSERT_EQ(Open(session, Path("x.vazd")), 0);
  const TVazRltnIdx again = session.Catalog()->TryOpenTable(u"Items", u"", 15, true, false);
  ASSERT_GT(again, 0) << LastErrorText(session);
  EXPECT_EQ(Rows(session, again), (std::vector<std::string>{"1|alma", "2|körte"}));
  session.CloseDb();
}

TEST_F(LocalSession, ForkedCopiesDrawDifferentStations) {
  // The parent has drawn numbers before, so both children inherit the same
  // generator state.
  for (int i = 0; i < 3; ++i) (void)plat::os::RandomInt(1000);
  // Runs in the child process, which builds its own session after the fork and sends station id,
  // station name and connection id as one text, separated by blanks.
  auto station = [](testsupport::ChildChannel& channel) {
    TVazLocalSession session;
    session.Initialize(1);
    channel.Signal(std::to_string(session.Services()->StationId()) + " " +
                   Utf16ToUtf8(session.Services()->StationName()) + " " + std::to_string(session.ConnectionId()));
    return 0;
  };
  testsupport::ChildProcess a(station), b(station);
  const std::string ra = a.Expect(), rb = b.Expect();
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);
  ASSERT_FALSE(ra.empty());
  ASSERT_FALSE(rb.empty());
  EXPECT_NE(ra, rb);
  for (const std::string& r : {ra, rb}) {
    // For "417 417 417" the first blank is at 3, so number is "417" and the whole answer must be
    // that number three times.
    const std::string number = r.substr(0, r.find(' '));
    EXPECT_NE(number, "0");
    // The name and the connection id are the number.
    EXPECT_EQ(r, number + " " + number + " " + number);
  }
}

TEST_F(LocalSession, LanguageObjectsLiveWithTheSessionAndTheOpenDatabase) {
  fs::create_directories(dir_.File("Db"));
  {
    TVazLocalSession& session = NewSession();
    // These four objects exist as soon as the session does, before a database is open; environment
    // and context follow with Open.
    EXPECT_EQ(languages_.log,
              (std::vector<std::string>{"make program", "make machine", "make compiler", "make interpreter"}));
    EXPECT_EQ(session.DbContext(), nullptr);
    languages_.log.clear();
    ASSERT_EQ(Open(session, Path("Db")), 0);
    EXPECT_EQ(languages_.log, (std::vector<std::string>{"make environment", "make context"}));
    EXPECT_NE(session.DbContext(), nullptr);
    EXPECT_NE(session.DbEnvironment(), nullptr);
    languages_.log.clear();
    // Called with the database still open, so context and environment have to go before the
    // session's own objects. The program is freed before the machine although it was also made
    // first, so the order is not a plain reversal.
    session.Uninitialize();
    EXPECT_EQ(languages_.log,
              (std::vector<std::string>{"free context", "free environment", "free interpreter", "free compiler",
                                        "free program", "free machine"}));
    EXPECT_EQ(session.Services(), nullptr);
    EXPECT_EQ(session.Catalog(), nullptr);
  }
  EXPECT_EQ(FileSystemsAdded(), 0);
}

TEST_F(LocalSession, ExpressionsGoToTheFactoryOfTheirLanguage) {
  TVazLocalSession& session = NewSession();
  TVazServices& services = *session.Services();
  // For a plain source the level decides: 4 gives tesRuzurAZ and 6 gives tesVivedSQL. At level 6 a
  // leading @ selects tesRuzurAZ and is cut off, so the factory gets x for @x.
  const struct {
    const char16_t* source;
    int16_t level;
    TVazExpressionSyntax kind;
    const char16_t* passed;
  } cases[] = {
      {u"a + b", 4, tesRuzurAZ, u"a + b"},
      {u"@x", 6, tesRuzurAZ, u"x"},
      {u"Price * 2", 6, tesVivedSQL, u"Price * 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.source));
    languages_.calculations.clear();
    languages_.conditions.clear();
    std::unique_ptr<TVazCalculation> calculation(services.CreateCalculation(c.source, c.level));
    std::unique_ptr<TVazCondition> condition(services.CreateCondition(c.source, c.level));
    ASSERT_NE(calculation, nullptr);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(languages_.calculations, (std::vector<testsupport::StubRequest>{{c.kind, c.passed}}));
    EXPECT_EQ(languages_.conditions, (std::vector<testsupport::StubRequest>{{c.kind, c.passed}}));
  }
  EXPECT_EQ(session.CalculationFactory(static_cast<TVazExpressionSyntax>(2), u"x"), nullptr);
  EXPECT_EQ(session.ConditionFactory(static_cast<TVazExpressionSyntax>(2), u"x"), nullptr);

  // The log entry joins the name and the number of units: two empty entries under lib give lib:2.
  session.CompileProgram({TRazUnitEntry{}, TRazUnitEntry{}}, u"lib", u"unused");
  EXPECT_EQ(languages_.compiled, (std::vector<std::string>{"lib:2"}));
}

TEST_F(LocalSession, WithoutALanguageFactoryTheSessionStillOpens) {
  // Has to come before NewSession(), because a session asks for its language objects while it is
  // being set up. Without them a calculation request yields nullptr, while CompileProgram throws.
  SetLanguageFactory(nullptr);
  fs::create_directories(dir_.File("Db"));
  TVazLocalSession& session = NewSession();
  EXPECT_EQ(session.Program(), nullptr);
  ASSERT_EQ(Open(session, Path("Db")), 0);
  EXPECT_EQ(session.CalculationFactory(tesVivedSQL, u"x"), nullptr);
  EXPECT_THROW(session.CompileProgram({}, u"", u""), Exception);
  session.CloseDb();
}

TEST_F(LocalSession, UserBreakAnswersCtrlUAndTheHook) {
  TVazLocalSession& session = NewSession();
  EXPECT_FALSE(session.UserBreak());
  session.CtrlU = true;
  EXPECT_TRUE(session.UserBreak());
  session.CtrlU = false;
  int asked = 0;
  // True on the second question only, so the checks below also show that one UserBreak() asks the
  // hook once. The lambda refers to the local asked, so the hook must be taken out before the test
  // ends.
  SetUserBreakHook([&] { return ++asked == 2; });
  EXPECT_FALSE(session.UserBreak());
  EXPECT_TRUE(session.UserBreak());
  SetUserBreakHook(nullptr);
  EXPECT_FALSE(session.UserBreak());
}

// The smallest session that is not a TVazLocalSession; it fills a slot in the session list so that
// the lookup meets an entry of another kind.
class RemoteSession : public TVazSession {
 public:
  bool IsOpen() const override { return false; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
};

TEST_F(LocalSession, FindLocalSessionTellsEmptySlotsFromRemoteSessions) {
  TVazLocalSession& session = NewSession();
  EXPECT_EQ(TVazLocalSession::FindLocalSession(session.Handle()), &session);
  EXPECT_EQ(TVazLocalSession::FindLocalSession(99), nullptr);
  const int16_t remote = SessionList()->AddSession(new RemoteSession);
  // An unused handle gives nullptr, but a slot held by another kind of session throws, so a caller
  // can tell the two apart. Once the slot is emptied, the same handle gives nullptr again.
  EXPECT_THROW(TVazLocalSession::FindLocalSession(remote), EInvalidCast);
  SessionList()->DeleteSession(remote);
  EXPECT_EQ(TVazLocalSession::FindLocalSession(remote), nullptr);
}

TEST_F(LocalSession, CreatingADatabaseNeedsAClosedSession) {
  TVazLocalSession& session = NewSession();
  EXPECT_EQ(session.CreateDatabase(dbtDbDirectory, Path("a/b/Db"), tmlUnmanaged, temNone, u""), 0);
  EXPECT_TRUE(fs::is_directory(dir_.File("a/b/Db")));
  // An existing directory is accepted.
  EXPECT_EQ(session.CreateDatabase(dbtDbDirectory, Path("a/b/Db"), tmlUnmanaged, temNone, u""), 0);
  WriteFile(dir_.File("plain"), "x");
  // Here plain is a regular file, so no directory can be made beneath it.
  EXPECT_EQ(session.CreateDatabase(dbtDbDirectory, Path("plain/Db"), tmlUnmanaged, temNone, u""), -54);
  ASSERT_EQ(Open(session, Path("a/b/Db")), 0);
  try {
    session.CreateDatabase(dbtDbDirectory, Path("c"), tmlUnmanaged, temNone, u"");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Session must not be open to create a new database.");
  }
  session.CloseDb();
}

TEST_F(LocalSession, DeletingADatabaseDeletesItsFilesButNotItsSubdirectories) {
  TVazLocalSession& session = NewSession();
  ASSERT_EQ(session.CreateDatabase(dbtDbDirectory, Path("Db"), tmlUnmanaged, temNone, u""), 0);
  ASSERT_EQ(Open(session, Path("Db")), 0);
  ASSERT_EQ(CreateTable(session, u"Items"), 0) << LastErrorText(session);
  ASSERT_EQ(CreateTable(session, u"Orders"), 0) << LastErrorText(session);
  session.CloseDb();
  fs::create_directories(dir_.File("Db/Archive"));
  WriteFile(dir_.File("Db/Archive/keep.txt"), "keep");
  // No session wrote notes.txt, yet the deletion takes it, since it lies directly in the
  // directory. Archive and its content stay, and with them Db itself, which the listing below
  // needs to iterate.
  WriteFile(dir_.File("Db/notes.txt"), "gone");

  EXPECT_EQ(session.DeleteDatabase(Path("Db"), u""), 0) << LastErrorText(session);
  EXPECT_FALSE(session.IsOpen());
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.File("Db")))
    left.insert(fs::relative(entry.path(), dir_.File("Db")).string());
  EXPECT_EQ(left, (std::set<std::string>{"Archive", "Archive/keep.txt"}));

  ASSERT_EQ(session.CreateDatabase(dbtSingleFile, Path("one"), tmlUnmanaged, temNone, u""), 0);
  EXPECT_EQ(session.DeleteDatabase(Path("one.vazd"), u""), 0) << LastErrorText(session);
  EXPECT_FALSE(fs::exists(dir_.File("one.vazd")));
  // With the file gone, the deletion fails with -37, as opening a missing location does.
  EXPECT_EQ(session.DeleteDatabase(Path("one.vazd"), u""), -37);
  EXPECT_EQ(FileSystemsAdded(), 0);
}

}  // namespace
}  // namespace vaz::testing_support
