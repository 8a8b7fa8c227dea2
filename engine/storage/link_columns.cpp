// Link and Relation columns. A Link column holds the record id of one record
// of another open table of the session; a Relation column stores nothing in
// the record and keeps its values as pairs of record ids in an auxiliary
// table (column 1: the owner's record, column 2: the related record). Both
// are read and written as the key text of the other record in its table's
// id index; a key that names no record there makes one.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/relation.h"
#include "engine/storage/relation_registry.h"

namespace vaz {
namespace {

constexpr char16_t kItemSeparator = u'/';
constexpr char16_t kKeyPartSeparator = u',';
// The index of an auxiliary table that can tell whether a pair is stored.
constexpr TVazIndexNo kPairIndexNo = 3;
constexpr int16_t kErrNotOfRequiredType = 162;
constexpr int16_t kErrTableNotFound = 88;
constexpr int16_t kErrNoRecordIdColumn = 64;
constexpr int16_t kErrRecordIdUndefined = 145;
constexpr int16_t kErrRelationTableNotOpen = 154;
constexpr int16_t kErrIndexNotOpened = 12;
constexpr int16_t kErrInvalidRelationTable = 190;

// The relation at rltn_idx of the session, nil unless it is registered and
// active there.
TVazRelation* OpenSessionRelation(const TVazServices& services, TVazRltnIdx rltn_idx) {
  const TRelationList* list = RelationList();
  if (rltn_idx <= 0 || list == nullptr || !list->IsValidRelation(services.SessionHdl(), rltn_idx)) return nullptr;
  return list->GetSessionRelation(services.SessionHdl(), rltn_idx);
}

// Holds a relation's read lock for a scope.
class TReadScope {
 public:
  explicit TReadScope(TVazRelation& relation) : relation_(relation), result_(relation.WaitRead()) {}
  ~TReadScope() {
    if (result_ >= 0) relation_.EndRead();
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;
  int16_t Result() const { return result_; }

 private:
  TVazRelation& relation_;
  int16_t result_;
};

// FindIdInfo under the read lock, so that the index is not searched while
// another process changes it.
int32_t FindIdLocked(TVazRelation& table, std::u16string_view key_text, int16_t& match_kind) {
  match_kind = 0;
  const TReadScope lock(table);
  if (lock.Result() < 0) return lock.Result();
  return table.FindIdInfo(key_text, match_kind);
}

// Appends to `table` a record whose id-index key is key_text and returns
// its record id, or a negative error. With init_record the record starts
// as InitRecord makes it; otherwise it starts zero-filled and gets its id
// once the key is in. An id drawn for a record that is not appended, or
// that the key replaces, is given back.
int32_t AppendKeyedRecord(TVazRelation& table, std::u16string_view key_text, bool init_record) {
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()), 0);
  const TVazIndexNo id_index_no = table.IdIndexNo();
  int32_t drawn_id = 0;
  auto fail = [&](int32_t result) {
    if (drawn_id > 0) table.CancelAutoNum(drawn_id);
    return result;
  };
  if (init_record) {
    const int16_t r = table.InitRecord(record.data(), true);
    if (r < 0) return r;
    table.GetRecordId(record.data(), drawn_id);
  }
  const TVazSortDef* id_def = table.OpenIndexDef(id_index_no);
  if (id_def == nullptr) {
    const TVazIndexFile* id_index = table.GetIndexFile(id_index_no);
    const std::u16string name = id_index != nullptr ? id_index->Name() : table.StdName();
    return fail(table.Services()->SetLastError(kErrIndexNotOpened, FormatArgs{FormatArg(name)}));
  }
  auto entry = std::make_unique<TVazLongIndexInfo>();
  const int16_t parsed = table.StringToIndex(*id_def, key_text, 0, kKeyPartSeparator, *entry);
  if (parsed < 0) return fail(parsed);
  table.WriteIndexInfo(*id_def, *entry, record.data());
  int32_t record_id = 0;
  table.GetRecordId(record.data(), record_id);
  if (record_id >= 1 && record_id != drawn_id) {
    // The key is the record id itself (the id index is the AutoInc
    // index): the record keeps the id it names, and later records are
    // drawn above it.
    if (drawn_id > 0) table.CancelAutoNum(drawn_id);
    drawn_id = 0;
    table.AdjustRecordId(record.data());
  } else if (drawn_id > 0) {
    table.SetRecordId(record.data(), drawn_id);
    record_id = drawn_id;
  } else {
    const int16_t r = table.SetAutoNum(record.data());
    if (r < 0) return r;
    table.GetRecordId(record.data(), drawn_id);
    record_id = drawn_id;
  }
  const int32_t appended = table.AppendRecord(record.data(), nullptr);
  if (appended < 0) return fail(appended);
  return record_id;
}

// 1 when the auxiliary table holds the pair in `record` already, 0 when it
// does not or cannot tell (its index 3 does not cover both columns), or a
// negative error. An index 3 that does not open is an error: the pair could
// not be appended either.
int16_t HasPair(TVazRelation& aux, const uint8_t* record) {
  if (aux.LastIndexNo() < kPairIndexNo) return 0;
  TVazIndexFile* index_file = aux.GetIndexFile(kPairIndexNo);
  if (index_file == nullptr) return 0;
  if (!aux.CheckIndexOpen(kPairIndexNo, true))
    return aux.Services()->SetLastError(kErrIndexNotOpened, FormatArgs{FormatArg(index_file->Name())});
  const TVazSortDef& def = *index_file->IndexDef();
  if (def.IsCalculated || !SortDefUsesColumn(def, 1) || !SortDefUsesColumn(def, 2)) return 0;
  // The key is built from the pair's record, so that it agrees with the
  // stored keys whatever the order and key types of the index's levels.
  auto entry = std::make_unique<TVazLongIndexInfo>();
  if (aux.CalcIndexInfo(record, def, 0, *entry) < 0) return 0;
  const TReadScope lock(aux);
  if (lock.Result() < 0) return lock.Result();
  uint8_t* search = index_file->GetWorkInfo(1);
  std::memcpy(search, entry.get(), static_cast<size_t>(index_file->IndSize()));
  const int16_t found = index_file->Suche_Index(search);
  if (found < 0) return found;
  return found == 0 && aux.IsSameIndexInfo(entry.get(), search, def) ? 1 : 0;
}

// Appends the pair (owner_id, related_id) to the auxiliary table unless
// its index 3 shows it stored already. 0, or a negative error.
int16_t AddPair(TVazRelation& aux, int32_t owner_id, int32_t related_id) {
  std::vector<uint8_t> record(static_cast<size_t>(aux.RecordSize()), 0);
  aux.SetLink(record.data(), 1, owner_id, false);
  aux.SetLink(record.data(), 2, related_id, false);
  const int16_t present = HasPair(aux, record.data());
  if (present != 0) return present < 0 ? present : 0;
  const int32_t appended = aux.AppendRecord(record.data(), nullptr);
  return appended < 0 ? static_cast<int16_t>(appended) : 0;
}

bool IsBlank(char16_t c) { return c <= u' '; }

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The key texts of a Relation column's text: items separated by "/",
// stripped of blanks; an empty item ends the list.
std::vector<std::u16string_view> RelationItems(std::u16string_view text) {
  std::vector<std::u16string_view> items;
  std::u16string_view rest = TrimBlanks(text);
  while (!rest.empty()) {
    const size_t separator = rest.find(kItemSeparator);
    const std::u16string_view item = TrimBlanks(rest.substr(0, separator));
    if (item.empty()) break;
    items.push_back(item);
    rest = separator == std::u16string_view::npos ? std::u16string_view() : rest.substr(separator + 1);
  }
  return items;
}

// A table whose first two columns are Link columns, the pair's place.
bool IsPairTable(const TVazRelation& aux) {
  return aux.ColumnCount() >= 2 && aux.GetDataType(1) == ctLink && aux.GetDataType(2) == ctLink;
}

}  // namespace

