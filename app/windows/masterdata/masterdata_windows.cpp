// The master-data windows of a run.
#include "app/windows/masterdata/masterdata_windows.h"

#include "app/windows/main/main_form.h"

namespace app {

// Keeps the global window pointers and runs the life of the windows behind them. Creation builds
// each window from its descriptor, and destruction deletes it and sets the pointer back to null.
// The menu openers read the pointers only when a command runs, so wiring stores no window and may
// come before or after creation.
TMasterAddForm* Form2 = nullptr;
TMasterAddForm* Form6 = nullptr;
TRecordForm* Form8 = nullptr;
TRecordForm* Form9 = nullptr;
TRecordForm* Form10 = nullptr;
TRecordForm* Form11 = nullptr;
TRecordForm* Form17 = nullptr;
TRecordForm* Form20 = nullptr;
TRecordForm* Form22 = nullptr;
TComponentForm* Form12 = nullptr;
TComponentForm* Form14 = nullptr;
TListForm* Form4 = nullptr;
TListForm* Form5 = nullptr;
TListForm* Form7 = nullptr;
TListForm* Form13 = nullptr;
TListForm* Form15 = nullptr;

namespace {

// Deletes the earlier window first, so a second creation run replaces it instead of leaking it;
// deleting the null start value does nothing. The global gets its new value only after the
// constructor has returned.
template <typename F, typename D>
void Make(F*& form, const D& desc) {
  delete form;
  form = new F(desc);
}

template <typename F>
void Free(F*& form) {
  delete form;
  form = nullptr;
}

}  // namespace

void CreateMasterDataWindows() {
  Make(Form2, kForm2Desc);
  Make(Form4, kForm4Desc);
  Make(Form5, kForm5Desc);
  Make(Form6, kForm6Desc);
  Make(Form7, kForm7Desc);
  Make(Form8, kForm8Desc);
  Make(Form9, kForm9Desc);
  Make(Form10, kForm10Desc);
  Make(Form11, kForm11Desc);
  Make(Form12, kForm12Desc);
  Make(Form13, kForm13Desc);
  Make(Form14, kForm14Desc);
  Make(Form15, kForm15Desc);
  Make(Form17, kForm17Desc);
  Make(Form20, kForm20Desc);
  Make(Form22, kForm22Desc);
  // These links follow the whole block because Form12 is made before Form13, and Form14 before
  // Form15; set earlier, they would copy a null or stale pointer.
  Form12->TypeForm = Form13;
  Form14->TypeForm = Form15;
  TCountLabels& labels = DataModule2->CountLabels;
  labels.Form4 = Form4->Label2;
  labels.Form5 = Form5->Label2;
  labels.Form7 = Form7->Label2;
  labels.Form13 = Form13->Label2;
  labels.Form15 = Form15->Label2;
  labels.Form9 = Form9->Label2;
  labels.Form11 = Form11->Label2;
}

void WireMasterDataMenu(TForm1& main) {
  using TWindow = plat::ui::TForm* (*)();
  const std::pair<const char*, TWindow> openers[] = {
      {"TForm2", []() -> plat::ui::TForm* { return Form2; }},   {"TForm4", []() -> plat::ui::TForm* { return Form4; }},
      {"TForm5", []() -> plat::ui::TForm* { return Form5; }},   {"TForm6", []() -> plat::ui::TForm* { return Form6; }},
      {"TForm7", []() -> plat::ui::TForm* { return Form7; }},   {"TForm8", []() -> plat::ui::TForm* { return Form8; }},
      {"TForm9", []() -> plat::ui::TForm* { return Form9; }},   {"TForm10", []() -> plat::ui::TForm* { return Form10; }},
      {"TForm11", []() -> plat::ui::TForm* { return Form11; }}, {"TForm12", []() -> plat::ui::TForm* { return Form12; }},
      {"TForm14", []() -> plat::ui::TForm* { return Form14; }},
  };
  // The handler copies the function pointer, since the array is gone when this function returns. A
  // command that runs after the windows are freed finds null and does nothing.
  for (const auto& [name, window] : openers) {
    main.SetWindowOpener(name, [window] {
      if (plat::ui::TForm* form = window(); form != nullptr) form->ShowModal();
    });
  }
}

void DestroyMasterDataWindows() {
  // Cleared before the windows go, so the data module holds no pointer to a deleted label. The
  // test allows for a data module that is already gone.
  if (DataModule2 != nullptr) DataModule2->CountLabels = {};
  Free(Form2);
  Free(Form4);
  Free(Form5);
  Free(Form6);
  Free(Form7);
  Free(Form8);
  Free(Form9);
  Free(Form10);
  Free(Form11);
  Free(Form12);
  Free(Form13);
  Free(Form14);
  Free(Form15);
  Free(Form17);
  Free(Form20);
  Free(Form22);
}

}  // namespace app
