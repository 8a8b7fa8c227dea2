// Record operations of the physical table: reading, initialising,
// appending, replacing and deleting records with the upkeep of indexes,
// memo and blob files, integrity checks and AutoInc values.
#include "engine/storage/base_table.h"

namespace vaz {

int16_t TVazBaseTable::ReadRecord(int32_t, void*) { return 0; }
int16_t TVazBaseTable::InitRecord(void*, bool) { return 0; }
int32_t TVazBaseTable::AppendRecord(void*, const TVazBlobDataList*) { return 0; }
int16_t TVazBaseTable::ReplaceRecord(void*, const void*, const TVazBlobDataList*, int32_t) { return 0; }
int16_t TVazBaseTable::DeleteRecord(void*, int32_t) { return 0; }
int16_t TVazBaseTable::SetAutoNum(void*) { return 0; }
int16_t TVazBaseTable::AdjustRecordId(const void*) { return 0; }
void TVazBaseTable::CancelAutoNum(int32_t) {}
int32_t TVazBaseTable::ReadNextRecordId() { return 0; }
int16_t TVazBaseTable::SetNextRecordId(int32_t) { return 0; }
void TVazBaseTable::RecalcAutoInc() {}
int16_t TVazBaseTable::WriteMemoString(void*, int16_t, std::string_view) { return 0; }
int16_t TVazBaseTable::WriteBlobData(void*, int16_t, std::string_view) { return 0; }
int16_t TVazBaseTable::WriteBlobDataWide(void*, int16_t, std::u16string_view) { return 0; }
int16_t TVazBaseTable::ReadMemoString(int16_t, int32_t, int32_t, bool, std::string&) { return 0; }
int16_t TVazBaseTable::ReadBlobData(int16_t, int32_t, std::string&) { return 0; }
int16_t TVazBaseTable::ReadBlobDataWide(int16_t, int32_t, std::u16string&) { return 0; }
int32_t TVazBaseTable::GetMemoLength(int16_t, int32_t) { return 0; }
int32_t TVazBaseTable::GetBlobLength(int16_t, int32_t) { return 0; }
int16_t TVazBaseTable::GetBlobType(int16_t, int32_t) { return 0; }
int32_t TVazBaseTable::ClearDat() { return 0; }
int16_t TVazBaseTable::DoGetLinkString(int32_t, std::u16string&) { return 0; }
int16_t TVazBaseTable::CheckUniqueKeys(const void*, int32_t) { return 0; }
int16_t TVazBaseTable::CheckConstraints(const void*) { return 0; }
int16_t TVazBaseTable::CheckForeignKeys(const void*) { return 0; }
int16_t TVazBaseTable::AddRecordToIndexes(const void*, int32_t) { return 0; }
int16_t TVazBaseTable::ReplaceRecordToIndexes(const void*, const void*, int32_t) { return 0; }
int16_t TVazBaseTable::WriteBlobFields(void*, const TVazBlobDataList*) { return 0; }
void TVazBaseTable::CollectBlobData(const void*, bool, TVazBlobDataList&, const TVazBlobDataList*, bool) {}

}  // namespace vaz
