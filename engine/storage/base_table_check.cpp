// The consistency check of the physical table: the memo and blob files
// block by block, every index and every full-text index, examined under
// one read lock without changing anything. Each finding is appended as a
// row (TableName, ObjectType, ObjectName, Severity, Description) to a
// report relation the caller supplies.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/btree.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blocked_file.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/memo_file.h"

namespace vaz {

namespace {

// Object types of the report (the report's Enum "Meta,Table,Index,Blob").
constexpr uint8_t kObjectIndex = 3;
constexpr uint8_t kObjectBlob = 4;
// Severities.
constexpr uint8_t kSeverityAbort = 0;
constexpr uint8_t kSeverityMinor = 1;
constexpr uint8_t kSeverityDefect = 2;

// Memo chains keep flags in the top 4 bits of their block numbers.
constexpr int32_t kMemoBlockNoMask = 0x0FFFFFFF;
// Data bytes of a blob chain's first block and of every further block.
constexpr int32_t kBlobFirstHeader = 8;
constexpr int32_t kBlobNextHeader = 4;
// What ForEachChain hands over for a chain whose first block, or a later
// one, lies outside the file.
constexpr int32_t kChainStartsOutside = -1;
constexpr int32_t kChainLeadsOutside = -2;

// Writes the rows of one check into the report relation.
class TCheckReport {
 public:
  TCheckReport(TVazRelation* report, std::u16string table_name, TVazCheckProgressFunc progress)
      : report_(report), table_name_(std::move(table_name)), progress_(std::move(progress)) {
    if (report_ != nullptr) buffer_.resize(static_cast<size_t>(report_->RecordSize()));
  }

  // A row that cannot be appended is left out; the check goes on.
  void Row(uint8_t object_type, std::u16string_view object_name, uint8_t severity, std::u16string_view text) {
    if (report_ == nullptr) return;
    try {
      if (report_->InitRecord(buffer_.data(), false) < 0) return;
      report_->SetAnsiString(buffer_.data(), 1, WideToAnsi(table_name_), false);
      report_->SetUInt8(buffer_.data(), 2, object_type, false);
      report_->SetAnsiString(buffer_.data(), 3, WideToAnsi(object_name), false);
      report_->SetUInt8(buffer_.data(), 4, severity, false);
      report_->SetAnsiString(buffer_.data(), 5, WideToAnsi(text), false);
      report_->AppendRecord(buffer_.data(), nullptr);
    } catch (const std::exception&) {
      // The row is lost, not the check.
    }
  }

  // Asks the progress function; an answer of 1 writes the abort row and
  // ends the check (true).
  bool Aborted(int32_t step, int32_t total, uint8_t object_type, std::u16string_view object_name) {
    if (!progress_ || progress_(step, total, object_type, object_name) != 1) return false;
    Row(object_type, object_name, kSeverityAbort, u"user terminated table analysis");
    return true;
  }

