// Two running copies appending to one table inside a single-file database at
// the same time, while a third reads: nothing is lost or doubled, every index
// holds every row once, the memos come back whole, and the container and the
// table check clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/compound_file.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::components::testing {
namespace {

constexpr int kRowsPerWriter = 2500;
// Writer A reports every kReport rows; the reader reads once at each report.
constexpr int kReport = 250;

std::string Key(char writer, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", writer, i);
  return text;
}
// A name whose order differs from the key order.
std::string Name(const std::string& key) { return std::string(key.rbegin(), key.rend()); }
// Memos of many lengths, some over several blocks.
std::string Memo(const std::string& key, int i) {
  std::string memo;
  const size_t length = 20 + static_cast<size_t>((i * 37) % 1500);
  while (memo.size() < length) memo += key + " árvíztűrő ";
  return memo;
}

class SingleFileSharing : public ComponentTest {
 protected:
  std::string Database() const { return temp.path() + "/x.vazd"; }

  void CreateDatabase() {
    const int16_t sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessCreateDatabase(sess, 1, plat::dataset::Utf8ToUtf16(Database()), 0, 0, u""), 0);
    ASSERT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(Database()), u"", u"", 0, 0), 0);
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", ctWideString, 40, {}, kNullable),
                                    Field(u"LEIR", ctWideMemo, 0, {}, kNullable)};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    TVazTableInfo info;
    Put(info.FileName, u"T");
    info.Level = 6;
    info.Capacity = 100;
    ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, std::span(&key, 1), {}, {}), 0);
    const int16_t rltn = VazSessOpenTable(sess, u"T", u"", 0xF8FF, false, false);
    ASSERT_GT(rltn, 0);
    ASSERT_EQ(VazRltnCreateIndex(rltn, u"MEGNEV", u"MEGNEV", false, 0, nullptr), 0);
    VazSessDelete(sess);
  }
};

// Appends the writer's rows one post at a time; 0 when all went in.
int AppendRows(const std::string& database, char writer, testsupport::ChildChannel& channel) {
  VazInterfaceInitialize();
  int result = 0;
  try {
    TVazDatabase db;
    db.SetDatabaseName("DB");
    db.SetLocation(database);
    db.SetLockingTimeout(30);
    db.Open();
    TVazTable t;
    t.SetDatabaseName("DB");
    t.SetTableName("T");
    t.Open();
    channel.Signal("open");
    channel.Wait();
    for (int i = 1; i <= kRowsPerWriter; ++i) {
      const std::string key = Key(writer, i);
      t.Append();
      t.FieldByName("CIKKSZ")->SetAsString(key);
      t.FieldByName("MEGNEV")->SetAsString(Name(key));
      t.FieldByName("LEIR")->SetAsString(Memo(key, i));
      t.Post();
      // Writer A pauses at each report until the reader has read.
      if (writer == 'A' && i % kReport == 0) {
        channel.Signal(std::to_string(i));
        channel.Wait();
      }
    }
    t.Close();
    db.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer %c: %s\n", writer, e.what());
    result = 2;
  }
  VazInterfaceFinalize();
  return result;
}

// Reads the table under a read lock each time the parent says "read": its row
// count and a walk through the key index must agree each time. 0 when they
// always did.
int ReadWhileWritten(const std::string& database, testsupport::ChildChannel& channel) {
  VazInterfaceInitialize();
  int result = 0;
  const int16_t sess = VazCreateSession(u"");
  if (sess <= 0 || VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(database), u"", u"", 0, 0) != 0) result = 3;
  const int16_t rltn = result == 0 ? VazSessOpenTable(sess, u"T", u"", 0xF8FF, false, false) : -1;
  const int16_t h = rltn > 0 ? VazTableCreate(rltn, u"reader") : -1;
  if (h <= 0 || VazTableSetIndex(h, u"CIKKSZ", false) != 0) result = 4;
  channel.Signal("open");
  for (int read = 0; result == 0 && channel.Wait() == "read"; ++read) {
    if (VazTableLock(h, 1, 1) != 0) {
      result = 5;
      break;
    }
    VazTableRefresh(h, true);
    const int32_t count = VazTableGetRowCount(h);
    int32_t walked = 0;
    for (int32_t r = VazTableFirst(h); r == 1; r = VazTableMoveBy(h, 1) == 0 ? 1 : 0) ++walked;
    VazTableUnlock(h, 1);
    if (count != walked) {
      std::fprintf(stderr, "read %d: count %d, index walk %d\n", read, count, walked);
      result = 6;
    }
    channel.Signal(std::to_string(count));
  }
  if (sess > 0) VazSessDelete(sess);
  VazInterfaceFinalize();
  return result;
}

