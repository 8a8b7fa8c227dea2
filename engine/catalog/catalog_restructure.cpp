// Restructuring a table: a work table "~name" is made with the new
// structure beside the old one, every record is copied across in record
// order, and the work table takes the old one's place under the same
// relation index. The same call with an unchanged structure rebuilds
// (repairs) a table. The old files are moved aside rather than deleted
// until the new table is open under the old name, so a failure at any
// point leaves a whole table under that name.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/local_session.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/text_helpers.h"
#include "engine/scanner/raz_scanner.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_names.h"
#include "engine/storage/on_exit.h"

namespace vaz {
namespace {

constexpr int16_t kErrTableNotFound = 37;
constexpr int16_t kErrNoRestructureRight = 66;
constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrCanceled = 114;
constexpr int16_t kErrCannotRename = 155;
constexpr int16_t kErrCannotDelete = 155;
constexpr int16_t kErrTableInUse = 175;
constexpr int16_t kUniqueKeyViolation = -30;
constexpr int16_t kNoRecord = -19;
constexpr uint16_t kRestructureRights = 0x000B;
constexpr uint16_t kFullRights = 15;
// Registered relations AlterTable leaves room for: the work table and one
// relation table of it.
constexpr int32_t kMaxRelationsBeforeAlter = 252;
// A copy into a table others may use is written out every 100 records.
constexpr int32_t kFlushEvery = 100;
// The work table of a restructure is nobody else's until it takes the old
// table's place, and a copy cut short leaves it to be deleted: it is written
// out less often. A flush writes again the last, partly filled tile of each
// file; every 100 records that made more than a third of the bytes written.
// Changed tiles that crowd the cache are written whatever the count.
// It goes with the release of the passed tiles below, which gives back
// clean tiles only: a flush between two releases would write the tiles
// the next one writes anyway and free none of them.
constexpr int32_t kWorkTableFlushEvery = 2000;
// A restructure's copy gives the tiles both tables have passed back to the
// cache every so many records (TVazBaseTable::ReleasePassedTiles), right
// after the work table's flush: the cache then holds what a few thousand
// records take, not both tables whole, and the new table's tiles reuse
// memory instead of fresh memory the system must clear first. Each time
// looks at every cached tile of the files once.
constexpr int32_t kReleasePassedEvery = kWorkTableFlushEvery;
// The suffix of an old file while the new table is put in its place.
constexpr char16_t kAsideSuffix[] = u"~old";

// The last component of a path.
std::u16string NameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// The pairs of the vector whose new name differs from the old one.
struct TRename {
  std::u16string From;
  std::u16string To;
};

std::vector<TRename> RenamedColumns(const TVazRelation& table, const TVazColumnDefs& columns,
                                    const TVazTransferVector& transfer) {
  std::vector<TRename> renames;
  for (int32_t i = 0; i < std::min<int32_t>(transfer.Size, kTransferVectorPairs); ++i) {
    const int16_t source = transfer.Source[i];
    const int16_t target = transfer.Target[i];
    if (source < 1 || source > table.ColumnCount() || target < 1 || target > columns.Count()) continue;
    const std::u16string& from = table.GetColumnDef(source)->Name;
    const std::u16string& to = columns.GetColumnDef(target - 1)->Name;
    if (!SameText(from, to)) renames.push_back({from, to});
  }
  return renames;
}

std::u16string ApplyRenames(std::u16string text, const std::vector<TRename>& renames) {
  for (const TRename& rename : renames) text = TRazScanner::ReplaceIdentifier(text, rename.From, rename.To);
  return text;
}

std::unique_ptr<TVazNamedDefs> CopyDefs(const TVazNamedDefs* defs) {
  auto copy = std::make_unique<TVazNamedDefs>();
  if (defs != nullptr)
    for (int32_t i = 0; i < defs->Count(); ++i) copy->Add(defs->GetNamedDef(i)->Clone());
  return copy;
}

// Gives back one read lock and one write lock on every path out.
class TTransferLocks {
 public:
  TTransferLocks(TVazRelation& from, TVazRelation& to) : from_(from), to_(to) {}
  ~TTransferLocks() {
    Release();
    to_.EnableNotifications(true);
  }
  // Gives the locks back now: 0, or the failure of the write lock's end,
  // which writes what the copy left in the cache.
  int16_t Release() {
    int16_t r = 0;
    if (write_) r = to_.EndWrite();
    write_ = false;
    if (read_) from_.EndRead();
    read_ = false;
    return r;
  }
  TTransferLocks(const TTransferLocks&) = delete;
  TTransferLocks& operator=(const TTransferLocks&) = delete;
  int16_t Acquire() {
    to_.EnableNotifications(false);
    int16_t r = from_.WaitRead();
    if (r < 0) return r;
    read_ = true;
    r = to_.WaitWrite();
    if (r < 0) return r;
    write_ = true;
    return 0;
  }

