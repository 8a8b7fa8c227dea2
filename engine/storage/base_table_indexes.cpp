// Index objects of the physical table: creating them from definitions and
// from the index-name list, user, system and temporary indexes, finding an
// index for an order, rebuilding, and the index-name list.
#include "engine/storage/base_table.h"

namespace vaz {

int16_t TVazBaseTable::InitIndex(std::u16string_view, TVazSortDef*) { return 0; }
TVazIndexFile* TVazBaseTable::GetIndexFile(TVazIndexNo) { return nullptr; }
int16_t TVazBaseTable::NewIndex(std::u16string_view, TVazSortDef*, int32_t, TVazProgressFunc) { return 0; }
void TVazBaseTable::RemoveInd(TVazIndexNo) {}
void TVazBaseTable::IndexAdded() {}
void TVazBaseTable::IndexRemoved(TVazIndexNo) {}
void TVazBaseTable::MoveIndex(TVazIndexNo, TVazIndexNo) {}
TVazSortNo TVazBaseTable::FindIndex(const TVazSortDef&, TVazIndexFindOptions, bool& reverse) {
  reverse = false;
  return -1;
}
std::u16string TVazBaseTable::GetRealIndexName(std::u16string_view index_name) { return std::u16string(index_name); }
int16_t TVazBaseTable::AddIndex(TVazSortDef*) { return 0; }
int16_t TVazBaseTable::CreateUserIndex(std::u16string_view, std::u16string_view, bool, int32_t, TVazProgressFunc) {
  return 0;
}
int16_t TVazBaseTable::DeleteIndex(TVazIndexNo) { return 0; }
void TVazBaseTable::InitSystemIndexes(TvwObjectList*) {}
int16_t TVazBaseTable::WriteIndNames(bool) { return 0; }
int16_t TVazBaseTable::RegenIndex(TVazProgressFunc) { return 0; }
int16_t TVazBaseTable::CreateFastRelIndex(TVazIndexNo, int16_t) { return 0; }
int16_t TVazBaseTable::DecodeAccessName(std::u16string_view) { return 0; }
void TVazBaseTable::EntladeIndex() {}
void TVazBaseTable::InitIndexesFromNames() {}

}  // namespace vaz
