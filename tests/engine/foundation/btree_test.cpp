#include "engine/foundation/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/foundation/bplus_tree.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/engine/foundation/tree_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"

namespace vaz {
namespace {

using treetest::Bytes;

// Byte strings in their lexicographic order, compared without the library's
// three-way form, which the optimiser misreads as a comparison of unbounded
// length.
struct BytesLess {
  bool operator()(const Bytes& a, const Bytes& b) const {
    const size_t common = std::min(a.size(), b.size());
    if (common != 0) {
      const int c = std::memcmp(a.data(), b.data(), common);
      if (c != 0) return c < 0;
    }
    return a.size() < b.size();
  }
};
using ByteSet = std::set<Bytes, BytesLess>;

// A B-tree on a file of its own, reopened as the tests ask.
class BTreeRig {
 public:
  BTreeRig(uint16_t version, uint16_t offset, int32_t page_size, uint16_t key_size)
      : version_(version), offset_(offset), page_size_(page_size), key_size_(key_size) {
    storage_ = files_.Storage(u"tree.vazi", page_size);
    storage_->NewStorage();
    tree_ = std::make_unique<TVazBTree>(storage_.get(), version, offset, treetest::BytewiseLess(key_size));
    tree_->SetItemSize(key_size);
    tree_->New(page_size, nullptr);
  }
  ~BTreeRig() {
    tree_.reset();
    storage_.reset();
  }

  // Flushes, closes the file and opens it again with fresh objects.
  void Reopen() {
    tree_->Flush();
    tree_.reset();
    storage_.reset();
    OpenExisting();
  }
  void OpenExisting() {
    storage_ = files_.Storage(u"tree.vazi", page_size_);
    storage_->Open(false, false);
    tree_ = std::make_unique<TVazBTree>(storage_.get(), version_, offset_, treetest::BytewiseLess(key_size_));
    Configure();
    tree_->Open(nullptr);
  }

  // The binary searches of pages get the order as a plain function (or,
  // with `offer` false, are told there is none), counted in plain_calls();
  // the tree keeps it when reopened.
  void SetPlainLess(bool offer) {
    plain_.mode = offer ? 1 : 2;
    Configure();
  }
  int64_t plain_calls() const { return plain_.calls; }

  TVazBTree& tree() { return *tree_; }
  TVazClientStorage& storage() { return *storage_; }
  treetest::TreeFiles& files() { return files_; }
  // The page's item count and leftmost child, read past the tree.
  int32_t PageItems(int32_t page) {
    auto site = storage_->ReadPage(page);
    return version_ > 3 ? site->ReadInt16(4) : site->ReadInt16(2);
  }

 private:
  struct Plain {
    int mode = 0;  // 0: no plain test set, 1: offered, 2: none offered
    TVglFun less;
    mutable int64_t calls = 0;
  };
  static bool PlainLess(const void* context, const void* x, const void* y) {
    const auto& plain = *static_cast<const Plain*>(context);
    ++plain.calls;
    TVglOptions options = 0;
    bool equal = false;
    return plain.less(x, y, nullptr, options, equal);
  }
  void Configure() {
    if (plain_.mode == 0) return;
    plain_.less = treetest::BytewiseLess(key_size_);
    const bool offer = plain_.mode == 1;
    tree_->SetPrepareLess([this, offer](const void*) {
      return offer ? TVglPlainLess{&PlainLess, &plain_} : TVglPlainLess{};
    });
  }

