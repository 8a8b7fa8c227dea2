// TVazBPlusTree: the tree of pages in a client storage, its header, paths,
// searches and changes.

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

constexpr int16_t kMsgIndexDataTooLarge = 11;
constexpr int16_t kMsgWriteIndex = 90;

// Header fields, from the header's offset.
constexpr int32_t kHdrPageCount = 0;
constexpr int32_t kHdrHeight = 4;
constexpr int32_t kHdrRoot = 6;
constexpr int32_t kHdrFreeChain = 10;
constexpr int32_t kHdrPageSize = 14;
constexpr int32_t kHdrItemCount = 18;

constexpr int32_t kMinPageSize = 128;
constexpr int32_t kMaxPageSize = 65536;  // directory offsets are 16 bits

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Whether the Size bytes at A and B are the same. Entries are short (a
// record number and a key): words compared in place cost less than a call
// of the library's comparison, which a step along the index makes for
// every entry.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8)
      if (Load64(a + at) != Load64(b + at)) return false;
    return Load64(a + size - 8) == Load64(b + size - 8);
  }
  if (size >= 4) return Load32(a) == Load32(b) && Load32(a + size - 4) == Load32(b + size - 4);
  for (size_t at = 0; at < size; ++at)
    if (a[at] != b[at]) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The tree

TVazBPlusTree::TVazBPlusTree(TVazClientStorage* Storage, uint16_t Version, uint16_t Offset,
                             TVglFun CompareFunction)
    : FStorage(Storage), FOffset(Offset), FVersion(Version), FOnIsLess(std::move(CompareFunction)) {}

TVazBPlusTree::TVazBPlusTree(TVazClientStorage* Storage, const TVazBPlusTree& Source)
    : FStorage(Storage),
      FOffset(Source.FOffset),
      FVersion(Source.FVersion),
      FOnIsLess(Source.FOnIsLess),
      FPrepareLess(Source.FPrepareLess),
      FDistinctPrefix(Source.FDistinctPrefix),
      FItemsHoldAnswerSize(Source.FItemsHoldAnswerSize) {}

TVazBPlusTree::~TVazBPlusTree() { Close(); }

int32_t TVazBPlusTree::MaxEntrySize(int32_t PageSize) {
  // An entry costs its bytes and a directory slot in a leaf, and as a
  // separator also its child page number in an inner page. Up to a third
  // of a page, any full page has a split point leaving room on both sides.
  const int32_t leaf = (PageSize - kLeafItemOffset - 2) / 3 - 2;
  const int32_t inner = (PageSize - kInnerItemOffset - 2) / 3 - 6;
  return std::max(0, std::min(leaf, inner));
}

std::unique_ptr<TVazTreeBase> TVazBPlusTree::Clone(TVazClientStorage* Storage) {
  return std::make_unique<TVazBPlusTree>(Storage, *this);
}

// Header -------------------------------------------------------------------

uint16_t TVazBPlusTree::GetHeight() {
  return IsOpen() ? static_cast<uint16_t>(FHeaderPageSite->ReadInt16(FOffset + kHdrHeight)) : 0;
}
int32_t TVazBPlusTree::GetItemCount() { return IsOpen() ? FHeaderPageSite->ReadInt32(FOffset + kHdrItemCount) : 0; }
int32_t TVazBPlusTree::GetPageSize() { return IsOpen() ? FHeaderPageSite->ReadInt32(FOffset + kHdrPageSize) : 0; }
int32_t TVazBPlusTree::PageCount() { return FHeaderPageSite->ReadInt32(FOffset + kHdrPageCount); }
int32_t TVazBPlusTree::RootPage() { return FHeaderPageSite->ReadInt32(FOffset + kHdrRoot); }
int32_t TVazBPlusTree::FreePageHead() { return FHeaderPageSite->ReadInt32(FOffset + kHdrFreeChain); }
void TVazBPlusTree::SetHeight(int32_t Value) {
  FHeaderPageSite->WriteInt16(FOffset + kHdrHeight, static_cast<int16_t>(Value));
}
void TVazBPlusTree::SetPageCount(int32_t Value) { FHeaderPageSite->WriteInt32(FOffset + kHdrPageCount, Value); }
void TVazBPlusTree::SetRootPage(int32_t Value) { FHeaderPageSite->WriteInt32(FOffset + kHdrRoot, Value); }
void TVazBPlusTree::SetFreePageHead(int32_t Value) { FHeaderPageSite->WriteInt32(FOffset + kHdrFreeChain, Value); }
void TVazBPlusTree::SetItemCount(int32_t Value) { FHeaderPageSite->WriteInt32(FOffset + kHdrItemCount, Value); }

bool TVazBPlusTree::RecountItems() {
  if (!IsOpen()) return false;
  int32_t items = 0, wrong_sort = 0;
  Check(items, wrong_sort);
  if (items == GetItemCount()) return false;
  SetItemCount(items);
  return true;
}

// Opening and closing --------------------------------------------------------

void TVazBPlusTree::New(int32_t PageSize, const void* CompareParam) {
  if (PageSize < kMinPageSize || PageSize > kMaxPageSize) {
    throw Exception("B+ tree page size " + std::to_string(PageSize) + " is out of range");
  }
  Close();
  if (FStorage->PageSize() != PageSize) FStorage->SetPageSize(PageSize);
  FHeaderPageSite = FStorage->CreatePageSite();
  FHeaderPageSite->InitPage(0);
  SetPageCount(FReservedPages);
  SetHeight(0);
  SetRootPage(0);
  SetFreePageHead(0);
  FHeaderPageSite->WriteInt32(FOffset + kHdrPageSize, PageSize);
  SetItemCount(0);
  FHeaderPageSite.reset();
  FStorage->Flush();
  Open(CompareParam);
}

void TVazBPlusTree::Open(const void* CompareParam) {
  Close();
  FIsLessParam = CompareParam;
  FHeaderPageSite = FStorage->CreatePageSite();
  FHeaderPageSite->LoadPage(0);
  FWorkPageSite = FStorage->CreatePageSite();
  FValueSize = 0;
  FPages.reserve(10);
  const int32_t page_size = GetPageSize();
  const int32_t height = GetHeight();
  if (page_size < kMinPageSize || page_size > kMaxPageSize || height > 64 || PageCount() < 1 ||
      (height > 0 && (RootPage() < 1 || RootPage() >= PageCount()))) {
    Close();
    throw Exception(std::string("B+ tree header is damaged"));
  }
}

