// The pages of a B+ tree: the searches within a page, and the inner and leaf
// pages' entries, moves and merges.

#include "engine/foundation/bplus_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/foundation/bplus_page_layout.h"
#include "engine/foundation/client_storage.h"
#include "engine/foundation/short_text_order.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

void Store16(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint16_t>(value);
  std::memcpy(p, &v, 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages

TVazBPlusPage::TVazBPlusPage(std::unique_ptr<TVazStoragePageSite> PageSite, const TVglFun* CompareFunction,
                             const void* CompareParam, uint16_t ItemOffset)
    : FOnIsLess(CompareFunction),
      FIsLessParameter(CompareParam),
      FStoragePage(std::move(PageSite)),
      FItemOffset(ItemOffset) {}

TVazBPlusPage::~TVazBPlusPage() = default;

void TVazBPlusPage::CreatePage(int32_t PageNo) {
  FStoragePage->InitPage(PageNo);
  InitializePage();
}

void TVazBPlusPage::LoadOtherPage(int32_t PageNo) {
  FStoragePage->LoadPage(PageNo);
  // A page checked as a page of this kind and not written to since (but by
  // the tree itself) needs no second check.
  const int32_t kind = CheckKind();
  if (FStoragePage->PageChecked(kind)) return;
  // A count or an end of entries outside the page would lead every access
  // astray.
  const int32_t count = Count();
  const int32_t directory = PageSize() - 2 - 2 * count;
  bool damaged = directory < FItemOffset;
  // Each entry ends where the next begins: the ends must not go back. Every
  // page a search passes is checked, so the loop reads the directory
  // straight and without a branch per entry.
  if (!damaged) {
    const uint8_t* slot = Memory() + PageSize() - 2;
    int32_t start = FItemOffset;
    uint32_t bad = 0;
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t end = Load16(slot - 2 * i);
      bad |= static_cast<uint32_t>(end < start) | static_cast<uint32_t>(end > directory);
      start = end;
    }
    damaged = bad != 0;
  }
  // Entries out of order in a leaf would make searches miss them and walks
  // answer wrongly: equal ones may follow each other, no entry may follow
  // a greater one.
  if (!damaged && kind == CheckKind(true) && count > 1) {
    const TVglReadyLess less(*FOnIsLess, FIsLessParameter, PlainLess());
    for (int32_t i = 1; i < count && !damaged; ++i) damaged = less(Entry(i), Entry(i - 1));
  }
  if (damaged) {
    FStoragePage->UnloadPage();
    throw Exception("B+ tree page " + std::to_string(PageNo) + " is damaged");
  }
  FStoragePage->SetPageChecked(kind);
}

void TVazBPlusPage::UnloadPage() { FStoragePage->UnloadPage(); }

void TVazBPlusPage::InitializePage() { FStoragePage->WriteInt16(PageSize() - 2, 0); }

void TVazBPlusPage::SetCount(int32_t Value) {
  Store16(Memory() + PageSize() - 2, Value);
  Modified();
}

int32_t TVazBPlusPage::CheckKind() const { return CheckKind(FItemOffset == kLeafItemOffset); }

void TVazBPlusPage::Modified() {
  // The tree's own changes keep the layout sound.
  FStoragePage->ModifyAs(CheckKind());
}

void TVazBPlusPage::SetEntryEnd(int32_t Index, int32_t Offset) {
  Store16(Memory() + PageSize() - 2 - 2 * (Index + 1), Offset);
}

uint16_t TVazBPlusPage::GetKeySize(int32_t /*KeyIndex*/) { return 0; }

int32_t TVazBPlusPage::Fill() {
  const int32_t count = Count();
  return (EntryOffset(count) + 2 * count + 2) * 100 / PageSize();
}

bool TVazBPlusPage::IsLess(const void* X, const void* Y) {
  TVglOptions options = 0;
  bool equal = false;
  return (*FOnIsLess)(X, Y, FIsLessParameter, options, equal);
}

namespace {

// The entries a binary search may probe after Mid are asked for while Mid
// is compared: the probes of a search land far apart in the page. These
// hints are inlined by force: a call of a function that only hints has no
// effect the compiler must keep, and it drops the call, hints and all.
[[gnu::always_inline]] inline void PrefetchProbes(const RawPage& page, int32_t Lo, int32_t Mid, int32_t Hi) {
  const int32_t below = (Lo + Mid) / 2;
  const int32_t above = (Mid + Hi) / 2;
  if (below > Lo) __builtin_prefetch(page.Entry(below));
  if (above > Mid) __builtin_prefetch(page.Entry(above));
}

// Pages up to this size are asked for whole before a cold search (see
// PrefetchPage).
constexpr int32_t kWholePage = 8192;

// A page of a tree larger than the processor's caches is seldom in them
// when a search comes, and each probe would wait for its directory slot,
// then for its entry, one after the other. A page of a few kilobytes is
// asked for whole before the first probe: its lines come in together. Of a
// larger one, the directory slots of the first rounds of the search.
[[gnu::always_inline]] inline void PrefetchPage(const RawPage& page, int32_t count) {
  constexpr int32_t kLine = 64;
  if (page.page_size <= kWholePage) {
    // Eight hints a round: the loop's own count and test would otherwise
    // cost more than the hints.
#pragma GCC unroll 8
    for (int32_t at = 0; at < page.page_size; at += kLine) __builtin_prefetch(page.mem + at);
    return;
  }
  // A damaged count is caught elsewhere; it must not lead the hints astray.
  count = std::clamp(count, 0, page.page_size / 2 - 1);
  const uint8_t* const slots_end = page.mem + page.page_size - 2;  // the count's place
  for (int32_t parts = 2; parts <= 16; parts *= 2) {
    for (int32_t k = 1; k < parts; k += 2) __builtin_prefetch(slots_end - 2 * (int64_t{count} * k / parts + 1));
  }
}

// The number of entries of the page for which GoesLeft(entry) is false,
// where it is false for a first run of entries and true for the rest.
// `cold`: the page is not known to be in the processor's caches, and is
// asked for ahead.
template <typename GoesLeft>
int32_t PartitionPoint(const RawPage& page, bool cold, GoesLeft goes_left) {
  int32_t lo = -1;
  int32_t hi = page.Count();
  if (cold) PrefetchPage(page, hi);
  // A page of a few kilobytes was asked for whole when its search is cold,
  // and is mostly in the processor's caches when it was searched just
  // before: hints for the next probes would only cost their directory
  // reads. Those of a larger page are asked for as the search goes.
  const bool hint_probes = page.page_size > kWholePage;
  while (lo + 1 < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (hint_probes) PrefetchProbes(page, lo, mid, hi);
    if (goes_left(page.Entry(mid))) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace

TVglPlainLess TVazBPlusPage::PlainLess() {
  if (FReady != nullptr && FReady->Less != nullptr) return *FReady;
  if (FPrepareLess == nullptr || !*FPrepareLess) return {};
  return (*FPrepareLess)(FIsLessParameter);
}

int32_t TVazBPlusPage::UpperBound(const void* Key) { return UpperBound(TVazBPlusSearchKey(Key, PlainLess())); }

int32_t TVazBPlusPage::UpperBound(const TVazBPlusSearchKey& Key, TBefore* Before) {
  // The page's memory and size are looked up once, not for every probe.
  const RawPage page(*FStoragePage, FItemOffset);
  const bool cold = SearchIsCold(page.mem);
  const TVglPlainLess& plain = Key.Plain;
  const void* const key = Key.Key;
  TBefore before = TBefore::Unknown;
  int32_t bound = 0;
  if (Key.HasText) {
    // The texts order the key against an entry three ways: the last entry
    // found not greater than the key is known less or equal without a
    // test, unless the full test had to decide it.
    bound = PartitionPoint(page, cold, [&](const uint8_t* entry) {
      const int r = Key.Text.Compare(entry);
      if (r == TVglShortTextKey::kUndecided) {
        const bool left = plain.Less(plain.Context, key, entry);
        if (!left) before = TBefore::Unknown;
        return left;
      }
      if (r >= 0) before = r == 0 ? TBefore::Equal : TBefore::Less;
      return r < 0;
    });
  } else if (plain.Less != nullptr) {
    bound = PartitionPoint(page, cold, [&](const uint8_t* entry) { return plain.Less(plain.Context, key, entry); });
  } else {
    bound = PartitionPoint(page, cold, [&](const uint8_t* entry) { return IsLess(key, entry); });
  }
  if (Before != nullptr) *Before = bound > 0 ? before : TBefore::Unknown;
  return bound;
}

int32_t TVazBPlusPage::LowerBound(const void* Key) {
  const RawPage page(*FStoragePage, FItemOffset);
  const bool cold = SearchIsCold(page.mem);
  if (const TVglPlainLess plain = PlainLess(); plain.Less != nullptr) {
    if (TVglShortTextKey key; plain.ShortText != nullptr && key.Read(*plain.ShortText, Key)) {
      return PartitionPoint(page, cold, [&](const uint8_t* entry) {
        const int r = key.Compare(entry);
        return r == TVglShortTextKey::kUndecided ? !plain.Less(plain.Context, entry, Key) : r <= 0;
      });
    }
    return PartitionPoint(page, cold, [&](const uint8_t* entry) { return !plain.Less(plain.Context, entry, Key); });
  }
  return PartitionPoint(page, cold, [&](const uint8_t* entry) { return !IsLess(entry, Key); });
}

void TVazBPlusPage::GetItem(int32_t KeyIndex, void* Item, int32_t MaxItemSize) {
  const int32_t start = EntryOffset(KeyIndex);
  const int32_t size = EntryOffset(KeyIndex + 1) - start;
  std::memcpy(Item, Memory() + start, static_cast<size_t>(std::max(0, std::min(MaxItemSize, size))));
}

int32_t TVazBPlusPage::OpenGap(int32_t KeyIndex, int32_t Size) {
  const int32_t count = Count();
  uint8_t* mem = Memory();
  const int32_t start = EntryOffset(KeyIndex);
  const int32_t end = EntryOffset(count);
  std::memmove(mem + start + Size, mem + start, static_cast<size_t>(end - start));
  // The directory: entries KeyIndex.. end Size bytes later, one slot on.
  // The slots grow downwards, so the moved ones are read at a higher
  // address than they are written to.
  uint8_t* const slot_of_end = mem + PageSize() - 4;  // entry i ends at slot_of_end - 2 * i
  for (int32_t i = count; i > KeyIndex; --i) {
    Store16(slot_of_end - 2 * i, Load16(slot_of_end - 2 * (i - 1)) + Size);
  }
  Store16(slot_of_end - 2 * KeyIndex, start + Size);
  Store16(mem + PageSize() - 2, count + 1);
  Modified();
  return start;
}

void TVazBPlusPage::DeleteKey(int32_t KeyIndex) {
  const int32_t count = Count();
  uint8_t* mem = Memory();
  const int32_t start = EntryOffset(KeyIndex);
  const int32_t next = EntryOffset(KeyIndex + 1);
  const int32_t size = next - start;
  std::memmove(mem + start, mem + next, static_cast<size_t>(EntryOffset(count) - next));
  for (int32_t i = KeyIndex + 1; i < count; ++i) SetEntryEnd(i - 1, EntryOffset(i + 1) - size);
  SetCount(count - 1);
}

void TVazBPlusPage::MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex) {
  const int32_t count = Count();
  const int32_t from = EntryOffset(FromIndex);
  RawPage target(Target, FItemOffset);
  std::memcpy(target.mem + FItemOffset, Memory() + from, static_cast<size_t>(EntryOffset(count) - from));
  const int32_t moved = count - FromIndex;
  for (int32_t j = 1; j <= moved; ++j) {
    Store16(target.mem + target.page_size - 2 - 2 * j, EntryOffset(FromIndex + j) - from + FItemOffset);
  }
  Store16(target.mem + target.page_size - 2, moved);
  Target.Modify();
  // Entries of a sound page, in their order, make a sound page: the target
  // needs no check of its own when it is next loaded.
  Target.SetPageChecked(CheckKind());
  SetCount(FromIndex);
}

void TVazBPlusPage::AppendItemsFrom(TVazStoragePageSite& Source) {
  const int32_t count = Count();
  const int32_t end = EntryOffset(count);
  RawPage source(Source, FItemOffset);
  const int32_t added = source.Count();
  std::memcpy(Memory() + end, source.mem + FItemOffset, static_cast<size_t>(source.Offset(added) - FItemOffset));
  for (int32_t j = 1; j <= added; ++j) SetEntryEnd(count + j - 1, end + source.Offset(j) - FItemOffset);
  SetCount(count + added);
}

// Inner pages --------------------------------------------------------------

TVazBPlusInnerPage::TVazBPlusInnerPage(std::unique_ptr<TVazStoragePageSite> PageSite,
                                       const TVglFun* CompareFunction, const void* CompareParam)
    : TVazBPlusPage(std::move(PageSite), CompareFunction, CompareParam, kInnerItemOffset) {}

uint16_t TVazBPlusInnerPage::GetKeySize(int32_t KeyIndex) {
  return static_cast<uint16_t>(EntryOffset(KeyIndex + 1) - EntryOffset(KeyIndex) - 4);
}

int32_t TVazBPlusInnerPage::GetChildPageNo(int32_t KeyIndex) {
  Count();  // binds the cursor again when its tile went
  return KeyIndex == 0 ? Load32(Memory()) : Load32(Memory() + EntryOffset(KeyIndex) - 4);
}

void TVazBPlusInnerPage::SetChildPageNo(int32_t PageNo) { FStoragePage->WriteInt32(0, PageNo); }

int32_t TVazBPlusInnerPage::FindFollowUpPage(const TVazBPlusSearchKey& Key) { return GetChildPageNo(UpperBound(Key)); }

int32_t TVazBPlusInnerPage::ChildPosition(int32_t PageNo) {
  const int32_t count = Count();  // binds the cursor again when its tile went
  const uint8_t* memory = Memory();
  if (Load32(memory) == PageNo) return 0;
  for (int32_t i = 1; i <= count; ++i) {
    if (Load32(memory + EntryOffset(i) - 4) == PageNo) return i;
  }
  return -1;
}

void TVazBPlusInnerPage::MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex) {
  // The child right of entry FromIndex - 1 leads the target page.
  Target.WriteInt32(0, GetChildPageNo(FromIndex));
  TVazBPlusPage::MoveItemsTo(Target, FromIndex);
}

bool TVazBPlusInnerPage::CanInsert(uint16_t KeySize) {
  const int32_t count = Count();
  return PageSize() - 2 * count - EntryOffset(count) - 2 >= KeySize + 6;
}

bool TVazBPlusInnerPage::CanMerge(uint16_t ParentKeySize, TVazStoragePageSite& PageSite) {
  const int32_t count = Count();
  const RawPage right(PageSite, kInnerItemOffset);
  const int32_t right_count = right.Count();
  return PageSize() >= ParentKeySize + EntryOffset(count) + (right.Offset(right_count) - 4) +
                           2 * (count + right_count) + 8;
}

void TVazBPlusInnerPage::InsertKey(int32_t KeyIndex, const void* Key, const void* Data, uint16_t KeySize) {
  const int32_t start = OpenGap(KeyIndex, KeySize + 4);
  std::memcpy(Memory() + start, Key, KeySize);
  std::memcpy(Memory() + start + KeySize, Data, 4);
}

// Leaf pages ---------------------------------------------------------------

TVazBPlusLeafPage::TVazBPlusLeafPage(std::unique_ptr<TVazStoragePageSite> PageSite, const TVglFun* CompareFunction,
                                     const void* CompareParam, uint16_t ValueSize)
    : TVazBPlusPage(std::move(PageSite), CompareFunction, CompareParam, kLeafItemOffset), FValueSize(ValueSize) {
  FWorkPageSite = FStoragePage->CreateSibling();
}

TVazBPlusLeafPage::~TVazBPlusLeafPage() = default;

uint16_t TVazBPlusLeafPage::GetKeySize(int32_t KeyIndex) {
  return static_cast<uint16_t>(EntryOffset(KeyIndex + 1) - EntryOffset(KeyIndex) - FValueSize);
}

void TVazBPlusLeafPage::GetKey(int32_t KeyIndex, void* Key) {
  std::memcpy(Key, Entry(KeyIndex), GetKeySize(KeyIndex));
}

int32_t TVazBPlusLeafPage::PrevPage() { return FStoragePage->ReadInt32(0); }

int32_t TVazBPlusLeafPage::NextPage() { return FStoragePage->ReadInt32(4); }

void TVazBPlusLeafPage::InitializePage() {
  TVazBPlusPage::InitializePage();
  FStoragePage->WriteInt32(0, 0);
  FStoragePage->WriteInt32(4, 0);
}

void TVazBPlusLeafPage::MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex) {
  // The target comes right after this leaf.
  const int32_t next = NextPage();
  Target.WriteInt32(0, PageNo());
  Target.WriteInt32(4, next);
  if (next != 0) SetPrevPageOf(next, Target.PageNo());
  FStoragePage->WriteInt32(4, Target.PageNo());
  TVazBPlusPage::MoveItemsTo(Target, FromIndex);
}

void TVazBPlusLeafPage::AppendItemsFrom(TVazStoragePageSite& Source) {
  TVazBPlusPage::AppendItemsFrom(Source);
  const int32_t next = Source.ReadInt32(4);
  FStoragePage->WriteInt32(4, next);
  // The leaf after the source now follows this one.
  if (next != 0) SetPrevPageOf(next, PageNo());
}

void TVazBPlusLeafPage::SetPrevPageOf(int32_t PageNo, int32_t Previous) {
  FWorkPageSite->LoadPage(PageNo);
  // A new link leaves the entries as they were: a leaf checked before is
  // still sound.
  const int32_t kind = CheckKind(true);
  const bool checked = FWorkPageSite->PageChecked(kind);
  FWorkPageSite->WriteInt32(0, Previous);
  if (checked) FWorkPageSite->SetPageChecked(kind);
  FWorkPageSite->UnloadPage();
}

bool TVazBPlusLeafPage::CanInsert(uint16_t KeySize) { return Room() >= EntryCost(KeySize); }

bool TVazBPlusLeafPage::CanMerge(uint16_t /*ParentKeySize*/, TVazStoragePageSite& PageSite) {
  const int32_t count = Count();
  const RawPage right(PageSite, kLeafItemOffset);
  const int32_t right_count = right.Count();
  return PageSize() >= EntryOffset(count) + (right.Offset(right_count) - 8) + 2 * (count + right_count) + 2;
}

void TVazBPlusLeafPage::InsertKey(int32_t KeyIndex, const void* Key, const void* /*Data*/, uint16_t KeySize) {
  const int32_t start = OpenGap(KeyIndex, KeySize + FValueSize);
  std::memcpy(Memory() + start, Key, KeySize);
}

int32_t TVazBPlusLeafPage::Room() {
  const int32_t count = Count();
  return PageSize() - 2 * count - EntryOffset(count) - 2;
}

void TVazBPlusLeafPage::AppendKeys(const uint8_t* Keys, const uint16_t* Sizes, int32_t Length, size_t Stride) {
  const int32_t count = Count();
  uint8_t* mem = Memory();
  int32_t end = EntryOffset(count);
  for (int32_t i = 0; i < Length; ++i) {
    const uint16_t size = Sizes[i];
    std::memcpy(mem + end, Keys + Stride * static_cast<size_t>(i), size);
    end += size + FValueSize;
    SetEntryEnd(count + i, end);
  }
  SetCount(count + Length);
}

}  // namespace vaz
