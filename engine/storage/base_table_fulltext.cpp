// Full-text indexes of the physical table: creating, opening, deleting and
// rebuilding them, feeding them the words of every appended, replaced and
// deleted record, and picking the index a search runs on.
//
// An index reads the words of its columns in two lists: the display texts
// of the ordinary columns and the contents of the memo and blob columns.
// Each index keeps the words of a record operation in its keyword buffer
// until ApplyFullTextScans merges them into its dictionary table and file.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/bit_array.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/fulltext_scanner.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/virtual_relation.h"

namespace vaz {

namespace {

// Engine message codes of this file.
constexpr int16_t kErrNoSuitableIndex = 6;
constexpr int16_t kErrNotADataField = 14;
constexpr int16_t kErrFileExists = 22;
constexpr int16_t kErrIndexExists = 23;
// Raised in OpenFullTextIndex when an index names a column number that the table does not have.
constexpr int16_t kErrInconsistentIndex = 28;
// "Number of indexes per table exceeds the maximum".
constexpr int16_t kErrTooManyIndexes = 67;
constexpr int16_t kErrTableNotFound = 88;
constexpr int16_t kErrNotSupported = 117;
// "%s": a failure that carries its own text.
constexpr int16_t kErrPlainText = 135;

// Rights under which a dictionary table is opened: all four access rights.
constexpr uint16_t kDictionaryRights = 15;
// A rebuild writes the collected words out once more than this many are
// pending.
constexpr int32_t kRebuildBatchWords = 10000;

// Runs step; an exception that is no engine error becomes one with its text.
template <typename F>
void AsEngineError(F&& step) {
  // An engine error passes through unchanged, so that the callers that catch EVazEngine still see
  // its own code. Anything else derived from Exception or std::exception becomes kErrPlainText
  // with its message as the text.
  try {
    step();
  } catch (const EVazEngine&) {
    throw;
  } catch (const Exception& e) {
    throw EVazEngine(kErrPlainText, Utf8ToUtf16(e.Message()));
  } catch (const std::exception& e) {
    throw EVazEngine(kErrPlainText, Utf8ToUtf16(e.what()));
  }
}

// Whether the words written into `dictionary` come back into `table`: the
// dictionary is that table, or a dictionary that one of its full-text
// indexes writes into does, however far down. Such an index would take its
// own words as records to index, without end.
bool FeedsBack(IVazCatalog& catalog, TVazRelation* dictionary, const TVazBaseTable* table) {
  // The search keeps its own stack in `pending`. If dictionary D has an index that writes into E,
  // and E is `table`, the first round takes D and pushes E, and the second finds E equal to
  // `table` and returns true.
  std::vector<TVazRelation*> seen;
  std::vector<TVazRelation*> pending{dictionary};
  while (!pending.empty()) {
    TVazRelation* relation = pending.back();
    pending.pop_back();
    if (relation == table) return true;
    // Two dictionaries that feed each other would keep the loop running forever without `seen`. A
    // null relation is simply passed over.
    if (relation == nullptr || std::find(seen.begin(), seen.end(), relation) != seen.end()) continue;
    seen.push_back(relation);
    // A view writes into the table beneath it.
    if (auto* view = dynamic_cast<TVazVirtualRelation*>(relation)) {
      pending.push_back(view->BaseRelation());
      continue;
    }
    auto* base = dynamic_cast<TVazBaseTable*>(relation);
    if (base == nullptr) continue;
    for (int32_t n = 1; n <= base->FullTextIndexCount(); ++n) {
      const TVazFulltextIndex* index = base->GetFullTextIndex(n);
      // This is more than a test: a closed index is opened here, which runs OpenFullTextDictionary
      // and so this same check for the table being visited. An index that cannot be opened is left
      // out of the walk.
      if (index == nullptr || !base->CheckFullTextIndexOpen(n)) continue;
      // Only a dictionary that the catalog already knows is followed; nothing is opened by name
      // here.
      const TVazRltnIdx next = catalog.FindRltnIdx(index->DictionaryName());
      if (next > 0) pending.push_back(catalog.GetRelation(next));
    }
  }
  return false;
}

// A dictionary is a table, or a view of one: the words of a computed
// result would be lost, or written into a table no check here can see.
bool IsStoredTable(TVazRelation* relation) {
  while (auto* view = dynamic_cast<TVazVirtualRelation*>(relation)) relation = view->BaseRelation();
  // By now `relation` is the first one in the chain that is no view. A null relation gives false,
  // which OpenFullTextDictionary relies on when it has found no dictionary.
  return dynamic_cast<TVazBaseTable*>(relation) != nullptr;
}

std::u16string FeedsBackText(std::u16string_view dictionary, std::u16string_view table) {
  return u"Table \"" + std::u16string(dictionary) + u"\" cannot be the dictionary of a full-text index of \"" +
         std::u16string(table) + u"\": its words would be indexed into it again";
}

}  // namespace

// ---- the list ----------------------------------------------------------------------------

TVazFulltextIndex* TVazBaseTable::GetFullTextIndex(int32_t index_no) const {
  // Index numbers start at 1 and list positions at 0, so index 1 is item 0. A number out of range
  // and a slot emptied by FreeFullTextIndex both give null, so a loop over the numbers has to
  // expect null in between.
  if (index_no < 1 || index_no > FFullTextIndexes.Count()) return nullptr;
  return FFullTextIndexes.ItemAs<TVazFulltextIndex>(index_no - 1);
}

// The count alone does not answer this, because it includes emptied slots.
bool TVazBaseTable::HasFullTextIndexes() const {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (GetFullTextIndex(n) != nullptr) return true;
  return false;
}

// Takes the lowest free number and leaves all other indexes at theirs: with slots 1 and 3 in use
// and 2 empty, the new index becomes 2. It only sets up the object; the file is made or opened
// later.
int32_t TVazBaseTable::AllocFullTextIndex(std::u16string_view name) {
  int32_t index_no = 1;
  while (index_no <= FullTextIndexCount() && GetFullTextIndex(index_no) != nullptr) ++index_no;
  const std::u16string file_name = FullTextIndexFileName(name);
  auto index = new TVazFulltextIndex(std::u16string(name),
                                     MakeStorage(GetIndexFileSystem(tikUser), file_name, FLevel >= 6), FLevel);
  index->SetFileName(file_name);
  index->SetReadOnly(ReadOnly());
  index->SetExclusive(Exclusive());
  // Without a gap the loop above stops at the count plus one, which is exactly the position that
  // Add fills.
  if (index_no > FullTextIndexCount())
    FFullTextIndexes.Add(index);
  else
    FFullTextIndexes.SetItem(index_no - 1, index);
  return index_no;
}

// Empties the slot instead of moving the later indexes down, so their numbers stay valid. Only
// empty slots at the end are cut off: if 2 is already empty and 3 is freed, the count drops from 3
// to 1.
void TVazBaseTable::FreeFullTextIndex(int32_t index_no) {
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  if (index == nullptr) return;
  index->Close();
  FFullTextIndexes.SetItem(index_no - 1, nullptr);
  int32_t count = FullTextIndexCount();
  while (count > 0 && GetFullTextIndex(count) == nullptr) --count;
  FFullTextIndexes.SetCount(count);
}

// Names are compared by collation, not by code units. No index is opened for this, and 0 means
// that no index has the name.
int16_t TVazBaseTable::GetFullTextIndexNo(std::u16string_view index_name) {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    const TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && CollateCompareText(index->Name(), index_name) == 0) return static_cast<int16_t>(n);
  }
  return 0;
}

