// Read and write locks on several relations of the catalog at once: a
// statement or a copy takes them on every relation it touches before it
// starts. Locks are taken in the caller's order (vector order, or ascending
// index for sets), each one waiting with the relation's own timeout; a call
// that fails leaves no lock of its own behind.
#include <cstdint>
#include <memory>

#include "engine/catalog/catalog.h"
#include "engine/foundation/rltn_idx_set_walk.h"

namespace vaz {

namespace {

// The waiting lock and the matching end of each kind.
int16_t WaitReadStep(TVazRelation& relation) { return relation.WaitRead(); }
int16_t WaitWriteStep(TVazRelation& relation) { return relation.WaitWrite(); }
int16_t EndReadStep(TVazRelation& relation) { return relation.EndRead(); }
int16_t EndWriteStep(TVazRelation& relation) { return relation.EndWrite(); }

using TRelationStep = int16_t (*)(TVazRelation&);

// The used entries of a vector: up to the first negative one.
int32_t UsedEntries(const TVazRltnIdxVector& relations) {
  int32_t n = 0;
  while (n < kRltnIdxVectorSize && relations[n] >= 0) ++n;
  return n;
}

// An index without registered relation is passed over: there is nothing to
// lock, and a statement prepared before the relation was closed must not
// bring the session down.
int16_t AcquireVector(TVazCatalog& catalog, const TVazRltnIdxVector& relations, TRelationStep take,
                             TRelationStep release) {
  const int32_t used = UsedEntries(relations);
  for (int32_t i = 0; i < used; ++i) {
    TVazRelation* relation = relations[i] == 0 ? nullptr : catalog.GetRelation(relations[i]);
    if (relation == nullptr) continue;
    const int16_t r = take(*relation);
    if (r >= 0) continue;
    // The failing relation got no lock; the earlier ones give theirs back,
    // the latest first.
    for (int32_t j = i - 1; j >= 0; --j) {
      TVazRelation* earlier = relations[j] == 0 ? nullptr : catalog.GetRelation(relations[j]);
      if (earlier != nullptr) release(*earlier);
    }
    return r;
  }
  return 0;
}

// Every lock is ended, also after one whose end failed (the end of a write
// lock writes the changes made under it, and a full disk fails that): the
// first failure is the result, its error the session's last one.
int16_t ReleaseVector(TVazCatalog& catalog, const TVazRltnIdxVector& relations, TRelationStep release) {
  const int32_t used = UsedEntries(relations);
  int16_t result = 0;
  std::unique_ptr<EVazEngine> first_error;
  for (int32_t i = 0; i < used; ++i) {
    TVazRelation* relation = relations[i] == 0 ? nullptr : catalog.GetRelation(relations[i]);
    if (relation == nullptr) continue;
    const int16_t r = release(*relation);
    if (r < 0 && result >= 0) {
      result = r;
      first_error = catalog.Services()->CreateLastErrorExc();
    }
  }
  if (first_error != nullptr) catalog.Services()->SetLastError(*first_error);
  return result;
}

// Runs step on the relation of every member of the set, in ascending order
// of index up to the highest relation of the catalog, until one answers
// `stop`. A set holds a few members: only its bits that are set are looked
// at. Returns the index whose step stopped (0: none) and its answer.
template <typename TStop>
TVazRltnIdx StepThroughSet(TVazCatalog& catalog, const TVazRltnIdxSet& rltn_idxs, TRelationStep step, TStop stop,
                           int16_t& answer) {
  bool past_last = false;
  const TVazRltnIdx stopped = VisitRltnIdxs(rltn_idxs, [&](TVazRltnIdx i) {
    if (i > catalog.LastUsedRltnIdx()) {
      past_last = true;
      return false;
    }
    TVazRelation* relation = i >= 1 ? catalog.GetRelation(i) : nullptr;
    if (relation == nullptr) return true;
    answer = step(*relation);
    return !stop(answer);
  });
  return past_last ? 0 : stopped;
}

int16_t AcquireSet(TVazCatalog& catalog, const TVazRltnIdxSet& rltn_idxs, TRelationStep take,
                          TRelationStep release) {
  int16_t r = 0;
  const TVazRltnIdx failed = StepThroughSet(catalog, rltn_idxs, take, [](int16_t a) { return a < 0; }, r);
  if (failed == 0) return 0;
  for (TVazRltnIdx j = static_cast<TVazRltnIdx>(failed - 1); j >= 1; --j) {
    TVazRelation* earlier = HasRltnIdx(rltn_idxs, j) ? catalog.GetRelation(j) : nullptr;
    if (earlier != nullptr) release(*earlier);
  }
  return r;
}

// Stops at the first failure; the later members keep their locks.
int16_t ReleaseSet(TVazCatalog& catalog, const TVazRltnIdxSet& rltn_idxs, TRelationStep release) {
  int16_t r = 0;
  return StepThroughSet(catalog, rltn_idxs, release, [](int16_t a) { return a != 0; }, r) != 0 ? r : 0;
}

}  // namespace

int16_t TVazCatalog::AcquireReadLocks(const TVazRltnIdxVector& relations) {
  return AcquireVector(*this, relations, WaitReadStep, EndReadStep);
}

int16_t TVazCatalog::AcquireWriteLocks(const TVazRltnIdxVector& relations) {
  return AcquireVector(*this, relations, WaitWriteStep, EndWriteStep);
}

int16_t TVazCatalog::ReleaseReadLocks(const TVazRltnIdxVector& relations) {
  return ReleaseVector(*this, relations, EndReadStep);
}

int16_t TVazCatalog::ReleaseWriteLocks(const TVazRltnIdxVector& relations) {
  return ReleaseVector(*this, relations, EndWriteStep);
}

int16_t TVazCatalog::WaitReadFiles(const TVazRltnIdxSet& rltn_idxs) {
  return AcquireSet(*this, rltn_idxs, WaitReadStep, EndReadStep);
}

int16_t TVazCatalog::WaitWriteFiles(const TVazRltnIdxSet& rltn_idxs) {
  return AcquireSet(*this, rltn_idxs, WaitWriteStep, EndWriteStep);
}

int16_t TVazCatalog::EndReadFiles(const TVazRltnIdxSet& rltn_idxs) {
  return ReleaseSet(*this, rltn_idxs, EndReadStep);
}

int16_t TVazCatalog::EndWriteFiles(const TVazRltnIdxSet& rltn_idxs) {
  return ReleaseSet(*this, rltn_idxs, EndWriteStep);
}

}  // namespace vaz
