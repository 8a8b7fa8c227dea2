// The calculation session.
#include "app/windows/calculation/calc_session.h"

#include "platform/dataset/field.h"

namespace app {

namespace {

int32_t AzOf(plat::dataset::TDataSet& table) { return table.FieldByName("AZ")->AsInteger(); }

}  // namespace

TCalcSession::TCalcSession(TRunTimeRandom random) : random_(std::move(random)) {}

std::string SessionFilterText(int32_t id) { return "AZ = '" + std::to_string(id) + "'"; }

void FilterToSession(TVazTable& work, int32_t id) {
  work.SetFilter("");
  work.SetFiltered(false);
  work.SetFilter(SessionFilterText(id));
  // The record filter admits the same rows as the filter text; it keeps the
  // session's rows apart while the table component leaves the text to it.
  work.SetOnFilterRecord([id](plat::dataset::TDataSet* dataset, bool& accept) { accept = AzOf(*dataset) == id; });
  work.SetFiltered(true);
  if (work.Active()) work.First();
}

bool LocateInteger(TVazTable& table, const char* field, int32_t value) {
  table.CheckBrowseMode();
  const plat::dataset::TBookmark start = table.Bookmark();
  table.DisableControls();
  bool found = false;
  try {
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName(field)->AsInteger() == value) {
        found = true;
        break;
      }
    }
    if (!found && !start.empty()) table.GotoBookmark(start);
  } catch (...) {
    table.EnableControls();
    throw;
  }
  table.EnableControls();
  return found;
}

int32_t TCalcSession::NewCalcSessionId() {
  TVazTable& registry = *DataModule2->tbl_AZ_tmp;
  for (;;) {
    const auto id = static_cast<int32_t>(random_.RandomReseeded(kCalcSessionIdRange));
    registry.Refresh();
    if (!LocateInteger(registry, "AZ", id)) return id;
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
  if (LocateInteger(registry, "AZ", id_)) registry.Delete();
  for (TVazTable* work :
       {DataModule2->tbl_Kalk_Anyag_Alk_tmp, DataModule2->tbl_Kalk_E_Onk_tmp, DataModule2->tbl_Kalk_Jov_ossz_tmp}) {
    work->CheckBrowseMode();
    // Only the session's own rows go, whatever the filter admits.
    work->First();
    while (!work->Eof()) {
      if (AzOf(*work) == id_) {
        work->Delete();
      } else {
        work->Next();
      }
    }
  }
}

}  // namespace app
