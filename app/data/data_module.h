// The data module: the database component on the data directory, one table
// component and one data source per table, and the table events that every
// window shares. It is made once at start-up and lives for the whole run;
// the main window opens the database and the tables when it is first shown
// and closes them when it closes. Every window reaches the tables only
// through the members below (each table has exactly one component, so its
// index, filter and current record are shared by all windows).
//
// Events, as bound by the constructor:
//   - the retry questions (OnDeleteError, OnEditError, OnPostError) on the
//     18 tables other than Hinapl, Nevn, Stat_tmp and M_naplo; Yes retries,
//     No abandons the operation silently. A post that fails for another
//     reason than a lock (a full disk, a failed write) asks under the
//     engine's message instead; the record stays in editing as typed;
//   - the delete confirmation (BeforeDelete) on T_Termek, T_Term_Me,
//     T_Term_Tip, Anyag_Alk, Any_tip, E_Onkolts_Tip and Jov_ossz_tip;
//   - the count writers: after a post or delete on the five list tables and
//     after a delete on T_Termek and Anyag_Alk the visible record count goes
//     into the label published in CountLabels;
//   - the keepers of the old key (BeforeEdit) of T_Termek and Anyag_Alk;
//   - the AfterScroll handlers of Anyag_Alk, E_Onkolts, Jov_ossz and Kalk,
//     which run the hooks the line and calculation windows add.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"

namespace plat::ui {
class TLabel;
}

namespace app {

using vaz::components::TVazDatabase;
using vaz::components::TVazTable;

// The labels the count writers fill: Label2 of the window that keeps each
// table. Start-up sets them once the windows exist; a null label is skipped.
struct TCountLabels {
  plat::ui::TLabel* Form4 = nullptr;   // product types, T_Term_Tip
  plat::ui::TLabel* Form5 = nullptr;   // quantity units, T_Term_Me
  plat::ui::TLabel* Form7 = nullptr;   // material types, Any_tip
  plat::ui::TLabel* Form13 = nullptr;  // other-cost types, E_Onkolts_Tip
  plat::ui::TLabel* Form15 = nullptr;  // income types, Jov_ossz_tip
  plat::ui::TLabel* Form9 = nullptr;   // product delete window, T_Termek
  plat::ui::TLabel* Form11 = nullptr;  // material delete window, Anyag_Alk
};

class TDataModule2 : public plat::dataset::TComponent {
 public:
  using TDataSet = plat::dataset::TDataSet;
  using TDataSource = plat::dataset::TDataSource;
  using EDatabaseError = plat::dataset::EDatabaseError;
  using TDataAction = plat::dataset::TDataAction;
  // A hook of an AfterScroll handler.
  using TScrollHook = std::function<void(TDataSet*)>;

  // Makes the components and runs DataModuleCreate; nothing is opened.
  TDataModule2();
  ~TDataModule2() override;

  TVazDatabase* VazDatabase1;

  TVazTable* tbl_T_Termek;
  TVazTable* tbl_Config;
  TVazTable* tbl_T_Term_Me;
  TVazTable* tbl_T_Term_Tip;
  TVazTable* tbl_Anyag_Alk;
  TVazTable* tbl_T_Anyag_Tip;
  TVazTable* tbl_E_Onkolts;
  TVazTable* tbl_E_Onkolts_Tip;
  TVazTable* tbl_Jov_ossz;
  TVazTable* tbl_Jov_ossz_tip;
  TVazTable* tbl_Kalk;
  TVazTable* tbl_Kalk_Anyag_Alk;
  TVazTable* tbl_Kalk_E_Onk;
  TVazTable* tbl_Kalk_Jov_ossz;
  TVazTable* tbl_Kalk_Anyag_Alk_tmp;
  TVazTable* tbl_Kalk_E_Onk_tmp;
  TVazTable* tbl_Kalk_Jov_ossz_tmp;
  TVazTable* tbl_AZ_tmp;
  TVazTable* tbl_HInaplo;
  TVazTable* tbl_Nevnap;
  TVazTable* tbl_Stat_tmp;
  TVazTable* tbl_M_naplo;

