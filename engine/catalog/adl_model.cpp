// The link model: static links, the tree over the catalog's relations and
// the descriptions of each relation's link to its parent.
#include "engine/catalog/adl_model.h"

#include <algorithm>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/storage/virtual_relation.h"

namespace vaz {
namespace {

// Builds a tree that gives each reachable relation one parent and a kind of link, and turns single
// links of that tree into index definitions and text. Recalc starts from the primary relation and
// moves relations from a pending set into the tree: first by static links, then by the columns of
// relations already placed, then by link columns pointing back at placed ones. Changing the
// primary, the relations to show or the static links goes through Recalc, except that clearing and
// pruning leave the tree as it was. Join entries store the one-based number of a static link, so
// they hold only while the numbering does. The describing methods read the finished entries and
// look up the matching indexes in the relations.
constexpr int16_t kErrNotEnoughMemory = 99;
constexpr int16_t kErrIncompatibleJoin = 146;
// Negative, so it passes the callers' r < 0 and r <= 0 tests as a failure; the two codes above are
// positive and are handed to SetLastError instead.
constexpr int16_t kLinkIndexNotOpen = -95;
// The first Link column option that keeps a column out of the link indexes.
constexpr uint32_t kColNoLinkIndex = 0x40;
// The enumerators are bit positions, so each is shifted into a mask before being combined. Placing
// a join and looking up its index later use the same options, so both ask for the index in the
// same way.
constexpr TVazIndexFindOptions kJoinIndexOptions =
    static_cast<TVazIndexFindOptions>((1u << tifoCreate) | (1u << tifoNoReverse));

// Entry returns a reference, so an index outside the model needs an object that outlives the call.
const TVazAdlModelEntry kNoEntry{};

// Nil when the column definition is of another class, so callers test the result before using link
// properties.
TVazAdlColumnDef* AdlColumn(TVazRelation& relation, int16_t field_no) {
  return dynamic_cast<TVazAdlColumnDef*>(relation.GetColumnDef(field_no));
}

// A nil relation gives false, since dynamic_cast of a null pointer yields null.
bool IsAlias(TVazRelation* relation) { return dynamic_cast<TVazVirtualRelation*>(relation) != nullptr; }

// A copy of the definition of index index_no; nil when it cannot be opened.
std::unique_ptr<TVazSortDef> CopyOfIndexDef(TVazRelation& relation, TVazIndexNo index_no) {
  // Negative numbers stand for "no index" and are not passed on to OpenIndexDef.
  if (index_no < 0) return nullptr;
  const TVazSortDef* def = relation.OpenIndexDef(index_no);
  return def != nullptr ? std::make_unique<TVazSortDef>(*def) : nullptr;
}

}  // namespace

// ---- the tree ----------------------------------------------------------------------------

int16_t TVazAdlModel::SetPrimaryRltnIdx(TVazRltnIdx rltn_idx) {
  FPrimaryRltnIdx = rltn_idx;
  return Recalc();
}

int16_t TVazAdlModel::SetOuterRelations(const TVazRltnIdxSet& relations) {
  FShowFiles = relations;
  return Recalc();
}

// Relation indexes count from 1 while FModel counts from 0, so relation 3 is read from slot 2. The
// reference points into FModel and must not be kept across a Recalc, which reassigns the vector.
const TVazAdlModelEntry& TVazAdlModel::Entry(TVazRltnIdx rltn_idx) const {
  if (rltn_idx < 1 || rltn_idx > static_cast<int32_t>(FModel.size())) return kNoEntry;
  return FModel[static_cast<size_t>(rltn_idx - 1)];
}

// The one step that puts a relation below a parent. Callers take rltn_idx from Pending, which
// Recalc fills from 1 to the model size, so the slot exists. Leaving Pending here means a relation
// is placed at most once, and because the parent is placed beforehand the links cannot form a
// cycle. The meaning of data depends on link_type: a static link number for ltJoin, a column
// number of the child for ltLink, a column number of the parent for ltBackLink.
void TVazAdlModel::Place(TPlacing& placing, TVazRltnIdx rltn_idx, TVazRltnIdx parent, TVazAdlLinkType link_type,
                         int16_t data) {
  FModel[static_cast<size_t>(rltn_idx - 1)] = TVazAdlModelEntry{parent, link_type, data};
  ExcludeRltnIdx(placing.Pending, rltn_idx);
  IncludeRltnIdx(FActiveRelations, rltn_idx);
}

// Rebuilds the whole tree from nothing. The order of the steps is the order of precedence, because
// a relation placed by an earlier step is no longer pending for the later ones.
int16_t TVazAdlModel::Recalc() {
  Touch();
  TVazServices* services = FCatalog->Services();
  return services->Guarded([&]() -> int16_t {
    ClearRltnIdxSet(FActiveRelations);
    const TVazRltnIdx max = FCatalog->MaxRltnIdx();
    FModel.assign(static_cast<size_t>(max), TVazAdlModelEntry{});
    TPlacing placing;
    for (TVazRltnIdx i = 1; i <= max; ++i) {
      // The primary is the root and must not be pending, or a link could place it below another
      // relation.
      if (i == FPrimaryRltnIdx || !FCatalog->IsActiveRltnIdx(i)) continue;
      // Aliases are held back so that static links and columns settle the real relations first.
      IncludeRltnIdx(IsAlias(FCatalog->GetRelation(i)) ? placing.WaitingAliases : placing.Pending, i);
    }
    if (FPrimaryRltnIdx >= 1) IncludeRltnIdx(FActiveRelations, FPrimaryRltnIdx);
    // Marks say which static links are still to be tried in this recalculation; ApplyStaticLinks
    // clears them, so they are set again each time.
    for (uint16_t n = 0; n < FLastLink; ++n) FStaticLinks[n]->Mark = 1;
    if (int16_t r = ApplyStaticLinks(placing); r < 0) return r;

    TVazRelation* primary = FCatalog->GetRelation(FPrimaryRltnIdx);
    // Without a primary, or with an alias as primary, only the static links applied above shape
    // the tree; the relations to show are not extended either.
    if (primary == nullptr || IsAlias(primary)) return 0;
    // For a primary with IsRelFile set, its link columns are followed before its relation columns;
    // otherwise the other way round. The first descent wins any relation both could reach.
    if (primary->IsRelFile) {
      DescendLinks(placing, FPrimaryRltnIdx);
      DescendRelations(placing, FPrimaryRltnIdx);
    } else {
      DescendRelations(placing, FPrimaryRltnIdx);
      DescendLinks(placing, FPrimaryRltnIdx);
    }

    // From here aliases can be placed like other relations. WaitingAliases has to be emptied as
    // well, because ApplyStaticLinks skips each link that names a member of it.
    UnionRltnIdxSets(placing.Pending, placing.WaitingAliases);
    ClearRltnIdxSet(placing.WaitingAliases);
    if (int16_t r = ApplyStaticLinks(placing); r < 0) return r;
    // Relations pointing straight at the primary are attached before those that only reach some
    // other placed relation, so a direct link to the root is preferred.
    AttachByLinks(placing, false);
    AttachByLinks(placing, true);
    // The attached relations may be the placed side that a remaining static link was waiting for.
    if (int16_t r = ApplyStaticLinks(placing); r < 0) return r;

    // Every relation to be shown brings its ancestors along.
    for (bool grown = true; grown;) {
      grown = false;
      for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
        if (!HasRltnIdx(FShowFiles, i)) continue;
        const TVazRltnIdx parent = GetParentRltnIdx(i);
        if (parent != 0 && !HasRltnIdx(FShowFiles, parent)) {
          IncludeRltnIdx(FShowFiles, parent);
          grown = true;
        }
      }
    }
    return 0;
  });
}

