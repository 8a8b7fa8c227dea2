/*
 * Walks the archive's entry names, takes those that end in the table extension and puts each table
 * through CheckTable inside one exclusive database opened on the folder. A table passes when its
 * columns match the program's schema, its records all read and the engine's check returns no rows.
 * The first failure ends the walk. Exceptions do not leave through either function: they become
 * the finding's text and a false result.
 */
#include "app/windows/maintenance/archive_table_check.h"

#include <exception>
#include <memory>
#include <string_view>

#include "app/data/table_schemas.h"
#include "app/windows/maintenance/data_archive.h"
#include "app/windows/maintenance/maintenance_texts.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/text.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

using vaz::components::TVazDatabase;
using vaz::components::TVazTable;

constexpr std::string_view kTableExtension = ".vazt";
constexpr char kDatabaseName[] = "RestoreCheck";

// Whether the open table has the program's columns for it: the same
// names in the same order, of the same types, text columns of the same
// width. Another table's file under this one's name fails here.
bool HasProgramColumns(const TVazTable& table, const TTableSchema& schema) {
  const plat::dataset::TFieldDefs& defs = table.FieldDefs();
  // Equal counts are settled first, so the loop's index is valid in both lists.
  if (defs.Count() != static_cast<int>(schema.Fields.size())) return false;
  for (int i = 0; i < defs.Count(); ++i) {
    const plat::dataset::TFieldDef& def = *defs.Items(i);
    const TFieldSchema& field = schema.Fields[static_cast<size_t>(i)];
    if (!plat::dataset::SameText(def.Name(), field.Name) || def.DataType() != field.Type) return false;
    if (field.Type == plat::dataset::ftWideString && def.Size() != field.Size) return false;
  }
  return true;
}

// One table opened, read through, checked and closed; false with the finding when it is
// not sound.
bool CheckTable(TVazDatabase& database, const std::string& name, TTableCheckFinding* finding) {
  TVazTable table;
  TVazTable results;
  try {
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(name);
    table.SetReadOnly(true);
    table.Open();
    const TTableSchema* schema = FindTableSchema(name);
    // A table with no schema is reported with the same text as one whose columns differ.
    if (schema == nullptr || !HasProgramColumns(table, *schema)) {
      finding->Table = name;
      finding->Text = plat::os::Utf16ToUtf8(maintenance_texts::kRestoreOtherColumns);
      table.Close();
      return false;
    }
    // Every record reads.
    for (table.First(); !table.Eof(); table.Next()) {
    }
    database.Check(&table, results);
    results.First();
    // The check writes its findings as rows into results, so being at the end right after First()
    // means there are none.
    const bool sound = results.Eof();
    if (!sound) {
      finding->Table = name;
      finding->Text = results.FieldByName("Description")->AsString();
    }
    results.Close();
    table.Close();
    return sound;
  } catch (const std::exception& e) {
    finding->Table = name;
    finding->Text = e.what();
    return false;
  }
}

}  // namespace

bool CheckArchivedTables(const std::string& folder, TTableCheckFinding* finding) {
  TTableCheckFinding found;
  bool sound = true;
  try {
    auto database = std::make_unique<TVazDatabase>();
    database->SetDatabaseName(kDatabaseName);
    database->SetLocation(folder);
    database->SetExclusive(true);
    database->Open();
    for (const std::string_view entry : ArchiveEntryNames()) {
      // Index entries such as "Hinapl!DAT.vazi" are passed over; "Hinapl.vazt" has 11 characters,
      // loses the last 5 and is checked as table "Hinapl".
      if (entry.size() <= kTableExtension.size() || !entry.ends_with(kTableExtension)) continue;
      const std::string name(entry.substr(0, entry.size() - kTableExtension.size()));
      if (!CheckTable(*database, name, &found)) {
        sound = false;
        break;
      }
    }
    database->Close();
  } catch (const std::exception& e) {
    // Still sound here means the exception came from outside a table's check, such as opening the
    // database, so Table stays empty. After a failed table, an exception from Close() must not
    // overwrite that table's finding.
    if (sound) found.Text = e.what();
    sound = false;
  }
  // Written on success too, which clears whatever the caller's finding held before.
  if (finding != nullptr) *finding = found;
  return sound;
}

}  // namespace app
