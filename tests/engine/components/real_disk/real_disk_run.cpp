// The real-disk run: a program next to the tests, built with them but not
// run by ctest (it mounts a file system, which needs root). It mounts a
// small tmpfs of its own and, per round, lets a child process work through
// the dataset components and the SQL statements on one table of level 1, 2
// or 6 (a key, a number, a memo, a blob; an index on the key above level
// 1) and a second small table made with SQL. It posts records with memos
// and blobs and inserts rows with SQL until the disk is full, then tries
// every kind of operation on the full disk: posts, SQL inserts, updates and
// deletes, edits and deletes of the table component, a transaction
// committed and one rolled back, the second table renamed, a table made.
// Then it gives back a little room (a ballast file it wrote first), so
// that the larger operations fail part of the way: CREATE INDEX, ALTER
// TABLE adding a column, a SELECT whose answer is sorted into a table of
// its own, a copy of the table made by the components, posts, the second
// table emptied and dropped, closing. The child tells the parent what
// every operation returned as it goes, and either closes or ends without
// closing. The parent grows the tmpfs and looks in another child, through
// the engine's catalog: every row whose operation returned success is
// there once with its memo and blob; every index, column, table and copy
// that returned success is there, a dropped table is not; every table
// opens and the consistency check finds nothing; no file but the tables'
// is left in the directory (a restructure's work table, which waits for
// the next try, is counted apart); the SELECT answered every row the table
// held.
// A failure must come as an error of the components naming the file and
// the system's reason, never as success or a crash.
//
// real_disk_run [--seeds=N] [--first-seed=S] [--size=KB] [--level=1|2|6]
// [--verbose]; prints the figures per level and exits 1 when any of them is
// not 0, 0 with a note when the tmpfs cannot be mounted.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/components/component_errors.h"
#include "engine/components/engine_interface.h"
#include "engine/components/interface_records.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_exchange.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_query.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/remote/batch_move_runner.h"
#include "engine/remote/ext_vaz_table.h"
#include "engine/storage/relation_registry.h"
#include "platform/dataset/field_classes.h"
#include "tests/support/table/table_fixture.h"

using namespace vaz;
using vaz::components::TVazDatabase;
using vaz::components::TVazQuery;
using vaz::components::TVazTable;
using vaz::testing_support::TTableSession;

namespace {

// ---- what is written ---------------------------------------------------------------------

std::string MemoFor(const std::string& key, int version, int length) {
  std::string memo;
  const std::string seed = key + "#" + std::to_string(version) + ";";
  while (static_cast<int>(memo.size()) < length) memo += seed;
  return memo.substr(0, static_cast<size_t>(length));
}

std::string BlobFor(const std::string& key, int version, int length) {
  std::string blob(static_cast<size_t>(length), '\0');
  uint32_t x = static_cast<uint32_t>(std::hash<std::string>()(key)) ^ static_cast<uint32_t>(version * 2654435761u);
  for (auto& c : blob) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return blob;
}

// A row as written: its number, and the memo and blob by version and length.
struct RowSpec {
  int num = 0, version = 0, memo_length = 0, blob_length = 0;
  bool operator==(const RowSpec&) const = default;
};

struct Found {
  std::string num, memo, blob;
};

// A blob is read back with the type word the components wrote in front.
bool Matches(const std::string& key, const RowSpec& spec, const Found& found) {
  const std::string blob = BlobFor(key, spec.version, spec.blob_length);
  return found.num == std::to_string(spec.num) && found.memo == MemoFor(key, spec.version, spec.memo_length) &&
         found.blob == (blob.empty() ? blob : std::string(2, '\0') + blob);
}

// ---- the child's session -----------------------------------------------------------------

struct Level {
  int16_t level;
  const char* name;
};
constexpr Level kLevels[] = {{1, "level 1"}, {2, "level 2"}, {6, "level 6"}};

template <size_t N>
void Put(char16_t (&dest)[N], std::u16string_view text) {
  std::fill(std::begin(dest), std::end(dest), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), dest);
}

// Nullable at level 6 (the lower levels know no such option).
components::TVazFieldSpec Field(const char16_t* name, int16_t type, int32_t param, int16_t level) {
  components::TVazFieldSpec spec;
  Put(spec.Name, name);
  spec.FldType = type;
  spec.Param = param;
  spec.Options = level == 6 ? 0x20 : 0;
  return spec;
}

// The child's report to the parent, a line at a time (see Model::Take).
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void Line(const std::string& line) {
    const std::string l = line + "\n";
    if (write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(3);
  }

 private:
  int fd_;
};

// An operation's outcome: whether it returned success, the engine error
// the components gave, and its message.
struct Outcome {
  bool ok = true;
  int16_t reason = 0;
  std::string message;
};

