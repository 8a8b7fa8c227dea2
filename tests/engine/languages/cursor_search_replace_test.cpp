// Search and replace on a cursor. The RuzurAZ compiler compiles no
// statement blocks yet, so a factory of the test's own stands in: its
// "RuzurAZ" condition is the same text as an SQL condition (so the walk
// still follows the condition's best index), and its one statement adds
// 1000 to AR of the record being edited.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/sql_conditions.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/languages/cursor_filter_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::CursorFilterTest;
using testing_support::pAr;

class StandInFactory : public TVazLanguageFactory {
 public:
  TVazCondition* CreateCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                 const std::u16string& source) override {
    if (kind != tesRuzurAZ) return TVazLanguageFactory::CreateCondition(session, kind, source);
    return new TVazSqlCondition(source, dynamic_cast<TRazDbEnvironment*>(session.DbEnvironment()),
                                dynamic_cast<TRazContext*>(session.DbContext()));
  }
  std::string CompileStatements(TVazLocalSession&, const std::u16string& source, TVazRltnIdx rltn_idx) override {
    if (source != u"AR := AR + 1000") throw EVazEngine(25, FormatArgs{FormatArg(source)});
    compiled_for = rltn_idx;
    return "add 1000";
  }
  void RunStatements(TVazLocalSession& session, const std::string&) override {
    TVazAccessor& a = *dynamic_cast<TVazCatalog*>(session.Catalog())->GetAccessor(compiled_for);
    std::u16string ar;
    a.GetAsString(pAr, ar);
    a.SetAsStringW(pAr, Utf8ToUtf16(std::to_string(std::stoi(Utf16ToUtf8(ar)) + 1000)), false);
    ++runs;
  }
  TVazRltnIdx compiled_for = 0;
  int32_t runs = 0;
};

class CursorSearchReplace : public CursorFilterTest {
 protected:
  CursorSearchReplace() { SetLanguageFactory(&factory_); }

  std::vector<int32_t> Prices(TVazRltnIdx idx) {
    std::vector<int32_t> prices;
    TVazAccessor a(Catalog().GetRelation(idx), u"check");
    for (int16_t r = a.First(); r == 0; r = a.Next()) prices.push_back(std::stoi(Text(a, pAr)));
    return prices;
  }

  // Adds 1000 to every AR, waiting for locks a few tries instead of the
  // full wait; the code of the engine error raised, 0 when none.
  static int32_t ReplaceAllWithShortWait(TVazCursor& c) {
    const int32_t saved = LockWaitTries;
    LockWaitTries = 3;
    int32_t code = 0;
    try {
      c.SearchAndReplace(u"", u"AR := AR + 1000", nullptr, 0);
    } catch (const EVazEngine& e) {
      code = e.Code();
    }
    LockWaitTries = saved;
    return code;
  }

  StandInFactory factory_;
};

TEST_F(CursorSearchReplace, EveryMatchingRecordIsChangedOnce) {
  const TVazRltnIdx idx = MakeP(300, false);
  ASSERT_GE(Catalog().GetRelation(idx)->CreateIndex(u"AR", u"AR", false, 1000, nullptr), 0) << Error();
  TVazCursor& c = Open(idx);
  std::vector<int32_t> progress;
  const TVazCursorProgressFunc progress_func = [&](int32_t done, int32_t total) {
    progress.push_back(done * 100000 + total);
    return static_cast<int16_t>(0);
  };
  // The walk follows the index on AR while each edit raises AR beyond the
  // range's start: the records are listed before they are changed.
  EXPECT_EQ(c.SearchAndReplace(u"AR > 100", u"AR := AR + 1000", progress_func, 0), 200);
  EXPECT_EQ(factory_.runs, 200);
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= 300; ++i) expected.push_back(i > 100 ? i + 1000 : i);
  EXPECT_EQ(Prices(idx), expected);
  EXPECT_EQ(progress.back(), 10000 * 100000 + 10000);

  // Without a condition every record is visited.
  EXPECT_EQ(c.SearchAndReplace(u"", u"AR := AR + 1000", nullptr, 0), 300);
  EXPECT_EQ(Prices(idx)[0], 1001);
  EXPECT_FALSE(Catalog().GetAccessor(idx)->IsFiltered());
}

TEST_F(CursorSearchReplace, FailuresRaise) {
  const TVazRltnIdx idx = MakeP(20, false);
  TVazCursor& c = Open(idx);
  EXPECT_THROW(c.SearchAndReplace(u"AR >", u"AR := AR + 1000", nullptr, 0), EVazEngine);
  EXPECT_THROW(c.SearchAndReplace(u"", u"AR := ", nullptr, 0), EVazEngine);

  // Another table object of the file (its own lock-file handle, as another
  // process would have) holds the write lock.
  {
    testing_support::TTableSession other(dir_.path(), 2, 4712);
    auto held = other.Open(u"P");
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->WaitWrite(), 0);
    EXPECT_EQ(ReplaceAllWithShortWait(c), 9999);
    held->EndWrite();
    held->Close();
  }
  EXPECT_EQ(Prices(idx)[0], 1);
  EXPECT_EQ(c.SearchAndReplace(u"", u"AR := AR + 1000", nullptr, 0), 20);
}

// The same refusal when the write lock is held by another running process.
TEST_F(CursorSearchReplace, AWriteLockOfAnotherProcessRaises9999) {
  const TVazRltnIdx idx = MakeP(20, false);
  TVazCursor& c = Open(idx);
  // Nothing of this process's delayed unlocks stands in the other's way.
  auto* table = dynamic_cast<TVazBaseTable*>(Catalog().GetRelation(idx));
  ASSERT_NE(table, nullptr);
  table->Flush(0);
  table->CheckUnlock(table->UnlockTime() + kUnlockDelay);
  const std::string dir = dir_.path();
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    testing_support::TTableSession other(dir, 2, 4712);
    int16_t r = 0;
    auto held = other.Open(u"P", kAccessRights, &r);
    if (held == nullptr || held->WaitWrite() != 0) return 2;
    channel.Signal("held");
    channel.Wait();
    held->EndWrite();
    held->Close();
    return 0;
  });
  ASSERT_EQ(child.Expect(60000), "held");
  EXPECT_EQ(ReplaceAllWithShortWait(c), 9999);
  child.Send("done");
  ASSERT_EQ(child.Join(), 0);
  EXPECT_EQ(Prices(idx)[0], 1);
  EXPECT_EQ(c.SearchAndReplace(u"", u"AR := AR + 1000", nullptr, 0), 20);
  EXPECT_EQ(Prices(idx)[0], 1001);
}

}  // namespace
}  // namespace vaz
