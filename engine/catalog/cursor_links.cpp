// Master-detail links: the detail cursor's record list follows the master
// cursor's record through the catalog's link model.
#include <algorithm>
#include <cstring>
#include <limits>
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
#include "engine/foundation/utf_text.h"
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
    FResult = detail->WaitRead();
    if (FResult < 0) return;
    FResult = master->WaitRead();
    if (FResult < 0) {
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
  // The error of the lock that could not be taken (recorded as the last
  // error), else 0.
  int16_t Error() const { return Taken() ? 0 : std::min<int16_t>(FResult, -1); }

 private:
  TVazRelation* FDetail;
  TVazRelation* FMaster = nullptr;
  int16_t FResult = 0;
};

// Whether two texts hold the same units: compared as bytes, at once (a
// follow compares the same link text on every move of its master).
bool SameText(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace

TVazLinkWork::TVazLinkWork(TVazRelation* relation)
    : Probe(relation, u"link"),
      Walk(relation, u"link"),
      Key(std::make_unique_for_overwrite<TVazLongIndexInfo>()),
      Upper(std::make_unique_for_overwrite<TVazLongIndexInfo>()),
      Entry(std::make_unique_for_overwrite<TVazLongIndexInfo>()) {}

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
    // A column laid out alike goes over as its bytes; an error of reading
    // it leaves the value unset, as below.
    if (target.CopyColumnLaidOutAlike(source, source_field, target_field) <= 0) continue;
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
  if (master == nullptr) {
    // No cursor has that handle: the link text names the master when one
    // is given, else the handle is all there is to name.
    std::u16string left_name, right_name, left_spec, right_spec;
    if (static_link.empty() || Catalog().SplitLink(static_link, left_name, right_name, left_spec, right_spec) < 0 ||
        right_name.empty())
      right_name = u"#" + Utf8ToUtf16(std::to_string(parent_hdl));
    return services->SetLastError(kErrTableNotOpen, right_name);
  }
  if (master->Session() != FSession) {
    // The message names both tables.
    services->StoreLastError(kErrDifferentDatabases, GetMessageText(kErrDifferentDatabases) + u": " +
                                                         detail->StdName() + u"<->" + master->Relation()->StdName());
    return -kErrDifferentDatabases;
  }
  TVazCatalog& catalog = Catalog();
  TVazAdlModel& model = catalog.AdlModel();
  if (FLinkWork == nullptr) FLinkWork = std::make_unique<TVazLinkWork>(detail);
  TVazLinkWork& work = *FLinkWork;
  // The same link as the last time on a link model that has not changed
  // since: the way down from the master is known, the model is not asked
  // again.
  if (work.Known && work.Generation == model.Generation() && work.MasterIdx == master->RltnIdx() &&
      master->Relation() != detail && SameText(work.StaticLink, static_link) &&
      SameText(work.IndexSpecification, index_specification)) {
    return FollowLinkPath(*master, parent_hdl, parent_rec_no, index_specification);
  }
  work.Known = false;
  work.OrderDef.reset();
  const uint64_t generation = model.Generation();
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
    const TVazRltnIdx parent = model.GetParentRltnIdx(FRltnIdx);
    work.HasParent = parent > 0;
    work.ParentIsMaster = parent == master_idx;
    work.Path = work.HasParent ? LinkPath(master_idx) : std::vector<TVazLinkLevel>();
    work.MasterIdx = master_idx;
    result = FollowLinkPath(*master, parent_hdl, parent_rec_no, index_specification);
  }
  model.ReleaseLinks(mark);
  if (model.PrimaryRltnIdx() != saved_primary) model.SetPrimaryRltnIdx(saved_primary);
  if (alias_idx > 0) {
    catalog.TryCloseRelation(alias_idx, true, true);
  } else if (result == 0 && model.MarkStaticLinks() == mark && model.PrimaryRltnIdx() == saved_primary) {
    // Everything changed for the link is back as it was.
    model.RestoreGeneration(generation);
    work.Known = true;
    work.Generation = generation;
    work.StaticLink = static_link;
    work.IndexSpecification = index_specification;
  }
  return result;
}

