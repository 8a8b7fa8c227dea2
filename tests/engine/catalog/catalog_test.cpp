// The relation table of the catalog: indexes, closing relations that are no
// longer used, name look-ups, and the thread that lowers idle table locks.
#include "engine/catalog/catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/foundation/data_type.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/relation/memory_relation.h"

namespace vaz::testing_support {
namespace {

// An in-memory relation in record-number order.
class TPlainRelation : public TMemoryRelation {
 public:
  using TMemoryRelation::TMemoryRelation;
  TVazSortDef* GetNativeSortDef() override { return nullptr; }
};

// The pointer returned is raw and the relation is already open. Callers hand it to AddRelation or
// SetRelationAt, after which it belongs to the catalog until DetachRelation gives it back.
TMemoryRelation* MemoryRelation(TVazServices& services, const std::u16string& name) {
  auto* relation = new TPlainRelation(&services, name, 6);
  relation->AddColumn(CreateColumnDef(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0));
  relation->Open(false);
  return relation;
}

using CatalogRelations = CatalogTest;

TEST_F(CatalogRelations, TablesTakeTheLowestFreeIndex) {
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) MakeTable(name);
  TVazCatalog& catalog = OpenCatalog();
  // Indexes start at 1. OpenTable and AddRelation return the index on success and a negated error
  // code on failure, so 0 is free to mean "no relation" in the look-ups.
  EXPECT_EQ(catalog.OpenTable(u"A", u"", kAccessRights, true, false, false), 1);
  EXPECT_EQ(catalog.OpenTable(u"B", u"", kAccessRights, true, false, false), 2);
  EXPECT_EQ(catalog.OpenTable(u"C", u"", kAccessRights, true, false, false), 3);
  EXPECT_EQ(catalog.MaxRltnIdx(), 3);
  EXPECT_EQ(catalog.RelationCount(), 3);

  // Closing must empty the slot in several places at once: the catalog's own table, the LegalFiles
  // set, and the relation list, which is keyed by handle. A leftover in one of them would make the
  // next owner of index 2 clash with B.
  ASSERT_EQ(catalog.TryCloseRelation(2, false, true), 0);
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
  EXPECT_FALSE(HasRltnIdx(catalog.LegalFiles(), 2));
  EXPECT_EQ(RelationList()->GetRelation(catalog.CalcRltnHdl(2)), nullptr);
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 2);

  // Index 3 is still in use, so D going to 2 shows that the gap is filled before the table grows
  // to 4.
  EXPECT_EQ(catalog.OpenTable(u"D", u"", kAccessRights, true, false, false), 2);
  TVazRelation* d = catalog.GetRelation(2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RltnIdx(), 2);
  EXPECT_EQ(d->StdName(), u"D");
  EXPECT_TRUE(HasRltnIdx(catalog.LegalFiles(), 2));
  // The handle is calculated from the index alone, so the handle that stood for B now finds D. A
  // handle kept across a close therefore does not go stale by itself.
  EXPECT_EQ(RelationList()->GetRelation(catalog.CalcRltnHdl(2)), d);
  ASSERT_NE(catalog.GetAccessor(2), nullptr);
  EXPECT_EQ(catalog.GetAccessor(2)->GetTag(), u"Session_Default");
  EXPECT_EQ(catalog.GetCurrentRltnSet(), catalog.LegalFiles());
}

TEST_F(CatalogRelations, IndexLookupsOutsideTheTableGiveNothing) {
  TVazCatalog& catalog = OpenCatalog();
  // The catalog is open but holds no relations, so 1 stands for an ordinary slot that is empty,
  // while -1 and 0 can hold no relation at all. Both kinds must give the same quiet answer.
  for (TVazRltnIdx idx : {-1, 0, 1, 254, 255, 300}) {
    EXPECT_EQ(catalog.GetRelation(idx), nullptr) << idx;
    EXPECT_FALSE(catalog.IsValidRltnIdx(idx)) << idx;
    EXPECT_FALSE(catalog.IsActiveRltnIdx(idx)) << idx;
  }
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
  // Index 0 maps to handle 0, so "no relation" survives the conversion. GetRltnIdx is static: the
  // handle of 17 gives back 17 without asking a catalog.
  EXPECT_EQ(catalog.CalcRltnHdl(0), 0);
  EXPECT_EQ(TVazCatalog::GetRltnIdx(catalog.CalcRltnHdl(17)), 17);
}

