// The classic B-tree of order n with fixed-size entries, kept in the pages
// of one client storage.
//
// Page 0 holds the tree header at a fixed offset (after whatever the owning
// file keeps in front of it); page 1 is always the root. A page holds its
// leftmost child, its item count and up to 2n items, each the child page to
// the right of the item followed by the entry; every page but the root holds
// at least n items. Freed pages form a chain through their first field
// (negated page numbers), except in versions 1 and 2, which keep no chain.
//
// Versions 4 to 6 use 32-bit page numbers and a 24-byte header; versions 1
// to 3 use 16-bit page numbers and a 14-byte header (version 3 keeps the
// head of its free chain in the last two bytes of page 0). Entries are
// unique: inserting one that is present changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/tree_base.h"

namespace vaz {

class TVazStoragePageSite;

// TreeError values of TVazBTree.
inline constexpr int16_t kBTreeErrorPosition = 1;  // item position out of range, endless search
inline constexpr int16_t kBTreeErrorRead = 2;      // a page cannot be read
inline constexpr int16_t kBTreeErrorWrite = 3;     // a page cannot be written
inline constexpr int16_t kBTreeErrorSize = 98;     // page size or order out of range

class TVazBTree : public TVazTreeBase {
 public:
  // A closed tree on Storage (not owned) with its header at Offset of page
  // 0.
  TVazBTree(TVazClientStorage* Storage, uint16_t Version, uint16_t Offset, TVglFun CompareFunc);
  ~TVazBTree() override;
  TVazBTree(const TVazBTree&) = delete;
  TVazBTree& operator=(const TVazBTree&) = delete;

  // The entry size, set before New.
  void SetItemSize(uint16_t ItemSize) { FKeySize = ItemSize; }
  // Entries that differ in their first Bytes bytes are never equal under
  // the tree's test (an index whose test breaks ties by the record number
  // those bytes hold): a step to the neighbour in a leaf then needs no test
  // when the two differ there. 0 (the default): every step is tested.
  void SetDistinctPrefix(uint16_t Bytes) { FDistinctPrefix = Bytes; }
  // How the binary search of a page makes the ordering test ready once for
  // the page instead of going through the general test for every probe.
  void SetPrepareLess(TVglPrepareLess PrepareLess) { FPrepareLess = std::move(PrepareLess); }

  // The page size for entries of MaxKeySize bytes and about Capacity
  // entries: from 4096 up, doubled while a page holds fewer than 39 entries
  // or the tree could hold fewer than 2 * Capacity.
  static int32_t CalcPageSizeFor(uint16_t Version, uint16_t MaxKeySize, int32_t Capacity);