  uint16_t version_, offset_;
  int32_t page_size_;
  uint16_t key_size_;
  Plain plain_;
  treetest::TreeFiles files_;
  std::unique_ptr<TVazClientStorage> storage_;
  std::unique_ptr<TVazBTree> tree_;
};

// A key of `size` bytes whose bytewise order is the order of n.
Bytes Key(uint32_t n, size_t size = 20) {
  Bytes k(size, 0);
  for (size_t i = 0; i < 4 && i < size; ++i) k[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  for (size_t i = 4; i < size; ++i) k[i] = static_cast<uint8_t>(n * 7 + i);
  return k;
}

std::vector<Bytes> WalkForward(TVazTreeBase& tree, uint16_t size) {
  return treetest::Walk(tree, size, true, [](const Bytes& b) { return b; });
}
std::vector<Bytes> WalkBackward(TVazTreeBase& tree, uint16_t size) {
  return treetest::Walk(tree, size, false, [](const Bytes& b) { return b; });
}

TEST(BTreeGeometry, OrderCapacityAndPageSizes) {
  struct Case {
    uint16_t version;
    int32_t page_size;
    uint16_t key_size;
    int16_t order;
    uint16_t header;
  };
  for (const Case& c : {Case{6, 4096, 20, 85, 24}, Case{4, 4096, 100, 19, 24}, Case{3, 4096, 20, 93, 14},
                        Case{1, 1024, 30, 15, 14}, Case{6, 256, 20, 5, 24}}) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " page " << c.page_size);
    BTreeRig rig(c.version, 6, c.page_size, c.key_size);
    EXPECT_EQ(rig.tree().TreeError(), 0);
    EXPECT_EQ(rig.tree().Order(), c.order);
    EXPECT_EQ(rig.tree().PageCapacity(), 2 * c.order);
    EXPECT_EQ(rig.tree().GetHeaderSize(), c.header);
    EXPECT_EQ(rig.tree().GetHeight(), 0);
  }
  EXPECT_EQ(TVazBTree::CalcPageSizeFor(6, 200, 1000), 8192);
  EXPECT_EQ(TVazBTree::CalcPageSizeFor(6, 20, 1000), 4096);
  // Versions 1 to 3 stop at 16384 bytes.
  EXPECT_EQ(TVazBTree::CalcPageSizeFor(2, 2000, 10), 16384);
  EXPECT_EQ(TVazBTree::CalcPageSizeFor(6, 2000, 10), 131072);
}

TEST(BTreeGeometry, RefusesPageSizesAndOrdersOutOfRange) {
  for (int32_t page_size : {128, 16777216 * 2}) {
    BTreeRig rig(6, 6, page_size, 20);
    EXPECT_EQ(rig.tree().TreeError(), kBTreeErrorSize);
  }
  BTreeRig big_entries(6, 6, 256, 200);  // one entry per page: order 0
  EXPECT_EQ(big_entries.tree().TreeError(), kBTreeErrorSize);
  BTreeRig old_version(2, 0, 32768, 20);
  EXPECT_EQ(old_version.tree().TreeError(), kBTreeErrorSize);
}

TEST(BTree, HeaderBytesOfVersion6) {
  BTreeRig rig(6, 6, 4096, 20);
  rig.tree().Insert(Key(1).data(), 20);
  rig.tree().Flush();
  auto page0 = rig.storage().ReadPage(0);
  EXPECT_EQ(page0->ReadInt32(6), 4096);   // page size
  EXPECT_EQ(page0->ReadInt16(10), 20);    // key size
  EXPECT_EQ(page0->ReadInt16(12), 24);    // item size
  EXPECT_EQ(page0->ReadInt16(14), 1);     // height
  EXPECT_EQ(page0->ReadInt32(16), 1);     // page count
  EXPECT_EQ(page0->ReadInt16(20), 85);    // order
  EXPECT_EQ(page0->ReadInt16(22), 170);   // capacity
  EXPECT_EQ(page0->ReadInt32(24), 0);     // free chain
  auto root = rig.storage().ReadPage(1);
  EXPECT_EQ(root->ReadInt32(0), 0);       // leftmost child
  EXPECT_EQ(root->ReadInt16(4), 1);       // item count
  EXPECT_EQ(root->ReadInt32(6), 0);       // child right of item 1
  Bytes entry(20);
  root->CopyTo(10, entry.data(), 0, 20);
  EXPECT_EQ(entry, Key(1));
}

TEST(BTree, EmptyTreeAnswers) {
  BTreeRig rig(6, 6, 4096, 20);
  Bytes buf(20);
  EXPECT_EQ(rig.tree().FindFirst(buf.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().FindLast(buf.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().Find(Key(5).data(), buf.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().FindNext(Key(5).data(), buf.data(), 20), kTreeNotInTree);
  EXPECT_FALSE(rig.tree().Delete(Key(5).data()));
  EXPECT_EQ(rig.tree().CalcItemSequenceNo(Key(5).data()), 0);
  int32_t count = -1, wrong = -1;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(wrong, 0);
}

TEST(BTree, RootSplitKeepsRootOnPageOne) {
  BTreeRig rig(6, 6, 4096, 20);
  for (uint32_t i = 0; i < 170; ++i) rig.tree().Insert(Key(i * 2).data(), 20);
  EXPECT_EQ(rig.tree().GetHeight(), 1);
  EXPECT_EQ(rig.PageItems(1), 170);
  rig.tree().Insert(Key(2 * 170).data(), 20);
  EXPECT_EQ(rig.tree().GetHeight(), 2);
  EXPECT_EQ(rig.tree().HeaderPageCount(), 3);
  EXPECT_EQ(rig.PageItems(1), 1);
  EXPECT_EQ(rig.PageItems(2), 85);
  EXPECT_EQ(rig.PageItems(3), 85);
  // The middle entry went up.
  auto root = rig.storage().ReadPage(1);
  Bytes up(20);
  root->CopyTo(10, up.data(), 0, 20);
  EXPECT_EQ(up, Key(2 * 85));
  // A present entry is not inserted twice.
  rig.tree().Insert(Key(10).data(), 20);
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 171);
  EXPECT_EQ(wrong, 0);
  // The upper bound is pages x capacity.
  EXPECT_EQ(rig.tree().GetItemCount(), rig.storage().PageCount() * 170);
}

TEST(BTree, SearchesFromEntriesInAndOutOfTheTree) {
  BTreeRig rig(6, 6, 256, 20);  // order 5: a few levels
  for (uint32_t i = 1; i <= 200; ++i) rig.tree().Insert(Key(i * 10).data(), 20);
  ASSERT_GE(rig.tree().GetHeight(), 3);
  Bytes out(20);
  EXPECT_EQ(rig.tree().Find(Key(500).data(), out.data(), 20), kTreeFound);
  EXPECT_EQ(out, Key(500));
  EXPECT_EQ(rig.tree().Find(Key(505).data(), out.data(), 20), kTreeFound);
  EXPECT_EQ(out, Key(510));
  EXPECT_EQ(rig.tree().Find(Key(0).data(), out.data(), 20), kTreeFound);
  EXPECT_EQ(out, Key(10));
  EXPECT_EQ(rig.tree().Find(Key(2001).data(), out.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().FindNext(Key(505).data(), out.data(), 20), kTreeNotInTree);
  EXPECT_EQ(rig.tree().FindPrev(Key(505).data(), out.data(), 20), kTreeNotInTree);
  EXPECT_EQ(rig.tree().FindNext(Key(2000).data(), out.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().FindPrev(Key(10).data(), out.data(), 20), kTreeNone);
  for (uint32_t i = 1; i <= 200; ++i) {
    EXPECT_EQ(rig.tree().CalcItemSequenceNo(Key(i * 10).data()), static_cast<int32_t>(i)) << i;
  }
}

// Entries of one whole number (record number, null byte where the order
// has one, the number), ordered as TVglOneIntOrder says: the reference the
// trees below are built by.
struct OneIntRef {
  TVglOneIntOrder order;
  mutable int64_t calls = 0;
  size_t Size() const { return 4 + (order.NullByte ? 1 : 0) + static_cast<size_t>(order.Bytes); }
  Bytes Make(int32_t rec_no, std::optional<int64_t> number) const {
    Bytes e(Size(), 0);
    std::memcpy(e.data(), &rec_no, 4);
    size_t at = 4;
    if (order.NullByte) e[at++] = number ? 1 : 0;
    if (!number) return e;
    const int64_t n = *number;
    if (order.Bytes == 2) {
      const auto v = static_cast<int16_t>(n);
      std::memcpy(e.data() + at, &v, 2);
    } else if (order.Bytes == 4) {
      const auto v = static_cast<int32_t>(n);
      std::memcpy(e.data() + at, &v, 4);
    } else {
      std::memcpy(e.data() + at, &n, 8);
    }
    return e;
  }
  bool Less(const void* x, const void* y) const {
    ++calls;
    const auto read = [&](const void* p, int32_t& rec_no, std::optional<int64_t>& number) {
      const auto* b = static_cast<const uint8_t*>(p);
      std::memcpy(&rec_no, b, 4);
      size_t at = 4;
      number.reset();
      if (order.NullByte && b[at++] == 0) return;
      if (order.Bytes == 2) {
        int16_t v;
        std::memcpy(&v, b + at, 2);
        number = v;
      } else if (order.Bytes == 4) {
        int32_t v;
        std::memcpy(&v, b + at, 4);
        number = v;
      } else {
        int64_t v;
        std::memcpy(&v, b + at, 8);
        number = v;
      }
    };
    int32_t rx = 0, ry = 0;
    std::optional<int64_t> nx, ny;
    read(x, rx, nx);
    read(y, ry, ny);
    if (nx != ny) return order.Descending ? ny < nx : nx < ny;  // a null before every number
    return rx < ry;
  }
};

// A page's search of a one-number order reads the numbers in place, without
// the owner's test, and finds what the owner's test finds: every key, in
// the tree or between its entries, nulls, equal numbers of other records,
// the ends of the number's range, of 2, 4 and 8 bytes, with and without a
// null byte, ascending and descending.
TEST(BTree, OneNumberSearchesFindWhatTheOwnersTestFinds) {
  for (const int8_t bytes : {int8_t{2}, int8_t{4}, int8_t{8}})
    for (const bool null_byte : {false, true})
      for (const bool descending : {false, true}) {
        OneIntRef ref{{bytes, null_byte, descending}};
        const auto size = static_cast<uint16_t>(ref.Size());
        const int64_t least = bytes == 2 ? INT16_MIN : bytes == 4 ? INT32_MIN : INT64_MIN;
        const int64_t most = bytes == 2 ? INT16_MAX : bytes == 4 ? INT32_MAX : INT64_MAX;
        std::vector<std::optional<int64_t>> numbers = {least, least + 1, -300, -1, 0, 1, 255, 256, 300, most - 1, most};
        if (null_byte) numbers.push_back(std::nullopt);
        for (int64_t n = -200; n <= 200; n += 7) numbers.push_back(n * 37);
        std::vector<Bytes> entries;
        for (const auto& n : numbers)
          for (int32_t rec_no : {2, 5, 9}) entries.push_back(ref.Make(rec_no, n));
        const auto less = [&ref](const Bytes& a, const Bytes& b) { return ref.Less(a.data(), b.data()); };
        std::sort(entries.begin(), entries.end(), less);
        treetest::TreeFiles files;
        auto storage = files.Storage(u"one.vazi", 256);
        storage->NewStorage();
        TVazBTree tree(storage.get(), 6, 6, [&ref](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
          equal = false;
          return ref.Less(x, y);
        });
        tree.SetItemSize(size);
        tree.New(256, nullptr);
        for (const Bytes& e : entries) tree.Insert(e.data(), size);
        ASSERT_GE(tree.GetHeight(), 2);
        tree.SetPrepareLess([&ref](const void*) {
          return TVglPlainLess{[](const void* context, const void* x, const void* y) {
                                 return static_cast<const OneIntRef*>(context)->Less(x, y);
                               },
                               &ref, nullptr, &ref.order};
        });
        // Keys: each entry, and each number with record numbers before,
        // between and after those in the tree.
        std::vector<Bytes> keys = entries;
        for (const auto& n : numbers)
          for (int32_t rec_no : {INT32_MIN, 0, 3, 7, INT32_MAX}) keys.push_back(ref.Make(rec_no, n));
        int64_t find_calls = 0;
        for (const Bytes& key : keys) {
          const auto expected = std::lower_bound(entries.begin(), entries.end(), key, less);
          const int64_t before = ref.calls;
          Bytes out(size, 0xEE);
          const int16_t r = tree.Find(key.data(), out.data(), size);
          find_calls += ref.calls - before;
          const std::string where = std::to_string(bytes) + " " + std::to_string(null_byte) + " " +
                                    std::to_string(descending) + " at " + std::to_string(expected - entries.begin());
          if (expected == entries.end()) {
            EXPECT_EQ(r, kTreeNone) << where;
          } else {
            EXPECT_EQ(r, kTreeFound) << where;
            EXPECT_EQ(out, *expected) << where;
          }
        }
        // A page's search through the owner's test asks it once a key at
        // least; only the few checks outside the pages' searches remain.
        EXPECT_LT(find_calls, static_cast<int64_t>(keys.size()) / 4) << "the pages' searches asked the owner's test";
      }
}

// A step from the entry a search found goes on from where the search ended
// (inner entries and leaf ends among them): every key searched, present or
// between two, gives the entry found and its true neighbours either way, and
// a change of the tree by another one between the search and the step
// still gives the true neighbour.
TEST(BTree, AStepFromWhatASearchFoundGivesItsNeighbours) {
  BTreeRig rig(6, 6, 256, 20);  // order 5: a few levels
  auto other = std::make_unique<TVazBTree>(&rig.storage(), 6, 6, treetest::BytewiseLess(20));
  other->SetItemSize(20);
  other->Open(nullptr);
  std::set<uint32_t> keys;
  for (uint32_t i = 1; i <= 200; ++i) {
    rig.tree().Insert(Key(i * 10).data(), 20);
    keys.insert(i * 10);
  }
  ASSERT_GE(rig.tree().GetHeight(), 3);
  for (uint32_t probe = 5; probe <= 2000; probe += 5) {
    const uint32_t found = *keys.lower_bound(probe);
    Bytes item(20);
    Bytes neighbour(20);
    ASSERT_EQ(rig.tree().Find(Key(probe).data(), item.data(), 20), kTreeFound) << probe;
    ASSERT_EQ(item, Key(found)) << probe;
    const auto at = keys.find(found);
    if (std::next(at) == keys.end()) {
      EXPECT_EQ(rig.tree().FindNext(item.data(), neighbour.data(), 20), kTreeNone);
    } else {
      ASSERT_EQ(rig.tree().FindNext(item.data(), neighbour.data(), 20), kTreeFound) << probe;
      EXPECT_EQ(neighbour, Key(*std::next(at))) << probe;
    }
    ASSERT_EQ(rig.tree().Find(Key(probe).data(), item.data(), 20), kTreeFound) << probe;
    if (at == keys.begin()) {
      EXPECT_EQ(rig.tree().FindPrev(item.data(), neighbour.data(), 20), kTreeNone);
    } else {
      ASSERT_EQ(rig.tree().FindPrev(item.data(), neighbour.data(), 20), kTreeFound) << probe;
      EXPECT_EQ(neighbour, Key(*std::prev(at))) << probe;
    }
  }
  // Another tree puts a key right after the one found, and splits pages.
  for (uint32_t probe = 15; probe <= 1995; probe += 40) {
    Bytes item(20);
    Bytes neighbour(20);
    ASSERT_EQ(rig.tree().Find(Key(probe).data(), item.data(), 20), kTreeFound) << probe;
    const uint32_t found = *keys.lower_bound(probe);
    ASSERT_EQ(item, Key(found));
    for (uint32_t k = 1; k <= 3; ++k) {
      other->Insert(Key(found + k).data(), 20);
      keys.insert(found + k);
    }
    ASSERT_EQ(rig.tree().FindNext(item.data(), neighbour.data(), 20), kTreeFound) << probe;
    EXPECT_EQ(neighbour, Key(found + 1)) << probe;
  }
  other->Flush();
}

// A walk steps on from the entry it was handed last; between the steps
// the tree is changed around it (splits, merges, a new root, the entry's
// page moved), by the walking tree or by another one on the same file,
// and every step must still find the true neighbour; also when entries
// are told apart by their first four bytes, so that a step along a leaf
// needs no test.
class BTreeWalk : public ::testing::TestWithParam<std::tuple<bool, uint16_t>> {};

TEST_P(BTreeWalk, FindsTheTrueNeighbourWhileTheTreeChangesBetweenSteps) {
  BTreeRig rig(6, 6, 256, 20);  // order 5: many levels, many splits
  rig.tree().SetDistinctPrefix(std::get<1>(GetParam()));
  auto other = std::make_unique<TVazBTree>(&rig.storage(), 6, 6, treetest::BytewiseLess(20));
  other->SetItemSize(20);
  other->Open(nullptr);
  TVazBTree& changer = std::get<0>(GetParam()) ? *other : rig.tree();
  std::set<uint32_t> keys;
  for (uint32_t i = 1; i <= 300; ++i) {
    rig.tree().Insert(Key(i * 10).data(), 20);
    keys.insert(i * 10);
  }
  uint32_t seed = 12345;
  auto next_random = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (const bool forward : {true, false}) {
    Bytes current(20);
    ASSERT_EQ(forward ? rig.tree().FindFirst(current.data(), 20) : rig.tree().FindLast(current.data(), 20),
              kTreeFound);
    uint32_t at = forward ? *keys.begin() : *keys.rbegin();
    ASSERT_EQ(current, Key(at));
    for (int step = 0;; ++step) {
      // Now and then a change elsewhere: a run of new keys or of deletions
      // (never the entry the walk stands on).
      const uint32_t change = next_random() % 4;
      for (uint32_t k = 0; change == 1 && k < 12; ++k) {
        const uint32_t n = next_random() % 4000;
        if (keys.insert(n).second) changer.Insert(Key(n).data(), 20);
      }
      for (uint32_t k = 0; change == 2 && k < 12 && keys.size() > 2; ++k) {
        auto it = keys.lower_bound(next_random() % 4000);
        if (it == keys.end() || *it == at) continue;
        ASSERT_TRUE(changer.Delete(Key(*it).data()));
        keys.erase(it);
      }
      Bytes neighbour(20);
      const int16_t r = forward ? rig.tree().FindNext(current.data(), neighbour.data(), 20)
                                : rig.tree().FindPrev(current.data(), neighbour.data(), 20);
      const auto it = keys.find(at);
      const bool last = forward ? std::next(it) == keys.end() : it == keys.begin();
      if (last) {
        EXPECT_EQ(r, kTreeNone) << step;
        break;
      }
      at = forward ? *std::next(it) : *std::prev(it);
      ASSERT_EQ(r, kTreeFound) << step;
      ASSERT_EQ(neighbour, Key(at)) << step;
      current = neighbour;
    }
  }
  other->Flush();
  other.reset();
  rig.Reopen();
  std::vector<Bytes> expected;
  for (uint32_t k : keys) expected.push_back(Key(k));
  EXPECT_EQ(WalkForward(rig.tree(), 20), expected);
}

INSTANTIATE_TEST_SUITE_P(ChangedByTheWalkerOrAnother, BTreeWalk,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(uint16_t{0}, uint16_t{4})));

// A walk handed the entries one after another (a range read under a lock)
// steps along the leaves it reaches: it gives every entry after the one it
// starts from in order, through the entries of the pages above, stops
// where it is told and ends after the last; with entries told apart by
// their first four bytes (a leaf step needs no test then) and without, and
// with keys of a usual size and of a large one.
struct WalkWhileCase {
  uint16_t distinct_prefix;
  uint16_t key_size;
  int32_t page_size;
};
class BTreeWalkWhile : public ::testing::TestWithParam<WalkWhileCase> {};

TEST_P(BTreeWalkWhile, GivesTheEntriesInOrderAndStopsWhereTold) {
  const WalkWhileCase c = GetParam();
  BTreeRig rig(6, 6, c.page_size, c.key_size);  // a low order: many levels
  rig.tree().SetDistinctPrefix(c.distinct_prefix);
  for (uint32_t i = 1; i <= 300; ++i) rig.tree().Insert(Key(i * 10, c.key_size).data(), c.key_size);
  ASSERT_GE(rig.tree().GetHeight(), 3);
  Bytes item(c.key_size);
  ASSERT_EQ(rig.tree().FindFirst(item.data(), c.key_size), kTreeFound);
  std::vector<Bytes> seen{item};
  auto take = [&] {
    seen.push_back(item);
    return true;
  };
  EXPECT_EQ(rig.tree().FindNextWhile(item.data(), c.key_size, take), kTreeNone);
  EXPECT_EQ(seen, WalkForward(rig.tree(), c.key_size));

  // From what a search found, up to the first entry past 2000.
  ASSERT_EQ(rig.tree().Find(Key(1005, c.key_size).data(), item.data(), c.key_size), kTreeFound);
  seen.assign(1, item);
  EXPECT_EQ(rig.tree().FindNextWhile(item.data(), c.key_size,
                                     [&] { return item <= Key(2000, c.key_size) && take(); }),
            kTreeFound);
  EXPECT_EQ(item, Key(2010, c.key_size)) << "the entry that ended the walk";
  std::vector<Bytes> expected;
  for (uint32_t n = 1010; n <= 2000; n += 10) expected.push_back(Key(n, c.key_size));
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(rig.tree().FindLast(item.data(), c.key_size), kTreeFound);
  EXPECT_EQ(rig.tree().FindNextWhile(item.data(), c.key_size, [] {
              ADD_FAILURE() << "nothing follows the last entry";
              return false;
            }),
            kTreeNone);
}

// A walk handed runs of entries from the first entry, whose visitor stops
// after stop_at entries: every entry up to there once, in order, the walk
// ends on the entry at that place, and a step goes on from it. A walk that
// tells the tree where its end is (with_end) is handed no entry past the
// first one there.
void ExpectRunsStopAt(TVazBTree& tree, uint16_t key_size, const std::vector<Bytes>& all, size_t stop_at,
                      bool with_end = false) {
  Bytes item(key_size);
  ASSERT_EQ(tree.FindFirst(item.data(), key_size), kTreeFound);
  std::vector<Bytes> seen{item};
  int32_t handed_past = 0;  // the most entries of one run handed from the stop on
  auto take = [&](const uint8_t* first, int32_t count, size_t stride) -> int32_t {
    for (int32_t i = 0; i < count; ++i) {
      if (seen.size() == stop_at) {
        handed_past = std::max(handed_past, count - i);
        return i;
      }
      const uint8_t* entry = first + static_cast<size_t>(i) * stride;
      seen.emplace_back(entry, entry + key_size);
    }
    return count;
  };
  // A stretch asked about starts after the last entry handed.
  auto within = [&](const uint8_t*, int32_t count, size_t) -> int32_t {
    return static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), stop_at - std::min(stop_at, seen.size())));
  };
  const int16_t r = with_end ? tree.FindNextRunsWhile(item.data(), key_size, TVglRunVisit(take, within))
                             : tree.FindNextRunsWhile(item.data(), key_size, TVglRunVisit(take));
  if (with_end) {
    EXPECT_LE(handed_past, 1) << stop_at;
  }
  if (stop_at == all.size()) {
    EXPECT_EQ(r, kTreeNone) << stop_at;
    EXPECT_EQ(seen, all);
    return;
  }
  EXPECT_EQ(r, kTreeFound) << stop_at;
  EXPECT_EQ(seen, std::vector<Bytes>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(stop_at)));
  EXPECT_EQ(item, all[stop_at]) << "the walk ends on the entry the visitor stopped at, " << stop_at;
  // A step from there goes on with the entry after it.
  Bytes next(key_size);
  ASSERT_EQ(tree.FindNext(item.data(), next.data(), key_size), stop_at + 1 < all.size() ? kTreeFound : kTreeNone);
  if (stop_at + 1 < all.size()) {
    EXPECT_EQ(next, all[stop_at + 1]) << stop_at;
  }
}