// Joins pending relations to placed ones until a pass places nothing. Within a pass the newest
// link is tried first, so it wins when two links compete for a relation. Example: relation 1 is
// primary, link 1 joins 1 and 2, link 2 joins 2 and 3. In the first pass link 2 finds neither side
// placed, then link 1 places 2 below 1; the second pass places 3 below 2 through link 2.
int16_t TVazAdlModel::ApplyStaticLinks(TPlacing& placing) {
  int32_t passes = 0;
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    // A pass is worth repeating only if it placed a relation, so the number of valid relations is
    // enough as an upper bound.
    if (FCatalog->IsValidRltnIdx(i)) ++passes;
  }
  // Places `side` below `other` when it waits and the other is placed: true
  // when the link is done with (placed, or no index for it).
  auto try_side = [&](int16_t number, TVazRltnIdx side, const TVazSortDef& def, TVazRltnIdx other, bool& placed) {
    if (!HasRltnIdx(placing.Pending, side) || !HasRltnIdx(FActiveRelations, other)) return false;
    TVazRelation* relation = FCatalog->GetRelation(side);
    if (relation == nullptr) return false;
    bool reverse = false;
    // Without a usable index the link is finished but placed stays false, so it is not retried in
    // this recalculation and does not by itself cause another pass.
    if (relation->FindIndex(def, kJoinIndexOptions, reverse) < 0) return true;
    Place(placing, side, other, ltJoin, number);
    placed = true;
    return true;
  };
  bool changed = true;
  for (int32_t pass = 0; pass < passes && changed && !IsEmptyRltnIdxSet(placing.Pending); ++pass) {
    changed = false;
    for (int32_t n = FLastLink; n >= 1; --n) {
      TVazStaticLink& link = *FStaticLinks[static_cast<size_t>(n - 1)];
      if (link.Mark == 0) continue;
      // The link keeps its mark, so it is tried again once the aliases have been released.
      if (HasRltnIdx(placing.WaitingAliases, link.LeftRltnIdx) ||
          HasRltnIdx(placing.WaitingAliases, link.RightRltnIdx))
        continue;
      bool placed = false;
      const auto number = static_cast<int16_t>(n);
      // Either side may become the child: the left one is tried first, and the right one only when
      // the left could not use the link.
      if (try_side(number, link.LeftRltnIdx, *link.LeftIndexDef, link.RightRltnIdx, placed) ||
          try_side(number, link.RightRltnIdx, *link.RightIndexDef, link.LeftRltnIdx, placed)) {
        link.Mark = 0;
      }
      changed = changed || placed;
    }
  }
  return 0;
}

