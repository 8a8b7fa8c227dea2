// The modify, delete and view windows of the master tables.
#include "app/windows/masterdata/record_form.h"

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = masterdata_texts;
using namespace plat::ui;
using F = TRecordField;
using D = TDataModule2;

namespace {

// Builds the windows of one class from descriptors: a descriptor gives the table, mode, texts and
// field list, and the constructor turns them into a navigator and rows of bound controls. After
// that, control runs through the navigator: DBNavigator1BeforeAction sees a button before it acts,
// holds back moves during an edit, calls PostAllowed before a post and does the refresh itself.
// PostAllowed finds its inputs by component name, so DBEdit1, DBEdit3 and DBLookupComboBox2 must
// stay the number, name and unit in the field lists of the modify windows. The old number and name
// it compares with live in DataModule2.
std::vector<TRecordField> ProductFields() {
  return {
      {F::Check, u"DBCheckBox1", tx::kProductFlag, "TPSZ"},
      {F::Edit, u"DBEdit1", tx::kArticleNumber, "CIKKSZ", 20, true},
      {F::Edit, u"DBEdit2", tx::kCodeNumber, "KODSZ", 20},
      {F::Lookup, u"DBLookupComboBox1", tx::kType, "TIP", 0, false, false, &D::dsr_T_Term_Tip},
      {F::Edit, u"DBEdit3", tx::kName, "MEGNEV", 40, true},
      {F::Lookup, u"DBLookupComboBox2", tx::kUnit, "MEEGYS", 0, true, false, &D::dsr_T_Term_Me},
      {F::Edit, u"DBEdit10", tx::kVat, "AFASZ", 2},
      {F::Edit, u"DBEdit4", tx::kOtherA, "EA", 40},
      {F::Edit, u"DBEdit5", tx::kOtherB, "EB", 40},
      {F::Edit, u"DBEdit6", tx::kPrice1, "ARA", 0, false, true},
      {F::Edit, u"DBEdit7", tx::kPrice2, "ARB", 0, false, true},
      {F::Edit, u"DBEdit8", tx::kPrice3, "ARC", 0, false, true},
      {F::Edit, u"DBEdit9", tx::kCalcDate, "KALKDAT", 0, false, true},
      {F::Memo, u"DBMemo1", tx::kDescription, "LEIR"},
  };
}

// Number, name and unit have the same component names as in ProductFields, which lets PostAllowed
// serve both tables. The unit list comes from the same source as for products, while the type list
// has its own. The unit price can be edited here, unlike the three product prices.
std::vector<TRecordField> MaterialFields() {
  return {
      {F::Check, u"DBCheckBox1", tx::kMaterialFlag, "APA"},
      {F::Edit, u"DBEdit1", tx::kArticleNumber, "CIKKSZ", 20, true},
      {F::Edit, u"DBEdit2", tx::kCodeNumber, "KODSZ", 20},
      {F::Lookup, u"DBLookupComboBox1", tx::kType, "TIP", 0, false, false, &D::dsr_T_Anyag_Tip},
      {F::Edit, u"DBEdit3", tx::kName, "MEGNEV", 40, true},
      {F::Lookup, u"DBLookupComboBox2", tx::kUnit, "MEEGYS", 0, true, false, &D::dsr_T_Term_Me},
      {F::Edit, u"DBEdit4", tx::kOtherA, "EA", 40},
      {F::Edit, u"DBEdit5", tx::kOtherB, "EB", 40},
      {F::Edit, u"DBEdit6", tx::kUnitPrice, "EGYSAR"},
      {F::Memo, u"DBMemo1", tx::kDescription, "LEIR"},
  };
}

// Modify can post or cancel an edit but has no delete button; delete has neither post nor cancel,
// because its controls are read-only.
constexpr TNavButtonSet kModifyButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbCancel, nbRefresh});
constexpr TNavButtonSet kDeleteButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh});
constexpr TNavButtonSet kViewButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});

// View leaves the switch and shares the final return, so a mode without a case of its own gets the
// set that can change nothing.
TNavButtonSet ButtonsOf(TRecordMode mode) {
  switch (mode) {
    case TRecordMode::Modify:
      return kModifyButtons;
    case TRecordMode::Delete:
      return kDeleteButtons;
    case TRecordMode::View:
      break;
  }
  return kViewButtons;
}

}  // namespace

// A modify descriptor must fill the last three entries, because PostAllowed applies both member
// pointers without testing them. Delete and view descriptors may leave them null, since
// PostAllowed runs in modify mode only.
const TRecordFormDesc kForm8Desc = {u"Form8", tx::kForm8Caption, tx::kProductCount, TRecordMode::Modify,
                                    &D::tbl_T_Termek, &D::dsr_T_Termek, u"DBNavigator1", true, ProductFields(),
                                    &D::v_tcikksz, &D::v_tmegnev, tx::kProductNumberExists};
