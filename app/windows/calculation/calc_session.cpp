// The calculation session.
#include "app/windows/calculation/calc_session.h"

#include "app/data/record_count.h"
#include "platform/dataset/field.h"

namespace app {

TCalcSession::TCalcSession(TRunTimeRandom random) : random_(std::move(random)) {}

std::string SessionFilterText(int32_t id) { return "AZ = '" + std::to_string(id) + "'"; }

void FilterToSession(TVazTable& work, int32_t id) {
  work.SetFilter("");
  work.SetFiltered(false);
  work.SetFilter(SessionFilterText(id));
  work.SetFiltered(true);
}

int32_t TCalcSession::NewCalcSessionId() {
  TVazTable& registry = *DataModule2->tbl_AZ_tmp;
  for (;;) {
    const auto id = static_cast<int32_t>(random_.RandomReseeded(kCalcSessionIdRange));
    registry.Refresh();
    if (!registry.Locate("AZ", plat::dataset::Variant(id), 0)) return id;
  }
}

void TCalcSession::StartCalcSession() {
  id_ = NewCalcSessionId();
  TVazTable& registry = *DataModule2->tbl_AZ_tmp;
  registry.Insert();
  try {
    registry.FieldByName("AZ")->SetAsInteger(id_);
    registry.Post();
  } catch (...) {
    if (registry.State() == plat::dataset::dsInsert) registry.Cancel();
    throw;
  }
  for (TVazTable* work :
       {DataModule2->tbl_Kalk_Anyag_Alk_tmp, DataModule2->tbl_Kalk_E_Onk_tmp, DataModule2->tbl_Kalk_Jov_ossz_tmp})
    FilterToSession(*work, id_);
}

void TCalcSession::ReleaseCalcSession() {
  if (id_ < 0) return;
  // The registration is found by its id: the cursor of AZ_tmp may have
  // moved since the start (another session's refresh or draw).
  TVazTable& registry = *DataModule2->tbl_AZ_tmp;
  registry.Refresh();
  if (registry.Locate("AZ", plat::dataset::Variant(id_), 0)) registry.Delete();
  // The filter text selects the session's rows; other copies may have
  // changed the work tables since the rows were last read.
  for (TVazTable* work :
       {DataModule2->tbl_Kalk_Anyag_Alk_tmp, DataModule2->tbl_Kalk_E_Onk_tmp, DataModule2->tbl_Kalk_Jov_ossz_tmp}) {
    work->Refresh();
    if (HasVisibleRecords(*work)) work->DeleteAll();
  }
}

}  // namespace app
