/*
 * Plays the server end of the pipe from a list of steps: the test queues them with the chained
 * calls, Start runs Play on a thread, and Play accepts one client and carries the steps out in
 * order until one returns false. Expecting steps decode and record a request, answering steps
 * encode a reply to the last request code seen. The steps and the collected requests, replies and
 * failures have no lock, so steps are queued before Start and results read after Join; the mutex
 * guards only go_.
 */
#include "tests/support/remote/scripted_server.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "engine/foundation/memory_stream.h"
#include "engine/remote/formatter.h"
#include "engine/remote/request_table.h"
#include "engine/remote/wire_records.h"
#include "platform/os/message_pipe.h"

namespace testsupport {

namespace {

using vaz::TVazWire;

// The record memory behind a record word, as bytes.
std::string ReadRecordBytes(vaz::TVazFormatter& f, std::span<const vaz::TVazRecordField> fields, size_t size) {
  // Bytes that no field covers stay zero, so records with equal fields also compare equal as
  // strings.
  std::string record(size, '\0');
  vaz::ReadRecordFields(f, fields, record.data());
  return record;
}

std::string Describe(const TWireValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* w = std::get_if<std::u16string>(&value)) return "\"" + std::string(w->begin(), w->end()) + "\"";
  return "bytes[" + ToHex(std::get<std::string>(value)) + "]";
}

}  // namespace

