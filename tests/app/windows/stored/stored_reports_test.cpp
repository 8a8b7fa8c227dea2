// The record sheet printed from the overview window, and the full and
// simple lists, checked on their page models.
#include "app/windows/stored/stored_reports.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdlib>

#include "app/data/record_count.h"
#include "app/windows/overview/overview_windows.h"
#include "app/windows/stored/stored_windows.h"
#include "platform/os/utf_text.h"
#include "platform/report/qt/page_output.h"
#include "tests/app/windows/stored/stored_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
using plat::report::TPageModel;

// Reports are checked as page models: the previewer keeps what the overview window prints, and the
// lists are built directly with CreatePages. Texts are compared whole, so a caption has to match
// to the last character.
class StoredReports : public testing::StoredTest {
 protected:
  // Writes the pages as PDF when QUENDARIL_SHOTS names a directory.
  static void PdfShot(const TPageModel& pages, const std::string& name) {
    // Without the variable nothing is written, and the tests need no output directory.
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr) return;
    plat::report::qt::WritePdf(pages, QString::fromStdString(std::string(dir) + "/" + name + ".pdf"));
  }
  static int Count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
  // The position of the first match. A text that is missing gets the size of the list, which
  // places it after every text present.
  static size_t Place(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
  }
  void ThreeCalculations() {
    // P1 adds up to materials 60, other costs 7 and cost 67; 10 percent of that is 6.7, so the
    // first price is 73.7.
    Store({"P1", {{"M1", 10, 1, 10}, {"M2", 20, 1, 20}, {"M3", 30, 1, 30}}, {{"E1", 3, 1, 3}, {"E2", 4, 1, 4}},
           {{"J1", 0, "10", 0}}, {60, 7, 67, 6.7, 73.7, 80, 90}});
    // The apostrophe in the number is the character that quotes texts in a filter expression, and
    // the small k tests the order of the index. Cost 20 and income 200 make the price 220.
    Store({"k'1", {{"M1", 10, 2, 20}}, {}, {{"J2", 100, "", 200}}, {20, 0, 20, 200, 220, 230, 240}});
    // P3 has no lines, so the reports also meet a calculation with nothing in its blocks.
    Store({"P3", {}, {}, {}, {}});
  }
};

TEST_F(StoredReports, TheSheetPrintsEachBlockOnceInOrder) {
  ThreeCalculations();
  // FindKey searches the current index, so the index by number is set first.
  Kalk().SetIndexName("TCIKKSZ");
  ASSERT_TRUE(Kalk().FindKey({"P1"}));
  Run(*Form57, [this] {
    user::Click(*Form57->SpeedButton1);
    Shot(*Form57, "form57");
    user::Click(*Form57->BitBtn1);
  });
  ASSERT_EQ(previewer_.Log().size(), 1u);
  const TPageModel& pages = previewer_.Last().Pages;
  PdfShot(pages, "quickreport150");
  ASSERT_EQ(pages.PageCount(), 1);
  const std::vector<std::string> texts = pages.Texts();
  for (const char* block : {"Felhasznált anyag - alkatrész:", "Egyéb költség összetevők::", "Jövedelem összetevők::",
                            "Jövedelem összetevők: összesen:", "Kalkulált ár:"}) {
    // Exactly one match each: a block repeated for every line, or left out, would fail here.
    EXPECT_EQ(Count(texts, block), 1) << block;
  }
  for (const char* line : {"Anyag M1", "Anyag M2", "Anyag M3", "Költség E1", "Költség E2", "Jövedelem J1"})
    EXPECT_EQ(Count(texts, line), 1) << line;
  // The material lines, the other costs, the totals, the income lines and
  // the prices, in that order.
  EXPECT_LT(Place(texts, "Anyag M3"), Place(texts, "Egyéb költség összetevők::"));
  EXPECT_LT(Place(texts, "Költség E2"), Place(texts, "Összes egyéb költség:"));
  EXPECT_LT(Place(texts, "Jövedelem összetevők::"), Place(texts, "Jövedelem J1"));
  EXPECT_LT(Place(texts, "Jövedelem J1"), Place(texts, "Kalkulált ár:"));
  // The line counts filled in before printing.
  EXPECT_EQ(QuickReport150->MaterialCount->Caption, "3");
  EXPECT_EQ(QuickReport150->OtherCostCount->Caption, "2");
  EXPECT_EQ(QuickReport150->IncomeCount->Caption, "1");
}

TEST_F(StoredReports, PrintingUnderAFilterPrintsTheCurrentCalculationAndPutsEverythingBack) {
  ThreeCalculations();
  // P3 has a material total of 0 and drops out, so two calculations stay visible, as Label2 must
  // show.
  Kalk().SetFilter("OANYAGALK > 1");
  Kalk().SetFiltered(true);
  Kalk().SetIndexName("TCIKKSZ");
  ASSERT_TRUE(Kalk().FindKey({"k'1"}));
  Run(*Form57, [this] {
    EXPECT_EQ(Form57->Label2->Caption(), u"2");
    user::Click(*Form57->SpeedButton1);
    user::Click(*Form57->BitBtn1);
  });
  const std::vector<std::string> texts = previewer_.Last().Pages.Texts();
  // P1 also passes the user's filter, so its absence shows that the print was narrowed to the
  // current calculation.
  EXPECT_EQ(Count(texts, "k'1"), 1);
  EXPECT_EQ(Count(texts, "P1"), 0);
  EXPECT_EQ(Count(texts, "Jövedelem J2"), 1);
  EXPECT_EQ(Count(texts, "Anyag M2"), 0);
  // The filter text, its switch, the current row and the number of visible rows must be as they
  // were before printing.
  EXPECT_EQ(Kalk().Filter(), "OANYAGALK > 1");
  EXPECT_TRUE(Kalk().Filtered());
  EXPECT_EQ(KalkText("TCIKKSZ"), "k'1");
  EXPECT_EQ(Kalk().RecordCount(), 2);
}

