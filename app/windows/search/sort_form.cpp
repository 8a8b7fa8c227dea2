// The sort-order windows.
#include "app/windows/search/sort_form.h"

#include <algorithm>

#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "app/windows/search/search_texts.h"

namespace app {

namespace mx = masterdata_texts;
namespace tx = search_texts;
using namespace plat::ui;
using D = TDataModule2;

namespace {

// The second button's left edge is worked out from these: 8 + 90 + 6 puts it at 104.
constexpr int kMargin = 8;
constexpr int kPanelHeight = 48;
constexpr int kButtonWidth = 90;
constexpr int kRadioHeight = 22;
constexpr int kClientWidth = 300;

std::u16string Str(std::u16string_view text) { return std::u16string(text); }

// Shared by the product and material windows, so both tables need indexes of these three names. No
// second text is given, so the same text names the order on show and after setting.
std::vector<TSortOrder> ItemOrders() {
  return {{u"RadioButton1", mx::kArticleNumber, "CIKKSZ", mx::kArticleNumber},
          {u"RadioButton2", mx::kCodeNumber, "KODSZ", mx::kCodeNumber},
          {u"RadioButton3", mx::kName, "MEGNEV", mx::kName}};
}

// The names skip RadioButton2, so RadioButton3 stands at position 1. Code that pairs buttons with
// orders must go by position, not by the number in the name.
std::vector<TSortOrder> ComponentOrders() {
  return {{u"RadioButton1", mx::kIdentifier, "AZON", mx::kIdentifier},
          {u"RadioButton3", mx::kName, "MEGNEV", mx::kName}};
}

}  // namespace

const TSortFormDesc kForm60Desc = {u"Form60", tx::kForm60Caption, &D::tbl_T_Termek, ItemOrders()};
const TSortFormDesc kForm61Desc = {u"Form61", tx::kForm61Caption, &D::tbl_Anyag_Alk, ItemOrders()};
const TSortFormDesc kForm62Desc = {u"Form62", tx::kForm62Caption, &D::tbl_E_Onkolts, ComponentOrders()};
const TSortFormDesc kForm63Desc = {u"Form63", tx::kForm63Caption, &D::tbl_Jov_ossz, ComponentOrders()};
// The calculation table has its own index names, so it can't use ItemOrders. Its date order is the
// one with a second text, which BitBtn1Click writes instead of the first.
const TSortFormDesc kForm64Desc = {
    u"Form64",
    tx::kForm64Caption,
    &D::tbl_Kalk,
    {{u"RadioButton1", mx::kArticleNumber, "TCIKKSZ", mx::kArticleNumber},
     {u"RadioButton2", mx::kCodeNumber, "TKODSZ", mx::kCodeNumber},
     {u"RadioButton3", mx::kName, "TMEGNEV", mx::kName},
     {u"RadioButton4", tx::kCalcDateKey, "KALKDAT", tx::kCalcDateOrder, tx::kCalcDateOrderSet}}};

// The descriptor is kept by reference, so it must outlive the window; the namespace-level
// constants do.
TSortForm::TSortForm(const TSortFormDesc& desc) : desc_(desc) {
  InitWindow(*this, desc.Name, desc.Caption);
  Panel1 = new TPanel(this);
  Panel1->SetName(u"Panel1");
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(kPanelHeight);
  BitBtn1 = new TBitBtn(Panel1);
  BitBtn1->SetName(u"BitBtn1");
  BitBtn1->SetCaption(Str(tx::kApply));
  BitBtn1->SetHint(Str(tx::kApplyHint));
  BitBtn1->SetBounds(kMargin, 10, kButtonWidth, 28);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  BitBtn2 = new TBitBtn(Panel1);
  BitBtn2->SetName(u"BitBtn2");
  BitBtn2->SetCaption(Str(mx::kFinish));
  BitBtn2->SetHint(Str(mx::kFinishHint));
  BitBtn2->SetBounds(kMargin + kButtonWidth + 6, 10, kButtonWidth, 28);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  // The closing button is made second but comes first in the tab order.
  BitBtn2->SetTabOrder(0);
  for (TBitBtn* button : {BitBtn1, BitBtn2}) button->SetShowHint(true);

  int top = kPanelHeight + kMargin;
  Label1 = new TLabel(this);
  Label1->SetName(u"Label1");
  Label1->SetCaption(Str(tx::kCurrentOrder));
  Label1->SetBounds(kMargin, top, 200, 16);
  top += 20;
  Label2 = new TLabel(this);
  Label2->SetName(u"Label2");
  Label2->SetCaption(u"");
  Label2->Font().SetStyle(fsBold, true);
  Label2->SetBounds(kMargin + 16, top, 200, 16);
  top += 28;
  // As wide as the title bar needs for the caption.
  const int width = std::max(kClientWidth, CaptionFitWidth(Caption()));
  // FormShow and BitBtn1Click use one index for both lists, so exactly one button is added per
  // order, in the same sequence. The first button's top is 48 + 8 + 20 + 28 = 104, and each next
  // one is 24 lower.
  for (const TSortOrder& order : desc.Orders) {
    auto* radio = new TRadioButton(this);
    radio->SetName(order.Name);
    radio->SetCaption(Str(order.Caption));
    radio->SetBounds(kMargin, top, width - 2 * kMargin, kRadioHeight);
    RadioButtons.push_back(radio);
    top += kRadioHeight + 2;
  }
  // The height follows the number of orders: three end at 176 and give 184, four end at 200 and
  // give 208.
  SetClientSize(width, top + kMargin);
  OnShow = [this](TObject*) { FormShow(); };
}

// Runs at each show because the window object is reused and the table's index may have been set
// elsewhere since.
void TSortForm::FormShow() {
  const std::string& index = Table().IndexName();
  for (size_t i = 0; i < desc_.Orders.size(); ++i) {
    // An exact, case-sensitive comparison, so the descriptor must spell the index as the table
    // reports it.
    if (index != desc_.Orders[i].IndexName) continue;
    RadioButtons[i]->SetChecked(true);
    Label2->SetCaption(Str(desc_.Orders[i].Text));
    return;
  }
}

void TSortForm::BitBtn1Click() {
  for (size_t i = 0; i < desc_.Orders.size(); ++i) {
    if (!RadioButtons[i]->Checked()) continue;
    const TSortOrder& order = desc_.Orders[i];
    // The index is set before the label, so if setting it throws, Label2 still names the old
    // order.
    Table().SetIndexName(order.IndexName);
    // Without a second text the label gets the same words FormShow would write.
    Label2->SetCaption(Str(order.TextAfterSet.empty() ? order.Text : order.TextAfterSet));
    return;
  }
}

void TSortForm::BitBtn2Click() { Close(); }

}  // namespace app
