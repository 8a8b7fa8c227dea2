// The record sheets and lists on their page model: geometry, texts,
// records to a page, index order, and a sheet saved as PDF from the preview.
#include "app/windows/overview/master_reports.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

#include "app/windows/overview/overview_texts.h"
#include "platform/report/qt/page_painter.h"
#include "platform/report/qt/preview_window.h"
#include "tests/app/windows/overview/overview_fixture.h"
#include "tests/platform/report/qt/qt_test_app.h"

namespace app {
namespace {

using namespace plat::report;
using plat::dataset::EncodeDate;
using plat::dataset::EncodeTime;

// The tests fill tables, call CreatePages and examine the resulting page model, mostly without any
// window. Item finds a text together with its font and box, Keys counts the records on a page, and
// PageShot keeps a picture on request.
class MasterReports : public testing::OverviewTest {
 protected:
  void SetUp() override {
    OverviewTest::SetUp();
    for (TQuickReport* report : {QuickReport96, QuickReport46, QuickReport42, QuickReport43, QuickReport47,
                                 QuickReport48, QuickReport51, QuickReport52, QuickReport55, QuickReport56}) {
      // A fixed clock makes the footer's time a constant text. The hour prints without a leading
      // zero but minutes and seconds with one: 9:05:04.
      report->SetClock([] { return EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 0); });
    }
  }
  // Adds records numbered A1, A2 and so on. The false flag and the price 12.5 are what the sheet
  // test later expects as "False" and "12,5".
  void AddMaterials(int count) {
    TVazTable& materials = *module_->tbl_Anyag_Alk;
    for (int i = 1; i <= count; ++i) {
      materials.Append();
      materials.FieldByName("CIKKSZ")->SetAsString("A" + std::to_string(i));
      materials.FieldByName("MEGNEV")->SetAsString("Anyag " + std::to_string(i));
      materials.FieldByName("MEEGYS")->SetAsString("kg");
      materials.FieldByName("APA")->SetAsBoolean(false);
      materials.FieldByName("EGYSAR")->SetAsFloat(12.5);
      materials.Post();
    }
  }
  // The product numbers "N1" to "N<count>".
  void AddNumberedProducts(int count) {
    std::vector<testing::TProductRow> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({"N" + std::to_string(i), "Termék " + std::to_string(i), 100.0 * i});
    AddProducts(rows);
  }
  // How many of the page's texts start with prefix and go on with a digit.
  static int Keys(const TPage& page, const std::string& prefix) {
    int count = 0;
    for (const std::string& text : page.Texts()) {
      // The digit keeps other texts with the same first letter out: for prefix "A", "A1" counts
      // but "Anyag 1" does not. The size check comes first so that the index stays inside the
      // text.
      if (text.size() > prefix.size() && text.starts_with(prefix) && std::isdigit(text[prefix.size()])) ++count;
    }
    return count;
  }
  static const TPageItem* Item(const TPage& page, const std::string& text) {
    for (const TPageItem& item : page.Items) {
      // Returns the first match, or null when the page lacks the text. The pointer refers into the
      // page, so the page must outlive it.
      if (item.Kind == TPageItemKind::Text && item.Text == text) return &item;
    }
    return nullptr;
  }
  // Saves the first page as PNG when QUENDARIL_SHOTS names a directory.
  static void PageShot(const TPageModel& pages, const std::string& name) {
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr || pages.Pages.empty()) return;
    // An A4 page at 96 dots per inch: 210 mm gives about 794 pixels and 297 mm about 1123. The
    // scale passed to PaintPage turns page units into these pixels.
    QImage image(794, 1123, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    qt::PaintPage(painter, pages.Pages.front(), 794.0 / pages.PageWidth);
    // Painting has to end before the image is saved, because the painter is still active on it
    // until then.
    painter.end();
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }
};

TEST_F(MasterReports, TheProductSheetPrintsTheRecordAndTheFooter) {
  AddProducts({{"P1", "Árvíztűrő tükörfúrógép", 1234.5}});
  // AddProducts leaves the table on its first record and does not set the description or the date,
  // so they are added to that record here.
  Products().Edit();
  Products().FieldByName("LEIR")->SetAsString("Első sor\r\nMásodik sor");
  Products().FieldByName("KALKDAT")->SetAsString("2026.03.01");
  Products().Post();
  const TPageModel pages = QuickReport96->CreatePages();
  PageShot(pages, "quickreport96");
  ASSERT_EQ(pages.PageCount(), 1);
  const TPage& page = pages.Pages[0];
  for (const char* text : {"Tárolt Termék / Szolgáltatás Adatai", "Cikkszám:", "P1", "Árvíztűrő tükörfúrógép",
                           "True", "1234,5", "2026.03.01", "Leírás:", "Termék / Szolgáltatás Quendaril Program",
                           "2026.03.07. 9:05:04", "1", ". oldal"}) {
    EXPECT_TRUE(page.HasText(text)) << text;
  }
  // HasText only proves that a text is there; the item also gives its font and position.
  const TPageItem* title = Item(page, "Tárolt Termék / Szolgáltatás Adatai");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->Font.Bold && title->Font.Underline);
  EXPECT_EQ(title->Font.Size, 14);
  EXPECT_EQ(title->Alignment, TAlignment::taCenter);
  EXPECT_DOUBLE_EQ(title->Box.Top, 10);
  const TPageItem* article = Item(page, "Cikkszám:");
  EXPECT_TRUE(article->Font.Bold && article->Font.Underline);
  EXPECT_FALSE(Item(page, "Kódszám:")->Font.Underline);
  EXPECT_FALSE(Item(page, "P1")->Font.Bold);
  // The detail band starts under the 11.4 mm header; the footer holds the
  // last 10.6 mm of the printable area.
  EXPECT_NEAR(Item(page, "Cikkszám:")->Box.Top, 10 + 11.4 + 2, 1e-9);
  const TPageItem* program = Item(page, "Termék / Szolgáltatás Quendaril Program");
  // Counted from the bottom of the page: 297 less the margin 10 and the footer 10.6 is 276.4, and
  // the offset of 2 inside the band gives 278.4 mm.
  EXPECT_NEAR(program->Box.Top, 297 - 10 - 10.6 + 2, 1e-9);
  EXPECT_TRUE(program->Font.Bold);
  EXPECT_FALSE(program->Font.Italic);
  EXPECT_TRUE(Item(page, ". oldal")->Font.Italic);
  // The description: a fixed box that does not reach the footer, its text
  // wrapped and clipped inside it.
  const TPageItem* description = Item(page, "Első sor\nMásodik sor");
  ASSERT_NE(description, nullptr);
  EXPECT_TRUE(description->MultiLine);
  EXPECT_LT(description->Box.Bottom(), 297 - 10 - 10.6);
  EXPECT_GT(description->Box.Height, 150);
}