int16_t TVazCursor::FollowLinkPath(TVazCursor& master, int16_t parent_hdl, int32_t parent_rec_no,
                                   const std::u16string& index_specification) {
  const TVazLinkWork& work = *FLinkWork;
  if (work.HasParent) {
    FPrimaryTableHdl = work.ParentIsMaster ? parent_hdl : 0;
    return BuildLinkList(master, work.MasterIdx, parent_rec_no, index_specification, work.Path);
  }
  TVazRelation* detail = Relation();
  FAccessor->SetAccess(kRecordNoAccessId, false);
  std::unique_ptr<TVazSortDef> def;
  if (!index_specification.empty() && detail->CalcIndexDefinition(index_specification, false, def) >= 0) {
    bool reverse = false;
    const TVazSortNo index_no = detail->FindIndex(
        *def,
        static_cast<TVazIndexFindOptions>(detail->Services()->AutoCreateIndexesOption() | (1u << tifoNoReverse)),
        reverse);
    if (index_no >= 0) FAccessor->SetAccess(index_no, reverse);
  }
  return 0;
}

std::vector<TVazLinkLevel> TVazCursor::LinkPath(TVazRltnIdx master_idx) {
  // The relations from the detail up to the master, each the link parent
  // of the one before; none when the detail does not hang below the master.
  TVazAdlModel& model = Catalog().AdlModel();
  std::vector<TVazRltnIdx> chain{FRltnIdx};
  while (chain.back() != master_idx) {
    const TVazRltnIdx parent = model.GetParentRltnIdx(chain.back());
    if (parent <= 0 || std::find(chain.begin(), chain.end(), parent) != chain.end()) return {};
    chain.push_back(parent);
  }
  std::vector<TVazLinkLevel> path;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    TVazLinkLevel& level = path.emplace_back();
    level.RltnIdx = *it;
    level.Own = model.GetOwnLinkIndexVector(*it);
    level.Parent = model.GetParentLinkIndexVector(*it);
    if (level.Own != nullptr && level.Parent != nullptr) level.OwnIndexNo = model.GetOwnLinkIndexNo(*it);
  }
  return path;
}

