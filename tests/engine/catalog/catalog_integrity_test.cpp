// Foreign keys between real tables of a catalog: a child row needs its
// parent, and deleting a parent or changing its key restricts or cascades
// to the children as each rule says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/storage/session.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::testing_support {
namespace {

// Child rows as "Id:ParentCode" texts in Id order ("Id:" for a null key).
using Rows = std::vector<std::string>;

class CatalogIntegrity : public CatalogTest {
 protected:
  CatalogIntegrity() {
    InitSessionList();
    handle_ = SessionList()->AddSession(new CatalogSession(*catalog_, Services()));
  }
  ~CatalogIntegrity() override {
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }

  // Parent(Code primary key, Name), open.
  void SetUp() override {
    ASSERT_EQ(handle_, Services().SessionHdl());
    OpenCatalog();
    parent_ = MakeParent(u"Parent", u"Code");
  }

  // A parent table (Code, Name) with its primary key over key_columns, open.
  TVazRltnIdx MakeParent(const std::u16string& name, const std::u16string& key_columns) {
    TVazColumnDefs columns;
    columns.Add(u"Code", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
    columns.Add(u"Name", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6),
                static_cast<uint16_t>(kColNullable));
    TVazNamedDefs keys;
    keys.Add(new TVazCandidateKeyDef(u"", key_columns, true));
    EXPECT_EQ(catalog_->CreateTable(name, u"", temNone, u"", 6, 1000, columns, &keys, nullptr, nullptr, nullptr,
                                    rfmNone, nullptr),
              0)
        << LastErrorText();
    return Open(name);
  }

