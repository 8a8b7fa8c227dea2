/*
 * Exercises a bit array that owns its bytes or wraps a caller's, and a list of 32-bit entries in
 * which a zero marks a hole. The bit array tests cover growing, combining, cloning and passing
 * bits through shared numbered slots; those outlive a single array, so their test clears them at
 * both ends. The list tests append, delete, trim and sort, mostly reading the result back through
 * Live. The last test joins the two: bit n stands for entry n + 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/bit_array.h"
#include "engine/foundation/bookmark_list.h"

namespace vaz {
namespace {

TEST(VazBitArray, FillGrowAndTest) {
  TVazBitArray a(10, false);
  a.Fill();
  EXPECT_EQ(a.nBits(), 10);
  EXPECT_EQ(a.MaxBytes(), 2);
  // Ten bits take two bytes, and Fill sets only bits 8 and 9 of the second one.
  EXPECT_EQ(a.Data()[1], 0x03);
  EXPECT_FALSE(a.TestBit(100));
  a.SetBit(20);  // beyond the bytes and not growing: not written
  EXPECT_EQ(a.nBits(), 10);
  // Whole bytes are inverted: of 16 bits ten were set, so bits 10 to 15 are set now.
  a.InvertBits();
  EXPECT_EQ(a.nBits(), 6);  // the bits beyond the length in the last byte

  TVazBitArray g(10, true);
  g.SetBit(20);
  // Growth takes the larger of twice the length and index + 1: here 21 against 20, below 42
  // against 26.
  EXPECT_EQ(g.Length(), 21);
  EXPECT_TRUE(g.TestBit(20));
  g.SetBit(25);  // twice the length is more than index + 1
  EXPECT_EQ(g.Length(), 42);
  g.ResetBit(20);
  EXPECT_FALSE(g.GetBit(20));
  // A negative index is ignored even by a growing array; the one bit counted is 25.
  g.AssignBit(-1, true);
  EXPECT_EQ(g.nBits(), 1);
}

TEST(VazBitArray, CombinesOverTheSmallerByteCount) {
  struct Case {
    void (*op)(TVazBitArray&, const TVazBitArray&);
    uint8_t expected_first;
  };
  // b1 = 1100 1010 and 0xFF in its second byte; b2 = 1010 0110, one byte.
  for (const Case& c : {Case{TVazBitArray::AndBitArray, 0x82}, Case{TVazBitArray::OrBitArray, 0xEE},
                        Case{TVazBitArray::AndNotBitArray, 0x48}, Case{TVazBitArray::OrNotBitArray, 0xDB},
                        Case{TVazBitArray::AssignBitArray, 0xA6}}) {
    uint8_t bytes1[2] = {0xCA, 0xFF};
    uint8_t bytes2[1] = {0xA6};
    // CreateWrapper takes the highest bit index, not a length: 15 spans two bytes and 7 spans one.
    std::unique_ptr<TVazBitArray> b1(TVazBitArray::CreateWrapper(15, bytes1));
    std::unique_ptr<TVazBitArray> b2(TVazBitArray::CreateWrapper(7, bytes2));
    // The result goes into the first array, and only over the one byte both have. For AndNot that
    // is 0xCA & 0x59 = 0x48, while the second byte stays 0xFF.
    c.op(*b1, *b2);
    EXPECT_EQ(bytes1[0], c.expected_first);
    EXPECT_EQ(bytes1[1], 0xFF);
  }
}

TEST(VazBitArray, CopiesOfWrappersShareTheBytes) {
  uint8_t bytes[2] = {0, 0};
  std::unique_ptr<TVazBitArray> w(TVazBitArray::CreateWrapper(15, bytes));
  EXPECT_EQ(w->Length(), 16);
  std::unique_ptr<TVazBitArray> view(w->Clone());
  view->SetBit(3);
  EXPECT_EQ(bytes[0], 0x08);
  TVazBitArray own(16, false);
  own.SetBit(9);
  // An array that owns its bytes is cloned with a copy of them, so the two part from here on.
  std::unique_ptr<TVazBitArray> copy(own.Clone());
  copy->SetBit(1);
  EXPECT_FALSE(own.TestBit(1));
  EXPECT_TRUE(copy->TestBit(9));
}

TEST(VazBitArray, SysBitsUseTheSlotModulo16BothWays) {
  ClearSysBitArrays();
  TVazBitArray a(12, true);
  a.SetBit(2);
  a.SetBit(11);
  a.ToSysBits(17);  // slot 1
  ASSERT_NE(SysBitArray(1), nullptr);
  EXPECT_FALSE(SysBitArray(1)->AutoGrow());
  // Clearing the source shows that the slot holds bits of its own.
  a.Clear();
  TVazBitArray b(12, false);
  b.FromSysBits(17);
  EXPECT_EQ(b.nBits(), 2);
  EXPECT_TRUE(b.TestBit(11));
  TVazBitArray c(12, false);
  c.FromSysBits(1);
  EXPECT_EQ(c.nBits(), 2);
  TVazBitArray d(12, false);
  d.SetBit(5);
  d.FromSysBits(4);  // empty slot: unchanged
  EXPECT_EQ(d.nBits(), 1);
  ClearSysBitArrays();
  EXPECT_EQ(SysBitArray(1), nullptr);
}

// Count sizes the buffer, so WriteTo must write just the live entries: a list holding 0 and 7
// gives {7}.
std::vector<int32_t> Live(const TVazBookmarkList& list) {
  std::vector<int32_t> out(static_cast<size_t>(list.Count()));
  list.WriteTo(out.data());
  return out;
}

TEST(VazBookmarkList, Capacity) {
  TVazBookmarkList a(10);
  EXPECT_EQ(a.Capacity(), 1024);
  for (int32_t i = 1; i <= 1025; ++i) a.Append(i);
  EXPECT_EQ(a.Capacity(), 2048);
  TVazBookmarkList b(0);
  EXPECT_EQ(b.Capacity(), 0);
  b.Append(1);
  EXPECT_EQ(b.Capacity(), 1024);
  b.Shrink();
  EXPECT_EQ(b.Capacity(), 1);
  // Shrink left no spare room, so this insert has to grow the list before moving the 1 up.
  b.InsertAt(0, 7);
  EXPECT_EQ(Live(b), (std::vector<int32_t>{7, 1}));
  EXPECT_THROW(b.InsertAt(3, 1), EListError);
  EXPECT_THROW(b.GetItem(2), EListError);
}

TEST(VazBookmarkList, HolesKeepEntriesInPlace) {
  TVazBookmarkList list(0);
  for (int32_t v : {5, 7, 9}) list.Append(v);
  // Deleting the last entry shortens the list, whereas deleting an earlier one leaves a zero and
  // keeps the size.
  list.Delete(9);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list.Count(), 2);
  list.Delete(5);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetItem(0), 0);
  EXPECT_EQ(list.FindFirst(), 1);
  EXPECT_EQ(list.FindLast(), 1);
  EXPECT_EQ(list.FindPrev(1), -1);
  EXPECT_EQ(list.FindNext(5), -1);
  // The sequence counts live entries only: 7 is at index 1 but is the first of them.
  EXPECT_EQ(list.FindSequence(7), 0);
  EXPECT_EQ(list.FindSequence(5), -1);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{7}));
  list.DeleteAt(0);  // a hole: nothing
  EXPECT_EQ(list.Count(), 1);

  // Flip removes an entry that is present and adds one that is not.
  list.Flip(7);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Size(), 0);  // trailing holes trimmed
  list.Flip(7);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{7}));
  EXPECT_EQ(list.Find(0), -1);
}

TEST(VazBookmarkList, SortCompressesAndOrders) {
  TVazBookmarkList list(0);
  for (int32_t v : {9, 3, 100, 7, 1}) list.Append(v);
  list.Delete(100);
  // The deleted 100 left a hole in the middle; sorting drops it, so the size falls from 5 to 4.
  list.Sort();
  EXPECT_EQ(list.Size(), 4);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{1, 3, 7, 9}));

  TVazBookmarkList big(0);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 5000; ++i) {
    // Adding 1 keeps the values off zero, the hole mark. They lie in 1 to 1237, so 5000 of them
    // repeat, and sorting must keep the duplicates.
    int32_t v = static_cast<int32_t>((i * 7919) % 1237) + 1;
    big.Append(v);
    expected.push_back(v);
  }
  std::sort(expected.begin(), expected.end());
  big.Sort();
  EXPECT_EQ(Live(big), expected);
}

TEST(VazBookmarkList, BitArrayBridges) {
  TVazBitArray bits(8, false);
  bits.SetBit(0);
  bits.SetBit(4);
  TVazBookmarkList list(0);
  list.CopyFromBitArray(bits);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{1, 5}));

  TVazBookmarkList other(0);
  for (int32_t v : {5, 2, 1, 9}) other.Append(v);
  // 2 and 9 become holes, the last one included: the size stays 4 until CopyFrom takes over only
  // the live entries, in their order.
  other.IntersectWithBitArray(bits);
  EXPECT_EQ(Live(other), (std::vector<int32_t>{5, 1}));
  EXPECT_EQ(other.Size(), 4);
  list.CopyFrom(other);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{5, 1}));
}

}  // namespace
}  // namespace vaz
