// The price list (TQuickReport71) and the quotation (TQuickReport75):
// report templates built in code in 96-dpi pixels, A4 portrait with 10 mm
// margins. Their dialogs change the named printables before every preview;
// the structures below hold them by their names.
#pragma once

#include <memory>
#include <string>

#include "platform/report/report_template.h"

namespace app {

struct TPriceListReport {
  std::unique_ptr<plat::report::TQuickReport> Report;
  plat::report::TQRBand* QRBand1;  // page header
  plat::report::TQRBand* QRBand2;  // detail
  plat::report::TQRBand* QRBand4;  // summary
  plat::report::TQRLabel* QRLabel12;  // validity line
  plat::report::TQRLabel* QRLabel13;  // comments above
  plat::report::TQRLabel* QRLabel7;
  // Heading row 1: QRLabel11, 15, 16, 17, 18, 22, 23.
  plat::report::TQRLabel* HeadingRow1[7];
  plat::report::TQRLabel* QRLabel17;  // "ÁFA - %:"
  plat::report::TQRLabel* QRLabel18;  // prices 1 to 3
  plat::report::TQRLabel* QRLabel22;
  plat::report::TQRLabel* QRLabel23;
  plat::report::TQRLabel* QRLabel4;  // heading row 2
  plat::report::TQRLabel* QRLabel5;
  plat::report::TQRDBText* QRDBText16;  // AFASZ
  plat::report::TQRDBText* QRDBText5;   // ARA
  plat::report::TQRDBText* QRDBText7;   // ARB
  plat::report::TQRDBText* QRDBText6;   // ARC
  plat::report::TQRDBText* QRDBText15;  // EA
  plat::report::TQRDBText* QRDBText3;   // EB
  plat::report::TQRLabel* QRLabel6;     // comments below
  plat::report::TQRLabel* QRLabel8;
  plat::report::TQRLabel* QRLabel9;
  plat::report::TQRLabel* QRLabel10;
};

struct TQuotationReport {
  std::unique_ptr<plat::report::TQuickReport> Report;
  plat::report::TQRLabel* QRLabel12;  // validity line
  // Issuer lines 1 to 4, recipient lines 1 to 4.
  plat::report::TQRLabel* QRLabel9;
  plat::report::TQRLabel* QRLabel10;
  plat::report::TQRLabel* QRLabel19;
  plat::report::TQRLabel* QRLabel20;
  plat::report::TQRLabel* QRLabel21;
  plat::report::TQRLabel* QRLabel24;
  plat::report::TQRLabel* QRLabel25;
  plat::report::TQRLabel* QRLabel26;
  plat::report::TQRLabel* QRLabel13;  // comments before the items
  plat::report::TQRLabel* QRLabel7;
  plat::report::TQRLabel* QRLabel6;  // comments after the items
  plat::report::TQRLabel* QRLabel8;
  plat::report::TQRLabel* QRLabel18;  // the price headings
  plat::report::TQRLabel* QRLabel22;
  plat::report::TQRLabel* QRLabel23;
  plat::report::TQRDBText* QRDBText5;  // ARA
  plat::report::TQRDBText* QRDBText7;  // ARB
  plat::report::TQRDBText* QRDBText6;  // ARC
  plat::report::TQRLabel* QRLabel32;   // net, VAT and gross totals
  plat::report::TQRLabel* QRLabel33;
  plat::report::TQRLabel* QRLabel34;
};

// What the price-list dialog chose.
struct TPriceListOptions {
  bool Extended = false;                         // "Bővített"
  bool Prices[4] = {true, true, true, true};     // ARA, ARB, ARC, AFASZ
  bool Validity = false;                         // the validity line prints
  std::string ValidityText;                      // the date as typed
  std::string Comments[6];                       // Edit1 to Edit6 as typed
};

// Sets every property of the price list that the options decide: the
// validity line, the comment labels and the bands' heights, the second
// heading and detail rows, the price columns.
void ApplyPriceListOptions(TPriceListReport& report, const TPriceListOptions& options);

// The templates, not bound to a record source yet.
TPriceListReport MakePriceListReport();
TQuotationReport MakeQuotationReport();

// Binds the report and every data field of its bands to the source: a
// dataset of the dataset framework, or any record source.
template <typename TSource>
void BindRecordSource(plat::report::TQuickReport& report, TSource* source) {
  report.DataSet = source;
  for (const auto& band : report.Bands()) {
    for (const auto& item : band->Printables()) {
      if (auto* text = dynamic_cast<plat::report::TQRDBText*>(item.get())) text->DataSet = source;
    }
  }
}

}  // namespace app