void TVazBPlusTree::FreePageObjects() {
  FPages.clear();
  FAnswerPage = 0;
  FFoundPage = 0;
  ForgetPath();
}

void TVazBPlusTree::Close() {
  FKeptReady = {};
  FreePageObjects();
  FWorkPageSite.reset();
  FHeaderPageSite.reset();
}

void TVazBPlusTree::Preload() {
  RequireOpen(IsOpen());
  const int32_t count = PageCount();
  for (int32_t page = 1; page < count; ++page) FWorkPageSite->LoadPage(page);
  FWorkPageSite->UnloadPage();
}

void TVazBPlusTree::Flush() {
  RequireOpen(IsOpen());
  FStorage->Flush();
  // Pages smaller than a tile leave the storage's count a whole number of
  // tiles: only a count that moves the file's end needs the second flush.
  const int32_t pages = PageCount();
  if (FStorage->PageCount() != pages && FStorage->SetPageCount(pages)) FStorage->Flush();
}

void TVazBPlusTree::Undo() {
  // The height may go back with the pages: the page objects are made anew.
  FreePageObjects();
  FStorage->Undo();
  FPagesChanged = false;
}

void TVazBPlusTree::Update() {
  RequireOpen(IsOpen());
  FHeaderPageSite->UnloadPage();
  FWorkPageSite->UnloadPage();
  FreePageObjects();
  FStorage->Invalidate();
  FHeaderPageSite->LoadPage(0);
  FPagesChanged = false;
}

void TVazBPlusTree::UpdateDir() { FStorage->UpdateDir(); }

void TVazBPlusTree::Clear() {
  RequireOpen(IsOpen());
  FreePageObjects();
  FWorkPageSite->UnloadPage();
  SetHeight(0);
  SetRootPage(1);
  SetFreePageHead(0);
  SetPageCount(FReservedPages);
  SetItemCount(0);
  FStorage->SetPageCount(FReservedPages);
  FPagesChanged = true;
}

// Paths ----------------------------------------------------------------------

bool TVazBPlusTree::IsLess(const void* X, const void* Y) {
  // The plain test is the same test with no options.
  if (FReady.Less != nullptr) return FReady.Less(FReady.Context, X, Y);
  TVglOptions options = 0;
  bool equal = false;
  return FOnIsLess(X, Y, FIsLessParam, options, equal);
}

TVazBPlusPage& TVazBPlusTree::PageAt(int32_t Level) { return PageAt(Level, GetHeight()); }

TVazBPlusPage& TVazBPlusTree::MakePageAt(int32_t Level, int32_t Height) {
  const bool leaf = Level == Height - 1;
  if (FPages.size() <= static_cast<size_t>(Level)) FPages.resize(static_cast<size_t>(Level) + 1);
  auto& page = FPages[static_cast<size_t>(Level)];
  // The kind is told by where the entries start, without a virtual call.
  if (!page || (page->ItemOffset() == kLeafItemOffset) != leaf) {
    if (leaf) {
      page = std::make_unique<TVazBPlusLeafPage>(FStorage->CreatePageSite(), &FOnIsLess, FIsLessParam, FValueSize);
    } else {
      page = std::make_unique<TVazBPlusInnerPage>(FStorage->CreatePageSite(), &FOnIsLess, FIsLessParam);
    }
    page->SetPrepareLess(&FPrepareLess);
    page->SetReadyLess(&FReady);
  }
  return *page;
}

TVazBPlusTree::TReadyLessScope::TReadyLessScope(TVazBPlusTree& Tree) : FTree(Tree), FOuter(!Tree.FReadyScoped) {
  if (!FOuter) return;
  FTree.FReady = FTree.PrepareReadyLess();
  FTree.FReadyScoped = true;
}

TVglPlainLess TVazBPlusTree::PrepareReadyLess() {
  if (FKeptReady.Made != nullptr && *FKeptReady.Made == FKeptMade) return FKeptReady;
  const TVglPlainLess ready = FPrepareLess ? FPrepareLess(FIsLessParam) : TVglPlainLess{};
  const bool keep = ready.Less != nullptr && ready.Made != nullptr;
  FKeptReady = keep ? ready : TVglPlainLess{};
  FKeptMade = keep ? *ready.Made : 0;
  return ready;
}

TVazBPlusTree::TReadyLessScope::~TReadyLessScope() {
  if (!FOuter) return;
  FTree.FReady = {};
  FTree.FReadyScoped = false;
}

TVglReadyLess TVazBPlusTree::ReadyLess() {
  if (FReady.Less != nullptr) return TVglReadyLess(FOnIsLess, FIsLessParam, FReady);
  return TVglReadyLess(FOnIsLess, FIsLessParam, &FPrepareLess);
}

TVazBPlusInnerPage& TVazBPlusTree::InnerAt(int32_t Level) { return static_cast<TVazBPlusInnerPage&>(PageAt(Level)); }

TVazBPlusTree::TShape TVazBPlusTree::Shape() {
  // A read binds the header again when its tile went.
  FHeaderPageSite->ReadInt16(FOffset);
  const uint8_t* header = FHeaderPageSite->Memory() + FOffset;
  TShape shape;
  shape.Height = Load16(header + kHdrHeight);
  shape.Root = Load32(header + kHdrRoot);
  shape.Pages = Load32(header + kHdrPageCount);
  shape.FreeHead = Load32(header + kHdrFreeChain);
  shape.Items = Load32(header + kHdrItemCount);
  return shape;
}

void TVazBPlusTree::KeepPath(const TShape& Now) {
  // A tree changed since the place of the last Find was kept leaves it
  // behind.
  if (!(Now == FPathShape)) FFoundPage = 0;
  FPathShape = Now;
  FPathKept = FPathShape.Height > 0 && FPages.size() >= static_cast<size_t>(FPathShape.Height);
}

