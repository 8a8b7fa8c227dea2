// The index tree interface: how index files, the B+ data file and the
// full-text index keep sorted entries in the pages of one client storage.
//
// A tree never looks inside an entry; it orders entries only through the
// owner's less-than test, handing it the owner's compare parameter. Two
// trees implement the interface: TVazBTree (fixed-size entries, btree.h)
// and TVazBPlusTree (entries of variable size, bplus_tree.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazClientStorage;
struct TVglShortTextOrder;

// Options handed to the ordering test; the trees pass none (0).
using TVglOptions = uint16_t;

// The ordering test: true when entry X sorts before entry Y. Z is the tree's
// compare parameter. Equal is an output some tests fill in; the trees do
// not rely on it.
using TVglFun = std::function<bool(const void* X, const void* Y, const void* Z, TVglOptions& Options, bool& Equal)>;

// Entries of one whole number: the record number (4 bytes), a null byte
// where NullByte (0: null, before every number), then the number of Bytes
// bytes (2, 4 or 8); equal numbers go by record number.
struct TVglOneIntOrder {
  int8_t Bytes = 0;
  bool NullByte = false;
  bool Descending = false;
};

// The same test as a plain function for a series of comparisons that
// nothing changes in between (the binary search of one page): Less(Context,
// X, Y). The owner makes it ready once for the series from the compare
// parameter; a null Less means it has none, and the general test serves.
struct TVglPlainLess {
  bool (*Less)(const void* Context, const void* X, const void* Y) = nullptr;
  const void* Context = nullptr;
  // Set where the entries are ordered as short_text_order.h describes (the
  // same order as Less): a page's search then reads its key once and
  // compares the entries' texts in place, calling Less only where those
  // do not decide.
  const TVglShortTextOrder* ShortText = nullptr;
  // Set where the entries are ordered as TVglOneIntOrder describes (the
  // same order as Less): a page's search reads its key's number once and
  // compares the entries' numbers in place, without calling Less.
  const TVglOneIntOrder* OneInt = nullptr;
  // Where set, how often the owner has made Context anew: a test kept
  // past its series serves while the count is what it was when the test
  // was made ready (null: the test serves one series only).
  const uint64_t* Made = nullptr;
};
using TVglPrepareLess = std::function<TVglPlainLess(const void* CompareParam)>;

// The plain test of a one-number order: Less(Context, X, Y) with Context
// the order itself.
decltype(TVglPlainLess::Less) OneIntPlainLess(const TVglOneIntOrder& Order);

// The ordering test for a few comparisons that nothing changes in between
// (the bounds of one page, the order of one page's entries): the plain
// function where the owner makes one ready, once, else the general test.
class TVglReadyLess {
 public:
  TVglReadyLess(const TVglFun& General, const void* CompareParam, const TVglPrepareLess* Prepare)
      : FGeneral(General), FCompareParam(CompareParam) {
    if (Prepare != nullptr && *Prepare) FPlain = (*Prepare)(CompareParam);
  }
  // With the plain function made ready already (Plain.Less null: none).
  TVglReadyLess(const TVglFun& General, const void* CompareParam, TVglPlainLess Plain)
      : FGeneral(General), FCompareParam(CompareParam), FPlain(Plain) {}
  bool operator()(const void* X, const void* Y) const {
    if (FPlain.Less != nullptr) return FPlain.Less(FPlain.Context, X, Y);
    TVglOptions options = 0;
    bool equal = false;
    return FGeneral(X, Y, FCompareParam, options, equal);
  }

 private:
  const TVglFun& FGeneral;
  const void* FCompareParam;
  TVglPlainLess FPlain;
};

// What a walk hands a run of entries to: a reference to the caller's
// callable, int32_t(const uint8_t* First, int32_t Count, size_t Stride),
// called without the copies and the indirection of a std::function.
// A walk with an end of its own may give a second one of the same form,
// Within: how many of the Count entries from First it could go past before
// it meets its end (Count where it meets none there). A tree may ask it
// about a stretch before it reads the stretch any further, and hand on the
// entries within and the first past them only; it need not ask.
class TVglRunVisit {
 public:
  template <typename F>
  explicit TVglRunVisit(F& Visit) : FContext(&Visit), FCall(CallOf<F>()) {}
  template <typename F, typename W>
  TVglRunVisit(F& Visit, W& Within)
      : FContext(&Visit), FCall(CallOf<F>()), FWithinContext(&Within), FWithin(CallOf<W>()) {}
  int32_t operator()(const uint8_t* First, int32_t Count, size_t Stride) const {
    return FCall(FContext, First, Count, Stride);
  }
  int32_t Within(const uint8_t* First, int32_t Count, size_t Stride) const {
    return FWithin != nullptr ? FWithin(FWithinContext, First, Count, Stride) : Count;
  }