// Follows relation columns, each of which brings in two relations: the relation table below this
// one and the related relation below that table. Both must still be pending, otherwise the column
// is passed over. All columns of this relation are handled before going deeper, so its own
// neighbours are not taken by a descendant.
void TVazAdlModel::DescendRelations(TPlacing& placing, TVazRltnIdx rltn_idx) {
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  if (relation == nullptr) return;
  std::vector<TVazRltnIdx> related;
  for (int16_t f = 1; f <= relation->ColumnCount() && !IsEmptyRltnIdxSet(placing.Pending); ++f) {
    if (relation->GetDataType(f) != ctRelation) continue;
    const TVazAdlColumnDef* column = AdlColumn(*relation, f);
    if (column == nullptr) continue;
    const TVazRltnIdx rel_table = column->LinkedRltnIdx;
    const TVazRltnIdx other = column->RelatedRltnIdx;
    if (rel_table == other || !HasRltnIdx(placing.Pending, rel_table) || !HasRltnIdx(placing.Pending, other))
      continue;
    // The relation table's first column holds this relation's record id,
    // its second the related record's.
    Place(placing, rel_table, rltn_idx, ltLink, 1);
    Place(placing, other, rel_table, ltBackLink, 2);
    related.push_back(other);
  }
  // The last related relation is descended first and so has first claim on whatever is still
  // pending. If columns 3 and 7 added relations 4 and 9, relation 9 is explored before 4.
  for (auto it = related.rbegin(); it != related.rend() && !IsEmptyRltnIdxSet(placing.Pending); ++it) {
    DescendRelations(placing, *it);
    DescendLinks(placing, *it);
  }
}