bool TVazBPlusTree::PathLeadsTo(const void* Key, TPathUse Use, const TShape& Now) {
  if (!FPathKept || !(Now == FPathShape)) return false;
  TVazBPlusPage* page = FPages[static_cast<size_t>(FPathShape.Height - 1)].get();
  if (page == nullptr || !page->IsLeaf() || page->PageNo() < 1) return false;
  auto& leaf = static_cast<TVazBPlusLeafPage&>(*page);
  leaf.LoadPage(leaf.PageNo());
  const int32_t count = leaf.Count();
  const bool last_leaf = leaf.NextPage() == 0;
  if (count == 0 || (Use == TPathUse::LastLeaf && !last_leaf)) return false;
  // The separators above bound the leaf's entries: a key from its first
  // entry up to (not including) its last is led here, and so is any key
  // not less than the first when no leaf follows. Keys that go on past the
  // last leaf's end (ascending appends) are told by one comparison.
  const TVglReadyLess less = ReadyLess();
  if (last_leaf && !less(Key, leaf.Entry(count - 1))) {
    FKeyPastLeaf = true;
    return true;
  }
  if (Use == TPathUse::Inside) return less(leaf.Entry(0), Key) && less(Key, leaf.Entry(count - 1));
  if (less(Key, leaf.Entry(0))) return false;
  return last_leaf || less(Key, leaf.Entry(count - 1));
}

int32_t TVazBPlusTree::UpperBoundNearAnswer(TVazBPlusLeafPage& Leaf, const TVazBPlusSearchKey& Key,
                                            TVazBPlusPage::TBefore& Before) {
  Before = TVazBPlusPage::TBefore::Unknown;
  const void* const Item = Key.Key;
  const int32_t at = FAnswerIndex;
  if (FAnswerPage == Leaf.PageNo() && at >= 0 && at < Leaf.Count()) {
    // The leaf is in order: Item below entry at and not below the one
    // before bounds it there, whatever changed since the answer.
    const TVglReadyLess less = ReadyLess();
    if (less(Item, Leaf.Entry(at))) {
      if (at == 0 || !less(Item, Leaf.Entry(at - 1))) return at;
    } else if (at + 1 == Leaf.Count() || less(Item, Leaf.Entry(at + 1))) {
      return at + 1;
    }
  }
  return Leaf.UpperBound(Key, &Before);
}

template <typename ChildOf>
void TVazBPlusTree::DescendBy(int32_t Level, int32_t PageNo, int32_t Height, ChildOf child_of) {
  // Each level's page object is taken once.
  for (int32_t level = Level; level < Height; ++level) {
    TVazBPlusPage& at = PageAt(level, Height);
    at.LoadPage(PageNo);
    if (level < Height - 1) PageNo = child_of(static_cast<TVazBPlusInnerPage&>(at));
  }
}

TVazBPlusSearchKey TVazBPlusTree::SearchKey(const void* Key) {
  // As a page makes its test ready, once for the whole descent.
  if (FReady.Less != nullptr) return TVazBPlusSearchKey(Key, FReady);
  return TVazBPlusSearchKey(Key, FPrepareLess ? FPrepareLess(FIsLessParam) : TVglPlainLess{});
}

void TVazBPlusTree::Descend(const void* Key, TPathUse Use) { Descend(SearchKey(Key), Use, Shape()); }

void TVazBPlusTree::Descend(const TVazBPlusSearchKey& Key, TPathUse Use, const TShape& Now) {
  FKeyPastLeaf = false;
  // Look-ups in no order seldom come to the leaf of the one before, and
  // the test costs a leaf's header and up to three comparisons: after a
  // few misses in a row it is made only every eighth time, so that keys in
  // order again find the kept path soon.
  constexpr int32_t kTriedAlways = 4;
  constexpr int32_t kTriedOnce = kTriedAlways + 7;
  if (FPathMisses < kTriedAlways || FPathMisses == kTriedOnce) {
    if (PathLeadsTo(Key.Key, Use, Now)) {
      FPathMisses = 0;
      return;
    }
  }
  FPathMisses = FPathMisses < kTriedOnce ? FPathMisses + 1 : kTriedAlways;
  DescendBy(0, Now.Root, Now.Height, [&Key](TVazBPlusInnerPage& inner) { return inner.FindFollowUpPage(Key); });
  KeepPath(Now);
}

void TVazBPlusTree::DescendFirst(int32_t Level, int32_t PageNo) {
  DescendBy(Level, PageNo, GetHeight(), [](TVazBPlusInnerPage& inner) { return inner.GetChildPageNo(0); });
}

void TVazBPlusTree::DescendLast(int32_t Level, int32_t PageNo) {
  DescendBy(Level, PageNo, GetHeight(), [](TVazBPlusInnerPage& inner) { return inner.GetChildPageNo(inner.Count()); });
}

bool TVazBPlusTree::StepLeaf(bool Forward) {
  int32_t level = GetHeight() - 1;
  int32_t position = 0;
  for (; level > 0; --level) {
    TVazBPlusInnerPage& parent = InnerAt(level - 1);
    position = parent.ChildPosition(PageAt(level).PageNo());
    if (position < 0) throw Exception(std::string("B+ tree page is not among its parent's children"));
    if (Forward ? position < parent.Count() : position > 0) break;
  }
  if (level == 0) return false;
  const int32_t child = InnerAt(level - 1).GetChildPageNo(Forward ? position + 1 : position - 1);
  if (Forward) {
    DescendFirst(level, child);
  } else {
    DescendLast(level, child);
  }
  return true;
}

int16_t TVazBPlusTree::Climb(void* Dest, uint16_t DestSize, bool Forward) {
  // A leaf left empty by deletes is passed over.
  while (StepLeaf(Forward)) {
    TVazBPlusLeafPage& leaf = Leaf();
    const int32_t count = leaf.Count();
    if (count > 0) return Answer(leaf, Forward ? 0 : count - 1, Dest, DestSize);
  }
  return kTreeNone;
}

// Searches -------------------------------------------------------------------

int16_t TVazBPlusTree::FindEnd(void* Item, uint16_t MaxSize, bool First) {
  if (IsEmpty()) return kTreeNone;
  if (First) {
    DescendFirst(0, RootPage());
  } else {
    DescendLast(0, RootPage());
  }
  TVazBPlusLeafPage& leaf = Leaf();
  const int32_t count = leaf.Count();
  if (count > 0) return Answer(leaf, First ? 0 : count - 1, Item, MaxSize);
  return Climb(Item, MaxSize, First);
}

int16_t TVazBPlusTree::FindFirst(void* Item, uint16_t MaxSize) { return FindEnd(Item, MaxSize, true); }

int16_t TVazBPlusTree::FindLast(void* Item, uint16_t MaxSize) { return FindEnd(Item, MaxSize, false); }

int16_t TVazBPlusTree::Answer(TVazBPlusLeafPage& Leaf, int32_t Index, void* Dest, uint16_t DestSize) {
  Leaf.GetItem(Index, Dest, DestSize);
  FAnswerPage = Leaf.PageNo();
  FAnswerIndex = Index;
  return kTreeFound;
}

