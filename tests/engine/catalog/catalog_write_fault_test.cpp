// Failing writes, one at a time, all along a session's work on a table with
// a memo and two indexes: appends, edits and deletes one by one, a
// committed transaction, a rebuild. For every write, size change and
// reservation of room the scenario makes, a run fails exactly that one and
// then looks at what is left:
// - the operation under way reports the failure (no failure passes as
//   success);
// - in the same process, once the failing call passes again, the session
//   goes on: the next post is stored;
// - the files as the failure left them (a copy, as a process killed right
//   then would leave them) and the table reopened in the same process after
//   a close hold every record whose operation returned success, with its
//   memo and its index entries, and the failed operation whole or not at
//   all;
// - the consistency check finds nothing. A disk without room fails before
//   anything is written, so no repair is needed; after any other failed
//   write the repair (a rebuild) leaves a table the check passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/storage/session.h"
#include "platform/os/errors.h"
#include "tests/engine/catalog/identity_transfer.h"
#include "tests/engine/catalog/local_catalog_fixture.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {
namespace {

using testsupport::FaultFileSystem;

constexpr int16_t fKey = 1, fNum = 2, fMemo = 3;

// Key to "number|memo" of every record.
using Model = std::map<std::string, std::string>;

std::string MemoFor(const std::string& key, int length) {
  std::string memo;
  while (static_cast<int>(memo.size()) < length) memo += key + "/" + std::to_string(memo.size()) + ";";
  return memo.substr(0, static_cast<size_t>(length));
}

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}

// The catalog of a session on a directory with T open, its files reached
// through a file system that fails the calls it is told to.
struct Opened {
  Opened(const std::string& dir, uint32_t station) : session(dir, 1, station), faults(session.FileSystem()), stubs(session.Services()) {
    session.UseFileSystem(&faults);
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    handle = SessionList()->AddSession(new CatalogSession(*catalog, session.Services()));
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
    t = catalog->OpenTable(u"T", u"", kAccessRights, false, false, false);
  }
  ~Opened() {
    catalog->Close();
    SessionList()->DeleteSession(handle);
    catalog.reset();
  }
  TTableSession session;
  FaultFileSystem faults;
  testsupport::StubExpressionFactory stubs;
  std::unique_ptr<TVazCatalog> catalog;
  int16_t handle = 0;
  TVazRltnIdx t = 0;
};

// What a reader finds: the rows as the model holds them, and the problems:
// a count that is not the rows', an index walk that is not the rows' keys
// or numbers, the consistency check's findings.
struct View {
  Model rows;
  std::string problems;
};

View Look(Opened& o) {
  View v;
  if (o.t <= 0) {
    v.problems = "table does not open: " + Utf16ToUtf8(o.session.Services().LastErrorMsg());
    return v;
  }
  TVazRelation* relation = o.catalog->GetRelation(o.t);
  TVazAccessor a(relation, u"look");
  std::vector<std::string> keys, nums;
  int32_t seen = 0;
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    std::string memo;
    a.GetMemo(fMemo, memo, -1);
    v.rows[Text(a, fKey)] = Text(a, fNum) + "|" + memo;
    keys.push_back(Text(a, fKey));
    nums.push_back(Text(a, fNum));
    ++seen;
  }
  if (a.GetRecordCount() != seen)
    v.problems += "count " + std::to_string(a.GetRecordCount()) + " for " + std::to_string(seen) + " rows; ";
  for (const auto& [index, field, expected] :
       {std::tuple{u"KEY", fKey, &keys}, std::tuple{u"NUM", fNum, &nums}}) {
    TVazAccessor walk(relation, u"walk");
    try {
      walk.SetAccess(static_cast<TVazSortNo>(relation->GetIndexNo(index)), false);
    } catch (const EVazEngine& e) {
      v.problems += "index " + Utf16ToUtf8(index) + ": " + e.what() + "; ";
      continue;
    }
    std::vector<std::string> walked;
    for (int16_t r = walk.First(); r == 0 && walked.size() <= expected->size(); r = walk.Next())
      walked.push_back(Text(walk, field));
    std::vector<std::string> sorted = *expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(walked.begin(), walked.end());
    if (walked != sorted) v.problems += "index " + Utf16ToUtf8(index) + " disagrees with the rows; ";
  }
  const int16_t results = o.catalog->CheckTable(o.t, nullptr);
  if (results <= 0) {
    v.problems += "no check; ";
  } else {
    TVazAccessor findings(o.catalog->GetRelation(results), u"findings");
    for (int16_t r = findings.First(); r == 0; r = findings.Next())
      v.problems += "check: " + Text(findings, 3) + " " + Text(findings, 5) + "; ";
  }
  return v;
}

