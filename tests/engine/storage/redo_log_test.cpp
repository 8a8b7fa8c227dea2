// The redo log: its bytes on disk, the backward walk newest action first,
// field records of memos and wide memos, damaged logs, and erasing.
#include "engine/storage/redo_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Little-endian bytes of an Int32.
std::string I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF), static_cast<char>((u >> 16) & 0xFF),
          static_cast<char>((u >> 24) & 0xFF)};
}

const std::string kHeader("\xB0\xC0\xD0\xE0\0\0\0\0", 8);

TVazBlobData Ansi(int32_t field_no, const std::string& text) { return {field_no, text, u""}; }
TVazBlobData Wide(int32_t field_no, const std::u16string& text) { return {field_no, "", text}; }

class RedoLogTest : public ::testing::Test {
 protected:
  static constexpr int32_t kRecordSize = 100;

  RedoLogTest() { fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path())); }

  std::unique_ptr<TVazRedoLog> Log(TvwFileSystem* fs = nullptr) {
    return std::make_unique<TVazRedoLog>(fs ? *fs : fs_, Utf8ToUtf16(dir_.File("T")), 6, false, kRecordSize);
  }
  std::string Bytes() const { return ReadFileText(dir_.File("T.vazr")); }
  bool Exists() const { return access(dir_.File("T.vazr").c_str(), F_OK) == 0; }
  static std::string Record(char fill) { return std::string(kRecordSize, fill); }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
};

TEST(RedoLogName, ExtensionFollowsLevelAndKind) {
  struct Case {
    int16_t level;
    bool is_rel;
    const char16_t* name;
  };
  for (const Case c : {Case{6, false, u"/d/T.vazr"}, Case{6, true, u"/d/T.vazr"}, Case{5, true, u"/d/T.rtr"},
                       Case{2, false, u"/d/T.tra"}})
    EXPECT_EQ(TVazRedoLog::FileNameOf(u"/d/T", c.level, c.is_rel), c.name);
}

TEST_F(RedoLogTest, BytesOfEveryRecordKindAsTheLayoutGivesThem) {
  auto log = Log();
  EXPECT_FALSE(Exists());  // creating the object touches nothing
  ASSERT_EQ(log->NewFile(), 0);
  EXPECT_EQ(Bytes(), kHeader);

  ASSERT_EQ(log->LogInsert(7), 0);
  std::string expected = kHeader + std::string("\0", 1) + I32(7) + I32(5);
  EXPECT_EQ(Bytes(), expected);

  // An update with one 3-character memo: 109 bytes, then 12 for the field.
  const TVazBlobDataList memo{Ansi(4, "abc")};
  ASSERT_EQ(log->LogUpdate(3, Record('u').data(), &memo), 0);
  expected += std::string("\x01", 1) + I32(3) + Record('u') + I32(105);
  expected += std::string("\x03", 1) + I32(4) + "abc" + I32(8);
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(log->Position(), 8 + 9 + 109 + 12);

  // A delete: unused entries are skipped, a wide text is written as wide,
  // an entry without wide text as ANSI even when empty.
  const TVazBlobDataList blobs{Ansi(0, "skipped"), Wide(2, u"\u0151\u0171"), Ansi(5, "")};
  ASSERT_EQ(log->LogDelete(9, Record('d').data(), &blobs), 0);
  expected += std::string("\x02", 1) + I32(9) + Record('d') + I32(105);
  expected += std::string("\x04", 1) + I32(2) + std::string("\x51\x01\x71\x01", 4) + I32(9);
  expected += std::string("\x03", 1) + I32(5) + I32(5);
  EXPECT_EQ(Bytes(), expected);
}

