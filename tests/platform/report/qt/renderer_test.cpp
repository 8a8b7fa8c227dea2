// The Qt renderers: PDF files and printers receive the pages' texts
// (Hungarian letters included), the painter places items where the page
// model says, and the preview window navigates, zooms, prints and saves.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/report/qt/page_output.h"
#include "platform/report/qt/page_painter.h"
#include "platform/report/qt/preview_window.h"
#include "platform/ui/services.h"
#include "platform/ui/test_hooks.h"
#include "tests/platform/report/list_report.h"
#include "tests/platform/report/qt/qt_test_app.h"
#include "tests/platform/report/vector_source.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace plat::report::qt {
namespace {

using reporttest::ListReport;
using reporttest::NamedRows;
using reporttest::PdfPageCount;
using reporttest::PdfText;
using reporttest::VectorSource;

// 120 rows in 5 pages; the rows carry every accented Hungarian letter.
struct HungarianList {
  VectorSource source{NamedRows(120, "Sor árvíztűrő tükörfúrógép ÁÉÍÓÖŐÚÜŰ ")};
  ListReport list{&source, 11.4, 10, 10.6};
  TPageModel pages = list.report.CreatePages();

  std::string Row(int i) const { return "Sor árvíztűrő tükörfúrógép ÁÉÍÓÖŐÚÜŰ " + std::to_string(i); }
};

TEST(ReportPdf, SavedPdfHoldsEveryRowAndTheFooters) {
  reporttest::TestApp();
  HungarianList report;
  ASSERT_EQ(report.pages.PageCount(), 5);
  testsupport::TempDir dir;
  std::string path = dir.File("lista.pdf");
  WritePdf(report.pages, QString::fromStdString(path), "Lista");
  EXPECT_EQ(PdfPageCount(path), 5);
  std::string text = PdfText(path);
  size_t at = 0;
  for (int i = 0; i < 120; ++i) {
    size_t found = text.find(report.Row(i) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "row " << i << " missing or out of order";
    at = found;
  }
  for (int page = 1; page <= 5; ++page)
    EXPECT_NE(text.find(std::to_string(page) + ". oldal"), std::string::npos) << page;
  EXPECT_NE(text.find("Tárolt Adatok Listája"), std::string::npos);
}

TEST(ReportPdf, UnwritablePathIsAnError) {
  reporttest::TestApp();
  HungarianList report;
  testsupport::TempDir dir;
  EXPECT_THROW(WritePdf(report.pages, QString::fromStdString(dir.File("nincs/ilyen/lista.pdf"))),
               std::runtime_error);
}

TEST(ReportPdf, AFullDiskIsAnErrorAndAnEarlierFileStays) {
  reporttest::TestApp();
  HungarianList report;
  testsupport::TempDir dir;
  const std::string path = dir.File("lista.pdf");
  WritePdf(report.pages, QString::fromStdString(path), "Lista");
  const std::string earlier = testsupport::ReadFileText(path);
  ASSERT_GT(earlier.size(), 2000u);
  std::string message;
  {
    testsupport::FileSizeLimit limit(earlier.size() / 2);
    try {
      WritePdf(report.pages, QString::fromStdString(path), "Másik lista");
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
  }
  EXPECT_NE(message.find("Nem sikerült a PDF állomány írása: " + path), std::string::npos) << message;
  EXPECT_NE(message.find("Nincs elég szabad hely a lemezen !"), std::string::npos) << message;
  EXPECT_TRUE(testsupport::ReadFileText(path) == earlier);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(ReportPrint, PrinterGetsTheChosenPageRange) {
  reporttest::TestApp();
  HungarianList report;
  testsupport::TempDir dir;
  std::string path = dir.File("nyomtatas.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPrintRange(QPrinter::PageRange);
  printer.setFromTo(2, 3);
  PrintPages(report.pages, printer);
  EXPECT_EQ(PdfPageCount(path), 2);
  std::string text = PdfText(path);
  EXPECT_EQ(text.find(report.Row(24) + "\n"), std::string::npos);  // page 1
  EXPECT_NE(text.find(report.Row(25)), std::string::npos);         // page 2
  EXPECT_NE(text.find(report.Row(74)), std::string::npos);         // page 3
  EXPECT_EQ(text.find(report.Row(75)), std::string::npos);         // page 4
}

TEST(ReportPainter, ItemsLandWhereThePageModelPutsThem) {
  reporttest::TestApp();
  TPage page;
  TPageItem box;
  box.Kind = TPageItemKind::Text;
  box.Box = TRectMM{20, 30, 40, 10};
  box.Fill = clSilver;
  page.Items.push_back(box);
  TPageItem line;
  line.Kind = TPageItemKind::Line;
  line.X1 = 10;
  line.X2 = 200;
  line.Y1 = line.Y2 = 100;
  line.PenWidth = 0.5;
  page.Items.push_back(line);
  const double dots_per_mm = 4;
  QImage image(210 * 4, 297 * 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PaintPage(painter, page, dots_per_mm);
  }
  EXPECT_EQ(image.pixelColor(40 * 4, 35 * 4), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(image.pixelColor(19 * 4, 35 * 4), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(100 * 4, 100 * 4), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100 * 4, 102 * 4), QColor(Qt::white));
}

QPushButton* Button(TPreviewWindow& window, const char* name) { return window.findChild<QPushButton*>(name); }

TEST(ReportPreview, NavigatesAndZoomsThePages) {
  reporttest::TestApp();
  HungarianList report;
  TPreviewWindow window(report.pages, "Nyomtatási kép");
  window.show();
  EXPECT_EQ(window.PageText(), "1 / 5");
  EXPECT_FALSE(Button(window, "PriorPage")->isEnabled());
  // Reading down the first page, then turning it: the next starts at its top.
  QScrollBar* scroll = window.findChild<QScrollArea*>()->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  ASSERT_GT(scroll->value(), 0);
  Button(window, "NextPage")->click();
  EXPECT_EQ(scroll->value(), 0);
  Button(window, "NextPage")->click();
  EXPECT_EQ(window.PageIndex(), 2);
  Button(window, "LastPage")->click();
  EXPECT_EQ(window.PageText(), "5 / 5");
  EXPECT_FALSE(Button(window, "NextPage")->isEnabled());
  EXPECT_FALSE(Button(window, "LastPage")->isEnabled());
  Button(window, "FirstPage")->click();
  EXPECT_EQ(window.PageIndex(), 0);
  window.ShowPage(99);
  EXPECT_EQ(window.PageIndex(), 4);
  window.ShowPage(-3);
  EXPECT_EQ(window.PageIndex(), 0);

  QWidget* view = window.findChild<QScrollArea*>()->widget();
  int width_at_100 = view->width();
  window.SetZoom(2.0);
  EXPECT_NEAR(view->width(), 2 * width_at_100, 30);
  window.SetZoom(100);  // clamped
  EXPECT_DOUBLE_EQ(window.Zoom(), 5.0);
}

TEST(ReportPreview, EmptyReportShowsNoPage) {
  reporttest::TestApp();
  TPreviewWindow window(TPageModel{}, "Nyomtatási kép");
  EXPECT_EQ(window.PageText(), "0 / 0");
  window.NextPage();
  EXPECT_EQ(window.PageIndex(), 0);
  bool asked = false;
  window.ChoosePrinter = [&](QPrinter&) { return asked = true; };
  window.Print();
  EXPECT_FALSE(asked);
}

TEST(ReportPreview, PrintAndSaveGoThroughTheUsersChoice) {
  reporttest::TestApp();
  HungarianList report;
  testsupport::TempDir dir;
  TPreviewWindow window(report.pages, "Nyomtatási kép");
  plat::ui::TScriptedFileDialogs dialogs;
  plat::ui::TScriptedMessages messages;

  // Cancelled dialogs write nothing.
  dialogs.Cancel();
  Button(window, "SavePdf")->click();
  bool asked_printer = false;
  window.ChoosePrinter = [&](QPrinter&) { return !(asked_printer = true); };
  Button(window, "Print")->click();
  EXPECT_TRUE(asked_printer);
  ASSERT_EQ(dialogs.Log().size(), 1u);
  EXPECT_TRUE(dialogs.Log()[0].Request.Save);
  EXPECT_EQ(dialogs.Log()[0].Request.Filter, u"PDF állomány|*.pdf");

  std::string saved = dir.File("mentett");
  dialogs.Choose(plat::ui::FromUtf8(saved));
  Button(window, "SavePdf")->click();
  EXPECT_EQ(PdfPageCount(saved + ".pdf"), 5);

  std::string printed = dir.File("nyomtatott.pdf");
  window.ChoosePrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed));
    return true;
  };
  Button(window, "Print")->click();
  EXPECT_EQ(PdfPageCount(printed), 5);
  EXPECT_NE(PdfText(printed).find(report.Row(119)), std::string::npos);
  EXPECT_TRUE(messages.Log().empty());

  // A file that cannot be written is told in a warning box (not as a mere
  // piece of information); the preview stays usable.
  dialogs.Choose(plat::ui::FromUtf8(dir.File("nincs/ilyen/lista.pdf")));
  Button(window, "SavePdf")->click();
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_NE(messages.Last().Text.find(u"Nem sikerült a PDF állomány írása"), std::u16string::npos);
  EXPECT_EQ(plat::ui::MessageBoxKind(messages.Last().Caption, messages.Last().Flags), plat::ui::MB_ICONWARNING);
  Button(window, "NextPage")->click();
  EXPECT_EQ(window.PageIndex(), 1);
}

struct InstalledPreviewer {
  TQtReportPreviewer previewer;
  IReportPreviewer* before = SetReportPreviewer(&previewer);
  ~InstalledPreviewer() { SetReportPreviewer(before); }
};

TEST(ReportPreview, ModalPreviewShowsTheReportsPages) {
  reporttest::TestApp();
  InstalledPreviewer installed;
  VectorSource source(NamedRows(30));
  ListReport list(&source, 11.4, 10, 10.6);
  int pages = 0;
  bool modal = false;
  installed.previewer.ModalScript = [&](TPreviewWindow& window) {
    pages = window.PageCount();
    modal = window.windowModality() == Qt::ApplicationModal && window.isVisible();
  };
  list.report.Preview();
  EXPECT_EQ(pages, 2);
  EXPECT_TRUE(modal);

  // Under the UI layer's modal test hooks a preview without a script closes
  // at once instead of waiting for the user.
  installed.previewer.ModalScript = nullptr;
  plat::ui::TModalScripts scripts;
  list.report.Preview();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The diary's entry sheet on screen: a main window, the installed
// previewer, and modal windows opened over the main window.
struct DiaryScene {
  InstalledPreviewer installed;
  QWidget main_window;
  std::vector<std::unique_ptr<QDialog>> modals;
  TQuickReport sheet;

  DiaryScene() {
    main_window.show();
    installed.previewer.SetMainWindow(&main_window);
    sheet.AddBand(TQRBandType::rbDetail)->Add<TQRLabel>()->Caption = "Tárolt határidő napló bejegyzés";
  }
  ~DiaryScene() {
    while (!modals.empty()) modals.pop_back();  // inner windows first
  }
  // Opens an application-modal window over the last one opened.
  QDialog& OpenModal() {
    QWidget* parent = modals.empty() ? &main_window : modals.back().get();
    modals.push_back(std::make_unique<QDialog>(parent));
    modals.back()->setWindowModality(Qt::ApplicationModal);
    modals.back()->show();
    return *modals.back();
  }
  std::vector<TPreviewWindow*> Previews() const { return installed.previewer.OpenPreviews(); }
};

// The diary's sheet: a preview that is not modal, opened from a modal
// window, belongs to that window while it shows (so it takes input), and
// moves to the main window when the modal window closes.
TEST(ReportPreview, ModelessPreviewFollowsTheModalWindowsThenTheMainWindow) {
  QApplication& app = reporttest::TestApp();
  DiaryScene scene;
  QDialog& entry = scene.OpenModal();
  ASSERT_EQ(QApplication::activeModalWidget(), &entry);

  scene.sheet.PreviewModeless();
  ASSERT_EQ(scene.Previews().size(), 1u);
  TPreviewWindow* preview = scene.Previews()[0];
  EXPECT_EQ(preview->parentWidget(), &entry);
  EXPECT_TRUE(preview->isWindow());
  EXPECT_EQ(preview->windowModality(), Qt::NonModal);
  EXPECT_TRUE(preview->Pages().Pages[0].HasText("Tárolt határidő napló bejegyzés"));
  // The user moves and resizes it; the move to the main window keeps that.
  const QRect placed(30, 40, 700, 450);
  preview->setGeometry(placed);

  entry.hide();
  app.processEvents();
  ASSERT_EQ(scene.Previews().size(), 1u);
  EXPECT_EQ(preview->parentWidget(), &scene.main_window);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->geometry(), placed);

  // Without a modal window the preview belongs to the main window at once.
  scene.sheet.PreviewModeless();
  EXPECT_EQ(scene.Previews().size(), 2u);
  EXPECT_EQ(scene.Previews()[1]->parentWidget(), &scene.main_window);
  preview->close();
  app.processEvents();
  EXPECT_EQ(scene.Previews().size(), 1u);
}

// The diary's windows are nested modal windows (the day's list opens the
// entry's window, which prints): when the entry's window closes, the
// preview goes to the list's window, which is still modal, and only then to
// the main window.
TEST(ReportPreview, ModelessPreviewStepsDownThroughNestedModalWindows) {
  QApplication& app = reporttest::TestApp();
  DiaryScene scene;
  QDialog& day_list = scene.OpenModal();
  QDialog& entry = scene.OpenModal();
  ASSERT_EQ(QApplication::activeModalWidget(), &entry);

  scene.sheet.PreviewModeless();
  TPreviewWindow* preview = scene.Previews().at(0);
  EXPECT_EQ(preview->parentWidget(), &entry);

  entry.hide();
  app.processEvents();
  EXPECT_EQ(preview->parentWidget(), &day_list);
  EXPECT_TRUE(preview->isVisible());

  day_list.hide();
  app.processEvents();
  EXPECT_EQ(preview->parentWidget(), &scene.main_window);
  EXPECT_TRUE(preview->isVisible());
}

}  // namespace
}  // namespace plat::report::qt
