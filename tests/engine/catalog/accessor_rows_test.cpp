// A selection in record order reads the records many at a time: over more
// records than one read holds, plain and encrypted at the newest level and
// plain at an older one, it selects what a record by record reading
// selects, ends on the last record, and a record being edited is still
// judged by its edited values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/virtual_relation.h"
#include "tests/engine/catalog/accessor_fixture.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TIndexSpec;
using testing_support::TPredicateCondition;
using testing_support::TTableOptions;
using testing_support::TTableSession;

// More rows than one read of 64 KB holds at this record size.
constexpr int32_t kRows = 7000;
constexpr int16_t fN = 1;

// The kept file lock of a table goes, as the unlock thread lets it go.
void Release(TVazBaseTable& t) { t.CheckUnlock(t.UnlockTime() + kUnlockDelay); }

// How a walk reads the records it comes to: by the accessor's own read;
// copied out first, as the table component's walk reads them (straight
// from the records read ahead, where they hold them); or as text, which
// reads a record read ahead where it lies, without copying it.
enum class TWalkRead { Own, CopiedOut, InPlace };
const TWalkRead kWalkReads[] = {TWalkRead::Own, TWalkRead::CopiedOut, TWalkRead::InPlace};
const char* WalkReadName(TWalkRead read) {
  switch (read) {
    case TWalkRead::Own: return "";
    case TWalkRead::CopiedOut: return ", each record copied out";
    case TWalkRead::InPlace: return ", each record read in place";
  }
  return "";
}

// The integer column `column` of the walker's current record, read as
// `read` says; the accessor's own read of it after that must agree.
int32_t ReadWalked(TVazAccessor& walker, const TVazRelation& relation, int16_t column, TWalkRead read) {
  int32_t own = 0;
  int32_t first = 0;
  switch (read) {
    case TWalkRead::Own:
      EXPECT_TRUE(walker.ReadInt32(column, own));
      return own;
    case TWalkRead::CopiedOut: {
      std::vector<uint8_t> copy(static_cast<size_t>(relation.RecordSize()));
      walker.CopyCurrentRecord(copy.data(), copy.size());
      relation.GetInt32(copy.data(), column, first);
      break;
    }
    case TWalkRead::InPlace: {
      std::u16string text;
      EXPECT_EQ(walker.GetAsString(column, text), 1);
      first = std::stoi(Utf16ToUtf8(text));
      // A reference into the current buffer finds the record there.
      EXPECT_EQ(walker.GetDataType(column)->GetInteger(walker.GetField(column)), first);
      break;
    }
  }
  EXPECT_TRUE(walker.ReadInt32(column, own));
  EXPECT_EQ(own, first) << "record " << walker.RecordNo();
  return first;
}

// The reads of the current record after a change of the table, each in
// its own way, find the same record.
void ExpectReadsAgree(TVazAccessor& walker, const TVazRelation& relation, int16_t column) {
  std::u16string text;
  EXPECT_EQ(walker.GetAsString(column, text), 1);
  std::vector<uint8_t> copy(static_cast<size_t>(relation.RecordSize()));
  walker.CopyCurrentRecord(copy.data(), copy.size());
  int32_t copied = 0;
  relation.GetInt32(copy.data(), column, copied);
  int32_t own = 0;
  EXPECT_TRUE(walker.ReadInt32(column, own));
  EXPECT_EQ(Utf16ToUtf8(text), std::to_string(own)) << "record " << walker.RecordNo();
  EXPECT_EQ(copied, own) << "record " << walker.RecordNo();
}

// Record `rec_no` of `t` gets `value` in the integer column `column`.
void ReplaceInt(TTableSession& session, TVazBaseTable& t, int32_t rec_no, int16_t column, int32_t value) {
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  ASSERT_EQ(t.ReadRecord(rec_no, rec.data()), 0);
  const std::vector<uint8_t> orig = rec;
  t.SetInt32(rec.data(), column, value, false);
  ASSERT_EQ(t.ReplaceRecord(rec.data(), orig.data(), nullptr, rec_no), 0) << session.LastError();
}