template <typename F>
Outcome Try(F&& f) {
  Outcome o;
  try {
    f();
  } catch (const components::EVivedAZError& e) {
    o = {false, e.Reason(), e.what()};
  } catch (const plat::dataset::EDatabaseError& e) {
    o = {false, -1, e.what()};
  } catch (const std::exception& e) {
    o = {false, -2, std::string("unexpected exception: ") + e.what()};
  } catch (...) {
    o = {false, -3, "unexpected exception of another kind"};
  }
  return o;
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// A write inside a transaction, and whether it returned success.
struct Pending {
  std::string key;
  RowSpec row;
  bool ok;
};

class Child {
 public:
  Child(const std::string& dir, const Level& level, uint32_t seed, int out)
      : dir_(dir), level_(level), rng_(seed), report_(out) {}

  [[noreturn]] void Run(bool close_cleanly);

 private:
  std::string Table() const { return "T" + std::to_string(level_.level); }
  void Op(const std::string& name, const Outcome& o) {
    report_.Line("O " + std::string(o.ok ? "1" : "0") + " " + std::to_string(o.reason) + " " + name + " | " +
                 OneLine(o.message));
    if (!o.ok) ++failures_;
  }
  void Row(const std::string& key, const RowSpec& r, bool sure) {
    report_.Line("R " + key + " " + std::to_string(r.num) + " " + std::to_string(r.version) + " " +
                 std::to_string(r.memo_length) + " " + std::to_string(r.blob_length) + " " + (sure ? "1" : "0"));
  }
  void Gone(const std::string& key, bool sure) { report_.Line("D " + key + " " + (sure ? "1" : "0")); }
  int Rand(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }

  void CreateTable();
  // A post of a new record through the table component.
  void Post(const std::string& key, bool sure_on_success = true, std::vector<Pending>* pending = nullptr);
  // An insert through SQL (the memo as a literal, no blob).
  void Insert(const std::string& key, std::vector<Pending>* pending = nullptr);
  void Update(const std::string& key);
  void EditOne();
  // Sets the number, memo and blob of row `key` in the record being edited.
  void SetFields(const std::string& key, const RowSpec& r);
  void DeleteOne();
  void SqlDelete(const std::string& key);
  void Transaction(bool commit);
  void Select();
  // A key of a record the table may hold.
  std::string SomeKey() {
    if (keys_.empty()) return "K0";
    auto it = keys_.begin();
    std::advance(it, Rand(0, static_cast<int>(keys_.size()) - 1));
    return *it;
  }

  std::string dir_;
  Level level_;
  std::mt19937 rng_;
  Reporter report_;
  TVazDatabase db_;
  TVazTable table_;
  int next_key_ = 0, version_ = 0, failures_ = 0;
  std::set<std::string> keys_;
};

void Child::CreateTable() {
  const int16_t sess = components::VazCreateSession(u"");
  if (sess <= 0 || components::VazSessOpenDb(sess, Utf8ToUtf16(dir_), u"", u"", 0, 0) != 0) _exit(4);
  components::TVazTableInfo info;
  Put(info.FileName, Utf8ToUtf16(Table()));
  info.Level = level_.level;
  info.Capacity = 100;
  const int16_t l = level_.level;
  const components::TVazFieldSpec fields[] = {Field(u"CIKK", ctString, 20, l), Field(u"NUM", ctInt16, 0, l),
                                              Field(u"LEIR", ctMemo, 0, l), Field(u"KEP", ctBlob, 0, l)};
  if (components::VazSessCreateTable(sess, info, u"", fields, {}, {}, {}) != 0) {
    int16_t code = 0;
    std::u16string message;
    components::VazSessGetLastError(sess, code, message, 300);
    std::fprintf(stderr, "cannot create %s on the empty disk: %d %s\n", Table().c_str(), code,
                 Utf16ToUtf8(message).c_str());
    _exit(4);
  }
  // A level-1 table has one index at most: the one CREATE INDEX makes.
  const int16_t rltn = components::VazSessOpenTable(sess, Utf8ToUtf16(Table()), u"", 0xF8FF, false, false);
  if (rltn <= 0 || (l > 1 && components::VazRltnCreateIndex(rltn, u"CIKK", u"CIKK", false, 0, nullptr) != 0))
    _exit(4);
  components::VazSessDelete(sess);
}

void Child::SetFields(const std::string& key, const RowSpec& r) {
  table_.FieldByName("NUM")->SetAsInteger(r.num);
  table_.FieldByName("LEIR")->SetAsString(MemoFor(key, r.version, r.memo_length));
  const std::string blob = BlobFor(key, r.version, r.blob_length);
  dynamic_cast<plat::dataset::TBlobField*>(table_.FieldByName("KEP"))
      ->SetAsBytes(std::vector<uint8_t>(blob.begin(), blob.end()));
}

void Child::Post(const std::string& key, bool sure_on_success, std::vector<Pending>* pending) {
  const RowSpec r{Rand(0, 9999), ++version_, Rand(0, 9000), Rand(0, 20000)};
  const Outcome o = Try([&] {
    table_.Append();
    table_.FieldByName("CIKK")->SetAsString(key);
    SetFields(key, r);
    table_.Post();
  });
  if (!o.ok) Try([&] { table_.Cancel(); });
  Op("post " + key, o);
  keys_.insert(key);
  if (pending != nullptr) pending->push_back({key, r, o.ok});
  else Row(key, r, o.ok && sure_on_success);
}

void Child::Insert(const std::string& key, std::vector<Pending>* pending) {
  const RowSpec r{Rand(0, 9999), ++version_, Rand(0, 300), 0};
  const Outcome o = Try([&] {
    db_.Execute("INSERT INTO " + Table() + " (CIKK, NUM, LEIR) VALUES ('" + key + "', " + std::to_string(r.num) +
                ", '" + MemoFor(key, r.version, r.memo_length) + "')");
  });
  Op("INSERT " + key, o);
  keys_.insert(key);
  if (pending != nullptr) pending->push_back({key, r, o.ok});
  else Row(key, r, o.ok);
}

// The memo grows: the row needs room it did not have. A key the table does
// not hold updates nothing.
void Child::Update(const std::string& key) {
  const RowSpec r{Rand(0, 9999), ++version_, Rand(300, 600), 0};
  int32_t rows = 0;
  const Outcome o = Try([&] {
    rows = db_.Execute("UPDATE " + Table() + " SET NUM = " + std::to_string(r.num) + ", LEIR = '" +
                       MemoFor(key, r.version, r.memo_length) + "', KEP = NULL WHERE CIKK = '" + key + "'");
  });
  Op("UPDATE " + key + " (" + std::to_string(rows) + " rows)", o);
  // A successful update of no row leaves the key as it was.
  if (!o.ok || rows > 0) Row(key, r, o.ok);
}

void Child::EditOne() {
  const RowSpec r{Rand(0, 9999), ++version_, Rand(0, 9000), Rand(0, 20000)};
  std::string key;
  const Outcome o = Try([&] {
    table_.First();
    table_.MoveBy(Rand(0, 20));
    if (table_.Eof() && table_.Bof()) return;
    key = table_.FieldByName("CIKK")->AsString();
    table_.Edit();
    SetFields(key, r);
    table_.Post();
  });
  if (!o.ok) Try([&] { table_.Cancel(); });
  Op("edit " + key, o);
  if (!key.empty()) Row(key, r, o.ok);
}

void Child::DeleteOne() {
  std::string key;
  const Outcome o = Try([&] {
    table_.First();
    table_.MoveBy(Rand(0, 20));
    if (table_.Eof() && table_.Bof()) return;
    key = table_.FieldByName("CIKK")->AsString();
    table_.Delete();
  });
  Op("delete " + key, o);
  if (!key.empty()) Gone(key, o.ok);
}

void Child::SqlDelete(const std::string& key) {
  const Outcome o = Try([&] { db_.Execute("DELETE FROM " + Table() + " WHERE CIKK = '" + key + "'"); });
  Op("DELETE " + key, o);
  Gone(key, o.ok);
}

// Inserts, posts and an update in one transaction: committed, every one is
// there; rolled back, none.
void Child::Transaction(bool commit) {
  std::vector<Pending> pending;
  const std::string what = commit ? "committed transaction" : "rolled-back transaction";
  Outcome o = Try([&] { db_.StartTransaction(); });
  Op("start of the " + what, o);
  if (!o.ok) return;
  Insert("K" + std::to_string(++next_key_), &pending);
  Post("K" + std::to_string(++next_key_), true, &pending);
  Insert("K" + std::to_string(++next_key_), &pending);
  if (commit) {
    o = Try([&] { db_.Commit(); });
    Op("commit", o);
    if (!o.ok) {
      const Outcome back = Try([&] { db_.Rollback(); });
      Op("rollback after the failed commit", back);
    }
    for (const auto& p : pending) Row(p.key, p.row, p.ok && o.ok);
  } else {
    o = Try([&] { db_.Rollback(); });
    Op("rollback", o);
    // What a rollback that failed leaves is uncertain.
    if (!o.ok)
      for (const auto& p : pending) Row(p.key, p.row, false);
  }
}

// A SELECT whose answer is sorted into a table of its own, against the
// rows the table component reads at the same moment.
void Child::Select() {
  std::multiset<std::string> scanned, answered;
  Outcome o = Try([&] {
    for (table_.First(); !table_.Eof(); table_.Next())
      scanned.insert(table_.FieldByName("CIKK")->AsString() + "/" + table_.FieldByName("NUM")->AsString());
  });
  Op("scan", o);
  if (!o.ok) return;
  TVazQuery query;
  o = Try([&] {
    query.SetDatabaseName("DB");
    query.SetSQLW("SELECT CIKK, NUM, LEIR FROM " + Table() + " ORDER BY NUM DESC, CIKK");
    query.Open();
    for (query.First(); !query.Eof(); query.Next())
      answered.insert(query.FieldByName("CIKK")->AsString() + "/" + query.FieldByName("NUM")->AsString());
    query.Close();
  });
  Op("SELECT ... ORDER BY", o);
  if (o.ok) report_.Line("Q " + std::to_string(scanned.size()) + " " + std::to_string(answered.size()) + " " +
                         (scanned == answered ? "1" : "0"));
}

void Child::Run(bool close_cleanly) {
  components::VazInterfaceInitialize();
  // The copies between tables, as the program installs them.
  InstallExternalTables();
  InstallBatchMoveRunner();
  CreateTable();
  Outcome o = Try([&] {
    db_.SetDatabaseName("DB");
    db_.SetLocation(dir_);
    db_.SetLockingTimeout(10);
    db_.Open();
    table_.SetDatabaseName("DB");
    table_.SetTableName(Table());
    table_.Open();
  });
  Op("open", o);
  if (!o.ok) _exit(5);
  // A second table, made with SQL while there is room, with a row.
  o = Try([&] {
    db_.Execute("CREATE TABLE N" + Table() + " (A VARCHAR(20), B INTEGER)");
    db_.Execute("INSERT INTO N" + Table() + " VALUES ('eins', 1)");
  });
  Op("CREATE TABLE and INSERT on the empty disk", o);
  if (!o.ok) _exit(5);
  report_.Line("N N" + Table() + " 1");
  report_.Line("W 1");
  // Ballast, given back once the disk is full: a little room for the
  // definitions, which then fail part of the way.
  const std::string ballast = dir_ + "/ballast";
  {
    const std::vector<char> bytes(static_cast<size_t>(Rand(4, 64)) * 1024, 'b');
    FILE* file = std::fopen(ballast.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) _exit(5);
    std::fclose(file);
  }
  // Fills the disk: posts and SQL inserts until the first failure.
  for (int n = 0; n < 100000 && failures_ == 0; ++n) {
    const std::string key = "K" + std::to_string(++next_key_);
    if (n % 4 == 3) Insert(key);
    else Post(key);
  }
  report_.Line("F");  // the disk is full
  // The records on the full disk.
  for (int i = 0; i < 3; ++i) Post("K" + std::to_string(++next_key_));
  for (int i = 0; i < 2; ++i) Insert("K" + std::to_string(++next_key_));
  for (int i = 0; i < 3; ++i) Update(SomeKey());
  for (int i = 0; i < 2; ++i) EditOne();
  DeleteOne();
  SqlDelete(SomeKey());
  Transaction(true);
  Transaction(false);
  // The second table's new name, and a table made, on the full disk.
  TVazTable second;
  o = Try([&] {
    second.SetDatabaseName("DB");
    second.SetTableName("N" + Table());
    second.RenameTable("M" + Table());
  });
  Op("rename of the second table", o);
  if (o.ok) report_.Line("N M" + Table() + " 1");
  o = Try([&] { db_.Execute("CREATE TABLE P" + Table() + " (A VARCHAR(20), B INTEGER)"); });
  Op("CREATE TABLE on the full disk", o);
  if (o.ok) report_.Line("N P" + Table() + " 1");
  // A little room.
  std::remove(ballast.c_str());
  o = Try([&] { table_.Close(); });
  Op("close of the table for the definitions", o);
  o = Try([&] { db_.Execute("CREATE INDEX NUMI ON " + Table() + " (NUM)"); });
  Op("CREATE INDEX", o);
  report_.Line("I " + std::string(o.ok ? "1" : "0"));
  o = Try([&] { db_.Execute("ALTER TABLE " + Table() + " ADD UJ SMALLINT"); });
  Op("ALTER TABLE ADD", o);
  report_.Line("A " + std::string(o.ok ? "1" : "0"));
  o = Try([&] { table_.Open(); });
  Op("open of the table again", o);
  if (table_.Active()) {
    Select();
    for (int i = 0; i < 2; ++i) Post("K" + std::to_string(++next_key_));
  }
  // A copy of the table, made by the components from its rows.
  if (table_.Active()) {
    int32_t rows = -1;
    TVazTable copy;
    o = Try([&] {
      copy.SetDatabaseName("DB");
      copy.SetTableName("C" + Table());
      rows = copy.BatchMove(&table_, components::tbmCopy);
    });
    Op("copy of the table", o);
    report_.Line("C C" + Table() + " " + (o.ok ? std::to_string(rows) : "-1"));
  }
  for (int i = 0; i < 2; ++i) Post("K" + std::to_string(++next_key_));
  // The second table emptied, under whichever name it bears, and dropped.
  o = Try([&] {
    if (!second.Exists()) second.SetTableName("N" + Table());
    second.EmptyTable();
  });
  Op("emptying of the second table", o);
  report_.Line("E " + std::string(o.ok ? "1" : "0"));
  o = Try([&] { db_.Execute("DROP TABLE " + second.TableName()); });
  Op("DROP TABLE", o);
  if (o.ok) report_.Line("G " + second.TableName());
  if (table_.Active())
    for (int i = 0; i < 2; ++i) Post("K" + std::to_string(++next_key_));
  report_.Line("Z");
  if (!close_cleanly) _exit(0);
  o = Try([&] { table_.Close(); });
  Op("close of the table", o);
  o = Try([&] { db_.Close(); });
  Op("close of the database", o);
  components::VazInterfaceFinalize();
  _exit(0);
}

// ---- what the parent expects -------------------------------------------------------------

struct Figures {
  int rounds = 0, ops = 0, ops_ok = 0, ops_failed = 0;
  int failures_without_file = 0;  // a failure not given as a file's error (engine error 3 or alike)
  int failures_without_reason = 0;  // one naming the file but not the full disk
  int rows_lost = 0, rows_twice = 0, rows_unexpected = 0, definitions_lost = 0, tables_not_opening = 0,
      check_findings = 0, files_left = 0, select_short = 0, crashes = 0, selects = 0;
  int work_tables_left = 0;  // files of a restructure's work table, kept for the next try
  void Add(const Figures& f) {
    rounds += f.rounds;
    ops += f.ops;
    ops_ok += f.ops_ok;
    ops_failed += f.ops_failed;
    failures_without_file += f.failures_without_file;
    failures_without_reason += f.failures_without_reason;
    rows_lost += f.rows_lost;
    rows_twice += f.rows_twice;
    rows_unexpected += f.rows_unexpected;
    definitions_lost += f.definitions_lost;
    tables_not_opening += f.tables_not_opening;
    check_findings += f.check_findings;
    files_left += f.files_left;
    work_tables_left += f.work_tables_left;
    select_short += f.select_short;
    crashes += f.crashes;
    selects += f.selects;
  }
  int Bad() const {
    return failures_without_file + failures_without_reason + rows_lost + rows_twice + rows_unexpected + definitions_lost + tables_not_opening +
           check_findings + files_left + select_short + crashes;
  }
  std::string Text() const {
    std::ostringstream s;
    s << "rounds " << rounds << ", operations " << ops << " (" << ops_ok << " returned success, " << ops_failed
      << " failed): failures not naming a file " << failures_without_file << ", without the reason "
      << failures_without_reason << ", rows lost " << rows_lost
      << ", rows twice " << rows_twice << ", rows nobody wrote " << rows_unexpected << ", definitions lost "
      << definitions_lost << ", tables not opening " << tables_not_opening << ", check findings " << check_findings
      << ", files left " << files_left << " (and " << work_tables_left << " of a restructure's work table)"
      << ", SELECTs short " << select_short << " of " << selects << ", crashes "
      << crashes;
    return s.str();
  }
};

// What may be in the directory after what the child was told.
struct Model {
  // Per key: the states it may be in (nullopt: not there).
  std::map<std::string, std::vector<std::optional<RowSpec>>> rows;
  // The tables a definition made that returned success, and those it
  // dropped.
  std::set<std::string> tables, dropped;
  // The copy: its name and the rows it returned (-1: it failed).
  std::string copy;
  int copy_rows = -1;
  // 1 returned success, 0 failed, -1 not tried: the index, the column, the
  // new table's row and its emptying.
  int index = -1, column = -1, new_row = -1, emptied = -1;
  bool full = false, reached_end = false;

  void Set(const std::string& key, const std::optional<RowSpec>& state, bool sure) {
    auto& allowed = rows[key];
    if (sure) {
      allowed = {state};
    } else {
      if (allowed.empty()) allowed.push_back(std::nullopt);
      if (std::find(allowed.begin(), allowed.end(), state) == allowed.end()) allowed.push_back(state);
    }
  }
  void Take(const std::string& line, Figures& f, const std::string& dir, bool verbose) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "O") {
      int ok = 0, reason = 0;
      in >> ok >> reason;
      std::string rest;
      std::getline(in, rest);
      ++f.ops;
      if (ok) {
        ++f.ops_ok;
        if (verbose && full) std::fprintf(stderr, "  success:%s\n", rest.substr(0, 60).c_str());
      } else {
        ++f.ops_failed;
        // A failure of the disk names the file and comes as the engine's
        // error, with the system's reason.
        const bool names_file = rest.find(dir) != std::string::npos && reason > 0;
        const bool says_why = rest.find("There is not enough space on the disk.") != std::string::npos;
        if (!names_file) ++f.failures_without_file;
        else if (!says_why) ++f.failures_without_reason;
        if (!names_file || !says_why || verbose) std::fprintf(stderr, "  failed (%d):%s\n", reason, rest.c_str());
      }
    } else if (kind == "R") {
      std::string key;
      RowSpec r;
      int sure = 0;
      in >> key >> r.num >> r.version >> r.memo_length >> r.blob_length >> sure;
      Set(key, r, sure != 0);
    } else if (kind == "D") {
      std::string key;
      int sure = 0;
      in >> key >> sure;
      Set(key, std::nullopt, sure != 0);
    } else if (kind == "E") {
      in >> emptied;
    } else if (kind == "W") {
      in >> new_row;
    } else if (kind == "I") {
      in >> index;
    } else if (kind == "A") {
      in >> column;
    } else if (kind == "N") {
      std::string name;
      int sure = 0;
      in >> name >> sure;
      if (sure) tables.insert(name);
    } else if (kind == "G") {
      std::string name;
      in >> name;
      dropped.insert(name);
    } else if (kind == "C") {
      in >> copy >> copy_rows;
    } else if (kind == "Q") {
      int scanned = 0, answered = 0, same = 0;
      in >> scanned >> answered >> same;
      ++f.selects;
      if (!same) {
        ++f.select_short;
        std::fprintf(stderr, "  a SELECT returned %d rows where the table holds %d\n", answered, scanned);
      }
    } else if (kind == "F") {
      full = true;
    } else if (kind == "Z") {
      reached_end = true;
    }
  }
};

