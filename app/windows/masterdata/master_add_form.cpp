// The add windows of the master tables.
#include "app/windows/masterdata/master_add_form.h"

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = masterdata_texts;
using namespace plat::ui;
using plat::os::Utf16ToUtf8;

// Collects a new master record in unbound controls and writes it to the table only when the user
// stores it. BitBtn2Click checks the required texts, reads the numbers, searches for duplicates,
// and only then inserts and posts. After that it adds new units and types to the list tables and
// empties the window for the next record. The descriptor chooses the table, the type list, the
// messages and, through Products, which mask edits exist. The form holds the descriptor by
// reference, so it must outlive the form.
const TMasterAddDesc kForm2Desc = {u"Form2",         tx::kForm2Caption,
                                   tx::kProductCount, tx::kProductFlag,
                                   "TPSZ",           &TDataModule2::tbl_T_Termek,
                                   &TDataModule2::tbl_T_Term_Tip, true,
                                   tx::kProductNumberExists, tx::kProductNameExists};
const TMasterAddDesc kForm6Desc = {u"Form6",          tx::kForm6Caption,
                                   tx::kRecordCount,  tx::kMaterialFlag,
                                   "APA",             &TDataModule2::tbl_Anyag_Alk,
                                   &TDataModule2::tbl_T_Anyag_Tip, false,
                                   tx::kMaterialNumberExists, tx::kMaterialNameExists};

TMasterAddForm::TMasterAddForm(const TMasterAddDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, desc.CountCaption), desc_(desc) {

  TTopPanel& top = Top();
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kStore, tx::kStoreHint);
  BitBtn3 = top.AddButton(u"BitBtn3", tx::kDiscard, tx::kDiscardHint);
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  // rows is only a local placing helper; the controls it creates stay with the form. The calls
  // below set the order on the screen, so a row is moved by moving its call.
  TFieldRows rows(this, top.Bottom());
  CheckBox1 = rows.Check(u"CheckBox1", desc.FlagCaption);
  Edit1 = rows.Edit(u"Edit1", tx::kArticleNumber, 20, true);
  Edit2 = rows.Edit(u"Edit2", tx::kCodeNumber, 20, false);
  ComboBox1 = rows.Combo(u"ComboBox1", tx::kType, 25, false);
  Edit3 = rows.Edit(u"Edit3", tx::kName, 40, true);
  ComboBox2 = rows.Combo(u"ComboBox2", tx::kUnit, 15, true);
  if (desc.Products) MaskEdit5 = rows.Mask(u"MaskEdit5", tx::kVat, u"99;1;_", false);
  Edit4 = rows.Edit(u"Edit4", tx::kOtherA, 40, false);
  Edit5 = rows.Edit(u"Edit5", tx::kOtherB, 40, false);
  if (desc.Products) {
    MaskEdit1 = rows.Mask(u"MaskEdit1", tx::kPrice1, u"999999999,99;1;_", true);
    MaskEdit2 = rows.Mask(u"MaskEdit2", tx::kPrice2, u"999999999,99;1;_", true);
    MaskEdit3 = rows.Mask(u"MaskEdit3", tx::kPrice3, u"999999999,99;1;_", true);
    MaskEdit4 = rows.Mask(u"MaskEdit4", tx::kCalcDate, u"9999.99.99;1;_", true);
  } else {
    MaskEdit1 = rows.Mask(u"MaskEdit1", tx::kUnitPrice, u"99999999,99;1;_", false);
    // Eight digits, the comma and two decimals make 11 characters; the product prices have nine
    // integer digits and need 12.
    MaskEdit1->SetMaxLength(11);
  }
  Memo1 = rows.Memo(u"Memo1", tx::kDescription);
  // Must follow the last row, since Bottom() grows with each one.
  SetClientSize(rows.Width(), rows.Bottom());

  OnShow = [this](TObject*) { FormShow(); };
}

void TMasterAddForm::ClearEntries() {
  CheckBox1->SetChecked(false);
  for (TEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5}) edit->SetText(u"");
  // The materials window creates only MaskEdit1, so the other four are null there.
  for (TMaskEdit* mask : {MaskEdit5, MaskEdit1, MaskEdit2, MaskEdit3, MaskEdit4}) {
    if (mask != nullptr) mask->SetText(u"");
  }
  ComboBox1->SetText(u"");
  ComboBox2->SetText(u"");
  Memo1->Lines().Clear();
}

// An empty list table leaves the old items in the box, as FillItems does not clear them in that
// case.
void TMasterAddForm::FillCombos() {
  FillItems(*ComboBox1, TypeTable(), "TIP");
  FillItems(*ComboBox2, *DataModule2->tbl_T_Term_Me, "MEEGYS");
}