// The walks over the relations end at the highest one: a relation at the
// last slot is still found, and freeing the highest lowers the bound past
// the empty slots below it.
TEST_F(CatalogRelations, WalksReachTheHighestRelationWhereverItSits) {
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Low")), 1);
  ASSERT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Gap")), 2);
  // SetRelationAt places a relation at a chosen slot where AddRelation would have picked 3. This
  // leaves two runs of empty slots, one on each side of 200, for the walks to cross.
  catalog.SetRelationAt(kMaxRltnIdx, MemoryRelation(Services(), u"Top"));
  catalog.SetRelationAt(200, MemoryRelation(Services(), u"Mid"));
  EXPECT_EQ(catalog.MaxRltnIdx(), kMaxRltnIdx);
  EXPECT_EQ(catalog.LastUsedRltnIdx(), kMaxRltnIdx);
  EXPECT_EQ(catalog.FindRltnIdx(u"Top"), kMaxRltnIdx);
  EXPECT_TRUE(HasRltnIdx(catalog.GetCurrentRltnSet(), kMaxRltnIdx));
  EXPECT_EQ(catalog.RelationCount(), 4);

  catalog.FreeRelation(2);
  EXPECT_EQ(catalog.MaxRltnIdx(), kMaxRltnIdx);
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 2);
  catalog.FreeRelation(kMaxRltnIdx);
  EXPECT_EQ(catalog.MaxRltnIdx(), 200);
  EXPECT_EQ(catalog.FindRltnIdx(u"Top"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"Mid"), 200);
  // Slot 2 was freed earlier, so the bound falls from 200 straight to 1.
  catalog.FreeRelation(200);
  EXPECT_EQ(catalog.MaxRltnIdx(), 1);
  EXPECT_EQ(catalog.FindRltnIdx(u"Mid"), 0);
  // A new relation above the highest one is still given the lowest free slot.
  EXPECT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Next")), 2);
  EXPECT_EQ(catalog.MaxRltnIdx(), 2);
  // Freeing the lower of the two first leaves the bound at 2. Freeing 2 then finds nothing beneath
  // it, and the bound goes to 0, the value for an empty table.
  catalog.FreeRelation(1);
  catalog.FreeRelation(2);
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"Low"), 0);
}

// A detached relation is the caller's: it lives on, its slot is empty and
// free again, and the relations around it keep their indexes, the highest
// one included.
TEST_F(CatalogRelations, ADetachedRelationLivesOnAndTheOthersKeepTheirSlots) {
  TVazCatalog& catalog = OpenCatalog();
  for (const char16_t* name : {u"One", u"Two", u"Three"})
    ASSERT_GT(catalog.AddRelation(MemoryRelation(Services(), name)), 0);
  catalog.SetRelationAt(kMaxRltnIdx, MemoryRelation(Services(), u"Top"));
  // The unique_ptr takes over the relation and deletes it when the test body ends, which is before
  // the fixture is torn down.
  std::unique_ptr<TVazRelation> detached(catalog.DetachRelation(2));
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->Name(), u"Two");
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
  EXPECT_EQ(catalog.FindRltnIdx(u"Two"), 0);
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"One"), 1);
  EXPECT_EQ(catalog.FindRltnIdx(u"Three"), 3);
  EXPECT_EQ(catalog.FindRltnIdx(u"Top"), kMaxRltnIdx);
  EXPECT_EQ(catalog.MaxRltnIdx(), kMaxRltnIdx);
  // Four relations were placed and one was detached. The count follows the filled slots and not
  // the highest index, which is still kMaxRltnIdx.
  EXPECT_EQ(catalog.RelationCount(), 3);
  EXPECT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Again")), 2);
}

