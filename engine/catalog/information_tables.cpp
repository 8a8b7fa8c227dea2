// The information tables: eight read-only tables with the prefix
// "sys_User" that describe the tables, columns, indexes and constraints of
// the database. Each is built when a table of that name is opened and no
// such file exists: a temporary table filled from every table of the
// database, deleted when it is closed, and closed whenever the managed
// catalog changes.
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"

namespace vaz {
namespace {

// Builds tables that describe the database by walking its tables and writing rows into a temporary
// table. OpenMissingTable picks the builder by name; the builder declares its columns with
// TColumns and passes a row writer to OpenInformationTable, which creates the table and has
// FillInformationTable call the writer for each table it can reach. Writers fill rows by position
// through TRow, so the order of its calls must match the order of the column declarations.
// FindInformationTable and CloseInformationTables later recognise these tables by their name
// pattern.
constexpr int16_t kLevel = 6;
constexpr int16_t kErrTableNotFound = 37;
constexpr int32_t kTempSuffixLength = 9;  // "_" and 8 letters

constexpr char16_t kUserTables[] = u"sys_UserTables";
constexpr char16_t kUserColumns[] = u"sys_UserColumns";
constexpr char16_t kUserTableConstraints[] = u"sys_UserTableConstraints";
constexpr char16_t kUserKeyColumns[] = u"sys_UserKeyColumns";
constexpr char16_t kUserCheckConstraints[] = u"sys_UserCheckConstraints";
constexpr char16_t kUserReferentialConstraints[] = u"sys_UserReferentialConstraints";
constexpr char16_t kUserIndexes[] = u"sys_UserIndexes";
constexpr char16_t kUserIndexColumns[] = u"sys_UserIndexColumns";

// In the order they are closed.
const char16_t* const kInformationTables[] = {kUserIndexColumns,    kUserIndexes,          kUserReferentialConstraints,
                                              kUserCheckConstraints, kUserKeyColumns,       kUserTableConstraints,
                                              kUserColumns,          kUserTables};

bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// Numbers reach the record as text through SetAsStringW, so they are turned into digits here.
std::u16string Number(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

// The column definitions of an information table.
class TColumns {
 public:
  // Nullability is recorded twice, in the data type and as a flag in the column options. Both come
  // from the same argument so that they cannot disagree.
  TColumns& Text(const char16_t* name, int32_t length, bool nullable = false, uint32_t options = 0) {
    defs_.Add(name, TVazDataType::GetStringType(ctWideString, nullable, length, u"VivedAZ", kLevel),
              static_cast<uint16_t>(options | (nullable ? kColNullable : 0)));
    return *this;
  }
  TColumns& Plain(const char16_t* name, int16_t column_type, bool nullable = false) {
    defs_.Add(name, TVazDataType::GetDataType(column_type, nullable, kLevel),
              static_cast<uint16_t>(nullable ? kColNullable : 0));
    return *this;
  }
  // The names are one comma-separated text. Row writers refer to them by position from 1, so
  // reordering the text changes the meaning of the ordinals they write.
  TColumns& Enum(const char16_t* name, const char16_t* names) {
    defs_.Add(name, TVazDataType::GetEnumType(false, false, names, u',', u'"', kLevel), 0);
    return *this;
  }
  const TVazColumnDefs& Defs() const { return defs_; }

 private:
  TVazColumnDefs defs_;
};

// Writes one row through an accessor; the values go into the work record
// as they are set, and Post ends the row.
class TRow {
 public:
  // The row is begun here, and the result of Append is kept. If it failed, the setters do nothing
  // and Post cancels and returns that failure.
  explicit TRow(TVazAccessor& accessor) : accessor_(accessor) { result_ = accessor_.Append(); }
  TRow& Text(std::u16string_view value) { return Set(value, false); }
  TRow& Int(int64_t value) { return Set(Number(value), false); }
  TRow& Bool(bool value) { return Set(value ? u"True" : u"False", false); }
  // An enumeration's ordinal, also one without a name.
  TRow& Ordinal(int32_t value) { return Set(std::u16string(1, static_cast<char16_t>(value)), false); }
  TRow& Null() { return Set(u"", true); }
  // 0, or the first failure (the row is then dropped).
  int16_t Post() {
    if (result_ >= 0) result_ = accessor_.Post();
    if (result_ < 0) accessor_.Cancel();
    return result_;
  }

 private:
  TRow& Set(std::u16string_view value, bool undefined) {
    // The position advances even after a failure or for a null, so each call stands for exactly
    // one column. A skipped call would shift the values after it into the wrong columns.
    ++field_;
    if (result_ >= 0) {
      // The first failure is kept and stops further writes to the accessor, so a chain of setters
      // needs no checks and Post alone reports the outcome.
      const int16_t r = accessor_.SetAsStringW(field_, value, undefined);
      if (r < 0) result_ = r;
    }
    return *this;
  }

  TVazAccessor& accessor_;
  int16_t field_ = 0;
  int16_t result_ = 0;
};

// The indexes of a table with their definitions, each opened when it is
// not yet (a table opens its indexes on first use): the listing must not
// depend on which of them were used before.
struct TIndexEntry {
  std::u16string Name;
  // Borrowed from the table, not owned: an entry must not be used after the table has closed the
  // index.
  const TVazSortDef* Def;
};
std::vector<TIndexEntry> IndexesOf(TVazRelation& table) {
  std::vector<TIndexEntry> indexes;
  for (int16_t i = table.FirstIndexNo(); i <= table.LastIndexNo(); ++i) {
    TVazIndexFile* index = table.GetIndexFile(i);
    // Numbers without a file, and files whose definition cannot be opened, are left out. The list
    // can therefore be shorter than the number range, and a position in it is not an index number.
    if (index == nullptr) continue;
    const TVazSortDef* def = table.OpenIndexDef(i);
    if (def != nullptr) indexes.push_back({index->Name(), def});
  }
  return indexes;
}

// The non-calculated unique indexes, through which keys are described.
bool IsKeyIndex(const TIndexEntry& index) { return index.Def->IsUnique && !index.Def->IsCalculated; }

// Precision and specification of a column as "sys_UserColumns" shows them.
void DescribeColumn(const TVazColumnDef* def, int16_t column_type, TRow& row) {
  // Adds exactly four values on each path: precision, expression type, expression and
  // specification, the sixth to ninth columns of "sys_UserColumns". A wide string of length 40
  // without a calculation gives 40, null, null and its collation. A new case must keep to one
  // value in each switch.
  switch (column_type) {
    case ctString:
    case ctWideString:
      // The type code and the class of the definition are checked separately. If they do not fit
      // together the value becomes null instead of the cast being trusted.
      if (auto* text = dynamic_cast<const TVazTextColumnDef*>(def)) {
        row.Int(text->MaxLen());
      } else {
        row.Null();
      }
      break;
    case ctFloat:
      if (auto* number = dynamic_cast<const TVazNumberColumnDef*>(def)) {
        row.Int(number->Scale());
      } else {
        row.Null();
      }
      break;
    case ctTime:
      if (auto* time = dynamic_cast<const TVazTimeColumnDef*>(def)) {
        row.Int(time->Precision());
      } else {
        row.Null();
      }
      break;
    default:
      row.Null();
  }
  const TVazCalculation* calculation = def->Calculation();
  if (calculation != nullptr) {
    row.Int(def->CalculationPurposes());
    row.Text(calculation->Source());
  } else {
    // Two nulls, because the other branch writes two values, the purposes and the source text.
    row.Null().Null();
  }
  // The last column changes its meaning with the type: the collation of a text, the value list of
  // an enumeration, the index specification of a record id, or the linked table of a link or
  // relation.
  switch (column_type) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      row.Text(def->Collation());
      break;
    case ctEnum:
      if (auto* enumeration = dynamic_cast<const TVazEnumColumnDef*>(def)) {
        row.Text(enumeration->CalcEnumValueList(u','));
      } else {
        row.Null();
      }
      break;
    case ctRecordId:
      if (auto* id = dynamic_cast<const TVazRecordIdColumnDef*>(def)) {
        row.Text(id->IndexSpec);
      } else {
        row.Null();
      }
      break;
    case ctLink:
    case ctRelation:
      if (auto* adl = dynamic_cast<const TVazAdlColumnDef*>(def)) {
        row.Text(adl->LinkedTable);
      } else {
        row.Null();
      }
      break;
    default:
      row.Null();
  }
}

}  // namespace

// ---- finding, opening and closing ------------------------------------------------------------

TVazRltnIdx TVazCatalog::FindInformationTable(std::u16string_view name) {
  // Built under a unique name: the word, "_" and 8 random letters.
  for (TVazRltnIdx idx = 1; idx <= kMaxRltnIdx; ++idx) {
    TVazRelation* relation = GetRelation(idx);
    if (relation == nullptr || !relation->Temporary) continue;
    const std::u16string& std_name = relation->StdName();
    // For "sys_UserTables", 14 characters, only names of 23 characters with "_" at position 14 can
    // match. Checking the length first also keeps the access to that position within the name.
    if (std_name.size() != name.size() + kTempSuffixLength) continue;
    if (std_name[name.size()] != u'_') continue;
    if (SameText(std::u16string_view(std_name).substr(0, name.size()), name)) return idx;
  }
  return 0;
}

void TVazCatalog::CloseInformationTables() {
  for (const char16_t* name : kInformationTables) {
    // One name can have several open instances, so the search is repeated after each close. It
    // stops at the first refusal, since the same instance would be found again without end.
    for (TVazRltnIdx idx = FindInformationTable(name); idx > 0;) {
      if (TryCloseRelation(idx, true, true) < 0) break;
      idx = FindInformationTable(name);
    }
  }
}

TVazRltnIdx TVazCatalog::OpenMissingTable(const std::u16string& bare_name) {
  // A managed database does not get these tables built. CreateCatalogTables in the local session
  // stores real ones named "sys_UserTables" and "sys_UserColumns" there.
  if (FManagementLevel != tmlManaged && bare_name.size() >= 4 && SameText(bare_name.substr(0, 4), u"sys_")) {
    if (SameText(bare_name, kUserTables)) return OpenUserTablesTable();
    if (SameText(bare_name, kUserColumns)) return OpenUserColumnsTable();
    if (SameText(bare_name, kUserTableConstraints)) return OpenUserTableConstraintsTable();
    if (SameText(bare_name, kUserKeyColumns)) return OpenUserKeyColumnsTable();
    if (SameText(bare_name, kUserCheckConstraints)) return OpenUserCheckConstraintsTable();
    if (SameText(bare_name, kUserReferentialConstraints)) return OpenUserReferentialConstraintsTable();
    if (SameText(bare_name, kUserIndexes)) return OpenUserIndexesTable();
    if (SameText(bare_name, kUserIndexColumns)) return OpenUserIndexColumnsTable();
  }
  return FServices->SetLastError(kErrTableNotFound, bare_name);
}

int16_t TVazCatalog::FillInformationTable(TVazRelation& table, const TVazInformationRowWriter& row_writer) {
  table.ClearDat();
  TVazAccessor accessor(&table, table.StdName() + u"_Temp");
  std::vector<std::u16string> names;
  GetTableNames(names);
  for (const std::u16string& name : names) {
    // Files with system names get no rows, so the listing describes the user's own tables.
    if (IsSystemFileName(name)) continue;
    TVazRltnIdx idx = FindRltnIdx(name);
    bool opened_here = false;
    if (idx <= 0) {
      // Tables not yet open are opened just for the listing and closed again below; those already
      // open stay as they are. A table that cannot be opened is passed over, and the listing goes
      // on without it.
      idx = TryOpenTable(name, u"", 0, false, false);
      opened_here = idx > 0;
    }
    TVazRelation* relation = idx > 0 ? GetRelation(idx) : nullptr;
    if (relation != nullptr) row_writer(accessor, *relation);
    if (opened_here) TryCloseRelation(idx, false, true);
  }
  return 0;
}

TVazRltnIdx TVazCatalog::OpenInformationTable(const std::u16string& name, const TVazColumnDefs& column_defs,
                                              const TVazInformationRowWriter& row_writer) {
  const TVazRltnIdx idx = CreateAndOpenTempTable(name, column_defs);
  // The failure code of the creation goes to the caller unchanged; from here on the index is
  // positive and refers to an open table.
  if (idx <= 0) return idx;
  FillInformationTable(*GetRelation(idx), row_writer);
  return idx;
}

// ---- the eight tables --------------------------------------------------------------------------

TVazRltnIdx TVazCatalog::OpenUserTablesTable() {
  TColumns columns;
  columns.Text(u"TableName", 40).Text(u"FileName", 255).Text(u"Key", 40, false, 0x10);
  return OpenInformationTable(kUserTables, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    // A relation that is not a base table has no file name or key to show. It gets empty texts
    // instead of nulls, because the columns are not nullable.
    auto* base = dynamic_cast<TVazBaseTable*>(&table);
    TRow(target)
        .Text(table.StdName())
        .Text(base != nullptr ? base->FileName() : std::u16string())
        .Text(base != nullptr ? base->Key() : std::u16string())
        .Post();
  });
}