inline TVazBPlusPage* TVazBPlusTree::PathLeafOfAnswer() {
  if (FAnswerPage == 0) return nullptr;
  const int32_t height = GetHeight();
  if (height == 0 || FPages.size() < static_cast<size_t>(height)) return nullptr;
  TVazBPlusPage* page = FPages[static_cast<size_t>(height - 1)].get();
  if (page == nullptr || page->ItemOffset() != kLeafItemOffset || page->PageNo() != FAnswerPage) return nullptr;
  return page;
}

inline TVazBPlusLeafPage* TVazBPlusTree::AnsweredLeaf(const void* Item, uint16_t AnswerSize, uint8_t** Memory) {
  TVazBPlusPage* page = PathLeafOfAnswer();
  if (page == nullptr) return nullptr;
  // The page object stays on the answer's page: binding it again to its
  // tile, if that went from the cache, is all a load would do here.
  const RawPage leaf(page->Site(), kLeafItemOffset);
  const int32_t at = FAnswerIndex;
  if (at >= leaf.Count()) return nullptr;
  // Item is most often the answer itself, handed back: the same bytes are
  // the same entry, and only another key needs the test both ways.
  const int32_t start = leaf.Offset(at);
  const int32_t size = leaf.Offset(at + 1) - start;
  const uint8_t* answered = leaf.mem + start;
  const bool same_bytes = FItemsHoldAnswerSize && size >= 0 && size <= AnswerSize &&
                          SameBytes(static_cast<const uint8_t*>(Item), answered, static_cast<size_t>(size));
  if (!same_bytes && (IsLess(Item, answered) || IsLess(answered, Item))) return nullptr;
  if (Memory != nullptr) *Memory = leaf.mem;
  return static_cast<TVazBPlusLeafPage*>(page);
}

namespace {

// Whether the entries from first to second and from second to third of a
// page differ in their first `prefix` bytes (0: never known to).
bool DistinctNeighbours(const RawPage& page, int32_t first, int32_t second, int32_t third, uint16_t prefix) {
  if (prefix == 0 || second - first < prefix || third - second < prefix) return false;
  // A record number, the usual prefix, is one load a side.
  if (prefix == sizeof(uint32_t)) return Load32(page.mem + first) != Load32(page.mem + second);
  return std::memcmp(page.mem + first, page.mem + second, prefix) != 0;
}

}  // namespace

// The single step and the walk along a leaf take it for every entry: it
// stays inline in both.
[[gnu::always_inline]] inline int16_t TVazBPlusTree::StepInLeaf(uint8_t* Memory, int32_t PageSize, const void* Item,
                                                                void* Dest, uint16_t DestSize) {
  const RawPage page(Memory, PageSize, kLeafItemOffset);
  const int32_t next = FAnswerIndex + 1;
  if (next >= page.Count()) return kTreeNone;
  const int32_t first = page.Offset(FAnswerIndex);
  const int32_t second = page.Offset(next);
  const int32_t third = page.Offset(next + 1);
  const uint8_t* entry = page.mem + second;
  // The entry after the last answer, when the test finds it greater.
  if (!DistinctNeighbours(page, first, second, third, FDistinctPrefix) && !IsLess(Item, entry)) return kTreeNotInTree;
  std::memcpy(Dest, entry, static_cast<size_t>(std::max(0, std::min<int32_t>(DestSize, third - second))));
  FAnswerIndex = next;
  return kTreeFound;
}

int16_t TVazBPlusTree::NextInLeaf(const void* Item, void* Dest, uint16_t DestSize, TVazBPlusLeafPage*& leaf) {
  // (An empty tree has no leaf of an answer.)
  uint8_t* memory = nullptr;
  leaf = AnsweredLeaf(Item, DestSize, &memory);
  if (leaf == nullptr) return kTreeNone;
  // The page's memory is looked up once (by the test of the answer) for
  // the count, the three ends and the copy.
  const int16_t r = StepInLeaf(memory, leaf->Site().PageSize(), Item, Dest, DestSize);
  if (r == kTreeNone) return kTreeNone;
  leaf = nullptr;
  return r == kTreeFound ? kTreeFound : kTreeNone;
}

TVazBPlusLeafPage* TVazBPlusTree::LeafOfLastAnswer(const void* Item, uint16_t AnswerSize) {
  TVazBPlusLeafPage* leaf = AnsweredLeaf(Item, AnswerSize);
  if (leaf == nullptr) return nullptr;
  // Every separator above bounds the leaf's entries, so a key from its
  // first entry up to (not including) its last leads the search here.
  const int32_t at = FAnswerIndex;
  if (at + 1 >= leaf->Count() || !IsLess(Item, leaf->Entry(at + 1))) return nullptr;
  return leaf;
}

int16_t TVazBPlusTree::FindNeighbour(const void* Item, void* Dest, uint16_t DestSize, bool Forward) {
  if (IsEmpty()) return kTreeNone;
  // The step forwards from the last answer is FindNext's own.
  if (!Forward) {
    if (TVazBPlusLeafPage* leaf = LeafOfLastAnswer(Item, DestSize)) {
      // Item is entry FAnswerIndex: the search below would end next to it.
      const int32_t at = FAnswerIndex;
      if (at > 0 && IsLess(leaf->Entry(at - 1), Item)) return Answer(*leaf, at - 1, Dest, DestSize);
    }
  }
  const TReadyLessScope ready(*this);
  Descend(Item);
  TVazBPlusLeafPage& leaf = Leaf();
  const int32_t a = leaf.UpperBound(Item);
  if (a == 0 || IsLess(leaf.Entry(a - 1), Item)) return kTreeNotInTree;
  if (Forward) {
    if (a < leaf.Count()) return Answer(leaf, a, Dest, DestSize);
    return Climb(Dest, DestSize, true);
  }
  // Backwards equal entries are stepped over as the upper bound does
  // forwards: the answer is the last entry less than Item, in this leaf or
  // one before it.
  int32_t before = leaf.LowerBound(Item);
  while (before == 0) {
    if (!StepLeaf(false)) return kTreeNone;
    before = Leaf().LowerBound(Item);
  }
  return Answer(Leaf(), before - 1, Dest, DestSize);
}

