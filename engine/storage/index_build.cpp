// Index files of a relation: building a file from every record in sorted
// batches, opening a file lazily and rebuilding an automatic
// index whose file is missing or does not match its definition.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"

namespace vaz {

// What an index build sorts its batches in: a batch of entries one after
// another and their places, sorted in place of the entries themselves.
struct TVazIndexBuildRoom::TParts {
  struct Item {
    uint32_t Offset;
    uint16_t Size;
    // Where the first level is a short ANSI text: its length and whether
    // the engine collation's quick answer may be read off Head, which
    // holds its first 16 characters (zero after the text's end) as two
    // big-endian words, so that the sort seldom reads the entry itself.
    uint8_t TextLength;
    bool Quick;
    uint64_t Head[2];
  };
  std::vector<uint8_t> Bytes;
  std::vector<Item> Items;
  std::vector<uint32_t> Order, Scratch;  // room for a sort by rank
  // Records read ahead in a row.
  std::vector<uint8_t> Rows;
  // Each record's key is made into it before it is read: the 32 KB entry
  // need not be cleared for every index built (a grouped query builds one
  // on its empty result table every time it is prepared).
  std::unique_ptr<TVazLongIndexInfo> Entry = NewIndexInfo();
};

TVazIndexBuildRoom::TVazIndexBuildRoom() : FParts(std::make_unique<TParts>()) {}
TVazIndexBuildRoom::~TVazIndexBuildRoom() = default;

namespace {

constexpr int16_t kErrNotUnique = 30;

// The state of one index build. It takes the memory of its room over for
// the build and gives it back at the end.
class TBulkInsertInfo : public TObject {
 public:
  using Item = TVazIndexBuildRoom::TParts::Item;
  TBulkInsertInfo(TVazIndexNo index_no, TVazIndexBuildRoom::TParts& room)
      : IndexNo(index_no),
        Bytes(std::move(room.Bytes)),
        Items(std::move(room.Items)),
        Order(std::move(room.Order)),
        Scratch(std::move(room.Scratch)),
        Entry(std::move(room.Entry)),
        FRoom(room) {
    Rows.Bytes = std::move(room.Rows);
    // An earlier build's batch is none of this one's.
    Bytes.clear();
    Items.clear();
  }
  ~TBulkInsertInfo() override {
    FRoom.Bytes = std::move(Bytes);
    FRoom.Items = std::move(Items);
    FRoom.Order = std::move(Order);
    FRoom.Scratch = std::move(Scratch);
    FRoom.Entry = std::move(Entry);
    FRoom.Rows = std::move(Rows.Bytes);
  }
  TBulkInsertInfo(const TBulkInsertInfo&) = delete;
  TBulkInsertInfo& operator=(const TBulkInsertInfo&) = delete;
  TVazIndexNo IndexNo;
  std::vector<uint8_t> Bytes;
  std::vector<Item> Items;
  std::vector<uint32_t> Order, Scratch;  // room for a sort by rank
  std::unique_ptr<TVazLongIndexInfo> Entry;
  size_t Next = 0;  // the batch's next item to hand out
  // The last record number read into a batch; 0 before the first batch.
  // Record numbers need not be dense, so the count of entries handed out
  // would not say where the next batch begins.
  int32_t RecNo = 0;
  bool FirstBatch = true;
  // Whether the batch handed out is the first: its entries go into an
  // empty tree.
  bool InFirstBatch = false;
  bool AllRead = false;
  // The collation options the heads of the batch's entries are read with.
  TStrCmpOptions HeadOptions{};
  // Records read ahead in a row where the relation keeps them so: Count
  // records of Size bytes from record number First on.
  struct {
    std::vector<uint8_t> Bytes;
    int32_t First = 0;
    int32_t Count = 0;
    int32_t Size = 0;
    // The relation said it keeps no records in a row: it is not asked again.
    bool None = false;
  } Rows;