TVazRltnIdx TVazCatalog::OpenUserColumnsTable() {
  TColumns columns;
  columns.Text(u"TableName", 40)
      .Text(u"ColumnName", 40)
      .Plain(u"Ordinal", ctInt16)
      .Plain(u"DataType", ctByte)
      .Plain(u"Nullable", ctBoolean)
      .Plain(u"Precision", ctInt16, true)
      .Plain(u"ExpressionType", ctByte, true)
      .Text(u"Expression", 255, true)
      .Text(u"Specification", 255, true);
  return OpenInformationTable(kUserColumns, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (int16_t f = 1; f <= table.ColumnCount(); ++f) {
      const TVazColumnDef* def = table.GetColumnDef(f);
      const int16_t column_type = table.GetDataType(f);
      // The row is a named object because DescribeColumn has to continue it after the first five
      // values.
      TRow row(target);
      row.Text(table.StdName()).Text(table.GetFieldName(f)).Int(f).Int(column_type).Bool(def->Nullable());
      DescribeColumn(def, column_type, row);
      // A failed row ends the listing of this table's columns only; FillInformationTable still
      // goes on to the next table.
      if (row.Post() < 0) break;
    }
  });
}

TVazRltnIdx TVazCatalog::OpenUserTableConstraintsTable() {
  TColumns columns;
  columns.Text(u"ConstraintName", 40).Text(u"TableName", 40).Enum(u"ConstraintType", u"PrimaryKey,Unique,ForeignKey,Check");
  return OpenInformationTable(kUserTableConstraints, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (const TIndexEntry& index : IndexesOf(table)) {
      if (!IsKeyIndex(index)) continue;
      // Ordinals follow the declared names: 1 is PrimaryKey, 2 Unique, 3 ForeignKey and 4 Check.
      // Among the unique indexes, the name "sys_Primary" alone decides between 1 and 2.
      TRow(target).Text(index.Name).Text(table.StdName()).Ordinal(SameText(index.Name, u"sys_Primary") ? 1 : 2).Post();
    }
    for (int32_t i = 0; i < table.ConstraintCount(); ++i)
      TRow(target).Text(table.GetConstraint(i)->Name()).Text(table.StdName()).Ordinal(4).Post();
    for (int32_t i = 0; i < table.IntegrityRuleCount(); ++i)
      TRow(target).Text(table.GetIntegrityRule(i)->Name()).Text(table.StdName()).Ordinal(3).Post();
  });
}

