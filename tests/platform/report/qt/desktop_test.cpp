// The report layer as a user meets it on the desktop: a preview over the
// dataset a grid shows leaves the grid alone, the templates' "Arial" is a
// font with Arial's metrics, and the preview window fits the screen and can
// be moved, resized and maximised.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/text.h"
#include "platform/report/qt/page_output.h"
#include "platform/report/qt/page_painter.h"
#include "platform/report/qt/preview_window.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/form.h"
#include "platform/ui/services.h"
#include "platform/ui/test_hooks.h"
#include "tests/platform/report/list_report.h"
#include "tests/platform/report/qt/qt_test_app.h"
#include "tests/support/dataset/memory_dataset.h"
#include "tests/support/temp_dir.h"

namespace plat::report::qt {
namespace {

namespace ds = plat::dataset;

// Counts the scroll notices a control on the dataset gets.
class ScrollCounter : public ds::TDataLink {
 public:
  // Reset by nothing: a test attaches the counter at the moment from which it wants to count.
  int scrolled = 0;

 protected:
  // The scroll distance is ignored, since even a move that is later undone must count as a
  // disturbance.
  void DataSetScrolled(int) override { ++scrolled; }
};

TEST(ReportOverAGrid, PreviewLeavesTheDataSetAndTheGridWhereTheyStood) {
  // Qt widgets need an application object, so this comes before the form and grid are built.
  reporttest::TestApp();
  testsupport::TMemoryDataSet table;
  table.AddColumn("ID", ds::ftInteger);
  table.AddColumn("NAME", ds::ftWideString, 40);
  std::vector<testsupport::TMemoryDataSet::Row> rows;
  for (int id = 1; id <= 300; ++id) {
    rows.push_back({ds::Variant(int32_t(id)), ds::Variant(u"Termék " + ds::Utf8ToUtf16(std::to_string(id)))});
  }
  table.SetRows(rows);
  table.Open();
  ds::TDataSource source;
  source.SetDataSet(&table);
  plat::ui::TForm form;
  form.SetClientSize(500, 400);
  auto* grid = new plat::ui::TDBGrid(&form);
  grid->SetBounds(0, 0, 500, 400);
  grid->SetDataSource(&source);
  form.Show();
  // Grid rows count from 0, so row 11 is the record with ID 12. Standing in the middle of the data
  // matters: a walk that ended by going to the first record would otherwise look like a proper
  // return.
  plat::ui::user::ClickCell(*grid, 11);
  ASSERT_EQ(table.FieldByName("ID")->AsInteger(), 12);
  // Keeps the visible cells as they are before the preview, for comparison afterwards.
  std::vector<std::u16string> shown;
  for (int row = 0; row < grid->RowCount(); ++row) shown.push_back(grid->CellText(row, 0));
  const int grid_row = grid->Row();

  // The counter and the scroll bar hook are attached after the click, so that the click's own
  // movement is not counted.
  ScrollCounter counter;
  counter.SetDataSource(&source);
  int bar_moves = 0;
  QScrollBar* bar = static_cast<QAbstractScrollArea*>(grid->Widget())->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::valueChanged, [&] { ++bar_moves; });

  reporttest::ListReport list(nullptr, 11.4, 10, 10.6);
  // The dataset is set twice because the report walks its own DataSet while the name field reads
  // from the one given to it.
  list.report.DataSet = &table;
  list.name->DataSet = &table;
  TQtReportPreviewer previewer;
  IReportPreviewer* before = SetReportPreviewer(&previewer);
  int pages = 0;
  // The script is handed the preview window during Preview, so the page count is taken there,
  // while the window still exists.
  previewer.ModalScript = [&](TPreviewWindow& window) { pages = window.PageCount(); };
  list.report.Preview();
  // Restored before the checks, so the global pointer does not outlive the local previewer.
  SetReportPreviewer(before);

  // 300 records at 25 a page make 12 pages. This shows that the walk really went through the data,
  // without which the checks below would prove little.
  EXPECT_GE(pages, 11);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 12);
  // Being back on the same record is not enough: the attached controls must not have been told of
  // any movement meanwhile.
  EXPECT_EQ(counter.scrolled, 0);
  EXPECT_EQ(bar_moves, 0);
  EXPECT_EQ(grid->Row(), grid_row);
  std::vector<std::u16string> after;
  for (int row = 0; row < grid->RowCount(); ++row) after.push_back(grid->CellText(row, 0));
  EXPECT_EQ(after, shown);
}

// Pixels clearly darker than white inside rect.
int Ink(const QImage& image, const QRect& rect) {
  int dark = 0;
  // QRect's bottom and right are inclusive, hence the <= in both loops; a rect of height 200 from
  // 0 covers rows 0 to 199. The rect must lie inside the image.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (qGray(image.pixel(x, y)) < 160) ++dark;
  return dark;
}