void TMasterAddForm::WriteCount() { WriteRecordCount(Table(), Label2); }

// Runs on each show, so a window shown again starts empty, with a current count and current lists.
void TMasterAddForm::FormShow() {
  ClearEntries();
  WriteCount();
  FillCombos();
  SetActiveControl(CheckBox1);
}

void TMasterAddForm::BitBtn2Click() {
  if (Trimmed(Edit1->Text()).empty()) return Say(tx::kArticleRequired, tx::kCaptionAttention);
  if (Trimmed(Edit3->Text()).empty()) return Say(tx::kNameRequired, tx::kCaptionAttention);
  if (Trimmed(ComboBox2->Text()).empty()) return Say(tx::kUnitRequired, tx::kCaptionAttention);
  // The numbers are read before anything is searched or stored.
  int vat = 0;
  double unit_price = 0;
  if (desc_.Products) {
    // An empty VAT box counts as 0.
    const std::optional<int> value = WholeFromText(MaskEdit5->Text(), 0);
    if (!value) return;  // the mask takes digits only
    vat = *value;
  } else {
    const std::optional<double> value = MoneyFromText(MaskEdit1->Text());
    // An empty box ends here too, because MoneyFromText wants at least one digit; a price of zero
    // has to be typed.
    if (!value) return Say(tx::kBadUnitPriceData, tx::kCaptionAttention);
    unit_price = *value;
  }
  // A known article number ends the store, while a known name below only asks, so two records may
  // share a name but the user has to agree.
  if (KeyTakenOrReport(Table(), "CIKKSZ", Edit1->Text(), desc_.Caption)) {
    return Say(desc_.NumberExists, tx::kCaptionAttention);
  }
  if (KeyTakenOrReport(Table(), "MEGNEV", Edit3->Text(), desc_.Caption) &&
      !Ask(desc_.NameExists, tx::kCaptionAttention)) {
    return;
  }

  TVazTable& table = Table();
  // Insert stands outside the try block: if it raises, there is no new record to cancel.
  table.Insert();
  try {
    auto set_text = [&table](const char* field, const std::u16string& text) {
      table.FieldByName(field)->SetAsString(Utf16ToUtf8(Trimmed(text)));
    };
    table.FieldByName(desc_.FlagField)->SetAsBoolean(CheckBox1->Checked());
    set_text("CIKKSZ", Edit1->Text());
    set_text("KODSZ", Edit2->Text());
    set_text("TIP", ComboBox1->Text());
    set_text("MEGNEV", Edit3->Text());
    set_text("MEEGYS", ComboBox2->Text());
    set_text("EA", Edit4->Text());
    set_text("EB", Edit5->Text());
    if (desc_.Products) {
      table.FieldByName("AFASZ")->SetAsInteger(vat);
      // The price and date boxes are read-only here, so nothing is read from them; a new product
      // starts with zero prices and an empty date.
      for (const char* price : {"ARA", "ARB", "ARC"}) table.FieldByName(price)->SetAsFloat(0);
      table.FieldByName("KALKDAT")->SetAsString("");
    } else {
      table.FieldByName("EGYSAR")->SetAsFloat(unit_price);
    }
    table.FieldByName("LEIR")->SetAsString(Utf16ToUtf8(Memo1->Text()));
    table.Post();
  } catch (...) {
    // A post the user abandoned (or that failed) leaves no half record.
    if (table.State() == plat::dataset::dsInsert) table.Cancel();
    // Passing the exception on skips everything below, so the entries stay in the window for
    // another attempt and the lists gain nothing.
    throw;
  }
  table.Refresh();
  WriteCount();

  // Comes after the post, so only a stored record can extend the lists, and before ClearEntries,
  // which empties the two boxes read here.
  AppendToList(*DataModule2->tbl_T_Term_Me, "MEEGYS", ComboBox2->Text(), tx::kUnitSearchCaption);
  AppendToList(TypeTable(), "TIP", ComboBox1->Text(), tx::kTypeSearchCaption);

  ClearEntries();
  // Reads the lists again so that a unit or type just added is offered for the next record.
  FillCombos();
  ComboBox1->SetItemIndex(-1);
  ComboBox2->SetItemIndex(-1);
}

// There is no pending insert to cancel, since BitBtn2Click begins and ends its insert within one
// call; only the controls are emptied.
void TMasterAddForm::BitBtn3Click() {
  ClearEntries();
  Table().Refresh();
  WriteCount();
}

void TMasterAddForm::BitBtn1Click() { Close(); }

}  // namespace app
