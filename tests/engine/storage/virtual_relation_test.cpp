// The alias relation, over an in-memory table and over a physical table on
// disk: what it copies when it opens, what it hands to its base, and how the
// base's notifications reach the alias's own listeners.
#include "engine/storage/virtual_relation.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "tests/engine/storage/relation_fixture.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::MakeColumn;
using testing_support::TColumnSpec;
using testing_support::TMemoryRelation;
using testing_support::TTableSession;

// A cursor as far as a relation sees it: logs what it is told, edits the
// records in `editing`, and refuses the removal of index `busy_index`.
class TCursorListener : public IRelationListener {
 public:
  explicit TCursorListener(std::string tag) : tag_(std::move(tag)) {}
  // Widens the tag char by char, which is right for ASCII tags such as those used here.
  std::u16string GetTag() override { return std::u16string(tag_.begin(), tag_.end()); }
  void RecordDeleted(int32_t r, int32_t m) override { Log("deleted " + std::to_string(r) + "/" + std::to_string(m)); }
  void RecordChanged(int32_t r) override { Log("changed " + std::to_string(r)); }
  void RelationChanged() override { Log("relation"); }
  void RelationEmptied() override { Log("emptied"); }
  // Logs the answer as it arrives, before changing it, so the log of a later listener shows what
  // an earlier one decided. It only ever turns the answer to false and so cannot overrule a
  // refusal.
  void CanRemoveIndex(TVazIndexNo index_no, bool& allowed) override {
    Log("may remove " + std::to_string(index_no) + (allowed ? " yes" : " no"));
    if (index_no == busy_index) allowed = false;
  }
  void IndexRemoved(TVazIndexNo index_no) override { Log("removed " + std::to_string(index_no)); }
  bool IsEditing(int32_t record_no) override {
    Log("editing? " + std::to_string(record_no));
    return editing.count(record_no) != 0;
  }

  std::vector<std::string> calls;
  std::set<int32_t> editing;
  TVazIndexNo busy_index = -1;

 private:
  void Log(const std::string& s) { calls.push_back(tag_ + ": " + s); }
  std::string tag_;
};

// The in-memory table with what the alias must pass through to it: system
// index numbers, an edit check that asks the listeners as the physical
// table does, index creation and link texts.
class TTable : public TMemoryRelation {
 public:
  explicit TTable(TVazServices* services) : TMemoryRelation(services, u"Kunden", 6) {}

  // Writes the inherited numbers directly, which gives the alias distinct values to copy when it
  // opens.
  void SetIndexNumbers(TVazIndexNo id, TVazIndexNo inr, TVazIndexNo prim) {
    FIdIndexNo = id;
    FInrIndexNo = inr;
    FPrimIndexNo = prim;
  }
  int16_t CheckEdit(int32_t record_no, IRelationListener* excluded) override {
    // Asks the listeners in the order of their registration and stops at the first that is editing
    // the record. The excluded listener is skipped, so that a cursor does not block itself.
    for (int32_t i = 0; i < GetCountAccessors(); ++i) {
      IRelationListener* l = GetClientAccessor(i);
      if (l != excluded && l->IsEditing(record_no)) return RecordError(105, {});
    }
    return 0;
  }
  int16_t NewIndex(std::u16string_view index_name, TVazSortDef*, int32_t capacity, TVazProgressFunc) override {
    // Keeps name and capacity as one text for the test to compare, for example "ByName/7". The
    // capacity is written as a single digit, so only 0 to 9 come out readable.
    new_index = std::u16string(index_name) + u"/" + std::u16string(1, static_cast<char16_t>(u'0' + capacity));
    return 4;
  }
  int16_t DoGetLinkString(int32_t record_id, std::u16string& str) override {
    // Appends to the string instead of replacing it. A caller that passes old text in would get it
    // back in front, which lets a test see whether the alias drops it first.
    str += u"#" + std::u16string(1, static_cast<char16_t>(u'0' + record_id));
    return 0;
  }

  std::u16string new_index;
};

