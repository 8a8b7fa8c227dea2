/*
 * Keeps each record as a string of RecordSize() bytes in a vector, record number n being element n
 * - 1. A change of the vector is followed by the matching notification to the base class, and
 * record numbers outside 1 to RecordCount() are refused with error 19. Opening and closing touch
 * no files and return the results a test has set for them.
 */
#include "tests/support/relation/memory_relation.h"

#include <cstring>

namespace vaz::testing_support {

TMemoryRelation::TMemoryRelation(TVazServices* services, std::u16string name, int16_t level)
    : TVazRelation(services), name_(std::move(name)), level_(level) {}

int16_t TMemoryRelation::OpenFiles(bool) {
  // The sign is turned for RecordError: a result of -5 is recorded as error 5.
  if (open_result_ < 0) return RecordError(static_cast<int16_t>(-open_result_), {name_});
  ColumnDefsChanged();
  AllocRecBuffer();
  active_ = true;
  return 0;
}

int16_t TMemoryRelation::CloseFiles() {
  // A failed close leaves the relation active.
  if (close_result_ != 0) return close_result_;
  active_ = false;
  return 0;
}

int16_t TMemoryRelation::InitRecord(void* rec_buffer, bool) {
  std::memset(rec_buffer, 0, static_cast<size_t>(RecordSize()));
  return 0;
}

int16_t TMemoryRelation::ReadRecord(int32_t rec_no, void* rec_buffer) {
  if (rec_no < 1 || rec_no > RecordCount()) return RecordError(19, {});
  std::memcpy(rec_buffer, records_[rec_no - 1].data(), records_[rec_no - 1].size());
  return 0;
}

int32_t TMemoryRelation::AppendRecord(void* rec_buffer, const TVazBlobDataList*) {
  records_.emplace_back(static_cast<const char*>(rec_buffer), static_cast<size_t>(RecordSize()));
  NotifyRelationChanged();
  return RecordCount();
}

int16_t TMemoryRelation::ReplaceRecord(void* rec_buffer, const void*, const TVazBlobDataList*, int32_t rec_no) {
  if (rec_no < 1 || rec_no > RecordCount()) return RecordError(19, {});
  records_[rec_no - 1].assign(static_cast<const char*>(rec_buffer), static_cast<size_t>(RecordSize()));
  NotifyRecordChanged(rec_no);
  return 0;
}

int16_t TMemoryRelation::DeleteRecord(void*, int32_t rec_no) {
  if (rec_no < 1 || rec_no > RecordCount()) return RecordError(19, {});
  const int32_t last = RecordCount();
  int32_t moved = 0;
  // With 5 records, deleting 2 moves record 5 to place 2 and reports (2, 5); deleting 5 reports
  // (5, 0), as nothing moved.
  if (rec_no != last) {
    records_[rec_no - 1] = records_.back();
    moved = last;
  }
  records_.pop_back();
  NotifyRecordDeleted(rec_no, moved);
  return 0;
}

int32_t TMemoryRelation::ClearDat() {
  const int32_t n = RecordCount();
  records_.clear();
  NotifyRelationEmptied();
  return n;
}

}  // namespace vaz::testing_support
