// The layout of templates into pages: page breaks from band heights, page
// headers and footers, record order, sub-detail chains, bands taller than a
// page, enabled flags and design units.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/report/layout_engine.h"
#include "platform/report/report_previewer.h"
#include "tests/platform/report/list_report.h"
#include "tests/platform/report/vector_source.h"
#include "tests/support/report/recording_previewer.h"

namespace plat::report {
namespace {

using reporttest::LinkedSource;
using reporttest::ListReport;
using reporttest::NamedRows;
using reporttest::Row;
using reporttest::VectorSource;

// Gathers the detail texts in page and item order. The rfind call with start 0 is a prefix test,
// so titles, footers and summary labels drop out and the result can be compared directly with the
// source rows.
std::vector<std::string> RowTexts(const TPageModel& model) {
  std::vector<std::string> rows;
  for (const std::string& text : model.Texts())
    if (text.rfind("Sor ", 0) == 0) rows.push_back(text);
  return rows;
}

// Heights are in millimetres; pages is the expected count for that many records.
struct PageCountCase {
  double header, detail, footer;
  int rows;
  int pages;
};

// Rows per page is the whole part of (277 - header - footer) / detail. With 7/10/10 that is 260 /
// 10 = 26, so 120 rows need 5 pages, the last holding 16. A detail taller than the room still gets
// a page to itself, as the 249.8 mm case shows.
TEST(ReportLayout, PageCountFollowsBandHeightsAndEveryPageHasHeaderAndFooter) {
  // Printable height 277 mm (A4, 10 mm margins).
  const PageCountCase cases[] = {
      {11.4, 10, 10.6, 120, 5},  // 255 mm of room: 25 rows a page
      {11.4, 10, 10.6, 25, 1},   // exactly full
      {11.4, 10, 10.6, 26, 2},
      {7, 10, 10, 120, 5},       // 26 rows a page
      {20, 25, 20, 9, 1},        // 237 mm: 9 rows
      {20, 25, 20, 10, 2},
      {11.4, 10, 10.6, 0, 1},    // empty: still one page
      {17.7, 56.9, 10.6, 9, 3},  // the simple product list: 4 records a page
      {17.7, 249.8, 10.6, 3, 3}, // the full list: a record a page, cut 1.1 mm short
  };
  for (const PageCountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header << "/" << c.detail << "/" << c.footer << " x" << c.rows);
    // The source is declared before the list because the template holds a pointer to it and reads
    // it during CreatePages.
    VectorSource source(NamedRows(c.rows));
    ListReport list(&source, c.header, c.detail, c.footer);
    TPageModel model = list.report.CreatePages();
    ASSERT_EQ(model.PageCount(), c.pages);
    std::vector<std::string> expected;
    // The expected texts come from the source itself, so a record lost, repeated or swapped at a
    // page break makes the comparison fail.
    for (const Row& row : source.AllRows()) expected.push_back(row.at("NAME"));
    EXPECT_EQ(RowTexts(model), expected);
    for (int p = 0; p < model.PageCount(); ++p) {
      const TPage& page = model.Pages[p];
      EXPECT_TRUE(page.HasText("Tárolt Adatok Listája")) << "page " << p + 1;
      // Pages are indexed from 0 but numbered from 1 in print.
      EXPECT_TRUE(page.HasText(std::to_string(p + 1))) << "page " << p + 1;
      EXPECT_TRUE(page.HasText(". oldal")) << "page " << p + 1;
      // ListReport sets a fixed clock, which is what makes the print time a constant here. The
      // hour has no leading zero, while minutes and seconds do.
      EXPECT_TRUE(page.HasText("2026.03.07. 9:05:04")) << "page " << p + 1;
      EXPECT_EQ(page.LineCount(), 1) << "the footer's top rule, page " << p + 1;
    }
  }
}

// Thirty rows split 25 and 5. The full first page shows that the footer is placed from the page
// bottom, not after the last band: the rows end at 10 + 11.4 + 250 = 271.4 mm, and the footer
// starts at 276.4 mm.
TEST(ReportLayout, BandsStackFromTheTopAndTheFooterSitsAtTheBottom) {
  VectorSource source(NamedRows(30));
  ListReport list(&source, 11.4, 10, 10.6);
  TPageModel model = list.report.CreatePages();
  ASSERT_EQ(model.PageCount(), 2);
  std::vector<double> tops;
  for (const TPageItem& item : model.Pages[0].Items) {
    if (item.Text.rfind("Sor ", 0) == 0) tops.push_back(item.Box.Top);
    if (item.Kind == TPageItemKind::Line) {
      // The rule is the footer's top frame, so its Y gives the footer's position: page height less
      // bottom margin less footer height. It runs from margin to margin, 10 to 200 mm on a 210 mm
      // page.
      EXPECT_NEAR(item.Y1, 297 - 10 - 10.6, 1e-9);
      EXPECT_NEAR(item.X1, 10, 1e-9);
      EXPECT_NEAR(item.X2, 200, 1e-9);
    }
  }
  // The count is asserted first, since the loop below would pass on an empty list.
  ASSERT_EQ(tops.size(), 25u);
  for (size_t i = 0; i < tops.size(); ++i) EXPECT_NEAR(tops[i], 10 + 11.4 + 10.0 * i, 1e-9);
  // The second page starts again below its header.
  for (const TPageItem& item : model.Pages[1].Items)
    if (item.Text == "Sor 25") {
      // Record names count from 0, so "Sor 25" is the 26th record and the first on page two, at 10
      // + 11.4 mm.
      EXPECT_NEAR(item.Box.Top, 21.4, 1e-9);
    }
}

// The two options act separately: one drops the header from page one, the other drops the footer
// from the final page, and the opposite page keeps its band in both cases.
TEST(ReportLayout, FirstPageHeaderAndLastPageFooterOptions) {
  struct Case {
    bool first_header, last_footer;
    // One entry per page, telling whether the band is expected there.
    std::vector<bool> headers, footers;
  } cases[] = {
      {true, true, {true, true}, {true, true}},
      {false, true, {false, true}, {true, true}},
      {true, false, {true, true}, {true, false}},
  };
  for (const Case& c : cases) {
    VectorSource source(NamedRows(30));
    ListReport list(&source, 11.4, 10, 10.6);
    list.report.FirstPageHeader = c.first_header;
    list.report.LastPageFooter = c.last_footer;
    TPageModel model = list.report.CreatePages();
    // Asserted because the loop below indexes two pages, both in the model and in the expected
    // vectors.
    ASSERT_EQ(model.PageCount(), 2);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(model.Pages[p].HasText("Tárolt Adatok Listája"), c.headers[p]) << p;
      EXPECT_EQ(model.Pages[p].HasText(". oldal"), c.footers[p]) << p;
    }
  }
}