  TDataSource* dsr_T_Termek;
  TDataSource* dsr_T_Term_Me;
  TDataSource* dsr_T_Term_Tip;
  TDataSource* dsr_Anyag_Alk;
  TDataSource* dsr_T_Anyag_Tip;
  TDataSource* dsr_E_Onkolts;
  TDataSource* dsr_E_Onkolts_Tip;
  TDataSource* dsr_Jov_ossz;
  TDataSource* dsr_Jov_ossz_tip;
  TDataSource* dsr_Kalk;
  TDataSource* dsr_Kalk_Anyag_Alk;
  TDataSource* dsr_Kalk_E_Onk;
  TDataSource* dsr_Kalk_Jov_ossz;
  TDataSource* dsr_Kalk_Anyag_Alk_tmp;
  TDataSource* dsr_Kalk_E_Onk_tmp;
  TDataSource* dsr_Kalk_Jov_ossz_tmp;
  TDataSource* dsr_HInaplo;
  TDataSource* dsr_Nevnap;
  TDataSource* dsr_Stat_tmp;
  TDataSource* dsr_M_naplo;
  // Bound to no dataset.
  TDataSource* DataSource1;

  // CIKKSZ and MEGNEV of the T_Termek record, and of the Anyag_Alk record,
  // as they were when its editing began (UTF-8, as the fields give them).
  std::string v_tcikksz;
  std::string v_tmegnev;
  std::string v_acikksz;
  std::string v_amegnev;

  // Where the count writers write.
  TCountLabels CountLabels;

  // What the AfterScroll handlers run, in the order added: the line
  // windows' previews (Anyag_Alk, E_Onkolts, Jov_ossz) and the totals of
  // the current calculation (Kalk).
  std::vector<TScrollHook> AnyagAlkScrollHooks;
  std::vector<TScrollHook> EOnkoltsScrollHooks;
  std::vector<TScrollHook> JovOsszScrollHooks;
  std::vector<TScrollHook> KalkScrollHooks;

  // The data directory is the current directory at this moment; the record
  // lock is tried for 10 ms.
  void DataModuleCreate();

  // The 22 tables in the order the main window opens them, and in the order
  // it closes them.
  std::span<TVazTable* const> TablesInOpeningOrder() const { return opening_order_; }
  std::span<TVazTable* const> TablesInClosingOrder() const { return closing_order_; }
  // The component of a table by its table name (without regard to case);
  // null when none.
  TVazTable* TableByName(std::string_view table_name) const;
  // Opens the database, then the tables in their opening order; the first
  // failure raises and the tables after it stay closed.
  void OpenAll();
  // Closes the tables in their closing order, then the database.
  void CloseAll();

  // The shared error events: the retry questions.
  void tbl_ConfigDeleteError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  void tbl_ConfigEditError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  void tbl_ConfigPostError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  // The delete confirmation; the seven tables share one.
  void tbl_T_TermekBeforeDelete(TDataSet* DataSet);
  // The count writers.
  void tbl_T_Term_TipAfterPost(TDataSet* DataSet);
  void tbl_T_Term_MeAfterPost(TDataSet* DataSet);
  void tbl_T_Anyag_TipAfterPost(TDataSet* DataSet);
  void tbl_E_Onkolts_TipAfterPost(TDataSet* DataSet);
  void tbl_Jov_ossz_tipAfterPost(TDataSet* DataSet);
  void tbl_T_TermekAfterDelete(TDataSet* DataSet);
  void tbl_Anyag_AlkAfterDelete(TDataSet* DataSet);
  // The keepers of the old key.
  void tbl_T_TermekBeforeEdit(TDataSet* DataSet);
  void tbl_Anyag_AlkBeforeEdit(TDataSet* DataSet);
  // The scroll handlers.
  void tbl_Anyag_AlkAfterScroll(TDataSet* DataSet);
  void tbl_E_OnkoltsAfterScroll(TDataSet* DataSet);
  void tbl_Jov_osszAfterScroll(TDataSet* DataSet);
  void tbl_KalkAfterScroll(TDataSet* DataSet);

 private:
  TVazTable* AddTable(const char* component, const char* table_name, const char* index_name);
  TDataSource* AddSource(const char* component, TVazTable* table);
  // A list table's count writer: the table refreshed, its count written.
  void RefreshAndWriteCount(TVazTable& table, plat::ui::TLabel* label);
  void BindEvents();

  std::vector<TVazTable*> opening_order_;
  std::vector<TVazTable*> closing_order_;
};

// The data module, made once at start-up.
extern TDataModule2* DataModule2;

}  // namespace app