// The repair: the table rebuilt with its own structure.
int16_t Repair(Opened& o) {
  TVazRelation* table = o.catalog->GetRelation(o.t);
  return o.catalog->AlterTable(o.t, u"", temNone, u"", 6, 1000, *table->ColumnDefs(), nullptr, nullptr, nullptr,
                               Identity(static_cast<int16_t>(table->ColumnCount())), nullptr);
}

// One operation of the scenario: what it does, and its effect on the model
// when it returns success.
using Step = std::function<int16_t(Opened&, Model&)>;

// The record with that key in a's edit buffer's place: true when found.
bool Find(TVazAccessor& a, const std::string& key) {
  for (int16_t r = a.First(); r == 0; r = a.Next())
    if (Text(a, fKey) == key) return true;
  return false;
}

int16_t Post(TVazAccessor& a, int16_t r) {
  if (r >= 0) r = a.Post();
  if (r < 0) a.Cancel();
  return r;
}

Step Append(const std::string& key, int num, int memo_length) {
  return [=](Opened& o, Model& m) {
    TVazAccessor a(o.catalog->GetRelation(o.t), u"append");
    int16_t r = a.Append();
    if (r < 0) return r;
    a.SetAsStringA(fKey, key, false);
    a.SetAsStringA(fNum, std::to_string(num), false);
    if (memo_length > 0) r = a.SetMemo(fMemo, MemoFor(key, memo_length));
    r = Post(a, r);
    m[key] = std::to_string(num) + "|" + MemoFor(key, memo_length);
    return r;
  };
}

Step Edit(const std::string& key, int num, int memo_length) {
  return [=](Opened& o, Model& m) -> int16_t {
    TVazAccessor a(o.catalog->GetRelation(o.t), u"edit");
    if (!Find(a, key)) return -19;
    int16_t r = a.Edit();
    if (r < 0) return r;
    a.SetAsStringA(fNum, std::to_string(num), false);
    r = a.SetMemo(fMemo, MemoFor(key + "e", memo_length));
    r = Post(a, r);
    m[key] = std::to_string(num) + "|" + MemoFor(key + "e", memo_length);
    return r;
  };
}

Step Delete(const std::string& key) {
  return [=](Opened& o, Model& m) -> int16_t {
    TVazAccessor a(o.catalog->GetRelation(o.t), u"delete");
    if (!Find(a, key)) return -19;
    m.erase(key);
    return a.DeleteRecord();
  };
}

// Several operations in one transaction, committed; a failing one rolls
// it back.
Step Transaction(std::vector<Step> steps) {
  return [=](Opened& o, Model& m) {
    int16_t r = o.catalog->BeginTransaction();
    for (const Step& step : steps)
      if (r >= 0) r = step(o, m);
    const int16_t ended = o.catalog->EndTransaction(r >= 0);
    return r < 0 ? r : ended;
  };
}

Step Rebuild() {
  return [](Opened& o, Model&) { return Repair(o); };
}

std::vector<Step> Scenario() {
  std::vector<Step> steps;
  // Memos of none to several blocks; the last appends grow every file.
  for (int i = 0; i < 10; ++i)
    steps.push_back(Append("K" + std::to_string(i), (i * 7) % 10, i % 3 == 0 ? 0 : 40 + i * 150));
  steps.push_back(Edit("K3", 31, 900));
  steps.push_back(Delete("K1"));
  steps.push_back(Edit("K8", 81, 10));
  steps.push_back(Delete("K9"));
  steps.push_back(Transaction({Append("T1", 11, 300), Edit("K5", 51, 700), Delete("K2"), Append("T2", 12, 0)}));
  steps.push_back(Rebuild());
  steps.push_back(Append("R1", 21, 500));
  steps.push_back(Edit("K0", 1, 200));
  steps.push_back(Delete("K4"));
  return steps;
}

std::string Show(const Model& m) {
  std::string s;
  for (const auto& [key, value] : m) s += key + "=" + value.substr(0, value.find('|') + 6) + " ";
  return s;
}

// A kind of failure: which call fails and how, and whether the table must
// pass the check without a repair.
struct Kind {
  const char* name;
  FaultFileSystem::Op op;
  int32_t code;
  int32_t keep;  // below 0: the call fails; else a write moves that many bytes
  bool no_repair;
};

class CatalogWriteFault : public LocalCatalogTest {
 protected:
  void SetUp() override {
    ASSERT_NE(template_.Create(u"T", 6, {{u"KEY", ctString, 20}, {u"NUM", ctLongInt}, {u"LEIR", ctMemo}},
                               {{u"KEY", u"KEY"}, {u"NUM", u"NUM"}}),
              nullptr)
        << template_.LastError();
  }

