// Full-text upkeep of the physical table. The table keeps no full-text
// indexes yet, so every step has nothing to do.
#include "engine/storage/base_table.h"

namespace vaz {

int16_t TVazBaseTable::GetFullTextIndexNo(std::u16string_view) { return -1; }
int16_t TVazBaseTable::FindFtIndexNo(const std::vector<int16_t>&) { return -1; }
bool TVazBaseTable::HasFullTextIndexes() const { return FFullTextIndexes.Count() > 0; }
void TVazBaseTable::InsertIntoFullTextIndexes(const void*, const TVazBlobDataList*, int32_t) {}
void TVazBaseTable::UpdateFullTextIndexes(const void*, const void*, int32_t, const TVazBlobDataList*,
                                          const TVazBlobDataList&) {}
void TVazBaseTable::RemoveFromFullTextIndexes(const void*, const TVazBlobDataList&, int32_t) {}
void TVazBaseTable::ApplyFullTextScans() {}
void TVazBaseTable::RestartFullTextScans() {}
void TVazBaseTable::RefreshAllFulltextIndexes() {}
bool TVazBaseTable::IsFullTextColumn(int16_t) const { return false; }

}  // namespace vaz