// PrintIfEmpty is on by default, so an empty source still yields one page. Switched off, the
// result is a model with no pages at all, and callers may not assume that Pages[0] exists.
TEST(ReportLayout, EmptySourcePrintsOnlyWhenPrintIfEmpty) {
  VectorSource source;
  ListReport list(&source, 11.4, 10, 10.6);
  EXPECT_EQ(list.report.CreatePages().PageCount(), 1);
  // The same template is laid out again after the change, so the option has to be read at each
  // CreatePages call.
  list.report.PrintIfEmpty = false;
  EXPECT_EQ(list.report.CreatePages().PageCount(), 0);
}

// A null source differs from an empty one: there are no records to walk, and the detail band is
// printed a single time as a static form.
TEST(ReportLayout, WithoutSourceTheDetailPrintsOnce) {
  ListReport list(nullptr, 11.4, 10, 10.6);
  auto* label = list.detail->Add<TQRLabel>();
  label->Caption = "Egyszer";
  TPageModel model = list.report.CreatePages();
  ASSERT_EQ(model.PageCount(), 1);
  EXPECT_EQ(model.Pages[0].TextsContaining("Egyszer").size(), 1u);
  // The field without a source prints the empty text.
  EXPECT_TRUE(model.Pages[0].HasText(""));
}