// Returns the first index that covers all the given columns. For columns 2 and 5, an index on 2
// alone is passed over and a following one on 2, 5 and 7 is chosen. The result is -1 if none fits.
int16_t TVazBaseTable::FindFtIndexNo(const std::vector<int16_t>& column_nos) {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    const TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index == nullptr) continue;
    // The columns are asked only of an open index. One that cannot be opened ends the search with
    // an error instead of being passed over.
    if (!CheckFullTextIndexOpen(n)) return -kVazInternalErrorCode;
    // Stays true for an empty column list, so that any index would fit it.
    bool covers = true;
    for (int16_t column_no : column_nos) covers = covers && index->IncludesColumn(column_no);
    if (covers) return static_cast<int16_t>(n);
  }
  return -1;
}

// ---- creating and deleting -----------------------------------------------------------------

int16_t TVazBaseTable::NewFullTextIndex(std::u16string_view name, std::u16string_view fields,
                                        std::u16string_view dictionary, std::u16string_view separators,
                                        TVazProgressFunc2 prog_fun, void* progress_param) {
  // The checks up to BeginWrite leave the index list and the index files alone, so they can return
  // at once. After it, a failure has to run through the clean-up at the end. Success returns the
  // new index number, failure a negative code.
  const std::u16string index_name(name);
  const std::u16string file_name = FullTextIndexFileName(name);
  if (const int16_t r = CheckIndexFileName(index_name, file_name); r < 0) return r;
  TvwFileSystem* file_system = GetIndexFileSystem(tikUser);
  if (file_system != nullptr && file_system->FileExists(file_name))
    return RecordError(kErrFileExists, {file_name});
  // Ordinary and full-text indexes share one set of names, so both lists are searched. Ordinary
  // indexes are numbered from 0 here, unlike the full-text ones.
  for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
    const TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file != nullptr && CollateCompareText(index_file->Name(), index_name) == 0)
      return RecordError(kErrIndexExists, {index_name});
  }
  if (GetFullTextIndexNo(index_name) > 0) return RecordError(kErrIndexExists, {index_name});
  // An index the directory has no room for would be lost at the next opening.
  if (!ReadOnly() && !IndexDirectoryHasRoom()) return RecordError(kErrTooManyIndexes, {index_name});

  const std::u16string dictionary_name(dictionary);
  try {
    IVazCatalog* catalog = FindLocalSession(FServices->SessionHdl()).Catalog();
    // A dictionary that the catalog already has is used as it is; only otherwise is it opened by
    // name. A name that leads to no stored table is refused before anything of the index exists.
    TVazRltnIdx dictionary_idx = catalog->FindRltnIdx(dictionary_name);
    if (dictionary_idx <= 0)
      dictionary_idx = catalog->TryOpenTable(dictionary_name, u"", kDictionaryRights, true, true);
    if (dictionary_idx <= 0 || !IsStoredTable(catalog->GetRelation(dictionary_idx)))
      return RecordError(kErrTableNotFound, {dictionary_name});
    if (FeedsBack(*catalog, catalog->GetRelation(dictionary_idx), this))
      return RecordError(kErrPlainText, {FeedsBackText(dictionary_name, StdName())});
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }

  // The lock is held from the allocation of the number until the index is in the directory or
  // removed again, so each path below has to reach EndWrite.
  int16_t result = BeginWrite(true);
  if (result < 0) return result;
  const int32_t index_no = AllocFullTextIndex(index_name);
  // Decides the clean-up: while it is false, a failure takes the index and its file away again.
  // ListNewIndex receives it to report whether the directory names the index.
  bool listed_on_disk = false;
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  try {
    AsEngineError([&] {
      // The field names have to be set before ResolveFullTextColumns, which reads them back to
      // find the column numbers. Empty separators leave the index with those it already has.
      index->SetPageSize(kFullTextPageSize);
      index->SetFieldNames(std::u16string(fields));
      index->SetDictionaryName(dictionary_name);
      if (!separators.empty()) index->SetSeparators(separators);
    });
    result = ResolveFullTextColumns(index_no);
    if (result >= 0) {
      AsEngineError([&] { index->NewFile(); });
      OpenFullTextDictionary(index_no);
      // Fills the new index from the records already in the table. It takes the write lock again
      // inside this one and releases its own hold.
      result = RefreshFullTextIndex(index_no, prog_fun, progress_param);
    }
  } catch (const EVazEngine& e) {
    // The exception ends here as a result code, so that the clean-up and EndWrite still run.
    result = FServices->SetLastError(e);
  }
  if (result >= 0) {
    // The new file was made for this session alone; it opens again with
    // the table's sharing when next needed.
    index->Close();
    TVazRelation::IndexAdded();
    // Not in the directory, the index would be gone at the next opening.
    // One that reached it before the flush failed stays, the failure
    // reported all the same.
    result = ListNewIndex(listed_on_disk);
    if (result >= 0) result = static_cast<int16_t>(index_no);
  }
  if (result < 0 && !listed_on_disk) {
    FreeFullTextIndex(index_no);
    // The name was free before: whatever file now has it is this one's.
    if (file_system != nullptr && file_system->FileExists(file_name)) file_system->DeleteFile(file_name);
    WriteIndNames(false);
  }
  // Nothing of the index is left for the end of the write lock to write
  // (ListNewIndex wrote it where that end would have).
  EndWrite();
  return result;
}