// The same walk handed runs of entries: every entry once, in order, and a
// visitor that goes past fewer than it was handed ends the walk on the
// entry at that place, at every place of a run (the first entry handed,
// the middle of a leaf's run, its last entry).
TEST_P(BTreeWalkWhile, RunsGiveTheEntriesInOrderAndEndWhereTheVisitorStops) {
  const WalkWhileCase c = GetParam();
  BTreeRig rig(6, 6, c.page_size, c.key_size);
  rig.tree().SetDistinctPrefix(c.distinct_prefix);
  for (uint32_t i = 1; i <= 300; ++i) rig.tree().Insert(Key(i * 10, c.key_size).data(), c.key_size);
  const std::vector<Bytes> all = WalkForward(rig.tree(), c.key_size);
  ASSERT_EQ(all.size(), 300u);
  for (const size_t stop_at : {size_t{1}, size_t{2}, size_t{57}, size_t{58}, size_t{150}, size_t{299}, size_t{300}})
    for (const bool with_end : {false, true}) ExpectRunsStopAt(rig.tree(), c.key_size, all, stop_at, with_end);
}

// Leaves of hundreds of entries told apart by their first four bytes: the
// walk looks over a leaf a stretch at a time, and a visitor that stops at
// any place, within a stretch, at its end or at the leaf's end, ends the
// walk there.
TEST(BTreeWalkWhileLongLeaves, RunsEndWhereTheVisitorStopsAtEveryPlace) {
  constexpr uint16_t kKeySize = 8;
  BTreeRig rig(6, 6, 8192, kKeySize);
  rig.tree().SetDistinctPrefix(4);
  for (uint32_t i = 1; i <= 1500; ++i) rig.tree().Insert(Key(i * 10, kKeySize).data(), kKeySize);
  const std::vector<Bytes> all = WalkForward(rig.tree(), kKeySize);
  ASSERT_EQ(all.size(), 1500u);
  ASSERT_LE(rig.tree().GetHeight(), 2) << "leaves of many entries";
  for (size_t stop_at = 1; stop_at <= all.size(); ++stop_at)
    for (const bool with_end : {false, true}) ExpectRunsStopAt(rig.tree(), kKeySize, all, stop_at, with_end);
}

