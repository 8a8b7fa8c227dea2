/*
 * Works on the tables of DataModule2, found by name from two lists that hold the same 22 names in
 * different orders. Tables close before their database and open after it. CloseAllDataTables lets
 * an exception out at once, while OpenAllDataTables tries every name first.
 */
#include "app/windows/maintenance/data_tables.h"

#include <exception>
#include <string_view>

#include "app/data/data_module.h"

namespace app {

namespace {

constexpr std::string_view kClosingOrder[] = {
    "Config",     "Nevn",          "Hinapl",   "AZ_tmp",       "Stat_tmp",           "M_naplo",
    "T_Termek",   "T_Term_Me",     "T_Term_Tip", "Anyag_Alk",  "Any_tip",            "E_Onkolts",
    "E_Onkolts_Tip", "Jov_ossz",   "Jov_ossz_tip", "Kalk",     "Kalk_Anyag_alk",     "Kalk_E_Onk",
    "Kalk_Jov_ossz", "Kalk_Anyag_alk_tmp", "Kalk_E_Onk_tmp", "Kalk_Jov_ossz_tmp",
};

// A new table belongs in both lists; one missing here is not opened again after
// CloseAllDataTables.
constexpr std::string_view kOpeningOrder[] = {
    "Config",       "T_Termek",     "T_Term_Me", "Nevn",           "Hinapl",             "AZ_tmp",
    "T_Term_Tip",   "Anyag_Alk",    "Any_tip",   "E_Onkolts",      "E_Onkolts_Tip",      "Jov_ossz",
    "Jov_ossz_tip", "Kalk",         "Kalk_Anyag_alk", "Kalk_E_Onk", "Kalk_Jov_ossz",     "Kalk_Anyag_alk_tmp",
    "Kalk_E_Onk_tmp", "Kalk_Jov_ossz_tmp", "Stat_tmp", "M_naplo",
};

}  // namespace

void CloseAllDataTables() {
  for (const std::string_view name : kClosingOrder) {
    TVazTable* table = DataModule2->TableByName(name);
    table->Close();
    table->SetFilter("");
    table->SetFiltered(false);
  }
  DataModule2->VazDatabase1->Close();
}

void OpenAllDataTables() {
  // Stands outside the try: when the database itself fails to open, its exception leaves at once
  // and no table is tried.
  DataModule2->VazDatabase1->Open();
  // A table that cannot open (its file lost) keeps none of the others
  // closed; the first failure is raised once all were tried.
  std::exception_ptr first_failure;
  for (const std::string_view name : kOpeningOrder) {
    try {
      DataModule2->TableByName(name)->Open();
    } catch (...) {
      // With tables 3 and 7 failing, the error of 3 is raised and that of 7 is dropped.
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

std::string DataDirectoryOfModule() {
  std::string dir = DataModule2->VazDatabase1->Location();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace app