 private:
  using TCall = int32_t (*)(void* Context, const uint8_t* First, int32_t Count, size_t Stride);
  template <typename F>
  static TCall CallOf() {
    return [](void* Context, const uint8_t* First, int32_t Count, size_t Stride) {
      return static_cast<int32_t>((*static_cast<F*>(Context))(First, Count, Stride));
    };
  }
  void* FContext;
  TCall FCall;
  void* FWithinContext = nullptr;
  TCall FWithin = nullptr;
};

// Results of the searches.
inline constexpr int16_t kTreeFound = 0;     // an entry was delivered
inline constexpr int16_t kTreeNone = 1;      // no entry (empty, or none further that way)
inline constexpr int16_t kTreeNotInTree = -1;  // FindNext/FindPrev: the given entry is absent

class TVazTreeBase : public TObject {
 public:
  virtual uint16_t GetVersion() = 0;
  // 0 for an empty tree.
  virtual uint16_t GetHeight() = 0;
  virtual int32_t GetItemCount() = 0;
  // Where the tree's header lies in page 0, and how long it is.
  virtual uint16_t GetOffset() = 0;
  virtual uint16_t GetHeaderSize() = 0;
  virtual int64_t GetSize() = 0;
  virtual int32_t GetPageSize() = 0;
  // The page size this kind of tree chooses for entries of at most
  // MaxKeySize bytes and about Capacity entries.
  virtual int32_t CalcPageSize(uint16_t Version, uint16_t MaxKeySize, int32_t Capacity) = 0;
  // The most entries the tree can hold.
  virtual int32_t CalcCapacity() = 0;
  // The same kind of tree (version, offset, test) on another storage, not
  // yet open.
  virtual std::unique_ptr<TVazTreeBase> Clone(TVazClientStorage* Storage) = 0;
  // Writes an empty tree into the storage and opens it.
  virtual void New(int32_t PageSize, const void* CompareParam) = 0;
  virtual void Open(const void* CompareParam) = 0;
  // Reads every page once into the page cache.
  virtual void Preload() = 0;
  virtual void Flush() = 0;
  // Drops the changes not yet flushed.
  virtual void Undo() = 0;
  // Forgets cached pages after another process wrote the file.
  virtual void Update() = 0;
  virtual void UpdateDir() = 0;
  virtual void Close() = 0;
  // Walks every entry in order: how many there are, and how many are not
  // greater than the one before them.
  virtual void Check(int32_t& ItemCount, int32_t& WrongSortCount) = 0;