// Master rows with a chained sub-detail: each master row is followed by its
// own detail rows; a master without details prints its chain once only when
// the sub-detail says PrintIfEmpty.
TEST(ReportLayout, SubDetailChainFollowsEachMasterRow) {
  // Both settings share the same data; the outcome differs just for master B, which has no lines.
  for (bool print_if_empty : {false, true}) {
    SCOPED_TRACE(print_if_empty);
    VectorSource masters({{{"KEY", "A"}}, {{"KEY", "B"}}, {{"KEY", "C"}}});
    // The rows for A are deliberately split by a row for C. The expected output has a1 and a2
    // together under A, so lines are picked by the master's current KEY and keep their own order.
    LinkedSource lines(&masters, "KEY", {{{"KEY", "A"}, {"LINE", "a1"}},
                                         {{"KEY", "C"}, {"LINE", "c1"}},
                                         {{"KEY", "A"}, {"LINE", "a2"}}});
    TQuickReport report;
    report.DataSet = &masters;
    auto* detail = report.AddBand(TQRBandType::rbDetail);
    detail->Height = 5;
    auto* key = detail->Add<TQRDBText>();
    key->DataSet = &masters;
    key->DataField = "KEY";
    // A null parent hangs the sub-detail on the report's detail band, so it runs once for each
    // master row.
    TQRSubDetail* sub = report.AddSubDetail(nullptr, "QRSubDetail1");
    sub->DataSet = &lines;
    sub->PrintIfEmpty = print_if_empty;
    sub->Height = 5;
    auto* line = sub->Add<TQRDBText>();
    line->DataSet = &lines;
    line->DataField = "LINE";
    // With sub as its parent, this band repeats after each line row. It has no DataSet and so
    // prints once each time it is reached.
    TQRSubDetail* block = report.AddSubDetail(sub, "QRSubDetail3");
    block->Height = 5;
    block->Add<TQRLabel>()->Caption = "blokk";
    // A second sub-detail directly under the master prints after the whole first chain is done,
    // closing each master row, B included.
    TQRSubDetail* closing = report.AddSubDetail(nullptr, "QRSubDetail2");
    closing->Height = 5;
    closing->Add<TQRLabel>()->Caption = "vége";

    TPageModel model = report.CreatePages();
    std::vector<std::string> expected = {"A", "a1", "blokk", "a2", "blokk", "vége", "B"};
    // For B, PrintIfEmpty lets the chained block print once, but the empty sub-detail band itself
    // adds no text, not even a blank one for its field. The sequence is then "B", "blokk", "vége".
    if (print_if_empty) expected.push_back("blokk");
    for (const char* text : {"vége", "C", "c1", "blokk", "vége"}) expected.push_back(text);
    EXPECT_EQ(model.Texts(), expected);
  }
}

// The room between header and footer is 277 - 17.7 - 10.6 = 248.7 mm, and the band wants 300. It
// is cut at the footer rather than continued on a further page, so three records make three pages.
TEST(ReportLayout, DetailTallerThanAPageTakesOnePageEachAndIsCutAtTheFooter) {
  VectorSource source(NamedRows(3));
  ListReport list(&source, 17.7, 300, 10.6);
  auto* deep = list.detail->Add<TQRLabel>();
  deep->Caption = "a lap alján túl";
  // This label would start at 10 + 17.7 + 260 = 287.7 mm, below the footer's top at 276.4, and is
  // therefore left out entirely.
  deep->Top = 260;
  auto* memo = list.detail->Add<TQRMemo>();
  memo->Top = 200;
  // The memo straddles the limit. It starts at 227.7 mm and would end at 317.7, so its box is
  // shortened to 48.7 mm instead of being dropped.
  memo->Height = 90;
  memo->Width = 190;
  memo->SetText("Leírás");
  TPageModel model = list.report.CreatePages();
  ASSERT_EQ(model.PageCount(), 3);
  const double limit = 297 - 10 - 10.6;
  for (int p = 0; p < 3; ++p) {
    const TPage& page = model.Pages[p];
    EXPECT_TRUE(page.HasText("Sor " + std::to_string(p)));
    EXPECT_FALSE(page.HasText("a lap alján túl"));
    EXPECT_TRUE(page.HasText(". oldal"));
    for (const TPageItem& item : page.Items) {
      if (item.Text == "Leírás") {
        EXPECT_NEAR(item.Box.Top, 10 + 17.7 + 200, 1e-9);
        EXPECT_NEAR(item.Box.Bottom(), limit, 1e-9);
      }
    }
  }
}