TEST_F(StoredReports, TheFullListStartsEachCalculationOnANewPageTheSimpleListDoesNot) {
  ThreeCalculations();
  const TPageModel full = QuickReport58->CreatePages();
  PdfShot(full, "quickreport58");
  ASSERT_EQ(full.PageCount(), 3);
  // In the order of the index, which ignores case.
  const std::pair<int, const char*> firsts[] = {{0, "k'1"}, {1, "P1"}, {2, "P3"}};
  for (const auto& [page, number] : firsts) {
    EXPECT_TRUE(full.Pages[static_cast<size_t>(page)].HasText(number)) << number;
    EXPECT_TRUE(full.Pages[static_cast<size_t>(page)].HasText("Teljes Lista"));
  }
  // A page carries the lines of its own calculation: J2 belongs to k'1 and M3 to P1, while P3 has
  // none.
  EXPECT_TRUE(full.Pages[0].HasText("Jövedelem J2"));
  EXPECT_FALSE(full.Pages[0].HasText("Költség E1"));
  EXPECT_TRUE(full.Pages[1].HasText("Anyag M3"));
  EXPECT_FALSE(full.Pages[2].HasText("Anyag M1"));
  const TPageModel simple = QuickReport59->CreatePages();
  PdfShot(simple, "quickreport59");
  // The simple list puts the three calculations on one page and leaves their lines out.
  ASSERT_EQ(simple.PageCount(), 1);
  for (const char* number : {"P1", "P3", "k'1"}) EXPECT_TRUE(simple.Pages[0].HasText(number)) << number;
  EXPECT_TRUE(simple.Pages[0].HasText("Egyszerűsített Lista"));
  EXPECT_FALSE(simple.Pages[0].HasText("Anyag M1"));
}

// The full list walks every calculation; the windows' controls on the
// calculations (here the overview's, not shown) are not shown each in
// turn, and after the walk they, Kalk and its lines stand where they stood.
TEST_F(StoredReports, TheFullListWalksWithoutTheWindowsFollowingEveryCalculation) {
  ThreeCalculations();
  Kalk().SetIndexName("TCIKKSZ");
  ASSERT_TRUE(Kalk().FindKey({"P1"}));
  std::vector<std::u16string> shown;
  // The handler notes every text the box is given, so a calculation passed during the walk would
  // leave its number in the list.
  Form57->DBEdit1->OnChange = [&shown](TObject*) { shown.push_back(Form57->DBEdit1->Text()); };
  const TPageModel full = QuickReport58->CreatePages();
  // The handler refers to a local vector and the window outlives this test, so it is taken off
  // again.
  Form57->DBEdit1->OnChange = nullptr;
  EXPECT_EQ(full.PageCount(), 3);
  for (const char16_t* passed : {u"k'1", u"P3"})
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::u16string(passed)), 0) << plat::os::Utf16ToUtf8(passed);
  EXPECT_EQ(Form57->DBEdit1->Text(), u"P1");
  EXPECT_EQ(KalkText("TCIKKSZ"), "P1");
  TVazTable& materials = *Dm().tbl_Kalk_Anyag_Alk;
  // P1 has three material lines; the line table must be back on them and not on those of the last
  // calculation walked.
  EXPECT_EQ(VisibleRecordCount(materials), 3);
  materials.First();
  EXPECT_EQ(materials.FieldByName("T_CIKKSZ")->AsString(), "P1");
}

TEST_F(StoredReports, WindowsForTheEye) {
  ThreeCalculations();
  Run(*Form26, [this] {
    Shot(*Form26, "form26");
    user::Click(*Form26->BitBtn1);
  });
  Run(*Form33, [this] {
    Shot(*Form33, "form33");
    user::Click(*Form33->BitBtn1);
  });
  // Form30 and Form32 are opened directly here and not from Form26, so Kalk and its material lines
  // are placed on a row first.
  Kalk().First();
  Dm().tbl_Kalk_Anyag_Alk->First();
  Run(*Form30, [this] {
    Shot(*Form30, "form30");
    user::Click(*Form30->BitBtn1);
  });
  Run(*Form32, [this] {
    Shot(*Form32, "form32");
    user::Click(*Form32->BitBtn1);
  });
  EXPECT_EQ(Form30->Caption(), u"Felhasznált anyag-alkatrész módosítása:");
  EXPECT_EQ(Form30->BitBtn2->Hint(), u"Anyag-alkatrész rögzítése a kalkulációhoz !");
  EXPECT_EQ(Form32->BitBtn2->Hint(), u"Anyag-alkatrész rögzítése a kalkulációhoz !");
}

}  // namespace
}  // namespace app
