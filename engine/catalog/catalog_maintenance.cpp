// Maintenance of the whole database or of single tables: checking tables
// into a result table, and compacting a single-file database.
#include <exception>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/compound_file.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

// Level of the result table of a check.
constexpr int16_t kCheckResultsLevel = 6;
// "Path not found": the message of a failing compaction.
constexpr int16_t kErrCompress = 3;

// The columns of "CheckResults", in the order a relation's check writes them.
void AddCheckResultColumns(TVazColumnDefs& defs) {
  const auto nullable = static_cast<uint16_t>(kColNullable);
  defs.Add(u"TableName", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", kCheckResultsLevel), nullable);
  defs.Add(u"ObjectType",
           TVazDataType::GetEnumType(false, false, u"Meta,Table,Index,Blob", u',', u'"', kCheckResultsLevel), 0);
  defs.Add(u"ObjectName", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", kCheckResultsLevel), nullable);
  defs.Add(u"Severity", TVazDataType::GetDataType(ctByte, false, kCheckResultsLevel), 0);
  defs.Add(u"Description", TVazDataType::GetStringType(ctString, false, 255, u"VivedAZ", kCheckResultsLevel), 0);
}

}  // namespace

int16_t TVazCatalog::CheckTable(TVazRltnIdx rltn_idx, const TVazCheckProgressFunc& prog_fun) {
  if (rltn_idx != 0 && GetRelation(rltn_idx) == nullptr) return 0;
  TVazColumnDefs defs;
  AddCheckResultColumns(defs);
  const TVazRltnIdx result_idx = CreateAndOpenTempTable(u"CheckResults", defs);
  if (result_idx <= 0) return result_idx;
  TVazRelation* results = GetRelation(result_idx);
  int16_t result = result_idx;
  auto check = [&](TVazRltnIdx idx) {
    const int16_t r = GetRelation(idx)->Check(results, prog_fun);
    if (r < 0) result = r;
  };
  if (rltn_idx != 0) {
    check(rltn_idx);
  } else {
    // The result table is left out: it cannot be read under a check while
    // the check appends to it.
    for (TVazRltnIdx idx = 1; idx <= kMaxRltnIdx; ++idx) {
      if (idx != result_idx && GetRelation(idx) != nullptr && IsActiveRltnIdx(idx)) check(idx);
    }
  }
  return result;
}

int16_t TVazCatalog::CompressDatabase() {
  if (!IsSingleFile()) return 0;
  auto* compound = dynamic_cast<TvwCompoundFileIntf*>(FServices->DataFileSystem());
  const std::u16string file_name = compound != nullptr ? compound->FileName() : std::u16string();
  try {
    CloseUnneededTables(false, true);
    if (compound != nullptr) compound->Compress();
  } catch (const EVazEngine& e) {
    FServices->SetLastError(e);
    return kEngineErrorResult;
  } catch (const EInOutError&) {
    FServices->SetLastError(kErrCompress, file_name);
    return kEngineErrorResult;
  } catch (const EdwCompoundFileError&) {
    FServices->SetLastError(kErrCompress, file_name);
    return kEngineErrorResult;
  }
  return 0;
}

}  // namespace vaz
