// The remote session against a scripted server: the handshake, the request
// and reply frames, the handle translations, transport failures, blobs in
// chunks, progress replies and the server-administration requests.
#include "engine/remote/remote_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/components/engine_interface.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "tests/engine/foundation/message_of.h"
#include "tests/support/remote/scripted_server.h"

namespace vaz {
namespace {

using testsupport::HexBytes;
using testsupport::TScriptedServer;
using testsupport::TWireValue;
using TBad = TScriptedServer::TBadReply;

// Fills a string with a repeatable pattern of period 251. Block sizes such as 4096 are no multiple
// of 251, so neighbouring blocks differ and a chunk read from or sent to the wrong offset shows
// up: with seed 3 the byte at 0 is 3 and the byte at 4096 is 61.
std::string Bytes(size_t size, int seed = 0) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
  return s;
}

// Joins the script's complaints into one text, so that comparing it with "" prints them all when a
// test fails. The tests call it after Join, when the script has run to its end.
std::string FailuresOf(const TScriptedServer& server) {
  std::string all;
  for (const std::string& f : server.Failures()) all += f + "\n";
  return all;
}

std::string MessageOf(const std::function<void()>& action) { return testing_support::MessageOf<Exception>(action); }

// A session in slot 3 whose server gave it the session handle 2.
class RemoteSessionTest : public ::testing::Test {
 protected:
  // Starts the script after the handshake steps and the test's own.
  void Open(const std::function<void(TScriptedServer&)>& script) {
    // The whole script has to be queued before Start, with the handshake first, because Initialize
    // sends the first request the server sees.
    server.Handshake(2);
    script(server);
    server.Start();
    ASSERT_EQ(session.Initialize(3), 2);
  }
  // The session closes its pipe before the server is joined, since a script ending in ExpectEnd
  // waits for that close. Tests that check the script's failures make both calls themselves, so
  // both are made a second time here and have to tolerate it.
  void TearDown() override {
    session.Uninitialize();
    server.Join();
  }