TEST_F(CatalogRelations, The255thRelationIsRefusedUnlessATemporaryOneCanGo) {
  TVazCatalog& catalog = OpenCatalog();
  for (int i = 1; i <= kMaxRltnIdx; ++i) {
    TVazRelation* relation = MemoryRelation(Services(), u"R" + Utf8ToUtf16(std::to_string(i)));
    // Another user keeps each relation from being closed to make room.
    ASSERT_EQ(catalog.AddRelation(relation), i);
    // The catalog's own accessor plays the part of that other user, so no further objects have to
    // be kept alive. The loop at the end of the test takes these extra entries out again.
    relation->AddAccessor(catalog.GetAccessor(static_cast<TVazRltnIdx>(i)));
  }
  // With each slot filled, the answer is 0, which cannot be mistaken for an index. AddRelation
  // turns this into -94, and the last error holds the same code as a positive number.
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 0);
  EXPECT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Extra")), -94);
  EXPECT_EQ(LastError(), 94);
  EXPECT_EQ(LastErrorText(), "Cannot open more than 255 tables per session");

  // A temporary relation that nobody else uses is closed to make room.
  TVazRelation* temp = catalog.GetRelation(100);
  temp->RemoveAccessor(catalog.GetAccessor(100));
  temp->Temporary = true;
  // Slot 100 is the one that qualifies: the others still have their extra accessor and were not
  // marked temporary here. The pointer temp must not be used after this call, because its relation
  // has been closed, so the slot is looked up afresh.
  EXPECT_EQ(catalog.AddRelation(MemoryRelation(Services(), u"Extra")), 100);
  EXPECT_EQ(catalog.GetRelation(100)->StdName(), u"Extra");

  for (int i = 1; i <= kMaxRltnIdx; ++i) {
    // Slot 100 now holds Extra, which was given no additional accessor, and the one on its
    // predecessor was removed before the close.
    if (i == 100) continue;
    catalog.GetRelation(static_cast<TVazRltnIdx>(i))->RemoveAccessor(catalog.GetAccessor(static_cast<TVazRltnIdx>(i)));
  }
}

TEST_F(CatalogRelations, ARelationInUseIsNotClosed) {
  MakeTable(u"Orders");
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = catalog.OpenTable(u"Orders", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1);
  // A result of 0 means the relation may be closed. The accessor the catalog itself keeps on the
  // table does not count as a use.
  EXPECT_EQ(catalog.CheckRelationFree(idx), 0);
  {
    // A cursor's accessor on the table.
    TVazAccessor cursor(catalog.GetRelation(idx), u"Cursor");
    EXPECT_EQ(catalog.CheckRelationFree(idx), -175);
    // CheckRelationFree has just failed with the same code. Clearing the error makes sure that the
    // text checked below was set by TryCloseRelation.
    Services().ClearLastError();
    EXPECT_EQ(catalog.TryCloseRelation(idx, true, true), -175);
    EXPECT_EQ(LastErrorText(), "The table \"Orders\" is still accessed by this session");
    // The two bulk closers return nothing that could report a refusal. They pass over a relation
    // in use, so the test has to look at the slot itself.
    catalog.CloseRelations(catalog.GetCurrentRltnSet());
    EXPECT_NE(catalog.GetRelation(idx), nullptr);
    catalog.CloseUnneededTables(false, true);
    EXPECT_NE(catalog.GetRelation(idx), nullptr);
  }
  // The cursor accessor was destroyed at the end of the block, which released the table. The call
  // that gave -175 inside the block now succeeds with the same arguments.
  EXPECT_EQ(catalog.TryCloseRelation(idx, true, true), 0);
  EXPECT_EQ(catalog.GetRelation(idx), nullptr);
}