 private:
  TVazIndexBuildRoom::TParts& FRoom;
};

// The head of an entry's first level where the first level is a short
// ANSI text (the caller checks that), for QuickHeadOrder. An entry whose
// text is null, empty or ends in a 0 byte (a prefix key) gets none: the
// full comparison decides those.
void SetHead(TBulkInsertInfo::Item& item, const uint8_t* entry, const TVazRelation::TKeyOrder::Part& part) {
  item.Quick = false;
  item.TextLength = 0;
  item.Head[0] = item.Head[1] = 0;
  const uint8_t* key = entry + 4;
  const int32_t key_bytes = item.Size - 4;
  const int32_t at = part.NullByte ? 1 : 0;
  if (key_bytes < at + 1 || (at == 1 && key[0] == 0)) return;
  const int32_t length = key[at];
  const uint8_t* text = key + at + 1;
  if (length == 0 || length > key_bytes - at - 1 || text[length - 1] == 0) return;
  uint8_t head[16] = {};
  std::memcpy(head, text, static_cast<size_t>(std::min(length, 16)));
  for (int w = 0; w < 2; ++w) {
    uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word = (word << 8) | head[w * 8 + b];
    item.Head[w] = word;
  }
  item.TextLength = static_cast<uint8_t>(length);
  item.Quick = true;
}

// The engine collation's quick answer for the first levels of two entries
// with heads, as EngineCompareQuickA gives it on their texts: below or
// above 0 where it decides within the heads, 0 where the full comparison
// must (also for equal texts, which the next levels or the record numbers
// order).
int QuickHeadOrder(const TBulkInsertInfo::Item& x, const TBulkInsertInfo::Item& y, TStrCmpOptions options) {
  if (!x.Quick || !y.Quick) return 0;
  const int32_t common = std::min(x.TextLength, y.TextLength);
  int32_t differs_at = 16;
  if (const uint64_t d = x.Head[0] ^ y.Head[0]; d != 0)
    differs_at = std::countl_zero(d) / 8;
  else if (const uint64_t d1 = x.Head[1] ^ y.Head[1]; d1 != 0)
    differs_at = 8 + std::countl_zero(d1) / 8;
  if (differs_at < std::min(common, 16)) {
    const int shift = 56 - 8 * (differs_at % 8);
    const auto cx = static_cast<uint32_t>((x.Head[differs_at / 8] >> shift) & 0xFF);
    const auto cy = static_cast<uint32_t>((y.Head[differs_at / 8] >> shift) & 0xFF);
    int r = 0;
    return EngineCharsOrder(cx, cy, options, r) ? r : 0;
  }
  // Alike as far as the shorter text goes: the shorter comes first.
  if (common <= 16 && x.TextLength != y.TextLength) return x.TextLength < y.TextLength ? -1 : 1;
  return 0;
}

// Whether two entries with heads hold the same text, whole within the
// heads: the same bytes, equal in every collation.
bool SameWholeHead(const TBulkInsertInfo::Item& x, const TBulkInsertInfo::Item& y) {
  return x.Quick && y.Quick && x.TextLength == y.TextLength && x.TextLength <= 16 && x.Head[0] == y.Head[0] &&
         x.Head[1] == y.Head[1];
}

// The record rec_no of the build's relation: from the rows read ahead, or
// read with those after it in a row where the relation keeps them so.
const uint8_t* ReadForBuild(TVazRelation& relation, TBulkInsertInfo& info, int32_t rec_no, const TVazSortDef& def) {
  auto& rows = info.Rows;
  if (rec_no >= rows.First && rec_no - rows.First < rows.Count)
    return rows.Bytes.data() + static_cast<size_t>(rec_no - rows.First) * static_cast<size_t>(rows.Size);
  const int32_t record_size = relation.RecordSize();
  // A calculated key goes the way it always went: a record at a time into
  // the relation's own buffer.
  if (!def.IsCalculated && record_size > 0 && !rows.None) {
    constexpr int32_t kRowBytes = 64 * 1024;
    const int32_t per_read = std::max(kRowBytes / record_size, 1);
    rows.Bytes.resize(static_cast<size_t>(per_read) * static_cast<size_t>(record_size));
    const int32_t read = relation.ReadRecords(rec_no, per_read, rows.Bytes.data());
    rows.First = rec_no;
    rows.Count = std::max(read, 0);
    rows.Size = record_size;
    rows.None = read == 0;
    if (read > 0) return rows.Bytes.data();
  }
  const int16_t read = relation.ReadRecord(rec_no, relation.RecBuffer());
  if (read > 0) throw EVazEngine(read, relation.Name());
  // A record the data file names but cannot deliver ends the build with
  // the data file's error, already recorded.
  if (read < 0) throw EVazEngine(static_cast<int16_t>(-read), relation.Name());
  return relation.RecBuffer();
}

// Where the one level of an index is a whole number of at most 4 bytes,
// compared in place (TKeyOrder::OneInt): a number for each entry's key
// whose order is the key's, null first (last where descending). Keys that
// compare equal get the same rank.
uint64_t IntRank(const uint8_t* entry, const TVazRelation::TKeyOrder& order) {
  const TVazRelation::TKeyOrder::Part& part = order.Parts[0];
  const uint8_t* key = entry + 4;
  uint64_t rank = 0;
  if (!part.NullByte || key[0] != 0) {
    if (part.NullByte) ++key;
    rank = 1 + (part.IntBytes == 2 ? uint64_t{static_cast<uint16_t>(TvwMemory::ReadInt16(key, 0) ^ 0x8000)}
                                   : uint64_t{static_cast<uint32_t>(TvwMemory::ReadInt32(key, 0)) ^ 0x80000000u});
  }
  return order.Items[0].Descending ? (uint64_t{1} << 33) - rank : rank;
}

// Sorts items by their rank in Head[0] (below 2^40), keeping the order of
// items of one rank: their places a byte at a time from the lowest (a byte
// that is the same in every rank passed over), then the items moved to
// their places in turn. Two lists of places of 4 bytes take a third of
// the memory of a second copy of the items: memory the build touches for
// the first time costs it more than the sort itself.
void SortByRank(std::vector<TBulkInsertInfo::Item>& items, std::vector<uint32_t>& order,
                std::vector<uint32_t>& scratch) {
  constexpr int kDigits = 5;
  const size_t n = items.size();
  std::vector<size_t> counts(static_cast<size_t>(kDigits) * 256, 0);
  for (const TBulkInsertInfo::Item& item : items)
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<size_t>(d) * 256 + ((item.Head[0] >> (8 * d)) & 0xFF)];
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  scratch.resize(n);
  for (int d = 0; d < kDigits; ++d) {
    size_t* count = counts.data() + static_cast<size_t>(d) * 256;
    if (std::find(count, count + 256, n) != count + 256) continue;
    size_t at = 0;
    for (int b = 0; b < 256; ++b) at += std::exchange(count[b], at);
    for (const uint32_t i : order) scratch[count[(items[i].Head[0] >> (8 * d)) & 0xFF]++] = i;
    order.swap(scratch);
  }
  // Place i takes the item at order[i]: each cycle of the moves is followed
  // once, a place done when it names itself.
  for (size_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    const TBulkInsertInfo::Item first = items[i];
    size_t j = i;
    while (order[j] != i) {
      const size_t k = order[j];
      items[j] = items[k];
      order[j] = static_cast<uint32_t>(j);
      j = k;
    }
    items[j] = first;
    order[j] = static_cast<uint32_t>(j);
  }
}

// A hash of an entry's key bytes (its record number left out), for
// SortByDistinctKeys.
uint64_t KeyBytesHash(const uint8_t* key, size_t size) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key + at, 8);
    hash = std::rotl((hash ^ word) * 0xBF58476D1CE4E5B9ull, 29);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key + at, size - at);
  hash = (hash ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 31);
}

