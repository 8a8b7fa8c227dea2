// The pricing windows of a run.
#include "app/windows/pricing/pricing_windows.h"

#include "app/windows/main/main_form.h"
#include "app/windows/overview/overview_windows.h"

namespace app {

TForm70* Form70 = nullptr;
TMarkForm* Form72 = nullptr;
TForm73* Form73 = nullptr;
TMarkForm* Form74 = nullptr;
TPriceListReport* QuickReport71 = nullptr;
TQuotationReport* QuickReport75 = nullptr;

namespace {

template <typename T>
void Free(T*& object) {
  // Deleting null does nothing and the pointer is cleared afterwards, so calling this twice, or
  // before anything was made, has no effect.
  delete object;
  object = nullptr;
}

}  // namespace

void CreatePricingWindows() {
  // Removes an earlier set first, so that a repeated call replaces the windows instead of leaking
  // them.
  DestroyPricingWindows();
  QuickReport71 = new TPriceListReport(MakePriceListReport());
  BindRecordSource<plat::dataset::TDataSet>(*QuickReport71->Report, DataModule2->tbl_T_Termek);
  QuickReport75 = new TQuotationReport(MakeQuotationReport());
  BindRecordSource<plat::dataset::TDataSet>(*QuickReport75->Report, DataModule2->tbl_T_Termek);
  Form72 = new TMarkForm(kForm72Desc);
  Form74 = new TMarkForm(kForm74Desc);
  // Each dialog is handed its report and its marking window, so those must exist by now;
  // DestroyPricingWindows frees the dialogs first for the same reason.
  Form70 = new TForm70(*QuickReport71, *Form72);
  Form73 = new TForm73(*QuickReport75, *Form74);
  if (Form65 != nullptr) {
    Form74->FilterForm = Form65;
    Form65->AddCountLabel(Form74, Form74->Label2);
  }
}

void WirePricingMenu(TForm1& main) {
  main.SetWindowOpener("TForm70", [] {
    // The global is read at the click, not when the menu is wired, so the entry follows a window
    // made anew and does nothing once it is destroyed.
    if (Form70 != nullptr) Form70->ShowModal();
  });
  main.SetWindowOpener("TForm73", [] {
    if (Form73 != nullptr) Form73->ShowModal();
  });
}

void DestroyPricingWindows() {
  Free(Form70);
  Free(Form73);
  Free(Form72);
  Free(Form74);
  Free(QuickReport71);
  Free(QuickReport75);
}

}  // namespace app