TEST_F(CatalogRelations, UnneededTablesCloseButSystemOnesOnlyWhenAsked) {
  // Both tables are made and opened in the same way, so the sys_ name is what sets the first one
  // apart as a system table.
  for (const char16_t* name : {u"sys_Extra", u"Items"}) MakeTable(name);
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"sys_Extra", u"", kAccessRights, true, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 2);
  // A true first argument keeps even Items open, as the bound of 2 shows. With both arguments
  // false Items goes and sys_Extra stays, and it takes a true second argument to close sys_Extra
  // as well.
  catalog.CloseUnneededTables(true, false);
  EXPECT_EQ(catalog.MaxRltnIdx(), 2);
  catalog.CloseUnneededTables(false, false);
  EXPECT_NE(catalog.GetRelation(1), nullptr);
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
  catalog.CloseUnneededTables(false, true);
  EXPECT_EQ(catalog.GetRelation(1), nullptr);
}

TEST_F(CatalogRelations, NameLookups) {
  MakeTable(u"orders", {{u"id", ctLongInt}, {u"total", ctFloat}});
  MakeTable(u"items", {{u"id", ctLongInt}, {u"total", ctFloat}, {u"name", ctWideString, 10}});
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"orders", u"", kAccessRights, true, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"items", u"", kAccessRights, true, false, false), 2);

  EXPECT_EQ(catalog.FindRltnIdx(u"items"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"ITEMS.vazt"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"nothing"), 0);
  EXPECT_EQ(catalog.FindRelation(u"orders"), catalog.GetRelation(1));
  // Names are compared as the engine collation compares them.
  EXPECT_EQ(catalog.FindRltnIdx(u"ÍTEMS"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"Ördérs"), 1);
  // The whole name has to match: neither a shortened name nor one with something added finds the
  // table, so the comparison is not a prefix match in either direction.
  EXPECT_EQ(catalog.FindRltnIdx(u"item"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"items2"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"iTeMs"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"itemz"), 0);
  // A directory or extension in the name must be the table file's own.
  const std::u16string dir = Utf8ToUtf16(session_.Dir());
  // Either part may be left out: the directory with "Ördérs" and no extension finds 1, and
  // "orders.VAZT" with no directory finds 1 too, so the extension is compared without regard to
  // case. A part that is given and differs, such as ".DAT", rules the table out.
  const struct {
    std::u16string name;
    TVazRltnIdx found;
  } placed[] = {
      {dir + u"/ITEMS.vazt", 2}, {dir + u"/Ördérs", 1}, {u"/elsewhere/items", 0},
      {dir + u"/elsewhere/items", 0}, {u"items.DAT", 0}, {u"orders.VAZT", 1},
  };
  for (const auto& c : placed) EXPECT_EQ(catalog.FindRltnIdx(c.name), c.found) << Utf16ToUtf8(c.name);

  const TVazRltnIdxSet both = catalog.GetCurrentRltnSet();
  const TVazRltnIdxSet items_only = SingleRltnIdxSet(2);
  // Field numbers count from 1, and 0 goes with a miss. A bare "total" is in both tables and is
  // taken from the lower index, 1, unless the set leaves that relation out, when it comes from 2.
  // A table name in front does not widen the set: "orders.total" is not found when the set holds
  // items alone.
  struct Case {
    const char16_t* name;
    TVazRltnIdxSet set;
    bool found;
    TVazRltnIdx rltn_idx;
    int16_t field_no;
  } cases[] = {
      {u"orders.total", both, true, 1, 2},   {u"orders.total", items_only, false, 0, 0},
      {u"total", both, true, 1, 2},          {u"total", items_only, true, 2, 2},
      {u"name", both, true, 2, 3},           {u"items.missing", both, false, 0, 0},
      {u"missing.total", both, false, 0, 0},
  };
  for (const Case& c : cases) {
    TVazRltnIdx rltn_idx = 0;
    int16_t field_no = 0;
    EXPECT_EQ(catalog.FindField(c.name, c.set, false, rltn_idx, field_no), c.found) << Utf16ToUtf8(c.name);
    EXPECT_EQ(field_no, c.field_no) << Utf16ToUtf8(c.name);
    // After a miss the field number must be 0, but the relation index is left unchecked, so
    // callers should go by the returned bool before they use it.
    if (c.found) {
      EXPECT_EQ(rltn_idx, c.rltn_idx) << Utf16ToUtf8(c.name);
    }
  }

  // This comparison is stricter than FindRltnIdx about case, as "Items" and "items" differ. It is
  // looser about the rest: a directory is dropped, and so are the extensions .vazt and .dat, but
  // not .rel.
  struct NameCase {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  } names[] = {
      {u"Items", u"Items.vazt", true},       {u"dir/Items.dat", u"Items", true},
      {u"Items", u"items", false},           {u"Items.rel", u"Items", false},
  };
  for (const NameCase& c : names) EXPECT_EQ(TVazCatalog::IsTableNameEqual(c.a, c.b), c.equal) << Utf16ToUtf8(c.a);
}

