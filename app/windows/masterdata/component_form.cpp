// The maintenance windows of the other self-cost and income components.
#include "app/windows/masterdata/component_form.h"

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = masterdata_texts;
using namespace plat::ui;
using D = TDataModule2;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

// The table entries are pointers to members of TDataModule2, resolved through DataModule2 at each
// use, so this constant can be set up before the data module exists.
const TComponentFormDesc kForm12Desc = {u"Form12",
                                        tx::kForm12Caption,
                                        tx::kOtherCostAddCaption,
                                        &D::tbl_E_Onkolts,
                                        &D::dsr_E_Onkolts,
                                        &D::tbl_E_Onkolts_Tip,
                                        false,
                                        {{"AZON", tx::kIdentifier, 120},
                                         {"TIP", tx::kType, 130},
                                         {"MEGNEV", tx::kName, 230},
                                         {"MEEGYS", tx::kUnit, 110},
                                         {"EGYSAR", tx::kUnitPrice, 95},
                                         {"EGYEB", tx::kOther, 365}}};
// Income turns on the radio buttons and the percentage entry. The grid then has a column for both
// the amount and the percentage; a stored record fills one and has zero in the other.
const TComponentFormDesc kForm14Desc = {u"Form14",
                                        tx::kForm14Caption,
                                        tx::kIncomeAddCaption,
                                        &D::tbl_Jov_ossz,
                                        &D::dsr_Jov_ossz,
                                        &D::tbl_Jov_ossz_tip,
                                        true,
                                        {{"AZON", tx::kIdentifier, 120},
                                         {"TIP", tx::kType, 130},
                                         {"MEGNEV", tx::kName, 230},
                                         {"MEEGYS", tx::kUnit, 110},
                                         {"OSSZEG", tx::kAmount, 95},
                                         {"ONKSZAZ", tx::kPercentColumn, 100},
                                         {"EGYEB", tx::kOther, 365}}};

namespace {
constexpr int kGridHeight = 220;
// Only moving and refreshing are offered. Inserting, editing and deleting must go through the
// window's own buttons, which hold the checks.
constexpr TNavButtonSet kButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
}  // namespace

