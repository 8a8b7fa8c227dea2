// A list template for the tests: a title in the page header, one field
// per detail band, and the record sheets' page footer.
#pragma once

#include "platform/report/report_template.h"

namespace reporttest {

using plat::report::IRecordSource;
using plat::report::TAlignment;
using plat::report::TQRBand;
using plat::report::TQRBandType;
using plat::report::TQRDBText;
using plat::report::TQRLabel;
using plat::report::TQRSysData;
using plat::report::TQRSysDataType;
using plat::report::TQuickReport;

// A list in millimetres: title in the page header, one field per detail
// band, and the record sheets' footer (rule, print time, page number and
// ". oldal").
struct ListReport {
  TQuickReport report{"List"};
  TQRBand* header;
  TQRBand* detail;
  TQRBand* footer;
  TQRDBText* name;

  ListReport(IRecordSource* source, double header_height, double detail_height, double footer_height) {
    report.DataSet = source;
    report.SetClock([] { return plat::dataset::EncodeDate(2026, 3, 7) + plat::dataset::EncodeTime(9, 5, 4, 0); });
    header = report.AddBand(TQRBandType::rbPageHeader, "QRBand1");
    header->Height = header_height;
    auto* title = header->Add<TQRLabel>("QRLabel1");
    title->Caption = "Tárolt Adatok Listája";
    title->Width = 190;
    title->Alignment = TAlignment::taCenter;
    detail = report.AddBand(TQRBandType::rbDetail, "QRBand2");
    detail->Height = detail_height;
    name = detail->Add<TQRDBText>("QRDBText1");
    name->DataSet = source;
    name->DataField = "NAME";
    name->Width = 100;
    footer = report.AddBand(TQRBandType::rbPageFooter, "QRBand3");
    footer->Height = footer_height;
    footer->FrameTop = true;
    auto* when = footer->Add<TQRSysData>("QRSysData1");
    when->Top = 1;
    auto* number = footer->Add<TQRSysData>("QRSysData2");
    number->Data = TQRSysDataType::qrsPageNumber;
    number->Left = 160;
    number->Width = 10;
    number->Top = 1;
    number->Alignment = TAlignment::taRightJustify;
    auto* page = footer->Add<TQRLabel>("QRLabel2");
    page->Caption = ". oldal";
    page->Left = 170;
    page->Top = 1;
  }
};

}  // namespace reporttest
