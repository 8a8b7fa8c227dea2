// The diary's entry sheet: one stored entry on an A4 page, bound to no
// record source, so its detail band prints once. The code fills the four
// value labels and the description before each preview.
#pragma once

#include "platform/report/report_template.h"

namespace app {

class TQuickReport175 : public plat::report::TQuickReport {
 public:
  TQuickReport175();

  plat::report::TQRLabel* QRLabel7;  // the date
  plat::report::TQRLabel* QRLabel8;  // the time
  plat::report::TQRLabel* QRLabel9;  // the done flag
  plat::report::TQRLabel* QRLabel10;  // the text
  plat::report::TQRMemo* QRMemo1;    // the description

  // Empties the four value labels and the description.
  void ClearValues();
};

}  // namespace app
