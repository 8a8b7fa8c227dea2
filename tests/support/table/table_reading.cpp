/*
 * Reads everything in a table to see whether it fails or runs on without end; the values read are
 * thrown away. The record walk, each index direction and the check run as separate steps, so an
 * error in one is noted in Failed and the next still runs.
 */
#include "tests/support/table/table_reading.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/storage/index_keys.h"

namespace vaz::testing_support {

namespace {

bool IsBlobColumn(int16_t type) { return type == ctMemo || type == ctWideMemo || type == ctBlob; }

}  // namespace

TTableReading ReadWholeTable(TVazBaseTable& table, TVazBaseTable* report, int64_t bound) {
  TTableReading out;
  auto step = [&](auto&& body) {
    try {
      if (body() < 0) out.Failed = true;
    } catch (const Exception&) {
      out.Failed = true;
    }
  };
  // At least one byte, so that data() points at real storage even when the record size is zero or
  // negative.
  std::vector<uint8_t> rec(static_cast<size_t>(std::max(table.RecordSize(), 1)));
  step([&] {
    const int32_t count = table.RecordCount();
    if (count < 0) return count;
    const int64_t limit = int64_t{count} + bound;
    int64_t n = 0;
    for (int32_t rec_no = table.GetFirstRecordNo(); rec_no > 0; rec_no = table.GetNextRecordNo(rec_no)) {
      // With a count of 10 and a bound of 5, the 16th record number ends the walk. This stops a
      // chain of record numbers that loops back on itself.
      if (++n > limit) {
        out.Endless = "the record walk";
        return -1;
      }
      const int16_t read = table.ReadRecord(rec_no, rec.data());
      if (read < 0) return static_cast<int32_t>(read);
      if (read > 0) continue;  // deleted
      for (int16_t f = 1; f <= table.ColumnCount(); ++f) {
        const int16_t type = table.GetDataType(f);
        // The conversions return nothing that is looked at; they can fail the step only by
        // throwing.
        if (!IsBlobColumn(type)) {
          std::u16string w;
          std::string a;
          table.GetAsStringW(rec.data(), f, w);
          table.GetAsStringA(rec.data(), f, a);
          continue;
        }
        if (type == ctBlob) {
          std::string data;
          // The qualified name picks TVazRelation's own version, even if TVazBaseTable has one of
          // the same name.
          if (table.TVazRelation::GetBlobLength(rec.data(), f) < 0) return -1;
          if (table.TVazRelation::GetBlobType(rec.data(), f) < 0) return -1;
          const int16_t r = table.TVazRelation::ReadBlobData(rec.data(), f, data);
          if (r < 0) return static_cast<int32_t>(r);
          continue;
        }
        std::string memo;
        const int32_t len = table.TVazRelation::GetMemoLength(rec.data(), f);
        if (len < 0) return len;
        const int16_t m = table.TVazRelation::ReadMemoString(rec.data(), f, memo, -1, false);
        if (m < 0) return static_cast<int32_t>(m);
      }
    }
    return 0;
  });
  auto info = std::make_unique<TVazLongIndexInfo>();
  for (TVazIndexNo index_no = 0; index_no < table.IndexCount(); ++index_no) {
    if (table.GetIndexFile(index_no) == nullptr) continue;
    // A negative record count is taken as 0, which leaves `bound` alone as the limit.
    const int64_t limit = int64_t{std::max(table.RecordCount(), 0)} + bound;
    for (bool forward : {true, false}) {
      step([&] {
        int16_t s = forward ? table.FindFirstIndexInfo(index_no, *info) : table.FindLastIndexInfo(index_no, *info);
        // A result of 0 means an entry was found; a positive one ends the walk normally, a
        // negative one marks it as failed.
        for (int64_t n = 0; s == 0; ++n) {
          if (n > limit) {
            out.Endless = "walking index " + std::to_string(int{index_no}) + (forward ? " forward" : " backward");
            return -1;
          }
          s = forward ? table.FindNextIndexInfo(index_no, *info) : table.FindPrevIndexInfo(index_no, *info);
        }
        return static_cast<int32_t>(s);
      });
    }
  }
  if (report != nullptr) {
    const int32_t before = report->RecordCount();
    step([&] { return static_cast<int32_t>(table.Check(report, nullptr)); });
    // Counted outside the step, so rows written before a failing check still count: 3 rows before
    // and 5 after give 2.
    out.Reported = report->RecordCount() - before;
  }
  return out;
}

}  // namespace vaz::testing_support