// ---- the look, in another child --------------------------------------------------------

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}

struct Look {
  explicit Look(const std::string& dir) : session(dir, 1, 7) {
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
  }
  ~Look() {
    catalog->Close();
    catalog.reset();
  }
  std::string LastError() {
    return std::to_string(session.Services().LastErrorCode()) + " " + Utf16ToUtf8(session.Services().LastErrorMsg());
  }
  // Opens the table and runs the check: the findings, or why it failed.
  TVazRltnIdx OpenAndCheck(const std::string& name, Figures& f) {
    const TVazRltnIdx t = catalog->OpenTable(Utf8ToUtf16(name), u"", kAccessRights, false, false, false);
    if (t <= 0) {
      ++f.tables_not_opening;
      std::fprintf(stderr, "  %s does not open: %s\n", name.c_str(), LastError().c_str());
      return 0;
    }
    const int16_t results = catalog->CheckTable(t, nullptr);
    if (results <= 0) {
      ++f.check_findings;
      std::fprintf(stderr, "  %s: no check: %s\n", name.c_str(), LastError().c_str());
    } else {
      {
        TVazAccessor findings(catalog->GetRelation(results), u"findings");
        for (int16_t r = findings.First(); r == 0; r = findings.Next()) {
          ++f.check_findings;
          std::fprintf(stderr, "  %s: check: %s %s\n", name.c_str(), Text(findings, 3).c_str(),
                       Text(findings, 5).c_str());
        }
      }
      catalog->CloseRelation(results, false, true);
    }
    return t;
  }
  TTableSession session;
  std::unique_ptr<TVazCatalog> catalog;
};