// Places the targets of this relation's link columns below it. The parent's column f holds the
// child's record id, hence a back link whose data is f. As in DescendRelations, the direct targets
// are placed first and then explored from last to first.
void TVazAdlModel::DescendLinks(TPlacing& placing, TVazRltnIdx rltn_idx) {
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  if (relation == nullptr || !relation->HasLinkField) return;
  std::vector<TVazRltnIdx> linked;
  for (int16_t f = 1; f <= relation->ColumnCount() && !IsEmptyRltnIdxSet(placing.Pending); ++f) {
    if (relation->GetDataType(f) != ctLink) continue;
    const TVazAdlColumnDef* column = AdlColumn(*relation, f);
    if (column == nullptr || !HasRltnIdx(placing.Pending, column->LinkedRltnIdx)) continue;
    Place(placing, column->LinkedRltnIdx, rltn_idx, ltBackLink, f);
    linked.push_back(column->LinkedRltnIdx);
  }
  for (auto it = linked.rbegin(); it != linked.rend() && !IsEmptyRltnIdxSet(placing.Pending); ++it) {
    DescendRelations(placing, *it);
    DescendLinks(placing, *it);
  }
}

// Works in the opposite direction from DescendLinks: a pending relation is placed below the one
// its own link column points to. With to_any_placed false only the primary counts as a target.
// Sweeps go on until one places nothing, since each placement can make further relations
// reachable.
void TVazAdlModel::AttachByLinks(TPlacing& placing, bool to_any_placed) {
  for (bool placed = true; placed && !IsEmptyRltnIdxSet(placing.Pending);) {
    placed = false;
    for (TVazRltnIdx i = 1; i <= kMaxRltnIdx && !IsEmptyRltnIdxSet(placing.Pending); ++i) {
      if (!HasRltnIdx(placing.Pending, i)) continue;
      TVazRelation* relation = FCatalog->GetRelation(i);
      if (relation == nullptr || !relation->HasLinkField || IsAlias(relation)) continue;
      // Placing i takes it out of Pending, which ends this loop, so the first suitable column
      // decides the parent.
      for (int16_t f = 1; f <= relation->ColumnCount() && HasRltnIdx(placing.Pending, i); ++f) {
        // A column kept out of the link indexes cannot serve here, because an ltLink entry is
        // resolved through the column's LinkIndexNo.
        if (relation->GetDataType(f) != ctLink || relation->IsOptionSet(f, kColNoLinkIndex)) continue;
        const TVazAdlColumnDef* column = AdlColumn(*relation, f);
        if (column == nullptr || column->LinkedRltnIdx == 0 || column->LinkIndexNo < 0) continue;
        const bool reaches = to_any_placed ? HasRltnIdx(FActiveRelations, column->LinkedRltnIdx)
                                           : column->LinkedRltnIdx == FPrimaryRltnIdx;
        if (!reaches) continue;
        Place(placing, i, column->LinkedRltnIdx, ltLink, f);
        placed = true;
        // The new branch is explored at once, so its descendants are placed before the sweep looks
        // at other relations.
        DescendRelations(placing, i);
        DescendLinks(placing, i);
      }
    }
  }
}

// ---- static links ------------------------------------------------------------------------

int16_t TVazAdlModel::SetStaticLink(std::u16string_view static_link, bool test) {
  TVazServices* services = FCatalog->Services();
  if (FLastLink >= kMaxStaticLinks) return services->SetLastError(kErrNotEnoughMemory, FormatArgs{});
  auto link = std::make_unique<TVazStaticLink>();
  const int16_t parsed =
      FCatalog->ParseLink(static_link, link->LeftRltnIdx, link->RightRltnIdx, link->LeftIndexDef, link->RightIndexDef);
  if (parsed < 0) return parsed;
  const TVazSortDef& left = *link->LeftIndexDef;
  const TVazSortDef& right = *link->RightIndexDef;
  // Differing level counts settle the matter before the loop, which therefore never reads a level
  // that the right side lacks.
  bool compatible = left.LevelCount == right.LevelCount;
  for (int32_t i = 0; compatible && i < left.LevelCount; ++i) {
    const int16_t a = left.Items[static_cast<size_t>(i)].KeyType;
    const int16_t b = right.Items[static_cast<size_t>(i)].KeyType;
    // Compatibility is asked in both directions because either side may end up as the child.
    compatible = TVazRelation::IsCompatibleColumnType(a, b) && TVazRelation::IsCompatibleColumnType(b, a);
  }
  if (!compatible) return services->SetLastError(kErrIncompatibleJoin, FormatArg(std::u16string(static_link)));
  if (test) return 0;
  FStaticLinks[FLastLink++] = std::move(link);
  return Recalc();
}

