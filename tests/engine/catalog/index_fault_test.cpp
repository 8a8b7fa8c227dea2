// Creating and removing a user index, a restructure that adds a field, and
// the close of a table written under a write lock held to the end, each run
// again and again with the disk filling up at every call the operation
// makes (a disk that refuses only new room, and one that refuses every
// change) and with one write failing (EIO) at every write it makes, on tables
// of level 1, level 2 and level 6 (heap and B+ data file). Each operation
// reports error 3 naming the file, or succeeds with all of it on disk.
// Reopened once the fault is gone, after a close and as a process killed
// right after the operation would leave it, the table lists the indexes
// that were reported made and not those reported removed, has the fields
// the last successful restructure gave it, and the check finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "platform/os/errors.h"
#include "tests/engine/catalog/fault_catalog.h"
#include "tests/engine/catalog/identity_transfer.h"
#include "tests/engine/catalog/local_catalog_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {
namespace {

using testsupport::FaultFileSystem;

struct Layout {
  const char* name;
  int16_t level;
  bool bplus;  // a first column "_XXX" puts the records in a B+ data file
};

constexpr Layout kLayouts[] = {
    {"level 1", 1, false}, {"level 2", 2, false}, {"level 6 heap", 6, false}, {"level 6 B+", 6, true}};

void AddColumns(TVazColumnDefs& defs, const Layout& layout) {
  if (layout.bplus)
    defs.Add(new TVazRecordIdColumnDef(u"_XXX", TVazDataType::GetDataType(ctRecordId, false, layout.level), 0, u""));
  defs.Add(u"KEY", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", layout.level), 0);
  defs.Add(u"NUM", TVazDataType::GetDataType(ctInt16, false, layout.level), 0);
  defs.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", layout.level), 0);
}

using Opened = TFaultCatalog;

int16_t KeyField(const Layout& layout) { return layout.bplus ? 2 : 1; }

int16_t Append(Opened& o, const Layout& layout, const std::string& key, int memo_length) {
  TVazAccessor a(o.catalog->GetRelation(o.t), u"append");
  int16_t r = a.Append();
  if (r < 0) return r;
  a.SetAsStringA(KeyField(layout), key, false);
  a.SetAsStringA(KeyField(layout) + 1, std::to_string(key.size()), false);
  if (memo_length > 0) r = a.SetMemo(KeyField(layout) + 2, std::string(static_cast<size_t>(memo_length), 'm'));
  if (r >= 0) r = a.Post();
  if (r < 0) a.Cancel();
  return r;
}

// What the table holds: its user indexes, its column count and its keys.
struct State {
  std::vector<std::string> indexes;
  int32_t columns = 0;
  std::vector<std::string> keys;
  bool operator==(const State&) const = default;
};

std::string Show(const State& s) {
  std::string text = "indexes";
  for (const std::string& name : s.indexes) text += " " + name;
  text += ", " + std::to_string(s.columns) + " columns, keys";
  for (const std::string& key : s.keys) text += " " + key;
  return text;
}

// The state of the open table, and the check's findings in `problems`.
State Look(Opened& o, const Layout& layout, std::string& problems) {
  State s;
  TVazBaseTable& table = o.Table();
  for (TVazIndexNo i = 0; i < table.IndexCount(); ++i) {
    const TVazIndexFile* index_file = table.GetIndexFile(i);
    if (index_file != nullptr && index_file->Kind() == tikUser) s.indexes.push_back(Utf16ToUtf8(index_file->Name()));
  }
  std::sort(s.indexes.begin(), s.indexes.end());
  s.columns = table.ColumnCount();
  TVazAccessor a(&table, u"look");
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    std::string key;
    a.GetAsString(KeyField(layout), key);
    s.keys.push_back(key);
  }
  std::sort(s.keys.begin(), s.keys.end());
  const int16_t results = o.catalog->CheckTable(o.t, nullptr);
  if (results <= 0) {
    problems += "no check: " + o.LastError() + "; ";
  } else {
    TVazAccessor findings(o.catalog->GetRelation(results), u"findings");
    for (int16_t r = findings.First(); r == 0; r = findings.Next()) {
      std::string object, text;
      findings.GetAsString(3, object);
      findings.GetAsString(5, text);
      problems += "check: " + object + " " + text + "; ";
    }
  }
  return s;
}

// One operation: what is done before the fault is armed, the operation
// itself, and what it changes in the state the session saw before it when
// it reports success and when it fails. An operation that may fail after
// some of its writes reached the files (a close) leaves either state.
struct Operation {
  const char* name;
  std::function<void(Opened&, const Layout&)> prepare;
  std::function<int16_t(Opened&, const Layout&)> run;
  std::function<void(State&)> succeeded;
  std::function<void(State&)> failed = [](State&) {};
  bool failure_may_have_written = false;
  // A failure reported after the change was all made (a write the
  // reopened table's opening passed over) may leave it whole.
  bool failure_may_be_whole = false;
};

int16_t IndexNo(Opened& o, const char16_t* name) { return o.Table().GetIndexNo(name); }

std::vector<Operation> Operations() {
  auto make_index = [](Opened& o, const Layout&) {
    ASSERT_GE(o.Table().CreateUserIndex(u"NUMX", u"NUM", false, 0, nullptr), 0) << o.LastError();
  };
  return {
      {"creating an index", [](Opened&, const Layout&) {},
       [](Opened& o, const Layout&) -> int16_t {
         const int16_t r = o.Table().CreateUserIndex(u"NUMX", u"NUM", false, 0, nullptr);
         return r < 0 ? r : 0;
       },
       // A flush that fails after the directory reached the file (cutting
       // the file back, say) leaves the change made, and is reported.
       [](State& s) { s.indexes = {"NUMX"}; }, [](State&) {}, false, true},
      {"removing an index", make_index,
       [](Opened& o, const Layout&) { return o.Table().DeleteIndex(IndexNo(o, u"NUMX")); },
       [](State& s) { s.indexes.clear(); }, [](State&) {}, false, true},
      {"a restructure adding a field", make_index,
       [](Opened& o, const Layout& layout) {
         TVazBaseTable& table = o.Table();
         TVazColumnDefs columns;
         for (int32_t i = 0; i < table.ColumnCount(); ++i) columns.Add(table.ColumnDefs()->GetColumnDef(i)->Clone());
         columns.Add(u"UJ", TVazDataType::GetDataType(ctInt16, false, layout.level), 0);
         return o.catalog->AlterTable(o.t, u"", temNone, u"", layout.level, 1000, columns, nullptr, nullptr, nullptr,
                                      Identity(static_cast<int16_t>(table.ColumnCount())), nullptr);
       },
       [](State& s) { ++s.columns; }, [](State&) {}, false, true},
      {"closing a table written under a write lock",
       [](Opened& o, const Layout& layout) {
         ASSERT_EQ(o.Table().WaitWrite(), 0) << o.LastError();
         for (const char* key : {"W1", "W2", "W3"}) ASSERT_GE(Append(o, layout, key, 700), 0) << o.LastError();
       },
       [](Opened& o, const Layout&) { return o.catalog->TryCloseRelation(o.t, true, true); },
       // The rows written under the lock reach the files with the close,
       // which cannot take back what it wrote before a write failed.
       [](State&) {},
       [](State& s) { std::erase_if(s.keys, [](const std::string& key) { return key[0] == 'W'; }); }, true},
  };
}

struct Kind {
  const char* name;
  bool stays_full;
  FaultFileSystem::FullDisk disk = FaultFileSystem::FullDisk::kEveryChange;
};

class IndexFault : public LocalCatalogTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    const Layout& layout = GetParam();
    TVazCatalog& catalog = OpenCatalog();
    TVazColumnDefs columns;
    AddColumns(columns, layout);
    ASSERT_EQ(catalog.CreateTable(u"T", u"", temNone, u"", layout.level, 1000, columns, nullptr, nullptr, nullptr,
                                  nullptr, rfmAll, nullptr),
              0)
        << LastErrorText();
    catalog.Close();
    Opened o(session_.Dir(), 100);
    ASSERT_GT(o.t, 0) << o.LastError();
    for (int i = 0; i < 12; ++i)
      ASSERT_GE(Append(o, layout, "K" + std::to_string(i), i % 3 == 0 ? 0 : 90 * i), 0) << o.LastError();
  }

  // The state the operation starts from.
  State Initial(const Operation& operation) {
    testsupport::TempDir work;
    std::filesystem::copy(session_.Dir(), work.path(), std::filesystem::copy_options::recursive);
    Opened o(work.path(), 100);
    operation.prepare(o, GetParam());
    std::string problems;
    const State s = Look(o, GetParam(), problems);
    EXPECT_EQ(problems, "");
    return s;
  }

  // Runs the operation with the nth call failing: false when the operation
  // ended before that call.
  bool RunFailingAt(const Operation& operation, const Kind& kind, int nth, const State& before) {
    const Layout& layout = GetParam();
    testsupport::TempDir work, crash;
    std::filesystem::copy(session_.Dir(), work.path(), std::filesystem::copy_options::recursive);
    int16_t result = 0;
    {
      Opened o(work.path(), 100, true);
      if (o.t <= 0) {
        ADD_FAILURE() << o.LastError();
        return false;
      }
      operation.prepare(o, layout);
      if (::testing::Test::HasFatalFailure()) return false;
      if (kind.stays_full)
        o.faults.StayFullFrom(nth, 0, kind.disk);
      else
        o.faults.Fail(FaultFileSystem::Op::kWrite, static_cast<int32_t>(plat::os::kErrorIoDevice), 1, nth - 1);
      const int writes_before = o.faults.Calls(FaultFileSystem::Op::kWrite);
      const int injected_before = FaultFileSystem::InjectedOnThisThread();
      result = operation.run(o, layout);
      // A call the fault failed is the operation's failure to report; for a
      // restructure a single failed write is too, even one a later try of
      // its own made good (a lock its reopened table could not lower or take
      // for an index file).
      const std::string name = operation.name;
      if (FaultFileSystem::InjectedOnThisThread() != injected_before) {
        EXPECT_LT(result, 0) << "a failed write passed as success";
      }
      // A restructure leaves no old file aside and no redo log behind,
      // whether it failed or not.
      if (name == "a restructure adding a field")
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
          EXPECT_EQ(entry.path().filename().string().find("~old"), std::string::npos) << entry.path();
          EXPECT_NE(entry.path().extension().string(), ".vazr") << entry.path();
        }
      // The files as a process killed right now would leave them.
      std::filesystem::copy(work.path(), crash.path(), std::filesystem::copy_options::recursive |
                                                           std::filesystem::copy_options::overwrite_existing);
      const bool hit = kind.stays_full ? o.faults.IsFull()
                                       : o.faults.Calls(FaultFileSystem::Op::kWrite) - writes_before >= nth;
      o.faults.ClearFaults();
      if (!hit) {
        EXPECT_EQ(result, 0) << o.LastError();
        return false;
      }
      if (result < 0) {
        EXPECT_EQ(o.session.Services().LastErrorCode(), 3) << o.LastError();
        EXPECT_NE(o.LastError().find(work.path()), std::string::npos) << o.LastError();
      }
    }
    // Reopened after a close, and as a crash right after the operation left it.
    Expect(operation, work.path(), 200, result, before);
    SCOPED_TRACE("after a crash");
    Expect(operation, crash.path(), 300, result, before);
    return true;
  }

  void Expect(const Operation& operation, const std::string& dir, uint32_t station, int16_t result,
              const State& before) {
    const Layout& layout = GetParam();
    Opened o(dir, station);
    if (o.t <= 0) {
      ADD_FAILURE() << "the table does not open: " << o.LastError();
      return;
    }
    std::string problems;
    State found = Look(o, layout, problems);
    if (result < 0 && operation.failure_may_have_written && !problems.empty()) {
      // A flush cut short between a data file and its indexes (which a disk
      // that refuses even the room it set aside can do) leaves the indexes
      // behind the records: the repair mends them.
      TVazBaseTable& table = o.Table();
      const int16_t repaired =
          o.catalog->AlterTable(o.t, u"", temNone, u"", layout.level, 1000, *table.ColumnDefs(), nullptr, nullptr,
                                nullptr, Identity(static_cast<int16_t>(table.ColumnCount())), nullptr);
      EXPECT_EQ(repaired, 0) << problems << o.LastError();
      if (repaired < 0) return;
      problems.clear();
      found = Look(o, layout, problems);
    }
    EXPECT_EQ(problems, "");
    State expected = before;
    (result == 0 ? operation.succeeded : operation.failed)(expected);
    State written = before;
    operation.succeeded(written);
    if (result < 0 && (operation.failure_may_have_written || operation.failure_may_be_whole) && found == written)
      expected = written;
    EXPECT_EQ(Show(found), Show(expected)) << "result " << result;
  }

  void RunEveryFailurePoint(const char* name) {
    for (const Operation& operation : Operations()) {
      if (std::string(operation.name) != name) continue;
      const State before = Initial(operation);
      if (HasFailure()) return;
      for (const Kind& kind : {Kind{"disk stays full", true, FaultFileSystem::FullDisk::kNewRoomOnly},
                                Kind{"disk stays full, every change failing", true}, Kind{"one EIO", false}}) {
        SCOPED_TRACE(kind.name);
        int nth = 1;
        for (; nth < 1000; ++nth) {
          SCOPED_TRACE("call " + std::to_string(nth));
          if (!RunFailingAt(operation, kind, nth, before)) break;
          if (HasFailure()) return;
        }
        EXPECT_GT(nth, 1) << "the operation never made such a call";
        std::printf("%s, %s, %s: %d failure points\n", GetParam().name, name, kind.name, nth - 1);
      }
    }
  }
};

