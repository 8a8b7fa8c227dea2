// A copy of the program killed inside a transaction over two tables, a heap
// table with two indexes and a memo and a B+ table with an index and a memo:
// whatever moment the kill falls on, the next process finds both tables as
// they were before the transaction. A copy killed while it posts records
// one at a time, outside a transaction: the next process finds every
// change that had returned. And a copy killed in the middle of writing the
// pages of a change that splits or merges the pages of a B+ table: the
// next process finds the table whole, with or without that change.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"

namespace vaz::testing_support {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;
using testsupport::FaultFileSystem;

constexpr int16_t hKey = 1, hNum = 2, hMemo = 3;
constexpr int16_t bName = 2, bMemo = 3;

std::string MemoText(std::mt19937& rng, const std::string& seed) {
  std::string memo;
  const int length = std::uniform_int_distribution<int>(0, 3000)(rng);
  while (static_cast<int>(memo.size()) < length) memo += seed + ";";
  return memo;
}

// The catalog of a process on the directory with H and B open.
struct TwoTables {
  explicit TwoTables(const std::string& dir, uint32_t station) : session(dir, 1, station) {
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
    h = catalog->OpenTable(u"H", u"", kAccessRights, false, false, false);
    b = catalog->OpenTable(u"B", u"", kAccessRights, false, false, false);
  }
  ~TwoTables() { catalog.reset(); }
  TTableSession session;
  std::unique_ptr<TVazCatalog> catalog;
  TVazRltnIdx h = 0;
  TVazRltnIdx b = 0;
};

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}
std::string Memo(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetMemo(field_no, s, -1);
  return s;
}

// Everything a reader can tell of a table: its rows with their memos in
// record order, and each index's walk, sorted, which must be the rows' keys.
std::string Describe(TVazCatalog& catalog, TVazRltnIdx idx, const std::vector<std::pair<std::u16string, int16_t>>& indexes,
                     int16_t memo_field, std::string& problems) {
  TVazAccessor a(catalog.GetRelation(idx), u"describe");
  std::string all;
  std::vector<std::vector<std::string>> keys(indexes.size());
  const int16_t fields = catalog.GetRelation(idx)->ColumnCount();
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    for (int16_t f = 1; f <= fields; ++f) all += (f == memo_field ? Memo(a, f) : Text(a, f)) + "|";
    all += "\n";
    for (size_t i = 0; i < indexes.size(); ++i) keys[i].push_back(Text(a, indexes[i].second));
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    TVazAccessor walk(catalog.GetRelation(idx), u"walk");
    walk.SetAccess(static_cast<TVazSortNo>(catalog.GetRelation(idx)->GetIndexNo(indexes[i].first)), false);
    std::vector<std::string> walked;
    for (int16_t r = walk.First(); r == 0; r = walk.Next()) walked.push_back(Text(walk, indexes[i].second));
    std::sort(walked.begin(), walked.end());
    std::sort(keys[i].begin(), keys[i].end());
    if (walked != keys[i]) problems += "index " + Utf16ToUtf8(indexes[i].first) + " disagrees with the rows; ";
  }
  return all;
}

