// Master-detail links between cursors: a calculation's material lines
// follow the calculation's record through a link text, sorted by name; a
// detail two links below its master; a relation column's related records;
// a self-link through a temporary alias; a line renamed through the detail
// taking its place in the link's order; the same master followed again
// after other cursors changed its lines; the refusals of a master of another
// session and of a relation-column link on a plain column; a follow whose
// read locks another process keeps out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vaz_messages.h"
#include "tests/engine/languages/cursor_filter_fixture.h"
#include "tests/support/table/lock_holder.h"

namespace vaz {
namespace {

using testing_support::CursorFilterTest;

constexpr char16_t kLink[] = u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk[TCIKKSZ]";
enum : int16_t { kTcikksz = 1, kTmegnev };
enum : int16_t { aTcikksz = 1, aKmegnev, aMenny };

class CursorLinks : public CursorFilterTest {
 protected:
  void SetUp() override {
    CursorFilterTest::SetUp();
    kalk_ = MakeTable(u"Kalk", {{u"TCIKKSZ", ctWideString}, {u"TMEGNEV", ctWideString}}, {{u"TCIKKSZ", u"TCIKKSZ"}});
    lines_ = MakeTable(u"Kalk_Anyag_alk", {{u"T_CIKKSZ", ctWideString}, {u"K_MEGNEV", ctWideString}, {u"MENNY", ctFloat}},
                       {{u"TCIKKSZ", u"T_CIKKSZ"}, {u"KMEGNEV", u"K_MEGNEV"}});
    TVazAccessor& k = *Catalog().GetAccessor(kalk_);
    for (const char* product : {"P0", "P1", "P2", "P3"}) Append(k, {product, std::string("Termek ") + product});
    TVazAccessor& a = *Catalog().GetAccessor(lines_);
    // Lines in an order that is neither record nor name order per product.
    const std::vector<std::vector<std::string>> lines{
        {"P1", "Zsinor", "1"}, {"P2", "Csavar", "2"}, {"P1", "Anyacsavar", "3"}, {"P3", "Lemez", "4"},
        {"P1", "Lakk", "5"},   {"P2", "Alatet", "6"}, {"P1", "Festek", "7"},      {"P2", "Rugo", "8"}};
    for (const auto& line : lines) Append(a, line);
  }

  // The master cursor on the record of the product.
  int32_t MasterOn(TVazCursor& master, const std::string& product) {
    for (int16_t r = master.First(); r == 1; r = master.Next() == 0 ? 1 : -1)
      if (Text(master, kTcikksz) == product) return master.RecordNo();
    return 0;
  }

  TVazRltnIdx kalk_ = 0;
  TVazRltnIdx lines_ = 0;
};

TEST_F(CursorLinks, TheDetailFollowsItsMastersRecordInNameOrder) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  struct Case {
    std::string product;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{{"P1", {"Anyacsavar", "Festek", "Lakk", "Zsinor"}},
                                {"P2", {"Alatet", "Csavar", "Rugo"}},
                                {"P0", {}},
                                {"P3", {"Lemez"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.product);
    const int32_t rec_no = MasterOn(master, k.product);
    ASSERT_GT(rec_no, 0);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), rec_no, kLink, u"K_MEGNEV"), 0) << Error();
    EXPECT_EQ(Column(detail, aKmegnev), k.names);
    for (const std::string& product : Column(detail, aTcikksz)) EXPECT_EQ(product, k.product);
    EXPECT_EQ(detail.RecordCount(), static_cast<int32_t>(k.names.size()));
  }
  // Master record 0: no lines.
  ASSERT_EQ(detail.SetLink(master.TableHdl(), 0, kLink, u"K_MEGNEV"), 0) << Error();
  EXPECT_TRUE(Walk(detail).empty());
  // Without a sort text the lines come in the order of the link index.
  ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P2"), kLink, u""), 0) << Error();
  std::vector<std::string> names = Column(detail, aKmegnev);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alatet", "Csavar", "Rugo"}));
  // A filter on the detail narrows its lines.
  const std::u16string filter = u"MENNY > 2";
  detail.SetUserSqlFilter(&filter, tesVivedSQL, 65, true);
  EXPECT_EQ(detail.ActivateFilter(), 0);
  ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), kLink, u"K_MEGNEV"), 0) << Error();
  EXPECT_EQ(Column(detail, aKmegnev), (std::vector<std::string>{"Anyacsavar", "Festek", "Lakk"}));
  // No master: every line the filter lets through, then every line.
  ASSERT_EQ(detail.SetLink(0, 0, u"", u""), 0) << Error();
  EXPECT_EQ(Walk(detail).size(), 6u);
  detail.DeactivateFilter();
  EXPECT_EQ(Walk(detail).size(), 8u);
}