// NewFullTextIndex leaves the index closed, so it is opened here to see that it can be used. The
// result is 0 on success, -18 if the index was not made and -32 if it was made but does not open.
// The number is not returned; GetFullTextIndexNo finds it by name.
int16_t TVazBaseTable::CreateFullTextIndex(std::u16string_view name, std::u16string_view fields,
                                           std::u16string_view dictionary, std::u16string_view separators,
                                           TVazProgressFunc2 prog_fun, void* progress_param) {
  const int16_t index_no = NewFullTextIndex(name, fields, dictionary, separators, prog_fun, progress_param);
  if (index_no < 1) return -18;
  if (!CheckFullTextIndexOpen(index_no)) return -32;
  return 0;
}

int16_t TVazBaseTable::DeleteFulltextIndex(int32_t index_no) {
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  if (index == nullptr) return RecordError(kErrNoSuitableIndex, {Utf8ToUtf16(std::to_string(index_no))});
  const int16_t r = BeginExclusive();
  if (r < 0) return r;
  // The directory stops naming the index, on disk, before its file goes.
  bool on_disk = ReadOnly();
  // The directory is written without the name of this index. A read-only table skips the writing,
  // and `on_disk` starts out true there so that the removal below still takes place.
  const int16_t stored = ReadOnly() ? 0 : StoreIndexDirectory(ListedIndexNames(kNoIndexNo, index_no), on_disk);
  if (on_disk) {
    // Some systems do not delete a file that is still open, so the index is closed first.
    const std::u16string file_name = index->FileName();
    index->Close();
    if (TvwFileSystem* file_system = GetIndexFileSystem(tikUser); file_system != nullptr)
      file_system->DeleteFile(file_name);
    FreeFullTextIndex(index_no);
  }
  // The removal is on disk or taken back by now (see DeleteIndex).
  const int16_t ended = EndExclusive();
  // A failure to store the directory is reported ahead of one from EndExclusive, which has been
  // called in either case.
  return stored < 0 ? stored : ended;
}

