#include "tests/support/fakes/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/errors.h"

namespace testsupport {

void FaultFileSystem::Fail(Op op, int32_t code, int times, int skip) {
  rules_[op] = Rule{Kind::kFail, code, 0, times, skip};
}

void FaultFileSystem::Shorten(Op op, int32_t keep, int32_t code, int times, int skip) {
  rules_[op] = Rule{Kind::kShorten, code, keep, times, skip};
}

void FaultFileSystem::RefuseLocks(int times, int skip) {
  rules_[Op::kLock] =
      Rule{Kind::kRefuse, static_cast<int32_t>(plat::os::kErrorLockViolation), 0, times, skip};
}

int FaultFileSystem::Calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

const FaultFileSystem::Rule* FaultFileSystem::Next(Op op) {
  ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end()) return nullptr;
  Rule& rule = it->second;
  if (rule.skip > 0) {
    --rule.skip;
    return nullptr;
  }
  if (rule.times == 0) return nullptr;
  if (rule.times > 0) --rule.times;
  current_ = rule;
  return &current_;
}

vaz::TvwFileHandle FaultFileSystem::CreateFile(const std::u16string& FilePath) {
  if (const Rule* r = Next(Op::kCreate)) {
    SetLastError(r->code);
    return -1;
  }
  return inner_.CreateFile(FilePath);
}

vaz::TvwFileHandle FaultFileSystem::OpenFile(const std::u16string& FilePath, int32_t Mode) {
  if (const Rule* r = Next(Op::kOpen)) {
    SetLastError(r->code);
    return -1;
  }
  return inner_.OpenFile(FilePath, Mode);
}

template <typename Transfer>
int32_t FaultFileSystem::Move(Op op, int32_t Count, Transfer transfer) {
  const Rule* r = Next(op);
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
  return Move(Op::kRead, Count,
              [&](int32_t n) { return inner_.FileRead(Handle, Pos, Data, n); });
}

bool FaultFileSystem::FullNow() {
  if (full_) return true;
  if (full_countdown_ <= 0 || --full_countdown_ > 0) return false;
  full_ = true;
  return true;
}

int32_t FaultFileSystem::KillBudget(int32_t Count) {
  if (kill_countdown_ <= 0 || --kill_countdown_ > 0) return -1;
  return kill_keep_ < 0 ? Count : std::min(Count, kill_keep_);
}

void FaultFileSystem::Die() {
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

int32_t FaultFileSystem::FileWrite(vaz::TvwFileHandle Handle, int64_t Pos, const void* Data,
                                   int32_t Count) {
  if (const int32_t keep = KillBudget(Count); keep >= 0) {
    if (keep > 0) inner_.FileWrite(Handle, Pos, Data, keep);
    Die();
  }
  if (FullNow()) {
    const bool first = full_keep_ > 0;
    const int32_t n = first ? inner_.FileWrite(Handle, Pos, Data, std::min(Count, full_keep_)) : 0;
    full_keep_ = 0;
    ++calls_[Op::kWrite];
    SetLastError(static_cast<int32_t>(plat::os::kErrorDiskFull));
    return first ? n : -1;
  }
  return Move(Op::kWrite, Count,
              [&](int32_t n) { return inner_.FileWrite(Handle, Pos, Data, n); });
}

bool FaultFileSystem::ReserveFileSpace(vaz::TvwFileHandle Handle, int64_t From, int64_t To) {
  if (FullNow()) {
    ++calls_[Op::kReserve];
    SetLastError(static_cast<int32_t>(plat::os::kErrorDiskFull));
    return false;
  }
  if (const Rule* r = Next(Op::kReserve)) {
    SetLastError(r->code);
    return false;
  }
  return inner_.ReserveFileSpace(Handle, From, To);
}

int64_t FaultFileSystem::GetFileSize(vaz::TvwFileHandle Handle) {
  if (const Rule* r = Next(Op::kGetSize)) {
    SetLastError(r->code);
    throw vaz::EInOutError("Injected size failure", r->code);
  }
  return inner_.GetFileSize(Handle);
}

void FaultFileSystem::SetFileSize(vaz::TvwFileHandle Handle, int64_t Size) {
  if (const int32_t keep = KillBudget(1); keep >= 0) {
    if (keep > 0) inner_.SetFileSize(Handle, Size);
    Die();
  }
  if (FullNow()) {
    ++calls_[Op::kSetSize];
    SetLastError(static_cast<int32_t>(plat::os::kErrorDiskFull));
    throw vaz::EInOutError("Injected size failure: the disk is full",
                           static_cast<int32_t>(plat::os::kErrorDiskFull));
  }
  if (const Rule* r = Next(Op::kSetSize)) {
    SetLastError(r->code);
    throw vaz::EInOutError("Injected size failure", r->code);
  }
  inner_.SetFileSize(Handle, Size);
}

int32_t FaultFileSystem::LockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                                  bool WriteLock) {
  if (const Rule* r = Next(Op::kLock)) {
    SetLastError(r->code);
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