class AccessorRows : public ::testing::TestWithParam<std::tuple<int16_t, bool>> {
 protected:
  void SetUp() override {
    // Each record is encrypted on its own; a read of many decrypts each.
    TTableOptions options;
    options.Capacity = kRows;
    if (std::get<1>(GetParam())) {
      options.Encryption = temBlowfish;
      options.Key = u"titkos";
    }
    table = session.Create(u"R", std::get<0>(GetParam()), {{u"N", ctLongInt}, {u"W", ctWideString, 10}}, {}, options);
    ASSERT_NE(table, nullptr) << session.LastError();
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t i = 1; i <= kRows; ++i) {
      ASSERT_EQ(table->InitRecord(rec.data(), false), 0);
      table->SetInt32(rec.data(), fN, i * 7 % 1000, false);
      ASSERT_EQ(table->SetAsStringW(rec.data(), 2, false, u"w" + Utf8ToUtf16(std::to_string(i))), 0);
      ASSERT_EQ(table->AppendRecord(rec.data(), nullptr), i) << session.LastError();
    }
  }

  int32_t N(const void* rec) const {
    int32_t n = 0;
    table->GetInt32(rec, fN, n);
    return n;
  }
  // The records whose N is below 100, each read on its own.
  std::vector<int32_t> OneByOne() {
    std::vector<int32_t> found;
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t r = 1; r <= kRows; ++r) {
      EXPECT_EQ(table->ReadRecord(r, rec.data()), 0);
      if (N(rec.data()) < 100) found.push_back(r);
    }
    return found;
  }
  static std::vector<int32_t> Listed(const TVazBookmarkList& list) {
    std::vector<int32_t> got(static_cast<size_t>(list.Count()));
    list.WriteTo(got.data());
    return got;
  }

  TTableSession session;
  std::unique_ptr<TVazBaseTable> table;
};

TEST_P(AccessorRows, SelectAsRecordByRecordAndEndOnTheLast) {
  TVazAccessor a(table.get(), u"a");
  TPredicateCondition below([this](const void* rec) { return N(rec) < 100; });
  TVazBookmarkList list(100);
  a.AppendBookmarks(below, nullptr, list);
  const std::vector<int32_t> expected = OneByOne();
  ASSERT_EQ(expected.size(), size_t{700});
  EXPECT_EQ(Listed(list), expected);
  EXPECT_EQ(a.RecordNo(), kRows);
  EXPECT_EQ(a.AccessType(), tatRecordNo);
}

TEST_P(AccessorRows, ARecordBeingEditedIsJudgedByItsEditedValues) {
  TVazAccessor a(table.get(), u"a");
  // Record 2 holds 14: edited to 500, it no longer passes.
  ASSERT_EQ(a.GotoRecord(2), 0);
  ASSERT_EQ(a.Edit(), 0) << session.LastError();
  a.SetAsStringW(fN, u"500", false);
  TPredicateCondition below([this](const void* rec) { return N(rec) < 100; });
  TVazBookmarkList list(100);
  a.AppendBookmarks(below, nullptr, list);
  std::vector<int32_t> expected = OneByOne();
  ASSERT_EQ(expected[1], 2);
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Listed(list), expected);
  a.Cancel();
}

