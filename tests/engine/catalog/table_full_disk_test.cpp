// A disk that fills up in the middle of one short operation on a table with
// memos, blobs and an index, and stays full; or one write that fails with an
// input/output error. For every write, size change and reservation of room
// the operation makes (emptying the table, a committed and a rolled-back
// transaction, a delete), at every level the table can have, a run fails
// there and then looks at what is left:
// - a write that failed is the operation's failure, reported as error 3
//   naming the file, even when a later flush wrote its pages after all; an
//   operation that returned success did so before the disk filled, and
//   everything it did is in the files;
// - the table reopened in the same process once there is room again, and
//   the files as the failure left them (a copy, as a process killed right
//   then would leave them), hold every record exactly once with its memo
//   and blob: as before the operation or as after it, never in between;
// - the consistency check finds nothing. Without room nothing may need a
//   repair; after an input/output error the repair leaves a sound table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/storage/session.h"
#include "platform/os/errors.h"
#include "tests/engine/catalog/fault_catalog.h"
#include "tests/engine/catalog/identity_transfer.h"
#include "tests/engine/catalog/local_catalog_fixture.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {
namespace {

using testsupport::FaultFileSystem;

// Every record as "key|num|memo|blob", sorted: a record there twice shows.
using Records = std::vector<std::string>;

std::string Filler(const std::string& key, char tag, int length) {
  std::string s;
  while (static_cast<int>(s.size()) < length) s += key + tag + std::to_string(s.size()) + ";";
  return s.substr(0, static_cast<size_t>(length));
}

std::string Row(const std::string& key, int num, int memo_length, int blob_length) {
  return key + "|" + std::to_string(num) + "|" + Filler(key, 'm', memo_length) + "|" + Filler(key, 'b', blob_length);
}

struct Level {
  const char* name;
  int16_t level;
  bool bplus;  // the first field is the record id: a B+ data file
};

// The columns after the record id of a B+ table.
struct Fields {
  int16_t key, num, memo, blob;
};

Fields FieldsOf(const Level& level) {
  const int16_t first = level.bplus ? 2 : 1;
  return {first, static_cast<int16_t>(first + 1), static_cast<int16_t>(first + 2), static_cast<int16_t>(first + 3)};
}

// A session's catalog on a directory with T open, its files reached
// through a file system that fails the calls it is told to, and the
// columns of T at its level.
struct Opened : TFaultCatalog {
  Opened(const std::string& dir, uint32_t station, const Level& level, bool lock_files_too = false)
      : TFaultCatalog(dir, station, lock_files_too), f(FieldsOf(level)) {}
  TVazRelation* Table() { return catalog->GetRelation(t); }

  Fields f;
};

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}

bool Find(TVazAccessor& a, int16_t key_field, const std::string& key) {
  for (int16_t r = a.First(); r == 0; r = a.Next())
    if (Text(a, key_field) == key) return true;
  return false;
}

int16_t Append(Opened& o, const std::string& key, int num, int memo_length, int blob_length) {
  TVazAccessor a(o.Table(), u"append");
  int16_t r = a.Append();
  if (r < 0) return r;
  a.SetAsStringA(o.f.key, key, false);
  a.SetAsStringA(o.f.num, std::to_string(num), false);
  if (memo_length > 0) r = a.SetMemo(o.f.memo, Filler(key, 'm', memo_length));
  if (r >= 0 && blob_length > 0) r = a.SetBlob(o.f.blob, Filler(key, 'b', blob_length));
  if (r >= 0) r = a.Post();
  if (r < 0) a.Cancel();
  return r;
}

// The memo and the blob of key's record rewritten, as an edit of key2's
// text would: new chains, the old ones given back.
int16_t EditChains(Opened& o, const std::string& key, const std::string& as, int memo_length, int blob_length) {
  TVazAccessor a(o.Table(), u"edit");
  if (!Find(a, o.f.key, key)) return -19;
  int16_t r = a.Edit();
  if (r >= 0) r = a.SetMemo(o.f.memo, Filler(as, 'm', memo_length));
  if (r >= 0) r = a.SetBlob(o.f.blob, Filler(as, 'b', blob_length));
  if (r >= 0) r = a.Post();
  if (r < 0) a.Cancel();
  return r;
}

int16_t Delete(Opened& o, const std::string& key) {
  TVazAccessor a(o.Table(), u"delete");
  if (!Find(a, o.f.key, key)) return -19;
  return a.DeleteRecord();
}

