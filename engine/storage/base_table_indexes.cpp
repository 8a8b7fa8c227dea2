// Index objects of the physical table: creating them from definitions and
// from the index-name list, user, system and temporary indexes, finding an
// index for an order, rebuilding, and the index-name list.
//
// Each index lives in a file of its own and in the slot of its number; an
// object may exist before its file is open (the definition then comes from
// the file when it opens). The data file's index-name list names the user,
// temporary and full-text indexes; the system indexes are made again from
// the table's definitions whenever it is opened.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/key_defs.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_names.h"
#include "engine/storage/memo_file.h"

namespace vaz {
namespace {

constexpr int16_t kErrIndexMismatch = 13;
constexpr int16_t kErrIndexFileExists = 22;
constexpr int16_t kErrIndexOpen = 23;
constexpr int16_t kErrTooManyIndexes = 67;
constexpr int16_t kErrNoIndexRight = 149;
constexpr int16_t kErrInvalidIndexName = 176;

// Access names that stand for no index.
constexpr TVazSortNo kAccessByMarks = -2;
constexpr TVazSortNo kAccessByNumber = -1;

bool HasOption(TVazIndexFindOptions options, TVazIndexFindOption option) {
  return (options & (1u << option)) != 0;
}

constexpr TVazIndexFindOptions Options(std::initializer_list<TVazIndexFindOption> list) {
  TVazIndexFindOptions set = 0;
  for (TVazIndexFindOption o : list) set = static_cast<TVazIndexFindOptions>(set | (1u << o));
  return set;
}

std::u16string DecimalText(int32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Whether name ends in ext, letter case ignored.
bool HasExtension(std::u16string_view name, std::u16string_view ext) {
  if (name.size() < ext.size()) return false;
  const std::u16string_view tail = name.substr(name.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i)
    if (UpperAscii(tail[i]) != UpperAscii(ext[i])) return false;
  return true;
}

// The name without a ".ind" or ".vazi" extension.
std::u16string WithoutIndexExtension(std::u16string_view name) {
  for (std::u16string_view ext : {std::u16string_view(u".ind"), std::u16string_view(u".vazi")})
    if (HasExtension(name, ext)) return std::u16string(name.substr(0, name.size() - ext.size()));
  return std::u16string(name);
}

// The full-text extension of a listed name (".ift" or ".vazf"), or empty.
std::u16string_view FullTextExtension(std::u16string_view name) {
  for (std::u16string_view ext : {std::u16string_view(u".ift"), std::u16string_view(u".vazf")})
    if (HasExtension(name, ext)) return ext;
  return {};
}

}  // namespace

// ---- index objects ---------------------------------------------------------------

int16_t TVazBaseTable::InitIndex(std::u16string_view index_name, TVazSortDef* index_def) {
  std::unique_ptr<TVazSortDef> definition;
  if (index_def != nullptr) {
    definition.reset(static_cast<TVazSortDef*>(index_def->Clone()));
    if (definition->IsCalculated && definition->Calculation() != nullptr) {
      try {
        TVazCalculation* calculation = definition->Calculation();
        calculation->Prepare(FRltnIdx, 0);
        AdjustCalcResultType(*calculation);
        const TVazDataType* result_type = calculation->ResultType();
        if (result_type != nullptr) {
          definition->Items[0].FieldNo = 0;
          definition->Items[0].KeyType = static_cast<uint8_t>(result_type->ColumnType());
          definition->Items[0].Length = result_type->DataSize();
        }
      } catch (const EVazEngine& e) {
        return FServices->SetLastError(e);
      }
    }
    definition->SetSize(SortDefKeySize(*definition, Level()));
  }

  const uint8_t free_no = FreeIndexNo();
  if (free_no == kNoFreeIndexNo) return RecordError(kErrTooManyIndexes, {});
  const auto index_no = static_cast<TVazIndexNo>(free_no);

  const std::u16string name(index_name);
  const TVazIndexKind kind = GetIndexKind(name);
  const std::u16string file_name = CalcIndexFileName(name);
  auto index_file = std::make_unique<TVazIndexFile>(
      FServices, static_cast<uint16_t>(Level()), MakeStorage(GetIndexFileSystem(kind), file_name, Level() >= 6));
  index_file->SetName(name);
  index_file->SetKind(kind);
  index_file->SetFileName(file_name);
  index_file->SetReadOnly(ReadOnly() && kind != tikTemporary);
  index_file->SetExclusive(Exclusive());
  const auto order = std::make_shared<TKeyOrder>();
  index_file->SetCompareFunction([this, order](const void* x, const void* y, const void* definition_ptr,
                                               TVglOptions& options, bool& equal) {
    bool unique = true;
    const bool less = IndexLess(x, y, unique, TStrCmpOptions::FromByte(static_cast<uint8_t>(options)),
                                *static_cast<const TVazSortDef*>(definition_ptr), *order);
    equal = !unique;
    return less;
  });
  index_file->SetPrepareLess([this, order](const void* definition_ptr) {
    return PlainIndexLess(*static_cast<const TVazSortDef*>(definition_ptr), *order);
  });
  index_file->SetRecordNumberTieBreak(true);
  index_file->SetOnError([this](int16_t code, const FormatArgs& args) { return ErrorResult(code, args); });
  if (definition != nullptr) {
    const int16_t r = index_file->SetIndexDefinition(std::move(definition));
    if (r < 0) return r;
  }
  IndexSlot(index_no) = std::move(index_file);
  FLastIndexNo = std::max<int16_t>(FLastIndexNo, index_no);
  return index_no;
}

TVazIndexFile* TVazBaseTable::GetIndexFile(TVazIndexNo index) {
  if (index < -1 || index >= kIndexSlots - 1) return nullptr;
  return IndexSlot(index).get();
}

void TVazBaseTable::RemoveInd(TVazIndexNo index_no) {
  if (GetIndexFile(index_no) != nullptr) IndexSlot(index_no).reset();
}

void TVazBaseTable::MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to) {
  if (index_no_from < -1 || index_no_to < -1 || index_no_from >= kIndexSlots - 1 || index_no_to >= kIndexSlots - 1)
    return;
  ReachIndexSlot(static_cast<size_t>(std::max(index_no_from, index_no_to) + 1));
  auto from = FIndexFiles.begin() + (index_no_from + 1);
  auto to = FIndexFiles.begin() + (index_no_to + 1);
  if (from < to)
    std::rotate(from, from + 1, to + 1);
  else if (to < from)
    std::rotate(to, from, from + 1);
}

int16_t TVazBaseTable::AddIndex(TVazSortDef* index_def) {
  if (index_def == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  return InitIndex(index_def->Name(), index_def);
}

// ---- creating and deleting -------------------------------------------------------

int16_t TVazBaseTable::NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                                TVazProgressFunc prog_fun) {
  const std::u16string name(index_name);
  const std::u16string file_name = CalcIndexFileName(name);
  if (const int16_t r = CheckIndexFileName(name, file_name); r < 0) return r;
  const TVazIndexKind kind = GetIndexKind(name);
  if (kind != tikTemporary && (FRights & kRightIndex) == 0) return RecordError(kErrNoIndexRight, {name});
  // The directory names user and temporary indexes: an index it has no
  // room for would be lost at the next opening (one name at level 1).
  auto no_room = [&] { return FreeIndexNo() == kNoFreeIndexNo || (!ReadOnly() && !IndexDirectoryHasRoom()); };
  if (no_room()) {
    int16_t failure = 0;
    const bool removed = RemoveTemporaryIndexes(&failure);
    if (failure < 0) return failure;
    if (!removed || no_room()) return RecordError(kErrTooManyIndexes, {name});
  }
  if (index_def == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  if (!CheckIndexDefinition(*index_def)) return -kVazInternalErrorCode;
  for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
    const TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file != nullptr && CollateCompareText(index_file->Name(), name) == 0)
      return RecordError(kErrIndexOpen, {name});
  }
  if (GetFullTextIndexNo(name) > 0) return RecordError(kErrIndexOpen, {name});
  TvwFileSystem* file_system = GetIndexFileSystem(kind);
  if (file_system != nullptr && file_system->FileExists(file_name))
    return RecordError(kErrIndexFileExists, {file_name});