  // Members are destroyed in reverse order, so the session goes before the server it talks to.
  TScriptedServer server{"srv"};
  TVazRemoteSession session{u"kalk@srv"};
};

// ---- the handshake ----------------------------------------------------------------------------

TEST(RemoteSessionHandshake, SendsTheDatabaseNameAndBothVersionsOnTheServersPipe) {
  // The name is split at its first "@": the database is "kalk" and the server is "srv@x", with the
  // second "@" belonging to the server name.
  TScriptedServer server("srv@x");
  // Request and reply are given as raw bytes to pin down the frame itself. Other tests use the
  // Handshake shorthand and rely on this one for the layout.
  server.ExpectBytes(HexBytes("01 00 01 00 6B 00 61 00 6C 00 6B 00 00 00 A6 1F A5 1F"))
      .Send(HexBytes("02 00 01 00 02 00"))
      .ExpectEnd();
  server.Start();
  TVazRemoteSession session(u"kalk@srv@x");
  EXPECT_EQ(session.Initialize(3), 2);
  EXPECT_TRUE(session.IsOpen());
  EXPECT_EQ(session.RemoteSessHdl(), 2);
  EXPECT_EQ(session.ConnectionId(), -1);
  ASSERT_NE(session.Connection(), nullptr);
  EXPECT_EQ(session.Connection()->PipeName(), u"\\\\srv@x\\pipe\\VivedAZServer6");
  session.Uninitialize();  // sends nothing, closes the pipe
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(session.RemoteSessHdl(), 0);
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
  EXPECT_EQ(server.Replies(), std::vector<std::string>{HexBytes("02 00 01 00 02 00")});
}

TEST(RemoteSessionHandshake, AnAnswerOfZeroOrLessClosesThePipeAndIsReturned) {
  // A positive answer opens the session. Zero is a refusal just like the negative codes, and
  // Initialize hands each one back unchanged.
  for (int16_t answer : {0, -202, -1}) {
    TScriptedServer server("srv");
    server.Handshake(answer).ExpectEnd();
    server.Start();
    TVazRemoteSession session(u"kalk@srv");
    EXPECT_EQ(session.Initialize(3), answer);
    EXPECT_FALSE(session.IsOpen());
    server.Join();  // the server saw the pipe close without a request
    EXPECT_EQ(FailuresOf(server), "") << answer;
    // A closed session answers every request without a connection.
    EXPECT_EQ(session.VazGenericInt32(3015, 775), -106);
  }
}

TEST(RemoteSessionHandshake, NoServerOrNoAnswerGivesATimeout) {
  TScriptedServer server("srv");  // listens under another server name only
  TVazRemoteSession nobody(u"kalk@other");
  EXPECT_EQ(nobody.Initialize(1), -106);
  EXPECT_FALSE(nobody.IsOpen());

  // Code 1 is the handshake request. The server takes it and closes without answering, which gives
  // the same -106 as a server that is not there.
  server.Expect(1).Close();
  server.Start();
  TVazRemoteSession gone(u"kalk@srv");
  EXPECT_EQ(gone.Initialize(1), -106);
  server.Join();
}

// ---- handles ------------------------------------------------------------------------------------

TEST_F(RemoteSessionTest, HandlesAreTranslatedBetweenTheClientAndTheServer) {
  // Translating handles needs no request, so the script holds nothing beyond the handshake.
  Open([](TScriptedServer&) {});
  struct Case {
    int16_t h;
    int16_t to_local, to_local_rltn, to_server, to_server_rltn;
  } cases[] = {
      {7, 775, 519, 7, 263},  {261, 773, 517, 5, 261}, {775, 775, 519, 7, 263},
      {517, 773, 517, 5, 261}, {0, 0, 0, 0, 0},         {-5, -5, -5, -5, -5},
      {-300, -300, -300, -44, -300},
  };
  // Translation keeps the low part of a handle and replaces the high part. For slot 3, table 7
  // becomes 3 * 256 + 7 = 775 on the client and plain 7 on the server; relation 7 becomes 512 + 7
  // = 519 on the client and 256 + 7 = 263 on the server. A handle already in local form stays as
  // it is, so 775 maps to 775. Zero and negative codes pass through, except that ToServerHandle
  // reduces -300 to -44, which is -300 + 256.
  for (const Case& c : cases) {
    EXPECT_EQ(session.ToLocalHandle(c.h), c.to_local) << c.h;
    EXPECT_EQ(session.ToLocalRltnHandle(c.h), c.to_local_rltn) << c.h;
    EXPECT_EQ(TVazRemoteSession::ToServerHandle(c.h), c.to_server) << c.h;
    EXPECT_EQ(session.ToServerRltnHandle(c.h), c.to_server_rltn) << c.h;
  }
}

TEST_F(RemoteSessionTest, HandlesInRepliesBecomeLocalHandles) {
  Open([](TScriptedServer& s) {
    s.Expect(3052, {int64_t{7}}).Answer({int64_t{261}});              // relation handle
    s.Expect(1011).Answer({int64_t{3}});                               // relation handle
    s.Expect(3032, {int64_t{7}}).Answer({int64_t{9}});                 // table handle
    s.Expect(3000, {int64_t{261}, std::u16string(u"T")}).Answer({int64_t{-4}});  // an error stays
  });
  // Table 775 goes out as 7 and the relation 261 in the reply comes back as 512 + 5 = 517. The
  // calls below follow the script in order: relation 3 becomes 515, table 9 becomes 768 + 9 = 777,
  // and -4 is an error code that must not be turned into a handle.
  EXPECT_EQ(session.VazTableGetRltnHdl(775), 517);
  EXPECT_EQ(session.VazSessOpenTable(3, u"T", u"", 15, false, false), 515);
  EXPECT_EQ(session.VazTableClone(775), 777);
  EXPECT_EQ(session.VazTableCreate(517, u"T"), -4);
  session.Uninitialize();
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

// ---- through the engine interface ----------------------------------------------------------------

class RemoteInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    components::VazInterfaceInitialize();
    // The factory is what lets VazCreateSession build a remote session for a name like "kalk@srv".
    // It is process-wide state, so TearDown removes it again before the interface is finalized.
    InstallRemoteSessionFactory();
  }
  void TearDown() override {
    components::SetRemoteSessionFactory(nullptr);
    components::VazInterfaceFinalize();
  }
};

