// The type and unit list windows.
#include "app/windows/masterdata/list_form.h"

#include "app/data/record_count.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"

namespace app {

namespace tx = masterdata_texts;
using namespace plat::ui;
using D = TDataModule2;

// Shows a one-column list table in a grid for direct editing, with the table, field and texts
// taken from a descriptor. The constructor resolves the descriptor's member pointers through
// DataModule2, so the data module and its tables must exist before a window is created. The form
// keeps a reference to the descriptor, which must therefore outlive it, as these constants do. The
// record count is written on show and again on the navigator's refresh.
const TListFormDesc kForm4Desc = {u"Form4", tx::kForm4Caption, &D::tbl_T_Term_Tip, &D::dsr_T_Term_Tip, "TIP",
                                  tx::kType};
// Both add windows, for products and for materials, fill their unit box from this same table.
const TListFormDesc kForm5Desc = {u"Form5", tx::kForm5Caption, &D::tbl_T_Term_Me, &D::dsr_T_Term_Me, "MEEGYS",
                                  tx::kUnitLong};
const TListFormDesc kForm7Desc = {u"Form7", tx::kForm7Caption, &D::tbl_T_Anyag_Tip, &D::dsr_T_Anyag_Tip, "TIP",
                                  tx::kType};
const TListFormDesc kForm13Desc = {u"Form13",          tx::kForm13Caption, &D::tbl_E_Onkolts_Tip,
                                   &D::dsr_E_Onkolts_Tip, "TIP",             tx::kType};
const TListFormDesc kForm15Desc = {u"Form15",         tx::kForm15Caption, &D::tbl_Jov_ossz_tip,
                                   &D::dsr_Jov_ossz_tip, "TIP",            tx::kType};

namespace {
constexpr int kColumnWidth = 322;
}

TListForm::TListForm(const TListFormDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, tx::kRecordCount), desc_(desc) {
  plat::dataset::TDataSource* source = DataModule2->*desc.Source;

  TTopPanel& top = Top();
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", source, kAllNavButtons, true);
  // The data module already asks before a delete, so the navigator's own question would be a
  // second one.
  DBNavigator1->SetConfirmDelete(false);
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };

  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetName(u"DBGrid1");
  DBGrid1->SetDataSource(source);
  DBGrid1->TitleFont().SetStyle(fsBold, true);
  TColumn* column = DBGrid1->Columns().Add();
  column->SetFieldName(desc.Field);
  column->Title().SetCaption(std::u16string(desc.Title));
  column->SetWidth(kColumnWidth);
  DBGrid1->SetAlign(alClient);
  // Takes the wider of the grid's need, 322 + 60 = 382, and the navigator's right edge plus a
  // margin.
  SetClientSize(std::max(kColumnWidth + 60, DBNavigator1->Left() + DBNavigator1->Width() + 8), 360);

  OnShow = [this](TObject*) { FormShow(); };
}

void TListForm::FormShow() { WriteRecordCount(Table(), Label2); }

void TListForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  if (Button != nbRefresh) return;
  Table().Refresh();
  WriteRecordCount(Table(), Label2);
  // The refresh has been done above. Abort leaves by an exception, so the navigator does not go on
  // to refresh again; it must stay the last statement.
  plat::dataset::Abort();
}

}  // namespace app