void Inspect(const std::string& dir, const std::string& table, const Model& m, Figures& f) {
  InitRelationList();
  {
    Look look(dir);
    const TVazRltnIdx t = look.OpenAndCheck(table, f);
    if (t > 0) {
      TVazRelation* relation = look.catalog->GetRelation(t);
      const int16_t fKey = relation->FindColumn(u"CIKK", false), fNum = relation->FindColumn(u"NUM", false),
                    fMemo = relation->FindColumn(u"LEIR", false), fBlob = relation->FindColumn(u"KEP", false);
      std::map<std::string, Found> found;
      {
        TVazAccessor a(relation, u"look");
        for (int16_t r = a.First(); r == 0; r = a.Next()) {
          Found row;
          row.num = Text(a, fNum);
          a.GetMemo(fMemo, row.memo, -1);
          a.GetBlob(fBlob, row.blob, -1);
          const std::string key = Text(a, fKey);
          if (!found.emplace(key, row).second) {
            ++f.rows_twice;
            std::fprintf(stderr, "  %s is there twice\n", key.c_str());
          }
        }
      }
      for (const auto& [key, allowed] : m.rows) {
        const auto it = found.find(key);
        bool fits = false;
        for (const auto& state : allowed)
          fits = fits || (state ? it != found.end() && Matches(key, *state, it->second) : it == found.end());
        if (!fits) {
          ++f.rows_lost;
          std::fprintf(stderr, "  %s: %s, returned %s\n", key.c_str(),
                       it == found.end() ? "missing" : "holds another number, memo or blob",
                       allowed.back() ? "written" : "gone");
          if (it != found.end() && allowed.back())
            std::fprintf(stderr, "    found %s, %zu memo bytes, %zu blob bytes; written %d, %d, %d\n",
                         it->second.num.c_str(), it->second.memo.size(), it->second.blob.size(), allowed.back()->num,
                         allowed.back()->memo_length, allowed.back()->blob_length);
        }
      }
      for (const auto& [key, row] : found)
        if (m.rows.count(key) == 0) {
          ++f.rows_unexpected;
          std::fprintf(stderr, "  %s is there, never written\n", key.c_str());
        }
      if (m.index == 1 && relation->GetIndexNo(u"NUMI") < 0) {
        ++f.definitions_lost;
        std::fprintf(stderr, "  the index NUMI returned success and is missing\n");
      }
      if (m.column == 1 && relation->FindColumn(u"UJ", false) <= 0) {
        ++f.definitions_lost;
        std::fprintf(stderr, "  the column UJ returned success and is missing\n");
      }
    }
    for (const std::string& name : m.tables) {
      // The second table is looked at under the name it bears.
      if (name[0] == 'N' && m.tables.count("M" + name.substr(1)) != 0) continue;
      if (m.dropped.count(name) != 0) {
        if (look.catalog->ExistsTable(Utf8ToUtf16(name))) {
          ++f.definitions_lost;
          std::fprintf(stderr, "  %s returned dropped and is there\n", name.c_str());
        }
        continue;
      }
      const TVazRltnIdx n = look.OpenAndCheck(name, f);
      if (n <= 0) continue;
      TVazAccessor a(look.catalog->GetRelation(n), u"look");
      const int32_t count = a.GetRecordCount();
      if (name[0] == 'P' ? count != 0
                         : (m.emptied == 1 && count != 0) || (m.emptied != 1 && m.new_row == 1 && count != 1) ||
                               count > 1) {
        ++f.rows_lost;
        std::fprintf(stderr, "  %s holds %d rows, its row returned %d, its emptying %d\n", name.c_str(), count,
                     m.new_row, m.emptied);
      }
    }
    // A copy that returned success holds the rows it said; one that failed
    // left no table, or one that is whole.
    if (!m.copy.empty() && (m.copy_rows >= 0 || look.catalog->ExistsTable(Utf8ToUtf16(m.copy)))) {
      const TVazRltnIdx c = look.OpenAndCheck(m.copy, f);
      if (c > 0 && m.copy_rows >= 0) {
        TVazAccessor a(look.catalog->GetRelation(c), u"look");
        if (a.GetRecordCount() != m.copy_rows) {
          ++f.rows_lost;
          std::fprintf(stderr, "  the copy holds %d rows, it returned %d\n", a.GetRecordCount(), m.copy_rows);
        }
      }
      if (m.copy_rows < 0 && c > 0) std::fprintf(stderr, "  (the failed copy left a table, whole)\n");
    }
  }
  FinalizeRelationList();
  // Files of the tables only: the names of the tables with their extensions.
  std::set<std::string> stems = {table, "db", "CIKK", "NUMI", m.copy};
  for (const std::string& name : m.tables) stems.insert(name);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // An index file is the table's name, '!' and the index's name at level
    // 6, the index's name below; the directory's own file bears the
    // directory's name.
    const std::string stem = name.substr(0, name.find_first_of(".!"));
    bool known = false;
    for (const auto& s : stems) known = known || strcasecmp(s.c_str(), stem.c_str()) == 0;
    if (known) continue;
    // The work table of a restructure whose copy was cut short waits for
    // the next try, which makes it anew: counted apart.
    if (strcasecmp(stem.c_str(), ("~" + table).c_str()) == 0) {
      ++f.work_tables_left;
      std::fprintf(stderr, "  the restructure's work table is left: %s\n", name.c_str());
      continue;
    }
    ++f.files_left;
    std::fprintf(stderr, "  a file is left: %s\n", name.c_str());
  }
}

