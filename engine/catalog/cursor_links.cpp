// Master-detail links: the detail cursor's record list follows the master
// cursor's record through the catalog's link model.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/catalog/adl_model.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
namespace {

constexpr int16_t kErrDifferentDatabases = 16;
constexpr int16_t kErrTableNotOpen = 88;
constexpr int16_t kErrNoRelationTable = 154;
constexpr int32_t kHighestRecordNo = 2147483647;

// Releases the read locks a link list is built under.
class TLinkReadLocks {
 public:
  TLinkReadLocks(TVazRelation* detail, TVazRelation* master) : FDetail(detail) {
    if (detail->WaitRead() < 0) return;
    if (master->WaitRead() < 0) {
      detail->EndRead();
      return;
    }
    FMaster = master;
  }
  ~TLinkReadLocks() {
    if (FMaster == nullptr) return;
    FMaster->EndRead();
    FDetail->EndRead();
  }
  TLinkReadLocks(const TLinkReadLocks&) = delete;
  TLinkReadLocks& operator=(const TLinkReadLocks&) = delete;
  bool Taken() const { return FMaster != nullptr; }

 private:
  TVazRelation* FDetail;
  TVazRelation* FMaster = nullptr;
};

}  // namespace

int16_t TVazCursor::SetLink(int16_t parent_hdl, int32_t parent_rec_no, const std::u16string& static_link,
                            const std::u16string& sort_by) {
  // A link's list stands as a static filter without a condition of its
  // own: without the link nothing would pass it.
  if (parent_hdl == 0 && FParentTableHdl != 0 && FActiveFilterKind == tfkStatic && FActiveCondition == nullptr &&
      FActiveWordFilter.empty())
    FActiveFilterKind = tfkNone;
  FParentTableHdl = parent_hdl;
  FParentRecNo = parent_rec_no;
  FStaticLink = static_link;
  FSorting = sort_by;
  if (parent_hdl == 0) FPrimaryTableHdl = 0;
  try {
    Rebuild();
  } catch (const EVazEngine& e) {
    return Relation()->Services()->SetLastError(e);
  }
  return 0;
}

void TVazCursor::CopyLinkValues(TVazAccessor& source, const TVazSortDef& source_levels, TVazAccessor& target,
                                const TVazSortDef& target_levels) {
  TVazRelation* source_relation = source.Relation();
  TVazRelation* target_relation = target.Relation();
  const int16_t levels = std::min(target_levels.LevelCount, source_levels.LevelCount);
  for (int16_t i = 0; i < levels; ++i) {
    const int16_t target_field = target_levels.Items[static_cast<size_t>(i)].FieldNo;
    const int16_t source_field = source_levels.Items[static_cast<size_t>(i)].FieldNo;
    if (target_field < 1 || target_field > target_relation->ColumnCount() || source_field < 1 ||
        source_field > source_relation->ColumnCount())
      continue;
    const TVazDataType* type = source_relation->GetColumnDef(source_field)->DataType;
    TVazDataValue value;
    TVazDataType::InitValue(value);
    if (source.GetValue(source_field, value, type) >= 0) target.SetValue(target_field, value, type);
    type->DoneValue(value);
  }
}

int16_t TVazCursor::AddRelationColumnLinks(TVazRelation* relation, const std::u16string& column_text) {
  TVazCatalog& catalog = Catalog();
  const std::u16string name = !column_text.empty() && column_text.front() == u'$' ? column_text.substr(1) : column_text;
  const int16_t field_no = relation->FindColumn(name, true);
  const auto* column = field_no >= 1 && relation->GetDataType(field_no) == ctRelation
                           ? dynamic_cast<const TVazAdlColumnDef*>(relation->GetColumnDef(field_no))
                           : nullptr;
  TVazRelation* rel_table = column != nullptr ? catalog.GetRelation(column->LinkedRltnIdx) : nullptr;
  TVazRelation* related = column != nullptr ? catalog.GetRelation(column->RelatedRltnIdx) : nullptr;
  if (rel_table == nullptr || related == nullptr || !relation->HasRecordId() || !related->HasRecordId() ||
      rel_table->ColumnCount() < 2)
    return relation->Services()->SetLastError(kErrNoRelationTable, FormatArgs{FormatArg(column_text)});
  TVazAdlModel& model = catalog.AdlModel();
  // The relation table's name holds a "!", which a link text can carry only
  // in braces.
  const std::u16string rel_table_name = u"{" + rel_table->StdName() + u"}";
  int16_t r = model.AppendStaticLink(TVazCatalog::ComposeLink(relation->StdName(), rel_table_name,
                                                              relation->GetFieldName(relation->RecordIdFieldNo()),
                                                              rel_table->GetFieldName(1)));
  if (r >= 0)
    r = model.AppendStaticLink(TVazCatalog::ComposeLink(rel_table_name, related->StdName(),
                                                        rel_table->GetFieldName(2),
                                                        related->GetFieldName(related->RecordIdFieldNo())));
  return r < 0 ? r : 0;
}