// A step that does not move on in the order comes from damaged links: a
// walk along it would never end.
int16_t TVazBPlusTree::FindNext(const void* PrevItem, void* SuccItem, uint16_t SuccSize) {
  TVazBPlusLeafPage* leaf = nullptr;
  if (NextInLeaf(PrevItem, SuccItem, SuccSize, leaf) == kTreeFound) return kTreeFound;
  return NextOffLeaf(PrevItem, SuccItem, SuccSize, leaf != nullptr);
}

int16_t TVazBPlusTree::NextOffLeaf(const void* PrevItem, void* SuccItem, uint16_t SuccSize, bool AtLeafEnd) {
  // The last entry of its leaf: the path above it is loaded, and the first
  // entry of the leaf after it answers when it is greater (the search from
  // the root, below, decides everything else).
  if (AtLeafEnd && Climb(SuccItem, SuccSize, true) == kTreeFound && IsLess(PrevItem, SuccItem)) return kTreeFound;
  const int16_t r = FindNeighbour(PrevItem, SuccItem, SuccSize, true);
  if (r == kTreeFound && !IsLess(PrevItem, SuccItem)) throw Exception(std::string("B+ tree entries are out of order"));
  return r;
}

int16_t TVazBPlusTree::FindNextInPlace(void* Item, uint16_t Size) {
  // Within the leaf the answer is written after Item is read; the long way
  // writes before it compares, and reads a copy.
  TVazBPlusLeafPage* leaf = nullptr;
  if (NextInLeaf(Item, Item, Size, leaf) == kTreeFound) return kTreeFound;
  return NextOffLeaf(GivenCopy(Item, Size), Item, Size, leaf != nullptr);
}

int16_t TVazBPlusTree::FindNextRunsWhile(void* Item, uint16_t Size, const TVglRunVisit& Visit) {
  // The first step finds its way to Item. After it Item is the entry handed
  // out last, and the tree is as it was (the walk runs under a lock that
  // keeps every writer out, and Visit leaves the tree and Item alone): the
  // path's leaf is that entry's, and each step takes the entry after it
  // there, with the order check every step makes. A step off the leaf's
  // end follows to the next leaf as FindNext does; a step the check stops,
  // or one the path no longer stands for, goes the way FindNext goes.
  // Entries sit behind the leaf's directory, not a stride apart: each is
  // handed to Visit in Item.
  int16_t r = FindNextInPlace(Item, Size);
  while (r == kTreeFound && Visit(static_cast<const uint8_t*>(Item), 1, Size) >= 1) {
    TVazBPlusPage* leaf = PathLeafOfAnswer();
    if (leaf == nullptr) {
      r = FindNextInPlace(Item, Size);
      continue;
    }
    // Binds the page again when its tile went while Visit ran.
    const RawPage page(leaf->Site(), kLeafItemOffset);
    r = FAnswerIndex < page.Count() ? StepInLeaf(page.mem, page.page_size, Item, Item, Size) : kTreeNotInTree;
    if (r == kTreeNone) {
      r = NextOffLeaf(GivenCopy(Item, Size), Item, Size, true);
    } else if (r != kTreeFound) {
      r = FindNextInPlace(Item, Size);
    }
  }
  return r;
}

int16_t TVazBPlusTree::FindPrev(const void* Item, void* PrevItem, uint16_t PrevSize) {
  const int16_t r = FindNeighbour(Item, PrevItem, PrevSize, false);
  if (r == kTreeFound && !IsLess(PrevItem, Item)) throw Exception(std::string("B+ tree entries are out of order"));
  return r;
}

int16_t TVazBPlusTree::Find(const void* Item, void* FoundItem, uint16_t FoundSize) {
  FFoundPage = 0;
  if (!IsOpen()) return kTreeNone;
  // The header is read once for the whole search.
  const TShape now = Shape();
  if (now.Height == 0) return kTreeNone;
  // Searches of keys in order (the ranges of consecutive keys, look-ups in
  // the order of the index) stay in the leaf of the one before.
  const TReadyLessScope ready(*this);
  const TVazBPlusSearchKey key = SearchKey(Item);
  Descend(key, TPathUse::Inside, now);
  auto& leaf = static_cast<TVazBPlusLeafPage&>(PageAt(now.Height - 1, now.Height));
  TVazBPlusPage::TBefore before = TVazBPlusPage::TBefore::Unknown;
  const int32_t a = FKeyPastLeaf ? leaf.Count() : UpperBoundNearAnswer(leaf, key, before);
  // Where Item would go: an insert of an item right after it may start
  // from here.
  if (FPathKept) {
    FFoundPage = leaf.PageNo();
    FFoundPos = a;
    FFoundCount = leaf.Count();
    FFoundMark = FFoundMark == UINT32_MAX ? 1 : FFoundMark + 1;
  }
  // The entry before the place is not greater than Item: the answer when
  // it is not less. The leaf's search may have found that out already.
  if (a > 0) {
    using TBefore = TVazBPlusPage::TBefore;
    const bool equal = before == TBefore::Unknown
                           ? !(FKeyPastLeaf && LastEntryBelow(leaf, a, Item)) && !IsLess(leaf.Entry(a - 1), Item)
                           : before == TBefore::Equal;
    if (equal) return Answer(leaf, a - 1, FoundItem, FoundSize);
  }
  if (a < leaf.Count()) return Answer(leaf, a, FoundItem, FoundSize);
  // Past the last entry of the last leaf nothing follows.
  if (FKeyPastLeaf) return kTreeNone;
  // Every entry of this leaf is less: the answer opens the next leaf.
  return Climb(FoundItem, FoundSize, true);
}

bool TVazBPlusTree::LastEntryBelow(TVazBPlusLeafPage& Leaf, int32_t Count, const void* Item) {
  // The descent found Item not less than the last entry; the two are never
  // equal when their distinct prefixes differ.
  if (!FKeyPastLeaf || FDistinctPrefix == 0 || Count < 1) return false;
  const RawPage page(Leaf.Site(), kLeafItemOffset);
  if (Count != page.Count()) return false;
  const int32_t start = page.Offset(Count - 1);
  if (page.Offset(Count) - start < FDistinctPrefix) return false;
  // A record number, the usual prefix, is one load a side.
  if (FDistinctPrefix == sizeof(uint32_t)) return Load32(page.mem + start) != Load32(static_cast<const uint8_t*>(Item));
  return std::memcmp(page.mem + start, Item, FDistinctPrefix) != 0;
}