int16_t TVazRelation::GetLinkInfo(int16_t field_no, int32_t record_id, std::u16string& link_info) {
  link_info.clear();
  const auto* column = dynamic_cast<const TVazAdlColumnDef*>(GetColumnDef(field_no));
  const int16_t type = GetDataType(field_no);
  if (column == nullptr || (type != ctLink && type != ctRelation))
    return RecordError(kErrNotOfRequiredType, {GetFieldName(field_no)});
  TVazRelation* table = OpenSessionRelation(*FServices, type == ctLink ? column->LinkedRltnIdx : column->RelatedRltnIdx);
  if (table == nullptr) return RecordError(kErrTableNotFound, {column->LinkedTable});
  if (!table->HasRecordId()) return RecordError(kErrNoRecordIdColumn, {table->StdName()});
  try {
    // A record that cannot be found or read is reported, not shown as an
    // empty text.
    return table->DoGetLinkString(record_id, link_info);
  } catch (const EVazEngine& e) {
    link_info.clear();
    return FServices->SetLastError(e);
  }
}

int32_t TVazRelation::SetLinkFromText(void* buffer, int16_t field_no, std::u16string_view text) {
  const auto* column = dynamic_cast<const TVazAdlColumnDef*>(GetColumnDef(field_no));
  if (column == nullptr || GetDataType(field_no) != ctLink)
    return RecordError(kErrNotOfRequiredType, {GetFieldName(field_no)});
  if (column->LinkedRltnIdx <= 0) return RecordError(kErrTableNotFound, {column->LinkedTable});
  if (text.empty()) {
    SetLink(buffer, field_no, 0, true);
    return 0;
  }
  // The index can name a table that has been closed since the catalog
  // noted it.
  TVazRelation* linked = OpenSessionRelation(*FServices, column->LinkedRltnIdx);
  if (linked == nullptr) return RecordError(kErrTableNotFound, {column->LinkedTable});
  try {
    int16_t match_kind = 0;
    int32_t record_id = FindIdLocked(*linked, text, match_kind);
    if (record_id < 0) {
      SetLink(buffer, field_no, 0, true);
      return record_id;
    }
    if (match_kind == 0) {
      record_id = AppendKeyedRecord(*linked, text, true);
      if (record_id < 0) return record_id;
    }
    SetLink(buffer, field_no, record_id, false);
    return record_id;
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
}

int16_t TVazRelation::SetRelationFromText(const void* buffer, int16_t field_no, std::u16string_view text) {
  const auto* column = dynamic_cast<const TVazAdlColumnDef*>(GetColumnDef(field_no));
  if (column == nullptr || GetDataType(field_no) != ctRelation)
    return RecordError(kErrNotOfRequiredType, {GetFieldName(field_no)});
  if (column->RelatedRltnIdx <= 0 || column->LinkedRltnIdx <= 0) return 0;
  const std::vector<std::u16string_view> items = RelationItems(text);
  if (items.empty()) return 0;
  TVazRelation* related = OpenSessionRelation(*FServices, column->RelatedRltnIdx);
  if (related == nullptr) return RecordError(kErrTableNotFound, {column->LinkedTable});
  TVazRelation* aux = OpenSessionRelation(*FServices, column->LinkedRltnIdx);
  if (aux == nullptr) return RecordError(kErrRelationTableNotOpen, {column->Name});
  if (!IsPairTable(*aux)) return RecordError(kErrInvalidRelationTable, {});
  // The record whose column is written: a pair without its id would belong
  // to no record.
  int32_t owner_id = 0;
  if (GetRecordId(buffer, owner_id) < 0) return RecordError(kErrNoRecordIdColumn, {StdName()});
  if (owner_id < 1) return RecordError(kErrRecordIdUndefined, {GetFieldName(FRecordIdFieldNo)});
  try {
    for (const std::u16string_view item : items) {
      int16_t match_kind = 0;
      int32_t related_id = FindIdLocked(*related, item, match_kind);
      if (related_id < 0) return static_cast<int16_t>(related_id);
      // Only an equal key names the related record; a following one is
      // another record.
      if (match_kind != 2) {
        related_id = AppendKeyedRecord(*related, item, false);
        if (related_id < 0) return static_cast<int16_t>(related_id);
      }
      const int16_t added = AddPair(*aux, owner_id, related_id);
      if (added < 0) return added;
    }
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 0;
}

}  // namespace vaz