// A fresh process's view of both tables, with any problem found.
std::string Inspect(const std::string& dir, uint32_t station) {
  ChildProcess reader([&](ChildChannel& channel) {
    TwoTables t(dir, station);
    std::string problems;
    if (t.h <= 0 || t.b <= 0) problems += "tables do not open; ";
    std::string view;
    if (problems.empty()) {
      view = Describe(*t.catalog, t.h, {{u"KEY", hKey}, {u"NUM", hNum}}, hMemo, problems) + "--\n" +
             Describe(*t.catalog, t.b, {{u"NAME", bName}}, bMemo, problems);
      const int16_t results = t.catalog->CheckTable(0, nullptr);
      if (results <= 0)
        problems += "no check; ";
      else {
        TVazAccessor findings(t.catalog->GetRelation(results), u"findings");
        for (int16_t r = findings.First(); r == 0; r = findings.Next())
          problems += "check: " + Text(findings, 1) + " " + Text(findings, 3) + " " + Text(findings, 5) + "; ";
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".vazr") problems += "redo log " + entry.path().filename().string() + " left; ";
    if (const char* dump = std::getenv("VAZ_KILL_DUMP"); dump != nullptr) {
      FILE* f = std::fopen((std::string(dump) + "/view" + std::to_string(station) + ".txt").c_str(), "w");
      if (f != nullptr) {
        std::fwrite(view.data(), 1, view.size(), f);
        std::fclose(f);
      }
    }
    // The view goes back as one line per call: its hash and the problems.
    channel.Signal(std::to_string(std::hash<std::string>{}(view)) + " " + problems);
    return 0;
  });
  const std::string line = reader.Expect(60000);
  reader.Join();
  return line;
}

class CatalogKill : public CatalogTest {
 protected:
  // H: a heap table with two indexes and a memo; B: a B+ table with an
  // index and a memo.
  void CreateTwoTables() {
    ASSERT_NE(session_.Create(u"H", 6, {{u"KEY", ctString, 20}, {u"NUM", ctLongInt}, {u"LEIR", ctMemo}},
                              {{u"KEY", u"KEY"}, {u"NUM", u"NUM"}}),
              nullptr)
        << session_.LastError();
    ASSERT_NE(session_.Create(u"B", 6, {{u"_XXX", ctRecordId, 1}, {u"NAME", ctString, 20}, {u"LEIR", ctMemo}},
                              {{u"NAME", u"NAME"}}),
              nullptr)
        << session_.LastError();
  }
};

// VAZ_KILL_SEED and VAZ_KILL_ROUNDS choose the rounds (a long run takes
// thousands); VAZ_KILL_DUMP names a directory that gets each round's view
// and, in "pre", the files as the killed writer left them.
TEST_F(CatalogKill, AProcessKilledInsideATransactionOverTwoTablesLeavesBothAsBefore) {
  CreateTwoTables();
  if (HasFatalFailure()) return;
  const std::string dir = session_.Dir();
  const uint32_t seed = std::getenv("VAZ_KILL_SEED") != nullptr ? static_cast<uint32_t>(std::atoi(std::getenv("VAZ_KILL_SEED"))) : 1027;
  SCOPED_TRACE("seed " + std::to_string(seed));
  {
    // 40 committed rows in each table.
    TwoTables t(dir, 3000);
    ASSERT_GT(t.h, 0);
    ASSERT_GT(t.b, 0);
    std::mt19937 rng(seed);
    TVazAccessor& h = *t.catalog->GetAccessor(t.h);
    TVazAccessor& b = *t.catalog->GetAccessor(t.b);
    for (int i = 1; i <= 40; ++i) {
      ASSERT_EQ(h.Append(), 0);
      h.SetAsStringW(hKey, Utf8ToUtf16("K" + std::to_string(i)), false);
      h.SetAsStringW(hNum, Utf8ToUtf16(std::to_string(i * 7 % 40)), false);
      ASSERT_EQ(h.Post(), 0);
      ASSERT_GE(h.SetMemo(hMemo, MemoText(rng, "h" + std::to_string(i))), 0);
      ASSERT_EQ(b.Append(), 0);
      b.SetAsStringW(bName, Utf8ToUtf16("N" + std::to_string(i)), false);
      ASSERT_EQ(b.Post(), 0);
      ASSERT_GE(b.SetMemo(bMemo, MemoText(rng, "b" + std::to_string(i))), 0);
    }
  }
  const std::string before = Inspect(dir, 3001);
  ASSERT_EQ(before.substr(before.find(' ') + 1), "") << before;

  const int rounds = std::getenv("VAZ_KILL_ROUNDS") != nullptr ? std::atoi(std::getenv("VAZ_KILL_ROUNDS")) : 30;
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t child_seed = static_cast<uint32_t>(rng());
    const int wait_ms = std::uniform_int_distribution<int>(0, 200)(rng);
    ChildProcess writer([&](ChildChannel& channel) {
      TwoTables t(dir, 4000 + static_cast<uint32_t>(round));
      if (t.h <= 0 || t.b <= 0) return 2;
      std::mt19937 own(child_seed);
      if (t.catalog->BeginTransaction() != 0) return 3;
      channel.Signal("begun");
      TVazAccessor& h = *t.catalog->GetAccessor(t.h);
      TVazAccessor& b = *t.catalog->GetAccessor(t.b);
      for (int step = 0;; ++step) {
        TVazAccessor& a = step % 2 == 0 ? h : b;
        const int16_t name_field = step % 2 == 0 ? hKey : bName;
        const int16_t memo_field = step % 2 == 0 ? hMemo : bMemo;
        const std::string tag = "R" + std::to_string(round) + "S" + std::to_string(step);
        switch (std::uniform_int_distribution<int>(0, 2)(own)) {
          case 0:
            if (a.Append() != 0) break;
            a.SetAsStringW(name_field, Utf8ToUtf16(tag), false);
            if (step % 2 == 0) a.SetAsStringW(hNum, Utf8ToUtf16(std::to_string(step)), false);
            if (a.Post() == 0) a.SetMemo(memo_field, MemoText(own, tag));
            break;
          case 1:
            if (a.First() != 0 || a.MoveBy(std::uniform_int_distribution<int>(0, 30)(own)) != 0) break;
            if (a.Edit() != 0) break;
            a.SetAsStringW(name_field, Utf8ToUtf16(tag), false);
            if (a.Post() == 0) a.SetMemo(memo_field, MemoText(own, tag));
            break;
          default:
            if (a.First() == 0 && a.MoveBy(std::uniform_int_distribution<int>(0, 30)(own)) == 0) a.DeleteRecord();
            break;
        }
        // Let the parent see that changes are under way.
        if (step == 20) channel.Signal("busy");
      }
    });
    ASSERT_EQ(writer.Expect(), "begun");
    ASSERT_EQ(writer.Expect(), "busy");
    poll(nullptr, 0, wait_ms);
    writer.Kill();
    if (const char* dump = std::getenv("VAZ_KILL_DUMP"); dump != nullptr) {
      std::filesystem::remove_all(std::string(dump) + "/pre");
      std::filesystem::copy(dir, std::string(dump) + "/pre", std::filesystem::copy_options::recursive);
    }
    const std::string after = Inspect(dir, 5000 + static_cast<uint32_t>(round));
    EXPECT_EQ(after, before);
    if (after != before) break;
  }
}

