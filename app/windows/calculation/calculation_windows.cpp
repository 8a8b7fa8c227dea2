// The windows of a new calculation in a run.
#include "app/windows/calculation/calculation_windows.h"

#include "app/windows/main/main_form.h"

namespace app {

// Keeps the calculation windows in global pointers and makes, opens and frees them as a group. The
// line windows are made before Form16, which receives their pointers, and the previews are
// installed last, once each line window exists.
TForm16* Form16 = nullptr;
TLineForm* Form18 = nullptr;
TLineForm* Form19 = nullptr;
TLineForm* Form21 = nullptr;
TLineForm* Form23 = nullptr;
TLineForm* Form24 = nullptr;
TLineForm* Form25 = nullptr;

namespace {

void Make(TLineForm*& form, const TLineFormDesc& desc) {
  delete form;
  form = new TLineForm(desc);
}

template <typename F>
void Free(F*& form) {
  delete form;
  form = nullptr;
}

}  // namespace

void CreateCalculationWindows() {
  Make(Form18, kForm18Desc);
  Make(Form19, kForm19Desc);
  Make(Form21, kForm21Desc);
  Make(Form23, kForm23Desc);
  Make(Form24, kForm24Desc);
  Make(Form25, kForm25Desc);
  delete Form16;
  Form16 = new TForm16({Form18, Form19, Form21, Form23, Form24, Form25});
  InstallLinePreviews(*DataModule2);
}

void WireCalculationMenu(TForm1& main) {
  main.SetWindowOpener("TForm16", [] {
    // The pointer is read when the menu command runs, so the opener may be wired before the
    // windows are made and does nothing after they are freed.
    if (Form16 != nullptr) Form16->ShowModal();
  });
}

void DestroyCalculationWindows() {
  // Form16 was given the line windows' pointers, so it goes before them.
  Free(Form16);
  Free(Form18);
  Free(Form19);
  Free(Form21);
  Free(Form23);
  Free(Form24);
  Free(Form25);
}

}  // namespace app
