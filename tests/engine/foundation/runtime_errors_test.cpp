#include "engine/foundation/runtime_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace vaz {
namespace {

// A stream over a fixed block that takes at most `limit` bytes per write.
class FixedStream : public TStream {
 public:
  explicit FixedStream(size_t size, size_t limit) : data_(size), limit_(limit) {}
  int32_t Read(void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - pos_));
    if (n <= 0) return 0;
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(
        std::min<int64_t>({int64_t{count}, static_cast<int64_t>(data_.size()) - pos_, static_cast<int64_t>(limit_)}));
    if (n <= 0) return 0;
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Seek(int64_t offset, int origin) override {
    if (origin == soBeginning) pos_ = offset;
    if (origin == soCurrent) pos_ += offset;
    if (origin == soEnd) pos_ = static_cast<int64_t>(data_.size()) + offset;
    return pos_;
  }

 private:
  std::vector<uint8_t> data_;
  size_t limit_;
  int64_t pos_ = 0;
};

TEST(TStream, WholeBufferTransfersRaiseOnShortfall) {
  FixedStream s(6, 4);
  const char bytes[] = "abcdef";
  EXPECT_THROW(s.WriteBuffer(bytes, 5), EWriteError);  // the stream takes 4 per call
  s.SetPosition(0);
  s.WriteBuffer(bytes, 4);
  s.WriteBuffer(bytes + 4, 2);
  EXPECT_THROW(s.WriteBuffer(bytes, 1), EWriteError);  // full
  s.WriteBuffer(bytes, 0);

  EXPECT_EQ(s.GetSize(), 6);
  EXPECT_EQ(s.Position(), 6);  // GetSize leaves the position alone
  s.SetPosition(0);
  char got[7] = {};
  s.ReadBuffer(got, 6);
  EXPECT_STREQ(got, "abcdef");
  s.ReadBuffer(got, 0);
  EXPECT_THROW(s.ReadBuffer(got, 1), EReadError);
  EXPECT_THROW(s.SetSize(3), EStreamError);
}

TEST(RuntimeErrors, FamilyAndTexts) {
  EXPECT_STREQ(EReadError().what(), "Stream read error");
  EXPECT_STREQ(EListError::IndexOutOfBounds(-1).what(), "List index out of bounds (-1)");
  const EInOutError io("Cannot read", 5);
  EXPECT_EQ(io.ErrorCode(), 5);
  EXPECT_EQ(io.Message(), "Cannot read");
  EXPECT_EQ(Exception(std::u16string_view(u"Ung\u00fcltig")).Message(), "Ung\xC3\xBCltig");
  // Handlers catch by family.
  EXPECT_THROW(throw EWriteError(), EStreamError);
  EXPECT_THROW(throw EDivByZero(), EIntError);
  EXPECT_THROW(throw EOverflow(), EMathError);
  EXPECT_THROW(throw EAbort(), Exception);
}

TEST(TCriticalSection, IsReentrantForItsThread) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  cs.Leave();
}

// Entered twice, the section is held until the second leave: another
// thread cannot enter before it and can after it; and a section given up
// by one thread is not its own any more once another holds it.
TEST(TCriticalSection, StaysHeldUntilItsLastLeave) {
  TCriticalSection cs;
  auto other_enters = [&cs] {
    bool entered = false;
    std::thread([&] {
      entered = cs.TryEnter();
      if (entered) cs.Leave();
    }).join();
    return entered;
  };
  cs.Enter();
  cs.Enter();
  EXPECT_FALSE(other_enters());
  cs.Leave();
  EXPECT_FALSE(other_enters());
  cs.Leave();
  EXPECT_TRUE(other_enters());
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    cs.Enter();
    held = true;
    while (!release) std::this_thread::yield();
    cs.Leave();
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(cs.TryEnter());
  release = true;
  holder.join();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

// Threads that find the section held wait for it, and every one of them
// gets in once it is left: none sleeps on past the leave.
TEST(TCriticalSection, WakesEveryThreadThatWaitedForIt) {
  TCriticalSection cs;
  std::atomic<int> started{0};
  std::atomic<int> entered{0};
  cs.Enter();
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t) {
    waiters.emplace_back([&] {
      ++started;
      cs.Enter();
      ++entered;
      cs.Leave();
    });
  }
  while (started < 3) std::this_thread::yield();
  // Long enough for the waiters to go to sleep on the section.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(entered, 0);
  cs.Leave();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(entered, 3);
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

// Threads adding under the section lose no addition.
TEST(TCriticalSection, ExcludesOtherThreads) {
  TCriticalSection cs;
  int64_t sum = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        cs.Enter();
        cs.Enter();
        const int64_t seen = sum;
        sum = seen + 1;
        cs.Leave();
        cs.Leave();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sum, 80000);
}

}  // namespace
}  // namespace vaz
