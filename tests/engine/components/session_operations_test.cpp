// The session family of the engine interface on real local sessions and
// on a recording remote session.
#include "engine/components/session_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "engine/catalog/local_session.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/engine_interface.h"
#include "engine/components/handle_dispatch.h"
#include "engine/components/relation_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/statement_list.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/session.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/components/recording_remote_session.h"
#include "tests/support/temp_dir.h"

namespace vaz::components {
namespace {

using testsupport::RecordingRemoteSession;

using testing::Field;
using testing::Put;

// Runs the interface on a fresh temporary folder per test. Session handles made through NewSession
// are remembered and deleted in TearDown, before the interface is finalized. The folder belongs to
// temp, which is destroyed only after TearDown, so it outlives the sessions that have files open
// in it.
class SessionOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    VazInterfaceInitialize();
    dir = Utf8ToUtf16(temp.path());
  }
  void TearDown() override {
    for (int16_t h : sessions) VazSessDelete(h);
    VazInterfaceFinalize();
  }
  // Remembers only handles above 0. Error codes are negative and go back to the caller, so a test
  // can check a refused creation without TearDown trying to delete it.
  int16_t NewSession(const std::u16string& location = u"") {
    int16_t h = VazCreateSession(location);
    if (h > 0) sessions.push_back(h);
    return h;
  }
  // Uses EXPECT rather than ASSERT because a fatal GoogleTest assertion can only stand in a
  // function that returns void. After a failure the test goes on with the handle it got.
  int16_t OpenSession(uint16_t attributes = 0) {
    int16_t h = NewSession();
    EXPECT_GT(h, 0);
    EXPECT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, attributes), 0);
    return h;
  }
  // The level-6 table T with its primary key on CIKKSZ.
  int16_t CreateT(int16_t h, const std::u16string& name = u"T", const std::u16string& password = u"",
                  uint8_t encryption = 0) {
    TVazTableInfo info;
    Put(info.FileName, name);
    info.Level = 6;
    info.EncryptionMethod = encryption;
    info.Capacity = 100;
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", ctWideString, 40),
                                    Field(u"ARA", ctFloat), Field(u"LEIR", ctWideMemo),
                                    Field(u"ID", ctRecordId, 0, u"ID")};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"PK");
    Put(key.Fields, u"CIKKSZ");
    return VazSessCreateTable(h, info, password, fields, std::span(&key, 1), {}, {});
  }

  testsupport::TempDir temp;
  std::u16string dir;
  std::vector<int16_t> sessions;
};

TEST_F(SessionOperations, SystemSettingsNeedAnOpenDatabase) {
  const int16_t h = NewSession();
  ASSERT_GT(h, 0);
  // The handle is valid, but a session with no open database gets the same -105 as a handle that
  // names no session.
  EXPECT_EQ(VazSessSetSystemSettings(h, 8192, 1024), -105);
  ASSERT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, 0), 0);
  EXPECT_EQ(VazSessSetSystemSettings(h, 8192, 1024), 0);
  EXPECT_EQ(VazSessSetSystemSettings(0, 8192, 1024), -105);
  EXPECT_EQ(VazSessSetSystemSettings(99, 8192, 1024), -105);
}

TEST_F(SessionOperations, AMissingLocationIsNoDatabase) {
  const int16_t h = NewSession();
  // The caller gets the broad interface code -58, while the session keeps the engine's own code,
  // 37, and a message that names the location.
  EXPECT_EQ(VazSessOpenDb(h, dir + u"/nowhere/Db.xyz", u"", u"", 0, 0), -58);
  int16_t code = 0;
  std::u16string msg;
  EXPECT_EQ(VazSessGetLastError(h, code, msg, 200), 0);
  EXPECT_EQ(code, 37);
  EXPECT_NE(msg.find(u"Db.xyz"), std::u16string::npos);
  // The session stays usable.
  EXPECT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, 0), 0);
}

