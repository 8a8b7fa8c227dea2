// A file system that passes every call to a real one and makes chosen calls
// fail: failed or short reads and writes, failed opens and creations,
// refused or impossible locks, size calls that raise. Failure paths of the
// engine's file users are tested with it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/foundation/file_system.h"

namespace testsupport {

class FaultFileSystem : public vaz::TvwFileSystem {
 public:
  enum class Op { kOpen, kCreate, kRead, kWrite, kGetSize, kSetSize, kReserve, kLock, kDelete, kRename };
  static constexpr int kForever = -1;

  explicit FaultFileSystem(vaz::TvwFileSystem& inner) : inner_(inner), state_(std::make_shared<State>()) {}

  // Another fault file system over `inner` (which it owns) that shares this
  // one's faults and counts: a session's lock files, reached through a file
  // system of their own, fill the same disk as its tables.
  std::unique_ptr<FaultFileSystem> Sibling(std::unique_ptr<vaz::TvwFileSystem> inner) const;

  // After `skip` calls of op pass, the next `times` calls fail, leaving
  // error `code`: opens and creations give -1, reads and writes -1, size
  // calls raise EInOutError, locks give -1, reservations, deletes and
  // renames false.
  void Fail(Op op, int32_t code, int times = 1, int skip = 0);
  // The same calls of reads or writes move at most `keep` bytes (the rest is
  // not transferred) and leave error `code`.
  void Shorten(Op op, int32_t keep, int32_t code, int times = 1, int skip = 0);
  // The same for the opens of the file whose name (the last part of the
  // path) is `name`, ignoring case; other opens are not counted.
  void FailOpensOf(std::u16string name, int32_t code, int times = 1, int skip = 0) {
    state_->open_name = std::move(name);
    state_->open_rule = Rule{Kind::kFail, code, 0, times, skip};
  }
  // The same calls of LockFile are refused: 0 with error 33.
  void RefuseLocks(int times = 1, int skip = 0);
  // The process kills itself (SIGKILL) at the `nth` write or size change
  // from now on (1 = the next), once a write has moved at most `keep` of
  // its bytes (all of them when keep is below 0) or a size change has been
  // made (unless keep is 0): a copy of the program killed in the middle
  // of writing its files. 0 disarms it.
  void KillAt(int nth, int32_t keep) {
    state_->kill_countdown = nth;
    state_->kill_keep = keep;
  }
  // How a full disk treats writes into room a file already has.
  enum class FullDisk {
    // Every write, size change and reservation fails, cuts and writes over
    // bytes the file holds included: the harshest disk, on which no room
    // set aside before protects a write.
    kEveryChange,
    // Only what needs room the file does not have fails: a reservation or
    // a write past what the file holds and what was reserved for it
    // before. Writes inside that room and cuts pass, as on a disk that
    // overwrites in place.
    kNewRoomOnly,
  };
  // A disk that fills up and stays full: from the `nth` write, size change
  // or reservation of room from now on (1 = the next), counted together,
  // they fail with 112 as `mode` says until ClearFaults, so that the undo
  // of a failed operation finds no room either. The first failing write
  // moves at most `keep` of its bytes and never all of them (a short
  // write), none when keep is 0. Its siblings' files fill the same disk.
  void StayFullFrom(int nth, int32_t keep = 0, FullDisk mode = FullDisk::kEveryChange) {
    state_->full_countdown = nth;
    state_->full_keep = keep;
    state_->full_mode = mode;
    state_->full = false;
  }
  // Whether StayFullFrom's disk has filled up.
  bool IsFull() const { return state_->full; }
  // The `nth` write, size change or reservation of room from now on
  // (1 = the next), counted together as StayFullFrom counts them, fails
  // once with error `code`: a write moves nothing and gives -1, a size
  // change raises EInOutError, a reservation gives false.
  void FailOnceAt(int nth, int32_t code) {
    state_->once_countdown = nth;
    state_->once_code = code;
  }
  // No more faults.
  void ClearFaults() {
    state_->rules.clear();
    state_->open_name.clear();
    state_->full_countdown = 0;
    state_->full = false;
    state_->once_countdown = 0;
    state_->first_faulted_file.clear();
  }
  // How many times op has been called (a gathered write counts as one
  // write).
  int Calls(Op op) const;
  // How many writes, size changes and reservations have been made: the
  // calls StayFullFrom and FailOnceAt count.
  int Changes() const { return state_->changes; }
  // How many calls have failed or moved less than asked because of a fault.
  int Injected() const { return state_->injected; }
  // The same for the calls made on the calling thread (of any fault file
  // system): a fault met by a table's unlock thread, which lowers locks
  // and writes what they kept back in the background, is not a failure of
  // the operation running meanwhile.
  static int InjectedOnThisThread();
  // The path of the file of the first call that failed because of a fault
  // since ClearFaults (as it was opened or created), or empty.
  const std::u16string& FirstFaultedFile() const { return state_->first_faulted_file; }

