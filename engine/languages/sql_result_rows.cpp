// TVazResultSet's rows: the plan run into record numbers, the result records
// computed or copied from the base records, and the rows sorted.

#include "engine/languages/sql_result_set.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_execution_plan.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/storage/index_keys.h"

namespace vaz {

namespace {

// Error 52 with the message of an exception that is no engine error;
// its negated code.
int16_t SetExceptionError(TVazServices& services, const std::exception& e) {
  const char* what = e.what();
  return services.SetLastError(52, FormatArg(std::u16string(what, what + std::strlen(what))));
}

// Whether size bytes are all zero; 4 to 16 of them tested as two
// overlapping words.
bool AllZero(const uint8_t* bytes, size_t size) {
  const auto ends_zero = [&](auto word) {
    decltype(word) head = 0;
    decltype(word) tail = 0;
    std::memcpy(&head, bytes, sizeof head);
    std::memcpy(&tail, bytes + size - sizeof tail, sizeof tail);
    return (head | tail) == 0;
  };
  if (size >= 8 && size <= 16) return ends_zero(uint64_t{});
  if (size >= 4 && size < 8) return ends_zero(uint32_t{});
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Plans how a base field reaches a result record: copied as it is stored,
// where the result column is of the base column's type or of its nullable
// form and stores it the same way, or with a null byte before it, so that
// no value is made, converted and written again. Stored stays false where
// the value must go through its type: another type or form, or a long
// column.
TStoredFieldCopy PlanStoredCopy(const TVazRelation& base, int16_t base_field_no, const TVazColumnDef& column,
                                int16_t level) {
  TStoredFieldCopy copy;
  const TVazColumnDef& from = *base.GetColumnDef(base_field_no);
  copy.Base = &base;
  copy.FromField = base_field_no;
  copy.From = &from;
  copy.FromType = from.DataType;
  const int16_t type = column.ColumnType();
  bool may_gain_null_byte = false;
  switch (type) {
    case ctString:
    case ctInt16:
    case ctByte:
    case ctLongInt:
    case ctWideString:
    case ctInt64:
      may_gain_null_byte = true;
      break;
    case ctFloat:
    case ctBoolean:
    case ctDate:
    case ctTime:
    case ctDateTime:
    case ctGuid:
      break;
    default:
      return copy;
  }
  if (level < 6 || base.Level() != level ||
      (from.DataType != column.DataType && from.DataType->GetNullableType(true) != column.DataType))
    return copy;
  const bool null_byte = from.HasNullByte();
  // Without a null byte in the base, the result's goes before the value.
  const bool gains_null_byte = !null_byte && column.HasNullByte();
  if (gains_null_byte ? !may_gain_null_byte || column.Size != from.Size + 1
                      : null_byte != column.HasNullByte() || column.Size != from.Size ||
                            (from.Nullable() && !column.Nullable()))
    return copy;
  copy.Stored = true;
  copy.NullByte = null_byte;
  copy.GainsNullByte = gains_null_byte;
  copy.Type = type;
  copy.Level = level;
  copy.FromPosition = from.Position;
  copy.ToPosition = column.Position;
  copy.Size = from.Size;
  // The text layout the field reads use: a wide text has a 16-bit length, a
  // narrow one the codec's length prefix.
  const int32_t value_size = from.Size - (null_byte ? 1 : 0);
  if (type == ctWideString) {
    copy.LengthBytes = 2;
    copy.CharBytes = 2;
  } else if (type == ctString && value_size > 1) {
    copy.LengthBytes = static_cast<int8_t>(AnsiStringPrefixWidth(value_size));
  }
  copy.CharRoom = (value_size - copy.LengthBytes) / copy.CharBytes;
  return copy;
}

// Copies a base field as planned. False, with nothing written, where the
// value must go through its type after all: a value of zero bytes that the
// column's type may take for null, or a text longer than its field holds
// (the read through the type reports that damage).
bool CopyStoredField(const TStoredFieldCopy& copy, const uint8_t* base_record, uint8_t* record) {
  const uint8_t* bytes = base_record + copy.FromPosition;
  // A null stays as the zeroed record has it: its null byte 0.
  if (copy.NullByte && bytes[0] == 0) return true;
  uint8_t* to = record + copy.ToPosition;
  if (copy.LengthBytes == 0) {
    // A value copied whole, which makes a null of the column where all its
    // bytes are zero.
    const auto size = static_cast<size_t>(copy.Size);
    if (copy.GainsNullByte) {
      if (AllZero(bytes, size)) return false;
      *to++ = 1;
    }
    CopyShort(to, bytes, size);
    return true;
  }
  // A text's bytes up to its last character, the rest zero as a write
  // leaves it in a zeroed record.
  const uint8_t* prefix = bytes + (copy.NullByte ? 1 : 0);
  int32_t length = prefix[0];
  // Whether the bytes that make the value are all zero.
  bool zero = false;
  if (copy.LengthBytes == 2) {
    int16_t stored = 0;
    std::memcpy(&stored, prefix, sizeof stored);
    length = std::max<int32_t>(stored, 0);
    zero = stored == 0;
  } else {
    zero = length == 0;
  }
  if (length > copy.CharRoom) return false;
  const auto used =
      static_cast<size_t>(static_cast<int32_t>(prefix - bytes) + copy.LengthBytes + length * copy.CharBytes);
  if (copy.GainsNullByte) {
    if (zero) return false;
    *to++ = 1;
  }
  CopyShort(to, bytes, used);
  return true;
}

}  // namespace

int16_t TVazResultSet::ComputeRecord(void* rec_buffer, const std::vector<bool>* only, bool rows_found) {
  std::memset(rec_buffer, 0, static_cast<size_t>(RecordSize()));
  if (FQEP) FindAccessors();
  // Whether an accessor's row is there, asked once per row instead of once
  // per column (the question tests the accessor's range and filter).
  struct Known {
    TVazAccessor* accessor;
    bool valid;
  };
  // Only the first known_count are read: nothing to clear for each row.
  std::array<Known, 8> known;
  size_t known_count = 0;
  const auto row_there = [&](TVazAccessor* accessor) {
    if (rows_found) return accessor->RecordNo() > 0;
    for (size_t i = 0; i < known_count; ++i)
      if (known[i].accessor == accessor) return known[i].valid;
    const bool valid = accessor->RecordNo() > 0 && accessor->IsValidRecord();
    if (known_count < known.size()) known[known_count++] = {accessor, valid};
    return valid;
  };
  int16_t result = 0;
  for (int16_t c = 1; c <= ColumnCount(); ++c) {
    if (only != nullptr && !(*only)[static_cast<size_t>(c - 1)]) continue;
    const TVazColumnOrigin& origin = FColumnOrigins[static_cast<size_t>(c - 1)];
    if (origin.Kind == qckAggregate) continue;
    if (origin.Kind == qckData) {
      TVazAccessor* accessor = FQEP ? FColumnAccessors[static_cast<size_t>(c - 1)] : nullptr;
      if (accessor == nullptr || !row_there(accessor)) continue;
      const TVazRelation* base = accessor->Relation();
      const TVazColumnDef* column = GetColumnDef(c);
      const uint8_t* base_record = nullptr;
      const auto load_base = [&] {
        return (rows_found ? accessor->ViewRecordOfEntry(base_record) : accessor->ViewCurrentRecord(base_record)) >= 0 &&
               base_record != nullptr;
      };
      if (const int16_t type = column->ColumnType(); type == ctMemo || type == ctBlob || type == ctWideMemo) {
        // A long column holds the base record's reference to its item (and
        // its presence) as stored: the item is read from the base table.
        if (!load_base()) continue;
        const TVazColumnDef* from = base->GetColumnDef(column->BaseFieldNo);
        if (from != nullptr && from->Size == column->Size) {
          std::memcpy(static_cast<uint8_t*>(rec_buffer) + column->Position, base_record + from->Position,
                      static_cast<size_t>(column->Size));
        } else {
          int32_t block = 0;
          base->GetBlockIdx(base_record, column->BaseFieldNo, block);
          SetBlockIdx(rec_buffer, c, block);
        }
        continue;
      }
      const TStoredFieldCopy& copy = ColumnCopy(c, *base, *column);
      if (copy.Stored && load_base() && CopyStoredField(copy, base_record, static_cast<uint8_t*>(rec_buffer))) continue;
      TOwnedValue value;
      value.type = column->DataType;
      if (accessor->GetValue(column->BaseFieldNo, value.value, column->DataType) < 0) continue;
      PutValue(rec_buffer, c, column->DataType, value.value);
      continue;
    }
    if (origin.Expression == nullptr) continue;
    try {
      TOwnedValue value;
      value.type = origin.Expression->DataType();
      origin.Expression->Calculate(value.value);
      PutValue(rec_buffer, c, value.type, value.value);
    } catch (const EVazEngine& e) {
      result = Services()->SetLastError(e);
    } catch (const std::exception& e) {
      // A text that is no number, cast to a number, fails the same way:
      // the value stays null, the row is still read.
      result = SetExceptionError(*Services(), e);
    }
  }
  return result;
}

const TStoredFieldCopy& TVazResultSet::ColumnCopy(int16_t c, const TVazRelation& base, const TVazColumnDef& column) {
  // The plan holds while the base column stays the one planned for.
  TStoredFieldCopy& copy = FColumnCopies[static_cast<size_t>(c - 1)];
  if (copy.Base != &base || base.GetColumnDef(copy.FromField) != copy.From || copy.From->DataType != copy.FromType)
    copy = PlanStoredCopy(base, column.BaseFieldNo, column, FTableLevel);
  return copy;
}

bool TVazResultSet::PlanRowCopies(std::vector<TRowCopy>& copies) {
  copies.clear();
  if (!FQEP) return false;
  FindAccessors();
  for (int16_t c = 1; c <= ColumnCount(); ++c) {
    const TVazColumnOrigin& origin = FColumnOrigins[static_cast<size_t>(c - 1)];
    if (origin.Kind == qckAggregate) continue;
    TVazAccessor* accessor = origin.Kind == qckData ? FColumnAccessors[static_cast<size_t>(c - 1)] : nullptr;
    if (accessor == nullptr) {
      if (origin.Kind == qckData || origin.Expression == nullptr) continue;
      copies.clear();
      return false;
    }
    const TVazColumnDef& column = *GetColumnDef(c);
    const int16_t type = column.ColumnType();
    const TStoredFieldCopy* copy =
        type == ctMemo || type == ctBlob || type == ctWideMemo ? nullptr : &ColumnCopy(c, *accessor->Relation(), column);
    if (copy == nullptr || !copy->Stored) {
      copies.clear();
      return false;
    }
    copies.push_back(TRowCopy{accessor, *copy});
  }
  return true;
}

void TVazResultSet::CopyRowRecord(const std::vector<TRowCopy>& copies, size_t size, void* rec_buffer) {
  // A record that cannot be read, or a value that must go through its
  // type after all, takes the whole way.
  if (!CopyStoredRow(copies, size, static_cast<uint8_t*>(rec_buffer), nullptr, nullptr))
    ComputeRecord(rec_buffer, nullptr, true);
}

bool TVazResultSet::CopyStoredRow(const std::vector<TRowCopy>& copies, size_t size, uint8_t* record,
                                  const TVazAccessor* kept_accessor, const uint8_t* kept_record) {
  std::memset(record, 0, size);
  for (const TRowCopy& column : copies) {
    const uint8_t* base_record = nullptr;
    if (column.Accessor == kept_accessor) {
      base_record = kept_record;
    } else {
      if (column.Accessor->RecordNo() <= 0) continue;
      if (column.Accessor->ViewRecordOfEntry(base_record) < 0 || base_record == nullptr) return false;
    }
    if (!CopyStoredField(column.Copy, base_record, record)) return false;
  }
  return true;
}

namespace {

// The places of the rows (0 to n - 1, fewer than 2^32) in the order of
// their record numbers, rows of the same number in the order of their
// places. The numbers are counted into about one bucket a row, each bucket
// a span of neighbouring numbers, and the few rows of a bucket are put in
// order among themselves.
std::vector<uint32_t> PlacesByRecordNo(const std::vector<int32_t>& rec_nos) {
  const size_t n = rec_nos.size();
  std::vector<uint32_t> order(n);
  if (std::is_sorted(rec_nos.begin(), rec_nos.end())) {
    std::iota(order.begin(), order.end(), 0u);
    return order;
  }
  const auto [low_at, high_at] = std::minmax_element(rec_nos.begin(), rec_nos.end());
  const int64_t low = *low_at;
  const auto span = static_cast<uint64_t>(int64_t{*high_at} - low);
  int shift = 0;
  while ((span >> shift) >= n) ++shift;
  const auto bucket_of = [&](int32_t rec_no) { return static_cast<size_t>(static_cast<uint64_t>(rec_no - low) >> shift); };
  std::vector<uint32_t> starts((span >> shift) + 2, 0);
  for (const int32_t rec_no : rec_nos) ++starts[bucket_of(rec_no) + 1];
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < n; ++i) order[next[bucket_of(rec_nos[i])]++] = static_cast<uint32_t>(i);
  // Within a bucket the places rise: a stable sort by the numbers keeps
  // rows of the same number in the order of their places (by insertion
  // for the few rows a bucket mostly has).
  const auto by_rec_no = [&](uint32_t a, uint32_t b) { return rec_nos[a] < rec_nos[b]; };
  for (size_t b = 0; b + 1 < starts.size(); ++b) {
    const auto first = order.begin() + starts[b];
    const auto last = order.begin() + starts[b + 1];
    if (last - first > 16) {
      std::stable_sort(first, last, by_rec_no);
      continue;
    }
    for (auto at = first + (first != last ? 1 : 0); at < last; ++at)
      for (auto back = at; back != first && by_rec_no(*back, *(back - 1)); --back) std::iter_swap(back, back - 1);
  }
  return order;
}

}  // namespace

bool TVazResultSet::MakeRecordsInFileOrder(const std::vector<TRowCopy>& copies, TRecordBlocks& made) {
  if (copies.empty()) return false;
  TVazAccessor* accessor = copies.front().Accessor;
  // A record under edit is the accessor's own, not the stored one.
  if (accessor->WorkRecordNo() > 0 || FRowAccessors.size() != 1 || FRowAccessors.front() != accessor ||
      std::any_of(copies.begin(), copies.end(), [&](const TRowCopy& c) { return c.Accessor != accessor; }))
    return false;
  const size_t count = FRows.size();
  if (count > std::numeric_limits<uint32_t>::max()) return false;
  TVazRelation* base = accessor->Relation();
  const int32_t base_size = base->RecordSize();
  if (base_size <= 0) return false;
  // In the order of their records in the file, a page that holds several
  // is looked up once for them in a row.
  const std::vector<uint32_t> order = PlacesByRecordNo(FRows);
  // Every row has its place before any is made.
  for (size_t i = 0; i < count; ++i) made.Add();
  // The base records are read a batch at a time.
  constexpr size_t kBatch = 256;
  std::vector<int32_t> numbers(std::min(count, kBatch));
  std::vector<uint8_t> base_records(numbers.size() * static_cast<size_t>(base_size));
  for (size_t from = 0; from < count;) {
    const size_t batch = std::min(count - from, kBatch);
    for (size_t k = 0; k < batch; ++k) numbers[k] = FRows[order[from + k]];
    const auto read = static_cast<size_t>(
        std::max(base->ReadRecordsOf(numbers.data(), static_cast<int32_t>(batch), base_records.data()), 0));
    // The rows up to the first record not read; the batch goes on after it.
    const size_t done = std::min(read + 1, batch);
    for (size_t k = 0; k < done; ++k) {
      const uint32_t row = order[from + k];
      uint8_t* record = made.At(row);
      std::memset(record, 0, made.Size);
      const uint8_t* base_record = base_records.data() + k * static_cast<size_t>(base_size);
      bool copied = k < read;
      for (auto c = copies.begin(); copied && c != copies.end(); ++c) copied = CopyStoredField(c->Copy, base_record, record);
      if (copied) continue;
      // A record that cannot be read, or a value that must go through its
      // type after all: as a read of the row makes it.
      PositionAccessors(&FRows[row]);
      CopyRowRecord(copies, made.Size, record);
    }
    from += done;
  }
  return true;
}

namespace {

// A row to sort by a value: the value mapped to an unsigned number of the
// same order, after whether it is there, and then the row's place.
struct TValueRow {
  uint64_t Value;
  uint32_t Present;
  uint32_t Row;
  bool operator<(const TValueRow& other) const {
    if (Present != other.Present) return Present < other.Present;
    if (Value != other.Value) return Value < other.Value;
    return Row < other.Row;
  }
};

// Sorts rows given in the order of their places by a stable sort on the
// bytes of Value and then on Present: a byte that all rows share takes no
// pass.
void SortValueRows(std::vector<TValueRow>& rows) {
  constexpr int kPasses = 9;  // eight bytes of the value, then the presence
  const auto byte_of = [](const TValueRow& row, int pass) -> size_t {
    return pass < 8 ? static_cast<size_t>((row.Value >> (8 * pass)) & 0xFF) : static_cast<size_t>(row.Present & 0xFF);
  };
  std::vector<std::array<size_t, 256>> counts(kPasses);
  for (auto& count : counts) count.fill(0);
  for (const TValueRow& row : rows)
    for (int pass = 0; pass < kPasses; ++pass) ++counts[static_cast<size_t>(pass)][byte_of(row, pass)];
  std::vector<TValueRow> moved(rows.size());
  for (int pass = 0; pass < kPasses; ++pass) {
    std::array<size_t, 256>& count = counts[static_cast<size_t>(pass)];
    if (std::find(count.begin(), count.end(), rows.size()) != count.end()) continue;
    size_t start = 0;
    for (size_t& c : count) start += std::exchange(c, start);
    for (const TValueRow& row : rows) moved[count[byte_of(row, pass)]++] = row;
    rows.swap(moved);
  }
}

// Puts the places of the rows, 0 to n - 1 in order on entry, in the order
// of their values, nulls first (last when descending), rows of equal
// values in the order of their places: the order SortValueRows gives. Rows
// already in that order are left as they are, and values of a narrow span
// are counted into their places; either takes no copy of the rows. False,
// with order untouched, where the span is too wide for counting.
bool OrderByNarrowValues(const std::vector<int64_t>& values, const std::vector<uint8_t>& present, bool descending,
                         std::vector<uint32_t>& order) {
  const size_t n = order.size();
  // A row's place in the order before the values are looked at: nulls
  // before the values when ascending, after them when descending.
  const auto before = [&](size_t a, size_t b) {
    if (present[a] != present[b]) return (present[a] < present[b]) != descending;
    return present[a] != 0 && values[a] != values[b] && (values[a] < values[b]) != descending;
  };
  // Rows found in order (a plan reading through an index of the order)
  // need no span of their values.
  size_t unsorted_at = 1;
  while (unsorted_at < n && !before(unsorted_at, unsorted_at - 1)) ++unsorted_at;
  if (unsorted_at >= n) return true;
  bool any = false;
  int64_t low = 0;
  int64_t high = 0;
  for (size_t i = 0; i < n; ++i) {
    if (present[i] == 0) continue;
    low = any ? std::min(low, values[i]) : values[i];
    high = any ? std::max(high, values[i]) : values[i];
    any = true;
  }
  // Counting takes one number a value of the span and a pass over them:
  // no more of them than twice the rows (or than a small table), so that it
  // takes less room and time than a sort.
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  if (span >= std::max<uint64_t>(2 * uint64_t{n}, 1024)) return false;
  // Slot 0 takes the nulls when ascending; the last slot when descending.
  const size_t slots = static_cast<size_t>(span) + 2;
  const auto slot_of = [&](size_t row) -> size_t {
    if (present[row] == 0) return descending ? slots - 1 : 0;
    const uint64_t offset = static_cast<uint64_t>(values[row]) - static_cast<uint64_t>(low);
    return descending ? static_cast<size_t>(span - offset) : static_cast<size_t>(offset) + 1;
  };
  std::vector<uint32_t> starts(slots, 0);
  for (size_t i = 0; i < n; ++i) ++starts[slot_of(i)];
  uint32_t start = 0;
  for (uint32_t& s : starts) start += std::exchange(s, start);
  for (size_t i = 0; i < n; ++i) order[starts[slot_of(i)]++] = static_cast<uint32_t>(i);
  return true;
}

// Puts rows of `width` numbers each in the order given where they stand:
// row k becomes the row that was row order[k]. Each cycle of the order is
// walked once, with one row held aside.
void PermuteRows(std::vector<int32_t>& rows, size_t width, const std::vector<uint32_t>& order) {
  std::vector<bool> done(order.size(), false);
  std::vector<int32_t> held(width);
  const auto row = [&](size_t k) { return rows.begin() + static_cast<std::ptrdiff_t>(k * width); };
  for (size_t start = 0; start < order.size(); ++start) {
    // A row that keeps its place is in no cycle: its mark is not looked at.
    if (order[start] == start || done[start]) continue;
    std::copy_n(row(start), width, held.begin());
    for (size_t at = start;;) {
      done[at] = true;
      const size_t from = order[at];
      if (from == start) {
        std::copy_n(held.begin(), width, row(at));
        break;
      }
      std::copy_n(row(from), width, row(at));
      at = from;
    }
  }
}

}  // namespace

int16_t TVazResultSet::Recalc() {
  // A run most often finds as many rows as the last one: the lists a sort
  // makes a row at a time take that room at once, not growing to it again.
  const size_t last_count = FRows.size() / RowWidth();
  FRows.clear();
  ForgetRowKeys();
  if (!FQEP) return 0;
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  int16_t result = 0;
  try {
    FQEP->Initialize();
    // The relations stay read-locked until the rows are found.
    FQEP->SetRunLocked(true);
    FQEP->Reset();
    const int32_t relation_count = FQEP->GetRltnIdxCount();
    const TVazSortDef& sort_def = Order();
    const bool sorted = sort_def.LevelCount > 0;
    // The plan's accessors in its order, as the rows hold their records: the
    // list the result set keeps of them, found once for every run.
    FindAccessors();
    const std::vector<TVazAccessor*>& accessors = FRowAccessors;
    // The computed record, made at the first row that computes one: rows
    // taken from the index walk alone need none.
    std::vector<uint8_t> record;
    const size_t key_size = std::min(static_cast<size_t>(std::max(sort_def.Size(), 4)), sizeof(TVazLongIndexInfo));
    // A sort key needs its own columns only, unless a level is computed.
    std::vector<bool> key_columns(static_cast<size_t>(ColumnCount()), false);
    bool whole_record = false;
    for (int16_t level = 0; sorted && level < sort_def.LevelCount; ++level) {
      const int16_t field_no = sort_def.Items[static_cast<size_t>(level)].FieldNo;
      if (field_no >= 1 && field_no <= ColumnCount())
        key_columns[static_cast<size_t>(field_no - 1)] = true;
      else
        whole_record = true;
    }
    // An order of one integer column sorts by the values themselves, nulls
    // first (last when descending), as the order entries would sort.
    const TVazSortItem* integer_level =
        sorted && sort_def.LevelCount == 1 && !sort_def.IsCalculated ? &sort_def.Items[0] : nullptr;
    const TVazDataType* integer_type = nullptr;
    if (integer_level != nullptr && integer_level->FieldNo >= 1 && integer_level->FieldNo <= ColumnCount()) {
      const TVazDataType* type = GetColumnDef(integer_level->FieldNo)->DataType;
      const int16_t column_type = type->ColumnType();
      if (column_type == ctByte || column_type == ctInt16 || column_type == ctLongInt || column_type == ctInt64)
        integer_type = type;
    }
    const bool descending = integer_type != nullptr && integer_level->Descending;
    // Sorting by the values needs no order entries (a grouping keeps the
    // values instead); a base column's value is read from its accessor,
    // without making the result record.
    const bool with_keys = sorted && integer_type == nullptr;
    std::unique_ptr<TVazLongIndexInfo> info = with_keys ? NewIndexInfo() : nullptr;
    TVazAccessor* integer_accessor = nullptr;
    int16_t integer_base_field = 0;
    if (integer_type != nullptr && FColumnOrigins[static_cast<size_t>(integer_level->FieldNo - 1)].Kind == qckData) {
      FindAccessors();
      integer_accessor = FColumnAccessors[static_cast<size_t>(integer_level->FieldNo - 1)];
      integer_base_field = GetColumnDef(integer_level->FieldNo)->BaseFieldNo;
    }
    // A 32-bit base column of the same type is read from the record as it is.
    const bool base_int32 =
        integer_accessor != nullptr && integer_type->ColumnType() == ctLongInt &&
        integer_accessor->Relation()->GetColumnDef(integer_base_field)->DataType->ColumnType() == ctLongInt;
    // Such a column that the index the accessor walks holds whole as its
    // first part is read from the entry it stands on, without the record.
    const TVazColumnDef* entry_column =
        base_int32 ? integer_accessor->Relation()->GetColumnDef(integer_base_field) : nullptr;
    const int16_t entry_level = entry_column != nullptr ? integer_accessor->Relation()->Level() : 0;
    // An entry its plan's walk read lies inside the accessor's range.
    const TVazQueryRelationNode* entry_node =
        entry_column != nullptr && FQEP->RelationTree() != nullptr
            ? FQEP->RelationTree()->FindRelation(integer_accessor->RltnIdx())
            : nullptr;
    if (entry_node != nullptr && entry_node->Accessor() != integer_accessor) entry_node = nullptr;
    TVazIndexNo judged_index_no = kNoIndexNo;
    bool index_holds_value = false;
    // Whether the index the accessor walks holds the column whole as its
    // first part.
    auto index_holds = [&] {
      if (integer_accessor->CurrentIndexNo() != judged_index_no) {
        judged_index_no = integer_accessor->CurrentIndexNo();
        const TVazSortDef* def = integer_accessor->CurrentSortDef();
        const TVazSortItem* first = def != nullptr && !def->IsCalculated && def->LevelCount >= 1 ? &def->Items[0] : nullptr;
        // Below level 4 a key clears the null byte.
        index_holds_value = first != nullptr && first->FieldNo == integer_base_field && first->KeyType == ctLongInt &&
                            first->Length == entry_column->Size && (!entry_column->HasNullByte() || entry_level >= 4);
      }
      return index_holds_value;
    };
    auto value_entry = [&]() -> const TVazLongIndexInfo* {
      if (integer_accessor->AccessType() != tatIndex) return nullptr;
      const TVazLongIndexInfo* entry = integer_accessor->CurrentIndexInfoPtr();
      if (entry == nullptr || entry->DateiVerweis != integer_accessor->RecordNo()) return nullptr;
      return index_holds() ? entry : nullptr;
    };
    std::vector<int64_t> values;
    std::vector<uint8_t> present;
    if (sorted && integer_type != nullptr) {
      values.reserve(last_count);
      present.reserve(last_count);
    }
    // The rows to sort, one after the other: their record numbers and their
    // order entries. The record numbers are put in order where they stand,
    // in the room of the last run's rows.
    std::vector<int32_t> found;
    if (sorted) found.swap(FRows);
    std::vector<uint8_t> keys;
    size_t found_count = 0;
    // Sorted by the values, rows of equal values in the plan's order.
    auto by_value = [&](size_t a, size_t b) {
      if (present[a] != present[b]) return (present[a] < present[b]) != descending;
      if (values[a] != values[b]) return (values[a] < values[b]) != descending;
      return a < b;
    };
    // With a row limit and nothing kept for a grouping, the rows found so
    // far are cut now and then to the first ones of the order, kept in the
    // plan's order: ORDER BY with TOP over a large table holds a few rows
    // instead of all of them.
    const auto relation_width = static_cast<size_t>(relation_count);
    // Once rows were cut, the last of the rows kept: a later row that does
    // not come before it (a tie comes after it, by the plan's order) cannot
    // be among the first ones and is not kept at all.
    bool cut_once = false;
    uint8_t last_kept_present = 0;
    int64_t last_kept_value = 0;
    auto comes_before_last_kept = [&](uint8_t row_present, int64_t row_value) {
      if (row_present != last_kept_present) return (row_present < last_kept_present) != descending;
      return row_value != last_kept_value && (row_value < last_kept_value) != descending;
    };
    const size_t keep_limit =
        FTopCount > 0 && integer_accessor != nullptr && !FKeepRowKeys
            ? std::max<size_t>(4 * static_cast<size_t>(FTopCount), 4096)
            : std::numeric_limits<size_t>::max();
    auto keep_first_rows = [&] {
      const auto top = static_cast<size_t>(FTopCount);
      std::vector<size_t> kept(found_count);
      std::iota(kept.begin(), kept.end(), 0);
      std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(top), kept.end(), by_value);
      kept.resize(top);
      const size_t last = *std::max_element(kept.begin(), kept.end(), by_value);
      cut_once = true;
      last_kept_present = present[last];
      last_kept_value = values[last];
      std::sort(kept.begin(), kept.end());
      for (size_t i = 0; i < top; ++i) {
        const size_t from = kept[i];
        std::copy_n(found.begin() + static_cast<std::ptrdiff_t>(from * relation_width), relation_width,
                    found.begin() + static_cast<std::ptrdiff_t>(i * relation_width));
        values[i] = values[from];
        present[i] = present[from];
      }
      found.resize(top * relation_width);
      values.resize(top);
      present.resize(top);
      found_count = top;
    };
    // The columns a grouping adds up, read while the row's records are at
    // hand.
    const bool keep_columns = sorted && FKeepRowKeys && !FKeptColumns.empty();
    std::vector<int64_t> column_values;
    std::vector<uint8_t> column_present;
    TOwnedValue column_value;
    // A 32-bit column read as such is taken from the record as it is.
    std::vector<uint8_t> column_int32;
    for (const TKeptColumn& column : FKeptColumns) {
      const TVazColumnDef* def = column.Accessor->Relation()->GetColumnDef(column.FieldNo);
      column_int32.push_back(def != nullptr && def->DataType->ColumnType() == ctLongInt &&
                             column.Type->ColumnType() == ctLongInt);
    }
    // A row taken from a block of its one relation's records (record) has
    // its columns read from there.
    auto keep_row_columns = [&](const uint8_t* record) {
      for (size_t k = 0; k < FKeptColumns.size(); ++k) {
        const TKeptColumn& column = FKeptColumns[k];
        int64_t kept = 0;
        bool there = false;
        if (column_int32[k] != 0 && (record != nullptr || column.Accessor->RecordNo() > 0)) {
          const uint8_t* record_at = record;
          if (record_at == nullptr) CheckVazResult(column.Accessor->ViewCurrentRecord(record_at));
          int32_t stored = 0;
          there = column.Accessor->Relation()->GetInt32(record_at, column.FieldNo, stored);
          kept = there ? stored : 0;
        } else if (!(column.Accessor->IsOnNoRow() && column.Type->Nullable())) {
          column_value.Release();
          column_value.type = column.Type;
          CheckVazResult(column.Accessor->GetValue(column.FieldNo, column_value.value, column.Type));
          there = !column.Type->IsNull(column_value.value);
          if (there && IsFloatType(column.Type)) {
            const double number = column.Type->GetDouble(column_value.value);
            std::memcpy(&kept, &number, sizeof kept);
          } else if (there) {
            kept = column.Type->GetInteger(column_value.value);
          }
        }
        column_values.push_back(kept);
        column_present.push_back(there ? 1 : 0);
      }
    };
    // A row sorted by its value: its record number (nil: those its
    // accessors stand on) and, where taken from a block, its one record.
    auto take_value_row = [&](const int32_t* rec_no, const uint8_t* record, uint8_t row_present, int64_t row_value) {
      if (cut_once && !comes_before_last_kept(row_present, row_value)) return;
      if (rec_no != nullptr)
        found.push_back(std::max(*rec_no, 0));
      else
        for (TVazAccessor* accessor : accessors) found.push_back(std::max(accessor->RecordNo(), 0));
      if (keep_columns) keep_row_columns(record);
      present.push_back(row_present);
      values.push_back(row_value);
      if (++found_count >= keep_limit) keep_first_rows();
    };
    // An unsorted run of base columns makes each row's record while the
    // row's records are at hand: a read of the rows later takes them as
    // they are while the base relations' stamps stay.
    FindAccessors();
    const uint64_t base_stamp = !sorted && FDataColumnsOnly ? BaseRecordsStamp() : 0;
    const auto record_size = static_cast<size_t>(RecordSize());
    TRecordBlocks made;
    made.Blocks = std::move(FSpareRecordBlocks);
    made.Size = record_size;
    // Rows in the plan's order that an index range alone decides are taken
    // in one go; their records are not made, so the rows are read from
    // their tables.
    const bool taken = !sorted && relation_count == 1 &&
                       FQEP->TakeRangeRows(FRows, FTopCount > 0 ? FTopCount : std::numeric_limits<int32_t>::max()) >= 0;
    // Base columns copied as they are stored are planned once for the run.
    std::vector<TRowCopy> row_copies;
    const bool copies_only = base_stamp != 0 && PlanRowCopies(row_copies);
    // The records of rows taken so are made now, while the lock is held, in
    // the order of their record numbers.
    const bool taken_made = taken && copies_only && MakeRecordsInFileOrder(row_copies, made);
    // A sort by a 32-bit column of the one relation whose every record the
    // plan reads takes its rows from blocks of records, without standing on
    // each.
    bool kept_from_record = true;
    for (const TKeptColumn& column : FKeptColumns)
      kept_from_record = kept_from_record && column.Accessor == integer_accessor;
    for (uint8_t int32 : column_int32) kept_from_record = kept_from_record && int32 != 0;
    const bool scanned =
        sorted && base_int32 && relation_count == 1 && accessors[0] == integer_accessor &&
        (!keep_columns || kept_from_record) &&
        FQEP->TakeEveryRecord([&](int32_t first_rec_no, const uint8_t* records, int32_t count) {
          const auto size = static_cast<size_t>(integer_accessor->Relation()->RecordSize());
          for (int32_t i = 0; i < count; ++i) {
            const uint8_t* rec = records + static_cast<size_t>(i) * size;
            int32_t stored = 0;
            const bool is_null = !ReadInt32Field(rec, entry_column->Position, entry_column->Size,
                                                 entry_column->HasNullByte(), entry_level, stored);
            const int32_t rec_no = first_rec_no + i;
            take_value_row(&rec_no, rec, is_null ? 0 : 1, is_null ? 0 : stored);
          }
        }) >= 0;
    // So does one by such a column that the index range the plan walks alone
    // holds as its first part, from the range's entries.
    const bool ranged =
        !scanned && sorted && entry_column != nullptr && relation_count == 1 && accessors[0] == integer_accessor &&
        entry_node != nullptr && entry_node == FQEP->RelationTree() && !keep_columns &&
        !integer_accessor->IsFiltered() && integer_accessor->AccessType() == tatIndex && index_holds() &&
        FQEP->TakeRangeEntries([&](const uint8_t* entries, size_t count, size_t size) {
          const int32_t highest = integer_accessor->Relation()->HighestRecordNo();
          for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = entries + i * size;
            int32_t rec_no = 0;
            std::memcpy(&rec_no, entry + offsetof(TVazLongIndexInfo, DateiVerweis), sizeof rec_no);
            int32_t stored = 0;
            const bool is_null = rec_no <= 0 || rec_no > highest ||
                                 !ReadInt32Field(entry + offsetof(TVazLongIndexInfo, Key), 0, entry_column->Size,
                                                 entry_column->HasNullByte(), entry_level, stored);
            take_value_row(&rec_no, nullptr, is_null ? 0 : 1, is_null ? 0 : stored);
          }
        }) >= 0;
    // An inner join whose right rows repeat for left rows of the same
    // value takes a kept right row with its record as it is, without the
    // right relation standing on it.
    TVazAccessor* right_accessor = relation_count == 2 ? accessors[1] : nullptr;
    const bool joined =
        !sorted && !taken && copies_only && FTopCount <= 0 && relation_count == 2 &&
        FQEP->TakeKeptJoinRows([&](const uint8_t* entry, const uint8_t* kept_record) {
          uint8_t* record = made.Add();
          if (kept_record == nullptr) {
            for (TVazAccessor* accessor : accessors) FRows.push_back(std::max(accessor->RecordNo(), 0));
            CopyRowRecord(row_copies, record_size, record);
            return;
          }
          int32_t rec_no = 0;
          std::memcpy(&rec_no, entry + offsetof(TVazLongIndexInfo, DateiVerweis), sizeof rec_no);
          FRows.push_back(std::max(accessors[0]->RecordNo(), 0));
          FRows.push_back(rec_no);
          if (CopyStoredRow(row_copies, record_size, record, right_accessor, kept_record)) return;
          // The whole way reads the row where the accessors stand.
          right_accessor->StandOnEntry(entry, kept_record);
          ComputeRecord(record, nullptr, true);
        }) >= 0;
    int32_t known_rec_no = 0;
    uint8_t known_present = 0;
    int64_t known_value = 0;
    while (!taken && !scanned && !ranged && !joined && FQEP->FindNext()) {
      if (!sorted) {
        for (TVazAccessor* accessor : accessors) FRows.push_back(std::max(accessor->RecordNo(), 0));
        if (copies_only)
          CopyRowRecord(row_copies, record_size, made.Add());
        else if (base_stamp != 0)
          ComputeRecord(made.Add(), nullptr, true);
        if (FTopCount > 0 && RecordCount() >= FTopCount) break;
        continue;
      }
      if (integer_accessor != nullptr) {
        // A row whose accessor stands on the record of the row before (the
        // outer side of a join) has its value, while the records stay
        // read-locked and no filter asks about the row.
        const int32_t value_rec_no = integer_accessor->RecordNo();
        if (value_rec_no > 0 && value_rec_no == known_rec_no && !integer_accessor->IsFiltered()) {
          take_value_row(nullptr, nullptr, known_present, known_value);
          continue;
        }
        // Null, as in the computed record, where the row is not there.
        const TVazLongIndexInfo* entry =
            entry_column != nullptr && integer_accessor->RecordNo() > 0 ? value_entry() : nullptr;
        const bool in_range = entry != nullptr && entry_node != nullptr && entry_node->StandsOnWalkedEntry();
        bool is_null = entry != nullptr ? !integer_accessor->IsValidRecord(integer_accessor->RecordNo(), nullptr,
                                                                           in_range ? nullptr : entry)
                                        : integer_accessor->RecordNo() <= 0 || !integer_accessor->IsValidRecord();
        int64_t row_value = 0;
        if (!is_null && entry != nullptr) {
          int32_t stored = 0;
          is_null = !ReadInt32Field(entry->Key, 0, entry_column->Size, entry_column->HasNullByte(), entry_level, stored);
          row_value = stored;
        } else if (!is_null && base_int32) {
          // Read from the record the validity test has just loaded.
          int32_t stored = 0;
          is_null = !ReadInt32Field(integer_accessor->RecordBuffer(), entry_column->Position, entry_column->Size,
                                    entry_column->HasNullByte(), entry_level, stored);
          row_value = stored;
        } else if (!is_null) {
          TOwnedValue value;
          value.type = integer_type;
          is_null = integer_accessor->GetValue(integer_base_field, value.value, integer_type) < 0 ||
                    integer_type->IsNull(value.value);
          if (!is_null) row_value = integer_type->GetInteger(value.value);
        }
        known_rec_no = value_rec_no;
        known_present = is_null ? 0 : 1;
        known_value = is_null ? 0 : row_value;
        take_value_row(nullptr, nullptr, known_present, known_value);
        continue;
      }
      for (TVazAccessor* accessor : accessors) found.push_back(std::max(accessor->RecordNo(), 0));
      if (keep_columns) keep_row_columns(nullptr);
      if (record.empty()) record.resize(static_cast<size_t>(std::max(RecordSize(), 1)));
      ComputeRecord(record.data(), whole_record ? nullptr : &key_columns);
      if (with_keys) {
        const int16_t r = CalcIndexInfo(record.data(), sort_def, static_cast<int32_t>(found_count) + 1, *info);
        if (r < 0) throw EVazEngine(9999, FormatArgs{});
        const auto* bytes = reinterpret_cast<const uint8_t*>(info.get());
        keys.insert(keys.end(), bytes, bytes + key_size);
      }
      if (integer_type != nullptr) {
        TOwnedValue value;
        value.type = integer_type;
        if (GetValue(record.data(), integer_level->FieldNo, integer_type, value.value) < 0)
          throw EVazEngine(9999, FormatArgs{});
        const bool is_null = integer_type->IsNull(value.value);
        present.push_back(is_null ? 0 : 1);
        values.push_back(is_null ? 0 : integer_type->GetInteger(value.value));
      }
      ++found_count;
    }
    if (FQEP->LastFindResult() == tqfError) {
      std::unique_ptr<EVazEngine> e = Services()->CreateLastErrorExc();
      throw e ? EVazEngine(*e) : EVazEngine(9999, FormatArgs{});
    }
    if (sorted) {
      std::vector<uint32_t> order(found_count);
      std::iota(order.begin(), order.end(), 0);
      // Rows of equal keys keep the plan's order; with a row limit only the
      // first rows need their place.
      auto key = [&](size_t row) { return keys.data() + row * key_size; };
      TKeyOrder key_order;
      auto before = [&](size_t a, size_t b) {
        bool unique = false;
        if (IndexLess(key(a), key(b), unique, TStrCmpOptions{}, sort_def, key_order)) return true;
        return !IndexLess(key(b), key(a), unique, TStrCmpOptions{}, sort_def, key_order) && a < b;
      };
      // Both orders are total (equal keys go by the plan's order). A plan
      // reading through an index of the order finds the rows sorted.
      auto sort_rows = [&](auto&& less) {
        if (FTopCount > 0 && static_cast<size_t>(FTopCount) < order.size())
          std::partial_sort(order.begin(), order.begin() + FTopCount, order.end(), less);
        else if (!std::is_sorted(order.begin(), order.end(), less))
          std::sort(order.begin(), order.end(), less);
      };
      const bool whole_order = FTopCount <= 0 || static_cast<size_t>(FTopCount) >= order.size();
      const bool value_rows = integer_type != nullptr && found_count <= std::numeric_limits<uint32_t>::max();
      if (value_rows && whole_order && OrderByNarrowValues(values, present, descending, order)) {
        // Found in order, or counted into it: no copy of the rows was made.
      } else if (value_rows) {
        // The same order on rows that carry what it compares: a value mapped
        // to an unsigned number of the same order (turned over when
        // descending), after whether it is null, and the row's place.
        std::vector<TValueRow> rows(found_count);
        for (size_t i = 0; i < found_count; ++i) {
          const uint64_t mapped = static_cast<uint64_t>(values[i]) ^ (uint64_t{1} << 63);
          rows[i] = {descending ? ~mapped : mapped, descending ? 1u - present[i] : present[i], static_cast<uint32_t>(i)};
        }
        if (FTopCount > 0 && static_cast<size_t>(FTopCount) < rows.size())
          std::partial_sort(rows.begin(), rows.begin() + FTopCount, rows.end());
        else if (!std::is_sorted(rows.begin(), rows.end()))
          SortValueRows(rows);
        for (size_t i = 0; i < found_count; ++i) order[i] = rows[i].Row;
      } else if (integer_type != nullptr) {
        sort_rows(by_value);
      } else {
        sort_rows(before);
      }
      if (whole_order) {
        PermuteRows(found, relation_width, order);
        FRows = std::move(found);
      } else {
        // The first rows of the order only.
        FRows.reserve(static_cast<size_t>(FTopCount) * relation_width);
        for (size_t i = 0; i < static_cast<size_t>(FTopCount); ++i)
          FRows.insert(FRows.end(), found.begin() + static_cast<std::ptrdiff_t>(order[i] * relation_width),
                       found.begin() + static_cast<std::ptrdiff_t>((order[i] + 1) * relation_width));
      }
      if (FKeepRowKeys) {
        order.resize(static_cast<size_t>(RecordCount()));
        FRowKeyOrder = std::move(order);
        if (integer_type != nullptr) {
          FRowValues = std::move(values);
          FRowPresent = std::move(present);
        } else {
          FRowKeys = std::move(keys);
          FRowKeySize = key_size;
        }
        if (keep_columns) {
          FRowColumnValues = std::move(column_values);
          FRowColumnPresent = std::move(column_present);
        }
      }
    }
    // The rows a range walk alone took stay in the range while nothing
    // changes the records.
    if (taken && base_stamp != 0 && BaseRecordsStamp() == base_stamp) {
      FRangeRowsVersion = BaseRecordsVersion();
      if (FRangeRowsVersion > 0) FRangeRowsStamp = base_stamp;
    }
    // Under the read lock nothing else changed the records.
    if ((!taken || taken_made) && base_stamp != 0 && BaseRecordsStamp() == base_stamp &&
        made.Count == static_cast<size_t>(RecordCount())) {
      const int64_t version = BaseRecordsVersion();
      if (version > 0) {
        made.DropUnused();
        FRecords = std::move(made);
        FRecordsBaseStamp = base_stamp;
        FRecordsBaseVersion = version;
      }
    }
    if (!made.Blocks.empty()) FSpareRecordBlocks = std::move(made.Blocks);
    FRights = static_cast<uint16_t>((relation_count == 1 && PrimaryBaseRelation() != nullptr
                                         ? PrimaryBaseRelation()->Rights()
                                         : 0) |
                                    8);
    FUsingRowList = true;
  } catch (const EVazEngine& e) {
    result = Services()->SetLastError(e);
    FRows.clear();
    ForgetRowKeys();
  } catch (const std::exception& e) {
    // A plan whose indexes or links cannot be set up ("Could not open
    // indexes.", "Could not create index.") gives no rows; the read lock
    // is released all the same.
    result = SetExceptionError(*Services(), e);
    FRows.clear();
    ForgetRowKeys();
  }
  FQEP->SetRunLocked(false);
  EndRead();
  for (int32_t i = 0; i < FQEP->GetRltnIdxCount(); ++i) {
    TVazAccessor* accessor = FQEP->GetAccessor(FQEP->GetRltnIdx(i));
    accessor->SetAccess(tatRecordNo, -1, false);
    accessor->ToBoT();
  }
  return result;
}

}  // namespace vaz
