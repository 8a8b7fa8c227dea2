// Alias relations in the catalog: a second name over an open relation, with
// an index and a default accessor of its own, so that a query can read one
// table twice or a master-detail link can walk a table within itself.
#include "engine/catalog/catalog.h"
#include "engine/storage/virtual_relation.h"

namespace vaz {

namespace {

constexpr int16_t kErrTooManyTables = 94;

}  // namespace

TVazRltnIdx TVazCatalog::OpenVirtualRelation(const std::u16string& name, TVazRelation* base_relation) {
  const TVazRltnIdx idx = GetFreeRltnIdx();
  if (idx == 0) return FServices->SetLastError(kErrTooManyTables, FormatArgs{});
  // No relation to stand on: the alias cannot open.
  if (base_relation == nullptr) return FServices->SetLastError(1, FormatArgs{FormatArg(name)});
  auto alias = std::make_unique<TVazVirtualRelation>(FServices, name, base_relation);
  const int16_t r = FServices->Guarded([&] { return alias->Open(false); });
  if (r != 0) return r;
  TVazVirtualRelation* registered = alias.release();
  SetRelationAt(idx, registered);
  FAccessorSet.AddUnmadeAccessor(registered);
  CheckFiles(1);
  return idx;
}

int32_t TVazCatalog::CountVirtualRelations(TVazRltnIdx rltn_idx) {
  TVazRelation* base = GetRelation(rltn_idx);
  if (base == nullptr) return 0;
  int32_t count = 0;
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    auto* alias = dynamic_cast<TVazVirtualRelation*>(GetRelation(i));
    if (alias != nullptr && alias->BaseRelation() == base) ++count;
  }
  return count;
}

}  // namespace vaz
