// The B+-tree: entries of variable size, all kept in linked leaf pages,
// with copies of separator entries in the inner pages above them.
//
// Page 0 holds the tree header at a fixed offset. A tree page keeps its
// entries contiguously from a fixed start and a directory of their end
// offsets growing down from the page's end, whose last two bytes count the
// entries. A leaf starts with its previous and next leaf; an inner page with
// its leftmost child, and each of its entries is a separator key followed
// by the child holding the entries not less than it. Equal entries are
// kept (after one another); pages are split by bytes and merged when a
// delete leaves them thin and a neighbour can take them whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/short_text_order.h"
#include "engine/foundation/tree_base.h"

namespace vaz {

class TVazStoragePageSite;

// A key made ready for the binary searches of the pages one descent
// passes: the test made ready for the operation (Plain.Less null: the
// general one) and, where the entries' order lets a search compare texts
// in place, the key's text read once (HasText).
struct TVazBPlusSearchKey {
  TVazBPlusSearchKey(const void* Key, const TVglPlainLess& Plain) : Key(Key), Plain(Plain) {
    HasText = Plain.Less != nullptr && Plain.ShortText != nullptr && Text.Read(*Plain.ShortText, Key);
  }
  const void* Key;
  TVglPlainLess Plain;
  TVglShortTextKey Text;
  bool HasText = false;
};

// One page of a B+-tree seen through its own page cursor.
class TVazBPlusPage : public TObject {
 public:
  // Where the entries of a leaf and of an inner page start.
  static constexpr uint16_t kLeafItemOffset = 8;
  static constexpr uint16_t kInnerItemOffset = 4;
  // What an upper bound found of the entry just before it, against the
  // key: less, equal, or not known without one more test.
  enum class TBefore : uint8_t { Unknown, Less, Equal };

  // Takes ownership of PageSite. The test and its parameter stay the
  // tree's.
  TVazBPlusPage(std::unique_ptr<TVazStoragePageSite> PageSite, const TVglFun* CompareFunction,
                const void* CompareParam, uint16_t ItemOffset);
  ~TVazBPlusPage() override;