int32_t TVazBPlusTree::CalcItemSequenceNo(const void* Item) {
  if (IsEmpty()) return 0;
  DescendFirst(0, RootPage());
  TVazStoragePageSite& site = *FWorkPageSite;
  site.LoadPage(Leaf().PageNo());
  int32_t number = 0;
  // The leaves are linked: a damaged link may lead anywhere, even in a
  // circle, so the walk visits at most as many pages as the file holds.
  for (int32_t pages = 1;; ++pages) {
    const RawPage page(site, kLeafItemOffset);
    const int32_t count = page.Count();
    if (pages > PageCount() || page.page_size - 2 - 2 * count < kLeafItemOffset) {
      site.UnloadPage();
      throw Exception(std::string("B+ tree leaf chain is damaged"));
    }
    for (int32_t i = 0; i < count; ++i) {
      ++number;
      if (page.Offset(i) > page.page_size - 2 - 2 * count) {
        site.UnloadPage();
        throw Exception(std::string("B+ tree leaf chain is damaged"));
      }
      const uint8_t* entry = page.mem + page.Offset(i);
      if (!IsLess(entry, Item)) {
        site.UnloadPage();
        return IsLess(Item, entry) ? 0 : number;
      }
    }
    const int32_t next = site.ReadInt32(4);
    if (next == 0) break;
    if (next < 0 || next >= PageCount()) {
      site.UnloadPage();
      throw Exception(std::string("B+ tree leaf chain is damaged"));
    }
    site.LoadPage(next);
  }
  site.UnloadPage();
  return 0;
}

void TVazBPlusTree::Check(int32_t& ItemCount, int32_t& WrongSortCount) {
  ItemCount = 0;
  WrongSortCount = 0;
  if (IsEmpty()) return;
  std::vector<uint8_t> previous;
  bool has_previous = false;
  DescendFirst(0, RootPage());
  // Pages shared by damaged links could make the walk endless in practice:
  // no file holds more entries than its pages have room for.
  const int64_t most = int64_t{std::max(PageCount(), 1)} * (GetPageSize() / 2);
  do {
    TVazBPlusLeafPage& leaf = Leaf();
    const int32_t count = leaf.Count();
    if (ItemCount + count > most) throw Exception(std::string("B+ tree pages are linked in a circle"));
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* entry = leaf.Entry(i);
      ++ItemCount;
      if (has_previous && !IsLess(previous.data(), entry)) ++WrongSortCount;
      // The copy keeps the room of a page behind the entry, as the entry
      // had in its page: the compare function may read that far in a
      // damaged entry.
      previous.assign(entry, entry + (leaf.EntryOffset(i + 1) - leaf.EntryOffset(i)));
      previous.resize(std::max<size_t>(previous.size(), static_cast<size_t>(GetPageSize())));
      has_previous = true;
    }
  } while (StepLeaf(true));
}

// Changes ----------------------------------------------------------------------

int32_t TVazBPlusTree::AllocPage() {
  FPagesChanged = true;
  const int32_t page = PageCount();
  SetPageCount(page + 1);
  return page;
}

void TVazBPlusTree::FreePage(int32_t PageNo) {
  ForgetPath();
  FPagesChanged = true;
  const int32_t count = PageCount();
  if (count == PageNo + 1) {
    // The last page: the file gets shorter. No cursor may stay on it.
    FWorkPageSite->UnloadPage();
    for (auto& page : FPages) {
      if (page && page->PageNo() == PageNo) page->UnloadPage();
    }
    SetPageCount(count - 1);
    FStorage->SetPageCount(count - 1);
    return;
  }
  FWorkPageSite->LoadPage(PageNo);
  FWorkPageSite->WriteInt32(0, FreePageHead());
  FWorkPageSite->UnloadPage();
  SetFreePageHead(PageNo);
}

void TVazBPlusTree::Insert(const void* Item, uint16_t ItemSize) {
  RequireOpen(IsOpen());
  if (ItemSize > MaxEntrySize(GetPageSize())) throw EVazEngine(kMsgIndexDataTooLarge, FStorage->Name());
  FAnswerPage = 0;
  FFoundPage = 0;
  if (IsEmpty()) {
    FreePageObjects();
    const int32_t page = AllocPage();
    SetHeight(1);
    SetRootPage(page);
    TVazBPlusPage& leaf = PageAt(0);
    leaf.CreatePage(page);
    leaf.InsertKey(0, Item, nullptr, ItemSize);
    CountInserted(false);
    return;
  }
  // An insert follows the search of its key, mostly, or the insert of a
  // key near it.
  const TReadyLessScope ready(*this);
  Descend(Item, TPathUse::AnyLeaf);
  const int32_t height = GetHeight();
  auto& leaf = static_cast<TVazBPlusLeafPage&>(PageAt(height - 1, height));
  InsertIntoLeaf(leaf, height, Item, ItemSize, FKeyPastLeaf ? leaf.Count() : leaf.UpperBound(Item));
}

uint32_t TVazBPlusTree::FoundMark() { return FFoundPage != 0 ? FFoundMark : 0; }

void TVazBPlusTree::InsertAtFound(const void* Item, uint16_t ItemSize, uint32_t Mark) {
  // The place stands while the path of that search is the tree's (its
  // shape unchanged, so no other tree object changed the pages) and its
  // leaf holds what it held.
  const bool kept = Mark != 0 && Mark == FoundMark() && IsOpen() && FPathKept && Shape() == FPathShape;
  TVazBPlusPage* page = kept ? FPages[static_cast<size_t>(FPathShape.Height - 1)].get() : nullptr;
  if (page == nullptr || page->ItemOffset() != kLeafItemOffset || page->PageNo() != FFoundPage ||
      ItemSize > MaxEntrySize(GetPageSize())) {
    Insert(Item, ItemSize);
    return;
  }
  auto& leaf = static_cast<TVazBPlusLeafPage&>(*page);
  leaf.LoadPage(FFoundPage);
  const int32_t pos = FFoundPos;
  const int32_t count = leaf.Count();
  // Whatever lies before the place is not greater than the item searched
  // and so not greater than Item; what follows it must be greater. Past
  // the last entry of the last leaf nothing follows.
  bool fits = count == FFoundCount && pos >= 0 && pos <= count;
  if (fits && pos < count) {
    const TReadyLessScope ready(*this);
    fits = IsLess(Item, leaf.Entry(pos));
  } else if (fits) {
    fits = leaf.NextPage() == 0;
  }
  if (!fits) {
    Insert(Item, ItemSize);
    return;
  }
  FAnswerPage = 0;
  FFoundPage = 0;
  InsertIntoLeaf(leaf, FPathShape.Height, Item, ItemSize, pos);
}