// What a new user sees: a window with a grid of Hungarian products, a
// question over it, and the price list's preview. QUENDARIL_KEEP_RENDER
// names a folder that receives the pictures.
TEST(DesktopPictures, GridMessageBoxAndPreviewRender) {
  reporttest::TestApp();
  testsupport::TMemoryDataSet table;
  table.AddColumn("AZON", ds::ftInteger);
  table.AddColumn("MEGNEV", ds::ftWideString, 40);
  table.AddColumn("EGYSAR", ds::ftFloat);
  const char16_t* names[] = {u"Árvíztűrő tükörfúrógép", u"Őszibarack befőtt", u"Űrtartalom mérő", u"Csavar M6",
                             u"Fűrészlap", u"Kötőelem"};
  std::vector<testsupport::TMemoryDataSet::Row> rows;
  for (int id = 1; id <= 30; ++id) {
    // The name is chosen by id modulo 6, with the id appended to keep it unique: id 3 gives
    // "Csavar M6 3", the record edited below.
    rows.push_back({ds::Variant(int32_t(id)),
                    ds::Variant(std::u16string(names[id % 6]) + u" " + ds::Utf8ToUtf16(std::to_string(id))),
                    ds::Variant(id * 125.5)});
  }
  table.SetRows(rows);
  table.Open();
  ds::TDataSource source;
  source.SetDataSet(&table);
  plat::ui::TForm form;
  form.SetCaption(u"Termékek");
  form.SetClientSize(520, 360);
  form.SetBorderStyle(plat::ui::bsSizeable);
  auto* grid = new plat::ui::TDBGrid(&form);
  grid->SetAlign(plat::ui::alClient);
  grid->SetDataSource(&source);
  grid->Columns().Add()->SetFieldName("AZON");
  plat::ui::TColumn* name = grid->Columns().Add();
  name->SetFieldName("MEGNEV");
  name->Title().SetCaption(u"Megnevezés");
  name->SetWidth(260);
  plat::ui::TColumn* price = grid->Columns().Add();
  price->SetFieldName("EGYSAR");
  price->Title().SetCaption(u"Egységár");
  form.Show();
  form.Widget()->resize(640, 420);
  // Row 2, column 1 is the MEGNEV cell of the record with id 3. F2 opens its editor and the typed
  // text goes after the existing name. The edit is left unposted on purpose.
  plat::ui::user::ClickCell(*grid, 2, 1);
  plat::ui::user::PressKey(*grid, Qt::Key_F2);
  plat::ui::user::Type(*grid, u" ő");
  const QImage window = form.Widget()->grab().toImage();
  EXPECT_EQ(window.size(), QSize(640, 420));
  EXPECT_GT(Ink(window, QRect(0, 0, 640, 200)), 500);

  QImage box;
  // MessageBox blocks until it is answered, so the answer is queued first and runs from the box's
  // own event loop. Queued after the call, it would never be reached.
  QTimer::singleShot(0, [&] {
    if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // The picture is taken before the click, because the click closes the box.
      box = shown->grab().toImage();
      shown->buttons().constFirst()->click();
    }
  });
  plat::ui::TQtMessageService messages;
  messages.MessageBox(u"Törli a rekordot ?", u"Figyelem:", plat::ui::MB_YESNO);
  // A null image means the timer found no message box to grab.
  ASSERT_FALSE(box.isNull());
  EXPECT_GT(Ink(box, box.rect()), 100);

  reporttest::ListReport list(nullptr, 11.4, 6, 10.6);
  list.report.DataSet = &table;
  list.name->DataSet = &table;
  // Replaces the "NAME" field set by ListReport's constructor, which this table does not have.
  list.name->DataField = "MEGNEV";
  QImage preview;
  TQtReportPreviewer previewer;
  IReportPreviewer* before = SetReportPreviewer(&previewer);
  int edited_rows = 0;
  previewer.ModalScript = [&](TPreviewWindow& shown) {
    preview = shown.grab().toImage();
    // At 6 mm a row the third record is on the first page, so searching Pages[0] is enough.
    edited_rows = static_cast<int>(shown.Pages().Pages[0].TextsContaining("Csavar M6 3 ő").size());
  };
  list.report.Preview();
  SetReportPreviewer(before);
  ASSERT_FALSE(preview.isNull());
  // The text typed into the grid was posted before the walk, not lost.
  EXPECT_EQ(edited_rows, 1);
  // The record with id 3 is current again after the walk and holds the edited name.
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsWideString(), u"Csavar M6 3 ő");
  EXPECT_GT(Ink(preview, preview.rect()), 500);

  // Without the variable nothing is written, and the pictures serve just for the ink checks above.
  if (const char* keep = std::getenv("QUENDARIL_KEEP_RENDER")) {
    const QString folder = QString::fromLocal8Bit(keep);
    window.save(folder + "/grid.png");
    box.save(folder + "/message.png");
    preview.save(folder + "/preview.png");
  }
}

