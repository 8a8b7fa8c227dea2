/*
 * Decides for each file call whether it reaches the wrapped file system, reaches it in part or
 * fails. Next applies the rule set for one operation, while ChangeFails counts writes, size
 * changes and reservations together to play a full disk or a single failure. Writes and size
 * changes pass the kill countdown first, then ChangeFails, then their own rule. All counters and
 * rules sit in one State, so siblings use up the same faults.
 */
#include "tests/support/fakes/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/errors.h"

namespace testsupport {

std::unique_ptr<FaultFileSystem> FaultFileSystem::Sibling(std::unique_ptr<vaz::TvwFileSystem> inner) const {
  return std::unique_ptr<FaultFileSystem>(new FaultFileSystem(std::move(inner), state_));
}

// Replaces any rule op already had, with what was left of its counts. With times 2 and skip 1, the
// first call passes, the second and third fail and the fourth passes again.
void FaultFileSystem::Fail(Op op, int32_t code, int times, int skip) {
  state_->rules[op] = Rule{Kind::kFail, code, 0, times, skip};
}

// Only Move looks at keep; on an operation that does not go through Move, such a rule fails the
// call outright.
void FaultFileSystem::Shorten(Op op, int32_t keep, int32_t code, int times, int skip) {
  state_->rules[op] = Rule{Kind::kShorten, code, keep, times, skip};
}

// Takes the same slot as a Fail rule for locks, so the later of the two wins.
void FaultFileSystem::RefuseLocks(int times, int skip) {
  state_->rules[Op::kLock] =
      Rule{Kind::kRefuse, static_cast<int32_t>(plat::os::kErrorLockViolation), 0, times, skip};
}

int FaultFileSystem::Calls(Op op) const {
  auto it = state_->calls.find(op);
  return it == state_->calls.end() ? 0 : it->second;
}

namespace {
// The faults injected into calls made on this thread.
thread_local int t_injected_here = 0;
}  // namespace

int FaultFileSystem::InjectedOnThisThread() { return t_injected_here; }

// Opens, creations, deletes and renames come with handle -1, which is never a key of names, so
// their faults are counted but leave the first file to be named by a later fault.
void FaultFileSystem::Faulted(vaz::TvwFileHandle Handle) {
  ++state_->injected;
  ++t_injected_here;
  if (!state_->first_faulted_file.empty()) return;
  const auto it = state_->names.find(Handle);
  if (it != state_->names.end()) state_->first_faulted_file = it->second;
}

// The call is counted before any rule is looked at, so skipped and failed calls show up in Calls
// too.
const FaultFileSystem::Rule* FaultFileSystem::Next(Op op, vaz::TvwFileHandle Handle) {
  ++state_->calls[op];
  auto it = state_->rules.find(op);
  if (it == state_->rules.end()) return nullptr;
  Rule& rule = it->second;
  if (rule.skip > 0) {
    --rule.skip;
    return nullptr;
  }
  if (rule.times == 0) return nullptr;
  // A negative times, such as kForever, is never lowered and so never runs out.
  if (rule.times > 0) --rule.times;
  Faulted(Handle);
  // The caller gets a pointer to this shared copy, which holds only until the next rule applies,
  // here or in a sibling.
  state_->current = rule;
  return &state_->current;
}

vaz::TvwFileHandle FaultFileSystem::CreateFile(const std::u16string& FilePath) {
  if (const Rule* r = Next(Op::kCreate)) {
    SetLastError(r->code);
    return -1;
  }
  const vaz::TvwFileHandle handle = inner_.CreateFile(FilePath);
  if (handle >= 0) state_->names[handle] = FilePath;
  return handle;
}

namespace {

// The last part of a path, in capitals (of ASCII letters).
std::u16string UpperName(const std::u16string& path) {
  // Both separators count, so "db/a.dat" gives "A.DAT"; a path without one is used whole.
  const size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  for (char16_t& c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return name;
}

}  // namespace

vaz::TvwFileHandle FaultFileSystem::OpenFile(const std::u16string& FilePath, int32_t Mode) {
  if (const Rule* r = Next(Op::kOpen)) {
    SetLastError(r->code);
    return -1;
  }
  // Reached only when no general open rule fired, so an open failed by that rule does not use up
  // this one's skip or times.
  if (Rule& rule = state_->open_rule;
      !state_->open_name.empty() && rule.times != 0 && UpperName(FilePath) == UpperName(state_->open_name)) {
    if (rule.skip > 0) {
      --rule.skip;
    } else {
      if (rule.times > 0) --rule.times;
      ++state_->injected;
      ++t_injected_here;
      SetLastError(rule.code);
      return -1;
    }
  }
  const vaz::TvwFileHandle handle = inner_.OpenFile(FilePath, Mode);
  if (handle >= 0) state_->names[handle] = FilePath;
  return handle;
}

template <typename Transfer>
int32_t FaultFileSystem::Move(Op op, vaz::TvwFileHandle Handle, int32_t Count, Transfer transfer) {
  // The error is set after the transfer, so the inner call cannot overwrite it. With keep 100, a
  // Count of 4096 moves at most 100 bytes; a Count of 50 may move whole and still leaves the
  // error.
  const Rule* r = Next(op, Handle);
  if (!r) return transfer(Count);
  if (r->kind == Kind::kFail) {
    SetLastError(r->code);
    return -1;
  }
  int32_t n = transfer(std::min(Count, r->keep));
  SetLastError(r->code);
  return n;
}

int32_t FaultFileSystem::FileRead(vaz::TvwFileHandle Handle, int64_t Pos, void* Data,
                                  int32_t Count) {
  return Move(Op::kRead, Handle, Count,
              [&](int32_t n) { return inner_.FileRead(Handle, Pos, Data, n); });
}

// Asks the inner system for the size directly, so this neither counts as a size call nor meets a
// size rule.
int64_t FaultFileSystem::Room(vaz::TvwFileHandle Handle) {
  const auto it = state_->reserved.find(Handle);
  return std::max(inner_.GetFileSize(Handle), it == state_->reserved.end() ? 0 : it->second);
}

int32_t FaultFileSystem::ChangeFails(vaz::TvwFileHandle Handle, int64_t end) {
  State& s = *state_;
  ++s.changes;
  // A single failure returns before the full-disk countdown, which that call therefore does not
  // lower.
  if (s.once_countdown > 0 && --s.once_countdown == 0) {
    Faulted(Handle);
    return s.once_code;
  }
  // With a countdown of 3, two changes pass (3 to 2, 2 to 1) and the third fills the disk; from
  // then on the full flag decides alone.
  if (!s.full && (s.full_countdown <= 0 || --s.full_countdown > 0)) return 0;
  s.full = true;
  if (s.full_mode == FullDisk::kNewRoomOnly && end <= Room(Handle)) return 0;
  Faulted(Handle);
  return static_cast<int32_t>(plat::os::kErrorDiskFull);
}

// Zero is a real answer, meaning die without moving anything, so callers must test for keep >= 0
// rather than for nonzero.
int32_t FaultFileSystem::KillBudget(int32_t Count) {
  State& s = *state_;
  if (s.kill_countdown <= 0 || --s.kill_countdown > 0) return -1;
  return s.kill_keep < 0 ? Count : std::min(Count, s.kill_keep);
}

void FaultFileSystem::Die() {
  kill(getpid(), SIGKILL);
  // The signal may take effect only after kill returns; waiting here keeps the caller from running
  // on.
  for (;;) pause();
}

template <typename Transfer>
int32_t FaultFileSystem::Write(vaz::TvwFileHandle Handle, int64_t Pos, int32_t Count, Transfer transfer) {
  if (const int32_t keep = KillBudget(Count); keep >= 0) {
    if (keep > 0) transfer(keep);
    Die();
  }
  if (const int32_t code = ChangeFails(Handle, Pos + Count); code != 0) {
    // The first write that finds the disk full may move a part, never
    // the whole.
    const int32_t keep = code == static_cast<int32_t>(plat::os::kErrorDiskFull) ? state_->full_keep : 0;
    state_->full_keep = 0;
    // For 1024 bytes, a keep of 512 moves up to 512 and a keep of 4096 up to 1023. A one-byte
    // write cannot be shortened and gives 0; without a keep the result is -1.
    const int32_t n = keep > 0 ? (Count > 1 ? transfer(std::min(Count - 1, keep)) : 0) : -1;
    // Next is not reached on this path, so the call is counted here, and the write rule keeps its
    // skip and times.
    ++state_->calls[Op::kWrite];
    SetLastError(code);
    return n;
  }
  return Move(Op::kWrite, Handle, Count, transfer);
}

int32_t FaultFileSystem::FileWrite(vaz::TvwFileHandle Handle, int64_t Pos, const void* Data,
                                   int32_t Count) {
  return Write(Handle, Pos, Count, [&](int32_t n) { return inner_.FileWrite(Handle, Pos, Data, n); });
}

int32_t FaultFileSystem::FileWriteGather(vaz::TvwFileHandle Handle, int64_t Pos, const WritePart* Parts,
                                         int32_t Count) {
  int64_t total = 0;
  for (int32_t i = 0; i < Count; ++i) total += Parts[i].Count;
  // The sum is kept in 64 bits and capped, as transfer counts are 32-bit.
  return Write(Handle, Pos, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), [&](int32_t n) {
    // The first n bytes of the parts.
    std::vector<WritePart> first;
    // For parts of 100 and 200 bytes and n = 150, it takes 100 and then 50; left falls to -150,
    // which ends the loop.
    for (int32_t i = 0, left = n; i < Count && left > 0; left -= Parts[i].Count, ++i)
      first.push_back({Parts[i].Data, std::min(Parts[i].Count, left)});
    return inner_.FileWriteGather(Handle, Pos, first.data(), static_cast<int32_t>(first.size()));
  });
}

bool FaultFileSystem::ReserveFileSpace(vaz::TvwFileHandle Handle, int64_t From, int64_t To) {
  if (const int32_t code = ChangeFails(Handle, To); code != 0) {
    ++state_->calls[Op::kReserve];
    SetLastError(code);
    return false;
  }
  if (const Rule* r = Next(Op::kReserve, Handle)) {
    SetLastError(r->code);
    return false;
  }
  if (!inner_.ReserveFileSpace(Handle, From, To)) return false;
  int64_t& reserved = state_->reserved[Handle];
  // Keeps the furthest end, so a later, smaller reservation does not shrink the room.
  reserved = std::max(reserved, To);
  return true;
}

int64_t FaultFileSystem::GetFileSize(vaz::TvwFileHandle Handle) {
  if (const Rule* r = Next(Op::kGetSize, Handle)) {
    SetLastError(r->code);
    throw vaz::EInOutError("Injected size failure", r->code);
  }
  return inner_.GetFileSize(Handle);
}

void FaultFileSystem::SetFileSize(vaz::TvwFileHandle Handle, int64_t Size) {
  // A size change has no bytes to split, so a budget of 1 stands for the whole change and 0 for
  // none of it.
  if (const int32_t keep = KillBudget(1); keep >= 0) {
    if (keep > 0) inner_.SetFileSize(Handle, Size);
    Die();
  }
  // The system's size change only cuts, which needs no room.
  if (const int32_t code = ChangeFails(Handle, 0); code != 0) {
    ++state_->calls[Op::kSetSize];
    SetLastError(code);
    throw vaz::EInOutError(code == static_cast<int32_t>(plat::os::kErrorDiskFull)
                               ? "Injected size failure: the disk is full"
                               : "Injected size failure",
                           code);
  }
  if (const Rule* r = Next(Op::kSetSize, Handle)) {
    SetLastError(r->code);
    throw vaz::EInOutError("Injected size failure", r->code);
  }
  inner_.SetFileSize(Handle, Size);
  // A cut gives the room reserved past the new end back.
  if (auto it = state_->reserved.find(Handle); it != state_->reserved.end()) it->second = std::min(it->second, Size);
}

void FaultFileSystem::CloseFile(vaz::TvwFileHandle Handle) {
  // Both entries go before the handle is closed, since its number may then be given to another
  // file, which must not inherit this room or path.
  state_->reserved.erase(Handle);
  state_->names.erase(Handle);
  inner_.CloseFile(Handle);
}

int32_t FaultFileSystem::LockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                                  bool WriteLock) {
  if (const Rule* r = Next(Op::kLock, Handle)) {
    SetLastError(r->code);
    // A refusal gives 0 and a failed lock call -1, so callers can tell the two apart.
    return r->kind == Kind::kRefuse ? 0 : -1;
  }
  return inner_.LockFile(Handle, StartPos, EndPos, WriteLock);
}

bool FaultFileSystem::DeleteFile(const std::u16string& FileName) {
  if (const Rule* r = Next(Op::kDelete)) {
    SetLastError(r->code);
    return false;
  }
  return inner_.DeleteFile(FileName);
}

bool FaultFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
  if (const Rule* r = Next(Op::kRename)) {
    SetLastError(r->code);
    return false;
  }
  return inner_.RenameFile(OldName, NewName);
}

}  // namespace testsupport