  // Runs the scenario on a copy of the new table with the nth call of the
  // kind failing: false when the scenario ended before that call.
  bool RunFailingAt(const Kind& kind, int nth) {
    testsupport::TempDir work, crash;
    std::filesystem::copy(template_.Dir(), work.path(), std::filesystem::copy_options::recursive |
                                                            std::filesystem::copy_options::overwrite_existing);
    Model model, before, after;
    bool failed = false;
    {
      Opened o(work.path(), 100);
      EXPECT_GT(o.t, 0);
      if (o.t <= 0) return false;
      if (kind.keep < 0)
        o.faults.Fail(kind.op, kind.code, 1, nth - 1);
      else
        o.faults.Shorten(kind.op, kind.keep, kind.code, 1, nth - 1);
      const std::vector<Step> steps = Scenario();
      size_t s = 0;
      for (; s < steps.size(); ++s) {
        Model changed = model;
        const int16_t r = steps[s](o, changed);
        if (r >= 0) {
          model = changed;
          continue;
        }
        failed = true;
        before = model;
        after = changed;
        break;
      }
      if (!failed) {
        // The scenario ended before that call, or the call was one whose
        // failure no operation waits for (the cut of a file closed at the
        // end of a rebuild): then nothing may be missing all the same.
        if (o.faults.Calls(kind.op) < nth) return false;
        before = after = model;
      }
      SCOPED_TRACE("step " + std::to_string(s));
      // The files as a process killed right now would leave them.
      std::filesystem::copy(work.path(), crash.path(), std::filesystem::copy_options::recursive |
                                                           std::filesystem::copy_options::overwrite_existing);
      o.faults.ClearFaults();
      // The session goes on: the next post is stored.
      if (kind.no_repair) {
        Model more = before;
        EXPECT_GE(Append("NEXT", 99, 120)(o, more), 0) << Utf16ToUtf8(o.session.Services().LastErrorMsg());
        before = more;
        after.insert(*more.find("NEXT"));
      }
    }
    // Reopened in this process, after a close.
    Check(kind, work.path(), 200, before, after, "reopened");
    // The files of the crash, opened.
    if (kind.no_repair) {
      before.erase("NEXT");
      after.erase("NEXT");
    }
    Check(kind, crash.path(), 300, before, after, "after a crash");
    return true;
  }

  void Check(const Kind& kind, const std::string& dir, uint32_t station, const Model& before, const Model& after,
             const std::string& how) {
    SCOPED_TRACE(how);
    Opened o(dir, station);
    View v = Look(o);
    if (!kind.no_repair && !v.problems.empty() && o.t > 0) {
      ASSERT_EQ(Repair(o), 0) << v.problems << Utf16ToUtf8(o.session.Services().LastErrorMsg());
      v = Look(o);
    }
    EXPECT_EQ(v.problems, "");
    if (kind.no_repair) {
      EXPECT_TRUE(v.rows == before || v.rows == after)
          << "found  " << Show(v.rows) << "\nbefore " << Show(before) << "\nafter  " << Show(after);
      return;
    }
    // A write torn in the middle may leave the failed operation's own
    // records in any state; every other record is as it was.
    std::set<std::string> touched;
    for (const Model* m : {&before, &after})
      for (const auto& [key, value] : *m) {
        const auto b = before.find(key), a = after.find(key);
        if (b == before.end() || a == after.end() || b->second != a->second) touched.insert(key);
      }
    auto untouched = [&](Model m) {
      for (const std::string& key : touched) m.erase(key);
      return m;
    };
    EXPECT_TRUE(untouched(v.rows) == untouched(before))
        << "found  " << Show(v.rows) << "\nbefore " << Show(before) << "\nafter  " << Show(after);
  }

  TTableSession template_;
};

TEST_F(CatalogWriteFault, EveryFailingWriteIsReportedAndLosesNothingThatReturned) {
  const Kind kinds[] = {
      {"no room on the disk", FaultFileSystem::Op::kReserve, static_cast<int32_t>(plat::os::kErrorDiskFull), -1, true},
      {"failed write", FaultFileSystem::Op::kWrite, static_cast<int32_t>(plat::os::kErrorIoDevice), -1, false},
      {"short write", FaultFileSystem::Op::kWrite, static_cast<int32_t>(plat::os::kErrorDiskFull), 100, false},
      {"failed size change", FaultFileSystem::Op::kSetSize, static_cast<int32_t>(plat::os::kErrorIoDevice), -1,
       false},
  };
  int points = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // VAZ_FAULT_FROM skips the points before it (to look at one closely).
    int nth = std::getenv("VAZ_FAULT_FROM") != nullptr ? std::atoi(std::getenv("VAZ_FAULT_FROM")) : 1;
    for (; nth < 2000; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth));
      if (!RunFailingAt(kind, nth)) break;
      if (HasFailure()) return;
    }
    EXPECT_GT(nth, 1) << "the scenario never made such a call";
    points += nth - 1;
    std::printf("%s: %d failure points\n", kind.name, nth - 1);
  }
  std::printf("%d failure points in all\n", points);
}

}  // namespace
}  // namespace vaz::testing_support