// Entries that share their first four bytes in groups of one, two and
// three, next to each other on a leaf: the walk hands runs that break
// between two entries of one prefix, and still every entry once, in order,
// ending where the visitor stops, in short and in long leaves.
TEST(BTreeWalkWhileLongLeaves, EntriesSharingTheDistinctPrefixAreAllHandedOut) {
  constexpr uint16_t kKeySize = 8;
  for (const int32_t page_size : {256, 8192}) {
    BTreeRig rig(6, 6, page_size, kKeySize);
    rig.tree().SetDistinctPrefix(4);
    uint32_t group = 0;
    for (uint32_t i = 1; i <= 600; ++i) {
      if (i % 6 == 1 || i % 6 == 2 || i % 6 == 4) ++group;  // groups of 1, 2 and 3 entries
      Bytes key(kKeySize);
      for (size_t b = 0; b < 4; ++b) {
        key[b] = static_cast<uint8_t>(group >> (24 - 8 * b));
        key[4 + b] = static_cast<uint8_t>(i >> (24 - 8 * b));
      }
      rig.tree().Insert(key.data(), kKeySize);
    }
    const std::vector<Bytes> all = WalkForward(rig.tree(), kKeySize);
    ASSERT_EQ(all.size(), 600u);
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (size_t stop_at = 1; stop_at <= all.size(); ++stop_at)
      for (const bool with_end : {false, true}) ExpectRunsStopAt(rig.tree(), kKeySize, all, stop_at, with_end);
  }
}

// An entry of the page above the leaves that is not past the leaf left of
// it (a damaged file): the walk ends with an error at the step off that
// leaf's end rather than hand out an entry out of order, whether it hands
// the leaf's entries in runs or one at a time.
TEST(BTreeWalkWhileLongLeaves, AStepOffALeafToAnEntryNotPastItIsAnError) {
  for (const uint16_t prefix : {uint16_t{0}, uint16_t{4}}) {
    BTreeRig rig(6, 6, 4096, 20);
    for (uint32_t i = 1; i <= 400; ++i) rig.tree().Insert(Key(i * 10).data(), 20);
    ASSERT_EQ(rig.tree().GetHeight(), 2);
    rig.tree().Flush();
    rig.tree().Close();
    const int32_t first_leaf = rig.storage().ReadPage(1)->ReadInt32(0);
    {
      // The root's first entry (after the leftmost child, the count and its
      // own child) becomes a key below every entry: the root stays in order.
      const Bytes low = Key(1);
      rig.storage().ReadPage(1)->CopyFrom(low.data(), 0, 10, 20);
    }
    rig.tree().Open(nullptr);
    rig.tree().SetDistinctPrefix(prefix);
    Bytes item(20);
    ASSERT_EQ(rig.tree().FindFirst(item.data(), 20), kTreeFound);
    int32_t handed = 0;
    auto take = [&](const uint8_t*, int32_t count, size_t) -> int32_t {
      handed += count;
      return count;
    };
    EXPECT_THROW(rig.tree().FindNextRunsWhile(item.data(), 20, TVglRunVisit(take)), Exception) << prefix;
    EXPECT_EQ(handed + 1, rig.PageItems(first_leaf)) << "the first leaf's entries and no more, " << prefix;
  }
}