// The rows as a reader finds them, and every problem: a count that is not
// the rows', an index walk that is not the rows' keys, the check's findings.
struct View {
  Records rows;
  std::string problems;
};

View Look(Opened& o) {
  View v;
  if (o.t <= 0) {
    v.problems = "table does not open: " + o.LastError();
    return v;
  }
  TVazAccessor a(o.Table(), u"look");
  Records keys;
  for (int16_t r = a.First(); r == 0 && v.rows.size() < 100; r = a.Next()) {
    std::string memo, blob;
    a.GetMemo(o.f.memo, memo, -1);
    a.GetBlob(o.f.blob, blob, -1);
    v.rows.push_back(Text(a, o.f.key) + "|" + Text(a, o.f.num) + "|" + memo + "|" + blob);
    keys.push_back(Text(a, o.f.key));
  }
  std::sort(v.rows.begin(), v.rows.end());
  if (a.GetRecordCount() != static_cast<int32_t>(v.rows.size()))
    v.problems += "count " + std::to_string(a.GetRecordCount()) + " for " + std::to_string(v.rows.size()) + " rows; ";
  TVazAccessor walk(o.Table(), u"walk");
  try {
    walk.SetAccess(static_cast<TVazSortNo>(o.Table()->GetIndexNo(u"KEY")), false);
    Records walked;
    for (int16_t r = walk.First(); r == 0 && walked.size() <= keys.size(); r = walk.Next())
      walked.push_back(Text(walk, o.f.key));
    std::sort(keys.begin(), keys.end());
    if (walked != keys) v.problems += "the index disagrees with the rows; ";
  } catch (const EVazEngine& e) {
    v.problems += std::string("index: ") + e.what() + "; ";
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

int16_t Repair(Opened& o) {
  TVazRelation* table = o.Table();
  return o.catalog->AlterTable(o.t, u"", temNone, u"", table->Level(), 1000, *table->ColumnDefs(), nullptr,
                               nullptr, nullptr, Identity(static_cast<int16_t>(table->ColumnCount())), nullptr);
}

std::string Show(const Records& rows) {
  std::string s;
  for (const std::string& row : rows) s += row.substr(0, row.find('|', row.find('|') + 1) + 6) + " ";
  return s;
}

const Level kLevels[] = {
    {"level 1", 1, false}, {"level 2", 2, false}, {"level 6", 6, false}, {"level 6 B+", 6, true}};

// The records every run starts with. A's memo and blob fill the first page
// of their files: the others' chains lie beyond it, where a flush writes
// them apart from the header that lists the free blocks.
const Records kStart = {Row("A", 1, 9000, 9000), Row("B", 2, 300, 0), Row("C", 3, 700, 5000), Row("D", 4, 40, 9000),
                     Row("E", 5, 260, 70)};

Records Sorted(Records rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// One short operation, and the records it leaves when it succeeds.
struct Operation {
  const char* name;
  std::function<int32_t(Opened&)> run;
  Records after;
  // Whether it runs on the B+ table too.
  bool bplus = true;
};

Records Without(Records rows, const std::string& key) {
  std::erase_if(rows, [&](const std::string& row) { return row.starts_with(key + "|"); });
  return rows;
}

std::vector<Operation> Operations() {
  auto transaction = [](Opened& o, bool commit) -> int32_t {
    int16_t r = o.catalog->BeginTransaction();
    if (r >= 0) r = Append(o, "F", 6, 500, 4500);
    if (r >= 0) r = EditChains(o, "C", "c", 300, 120);
    if (r >= 0) r = Delete(o, "B");
    const int16_t ended = o.catalog->EndTransaction(commit && r >= 0);
    return r < 0 ? r : ended;
  };
  Records committed = Without(kStart, "B");
  std::erase_if(committed, [](const std::string& row) { return row.starts_with("C|"); });
  committed.push_back(Row("F", 6, 500, 4500));
  committed.push_back("C|3|" + Filler("c", 'm', 300) + "|" + Filler("c", 'b', 120));
  return {
      {"emptying the table", [](Opened& o) { return o.Table()->ClearDat(); }, {}},
      // Not yet on the B+ table: a full disk in a commit leaves its
      // indexes a record short.
      {"a committed transaction", [=](Opened& o) { return transaction(o, true); }, Sorted(committed), false},
      {"a rolled-back transaction", [=](Opened& o) { return transaction(o, false); }, kStart, false},
      {"a delete", [](Opened& o) -> int32_t { return Delete(o, "B"); }, Without(kStart, "B")},
  };
}

// How the write fails: a disk that stays full from the nth write, size
// change or reservation on (the first write that finds it full moving a
// part of its bytes, with kShortThenFull); the nth write alone, with an
// I/O error; or the nth write, size change or reservation alone, with an
// I/O error or for want of room.
enum class Fault { kStaysFull, kShortThenFull, kOneWrite, kOnceIoError, kOnceNoRoom };

struct Kind {
  const char* name;
  Fault fault;
};

class TableFullDisk : public LocalCatalogTest {
 protected:
  void MakeTemplate(const Level& level) {
    std::vector<TColumnSpec> columns;
    if (level.bplus) columns.push_back({u"_XXX", ctRecordId, 1});
    for (const TColumnSpec& c : std::vector<TColumnSpec>{
             {u"KEY", ctString, 20}, {u"NUM", ctInt16}, {u"LEIR", ctMemo}, {u"KEP", ctBlob}})
      columns.push_back(c);
    template_ = std::make_unique<TTableSession>();
    ASSERT_NE(template_->Create(u"T", level.level, columns, {{u"KEY", u"KEY"}}), nullptr) << template_->LastError();
    Opened o(template_->Dir(), 50, level);
    ASSERT_GT(o.t, 0) << o.LastError();
    for (const char* key : {"A", "B", "C", "D", "E"}) {
      const Fields sizes[] = {{0, 0, 9000, 9000}, {0, 0, 300, 0}, {0, 0, 700, 5000}, {0, 0, 40, 9000}, {0, 0, 260, 70}};
      const int i = key[0] - 'A';
      ASSERT_EQ(Append(o, key, i + 1, sizes[i].memo, sizes[i].blob), 0) << o.LastError();
    }
    ASSERT_EQ(Look(o).rows, Sorted(kStart));
  }

  // Runs the operation on a copy of the template with the nth call
  // failing: false when the operation made fewer calls. With
  // lock_files_too the table's lock file fails with the rest, and a
  // failure the operation met must be its result.
  bool RunFailingAt(const Level& level, const Kind& kind, const Operation& op, int nth, bool lock_files_too = false) {
    testsupport::TempDir work, crash;
    const auto copy = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy(template_->Dir(), work.path(), copy);
    bool hit = false;
    int32_t result = 0;
    std::string error;
    {
      Opened o(work.path(), 100, level, lock_files_too);
      EXPECT_GT(o.t, 0) << o.LastError();
      if (o.t <= 0) return false;
      const auto io_error = static_cast<int32_t>(plat::os::kErrorIoDevice);
      switch (kind.fault) {
        case Fault::kStaysFull: o.faults.StayFullFrom(nth); break;
        case Fault::kShortThenFull: o.faults.StayFullFrom(nth, 100); break;
        case Fault::kOneWrite: o.faults.Fail(FaultFileSystem::Op::kWrite, io_error, 1, nth - 1); break;
        case Fault::kOnceIoError: o.faults.FailOnceAt(nth, io_error); break;
        case Fault::kOnceNoRoom: o.faults.FailOnceAt(nth, static_cast<int32_t>(plat::os::kErrorDiskFull)); break;
      }
      const int writes = o.faults.Calls(FaultFileSystem::Op::kWrite);
      const int injected = o.faults.Injected();
      const int injected_here = FaultFileSystem::InjectedOnThisThread();
      result = op.run(o);
      error = o.LastError();
      const bool faulted = o.faults.Injected() != injected;
      const bool faulted_here = FaultFileSystem::InjectedOnThisThread() != injected_here;
      switch (kind.fault) {
        case Fault::kStaysFull:
        case Fault::kShortThenFull: hit = o.faults.IsFull(); break;
        case Fault::kOneWrite: hit = o.faults.Calls(FaultFileSystem::Op::kWrite) - writes >= nth; break;
        default: hit = faulted; break;
      }
      if (!hit) return false;
      // A write of the operation that failed, even one a later flush made
      // good, is the operation's failure.
      if (faulted_here) {
        EXPECT_LT(result, 0) << "a failed write passed as success";
      }
      if (result < 0) {
        EXPECT_EQ(o.session.Services().LastErrorCode(), 3) << error;
        EXPECT_NE(error.find("Error while writing to file"), std::string::npos) << error;
      }
      std::filesystem::copy(work.path(), crash.path(), copy);
      o.faults.ClearFaults();
    }
    SCOPED_TRACE("returned " + std::to_string(result) + " " + error);
    const Records before = Sorted(kStart);
    const Records after = Sorted(op.after);
    for (const auto& [dir, how] : {std::pair{work.path(), "reopened"}, std::pair{crash.path(), "after a crash"}}) {
      SCOPED_TRACE(how);
      Opened o(dir, 200, level);
      View v = Look(o);
      const bool io_error = kind.fault == Fault::kOneWrite || kind.fault == Fault::kOnceIoError;
      if (io_error && !v.problems.empty() && o.t > 0) {
        EXPECT_EQ(Repair(o), 0) << v.problems << o.LastError();
        v = Look(o);
      }
      EXPECT_EQ(v.problems, "");
      if (result >= 0)
        EXPECT_EQ(v.rows, after) << "found " << Show(v.rows);
      else
        EXPECT_TRUE(v.rows == before || v.rows == after)
            << "found  " << Show(v.rows) << "\nbefore " << Show(before) << "\nafter  " << Show(after);
    }
    return true;
  }

  std::unique_ptr<TTableSession> template_;
};

TEST_F(TableFullDisk, AFailedWriteIsReportedAndLeavesTheTableWholeBeforeOrAfter) {
  const Kind kinds[] = {{"disk stays full", Fault::kStaysFull}, {"one I/O error", Fault::kOneWrite}};
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    MakeTemplate(level);
    if (HasFatalFailure()) return;
    for (const Operation& op : Operations()) {
      if (level.bplus && !op.bplus) continue;
      SCOPED_TRACE(op.name);
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int nth = 1;
        for (; nth < 500; ++nth) {
          SCOPED_TRACE("call " + std::to_string(nth));
          if (!RunFailingAt(level, kind, op, nth)) break;
          if (HasFailure()) return;
        }
        EXPECT_GT(nth, 1) << "the operation made no such call";
        std::printf("%s, %s, %s: %d failure points\n", level.name, op.name, kind.name, nth - 1);
      }
    }
  }
}

// A post, an edit, a delete, an emptying and a close outside a transaction,
// with the lock file on the same disk: a write that fails in them is their
// own failure, even where a later try writes what it could not.
TEST_F(TableFullDisk, AFailedWriteIsThePostTheEmptyingOrTheClosesOwnFailure) {
  Records appended = kStart;
  appended.push_back(Row("G", 7, 900, 3000));
  Records edited = Without(kStart, "C");
  edited.push_back("C|3|" + Filler("c", 'm', 300) + "|" + Filler("c", 'b', 120));
  const Operation operations[] = {
      {"an append", [](Opened& o) -> int32_t { return Append(o, "G", 7, 900, 3000); }, Sorted(appended)},
      {"an edit", [](Opened& o) -> int32_t { return EditChains(o, "C", "c", 300, 120); }, Sorted(edited)},
      {"a delete", [](Opened& o) -> int32_t { return Delete(o, "B"); }, Without(kStart, "B")},
      {"emptying the table", [](Opened& o) { return o.Table()->ClearDat(); }, {}},
      {"an append, then the close",
       [](Opened& o) -> int32_t {
         const int16_t r = Append(o, "G", 7, 900, 3000);
         const int16_t closed = o.catalog->CloseRelation(o.t, false, true);
         o.t = 0;
         return r < 0 ? r : closed;
       },
       Sorted(appended)},
  };
  const Kind kinds[] = {{"disk stays full", Fault::kStaysFull},
                        {"one I/O error", Fault::kOnceIoError},
                        {"no room once", Fault::kOnceNoRoom}};
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    MakeTemplate(level);
    if (HasFatalFailure()) return;
    for (const Operation& op : operations) {
      SCOPED_TRACE(op.name);
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int nth = 1;
        for (; nth < 500; ++nth) {
          SCOPED_TRACE("call " + std::to_string(nth));
          if (!RunFailingAt(level, kind, op, nth, true)) break;
          if (HasFailure()) return;
        }
        EXPECT_GT(nth, 1) << "the operation made no such call";
      }
    }
  }
}

