// The search and sort-order windows of a run.
#include "app/windows/search/search_windows.h"

#include <cstddef>

#include "app/windows/main/main_form.h"
#include "app/windows/overview/overview_windows.h"

namespace app {

TSearchForm* Form35 = nullptr;
TSearchForm* Form36 = nullptr;
TSearchForm* Form37 = nullptr;
TSearchForm* Form38 = nullptr;
TSearchForm* Form39 = nullptr;

TSortForm* Form60 = nullptr;
TSortForm* Form61 = nullptr;
TSortForm* Form62 = nullptr;
TSortForm* Form63 = nullptr;
TSortForm* Form64 = nullptr;

namespace {

// A window with its descriptor and the class name the menu knows it by.
template <typename F, typename Desc>
struct TSlot {
  const char* ClassName;
  F** Form;
  const Desc* Description;
};

const TSlot<TSearchForm, TSearchFormDesc> kSearchSlots[] = {
    {"TForm35", &Form35, &kForm35Desc}, {"TForm36", &Form36, &kForm36Desc}, {"TForm37", &Form37, &kForm37Desc},
    {"TForm38", &Form38, &kForm38Desc}, {"TForm39", &Form39, &kForm39Desc},
};
const TSlot<TSortForm, TSortFormDesc> kSortSlots[] = {
    {"TForm60", &Form60, &kForm60Desc}, {"TForm61", &Form61, &kForm61Desc}, {"TForm62", &Form62, &kForm62Desc},
    {"TForm63", &Form63, &kForm63Desc}, {"TForm64", &Form64, &kForm64Desc},
};

template <typename F, typename Desc, std::size_t N>
void MakeAll(const TSlot<F, Desc> (&all)[N]) {
  for (const auto& slot : all) {
    delete *slot.Form;
    *slot.Form = new F(*slot.Description);
  }
}

template <typename F, typename Desc, std::size_t N>
void WireAll(TForm1& main, const TSlot<F, Desc> (&all)[N]) {
  for (const auto& slot : all) {
    F** form = slot.Form;
    main.SetWindowOpener(slot.ClassName, [form] {
      if (*form != nullptr) (*form)->ShowModal();
    });
  }
}

template <typename F, typename Desc, std::size_t N>
void FreeAll(const TSlot<F, Desc> (&all)[N]) {
  for (const auto& slot : all) {
    delete *slot.Form;
    *slot.Form = nullptr;
  }
}

}  // namespace

void CreateSearchWindows() {
  MakeAll(kSearchSlots);
  MakeAll(kSortSlots);
  Form35->ViewForm = Form40;
  Form36->ViewForm = Form44;
  Form37->ViewForm = Form49;
  Form38->ViewForm = Form53;
}

void WireSearchMenu(TForm1& main) {
  // The menu's guard has refreshed the searched table and refused an empty
  // one; the sort-order windows open without a check.
  WireAll(main, kSearchSlots);
  WireAll(main, kSortSlots);
}

void DestroySearchWindows() {
  FreeAll(kSearchSlots);
  FreeAll(kSortSlots);
}

}  // namespace app