  int16_t result = BeginWrite(true);
  if (result < 0) return result;
  result = InitIndex(name, index_def);
  if (result < 0) {
    // The error was recorded without the index's name.
    if (result != -kVazInternalErrorCode) result = RecordError(static_cast<int16_t>(-result), {name});
  } else {
    const auto index_no = static_cast<TVazIndexNo>(result);
    if (index_def->IsUnique) GetIndexFile(index_no)->SetUnique();
    // A unique index over records that already break it is not made: it
    // would refuse every later change of those records.
    const int16_t built = ErzeugeIndexFile(index_no, capacity, prog_fun, false, index_def->IsUnique);
    if (built < 0) {
      DeleteIndexFile(index_no);
      result = built;
    } else {
      TVazRelation::IndexAdded();
      bool on_disk = false;
      if (const int16_t listed = ListNewIndex(on_disk); listed < 0) {
        // Not in the directory, the index would be gone at the next
        // opening: it is not made at all. A directory that reached the
        // file before the flush failed keeps it, made, and the failure is
        // reported all the same.
        if (!on_disk) {
          DeleteIndexFile(index_no);
          WriteIndNames(false);
        }
        result = listed;
      }
    }
  }
  // Nothing of the index is left for the end of the write lock to write
  // (ListNewIndex wrote it where that end would have).
  EndWrite();
  return result;
}

