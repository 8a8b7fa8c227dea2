// Index files of a relation: building a file from every record in sorted
// batches, opening a file lazily and rebuilding an automatic
// index whose file is missing or does not match its definition.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

// The state of one index build: a batch of entries one after another and
// their places, sorted in place of the entries themselves.
class TBulkInsertInfo : public TObject {
 public:
  explicit TBulkInsertInfo(TVazIndexNo index_no) : IndexNo(index_no) {}
  TVazIndexNo IndexNo;
  std::vector<uint8_t> Bytes;
  struct Item {
    uint32_t Offset;
    uint16_t Size;
  };
  std::vector<Item> Items;
  size_t Next = 0;  // the batch's next item to hand out
  // The last record number read into a batch; 0 before the first batch.
  // Record numbers need not be dense, so the count of entries handed out
  // would not say where the next batch begins.
  int32_t RecNo = 0;
  bool FirstBatch = true;
  bool AllRead = false;
  // Each record's key is made into it before it is read: the 32 KB entry
  // need not be cleared for every index built (a grouped query builds one
  // on its empty result table every time it is prepared).
  std::unique_ptr<TVazLongIndexInfo> Entry = NewIndexInfo();
};

}  // namespace

int16_t TVazRelation::ErzeugeIndexFile(TVazIndexNo index_no, int32_t capacity, TVazProgressFunc prog_fun,
                                       bool repair) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  // A closed index has its definition again once it is open: a repair opens
  // it before looking at the definition.
  if (repair && index_file != nullptr && !CheckIndexOpen(index_no, false)) return -kVazInternalErrorCode;
  if (index_file == nullptr || index_file->IndexDef() == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  int16_t result = 0;
  if (!repair) {
    if (capacity < 1) capacity = GetCapacity();
    result = index_file->NewStorage(static_cast<uint16_t>(Level()), index_file->CalcPageSizeForCapacity(capacity));
    if (result < 0) return result;
    if (!CheckIndexDefinition(*index_file->IndexDef())) return -kVazInternalErrorCode;
  } else {
    if (!CheckIndexOpen(index_no, false)) return -kVazInternalErrorCode;
    result = index_file->Clear_Index();
    if (result < 0) return result;
  }
  result = repair ? WaitWrite() : WaitRead();
  if (result < 0) return result;

  const TVazSortDef& def = *index_file->IndexDef();
  const int32_t batch_limit = FIndexBuildBatchLimit;
  TBulkInsertInfo info(index_no);
  TKeyOrder order;
  const TStrCmpOptions options = TStrCmpOptions::FromByte(0);
  auto feeder = [&](TObject*, void* item, uint16_t& item_size, bool& ordered) {
    if (info.Next >= info.Items.size()) {
      if (info.AllRead) return false;
      info.Bytes.clear();
      info.Items.clear();
      info.Next = 0;
      // The batch's bytes are reserved once: doubling would hold twice
      // the batch for a moment.
      const size_t entry_bytes = static_cast<size_t>(std::max(def.Size(), 0)) + 4;
      info.Bytes.reserve(std::min(static_cast<size_t>(std::max(RecordCount(), 1)) * entry_bytes,
                                  static_cast<size_t>(std::max(batch_limit, 0)) + entry_bytes));
      int32_t rec_no = info.FirstBatch ? GetFirstRecordNo() : GetNextRecordNo(info.RecNo);
      int64_t key_bytes = 0;
      while (rec_no > 0 && key_bytes < batch_limit) {
        const int16_t read = ReadRecord(rec_no, FRecBuffer);
        if (read > 0) throw EVazEngine(read, Name());
        // A record the data file names but cannot deliver ends the build
        // with the data file's error, already recorded.
        if (read < 0) throw EVazEngine(static_cast<int16_t>(-read), Name());
        const int16_t key_size = CalcIndexInfo(FRecBuffer, def, rec_no, *info.Entry);
        if (key_size < 0) throw CreateInternalError();
        const auto* entry = reinterpret_cast<const uint8_t*>(info.Entry.get());
        info.Items.push_back({static_cast<uint32_t>(info.Bytes.size()), static_cast<uint16_t>(key_size + 4)});
        info.Bytes.insert(info.Bytes.end(), entry, entry + key_size + 4);
        key_bytes += key_size;
        info.RecNo = rec_no;
        rec_no = GetNextRecordNo(rec_no);
      }
      if (rec_no <= 0) info.AllRead = true;
      const uint8_t* bytes = info.Bytes.data();
      // Neither the definition nor the table changes during the sort: its
      // order is made ready once, not looked over again for every comparison.
      const TVglPlainLess plain = PlainIndexLess(def, order);
      std::sort(info.Items.begin(), info.Items.end(), [&](const auto& x, const auto& y) {
        const uint8_t* ex = bytes + x.Offset;
        const uint8_t* ey = bytes + y.Offset;
        // Keys of the same bytes are equal in every collation: they go by
        // record number, as IndexLess would put them after walking every
        // level. Equal keys are common in an index that need not be unique.
        if (x.Size == y.Size && std::memcmp(ex + 4, ey + 4, x.Size - 4u) == 0) {
          int32_t nx = 0;
          int32_t ny = 0;
          std::memcpy(&nx, ex, 4);
          std::memcpy(&ny, ey, 4);
          return nx < ny;
        }
        if (plain.Less != nullptr) return plain.Less(plain.Context, ex, ey);
        bool unique = false;
        return IndexLess(ex, ey, unique, options, def, order);
      });
      // A later batch does not continue the order of the earlier ones.
      ordered = info.FirstBatch;
      info.FirstBatch = false;
    } else {
      ordered = true;
    }
    if (info.Next >= info.Items.size()) return false;
    const TBulkInsertInfo::Item& next = info.Items[info.Next++];
    std::memcpy(item, info.Bytes.data() + next.Offset, next.Size);
    item_size = next.Size;
    return true;
  };
  result = index_file->BulkInsert(&info, RecordCount(), feeder, prog_fun);

  const int16_t flushed = index_file->Flush();
  const int16_t closed = index_file->Close(true);
  if (repair)
    EndWrite();
  else
    EndRead();
  if (result < 0) return result;
  if (flushed < 0) return flushed;
  return closed < 0 ? closed : result;
}