// Each round a writer takes up the tables where the last one was killed and
// posts a few changes one at a time, outside a transaction: appends, edits,
// deletes and memo writes. After each change returns it reports what it
// sees and waits; after its last one it is killed. The next process must
// see exactly what the writer saw after its last change, and the check
// must find nothing.
TEST_F(CatalogKill, AProcessKilledAfterAPostOutsideATransactionLosesNothingThatReturned) {
  CreateTwoTables();
  if (HasFatalFailure()) return;
  const std::string dir = session_.Dir();
  constexpr int kRounds = 40;
  std::mt19937 rng(2718);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t child_seed = static_cast<uint32_t>(rng());
    const int changes = std::uniform_int_distribution<int>(1, 6)(rng);
    ChildProcess writer([&](ChildChannel& channel) {
      TwoTables t(dir, 6000 + static_cast<uint32_t>(round));
      if (t.h <= 0 || t.b <= 0) return 2;
      std::mt19937 own(child_seed);
      TVazAccessor& h = *t.catalog->GetAccessor(t.h);
      TVazAccessor& b = *t.catalog->GetAccessor(t.b);
      for (int step = 0;; ++step) {
        const bool on_h = std::uniform_int_distribution<int>(0, 1)(own) == 0;
        TVazAccessor& a = on_h ? h : b;
        const int16_t name_field = on_h ? hKey : bName;
        const int16_t memo_field = on_h ? hMemo : bMemo;
        const std::string tag = "W" + std::to_string(round) + "S" + std::to_string(step);
        // Fewer deletes than appends: the tables grow.
        const int kind = a.GetRecordCount() < 3 ? 0 : std::uniform_int_distribution<int>(0, 5)(own);
        const auto positioned = [&] {
          return a.First() == 0 && a.MoveBy(std::uniform_int_distribution<int>(0, 20)(own)) == 0;
        };
        int16_t r = 0;
        switch (kind) {
          case 0:
          case 1:
            r = a.Append();
            if (r != 0) break;
            a.SetAsStringW(name_field, Utf8ToUtf16(tag), false);
            if (on_h) a.SetAsStringW(hNum, Utf8ToUtf16(std::to_string(step * 13 % 50)), false);
            r = a.Post();
            break;
          case 2:
            if (!positioned() || (r = a.Edit()) != 0) break;
            a.SetAsStringW(name_field, Utf8ToUtf16(tag), false);
            r = a.Post();
            break;
          case 3:
          case 4:
            if (positioned()) r = a.SetMemo(memo_field, MemoText(own, tag));
            break;
          default:
            if (positioned()) r = a.DeleteRecord();
            break;
        }
        if (r < 0) return 10 + kind;
        std::string problems;
        const std::string view = Describe(*t.catalog, t.h, {{u"KEY", hKey}, {u"NUM", hNum}}, hMemo, problems) +
                                 "--\n" + Describe(*t.catalog, t.b, {{u"NAME", bName}}, bMemo, problems);
        channel.Signal(std::to_string(std::hash<std::string>{}(view)) + " " + problems);
        if (channel.Wait() != "go") return 0;
      }
    });
    std::string seen;
    for (int change = 1; change <= changes; ++change) {
      seen = writer.Expect(60000);
      ASSERT_FALSE(seen.empty()) << "the writer ended with " << writer.Join();
      if (change < changes) writer.Send("go");
    }
    // The writer now waits between a change that returned and the next.
    writer.Kill();
    ASSERT_EQ(Inspect(dir, 7000 + static_cast<uint32_t>(round)), seen);
  }
}