// A walk in record order reads records ahead of where it is. Whatever
// changes the stored records while it runs, each record it comes to reads
// as it is stored then.
TEST_P(AccessorRows, AWalkReadsEachRecordAsStoredThoughRecordsChangeOnTheWay) {
  // Opened again with its lock file, as tables are shared.
  table.reset();
  int16_t opened = 0;
  table = session.Open(u"R", kAccessRights, &opened, false, std::get<1>(GetParam()) ? u"titkos" : u"",
                       std::get<0>(GetParam()));
  ASSERT_NE(table, nullptr) << opened << " " << session.LastError();
  TTableSession other(session.Dir(), 2, 4712);
  std::unique_ptr<TVazBaseTable> other_table = other.Open(u"R", kAccessRights, &opened, false,
                                                          std::get<1>(GetParam()) ? u"titkos" : u"",
                                                          std::get<0>(GetParam()));
  ASSERT_NE(other_table, nullptr) << opened << " " << other.LastError();
  const auto release = Release;
  // Record `rec_no` of `t` gets N = n.
  auto replace = [&](TVazBaseTable& t, int32_t rec_no, int32_t n) { ReplaceInt(session, t, rec_no, fN, n); };
  TVazAccessor other_accessor(table.get(), u"b");
  int32_t bump = 0;
  struct TCase {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<TCase> cases{
      {"replaced in the table, within the records read ahead", [&] { replace(*table, 12, 100001 + bump); }},
      {"replaced in the table, further on", [&] { replace(*table, 300, 100002 + bump); }},
      {"edited through another accessor",
       [&] {
         ASSERT_EQ(other_accessor.GotoRecord(11), 0);
         ASSERT_EQ(other_accessor.Edit(), 0) << session.LastError();
         other_accessor.SetAsStringW(fN, Utf8ToUtf16(std::to_string(100003 + bump)), false);
         ASSERT_EQ(other_accessor.Post(), 0) << session.LastError();
       }},
      {"deleted (the last record takes its place)",
       [&] {
         ASSERT_EQ(other_accessor.GotoRecord(11), 0);
         ASSERT_EQ(other_accessor.DeleteRecord(), 0) << session.LastError();
       }},
      {"appended",
       [&] {
         ASSERT_EQ(other_accessor.Append(), 0) << session.LastError();
         other_accessor.SetAsStringW(fN, Utf8ToUtf16(std::to_string(100004 + bump)), false);
         ASSERT_EQ(other_accessor.Post(), 0) << session.LastError();
       }},
      {"written by another session",
       [&] {
         release(*table);
         replace(*other_table, 12, 100005 + bump);
         release(*other_table);
       }},
  };
  // An alias of the table reads its records ahead as the table does.
  TVazVirtualRelation alias(&session.Services(), u"Q", table.get());
  ASSERT_EQ(alias.Open(false), 0) << session.LastError();
  ASSERT_EQ(alias.Setup(false), 0);
  // Each case runs once for each way of reading: its values differ by
  // `bump` then, so that the change is a change again.
  for (const TWalkRead read : kWalkReads) {
    bump = 10 * static_cast<int32_t>(read);
    for (TVazRelation* walked_relation :
         {static_cast<TVazRelation*>(table.get()), static_cast<TVazRelation*>(&alias)}) {
      for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (walked_relation == &alias ? ", through an alias" : "") +
                     WalkReadName(read));
        TVazAccessor walker(walked_relation, u"a");
        std::vector<int32_t> walked;
        for (int16_t r = walker.First(); r == 0; r = walker.Next()) {
          walked.push_back(ReadWalked(walker, *walked_relation, fN, read));
          if (HasFailure()) return;
          if (walker.RecordNo() == 10) {
            c.change();
            if (HasFatalFailure()) return;
            ExpectReadsAgree(walker, *walked_relation, fN);
          }
        }
        // Each record read on its own now.
        std::vector<int32_t> stored;
        std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
        for (int32_t r = 1; r <= table->RecordCount(); ++r) {
          ASSERT_EQ(table->ReadRecord(r, rec.data()), 0);
          stored.push_back(N(rec.data()));
        }
        EXPECT_EQ(walked, stored);
      }
    }
  }
}

// A table of kKeyedRows records, three a key (K), the keys rising with the
// record numbers, and V the record number; opened again with its lock file,
// as tables are shared, and opened by a second session too, whose file lock
// is let go.
constexpr int32_t kKeyedRows = 900;
constexpr int16_t fK = 1;
constexpr int16_t fV = 2;
class AccessorIndexWalk : public ::testing::Test {
 protected:
  TTableSession session;
  std::unique_ptr<TVazBaseTable> table;
  TTableSession other{session.Dir(), 2, 4712};
  std::unique_ptr<TVazBaseTable> other_table;
  TVazIndexNo index_no = -1;

