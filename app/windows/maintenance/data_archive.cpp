#include "app/windows/maintenance/data_archive.h"

#include <zip.h>

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "app/windows/maintenance/archive_table_check.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/replacing_file.h"

namespace app {

namespace {

constexpr std::array<std::string_view, 63> kEntries = {
    "Anyag_Alk!CIKKSZ.vazi",      "Anyag_Alk!KODSZ.vazi",          "Anyag_Alk!MEGNEV.vazi",
    "Anyag_Alk.vazm",             "Anyag_Alk.vazt",                "Any_tip!TIP.vazi",
    "Any_tip.vazt",               "AZ_tmp.vazt",                   "Config!A.vazi",
    "Config.vazt",                "E_Onkolts!AZON.vazi",           "E_Onkolts!MEGNEV.vazi",
    "E_Onkolts.vazt",             "E_Onkolts_Tip!TIP.vazi",        "E_Onkolts_Tip.vazt",
    "Hinapl!DAT.vazi",            "Hinapl!SZOV.vazi",              "Hinapl.vazm",
    "Hinapl.vazt",                "Jov_ossz!AZON.vazi",            "Jov_ossz!MEGNEV.vazi",
    "Jov_ossz.vazt",              "Jov_ossz_tip!TIP.vazi",         "Jov_ossz_tip.vazt",
    "Kalk!KALKDAT.vazi",          "Kalk!TCIKKSZ.vazi",             "Kalk!TKODSZ.vazi",
    "Kalk!TMEGNEV.vazi",          "Kalk.vazt",                     "Kalk_Anyag_alk!K_CIKKSZ.vazi",
    "Kalk_Anyag_alk!K_MEGNEV.vazi", "Kalk_Anyag_alk!TCIKKSZ.vazi", "Kalk_Anyag_alk!T_MEGNEV.vazi",
    "Kalk_Anyag_alk.vazt",        "Kalk_Anyag_alk_tmp.vazt",       "Kalk_E_Onk!KAZON.vazi",
    "Kalk_E_Onk!KMEGNEV.vazi",    "Kalk_E_Onk!TCIKKSZ.vazi",       "Kalk_E_Onk!TMEGNEV.vazi",
    "Kalk_E_Onk.vazt",            "Kalk_E_Onk_tmp.vazt",           "Kalk_Jov_ossz!KAZON.vazi",
    "Kalk_Jov_ossz!KMEGNEV.vazi", "Kalk_Jov_ossz!TCIKKSZ.vazi",    "Kalk_Jov_ossz!TMEGNEV.vazi",
    "Kalk_Jov_ossz.vazt",         "Kalk_Jov_ossz_tmp.vazt",        "M_naplo!DAT.vazi",
    "M_naplo.vazt",               "Nevn!DAT.vazi",                 "Nevn!NEV.vazi",
    "Nevn.vazt",                  "Stat_tmp!SZOV.vazi",            "Stat_tmp.vazt",
    "T_Termek!CIKKSZ.vazi",       "T_Termek!KODSZ.vazi",           "T_Termek!MEGNEV.vazi",
    "T_Termek.vazm",              "T_Termek.vazt",                 "T_Term_Me!MEEGYS.vazi",
    "T_Term_Me.vazt",             "T_Term_Tip!TIP.vazi",           "T_Term_Tip.vazt",
};

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// A file the archive can take: it exists, is a regular file and opens for
// reading.
bool Readable(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

enum class TExtractResult { kOk, kFailed, kOversized };

// Extracts one entry into target; the entry may not yield more bytes than it
// declares (a damaged or crafted archive could otherwise expand without
// end). The file is flushed to the disk before it counts as extracted.
TExtractResult ExtractEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared, const std::string& target) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return TExtractResult::kFailed;
  std::FILE* out = std::fopen(target.c_str(), "wb");
  TExtractResult result = out != nullptr ? TExtractResult::kOk : TExtractResult::kFailed;
  std::array<char, 65536> buffer{};
  zip_uint64_t total = 0;
  while (result == TExtractResult::kOk) {
    const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
    if (got < 0) result = TExtractResult::kFailed;
    if (got <= 0) break;
    total += static_cast<zip_uint64_t>(got);
    if (total > declared) {
      result = TExtractResult::kOversized;
      break;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
      result = TExtractResult::kFailed;
  }
  if (result == TExtractResult::kOk && total != declared) result = TExtractResult::kFailed;
  if (result == TExtractResult::kOk && (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0))
    result = TExtractResult::kFailed;
  if (out != nullptr && std::fclose(out) != 0 && result == TExtractResult::kOk) result = TExtractResult::kFailed;
  zip_fclose(entry);
  return result;
}

// The bytes free for this user on the file system of dir; -1 when unknown.
int64_t SystemFreeSpace(const std::string& dir) {
  struct statvfs info {};
  if (::statvfs(dir.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// The work folder of a restore inside the data directory; removed with the
// object.
class TWorkFolder {
 public:
  explicit TWorkFolder(const std::string& dir) {
    std::string pattern = Join(dir, ".restore-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TWorkFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Replaces each file of dir by the file of the same name in fresh; the
// replaced files go to kept. On any failure the files are put back as they
// were and false is returned.
bool ReplaceAll(const std::string& dir, const std::string& fresh, const std::string& kept) {
  const TMoveFileFn& move = ArchiveMoveFile();
  // For each entry: whether its old file was moved aside, whether the new
  // one is in place.
  std::vector<bool> aside(kEntries.size(), false);
  std::vector<bool> placed(kEntries.size(), false);
  bool ok = true;
  for (size_t i = 0; ok && i < kEntries.size(); ++i) {
    const std::string target = Join(dir, kEntries[i]);
    if (move(target, Join(kept, kEntries[i]))) {
      aside[i] = true;
    } else if (plat::os::GetLastError() != 2) {
      ok = false;  // held open elsewhere, or not ours to move
    }
  }
  for (size_t i = 0; ok && i < kEntries.size(); ++i) {
    if (move(Join(fresh, kEntries[i]), Join(dir, kEntries[i]))) {
      placed[i] = true;
    } else {
      ok = false;
    }
  }
  if (ok) return true;
  for (size_t i = 0; i < kEntries.size(); ++i) {
    const std::string target = Join(dir, kEntries[i]);
    if (placed[i]) plat::os::MoveFile(target, Join(fresh, kEntries[i]));
    if (aside[i]) plat::os::MoveFile(Join(kept, kEntries[i]), target);
  }
  return false;
}

}  // namespace

std::span<const std::string_view> ArchiveEntryNames() { return kEntries; }

namespace {

TBackupResult WriteArchiveFile(const std::string& archive_path, const std::string& dir,
                               const std::function<void(std::string_view entry)>& before_entry,
                               const std::function<void(int added)>& after_entry) {
  TBackupResult result;
  // The archive is written under a temporary name in its folder and takes
  // the chosen name only when it is whole on the disk: an earlier file of
  // that name stays until then.
  plat::os::TReplacingFile file(archive_path);
  if (!file.Ok()) {
    result.Failure = TBackupFailure::kCreate;
    result.Errno = file.Errno();
    return result;
  }
  int error = 0;
  zip_t* archive = zip_open(file.TempPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    result.Failure = TBackupFailure::kOpen;
    return result;
  }
  for (const std::string_view entry : kEntries) {
    if (before_entry) before_entry(entry);
    const std::string source_path = Join(dir, entry);
    // The writer reads its sources only when the archive closes: a file
    // that cannot be read must be caught here.
    if (!Readable(source_path)) {
      result.Failure = TBackupFailure::kAdd;
      break;
    }
    zip_source_t* source = zip_source_file(archive, source_path.c_str(), 0, -1);
    if (source == nullptr) {
      result.Failure = TBackupFailure::kAdd;
      break;
    }
    const zip_int64_t index = zip_file_add(archive, std::string(entry).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      result.Failure = TBackupFailure::kAdd;
      break;
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      zip_delete(archive, static_cast<zip_uint64_t>(index));
      result.Failure = TBackupFailure::kAdd;
      break;
    }
    ++result.Added;
    if (after_entry) after_entry(result.Added);
  }
  // Closed after a failure too: the files added so far make a partial
  // archive.
  if (zip_close(archive) != 0) {
    result.Errno = zip_error_code_system(zip_get_error(archive));
    zip_discard(archive);
    result.Failure = TBackupFailure::kAdd;
    return result;
  }
  // A partial archive takes the chosen name only where it replaces nothing.
  std::error_code ec;
  if (result.Failure != TBackupFailure::kNone && std::filesystem::exists(archive_path, ec)) return result;
  if (!file.Commit()) {
    result.Errno = file.Errno();
    result.Failure = TBackupFailure::kAdd;
    return result;
  }
  result.Written = true;
  return result;
}

}  // namespace

TBackupResult WriteDataArchive(const std::string& archive_path, const std::string& dir,
                               const std::function<void(std::string_view entry)>& before_entry,
                               const std::function<void(int added)>& after_entry) {
  TBackupResult result = WriteArchiveFile(archive_path, dir, before_entry, after_entry);
  // The writer takes the files in only when the archive closes: what was
  // counted before a failed close, or before a partial archive was dropped,
  // is in no file.
  if (!result.Written) result.Added = 0;
  return result;
}

bool IsDataArchive(const std::string& archive_path) {
  int error = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return false;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  bool ok = count == static_cast<zip_int64_t>(kEntries.size());
  std::set<std::string_view> expected(kEntries.begin(), kEntries.end());
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // Each of the 63 bare names once: no folder, no other name.
    ok = name != nullptr && expected.erase(name) == 1;
  }
  zip_discard(archive);
  return ok && expected.empty();
}

TMoveFileFn& ArchiveMoveFile() {
  static TMoveFileFn move = [](const std::string& from, const std::string& to) {
    return plat::os::MoveFile(from, to);
  };
  return move;
}

void RestoreArchiveMoveFile() {
  ArchiveMoveFile() = [](const std::string& from, const std::string& to) { return plat::os::MoveFile(from, to); };
}

TFreeSpaceFn& ArchiveFreeSpace() {
  static TFreeSpaceFn free_space = SystemFreeSpace;
  return free_space;
}

void RestoreArchiveFreeSpace() { ArchiveFreeSpace() = SystemFreeSpace; }

int64_t RestoreSpaceNeeded(int64_t extracted) { return extracted + extracted / 10 + kRestoreSpareBytes; }

TRestoreOutcome RestoreDataArchive(const std::string& archive_path, const std::string& dir, TRestoreDetail* detail) {
  TRestoreDetail unused;
  TRestoreDetail& report = detail != nullptr ? *detail : unused;
  report = TRestoreDetail{};
  if (!IsDataArchive(archive_path)) return TRestoreOutcome::kBadArchive;
  int error = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return TRestoreOutcome::kBadArchive;
  struct TArchiveCloser {
    zip_t* archive;
    ~TArchiveCloser() { zip_discard(archive); }
  } closer{archive};
  // Every entry's size as the archive declares it; together, with a margin,
  // they must fit in the free space before anything is written.
  std::vector<std::pair<zip_uint64_t, zip_uint64_t>> entries;  // index, size
  zip_uint64_t total = 0;
  for (const std::string_view entry : kEntries) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const zip_int64_t index = zip_name_locate(archive, std::string(entry).c_str(), 0);
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0)
      return TRestoreOutcome::kBadArchive;
    if (stat.size > kMaxRestoredBytes || total + stat.size > kMaxRestoredBytes) {
      report.Entry = std::string(entry);
      return TRestoreOutcome::kOversized;
    }
    total += stat.size;
    entries.emplace_back(static_cast<zip_uint64_t>(index), stat.size);
  }
  report.Needed = RestoreSpaceNeeded(static_cast<int64_t>(total));
  report.Free = ArchiveFreeSpace()(dir);
  if (report.Free >= 0 && report.Free < report.Needed) return TRestoreOutcome::kNoRoom;

  TWorkFolder work(dir);
  const std::string fresh = Join(work.Path(), "new");
  const std::string kept = Join(work.Path(), "old");
  std::error_code ec;
  if (work.Path().empty() || !std::filesystem::create_directory(fresh, ec) ||
      !std::filesystem::create_directory(kept, ec))
    return TRestoreOutcome::kExtractFailed;
  for (size_t i = 0; i < kEntries.size(); ++i) {
    switch (ExtractEntry(archive, entries[i].first, entries[i].second, Join(fresh, kEntries[i]))) {
      case TExtractResult::kOk:
        break;
      case TExtractResult::kOversized:
        report.Entry = std::string(kEntries[i]);
        return TRestoreOutcome::kOversized;
      case TExtractResult::kFailed:
        report.Entry = std::string(kEntries[i]);
        return TRestoreOutcome::kExtractFailed;
    }
  }
  // The tables must open and pass the check where they are before any of
  // the data directory's files is replaced.
  if (!CheckArchivedTables(fresh, &report.Finding)) return TRestoreOutcome::kDamagedTable;
  return ReplaceAll(dir, fresh, kept) ? TRestoreOutcome::kRestored : TRestoreOutcome::kExtractFailed;
}

int64_t FileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace app