// FAppender counts the links added this way, so that ReleaseLinks can take them off again from the
// end.
int16_t TVazAdlModel::AppendStaticLink(std::u16string_view static_link) {
  const uint16_t before = FLastLink;
  const int16_t r = SetStaticLink(static_link, false);
  // A link that was added counts as appended even when the recalculation
  // after it failed, so that releasing to a mark still removes it.
  if (FLastLink > before) ++FAppender;
  return r;
}

// Here m is the number of appended links to keep, not a link number. With FLastLink 5 and
// FAppender 3, releasing to 1 removes links 5 and 4 and leaves FLastLink 3 and FAppender 1. Values
// outside 0 to kMaxStaticLinks are clamped before the narrowing cast.
void TVazAdlModel::ReleaseLinks(int32_t m) {
  const uint16_t before = FLastLink;
  FMarker = static_cast<uint16_t>(std::clamp<int32_t>(m, 0, kMaxStaticLinks));
  RemoveTemporaryStaticLinks();
  // ClearStaticLinks relies on a zero marker to remove all appended links.
  FMarker = 0;
  // The tree must not keep numbers of links that are gone.
  if (FLastLink != before) Recalc();
}

void TVazAdlModel::RemoveTemporaryStaticLinks() {
  while (FMarker < FAppender && FLastLink > 0) {
    FStaticLinks[--FLastLink].reset();
    --FAppender;
  }
}

// Removes the links that drop accepts and closes the gaps, keeping the order of the rest. Later
// links get lower numbers, so join entries are out of date until the next Recalc. Example: with
// five links, two of them appended, first_appended is 4; dropping 2 and 5 moves 3 and 4 to places
// 2 and 3 and leaves FLastLink 3 and FAppender 1.
template <typename Pred>
int32_t TVazAdlModel::RemoveLinks(Pred drop) {
  // The appended links are the last FAppender ones.
  const int32_t first_appended = FLastLink - FAppender + 1;
  int32_t kept = 0;
  int32_t removed = 0;
  int32_t removed_appended = 0;
  for (int32_t n = 1; n <= FLastLink; ++n) {
    std::unique_ptr<TVazStaticLink>& link = FStaticLinks[static_cast<size_t>(n - 1)];
    if (drop(*link)) {
      link.reset();
      ++removed;
      if (n >= first_appended) ++removed_appended;
    } else {
      // Until a link has been dropped, this moves a slot onto itself; unique_ptr assignment
      // releases before it resets, so the link survives.
      FStaticLinks[static_cast<size_t>(kept++)] = std::move(link);
    }
  }
  FLastLink = static_cast<uint16_t>(kept);
  FAppender = static_cast<uint16_t>(FAppender - removed_appended);
  return removed;
}

void TVazAdlModel::DeleteStaticLinks(TVazRltnIdx rltn_idx) {
  if (RemoveLinks([&](const TVazStaticLink& link) {
        return link.LeftRltnIdx == rltn_idx || link.RightRltnIdx == rltn_idx;
      }) > 0)
    Recalc();
}

// Does not rebuild the tree; a caller that goes on using join entries has to trigger a Recalc.
void TVazAdlModel::ClearStaticLinks() {
  Touch();
  RemoveTemporaryStaticLinks();
  for (uint16_t n = 0; n < FLastLink; ++n) FStaticLinks[n].reset();
  FLastLink = 0;
  FAppender = 0;
}

// Drops links with a side the catalog no longer regards as valid. As with ClearStaticLinks, the
// tree is left for a later Recalc.
void TVazAdlModel::PruneStaticLinks() {
  Touch();
  RemoveLinks([&](const TVazStaticLink& link) {
    return !FCatalog->IsValidRltnIdx(link.LeftRltnIdx) || !FCatalog->IsValidRltnIdx(link.RightRltnIdx);
  });
}

// Takes the one-based number stored in join entries. The model keeps ownership, so the pointer
// lasts only until the link is removed.
const TVazStaticLink* TVazAdlModel::GetStaticLink(int32_t index) const {
  if (index < 1 || index > FLastLink) return nullptr;
  return FStaticLinks[static_cast<size_t>(index - 1)].get();
}