  void SetUp() override {
    TTableOptions options;
    options.Capacity = kKeyedRows * 2;
    {
      std::unique_ptr<TVazBaseTable> made =
          session.Create(u"K", 6, {{u"K", ctLongInt}, {u"V", ctLongInt}}, {TIndexSpec(u"KIDX", u"K")}, options);
      ASSERT_NE(made, nullptr) << session.LastError();
      std::vector<uint8_t> rec(static_cast<size_t>(made->RecordSize()));
      for (int32_t i = 1; i <= kKeyedRows; ++i) {
        ASSERT_EQ(made->InitRecord(rec.data(), false), 0);
        made->SetInt32(rec.data(), fK, i / 3, false);
        made->SetInt32(rec.data(), fV, i, false);
        ASSERT_EQ(made->AppendRecord(rec.data(), nullptr), i) << session.LastError();
      }
    }
    int16_t opened = 0;
    table = session.Open(u"K", kAccessRights, &opened);
    ASSERT_NE(table, nullptr) << opened << " " << session.LastError();
    other_table = other.Open(u"K", kAccessRights, &opened);
    ASSERT_NE(other_table, nullptr) << opened << " " << other.LastError();
    index_no = static_cast<TVazIndexNo>(table->GetIndexNo(u"KIDX"));
    ASSERT_GE(index_no, 0);
    Release(*other_table);
  }
  // Each record as stored now: key, record number, V, in index order.
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Stored() const {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> stored;
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t n = 1; n <= table->RecordCount(); ++n) {
      EXPECT_EQ(table->ReadRecord(n, rec.data()), 0);
      int32_t k = 0;
      int32_t v = 0;
      table->GetInt32(rec.data(), fK, k);
      table->GetInt32(rec.data(), fV, v);
      stored.emplace_back(k, n, v);
    }
    std::sort(stored.begin(), stored.end());
    return stored;
  }
  // Record `rec_no` of `t` gets `value` in `column`, written by `t`'s session.
  void Replace(TVazBaseTable& t, int32_t rec_no, int16_t column, int32_t value) {
    ReplaceInt(&t == table.get() ? session : other, t, rec_no, column, value);
  }
};

// A walk along an index reads entries ahead of where it stands, and the
// records of an index in the order they were appended ahead too. Whatever
// changes the table while it runs, each step goes on from the entry it
// stands on to its successor in the index as stored then, and reads the
// record as stored then.
TEST_F(AccessorIndexWalk, EachStepGoesOnAlongTheIndexAsStoredThoughItChangesOnTheWay) {
  auto key = [&](const void* rec) {
    int32_t k = 0;
    table->GetInt32(rec, fK, k);
    return k;
  };
  auto replace = [&](TVazBaseTable& t, int32_t rec_no, int32_t k) { Replace(t, rec_no, fK, k); };
  TVazAccessor other_accessor(table.get(), u"b");
  int32_t bump = 0;
  struct TCase {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<TCase> cases{
      {"a record read ahead moves to the end", [&] { replace(*table, 12, 100001 + bump); }},
      {"a record further on moves before the walk", [&] { replace(*table, 300, 0); }},
      {"a record before the walk moves just after it", [&] { replace(*table, 2, 4); }},
      {"deleted through another accessor (the last record takes its place)",
       [&] {
         ASSERT_EQ(other_accessor.GotoRecord(11), 0);
         ASSERT_EQ(other_accessor.DeleteRecord(), 0) << session.LastError();
       }},
      {"appended just after the walk",
       [&] {
         ASSERT_EQ(other_accessor.Append(), 0) << session.LastError();
         other_accessor.SetAsStringW(fK, u"4", false);
         ASSERT_EQ(other_accessor.Post(), 0) << session.LastError();
       }},
      {"written by another session",
       [&] {
         Release(*table);
         replace(*other_table, 13, 100002 + bump);
         Release(*other_table);
       }},
  };
  using TStep = std::pair<int32_t, int32_t>;  // key, record number
  // Each way of reading goes round once; the values the changes write
  // differ by `bump`.
  for (const TWalkRead read : kWalkReads) {
    bump = 10 * static_cast<int32_t>(read);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + WalkReadName(read));
      TVazAccessor walker(table.get(), u"a");
      walker.SetAccess(index_no, false);
      std::vector<TStep> walked;
      std::vector<TStep> expected;
      for (int16_t r = walker.First(); r == 0; r = walker.Next()) {
        walked.emplace_back(ReadWalked(walker, *table, fK, read), walker.RecordNo());
        if (::testing::Test::HasFailure()) return;
        if (walker.RecordNo() == 10) {
          expected = walked;
          c.change();
          if (::testing::Test::HasFatalFailure()) return;
          ExpectReadsAgree(walker, *table, fK);
          // From here on: the entries after the current one as stored now.
          std::vector<TStep> stored;
          std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
          for (int32_t n = 1; n <= table->RecordCount(); ++n) {
            ASSERT_EQ(table->ReadRecord(n, rec.data()), 0);
            stored.emplace_back(key(rec.data()), n);
          }
          std::sort(stored.begin(), stored.end());
          for (const TStep& step : stored)
            if (step > walked.back()) expected.push_back(step);
        }
      }
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(walked, expected);
    }
  }
}

