// The data grid over an in-memory table: the window of buffered records,
// row clicks moving the current record, owner drawing, in-place editing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>

#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/test_hooks.h"
#include "tests/platform/ui/db_fixture.h"
#include "tests/support/temp_dir.h"

namespace plat::ui {
namespace {

// Puts a grid on the fixture's product table. As long as a test adds no columns, the grid makes
// one for each field in table order, so column 0 is ID, 1 NAME, 2 PRICE, 3 TMP and 4 ACTIVE.
// Errors raised while handling input are collected in errors, with their sender.
class DBGridTest : public DataControlsTest {
 protected:
  // A grid of about twenty rows on the table.
  TDBGrid* MakeGrid(int height = 400) {
    auto* grid = new TDBGrid(&form);
    grid->SetName(u"DBGrid1");
    grid->SetBounds(0, 0, 600, height);
    grid->SetDataSource(&source);
    return grid;
  }
  // The shown row whose first column reads text; -1 when none.
  static int RowShowing(TDBGrid& grid, const std::u16string& text) {
    // Only the rows now in the window are searched, so a record that exists in the table but is
    // scrolled out also gives -1.
    for (int row = 0; row < grid.RowCount(); ++row) {
      if (grid.CellText(row, 0) == text) return row;
    }
    return -1;
  }
};

TEST_F(DBGridTest, ClickingARowMakesItCurrentAndScrollsOnce) {
  Fill(200);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  // The test needs both limits: more than five rows, so that record 50 is still shown when 55 is
  // current, and fewer than 50, so that the window has to scroll to reach 55.
  ASSERT_GT(grid->VisibleRowCount(), 5);
  ASSERT_LT(grid->VisibleRowCount(), 50);
  table->MoveBy(54);  // record 55: the window holds the rows up to it
  ASSERT_EQ(Id(), 55);
  const int row = RowShowing(*grid, u"50");
  ASSERT_GE(row, 0);
  EXPECT_EQ(grid->Row(), RowShowing(*grid, u"55"));

  int scrolls = 0;
  // Set after the MoveBy above, so only the moves caused by clicks are counted.
  table->AfterScroll = [&](ds::TDataSet*) { ++scrolls; };
  user::ClickCell(*grid, row, 1);
  EXPECT_EQ(Id(), 50);
  // Going from record 55 to 50 has to be one move of five records, not five moves of one.
  EXPECT_EQ(scrolls, 1);
  // The clicked record was already shown, so the window stays and the current row is the row that
  // was clicked.
  EXPECT_EQ(grid->Row(), row);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_TRUE(grid->Focused());

  // The current row again: no move.
  user::ClickCell(*grid, row, 0);
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, LargeTableOpensWithoutBeingLoaded) {
  Fill(100000);
  TDBGrid* grid = MakeGrid();
  // Shown before the table is opened, so the grid already knows how many rows fit when it asks for
  // records.
  form.Show();
  // Counts from here on, so the fetches belong to the opening and to what follows.
  table->fetches = 0;
  table->Open();
  const int window = grid->VisibleRowCount();
  EXPECT_EQ(grid->RowCount(), window);
  EXPECT_EQ(grid->CellText(0, 0), u"1");
  // The limit grows with the window and not with the table: at 20 rows it is 42 fetches for 100000
  // records.
  EXPECT_LE(table->fetches, 2 * window + 2);

  // Painting reads the buffered rows only, and the last page is reached
  // from the far end.
  grid->CellArea()->grab();
  table->Last();
  grid->CellArea()->grab();
  EXPECT_EQ(grid->CellText(grid->Row(), 0), u"100000");
  // The counter was not reset, so this limit covers opening, both paintings and the jump to the
  // end: 84 fetches at 20 rows.
  EXPECT_LE(table->fetches, 4 * window + 4);
}

TEST_F(DBGridTest, ClickPostsAPendingEditBeforeMoving) {
  Fill(10);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  // The edit is started through the table, not in the grid's own editor, and the click still has
  // to post it.
  table->Edit();
  table->FieldByName("NAME")->SetAsWideString(u"Változott");
  // Row 3 is the fourth record, as the window starts at the first one. The changed name must be
  // stored before the move.
  user::ClickCell(*grid, 3);
  EXPECT_EQ(table->State(), ds::dsBrowse);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(StoredName(0), u"Változott");
}

TEST_F(DBGridTest, ColumnsShowTheirFieldsAndTolerateMissingOnes) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  // Without columns of its own the grid shows every field.
  ASSERT_EQ(grid->Columns().Count(), 6);
  // A column made from a field takes the field's name as its title.
  EXPECT_EQ(grid->Columns()[2]->Title().Caption(), u"PRICE");
  // Row 1 is id 2 with the price 3.0, shown without decimals; 1.5 is shown with a decimal comma.
  EXPECT_EQ(grid->CellText(1, 2), u"3");
  EXPECT_EQ(grid->CellText(0, 2), u"1,5");
  // Booleans read as the program speaks.
  EXPECT_EQ(grid->CellText(0, 4), u"Igen");
  EXPECT_EQ(grid->CellText(1, 4), u"Nem");
  EXPECT_EQ(grid->Columns()[2]->Alignment(), taRightJustify);