  // Bytes of the key part of entry KeyIndex.
  virtual uint16_t GetKeySize(int32_t KeyIndex);
  // Entries FromIndex.. go to the page bound to Target, which gets them
  // from its start; this page keeps FromIndex entries.
  virtual void MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex);
  // Every entry of the page bound to Source joins this page's end.
  virtual void AppendItemsFrom(TVazStoragePageSite& Source);
  virtual bool CanInsert(uint16_t KeySize) = 0;
  // Whether this page can take ParentKeySize separator bytes (inner pages)
  // and every entry of the page bound to PageSite.
  virtual bool CanMerge(uint16_t ParentKeySize, TVazStoragePageSite& PageSite) = 0;
  virtual void InitializePage();
  // Makes the key entry KeyIndex; an inner page writes the child page
  // number Data after it.
  virtual void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, uint16_t KeySize) = 0;
  virtual bool IsLeaf() const = 0;

  // Binds the cursor to a new page and initialises it.
  void CreatePage(int32_t PageNo);
  // Staying on the page costs no range test and no check; a read binds
  // the cursor again when its tile went. Every level of a descent asks.
  void LoadPage(int32_t PageNo) {
    if (FStoragePage->PageNo() == PageNo && PageNo > 0) {
      FStoragePage->ReadInt16(0);
      return;
    }
    LoadOtherPage(PageNo);
  }
  void UnloadPage();
  int32_t PageNo() const { return FStoragePage->PageNo(); }
  TVazStoragePageSite& Site() { return *FStoragePage; }
  // Where the entries start: a leaf's and an inner page's differ, so this
  // tells the kind without a virtual call.
  uint16_t ItemOffset() const { return FItemOffset; }
  bool HoldsLeaf() const { return FItemOffset == kLeafItemOffset; }

  // Every search reads these many times over: they stay inline.
  int32_t Count() { return static_cast<uint16_t>(FStoragePage->ReadInt16(PageSize() - 2)); }
  // Where entry Index starts (Index = Count: the end of the used bytes).
  int32_t EntryOffset(int32_t Index) {
    if (Index == 0) return FItemOffset;
    uint16_t end;
    std::memcpy(&end, Memory() + PageSize() - 2 - 2 * Index, 2);
    return end;
  }
  const uint8_t* Entry(int32_t Index) { return Memory() + EntryOffset(Index); }
  void DeleteKey(int32_t KeyIndex);
  // The tree's plain test for the binary searches below (not owned; may
  // be null or empty).
  void SetPrepareLess(const TVglPrepareLess* PrepareLess) { FPrepareLess = PrepareLess; }
  // The test the tree made ready for the operation running (not owned;
  // Less null while none is): the searches of its pages use it as it is.
  void SetReadyLess(const TVglPlainLess* Ready) { FReady = Ready; }
  // Copies entry KeyIndex, at most MaxItemSize bytes of it.
  void GetItem(int32_t KeyIndex, void* Item, int32_t MaxItemSize);
  // The number of entries not greater than Key, and of those less than it.
  int32_t UpperBound(const void* Key);
  // The same with the key made ready; Before, when given, learns what the
  // search found of the entry before the bound (Unknown when there is
  // none).
  int32_t UpperBound(const TVazBPlusSearchKey& Key, TBefore* Before = nullptr);
  int32_t LowerBound(const void* Key);
  // (end of used bytes + directory + count) * 100 div page size.
  int32_t Fill();

 protected:
  bool IsLess(const void* X, const void* Y);
  // The owner's plain test made ready for one search (Less null: none).
  TVglPlainLess PlainLess();
  uint8_t* Memory() { return FStoragePage->Memory(); }
  int32_t PageSize() const { return FStoragePage->PageSize(); }
  // Whether a search over the page at Memory comes to memory other than
  // the last search did (which it becomes).
  bool SearchIsCold(const uint8_t* Memory) {
    if (Memory == FLastSearched) return false;
    FLastSearched = Memory;
    return true;
  }
  // LoadPage of a page the cursor is not on: binds it and checks its
  // layout unless that was done since the page was last read or written.
  void LoadOtherPage(int32_t PageNo);
  void SetCount(int32_t Value);
  void SetEntryEnd(int32_t Index, int32_t Offset);
  // Marks the page modified by the tree, whose changes keep its layout as
  // checked.
  void Modified();
  // Leaves and inner pages have their checks remembered apart.
  int32_t CheckKind() const;
  static constexpr int32_t CheckKind(bool Leaf) { return Leaf ? 1 : 0; }
  // Inserts Size bytes for a new entry at KeyIndex and returns where it
  // starts.
  int32_t OpenGap(int32_t KeyIndex, int32_t Size);

  const TVglFun* FOnIsLess;
  const void* FIsLessParameter;
  const TVglPrepareLess* FPrepareLess = nullptr;
  const TVglPlainLess* FReady = nullptr;
  std::unique_ptr<TVazStoragePageSite> FStoragePage;
  uint16_t FItemOffset;
  // The page memory the last search ran over: a search over the same
  // memory again finds it in the processor's caches and asks for nothing
  // ahead (the root and upper pages of a look-up, a page searched twice).
  const uint8_t* FLastSearched = nullptr;
};

class TVazBPlusInnerPage : public TVazBPlusPage {
 public:
  TVazBPlusInnerPage(std::unique_ptr<TVazStoragePageSite> PageSite, const TVglFun* CompareFunction,
                     const void* CompareParam);