TEST_F(RemoteInterfaceTest, ARowCountTravelsAndBadRepliesAndTheServersEndBecomeResultCodes) {
  TScriptedServer server("srv");
  // Six requests are scripted for the six row counts below. The first exchange is raw bytes and
  // yields 1234; the three malformed replies each give -108; the empty reply and the closed pipe
  // give -106. Each request after a bad or empty reply still reaches the server, so such a reply
  // does not end the session.
  server.Handshake(2)
      .ExpectBytes(HexBytes("01 00 C7 0B 07 00"))
      .Send(HexBytes("02 00 C7 0B D2 04 00 00"))
      .Expect(3015)
      .BadReply(TBad::brKind3)
      .Expect(3015)
      .BadReply(TBad::brOtherCode)
      .Expect(3015)
      .BadReply(TBad::brTooShort)
      .Expect(3015)
      .Send("")  // an empty reply
      .Expect(3015)
      .Close();
  server.Start();
  const int16_t s = components::VazCreateSession(u"kalk@srv");
  ASSERT_GT(s, 0);
  // A table handle as the client sees it, with the session in the high part. The server receives
  // just the 7.
  const auto table = static_cast<int16_t>(s * 256 + 7);
  EXPECT_EQ(components::VazTableGetRowCount(table), 1234);
  EXPECT_EQ(components::VazTableGetRowCount(table), -108);
  EXPECT_EQ(components::VazTableGetRowCount(table), -108);
  EXPECT_EQ(components::VazTableGetRowCount(table), -108);
  EXPECT_EQ(components::VazTableGetRowCount(table), -106);
  EXPECT_EQ(components::VazTableGetRowCount(table), -106);
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
  // The session can still be deleted after the server has gone, but the result reports the lost
  // connection.
  EXPECT_EQ(components::VazSessDelete(s), -106);
}