// Pairs up the hex digits and skips whatever stands between them: "01 0A" and "010a" both give the
// bytes 1 and 10. The 0 of a 0x prefix counts as a digit.
std::string HexBytes(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

// Bytes are separated by blanks, a form that HexBytes reads back.
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Walks the Sent words of the request's table row and appends one or more values for each, so
// positions in Args follow the row. Throws when the kind is not 1, the code is unknown or bytes
// are left over; Next and Serve catch this and record the bytes under code 0.
TSeenRequest TScriptedServer::DecodeRequest(const std::string& bytes) {
  vaz::TvwMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing has left the position at the end.
  stream.SetPosition(0);
  vaz::TVazFormatter f(&stream);
  TSeenRequest seen;
  seen.Bytes = bytes;
  if (f.ReadInt16() != 1) throw std::runtime_error("not a request");
  seen.Code = f.ReadInt16();
  const vaz::TVazRequestDef* row = vaz::FindVazRequest(seen.Code);
  if (row == nullptr) throw std::runtime_error("unknown request " + std::to_string(seen.Code));
  auto& args = seen.Args;
  for (TVazWire wire : vaz::ParseWires(row->Sent)) {
    switch (wire) {
      case TVazWire::wS:
      case TVazWire::wH:
      case TVazWire::wR:
      case TVazWire::wL:
      case TVazWire::wRaw:
      case TVazWire::wI16: args.emplace_back(int64_t{f.ReadInt16()}); break;
      case TVazWire::wFlag:
      case TVazWire::wU16: args.emplace_back(int64_t{f.ReadWord()}); break;
      case TVazWire::wU8:
      case TVazWire::wBool: args.emplace_back(int64_t{f.ReadByte()}); break;
      case TVazWire::wI32: args.emplace_back(int64_t{f.ReadInt32()}); break;
      case TVazWire::wI64: args.emplace_back(f.ReadInt64()); break;
      case TVazWire::wZW: args.emplace_back(f.GetPWideChar()); break;
      case TVazWire::wLW: args.emplace_back(f.ReadWideString()); break;
      case TVazWire::wLA:
      case TVazWire::wLD: args.emplace_back(f.ReadAnsiString()); break;
      case TVazWire::wHandleList: {
        // The list is flattened into Args: handles 7 and 9 give the values 2, 7, 9, and later
        // arguments move back by as many places.
        const int32_t n = f.ReadInt32();
        args.emplace_back(int64_t{n});
        for (int32_t i = 0; i < n; ++i) args.emplace_back(int64_t{f.ReadInt16()});
        break;
      }
      case TVazWire::wHandleData:
        args.emplace_back(int64_t{f.ReadInt32()});
        args.emplace_back(f.ReadAnsiString());
        break;
      case TVazWire::wTableInfoA:
      case TVazWire::wTableInfoB:
      case TVazWire::wNetParams:
      case TVazWire::wFullTextDef:
        args.emplace_back(ReadRecordBytes(f, vaz::RecordFields(wire), vaz::RecordSize(wire)));
        break;
      case TVazWire::wSpecs:
        // Each list adds its count and then one value per entry, an empty one just a 0; TSpecs
        // reads this layout.
        for (int list = 0; list < 4; ++list) {
          const int16_t n = f.ReadInt16();
          args.emplace_back(int64_t{n});
          for (int16_t i = 0; i < n; ++i)
            args.emplace_back(ReadRecordBytes(f, vaz::SpecListFields(list), vaz::SpecListEntrySize(list)));
        }
        break;
      default: throw std::logic_error("not a request word");
    }
  }
  if (stream.Position() != stream.GetSize()) throw std::runtime_error("request longer than its row");
  return seen;
}

// The counterpart of DecodeRequest for the Read words of the row. Each word that carries data
// takes the next of values, whose kind has to fit the word, as std::get throws otherwise.
std::string TScriptedServer::EncodeReply(int16_t kind, int16_t code, const std::vector<TWireValue>& values) {
  vaz::TvwMemoryStream stream;
  vaz::TVazFormatter f(&stream);
  f.WriteInt16(kind);
  f.WriteInt16(code);
  const vaz::TVazRequestDef* row = vaz::FindVazRequest(code);
  if (row == nullptr) throw std::logic_error("unknown request " + std::to_string(code));
  auto value = values.begin();
  int64_t result = 0;
  for (TVazWire wire : vaz::ParseWires(row->Read)) {
    // The two condition words carry no data and take no value. After a result of -107 the reply
    // ends at wIfResultOk, even if values holds more.
    if (wire == TVazWire::wIfResultOk) {
      if (result < 0) break;
      continue;
    }
    if (wire == TVazWire::wIfLength) continue;
    // Fewer values than words give a shorter reply, so a lone result can be sent.
    if (value == values.end()) break;
    const TWireValue& v = *value++;
    switch (wire) {
      case TVazWire::wResult16:
      case TVazWire::wResultTable:
      case TVazWire::wResultRltn:
        // Kept for a wIfResultOk word further on.
        result = std::get<int64_t>(v);
        f.WriteInt16(static_cast<int16_t>(result));
        break;
      case TVazWire::wResult32:
        result = std::get<int64_t>(v);
        f.WriteInt32(static_cast<int32_t>(result));
        break;
      case TVazWire::wI16: f.WriteInt16(static_cast<int16_t>(std::get<int64_t>(v))); break;
      case TVazWire::wU16: f.WriteWord(static_cast<uint16_t>(std::get<int64_t>(v))); break;
      case TVazWire::wI32: f.WriteInt32(static_cast<int32_t>(std::get<int64_t>(v))); break;
      case TVazWire::wBool: f.WriteByte(static_cast<uint8_t>(std::get<int64_t>(v))); break;
      case TVazWire::wZW: f.WriteZTWideString(std::get<std::u16string>(v)); break;
      case TVazWire::wLW: f.WriteLPWideString(std::get<std::u16string>(v)); break;
      case TVazWire::wLA: f.WriteLPAnsiString(std::get<std::string>(v)); break;
      case TVazWire::wLD: {
        const std::string& bytes = std::get<std::string>(v);
        f.WriteLPData(bytes.data(), static_cast<int32_t>(bytes.size()));
        break;
      }
      case TVazWire::wChunk:
      case TVazWire::wTail: {
        const std::string& bytes = std::get<std::string>(v);
        f.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
        break;
      }
      default: {  // a record, given as its memory
        const std::string& record = std::get<std::string>(v);
        // WriteRecordFields gets a bare pointer, so a string that is too short would be read past
        // its end.
        if (record.size() != vaz::RecordSize(wire)) throw std::logic_error("record of the wrong size");
        vaz::WriteRecordFields(f, vaz::RecordFields(wire), record.data());
        break;
      }
    }
  }
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

// The comma expression sets the pipe directory before server_ is constructed, as PipeServer works
// out its socket path and listens at once. It relies on dir_ existing by then.
TScriptedServer::TScriptedServer(std::string server)
    : server_((plat::os::SetPipeDirectory(dir_.path()), std::string_view(server)), "VivedAZServer6") {}

TScriptedServer::~TScriptedServer() {
  // Go frees a script that still sits in Wait, so Join need not last the whole bound. The client
  // and the directory are given up only when the thread is done with them.
  Go();
  Join();
  server_.CloseClient();
  plat::os::SetPipeDirectory("");
}

void TScriptedServer::Fail(std::string message) {
  failures_.push_back(std::move(message));
}

// Fetches and records the next request; false ends the script. last_code_ moves on only when the
// request could be decoded, since replies are encoded for it.
bool TScriptedServer::Next(TSeenRequest& seen) {
  const std::string bytes = server_.Receive();
  // Receive gives an empty string both for a client that has gone and for one that stayed silent.
  if (bytes.empty()) {
    Fail("no request came");
    return false;
  }
  try {
    seen = DecodeRequest(bytes);
  } catch (const std::exception& e) {
    seen = TSeenRequest{0, {}, bytes};
    requests_.push_back(seen);
    Fail(std::string(e.what()) + ": " + ToHex(bytes));
    return false;
  }
  requests_.push_back(seen);
  last_code_ = seen.Code;
  return true;
}

void TScriptedServer::Reply(const std::string& message) {
  replies_.push_back(message);
  server_.Send(message);
}

// Adds two steps, a request with code 1, whose arguments are not compared, and its reply.
TScriptedServer& TScriptedServer::Handshake(int16_t answer) {
  Expect(1);
  return Answer({int64_t{answer}});
}

// Compares the message byte by byte, but it has to decode as well, as Next fails first.
TScriptedServer& TScriptedServer::ExpectBytes(std::string bytes) {
  // Steps run later on another thread, so arguments are captured by value; references would dangle
  // once this call has returned.
  steps_.push_back([this, bytes] {
    TSeenRequest seen;
    if (!Next(seen)) return false;
    if (seen.Bytes != bytes) {
      Fail("request " + ToHex(seen.Bytes) + " where " + ToHex(bytes) + " was expected");
      return false;
    }
    return true;
  });
  return *this;
}

// Empty args accept whatever arguments come; otherwise they have to match in number, order and
// kind.
TScriptedServer& TScriptedServer::Expect(int16_t code, std::vector<TWireValue> args) {
  steps_.push_back([this, code, args] {
    TSeenRequest seen;
    if (!Next(seen)) return false;
    if (seen.Code != code) {
      Fail("request " + std::to_string(seen.Code) + " where " + std::to_string(code) + " was expected");
      return false;
    }
    if (!args.empty() && seen.Args != args) {
      std::string got;
      for (const TWireValue& v : seen.Args) got += Describe(v) + " ";
      Fail("request " + std::to_string(code) + " with arguments " + got);
      return false;
    }
    return true;
  });
  return *this;
}

// Encoded when the step runs, not when it is queued, as last_code_ is known only then.
TScriptedServer& TScriptedServer::Answer(std::vector<TWireValue> values) {
  steps_.push_back([this, values] {
    Reply(EncodeReply(2, last_code_, values));
    return true;
  });
  return *this;
}

// Sends n messages of kind 4, each with its number and the total: for n = 3 these are 1 and 3, 2
// and 3, 3 and 3. The final answer is a step of its own.
TScriptedServer& TScriptedServer::Progress(int n) {
  steps_.push_back([this, n] {
    for (int i = 1; i <= n; ++i) {
      vaz::TvwMemoryStream stream;
      vaz::TVazFormatter f(&stream);
      f.WriteInt16(4);
      f.WriteInt16(last_code_);
      f.WriteInt32(i);
      f.WriteInt32(n);
      Reply(std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize())));
    }
    return true;
  });
  return *this;
}

