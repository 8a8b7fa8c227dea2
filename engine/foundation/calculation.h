// The two abstract evaluators that columns, indexes and checks rest on: a
// calculation yields a value, a condition a truth value. The languages
// supply their heirs (one per language) through the factories the session
// installs in its services; this layer never compiles anything itself.
//
// The storage brackets every use between Prepare and Unprepare; between
// uses the objects live unprepared inside their owners.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/named_defs.h"

namespace vaz {

class TVazDataType;
struct TVazDataValue;
// An index entry: Int32 record number followed by the key bytes; defined
// with the index keys.
struct TVazLongIndexInfo;

// The two languages of stored expressions.
enum TVazExpressionSyntax : uint8_t { tesRuzurAZ = 0, tesVivedSQL = 1 };

// Options of Prepare, one bit each; the storage passes none.
using TVazPrepareOptions = uint32_t;
inline constexpr TVazPrepareOptions tpoLocalFormats = 1u << 0;
inline constexpr TVazPrepareOptions tpoCaseInsensitive = 1u << 1;
inline constexpr TVazPrepareOptions tpoUseJokers = 1u << 2;
inline constexpr TVazPrepareOptions tpoNativeJokers = 1u << 3;

// An index number of a relation: 0 to 49 (0 to 14 below table level 4);
// -1 for none.
using TVazIndexNo = int8_t;
inline constexpr TVazIndexNo kNoIndexNo = -1;

class TVazCalculation : public TObject {
 public:
  explicit TVazCalculation(std::u16string source) : FSource(std::move(source)) {}
  // The copy: the source text; no used relations, no result type. Heirs copy
  // their own state.
  TVazCalculation(const TVazCalculation& source) : TObject(), FSource(source.FSource) {}
  TVazCalculation& operator=(const TVazCalculation&) = delete;

  TVazExpressionSyntax Kind() const { return GetKind(); }
  const std::u16string& Source() const { return FSource; }
  const TVazRltnIdxSet& UsedRelations() const { return FUsedRelations; }
  const TVazDataType* ResultType() const { return FResultType; }
  void ForceResultType(const TVazDataType* data_type) { FResultType = data_type; }

  virtual TVazExpressionSyntax GetKind() const = 0;
  // An independent copy the caller owns.
  virtual TVazCalculation* Clone() const = 0;
  // Compiles against relation rltn_idx of the session; afterwards
  // ResultType and UsedRelations are valid.
  virtual void Prepare(TVazRltnIdx rltn_idx, TVazPrepareOptions options) = 0;
  virtual void Unprepare() = 0;
  // Whether both compute the same thing.
  virtual bool IsSame(const TVazCalculation* other_calculation) const = 0;
  // Against the current records.
  virtual void Calculate(TVazDataValue& calc_result) = 0;
  // With rec_buffer as the current record of relation rltn_idx for the time
  // of the call (restored afterwards, also when the evaluation raises).
  virtual void Calculate(TVazRltnIdx rltn_idx, const void* rec_buffer, TVazDataValue& calc_result) = 0;

 protected:
  std::u16string FSource;
  TVazRltnIdxSet FUsedRelations;
  const TVazDataType* FResultType = nullptr;
};

class TVazCondition : public TObject {
 public:
  explicit TVazCondition(std::u16string source) : FSource(std::move(source)) {}
  TVazCondition(const TVazCondition& source) : TObject(), FSource(source.FSource) {}
  TVazCondition& operator=(const TVazCondition&) = delete;

  const std::u16string& Source() const { return FSource; }
  TVazExpressionSyntax Syntax() const { return GetSyntax(); }

  virtual TVazExpressionSyntax GetSyntax() const = 0;
  virtual TVazCondition* Clone() const = 0;
  // Compiles against the given relations (an empty set: all relations of
  // the catalog).
  virtual void Prepare(const TVazRltnIdxSet& available_rltn_idxs, TVazRltnIdx primary_rltn_idx,
                       TVazPrepareOptions options) = 0;
  virtual void Unprepare() = 0;
  // Against the current records; reports the relations it read.
  virtual bool Evaluate(TVazRltnIdxSet& rltn_idxs) = 0;
  // With rec_buffer as the current record of rltn_idx, as for calculations.
  virtual bool Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) = 0;
  // The index of rltn_idx that serves the condition best, with its key
  // bounds filled.
  virtual TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx rltn_idx, TVazLongIndexInfo* range_lower_bound,
                                             TVazLongIndexInfo* range_upper_bound) = 0;
  // Whether the range the last FindBestIndexAndBounds gave holds exactly
  // the records the condition holds for: a walk of it then needs neither
  // the records nor the condition.
  virtual bool RangeDecides() const { return false; }

  // Evaluate on an emptied set that is dropped.
  bool Evaluate() {
    TVazRltnIdxSet ignored;
    return Evaluate(ignored);
  }

 protected:
  std::u16string FSource;
};

}  // namespace vaz
