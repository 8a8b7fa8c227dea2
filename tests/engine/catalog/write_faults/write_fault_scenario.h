// A session's work on one table with a write, size change or reservation of
// room failing at a chosen point, and the look at what the table's files
// hold afterwards: the scenario of the write-fault test (in this process)
// and of the write-fault run (a child process per failure point).
//
// The table T has a key, a number, a memo and a blob, one index on the key,
// and, at level 6 with the record id as first field, a B+ data file. The
// scenario appends with memos of up to 9,000 bytes and blobs of up to
// 20,000, edits, deletes, commits one transaction and rolls another back,
// empties the table, appends, creates an index and removes one, adds a
// field (a restructure), posts more and closes. Every step knows what it
// does to the table when it returns success, so that what a reader finds
// can be told from what the session was told.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/storage/lock_file.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support::write_faults {

// The table's level, and whether its first field is the record id.
struct TableLevel {
  const char* name;
  int16_t level;
  bool record_id_first;
};
inline constexpr TableLevel kLevels[] = {
    {"level 1", 1, false}, {"level 2", 2, false}, {"level 6 heap", 6, false}, {"level 6 B+", 6, true}};

enum class FaultKind {
  kStaysFull,      // from the nth call on every write, size change and reservation fails with 112
  kShortThenFull,  // the same, the first failing write moving a part of its bytes
  kOneIoError,     // the nth call fails once with EIO (1117)
  kOneNoRoom,      // the nth call fails once with 112, and the session goes on with the scenario
};
// A full disk fails every change (writes into room a file already holds
// included: the undo of a failed change finds no room either), or only
// changes that need new room (room set aside before is still there).
struct Kind {
  const char* name;
  FaultKind fault;
  ::testsupport::FaultFileSystem::FullDisk disk = ::testsupport::FaultFileSystem::FullDisk::kEveryChange;
};
inline constexpr Kind kKinds[] = {
    {"disk stays full", FaultKind::kStaysFull},
    {"short write, then full", FaultKind::kShortThenFull},
    {"one EIO", FaultKind::kOneIoError},
    {"one ENOSPC, going on", FaultKind::kOneNoRoom},
    {"disk stays full, room set aside kept", FaultKind::kStaysFull,
     ::testsupport::FaultFileSystem::FullDisk::kNewRoomOnly}};

// A lack of room must leave a table the check passes; any other failure
// may need the repair.
inline bool NeedsNoRepair(FaultKind kind) { return kind != FaultKind::kOneIoError; }

// A record as a reader sees it; `extra` is the added field, empty before.
struct Row {
  std::string num, memo, blob, extra;
  bool operator==(const Row&) const = default;
};

// What the table holds: its records by key, its user indexes, and whether
// it has the added field.
struct TableState {
  std::map<std::string, Row> rows;
  std::set<std::string> indexes;
  bool has_extra = false;
  bool operator==(const TableState&) const = default;
};
std::string Show(const TableState& state);

// Whether the lock files' writes are spared the faults
// (VAZ_FAULT_SPARE_LOCK_FILES=1), to tell their failures from the others'.
bool SpareLockFiles();

// A session of a station on a directory, its catalog open, its table and
// lock files reached through a fault file system (which passes every call
// until told otherwise). A record's edit lock is tried once, as the
// application sets it.
class Session {
 public:
  Session(const std::string& dir, int16_t session_hdl, uint32_t station);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens T (again when it was closed): its relation index, or 0.
  TVazRltnIdx Open();
  // T's relation; nil when it is not open.
  TVazRelation* Table();
  TVazCatalog& Catalog() { return *catalog_; }
  testsupport::FaultFileSystem& Faults() { return *faults_; }
  std::string LastError();
  TVazRltnIdx t = 0;

 private:
  TTableSession session_;
  std::unique_ptr<testsupport::FaultFileSystem> faults_;
  std::unique_ptr<TVazCatalog> catalog_;
  int16_t handle_ = 0;
};

