// The record sheets and lists of the master tables.
#include "app/windows/overview/master_reports.h"

#include <string>
#include <vector>

#include "app/windows/overview/overview_texts.h"

namespace app {

namespace tx = overview_texts;
using namespace plat::report;
using vaz::components::TVazTable;

namespace {

constexpr double kBandWidth = 190;  // the printable width of A4 with 10 mm margins
constexpr double kFooterHeight = 10.6;
constexpr double kLineStep = 6;
constexpr double kDescriptionBottom = 250;

// A bold caption and its field after it on one line.
struct TSheetPair {
  std::string_view Caption;
  const char* Field;
  double Left;       // of the caption
  double FieldLeft;  // of the field
  bool Underlined = false;
};

// A line of a record sheet: pairs, a rule across the band, captions with
// their fields under them, or the description in its fixed box.
struct TSheetLine {
  enum TKind { Pairs, Rule, Columns, Description };
  TKind Kind;
  std::vector<TSheetPair> Items = {};
};

std::vector<TSheetLine> SheetLines(TSheetKind kind) {
  using L = TSheetLine;
  switch (kind) {
    case TSheetKind::Products:
      return {
          {L::Pairs,
           {{tx::kSheetArticle, "CIKKSZ", 0, 20, true},
            {tx::kSheetCode, "KODSZ", 66, 84},
            {tx::kSheetType, "TIP", 126, 139},
            {tx::kSheetProductFlag, "TPSZ", 166, 180}}},
          {L::Pairs, {{tx::kSheetName, "MEGNEV", 0, 24, true}, {tx::kSheetUnit, "MEEGYS", 126, 152}}},
          {L::Pairs, {{tx::kSheetVat, "AFASZ", 0, 20}, {tx::kSheetOtherA, "EA", 66, 87}}},
          {L::Pairs, {{tx::kSheetOtherB, "EB", 66, 87}}},
          {L::Rule},
          {L::Columns,
           {{tx::kSheetPrice1, "ARA", 0, 0},
            {tx::kSheetPrice2, "ARB", 45, 45},
            {tx::kSheetPrice3, "ARC", 90, 90},
            {tx::kSheetCalcDate, "KALKDAT", 135, 135}}},
          {L::Rule},
          {L::Description, {{tx::kSheetDescription, "LEIR", 0, 0}}},
      };
    case TSheetKind::Materials:
      return {
          {L::Pairs,
           {{tx::kSheetArticle, "CIKKSZ", 0, 20, true},
            {tx::kSheetCode, "KODSZ", 66, 84},
            {tx::kSheetType, "TIP", 126, 139}}},
          {L::Pairs, {{tx::kSheetName, "MEGNEV", 0, 24, true}, {tx::kSheetUnit, "MEEGYS", 126, 152}}},
          {L::Pairs, {{tx::kSheetOtherA, "EA", 0, 21}}},
          {L::Pairs, {{tx::kSheetOtherB, "EB", 0, 21}}},
          {L::Pairs, {{tx::kSheetUnitPrice, "EGYSAR", 0, 20}, {tx::kSheetMaterialFlag, "APA", 66, 101}}},
          {L::Description, {{tx::kSheetDescription, "LEIR", 0, 0}}},
      };
    case TSheetKind::OtherCosts:
      return {
          {L::Pairs, {{tx::kSheetIdentifier, "AZON", 0, 21, true}, {tx::kSheetType, "TIP", 66, 79}}},
          {L::Pairs, {{tx::kSheetName, "MEGNEV", 0, 24, true}, {tx::kSheetUnit, "MEEGYS", 126, 152}}},
          {L::Pairs, {{tx::kSheetUnitPrice, "EGYSAR", 0, 20}, {tx::kSheetOther, "EGYEB", 66, 79}}},
      };
    case TSheetKind::Income:
      break;
  }
  return {
      {L::Pairs, {{tx::kSheetIdentifier, "AZON", 0, 21, true}, {tx::kSheetType, "TIP", 66, 79}}},
      {L::Pairs, {{tx::kSheetName, "MEGNEV", 0, 24, true}}},
      {L::Pairs, {{tx::kSheetOther, "EGYEB", 0, 14}}},
      {L::Pairs,
       {{tx::kSheetUnit, "MEEGYS", 0, 26}, {tx::kSheetAmount, "OSSZEG", 66, 82}, {tx::kSheetPercent, "ONKSZAZ", 126, 155}}},
  };
}

TQRLabel* AddLabel(TQRBand& band, std::string_view caption, double left, double top) {
  auto* label = band.Add<TQRLabel>();
  label->Caption = std::string(caption);
  label->Left = left;
  label->Top = top;
  return label;
}

TQRLabel* AddCaption(TQRBand& band, const TSheetPair& pair, double top) {
  TQRLabel* label = AddLabel(band, pair.Caption, pair.Left, top);
  label->Font.Bold = true;
  label->Font.Underline = pair.Underlined;
  return label;
}

void AddField(TQRBand& band, TVazTable& table, const TSheetPair& pair, double top) {
  auto* text = band.Add<TQRDBText>();
  text->DataSet = &table;
  text->DataField = pair.Field;
  text->Left = pair.FieldLeft;
  text->Top = top;
}

void AddRule(TQRBand& band, double top) {
  auto* rule = band.Add<TQRShape>();
  rule->Left = 0;
  rule->Top = top;
  rule->Width = kBandWidth;
  rule->Height = 2;
}

void AddDetail(TQRBand& band, TVazTable& table, TSheetKind kind, int lines) {
  const std::vector<TSheetLine> sheet = SheetLines(kind);
  double top = 2;
  for (int i = 0; i < lines && i < static_cast<int>(sheet.size()); ++i) {
    const TSheetLine& line = sheet[static_cast<size_t>(i)];
    switch (line.Kind) {
      case TSheetLine::Pairs:
        for (const TSheetPair& pair : line.Items) {
          AddCaption(band, pair, top);
          AddField(band, table, pair, top);
        }
        top += kLineStep;
        break;
      case TSheetLine::Rule:
        AddRule(band, top - 1);
        top += 2;
        break;
      case TSheetLine::Columns:
        for (const TSheetPair& pair : line.Items) {
          AddCaption(band, pair, top);
          AddField(band, table, pair, top + kLineStep);
        }
        top += 2 * kLineStep;
        break;
      case TSheetLine::Description: {
        const TSheetPair& pair = line.Items.front();
        AddCaption(band, pair, top);
        auto* box = band.Add<TQRRichText>();
        box->DataSet = &table;
        box->DataField = pair.Field;
        box->Left = 0;
        box->Top = top + kLineStep;
        box->Width = kBandWidth;
        box->Height = kDescriptionBottom - box->Top;
        top = kDescriptionBottom;
        break;
      }
    }
  }
}

}  // namespace

const TMasterReportDesc kQuickReport96Desc = {"QuickReport96", TSheetKind::Products, tx::kProductSheetTitle, {},
                                              11.4, 254.0, 8};
const TMasterReportDesc kQuickReport46Desc = {"QuickReport46", TSheetKind::Materials, tx::kMaterialSheetTitle, {},
                                              11.4, 254.0, 6};
const TMasterReportDesc kQuickReport52Desc = {"QuickReport52", TSheetKind::OtherCosts, tx::kOtherCostSheetTitle, {},
                                              11.4, 25.4, 3};
const TMasterReportDesc kQuickReport56Desc = {"QuickReport56", TSheetKind::Income, tx::kIncomeSheetTitle, {},
                                              11.4, 36.0, 4};
const TMasterReportDesc kQuickReport42Desc = {"QuickReport42", TSheetKind::Products, tx::kProductListTitle,
                                              tx::kSimpleList, 17.7, 56.9, 6};
const TMasterReportDesc kQuickReport43Desc = {"QuickReport43", TSheetKind::Products, tx::kProductListTitle,
                                              tx::kFullList, 17.7, 249.8, 8};
const TMasterReportDesc kQuickReport47Desc = {"QuickReport47", TSheetKind::Materials, tx::kMaterialListTitle,
                                              tx::kSimpleList, 14.0, 39.7, 5};
const TMasterReportDesc kQuickReport48Desc = {"QuickReport48", TSheetKind::Materials, tx::kMaterialListTitle,
                                              tx::kFullList, 14.0, 254.0, 6};
const TMasterReportDesc kQuickReport51Desc = {"QuickReport51", TSheetKind::OtherCosts, tx::kOtherCostListTitle, {},
                                              11.4, 25.4, 3};
const TMasterReportDesc kQuickReport55Desc = {"QuickReport55", TSheetKind::Income, tx::kIncomeListTitle, {},
                                              11.4, 36.0, 4};

void AddTitleHeader(TQuickReport& report, std::string_view title, std::string_view subtitle, double height) {
  report.Title = subtitle.empty() ? std::string(title) : std::string(title) + " - " + std::string(subtitle);
  TQRBand* header = report.AddBand(TQRBandType::rbPageHeader, "QRBand1");
  header->Height = height;
  auto* heading = header->Add<TQRLabel>("QRLabel1");
  heading->Caption = std::string(title);
  heading->Width = kBandWidth;
  heading->Alignment = TAlignment::taCenter;
  heading->Font.Size = 14;
  heading->Font.Bold = true;
  heading->Font.Underline = true;
  if (subtitle.empty()) return;
  auto* under = header->Add<TQRLabel>("QRLabel2");
  under->Caption = std::string(subtitle);
  under->Top = 8;
  under->Width = kBandWidth;
  under->Alignment = TAlignment::taCenter;
  under->Font.Size = 11;
  under->Font.Bold = true;
  under->Font.Italic = true;
}

void AddPageFooter(TQuickReport& report, bool program_text) {
  TQRBand* footer = report.AddBand(TQRBandType::rbPageFooter, "QRBand3");
  footer->Height = kFooterHeight;
  footer->FrameTop = true;
  auto footer_font = [](TQRPrintable& item, bool italic) {
    item.Font.Size = 9;
    item.Font.Bold = true;
    item.Font.Italic = italic;
  };
  auto* when = footer->Add<TQRSysData>("QRSysData1");
  when->Data = TQRSysDataType::qrsDateTime;
  when->Top = 2;
  footer_font(*when, true);
  if (program_text) {
    auto* program = footer->Add<TQRLabel>("QRLabel3");
    program->Caption = std::string(tx::kProgramText);
    program->Top = 2;
    program->Width = kBandWidth;
    program->Alignment = TAlignment::taCenter;
    footer_font(*program, false);
  }
  auto* number = footer->Add<TQRSysData>("QRSysData2");
  number->Data = TQRSysDataType::qrsPageNumber;
  number->Left = 165;
  number->Width = 12;
  number->Top = 2;
  number->Alignment = TAlignment::taRightJustify;
  footer_font(*number, true);
  auto* page = footer->Add<TQRLabel>("QRLabel4");
  page->Caption = std::string(tx::kPageLabel);
  page->Left = 177;
  page->Top = 2;
  footer_font(*page, true);
}

std::unique_ptr<TQuickReport> MakeMasterReport(const TMasterReportDesc& desc, TVazTable& table) {
  auto report = std::make_unique<TQuickReport>(desc.Name);
  report->DataSet = &table;
  AddTitleHeader(*report, desc.Title, desc.Subtitle, desc.HeaderHeight);
  TQRBand* detail = report->AddBand(TQRBandType::rbDetail, "QRBand2");
  detail->Height = desc.DetailHeight;
  AddDetail(*detail, table, desc.Kind, desc.Lines);
  AddPageFooter(*report, true);
  return report;
}

}  // namespace app