TEST_F(MasterReports, SheetsShowBooleansAsTrueAndFalse) {
  AddMaterials(1);
  // The page is copied, not bound by reference, because the model returned by CreatePages is gone
  // at the end of this statement.
  const TPage page = QuickReport46->CreatePages().Pages.at(0);
  EXPECT_TRUE(page.HasText("False"));
  EXPECT_TRUE(page.HasText("12,5"));
  EXPECT_TRUE(page.HasText("Anyag / Alkatrész:"));
  PageShot(QuickReport46->CreatePages(), "quickreport46");
}

TEST_F(MasterReports, ListsPutTheirRecordsOnPagesByTheirBands) {
  // The counts are chosen to run one record over a page: the short product list holds four to a
  // page and the short material list six, so 5 splits into 4 and 1, and 7 into 6 and 1.
  AddNumberedProducts(5);
  AddMaterials(7);
  struct Case {
    TQuickReport* Report;
    const char* Prefix;
    std::vector<int> PerPage;
  };
  const Case cases[] = {
      {QuickReport43, "N", {1, 1, 1, 1, 1}},
      {QuickReport42, "N", {4, 1}},
      {QuickReport47, "A", {6, 1}},
      {QuickReport48, "A", {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Report->Name);
    const TPageModel pages = c.Report->CreatePages();
    std::vector<int> per_page;
    for (const TPage& page : pages.Pages) per_page.push_back(Keys(page, c.Prefix));
    EXPECT_EQ(per_page, c.PerPage);
    // Header and footer on every page, the last included.
    EXPECT_TRUE(pages.Pages.back().HasText(std::to_string(pages.PageCount())));
    // The heading appears exactly once on the last page, so it is repeated for each page but not
    // for each record.
    EXPECT_EQ(pages.Pages.back().TextsContaining("Lista").size(), 1u);
    EXPECT_TRUE(pages.Pages.back().HasText(". oldal"));
  }
  const TPageModel full = QuickReport43->CreatePages();
  PageShot(full, "quickreport43");
  PageShot(QuickReport42->CreatePages(), "quickreport42");
  // The full list ends each page's band at the footer: the description box
  // does not run into it.
  const TPageItem* full_description = nullptr;
  // Finds the description by its being multi-line, since these products have no description text
  // to search for.
  for (const TPageItem& item : full.Pages[0].Items) {
    if (item.MultiLine) full_description = &item;
  }
  ASSERT_NE(full_description, nullptr);
  // The footer starts at 276.4 mm; the box may touch that line but not cross it.
  EXPECT_LE(full_description->Box.Bottom(), 297 - 10 - 10.6);
  EXPECT_TRUE(full.Pages[0].HasText("Teljes Lista"));
  EXPECT_FALSE(QuickReport42->CreatePages().Pages[0].HasText("Leírás:"));
}

TEST_F(MasterReports, ListsFollowTheIndexOrder) {
  // Name and number order differ on purpose. By name it is Alma, Barack, Körte, so B2, C3, A1.
  AddProducts({{"B2", "Alma", 1}, {"A1", "Körte", 2}, {"C3", "Barack", 3}});
  // Builds the report anew on each call, so the second call sees the index set in between.
  auto order = [this] {
    std::vector<std::string> numbers;
    for (const std::string& text : QuickReport42->CreatePages().Texts()) {
      if (text == "A1" || text == "B2" || text == "C3") numbers.push_back(text);
    }
    return numbers;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"B2", "C3", "A1"}));
  Products().SetIndexName("CIKKSZ");
  EXPECT_EQ(order(), (std::vector<std::string>{"A1", "B2", "C3"}));
}