TEST_F(CatalogRelations, EnumValuesComeFromThePrimaryRelationFirst) {
  MakeTable(u"A", {{u"Colour", ctEnum, 0, 0, u"red,green"}});
  MakeTable(u"B", {{u"Shade", ctEnum, 0, 0, u"green,blue"}});
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"A", u"", kAccessRights, true, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"B", u"", kAccessRights, true, false, false), 2);
  const TVazRltnIdxSet both = catalog.GetCurrentRltnSet();
  // An enum value is its position in the column's list, counted from 1: "green" is 2 in A
  // (red,green) and 1 in B (green,blue). The last argument names the relation to ask first. With 0
  // there is no preference and A, at the lower index, answers; with 2 it is B.
  EXPECT_EQ(catalog.GetEnumValue(u"green", both, 0), 2);
  EXPECT_EQ(catalog.GetEnumValue(u"green", both, 2), 1);
  // "blue" exists in B, but the set holds relation 1 alone, so the result is 0, the same as for a
  // text that no relation knows.
  EXPECT_EQ(catalog.GetEnumValue(u"blue", SingleRltnIdxSet(1), 0), 0);
  EXPECT_EQ(catalog.GetEnumValue(u"purple", both, 1), 0);
}

// ---- life ------------------------------------------------------------------------------

using CatalogLife = CatalogTest;

TEST_F(CatalogLife, CloseOfAClosedCatalogDoesNothingAndOpenCloseClearsTheTable) {
  MakeTable(u"A");
  catalog_->Close();
  EXPECT_FALSE(catalog_->IsOpen());
  TVazCatalog& catalog = OpenCatalog();
  EXPECT_TRUE(catalog.IsOpen());
  EXPECT_EQ(catalog.DbManagementLevel(), tmlUnmanaged);
  EXPECT_EQ(catalog.Key(), u"");
  const TVazRltnIdx idx = catalog.OpenTable(u"A", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1);
  // The handle is taken while the table is open, so that the relation list, which is not part of
  // the catalog, can be asked about it after the close.
  const int16_t hdl = catalog.CalcRltnHdl(idx);
  catalog.Close();
  EXPECT_FALSE(catalog.IsOpen());
  EXPECT_EQ(catalog.GetRelation(idx), nullptr);
  EXPECT_EQ(RelationList()->GetRelation(hdl), nullptr);
  catalog.Close();

  // The table was closed: another session may take it exclusively.
  int16_t r = 0;
  EXPECT_NE(session_.Open(u"A", kAccessRights | kRightExclusive, &r), nullptr) << r;
}