// A session opens its database once: a second opening is refused and the
// open database stays as it was.
TEST_F(SessionOperations, ASecondOpeningOfAnOpenSessionIsRefused) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  const int16_t rltn = VazSessOpenTable(h, u"T", u"", 15, false, false);
  ASSERT_GT(rltn, 0);
  EXPECT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, 0), -53);
  int16_t code = 0;
  std::u16string msg;
  EXPECT_EQ(VazSessGetLastError(h, code, msg, 200), 0);
  EXPECT_EQ(code, 52);
  EXPECT_EQ(msg, u"Unknown error: The database is already open");
  // The relation opened before the refused call still answers, which shows that the refusal did
  // not close or reset the database.
  EXPECT_EQ(VazRltnRecordCount(rltn), 0);
  EXPECT_EQ(VazSessExistsTable(h, u"T"), 1);
  EXPECT_EQ(VazSessCloseDb(h), 0);
  EXPECT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, 0), 0);
  EXPECT_EQ(VazSessExistsTable(h, u"T"), 1);
}

TEST_F(SessionOperations, CreatedTableIsListedAndOpens) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  ASSERT_EQ(CreateT(h, u"Masik"), 0);
  std::u16string names = u"untouched";
  // The result is the full length whatever the limit: 5 characters for Masik, 1 separator and 1
  // for T make 7. With a limit of 0 the string is left alone, so a caller can ask for the length
  // first. A limit of 3 cuts the text to "Mas" but still returns 7, which tells the caller that
  // something is missing.
  EXPECT_EQ(VazSessGetTableNames(h, names, 0), 7);  // "Masik,T"
  EXPECT_EQ(names, u"untouched");
  EXPECT_EQ(VazSessGetTableNames(h, names, 100), 7);
  EXPECT_EQ(names, u"Masik;T");
  EXPECT_EQ(VazSessGetTableNames(h, names, 3), 7);
  EXPECT_EQ(names, u"Mas");
  EXPECT_EQ(VazSessExistsTable(h, u"T"), 1);
  EXPECT_EQ(VazSessExistsTable(h, u"Nincs"), 0);

  const int16_t rltn = VazSessOpenTable(h, u"T", u"", 15, false, false);
  // Splitting the relation index out of the handle and joining it with the session handle again
  // must give the same value.
  EXPECT_EQ(rltn, CalcRltnHdl(h, GetRltnIdx(rltn)));
  EXPECT_GT(GetRltnIdx(rltn), 0);
  EXPECT_EQ(VazSessFindRltnHdl(h, u"T"), rltn);
  // Masik exists but was not opened. Only open relations have a handle to find, so the result is
  // not positive.
  EXPECT_LE(VazSessFindRltnHdl(h, u"Masik"), 0);
  EXPECT_EQ(VazSessOpenTable(h, u"Nincs", u"", 15, false, false), -1);
}

TEST_F(SessionOperations, ThePrimaryKeysIndexIsDescribedAsPrimary) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  const int16_t rltn = VazSessOpenTable(h, u"T", u"", 15, false, false);
  ASSERT_GT(rltn, 0);
  std::u16string desc;
  // The value 2 marks the index of the primary key, where 0 is a plain index and 1 a unique one.
  // Code that only tests for 0 would take this success for an error.
  EXPECT_EQ(VazRltnGetIndexDesc(rltn, u"PK", desc, 100, true, false), 2);
  EXPECT_EQ(desc, u"CIKKSZ");
  EXPECT_EQ(VazRltnGetIndexDesc(rltn, u"Nincs", desc, 100, true, false), -16);
}

