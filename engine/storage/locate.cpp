// Moving through a relation by bookmark lists: sorting a list of record
// numbers by an index specification.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/sorter.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/on_exit.h"
#include "engine/storage/relation.h"

namespace vaz {

int16_t TVazRelation::GetNativeSortInfo(int32_t, TVazLongIndexInfo&) { return -187; }

int16_t TVazRelation::SortBookmarks(std::u16string_view index_expression, TVazBookmarkList& bookmarks) {
  std::unique_ptr<TVazSortDef> def;
  int16_t result = CalcIndexDefinition(index_expression, false, def);
  if (result < 0) return result;
  result = WaitRead();
  if (result < 0) return result;
  TVazSorter& sorter = FServices->Sorter();
  sorter.InitSort();
  sorter.InitSortVar(def.get());
  const int32_t entry_size = def->Size();
  auto entry = std::make_unique<TVazLongIndexInfo>();
  try {
    for (int32_t i = bookmarks.FindFirst(); i >= 0; i = bookmarks.FindNext(i)) {
      const int32_t rec_no = bookmarks.GetItem(i);
      if (rec_no <= 0) continue;
      result = ReadRecord(rec_no, FRecBuffer);
      if (result != 0) break;
      if (CalcIndexInfo(FRecBuffer, *def, rec_no, *entry) < 0) {
        result = ErrorResult(kVazInternalErrorCode, {});
        break;
      }
      sorter.ToSort(entry.get(), static_cast<int16_t>(entry_size));
    }
    if (result == 0) {
      bookmarks.Clear();
      sorter.SortStart(IndexLessFunction(*def), 0);
      while (sorter.FromSort(entry.get()) >= 0) bookmarks.Append(entry->DateiVerweis);
    }
  } catch (...) {
    sorter.ExitSort();
    EndRead();
    throw;
  }
  sorter.ExitSort();
  EndRead();
  return result;
}

}  // namespace vaz

namespace vaz {

void TVazRelation::InsertRecordIntoBookmarks(int32_t rec_no, TVazBookmarkList& bookmarks,
                                             const TVazSortDef& index_def) {
  bookmarks.Compress();
  if (WaitRead() != 0) return;
  // Not cleared (32 KB each, on every post into a kept list): each key is
  // built before it is compared.
  auto entry = NewIndexInfo();
  auto other = NewIndexInfo();
  bool unique = true;
  // Entry of the record at list position `index` into `other`; false when
  // it cannot be read or keyed.
  auto key_at = [&](int32_t index) {
    const int32_t at = bookmarks.GetItem(index);
    return ReadRecord(at, FRecBuffer) == 0 && CalcIndexInfo(FRecBuffer, index_def, at, *other) >= 0;
  };
  try {
    if (ReadRecord(rec_no, FRecBuffer) != 0 || CalcIndexInfo(FRecBuffer, index_def, rec_no, *entry) < 0) {
      EndRead();
      return;
    }
    int32_t lo = 0;
    int32_t hi = bookmarks.Size();
    while (lo + 1 < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (!key_at(mid)) {
        EndRead();
        return;
      }
      if (IndexLess(entry.get(), other.get(), unique, TStrCmpOptions{}, index_def))
        hi = mid;
      else
        lo = mid;
    }
    if (lo < bookmarks.Size()) {
      if (!key_at(lo)) {
        EndRead();
        return;
      }
      if (!IndexLess(entry.get(), other.get(), unique, TStrCmpOptions{}, index_def)) ++lo;
    }
    bookmarks.InsertAt(lo, rec_no);
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
}

}  // namespace vaz

namespace vaz {

void TVazRelation::InsertRecordIntoBookmarks(int32_t rec_no, TVazBookmarkList& bookmarks, TVazIndexNo index_no) {
  if (const TVazSortDef* def = OpenIndexDef(index_no)) InsertRecordIntoBookmarks(rec_no, bookmarks, *def);
}

namespace {

// Whether the entry found holds the very key bytes of the one searched for
// (used bytes after the record number), a key of texts only, and a record
// number: the same bytes of a text are the same text in every collation,
// as IsSameIndexInfo holds too, and the parts of a key end where their own
// bytes say, so the found entry ends where the searched one does. Most
// look-ups find their key so, without the walk over its levels.
bool SameTextKeyBytes(const TVazSortDef& def, const void* searched, const uint8_t* found, int32_t used) {
  if (def.IsCalculated || used <= 0) return false;
  for (int32_t i = 0; i < def.LevelCount; ++i) {
    const int16_t type = def.Items[static_cast<size_t>(i)].KeyType;
    if (type != ctString && type != ctWideString) return false;
  }
  int32_t record_no = 0;
  std::memcpy(&record_no, found, sizeof record_no);
  return record_no != 0 &&
         std::memcmp(static_cast<const uint8_t*>(searched) + 4, found + 4, static_cast<size_t>(used)) == 0;
}

}  // namespace

int32_t TVazRelation::LocateRecord(const void* rec_buffer, TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  // The caller opens the index; searching one that is missing or closed
  // would read no tree at all.
  if (index_file == nullptr || !index_file->IsOpen || index_file->IndexDef() == nullptr)
    return ErrorResult(kVazInternalErrorCode, {});
  const TVazSortDef& def = *index_file->IndexDef();
  // Not cleared: the key is built over the definition's size, and
  // clearing all the room an entry may take would cost more than the search.
  // The room is the thread's for its next search too (taking 32 KB from
  // the heap and giving them back cost a twentieth of a look-up); a search
  // started while one runs (from a calculated key) takes room of its own.
  thread_local std::unique_ptr<TVazLongIndexInfo> kept;
  thread_local bool kept_busy = false;
  std::unique_ptr<TVazLongIndexInfo> own;
  TVazLongIndexInfo* built = nullptr;
  if (!kept_busy) {
    if (kept == nullptr) kept.reset(new TVazLongIndexInfo);
    built = kept.get();
    kept_busy = true;
  } else {
    own.reset(new TVazLongIndexInfo);
    built = own.get();
  }
  OnExit release([&] {
    if (built == kept.get()) kept_busy = false;
  });
  const int16_t used = CalcIndexInfo(rec_buffer, def, 0, *built);
  if (used < 0) return -kVazInternalErrorCode;
  // The tree reads the built key and writes the entry it finds apart.
  uint8_t* search = index_file->GetWorkInfo(1);
  const int16_t found = index_file->Suche_Index(static_cast<const void*>(built), search);
  if (found < 0) return found;
  if (found != 0) return 0;
  if (!SameTextKeyBytes(def, built, search, used) && !IsSameIndexInfo(built, search, def)) return 0;
  int32_t rec_no = 0;
  std::memcpy(&rec_no, search, sizeof rec_no);
  return rec_no;
}

}  // namespace vaz
