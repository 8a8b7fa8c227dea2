// Moving along an index of a relation: the work entries of an index file,
// the search for the first entry not below a key, and the steps to the
// first, last, next and previous entry.
#include <cstring>
#include <string>

#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

// Orders from this access id on (the native order, sorted result sets) are
// no index of the relation.
constexpr int16_t kFirstNonIndexAccessId = 100;

std::u16string AccessIdName(int32_t access_id) {
  const std::string digits = "Index#" + std::to_string(access_id);
  return std::u16string(digits.begin(), digits.end());
}

// One step along index index_no under the read lock; -95 (recorded) when
// the index cannot be opened.
int16_t StepIndex(TVazRelation& relation, TVazIndexNo index_no, TVazLongIndexInfo& value,
                  int16_t (TVazIndexFile::*step)(void*)) {
  const int16_t locked = relation.WaitRead();
  if (locked < 0) return locked;
  int16_t result = 0;
  try {
    TVazIndexFile* index_file = relation.GetIndexFile(index_no);
    if (relation.CheckIndexOpen(index_no, false)) {
      result = (index_file->*step)(&value);
    } else {
      const std::u16string name = index_file != nullptr ? index_file->Name() : AccessIdName(index_no);
      result = relation.Services()->SetLastError(95, FormatArgs{FormatArg(name)});
    }
  } catch (...) {
    relation.EndRead();
    throw;
  }
  relation.EndRead();
  return result;
}

}  // namespace

uint8_t* TVazRelation::GetIndexWorkInfo(int16_t access_id, int32_t work_info_index) {
  const auto index_no = static_cast<TVazIndexNo>(access_id);
  CheckIndexOpen(index_no);
  return GetIndexFile(index_no)->GetWorkInfo(work_info_index);
}

int16_t TVazRelation::FindSortInfo(int16_t access_id, const TVazLongIndexInfo& search_info,
                                   TVazLongIndexInfo& found_info) {
  if (access_id >= kFirstNonIndexAccessId)
    return RecordError(6, FormatArgs{FormatArg(AccessIdName(access_id))});
  TVazIndexFile* index_file = GetIndexFile(static_cast<TVazIndexNo>(access_id));
  if (index_file == nullptr || !index_file->IsOpen) return ErrorResult(kVazInternalErrorCode, {});
  std::memmove(&found_info, &search_info, static_cast<size_t>(index_file->IndSize()));
  const int16_t found = index_file->Suche_Index(&found_info);
  // A failing search is an error, not the end of the index.
  if (found < 0) return found;
  if (found != 0) return 0;
  return IsSameIndexInfo(&search_info, &found_info, *index_file->IndexDef()) ? 3 : 1;
}

int16_t TVazRelation::FindFirstIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value) {
  return StepIndex(*this, index_no, value, &TVazIndexFile::Erster_Index);
}

int16_t TVazRelation::FindNextIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value) {
  return StepIndex(*this, index_no, value, &TVazIndexFile::Naechster_Index);
}

int16_t TVazRelation::FindLastIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value) {
  return StepIndex(*this, index_no, value, &TVazIndexFile::Letzter_Index);
}

int16_t TVazRelation::FindPrevIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value) {
  return StepIndex(*this, index_no, value, &TVazIndexFile::Vorheriger_Index);
}

}  // namespace vaz
