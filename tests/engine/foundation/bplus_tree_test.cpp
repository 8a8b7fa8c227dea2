#include "engine/foundation/bplus_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "engine/foundation/short_text_order.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/engine/foundation/message_of.h"
#include "tests/engine/foundation/tree_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"

namespace vaz {
namespace {

using treetest::Bytes;
using treetest::VarEntry;

constexpr uint16_t kBuf = 2100;  // holds the largest entry of these tests

// A B+-tree at offset 6 of its own file, reopened as the tests ask.
class BPlusRig {
 public:
  explicit BPlusRig(int32_t page_size, TVglFun less = treetest::VarLess())
      : page_size_(page_size), less_(std::move(less)) {
    storage_ = files_.Storage(u"plus.vazi", page_size);
    storage_->NewStorage();
    tree_ = std::make_unique<TVazBPlusTree>(storage_.get(), 6, 6, less_);
    tree_->New(page_size, nullptr);
  }
  ~BPlusRig() {
    tree_.reset();
    storage_.reset();
  }

  void Reopen() {
    tree_->Flush();
    tree_.reset();
    storage_.reset();
    storage_ = files_.Storage(u"plus.vazi", page_size_);
    storage_->Open(false, false);
    tree_ = std::make_unique<TVazBPlusTree>(storage_.get(), 6, 6, less_);
    tree_->Open(nullptr);
    Configure();
  }

  // The tree as an index file sets it up: its steps get items of kBuf
  // bytes, and entries differing in their first `prefix` bytes are never
  // equal (true of the bytewise order for any prefix).
  void SetIndexSteps(uint16_t prefix) {
    index_prefix_ = prefix;
    Configure();
  }
  // The binary searches of pages get the order as a plain function (or,
  // with `offer` false, are told there is none), counted in plain_calls().
  void SetPlainLess(bool offer) {
    plain_ = offer ? 1 : 2;
    Configure();
  }
  int64_t plain_calls() const { return plain_count_.calls; }

  TVazBPlusTree& tree() { return *tree_; }
  TVazClientStorage& storage() { return *storage_; }
  treetest::TreeFiles& files() { return files_; }
  void Insert(const Bytes& e) { tree_->Insert(e.data(), static_cast<uint16_t>(e.size())); }

 private:
  struct PlainCount {
    mutable int64_t calls = 0;
  };
  static bool PlainVarLess(const void* context, const void* x, const void* y) {
    ++static_cast<const PlainCount*>(context)->calls;
    TVglOptions options = 0;
    bool equal = false;
    static const TVglFun less = treetest::VarLess();
    return less(x, y, nullptr, options, equal);
  }

  void Configure() {
    if (plain_ != 0) {
      const bool offer = plain_ == 1;
      tree_->SetPrepareLess([this, offer](const void*) {
        return offer ? TVglPlainLess{&PlainVarLess, &plain_count_} : TVglPlainLess{};
      });
    }
    if (index_prefix_ == 0) return;
    tree_->SetItemsHoldAnswerSize(true);
    tree_->SetDistinctPrefix(index_prefix_);
  }

