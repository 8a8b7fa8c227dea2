// Failing writes all along a session's work on a table, at every table
// level: level 1, level 2, level 6 on a heap file and level 6 with the
// record id first (a B+ data file with a journalled flush). The scenario
// (write_faults/write_fault_scenario.h) appends records with memos and
// blobs, edits, deletes, commits a transaction and rolls one back, empties
// the table, appends, creates an index and removes one, adds a field,
// posts more and closes. For every write, size change and reservation of
// room it makes, the table's and its lock file's alike, a run makes that
// call fail in one of five ways: the disk fills up there and stays full
// (every later write, size change and reservation fails, writes into room
// a file already holds included), the same after a short write, one EIO,
// one lack of room after which the session goes on, and a full disk that
// still lets files write into the room they hold. Then it looks:
// - the operation under way reports the failure (no failure passes as
//   success);
// - once room is back, another session locks the table and posts, and the
//   session itself posts again and closes without an error;
// - the files as the failure left them (a copy, as a process killed right
//   then would leave them) and the table closed and reopened hold every
//   record whose operation returned success, with its memo, its blob and
//   its index entries, none twice, the failed operation whole or not at
//   all, the indexes and the field that were reported made;
// - the consistency check finds nothing after a lack of room; after an
//   EIO the repair (a rebuild) leaves a table the check passes.
//
// Every failure point of the full disk runs here (every third with the
// B+ data file, every fifth where room held is still written), and every
// eleventh of the other kinds (a different eleventh at each level). VAZ_FAULT_EVERY=1 runs
// every point of every kind; VAZ_FAULT_KIND (a kind's number, from 0) and
// VAZ_FAULT_FROM (a call number) narrow a run down to look at one point.
// The write-fault run (write_faults/write_fault_run.cpp) does the same from
// outside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/write_faults/write_fault_scenario.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support::write_faults {
namespace {

// Failure points of faults whose mends are under way on their own: they
// are listed as pending, and the rest of the point (which may wait for a
// lock for ever) is passed over. A point is pending when its level, its
// kind, the step the failure strikes in and the extension of the file it
// strikes first match an entry (nullptr matches anything). An entry goes
// when its mend lands.
struct Pending {
  const char* level;
  const char* kind;
  const char* step;
  const char* extension;
};
const std::vector<Pending> kPending = {
    // A restructure of the B+ table whose lowering of the reopened table's
    // lock is cut short: after another session's post and the close, the
    // count and the indexes are a record off.
    {"level 6 B+", "short write, then full", "restructure adding a field", ".vazl"},
};

bool Matches(const char* pattern, const std::string& text) { return pattern == nullptr || text == pattern; }

bool IsPending(const TableLevel& level, const Kind& kind, const Findings& found) {
  const std::string extension = found.file.substr(std::min(found.file.size(), found.file.find_last_of('.')));
  for (const Pending& p : kPending)
    if (Matches(p.level, level.name) && Matches(p.kind, kind.name) && Matches(p.step, found.step) &&
        Matches(p.extension, extension))
      return true;
  return false;
}

int Setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

class CatalogWriteFault : public ::testing::TestWithParam<TableLevel> {
 protected:
  CatalogWriteFault() {
    InitRelationList();
    InitSessionList();
  }
  ~CatalogWriteFault() override {
    FinalizeSessionList();
    FinalizeRelationList();
  }
};

TEST_P(CatalogWriteFault, EveryFailingWriteIsReportedAndLosesNothingThatReturned) {
  const TableLevel& level = GetParam();
  testsupport::TempDir table;
  ASSERT_EQ(CreateTable(table.path(), level), "");
  const bool every = Setting("VAZ_FAULT_EVERY", 0) != 0;
  const int only_kind = Setting("VAZ_FAULT_KIND", -1);
  const int from = Setting("VAZ_FAULT_FROM", 1);
  const int level_no = static_cast<int>(&level - kLevels);
  int points = 0;
  for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k) {
    const Kind& kind = kKinds[k];
    if (only_kind >= 0 && k != only_kind) continue;
    // The B+ data file's journalled flush makes more than twice the calls.
    const bool room_kept = kind.disk != ::testsupport::FaultFileSystem::FullDisk::kEveryChange;
    const int stride = every                                 ? 1
                       : kind.fault != FaultKind::kStaysFull ? 11
                       : room_kept                           ? 5
                       : level.record_id_first               ? 3
                                                             : 1;
    int failing = 0, pending = 0, run = 0, nth = from;
    for (;; ++nth) {
      if ((nth + level_no) % stride != 0) continue;
      Findings found;
      if (!RunPoint(table.path(), level, kind, nth, found,
                    [&](const Findings& f) { return IsPending(level, kind, f); }))
        break;
      ++run;
      const std::string point = std::string(level.name) + ", " + kind.name + ", call " + std::to_string(nth) +
                                " (during " + found.step + ", in " + found.file + "):\n" + found.Text();
      if (found.passed_over) {
        ++pending;
        std::printf("pending: %s", point.c_str());
        continue;
      }
      if (found.Empty()) continue;
      ++failing;
      ADD_FAILURE() << point;
    }
    EXPECT_GT(nth, from + stride) << kind.name << ": the scenario never made such a call";
    points += run;
    std::printf("%s, %s: %d failure points run, %d failing, %d pending\n", level.name, kind.name, run, failing,
                pending);
  }
  std::printf("%s: %d failure points in all\n", level.name, points);
}

INSTANTIATE_TEST_SUITE_P(Levels, CatalogWriteFault, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<TableLevel>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (*c == '+')
                               name += "Plus";
                             else if (std::isalnum(static_cast<unsigned char>(*c)))
                               name += *c;
                           return name;
                         });

}  // namespace
}  // namespace vaz::testing_support::write_faults
