// On a 1366 x 768 screen the report preview opens with its whole frame
// (title bar and buttons) on the screen, and a sizeable window maximises to
// the screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "platform/report/qt/preview_window.h"
#include "platform/report/report_template.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace plat::report::qt {
namespace {

TEST(SmallScreen, TheScreenIsTheLaptops) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
}

// A report of a few pages, previewed as the application does.
TEST(SmallScreen, PreviewFrameLiesInsideTheAvailableArea) {
  TQuickReport report("Árlista");
  auto* detail = report.AddBand(TQRBandType::rbDetail);
  detail->Height = 200;
  report.AddSubDetail(nullptr)->Height = 200;
  plat::ui::TForm main;
  main.Show();
  TQtReportPreviewer previewer;
  previewer.SetMainWindow(main.Widget());
  IReportPreviewer* before = SetReportPreviewer(&previewer);
  QRect frame;
  QRect closing;
  previewer.ModalScript = [&](TPreviewWindow& window) {
    frame = window.frameGeometry();
    QPushButton* close = window.findChild<QPushButton*>("Close");
    closing = QRect(close->mapToGlobal(QPoint(0, 0)), close->size());
  };
  report.Preview();
  SetReportPreviewer(before);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_TRUE(frame.isValid());
  EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height();
  EXPECT_GE(frame.top(), available.top());
  EXPECT_TRUE(available.contains(closing));
  EXPECT_GT(frame.height(), 600);  // the room is used
}

TEST(SmallScreen, SizeableWindowMaximisesToTheScreen) {
  plat::ui::TForm form;
  form.SetClientSize(600, 400);
  form.SetBorderStyle(plat::ui::bsSizeable);
  auto* panel = new plat::ui::TPanel(&form);
  panel->SetAlign(plat::ui::alClient);
  form.Show();
  form.Widget()->showMaximized();
  QCoreApplication::processEvents();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(form.Widget()->frameGeometry()));
  EXPECT_GT(form.ClientWidth(), 1300);
  EXPECT_EQ(panel->Width(), form.ClientWidth());
  EXPECT_EQ(panel->Height(), form.ClientHeight());
}

}  // namespace
}  // namespace plat::report::qt