  int plain_ = 0;  // 0: no plain test set, 1: offered, 2: none offered
  PlainCount plain_count_;
  uint16_t index_prefix_ = 0;
  int32_t page_size_;
  TVglFun less_;
  treetest::TreeFiles files_;
  std::unique_ptr<TVazClientStorage> storage_;
  std::unique_ptr<TVazBPlusTree> tree_;
};

// An entry of `length` content bytes whose order is the order of n.
Bytes Numbered(uint32_t n, size_t length = 8) {
  Bytes c(length, static_cast<uint8_t>(n));
  for (size_t i = 0; i < 4 && i < length; ++i) c[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  return VarEntry(c);
}

Bytes Trim(const Bytes& buffer) { return Bytes(buffer.begin(), buffer.begin() + 2 + treetest::VarLength(buffer.data())); }

std::vector<Bytes> WalkForward(TVazTreeBase& tree) { return treetest::Walk(tree, kBuf, true, Trim); }
std::vector<Bytes> WalkBackward(TVazTreeBase& tree) { return treetest::Walk(tree, kBuf, false, Trim); }

// Where two runs of entries part, for a short failure message.
std::string FirstDifference(const std::vector<Bytes>& got, const std::vector<Bytes>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "same";
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

// Follows the leaves from the leftmost one by their next links; each
// leaf's previous link must name the leaf before it. The number of entries
// on the chain, or -1 at a wrong previous link.
int32_t LeafChainEntries(TVazBPlusTree& tree, TVazClientStorage& storage) {
  if (tree.GetHeight() == 0) return 0;
  int32_t page = tree.RootPage();
  for (int level = 1; level < tree.GetHeight(); ++level) page = storage.ReadPage(page)->ReadInt32(0);
  int32_t previous = 0, entries = 0;
  while (page != 0) {
    auto site = storage.ReadPage(page);
    if (site->ReadInt32(0) != previous) return -1;
    entries += static_cast<uint16_t>(site->ReadInt16(site->PageSize() - 2));
    previous = page;
    page = site->ReadInt32(4);
  }
  return entries;
}

void ExpectSound(TVazBPlusTree& tree, int32_t entries) {
  int32_t count = -1, wrong = -1;
  tree.Check(count, wrong);
  EXPECT_EQ(count, entries);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(tree.GetItemCount(), entries);
}

TEST(BPlusTree, FirstInsertWritesHeaderAndLeafLayout) {
  BPlusRig rig(4096);
  EXPECT_EQ(rig.tree().GetHeight(), 0);
  EXPECT_EQ(rig.tree().PageCount(), 1);
  const Bytes e = VarEntry({0xA1, 0xA2, 0xA3});
  rig.Insert(e);
  rig.tree().Flush();
  auto page0 = rig.storage().ReadPage(0);
  EXPECT_EQ(page0->ReadInt32(6 + 0), 2);      // page count
  EXPECT_EQ(page0->ReadInt16(6 + 4), 1);      // height
  EXPECT_EQ(page0->ReadInt32(6 + 6), 1);      // root
  EXPECT_EQ(page0->ReadInt32(6 + 10), 0);     // free chain
  EXPECT_EQ(page0->ReadInt32(6 + 14), 4096);  // page size
  EXPECT_EQ(page0->ReadInt32(6 + 18), 1);     // item count
  auto leaf = rig.storage().ReadPage(1);
  EXPECT_EQ(leaf->ReadInt32(0), 0);                // previous leaf
  EXPECT_EQ(leaf->ReadInt32(4), 0);                // next leaf
  EXPECT_EQ(leaf->ReadInt16(4096 - 2), 1);         // entries
  EXPECT_EQ(leaf->ReadInt16(4096 - 4), 8 + 5);     // end of entry 0
  Bytes stored(5);
  leaf->CopyTo(8, stored.data(), 0, 5);
  EXPECT_EQ(stored, e);
  EXPECT_EQ(rig.storage().PageCount(), 2);
}

TEST(BPlusTree, FortyFirstHundredByteEntrySplitsTheLeaf) {
  BPlusRig rig(4096);
  for (uint32_t i = 0; i < 40; ++i) rig.Insert(Numbered(i, 98));
  EXPECT_EQ(rig.tree().GetHeight(), 1);
  rig.Insert(Numbered(40, 98));
  EXPECT_EQ(rig.tree().GetHeight(), 2);
  EXPECT_EQ(rig.tree().RootPage(), 2);
  EXPECT_EQ(rig.tree().PageCount(), 4);
  auto root = rig.storage().ReadPage(2);
  EXPECT_EQ(root->ReadInt32(0), 1);  // leftmost child: the old leaf
  ASSERT_EQ(root->ReadInt16(4094), 1);
  const int32_t sep_end = root->ReadInt16(4092);
  Bytes separator(static_cast<size_t>(sep_end - 4 - 4));
  root->CopyTo(4, separator.data(), 0, static_cast<int32_t>(separator.size()));
  EXPECT_EQ(root->ReadInt32(sep_end - 4), 3);  // its child: the new leaf
  auto right = rig.storage().ReadPage(3);
  Bytes first(separator.size());
  right->CopyTo(8, first.data(), 0, static_cast<int32_t>(first.size()));
  EXPECT_EQ(separator, first);
  EXPECT_EQ(right->ReadInt32(0), 1);  // linked after the old leaf
  EXPECT_EQ(rig.storage().ReadPage(1)->ReadInt32(4), 3);
  ExpectSound(rig.tree(), 41);
  // The first entry of the second leaf counts on from the first leaf.
  const int32_t left_count = rig.storage().ReadPage(1)->ReadInt16(4094);
  EXPECT_EQ(rig.tree().CalcItemSequenceNo(first.data()), left_count + 1);
  EXPECT_EQ(rig.tree().CalcItemSequenceNo(Numbered(1000).data()), 0);
}

// Keys that come in ascending order leave every page but the last full
// (a split at the end keeps the left page whole), where any other order
// leaves them about half full; the tree stays sound and in order, and
// inserts between the keys still find their places.
TEST(BPlusTree, AscendingKeysFillTheirPages) {
  BPlusRig ascending(256);
  BPlusRig descending(256);
  std::vector<Bytes> want;
  for (uint32_t i = 1; i <= 600; ++i) {
    ascending.Insert(Numbered(i * 10));
    descending.Insert(Numbered((601 - i) * 10));
    want.push_back(Numbered(i * 10));
  }
  ExpectSound(ascending.tree(), 600);
  EXPECT_EQ(LeafChainEntries(ascending.tree(), ascending.storage()), 600);
  EXPECT_EQ(FirstDifference(WalkForward(ascending.tree()), want), "same");
  EXPECT_LT(ascending.tree().PageCount() * 10, descending.tree().PageCount() * 6)
      << ascending.tree().PageCount() << " against " << descending.tree().PageCount();
  {
    // Runs of look-ups in no order between the appends (after which the
    // tree stops testing its kept path for a while) change nothing of it.
    BPlusRig interrupted(256);
    std::mt19937 rng(5);
    Bytes found(kBuf);
    for (uint32_t i = 1; i <= 600; ++i) {
      interrupted.Insert(Numbered(i * 10));
      for (int k = 0; i % 50 == 0 && k < 30; ++k) {
        const Bytes e = Numbered((static_cast<uint32_t>(rng()) % i + 1) * 10);
        ASSERT_EQ(interrupted.tree().Find(e.data(), found.data(), kBuf), kTreeFound);
        ASSERT_EQ(Trim(found), e);
      }
    }
    ExpectSound(interrupted.tree(), 600);
    EXPECT_EQ(interrupted.tree().PageCount(), ascending.tree().PageCount());
    EXPECT_EQ(FirstDifference(WalkForward(interrupted.tree()), want), "same");
  }
  for (uint32_t i = 1; i <= 600; i += 3) ascending.Insert(Numbered(i * 10 + 5));
  for (uint32_t i = 1; i <= 600; i += 3) want.push_back(Numbered(i * 10 + 5));
  std::sort(want.begin(), want.end(), [](const Bytes& a, const Bytes& b) {
    return std::lexicographical_compare(a.begin() + 2, a.end(), b.begin() + 2, b.end());
  });
  ExpectSound(ascending.tree(), 800);
  EXPECT_EQ(LeafChainEntries(ascending.tree(), ascending.storage()), 800);
  EXPECT_EQ(FirstDifference(WalkForward(ascending.tree()), want), "same");
  Bytes out(kBuf);
  for (const Bytes& e : want) {
    ASSERT_EQ(ascending.tree().Find(e.data(), out.data(), kBuf), kTreeFound);
    ASSERT_EQ(Trim(out), e);
  }
}

// InsertLast, and InsertLastRun in runs of a few lengths, put every entry
// where Insert does: entries in order, ones that break the order now and
// then, entries equal to the last, and entries in falling order; the trees
// come out page for page the same, and a run counts every entry it took.
TEST(BPlusTree, InsertLastBuildsTheTreeInsertBuilds) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
  };
  std::vector<Case> cases = {{"ascending", {}}, {"now and then lower", {}}, {"equal runs", {}}, {"descending", {}}};
  for (uint32_t i = 1; i <= 600; ++i) {
    cases[0].keys.push_back(i * 10);
    cases[1].keys.push_back(i % 7 == 0 ? (i / 2) * 10 + 5 : i * 10);
    cases[2].keys.push_back((i / 5) * 10);
    cases[3].keys.push_back((601 - i) * 10);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BPlusRig plain(256);
    BPlusRig last(256);
    for (const uint32_t key : c.keys) {
      const Bytes e = Numbered(key);
      plain.Insert(e);
      last.tree().InsertLast(e.data(), static_cast<uint16_t>(e.size()));
    }
    // Runs of 1 to 37 entries, each in a slot wider than its entry.
    BPlusRig runs(256);
    constexpr size_t kStride = 24;
    for (size_t from = 0, length = 1; from < c.keys.size(); from += length, length = length % 37 + 1) {
      const size_t n = std::min(length, c.keys.size() - from);
      Bytes items(n * kStride, 0xEE);
      std::vector<uint16_t> sizes(n);
      for (size_t i = 0; i < n; ++i) {
        const Bytes e = Numbered(c.keys[from + i]);
        ASSERT_LE(e.size(), kStride);
        std::copy(e.begin(), e.end(), items.begin() + static_cast<std::ptrdiff_t>(i * kStride));
        sizes[i] = static_cast<uint16_t>(e.size());
      }
      int32_t inserted = -1;
      runs.tree().InsertLastRun(items.data(), sizes.data(), static_cast<int32_t>(n), kStride, inserted);
      ASSERT_EQ(inserted, static_cast<int32_t>(n));
    }
    EXPECT_EQ(FirstDifference(WalkForward(runs.tree()), WalkForward(plain.tree())), "same");
    EXPECT_EQ(runs.tree().GetItemCount(), static_cast<int32_t>(c.keys.size()));
    EXPECT_EQ(runs.tree().PageCount(), plain.tree().PageCount());
    EXPECT_EQ(runs.tree().GetHeight(), plain.tree().GetHeight());
    int32_t run_count = -1, run_wrong = -1;
    runs.tree().Check(run_count, run_wrong);
    EXPECT_EQ(run_count, static_cast<int32_t>(c.keys.size()));
    // Check counts an equal entry as out of order: both trees alike.
    int32_t count = -1, wrong = -1, plain_count = -1, plain_wrong = -1;
    last.tree().Check(count, wrong);
    plain.tree().Check(plain_count, plain_wrong);
    EXPECT_EQ(count, static_cast<int32_t>(c.keys.size()));
    EXPECT_EQ(wrong, plain_wrong);
    EXPECT_EQ(run_wrong, plain_wrong);
    EXPECT_EQ(last.tree().GetItemCount(), count);
    EXPECT_EQ(LeafChainEntries(last.tree(), last.storage()), static_cast<int32_t>(c.keys.size()));
    EXPECT_EQ(FirstDifference(WalkForward(last.tree()), WalkForward(plain.tree())), "same");
    EXPECT_EQ(last.tree().PageCount(), plain.tree().PageCount());
    EXPECT_EQ(last.tree().GetHeight(), plain.tree().GetHeight());
  }
}

TEST(BPlusTree, AnswersAtTheEndsAndForAbsentEntries) {
  BPlusRig rig(256);
  Bytes out(kBuf);
  EXPECT_EQ(rig.tree().FindFirst(out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().FindLast(out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().FindNext(Numbered(1).data(), out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().Find(Numbered(1).data(), out.data(), kBuf), kTreeNone);
  EXPECT_FALSE(rig.tree().Delete(Numbered(1).data()));
  EXPECT_EQ(rig.tree().CalcItemSequenceNo(Numbered(1).data()), 0);
  ExpectSound(rig.tree(), 0);
  // Descending: ascending keys would fill their pages and stay lower.
  for (uint32_t i = 300; i >= 1; --i) rig.Insert(Numbered(i * 10));
  ASSERT_GE(rig.tree().GetHeight(), 3);
  EXPECT_EQ(rig.tree().FindNext(Numbered(3000).data(), out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().FindPrev(Numbered(10).data(), out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().FindNext(Numbered(15).data(), out.data(), kBuf), kTreeNotInTree);
  EXPECT_EQ(rig.tree().FindPrev(Numbered(15).data(), out.data(), kBuf), kTreeNotInTree);
  EXPECT_EQ(rig.tree().Find(Numbered(3001).data(), out.data(), kBuf), kTreeNone);
  EXPECT_EQ(rig.tree().Find(Numbered(15).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(20));
  EXPECT_EQ(rig.tree().Find(Numbered(0).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(10));
  for (uint32_t i = 1; i <= 300; i += 7) EXPECT_EQ(rig.tree().CalcItemSequenceNo(Numbered(i * 10).data()), int32_t(i));
}

// A walk handed the entries one after another (a range read) gives each
// entry after the one it starts from in order, across leaves, until told
// to stop, and ends after the last.
TEST(BPlusTree, AWalkHandedItsEntriesGivesThemInOrderAndStopsWhereTold) {
  BPlusRig rig(256);
  rig.SetIndexSteps(4);
  for (uint32_t i = 300; i >= 1; --i) rig.Insert(Numbered(i * 10));
  ASSERT_GE(rig.tree().GetHeight(), 3);
  Bytes item(kBuf);
  ASSERT_EQ(rig.tree().Find(Numbered(1005).data(), item.data(), kBuf), kTreeFound);
  std::vector<Bytes> seen{Trim(item)};
  EXPECT_EQ(rig.tree().FindNextWhile(item.data(), kBuf,
                                     [&] {
                                       if (Trim(item) == Numbered(2010)) return false;
                                       seen.push_back(Trim(item));
                                       return true;
                                     }),
            kTreeFound);
  std::vector<Bytes> expected;
  for (uint32_t n = 1010; n <= 2000; n += 10) expected.push_back(Numbered(n));
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(rig.tree().FindLast(item.data(), kBuf), kTreeFound);
  EXPECT_EQ(rig.tree().FindNextWhile(item.data(), kBuf,
                                     [] {
                                       ADD_FAILURE() << "nothing follows the last entry";
                                       return false;
                                     }),
            kTreeNone);
}

// A walk under a lock steps along the leaf it stands on and follows to the
// next leaf: for each case it hands out the entries, ends with the result
// and on the entry, and leaves a step from there going on as the walk
// entry by entry does; with and without the index's distinct prefix, over
// keys of one size and of many.
struct StepAlongCase {
  const char* name;
  uint32_t start;  // the entry Find gives the walk to start from (n * 10)
  bool absent;     // start from the key itself, which is in no entry
  int32_t stop;    // Visit stops on the entry at this place (-1: never)
};
class BPlusStepAlong : public ::testing::TestWithParam<std::tuple<uint16_t, bool>> {};

TEST_P(BPlusStepAlong, WalksAsTheWalkEntryByEntryDoes) {
  const auto [prefix, many_sizes] = GetParam();
  BPlusRig rig(256);
  if (prefix != 0) rig.SetIndexSteps(prefix);
  auto entry = [many = many_sizes](uint32_t n) { return Numbered(n, many ? 4 + n % 23 : 8); };
  for (uint32_t i = 300; i >= 1; --i) rig.Insert(entry(i * 10));
  ASSERT_GE(rig.tree().GetHeight(), 3);
  struct Walked {
    int16_t result;
    std::vector<Bytes> seen;
    Bytes last, next;
  };
  auto walk = [&](const StepAlongCase& c, bool entry_by_entry) {
    Walked w;
    Bytes item(kBuf);
    if (c.absent) {
      const Bytes key = entry(c.start);
      std::copy(key.begin(), key.end(), item.begin());
    } else {
      EXPECT_EQ(rig.tree().Find(entry(c.start).data(), item.data(), kBuf), kTreeFound);
    }
    auto take = [&](const uint8_t* first, int32_t count, size_t stride) -> int32_t {
      for (int32_t i = 0; i < count; ++i) {
        if (static_cast<int32_t>(w.seen.size()) == c.stop) return i;
        const uint8_t* at = first + static_cast<size_t>(i) * stride;
        w.seen.emplace_back(at, at + 2 + treetest::VarLength(at));
      }
      return count;
    };
    const TVglRunVisit visit(take);
    w.result = entry_by_entry ? rig.tree().TVazTreeBase::FindNextRunsWhile(item.data(), kBuf, visit)
                              : rig.tree().FindNextRunsWhile(item.data(), kBuf, visit);
    w.last = Trim(item);
    if (w.result == kTreeFound && rig.tree().FindNextInPlace(item.data(), kBuf) == kTreeFound) w.next = Trim(item);
    return w;
  };
  const StepAlongCase cases[] = {
      {"within one leaf", 10, false, 2},
      {"visit stops at once", 1000, false, 0},
      {"across leaves", 1000, false, 120},
      {"from a key between entries", 1005, false, 40},
      {"to the end", 2500, false, -1},
      {"the whole tree", 10, false, -1},
      {"from the last entry", 3000, false, -1},
      {"from a key in no entry", 1005, true, -1},
  };
  for (const StepAlongCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked want = walk(c, true);
    const Walked got = walk(c, false);
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(FirstDifference(got.seen, want.seen), "same");
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.next, want.next);
  }
  // The walks saw something: the whole tree, and a stop on the right entry.
  EXPECT_EQ(walk(cases[5], false).seen.size(), 299u);
  EXPECT_EQ(walk(cases[2], false).last, entry(1000 + 1210));
}

INSTANTIATE_TEST_SUITE_P(PrefixAndKeySizes, BPlusStepAlong,
                         ::testing::Combine(::testing::Values(uint16_t{0}, uint16_t{4}), ::testing::Bool()));

// A walk that comes to a damaged leaf reports it, as a step does.
TEST(BPlusTree, AWalkAlongTheLeavesRefusesADamagedLeaf) {
  BPlusRig rig(256);
  rig.SetIndexSteps(4);
  for (uint32_t i = 0; i < 100; ++i) rig.Insert(Numbered(i));
  ASSERT_GE(rig.tree().GetHeight(), 2);
  rig.tree().Flush();
  rig.tree().Update();
  int32_t second = 0;
  {
    auto page = rig.storage().ReadPage(rig.tree().RootPage());
    for (int level = 1; level < rig.tree().GetHeight(); ++level) page = rig.storage().ReadPage(page->ReadInt32(0));
    second = page->ReadInt32(4);  // the leaf after the first one
  }
  ASSERT_NE(second, 0);
  {
    auto page = rig.storage().ReadPage(second);
    page->WriteInt16(254, 5000);  // an entry count beyond the page
  }
  for (const bool entry_by_entry : {true, false}) {
    SCOPED_TRACE(entry_by_entry);
    Bytes item(kBuf);
    ASSERT_EQ(rig.tree().FindFirst(item.data(), kBuf), kTreeFound);
    int32_t seen = 0;
    auto take = [&](const uint8_t*, int32_t count, size_t) -> int32_t {
      seen += count;
      return count;
    };
    const TVglRunVisit visit(take);
    EXPECT_EQ(testing_support::MessageOf<Exception>([&] {
                if (entry_by_entry) {
                  rig.tree().TVazTreeBase::FindNextRunsWhile(item.data(), kBuf, visit);
                } else {
                  rig.tree().FindNextRunsWhile(item.data(), kBuf, visit);
                }
              }),
              "B+ tree page " + std::to_string(second) + " is damaged");
    EXPECT_GT(seen, 0) << "the first leaf's entries were handed out";
  }
}

TEST(BPlusTree, SearchResultsAreCutToTheCallersBuffer) {
  BPlusRig rig(4096);
  const Bytes a = Numbered(1, 30), b = Numbered(2, 30);
  rig.Insert(a);
  rig.Insert(b);
  for (uint16_t size : {uint16_t{0}, uint16_t{2}, uint16_t{10}, uint16_t{31}}) {
    Bytes buf(40, 0xEE);
    ASSERT_EQ(rig.tree().FindFirst(buf.data(), size), kTreeFound);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + size, buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + size, buf.end(), [](uint8_t x) { return x == 0xEE; })) << size;
  }
  Bytes buf(40, 0xEE);
  ASSERT_EQ(rig.tree().FindNext(a.data(), buf.data(), 5), kTreeFound);
  EXPECT_EQ(buf[5], 0xEE);
  ASSERT_EQ(rig.tree().Find(b.data(), buf.data(), 32), kTreeFound);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 32), b);
  EXPECT_EQ(buf[32], 0xEE);
}

TEST(BPlusTree, TooLargeEntryIsRefusedAndTheTreeStaysIntact) {
  BPlusRig rig(4096);
  const int32_t max = TVazBPlusTree::MaxEntrySize(4096);
  EXPECT_EQ(max, 1357);
  for (uint32_t i = 0; i < 10; ++i) rig.Insert(Numbered(i, max - 2));
  const auto before = WalkForward(rig.tree());
  const int32_t pages = rig.tree().PageCount();
  for (size_t size : {size_t(max + 1), size_t(4000), size_t(65000)}) {
    Bytes big(size, 0x55);
    try {
      rig.tree().Insert(big.data(), static_cast<uint16_t>(size));
      FAIL() << "accepted " << size;
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 11);
      EXPECT_EQ(e.Message(), "Index data too large: plus.vazi");
    }
  }
  EXPECT_EQ(FirstDifference(WalkForward(rig.tree()), before), "same");
  EXPECT_EQ(rig.tree().PageCount(), pages);
  ExpectSound(rig.tree(), 10);
}

TEST(BPlusTree, EqualEntriesAreKept) {
  BPlusRig rig(256);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 20; ++i) rig.Insert(Numbered(i));
  }
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 60);
  EXPECT_EQ(wrong, 40);  // an equal entry is not greater than the one before
  EXPECT_EQ(rig.tree().GetItemCount(), 60);
  Bytes out(kBuf);
  ASSERT_EQ(rig.tree().FindPrev(Numbered(7).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(6));
  ASSERT_EQ(rig.tree().FindNext(Numbered(7).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(8));
  EXPECT_EQ(rig.tree().FindPrev(Numbered(0).data(), out.data(), kBuf), kTreeNone);
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(rig.tree().Delete(Numbered(7).data()));
  EXPECT_FALSE(rig.tree().Delete(Numbered(7).data()));
  EXPECT_EQ(rig.tree().GetItemCount(), 57);
}

TEST(BPlusTree, EqualEntriesStayReachableAcrossSplits) {
  BPlusRig rig(256);  // about 20 short entries a leaf
  std::mt19937 rng(7);
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v < 60; ++v) {
    for (int copy = 0; copy < 5; ++copy) values.push_back(v);
  }
  std::shuffle(values.begin(), values.end(), rng);
  for (uint32_t v : values) rig.Insert(Numbered(v));
  ASSERT_GE(rig.tree().GetHeight(), 2);
  Bytes out(kBuf);
  for (uint32_t v = 0; v < 60; ++v) {
    ASSERT_EQ(rig.tree().Find(Numbered(v).data(), out.data(), kBuf), kTreeFound);
    EXPECT_EQ(Trim(out), Numbered(v));
  }
  // Every copy can be deleted, whichever leaves the splits put it in.
  std::shuffle(values.begin(), values.end(), rng);
  for (uint32_t v : values) ASSERT_TRUE(rig.tree().Delete(Numbered(v).data())) << v;
  EXPECT_EQ(rig.tree().GetHeight(), 0);
  EXPECT_EQ(rig.tree().GetItemCount(), 0);
}

TEST(BPlusTree, FreedPagesChainOrShortenTheFile) {
  BPlusRig rig(256);
  for (uint32_t i = 0; i < 200; ++i) rig.Insert(Numbered(i));
  const int32_t pages = rig.tree().PageCount();
  EXPECT_EQ(rig.tree().FreePageHead(), 0);
  // Emptying the first leaves merges pages in the middle of the file.
  for (uint32_t i = 0; i < 60; ++i) ASSERT_TRUE(rig.tree().Delete(Numbered(i).data()));
  EXPECT_NE(rig.tree().FreePageHead(), 0);
  EXPECT_EQ(rig.tree().PageCount(), pages);
  ExpectSound(rig.tree(), 140);
  // Everything goes: the tree is empty again and the file is shorter.
  for (uint32_t i = 60; i < 200; ++i) ASSERT_TRUE(rig.tree().Delete(Numbered(i).data()));
  EXPECT_EQ(rig.tree().GetHeight(), 0);
  EXPECT_EQ(rig.tree().GetItemCount(), 0);
  EXPECT_LT(rig.tree().PageCount(), pages);
  rig.Reopen();
  EXPECT_EQ(rig.storage().PageCount() * 256 >= rig.tree().PageCount() * 256, true);
  ExpectSound(rig.tree(), 0);
  rig.Insert(Numbered(5));
  ExpectSound(rig.tree(), 1);
}

TEST(BPlusTree, LastPageFreedShrinksPageCount) {
  BPlusRig rig(4096);
  for (uint32_t i = 0; i < 41; ++i) rig.Insert(Numbered(i, 98));
  ASSERT_EQ(rig.tree().PageCount(), 4);  // root 2, leaves 1 and 3
  // Thinning the right leaf merges it into the left one; it was the last
  // page, so the page count drops instead of chaining it.
  for (uint32_t i = 40; i >= 30; --i) ASSERT_TRUE(rig.tree().Delete(Numbered(i, 98).data()));
  EXPECT_EQ(rig.tree().FreePageHead(), 0);
  EXPECT_LT(rig.tree().PageCount(), 4);
  ExpectSound(rig.tree(), 30);
  rig.Reopen();
  ExpectSound(rig.tree(), 30);
}

TEST(BPlusTree, CheckCountsEntriesOutOfOrder) {
  bool reverse = false;
  const TVglFun base = treetest::VarLess();
  BPlusRig rig(256, [&](const void* x, const void* y, const void* z, TVglOptions& o, bool& eq) {
    return reverse ? base(y, x, z, o, eq) : base(x, y, z, o, eq);
  });
  for (uint32_t i = 0; i < 100; ++i) rig.Insert(Numbered(i));
  ExpectSound(rig.tree(), 100);
  reverse = true;
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(wrong, 99);
}

TEST(BPlusTree, OpenRefusesADamagedHeader) {
  BPlusRig rig(4096);
  rig.Insert(Numbered(1));
  rig.tree().Flush();
  rig.tree().Close();
  {
    auto page0 = rig.storage().ReadPage(0);
    page0->WriteInt32(6 + 14, 3);  // page size
  }
  EXPECT_THROW(rig.tree().Open(nullptr), Exception);
  EXPECT_FALSE(rig.tree().IsOpen());
  EXPECT_THROW(rig.tree().New(70000, nullptr), Exception);
}

TEST(BPlusTree, UndoAndClearForgetEntries) {
  BPlusRig rig(256);
  for (uint32_t i = 0; i < 100; ++i) rig.Insert(Numbered(i));
  rig.tree().Flush();
  const auto flushed = WalkForward(rig.tree());
  for (uint32_t i = 100; i < 200; ++i) rig.Insert(Numbered(i));
  for (uint32_t i = 0; i < 80; ++i) rig.tree().Delete(Numbered(i).data());
  rig.tree().Undo();
  EXPECT_EQ(FirstDifference(WalkForward(rig.tree()), flushed), "same");
  ExpectSound(rig.tree(), 100);
  rig.tree().Clear();
  EXPECT_EQ(rig.tree().GetHeight(), 0);
  EXPECT_EQ(rig.tree().PageCount(), 1);
  ExpectSound(rig.tree(), 0);
  rig.Insert(Numbered(3));
  rig.Reopen();
  EXPECT_EQ(WalkForward(rig.tree()), std::vector<Bytes>{Numbered(3)});
}

// Entries deleted and inserted while the count is held: the header page
// is changed only when the count or the shape is (a moved entry leaves it
// as it was, so a flush does not write it), and the count, the entries and
// the kept path come out as deletes and inserts one by one leave them.
TEST(BPlusTree, ChangesUnderAHeldCountWriteTheCountOnceAtTheEnd) {
  struct Case {
    const char* what;
    std::vector<uint32_t> deleted, inserted;
    bool header_stays;
  };
  std::vector<Case> cases = {
      {"nothing", {}, {}, true},
      {"moved within a leaf", {1000, 2000}, {1005, 2005}, true},
      {"moved to a leaf with room", {100, 5990}, {4015, 4035}, true},
      {"absent entry deleted", {107}, {108}, false},
      {"deleted only", {300, 310, 320}, {}, false},
      {"inserted only", {}, {4025}, false},
      {"inserts that split", {500}, {}, false},
  };
  for (uint32_t k = 100; k < 190; ++k) cases.back().inserted.push_back(k * 10 + 3);
  constexpr size_t kLength = 200;
  auto file_count = [](BPlusRig& rig) {
    const TVazStorage* st = rig.files().pm().Storage(rig.storage().StorageHdl());
    return st->FindTile(0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BPlusRig rig(8192);
    std::multiset<uint32_t> model;
    for (uint32_t i = 1; i <= 600; ++i) {
      rig.Insert(Numbered(i * 10, kLength));
      model.insert(i * 10);
    }
    // Room in the leaves from 4000 on.
    for (uint32_t key = 4010; key < 4400; key += 20) {
      ASSERT_TRUE(rig.tree().Delete(Numbered(key, kLength).data()));
      model.erase(key);
    }
    rig.tree().Flush();
    const int32_t pages = rig.tree().PageCount();
    ASSERT_NE(file_count(rig), nullptr);
    ASSERT_FALSE(file_count(rig)->IsModified());

    rig.tree().HoldItemCount();
    for (const uint32_t key : c.deleted) {
      const bool found = model.count(key) > 0;
      EXPECT_EQ(rig.tree().Delete(Numbered(key, kLength).data()), found) << key;
      if (found) model.erase(model.find(key));
    }
    for (const uint32_t key : c.inserted) {
      rig.Insert(Numbered(key, kLength));
      model.insert(key);
    }
    rig.tree().ReleaseItemCount();
    if (c.header_stays) {
      EXPECT_EQ(rig.tree().PageCount(), pages);
    }
    ASSERT_NE(file_count(rig), nullptr);
    EXPECT_EQ(file_count(rig)->IsModified(), !c.header_stays);
    ExpectSound(rig.tree(), static_cast<int32_t>(model.size()));
    std::vector<Bytes> want;
    for (const uint32_t key : model) want.push_back(Numbered(key, kLength));
    EXPECT_EQ(FirstDifference(WalkForward(rig.tree()), want), "same");

    // Appends after them take the kept path and count on from the header.
    for (uint32_t key = 7000; key < 7060; ++key) {
      rig.tree().InsertLast(Numbered(key, kLength).data(), static_cast<uint16_t>(Numbered(key, kLength).size()));
      model.insert(key);
    }
    ExpectSound(rig.tree(), static_cast<int32_t>(model.size()));
    rig.Reopen();
    ExpectSound(rig.tree(), static_cast<int32_t>(model.size()));
  }
}

// An owner keeping more than page 0 for itself: the tree never allocates,
// clears or cuts those pages, and the owner's bytes in them survive.
TEST(BPlusTree, ReservedPagesStayTheOwners) {
  treetest::TreeFiles files;
  auto storage = files.Storage(u"owner.vazt", 256);
  storage->NewStorage();
  auto owner = storage->CreatePageSite();
  for (int32_t page = 0; page < 3; ++page) {
    owner->InitPage(page);
    owner->WriteInt32(100, 7000 + page);
  }
  owner->UnloadPage();
  TVazBPlusTree tree(storage.get(), 6, 6, treetest::VarLess());
  tree.SetReservedPages(3);
  tree.New(256, nullptr);
  EXPECT_EQ(tree.PageCount(), 3);
  for (uint32_t i = 0; i < 60; ++i) tree.Insert(Numbered(i).data(), static_cast<uint16_t>(Numbered(i).size()));
  EXPECT_GE(tree.RootPage(), 3);
  ExpectSound(tree, 60);
  tree.Clear();
  EXPECT_EQ(tree.PageCount(), 3);
  tree.Insert(Numbered(5).data(), static_cast<uint16_t>(Numbered(5).size()));
  EXPECT_EQ(tree.RootPage(), 3);
  tree.Flush();
  for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(storage->ReadPage(page)->ReadInt32(100), 7000 + page);
}

TEST(BPlusTree, UpdateSeesWhatAnotherWriterFlushed) {
  BPlusRig rig(256);
  for (uint32_t i = 0; i < 50; ++i) rig.Insert(Numbered(i));
  rig.Reopen();  // shared from now on
  // A reader with a page cache of its own, as another process has.
  treetest::OwnCache cache(rig.files().fs(), u"plus.vazi", 256);
  TVazClientStorage& storage = cache.storage();
  TVazBPlusTree reader(&storage, 6, 6, treetest::VarLess());
  reader.Open(nullptr);
  ExpectSound(reader, 50);
  for (uint32_t i = 50; i < 200; ++i) rig.Insert(Numbered(i));
  for (uint32_t i = 0; i < 20; ++i) rig.tree().Delete(Numbered(i).data());
  rig.tree().Flush();
  reader.Update();
  reader.Preload();
  ExpectSound(reader, 180);
  EXPECT_EQ(WalkForward(reader).front(), Numbered(20));
  reader.Close();
}

// Two tree objects on one file of one process share its pages. One goes
// on at the right end from the path it kept since its last insert, while
// the other fills the gaps on the left, splitting pages and their parents
// under that path: the kept path must not be followed into a split.
TEST(BPlusTree, AKeptPathIsLeftOnceAnotherTreeObjectChangedTheFile) {
  BPlusRig rig(256);
  std::multiset<Bytes, treetest::VarOrder> model;
  uint32_t next = 0;
  for (; next < 200 * 1000; next += 1000) {
    rig.Insert(Numbered(next));
    model.insert(Numbered(next));
  }
  TVazBPlusTree other(&rig.storage(), 6, 6, treetest::VarLess());
  other.Open(nullptr);
  std::mt19937 rng(29);
  Bytes out(kBuf);
  for (int round = 0; round < 300; ++round) {
    for (int k = 0; k < 4; ++k) {
      // Mostly just left of the leaf at the right end, under its parents.
      const uint32_t value = k == 0 ? static_cast<uint32_t>(rng() % next) : next - 15000 - rng() % 60000;
      const Bytes e = Numbered(value);
      other.Insert(e.data(), static_cast<uint16_t>(e.size()));
      model.insert(e);
    }
    if (round % 7 == 6) {
      // Deletes on the left merge pages under the kept path as well.
      const Bytes gone = *model.begin();
      ASSERT_TRUE(other.Delete(gone.data()));
      model.erase(model.begin());
    }
    rig.Insert(Numbered(next));
    model.insert(Numbered(next));
    ASSERT_EQ(rig.tree().Find(Numbered(next).data(), out.data(), kBuf), kTreeFound) << round;
    ASSERT_EQ(Trim(out), Numbered(next)) << round;
    next += 1000;
  }
  other.Close();
  std::vector<Bytes> distinct;
  for (const Bytes& e : model) {
    if (distinct.empty() || distinct.back() != e) distinct.push_back(e);
  }
  const auto size = static_cast<int32_t>(model.size());
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, size);
  // Equal entries are all the check may find out of order.
  EXPECT_EQ(wrong, size - static_cast<int32_t>(distinct.size()));
  EXPECT_EQ(rig.tree().GetItemCount(), size);
  EXPECT_EQ(LeafChainEntries(rig.tree(), rig.storage()), size);
  EXPECT_EQ(FirstDifference(WalkForward(rig.tree()), distinct), "same");
}

TEST(BPlusTree, DamagedPageIsRefusedNotRead) {
  BPlusRig rig(256);
  for (uint32_t i = 0; i < 100; ++i) rig.Insert(Numbered(i));
  ASSERT_GE(rig.tree().GetHeight(), 2);
  rig.tree().Flush();
  rig.tree().Update();
  const int32_t root = rig.tree().RootPage();
  int32_t leaf = 0;
  {
    auto page = rig.storage().ReadPage(root);
    leaf = page->ReadInt32(0);  // the leftmost child
  }
  {
    auto page = rig.storage().ReadPage(leaf);
    page->WriteInt16(254, 5000);  // an entry count beyond the page
  }
  Bytes out(kBuf);
  EXPECT_EQ(testing_support::MessageOf<Exception>([&] { rig.tree().FindFirst(out.data(), kBuf); }),
            "B+ tree page " + std::to_string(leaf) + " is damaged");
  {
    auto page = rig.storage().ReadPage(leaf);
    page->WriteInt16(254, 3);
    page->WriteInt16(248, 300);  // the end of entry 2 beyond the page
  }
  EXPECT_THROW(rig.tree().FindFirst(out.data(), kBuf), Exception);
}

// A page is checked once while neither the file nor anybody else changes
// it: a page read and checked, then damaged through another cursor, is
// checked (and refused) again; the tree's own inserts keep it readable.
TEST(BPlusTree, ACheckedPageIsCheckedAgainAfterAnotherWriter) {
  BPlusRig rig(256);
  for (uint32_t i = 0; i < 100; ++i) rig.Insert(Numbered(i * 2));
  ASSERT_GE(rig.tree().GetHeight(), 2);
  Bytes out(kBuf);
  ASSERT_EQ(rig.tree().FindFirst(out.data(), kBuf), kTreeFound);
  for (uint32_t i = 0; i < 10; ++i) rig.Insert(Numbered(i * 2 + 1));
  ASSERT_EQ(rig.tree().Find(Numbered(3).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(3));
  // The tree's cursor leaves the first leaf for the last one.
  ASSERT_EQ(rig.tree().Find(Numbered(198).data(), out.data(), kBuf), kTreeFound);
  int32_t leaf = 0;
  {
    auto page = rig.storage().ReadPage(rig.tree().RootPage());
    for (int level = 1; level < rig.tree().GetHeight(); ++level) page = rig.storage().ReadPage(page->ReadInt32(0));
    leaf = page->PageNo();
    page->WriteInt16(254, 5000);  // an entry count beyond the page
  }
  EXPECT_EQ(testing_support::MessageOf<Exception>([&] { rig.tree().FindFirst(out.data(), kBuf); }),
            "B+ tree page " + std::to_string(leaf) + " is damaged");
}

// The order of treetest::VarLess, counting its calls in `compares`.
TVglFun CountedLess(int64_t& compares) {
  return [&compares, less = treetest::VarLess()](const void* x, const void* y, const void* p, TVglOptions& options,
                                                 bool& equal) {
    ++compares;
    return less(x, y, p, options, equal);
  };
}

// A tree larger than the cache: a leaf checked once is not checked again
// when the cache let it go and a search reads it again, but once another
// writer's change was taken in, a leaf it damaged on the disk is refused.
TEST(BPlusTree, ALeafReadAgainAfterTheCacheLetItGoIsNotCheckedAgainUntilAnotherWriter) {
  int64_t compares = 0;
  const TVglFun counted = CountedLess(compares);
  BPlusRig rig(4096, counted);
  constexpr uint32_t kEntries = 20000;  // about 60 pages, 30 tiles
  for (uint32_t i = 0; i < kEntries; ++i) rig.Insert(Numbered(i));
  rig.Reopen();
  rig.files().pm().UnregisterClient(1, 40960 - 80);  // ten tiles
  Bytes out(kBuf);
  // Every leaf read and checked, those of the first third long gone from
  // the cache.
  EXPECT_EQ(WalkForward(rig.tree()).size(), kEntries);
  ASSERT_EQ(rig.tree().Find(Numbered(kEntries - 1).data(), out.data(), kBuf), kTreeFound);
  compares = 0;
  ASSERT_EQ(rig.tree().Find(Numbered(kEntries / 3).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), Numbered(kEntries / 3));
  // A search's comparisons, not a whole leaf's (some 300 entries).
  EXPECT_LT(compares, 60);

  // The leaf of that entry.
  int32_t leaf = rig.tree().RootPage();
  for (int level = 1; level < rig.tree().GetHeight(); ++level) {
    auto inner = rig.storage().ReadPage(leaf);
    // The child left of the first separator above the entry.
    int32_t child = inner->ReadInt32(0);
    const int32_t count = static_cast<uint16_t>(inner->ReadInt16(4094));
    int32_t start = 4;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t end = static_cast<uint16_t>(inner->ReadInt16(4094 - 2 * (i + 1)));
      Bytes separator(static_cast<size_t>(end - start - 4));
      inner->CopyTo(start, separator.data(), 0, end - start - 4);
      if (treetest::VarOrder()(Numbered(kEntries / 3), separator)) break;
      child = inner->ReadInt32(end - 4);
      start = end;
    }
    leaf = child;
  }
  ASSERT_EQ(rig.tree().Find(Numbered(kEntries - 1).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(WalkForward(rig.tree()).size(), kEntries);
  {
    treetest::OwnCache writer(rig.files().fs(), u"plus.vazi", 4096);
    auto page = writer.storage().ReadPage(leaf);
    page->WriteInt16(4094, 5000);  // an entry count beyond the page
    page.reset();
    writer.storage().Flush();
  }
  rig.tree().Update();
  EXPECT_EQ(testing_support::MessageOf<Exception>(
                [&] { rig.tree().Find(Numbered(kEntries / 3).data(), out.data(), kBuf); }),
            "B+ tree page " + std::to_string(leaf) + " is damaged");
}

// With the owner's plain test offered, the test of the kept path (one per
// insert of ascending keys) and the order check of a leaf read afresh go
// through it; the general test is left for the few comparisons of splits
// and the like.
// The pages a split writes are sound by how the tree made them: the new
// half, and the leaf after the split one, whose link to its previous leaf
// changed, are not checked entry by entry when a search reads them next.
// Inserts in no order compare then only on their way down (about log2 of
// the entries); a leaf damaged by another writer after the splits is still
// refused.
TEST(BPlusTree, LeavesASplitWroteAreNotCheckedAgain) {
  int64_t compares = 0;
  const TVglFun counted = CountedLess(compares);
  BPlusRig rig(4096, counted);
  constexpr uint32_t kEntries = 20000;  // leaves of about 300 entries
  std::vector<uint32_t> keys(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) keys[i] = 2 * i;
  // A fixed order: the count of comparisons is the same at every run.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
  for (uint32_t k : keys) rig.Insert(Numbered(k));
  ASSERT_GE(rig.tree().GetHeight(), 2);
  // About 13 an insert on the way down (and the tests of the kept path); a
  // check of the leaves each split wrote would add one and a half more.
  EXPECT_LT(compares, int64_t{kEntries} * 14) << compares;
  ExpectSound(rig.tree(), static_cast<int32_t>(kEntries));
  EXPECT_EQ(LeafChainEntries(rig.tree(), rig.storage()), static_cast<int32_t>(kEntries));

  int32_t leaf = 0;
  {
    auto page = rig.storage().ReadPage(rig.tree().RootPage());
    for (int level = 1; level < rig.tree().GetHeight(); ++level) page = rig.storage().ReadPage(page->ReadInt32(0));
    leaf = page->ReadInt32(4);  // the second leaf, made by a split
    page = rig.storage().ReadPage(leaf);
    page->WriteInt16(4094, 5000);  // an entry count beyond the page
  }
  Bytes out(kBuf);
  EXPECT_EQ(testing_support::MessageOf<Exception>([&] { WalkForward(rig.tree()); }),
            "B+ tree page " + std::to_string(leaf) + " is damaged");
}

TEST(BPlusTree, KeptPathAndLeafChecksCompareThroughThePlainTest) {
  int64_t compares = 0;
  const TVglFun counted = CountedLess(compares);
  BPlusRig rig(512, counted);
  rig.SetPlainLess(true);
  constexpr uint32_t kEntries = 3000;
  for (uint32_t i = 0; i < kEntries; ++i) rig.Insert(Numbered(i));
  EXPECT_GT(rig.plain_calls(), int64_t{kEntries});
  EXPECT_LT(compares, int64_t{kEntries / 10});
  rig.Reopen();
  rig.SetPlainLess(true);
  const int64_t plain_before = rig.plain_calls();
  compares = 0;
  Bytes out(kBuf);
  // Every leaf is read and checked: its entries are compared in turn.
  ASSERT_EQ(rig.tree().FindFirst(out.data(), kBuf), kTreeFound);
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(kEntries));
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(rig.plain_calls() - plain_before, int64_t{kEntries} / 2);
}

// The owner's plain test is made ready once for each search, insert or
// delete and forgotten at its end: the next operation compares with what
// the owner makes ready for it then, also after one that failed midway.
TEST(BPlusTree, ThePlainTestIsMadeReadyOnceForEachOperation) {
  struct Test {
    int64_t calls = 0;
    bool fail = false;
  };
  constexpr auto plain = [](const void* context, const void* x, const void* y) {
    Test& test = *static_cast<Test*>(const_cast<void*>(context));
    ++test.calls;
    if (test.fail) throw Exception(std::string("comparison failed"));
    TVglOptions options = 0;
    bool equal = false;
    static const TVglFun less = treetest::VarLess();
    return less(x, y, nullptr, options, equal);
  };
  std::array<Test, 2> tests;
  size_t current = 0;
  int64_t prepared = 0;
  treetest::TreeFiles files;
  auto storage = files.Storage(u"t", 512);
  storage->NewStorage();
  TVazBPlusTree tree(storage.get(), 6, 6, treetest::VarLess());
  tree.New(512, nullptr);
  tree.SetPrepareLess([&](const void*) {
    ++prepared;
    return TVglPlainLess{+plain, &tests[current]};
  });
  constexpr uint32_t kEntries = 3000;
  std::vector<uint32_t> keys(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) keys[i] = 2 * i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (uint32_t k : keys) tree.Insert(Numbered(k).data(), 10);
  ASSERT_GE(tree.GetHeight(), 3);

  // Searches, deletes and inserts in no order: one preparation each.
  prepared = 0;
  Bytes out(kBuf);
  int32_t operations = 0;
  for (uint32_t i = 0; i < 300; ++i, ++operations) {
    const uint32_t k = keys[i];
    ASSERT_EQ(tree.Find(Numbered(k).data(), out.data(), kBuf), kTreeFound);
    ASSERT_EQ(Trim(out), Numbered(k));
  }
  for (uint32_t i = 0; i < 100; ++i, operations += 2) {
    ASSERT_TRUE(tree.Delete(Numbered(keys[i]).data()));
    tree.Insert(Numbered(keys[i] + 1).data(), 10);
  }
  EXPECT_EQ(prepared, operations);

  // What the owner makes ready changes between operations: the next ones
  // follow it and leave the old one alone.
  current = 1;
  const int64_t old_calls = tests[0].calls;
  for (uint32_t i = 100; i < 200; ++i) {
    ASSERT_EQ(tree.Find(Numbered(keys[i]).data(), out.data(), kBuf), kTreeFound);
    ASSERT_EQ(Trim(out), Numbered(keys[i]));
  }
  EXPECT_EQ(tests[0].calls, old_calls);
  EXPECT_GT(tests[1].calls, 0);

  // A comparison that fails ends the operation; the one after it makes its
  // test ready anew.
  tests[1].fail = true;
  EXPECT_THROW(tree.Find(Numbered(keys[300]).data(), out.data(), kBuf), Exception);
  EXPECT_THROW(tree.Delete(Numbered(keys[301]).data()), Exception);
  tests[1].fail = false;
  current = 0;
  const int64_t failed_calls = tests[1].calls;
  ASSERT_EQ(tree.Find(Numbered(keys[300]).data(), out.data(), kBuf), kTreeFound);
  ASSERT_EQ(Trim(out), Numbered(keys[300]));
  EXPECT_EQ(tests[1].calls, failed_calls);
  EXPECT_GT(tests[0].calls, old_calls);
  ExpectSound(tree, static_cast<int32_t>(kEntries));
  tree.Close();
}

// An insert at the place the search for an item not greater than it ended
// ends where Insert puts it: at that place while nothing came between,
// through Insert when an entry lies between the two, the tree changed, or
// another search took the place.
TEST(BPlusTree, AnInsertAtTheFoundPlaceEndsWhereInsertPutsIt) {
  enum Between { kNothing, kAnotherSearch, kAnInsert, kAnotherTreeObject, kAStaleMark };
  struct Case {
    const char* what;
    bool shuffled;
    uint32_t step;  // between the keys searched
    uint32_t gap;   // the item inserted: the key searched plus this
    Between between;
  };
  const Case cases[] = {
      {"ascending, past the last entry", false, 10, 1, kNothing},
      {"shuffled, nothing between", true, 10, 3, kNothing},
      {"shuffled, the item equal to the key", true, 10, 0, kNothing},
      {"equal keys", true, 0, 0, kNothing},
      {"entries between the key and the item", true, 10, 25, kNothing},
      {"another search between", true, 10, 3, kAnotherSearch},
      {"an insert between", true, 10, 3, kAnInsert},
      {"another tree object inserts between", false, 10, 1, kAnotherTreeObject},
      {"a mark of an earlier search", true, 10, 3, kAStaleMark},
  };
  constexpr uint32_t kEntries = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BPlusRig found(256);
    BPlusRig plain(256);
    found.SetPlainLess(true);
    plain.SetPlainLess(true);
    TVazBPlusTree other(&found.storage(), 6, 6, treetest::VarLess());
    other.Open(nullptr);
    std::vector<uint32_t> keys(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) keys[i] = c.step == 0 ? 1000 + 10 * (i % 7) : 1000 + c.step * i;
    if (c.shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    Bytes out(kBuf);
    int64_t found_calls = 0;
    int64_t plain_calls = 0;
    uint32_t stale = 0;
    for (uint32_t i = 0; i < kEntries; ++i) {
      const Bytes searched = Numbered(keys[i]);
      const Bytes item = Numbered(keys[i] + c.gap);
      found.tree().Find(searched.data(), out.data(), kBuf);
      // An empty tree has no place to keep.
      const uint32_t mark = found.tree().FoundMark();
      ASSERT_EQ(mark != 0, i > 0);
      const Bytes extra = Numbered(keys[i] + 1);
      if (c.between == kAnotherSearch) found.tree().Find(Numbered(keys[i] + 7).data(), out.data(), kBuf);
      if (c.between == kAnInsert) {
        found.Insert(extra);
        plain.Insert(extra);
      }
      if (c.between == kAnotherTreeObject && i % 3 == 0) {
        other.Insert(extra.data(), static_cast<uint16_t>(extra.size()));
        plain.Insert(extra);
      }
      const int64_t before_found = found.plain_calls();
      found.tree().InsertAtFound(item.data(), static_cast<uint16_t>(item.size()),
                                 c.between == kAStaleMark ? std::exchange(stale, mark) : mark);
      found_calls += found.plain_calls() - before_found;
      const int64_t before_plain = plain.plain_calls();
      plain.Insert(item);
      plain_calls += plain.plain_calls() - before_plain;
    }
    other.Close();
    EXPECT_EQ(FirstDifference(WalkForward(found.tree()), WalkForward(plain.tree())), "same");
    EXPECT_EQ(found.tree().GetItemCount(), plain.tree().GetItemCount());
    EXPECT_EQ(found.tree().PageCount(), plain.tree().PageCount());
    EXPECT_EQ(found.tree().GetHeight(), plain.tree().GetHeight());
    EXPECT_EQ(LeafChainEntries(found.tree(), found.storage()), plain.tree().GetItemCount());
    int32_t count = -1, wrong = -1, plain_count = -1, plain_wrong = -1;
    found.tree().Check(count, wrong);
    plain.tree().Check(plain_count, plain_wrong);
    EXPECT_EQ(count, plain_count);
    EXPECT_EQ(wrong, plain_wrong);
    // Past the last entry the place needs no comparison but a split's.
    if (!c.shuffled && c.between == kNothing) {
      EXPECT_LT(found_calls * 4, plain_calls);
    }
  }
}

// A search past the last entry of the last leaf answers that entry when
// the item equals it, and nothing when the item is greater: in the first
// bytes entries never share unless equal, or only further on.
TEST(BPlusTree, SearchesAtTheEndOfTheLastLeafTellEqualFromGreater) {
  struct Case {
    const char* what;
    uint32_t key;      // the item searched
    size_t length;     // its content bytes
    int16_t result;
  };
  const Case cases[] = {
      {"the last entry itself", 5000, 8, kTreeFound},
      {"greater, with the same first bytes", 5001, 8, kTreeNone},
      {"greater in its first bytes (its length)", 5000, 9, kTreeNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BPlusRig rig(256);
    rig.SetIndexSteps(4);
    rig.SetPlainLess(true);
    for (uint32_t k = 10; k <= 5000; k += 10) rig.Insert(Numbered(k));
    Bytes out(kBuf);
    // The first search leaves the path on the last leaf.
    ASSERT_EQ(rig.tree().Find(Numbered(4990).data(), out.data(), kBuf), kTreeFound);
    const Bytes item = Numbered(c.key, c.length);
    ASSERT_EQ(rig.tree().Find(item.data(), out.data(), kBuf), c.result);
    if (c.result == kTreeFound) {
      EXPECT_EQ(Trim(out), item);
    }
  }
}

TEST(BPlusTree, UnreadablePagesRaiseAndLeaveTheTreeUsable) {
  treetest::TreeFiles files;
  testsupport::FaultFileSystem fault(files.fs());
  auto storage = files.Storage(u"t", 4096, &fault);
  storage->NewStorage();
  TVazBPlusTree tree(storage.get(), 6, 6, treetest::VarLess());
  tree.New(4096, nullptr);
  for (uint32_t i = 0; i < 400; ++i) tree.Insert(Numbered(i).data(), 10);
  tree.Flush();
  tree.Update();
  ASSERT_EQ(tree.GetHeight(), 2);
  fault.Fail(testsupport::FaultFileSystem::Op::kRead, 5, testsupport::FaultFileSystem::kForever);
  Bytes out(kBuf);
  EXPECT_THROW(tree.FindFirst(out.data(), kBuf), EVazPageManager);
  EXPECT_THROW(tree.Insert(Numbered(1000).data(), 10), EVazPageManager);
  EXPECT_THROW(tree.Delete(Numbered(5).data()), EVazPageManager);
  fault.ClearFaults();
  ExpectSound(tree, 400);
  tree.Close();
}

// Random inserts and deletes of entries of random length, compared with a
// multiset, walked both ways, reopened.
// index_prefix: the tree is set up as an index file sets it up (see
// SetIndexSteps), 0: as it comes.
// plain: the pages' binary searches get the order as a plain function (1),
// are told there is none (2), or have none set (0).
void RunModel(int32_t page_size, size_t max_length, uint32_t seed, bool equal_entries, uint16_t index_prefix = 0,
              int plain = 0) {
  SCOPED_TRACE(testing::Message() << "page " << page_size << " max " << max_length << " seed " << seed);
  BPlusRig rig(page_size);
  rig.SetIndexSteps(index_prefix);
  if (plain != 0) rig.SetPlainLess(plain == 1);
  std::mt19937 rng(seed);
  std::multiset<Bytes, treetest::VarOrder> model;
  std::vector<Bytes> pool;  // entries that may come again
  Bytes out(kBuf);
  const auto random_entry = [&] {
    if (!pool.empty() && rng() % 4 == 0) return pool[rng() % pool.size()];
    const size_t length = 1 + rng() % max_length;
    Bytes e = VarEntry(treetest::RandomBytes(rng, length));
    e[2] = static_cast<uint8_t>(e[2] % 8);  // close entries share leading bytes
    pool.push_back(e);
    return e;
  };
  for (int step = 0; step < 3000; ++step) {
    const Bytes e = random_entry();
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (equal_entries || model.count(e) == 0) {
          rig.Insert(e);
          model.insert(e);
        }
        break;
      case 4:
      case 5: {
        const auto it = model.find(e);
        ASSERT_EQ(rig.tree().Delete(e.data()), it != model.end());
        if (it != model.end()) model.erase(it);
        break;
      }
      case 6: {
        const auto it = model.lower_bound(e);
        const int16_t r = rig.tree().Find(e.data(), out.data(), kBuf);
        ASSERT_EQ(r, it == model.end() ? kTreeNone : kTreeFound);
        if (it != model.end()) {
          ASSERT_EQ(Trim(out), *it);
        }
        break;
      }
      default: {
        Bytes given(kBuf);
        std::copy(e.begin(), e.end(), given.begin());
        // Every other step of an index's tree writes its answer over the
        // entry it was given.
        const bool in_place = index_prefix != 0 && step % 2 == 0;
        const int16_t r = in_place ? rig.tree().FindNextInPlace(given.data(), kBuf)
                                   : rig.tree().FindNext(index_prefix != 0 ? given.data() : e.data(), out.data(), kBuf);
        if (in_place && r == kTreeFound) out = given;
        if (model.empty()) {
          ASSERT_EQ(r, kTreeNone);
        } else if (model.count(e) == 0) {
          ASSERT_EQ(r, kTreeNotInTree);
        } else {
          const auto it = model.upper_bound(e);
          ASSERT_EQ(r, it == model.end() ? kTreeNone : kTreeFound);
          if (it != model.end()) {
            ASSERT_EQ(Trim(out), *it);
          }
        }
      }
    }
    if (step % 1000 == 999) rig.Reopen();
  }
  std::vector<Bytes> distinct;
  for (const Bytes& e : model) {
    if (distinct.empty() || distinct.back() != e) distinct.push_back(e);
  }
  // FindNext steps past equal entries, so a walk meets each value once.
  EXPECT_EQ(FirstDifference(WalkForward(rig.tree()), distinct), "same");
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(model.size()));
  EXPECT_EQ(wrong, static_cast<int32_t>(model.size() - distinct.size()));
  EXPECT_EQ(rig.tree().GetItemCount(), static_cast<int32_t>(model.size()));
  // Merged leaves leave no stale links behind.
  EXPECT_EQ(LeafChainEntries(rig.tree(), rig.storage()), static_cast<int32_t>(model.size()));
  // Both ways a walk steps over equal entries.
  EXPECT_EQ(FirstDifference(WalkBackward(rig.tree()), distinct), "same");
  if (!equal_entries) {
    for (size_t i = 0; i < distinct.size(); i += 41) {
      EXPECT_EQ(rig.tree().CalcItemSequenceNo(distinct[i].data()), static_cast<int32_t>(i + 1));
    }
  }
  // The binary searches went through the plain test exactly when offered.
  EXPECT_EQ(rig.plain_calls() > 0, plain == 1);
}

// A step is handed an item other than the last answer, one byte apart
// from it at any place, for keys of many lengths: it goes on from that
// item, not from the answer. The entries are laid out as an index's: a
// record number, then the key that orders them (the record number after
// it), so an entry after the answer with another record number is known
// to be greater than the answer without a comparison.
TEST(BPlusTree, AStepFromAnItemOneByteApartFromTheLastAnswerGoesOnFromThatItem) {
  for (const size_t length : {1, 3, 4, 5, 8, 12, 13, 20, 28}) {
    SCOPED_TRACE(length);
    const size_t size = 4 + length;
    const TVglFun less = [length](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
      const auto* a = static_cast<const uint8_t*>(x);
      const auto* b = static_cast<const uint8_t*>(y);
      int c = std::memcmp(a + 4, b + 4, length);
      if (c == 0) c = std::memcmp(a, b, 4);
      equal = c == 0;
      return c < 0;
    };
    BPlusRig rig(4096, less);
    rig.SetIndexSteps(4);
    // Record number `record`; a key of zeros but its last byte, and
    // `value` at `at`.
    auto entry = [&](uint8_t record, uint8_t last, size_t at = 0, uint8_t value = 0) {
      Bytes e(size, 0);
      e[0] = record;
      if (value != 0) e[4 + at] = value;
      e[size - 1] = last;
      return e;
    };
    auto insert = [&](const Bytes& e) { rig.tree().Insert(e.data(), static_cast<uint16_t>(e.size())); };
    for (uint8_t j = 0; j < 10; ++j) insert(entry(j, j));
    // Record 3 again, above every key of the row; a 1 nearer the front is
    // greater.
    for (size_t at = 0; at + 1 < length; ++at) insert(entry(3, 3, at, 1));
    for (size_t at = 0; at < length; ++at) {
      for (const bool in_place : {false, true}) {
        SCOPED_TRACE(at);
        const bool last = at + 1 == length;
        const Bytes given = last ? entry(7, 7) : entry(3, 3, at, 1);
        Bytes out(kBuf);
        ASSERT_EQ(rig.tree().Find(entry(3, 3).data(), out.data(), kBuf), kTreeFound);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(size)), entry(3, 3));
        Bytes moved(kBuf);
        std::copy(given.begin(), given.end(), moved.begin());
        const int16_t r = in_place ? rig.tree().FindNextInPlace(moved.data(), kBuf)
                                   : rig.tree().FindNext(given.data(), out.data(), kBuf);
        if (in_place) out = moved;
        if (!last && at == 0) {
          EXPECT_EQ(r, kTreeNone);
          continue;
        }
        ASSERT_EQ(r, kTreeFound);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(size)),
                  last ? entry(8, 8) : entry(3, 3, at - 1, 1));
      }
    }
  }
}

