// The catalog's life, its table of open relations, closing relations, the
// name look-ups and the unlock thread.
#include "engine/catalog/catalog.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/last_error_mute.h"
#include "engine/foundation/page_manager.h"
#include "engine/storage/relation_registry.h"
#include "platform/os/clock.h"

namespace vaz {
namespace {

constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrTableInUse = 175;
constexpr auto kUnlockInterval = std::chrono::milliseconds(5);

// A fork waits until no unlock thread is inside a pass: the child gets none
// of the parent's threads, so a lock such a pass held at the fork (a table's,
// the page manager's, the allocator's) would stay taken in the child for
// good. The wait is bounded, so that a pass stuck on another process's lock
// file cannot hold up the fork for ever.
std::atomic<int32_t> g_unlock_passes{0};
std::atomic<bool> g_forking{false};
constexpr int kForkWaitSteps = 2000;
constexpr auto kForkWaitStep = std::chrono::milliseconds(1);

void HoldUnlockPassesForFork() {
  g_forking.store(true);
  for (int i = 0; i < kForkWaitSteps && g_unlock_passes.load() != 0; ++i) std::this_thread::sleep_for(kForkWaitStep);
}

void LetUnlockPassesRun() { g_forking.store(false); }

void RegisterForkGate() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Handlers registered earlier run later at a fork: the page manager's
    // takes its section only once no pass can still be waiting for it.
    GetPageManager();
    pthread_atfork(HoldUnlockPassesForFork, LetUnlockPassesRun, LetUnlockPassesRun);
  });
}

// Holds the relation-list lock for a scope. A catalog that is not open has
// no lock and no thread to share its table with.
class TListLock {
 public:
  explicit TListLock(TvwCriticalSection* section) : FSection(section) {
    if (FSection != nullptr) FSection->Enter();
  }
  ~TListLock() {
    if (FSection != nullptr) FSection->Leave();
  }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TvwCriticalSection* FSection;
};

// Whether anything but the catalog's default accessor listens to the
// relation: also true while that accessor is gone (a table being
// restructured), when the relation's listener count alone would say free.
bool ListenedBeyondDefault(const TVazAccessorSet& accessors, const TVazRelation* relation, TVazRltnIdx rltn_idx) {
  if (relation == nullptr) return false;
  const TVazAccessor* own = accessors.HasUnmadeAccessor(rltn_idx) ? nullptr : accessors.GetAccessor(rltn_idx);
  return relation->GetCountAccessors() - (own != nullptr && own->Relation() == relation ? 1 : 0) >= 1;
}

// Frees the relations left in the slots, each after those that listen to
// it.
void FreeLeftRelations(TvwObjectList& relations) {
  // A relation goes only once nothing listens to it any more: an alias
  // relation, a result set or a filter unhooks itself from what it reads
  // when it is freed, so what it reads must still be there. Each pass frees
  // the relations that nobody listens to, which frees their hold on others.
  // What a holder outside the catalog keeps is freed last, in index order.
  auto free_slot = [&relations](int32_t slot) { relations.SetItem(slot, nullptr); };
  for (bool freed = true; freed;) {
    freed = false;
    for (int32_t slot = relations.Count() - 1; slot >= 0; --slot) {
      auto* relation = relations.ItemAs<TVazRelation>(slot);
      if (relation == nullptr || relation->GetCountAccessors() > 0) continue;
      free_slot(slot);
      freed = true;
    }
  }
  for (int32_t slot = 0; slot < relations.Count(); ++slot) free_slot(slot);
  relations.Clear();
}

}  // namespace

// ---- unlock thread --------------------------------------------------------------------

TVazUnlockThread::~TVazUnlockThread() {
  Terminate();
  WaitFor();
}

// The thread's start and its end count as passes too: a thread being set up
// or torn down takes the runtime's own locks, and a fork must not catch it
// there either. The start's count is given back by the thread once it runs,
// the end's by the join.
void TVazUnlockThread::Start() {
  RegisterForkGate();
  if (FThread.joinable()) return;
  g_unlock_passes.fetch_add(1);
  try {
    FThread = std::thread([this] { Execute(); });
  } catch (...) {
    g_unlock_passes.fetch_sub(1);
    throw;
  }
}