void TVazBPlusTree::InsertIntoLeaf(TVazBPlusLeafPage& Leaf, int32_t Height, const void* Item, uint16_t ItemSize,
                                   int32_t Pos) {
  FAppending = Pos == Leaf.Count() && Leaf.NextPage() == 0;
  FAppendSplitsOnly = true;
  try {
    InsertIntoPage(Height - 1, Item, ItemSize, nullptr, Pos, &Leaf);
  } catch (...) {
    FAppending = false;
    throw;
  }
  FAppending = false;
  // The splits of an append leave the path on the new last leaf.
  if (!FPathKept && FAppendSplitsOnly) KeepPath();
  // A path kept through the descent (a split forgets it) or after the
  // splits above was taken with the header as it is now.
  CountInserted(true);
}

void TVazBPlusTree::CountInserted(bool path_shape_current) {
  if (FItemsHeld) {
    // The header keeps its count, which a current path took as it is.
    ++FHeldItems;
    if (FPathKept && !path_shape_current) KeepPath();
    return;
  }
  const int32_t items = GetItemCount() + 1;
  SetItemCount(items);
  if (FPathKept && path_shape_current)
    FPathShape.Items = items;
  else if (FPathKept)
    KeepPath();
}

void TVazBPlusTree::InsertLast(const void* Item, uint16_t ItemSize) {
  if (AppendToLastLeaf(static_cast<const uint8_t*>(Item), &ItemSize, 1, 0) == 0) Insert(Item, ItemSize);
}

void TVazBPlusTree::InsertLastRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                                  int32_t& Inserted) {
  Inserted = 0;
  while (Inserted < Length) {
    const auto at = static_cast<size_t>(Inserted);
    Inserted += AppendToLastLeaf(Items + Stride * at, Sizes + at, Length - Inserted, Stride);
    if (Inserted == Length) break;
    // The one the last leaf does not take as it is (a split, an item out
    // of order, a path some other tree object changed) goes the general
    // way, which leaves the path on the leaf it went to.
    const auto next = static_cast<size_t>(Inserted);
    Insert(Items + Stride * next, Sizes[next]);
    ++Inserted;
  }
}

int32_t TVazBPlusTree::AppendToLastLeaf(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride) {
  // The kept path of the last insert, while nothing changed the tree's
  // shape since, still ends in the last leaf after an append.
  if (Length <= 0 || !IsOpen() || !FPathKept || !(Shape() == FPathShape)) return 0;
  TVazBPlusPage* page = FPages[static_cast<size_t>(FPathShape.Height - 1)].get();
  if (page == nullptr || !page->IsLeaf() || page->PageNo() <= 0) return 0;
  auto& leaf = static_cast<TVazBPlusLeafPage&>(*page);
  leaf.LoadPage(leaf.PageNo());
  const int32_t count = leaf.Count();
  if (count == 0 || leaf.NextPage() != 0) return 0;
  const int32_t max_size = MaxEntrySize(GetPageSize());
  const TVglReadyLess less(FOnIsLess, FIsLessParam, &FPrepareLess);
  // Every item is compared with the one before it: the leaf's last entry
  // for the first, which the others then follow with the same bytes.
  const uint8_t* before = leaf.Entry(count - 1);
  int32_t room = leaf.Room();
  int32_t taken = 0;
  for (; taken < Length; ++taken) {
    const uint8_t* item = Items + Stride * static_cast<size_t>(taken);
    const uint16_t size = Sizes[taken];
    if (size > max_size || leaf.EntryCost(size) > room || less(item, before)) break;
    room -= leaf.EntryCost(size);
    before = item;
  }
  if (taken == 0) return 0;
  FAnswerPage = 0;
  FFoundPage = 0;
  leaf.AppendKeys(Items, Sizes, taken, Stride);
  FPathShape.Items += taken;
  SetItemCount(FPathShape.Items);
  return taken;
}

bool TVazBPlusTree::InsertIntoPage(int32_t Level, const void* Key, uint16_t KeySize, const void* Data, int32_t Pos,
                                   TVazBPlusPage* Page) {
  TVazBPlusPage* page = Page != nullptr ? Page : &PageAt(Level);
  int32_t pos = Pos >= 0 ? Pos : page->UpperBound(Key);
  bool moved = false;
  if (!page->CanInsert(KeySize)) {
    moved = SplitPage(Level, pos, KeySize);
    page = &PageAt(Level);
  }
  page->InsertKey(pos, Key, Data, KeySize);
  return moved;
}

int32_t TVazBPlusTree::ChooseSplit(TVazBPlusPage& Page, int32_t InsertPos, uint16_t KeySize) {
  const int32_t count = Page.Count();
  const int32_t page_size = GetPageSize();
  const bool leaf = Page.IsLeaf();
  const int32_t start = leaf ? kLeafItemOffset : kInnerItemOffset;
  const int32_t new_bytes = leaf ? KeySize + FValueSize : KeySize + 4;
  // The page's bytes after splitting at s, the new entry on its side, or
  // -1 when a side would not fit (or a leaf would be left empty).
  const auto cost = [&](int32_t s) {
    if (s < 0 || s >= count) return -1;
    const bool new_left = InsertPos <= s;
    const int32_t left_bytes = Page.EntryOffset(s) - start + (new_left ? new_bytes : 0);
    const int32_t left_count = s + (new_left ? 1 : 0);
    const int32_t right_first = leaf ? s : s + 1;  // an inner separator leaves the page
    const int32_t right_bytes = Page.EntryOffset(count) - Page.EntryOffset(right_first) + (new_left ? 0 : new_bytes);
    const int32_t right_count = count - right_first + (new_left ? 0 : 1);
    if (leaf && (left_count == 0 || right_count == 0)) return -1;
    const int32_t left = start + left_bytes + 2 * left_count + 2;
    const int32_t right = start + right_bytes + 2 * right_count + 2;
    if (left > page_size || right > page_size) return -1;
    return std::max(left, right);
  };
  // A search finds an entry only right of a separator equal to it, so a
  // leaf is not split between equal entries where that can be helped.
  const auto parts_equal = [&](int32_t t) { return leaf && t > 0 && !IsLess(Page.Entry(t - 1), Page.Entry(t)); };
  // After the last entry of the tree: the left page stays full.
  if (FAppending && InsertPos == count && cost(count - 1) >= 0 && !parts_equal(count - 1)) return count - 1;
  FAppendSplitsOnly = false;
  // The first entry that reaches the middle of the used bytes, but not
  // right before the insert position.
  const int32_t middle = (Page.EntryOffset(0) + Page.EntryOffset(count)) / 2;
  int32_t s = 0;
  while (s < count - 1 && Page.EntryOffset(s + 1) < middle) ++s;
  if (s == InsertPos - 1) s = InsertPos;
  if (cost(s) >= 0 && !parts_equal(s)) return s;
  for (int32_t d = 1; d < count; ++d) {
    for (const int32_t t : {s - d, s + d}) {
      if (cost(t) >= 0 && !parts_equal(t)) return t;
    }
  }
  if (cost(s) >= 0) return s;
  // Large entries: the most even split that leaves both sides room.
  int32_t best = -1;
  int32_t best_cost = std::numeric_limits<int32_t>::max();
  for (int32_t candidate = 0; candidate < count; ++candidate) {
    const int32_t c = cost(candidate);
    if (c >= 0 && c < best_cost) {
      best = candidate;
      best_cost = c;
    }
  }
  if (best < 0) throw EVazEngine(kMsgWriteIndex, FormatArgs{});
  return best;
}