 private:
  TVazRelation& from_;
  TVazRelation& to_;
  bool read_ = false;
  bool write_ = false;
};

// Appends the relation-table rows of the source record's owner id under the
// appended record's id.
template <typename TRows>
int16_t AppendRelationRows(const std::vector<TRows>& columns, const TVazRelation& from, const TVazRelation& to,
                           const void* source_record, const void* target_record) {
  int32_t source_id = 0;
  int32_t target_id = 0;
  if (from.GetRecordId(source_record, source_id) < 0 || to.GetRecordId(target_record, target_id) < 0) return 0;
  for (const TRows& column : columns) {
    const auto found = column.ByOwner.find(source_id);
    if (found == column.ByOwner.end()) continue;
    std::vector<uint8_t> row(static_cast<size_t>(column.Target->RecordSize()));
    for (const auto& [related, has_related] : found->second) {
      column.Target->InitRecord(row.data(), false);
      column.Target->SetLink(row.data(), 1, target_id, false);
      column.Target->SetLink(row.data(), 2, related, !has_related);
      const int32_t appended = column.Target->AppendRecord(row.data(), nullptr);
      if (appended < 0) return static_cast<int16_t>(appended);
    }
  }
  return 0;
}

// Whether records of the two column lists have the same size and every
// column the same place, size and type.
bool SameRecordLayout(const TVazColumnDefs& a, const TVazColumnDefs& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const TVazColumnDef& x = *a.GetColumnDef(i);
    const TVazColumnDef& y = *b.GetColumnDef(i);
    if (x.Position != y.Position || x.Size != y.Size || x.ColumnType() != y.ColumnType()) return false;
  }
  return true;
}

}  // namespace

// ---- copying records --------------------------------------------------------------------

bool TVazCatalog::CanTransferField(TVazRltnIdx src_rltn_idx, int16_t src_field_no, TVazRltnIdx tgt_rltn_idx,
                                   int16_t tgt_field_no) {
  TVazRelation* source = GetRelation(src_rltn_idx);
  TVazRelation* target = GetRelation(tgt_rltn_idx);
  if (source == nullptr || target == nullptr) return false;
  if (src_field_no < 1 || src_field_no > source->ColumnCount() || tgt_field_no < 1 ||
      tgt_field_no > target->ColumnCount())
    return false;
  // Taking a column over into another type is asked for: the explicit
  // conversions count.
  return TVazDataType::CanConvert(source->GetColumnDef(src_field_no)->DataType,
                                  target->GetColumnDef(tgt_field_no)->DataType, true);
}

void TVazCatalog::GetTakeOver(TVazRltnIdx from, TVazRltnIdx to, TVazTransferVector& vector,
                              bool transfer_record_id) {
  vector.Size = 0;
  TVazRelation* source = GetRelation(from);
  TVazRelation* target = GetRelation(to);
  if (source == nullptr || target == nullptr) return;
  for (int16_t f = 1; f <= target->ColumnCount() && vector.Size < kTransferVectorPairs; ++f) {
    if (target->GetDataType(f) == ctRecordId && !transfer_record_id) continue;
    const int16_t source_field = source->FindColumn(target->GetFieldName(f), false);
    if (source_field < 1 || !CanTransferField(from, source_field, to, f)) continue;
    vector.Source[vector.Size] = source_field;
    vector.Target[vector.Size] = f;
    ++vector.Size;
  }
}