TEST(ReportLayout, OversizedBandsNeverLoop) {
  // Every band takes at most one page, even when the page header or footer
  // alone is taller than the page: two records and a summary, three pages.
  struct Case {
    double header, footer;
    // False where the header or footer leaves no room between them for the record's field.
    bool rows_visible;
  } cases[] = {{17.7, 10.6, true}, {400, 10.6, false}, {17.7, 350, false}, {400, 350, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header << "/" << c.footer);
    VectorSource source(NamedRows(2));
    ListReport list(&source, c.header, 300, c.footer);
    auto* summary = list.report.AddBand(TQRBandType::rbSummary);
    // The summary is oversized as well, to cover a band that does not come from a record. It takes
    // the third page.
    summary->Height = 1000;
    summary->Add<TQRLabel>()->Caption = "Összesen";
    TPageModel model = list.report.CreatePages();
    // The count is the same for each case: a band that cannot fit still uses up its page, which is
    // what lets the layout advance and end.
    EXPECT_EQ(model.PageCount(), 3);
    EXPECT_EQ(RowTexts(model).size(), c.rows_visible ? 2u : 0u);
  }
}

// At 40 mm a record, six would fit in the 248.7 mm of room, so the breaks come from ForceNewPage
// alone. Three pages, not four, means the first record does not leave a blank page before it.
TEST(ReportLayout, ForceNewPageStartsEachRecordOnItsOwnPage) {
  VectorSource source(NamedRows(3));
  ListReport list(&source, 17.7, 40, 10.6);
  list.detail->ForceNewPage = true;
  TPageModel model = list.report.CreatePages();
  ASSERT_EQ(model.PageCount(), 3);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(model.Pages[p].TextsContaining("Sor ").size(), 1u) << p;
}

TEST(ReportLayout, SummaryFollowsTheDetailsOrGoesToANewPage) {
  // Three rows leave plenty of room for the 30 mm summary. Twenty-five rows use 250 of 255 mm, and
  // the summary moves to page two.
  for (int rows : {3, 25}) {
    VectorSource source(NamedRows(rows));
    ListReport list(&source, 11.4, 10, 10.6);
    auto* summary = list.report.AddBand(TQRBandType::rbSummary);
    summary->Height = 30;
    summary->Add<TQRLabel>()->Caption = "Összesen";
    TPageModel model = list.report.CreatePages();
    ASSERT_EQ(model.PageCount(), rows == 3 ? 1 : 2);
    EXPECT_TRUE(model.Pages.back().HasText("Összesen"));
    // The summary was added to the report after the footer, yet the footer's label comes last: the
    // band type decides the order, not the order of the AddBand calls.
    EXPECT_EQ(model.Texts().back(), ". oldal");
  }
}

// Disabling works at two levels: a printable vanishes but its neighbours keep their places, while
// a disabled band takes its contents and its frame line with it.
TEST(ReportLayout, DisabledPrintablesLeaveBlankAndDisabledBandsAreSkipped) {
  ListReport list(nullptr, 11.4, 10, 10.6);
  auto* hidden = list.detail->Add<TQRLabel>("QRLabel12");
  hidden->Caption = "Érvényes: 2026.12.31.";
  hidden->Enabled = false;
  auto* shown = list.detail->Add<TQRLabel>();
  shown->Caption = "Marad";
  shown->Left = 50;
  TPageModel model = list.report.CreatePages();
  EXPECT_FALSE(model.Pages[0].HasText("Érvényes: 2026.12.31."));
  for (const TPageItem& item : model.Pages[0].Items)
    if (item.Text == "Marad") {
      // Left 50 plus the 10 mm margin: the gap of the hidden label is not closed up.
      EXPECT_NEAR(item.Box.Left, 60, 1e-9);
    }

  list.header->Enabled = false;
  list.footer->Enabled = false;
  model = list.report.CreatePages();
  EXPECT_FALSE(model.Pages[0].HasText("Tárolt Adatok Listája"));
  EXPECT_FALSE(model.Pages[0].HasText(". oldal"));
  // The one line in this template is the footer's frame, so none may remain once the footer is
  // off.
  EXPECT_EQ(model.Pages[0].LineCount(), 0);
}

// Lays out one template twice with edits between. Nothing measured in the first run may be reused,
// or the page count would stay at 2.
TEST(ReportLayout, HeightsAndPositionsChangedByCodeApplyAtTheNextLayout) {
  VectorSource source(NamedRows(40));
  ListReport list(&source, 11.4, 10, 10.6);
  EXPECT_EQ(list.report.CreatePages().PageCount(), 2);
  list.detail->Height = 5;  // 51 rows a page
  list.name->Top = 1;
  TPageModel model = list.report.CreatePages();
  EXPECT_EQ(model.PageCount(), 1);
  for (const TPageItem& item : model.Pages[0].Items)
    if (item.Text == "Sor 1") {
      // The second record's field: margin, header, one detail of the new 5 mm height, then the
      // field's new offset of 1 mm, 27.4 mm in all.
      EXPECT_NEAR(item.Box.Top, 10 + 11.4 + 5 + 1, 1e-9);
    }
}