class VirtualRelationTest : public ::testing::Test {
 protected:
  // Builds and opens a table of five fields: 1 a wide string, 2 the record id, 3 a memo, 4 a blob
  // and 5 a calculated number. The table's cursor is registered here, so it stands before any
  // alias in the table's list of listeners.
  VirtualRelationTest() : services_(1), table_(&services_) {
    table_.AddColumn(MakeColumn(u"Name", TVazDataType::GetStringType(ctWideString, true, 10, u"", 6), true));
    table_.AddColumn(MakeColumn(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), false));
    table_.AddColumn(MakeColumn(u"Note", TVazDataType::GetStringType(ctMemo, true, 0, u"", 6), true));
    table_.AddColumn(MakeColumn(u"Photo", TVazDataType::GetBinaryType(ctBlob, true, 0, 6), true));
    TVazColumnDef* total = MakeColumn(u"Total", TVazDataType::GetDataType(ctLongInt, true, 6), true);
    // Flag and formula are both set before the table opens, so that the table and later its alias
    // have a calculation to report.
    total->Options |= kColCalcOnWrite;
    total->SetCalculation(new testsupport::StubCalculation(tesVivedSQL, u"$Id * 2"));
    table_.AddColumn(total);
    EXPECT_EQ(table_.Open(false), 0);
    table_.SetIndexNumbers(1, 0, 2);
    table_.SetRights(kRightInsert | kRightModify);
    table_.AddAccessor(&table_cursor_);
  }

  // Appends a record named `name` with record id `id` through `relation`.
  int32_t Append(TVazRelation& relation, const std::u16string& name, int32_t id) {
    // Size, initial values and field positions all come from the relation passed in, so with an
    // alias this also tests the alias's copy of the definition. The result is the new record's
    // number, 1 for the first.
    std::vector<uint8_t> rec(static_cast<size_t>(relation.RecordSize()));
    relation.InitRecord(rec.data(), false);
    relation.SetWideString(rec.data(), 1, name, false);
    relation.SetRecordId(rec.data(), id);
    return relation.AppendRecord(rec.data(), nullptr);
  }

  // Must stay before table_, whose constructor takes its address.
  TVazServices services_;
  TTable table_;
  TCursorListener table_cursor_{"table"};
  TCursorListener alias_cursor_{"alias"};
};

TEST_F(VirtualRelationTest, OpensUnderTheStandardFormOfItsName) {
  struct Case {
    const char16_t* name;
    const char16_t* std_name;
  };
  const Case cases[] = {
      {u"AliasForKunden", u"AliasForKunden"},  // a plain name is its own standard name
      {u"dir/Q2.vazt", u"Q2"},
      {u"dir\\sub\\Q3.DAT", u"Q3"},
      {u"Q4.txt", u"Q4.txt"},  // an extension of no table stays
  };
  for (const Case& c : cases) {
    // Made anew for each case and destroyed at the end of the round, so the aliases do not pile up
    // as listeners of the table.
    TVazVirtualRelation alias(&services_, c.name, &table_);
    ASSERT_EQ(alias.Open(false), 0);
    EXPECT_EQ(alias.FullName(), c.name);
    EXPECT_EQ(alias.StdName(), c.std_name);
    EXPECT_TRUE(alias.IsSameTableName(c.std_name));
    // The name asked for letter for letter, as Name() answers it.
    EXPECT_TRUE(alias.HasName(c.name));
    // HasName compares with the name as it was given. "Q2" is therefore not a name of
    // "dir/Q2.vazt", while "Q4.txt" is both name and standard name.
    EXPECT_EQ(alias.HasName(c.std_name), alias.Name() == c.std_name);
    EXPECT_FALSE(alias.HasName(std::u16string(c.name) + u"2"));
    EXPECT_EQ(alias.Close(), 0);
  }
}

