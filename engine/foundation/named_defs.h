// Named parts of a table definition and small shared value types.
//
// TVazNamedDef is the base of every named definition (foreign keys here;
// type, sort, check and candidate-key definitions elsewhere); TVazNamedDefs
// owns them and finds them by name under the engine collation.
// TVazForeignKeyDef is the engine's foreign key as the table header stores
// it. The relation-index set (256 bits), the relation-index vector, the
// blob-data list and the helpers for names qualified with "@" are the
// values the catalog and the languages pass around.
//
// Column names inside definitions carry a leading "$", which tells columns
// from variables in expressions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/object_list.h"

namespace vaz {

// A relation index of a catalog: 1 to 254; 0 for none.
using TVazRltnIdx = int16_t;

// ---- Comma texts -----------------------------------------------------------------
//
// The list format of definition texts. Reading: items are separated by ","
// or, outside double quotes, by blanks and control characters; a double-quoted
// item may hold both, with "" standing for one quote; a "," at the very end
// adds an empty item. Writing: items joined by ","; an item holding a blank,
// a control character, a comma or a double quote is quoted; a list of one
// empty item is written as "".

std::vector<std::u16string> CommaTextToList(std::u16string_view text);
std::u16string ListToCommaText(const std::vector<std::u16string>& list);
// The names joined by ",", each without a leading "$", unquoted.
std::u16string JoinNamesWithoutMarker(const std::vector<std::u16string>& names);

// ---- Named definitions ---------------------------------------------------------

class TVazNamedDef : public TObject {
 public:
  explicit TVazNamedDef(std::u16string name) : FName(std::move(name)) {}

  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string name) { FName = std::move(name); }

  // A new, equal definition that the caller owns.
  virtual TVazNamedDef* Clone() const = 0;

 protected:
  std::u16string FName;
};

// An owning list of named definitions.
class TVazNamedDefs : public TvwObjectList {
 public:
  TVazNamedDefs() : TvwObjectList(true) {}

  // Appends and takes ownership; returns the index.
  int32_t Add(TVazNamedDef* item) { return TvwObjectList::Add(item); }
  // The item at index as a named definition; nil for a nil slot. An item of
  // another class raises Exception "Invalid class typecast".
  virtual TVazNamedDef* GetNamedDef(int32_t index) const;
  // The first item whose name equals name under CollateCompareText
  // (ignoring case, accents and ligatures); -1 when none.
  int32_t FindByName(std::u16string_view name) const;
  // Deletes and frees the item FindByName finds; nothing when none.
  void DeleteByName(std::u16string_view name);
};

// ---- Foreign keys -----------------------------------------------------------------

// Stored as one byte in the table header.
enum TVazReferentialAction : uint8_t {
  traNone = 0,
  traSetNull = 1,
  traSetDefault = 2,
  traCascade = 3,
};

class TVazForeignKeyDef : public TVazNamedDef {
 public:
  // Unset values of the run-time fields.
  static constexpr int16_t kNoIndexNo = -1;
  static constexpr TVazRltnIdx kNoRltnIdx = 0;

  // The column lists are comma texts of names in the internal form ("$A").
  TVazForeignKeyDef(std::u16string name, std::u16string_view column_names, std::u16string parent_table_name,
                    std::u16string_view parent_column_names, TVazReferentialAction update_action,
                    TVazReferentialAction delete_action);
  // The column lists are comma texts of plain names; each gets the "$".
  static TVazForeignKeyDef* CreateStr(std::u16string name, std::u16string_view column_names,
                                      std::u16string parent_table_name, std::u16string_view parent_column_names,
                                      TVazReferentialAction update_action, TVazReferentialAction delete_action);

  // A copy made from the name, the comma texts, the parent table and the
  // actions; its run-time fields are unset.
  TVazNamedDef* Clone() const override;