TEST(ReportLayout, PixelDesignUnitsAreNinetySixPerInch) {
  VectorSource source(NamedRows(2));
  TQuickReport report;
  // The unit covers band heights and the positions and sizes of printables. Page margins stay 10
  // mm, as the expected values below show.
  report.Units = TReportUnits::ruPixels;
  report.DataSet = &source;
  auto* header = report.AddBand(TQRBandType::rbPageHeader);
  header->Height = 96;  // one inch
  auto* title = header->Add<TQRLabel>();
  title->Caption = "ÁRJEGYZÉK";
  title->Top = 8;
  title->Left = 8;
  title->Width = 409;
  title->Alignment = TAlignment::taRightJustify;
  auto* detail = report.AddBand(TQRBandType::rbDetail);
  detail->Height = 42;
  auto* field = detail->Add<TQRDBText>();
  field->DataSet = &source;
  field->DataField = "NAME";
  field->Top = 4;
  field->Left = 87;
  TPageModel model = report.CreatePages();
  // Millimetres per design pixel, about 0.2646; the finished model is in millimetres whatever the
  // template's unit.
  const double px = 25.4 / 96;
  for (const TPageItem& item : model.Pages[0].Items) {
    if (item.Text == "ÁRJEGYZÉK") {
      EXPECT_NEAR(item.Box.Left, 10 + 8 * px, 1e-9);
      EXPECT_NEAR(item.Box.Width, 409 * px, 1e-9);
      // Alignment is passed on with the item, and the box keeps its full width, leaving the text's
      // placement inside it to whatever draws the page.
      EXPECT_EQ(item.Alignment, TAlignment::taRightJustify);
    }
    if (item.Text == "Sor 1") {
      // The second record lies below the one-inch header and one 42-pixel detail, with the field 4
      // pixels down: 10 + 25.4 + 46 pixels, about 47.57 mm.
      EXPECT_NEAR(item.Box.Top, 10 + 25.4 + (42 + 4) * px, 1e-9);
      EXPECT_NEAR(item.Box.Left, 10 + 87 * px, 1e-9);
    }
  }
}

// With no source the detail prints once, and its three printables become three items in the order
// they were added, so the checks can go by index.
TEST(ReportLayout, BackgroundBoxesAndHorizontalShapes) {
  TQuickReport report;
  auto* detail = report.AddBand(TQRBandType::rbDetail);
  detail->Height = 20;
  auto* value = detail->Add<TQRLabel>();
  value->Caption = "12,5";
  value->Width = 30;
  value->Height = 5;
  value->Color = clSilver;
  auto* clear = detail->Add<TQRLabel>();
  clear->Caption = "átlátszó";
  clear->Width = 30;
  clear->Color = clBtnFace;
  // Transparent wins over Color: the item gets clNone although a colour is set.
  clear->Transparent = true;
  auto* rule = detail->Add<TQRShape>();
  rule->Top = 10;
  // The shape becomes a line through the middle of its frame: 10 mm margin, 10 mm top and half of
  // the 2 mm height put it at 21 mm.
  rule->Height = 2;
  rule->Width = 190;
  TPageModel model = report.CreatePages();
  const auto& items = model.Pages[0].Items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Text, "12,5");
  EXPECT_EQ(items[0].Fill, clSilver);
  EXPECT_EQ(items[0].Box, (TRectMM{10, 10, 30, 5}));
  EXPECT_EQ(items[1].Text, "átlátszó");
  EXPECT_EQ(items[1].Fill, clNone);
  EXPECT_EQ(items[2].Kind, TPageItemKind::Line);
  EXPECT_NEAR(items[2].Y1, 10 + 11, 1e-9);
  EXPECT_NEAR(items[2].X2, 200, 1e-9);
}