INSTANTIATE_TEST_SUITE_P(PrefixesAndKeySizes, BTreeWalkWhile,
                         ::testing::Values(WalkWhileCase{0, 20, 256}, WalkWhileCase{4, 20, 256},
                                           WalkWhileCase{4, 300, 4096}));

TEST(BTree, SearchResultsAreCutToTheCallersBuffer) {
  BTreeRig rig(6, 6, 4096, 20);
  rig.tree().Insert(Key(7).data(), 20);
  rig.tree().Insert(Key(9).data(), 20);
  const Bytes expected = Key(7);
  for (uint16_t size : {uint16_t{0}, uint16_t{4}, uint16_t{19}}) {
    Bytes buf(24, 0xEE);
    ASSERT_EQ(rig.tree().FindFirst(buf.data(), size), kTreeFound);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + size, buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + size, buf.end(), [](uint8_t b) { return b == 0xEE; })) << size;
  }
  Bytes buf(24, 0xEE);
  ASSERT_EQ(rig.tree().FindNext(Key(7).data(), buf.data(), 3), kTreeFound);
  EXPECT_EQ(buf[3], 0xEE);
}

TEST(BTree, DeletionBorrowsMergesAndReusesFreedPages) {
  BTreeRig rig(6, 6, 256, 20);  // order 5, capacity 10
  for (uint32_t i = 0; i < 60; ++i) rig.tree().Insert(Key(i).data(), 20);
  const int32_t pages = rig.tree().HeaderPageCount();
  EXPECT_EQ(rig.tree().FreePageHead(), 0);
  for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(rig.tree().Delete(Key(i).data()));
  // Merged pages went to the free chain; the file did not shrink.
  const int32_t head = rig.tree().FreePageHead();
  EXPECT_NE(head, 0);
  EXPECT_EQ(rig.tree().HeaderPageCount(), pages);
  for (uint32_t i = 0; i < 30; ++i) rig.tree().Insert(Key(100 + i).data(), 20);
  EXPECT_NE(rig.tree().FreePageHead(), head);  // the next splits took it
  EXPECT_EQ(rig.tree().HeaderPageCount(), pages);
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 60);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(rig.tree().Delete(Key(5).data()));
  // Down to nothing: the root stays as an empty leaf.
  for (uint32_t i = 30; i < 60; ++i) ASSERT_TRUE(rig.tree().Delete(Key(i).data()));
  for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(rig.tree().Delete(Key(100 + i).data()));
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rig.tree().GetHeight(), 1);
  Bytes buf(20);
  EXPECT_EQ(rig.tree().FindFirst(buf.data(), 20), kTreeNone);
  EXPECT_EQ(rig.tree().Find(Key(1).data(), buf.data(), 20), kTreeNone);
}

TEST(BTree, CheckCountsEntriesOutOfOrder) {
  bool reverse = false;
  treetest::TreeFiles files;
  auto storage = files.Storage(u"t", 256);
  storage->NewStorage();
  TVazBTree tree(storage.get(), 6, 6, [&reverse](const void* x, const void* y, const void*, TVglOptions&, bool&) {
    const int c = std::memcmp(x, y, 20);
    return reverse ? c > 0 : c < 0;
  });
  tree.SetItemSize(20);
  tree.New(256, nullptr);
  for (uint32_t i = 0; i < 100; ++i) tree.Insert(Key(i).data(), 20);
  int32_t count = 0, wrong = 0;
  tree.Check(count, wrong);
  EXPECT_EQ(wrong, 0);
  reverse = true;
  tree.Check(count, wrong);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(wrong, 99);
}

TEST(BTree, FullFileRefusesTheSplitAndStaysIntact) {
  BTreeRig rig(2, 0, 256, 20);  // 16-bit page numbers: at most 32766 pages
  for (uint32_t i = 0; i < 10; ++i) rig.tree().Insert(Key(i).data(), 20);
  ASSERT_EQ(rig.PageItems(1), 10);  // the root is full
  // Claim that every page number is in use.
  {
    auto page0 = rig.storage().ReadPage(0);
    page0->WriteInt16(8, 32765);
  }
  try {
    rig.tree().Insert(Key(100).data(), 20);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 171);
    EXPECT_NE(e.MessageW().find(u"tree.vazi"), std::u16string::npos);
  }
  EXPECT_EQ(rig.tree().HeaderPageCount(), 32765);
  EXPECT_EQ(WalkForward(rig.tree(), 20).size(), 10u);
  // An insert that needs no page still works.
  rig.tree().Delete(Key(0).data());
  rig.tree().Insert(Key(100).data(), 20);
  EXPECT_EQ(WalkForward(rig.tree(), 20).size(), 10u);
}

TEST(BTree, OpenRefusesDamagedHeaderAndReportsShortFile) {
  {
    BTreeRig rig(6, 6, 4096, 20);
    for (uint32_t i = 0; i < 400; ++i) rig.tree().Insert(Key(i).data(), 20);
    rig.Reopen();
    EXPECT_EQ(rig.tree().TreeError(), 0);
    rig.tree().Close();
    // The header claims more pages than the file has.
    {
      auto page0 = rig.storage().ReadPage(0);
      page0->WriteInt32(16, 1000);
    }
    rig.tree().Open(nullptr);
    EXPECT_EQ(rig.tree().TreeError(), kBTreeErrorRead);
    rig.tree().Close();
    // An order that does not fit the page.
    {
      auto page0 = rig.storage().ReadPage(0);
      page0->WriteInt16(20, 500);
      page0->WriteInt16(22, 1000);
    }
    EXPECT_THROW(rig.tree().Open(nullptr), Exception);
    EXPECT_EQ(rig.tree().TreeError(), kBTreeErrorSize);
  }
}

// A damaged header whose height is beyond any tree's reach, with a leaf
// whose first child leads back to the root: the way down ends in an error
// instead of walking off the path.
TEST(BTree, ADamagedHeightAndALoopGiveErrorsNotACrash) {
  BTreeRig rig(6, 6, 4096, 20);
  for (uint32_t i = 0; i < 400; ++i) rig.tree().Insert(Key(i).data(), 20);
  ASSERT_EQ(rig.tree().GetHeight(), 2);
  rig.tree().Flush();
  rig.tree().Close();
  {
    auto page0 = rig.storage().ReadPage(0);
    page0->WriteInt16(14, 1000);
    const int32_t first_leaf = rig.storage().ReadPage(1)->ReadInt32(0);
    ASSERT_GT(first_leaf, 1);
    rig.storage().ReadPage(first_leaf)->WriteInt32(0, 1);
  }
  rig.tree().Open(nullptr);
  Bytes out(20);
  EXPECT_THROW(rig.tree().FindFirst(out.data(), 20), Exception);
  EXPECT_NE(rig.tree().TreeError(), 0);
}

TEST(BTree, LargeTreesEstimateSequenceNumbersFromTheRoot) {
  BTreeRig rig(6, 6, 256, 20);  // capacity 10
  for (uint32_t i = 0; i < 6000; ++i) rig.tree().Insert(Key(i).data(), 20);
  ASSERT_GT(rig.tree().HeaderPageCount(), 1000);
  EXPECT_EQ(rig.tree().CalcItemSequenceNo(Key(0).data()), 1);
  int32_t last = 0;
  for (uint32_t i = 500; i < 6000; i += 500) {
    const int32_t estimate = rig.tree().CalcItemSequenceNo(Key(i).data());
    EXPECT_GE(estimate, last);
    last = estimate;
  }
  EXPECT_GT(last, 1);
}

TEST(BTree, OwnerBytesFollowTheHeader) {
  BTreeRig rig(6, 6, 4096, 20);
  const char text[] = "owner";
  rig.tree().WriteUserData(2, text, 5);
  char back[5] = {};
  rig.tree().ReadUserData(2, back, 5);
  EXPECT_EQ(std::string(back, 5), "owner");
  Bytes raw(5);
  rig.storage().ReadPage(0)->CopyTo(6 + 24 + 2, raw.data(), 0, 5);
  EXPECT_EQ(std::string(raw.begin(), raw.end()), "owner");
}

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVazEngine& e) {
    return "engine " + std::to_string(e.Code());
  } catch (const Exception& e) {
    return e.Message();
  }
  return "none";
}

