// The table component on a database held by a server: filters, locating,
// the selection, deleting the selected records and restructuring work on
// "<directory>@srv" as they do on the directory itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/components/engine_interface.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "engine/remote/remote_session.h"
#include "platform/dataset/text.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/remote/engine_server.h"

namespace vaz::components::testing {
namespace {

// Row i of F: CIKKSZ Cikk(i), TIP "A" for every third row, else "B", DB i.
class RemoteTableComponentTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallRemoteSessionFactory();
  }
  void TearDown() override {
    SetRemoteSessionFactory(nullptr);
    ComponentTest::TearDown();
  }

  void CreateF(int rows) {
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"TIP", ctWideString, 10, {}, kNullable),
                                    Field(u"DB", ctLongInt, 0, {}, kNullable)};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    CreateTable(u"F", fields, std::span(&key, 1), {u"TIP"});
    TVazTable table;
    table.SetDatabaseName(temp.path());
    table.SetTableName("F");
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      table.FieldByName("TIP")->SetAsString(i % 3 == 0 ? "A" : "B");
      table.FieldByName("DB")->SetAsInteger(i);
      table.Post();
    }
    table.Close();
  }

  // What the component shows along the way, on the database at `location`.
  static std::vector<std::string> Run(const std::string& location) {
    std::vector<std::string> seen;
    const auto walk = [&](TVazTable& table, const std::string& what) {
      std::string line = what + ":";
      for (table.First(); !table.Eof(); table.Next()) line += " " + table.FieldByName("CIKKSZ")->AsString();
      seen.push_back(line);
    };
    TVazDatabase db;
    db.SetDatabaseName("DB");
    db.SetLocation(location);
    db.Open();
    {
      TVazTable table;
      table.SetDatabaseName("DB");
      table.SetTableName("F");
      table.Open();
      // The selection.
      table.AddToSelection("DB > 7");
      table.RemoveFromSelection("DB = 9");
      seen.push_back(std::string("selected ") + (table.IsSelected(8) ? "8 " : "") + (table.IsSelected(9) ? "9" : ""));
      table.ActivateSelection();
      walk(table, "selection");
      table.SetFiltered(false);
      table.ClearSelection();
      seen.push_back(std::string("cleared ") + (table.IsSelected(8) ? "8" : ""));
      // A filter.
      table.SetFilter("TIP = 'A'");
      table.SetFiltered(true);
      walk(table, "filtered");
      seen.push_back("count " + std::to_string(table.RecordCount()));
      table.SetFiltered(false);
      std::string found_line = "found:";
      for (bool ok = table.FindFirst(); ok; ok = table.FindNext())
        found_line += " " + table.FieldByName("CIKKSZ")->AsString();
      seen.push_back(found_line);
      // Locating.
      bool found = table.Locate("DB", plat::dataset::Variant(7), {});
      seen.push_back(std::string("locate ") + (found ? "yes " : "no ") + table.FieldByName("CIKKSZ")->AsString());
      found = table.Locate("DB", plat::dataset::Variant(99), {});
      seen.push_back(std::string("locate ") + (found ? "yes " : "no ") + table.FieldByName("CIKKSZ")->AsString());
      // Deleting what a filter selects.
      table.SetFilter("TIP = 'B' AND DB > 4");
      table.DeleteAll();
      table.SetFilter("");
      walk(table, "after delete");
      // Restructuring: a new column, the rows kept.
      table.FieldDefsVaz().Add("MENNY", dtInteger, 0);
      table.AlterTable();
      table.Open();
      seen.push_back("fields " + std::to_string(table.FieldCount()));
      table.First();
      table.Edit();
      table.FieldByName("MENNY")->SetAsInteger(5);
      table.Post();
      walk(table, "after restructure");
      table.First();
      seen.push_back("menny " + table.FieldByName("MENNY")->AsString());
      table.Close();
    }
    db.Close();
    return seen;
  }
};

TEST_F(RemoteTableComponentTest, FiltersLocatingTheSelectionAndRestructuringGiveTheLocalResults) {
  CreateF(10);
  const std::vector<std::string> expected = {
      "selected 8 ",
      "selection: " + Cikk(8) + " " + Cikk(10),
      "cleared ",
      "filtered: " + Cikk(3) + " " + Cikk(6) + " " + Cikk(9),
      "count 3",
      "found: " + Cikk(3) + " " + Cikk(6) + " " + Cikk(9),
      "locate yes " + Cikk(7),
      "locate no " + Cikk(7),
      // The last record takes the place of a deleted one.
      "after delete: " + Cikk(1) + " " + Cikk(2) + " " + Cikk(3) + " " + Cikk(4) + " " + Cikk(9) + " " + Cikk(6),
      "fields 4",
      "after restructure: " + Cikk(1) + " " + Cikk(2) + " " + Cikk(3) + " " + Cikk(4) + " " + Cikk(9) + " " +
          Cikk(6),
      "menny 5",
  };
  testsupport::TempDir copy;
  std::filesystem::copy(temp.path(), copy.path(), std::filesystem::copy_options::recursive);
  EXPECT_EQ(Run(temp.path()), expected);

  testsupport::TEngineServer server("srv");
  std::vector<std::string> remote;
  try {
    remote = Run(copy.path() + "@srv");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  server.Join();
  EXPECT_EQ(server.Failures(), "");
  EXPECT_EQ(remote, expected);
  // The work went to the server: the network defaults, the filter, the
  // locate, the selection, the deletion and the restructuring each travelled
  // as their requests.
  std::set<int16_t> codes;
  for (const testsupport::TSeenRequest& request : server.Requests()) codes.insert(request.Code);
  for (int16_t code : {1055, 3109, 3100, 3118, 3065, 3063, 3042, 3049, 2004})
    EXPECT_TRUE(codes.contains(code)) << "request " << code << " was not sent";
}

// Marking one record by its number has no request: on a remote table it is
// refused with a message, and the record is not marked anywhere.
TEST_F(RemoteTableComponentTest, MarkingARecordByNumberIsRefusedOnARemoteTable) {
  CreateF(3);
  testsupport::TEngineServer server("srv");
  std::vector<std::string> messages;
  bool marked = true;
  try {
    TVazDatabase db;
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path() + "@srv");
    db.Open();
    TVazTable table;
    table.SetDatabaseName("DB");
    table.SetTableName("F");
    table.Open();
    for (const auto& mark : {std::function<void()>([&] { table.AddToSelection(2); }),
                             std::function<void()>([&] { table.RemoveFromSelection(2); })}) {
      try {
        mark();
        messages.push_back("no error");
      } catch (const plat::dataset::EDatabaseError& e) {
        messages.push_back(e.Message());
      }
    }
    marked = table.IsSelected(2);
    table.Close();
    db.Close();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  server.Join();
  EXPECT_EQ(server.Failures(), "");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Adding to selection: This function is not supported by the remote server",
                          "Removing record from selection: This function is not supported by the remote server"}));
  EXPECT_FALSE(marked);
}

}  // namespace
}  // namespace vaz::components::testing