// W: a B+ table whose records are so wide that a leaf holds four, so that
// appends split its pages and deletes merge them; NAME is indexed, and PAD
// is made from NAME, so that a record put together from two is seen.
constexpr int16_t wName = 2, wPad = 3;

std::string PadOf(const std::string& name) {
  std::string pad;
  while (pad.size() < 880) pad += name + "/" + std::to_string(pad.size()) + ";";
  return pad.substr(0, 880);
}

// The catalog of a process on the directory with W open, its tables reached
// through a file system that can kill the process in the middle of a write.
struct WideTable {
  WideTable(const std::string& dir, uint32_t station) : session(dir, 1, station), fault(session.FileSystem()) {
    session.UseFileSystem(&fault);
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
    w = catalog->OpenTable(u"W", u"", kAccessRights, false, false, false);
  }
  ~WideTable() { catalog.reset(); }
  TTableSession session;
  FaultFileSystem fault;
  std::unique_ptr<TVazCatalog> catalog;
  TVazRltnIdx w = 0;
};

// A fresh process's view of W: its names in record order, one a line, then
// "--" and the problems found: a record whose PAD is not its own, an index
// walk that is not the rows' names, the check's findings.
std::string InspectWide(const std::string& dir, uint32_t station) {
  ChildProcess reader([&](ChildChannel& channel) {
    WideTable t(dir, station);
    std::string names, problems;
    if (t.w <= 0) {
      channel.Signal("-- table does not open");
      return 0;
    }
    TVazAccessor a(t.catalog->GetRelation(t.w), u"inspect");
    std::vector<std::string> rows;
    for (int16_t r = a.First(); r == 0; r = a.Next()) {
      rows.push_back(Text(a, wName));
      if (Text(a, wPad) != PadOf(rows.back())) problems += "record " + rows.back() + " holds another's pad; ";
    }
    if (a.GetRecordCount() != static_cast<int32_t>(rows.size()))
      problems += "count " + std::to_string(a.GetRecordCount()) + " for " + std::to_string(rows.size()) + " rows; ";
    TVazAccessor walk(t.catalog->GetRelation(t.w), u"walk");
    walk.SetAccess(static_cast<TVazSortNo>(t.catalog->GetRelation(t.w)->GetIndexNo(u"NAME")), false);
    std::vector<std::string> walked;
    for (int16_t r = walk.First(); r == 0; r = walk.Next()) walked.push_back(Text(walk, wName));
    std::vector<std::string> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    if (walked != sorted) problems += "index NAME disagrees with the rows; ";
    const int16_t results = t.catalog->CheckTable(t.w, nullptr);
    if (results <= 0) {
      problems += "no check; ";
    } else {
      TVazAccessor findings(t.catalog->GetRelation(results), u"findings");
      for (int16_t r = findings.First(); r == 0; r = findings.Next())
        problems += "check: " + Text(findings, 3) + " " + Text(findings, 5) + "; ";
    }
    for (const std::string& name : rows) names += name + " ";
    channel.Signal(names + "-- " + problems);
    return 0;
  });
  const std::string line = reader.Expect(60000);
  reader.Join();
  return line;
}