  uint16_t GetKeySize(int32_t KeyIndex) override;
  void MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex) override;
  bool CanInsert(uint16_t KeySize) override;
  bool CanMerge(uint16_t ParentKeySize, TVazStoragePageSite& PageSite) override;
  void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, uint16_t KeySize) override;
  bool IsLeaf() const override { return false; }

  // The child right of entry KeyIndex - 1 (0: the leftmost child).
  int32_t GetChildPageNo(int32_t KeyIndex);
  // Writes the leftmost child.
  void SetChildPageNo(int32_t PageNo);
  int32_t FindFollowUpPage(const TVazBPlusSearchKey& Key);
  // Where PageNo stands among the children (0 .. Count), -1 when absent.
  int32_t ChildPosition(int32_t PageNo);
  void Delete(const void* /*Key*/, uint16_t /*KeySize*/) {}
};

class TVazBPlusLeafPage : public TVazBPlusPage {
 public:
  TVazBPlusLeafPage(std::unique_ptr<TVazStoragePageSite> PageSite, const TVglFun* CompareFunction,
                    const void* CompareParam, uint16_t ValueSize);
  ~TVazBPlusLeafPage() override;

  uint16_t GetKeySize(int32_t KeyIndex) override;
  void MoveItemsTo(TVazStoragePageSite& Target, int32_t FromIndex) override;
  void AppendItemsFrom(TVazStoragePageSite& Source) override;
  bool CanInsert(uint16_t KeySize) override;
  bool CanMerge(uint16_t ParentKeySize, TVazStoragePageSite& PageSite) override;
  void InitializePage() override;
  void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, uint16_t KeySize) override;
  bool IsLeaf() const override { return true; }
  // Bytes an entry of KeySize takes with its directory slot.
  int32_t EntryCost(uint16_t KeySize) const { return KeySize + FValueSize + 2; }
  // Bytes left for new entries and their directory slots.
  int32_t Room();
  // Entries Length keys at the page's end at once, key i of Sizes[i] bytes
  // at Keys + Stride * i (each as InsertKey at Count() would put it); the
  // caller made sure they fit.
  void AppendKeys(const uint8_t* Keys, const uint16_t* Sizes, int32_t Length, size_t Stride);

  // Copies the key part of entry KeyIndex.
  void GetKey(int32_t KeyIndex, void* Key);
  int32_t PrevPage();
  int32_t NextPage();

 private:
  // Makes Previous the leaf before leaf PageNo.
  void SetPrevPageOf(int32_t PageNo, int32_t Previous);
  uint16_t FValueSize;
  std::unique_ptr<TVazStoragePageSite> FWorkPageSite;
};

class TVazBPlusTree : public TVazTreeBase {
 public:
  // A closed tree on Storage (not owned) with its header at Offset of page
  // 0.
  TVazBPlusTree(TVazClientStorage* Storage, uint16_t Version, uint16_t Offset, TVglFun CompareFunction);
  // The same offset and test as Source, on another storage.
  TVazBPlusTree(TVazClientStorage* Storage, const TVazBPlusTree& Source);
  ~TVazBPlusTree() override;
  TVazBPlusTree(const TVazBPlusTree&) = delete;
  TVazBPlusTree& operator=(const TVazBPlusTree&) = delete;

  // The largest entry a tree of that page size takes: a third of a page
  // less the page's own bytes, so that every split leaves both halves room.
  static int32_t MaxEntrySize(int32_t PageSize);

  uint16_t GetVersion() override { return 6; }
  uint16_t GetHeight() override;
  int32_t GetItemCount() override;
  uint16_t GetOffset() override { return FOffset; }
  uint16_t GetHeaderSize() override { return 22; }
  int64_t GetSize() override { return 0; }
  int32_t GetPageSize() override;
  int32_t CalcPageSize(uint16_t /*Version*/, uint16_t /*MaxKeySize*/, int32_t /*Capacity*/) override { return 4096; }
  int32_t CalcCapacity() override { return 2147483647; }
  std::unique_ptr<TVazTreeBase> Clone(TVazClientStorage* Storage) override;
  // The plain form of the test, made ready by the owner for each binary
  // search of a page; without it every probe goes through the test.
  void SetPrepareLess(TVglPrepareLess PrepareLess) {
    FPrepareLess = std::move(PrepareLess);
    FKeptReady = {};
  }

