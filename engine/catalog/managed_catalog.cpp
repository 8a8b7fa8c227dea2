// The managed catalog: a database that lists its tables in two tables of
// its own, "sys_UserTables" (relation index 1 while open: name, file name,
// password) and "sys_UserColumns" (index 2: one row per column of a listed
// table). Names are written wide, so no character of a table name is lost,
// and compared by the engine's collation wherever a row is looked up.
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

constexpr TVazRltnIdx kUserTablesIdx = 1;
constexpr TVazRltnIdx kUserColumnsIdx = 2;

// The first column of a stored record; older catalogs keep it as an ANSI
// string.
std::u16string FirstColumnText(TVazRelation& relation, const void* buffer) {
  std::u16string text;
  if (relation.GetDataType(1) == ctWideString) {
    relation.GetWideString(buffer, 1, text);
  } else {
    std::string ansi;
    relation.GetAnsiString(buffer, 1, ansi);
    text = AnsiToWide(ansi);
  }
  return text;
}

// Posts the pending row; on a failure the row is dropped.
int16_t PostRow(TVazAccessor& accessor) {
  const int16_t r = accessor.Post();
  if (r < 0) accessor.Cancel();
  return r;
}

}  // namespace

bool TVazCatalog::IsSystemFileName(std::u16string_view path) {
  std::u16string dir, name, ext;
  SplitFileName(path, dir, name, ext);
  const std::u16string file = name + ext;
  return file.size() >= 4 && CollateCompareText(std::u16string_view(file).substr(0, 4), u"sys_") == 0;
}

TVazRltnIdx TVazCatalog::AddTable(const std::u16string& table_file_name, const std::u16string& key, uint16_t rights,
                                  bool force) {
  const TVazRltnIdx idx = OpenTable(table_file_name, key, rights, true, force, false);
  if (idx <= 0) return idx;
  if (auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(idx))) RegisterTable(*table);
  return idx;
}

std::vector<int32_t> TVazCatalog::FindRegisteredRows(TVazRltnIdx rltn_idx, std::u16string_view name) {
  std::vector<int32_t> rows;
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr || relation->ColumnCount() < 1 || relation->WaitRead() < 0) return rows;
  std::vector<uint8_t> buffer(static_cast<size_t>(relation->RecordSize()), 0);
  for (int32_t rec_no = relation->GetFirstRecordNo(); rec_no > 0; rec_no = relation->GetNextRecordNo(rec_no)) {
    if (relation->ReadRecord(rec_no, buffer.data()) < 0) break;
    if (CollateCompareText(FirstColumnText(*relation, buffer.data()), name) == 0) rows.push_back(rec_no);
  }
  relation->EndRead();
  return rows;
}

bool TVazCatalog::IsRegisteredTable(const std::u16string& name) {
  return !FindRegisteredRows(kUserTablesIdx, name).empty();
}

int16_t TVazCatalog::RegisterTable(TVazBaseTable& table) {
  CloseInformationTables();
  if (FManagementLevel != tmlManaged) return 0;
  const std::u16string name = table.StdName();
  if (IsSystemFileName(table.FileName()) || IsRegisteredTable(name)) return 0;
  TVazAccessor* tables = GetAccessor(kUserTablesIdx);
  TVazAccessor* columns = GetAccessor(kUserColumnsIdx);
  if (tables == nullptr || columns == nullptr) return 0;
  int16_t r = tables->Append();
  if (r < 0) return r;
  tables->SetAsStringW(1, name, false);
  tables->SetAsStringW(2, table.FileName(), false);
  tables->SetAsStringW(3, table.Key(), false);
  if ((r = PostRow(*tables)) < 0) return r;
  for (int16_t f = 1; f <= table.ColumnCount(); ++f) {
    if ((r = columns->Append()) < 0) return r;
    columns->SetAsStringW(1, name, false);
    columns->SetAsStringW(2, table.GetFieldName(f), false);
    columns->SetAsStringW(3, Utf8ToUtf16(std::to_string(table.GetDataType(f))), false);
    if ((r = PostRow(*columns)) < 0) return r;
  }
  return 0;
}

int16_t TVazCatalog::UnregisterTable(const std::u16string& name) {
  CloseInformationTables();
  if (FManagementLevel != tmlManaged) return 0;
  // A deletion may move another record into the freed place, so each row
  // is looked up afresh.
  auto delete_rows = [&](TVazRltnIdx rltn_idx, bool all) -> int16_t {
    TVazAccessor* accessor = GetAccessor(rltn_idx);
    if (accessor == nullptr) return 0;
    for (;;) {
      const std::vector<int32_t> rows = FindRegisteredRows(rltn_idx, name);
      if (rows.empty()) return 0;
      int16_t r = accessor->GotoRecord(rows.front());
      if (r >= 0) r = accessor->DeleteRecord();
      if (r < 0) return r;
      if (!all) return 0;
    }
  };
  const int16_t r = delete_rows(kUserTablesIdx, false);
  const int16_t c = delete_rows(kUserColumnsIdx, true);
  return r < 0 ? r : c;
}

int16_t TVazCatalog::RenameRegisteredTable(const std::u16string& old_name, const std::u16string& new_name) {
  CloseInformationTables();
  if (FManagementLevel != tmlManaged) return 0;
  auto rename_rows = [&](TVazRltnIdx rltn_idx, bool all) -> int16_t {
    TVazAccessor* accessor = GetAccessor(rltn_idx);
    if (accessor == nullptr) return 0;
    for (int32_t rec_no : FindRegisteredRows(rltn_idx, old_name)) {
      int16_t r = accessor->GotoRecord(rec_no);
      if (r >= 0) r = accessor->Edit();
      if (r < 0) return r;
      accessor->SetAsStringW(1, new_name, false);
      if ((r = PostRow(*accessor)) < 0) return r;
      if (!all) break;
    }
    return 0;
  };
  const int16_t r = rename_rows(kUserTablesIdx, false);
  const int16_t c = rename_rows(kUserColumnsIdx, true);
  return r < 0 ? r : c;
}

}  // namespace vaz