// A walk along an index that posts the record it stands on goes on with
// what it read ahead only where that post was all that changed the table
// since: the posted record reads as stored, and each step after it comes
// to the record, with the values, that a fresh walk from the posted
// record's entry comes to.
TEST_F(AccessorIndexWalk, APostOfTheWalkedRecordLeavesTheWalkAsStored) {
  TVazAccessor other_accessor(table.get(), u"b");
  // The accessor's current record gets `value` in `column`, posted.
  auto post = [&](TVazAccessor& a, int16_t column, int32_t value) {
    ASSERT_EQ(a.Edit(), 0) << session.LastError();
    a.WriteInt32(column, value, false);
    ASSERT_EQ(a.Post(), 0) << session.LastError();
  };
  struct TCase {
    const char* name;
    std::function<void(TVazAccessor& walker)> change;
  };
  const std::vector<TCase> cases{
      {"a value posted", [&](TVazAccessor& w) { post(w, fV, 100001); }},
      {"two values posted one after the other",
       [&](TVazAccessor& w) {
         post(w, fV, 100002);
         post(w, fV, 100003);
       }},
      {"a key posted that moves the record further on", [&](TVazAccessor& w) { post(w, fK, 250); }},
      {"a key posted that moves the record before the walk", [&](TVazAccessor& w) { post(w, fK, 0); }},
      {"a record read ahead changed by another accessor, then a value posted",
       [&](TVazAccessor& w) {
         ASSERT_EQ(other_accessor.GotoRecord(11), 0);
         post(other_accessor, fV, 100004);
         post(w, fV, 100005);
       }},
      {"a record read ahead moved by another accessor, then a value posted",
       [&](TVazAccessor& w) {
         ASSERT_EQ(other_accessor.GotoRecord(11), 0);
         post(other_accessor, fK, 100006);
         post(w, fV, 100007);
       }},
      {"records read ahead changed by another session, then a value posted",
       [&](TVazAccessor& w) {
         Release(*table);
         Replace(*other_table, 11, fV, 100008);
         Replace(*other_table, 12, fK, 100009);
         Release(*other_table);
         post(w, fV, 100010);
       }},
  };
  using TStep = std::tuple<int32_t, int32_t, int32_t>;  // key, record number, V
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVazAccessor walker(table.get(), u"a");
    walker.SetAccess(index_no, false);
    auto here = [&] {
      int32_t k = 0;
      int32_t v = 0;
      EXPECT_TRUE(walker.ReadInt32(fK, k));
      EXPECT_TRUE(walker.ReadInt32(fV, v));
      return TStep{k, walker.RecordNo(), v};
    };
    std::vector<TStep> walked;
    std::vector<TStep> expected;
    for (int16_t r = walker.First(); r == 0; r = walker.Next()) {
      walked.push_back(here());
      if (walker.RecordNo() != 10) continue;
      expected = walked;
      c.change(walker);
      if (::testing::Test::HasFatalFailure()) return;
      const std::vector<TStep> stored = Stored();
      const TStep posted = here();
      ASSERT_NE(std::find(stored.begin(), stored.end(), posted), stored.end());
      for (const TStep& step : stored)
        if (step > posted) expected.push_back(step);
    }
    ASSERT_GT(expected.size(), size_t{10});
    EXPECT_EQ(walked, expected);
    // The next case finds the records as they were made.
    for (const int32_t n : {10, 11, 12}) {
      Replace(*table, n, fK, n / 3);
      Replace(*table, n, fV, n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndKeys, AccessorRows,
                         ::testing::Values(std::tuple{int16_t{6}, false}, std::tuple{int16_t{6}, true},
                                           std::tuple{int16_t{4}, false}));

}  // namespace
}  // namespace vaz