int16_t TVazBaseTable::CreateUserIndex(std::u16string_view index_name, std::u16string_view index_spec, bool unique,
                                       int32_t capacity, TVazProgressFunc prog_fun) {
  const std::u16string name = WithoutIndexExtension(index_name);
  if (GetIndexKind(name) != tikUser) return RecordError(kErrInvalidIndexName, {std::u16string(index_name)});
  return CreateIndex(name, index_spec, unique, capacity, prog_fun);
}

int16_t TVazBaseTable::DeleteIndex(TVazIndexNo index_no) {
  const int16_t allowed = CanDeleteIndex(index_no);
  if (allowed < 0) {
    const TVazIndexFile* index_file = GetIndexFile(index_no);
    return RecordError(static_cast<int16_t>(-allowed), {index_file != nullptr ? index_file->Name() : u""});
  }
  const int16_t r = BeginExclusive();
  if (r < 0) return r;
  const int16_t withdrawn = WithdrawIndex(index_no);
  // The removal is on disk or taken back by now; a failure of what the end
  // of the lock writes besides is reported too.
  const int16_t ended = EndExclusive();
  return withdrawn < 0 ? withdrawn : ended;
}

int16_t TVazBaseTable::WithdrawIndex(TVazIndexNo index_no) {
  const TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return 0;
  const TVazIndexKind kind = GetIndexKind(index_file->Name());
  if (!ReadOnly() && (kind == tikUser || kind == tikTemporary)) {
    bool on_disk = false;
    const int16_t r = StoreIndexDirectory(ListedIndexNames(index_no), on_disk);
    // A directory that reached the file before the flush failed no longer
    // names the index: it goes, and the failure is reported all the same.
    if (r < 0 && !on_disk) return r;
    DeleteIndexFile(index_no);
    IndexRemoved(index_no);
    return r;
  }
  DeleteIndexFile(index_no);
  IndexRemoved(index_no);
  return 0;
}

void TVazBaseTable::IndexAdded() {
  TVazRelation::IndexAdded();
  bool on_disk = false;
  ListNewIndex(on_disk);
}

void TVazBaseTable::IndexRemoved(TVazIndexNo index_no) {
  // The directory no longer names it (WithdrawIndex wrote it first).
  for (IRelationListener* listener : FClientAccessors) listener->IndexRemoved(index_no);
}

// ---- the index-name list -----------------------------------------------------------

std::vector<std::u16string> TVazBaseTable::ListedIndexNames(TVazIndexNo left_out, int32_t full_text_left_out) {
  std::vector<std::u16string> names;
  for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
    const TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || i == left_out) continue;
    const TVazIndexKind kind = GetIndexKind(index_file->Name());
    if (kind == tikUser || kind == tikTemporary) names.push_back(index_file->Name());
  }
  const std::u16string ext = Level() < 6 ? u".ift" : u".vazf";
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (const TVazFulltextIndex* full_text = GetFullTextIndex(n); full_text != nullptr && n != full_text_left_out)
      names.push_back(full_text->Name() + ext);
  return names;
}

