// Full-text result sets over a bit array of record numbers.
#include "engine/storage/fulltext_result.h"

#include <algorithm>

namespace vaz {

// Keeps the hits of a full-text search as a bit array and combines, edits and applies them. Record
// numbers start at 1 and bits at 0, so the single-record methods check the range and subtract one.
// FHitList is owned here, created by the constructors and replaced only in CreateCopy. Or, or-not,
// copying and resizing end with ClearBeyondLength, since a bit left set past the length would
// become a hit once the set grows. ApplyToBookmarks turns the bits back into record numbers for a
// cursor's list.
TVazFulltextResult::TVazFulltextResult(int32_t max_record_count)
    : TVazFulltextResult(TVazColumnArray(), std::u16string(), max_record_count) {}

TVazFulltextResult::TVazFulltextResult(TVazColumnArray columns, std::u16string search_expression,
                                       int32_t max_record_count)
    : FColumns(std::move(columns)),
      FSearchText(std::move(search_expression)),
      FHitList(new TVazBitArray(std::max(max_record_count, 0), false)) {}

// The copy starts with an empty array, which is freed before the clone of the source's bits takes
// its place. The caller owns the returned object.
TVazFulltextResult* TVazFulltextResult::CreateCopy(const TVazFulltextResult& source) {
  auto* copy = new TVazFulltextResult(source.FColumns, source.FSearchText, 0);
  delete copy->FHitList;
  copy->FHitList = source.FHitList->Clone();
  return copy;
}

TVazFulltextResult::~TVazFulltextResult() { delete FHitList; }

void TVazFulltextResult::SetMaxRecordCount(int32_t value) {
  FHitList->SetLength(std::max(value, 0));
  ClearBeyondLength();
}

void TVazFulltextResult::ClearBeyondLength() {
  // MaxBytes counts storage, not records: with a length of 10 held in 2 bytes, bits 10 to 15 are
  // cleared.
  const int32_t end = FHitList->MaxBytes() * 8;
  for (int32_t i = FHitList->Length(); i < end; ++i) FHitList->ResetBit(i);
}

void TVazFulltextResult::Clear() { FHitList->Clear(); }

void TVazFulltextResult::Fill() { FHitList->Fill(); }

int32_t TVazFulltextResult::AppendReference(int32_t rec_no, int8_t /*relevance*/) {
  if (rec_no >= 1 && rec_no <= MaxRecordCount()) FHitList->SetBit(rec_no - 1);
  return 0;
}

void TVazFulltextResult::RemoveReference(int32_t rec_no) {
  if (rec_no >= 1 && rec_no <= MaxRecordCount()) FHitList->ResetBit(rec_no - 1);
}

bool TVazFulltextResult::IsIncluded(int32_t rec_no) const {
  return rec_no >= 1 && rec_no <= MaxRecordCount() && FHitList->TestBit(rec_no - 1);
}

int8_t TVazFulltextResult::GetRelevance(int32_t /*index*/) const { return 0; }

// An and can only clear bits, so nothing past the length needs clearing afterwards.
void TVazFulltextResult::AndFTResult(const TVazFulltextResult& other) {
  TVazBitArray::AndBitArray(*FHitList, *other.FHitList);
}

void TVazFulltextResult::OrFTResult(const TVazFulltextResult& other) {
  TVazBitArray::OrBitArray(*FHitList, *other.FHitList);
  ClearBeyondLength();
}

void TVazFulltextResult::OrNotFTResult(const TVazFulltextResult& other) {
  // The inverted bytes set the unused bits of the other's last byte, which
  // would otherwise turn into hits beyond this result's records.
  TVazBitArray::OrNotBitArray(*FHitList, *other.FHitList);
  ClearBeyondLength();
}

void TVazFulltextResult::IntersectWithBitArray(const TVazBitArray& bit_array) {
  TVazBitArray::AndBitArray(*FHitList, bit_array);
}

void TVazFulltextResult::CopyFromBitArray(const TVazBitArray& bit_array) {
  TVazBitArray::AssignBitArray(*FHitList, bit_array);
  ClearBeyondLength();
}

void TVazFulltextResult::ApplyToBookmarks(TVazBookmarkList& bookmarks, int32_t mode) const {
  if (mode != kFtApplySet && mode != kFtApplyToggle && mode != kFtApplyRemove && mode != kFtApplyIntersect) return;
  if (mode == kFtApplySet) bookmarks.Clear();
  const int32_t count = MaxRecordCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t rec_no = i + 1;
    if (FHitList->TestBit(i)) {
      if (mode == kFtApplySet)
        bookmarks.Append(rec_no);
      else if (mode == kFtApplyToggle)
        bookmarks.Flip(rec_no);
      else if (mode == kFtApplyRemove)
        bookmarks.Delete(rec_no);
    } else if (mode == kFtApplyIntersect) {
      // Records without a hit matter only to this mode; the other three act on hits.
      bookmarks.Delete(rec_no);
    }
  }
}

}  // namespace vaz