TEST(BPlusTreeModel, RandomOperationsMatchAMultiset) {
  for (uint32_t seed : {11u, 12u}) RunModel(512, 60, seed, true);
  RunModel(512, 60, 13, false);
  RunModel(4096, 200, 14, false);
  // Entries up to the limit: the splits must find room for them.
  RunModel(4096, static_cast<size_t>(TVazBPlusTree::MaxEntrySize(4096) - 2), 15, false);
  RunModel(256, static_cast<size_t>(TVazBPlusTree::MaxEntrySize(256) - 2), 16, true);
  // Set up as an index: equal entries, and neighbours sharing their first
  // bytes, still need the test; a walk steps over the ends of leaves.
  RunModel(512, 60, 17, true, 3);
  RunModel(4096, 200, 18, false, 3);
}

// Entries of a record number and one short text (a null byte, a length
// byte, up to 12 characters), searched through the owner's plain test and
// through the texts the pages compare in place: Find gives the first entry
// not less than the key as a sorted copy does, for present, missing,
// first, last, equal and null keys, and texts the quick rule leaves to the
// full collation, ascending and descending. The leaf's search tells Find
// whether the entry before its bound is equal to the key or less: every
// entry is looked for itself and with its record number one lower and one
// higher (the same text, the record number deciding), which takes in the
// first and the last entry of every leaf, the key before the first entry
// of the tree and the key after its last; texts that share their first
// characters with stored ones are looked for too. The keys come in no
// order (a descent each) and in order (searches beside the last answer).
TEST(BPlusTree, ShortTextKeysAreFoundAsByTheFullTest) {
  constexpr size_t kText = 12;
  constexpr size_t kSize = 4 + 2 + kText;
  struct Order {
    TVglShortTextOrder Short;
    int64_t Calls = 0;
  };
  constexpr auto full_less = [](const void* context, const void* x, const void* y) {
    const Order& order = *static_cast<const Order*>(context);
    ++const_cast<Order&>(order).Calls;
    const auto* kx = static_cast<const uint8_t*>(x);
    const auto* ky = static_cast<const uint8_t*>(y);
    int r = 0;
    if (kx[4] == 0 || ky[4] == 0) {
      r = (kx[4] != 0) - (ky[4] != 0);  // null first
    } else {
      r = VazCollateCompareA(reinterpret_cast<const char*>(kx + 6), reinterpret_cast<const char*>(ky + 6), kx[5],
                             TStrCmpOptions{}, ky[5]);
      if (order.Short.Descending) r = -r;
    }
    if (r != 0) return r < 0;
    int32_t nx = 0;
    int32_t ny = 0;
    std::memcpy(&nx, kx, 4);
    std::memcpy(&ny, ky, 4);
    return nx < ny;
  };
  const auto entry = [](int32_t record_no, const std::optional<std::string>& text) {
    Bytes e(kSize, 0);
    std::memcpy(e.data(), &record_no, 4);
    if (text.has_value()) {
      e[4] = 1;
      e[5] = static_cast<uint8_t>(text->size());
      std::memcpy(e.data() + 6, text->data(), text->size());
    }
    return e;
  };
  const std::vector<std::optional<std::string>> texts = {
      std::nullopt, "", "a", "A", "ab", "\xE9", "e", "^a", " a", "\xDF", "ss", "Termek 9", "Termek 10", "Termek 10\x7F",
      "K1001", "K10012", "K100123", "K1001230", "K10012a", "K10012A", "K123456789ab"};
  const std::vector<std::optional<std::string>> missing = {"0",        "Termek 1", "K10012b",      "zzz",
                                                           "K1001231", "\xE8",     "K100122",      "K10012300",
                                                           "K1",       "Termek",   "Termek 10\x7E", "K123456789a"};
  for (bool descending : {false, true}) {
    Order order;
    order.Short.At = 1;
    order.Short.NullByte = true;
    order.Short.VarSize = true;
    order.Short.Descending = descending;
    order.Short.MaxSize = 2 + kText;
    order.Short.KeyBytes = 2 + kText;
    order.Short.LengthBound = kText;
    const TVglFun general = [&](const void* x, const void* y, const void*, TVglOptions&, bool&) {
      return full_less(&order, x, y);
    };
    treetest::TreeFiles files;
    auto storage = files.Storage(u"t", 512);
    storage->NewStorage();
    TVazBPlusTree tree(storage.get(), 6, 6, general);
    tree.New(512, nullptr);
    bool offer_texts = true;
    tree.SetPrepareLess([&](const void*) {
      return TVglPlainLess{+full_less, &order, offer_texts ? &order.Short : nullptr};
    });
    std::vector<Bytes> sorted;
    for (int32_t round = 0; round < 40; ++round)
      for (size_t i = 0; i < texts.size(); ++i) sorted.push_back(entry(round * 100 + static_cast<int32_t>(i) + 1, texts[i]));
    std::vector<Bytes> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(descending ? 5 : 6));
    for (const Bytes& e : shuffled) tree.Insert(e.data(), static_cast<uint16_t>(e.size()));
    ASSERT_GE(tree.GetHeight(), 3);
    const auto less = [&](const Bytes& x, const Bytes& y) { return full_less(&order, x.data(), y.data()); };
    std::sort(sorted.begin(), sorted.end(), less);
    std::vector<Bytes> keys;
    for (const auto& text : texts)
      for (int32_t record_no : {0, 1, 2, 777, 3901, 4000, std::numeric_limits<int32_t>::max()})
        keys.push_back(entry(record_no, text));
    for (const auto& text : missing)
      for (int32_t record_no : {0, 50}) keys.push_back(entry(record_no, text));
    for (const Bytes& e : sorted) {
      int32_t record_no = 0;
      std::memcpy(&record_no, e.data(), 4);
      for (const int32_t near : {record_no - 1, record_no, record_no + 1}) {
        Bytes key = e;
        std::memcpy(key.data(), &near, 4);
        keys.push_back(key);
      }
    }
    // The ends of the tree: nulls come first, and record numbers start at 1.
    const Bytes before_first = entry(0, std::nullopt);
    ASSERT_TRUE(less(before_first, sorted.front()));
    Bytes after_last = sorted.back();
    const int32_t past = std::numeric_limits<int32_t>::max();
    std::memcpy(after_last.data(), &past, 4);
    ASSERT_TRUE(less(sorted.back(), after_last));
    std::vector<Bytes> in_order = keys;
    std::sort(in_order.begin(), in_order.end(), less);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(descending ? 7 : 8));
    int64_t calls[2] = {0, 0};
    for (bool texts_offered : {false, true}) {
      offer_texts = texts_offered;
      const int64_t calls_before = order.Calls;
      Bytes out(kBuf);
      for (const std::vector<Bytes>* series : {&keys, &in_order}) {
        for (const Bytes& key : *series) {
          const auto at = std::lower_bound(sorted.begin(), sorted.end(), key, less);
          const int16_t r = tree.Find(key.data(), out.data(), kBuf);
          if (at == sorted.end()) {
            EXPECT_EQ(r, kTreeNone) << descending;
          } else {
            ASSERT_EQ(r, kTreeFound) << descending;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + kSize), *at) << descending;
          }
        }
      }
      ASSERT_EQ(tree.Find(before_first.data(), out.data(), kBuf), kTreeFound);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + kSize), sorted.front()) << descending;
      EXPECT_EQ(tree.Find(after_last.data(), out.data(), kBuf), kTreeNone) << descending;
      calls[texts_offered ? 1 : 0] = order.Calls - calls_before;
    }
    // The texts the quick rule decides were compared without the test.
    EXPECT_LT(calls[1], calls[0]) << descending;
    EXPECT_EQ(tree.GetItemCount(), static_cast<int32_t>(sorted.size()));
  }
}