struct TVazCatalog::TRelationRows {
  TVazRelation* Target = nullptr;
  // The related ids (and whether one is set) of each owner id.
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, bool>>> ByOwner;
};

int16_t TVazCatalog::CollectRelationRows(TVazRelation& from, TVazRelation& to, std::vector<TRelationRows>& rows) {
  for (int16_t f = 1; f <= to.ColumnCount(); ++f) {
    if (to.GetDataType(f) != ctRelation || f > from.ColumnCount() || from.GetDataType(f) != ctRelation) continue;
    TVazRelation* source_rows = GetRelation(RelTableRltnIdx(from, f));
    TVazRelation* target_rows = GetRelation(RelTableRltnIdx(to, f));
    if (source_rows == nullptr || target_rows == nullptr) continue;
    TRelationRows& column = rows.emplace_back();
    column.Target = target_rows;
    std::vector<uint8_t> row(static_cast<size_t>(source_rows->RecordSize()));
    if (int16_t r = source_rows->WaitRead(); r < 0) return r;
    int16_t result = 0;
    for (int32_t rec_no = source_rows->GetFirstRecordNo(); rec_no > 0 && result >= 0;
         rec_no = source_rows->GetNextRecordNo(rec_no)) {
      result = source_rows->ReadRecord(rec_no, row.data());
      int32_t owner = 0;
      int32_t related = 0;
      if (result < 0 || !source_rows->GetLink(row.data(), 1, owner)) continue;
      const bool has_related = source_rows->GetLink(row.data(), 2, related);
      column.ByOwner[owner].emplace_back(related, has_related);
    }
    source_rows->EndRead();
    if (result < 0) return result;
  }
  return 0;
}

int32_t TVazCatalog::TransferRelation(TVazRltnIdx from, TVazRltnIdx to, const TVazTransferVector& vector,
                                      TVazCondition* filter, bool ignore_duplicates,
                                      const TVazCopyProgressFunc& prog_fun) {
  return CopyRecords(from, to, vector, filter, ignore_duplicates, prog_fun, kFlushEvery);
}