int16_t TVazRelation::OpenIndexFile(TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  auto lost = [&] { return RecordError(95, FormatArgs{FormatArg(index_file->Name())}); };
  if (index_file->IsOpen) return 0;
  if (index_file->IsLost) return lost();
  int16_t r = WaitRead();
  if (r < 0) return r;
  if (index_file->IsOpen || index_file->IsLost) {
    EndRead();
    return index_file->IsOpen ? 0 : lost();
  }
  try {
    r = index_file->Open();
    EndRead();
    TVazSortDef* def = index_file->IndexDef();
    if (r == 0 && def != nullptr && def->IsCalculated && def->Calculation() != nullptr) {
      def->Calculation()->Prepare(FRltnIdx, 0);
      AdjustCalcResultType(*def->Calculation());
    }
    // The stored entry size sizes every copy of an entry: it must be the
    // one the definition gives.
    if (r == 0 && (def == nullptr || !CheckIndexDefinition(*def) || def->Size() != SortDefKeySize(*def, Level()))) {
      index_file->Close(false);
      index_file->IsLost = true;
      r = RecordError(28, FormatArgs{FormatArg(index_file->Name())});
    }
    bool rebuild = false;
    if (index_file->IsAutomatic()) {
      if (r == -28) {
        std::unique_ptr<TVazSortDef> sys_def = SysIndexDef(SysIndexType(index_file->Name()));
        if (sys_def != nullptr && index_file->SetIndexDefinition(std::move(sys_def)) == 0) {
          index_file->IsLost = false;
          rebuild = true;
        }
      } else if (r == -37 || r == -2 || r == -1) {
        rebuild = true;
      }
    }
    if (rebuild) {
      const bool read_only = index_file->ReadOnly();
      index_file->SetReadOnly(false);
      index_file->IsLost = false;
      r = ErzeugeIndexFile(index_no, GetCapacity(), nullptr, false);
      index_file->SetReadOnly(read_only);
      // The build closes the file; the caller asked for it open.
      if (r >= 0) r = index_file->Open();
      if (r < 0) {
        index_file->Close(false);
        index_file->IsLost = true;
      }
    }
  } catch (const EVazEngine& e) {
    index_file->Close(false);
    index_file->IsOpen = false;
    index_file->IsLost = true;
    return FServices->SetLastError(e);
  }
  return r;
}

bool TVazRelation::CheckIndexOpen(TVazIndexNo index_no, bool) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return false;
  if (!index_file->IsOpen) OpenIndexFile(index_no);
  return index_file->IsOpen;
}

void TVazRelation::CheckIndexOpen(TVazIndexNo index_no) {
  if (!CheckIndexOpen(index_no, true)) throw CreateInternalError();
}

}  // namespace vaz