TEST_F(SessionOperations, CheckingATableGivesAHandleOnTheFindings) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  const int16_t rltn = VazSessOpenTable(h, u"T", u"", 15, false, false);
  ASSERT_GT(rltn, 0);
  // A static local can be changed by the lambda without being captured. It keeps its value when
  // the test is repeated in one process, hence the reset on the next line.
  static int progress_calls = 0;
  progress_calls = 0;
  const int16_t one = VazSessCheckTable(h, rltn, [](int32_t, int32_t) -> int16_t {
    ++progress_calls;
    return 0;
  });
  ASSERT_GT(one, 0);
  ASSERT_LE(one, 255);
  EXPECT_EQ(VazTableGetRowCount(one), 0);  // a sound table has no findings
  EXPECT_EQ(VazTableGetFieldNo(one, u"Description"), 5);
  // Every open relation, without a progress function.
  const int16_t all = VazSessCheckTable(h, 0, nullptr);
  EXPECT_GT(all, 0);
  // Each check makes its own table of findings with its own handle, and the caller has to release
  // each one with VazTableDelete.
  EXPECT_NE(all, one);
  EXPECT_EQ(VazTableDelete(one), 0);
  EXPECT_EQ(VazTableDelete(all), 0);
  // A relation index that holds nothing.
  EXPECT_EQ(VazSessCheckTable(h, CalcRltnHdl(h, 200), nullptr), -100);
  EXPECT_EQ(VazSessCheckTable(99, rltn, nullptr), -105);
}

TEST_F(SessionOperations, BackingUpASessionWithoutAnOpenDatabaseIsAnEngineError) {
  const std::string target = temp.path() + "/copy";
  // Checks both values of the second argument, reads the reason from the session, and makes sure
  // that nothing was created under the target name, either plain or with the .vazd extension. A
  // refusal that came after the target was made would fail here.
  auto expect_refused = [&](int16_t h) {
    EXPECT_EQ(VazSessBackupDatabase(h, 0, Utf8ToUtf16(target)), -100);
    int16_t code = 0;
    std::u16string text;
    EXPECT_EQ(VazSessGetLastError(h, code, text, 200), 0);
    EXPECT_EQ(code, 52);
    EXPECT_EQ(text, u"Unknown error: The database is not open");
    EXPECT_EQ(VazSessBackupDatabase(h, 1, Utf8ToUtf16(target)), -100);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".vazd"));
  };
  // Never opened.
  expect_refused(NewSession());
  // Opened and closed again.
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  ASSERT_EQ(VazSessCloseDb(h), 0);
  // Closing has to bring the session back to the same state as one that was never opened, with the
  // same code and text.
  expect_refused(h);
}

// A backup into the database's own folder, however the folder is spelled,
// is refused before anything is made: the copy would be written over the
// files it copies.
TEST_F(SessionOperations, ABackupIntoTheDatabasesOwnFolderIsRefusedInAnySpelling) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h), 0);
  const int16_t table = VazTableCreate(VazSessOpenTable(h, u"T", u"", 15, false, false), u"T");
  ASSERT_GT(table, 0);
  TVazCursor* cursor = GetTableCursor(table);
  // The rows give the files real content, so the later comparisons are not made on an empty table.
  // Each row is begun, filled through the cursor and then confirmed; the cursor belongs to the
  // table handle and is not used after that handle is deleted.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(VazTableAppend(table), 0);
    ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", Utf8ToUtf16(std::to_string(i))), 0);
    ASSERT_EQ(VazTableAppendConfirm(table), 0);
  }
  ASSERT_EQ(VazTableDelete(table), 0);
  // Takes a picture of the database folder as file name to content. A subfolder is entered as
  // "<folder>", so a folder left behind by a refused backup shows up as a difference as well.
  auto folder = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      // The lock file records the read locks of each run.
      if (entry.path().extension() == ".vazl") continue;
      files[entry.path().filename().string()] =
          entry.is_directory() ? std::string("<folder>") : testsupport::ReadFileText(entry.path().string());
    }
    return files;
  };
  const auto before = folder();
  // All of these lead back to the database folder. The folder copy does not exist yet, so the
  // first ones go through a name that is not there. The last climbs two levels and comes back by
  // the folder's own name: with a folder /tmp/ab, /tmp/ab/copy/../../ab is /tmp/ab again.
  for (const std::u16string& spelling : {dir + u"/copy/..", dir + u"/copy/../", dir + u"\\copy\\..", dir + u"/./",
                                        dir + u"/copy/../../" + Utf8ToUtf16(std::filesystem::path(temp.path()).filename().string())}) {
    SCOPED_TRACE(Utf16ToUtf8(spelling));
    EXPECT_EQ(VazSessBackupDatabase(h, 0, spelling), -100);
    int16_t code = 0;
    std::u16string text;
    EXPECT_EQ(VazSessGetLastError(h, code, text, 300), 0);
    EXPECT_EQ(code, 72) << Utf16ToUtf8(text);
    // Comparing inside EXPECT_TRUE keeps the contents of the files out of the failure message; the
    // trace above names the spelling.
    EXPECT_TRUE(folder() == before);
  }
  // A new folder inside the database's folder, spelled with a detour, gets
  // the copy.
  ASSERT_EQ(VazSessBackupDatabase(h, 0, dir + u"/x/../copy"), 0);
  // The detour through x is only resolved, not walked: the backup must not create x on the way to
  // copy.
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/x"));
  EXPECT_EQ(testsupport::ReadFileText(temp.path() + "/copy/T.vazt"), testsupport::ReadFileText(temp.path() + "/T.vazt"));
}

