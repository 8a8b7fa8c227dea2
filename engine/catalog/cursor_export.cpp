// Copying the records of a cursor's view into another accessor.
#include <string>

#include "engine/catalog/cursor.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"

namespace vaz {
namespace {

constexpr int16_t kErrOperationCanceled = 114;
constexpr TVazCalculationPurposes kAppendPurposes = PurposeSet(clpAppending) | PurposeSet(clpUpdating);

// Target column target_no of the destination's new record from the source
// column source_no of the cursor's record, as text; a null stays null.
void CopyColumn(TVazAccessor& source, int16_t source_no, TVazAccessor& destination, int16_t target_no) {
  // The target's type picks the string width, so text for a wide column never passes through a
  // narrow string. A result of 0 from GetAsString marks a null.
  const int16_t target_type = destination.Relation()->GetDataType(target_no);
  if (target_type == ctWideString || target_type == ctWideMemo) {
    std::u16string s;
    const bool is_null = source.GetAsString(source_no, s) == 0;
    destination.SetAsStringW(target_no, s, is_null);
  } else {
    std::string s;
    const bool is_null = source.GetAsString(source_no, s) == 0;
    destination.SetAsStringA(target_no, s, is_null);
  }
}

}  // namespace

int32_t TVazCursor::ExportInto(TVazAccessor& destination, int32_t, const TColumnList& source_columns, int16_t mode,
                               int32_t, const TVazCursorProgressFunc& progress_func) {
  // The flag is cleared at the start so that an earlier cancel request cannot stop this run.
  std::atomic<bool>& cancel = CancelFlag();
  cancel = false;
  if (progress_func) progress_func(0, RecordCount());
  TVazRelation* source = Relation();
  TVazRelation* target = destination.Relation();
  // The target is locked for writing before the source is locked for reading. If the second lock
  // fails, the first must be given back here, since release is not yet in use.
  int16_t failure = target->WaitWrite();
  if (failure < 0) return failure;
  failure = source->WaitRead();
  if (failure < 0) {
    target->EndWrite();
    return failure;
  }
  const int32_t source_count = source->ColumnCount();
  const int32_t target_count = target->ColumnCount();
  int32_t count = 0;
  auto release = [&] {
    source->EndRead();
    target->Flush(1);
    target->EndWrite();
  };
  try {
    // First reports success as 1 and Next as 0, so the loop step translates Next's result into
    // First's convention.
    for (int16_t moved = First(); moved == 1 && !BreakRequested(); moved = Next() == 0 ? 1 : 0) {
      if (mode != 1) continue;
      failure = destination.Append();
      if (failure < 0) break;
      // The list's position chooses the target column and its value the source column. With {3, 0,
      // 5}, target 1 is filled from source 3, target 2 is skipped and target 3 is filled from
      // source 5. Record id columns in the target are not written.
      for (size_t i = 0; i < source_columns.size() && static_cast<int32_t>(i) < target_count; ++i) {
        const int16_t source_no = source_columns[i];
        const auto target_no = static_cast<int16_t>(i + 1);
        if (source_no <= 0 || source_no > source_count || target->GetDataType(target_no) == ctRecordId) continue;
        CopyColumn(*FAccessor, source_no, destination, target_no);
      }
      target->BerechneFormeln(destination.RecordBuffer(), kAppendPurposes);
      failure = destination.Post();
      if (failure < 0) {
        // The refused record is not left half-appended.
        destination.Cancel();
        break;
      }
      ++count;
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  int32_t result = count;
  // A failure code takes precedence over a cancel in the result. A cancelled run returns 0, even
  // if count is higher, and sets the last error.
  if (failure < 0 || cancel) {
    if (cancel) source->Services()->SetLastError(kErrOperationCanceled, FormatArgs{});
    result = failure < 0 ? failure : 0;
  } else if (progress_func) {
    progress_func(100, 100);
  }
  cancel = false;
  return result;
}

}  // namespace vaz