// Gives the form $Left[spec]=$Right[spec], or an empty string when the number or one of the
// relations is not found.
std::u16string TVazAdlModel::GetStaticLinkStr(int32_t index) const {
  const TVazStaticLink* link = GetStaticLink(index);
  if (link == nullptr) return {};
  TVazRelation* left = FCatalog->GetRelation(link->LeftRltnIdx);
  TVazRelation* right = FCatalog->GetRelation(link->RightRltnIdx);
  if (left == nullptr || right == nullptr) return {};
  return u"$" + left->Name() + u"[" + left->CalcIndexSpecification(*link->LeftIndexDef, true, false, 1, false) +
         u"]=$" + right->Name() + u"[" + right->CalcIndexSpecification(*link->RightIndexDef, true, false, 1, false) +
         u"]";
}

// ---- model entries -----------------------------------------------------------------------

const TVazStaticLink* TVazAdlModel::JoinLinkOf(TVazRltnIdx rltn_idx) const {
  const TVazAdlModelEntry& entry = Entry(rltn_idx);
  if (entry.LinkType != ltJoin) return nullptr;
  const TVazStaticLink* link = GetStaticLink(entry.LinkData);
  if (link == nullptr || (link->LeftRltnIdx != rltn_idx && link->RightRltnIdx != rltn_idx)) return nullptr;
  return link;
}

TVazIndexNo TVazAdlModel::GetOwnLinkIndexNo(TVazRltnIdx rltn_idx) {
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  if (relation == nullptr) return kNoIndexNo;
  const TVazAdlModelEntry& entry = Entry(rltn_idx);
  switch (entry.LinkType) {
    case ltJoin: {
      const TVazStaticLink* link = JoinLinkOf(rltn_idx);
      if (link == nullptr) return kNoIndexNo;
      const TVazSortDef& own = link->LeftRltnIdx == rltn_idx ? *link->LeftIndexDef : *link->RightIndexDef;
      bool reverse = false;
      // The index is looked up afresh, as the entry records only the link number.
      const TVazSortNo found = relation->FindIndex(own, kJoinIndexOptions, reverse);
      return found >= 0 && found < kNativeSortNo ? static_cast<TVazIndexNo>(found) : kNoIndexNo;
    }
    case ltLink: {
      const TVazAdlColumnDef* column =
          entry.LinkData >= 1 && entry.LinkData <= relation->ColumnCount() ? AdlColumn(*relation, entry.LinkData)
                                                                            : nullptr;
      return column != nullptr ? column->LinkIndexNo : kNoIndexNo;
    }
    case ltBackLink:
      // The link lives in a column of the parent, so no link column of this relation has an index
      // to report. LinkSides does not use this 0 and takes InrIndexNo for back links.
      return 0;
    case ltNone:
      break;
  }
  return kNoIndexNo;
}

// The caller owns the result. A relation without a link gets a fresh, merely named definition,
// whereas nil means that there is a link but its index could not be described.
std::unique_ptr<TVazSortDef> TVazAdlModel::GetOwnLinkIndexVector(TVazRltnIdx rltn_idx) {
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  const TVazAdlModelEntry& entry = Entry(rltn_idx);
  if (relation == nullptr || entry.LinkType == ltNone) return std::make_unique<TVazSortDef>(u"OwnLinkSortDef");
  switch (entry.LinkType) {
    case ltJoin: {
      const TVazStaticLink* link = JoinLinkOf(rltn_idx);
      if (link == nullptr) return nullptr;
      return std::make_unique<TVazSortDef>(link->LeftRltnIdx == rltn_idx ? *link->LeftIndexDef
                                                                          : *link->RightIndexDef);
    }
    case ltLink:
      return CopyOfIndexDef(*relation, GetOwnLinkIndexNo(rltn_idx));
    default:
      return CopyOfIndexDef(*relation, relation->InrIndexNo());
  }
}

