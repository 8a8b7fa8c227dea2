// The disk-full run: a program next to the tests, built with them but not
// run by ctest (it runs for minutes). Each round a child process posts records one at a time outside
// transactions (a key, a number, a memo, two indexes, an edit every fifth
// post) under a file-size limit a little above the table's largest file,
// with SIGXFSZ ignored, so that the write that would grow a file past it
// fails as a full disk fails. After the first failure it tries a few more
// posts, then closes its session or ends without closing. The parent opens
// the table without the limit and looks: every row whose post returned
// success, with its memo; the indexes agree with the rows; the consistency
// check finds nothing. The table grows over the rounds and is made anew
// now and then.
//
// disk_full_run [--rounds=N] [--seed=S]; prints the figures and exits 1
// when any of them is not 0.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/relation_registry.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/temp_dir.h"

using namespace vaz;
using vaz::testing_support::TTableSession;

namespace {

constexpr int16_t fKey = 1, fNum = 2, fMemo = 3;

std::string MemoFor(const std::string& key, int version, int length) {
  std::string memo;
  const std::string seed = key + "#" + std::to_string(version) + ";";
  while (static_cast<int>(memo.size()) < length) memo += seed;
  return memo.substr(0, static_cast<size_t>(length));
}

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}

struct Row {
  std::string num;
  std::string memo;
};

// A session of its own station on the directory, with its catalog open.
struct Session {
  Session(const std::string& dir, uint32_t station) : session(dir, 1, station) {
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
  }
  ~Session() {
    catalog->Close();
    catalog.reset();
  }
  TVazRltnIdx Open() { return catalog->OpenTable(u"T", u"", kAccessRights, false, false, false); }
  std::string LastError() { return Utf16ToUtf8(session.Services().LastErrorMsg()); }
  TTableSession session;
  std::unique_ptr<TVazCatalog> catalog;
};