 private:
  TVazRelation* report_;
  std::u16string table_name_;
  TVazCheckProgressFunc progress_;
  std::vector<uint8_t> buffer_;
};

// "Record 3, field Notes - " and the finding.
std::u16string ChainFinding(int32_t rec_no, std::u16string_view column_name, std::u16string_view finding) {
  std::u16string text = u"Record ";
  for (char c : std::to_string(rec_no)) text += static_cast<char16_t>(c);
  text += u", field ";
  text += column_name;
  text += u" - ";
  text += finding;
  return text;
}

}  // namespace

int16_t TVazBaseTable::Check(TVazRelation* report_relation, const TVazCheckProgressFunc& prog_fun) {
  Flush(0);
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  TCheckReport report(report_relation, StdName(), prog_fun);
  const int32_t total = (HasMemo() ? 1 : 0) + (HasBlob() ? 1 : 0) + IndexCount();
  int32_t step = 0;
  auto run = [&]() {
    if (HasMemo()) {
      CheckBlockedBinaryFile(report_relation, ctMemo, FMemo.get());
      if (report.Aborted(++step, total, kObjectBlob, u"Memo")) return;
    }
    if (HasBlob()) {
      CheckBlockedBinaryFile(report_relation, ctBlob, FBlob.get());
      if (report.Aborted(++step, total, kObjectBlob, u"Blob")) return;
    }
    const int32_t record_count = RecordCount();
    for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
      TVazIndexFile* index_file = GetIndexFile(i);
      if (index_file == nullptr) continue;
      const std::u16string name = index_file->Name();
      if (!CheckIndexOpen(i, false)) {
        report.Row(kObjectIndex, name, kSeverityMinor, u"Index cannot be found");
      } else {
        try {
          int32_t item_count = 0;
          int32_t wrong_sort_count = 0;
          index_file->BTree->Check(item_count, wrong_sort_count);
          if (item_count != record_count)
            report.Row(kObjectIndex, name, kSeverityDefect, u"Index has wrong number of items");
          if (wrong_sort_count > 0)
            report.Row(kObjectIndex, name, kSeverityDefect, u"Index has unordered sequence");
          // The walk from the first entry: a loop shows as more entries
          // than records, a damaged order as an entry below its predecessor.
          std::unique_ptr<uint8_t[]> entry = index_file->CreateLongIndexInfo();
          std::unique_ptr<uint8_t[]> previous = index_file->CreateLongIndexInfo();
          const auto size = static_cast<size_t>(index_file->IndSize());
          int32_t count = 0;
          int16_t r = index_file->Erster_Index(entry.get());
          const bool has_first = r == 0;
          while (r == 0) {
            if (++count > record_count) {
              report.Row(kObjectIndex, name, kSeverityDefect, u"Index contains loop");
              break;
            }
            bool unique = true;
            if (count > 1 && IndexLess(entry.get(), previous.get(), unique, TStrCmpOptions{}, *index_file->IndexDef()))
              report.Row(kObjectIndex, name, kSeverityDefect, u"Index is not correctly sorted");
            std::copy(entry.get(), entry.get() + size, previous.get());
            r = index_file->Naechster_Index(entry.get());
          }
          if (r < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
          if (has_first && count < record_count)
            report.Row(kObjectIndex, name, kSeverityMinor, u"Index does not include all table records");
        } catch (const std::exception&) {
          report.Row(kObjectIndex, name, kSeverityDefect, u"Index ist corrupt");
        }
      }
      if (report.Aborted(++step, total, kObjectIndex, name)) return;
    }
    for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
      if (!CheckFullTextIndexOpen(n)) continue;
      TVazFulltextIndex* index = GetFullTextIndex(n);
      try {
        int32_t item_count = 0;
        int32_t wrong_sort_count = 0;
        index->CheckTree(item_count, wrong_sort_count);
        if (wrong_sort_count > 0)
          report.Row(kObjectIndex, index->Name(), kSeverityDefect, u"Index has unordered sequence");
        // The tree check stops quietly at a page it cannot read.
        if (index->Tree() != nullptr && index->Tree()->TreeError() != 0)
          report.Row(kObjectIndex, index->Name(), kSeverityDefect, u"Index ist corrupt");
      } catch (const std::exception&) {
        report.Row(kObjectIndex, index->Name(), kSeverityDefect, u"Index ist corrupt");
      }
    }
  };
  run();
  EndRead();
  return 0;
}

int16_t TVazBaseTable::CheckBlockedBinaryFile(TVazRelation* relation, int16_t data_type,
                                              TVazBlockedBinaryFile* file) {
  const bool memo = data_type == ctMemo;
  if (memo ? !HasMemo() : !HasBlob()) return 0;
  if (file == nullptr) return 0;
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  TCheckReport report(relation, StdName(), nullptr);
  const std::u16string_view name = memo ? u"Memo" : u"Blob";
  auto examine = [&]() {
    if (file->Damaged()) {
      report.Row(kObjectBlob, name, kSeverityDefect, u"Storage file is corrupt");
      return;
    }
    TBlobBlockList blocks;
    int32_t block_count = 0;
    int32_t first_free = 0;
    const int16_t listed = file->CreateBlockList(blocks, block_count, first_free);
    if (listed < 0) {
      report.Row(kObjectBlob, name, kSeverityDefect, u"Read error");
      return;
    }
    if (listed == 1) report.Row(kObjectBlob, name, kSeverityMinor, u"Wrong block count");

    // What each block 1 .. block_count is known to be.
    enum TBlockState : uint8_t { bsUnknown, bsFree, bsOwned };
    std::vector<TBlockState> state(static_cast<size_t>(block_count) + 1, bsUnknown);
    for (int32_t b = first_free; b >= 1 && b <= block_count; b = blocks[static_cast<size_t>(b - 1)].NextBlockNo) {
      if (state[static_cast<size_t>(b)] != bsUnknown) {
        report.Row(kObjectBlob, name, kSeverityMinor, u"Freelist contains cycles");
        break;
      }
      state[static_cast<size_t>(b)] = bsFree;
    }

    ForEachChain(memo, *file, blocks, block_count, [&](int32_t rec_no, int16_t f, int32_t b) {
      const std::u16string& column_name = GetColumnDef(f)->Name;
      if (b < 0) {
        report.Row(kObjectBlob, name, kSeverityDefect,
                   ChainFinding(rec_no, column_name,
                                b == kChainStartsOutside ? u"Points to non-existing block." : u"Invalid block in chain."));
        return false;
      }
      TBlockState& s = state[static_cast<size_t>(b)];
      if (s == bsFree) {
        report.Row(kObjectBlob, name, kSeverityDefect, ChainFinding(rec_no, column_name, u"Chain contains unused block."));
        return false;
      }
      if (s == bsOwned) {
        report.Row(kObjectBlob, name, kSeverityDefect, ChainFinding(rec_no, column_name, u"Block is used twice."));
        return false;
      }
      s = bsOwned;
      TBlobBlockListItem& item = blocks[static_cast<size_t>(b - 1)];
      item.RecordNo = rec_no;
      item.FieldNo = f;
      return true;
    });
  };
  try {
    examine();
  } catch (const std::exception&) {
    report.Row(kObjectBlob, name, kSeverityDefect, u"Read error");
  }
  EndRead();
  return 0;
}