  // The first column added by hand replaces the six made from the fields, so the count is 2 after
  // the second Add.
  TColumn* name = grid->Columns().Add();
  name->SetFieldName("NAME");
  name->Title().SetCaption(u"Megnevezés");
  name->SetWidth(230);
  TColumn* missing = grid->Columns().Add();
  // The table has no such field: the column stays, its Field is null and its cells are empty.
  missing->SetFieldName("EGYSAR");
  missing->SetAlignment(taCenter);
  ASSERT_EQ(grid->Columns().Count(), 2);
  EXPECT_EQ(grid->Columns()[0]->Title().Caption(), u"Megnevezés");
  EXPECT_EQ(grid->Columns()[0]->Width(), 230);
  EXPECT_EQ(grid->CellText(2, 0), u"P3");
  EXPECT_EQ(missing->Field(), nullptr);
  EXPECT_EQ(grid->CellText(2, 1), u"");
  form.Show();
  grid->CellArea()->grab();  // paints without the field

  // Closing and opening the table binds the columns again.
  table->Close();
  // The column object outlives the closing, but its field does not, so it must let go of the
  // pointer here and look the field up again on opening.
  EXPECT_EQ(name->Field(), nullptr);
  table->Open();
  EXPECT_EQ(name->Field(), table->FieldByName("NAME"));
}

// Pixel colour in the middle of the left margin of a cell.
QRgb CellBackground(const QImage& image, const TRect& cell) {
  // One pixel in from the left stays clear of the text and of the line between cells, so the
  // background alone decides the colour.
  return image.pixel(cell.Left + 1, (cell.Top + cell.Bottom) / 2);
}

TEST_F(DBGridTest, OwnerDrawPaintsMarkedRowsGreenInARenderedPng) {
  Fill(8, {2, 5});
  table->Open();
  TDBGrid* grid = MakeGrid(300);
  grid->SetTabStop(false);
  // While a cell is drawn the table reads as that cell's record, so the handler can ask for TMP
  // without moving anything itself.
  grid->OnDrawColumnCell = [&](TObject*, const TRect& rect, int data_col, TColumn* column,
                               TGridDrawState state) {
    // The brush has to be set before the default drawing, which fills the cell with it. The
    // handler never puts it back, yet the row after a marked one is expected white, so each cell
    // must start from its column's own colour.
    if (table->FieldByName("TMP")->AsWideString() == u"X") grid->Canvas().Brush().SetColor(clMoneyGreen);
    grid->DefaultDrawColumnCell(rect, data_col, column, state);
  };
  // Column 3 is TMP, so its unmarked cells turn yellow.
  grid->Columns()[3]->SetColor(clYellow);  // changed after the columns were made
  form.Show();

  testsupport::TempDir dir;
  const QString path = QString::fromStdString(dir.File("grid.png"));
  ASSERT_TRUE(grid->CellArea()->grab().save(path, "PNG"));
  QImage image;
  ASSERT_TRUE(image.load(path));
  // The value of clMoneyGreen as it has to come out of the saved picture.
  const QRgb green = qRgb(192, 220, 192);
  for (int row = 0; row < grid->RowCount(); ++row) {
    const bool marked = grid->CellText(row, 0) == u"2" || grid->CellText(row, 0) == u"5";
    for (int column = 0; column < grid->Columns().Count(); ++column) {
      const QRgb pixel = CellBackground(image, grid->CellRect(row, column));
      // Checked before the yellow column, since a marked row is green all the way across, column 3
      // included.
      if (marked) {
        EXPECT_EQ(pixel, green) << "row " << row << " column " << column;
      } else if (column == 3) {
        EXPECT_EQ(pixel, qRgb(255, 255, 0)) << "row " << row;
      } else {
        EXPECT_EQ(pixel, qRgb(255, 255, 255)) << "row " << row << " column " << column;
      }
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, InsertTypeAndPostAddsARecord) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  auto* navigator = new TDBNavigator(&form);
  navigator->SetDataSource(&source);
  form.Show();
  // Typing goes to the selected column, here NAME.
  grid->SetSelectedIndex(1);
  user::Press(*navigator, nbInsert);
  ASSERT_EQ(table->State(), ds::dsInsert);
  // Typing alone opens the editor. Until the post the text is only there, not in the field.
  user::Type(*grid, u"Új tétel");
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->EditorText(), u"Új tétel");
  // The navigator knows nothing of the editor's text, so the post has to fetch it from the grid
  // before the record is stored.
  user::Press(*navigator, nbPost);
  EXPECT_EQ(table->State(), ds::dsBrowse);
  ASSERT_EQ(table->StoredCount(), 4);
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"Új tétel");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, EditingInPlaceWritesOnEnterAndPostsOnMove) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  int edits = 0;
  table->BeforeEdit = [&](ds::TDataSet*) { ++edits; };
  grid->SetSelectedIndex(1);
  user::Type(*grid, u"Első");
  // Four characters were typed, but only the first one puts the table into edit mode.
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(table->State(), ds::dsEdit);
  // Enter writes the text into the field and closes the editor, but leaves the record in edit
  // mode.
  user::PressEnter(*grid);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"Első");
  EXPECT_EQ(StoredName(0), u"P1");  // not posted yet
  // The editor's text of the next edit goes in with the move.
  user::Type(*grid, u"X");
  // The order matters: the editor's text goes into the field, the record is posted, and only then
  // does the current record change to id 3.
  user::ClickCell(*grid, 2, 1);
  EXPECT_EQ(StoredName(0), u"X");
  EXPECT_EQ(Id(), 3);

  // Escape drops the editor's text, a second Escape cancels the edit.
  user::Type(*grid, u"Elvetett");
  user::PressKey(*grid, 27);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), ds::dsEdit);
  // The first Escape left the table in edit mode with its editor closed; this one reaches the grid
  // and cancels the record.
  user::PressKey(*grid, 27);
  EXPECT_EQ(table->State(), ds::dsBrowse);
  EXPECT_EQ(StoredName(2), u"P3");
  EXPECT_TRUE(errors.empty());
}

