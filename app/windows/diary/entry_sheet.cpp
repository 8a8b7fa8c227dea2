// The diary's entry sheet.
#include "app/windows/diary/entry_sheet.h"

#include "app/windows/diary/diary_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = diary_texts;
using namespace plat::report;

namespace {

// Lays out the one-page sheet that shows a single diary entry. The constructor builds three bands,
// with a heading, the entry's fields, and a footer with print time and page number, using small
// helpers for captions, values and centred lines. The value labels and the memo start without
// content and are kept in members; the caller fills them before a preview, and ClearValues empties
// them between entries. Positions are in millimetres, relative to the band.
constexpr double kWidth = 190;      // the printable width of an A4 page, mm
constexpr double kValueLeft = 32;   // where the values start
constexpr double kRowHeight = 9;

std::string U8(std::u16string_view text) { return plat::os::Utf16ToUtf8(std::u16string(text)); }

TQRLabel* Caption(TQRBand* band, std::u16string_view text, double left, double top) {
  TQRLabel* label = band->Add<TQRLabel>();
  label->Caption = U8(text);
  label->Left = left;
  label->Top = top;
  label->Font.Bold = true;
  return label;
}

// The silver background and the bold italic type set a stored value apart from its caption. The
// fixed width limits the field, so it must end before the next caption on the same row.
TQRLabel* Value(TQRBand* band, const std::string& name, double left, double top, double width) {
  TQRLabel* label = band->Add<TQRLabel>(name);
  label->Left = left;
  label->Top = top;
  label->Width = width;
  label->Height = 6;
  label->Font.Bold = true;
  label->Font.Italic = true;
  label->Color = clSilver;
  return label;
}

TQRLabel* Centred(TQRBand* band, std::u16string_view text, double top, double size) {
  TQRLabel* label = band->Add<TQRLabel>();
  label->Caption = U8(text);
  label->Top = top;
  // The label spans the whole printable width, so centring in the label centres on the page; Left
  // is not set.
  label->Width = kWidth;
  label->Alignment = TAlignment::taCenter;
  label->Font.Size = size;
  return label;
}

}  // namespace

TQuickReport175::TQuickReport175() : TQuickReport("QuickReport175") {
  FirstPageHeader = true;
  LastPageFooter = true;

  TQRBand* header = AddBand(TQRBandType::rbPageHeader, "PageHeaderBand1");
  header->Height = 18;
  TQRLabel* title = Centred(header, tx::kSheetTitle, 4, 14);
  Title = title->Caption;
  title->Font.Bold = true;
  title->Font.Underline = true;

  TQRBand* detail = AddBand(TQRBandType::rbDetail, "DetailBand1");
  // Four rows of 9 mm plus 90 mm make 126 mm. The memo starts at 4 + 27 = 31 and is 85 high, so it
  // ends at 116, inside the band.
  detail->Height = 4 * kRowHeight + 90;
  Caption(detail, tx::kDateLabel, 0, 4)->Font.Underline = true;
  QRLabel7 = Value(detail, "QRLabel7", kValueLeft, 4, 40);
  Caption(detail, tx::kTimeLabel, 90, 4)->Font.Underline = true;
  // Starts at 90 + 32 - 10 = 112 mm, closer to its caption than the left column's values, and ends
  // at 137.
  QRLabel8 = Value(detail, "QRLabel8", 90 + kValueLeft - 10, 4, 25);
  TQRLabel* done = Caption(detail, tx::kSheetDone, 0, 4 + kRowHeight);
  done->Font.Italic = true;
  done->Font.Underline = true;
  QRLabel9 = Value(detail, "QRLabel9", kValueLeft, 4 + kRowHeight, 25);
  Caption(detail, tx::kTextLabel, 0, 4 + 2 * kRowHeight);
  QRLabel10 = Value(detail, "QRLabel10", kValueLeft, 4 + 2 * kRowHeight, kWidth - kValueLeft);
  Caption(detail, tx::kDescriptionLabel, 0, 4 + 3 * kRowHeight);
  QRMemo1 = detail->Add<TQRMemo>("QRMemo1");
  QRMemo1->Left = kValueLeft;
  QRMemo1->Top = 4 + 3 * kRowHeight;
  QRMemo1->Width = kWidth - kValueLeft;
  QRMemo1->Height = 85;

  TQRBand* footer = AddBand(TQRBandType::rbPageFooter, "PageFooterBand1");
  footer->Height = 16;
  footer->FrameTop = true;
  TQRSysData* printed = footer->Add<TQRSysData>("QRSysData1");
  printed->Data = TQRSysDataType::qrsDateTime;
  printed->Top = 2;
  printed->Font.Size = 8;
  Centred(footer, tx::kSheetFooter1, 2, 8);
  TQRSysData* page = footer->Add<TQRSysData>("QRSysData2");
  page->Data = TQRSysDataType::qrsPageNumber;
  // The number is right-aligned in the strip from 165 to 175 mm, and the page label starts at 190
  // - 15 = 175, so the two read as one text whatever the number of digits.
  page->Left = kWidth - 25;
  page->Top = 2;
  page->Width = 10;
  page->Alignment = TAlignment::taRightJustify;
  page->Font.Size = 8;
  TQRLabel* page_label = footer->Add<TQRLabel>();
  page_label->Caption = U8(tx::kSheetPage);
  page_label->Left = kWidth - 15;
  page_label->Top = 2;
  page_label->Font.Size = 8;
  Centred(footer, tx::kSheetFooter2, 8, 8);
}

void TQuickReport175::ClearValues() {
  // Empties the contents but keeps labels, positions and fonts, so the same sheet can be filled
  // again.
  for (TQRLabel* label : {QRLabel7, QRLabel8, QRLabel9, QRLabel10}) label->Caption.clear();
  QRMemo1->Lines.clear();
}

}  // namespace app
