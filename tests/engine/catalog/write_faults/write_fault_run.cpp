// The write-fault run: the write-fault test's scenario tried from outside
// the program, over every failure point. Built with the tests, not run by
// ctest (it runs for a long time).
//
// For every table level, kind of failure and failure point (the nth write,
// size change or reservation of room of the table's and its lock file's
// files), a child process runs the scenario on a copy of the table with
// that call failing, tells its parent the result of every operation, and
// ends without closing (_exit, as a crash) or, at every other point, by
// closing its table on the disk as the failure left it. Another child
// then opens the table with no fault, compares it with every operation
// that returned success, walks every index and checks it; where the check
// finds anything after an EIO it repairs the table and checks again.
//
// write_fault_run [--level=L] [--kind=K] [--from=N] [--to=N] [--stride=S]
//   L and K: a level's and a kind's number from 0 (all by default); every
//   S-th point from N to N (all by default). Prints per level and kind the
//   points run and the counts below, and each failing point to stderr;
//   exits 1 when any count is not 0.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/write_faults/write_fault_scenario.h"
#include "tests/support/temp_dir.h"

using namespace vaz::testing_support::write_faults;

namespace {

// How long a child may take before it counts as crashed.
constexpr unsigned kChildSeconds = 120;

struct Counts {
  long points = 0, lost = 0, not_opening = 0, twice = 0, silent = 0, check_after_room = 0, unsound_repaired = 0,
       other = 0, crashed = 0;
  long Total() const {
    return lost + not_opening + twice + silent + check_after_room + unsound_repaired + other + crashed;
  }
  void Add(const Findings& f) {
    lost += static_cast<long>(f.lost.size());
    not_opening += static_cast<long>(f.not_opening.size());
    twice += static_cast<long>(f.twice.size());
    silent += static_cast<long>(f.silent.size());
    check_after_room += static_cast<long>(f.check_after_room.size());
    unsound_repaired += static_cast<long>(f.unsound_repaired.size());
    other += static_cast<long>(f.other.size());
  }
};

// Everything a child writes to fd, until it ends.
std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) _exit(3);
    at += static_cast<size_t>(n);
  }
}

// Runs child(fd) in a child process writing to a pipe: what it wrote, and
// whether it ended by itself with status 0.
template <typename Child>
std::string InChild(Child child, bool& ended) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    close(fds[0]);
    // A child that waits for ever (a lock a failure left held) ends.
    alarm(kChildSeconds);
    child(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string text = ReadAll(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

// The point in a child: the scenario with the fault, one line per step
// ("step result faulted raised faulted-here"), "unreached" when the scenario made fewer calls;
// then _exit, or a close of the table with the fault still there.
std::string Play(const std::string& dir, const TableLevel& level, const Kind& kind, int nth, bool close_at_end,
                 bool& ended) {
  return InChild(
      [&](int fd) {
        const std::vector<Step> steps = Scenario(level);
        auto report = [&](const StepResult& r) {
          WriteAll(fd, std::to_string(r.step) + " " + std::to_string(r.result) + " " + (r.faulted ? "1" : "0") + " " +
                           (r.raised ? "1" : "0") + " " + (r.faulted_here ? "1" : "0") + "\n");
        };
        auto* s = new Session(dir, 1, 100);
        const Played played = Play(*s, steps, kind, nth, report);
        if (!played.reached) WriteAll(fd, "unreached\n");
        if (!close_at_end) _exit(0);
        if (s->Table() != nullptr) {
          const int injected = s->Faults().Injected();
          const int injected_here = testsupport::FaultFileSystem::InjectedOnThisThread();
          StepResult r{static_cast<int>(steps.size()) - 1, -1, false, false};
          try {
            r.result = steps.back().run(*s);
          } catch (const std::exception&) {
            r.raised = true;
          }
          r.faulted = s->Faults().Injected() != injected;
          r.faulted_here = testsupport::FaultFileSystem::InjectedOnThisThread() != injected_here;
          report(r);
        }
        delete s;
        _exit(0);
      },
      ended);
}

std::vector<StepResult> Parse(const std::string& lines, bool& reached) {
  std::vector<StepResult> played;
  reached = true;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line == "unreached") {
      reached = false;
      continue;
    }
    StepResult r;
    int faulted = 0, raised = 0, faulted_here = 0;
    if (std::sscanf(line.c_str(), "%d %hd %d %d %d", &r.step, &r.result, &faulted, &raised, &faulted_here) == 5) {
      r.faulted = faulted != 0;
      r.raised = raised != 0;
      r.faulted_here = faulted_here != 0;
      played.push_back(r);
    }
  }
  return played;
}

