/*
 * Plays a fixed list of table operations while a file system injects a write failure at a chosen
 * change, then checks what is left on disk against a model. A step pairs an action on a live
 * session with the same effect on an in-memory TableState. Play runs the actions, and Expect turns
 * their results into two acceptable states, one without the failed step and one with it. RunPoint
 * ties these together: it copies the template, plays, snapshots the files as a crash would leave
 * them, lets sessions go on once the failure is cleared, and has Inspect compare both directories
 * from a new session.
 */
#include "tests/engine/catalog/write_faults/write_fault_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session.h"
#include "platform/os/errors.h"
#include "tests/engine/catalog/identity_transfer.h"
#include "tests/support/catalog_session.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support::write_faults {

using testsupport::FaultFileSystem;

namespace {

// What a memo or blob of that length holds for a key; the blob's bytes run
// through every value.
std::string MemoFor(const std::string& key, int length) {
  // Each piece names the offset it starts at, so a block stored in the wrong place changes the
  // text. For key K1 the memo begins "K1/0;K1/5;K1/10;" and is then cut to the length; length 0
  // gives an empty string.
  std::string memo;
  while (static_cast<int>(memo.size()) < length) memo += key + "/" + std::to_string(memo.size()) + ";";
  return memo.substr(0, static_cast<size_t>(length));
}

std::string BlobFor(const std::string& key, int length) {
  std::string blob(static_cast<size_t>(length), '\0');
  // As 7 has no factor in common with 256, any 256 bytes in a row are all different. The key
  // shifts the start: K1 gives 2 * 31 + 49 = 111, so its bytes begin 111, 118, 125. The key must
  // not be empty, because its last character is read.
  for (int i = 0; i < length; ++i) blob[static_cast<size_t>(i)] = static_cast<char>((i * 7 + key.size() * 31 + key.back()) & 0xFF);
  return blob;
}

std::string Text(TVazAccessor& a, int16_t field_no) {
  std::string s;
  a.GetAsString(field_no, s);
  return s;
}

// Column numbers are looked up by name for each use, because a leading record id column shifts
// them and UJ exists only after the restructure. A value of extra above 0 is the test for its
// presence.
struct Fields {
  int16_t key, num, memo, blob, extra;
};

Fields FieldsOf(const TVazRelation& table) {
  return {table.FindColumn(u"KEY", false), table.FindColumn(u"NUM", false), table.FindColumn(u"LEIR", false),
          table.FindColumn(u"KEP", false), table.FindColumn(u"UJ", false)};
}

// CreateTable and AddField share this list, so the restructure sees the same columns in the same
// order. UJ goes last, which leaves the numbers of the old columns unchanged and lets AddField map
// them one to one.
void AddColumns(TVazColumnDefs& columns, const TableLevel& level, bool extra) {
  const int16_t l = level.level;
  if (level.record_id_first)
    columns.Add(new TVazRecordIdColumnDef(u"_XXX", TVazDataType::GetDataType(ctRecordId, false, l), 0, u""));
  columns.Add(u"KEY", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", l), 0);
  columns.Add(u"NUM", TVazDataType::GetDataType(ctInt16, false, l), 0);
  columns.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", l), 0);
  columns.Add(u"KEP", TVazDataType::GetBinaryType(ctBlob, false, 0, l), 0);
  if (extra) columns.Add(u"UJ", TVazDataType::GetDataType(ctInt16, false, l), 0);
}

TVazBaseTable* BaseTable(Session& s) {
  TVazRelation* table = s.Table();
  return table == nullptr ? nullptr : table->AsBaseTable();
}

// The record with that key in a's place: true when found.
bool Find(TVazAccessor& a, int16_t key_field, const std::string& key) {
  // A scan comparing texts, not a seek by index name, as the scenario removes index KEY midway.
  // Any result other than 0 ends it, so a failing read also comes out as not found.
  for (int16_t r = a.First(); r == 0; r = a.Next())
    if (Text(a, key_field) == key) return true;
  return false;
}

// Takes the result of the field writes before it: a negative one skips the post, and a failure
// from either place cancels the record so that the accessor does not stay in the middle of a
// change. The first error is what the caller gets.
int16_t Post(TVazAccessor& a, int16_t r) {
  if (r >= 0) r = a.Post();
  if (r < 0) a.Cancel();
  return r;
}

// Negative like the engine's own errors, so Expect leaves a step that could not start out of the
// expected state.
constexpr int16_t kNotOpen = -17, kNotFound = -19;

// The number of the added field a post after the restructure writes.
int ExtraFor(int num) { return num * 3 + 1; }

Step Edit(const std::string& key, int num, int memo_length, int blob_length) {
  // The edited contents are built from a key of their own, such as K3e31 for K3 with number 31, so
  // old and new memo differ even at equal lengths.
  const std::string version = key + "e" + std::to_string(num);
  return {"edit " + key,
          [=](Session& s) -> int16_t {
            TVazRelation* table = s.Table();
            if (table == nullptr) return kNotOpen;
            const Fields f = FieldsOf(*table);
            TVazAccessor a(table, u"edit");
            if (!Find(a, f.key, key)) return kNotFound;
            int16_t r = a.Edit();
            if (r < 0) return r;
            a.SetAsStringA(f.num, std::to_string(num), false);
            // Unlike Append, this writes lengths of 0 too: the edit of K1 must replace its
            // 20000-byte blob with an empty one.
            r = a.SetMemo(f.memo, MemoFor(version, memo_length));
            if (r >= 0) r = a.SetBlob(f.blob, BlobFor(version, blob_length));
            return Post(a, r);
          },
          [=](TableState& t) {
            // A missing key changes nothing in the model, matching the action, which returns
            // kNotFound.
            auto it = t.rows.find(key);
            if (it == t.rows.end()) return;
            it->second.num = std::to_string(num);
            it->second.memo = MemoFor(version, memo_length);
            it->second.blob = BlobFor(version, blob_length);
          }};
}

Step Delete(const std::string& key) {
  return {"delete " + key,
          [=](Session& s) -> int16_t {
            TVazRelation* table = s.Table();
            if (table == nullptr) return kNotOpen;
            TVazAccessor a(table, u"delete");
            if (!Find(a, FieldsOf(*table).key, key)) return kNotFound;
            return a.DeleteRecord();
          },
          [=](TableState& t) { t.rows.erase(key); }};
}

// The steps in one transaction, committed or rolled back; a failing step
// rolls it back.
Step Transaction(std::vector<Step> steps, bool commit) {
  std::string name = commit ? "committed transaction:" : "rolled-back transaction:";
  for (const Step& step : steps) name += " " + step.name + ",";
  // Drops the comma after the last step, giving for example "committed transaction: append T1,
  // edit K5, delete K6".
  name.pop_back();
  return {name,
          [=](Session& s) -> int16_t {
            int16_t r = s.Catalog().BeginTransaction();
            // After the first failure the remaining steps are skipped, and r keeps that error.
            for (const Step& step : steps)
              if (r >= 0) r = step.run(s);
            // Reached after a failing step too, then with false, so the transaction is ended on
            // that path as well. The step's error takes precedence over the result of ending.
            const int16_t ended = s.Catalog().EndTransaction(commit && r >= 0);
            return r < 0 ? r : ended;
          },
          [=](TableState& t) {
            // A rolled-back transaction that succeeds must leave the rows as they were, so its
            // model effect is nothing.
            if (!commit) return;
            for (const Step& step : steps) step.effect(t);
          }};
}

Step Empty() {
  return {"empty the table",
          [](Session& s) -> int16_t {
            TVazRelation* table = s.Table();
            if (table == nullptr) return kNotOpen;
            const int32_t r = table->ClearDat();
            // The engine's result is wider than a step's. Without the clamp a value such as -40000
            // would narrow to 25536 and look like success; results of 0 and above all become 0.
            return r < 0 ? static_cast<int16_t>(std::max<int32_t>(r, INT16_MIN)) : int16_t{0};
          },
          [](TableState& t) { t.rows.clear(); }};
}

Step CreateIndex(const std::string& name) {
  return {"create index " + name,
          [=](Session& s) -> int16_t {
            TVazBaseTable* table = BaseTable(s);
            if (table == nullptr) return kNotOpen;
            const std::u16string n = Utf8ToUtf16(name);
            const int16_t r = table->CreateUserIndex(n, n, false, 0, nullptr);
            return r < 0 ? r : int16_t{0};
          },
          [=](TableState& t) { t.indexes.insert(name); }};
}

Step RemoveIndex(const std::string& name) {
  return {"remove index " + name,
          [=](Session& s) -> int16_t {
            TVazBaseTable* table = BaseTable(s);
            if (table == nullptr) return kNotOpen;
            // The number is looked up when the step runs, as it depends on the indexes the table
            // has at that moment.
            const TVazIndexNo no = table->GetIndexNo(Utf8ToUtf16(name));
            if (no < 0) return kNotFound;
            return table->DeleteIndex(no);
          },
          [=](TableState& t) { t.indexes.erase(name); }};
}

Step AddField(const TableLevel& level) {
  return {"restructure adding a field",
          [=](Session& s) -> int16_t {
            TVazRelation* table = s.Table();
            if (table == nullptr) return kNotOpen;
            TVazColumnDefs columns;
            // The complete new column list is passed, not just the addition; the identity map,
            // sized by the column count before the change, ties the old columns to it.
            AddColumns(columns, level, true);
            return s.Catalog().AlterTable(s.t, u"", temNone, u"", level.level, 1000, columns, nullptr, nullptr,
                                          nullptr, Identity(static_cast<int16_t>(table->ColumnCount())), nullptr);
          },
          [](TableState& t) {
            // The records there get the new field's value of none: 0, as
            // the field takes no null.
            if (!t.has_extra)
              for (auto& [key, row] : t.rows) row.extra = "0";
            // From here on the effect of Append also expects a value in the added field, so
            // effects must be applied in the order the steps ran.
            t.has_extra = true;
          }};
}

Step Close() {
  return {"close",
          [](Session& s) -> int16_t {
            if (s.Table() == nullptr) return kNotOpen;
            const int16_t r = s.Catalog().CloseRelation(s.t, false, true);
            // Cleared even when the close fails, so Table() gives null and the next Open() opens
            // the table anew instead of using the old handle.
            s.t = 0;
            return r;
          },
          [](TableState&) {}};
}

// The repair: the table rebuilt with its own structure.
int16_t Repair(Session& s) {
  TVazBaseTable* table = BaseTable(s);
  if (table == nullptr) return kNotOpen;
  return s.Catalog().AlterTable(s.t, u"", temNone, u"", table->Level(), 1000, *table->ColumnDefs(), nullptr, nullptr,
                                nullptr, Identity(static_cast<int16_t>(table->ColumnCount())), nullptr);
}

// What a reader finds, and the problems: a count that is not the rows', an
// index whose walk is not the rows', the check's findings.
struct View {
  // When this is set, Look stopped before reading and the other members are empty.
  std::string open_error;
  TableState state;
  // Keys met again after their first record; state.rows keeps the first one.
  std::vector<std::string> twice;
  std::string problems;
};

// Reads the table by three routes that must agree: the accessor's own scan, a walk of each index,
// and the engine's table check. Disagreements are collected as text rather than ending the look,
// so one call shows them together.
View Look(Session& s) {
  View v;
  if (s.Open() <= 0) {
    v.open_error = s.LastError();
    return v;
  }
  TVazBaseTable* table = BaseTable(s);
  const Fields f = FieldsOf(*table);
  v.state.has_extra = f.extra > 0;
  std::vector<std::string> keys;
  {
    TVazAccessor a(table, u"look");
    for (int16_t r = a.First(); r == 0; r = a.Next()) {
      Row row;
      row.num = Text(a, f.num);
      a.GetMemo(f.memo, row.memo, -1);
      a.GetBlob(f.blob, row.blob, -1);
      if (f.extra > 0) row.extra = Text(a, f.extra);
      const std::string key = Text(a, f.key);
      if (!v.state.rows.emplace(key, row).second) v.twice.push_back(key);
      // Repeated keys are kept here, unlike in state.rows, so the record count and the index walks
      // are measured against the records really read.
      keys.push_back(key);
    }
    if (a.GetRecordCount() != static_cast<int32_t>(keys.size()))
      v.problems += "count " + std::to_string(a.GetRecordCount()) + " for " + std::to_string(keys.size()) + " rows; ";
  }
  // Both lists are sorted before comparing, so the order of an index does not matter but its
  // contents do. With rows E1 and E2, a walk giving E1 twice has the right length and is still
  // reported.
  std::sort(keys.begin(), keys.end());
  // These are the two names the steps create or remove; the model knows no others, so system
  // indexes are not part of the state.
  for (const char* name : {"KEY", "NUM"})
    if (table->GetIndexNo(Utf8ToUtf16(name)) >= 0) v.state.indexes.insert(name);
  // Every index, the system ones included, holds every record once.
  for (TVazIndexNo no = 0; no <= table->LastIndexNo(); ++no) {
    TVazIndexFile* index = table->GetIndexFile(no);
    if (index == nullptr) continue;
    const std::string name = Utf16ToUtf8(index->Name());
    std::vector<std::string> walked;
    try {
      TVazAccessor walk(table, u"walk");
      walk.SetAccess(tatIndex, no, false);
      // The limit ends a walk that runs in a circle. With 3 rows it stops after at most 4 entries,
      // which already differs from the rows.
      for (int16_t r = walk.First(); r == 0 && walked.size() <= keys.size(); r = walk.Next())
        walked.push_back(Text(walk, f.key));
    } catch (const EVazEngine& e) {
      // A broken index is noted and the walk goes on to the next one, so the others are still
      // examined.
      v.problems += "index " + name + ": " + e.what() + "; ";
      continue;
    }
    std::sort(walked.begin(), walked.end());
    if (walked != keys)
      v.problems += "index " + name + " walks " + std::to_string(walked.size()) + " entries for " +
                    std::to_string(keys.size()) + " rows; ";
  }
  const int16_t results = s.Catalog().CheckTable(s.t, nullptr);
  if (results <= 0) {
    v.problems += "no check: " + s.LastError() + "; ";
  } else {
    {
      // The inner block ends this accessor before the result relation it reads is closed.
      TVazAccessor findings(s.Catalog().GetRelation(results), u"findings");
      for (int16_t r = findings.First(); r == 0; r = findings.Next())
        v.problems += "check: " + Text(findings, 3) + " " + Text(findings, 5) + "; ";
    }
    s.Catalog().CloseRelation(results, false, true);
  }
  return v;
}

// The differences of what was found from one state that may be there.
Findings Compare(const TableState& found, const TableState& expected, const std::set<std::string>& loose) {
  // Whatever is expected but absent or different counts as lost; whatever is present but not
  // expected goes to other. Keys in loose are skipped in both directions, while indexes and the
  // added field are compared regardless.
  Findings d;
  for (const auto& [key, row] : expected.rows) {
    if (loose.count(key) != 0) continue;
    const auto it = found.rows.find(key);
    if (it == found.rows.end())
      d.lost.push_back("record " + key + " is missing");
    else if (!(it->second == row))
      d.lost.push_back("record " + key + " holds " +
                       (it->second.num != row.num     ? "another number"
                        : it->second.memo != row.memo ? "another memo (" + std::to_string(it->second.memo.size()) +
                                                            " bytes for " + std::to_string(row.memo.size()) + ")"
                        : it->second.blob != row.blob ? "another blob (" + std::to_string(it->second.blob.size()) +
                                                            " bytes for " + std::to_string(row.blob.size()) + ")"
                                                      : "another added field"));
  }
  for (const auto& [key, row] : found.rows)
    if (loose.count(key) == 0 && expected.rows.count(key) == 0) d.other.push_back("record " + key + " should not be there");
  for (const std::string& index : expected.indexes)
    if (found.indexes.count(index) == 0) d.lost.push_back("index " + index + " is gone");
  for (const std::string& index : found.indexes)
    if (expected.indexes.count(index) == 0) d.other.push_back("index " + index + " should be gone");
  if (expected.has_extra && !found.has_extra) d.lost.push_back("the added field is gone");
  if (!expected.has_extra && found.has_extra) d.other.push_back("the field should not have been added");
  return d;
}

// Findings::Empty rests on this sum, so a new list in Findings has to be added here as well as in
// Text and Add. The step name, file name and passed_over mark do not count as findings.
size_t Size(const Findings& f) {
  return f.lost.size() + f.not_opening.size() + f.twice.size() + f.silent.size() + f.check_after_room.size() +
         f.unsound_repaired.size() + f.other.size();
}

// The steps the session takes after the scenario: another session locks
// and posts, the session posts once more.
const Step& OtherPost() {
  // OTHER and NEXT are keys the scenario does not use, so these posts cannot collide with its
  // rows.
  static const Step step = Append("OTHER", 77, 2100, 3000);
  return step;
}
const Step& NextPost() {
  static const Step step = Append("NEXT", 99, 120, 900);
  return step;
}

// Runs the step; an exception it raises is a finding, and its result -1.
int16_t Run(const Step& step, Session& s, Findings& found) {
  try {
    return step.run(s);
  } catch (const std::exception& e) {
    found.other.push_back(step.name + " raised: " + e.what());
    // Negative, so the caller takes its failure branch and does not add the step to the expected
    // state.
    return -1;
  }
}

void CopyDir(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

// One entry per row as key=number/memo bytes/blob bytes, with the added field last when it has a
// value: F1 shows as "F1=2/1500/2500/7".
std::string Show(const TableState& state) {
  std::string s;
  for (const auto& [key, row] : state.rows)
    s += key + "=" + row.num + "/" + std::to_string(row.memo.size()) + "/" + std::to_string(row.blob.size()) +
         (row.extra.empty() ? "" : "/" + row.extra) + " ";
  s += "indexes";
  for (const std::string& index : state.indexes) s += " " + index;
  if (state.has_extra) s += ", added field";
  return s;
}

bool SpareLockFiles() {
  const char* spare = std::getenv("VAZ_FAULT_SPARE_LOCK_FILES");
  // Unset, empty, or starting with 0 means no; a value such as 1 means yes.
  return spare != nullptr && *spare != '\0' && *spare != '0';
}

Session::Session(const std::string& dir, int16_t session_hdl, uint32_t station) : session_(dir, session_hdl, station) {
  // Wraps the file system the session has now, so this must come before the next line replaces it.
  faults_ = std::make_unique<FaultFileSystem>(session_.FileSystem());
  session_.UseFileSystem(faults_.get());
  if (!SpareLockFiles()) {
    auto locks = std::make_unique<TvwOSFileSystem>();
    locks->SetBaseDirectory(Utf8ToUtf16(dir));
    session_.UseLockFileSystem(faults_->Sibling(std::move(locks)));
  }
  // One try of a record's edit lock, as the application sets it.
  session_.Services().SetLockingTimeout(10);
  // Built after the file systems are in place, so the catalog works through the fault layer from
  // its first access.
  catalog_ = std::make_unique<TVazCatalog>(&session_.Services());
  handle_ = SessionList()->AddSession(new CatalogSession(*catalog_, session_.Services()));
  catalog_->SetLocation(Utf8ToUtf16(dir));
  catalog_->Open();
}

Session::~Session() {
  // A fault may still be armed, as when RunPoint returns early; clearing it first keeps it from
  // hitting the writes of the close.
  faults_->ClearFaults();
  catalog_->Close();
  SessionList()->DeleteSession(handle_);
  // Released last, because the entry just removed from the session list was built on this catalog.
  catalog_.reset();
}

TVazRltnIdx Session::Open() {
  // A table a failure left closed (a restructure that could not open the
  // old one again on a full disk) is opened anew.
  if (TVazRelation* table = Table(); table != nullptr && !table->Active()) {
    catalog_->CloseRelation(t, false, true);
    t = 0;
  }
  // Does nothing when the table is already open and active, so callers may call it at any time. A
  // result of 0 or less means it could not be opened.
  if (Table() == nullptr) t = catalog_->OpenTable(u"T", u"", kAccessRights, false, false, false);
  return t;
}

// The handle is 0 after a close and can be negative after a failed open; both give null here.
TVazRelation* Session::Table() { return t > 0 ? catalog_->GetRelation(t) : nullptr; }

std::string Session::LastError() {
  return std::to_string(session_.Services().LastErrorCode()) + " " + Utf16ToUtf8(session_.Services().LastErrorMsg());
}

std::string CreateTable(const std::string& dir, const TableLevel& level) {
  TTableSession session(dir, 1, 1);
  testsupport::StubExpressionFactory stubs(session.Services());
  TVazCatalog catalog(&session.Services());
  catalog.SetLocation(Utf8ToUtf16(dir));
  catalog.Open();
  TVazColumnDefs columns;
  AddColumns(columns, level, false);
  TVazNamedDefs indexes;
  // Expect starts its model with this index, so the two must be changed together.
  indexes.Add(new TVazSortDef(u"KEY", u"KEY", false, false));
  std::string error;
  if (catalog.CreateTable(u"T", u"", temNone, u"", level.level, 1000, columns, nullptr, nullptr, nullptr, &indexes,
                          rfmAll, nullptr) < 0)
    error = "CreateTable: " + session.LastError();
  catalog.Close();
  return error;
}

Step Append(const std::string& key, int num, int memo_length, int blob_length) {
  return {"append " + key,
          [=](Session& s) -> int16_t {
            TVazRelation* table = s.Table();
            if (table == nullptr) return kNotOpen;
            const Fields f = FieldsOf(*table);
            TVazAccessor a(table, u"append");
            int16_t r = a.Append();
            if (r < 0) return r;
            a.SetAsStringA(f.key, key, false);
            a.SetAsStringA(f.num, std::to_string(num), false);
            // Whether the field exists is decided when the step runs, so the same step works
            // before and after the restructure. Number 2 stores 7; the formula never gives 0,
            // which sets these rows apart from those the restructure filled.
            if (f.extra > 0) a.SetAsStringA(f.extra, std::to_string(ExtraFor(num)), false);
            // Lengths of 0 leave the field untouched, and the model expects an empty string for
            // it.
            if (memo_length > 0) r = a.SetMemo(f.memo, MemoFor(key, memo_length));
            if (r >= 0 && blob_length > 0) r = a.SetBlob(f.blob, BlobFor(key, blob_length));
            return Post(a, r);
          },
          [=](TableState& t) {
            t.rows[key] = Row{std::to_string(num), MemoFor(key, memo_length), BlobFor(key, blob_length),
                              t.has_extra ? std::to_string(ExtraFor(num)) : ""};
          }};
}

// The order matters: the later part runs on an emptied table, and indexes and the field change
// while rows exist. Without failures it ends with E1=6/60/100/0, E2=3/0/15000/0, E3=8/3000/0/0,
// F1=2/1500/2500/7 and F2=9/0/0/28, and index NUM.
std::vector<Step> Scenario(const TableLevel& level) {
  std::vector<Step> steps;
  // Memos of none to several blocks, blobs of none to many.
  const int memos[] = {0, 40, 9000, 700, 0, 2500, 130, 5000};
  const int blobs[] = {0, 20000, 0, 300, 6000, 0, 12000, 50};
  // Multiplying by 7 modulo 10 gives the numbers 0, 7, 4, 1, 8, 5, 2, 9: all different, and in
  // another order than the keys.
  for (int i = 0; i < 8; ++i) steps.push_back(Append("K" + std::to_string(i), (i * 7) % 10, memos[i], blobs[i]));
  steps.push_back(Edit("K3", 31, 4000, 9000));
  steps.push_back(Edit("K1", 11, 0, 0));
  steps.push_back(Delete("K2"));
  steps.push_back(Transaction({Append("T1", 41, 300, 800), Edit("K5", 51, 1200, 0), Delete("K6")}, true));
  // Touches K4 and K7, which exist at this point, so an incomplete rollback shows up as a changed
  // or missing row.
  steps.push_back(Transaction({Append("T2", 42, 2000, 4000), Edit("K4", 61, 50, 7000), Delete("K7")}, false));
  steps.push_back(Empty());
  steps.push_back(Append("E1", 5, 800, 2000));
  steps.push_back(Append("E2", 3, 0, 15000));
  // Built over the existing E1 and E2; the append of E3 then has to maintain it.
  steps.push_back(CreateIndex("NUM"));
  steps.push_back(Append("E3", 8, 3000, 0));
  steps.push_back(RemoveIndex("KEY"));
  steps.push_back(AddField(level));
  steps.push_back(Append("F1", 2, 1500, 2500));
  steps.push_back(Edit("E1", 6, 60, 100));
  steps.push_back(Append("F2", 9, 0, 0));
  // Closing is a step of its own, so a failure during it can be injected and judged like any
  // other.
  steps.push_back(Close());
  return steps;
}

Played Play(Session& s, const std::vector<Step>& steps, const Kind& kind, int nth,
            const std::function<void(const StepResult&)>& report) {
  Played p;
  // The table is opened before the fault is armed, so opening is not among the changes counted
  // below. A table that does not open gives no steps and reached false.
  if (s.Open() <= 0) return p;
  FaultFileSystem& faults = s.Faults();
  switch (kind.fault) {
    case FaultKind::kStaysFull: faults.StayFullFrom(nth, 0, kind.disk); break;
    case FaultKind::kShortThenFull: faults.StayFullFrom(nth, 100, kind.disk); break;
    case FaultKind::kOneIoError: faults.FailOnceAt(nth, static_cast<int32_t>(plat::os::kErrorIoDevice)); break;
    case FaultKind::kOneNoRoom: faults.FailOnceAt(nth, static_cast<int32_t>(plat::os::kErrorDiskFull)); break;
  }
  const int changes_before = faults.Changes();
  for (size_t i = 0; i < steps.size(); ++i) {
    const int injected = faults.Injected();
    const int injected_here = FaultFileSystem::InjectedOnThisThread();
    // The result starts at -1, so a step that raises counts as failed.
    StepResult r{static_cast<int>(i), -1, false, false};
    try {
      r.result = steps[i].run(s);
    } catch (const std::exception&) {
      r.raised = true;
    }
    r.faulted = faults.Injected() != injected;
    // Kept apart from r.faulted, which also sees faults on other threads. UnreportedFailures
    // blames a step only for a fault on the thread that ran it.
    r.faulted_here = FaultFileSystem::InjectedOnThisThread() != injected_here;
    p.steps.push_back(r);
    if (report) report(r);
    // Ends at the first step that met the fault and failed. After a single lack of room the
    // remaining steps still run, and a step that succeeded in spite of a fault does not stop the
    // run.
    if (r.faulted && r.result < 0 && kind.fault != FaultKind::kOneNoRoom) break;
  }
  // False when the steps made fewer than nth changes: with nth 50 and 49 changes, the failure
  // point lies past the end.
  p.reached = faults.Changes() - changes_before >= nth;
  return p;
}

void Expected::Apply(const Step& step) {
  step.effect(without);
  step.effect(with);
}

// A success goes into both states, the first failure with a fault only into the second, and other
// failures into neither. If A succeeds, B fails on the fault and C succeeds, the table may hold A
// and C, or A, B and C.
Expected Expect(const std::vector<Step>& steps, const std::vector<StepResult>& played) {
  Expected e;
  e.without.indexes.insert("KEY");
  e.with = e.without;
  bool failed = false;
  for (const StepResult& r : played) {
    const Step& step = steps[static_cast<size_t>(r.step)];
    if (r.result >= 0) {
      e.Apply(step);
    } else if (r.faulted && !failed) {
      failed = true;
      step.effect(e.with);
    }
  }
  return e;
}

Findings UnreportedFailures(const std::vector<Step>& steps, const std::vector<StepResult>& played) {
  Findings f;
  for (const StepResult& r : played) {
    const std::string& name = steps[static_cast<size_t>(r.step)].name;
    if (r.raised) f.other.push_back(name + " raised an exception");
    if (r.faulted_here && r.result >= 0) f.silent.push_back(name + " returned " + std::to_string(r.result));
  }
  return f;
}

bool Findings::Empty() const { return Size(*this) == 0; }

std::string Findings::Text() const {
  std::string s;
  const std::pair<const char*, const std::vector<std::string>*> groups[] = {
      {"lost", &lost},
      {"does not open", &not_opening},
      {"twice", &twice},
      {"silent failure", &silent},
      {"check after a lack of room", &check_after_room},
      {"unsound after the repair", &unsound_repaired},
      {"other", &other}};
  for (const auto& [name, items] : groups)
    for (const std::string& item : *items) s += std::string(name) + ": " + item + "\n";
  return s;
}

void Findings::Add(const Findings& more, const std::string& where) {
  // The place is appended to each item, as in "record K1 is missing (after a crash)"; an empty one
  // adds nothing.
  const std::string at = where.empty() ? "" : " (" + where + ")";
  auto add = [&](std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const std::string& item : from) to.push_back(item + at);
  };
  add(lost, more.lost);
  add(not_opening, more.not_opening);
  add(twice, more.twice);
  add(silent, more.silent);
  add(check_after_room, more.check_after_room);
  add(unsound_repaired, more.unsound_repaired);
  add(other, more.other);
}

namespace {

Findings InspectOpened(const std::string& dir, const Kind& kind, const Expected& expected) {
  Findings f;
  // A session with its own handle and station number, so it reads the files rather than anything
  // the sessions of RunPoint hold.
  Session s(dir, 3, 300);
  View v = Look(s);
  if (!v.open_error.empty()) {
    f.not_opening.push_back(v.open_error);
    return f;
  }
  for (const std::string& key : v.twice) f.twice.push_back("record " + key);
  if (!v.problems.empty()) {
    // For these faults the table must be sound as it stands, so a problem is a finding at once.
    // For the others one repair is allowed, and only what remains after it counts.
    if (NeedsNoRepair(kind.fault)) {
      f.check_after_room.push_back(v.problems);
    } else {
      const int16_t r = Repair(s);
      if (r != 0) {
        f.unsound_repaired.push_back("the repair fails: " + std::to_string(r) + " " + s.LastError() + " (" +
                                     v.problems + ")");
        return f;
      }
      // Keys already double before the repair are in the findings; remembering them keeps the
      // second look from reporting them again.
      const std::vector<std::string> twice_before = v.twice;
      v = Look(s);
      if (!v.open_error.empty() || !v.problems.empty())
        f.unsound_repaired.push_back(v.open_error + v.problems);
      for (const std::string& key : v.twice)
        if (std::find(twice_before.begin(), twice_before.end(), key) == twice_before.end())
          f.twice.push_back("record " + key + " after the repair");
    }
  }
  // A write torn in the middle may leave the failed operation's own records
  // in any state; a lack of room leaves it whole or not at all.
  std::set<std::string> loose;
  if (!NeedsNoRepair(kind.fault)) {
    for (const TableState* state : {&expected.without, &expected.with})
      for (const auto& [key, row] : state->rows) {
        const auto a = expected.without.rows.find(key), b = expected.with.rows.find(key);
        // A key is loose when its row is in only one state or differs between them. After a failed
        // append of E3 that is E3 alone; after a failed emptying it is every row that was there.
        if (a == expected.without.rows.end() || b == expected.with.rows.end() || !(a->second == b->second))
          loose.insert(key);
      }
  }
  // Matching either state completely is enough, as the failed step may or may not have taken hold.
  // Mixtures of the two are not accepted, apart from the loose keys.
  const Findings without = Compare(v.state, expected.without, loose);
  if (without.Empty()) return f;
  const Findings with = Compare(v.state, expected.with, loose);
  if (with.Empty()) return f;
  // When neither state fits, the closer one is reported, and on a tie the state without the failed
  // step.
  f.Add(Size(with) < Size(without) ? with : without, "");
  if (f.lost.size() + f.other.size() > 0)
    f.other.push_back("found " + Show(v.state) + "; before the failed step " + Show(expected.without));
  return f;
}

}  // namespace

Findings Inspect(const std::string& dir, const Kind& kind, const Expected& expected) {
  try {
    return InspectOpened(dir, kind, expected);
  } catch (const std::exception& e) {
    Findings f;
    // Findings gathered before the exception are dropped; this one stands for the whole
    // inspection.
    f.other.push_back(std::string("the inspection raised: ") + e.what());
    return f;
  }
}

// Returns false when the run ends before change nth, and true when the point was tested or passed
// over, with the outcome in found. The template directory is only copied from.
bool RunPoint(const std::string& template_dir, const TableLevel& level, const Kind& kind, int nth, Findings& found,
              const std::function<bool(const Findings&)>& pass_over) {
  const FewerLockWaits fewer;
  testsupport::TempDir work, crash;
  CopyDir(template_dir, work.path());
  const std::vector<Step> steps = Scenario(level);
  Expected expected, closed;
  {
    Session s(work.path(), 1, 100);
    const Played played = Play(s, steps, kind, nth);
    if (!played.reached) return false;
    for (const StepResult& r : played.steps)
      if (r.faulted && found.step.empty()) found.step = steps[static_cast<size_t>(r.step)].name;
    const std::string file = Utf16ToUtf8(s.Faults().FirstFaultedFile());
    // With no separator in the name, npos + 1 wraps to 0 and the whole name is kept.
    found.file = file.substr(file.find_last_of("\\/") + 1);
    found.Add(UnreportedFailures(steps, played.steps), "");
    // Asked once the step, the file and the unreported failures are known, but before the copying
    // and inspecting. A point passed over keeps the findings made so far.
    if (pass_over && pass_over(found)) {
      found.passed_over = true;
      return true;
    }
    expected = Expect(steps, played.steps);
    // The files as a process killed right now would leave them.
    CopyDir(work.path(), crash.path());
    s.Faults().ClearFaults();
    // From here the two expectations part: closed also receives the later posts, each only if it
    // succeeded.
    closed = expected;
    // Room is back: the lock state lets another session lock and post.
    {
      Session other(work.path(), 2, 200);
      if (other.Open() <= 0) {
        found.other.push_back("another session cannot open the table: " + other.LastError());
      } else if (NeedsNoRepair(kind.fault)) {
        if (const int16_t r = Run(OtherPost(), other, found); r < 0)
          found.other.push_back("another session cannot post: " + std::to_string(r) + " " + other.LastError());
        else
          closed.Apply(OtherPost());
      } else if (const int16_t r = other.Table()->BeginWrite(true); r < 0) {
        found.other.push_back("another session cannot lock: " + std::to_string(r) + " " + other.LastError());
      } else {
        other.Table()->EndWrite();
      }
    }
    // The session goes on: the next post is stored, the close reports
    // nothing.
    if (s.Open() <= 0) {
      found.other.push_back("the table does not open again: " + s.LastError());
    } else {
      if (NeedsNoRepair(kind.fault)) {
        if (const int16_t r = Run(NextPost(), s, found); r < 0)
          found.other.push_back("the next post fails: " + std::to_string(r) + " " + s.LastError());
        else
          closed.Apply(NextPost());
      }
      // Run for all fault kinds, whether or not the next post was made. Open() above gave the step
      // a table even if the played scenario had already closed it.
      if (const int16_t r = Run(Close(), s, found); r < 0)
        found.other.push_back("the close after room came back fails: " + std::to_string(r) + " " + s.LastError());
    }
  }
  // Both sessions have ended by now, so this sees the files as the orderly close left them; the
  // second inspection sees the earlier snapshot.
  found.Add(Inspect(work.path(), kind, closed), "closed");
  found.Add(Inspect(crash.path(), kind, expected), "after a crash");
  return true;
}

}  // namespace vaz::testing_support::write_faults