TEST_F(VirtualRelationTest, ShowsTheTableUnderItsOwnNameWithACopyOfTheDefinition) {
  // Appended before the alias exists, to show that the alias sees records already in the table.
  Append(table_, u"Anna", 1);
  TVazVirtualRelation q1(&services_, u"Q1", &table_);
  EXPECT_FALSE(q1.Active());
  ASSERT_EQ(q1.Open(false), 0);
  EXPECT_TRUE(q1.Active());
  EXPECT_EQ(q1.GetBaseRelation(), &table_);
  EXPECT_EQ(q1.Name(), u"Q1");
  EXPECT_EQ(q1.FullName(), u"Q1");
  EXPECT_EQ(q1.StdName(), u"Q1");
  EXPECT_EQ(q1.GetTag(), u"VirtualRelation_Q1");
  // Case does not matter, but the alias does not answer to the name of its table.
  EXPECT_TRUE(q1.IsSameTableName(u"q1"));
  EXPECT_FALSE(q1.IsSameTableName(u"Kunden"));
  EXPECT_EQ(q1.Level(), 6);
  EXPECT_EQ(q1.RecordCount(), 1);
  EXPECT_EQ(q1.RecordSize(), table_.RecordSize());
  ASSERT_NE(q1.RecBuffer(), nullptr);

  // Column by column the same layout, in objects of the alias's own.
  ASSERT_EQ(q1.ColumnCount(), table_.ColumnCount());
  for (int16_t f = 1; f <= table_.ColumnCount(); ++f) {
    // Different pointers with equal contents: the alias holds copies, not references to the
    // table's columns.
    EXPECT_NE(q1.GetColumnDef(f), table_.GetColumnDef(f));
    EXPECT_EQ(q1.GetFieldName(f), table_.GetFieldName(f));
    EXPECT_EQ(q1.GetFieldPos(f), table_.GetFieldPos(f));
    EXPECT_EQ(q1.GetFieldSize(f), table_.GetFieldSize(f));
    EXPECT_EQ(q1.GetColumnDef(f)->Options, table_.GetColumnDef(f)->Options);
  }
  EXPECT_NE(q1.GetColumnDef(5)->Calculation(), nullptr);
  // A change to the alias's column must not show in the table, which would happen if the
  // definitions were shared.
  q1.GetColumnDef(1)->Name = u"Renamed";
  EXPECT_EQ(table_.GetFieldName(1), u"Name");

  // What the table derived from its columns, and what the catalog gave it.
  EXPECT_EQ(q1.RecordIdFieldNo(), 2);
  EXPECT_TRUE(q1.HasMemo());
  EXPECT_TRUE(q1.HasBlob());
  EXPECT_TRUE(q1.HasCalculationPurpose(PurposeSet(clpUpdating)));
  EXPECT_EQ(q1.Rights(), table_.Rights());
  // These are the values the fixture set with SetIndexNumbers(1, 0, 2), in the order id, inr and
  // prim.
  EXPECT_EQ(q1.IdIndexNo(), 1);
  EXPECT_EQ(q1.InrIndexNo(), 0);
  EXPECT_EQ(q1.PrimIndexNo(), 2);

  // The records are the table's, read with the alias's definition.
  ASSERT_EQ(q1.ReadRecord(1, q1.RecBuffer()), 0);
  std::u16string name;
  ASSERT_TRUE(q1.GetWideString(q1.RecBuffer(), 1, name));
  EXPECT_EQ(name, u"Anna");
  int32_t id = 0;
  EXPECT_EQ(q1.GetRecordId(q1.RecBuffer(), id), 4);
  EXPECT_EQ(id, 1);
}