TEST_F(CatalogLife, AClosedCatalogRefusesRelationsWithoutCrashing) {
  TVazCatalog& catalog = OpenCatalog();
  catalog.Close();
  TVazColumnDefs columns;
  columns.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  // A closed catalog has no slot to give, and creating and opening both report it with -94, the
  // code that a full relation table gives too.
  EXPECT_EQ(catalog.CreateTable(u"Late", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, nullptr,
                                rfmNone, nullptr),
            -94);
  EXPECT_EQ(catalog.OpenTable(u"Late", u"", kAccessRights, true, false, false), -94);
  EXPECT_EQ(catalog.GetRelation(1), nullptr);
}

TEST_F(CatalogLife, TheKeyIsTheGivenOneWhileClosed) {
  catalog_->SetKey(u"titok");
  EXPECT_EQ(catalog_->Key(), u"titok");
  EXPECT_EQ(catalog_->DbEncryptionMethod(), temNone);
  EXPECT_EQ(catalog_->CacheSize(), kDefaultCatalogCacheSize);
}

TEST_F(CatalogLife, TheManagedCatalogTablesTakeIndexesOneAndTwoAndListTheTables) {
  MakeTable(u"Items");
  MakeTable(u"Stray");
  MakeTable(u"sys_UserColumns");
  {
    // The block ends before the catalog opens, so this handle on sys_UserTables is gone by the
    // time the catalog opens the table for itself.
    auto tables = session_.Create(u"sys_UserTables", 6, {{u"Name", ctWideString, 40}});
    ASSERT_NE(tables, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(tables->RecordSize()));
    tables->InitRecord(buffer.data(), false);
    tables->SetWideString(buffer.data(), 1, u"Items", false);
    ASSERT_GT(tables->AppendRecord(buffer.data(), nullptr), 0) << session_.LastError();
  }
  TVazCatalog& catalog = OpenCatalog();
  // The level follows from what is in the directory: with sys_UserTables and sys_UserColumns
  // present it is tmlManaged, whereas the directory with just table A gave tmlUnmanaged.
  EXPECT_EQ(catalog.DbManagementLevel(), tmlManaged);
  ASSERT_NE(catalog.GetRelation(1), nullptr);
  ASSERT_NE(catalog.GetRelation(2), nullptr);
  EXPECT_EQ(catalog.GetRelation(1)->StdName(), u"sys_UserTables");
  EXPECT_EQ(catalog.GetRelation(2)->StdName(), u"sys_UserColumns");
  std::vector<std::u16string> names;
  catalog.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::u16string>{u"Items"});
  // The test does not open Items itself, yet it is found at 3, the first index after the two
  // catalog tables. Stray has a file in the directory but no row in sys_UserTables, so it is
  // neither listed nor found.
  EXPECT_EQ(catalog.FindRltnIdx(u"Items"), 3);
  EXPECT_EQ(catalog.FindRltnIdx(u"Stray"), 0);
}

TEST_F(CatalogLife, AManagedCatalogTableThatCannotBeOpenedFailsTheOpen) {
  // The table is encrypted with a key that the catalog is not given, which is what makes opening
  // it fail.
  MakeTable(u"sys_UserTables", SimpleColumns(), TTableOptions{1000, u"", temBlowfish, u"titok"});
  MakeTable(u"sys_UserColumns");
  catalog_->SetLocation(Utf8ToUtf16(session_.Dir()));
  try {
    catalog_->Open();
    FAIL() << "opened";
  } catch (const EVazEngine& e) {
    // The exception carries the code 9999. The reason for the failure is in the session's last
    // error, 38, so a caller that wants it has to read both.
    EXPECT_EQ(e.Code(), 9999);
  }
  EXPECT_FALSE(catalog_->IsOpen());
  EXPECT_EQ(LastError(), 38);
}