// ---- opening -------------------------------------------------------------------------------

bool TVazBaseTable::CheckFullTextIndexOpen(int32_t index_no) {
  // Opens the index on demand and answers by its state afterwards, so a failed opening simply
  // gives false. An empty slot gives false too, which lets loops over the numbers call this
  // without a null test of their own.
  const TVazFulltextIndex* index = GetFullTextIndex(index_no);
  if (index == nullptr) return false;
  if (!index->IsOpen()) OpenFullTextIndex(index_no);
  return index->IsOpen();
}

// Opens the file, turns its column numbers back into names and then attaches the dictionary. An
// index that is already open is left alone and gives 0.
int16_t TVazBaseTable::OpenFullTextIndex(int32_t index_no) {
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  if (index == nullptr) return RecordError(kErrNoSuitableIndex, {Utf8ToUtf16(std::to_string(index_no))});
  if (index->IsOpen()) return 0;
  try {
    index->Open();
    std::vector<std::u16string> names;
    // The opened index knows its columns by number, valid from 1 to ColumnCount. It is closed
    // before the throw, because CheckFullTextIndexOpen would otherwise take it for usable.
    for (int16_t column_no : index->Columns) {
      if (column_no < 1 || column_no > ColumnCount()) {
        index->Close();
        throw EVazEngine(kErrInconsistentIndex, index->Name());
      }
      names.push_back(GetColumnDef(column_no)->Name);
    }
    // Columns 2 and 4 named Title and Body give "Title,Body", the form that ResolveFullTextColumns
    // takes apart again.
    index->SetFieldNames(JoinListW(names, u',', 0));
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  const int16_t r = OpenFullTextDictionary(index_no);
  // Left open, the index would pass CheckFullTextIndexOpen without a dictionary to work with.
  if (r < 0) index->Close();
  return r;
}

// Also called on its own by NewFullTextIndex, whose index is open already once its file is made.
// The checks on the dictionary are repeated at every opening, since the tables may have changed
// since the index was created.
int16_t TVazBaseTable::OpenFullTextDictionary(int32_t index_no) {
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  if (index == nullptr) return RecordError(kErrNoSuitableIndex, {Utf8ToUtf16(std::to_string(index_no))});
  const std::u16string& dictionary_name = index->DictionaryName();
  try {
    IVazCatalog* catalog = FindLocalSession(FServices->SessionHdl()).Catalog();
    TVazRltnIdx dictionary_idx = catalog->FindRltnIdx(dictionary_name);
    if (dictionary_idx <= 0)
      dictionary_idx = catalog->OpenTable(dictionary_name, u"", kDictionaryRights, true, false, false);
    // A negative value is itself the error code. Zero goes on as a null relation, which
    // IsStoredTable turns down.
    if (dictionary_idx < 0) return dictionary_idx;
    TVazRelation* relation = dictionary_idx > 0 ? catalog->GetRelation(dictionary_idx) : nullptr;
    // An index without its dictionary could neither take nor find words.
    if (!IsStoredTable(relation)) return RecordError(kErrTableNotFound, {dictionary_name});
    // Nor can one whose words would come back into this table.
    if (FeedsBack(*catalog, relation, this))
      return RecordError(kErrPlainText, {FeedsBackText(dictionary_name, StdName())});
    AsEngineError([&] { index->SetDictionaryAccessor(catalog->CreateAccessor(relation, u"Dictionary_Accessor")); });
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 0;
}

// The opposite of the naming in OpenFullTextIndex: splits the field names at commas and looks up
// the number of each. One unknown name fails the whole list, and the columns of the index are then
// left as they were.
int16_t TVazBaseTable::ResolveFullTextColumns(int32_t index_no) {
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  std::vector<std::u16string> items;
  SplitToList(index->FieldNames(), u',', u'"', items);
  TVazColumnNoList columns;
  for (const std::u16string& item : items) {
    const int16_t column_no = FindColumn(item, FServices->CaseSensitive());
    if (column_no < 1) return RecordError(kErrNotADataField, {item});
    columns.push_back(column_no);
  }
  try {
    index->SetColumns(columns);
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 0;
}

// ---- record upkeep -------------------------------------------------------------------------

bool TVazBaseTable::IsFullTextColumn(int16_t field_no) {
  // Opens closed indexes along the way, because the columns are asked only of an open index. One
  // that cannot be opened counts as not covering the column.
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    const TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && CheckFullTextIndexOpen(n) && index->IncludesColumn(field_no)) return true;
  }
  return false;
}

void TVazBaseTable::CollectFullTextStrings(const void* rec_buffer, TVazBlobDataList& list) {
  // Makes one list for all indexes together: a column that two of them cover appears once, with
  // its number in FieldNo. The list is emptied first, so a caller can use it again for the next
  // record.
  list.clear();
  for (int16_t f = 1; f <= ColumnCount(); ++f) {
    if (!IsFullTextColumn(f)) continue;
    TVazBlobData entry;
    entry.FieldNo = f;
    // A memo or blob column gets an entry without text; its contents travel in the separate blob
    // list. Wide strings go into WideData, and the display text of every other type into AnsiData.
    const int16_t type = GetDataType(f);
    if (type == ctWideString)
      GetAsStringW(rec_buffer, f, entry.WideData);
    else if (type != ctMemo && type != ctBlob && type != ctWideMemo)
      GetAsStringA(rec_buffer, f, entry.AnsiData);
    list.push_back(std::move(entry));
  }
}

void TVazBaseTable::InsertIntoFullTextIndexes(const void* rec_buffer, const TVazBlobDataList* blobs,
                                              int32_t record_no) {
  if (!HasFullTextIndexes()) return;
  TVazBlobDataList strings;
  CollectFullTextStrings(rec_buffer, strings);
  // A record appended without contents may still name chains (an undone
  // delete puts a moved record back with its own): their words count too.
  TVazBlobDataList stored;
  // Null means "not given", not "empty": the contents are then read through the record itself.
  // UpdateFullTextIndexes treats null differently.
  if (blobs == nullptr) {
    CollectBlobData(rec_buffer, true, stored, nullptr, false);
    blobs = &stored;
  }
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    if (!CheckFullTextIndexOpen(n)) continue;
    TVazFulltextIndex* index = GetFullTextIndex(n);
    // The words only go into the keyword buffer of the index here; ApplyFullTextScans has to
    // follow before they reach the dictionary.
    AsEngineError([&] {
      index->InsertStrings(strings, record_no);
      index->InsertStrings(*blobs, record_no);
    });
  }
}

