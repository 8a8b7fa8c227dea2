// Maintenance of the whole database or of single tables: checking tables
// into a result table, building full-text indexes, compacting a single-file
// database and backing up the files of every table.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/compound_file.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/fulltext_scanner.h"

namespace vaz {

namespace {

// Level of the result table of a check.
constexpr int16_t kCheckResultsLevel = 6;
// "Path not found": a failing compaction, or a backup file that cannot be
// made or written.
constexpr int16_t kErrPathNotFound = 3;
// A source file of a backup that cannot be opened or read.
constexpr int16_t kErrFileNotFound = 2;
constexpr int16_t kErrFileExists = 72;
constexpr int16_t kErrCannotLock = 9999;
constexpr int16_t kErrUnknown = 52;
// Extension of a single-file backup named without one.
constexpr char16_t kSingleFileExt[] = u".vazd";

// Closes a file of a file system when it goes.
class TFileCloser {
 public:
  TFileCloser(TvwFileSystem& file_system, TvwFileHandle handle) : fs_(file_system), handle_(handle) {}
  ~TFileCloser() {
    if (!TvwFileSystem::IsValidHandle(handle_)) return;
    try {
      fs_.CloseFile(handle_);
    } catch (const std::exception&) {
      // Closing a copy's file cannot undo the copy.
    }
  }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  TvwFileSystem& fs_;
  TvwFileHandle handle_;
};

// Copies the whole file `source` of `from` into a new file of the same name
// (without directory) in `to`. A block that does not move whole raises, so a
// short copy is never taken for a backup.
void CopyTableFile(TvwFileSystem& from, TvwFileSystem& to, const std::u16string& source) {
  std::u16string dir, name, ext;
  SplitFileName(source, dir, name, ext);
  const TvwFileHandle out = to.CreateFile(name + ext);
  TFileCloser out_closer(to, out);
  if (!TvwFileSystem::IsValidHandle(out)) throw EVazEngine(kErrPathNotFound, source);
  const TvwFileHandle in = from.OpenFile(source, fmOpenRead | fmShareDenyNone);
  TFileCloser in_closer(from, in);
  if (!TvwFileSystem::IsValidHandle(in)) throw EVazEngine(kErrFileNotFound, source);
  constexpr int32_t kChunk = 65536;
  std::vector<char> chunk(kChunk);
  const int64_t size = from.GetFileSize(in);
  for (int64_t done = 0; done < size;) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(kChunk, size - done));
    if (from.FileRead(in, done, chunk.data(), want) != want) throw EVazEngine(kErrFileNotFound, source);
    if (to.FileWrite(out, done, chunk.data(), want) != want) throw EVazEngine(kErrPathNotFound, source);
    done += want;
  }
}

// The path with its "." and ".." steps resolved in the text ("\" counts as
// "/"), so that an existing folder or file is recognised in any spelling.
std::u16string WithoutDotSteps(const std::u16string& path) {
  if (path.empty()) return path;
  std::string text = Utf16ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return Utf8ToUtf16(std::filesystem::path(text).lexically_normal().string());
}

