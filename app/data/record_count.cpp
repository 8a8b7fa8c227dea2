// How many records a table shows.
#include "app/data/record_count.h"

#include "engine/components/relation_operations.h"
#include "engine/components/component_errors.h"
#include "platform/os/utf_text.h"
#include "platform/ui/standard_controls.h"

namespace app {

using vaz::components::TVazTable;

int VisibleRecordCount(TVazTable& table) {
  const int count = table.RecordCount();
  // A negative count means the table could not tell, and only then is the slower walk made.
  return count >= 0 ? count : CountOnSecondCursor(table);
}

bool HasVisibleRecords(TVazTable& table) {
  const int count = table.RecordCount();
  // IsEmpty answers without walking the records, which a full count would need.
  return count >= 0 ? count > 0 : !table.IsEmpty();
}

int TableRecordCount(TVazTable& table) {
  table.CheckActive();
  // The raw result goes through CheckEngineResult before it is trusted as a count.
  const int32_t count = vaz::components::VazRltnRecordCount(table.RelationHandle());
  vaz::components::CheckEngineResult(count, table.Database()->Handle(), "Counting records of %s", table.TableName());
  return count;
}

int CountOnSecondCursor(TVazTable& table) {
  table.CheckActive();
  TVazTable second;
  second.SetDatabaseName(table.DatabaseName());
  second.SetTableName(table.TableName());
  second.SetFilterOptions(table.FilterOptions());
  second.SetFilter(table.Filter());
  // The filter is set before Open, so it already holds for the first record.
  second.SetFiltered(table.Filtered());
  second.Open();
  int count = 0;
  // The cost grows with the rows visited; an empty table is at Eof at once and gives 0.
  for (second.First(); !second.Eof(); second.Next()) ++count;
  second.Close();
  return count;
}

void WriteRecordCount(TVazTable& table, plat::ui::TLabel* label) {
  // Returning here also spares the count.
  if (label == nullptr) return;
  label->SetCaption(plat::os::Utf8ToUtf16(std::to_string(VisibleRecordCount(table))));
}

}  // namespace app