TEST_F(CatalogLife, TheUnlockThreadLowersAnIdleTablesFileLock) {
  MakeTable(u"T");
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1);
  auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(idx));
  ASSERT_NE(table, nullptr);
  // With the odds at 0 the lock stays on the file after EndRead and EndWrite. The test depends on
  // this, since otherwise there might be nothing left for the thread to lower.
  table->SetEarlyReleaseOdds(0);

  TTableSession other(session_.Dir(), 2, 4712);
  auto other_table = other.Open(u"T");
  ASSERT_NE(other_table, nullptr) << other.LastError();
  other_table->SetEarlyReleaseOdds(0);

  // Read and write locks are kept after they end until the thread lowers
  // them; then the other session can write.
  for (bool write : {false, true}) {
    ASSERT_EQ(write ? table->BeginWrite(true) : table->BeginRead(true), 0);
    write ? table->EndWrite() : table->EndRead();
    // The wait ends as soon as the thread has done its work. The ten seconds are a ceiling, so
    // that a thread that does nothing fails the test and does not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (table->UnlockAction() != tltNone && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(table->UnlockAction(), tltNone) << write;
    EXPECT_EQ(other_table->BeginWrite(false), 0) << write << " " << other.LastError();
    other_table->EndWrite();
    // The other session has no catalog here, and so no thread to lower its locks. Passing a time
    // kUnlockDelay past its unlock time does this at once, before the next round locks our table
    // again.
    other_table->CheckUnlock(other_table->UnlockTime() + kUnlockDelay);
  }
  other_table.reset();
}

TEST_F(CatalogLife, AnotherProcessGetsTheWriteLockOnceTheThreadLoweredOurs) {
  MakeTable(u"T");
  // The child is forked before the catalog starts its thread: a fork while
  // another thread holds the allocator's lock leaves the child waiting for
  // it forever.
  const std::string dir = session_.Dir();
  // A failed assertion in a forked child would not reach the parent's test result, so the child
  // reports through its exit code: 2 if the table did not open, 3 if the write lock was refused, 0
  // if all went well. Join compares it with 0.
  testsupport::ChildProcess child([&dir](testsupport::ChildChannel& channel) {
    channel.Wait();
    TTableSession other(dir, 1, 4713);
    auto other_table = other.Open(u"T");
    if (other_table == nullptr) return 2;
    other_table->SetEarlyReleaseOdds(0);
    // The parent takes its read lock after this signal, so the child already has the table open
    // when the lock is set and lowered.
    channel.Signal("ready");
    channel.Wait();
    const int16_t r = other_table->BeginWrite(false);
    if (r < 0) return 3;
    other_table->EndWrite();
    other_table->CheckUnlock(other_table->UnlockTime() + kUnlockDelay);
    return 0;
  });
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1);
  auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(idx));
  table->SetEarlyReleaseOdds(0);
  child.Send("open");
  ASSERT_EQ(child.Expect(), "ready");
  ASSERT_EQ(table->BeginRead(true), 0);
  table->EndRead();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (table->UnlockAction() != tltNone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(table->UnlockAction(), tltNone);
  // The child is told to write once the lock has been seen lowered. Sent any earlier, its
  // BeginWrite could meet our leftover read lock and fail for a reason the test is not about.
  child.Send("write");
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(CatalogLife, TablesComeAndGoWhileTheThreadRuns) {
  MakeTable(u"T");
  MakeTable(u"U");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"U", u"", kAccessRights, true, false, false), 1);
  for (int i = 0; i < 200; ++i) {
    const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", kAccessRights, true, false, false);
    // U stays open at 1, so T must get 2 in each round. Any other index would mean that the
    // previous round's close had not given the slot back.
    ASSERT_EQ(idx, 2) << LastErrorText();
    TVazRelation* table = catalog.GetRelation(idx);
    ASSERT_EQ(table->BeginRead(true), 0);
    // The close follows straight after the end of the read, while the lowering of that lock may
    // still be waiting for the thread. Removing the table and visiting it can therefore overlap,
    // and 200 rounds give them many chances to.
    table->EndRead();
    ASSERT_EQ(catalog.TryCloseRelation(idx, false, true), 0);
  }
}

}  // namespace
}  // namespace vaz::testing_support
