// A data grid offscreen on a real table: rows in index order, a click
// making a row current, a typed value posted on moving down and seen by a
// second component.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/dataset/data_link.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

namespace ds = plat::dataset;
namespace ui = plat::ui;

class TableGrid : public ComponentTest {
 protected:
  void TearDown() override {
    db.Close();
    ComponentTest::TearDown();
  }
  TVazDatabase db;
};

TEST_F(TableGrid, ShowsRowsInIndexOrderAndPostsTypedValues) {
  constexpr int kRows = 20000;
  CreateT(kRows);
  db.SetDatabaseName("DB");
  db.SetLocation(temp.path());
  db.Open();
  TVazTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("T");
  table.SetIndexName("MEGNEV.vazi");
  EXPECT_EQ(table.IndexName(), "MEGNEV.vazi");
  table.Open();
  EXPECT_EQ(table.IndexName(), "MEGNEV");

  ui::TForm form;
  form.SetClientSize(640, 480);
  ds::TDataSource source;
  source.SetDataSet(&table);
  auto* grid = new ui::TDBGrid(&form);
  grid->SetBounds(0, 0, 600, 400);
  grid->SetDataSource(&source);
  form.Show();
  ASSERT_GT(grid->VisibleRowCount(), 13);

  // Rows show in MEGNEV order (column 1 is MEGNEV).
  std::vector<std::u16string> shown;
  for (int row = 0; row < grid->VisibleRowCount(); ++row) shown.push_back(grid->CellText(row, 1));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.front(), plat::dataset::Utf8ToUtf16(Megnev(kRows, kRows)));

  // Clicking row 12 makes it current with one scroll.
  int scrolls = 0;
  table.AfterScroll = [&](ds::TDataSet*) { ++scrolls; };
  ui::user::ClickCell(*grid, 12, 1);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsWideString(), shown[12]);
  const std::string cikk = table.FieldByName("CIKKSZ")->AsString();

  // A value typed into a cell is posted on moving down (one that keeps the
  // record in its place in the order).
  const std::u16string typed = shown[12] + u" ág";
  ui::user::Type(*grid, typed);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(grid->Widget(), &down);
  EXPECT_EQ(table.State(), ds::dsBrowse);
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsWideString(), shown[13]);

  TVazTable second;
  second.SetDatabaseName("DB");
  second.SetTableName("T");
  second.Open();
  second.Refresh();
  std::string seen;
  for (second.First(); !second.Eof(); second.Next())
    if (second.FieldByName("CIKKSZ")->AsString() == cikk) seen = second.FieldByName("MEGNEV")->AsString();
  EXPECT_EQ(seen, plat::dataset::Utf16ToUtf8(typed));
  second.Close();
  table.Close();
}

}  // namespace
}  // namespace vaz::components::testing