int16_t TVazBaseTable::WriteIndexDirectory(std::vector<std::u16string> names) {
  if (FDataFile == nullptr) return 0;
  // More names than the directory holds (one at level 1) would lose some.
  if (static_cast<int32_t>(names.size()) > FDataFile->IndexNamesRoom()) return RecordError(kErrTooManyIndexes, {});
  FDataFile->IndexNames() = std::move(names);
  const int16_t r = FDataFile->WriteIndexNames();
  return r < 0 ? RecordError(3, {FFileName}) : r;
}

bool TVazBaseTable::IndexDirectoryHasRoom() {
  return FDataFile == nullptr || static_cast<int32_t>(ListedIndexNames().size()) < FDataFile->IndexNamesRoom();
}

int16_t TVazBaseTable::WriteIndNames(bool) { return WriteIndexDirectory(ListedIndexNames()); }

int16_t TVazBaseTable::ListNewIndex(bool& on_disk) {
  on_disk = false;
  if (ReadOnly() || FDataFile == nullptr) return 0;
  const auto count_before = static_cast<int16_t>(FDataFile->IndexNames().size());
  int16_t r = WriteIndNames(false);
  if (r < 0) return r;
  const auto count = static_cast<int16_t>(FDataFile->IndexNames().size());
  if (FWriteLocks != 1 || !FlushesAtWriteEnd()) return TellIndexCount(count);
  // Written now rather than by the end of the write lock. Other processes
  // are told first: a lock file that cannot be written leaves the index
  // unmade, and the write lock held keeps them from writing until the
  // directory they then read names it on disk.
  if (r = TellIndexCount(count); r < 0) return r;
  const std::vector<std::u16string> listed = ListedIndexNames();
  r = FlushOrUndo();
  if (r < 0 && DirectoryReachedFile(listed)) {
    on_disk = true;
    return r;
  }
  if (r < 0) {
    // A count left higher than the directory's only makes others read the
    // directory again.
    const std::unique_ptr<EVazEngine> failure = FServices->CreateLastErrorExc();
    TellIndexCount(count_before);
    if (failure != nullptr) FServices->SetLastError(*failure);
  }
  return r;
}

int16_t TVazBaseTable::TellIndexCount(int16_t count) {
  if (FLockFile == nullptr) return 0;
  return FServices->Guarded([&] {
    FLockFile->WriteIndexCount(count);
    return 0;
  });
}

int16_t TVazBaseTable::StoreIndexDirectory(std::vector<std::u16string> names, bool& on_disk) {
  on_disk = false;
  const std::vector<std::u16string> wanted = names;
  // Under this exclusive lock alone nothing but the directory waits in the
  // cache: what a failed flush did not write goes, and the file tells
  // whether the change reached it.
  const bool alone = FExclusiveLocks == 1 && FWriteLocks == 0 && !Temporary && !FRollingBack &&
                     FServices->IsolationLevel() == tilNone;
  if (alone) {
    // Written under the write lock, taken before anything changes: a flush
    // that fails with the directory in the file in part (its journal
    // whole, the header torn) keeps it, and the lock file then shows a
    // writer whose change the next opener finishes, whether this session
    // closes or dies.
    if (const int16_t w = BeginWrite(true); w < 0) return w;
    int16_t r = WriteIndexDirectory(std::move(names));
    if (r >= 0) r = FlushOrUndo();
    if (r >= 0 || DirectoryReachedFile(wanted)) {
      on_disk = true;
      const int16_t ended = EndWrite();
      return r < 0 ? r : ended;
    }
    // A failed flush may keep the pages it could not write (after an
    // earlier one that failed only to cut the file): the page names again
    // what the file names.
    WriteIndexDirectory(ListedIndexNames());
    EndWrite();
    return r;
  }
  int16_t r = WriteIndexDirectory(std::move(names));
  if (r < 0) return r;
  r = Flush(1);
  // The page names again what it named; the other changes stay for the
  // flush that ends the locks.
  if (r < 0) WriteIndexDirectory(ListedIndexNames());
  on_disk = r >= 0;
  return r;
}