// A line renamed through the linked detail takes its place in the order the
// link was made in, also after a link in another order, and keeps it
// without one.
TEST_F(CursorLinks, ARenamedLineTakesItsPlaceInTheLinksOrder) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  struct Case {
    std::u16string order;
    std::string from;
    std::string to;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {u"K_MEGNEV", "Anyacsavar", "Zab", {"Festek", "Lakk", "Zab", "Zsinor"}},
      {u"K_MEGNEV", "Zab", "Alma", {"Alma", "Festek", "Lakk", "Zsinor"}},
      {u"MENNY", "Lakk", "Ablak", {"Zsinor", "Alma", "Ablak", "Festek"}},
      {u"K_MEGNEV", "Zsinor", "Gyalu", {"Ablak", "Alma", "Festek", "Gyalu"}},
      {u"", "Festek", "Zar", {"Gyalu", "Alma", "Ablak", "Zar"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.to);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), kLink, k.order), 0) << Error();
    bool on = detail.First() == 1;
    while (on && Text(detail, aKmegnev) != k.from) on = detail.Next() == 0;
    ASSERT_TRUE(on);
    ASSERT_EQ(detail.Edit(), 0);
    ASSERT_EQ(detail.SetFieldAsString(nullptr, u"K_MEGNEV", k.to), 0);
    ASSERT_EQ(detail.EditConfirm(), 0) << Error();
    EXPECT_EQ(Column(detail, aKmegnev), k.names);
  }
}

// The same master followed again lists what its lines are now: each change
// another cursor made to them between the two follows shows, and without a
// change the follow lists the same lines.
TEST_F(CursorLinks, FollowingTheSameMasterAgainListsTheLinesAsTheyAreNow) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  TVazCursor& other = Open(lines_);
  // Puts the other cursor on the line of that name.
  const auto on_line = [&](const std::string& name) {
    for (int16_t r = other.First(); r == 1; r = other.Next() == 0 ? 1 : -1)
      if (Text(other, aKmegnev) == name) return true;
    return false;
  };
  // Gives the line of that name to the product through the other cursor.
  const auto move_line = [&](const std::string& name, const std::string& product) {
    ASSERT_TRUE(on_line(name));
    ASSERT_EQ(other.Edit(), 0);
    ASSERT_EQ(other.SetFieldAsString(nullptr, u"T_CIKKSZ", product), 0);
    ASSERT_EQ(other.EditConfirm(), 0) << Error();
  };
  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"none", [] {}, {"Anyacsavar", "Festek", "Lakk", "Zsinor"}},
      {"a line added", [&] { Append(*Catalog().GetAccessor(lines_), {"P1", "Borax", "9"}); },
       {"Anyacsavar", "Borax", "Festek", "Lakk", "Zsinor"}},
      {"a line deleted",
       [&] {
         ASSERT_TRUE(on_line("Lakk"));
         ASSERT_EQ(other.DeleteRecord(), 0) << Error();
       },
       {"Anyacsavar", "Borax", "Festek", "Zsinor"}},
      {"a line of another master moved here", [&] { move_line("Rugo", "P1"); },
       {"Anyacsavar", "Borax", "Festek", "Rugo", "Zsinor"}},
      {"a line moved to another master", [&] { move_line("Festek", "P3"); },
       {"Anyacsavar", "Borax", "Rugo", "Zsinor"}}};
  const int32_t p1 = MasterOn(master, "P1");
  ASSERT_GT(p1, 0);
  ASSERT_EQ(detail.SetLink(master.TableHdl(), p1, kLink, u"K_MEGNEV"), 0) << Error();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change);
    k.make();
    ASSERT_EQ(detail.SetLink(master.TableHdl(), p1, kLink, u"K_MEGNEV"), 0) << Error();
    EXPECT_EQ(Column(detail, aKmegnev), k.names);
  }
}