TEST_F(RemoteInterfaceTest, ASessionTheServerRefusesIsNotCreated) {
  TScriptedServer server("srv");
  server.Handshake(-202).ExpectEnd();
  server.Start();
  // The server's refusal comes back in place of a session handle, with its code unchanged.
  EXPECT_EQ(components::VazCreateSession(u"kalk@srv"), -202);
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

// ---- transport faults -------------------------------------------------------------------------------

TEST_F(RemoteSessionTest, AReplyAfterATimeoutNeverPassesForTheNextRequestsReply) {
  Open([](TScriptedServer& s) {
    // Wait holds the answer back until the test calls Go. ExpectEnd then requires that no further
    // request arrives, so the session has to give up its connection at the timeout: the two later
    // calls fail at once and cannot pick up the late 1234.
    s.Expect(3015).Wait().Answer({int64_t{1234}}).ExpectEnd();
  });
  // The short timeout is set after Open, so the handshake does not run under it.
  session.SetServerTimeout(50);
  EXPECT_EQ(session.VazGenericInt32(3015, 775), -106);
  server.Go();  // the late answer goes out now
  EXPECT_EQ(session.VazGenericInt32(3015, 775), -106);
  EXPECT_EQ(session.VazGenericInt32(3015, 775), -106);
  session.Uninitialize();
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

TEST_F(RemoteSessionTest, AReplyLongerThanTheStreamsCapacityArrivesWholeAndAloneInTheStream) {
  const std::u16string names(12000, u'n');  // 24004 bytes of text
  Open([&](TScriptedServer& s) {
    s.Expect(2009).Answer({int64_t{0}, names});
    s.Expect(2005).Answer({int64_t{4}});
  });
  std::u16string got;
  // The limit of 20000 is above the 12000 characters sent, so nothing is cut and the whole reply
  // has to arrive.
  EXPECT_EQ(session.VazRltnGetIndexNames(517, got, 20000), 0);
  EXPECT_EQ(got, names);
  // A short reply after the long one shows that nothing of the long text is left over to be read
  // in its place.
  EXPECT_EQ(session.VazRltnGetCheckCount(517), 4);
}

TEST_F(RemoteSessionTest, ProgressRepliesAreSkippedWithoutACallbackAndPassedOnInOrderWithOne) {
  Open([](TScriptedServer& s) {
    // The caller of this request passes no callback, so the two progress replies have to be read
    // and dropped before the 6 is taken as the result.
    s.Expect(3014).Progress(2).Answer({int64_t{6}});
    s.Expect(2023).Progress(3).Answer({int64_t{0}});
    s.Expect(2024).Progress(1).Answer({int64_t{-9}});
  });
  EXPECT_EQ(session.VazTableGetNumFields(775), 6);

  // A lambda without captures converts to the plain function pointer the request takes, and it can
  // reach a static without capturing it. The static outlives the test, hence the clear before use.
  static std::vector<std::string> calls;
  calls.clear();
  const auto record = [](int32_t achieved, int32_t total, void* param) -> int16_t {
    calls.push_back(std::to_string(achieved) + "/" + std::to_string(total) + "/" + static_cast<const char*>(param));
    return 0;
  };
  char param[] = "p";
  EXPECT_EQ(session.VazRltnCreateFullTextIndex2(517, u"I", u"F", u"D", u"S", record, param), 0);
  // Three progress replies give three calls, counting 1 to 3 of 3, each with the caller's own
  // parameter handed through.
  EXPECT_EQ(calls, (std::vector<std::string>{"1/3/p", "2/3/p", "3/3/p"}));
  EXPECT_EQ(session.VazRltnRefreshFullTextIndex(517, u"I"), -9);  // no callback: skipped
}

TEST_F(RemoteSessionTest, ACallbackThatCallsTheSameSessionIsRefusedAndTheRequestGoesOn) {
  Open([](TScriptedServer& s) {
    s.Expect(2024).Progress(1).Answer({int64_t{0}});
    // This step belongs to the call made after the refresh is over. If the call inside the
    // callback were sent, the server would receive a request while it is still answering the
    // refresh.
    s.Expect(2005).Answer({int64_t{3}});
  });
  static TVazRemoteSession* inner = nullptr;
  static int16_t inner_result = 0;
  inner = &session;
  const auto reenter = [](int32_t, int32_t, void*) -> int16_t {
    inner_result = inner->VazRltnGetCheckCount(517);
    return 0;
  };
  EXPECT_EQ(session.VazRltnRefreshFullTextIndex(517, u"I", reenter, nullptr), 0);
  // The session is busy with the outer request, so the inner call is turned away with a result
  // code and the outer one still ends with 0.
  EXPECT_EQ(inner_result, -108);
  EXPECT_EQ(session.VazRltnGetCheckCount(517), 3);  // the stream is intact
}

// ---- requests with their own course -------------------------------------------------------------------

TEST_F(RemoteSessionTest, TheThreeRequestsThatWouldSendAnAddressAreRefusedWithoutSending) {
  // The end of the pipe is the next thing the server may see after the handshake. One request from
  // any of the six calls below would therefore count as a failure of the script.
  Open([](TScriptedServer& s) { s.ExpectEnd(); });
  int32_t marks[2] = {1, 2};
  EXPECT_EQ(session.VazTableBatchMove(775, 776, u"", marks, 0, true), -107);
  EXPECT_EQ(session.VazTableSetMarks(775, marks, 2), -107);
  EXPECT_EQ(session.VazTableGetMarks(775, marks), -107);
  EXPECT_EQ(session.VazTableAddMark(775, 1), -107);
  EXPECT_EQ(session.VazTableRemoveMark(775, 1), -107);
  EXPECT_EQ(session.NotYetImplemented(), -107);
  session.Uninitialize();
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

TEST_F(RemoteSessionTest, LocatingByARecordAsksForTheRecordSizeFirst) {
  const std::string record = "ABCDEFG";
  Open([&](TScriptedServer& s) {
    // The caller passes a bare pointer, so the session first asks for the record size. The answer
    // 5 decides how much is sent: "ABCDE" out of the seven characters available.
    s.Expect(3085, {int64_t{7}}).Answer({int64_t{5}});
    // After the table come the index name, the size, the record bytes, the count 2 and the exact
    // flag as 1. The reply holds the result 12 and the new flag 0, which is written back to the
    // caller's variable.
    s.Expect(3059, {int64_t{7}, std::u16string(u"IX"), int64_t{5}, std::string("ABCDE"), int64_t{2}, int64_t{1}})
        .Answer({int64_t{12}, int64_t{0}});
    s.Expect(3085).Answer({int64_t{-3}});  // a failing size ends the operation
  });
  bool exact = true;
  EXPECT_EQ(session.VazTableLocateRec2(775, u"IX", record.data(), 2, exact), 12);
  EXPECT_FALSE(exact);
  // The size request fails with -3, and that becomes the result without a second request being
  // sent.
  EXPECT_EQ(session.VazTableCreateRelTable(775, record.data(), u"F"), -3);
}

TEST_F(RemoteSessionTest, TheUsageRecordTakesNoMoreThanItsSizeWhateverTheServerSays) {
  const std::string usage = Bytes(300000);
  Open([&](TScriptedServer& s) {
    // The reply claims 400000 bytes and carries 300000. The copy is bounded by the size of the
    // caller's record, whatever length is declared.
    s.Expect(3060).Answer({int64_t{0}, int64_t{400000}, usage});
    // Here the declared length is the smaller one: 32 bytes are sent but just 8 count, and the
    // rest of the cleared record has to stay zero.
    s.Expect(3060).Answer({int64_t{0}, int64_t{8}, usage.substr(0, 32)});
  });
  auto record = std::make_unique<components::TVazTableUsage>();
  EXPECT_EQ(session.VazTableGetUsage(775, *record), 0);
  EXPECT_EQ(std::memcmp(record.get(), usage.data(), sizeof(*record)), 0);
  std::memset(record.get(), 0, sizeof(*record));
  EXPECT_EQ(session.VazTableGetUsage(775, *record), 0);
  EXPECT_EQ(std::memcmp(record.get(), usage.data(), 8), 0);  // only the m bytes
  EXPECT_EQ(record->WriteCount, 0);
}

TEST_F(RemoteSessionTest, ResultsAreReadAsTheirConditionsSay) {
  components::TVazIntegrityRuleSpec rule;
  // A marker value: it must still be there after the negative result, which shows that the record
  // was not touched.
  rule.InsertAction = 77;
  Open([](TScriptedServer& s) {
    s.Expect(2018).Answer({int64_t{-1}});  // negative: nothing more
    s.Expect(3045).Answer({int64_t{4}});   // MaxLen 0: the result only
    s.Expect(3045).Answer({int64_t{4}, std::u16string(u"NAMELONG")});
    s.Expect(3045).Answer({int64_t{4}});   // the text is missing
  });
  EXPECT_EQ(session.VazRltnGetIntegrityRuleSpec(517, 1, rule), -1);
  EXPECT_EQ(rule.InsertAction, 77);
  std::u16string name = u"unchanged";
  // With a maximum length of 0 no text is expected in the reply, so the name keeps its old content
  // and the result 4 is still returned.
  EXPECT_EQ(session.VazTableGetFieldName(775, 1, name, 0), 4);
  EXPECT_EQ(name, u"unchanged");
  // The text sent has eight characters and is cut to the four the caller allows.
  EXPECT_EQ(session.VazTableGetFieldName(775, 1, name, 4), 4);
  EXPECT_EQ(name, u"NAME");
  // A result that promises a text which is not there raises an exception; it does not become a
  // result code.
  EXPECT_EQ(MessageOf([&] { session.VazTableGetFieldName(775, 1, name, 4); }), "Formatter found end of stream");
}

TEST_F(RemoteSessionTest, RecordsInRepliesAreReadFieldByFieldAndTextsCutToTheirMembers) {
  std::string long_language = HexBytes("02 00 DF 07 00 00 74 00 00 00 06 00");
  // The text has 45 units, more than the member can hold. The surplus has to be read and dropped,
  // or the fields after it would be taken from the wrong place; the Capacity of 9 further down
  // shows that they are not.
  for (int i = 0; i < 45; ++i) long_language += HexBytes("78 00");
  long_language += HexBytes("00 00 02 09 00 00 00");
  // These replies are written out byte by byte, so they pin the order and width of the fields on
  // the wire independently of how the members lie in memory.
  Open([&](TScriptedServer& s) {
    s.Expect(2015).Send(HexBytes("02 00 DF 07 00 00 74 00 00 00 06 00 64 00 65 00 00 00 02 09 00 00 00"));
    s.Expect(2015).Send(long_language);
    s.Expect(1033).Send(
        HexBytes("02 00 09 04 00 00 69 00 78 00 00 00 08 00 10 00 02 00 E8 03 00 00 00 00 00 00 00 10 00 00"));
    s.Expect(3025).Send(HexBytes(
        "02 00 D1 0B 00 00 01 00 66 00 00 00 03 00 00 73 00 00 00 12 00 14 00 00 00 04 00 28 00"));
    s.Expect(2018).Send(HexBytes("02 00 E2 07 00 00 72 00 00 00 4D 00 00 00 00 00 00 00 01 00 02 00 03 00"));
    s.Expect(1055).Send(HexBytes("02 00 1F 04 00 00 6E 00 00 00 00 00 07 00 00 00 73 00 00 00 00 00 E8 03 00 00"));
    s.Expect(2008).Send(HexBytes("02 00 D8 07 00 00 6E 00 00 00 66 00 00 00 00 00 64 00 00 00"));
    s.Expect(1026).Send(HexBytes("02 00 02 04 00 00 04 00 00 00 01 00 05 00"));
    s.Expect(2006).Send(HexBytes("02 00 D6 07 00 00 02 00 00 00 07 00"));  // only 2 of 596 bytes
  });
  components::TVazTableInfo info;
  ASSERT_EQ(session.VazRltnGetTableInfo(517, info), 0);
  EXPECT_EQ(std::u16string(info.FileName), u"t");
  EXPECT_EQ(info.Level, 6);
  EXPECT_EQ(std::u16string(info.Language), u"de");
  EXPECT_EQ(info.EncryptionMethod, 2);
  EXPECT_EQ(info.Capacity, 9);
  ASSERT_EQ(session.VazRltnGetTableInfo(517, info), 0);
  EXPECT_EQ(std::u16string(info.Language), std::u16string(40, u'x'));  // 40 units and the terminator
  EXPECT_EQ(info.Capacity, 9);

  components::TVazIndexInfoBlock ib;
  ASSERT_EQ(session.VazIndexGetInfo(517, u"ix", ib), 0);
  EXPECT_EQ(std::u16string(ib.Name), u"ix");
  EXPECT_EQ(ib.KeySize, 8);
  EXPECT_EQ(ib.Order, 16);
  EXPECT_EQ(ib.Height, 2);
  EXPECT_EQ(ib.Cap, 1000);
  EXPECT_EQ(ib.PageSize, 4096);

  auto field = std::make_unique<components::TVazFieldSpec>();
  ASSERT_EQ(session.VazTableGetFieldSpec(775, 1, *field), 0);
  EXPECT_EQ(field->No, 1);
  EXPECT_EQ(std::u16string(field->Name), u"f");
  EXPECT_EQ(field->Options, 3);
  EXPECT_EQ(std::u16string(field->SelectOrLink), u"s");
  EXPECT_EQ(field->FldType, 18);
  EXPECT_EQ(field->Param, 20);
  EXPECT_EQ(field->InternalPosition, 4);
  EXPECT_EQ(field->InternalSize, 40);

  components::TVazIntegrityRuleSpec rule;
  ASSERT_EQ(session.VazRltnGetIntegrityRuleSpec(517, 0, rule), 0);
  EXPECT_EQ(std::u16string(rule.Name), u"r");
  EXPECT_EQ(std::u16string(rule.MasterTable), u"M");
  // Weighting the three actions by 100, 10 and 1 checks them together: 123 means insert 1, update
  // 2 and delete 3, and swapped values would give another number.
  EXPECT_EQ(rule.InsertAction * 100 + rule.UpdateAction * 10 + rule.DeleteAction, 123);

  components::TVazNetParams params;
  ASSERT_EQ(session.VazSessGetDefaultNetParams(3, params), 0);
  EXPECT_EQ(std::u16string(params.NetDirs), u"n");
  EXPECT_EQ(params.StationNo, 7u);
  EXPECT_EQ(std::u16string(params.StationName), u"s");
  EXPECT_EQ(params.ServerTimeout, 1000);

  auto spec = std::make_unique<components::TVazFullTextIndexSpec>();
  ASSERT_EQ(session.VazRltnGetFulltextIndexSpec(517, 0, *spec), 0);
  EXPECT_EQ(std::u16string(spec->Name), u"n");
  EXPECT_EQ(std::u16string(spec->Fields), u"f");
  EXPECT_EQ(std::u16string(spec->Dictionary), u"d");

  components::TVazDatabaseInfo db;
  ASSERT_EQ(session.VazSessGetDbInfo(3, db), 0);
  EXPECT_EQ(db.ManagementLevel, 1);
  EXPECT_EQ(db.EncryptionMethod, 5);

  components::TVazCheckSpec check;
  // Set beforehand to show what a short reply does: the members it does not reach keep their
  // content.
  check.Name[0] = u'c';
  ASSERT_EQ(session.VazRltnGetCheckSpec(517, 0, check), 0);
  EXPECT_EQ(check.ConstraintType, 7);
  EXPECT_EQ(std::u16string(check.Name), u"c");  // not sent: unchanged
}

// ---- blobs ---------------------------------------------------------------------------------------------

TEST_F(RemoteSessionTest, ABlobIsReadInChunksOf4096Bytes) {
  const std::string blob = Bytes(10000, 3);
  // The blob is served piece by piece until request 3502, which ends the read and is answered with
  // 0.
  Open([&](TScriptedServer& s) { s.ServeBlob(blob, 3502).Answer({int64_t{0}}); });
  std::string read(10000, '\0');
  EXPECT_EQ(session.VazTablePerformGetBlob(775, read.data(), 10000), 0);
  EXPECT_EQ(read, blob);
  session.Uninitialize();
  server.Join();
  std::vector<std::vector<TWireValue>> chunks;
  for (const auto& r : server.Requests())
    if (r.Code == 3501) chunks.push_back(r.Args);
  // Each chunk request holds the table, the offset and the length. Two full chunks cover 8192
  // bytes and the last one asks for the remaining 10000 - 8192 = 1808, not for a full 4096.
  const std::vector<std::vector<TWireValue>> expected = {
      {int64_t{7}, int64_t{0}, int64_t{4096}},
      {int64_t{7}, int64_t{4096}, int64_t{4096}},
      {int64_t{7}, int64_t{8192}, int64_t{1808}},
  };
  EXPECT_EQ(chunks, expected);
  EXPECT_EQ(server.Requests().back().Code, 3502);
  EXPECT_EQ(FailuresOf(server), "");
}

TEST_F(RemoteSessionTest, ABlobIsWrittenInChunksOf32768BytesAndClosedAlsoAfterAFailingChunk) {
  const std::string blob = Bytes(70000, 5);
  // The 70000 bytes go out as 32768, 32768 and 4464, between a start request with the total length
  // and a closing request.
  Open([&](TScriptedServer& s) {
    s.Expect(3503, {int64_t{7}, int64_t{2}, int64_t{70000}}).Answer({int64_t{0}});
    s.Expect(3504, {int64_t{7}, int64_t{0}, blob.substr(0, 32768)}).Answer({int64_t{0}});
    s.Expect(3504, {int64_t{7}, int64_t{32768}, blob.substr(32768, 32768)}).Answer({int64_t{0}});
    s.Expect(3504, {int64_t{7}, int64_t{65536}, blob.substr(65536)}).Answer({int64_t{1}});
    s.Expect(3505, {int64_t{7}}).Answer({int64_t{0}});
    // The second time the first chunk fails.
    s.Expect(3503).Answer({int64_t{0}});
    s.Expect(3504).Answer({int64_t{-12}});
    s.Expect(3505).Answer({int64_t{0}});
    // A failing start sends nothing more.
    s.Expect(3503).Answer({int64_t{-4}});
    s.ExpectEnd();
  });
  // The result is the answer to the last chunk, 1, and the 0 of the closing request does not
  // replace it.
  EXPECT_EQ(session.VazTableSetBlob(775, 2, blob.data(), 70000), 1);
  // The first chunk fails with -12, so no other chunk follows. The closing request is still sent,
  // and its 0 does not hide the error.
  EXPECT_EQ(session.VazTableSetBlob(775, 2, blob.data(), 70000), -12);
  // Nothing was started on the server, so there is nothing to close and -4 is returned directly.
  EXPECT_EQ(session.VazTableSetBlob(775, 2, blob.data(), 70000), -4);
  session.Uninitialize();
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

TEST_F(RemoteSessionTest, AWideTextBlobComesAfterTheResultAndFourUnusedBytes) {
  Open([](TScriptedServer& s) {
    s.Expect(3051, {int64_t{7}, int64_t{2}, int64_t{6}}).Answer({int64_t{10}, int64_t{10}, std::string("abcdefghij")});
  });
  // Seven dashes and the terminator fill the buffer, so a write past the six bytes asked for would
  // show.
  char buffer[8] = "-------";
  // The result is the full length of 10, although just six bytes are copied; a caller can tell
  // from it that the text was cut.
  EXPECT_EQ(session.VazTableGetWideBlob(775, 2, buffer, 6), 10);
  EXPECT_EQ(std::string(buffer), "abcdef-");
}

// ---- server administration -----------------------------------------------------------------------------

TEST(RemoteSessionAdministration, FailuresRaiseTheirTexts) {
  using TAction = std::function<void(TVazRemoteSession&)>;
  struct Case {
    int16_t code;
    int64_t answer;  // 1: the server has gone instead
    TAction action;
    const char* message;
  };
  // Marks the cases in which the server closes the pipe instead of answering. It cannot be
  // confused with a scripted answer, since those in the table are all -1.
  constexpr int64_t kGone = 1;
  // The administration methods raise exceptions where the others return codes, and the text
  // depends on both the method and the failure. Values such as a thread count of 0 are not checked
  // on the client: the request goes out and the server's -1 makes it an error. GetHomeDirectory
  // has no -1 case because its reply is a text.
  const Case cases[] = {
      {6, kGone, [](TVazRemoteSession& s) { s.GetLogLevel(); }, "Communication error"},
      {6, -1, [](TVazRemoteSession& s) { s.GetLogLevel(); }, "VivedAZ error"},
      {8, -1, [](TVazRemoteSession& s) { s.GetThreadCount(); }, "VivedAZ error"},
      {8, kGone, [](TVazRemoteSession& s) { s.GetThreadCount(); }, "Communication error"},
      {9, -1, [](TVazRemoteSession& s) { s.SetThreadCount(0); }, "Cannot define thread count - value is invalid."},
      {9, kGone, [](TVazRemoteSession& s) { s.SetThreadCount(4); },
       "Cannot define thread count - communication problem."},
      {7, -1, [](TVazRemoteSession& s) { s.SetLogLevel(9); }, "Cannot define log level - value is invalid."},
      {7, kGone, [](TVazRemoteSession& s) { s.SetLogLevel(1); }, "Cannot define log level."},
      {5, -1, [](TVazRemoteSession& s) { s.SetHomeDirectory(u"x"); },
       "Cannot define home directory - value is invalid."},
      {5, kGone, [](TVazRemoteSession& s) { s.SetHomeDirectory(u"x"); }, "Communication error"},
      {11, -1, [](TVazRemoteSession& s) { s.SetDatabaseNames(u"a"); },
       "Cannot define database names - value is invalid."},
      {11, kGone, [](TVazRemoteSession& s) { s.SetDatabaseNames(u"a"); }, "Communication error"},
      {4, kGone, [](TVazRemoteSession& s) { s.GetHomeDirectory(); }, "Communication error"},
  };
  for (const Case& c : cases) {
    // Each case gets its own server and session, because a closed pipe would spoil the cases after
    // it.
    TScriptedServer server("srv");
    server.Handshake(1).Expect(c.code);
    if (c.answer == kGone)
      server.Close();
    else
      server.Answer({c.answer});
    server.Start();
    TVazRemoteSession session(u"db@srv");
    ASSERT_EQ(session.Initialize(1), 1);
    EXPECT_EQ(MessageOf([&] { c.action(session); }), c.message) << c.code;
    session.Uninitialize();
    server.Join();
    // Confirms that the request did reach the server with the expected code, so the exception came
    // from the reply or the lost pipe.
    EXPECT_EQ(FailuresOf(server), "") << c.code;
  }
}

TEST(RemoteSessionAdministration, ValuesComeBack) {
  TScriptedServer server("srv");
  server.Handshake(1);
  // The steps stand in the order of the calls below, since the server works through its script one
  // request at a time.
  server.Expect(4).Answer({std::u16string(u"C:\\data")});
  server.Expect(6).Answer({int64_t{3}});
  server.Expect(7, {int64_t{2}}).Answer({int64_t{0}});
  server.Expect(8).Answer({int64_t{16}});
  server.Expect(10).Answer({std::u16string(u"a;b")});
  server.Expect(10).Close();
  server.Start();
  TVazRemoteSession session(u"db@srv");
  ASSERT_EQ(session.Initialize(1), 1);
  EXPECT_EQ(session.GetHomeDirectory(), u"C:\\data");
  EXPECT_EQ(session.GetLogLevel(), 3);
  // An answer of 0 means the value was accepted, and the call returns without raising.
  session.SetLogLevel(2);
  EXPECT_EQ(session.GetThreadCount(), 16);
  EXPECT_EQ(session.GetDatabaseNames(), u"a;b");
  // Losing the server gives an empty text here, whereas GetHomeDirectory raises "Communication
  // error" in the same situation.
  EXPECT_EQ(session.GetDatabaseNames(), u"");  // the server has gone: no exception
  session.Uninitialize();
  server.Join();
  EXPECT_EQ(FailuresOf(server), "");
}

}  // namespace
}  // namespace vaz