void TVazBaseTable::RemoveFromFullTextIndexes(const void* rec_buffer, const TVazBlobDataList& blobs,
                                              int32_t record_no) {
  // The buffer and the blobs have to be the contents from before the deletion, since the words to
  // take out are worked out from them again.
  if (!HasFullTextIndexes()) return;
  TVazBlobDataList strings;
  CollectFullTextStrings(rec_buffer, strings);
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    if (!CheckFullTextIndexOpen(n)) continue;
    TVazFulltextIndex* index = GetFullTextIndex(n);
    AsEngineError([&] {
      index->RemoveStrings(strings, record_no);
      index->RemoveStrings(blobs, record_no);
    });
  }
}

// Hands each index the old and the new texts side by side, under the same record number. Both sets
// are collected once, before the loop, as they are the same for every index.
void TVazBaseTable::UpdateFullTextIndexes(const void* orig_rec_buffer, const void* rec_buffer, int32_t record_no,
                                          const TVazBlobDataList* blobs, const TVazBlobDataList& old_blobs) {
  if (!HasFullTextIndexes()) return;
  TVazBlobDataList old_strings;
  TVazBlobDataList new_strings;
  CollectFullTextStrings(orig_rec_buffer, old_strings);
  CollectFullTextStrings(rec_buffer, new_strings);
  const TVazBlobDataList no_blobs;
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    if (!CheckFullTextIndexOpen(n)) continue;
    TVazFulltextIndex* index = GetFullTextIndex(n);
    AsEngineError([&] {
      index->UpdateStrings(old_strings, new_strings, record_no);
      // Null for the new blobs counts as an empty list here, so the old contents are compared with
      // nothing. InsertIntoFullTextIndexes would read them from the record instead.
      index->UpdateStrings(old_blobs, blobs != nullptr ? *blobs : no_blobs, record_no);
    });
  }
}

