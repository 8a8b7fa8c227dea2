// The link model of a catalog: a tree over the catalog's active relations,
// rooted at a primary relation, that says for every relation which relation
// selects its rows and how. A relation hangs below its parent by a Link
// column of its own (ltLink), by a Link column of the parent or the second
// column of a relation table (ltBackLink), or by a static link, an equation
// of index keys between two relations given as text (ltJoin). Cursors with
// master-detail links and execution plans append static links for a while
// and release them to a mark taken before.
//
// Every change of the primary relation, the outer relations or the static
// links recalculates the tree. A relation no link reaches stays out of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/sort_def.h"

namespace vaz {

class TVazCatalog;
class TVazRelation;

enum TVazAdlLinkType : uint8_t { ltNone = 0, ltJoin = 1, ltLink = 2, ltBackLink = 3 };

// An equation of index keys between two relations, owned by the model.
struct TVazStaticLink {
  // 1: not yet applied in the running recalculation.
  uint8_t Mark = 1;
  TVazRltnIdx LeftRltnIdx = 0;
  TVazRltnIdx RightRltnIdx = 0;
  std::unique_ptr<TVazSortDef> LeftIndexDef;
  std::unique_ptr<TVazSortDef> RightIndexDef;
};

// Where a relation hangs in the tree.
struct TVazAdlModelEntry {
  TVazRltnIdx ParentRltnIdx = 0;  // 0: none
  TVazAdlLinkType LinkType = ltNone;
  // ltJoin: the static link's number; ltLink: this relation's Link column;
  // ltBackLink: the parent's column.
  int16_t LinkData = 0;
};

inline constexpr int32_t kMaxStaticLinks = 254;

class TVazAdlModel {
 public:
  explicit TVazAdlModel(TVazCatalog* catalog) : FCatalog(catalog) {}
  TVazAdlModel(const TVazAdlModel&) = delete;
  TVazAdlModel& operator=(const TVazAdlModel&) = delete;

  // ---- the tree ----------------------------------------------------------------------
  TVazRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  // Store and recalculate; Recalc's result.
  int16_t SetPrimaryRltnIdx(TVazRltnIdx rltn_idx);
  // Relations that must be shown with all their ancestors; Recalc adds the
  // ancestors to the set.
  const TVazRltnIdxSet& OuterRelations() const { return FShowFiles; }
  int16_t SetOuterRelations(const TVazRltnIdxSet& relations);
  // The relations placed in the tree, the primary included.
  const TVazRltnIdxSet& ActiveRelations() const { return FActiveRelations; }
  // Builds the tree anew: 0, or a negative failure with the last error set.
  int16_t Recalc();

  // ---- generations -------------------------------------------------------------------
  // A number that changes with every change of the tree or of what it is
  // built from, so that who keeps something worked out from the tree can
  // tell whether it still holds. No number is given twice.
  uint64_t Generation() const { return FGeneration; }
  // The catalog's relations changed.
  void Touch() { FGeneration = ++FLastGeneration; }
  // For one who changed the primary relation and appended links for a
  // while and has put both back as they were, nothing else having changed
  // in between: the tree is the one of that earlier number again.
  void RestoreGeneration(uint64_t generation) { FGeneration = generation; }

  // ---- static links ------------------------------------------------------------------
  // Parses "$Left[spec]=$Right[spec]" and, unless `test`, appends it and
  // recalculates. -99 when 254 links exist, -146 for index definitions of
  // different lengths or key types that cannot be compared, the parse
  // failure otherwise; a refused link leaves the model as it was.
  int16_t SetStaticLink(std::u16string_view static_link, bool test);
  // SetStaticLink(static_link, false), counting the link as appended.
  int16_t AppendStaticLink(std::u16string_view static_link);
  // The number of appended links: a mark for ReleaseLinks.
  int32_t MarkStaticLinks() const { return FAppender; }
  // Frees the links appended after the mark `m` was taken.
  void ReleaseLinks(int32_t m);
  // Frees the last links while more are appended than the release mark.
  void RemoveTemporaryStaticLinks();
  // Frees every link that touches rltn_idx and recalculates.
  void DeleteStaticLinks(TVazRltnIdx rltn_idx);
  // Frees every link.
  void ClearStaticLinks();
  // Frees every link one of whose relations is gone; no recalculation.
  void PruneStaticLinks();
  int32_t StaticLinkCount() const { return FLastLink; }
  // Links count from 1; nil outside 1..StaticLinkCount.
  const TVazStaticLink* GetStaticLink(int32_t index) const;
  // "$Left[spec]=$Right[spec]"; empty outside 1..StaticLinkCount.
  std::u16string GetStaticLinkStr(int32_t index) const;