// Lines enough that each product's range of the link index spans pages of
// its own and its neighbours': every move lists all the lines of its master
// in the order they were added, none of the products next to it.
TEST_F(CursorLinks, ARangeOverManyIndexPagesListsJustItsMastersLines) {
  TVazAccessor& a = *Catalog().GetAccessor(lines_);
  constexpr int kAdded = 1200;
  for (int i = 0; i < kAdded; ++i)
    for (const char* product : {"P1", "P2", "P0"}) Append(a, {product, "Sor " + std::to_string(i), "1"});
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  struct Case {
    std::string product;
    size_t lines;
    std::vector<std::string> first;  // the names of the first lines
  };
  const std::vector<Case> cases{{"P0", kAdded, {"Sor 0", "Sor 1"}},
                                {"P1", kAdded + 4, {"Zsinor", "Anyacsavar", "Lakk", "Festek", "Sor 0"}},
                                {"P2", kAdded + 3, {"Csavar", "Alatet", "Rugo", "Sor 0"}},
                                {"P3", 1, {"Lemez"}},
                                {"P1", kAdded + 4, {"Zsinor"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.product);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, k.product), kLink, u""), 0) << Error();
    const std::vector<std::string> products = Column(detail, aTcikksz);
    EXPECT_EQ(products.size(), k.lines);
    EXPECT_EQ(std::count(products.begin(), products.end(), k.product), static_cast<std::ptrdiff_t>(products.size()));
    const std::vector<std::string> names = Column(detail, aKmegnev);
    ASSERT_GE(names.size(), k.first.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(k.first.size())),
              k.first);
    if (k.lines > kAdded) {
      EXPECT_EQ(names.back(), "Sor " + std::to_string(kAdded - 1));
    }
  }
}

TEST_F(CursorLinks, ASelfLinkGoesThroughAnAliasThatIsClosedAgain) {
  TVazCursor& master = Open(lines_);
  TVazCursor& detail = Open(lines_);
  const int32_t relations = Catalog().RelationCount();
  ASSERT_EQ(master.First(), 1);
  ASSERT_EQ(Text(master, aTcikksz), "P1");
  ASSERT_EQ(detail.SetLink(master.TableHdl(), master.RecordNo(),
                           u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk_Anyag_alk[T_CIKKSZ]", u"K_MEGNEV"),
            0)
      << Error();
  EXPECT_EQ(Column(detail, aKmegnev), (std::vector<std::string>{"Anyacsavar", "Festek", "Lakk", "Zsinor"}));
  EXPECT_EQ(Catalog().RelationCount(), relations);
}

// A detail two links below its master: the items of every order of a
// customer, where the order link stands in the catalog's link model and only
// the item link comes with the text. Two orders of the customer share a
// number, so the three-way join meets their items twice; each item is listed
// once all the same, sorted or not.
TEST_F(CursorLinks, ADetailTwoLinksBelowItsMasterListsEachRecordOnce) {
  enum : int16_t { cName = 1 };
  enum : int16_t { iOrderNo = 1, iItem };
  const TVazRltnIdx customers = MakeTable(u"Customers", {{u"NAME", ctWideString}}, {{u"NAME", u"NAME"}});
  const TVazRltnIdx orders =
      MakeTable(u"Orders", {{u"NO", ctWideString}, {u"CUST", ctWideString}}, {{u"NO", u"NO"}, {u"CUST", u"CUST"}});
  const TVazRltnIdx items =
      MakeTable(u"Items", {{u"ORDERNO", ctWideString}, {u"ITEM", ctWideString}}, {{u"ORDERNO", u"ORDERNO"}});
  for (const char* name : {"Kiss", "Nagy", "Szabo"}) Append(*Catalog().GetAccessor(customers), {name});
  // Nagy has orders 1 and 3, and a second order numbered 1; Kiss has 2.
  for (const auto& order : std::vector<std::vector<std::string>>{{"1", "Nagy"}, {"2", "Kiss"}, {"3", "Nagy"}, {"1", "Nagy"}})
    Append(*Catalog().GetAccessor(orders), order);
  for (const auto& item : std::vector<std::vector<std::string>>{
           {"3", "Szog"}, {"1", "Csavar"}, {"2", "Lemez"}, {"1", "Anya"}, {"3", "Drot"}, {"2", "Rugo"}})
    Append(*Catalog().GetAccessor(items), item);
  ASSERT_EQ(Catalog().AdlModel().AppendStaticLink(u"$Orders[CUST]=$Customers[NAME]"), 0) << Error();

  TVazCursor& master = Open(customers);
  TVazCursor& detail = Open(items);
  const auto on = [&](const std::string& name) {
    for (int16_t r = master.First(); r == 1; r = master.Next() == 0 ? 1 : -1)
      if (Text(master, cName) == name) return master.RecordNo();
    return 0;
  };
  constexpr char16_t kItemLink[] = u"$Items[ORDERNO]=$Orders[NO]";
  struct Case {
    std::string customer;
    std::vector<std::string> items;
  };
  for (const Case& k : std::vector<Case>{{"Nagy", {"Anya", "Csavar", "Drot", "Szog"}}, {"Kiss", {"Lemez", "Rugo"}}, {"Szabo", {}}}) {
    SCOPED_TRACE(k.customer);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), on(k.customer), kItemLink, u"ITEM"), 0) << Error();
    EXPECT_EQ(Column(detail, iItem), k.items);
    EXPECT_EQ(detail.RecordCount(), static_cast<int32_t>(k.items.size()));
    // Unsorted: the same records, each once.
    ASSERT_EQ(detail.SetLink(master.TableHdl(), on(k.customer), kItemLink, u""), 0) << Error();
    std::vector<std::string> unsorted = Column(detail, iItem);
    std::sort(unsorted.begin(), unsorted.end());
    EXPECT_EQ(unsorted, k.items);
  }
  // The item link was only lent to the model for the walk.
  EXPECT_EQ(Catalog().AdlModel().StaticLinkCount(), 1);
}