TEST(ReportFonts, ArialIsLiberationSans) {
  reporttest::TestApp();
  for (bool bold : {false, true}) {
    TReportFont font;
    font.Name = "Arial";
    font.Bold = bold;
    // QFontInfo reports the font that Qt actually resolved, whereas QFont would merely repeat the
    // requested name. Regular and bold are matched separately, so both are tried.
    EXPECT_EQ(QFontInfo(ToQFont(font, 4.0)).family(), "Liberation Sans") << bold;
  }
  // The PDF carries the font, so that a text sized for Arial keeps its width.
  TPageModel model;
  // The page is built by hand, without a template or layout, so that the test covers nothing but
  // the PDF output.
  model.PageWidth = 210;
  model.PageHeight = 297;
  model.Pages.emplace_back();
  TPageItem text;
  text.Kind = TPageItemKind::Text;
  text.Box = TRectMM{10, 10, 100, 6};
  text.Text = "Árlista 2026";
  model.Pages[0].Items.push_back(text);
  testsupport::TempDir dir;
  const std::string path = dir.File("arial.pdf");
  WritePdf(model, QString::fromStdString(path), "Árlista");
  // pdffonts lists the fonts in a PDF. The name is searched for inside the output because an
  // embedded subset carries a prefix, and PDF font names have no spaces.
  EXPECT_NE(reporttest::RunCommand("pdffonts '" + path + "'").find("LiberationSans"), std::string::npos);
}

TEST(ReportPreviewWindow, FitsTheAvailableAreaWithItsFrame) {
  struct Case {
    // The area need not start at 0,0: panels and second screens shift its origin, and the window
    // has to follow.
    QRect available;
    QMargins frame;
  } cases[] = {
      {QRect(0, 0, 1366, 768), QMargins()},                 // frame not known yet
      {QRect(0, 0, 1366, 768), QMargins(4, 40, 4, 4)},      // a tall title bar
      {QRect(0, 27, 1280, 997), QMargins(8, 32, 8, 8)},     // a panel at the top
      {QRect(1366, 0, 1920, 1080), QMargins(1, 24, 1, 1)},  // a second screen
  };
  for (const Case& c : cases) {
    // FitGeometry returns the client area without the frame, so the frame is added back before
    // testing that it fits.
    const QRect client = TPreviewWindow::FitGeometry(TPreviewWindow::WantedSize(), c.frame, c.available);
    // Each margin is taken as at least 8, or 32 at the top, which leaves room even when the frame
    // is still unknown. A frame of 1/24/1/1 is checked as 8/32/8/8, while a 40-pixel title bar
    // keeps its 40.
    const QRect frame = client.marginsAdded(QMargins(std::max(c.frame.left(), 8), std::max(c.frame.top(), 32),
                                                     std::max(c.frame.right(), 8), std::max(c.frame.bottom(), 8)));
    EXPECT_TRUE(c.available.contains(frame)) << c.available.width() << "x" << c.available.height();
    // The window has its wanted width unless the screen is narrower; 16 is the two side margins of
    // 8. On a 1280-pixel area the limit is 1264.
    EXPECT_EQ(client.width(), std::min(TPreviewWindow::WantedSize().width(), c.available.width() - 16));
    // One pixel of play, since integer centres round when the widths differ by an odd number.
    EXPECT_LE(std::abs(frame.center().x() - c.available.center().x()), 1);
  }
  // Where the screen has room, the whole page width shows.
  EXPECT_EQ(TPreviewWindow::FitGeometry(TPreviewWindow::WantedSize(), {}, QRect(0, 0, 1920, 1200)).size(),
            TPreviewWindow::WantedSize());
}

TEST(ReportPreviewWindow, OpensInsideTheScreenAndCanBeResizedAndMaximised) {
  reporttest::TestApp();
  // A model without pages will do, as the window's size and position are tested and not its
  // contents.
  TPreviewWindow window(TPageModel{}, "Nyomtatási kép");
  window.show();
  const QRect available = window.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window.frameGeometry()));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // Minimum below and maximum above the current width together show that the window is not of
  // fixed size.
  EXPECT_LT(window.minimumWidth(), window.width());
  EXPECT_GT(window.maximumWidth(), window.width());
  window.resize(700, 400);
  EXPECT_EQ(window.size(), QSize(700, 400));
  window.move(available.topLeft() + QPoint(20, 40));
  EXPECT_EQ(window.pos(), available.topLeft() + QPoint(20, 40));
  // A new showing forgets that: it fits the screen again.
  window.hide();
  // The size set by hand was 700, so a greater width afterwards shows that the geometry is worked
  // out at each showing and not just at the first.
  window.show();
  EXPECT_TRUE(available.contains(window.frameGeometry()));
  EXPECT_GT(window.width(), 700);
  window.showMaximized();
  EXPECT_TRUE(window.isMaximized());
}

}  // namespace
}  // namespace plat::report::qt