// The descriptor is kept by reference and must outlive the window. DataModule2 must already exist,
// because its data source is read at once.
TComponentForm::TComponentForm(const TComponentFormDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, tx::kRecordCount), desc_(desc) {
  plat::dataset::TDataSource* source = DataModule2->*desc.Source;

  TTopPanel& top = Top();
  SpeedButton1 = top.AddSpeedButton(u"SpeedButton1", tx::kTypeButton, tx::kTypeHint);
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kStore, tx::kStoreHint);
  BitBtn3 = top.AddButton(u"BitBtn3", tx::kDiscard, tx::kDiscardHint);
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  TFieldRows rows(this, top.Bottom());
  Edit1 = rows.Edit(u"Edit1", tx::kIdentifier, 20, true);
  ComboBox1 = rows.Combo(u"ComboBox1", tx::kType, 25, false);
  Edit2 = rows.Edit(u"Edit2", tx::kName, 40, true);
  // The radio buttons and MaskEdit2 are created for the income window only. In the other window
  // their pointers stay null, so code must test Income before using them.
  if (desc.Income) RadioButton1 = rows.Radio(u"RadioButton1", u"");
  ComboBox2 = rows.Combo(u"ComboBox2", tx::kUnit, 15, !desc.Income);
  // Nine whole places and two decimals, the same layout MoneyForMask pads its text to.
  MaskEdit1 = rows.Mask(u"MaskEdit1", desc.Income ? tx::kAmount : tx::kUnitPrice, u"999999999,99;1;_", false);
  if (desc.Income) {
    radiobutton2 = rows.Radio(u"radiobutton2", u"");
    MaskEdit2 = rows.Mask(u"MaskEdit2", tx::kPercent, u"999;1;_", false);
    // Both buttons share one handler, which reads only RadioButton1 to learn the mode.
    RadioButton1->OnClick = [this](TObject*) { RadioButton1Click(); };
    radiobutton2->OnClick = [this](TObject*) { RadioButton1Click(); };
  }
  Edit4 = rows.Edit(u"Edit4", tx::kOther, 40, false);

  // The grid's own row: the navigator and the edit and delete buttons.
  const int row_top = rows.Bottom();
  BitBtn4 = new TBitBtn(this);
  BitBtn4->SetName(u"BitBtn4");
  BitBtn4->SetCaption(std::u16string(tx::kEdit));
  BitBtn4->SetHint(std::u16string(tx::kEditHint));
  BitBtn4->SetShowHint(true);
  BitBtn4->SetBounds(8, row_top, 90, 28);
  BitBtn5 = new TBitBtn(this);
  BitBtn5->SetName(u"BitBtn5");
  BitBtn5->SetCaption(std::u16string(tx::kDelete));
  BitBtn5->SetHint(std::u16string(tx::kDeleteHint));
  BitBtn5->SetShowHint(true);
  BitBtn5->SetBounds(104, row_top, 90, 28);
  BitBtn4->OnClick = [this](TObject*) { BitBtn4Click(); };
  BitBtn5->OnClick = [this](TObject*) { BitBtn5Click(); };
  DBNavigator1 = new TDBNavigator(this);
  DBNavigator1->SetName(u"DBNavigator1");
  DBNavigator1->SetDataSource(source);
  DBNavigator1->SetVisibleButtons(kButtons);
  DBNavigator1->SetShowHint(true);
  // Five visible buttons, 28 wide each; the factor must follow kButtons.
  DBNavigator1->SetBounds(204, row_top, 5 * 28, 28);
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };

  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetName(u"DBGrid1");
  DBGrid1->SetDataSource(source);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetTabStop(false);
  DBGrid1->TitleFont().SetStyle(fsBold, true);
  int width = 0;
  for (const TComponentColumn& c : desc.Columns) {
    TColumn* column = DBGrid1->Columns().Add();
    column->SetFieldName(c.Field);
    column->Title().SetCaption(std::u16string(c.Title));
    column->SetWidth(c.Width);
    width += c.Width;
  }
  // The column widths plus 40, but at most 1000. Form12's columns add up to 1050, so the window is
  // 1000 wide and the grid 984.
  const int client_width = std::min(width + 40, 1000);
  DBGrid1->SetBounds(8, row_top + 34, client_width - 16, kGridHeight);
  SetClientSize(client_width, row_top + 34 + kGridHeight + 8);

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

// The table's own state is the only record of whether an edit is under way; the window keeps no
// flag that could disagree with it.
bool TComponentForm::Editing() const { return IsEditing(Table()); }

void TComponentForm::WriteCount() { WriteRecordCount(Table(), Label2); }

// Makes either the unit and amount or the percentage usable, not both. It always empties the
// percentage, so a caller that shows a stored one must set it after this call. Without the income
// choice there is nothing to switch.
void TComponentForm::SetAmountMode(bool amount) {
  if (!desc_.Income) return;
  RadioButton1->SetChecked(amount);
  radiobutton2->SetChecked(!amount);
  MaskEdit2->SetText(u"");
  MaskEdit2->SetEnabled(!amount);
  ComboBox2->SetEnabled(amount);
  MaskEdit1->SetEnabled(amount);
}

void TComponentForm::ClearEntries() {
  for (TEdit* edit : {Edit1, Edit2, Edit4}) edit->SetText(u"");
  ComboBox1->SetText(u"");
  ComboBox2->SetText(u"");
  MaskEdit1->SetText(u"");
  // Also empties MaskEdit2 where it exists, which is why that entry is not cleared above.
  SetAmountMode(true);
}

void TComponentForm::FormShow() {
  WriteCount();
  ClearEntries();
  // The lists are read again at each showing, so units and types added meanwhile appear. FillItems
  // keeps the old items when the table shows no records.
  FillItems(*ComboBox2, *DataModule2->tbl_T_Term_Me, "MEEGYS");
  FillItems(*ComboBox1, TypeTable(), "TIP");
  DBGrid1->SetEnabled(true);
  SetActiveControl(Edit1);
}

// Switching to the percentage disables the amount but leaves its text; BitBtn2Click then stores
// zero for it.
void TComponentForm::RadioButton1Click() { SetAmountMode(RadioButton1->Checked()); }

// Called once the record is posted or cancelled, so the refresh does not meet an open edit. The
// grid is enabled because BitBtn4Click disables it.
void TComponentForm::BackToNewEntry() {
  Table().Refresh();
  WriteCount();
  ClearEntries();
  DBGrid1->SetEnabled(true);
  DBGrid1->Repaint();
}

