// Master-detail links of the table component: stored calculations (Kalk)
// with their material lines (Kalk_Anyag_alk) as detail, linked inside the
// engine; a detail of a dataset that is no table, filtered by the master's
// values; the database's own link through a link column; the circular-link
// check; the relation operations that report links; and a link whose read
// locks another process keeps out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "platform/dataset/data_link.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/dataset/memory_dataset.h"
#include "tests/support/table/lock_holder.h"

namespace vaz::components {
namespace {

using namespace plat::dataset;
using testing::Field;
using testing::kNullable;
using testing::Put;

constexpr int kMasters = 50;

// Line `n` of the material lines: its master (empty for a line of no
// calculation, one of a calculation that does not exist), its name.
struct Line {
  std::string master;
  std::string name;
};

class TableLinks : public testing::DatabaseComponentTest {
 protected:
  void SetUp() override {
    DatabaseComponentTest::SetUp();
    const TVazFieldSpec kalk[] = {Field(u"TCIKKSZ", ctWideString, 20), Field(u"TMEGNEV", ctWideString, 40, {}, kNullable)};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"TCIKKSZ");
    Put(key.Fields, u"TCIKKSZ");
    CreateTable(u"Kalk", kalk, std::span(&key, 1));
    const TVazFieldSpec lines[] = {Field(u"T_CIKKSZ", ctWideString, 20, {}, kNullable),
                                   Field(u"K_MEGNEV", ctWideString, 40, {}, kNullable),
                                   Field(u"MENNY", ctFloat, 2, {}, kNullable)};
    CreateTable(u"Kalk_Anyag_alk", lines, {});
    CreateIndex(u"Kalk_Anyag_alk", u"TCIKKSZ", u"T_CIKKSZ");
    OpenDb();
    Fill();
  }

  void CreateIndex(const std::u16string& table, const std::u16string& name, const std::u16string& desc) {
    const int16_t sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    const int16_t rltn = VazSessOpenTable(sess, table, u"", 0xF8FF, false, false);
    ASSERT_GT(rltn, 0);
    ASSERT_EQ(VazRltnCreateIndex(rltn, name, desc, false, 0, nullptr), 0);
    VazSessDelete(sess);
  }

  static std::string Master(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "K%02d", i);
    return text;
  }

  // Masters K00..K49 stored in an order of their own; 0 to 4 lines each, in
  // an order that is neither the masters' nor the names', and lines of no
  // calculation and of a calculation that is not there.
  void Fill() {
    TVazTable kalk;
    PrepareTable(kalk, "Kalk");
    for (int k = 0; k < kMasters; ++k) {
      const int i = (k * 17) % kMasters;
      kalk.Append();
      kalk.FieldByName("TCIKKSZ")->SetAsString(Master(i));
      kalk.FieldByName("TMEGNEV")->SetAsString("Termek " + std::to_string(i));
      kalk.Post();
    }
    TVazTable lines;
    PrepareTable(lines, "Kalk_Anyag_alk");
    int n = 0;
    for (int round = 0; round < 4; ++round)
      for (int k = 0; k < kMasters; ++k) {
        const int i = (k * 31 + round * 7) % kMasters;
        if ((i * 7 + round * 3) % 5 < round) continue;
        AddLine(lines, Master(i), "L" + std::to_string(1000 - n++));
      }
    AddLine(lines, "", "Arva1");
    AddLine(lines, "K99", "Idegen");
    AddLine(lines, "", "Arva2");
  }

  void AddLine(TVazTable& lines, const std::string& master, const std::string& name) {
    lines.Append();
    if (!master.empty()) lines.FieldByName("T_CIKKSZ")->SetAsString(master);
    lines.FieldByName("K_MEGNEV")->SetAsString(name);
    lines.FieldByName("MENNY")->SetAsFloat(1.5);
    lines.Post();
    all_.push_back({master, name});
  }

  // The names of the lines of a master in the order of the index on
  // T_CIKKSZ (equal keys by record number), by a scan of every line.
  std::vector<std::string> Expected(const std::string& master) const {
    std::vector<std::string> names;
    for (const Line& line : all_)
      if (line.master == master) names.push_back(line.name);
    return names;
  }

