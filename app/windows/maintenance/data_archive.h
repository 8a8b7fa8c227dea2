// The archive of the data files: the 63 files of a data directory written
// into a zip archive, and put back from one.
//
// Writing reads each file when it is added; a missing file stops the run at
// that file and the archive keeps the files before it. Putting back accepts
// only an archive whose entries are exactly the 63 bare file names; it
// extracts them into a work folder inside the data directory, checks them
// there and then replaces all 63 files at once: when any file cannot be replaced (another
// copy of the program holds it open, say), every file that was replaced is
// put back, so the data directory is either wholly the old one or wholly
// the archive's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/windows/maintenance/archive_table_check.h"

namespace app {

// The entries of a backup archive, in the order they are added.
std::span<const std::string_view> ArchiveEntryNames();

enum class TBackupFailure { kNone, kCreate, kOpen, kAdd };

struct TBackupResult {
  TBackupFailure Failure = TBackupFailure::kNone;
  // The files the archive at the path holds: all 63, or those added before
  // the failure when a partial archive was kept; 0 when this run wrote
  // nothing there (a full disk, or an earlier file of the name kept).
  int Added = 0;
  // Whether the file at the archive path is this run's (whole, or partial
  // after a failed add).
  bool Written = false;
  // The operating system's error number of a failed write, 0 when none.
  int Errno = 0;
};

// Writes the archive at archive_path from the files of dir. before_entry
// runs before each file is added (its name), after_entry after it (the
// count added so far). The archive is written under a temporary name and
// flushed to the disk before it takes its name, so a full disk or a failing
// write leaves an earlier file of that name as it was. A partial archive
// (a source file that cannot be read) is kept only where no earlier file of
// that name exists.
TBackupResult WriteDataArchive(const std::string& archive_path, const std::string& dir,
                               const std::function<void(std::string_view entry)>& before_entry,
                               const std::function<void(int added)>& after_entry);

// True when the file is a readable, consistent zip archive whose entries
// are exactly the 63 names of ArchiveEntryNames.
bool IsDataArchive(const std::string& archive_path);

enum class TRestoreOutcome {
  kRestored,
  // Not a zip archive, or not one of exactly the 63 names.
  kBadArchive,
  // The entries, with a margin, do not fit in the free space.
  kNoRoom,
  // An entry is larger than any data file can be, or yields more bytes than
  // it declares.
  kOversized,
  // Extracting or replacing failed.
  kExtractFailed,
  // A restored table does not open or does not pass the consistency check.
  kDamagedTable,
};

// What a refused restore found.
struct TRestoreDetail {
  // The entry at fault (kOversized, kExtractFailed).
  std::string Entry;
  // The bytes the restore needs and those free (kNoRoom).
  int64_t Needed = 0;
  int64_t Free = 0;
  // The table at fault and what was wrong with it (kDamagedTable).
  TTableCheckFinding Finding;
};

// The largest size of the extracted files together (and of any one).
inline constexpr uint64_t kMaxRestoredBytes = uint64_t{1} << 40;
// The room a restore keeps free beyond its files and a tenth of them.
inline constexpr int64_t kRestoreSpareBytes = int64_t{4} << 20;
// The free space a restore of `extracted` bytes needs.
int64_t RestoreSpaceNeeded(int64_t extracted);

// Moves a file; the operating system's move (which refuses a file held
// open) unless a test replaces it.
using TMoveFileFn = std::function<bool(const std::string& from, const std::string& to)>;
TMoveFileFn& ArchiveMoveFile();
void RestoreArchiveMoveFile();

// The bytes free on the file system of a folder (-1 when unknown); the
// operating system's answer unless a test replaces it.
using TFreeSpaceFn = std::function<int64_t(const std::string& dir)>;
TFreeSpaceFn& ArchiveFreeSpace();
void RestoreArchiveFreeSpace();

// Replaces the 63 files of dir by the archive's. Nothing of dir changes
// unless every check passes: the archive's declared sizes fit in the free
// space with a margin; each entry extracts, into a work folder in dir, to
// no more than its declared size; every table opens there and passes the
// consistency check. Then all 63 files are replaced at once (see above).
// A refusal's particulars go to *detail when given.
TRestoreOutcome RestoreDataArchive(const std::string& archive_path, const std::string& dir,
                                   TRestoreDetail* detail = nullptr);

// The size of a file in bytes; 0 when it cannot be read.
int64_t FileSizeOrZero(const std::string& path);

}  // namespace app
