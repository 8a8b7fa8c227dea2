/*
 * Checks that FindLocalSession turns a handle from the session list into a local session and
 * raises for a handle it cannot use, then pins down the fake catalog and accessor.
 * ScopedFakeSession provides a listed session; its handle leads to the catalog, which holds
 * relations and rows and creates the accessors that edit them. Failures come back as negative
 * codes, except from FindLocalSession, which raises.
 */
#include "engine/storage/catalog_services.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/storage/fake_catalog.h"

namespace vaz {
namespace {

using testsupport::ScopedFakeSession;

// Makes distinct pointers that serve as identities, 16 for 1 and 32 for 2. No object lies behind
// them, so they must not be dereferenced.
TVazRelation* FakeRelation(uintptr_t n) { return reinterpret_cast<TVazRelation*>(n * 16); }

// A session of another kind (a remote one, say) in the same list.
class OtherSession : public TVazSession {
 public:
  bool IsOpen() const override { return true; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
};

TEST(CatalogServices, FindLocalSessionOnlyFindsLocalSessions) {
  try {
    FindLocalSession(1);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 49);
  }
  // Kept outside the block so that the handle can be tried again after its session is gone.
  int16_t handle = 0;
  {
    ScopedFakeSession fake;
    handle = fake.handle();
    IVazLocalSession& found = FindLocalSession(handle);
    EXPECT_EQ(&found, static_cast<IVazLocalSession*>(&fake.session()));
    EXPECT_EQ(found.Services()->SessionHdl(), handle);
    EXPECT_FALSE(fake.session().IsOpen());
    EXPECT_THROW(FindLocalSession(static_cast<int16_t>(handle + 1)), EVazEngine);

    int16_t other = SessionList()->AddSession(new OtherSession);
    // The handle is in the list, but its session is not a local one, so it is refused like an
    // unknown handle.
    EXPECT_THROW(FindLocalSession(other), EVazEngine);
    SessionList()->DeleteSession(other);
  }
  InitSessionList();
  EXPECT_THROW(FindLocalSession(handle), EVazEngine);
  FinalizeSessionList();
}

TEST(CatalogServices, FakeCatalogFindsRelationsAndCountsReadLocks) {
  ScopedFakeSession session;
  IVazCatalog& catalog = *FindLocalSession(session.handle()).Catalog();
  session.catalog().AddRelation(4, u"Árlista", FakeRelation(1));
  // The lookup ignores case and accents. Index 0 means not found, which is why it is not a valid
  // index.
  EXPECT_EQ(catalog.FindRltnIdx(u"ARLISTA"), 4);
  EXPECT_EQ(catalog.FindRltnIdx(u"Cikk"), 0);
  EXPECT_TRUE(catalog.IsValidRltnIdx(4));
  EXPECT_FALSE(catalog.IsValidRltnIdx(0));
  EXPECT_EQ(catalog.CalcRltnHdl(-5), -5);
  EXPECT_EQ(catalog.TryOpenTable(u"Árlista", u"", 271, false, false), 4);
  session.catalog().open_result = -94;
  EXPECT_EQ(catalog.TryOpenTable(u"Cikk", u"k", 271, true, false), -94);
  // Only the second open is recorded; the first found its relation already present and returned
  // index 4.
  ASSERT_EQ(session.catalog().open_calls.size(), 1u);
  EXPECT_EQ(session.catalog().open_calls[0].path, u"Cikk");

  TVazRltnIdxSet set = SingleRltnIdxSet(4);
  EXPECT_EQ(catalog.WaitReadFiles(set), 0);
  EXPECT_EQ(session.catalog().read_locks[4], 1);
  EXPECT_EQ(catalog.EndReadFiles(set), 0);
  EXPECT_EQ(session.catalog().read_locks[4], 0);
}

TEST(CatalogServices, FakeAccessorFollowsTheAccessorStates) {
  ScopedFakeSession session;
  session.catalog().AddRelation(1, u"Szotar", FakeRelation(2), 2);
  std::unique_ptr<IVazAccessor> a = session.catalog().CreateAccessor(FakeRelation(2), u"Dictionary_Accessor");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTag(), u"Dictionary_Accessor");
  EXPECT_EQ(a->Post(), -19);
  EXPECT_EQ(a->Edit(), -19);  // before the first record
  ASSERT_EQ(a->Append(), 0);
  // The appended record must be posted before the accessor can move.
  EXPECT_EQ(a->GotoRecord(0), -19);  // a work record is pending
  ASSERT_EQ(a->SetAsStringW(1, u"alma", false), 0);
  ASSERT_EQ(a->SetAsStringA(2, "7", false), 0);
  ASSERT_EQ(a->Post(), 0);
  EXPECT_EQ(a->State(), esBrowse);
  std::u16string s;
  ASSERT_EQ(a->GetAsString(1, s), 0);
  EXPECT_EQ(s, u"alma");
  ASSERT_EQ(a->Edit(), 0);
  ASSERT_EQ(a->SetAsStringW(1, u"körte", false), 0);
  ASSERT_EQ(a->Post(), 0);
  EXPECT_EQ((*session.catalog().Rows(1))[0], (std::vector<std::u16string>{u"körte", u"7"}));
  // Records count from 1 and there is one row, so 2 is out of range, while -1 is accepted and
  // leaves no current record.
  EXPECT_EQ(a->GotoRecord(2), -19);
  EXPECT_EQ(a->GotoRecord(-1), 0);
  EXPECT_EQ(a->RecordPtr(), nullptr);

  auto* fake = static_cast<testsupport::FakeAccessor*>(a.get());
  fake->can_insert = false;
  fake->can_modify = false;
  EXPECT_EQ(a->Append(), -34);
  // Edit needs a current record; without this move it would give -19 and not the refusal being
  // tested.
  ASSERT_EQ(a->GotoRecord(1), 0);
  EXPECT_EQ(a->Edit(), -160);
}

}  // namespace
}  // namespace vaz