  TVazRltnIdx Open(const std::u16string& name) {
    const TVazRltnIdx idx = catalog_->OpenTable(name, u"", kAccessRights, false, false, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    return idx;
  }

  // A child table (Id, ParentCode nullable) whose rule `rule` ties
  // ParentCode to Parent.Code, open.
  // An index text (empty for none) gives the child an index of its own
  // before the rule's.
  TVazRltnIdx MakeChild(const std::u16string& name, const std::u16string& rule, TVazReferentialAction on_update,
                        TVazReferentialAction on_delete, const std::u16string& parent = u"Parent",
                        const std::u16string& index = u"") {
    TVazColumnDefs columns;
    columns.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
    columns.Add(u"ParentCode", TVazDataType::GetDataType(ctLongInt, true, 6), static_cast<uint16_t>(kColNullable));
    TVazNamedDefs rules;
    rules.Add(TVazForeignKeyDef::CreateStr(rule, u"ParentCode", parent, u"Code", on_update, on_delete));
    TVazNamedDefs indexes;
    if (!index.empty()) indexes.Add(new TVazSortDef(u"Own", index, false, false));
    EXPECT_EQ(catalog_->CreateTable(name, u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, &rules,
                                    index.empty() ? nullptr : &indexes, rfmNone, nullptr),
              0)
        << LastErrorText();
    return Open(name);
  }

  // Appends a row of two columns; an empty second text stores null.
  int16_t Add(TVazRltnIdx idx, const std::u16string& first, const std::u16string& second) {
    TVazAccessor& a = *catalog_->GetAccessor(idx);
    int16_t r = a.Append();
    if (r >= 0) r = a.SetAsStringW(1, first, false);
    if (r >= 0) r = a.SetAsStringW(2, second, second.empty());
    if (r >= 0) r = a.Post();
    if (r < 0) a.Cancel();
    return r;
  }

  // Positions the accessor on the row whose first column is `key`.
  int16_t Find(TVazAccessor& a, const std::u16string& key) {
    for (int16_t r = a.First(); r >= 0; r = a.Next()) {
      std::u16string s;
      a.GetAsString(1, s);
      if (s == key) return 0;
    }
    return -19;
  }

  int16_t SetParentCode(const std::u16string& code, const std::u16string& new_code) {
    return SetCode(parent_, code, new_code);
  }
  int16_t SetCode(TVazRltnIdx idx, const std::u16string& code, const std::u16string& new_code) {
    TVazAccessor& a = *catalog_->GetAccessor(idx);
    int16_t r = Find(a, code);
    if (r >= 0) r = a.Edit();
    if (r >= 0) r = a.SetAsStringW(1, new_code, false);
    if (r >= 0) r = a.Post();
    if (r < 0) a.Cancel();
    return r;
  }
  int16_t SetParentName(const std::u16string& code, const std::u16string& name) {
    TVazAccessor& a = *catalog_->GetAccessor(parent_);
    int16_t r = Find(a, code);
    if (r >= 0) r = a.Edit();
    if (r >= 0) r = a.SetAsStringW(2, name, false);
    if (r >= 0) r = a.Post();
    if (r < 0) a.Cancel();
    return r;
  }
  int16_t DeleteParent(const std::u16string& code) {
    TVazAccessor& a = *catalog_->GetAccessor(parent_);
    const int16_t r = Find(a, code);
    return r < 0 ? r : a.DeleteRecord();
  }

  Rows Children(TVazRltnIdx idx) {
    Rows rows;
    TVazAccessor& a = *catalog_->GetAccessor(idx);
    for (int16_t r = a.First(); r >= 0; r = a.Next()) {
      std::u16string id;
      std::u16string code;
      a.GetAsString(1, id);
      a.GetAsString(2, code);
      rows.push_back(Utf16ToUtf8(id) + ":" + Utf16ToUtf8(code));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  int32_t ParentCount() { return catalog_->GetRelation(parent_)->RecordCount(); }

  int16_t handle_ = 0;
  TVazRltnIdx parent_ = 0;
};

TEST_F(CatalogIntegrity, AChildRowNeedsItsParentUnlessItsKeyIsNull) {
  const TVazRltnIdx child = MakeChild(u"Child", u"ToParent", traNone, traNone);
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();

  EXPECT_EQ(Add(child, u"10", u"1"), 0) << LastErrorText();
  EXPECT_EQ(Add(child, u"11", u""), 0) << "a null reference needs no parent: " << LastErrorText();
  EXPECT_EQ(Add(child, u"12", u"2"), -179);
  EXPECT_EQ(LastErrorText(), "No row could be found in the parent table for integrity rule \"ToParent\"");
  EXPECT_EQ(Children(child), (Rows{"10:1", "11:"}));

  // Repointing a child at a missing parent is refused as well, and the
  // row keeps its key.
  TVazAccessor& a = *catalog_->GetAccessor(child);
  ASSERT_EQ(Find(a, u"10"), 0);
  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.SetAsStringW(2, u"3", false), 0);
  EXPECT_EQ(a.Post(), -179);
  a.Cancel();
  ASSERT_EQ(Add(parent_, u"3", u"Three"), 0) << LastErrorText();
  ASSERT_EQ(Find(a, u"11"), 0);
  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.SetAsStringW(2, u"3", false), 0);
  EXPECT_EQ(a.Post(), 0) << LastErrorText();
  EXPECT_EQ(Children(child), (Rows{"10:1", "11:3"}));
}

TEST_F(CatalogIntegrity, DeletingAParentRestrictsOrCascades) {
  const TVazRltnIdx kept = MakeChild(u"Kept", u"KeepChildren", traNone, traNone);
  const TVazRltnIdx owned = MakeChild(u"Owned", u"DropChildren", traNone, traCascade);
  for (const char16_t* code : {u"1", u"2", u"3"}) ASSERT_EQ(Add(parent_, code, u"P"), 0) << LastErrorText();
  ASSERT_EQ(Add(kept, u"10", u"1"), 0) << LastErrorText();
  for (const char16_t* id : {u"20", u"21"}) ASSERT_EQ(Add(owned, id, u"2"), 0) << LastErrorText();
  ASSERT_EQ(Add(owned, u"22", u"3"), 0) << LastErrorText();
  ASSERT_EQ(Add(owned, u"23", u""), 0) << LastErrorText();

  EXPECT_EQ(DeleteParent(u"1"), -180);
  EXPECT_EQ(LastErrorText(), "The operation violates integrity rule \"KeepChildren\"");
  EXPECT_EQ(ParentCount(), 3) << "the refused parent stays";

  // Parent 2 has no row under the restricting rule, so it goes and takes
  // exactly its own children along; rows of other parents and null keys stay.
  EXPECT_EQ(DeleteParent(u"2"), 0) << LastErrorText();
  EXPECT_EQ(ParentCount(), 2);
  EXPECT_EQ(Children(owned), (Rows{"22:3", "23:"}));
  EXPECT_EQ(Children(kept), (Rows{"10:1"}));
}

// The cascade of a parent's delete needs the child table's write lock; when
// another process holds it, the delete reports the lock failure instead of
// success, and the child's rows stay.
TEST_F(CatalogIntegrity, ACascadeThatCannotLockItsChildTableFailsTheDelete) {
  const TVazRltnIdx owned = MakeChild(u"Owned", u"DropChildren", traNone, traCascade);
  ASSERT_EQ(Add(parent_, u"2", u"P"), 0) << LastErrorText();
  ASSERT_EQ(Add(owned, u"20", u"2"), 0) << LastErrorText();
  // Nothing of this process's delayed unlocks stands in the other's way.
  for (TVazRltnIdx idx : {parent_, owned}) {
    auto* table = dynamic_cast<TVazBaseTable*>(catalog_->GetRelation(idx));
    ASSERT_NE(table, nullptr);
    table->Flush(0);
    table->CheckUnlock(table->UnlockTime() + kUnlockDelay);
  }
  const std::string dir = session_.Dir();
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 2002);
    auto table = session.Open(u"Owned");
    if (table == nullptr) return 2;
    if (table->BeginWrite(true) < 0) return 3;
    channel.Signal("locked");
    channel.Wait();
    table->EndWrite();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "locked");
  {
    // The other process's lock is given up on after three tries.
    struct ShortWait {
      int32_t saved = LockWaitTries;
      ShortWait() { LockWaitTries = 3; }
      ~ShortWait() { LockWaitTries = saved; }
    } short_wait;
    EXPECT_LT(DeleteParent(u"2"), 0);
    EXPECT_EQ(LastErrorText(), "Table is locked by another session: Owned");
  }
  child.Send("done");
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(Children(owned), (Rows{"20:2"}));
}