TVazRltnIdx TVazCatalog::OpenUserKeyColumnsTable() {
  TColumns columns;
  columns.Text(u"TableName", 40).Text(u"IndexName", 40).Text(u"ColumnName", 40).Plain(u"Ordinal", ctInt16);
  return OpenInformationTable(kUserKeyColumns, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (int16_t f = 1; f <= table.ColumnCount(); ++f) {
      if (table.GetDataType(f) != ctRecordId) continue;
      // The record id column is listed as a key named "sys_Inr" without looking for an index. The
      // loop stops after the first such column, so a table gets at most one of these rows.
      TRow(target).Text(table.StdName()).Text(u"sys_Inr").Text(table.GetFieldName(f)).Int(f).Post();
      break;
    }
    for (const TIndexEntry& index : IndexesOf(table)) {
      if (!IsKeyIndex(index)) continue;
      for (int16_t level = 0; level < index.Def->LevelCount; ++level) {
        const int16_t field_no = index.Def->Items[static_cast<size_t>(level)].FieldNo;
        // Levels whose field number lies outside 1 to the column count name no column of the table
        // and are skipped before GetFieldName is asked.
        if (field_no < 1 || field_no > table.ColumnCount()) continue;
        // Ordinal is the column's number in the table, not its place in the key: a key over fields
        // 5 and 2 gives 5 and 2. "sys_UserIndexColumns" counts the levels instead.
        TRow(target).Text(table.StdName()).Text(index.Name).Text(table.GetFieldName(field_no)).Int(field_no).Post();
      }
    }
  });
}