// A relation column links its owner to the related table through the
// relation table: the tags of a note are the records two links below it.
TEST_F(CursorLinks, ARelationColumnLinkListsTheRelatedRecords) {
  TVazColumnDefs tag_defs;
  tag_defs.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u"Name"));
  tag_defs.Add(u"Name", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), 0);
  ASSERT_EQ(Catalog().CreateTable(u"Tags", u"", temNone, u"", 6, 1000, tag_defs, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
            0)
      << Error();
  TVazColumnDefs note_defs;
  note_defs.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  note_defs.Add(u"Title", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), 0);
  note_defs.Add(new TVazAdlColumnDef(u"Tags", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  ASSERT_EQ(Catalog().CreateTable(u"Notes", u"", temNone, u"", 6, 1000, note_defs, nullptr, nullptr, nullptr,
                                  nullptr, rfmAll, nullptr),
            0)
      << Error();
  const TVazRltnIdx notes = Catalog().OpenTable(u"Notes", u"", kAccessRights, true, false, false);
  ASSERT_GT(notes, 0) << Error();
  const TVazRltnIdx tags = Catalog().FindRltnIdx(u"Tags");
  ASSERT_GT(tags, 0);
  TVazAccessor& n = *Catalog().GetAccessor(notes);
  for (const auto& note : std::vector<std::vector<std::string>>{{"elso", "piros/kek"}, {"masodik", "zold"}, {"harmadik", ""}}) {
    ASSERT_EQ(n.Append(), 0);
    ASSERT_EQ(n.SetAsStringW(2, Utf8ToUtf16(note[0]), false), 0) << Error();
    ASSERT_EQ(n.Post(), 0) << Error();
    if (note[1].empty()) continue;
    // The pairs of the posted note go into the relation table.
    ASSERT_EQ(Catalog().GetRelation(notes)->SetRelationFromText(n.RecordPtrExc(), 3, Utf8ToUtf16(note[1])), 0)
        << Error();
  }
  ASSERT_EQ(Catalog().GetRelation(tags)->RecordCount(), 3);

  TVazCursor& master = Open(notes);
  TVazCursor& detail = Open(tags);
  const auto on = [&](const std::string& title) {
    for (int16_t r = master.First(); r == 1; r = master.Next() == 0 ? 1 : -1)
      if (Text(master, 2) == title) return master.RecordNo();
    return 0;
  };
  struct Case {
    std::string note;
    std::vector<std::string> tags;
  };
  for (const Case& k : std::vector<Case>{{"elso", {"kek", "piros"}}, {"masodik", {"zold"}}, {"harmadik", {}}}) {
    SCOPED_TRACE(k.note);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), on(k.note), u"$Tags[]=$Notes[Tags]", u"Name"), 0) << Error();
    EXPECT_EQ(Column(detail, 2), k.tags);
  }
  // The other way round: the notes that carry a tag.
  TVazCursor& tag = Open(tags);
  TVazCursor& tagged = Open(notes);
  ASSERT_EQ(tag.First(), 1);
  while (Text(tag, 2) != "zold") ASSERT_EQ(tag.Next(), 0);
  ASSERT_EQ(tagged.SetLink(tag.TableHdl(), tag.RecordNo(), u"$Notes[Tags]=$Tags[]", u""), 0) << Error();
  EXPECT_EQ(Column(tagged, 2), (std::vector<std::string>{"masodik"}));
}

