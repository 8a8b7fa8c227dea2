// The overview windows of the master tables.
#include "app/windows/overview/overview_form.h"

#include <algorithm>
#include <string>

#include "app/data/record_count.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "app/windows/overview/button_glyphs.h"
#include "app/windows/overview/filter_form.h"
#include "app/windows/overview/overview_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/ui/application.h"

namespace app {

namespace mx = masterdata_texts;
namespace tx = overview_texts;
using namespace plat::ui;
using D = TDataModule2;
using F = TRecordField;

namespace {

constexpr TNavButtonSet kOverviewButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
constexpr TDBGridOptions kGridOptions =
    dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTitleClick | dgTitleHotTrack;

const TOverviewTable kProducts = {&D::tbl_T_Termek, &D::dsr_T_Termek, "CIKKSZ"};
const TOverviewTable kMaterials = {&D::tbl_Anyag_Alk, &D::dsr_Anyag_Alk, "CIKKSZ"};
const TOverviewTable kOtherCosts = {&D::tbl_E_Onkolts, &D::dsr_E_Onkolts, "AZON"};
const TOverviewTable kIncome = {&D::tbl_Jov_ossz, &D::dsr_Jov_ossz, "AZON"};

// The text between single quotes, each quote inside doubled: a text
// literal of the engine's conditions.
std::string QuotedLiteral(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) {
    quoted += ch;
    if (ch == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// The hourglass for its lifetime.
class TWaitCursor {
 public:
  explicit TWaitCursor(bool on) : on_(on) {
    if (on_) Screen->SetCursor(crHourGlass);
  }
  ~TWaitCursor() {
    if (on_) Screen->SetCursor(crDefault);
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  bool on_;
};

}  // namespace

const TOverviewFormDesc kForm40Desc = {
    u"Form40",
    tx::kForm40Caption,
    tx::kProductCount,
    kProducts,
    {
        {F::Check, u"DBCheckBox1", mx::kProductFlag, "TPSZ"},
        {F::Edit, u"DBEdit1", mx::kArticleNumber, "CIKKSZ", clInfoBk},
        {F::Edit, u"DBEdit2", mx::kCodeNumber, "KODSZ"},
        {F::Lookup, u"DBLookupComboBox1", mx::kType, "TIP", clWindow, &D::dsr_T_Term_Tip},
        {F::Edit, u"DBEdit3", mx::kName, "MEGNEV", clInfoBk},
        {F::Lookup, u"DBLookupComboBox2", mx::kUnit, "MEEGYS", clInfoBk, &D::dsr_T_Term_Me},
        {F::Edit, u"DBEdit4", mx::kVat, "AFASZ"},
        {F::Edit, u"DBEdit5", mx::kOtherA, "EA"},
        {F::Edit, u"DBEdit6", mx::kOtherB, "EB"},
        {F::Edit, u"DBEdit7", mx::kPrice1, "ARA", clInactiveCaption},
        {F::Edit, u"DBEdit8", mx::kPrice2, "ARB", clInactiveCaption},
        {F::Edit, u"DBEdit9", mx::kPrice3, "ARC", clInactiveCaption},
        {F::Edit, u"DBEdit10", mx::kCalcDate, "KALKDAT", clInactiveCaption},
        {F::Memo, u"DBMemo1", mx::kDescription, "LEIR"},
    }};

const TOverviewFormDesc kForm44Desc = {
    u"Form44",
    tx::kForm44Caption,
    tx::kRecordCount,
    kMaterials,
    {
        {F::Check, u"DBCheckBox1", mx::kMaterialFlag, "APA"},
        {F::Edit, u"DBEdit1", mx::kArticleNumber, "CIKKSZ", clInfoBk},
        {F::Edit, u"DBEdit2", mx::kCodeNumber, "KODSZ"},
        {F::Lookup, u"DBLookupComboBox1", mx::kType, "TIP", clWindow, &D::dsr_T_Anyag_Tip},
        {F::Edit, u"DBEdit3", mx::kName, "MEGNEV", clInfoBk},
        {F::Lookup, u"DBLookupComboBox2", mx::kUnit, "MEEGYS", clInfoBk, &D::dsr_T_Term_Me},
        {F::Edit, u"DBEdit4", mx::kOtherA, "EA"},
        {F::Edit, u"DBEdit5", mx::kOtherB, "EB"},
        {F::Edit, u"DBEdit6", mx::kUnitPrice, "EGYSAR"},
        {F::Memo, u"DBMemo1", mx::kDescription, "LEIR"},
    }};

const TOverviewFormDesc kForm49Desc = {u"Form49",
                                       tx::kForm49Caption,
                                       tx::kRecordCount,
                                       kOtherCosts,
                                       {
                                           {F::Edit, u"DBEdit1", mx::kIdentifier, "AZON", clInfoBk},
                                           {F::Edit, u"DBEdit2", mx::kType, "TIP"},
                                           {F::Edit, u"DBEdit3", mx::kName, "MEGNEV", clInfoBk},
                                           {F::Edit, u"DBEdit4", mx::kUnit, "MEEGYS"},
                                           {F::Edit, u"DBEdit5", mx::kUnitPrice, "EGYSAR"},
                                           {F::Edit, u"DBEdit6", mx::kOther, "EGYEB"},
                                       }};

const TOverviewFormDesc kForm53Desc = {u"Form53",
                                       tx::kForm53Caption,
                                       tx::kRecordCount,
                                       kIncome,
                                       {
                                           {F::Edit, u"DBEdit1", mx::kIdentifier, "AZON", clInfoBk},
                                           {F::Edit, u"DBEdit2", mx::kType, "TIP"},
                                           {F::Edit, u"DBEdit3", mx::kName, "MEGNEV"},
                                           {F::Check, u"DBCheckBox1", u"", "X_MEEGYS"},
                                           {F::Edit, u"DBEdit4", mx::kUnit, "MEEGYS"},
                                           {F::Edit, u"DBEdit5", mx::kAmount, "OSSZEG"},
                                           {F::Check, u"DBCheckBox2", u"", "X_ONKSZAZ"},
                                           {F::Edit, u"DBEdit6", mx::kPercent, "ONKSZAZ"},
                                           {F::Edit, u"DBEdit7", mx::kOther, "EGYEB"},
                                       }};

const TGridOverviewFormDesc kForm41Desc = {u"Form41",
                                           tx::kForm41Caption,
                                           tx::kProductServiceCount,
                                           kProducts,
                                           tx::kNormal,
                                           tx::kForm41GridHint,
                                           true,
                                           true,
                                           {
                                               {tx::kProductServiceTitle, "TPSZ", true},
                                               {mx::kArticleNumber, "CIKKSZ"},
                                               {mx::kCodeNumber, "KODSZ"},
                                               {mx::kName, "MEGNEV"},
                                               {mx::kType, "TIP"},
                                               {mx::kUnit, "MEEGYS", true},
                                               {mx::kVat, "AFASZ", true},
                                               {mx::kOtherA, "EA"},
                                               {mx::kOtherB, "EB"},
                                               {mx::kPrice1, "ARA", true, clInactiveCaption},
                                               {mx::kPrice2, "ARB", true, clInactiveCaption},
                                               {mx::kPrice3, "ARC", true, clInactiveCaption},
                                               {mx::kCalcDate, "KALKDAT", true, clMoneyGreen},
                                           },
                                           {{"CIKKSZ", mx::kArticleNumber},
                                            {"KODSZ", mx::kCodeNumber},
                                            {"MEGNEV", mx::kName}}};

const TGridOverviewFormDesc kForm45Desc = {u"Form45",
                                           tx::kForm45Caption,
                                           tx::kMaterialCount,
                                           kMaterials,
                                           tx::kView,
                                           tx::kForm45GridHint,
                                           true,
                                           true,
                                           {
                                               {tx::kMaterialPartTitle, "APA", true},
                                               {mx::kArticleNumber, "CIKKSZ"},
                                               {mx::kCodeNumber, "KODSZ"},
                                               {mx::kName, "MEGNEV"},
                                               {mx::kType, "TIP"},
                                               {mx::kUnit, "MEEGYS", true},
                                               {tx::kUnitPriceTitle, "EGYSAR", true, clInactiveCaption},
                                               {mx::kOtherA, "EA"},
                                               {mx::kOtherB, "EB"},
                                           },
                                           {{"CIKKSZ", mx::kArticleNumber},
                                            {"KODSZ", mx::kCodeNumber},
                                            {"MEGNEV", mx::kName}}};

const TGridOverviewFormDesc kForm50Desc = {u"Form50",
                                           tx::kForm50Caption,
                                           tx::kRecordCount,
                                           kOtherCosts,
                                           tx::kView,
                                           tx::kForm50GridHint,
                                           false,
                                           false,
                                           {
                                               {mx::kIdentifier, "AZON"},
                                               {mx::kType, "TIP"},
                                               {mx::kName, "MEGNEV"},
                                               {mx::kUnit, "MEEGYS", true},
                                               {mx::kUnitPrice, "EGYSAR", true},
                                               {mx::kOther, "EGYEB"},
                                           },
                                           {{"AZON", mx::kIdentifier}, {"MEGNEV", mx::kName}}};

const TGridOverviewFormDesc kForm54Desc = {u"Form54",
                                           tx::kForm54Caption,
                                           tx::kRecordCount,
                                           kIncome,
                                           tx::kView,
                                           tx::kForm54GridHint,
                                           false,
                                           false,
                                           {
                                               {mx::kIdentifier, "AZON"},
                                               {mx::kType, "TIP"},
                                               {mx::kName, "MEGNEV"},
                                               {mx::kUnit, "MEEGYS", true},
                                               {mx::kAmount, "OSSZEG", true},
                                               {mx::kPercentColumn, "ONKSZAZ", true},
                                               {mx::kOther, "EGYEB"},
                                           },
                                           {{"AZON", mx::kIdentifier}, {"MEGNEV", mx::kName}}};

TOverviewWindow::TOverviewWindow(const char16_t* name, std::u16string_view caption, std::u16string_view count_caption,
                                 const TOverviewTable& table, bool hourglass)
    : TCountedWindow(name, caption, count_caption), table_(table), hourglass_(hourglass) {
  TTopPanel& top = Top();
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", DataModule2->*table.Source, kOverviewButtons, true);
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  SpeedButton1 = top.AddSpeedButton(u"SpeedButton1", u"", tx::kPrintHint);
  SetGlyph(*SpeedButton1, TGlyph::Printer);
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
}

void TOverviewWindow::AddFinishButton() {
  BitBtn1 = Top().AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  // A count caption longer than its place moves the panel's buttons right.
  const int given = Label1->Width();
  Label1->SetAutoSize(false);
  Label1->SetAutoSize(true);
  const int extra = Label1->Width() - given;
  if (extra <= 0) return;
  for (TControl* control : Panel1->Controls()) {
    if (control != Label1 && control != Label2) control->SetLeft(control->Left() + extra);
  }
}

void TOverviewWindow::WriteCount() { WriteRecordCount(Table(), Label2); }

void TOverviewWindow::DBNavigator1BeforeAction(TNavigateBtn Button) {
  if (Button != nbRefresh) return;
  {
    TWaitCursor wait(hourglass_);
    Table().Refresh();
    WriteCount();
  }
  plat::dataset::Abort();
}

void PreviewCurrentRecordOnly(TVazTable& table, const std::string& key_field, const std::function<void()>& preview) {
  const std::string old_filter = table.Filter();
  const bool old_filtered = table.Filtered();
  const std::string key = table.FieldByName(key_field)->AsString();
  table.SetFilter(key_field + " = " + QuotedLiteral(key));
  table.SetFiltered(true);
  // The user's filter goes back whatever the preview did. It is switched
  // off before its text returns: a text stored with the filter off may be
  // one the engine refuses, and setting it while the key filter is on
  // would fail and leave the table showing the one record.
  auto restore = [&] {
    table.SetFiltered(false);
    table.SetFilter(old_filter);
    table.SetFiltered(old_filtered);
  };
  try {
    preview();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  table.Locate(key_field, plat::dataset::Variant(key), 0);
}

void TOverviewWindow::SpeedButton1Click() {
  PreviewCurrentRecordOnly(Table(), table_.KeyField, [this] {
    if (RecordSheet != nullptr) RecordSheet->Preview();
  });
}

void TOverviewWindow::BitBtn1Click() { Close(); }

TOverviewForm::TOverviewForm(const TOverviewFormDesc& desc)
    : TOverviewWindow(desc.Name, desc.Caption, desc.CountCaption, desc.Table, false) {
  plat::dataset::TDataSource* source = DataModule2->*desc.Table.Source;
  SpeedButton2 = Top().AddSpeedButton(u"SpeedButton2", u"", tx::kFilterHint);
  SetGlyph(*SpeedButton2, TGlyph::Funnel);
  SpeedButton2->OnClick = [this](TObject*) { SpeedButton2Click(); };
  AddFinishButton();

  TFieldRows rows(this, Top().Bottom());
  for (const TOverviewField& field : desc.Fields) {
    TWinControl* control = nullptr;
    switch (field.Kind) {
      case F::Check: {
        TDBCheckBox* box = rows.DBCheck(field.Name, field.Label, source, field.Field);
        box->SetReadOnly(true);
        control = box;
        break;
      }
      case F::Edit: {
        TDBEdit* edit = rows.DBEdit(field.Name, field.Label, source, field.Field, 0, false, false);
        edit->SetReadOnly(true);
        control = edit;
        break;
      }
      case F::Lookup: {
        TDBLookupComboBox* box =
            rows.DBLookup(field.Name, field.Label, source, field.Field, DataModule2->*field.List, false);
        box->SetReadOnly(true);
        control = box;
        break;
      }
      case F::Memo: {
        TDBMemo* memo = rows.DBMemo(field.Name, field.Label, source, field.Field);
        memo->SetReadOnly(true);
        control = memo;
        break;
      }
    }
    if (field.Color != clWindow) control->SetColor(field.Color);
    controls_.push_back(control);
  }
  SetClientSize(std::max(rows.Width(), BitBtn1->Left() + BitBtn1->Width() + 8), rows.Bottom());

  OnShow = [this](TObject*) { FormShow(); };
}

TControl* TOverviewForm::Control(std::u16string_view name) const {
  for (TControl* control : controls_) {
    if (control->Name() == name) return control;
  }
  return nullptr;
}

void TOverviewForm::FormShow() { WriteCount(); }

void TOverviewForm::SpeedButton2Click() {
  if (FilterForm != nullptr) FilterForm->ShowModal();
}

TGridOverviewForm::TGridOverviewForm(const TGridOverviewFormDesc& desc)
    : TOverviewWindow(desc.Name, desc.Caption, desc.CountCaption, desc.Table, desc.HourGlass), desc_(desc) {
  BitBtn2 = Top().AddButton(u"BitBtn2", desc.NormalCaption, tx::kNormalHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  AddFinishButton();

  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetName(u"DBGrid1");
  DBGrid1->SetDataSource(DataModule2->*desc.Table.Source);
  DBGrid1->SetOptions(kGridOptions);
  DBGrid1->SetReadOnly(true);
  DBGrid1->TitleFont().SetStyle(fsBold, true);
  DBGrid1->SetHint(std::u16string(desc.GridHint));
  DBGrid1->SetShowHint(true);
  DBGrid1->SetTabStop(desc.GridTabStop);
  for (const TOverviewColumn& wanted : desc.Columns) {
    TColumn* column = DBGrid1->Columns().Add();
    column->SetFieldName(wanted.Field);
    column->Title().SetCaption(std::u16string(wanted.Title));
    // Wide enough for its bold title.
    column->SetWidth(std::max(70, 8 * static_cast<int>(wanted.Title.size()) + 16));
    if (wanted.Centred) column->SetAlignment(taCenter);
    if (wanted.Color != clWindow) column->SetColor(wanted.Color);
  }
  DBGrid1->SetAlign(alClient);
  DBGrid1->OnDblClick = [this](TObject*) { BitBtn2Click(); };
  SetClientSize(std::max(760, BitBtn1->Left() + BitBtn1->Width() + 8), 420);

  OnShow = [this](TObject*) { FormShow(); };
}

TColumn* TGridOverviewForm::Column(std::u16string_view title) const {
  for (int i = 0; i < DBGrid1->Columns().Count(); ++i) {
    TColumn* column = DBGrid1->Columns()[i];
    if (column->Title().Caption() == title) return column;
  }
  return nullptr;
}

void TGridOverviewForm::FormShow() {
  WriteCount();
  const std::string& index = Table().IndexName();
  const TKeyColumn* chosen = nullptr;
  for (const TKeyColumn& key : desc_.KeyColumns) {
    if (index == key.IndexName) chosen = &key;
  }
  if (chosen == nullptr) return;
  for (const TKeyColumn& key : desc_.KeyColumns) {
    if (TColumn* column = Column(key.Title); column != nullptr) {
      column->SetColor(&key == chosen ? clInfoBk : clWhite);
    }
  }
}

void TGridOverviewForm::BitBtn2Click() {
  if (NormalForm != nullptr) NormalForm->ShowModal();
}

}  // namespace app