int32_t TVazCatalog::CopyRecords(TVazRltnIdx from, TVazRltnIdx to, const TVazTransferVector& vector,
                                 TVazCondition* filter, bool ignore_duplicates, const TVazCopyProgressFunc& prog_fun,
                                 int32_t flush_every, bool release_passed) {
  TVazRelation* source = GetRelation(from);
  TVazRelation* target = GetRelation(to);
  TVazAccessor* reader = GetAccessor(from);
  TVazAccessor* writer = GetAccessor(to);
  if (source == nullptr || target == nullptr || reader == nullptr || writer == nullptr)
    return FServices->SetLastError(kErrTableNotFound, FormatArgs{});

  // 1. Record ids travel when the target's id column is a destination.
  const int16_t id_field = target->RecordIdFieldNo();
  bool with_ids = false;
  for (int32_t i = 0; i < std::min<int32_t>(vector.Size, kTransferVectorPairs) && id_field > 0; ++i)
    with_ids = with_ids || vector.Target[i] == id_field;

  // 2.
  TTransferLocks locks(*source, *target);
  if (int16_t r = locks.Acquire(); r < 0) return r;

  // 3.
  auto* target_table = dynamic_cast<TVazBaseTable*>(target);
  auto* source_table = release_passed ? dynamic_cast<TVazBaseTable*>(source) : nullptr;
  if (with_ids && target_table != nullptr && source->HasRecordId()) {
    const int32_t source_next = source->ReadNextRecordId();
    const int32_t target_next = target->ReadNextRecordId();
    if (source_next > 0 && target_next >= 0 && target_next < source_next) {
      if (int16_t r = target_table->SetNextRecordId(source_next); r < 0) return r;
    }
  }

  std::vector<TRelationRows> relation_rows;
  if (int16_t r = CollectRelationRows(*source, *target, relation_rows); r < 0) return r;

  // 4.
  const int32_t total = source->RecordCount();
  const int32_t step = std::max(total / 100, 1);
  auto progress = [&](int32_t done) { return prog_fun ? prog_fun(done, total) : 0; };
  progress(0);

  // 5. Ctrl+U stops the copy as the progress function does.
  TVazLocalSession* session = TVazLocalSession::LocalSessionOrNil(FServices->SessionHdl());
  if (session != nullptr) session->CtrlU = false;
  // Neither table's columns change under the locks: how each pair goes
  // over is worked out once, not again for every record.
  TVazAccessor::TTransferPlan plan;
  writer->PlanTransferFrom(*reader, vector, plan);
  int32_t appended = 0;
  int32_t done = 0;
  int16_t result = reader->First();
  bool stopped = false;
  while (result >= 0 && !stopped) {
    result = writer->InitRecord(!with_ids);
    if (result >= 0) result = writer->TransferRecordFrom(*reader, plan);
    if (result >= 0 && (filter == nullptr || filter->Evaluate(from, reader->RecordBuffer()))) {
      if (with_ids) target->AdjustRecordId(writer->RecordBuffer());
      result = writer->AppendRecord();
      if (result >= 0) {
        ++appended;
        // The appended record is read back for its id only when there
        // are relation rows to carry over.
        if (!relation_rows.empty())
          result = AppendRelationRows(relation_rows, *source, *target, reader->RecordBuffer(), writer->RecordBuffer());
        if (result >= 0 && appended % flush_every == 0) result = target->Flush(0);
        if (result >= 0 && source_table != nullptr && appended % kReleasePassedEvery == 0) {
          source_table->ReleasePassedTiles();
          if (target_table != nullptr) target_table->ReleasePassedTiles(false);
        }
      } else if (result == kUniqueKeyViolation && ignore_duplicates) {
        writer->PendingBlobs().clear();
        result = 0;
      }
    }
    if (result < 0) break;
    ++done;
    result = reader->Next();
    if (done % step == 0 && progress(done) == 1) stopped = true;
    if (session != nullptr && session->BreakRequested()) stopped = true;
  }
  if (session != nullptr) session->CtrlU = false;
  // The end of the source is the only good way out of the walk.
  const bool at_end = !stopped && result == kNoRecord;
  // 6. The end of the write lock writes too: its failure is the copy's.
  const int16_t flushed = target->Flush(0);
  const int16_t released = locks.Release();
  if (!stopped) progress(total);
  // 7. A stop is a failure: the caller must not take the copy for whole.
  if (stopped) return FServices->SetLastError(kErrCanceled, FormatArgs{});
  if (!at_end) return result < 0 ? result : FServices->SetLastError(kErrCanceled, FormatArgs{});
  if (flushed < 0) return flushed;
  if (released < 0) return released;
  return appended;
}

// ---- restructuring -------------------------------------------------------------------------

