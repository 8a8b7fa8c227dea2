// Index files of a relation: creating an index from its specification and
// removing index files, alone or all temporary and broken ones at once.
#include <memory>

#include "engine/foundation/file_system.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/sort_def.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_names.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

constexpr int16_t kErrTooManyLevels = 61;
constexpr int16_t kErrIndexTooLarge = 11;
constexpr int16_t kResultNotPermitted = -34;
constexpr int16_t kResultRefused = -116;
// A temporary name already taken: its file exists, or it is open.
constexpr int16_t kResultIndexFileExists = -22;
constexpr int16_t kResultIndexOpen = -23;
constexpr int32_t kTempIndexNames = 99;
// Index numbers looked at when temporary indexes are removed.
constexpr TVazIndexNo kHighestIndexNo = 50;

}  // namespace

int16_t TVazRelation::NewIndex(std::u16string_view, TVazSortDef*, int32_t, TVazProgressFunc) {
  throw EAbstractError();
}

int16_t TVazRelation::CreateIndex(std::u16string_view index_name, std::u16string_view specification, bool unique,
                                  int32_t capacity, TVazProgressFunc prog_fun) {
  std::unique_ptr<TVazSortDef> index_def;
  const int16_t r = CalcIndexDefinition(specification, unique, index_def);
  if (r < 0) return r;
  if (index_def == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  index_def->SetName(std::u16string(index_name));
  return CreateIndex(*index_def, capacity, prog_fun);
}

int16_t TVazRelation::CreateIndex(TVazSortDef& index_def, int32_t capacity, TVazProgressFunc prog_fun) {
  if (index_def.LevelCount > GetMaxIndLevelCount())
    return RecordError(kErrTooManyLevels, {CalcIndexSpecification(index_def, true, false, 2, false)});
  if (SortDefKeySize(index_def, Level()) > GetMaxIndSize())
    return RecordError(kErrIndexTooLarge, {CalcIndexSpecification(index_def, true, false, 2, false)});
  return NewIndex(index_def.Name(), &index_def, capacity, prog_fun);
}

int16_t TVazRelation::CreateTempIndex(std::unique_ptr<TVazSortDef> index_def) {
  // A taken name stores why it is taken; when a later name serves, that is
  // no error of the caller's, and the error stored before stays.
  const int16_t error_code = FServices != nullptr ? FServices->LastErrorCode() : 0;
  const std::u16string error_text = error_code != 0 ? FServices->LastErrorMsg() : std::u16string();
  int16_t r = kResultIndexFileExists;
  int32_t n = 1;
  for (; n <= kTempIndexNames; ++n) {
    r = NewIndex(TempIndexName(n), index_def.get(), GetCapacity(), nullptr);
    if (r != kResultIndexFileExists && r != kResultIndexOpen) break;
  }
  if (r >= 0 && n > 1 && FServices != nullptr) {
    if (error_code != 0)
      FServices->StoreLastError(error_code, error_text);
    else
      FServices->ClearLastError();
  }
  return r;
}

int16_t TVazRelation::CanDeleteIndex(TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  // Nothing there to remove.
  if (index_file == nullptr) return kResultNotPermitted;
  if (index_file->IsAutomatic()) return kResultNotPermitted;
  if (GetIndexKind(index_file->Name()) != tikTemporary && (Rights() & kRightIndex) == 0) return kResultNotPermitted;
  if (Active()) {
    bool allowed = true;
    for (IRelationListener* listener : FClientAccessors) listener->CanRemoveIndex(index_no, allowed);
    if (!allowed) return kResultRefused;
  }
  return 0;
}

void TVazRelation::DeleteIndexFile(TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return;
  // Taken first: RemoveInd frees the index file.
  const std::u16string file_name = index_file->FileName();
  TvwFileSystem* file_system = GetIndexFileSystem(GetIndexKind(index_file->Name()));
  if (index_file->IsOpen) {
    index_file->Undo();
    index_file->Close(false);
  }
  RemoveInd(index_no);
  if (file_system != nullptr) file_system->DeleteFile(file_name);
}

bool TVazRelation::IsRemovableIndex(TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return false;
  if (GetIndexKind(index_file->Name()) == tikTemporary) return CanDeleteIndex(index_no) == 0;
  if (index_file->IsAutomatic()) return index_file->IsLost;
  return false;
}

int16_t TVazRelation::WithdrawIndex(TVazIndexNo index_no) {
  DeleteIndexFile(index_no);
  IndexRemoved(index_no);
  return 0;
}

bool TVazRelation::RemoveTemporaryIndexes(int16_t* failure) {
  bool any = false;
  for (TVazIndexNo i = FirstIndexNo(); i <= LastIndexNo() && !any; ++i) any = IsRemovableIndex(i);
  if (!any) return false;
  if (CheckExclusive() < 0) return false;
  int16_t failed = 0;
  bool removed = false;
  // Downwards: removing a higher number leaves the lower ones where they are.
  for (int32_t i = kHighestIndexNo; i >= 0 && failed == 0; --i) {
    const auto index_no = static_cast<TVazIndexNo>(i);
    if (!IsRemovableIndex(index_no)) continue;
    failed = WithdrawIndex(index_no);
    removed = removed || failed == 0;
  }
  const int16_t ended = EndExclusive();
  if (failed == 0) failed = ended;
  if (failure != nullptr) *failure = failed;
  return removed;
}

}  // namespace vaz