// Sorts a batch read in ascending record numbers whose keys repeat a lot
// (as an index that need not be unique mostly has): each item is known by
// its key's bytes, only the distinct keys are sorted by less (one entry of
// each, all with the same record number, so that less tells keys the
// collation holds equal by returning false both ways), and the items go to
// their places by the rank of their key, those of one rank in the order in
// which they came: their record numbers', as less puts equal keys. False
// without a change when the batch holds more distinct keys than an eighth
// of its items: sorting the items themselves costs little more then.
// `places` is room for a number of each item.
template <typename TKeyLess>
bool SortByDistinctKeys(std::vector<TBulkInsertInfo::Item>& items, const uint8_t* bytes, const TKeyLess& less,
                        std::vector<uint32_t>& places) {
  using Item = TBulkInsertInfo::Item;
  const size_t n = items.size();
  const size_t most = n / 8;
  if (most < 2) return false;
  // The distinct keys by the hash of their bytes: their number plus one
  // in a table of twice the most that may be found, 0 where free.
  size_t slots = 1;
  while (slots < 2 * most) slots *= 2;
  std::vector<uint32_t> table(slots, 0);
  std::vector<uint32_t> firsts;  // the first item of each distinct key
  places.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Item& item = items[i];
    const uint8_t* key = bytes + item.Offset + 4;
    const size_t key_size = item.Size - 4u;
    size_t slot = static_cast<size_t>(KeyBytesHash(key, key_size)) & (slots - 1);
    for (;; slot = (slot + 1) & (slots - 1)) {
      const uint32_t found = table[slot];
      if (found == 0) {
        if (firsts.size() >= most) return false;
        firsts.push_back(static_cast<uint32_t>(i));
        table[slot] = static_cast<uint32_t>(firsts.size());
        places[i] = static_cast<uint32_t>(firsts.size() - 1);
        break;
      }
      const Item& first = items[firsts[found - 1]];
      if (first.Size == item.Size && std::memcmp(bytes + first.Offset + 4, key, key_size) == 0) {
        places[i] = found - 1;
        break;
      }
    }
  }
  // One entry of each distinct key, record number 0.
  const size_t distinct = firsts.size();
  std::vector<uint8_t> key_bytes;
  std::vector<Item> keys(distinct);
  for (size_t d = 0; d < distinct; ++d) {
    keys[d] = items[firsts[d]];
    keys[d].Offset = static_cast<uint32_t>(key_bytes.size());
    key_bytes.insert(key_bytes.end(), 4, 0);
    const uint8_t* key = bytes + items[firsts[d]].Offset + 4;
    key_bytes.insert(key_bytes.end(), key, key + keys[d].Size - 4);
  }
  std::vector<uint32_t> sorted(distinct);
  for (size_t d = 0; d < distinct; ++d) sorted[d] = static_cast<uint32_t>(d);
  const uint8_t* key_base = key_bytes.data();
  const auto key_less = [&](uint32_t x, uint32_t y) { return less(key_base, keys[x], keys[y]); };
  std::sort(sorted.begin(), sorted.end(), key_less);
  // Each distinct key's rank, those the collation holds equal sharing one,
  // and the first place of each rank.
  std::vector<uint32_t> rank(distinct);
  std::vector<uint32_t> starts;
  for (size_t at = 0; at < distinct; ++at) {
    if (at == 0 || key_less(sorted[at - 1], sorted[at])) starts.push_back(0);
    rank[sorted[at]] = static_cast<uint32_t>(starts.size() - 1);
  }
  for (size_t i = 0; i < n; ++i) ++starts[rank[places[i]]];
  uint32_t at = 0;
  for (uint32_t& start : starts) at += std::exchange(start, at);
  for (size_t i = 0; i < n; ++i) places[i] = starts[rank[places[i]]]++;
  // Item i goes to places[i]: each cycle of the moves is followed once.
  for (size_t i = 0; i < n; ++i) {
    while (places[i] != i) {
      const uint32_t to = places[i];
      std::swap(items[i], items[to]);
      std::swap(places[i], places[to]);
    }
  }
  return true;
}

}  // namespace