TEST_F(VirtualRelationTest, AppendingThroughTheAliasReachesTheTableAndTheListenersOfBoth) {
  TVazVirtualRelation q1(&services_, u"Q1", &table_);
  ASSERT_EQ(q1.Open(false), 0);
  q1.AddAccessor(&alias_cursor_);
  EXPECT_EQ(Append(q1, u"Anna", 1), 1);
  EXPECT_EQ(Append(q1, u"Béla", 2), 2);
  EXPECT_EQ(table_.RecordCount(), 2);
  EXPECT_EQ(q1.RecordCount(), 2);
  // One line per append for each cursor. The alias's listeners are told by way of the table's
  // notification; a second one sent by the alias itself would show here as a double entry.
  EXPECT_EQ(table_cursor_.calls, (std::vector<std::string>{"table: relation", "table: relation"}));
  EXPECT_EQ(alias_cursor_.calls, (std::vector<std::string>{"alias: relation", "alias: relation"}));

  // Every change of the table, made through either relation, is relayed
  // in the order it happened; the alias's own silence does not hold it up.
  alias_cursor_.calls.clear();
  // Silences the alias's own notifications only. The three changes below still arrive, because
  // relaying what the table reports does not depend on this switch.
  q1.EnableNotifications(false);
  std::vector<uint8_t> rec(static_cast<size_t>(table_.RecordSize()));
  // The record is read through the alias into a buffer sized by the table, which fits because both
  // have the same record size.
  ASSERT_EQ(q1.ReadRecord(1, rec.data()), 0);
  ASSERT_EQ(table_.ReplaceRecord(rec.data(), rec.data(), nullptr, 1), 0);
  ASSERT_EQ(q1.DeleteRecord(rec.data(), 1), 0);
  EXPECT_EQ(q1.ClearDat(), 1);
  EXPECT_EQ(alias_cursor_.calls, (std::vector<std::string>{"alias: changed 1", "alias: deleted 1/2", "alias: emptied"}));
  EXPECT_EQ(table_.RecordCount(), 0);

  // The table's silence holds back the relay as well.
  alias_cursor_.calls.clear();
  table_.EnableNotifications(false);
  // While the table is silent its notification does not reach the alias, so there is nothing to
  // relay. Enabling the table again sends one "relation", which the alias passes on.
  Append(q1, u"Cili", 3);
  EXPECT_TRUE(alias_cursor_.calls.empty());
  table_.EnableNotifications(true);
  EXPECT_EQ(alias_cursor_.calls, std::vector<std::string>{"alias: relation"});
}

TEST_F(VirtualRelationTest, QuestionsToTheAliasAreAnsweredByItsListeners) {
  TVazVirtualRelation q1(&services_, u"Q1", &table_);
  ASSERT_EQ(q1.Open(false), 0);
  TCursorListener second("second");
  q1.AddAccessor(&alias_cursor_);
  q1.AddAccessor(&second);
  // The alias is a relation and a listener at once, and IndexRemoved means something different in
  // each role. Calls through this reference are the ones the table would make.
  IRelationListener& as_listener = q1;

  // A cursor on the alias editing record 5 stops the table's other users.
  second.editing = {5};
  TCursorListener other("other");
  // The excluded listener is not registered anywhere, so nobody is left out. The table asks the
  // alias, the alias asks its own two listeners, and the refusal comes back as -105.
  EXPECT_EQ(table_.CheckEdit(5, &other), -105);
  EXPECT_EQ(alias_cursor_.calls, std::vector<std::string>{"alias: editing? 5"});
  EXPECT_EQ(second.calls, std::vector<std::string>{"second: editing? 5"});
  EXPECT_EQ(q1.CheckEdit(6, &other), 0);
  EXPECT_FALSE(as_listener.IsEditing(6));
  // The questions about record 6 were logged too and would spoil the comparisons below.
  alias_cursor_.calls.clear();
  second.calls.clear();

  // One shared answer: the first listener's refusal is what the second sees.
  alias_cursor_.busy_index = 3;
  bool allowed = true;
  // The alias hands the same variable to its listeners in turn: the first sets it to false, and
  // the second logs "no".
  as_listener.CanRemoveIndex(3, allowed);
  EXPECT_FALSE(allowed);
  EXPECT_EQ(second.calls, std::vector<std::string>{"second: may remove 3 no"});
  // Has to be set again, since listeners only withdraw the permission and the refusal of index 3
  // would otherwise carry over to index 2.
  allowed = true;
  as_listener.CanRemoveIndex(2, allowed);
  EXPECT_TRUE(allowed);
  alias_cursor_.calls.clear();
  second.calls.clear();

  // The listener's IndexRemoved is relayed; the relation's hook of that
  // name stays the base class's and tells nobody.
  as_listener.IndexRemoved(2);
  q1.IndexRemoved(1);
  EXPECT_EQ(alias_cursor_.calls, std::vector<std::string>{"alias: removed 2"});
  EXPECT_EQ(second.calls, std::vector<std::string>{"second: removed 2"});
}