void TVazUnlockThread::WaitFor() {
  if (!FThread.joinable()) return;
  FThread.join();
  g_unlock_passes.fetch_sub(1);
}

void TVazUnlockThread::Execute() {
  // The session's thread owns its last error; what fails here is swallowed.
  const TMuteLastError mute;
  g_unlock_passes.fetch_sub(1);
  while (!FTerminated) {
    std::this_thread::sleep_for(kUnlockInterval);
    if (FTerminated) break;
    // Counted before the look at the flag, as the fork sets the flag before
    // it looks at the count: one of the two always sees the other.
    g_unlock_passes.fetch_add(1);
    if (!g_forking.load()) FCatalog->UnlockIdleTables();
    g_unlock_passes.fetch_sub(1);
  }
  g_unlock_passes.fetch_add(1);
}

void TVazCatalog::UnlockIdleTables() {
  TListLock lock(FRelationListSync.get());
  const uint32_t ticks = plat::os::GetTickCount();
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(i));
    if (table == nullptr) continue;
    // One table's failure must not stop the others being served, nor end
    // the thread.
    try {
      table->CheckUnlock(ticks);
    } catch (...) {
    }
  }
}

// ---- life --------------------------------------------------------------------------------

TVazCatalog::TVazCatalog(TVazServices* services) : FServices(services) {
  for (int32_t i = 0; i < 256; ++i) FRelations.Add(nullptr);
}

TVazCatalog::~TVazCatalog() {
  Close();
  FAccessorSet.Clear();
  FreeLeftRelations(FRelations);
  FHighestRltnIdx = 0;
}

void TVazCatalog::Open() {
  if (IsOpen()) return;
  // A closed catalog keeps no slots, so it refuses relations; opening it
  // again makes them anew (a managed creation opens and closes the
  // session's database once before its caller opens it).
  while (FRelations.Count() < 256) FRelations.Add(nullptr);
  FRelationListSync = std::make_unique<TvwCriticalSection>();
  FManagementLevel = tmlUnmanaged;
  TvwFileSystem* fs = FServices->DataFileSystem();
  auto has_pair = [&](const char16_t* ext) {
    return fs != nullptr && fs->FileExists(std::u16string(u"sys_UserTables") + ext) &&
           fs->FileExists(std::u16string(u"sys_UserColumns") + ext);
  };
  if (has_pair(u".vazt") || has_pair(u".dat")) {
    try {
      if (TryOpenTable(u"sys_UserTables", FKey, kAccessRights, true, false) < 0)
        throw TVazRelation::CreateInternalError();
      FManagementLevel = tmlManaged;
      if (OpenTable(u"sys_UserColumns", Key(), kAccessRights, true, false, false) < 0)
        throw TVazRelation::CreateInternalError();
      OpenAllTables();
    } catch (...) {
      // Leave the catalog as closed as it was found.
      FManagementLevel = tmlUnmanaged;
      CloseRelations(AllRltnIdxs());
      FRelationListSync.reset();
      throw;
    }
  }
  GetPageManager().RegisterClient(Handle(), FCacheSize);
  FUnlockThread = std::make_unique<TVazUnlockThread>(this);
  FUnlockThread->Start();
}

void TVazCatalog::Close() {
  if (!IsOpen()) return;
  FUnlockThread->Terminate();
  FUnlockThread->WaitFor();
  FUnlockThread.reset();
  CloseRelations(AllRltnIdxs());
  DeleteSpareTempTables(0);
  if (FServices->DataFileSystem() != nullptr) GetPageManager().UnregisterClient(Handle(), FCacheSize);
  FRelationListSync.reset();
  FAdlModel.ClearStaticLinks();
  FAccessorSet.Clear();
  // Relations still in use by this session go with the catalog.
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    if (GetRelation(i) != nullptr && RelationList() != nullptr) RelationList()->RemoveRelation(CalcRltnHdl(i));
  }
  FreeLeftRelations(FRelations);
  TVazBaseTable::NoteRuleHoldersChanged();
  FHighestRltnIdx = 0;
  ClearRltnIdxSet(FLegalFiles);
}

