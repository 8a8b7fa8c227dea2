// Every request of the protocol, sent with fixed arguments, against bytes
// written by hand from the request table's rows. The session sits in slot 3
// and its server session is 2 (S = 02 00); table handle 775 is the server's
// 7 (H = 07 00); relation handle 517 is the server's 261 (R = 05 01) and
// relation index 5 (L = 05 00).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/remote/remote_session.h"
#include "engine/remote/request_table.h"
#include "tests/support/remote/scripted_server.h"

namespace vaz {
namespace {

using testsupport::HexBytes;
using testsupport::ToHex;
using S = TVazRemoteSession;

// Pins down the wire format of the client session: a table pairs each request code with a call on
// the session and the exact frames that call must send. One test compares the codes of the table
// with those of the protocol's request table. The other runs the calls in order on a single
// session against a scripted server, then walks the recorded requests and the expected frames side
// by side. Because that walk has just one running position, the order of the cases is part of the
// expectation, and the handshake has to stand first. The server's canned replies matter too, since
// the session number and the record size they carry turn up in later frames.
struct GoldenCase {
  // Compared with the request table's codes and named in failure messages. FramesOf also uses it
  // to pick out 3072, whose frame is built in code instead of being read from the text.
  int16_t code;
  // Gets a session that is already initialized. The body is empty where something else sends the
  // request: code 1 goes out with Initialize, and 3502 with the call of 3501.
  std::function<void(S&)> call;
  // The frames the call sends, separated by "|"; empty: nothing is sent.
  const char* frames;
};

// The records of the cases.
components::TVazTableInfo TableInfo() {
  // Only the first character of the name is set, so the frames rely on the rest of the record
  // starting as zeros. The same record is expected in two layouts. In 1031 the name is preceded by
  // its length and the 2 takes two bytes (02 00); in 2004 the name ends with a zero character and
  // the 2 takes one byte. The 9 is 09 00 00 00 in both.
  components::TVazTableInfo info;
  info.FileName[0] = u't';
  info.Level = 6;
  info.EncryptionMethod = 2;
  info.Capacity = 9;
  return info;
}
// Kept at namespace scope, so the lambdas of 1031 and 2004 can use it without capturing it. The
// same holds for kFields, kKeys and kSearch.
const components::TVazTableInfo kInfo = TableInfo();

// In the frames of 1031 and 2004 the name appears as 66 00 00 00, the 18 as 12 00 and the 20 as 14
// 00. As those values differ, exchanging two of them on the wire would change the bytes.
components::TVazFieldSpec FieldSpec() {
  components::TVazFieldSpec field;
  field.No = 1;
  field.Name[0] = u'f';
  field.Options = 3;
  field.FldType = 18;
  field.Param = 20;
  return field;
}
// An array of one element: the list is preceded by its 16-bit count, the leading 01 00 of the
// field's bytes in both frames. A second element would change that count as well as add its own
// bytes.
const components::TVazFieldSpec kFields[] = {FieldSpec()};

// The key names the field "f" that FieldSpec defines, so the two records describe a consistent
// table. On the wire the one-key list is its count 01 00, the primary flag 01 00, then "k" and
// "f", both zero-terminated.
components::TVazKeySpec KeySpec() {
  components::TVazKeySpec key;
  key.IsPrimaryKey = true;
  key.Name[0] = u'k';
  key.Fields[0] = u'f';
  return key;
}
const components::TVazKeySpec kKeys[] = {KeySpec()};

// Used by the case of 1039 alone, where 7 becomes 07 00 00 00 and 1000 becomes E8 03 00 00. The
// two texts are one character long, and the zeros after them in the frame depend on the remaining
// characters being zero.
components::TVazNetParams NetParams() {
  components::TVazNetParams params;
  params.NetDirs[0] = u'n';
  params.StationNo = 7;
  params.StationName[0] = u's';
  params.ServerTimeout = 1000;
  return params;
}

// Unlike the other records, this one is not broken into members for sending, so a change to any
// value here shifts the expectation by itself: SearchBytes takes it from the finished record.
components::TVazFullTextSearch Search() {
  components::TVazFullTextSearch search;
  search.IndexTable[0] = u'i';
  search.Mask = 3;
  return search;
}
// Both the call of 3072 and SearchBytes read this one object, which keeps the argument and the
// expected bytes the same, down to any padding between members.
const components::TVazFullTextSearch kSearch = Search();

// Copies the record's memory as it lies. The length is passed explicitly because the bytes contain
// zeros, at which a plain C string would end. The expected bytes follow the record's layout on the
// building platform; its size, however, is also written by hand in FramesOf, so a record that
// grows or shrinks fails there.
std::string SearchBytes() {
  return std::string(reinterpret_cast<const char*>(&kSearch), sizeof(kSearch));
}

// The reply a call needs: the server's session 2 for the handshake, 3 for a
// record size, zeros (empty texts, zero counts) for everything else.
std::string Reply(const testsupport::TSeenRequest& request) {
  // The reply opens with 02 00, where requests open with 01 00, and then repeats the request's
  // code, low byte first: 3085 is 0x0C0D and goes back as 0D 0C.
  std::string reply = HexBytes("02 00");
  reply.push_back(static_cast<char>(request.Code & 0xFF));
  reply.push_back(static_cast<char>(request.Code >> 8));
  // This value is what Initialize returns, and it is the 02 00 that follows the code in the
  // session requests. Changing it means changing those frames and the check on Initialize.
  if (request.Code == 1) reply += HexBytes("02 00");
  // The cases of 3059 and 3067 ask for the record size before their own request. With 3 as the
  // answer, their "ABCD" has to go out as the three bytes 41 42 43, so this number decides both
  // the length and the content of those frames.
  if (request.Code == 3085) reply += HexBytes("03 00");
  // The zeros come after the special values, so a session number or record size is read first and
  // whatever follows it is zero. They also serve calls that expect several results, without a
  // reply being written for each.
  return reply + std::string(64, '\0');
}

// Numbers go low byte first, in the width the row gives: 3 in slot 3's session calls is replaced
// by 02 00, while 100 in 1006 is 64 00 00 00. Texts come in two forms: "a" is 61 00 00 00 where it
// is zero-terminated and 01 00 00 00 61 00 where its length precedes it. Output buffers do not
// travel, though their capacity often does: 2001 passes 10 and 20, giving 0A 00 14 00. In 3040,
// 70000 loses 65536 and leaves 4464, which is 70 11.
std::vector<GoldenCase> Cases() {
  // These variables serve as output arguments. The lambdas that need them capture by value and are
  // mutable, so each holds and writes its own copy. Capturing by reference would leave them
  // pointing at variables that are gone once Cases has returned.
  std::u16string text;
  std::string ansi;
  int16_t i16 = 0;
  int32_t i32 = 0;
  bool flag = false;
  // A vector built from a braced list copies its elements, and std::function requires a copyable
  // callable anyway. That is why the larger output records below are created inside the lambda
  // bodies and not held as captured unique pointers.
  return {
      {1, [](S&) {}, "01 00 01 00 6B 00 61 00 6C 00 6B 00 00 00 A6 1F A5 1F"},
      {2, [](S& s) { s.VazGetVersion(); }, "01 00 02 00"},
      {3, [=](S& s) mutable { s.VazGetErrorMsg(5, text, 10); }, "01 00 03 00 05 00 0A 00"},
      {4, [](S& s) { s.GetHomeDirectory(); }, "01 00 04 00"},
      {5, [](S& s) { s.SetHomeDirectory(u"a"); }, "01 00 05 00 01 00 00 00 61 00"},
      {6, [](S& s) { s.GetLogLevel(); }, "01 00 06 00"},
      {7, [](S& s) { s.SetLogLevel(2); }, "01 00 07 00 02 00"},
      {8, [](S& s) { s.GetThreadCount(); }, "01 00 08 00"},
      {9, [](S& s) { s.SetThreadCount(4); }, "01 00 09 00 04 00"},
      {10, [](S& s) { s.GetDatabaseNames(); }, "01 00 0A 00"},
      {11, [](S& s) { s.SetDatabaseNames(u"a"); }, "01 00 0B 00 01 00 00 00 61 00"},
      // session
      {1000, [](S& s) { s.VazSessCreateDatabase(3, 1, u"a", 2, 3, u"b"); },
       "01 00 E8 03 02 00 01 00 61 00 00 00 02 00 03 00 62 00 00 00"},
      {1001, [](S& s) { s.VazSessOpenDb(3, u"a@srv", u"b", u"", 5); },
       "01 00 E9 03 02 00 61 00 00 00 62 00 00 00 00 00 05 00"},
      {1002, [](S& s) { s.VazSessCloseDb(3); }, "01 00 EA 03 02 00"},
      {1003, [](S& s) { s.VazSessDelete(3); }, "01 00 EB 03 02 00"},
      {1004, [](S& s) { s.VazSessIsSingleFile(3); }, "01 00 EC 03 02 00"},
      {1006, [=](S& s) mutable { s.VazSessGetTableNames(text, 100); }, "01 00 EE 03 02 00 64 00 00 00"},
      {1007, [](S& s) { s.VazSessGetRltnHdl(3, 4); }, "01 00 EF 03 02 00 04 00"},
      {1008, [](S& s) { s.VazSessSetPrimaryRltn(3, 517); }, "01 00 F0 03 02 00 05 01"},
      {1009, [=](S& s) mutable { s.VazSessGetLastError(3, i16, text, 10); }, "01 00 F1 03 02 00 0A 00"},
      {1010, [=](S& s) mutable { s.VazSessGetLastErrorPos(3, text, 10); }, "01 00 F2 03 02 00 0A 00"},
      {1011, [](S& s) { s.VazSessOpenTable(3, u"a", u"b", 15, true, false); },
       "01 00 F3 03 02 00 61 00 00 00 62 00 00 00 0F 00 01 00 00 00"},
      {1012, [](S& s) { s.VazSessRenameTable(3, u"a", u"b", u""); },
       "01 00 F4 03 02 00 61 00 00 00 62 00 00 00 00 00"},
      {1013, [](S& s) { s.VazSessSetSystemSettings(3, 4096, 512); }, "01 00 F5 03 02 00 00 10 00 00 00 02 00 00"},
      {1015, [](S& s) { s.VazSessBeginTransaction(3); }, "01 00 F7 03 02 00"},
      {1016, [](S& s) { s.VazSessCancelTransaction(3); }, "01 00 F8 03 02 00"},
      {1017, [](S& s) { s.VazSessEndTransaction(3); }, "01 00 F9 03 02 00"},
      {1018, [](S& s) { s.VazSessAddTable(3, u"a"); }, "01 00 FA 03 02 00 61 00 00 00"},
      {1019, [](S& s) { s.VazSessCheckStaticLink(3, u"a"); }, "01 00 FB 03 02 00 01 00 00 00 61 00"},
      {1020, [](S& s) { s.VazSessCloseUnneededTables(3); }, "01 00 FC 03 02 00"},
      {1021, [](S& s) { s.VazSessDeleteTable(3, u"a", u"b"); }, "01 00 FD 03 02 00 61 00 00 00 62 00 00 00"},
      {1022, [](S& s) { s.VazSessExistsTable(3, u"a"); }, "01 00 FE 03 02 00 61 00 00 00"},
      {1023, [](S& s) { s.VazSessCheckTable(3, 517, nullptr); }, "01 00 FF 03 02 00 05 01"},
      {1024, [](S& s) { s.VazSessCompressDatabase(3); }, "01 00 00 04 02 00"},
      {1025, [](S& s) { s.VazSessDeleteDatabase(3, u"a", u"b"); }, "01 00 01 04 02 00 61 00 00 00 62 00 00 00"},
      {1026, [](S& s) { components::TVazDatabaseInfo info; s.VazSessGetDbInfo(3, info); }, "01 00 02 04 02 00"},
      {1027, [=](S& s) mutable { s.VazSessGetStaticLinks(3, text, 10); }, "01 00 03 04 02 00"},
      {1028, [](S& s) { s.VazSessRemoveTable(3, u"a"); }, "01 00 04 04 02 00 61 00 00 00"},
      {1029, [](S& s) { s.VazSessCopyStructure(3, u"a", u"b", u""); },
       "01 00 05 04 02 00 61 00 00 00 62 00 00 00 00 00"},
      {1030,
       [=](S& s) mutable {
         // Here the handles are translated to the server's: 775, 776 and 777 are 0x307 to 0x309,
         // and they go out as 07 00, 08 00 and 09 00. The list is preceded by its element count
         // alone, 03 00 00 00. The 09 00 after the list is the separate argument 9, not a fourth
         // handle.
         const int16_t tables[] = {775, 776, 777};
         s.VazSessTokenizeSelection(3, tables, 9, u"a", ansi, 50);
       },
       "01 00 06 04 02 00 03 00 00 00 07 00 08 00 09 00 09 00 61 00 00 00 32 00 00 00"},
      {1031, [](S& s) { s.VazSessCreateTable(3, kInfo, u"p", kFields, kKeys, {}, {}); },
       "01 00 07 04 02 00 "
       "01 00 00 00 74 00 06 00 00 00 00 00 02 00 09 00 00 00 "  // table info A
       "70 00 00 00 "                                            // password
       "01 00 01 00 66 00 00 00 03 00 00 00 00 12 00 14 00 00 00 00 00 00 00 "  // one field
       "01 00 01 00 6B 00 00 00 66 00 00 00 "                                   // one key
       "00 00 00 00"},                                                          // no checks, no rules
      {1032, [](S& s) { s.VazCheckIndexDescription(517, u"a"); }, "01 00 08 04 05 01 61 00 00 00"},
      {1033, [](S& s) { components::TVazIndexInfoBlock ib; s.VazIndexGetInfo(517, u"a", ib); },
       "01 00 09 04 05 01 61 00 00 00"},
      {1039, [](S& s) { s.VazSessSetNetParams(3, NetParams()); },
       "01 00 0F 04 02 00 6E 00 00 00 00 00 07 00 00 00 73 00 00 00 00 00 E8 03 00 00"},
      {1040, [](S& s) { s.VazSessFindRltnHdl(3, u"a"); }, "01 00 10 04 02 00 61 00 00 00"},
      {1041, [](S& s) { s.VazSessSetSettings(3, true, false, true, 3000); },
       "01 00 11 04 02 00 01 00 00 00 01 00 B8 0B 00 00"},
      {1042, [](S& s) { s.VazSessCreateStatement(3); }, "01 00 12 04 02 00"},
      {1050,
       [=](S& s) mutable {
         // The same three handles as in 1030, but this row sends them untranslated, as 07 03, 08
         // 03 and 09 03, behind both the element count 3 and the byte length 6. The 9 comes before
         // the list, and the text is counted instead of zero-terminated. The two requests
         // therefore can't share one way of packing their arguments.
         const int16_t tables[] = {775, 776, 777};
         s.VazSessTokenize(3, 9, tables, u"a", ansi, 50);
       },
       "01 00 1A 04 02 00 09 00 03 00 00 00 06 00 00 00 07 03 08 03 09 03 01 00 00 00 61 00 32 00 00 00"},
      {1054, [](S& s) { s.VazEnableBreak(3, true); }, "01 00 1E 04 02 00 01 00"},
      {1055, [](S& s) { components::TVazNetParams p; s.VazSessGetDefaultNetParams(3, p); }, "01 00 1F 04 02 00"},
      {1056, [](S& s) { s.VazSetProjectDir(3, "ab"); }, "01 00 20 04 02 00 02 00 00 00 61 62"},
      {1057, [](S& s) { s.VazSessBackupDatabase(3, 1, u"a"); }, "01 00 21 04 02 00 01 00 61 00 00 00"},
      // relation
      {2000, [=](S& s) mutable { s.VazRltnGetName(517, text, 10, true); }, "01 00 D0 07 05 00 0A 00 01 00"},
      {2001, [=](S& s) mutable { s.VazRltnGetParentRltn(517, text, 10, text, 20); }, "01 00 D1 07 05 00 0A 00 14 00"},
      {2004, [](S& s) { s.VazRltnRestructure(517, kInfo, u"k", kFields, kKeys, {}, {}); },
       "01 00 D4 07 05 01 "
       "74 00 00 00 06 00 00 00 02 09 00 00 00 "  // table info B
       "6B 00 00 00 "                             // new key
       "01 00 01 00 66 00 00 00 03 00 00 00 00 12 00 14 00 00 00 00 00 00 00 "
       "01 00 01 00 6B 00 00 00 66 00 00 00 "
       "00 00 00 00"},
      {2005, [](S& s) { s.VazRltnGetCheckCount(517); }, "01 00 D5 07 05 01"},
      {2006, [](S& s) { components::TVazCheckSpec c; s.VazRltnGetCheckSpec(517, 1, c); }, "01 00 D6 07 05 01 01 00"},
      {2007, [](S& s) { s.VazRltnGetFullTextIndexCount(517); }, "01 00 D7 07 05 01"},
      {2008,
       [](S& s) {
         // The record receives the answer only. The frame carries the relation handle and the
         // number 1, and nothing of the record itself.
         auto spec = std::make_unique<components::TVazFullTextIndexSpec>();
         s.VazRltnGetFulltextIndexSpec(517, 1, *spec);
       },
       "01 00 D8 07 05 01 01 00"},
      {2009, [=](S& s) mutable { s.VazRltnGetIndexNames(517, text, 10); }, "01 00 D9 07 05 01 0A 00"},
      {2010, [=](S& s) mutable { s.VazRltnFullTextIndexGetIndexNames(517, text, 10); }, "01 00 DA 07 05 01 0A 00"},
      {2011, [=](S& s) mutable { s.VazRltnGetIndexDesc(517, u"a", text, 10, true, false); },
       "01 00 DB 07 05 01 61 00 00 00 0A 00 01 00 00 00"},
      {2012, [](S& s) { s.VazRltnCreateIndex(517, u"a", u"b", true); },
       "01 00 DC 07 05 01 61 00 00 00 62 00 00 00 01 00"},
      {2013, [](S& s) { s.VazRltnDeleteIndex(517, u"a"); }, "01 00 DD 07 05 01 61 00 00 00"},
      {2015, [](S& s) { components::TVazTableInfo t; s.VazRltnGetTableInfo(517, t); }, "01 00 DF 07 05 00"},
      {2016, [](S& s) { s.VazRltnDeleteFulltextIndex(517, u"a"); }, "01 00 E0 07 05 01 61 00 00 00"},
      {2017, [](S& s) { s.VazRltnGetIntegrityRuleCount(517); }, "01 00 E1 07 05 01"},
      {2018, [](S& s) { components::TVazIntegrityRuleSpec r; s.VazRltnGetIntegrityRuleSpec(517, 1, r); },
       "01 00 E2 07 05 01 01 00"},
      {2019, [=](S& s) mutable { s.VazRltnGetMasterLink(517, 518, text, 10, text, 20); },
       "01 00 E3 07 05 01 06 01 0A 00 14 00"},
      {2020, [](S& s) { s.VazRltnRefreshIndex(517, u"a"); }, "01 00 E4 07 05 00 61 00 00 00"},
      {2021, [](S& s) { s.VazRltnIsAdlRltn(517); }, "01 00 E5 07 05 00"},
      {2022,
       [](S& s) {
         // Here the definition is input and travels in the frame, unlike in the cases that fetch a
         // record. The members left unset are sent too, as zeros, so the long runs of 00 belong to
         // the expectation: a member that is dropped or changes its width moves the values after
         // it. The WorkStep of 2 is the only 02 in this frame and marks its place.
         components::TVazFullTextDefinition d;
         d.IndexTable[0] = u'i';
         d.ContraIndexIsAnsi = true;
         d.MaxReference = 1;
         d.WorkStep = 2;
         d.IncludeNewWords = true;
         s.VazRltnCreateFullTextIndex(517, d);
       },
       "01 00 E6 07 05 01 69 00 00 00 00 00 00 00 00 00 00 00 01 00 00 01 00 00 00 02 00 00 00 "
       "00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {2023, [](S& s) { s.VazRltnCreateFullTextIndex2(517, u"a", u"b", u"", u" "); },
       "01 00 E7 07 05 01 61 00 00 00 62 00 00 00 00 00 20 00 00 00"},
      {2024, [](S& s) { s.VazRltnRefreshFullTextIndex(517, u"a"); }, "01 00 E8 07 05 01 61 00 00 00"},
      {2025, [](S& s) { s.VazRltnRecordCount(517); }, "01 00 E9 07 05 01"},
      {2026, [=](S& s) mutable { s.VazRltnFullTextIndexGetRelationNames(517, 2, text, 10); },
       "01 00 EA 07 05 01 02 00 0A 00"},
      {2027, [](S& s) { components::TVazRltnInfo info; s.VazRltnGetInfo(517, info); }, "01 00 EB 07 05 01"},
      {2028, [](S& s) { s.VazRltnClose(517); }, "01 00 EC 07 05 01"},
      {2030, [=](S& s) mutable { s.VazRltnGetRelationTableName(517, u"a", text, 10); },
       "01 00 EE 07 05 00 61 00 00 00 0A 00"},
      {2033, [](S& s) { s.VazRltnActivateEditLocks(517, true); }, "01 00 F1 07 05 01 01"},
      // table
      {3000, [](S& s) { s.VazTableCreate(517, u"a"); }, "01 00 B8 0B 05 01 61 00 00 00"},
      {3001, [](S& s) { s.VazTableDelete(775); }, "01 00 B9 0B 07 00"},
      {3002, [](S& s) { s.VazGenericInt16(3002, 775); }, "01 00 BA 0B 07 00"},
      {3003, [](S& s) { s.VazGenericInt16(3003, 775); }, "01 00 BB 0B 07 00"},
      {3004, [](S& s) { s.VazGenericInt16(3004, 775); }, "01 00 BC 0B 07 00"},
      {3005, [](S& s) { s.VazGenericInt16(3005, 775); }, "01 00 BD 0B 07 00"},
      {3006, [](S& s) { s.VazGenericInt16(3006, 775); }, "01 00 BE 0B 07 00"},
      {3007, [](S& s) { s.VazGenericInt16(3007, 775); }, "01 00 BF 0B 07 00"},
      {3008, [](S& s) { s.VazGenericInt16(3008, 775); }, "01 00 C0 0B 07 00"},
      {3009, [=](S& s) mutable { s.VazTableFindLinkedRecordId(775, 2, u"a", i16); },
       "01 00 C1 0B 07 00 02 00 61 00 00 00"},
      {3010, [=](S& s) mutable { s.VazTableGetAccess(775, text, 10); }, "01 00 C2 0B 07 00"},
      {3011, [](S& s) { s.VazTableGetAccessIndex(775); }, "01 00 C3 0B 07 00"},
      {3014, [](S& s) { s.VazTableGetNumFields(775); }, "01 00 C6 0B 07 00"},
      {3015, [](S& s) { s.VazGenericInt32(3015, 775); }, "01 00 C7 0B 07 00"},
      {3019, [](S& s) { s.VazGenericInt32(3019, 775); }, "01 00 CB 0B 07 00"},
      {3020, [](S& s) { s.VazGenericInt32(3020, 775); }, "01 00 CC 0B 07 00"},
      {3021, [](S& s) { s.VazTableMoveBy(775, -1); }, "01 00 CD 0B 07 00 FF FF FF FF"},
      {3022, [](S& s) { s.VazGenericInt32(3022, 775); }, "01 00 CE 0B 07 00"},
      {3023, [](S& s) { s.VazTableMark(775, u"a", 2); }, "01 00 CF 0B 07 00 61 00 00 00 02 00"},
      {3024, [](S& s) { s.VazTableSetRecNo(775, 5); }, "01 00 D0 0B 07 00 05 00 00 00"},
      {3025,
       [](S& s) {
         // Pure output, in contrast to the field records of 1031 and 2004: the frame ends after
         // the field number 01 00.
         auto field = std::make_unique<components::TVazFieldSpec>();
         s.VazTableGetFieldSpec(775, 1, *field);
       },
       "01 00 D1 0B 07 00 01 00"},
      {3027, [](S& s) { s.VazTableAppendWithIDInfo(775, u"a"); }, "01 00 D3 0B 07 00 61 00 00 00"},
      {3028, [](S& s) { s.VazTableAppendLinked(775, 776); }, "01 00 D4 0B 07 00 08 00"},
      {3029, [](S& s) { s.VazTableBatchMove(775, 776, u"a", nullptr, 1, true); }, ""},
      {3030, [](S& s) { s.VazTableRecalc(775); }, "01 00 D6 0B 07 00"},
      {3031, [](S& s) { s.VazTableClearRange(775); }, "01 00 D7 0B 07 00"},
      {3032, [](S& s) { s.VazTableClone(775); }, "01 00 D8 0B 07 00"},
      {3033, [](S& s) { s.VazTableCompareBookmarks(775, u"a", 1, 2); },
       "01 00 D9 0B 07 00 61 00 00 00 01 00 00 00 02 00 00 00"},
      {3034, [=](S& s) mutable { s.VazTableSetMarks(775, &i32, 1); }, ""},
      {3035, [](S& s) { s.VazTableSetRange(775, "AB", "CD", 2, 1, 1); },
       "01 00 DB 0B 07 00 02 00 00 00 02 00 00 00 41 42 02 00 00 00 43 44 01 00 01 00"},
      {3036, [](S& s) { s.VazTableSetWideBlob(775, 2, u"xab", 2); },
       "01 00 DC 0B 07 00 02 00 04 00 00 00 61 00 62 00"},
      {3037, [](S& s) { s.VazTableSetWordFilter(775, u"a", u"b", 1); },
       "01 00 DD 0B 07 00 61 00 00 00 62 00 00 00 01 00"},
      {3038, [=](S& s) mutable { s.VazTableGetMarks(775, &i32); }, ""},
      {3039, [](S& s) { s.VazTableGetMaxStrLen(775, 3); }, "01 00 DF 0B 07 00 03 00"},
      {3040, [](S& s) { s.VazTableLock(775, 1, 70000); }, "01 00 E0 0B 07 00 01 00 70 11"},  // cut to 16 bits
      {3041, [](S& s) { s.VazTableGotoAutoNo(775, 5); }, "01 00 E1 0B 07 00 05 00 00 00"},
      {3042, [](S& s) { s.VazTableGotoMark(775, 1, true); }, "01 00 E2 0B 07 00 01 00 00 00 01 00"},
      {3043,
       [](S& s) {
         // An array of 16-bit numbers goes out with its element count and its length in bytes: 02
         // 00 00 00, then 04 00 00 00, then the columns 02 00 and 03 00. The empty text after it
         // is still sent, as the bare terminator 00 00.
         const int16_t columns[] = {2, 3};
         s.VazTableExportToVaz(775, u"a", columns, u"");
       },
       "01 00 E3 0B 07 00 61 00 00 00 02 00 00 00 04 00 00 00 02 00 03 00 00 00"},
      {3045, [=](S& s) mutable { s.VazTableGetFieldName(775, 1, text, 0); }, "01 00 E5 0B 07 00 01 00 00 00"},
      {3046, [=](S& s) mutable { s.VazTableGetBaseField(775, 1, text, 10, text, 20); },
       "01 00 E6 0B 07 00 01 00 0A 00 14 00"},
      {3049, [](S& s) { s.VazTableDeleteMarkedRecs(775, true); }, "01 00 E9 0B 07 00 01 00"},
      {3050, [](S& s) { s.VazTableSetAccess(775, u"a", false); }, "01 00 EA 0B 07 00 61 00 00 00 00 00"},
      {3051,
       [](S& s) {
         // The size passed is both sent, as 06 00 00 00, and the limit for what may be written to
         // the array, so the two sixes have to be changed together.
         char buffer[6];
         s.VazTableGetWideBlob(775, 2, buffer, 6);
       },
       "01 00 EB 0B 07 00 02 00 06 00 00 00"},
      {3052, [](S& s) { s.VazTableGetRltnHdl(775); }, "01 00 EC 0B 07 00"},
      {3053, [=](S& s) mutable { s.VazTableGetIdInfo(775, text, 10); }, "01 00 ED 0B 07 00 0A 00"},
      {3054, [](S& s) { s.VazTableGetAutoNo(775); }, "01 00 EE 0B 07 00"},
      {3055, [](S& s) { s.VazTableCheckReplacement(775, u"a"); }, "01 00 EF 0B 07 00 61 00 00 00"},
      {3056, [](S& s) { s.VazTableReplace(775, u"a", u"b", true); },
       "01 00 F0 0B 07 00 61 00 00 00 62 00 00 00 01 00"},
      {3057, [](S& s) { s.VazTableGetNumMarks(775); }, "01 00 F1 0B 07 00"},
      {3058, [=](S& s) mutable { s.VazTableLocateRec1(775, u"a", u"b", 2, flag); },
       "01 00 F2 0B 07 00 61 00 00 00 62 00 00 00 02 00"},
      {3059,
       [](S& s) {
         // This argument is read as well as written: its value true is the single 01 that ends the
         // frame. The flag of 3058, by contrast, is not sent. The call makes two requests, first
         // 3085 for the record size and then its own. The answer 3 cuts "ABCD" to 41 42 43, which
         // is why two frames are listed.
         bool exact = true;
         s.VazTableLocateRec2(775, u"a", "ABCD", 1, exact);
       },
       "01 00 0D 0C 07 00|01 00 F3 0B 07 00 61 00 00 00 03 00 00 00 03 00 00 00 41 42 43 01 00 01"},
      {3060,
       [](S& s) {
         // The result record adds nothing to the request, whose frame ends with the table handle.
         auto usage = std::make_unique<components::TVazTableUsage>();
         s.VazTableGetUsage(775, *usage);
       },
       "01 00 F4 0B 07 00"},
      {3061, [](S& s) { s.VazTableToggleMark(775); }, "01 00 F5 0B 07 00"},
      {3062, [](S& s) { s.VazTableUnlock(775, 1); }, "01 00 F6 0B 07 00 01 00"},
      {3063, [](S& s) { s.VazTableUnmark(775); }, "01 00 F7 0B 07 00"},
      {3064, [=](S& s) mutable { s.VazTableGetRltnName(775, text, 10, true); }, "01 00 F8 0B 07 00 0A 00 01 00"},
      {3065, [](S& s) { s.VazTableIsMarked(775, 5); }, "01 00 F9 0B 07 00 05 00 00 00"},
      {3066, [](S& s) { s.VazTableGetFieldNo(775, u"a"); }, "01 00 FA 0B 07 00 61 00 00 00"},
      {3067, [](S& s) { s.VazTableCreateRelTable(775, "ABCD", u"f"); },
       "01 00 0D 0C 07 00|01 00 FB 0B 07 00 03 00 00 00 03 00 00 00 41 42 43 66 00 00 00"},
      {3068, [](S& s) { s.VazTableCreateLinkedTable(775, 517, 4, u"a", u"b"); },
       "01 00 FC 0B 07 00 05 01 04 00 61 00 00 00 62 00 00 00"},
      {3069, [](S& s) { s.VazTableTokenize(775, "ab", u"c", 50); },
       "01 00 FD 0B 07 00 02 00 00 00 61 62 01 00 00 00 63 00 32 00 00 00"},
      {3070, [](S& s) { s.VazTableChangeRelEntry(775, 1, 2, 3); },
       "01 00 FE 0B 07 00 01 00 00 00 02 00 00 00 03 00 00 00"},
      {3071, [](S& s) { s.VazTableMarkDoubles(775); }, "01 00 FF 0B 07 00"},
      {3072, [](S& s) { s.VazTableMarkFullText(775, kSearch, true); }, nullptr},  // see below
      {3073, [](S& s) { s.VazTableLink(775, 776, 5, u"a", u"b"); },
       "01 00 01 0C 07 00 08 00 05 00 00 00 61 00 00 00 62 00 00 00"},
      {3074, [](S& s) { s.VazTableSetNextRecordId(775, 2, 9); }, "01 00 02 0C 07 00 02 00 09 00 00 00"},
      {3075, [](S& s) { s.VazTableAppendDuplicate(775); }, "01 00 03 0C 07 00"},
      {3085, [](S& s) { s.VazGenericInt16(3085, 775); }, "01 00 0D 0C 07 00"},
      {3086,
       [](S& s) {
         // The caller's size 4 is sent unchanged, although the server reports a record size of 3.
         // Nor is there a 3085 frame before this one: reading a record does not ask for the size
         // first, as 3059 and 3067 do.
         char buffer[4];
         s.VazTableGetRecord(775, buffer, 4);
       },
       "01 00 0E 0C 07 00 04 00 00 00"},
      {3088, [](S& s) { s.VazTableSetRecord(775, "ABC", 3); }, "01 00 10 0C 07 00 03 00 00 00 03 00 00 00 41 42 43"},
      {3089, [](S& s) { s.VazTableEmpty(775); }, "01 00 11 0C 07 00"},
      {3090, [](S& s) { s.VazTableGetEnumValue(775, 2, u"a"); }, "01 00 12 0C 07 00 02 00 61 00 00 00"},
      {3093, [](S& s) { s.VazGenericInt16(3093, 775); }, "01 00 15 0C 07 00"},
      {3094, [](S& s) { s.VazTableGetDataType(775, 2); }, "01 00 16 0C 07 00 02 00"},
      {3096, [](S& s) { s.VazTableSetAutoNo(775, 9); }, "01 00 18 0C 07 00 09 00 00 00"},
      {3098, [](S& s) { s.VazGenericInt16(3098, 775); }, "01 00 1A 0C 07 00"},
      {3100, [](S& s) { s.VazTableActivateFilter(775, true); }, "01 00 1C 0C 07 00 01 00"},
      {3108, [](S& s) { s.VazTableSetIndex(775, u"a", true); }, "01 00 24 0C 07 00 61 00 00 00 01 00"},
      {3109, [](S& s) { s.VazTableSetSQLFilter(775, u"a", 1, false); }, "01 00 25 0C 07 00 61 00 00 00 01 00 00 00"},
      {3110, [](S& s) { s.VazGenericInt32(3110, 775); }, "01 00 26 0C 07 00"},
      {3111, [](S& s) { s.VazTableSetSequenceNo(775, 5); }, "01 00 27 0C 07 00 05 00 00 00"},
      {3112, [](S& s) { s.VazTableSortMarkedRecs(775, u"a"); }, "01 00 28 0C 07 00 01 00 00 00 61 00"},
      {3115, [](S& s) { s.VazTableGetRltnVersion(775); }, "01 00 2B 0C 07 00"},
      {3116, [=](S& s) mutable { s.VazTableGetLinkInfo1(775, 2, 9, text, 10); },
       "01 00 2C 0C 07 00 02 00 09 00 00 00 0A 00"},
      {3117, [](S& s) { s.VazTableRefresh(775, true); }, "01 00 2D 0C 07 00 01 00"},
      {3118, [](S& s) { s.VazTableLocateRec3(775, u"a", 1); }, "01 00 2E 0C 07 00 61 00 00 00 01 00"},
      {3119, [](S& s) { s.VazTableSetSortOrder(775, u"a"); }, "01 00 2F 0C 07 00 61 00 00 00"},
      // blob transfer
      {3500, [=](S& s) mutable { s.VazTableInitGetBlob(775, 2, 100, i16); }, "01 00 AC 0D 07 00 02 00 64 00 00 00"},
      {3501,
       [](S& s) {
         // One call, two requests: 3501 with offset 0 and size 3, followed at once by 3502. Since
         // both frames are listed here, the case of 3502 has none, and it exists so that its code
         // is covered.
         char buffer[3];
         s.VazTablePerformGetBlob(775, buffer, 3);
       },
       "01 00 AD 0D 07 00 00 00 00 00 03 00 00 00|01 00 AE 0D 07 00"},
      {3502, [](S&) {}, ""},  // sent by the call of 3501
      {3503, [](S& s) { s.VazTableInitSetBlob(775, 2, 3); }, "01 00 AF 0D 07 00 02 00 03 00 00 00"},
      {3504, [](S& s) { s.VazTableSetBlobChunk(775, 0, "ABC", 3); },
       "01 00 B0 0D 07 00 00 00 00 00 03 00 00 00 41 42 43"},
      {3505, [](S& s) { s.VazTableDoneSetBlob(775); }, "01 00 B1 0D 07 00"},
      // statement
      {4000, [=](S& s) mutable { s.VazStmtGetErrorPos(775, i32, i32); }, "01 00 A0 0F 07 00"},
      {4001, [](S& s) { s.VazStmtIsPrepared(775); }, "01 00 A1 0F 07 00"},
      {4002, [](S& s) { s.VazStmtSetCompat(775, 1); }, "01 00 A2 0F 07 00 01 00"},
      {4003, [](S& s) { s.VazStmtUnprepare(775); }, "01 00 A3 0F 07 00"},
      {4004, [](S& s) { s.VazStmtSetSqlText(775, u"a"); }, "01 00 A4 0F 07 00 01 00 00 00 61 00"},
      {4005, [](S& s) { s.VazStmtAddParam(775, u"a", 2, 3); }, "01 00 A5 0F 07 00 61 00 00 00 02 00 03 00"},
      {4006, [](S& s) { s.VazStmtSetParam(775, u"a", u"b", 4); },
       "01 00 A6 0F 07 00 61 00 00 00 62 00 00 00 04 00 00 00"},
      {4007, [](S& s) { s.VazStmtPrepare(775, 1); }, "01 00 A7 0F 07 00 01 00"},
      {4008, [](S& s) { s.VazStmtExecute(775); }, "01 00 A8 0F 07 00"},
      {4009, [](S& s) { s.VazStmtCreateResultTableHdl(775); }, "01 00 A9 0F 07 00"},
      {4010, [](S& s) { s.VazStmtDelete(775); }, "01 00 AA 0F 07 00"},
      {4011, [](S& s) { s.VazStmtClearParams(775); }, "01 00 AB 0F 07 00"},
  };
}

// The frames of a case, as bytes.
std::vector<std::string> FramesOf(const GoldenCase& c) {
  // This test has to come before the text is read, because the frames pointer of 3072 is null and
  // a string_view can't be built from that. The count 1636 is 0x664, hence 64 06 00 00 ahead of
  // the record; the 01 00 after it is the argument true.
  if (c.code == 3072)  // the search record travels whole: its 1636 bytes as they lie in memory
    return {HexBytes("01 00 00 0C 07 00 64 06 00 00") + SearchBytes() + HexBytes("01 00")};
  std::vector<std::string> frames;
  std::string_view rest = c.frames;
  // An empty text yields no frames at all, not one empty frame. A case such as 3029 thus claims
  // that its call sends nothing. If it did send something, that request would be compared with the
  // next case's frame and fail there.
  while (!rest.empty()) {
    // Without a bar, find returns npos and the minimum turns it into the end of the text, so the
    // last frame needs no closing bar.
    const size_t bar = std::min(rest.find('|'), rest.size());
    frames.push_back(HexBytes(rest.substr(0, bar)));
    // Removing more than is left would be undefined, hence the second minimum. For 3501 the first
    // frame is 41 characters long: 42 are removed with the bar, leaving 17. Then no bar is found,
    // bar is 17, and min(17, 18) empties the rest and ends the loop.
    rest.remove_prefix(std::min(rest.size(), bar + 1));
  }
  return frames;
}

// Compares codes only; none of the calls is run. A new row in the request table needs a case here
// and a higher number below.
TEST(RemoteRequestGolden, EveryRequestOfTheTableHasACase) {
  std::set<int16_t> table, cases;
  for (const TVazRequestDef& row : VazRequestTable()) table.insert(row.Code);
  // A set would silently swallow a repeated code, so the result of the insertion is checked to
  // report a case entered twice.
  for (const GoldenCase& c : Cases()) EXPECT_TRUE(cases.insert(c.code).second) << "twice: " << c.code;
  // Counts distinct codes. The fixed number catches a row that vanishes from the table together
  // with its case, which the comparison of the two sets alone would let through.
  EXPECT_EQ(table.size(), 185u);
  EXPECT_EQ(cases, table);
}

// Sending and checking are separate phases: the calls are made first, and the bytes are looked at
// once the server has finished.
TEST(RemoteRequestGolden, EachRequestSendsTheBytesOfItsRow) {
  testsupport::TScriptedServer server("srv");
  server.Serve(Reply);
  server.Start();
  // The part after "@" matches the name the scripted server was given. In the handshake frame only
  // "kalk" appears, with its terminator.
  TVazRemoteSession session(u"kalk@srv");
  // Sends request 1, the first frame expected. The session takes slot 3, which is why the calls
  // pass 3 and use handles whose high byte is 3, such as 775 (0x307). An assertion and not an
  // expectation, because with another session number the later frames could not match.
  ASSERT_EQ(session.Initialize(3), 2);
  // Kept in a variable because the list is walked twice, once to make the calls and once to
  // compare.
  const std::vector<GoldenCase> cases = Cases();
  // The calls' return values are not checked. Deleting calls such as 1003 and 3001 come before
  // others that use the same session or table handle, so the session has to go on sending for a
  // handle it has already asked the server to delete.
  for (const GoldenCase& c : cases) c.call(session);
  session.Uninitialize();
  // Requests and Failures are read only after this, when the server has stopped adding to them.
  server.Join();
  // The message is evaluated only if the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();

  const auto& seen = server.Requests();
  // Runs on across the cases without being reset, which ties the frames to the order in which they
  // were sent.
  size_t next = 0;
  for (const GoldenCase& c : cases) {
    for (const std::string& frame : FramesOf(c)) {
      // Stops the test before seen is read past its end, and names the first request that is
      // missing.
      ASSERT_LT(next, seen.size()) << "request " << c.code << " was not sent";
      EXPECT_EQ(ToHex(seen[next].Bytes), ToHex(frame)) << "request " << c.code;
      // After one wrong or surplus frame the positions no longer correspond, and later messages
      // would blame requests that are in order.
      if (seen[next].Bytes != frame) return;  // the rest would only follow from this
      ++next;
    }
  }
  // Catches requests left over after the last case, including any that Uninitialize might have
  // caused the server to record.
  EXPECT_EQ(next, seen.size());
}

}  // namespace
}  // namespace vaz