const TRecordFormDesc kForm9Desc = {u"Form9", tx::kForm9Caption, tx::kProductCount, TRecordMode::Delete,
                                    &D::tbl_T_Termek, &D::dsr_T_Termek, u"DBNavigator1", true, ProductFields()};
const TRecordFormDesc kForm10Desc = {u"Form10", tx::kForm10Caption, tx::kRecordCount, TRecordMode::Modify,
                                     &D::tbl_Anyag_Alk, &D::dsr_Anyag_Alk, u"DBNavigator1", true, MaterialFields(),
                                     &D::v_acikksz, &D::v_amegnev, tx::kMaterialNumberExists};
const TRecordFormDesc kForm11Desc = {u"Form11", tx::kForm11Caption, tx::kRecordCount, TRecordMode::Delete,
                                     &D::tbl_Anyag_Alk, &D::dsr_Anyag_Alk, u"DBNavigator1", true, MaterialFields()};
const TRecordFormDesc kForm17Desc = {u"Form17", tx::kForm17Caption, tx::kRecordCount, TRecordMode::View,
                                     &D::tbl_Anyag_Alk, &D::dsr_Anyag_Alk, u"DBNavigator1", true, MaterialFields()};
const TRecordFormDesc kForm20Desc = {u"Form20", tx::kForm20Caption, tx::kRecordCount, TRecordMode::View,
                                     &D::tbl_E_Onkolts, &D::dsr_E_Onkolts, u"DBNavigator2", true,
                                     {
                                         {F::Edit, u"DBEdit1", tx::kIdentifier, "AZON"},
                                         {F::Edit, u"DBEdit2", tx::kType, "TIP"},
                                         {F::Edit, u"DBEdit3", tx::kName, "MEGNEV"},
                                         {F::Edit, u"DBEdit4", tx::kUnit, "MEEGYS"},
                                         {F::Edit, u"DBEdit5", tx::kUnitPrice, "EGYSAR"},
                                         {F::Edit, u"DBEdit6", tx::kOther, "EGYEB"},
                                     }};
// The two check boxes have an empty label and stand directly before the field they go with:
// X_MEEGYS before MEEGYS, X_ONKSZAZ before ONKSZAZ. No field sets a read-only flag, as view mode
// locks them all.
const TRecordFormDesc kForm22Desc = {u"Form22", tx::kForm22Caption, tx::kRecordCount, TRecordMode::View,
                                     &D::tbl_Jov_ossz, &D::dsr_Jov_ossz, u"DBNavigator2", false,
                                     {
                                         {F::Edit, u"DBEdit1", tx::kIdentifier, "AZON"},
                                         {F::Edit, u"DBEdit2", tx::kType, "TIP"},
                                         {F::Edit, u"DBEdit3", tx::kName, "MEGNEV"},
                                         {F::Check, u"DBCheckBox1", u"", "X_MEEGYS"},
                                         {F::Edit, u"DBEdit4", tx::kUnit, "MEEGYS"},
                                         {F::Edit, u"DBEdit5", tx::kAmount, "OSSZEG"},
                                         {F::Check, u"DBCheckBox2", u"", "X_ONKSZAZ"},
                                         {F::Edit, u"DBEdit6", tx::kPercent, "ONKSZAZ"},
                                         {F::Edit, u"DBEdit7", tx::kOther, "EGYEB"},
                                     }};