std::u16string TVazCatalog::Key() const {
  if (!IsOpen()) return FKey;
  if (FManagementLevel != tmlManaged) return {};
  auto* table = dynamic_cast<TVazBaseTable*>(FRelations.Count() > 0 ? FRelations.GetItem(0) : nullptr);
  return table != nullptr ? table->Key() : std::u16string();
}

TVazEncryptionMethod TVazCatalog::DbEncryptionMethod() const {
  if (FManagementLevel != tmlManaged) return temNone;
  auto* table = dynamic_cast<TVazBaseTable*>(FRelations.Count() > 0 ? FRelations.GetItem(0) : nullptr);
  if (table == nullptr) return temNone;
  const TVazEncryptionMethod method = table->EncryptionMethod();
  return method == temDefault ? temNone : method;
}

// ---- relation table -------------------------------------------------------------------------

void TVazCatalog::RegisterAt(TVazRltnIdx rltn_idx, TVazRelation* relation) {
  relation->SetRltnIdx(rltn_idx);
  relation->ColumnDefs()->CountLinksIn(&FRelationsWithLinks);
  if (relation->HasLinkField) FLinksMarked = true;
  FRelations.SetItem(rltn_idx - 1, relation);
  TVazBaseTable::NoteRuleHoldersChanged();
  if (rltn_idx > FHighestRltnIdx) FHighestRltnIdx = rltn_idx;
  IncludeRltnIdx(FLegalFiles, rltn_idx);
  if (RelationList() != nullptr) RelationList()->SetRelation(CalcRltnHdl(rltn_idx), relation);
  FAdlModel.Touch();
}

TVazRltnIdx TVazCatalog::AddRelation(TVazRelation* relation) {
  TListLock lock(FRelationListSync.get());
  TVazRltnIdx i = GetFreeRltnIdx();
  if (i == 0) {
    CloseUnneededTables(true, false);
    i = GetFreeRltnIdx();
  }
  if (i == 0) {
    CloseUnneededTables(false, false);
    i = GetFreeRltnIdx();
  }
  if (i == 0) {
    delete relation;
    return FServices->SetLastError(kErrTooManyTables, FormatArgs{});
  }
  RegisterAt(i, relation);
  CheckFiles(1);
  // A temporary table or a relation over rows held elsewhere (a
  // statement's result) is seldom read through its default accessor: that
  // is made when it is first asked for.
  if (relation->AsBaseTable() == nullptr || relation->Temporary)
    FAccessorSet.AddUnmadeAccessor(relation);
  else
    FAccessorSet.AddAccessor(new TVazAccessor(relation, u"Session_Default"));
  return i;
}

void TVazCatalog::SetRelationAt(TVazRltnIdx rltn_idx, TVazRelation* relation) {
  TListLock lock(FRelationListSync.get());
  RegisterAt(rltn_idx, relation);
}

void TVazCatalog::FreeRelation(TVazRltnIdx rltn_idx) { delete DetachRelation(rltn_idx); }

TVazRelation* TVazCatalog::DetachRelation(TVazRltnIdx rltn_idx) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr) return nullptr;
  TListLock lock(FRelationListSync.get());
  if (RelationList() != nullptr) RelationList()->RemoveRelation(CalcRltnHdl(rltn_idx));
  relation->ColumnDefs()->CountLinksIn(nullptr);
  FAccessorSet.DeleteAccessor(rltn_idx);
  ExcludeRltnIdx(FLegalFiles, rltn_idx);
  // The slot is emptied in place, the relation left to the caller: the
  // slots above keep their places without being moved down and up again.
  FRelations.SetOwnsObjects(false);
  FRelations.SetItem(rltn_idx - 1, nullptr);
  FRelations.SetOwnsObjects(true);
  TVazBaseTable::NoteRuleHoldersChanged();
  if (rltn_idx == FHighestRltnIdx) {
    TVazRltnIdx highest = rltn_idx;
    while (highest > 0 && FRelations.GetItem(highest - 1) == nullptr) --highest;
    FHighestRltnIdx = highest;
  }
  FAdlModel.Touch();
  FAdlModel.DeleteStaticLinks(rltn_idx);
  return relation;
}