TEST_F(CursorLinks, RefusedLinks) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  // "[]" on a column that is no Relation column.
  EXPECT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk[]", u""),
            -154);
  EXPECT_EQ(session_->Services()->LastErrorCode(), 154);
  EXPECT_NE(Error().find("T_CIKKSZ"), std::string::npos) << Error();

  // A master in another session's database.
  testsupport::TempDir other_dir;
  auto* other = new TVazLocalSession;
  const int16_t other_hdl = SessionList()->AddSession(other);
  ASSERT_GT(other_hdl, 0);
  other->Initialize(other_hdl);
  other->Catalog()->SetLocation(Utf8ToUtf16(other_dir.path()));
  ASSERT_EQ(other->OpenDb(), 0);
  TVazColumnDefs defs;
  defs.Add(u"TCIKKSZ", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), 0);
  auto& other_catalog = *dynamic_cast<TVazCatalog*>(other->Catalog());
  ASSERT_EQ(other_catalog.CreateTable(u"Kalk", u"", temNone, u"", 6, 100, defs, nullptr, nullptr, nullptr, nullptr,
                                      rfmAll, nullptr),
            0);
  const TVazRltnIdx other_kalk = other_catalog.OpenTable(u"Kalk", u"", kAccessRights, false, false, false);
  ASSERT_GT(other_kalk, 0);
  const int16_t other_cursor = CreateTableHandle(other, other_kalk, u"other");
  ASSERT_GT(other_cursor, 0);
  EXPECT_EQ(detail.SetLink(other_cursor, 1, kLink, u""), -16);
  EXPECT_EQ(session_->Services()->LastErrorCode(), 16);
  EXPECT_NE(Error().find("Kalk_Anyag_alk<->Kalk"), std::string::npos) << Error();
  CloseTableHandle(other_cursor);
}

// Another process holds the detail or the master locked against readers
// for longer than the lock wait: a detail's first follow and its follow of
// another master report the lock error, and the detail shows no line (an
// unlinked detail would show every master's); the detail's read lock taken
// before a failing master is given back. Once the lock is gone the same
// follow shows the master's lines.
TEST_F(CursorLinks, AFollowWhoseReadLocksAreKeptOutShowsNoLines) {
  struct Case {
    TVazRltnIdx locked;
    bool linked_before;
  };
  for (const Case& k : {Case{lines_, false}, Case{lines_, true}, Case{kalk_, false}, Case{kalk_, true}}) {
    const std::u16string name = Catalog().GetRelation(k.locked)->StdName();
    SCOPED_TRACE(Utf16ToUtf8(name) + (k.linked_before ? ", linked before" : ", first follow"));
    TVazCursor& master = Open(kalk_);
    TVazCursor& detail = Open(lines_);
    if (k.linked_before) {
      ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), kLink, u"K_MEGNEV"), 0) << Error();
      ASSERT_EQ(Column(detail, aKmegnev).size(), 4u);
    }
    const int32_t p2 = MasterOn(master, "P2");
    testing_support::TWriteLockHolder holder(dir_.path(), name);
    ASSERT_TRUE(holder.Holding());
    session_->Services()->ClearLastError();
    {
      const testing_support::TShortLockWait short_wait;
      EXPECT_EQ(detail.SetLink(master.TableHdl(), p2, kLink, u"K_MEGNEV"), -104);
      EXPECT_EQ(session_->Services()->LastErrorCode(), 104) << Error();
      EXPECT_EQ(Column(detail, aKmegnev), std::vector<std::string>{});
    }
    EXPECT_EQ(Catalog().GetRelation(lines_)->CountReadLocks(), 0);
    EXPECT_EQ(Catalog().GetRelation(kalk_)->CountReadLocks(), 0);
    EXPECT_EQ(holder.Release(), 0);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), p2, kLink, u"K_MEGNEV"), 0) << Error();
    EXPECT_EQ(Column(detail, aKmegnev), (std::vector<std::string>{"Alatet", "Csavar", "Rugo"}));
    CloseTableHandle(detail.TableHdl());
    CloseTableHandle(master.TableHdl());
  }
}

}  // namespace
}  // namespace vaz