// The pages' binary searches through the plain form of the order, as an
// index file hands it to its tree, and with an owner that offers none.
TEST(BPlusTreeModel, SearchesThroughThePlainTestMatchAMultiset) {
  RunModel(512, 60, 21, true, 0, 1);
  RunModel(4096, 200, 22, false, 3, 1);
  RunModel(512, 60, 23, true, 3, 1);
  RunModel(512, 60, 24, true, 3, 2);
}

// Searches of keys in order (the starts of consecutive ranges, look-ups in
// the order of the index) stay in the leaf of the search before and begin
// beside its answer. Entries coming and going next to them (equal ones
// too), walks between them and another tree object writing the file change
// nothing of what they find; a sweep of a tree left alone costs a few
// comparisons a search instead of a descent from the root.
TEST(BPlusTreeModel, SearchesInOrderMatchAMultisetAndCompareLittle) {
  int64_t compares = 0;
  BPlusRig rig(512, CountedLess(compares));  // about 30 entries a leaf
  rig.SetPlainLess(true);
  std::multiset<Bytes, treetest::VarOrder> model;
  constexpr uint32_t kTop = 6000;
  for (uint32_t v = 0; v < kTop; v += 3) {
    rig.Insert(Numbered(v));
    model.insert(Numbered(v));
  }
  TVazBPlusTree other(&rig.storage(), 6, 6, treetest::VarLess());
  other.Open(nullptr);
  std::mt19937 rng(37);
  Bytes out(kBuf);
  const auto expect_find = [&](uint32_t v) {
    const auto it = model.lower_bound(Numbered(v));
    const int16_t r = rig.tree().Find(Numbered(v).data(), out.data(), kBuf);
    ASSERT_EQ(r, it == model.end() ? kTreeNone : kTreeFound) << v;
    if (it != model.end()) {
      ASSERT_EQ(Trim(out), *it) << v;
    }
  };
  for (int sweep = 0; sweep < 3; ++sweep) {
    for (uint32_t v = 0; v < kTop + 2; ++v) {
      ASSERT_NO_FATAL_FAILURE(expect_find(v));
      const uint32_t op = rng() % 16;
      const Bytes near = Numbered(std::min(v + static_cast<uint32_t>(rng() % 5), kTop + 1) - static_cast<uint32_t>(rng() % 3));
      if (op == 0) {
        rig.Insert(near);
        model.insert(near);
      } else if (op == 1) {
        const auto it = model.find(near);
        ASSERT_EQ(rig.tree().Delete(near.data()), it != model.end());
        if (it != model.end()) model.erase(it);
      } else if (op == 2 && sweep > 0) {
        // Another tree object on the file splits and merges under the path.
        other.Insert(near.data(), static_cast<uint16_t>(near.size()));
        model.insert(near);
        const auto gone = model.lower_bound(Numbered(rng() % kTop));
        if (gone != model.end()) {
          ASSERT_TRUE(other.Delete(gone->data()));
          model.erase(gone);
        }
      } else if (op == 3 && rig.tree().Find(near.data(), out.data(), kBuf) == kTreeFound) {
        // A walk of a few steps from there, as a range is read.
        for (int k = 0; k < 4 && rig.tree().FindNextInPlace(out.data(), kBuf) == kTreeFound; ++k) {
        }
      }
    }
  }
  other.Close();
  // A tree left alone, swept key by key: the search of each starts beside
  // the answer before it (about 12 tests a search from the root here).
  const int64_t plain_before = rig.plain_calls();
  compares = 0;
  for (uint32_t v = 0; v < kTop; ++v) ASSERT_NO_FATAL_FAILURE(expect_find(v));
  const int64_t tests = rig.plain_calls() - plain_before + compares;
  EXPECT_LT(tests, int64_t{kTop} * 9);
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(model.size()));
  EXPECT_EQ(LeafChainEntries(rig.tree(), rig.storage()), static_cast<int32_t>(model.size()));
}