// The inspection in a child: the counts on the first line, then the
// findings.
Findings InspectInChild(const std::string& dir, const Kind& kind, const Expected& expected) {
  bool ended = false;
  const std::string text = InChild(
      [&](int fd) {
        const Findings f = Inspect(dir, kind, expected);
        WriteAll(fd, f.Text());
      },
      ended);
  Findings f;
  if (!ended) f.other.push_back("the inspection crashed or hung");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(": ");
    const std::string group = line.substr(0, colon), item = colon == std::string::npos ? line : line.substr(colon + 2);
    std::vector<std::string>* to = group == "lost"                         ? &f.lost
                                   : group == "does not open"              ? &f.not_opening
                                   : group == "twice"                      ? &f.twice
                                   : group == "silent failure"             ? &f.silent
                                   : group == "check after a lack of room" ? &f.check_after_room
                                   : group == "unsound after the repair"   ? &f.unsound_repaired
                                                                           : &f.other;
    to->push_back(item);
  }
  return f;
}

int Option(int argc, char** argv, const char* name, int otherwise) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  return otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  const int only_level = Option(argc, argv, "--level", -1), only_kind = Option(argc, argv, "--kind", -1);
  const int from = Option(argc, argv, "--from", 1), to = Option(argc, argv, "--to", 1 << 30);
  const int stride = std::max(1, Option(argc, argv, "--stride", 1));
  vaz::InitRelationList();
  vaz::InitSessionList();
  const FewerLockWaits fewer;
  Counts all;
  for (int l = 0; l < static_cast<int>(std::size(kLevels)); ++l) {
    if (only_level >= 0 && l != only_level) continue;
    const TableLevel& level = kLevels[l];
    testsupport::TempDir table;
    if (const std::string error = CreateTable(table.path(), level); !error.empty()) {
      std::fprintf(stderr, "%s: %s\n", level.name, error.c_str());
      return 2;
    }
    const std::vector<Step> steps = Scenario(level);
    for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k) {
      if (only_kind >= 0 && k != only_kind) continue;
      const Kind& kind = kKinds[k];
      Counts c;
      for (int nth = from; nth <= to; nth += stride) {
        testsupport::TempDir work;
        std::filesystem::copy(table.path(), work.path(), std::filesystem::copy_options::recursive |
                                                             std::filesystem::copy_options::overwrite_existing);
        bool ended = false, reached = false;
        const bool close_at_end = nth % 2 == 0;
        const std::vector<StepResult> played = Parse(Play(work.path(), level, kind, nth, close_at_end, ended), reached);
        if (!reached && ended) break;
        ++c.points;
        Findings f = UnreportedFailures(steps, played);
        if (!ended) f.other.push_back("the session's process crashed or hung");
        c.crashed += ended ? 0 : 1;
        f.Add(InspectInChild(work.path(), kind, Expect(steps, played)), "");
        c.Add(f);
        if (!f.Empty()) {
          std::string step;
          for (const StepResult& r : played)
            if (r.faulted && step.empty()) step = steps[static_cast<size_t>(r.step)].name;
          std::fprintf(stderr, "%s, %s, call %d (during %s, %s):\n%s", level.name, kind.name, nth, step.c_str(),
                       close_at_end ? "closed" : "_exit", f.Text().c_str());
        }
      }
      std::printf(
          "%s, %s: %ld failure points: %ld returned records lost, %ld tables that do not open, %ld records twice, "
          "%ld silent failures, %ld check findings after a lack of room, %ld tables unsound after the repair of an "
          "EIO; %ld other findings, %ld sessions crashed\n",
          level.name, kind.name, c.points, c.lost, c.not_opening, c.twice, c.silent, c.check_after_room,
          c.unsound_repaired, c.other, c.crashed);
      std::fflush(stdout);
      all.points += c.points;
      all.lost += c.lost;
      all.not_opening += c.not_opening;
      all.twice += c.twice;
      all.silent += c.silent;
      all.check_after_room += c.check_after_room;
      all.unsound_repaired += c.unsound_repaired;
      all.other += c.other;
      all.crashed += c.crashed;
    }
  }
  vaz::FinalizeSessionList();
  vaz::FinalizeRelationList();
  std::printf("%ld failure points in all, %ld findings\n", all.points, all.Total());
  return all.Total() == 0 ? 0 : 1;
}