TVazRltnIdx TVazCatalog::OpenUserCheckConstraintsTable() {
  TColumns columns;
  columns.Text(u"TableName", 40).Text(u"ConstraintName", 40).Text(u"CheckClause", 1000);
  return OpenInformationTable(kUserCheckConstraints, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (int32_t i = 0; i < table.ConstraintCount(); ++i) {
      const TVazCheckDef* check = table.GetConstraint(i);
      TRow(target)
          .Text(table.StdName())
          .Text(check->Name())
          .Text(check->Condition() != nullptr ? check->Condition()->Source() : std::u16string())
          .Post();
    }
  });
}

TVazRltnIdx TVazCatalog::OpenUserReferentialConstraintsTable() {
  TColumns columns;
  columns.Text(u"TableName", 40)
      .Text(u"ConstraintName", 40)
      .Text(u"ReferencedTableName", 40)
      .Text(u"UniqueConstraintName", 40)
      .Enum(u"UpdateRule", u"NoAction,Cascade")
      .Enum(u"DeleteRule", u"NoAction,Cascade");
  // Maps an action to the position of its name: none is 1, cascade is 2. Another action becomes 0,
  // an ordinal without a name, so that the row is still written.
  auto rule = [](TVazReferentialAction action) { return action == traNone ? 1 : action == traCascade ? 2 : 0; };
  return OpenInformationTable(kUserReferentialConstraints, columns.Defs(),
                              [rule](TVazAccessor& target, TVazRelation& table) {
                                for (int32_t i = 0; i < table.IntegrityRuleCount(); ++i) {
                                  const TVazForeignKeyDef* key = table.GetIntegrityRule(i);
                                  TRow(target)
                                      .Text(table.StdName())
                                      .Text(key->Name())
                                      .Text(key->ParentTableName())
                                      .Text(u"sys_Primary")
                                      .Ordinal(rule(key->UpdateAction()))
                                      .Ordinal(rule(key->DeleteAction()))
                                      .Post();
                                }
                              });
}

