// Two processes on one table through the engine interface: table locks and
// record edit locks of one are seen by the other. The other process is
// forked before this one opens anything, so it shares no open file.
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/utf_text.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::components::testing {
namespace {

class TableProcesses : public ComponentTest {
 protected:
  void TearDown() override {
    if (table > 0) VazTableDelete(table);
    if (sess > 0) VazSessDelete(sess);
    ComponentTest::TearDown();
  }
  // This process's handle on T, with a 10 ms lock wait.
  int16_t OpenT() {
    sess = VazCreateSession(u"");
    EXPECT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    EXPECT_EQ(VazSessSetSettings(sess, false, false, true, 10), 0);
    table = VazTableCreate(VazSessOpenTable(sess, u"T", u"", 15, false, false), u"T");
    return table;
  }

  int16_t sess = 0;
  int16_t table = 0;
};

// The other process: opens T and says "ready"; then for each line from the
// test runs the next step on its table handle and answers the step's result.
template <typename... Steps>
int OtherProcess(testsupport::ChildChannel& channel, const std::u16string& dir, Steps... steps) {
  VazInterfaceInitialize();
  const int16_t other = VazCreateSession(u"");
  const int16_t opened = VazSessOpenDb(other, dir, u"", u"", 0, 0);
  VazSessSetSettings(other, false, false, true, 10);
  const int16_t rltn = opened == 0 ? VazSessOpenTable(other, u"T", u"", 15, false, false) : opened;
  const int16_t table = rltn > 0 ? VazTableCreate(rltn, u"T") : rltn;
  if (table <= 0) {
    channel.Signal("no table " + std::to_string(table));
    return 3;
  }
  channel.Signal("ready");
  auto run = [&](auto step) {
    channel.Wait();
    channel.Signal(std::to_string(step(table)));
  };
  (run(steps), ...);
  return 0;
}

TEST_F(TableProcesses, AWriteLockOfAnotherProcessRefusesATryAtOnce) {
  CreateT(3);
  const std::u16string dir = Utf8ToUtf16(temp.path());
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    return OtherProcess(
        channel, dir, [](int16_t t) { return VazTableLock(t, 2, 0); },
        [](int16_t t) {
          const int16_t read = VazTableLock(t, 1, 0);
          if (read == 0) VazTableUnlock(t, 1);
          return read;
        });
  });
  ASSERT_EQ(child.Expect(), "ready");
  const int16_t h = OpenT();
  ASSERT_GT(h, 0);
  ASSERT_EQ(VazTableLock(h, 2, 100), 0);
  child.Send("try");
  EXPECT_EQ(child.Expect(), "-47");
  EXPECT_EQ(VazTableUnlock(h, 2), 0);
  // An unlock without a lock does nothing; a read lock comes and goes.
  EXPECT_EQ(VazTableUnlock(h, 1), 0);
  EXPECT_EQ(VazTableLock(h, 1, 0), 0);
  EXPECT_EQ(VazTableUnlock(h, 1), 0);
  EXPECT_EQ(VazTableLock(-3, 2, 0), -101);
  // The file lock may outlive the unlock for a moment; closing gives it
  // back for certain, and the other process gets its own.
  EXPECT_EQ(VazTableDelete(h), 0);
  table = 0;
  EXPECT_EQ(VazSessDelete(sess), 0);
  sess = 0;
  child.Send("again");
  EXPECT_EQ(child.Expect(), "0");
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(TableProcesses, ARecordEditedByAnotherProcessRefusesTheEdit) {
  CreateT(6);
  const std::u16string dir = Utf8ToUtf16(temp.path());
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    return OtherProcess(
        channel, dir, [](int16_t t) { return VazTableSetRecNo(t, 5) == 5 ? VazTableEdit(t) : -1000; },
        [](int16_t t) { return VazTableEditCancel(t); });
  });
  ASSERT_EQ(child.Expect(), "ready");
  child.Send("edit");
  ASSERT_EQ(child.Expect(), "0");
  const int16_t h = OpenT();
  ASSERT_GT(h, 0);
  ExpectRecordFiveRefused(sess, h);
  child.Send("done");
  EXPECT_EQ(child.Expect(), "0");
  EXPECT_EQ(child.Join(), 0);
}

}  // namespace
}  // namespace vaz::components::testing