TEST_F(CatalogIntegrity, CascadeReachesEveryChildTable) {
  // The first table has no rows for the parent; the second still loses its.
  const TVazRltnIdx first = MakeChild(u"First", u"FirstRule", traNone, traCascade);
  const TVazRltnIdx second = MakeChild(u"Second", u"SecondRule", traNone, traCascade);
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();
  ASSERT_EQ(Add(parent_, u"2", u"Two"), 0) << LastErrorText();
  ASSERT_EQ(Add(first, u"10", u"2"), 0) << LastErrorText();
  for (const char16_t* id : {u"20", u"21", u"22"}) ASSERT_EQ(Add(second, id, u"1"), 0) << LastErrorText();

  EXPECT_EQ(DeleteParent(u"1"), 0) << LastErrorText();
  EXPECT_EQ(Children(first), (Rows{"10:2"}));
  EXPECT_EQ(Children(second), Rows{});
}

// An alias hands its writes to the table below it, whose rules hold: a child
// row added through an alias needs its parent, and a parent deleted through
// an alias takes its owned children along.
TEST_F(CatalogIntegrity, WritesThroughAnAliasKeepTheRules) {
  const TVazRltnIdx owned = MakeChild(u"Owned", u"DropChildren", traNone, traCascade);
  const TVazRltnIdx child_alias = catalog_->OpenVirtualRelation(u"OwnedAlias", catalog_->GetRelation(owned));
  const TVazRltnIdx parent_alias = catalog_->OpenVirtualRelation(u"ParentAlias", catalog_->GetRelation(parent_));
  ASSERT_GT(child_alias, 0) << LastErrorText();
  ASSERT_GT(parent_alias, 0) << LastErrorText();
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();
  EXPECT_EQ(Add(child_alias, u"10", u"1"), 0) << LastErrorText();
  EXPECT_EQ(Add(child_alias, u"12", u"2"), -179);
  EXPECT_EQ(Children(owned), (Rows{"10:1"}));
  TVazAccessor& a = *catalog_->GetAccessor(parent_alias);
  ASSERT_EQ(Find(a, u"1"), 0);
  EXPECT_EQ(a.DeleteRecord(), 0) << LastErrorText();
  EXPECT_EQ(ParentCount(), 0);
  EXPECT_EQ(Children(owned), Rows{});
}