  // The searches copy the entry found into the caller's buffer, at most
  // the given size (MaxSize, SuccSize, ...) bytes of it.
  virtual int16_t FindFirst(void* Item, uint16_t MaxSize) = 0;
  virtual int16_t FindLast(void* Item, uint16_t MaxSize) = 0;
  virtual int16_t FindNext(const void* Item, void* SuccItem, uint16_t SuccSize) = 0;
  virtual int16_t FindPrev(const void* Item, void* PrevItem, uint16_t PrevSize) = 0;
  // The entry equal to Item, else the smallest entry greater than it.
  virtual int16_t Find(const void* Item, void* FoundItem, uint16_t FoundSize) = 0;
  // Find with the owner's plain test already made ready by the caller from
  // the tree's compare parameter, for a caller that compares with it anyway
  // (Ready.Less null: the tree makes its own).
  virtual int16_t FindReady(const void* Item, void* FoundItem, uint16_t FoundSize, TVglPlainLess Ready) {
    static_cast<void>(Ready);
    return Find(Item, FoundItem, FoundSize);
  }
  // The entries after Item (of Size bytes) one after another into Item,
  // each handed to Visit, until Visit returns false or none follows: the
  // result of the last step (kTreeFound when Visit ended the walk). For a
  // walk along a range under a lock that keeps every writer out: Visit
  // leaves the tree and Item alone, and a tree may step along the page it
  // stands on without finding its way there again.
  int16_t FindNextWhile(void* Item, uint16_t Size, const std::function<bool()>& Visit) {
    auto each = [&](const uint8_t* First, int32_t Count, size_t Stride) -> int32_t {
      for (int32_t i = 0; i < Count; ++i) {
        if (First + static_cast<size_t>(i) * Stride != Item)
          std::memcpy(Item, First + static_cast<size_t>(i) * Stride, Size);
        if (!Visit()) return i;
      }
      return Count;
    };
    return FindNextRunsWhile(Item, Size, TVglRunVisit(each));
  }
  // The same walk with the entries handed a run at a time: Visit(First,
  // Count, Stride) is given Count entries in order, the first at First and
  // each Stride bytes after the one before, each of them Size bytes as a
  // step would hand it into Item (the run lies in the tree's own page, or
  // is Item itself). Visit returns how many of them it went past: all, and
  // the walk goes on; fewer, and the walk ends on the entry at that place
  // (Item is then that entry, and the result kTreeFound). After every run
  // that the walk goes on from, Item is the run's last entry. Visit leaves
  // the tree and Item alone.
  virtual int16_t FindNextRunsWhile(void* Item, uint16_t Size, const TVglRunVisit& Visit) {
    // Each step finds the next entry in place: a walk of a few entries
    // allocates nothing, and a tree that can step along its page does.
    for (;;) {
      const int16_t r = FindNextInPlace(Item, Size);
      if (r != kTreeFound || Visit(static_cast<const uint8_t*>(Item), 1, Size) < 1) return r;
    }
  }
  // FindNext of Item (Size bytes) with the answer in Item itself.
  virtual int16_t FindNextInPlace(void* Item, uint16_t Size) { return FindNext(GivenCopy(Item, Size), Item, Size); }
  // The 1-based position of Item in key order; 0 when it is absent.
  virtual int32_t CalcItemSequenceNo(const void* Item) = 0;
  virtual void Insert(const void* Item, uint16_t ItemSize) = 0;
  // A mark of the place the last Find ended at, taken right after it (0:
  // none kept). InsertAtFound of an item not less than the one that Find
  // was given puts it there without finding its way again, while nothing
  // has changed the tree, searched it for another insert or moved its
  // path since; the tree makes sure the item goes before what follows that
  // place, and any other item, mark or state goes through Insert. Every
  // item ends where Insert would put it.
  virtual uint32_t FoundMark() { return 0; }
  virtual void InsertAtFound(const void* Item, uint16_t ItemSize, uint32_t Mark) {
    static_cast<void>(Mark);
    Insert(Item, ItemSize);
  }
  // Insert of an item that most likely goes after every entry (items that
  // come in order into a tree being built): a tree may take those a
  // quicker way. Any item ends where Insert would put it.
  virtual void InsertLast(const void* Item, uint16_t ItemSize) { Insert(Item, ItemSize); }
  // Inserts Length items that lie Stride bytes apart, item i as Insert
  // would with Sizes[i]; Inserted counts those in the tree (also when one
  // raises). A tree may take a run past its greatest entry a quicker way.
  virtual void InsertRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                         int32_t& Inserted) {
    for (Inserted = 0; Inserted < Length; ++Inserted)
      Insert(Items + Stride * static_cast<size_t>(Inserted), Sizes[Inserted]);
  }
  // InsertLast of Length items that lie Stride bytes apart, item i of
  // Sizes[i] bytes, in their order; Inserted counts those in the tree (also
  // when one raises).
  virtual void InsertLastRun(const uint8_t* Items, const uint16_t* Sizes, int32_t Length, size_t Stride,
                             int32_t& Inserted) {
    for (Inserted = 0; Inserted < Length; ++Inserted)
      InsertLast(Items + Stride * static_cast<size_t>(Inserted), Sizes[Inserted]);
  }
  // False when Item is not in the tree.
  virtual bool Delete(const void* Item) = 0;
  // Between the two, Insert and Delete leave the count of items in the
  // header as it is and keep what they would have changed; the release
  // writes the sum, when it is not 0. An entry moved (deleted and inserted
  // again with another key) then leaves the header page unchanged, and a
  // flush does not write it. A tree that keeps its count otherwise may
  // leave both as they are.
  virtual void HoldItemCount() {}
  virtual void ReleaseItemCount() {}
  virtual void Clear() = 0;
  virtual void BulkInsert() = 0;

  uint16_t Version() { return GetVersion(); }
  uint16_t Height() { return GetHeight(); }
  int32_t ItemCount() { return GetItemCount(); }
  uint16_t Offset() { return GetOffset(); }
  uint16_t HeaderSize() { return GetHeaderSize(); }
  int64_t Size() { return GetSize(); }
  int32_t PageSize() { return GetPageSize(); }

 protected:
  // Raises Exception "The tree is not open" unless Open: the operations
  // that change or flush a tree need it open.
  static void RequireOpen(bool Open) {
    if (!Open) throw Exception(std::string("The tree is not open"));
  }
  // A copy of the Size bytes at Item, kept until the next copy: a search
  // that writes its answer over the item it was given reads the copy.
  const uint8_t* GivenCopy(const void* Item, uint16_t Size) {
    if (FGiven.size() < Size) FGiven.resize(Size);
    std::memcpy(FGiven.data(), Item, Size);
    return FGiven.data();
  }

 private:
  std::vector<uint8_t> FGiven;
};

}  // namespace vaz