// Closed indexes are not opened for this, as the words of a record operation are only given to
// open ones. An error leaves the loop as an engine error, before the indexes after it are reached.
void TVazBaseTable::ApplyFullTextScans() {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && index->IsOpen()) AsEngineError([&] { index->ApplyScan(nullptr, nullptr, 0, 0, 0); });
  }
}

void TVazBaseTable::RestartFullTextScans() {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && index->IsOpen()) index->StartScan();
  }
}

// ---- rebuilding ------------------------------------------------------------------------------

int16_t TVazBaseTable::RefreshFullTextIndex(int32_t index_no, TVazProgressFunc2 prog_fun, void* progress_param) {
  // Rebuilds one index from nothing: it empties the index, reads every record and merges the words
  // in batches, which keeps the number of pending words bounded.
  if (!CheckFullTextIndexOpen(index_no)) return RecordedFailure();
  TVazFulltextIndex* index = GetFullTextIndex(index_no);
  int16_t result = BeginWrite(true);
  if (result < 0) return result;
  try {
    AsEngineError([&] {
      // Dictionary, index and pending words are all reset first, since the scan below adds the
      // words of every record anew.
      index->ClearDictionary();
      index->Clear();
      index->StartScan();
    });
    const int32_t count = RecordCount();
    if (prog_fun != nullptr) prog_fun(0, count, progress_param);
    std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
    TVazBlobDataList strings;
    TVazBlobDataList blobs;
    // First record of the batch being collected. If the limit is passed at record 350, ApplyScan
    // gets the range 1 to 350 and the next batch starts at 351.
    int32_t batch_start = 1;
    bool eliminated = false;
    for (int32_t rec_no = GetFirstRecordNo(); rec_no > 0; rec_no = GetNextRecordNo(rec_no)) {
      const int16_t read = ReadRecord(rec_no, buffer.data());
      // A record that cannot be read ends the rebuild, rather than leaving its words out
      // unnoticed.
      if (read < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
      CollectFullTextStrings(buffer.data(), strings);
      CollectBlobData(buffer.data(), true, blobs, nullptr, false);
      AsEngineError([&] {
        index->InsertStrings(strings, rec_no);
        index->InsertStrings(blobs, rec_no);
        // Tested after both lists of a record are in, so a batch never splits a record and may
        // exceed the limit by the words of one record. Exactly 10000 pending words do not trigger
        // it yet.
        if (index->GetCurrentWordCount() > kRebuildBatchWords) {
          // Done once per rebuild, before the first batch is written, and judged by the records
          // read up to then. Later batches skip it.
          if (!eliminated) index->EliminateFrequentWords(rec_no);
          eliminated = true;
          index->ApplyScan(prog_fun, progress_param, batch_start, rec_no, count);
          index->Flush();
          batch_start = rec_no + 1;
        }
      });
    }
    AsEngineError([&] {
      // A table too small to fill a batch comes here without the elimination and gets it now, over
      // all its records. The merge then writes whatever the last batch left pending.
      if (!eliminated) index->EliminateFrequentWords(count);
      index->ApplyScan(prog_fun, progress_param, batch_start, count, count);
      index->Flush();
    });
  } catch (const EVazEngine& e) {
    result = FServices->SetLastError(e);
    // Starts a new scan so that the words of the broken-off rebuild do not wait in the buffer for
    // the next ApplyFullTextScans.
    index->StartScan();
  }
  EndWrite();
  return result;
}

int16_t TVazBaseTable::RefreshAllFulltextIndexes() {
  // Each rebuild takes its own write lock inside this read lock. An index that fails does not keep
  // the others from being rebuilt, and the result is negative only if the read lock is refused.
  const int16_t r = BeginRead(true);
  if (r < 0) return r;
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (GetFullTextIndex(n) != nullptr) RefreshFullTextIndex(n, nullptr, nullptr);
  EndRead();
  return 0;
}

// ---- searching -------------------------------------------------------------------------------

int16_t TVazBaseTable::SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                                      TVazFulltextResult& fulltext_result, int32_t mode,
                                      TVazProgressFunc2 progress_fun) {
  // From level 4 on, the table has full-text indexes of its own. Below that, the search goes
  // through the first Relation column; without one the name stays empty and SearchFullText3
  // reports that there is no suitable index. The column list plays no part there.
  if (FLevel >= 4) return SearchFullText4(columns, search_expression, fulltext_result, mode, progress_fun);
  std::u16string relation_name;
  for (int16_t f = 1; f <= ColumnCount() && relation_name.empty(); ++f)
    if (GetDataType(f) == ctRelation) relation_name = GetColumnDef(f)->Name;
  return SearchFullText3(relation_name, search_expression, fulltext_result, mode, progress_fun);
}