bool TVazBaseTable::DirectoryReachedFile(const std::vector<std::u16string>& names) {
  // A flush can fail after the directory reached the file (cutting the file
  // back, say): the change is then made, all of it on disk. Pages the flush
  // kept unwritten would be read back from the cache, not the file.
  if (!FDataFile->PagesWritten()) return false;
  // The flush's failure stays the one to report, whatever the reading does.
  const std::unique_ptr<EVazEngine> failure = FServices->CreateLastErrorExc();
  const bool reached = FDataFile->ReadIndexNames() >= 0 && FDataFile->IndexNames() == names;
  if (failure != nullptr) FServices->SetLastError(*failure);
  return reached;
}

void TVazBaseTable::InitIndexesFromNames() {
  if (FDataFile == nullptr) return;
  std::vector<std::u16string>& names = FDataFile->IndexNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string listed = names[i];
    const std::u16string_view full_text_ext = FullTextExtension(listed);
    if (!full_text_ext.empty()) {
      const std::u16string name = listed.substr(0, listed.size() - full_text_ext.size());
      if (GetFullTextIndexNo(name) == 0) AllocFullTextIndex(name);
      continue;
    }
    const TVazIndexKind kind = GetIndexKind(listed);
    if (kind != tikUser && kind != tikTemporary) continue;
    bool carried = false;
    for (TVazIndexNo n = 0; n < IndexCount() && !carried; ++n) {
      const TVazIndexFile* index_file = GetIndexFile(n);
      carried = index_file != nullptr && index_file->IsSameName(listed);
    }
    if (carried) continue;
    names[i] = WithoutIndexExtension(listed);
    InitIndex(names[i], nullptr);
  }
}

// ---- system indexes --------------------------------------------------------------

void TVazBaseTable::InitSystemIndexes(TvwObjectList* key_defs) {
  FPrimIndexNo = kNoIndexNo;
  FInrIndexNo = kNoIndexNo;
  FIdIndexNo = kNoIndexNo;
  const TVazIndexFindOptions find_options = Options({tifoNoOpen, tifoNoReverse});
  // The index that serves def: the one named name, else the first that
  // covers it, else a new object.
  auto serving = [&](const std::u16string& name, TVazSortDef* def, bool by_name) -> TVazIndexNo {
    if (by_name) {
      for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
        const TVazIndexFile* index_file = GetIndexFile(i);
        if (index_file != nullptr && CollateCompareText(index_file->Name(), name) == 0) return i;
      }
    }
    if (def == nullptr) return kNoIndexNo;
    bool reverse = false;
    const TVazSortNo found = FindIndex(*def, find_options, reverse);
    if (found >= 0 && found < kNativeSortNo) return static_cast<TVazIndexNo>(found);
    const int16_t created = InitIndex(name, def);
    return created >= 0 ? static_cast<TVazIndexNo>(created) : kNoIndexNo;
  };

  if (key_defs != nullptr) {
    for (int32_t i = 0; i < key_defs->Count(); ++i) {
      auto* key = dynamic_cast<TVazCandidateKeyDef*>(key_defs->ItemAs<TObject>(i));
      if (key == nullptr) continue;
      if (key->Name().empty())
        key->SetName(key->IsPrimaryKey() ? std::u16string(u"sys_Primary")
                                         : u"sys_Unique" + DecimalText(i));
      if (key->IndexDef == nullptr) CalcIndexDefinition(key->ColumnNamesVaz(), true, key->IndexDef);
      const TVazIndexNo index_no = serving(key->Name(), key->IndexDef.get(), true);
      TVazIndexFile* index_file = GetIndexFile(index_no);
      if (index_file == nullptr) continue;
      if (key->IsPrimaryKey()) {
        FPrimIndexNo = index_no;
        index_file->SetPrimary();
      } else {
        index_file->SetUnique();
      }
    }
  }

  if (HasRecordId()) {
    std::unique_ptr<TVazSortDef> inr_def = SysIndexDef(kSysIndexInr);
    FInrIndexNo = serving(SysIndexName(kSysIndexInr), inr_def.get(), false);
    if (!IdIndexExpression().empty()) {
      std::unique_ptr<TVazSortDef> id_def = SysIndexDef(kSysIndexId);
      FIdIndexNo = serving(SysIndexName(kSysIndexId), id_def.get(), false);
    } else {
      FIdIndexNo = FPrimIndexNo != kNoIndexNo ? FPrimIndexNo : FInrIndexNo;
    }
  }

  for (int16_t n = 1; n <= 9; ++n) {
    std::unique_ptr<TVazSortDef> link_def = SysIndexDef(n);
    if (link_def == nullptr) break;
    serving(SysIndexName(n), link_def.get(), false);
  }

  for (int32_t i = 0; i < IntegrityRuleCount(); ++i) {
    const TVazForeignKeyDef* foreign_key = GetIntegrityRule(i);
    if (foreign_key == nullptr) continue;
    std::unique_ptr<TVazSortDef> child_def;
    if (CalcIndexDefinition(foreign_key->ColumnNamesVaz(), false, child_def) < 0 || child_def == nullptr) continue;
    serving(u"sys_FK" + foreign_key->Name(), child_def.get(), false);
  }
}