TScriptedServer& TScriptedServer::BadReply(TBadReply how) {
  steps_.push_back([this, how] {
    switch (how) {
      case TBadReply::brKind3: Reply(EncodeReply(3, last_code_, {int64_t{0}})); break;
      case TBadReply::brOtherCode:
        // The code has to differ from the one asked for, so 3015 steps in when the request was
        // 3014 itself.
        Reply(EncodeReply(2, last_code_ == 3014 ? 3015 : 3014, {int64_t{0}}));
        break;
      case TBadReply::brTooShort: Reply(std::string("\x02", 1)); break;
    }
    return true;
  });
  return *this;
}

TScriptedServer& TScriptedServer::Send(std::string message) {
  steps_.push_back([this, message] {
    Reply(message);
    return true;
  });
  return *this;
}

// Answers chunk requests (3501) until the request `then` comes. That one is already taken and
// recorded, so the next step has to be its answer, not an Expect for it.
TScriptedServer& TScriptedServer::ServeBlob(std::string blob, int16_t then) {
  steps_.push_back([this, blob, then] {
    for (;;) {
      TSeenRequest seen;
      if (!Next(seen)) return false;
      if (seen.Code != 3501) {
        if (seen.Code == then) return true;
        Fail("request " + std::to_string(seen.Code) + " while serving a blob");
        return false;
      }
      const auto offset = static_cast<size_t>(std::get<int64_t>(seen.Args[1]));
      const auto size = static_cast<size_t>(std::get<int64_t>(seen.Args[2]));
      // Subtracting avoids the overflow that offset + size could have. In a blob of 10 bytes,
      // offset 8 allows a size up to 2 and offset 10 only 0. Negative numbers become huge in the
      // cast and are refused as well.
      if (offset > blob.size() || size > blob.size() - offset) {
        Fail("chunk beyond the blob");
        return false;
      }
      Reply(EncodeReply(2, 3501, {int64_t{0}, blob.substr(offset, size)}));
    }
  });
  return *this;
}