TVazRelation* TVazCatalog::GetRelation(TVazRltnIdx rltn_idx) {
  if (rltn_idx <= 0 || rltn_idx > FRelations.Count()) return nullptr;
  return static_cast<TVazRelation*>(FRelations.GetItem(rltn_idx - 1));
}

bool TVazCatalog::IsActiveRltnIdx(TVazRltnIdx rltn_idx) {
  TVazRelation* relation = GetRelation(rltn_idx);
  return relation != nullptr && relation->Active();
}

TVazRltnIdx TVazCatalog::LastUsedRltnIdx() const { return FHighestRltnIdx; }

TVazRltnIdx TVazCatalog::GetFreeRltnIdx() const {
  // Every slot the list has, the ones above the highest relation too.
  const int32_t last = std::min<int32_t>(FRelations.Count(), kMaxRltnIdx);
  for (int32_t i = 1; i <= last; ++i) {
    if (FRelations.GetItem(i - 1) == nullptr) return static_cast<TVazRltnIdx>(i);
  }
  return 0;
}

TVazRltnIdxSet TVazCatalog::GetCurrentRltnSet() const {
  TVazRltnIdxSet set{};
  const int32_t last = LastUsedRltnIdx();
  for (int32_t i = 1; i <= last; ++i) {
    if (FRelations.GetItem(i - 1) != nullptr) IncludeRltnIdx(set, i);
  }
  return set;
}

int32_t TVazCatalog::RelationCount() const {
  if (RelationList() == nullptr) return 0;
  int32_t count = 0;
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    if (RelationList()->IsValidRelation(Handle(), i)) ++count;
  }
  return count;
}

TVazRltnIdx TVazCatalog::MaxRltnIdx() const { return FHighestRltnIdx; }

int16_t TVazCatalog::CalcRltnHdl(TVazRltnIdx rltn_idx) { return vaz::CalcRltnHdl(Handle(), rltn_idx); }

TVazRltnIdx TVazCatalog::RelTableRltnIdx(TVazRelation& relation, int16_t field_no) {
  if (relation.GetDataType(field_no) != ctRelation) return 0;
  auto* adl = dynamic_cast<TVazAdlColumnDef*>(relation.GetColumnDef(field_no));
  if (adl != nullptr && adl->LinkedRltnIdx != relation.RltnIdx() && GetRelation(adl->LinkedRltnIdx) != nullptr)
    return adl->LinkedRltnIdx;
  const TVazRltnIdx found = FindRltnIdx(relation.CalcRelTableFileName(relation.GetFieldName(field_no)));
  return found != relation.RltnIdx() ? found : 0;
}

// ---- closing relations ----------------------------------------------------------------------

int16_t TVazCatalog::CheckRelationFree(TVazRltnIdx rltn_idx) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr) return 0;
  // The default accessor counts whether it is made yet or not.
  if (relation->GetCountAccessors() + (FAccessorSet.HasUnmadeAccessor(rltn_idx) ? 1 : 0) >= 2)
    return -kErrTableInUse;
  // The slots are read in place: this runs at every close. The index's
  // place in the sets is found once.
  const int32_t last = std::min<int32_t>(LastUsedRltnIdx(), FRelations.Count());
  const auto byte = static_cast<size_t>(rltn_idx >> 3);
  const auto bit = static_cast<uint8_t>(1u << (rltn_idx & 7));
  const bool in_sets = byte < TVazRltnIdxSet{}.Bits.size();
  // Relation columns are asked of the others only where any has one.
  const bool links = FRelationsWithLinks.load(std::memory_order_relaxed) != 0;
  if (!in_sets && !links) return 0;
  for (int32_t slot = 0; slot < last; ++slot) {
    TVazRelation* other = FRelations.ItemAs<TVazRelation>(slot);
    if (other == nullptr || slot + 1 == rltn_idx) continue;
    if (in_sets && (other->BaseRelations().Bits[byte] & bit) != 0) return -kErrTableInUse;
    if (!links || other->ColumnDefs()->LinkColumnCount() == 0) continue;
    for (int16_t f = 1; f <= other->ColumnCount(); ++f) {
      if (other->GetDataType(f) != ctRelation) continue;
      if (RelTableRltnIdx(*other, f) == rltn_idx) return -kErrTableInUse;
    }
  }
  return 0;
}