// The descriptor is kept by reference, so it must outlive the window; the namespace-level
// constants do. The top panel is built first because the field rows start at its bottom edge and
// the final width depends on the navigator.
TRecordForm::TRecordForm(const TRecordFormDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, desc.CountCaption), desc_(desc) {
  // Applies the descriptor's member pointer to the data module, so DataModule2 and its data source
  // have to exist before the window is made.
  plat::dataset::TDataSource* source = DataModule2->*desc.Source;

  TTopPanel& top = Top();
  Navigator = top.AddNavigator(desc.NavigatorName, source, ButtonsOf(desc.Mode), desc.NavigatorHints);
  Navigator->SetConfirmDelete(false);
  Navigator->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  const bool all_read_only = desc.Mode != TRecordMode::Modify;
  TFieldRows rows(this, top.Bottom());
  for (const TRecordField& field : desc.Fields) {
    // Either cause locks the control. DBEdit6 (ARA) is locked in Form8 by its own flag although
    // the mode is Modify; in Form9 the mode locks every field.
    const bool read_only = all_read_only || field.ReadOnly;
    switch (field.Kind) {
      case F::Check: {
        TDBCheckBox* box = rows.DBCheck(field.Name, field.Label, source, field.Field);
        box->SetReadOnly(read_only);
        controls_.push_back(box);
        break;
      }
      case F::Edit:
        controls_.push_back(
            rows.DBEdit(field.Name, field.Label, source, field.Field, field.MaxLength, field.Required, read_only));
        break;
      case F::Lookup: {
        // A lookup field must name its List: the member pointer is applied here unchecked, and its
        // default is null.
        TDBLookupComboBox* box =
            rows.DBLookup(field.Name, field.Label, source, field.Field, DataModule2->*field.List, field.Required);
        box->SetReadOnly(read_only);
        // The colour shows that the list is locked. Edits get their read-only state as an argument
        // of DBEdit instead.
        if (read_only) box->SetColor(clInactiveCaption);
        controls_.push_back(box);
        break;
      }
      case F::Memo: {
        TDBMemo* memo = rows.DBMemo(field.Name, field.Label, source, field.Field);
        memo->SetReadOnly(read_only);
        controls_.push_back(memo);
        break;
      }
    }
  }
  // Takes the wider of the field rows and the top panel. With a navigator ending at 250 the window
  // is at least 360 wide, even if the rows need less.
  SetClientSize(std::max(rows.Width(), Navigator->Left() + Navigator->Width() + 110), rows.Bottom());

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

// Compares names one by one and gives null for an unknown name. ControlAs passes that null through
// dynamic_cast, which also gives null for a control of another type, so callers must test the
// result.
TControl* TRecordForm::Control(std::u16string_view name) const {
  for (TControl* control : controls_) {
    if (control->Name() == name) return control;
  }
  return nullptr;
}

bool TRecordForm::Editing() const { return IsEditing(Table()); }

void TRecordForm::WriteCount() { WriteRecordCount(Table(), Label2); }

void TRecordForm::FormShow() { WriteCount(); }

void TRecordForm::FormClose(TCloseAction& Action) {
  // Only a modify window can hold an unfinished edit, so the other modes close at once. Setting
  // caNone keeps the window open until the user posts or cancels.
  if (desc_.Mode != TRecordMode::Modify || !Editing()) return;
  Say(tx::kBeingEdited, tx::kCaptionAttention);
  Action = caNone;
}

// Runs the checks in order and stops at the first refusal: number, name and unit must be filled,
// then a changed number must be free and confirmed, then a changed name confirmed. The user
// therefore sees one refusal message at a time.
bool TRecordForm::PostAllowed() {
  // Tries the two control types that hold the inputs. A missing control yields empty text, which
  // the checks below treat as not filled in.
  auto text_of = [this](std::u16string_view name) -> std::u16string {
    if (auto* edit = ControlAs<TDBEdit>(name)) return edit->Text();
    if (auto* box = ControlAs<TDBLookupComboBox>(name)) return box->Text();
    return u"";
  };
  const std::u16string number = text_of(u"DBEdit1");
  const std::u16string name = text_of(u"DBEdit3");
  // The comma operator shows the message and then returns false. Trimming serves the emptiness
  // test alone; the comparison below uses the text as typed, so with "A1" kept, "A1 " counts as a
  // change.
  if (Trimmed(number).empty()) return Say(tx::kNoArticle, tx::kCaptionAttention), false;
  if (Trimmed(name).empty()) return Say(tx::kNoName, tx::kCaptionAttention), false;
  if (Trimmed(text_of(u"DBLookupComboBox2")).empty()) return Say(tx::kNoUnit, tx::kCaptionAttention), false;
  // The kept keys are UTF-8 strings, hence the conversion first. With "A1" kept, "A1" skips both
  // the search and the question, while "A2" is looked up in CIKKSZ and, if free, still needs the
  // user's consent.
  if (plat::os::Utf16ToUtf8(number) != DataModule2->*desc_.OldNumber) {
    // Another record holding the new number would make the key ambiguous.
    if (KeyHeld(Table(), "CIKKSZ", number)) return Say(desc_.NumberExists, tx::kCaptionAttention), false;
    if (!Ask(tx::kArticleChanged, tx::kCaptionAttention)) return false;
  }
  // The question comes up only when the name differs, as && stops early. Names are not searched
  // for duplicates.
  if (plat::os::Utf16ToUtf8(name) != DataModule2->*desc_.OldName && !Ask(tx::kNameChanged, tx::kCaptionAttention)) {
    return false;
  }
  return true;
}

// Calls Abort to keep the navigator from carrying out the pressed button; a button that passes all
// the tests goes on to its normal action.
void TRecordForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  if (desc_.Mode == TRecordMode::Modify) {
    // During an edit only post and cancel get through. Moving or refreshing would leave the record
    // with the edit still undecided.
    if (Button != nbPost && Button != nbCancel && Editing()) {
      Say(tx::kBeingEdited, tx::kCaptionAttention);
      plat::dataset::Abort();
    }
    if (Button == nbPost && !PostAllowed()) plat::dataset::Abort();
  }
  // Done by hand so that the count is rewritten after the table has been reread; the Abort then
  // stops the navigator from refreshing a second time. In modify mode this point is reached only
  // with no edit open.
  if (Button == nbRefresh) {
    Table().Refresh();
    WriteCount();
    plat::dataset::Abort();
  }
}

// Goes through Close, so FormClose can still refuse while an edit is open.
void TRecordForm::BitBtn1Click() { Close(); }

}  // namespace app
