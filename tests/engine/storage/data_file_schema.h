// The definition lists of a small table for data-file tests: a record-id
// column, a name, a price and a quantity.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/string_types.h"

namespace vaz::testing_support {

// Builds the description of a four-column table: the constructor adds the record id first, then a
// nullable text, a nullable float and a 16-bit integer that takes no nulls. Checks and both key
// lists stay empty for a test to fill.
struct TDataFileSchema {
  int32_t capacity = 10000;
  std::u16string collation = u"VivedAZ";
  TvwObjectList types;
  TVazColumnDefs columns;
  TVazNamedDefs checks;
  TvwObjectList keys;
  TvwObjectList foreign_keys;

  TDataFileSchema(const std::u16string& id_name, int32_t id_start, int32_t name_length) {
    // Made by hand because the start value is a field of the record id definition and is set
    // before the list gets it.
    auto* id = new TVazRecordIdColumnDef(id_name, TVazDataType::GetDataType(ctRecordId, false, 6), 0, u"");
    id->StartValue = id_start;
    columns.Add(id);
    columns.Add(u"Név", TVazDataType::GetStringType(ctWideString, true, name_length, u"VivedAZ", 6), kColNullable);
    columns.Add(u"Ár", TVazDataType::GetFloatType(ctFloat, true, 2, 6), kColNullable);
    columns.Add(u"Db", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  }
};

}  // namespace vaz::testing_support