TEST_F(VirtualRelationTest, IndexesBelongToTheTable) {
  TVazVirtualRelation q1(&services_, u"Q1", &table_);
  ASSERT_EQ(q1.Open(false), 0);
  // Cleared first, so that the 0 below proves that InitIndex refuses with -82 without recording an
  // error.
  services_.ClearLastError();
  TVazSortDef def(u"ByName");
  EXPECT_EQ(q1.InitIndex(u"ByName", &def), -82);
  EXPECT_EQ(services_.LastErrorCode(), 0);
  // The 4 is what TTable::NewIndex returns, so both the arguments and the result pass through the
  // alias unchanged.
  EXPECT_EQ(q1.NewIndex(u"ByName", &def, 7, nullptr), 4);
  EXPECT_EQ(table_.new_index, u"ByName/7");
  EXPECT_EQ(q1.IndexCount(), table_.IndexCount());
  EXPECT_EQ(q1.LastIndexNo(), table_.LastIndexNo());

  // Filled beforehand because the table's method appends: the alias must drop the old text for the
  // result to be "#7" and not "stale#7".
  std::u16string link = u"stale";
  EXPECT_EQ(q1.DoGetLinkString(7, link), 0);
  EXPECT_EQ(link, u"#7");
}

TEST_F(VirtualRelationTest, LifeLeavesTheTableAsItWas) {
  TCursorListener late("late");
  // Created between the two cursors, so it stands in the middle of the table's listeners. It
  // registers itself on construction, before it is opened.
  auto q1 = std::make_unique<TVazVirtualRelation>(&services_, u"Q1", &table_);
  table_.AddAccessor(&late);
  ASSERT_EQ(table_.GetCountAccessors(), 3);
  // The cast yields the address of the listener part of the alias, which is what the table holds.
  EXPECT_EQ(table_.GetClientAccessor(1), static_cast<IRelationListener*>(q1.get()));

  ASSERT_EQ(q1->Open(false), 0);
  EXPECT_EQ(q1->Close(), 0);
  EXPECT_FALSE(q1->Active());
  EXPECT_EQ(q1->ColumnCount(), 0);
  EXPECT_EQ(q1->RecBuffer(), nullptr);
  EXPECT_TRUE(table_.Active());
  EXPECT_EQ(table_.ColumnCount(), 5);
  // The first Close emptied the column list, so opening again has to copy the five columns afresh.
  ASSERT_EQ(q1->Open(false), 0);
  EXPECT_EQ(q1->ColumnCount(), 5);

  q1.reset();
  // Destroying the alias takes out its own entry alone, and the cursors around it keep their
  // order.
  ASSERT_EQ(table_.GetCountAccessors(), 2);
  EXPECT_EQ(table_.GetClientAccessor(0), &table_cursor_);
  EXPECT_EQ(table_.GetClientAccessor(1), &late);
}

TEST_F(VirtualRelationTest, AnAliasOfAClosedTableDoesNotOpen) {
  TVazVirtualRelation q1(&services_, u"Q1", &table_);
  // The alias was made while the table was open; what counts is the table's state at the moment
  // the alias opens. The failure leaves no columns behind.
  ASSERT_EQ(table_.Close(), 0);
  EXPECT_EQ(q1.Open(false), -1);
  EXPECT_EQ(services_.LastErrorCode(), 1);
  EXPECT_FALSE(q1.Active());
  EXPECT_EQ(q1.ColumnCount(), 0);
}

// Copies the listeners in their order, so that two states of a relation can be compared as a
// whole.
std::vector<IRelationListener*> Listeners(const TVazRelation& relation) {
  std::vector<IRelationListener*> list;
  for (int32_t i = 0; i < relation.GetCountAccessors(); ++i) list.push_back(relation.GetClientAccessor(i));
  return list;
}