// Each round a writer takes up W where the last one was killed, appends
// and deletes records one at a time, outside a transaction, and kills
// itself at a seeded write or size change of its files: before it, with
// part of its bytes (half a tile) or after it. Whichever change was under
// way then, the next process finds every change that had returned, that
// change whole or not at all, and a table whose check finds nothing.
TEST_F(CatalogKill, AProcessKilledWhileItWritesASplitOrMergeLeavesTheTableWhole) {
  ASSERT_NE(session_.Create(u"W", 6, {{u"_XXX", ctRecordId, 1}, {u"NAME", ctString, 20}, {u"PAD", ctString, 900}},
                            {{u"NAME", u"NAME"}}),
            nullptr)
      << session_.LastError();
  const std::string dir = session_.Dir();
  constexpr int kRounds = 40;
  std::mt19937 rng(4242);
  std::vector<std::string> rows;  // the names in record order
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t child_seed = static_cast<uint32_t>(rng());
    const int arm_at = std::uniform_int_distribution<int>(0, 5)(rng);
    const int nth = std::uniform_int_distribution<int>(1, 8)(rng);
    const int32_t keep = std::vector<int32_t>{0, 4096, -1}[std::uniform_int_distribution<size_t>(0, 2)(rng)];
    ChildProcess writer([&](ChildChannel& channel) {
      WideTable t(dir, 8000 + static_cast<uint32_t>(round));
      if (t.w <= 0) return 2;
      std::mt19937 own(child_seed);
      TVazAccessor& a = *t.catalog->GetAccessor(t.w);
      for (int step = 0; step < 12; ++step) {
        const int32_t count = a.GetRecordCount();
        const bool append = count < 8 || std::uniform_int_distribution<int>(0, 3)(own) != 0;
        if (step == arm_at) t.fault.KillAt(nth, keep);
        if (append) {
          const std::string name = "R" + std::to_string(round) + "S" + std::to_string(step);
          channel.Signal("append " + name);
          if (a.Append() != 0) return 3;
          a.SetAsStringW(wName, Utf8ToUtf16(name), false);
          a.SetAsStringW(wPad, Utf8ToUtf16(PadOf(name)), false);
          if (a.Post() != 0) return 4;
        } else {
          // A record in the middle, so that its leaf has neighbours.
          if (a.First() != 0 || a.MoveBy(std::uniform_int_distribution<int>(0, count - 1)(own)) != 0) return 5;
          channel.Signal("delete " + Text(a, wName));
          if (a.DeleteRecord() != 0) return 6;
        }
        channel.Signal("done");
      }
      channel.Signal("end");
      return 0;
    });
    std::string pending;  // the change under way, "" when none
    for (std::string line = writer.Expect(60000); !line.empty() && line != "end"; line = writer.Expect(60000)) {
      if (line == "done") {
        ASSERT_FALSE(pending.empty());
        const std::string name = pending.substr(pending.find(' ') + 1);
        if (pending.starts_with("append "))
          rows.push_back(name);
        else
          rows.erase(std::find(rows.begin(), rows.end(), name));
        pending.clear();
      } else {
        pending = line;
      }
    }
    writer.Kill();
    const int status = writer.Join();
    ASSERT_TRUE(status == 0 || status == 128 + 9) << "the writer ended with " << status;
    const std::string seen = InspectWide(dir, 9000 + static_cast<uint32_t>(round));
    const std::string problems = seen.substr(seen.find("-- ") + 3);
    EXPECT_EQ(problems, "");
    std::string before;
    for (const std::string& name : rows) before += name + " ";
    std::string after = before;
    if (!pending.empty()) {
      // The change under way may have come whole.
      const std::string name = pending.substr(pending.find(' ') + 1);
      std::vector<std::string> changed = rows;
      if (pending.starts_with("append "))
        changed.push_back(name);
      else
        changed.erase(std::find(changed.begin(), changed.end(), name));
      after.clear();
      for (const std::string& n : changed) after += n + " ";
      if (seen.substr(0, seen.find("-- ")) == after) rows = changed;
    }
    const std::string names = seen.substr(0, seen.find("-- "));
    ASSERT_TRUE(names == before || names == after) << "found " << names << "\nbefore " << before << "\nafter " << after;
    if (!problems.empty()) break;
  }
}

}  // namespace
}  // namespace vaz::testing_support