  // ---- model entries -----------------------------------------------------------------
  TVazRltnIdx GetParentRltnIdx(TVazRltnIdx rltn_idx) const { return Entry(rltn_idx).ParentRltnIdx; }
  TVazAdlLinkType GetLinkType(TVazRltnIdx rltn_idx) const { return Entry(rltn_idx).LinkType; }
  int16_t GetLinkData(TVazRltnIdx rltn_idx) const { return Entry(rltn_idx).LinkData; }
  // The index that orders the relation by its side of the link: ltJoin the
  // index for its side of the static link (made when missing), ltLink the
  // Link column's index, ltBackLink 0, ltNone -1.
  TVazIndexNo GetOwnLinkIndexNo(TVazRltnIdx rltn_idx);
  // Copies owned by the caller of the relation's and of its parent's side of
  // the link; nil when the index behind it cannot be opened.
  std::unique_ptr<TVazSortDef> GetOwnLinkIndexVector(TVazRltnIdx rltn_idx);
  std::unique_ptr<TVazSortDef> GetParentLinkIndexVector(TVazRltnIdx rltn_idx);
  // " Child[spec]= Parent[spec]". 0 with an empty text when parent_rltn_idx
  // is not the relation's parent; -95 (not recorded) when the relation's own
  // link index cannot be opened.
  int16_t GetEquateJoinStr(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& text);
  // The specification of the child's or the parent's side: 1, or what
  // GetEquateJoinStr gives in the same cases.
  int16_t GetChildIndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& spec);
  int16_t GetParentIndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::u16string& spec);

 private:
  // The relations that wait for a place in the tree during Recalc.
  struct TPlacing {
    TVazRltnIdxSet Pending{};
    // Alias relations held back until the tree of real links stands.
    TVazRltnIdxSet WaitingAliases{};
  };
  const TVazAdlModelEntry& Entry(TVazRltnIdx rltn_idx) const;
  // The static link of a relation placed by ltJoin; nil for any other.
  const TVazStaticLink* JoinLinkOf(TVazRltnIdx rltn_idx) const;
  void Place(TPlacing& placing, TVazRltnIdx rltn_idx, TVazRltnIdx parent, TVazAdlLinkType link_type, int16_t data);
  int16_t ApplyStaticLinks(TPlacing& placing);
  void DescendRelations(TPlacing& placing, TVazRltnIdx rltn_idx);
  void DescendLinks(TPlacing& placing, TVazRltnIdx rltn_idx);
  void AttachByLinks(TPlacing& placing, bool to_any_placed);
  // Removes the links `drop` chooses, closing the gaps; appended links among
  // them lower the appended count.
  template <typename Pred>
  int32_t RemoveLinks(Pred drop);
  // Checks of GetEquateJoinStr and its twins: 1 when the parent matches and
  // both sides' definitions are there, 0 when the parent does not match,
  // -95 when the own index cannot be opened.
  int16_t LinkSides(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, std::unique_ptr<TVazSortDef>& own,
                    std::unique_ptr<TVazSortDef>& parent);
  std::u16string Specification(TVazRltnIdx rltn_idx, const TVazSortDef& def);
  // GetChildIndexDesc (child_side) and GetParentIndexDesc.
  int16_t IndexDesc(TVazRltnIdx rltn_idx, TVazRltnIdx parent_rltn_idx, bool child_side, std::u16string& spec);

  TVazCatalog* FCatalog;
  TVazRltnIdx FPrimaryRltnIdx = 0;
  TVazRltnIdxSet FShowFiles{};
  std::array<std::unique_ptr<TVazStaticLink>, kMaxStaticLinks> FStaticLinks;
  uint16_t FLastLink = 0;
  uint16_t FAppender = 0;
  uint16_t FMarker = 0;
  std::vector<TVazAdlModelEntry> FModel;
  TVazRltnIdxSet FActiveRelations{};
  uint64_t FGeneration = 0;
  uint64_t FLastGeneration = 0;
};

}  // namespace vaz