  void AddColumnName(std::u16string column_name) { FColumnNames.push_back(std::move(column_name)); }
  void AddParentColumnName(std::u16string column_name) { FParentColumnNames.push_back(std::move(column_name)); }
  // The name at index as stored; EListError when out of range.
  const std::u16string& GetColumnName(int32_t index) const;
  const std::u16string& GetParentColumnName(int32_t index) const;
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumnNames.size()); }
  int32_t ParentColumnCount() const { return static_cast<int32_t>(FParentColumnNames.size()); }

  std::u16string ColumnNamesVaz() const { return ListToCommaText(FColumnNames); }
  std::u16string ParentColumnNamesVaz() const { return ListToCommaText(FParentColumnNames); }
  void SetColumnNamesVaz(std::u16string_view text) { FColumnNames = CommaTextToList(text); }
  void SetParentColumnNamesVaz(std::u16string_view text) { FParentColumnNames = CommaTextToList(text); }
  // The names joined by ",", each without its leading "$", unquoted.
  std::u16string ColumnNamesStr() const;
  std::u16string ParentColumnNamesStr() const;

  const std::u16string& ParentTableName() const { return FParentTableName; }
  void SetParentTableName(std::u16string name) { FParentTableName = std::move(name); }
  TVazReferentialAction UpdateAction() const { return FUpdateAction; }
  TVazReferentialAction DeleteAction() const { return FDeleteAction; }
  void SetUpdateAction(TVazReferentialAction action) { FUpdateAction = action; }
  void SetDeleteAction(TVazReferentialAction action) { FDeleteAction = action; }

  // Run-time fields, filled when the table is opened; never stored.
  int16_t ChildIndexNo() const { return FChildIndexNo; }
  void SetChildIndexNo(int16_t index_no) { FChildIndexNo = index_no; }
  TVazRltnIdx ParentRltnIdx() const { return FParentRltnIdx; }
  void SetParentRltnIdx(TVazRltnIdx rltn_idx) { FParentRltnIdx = rltn_idx; }
  int16_t ParentIndexNo() const { return FParentIndexNo; }
  void SetParentIndexNo(int16_t index_no) { FParentIndexNo = index_no; }

 private:
  std::vector<std::u16string> FColumnNames;
  std::u16string FParentTableName;
  std::vector<std::u16string> FParentColumnNames;
  TVazReferentialAction FUpdateAction;
  TVazReferentialAction FDeleteAction;
  int16_t FChildIndexNo = kNoIndexNo;
  TVazRltnIdx FParentRltnIdx = kNoRltnIdx;
  int16_t FParentIndexNo = kNoIndexNo;
};

// ---- Relation-index sets and vectors -------------------------------------------

// Bit n stands for relation index n (valid ones: 1 to 254).
struct TVazRltnIdxSet {
  std::array<uint8_t, 32> Bits{};
  friend bool operator==(const TVazRltnIdxSet&, const TVazRltnIdxSet&) = default;
};

// An index of 256 or more, taken unsigned, is ignored (and never held).
void IncludeRltnIdx(TVazRltnIdxSet& set, int32_t idx);
void ExcludeRltnIdx(TVazRltnIdxSet& set, int32_t idx);
bool HasRltnIdx(const TVazRltnIdxSet& set, int32_t idx);
// a becomes a plus b.
void UnionRltnIdxSets(TVazRltnIdxSet& a, const TVazRltnIdxSet& b);
bool IsEmptyRltnIdxSet(const TVazRltnIdxSet& set);
bool RltnIdxSetsDiffer(const TVazRltnIdxSet& a, const TVazRltnIdxSet& b);
void ClearRltnIdxSet(TVazRltnIdxSet& set);
TVazRltnIdxSet SingleRltnIdxSet(int32_t idx);
// The set 1 to 254.
TVazRltnIdxSet AllRltnIdxs();
// AllRltnIdxs minus set.
TVazRltnIdxSet ComplementRltnIdxSet(const TVazRltnIdxSet& set);

inline constexpr int32_t kRltnIdxVectorSize = 254;
// The used entries come first; the first negative entry (-1) ends them.
using TVazRltnIdxVector = std::array<TVazRltnIdx, kRltnIdxVectorSize>;

// The position of idx among the used entries; -1 when absent.
int32_t IndexOfRltnIdx(const TVazRltnIdxVector& vector, int32_t idx);
// Stores idx at position count and increments count unless it is there
// already (or the vector is full), and ends the used entries with a -1 after
// it where there is room: a vector whose first entry is -1 is an empty one
// to add to, without filling the rest.
void AddRltnIdxUnique(TVazRltnIdxVector& vector, int32_t& count, TVazRltnIdx idx);
// Scanning all entries from the last to the first: the position plus 1 of
// the first one that is in set; 0 when none.
int32_t LastRltnIdxInSet(const TVazRltnIdxVector& vector, const TVazRltnIdxSet& set);

// ---- Blob data and qualified names ----------------------------------------------

// The pending contents of one memo or blob field.
struct TVazBlobData {
  int32_t FieldNo = 0;
  std::string AnsiData;
  std::u16string WideData;
};
using TVazBlobDataList = std::vector<TVazBlobData>;

// Every entry gets FieldNo 0 and empty texts; the length stays.
void ClearBlobDataList(TVazBlobDataList& list);

bool HasQualifier(std::u16string_view name);
// The text after the first "@"; "" when there is none.
std::u16string QualifierOf(std::u16string_view name);
// The text before the first "@"; the whole name when there is none.
std::u16string UnqualifiedName(std::u16string_view name);

}  // namespace vaz