  static std::vector<std::string> Names(TVazTable& detail) {
    std::vector<std::string> names;
    for (detail.First(); !detail.Eof(); detail.Next()) names.push_back(detail.FieldByName("K_MEGNEV")->AsString());
    return names;
  }

  // The calculations (indexed) and their material lines as the data module
  // has them.
  void OpenPair() {
    PrepareTable(kalk_, "Kalk", "TCIKKSZ");
    source_.SetDataSet(&kalk_);
    lines_.AfterScroll = [this](TDataSet*) { ++scrolls_; };
    OpenLines(source_);
  }

  // The material lines on their TCIKKSZ index as the detail of `source`.
  void OpenLines(TDataSource& source) {
    lines_.SetDatabaseName("DB");
    lines_.SetTableName("Kalk_Anyag_alk");
    lines_.SetIndexName("TCIKKSZ");
    lines_.SetMasterSource(&source);
    lines_.SetMasterFields("TCIKKSZ");
    lines_.SetDetailFields("T_CIKKSZ");
    lines_.Open();
  }

  std::vector<Line> all_;
  TVazTable kalk_;
  TDataSource source_;
  TVazTable lines_;
  int scrolls_ = 0;
};

TEST_F(TableLinks, ScrollingThroughTheMastersTheDetailHoldsExactlyTheMastersLines) {
  OpenPair();
  int masters = 0;
  for (kalk_.First(); !kalk_.Eof();) {
    const std::string master = kalk_.FieldByName("TCIKKSZ")->AsString();
    SCOPED_TRACE(master);
    const std::vector<std::string> expected = Expected(master);
    // Where the move left the detail: on the master's first line.
    if (!expected.empty()) {
      EXPECT_EQ(lines_.FieldByName("K_MEGNEV")->AsString(), expected.front());
    } else {
      EXPECT_TRUE(lines_.IsEmpty());
    }
    EXPECT_EQ(lines_.RecordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(Names(lines_), expected);
    for (lines_.First(); !lines_.Eof(); lines_.Next())
      EXPECT_EQ(lines_.FieldByName("T_CIKKSZ")->AsString(), master);
    lines_.First();
    const int before = scrolls_;
    kalk_.Next();
    if (!kalk_.Eof()) {
      EXPECT_GT(scrolls_, before) << "the detail did not tell its move";
    }
    ++masters;
  }
  EXPECT_EQ(masters, kMasters);
  // Straight to a master far away, and back.
  ASSERT_TRUE(kalk_.Locate("TCIKKSZ", Variant(std::string("K07")), {}));
  EXPECT_EQ(Names(lines_), Expected("K07"));
  kalk_.First();
  EXPECT_EQ(Names(lines_), Expected("K00"));
}

// The detail's lines follow its index: another index, and the same index
// name made again with other fields, order them from the master's next move.
TEST_F(TableLinks, TheDetailsLinesFollowItsIndexAlsoWhenTheIndexIsMadeAgain) {
  OpenPair();
  lines_.AddIndex("TNEV", "T_CIKKSZ;K_MEGNEV", 0);
  const auto sorted = [this](const std::string& master, bool descending) {
    std::vector<std::string> names = Expected(master);
    std::sort(names.begin(), names.end());
    if (descending) std::reverse(names.begin(), names.end());
    return names;
  };
  const auto go_to = [this](const char* master) {
    ASSERT_TRUE(kalk_.Locate("TCIKKSZ", Variant(std::string(master)), {}));
  };
  go_to("K07");
  ASSERT_GT(Expected("K07").size(), 1u);
  EXPECT_EQ(Names(lines_), Expected("K07"));
  lines_.SetIndexName("TNEV");
  go_to("K12");
  EXPECT_EQ(Names(lines_), sorted("K12", false));
  go_to("K07");
  EXPECT_EQ(Names(lines_), sorted("K07", false));
  // Made again under the same name, descending on the name.
  lines_.SetIndexName("TCIKKSZ");
  lines_.DeleteIndex("TNEV");
  lines_.AddIndex("TNEV", "T_CIKKSZ;K_MEGNEV", 0, "K_MEGNEV");
  lines_.SetIndexName("TNEV");
  go_to("K12");
  EXPECT_EQ(Names(lines_), sorted("K12", true));
  go_to("K07");
  EXPECT_EQ(Names(lines_), sorted("K07", true));
  lines_.SetIndexName("TCIKKSZ");
  go_to("K12");
  EXPECT_EQ(Names(lines_), Expected("K12"));
}

TEST_F(TableLinks, AppendedAndInsertedLinesTakeTheMastersKeyThroughTheEngine) {
  OpenPair();
  ASSERT_TRUE(kalk_.Locate("TCIKKSZ", Variant(std::string("K07")), {}));
  const int count = lines_.RecordCount();
  lines_.Append();
  lines_.FieldByName("K_MEGNEV")->SetAsString("Uj sor");
  EXPECT_EQ(lines_.FieldByName("T_CIKKSZ")->AsString(), "K07");
  lines_.Post();
  lines_.Insert();
  lines_.FieldByName("K_MEGNEV")->SetAsString("Beszurt sor");
  lines_.Post();
  EXPECT_EQ(lines_.RecordCount(), count + 2);
  std::vector<std::string> names = Names(lines_);
  EXPECT_NE(std::find(names.begin(), names.end(), "Uj sor"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Beszurt sor"), names.end());
  // Stored with the key, as an unlinked table sees them.
  TVazTable plain;
  PrepareTable(plain, "Kalk_Anyag_alk");
  int found = 0;
  for (plain.First(); !plain.Eof(); plain.Next()) {
    const std::string name = plain.FieldByName("K_MEGNEV")->AsString();
    if (name == "Uj sor" || name == "Beszurt sor") {
      EXPECT_EQ(plain.FieldByName("T_CIKKSZ")->AsString(), "K07");
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
  // A master in the middle of an insert has no lines yet.
  kalk_.Append();
  EXPECT_TRUE(lines_.IsEmpty());
  kalk_.Cancel();
}

TEST_F(TableLinks, APostedMasterChangeKeepsTheDetailsRecordAMoveGoesToTheFirstLine) {
  OpenPair();
  ASSERT_TRUE(kalk_.Locate("TCIKKSZ", Variant(std::string("K03")), {}));
  const std::vector<std::string> expected = Expected("K03");
  ASSERT_GE(expected.size(), 2u);
  lines_.First();
  lines_.Next();
  const int32_t second = lines_.RecordNo();
  kalk_.Edit();
  kalk_.FieldByName("TMEGNEV")->SetAsString("Atnevezve");
  kalk_.Post();
  EXPECT_EQ(lines_.RecordNo(), second);
  EXPECT_EQ(lines_.FieldByName("K_MEGNEV")->AsString(), expected[1]);
  EXPECT_EQ(Names(lines_), expected);
  lines_.First();
  lines_.Next();
  kalk_.Next();
  const std::string next = kalk_.FieldByName("TCIKKSZ")->AsString();
  ASSERT_FALSE(Expected(next).empty());
  EXPECT_EQ(lines_.FieldByName("K_MEGNEV")->AsString(), Expected(next).front());
}

TEST_F(TableLinks, ClosingTheMasterLeavesTheDetailUnlinkedOpeningItLinksAgain) {
  OpenPair();
  ASSERT_TRUE(kalk_.Locate("TCIKKSZ", Variant(std::string("K03")), {}));
  const int32_t handle = lines_.Handle();
  kalk_.Close();
  ASSERT_TRUE(lines_.Active());
  EXPECT_EQ(lines_.RecordCount(), static_cast<int>(all_.size()));
  EXPECT_EQ(Names(lines_).size(), all_.size());
  // The unlinked cursor is a working one: appends need no master.
  lines_.Append();
  lines_.FieldByName("K_MEGNEV")->SetAsString("Master nelkul");
  lines_.Post();
  EXPECT_TRUE(lines_.FieldByName("T_CIKKSZ")->IsNull());
  EXPECT_GT(handle, 0);
  kalk_.Open();
  EXPECT_EQ(Names(lines_), Expected(kalk_.FieldByName("TCIKKSZ")->AsString()));
}

TEST_F(TableLinks, CircularMastersAreRefused) {
  OpenPair();
  TDataSource lines_source;
  lines_source.SetDataSet(&lines_);
  try {
    kalk_.SetMasterSource(&lines_source);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Circular datalinks are not allowed"), std::string::npos) << e.what();
  }
  EXPECT_EQ(kalk_.MasterSource(), nullptr);
  EXPECT_THROW(lines_.SetMasterSource(&lines_source), EDatabaseError);
  EXPECT_EQ(lines_.MasterSource(), &source_);
  // Two steps round.
  TVazTable third;
  third.SetDatabaseName("DB");
  third.SetTableName("Kalk");
  third.SetMasterSource(&lines_source);
  TDataSource third_source;
  third_source.SetDataSet(&third);
  EXPECT_THROW(kalk_.SetMasterSource(&third_source), EDatabaseError);
}

TEST_F(TableLinks, RemovingTheMasterSourceClearsItAndUnlinks) {
  auto* source = new TDataSource;
  PrepareTable(kalk_, "Kalk", "TCIKKSZ");
  source->SetDataSet(&kalk_);
  OpenLines(*source);
  EXPECT_EQ(Names(lines_), Expected("K00"));
  delete source;
  EXPECT_EQ(lines_.MasterSource(), nullptr);
  EXPECT_EQ(Names(lines_).size(), all_.size());
}

// A detail whose master is no table component follows it by a filter.
class FilterLinks : public TableLinks {
 protected:
  void OpenFiltered() {
    master_.AddColumn("TCIKKSZ", ftWideString, 20);
    master_.SetRows({{Variant(std::string("K03"))}, {Variant()}, {Variant(std::string("K10"))}});
    master_.Open();
    source_.SetDataSet(&master_);
    OpenLines(source_);
  }

  testsupport::TMemoryDataSet master_;
};

TEST_F(FilterLinks, TheDetailFollowsTheMastersValuesANullShowsTheLinesWithoutKey) {
  OpenFiltered();
  EXPECT_EQ(Names(lines_), Expected("K03"));
  EXPECT_EQ(lines_.RecordCount(), static_cast<int>(Expected("K03").size()));
  master_.Next();
  EXPECT_EQ(Names(lines_), Expected(""));
  master_.Next();
  EXPECT_EQ(Names(lines_), Expected("K10"));
  // An appended line takes the master's value and stays in view.
  lines_.Append();
  lines_.FieldByName("K_MEGNEV")->SetAsString("Uj sor");
  lines_.Post();
  EXPECT_EQ(lines_.FieldByName("T_CIKKSZ")->AsString(), "K10");
  master_.Prior();
  master_.Next();
  std::vector<std::string> expected = Expected("K10");
  std::vector<std::string> names = Names(lines_);
  EXPECT_EQ(names.size(), expected.size() + 1);
  EXPECT_NE(std::find(names.begin(), names.end(), "Uj sor"), names.end());
  // Closing the master lifts the filter.
  master_.Close();
  EXPECT_EQ(Names(lines_).size(), all_.size() + 1);
}

TEST_F(FilterLinks, AMasterThatIsNoTableNeedsMasterFields) {
  master_.AddColumn("TCIKKSZ", ftWideString, 20);
  master_.SetRows({{Variant(std::string("K03"))}});
  master_.Open();
  source_.SetDataSet(&master_);
  lines_.SetDatabaseName("DB");
  lines_.SetTableName("Kalk_Anyag_alk");
  lines_.SetMasterSource(&source_);
  lines_.SetDetailFields("T_CIKKSZ");
  try {
    lines_.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("You need to define a value for MasterFields"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(lines_.Active());
}

// Orders whose link column names their customer: the database's own link.
class DatabaseLinks : public testing::DatabaseComponentTest {
 protected:
  void SetUp() override {
    DatabaseComponentTest::SetUp();
    const TVazFieldSpec customers[] = {Field(u"Id", ctRecordId, 0, u"Name"), Field(u"Name", ctWideString, 20)};
    CreateTable(u"Customers", customers, {});
    const TVazFieldSpec orders[] = {Field(u"Id", ctRecordId, 0, u""),
                                    Field(u"CustomerId", ctLink, 0, u"Customers", kNullable),
                                    Field(u"Item", ctWideString, 20, {}, kNullable)};
    CreateTable(u"Orders", orders, {}, {u"CustomerId"});
    const TVazFieldSpec notes[] = {Field(u"Text", ctWideString, 20, {}, kNullable)};
    CreateTable(u"Notes", notes, {});
    OpenDb();
    TVazTable notes_table;
    PrepareTable(notes_table, "Notes");
    TVazTable customers_table;
    PrepareTable(customers_table, "Customers");
    for (const char* name : {"Kovacs", "Szabo", "Toth"}) {
      customers_table.Append();
      customers_table.FieldByName("Name")->SetAsString(name);
      customers_table.Post();
    }
    TVazTable orders_table;
    PrepareTable(orders_table, "Orders");
    const std::vector<std::pair<int, std::string>> rows{{2, "Csavar"}, {1, "Lemez"}, {2, "Rugo"}, {1, "Lakk"}};
    for (const auto& [customer, item] : rows) {
      orders_table.Append();
      orders_table.FieldByName("CustomerId")->SetAsInteger(customer);
      orders_table.FieldByName("Item")->SetAsString(item);
      orders_table.Post();
    }
  }
};

TEST_F(DatabaseLinks, TheRelationOperationsReportTheLinkAndLeaveTheModelsRoot) {
  const int16_t customers = VazSessFindRltnHdl(db.Handle(), u"Customers");
  const int16_t orders = VazSessFindRltnHdl(db.Handle(), u"Orders");
  ASSERT_GT(customers, 0);
  ASSERT_GT(orders, 0);
  std::u16string parent = u"untouched", child = u"untouched";
  EXPECT_EQ(VazRltnGetParentRltn(customers, parent, child, 511, 511), 0);
  EXPECT_EQ(parent, u"untouched");
  EXPECT_EQ(child, u"untouched");
  EXPECT_EQ(VazRltnGetMasterLink(orders, customers, parent, child, 511, 511), 2);
  EXPECT_NE(child.find(u"CustomerId"), std::u16string::npos) << plat::dataset::Utf16ToUtf8(child);
  // The root is back where it was: the customers have no parent again.
  parent = u"untouched";
  EXPECT_EQ(VazRltnGetParentRltn(customers, parent, child, 511, 511), 0);
  EXPECT_EQ(parent, u"untouched");
  // Below the orders the customers hang by the orders' link column.
  EXPECT_EQ(VazRltnGetMasterLink(customers, orders, parent, child, 511, 511), 2);
  // A table no link reaches.
  const int16_t notes = VazSessFindRltnHdl(db.Handle(), u"Notes");
  ASSERT_GT(notes, 0);
  EXPECT_EQ(VazRltnGetMasterLink(notes, customers, parent, child, 511, 511), 0);
  // Texts longer than their room.
  EXPECT_EQ(VazRltnGetMasterLink(orders, customers, parent, child, 511, 2), -103);
  EXPECT_EQ(VazRltnGetMasterLink(orders, 0x7FF0, parent, child, 511, 511), -105);
  EXPECT_EQ(VazRltnGetParentRltn(0x7FF0, parent, child, 511, 511), -17);
}

TEST_F(DatabaseLinks, ADetailWithoutFieldListsFollowsTheDatabasesLink) {
  TVazTable customers;
  PrepareTable(customers, "Customers");
  TDataSource source;
  source.SetDataSet(&customers);
  TVazTable orders;
  orders.SetDatabaseName("DB");
  orders.SetTableName("Orders");
  orders.SetMasterSource(&source);
  orders.Open();
  EXPECT_TRUE(orders.MasterLink().FIsAdlLink);
  EXPECT_EQ(orders.MasterFields(), "");
  auto items = [&] {
    std::vector<std::string> list;
    for (orders.First(); !orders.Eof(); orders.Next()) list.push_back(orders.FieldByName("Item")->AsString());
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_EQ(items(), (std::vector<std::string>{"Lakk", "Lemez"}));
  customers.Next();
  EXPECT_EQ(items(), (std::vector<std::string>{"Csavar", "Rugo"}));
  customers.Next();
  EXPECT_TRUE(items().empty());
}

// The cursors under the links of the table operations.
TEST_F(TableLinks, AFailedLinkOrAClosedMasterLeavesAWorkingUnlinkedCursor) {
  TVazTable kalk;
  PrepareTable(kalk, "Kalk");
  TVazTable lines;
  PrepareTable(lines, "Kalk_Anyag_alk");
  const int16_t h = lines.Handle();
  const int32_t all = static_cast<int32_t>(all_.size());
  auto add_line = [&] {
    ASSERT_EQ(VazTableAppend(h), 0);
    ASSERT_EQ(VazTableAppendConfirm(h), 0);
  };
  EXPECT_EQ(VazTableLink(h, kalk.Handle(), kalk.RecordNo(), u"$Kalk_Anyag_alk[$NINCS]=$Kalk[$TCIKKSZ]", u""), -50);
  // The table changes, and the cursor collects its records again.
  add_line();
  EXPECT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetRowCount(h), all + 1);

  const std::u16string link = u"$Kalk_Anyag_alk[$T_CIKKSZ]=$Kalk[$TCIKKSZ]";
  const auto linked_count = [&] {
    return static_cast<int32_t>(Expected(kalk.FieldByName("TCIKKSZ")->AsString()).size());
  };
  // Linked, and unlinked again with master 0.
  ASSERT_EQ(VazTableLink(h, kalk.Handle(), kalk.RecordNo(), link, u""), 0);
  EXPECT_EQ(VazTableGetRowCount(h), linked_count());
  ASSERT_EQ(VazTableLink(h, 0, 0, u"", u""), 0);
  EXPECT_EQ(VazTableGetRowCount(h), all + 1);
  ASSERT_EQ(VazTableLink(h, kalk.Handle(), kalk.RecordNo(), link, u""), 0);
  EXPECT_EQ(VazTableGetRowCount(h), linked_count());
  // The master's handle goes (and may be handed out again).
  kalk.Close();
  TVazTable other;
  PrepareTable(other, "Kalk");
  add_line();
  EXPECT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetRowCount(h), all + 2);
}

// Another process holds the lines locked against readers for longer than
// the lock wait: the link is refused, and the detail shows none of the
// lines (an unlinked cursor would show every master's). The link stays:
// once the lock is gone, the next follow shows the master's lines.
TEST_F(TableLinks, ALinkKeptOutByAnotherProcessLockShowsNoLines) {
  TVazTable kalk;
  PrepareTable(kalk, "Kalk");
  TVazTable lines;
  PrepareTable(lines, "Kalk_Anyag_alk");
  const int16_t h = lines.Handle();
  const std::u16string link = u"$Kalk_Anyag_alk[$T_CIKKSZ]=$Kalk[$TCIKKSZ]";
  const std::vector<std::string> expected = Expected(kalk.FieldByName("TCIKKSZ")->AsString());
  ASSERT_FALSE(expected.empty());
  vaz::testing_support::TWriteLockHolder holder(temp.path(), u"Kalk_Anyag_alk");
  ASSERT_TRUE(holder.Holding());
  {
    const vaz::testing_support::TShortLockWait short_wait;
    EXPECT_EQ(VazTableLink(h, kalk.Handle(), kalk.RecordNo(), link, u""), -50);
    EXPECT_EQ(VazTableGetRowCount(h), 0);
  }
  EXPECT_EQ(holder.Release(), 0);
  ASSERT_EQ(VazTableLink(h, kalk.Handle(), kalk.RecordNo(), link, u""), 0);
  EXPECT_EQ(VazTableGetRowCount(h), static_cast<int32_t>(expected.size()));
}

TEST(TableLinkOperation, InvalidHandles) {
  VazInterfaceInitialize();
  EXPECT_EQ(VazTableLink(200, 0, 0, u"", u""), -101);
  VazInterfaceFinalize();
}

}  // namespace
}  // namespace vaz::components
