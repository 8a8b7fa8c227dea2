// The price list, the quotation and their marking windows and reports: made
// once after the data module and the product filter dialog, reached through
// the global instances named after their classes, and opened by the main
// window's menu.
#pragma once

#include "app/windows/pricing/mark_form.h"
#include "app/windows/pricing/price_reports.h"
#include "app/windows/pricing/pricing_forms.h"

namespace app {

class TForm1;

extern TForm70* Form70;
extern TMarkForm* Form72;
extern TForm73* Form73;
extern TMarkForm* Form74;
extern TPriceListReport* QuickReport71;
extern TQuotationReport* QuickReport75;

// Makes the reports and the windows (DataModule2 and Form65 must exist) and
// registers Form74's count with the product filter dialog.
void CreatePricingWindows();
// Lets the menu's "Árjegyzék" and "Árajánlat" open the dialogs.
void WirePricingMenu(TForm1& main);
void DestroyPricingWindows();

}  // namespace app