bool TVazBPlusTree::SplitPage(int32_t& Level, int32_t& InsertPos, uint16_t KeySize) {
  ForgetPath();
  TVazBPlusPage* page = &PageAt(Level);
  const int32_t s = ChooseSplit(*page, InsertPos, KeySize);
  bool moved = false;
  if (Level == 0) {
    // A new root above the full one.
    const int32_t old_root = RootPage();
    const int32_t root = AllocPage();
    FPages.insert(FPages.begin(), nullptr);
    SetHeight(GetHeight() + 1);
    SetRootPage(root);
    TVazBPlusInnerPage& inner = InnerAt(0);
    inner.CreatePage(root);
    inner.SetChildPageNo(old_root);
    ++Level;
    moved = true;
  }
  const int32_t new_page = AllocPage();
  const uint16_t separator_size = page->GetKeySize(s);
  const std::vector<uint8_t> separator(page->Entry(s), page->Entry(s) + separator_size);
  if (InsertIntoPage(Level - 1, separator.data(), separator_size, &new_page)) {
    ++Level;
    moved = true;
  }
  FWorkPageSite->InitPage(new_page);
  FWorkPageSite->WriteInt16(GetPageSize() - 2, 0);
  int32_t m = 0;
  if (page->IsLeaf()) {
    page->MoveItemsTo(*FWorkPageSite, s);
    m = s;
  } else {
    page->MoveItemsTo(*FWorkPageSite, s + 1);
    page->DeleteKey(s);
    m = s + 1;
  }
  FWorkPageSite->UnloadPage();
  if (InsertPos > s) {
    page->LoadPage(new_page);
    InsertPos -= m;
  }
  return moved;
}

bool TVazBPlusTree::Delete(const void* Key) {
  FFoundPage = 0;
  if (IsEmpty()) return false;
  FAnswerPage = 0;
  const TReadyLessScope ready(*this);
  Descend(Key);
  TVazBPlusLeafPage& leaf = Leaf();
  const int32_t a = leaf.UpperBound(Key);
  if (a == 0 || IsLess(leaf.Entry(a - 1), Key)) return false;
  leaf.DeleteKey(a - 1);
  if (leaf.Fill() < 30) Rebalance(GetHeight() - 1);
  if (FItemsHeld)
    --FHeldItems;
  else
    SetItemCount(GetItemCount() - 1);
  if (FPathKept) KeepPath();
  return true;
}

void TVazBPlusTree::HoldItemCount() {
  FItemsHeld = true;
  FHeldItems = 0;
}

void TVazBPlusTree::ReleaseItemCount() {
  const int32_t held = std::exchange(FHeldItems, 0);
  FItemsHeld = false;
  if (held == 0 || !IsOpen()) return;
  // A path kept with the header as it is stays current with the new count.
  const bool current = FPathKept && Shape() == FPathShape;
  const int32_t items = GetItemCount() + held;
  SetItemCount(items);
  if (current) FPathShape.Items = items;
}

void TVazBPlusTree::Rebalance(int32_t Level) {
  ForgetPath();
  if (Level > 0) {
    TVazBPlusInnerPage& parent = InnerAt(Level - 1);
    const int32_t position = parent.ChildPosition(PageAt(Level).PageNo());
    if (position < 0) throw Exception(std::string("B+ tree page is not among its parent's children"));
    bool merged = false;
    if (position < parent.Count()) merged = MergeWithRight(Level, position);
    if (!merged && position > 0) MergeWithRight(Level, position - 1);
    return;
  }
  TVazBPlusPage& root = PageAt(0);
  if (root.Count() > 0) return;
  // An empty root goes; its only child (if any) takes its place.
  const int32_t old_root = root.PageNo();
  FPages.erase(FPages.begin());
  const int32_t height = GetHeight() - 1;
  SetHeight(height);
  SetRootPage(height > 0 ? FPages[0]->PageNo() : 0);
  FreePage(old_root);
}

bool TVazBPlusTree::MergeWithRight(int32_t Level, int32_t Position) {
  TVazBPlusInnerPage& parent = InnerAt(Level - 1);
  const int32_t left_no = parent.GetChildPageNo(Position);
  const int32_t right_no = parent.GetChildPageNo(Position + 1);
  TVazBPlusPage& page = PageAt(Level);
  page.LoadPage(left_no);
  FWorkPageSite->LoadPage(right_no);
  const uint16_t separator_size = parent.GetKeySize(Position);
  if (!page.CanMerge(separator_size, *FWorkPageSite)) {
    FWorkPageSite->UnloadPage();
    return false;
  }
  if (!page.IsLeaf()) {
    // The separator comes down, leading the right page's children.
    const int32_t right_leftmost = FWorkPageSite->ReadInt32(0);
    page.InsertKey(page.Count(), parent.Entry(Position), &right_leftmost, separator_size);
  }
  page.AppendItemsFrom(*FWorkPageSite);
  FreePage(right_no);
  parent.DeleteKey(Position);
  if (parent.Fill() < 50) Rebalance(Level - 1);
  return true;
}

}  // namespace vaz
