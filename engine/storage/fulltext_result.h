// The record set a full-text search delivers: one bit per record number
// (bit i stands for record number i + 1), with the columns and the search
// expression it came from. Results combine with and, or and or-not, and are
// finally applied to a cursor's bookmark list. Relevance is not recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/bit_array.h"
#include "engine/foundation/bookmark_list.h"

namespace vaz {

// Column numbers a search ran over.
using TVazColumnArray = std::vector<int16_t>;

// Modes of TVazFulltextResult::ApplyToBookmarks.
inline constexpr int32_t kFtApplySet = 1;        // the list becomes the hits in record-number order
inline constexpr int32_t kFtApplyToggle = 2;     // every hit is flipped in the list
inline constexpr int32_t kFtApplyRemove = 3;     // every hit is deleted from the list
inline constexpr int32_t kFtApplyIntersect = 6;  // only entries that are hits stay

class TVazFulltextResult : public TObject {
 public:
  // No columns, an empty search text, max_record_count cleared bits.
  explicit TVazFulltextResult(int32_t max_record_count);
  TVazFulltextResult(TVazColumnArray columns, std::u16string search_expression, int32_t max_record_count);
  // The columns, the text and a copy of the bits of `source`.
  static TVazFulltextResult* CreateCopy(const TVazFulltextResult& source);
  TVazFulltextResult* Clone() const { return CreateCopy(*this); }
  ~TVazFulltextResult() override;
  TVazFulltextResult(const TVazFulltextResult&) = delete;
  TVazFulltextResult& operator=(const TVazFulltextResult&) = delete;

  TVazColumnArray Columns() const { return FColumns; }
  const std::u16string& SearchExpression() const { return FSearchText; }
  int32_t MaxRecordCount() const { return FHitList->Length(); }
  // Grows the bits as needed (storage never shrinks); a smaller count drops
  // the hits beyond it, so that growing again does not bring them back.
  void SetMaxRecordCount(int32_t value);
  const TVazBitArray& HitList() const { return *FHitList; }

  void Clear();
  void Fill();
  // Marks rec_no when it lies in 1 .. MaxRecordCount; relevance is not kept.
  // Always 0.
  int32_t AppendReference(int32_t rec_no, int8_t relevance);
  void RemoveReference(int32_t rec_no);
  // False outside 1 .. MaxRecordCount.
  bool IsIncluded(int32_t rec_no) const;
  // Always 0: relevance is not recorded.
  int8_t GetRelevance(int32_t index) const;

  // This set := this and (or, or not) the other's, over the shorter length;
  // bits of this set beyond the other's bytes stay as they are.
  void AndFTResult(const TVazFulltextResult& other);
  void OrFTResult(const TVazFulltextResult& other);
  void OrNotFTResult(const TVazFulltextResult& other);
  void IntersectWithBitArray(const TVazBitArray& bit_array);
  // The bits of bit_array copied over the shorter length.
  void CopyFromBitArray(const TVazBitArray& bit_array);

  // kFtApplySet, kFtApplyToggle, kFtApplyRemove or kFtApplyIntersect; any
  // other mode changes nothing.
  void ApplyToBookmarks(TVazBookmarkList& bookmarks, int32_t mode) const;

 private:
  // Clears the bits from the length to the end of the bytes, which
  // byte-wise operations (or-not, copies) may have set.
  void ClearBeyondLength();

  TVazColumnArray FColumns;
  std::u16string FSearchText;
  TVazBitArray* FHitList;
};

}  // namespace vaz