// ---- finding an index ------------------------------------------------------------

TVazSortNo TVazBaseTable::FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) {
  reverse = false;
  const bool allow_reverse = !HasOption(options, tifoNoReverse);
  if (HasOption(options, tifoIncludeSpecial)) {
    // The table's own order serves: the caller reads in record-number order
    // rather than being told that nothing serves.
    const TVazSortNo native = TVazRelation::FindIndex(index_def, options, reverse);
    if (native != -1) return native;
  }
  for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr) continue;
    if (!HasOption(options, tifoNoOpen) && !CheckIndexOpen(i, true)) continue;
    const TVazSortDef* def = index_file->IndexDef();
    if (def == nullptr) continue;
    bool backwards = false;
    const bool match = HasOption(options, tifoExact) ? def->Equals(index_def, allow_reverse, backwards)
                                                     : def->Covers(index_def, allow_reverse, backwards);
    if (match) {
      reverse = backwards;
      return i;
    }
  }
  if (HasOption(options, tifoCreate) && !ReadOnly()) {
    const int16_t created = CreateTempIndex(std::unique_ptr<TVazSortDef>(static_cast<TVazSortDef*>(index_def.Clone())));
    return created >= 0 ? created : -1;
  }
  return -1;
}

std::u16string TVazBaseTable::GetRealIndexName(std::u16string_view index_name) {
  const TVazIndexKind kind = GetIndexKind(index_name);
  const int16_t type = SysIndexType(index_name);
  TVazIndexNo index_no = kNoIndexNo;
  if (kind == tikAdl || (kind == tikConstraint && type == kSysIndexPrimary)) {
    switch (type) {
      case kSysIndexPrimary:
        index_no = FPrimIndexNo;
        break;
      case kSysIndexId:
        index_no = FIdIndexNo;
        break;
      case kSysIndexInr:
        index_no = FInrIndexNo;
        break;
      default:
        if (type >= 1 && type <= 9) {
          std::unique_ptr<TVazSortDef> link_def = SysIndexDef(type);
          bool reverse = false;
          if (link_def != nullptr) {
            const TVazSortNo found = FindIndex(*link_def, Options({tifoNoReverse}), reverse);
            if (found >= 0 && found < kNativeSortNo) index_no = static_cast<TVazIndexNo>(found);
          }
        }
        break;
    }
    const TVazIndexFile* index_file = GetIndexFile(index_no);
    return index_no != kNoIndexNo && index_file != nullptr ? index_file->Name() : std::u16string();
  }
  return std::u16string(index_name);
}

int16_t TVazBaseTable::DecodeAccessName(std::u16string_view access) {
  if (CollateCompareText(access, u"Markierung") == 0) return kAccessByMarks;
  if (CollateCompareText(access, u"Nummer") == 0) return kAccessByNumber;
  return GetIndexNo(access);
}

// ---- rebuilding ------------------------------------------------------------------