TEST_F(RedoLogTest, ReadsActionsBackNewestFirstWithTheirFieldContents) {
  auto log = Log();
  ASSERT_EQ(log->NewFile(), 0);
  EXPECT_FALSE(log->ReadPriorAction());  // only the header

  const TVazBlobDataList update_blobs{Ansi(4, "abc"), Wide(2, u"\u0150sz")};
  const TVazBlobDataList delete_blobs{Ansi(4, std::string("x\0y", 3))};
  ASSERT_EQ(log->LogInsert(6), 0);
  ASSERT_EQ(log->LogUpdate(3, Record('u').data(), &update_blobs), 0);
  ASSERT_EQ(log->LogInsert(7), 0);
  ASSERT_EQ(log->LogDelete(2, Record('d').data(), &delete_blobs), 0);
  log->Close();

  // Read back by a fresh object, as after a crash.
  log = Log();
  ASSERT_EQ(log->Open(), 0);
  const auto record = [&] {
    return std::string(reinterpret_cast<const char*>(log->LastActionRecBuffer()), kRecordSize);
  };

  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionKind(), takDelete);
  EXPECT_EQ(log->LastActionRecordNo(), 2);
  EXPECT_EQ(record(), Record('d'));
  ASSERT_GE(log->LastActionBlobs().size(), 4u);
  EXPECT_EQ(log->LastActionBlobs()[3].FieldNo, 4);
  EXPECT_EQ(log->LastActionBlobs()[3].AnsiData, std::string("x\0y", 3));

  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionKind(), takInsert);
  EXPECT_EQ(log->LastActionRecordNo(), 7);

  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionKind(), takUpdate);
  EXPECT_EQ(log->LastActionRecordNo(), 3);
  EXPECT_EQ(record(), Record('u'));
  const TVazBlobDataList& blobs = log->LastActionBlobs();
  ASSERT_GE(blobs.size(), 4u);
  EXPECT_EQ(blobs[1].FieldNo, 2);
  EXPECT_EQ(blobs[1].WideData, u"\u0150sz");
  EXPECT_EQ(blobs[3].FieldNo, 4);
  EXPECT_EQ(blobs[3].AnsiData, "abc");

  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionKind(), takInsert);
  EXPECT_EQ(log->LastActionRecordNo(), 6);
  EXPECT_EQ(log->Position(), TVazRedoLog::kHeaderSize);

  EXPECT_FALSE(log->ReadPriorAction());
  EXPECT_FALSE(log->ReadPriorAction());
}

// Undoing an update writes back every listed field: a field logged only
// with a newer action must not come back as this action's old content.
TEST_F(RedoLogTest, FieldContentsOfANewerActionDoNotLeakIntoAnOlderOne) {
  auto log = Log();
  ASSERT_EQ(log->NewFile(), 0);
  const TVazBlobDataList older{Ansi(2, "old two")};
  const TVazBlobDataList newer{Ansi(5, "old five")};
  ASSERT_EQ(log->LogUpdate(3, Record('a').data(), &older), 0);
  ASSERT_EQ(log->LogUpdate(4, Record('b').data(), &newer), 0);

  ASSERT_TRUE(log->ReadPriorAction());
  ASSERT_EQ(log->LastActionBlobs().size(), 5u);
  EXPECT_EQ(log->LastActionBlobs()[4].AnsiData, "old five");

  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionRecordNo(), 3);
  std::vector<int32_t> listed;
  for (const TVazBlobData& b : log->LastActionBlobs())
    if (b.FieldNo > 0) listed.push_back(b.FieldNo);
  EXPECT_EQ(listed, std::vector<int32_t>{2});
  EXPECT_EQ(log->LastActionBlobs()[1].AnsiData, "old two");
}

TEST_F(RedoLogTest, OpenAppendsToAnExistingLogAndRefusesOtherFiles) {
  auto log = Log();
  EXPECT_LT(log->Open(), 0);  // no file
  ASSERT_EQ(log->NewFile(), 0);
  ASSERT_EQ(log->LogInsert(1), 0);
  log->Close();

  log = Log();
  ASSERT_EQ(log->Open(), 0);
  EXPECT_EQ(log->Position(), 17);
  ASSERT_EQ(log->LogInsert(2), 0);
  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionRecordNo(), 2);
  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionRecordNo(), 1);

  // The log is held without sharing: a second opener (another process
  // finding the table) cannot take a log whose transaction still runs.
  auto other = Log();
  EXPECT_LT(other->Open(), 0);
  log->Close();

  for (const std::string& content : {std::string(), std::string("\xB0\xC0", 2), std::string("ABCD\0\0\0\0", 8)}) {
    WriteFileText(dir_.File("T.vazr"), content);
    log = Log();
    // Too short for a header: abandoned before anything was logged.
    EXPECT_EQ(log->Open(), content.size() < 8 ? TVazRedoLog::kNoHeader : -1) << content.size();
  }
}