  std::u16string GetBaseDirectory() override { return inner_.GetBaseDirectory(); }
  int32_t GetPageSize() override { return inner_.GetPageSize(); }
  void SetPageSize(int32_t Value) override { inner_.SetPageSize(Value); }
  void SetLastError(int32_t Code) override { inner_.SetLastError(Code); }
  void Open() override { inner_.Open(); }
  void Close() override { inner_.Close(); }
  bool SupportsExclusiveFiles() override { return inner_.SupportsExclusiveFiles(); }
  int32_t GetLastError() override { return inner_.GetLastError(); }
  vaz::TvwFileHandle CreateFile(const std::u16string& FilePath) override;
  vaz::TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override;
  int32_t FileRead(vaz::TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileWrite(vaz::TvwFileHandle Handle, int64_t Pos, const void* Data,
                    int32_t Count) override;
  // One write for every fault: a short one moves the first bytes of the
  // parts.
  int32_t FileWriteGather(vaz::TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) override;
  bool ReserveFileSpace(vaz::TvwFileHandle Handle, int64_t From, int64_t To) override;
  int64_t GetFileSize(vaz::TvwFileHandle Handle) override;
  void SetFileSize(vaz::TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(vaz::TvwFileHandle Handle, int64_t Pos) override {
    return inner_.EndOfFile(Handle, Pos);
  }
  void CloseFile(vaz::TvwFileHandle Handle) override;
  int32_t LockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                   bool WriteLock) override;
  void UnlockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                  bool WriteLock) override {
    inner_.UnlockFile(Handle, StartPos, EndPos, WriteLock);
  }
  bool CreateDir(const std::u16string& DirPath) override { return inner_.CreateDir(DirPath); }
  bool RemoveDir(const std::u16string& DirPath) override { return inner_.RemoveDir(DirPath); }
  bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                     vaz::TvwFindFileRec& FindFileRec) override {
    return inner_.FindFirstFile(Path, Attr, FindFileRec);
  }
  bool FindNextFile(vaz::TvwFindFileRec& FindFileRec) override {
    return inner_.FindNextFile(FindFileRec);
  }
  void FindFileClose(vaz::TvwFindFileRec& FindFileRec) override {
    inner_.FindFileClose(FindFileRec);
  }
  bool DeleteFile(const std::u16string& FileName) override;
  int32_t Clear() override { return inner_.Clear(); }
  bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
  std::u16string ExpandFileName(const std::u16string& FileName) override {
    return inner_.ExpandFileName(FileName);
  }
  bool ForcePath(const std::u16string& DirPath) override { return inner_.ForcePath(DirPath); }

 private:
  enum class Kind { kFail, kShorten, kRefuse };
  struct Rule {
    Kind kind;
    int32_t code;
    int32_t keep;
    int times;
    int skip;
  };

  // What siblings share.
  struct State {
    int full_countdown = 0;
    int32_t full_keep = 0;
    FullDisk full_mode = FullDisk::kEveryChange;
    bool full = false;
    int once_countdown = 0;
    int32_t once_code = 0;
    int changes = 0;
    int injected = 0;
    int kill_countdown = 0;
    int32_t kill_keep = -1;
    std::map<Op, Rule> rules;
    std::map<Op, int> calls;
    std::u16string open_name;
    Rule open_rule{};
    // The paths of the open files, by handle.
    std::map<vaz::TvwFileHandle, std::u16string> names;
    std::u16string first_faulted_file;
    // Room reserved past a file's end, by handle.
    std::map<vaz::TvwFileHandle, int64_t> reserved;
    Rule current{};
  };

  FaultFileSystem(std::unique_ptr<vaz::TvwFileSystem> inner, std::shared_ptr<State> state)
      : owned_(std::move(inner)), inner_(*owned_), state_(std::move(state)) {}

  // Counts the call; the rule that applies to it, or nullptr.
  const Rule* Next(Op op, vaz::TvwFileHandle Handle = -1);
  // Counts a call that a fault fails.
  void Faulted(vaz::TvwFileHandle Handle);
  // A read or write of Count bytes through transfer(count), with the rule
  // of op applied.
  template <typename Transfer>
  int32_t Move(Op op, vaz::TvwFileHandle Handle, int32_t Count, Transfer transfer);
  // A write of Count bytes at Pos through transfer(count) with every fault
  // applied.
  template <typename Transfer>
  int32_t Write(vaz::TvwFileHandle Handle, int64_t Pos, int32_t Count, Transfer transfer);

  // Counts a write or size change against KillAt: the bytes the call may
  // move before the process dies, or -1 when it lives on.
  int32_t KillBudget(int32_t Count);
  [[noreturn]] static void Die();

  // Counts a write, size change or reservation against StayFullFrom and
  // FailOnceAt: the error it fails with, or 0 when it passes. `end` is the
  // end of the bytes it needs room for (0: none, a cut).
  int32_t ChangeFails(vaz::TvwFileHandle Handle, int64_t end);
  // The room the file has: its length, or the end of the room reserved for
  // it when that is further.
  int64_t Room(vaz::TvwFileHandle Handle);

  std::unique_ptr<vaz::TvwFileSystem> owned_;
  vaz::TvwFileSystem& inner_;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
