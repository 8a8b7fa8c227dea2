#include "engine/foundation/btree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

// Engine messages the tree raises.
constexpr int16_t kMsgCannotDelete = 5;
constexpr int16_t kMsgWriteIndex = 90;
constexpr int16_t kMsgCapacity = 171;
// The most entries of a leaf a walk of runs looks over before it hands
// them out.
constexpr int32_t kLongestStretch = 1024;

int32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}
int32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store32(uint8_t* p, int32_t value) { std::memcpy(p, &value, 4); }
void Store16(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint16_t>(value);
  std::memcpy(p, &v, 2);
}

// Raised inside an operation when a page cannot be used; the operation
// turns it into its own failure.
struct PageFailure {};

// An entry of a one-number order (TVglOneIntOrder) as its comparisons read
// it: a null has no number (0 here) and comes before every number.
struct OneIntEntry {
  int64_t Number;
  int32_t RecNo;
  bool Present;
};

template <int8_t Bytes, bool NullByte>
OneIntEntry ReadOneInt(const void* entry) {
  const auto* bytes = static_cast<const uint8_t*>(entry);
  OneIntEntry read{0, Load32(bytes), true};
  const uint8_t* number = bytes + 4;
  if constexpr (NullByte) {
    read.Present = number[0] != 0;
    if (!read.Present) return read;
    ++number;
  }
  if constexpr (Bytes == 2) {
    int16_t v;
    std::memcpy(&v, number, sizeof v);
    read.Number = v;
  } else if constexpr (Bytes == 4) {
    int32_t v;
    std::memcpy(&v, number, sizeof v);
    read.Number = v;
  } else {
    std::memcpy(&read.Number, number, sizeof read.Number);
  }
  return read;
}

// The order of TVglOneIntOrder: by presence, then by number (reversed for
// a descending order), then by record number.
inline bool OneIntLess(const OneIntEntry& x, const OneIntEntry& y, bool descending) {
  if (x.Present != y.Present) return descending ? x.Present : y.Present;
  if (x.Number != y.Number) return descending ? x.Number > y.Number : x.Number < y.Number;
  return x.RecNo < y.RecNo;
}

template <int8_t Bytes, bool NullByte>
bool OneIntOrderLess(const void* context, const void* x, const void* y) {
  const bool descending = static_cast<const TVglOneIntOrder*>(context)->Descending;
  return OneIntLess(ReadOneInt<Bytes, NullByte>(x), ReadOneInt<Bytes, NullByte>(y), descending);
}

template <bool NullByte>
decltype(TVglPlainLess::Less) OneIntOrderLessOf(int8_t bytes) {
  switch (bytes) {
    case 2:
      return &OneIntOrderLess<2, NullByte>;
    case 4:
      return &OneIntOrderLess<4, NullByte>;
    default:
      return &OneIntOrderLess<8, NullByte>;
  }
}

}  // namespace

decltype(TVglPlainLess::Less) OneIntPlainLess(const TVglOneIntOrder& Order) {
  return Order.NullByte ? OneIntOrderLessOf<true>(Order.Bytes) : OneIntOrderLessOf<false>(Order.Bytes);
}

TVazBTree::TVazBTree(TVazClientStorage* Storage, uint16_t Version, uint16_t Offset, TVglFun CompareFunc)
    : FOffset(static_cast<int16_t>(Offset)), FVersion(Version), FStorage(Storage), Less(std::move(CompareFunc)) {}

TVazBTree::~TVazBTree() { Close(); }

int32_t TVazBTree::CalcPageSizeFor(uint16_t Version, uint16_t MaxKeySize, int32_t Capacity) {
  const bool wide = Version > 3;
  const int64_t item = int64_t{MaxKeySize} + (wide ? 4 : 2);
  const int64_t max_page = wide ? 16777216 : 16384;
  const int64_t page_header = wide ? 6 : 4;
  const int64_t page_limit = wide ? 2147483647 : 65535;
  int64_t page = 4096;
  const auto can_double = [&] { return page * 2 <= max_page; };
  while (page < item + 8 && can_double()) page *= 2;
  while (page / item < 39 && can_double()) page *= 2;
  const auto capacity = [&] {
    const int64_t c = (page - page_header) / item * page_limit;
    return wide ? std::min<int64_t>(c, 2147483647) : c;
  };
  while (capacity() < 2 * int64_t{Capacity} && can_double()) page *= 2;
  return static_cast<int32_t>(page);
}

uint16_t TVazBTree::GetHeaderSize() {
  if (FVersion > 6) return 0;
  return WideFormat() ? 24 : 14;
}

int64_t TVazBTree::GetSize() { return FStorage->Size(); }

int32_t TVazBTree::CalcCapacity() {
  if (!WideFormat()) return FPageCapacity * 65535;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{FPageCapacity} * 2147483647, 2147483647));
}

int32_t TVazBTree::MaxItemCount() {
  const int64_t n = int64_t{FStorage->PageCount()} * FPageCapacity;
  return static_cast<int32_t>(std::min<int64_t>(n, 2147483647));
}

std::unique_ptr<TVazTreeBase> TVazBTree::Clone(TVazClientStorage* Storage) {
  auto tree = std::make_unique<TVazBTree>(Storage, FVersion, static_cast<uint16_t>(FOffset), Less);
  tree->FKeySize = FKeySize;
  tree->FDistinctPrefix = FDistinctPrefix;
  tree->FPrepareLess = FPrepareLess;
  return tree;
}

bool TVazBTree::IsOpen() const { return FHeaderPage != nullptr && FStorage->IsOpen(); }

// ---------------------------------------------------------------------------
// Header

void TVazBTree::SetOffsets() {
  if (WideFormat()) {
    FHeightOffset = static_cast<int16_t>(FOffset + 8);
    FPageCountOffset = static_cast<int16_t>(FOffset + 10);
    FNextPageOffset = static_cast<int16_t>(FOffset + 18);
  } else {
    FHeightOffset = static_cast<int16_t>(FOffset + 6);
    FPageCountOffset = static_cast<int16_t>(FOffset + 8);
    FNextPageOffset = FVersion == 3 ? static_cast<int16_t>(FPageSize - 2) : -1;
  }
  FItemCountOffset = PointerSize();
  FDataOffset = PointerSize() + 2;
}

int32_t TVazBTree::ReadHeaderField(int32_t Offset, bool Wide) {
  return Wide ? FHeaderPage->ReadInt32(Offset) : static_cast<uint16_t>(FHeaderPage->ReadInt16(Offset));
}

void TVazBTree::WriteHeaderField(int32_t Offset, int32_t Value, bool Wide) {
  if (Wide) {
    FHeaderPage->WriteInt32(Offset, Value);
  } else {
    FHeaderPage->WriteInt16(Offset, static_cast<int16_t>(Value));
  }
}

uint16_t TVazBTree::GetHeight() {
  if (!IsOpen()) return 0;
  return static_cast<uint16_t>(FHeaderPage->ReadInt16(FHeightOffset));
}