TEST(TreeBase, ClosedTreesRefuseChangesAndAnswerEmpty) {
  treetest::TreeFiles files;
  auto storage = files.Storage(u"t", 4096);
  storage->NewStorage();
  TVazBTree btree(storage.get(), 6, 6, treetest::BytewiseLess(20));
  TVazBPlusTree bplus(storage.get(), 6, 6, treetest::VarLess());
  Bytes item(20, 1), out(20);
  item[0] = 18;  // a variable entry of 18 bytes
  item[1] = 0;
  for (TVazTreeBase* tree : {static_cast<TVazTreeBase*>(&btree), static_cast<TVazTreeBase*>(&bplus)}) {
    EXPECT_EQ(tree->GetHeight(), 0);
    EXPECT_EQ(tree->FindFirst(out.data(), 20), kTreeNone);
    EXPECT_FALSE(tree->Delete(item.data()));
    EXPECT_EQ(ErrorText([&] { tree->Insert(item.data(), 20); }), "The tree is not open");
    EXPECT_EQ(ErrorText([&] { tree->Flush(); }), "The tree is not open");
    EXPECT_EQ(ErrorText([&] { tree->Clear(); }), "The tree is not open");
  }
}

TEST(BTree, UndoAndClearForgetEntries) {
  BTreeRig rig(6, 6, 256, 20);
  for (uint32_t i = 0; i < 100; ++i) rig.tree().Insert(Key(i).data(), 20);
  rig.tree().Flush();
  const auto flushed = WalkForward(rig.tree(), 20);
  for (uint32_t i = 100; i < 200; ++i) rig.tree().Insert(Key(i).data(), 20);
  for (uint32_t i = 0; i < 50; ++i) rig.tree().Delete(Key(i).data());
  rig.tree().Undo();
  EXPECT_EQ(WalkForward(rig.tree(), 20), flushed);
  rig.tree().Clear();
  EXPECT_EQ(rig.tree().GetHeight(), 0);
  EXPECT_TRUE(WalkForward(rig.tree(), 20).empty());
  rig.tree().Insert(Key(3).data(), 20);
  rig.Reopen();
  EXPECT_EQ(WalkForward(rig.tree(), 20), std::vector<Bytes>{Key(3)});
}

// The tree holds the model's entries (of 20 bytes), walked both ways, and
// its check finds them all in order; the entries in order.
std::vector<Bytes> ExpectHoldsInOrder(TVazBTree& tree, const ByteSet& model) {
  const std::vector<Bytes> expected(model.begin(), model.end());
  EXPECT_EQ(WalkForward(tree, 20), expected);
  EXPECT_EQ(WalkBackward(tree, 20), expected);
  int32_t count = 0, wrong = 0;
  tree.Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(model.size()));
  EXPECT_EQ(wrong, 0);
  return expected;
}

TEST(BTree, UpdateSeesWhatAnotherWriterFlushed) {
  BTreeRig rig(6, 6, 256, 20);
  for (uint32_t i = 0; i < 50; ++i) rig.tree().Insert(Key(i).data(), 20);
  rig.Reopen();  // shared from now on
  // A reader with a page cache of its own, as another process has.
  treetest::OwnCache cache(rig.files().fs(), u"tree.vazi", 256);
  TVazClientStorage& storage = cache.storage();
  TVazBTree reader(&storage, 6, 6, treetest::BytewiseLess(20));
  reader.Open(nullptr);
  EXPECT_EQ(WalkForward(reader, 20).size(), 50u);
  for (uint32_t i = 50; i < 200; ++i) rig.tree().Insert(Key(i).data(), 20);
  for (uint32_t i = 0; i < 20; ++i) rig.tree().Delete(Key(i).data());
  rig.tree().Flush();
  reader.Update();
  reader.Preload();
  const auto walk = WalkForward(reader, 20);
  ASSERT_EQ(walk.size(), 180u);
  EXPECT_EQ(walk.front(), Key(20));
  int32_t count = 0, wrong = 0;
  reader.Check(count, wrong);
  EXPECT_EQ(count, 180);
  EXPECT_EQ(wrong, 0);
  reader.Close();
}

// Ascending appends that another process carried on meanwhile (splitting
// the last leaf and the root's last child, and adding a level) go on at the
// end the file has now, not at the leaf the first tree last appended to.
TEST(BTree, AppendsGoOnAtTheEndAnotherWriterMoved) {
  BTreeRig rig(6, 6, 256, 20);
  ByteSet model;
  uint32_t n = 0;
  const auto append = [&](TVazBTree& tree, int count) {
    for (int i = 0; i < count; ++i, ++n) {
      tree.Insert(Key(n).data(), 20);
      model.insert(Key(n));
    }
  };
  append(rig.tree(), 40);
  rig.Reopen();  // shared from now on
  treetest::OwnCache cache(rig.files().fs(), u"tree.vazi", 256);
  TVazBTree other(&cache.storage(), 6, 6, treetest::BytewiseLess(20));
  other.Open(nullptr);
  // A few entries, enough to split leaves, and (0) as many as it takes to
  // add a level.
  for (const int burst : {3, 30, 0}) {
    append(rig.tree(), 7);
    rig.tree().Flush();
    other.Update();
    const int32_t height = other.GetHeight();
    append(other, burst);
    while (burst == 0 && other.GetHeight() == height) append(other, 1);
    other.Flush();
    rig.tree().Update();
    append(rig.tree(), 7);
  }
  ExpectHoldsInOrder(rig.tree(), model);
  other.Close();
}

TEST(BTree, UnreadablePagesGiveEachOperationItsOwnError) {
  treetest::TreeFiles files;
  testsupport::FaultFileSystem fault(files.fs());
  auto storage = files.Storage(u"t", 4096, &fault);
  storage->NewStorage();
  TVazBTree tree(storage.get(), 6, 6, treetest::BytewiseLess(20));
  tree.SetItemSize(20);
  tree.New(4096, nullptr);
  for (uint32_t i = 0; i < 400; ++i) tree.Insert(Key(i).data(), 20);
  tree.Flush();
  tree.Update();  // forget the cache: every page is read again
  ASSERT_EQ(tree.GetHeight(), 2);
  fault.Fail(testsupport::FaultFileSystem::Op::kRead, 5, testsupport::FaultFileSystem::kForever);
  Bytes out(20);
  EXPECT_EQ(ErrorText([&] { tree.FindFirst(out.data(), 20); }), "FindFirst");
  EXPECT_EQ(tree.TreeError(), kBTreeErrorRead);
  EXPECT_EQ(ErrorText([&] { tree.FindLast(out.data(), 20); }), "FindLast");
  EXPECT_EQ(ErrorText([&] { tree.FindNext(Key(5).data(), out.data(), 20); }), "FindNext");
  EXPECT_EQ(ErrorText([&] { tree.FindPrev(Key(5).data(), out.data(), 20); }), "FindPrev");
  EXPECT_EQ(tree.Find(Key(5).data(), out.data(), 20), -1);
  EXPECT_EQ(ErrorText([&] { tree.Insert(Key(1000).data(), 20); }),
            "BTree error while searching start node for insertion");
  EXPECT_EQ(ErrorText([&] { tree.Delete(Key(5).data()); }), "engine 5");
  fault.ClearFaults();
  tree.SetTreeError(0);
  EXPECT_EQ(WalkForward(tree, 20).size(), 400u);
  tree.Close();
}

// Random inserts and deletes on a small key space, compared with a set after
// every step that matters, walked both ways, reopened. plain: the pages'
// binary searches get the order as a plain function (1), are told there is
// none (2), or are not asked (0).
void RunModel(uint16_t version, uint16_t offset, int32_t page_size, uint32_t seed, int plain = 0) {
  SCOPED_TRACE(testing::Message() << "version " << version << " page " << page_size << " seed " << seed << " plain "
                                  << plain);
  BTreeRig rig(version, offset, page_size, 20);
  if (plain != 0) rig.SetPlainLess(plain == 1);
  std::mt19937 rng(seed);
  ByteSet model;
  Bytes out(20);
  for (int step = 0; step < 4000; ++step) {
    const uint32_t n = rng() % 1500;
    const Bytes key = Key(n);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:
      case 3:
        rig.tree().Insert(key.data(), 20);
        model.insert(key);
        break;
      case 4:
      case 5:
        ASSERT_EQ(rig.tree().Delete(key.data()), model.erase(key) == 1);
        break;
      case 6: {
        const auto it = model.lower_bound(key);
        const int16_t r = rig.tree().Find(key.data(), out.data(), 20);
        ASSERT_EQ(r, it == model.end() ? kTreeNone : kTreeFound);
        if (it != model.end()) {
          ASSERT_EQ(out, *it);
        }
        break;
      }
      default: {
        const auto it = model.find(key);
        const int16_t next = rig.tree().FindNext(key.data(), out.data(), 20);
        if (it == model.end()) {
          ASSERT_EQ(next, kTreeNotInTree);
        } else if (std::next(it) == model.end()) {
          ASSERT_EQ(next, kTreeNone);
        } else {
          ASSERT_EQ(next, kTreeFound);
          ASSERT_EQ(out, *std::next(it));
        }
      }
    }
    if (step % 1000 == 999) rig.Reopen();
  }
  const std::vector<Bytes> expected = ExpectHoldsInOrder(rig.tree(), model);
  for (size_t i = 0; i < expected.size(); i += 37) {
    EXPECT_EQ(rig.tree().CalcItemSequenceNo(expected[i].data()), static_cast<int32_t>(i + 1));
  }
  // The binary searches went through the plain test exactly when offered.
  EXPECT_EQ(rig.plain_calls() > 0, plain == 1);
}