// Whether FindFirst and FindNext deliver exactly `expected`, in order.
bool WalkMatches(TVazTreeBase& tree, const std::vector<const Bytes*>& expected) {
  Bytes cur(kBuf), next(kBuf);
  int16_t r = tree.FindFirst(cur.data(), kBuf);
  for (const Bytes* e : expected) {
    if (r != kTreeFound || !std::equal(e->begin(), e->end(), cur.begin())) return false;
    r = tree.FindNext(cur.data(), next.data(), kBuf);
    std::swap(cur, next);
  }
  return r == kTreeNone;
}

// 100,000 entries of 8 to 200 bytes, every other one deleted, checked by
// another process.
TEST(BPlusTreeModel, HundredThousandEntriesSurviveReopenInAnotherProcess) {
  BPlusRig rig(4096);
  std::mt19937 rng(100000);
  std::vector<Bytes> entries;
  entries.reserve(100000);
  for (int i = 0; i < 100000; ++i) entries.push_back(VarEntry(treetest::RandomBytes(rng, 6 + rng() % 193)));
  // The model holds the entries by address.
  const auto order = [](const Bytes* a, const Bytes* b) { return treetest::VarOrder()(*a, *b); };
  std::multiset<const Bytes*, decltype(order)> model(order);
  for (const Bytes& e : entries) {
    rig.Insert(e);
    model.insert(&e);
  }
  for (size_t i = 0; i < entries.size(); i += 2) {
    ASSERT_TRUE(rig.tree().Delete(entries[i].data()));
    model.erase(model.find(&entries[i]));
  }
  rig.tree().Flush();
  rig.tree().Close();
  rig.storage().Close();

  const std::vector<const Bytes*> expected(model.begin(), model.end());
  testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
    treetest::OwnCache cache(rig.files().fs(), u"plus.vazi", 4096);
    TVazClientStorage& storage = cache.storage();
    TVazBPlusTree tree(&storage, 6, 6, treetest::VarLess());
    tree.Open(nullptr);
    int32_t count = 0, wrong = 0;
    tree.Check(count, wrong);
    const bool walk = WalkMatches(tree, expected);
    Bytes out(kBuf);
    const int16_t after_last = tree.FindNext(expected.back()->data(), out.data(), kBuf);
    channel.Signal(std::to_string(count) + " " + std::to_string(wrong) + " " + std::to_string(tree.GetItemCount()) +
                   (walk ? " walk " : " nowalk ") + std::to_string(after_last));
    tree.Close();
    return 0;
  });
  EXPECT_EQ(child.Expect(120000), "50000 0 50000 walk 1");
  EXPECT_EQ(child.Join(), 0);
}