void TVazBTree::SetHeight(int32_t Value) { FHeaderPage->WriteInt16(FHeightOffset, static_cast<int16_t>(Value)); }

int32_t TVazBTree::HeaderPageCount() { return ReadHeaderField(FPageCountOffset, WideFormat()); }

void TVazBTree::SetHeaderPageCount(int32_t Value) { WriteHeaderField(FPageCountOffset, Value, WideFormat()); }

int32_t TVazBTree::FreePageHead() {
  if (FNextPageOffset < 0) return 0;
  return ReadHeaderField(FNextPageOffset, WideFormat());
}

void TVazBTree::SetFreePageHead(int32_t Value) {
  if (FNextPageOffset >= 0) WriteHeaderField(FNextPageOffset, Value, WideFormat());
}

void TVazBTree::MakeBuffers() {
  const size_t size = size_t{FKeySize} + 4;
  u.assign(size, 0);
  v.assign(size, 0);
  w.assign(size, 0);
  FSplitBuffer.assign(size * (size_t{FPageCapacity} + 1), 0);
}

void TVazBTree::FreePath() {
  for (PathSlot& slot : FPath) {
    slot.Site.reset();
    slot.PageNo = 0;
    slot.Pos = 0;
  }
  for (std::unique_ptr<TVazStoragePageSite>& site : FKeptSites) site.reset();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TVazBTree::New(int32_t PageSize, const void* CompareParam) {
  FreePath();
  const int32_t max_page = WideFormat() ? 16777216 : 16384;
  if (PageSize < 256 || PageSize > max_page) {
    FTreeError = kBTreeErrorSize;
    return;
  }
  FPageSize = PageSize;
  SetOffsets();
  FItemSize = static_cast<uint16_t>(FKeySize + PointerSize());
  FOrder = FVersion > 6 ? 0 : static_cast<int16_t>((PageSize - FDataOffset) / FItemSize / 2);
  if (FOrder <= 0) {
    FTreeError = kBTreeErrorSize;
    return;
  }
  FPageCapacity = static_cast<uint16_t>(2 * FOrder);
  FCompareParam = CompareParam;
  try {
    FStorage->SetPageSize(PageSize);
    if (FStorage->PageCount() > 1) FStorage->SetPageCount(1);
    FHeaderPage = FStorage->CreatePageSite();
    FHeaderPage->InitPage(0);
    const bool wide = WideFormat();
    WriteHeaderField(FOffset, PageSize, wide);
    FHeaderPage->WriteInt16(FOffset + (wide ? 4 : 2), static_cast<int16_t>(FKeySize));
    FHeaderPage->WriteInt16(FOffset + (wide ? 6 : 4), static_cast<int16_t>(FItemSize));
    SetHeight(0);
    SetHeaderPageCount(0);
    FHeaderPage->WriteInt16(FOffset + (wide ? 14 : 10), FOrder);
    FHeaderPage->WriteInt16(FOffset + (wide ? 16 : 12), static_cast<int16_t>(FPageCapacity));
    SetFreePageHead(0);
    if (wide) FHeaderPage->WriteInt16(FOffset + 22, 0);
    MakeBuffers();
  } catch (const Exception&) {
    FTreeError = kBTreeErrorWrite;
  }
}

void TVazBTree::Open(const void* CompareParam) {
  FreePath();
  FCompareParam = CompareParam;
  FHeaderPage = FStorage->CreatePageSite();
  FHeaderPage->LoadPage(0);
  const bool wide = WideFormat();
  FPageSize = ReadHeaderField(FOffset, wide);
  SetOffsets();
  FKeySize = static_cast<uint16_t>(FHeaderPage->ReadInt16(FOffset + (wide ? 4 : 2)));
  FItemSize = static_cast<uint16_t>(FHeaderPage->ReadInt16(FOffset + (wide ? 6 : 4)));
  FOrder = FHeaderPage->ReadInt16(FOffset + (wide ? 14 : 10));
  FPageCapacity = static_cast<uint16_t>(FHeaderPage->ReadInt16(FOffset + (wide ? 16 : 12)));
  // A damaged header would send every page access outside its page.
  const int32_t max_page = wide ? 16777216 : 16384;
  if (FPageSize < 256 || FPageSize > max_page || FItemSize != FKeySize + PointerSize() || FOrder <= 0 ||
      FPageCapacity != 2 * FOrder || FDataOffset + int64_t{FPageCapacity} * FItemSize > FPageSize) {
    FHeaderPage.reset();
    FTreeError = kBTreeErrorSize;
    throw Exception(std::string("BTree header is damaged"));
  }
  FStorage->SetPageSize(FPageSize);
  FHeaderPage->LoadPage(0);
  const int32_t page_count = HeaderPageCount();
  if (page_count != 0 && FStorage->PageCount() < page_count + 1) FTreeError = kBTreeErrorRead;
  MakeBuffers();
}

void TVazBTree::Close() {
  FTreeError = 0;
  FreePath();
  FHeaderPage.reset();
  u.clear();
  v.clear();
  w.clear();
  FSplitBuffer.clear();
}

void TVazBTree::Preload() {
  RequireOpen(IsOpen());
  const int32_t count = FStorage->PageCount();
  for (int32_t page = 1; page < count; ++page) FHeaderPage->LoadPage(page);
  FHeaderPage->LoadPage(0);
}

void TVazBTree::Flush() {
  RequireOpen(IsOpen());
  if (FStorage->ReadOnly()) return;
  FStorage->Flush();
  const int32_t pages = HeaderPageCount() + 1;
  // The file's tail beyond the tree's pages goes; a cut that fails is the
  // flush's failure, reported as any other.
  if (FTreeError == 0 && FStorage->PageCount() != pages) {
    FStorage->SetPageCount(pages);
    FStorage->Flush();
  }
}

void TVazBTree::Undo() { FStorage->Undo(); }

void TVazBTree::Update() {
  for (PathSlot& slot : FPath) {
    if (slot.Site) slot.Site->UnloadPage();
    slot.PageNo = 0;
  }
  for (std::unique_ptr<TVazStoragePageSite>& site : FKeptSites) site.reset();
  FStorage->Invalidate();
}

void TVazBTree::UpdateDir() { FStorage->UpdateDir(); }

void TVazBTree::Clear() {
  RequireOpen(IsOpen());
  FreePath();
  SetHeaderPageCount(0);
  SetFreePageHead(0);
  SetHeight(0);
}

void TVazBTree::ReadUserData(int32_t Offset, void* Data, int32_t Size) {
  FHeaderPage->CopyTo(FOffset + GetHeaderSize() + Offset, Data, 0, Size);
}

void TVazBTree::WriteUserData(int32_t Offset, const void* Data, int32_t Size) {
  FHeaderPage->CopyFrom(Data, 0, FOffset + GetHeaderSize() + Offset, Size);
}

// ---------------------------------------------------------------------------
// Pages on the path

bool TVazBTree::Load(int32_t Level, int32_t PageNo) {
  // A damaged height leads deeper than any tree can grow.
  if (Level < 0 || Level >= static_cast<int32_t>(FPath.size())) {
    FTreeError = kBTreeErrorPosition;
    return false;
  }
  PathSlot& slot = FPath[Level];
  if (Level > 0 && PageNo >= 1 && slot.Site && slot.Site->PageNo() != PageNo) SwapKeptSite(Level, PageNo);
  if (!slot.Site) slot.Site = FStorage->CreatePageSite();
  if (PageNo < 1) {
    FTreeError = kBTreeErrorRead;
    slot.Site->UnloadPage();
    slot.PageNo = 0;
    return false;
  }
  try {
    // Staying on the page costs no range test; a read binds the cursor
    // again when its tile went.
    if (slot.Site->PageNo() == PageNo) {
      slot.Site->ReadInt16(0);
    } else {
      slot.Site->LoadPage(PageNo);
    }
  } catch (const Exception&) {
    FTreeError = kBTreeErrorRead;
    slot.Site->UnloadPage();
    slot.PageNo = 0;
    return false;
  }
  slot.PageNo = PageNo;
  const int32_t count = Count(Level);
  bool damaged = count < 0 || count > FPageCapacity;
  // Entries out of order in a page would send searches astray and make
  // walks answer wrongly or never end. A page is checked once after it is
  // read; the tree's own changes keep it in order.
  if (!damaged && !slot.Site->PageChecked(kOrderCheck)) {
    // The owner's plain test, made ready once for the whole page.
    const TVglReadyLess less(Less, FCompareParam, &FPrepareLess);
    for (int32_t i = 2; i <= count && !damaged; ++i) damaged = less(Entry(Level, i), Entry(Level, i - 1));
    if (!damaged) slot.Site->SetPageChecked(kOrderCheck);
  }
  if (damaged) {
    FTreeError = kBTreeErrorPosition;
    slot.Site->UnloadPage();
    slot.PageNo = 0;
    return false;
  }
  return true;
}

void TVazBTree::SwapKeptSite(int32_t Level, int32_t PageNo) {
  std::unique_ptr<TVazStoragePageSite>& wanted = FKeptSites[static_cast<size_t>(PageNo % kKeptSites)];
  std::unique_ptr<TVazStoragePageSite> left = std::move(FPath[Level].Site);
  if (wanted && wanted->PageNo() == PageNo) FPath[Level].Site = std::move(wanted);
  // The site left goes where its page is looked for; the one it displaces
  // binds PageNo when nothing kept did, and is given up otherwise.
  const int32_t left_page = left->PageNo();
  if (left_page >= 1) std::swap(left, FKeptSites[static_cast<size_t>(left_page % kKeptSites)]);
  if (!FPath[Level].Site) {
    FPath[Level].Site = left ? std::move(left) : std::move(wanted);
  }
}

void TVazBTree::Changed(int32_t Level) {
  TVazStoragePageSite& site = Site(Level);
  site.Modify();
  site.SetPageChecked(kOrderCheck);
}

void TVazBTree::SetCount(int32_t Level, int32_t Value) {
  Store16(Mem(Level) + FItemCountOffset, Value);
  Changed(Level);
}

void TVazBTree::SetChild(int32_t Level, int32_t Index, int32_t PageNo) {
  uint8_t* p = Mem(Level) + (Index == 0 ? 0 : ItemOffset(Index));
  if (WideFormat()) {
    Store32(p, PageNo);
  } else {
    Store16(p, PageNo);
  }
  Changed(Level);
}

void TVazBTree::GetItem(int32_t Level, int32_t Index, uint8_t* Buffer) {
  Store32(Buffer, Child(Level, Index));
  std::memcpy(Buffer + 4, Entry(Level, Index), FKeySize);
}

void TVazBTree::WriteItem(int32_t Level, int32_t Index, const uint8_t* Buffer) {
  uint8_t* p = Mem(Level) + ItemOffset(Index);
  if (WideFormat()) {
    std::memcpy(p, Buffer, 4);
  } else {
    Store16(p, Load32(Buffer));
  }
  std::memcpy(p + PointerSize(), Buffer + 4, FKeySize);
}

void TVazBTree::PutItem(int32_t Level, int32_t Index, const uint8_t* Buffer) {
  WriteItem(Level, Index, Buffer);
  Changed(Level);
}

void TVazBTree::ShiftItems(int32_t Level, int32_t Index, int32_t Delta) {
  const int32_t count = Count(Level);
  if (Index > count) return;
  uint8_t* base = Mem(Level);
  std::memmove(base + ItemOffset(Index + Delta), base + ItemOffset(Index),
               size_t(count - Index + 1) * FItemSize);
  Changed(Level);
}

bool TVazBTree::IsLess(const void* X, const void* Y) {
  TVglOptions options = 0;
  bool equal = false;
  const bool less = Less(X, Y, FCompareParam, options, equal);
  FUnique = equal;
  return less;
}

void TVazBTree::CopyOut(const uint8_t* EntryPtr, void* Dest, uint16_t DestSize) const {
  CopyShort(Dest, EntryPtr, std::min<size_t>(FKeySize, DestSize));
}

// ---------------------------------------------------------------------------
// Searching

template <typename LessFn>
int32_t TVazBTree::SearchPageWith(int32_t Level, const void* Key, bool& Found, LessFn&& less) {
  Found = false;
  const int32_t count = Count(Level);
  if (count == 0) return 0;
  // The page stays where it is during the search: its entries are found
  // from the first one's place, a fixed stride apart.
  const uint8_t* const first = Entry(Level, 1);
  const size_t stride = FItemSize;
  const auto entry = [first, stride](int32_t index) { return first + static_cast<size_t>(index - 1) * stride; };
  int32_t lo = 1;
  int32_t hi = count;
  int32_t halvings = 0;
  do {
    const int32_t mid = (lo + hi) / 2;
    if (less(entry(mid), Key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
    if (++halvings > 100) {
      FTreeError = kBTreeErrorPosition;
      return 0;
    }
  } while (lo < hi);
  const int32_t m = hi;
  const uint8_t* const at = entry(m);
  if (less(Key, at)) return m - 1;
  Found = !less(at, Key);
  return m;
}

TVglPlainLess TVazBTree::PreparedLess() const { return FPrepareLess ? FPrepareLess(FCompareParam) : TVglPlainLess{}; }

int32_t TVazBTree::SearchPage(int32_t Level, const void* Key, bool& Found) {
  return SearchPage(Level, Key, Found, PreparedLess());
}

template <int8_t Bytes, bool NullByte>
int32_t TVazBTree::SearchPageOneInt(int32_t Level, const void* Key, bool& Found, bool Descending) {
  // The key is read once; each entry the search meets is read in place.
  const OneIntEntry key = ReadOneInt<Bytes, NullByte>(Key);
  return SearchPageWith(Level, Key, Found, [&](const void* x, const void* y) {
    const OneIntEntry a = x == Key ? key : ReadOneInt<Bytes, NullByte>(x);
    const OneIntEntry b = y == Key ? key : ReadOneInt<Bytes, NullByte>(y);
    return OneIntLess(a, b, Descending);
  });
}

int32_t TVazBTree::SearchPage(int32_t Level, const void* Key, bool& Found, TVglPlainLess Plain) {
  if (const TVglOneIntOrder* one = Plain.OneInt; one != nullptr && Plain.Less != nullptr) {
    switch (one->Bytes * 2 + (one->NullByte ? 1 : 0)) {
      case 2 * 2:
        return SearchPageOneInt<2, false>(Level, Key, Found, one->Descending);
      case 2 * 2 + 1:
        return SearchPageOneInt<2, true>(Level, Key, Found, one->Descending);
      case 4 * 2:
        return SearchPageOneInt<4, false>(Level, Key, Found, one->Descending);
      case 4 * 2 + 1:
        return SearchPageOneInt<4, true>(Level, Key, Found, one->Descending);
      case 8 * 2:
        return SearchPageOneInt<8, false>(Level, Key, Found, one->Descending);
      case 8 * 2 + 1:
        return SearchPageOneInt<8, true>(Level, Key, Found, one->Descending);
      default:
        break;
    }
  }
  if (Plain.Less != nullptr)
    return SearchPageWith(Level, Key, Found, [&](const void* x, const void* y) { return Plain.Less(Plain.Context, x, y); });
  return SearchPageWith(Level, Key, Found, [this](const void* x, const void* y) { return IsLess(x, y); });
}

TVazBTree::SearchResult TVazBTree::SearchTree(const void* Key, int32_t& Level) {
  // Nothing changes the order during one search from the root down: the
  // test is made ready once for all its pages where the owner can.
  return SearchTree(Key, Level, PreparedLess());
}

TVazBTree::SearchResult TVazBTree::SearchTree(const void* Key, int32_t& Level, TVglPlainLess plain) {
  const int32_t height = GetHeight();
  int32_t page = 1;
  for (int32_t level = 1; level <= height; ++level) {
    if (!Load(level, page)) return SearchResult::Error;
    bool found = false;
    const int32_t pos = SearchPage(level, Key, found, plain);
    FPath[level].Pos = pos;
    Level = level;
    if (found) return SearchResult::Found;
    if (level < height) page = Child(level, pos);
  }
  return height == 0 ? SearchResult::Error : SearchResult::NotFound;
}

bool TVazBTree::DescendFirst(int32_t Level, int32_t PageNo) {
  const int32_t height = GetHeight();
  for (int32_t level = Level; level <= height; ++level) {
    if (!Load(level, PageNo)) return false;
    FPath[level].Pos = 0;
    if (level < height) PageNo = Child(level, 0);
  }
  return true;
}

bool TVazBTree::AtRightEnd(const void* Item, int32_t& Level) {
  // The way down along the last children, as the tree has it now, to its
  // greatest entry.
  const int32_t height = GetHeight();
  if (height < 1) return false;
  // A page that cannot be read is the search's to report.
  const int16_t error = FTreeError;
  if (!KeptLastPath() && !DescendLast(1, 1)) {
    FTreeError = error;
    return false;
  }
  const int32_t count = Count(height);
  if (count < 1) return false;
  // One comparison: the owner's plain test where it makes one ready.
  const TVglReadyLess less(Less, FCompareParam, &FPrepareLess);
  if (!less(Entry(height, count), Item)) return false;
  Level = height;
  return true;
}

bool TVazBTree::KeptLastPath() {
  const int32_t height = GetHeight();
  if (height < 1 || height >= static_cast<int32_t>(FPath.size())) return false;
  int32_t page = 1;
  for (int32_t level = 1; level <= height; ++level) {
    PathSlot& slot = FPath[level];
    if (slot.PageNo != page || !slot.Site || slot.Site->PageNo() != page) return false;
    // As Load on the page it stays on: the read binds the cursor again
    // when its tile went. A page that cannot be read, or was not checked
    // since, goes Load's whole way.
    try {
      slot.Site->ReadInt16(0);
    } catch (const Exception&) {
      return false;
    }
    if (!slot.Site->PageChecked(kOrderCheck)) return false;
    const int32_t count = Count(level);
    if (count < 0 || count > FPageCapacity) return false;
    slot.Pos = count;
    if (level < height) page = Child(level, count);
  }
  return true;
}

bool TVazBTree::DescendLast(int32_t Level, int32_t PageNo) {
  const int32_t height = GetHeight();
  for (int32_t level = Level; level <= height; ++level) {
    if (!Load(level, PageNo)) return false;
    const int32_t count = Count(level);
    FPath[level].Pos = count;
    if (level < height) PageNo = Child(level, count);
  }
  return true;
}

int16_t TVazBTree::StepNext(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize,
                            const char* Operation) {
  const int32_t height = GetHeight();
  FHintLevel = 0;
  if (Level < height) {
    // The first entry of the subtree right of the item.
    if (!DescendFirst(Level + 1, Child(Level, Pos)) || Count(height) == 0) throw Exception(std::string(Operation));
    return HandOut(height, 1, Dest, DestSize);
  }
  if (Pos < Count(Level)) return HandOut(Level, Pos + 1, Dest, DestSize);
  // Past the leaf's last item: the first ancestor with an item after the
  // way down holds the successor.
  for (int32_t level = Level - 1; level >= 1; --level) {
    const int32_t pos = FPath[level].Pos;
    if (pos < Count(level)) return HandOut(level, pos + 1, Dest, DestSize);
  }
  return kTreeNone;
}

int16_t TVazBTree::HandOut(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize) {
  FPath[Level].Pos = Pos;
  FHintLevel = Level;
  CopyOut(Entry(Level, Pos), Dest, DestSize);
  return kTreeFound;
}

bool TVazBTree::AtHint(const void* Item, int32_t& Level) {
  if (FHintLevel < 1 || FHintLevel > GetHeight()) return false;
  // The way down from the root must still be the tree's, and end at an
  // entry with the very bytes of Item: entries are unique, so that is
  // where a search would end too.
  int32_t page = 1;
  for (int32_t level = 1; level <= FHintLevel; ++level) {
    if (FPath[level].PageNo != page || !Load(level, page)) return false;
    const int32_t pos = FPath[level].Pos;
    const int32_t count = Count(level);
    if (level < FHintLevel) {
      if (pos < 0 || pos > count) return false;
      page = Child(level, pos);
    } else if (pos < 1 || pos > count || std::memcmp(Entry(level, pos), Item, FKeySize) != 0) {
      return false;
    }
  }
  Level = FHintLevel;
  return true;
}

int16_t TVazBTree::StepPrev(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize,
                            const char* Operation) {
  const int32_t height = GetHeight();
  FHintLevel = 0;
  if (Level < height) {
    // The last entry of the subtree left of the item.
    if (!DescendLast(Level + 1, Child(Level, Pos - 1)) || Count(height) == 0) throw Exception(std::string(Operation));
    FPath[Level].Pos = Pos - 1;
    return HandOut(height, Count(height), Dest, DestSize);
  }
  if (Pos > 1) return HandOut(Level, Pos - 1, Dest, DestSize);
  for (int32_t level = Level - 1; level >= 1; --level) {
    const int32_t pos = FPath[level].Pos;
    if (pos >= 1) return HandOut(level, pos, Dest, DestSize);
  }
  return kTreeNone;
}

int16_t TVazBTree::FindFirst(void* Item, uint16_t MaxSize) {
  const int32_t height = GetHeight();
  if (height == 0) return kTreeNone;
  FHintLevel = 0;
  if (!DescendFirst(1, 1)) throw Exception(std::string("FindFirst"));
  if (Count(height) == 0) return kTreeNone;
  return HandOut(height, 1, Item, MaxSize);
}

int16_t TVazBTree::FindLast(void* Item, uint16_t MaxSize) {
  const int32_t height = GetHeight();
  if (height == 0) return kTreeNone;
  FHintLevel = 0;
  if (!DescendLast(1, 1)) throw Exception(std::string("FindLast"));
  const int32_t count = Count(height);
  if (count == 0) return kTreeNone;
  return HandOut(height, count, Item, MaxSize);
}

bool TVazBTree::StepIsOrdered(int32_t Level, int32_t Pos, int32_t Neighbour) {
  return Level == GetHeight() && LeafStepIsOrdered(Level, Pos, Neighbour);
}

bool TVazBTree::LeafStepIsOrdered(int32_t Leaf, int32_t Pos, int32_t Neighbour) {
  // A leaf is checked to be in order when it is read, and the tree's own
  // changes keep it so: entries of one leaf that differ in the distinct
  // prefix are not equal, so the later one is the greater.
  if (FDistinctPrefix == 0 || FDistinctPrefix > FKeySize) return false;
  if (Neighbour < 1 || Neighbour > Count(Leaf) || !Site(Leaf).PageChecked(kOrderCheck)) return false;
  const uint8_t* const entry = Entry(Leaf, Pos);
  const uint8_t* const neighbour = Entry(Leaf, Neighbour);
  if (FDistinctPrefix == sizeof(uint32_t)) return Load32(entry) != Load32(neighbour);
  return std::memcmp(entry, neighbour, FDistinctPrefix) != 0;
}

int16_t TVazBTree::FindNeighbour(const void* Item, void* Dest, uint16_t DestSize, bool Forward) {
  const char* operation = Forward ? "FindNext" : "FindPrev";
  FStepOrdered = false;
  if (GetHeight() == 0) return kTreeNotInTree;
  int32_t level = 0;
  // A walk asks for the neighbour of the entry it was handed last: the way
  // down to it is still in the path slots.
  if (AtHint(Item, level)) {
    const int32_t pos = FPath[level].Pos;
    FStepOrdered = StepIsOrdered(level, pos, Forward ? pos + 1 : pos - 1);
    return Forward ? StepNext(level, pos, Dest, DestSize, operation) : StepPrev(level, pos, Dest, DestSize, operation);
  }
  switch (SearchTree(Item, level)) {
    case SearchResult::Error:
      throw Exception(std::string(operation));
    case SearchResult::NotFound:
      return kTreeNotInTree;
    case SearchResult::Found:
      break;
  }
  const int32_t pos = FPath[level].Pos;
  return Forward ? StepNext(level, pos, Dest, DestSize, operation) : StepPrev(level, pos, Dest, DestSize, operation);
}

// A step that does not move on in the order comes from damaged pages: a
// walk along it would never end.
int16_t TVazBTree::FindNext(const void* Item, void* SuccItem, uint16_t SuccSize) {
  const int16_t r = FindNeighbour(Item, SuccItem, SuccSize, true);
  if (r == kTreeFound && !FStepOrdered && !IsLess(Item, SuccItem)) throw Exception(std::string("B-tree entries are out of order"));
  return r;
}

namespace {
// How many steps from First on, of at most Steps, each go to an entry that
// differs from the one before it in the first Prefix bytes; entries lie
// Stride bytes apart. A prefix of a record number (an index's entries) is
// one word.
int32_t DistinctSteps(const uint8_t* First, int32_t Steps, size_t Stride, size_t Prefix) {
  const uint8_t* entry = First;
  const uint8_t* const stop = First + static_cast<size_t>(std::max(Steps, 0)) * Stride;
  if (Prefix == sizeof(uint32_t)) {
    // Four steps at a time with one branch; the steps of a four that holds
    // a repeat, and the last few, one at a time.
    int32_t before = Load32(entry);
    for (int32_t left = Steps; left >= 4; left -= 4) {
      const int32_t a = Load32(entry + Stride);
      const int32_t b = Load32(entry + 2 * Stride);
      const int32_t c = Load32(entry + 3 * Stride);
      const int32_t d = Load32(entry + 4 * Stride);
      if (static_cast<int>(before == a) | static_cast<int>(a == b) | static_cast<int>(b == c) |
          static_cast<int>(c == d))
        break;
      before = d;
      entry += 4 * Stride;
    }
    for (; entry != stop; entry += Stride)
      if (Load32(entry) == Load32(entry + Stride)) break;
  } else {
    for (; entry != stop; entry += Stride)
      if (std::memcmp(entry, entry + Stride, Prefix) == 0) break;
  }
  return static_cast<int32_t>(static_cast<size_t>(entry - First) / Stride);
}
}  // namespace

int16_t TVazBTree::FindNextRunsWhile(void* Item, uint16_t Size, const TVglRunVisit& Visit) {
  // A walk mostly ends a few entries on (the end of a key's range): a run
  // is found a bounded stretch at a time, the stretch doubling while Visit
  // takes it whole, so that the rest of a long leaf is not read for it.
  int32_t stretch = 8;
  // Whether Item is the entry this walk handed out last, with the pages and
  // the path slots as they were then: the slots lead to it.
  bool kept = false;
  // Visit changes nothing in the tree: its height stays for the walk.
  const int32_t height = GetHeight();
  for (;;) {
    // Then the entries after Item on its leaf are the answer, as far as
    // each differs from the one before it in the distinct prefix
    // (StepIsOrdered asks that of one step). The first step starts so where
    // the path slots lead to a leaf's entry that is Item (a walk from the
    // entry a search found).
    const int32_t pos = height > 0 ? FPath[height].Pos : 0;
    int32_t level = 0;
    if (height > 0 && FHintLevel == height && (kept || AtHint(Item, level)) && Size == FKeySize && pos >= 1 &&
        LeafStepIsOrdered(height, pos, pos + 1)) {
      const uint8_t* page = Mem(height);
      const int32_t count = Count(height);
      const size_t prefix = FDistinctPrefix;
      const uint8_t* const first = Entry(height, pos + 1);
      const int32_t end = std::min(count, pos + stretch);
      stretch = std::min(stretch * 2, kLongestStretch);
      // The entries past the walk's end are not read: the first of them
      // closes the run.
      const int32_t steps = std::min(end - (pos + 1), Visit.Within(first, end - pos, FItemSize));
      const int32_t run = 1 + DistinctSteps(first, steps, FItemSize, prefix);
      const int32_t passed = Visit(first, run, FItemSize);
      // Visit leaves the tree alone: the run is still where it was.
      if (Mem(height) != page || FHintLevel != height || FPath[height].Pos != pos)
        throw Exception(std::string("B-tree changed during a walk of its entries"));
      const int32_t at = pos + 1 + std::min(passed, run - 1);
      FPath[height].Pos = at;
      std::memcpy(Item, Entry(height, at), Size);
      if (passed < run) return kTreeFound;
      kept = true;
      continue;
    }
    // A step off a leaf's end, or to an entry with the same distinct
    // prefix, is one step as FindNext takes it: the entry it comes to is
    // tested to be the greater. From where the path slots still lead, the
    // way down is not checked again.
    int16_t r = kTreeNone;
    if (kept && Size == FKeySize && FHintLevel >= 1 && FHintLevel <= height) {
      const uint8_t* given = GivenCopy(Item, Size);
      r = StepNext(FHintLevel, FPath[FHintLevel].Pos, Item, Size, "FindNext");
      if (r == kTreeFound && !IsLess(given, Item)) throw Exception(std::string("B-tree entries are out of order"));
    } else {
      r = FindNextInPlace(Item, Size);
    }
    if (r != kTreeFound) return r;
    level = FHintLevel;
    const int32_t at = level >= 1 && level <= height ? FPath[level].Pos : 0;
    const uint8_t* page = at != 0 ? Mem(level) : nullptr;
    if (Visit(static_cast<const uint8_t*>(Item), 1, Size) < 1) return r;
    kept = at != 0 && FHintLevel == level && FPath[level].Pos == at && Mem(level) == page;
  }
}

int16_t TVazBTree::FindPrev(const void* Item, void* PrevItem, uint16_t PrevSize) {
  const int16_t r = FindNeighbour(Item, PrevItem, PrevSize, false);
  if (r == kTreeFound && !FStepOrdered && !IsLess(PrevItem, Item)) throw Exception(std::string("B-tree entries are out of order"));
  return r;
}

int16_t TVazBTree::Find(const void* Item, void* FoundItem, uint16_t FoundSize) {
  return FindReady(Item, FoundItem, FoundSize, TVglPlainLess{});
}

int16_t TVazBTree::FindReady(const void* Item, void* FoundItem, uint16_t FoundSize, TVglPlainLess Ready) {
  if (GetHeight() == 0) return kTreeNone;
  int32_t level = 0;
  const SearchResult result = SearchTree(Item, level, Ready.Less != nullptr ? Ready : PreparedLess());
  if (result == SearchResult::Error) return -1;
  const int32_t pos = FPath[level].Pos;
  // The entry handed out is where the next step of a walk starts from: the
  // way down to it stays in the path slots.
  if (result == SearchResult::Found) return HandOut(level, pos, FoundItem, FoundSize);
  const int32_t count = Count(level);
  if (pos < count) return HandOut(level, pos + 1, FoundItem, FoundSize);
  if (pos == 0) return kTreeNone;
  // Item lies beyond the leaf's last entry: the successor of that entry.
  // The path to it is the path just searched.
  return StepNext(level, pos, FoundItem, FoundSize, "FindNext");
}

int64_t TVazBTree::CountSubtree(int32_t Level, int32_t PageNo) {
  if (!Load(Level, PageNo)) throw PageFailure{};
  const int32_t count = Count(Level);
  if (Level >= GetHeight()) return count;
  std::vector<int32_t> children(size_t(count) + 1);
  for (int32_t i = 0; i <= count; ++i) children[size_t(i)] = Child(Level, i);
  int64_t total = count;
  for (int32_t child : children) total += CountSubtree(Level + 1, child);
  return total;
}

int32_t TVazBTree::CalcItemSequenceNo(const void* Item) {
  const int32_t height = GetHeight();
  if (height == 0) return 0;
  const int32_t page_count = HeaderPageCount();
  if (page_count > 1000) {
    // Large trees: an estimate from the root's position.
    if (!Load(1, 1)) return 0;
    bool found = false;
    const int32_t pos = SearchPage(1, Item, found);
    const int32_t count = Count(1);
    if (count == 0) return 0;
    const long double estimate = static_cast<long double>(page_count) * 1.5L * FOrder * pos / count;
    return static_cast<int32_t>(std::nearbyint(estimate)) + 1;
  }
  int32_t level = 0;
  const SearchResult result = SearchTree(Item, level);
  if (result == SearchResult::Error) return 0;
  int32_t pos = FPath[level].Pos;
  if (result == SearchResult::NotFound) {
    if (Count(level) == 0) return 0;
    if (pos == 0) pos = 1;
  }
  // Entries before the start item: those of its page left of it with their
  // subtrees, then on every level above the items and subtrees left of the
  // way down. Levels are counted bottom-up, since counting a subtree uses
  // the path slots below its level.
  try {
    std::vector<int32_t> ways(size_t(level) + 1);
    std::vector<int32_t> pages(size_t(level) + 1);
    for (int32_t l = 1; l <= level; ++l) {
      ways[size_t(l)] = FPath[l].Pos;
      pages[size_t(l)] = FPath[l].PageNo;
    }
    ways[size_t(level)] = pos - 1;  // the items before the start item
    int64_t before = 0;
    for (int32_t l = level; l >= 1; --l) {
      if (!Load(l, pages[size_t(l)])) return 0;
      const int32_t items = ways[size_t(l)];
      before += items;
      if (l < height) {
        // On the start item's level the subtree right before it counts as
        // well; above it the subtree the way went down does not.
        const int32_t subtrees = l == level ? items + 1 : items;
        std::vector<int32_t> children(static_cast<size_t>(subtrees));
        for (int32_t i = 0; i < subtrees; ++i) children[size_t(i)] = Child(l, i);
        for (int32_t child : children) before += CountSubtree(l + 1, child);
      }
    }
    return static_cast<int32_t>(before + 1);
  } catch (const PageFailure&) {
    return 0;
  }
}

void TVazBTree::CheckSubtree(int32_t Level, int32_t PageNo, std::vector<uint8_t>& Previous, bool& HasPrevious,
                             int32_t& ItemCount, int32_t& WrongSortCount) {
  if (!Load(Level, PageNo)) throw PageFailure{};
  const int32_t count = Count(Level);
  const bool leaf = Level >= GetHeight();
  for (int32_t i = 0; i <= count; ++i) {
    if (!leaf) {
      CheckSubtree(Level + 1, Child(Level, i), Previous, HasPrevious, ItemCount, WrongSortCount);
    }
    if (i == count) break;
    const uint8_t* entry = Entry(Level, i + 1);
    ++ItemCount;
    if (HasPrevious && !IsLess(Previous.data(), entry)) ++WrongSortCount;
    std::memcpy(Previous.data(), entry, FKeySize);
    HasPrevious = true;
  }
}

void TVazBTree::Check(int32_t& ItemCount, int32_t& WrongSortCount) {
  ItemCount = 0;
  WrongSortCount = 0;
  if (GetHeight() == 0) return;
  std::vector<uint8_t> previous(FKeySize);
  bool has_previous = false;
  try {
    CheckSubtree(1, 1, previous, has_previous, ItemCount, WrongSortCount);
  } catch (const PageFailure&) {
    // TreeError tells which page failed; the counts stand for what was read.
  }
}

// ---------------------------------------------------------------------------
// Changing

int32_t TVazBTree::AllocPage() {
  const int32_t head = FreePageHead();
  if (head != 0) {
    if (!Load(0, head)) throw PageFailure{};
    const uint8_t* p = Mem(0);
    const int32_t next = WideFormat() ? -Load32(p) : -static_cast<int16_t>(Load16(p));
    SetFreePageHead(next);
    return head;
  }
  const int32_t count = HeaderPageCount();
  if (count >= PageNoLimit()) throw EVazEngine(kMsgCapacity, FStorage->Name());
  SetHeaderPageCount(count + 1);
  return count + 1;
}

void TVazBTree::FreePage(int32_t Level) {
  if (FNextPageOffset < 0) return;  // versions 1 and 2 keep no chain
  const int32_t page = FPath[Level].PageNo;
  uint8_t* p = Mem(Level);
  const int32_t head = FreePageHead();
  if (WideFormat()) {
    Store32(p, -head);
  } else {
    Store16(p, -head);
  }
  Changed(Level);
  SetFreePageHead(page);
}

int32_t TVazBTree::PagesNeededForInsert() {
  const int32_t height = GetHeight();
  int32_t needed = 0;
  for (int32_t level = height; level >= 1; --level) {
    if (Count(level) < FPageCapacity) return needed;
    ++needed;
  }
  return needed + 1;  // the root splits too and moves to a page of its own
}

bool TVazBTree::CanAllocate(int32_t Pages) {
  int32_t head = FreePageHead();
  while (Pages > 0 && head != 0) {
    if (!Load(0, head)) return false;
    const uint8_t* p = Mem(0);
    head = WideFormat() ? -Load32(p) : -static_cast<int16_t>(Load16(p));
    --Pages;
  }
  return int64_t{HeaderPageCount()} + Pages <= PageNoLimit();
}

void TVazBTree::Insert(const void* Item, uint16_t /*ItemSize*/) {
  RequireOpen(IsOpen());
  uint8_t* item = u.data();
  Store32(item, 0);
  std::memcpy(item + 4, Item, FKeySize);
  const int32_t height = GetHeight();
  if (height == 0) {
    try {
      if (!FPath[1].Site) FPath[1].Site = FStorage->CreatePageSite();
      FPath[1].Site->InitPage(1);
      FPath[1].PageNo = 1;
      SetChild(1, 0, 0);
      SetCount(1, 1);
      PutItem(1, 1, item);
      SetHeaderPageCount(1);
      SetHeight(1);
    } catch (const Exception&) {
      throw Exception(std::string("BTree error while inserting item in root page"));
    }
    return;
  }
  int32_t level = 0;
  const bool at_end = FAppending && AtRightEnd(Item, level);
  // Past the greatest entry with room in the last leaf: the item joins the
  // leaf's end, no page splits and the next one most likely goes there too.
  if (at_end && Count(level) < FPageCapacity) {
    const int32_t count = Count(level);
    WriteItem(level, count + 1, item);
    SetCount(level, count + 1);
    return;
  }
  const SearchResult result = at_end ? SearchResult::NotFound : SearchTree(Item, level);
  if (result == SearchResult::Error) throw Exception(std::string("BTree error while searching start node for insertion"));
  if (result == SearchResult::Found) return;
  // An entry after every other goes at the end of the last leaf, and the
  // next one of an ascending run most likely too.
  FAppending = true;
  for (int32_t l = 1; l <= height && FAppending; ++l) FAppending = FPath[l].Pos == Count(l);
  // Refuse before changing anything when the splits would need more pages
  // than the file may have.
  const int32_t needed = PagesNeededForInsert();
  if (needed > 0 && !CanAllocate(needed)) throw EVazEngine(kMsgCapacity, FStorage->Name());

  const int32_t n = FOrder;
  // A tree filled in order keeps its pages full: an entry past every other
  // splits a page into all but its last entry, that entry going up, and a
  // new page of the new entry alone, which the entries after it fill.
  const bool fill = FFillAppends && at_end;
  try {
    int32_t k = FPath[level].Pos;
    for (;;) {
      const int32_t count = Count(level);
      if (count < FPageCapacity) {
        ShiftItems(level, k + 1, 1);
        PutItem(level, k + 1, item);
        SetCount(level, count + 1);
        break;
      }
      // The 2n items and the new one in order; item m + 1 of them goes up
      // (m = n, or 2n - 1 where the tree is filled), the first m stay and
      // the rest move to a new page. When the new one comes after the
      // first m (always so when appending at the end), those m are
      // already in place and are not copied.
      const int32_t m = fill ? count - 1 : n;
      const int32_t moved = fill ? count - m : n;
      const int32_t new_page = AllocPage();
      uint8_t* all = FSplitBuffer.data();
      const size_t item_size = size_t{FKeySize} + 4;
      const int32_t first = k >= m ? m + 1 : 1;
      for (int32_t i = first, j = first - 1; i <= count + 1; ++i) {
        uint8_t* slot = all + size_t(i - 1) * item_size;
        if (i == k + 1) {
          std::memcpy(slot, item, item_size);
        } else {
          GetItem(level, ++j, slot);
        }
      }
      // The count's change notes the page's.
      if (first == 1)
        for (int32_t i = 1; i <= m; ++i) WriteItem(level, i, all + size_t(i - 1) * item_size);
      SetCount(level, m);
      PathSlot& scratch = FPath[0];
      if (!scratch.Site) scratch.Site = FStorage->CreatePageSite();
      scratch.Site->InitPage(new_page);
      scratch.PageNo = new_page;
      uint8_t* up = all + size_t(m) * item_size;
      SetChild(0, 0, Load32(up));
      for (int32_t i = 1; i <= moved; ++i) WriteItem(0, i, all + size_t(m + i) * item_size);
      SetCount(0, moved);
      std::memcpy(item, up, item_size);
      Store32(item, new_page);
      if (level == 1) {
        // The root stays page 1: its left half moves to a page of its own.
        const int32_t left_page = AllocPage();
        scratch.Site->InitPage(left_page);
        scratch.PageNo = left_page;
        scratch.Site->CopyFrom(Site(1), 0, 0, FPageSize);
        SetChild(1, 0, left_page);
        PutItem(1, 1, item);
        SetCount(1, 1);
        SetHeight(GetHeight() + 1);
        break;
      }
      --level;
      bool found = false;
      k = SearchPage(level, item + 4, found);
    }
  } catch (const EVazEngine&) {
    throw;
  } catch (...) {
    throw EVazEngine(kMsgWriteIndex, FormatArgs{});
  }
}

void TVazBTree::InsertRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                          int32_t& Inserted) {
  Inserted = 0;
  if (Length < 1) return;
  RequireOpen(IsOpen());
  const TVglReadyLess less(Less, FCompareParam, &FPrepareLess);
  // The last leaf's level while the way down the last children stands as
  // the item before left it; 0: the next item goes through Insert.
  int32_t leaf = 0;
  const auto at = [&](int32_t i) { return Items + Stride * static_cast<size_t>(i); };
  while (Inserted < Length) {
    const uint8_t* key = at(Inserted);
    if (leaf > 0) {
      // The leaf is read again first: its tile may have gone meanwhile.
      bool bound = true;
      try {
        FPath[leaf].Site->ReadInt16(0);
      } catch (const Exception&) {
        bound = false;
      }
      const int32_t count = bound ? Count(leaf) : 0;
      // The items that follow one another past the leaf's last entry, as
      // far as they fit, join its end (without a child): all compared
      // before any is written, the count and the change noted once.
      int32_t fit = 0;
      if (bound && count >= 1) {
        const uint8_t* last = Entry(leaf, count);
        for (; Inserted + fit < Length && count + fit < FPageCapacity; ++fit) {
          const uint8_t* next = at(Inserted + fit);
          if (!less(last, next)) break;
          last = next;
        }
      }
      if (fit > 0) {
        for (int32_t i = 0; i < fit; ++i) {
          uint8_t* p = Mem(leaf) + ItemOffset(count + 1 + i);
          if (WideFormat())
            Store32(p, 0);
          else
            Store16(p, 0);
          std::memcpy(p + PointerSize(), at(Inserted + i), FKeySize);
        }
        SetCount(leaf, count + fit);
        Inserted += fit;
        continue;
      }
    }
    Insert(key, Sizes[Inserted]);
    ++Inserted;
    leaf = FAppending && KeptLastPath() ? GetHeight() : 0;
  }
}

void TVazBTree::InsertLastRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                              int32_t& Inserted) {
  struct TFilling {
    bool& Flag;
    explicit TFilling(bool& flag) : Flag(flag) { Flag = true; }
    ~TFilling() { Flag = false; }
  } filling(FFillAppends);
  InsertRun(Items, Sizes, Length, Stride, Inserted);
}

bool TVazBTree::Delete(const void* Item) {
  const int32_t height = GetHeight();
  if (height == 0) return false;
  int32_t level = 0;
  const SearchResult result = SearchTree(Item, level);
  if (result == SearchResult::Error) throw EVazEngine(kMsgCannotDelete, u"");
  if (result == SearchResult::NotFound) return false;
  const int32_t n = FOrder;
  // w holds the entry taken out of the leaf: Item, or its replacement.
  uint8_t* removed = w.data() + 4;
  std::memcpy(removed, Item, FKeySize);
  try {
    int32_t pos = FPath[level].Pos;
    if (level < height) {
      // An inner item gives way to the smallest entry right of it, which
      // then leaves its leaf.
      const int32_t inner = level;
      if (!DescendFirst(inner + 1, Child(inner, pos))) throw PageFailure{};
      std::memcpy(removed, Entry(height, 1), FKeySize);
      std::memcpy(Mem(inner) + ItemOffset(pos) + PointerSize(), removed, FKeySize);
      Changed(inner);
      level = height;
      pos = 1;
    }
    const int32_t leaf_count = Count(level);
    ShiftItems(level, pos + 1, -1);
    SetCount(level, leaf_count - 1);

    uint8_t* parent_item = v.data();
    uint8_t* moved = u.data();
    while (level > 1 && Count(level) < n) {
      const int32_t parent = level - 1;
      bool found = false;
      int32_t r = SearchPage(parent, removed, found);
      const bool page_is_left = r == 0;
      int32_t neighbour = 0;
      if (page_is_left) {
        r = 1;
        neighbour = Child(parent, 1);
      } else {
        neighbour = Child(parent, r - 1);
      }
      if (!Load(0, neighbour)) throw PageFailure{};
      const int32_t left = page_is_left ? level : 0;
      const int32_t right = page_is_left ? 0 : level;
      const int32_t left_count = Count(left);
      const int32_t right_count = Count(right);
      if (left_count + right_count < 2 * n) {
        // Merge: the separator and the right page's items join the left.
        GetItem(parent, r, parent_item);
        Store32(parent_item, Child(right, 0));
        PutItem(left, left_count + 1, parent_item);
        std::memcpy(Mem(left) + ItemOffset(left_count + 2), Mem(right) + ItemOffset(1),
                    size_t(right_count) * FItemSize);
        SetCount(left, left_count + 1 + right_count);
        SetCount(right, 0);
        FreePage(right);
        const int32_t parent_count = Count(parent);
        ShiftItems(parent, r + 1, -1);
        SetCount(parent, parent_count - 1);
        if (parent == 1 && parent_count - 1 == 0) {
          // The root lost its last item: its only child becomes the root.
          Site(1).CopyFrom(Site(left), 0, 0, FPageSize);
          FreePage(left);
          SetHeight(GetHeight() - 1);
          break;
        }
        level = parent;
        continue;
      }
      // Borrow one item through the parent.
      GetItem(parent, r, parent_item);
      const int32_t parent_child = Child(parent, r);
      if (page_is_left) {
        GetItem(0, 1, moved);
        Store32(parent_item, Child(0, 0));
        PutItem(level, left_count + 1, parent_item);
        SetCount(level, left_count + 1);
        SetChild(0, 0, Load32(moved));
        ShiftItems(0, 2, -1);
        SetCount(0, right_count - 1);
      } else {
        GetItem(0, left_count, moved);
        Store32(parent_item, Child(level, 0));
        ShiftItems(level, 1, 1);
        PutItem(level, 1, parent_item);
        SetCount(level, right_count + 1);
        SetChild(level, 0, Load32(moved));
        SetCount(0, left_count - 1);
      }
      Store32(moved, parent_child);
      PutItem(parent, r, moved);
      break;
    }
  } catch (const EVazEngine&) {
    throw;
  } catch (...) {
    throw EVazEngine(kMsgCannotDelete, u"");
  }
  return true;
}

}  // namespace vaz
