// The cursor's order: a named index, an index for a sort text, the access
// names of the older interface, and key ranges over the index order.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/index_file.h"

namespace vaz {
namespace {

// Controls which order a cursor follows and which part of it is visible. SetSortOrder finds or
// creates an index for a sort text and passes its name to SetIndex, which rebuilds the cursor when
// the sorting text changes. SetAccess instead switches the existing accessor between record
// numbers, marks and an index, and SetUserRange narrows the index it currently follows. Expected
// failures come back as interface codes.
constexpr int32_t kHighestRecordNo = 2147483647;

}  // namespace

int16_t TVazCursor::SetIndex(const std::u16string& index_name, bool reverse) {
  TVazRelation* relation = Relation();
  std::u16string sorting;
  // An empty name leaves the sorting text empty, which is how SetSortOrder asks for the native
  // order.
  if (!index_name.empty()) {
    const int16_t index_no = relation->GetIndexNo(index_name);
    if (index_no < 0 || !relation->CheckIndexOpen(static_cast<TVazIndexNo>(index_no), true))
      return kIfcIndexDoesNotExist;
    sorting = relation->GetIndexSpecification(static_cast<TVazIndexNo>(index_no), true, false, 1, reverse);
  }
  // The same index in the same direction yields the same text, so a repeated call costs no
  // rebuild.
  if (sorting == FSorting) return 0;
  FSorting = std::move(sorting);
  try {
    Rebuild();
  } catch (const EVazEngine& e) {
    return relation->Services()->SetLastError(e);
  }
  return 0;
}

int16_t TVazCursor::SetSortOrder(const std::u16string* sort_order) {
  if (sort_order == nullptr) return SetIndex(std::u16string(), false);
  TVazRelation* relation = Relation();
  bool reverse = false;
  TVazSortNo index_no = -1;
  try {
    // The options are a bit set, hence the shift. FindIndex also fills reverse, which must travel
    // on to SetIndex with the index name.
    index_no = relation->FindIndex(*sort_order, static_cast<TVazIndexFindOptions>(1u << tifoCreate), reverse);
  } catch (const EVazEngine& e) {
    relation->Services()->SetLastError(e);
    index_no = -1;
  }
  if (index_no == kNativeSortNo) return SetIndex(std::u16string(), false);
  TVazIndexFile* index_file = index_no >= 0 ? relation->GetIndexFile(static_cast<TVazIndexNo>(index_no)) : nullptr;
  if (index_file == nullptr) return kIfcInvalidIndexDefinition;
  return SetIndex(index_file->Name(), reverse);
}

int16_t TVazCursor::SetAccess(const std::u16string& name, bool switch_marks) {
  TVazRelation* relation = Relation();
  // With a negative record count the name is not looked at: the accessor goes to the id index and
  // the call succeeds.
  if (relation->RecordCount() < 0) {
    FAccessor->SetAccess(tatIndex, relation->IdIndexNo(), false);
    return 0;
  }
  TVazSortNo access_id = -1;
  if (name.empty() || CollateCompareText(name, u"Nummer") == 0) {
    access_id = kRecordNoAccessId;
  } else if (CollateCompareText(name, u"Markierung") == 0) {
    access_id = kBookmarkAccessId;
  } else {
    for (int16_t i = relation->FirstIndexNo(); i <= relation->LastIndexNo() && access_id < 0; ++i) {
      // Index names must match exactly, unlike the two fixed words above, which are compared by
      // collation.
      TVazIndexFile* index_file = i >= 0 ? relation->GetIndexFile(static_cast<TVazIndexNo>(i)) : nullptr;
      if (index_file != nullptr && index_file->Name() == name) access_id = i;
    }
    if (access_id < 0) return kIfcInvalidAccess;
  }
  if (access_id == kBookmarkAccessId) {
    if (!switch_marks) return kIfcInvalidAccess;
    // The user's marks move into the accessor, and the list it held comes back to be emptied. The
    // branch below does the reverse on leaving: the marks are kept in FUserBookmarks and the
    // accessor gets a fresh list.
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::move(FUserBookmarks));
    FUserBookmarks->Clear();
  } else if (switch_marks && FAccessor->AccessType() == tatBookmarks) {
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::make_unique<TVazBookmarkList>(kMarkListCapacity));
  }
  FAccessor->SetAccess(access_id, false);
  return 0;
}

int16_t TVazCursor::SetUserRange(const void* range_lower, const void* range_upper, int32_t field_count_start,
                                 int32_t field_count_end) {
  if (FAccessor->AccessType() != tatIndex) return kIfcInvalidAccess;
  TVazRelation* relation = Relation();
  const TVazIndexNo index_no = FAccessor->CurrentIndexNo();
  const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
  if (index_def == nullptr) return kIfcIndexDoesNotExist;
  // Zero or less means all levels: on an index of three levels, 0 becomes 3.
  if (field_count_start <= 0) field_count_start = index_def->LevelCount;
  if (field_count_end <= 0) field_count_end = index_def->LevelCount;
  // The bounds get record numbers 1 and the highest possible one, so that records whose keys equal
  // a bound lie inside the range. If either calculation fails, both bounds are voided.
  if (relation->CalcIndexInfo(range_lower, *index_def, 1, *FUserRangeLower) < 0 ||
      relation->CalcIndexInfo(range_upper, *index_def, kHighestRecordNo, *FUserRangeUpper) < 0) {
    FUserRangeLower->DateiVerweis = 0;
    FUserRangeUpper->DateiVerweis = 0;
    return kIfcEngineError;
  }
  relation->CompleteIndexInfo(*index_def, *FUserRangeLower, field_count_start, false);
  relation->CompleteIndexInfo(*index_def, *FUserRangeUpper, field_count_end, true);
  // Keeps the index the bounds were calculated for, since they have meaning only in its key order.
  FUserRangeIndexNo = index_no;
  ApplyUserRange();
  FAccessor->First();
  return 0;
}

int16_t TVazCursor::ClearUserRange() {
  FUserRangeLower->DateiVerweis = 0;
  FUserRangeUpper->DateiVerweis = 0;
  FUserRangeIndexNo = kNoIndexNo;
  FAccessor->ClearRange();
  return 0;
}

}  // namespace vaz