int16_t TVazRelation::ErzeugeIndexFile(TVazIndexNo index_no, int32_t capacity, TVazProgressFunc prog_fun,
                                       bool repair, bool refuse_duplicates, TVazIndexBuildRoom* room) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  // A closed index has its definition again once it is open: a repair opens
  // it before looking at the definition.
  if (repair && index_file != nullptr && !CheckIndexOpen(index_no, false)) return -kVazInternalErrorCode;
  if (index_file == nullptr || index_file->IndexDef() == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  // A build that fails on a write of the file says which file and why, as
  // every other failed write does.
  ForgetWriteFailure();
  auto reported = [this](int16_t r) {
    const TVazWriteFailure& failure = LastWriteFailure();
    if (r >= 0 || failure.FileName.empty()) return r;
    return FServices->SetLastError(FileWriteError(failure.FileName, failure.SystemError));
  };
  int16_t result = 0;
  if (!repair) {
    if (capacity < 1) capacity = GetCapacity();
    result = index_file->NewStorage(static_cast<uint16_t>(Level()), index_file->CalcPageSizeForCapacity(capacity));
    if (result < 0) return reported(result);
    if (!CheckIndexDefinition(*index_file->IndexDef())) return -kVazInternalErrorCode;
  } else {
    if (!CheckIndexOpen(index_no, false)) return -kVazInternalErrorCode;
    result = index_file->Clear_Index();
    if (result < 0) return result;
  }
  result = repair ? WaitWrite() : WaitRead();
  if (result < 0) return result;

  const TVazSortDef& def = *index_file->IndexDef();
  const int32_t batch_limit = FIndexBuildBatchLimit;
  std::optional<TVazIndexBuildRoom> own_room;
  if (room == nullptr) room = &own_room.emplace();
  TBulkInsertInfo info(index_no, room->Parts());
  TKeyOrder order;
  const TStrCmpOptions options = TStrCmpOptions::FromByte(0);
  std::vector<uint8_t> search;
  // Equal keys lie side by side in a sorted batch; an entry of a later
  // batch is looked for among those the tree already holds.
  auto refuse_duplicate = [&](const uint8_t* entry, uint16_t size, bool first_batch) {
    bool duplicate = false;
    if (first_batch) {
      // Heads that tell the two apart settle it without the full test.
      const TBulkInsertInfo::Item* before = info.Next >= 2 ? &info.Items[info.Next - 2] : nullptr;
      duplicate = before != nullptr && QuickHeadOrder(*before, info.Items[info.Next - 1], info.HeadOptions) == 0 &&
                  IsSameIndexKey(info.Bytes.data() + before->Offset + 4, entry + 4, def);
    } else {
      search.assign(static_cast<size_t>(std::max(index_file->IndSize(), static_cast<int32_t>(size))), 0);
      // From below every record number of an equal key.
      std::memcpy(search.data() + 4, entry + 4, size - 4u);
      const int16_t found = index_file->Suche_Index(search.data());
      if (found < 0) throw EVazEngine(static_cast<int16_t>(-found), index_file->Name());
      duplicate = found == 0 && IsSameIndexInfo(entry, search.data(), def);
    }
    if (duplicate) throw EVazEngine(kErrNotUnique, CalcIndexSpecification(def, true, false, 0, false));
  };
  auto feeder = [&](TObject*, void* item, uint16_t& item_size, bool& ordered) {
    if (info.Next >= info.Items.size()) {
      if (info.AllRead) return false;
      info.Bytes.clear();
      info.Items.clear();
      info.Next = 0;
      // The batch's bytes and places are reserved once and the batch ends
      // before either would have to grow: growing copies them and holds
      // twice as much for a moment, the peak of the whole build. Keys of
      // varying size are mostly shorter than the longest, so more places
      // than the longest keys would fill are reserved: the reservation
      // costs address space only, memory is taken as the places are filled.
      const size_t entry_bytes = static_cast<size_t>(std::max(def.Size(), 0)) + 4;
      const size_t records = static_cast<size_t>(std::max(RecordCount(), 1));
      const size_t batch_bytes =
          std::min(records * entry_bytes, static_cast<size_t>(std::max(batch_limit, 0)) + entry_bytes);
      // The batch ends at these counts, not at the room's capacity: memory
      // an earlier build left larger makes no batch larger.
      const size_t batch_items = std::min(records, batch_bytes / 4 + 1);
      info.Bytes.reserve(batch_bytes);
      info.Items.reserve(batch_items);
      // Neither the definition nor the table changes during the sort: its
      // order is made ready once, not looked over again for every comparison.
      const TVglPlainLess plain = PlainIndexLess(def, order);
      const bool heads = plain.Less != nullptr && !order.Parts.empty() && order.Parts[0].ShortText;
      // A key of one small whole number is sorted by its rank where the
      // records come in ascending numbers, the order of equal keys.
      const bool ranks = plain.Less != nullptr && order.OneInt && !order.OneText && order.Parts[0].IntBytes <= 4;
      bool ascending = true;
      int32_t rec_no = info.FirstBatch ? GetFirstRecordNo() : GetNextRecordNo(info.RecNo);
      int64_t key_bytes = 0;
      // The limit counts each key's place in the batch with it: a million
      // short keys would otherwise hold half as much again as the keys.
      const auto place_bytes = [&info] {
        return static_cast<int64_t>(info.Items.size() * sizeof(TBulkInsertInfo::Item));
      };
      while (rec_no > 0 && key_bytes + place_bytes() < batch_limit && info.Items.size() < batch_items &&
             info.Bytes.size() + entry_bytes <= batch_bytes) {
        const int16_t key_size = CalcIndexInfo(ReadForBuild(*this, info, rec_no, def), def, rec_no, *info.Entry);
        if (key_size < 0) throw CreateInternalError();
        const auto* entry = reinterpret_cast<const uint8_t*>(info.Entry.get());
        TBulkInsertInfo::Item& item = info.Items.emplace_back();
        item.Offset = static_cast<uint32_t>(info.Bytes.size());
        item.Size = static_cast<uint16_t>(key_size + 4);
        if (heads) {
          SetHead(item, entry, order.Parts[0]);
        } else {
          item.Quick = false;
          if (ranks) item.Head[0] = IntRank(entry, order);
        }
        ascending = ascending && (info.Items.size() == 1 || rec_no > info.RecNo);
        info.Bytes.insert(info.Bytes.end(), entry, entry + key_size + 4);
        key_bytes += key_size;
        info.RecNo = rec_no;
        rec_no = GetNextRecordNo(rec_no);
      }
      if (rec_no <= 0) info.AllRead = true;
      const uint8_t* bytes = info.Bytes.data();
      const TStrCmpOptions head_options = heads ? order.Parts[0].Options : TStrCmpOptions{};
      info.HeadOptions = head_options;
      const bool head_descending = heads && order.Items[0].Descending;
      // Where the key is that one text and the batch was read in ascending
      // record numbers, entries of the same whole text go by their places
      // in the batch, which is their record numbers' order: the sort need
      // not read the entries of the many equal keys of an index that need
      // not be unique.
      const bool equal_heads_by_place = heads && order.OneShortText && ascending;
      // The order of two entries at base: by_place lets their places decide
      // between equal texts where equal_heads_by_place holds.
      const auto less_in = [&](const uint8_t* base, const TBulkInsertInfo::Item& x, const TBulkInsertInfo::Item& y,
                               bool by_place) {
        if (const int r = QuickHeadOrder(x, y, head_options); r != 0) return head_descending ? r > 0 : r < 0;
        if (by_place && SameWholeHead(x, y)) return x.Offset < y.Offset;
        const uint8_t* ex = base + x.Offset;
        const uint8_t* ey = base + y.Offset;
        // Keys of the same bytes are equal in every collation: they go by
        // record number, as IndexLess would put them after walking every
        // level. Equal keys are common in an index that need not be unique.
        if (x.Size == y.Size && std::memcmp(ex + 4, ey + 4, x.Size - 4u) == 0) {
          int32_t nx = 0;
          int32_t ny = 0;
          std::memcpy(&nx, ex, 4);
          std::memcpy(&ny, ey, 4);
          return nx < ny;
        }
        if (plain.Less != nullptr) return plain.Less(plain.Context, ex, ey);
        bool unique = false;
        return IndexLess(ex, ey, unique, options, def, order);
      };
      const auto less = [&](const TBulkInsertInfo::Item& x, const TBulkInsertInfo::Item& y) {
        return less_in(bytes, x, y, equal_heads_by_place);
      };
      // Entries of distinct keys, all of one record number: keys the
      // collation holds equal are less neither way.
      const auto key_less = [&](const uint8_t* base, const TBulkInsertInfo::Item& x, const TBulkInsertInfo::Item& y) {
        return less_in(base, x, y, false);
      };
      // Keys that grow with the records (codes and numbers given out in
      // turn) come in order already: one look over them spares the sort,
      // and it stops at the first pair out of order.
      if (!std::is_sorted(info.Items.begin(), info.Items.end(), less)) {
        if (ranks && ascending)
          SortByRank(info.Items, info.Order, info.Scratch);
        else if (!ascending || !SortByDistinctKeys(info.Items, bytes, key_less, info.Order))
          std::sort(info.Items.begin(), info.Items.end(), less);
      }
      info.InFirstBatch = info.FirstBatch;
      info.FirstBatch = false;
    }
    // The entries of the first batch each go after all those handed out
    // before; a later batch does not continue the order of the earlier ones.
    // Where a later batch looks for duplicates in the tree, the first one's
    // entries must be there already: none waits in a run.
    ordered = info.InFirstBatch && (info.AllRead || !refuse_duplicates);
    if (info.Next >= info.Items.size()) return false;
    // The sorted places lead all over the batch: the entry a few steps on
    // is fetched while the tree takes this one.
    constexpr size_t kFetchAhead = 8;
    if (info.Next + kFetchAhead < info.Items.size())
      __builtin_prefetch(info.Bytes.data() + info.Items[info.Next + kFetchAhead].Offset);
    const TBulkInsertInfo::Item& next = info.Items[info.Next++];
    if (refuse_duplicates) refuse_duplicate(info.Bytes.data() + next.Offset, next.Size, info.InFirstBatch);
    std::memcpy(item, info.Bytes.data() + next.Offset, next.Size);
    item_size = next.Size;
    return true;
  };
  result = index_file->BulkInsert(&info, RecordCount(), feeder, prog_fun);

  const int16_t flushed = index_file->Flush();
  const int16_t closed = index_file->Close(true);
  // Taken before the end of the lock, whose flush starts a record of its own.
  const int16_t failed = result < 0 ? reported(result) : flushed < 0 ? reported(flushed) : reported(closed);
  if (repair)
    EndWrite();
  else
    EndRead();
  return failed < 0 ? failed : result;
}