TEST_F(SingleFileSharing, TwoWritersAndAReaderShareOneTableInsideTheFile) {
  CreateDatabase();
  const std::string database = Database();
  VazInterfaceFinalize();  // no engine state of this process across the forks
  testsupport::ChildProcess a([&](testsupport::ChildChannel& ch) { return AppendRows(database, 'A', ch); });
  testsupport::ChildProcess b([&](testsupport::ChildChannel& ch) { return AppendRows(database, 'B', ch); });
  testsupport::ChildProcess reader([&](testsupport::ChildChannel& ch) { return ReadWhileWritten(database, ch); });
  ASSERT_EQ(a.Expect(), "open");
  ASSERT_EQ(b.Expect(), "open");
  ASSERT_EQ(reader.Expect(), "open");
  a.Send("go");
  b.Send("go");
  // A read while B writes and A waits, at each of A's reports: the reader
  // sees at least A's rows so far, and never fewer rows than before.
  int32_t last = 0;
  for (int i = kReport; i <= kRowsPerWriter; i += kReport) {
    ASSERT_EQ(a.Expect(), std::to_string(i));
    reader.Send("read");
    const std::string seen = reader.Expect();
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(std::stoi(seen), std::max(i, last));
    last = std::stoi(seen);
    a.Send("on");
  }
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);
  reader.Send("read");
  EXPECT_EQ(reader.Expect(), std::to_string(2 * kRowsPerWriter));
  reader.Send("end");
  EXPECT_EQ(reader.Join(), 0);
  VazInterfaceInitialize();

  std::set<std::string> expected;
  for (const char writer : {'A', 'B'})
    for (int i = 1; i <= kRowsPerWriter; ++i) expected.insert(Key(writer, i));
  {
    TVazDatabase db;
    db.SetDatabaseName("DB");
    db.SetLocation(database);
    db.Open();
    for (const char* index : {"CIKKSZ", "MEGNEV"}) {
      SCOPED_TRACE(index);
      TVazTable t;
      t.SetDatabaseName("DB");
      t.SetTableName("T");
      t.SetIndexName(index);
      t.Open();
      EXPECT_EQ(t.RecordCount(), 2 * kRowsPerWriter);
      std::multiset<std::string> seen;
      int bad_memos = 0;
      for (t.First(); !t.Eof(); t.Next()) {
        const std::string key = t.FieldByName("CIKKSZ")->AsString();
        seen.insert(key);
        const int i = std::stoi(key.substr(1));
        if (t.FieldByName("MEGNEV")->AsString() != Name(key) || t.FieldByName("LEIR")->AsString() != Memo(key, i))
          ++bad_memos;
      }
      EXPECT_EQ(seen, std::multiset<std::string>(expected.begin(), expected.end()));
      EXPECT_EQ(bad_memos, 0);
      t.Close();
    }
    const int16_t sess = VazCreateSession(u"");
    ASSERT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(database), u"", u"", 0, 0), 0);
    const int16_t rltn = VazSessOpenTable(sess, u"T", u"", 0xF8FF, false, false);
    ASSERT_GT(rltn, 0);
    const int16_t findings = VazSessCheckTable(sess, rltn, nullptr);
    ASSERT_GT(findings, 0);
    EXPECT_EQ(VazTableGetRowCount(findings), 0);
    VazSessDelete(sess);
    db.Close();
  }
  VazInterfaceFinalize();
  TvwCompoundFileIntf container;
  container.SetFileName(plat::dataset::Utf8ToUtf16(database));
  std::vector<std::string> defects;
  EXPECT_EQ(container.PerformCheck([&](const std::u16string& path, const std::u16string& msg) {
    defects.push_back(plat::dataset::Utf16ToUtf8(path + u": " + msg));
  }),
            0);
  EXPECT_TRUE(defects.empty()) << defects.front();
  VazInterfaceInitialize();
}

}  // namespace
}  // namespace vaz::components::testing
