// The data module.
#include "app/data/data_module.h"

#include <algorithm>
#include <filesystem>

#include "app/data/data_texts.h"
#include "app/data/record_count.h"
#include "engine/components/component_errors.h"
#include "engine/components/result_codes.h"
#include "platform/os/utf_text.h"
#include "platform/dataset/text.h"
#include "platform/ui/application.h"

namespace app {

// Creates the database component, the tables and their data sources, binds the shared table events
// and opens and closes the whole set. The constructor makes the components first, then the two
// order lists, then the events, because BindEvents walks the opening order; nothing is opened
// until OpenAll. When a table operation fails, its event decides through the Action argument
// whether the operation is retried, abandoned or raised. Posts and deletes lead on to the count
// labels, and moves between records lead to the hooks that windows have added. DataModule2 is the
// shared pointer to the module; the constructor does not set it.
TDataModule2* DataModule2 = nullptr;

namespace {

using plat::dataset::TDataSet;
using plat::ui::Application;

// The database component and the tables are tied together by this text: AddTable gives it to each
// table as its database name, so both must keep using the same constant.
constexpr char kDatabaseName[] = "VazDatabase1";
constexpr int32_t kLockingTimeout = 10;

// Yes/No under "Figyelem:"; true for Yes.
bool AskYes(std::u16string_view question) {
  return Application->MessageBox(std::u16string(question), std::u16string(data_texts::kCaptionAttention),
                                 plat::ui::MB_YESNO) == plat::ui::IDYES;
}

// The engine's reasons that mean another user holds the table or record.
bool IsLockConflict(const plat::dataset::EDatabaseError& error) {
  // The cast gives null for a database error that did not come from the engine, and such an error
  // is then treated as a lock.
  const auto* engine = dynamic_cast<const vaz::components::EVivedAZError*>(&error);
  // Anything the engine did not explain keeps the lock question.
  if (engine == nullptr || engine->Reason() == 0) return true;
  using vaz::components::TVazResultCode;
  // The result code is looked at before the reason, so these two codes count as a lock whatever
  // reason number comes with them.
  if (engine->VazError() == static_cast<int16_t>(TVazResultCode::vrcTableLocked) ||
      engine->VazError() == static_cast<int16_t>(TVazResultCode::vrcAccessNotPossible))
    return true;
  // For example, reason 104 gives true and leads to the lock question, while a reason not listed,
  // such as 1, gives false and the caller handles it as a plain failure.
  switch (engine->Reason()) {
    case 103:  // table still in use
    case 104:  // table locked by another session
    case 105:  // record edited by another user
    case 110:  // locking error
    case 130:  // file in use by another user
    case 170:  // locks on the table
      return true;
    default:
      return false;
  }
}

void RunHooks(const std::vector<TDataModule2::TScrollHook>& hooks, TDataSet* dataset) {
  // An empty hook is skipped, since calling an empty std::function throws. The vector is walked in
  // place, so a hook must not add to or remove from the list that is running it.
  for (const auto& hook : hooks)
    if (hook) hook(dataset);
}

}  // namespace

TDataModule2::TDataModule2() {
  SetName("DataModule2");
  // The module passes itself as owner to the database, the tables and the sources, and its
  // destructor deletes none of them itself.
  VazDatabase1 = new TVazDatabase(this);
  VazDatabase1->SetName(kDatabaseName);
  VazDatabase1->SetDatabaseName(kDatabaseName);
  VazDatabase1->SetDatabaseType(vaz::components::dbtDirectory);
  // The database is opened shared and writable, so another user can hold a table or record; the
  // retry questions of the error events depend on this.
  VazDatabase1->SetExclusive(false);
  VazDatabase1->SetReadOnly(false);
  VazDatabase1->SetFlushMode(vaz::components::tfmDefault);
  VazDatabase1->SetIndexPageSize(4096);
  VazDatabase1->SetBlobBlockSize(512);

  // In the order the module declares them.
  tbl_T_Termek = AddTable("tbl_T_Termek", "T_Termek", "MEGNEV");
  tbl_Config = AddTable("tbl_Config", "Config", "A");
  tbl_T_Term_Me = AddTable("tbl_T_Term_Me", "T_Term_Me", "MEEGYS");
  tbl_T_Term_Tip = AddTable("tbl_T_Term_Tip", "T_Term_Tip", "TIP");
  tbl_Anyag_Alk = AddTable("tbl_Anyag_Alk", "Anyag_Alk", "CIKKSZ");
  // Component and table names are not always alike: this one works on Any_tip, tbl_HInaplo on
  // Hinapl and tbl_Nevnap on Nevn. TableByName looks for the table name, not the component name.
  tbl_T_Anyag_Tip = AddTable("tbl_T_Anyag_Tip", "Any_tip", "TIP");
  tbl_E_Onkolts = AddTable("tbl_E_Onkolts", "E_Onkolts", "AZON");
  tbl_E_Onkolts_Tip = AddTable("tbl_E_Onkolts_Tip", "E_Onkolts_Tip", "TIP");
  tbl_Jov_ossz = AddTable("tbl_Jov_ossz", "Jov_ossz", "AZON");
  tbl_Jov_ossz_tip = AddTable("tbl_Jov_ossz_tip", "Jov_ossz_tip", "TIP");
  tbl_Kalk = AddTable("tbl_Kalk", "Kalk", "TCIKKSZ");
  tbl_Kalk_Anyag_Alk = AddTable("tbl_Kalk_Anyag_Alk", "Kalk_Anyag_alk", "TCIKKSZ");
  tbl_Kalk_E_Onk = AddTable("tbl_Kalk_E_Onk", "Kalk_E_Onk", "TCIKKSZ");
  tbl_Kalk_Jov_ossz = AddTable("tbl_Kalk_Jov_ossz", "Kalk_Jov_ossz", "TCIKKSZ");
  // The empty third argument leaves this table and the next three without a named index.
  tbl_Kalk_Anyag_Alk_tmp = AddTable("tbl_Kalk_Anyag_Alk_tmp", "Kalk_Anyag_alk_tmp", "");
  tbl_Kalk_E_Onk_tmp = AddTable("tbl_Kalk_E_Onk_tmp", "Kalk_E_Onk_tmp", "");
  tbl_Kalk_Jov_ossz_tmp = AddTable("tbl_Kalk_Jov_ossz_tmp", "Kalk_Jov_ossz_tmp", "");
  tbl_AZ_tmp = AddTable("tbl_AZ_tmp", "AZ_tmp", "");
  tbl_HInaplo = AddTable("tbl_HInaplo", "Hinapl", "DAT");
  tbl_Nevnap = AddTable("tbl_Nevnap", "Nevn", "DAT");
  tbl_Stat_tmp = AddTable("tbl_Stat_tmp", "Stat_tmp", "SZOV");
  tbl_M_naplo = AddTable("tbl_M_naplo", "M_naplo", "DAT");

  // Config and AZ_tmp get no data source; the other twenty tables have one each.
  dsr_T_Termek = AddSource("dsr_T_Termek", tbl_T_Termek);
  dsr_T_Term_Me = AddSource("dsr_T_Term_Me", tbl_T_Term_Me);
  dsr_T_Term_Tip = AddSource("dsr_T_Term_Tip", tbl_T_Term_Tip);
  dsr_Anyag_Alk = AddSource("dsr_Anyag_Alk", tbl_Anyag_Alk);
  dsr_T_Anyag_Tip = AddSource("dsr_T_Anyag_Tip", tbl_T_Anyag_Tip);
  dsr_E_Onkolts = AddSource("dsr_E_Onkolts", tbl_E_Onkolts);
  dsr_E_Onkolts_Tip = AddSource("dsr_E_Onkolts_Tip", tbl_E_Onkolts_Tip);
  dsr_Jov_ossz = AddSource("dsr_Jov_ossz", tbl_Jov_ossz);
  dsr_Jov_ossz_tip = AddSource("dsr_Jov_ossz_tip", tbl_Jov_ossz_tip);
  dsr_Kalk = AddSource("dsr_Kalk", tbl_Kalk);
  dsr_Kalk_Anyag_Alk = AddSource("dsr_Kalk_Anyag_Alk", tbl_Kalk_Anyag_Alk);
  dsr_Kalk_E_Onk = AddSource("dsr_Kalk_E_Onk", tbl_Kalk_E_Onk);
  dsr_Kalk_Jov_ossz = AddSource("dsr_Kalk_Jov_ossz", tbl_Kalk_Jov_ossz);
  dsr_Kalk_Anyag_Alk_tmp = AddSource("dsr_Kalk_Anyag_Alk_tmp", tbl_Kalk_Anyag_Alk_tmp);
  dsr_Kalk_E_Onk_tmp = AddSource("dsr_Kalk_E_Onk_tmp", tbl_Kalk_E_Onk_tmp);
  dsr_Kalk_Jov_ossz_tmp = AddSource("dsr_Kalk_Jov_ossz_tmp", tbl_Kalk_Jov_ossz_tmp);
  dsr_HInaplo = AddSource("dsr_HInaplo", tbl_HInaplo);
  dsr_Nevnap = AddSource("dsr_Nevnap", tbl_Nevnap);
  dsr_Stat_tmp = AddSource("dsr_Stat_tmp", tbl_Stat_tmp);
  dsr_M_naplo = AddSource("dsr_M_naplo", tbl_M_naplo);
  DataSource1 = AddSource("DataSource1", nullptr);

  // The three line tables follow the current calculation.
  for (TVazTable* detail : {tbl_Kalk_Anyag_Alk, tbl_Kalk_E_Onk, tbl_Kalk_Jov_ossz}) {
    // The field names differ on the two sides: TCIKKSZ in Kalk is matched with T_CIKKSZ in the
    // line tables. With Kalk on a record whose TCIKKSZ is "A1", they show only the rows whose
    // T_CIKKSZ is "A1".
    detail->SetMasterSource(dsr_Kalk);
    detail->SetMasterFields("TCIKKSZ");
    detail->SetDetailFields("T_CIKKSZ");
  }

  // This list serves for more than opening: BindEvents and TableByName walk it too, so a table
  // left out would get no retry questions and could not be found by name. Kalk stands before the
  // three line tables that follow it.
  opening_order_ = {tbl_Config,          tbl_T_Termek,          tbl_T_Term_Me,     tbl_T_Term_Tip,
                    tbl_Anyag_Alk,       tbl_T_Anyag_Tip,       tbl_E_Onkolts,     tbl_E_Onkolts_Tip,
                    tbl_Jov_ossz,        tbl_Jov_ossz_tip,      tbl_Kalk,          tbl_Kalk_Anyag_Alk,
                    tbl_Kalk_E_Onk,      tbl_Kalk_Jov_ossz,     tbl_Kalk_Anyag_Alk_tmp, tbl_Kalk_E_Onk_tmp,
                    tbl_Kalk_Jov_ossz_tmp, tbl_HInaplo,         tbl_Nevnap,        tbl_AZ_tmp,
                    tbl_M_naplo,         tbl_Stat_tmp};
  // As the opening order, but AZ_tmp closes before the diary and name days.
  closing_order_ = opening_order_;
  // AZ_tmp goes from twentieth place to eighteenth, just before Hinapl; the other tables keep
  // their relative order. Both tables must be in the list, because erasing at an end iterator is
  // undefined.
  closing_order_.erase(std::find(closing_order_.begin(), closing_order_.end(), tbl_AZ_tmp));
  closing_order_.insert(std::find(closing_order_.begin(), closing_order_.end(), tbl_HInaplo), tbl_AZ_tmp);
  // Must come after the tables are made and opening_order_ is filled, since the handlers are
  // assigned through both.
  BindEvents();
  DataModuleCreate();
}

TDataModule2::~TDataModule2() {
  // The global is cleared only when it points to this object, so destroying another instance
  // leaves it alone.
  if (DataModule2 == this) DataModule2 = nullptr;
}

TVazTable* TDataModule2::AddTable(const char* component, const char* table_name, const char* index_name) {
  auto* table = new TVazTable(this);
  table->SetName(component);
  table->SetDatabaseName(kDatabaseName);
  table->SetTableName(table_name);
  table->SetIndexName(index_name);
  return table;
}

TDataModule2::TDataSource* TDataModule2::AddSource(const char* component, TVazTable* table) {
  auto* source = new TDataSource(this);
  source->SetName(component);
  // Without a table the source stays unbound, as DataSource1 does.
  if (table != nullptr) source->SetDataSet(table);
  return source;
}

void TDataModule2::BindEvents() {
  // Hinapl, Nevn, Stat_tmp and M_naplo let their errors through.
  for (TVazTable* table : opening_order_) {
    if (table == tbl_HInaplo || table == tbl_Nevnap || table == tbl_Stat_tmp || table == tbl_M_naplo) continue;
    // The handlers capture this module by pointer, so it must outlive any table operation that can
    // raise one of these events.
    table->OnDeleteError = [this](TDataSet* d, EDatabaseError& e, TDataAction& a) { tbl_ConfigDeleteError(d, e, a); };
    table->OnEditError = [this](TDataSet* d, EDatabaseError& e, TDataAction& a) { tbl_ConfigEditError(d, e, a); };
    table->OnPostError = [this](TDataSet* d, EDatabaseError& e, TDataAction& a) { tbl_ConfigPostError(d, e, a); };
  }
  for (TVazTable* table : {tbl_T_Termek, tbl_T_Term_Me, tbl_T_Term_Tip, tbl_Anyag_Alk, tbl_T_Anyag_Tip,
                           tbl_E_Onkolts_Tip, tbl_Jov_ossz_tip})
    table->BeforeDelete = [this](TDataSet* d) { tbl_T_TermekBeforeDelete(d); };

  // A list table's count handler serves its post and its delete.
  const std::pair<TVazTable*, void (TDataModule2::*)(TDataSet*)> list_counts[] = {
      {tbl_T_Term_Tip, &TDataModule2::tbl_T_Term_TipAfterPost},
      {tbl_T_Term_Me, &TDataModule2::tbl_T_Term_MeAfterPost},
      {tbl_T_Anyag_Tip, &TDataModule2::tbl_T_Anyag_TipAfterPost},
      {tbl_E_Onkolts_Tip, &TDataModule2::tbl_E_Onkolts_TipAfterPost},
      {tbl_Jov_ossz_tip, &TDataModule2::tbl_Jov_ossz_tipAfterPost},
  };
  for (const auto& [table, handler] : list_counts) {
    // The member pointer is captured by value because list_counts is local and gone when the event
    // fires. The next line copies the finished handler, so a delete in T_Term_Tip also ends in
    // tbl_T_Term_TipAfterPost.
    table->AfterPost = [this, handler](TDataSet* d) { (this->*handler)(d); };
    table->AfterDelete = table->AfterPost;
  }
  // These two tables have a handler for the delete only; a post in them writes no count from here.
  tbl_T_Termek->AfterDelete = [this](TDataSet* d) { tbl_T_TermekAfterDelete(d); };
  tbl_Anyag_Alk->AfterDelete = [this](TDataSet* d) { tbl_Anyag_AlkAfterDelete(d); };
  tbl_T_Termek->BeforeEdit = [this](TDataSet* d) { tbl_T_TermekBeforeEdit(d); };
  tbl_Anyag_Alk->BeforeEdit = [this](TDataSet* d) { tbl_Anyag_AlkBeforeEdit(d); };

  tbl_Anyag_Alk->AfterScroll = [this](TDataSet* d) { tbl_Anyag_AlkAfterScroll(d); };
  tbl_E_Onkolts->AfterScroll = [this](TDataSet* d) { tbl_E_OnkoltsAfterScroll(d); };
  tbl_Jov_ossz->AfterScroll = [this](TDataSet* d) { tbl_Jov_osszAfterScroll(d); };
  tbl_Kalk->AfterScroll = [this](TDataSet* d) { tbl_KalkAfterScroll(d); };
}

void TDataModule2::DataModuleCreate() {
  // The path is read once, while the constructor runs, so the program must already stand in the
  // data directory when the module is made; a later change of directory does not alter this text.
  VazDatabase1->SetLocation(std::filesystem::current_path().string());
  VazDatabase1->SetLockingTimeout(kLockingTimeout);
}

TVazTable* TDataModule2::TableByName(std::string_view table_name) const {
  // Returns the first table whose name matches; callers must be ready for null.
  for (TVazTable* table : opening_order_)
    if (plat::dataset::SameText(table->TableName(), table_name)) return table;
  return nullptr;
}

void TDataModule2::OpenAll() {
  // The database is opened before its tables, and CloseAll goes the other way, closing it after
  // the last table.
  VazDatabase1->Open();
  for (TVazTable* table : opening_order_) table->Open();
}

void TDataModule2::CloseAll() {
  for (TVazTable* table : closing_order_) table->Close();
  VazDatabase1->Close();
}

// ---- the retry questions ------------------------------------------------------------------

void TDataModule2::tbl_ConfigDeleteError(TDataSet*, EDatabaseError& E, TDataAction& Action) {
  // Only another user's lock is worth the retry question; any other failure
  // (a full disk) is raised, so the user reads the engine's own words and
  // the record visibly stays.
  if (!IsLockConflict(E)) {
    // The busy cursor is taken back on the two paths that give up the delete; on a retry it is
    // left as it is, because the work goes on.
    plat::ui::Screen->SetCursor(plat::ui::TCursor::crDefault);
    Action = plat::dataset::daFail;
    return;
  }
  if (AskYes(data_texts::kDeleteRetry)) {
    Action = plat::dataset::daRetry;
    return;
  }
  plat::ui::Screen->SetCursor(plat::ui::TCursor::crDefault);
  Action = plat::dataset::daAbort;
}

void TDataModule2::tbl_ConfigEditError(TDataSet*, EDatabaseError&, TDataAction& Action) {
  // The error is not examined here: the same question is asked whatever stopped the edit, and No
  // abandons it without a further message.
  Action = AskYes(data_texts::kEditRetry) ? plat::dataset::daRetry : plat::dataset::daAbort;
}

void TDataModule2::tbl_ConfigPostError(TDataSet*, EDatabaseError& E, TDataAction& Action) {
  if (IsLockConflict(E)) {
    Action = AskYes(data_texts::kPostRetry) ? plat::dataset::daRetry : plat::dataset::daAbort;
    return;
  }
  // Not a lock: the engine's own words say what failed.
  const std::u16string text = std::u16string(data_texts::kPostFailed) + u"\n\n" + plat::os::Utf8ToUtf16(E.what()) +
                              u"\n\n" + std::u16string(data_texts::kPostFailedRetry);
  // The box shows three paragraphs: that the post failed, the engine's message, and the question.
  // Yes posts the record again, so the user can first remove the cause, such as a full disk.
  const bool retry = Application->MessageBox(text, std::u16string(data_texts::kCaptionErrorHappened),
                                             plat::ui::MB_YESNO | plat::ui::MB_ICONERROR) == plat::ui::IDYES;
  Action = retry ? plat::dataset::daRetry : plat::dataset::daAbort;
}

void TDataModule2::tbl_T_TermekBeforeDelete(TDataSet*) {
  // Abort leaves by an exception, which stops the delete before the record is touched; a plain
  // return lets it go ahead.
  if (!AskYes(data_texts::kDeleteConfirm)) plat::dataset::Abort();
}

// ---- the count writers --------------------------------------------------------------------

void TDataModule2::RefreshAndWriteCount(TVazTable& table, plat::ui::TLabel* label) {
  // The refresh comes first so that the count is taken from the table's current state. The
  // handlers of T_Termek and Anyag_Alk write their count without it.
  table.Refresh();
  WriteRecordCount(table, label);
}

// The dataset argument is ignored here and in the other count writers: each is tied to its own
// table and label. Their labels are read when the event fires, so CountLabels may be filled after
// the events are bound.
void TDataModule2::tbl_T_Term_TipAfterPost(TDataSet*) { RefreshAndWriteCount(*tbl_T_Term_Tip, CountLabels.Form4); }

void TDataModule2::tbl_T_Term_MeAfterPost(TDataSet*) { RefreshAndWriteCount(*tbl_T_Term_Me, CountLabels.Form5); }

void TDataModule2::tbl_T_Anyag_TipAfterPost(TDataSet*) { RefreshAndWriteCount(*tbl_T_Anyag_Tip, CountLabels.Form7); }

void TDataModule2::tbl_E_Onkolts_TipAfterPost(TDataSet*) { RefreshAndWriteCount(*tbl_E_Onkolts_Tip, CountLabels.Form13); }

void TDataModule2::tbl_Jov_ossz_tipAfterPost(TDataSet*) { RefreshAndWriteCount(*tbl_Jov_ossz_tip, CountLabels.Form15); }

void TDataModule2::tbl_T_TermekAfterDelete(TDataSet*) { WriteRecordCount(*tbl_T_Termek, CountLabels.Form9); }

void TDataModule2::tbl_Anyag_AlkAfterDelete(TDataSet*) { WriteRecordCount(*tbl_Anyag_Alk, CountLabels.Form11); }

// ---- the keepers of the old key -----------------------------------------------------------

void TDataModule2::tbl_T_TermekBeforeEdit(TDataSet*) {
  // Read before editing starts, so the fields still hold the stored values. If CIKKSZ is changed
  // from "A1" to "B2", v_tcikksz still says "A1" at the post, and the old key can be found by it.
  // Nothing here clears the texts afterwards.
  v_tcikksz = tbl_T_Termek->FieldByName("CIKKSZ")->AsString();
  v_tmegnev = tbl_T_Termek->FieldByName("MEGNEV")->AsString();
}

void TDataModule2::tbl_Anyag_AlkBeforeEdit(TDataSet*) {
  // Anyag_Alk has its own pair of texts, so an edit in one table does not overwrite the old key
  // kept for the other.
  v_acikksz = tbl_Anyag_Alk->FieldByName("CIKKSZ")->AsString();
  v_amegnev = tbl_Anyag_Alk->FieldByName("MEGNEV")->AsString();
}

// ---- the scroll handlers ------------------------------------------------------------------

void TDataModule2::tbl_Anyag_AlkAfterScroll(TDataSet* DataSet) { RunHooks(AnyagAlkScrollHooks, DataSet); }
// Each scroll handler reads its list anew at every move, so a hook added later takes part from the
// next scroll on; with an empty list nothing happens.
void TDataModule2::tbl_E_OnkoltsAfterScroll(TDataSet* DataSet) { RunHooks(EOnkoltsScrollHooks, DataSet); }
void TDataModule2::tbl_Jov_osszAfterScroll(TDataSet* DataSet) { RunHooks(JovOsszScrollHooks, DataSet); }
void TDataModule2::tbl_KalkAfterScroll(TDataSet* DataSet) { RunHooks(KalkScrollHooks, DataSet); }

}  // namespace app