void TVazBaseTable::ForEachChain(bool memo, const TVazBlockedBinaryFile& file, const TBlobBlockList& blocks,
                                 int32_t block_count, const std::function<bool(int32_t, int16_t, int32_t)>& visit,
                                 const std::function<void(int32_t)>& at_end) {
  const int32_t block_size = file.BlockSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
  for (int32_t rec_no = GetFirstRecordNo(); rec_no > 0; rec_no = GetNextRecordNo(rec_no)) {
    if (ReadRecord(rec_no, buffer.data()) < 0) continue;
    for (int16_t f = 1; f <= ColumnCount(); ++f) {
      const int16_t type = GetDataType(f);
      if (memo ? type != ctMemo : type != ctBlob && type != ctWideMemo) continue;
      int32_t first = 0;
      GetBlockIdx(buffer.data(), f, first);
      if (first == 0) continue;
      if (first < 0 || first > block_count) {
        visit(rec_no, f, kChainStartsOutside);
        break;
      }
      int64_t remaining = blocks[static_cast<size_t>(first - 1)].BlobSize;
      int32_t held = block_size - kBlobFirstHeader;
      for (int32_t b = first; b != 0 && b != block_count + 1;) {
        if (b < 0 || b > block_count + 1) {
          visit(rec_no, f, kChainLeadsOutside);
          break;
        }
        if (!visit(rec_no, f, b)) break;
        const TBlobBlockListItem& item = blocks[static_cast<size_t>(b - 1)];
        if (memo) {
          if (item.IsLast) {
            if (at_end) at_end(b);
            break;
          }
          b = item.NextBlockNo & kMemoBlockNoMask;
        } else {
          remaining -= held;
          held = block_size - kBlobNextHeader;
          if (remaining <= 0) {
            if (at_end) at_end(b);
            break;
          }
          b = item.NextBlockNo;
        }
      }
    }
  }
}

int16_t TVazBaseTable::RepairChains(bool memo) {
  TVazBlockedBinaryFile* file = memo ? static_cast<TVazBlockedBinaryFile*>(FMemo.get()) : FBlob.get();
  if (file == nullptr || !file->IsOpen()) return 0;
  // The free list is made of the records' chains: a chain kept for release
  // is on it already.
  std::erase_if(FKeptChains, [&](const auto& kept) { return ChainFile(kept.first) == file; });
  TBlobBlockList blocks;
  int32_t block_count = 0;
  int32_t first_free = 0;
  const int16_t listed = file->CreateBlockList(blocks, block_count, first_free);
  if (listed < 0) return listed;
  // The blocks of every record's chains stay; a block a second chain
  // reaches again ends that chain's walk.
  std::vector<bool> owned(static_cast<size_t>(block_count) + 1, false);
  std::vector<int32_t> ends;
  ForEachChain(
      memo, *file, blocks, block_count,
      [&](int32_t, int16_t, int32_t b) {
        if (b < 0 || owned[static_cast<size_t>(b)]) return false;
        owned[static_cast<size_t>(b)] = true;
        return true;
      },
      [&](int32_t b) { ends.push_back(b); });
  return file->RebuildFreeList(owned, ends);
}

}  // namespace vaz