int16_t TVazCatalog::AlterTable(TVazRltnIdx rltn_idx, const std::u16string& language,
                                TVazEncryptionMethod new_encryption_method, const std::u16string& new_key,
                                int16_t new_level, int32_t capacity, const TVazColumnDefs& column_defs,
                                const TVazNamedDefs* key_defs, const TVazNamedDefs* check_defs,
                                const TVazNamedDefs* foreign_key_defs, const TVazTransferVector& transfer,
                                const TVazCopyProgressFunc& prog_fun) {
  // 1. Checks before anything changes.
  TVazRelation* relation = GetRelation(rltn_idx);
  auto* table = dynamic_cast<TVazBaseTable*>(relation);
  if (table == nullptr || (table->Rights() & kRestructureRights) != kRestructureRights) {
    const std::u16string name = relation != nullptr ? relation->StdName() : std::u16string();
    return FServices->SetLastError(kErrNoRestructureRight, name);
  }
  int32_t registered = 0;
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) registered += GetRelation(i) != nullptr ? 1 : 0;
  if (registered > kMaxRelationsBeforeAlter) return FServices->SetLastError(kErrTooManyTables, FormatArgs{});
  if (!table->Exclusive()) {
    if (int16_t r = table->BeginExclusive(); r < 0) return r;
    if (int16_t r = table->EndExclusive(); r < 0) return r;
  }
  if (new_level < 1 || new_level > 6) new_level = 6;
  // The caller's lists may be the table's own, which closing it empties.
  TVazColumnDefs columns;
  for (int32_t i = 0; i < column_defs.Count(); ++i) columns.Add(column_defs.GetColumnDef(i)->Clone());
  const std::unique_ptr<TVazNamedDefs> keys = CopyDefs(key_defs);
  const std::unique_ptr<TVazNamedDefs> checks = CopyDefs(check_defs);
  const std::unique_ptr<TVazNamedDefs> foreign_keys = CopyDefs(foreign_key_defs);

  // 2.
  const std::u16string file_name = table->FileName();
  const uint16_t rights = table->Rights();
  const bool rel_file = table->IsRelFile;
  const std::u16string current_key = table->Key();
  const std::u16string password =
      new_encryption_method == temNone ? new_key : (!new_key.empty() ? new_key : current_key);

  // 3.
  std::u16string dir, bare_name, extension;
  SplitFileName(file_name, dir, bare_name, extension);
  std::u16string work_path;
  CalcTableFilePath(ComposeFileName(dir, std::u16string(u"~").append(bare_name), u""), new_level, rel_file,
                    work_path);

  // 4. The copy reads the table with every right. A table open with them
  // that nothing else of the session uses stays open as it is, with a new
  // accessor: closing it would delete its lock file (the session being
  // the last) and reopening it make that anew, and between the two another
  // process could take the table.
  FAccessorSet.DeleteAccessor(rltn_idx);
  int16_t r = 0;
  if (rights == kFullRights && table->Active() && CheckRelationFree(rltn_idx) == 0) {
    FAccessorSet.AddAccessor(new TVazAccessor(table, u"Catalog"));
  } else {
    r = TryCloseRelation(rltn_idx, true, false);
    if (r == -175) {
      CloseUnneededTables(false, false);
      r = TryCloseRelation(rltn_idx, true, false);
    }
    if (r < 0) return ReopenAfterFailedClose(rltn_idx, r);

    // 5.
    table->SetRights(kFullRights);
    r = ReopenRelation(rltn_idx, false, true);
    // A write the opening passed over fails the restructure as well.
    if (r >= 0) r = table->OpeningFailure();
    if (r < 0) {
      const int16_t code = FServices->LastErrorCode();
      const std::u16string text = FServices->LastErrorMsg();
      FAccessorSet.DeleteAccessor(rltn_idx);
      TryCloseRelation(rltn_idx, true, false);
      table->SetRights(rights);
      ReopenRelation(rltn_idx, true, false);
      FServices->StoreLastError(code, text);
      return r;
    }
  }
  // The relation tables went with a close: their rows are copied too.
  if (r = OpenRelTables(rltn_idx); r < 0) return r;

  // 6. A work table left from an earlier try goes.
  r = DeleteTable(work_path, password, rfmAll, {});
  if (r < 0 && r != -kErrTableNotFound) return r;

  // 7. The user indexes, over the new column names. Their definitions are
  // read from their files under a read lock taken first: an index that
  // could not be opened for want of the lock (its lock file not written on
  // a full disk, say) would otherwise be left out of the new table.
  const std::vector<TRename> renames = RenamedColumns(*table, columns, transfer);
  TVazNamedDefs index_defs;
  if (r = table->WaitRead(); r < 0) return r;
  {
    const OnExit end_read([table] { table->EndRead(); });
    for (TVazIndexNo i = table->FirstIndexNo(); i <= table->LastIndexNo(); ++i) {
      TVazIndexFile* index_file = table->GetIndexFile(i);
      if (index_file == nullptr || index_file->Kind() != tikUser) continue;
      const std::u16string spec = table->GetIndexSpecification(i, true, false, 1, false);
      if (spec.empty() || index_file->IndexDef() == nullptr) continue;
      const bool unique = index_file->Unique();
      std::u16string new_spec = ApplyRenames(spec, renames);
      if (index_file->IndexDef()->IsCalculated) {
        const std::u16string source = new_spec.size() >= 2 ? new_spec.substr(1, new_spec.size() - 2) : new_spec;
        index_defs.Add(new TVazSortDef(index_file->Name(), source, unique, true));
      } else {
        index_defs.Add(new TVazSortDef(index_file->Name(), new_spec, unique, false));
      }
    }
  }
  if (auto* id = dynamic_cast<TVazRecordIdColumnDef*>(columns.FindFirst(ctRecordId)); id != nullptr) {
    id->SetIndexSpec(ApplyRenames(id->IndexSpec, renames));
    // A table read from its file knows no start value: the new one goes on
    // from the old counter.
    if (id->StartValue < 1) id->StartValue = std::max(1, table->HasRecordId() ? table->ReadNextRecordId() : 1);
  }

  // 8.
  r = CreateTable(work_path, language, new_encryption_method, password, new_level, capacity, columns, keys.get(),
                  checks.get(), foreign_keys.get(), &index_defs, rfmList, table);
  if (r < 0) return r;

  // 9. The work table is nobody else's until it takes the old one's place:
  // it is held for this session alone, without a lock file that others
  // would meet it through.
  const TVazRltnIdx work_idx = OpenTable(work_path, password, kFullRights | kRightExclusive, true, false, false);
  if (work_idx < 0) return work_idx;
  auto* work = dynamic_cast<TVazBaseTable*>(GetRelation(work_idx));
  if (work == nullptr) return FServices->SetLastError(kErrTableNotFound, work_path);
  // A failure from here to the swap leaves the old table as it was; the
  // work table goes, and the failure stands.
  auto drop_work = [&](int16_t failure) {
    const int16_t code = FServices->LastErrorCode();
    const std::u16string text = FServices->LastErrorMsg();
    DeleteTable(work_idx, rfmAll, {}, true);
    FServices->StoreLastError(code, text);
    return failure;
  };
  // A write its opening could not make fails the restructure before
  // anything is copied.
  if (r = work->OpeningFailure(); r < 0) return drop_work(r);
  // The table is opened again under its new columns. An accessor of the
  // session other than the catalog's own keeps the record buffers it was
  // made with and the column places of then: it may stay only where the
  // records keep their layout.
  if (table->GetCountAccessors() > (GetAccessor(rltn_idx) != nullptr ? 1 : 0) &&
      !SameRecordLayout(*table->ColumnDefs(), *work->ColumnDefs())) {
    DeleteTable(work_idx, rfmAll, {}, true);
    return FServices->SetLastError(kErrTableInUse, table->StdName());
  }

  // 10. Every record, in record-number order; the indexes that cannot
  // refuse a record are built after the copy, from the records.
  if (TVazAccessor* reader = GetAccessor(rltn_idx); reader != nullptr)
    reader->SetAccess(tatRecordNo, kNoIndexNo, false);
  work->DeferIndexes();
  const int32_t copied =
      CopyRecords(rltn_idx, work_idx, transfer, nullptr, false, prog_fun, kWorkTableFlushEvery, true);
  const int16_t built = work->BuildDeferredIndexes();
  if (copied < 0) return drop_work(static_cast<int16_t>(copied));
  if (built < 0) return drop_work(built);

  // 11. The full-text indexes.
  if (new_level > 3) {
    for (int32_t n = 1; n <= table->FullTextIndexCount(); ++n) {
      const TVazFulltextIndex* full_text = table->GetFullTextIndex(n);
      if (full_text == nullptr || !table->CheckFullTextIndexOpen(n)) continue;
      const std::u16string fields = ApplyRenames(full_text->FieldNames(), renames);
      const std::u16string separators = new_level >= 6 ? full_text->Separators() : std::u16string();
      r = FServices->Guarded([&] {
        return work->CreateFullTextIndex(full_text->Name(), fields, full_text->DictionaryName(), separators, nullptr,
                                         nullptr);
      });
      if (r < 0) return drop_work(r);
    }
  }

  // 12-14.
  std::u16string final_path;
  CalcTableFilePath(ComposeFileName(dir, bare_name, u""), new_level, rel_file, final_path);
  return SwapInWorkTable(rltn_idx, work_idx, final_path, rights, password);
}