// Stores the entries as a new record, or into the record BitBtn4Click put into edit. The order
// matters: required texts, numbers, key checks, the write, then the pick lists. A refusal at a
// check returns with the entries as typed.
void TComponentForm::BitBtn2Click() {
  if (Trimmed(Edit1->Text()).empty()) return Say(tx::kIdentifierRequired, tx::kCaptionAttention);
  if (Trimmed(Edit2->Text()).empty()) return Say(tx::kComponentNameRequired, tx::kCaptionAttention);
  const bool amount_mode = AmountMode();
  if (amount_mode && Trimmed(ComboBox2->Text()).empty()) {
    return Say(tx::kComponentUnitRequired, tx::kCaptionAttention);
  }
  // Every number is read before the table is touched, so that a text that
  // is no number leaves no half-filled record behind.
  double money = 0;
  int percent = 0;
  if (amount_mode) {
    const std::optional<double> value = MoneyFromText(MaskEdit1->Text());
    if (!value) return Say(desc_.Income ? tx::kBadAmountData : tx::kBadUnitPriceData, tx::kCaptionAttention);
    money = *value;
  } else {
    // With no value given for an empty text, a blank percentage is refused like a malformed one.
    const std::optional<int> value = WholeFromText(MaskEdit2->Text(), std::nullopt);
    if (!value) return Say(tx::kBadPercentData, tx::kCaptionAttention);
    percent = *value;
  }

  TVazTable& table = Table();
  // A new record is checked for both keys: a taken identifier is refused, a taken name only needs
  // a yes. In an edit the identifier is searched only when it differs from the stored one, since
  // otherwise the record would find itself. That search uses KeyHeld, which leaves the index of
  // the table being edited alone.
  const bool editing = Editing();
  if (!editing) {
    if (KeyTakenOrReport(table, "AZON", Edit1->Text(), desc_.AddCaption)) {
      return Say(tx::kIdentifierExists, tx::kCaptionAttention);
    }
    if (KeyTakenOrReport(table, "MEGNEV", Edit2->Text(), desc_.AddCaption) &&
        !Ask(tx::kComponentNameExists, tx::kCaptionAttention)) {
      return;
    }
  } else if (Utf16ToUtf8(Edit1->Text()) != table.FieldByName("AZON")->AsString() &&
             KeyHeld(table, "AZON", Edit1->Text())) {
    // A changed identifier must not be one another component holds.
    return Say(tx::kIdentifierExists, tx::kCaptionAttention);
  }

  // Comes after the key checks, so a refusal leaves no inserted record to undo. An edited record
  // is already in edit state.
  if (!editing) table.Insert();
  try {
    auto set_text = [&table](const char* field, const std::u16string& text) {
      table.FieldByName(field)->SetAsString(Utf16ToUtf8(text));
    };
    set_text("AZON", Edit1->Text());
    set_text("TIP", ComboBox1->Text());
    set_text("MEGNEV", Edit2->Text());
    if (!desc_.Income) {
      set_text("MEEGYS", ComboBox2->Text());
      table.FieldByName("EGYSAR")->SetAsFloat(money);
    } else {
      // The two flags are always opposite, and the side not chosen is written as empty or zero. An
      // edited record that changes from amount to percentage thus keeps no old amount or unit.
      table.FieldByName("X_MEEGYS")->SetAsBoolean(amount_mode);
      set_text("MEEGYS", amount_mode ? ComboBox2->Text() : u"");
      table.FieldByName("OSSZEG")->SetAsFloat(amount_mode ? money : 0);
      table.FieldByName("X_ONKSZAZ")->SetAsBoolean(!amount_mode);
      table.FieldByName("ONKSZAZ")->SetAsInteger(amount_mode ? 0 : percent);
    }
    set_text("EGYEB", Edit4->Text());
    table.Post();
  } catch (...) {
    // A new record that could not be stored is not left half filled; an
    // edited one stays in edit for the user to store or discard.
    if (!editing && table.State() == plat::dataset::dsInsert) table.Cancel();
    // The exception skips the steps below, so the entries keep what the user typed.
    throw;
  }

  // Reached only after a successful post, so a refused record adds nothing to the pick lists. In
  // percentage mode the unit was not stored and is not offered either. The open combo boxes are
  // not refilled here.
  if (amount_mode) AppendToList(*DataModule2->tbl_T_Term_Me, "MEEGYS", ComboBox2->Text(), tx::kUnitSearchCaption);
  AppendToList(TypeTable(), "TIP", ComboBox1->Text(), tx::kTypeSearchCaption);
  BackToNewEntry();
}