// Covers two ways to supply text: the rich text reads a field, the memo holds its own lines. Both
// end as one multi-line item with "\n" between lines, the field's "\r\n" being reduced to that.
TEST(ReportLayout, MemoAndRichTextAreWrappedBoxesClippedToTheirFrame) {
  VectorSource source(std::vector<Row>{Row{{"LEIR", "első sor\r\nmásodik sor"}}});
  TQuickReport report;
  report.DataSet = &source;
  auto* detail = report.AddBand(TQRBandType::rbDetail);
  detail->Height = 100;
  auto* rich = detail->Add<TQRRichText>();
  rich->DataSet = &source;
  rich->DataField = "LEIR";
  rich->Width = 190;
  rich->Height = 80;
  auto* memo = detail->Add<TQRMemo>();
  memo->Lines = {"a", "b"};
  TPageModel model = report.CreatePages();
  const auto& items = model.Pages[0].Items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Text, "első sor\nmásodik sor");
  EXPECT_TRUE(items[0].MultiLine);
  EXPECT_EQ(items[0].Box.Height, 80);
  EXPECT_EQ(items[1].Text, "a\nb");
  EXPECT_TRUE(items[1].MultiLine);
}

// A "\r\n" pair counts as one break. Empty text gives no lines at all, but a break at the end
// leaves a final empty line, so "egy\n\nhárom\n" yields four entries.
TEST(ReportTemplate, MemoTextSplitsAtLineBreaks) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"egy", {"egy"}},
      {"egy\r\nkettő", {"egy", "kettő"}},
      {"egy\n\nhárom\n", {"egy", "", "három", ""}},
  };
  for (const auto& [text, lines] : cases) {
    TQRMemo memo;
    memo.SetText(text);
    EXPECT_EQ(memo.Lines, lines) << text;
  }
}

TEST(ReportTemplate, SystemDataTexts) {
  using plat::dataset::EncodeDate;
  using plat::dataset::EncodeTime;
  // Date and time values are added to give one moment; a date alone, as in midnight below, prints
  // as 0:00:00.
  const plat::dataset::TDateTime morning = EncodeDate(2026, 1, 2) + EncodeTime(7, 3, 9, 0);
  const plat::dataset::TDateTime evening = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 0, 0);
  const plat::dataset::TDateTime midnight = EncodeDate(2000, 2, 29);
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsDateTime, morning, 1), "2026.01.02. 7:03:09");
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsDateTime, evening, 1), "1999.12.31. 23:59:00");
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsDate, morning, 1), "2026.01.02.");
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsTime, evening, 1), "23:59:00");
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsDateTime, midnight, 1), "2000.02.29. 0:00:00");
  // The last argument is the page number, which here replaces the time stamp as the printed value.
  EXPECT_EQ(TQRSysData::Format(TQRSysDataType::qrsPageNumber, morning, 12), "12");
}

TEST(ReportTemplate, NewPrintablesTakeTheReportFontAndSubDetailsTheirOwnReport) {
  TQuickReport report;
  // The font is set before the label is added, because a printable picks up the report's font when
  // Add creates it.
  report.Font.Name = "DejaVu Sans";
  auto* band = report.AddBand(TQRBandType::rbDetail);
  EXPECT_EQ(band->Add<TQRLabel>()->Font.Name, "DejaVu Sans");
  TQuickReport other;
  TQRSubDetail* foreign = other.AddSubDetail(nullptr);
  // A parent from another report is refused with an exception, so a chain cannot cross two
  // templates.
  EXPECT_THROW(report.AddSubDetail(foreign), std::invalid_argument);
}

TEST(ReportTemplate, PreviewGoesToTheInstalledPreviewer) {
  VectorSource source(NamedRows(30));
  ListReport list(&source, 11.4, 10, 10.6);
  // Passing null uninstalls the previewer and returns the earlier one, kept so that it can be put
  // back at the end.
  IReportPreviewer* before = SetReportPreviewer(nullptr);
  EXPECT_THROW(list.report.Preview(), std::logic_error);
  {
    // The recorder installs itself when constructed and puts back the earlier previewer, here
    // null, when it goes out of scope. The inner block exists to make that happen before the check
    // below.
    testsupport::TRecordingPreviewer recorder;
    list.report.Preview();
    list.report.PreviewModeless();
    ASSERT_EQ(recorder.Log().size(), 2u);
    EXPECT_EQ(recorder.Log()[0].Report, "List");
    EXPECT_EQ(recorder.Log()[0].Pages.PageCount(), 2);
    EXPECT_TRUE(recorder.Log()[0].Modal);
    EXPECT_FALSE(recorder.Last().Modal);
  }
  EXPECT_EQ(ReportPreviewer(), nullptr);
  // The previewer is shared by the whole process, so later tests depend on this being restored.
  SetReportPreviewer(before);
}

}  // namespace
}  // namespace plat::report
