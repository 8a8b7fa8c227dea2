// Referential integrity: the handlers the catalog installs on every table it
// opens. A foreign key lives with the child table; enforcing it needs the
// other relations of the catalog: the parent when a child row is written,
// the children when a parent row is deleted or its key changes.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"

namespace vaz {

namespace {

constexpr int16_t kErrNoSuitableIndex = 6;
constexpr int16_t kErrRecordNotFound = 19;
constexpr int16_t kErrNoParentRow = 179;
constexpr int16_t kErrRuleViolated = 180;
constexpr int16_t kErrException = 123;
constexpr int32_t kHighestRecordNo = 2147483647;

// Runs a handler's work inside the table's write: every failure, also one
// that is no engine error (a key column whose values the other table's
// column cannot take), comes back as a recorded error, never as an
// exception through the storage.
template <typename F>
int16_t RunGuarded(TVazServices& services, F&& step) {
  try {
    return services.Guarded(std::forward<F>(step));
  } catch (const std::exception& e) {
    return services.SetLastError(kErrException, Utf8ToUtf16(e.what()));
  }
}

// Whether the column of a level of an index holds null in the record.
bool IsLevelNull(const TVazRelation& relation, const TVazSortDef& def, int32_t level, const void* record) {
  const int16_t field = def.Items[static_cast<size_t>(level)].FieldNo;
  if (field < 1 || field > relation.ColumnCount()) return true;
  const TVazColumnDef* column = relation.GetColumnDef(field);
  return IsFieldNull(record, column->ColumnType(), column->Position, column->Size, column->HasNullByte(),
                     relation.Level());
}

// The levels of both indexes that hold the foreign key: either index may
// order by further columns after it.
int32_t KeyLevels(const TVazForeignKeyDef& rule, const TVazSortDef& a, const TVazSortDef& b) {
  int32_t levels = rule.ColumnCount();
  if (a.LevelCount < levels) levels = a.LevelCount;
  if (b.LevelCount < levels) levels = b.LevelCount;
  return levels;
}

// Writes the values of the source's first key_levels key columns into the
// target's, level by level. With fill_rest the target's further levels get
// the lowest values of their types for record number 1 and the highest for
// the highest record number (in index order), so that a range over the key
// results; without, they stay as they are.
void CopyKeyColumns(const TVazRelation& source, const TVazSortDef& source_def, const void* source_record,
                    TVazRelation& target, const TVazSortDef& target_def, int32_t key_levels, int32_t record_no,
                    bool fill_rest, void* target_buffer) {
  const int32_t levels = fill_rest ? target_def.LevelCount : key_levels;
  for (int32_t i = 0; i < levels; ++i) {
    const TVazSortItem& item = target_def.Items[static_cast<size_t>(i)];
    if (item.FieldNo < 1 || item.FieldNo > target.ColumnCount()) continue;
    const TVazColumnDef* target_column = target.GetColumnDef(item.FieldNo);
    const TVazDataType* type = target_column->DataType;
    TVazDataValue value{};
    if (i < key_levels) {
      if (IsLevelNull(source, source_def, i, source_record)) {
        target.SetAsStringW(target_buffer, item.FieldNo, true, u"");
        continue;
      }
      source.GetValue(source_record, source_def.Items[static_cast<size_t>(i)].FieldNo, type, value);
    } else if ((record_no == kHighestRecordNo) == item.Descending) {
      type->GetMinimum(value);
    } else {
      type->GetMaximum(value);
    }
    target.SetValue(target_buffer, item.FieldNo, type, value);
    type->DoneValue(value);
  }
}

}  // namespace

TVazIntegrityHandlers TVazCatalog::IntegrityHandlers() {
  TVazIntegrityHandlers handlers;
  handlers.OnCheckReferentialIntegrity = [this](TVazRelation* relation, const TVazForeignKeyDef* rule,
                                                const void* record) {
    return DoCheckReferentialIntegrity(relation, rule, record);
  };
  handlers.OnExecuteInsertIntegrityRules = [](TVazRelation*, const void*, const void*, bool) -> int16_t { return 0; };
  handlers.OnExecuteUpdateIntegrityRules = [this](TVazRelation* relation, const void* new_record,
                                                  const void* old_record, bool before) {
    return DoExecuteUpdateIntegrityRules(relation, new_record, before, old_record);
  };
  handlers.OnExecuteDeleteIntegrityRules = [this](TVazRelation* relation, const void*, const void* record,
                                                  bool before) {
    return DoExecuteDeleteIntegrityRules(relation, before, record);
  };
  return handlers;
}

void TVazCatalog::InstallIntegrityHooks(TVazRelation& relation) {
  TVazIntegrityHandlers handlers = IntegrityHandlers();
  relation.OnCheckReferentialIntegrity = std::move(handlers.OnCheckReferentialIntegrity);
  relation.OnExecuteInsertIntegrityRules = std::move(handlers.OnExecuteInsertIntegrityRules);
  relation.OnExecuteUpdateIntegrityRules = std::move(handlers.OnExecuteUpdateIntegrityRules);
  relation.OnExecuteDeleteIntegrityRules = std::move(handlers.OnExecuteDeleteIntegrityRules);
}

int16_t TVazCatalog::BuildIndexKey(const TVazRelation& source, TVazRelation& target, TVazLongIndexInfo& target_key,
                                   int32_t record_no, const void* source_record, const TVazSortDef& target_def,
                                   const TVazSortDef& source_def, int32_t key_levels) {
  // A buffer of its own: the target's accessors may hold a change under way.
  std::vector<uint8_t> buffer(static_cast<size_t>(target.RecordSize()));
  CopyKeyColumns(source, source_def, source_record, target, target_def, key_levels, record_no, true, buffer.data());
  return target.CalcIndexInfo(buffer.data(), target_def, record_no, target_key);
}

int16_t TVazCatalog::OpenChildRange(const TVazRelation& parent, const TVazSortDef& parent_def,
                                    const void* parent_record, const TVazForeignKeyDef& rule, TVazRelation& child,
                                    std::unique_ptr<TVazAccessor>& accessor) {
  const auto child_index = static_cast<TVazIndexNo>(rule.ChildIndexNo());
  const TVazSortDef* child_def = child.OpenIndexDef(child_index);
  if (child_def == nullptr) return FServices->SetLastError(kErrNoSuitableIndex, rule.ColumnNamesStr());
  const int32_t levels = KeyLevels(rule, parent_def, *child_def);
  auto lower = std::make_unique<TVazLongIndexInfo>();
  auto upper = std::make_unique<TVazLongIndexInfo>();
  int16_t r = BuildIndexKey(parent, child, *lower, 1, parent_record, *child_def, parent_def, levels);
  if (r >= 0)
    r = BuildIndexKey(parent, child, *upper, kHighestRecordNo, parent_record, *child_def, parent_def, levels);
  if (r < 0) return r;
  accessor = std::make_unique<TVazAccessor>(&child, TVazAccessorTag(u"ChildAccessor"));
  accessor->SetAccess(tatIndex, child_index, false);
  accessor->SetRange(child_index, lower.get(), upper.get());
  return 0;
}

int16_t TVazCatalog::DoCheckReferentialIntegrity(TVazRelation* relation, const TVazForeignKeyDef* rule,
                                                 const void* record) {
  if (relation == nullptr || rule == nullptr) return 0;
  if (rule->ParentRltnIdx() <= 0) {
    const auto code = static_cast<int16_t>(-rule->ParentRltnIdx());
    return FServices->SetLastError(code, FormatArgs{});
  }
  return RunGuarded(*FServices, [&]() -> int16_t {
    TVazRelation* parent = GetRelation(rule->ParentRltnIdx());
    const TVazSortDef* child_def = relation->OpenIndexDef(static_cast<TVazIndexNo>(rule->ChildIndexNo()));
    const TVazSortDef* parent_def =
        parent != nullptr ? parent->OpenIndexDef(static_cast<TVazIndexNo>(rule->ParentIndexNo())) : nullptr;
    TVazIndexFile* parent_index =
        parent != nullptr ? parent->GetIndexFile(static_cast<TVazIndexNo>(rule->ParentIndexNo())) : nullptr;
    if (child_def == nullptr || parent_def == nullptr || parent_index == nullptr)
      return FServices->SetLastError(kErrNoSuitableIndex, rule->ColumnNamesStr());
    // A null reference needs no parent; only the key's own levels count.
    const int32_t levels = KeyLevels(*rule, *parent_def, *child_def);
    bool all_null = true;
    for (int32_t i = 0; i < levels && all_null; ++i) all_null = IsLevelNull(*relation, *child_def, i, record);
    if (all_null) return 0;

    auto wanted = std::make_unique<TVazLongIndexInfo>();
    int16_t r = BuildIndexKey(*relation, *parent, *wanted, 1, record, *parent_def, *child_def, levels);
    if (r < 0) return r;
    auto found = std::make_unique<TVazLongIndexInfo>(*wanted);
    const int16_t searched = parent_index->Suche_Index(found.get());
    if (searched < 0) return searched;
    // Only the levels the foreign key gives count: a parent index with more
    // levels than the key has its own values in the others.
    if (searched == 0 && found->DateiVerweis != 0 &&
        parent->FindSortKeyDiff(wanted->Key, found->Key, *parent_def) >= levels)
      return 0;
    return FServices->SetLastError(kErrNoParentRow, rule->Name());
  });
}

int16_t TVazCatalog::NameChildInError(int16_t result, const TVazRelation& child) {
  // The lock error names no table; the user must learn which child table
  // stood in the way.
  const std::u16string message = FServices->LastErrorMsg();
  if (message.find(child.StdName()) == std::u16string::npos)
    FServices->StoreLastError(FServices->LastErrorCode(), message + u": " + child.StdName());
  return result;
}

template <typename Visit>
int16_t TVazCatalog::ForEachChildRule(const TVazRelation& relation, Visit&& visit) {
  // Runs around every change of a record. Most catalogs hold no table with
  // rules: once a walk found none, none are looked for until a slot or a
  // table's rules change. The count is read before the walk, so that a
  // change during it makes the next walk look again.
  const uint64_t generation = TVazBaseTable::RuleHoldersGeneration();
  if (FNoRuleHoldersAt.load(std::memory_order_relaxed) == generation) return 0;
  bool holders = false;
  // The slots are read once each, in place.
  const int32_t last = LastUsedRltnIdx();
  for (int32_t slot = 0; slot < last; ++slot) {
    TVazRelation* open = FRelations.ItemAs<TVazRelation>(slot);
    // Most relations have no rules: they are passed on their count alone,
    // without asking what kind they are.
    if (open == nullptr || open->IntegrityRuleCount() == 0) continue;
    // Only a table holds rules; an alias relation lists its table's.
    auto* child = dynamic_cast<TVazBaseTable*>(open);
    if (child == nullptr) continue;
    // A table with rules counts whether or not its files are open now.
    holders = true;
    if (!child->Active()) continue;
    for (int32_t i = 0; i < child->IntegrityRuleCount(); ++i) {
      const TVazForeignKeyDef* rule = child->GetIntegrityRule(i);
      if (rule == nullptr || rule->ParentRltnIdx() != relation.RltnIdx()) continue;
      if (const int16_t r = visit(child, rule); r < 0) return r;
    }
  }
  if (!holders) FNoRuleHoldersAt.store(generation, std::memory_order_relaxed);
  return 0;
}

int16_t TVazCatalog::DoExecuteDeleteIntegrityRules(TVazRelation* relation, bool before, const void* record) {
  if (relation == nullptr || record == nullptr) return 0;
  return RunGuarded(*FServices, [&]() -> int16_t {
    return ForEachChildRule(*relation, [&](TVazBaseTable* child, const TVazForeignKeyDef* rule) -> int16_t {
      const bool restrict = before && rule->DeleteAction() == traNone;
      const bool cascade = !before && rule->DeleteAction() == traCascade;
      if (!restrict && !cascade) return 0;
      const TVazSortDef* parent_def = relation->OpenIndexDef(static_cast<TVazIndexNo>(rule->ParentIndexNo()));
      if (parent_def == nullptr) return FServices->SetLastError(kErrNoSuitableIndex, relation->StdName());
      std::unique_ptr<TVazAccessor> children;
      int16_t r = OpenChildRange(*relation, *parent_def, record, *rule, *child, children);
      if (r < 0) return r;
      if (restrict) return children->First() >= 0 ? FServices->SetLastError(kErrRuleViolated, rule->Name()) : 0;
      r = child->WaitWrite();
      if (r < 0) return NameChildInError(r, *child);
      children->ToBoT();
      r = children->First();
      while (r >= 0) {
        r = children->DeleteRecord();
        if (r >= 0) r = children->First();
      }
      child->EndWrite();
      return r < 0 && r != -kErrRecordNotFound ? r : 0;
    });
  });
}


int16_t TVazCatalog::DoExecuteUpdateIntegrityRules(TVazRelation* relation, const void* new_record, bool before,
                                                   const void* old_record) {
  if (relation == nullptr || new_record == nullptr || old_record == nullptr) return 0;
  return RunGuarded(*FServices, [&]() -> int16_t {
    return ForEachChildRule(*relation, [&](TVazBaseTable* child, const TVazForeignKeyDef* rule) -> int16_t {
      const bool restrict = before && rule->UpdateAction() == traNone;
      const bool cascade = !before && rule->UpdateAction() == traCascade;
      if (!restrict && !cascade) return 0;
      const auto parent_index = static_cast<TVazIndexNo>(rule->ParentIndexNo());
      const auto child_index = static_cast<TVazIndexNo>(rule->ChildIndexNo());
      const TVazSortDef* parent_def = relation->OpenIndexDef(parent_index);
      const TVazSortDef* child_def = child->OpenIndexDef(child_index);
      if (parent_def == nullptr || child_def == nullptr)
        return FServices->SetLastError(kErrNoSuitableIndex, rule->ColumnNamesStr());

      // A change that leaves the referenced key as it was concerns no child.
      auto old_key = std::make_unique<TVazLongIndexInfo>();
      auto new_key = std::make_unique<TVazLongIndexInfo>();
      int16_t r = relation->CalcIndexInfo(old_record, *parent_def, 1, *old_key);
      if (r >= 0) r = relation->CalcIndexInfo(new_record, *parent_def, 1, *new_key);
      if (r < 0) return r;
      const int32_t levels = KeyLevels(*rule, *parent_def, *child_def);
      if (relation->FindSortKeyDiff(old_key->Key, new_key->Key, *parent_def) >= levels) return 0;

      std::unique_ptr<TVazAccessor> children;
      r = OpenChildRange(*relation, *parent_def, old_record, *rule, *child, children);
      if (r < 0) return r;
      if (restrict) return children->First() >= 0 ? FServices->SetLastError(kErrRuleViolated, rule->Name()) : 0;
      r = child->WaitWrite();
      if (r < 0) return NameChildInError(r, *child);
      // Each rewritten row leaves the range: the first row is always the
      // next one to do.
      r = children->First();
      int32_t rewritten = 0;
      while (r >= 0) {
        // A row that stayed in the range would be rewritten forever.
        if (children->RecordNo() == rewritten) {
          r = FServices->SetLastError(kErrRuleViolated, rule->Name());
          break;
        }
        rewritten = children->RecordNo();
        r = children->Edit();
        if (r < 0) break;
        CopyKeyColumns(*relation, *parent_def, new_record, *child, *child_def, levels, 1, false,
                       children->RecordBuffer());
        r = children->Post();
        if (r < 0) {
          children->Cancel();
          break;
        }
        r = children->First();
      }
      child->EndWrite();
      return r < 0 && r != -kErrRecordNotFound ? r : 0;
    });
  });
}

}  // namespace vaz