int16_t TVazBaseTable::RegenIndex(TVazProgressFunc prog_fun, bool emptied) {
  if ((FRights & kRightIndex) == 0) return 0;
  if (emptied) {
    // Every open index is emptied where it stands before any is written:
    // one that cannot be written leaves its emptying, and that of every
    // index behind it, in the cache for the next flush, never entries of
    // records that are gone.
    int16_t result = 0;
    for (TVazIndexNo i = 0; i < IndexCount(); ++i)
      if (TVazIndexFile* index_file = GetIndexFile(i); index_file != nullptr && index_file->IsOpen)
        if (const int16_t r = index_file->Clear_Index(); r < 0 && result == 0) result = r;
    for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
      TVazIndexFile* index_file = GetIndexFile(i);
      if (index_file == nullptr || (!index_file->IsOpen && result != 0)) continue;
      const int16_t r = index_file->IsOpen ? index_file->Flush() : ErzeugeIndexFile(i, 0, prog_fun, true);
      if (r != 0 && result == 0) result = r;
    }
    return result;
  }
  for (TVazIndexNo i = 0; i < IndexCount(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr) continue;
    if (const int16_t r = ErzeugeIndexFile(i, 0, prog_fun, true); r != 0) return r;
  }
  return 0;
}

void TVazBaseTable::DeferIndexes() {
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || index_file->Kind() != tikUser || !CheckIndexOpen(i, false)) continue;
    const TVazSortDef* def = index_file->IndexDef();
    index_file->Deferred = def != nullptr && !def->IsCalculated;
  }
}

int16_t TVazBaseTable::BuildDeferredIndexes() {
  int16_t result = 0;
  // The builds one after the other sort in the same memory.
  TVazIndexBuildRoom room;
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || !index_file->Deferred) continue;
    index_file->Deferred = false;
    if (result >= 0)
      result = std::min<int16_t>(ErzeugeIndexFile(i, 0, nullptr, true, index_file->MustBeUnique(), &room), 0);
  }
  return result;
}

void TVazBaseTable::ReleasePassedTiles(bool with_records) {
  if (with_records && FDataFile != nullptr && FDataFile->Storage() != nullptr)
    FDataFile->Storage()->ReleasePassedTiles();
  // The table written appends its memos and blobs at the ends of their
  // files, where no tile stays held.
  for (TVazBlockedBinaryFile* chains : {static_cast<TVazBlockedBinaryFile*>(FMemo.get()),
                                        static_cast<TVazBlockedBinaryFile*>(FBlob.get())}) {
    if (chains == nullptr) continue;
    if (with_records)
      chains->Storage().ReleasePassedTiles();
    else
      chains->Storage().ReleaseWrittenTiles();
  }
}

int16_t TVazBaseTable::CreateFastRelIndex(TVazIndexNo index_no, int16_t mask_nr) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  const bool first = index_no == GetSysIndexNo(1);
  if (index_file == nullptr || (!first && index_no != GetSysIndexNo(2)))
    return RecordError(kErrIndexMismatch, {index_file != nullptr ? index_file->Name() : u""});
  if (!CheckIndexOpen(index_no, true)) return -kVazInternalErrorCode;

  auto fast = std::unique_ptr<TVazSortDef>(static_cast<TVazSortDef*>(index_file->IndexDef()->Clone()));
  fast->Items[1] = TVazSortItem{kLinkIdKeyType, static_cast<int16_t>(first ? 2 : 1), 4, false};
  fast->LevelCount = 2;
  if (mask_nr != 0) {
    fast->Items[2] = TVazSortItem{static_cast<uint8_t>(ctInt16), -1, 2, false};
    fast->LevelCount = 3;
  }
  fast->SetSize(SortDefKeySize(*fast, Level()));
  if (SortDefsEqual(*fast, *index_file->IndexDef())) return ErzeugeIndexFile(index_no, 0, nullptr, true);
  // Checked before the file is given up: a definition that cannot be built
  // leaves the index as it was.
  if (!CheckIndexDefinition(*fast)) return -kVazInternalErrorCode;
  index_file->Close(true);
  const int16_t r = index_file->SetIndexDefinition(std::move(fast));
  if (r < 0) return r;
  return ErzeugeIndexFile(index_no, 0, nullptr, false);
}

void TVazBaseTable::EntladeIndex() {
  for (auto& slot : FIndexFiles) {
    if (slot == nullptr) continue;
    if (slot->IsOpen) slot->Close(false);
    slot.reset();
  }
  FLastIndexNo = -1;
  CloseFullTextIndexes();
  FFullTextIndexes.Clear();
}

}  // namespace vaz