  uint16_t GetVersion() override { return FVersion; }
  uint16_t GetHeight() override;
  // An upper bound: the storage's page count times the page capacity.
  int32_t GetItemCount() override { return MaxItemCount(); }
  uint16_t GetOffset() override { return static_cast<uint16_t>(FOffset); }
  uint16_t GetHeaderSize() override;
  int64_t GetSize() override;
  int32_t GetPageSize() override { return FPageSize; }
  int32_t CalcPageSize(uint16_t Version, uint16_t MaxKeySize, int32_t Capacity) override {
    return CalcPageSizeFor(Version, MaxKeySize, Capacity);
  }
  int32_t CalcCapacity() override;
  std::unique_ptr<TVazTreeBase> Clone(TVazClientStorage* Storage) override;
  // A page size outside 256 .. the maximum, or an order below 1, sets
  // TreeError 98 and writes nothing.
  void New(int32_t PageSize, const void* CompareParam) override;
  // TreeError 2 when the file is shorter than the header says.
  void Open(const void* CompareParam) override;
  void Preload() override;
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;
  void Check(int32_t& ItemCount, int32_t& WrongSortCount) override;
  int16_t FindFirst(void* Item, uint16_t MaxSize) override;
  int16_t FindLast(void* Item, uint16_t MaxSize) override;
  int16_t FindNext(const void* Item, void* SuccItem, uint16_t SuccSize) override;
  int16_t FindPrev(const void* Item, void* PrevItem, uint16_t PrevSize) override;
  // Steps along the leaf it stands on without checking the way down to it
  // again (the tree does not change during the walk).
  int16_t FindNextRunsWhile(void* Item, uint16_t Size, const TVglRunVisit& Visit) override;
  int16_t Find(const void* Item, void* FoundItem, uint16_t FoundSize) override;
  int16_t FindReady(const void* Item, void* FoundItem, uint16_t FoundSize, TVglPlainLess Ready) override;
  int32_t CalcItemSequenceNo(const void* Item) override;
  // Copies KeySize bytes of Item. Raises EVazEngine 171 when the file has
  // no page left, 90 when a page fails.
  void Insert(const void* Item, uint16_t ItemSize) override;
  // An item past the greatest entry while the last leaf has room joins the
  // leaf's end with one comparison, made ready once for the run.
  void InsertRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                 int32_t& Inserted) override;
  // Its InsertLast is Insert: the run goes the quick way of InsertRun, and
  // the pages its entries past every other fill are left full.
  void InsertLastRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                     int32_t& Inserted) override;
  // Raises EVazEngine 5 when a page fails.
  bool Delete(const void* Item) override;
  void Clear() override;
  void BulkInsert() override {}

  // Owner bytes in page 0 right after the tree header.
  void ReadUserData(int32_t Offset, void* Data, int32_t Size);
  void WriteUserData(int32_t Offset, const void* Data, int32_t Size);

  bool IsOpen() const;
  int16_t TreeError() const { return FTreeError; }
  void SetTreeError(int16_t Value) { FTreeError = Value; }
  int16_t Order() const { return FOrder; }
  uint16_t PageCapacity() const { return FPageCapacity; }
  uint16_t KeySize() const { return FKeySize; }
  int32_t MaxItemCount();

  // The highest page number in use (page 0 not counted), and the head of
  // the free-page chain (0: none).
  int32_t HeaderPageCount();
  int32_t FreePageHead();

 private:
  enum class SearchResult { Found, NotFound, Error };
  struct PathSlot {
    int32_t PageNo = 0;
    std::unique_ptr<TVazStoragePageSite> Site;
    int32_t Pos = 0;  // position found on this level by the last search
  };

  // Sites kept bound to pages of the path left since, one for each
  // remainder of a page number: a search that comes back to such a page
  // takes its site without binding the page anew. None for slot 0, which
  // serves new and neighbouring pages.
  static constexpr int32_t kKeptSites = 64;
  // Before slot Level (above 0) binds PageNo: its site goes to the kept
  // sites, and the kept site of PageNo, where one is, takes its place.
  void SwapKeptSite(int32_t Level, int32_t PageNo);

  bool WideFormat() const { return FVersion > 3; }
  int32_t PointerSize() const { return WideFormat() ? 4 : 2; }
  int32_t PageNoLimit() const { return WideFormat() ? 1073741822 : 32766; }
  void SetOffsets();
  void MakeBuffers();
  void FreePath();

  // Header fields.
  void SetHeight(int32_t Value);
  void SetHeaderPageCount(int32_t Value);
  void SetFreePageHead(int32_t Value);
  int32_t ReadHeaderField(int32_t Offset, bool Wide);
  void WriteHeaderField(int32_t Offset, int32_t Value, bool Wide);

  // Path slots: Load binds slot Level to PageNo (false and TreeError 2 or
  // 1 when it fails; the slot is emptied).
  bool Load(int32_t Level, int32_t PageNo);
  TVazStoragePageSite& Site(int32_t Level) { return *FPath[Level].Site; }
  // Marks the page of Level modified by the tree, whose changes keep its
  // entries in order.
  void Changed(int32_t Level);
  // The page check a B-tree page passes once after it is read: its count
  // and the order of its entries.
  static constexpr int32_t kOrderCheck = 0;
  // Every step and search reads these many times over: they stay inline.
  uint8_t* Mem(int32_t Level) { return FPath[Level].Site->Memory(); }
  int32_t Count(int32_t Level) {
    int16_t count;
    std::memcpy(&count, Mem(Level) + FItemCountOffset, sizeof count);
    return count;
  }
  void SetCount(int32_t Level, int32_t Value);
  // Child 0 is the leftmost child, child i the one right of item i.
  int32_t Child(int32_t Level, int32_t Index) {
    const uint8_t* p = Mem(Level) + (Index == 0 ? 0 : ItemOffset(Index));
    if (WideFormat()) {
      int32_t child;
      std::memcpy(&child, p, sizeof child);
      return child;
    }
    uint16_t child;
    std::memcpy(&child, p, sizeof child);
    return child;
  }
  void SetChild(int32_t Level, int32_t Index, int32_t PageNo);
  int32_t ItemOffset(int32_t Index) const { return FDataOffset + (Index - 1) * FItemSize; }
  const uint8_t* Entry(int32_t Level, int32_t Index) { return Mem(Level) + ItemOffset(Index) + PointerSize(); }
  // Item buffers (child as Int32, then the entry) to and from page items.
  void GetItem(int32_t Level, int32_t Index, uint8_t* Buffer);
  void PutItem(int32_t Level, int32_t Index, const uint8_t* Buffer);
  // PutItem without marking the page changed.
  void WriteItem(int32_t Level, int32_t Index, const uint8_t* Buffer);
  // Moves items Index.. of the page by Delta places (Delta -1 or +1).
  void ShiftItems(int32_t Level, int32_t Index, int32_t Delta);

  bool IsLess(const void* X, const void* Y);
  void CopyOut(const uint8_t* EntryPtr, void* Dest, uint16_t DestSize) const;
  // The position of the last item not greater than Key (0: none) and
  // whether it equals Key.
  int32_t SearchPage(int32_t Level, const void* Key, bool& Found);
  // The same with the owner's plain test made ready (Plain.Less null: the
  // general test).
  int32_t SearchPage(int32_t Level, const void* Key, bool& Found, TVglPlainLess Plain);
  // SearchPage of a one-number order (TVglOneIntOrder) of Bytes bytes.
  template <int8_t Bytes, bool NullByte>
  int32_t SearchPageOneInt(int32_t Level, const void* Key, bool& Found, bool Descending);
  // The owner's plain test for a series of comparisons; none where it
  // offers none.
  TVglPlainLess PreparedLess() const;
  template <typename LessFn>
  int32_t SearchPageWith(int32_t Level, const void* Key, bool& Found, LessFn&& less);
  // Searches from the root; Level and the slots' positions tell where it
  // ended.
  SearchResult SearchTree(const void* Key, int32_t& Level);
  // The same with the plain test made ready (Plain.Less null: the general
  // test).
  SearchResult SearchTree(const void* Key, int32_t& Level, TVglPlainLess Plain);
  // Descends from the page at Level along leftmost (or last) children to a
  // leaf; false when a page fails.
  bool DescendFirst(int32_t Level, int32_t PageNo);
  bool DescendLast(int32_t Level, int32_t PageNo);
  // DescendLast(1, 1) where every slot on the way is bound to its page
  // already and the page was checked: no page is bound anew. False, and
  // nothing known, where a slot is not so.
  bool KeptLastPath();
  // The in-order neighbour of the item at slot Level, Pos; kTreeNone at
  // the end; raises Exception(Operation) when a page fails.
  int16_t StepNext(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize, const char* Operation);
  int16_t StepPrev(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize, const char* Operation);
  // FindNext (Forward) and FindPrev.
  int16_t FindNeighbour(const void* Item, void* Dest, uint16_t DestSize, bool Forward);
  // Copies out the entry at slot Level, Pos and remembers it as the one
  // handed out last; kTreeFound.
  int16_t HandOut(int32_t Level, int32_t Pos, void* Dest, uint16_t DestSize);
  // Whether the path slots still lead to the entry handed out last and it
  // is Item; then Level is its level.
  bool AtHint(const void* Item, int32_t& Level);
  // Whether Item comes after the tree's greatest entry; then the path leads
  // to the end of the last leaf, where a search would end too, and Level is
  // the leaf's level.
  bool AtRightEnd(const void* Item, int32_t& Level);

  // A page from the free chain, else a new one at the end (EVazEngine 171
  // beyond the limit). The caller binds it.
  int32_t AllocPage();
  // Puts the page bound in slot Level on the free chain.
  void FreePage(int32_t Level);
  // How many new pages inserting at the current leaf would take.
  int32_t PagesNeededForInsert();
  bool CanAllocate(int32_t Pages);
  // Number of entries in the subtree of PageNo, read through slot Level.
  int64_t CountSubtree(int32_t Level, int32_t PageNo);
  void CheckSubtree(int32_t Level, int32_t PageNo, std::vector<uint8_t>& Previous, bool& HasPrevious,
                    int32_t& ItemCount, int32_t& WrongSortCount);

  int16_t FOffset;
  int16_t FHeightOffset = 0;
  int16_t FPageCountOffset = 0;
  int16_t FNextPageOffset = -1;  // -1: no free chain (versions 1 and 2)
  int32_t FPageSize = 0;
  uint16_t FKeySize = 0;
  uint16_t FItemSize = 0;
  int16_t FOrder = 0;
  uint16_t FPageCapacity = 0;
  uint16_t FVersion;
  int16_t FTreeError = 0;
  TVazClientStorage* FStorage;
  std::unique_ptr<TVazStoragePageSite> FHeaderPage;
  int32_t FItemCountOffset = 0;
  int32_t FDataOffset = 0;
  bool FUnique = false;
  std::vector<uint8_t> u, v, w;
  TVglFun Less;
  TVglPrepareLess FPrepareLess;
  const void* FCompareParam = nullptr;
  std::array<PathSlot, 31> FPath;
  std::array<std::unique_ptr<TVazStoragePageSite>, kKeptSites> FKeptSites;
  int32_t FHintLevel = 0;  // level of the entry handed out last; 0: none
  // The last insertion went at the end of the last leaf: the next one tries
  // there before it searches.
  bool FAppending = false;
  // Set while InsertLastRun fills the tree: see Insert's split.
  bool FFillAppends = false;
  uint16_t FDistinctPrefix = 0;
  // Set by FindNeighbour when its answer is the neighbour of Item in one
  // checked leaf and differs from it in the distinct prefix: the answer is
  // then known to be on the right side of Item.
  bool FStepOrdered = false;
  bool StepIsOrdered(int32_t Level, int32_t Pos, int32_t Neighbour);
  // The same of a step within Leaf, known to be the tree's leaf level.
  bool LeafStepIsOrdered(int32_t Leaf, int32_t Pos, int32_t Neighbour);
  std::vector<uint8_t> FSplitBuffer;
};

}  // namespace vaz