TVazRltnIdx TVazCatalog::OpenUserIndexesTable() {
  TColumns columns;
  columns.Text(u"TableName", 40)
      .Text(u"IndexName", 40)
      .Enum(u"IndexKind", u"Hierarchical,Calculated")
      .Plain(u"IsUnique", ctBoolean);
  return OpenInformationTable(kUserIndexes, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (const TIndexEntry& index : IndexesOf(table)) {
      TRow(target)
          .Text(table.StdName())
          .Text(index.Name)
          .Ordinal(index.Def->IsCalculated ? 2 : 1)
          .Bool(index.Def->IsUnique)
          .Post();
    }
    auto* base = dynamic_cast<TVazBaseTable*>(&table);
    if (base == nullptr) return;
    // Full-text indexes are numbered from 1 and belong to base tables only. Those not open are
    // left out, unlike the ordinary indexes, which IndexesOf opens when needed.
    for (int32_t i = 1; i <= base->FullTextIndexCount(); ++i) {
      TVazFulltextIndex* index = base->GetFullTextIndex(i);
      if (index == nullptr || !index->IsOpen()) continue;
      TRow(target).Text(table.StdName()).Text(index->Name()).Ordinal(3).Bool(false).Post();
    }
  });
}

TVazRltnIdx TVazCatalog::OpenUserIndexColumnsTable() {
  TColumns columns;
  columns.Text(u"TableName", 40)
      .Text(u"IndexName", 40)
      .Text(u"ColumnName", 40)
      .Plain(u"Ordinal", ctInt16)
      .Enum(u"SortDirection", u"Ascending,Descending");
  return OpenInformationTable(kUserIndexColumns, columns.Defs(), [](TVazAccessor& target, TVazRelation& table) {
    for (const TIndexEntry& index : IndexesOf(table)) {
      // A calculated index gets no rows here, though it does appear in "sys_UserIndexes".
      if (index.Def->IsCalculated) continue;
      for (int16_t level = 0; level < index.Def->LevelCount; ++level) {
        const TVazSortItem& item = index.Def->Items[static_cast<size_t>(level)];
        if (item.FieldNo < 1 || item.FieldNo > table.ColumnCount()) continue;
        TRow(target)
            .Text(table.StdName())
            .Text(index.Name)
            .Text(table.GetFieldName(item.FieldNo))
            .Int(level + 1)
            .Ordinal(item.Descending ? 2 : 1)
            .Post();
      }
    }
    auto* base = dynamic_cast<TVazBaseTable*>(&table);
    if (base == nullptr) return;
    for (int32_t i = 1; i <= base->FullTextIndexCount(); ++i) {
      TVazFulltextIndex* index = base->GetFullTextIndex(i);
      if (index == nullptr || !index->IsOpen()) continue;
      for (size_t c = 0; c < index->Columns.size(); ++c) {
        const int16_t field_no = index->Columns[c];
        if (field_no < 1 || field_no > table.ColumnCount()) continue;
        TRow(target)
            .Text(table.StdName())
            .Text(index->Name())
            .Text(table.GetFieldName(field_no))
            .Int(static_cast<int64_t>(c) + 1)
            .Ordinal(0)
            .Post();
      }
    }
  });
}

}  // namespace vaz