// A table lock is waited for about two seconds (instead of twenty) while
// it lives: a lock state a failure left wrong shows as a refusal soon.
struct FewerLockWaits {
  FewerLockWaits() : tries(LockWaitTries.exchange(500)) {}
  ~FewerLockWaits() { LockWaitTries.store(tries); }
  FewerLockWaits(const FewerLockWaits&) = delete;
  FewerLockWaits& operator=(const FewerLockWaits&) = delete;
  const int32_t tries;
};

// Creates T in dir: "" or what failed.
std::string CreateTable(const std::string& dir, const TableLevel& level);

// One operation of the scenario: what it does, and what it does to the
// table when it returns success.
struct Step {
  std::string name;
  std::function<int16_t(Session&)> run;
  std::function<void(TableState&)> effect;
};
std::vector<Step> Scenario(const TableLevel& level);
// A post of one more record, as the scenario's appends make them.
Step Append(const std::string& key, int num, int memo_length, int blob_length);

// The result of a step the session ran, and whether a fault was injected
// while it ran.
struct StepResult {
  int step = 0;
  int16_t result = 0;
  bool faulted = false;
  // It raised instead of returning a result (which is then -1).
  bool raised = false;
  // A fault was injected into a call of its own thread: one the table's
  // unlock thread met meanwhile is not the step's failure.
  bool faulted_here = false;
};
struct Played {
  std::vector<StepResult> steps;
  // The failure point lay inside the scenario.
  bool reached = false;
};
// Arms the fault at call nth and runs the scenario in s: to the first step
// that fails with a fault injected while it ran, or, for a kind that goes
// on, to its end. report is called after every step.
Played Play(Session& s, const std::vector<Step>& steps, const Kind& kind, int nth,
            const std::function<void(const StepResult&)>& report = nullptr);

// The states the table may be in after what was played: without and with
// the first step that failed on a fault (whole or not at all).
struct Expected {
  TableState without, with;
  void Apply(const Step& step);
};
Expected Expect(const std::vector<Step>& steps, const std::vector<StepResult>& played);

// What went wrong at a failure point, by the counts the run prints.
struct Findings {
  std::vector<std::string> lost;             // a record, index or field that returned success is missing
  std::vector<std::string> not_opening;      // the table does not open
  std::vector<std::string> twice;            // a record is there twice
  std::vector<std::string> silent;           // a failure reported as success
  std::vector<std::string> check_after_room; // the check finds something after a lack of room
  std::vector<std::string> unsound_repaired; // the table is unsound after the repair of an EIO
  std::vector<std::string> other;            // a record that should not be there, lock state, next post
  // The step during which the fault struck, and the name of the file it
  // struck first.
  std::string step, file;
  // The point was passed over after the scenario (see RunPoint).
  bool passed_over = false;
  bool Empty() const;
  std::string Text() const;
  void Add(const Findings& more, const std::string& where);
};

// Failures not reported as results among the steps played: those
// reported as success, and those raised as exceptions.
Findings UnreportedFailures(const std::vector<Step>& steps, const std::vector<StepResult>& played);

// Opens T in dir in a session of its own, with no fault: reads every
// record, walks every index, checks; after a kind that may need it, repairs
// and checks again. Judged against what may be there.
Findings Inspect(const std::string& dir, const Kind& kind, const Expected& expected);

// The whole failure point in this process: the scenario on a copy of the
// table in template_dir with the fault at call nth; then the files as a
// crash leaves them are kept, room comes back, another session locks and
// posts, the session posts once more and closes; both the closed table and
// the crash's files are inspected. False (and nothing found) when the
// scenario ended before call nth. When pass_over(found) says so after the
// scenario (found holding the step and the file the fault struck and the
// findings so far), the rest is passed over.
bool RunPoint(const std::string& template_dir, const TableLevel& level, const Kind& kind, int nth, Findings& found,
              const std::function<bool(const Findings&)>& pass_over = nullptr);

}  // namespace vaz::testing_support::write_faults