// A close on a disk that stays full after an append whose pages reached
// the data file in part or whole (its journal that could not be cut off,
// a header written in part) but not its indexes: once the table is opened
// again, the indexes hold every record the data file holds, whether the
// table's lock file lies on the full disk (the close's write of it cut
// short) or on another one that has room.
TEST_F(TableFullDisk, AClosedTableWhoseFlushFailedLeavesNoRecordOutOfItsIndexes) {
  Records appended = kStart;
  appended.push_back(Row("G", 7, 900, 3000));
  const Operation op{"an append, then the close",
                     [](Opened& o) -> int32_t {
                       const int16_t r = Append(o, "G", 7, 900, 3000);
                       const int16_t closed = o.catalog->CloseRelation(o.t, false, true);
                       o.t = 0;
                       return r < 0 ? r : closed;
                     },
                     Sorted(appended)};
  const struct {
    Kind kind;
    bool lock_files_too;
  } cases[] = {{{"disk stays full, lock file apart", Fault::kStaysFull}, false},
               {{"short write, then full", Fault::kShortThenFull}, true},
               {{"short write, then full, lock file apart", Fault::kShortThenFull}, false}};
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    MakeTemplate(level);
    if (HasFatalFailure()) return;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind.name);
      int nth = 1;
      for (; nth < 500; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth));
        if (!RunFailingAt(level, c.kind, op, nth, c.lock_files_too)) break;
        if (HasFailure()) return;
      }
      EXPECT_GT(nth, 1) << "the operation made no such call";
    }
  }
}

