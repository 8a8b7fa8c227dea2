// The archive of the data files: the 63 files of a data directory written
// into a zip archive, and put back from one.
//
// Writing reads each file when it is added; a missing file stops the run at
// that file and the archive keeps the files before it. Putting back accepts
// only an archive whose entries are exactly the 63 bare file names; it
// extracts them into a work folder inside the data directory and then
// replaces all 63 files at once: when any file cannot be replaced (another
// copy of the program holds it open, say), every file that was replaced is
// put back, so the data directory is either wholly the old one or wholly
// the archive's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The entries of a backup archive, in the order they are added.
std::span<const std::string_view> ArchiveEntryNames();

enum class TBackupFailure { kNone, kCreate, kOpen, kAdd };

struct TBackupResult {
  TBackupFailure Failure = TBackupFailure::kNone;
  // The files added before the end or the failure.
  int Added = 0;
};

// Writes the archive at archive_path from the files of dir. before_entry
// runs before each file is added (its name), after_entry after it (the
// count added so far). A partial archive is closed and kept.
TBackupResult WriteDataArchive(const std::string& archive_path, const std::string& dir,
                               const std::function<void(std::string_view entry)>& before_entry,
                               const std::function<void(int added)>& after_entry);

// True when the file is a readable, consistent zip archive whose entries
// are exactly the 63 names of ArchiveEntryNames.
bool IsDataArchive(const std::string& archive_path);

enum class TRestoreOutcome { kRestored, kBadArchive, kExtractFailed };

// Moves a file; the operating system's move (which refuses a file held
// open) unless a test replaces it.
using TMoveFileFn = std::function<bool(const std::string& from, const std::string& to)>;
TMoveFileFn& ArchiveMoveFile();
void RestoreArchiveMoveFile();

// Replaces the 63 files of dir by the archive's; see above.
TRestoreOutcome RestoreDataArchive(const std::string& archive_path, const std::string& dir);

// The size of a file in bytes; 0 when it cannot be read.
int64_t FileSizeOrZero(const std::string& path);

}  // namespace app