TEST_F(CatalogIntegrity, ChangingAParentKeyRestrictsOrCascades) {
  const TVazRltnIdx follows = MakeChild(u"Follows", u"FollowKey", traCascade, traNone);
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();
  ASSERT_EQ(Add(parent_, u"2", u"Two"), 0) << LastErrorText();
  for (const char16_t* id : {u"10", u"11", u"12"}) ASSERT_EQ(Add(follows, id, u"1"), 0) << LastErrorText();
  ASSERT_EQ(Add(follows, u"13", u"2"), 0) << LastErrorText();

  EXPECT_EQ(SetParentCode(u"1", u"5"), 0) << LastErrorText();
  EXPECT_EQ(Children(follows), (Rows{"10:5", "11:5", "12:5", "13:2"}));
  // The rewritten rows are found under their new key.
  EXPECT_EQ(DeleteParent(u"5"), -180);

  const TVazRltnIdx pinned = MakeChild(u"Pinned", u"PinKey", traNone, traNone);
  ASSERT_EQ(Add(pinned, u"30", u"2"), 0) << LastErrorText();
  EXPECT_EQ(SetParentCode(u"2", u"7"), -180);
  EXPECT_EQ(LastErrorText(), "The operation violates integrity rule \"PinKey\"");
  EXPECT_EQ(Children(follows), (Rows{"10:5", "11:5", "12:5", "13:2"})) << "a refused change cascades nothing";

  // Another column of the parent changes freely and touches no child.
  EXPECT_EQ(SetParentName(u"2", u"Renamed"), 0) << LastErrorText();
  EXPECT_EQ(Children(pinned), (Rows{"30:2"}));
  EXPECT_EQ(Children(follows), (Rows{"10:5", "11:5", "12:5", "13:2"}));
}

// Changes of a parent made while no open table held a rule check nothing;
// a table with rules opened afterwards, closed, and opened again is heeded
// (or not) from the next change on.
TEST_F(CatalogIntegrity, RulesOfATableOpenedAfterChangesThatFoundNoneAreHeeded) {
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();
  ASSERT_EQ(Add(parent_, u"2", u"Two"), 0) << LastErrorText();
  EXPECT_EQ(SetParentCode(u"1", u"5"), 0) << LastErrorText();

  TVazRltnIdx pinned = MakeChild(u"Pinned", u"PinKey", traNone, traNone);
  ASSERT_EQ(Add(pinned, u"30", u"2"), 0) << LastErrorText();
  EXPECT_EQ(SetParentCode(u"2", u"7"), -180);
  EXPECT_EQ(DeleteParent(u"2"), -180);

  ASSERT_EQ(catalog_->TryCloseRelation(pinned, false, true), 0) << LastErrorText();
  EXPECT_EQ(SetParentName(u"2", u"Alone"), 0) << LastErrorText();
  EXPECT_EQ(SetParentCode(u"5", u"6"), 0) << LastErrorText();

  pinned = Open(u"Pinned");
  EXPECT_EQ(SetParentCode(u"2", u"7"), -180);
  EXPECT_EQ(LastErrorText(), "The operation violates integrity rule \"PinKey\"");
  EXPECT_EQ(Children(pinned), (Rows{"30:2"}));
}

TEST_F(CatalogIntegrity, SetNullAndSetDefaultRulesAreStoredButNotEnforced) {
  const TVazRltnIdx child = MakeChild(u"Loose", u"LooseKey", traSetNull, traSetDefault);
  ASSERT_EQ(Add(parent_, u"1", u"One"), 0) << LastErrorText();
  ASSERT_EQ(Add(child, u"10", u"1"), 0) << LastErrorText();
  EXPECT_EQ(Add(child, u"11", u"9"), -179) << "the parent must still exist";

  EXPECT_EQ(SetParentCode(u"1", u"2"), 0) << LastErrorText();
  EXPECT_EQ(Children(child), (Rows{"10:1"}));
  EXPECT_EQ(DeleteParent(u"2"), 0) << LastErrorText();
  EXPECT_EQ(Children(child), (Rows{"10:1"}));
}