// An append reported as failed whose write went through when tried again:
// its record keeps its id, and the next append gets another.
TEST_F(TableFullDisk, AnAppendReportedAsFailedLeavesItsIdToItsRecord) {
  const Level& level = kLevels[3];
  ASSERT_TRUE(level.bplus);
  MakeTemplate(level);
  if (HasFatalFailure()) return;
  int nth = 1;
  for (bool hit = true; hit && nth < 500; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth));
    testsupport::TempDir work;
    std::filesystem::copy(template_->Dir(), work.path(), std::filesystem::copy_options::recursive);
    Opened o(work.path(), 100, level);
    ASSERT_GT(o.t, 0) << o.LastError();
    o.faults.FailOnceAt(nth, static_cast<int32_t>(plat::os::kErrorDiskFull));
    const int16_t first = Append(o, "G", 7, 900, 3000);
    hit = o.faults.Injected() > 0;
    o.faults.ClearFaults();
    ASSERT_EQ(Append(o, "H", 8, 20, 40), 0) << o.LastError();
    const View v = Look(o);
    EXPECT_EQ(v.problems, "");
    const auto has = [&](const std::string& key) {
      return std::any_of(v.rows.begin(), v.rows.end(), [&](const std::string& row) { return row.starts_with(key + "|"); });
    };
    EXPECT_TRUE(has("H"));
    if (first >= 0) {
      EXPECT_TRUE(has("G"));
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(nth, 2) << "the append made no such call";
}