void TComponentForm::BitBtn3Click() {
  // With no edit under way there is nothing to cancel, and the button just empties the entries.
  if (Editing()) Table().Cancel();
  BackToNewEntry();
}

// Loads the current record into the entries and puts it into edit. The checks come first, so a
// refused record leaves both the entries and the table as they were.
void TComponentForm::BitBtn4Click() {
  TVazTable& table = Table();
  if (!HasVisibleRecords(table)) return Say(tx::kNothingToEdit, tx::kCaptionAttention);
  if (Editing()) return Say(tx::kAlreadyEditing, tx::kCaptionAttention);
  const char* money_field = desc_.Income ? "OSSZEG" : "EGYSAR";
  const bool amount = !desc_.Income || table.FieldByName("X_MEEGYS")->AsBoolean();
  // Stays an empty text for a percentage record, so only real amounts can be refused as too large.
  std::optional<std::u16string> money = u"";
  if (amount) {
    money = MoneyForMask(table.FieldByName(money_field)->AsFloat());
    if (!money) return Say(tx::kAmountTooLarge, tx::kCaptionAttention);
  }
  Edit1->SetText(Utf8ToUtf16(table.FieldByName("AZON")->AsString()));
  ComboBox1->SetText(Utf8ToUtf16(table.FieldByName("TIP")->AsString()));
  Edit2->SetText(Utf8ToUtf16(table.FieldByName("MEGNEV")->AsString()));
  Edit4->SetText(Utf8ToUtf16(table.FieldByName("EGYEB")->AsString()));
  if (desc_.Income && !amount) {
    // Must come before the percentage is filled in, because SetAmountMode empties it.
    SetAmountMode(false);
    ComboBox2->SetText(u"");
    MaskEdit1->SetText(u"");
    MaskEdit2->SetText(Utf8ToUtf16(std::to_string(table.FieldByName("ONKSZAZ")->AsInteger())));
  } else {
    SetAmountMode(true);
    ComboBox2->SetText(Utf8ToUtf16(table.FieldByName("MEEGYS")->AsString()));
    MaskEdit1->SetText(*money);
  }
  table.Edit();
  // With the grid disabled the user cannot pick another row, and the navigator is held by its
  // BeforeAction handler, so the edited record stays current.
  DBGrid1->SetEnabled(false);
}

void TComponentForm::BitBtn5Click() {
  TVazTable& table = Table();
  if (!HasVisibleRecords(table)) return Say(tx::kNothingToDelete, tx::kCaptionAttention);
  if (Editing()) return Say(tx::kBeingEdited, tx::kCaptionAttention);
  if (!Ask(tx::kDeleteComponent, tx::kCaptionAttention)) return;
  // Deletes the record the grid stands on. The entries are not cleared, so a half-typed new
  // component survives.
  table.Delete();
  table.Refresh();
  WriteCount();
}

void TComponentForm::BitBtn1Click() { Close(); }

void TComponentForm::SpeedButton1Click() {
  // Without a type window attached the button does nothing.
  if (TypeForm == nullptr) return;
  TypeForm->ShowModal();
  // The types may have changed while the modal window was open.
  FillItems(*ComboBox1, TypeTable(), "TIP");
}

// Runs before the navigator acts, and Abort stops its own action. During an edit every button is
// refused. A refresh is done here instead, so that the record count is rewritten with it.
void TComponentForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  if (Editing()) {
    Say(tx::kBeingEdited, tx::kCaptionAttention);
    plat::dataset::Abort();
  }
  if (Button == nbRefresh) {
    Table().Refresh();
    WriteCount();
    plat::dataset::Abort();
  }
}

void TComponentForm::FormClose(TCloseAction& Action) {
  if (!Editing()) return;
  Say(tx::kBeingEdited, tx::kCaptionAttention);
  // Keeps the window open until the edit is stored or discarded. The finish button goes through
  // Close and meets the same check.
  Action = caNone;
}

}  // namespace app