// Entries added in ascending order go to the end of the last leaf without
// a search from the root, however the tree changed in between: through
// another tree on the same storage (whose appends move the end the first
// one knew), entries put before the end, one equal to the greatest, and
// the last entries deleted. The tree stays the model's, with wide and with
// 16-bit page numbers.
void RunAscendingInserts(uint16_t version, uint16_t offset) {
  SCOPED_TRACE(testing::Message() << "version " << version);
  BTreeRig rig(version, offset, 256, 20);  // order 5: a few levels
  int64_t comparisons = 0;
  auto counting = [&comparisons, less = treetest::BytewiseLess(20)](const void* x, const void* y, const void* param,
                                                                  TVglOptions& options, bool& equal) {
    ++comparisons;
    return less(x, y, param, options, equal);
  };
  TVazBTree tree(&rig.storage(), version, offset, counting);
  tree.Open(nullptr);
  TVazBTree other(&rig.storage(), version, offset, treetest::BytewiseLess(20));
  other.Open(nullptr);
  ByteSet model;
  const auto insert = [&](TVazBTree& into, uint32_t n) {
    into.Insert(Key(n).data(), 20);
    model.insert(Key(n));
  };
  // A plain ascending run: a comparison with the last entry per insertion,
  // and those of the order check of each page read for the first time.
  for (uint32_t n = 1; n <= 100; ++n) insert(tree, n * 10);
  ASSERT_GE(tree.GetHeight(), 3);
  comparisons = 0;
  for (uint32_t n = 101; n <= 2000; ++n) insert(tree, n * 10);
  EXPECT_LT(comparisons, 1900 * 3);
  std::mt19937 rng(68);
  for (uint32_t n = 20001; n < 40000; n += 3) {
    switch (rng() % 10) {
      case 0:
        insert(other, n + 1);  // the end moves under the first tree
        break;
      case 1:
        insert(tree, static_cast<uint32_t>(rng() % n));  // somewhere before the end
        break;
      case 2:
        tree.Insert(std::prev(model.end())->data(), 20);  // the greatest once more: no second entry
        break;
      case 3: {
        const Bytes last = *std::prev(model.end());
        ASSERT_TRUE(tree.Delete(last.data()));
        model.erase(last);
        break;
      }
      default:
        break;
    }
    insert(tree, n);
  }
  ExpectHoldsInOrder(tree, model);
  ExpectHoldsInOrder(other, model);
  other.Close();
  tree.Close();
}

TEST(BTreeModel, AscendingInsertsGoToTheEndOfTheLastLeaf) {
  RunAscendingInserts(6, 6);
  RunAscendingInserts(3, 0);
}

// A run of 1 to 40 keys of 20 bytes one after another, each also put in
// the model: mostly past the greatest so far (last), one in `one_in` below
// it and one in `one_in` equal to it.
Bytes AscendingRun(std::mt19937& rng, uint32_t one_in, uint32_t& last, ByteSet& model) {
  const int length = 1 + static_cast<int>(rng() % 40);
  Bytes items;
  for (int i = 0; i < length; ++i) {
    const uint32_t pick = rng() % one_in;
    const uint32_t n = pick == 0 ? rng() % last : pick == 1 ? last : (last += 1 + rng() % 3);
    const Bytes key = Key(n);
    items.insert(items.end(), key.begin(), key.end());
    model.insert(key);
  }
  return items;
}

// Puts the keys of 20 bytes one after another in items into the tree in
// one call, filled in order or not: how many it counts in.
size_t PutRun(TVazBTree& tree, const Bytes& items, bool filled) {
  const int32_t length = static_cast<int32_t>(items.size() / 20);
  const std::vector<uint16_t> sizes(static_cast<size_t>(length), 20);
  int32_t inserted = -1;
  if (filled)
    tree.InsertLastRun(items.data(), sizes.data(), length, 20, inserted);
  else
    tree.InsertRun(items.data(), sizes.data(), length, 20, inserted);
  return static_cast<size_t>(inserted);
}

// Runs of entries inserted in one call: mostly past the greatest entry
// (through page splits and new levels), some before the end, some equal to
// the greatest (no second entry), and runs after another tree on the same
// storage moved the end. Every item is counted and the tree stays the
// model's, with wide and with 16-bit page numbers.
TEST(BTreeModel, RunsOfInsertsMatchASet) {
  for (const auto& [version, offset] : {std::pair<uint16_t, uint16_t>{6, 6}, {3, 0}}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    BTreeRig rig(version, offset, 256, 20);  // order 5: a few levels
    TVazBTree tree(&rig.storage(), version, offset, treetest::BytewiseLess(20));
    tree.Open(nullptr);
    TVazBTree other(&rig.storage(), version, offset, treetest::BytewiseLess(20));
    other.Open(nullptr);
    ByteSet model;
    std::mt19937 rng(4);
    uint32_t last = 10;
    for (int run = 0; run < 300; ++run) {
      const Bytes items = AscendingRun(rng, 10, last, model);
      ASSERT_EQ(PutRun(tree, items, false), items.size() / 20);
      if (rng() % 5 == 0) {
        last += 2;
        other.Insert(Key(last).data(), 20);
        model.insert(Key(last));
      }
    }
    ASSERT_GE(tree.GetHeight(), 3);
    ExpectHoldsInOrder(tree, model);
    ExpectHoldsInOrder(other, model);
    other.Close();
    tree.Close();
  }
}

// A run filled in order (InsertLastRun, as an index build gives it) leaves
// its pages full, not half full as appends one by one do: the file takes
// well under the pages of the same run through InsertRun. Entries before
// the end and equal to the greatest still go where they belong, and the
// tree of nearly full pages and an underfull last page on each level
// takes deletions and insertions as any other, with wide and with 16-bit
// page numbers.
TEST(BTreeModel, RunsFilledInOrderLeaveFullPagesAndStayAModel) {
  for (const auto& [version, offset] : {std::pair<uint16_t, uint16_t>{6, 6}, {3, 0}}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    BTreeRig filled(version, offset, 256, 20);  // order 5: a few levels
    BTreeRig appended(version, offset, 256, 20);
    ByteSet model;
    std::mt19937 rng(11);
    uint32_t last = 10;
    for (int run = 0; run < 60; ++run) {
      const Bytes items = AscendingRun(rng, 20, last, model);
      ASSERT_EQ(PutRun(filled.tree(), items, true), items.size() / 20);
      ASSERT_EQ(PutRun(appended.tree(), items, false), items.size() / 20);
    }
    ExpectHoldsInOrder(filled.tree(), model);
    ExpectHoldsInOrder(appended.tree(), model);
    EXPECT_LT(filled.tree().HeaderPageCount() * 10, appended.tree().HeaderPageCount() * 7);
    filled.Reopen();
    Bytes out(20);
    for (int step = 0; step < 3000; ++step) {
      const Bytes key = Key(rng() % (last + 50));
      if (rng() % 3 == 0) {
        filled.tree().Insert(key.data(), 20);
        model.insert(key);
      } else {
        ASSERT_EQ(filled.tree().Delete(key.data()), model.erase(key) == 1);
      }
    }
    ExpectHoldsInOrder(filled.tree(), model);
  }
}