// The counterpart of GetOwnLinkIndexVector: for a join it returns the side that does not belong to
// the relation, and for an ltLink entry the parent's InrIndexNo index.
std::unique_ptr<TVazSortDef> TVazAdlModel::GetParentLinkIndexVector(TVazRltnIdx rltn_idx) {
  const TVazAdlModelEntry& entry = Entry(rltn_idx);
  TVazRelation* parent = FCatalog->GetRelation(entry.ParentRltnIdx);
  if (parent == nullptr || entry.LinkType == ltNone) return std::make_unique<TVazSortDef>(u"ParentLinkSortDef");
  switch (entry.LinkType) {
    case ltJoin: {
      const TVazStaticLink* link = JoinLinkOf(rltn_idx);
      if (link == nullptr) return nullptr;
      return std::make_unique<TVazSortDef>(link->LeftRltnIdx == rltn_idx ? *link->RightIndexDef
                                                                          : *link->LeftIndexDef);
    }
    case ltLink:
      return CopyOfIndexDef(*parent, parent->InrIndexNo());
    default: {
      // The parent's column that holds this relation's record id.
      if (entry.LinkData < 1 || entry.LinkData > parent->ColumnCount()) return nullptr;
      // The link is known by a column, not by an index, so a one-level key is put together from
      // that column's type, number and field size. The size of the whole key equals that single
      // field.
      auto def = std::make_unique<TVazSortDef>(u"ParentBackLinkSortDef");
      def->LevelCount = 1;
      def->Items[0] = TVazSortItem{static_cast<uint8_t>(parent->GetDataType(entry.LinkData)), entry.LinkData,
                                   static_cast<int16_t>(parent->GetFieldSize(entry.LinkData)), false};
      def->SetSize(parent->GetFieldSize(entry.LinkData));
      return def;
    }
  }
}

std::u16string TVazAdlModel::Specification(TVazRltnIdx rltn_idx, const TVazSortDef& def) {
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  return relation != nullptr ? relation->CalcIndexSpecification(def, true, false, 1, false) : std::u16string();
}

// Returns 1 with both definitions filled, 0 when there is no such link to describe, and a negative
// code when the child's index is not available. Only on 1 may callers dereference both pointers.
int16_t TVazAdlModel::LinkSides(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::unique_ptr<TVazSortDef>& own,
                                std::unique_ptr<TVazSortDef>& parent) {
  const TVazAdlModelEntry& entry = Entry(rltn_idx);
  if (entry.LinkType == ltNone || entry.ParentRltnIdx != parent_rltn_idx) return 0;
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  if (relation == nullptr) return 0;
  const TVazIndexNo own_index = entry.LinkType == ltBackLink ? relation->InrIndexNo() : GetOwnLinkIndexNo(rltn_idx);
  if (own_index < 0 || !relation->CheckIndexOpen(own_index, false)) return kLinkIndexNotOpen;
  own = GetOwnLinkIndexVector(rltn_idx);
  parent = GetParentLinkIndexVector(rltn_idx);
  if (own == nullptr) return kLinkIndexNotOpen;
  return parent != nullptr ? 1 : 0;
}

// Returns 0 both for a written text and for no link, so an empty text is what tells the two apart.
// IndexDesc differs here and returns 1 when it has filled spec.
int16_t TVazAdlModel::GetEquateJoinStr(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& text) {
  text.clear();
  std::unique_ptr<TVazSortDef> own, parent;
  const int16_t r = LinkSides(rltn_idx, parent_rltn_idx, own, parent);
  if (r <= 0) return r;
  text = u" " + FCatalog->GetRelation(rltn_idx)->StdName() + u"[" + Specification(rltn_idx, *own) + u"]= " +
         FCatalog->GetRelation(parent_rltn_idx)->StdName() + u"[" + Specification(parent_rltn_idx, *parent) + u"]";
  return 0;
}

int16_t TVazAdlModel::IndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, bool child_side,
                                std::u16string& spec) {
  spec.clear();
  std::unique_ptr<TVazSortDef> own, parent;
  const int16_t r = LinkSides(rltn_idx, parent_rltn_idx, own, parent);
  if (r <= 0) return r;
  spec = child_side ? Specification(rltn_idx, *own) : Specification(parent_rltn_idx, *parent);
  return 1;
}

int16_t TVazAdlModel::GetChildIndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& spec) {
  return IndexDesc(rltn_idx, parent_rltn_idx, true, spec);
}

int16_t TVazAdlModel::GetParentIndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& spec) {
  return IndexDesc(rltn_idx, parent_rltn_idx, false, spec);
}

}  // namespace vaz