int16_t TVazCursor::MakeLink(int16_t parent_hdl, int32_t parent_rec_no, const std::u16string& index_specification,
                             const std::u16string& static_link) {
  TVazRelation* detail = Relation();
  TVazServices* services = detail->Services();
  TVazCursor* master = GetTableCursor(parent_hdl);
  if (master == nullptr)
    return services->SetLastError(kErrTableNotOpen, FormatArgs{FormatArg(static_cast<int32_t>(parent_hdl))});
  if (master->Session() != FSession) {
    // The message names both tables.
    services->StoreLastError(kErrDifferentDatabases, GetMessageText(kErrDifferentDatabases) + u": " +
                                                         detail->StdName() + u"<->" + master->Relation()->StdName());
    return -kErrDifferentDatabases;
  }
  TVazCatalog& catalog = Catalog();
  std::u16string left_name, right_name, left_spec, right_spec;
  if (!static_link.empty()) {
    const int16_t r = catalog.SplitLink(static_link, left_name, right_name, left_spec, right_spec);
    if (r < 0) return r;
  } else {
    left_name = detail->StdName();
    right_name = master->Relation()->StdName();
  }
  // A relation linked to itself: an alias stands for the master.
  TVazRltnIdx master_idx = master->RltnIdx();
  TVazRltnIdx alias_idx = 0;
  if (master->Relation() == detail) {
    alias_idx = catalog.OpenVirtualRelation(catalog.CalcTemporaryTableName(u"Alias"), detail);
    if (alias_idx < 0) return alias_idx;
    master_idx = alias_idx;
    right_name = catalog.GetRelation(alias_idx)->StdName();
  }
  TVazRelation* master_relation = catalog.GetRelation(master_idx);
  TVazAdlModel& model = catalog.AdlModel();
  const int32_t mark = model.MarkStaticLinks();
  const TVazRltnIdx saved_primary = model.PrimaryRltnIdx();
  int16_t result = 0;
  if (!static_link.empty()) {
    if (static_link.find(u"[]") == std::u16string::npos)
      result = model.AppendStaticLink(TVazCatalog::ComposeLink(left_name, right_name, left_spec, right_spec));
    else if (!left_spec.empty() && right_spec.empty())
      result = AddRelationColumnLinks(detail, left_spec);
    else if (left_spec.empty())
      result = AddRelationColumnLinks(master_relation, right_spec);
  }
  if (result >= 0) {
    result = 0;
    model.SetPrimaryRltnIdx(master_idx);
    if (model.GetParentRltnIdx(FRltnIdx) > 0) {
      FPrimaryTableHdl = model.GetParentRltnIdx(FRltnIdx) == master_idx ? parent_hdl : 0;
      BuildLinkList(*master, master_idx, parent_rec_no, index_specification);
    } else {
      FAccessor->SetAccess(kRecordNoAccessId, false);
      std::unique_ptr<TVazSortDef> def;
      if (!index_specification.empty() && detail->CalcIndexDefinition(index_specification, false, def) >= 0) {
        bool reverse = false;
        const TVazSortNo index_no = detail->FindIndex(
            *def, static_cast<TVazIndexFindOptions>(services->AutoCreateIndexesOption() | (1u << tifoNoReverse)),
            reverse);
        if (index_no >= 0) FAccessor->SetAccess(index_no, reverse);
      }
      FAccessor->First();
    }
  }
  model.ReleaseLinks(mark);
  if (model.PrimaryRltnIdx() != saved_primary) model.SetPrimaryRltnIdx(saved_primary);
  if (alias_idx > 0) catalog.TryCloseRelation(alias_idx, true, true);
  return result;
}