TEST(BTreeModel, RandomOperationsMatchASet) {
  for (uint32_t seed : {1u, 2u, 3u}) RunModel(6, 6, 256, seed);
  RunModel(6, 6, 4096, 4);
  RunModel(4, 6, 512, 5);
  RunModel(3, 0, 256, 6);  // 16-bit pages, free chain at the end of page 0
  RunModel(1, 0, 256, 7);  // no free chain
  RunModel(6, 6, 256, 8, 1);
  RunModel(4, 6, 512, 9, 1);
  RunModel(6, 6, 256, 10, 2);
}

// A walk that steps on from the entry it was handed last, while entries are
// added and removed around it through the walking tree and through a second
// tree on the same storage: every step must give the neighbour the entries
// have now, not the one the page held when the walk was last there.
TEST(BTreeModel, StepsFollowChangesMadeBetweenThem) {
  for (const bool second_tree : {false, true}) {
    SCOPED_TRACE(second_tree ? "changes through a second tree" : "changes through the walking tree");
    BTreeRig rig(6, 6, 256, 20);
    ByteSet model;
    for (uint32_t n = 0; n < 400; n += 2) {
      rig.tree().Insert(Key(n).data(), 20);
      model.insert(Key(n));
    }
    TVazBTree other(&rig.storage(), 6, 6, treetest::BytewiseLess(20));
    other.Open(nullptr);
    TVazBTree& writer = second_tree ? other : rig.tree();
    std::mt19937 rng(second_tree ? 11 : 12);
    Bytes here(20), out(20);
    ASSERT_EQ(rig.tree().FindFirst(here.data(), 20), kTreeFound);
    bool forward = true;
    for (int step = 0; step < 6000; ++step) {
      // A change near the walk: the next or previous slot, or a nearby key.
      const uint32_t at = (static_cast<uint32_t>(here[0]) << 24 | static_cast<uint32_t>(here[1]) << 16 |
                           static_cast<uint32_t>(here[2]) << 8 | here[3]) +
                          static_cast<uint32_t>(rng() % 7) - 3;
      const Bytes key = Key(std::min<uint32_t>(at, 399));
      switch (rng() % 4) {
        case 0:
          if (key != here) {
            writer.Insert(key.data(), 20);
            model.insert(key);
          }
          break;
        case 1:
          if (key != here) {
            ASSERT_EQ(writer.Delete(key.data()), model.erase(key) == 1);
          }
          break;
        default:
          break;
      }
      if (rng() % 50 == 0) forward = !forward;
      const auto it = model.find(here);
      ASSERT_NE(it, model.end());
      const int16_t r = forward ? rig.tree().FindNext(here.data(), out.data(), 20)
                                : rig.tree().FindPrev(here.data(), out.data(), 20);
      if (forward ? std::next(it) == model.end() : it == model.begin()) {
        ASSERT_EQ(r, kTreeNone) << "step " << step;
        forward = !forward;
        continue;
      }
      ASSERT_EQ(r, kTreeFound) << "step " << step;
      ASSERT_EQ(out, forward ? *std::next(it) : *std::prev(it)) << "step " << step;
      here = out;
    }
    other.Close();
  }
}

// Searches that come back to leaves they were on before, while the tree
// changes between them: through the searching tree, through a second tree
// on the same storage, through a tree of another cache (as another process
// has) whose flushed changes the searcher takes up with Update, and with
// changes the searcher drops again with Undo. Leaves split, merge, are freed
// and taken again under other entries, and the tree grows and shrinks by a
// level; every search must answer from the pages as they are now.
TEST(BTreeModel, SearchesFollowChangesToThePagesTheyCameBackTo) {
  enum class Writer { Searcher, SameStorage, OtherProcess, Undone };
  for (const Writer writer : {Writer::Searcher, Writer::SameStorage, Writer::OtherProcess, Writer::Undone}) {
    SCOPED_TRACE(testing::Message() << "writer " << static_cast<int>(writer));
    BTreeRig rig(6, 6, 256, 20);  // order 5: hundreds of leaves
    ByteSet model;
    for (uint32_t n = 0; n < 3000; n += 3) {
      rig.tree().Insert(Key(n).data(), 20);
      model.insert(Key(n));
    }
    rig.Reopen();  // shared from now on
    TVazBTree same(&rig.storage(), 6, 6, treetest::BytewiseLess(20));
    same.Open(nullptr);
    treetest::OwnCache cache(rig.files().fs(), u"tree.vazi", 256);
    TVazBTree other(&cache.storage(), 6, 6, treetest::BytewiseLess(20));
    other.Open(nullptr);
    TVazBTree& changer = writer == Writer::SameStorage    ? same
                         : writer == Writer::OtherProcess ? other
                                                          : rig.tree();
    std::mt19937 rng(static_cast<uint32_t>(writer) + 40);
    Bytes out(20);
    const auto search = [&](int round) {
      for (int i = 0; i < 300; ++i) {
        const Bytes key = Key(rng() % 3100);
        const auto it = model.lower_bound(key);
        const int16_t r = rig.tree().Find(key.data(), out.data(), 20);
        ASSERT_EQ(r, it == model.end() ? kTreeNone : kTreeFound) << "round " << round;
        if (it != model.end()) {
          ASSERT_EQ(out, *it) << "round " << round;
        }
      }
    };
    for (int round = 0; round < 24; ++round) {
      search(round);
      // Most rounds remove a stretch (leaves merge and are freed), the
      // others fill one in again (freed pages are taken again).
      const uint32_t from = rng() % 3000;
      const bool remove = round % 3 != 2;
      ByteSet changed = model;
      for (uint32_t n = from; n < std::min<uint32_t>(from + 600, 3100); ++n) {
        const Bytes key = Key(n);
        if (remove) {
          changer.Delete(key.data());
          changed.erase(key);
        } else if (n % 2 == 0) {
          changer.Insert(key.data(), 20);
          changed.insert(key);
        }
      }
      if (writer == Writer::OtherProcess) {
        other.Flush();
        rig.tree().Update();
      }
      if (writer == Writer::Undone) {
        // On the changed pages, then on the flushed ones again.
        std::swap(model, changed);
        search(round);
        std::swap(model, changed);
        rig.tree().Undo();
        continue;
      }
      model = std::move(changed);
    }
    search(24);
    ExpectHoldsInOrder(rig.tree(), model);
    same.Close();
    other.Close();
  }
}

// 60,000 random entries, a random half deleted, checked by another process.
TEST(BTreeModel, SixtyThousandEntriesSurviveReopenInAnotherProcess) {
  BTreeRig rig(6, 6, 4096, 20);
  std::mt19937 rng(60000);
  std::vector<Bytes> entries;
  ByteSet model;
  while (entries.size() < 60000) {
    Bytes e = treetest::RandomBytes(rng, 20);
    if (model.insert(e).second) entries.push_back(std::move(e));
  }
  for (const Bytes& e : entries) rig.tree().Insert(e.data(), 20);
  std::shuffle(entries.begin(), entries.end(), rng);
  for (size_t i = 0; i < 30000; ++i) {
    ASSERT_TRUE(rig.tree().Delete(entries[i].data()));
    model.erase(entries[i]);
  }
  rig.tree().Flush();
  rig.tree().Close();
  rig.storage().Close();

  const std::vector<Bytes> expected(model.begin(), model.end());
  testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
    treetest::OwnCache cache(rig.files().fs(), u"tree.vazi", 4096);
    TVazBTree tree(&cache.storage(), 6, 6, treetest::BytewiseLess(20));
    tree.Open(nullptr);
    int32_t count = 0, wrong = 0;
    tree.Check(count, wrong);
    const bool walk = WalkForward(tree, 20) == expected;
    bool sequence = true;
    for (size_t k = 0; k < expected.size(); k += 1499) {
      sequence = sequence && tree.CalcItemSequenceNo(expected[k].data()) == static_cast<int32_t>(k + 1);
    }
    sequence = sequence && tree.CalcItemSequenceNo(expected.back().data()) == 30000;
    channel.Signal(std::to_string(count) + " " + std::to_string(wrong) + " " + (walk ? "walk" : "nowalk") + " " +
                   (sequence ? "seq" : "noseq"));
    return 0;
  });
  EXPECT_EQ(child.Expect(120000), "30000 0 walk seq");
  EXPECT_EQ(child.Join(), 0);
}

}  // namespace
}  // namespace vaz