int16_t TVazCatalog::ReopenAfterFailedClose(TVazRltnIdx rltn_idx, int16_t failure) {
  // A close that could not write its changes has closed the table all the
  // same: it opens again as its files hold it, and the failure stands.
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr || relation->Active()) return failure;
  const int16_t code = FServices->LastErrorCode();
  const std::u16string text = FServices->LastErrorMsg();
  ReopenRelation(rltn_idx, false, false);
  FServices->StoreLastError(code, text);
  return failure;
}

int16_t TVazCatalog::SwapInWorkTable(TVazRltnIdx rltn_idx, TVazRltnIdx work_idx, const std::u16string& final_path,
                                     uint16_t rights, const std::u16string& new_key) {
  auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(rltn_idx));
  auto* work = dynamic_cast<TVazBaseTable*>(GetRelation(work_idx));
  if (table == nullptr || work == nullptr) return FServices->SetLastError(kErrTableNotFound, final_path);
  const std::u16string old_file = table->FileName();
  const std::u16string old_key = table->Key();
  std::vector<std::u16string> old_files;
  table->GetFileNames(old_files);
  // The old relation tables make way for the work table's, which hold the
  // copied rows.
  for (int16_t f = 1; f <= table->ColumnCount(); ++f) {
    if (auto* rel_table = dynamic_cast<TVazBaseTable*>(GetRelation(RelTableRltnIdx(*table, f))))
      rel_table->GetFileNames(old_files);
  }
  TvwFileSystem* fs = table->FileSystem();
  if (fs == nullptr) fs = FServices->DetermineFileSystem(ExtractDirPart(old_file));

  // 13 (first half). The new table is written out before the old one
  // steps aside. It stays open: the rename below takes it as it is rather
  // than closing it here and opening it again there, and leaves it closed
  // rather than opening it under the old name only to close it.
  if (int16_t r = work->Flush(1); r < 0) return r;

  // A failure before the rename leaves the work table closed, as one after it.
  bool work_open = true;
  auto close_work = [&] {
    if (!work_open) return int16_t{0};
    work_open = false;
    return TryCloseRelation(work_idx, true, true);
  };

  // 12. The old table closes and its files step aside.
  FAccessorSet.DeleteAccessor(rltn_idx);
  if (int16_t r = TryCloseRelation(rltn_idx, true, false); r < 0) {
    close_work();
    return ReopenAfterFailedClose(rltn_idx, r);
  }
  std::vector<std::u16string> moved;
  auto put_back = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs->RenameFile(*it + kAsideSuffix, *it);
    moved.clear();
  };
  auto reopen_old = [&](int16_t failure) {
    const int16_t code = FServices->LastErrorCode();
    const std::u16string text = FServices->LastErrorMsg();
    close_work();
    put_back();
    table->SetFileName(old_file);
    table->SetRights(rights);
    table->SetKey(old_key);
    if (ReopenRelation(rltn_idx, false, false) >= 0) OpenRelTables(rltn_idx);
    FServices->StoreLastError(code, text);
    return failure;
  };
  for (const std::u16string& file : old_files) {
    if (!fs->FileExists(file)) continue;
    if (!fs->RenameFile(file, file + kAsideSuffix))
      return reopen_old(FServices->SetLastError(kErrCannotRename, file));
    moved.push_back(file);
  }

  // 13 (second half). The work table takes the old name and closes. Its
  // relation tables are known by its columns, which the closed table no
  // longer has: they close by their indexes.
  std::vector<TVazRltnIdx> work_rel_tables;
  for (int16_t f = 1; f <= work->ColumnCount(); ++f)
    if (const TVazRltnIdx rel_table = RelTableRltnIdx(*work, f); rel_table > 0) work_rel_tables.push_back(rel_table);
  // The work table's files, its relation tables' included, by the names
  // they get: the work table's name in them becomes the final one.
  std::vector<std::u16string> new_files;
  work->GetFileNames(new_files);
  for (const TVazRltnIdx rel_table : work_rel_tables)
    if (auto* rel = dynamic_cast<TVazBaseTable*>(GetRelation(rel_table))) rel->GetFileNames(new_files);
  {
    const std::u16string work_bare = NameOf(work->FileName()), final_bare = NameOf(final_path);
    const std::u16string from = work_bare.substr(0, work_bare.find_last_of(u'.'));
    const std::u16string to = final_bare.substr(0, final_bare.find_last_of(u'.'));
    for (std::u16string& file : new_files) {
      const size_t at = file.size() - NameOf(file).size();
      if (file.compare(at, from.size(), from) == 0) file.replace(at, from.size(), to);
    }
  }
  const int16_t renamed = RenameOpenTable(*work, final_path, false);
  const int16_t closed = close_work();
  for (const TVazRltnIdx rel_table : work_rel_tables)
    if (GetRelation(rel_table) != nullptr) TryCloseRelation(rel_table, true, true);
  if (renamed < 0) return reopen_old(renamed);
  if (closed < 0) return reopen_old(closed);

  // 14.
  table->SetFileName(final_path);
  table->SetRights(rights);
  table->SetKey(new_key);
  if (int16_t r = ReopenRelation(rltn_idx, false, false); r < 0) {
    // The new table does not open: its files go and the old one returns
    // in the relation, which stays the old table's. (A table that does not
    // open cannot be renamed as a table; its files left under the work
    // name would stand in the way of the next restructure.)
    const int16_t code = FServices->LastErrorCode();
    const std::u16string text = FServices->LastErrorMsg();
    FAccessorSet.DeleteAccessor(rltn_idx);
    TryCloseRelation(rltn_idx, true, false);
    for (const std::u16string& file : new_files) fs->DeleteFile(file);
    // A file of the new table under an old one's name whose new name the
    // list above does not know (an index file of the old levels, whose
    // work name differs in more than the table's name) makes way too: the
    // old file could not come back over it.
    for (const std::u16string& file : moved)
      if (fs->FileExists(file)) fs->DeleteFile(file);
    FServices->StoreLastError(code, text);
    return reopen_old(r);
  }
  // The old files go. One that stays is reported once the rest is done.
  std::u16string left_aside;
  for (const std::u16string& file : moved)
    if (!fs->DeleteFile(file + kAsideSuffix) && left_aside.empty()) left_aside = file + kAsideSuffix;
  if (int16_t r = OpenRelTables(rltn_idx); r < 0) return r;
  // The new table is in place, whole; a write its opening passed over (a
  // lock its lock file could not lower or take for an index file, a
  // flush) is still the restructure's failure to report, even where a
  // later try made it. The lock is lowered first, where it can be.
  const int16_t lowered = table->LowerFileLock();
  if (int16_t r = table->OpeningFailure(); r < 0) return r;
  if (lowered < 0) return lowered;
  if (!left_aside.empty()) return FServices->SetLastError(kErrCannotDelete, left_aside);
  return 0;
}

}  // namespace vaz