TEST_F(CatalogIntegrity, KeysOfIndexesWithFurtherColumns) {
  // The parent's only index orders by code and name; the rule names the
  // code alone, so a child finds its parent whatever the name.
  const TVazRltnIdx wide = MakeParent(u"Wide", u"Code,Name");
  // The child's own index over key and id serves the rule; a cascade
  // rewrites the key and leaves the ids.
  const TVazRltnIdx child = MakeChild(u"Items", u"ItemsRule", traCascade, traCascade, u"Wide", u"ParentCode,Id");
  ASSERT_EQ(Add(wide, u"1", u"One"), 0) << LastErrorText();
  ASSERT_EQ(Add(wide, u"2", u"Two"), 0) << LastErrorText();
  for (const char16_t* id : {u"10", u"11"}) EXPECT_EQ(Add(child, id, u"1"), 0) << LastErrorText();
  EXPECT_EQ(Add(child, u"12", u"2"), 0) << LastErrorText();
  EXPECT_EQ(Add(child, u"13", u"3"), -179);

  // Another column of the parent's index is no change of the key.
  const TVazRltnIdx pinned = MakeChild(u"Pinned", u"PinKey", traNone, traNone, u"Wide");
  ASSERT_EQ(Add(pinned, u"30", u"2"), 0) << LastErrorText();
  TVazAccessor& a = *catalog_->GetAccessor(wide);
  ASSERT_EQ(Find(a, u"2"), 0);
  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.SetAsStringW(2, u"Renamed", false), 0);
  EXPECT_EQ(a.Post(), 0) << LastErrorText();
  ASSERT_EQ(Find(*catalog_->GetAccessor(pinned), u"30"), 0);
  ASSERT_EQ(catalog_->GetAccessor(pinned)->DeleteRecord(), 0) << LastErrorText();

  EXPECT_EQ(SetCode(wide, u"1", u"5"), 0) << LastErrorText();
  EXPECT_EQ(Children(child), (Rows{"10:5", "11:5", "12:2"}));
  ASSERT_EQ(Find(a, u"2"), 0);
  EXPECT_EQ(a.DeleteRecord(), 0) << LastErrorText();
  EXPECT_EQ(Children(child), (Rows{"10:5", "11:5"}));
}

TEST_F(CatalogIntegrity, AKeyOfAnotherTypeIsRefusedNotThrown) {
  // The parent's key orders by a name column here; the child refers to it
  // with a number.
  const TVazRltnIdx named = MakeParent(u"Named", u"Name");
  TVazColumnDefs columns;
  columns.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  columns.Add(u"ParentCode", TVazDataType::GetDataType(ctLongInt, true, 6), static_cast<uint16_t>(kColNullable));
  TVazNamedDefs rules;
  rules.Add(TVazForeignKeyDef::CreateStr(u"ByName", u"ParentCode", u"Named", u"Name", traNone, traNone));
  ASSERT_EQ(catalog_->CreateTable(u"Odd", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, &rules, nullptr,
                                  rfmNone, nullptr),
            0)
      << LastErrorText();
  const TVazRltnIdx child = Open(u"Odd");
  ASSERT_EQ(Add(named, u"1", u"One"), 0) << LastErrorText();
  EXPECT_EQ(Add(child, u"10", u"1"), -123);
  EXPECT_EQ(Children(child), Rows{});
}

TEST_F(CatalogIntegrity, AParentThatCouldNotBeResolvedRefusesWithItsError) {
  const TVazRltnIdx child = MakeChild(u"Child", u"ToParent", traNone, traNone);
  catalog_->GetRelation(child)->GetIntegrityRule(0)->SetParentRltnIdx(-88);
  EXPECT_EQ(Add(child, u"10", u""), -88);
  EXPECT_EQ(LastError(), 88);
}

}  // namespace
}  // namespace vaz::testing_support