TEST_F(SessionOperations, LogLevelIsSetOnLocalSessionsOnly) {
  const int16_t h = OpenSession();
  TVazServices& services = *TVazLocalSession::FindLocalSession(h)->Services();
  EXPECT_EQ(VazSessSetLogLevel(h, 2), 0);
  EXPECT_EQ(services.LogLevel(), 2);
  EXPECT_EQ(VazSessSetLogLevel(h, 0), 0);
  EXPECT_EQ(services.LogLevel(), 0);
  EXPECT_EQ(VazSessSetLogLevel(99, 1), -105);
  RecordingRemoteSession* made = nullptr;
  SetRemoteSessionFactory([&](const std::u16string&) { return made = new RecordingRemoteSession; });
  const int16_t remote = NewSession(u"Adatok@szerver");
  // The factory is shared by the whole process and its lambda refers to the local made, so it is
  // taken out as soon as the session exists.
  SetRemoteSessionFactory(nullptr);
  ASSERT_GT(remote, 0);
  const size_t before = made->shared_calls->size();
  // A remote session keeps its own log: nothing is sent.
  EXPECT_EQ(VazSessSetLogLevel(remote, 2), 0);
  // The call reports success, so only the unchanged length of the recorded call list shows that
  // the server was not asked.
  EXPECT_EQ(made->shared_calls->size(), before);
}

TEST_F(SessionOperations, AKeyedTableRefusesAWrongKey) {
  const int16_t h = OpenSession();
  ASSERT_EQ(CreateT(h, u"Titkos", u"jelszo", 6 /* Rijndael */), 0);
  // The refused opening must leave the table usable: the right password opens it on the next line
  // in the same session.
  EXPECT_EQ(VazSessOpenTable(h, u"Titkos", u"rossz", 15, false, false), -12);
  EXPECT_GT(VazSessOpenTable(h, u"Titkos", u"jelszo", 15, false, false), 0);
}