TEST(VirtualRelationOnTable, AnAliasIsASecondNameForTheTable) {
  TTableSession session;
  auto table = session.Create(u"T", 6, {{u"NEV", ctString, 20}, {u"AR", ctInt16, 0, kColNullable}});
  ASSERT_NE(table, nullptr);
  TCursorListener table_cursor("table");
  TCursorListener alias_cursor("alias");
  table->AddAccessor(&table_cursor);
  // Taken before the alias exists and compared at the end, to show that the alias leaves no entry
  // behind.
  const std::vector<IRelationListener*> before = Listeners(*table);

  auto q1 = std::make_unique<TVazVirtualRelation>(&session.Services(), u"Q1", table.get());
  ASSERT_EQ(q1->Open(false), 0) << session.LastError();
  ASSERT_EQ(q1->Setup(false), 0);
  q1->AddAccessor(&alias_cursor);
  EXPECT_EQ(q1->Name(), u"Q1");
  EXPECT_EQ(q1->FullName(), u"Q1");
  EXPECT_EQ(q1->Level(), 6);

  // Appended through Q1, stored in T, and told to the cursors of both.
  std::vector<uint8_t> rec(static_cast<size_t>(q1->RecordSize()));
  for (const char* name : {"Anna", "Bela"}) {
    // The buffer is used for both records, so it is set back to its initial values each time.
    ASSERT_EQ(q1->InitRecord(rec.data(), false), 0);
    ASSERT_EQ(q1->SetAsStringA(rec.data(), 1, false, name), 0);
    ASSERT_GT(q1->AppendRecord(rec.data(), nullptr), 0) << session.LastError();
  }
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(q1->RecordCount(), 2);
  EXPECT_EQ(table_cursor.calls, (std::vector<std::string>{"table: relation", "table: relation"}));
  EXPECT_EQ(alias_cursor.calls, (std::vector<std::string>{"alias: relation", "alias: relation"}));
  // Read through T with T's own buffer, which proves that the record is in the table and not just
  // visible through the alias.
  ASSERT_EQ(table->ReadRecord(2, table->RecBuffer()), 0);
  std::string name;
  table->GetAsStringA(table->RecBuffer(), 1, name);
  EXPECT_EQ(name, "Bela");

  // Indexes are registered with T only; made through Q1 they are T's.
  std::unique_ptr<TVazSortDef> def;
  // The definition is worked out from the alias's copied columns and then used to make an index of
  // T.
  ASSERT_EQ(q1->CalcIndexDefinition(u"NEV", false, def), 0);
  session.Services().ClearLastError();
  EXPECT_EQ(q1->InitIndex(u"Nevek", def.get()), -82);
  EXPECT_EQ(session.Services().LastErrorCode(), 0);
  EXPECT_EQ(table->IndexCount(), 0);
  const int16_t index_no = q1->NewIndex(u"Nevek", def.get(), 0, nullptr);
  ASSERT_GE(index_no, 0) << session.LastError();
  ASSERT_NE(table->GetIndexFile(static_cast<TVazIndexNo>(index_no)), nullptr);
  EXPECT_EQ(table->GetIndexFile(static_cast<TVazIndexNo>(index_no))->Name(), u"Nevek");
  // The index file carries the table's name in front, although the index was made through the
  // alias.
  EXPECT_TRUE(session.Exists("T!Nevek.vazi"));
  EXPECT_FALSE(session.Exists("Q1!Nevek.vazi"));
  EXPECT_EQ(q1->IndexCount(), table->IndexCount());
  // Stepping along it through Q1 meets T's records in key order.
  auto entry = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(q1->FindLastIndexInfo(static_cast<TVazIndexNo>(index_no), *entry), 0);
  // "Bela" sorts after "Anna", so the last entry of the index refers to record 2.
  EXPECT_EQ(entry->DateiVerweis, 2);

  // A cursor on Q1 editing record 2 keeps T's other users off it.
  alias_cursor.editing = {2};
  TCursorListener other("other");
  EXPECT_EQ(table->CheckEdit(2, &other), -105);
  EXPECT_EQ(session.Services().LastErrorCode(), 105);
  // Without this the alias would go on reporting record 2 as being edited and the next check would
  // fail.
  alias_cursor.editing.clear();
  ASSERT_EQ(table->CheckEdit(2, &other), 0);
  // The edit granted by CheckEdit just above is ended again before the table goes.
  EXPECT_EQ(table->EndEdit(2), 0);

  ASSERT_EQ(q1->Close(), 0);
  EXPECT_TRUE(table->Active());
  q1.reset();
  EXPECT_EQ(Listeners(*table), before);
}

