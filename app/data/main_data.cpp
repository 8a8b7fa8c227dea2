// The tables of a data directory through the catalog.
#include "app/data/main_data.h"

#include <string>

#include "app/data/data_directory.h"
#include "app/data/table_schemas.h"
#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/storage/base_table.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

// AZ_tmp closes before Hinapl and Nevn but opens after them; otherwise this matches the order of
// TableSchemas. Close looks the names up in the catalog, so each must be spelled as in the schema.
// A name left out would compile and leave an empty entry.
constexpr std::string_view kClosingOrder[kTableCount] = {
    "Config",        "T_Termek",          "T_Term_Me",      "T_Term_Tip",        "Anyag_Alk",          "Any_tip",
    "E_Onkolts",     "E_Onkolts_Tip",     "Jov_ossz",       "Jov_ossz_tip",      "Kalk",               "Kalk_Anyag_alk",
    "Kalk_E_Onk",    "Kalk_Jov_ossz",     "Kalk_Anyag_alk_tmp", "Kalk_E_Onk_tmp", "Kalk_Jov_ossz_tmp", "AZ_tmp",
    "Hinapl",        "Nevn",              "M_naplo",        "Stat_tmp",
};

}  // namespace

// The array has no end marker; callers stop at kTableCount.
const std::string_view* TableClosingOrder() { return kClosingOrder; }

TDirectoryTables::TDirectoryTables(std::filesystem::path dir) : dir_(std::move(dir)) {}

TDirectoryTables::~TDirectoryTables() { Close(); }

void TDirectoryTables::Open() {
  // A session left by an earlier Open is used again, so a call after a failure goes on with the
  // tables still closed.
  if (session_ == nullptr) session_ = std::make_unique<TDataDirectorySession>(dir_);
  vaz::TVazCatalog& catalog = session_->Catalog();
  for (const TTableSchema& table : TableSchemas()) {
    const std::u16string name = plat::os::Utf8ToUtf16(table.Name);
    if (catalog.FindRltnIdx(name) > 0) continue;
    // A result of zero or below is a failure. The tables opened before it stay open until Close.
    if (catalog.OpenTable(name, u"", vaz::kAccessRights, true, false, false) <= 0)
      throw EDataDirectory("Cannot open table " + std::string(table.Name) + ": " + session_->LastErrorText());
  }
}

void TDirectoryTables::Close() {
  if (session_ == nullptr) return;
  vaz::TVazCatalog& catalog = session_->Catalog();
  for (int i = 0; i < kTableCount; ++i) {
    // Tables that a failed Open never reached have no positive index here and are passed over.
    const vaz::TVazRltnIdx idx = catalog.FindRltnIdx(plat::os::Utf8ToUtf16(kClosingOrder[i]));
    if (idx > 0) catalog.CloseRelation(idx, true, true);
  }
  // The session goes last because the catalog used above belongs to it. An empty session_ also
  // makes a second Close return at once.
  session_.reset();
}

bool TDirectoryTables::HasRows(std::string_view table) {
  if (session_ == nullptr) return false;
  vaz::TVazCatalog& catalog = session_->Catalog();
  const vaz::TVazRltnIdx idx = catalog.FindRltnIdx(plat::os::Utf8ToUtf16(table));
  if (idx <= 0) return false;
  // The row is looked for through an accessor made for this call; a result of 0 from First counts
  // as a row found.
  vaz::TVazAccessor rows(catalog.GetRelation(idx), u"guard");
  return rows.First() == 0;
}

int TDirectoryTables::OpenTableCount() const {
  if (session_ == nullptr) return 0;
  int count = 0;
  for (const TTableSchema& table : TableSchemas())
    if (session_->Catalog().FindRltnIdx(plat::os::Utf8ToUtf16(table.Name)) > 0) ++count;
  return count;
}

}  // namespace app