int16_t TVazRelation::OpenIndexFile(TVazIndexNo index_no) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return ErrorResult(kVazInternalErrorCode, {});
  auto lost = [&] { return RecordError(95, FormatArgs{FormatArg(index_file->Name())}); };
  if (index_file->IsOpen) return 0;
  if (index_file->IsLost) return lost();
  int16_t r = WaitRead();
  if (r < 0) return r;
  if (index_file->IsOpen || index_file->IsLost) {
    EndRead();
    return index_file->IsOpen ? 0 : lost();
  }
  try {
    r = index_file->Open();
    EndRead();
    TVazSortDef* def = index_file->IndexDef();
    if (r == 0 && def != nullptr && def->IsCalculated && def->Calculation() != nullptr) {
      def->Calculation()->Prepare(FRltnIdx, 0);
      AdjustCalcResultType(*def->Calculation());
    }
    // The stored entry size sizes every copy of an entry: it must be the
    // one the definition gives.
    if (r == 0 && (def == nullptr || !CheckIndexDefinition(*def) || def->Size() != SortDefKeySize(*def, Level()))) {
      index_file->Close(false);
      index_file->IsLost = true;
      r = RecordError(28, FormatArgs{FormatArg(index_file->Name())});
    }
    bool rebuild = false;
    if (index_file->IsAutomatic()) {
      if (r == -28) {
        std::unique_ptr<TVazSortDef> sys_def = SysIndexDef(SysIndexType(index_file->Name()));
        if (sys_def != nullptr && index_file->SetIndexDefinition(std::move(sys_def)) == 0) {
          index_file->IsLost = false;
          rebuild = true;
        }
      } else if (r == -37 || r == -2 || r == -1) {
        rebuild = true;
      }
    }
    if (rebuild) {
      const bool read_only = index_file->ReadOnly();
      index_file->SetReadOnly(false);
      index_file->IsLost = false;
      r = ErzeugeIndexFile(index_no, GetCapacity(), nullptr, false);
      index_file->SetReadOnly(read_only);
      // The build closes the file; the caller asked for it open.
      if (r >= 0) r = index_file->Open();
      if (r < 0) {
        index_file->Close(false);
        index_file->IsLost = true;
      }
    }
  } catch (const EVazEngine& e) {
    index_file->Close(false);
    index_file->IsOpen = false;
    index_file->IsLost = true;
    return FServices->SetLastError(e);
  }
  return r;
}

bool TVazRelation::CheckIndexOpen(TVazIndexNo index_no, bool) {
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) return false;
  if (!index_file->IsOpen) OpenIndexFile(index_no);
  return index_file->IsOpen;
}

void TVazRelation::CheckIndexOpen(TVazIndexNo index_no) {
  if (!CheckIndexOpen(index_no, true)) throw CreateInternalError();
}

}  // namespace vaz