// The widget that receives the keyboard in the grid's window.
QWidget* KeyboardFocus(TDBGrid& grid) { return grid.Widget()->window()->focusWidget(); }

TEST_F(DBGridTest, F2OpensAFocusedEditorWithTheCaretAfterTheTypedText) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  grid->SetSelectedIndex(1);
  // F2 opens the editor with the field's text in it, while a typed character would start with an
  // empty one.
  user::PressKey(*grid, Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  // The editor is a widget of its own and must hold the Qt focus, or its caret would not react to
  // keys.
  EXPECT_EQ(KeyboardFocus(*grid), grid->Editor());
  EXPECT_EQ(grid->Editor()->cursorPosition(), 2);  // after "P1"
  user::Type(*grid, u"ő");
  EXPECT_EQ(KeyboardFocus(*grid), grid->Editor());
  EXPECT_EQ(grid->EditorText(), u"P1ő");
  EXPECT_EQ(grid->Editor()->cursorPosition(), 3);
  // The caret moves inside the editor, and typing goes in there.
  user::PressKey(*grid, Qt::Key_Home);
  // The second typing must go in at the caret, now at 0, and not at the end: "űP1ő" with the caret
  // at 1.
  user::Type(*grid, u"ű");
  EXPECT_EQ(grid->EditorText(), u"űP1ő");
  EXPECT_EQ(grid->Editor()->cursorPosition(), 1);
  // The grid counts as focused even though the keyboard is in its editor.
  EXPECT_TRUE(grid->Focused());

  // Escape drops the text (the keyboard goes back to the grid), a second
  // Escape cancels the edit.
  user::PressKey(*grid, Qt::Key_Escape);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(KeyboardFocus(*grid), grid->Widget());
  EXPECT_EQ(table->State(), ds::dsEdit);
  user::PressKey(*grid, Qt::Key_Escape);
  EXPECT_EQ(table->State(), ds::dsBrowse);
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"P1");
  EXPECT_EQ(grid->CellText(0, 1), u"P1");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, TypingOrClickingTheCurrentCellFocusesTheEditor) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  // A typed character replaces the text; the caret stands after it.
  grid->SetSelectedIndex(1);
  user::Type(*grid, u"Ő");
  EXPECT_EQ(KeyboardFocus(*grid), grid->Editor());
  EXPECT_EQ(grid->EditorText(), u"Ő");
  EXPECT_EQ(grid->Editor()->cursorPosition(), 1);
  user::PressKey(*grid, Qt::Key_Return);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"Ő");

  // A click on another row moves there; a second click on that cell edits.
  user::ClickCell(*grid, 2, 1);
  EXPECT_EQ(Id(), 3);
  EXPECT_FALSE(grid->EditorMode());
  // The cell is already current, so this click opens the editor, with the field's text kept.
  user::ClickCell(*grid, 2, 1);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(KeyboardFocus(*grid), grid->Editor());
  EXPECT_EQ(grid->EditorText(), u"P3");
  // Down leaves the editor: its text goes into the field, the record is posted.
  user::Type(*grid, u"x");
  // Up goes from id 3 to id 2. The "x" was added after "P3", so "P3x" is what gets stored on the
  // way.
  user::PressKey(*grid, Qt::Key_Up);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(StoredName(2), u"P3x");
  // The name entered on the first record was only in its field after Return; the click on row 2
  // posted it.
  EXPECT_EQ(StoredName(0), u"Ő");
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, LeavingTheGridFromTheEditorWritesItAndRunsOnExit) {
  Fill(2);
  table->Open();
  TDBGrid* grid = MakeGrid(200);
  auto* button = new TBitBtn(&form);
  button->SetBounds(10, 300, 80, 24);
  int exits = 0;
  grid->OnExit = [&](TObject*) { ++exits; };
  form.Show();
  grid->SetSelectedIndex(1);
  user::PressKey(*grid, Qt::Key_F2);
  user::PressKey(*grid, Qt::Key_End);
  user::Type(*grid, u"!");
  // Tab from inside the editor moves on like Tab in the grid.
  user::PressKey(*grid, Qt::Key_Tab);
  EXPECT_EQ(form.ActiveControl(), button);
  // Moving the focus from the grid into its own editor is no exit. Only the step to the button
  // counts.
  EXPECT_EQ(exits, 1);
  // The editor may stay open after the grid is left, as long as it no longer has the keyboard.
  EXPECT_FALSE(grid->EditorMode() && KeyboardFocus(*grid) == grid->Editor());
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"P1!");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DBGridTest, TextTheFieldRefusesIsReportedWithTheGridAsSender) {
  Fill(3);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  grid->SetSelectedIndex(0);  // the integer ID
  user::Type(*grid, u"12a");
  // Enter tries to write "12a" into the integer field. The refusal is reported and leaves the
  // editor open with its text, so it can be corrected.
  user::PressEnter(*grid);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sender, grid);
  EXPECT_NE(errors[0].text.find("12a"), std::string::npos);
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(table->State(), ds::dsEdit);
  // Moving away fails the same way and stays on the record.
  user::ClickCell(*grid, 2, 0);
  // The click tries to write the same text again, so a second error is reported and the move to
  // row 2 does not happen.
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(Id(), 1);
}

