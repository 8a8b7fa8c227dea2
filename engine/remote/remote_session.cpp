// The remote session: requests and replies over the server's pipe.
#include "engine/remote/remote_session.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "engine/components/session_operations.h"
#include "engine/remote/request_table.h"
#include "engine/remote/wire_records.h"

namespace vaz {

namespace {

using components::Code;
using components::TVazResultCode;

// A message starts with two 16-bit words, its kind and the request code. A request carries this
// marker as its kind; a reply carries one of the two below.
constexpr int16_t kRequestMarker = 1;
constexpr int16_t kFinalReply = 2;
constexpr int16_t kProgressReply = 4;

int16_t Timeout() { return Code(TVazResultCode::vrcServerTimeout); }
int16_t CommunicationError() { return Code(TVazResultCode::vrcCommunicationError); }

// The arguments of a request, one per sent word of its row (S takes none).
struct TBytes {
  const void* Data;
  int32_t Size;
};
// The spans and the pointer to this struct are borrowed, not copied, so the struct and the
// caller's arrays must last until Run returns.
struct TSpecs {
  std::span<const components::TVazFieldSpec> Fields;
  std::span<const components::TVazKeySpec> Keys;
  std::span<const components::TVazCheckSpec> Checks;
  std::span<const components::TVazIntegrityRuleSpec> Rules;
};
using TArg = std::variant<int64_t, std::u16string_view, std::string_view, TBytes, std::span<const int16_t>,
                          const void*, const TSpecs*>;

// Where the values of a reply after its result go, one per read word.
struct TText {
  // The destination is assigned when its word of the reply is reached; a reply that stops earlier
  // leaves the caller's text as it was.
  std::u16string* Text;
  int32_t MaxLen;
};
struct TAnsi {
  std::string* Text;
  int32_t MaxLen;
};
// Bytes into Data: at most MaxLen, and at most *Bound when given (a count
// that the same reply carried before).
struct TData {
  void* Data;
  int32_t MaxLen;
  // Held as a pointer because the number is not known when the destinations are listed: an earlier
  // word of the same reply stores it, and it is read when this one's turn comes.
  const int32_t* Bound = nullptr;
};
using TOut = std::variant<int16_t*, int32_t*, uint16_t*, bool*, TText, TAnsi, TData, void*>;

// The words of one request in wire order. Sent drives what Run writes and Read drives how the
// reply is taken apart, so the calls further down supply values and destinations but no layout.
struct TParsedRow {
  std::vector<TVazWire> Sent;
  std::vector<TVazWire> Read;
};

const TParsedRow& ParsedRow(int16_t code) {
  // The table is parsed once, at the first request, and kept for the life of the process; the
  // language makes this initialization happen once even with several threads.
  static const std::vector<TParsedRow> rows = [] {
    std::vector<TParsedRow> parsed;
    for (const TVazRequestDef& row : VazRequestTable()) parsed.push_back({ParseWires(row.Sent), ParseWires(row.Read)});
    return parsed;
  }();
  const TVazRequestDef* row = FindVazRequest(code);
  if (row == nullptr) throw std::logic_error("no request " + std::to_string(code));
  // The parsed rows stand in the order of the table, so the distance of the found row from the
  // table's start is its index here: the third row gives 2.
  return rows[static_cast<size_t>(row - VazRequestTable().data())];
}

template <typename T>
const T& ArgAs(const TArg& arg) {
  // A mismatch means that the call and the table row disagree about the request. That is an error
  // in the program, so it raises logic_error instead of returning a result code as a lost
  // connection does.
  if (const T* value = std::get_if<T>(&arg)) return *value;
  throw std::logic_error("request argument of the wrong kind");
}

template <typename T>
const T& OutAs(const TOut& out) {
  if (const T* value = std::get_if<T>(&out)) return *value;
  throw std::logic_error("reply value of the wrong kind");
}

// Stores an integer of the reply into an integer or boolean destination
// (nil: the value is not used).
void StoreInt(const TOut& out, int64_t value) {
  // The value has already been taken from the stream by the time it gets here, so a nil
  // destination drops the number while the reading position stays right for the next word.
  if (auto* p = std::get_if<int16_t*>(&out)) {
    if (*p != nullptr) **p = static_cast<int16_t>(value);
  } else if (auto* p32 = std::get_if<int32_t*>(&out)) {
    if (*p32 != nullptr) **p32 = static_cast<int32_t>(value);
  } else if (auto* pu = std::get_if<uint16_t*>(&out)) {
    if (*pu != nullptr) **pu = static_cast<uint16_t>(value);
  } else if (auto* pb = std::get_if<bool*>(&out)) {
    if (*pb != nullptr) **pb = value != 0;
  } else {
    throw std::logic_error("reply value of the wrong kind");
  }
}

}  // namespace

// One request by its row: writes the arguments, exchanges the messages and
// reads the reply into the destinations.
class TVazRemoteSession::TCall {
 public:
  // The two numbers are kept apart so that a caller can tell a lost connection from a refusal by
  // the server. On a transport failure both hold the same code, so callers that look at Result
  // alone still see the error.
  struct TResult {
    int16_t Transport;  // 0, -106 or -108
    int32_t Result;     // the row's result; the transport result when not 0
  };

  static TResult Run(TVazRemoteSession& s, int16_t code, std::initializer_list<TArg> args,
                     std::initializer_list<TOut> outs = {}, TVazProgressFunc2 progress = nullptr,
                     void* user_data = nullptr) {
    // The row is looked up before the flag is set or the stream is touched, so an unknown code
    // raises without disturbing the session.
    const TParsedRow& row = ParsedRow(code);
    // Request and reply share one stream, and a progress function runs while a request is still
    // waiting. A request started from inside it would overwrite that stream, so it is turned away
    // with the communication error and nothing is sent.
    if (s.FInFlight) return {CommunicationError(), CommunicationError()};
    s.FInFlight = true;
    // The flag is cleared by a destructor because there are several ways out: an early return, a
    // logic_error, or the exception of a reply that is too short. Otherwise one failure would
    // block the requests that follow.
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{s.FInFlight};

    s.BeginRequest(code);
    const TArg* arg = args.begin();
    for (TVazWire wire : row.Sent) {
      // The session handle comes from the session itself and uses up no argument, which is why
      // calls for rows made of this word alone pass an empty list.
      if (wire == TVazWire::wS) {
        s.FFormatter->WriteInt16(s.FRemoteSessHdl);
        continue;
      }
      if (arg == args.end()) throw std::logic_error("too few arguments for request " + std::to_string(code));
      Write(s, wire, *arg++);
    }
    // Both count checks run before SendRequest, so a call that does not match its row raises here
    // and the server gets no part of it.
    if (arg != args.end()) throw std::logic_error("too many arguments for request " + std::to_string(code));

    const int16_t transport = s.SendRequest(progress, user_data);
    if (transport != 0) return {transport, transport};
    // At this point the stream stands just after the reply's kind and code words, which is where
    // Read has to begin. A reply that is too short raises from the formatter and passes through to
    // the caller.
    return {0, Read(s, row.Read, outs)};
  }