int16_t TVazBaseTable::SearchFullText4(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                                       TVazFulltextResult& fulltext_result, int32_t, TVazProgressFunc2) {
  // Without columns the search uses index 1 itself, not the first one present: if slot 1 is empty,
  // it fails as having no suitable index.
  const int16_t index_no = columns.empty() ? 1 : FindFtIndexNo(columns);
  if (index_no < 0 || GetFullTextIndex(index_no) == nullptr) {
    // The message lists the columns by name, and a number outside the table as it stands: 2 and 99
    // might give "Title,99".
    std::vector<std::u16string> names;
    for (int16_t column_no : columns)
      names.push_back(column_no >= 1 && column_no <= ColumnCount() ? GetColumnDef(column_no)->Name
                                                                   : Utf8ToUtf16(std::to_string(column_no)));
    return RecordError(kErrNoSuitableIndex, {JoinListW(names, u',', 0)});
  }
  if (!columns.empty() && FLevel < 6)
    return RecordError(kErrNotSupported, {u"full-text search", u"column-sensitivity"});
  if (!CheckFullTextIndexOpen(index_no)) return -kVazInternalErrorCode;
  // The read lock brings in what other processes wrote meanwhile.
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  int16_t result = 0;
  try {
    TVazFulltextIndex* index = GetFullTextIndex(index_no);
    // The bound is the highest record number and not the record count, since hits are record
    // numbers. It has to be set before Search fills the result.
    fulltext_result.SetMaxRecordCount(HighestRecordNo());
    // The chosen index may cover more columns than were asked for, so Search is told by the mask
    // which ones count.
    const int64_t mask = index->CalcColumnMask(columns);
    AsEngineError([&] { index->Search(search_expression, mask, fulltext_result); });
  } catch (const EVazEngine& e) {
    // Caught here so that EndRead below is reached after a failed search too.
    result = FServices->SetLastError(e);
  }
  EndRead();
  return result;
}

