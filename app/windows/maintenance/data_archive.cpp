#include "app/windows/maintenance/data_archive.h"

#include <zip.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/file.h"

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

bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& target) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return false;
  std::FILE* out = std::fopen(target.c_str(), "wb");
  bool ok = out != nullptr;
  std::array<char, 65536> buffer{};
  while (ok) {
    const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
  }
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  zip_fclose(entry);
  return ok;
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

TBackupResult WriteDataArchive(const std::string& archive_path, const std::string& dir,
                               const std::function<void(std::string_view entry)>& before_entry,
                               const std::function<void(int added)>& after_entry) {
  TBackupResult result;
  // The archive starts as an empty file, an existing one emptied.
  const int handle = plat::os::CreateFile(archive_path, plat::os::FileAccess::kReadWrite, plat::os::FileShare::kNone);
  if (handle < 0) {
    result.Failure = TBackupFailure::kCreate;
    return result;
  }
  plat::os::CloseFile(handle);
  int error = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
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
  // Closed after a failure too: the files added so far stay in the archive.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    if (result.Failure == TBackupFailure::kNone) result.Failure = TBackupFailure::kAdd;
  }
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

TRestoreOutcome RestoreDataArchive(const std::string& archive_path, const std::string& dir) {
  if (!IsDataArchive(archive_path)) return TRestoreOutcome::kBadArchive;
  int error = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return TRestoreOutcome::kBadArchive;
  TWorkFolder work(dir);
  const std::string fresh = Join(work.Path(), "new");
  const std::string kept = Join(work.Path(), "old");
  std::error_code ec;
  bool ok = !work.Path().empty() && std::filesystem::create_directory(fresh, ec) &&
            std::filesystem::create_directory(kept, ec);
  for (const std::string_view entry : kEntries) {
    if (!ok) break;
    const zip_int64_t index = zip_name_locate(archive, std::string(entry).c_str(), 0);
    ok = index >= 0 && ExtractEntry(archive, static_cast<zip_uint64_t>(index), Join(fresh, entry));
  }
  zip_discard(archive);
  if (!ok) return TRestoreOutcome::kExtractFailed;
  return ReplaceAll(dir, fresh, kept) ? TRestoreOutcome::kRestored : TRestoreOutcome::kExtractFailed;
}

int64_t FileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace app