 private:
  // Turns one argument into the bytes that its word calls for. The word decides the width and the
  // conversion, so the same int64_t may go out as one, two, four or eight bytes, cut to that
  // width.
  static void Write(TVazRemoteSession& s, TVazWire wire, const TArg& arg) {
    TVazFormatter& f = *s.FFormatter;
    switch (wire) {
      case TVazWire::wH:
      // Local table handles carry the local session number in the upper byte, which the server
      // does not know; ToServerHandle leaves the low part.
      case TVazWire::wL: f.WriteInt16(ToServerHandle(static_cast<int16_t>(ArgAs<int64_t>(arg)))); break;
      // Relation handles differ from table handles in that they carry the server's own session
      // number, so they need the session and not just the low byte.
      case TVazWire::wR: f.WriteInt16(s.ToServerRltnHandle(static_cast<int16_t>(ArgAs<int64_t>(arg)))); break;
      case TVazWire::wRaw:
      case TVazWire::wI16: f.WriteInt16(static_cast<int16_t>(ArgAs<int64_t>(arg))); break;
      // This flag takes two bytes on the wire, while wBool below takes one; exchanging them would
      // shift the values that follow.
      case TVazWire::wFlag: f.WriteWord(ArgAs<int64_t>(arg) != 0 ? 1 : 0); break;
      case TVazWire::wU8: f.WriteByte(static_cast<uint8_t>(ArgAs<int64_t>(arg))); break;
      case TVazWire::wBool: f.WriteBool(ArgAs<int64_t>(arg) != 0); break;
      case TVazWire::wU16: f.WriteWord(static_cast<uint16_t>(ArgAs<int64_t>(arg))); break;
      case TVazWire::wI32: f.WriteInt32(static_cast<int32_t>(ArgAs<int64_t>(arg))); break;
      case TVazWire::wI64: f.WriteInt64(ArgAs<int64_t>(arg)); break;
      case TVazWire::wZW: f.WriteZTWideString(ArgAs<std::u16string_view>(arg)); break;
      case TVazWire::wLW: f.WriteLPWideString(ArgAs<std::u16string_view>(arg)); break;
      case TVazWire::wLA: f.WriteLPAnsiString(ArgAs<std::string_view>(arg)); break;
      case TVazWire::wLD: {
        const TBytes& bytes = ArgAs<TBytes>(arg);
        f.WriteLPData(bytes.Data, bytes.Size);
        break;
      }
      case TVazWire::wHandleList: {
        const auto& handles = ArgAs<std::span<const int16_t>>(arg);
        f.WriteInt32(static_cast<int32_t>(handles.size()));
        // The handles are converted one at a time to the server's numbering, after a count of
        // handles.
        for (int16_t h : handles) f.WriteInt16(ToServerHandle(h));
        break;
      }
      case TVazWire::wHandleData: {
        const auto& handles = ArgAs<std::span<const int16_t>>(arg);
        f.WriteInt32(static_cast<int32_t>(handles.size()));
        // Here the handles go out as they are in memory, behind two prefixes: the number of
        // handles and then the number of bytes. Three handles give 3, 6 and 6 bytes of data.
        // ToServerHandle is not applied.
        f.WriteLPData(handles.data(), static_cast<int32_t>(handles.size_bytes()));
        break;
      }
      case TVazWire::wTableInfoA:
      case TVazWire::wTableInfoB:
      case TVazWire::wNetParams:
      // The argument is an untyped pointer, so ArgAs cannot tell one record from another. The
      // caller must pass the struct whose fields RecordFields lists for this word.
      case TVazWire::wFullTextDef: WriteRecordFields(f, RecordFields(wire), ArgAs<const void*>(arg)); break;
      case TVazWire::wSpecs: {
        const TSpecs& specs = *ArgAs<const TSpecs*>(arg);
        // The order of the four lists is part of the message, and the number given to each picks
        // the field layout of its entries in WriteList.
        WriteList(f, 0, specs.Fields);
        WriteList(f, 1, specs.Keys);
        WriteList(f, 2, specs.Checks);
        WriteList(f, 3, specs.Rules);
        break;
      }
      // Reached by words that can stand in a reply but not in a request, such as a result or a
      // tail.
      default: throw std::logic_error("not a request word");
    }
  }

  template <typename T>
  static void WriteList(TVazFormatter& f, int list, std::span<const T> entries) {
    // The count goes first, so an empty list still sends a 0 and the server can find the next
    // list. It is a 16-bit number, which limits a list to 32767 entries.
    f.WriteInt16(static_cast<int16_t>(entries.size()));
    for (const T& entry : entries) WriteRecordFields(f, SpecListFields(list), &entry);
  }