namespace {

// The records of `child` whose side of its link in the model holds the values
// of the other side in the parent accessor's current record, appended to
// `found` (in the order of the child's link index when it has one).
void CollectLinkedRecords(TVazCatalog& catalog, TVazRltnIdx child_idx, TVazAccessor& parent,
                          std::vector<int32_t>& found) {
  TVazAdlModel& model = catalog.AdlModel();
  TVazRelation* child = catalog.GetRelation(child_idx);
  std::unique_ptr<TVazSortDef> own = model.GetOwnLinkIndexVector(child_idx);
  std::unique_ptr<TVazSortDef> parent_levels = model.GetParentLinkIndexVector(child_idx);
  if (child == nullptr || own == nullptr || parent_levels == nullptr) return;
  TVazAccessor probe(child, u"link");
  if (probe.InitRecord(false) != 0) return;
  TVazCursor::CopyLinkValues(parent, *parent_levels, probe, *own);
  auto key = std::make_unique<TVazLongIndexInfo>();
  auto entry = std::make_unique<TVazLongIndexInfo>();
  child->CalcIndexInfo(probe.RecordBuffer(), *own, 1, *key);
  TVazAccessor walk(child, u"link");
  const TVazIndexNo own_index_no = model.GetOwnLinkIndexNo(child_idx);
  if (own_index_no >= 0 && child->CheckIndexOpen(own_index_no, false)) {
    auto upper = std::make_unique<TVazLongIndexInfo>();
    child->CalcIndexInfo(probe.RecordBuffer(), *own, kHighestRecordNo, *upper);
    walk.SetAccess(static_cast<TVazSortNo>(own_index_no), false);
    walk.SetRange(own_index_no, key.get(), upper.get());
  }
  for (int16_t r = walk.First(); r == 0; r = walk.Next()) {
    if (child->CalcIndexInfo(walk.RecordPtrExc(), *own, walk.RecordNo(), *entry) < 0) continue;
    if (child->IsSameIndexKey(entry->Key, key->Key, *own)) found.push_back(walk.RecordNo());
  }
}

// The records of one level in the order first found, each once.
struct TRecordsOnce {
  std::vector<int32_t> Records;
  std::unordered_set<int32_t> Seen;
  void Add(const std::vector<int32_t>& found) {
    for (const int32_t rec_no : found)
      if (Seen.insert(rec_no).second) Records.push_back(rec_no);
  }
};

}  // namespace

void TVazCursor::BuildLinkList(TVazCursor& master, TVazRltnIdx master_idx, int32_t parent_rec_no,
                               const std::u16string& index_specification) {
  TVazCatalog& catalog = Catalog();
  TVazRelation* detail = Relation();
  TVazRelation* master_relation = catalog.GetRelation(master_idx);
  TVazBookmarkList& list = FAccessor->Bookmarks();
  list.Clear();
  std::unique_ptr<TVazSortDef> order_def;
  const bool ordered = !index_specification.empty();
  const bool order_ok = !ordered || detail->CalcIndexDefinition(index_specification, false, order_def) >= 0;
  {
    TLinkReadLocks locks(detail, master_relation);
    if (!locks.Taken()) {
      FAccessor->ToBoT();
      return;
    }
    // The relations from the master down to the detail, each the link child
    // of the one before; empty when the detail does not hang below the
    // master in the model.
    TVazAdlModel& model = catalog.AdlModel();
    std::vector<TVazRltnIdx> chain{FRltnIdx};
    while (chain.back() != master_idx) {
      const TVazRltnIdx parent = model.GetParentRltnIdx(chain.back());
      if (parent <= 0 || std::find(chain.begin(), chain.end(), parent) != chain.end()) {
        chain.clear();
        break;
      }
      chain.push_back(parent);
    }
    if (order_ok && parent_rec_no > 0 && chain.size() >= 2) {
      std::reverse(chain.begin(), chain.end());
      TVazAccessor master_accessor(master_relation, u"link");
      master_accessor.TakeOver(master.Accessor(), tomIgnore);
      // Level by level: the records of each relation that belong to the
      // records found one level up, each once. A record reached through
      // two rows of the level above is listed once.
      std::vector<int32_t> level;
      if (master_accessor.GotoRecord(parent_rec_no) == 0) CollectLinkedRecords(catalog, chain[1], master_accessor, level);
      for (size_t k = 2; k < chain.size() && !level.empty(); ++k) {
        TVazAccessor above(catalog.GetRelation(chain[k - 1]), u"link");
        TRecordsOnce next;
        for (const int32_t rec_no : level) {
          if (above.GotoRecord(rec_no) != 0) continue;
          std::vector<int32_t> found;
          CollectLinkedRecords(catalog, chain[k], above, found);
          next.Add(found);
        }
        level = std::move(next.Records);
      }
      TRecordsOnce unique;
      unique.Add(level);
      for (const int32_t rec_no : unique.Records) list.Append(rec_no);
      if (ordered && list.Count() > 1) detail->SortBookmarks(index_specification, list);
    }
  }
  FAccessor->SetAccess(kBookmarkAccessId, false);
  FAccessor->BookmarksChanged();
  FActiveFilterKind = tfkStatic;
  if (FAccessor->First() != 0) FAccessor->ToBoT();
}

}  // namespace vaz