// A cursor stepping from each answer to its neighbour, both ways, while
// entries next to it (itself included) come and go between the steps, and
// while another writer changes the file under a reader that updates.
TEST(BPlusTreeModel, StepsFromTheLastAnswerFollowChangesBetweenThem) {
  BPlusRig rig(256);  // about 20 short entries a leaf: steps cross leaves
  std::mt19937 rng(21);
  std::multiset<Bytes, treetest::VarOrder> model;
  for (uint32_t v = 0; v < 400; v += 2) {
    rig.Insert(Numbered(v));
    model.insert(Numbered(v));
  }
  Bytes cursor = Numbered(0), out(kBuf);
  for (int step = 0; step < 6000; ++step) {
    // Close to the cursor, so that the changes hit its leaf.
    const int32_t value = cursor[4] * 256 + cursor[5] + static_cast<int32_t>(rng() % 7) - 3;
    const auto near = static_cast<uint32_t>(std::clamp(value, 0, 399));
    const uint32_t op = rng() % 10;
    if (op == 0) {
      rig.Insert(Numbered(near));  // equal entries too
      model.insert(Numbered(near));
    } else if (op == 1) {
      const auto it = model.find(Numbered(near));
      ASSERT_EQ(rig.tree().Delete(Numbered(near).data()), it != model.end());
      if (it != model.end()) model.erase(it);
    } else {
      const bool forward = op < 7;
      // Some steps forward write the answer over the cursor's own bytes.
      const bool in_place = op >= 5 && forward;
      Bytes moved(kBuf);
      std::copy(cursor.begin(), cursor.end(), moved.begin());
      const int16_t r = in_place  ? rig.tree().FindNextInPlace(moved.data(), kBuf)
                        : forward ? rig.tree().FindNext(cursor.data(), out.data(), kBuf)
                                  : rig.tree().FindPrev(cursor.data(), out.data(), kBuf);
      if (in_place && r == kTreeFound) out = moved;
      auto it = forward ? model.upper_bound(cursor) : model.lower_bound(cursor);
      if (model.count(cursor) == 0) {
        ASSERT_EQ(r, model.empty() ? kTreeNone : kTreeNotInTree) << step;
      } else if (forward ? it == model.end() : it == model.begin()) {
        ASSERT_EQ(r, kTreeNone) << step;
      } else {
        ASSERT_EQ(r, kTreeFound) << step;
        if (!forward) --it;
        ASSERT_EQ(Trim(out), *it) << step;
        cursor = Trim(out);
        continue;
      }
      // Lost or at an end: start again from a present entry.
      if (model.empty()) break;
      ASSERT_EQ(rig.tree().Find(Numbered(near).data(), out.data(), kBuf),
                model.lower_bound(Numbered(near)) == model.end() ? kTreeNone : kTreeFound);
      cursor = model.lower_bound(Numbered(near)) == model.end() ? *model.begin() : Trim(out);
    }
  }
  int32_t count = 0, wrong = 0;
  rig.tree().Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(model.size()));

  // A reader walking half way, the file changed by a writer, then the rest.
  rig.Reopen();
  treetest::OwnCache cache(rig.files().fs(), u"plus.vazi", 256);
  TVazBPlusTree reader(&cache.storage(), 6, 6, treetest::VarLess());
  reader.Open(nullptr);
  std::vector<Bytes> distinct;
  for (const Bytes& e : model) {
    if (distinct.empty() || distinct.back() != e) distinct.push_back(e);
  }
  ASSERT_GT(distinct.size(), 40u);
  Bytes at(kBuf);
  ASSERT_EQ(reader.FindFirst(at.data(), kBuf), kTreeFound);
  for (size_t i = 1; i < 20; ++i) {
    ASSERT_EQ(reader.FindNext(Trim(at).data(), out.data(), kBuf), kTreeFound);
    at = out;
  }
  ASSERT_EQ(Trim(at), distinct[19]);
  // The writer drops the entry after the reader's and every entry of the
  // next leaves, then puts a new one right after the reader's.
  for (size_t i = 20; i < 40; ++i) {
    while (rig.tree().Delete(distinct[i].data())) {
    }
  }
  Bytes inserted = Trim(at);
  inserted.push_back(0);  // longer, so right after it
  inserted[0] = static_cast<uint8_t>(inserted[0] + 1);
  ASSERT_TRUE(treetest::VarOrder()(Trim(at), inserted) && treetest::VarOrder()(inserted, distinct[20]));
  rig.Insert(inserted);
  rig.tree().Flush();
  reader.Update();
  ASSERT_EQ(reader.FindNext(Trim(at).data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), inserted);
  ASSERT_EQ(reader.FindNext(inserted.data(), out.data(), kBuf), kTreeFound);
  EXPECT_EQ(Trim(out), distinct[40]);
  reader.Close();
}

}  // namespace
}  // namespace vaz