  // Takes the reply apart word by word, filling the destinations from left to right. The order in
  // the caller's list must therefore be the order of the row's words; result and condition words
  // use up no destination.
  static int32_t Read(TVazRemoteSession& s, const std::vector<TVazWire>& words, std::initializer_list<TOut> outs) {
    TVazFormatter& f = *s.FFormatter;
    // Stays 0 for a row that has no result word, so such a request counts as a success once its
    // reply has arrived.
    int32_t result = 0;
    const TOut* out = outs.begin();
    const auto next = [&]() -> const TOut& {
      if (out == outs.end()) throw std::logic_error("too few reply destinations");
      return *out++;
    };
    for (TVazWire wire : words) {
      switch (wire) {
        case TVazWire::wResult16: result = f.ReadInt16(); break;
        case TVazWire::wResult32: result = f.ReadInt32(); break;
        // The server's table handle becomes a local one right here, so callers that ask for a
        // handle get one they can pass back. A result of 0 or less comes through unchanged and
        // still works as an error code.
        case TVazWire::wResultTable: result = s.ToLocalHandle(f.ReadInt16()); break;
        case TVazWire::wResultRltn: result = s.ToLocalRltnHandle(f.ReadInt16()); break;
        case TVazWire::wIfResultOk:
          // The values after a failed result are not read, and their destinations keep what the
          // caller put there. Callers must look at the result before using them.
          if (result < 0) return result;
          break;
        case TVazWire::wIfLength:
          // Looks at the next destination without using it up. If the caller has no room for the
          // text, reading ends here with the result found so far; otherwise the next word fills
          // that destination.
          if (out == outs.end() || OutAs<TText>(*out).MaxLen <= 0) return result;
          break;
        case TVazWire::wI16: StoreInt(next(), f.ReadInt16()); break;
        case TVazWire::wU16: StoreInt(next(), f.ReadWord()); break;
        case TVazWire::wI32: StoreInt(next(), f.ReadInt32()); break;
        case TVazWire::wBool: StoreInt(next(), f.ReadBool() ? 1 : 0); break;
        case TVazWire::wZW: {
          // The text is read up to its terminator and cut afterwards, so that a small MaxLen does
          // not leave the position in the middle of it. A negative MaxLen gives an empty text.
          const TText& text = OutAs<TText>(next());
          *text.Text = f.GetPWideChar().substr(0, static_cast<size_t>(std::max(text.MaxLen, 0)));
          break;
        }
        case TVazWire::wLW: {
          const TText& text = OutAs<TText>(next());
          *text.Text = f.ReadLPUnits(text.MaxLen);
          break;
        }
        case TVazWire::wLA: {
          const TAnsi& text = OutAs<TAnsi>(next());
          const int32_t m = std::max(std::min(f.ReadInt32(), text.MaxLen), 0);
          // The buffer is no larger than the reply itself, so a wild count does not cause a wild
          // allocation: a count of 1000000 in a reply of 100 bytes reserves 100 before ReadData
          // raises. When the read succeeds, m fits in the reply and the buffer holds exactly m
          // bytes.
          std::string bytes(static_cast<size_t>(std::min<int64_t>(m, f.Stream()->GetSize())), '\0');
          f.ReadData(bytes.data(), m);  // raises before writing when the reply is shorter
          *text.Text = std::move(bytes);
          break;
        }
        case TVazWire::wLD: {
          const TData& data = OutAs<TData>(next());
          // With MaxLen 64, a bound of 40 allows 40 bytes and a bound of 1000 allows 64. The
          // data's own length prefix can lower this further in ReadLPData.
          const int32_t max_len = data.Bound != nullptr ? std::min(data.MaxLen, *data.Bound) : data.MaxLen;
          f.ReadLPData(data.Data, max_len);
          break;
        }
        case TVazWire::wChunk: {
          const TData& data = OutAs<TData>(next());
          // The bytes have no length prefix, so the caller must ask for exactly what the server
          // sends: a shorter reply raises. This is the difference from wTail below, which accepts
          // what there is.
          f.ReadData(data.Data, data.MaxLen);
          break;
        }
        case TVazWire::wTail: {
          const TData& data = OutAs<TData>(next());
          // What is left in the message is its length here, since no prefix gives it. With 30
          // bytes left and MaxLen 20, 20 are copied; with 10 left, 10 are copied and the rest of
          // the destination stays as it was.
          const int64_t left = f.Stream()->GetSize() - f.Stream()->Position();
          f.ReadData(data.Data, static_cast<int32_t>(std::min<int64_t>(left, data.MaxLen)));
          break;
        }
        case TVazWire::wIndexInfo:
        case TVazWire::wFullTextIndexSpec:
        case TVazWire::wIntegrityRuleSpec:
        case TVazWire::wTableInfoRead:
        case TVazWire::wNetParams:
        // As with the records of a request, the destination is untyped, and it must point to the
        // struct that belongs to this word.
        case TVazWire::wFieldSpec: ReadRecordFields(f, RecordFields(wire), OutAs<void*>(next())); break;
        default: throw std::logic_error("not a reply word");
      }
    }
    return result;
  }
};

// ---- life ---------------------------------------------------------------------------------

TVazRemoteSession::TVazRemoteSession(std::u16string location)
    : FLocation(std::move(location)), FStream(std::make_unique<TvwMemoryStream>()) {
  FStream->SetCapacity(8192);
  // The formatter holds a plain pointer to the stream, so the stream has to exist first and must
  // not be exchanged for another while the formatter is in use.
  FFormatter = std::make_unique<TVazFormatter>(FStream.get());
}

TVazRemoteSession::~TVazRemoteSession() = default;

// The location has the form database@server: "sales@host" gives "sales" here and "host" from
// ServerName. Without an "@", find returns npos, the whole text is the database name and the
// server name is empty.
std::u16string TVazRemoteSession::DatabaseName() const { return FLocation.substr(0, FLocation.find(u'@')); }

std::u16string TVazRemoteSession::ServerName() const {
  const size_t at = FLocation.find(u'@');
  return at == std::u16string::npos ? std::u16string() : FLocation.substr(at + 1);
}

// Connects and logs on, returning the server's session handle when it is positive. The logon is
// written by hand and not through TCall, since there is no remote handle yet that a row could
// send. Exceptions on the way, from connecting or from a reply that is too short, end as the
// time-out code.
int16_t TVazRemoteSession::Initialize(int16_t session_hdl) {
  SetConnectionId(-1);
  FLocalSessHdl = session_hdl;
  FRemoteSessHdl = 0;
  int16_t result;
  try {
    FConn = std::make_unique<TVazClientNamedPipe>(ServerName(), kPipeName);
    // The limit is set before connecting, so it already holds when the reply to the logon is
    // awaited.
    FConn->SetReadTimeout(FServerTimeout);
    FConn->Connect();
    BeginRequest(1);
    FFormatter->WriteZTWideString(DatabaseName());
    FFormatter->WriteInt16(kClientVersion);
    FFormatter->WriteInt16(kClientVersion2);
    result = SendRequest();
    // A 0 from SendRequest means that the final reply has come and its two header words are
    // consumed, so the next word is the session handle or an error code.
    if (result == 0) result = FFormatter->ReadInt16();
  } catch (...) {
    result = Timeout();
  }
  // A result of 0 is treated like a refusal: no handle is kept and the pipe is closed. The
  // connection may also be nil here, if creating it was what failed.
  if (result > 0) {
    FRemoteSessHdl = result;
  } else if (FConn != nullptr) {
    FConn->Disconnect();
  }
  return result;
}

void TVazRemoteSession::Uninitialize() {
  // No request is sent; the pipe object is just released. SendRequest then finds no connection and
  // returns the time-out code.
  FConn.reset();
  FRemoteSessHdl = 0;
}

void TVazRemoteSession::SetServerTimeout(int32_t milliseconds) {
  // The value is stored as well as applied, so that a later Initialize gives it to the new
  // connection.
  FServerTimeout = milliseconds;
  if (FConn != nullptr) FConn->SetReadTimeout(milliseconds);
}

// ---- handles ------------------------------------------------------------------------------

int16_t TVazRemoteSession::ToLocalHandle(int16_t h) const {
  // The upper part of a local table handle is the local session, the lower part the server's
  // number: in session 2, server handle 261 has the low part 5 and becomes 2 * 256 + 5 = 517.
  // Values of 0 or less are results, not handles, and pass through unchanged.
  return h <= 0 ? h : static_cast<int16_t>(FLocalSessHdl * 256 + h % 256);
}

int16_t TVazRemoteSession::ToLocalRltnHandle(int16_t h) const {
  // Relation handles count sessions from 0, hence the subtraction: in local session 2, a low part
  // of 5 gives 1 * 256 + 5 = 261. This keeps them apart from the session's table handles, where
  // the same part gives 517.
  return h <= 0 ? h : static_cast<int16_t>((FLocalSessHdl - 1) * 256 + h % 256);
}

// Undoes ToLocalHandle as far as the server needs it: 517 becomes 5. The remainder keeps the sign
// of its operand, so an invalid handle such as -3 stays -3.
int16_t TVazRemoteSession::ToServerHandle(int16_t h) { return static_cast<int16_t>(h % 256); }

int16_t TVazRemoteSession::ToServerRltnHandle(int16_t h) const {
  // An invalid handle stays invalid rather than naming the session's first relation.
  return h <= 0 ? h : static_cast<int16_t>((FRemoteSessHdl - 1) * 256 + h % 256);
}

// ---- one request --------------------------------------------------------------------------

void TVazRemoteSession::BeginRequest(int16_t code) {
  // The stream still holds the last reply. Emptying it first matters because SendRequest sends the
  // stream's full size, so leftover bytes would go out behind a shorter request.
  FStream->SetPosition(0);
  FStream->SetSize(0);
  FFormatter->WriteInt16(kRequestMarker);
  FFormatter->WriteInt16(code);
  // ReceiveReply compares the code of an incoming message with this one to see that it answers the
  // current request.
  FLastRequestNo = code;
}

// Sends the stream and waits for the final reply. It returns 0 with the stream standing at the
// reply's first value, or an error code. The request is overwritten by the reply, so it cannot be
// sent again from the stream.
int16_t TVazRemoteSession::SendRequest(TVazProgressFunc2 progress, void* user_data) {
  if (FConn == nullptr) return Timeout();
  try {
    FConn->SendBuffer(FStream->Memory(), static_cast<int32_t>(FStream->GetSize()));
  } catch (...) {
    FConn->Disconnect();  // what the server got of the request is unknown
    return Timeout();
  }
  // A long request may send a series of progress messages before its final reply. The loop handles
  // them one after another and ends with the final reply or the first error; the read time-out
  // applies to each message, not to the whole wait.
  for (;;) {
    const int16_t reply = ReceiveReply();
    if (reply != 1) return reply;
    // Two 32-bit numbers must follow the header. Testing this first gives the caller an error
    // code, where the formatter would raise an exception.
    if (FStream->GetSize() - FStream->Position() < 8) return CommunicationError();
    const int32_t achieved = FFormatter->ReadInt32();
    const int32_t total = FFormatter->ReadInt32();
    // The function runs in the middle of the request, with the stream still in use, so requests it
    // makes through TCall are refused by the in-flight flag. Without a function the numbers are
    // read and dropped.
    if (progress != nullptr) progress(achieved, total, user_data);
  }
}

int16_t TVazRemoteSession::ReceiveMessage() {
  if (FConn == nullptr) return Timeout();
  int32_t received;
  try {
    // The message lands in the same stream that held the request.
    received = FConn->ReceiveMessage(*FStream);
  } catch (...) {
    // A time-out leaves the reply on its way: closing the connection keeps it
    // from passing for the reply to a later request.
    FConn->Disconnect();
    return Timeout();
  }
  FStream->SetPosition(0);
  // An empty message has no header to judge, so it is reported as a time-out, like a failed
  // receive. The position is moved to the start first because reading begins there.
  return received > 0 ? 0 : Timeout();
}

// Receives one message and classifies it: 0 for the final reply, 1 for a progress message, another
// value for an error. The 1 is meant for the loop in SendRequest and does not reach the callers.
int16_t TVazRemoteSession::ReceiveReply() {
  const int16_t received = ReceiveMessage();
  if (received != 0) return received;
  // The kind and the code take two bytes each, so a shorter message cannot be read and is reported
  // as an error instead of raising.
  if (FStream->GetSize() < 4) return CommunicationError();
  const int16_t kind = FFormatter->ReadInt16();
  const int16_t code = FFormatter->ReadInt16();
  // The code has to match before the kind is looked at, so that even a well-formed reply to a
  // different request is not taken for this one.
  if (code != FLastRequestNo) return CommunicationError();
  if (kind == kFinalReply) return 0;
  if (kind == kProgressReply) return 1;
  return CommunicationError();
}

// ---- server -------------------------------------------------------------------------------

namespace {

// Declared noreturn so that callers can test and raise on one line and go on with a valid result
// below it.
[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

}  // namespace

// A transport failure arrives in Result too, so the caller sees a negative code in place of the
// version.
int16_t TVazRemoteSession::VazGetVersion() { return static_cast<int16_t>(TCall::Run(*this, 2, {}).Result); }

int16_t TVazRemoteSession::VazGetErrorMsg(int16_t vaz_error, std::u16string& error_msg, int32_t max_len) {
  // The limit is used twice: it is sent so that the server knows the room there is, and it caps
  // the text again when the reply is read. Many text requests below follow this pattern.
  return static_cast<int16_t>(TCall::Run(*this, 3, {vaz_error, max_len}, {TText{&error_msg, max_len}}).Result);
}

std::u16string TVazRemoteSession::GetHomeDirectory() {
  std::u16string text;
  // Just the transport is tested, so a negative result from the server does not raise here; the
  // text is then whatever the reply delivered, or empty if it delivered none.
  if (TCall::Run(*this, 4, {}, {TText{&text, INT32_MAX}}).Transport < 0) Raise("Communication error");
  return text;
}

void TVazRemoteSession::SetHomeDirectory(const std::u16string& value) {
  const auto r = TCall::Run(*this, 5, {value});
  // The transport is tested before the result because a transport failure also sets Result to a
  // negative code; the other way round, a lost connection would be reported as an invalid value.
  if (r.Transport < 0) Raise("Communication error");
  if (r.Result < 0) Raise("Cannot define home directory - value is invalid.");
}

int16_t TVazRemoteSession::GetLogLevel() {
  const auto r = TCall::Run(*this, 6, {});
  if (r.Transport < 0) Raise("Communication error");
  if (r.Result < 0) Raise("VivedAZ error");
  // The result itself is the value asked for, which is why negative numbers have to be ruled out
  // first: they are error codes.
  return static_cast<int16_t>(r.Result);
}

void TVazRemoteSession::SetLogLevel(int16_t level) {
  const auto r = TCall::Run(*this, 7, {level});
  if (r.Transport < 0) Raise("Cannot define log level.");
  if (r.Result < 0) Raise("Cannot define log level - value is invalid.");
}

int16_t TVazRemoteSession::GetThreadCount() {
  const auto r = TCall::Run(*this, 8, {});
  if (r.Transport < 0) Raise("Communication error");
  if (r.Result < 0) Raise("VivedAZ error");
  return static_cast<int16_t>(r.Result);
}

void TVazRemoteSession::SetThreadCount(int16_t count) {
  const auto r = TCall::Run(*this, 9, {count});
  if (r.Transport < 0) Raise("Cannot define thread count - communication problem.");
  if (r.Result < 0) Raise("Cannot define thread count - value is invalid.");
}

std::u16string TVazRemoteSession::GetDatabaseNames() {
  std::u16string text;
  // Unlike the other property getters, this one answers a communication failure with an empty text
  // and does not raise, so an empty text does not prove that the server has no names.
  if (TCall::Run(*this, 10, {}, {TText{&text, INT32_MAX}}).Transport != 0) return {};
  return text;
}

void TVazRemoteSession::SetDatabaseNames(const std::u16string& value) {
  const auto r = TCall::Run(*this, 11, {value});
  if (r.Transport < 0) Raise("Communication error");
  if (r.Result < 0) Raise("Cannot define database names - value is invalid.");
}

// ---- generic table requests -----------------------------------------------------------------

int16_t TVazRemoteSession::VazGenericInt16(int16_t request, int16_t table_hdl) {
  // The caller picks the request by number. Its row must take one argument besides the session
  // handle, the table handle, and must read no values beyond the result; otherwise Run raises
  // logic_error.
  return static_cast<int16_t>(TCall::Run(*this, request, {table_hdl}).Result);
}

int32_t TVazRemoteSession::VazGenericInt32(int16_t request, int16_t table_hdl) {
  return TCall::Run(*this, request, {table_hdl}).Result;
}

// The result of a request whose row reads an I16 result.
#define VAZ_R16(...) static_cast<int16_t>(TCall::Run(*this, __VA_ARGS__).Result)
// The macros are variadic because the braced lists contain commas, which the preprocessor takes as
// argument separators. They drop Transport, so a lost connection reaches the caller as a negative
// result.
#define VAZ_R32(...) TCall::Run(*this, __VA_ARGS__).Result

// ---- session requests -----------------------------------------------------------------------

int16_t TVazRemoteSession::VazSessCreateDatabase(int16_t, int16_t db_type, const std::u16string& db_name,
                                                 int16_t management_level, int16_t security_level,
                                                 const std::u16string& key) {
  // The first parameter is left unnamed because it is not used: where a row asks for the session,
  // Run writes the remote handle that Initialize obtained. This holds for the session requests
  // below as well.
  return VAZ_R16(1000, {db_type, db_name, management_level, security_level, key});
}

int16_t TVazRemoteSession::VazSessOpenDb(int16_t, const std::u16string& location, const std::u16string& user_name,
                                         const std::u16string& password, uint16_t attributes) {
  // The server part of the location concerns this side and is cut off: "sales@host" sends "sales".
  // A location without an "@" is sent whole.
  return VAZ_R16(1001, {location.substr(0, location.find(u'@')), user_name, password, attributes});
}

int16_t TVazRemoteSession::VazSessCloseDb(int16_t) { return VAZ_R16(1002, {}); }
int16_t TVazRemoteSession::VazSessDelete(int16_t) { return VAZ_R16(1003, {}); }
int16_t TVazRemoteSession::VazSessIsSingleFile(int16_t) { return VAZ_R16(1004, {}); }

int32_t TVazRemoteSession::VazSessGetTableNames(std::u16string& table_names, int32_t max_len) {
  return VAZ_R32(1006, {max_len}, {TText{&table_names, max_len}});
}

int16_t TVazRemoteSession::VazSessGetRltnHdl(int16_t, int16_t index) { return VAZ_R16(1007, {index}); }
int16_t TVazRemoteSession::VazSessSetPrimaryRltn(int16_t, int16_t rltn_hdl) { return VAZ_R16(1008, {rltn_hdl}); }

int16_t TVazRemoteSession::VazSessGetLastError(int16_t, int16_t& err_code, std::u16string& err_msg, int32_t max_len) {
  // The destinations stand in the order of the reply, first the code and then its text. They must
  // not be swapped, since Read gives them out from left to right.
  return VAZ_R16(1009, {max_len}, {&err_code, TText{&err_msg, max_len}});
}

int16_t TVazRemoteSession::VazSessGetLastErrorPos(int16_t, std::u16string& err_msg, int32_t max_len) {
  return VAZ_R16(1010, {max_len}, {TText{&err_msg, max_len}});
}

int16_t TVazRemoteSession::VazSessOpenTable(int16_t, const std::u16string& table_name, const std::u16string& key,
                                            uint16_t rights, bool with_rel_tables, bool force) {
  // The two booleans travel as integers up to Write, where the row decides whether they go out as
  // one byte or as a two-byte word.
  return VAZ_R16(1011, {table_name, key, rights, with_rel_tables, force});
}

int16_t TVazRemoteSession::VazSessRenameTable(int16_t, const std::u16string& old_table_name,
                                              const std::u16string& new_table_name, const std::u16string& key) {
  return VAZ_R16(1012, {old_table_name, new_table_name, key});
}

int16_t TVazRemoteSession::VazSessSetSystemSettings(int16_t, int32_t ind_page_size, int32_t blob_block_size) {
  return VAZ_R16(1013, {ind_page_size, blob_block_size});
}

int16_t TVazRemoteSession::VazSessBeginTransaction(int16_t) { return VAZ_R16(1015, {}); }
int16_t TVazRemoteSession::VazSessCancelTransaction(int16_t) { return VAZ_R16(1016, {}); }
int16_t TVazRemoteSession::VazSessEndTransaction(int16_t) { return VAZ_R16(1017, {}); }
int16_t TVazRemoteSession::VazSessAddTable(int16_t, const std::u16string& table_path) {
  return VAZ_R16(1018, {table_path});
}
int16_t TVazRemoteSession::VazSessCheckStaticLink(int16_t, const std::u16string& source) {
  return VAZ_R16(1019, {source});
}
int16_t TVazRemoteSession::VazSessCloseUnneededTables(int16_t) { return VAZ_R16(1020, {}); }
int16_t TVazRemoteSession::VazSessDeleteTable(int16_t, const std::u16string& path_name, const std::u16string& key) {
  return VAZ_R16(1021, {path_name, key});
}
int16_t TVazRemoteSession::VazSessExistsTable(int16_t, const std::u16string& table_name) {
  return VAZ_R16(1022, {table_name});
}
int16_t TVazRemoteSession::VazSessCheckTable(int16_t, int16_t rltn_hdl, TVazProgressFunc) {
  return VAZ_R16(1023, {rltn_hdl});
}
int16_t TVazRemoteSession::VazSessCompressDatabase(int16_t) { return VAZ_R16(1024, {}); }
int16_t TVazRemoteSession::VazSessDeleteDatabase(int16_t, const std::u16string& db_name, const std::u16string& key) {
  return VAZ_R16(1025, {db_name, key});
}
int16_t TVazRemoteSession::VazSessGetDbInfo(int16_t, TVazDatabaseInfo& info) {
  // The record arrives as plain bytes, with its size as the limit, and no field is converted. The
  // struct's layout in memory must therefore equal the one the server sends.
  return VAZ_R16(1026, {}, {TData{&info, sizeof(info)}});
}
int16_t TVazRemoteSession::VazSessGetStaticLinks(int16_t, std::u16string& static_links, int32_t max_len) {
  // The limit is not sent with this request; it caps the text when the reply is read.
  return VAZ_R16(1027, {}, {TText{&static_links, max_len}});
}
int16_t TVazRemoteSession::VazSessRemoveTable(int16_t, const std::u16string& table_name) {
  return VAZ_R16(1028, {table_name});
}
int16_t TVazRemoteSession::VazSessCopyStructure(int16_t, const std::u16string& old_name,
                                                const std::u16string& new_name, const std::u16string& key) {
  return VAZ_R16(1029, {old_name, new_name, key});
}

int16_t TVazRemoteSession::VazSessTokenizeSelection(int16_t, std::span<const int16_t> table_hdls,
                                                    int16_t context_class_id, const std::u16string& source,
                                                    std::string& tokens, int32_t buffer_size) {
  // The tokens are bytes and not text, so they go into a TAnsi destination that keeps zero bytes
  // and does no character conversion. buffer_size is both sent and used as the limit.
  return VAZ_R16(1030, {table_hdls, context_class_id, source, buffer_size}, {TAnsi{&tokens, buffer_size}});
}

int16_t TVazRemoteSession::VazSessCreateTable(int16_t, const TVazTableInfo& table_info,
                                              const std::u16string& password, std::span<const TVazFieldSpec> fields,
                                              std::span<const TVazKeySpec> keys, std::span<const TVazCheckSpec> checks,
                                              std::span<const TVazIntegrityRuleSpec> integrity_rules) {
  // Run gets a pointer to this local struct and has written it out before it returns, so neither
  // the struct nor the caller's arrays are needed afterwards.
  const TSpecs specs{fields, keys, checks, integrity_rules};
  return VAZ_R16(1031, {static_cast<const void*>(&table_info), password, &specs});
}

int16_t TVazRemoteSession::VazCheckIndexDescription(int16_t rltn_hdl, const std::u16string& source) {
  return VAZ_R16(1032, {rltn_hdl, source});
}

int16_t TVazRemoteSession::VazIndexGetInfo(int16_t rltn_hdl, const std::u16string& index_name,
                                           TVazIndexInfoBlock& ib) {
  // The cast to void* selects the record alternative of TOut. The row's word, not the type of ib,
  // then decides which fields are filled.
  return VAZ_R16(1033, {rltn_hdl, index_name}, {static_cast<void*>(&ib)});
}

int16_t TVazRemoteSession::VazSessSetNetParams(int16_t, const TVazNetParams& params) {
  return VAZ_R16(1039, {static_cast<const void*>(&params)});
}

int16_t TVazRemoteSession::VazSessFindRltnHdl(int16_t, const std::u16string& name) { return VAZ_R16(1040, {name}); }

int16_t TVazRemoteSession::VazSessSetSettings(int16_t, bool case_sensitive, bool caret_switch,
                                              bool auto_create_indexes, int32_t locking_timeout) {
  return VAZ_R16(1041, {case_sensitive, caret_switch, auto_create_indexes, locking_timeout});
}

int16_t TVazRemoteSession::VazSessCreateStatement(int16_t) { return VAZ_R16(1042, {}); }

int16_t TVazRemoteSession::VazSessTokenize(int16_t, int16_t context_class_id, std::span<const int16_t> table_hdls,
                                           const std::u16string& source, std::string& tokens, int32_t size) {
  // The context class comes before the handles here, while VazSessTokenizeSelection sends them the
  // other way round. Each order follows its own row, so the two calls must not be made alike.
  return VAZ_R16(1050, {context_class_id, table_hdls, source, size}, {TAnsi{&tokens, size}});
}

int16_t TVazRemoteSession::VazEnableBreak(int16_t, bool on) { return VAZ_R16(1054, {on}); }

int16_t TVazRemoteSession::VazSessGetDefaultNetParams(int16_t, TVazNetParams& params) {
  return VAZ_R16(1055, {}, {static_cast<void*>(&params)});
}

int16_t TVazRemoteSession::VazSetProjectDir(int16_t, const std::string& project_dir) {
  // The path is 8-bit text and goes out as length-prefixed bytes without conversion. A wide string
  // here would not match the row's word and would raise.
  return VAZ_R16(1056, {std::string_view(project_dir)});
}

int16_t TVazRemoteSession::VazSessBackupDatabase(int16_t, int16_t db_type, const std::u16string& backup_path) {
  return VAZ_R16(1057, {db_type, backup_path});
}

// ---- relation requests ----------------------------------------------------------------------

int16_t TVazRemoteSession::VazRltnGetName(int16_t rltn_hdl, std::u16string& name, int32_t text_len, bool full_name) {
  return VAZ_R16(2000, {rltn_hdl, text_len, full_name}, {TText{&name, text_len}});
}

int16_t TVazRemoteSession::VazRltnGetParentRltn(int16_t rltn_hdl, std::u16string& parent_fields,
                                                int32_t parent_max_len, std::u16string& child_fields,
                                                int32_t child_max_len) {
  // The two limits are sent in the order of the two texts, and each text is capped by its own
  // limit when it is read back.
  return VAZ_R16(2001, {rltn_hdl, parent_max_len, child_max_len},
                 {TText{&parent_fields, parent_max_len}, TText{&child_fields, child_max_len}});
}

int16_t TVazRemoteSession::VazRltnRestructure(int16_t rltn_hdl, const TVazTableInfo& table_info,
                                              const std::u16string& new_key, std::span<const TVazFieldSpec> fields,
                                              std::span<const TVazKeySpec> keys, std::span<const TVazCheckSpec> checks,
                                              std::span<const TVazIntegrityRuleSpec> integrity_rules) {
  const TSpecs specs{fields, keys, checks, integrity_rules};
  // Takes the same four lists as creating a table, with the relation handle in front;
  // ToServerRltnHandle or ToServerHandle is applied according to the row's word.
  return VAZ_R16(2004, {rltn_hdl, static_cast<const void*>(&table_info), new_key, &specs});
}

int16_t TVazRemoteSession::VazRltnGetCheckCount(int16_t rltn_hdl) { return VAZ_R16(2005, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnGetCheckSpec(int16_t rltn_hdl, int16_t index, TVazCheckSpec& check_spec) {
  return VAZ_R16(2006, {rltn_hdl, index}, {TData{&check_spec, sizeof(check_spec)}});
}

int16_t TVazRemoteSession::VazRltnGetFullTextIndexCount(int16_t rltn_hdl) { return VAZ_R16(2007, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnGetFulltextIndexSpec(int16_t rltn_hdl, int16_t index_no,
                                                       TVazFullTextIndexSpec& spec) {
  return VAZ_R16(2008, {rltn_hdl, index_no}, {static_cast<void*>(&spec)});
}

int16_t TVazRemoteSession::VazRltnGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) {
  return VAZ_R16(2009, {rltn_hdl, max_len}, {TText{&names, max_len}});
}

int16_t TVazRemoteSession::VazRltnFullTextIndexGetIndexNames(int16_t rltn_hdl, std::u16string& names,
                                                             int32_t max_len) {
  return VAZ_R16(2010, {rltn_hdl, max_len}, {TText{&names, max_len}});
}

int16_t TVazRemoteSession::VazRltnGetIndexDesc(int16_t rltn_hdl, const std::u16string& name, std::u16string& desc,
                                               int32_t max_len, bool readable, bool include_len) {
  return VAZ_R16(2011, {rltn_hdl, name, max_len, readable, include_len}, {TText{&desc, max_len}});
}

int16_t TVazRemoteSession::VazRltnCreateIndex(int16_t rltn_hdl, const std::u16string& name,
                                              const std::u16string& desc, bool must_be_unique) {
  return VAZ_R16(2012, {rltn_hdl, name, desc, must_be_unique});
}

int16_t TVazRemoteSession::VazRltnDeleteIndex(int16_t rltn_hdl, const std::u16string& name) {
  return VAZ_R16(2013, {rltn_hdl, name});
}

int16_t TVazRemoteSession::VazRltnGetTableInfo(int16_t rltn_hdl, TVazTableInfo& table_info) {
  return VAZ_R16(2015, {rltn_hdl}, {static_cast<void*>(&table_info)});
}

int16_t TVazRemoteSession::VazRltnDeleteFulltextIndex(int16_t rltn_hdl, const std::u16string& index_name) {
  return VAZ_R16(2016, {rltn_hdl, index_name});
}

int16_t TVazRemoteSession::VazRltnGetIntegrityRuleCount(int16_t rltn_hdl) { return VAZ_R16(2017, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnGetIntegrityRuleSpec(int16_t rltn_hdl, int16_t index,
                                                       TVazIntegrityRuleSpec& rule_spec) {
  return VAZ_R16(2018, {rltn_hdl, index}, {static_cast<void*>(&rule_spec)});
}

int16_t TVazRemoteSession::VazRltnGetMasterLink(int16_t rltn_hdl, int16_t master_rltn_hdl,
                                                std::u16string& parent_index_desc, int32_t parent_max_len,
                                                std::u16string& child_index_desc, int32_t child_max_len) {
  return VAZ_R16(2019, {rltn_hdl, master_rltn_hdl, parent_max_len, child_max_len},
                 {TText{&parent_index_desc, parent_max_len}, TText{&child_index_desc, child_max_len}});
}

int16_t TVazRemoteSession::VazRltnRefreshIndex(int16_t rltn_hdl, const std::u16string& index_name) {
  return VAZ_R16(2020, {rltn_hdl, index_name});
}

int16_t TVazRemoteSession::VazRltnIsAdlRltn(int16_t rltn_hdl) { return VAZ_R16(2021, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnCreateFullTextIndex(int16_t rltn_hdl, TVazFullTextDefinition& definition) {
  // The definition is both source and destination: its fields are written before the request is
  // sent, and bytes of the reply are then copied over the same struct. A caller that still needs
  // the original values must keep a copy.
  return VAZ_R16(2022, {rltn_hdl, static_cast<const void*>(&definition)}, {TData{&definition, sizeof(definition)}});
}

int16_t TVazRemoteSession::VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name,
                                                       const std::u16string& fields, const std::u16string& dictionary,
                                                       const std::u16string& separators,
                                                       TVazProgressFunc2 progress_func, void* progress_param) {
  // The empty braces stand for the reply destinations, of which there are none, so that the
  // progress function lands in its own parameter. It is called from within SendRequest, before
  // this call returns.
  return VAZ_R16(2023, {rltn_hdl, name, fields, dictionary, separators}, {}, progress_func, progress_param);
}

int16_t TVazRemoteSession::VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name,
                                                       TVazProgressFunc2 progress_func, void* progress_param) {
  return VAZ_R16(2024, {rltn_hdl, index_name}, {}, progress_func, progress_param);
}

// The count is returned as a full 32-bit number, and a negative value is an error code.
int32_t TVazRemoteSession::VazRltnRecordCount(int16_t rltn_hdl) { return VAZ_R32(2025, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnFullTextIndexGetRelationNames(int16_t rltn_hdl, int16_t index_hdl,
                                                                std::u16string& names, int32_t max_len) {
  return VAZ_R16(2026, {rltn_hdl, index_hdl, max_len}, {TText{&names, max_len}});
}

int16_t TVazRemoteSession::VazRltnGetInfo(int16_t rltn_hdl, TVazRltnInfo& info) {
  return VAZ_R16(2027, {rltn_hdl}, {TData{&info, sizeof(info)}});
}

int16_t TVazRemoteSession::VazRltnClose(int16_t rltn_hdl) { return VAZ_R16(2028, {rltn_hdl}); }

int16_t TVazRemoteSession::VazRltnGetRelationTableName(int16_t rltn_hdl, const std::u16string& field_name,
                                                       std::u16string& table_name, int32_t max_len) {
  return VAZ_R16(2030, {rltn_hdl, field_name, max_len}, {TText{&table_name, max_len}});
}

int16_t TVazRemoteSession::VazRltnActivateEditLocks(int16_t rltn_hdl, bool value) {
  return VAZ_R16(2033, {rltn_hdl, value});
}

// ---- table requests -------------------------------------------------------------------------

int16_t TVazRemoteSession::VazTableCreate(int16_t rltn_hdl, const std::u16string& name) {
  return VAZ_R16(3000, {rltn_hdl, name});
}
int16_t TVazRemoteSession::VazTableDelete(int16_t table_hdl) { return VAZ_R16(3001, {table_hdl}); }

int32_t TVazRemoteSession::VazTableFindLinkedRecordId(int16_t table_hdl, int16_t field_no,
                                                      const std::u16string& id_info, int16_t& match_kind) {
  // match_kind is written when the reply carries it; after an error it may still hold the caller's
  // value, so the result has to be looked at first.
  return VAZ_R32(3009, {table_hdl, field_no, id_info}, {&match_kind});
}

int16_t TVazRemoteSession::VazTableGetAccess(int16_t table_hdl, std::u16string& access_name, int32_t text_len) {
  // As with the static links, the server is not told the limit; the text is cut to text_len on
  // this side.
  return VAZ_R16(3010, {table_hdl}, {TText{&access_name, text_len}});
}

int16_t TVazRemoteSession::VazTableGetAccessIndex(int16_t table_hdl) { return VAZ_R16(3011, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetNumFields(int16_t table_hdl) { return VAZ_R16(3014, {table_hdl}); }
int32_t TVazRemoteSession::VazTableMoveBy(int16_t table_hdl, int32_t delta) {
  return VAZ_R32(3021, {table_hdl, delta});
}
int32_t TVazRemoteSession::VazTableMark(int16_t table_hdl, const std::u16string& expression, int16_t mode) {
  return VAZ_R32(3023, {table_hdl, expression, mode});
}
int32_t TVazRemoteSession::VazTableSetRecNo(int16_t table_hdl, int32_t rec_no) {
  return VAZ_R32(3024, {table_hdl, rec_no});
}
int16_t TVazRemoteSession::VazTableGetFieldSpec(int16_t table_hdl, int16_t field_no, TVazFieldSpec& field_spec) {
  return VAZ_R16(3025, {table_hdl, field_no}, {static_cast<void*>(&field_spec)});
}
int16_t TVazRemoteSession::VazTableAppendWithIDInfo(int16_t table_hdl, const std::u16string& id_info) {
  return VAZ_R16(3027, {table_hdl, id_info});
}
int16_t TVazRemoteSession::VazTableAppendLinked(int16_t linked_hdl, int16_t primary_hdl) {
  return VAZ_R16(3028, {linked_hdl, primary_hdl});
}

int16_t TVazRemoteSession::VazTableBatchMove(int16_t, int16_t, const std::u16string&, const void*, int16_t, bool) {
  return NotYetImplemented();
}
int16_t TVazRemoteSession::VazTableSetMarks(int16_t, const int32_t*, int32_t) { return NotYetImplemented(); }
int32_t TVazRemoteSession::VazTableGetMarks(int16_t, int32_t*) { return NotYetImplemented(); }

int16_t TVazRemoteSession::VazTableRecalc(int16_t table_hdl) { return VAZ_R16(3030, {table_hdl}); }
int16_t TVazRemoteSession::VazTableClearRange(int16_t table_hdl) { return VAZ_R16(3031, {table_hdl}); }
int16_t TVazRemoteSession::VazTableClone(int16_t table_hdl) { return VAZ_R16(3032, {table_hdl}); }

int16_t TVazRemoteSession::VazTableCompareBookmarks(int16_t table_hdl, const std::u16string& index_name,
                                                    int32_t bookmark1, int32_t bookmark2) {
  return VAZ_R16(3033, {table_hdl, index_name, bookmark1, bookmark2});
}

int16_t TVazRemoteSession::VazTableSetRange(int16_t table_hdl, const void* range_lower, const void* range_upper,
                                            int32_t buffer_size, int32_t field_count_start,
                                            int32_t field_count_end) {
  // The size goes out on its own and again as the prefix of each range buffer, so both buffers
  // must hold at least buffer_size bytes.
  return VAZ_R16(3035, {table_hdl, buffer_size, TBytes{range_lower, buffer_size}, TBytes{range_upper, buffer_size},
                        field_count_start, field_count_end});
}

int16_t TVazRemoteSession::VazTableSetWideBlob(int16_t table_hdl, int16_t field_no, const char16_t* text,
                                               int32_t len) {
  // The length is turned from units into bytes and limited to 65519 bytes: 32759 units give 65518
  // and pass, while 32760 give 65520 and an empty blob is sent instead. The product is formed in
  // 64 bits so that a large len cannot overflow before the comparison.
  const int32_t bytes = text != nullptr && len > 0 && int64_t{len} * 2 <= 65519 ? len * 2 : 0;
  // The bytes sent begin one unit after text, so the caller's buffer has to hold len + 1 units.
  // With nothing to send, the pointer is nil and just the zero length goes out.
  return VAZ_R16(3036, {table_hdl, field_no, TBytes{bytes > 0 ? text + 1 : nullptr, bytes}});
}

int16_t TVazRemoteSession::VazTableSetWordFilter(int16_t table_hdl, const std::u16string& fulltext_index_name,
                                                 const std::u16string& words, int16_t mode) {
  return VAZ_R16(3037, {table_hdl, fulltext_index_name, words, mode});
}

int16_t TVazRemoteSession::VazTableGetMaxStrLen(int16_t table_hdl, uint16_t field) {
  return VAZ_R16(3039, {table_hdl, field});
}
int16_t TVazRemoteSession::VazTableLock(int16_t table_hdl, int16_t lock_type, int32_t time_out) {
  return VAZ_R16(3040, {table_hdl, lock_type, time_out});
}
int32_t TVazRemoteSession::VazTableGotoAutoNo(int16_t table_hdl, int32_t auto_no) {
  return VAZ_R32(3041, {table_hdl, auto_no});
}
int32_t TVazRemoteSession::VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart) {
  return VAZ_R32(3042, {table_hdl, delta, restart});
}

int32_t TVazRemoteSession::VazTableExportToVaz(int16_t table_hdl, const std::u16string& path_name,
                                               std::span<const int16_t> target_columns,
                                               const std::u16string& condition) {
  // The column numbers travel in the same argument kind as handle lists, a span of 16-bit numbers;
  // the row's word decides whether they are sent raw or taken modulo 256.
  return VAZ_R32(3043, {table_hdl, path_name, target_columns, condition});
}

int16_t TVazRemoteSession::VazTableGetFieldName(int16_t table_hdl, int16_t field_no, std::u16string& name,
                                                int32_t max_len) {
  return VAZ_R16(3045, {table_hdl, field_no, max_len}, {TText{&name, max_len}});
}

int16_t TVazRemoteSession::VazTableGetBaseField(int16_t table_hdl, int16_t field_no, std::u16string& table_name,
                                                int32_t table_name_max_len, std::u16string& column_name,
                                                int32_t column_name_max_len) {
  return VAZ_R16(3046, {table_hdl, field_no, table_name_max_len, column_name_max_len},
                 {TText{&table_name, table_name_max_len}, TText{&column_name, column_name_max_len}});
}

int16_t TVazRemoteSession::VazTableDeleteMarkedRecs(int16_t table_hdl, bool do_trans) {
  return VAZ_R16(3049, {table_hdl, do_trans});
}
int16_t TVazRemoteSession::VazTableSetAccess(int16_t table_hdl, const std::u16string& name, bool switch_marks) {
  return VAZ_R16(3050, {table_hdl, name, switch_marks});
}

int32_t TVazRemoteSession::VazTableGetWideBlob(int16_t table_hdl, int16_t field_no, void* blob_buffer,
                                               int32_t max_len) {
  // The reply carries a number before the data that is not needed here, so a nil destination reads
  // past it. The buffer receives at most max_len bytes, and a negative limit counts as 0.
  return VAZ_R32(3051, {table_hdl, field_no, max_len},
                 {static_cast<int32_t*>(nullptr), TData{blob_buffer, std::max(max_len, 0)}});
}

int16_t TVazRemoteSession::VazTableGetRltnHdl(int16_t table_hdl) { return VAZ_R16(3052, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetIdInfo(int16_t table_hdl, std::u16string& id_info, int32_t max_len) {
  return VAZ_R16(3053, {table_hdl, max_len}, {TText{&id_info, max_len}});
}
int32_t TVazRemoteSession::VazTableGetAutoNo(int16_t table_hdl) { return VAZ_R32(3054, {table_hdl}); }
int16_t TVazRemoteSession::VazTableCheckReplacement(int16_t table_hdl, const std::u16string& replacement) {
  return VAZ_R16(3055, {table_hdl, replacement});
}
int32_t TVazRemoteSession::VazTableReplace(int16_t table_hdl, const std::u16string& selection,
                                           const std::u16string& replacement, bool do_trans) {
  return VAZ_R32(3056, {table_hdl, selection, replacement, do_trans});
}
int32_t TVazRemoteSession::VazTableGetNumMarks(int16_t table_hdl) { return VAZ_R32(3057, {table_hdl}); }

int32_t TVazRemoteSession::VazTableLocateRec1(int16_t table_hdl, const std::u16string& index_name,
                                              const std::u16string& index_str, int16_t index_item_count,
                                              bool& exact_match) {
  return VAZ_R32(3058, {table_hdl, index_name, index_str, index_item_count}, {&exact_match});
}

int32_t TVazRemoteSession::VazTableLocateRec2(int16_t table_hdl, const std::u16string& index_name,
                                              const void* record_buffer, int32_t item_count, bool& exact) {
  // The number of bytes to send from record_buffer is asked of the server first, so this call
  // costs two exchanges and the buffer must be at least that large. A negative answer is an error
  // and is returned before the buffer is touched.
  const int16_t size = VazGenericInt16(3085, table_hdl);
  if (size < 0) return size;
  // exact goes both ways: its value on entry is sent as the last argument, and the reply
  // overwrites it.
  return VAZ_R32(3059, {table_hdl, index_name, size, TBytes{record_buffer, size}, item_count, exact}, {&exact});
}

int16_t TVazRemoteSession::VazTableGetUsage(int16_t table_hdl, TVazTableUsage& table_usage) {
  // The count the server gives is bounded by the record.
  int32_t m = 0;
  // The first destination stores the server's count in m, and the second reads m as its bound, so
  // their order matters. A count of 1000 still copies no more than the size of the record.
  return VAZ_R16(3060, {table_hdl}, {&m, TData{&table_usage, sizeof(table_usage), &m}});
}

int16_t TVazRemoteSession::VazTableToggleMark(int16_t table_hdl) { return VAZ_R16(3061, {table_hdl}); }
int16_t TVazRemoteSession::VazTableUnlock(int16_t table_hdl, int16_t lock_type) {
  return VAZ_R16(3062, {table_hdl, lock_type});
}
int16_t TVazRemoteSession::VazTableUnmark(int16_t table_hdl) { return VAZ_R16(3063, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetRltnName(int16_t table_hdl, std::u16string& rltn_name, int32_t max_len,
                                               bool full_name) {
  return VAZ_R16(3064, {table_hdl, max_len, full_name}, {TText{&rltn_name, max_len}});
}
int16_t TVazRemoteSession::VazTableIsMarked(int16_t table_hdl, int32_t rec_no) {
  return VAZ_R16(3065, {table_hdl, rec_no});
}
int16_t TVazRemoteSession::VazTableGetFieldNo(int16_t table_hdl, const std::u16string& name) {
  return VAZ_R16(3066, {table_hdl, name});
}

int16_t TVazRemoteSession::VazTableCreateRelTable(int16_t table_hdl, const void* record_buf,
                                                  const std::u16string& field_name) {
  // As in VazTableLocateRec2, the server gives the number of bytes to send, and record_buf must
  // hold that many.
  const int16_t size = VazGenericInt16(3085, table_hdl);
  if (size < 0) return size;
  return VAZ_R16(3067, {table_hdl, size, TBytes{record_buf, size}, field_name});
}

int16_t TVazRemoteSession::VazTableCreateLinkedTable(int16_t table_hdl, int16_t rltn_hdl, int16_t rec_no,
                                                     const std::u16string& static_link,
                                                     const std::u16string& sort_by) {
  return VAZ_R16(3068, {table_hdl, rltn_hdl, rec_no, static_link, sort_by});
}

int16_t TVazRemoteSession::VazTableTokenize(int16_t table_hdl, const std::string& tokens,
                                            const std::u16string& source, int32_t size) {
  return VAZ_R16(3069, {table_hdl, std::string_view(tokens), source, size});
}

int16_t TVazRemoteSession::VazTableChangeRelEntry(int16_t table_hdl, int32_t prim_auto_no, int32_t old_auto_no,
                                                  int32_t new_auto_no) {
  return VAZ_R16(3070, {table_hdl, prim_auto_no, old_auto_no, new_auto_no});
}

int32_t TVazRemoteSession::VazTableMarkDoubles(int16_t table_hdl) { return VAZ_R32(3071, {table_hdl}); }

int32_t TVazRemoteSession::VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search,
                                                bool and_marks) {
  // The search description is sent as the bytes it has in memory behind a length prefix, not field
  // by field, so changing the struct changes the message.
  return VAZ_R32(3072, {table_hdl, TBytes{&search, sizeof(search)}, and_marks});
}

int16_t TVazRemoteSession::VazTableLink(int16_t table_hdl, int16_t master_table_hdl, int32_t rec_no,
                                        const std::u16string& static_link, const std::u16string& sort_by) {
  return VAZ_R16(3073, {table_hdl, master_table_hdl, rec_no, static_link, sort_by});
}

int16_t TVazRemoteSession::VazTableSetNextRecordId(int16_t table_hdl, int16_t field_no, int32_t record_id) {
  return VAZ_R16(3074, {table_hdl, field_no, record_id});
}
int16_t TVazRemoteSession::VazTableAppendDuplicate(int16_t table_hdl) { return VAZ_R16(3075, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetRecord(int16_t table_hdl, void* buffer, int32_t rec_buf_size) {
  // rec_buf_size tells the server how much is wanted and also limits the copy, so a longer reply
  // does not run past the buffer.
  return VAZ_R16(3086, {table_hdl, rec_buf_size}, {TData{buffer, rec_buf_size}});
}
int16_t TVazRemoteSession::VazTableSetRecord(int16_t table_hdl, const void* buffer, int32_t rec_buf_size) {
  // The size goes out twice, as a value of its own and as the prefix of the bytes; both come from
  // the same parameter and so agree.
  return VAZ_R16(3088, {table_hdl, rec_buf_size, TBytes{buffer, rec_buf_size}});
}
int16_t TVazRemoteSession::VazTableEmpty(int16_t table_hdl) { return VAZ_R16(3089, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetEnumValue(int16_t table_hdl, int16_t field_no, const std::u16string& enum_str) {
  return VAZ_R16(3090, {table_hdl, field_no, enum_str});
}
int16_t TVazRemoteSession::VazTableGetDataType(int16_t table_hdl, int16_t field_no) {
  return VAZ_R16(3094, {table_hdl, field_no});
}
int16_t TVazRemoteSession::VazTableSetAutoNo(int16_t table_hdl, int32_t auto_no) {
  return VAZ_R16(3096, {table_hdl, auto_no});
}
int16_t TVazRemoteSession::VazTableActivateFilter(int16_t table_hdl, bool active) {
  return VAZ_R16(3100, {table_hdl, active});
}
int16_t TVazRemoteSession::VazTableSetIndex(int16_t table_hdl, const std::u16string& index_name, bool reverse) {
  return VAZ_R16(3108, {table_hdl, index_name, reverse});
}
int16_t TVazRemoteSession::VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode,
                                                bool background) {
  return VAZ_R16(3109, {table_hdl, sql_filter, mode, background});
}
int32_t TVazRemoteSession::VazTableSetSequenceNo(int16_t table_hdl, int32_t sequence_no) {
  return VAZ_R32(3111, {table_hdl, sequence_no});
}
int16_t TVazRemoteSession::VazTableSortMarkedRecs(int16_t table_hdl, const std::u16string& index_desc) {
  return VAZ_R16(3112, {table_hdl, index_desc});
}
int16_t TVazRemoteSession::VazTableGetRltnVersion(int16_t table_hdl) { return VAZ_R16(3115, {table_hdl}); }
int16_t TVazRemoteSession::VazTableGetLinkInfo1(int16_t table_hdl, int16_t field_no, int32_t record_id,
                                                std::u16string& link_info, int32_t max_len) {
  return VAZ_R16(3116, {table_hdl, field_no, record_id, max_len}, {TText{&link_info, max_len}});
}
int16_t TVazRemoteSession::VazTableRefresh(int16_t table_hdl, bool check_net) {
  return VAZ_R16(3117, {table_hdl, check_net});
}
int16_t TVazRemoteSession::VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition,
                                              int16_t mode) {
  return VAZ_R16(3118, {table_hdl, search_condition, mode});
}
int16_t TVazRemoteSession::VazTableSetSortOrder(int16_t table_hdl, const std::u16string& sort_order) {
  return VAZ_R16(3119, {table_hdl, sort_order});
}

// ---- blobs -----------------------------------------------------------------------------------

int32_t TVazRemoteSession::VazTableInitGetBlob(int16_t table_hdl, int16_t field_no, int32_t max_size,
                                               int16_t& blob_type) {
  // First step of reading a blob. VazTablePerformGetBlob then fetches the bytes and sends the
  // closing request.
  return VAZ_R32(3500, {table_hdl, field_no, max_size}, {&blob_type});
}

// Fetches a blob in pieces into one buffer, which must hold size bytes. Returns 0 when the pieces
// and the closing request went through, and otherwise a negative code.
int16_t TVazRemoteSession::VazTablePerformGetBlob(int16_t table_hdl, void* blob, int32_t size) {
  int16_t failed = 0;
  for (int32_t offset = 0; offset < size; offset += kGetBlobChunk) {
    // The last piece is whatever is left: with a chunk of 1000 and a size of 2500, the offsets are
    // 0, 1000 and 2000 and the lengths 1000, 1000 and 500.
    const int32_t chunk = std::min(kGetBlobChunk, size - offset);
    // Each piece is a request of its own that names its offset. The number in front of the data is
    // read and dropped, and just the transport is kept as the sign of failure.
    failed = TCall::Run(*this, 3501, {table_hdl, offset, chunk},
                        {static_cast<int16_t*>(nullptr), TData{static_cast<uint8_t*>(blob) + offset, chunk}})
                 .Transport;
    if (failed != 0) break;
  }
  // Sent even when a piece has failed or size is 0, so that the server can end the read in those
  // cases too.
  const int16_t done = VAZ_R16(3502, {table_hdl});
  // A failed piece outranks the outcome of the closing request, because it came first and explains
  // why the buffer is incomplete. Positive results of the closing request are reduced to 0.
  if (failed < 0) return failed;
  return done < 0 ? done : 0;
}

int16_t TVazRemoteSession::VazTableInitSetBlob(int16_t table_hdl, int16_t field_no, int32_t size) {
  return VAZ_R16(3503, {table_hdl, field_no, size});
}

int16_t TVazRemoteSession::VazTableSetBlobChunk(int16_t table_hdl, int32_t start, const void* blob, int32_t size) {
  // start is the offset within the whole blob, while blob points at this piece; VazTableSetBlob
  // moves the two forward together.
  return VAZ_R16(3504, {table_hdl, start, TBytes{blob, size}});
}

int16_t TVazRemoteSession::VazTableDoneSetBlob(int16_t table_hdl) { return VAZ_R16(3505, {table_hdl}); }

// Writes a blob in three steps: announce the full size, send the pieces, close. The result is the
// first failure among them, or the result of the last piece.
int16_t TVazRemoteSession::VazTableSetBlob(int16_t table_hdl, int16_t field_no, const void* blob, int32_t size) {
  const int16_t init = VazTableInitSetBlob(table_hdl, field_no, size);
  // If the announcement fails, or there are no bytes to send, its result is returned and neither
  // pieces nor the closing request follow.
  if (init < 0 || size <= 0) return init;
  int16_t last = 0;
  int16_t failed = 0;
  for (int32_t start = 0; start < size; start += kSetBlobChunk) {
    // The pointer and the offset advance by the same step, and the minimum shortens the last piece
    // to what is left of the blob.
    const int16_t r = VazTableSetBlobChunk(table_hdl, start, static_cast<const uint8_t*>(blob) + start,
                                           std::min(kSetBlobChunk, size - start));
    if (r < 0) {
      failed = r;
      // Sending stops at the first piece that fails, but leaves the loop instead of returning, so
      // that the closing request below is still sent.
      break;
    }
    last = r;
  }
  // The result is held back until the earlier failure has been looked at: a failed piece comes
  // first, then a failed close, and after success the last piece's own result is returned.
  const int16_t done = VazTableDoneSetBlob(table_hdl);
  if (failed < 0) return failed;
  return done < 0 ? done : last;
}

// ---- statements --------------------------------------------------------------------------------

int16_t TVazRemoteSession::VazStmtGetErrorPos(int16_t stmt_hdl, int32_t& row, int32_t& col) {
  // Row and column come back through the two destinations in this order; the result is separate
  // and tells whether they can be used.
  return VAZ_R16(4000, {stmt_hdl}, {&row, &col});
}
int16_t TVazRemoteSession::VazStmtIsPrepared(int16_t stmt_hdl) { return VAZ_R16(4001, {stmt_hdl}); }
int16_t TVazRemoteSession::VazStmtSetCompat(int16_t stmt_hdl, int16_t compat) {
  return VAZ_R16(4002, {stmt_hdl, compat});
}
int16_t TVazRemoteSession::VazStmtUnprepare(int16_t stmt_hdl) { return VAZ_R16(4003, {stmt_hdl}); }
int16_t TVazRemoteSession::VazStmtSetSqlText(int16_t stmt_hdl, const std::u16string& sql_text) {
  return VAZ_R16(4004, {stmt_hdl, sql_text});
}
int16_t TVazRemoteSession::VazStmtAddParam(int16_t stmt_hdl, const std::u16string& param_name, int16_t param_type,
                                           int16_t param_spec) {
  return VAZ_R16(4005, {stmt_hdl, param_name, param_type, param_spec});
}
int16_t TVazRemoteSession::VazStmtSetParam(int16_t stmt_hdl, const std::u16string& param_name,
                                           const std::u16string& param_value, int32_t param_size) {
  // param_size is sent as a number of its own beside the value and does not limit the text, which
  // goes out as far as the row's word allows.
  return VAZ_R16(4006, {stmt_hdl, param_name, param_value, param_size});
}
int16_t TVazRemoteSession::VazStmtPrepare(int16_t stmt_hdl, int16_t cursor_type) {
  return VAZ_R16(4007, {stmt_hdl, cursor_type});
}
int32_t TVazRemoteSession::VazStmtExecute(int16_t stmt_hdl) { return VAZ_R32(4008, {stmt_hdl}); }
// Whether the new handle is converted to a local one depends on the result word in the row, not on
// this call; the same goes for the other requests that return handles.
int16_t TVazRemoteSession::VazStmtCreateResultTableHdl(int16_t stmt_hdl) { return VAZ_R16(4009, {stmt_hdl}); }
int16_t TVazRemoteSession::VazStmtDelete(int16_t stmt_hdl) { return VAZ_R16(4010, {stmt_hdl}); }
int16_t TVazRemoteSession::VazStmtClearParams(int16_t stmt_hdl) { return VAZ_R16(4011, {stmt_hdl}); }

#undef VAZ_R16
#undef VAZ_R32

void InstallRemoteSessionFactory() {
  // The function captures nothing and creates a new session for each call. It keeps no pointer to
  // the session, so whoever asked for it has to delete it.
  components::SetRemoteSessionFactory(
      [](const std::u16string& location) -> components::IVazRemoteSession* { return new TVazRemoteSession(location); });
}

}  // namespace vaz