// Hands each request to reply, on the serving thread, until the client closes or stays silent for
// the bound; neither counts as a failure here. Unlike Next, it goes on after a message that could
// not be decoded and leaves last_code_ alone.
TScriptedServer& TScriptedServer::Serve(std::function<std::string(const TSeenRequest&)> reply) {
  steps_.push_back([this, reply] {
    for (std::string bytes = server_.Receive(); !bytes.empty(); bytes = server_.Receive()) {
      TSeenRequest seen;
      try {
        seen = DecodeRequest(bytes);
      } catch (const std::exception& e) {
        seen = TSeenRequest{0, {}, bytes};
        Fail(std::string(e.what()) + ": " + ToHex(bytes));
      }
      requests_.push_back(seen);
      Reply(reply(seen));
    }
    return true;
  });
  return *this;
}

TScriptedServer& TScriptedServer::Wait() {
  steps_.push_back([this] {
    std::unique_lock lock(mutex_);
    // The predicate also sees a Go that came before the wait began, and ignores wakes without one.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(PipeServer::kWaitBoundMs), [this] { return go_; })) {
      Fail("the test never let the script go on");
      return false;
    }
    // Each Wait needs a Go of its own; two calls of Go before a Wait count as one.
    go_ = false;
    return true;
  });
  return *this;
}

// Silence for the whole bound passes as the end too. Bytes that do come are recorded undecoded,
// under code 0.
TScriptedServer& TScriptedServer::ExpectEnd() {
  steps_.push_back([this] {
    const std::string bytes = server_.Receive();
    if (bytes.empty()) return true;
    requests_.push_back(TSeenRequest{0, {}, bytes});
    Fail("request " + ToHex(bytes) + " where the end was expected");
    return false;
  });
  return *this;
}

TScriptedServer& TScriptedServer::Close() {
  steps_.push_back([this] {
    server_.CloseClient();
    return true;
  });
  return *this;
}

void TScriptedServer::Start() {
  thread_ = std::thread([this] { Play(); });
}

void TScriptedServer::Play() {
  try {
    // An exception that left the thread function would end the process, so a client that does not
    // come is recorded as a failure.
    server_.Accept();
  } catch (const std::exception& e) {
    Fail(e.what());
    return;
  }
  // After the last step the client stays connected, unless Close was among them, until the
  // destructor drops it.
  for (const auto& step : steps_)
    if (!step()) break;
}

void TScriptedServer::Go() {
  std::lock_guard lock(mutex_);
  go_ = true;
  cv_.notify_all();
}

void TScriptedServer::Join() {
  // Not joinable when Start was never called or an earlier Join has finished, so Join may be
  // repeated.
  if (thread_.joinable()) thread_.join();
}

}  // namespace testsupport
