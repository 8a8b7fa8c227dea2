// A file system that passes every call to a real one and makes chosen calls
// fail: failed or short reads and writes, failed opens and creations,
// refused or impossible locks, size calls that raise. Failure paths of the
// engine's file users are tested with it.
#pragma once

#include <map>

#include "engine/foundation/file_system.h"

namespace testsupport {

class FaultFileSystem : public vaz::TvwFileSystem {
 public:
  enum class Op { kOpen, kCreate, kRead, kWrite, kGetSize, kSetSize, kReserve, kLock, kDelete, kRename };
  static constexpr int kForever = -1;

  explicit FaultFileSystem(vaz::TvwFileSystem& inner) : inner_(inner) {}

  // After `skip` calls of op pass, the next `times` calls fail, leaving
  // error `code`: opens and creations give -1, reads and writes -1, size
  // calls raise EInOutError, locks give -1, reservations, deletes and
  // renames false.
  void Fail(Op op, int32_t code, int times = 1, int skip = 0);
  // The same calls of reads or writes move at most `keep` bytes (the rest is
  // not transferred) and leave error `code`.
  void Shorten(Op op, int32_t keep, int32_t code, int times = 1, int skip = 0);
  // The same calls of LockFile are refused: 0 with error 33.
  void RefuseLocks(int times = 1, int skip = 0);
  // The process kills itself (SIGKILL) at the `nth` write or size change
  // from now on (1 = the next), once a write has moved at most `keep` of
  // its bytes (all of them when keep is below 0) or a size change has been
  // made (unless keep is 0): a copy of the program killed in the middle
  // of writing its files. 0 disarms it.
  void KillAt(int nth, int32_t keep) {
    kill_countdown_ = nth;
    kill_keep_ = keep;
  }
  // A disk that fills up and stays full: from the `nth` write, size change
  // or reservation of room from now on (1 = the next), counted together,
  // every one of them fails with 112 until ClearFaults, as on a real disk
  // with no room left, so that the undo of a failed operation finds no room
  // either. The first failing write moves at most `keep` of its bytes (a
  // short write), none when keep is 0.
  void StayFullFrom(int nth, int32_t keep = 0) {
    full_countdown_ = nth;
    full_keep_ = keep;
    full_ = false;
  }
  // Whether StayFullFrom's disk has filled up.
  bool IsFull() const { return full_; }
  // No more faults.
  void ClearFaults() {
    rules_.clear();
    full_countdown_ = 0;
    full_ = false;
  }
  // How many times op has been called.
  int Calls(Op op) const;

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
  bool ReserveFileSpace(vaz::TvwFileHandle Handle, int64_t From, int64_t To) override;
  int64_t GetFileSize(vaz::TvwFileHandle Handle) override;
  void SetFileSize(vaz::TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(vaz::TvwFileHandle Handle, int64_t Pos) override {
    return inner_.EndOfFile(Handle, Pos);
  }
  void CloseFile(vaz::TvwFileHandle Handle) override { inner_.CloseFile(Handle); }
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

  // Counts the call; the rule that applies to it, or nullptr.
  const Rule* Next(Op op);
  // A read or write through transfer(count), with the rule of op applied.
  template <typename Transfer>
  int32_t Move(Op op, int32_t Count, Transfer transfer);

  // Counts a write or size change against KillAt: the bytes the call may
  // move before the process dies, or -1 when it lives on.
  int32_t KillBudget(int32_t Count);
  [[noreturn]] static void Die();

  // Counts a write, size change or reservation against StayFullFrom: true
  // when the disk is full for it.
  bool FullNow();

  vaz::TvwFileSystem& inner_;
  int full_countdown_ = 0;
  int32_t full_keep_ = 0;
  bool full_ = false;
  int kill_countdown_ = 0;
  int32_t kill_keep_ = -1;
  std::map<Op, Rule> rules_;
  std::map<Op, int> calls_;
  Rule current_{};
};

}  // namespace testsupport