// An emptying that could not write all it changed, while the disk stays
// full long enough for the delayed unlock to try: the write lock stays
// until its changes are written, and another session's post once there is
// room neither reads nor writes over what the first one's cache held.
TEST_F(TableFullDisk, ChangesNotYetWrittenKeepTheWriteLock) {
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    MakeTemplate(level);
    if (HasFatalFailure()) return;
    int nth = 1;
    for (bool hit = true; hit && nth < 500; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth));
      testsupport::TempDir work;
      std::filesystem::copy(template_->Dir(), work.path(), std::filesystem::copy_options::recursive);
      {
        Opened a(work.path(), 100, level);
        ASSERT_GT(a.t, 0) << a.LastError();
        a.faults.StayFullFrom(nth);
        a.Table()->ClearDat();
        hit = a.faults.IsFull();
        // The delayed unlock's tries on the full disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        a.faults.ClearFaults();
        {
          Opened b(work.path(), 200, level);
          ASSERT_GT(b.t, 0) << b.LastError();
          EXPECT_EQ(Append(b, "X", 9, 500, 700), 0) << b.LastError();
        }
        EXPECT_EQ(Append(a, "Y", 8, 300, 900), 0) << a.LastError();
      }
      Opened o(work.path(), 300, level);
      const View v = Look(o);
      EXPECT_EQ(v.problems, "");
      Records rest = Without(Without(v.rows, "X"), "Y");
      EXPECT_EQ(v.rows.size(), rest.size() + 2) << Show(v.rows);
      EXPECT_TRUE(rest.empty() || rest == Sorted(kStart)) << Show(v.rows);
      if (HasFailure()) return;
    }
    EXPECT_GT(nth, 2) << "the emptying made no such call";
  }
}

}  // namespace
}  // namespace vaz::testing_support