TEST(VirtualRelationOnTable, MemoBlobAndCalculationInformationAsTheTableHasIt) {
  TTableSession session;
  // Stands before the table, because the formula of HOSSZ needs an expression factory when that
  // column is added.
  testsupport::StubExpressionFactory expressions(session.Services());
  // Made as the catalog makes it, for the calculated column's formula.
  auto table = std::make_unique<TVazBaseTable>(&session.Services());
  table->SetLevel(6);
  table->SetFileName(session.TablePath(u"T"));
  ASSERT_EQ(table->AddColumn(u"NEV", ctString, 20, 0, u"", u""), 0);
  ASSERT_EQ(table->AddColumn(u"MEGJ", ctMemo, 0, kColNullable, u"", u""), 0);
  ASSERT_EQ(table->AddColumn(u"LEIRAS", ctWideMemo, 0, kColNullable, u"", u""), 0);
  ASSERT_EQ(table->AddColumn(u"HOSSZ", ctLongInt, 0, kColNullable | kColCalcOnWrite, u"", u"LENGTH($NEV)"), 0)
      << session.LastError();
  // NewFile and WriteIndNames run between OpenForTranslate and CloseForTranslate; the alias is
  // opened after this sequence is complete.
  table->OpenForTranslate();
  ASSERT_EQ(table->NewFile(session.Services().DataFileSystem(), nullptr, nullptr, nullptr), 0) << session.LastError();
  table->WriteIndNames(true);
  table->CloseForTranslate();
  ASSERT_NE(table, nullptr);
  TVazVirtualRelation q1(&session.Services(), u"Q1", table.get());
  ASSERT_EQ(q1.Open(false), 0) << session.LastError();
  EXPECT_TRUE(q1.HasMemo());
  // True although no column is a ctBlob: the wide memo column is what counts here, since a
  // relation with just a ctMemo reports no blob.
  EXPECT_TRUE(q1.HasBlob());
  // Makes sure that at least one purpose is true, so that the loop below does not merely compare
  // false with false.
  ASSERT_TRUE(table->HasCalculationPurpose(PurposeSet(clpUpdating)));
  for (TVazCalculationPurpose p : {clpInitialization, clpAppending, clpUpdating})
    EXPECT_EQ(q1.HasCalculationPurpose(PurposeSet(p)), table->HasCalculationPurpose(PurposeSet(p))) << int(p);

  // A memo written and read back through Q1 lives in T's memo file.
  std::vector<uint8_t> rec(static_cast<size_t>(q1.RecordSize()));
  ASSERT_EQ(q1.InitRecord(rec.data(), false), 0);
  ASSERT_EQ(q1.SetAsStringA(rec.data(), 1, false, "Anna"), 0);
  // The memo is written into the record buffer's field and therefore has to come before
  // AppendRecord stores that buffer.
  ASSERT_EQ(q1.WriteMemoString(rec.data(), 2, "Hosszu megjegyzes"), 0) << session.LastError();
  ASSERT_GT(q1.AppendRecord(rec.data(), nullptr), 0) << session.LastError();
  ASSERT_EQ(q1.ReadRecord(1, q1.RecBuffer()), 0);
  std::string memo;
  // "Hosszu megjegyzes" has 6 + 1 + 10 = 17 characters.
  EXPECT_EQ(q1.GetMemoLength(q1.RecBuffer(), 2), 17);
  q1.ReadMemoString(q1.RecBuffer(), 2, memo, -1, false);
  EXPECT_EQ(memo, "Hosszu megjegyzes");
  EXPECT_TRUE(session.Exists("T.vazm"));
  EXPECT_FALSE(session.Exists("Q1.vazm"));
}

}  // namespace
}  // namespace vaz