TEST_F(MasterReports, TheComponentSheetsAndListsHoldTheirLines) {
  // One record in each table, so the sheet and the list of either table both fit on a single page.
  AddRows(*module_->tbl_E_Onkolts, "AZON", {"E1"});
  AddRows(*module_->tbl_Jov_ossz, "AZON", {"J1"});
  struct Case {
    TQuickReport* Report;
    std::vector<const char*> Texts;
  };
  const Case cases[] = {
      {QuickReport52, {"Tárolt Egyéb Önköltség Összetevő Adatai", "Azonosító:", "E1", "Egységár:", "Egyéb:"}},
      {QuickReport51, {"Egyéb Önköltség Összetevő Adatok Listája", "Azonosító:", "E1", "Menny. egys.:"}},
      {QuickReport56, {"Tárolt Jövedelem Összetevő Adatai", "J1", "Összeg:", "Önköltség - %:"}},
      {QuickReport55, {"Jövedelem Összetevő Adatok Listája", "J1", "Egyéb:"}},
  };
  for (const Case& c : cases) {
    const TPageModel pages = c.Report->CreatePages();
    // Stops here unless there is exactly one page, because the loop below reads Pages[0].
    ASSERT_EQ(pages.PageCount(), 1) << c.Report->Name;
    for (const char* text : c.Texts) EXPECT_TRUE(pages.Pages[0].HasText(text)) << c.Report->Name << ": " << text;
  }
  PageShot(QuickReport56->CreatePages(), "quickreport56");
}

TEST_F(MasterReports, ASheetSavedAsPdfFromThePreviewHoldsItsTexts) {
  AddProducts({{"P1", "Árvíztűrő tükörfúrógép", 1500}});
  const std::string path = (std::filesystem::path(temp_.path()) / "lap.pdf").string();
  plat::ui::TScriptedFileDialogs dialogs;
  // The file name is queued before the click, because the save happens inside it, while the
  // preview is still modal.
  dialogs.Choose(plat::os::Utf8ToUtf16(path));
  qt::TQtReportPreviewer screen;
  // Installing the Qt previewer hands back the recording one, which is kept to be put back later.
  IReportPreviewer* const recording = SetReportPreviewer(&screen);
  screen.ModalScript = [](qt::TPreviewWindow& window) { window.SaveAsPdf(); };
  Form40->Show();
  plat::ui::user::Click(*Form40->SpeedButton1);
  // Put back before the test ends: screen is a local object, and the global previewer must not
  // point to it after it is destroyed.
  SetReportPreviewer(recording);
  if (const char* dir = std::getenv("QUENDARIL_SHOTS"); dir != nullptr) {
    std::filesystem::copy_file(path, std::filesystem::path(dir) / "quickreport96.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  }
  const std::string text = reporttest::PdfText(path);
  // Accented letters are part of the expected texts, so the PDF must carry readable characters and
  // not just drawn shapes.
  for (const char* part : {"Tárolt Termék / Szolgáltatás Adatai", "Árvíztűrő tükörfúrógép", "Megnevezés:",
                           "Termék / Szolgáltatás Quendaril Program", "oldal"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // The document is named after the sheet, not after the preview window.
  EXPECT_EQ(reporttest::PdfTitle(path), "Tárolt Termék / Szolgáltatás Adatai");
}

}  // namespace
}  // namespace app