TEST_F(DBGridTest, ReadOnlyGridDoesNotEditAndDownAppendsOnlyWhenEditable) {
  Fill(2);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  grid->SetReadOnly(true);
  int edits = 0;
  table->BeforeEdit = [&](ds::TDataSet*) { ++edits; };
  user::Type(*grid, u"x");
  user::PressKey(*grid, 13);
  EXPECT_EQ(edits, 0);
  EXPECT_FALSE(grid->EditorMode());

  // Down can only append from the last record, so the table goes there first.
  table->Last();
  user::Type(*grid, std::u16string());
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // sendEvent does not take over the event, so the same object on the stack can be sent again
  // below.
  QCoreApplication::sendEvent(grid->Widget(), &down);
  EXPECT_EQ(table->State(), ds::dsBrowse);
  grid->SetReadOnly(false);
  QCoreApplication::sendEvent(grid->Widget(), &down);
  // The same key on the same record now starts a new one, so it was only the read-only setting
  // that held it back.
  EXPECT_EQ(table->State(), ds::dsInsert);
}

TEST_F(DBGridTest, LeavingTheGridWritesTheEditorOrKeepsTheFocus) {
  Fill(2);
  table->Open();
  TDBGrid* grid = MakeGrid(200);
  auto* button = new TBitBtn(&form);
  button->SetBounds(10, 300, 80, 24);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  grid->SetSelectedIndex(2);  // PRICE
  user::Type(*grid, u"x");
  user::Click(*button);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sender, grid);
  EXPECT_TRUE(grid->Focused());
  // The button never got the focus, because the grid could not write "x" into PRICE, and so its
  // click did not run either.
  EXPECT_EQ(clicks, 0);
  // The editor is still open with the refused "x"; Backspace removes it and the typing goes on
  // there.
  user::PressKey(*grid, 8);
  user::Type(*grid, u"2,5");
  user::Click(*button);
  EXPECT_EQ(clicks, 1);
  EXPECT_DOUBLE_EQ(table->FieldByName("PRICE")->AsFloat(), 2.5);
  EXPECT_EQ(errors.size(), 1u);
}