// The table info's method is the interface's: 1 is no protection at all,
// whatever password comes along.
TEST_F(SessionOperations, TheCreatedTableHasTheMethodTheInfoNames) {
  const int16_t h = OpenSession();
  struct Case {
    const char16_t* name;
    uint8_t method;
    bool needs_key;
  } cases[] = {
      {u"Nyilt", 1, false},
      {u"Vedett", 2, true},
      {u"Titkos", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    ASSERT_EQ(CreateT(h, c.name, u"jelszo", c.method), 0);
    // Tries an empty password first. Method 1 opens with it although a password was given at
    // creation; the other two answer -12 and open only with the real password.
    const int16_t rltn = VazSessOpenTable(h, c.name, u"", 15, false, false);
    if (c.needs_key) {
      EXPECT_EQ(rltn, -12);
      ASSERT_GT(VazSessOpenTable(h, c.name, u"jelszo", 15, false, false), 0);
    } else {
      ASSERT_GT(rltn, 0);
    }
    TVazTableInfo info;
    // In the keyed cases rltn holds the error -12, so the handle is looked up by name, which works
    // after either branch.
    ASSERT_EQ(VazRltnGetTableInfo(VazSessFindRltnHdl(h, c.name), info), 0);
    EXPECT_EQ(info.EncryptionMethod, c.method);
  }
}

TEST_F(SessionOperations, AnUnusableColumnRefusesTheTable) {
  const int16_t h = OpenSession();
  TVazTableInfo info;
  Put(info.FileName, u"Rossz");
  info.Level = 6;
  const TVazFieldSpec fields[] = {Field(u"A", ctLongInt), Field(u"B", 14)};
  // Column A is usable, but a single bad column refuses the whole table, and no table may be left
  // behind under the name.
  EXPECT_EQ(VazSessCreateTable(h, info, u"", fields, {}, {}, {}), -14);
  EXPECT_EQ(VazSessExistsTable(h, u"Rossz"), 0);
}

TEST_F(SessionOperations, ReadOnlyExclusiveKeepsOtherProcessesOut) {
  {
    const int16_t h = OpenSession();
    ASSERT_EQ(CreateT(h), 0);
    // The first session has to let go of the table before it is opened with attributes 3, the mode
    // under test. Its handle stays in the list and is deleted in TearDown.
    VazSessCloseDb(h);
  }
  const int16_t h = NewSession();
  ASSERT_EQ(VazSessOpenDb(h, dir, u"", u"", 0, 3), 0);
  ASSERT_GT(VazSessOpenTable(h, u"T", u"", 15, false, false), 0);
  const std::u16string location = dir;
  // The child sets up an interface of its own and sends back one number: the table handle, or the
  // error of whichever step refused it. The parent's session stays open until TearDown, so it
  // holds the table during the attempt.
  testsupport::ChildProcess child([location](testsupport::ChildChannel& channel) {
    VazInterfaceInitialize();
    const int16_t other = VazCreateSession(u"");
    int16_t opened = VazSessOpenDb(other, location, u"", u"", 0, 0);
    int16_t table = opened == 0 ? VazSessOpenTable(other, u"T", u"", 15, false, false) : opened;
    channel.Signal(std::to_string(table));
    return 0;
  });
  const std::string answer = child.Expect();
  // std::stoi throws on an empty string, so a child that sent nothing has to stop the test here.
  ASSERT_FALSE(answer.empty());
  // Refusing the database or refusing the table both count, since either way the number is
  // negative.
  EXPECT_LT(std::stoi(answer), 0);
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(SessionOperations, SettingsReachTheServices) {
  const int16_t h = OpenSession();
  EXPECT_EQ(VazSessSetSettings(h, true, false, false, 10), 0);
  EXPECT_EQ(VazSessGetIsolationLevel(h), 0);
  EXPECT_EQ(VazSessBeginTransaction(h), 0);
  // The level is 0 outside a transaction and above 0 inside one; cancelling has to bring it back
  // to 0.
  EXPECT_GT(VazSessGetIsolationLevel(h), 0);
  EXPECT_EQ(VazSessCancelTransaction(h), 0);
  EXPECT_EQ(VazSessGetIsolationLevel(h), 0);

  TVazNetParams params;
  EXPECT_EQ(VazSessGetDefaultNetParams(h, params), 0);
  EXPECT_EQ(std::u16string(params.NetDirs), u"AUTO");
  EXPECT_EQ(std::u16string(params.StationName), u"Undefined");
  EXPECT_LE(params.StationNo, 2147483646u);
  EXPECT_EQ(params.ServerTimeout, 20000);
  EXPECT_EQ(VazSessGetDefaultNetParams(77, params), -105);

  // Starting from 9 proves that the call really writes the level, since the expected value is 0.
  TVazDatabaseInfo info{9, 9};
  EXPECT_EQ(VazSessGetDbInfo(h, info), 0);
  EXPECT_EQ(info.ManagementLevel, 0);
  EXPECT_EQ(VazSessIsSingleFile(h), 0);
}

TEST_F(SessionOperations, ClosingAndDeletingFreeTheSessionsStatements) {
  const int16_t h = OpenSession();
  const int16_t other = OpenSession();
  // The numbers run through one list for all sessions: the first session's statement gets 1 and
  // the other's gets 2. Closing the first may free only number 1.
  ASSERT_EQ(StatementList()->Add(std::make_unique<TObject>(), h), 1);
  ASSERT_EQ(StatementList()->Add(std::make_unique<TObject>(), other), 2);
  EXPECT_EQ(VazSessCloseDb(h), 0);
  EXPECT_EQ(StatementList()->Get(1), nullptr);
  EXPECT_NE(StatementList()->Get(2), nullptr);
  // Deleting a session frees its statements too, so none outlives the
  // catalog it works on.
  EXPECT_EQ(VazSessDelete(other), 0);
  // The handle in other was made last, so it is the one removed here, and TearDown does not delete
  // it a second time.
  sessions.pop_back();
  EXPECT_EQ(StatementList()->Get(2), nullptr);
  EXPECT_EQ(VazSessDelete(other), -105);
}

TEST_F(SessionOperations, ALocationWithAtMakesARemoteSession) {
  RecordingRemoteSession* made = nullptr;
  SetRemoteSessionFactory([&](const std::u16string&) { return made = new RecordingRemoteSession; });
  const int16_t h = NewSession(u"Adatok@szerver");
  SetRemoteSessionFactory(nullptr);
  ASSERT_GT(h, 0);
  ASSERT_NE(made, nullptr);
  // Keeps hold of the call list itself, because made must not be used after the session is deleted
  // and the list is compared only then.
  auto calls = made->shared_calls;
  EXPECT_EQ(GetSessionKind(h), THandleKind::hkRemote);
  // Opening sends the server's session handle and no cache size.
  EXPECT_EQ(VazSessOpenDb(h, u"Adatok@szerver", u"user", u"pw", 4096, 1), 0);
  // What the server does not offer answers -107.
  EXPECT_EQ(VazSessSetSystemSettings(h, 4096, 512), -107);
  TVazNetParams params;
  params.ServerTimeout = 5000;
  EXPECT_EQ(VazSessSetNetParams(h, params), 0);
  std::u16string names;
  EXPECT_EQ(VazSessGetTableNames(h, names, 10), 3);
  EXPECT_EQ(names, u"A;B");
  EXPECT_EQ(VazSessDelete(h), 0);
  sessions.clear();
  const std::string hs = std::to_string(h);
  // The whole list is compared, so order and absence count too. Opening passes on 7, the server's
  // handle, where other calls carry the local one, and the cache size 4096 appears nowhere. The
  // refused VazSessSetSystemSettings leaves no entry, and setting the net parameters makes two:
  // the timeout first, then the call.
  EXPECT_EQ(*calls, (std::vector<std::string>{"Initialize(" + hs + ")", "VazSessOpenDb(7,14,1)",
                                                "SetServerTimeout(5000)", "VazSessSetNetParams(" + hs + ",5000)",
                                                "VazSessGetTableNames(10)", "VazSessDelete(" + hs + ")",
                                                "Uninitialize", "Uninitialize"}));
  EXPECT_EQ(GetSessionKind(h), THandleKind::hkInvalid);
}

TEST_F(SessionOperations, ARemoteSessionWithoutFactoryCannotBeMade) {
  // No factory is set here, so a location with an @ fails at creation with -53 and no handle is
  // made; it does not fall back to a local session.
  EXPECT_EQ(VazCreateSession(u"Adatok@szerver"), -53);
}

}  // namespace
}  // namespace vaz::components