bool TVazCatalog::IsRelationInUse(TVazRltnIdx rltn_idx) {
  return CheckRelationFree(rltn_idx) != 0 || ListenedBeyondDefault(FAccessorSet, GetRelation(rltn_idx), rltn_idx);
}

int16_t TVazCatalog::TryCloseRelation(TVazRltnIdx rltn_idx, bool with_rel_fields, bool remove) {
  // A relation that is freed must have no listener left but its default
  // accessor, also when that accessor is gone for a while (a table being
  // restructured): a cursor's accessor must never outlive its relation.
  auto in_use = [&] { return remove ? IsRelationInUse(rltn_idx) : CheckRelationFree(rltn_idx) != 0; };
  if (in_use()) {
    CloseUnneededTables(true, false);
    if (in_use()) {
      return FServices->SetLastError(kErrTableInUse, GetRelation(rltn_idx)->StdName());
    }
  }
  return CloseRelation(rltn_idx, with_rel_fields, remove);
}

int16_t TVazCatalog::CloseRelation(TVazRltnIdx rltn_idx, bool with_rel_fields, bool remove) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr) return 0;
  if (relation->Temporary && relation->AsBaseTable() != nullptr) {
    return DeleteTable(rltn_idx, with_rel_fields ? rfmAll : rfmNone, {}, true);
  }
  // The relation tables are known by the columns, which the closed
  // relation no longer has.
  std::vector<TVazRltnIdx> rel_tables;
  if (with_rel_fields) {
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      if (const TVazRltnIdx rel_table = RelTableRltnIdx(*relation, f); rel_table > 0) rel_tables.push_back(rel_table);
    }
  }
  // A close whose changes did not reach the files says so, though the
  // relation is closed (and freed) all the same.
  int16_t result = relation->Close();
  for (const TVazRltnIdx rel_table : rel_tables) {
    if (CheckRelationFree(rel_table) != 0) continue;
    if (const int16_t r = TryCloseRelation(rel_table, with_rel_fields, true); r < 0 && result >= 0) result = r;
  }
  if (remove) FreeRelation(rltn_idx);
  CheckFiles(1);
  return result < 0 ? result : 0;
}

void TVazCatalog::CloseRelations(const TVazRltnIdxSet& relations) {
  TVazRltnIdxSet rest = relations;
  for (int32_t pass = 0; pass < kMaxRltnIdx && !IsEmptyRltnIdxSet(rest); ++pass) {
    for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
      if (!HasRltnIdx(rest, i)) continue;
      if (GetRelation(i) != nullptr) {
        // A relation whose close raises stays open like one in use; its
        // failure is the last error and the others are still closed.
        if (FServices->Guarded([&] { return TryCloseRelation(i, false, true); }) < 0 && GetRelation(i) != nullptr &&
            CheckRelationFree(i) == 0)
          ExcludeRltnIdx(rest, i);
      } else {
        ExcludeRltnIdx(rest, i);
      }
    }
  }
  FAdlModel.PruneStaticLinks();
}

void TVazCatalog::CloseUnneededTables(bool temporary_only, bool include_system) {
  bool closed = true;
  while (closed) {
    closed = false;
    for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
      TVazRelation* relation = GetRelation(i);
      if (relation == nullptr || (temporary_only && !relation->Temporary)) continue;
      if (!include_system) {
        const std::u16string name = relation->StdName();
        if (name.size() >= 4 && CollateCompareText(std::u16string_view(name).substr(0, 4), u"sys_") == 0) continue;
      }
      if (CheckRelationFree(i) != 0 || ListenedBeyondDefault(FAccessorSet, relation, i)) continue;
      if (TryCloseRelation(i, true, true) == 0 && GetRelation(i) == nullptr) closed = true;
    }
  }
}

// ---- name look-ups --------------------------------------------------------------------------