void CreateTable(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
  Session s(dir, 1);
  TVazColumnDefs columns;
  columns.Add(u"KEY", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", 6), 0);
  columns.Add(u"NUM", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  columns.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", 6), 0);
  TVazNamedDefs indexes;
  indexes.Add(new TVazSortDef(u"KEY", u"KEY", false, false));
  indexes.Add(new TVazSortDef(u"NUM", u"NUM", false, false));
  if (s.catalog->CreateTable(u"T", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, &indexes, rfmAll,
                             nullptr) < 0) {
    std::fprintf(stderr, "CreateTable: %s\n", s.LastError().c_str());
    std::exit(2);
  }
}

int64_t LargestFile(const std::string& dir) {
  int64_t largest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) largest = std::max<int64_t>(largest, static_cast<int64_t>(entry.file_size()));
  return largest;
}

// The child: posts under the limit and writes one line per post that
// returned success to `out`: "key num version length".
[[noreturn]] void Post(const std::string& dir, int64_t limit, uint32_t seed, int first_key, int out) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  setrlimit(RLIMIT_FSIZE, &lim);
  std::mt19937 rng(seed);
  auto report = [&](const std::string& line) {
    const std::string l = line + "\n";
    if (write(out, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(3);
  };
  const bool close_cleanly = rng() % 2 == 0;
  {
    Session s(dir, 2);
    const TVazRltnIdx t = s.Open();
    if (t <= 0) _exit(2);
    TVazAccessor a(s.catalog->GetRelation(t), u"post");
    int tries_after_failure = 0;
    for (int post = 0; post < 100000 && tries_after_failure < 3; ++post) {
      const bool edit = post % 5 == 4 && a.GetRecordCount() > 0;
      const int version = post;
      const int length = std::uniform_int_distribution<int>(0, 2500)(rng);
      const int num = std::uniform_int_distribution<int>(0, 999)(rng);
      std::string key;
      int16_t r = 0;
      if (edit) {
        r = a.First();
        if (r == 0) r = a.MoveBy(std::uniform_int_distribution<int>(0, a.GetRecordCount() - 1)(rng));
        if (r == 0) {
          key = Text(a, fKey);
          r = a.Edit();
        }
      } else {
        key = "K" + std::to_string(first_key + post);
        r = a.Append();
        if (r == 0) r = a.SetAsStringA(fKey, key, false);
      }
      if (r >= 0) r = a.SetAsStringA(fNum, std::to_string(num), false);
      if (r >= 0) r = a.SetMemo(fMemo, MemoFor(key, version, length));
      if (r >= 0) r = a.Post();
      if (r < 0) {
        a.Cancel();
        ++tries_after_failure;
        continue;
      }
      report(key + " " + std::to_string(num) + " " + std::to_string(version) + " " + std::to_string(length));
    }
    if (!close_cleanly) _exit(0);
  }
  _exit(0);
}

struct Figures {
  int64_t rounds = 0, posts = 0, rows_lost = 0, memos_lost = 0, index_mismatches = 0, check_findings = 0,
          open_failures = 0, child_failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 2000;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::atoi(argv[i] + 9);
    if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = static_cast<uint32_t>(std::atoi(argv[i] + 7));
  }
  InitRelationList();
  Figures f;
  {
    testsupport::TempDir scratch;
    const std::string& dir = scratch.path();
    std::mt19937 rng(seed);
    std::map<std::string, Row> model;
    int next_key = 0;
    for (int round = 0; round < rounds; ++round) {
      if (round == 0 || rng() % 8 == 0 || LargestFile(dir) > (4 << 20)) {
        CreateTable(dir);
        model.clear();
      }
      // A little above the largest file: up to three tiles.
      const int64_t limit = LargestFile(dir) + std::uniform_int_distribution<int64_t>(1, 3 * 8192)(rng);
      int fds[2];
      if (pipe(fds) != 0) return 2;
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        Post(dir, limit, static_cast<uint32_t>(rng()), next_key, fds[1]);
      }
      close(fds[1]);
      std::string lines;
      char buf[4096];
      for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
      close(fds[0]);
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++f.child_failures;
      next_key += 100000;
      for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find('\n', at);
        char key[64];
        int num = 0, version = 0, length = 0;
        if (std::sscanf(lines.substr(at, end - at).c_str(), "%63s %d %d %d", key, &num, &version, &length) == 4) {
          model[key] = {std::to_string(num), MemoFor(key, version, length)};
          ++f.posts;
        }
        at = end + 1;
      }
      ++f.rounds;

      Session s(dir, 3);
      const TVazRltnIdx t = s.Open();
      if (t <= 0) {
        ++f.open_failures;
        std::fprintf(stderr, "round %d: the table does not open: %s\n", round, s.LastError().c_str());
        continue;
      }
      TVazRelation* relation = s.catalog->GetRelation(t);
      std::map<std::string, Row> found;
      {
        TVazAccessor a(relation, u"look");
        for (int16_t r = a.First(); r == 0; r = a.Next()) {
          std::string memo;
          a.GetMemo(fMemo, memo, -1);
          found[Text(a, fKey)] = {Text(a, fNum), memo};
        }
      }
      for (const auto& [key, row] : model) {
        const auto it = found.find(key);
        if (it == found.end()) {
          ++f.rows_lost;
        } else if (it->second.memo != row.memo || it->second.num != row.num) {
          ++f.memos_lost;
          if (f.memos_lost < 5) std::fprintf(stderr, "round %d: %s holds another memo or number\n", round, key.c_str());
        }
      }
      // Rows no post returned are the failed posts' own: the model takes
      // them as found (a failed post may have landed whole).
      for (const auto& [key, row] : found) model[key] = row;
      for (const auto& [index, field] : {std::pair{u"KEY", fKey}, std::pair{u"NUM", fNum}}) {
        std::vector<std::string> rows, walked;
        for (const auto& [key, row] : found) rows.push_back(field == fKey ? key : row.num);
        TVazAccessor walk(relation, u"walk");
        walk.SetAccess(static_cast<TVazSortNo>(relation->GetIndexNo(index)), false);
        for (int16_t r = walk.First(); r == 0 && walked.size() <= rows.size(); r = walk.Next())
          walked.push_back(Text(walk, field));
        std::sort(rows.begin(), rows.end());
        std::sort(walked.begin(), walked.end());
        if (rows != walked) ++f.index_mismatches;
      }
      const int16_t results = s.catalog->CheckTable(t, nullptr);
      if (results > 0) {
        TVazAccessor findings(s.catalog->GetRelation(results), u"findings");
        for (int16_t r = findings.First(); r == 0; r = findings.Next()) {
          ++f.check_findings;
          std::fprintf(stderr, "round %d: check: %s %s\n", round, Text(findings, 3).c_str(),
                       Text(findings, 5).c_str());
        }
      } else {
        ++f.check_findings;
      }
    }
  }
  FinalizeRelationList();
  std::printf(
      "rounds %lld, posts returned %lld: returned rows lost %lld, memos lost %lld, index mismatches %lld, "
      "check findings %lld, tables not opening %lld, children failed %lld\n",
      static_cast<long long>(f.rounds), static_cast<long long>(f.posts), static_cast<long long>(f.rows_lost),
      static_cast<long long>(f.memos_lost), static_cast<long long>(f.index_mismatches),
      static_cast<long long>(f.check_findings), static_cast<long long>(f.open_failures),
      static_cast<long long>(f.child_failures));
  return f.rows_lost + f.memos_lost + f.index_mismatches + f.check_findings + f.open_failures + f.child_failures == 0
             ? 0
             : 1;
}