TEST_P(IndexFault, CreatingAnIndex) { RunEveryFailurePoint("creating an index"); }
TEST_P(IndexFault, RemovingAnIndex) { RunEveryFailurePoint("removing an index"); }
TEST_P(IndexFault, ARestructureAddingAField) { RunEveryFailurePoint("a restructure adding a field"); }
TEST_P(IndexFault, ClosingATableWrittenUnderAWriteLock) {
  RunEveryFailurePoint("closing a table written under a write lock");
}

INSTANTIATE_TEST_SUITE_P(Levels, IndexFault, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           std::string name = info.param.name;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// The old levels' index-name area holds one name at level 1: a second user
// index is refused, not made and then lost at the next opening.
TEST_F(LocalCatalogTest, ASecondUserIndexAtLevelOneIsRefused) {
  const Layout layout = kLayouts[0];
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  AddColumns(columns, layout);
  TVazNamedDefs indexes;
  indexes.Add(new TVazSortDef(u"KEYX", u"KEY", false, false));
  ASSERT_EQ(catalog.CreateTable(u"T", u"", temNone, u"", 1, 1000, columns, nullptr, nullptr, nullptr, &indexes,
                                rfmAll, nullptr),
            0)
      << LastErrorText();
  catalog.Close();
  {
    Opened o(session_.Dir(), 100);
    ASSERT_GT(o.t, 0) << o.LastError();
    ASSERT_GE(Append(o, layout, "K1", 100), 0) << o.LastError();
    EXPECT_EQ(o.Table().CreateUserIndex(u"NUMX", u"NUM", false, 0, nullptr), -67);
    EXPECT_EQ(o.session.Services().LastErrorCode(), 67);
    EXPECT_FALSE(session_.Exists("NUMX.ind"));
  }
  Opened o(session_.Dir(), 200);
  ASSERT_GT(o.t, 0) << o.LastError();
  std::string problems;
  State s = Look(o, layout, problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(Show(s), "indexes KEYX, 3 columns, keys K1");
  // The table can still be restructured.
  TVazColumnDefs more;
  AddColumns(more, layout);
  more.Add(u"UJ", TVazDataType::GetDataType(ctInt16, false, 1), 0);
  EXPECT_EQ(o.catalog->AlterTable(o.t, u"", temNone, u"", 1, 1000, more, nullptr, nullptr, nullptr, Identity(3),
                                  nullptr),
            0)
      << o.LastError();
  s = Look(o, layout, problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(Show(s), "indexes KEYX, 4 columns, keys K1");
}

}  // namespace
}  // namespace vaz::testing_support