void Mouse(TDBGrid& grid, QEvent::Type type, int x, int y) {
  // The position is given in the cell area's own coordinates, the same ones CellRect uses. On
  // release no button is reported as held any more.
  QMouseEvent event(type, QPointF(x, y), QPointF(grid.CellArea()->mapToGlobal(QPoint(x, y))), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid.CellArea(), &event);
}

TEST_F(DBGridTest, TitlesAnswerClicksAndTheirBordersResizeColumns) {
  Fill(2);
  table->Open();
  TDBGrid* grid = MakeGrid();
  // Added to the options already set, so the defaults, such as resizing columns, stay on.
  grid->SetOptions(grid->Options() | dgTitleClick | dgTitleHotTrack);
  TColumn* id = grid->Columns().Add();
  id->SetFieldName("ID");
  id->SetWidth(60);
  TColumn* name = grid->Columns().Add();
  name->SetFieldName("NAME");
  form.Show();
  TColumn* clicked = nullptr;
  grid->OnTitleClick = [&](TColumn* column) { clicked = column; };
  // Row -1 is the title row. The click goes 10 pixels in, away from the border, where a press
  // would start a resize.
  const TRect title = grid->CellRect(-1, 1);
  Mouse(*grid, QEvent::MouseButtonPress, title.Left + 10, title.Top + 5);
  Mouse(*grid, QEvent::MouseButtonRelease, title.Left + 10, title.Top + 5);
  EXPECT_EQ(clicked, name);

  // The right edge of the ID title is the border to drag; the press must hit it to resize ID.
  const int border = grid->CellRect(-1, 0).Right;
  Mouse(*grid, QEvent::MouseButtonPress, border, 5);
  Mouse(*grid, QEvent::MouseMove, border + 30, 5);
  Mouse(*grid, QEvent::MouseButtonRelease, border + 30, 5);
  // Dragged 30 pixels to the right: 60 + 30 = 90. The NAME column moves along and starts right
  // after it.
  EXPECT_EQ(id->Width(), 90);
  EXPECT_EQ(grid->CellRect(0, 1).Left, grid->CellRect(0, 0).Right + 1);
  EXPECT_EQ(clicked, name);  // resizing is no title click
}

TEST_F(DBGridTest, DoubleClickRunsOnDblClickOnTheClickedRecord) {
  Fill(5);
  table->Open();
  TDBGrid* grid = MakeGrid();
  form.Show();
  int seen = 0;
  grid->OnDblClick = [&](TObject* sender) {
    EXPECT_EQ(sender, grid);
    // Reads the current id inside the handler, so the record must have moved before OnDblClick
    // runs. Row 3 is id 4, and 0 would mean that the handler never ran.
    seen = Id();
  };
  user::DblClickCell(*grid, 3);
  EXPECT_EQ(seen, 4);
}

}  // namespace
}  // namespace plat::ui
