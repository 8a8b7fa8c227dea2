// Moving along an index of a relation: the work entries of an index file,
// the search for the first entry not below a key, the steps to the first,
// last, next and previous entry, and finding records by their record ids.
#include <cstring>
#include <memory>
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

// One step along index index_no under a read lock of its own; -95
// (recorded) when the index cannot be opened.
int16_t StepIndex(TVazRelation& relation, TVazIndexNo index_no, TVazLongIndexInfo& value,
                  int16_t (TVazIndexFile::*step)(void*)) {
  struct Step {
    TVazRelation& relation;
    TVazIndexNo index_no;
    TVazLongIndexInfo& value;
    int16_t (TVazIndexFile::*step)(void*);
  } work{relation, index_no, value, step};
  return relation.ReadLocked(
      [](void* context) -> int16_t {
        Step& w = *static_cast<Step*>(context);
        TVazIndexFile* index_file = w.relation.GetIndexFile(w.index_no);
        if ((index_file != nullptr && index_file->IsOpen) || w.relation.CheckIndexOpen(w.index_no, false))
          return (index_file->*w.step)(&w.value);
        const std::u16string name = index_file != nullptr ? index_file->Name() : AccessIdName(w.index_no);
        return w.relation.Services()->SetLastError(95, FormatArgs{FormatArg(name)});
      },
      &work);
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

// ---- record ids ----------------------------------------------------------------

int32_t TVazRelation::FindRecordId(int32_t record_id) {
  if (record_id < 1 || FIdIndexNo < 0) return 0;
  TVazIndexFile* index_file = GetIndexFile(FInrIndexNo);
  if (index_file == nullptr || !index_file->IsOpen) return 0;
  auto* search = reinterpret_cast<TVazLongIndexInfo*>(index_file->GetWorkInfo(0));
  search->DateiVerweis = 0;
  std::memcpy(search->Key, &record_id, sizeof record_id);
  if (index_file->Suche_Index(search) != 0) return 0;
  int32_t found_id = 0;
  std::memcpy(&found_id, search->Key, sizeof found_id);
  return found_id == record_id ? search->DateiVerweis : 0;
}

int32_t TVazRelation::ReadRecordId(int32_t record_no) {
  if (!HasRecordId()) return -64;
  const int16_t locked = WaitRead();
  if (locked < 0) return locked;
  int32_t record_id = 0;
  int16_t read = 0;
  try {
    read = ReadRecord(record_no, FRecBuffer);
    if (read == 0) GetRecordId(FRecBuffer, record_id);
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  // A record that cannot be read has no id to report.
  return read != 0 ? (read < 0 ? read : -read) : record_id;
}

int32_t TVazRelation::FindIdInfo(std::u16string_view id_info, int16_t& match_kind) {
  match_kind = 0;
  if (FIdIndexNo < 0) return RecordError(64, FormatArgs{FormatArg(StdName())});
  CheckIndexOpen(FIdIndexNo);
  TVazIndexFile* index_file = GetIndexFile(FIdIndexNo);
  const TVazSortDef& def = *index_file->IndexDef();
  auto* parsed = reinterpret_cast<TVazLongIndexInfo*>(index_file->GetWorkInfo(0));
  auto* search = reinterpret_cast<TVazLongIndexInfo*>(index_file->GetWorkInfo(1));
  auto entry = std::make_unique<TVazLongIndexInfo>();
  if (StringToIndex(def, id_info, 1, u',', *entry) < 0) return RecordError(19, FormatArgs{FormatArg(StdName())});
  const auto size = static_cast<size_t>(index_file->IndSize());
  std::memcpy(parsed, entry.get(), size);
  std::memcpy(search, parsed, size);
  const int16_t found = index_file->Suche_Index(search);
  if (found < 0) return found;
  if (found != 0) return 0;
  match_kind = IsSameIndexInfo(parsed, search, def) ? 2 : 1;
  const int16_t read = ReadRecord(search->DateiVerweis, FRecBuffer);
  if (read != 0) return read < 0 ? read : -read;
  int32_t record_id = 0;
  GetRecordId(FRecBuffer, record_id);
  return record_id;
}

}  // namespace vaz