TVazRltnIdx TVazCatalog::FindRltnIdx(const std::u16string& relation_name) {
  // The name's standard form is folded once; folded forms are equal exactly
  // when the engine's comparison finds the names equal, so a relation whose
  // folded standard name is the same needs asking only whether a directory
  // or extension the name gives is its own.
  // The slots are read in place, and a name of another length is passed
  // without comparing its characters. A plain name (most are) is compared
  // with the folded names as it stands, without a folded copy of its own.
  const std::u16string_view std_name = TVazRelation::StdTableNameOf(relation_name);
  return FindRltnIdxOf(relation_name, std_name, IsPlainFoldName(std_name));
}

TVazRltnIdx TVazCatalog::FindRltnIdxOf(const std::u16string& relation_name, std::u16string_view std_name,
                                       bool plain) {
  const std::u16string folded = plain ? std::u16string() : CollateFoldName(std_name);
  const int32_t count = std::min<int32_t>(LastUsedRltnIdx(), FRelations.Count());
  for (int32_t slot = 0; slot < count; ++slot) {
    TVazRelation* relation = FRelations.ItemAs<TVazRelation>(slot);
    if (relation == nullptr) continue;
    const std::u16string& name = relation->FoldedStdName();
    if (name.size() != (plain ? std_name.size() : folded.size())) continue;
    if ((plain ? PlainNameFoldsTo(std_name, name) : name == folded) && relation->IsSameTablePlace(relation_name))
      return static_cast<TVazRltnIdx>(slot + 1);
  }
  return 0;
}

TVazRelation* TVazCatalog::FindRelation(const std::u16string& relation_name) {
  return GetRelation(FindRltnIdx(relation_name));
}

bool TVazCatalog::IsTableNameEqual(std::u16string_view table_name1, std::u16string_view table_name2) {
  return TVazRelation::StdTableNameOf(table_name1) == TVazRelation::StdTableNameOf(table_name2);
}

bool TVazCatalog::FindField(std::u16string_view field_name, const TVazRltnIdxSet& rltn_idx_set, bool case_sensitive,
                            TVazRltnIdx& rltn_idx, int16_t& field_no) {
  field_no = 0;
  const size_t dot = field_name.find(u'.');
  if (dot != std::u16string_view::npos) {
    rltn_idx = FindRltnIdx(std::u16string(field_name.substr(0, dot)));
    if (rltn_idx > 0 && HasRltnIdx(rltn_idx_set, rltn_idx)) {
      field_no = GetRelation(rltn_idx)->FindColumn(field_name.substr(dot + 1), case_sensitive);
    }
    return field_no > 0;
  }
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    TVazRelation* relation = GetRelation(i);
    if (relation == nullptr || !HasRltnIdx(rltn_idx_set, i)) continue;
    field_no = relation->FindColumn(field_name, case_sensitive);
    if (field_no > 0) {
      rltn_idx = i;
      return true;
    }
  }
  return false;
}

int32_t TVazCatalog::GetEnumValue(std::u16string_view name, const TVazRltnIdxSet& allowed_rltn_idxs,
                                  TVazRltnIdx primary_rltn_idx) {
  auto search = [&](TVazRltnIdx i, int32_t& value) {
    TVazRelation* relation = GetRelation(i);
    if (relation == nullptr) return false;
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      if (relation->GetDataType(f) != ctEnum) continue;
      auto* type = dynamic_cast<const TVazEnumType*>(relation->GetColumnDef(f)->DataType);
      if (type != nullptr && type->TryFindEnumValue(name, value)) return true;
    }
    return false;
  };
  int32_t value = 0;
  if (primary_rltn_idx >= 1 && search(primary_rltn_idx, value)) return value;
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    if (HasRltnIdx(allowed_rltn_idxs, i) && search(i, value)) return value;
  }
  return 0;
}

// ---- what the storage asks of the catalog -----------------------------------------------------

std::unique_ptr<IVazAccessor> TVazCatalog::CreateAccessor(TVazRelation* relation, const std::u16string& tag) {
  return std::make_unique<TVazAccessor>(relation, tag);
}

}  // namespace vaz