namespace {

// Whether the levels of `lead` are the first ones of `whole`, column for
// column (neither calculated).
bool LeadingLevelsMatch(const TVazSortDef& whole, const TVazSortDef& lead) {
  if (whole.IsCalculated || lead.IsCalculated || lead.LevelCount < 1 || lead.LevelCount > whole.LevelCount ||
      lead.LevelCount > kMaxSortLevels)
    return false;
  for (int32_t i = 0; i < lead.LevelCount; ++i) {
    const TVazSortItem& a = whole.Items[static_cast<size_t>(i)];
    const TVazSortItem& b = lead.Items[static_cast<size_t>(i)];
    if (a.KeyType != b.KeyType || a.FieldNo != b.FieldNo || a.Length != b.Length || a.Descending != b.Descending)
      return false;
  }
  return true;
}

// Whether the entries of an index hold the levels of `own` in the form
// that a key computed by `own` has them.
bool KeysLaidOutAlike(const TVazSortDef* index, const TVazSortDef& own) {
  return index != nullptr && index->IsVarSize == own.IsVarSize && LeadingLevelsMatch(*index, own);
}

// The records of the level's relation whose side of the link holds the
// values of the other side in the parent accessor's current record,
// appended to `found` (in the order of the level's link index when it has
// one: the records are then the key's range of that index). `work` is on
// the level's relation; `locked`: the caller holds a read lock of it, under
// which a walk's range and records are kept for the next call.
void CollectLinkedRecords(TVazCatalog& catalog, const TVazLinkLevel& level, TVazAccessor& parent,
                          TVazLinkWork& work, std::vector<int32_t>& found, bool locked) {
  TVazRelation* child = catalog.GetRelation(level.RltnIdx);
  if (child == nullptr || level.Own == nullptr || level.Parent == nullptr || work.Walk.Relation() != child) return;
  const TVazSortDef& own = *level.Own;
  TVazAccessor& probe = work.Probe;
  if (probe.InitRecord(false) != 0) return;
  TVazCursor::CopyLinkValues(parent, *level.Parent, probe, own);
  TVazLongIndexInfo& key = *work.Key;
  child->CalcIndexInfo(probe.RecordBuffer(), own, 1, key);
  TVazAccessor& walk = work.Walk;
  const TVazIndexNo own_index_no = level.OwnIndexNo;
  if (own_index_no >= 0 && child->CheckIndexOpen(own_index_no, false)) {
    // Switching the order again would throw away the walk's entry buffers.
    if (walk.AccessType() != tatIndex || walk.CurrentIndexNo() != own_index_no || walk.Reverse())
      walk.SetAccess(static_cast<TVazSortNo>(own_index_no), false);
    // The upper end is the same key with the highest record number: the
    // bytes of the index's entries are taken over, not computed again.
    std::memcpy(work.Upper.get(), &key, static_cast<size_t>(std::max(walk.IndexInfoSize(), 4)));
    work.Upper->DateiVerweis = kHighestRecordNo;
    walk.SetRange(own_index_no, &key, work.Upper.get());
  } else {
    walk.SetAccess(kRecordNoAccessId, false);
  }
  TVazLongIndexInfo& entry = *work.Entry;
  const bool by_index = walk.AccessType() == tatIndex && KeysLaidOutAlike(walk.CurrentSortDef(), own);
  if (by_index && walk.CanWalkIndexRange()) {
    const size_t size = static_cast<size_t>(std::max(walk.IndexInfoSize(), 4));
    // The range of the last walk again (the same master followed once more,
    // a master written with its key as it was), on records that nothing
    // changed since (the stamp stays, and this process writes nothing under
    // a lock of its own): the records it found.
    TVazLinkWork::TLastRange& last = work.LastRange;
    const uint64_t stamp = child->RecordsStamp();
    const bool keeps = locked && stamp != 0 && child->CountWriteLocks() == 0;
    const void* index_file = child->GetIndexFile(own_index_no);
    const auto* lower_bytes = reinterpret_cast<const uint8_t*>(&key);
    const auto* upper_bytes = reinterpret_cast<const uint8_t*>(work.Upper.get());
    if (keeps && last.Stamp == stamp && last.IndexFile == index_file && last.Own == &own &&
        last.Ends.size() == 2 * size && std::memcmp(last.Ends.data(), lower_bytes, size) == 0 &&
        std::memcmp(last.Ends.data() + size, upper_bytes, size) == 0) {
      found.insert(found.end(), last.Found.begin(), last.Found.end());
      return;
    }
    last.Stamp = 0;
    // The entries of the range, read in one walk along the index, hold
    // the key: no record is read. A walk that fails on the way gives the
    // records before the failure, as a walk of steps does.
    work.Entries.clear();
    walk.ToBoT();
    const int32_t read = walk.ReadIndexRange(work.Entries, std::numeric_limits<int32_t>::max());
    const size_t first_found = found.size();
    for (size_t at = 0; at < work.Entries.size(); at += size) {
      // An entry's bytes need not lie aligned in the list.
      std::memcpy(&entry, work.Entries.data() + at, size);
      // The same bytes are the same key; others are compared level by level.
      if (std::memcmp(entry.Key, key.Key, size - 4) == 0 || child->IsSameIndexKey(entry.Key, key.Key, own))
        found.push_back(entry.DateiVerweis);
    }
    if (keeps && read >= 0) {
      last.Ends.assign(lower_bytes, lower_bytes + size);
      last.Ends.insert(last.Ends.end(), upper_bytes, upper_bytes + size);
      last.Found.assign(found.begin() + static_cast<std::ptrdiff_t>(first_found), found.end());
      last.IndexFile = index_file;
      last.Own = &own;
      last.Stamp = stamp;
    }
    return;
  }
  for (int16_t r = walk.First(); r == 0; r = walk.Next()) {
    // On the link index the entry the walk stands on holds the key: the
    // record itself is not read.
    const TVazLongIndexInfo* at = by_index ? walk.CurrentIndexInfoPtr() : nullptr;
    if (at != nullptr && at->DateiVerweis == walk.RecordNo()) {
      if (child->IsSameIndexKey(at->Key, key.Key, own)) found.push_back(walk.RecordNo());
      continue;
    }
    if (child->CalcIndexInfo(walk.RecordPtrExc(), own, walk.RecordNo(), entry) < 0) continue;
    if (child->IsSameIndexKey(entry.Key, key.Key, own)) found.push_back(walk.RecordNo());
  }
}

// Whether a detail's records collected on one level are in the order of
// `order` already: when its levels are the first ones of the link's side,
// they hold the same values in every record collected, and records of the
// same values go by record number, the order of the walk.
bool InLinkOrder(const std::vector<TVazLinkLevel>& path, const TVazSortDef& order) {
  if (path.size() != 1 || path[0].Own == nullptr) return false;
  return LeadingLevelsMatch(*path[0].Own, order);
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

int16_t TVazCursor::BuildLinkList(TVazCursor& master, TVazRltnIdx master_idx, int32_t parent_rec_no,
                                  const std::u16string& index_specification, const std::vector<TVazLinkLevel>& path) {
  TVazCatalog& catalog = Catalog();
  TVazRelation* detail = Relation();
  TVazRelation* master_relation = catalog.GetRelation(master_idx);
  TVazBookmarkList& list = FAccessor->Bookmarks();
  list.Clear();
  const bool ordered = !index_specification.empty();
  TVazLinkWork& own_work = *FLinkWork;
  if (ordered && (own_work.OrderDef == nullptr || own_work.OrderSpecification != index_specification)) {
    own_work.OrderDef.reset();
    std::unique_ptr<TVazSortDef> def;
    if (detail->CalcIndexDefinition(index_specification, false, def) >= 0) {
      own_work.OrderDef = std::move(def);
      own_work.OrderSpecification = index_specification;
    }
  }
  const TVazSortDef* order_def = own_work.OrderDef.get();
  const bool order_ok = !ordered || order_def != nullptr;
  int16_t result = 0;
  {
    // Without the locks the list stays empty: the detail then shows no
    // record, never those of other masters, and the caller hears why.
    TLinkReadLocks locks(detail, master_relation);
    result = locks.Error();
    if (locks.Taken() && order_ok && parent_rec_no > 0 && !path.empty()) {
      // The records of each level are collected with the detail's own work
      // accessors when that level is the detail, else with ones made for it.
      std::unique_ptr<TVazLinkWork> level_work;
      const auto work_for = [&](const TVazLinkLevel& level) -> TVazLinkWork& {
        if (level.RltnIdx == FRltnIdx) return *FLinkWork;
        level_work = std::make_unique<TVazLinkWork>(catalog.GetRelation(level.RltnIdx));
        return *level_work;
      };
      // Level by level: the records of each relation that belong to the
      // records found one level up, each once. A record reached through
      // two rows of the level above is listed once.
      std::vector<int32_t>& level = own_work.Records;
      level.clear();
      TVazAccessor& master_now = master.Accessor();
      if (master_idx == master.RltnIdx() && master_now.RecordNo() == parent_rec_no &&
          master_now.EditState() == esBrowse) {
        // The master stands on the record: its values are read where they are.
        CollectLinkedRecords(catalog, path[0], master_now, work_for(path[0]), level, path[0].RltnIdx == FRltnIdx);
      } else {
        TVazAccessor master_accessor(master_relation, u"link");
        master_accessor.TakeOver(master_now, tomIgnore);
        if (master_accessor.GotoRecord(parent_rec_no) == 0)
          CollectLinkedRecords(catalog, path[0], master_accessor, work_for(path[0]), level,
                               path[0].RltnIdx == FRltnIdx);
      }
      for (size_t k = 1; k < path.size() && !level.empty(); ++k) {
        TVazAccessor above(catalog.GetRelation(path[k - 1].RltnIdx), u"link");
        TVazLinkWork& work = work_for(path[k]);
        TRecordsOnce next;
        for (const int32_t rec_no : level) {
          if (above.GotoRecord(rec_no) != 0) continue;
          std::vector<int32_t> found;
          CollectLinkedRecords(catalog, path[k], above, work, found, path[k].RltnIdx == FRltnIdx);
          next.Add(found);
        }
        level = std::move(next.Records);
      }
      // Each record is in the last level once: a walk meets a record once,
      // and a deeper level keeps each record once.
      for (const int32_t rec_no : level) list.Append(rec_no);
      if (ordered && list.Count() > 1 && !InLinkOrder(path, *order_def))
        detail->SortBookmarks(index_specification, list);
    }
  }
  // Where the cursor stands on the list is the rebuild's to say.
  FAccessor->SetAccess(kBookmarkAccessId, false);
  FAccessor->BookmarksChanged();
  FActiveFilterKind = tfkStatic;
  if (result < 0) FAccessor->ToBoT();
  return result;
}

}  // namespace vaz