// A damaged log ends the walk with false instead of reading before the
// header or looping.
TEST_F(RedoLogTest, DamagedLogsEndTheWalk) {
  const std::string insert = std::string("\0", 1) + I32(7) + I32(5);
  struct Case {
    const char* what;
    std::string tail;
  };
  const Case cases[] = {
      {"length reaching into the header", std::string("\0", 1) + I32(7) + I32(9)},
      {"length beyond the file's start", insert + I32(1000)},
      {"length of zero after an action", insert + I32(0)},
      {"negative length", insert + I32(-5)},
      {"unknown kind", std::string("\x09", 1) + I32(7) + I32(5)},
      {"insert with a body", std::string("\0", 1) + I32(7) + "xx" + I32(7)},
      {"update of the wrong record size", std::string("\x01", 1) + I32(7) + "xx" + I32(7)},
      {"field number 0", std::string("\x03", 1) + I32(0) + "ab" + I32(7)},
      {"field records without their action", std::string("\x03", 1) + I32(2) + "ab" + I32(7)},
      {"truncated trailer", insert + std::string("\x05\0", 2)},
  };
  for (const Case& c : cases) {
    WriteFileText(dir_.File("T.vazr"), kHeader + c.tail);
    auto log = Log();
    ASSERT_EQ(log->Open(), 0) << c.what;
    int actions = 0;
    while (log->ReadPriorAction() && actions < 10) ++actions;
    EXPECT_LE(actions, 1) << c.what;
    EXPECT_GE(log->Position(), TVazRedoLog::kHeaderSize) << c.what;
  }
}

// A writer killed while it appended an action leaves it torn at the end:
// the whole actions before it are still read back, newest first.
TEST_F(RedoLogTest, ATornLastActionLeavesTheWholeOnesBeforeIt) {
  ASSERT_EQ(Log()->NewFile(), 0);
  {
    auto log = Log();
    ASSERT_EQ(log->Open(), 0);
    ASSERT_EQ(log->LogInsert(3), 0);
    const TVazBlobDataList blobs{Ansi(2, "old memo text")};
    ASSERT_EQ(log->LogUpdate(4, Record('u').data(), &blobs), 0);
    ASSERT_EQ(log->LogDelete(9, Record('d').data(), &blobs), 0);
    log->Close();
  }
  const std::string whole = Bytes();
  // The delete with its field record is the last action; cut into it at
  // every byte. Without its field record the delete is still read (its
  // change never came, so the undo passes over it).
  const size_t field_size = 5 + 13 + 4;
  const size_t delete_size = 5 + kRecordSize + 4 + field_size;
  for (size_t cut = 1; cut < delete_size; ++cut) {
    SCOPED_TRACE(cut);
    WriteFileText(dir_.File("T.vazr"), whole.substr(0, whole.size() - cut));
    auto log = Log();
    ASSERT_EQ(log->Open(), 0);
    std::vector<int32_t> records;
    while (log->ReadPriorAction() && records.size() < 10) records.push_back(log->LastActionRecordNo());
    const std::vector<int32_t> expected = cut <= field_size ? std::vector<int32_t>{9, 4, 3} : std::vector<int32_t>{4, 3};
    EXPECT_EQ(records, expected);
  }
}

TEST_F(RedoLogTest, AFailedWriteLeavesNoPartOfTheAction) {
  testsupport::FaultFileSystem faulty(fs_);
  auto log = Log(&faulty);
  ASSERT_EQ(log->NewFile(), 0);
  ASSERT_EQ(log->LogInsert(1), 0);
  faulty.Shorten(testsupport::FaultFileSystem::Op::kWrite, 50, 112);
  const TVazBlobDataList memo{Ansi(4, "abc")};
  EXPECT_LT(log->LogUpdate(3, Record('u').data(), &memo), 0);
  EXPECT_EQ(log->Position(), 17);
  ASSERT_EQ(log->LogInsert(2), 0);
  log->Close();

  // Read back from the file's end, as a later process does.
  log = Log();
  ASSERT_EQ(log->Open(), 0);
  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionRecordNo(), 2);
  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionRecordNo(), 1);
  EXPECT_FALSE(log->ReadPriorAction());
}

TEST_F(RedoLogTest, EraseClosesAndDeletesTheFile) {
  auto log = Log();
  ASSERT_EQ(log->NewFile(), 0);
  ASSERT_EQ(log->LogInsert(1), 0);
  EXPECT_EQ(log->Erase(), 0);
  EXPECT_FALSE(Exists());
  // NewFile after an erase starts an empty log again.
  ASSERT_EQ(log->NewFile(), 0);
  EXPECT_EQ(Bytes(), kHeader);
}

}  // namespace
}  // namespace vaz