int16_t TVazBaseTable::SearchFullText3(std::u16string_view relation_name, std::u16string_view search_expression,
                                       TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2) {
  // Stays null both when no Relation column has the name and when its definition is not a
  // TVazAdlColumnDef, so the error below covers both cases.
  const TVazAdlColumnDef* column = nullptr;
  for (int16_t f = 1; f <= ColumnCount() && column == nullptr; ++f)
    if (GetDataType(f) == ctRelation && CollateCompareText(GetColumnDef(f)->Name, relation_name) == 0)
      column = dynamic_cast<const TVazAdlColumnDef*>(GetColumnDef(f));
  // Without a Relation column there are no keyword and relation tables to
  // search through.
  if (column == nullptr) return RecordError(kErrNoSuitableIndex, {std::u16string(relation_name)});
  try {
    // Only the first slot is filled, with the handle of the linked table; the braces set the
    // others to zero.
    TRelFiles relation_list{};
    relation_list[0] = CalcRltnHdl(FServices->SessionHdl(), column->LinkedRltnIdx);
    // Record numbers start at 1 and serve directly as positions, hence one more than the highest:
    // for record 10 the positions run from 0 to 10.
    TVazBitArray marks(HighestRecordNo() + 1, false);
    const int32_t found =
        MarkFullTextMatches(FServices->SessionHdl(), FRltnIdx, column->RelatedRltnIdx, search_expression,
                            u"_0123456789", u"", relation_list, 0, marks);
    if (found < 0) return static_cast<int16_t>(found);
    // Intersecting narrows the hits the caller already has, while setting replaces them. Any other
    // mode leaves the result as it was, although the search has run.
    if (mode == kFtApplyIntersect) {
      fulltext_result.IntersectWithBitArray(marks);
    } else if (mode == kFtApplySet) {
      // Hits lie up to the highest record number, above the count in a B+
      // data file.
      fulltext_result.SetMaxRecordCount(HighestRecordNo());
      fulltext_result.CopyFromBitArray(marks);
    }
    return 0;
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
}

// ---- file upkeep -----------------------------------------------------------------------------

void TVazBaseTable::UpdateFullTextFiles() {
  // Unlike flushing, undoing and closing, this opens indexes that are still closed.
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (CheckFullTextIndexOpen(n)) GetFullTextIndex(n)->Update();
}

// Tries every open index even after one has failed, and returns false if at least one did. No
// standard exception leaves this method; the caller learns of a failure only from the result.
bool TVazBaseTable::FlushFullTextFiles(bool update_dir) {
  bool ok = true;
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index == nullptr || !index->IsOpen()) continue;
    try {
      index->Flush();
      // Reached only if the flush of this index went through, because an exception from Flush
      // skips it.
      if (update_dir) index->UpdateDir();
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok;
}

void TVazBaseTable::UndoFullTextFiles() {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && index->IsOpen()) index->Undo();
  }
}

// The indexes keep their slots and numbers, so CheckFullTextIndexOpen can open them again later.
// FreeFullTextIndex is what takes one off the list.
void TVazBaseTable::CloseFullTextIndexes() {
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n) {
    TVazFulltextIndex* index = GetFullTextIndex(n);
    if (index != nullptr && index->IsOpen()) index->Close();
  }
}

}  // namespace vaz
