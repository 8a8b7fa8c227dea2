/*
 * Checks how TvwMemoryStream keeps its position, size and capacity apart. Writes advance the
 * position and grow the size, and the block grows in steps of 4096 bytes, while the position may
 * lie past the size or below zero until a read or write has to deal with it. The last test follows
 * a block's ownership into the stream and out again.
 */
#include "engine/foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vaz {
namespace {

TEST(TvwMemoryStream, GrowsInStepsOfAPageAndReadsUpToTheSize) {
  TvwMemoryStream s;
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Write("x", 1), 1);
  EXPECT_EQ(s.Capacity(), 4096);
  const std::string block(4096, 'b');
  s.Write(block.data(), 4096);
  EXPECT_EQ(s.Capacity(), 8192);
  EXPECT_EQ(s.GetSize(), 4097);
  s.SetCapacity(100);  // never shrinks
  EXPECT_EQ(s.Capacity(), 8192);
  s.SetCapacity(8193);
  EXPECT_EQ(s.Capacity(), 12288);

  char buf[16];
  s.SetPosition(4090);
  // From 4090 to the size 4097 there are 7 bytes, although the capacity goes on to 12288.
  EXPECT_EQ(s.Read(buf, 16), 7);
  EXPECT_EQ(s.Read(buf, 16), 0);
  s.SetPosition(5000);  // past the size: not clamped, reads nothing
  EXPECT_EQ(s.Position(), 5000);
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.Seek(-1, soEnd);
  EXPECT_EQ(s.Read(buf, 16), 1);
  EXPECT_EQ(s.Seek(3, 7), 4097);  // unknown origin leaves the position
}

TEST(TvwMemoryStream, SeekBeyondTheSizeAndWriteLeavesZeros) {
  TvwMemoryStream s;
  s.Write("abcdef", 6);
  s.SetSize(2);  // cuts "cdef" off; the bytes stay in the block
  EXPECT_EQ(s.Position(), 2);
  s.Seek(4, soCurrent);
  // The position is 2 + 4 = 6, so bytes 2 to 5 become part of the stream again. They still hold
  // "cdef" and must be cleared.
  s.Write("Z", 1);
  EXPECT_EQ(s.GetSize(), 7);
  EXPECT_EQ(std::memcmp(s.Memory(), "ab\0\0\0\0Z", 7), 0);
}

TEST(TvwMemoryStream, NegativePositionsAndSizesAreRefused) {
  TvwMemoryStream s;
  s.Write("abc", 3);
  // The seek itself is accepted and gives 3 - 10 = -7; only the later calls refuse it. Read and
  // Write return 0, while WriteBuffer turns the short write into an exception.
  s.Seek(-10, soCurrent);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
  EXPECT_THROW(s.SetSize(int64_t{1} << 40), EStreamError);
  EXPECT_EQ(s.GetSize(), 3);
}

TEST(TvwMemoryStream, AdoptAndDetachABlock) {
  auto* block = static_cast<char*>(std::malloc(5));
  std::memcpy(block, "hello", 5);
  // The block must come from malloc, because it is grown by the stream and later released with
  // std::free. The write at 5 exceeds its capacity of 5 and takes it to 4096.
  TvwMemoryStream s(block, 5);
  EXPECT_EQ(s.GetSize(), 5);
  EXPECT_EQ(s.Capacity(), 5);
  EXPECT_EQ(s.Position(), 0);
  s.Seek(0, soEnd);
  s.Write("!", 1);
  EXPECT_EQ(std::memcmp(s.Memory(), "hello!", 6), 0);

  // From here on the caller owns the block and has to free it.
  void* detached = s.DetachMemory();
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Capacity(), 4096);  // still the detached block's size
  EXPECT_EQ(std::memcmp(detached, "hello!", 6), 0);
  std::free(detached);
  // Writing after the detach takes a new block instead of the old one.
  EXPECT_EQ(s.Write("ok", 2), 2);
  EXPECT_EQ(std::memcmp(s.Memory(), "ok", 2), 0);
}

}  // namespace
}  // namespace vaz
