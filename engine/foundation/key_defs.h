// Check constraints, candidate (and primary) keys and named type
// definitions of a table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/calculation.h"
#include "engine/foundation/sort_def.h"

namespace vaz {

class TVazCheckDef : public TVazNamedDef {
 public:
  // Takes ownership of the condition (nil allowed).
  TVazCheckDef(std::u16string name, TVazCondition* condition) : TVazNamedDef(std::move(name)), FCondition(condition) {}
  // The same name and a clone of the condition.
  TVazNamedDef* Clone() const override;
  TVazCondition* Condition() const { return FCondition.get(); }

 private:
  std::unique_ptr<TVazCondition> FCondition;
};

// A key as the engine interface reports it (zero-terminated texts).
struct TVazKeySpec {
  bool IsPrimaryKey = false;
  char16_t Name[41] = {};
  char16_t Fields[256] = {};
};

class TVazCandidateKeyDef : public TVazNamedDef {
 public:
  // Columns is a comma list; ${Name}, $Name and Name all give Name.
  TVazCandidateKeyDef(std::u16string name, std::u16string_view columns, bool is_primary);
  // The same name, flag and column names; IndexDef is not copied.
  TVazNamedDef* Clone() const override;

  bool IsPrimaryKey() const { return FIsPrimary; }
  void AddColumnName(std::u16string column_name) { FColumnNames.push_back(std::move(column_name)); }
  // EListError outside the list.
  const std::u16string& GetColumnName(int32_t index) const;
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumnNames.size()); }
  // The names joined by "," (a leading "$" dropped).
  std::u16string ColumnNamesStr() const;
  // Each name as "${name}", joined by ",".
  std::u16string ColumnNamesVaz() const;
  // Name cut to 40 characters; the names as a comma text (quoted where
  // needed) cut to 255.
  void GetKeySpec(TVazKeySpec& key_spec) const;

  // The index that enforces the key, owned; nil until the table attaches it.
  std::unique_ptr<TVazSortDef> IndexDef;

 private:
  bool FIsPrimary;
  std::vector<std::u16string> FColumnNames;
};

// A named type definition of a level-6 table header.
class TVazTypeDef : public TVazNamedDef {
 public:
  TVazTypeDef(std::u16string name, int16_t type_code, int16_t super_type_code)
      : TVazNamedDef(std::move(name)), TypeCode(type_code), SuperTypeCode(super_type_code) {}
  TVazNamedDef* Clone() const override { return new TVazTypeDef(FName, TypeCode, SuperTypeCode); }

  int16_t TypeCode;
  int16_t SuperTypeCode;
};

}  // namespace vaz
