// The price list and the quotation templates.
#include "app/windows/pricing/price_reports.h"

#include <string>

#include "app/windows/pricing/pricing_texts.h"

namespace app {

namespace tx = pricing_texts;
using namespace plat::report;

namespace {

// Builds the price list and the quotation as bands of labels and data fields at fixed pixel
// positions, and refits the price list to the options of a run. The helpers each put printables on
// a band; the two Make functions keep the pointers that change later in a struct beside the report
// that owns them. ApplyPriceListOptions works through those pointers alone, and since one template
// serves run after run, it sets the switches and heights both ways. The data fields name only
// their columns here; the record source is bound separately.
constexpr double kFullWidth = 696;  // the printable width in pixels

// Bit flags, so styles combine with |: kBold | kUnderline is 1 | 4 = 5, from which Style reads
// bold and underline on and italic off.
enum TStyle : unsigned { kPlain = 0, kBold = 1, kItalic = 2, kUnderline = 4 };

void Style(TQRPrintable& item, double size, unsigned style) {
  item.Font.Size = size;
  item.Font.Bold = (style & kBold) != 0;
  item.Font.Italic = (style & kItalic) != 0;
  item.Font.Underline = (style & kUnderline) != 0;
}

TQRLabel* Label(TQRBand* band, const std::string& name, std::string_view caption, double left, double top,
                double size = 10, unsigned style = kPlain) {
  TQRLabel* label = band->Add<TQRLabel>(name);
  label->Caption = std::string(caption);
  label->Left = left;
  label->Top = top;
  Style(*label, size, style);
  return label;
}

// A label in a box of its own width, aligned within it.
TQRLabel* BoxLabel(TQRBand* band, const std::string& name, std::string_view caption, double left, double top,
                   double width, TAlignment alignment, double size = 10, unsigned style = kPlain) {
  TQRLabel* label = Label(band, name, caption, left, top, size, style);
  label->Width = width;
  label->Alignment = alignment;
  return label;
}

// Names the column only; DataSet stays unset until BindRecordSource walks the bands. The 8-point
// font matches the headings above the columns.
TQRDBText* Field(TQRBand* band, const std::string& name, const char* field, double left, double top,
                 double width = 0) {
  TQRDBText* text = band->Add<TQRDBText>(name);
  text->DataField = field;
  text->Left = left;
  text->Top = top;
  text->Width = width;
  Style(*text, 8, kPlain);
  return text;
}

std::unique_ptr<TQuickReport> NewReport(const char* name) {
  auto report = std::make_unique<TQuickReport>(name);
  report->Units = TReportUnits::ruPixels;
  report->FirstPageHeader = true;
  report->LastPageFooter = true;
  report->PrintIfEmpty = true;
  return report;
}

// The title at the top left and the validity line at the right.
TQRLabel* AddTitle(TQRBand* header, std::string_view title) {
  header->Report()->Title = std::string(title);
  BoxLabel(header, "QRLabel1", title, 8, 8, 409, TAlignment::taRightJustify, 14, kBold | kUnderline);
  // Only the validity line goes back to the caller, as its text changes from run to run. The two
  // boxes span 8 to 417 and 432 to 705, so they do not overlap.
  return BoxLabel(header, "QRLabel12", "", 432, 14, 273, TAlignment::taRightJustify);
}

// The page footer: printing time, the program's line, the page number.
void AddFooter(TQuickReport& report) {
  TQRBand* footer = report.AddBand(TQRBandType::rbPageFooter, "QRBand3");
  footer->Height = 40;
  footer->FrameTop = true;
  TQRSysData* time = footer->Add<TQRSysData>("QRSysData1");
  time->Data = TQRSysDataType::qrsDateTime;
  time->Left = 8;
  time->Top = 5;
  Style(*time, 10, kBold | kItalic);
  BoxLabel(footer, "QRLabel2", tx::kFooterProgram, 0, 5, kFullWidth, TAlignment::taCenter, 10, kBold);
  TQRSysData* page = footer->Add<TQRSysData>("QRSysData2");
  page->Data = TQRSysDataType::qrsPageNumber;
  page->Left = 616;
  page->Top = 5;
  // Right-justified in a box from 616 to 646, the number ends where the suffix label begins, so
  // one digit or three stay next to the suffix.
  page->Width = 30;
  page->Alignment = TAlignment::taRightJustify;
  Style(*page, 10, kBold | kItalic);
  Label(footer, "QRLabel3", tx::kPageSuffix, 646, 5, 10, kBold | kItalic);
}

}  // namespace

// Lays out every optional part; the positions are starting values that ApplyPriceListOptions
// replaces. The raw pointers in the result point into the report it owns, so they survive a move
// of the struct and end with Report.
TPriceListReport MakePriceListReport() {
  TPriceListReport r;
  r.Report = NewReport("QuickReport71");
  TQuickReport& report = *r.Report;

  r.QRBand1 = report.AddBand(TQRBandType::rbPageHeader, "QRBand1");
  TQRBand* header = r.QRBand1;
  header->Height = 145;
  r.QRLabel12 = AddTitle(header, tx::kPriceListTitle);
  r.QRLabel13 = BoxLabel(header, "QRLabel13", "", 8, 49, kFullWidth, TAlignment::taCenter);
  r.QRLabel7 = BoxLabel(header, "QRLabel7", "", 8, 72, kFullWidth, TAlignment::taCenter);
  constexpr double kRow1 = 103;
  r.HeadingRow1[0] = Label(header, "QRLabel11", tx::kHeadArticle, 9, kRow1, 8, kBold | kUnderline);
  r.HeadingRow1[1] = Label(header, "QRLabel15", tx::kHeadName, 87, kRow1, 8, kBold | kUnderline);
  r.HeadingRow1[2] = Label(header, "QRLabel16", tx::kHeadUnit, 308, kRow1, 8, kBold);
  // The last four headings are held twice: in HeadingRow1 to move the row as a whole, and by name
  // so that one column can be switched off alone.
  r.QRLabel17 = r.HeadingRow1[3] = Label(header, "QRLabel17", tx::kHeadVat, 410, kRow1, 8, kBold);
  r.QRLabel18 = r.HeadingRow1[4] = Label(header, "QRLabel18", tx::kHeadPrice1, 492, kRow1, 8, kBold);
  r.QRLabel22 = r.HeadingRow1[5] = Label(header, "QRLabel22", tx::kHeadPrice2, 559, kRow1, 8, kBold);
  r.QRLabel23 = r.HeadingRow1[6] = Label(header, "QRLabel23", tx::kHeadPrice3, 630, kRow1, 8, kBold);
  r.QRLabel4 = Label(header, "QRLabel4", tx::kHeadOtherA, 9, 126, 8, kBold);
  r.QRLabel5 = Label(header, "QRLabel5", tx::kHeadOtherB, 308, 126, 8, kBold);

  r.QRBand2 = report.AddBand(TQRBandType::rbDetail, "QRBand2");
  TQRBand* detail = r.QRBand2;
  detail->Height = 42;
  Field(detail, "QRDBText1", "CIKKSZ", 9, 4, 75);
  Field(detail, "QRDBText2", "MEGNEV", 87, 4, 218);
  Field(detail, "QRDBText4", "MEEGYS", 308, 4, 100);
  // Each field has the left edge of its heading and a width that stops short of the next one: 410
  // + 80 = 490, before 492. A column moved here must be moved in the heading too.
  r.QRDBText16 = Field(detail, "QRDBText16", "AFASZ", 410, 4, 80);
  r.QRDBText5 = Field(detail, "QRDBText5", "ARA", 492, 4, 65);
  r.QRDBText7 = Field(detail, "QRDBText7", "ARB", 559, 4, 69);
  r.QRDBText6 = Field(detail, "QRDBText6", "ARC", 630, 4, 75);
  r.QRDBText15 = Field(detail, "QRDBText15", "EA", 9, 23, 293);
  r.QRDBText3 = Field(detail, "QRDBText3", "EB", 308, 23, 397);

  r.QRBand4 = report.AddBand(TQRBandType::rbSummary, "QRBand4");
  r.QRBand4->Height = 160;
  r.QRLabel6 = BoxLabel(r.QRBand4, "QRLabel6", "", 8, 33, kFullWidth, TAlignment::taCenter);
  r.QRLabel8 = BoxLabel(r.QRBand4, "QRLabel8", "", 8, 56, kFullWidth, TAlignment::taCenter);
  r.QRLabel9 = BoxLabel(r.QRBand4, "QRLabel9", "", 8, 79, kFullWidth, TAlignment::taCenter);
  r.QRLabel10 = BoxLabel(r.QRBand4, "QRLabel10", "", 8, 102, kFullWidth, TAlignment::taCenter);

  AddFooter(report);
  return r;
}

namespace {

// Empty text counts as blank too, since the search then finds nothing and gives npos.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

void EnableAll(std::initializer_list<TQRPrintable*> items, bool enabled) {
  for (TQRPrintable* item : items) item->Enabled = enabled;
}

}  // namespace

void ApplyPriceListOptions(TPriceListReport& r, const TPriceListOptions& options) {
  r.QRLabel12->Enabled = options.Validity;
  if (options.Validity) r.QRLabel12->Caption = std::string(tx::kValidPrefix) + options.ValidityText;

  // Comments above the list move the heading rows down.
  const bool above = !Blank(options.Comments[0]) || !Blank(options.Comments[1]);
  EnableAll({r.QRLabel13, r.QRLabel7}, above);
  // Without comments above, everything closes up by 54 pixels: 103 to 49, 126 to 72, and the
  // header from 145 to 91. These figures must change together.
  for (TQRPrintable* label : r.HeadingRow1) label->Top = above ? 103 : 49;
  r.QRLabel4->Top = r.QRLabel5->Top = above ? 126 : 72;
  const double header_height = above ? 145 : 91;
  if (above) {
    r.QRLabel13->Caption = options.Comments[0];
    r.QRLabel7->Caption = options.Comments[1];
  }

  bool below = false;
  // Indexes 2 to 5 are the lines below the list; a single one that is not blank turns on all four
  // labels, so each text keeps its own place.
  for (int i = 2; i < 6; ++i) below = below || !Blank(options.Comments[i]);
  EnableAll({r.QRLabel6, r.QRLabel8, r.QRLabel9, r.QRLabel10}, below);
  // The first of these labels sits at 33, so a height of 32 ends the band just above them.
  r.QRBand4->Height = below ? 160 : 32;
  if (below) {
    r.QRLabel6->Caption = options.Comments[2];
    r.QRLabel8->Caption = options.Comments[3];
    r.QRLabel9->Caption = options.Comments[4];
    r.QRLabel10->Caption = options.Comments[5];
  }

  EnableAll({r.QRLabel4, r.QRLabel5, r.QRDBText15, r.QRDBText3}, options.Extended);
  // The second heading row adds 22 pixels, its absence takes 22 away. With comments above, the
  // header is 167 or 123 high, without them 113 or 69; the simple layout thus ends 20 pixels below
  // the top of the first heading row (123 - 103, 69 - 49).
  r.QRBand1->Height = options.Extended ? header_height + 22 : header_height - 22;
  // The second detail row starts at 23, so the simple layout cuts the band exactly there.
  r.QRBand2->Height = options.Extended ? 42 : 23;

  EnableAll({r.QRLabel18, r.QRDBText5}, options.Prices[0]);
  // The control numbers do not follow the column order: the second price, ARB, is QRDBText7 and
  // the third, ARC, is QRDBText6. Heading and field go off together, and the other columns keep
  // their places.
  EnableAll({r.QRLabel22, r.QRDBText7}, options.Prices[1]);
  EnableAll({r.QRLabel23, r.QRDBText6}, options.Prices[2]);
  EnableAll({r.QRLabel17, r.QRDBText16}, options.Prices[3]);
}

// Unlike the price list, the layout is final here: a run changes only texts and which price column
// is enabled.
TQuotationReport MakeQuotationReport() {
  TQuotationReport r;
  r.Report = NewReport("QuickReport75");
  TQuickReport& report = *r.Report;

  TQRBand* header = report.AddBand(TQRBandType::rbPageHeader, "QRBand1");
  header->Height = 339;
  r.QRLabel12 = AddTitle(header, tx::kQuotationTitle);
  Label(header, "QRLabel4", tx::kIssuerHead, 16, 64, 10, kBold | kUnderline);
  Label(header, "QRLabel5", tx::kRecipientHead, 373, 64, 10, kBold | kUnderline);
  auto line = [&](const char* name, double left, double top, double width, bool bold) {
    TQRLabel* label = Label(header, name, "", left, top, 10, bold ? kBold : kPlain);
    label->Width = width;
    return label;
  };
  r.QRLabel9 = line("QRLabel9", 32, 97, 320, true);
  r.QRLabel10 = line("QRLabel10", 32, 120, 320, false);
  r.QRLabel19 = line("QRLabel19", 32, 144, 320, false);
  r.QRLabel20 = line("QRLabel20", 32, 168, 320, false);
  r.QRLabel21 = line("QRLabel21", 384, 97, 321, true);
  r.QRLabel24 = line("QRLabel24", 384, 120, 321, false);
  r.QRLabel25 = line("QRLabel25", 384, 145, 321, false);
  r.QRLabel26 = line("QRLabel26", 384, 168, 321, false);
  r.QRLabel13 = line("QRLabel13", 9, 233, kFullWidth, false);
  r.QRLabel7 = line("QRLabel7", 9, 256, kFullWidth, false);
  constexpr double kRow = 319;
  Label(header, "QRLabel11", tx::kHeadArticle, 9, kRow, 8, kBold | kUnderline);
  Label(header, "QRLabel15", tx::kHeadName, 87, kRow, 8, kBold | kUnderline);
  Label(header, "QRLabel16", tx::kHeadUnit, 308, kRow, 8, kBold);
  Label(header, "QRLabel17", tx::kHeadVat, 410, kRow, 8, kBold);
  // The three price headings share one caption because a run enables only one of them, with the
  // field under it. The VAT column stays on, so its heading and field are not held in the struct.
  r.QRLabel18 = Label(header, "QRLabel18", tx::kHeadPrice, 492, kRow, 8, kBold);
  r.QRLabel22 = Label(header, "QRLabel22", tx::kHeadPrice, 559, kRow, 8, kBold);
  r.QRLabel23 = Label(header, "QRLabel23", tx::kHeadPrice, 630, kRow, 8, kBold);

  TQRBand* detail = report.AddBand(TQRBandType::rbDetail, "QRBand2");
  detail->Height = 24;
  Field(detail, "QRDBText1", "CIKKSZ", 9, 4, 75);
  Field(detail, "QRDBText2", "MEGNEV", 87, 4, 218);
  Field(detail, "QRDBText3", "MEEGYS", 308, 4, 100);
  Field(detail, "QRDBText4", "AFASZ", 410, 4, 80);
  r.QRDBText5 = Field(detail, "QRDBText5", "ARA", 492, 4, 65);
  r.QRDBText7 = Field(detail, "QRDBText7", "ARB", 559, 4, 69);
  r.QRDBText6 = Field(detail, "QRDBText6", "ARC", 630, 4, 75);

  TQRBand* summary = report.AddBand(TQRBandType::rbSummary, "QRBand4");
  summary->Height = 456;
  Label(summary, "QRLabel27", tx::kNetTotal, 32, 32, 10, kBold | kItalic);
  Label(summary, "QRLabel28", tx::kVatTotal, 32, 55, 10, kBold | kItalic);
  Label(summary, "QRLabel29", tx::kGrossTotal, 32, 88, 10, kBold);
  r.QRLabel32 = Label(summary, "QRLabel32", "", 527, 32, 10, kBold | kItalic);
  r.QRLabel33 = Label(summary, "QRLabel33", "", 527, 55, 10, kBold | kItalic);
  r.QRLabel34 = Label(summary, "QRLabel34", "", 527, 88, 10, kBold);
  r.QRLabel6 = Label(summary, "QRLabel6", "", 9, 145);
  r.QRLabel6->Width = kFullWidth;
  r.QRLabel8 = Label(summary, "QRLabel8", "", 8, 168);
  r.QRLabel8->Width = kFullWidth;
  // The temporary string of dashes lives until the call returns, and Label copies the text into
  // the caption, so the view does not dangle.
  BoxLabel(summary, "QRLabel30", std::string(64, '-'), 8, 336, kFullWidth, TAlignment::taCenter);
  BoxLabel(summary, "QRLabel31", "P.H.", 9, 359, kFullWidth, TAlignment::taCenter);

  AddFooter(report);
  return r;
}

}  // namespace app
