// The value distributions.
#include "app/windows/statistics/distribution_form.h"

#include <string>

#include "app/data/record_count.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/statistics/count_grid.h"
#include "app/windows/statistics/statistics_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = statistics_texts;
using namespace plat::ui;
using D = TDataModule2;

// clang-format off
const std::array<TDistributionDesc, 11> kDistributionMembers = {{
    {u"Form199", "T_Termek", "TPSZ", "", u"Termékek / szolgáltatások aránya:", u"Termékek / szolgáltatások száma", u"Termék / szolgáltatás", &D::tbl_T_Termek},
    {u"Form80", "T_Termek", "TIP", "TIP <> '' and CTIP > 0", u"Termék / szolgáltatás adatok megoszlása - Típus szerint:", u"Termék / szolgáltatás adatokban tárolt típusok száma", u"Típus", nullptr},
    {u"Form81", "T_Termek", "MEEGYS", "MEEGYS <> '' and CMEEGYS > 0", u"Termék / szolgáltatás adatok megoszlása - Menny. egys. szerint:", u"Termék / szolgáltatás adatokban tárolt menny. egys.-ek száma", u"Mennyiség egység", nullptr},
    {u"Form82", "T_Termek", "AFASZ", "CAFASZ > 0", u"Termék / szolgáltatás adatok megoszlása - ÁFA mérték szerint:", u"Termék / szolgáltatás adatokban tárolt ÁFA mértékek száma", u"ÁFA mérték - %", nullptr},
    {u"Form87", "Anyag_Alk", "APA", "", u"Anyagok / alkatrészek aránya:", u"Anyagok / alkatrészek száma", u"Anyag / alkatrész", &D::tbl_Anyag_Alk},
    {u"Form88", "Anyag_alk", "TIP", "TIP <> '' and CTIP > 0", u"Anyag / alkatrész adatok megoszlása - Típus szerint:", u"Anyag / alkatrész adatokban tárolt típusok száma", u"Típus", nullptr},
    {u"Form89", "Anyag_alk", "MEEGYS", "MEEGYS <> '' and CMEEGYS > 0", u"Anyag / alkatrész adatok megoszlása - Menny. egys. szerint:", u"Anyag / alkatrész adatokban tárolt menny. egys.-ek száma", u"Mennyiség egység", nullptr},
    {u"Form92", "E_onkolts", "TIP", "TIP <> '' and CTIP > 0", u"Egyéb önk. összetevő adatok megoszlása - Típus szerint:", u"Egyéb önk. összetevő adatokban tárolt típusok száma", u"Típus", nullptr},
    {u"Form93", "E_onkolts", "MEEGYS", "MEEGYS <> '' and CMEEGYS > 0", u"Egyéb önk. összetevő adatok megoszlása - Menny. egys. szerint:", u"Egyéb önk. összetevő adatokban tárolt menny. egys.-ek száma", u"Mennyiség egység", nullptr},
    {u"Form97", "Jov_ossz", "TIP", "TIP <> '' and CTIP > 0", u"Jövedelem összetevő adatok megoszlása - Típus szerint:", u"Jövedelem összetevő adatokban tárolt típusok száma", u"Típus", nullptr},
    {u"Form98", "Jov_ossz", "MEEGYS", "MEEGYS <> '' and CMEEGYS > 0", u"Jövedelem összetevő adatok megoszlása - Menny. egys. szerint:", u"Jövedelem összetevő adatokban tárolt menny. egys.-ek száma", u"Mennyiség egység", nullptr},
}};
// clang-format on

TDistributionForm::TDistributionForm(const TDistributionDesc& desc) : desc_(desc) {
  // Must come before BuildCountGrid, which measures the window's caption to choose the width.
  InitWindow(*this, desc.Name, desc.Caption);
  // The grid is bound to this source at once, but the source has no data set until the first show.
  source_ = std::make_unique<plat::dataset::TDataSource>();
  DataSource1 = source_.get();
  // The count column's field is "C" plus the value field, as in TIP and CTIP. SqlLines gives the
  // count the same alias and the descriptors' filters use it, so the three must change together.
  const TCountGrid built =
      BuildCountGrid(*this, desc.CountCaption, DataSource1, desc.Field, desc.ColumnTitle, std::string("C") + desc.Field);
  Label1 = built.Label1;
  Label2 = built.Label2;
  BitBtn1 = built.BitBtn1;
  DBGrid1 = built.DBGrid1;
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

// Members go before the base class part, and query_ before source_, as it is declared later.
// Without the two calls the source would still refer to the query's result, and the grid to the
// source, after these were gone.
TDistributionForm::~TDistributionForm() {
  // The grid and the source let go before the query and the source go.
  DBGrid1->SetDataSource(nullptr);
  DataSource1->SetDataSet(nullptr);
}

// For Form80 the lines read SELECT TIP, COUNT(TIP) as CTIP, then FROM T_Termek, then GROUP BY TIP.
// COUNT of a field leaves out nulls, so the group of null values gets 0, which a filter such as
// CTIP > 0 drops.
std::vector<std::string> TDistributionForm::SqlLines() const {
  const std::string field = desc_.Field;
  return {"SELECT " + field + ", COUNT(" + field + ") as C" + field, std::string("FROM ") + desc_.From,
          "GROUP BY " + field};
}

void TDistributionForm::FormShow() {
  // The query is made at the first show and kept; later shows only open it again, which counts
  // afresh because FormClose closed it.
  if (query_ == nullptr) {
    query_ = NewStatQuery();
    query_->SetSql(SqlLines());
    // The filter works on the grouped result rather than in the SQL, so it can name the count's
    // alias.
    query_->SetResultFilter(desc_.Filter);
    DataSource1->SetDataSet(&query_->Result());
  }
  // The share members show the number of records in the table itself, so this count doesn't depend
  // on the query.
  if (desc_.ShareTable != nullptr) WriteRecordCount(*(DataModule2->*desc_.ShareTable), Label2);
  query_->Open();
  // Read after Open, because the rows exist only then. This is the number of distinct values:
  // records holding A, A and B give two rows, so the label shows 2, not 3.
  if (desc_.ShareTable == nullptr) {
    Label2->SetCaption(plat::os::Utf8ToUtf16(std::to_string(query_->Result().RecordCount())));
  }
}

void TDistributionForm::FormClose() {
  // The query is null if the window closes before FormShow has made one. Closing ends the result
  // but keeps the object, its SQL and its filter for the next show.
  if (query_ != nullptr) query_->Close();
}

// Closing the form raises OnClose, and so FormClose closes the query.
void TDistributionForm::BitBtn1Click() { Close(); }

}  // namespace app