  // Raises Exception for a page size outside 128 .. 65536.
  void New(int32_t PageSize, const void* CompareParam) override;
  // Raises Exception when the header is damaged.
  void Open(const void* CompareParam) override;
  void Preload() override;
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;
  void Check(int32_t& ItemCount, int32_t& WrongSortCount) override;
  // Sets the header's item count to the entries the leaves hold; whether
  // it differed.
  bool RecountItems();
  int16_t FindFirst(void* Item, uint16_t MaxSize) override;
  int16_t FindLast(void* Item, uint16_t MaxSize) override;
  int16_t FindNext(const void* PrevItem, void* SuccItem, uint16_t SuccSize) override;
  int16_t FindNextInPlace(void* Item, uint16_t Size) override;
  // Steps along the leaf of the entry handed out last and on to the next
  // leaf, without finding its way to that entry again for each step.
  int16_t FindNextRunsWhile(void* Item, uint16_t Size, const TVglRunVisit& Visit) override;
  int16_t FindPrev(const void* Item, void* PrevItem, uint16_t PrevSize) override;
  int16_t Find(const void* Item, void* FoundItem, uint16_t FoundSize) override;
  int32_t CalcItemSequenceNo(const void* Item) override;
  // Raises EVazEngine 11 for an entry larger than MaxEntrySize; the tree
  // is then unchanged.
  void Insert(const void* Item, uint16_t ItemSize) override;
  uint32_t FoundMark() override;
  void InsertAtFound(const void* Item, uint16_t ItemSize, uint32_t Mark) override;
  // An item not less than the last entry of the last leaf, which has room
  // for it, joins that leaf's end without a descent; any other goes
  // through Insert.
  void InsertLast(const void* Item, uint16_t ItemSize) override;
  void InsertLastRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                     int32_t& Inserted) override;
  bool Delete(const void* Key) override;
  void HoldItemCount() override;
  void ReleaseItemCount() override;
  void Clear() override;
  void BulkInsert() override {}

  // Pages at the start of the storage that belong to the owner: page 0 and
  // any that follow it. New and Clear count them as in use, so the tree's
  // own pages are allocated behind them. 1 unless set before New or Clear.
  void SetReservedPages(int32_t Pages) { FReservedPages = Pages < 1 ? 1 : Pages; }
  int32_t ReservedPages() const { return FReservedPages; }

  // Entries that differ in their first Bytes bytes are never equal under
  // the tree's test (an index whose test breaks ties by the record number
  // those bytes hold): a step to the next entry of a leaf then needs no
  // test when the two differ there, nor a search past the last entry. The
  // items searched hold those bytes too. 0 (the default): every step is
  // tested.
  void SetDistinctPrefix(uint16_t Bytes) { FDistinctPrefix = Bytes; }
  // The items handed to FindNext and FindPrev hold at least as many bytes
  // as the buffer for the answer (SuccSize, PrevSize): an item with the
  // bytes of the last answer is then that answer, without a test.
  void SetItemsHoldAnswerSize(bool Value) { FItemsHoldAnswerSize = Value; }

  // Whether pages were taken or given back (a split, a merge, a new or a
  // removed root, a clear) since the last ForgetPagesChanged: the pages of
  // such a change must reach the file together.
  bool PagesChanged() const { return FPagesChanged; }
  void ForgetPagesChanged() { FPagesChanged = false; }

  bool IsEmpty() { return GetHeight() == 0; }
  bool IsOpen() const { return FHeaderPageSite != nullptr; }
  // Pages in use, page 0 included.
  int32_t PageCount();
  int32_t RootPage();
  int32_t FreePageHead();

 private:
  void SetHeight(int32_t Value);
  void SetPageCount(int32_t Value);
  void SetRootPage(int32_t Value);
  void SetFreePageHead(int32_t Value);
  void SetItemCount(int32_t Value);

  bool IsLess(const void* X, const void* Y);
  // The page object of Level, made (or remade) as an inner page above the
  // leaf level and as a leaf on it.
  TVazBPlusPage& PageAt(int32_t Level);
  // The same for a tree of that height, as read from the header already.
  // Every level of every descent asks: the object in place of the right
  // kind is taken inline.
  TVazBPlusPage& PageAt(int32_t Level, int32_t Height) {
    if (static_cast<size_t>(Level) < FPages.size()) {
      TVazBPlusPage* page = FPages[static_cast<size_t>(Level)].get();
      if (page != nullptr && page->HoldsLeaf() == (Level == Height - 1)) return *page;
    }
    return MakePageAt(Level, Height);
  }
  // Makes the page object of Level anew where there is none of its kind.
  TVazBPlusPage& MakePageAt(int32_t Level, int32_t Height);
  TVazBPlusInnerPage& InnerAt(int32_t Level);
  // The height is read once for both.
  TVazBPlusLeafPage& Leaf() {
    const int32_t height = GetHeight();
    return static_cast<TVazBPlusLeafPage&>(PageAt(height - 1, height));
  }
  void FreePageObjects();

  // Which kept path a descent may stay on: one that ends in the last leaf
  // only; one whose leaf holds entries both less and greater than the key
  // (the leaf every descent for that key reaches, even among equal
  // entries); or one whose leaf the key belongs in (an insert's).
  enum class TPathUse { LastLeaf, Inside, AnyLeaf };
  // Loads the path towards Key, or along the first or last children.
  // Descend keeps the path it finds loaded already when its leaf is where
  // Key belongs, as Use allows.
  void Descend(const void* Key, TPathUse Use = TPathUse::LastLeaf);
  // The same with the key made ready and the header read already (Now):
  // a search reads both once, not again for every page it passes.
  struct TShape;
  void Descend(const TVazBPlusSearchKey& Key, TPathUse Use, const TShape& Now);
  // The key made ready with the test of the operation running.
  TVazBPlusSearchKey SearchKey(const void* Key);
  // The plain test is made ready once for a whole search, insert or
  // delete (the path's check, every page searched on the way down, the
  // leaf), not for each page: nothing the owner's test depends on changes
  // within one. The outermost scope makes it ready and forgets it at its
  // end; a test that tells how often its context was made (Made) is kept
  // for the next operations while that count stays, until the tree opens
  // or closes (the compare parameter is the open tree's), else the next
  // operation makes it ready anew.
  class TReadyLessScope {
   public:
    explicit TReadyLessScope(TVazBPlusTree& Tree);
    ~TReadyLessScope();
    TReadyLessScope(const TReadyLessScope&) = delete;
    TReadyLessScope& operator=(const TReadyLessScope&) = delete;

   private:
    TVazBPlusTree& FTree;
    bool FOuter;
  };
  // The test for a few comparisons: the one made ready for the operation
  // running, else made ready now.
  TVglReadyLess ReadyLess();
  // The plain test for an operation: the kept one while it serves, else
  // made ready now (and kept where it can be).
  TVglPlainLess PrepareReadyLess();
  // What the tree's header says of its shape and size: while it is the
  // same as when the path was loaded, no other tree object on the file
  // has changed the pages of the path.
  struct TShape {
    int32_t Height = 0;
    int32_t Root = 0;
    int32_t Pages = 0;
    int32_t FreeHead = 0;
    int32_t Items = 0;
    bool operator==(const TShape&) const = default;
  };
  TShape Shape();
  // Notes the path loaded as one from the root to its leaf, with the shape
  // the tree has now.
  void KeepPath() { KeepPath(Shape()); }
  // The same with the shape read already.
  void KeepPath(const TShape& Now);
  void ForgetPath() { FPathKept = false; }
  // Sets FKeyPastLeaf when it finds Key not less than the last entry of
  // the last leaf. Now: the tree's shape.
  bool PathLeadsTo(const void* Key, TPathUse Use, const TShape& Now);
  // How many of the Length items (as InsertLastRun's) went to the end of
  // the last leaf of the kept path: those from the first on that are each
  // not less than the entry before them and fit into it, that is, the ones
  // Insert would neither search nor split for.
  int32_t AppendToLastLeaf(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride);
  // The number of entries of the path's leaf not greater than Item, looked
  // for first beside the last answer when that lies in the leaf: searches
  // of keys in order land next to it. Before: as the page's UpperBound.
  int32_t UpperBoundNearAnswer(TVazBPlusLeafPage& Leaf, const TVazBPlusSearchKey& Key,
                               TVazBPlusPage::TBefore& Before);
  // Whether entry Count - 1 of the path's leaf, which has Count entries,
  // is known less than Item without a test: the last Descend found Item
  // past the leaf's end (not less than that entry) and the two differ in
  // their distinct prefix. The items searched hold that prefix.
  bool LastEntryBelow(TVazBPlusLeafPage& Leaf, int32_t Count, const void* Item);
  // Loads the pages from Level (page PageNo) down to the leaf of a tree of
  // that Height, each inner page's child chosen by ChildOf(inner page).
  template <typename ChildOf>
  void DescendBy(int32_t Level, int32_t PageNo, int32_t Height, ChildOf child_of);
  void DescendFirst(int32_t Level, int32_t PageNo);
  void DescendLast(int32_t Level, int32_t PageNo);
  // Moves the path to the next (Forward) or previous leaf through the
  // parents; false at the end.
  bool StepLeaf(bool Forward);
  // The first entry of the next non-empty leaf (the last of the previous
  // one); kTreeNone at the end.
  int16_t Climb(void* Dest, uint16_t DestSize, bool Forward);
  // FindFirst (First) and FindLast; FindNext (Forward) and FindPrev.
  int16_t FindEnd(void* Item, uint16_t MaxSize, bool First);
  int16_t FindNeighbour(const void* Item, void* Dest, uint16_t DestSize, bool Forward);
  // Copies entry Index of the leaf and remembers it as the last answer.
  int16_t Answer(TVazBPlusLeafPage& Leaf, int32_t Index, void* Dest, uint16_t DestSize);
  // The leaf of the last answer when Descend(Item) would load it again:
  // Item equals the entry answered and is less than the one after it.
  TVazBPlusLeafPage* LeafOfLastAnswer(const void* Item, uint16_t AnswerSize);
  // The page object of the path's leaf when it stands on the leaf of the
  // last answer (else nil); Item is not looked at.
  TVazBPlusPage* PathLeafOfAnswer();
  // The leaf of the last answer when Item equals it (its path loaded).
  // AnswerSize: the size of the buffer for the answer sought.
  // `Memory`, when given, gets the leaf's page memory (bound again if its
  // tile went).
  TVazBPlusLeafPage* AnsweredLeaf(const void* Item, uint16_t AnswerSize, uint8_t** Memory = nullptr);

  int32_t AllocPage();
  void FreePage(int32_t PageNo);
  // Inserts into the page of Level, splitting it first when full; true
  // when a new root moved the levels down by one.
  // Pos: where Key goes in the page when known, else -1. Page: the page
  // object of Level when the caller has it at hand.
  bool InsertIntoPage(int32_t Level, const void* Key, uint16_t KeySize, const void* Data, int32_t Pos = -1,
                      TVazBPlusPage* Page = nullptr);
  // Inserts Item at Pos of Leaf, the leaf of the path loaded in a tree of
  // that height, and counts it.
  void InsertIntoLeaf(TVazBPlusLeafPage& Leaf, int32_t Height, const void* Item, uint16_t ItemSize, int32_t Pos);
  // Counts an item inserted; path_shape_current: a path kept now saw the
  // header as it is but for the count.
  void CountInserted(bool path_shape_current);
  bool SplitPage(int32_t& Level, int32_t& InsertPos, uint16_t KeySize);
  int32_t ChooseSplit(TVazBPlusPage& Page, int32_t InsertPos, uint16_t KeySize);
  void Rebalance(int32_t Level);
  bool MergeWithRight(int32_t Level, int32_t Position);

  TVazClientStorage* FStorage;
  uint16_t FOffset;
  uint16_t FVersion;
  TVglFun FOnIsLess;
  TVglPrepareLess FPrepareLess;
  // Made ready by the outermost TReadyLessScope running (Less null: none).
  TVglPlainLess FReady;
  bool FReadyScoped = false;
  // The plain test kept across operations, and the count of its context's
  // making it was made ready at (FKeptReady.Made null: none kept).
  TVglPlainLess FKeptReady;
  uint64_t FKeptMade = 0;
  const void* FIsLessParam = nullptr;
  std::unique_ptr<TVazStoragePageSite> FHeaderPageSite;
  std::unique_ptr<TVazStoragePageSite> FWorkPageSite;
  uint16_t FValueSize = 0;
  int32_t FReservedPages = 1;
  std::vector<std::unique_ptr<TVazBPlusPage>> FPages;
  // The leaf page and entry of the last answer (page 0: none), so that a
  // step to the neighbour skips the search from the root. Any change to
  // the tree forgets it.
  int32_t FAnswerPage = 0;
  int32_t FAnswerIndex = 0;
  // Where the last Find ended in the leaf of its path (page 0: nowhere
  // kept): the leaf, the place the item searched would go, the leaf's
  // count then, and the mark FoundMark hands out for it. Any change to the
  // tree forgets it.
  int32_t FFoundPage = 0;
  int32_t FFoundPos = 0;
  int32_t FFoundCount = 0;
  uint32_t FFoundMark = 0;
  uint16_t FDistinctPrefix = 0;
  bool FItemsHoldAnswerSize = false;
  // The step from the last answer, Item, to the entry after it in the
  // same leaf: kTreeFound with that entry in Dest (which may be Item: Item
  // is read before Dest is written). Otherwise kTreeNone, with `leaf` the
  // leaf of the answer when Item is still that answer and is the leaf's
  // last entry (or nil), and the step goes the long way.
  int16_t NextInLeaf(const void* Item, void* Dest, uint16_t DestSize, TVazBPlusLeafPage*& leaf);
  // The entry after the last answer, Item, in that answer's leaf, whose
  // page lies at Memory, into Dest (which may be Item): kTreeFound;
  // kTreeNone when Item is the leaf's last entry; kTreeNotInTree when the
  // step finds the next entry not greater (the long way then decides).
  int16_t StepInLeaf(uint8_t* Memory, int32_t PageSize, const void* Item, void* Dest, uint16_t DestSize);
  // FindNext past the end of the leaf NextInLeaf found no next entry in:
  // AtLeafEnd when Item is that leaf's last entry (its path loaded).
  int16_t NextOffLeaf(const void* PrevItem, void* SuccItem, uint16_t SuccSize, bool AtLeafEnd);
  // Whether FPages hold a path from the root down to a leaf (each page a
  // child of the one above), and the tree's shape when it was loaded or
  // last changed here. A split or merge forgets it.
  bool FPathKept = false;
  TShape FPathShape;
  // Set between HoldItemCount and ReleaseItemCount; the items inserted
  // less those deleted since the hold.
  bool FItemsHeld = false;
  int32_t FHeldItems = 0;
  // Descents in a row that the kept path did not lead to their key.
  int32_t FPathMisses = 0;
  // Set by the last Descend when its key goes after every entry of the
  // last leaf (keys that come in ascending order), which then needs no
  // search.
  bool FKeyPastLeaf = false;
  // Set while an insert goes after every entry of the tree. Its splits
  // then leave the left page full and start the right one with the last
  // entry and the new one: keys that come in ascending order fill their
  // pages instead of leaving every page half empty for good.
  bool FAppending = false;
  // Whether every split of the insert running was such a split: the path
  // then leads to the new last leaf and can be kept.
  bool FAppendSplitsOnly = true;
  bool FPagesChanged = false;
};

}  // namespace vaz