// The columns of "CheckResults", in the order a relation's check writes them.
void AddCheckResultColumns(TVazColumnDefs& defs) {
  const auto nullable = static_cast<uint16_t>(kColNullable);
  defs.Add(u"TableName", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", kCheckResultsLevel), nullable);
  defs.Add(u"ObjectType",
           TVazDataType::GetEnumType(false, false, u"Meta,Table,Index,Blob", u',', u'"', kCheckResultsLevel), 0);
  defs.Add(u"ObjectName", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", kCheckResultsLevel), nullable);
  defs.Add(u"Severity", TVazDataType::GetDataType(ctByte, false, kCheckResultsLevel), 0);
  defs.Add(u"Description", TVazDataType::GetStringType(ctString, false, 255, u"VivedAZ", kCheckResultsLevel), 0);
}

}  // namespace

int16_t TVazCatalog::CheckTable(TVazRltnIdx rltn_idx, const TVazCheckProgressFunc& prog_fun) {
  if (rltn_idx != 0 && GetRelation(rltn_idx) == nullptr) return 0;
  TVazColumnDefs defs;
  AddCheckResultColumns(defs);
  const TVazRltnIdx result_idx = CreateAndOpenTempTable(u"CheckResults", defs);
  if (result_idx <= 0) return result_idx;
  TVazRelation* results = GetRelation(result_idx);
  int16_t result = result_idx;
  auto check = [&](TVazRltnIdx idx) {
    const int16_t r = GetRelation(idx)->Check(results, prog_fun);
    if (r < 0) result = r;
  };
  if (rltn_idx != 0) {
    check(rltn_idx);
  } else {
    // The result table is left out: it cannot be read under a check while
    // the check appends to it.
    for (TVazRltnIdx idx = 1; idx <= kMaxRltnIdx; ++idx) {
      if (idx != result_idx && GetRelation(idx) != nullptr && IsActiveRltnIdx(idx)) check(idx);
    }
  }
  return result;
}

int16_t TVazCatalog::CompressDatabase() {
  if (!IsSingleFile()) return 0;
  auto* compound = dynamic_cast<TvwCompoundFileIntf*>(FServices->DataFileSystem());
  const std::u16string file_name = compound != nullptr ? compound->FileName() : std::u16string();
  try {
    CloseUnneededTables(false, true);
    if (compound != nullptr) compound->Compress();
  } catch (const EVazEngine& e) {
    FServices->SetLastError(e);
    return kEngineErrorResult;
  } catch (const EInOutError&) {
    FServices->SetLastError(kErrPathNotFound, file_name);
    return kEngineErrorResult;
  } catch (const EdwCompoundFileError&) {
    FServices->SetLastError(kErrPathNotFound, file_name);
    return kEngineErrorResult;
  }
  return 0;
}

int16_t TVazCatalog::CreateFullTextIndex(TVazRltnIdx rltn_idx, const std::u16string& relation_field_name,
                                         const std::u16string& fields, const std::u16string& extended_char_set,
                                         uint16_t /*mask_field_no*/, int32_t cut, const std::u16string& contra_index,
                                         uint16_t mode, int32_t step, TVazProgressFunc progress_func,
                                         int32_t& size_rel_table, int32_t& size_index_table,
                                         int32_t& count_records_read) {
  const std::unique_ptr<TVazWordList> stop_words = LoadWordList(contra_index);
  return BuildFullTextIndex(Handle(), rltn_idx, relation_field_name, fields, extended_char_set, stop_words.get(), cut,
                            mode, step, progress_func, size_rel_table, size_index_table, count_records_read);
}

void TVazCatalog::BackupDatabase(TVazDatabaseType database_type, const std::u16string& backup_file_path) {
  // A session whose database is not open has no files to copy.
  if (FServices->DataFileSystem() == nullptr)
    throw EVazEngine(kErrUnknown, FormatArgs{FormatArg(u"The database is not open")});
  if (FManagementLevel == tmlUnmanaged) OpenAllTables();
  const TVazRltnIdxVector order = FAccessorSet.RltnIdxVector();
  if (AcquireReadLocks(order) < 0) throw EVazEngine(kErrCannotLock, FormatArgs{});
  struct TLocksReleaser {
    TVazCatalog& catalog;
    const TVazRltnIdxVector& order;
    ~TLocksReleaser() { catalog.ReleaseReadLocks(order); }
  } releaser{*this, order};

  // Checked and made with its "." and ".." steps taken out: "copy\.." names
  // the database's own folder, which exists, and must not pass for a new
  // one (the copy would be written over the files it copies).
  std::u16string path = WithoutDotSteps(backup_file_path);
  std::unique_ptr<TvwFileSystem> target;
  if (database_type == dbtSingleFile) {
    std::u16string dir, name, ext;
    SplitFileName(path, dir, name, ext);
    if (ext.empty()) path += kSingleFileExt;
    if (IsExistingFile(path) || IsDirectory(path)) throw EVazEngine(kErrFileExists, path);
    const std::u16string parent = ExtractDirPart(path);
    if (!parent.empty() && !ForceDirs(parent)) throw EVazEngine(kErrPathNotFound, parent);
    auto compound = std::make_unique<TvwCompoundFileIntf>();
    compound->SetFileName(path);
    compound->NewFile();
    target = std::move(compound);
  } else {
    if (IsExistingFile(path) || IsDirectory(path)) throw EVazEngine(kErrFileExists, path);
    if (!ForceDirs(path)) throw EVazEngine(kErrPathNotFound, path);
    auto directory = std::make_unique<TvwOSFileSystem>();
    directory->SetBaseDirectory(path);
    target = std::move(directory);
  }
  target->Open();
  struct TTargetCloser {
    TvwFileSystem& target;
    ~TTargetCloser() {
      try {
        target.Close();
      } catch (const std::exception&) {
        // The copy's outcome stands; a failing close has nothing to add.
      }
    }
  } closer{*target};

  TvwFileSystem& source = *FServices->DataFileSystem();
  for (TVazRltnIdx idx = 1; idx <= kMaxRltnIdx; ++idx) {
    auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(idx));
    if (table == nullptr || !IsActiveRltnIdx(idx) || table->Temporary) continue;
    // Pages still held in memory belong in the copy.
    table->Flush(0);
    std::vector<std::u16string> files;
    table->GetFileNames(files);
    for (const std::u16string& file : files) CopyTableFile(source, *target, file);
  }
}

}  // namespace vaz
