/*
 * Answers a remote client's requests out of the local engine: the scripted server decodes each
 * message, Answer picks the engine call by the request code, and the result goes back as a reply
 * of kind 2. TArgs and TSpecs turn the decoded values into typed arguments, and Memory turns
 * records into bytes for the way back. The session made by request 1 is kept in session_ for the
 * session calls and for building relation handles, so that request has to come first. All this
 * runs on the serving thread, so failures are to be read after Join.
 */
#include "tests/support/remote/engine_server.h"

#include <cstring>
#include <functional>
#include <map>
#include <span>

#include "engine/components/interface_records.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"

namespace testsupport {

namespace {

namespace c = vaz::components;

// The request's values, read by position.
struct TArgs {
  // A reference, not a copy: a TArgs must not outlive the request it reads.
  const std::vector<TWireValue>& Values;
  // Integers of every width arrive as int64_t and are cut to the width the engine takes. A
  // position beyond the list throws std::out_of_range, a value of another kind
  // std::bad_variant_access.
  int16_t I(size_t k) const { return static_cast<int16_t>(std::get<int64_t>(Values.at(k))); }
  int32_t I32(size_t k) const { return static_cast<int32_t>(std::get<int64_t>(Values.at(k))); }
  bool B(size_t k) const { return std::get<int64_t>(Values.at(k)) != 0; }
  const std::u16string& W(size_t k) const { return std::get<std::u16string>(Values.at(k)); }
  const std::string& D(size_t k) const { return std::get<std::string>(Values.at(k)); }
  // A record sent as its memory.
  template <typename T>
  T Record(size_t k) const {
    // Zeroed first, as shorter bytes fill only the front of the record; longer ones are cut at its
    // size. Plain memory is copied, so T has to be trivially copyable.
    T record{};
    const std::string& bytes = D(k);
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
  }
  // A list of records, its count at k; k moves past it.
  template <typename T>
  std::vector<T> List(size_t& k) const {
    // With a count of 2 at position 3, the records are at 4 and 5 and k ends at 6, where the next
    // list's count stands.
    std::vector<T> list(static_cast<size_t>(I(k++)));
    for (T& entry : list) entry = Record<T>(k++);
    return list;
  }
};

// The four definition lists of a new table, from position k on.
struct TSpecs {
  // k is the constructor's own copy, which the four List calls share and move on one after the
  // other.
  TSpecs(const TArgs& a, size_t k)
      : Fields(a.List<c::TVazFieldSpec>(k)),
        Keys(a.List<c::TVazKeySpec>(k)),
        Checks(a.List<c::TVazCheckSpec>(k)),
        Rules(a.List<c::TVazIntegrityRuleSpec>(k)) {}
  // The order of these members has to stay that of the lists on the wire: members are initialised
  // as declared, whatever the initialiser list says, and each one starts where the one before left
  // k.
  std::vector<c::TVazFieldSpec> Fields;
  std::vector<c::TVazKeySpec> Keys;
  std::vector<c::TVazCheckSpec> Checks;
  std::vector<c::TVazIntegrityRuleSpec> Rules;
};

template <typename T>
std::string Memory(const T& record) {
  // The size is that of the record in memory; EncodeReply throws when it differs from the record
  // size of the wire word.
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Widens the engine's int16_t and int32_t results to the one integer kind a wire value has.
TWireValue V(int64_t value) { return TWireValue{value}; }

}  // namespace

TEngineServer::TEngineServer(std::string server) : server_(std::move(server)) {
  // The script has to be complete before Start. The lambda keeps this, so the object must stay in
  // place until the thread has ended.
  server_.Serve([this](const TSeenRequest& request) {
    // Code 0 marks bytes that could not be decoded, so there is no request code to answer under.
    if (request.Code == 0) return std::string("\x02", 1);  // not a request: a reply the client rejects
    return TScriptedServer::EncodeReply(2, request.Code, Answer(request));
  });
  server_.Start();
}

// The wait has to come before the members go: the thread uses session_ and unserved_, which are
// destroyed ahead of server_.
TEngineServer::~TEngineServer() { server_.Join(); }

// An empty string means that no failure was recorded and no code went unserved.
std::string TEngineServer::Failures() const {
  std::string all;
  for (const std::string& f : server_.Failures()) all += f + "\n";
  for (int16_t code : unserved_) all += "request " + std::to_string(code) + " not served\n";
  return all;
}

// Session requests leave position 0 unread and use session_; relation and table requests take
// their handle from there. The engine's result is the first value returned, since EncodeReply
// decides by it whether the values that depend on success are written.
std::vector<TWireValue> TEngineServer::Answer(const TSeenRequest& request) {
  const TArgs a{request.Args};
  // The session number goes into relation handles below: with s = 2, index 3 becomes (2 - 1) * 256
  // + 3 = 259.
  const int16_t s = session_;
  // A relation handle sent as its relation index alone (L).
  const auto local_rltn = [s](int16_t index) { return static_cast<int16_t>((s - 1) * 256 + index); };
  // For calls that fill a string: the reply is the result and then the string. The call has to run
  // before the list is built, as out is empty until then.
  const auto text = [](auto&& call) {
    std::u16string out;
    const int64_t r = call(out);
    return std::vector<TWireValue>{V(r), out};
  };
  switch (request.Code) {
    // ---- server and session ----------------------------------------------------------------
    case 1:
      session_ = c::VazCreateSession(u"");
      return {V(session_)};
    case 1001: return {V(c::VazSessOpenDb(s, a.W(1), a.W(2), a.W(3), 0, static_cast<uint16_t>(a.I(4))))};
    case 1002: return {V(c::VazSessCloseDb(s))};
    case 1003: {
      // session_ is cleared whatever the result, so a new handshake is needed before further
      // session requests.
      const int16_t r = c::VazSessDelete(s);
      session_ = 0;
      return {V(r)};
    }
    case 1004: return {V(c::VazSessIsSingleFile(s))};
    case 1006: return text([&](std::u16string& out) { return c::VazSessGetTableNames(s, out, a.I32(1)); });
    case 1009: {
      // The call has two outputs, more than the text helper carries, so the reply is put together
      // here: result, code, message.
      int16_t code = 0;
      std::u16string msg;
      const int16_t r = c::VazSessGetLastError(s, code, msg, a.I(1));
      return {V(r), V(code), msg};
    }
    case 1010: return text([&](std::u16string& out) { return c::VazSessGetLastErrorPos(s, out, a.I(1)); });
    case 1011: return {V(c::VazSessOpenTable(s, a.W(1), a.W(2), static_cast<uint16_t>(a.I(3)), a.B(4), a.B(5)))};
    case 1013: return {V(c::VazSessSetSystemSettings(s, a.I32(1), a.I32(2)))};
    case 1015: return {V(c::VazSessBeginTransaction(s))};
    case 1016: return {V(c::VazSessCancelTransaction(s))};
    case 1017: return {V(c::VazSessEndTransaction(s))};
    case 1020: return {V(c::VazSessCloseUnneededTables(s))};
    case 1022: return {V(c::VazSessExistsTable(s, a.W(1)))};
    case 1026: {
      // The record goes out as its memory and EncodeReply takes it apart into fields; the other
      // requests that return a record do the same.
      c::TVazDatabaseInfo info;
      const int16_t r = c::VazSessGetDbInfo(s, info);
      return {V(r), Memory(info)};
    }
    case 1031: {
      // The lists start at 3, after the table info and a text. For a table with two fields and
      // nothing else, position 3 holds 2, positions 4 and 5 the fields, and 6, 7 and 8 hold 0.
      const TSpecs d(a, 3);
      return {V(c::VazSessCreateTable(s, a.Record<c::TVazTableInfo>(1), a.W(2), d.Fields, d.Keys, d.Checks, d.Rules))};
    }
    case 1039: return {V(c::VazSessSetNetParams(s, a.Record<c::TVazNetParams>(1)))};
    case 1040: return {V(c::VazSessFindRltnHdl(s, a.W(1)))};
    case 1041: return {V(c::VazSessSetSettings(s, a.B(1), a.B(2), a.B(3), a.I32(4)))};
    case 1055: {
      c::TVazNetParams params;
      const int16_t r = c::VazSessGetDefaultNetParams(s, params);
      return {V(r), Memory(params)};
    }
    // ---- relations ---------------------------------------------------------------------------
    case 2000:
      // Only the index comes with this request, so local_rltn completes it; where a.I(0) is passed
      // on directly, the client has sent the whole handle.
      return text([&](std::u16string& out) { return c::VazRltnGetName(local_rltn(a.I(0)), out, a.I(1), a.B(2)); });
    case 2004: {
      const TSpecs d(a, 3);
      return {V(c::VazRltnRestructure(a.I(0), a.Record<c::TVazTableInfo>(1), a.W(2), d.Fields, d.Keys, d.Checks,
                                      d.Rules, nullptr))};
    }
    case 2005: return {V(c::VazRltnGetCheckCount(a.I(0)))};
    case 2006: {
      c::TVazCheckSpec spec;
      const int16_t r = c::VazRltnGetCheckSpec(a.I(0), a.I(1), spec);
      return {V(r), Memory(spec)};
    }
    case 2007: return {V(c::VazRltnGetFullTextIndexCount(a.I(0)))};
    case 2009: return text([&](std::u16string& out) { return c::VazRltnGetIndexNames(a.I(0), out, a.I(1)); });
    case 2011:
      return text([&](std::u16string& out) {
        return c::VazRltnGetIndexDesc(a.I(0), a.W(1), out, a.I(2), a.B(3), a.B(4));
      });
    case 2012: return {V(c::VazRltnCreateIndex(a.I(0), a.W(1), a.W(2), a.B(3), 0, nullptr))};
    case 2013: return {V(c::VazRltnDeleteIndex(a.I(0), a.W(1)))};
    case 2015: {
      c::TVazTableInfo info;
      const int16_t r = c::VazRltnGetTableInfo(local_rltn(a.I(0)), info);
      return {V(r), Memory(info)};
    }
    case 2017: return {V(c::VazRltnGetIntegrityRuleCount(a.I(0)))};
    case 2018: {
      c::TVazIntegrityRuleSpec spec;
      const int16_t r = c::VazRltnGetIntegrityRuleSpec(a.I(0), a.I(1), spec);
      return {V(r), Memory(spec)};
    }
    case 2020: return {V(c::VazRltnRefreshIndex(local_rltn(a.I(0)), a.W(1), nullptr))};
    case 2025: return {V(c::VazRltnRecordCount(a.I(0)))};
    case 2028: return {V(c::VazRltnClose(a.I(0)))};
    case 2033: return {V(c::VazRltnActivateEditLocks(a.I(0), a.B(1)))};
    // ---- tables ----------------------------------------------------------------------------------
    case 3000: return {V(c::VazTableCreate(a.I(0), a.W(1)))};
    case 3001: return {V(c::VazTableDelete(a.I(0)))};
    case 3002: return {V(c::VazTableAppend(a.I(0)))};
    case 3003: return {V(c::VazTableAppendConfirm(a.I(0)))};
    case 3004: return {V(c::VazTableAppendCancel(a.I(0)))};
    case 3005: return {V(c::VazTableDeleteRecord(a.I(0)))};
    case 3006: return {V(c::VazTableEdit(a.I(0)))};
    case 3007: return {V(c::VazTableEditConfirm(a.I(0)))};
    case 3008: return {V(c::VazTableEditCancel(a.I(0)))};
    case 3010: return text([&](std::u16string& out) { return c::VazTableGetAccess(a.I(0), out, 255); });
    case 3014: return {V(c::VazTableGetNumFields(a.I(0)))};
    case 3015: return {V(c::VazTableGetRowCount(a.I(0)))};
    case 3019: return {V(c::VazTableFirst(a.I(0)))};
    case 3020: return {V(c::VazTableLast(a.I(0)))};
    case 3021: return {V(c::VazTableMoveBy(a.I(0), a.I32(1)))};
    case 3022: return {V(c::VazTableGetRecNo(a.I(0)))};
    case 3024: return {V(c::VazTableSetRecNo(a.I(0), a.I32(1)))};
    case 3025: {
      c::TVazFieldSpec spec;
      const int16_t r = c::VazTableGetFieldSpec(a.I(0), a.I(1), spec);
      return {V(r), Memory(spec)};
    }
    case 3031: return {V(c::VazTableClearRange(a.I(0)))};
    case 3033: return {V(c::VazTableCompareBookmarks(a.I(0), a.W(1), a.I32(2), a.I32(3)))};
    case 3037: return {V(c::VazTableSetWordFilter(a.I(0), a.W(1), a.W(2), a.I(3)))};
    case 3040: return {V(c::VazTableLock(a.I(0), a.I(1), a.I(2)))};
    case 3042: return {V(c::VazTableGotoMark(a.I(0), a.I32(1), a.B(2)))};
    case 3049: return {V(c::VazTableDeleteMarkedRecs(a.I(0), nullptr, a.B(1)))};
    case 3052: return {V(c::VazTableGetRltnHdl(a.I(0)))};
    case 3054: return {V(c::VazTableGetAutoNo(a.I(0)))};
    case 3062: return {V(c::VazTableUnlock(a.I(0), a.I(1)))};
    case 3063: return {V(c::VazTableUnmark(a.I(0)))};
    case 3064:
      return text([&](std::u16string& out) { return c::VazTableGetRltnName(a.I(0), out, a.I(1), a.B(2)); });
    case 3065: return {V(c::VazTableIsMarked(a.I(0), a.I32(1)))};
    case 3066: return {V(c::VazTableGetFieldNo(a.I(0), a.W(1)))};
    case 3072: return {V(c::VazTableMarkFullText(a.I(0), a.Record<c::TVazFullTextSearch>(1), a.B(2), nullptr))};
    case 3085: return {V(c::VazTableGetRecordSize(a.I(0)))};
    case 3086: {
      // A negative size gives an empty buffer, where the cast alone would ask for a huge one. The
      // engine still gets the size as sent, and bytes it leaves alone go back as zeros.
      std::string buffer(static_cast<size_t>(std::max(a.I32(1), 0)), '\0');
      const int16_t r = c::VazTableGetRecord(a.I(0), buffer.data(), a.I32(1));
      return {V(r), buffer};
    }
    case 3088: return {V(c::VazTableSetRecord(a.I(0), a.D(2).data(), a.I32(1)))};
    case 3089: return {V(c::VazTableEmpty(a.I(0)))};
    case 3093: return {V(c::VazTableCanModify(a.I(0)))};
    case 3098: return {V(c::VazTableIsSequenced(a.I(0)))};
    case 3100: return {V(c::VazTableActivateFilter(a.I(0), a.B(1)))};
    case 3108: return {V(c::VazTableSetIndex(a.I(0), a.W(1), a.B(2)))};
    case 3109: return {V(c::VazTableSetSQLFilter(a.I(0), a.W(1), a.I(2), a.B(3)))};
    case 3110: return {V(c::VazTableGetSequenceNo(a.I(0)))};
    case 3111: return {V(c::VazTableSetSequenceNo(a.I(0), a.I32(1)))};
    case 3117: return {V(c::VazTableRefresh(a.I(0), a.B(1)))};
    case 3118: return {V(c::VazTableLocateRec3(a.I(0), a.W(1), a.I(2)))};
    case 3119: return {V(c::VazTableSetSortOrder(a.I(0), a.W(1)))};
    default:
      // The client gets an answer instead of waiting for one, and the code is kept for Failures; a
      // code that comes twice is listed twice.
      unserved_.push_back(request.Code);
      return {V(-107)};
  }
}

}  // namespace testsupport