// ---- the mount ---------------------------------------------------------------------------

bool Mount(const std::string& dir, int kb, bool remount) {
  const std::string options = "size=" + std::to_string(kb) + "k";
  return mount("tmpfs", dir.c_str(), "tmpfs", remount ? MS_REMOUNT : 0, options.c_str()) == 0;
}

// Figures as a line through a pipe.
std::string Serialize(const Figures& f) {
  std::ostringstream s;
  s << f.rows_lost << ' ' << f.rows_twice << ' ' << f.rows_unexpected << ' ' << f.definitions_lost << ' '
    << f.tables_not_opening << ' ' << f.check_findings << ' ' << f.files_left << ' ' << f.work_tables_left;
  return s.str();
}
void Deserialize(const std::string& line, Figures& f) {
  std::istringstream s(line);
  s >> f.rows_lost >> f.rows_twice >> f.rows_unexpected >> f.definitions_lost >> f.tables_not_opening >>
      f.check_findings >> f.files_left >> f.work_tables_left;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// One round: a fresh tmpfs, the child's session, room, the look.
Figures Round(const std::string& mount_point, const Level& level, uint32_t seed, bool close_cleanly, int kb,
              bool verbose) {
  Figures f;
  f.rounds = 1;
  if (!Mount(mount_point, kb, false)) {
    std::fprintf(stderr, "cannot mount the tmpfs: %s\n", std::strerror(errno));
    std::exit(2);
  }
  const std::string dir = mount_point + "/db";
  std::filesystem::create_directory(dir);
  const std::string table = "T" + std::to_string(level.level);
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    Child(dir, level, seed, fds[1]).Run(close_cleanly);
  }
  close(fds[1]);
  const std::string lines = ReadAll(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ++f.crashes;
    std::fprintf(stderr, "  the session's process ended with %s %d\n", WIFSIGNALED(status) ? "signal" : "code",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  Model m;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    m.Take(lines.substr(at, end - at), f, dir, verbose);
    at = end + 1;
  }
  if (!m.full) std::fprintf(stderr, "  the disk never filled\n");
  if (!m.reached_end) std::fprintf(stderr, "  the session did not reach its end\n");
  // Room, and the look in a process of its own.
  if (!Mount(mount_point, 64 * 1024, true)) {
    std::fprintf(stderr, "cannot grow the tmpfs: %s\n", std::strerror(errno));
    std::exit(2);
  }
  if (pipe(fds) != 0) std::exit(2);
  std::fflush(nullptr);
  const pid_t looker = fork();
  if (looker == 0) {
    close(fds[0]);
    Figures found;
    Inspect(dir, table, m, found);
    Reporter(fds[1]).Line(Serialize(found));
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  const std::string seen = ReadAll(fds[0]);
  waitpid(looker, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seen.empty()) {
    ++f.crashes;
    std::fprintf(stderr, "  the look's process ended with %s %d\n", WIFSIGNALED(status) ? "signal" : "code",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  } else {
    Figures found;
    Deserialize(seen, found);
    f.Add(found);
  }
  if (umount(mount_point.c_str()) != 0) std::fprintf(stderr, "cannot unmount: %s\n", std::strerror(errno));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 2, first_seed = 1, kb = 2048, only_level = 0;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seeds=", 8) == 0) seeds = std::atoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--first-seed=", 13) == 0) first_seed = std::atoi(argv[i] + 13);
    if (std::strncmp(argv[i], "--size=", 7) == 0) kb = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--level=", 8) == 0) only_level = std::atoi(argv[i] + 8);
    if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
  }
  char templ[] = "/tmp/real_disk_XXXXXX";
  if (mkdtemp(templ) == nullptr) return 2;
  const std::string mount_point = templ;
  if (!Mount(mount_point, kb, false)) {
    std::printf("skipped: cannot mount a tmpfs on %s (%s); the run needs root\n", mount_point.c_str(),
                std::strerror(errno));
    rmdir(mount_point.c_str());
    return 0;
  }
  umount(mount_point.c_str());
  int bad = 0;
  for (const Level& level : kLevels) {
    if (only_level != 0 && level.level != only_level) continue;
    Figures total;
    for (int seed = first_seed; seed < first_seed + seeds; ++seed)
      for (const bool close_cleanly : {true, false}) {
        std::fprintf(stderr, "%s, seed %d, %s:\n", level.name, seed, close_cleanly ? "closing" : "ending unclosed");
        total.Add(Round(mount_point, level, static_cast<uint32_t>(seed), close_cleanly, kb, verbose));
      }
    std::printf("%s: %s\n", level.name, total.Text().c_str());
    std::fflush(stdout);
    bad += total.Bad();
  }
  rmdir(mount_point.c_str());
  return bad == 0 ? 0 : 1;
}
