/*
 * Exercises the list that hands out session handles, and the in-memory file system's directory.
 * Handles are slot numbers counted from 1, a freed slot is given out again, and the list
 * uninitialises a session when it is deleted or when the list itself goes. Fake sessions count
 * those calls through a pointer to an int of the test, which must outlive the list. The
 * process-wide instances are created and destroyed by paired calls.
 */
#include "engine/storage/session.h"

#include <gtest/gtest.h>

#include "engine/storage/memory_file_system.h"

namespace vaz {
namespace {

class TFakeSession : public TVazSession {
 public:
  explicit TFakeSession(int* uninit_count, bool open = true) : uninit_count_(uninit_count), open_(open) {}
  bool IsOpen() const override { return open_; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override { ++*uninit_count_; }

 private:
  int* uninit_count_;
  bool open_;
};

TEST(SessionList, ReusesFreedSlotsAndRefusesTheHundredAndFirst) {
  int uninit = 0;
  TSessionList list;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(list.AddSession(new TFakeSession(&uninit)), i);
  list.DeleteSession(2);
  EXPECT_EQ(uninit, 1);
  EXPECT_FALSE(list.ExistsSessionHdl(2));
  EXPECT_EQ(list.AddSession(new TFakeSession(&uninit)), 2);
  EXPECT_EQ(list.Count(), 3);
  for (int i = 4; i <= 100; ++i) ASSERT_EQ(list.AddSession(new TFakeSession(&uninit)), i);
  // Lives on the stack, which works only because a refused session does not become the list's to
  // delete.
  TFakeSession extra(&uninit);
  EXPECT_EQ(list.AddSession(&extra), -1);
  list.DeleteSession(57);
  auto* again = new TFakeSession(&uninit);
  EXPECT_EQ(list.AddSession(again), 57);
  EXPECT_EQ(list.GetSession(57), again);
}

TEST(SessionList, HandleTests) {
  int uninit = 0;
  TSessionList list;
  list.AddSession(new TFakeSession(&uninit, true));
  list.AddSession(new TFakeSession(&uninit, false));
  for (int16_t h : {0, -1, 3}) EXPECT_FALSE(list.ExistsSessionHdl(h)) << h;
  // Both sessions exist, but a valid handle also needs its session to be open, which the second is
  // not.
  EXPECT_TRUE(list.ValidSessionHdl(1));
  EXPECT_TRUE(list.ExistsSessionHdl(2));
  EXPECT_FALSE(list.ValidSessionHdl(2));
  // Out of range: the list's range error, and the lock is free again.
  EXPECT_THROW(list.GetSession(7), EListError);
  EXPECT_TRUE(list.ExistsSessionHdl(1));
  // The finding look answers nil for every handle that names no session.
  EXPECT_EQ(list.FindSession(1), list.GetSession(1));
  EXPECT_EQ(list.FindSession(2), list.GetSession(2));
  // Leaves a gap at slot 2, so the lookup below meets an empty slot as well as handles out of
  // range.
  list.DeleteSession(2);
  for (int16_t h : {0, -1, 2, 3, 7}) EXPECT_EQ(list.FindSession(h), nullptr) << h;
}

TEST(SessionList, DestroyUninitialisesWhatIsLeft) {
  int uninit = 0;
  {
    TSessionList list;
    list.AddSession(new TFakeSession(&uninit));
    list.AddSession(new TFakeSession(&uninit));
  }
  EXPECT_EQ(uninit, 2);
}

TEST(SessionList, ProcessWideInstanceFollowsInitAndFinalize) {
  InitSessionList();
  InitSessionList();
  int uninit = 0;
  const int16_t h = SessionList()->AddSession(new TFakeSession(&uninit));
  EXPECT_TRUE(ValidSessionHdl(h));
  // The two calls of InitSessionList are counted: the first finalize leaves the list standing, the
  // second destroys it and uninitialises the session.
  FinalizeSessionList();
  EXPECT_NE(SessionList(), nullptr);
  FinalizeSessionList();
  EXPECT_EQ(SessionList(), nullptr);
  EXPECT_EQ(uninit, 1);
  EXPECT_FALSE(ExistsSessionHdl(h));
}

class TCounted : public TObject {
 public:
  explicit TCounted(int* freed) : freed_(freed) {}
  ~TCounted() override { ++*freed_; }

 private:
  int* freed_;
};

TEST(MemoryFileSystem, DirectoryFindsNamesIgnoringCaseAndFreesEachEntryOnce) {
  int freed = 0;
  {
    TvwMemoryDirectory dir;
    dir.AddObject(u"Kunden.vazt", new TCounted(&freed));
    dir.AddObject(u"Árak", new TCounted(&freed));
    // Found in spite of the different case; a name that is missing gives -1.
    EXPECT_EQ(dir.IndexOf(u"KUNDEN.VAZT"), 0);
    EXPECT_EQ(dir.IndexOf(u"other"), -1);
  }
  EXPECT_EQ(freed, 2);
  InitMemoryFileSystem();
  ASSERT_NE(MemoryFileSystemRoot(), nullptr);
  EXPECT_EQ(MemoryFileSystemRoot()->Slash(), u'\\');
  EXPECT_EQ(MemoryFileSystemRoot()->RootDirectory().Count(), 0);
  FinalizeMemoryFileSystem();
  EXPECT_EQ(MemoryFileSystemRoot(), nullptr);
}

}  // namespace
}  // namespace vaz
