#include "engine/languages/sql_execution_plan.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <typeinfo>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/adl_model.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/bit_array.h"
#include "engine/foundation/services.h"
#include "engine/foundation/short_copy.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

constexpr int32_t kRangeLastRecNo = 2147483647;
constexpr int16_t kEndOfRelation = -19;
// The entries of an index walk read at first and at most in one go.
constexpr int32_t kFirstChunk = 16;
constexpr int32_t kLastChunk = 1024;

TVazQueryFindResult StepResult(int16_t r) {
  if (r >= 0) return tqfSuccess;
  return r == kEndOfRelation ? tqfFailure : tqfError;
}

// The first hit after rec_no; 0 when there is none. Runs of empty bytes
// are passed over eight at a time.
int32_t NextHit(const TVazFulltextResult& hits, int32_t rec_no) {
  const TVazBitArray& bits = hits.HitList();
  const int32_t length = bits.Length();
  const uint8_t* data = bits.Data();
  const int32_t byte_count = (length + 7) / 8;
  int32_t bit = std::max(rec_no, 0);  // the bit of record rec_no + 1
  while (bit < length) {
    const int32_t at = bit >> 3;
    if ((bit & 7) == 0 && at + 8 <= byte_count) {
      uint64_t word = 0;
      std::memcpy(&word, data + at, sizeof word);
      if (word == 0) {
        bit += 64;
        continue;
      }
      // Bit i of the bytes is bit i of the word read in little-endian order.
      if constexpr (std::endian::native == std::endian::little) {
        bit += std::countr_zero(word);
        return bit < length ? bit + 1 : 0;
      }
    }
    const uint8_t byte = static_cast<uint8_t>(data[at] >> (bit & 7));
    if (byte == 0) {
      bit = (bit | 7) + 1;
      continue;
    }
    bit += std::countr_zero(byte);
    return bit < length ? bit + 1 : 0;
  }
  return 0;
}

// Whether the accessor walks forward in that order (that index).
bool HasOrder(const TVazAccessor& accessor, TVazAccessType access_type, TVazIndexNo index_no) {
  return accessor.AccessType() == access_type && !accessor.Reverse() &&
         (access_type != tatIndex || accessor.CurrentIndexNo() == index_no);
}

// Switches the accessor's order only when it differs: a switch gives up the
// accessor's order entries, which an inner relation would otherwise make
// anew at every reset.
void UseOrder(TVazAccessor& accessor, TVazAccessType access_type, TVazIndexNo index_no) {
  if (HasOrder(accessor, access_type, index_no)) {
    accessor.ClearRange();
    return;
  }
  accessor.SetAccess(access_type, index_no, false);
}

// Whether the range decides the factor for the rows the plan stands on. A
// relation that stands on no row (the empty side of an outer join, or the
// left side during a right join's pass over the unmatched right rows) has
// only nulls, which no range vouches for: the factor is evaluated, and
// finds its comparison unknown. Ahead of the walk (on_row false) the
// question is whether the range will decide it for every row it delivers.
bool Decides(const TVazRangedFactor& r, bool on_row = true) {
  return (!on_row || r.Node->HasRow()) && r.Node->RangeDecides(r.NeedsFirst, r.NeedsLast);
}

// Whether the ranges decide every factor of a condition now, where
// whole_chain (from CollectRangedFactors) tells that they are all its
// factors: nothing is left to evaluate.
bool RangesDecideAll(bool whole_chain, const std::vector<TVazRangedFactor>& ranged, bool on_row = true) {
  if (!whole_chain) return false;
  for (const TVazRangedFactor& r : ranged)
    if (!Decides(r, on_row)) return false;
  return true;
}

// Whether a condition (nil: none) has only factors that node's range
// decides, so that it holds wherever that range is a kept key range of
// one entry (exact ends, first key not null).
bool RangedAlone(const TVazSearchCondition* condition, bool whole_chain, const std::vector<TVazRangedFactor>& ranged,
                 const TVazQueryRelationNode* node) {
  if (condition == nullptr) return true;
  if (!whole_chain) return false;
  for (const TVazRangedFactor& r : ranged)
    if (r.Node != node) return false;
  return true;
}

// The ends of the range that a comparison of a plain column with op bounds
// as exactly the bound's value; false for the other operators.
bool RangedEnds(TVazComparisonOperator op, bool& first, bool& last) {
  first = op == tcoEqual || op == tcoGreaterOrEqual;
  last = op == tcoEqual || op == tcoLessOrEqual;
  return first || last;
}

}  // namespace

// ---- decided factors ------------------------------------------------------------------------------

bool CollectRangedFactors(TVazSearchCondition* condition, TVazQueryExecNode& tree,
                          std::vector<TVazRangedFactor>& ranged) {
  ranged.clear();
  if (condition == nullptr || condition->SearchCondition() != nullptr) return false;
  size_t terms = 0;
  for (TVazBooleanTerm* term = condition->BooleanTerm(); term != nullptr; term = term->BooleanTerm()) {
    ++terms;
    const TVazBooleanFactor* factor = term->BooleanFactor();
    if (factor == nullptr || typeid(*factor) != typeid(TVazBooleanFactor) || factor->IsNot() ||
        factor->SearchCondition() != nullptr || factor->ValueSet() != nullptr || factor->ExpressionRight() == nullptr)
      continue;
    // Either side may be the ranged column.
    for (const bool column_left : {true, false}) {
      const TVazExpression* column_side = column_left ? factor->ExpressionLeft() : factor->ExpressionRight();
      const TVazSimpleFactor* column = PlainColumn(column_side);
      if (column == nullptr) continue;
      TVazQueryRelationNode* node = tree.FindRelation(column->RltnIdx());
      if (node == nullptr || !node->HasIndexRange()) continue;
      const TVazExpression* first = nullptr;
      const TVazExpression* last = nullptr;
      bool needs_first = false;
      bool needs_last = false;
      if (factor->ComparisonOperator() == tcoBetween) {
        if (!column_left) continue;
        first = factor->ExpressionRightEx();
        last = factor->ExpressionRight();
        needs_first = needs_last = true;
      } else {
        if (factor->ExpressionRightEx() != nullptr) continue;
        const TVazComparisonOperator op =
            column_left ? factor->ComparisonOperator() : MirrorComparison(factor->ComparisonOperator());
        if (!RangedEnds(op, needs_first, needs_last)) continue;
        const TVazExpression* bound = column_left ? factor->ExpressionRight() : factor->ExpressionLeft();
        if (needs_first) first = bound;
        if (needs_last) last = bound;
      }
      if (first == nullptr && last == nullptr) continue;
      if (!node->RangeCovers(*column, first, last)) continue;
      ranged.push_back(TVazRangedFactor{factor, node, needs_first, needs_last});
      break;
    }
  }
  // A term gives one ranged factor at most.
  return terms > 0 && ranged.size() == terms;
}

bool EvaluateRanged(TVazSearchCondition* condition, const std::vector<TVazRangedFactor>& ranged,
                    TVazRltnIdxSet& rltn_idxs) {
  if (ranged.empty()) return condition->Evaluate(rltn_idxs);
  // The AND of the factors left, as the chain's own evaluation combines
  // them: the first false one decides alone.
  ClearRltnIdxSet(rltn_idxs);
  uint8_t result = kTruthTrue;
  for (TVazBooleanTerm* term = condition->BooleanTerm(); term != nullptr; term = term->BooleanTerm()) {
    TVazBooleanFactor* factor = term->BooleanFactor();
    if (std::any_of(ranged.begin(), ranged.end(),
                    [factor](const TVazRangedFactor& r) { return r.Factor == factor && Decides(r); }))
      continue;
    TVazRltnIdxSet own{};
    const uint8_t truth = factor->DoEvaluate(own);
    if (truth == kTruthFalse) {
      rltn_idxs = own;
      return false;
    }
    UnionRltnIdxSets(rltn_idxs, own);
    if (truth == kTruthUnknown) result = kTruthUnknown;
  }
  return result == kTruthTrue;
}

// ---- relation node --------------------------------------------------------------------------------

TVazQueryRelationNode::TVazQueryRelationNode(TVazCatalog* catalog, TVazAccessor* accessor)
    : FCatalog(catalog), FAccessor(accessor) {}

bool TVazQueryRelationNode::SetIndexRange(TVazIndexNo index_no, TVazExpressionArray& expressions) {
  if (FIndexNo != -3 || FFulltextResult != nullptr) return false;
  FIndexNo = index_no;
  KeepChosenIndexDef();
  FExpressions = std::move(expressions);
  expressions.clear();
  FKeyRange = TVazKeyEqualityRange{};
  FKeyRangeTried = false;
  FKeyedWalkKnown = false;
  return true;
}

bool TVazQueryRelationNode::SetIndex(TVazIndexNo index_no) {
  if (FFulltextResult != nullptr) return false;
  FIndexNo = index_no;
  KeepChosenIndexDef();
  FKeyedWalkKnown = false;
  return true;
}

bool TVazQueryRelationNode::SetFulltextResult(const TVazFulltextResult* fulltext_result) {
  if (FFulltextResult != nullptr) return false;
  FFulltextResult = fulltext_result;
  return true;
}

bool TVazQueryRelationNode::SetFilter(TVazIndexNo index_no, const TVazLongIndexInfo* first_index_info,
                                      const TVazLongIndexInfo* last_index_info) {
  if (FIndexNo != -3) return false;
  FIndexNo = index_no;
  KeepChosenIndexDef();
  FFirstIndexInfo = first_index_info != nullptr ? std::make_unique<TVazLongIndexInfo>(*first_index_info) : nullptr;
  FLastIndexInfo = last_index_info != nullptr ? std::make_unique<TVazLongIndexInfo>(*last_index_info) : nullptr;
  return true;
}

void TVazQueryRelationNode::DefineLink(TVazIndexNo index_no, TVazAccessor* link_accessor,
                                       const TVazSortDef& link_index_vector) {
  FIndexNo = index_no;
  KeepChosenIndexDef();
  FLinkAccessor = link_accessor;
  FLinkIndexDef.reset(static_cast<TVazSortDef*>(link_index_vector.Clone()));
}

TVazQueryExecNode* TVazQueryRelationNode::Clone() const {
  auto* copy = new TVazQueryRelationNode(FCatalog, FAccessor);
  if (FIndexNo != -3) copy->SetFilter(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
  copy->FLinkAccessor = FLinkAccessor;
  if (FLinkIndexDef) copy->FLinkIndexDef.reset(static_cast<TVazSortDef*>(FLinkIndexDef->Clone()));
  return copy;
}

bool TVazQueryRelationNode::RangeCovers(const TVazSimpleFactor& column, const TVazExpression* first,
                                        const TVazExpression* last) const {
  if (FExpressions.size() < 2 || FFulltextResult != nullptr || column.RltnIdx() != FAccessor->RltnIdx()) return false;
  const TVazSortDef* index_def = FAccessor->Relation()->OpenIndexDef(FIndexNo);
  if (index_def == nullptr || index_def->LevelCount < 1 || index_def->IsCalculated ||
      index_def->Items[0].Descending || index_def->Items[0].FieldNo != column.FieldNo())
    return false;
  const auto is_end = [](const TVazExpression* bound, const std::unique_ptr<TVazExpression>& end) {
    return bound == nullptr || (end && end->IsSyntacticallyEqual(bound));
  };
  return is_end(first, FExpressions[0]) && is_end(last, FExpressions[1]);
}

void TVazQueryRelationNode::KeepChosenIndexDef() {
  FChosenIndexDef.reset();
  if (FIndexNo < 0) return;
  const TVazSortDef* index_def = FAccessor->Relation()->OpenIndexDef(FIndexNo);
  if (index_def != nullptr) FChosenIndexDef.reset(static_cast<TVazSortDef*>(index_def->Clone()));
}

// The index chosen is still read where it is now: moved to another number
// it is read there; dropped (its number free, or another index's now), the
// plan cannot run.
int16_t TVazQueryRelationNode::CheckIndexesOpen() {
  if (FIndexNo < 0) return 0;
  TVazRelation* relation = FAccessor->Relation();
  const auto is_chosen = [&](TVazIndexNo index_no) {
    if (!relation->CheckIndexOpen(index_no, false)) return false;
    const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
    return index_def != nullptr && (!FChosenIndexDef || SortDefsEqual(*index_def, *FChosenIndexDef));
  };
  if (is_chosen(FIndexNo)) return 0;
  if (!FChosenIndexDef) return -1;
  for (int16_t i = relation->FirstIndexNo(); i <= relation->LastIndexNo(); ++i) {
    const auto index_no = static_cast<TVazIndexNo>(i);
    if (index_no == FIndexNo || !is_chosen(index_no)) continue;
    FIndexNo = index_no;
    FKeyRange = TVazKeyEqualityRange{};
    FKeyRangeTried = false;
    FKeyedWalkKnown = false;
    return 0;
  }
  return -1;
}

void TVazQueryRelationNode::SetLinkRange() {
  TVazRelation* relation = FAccessor->Relation();
  const TVazSortDef* index_def = relation->OpenIndexDef(FIndexNo);
  if (index_def == nullptr) throw TVazRelation::CreateInternalError();
  std::vector<uint8_t> lower_record(static_cast<size_t>(std::max(relation->RecordSize(), 1)));
  std::vector<uint8_t> upper_record(lower_record.size());
  bool failed = false;
  bool lower_prefix = false;
  for (int16_t level = 0; level < index_def->LevelCount; ++level) {
    const TVazSortItem& item = index_def->Items[static_cast<size_t>(level)];
    if (item.FieldNo <= 0) continue;
    const TVazDataType* column_type = relation->GetColumnDef(item.FieldNo)->DataType;
    if (!failed && level < FLinkIndexDef->LevelCount) {
      TOwnedValue value;
      value.type = column_type;
      failed = FLinkAccessor->GetValue(FLinkIndexDef->Items[static_cast<size_t>(level)].FieldNo, value.value,
                                       column_type) < 0 ||
               relation->SetValue(lower_record.data(), item.FieldNo, column_type, value.value) < 0 ||
               relation->SetValue(upper_record.data(), item.FieldNo, column_type, value.value) < 0;
      if (!failed) continue;
    }
    TOwnedValue low;
    TOwnedValue high;
    low.type = high.type = column_type;
    column_type->GetMinimum(item.Descending ? high.value : low.value);
    column_type->GetMaximum(item.Descending ? low.value : high.value);
    lower_prefix = lower_prefix || TVazSqlCondition::IsPrefixKeyEnd(column_type, low.value);
    relation->SetValue(lower_record.data(), item.FieldNo, column_type, low.value);
    relation->SetValue(upper_record.data(), item.FieldNo, column_type, high.value);
  }
  TVazLongIndexInfo* lower = FAccessor->GetIndexWorkInfo(0);
  TVazLongIndexInfo* upper = FAccessor->GetIndexWorkInfo(1);
  if (relation->CalcIndexInfo(lower_record.data(), *index_def, TVazSqlCondition::FirstEndRecordNo(lower_prefix),
                              *lower) < 0 ||
      relation->CalcIndexInfo(upper_record.data(), *index_def, kRangeLastRecNo, *upper) < 0)
    throw TVazRelation::CreateInternalError();
  // A link value that the key cannot hold finds no row.
  if (failed)
    FAccessor->SetRange(FIndexNo, upper, lower);
  else
    FAccessor->SetRange(FIndexNo, lower, upper);
}

std::u16string TVazQueryRelationNode::GetExpressionText() const {
  TVazRelation* relation = FAccessor->Relation();
  std::u16string text = relation->Name();
  if (FIndexNo >= 0)
    text += u"(" + relation->GetIndexSpecification(FIndexNo, true, false, 0, false) + u")";
  return text;
}

TVazQueryRelationNode* TVazQueryRelationNode::FindRelation(TVazRltnIdx rltn_idx) {
  return FAccessor->RltnIdx() == rltn_idx ? this : nullptr;
}

void TVazQueryRelationNode::GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const {
  rltn_idxs.push_back(FAccessor->RltnIdx());
}

int32_t TVazQueryRelationNode::CalcRltnVectorIdx(int32_t left_count) {
  FRltnVectorIdx = left_count;
  return left_count;
}

void TVazQueryRelationNode::Reset() {
  KeepRecord();
  FHasRow = false;
  FEntryAt = 0;
  FRangeDone = false;
  // Once the run knows its key walk, an outer value kept before takes its
  // range at once: the accessor walks the index still, and the kept ends
  // overwrite its range whole, so neither the order nor the range is set
  // up first. A value not kept yet is read once and serves the range.
  const bool value_tried = FKeyedWalkKnown && FBrowseMode != qbmOuter && FFulltextResult == nullptr &&
                           HasOrder(*FAccessor, tatIndex, FIndexNo);
  if (value_tried && TakeKnownValue()) return;
  FRangeSet = false;
  FReadsEntries = false;
  if (!value_tried) FValueKeyed = false;
  FEntries.clear();
  FAccessor->ToBoT();
  if (FBrowseMode == qbmOuter || FIndexNo < 0 || FFulltextResult != nullptr) {
    UseOrder(*FAccessor, tatRecordNo, -1);
    FAccessor->ToBoT();
    return;
  }
  UseOrder(*FAccessor, tatIndex, FIndexNo);
  if (!FExpressions.empty()) {
    TVazRelation* relation = FAccessor->Relation();
    bool keyed = FKeyedWalkKnown || FKeyRange.Prepared(relation, FIndexNo);
    if (!keyed && !FKeyRangeTried) {
      FKeyRangeTried = true;
      keyed = FKeyRange.Prepare(relation, FIndexNo, FExpressions);
    }
    if (keyed && !value_tried && TakeKnownValue()) return;
    TVazLongIndexInfo* lower = FAccessor->GetIndexWorkInfo(0);
    TVazLongIndexInfo* upper = FAccessor->GetIndexWorkInfo(1);
    // A value TakeKnownValue read is not read again.
    if (keyed && FValueKeyed)
      FKeyRange.CalculatePlain(FValue, *lower, *upper, FRangeEnds);
    else if (!keyed || !FKeyRange.Calculate(*lower, *upper, FRangeEnds))
      TVazSqlCondition::CalculateIndexRange(relation, FIndexNo, FExpressions, *lower, *upper, &FRangeEnds);
    FAccessor->SetRange(FIndexNo, lower, upper);
    FRangeSet = true;
  } else if (FLinkIndexDef && FLinkAccessor != nullptr) {
    SetLinkRange();
  } else if (FFirstIndexInfo || FLastIndexInfo) {
    FAccessor->SetRange(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
  }
  FAccessor->ToBoT();
  // A run that knows its key walk found it could walk the index range, and
  // nothing it holds locked changes that.
  FReadsEntries = value_tried || FAccessor->CanWalkIndexRange();
  // The range of one entry is read alone; a walk that stops early (a row
  // limit, an inner relation of a join) reads little past where it stops.
  FChunk = FRangeSet && FRangeEnds.OneEntry ? 1 : kFirstChunk;
  RememberRange();
}

inline void TVazQueryRelationNode::AimRecordRoom(uint8_t* room) {
  FRecordRoom = room;
  std::memcpy(&FRecordRoomRecNo, FEntries.data() + offsetof(TVazLongIndexInfo, DateiVerweis),
              sizeof FRecordRoomRecNo);
}

bool TVazQueryRelationNode::TakeKnownValue() {
  FValueKeyed = false;
  if (!FRunLocked || FFixedRecNo > 0 || !FKeyRange.Unique()) return false;
  if (!FKeyedWalkKnown) {
    if (!FAccessor->CanWalkIndexRange()) return false;
    // The outer column stays where it is while the run keeps the relations
    // read-locked.
    FKeyRange.FixPlainPlace();
    FKeyedWalkKnown = true;
  }
  int32_t value = 0;
  if (FKeyRange.ReadFixedPlainBound(value) <= 0) return false;
  // What was kept: the two ends, then the entry (or none). A value not
  // kept yet is, with what its range finds.
  const auto size = static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
  uint32_t place = 0;
  uint32_t length = 0;
  if (!FKnownValues.Find(value, place, length) || length < 2 * size) {
    FValueKeyed = true;
    FValue = value;
    return false;
  }
  // The kept ends are copied as bytes straight into the accessor's range,
  // as setting the range would copy them (the kept bytes need not lie where
  // an entry may).
  const uint8_t* known = FKnownRanges.At(place);
  TVazLongIndexInfo* lower = nullptr;
  TVazLongIndexInfo* upper = nullptr;
  FAccessor->GetRange(lower, upper);
  CopyShort(lower, known, size);
  CopyShort(upper, known + size, size);
  FRangeEnds.FirstNotNull = FRangeEnds.FirstExact = FRangeEnds.LastExact = FRangeEnds.OneEntry = true;
  FRangeSet = true;
  FAccessor->ToBoT();
  FReadsEntries = true;
  FChunk = 1;
  // The entry (or none), then the room for its record.
  const size_t found = length - 2 * size;
  FEntries.resize(std::min(found, size));
  if (!FEntries.empty()) CopyShort(FEntries.data(), known + 2 * size, FEntries.size());
  if (found > size) AimRecordRoom(FKnownRanges.WritableAt(place + static_cast<uint32_t>(3 * size)));
  FFromKnown = true;
  FRangeKey.clear();
  return true;
}

int TVazQueryRelationNode::TakeKnownRow(const uint8_t*& entry, const uint8_t*& record) {
  // The ways of Reset and TakeKnownValue, where those would take the kept
  // ends and entry.
  if (!FKeyedWalkKnown || !FRunLocked || FFixedRecNo > 0 || !FKeyRange.Unique() || FBrowseMode == qbmOuter ||
      FFulltextResult != nullptr || !HasOrder(*FAccessor, tatIndex, FIndexNo))
    return -1;
  int32_t value = 0;
  if (FKeyRange.ReadFixedPlainBound(value) <= 0) return -1;
  const auto size = static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
  uint32_t place = 0;
  uint32_t length = 0;
  if (!FKnownValues.Find(value, place, length) || length < 2 * size) return -1;
  // The two ends, the entry (or none), then the room for its record: a
  // byte telling whether the record is there, then the record.
  const size_t found = length - 2 * size;
  if (found == 0) return 0;
  if (found <= size) return -1;
  const uint8_t* room = FKnownRanges.At(place + static_cast<uint32_t>(3 * size));
  if (room[0] == 0) return -1;
  entry = FKnownRanges.At(place + static_cast<uint32_t>(2 * size));
  record = room + 1;
  return 1;
}

void TVazQueryRelationNode::RememberRange() {
  FFromKnown = false;
  FRangeKey.clear();
  if (!FRunLocked || !FReadsEntries || !FRangeSet || !FRangeEnds.OneEntry || FFixedRecNo > 0 ||
      FFulltextResult != nullptr) {
    FValueKeyed = false;
    return;
  }
  // A range kept by its value is not looked for by its ends as well.
  if (FValueKeyed) return;
  // The range's ends are those the accessor was given.
  const TVazLongIndexInfo& lower = *FAccessor->GetIndexWorkInfo(0);
  const TVazLongIndexInfo& upper = *FAccessor->GetIndexWorkInfo(1);
  const auto size = static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
  FRangeKey.assign(reinterpret_cast<const char*>(&lower), size);
  FRangeKey.append(reinterpret_cast<const char*>(&upper), size);
  std::string_view known;
  if (!FKnownRanges.Find(FRangeKey, known)) return;
  FEntries.assign(known.begin(), known.end());
  FFromKnown = true;
}

void TVazQueryRelationNode::KeepRecordInRoom() {
  uint8_t* room = FRecordRoom;
  FRecordRoom = nullptr;
  if (room == nullptr || room[0] != 0 || !FHasRow || FAccessor->RecordNo() != FRecordRoomRecNo) return;
  const uint8_t* record = FAccessor->ReadRecordOrNull();
  if (record == nullptr) return;
  std::memcpy(room + 1, record, static_cast<size_t>(FAccessor->RecordSize()));
  room[0] = 1;
}

void TVazQueryRelationNode::SetRunLocked(bool locked) {
  FRunLocked = locked;
  // The run changes no index definition while it keeps the relations
  // read-locked.
  FAccessor->HoldRangeOrder(locked);
  FAccessor->HoldReadLock(locked);
  FKeyedWalkKnown = false;
  ForgetRanges();
}

void TVazQueryRelationNode::ForgetRanges() {
  FKnownRanges.Clear();
  FKnownValues.Clear();
  FRecordRoom = nullptr;
  FKnownRecordBytes = 0;
  FRangeKey.clear();
  FValueKeyed = false;
  FFromKnown = false;
}

void TVazQueryRelationNode::ToBot() {
  KeepRecord();
  FHasRow = false;
  FAccessor->ToBoT();
}

TVazQueryFindResult TVazQueryRelationNode::FindFixedRecord() {
  if (FAccessor->RecordNo() == FFixedRecNo) return tqfFailure;
  const TVazQueryFindResult r = StepResult(FAccessor->GotoRecord(FFixedRecNo));
  FHasRow = r == tqfSuccess;
  return r;
}

TVazQueryFindResult TVazQueryRelationNode::FindNextHit() {
  // Only the hits are read; a hit whose record is gone is passed over.
  // Outside an index order the record itself is read only when a filter
  // needs it; whatever reads a value later reads it then.
  const bool by_entry = FAccessor->AccessType() == tatIndex;
  for (int32_t rec_no = NextHit(*FFulltextResult, FAccessor->RecordNo()); rec_no > 0;
       rec_no = NextHit(*FFulltextResult, rec_no)) {
    const int16_t r = FAccessor->GotoRecord(rec_no);
    if (r >= 0 && (by_entry ? FAccessor->IsValidRecord() : FAccessor->IsValidRecord(rec_no, nullptr, nullptr))) {
      FHasRow = true;
      return tqfSuccess;
    }
    if (r < 0 && r != kEndOfRelation) return tqfError;
  }
  FHasRow = false;
  FAccessor->ToBoT();
  return tqfFailure;
}

inline bool TVazQueryRelationNode::PassedOneEntry() {
  if (!(FHasRow && FRangeSet && FRangeEnds.OneEntry)) return false;
  KeepRecord();
  FHasRow = false;
  FAccessor->ToBoT();
  return true;
}

bool TVazQueryRelationNode::PassOneEntryEnd(int16_t cut_rltn_pos) {
  return FFixedRecNo <= 0 && FRltnVectorIdx <= cut_rltn_pos &&
         (FFulltextResult == nullptr || FBrowseMode == qbmOuter) && PassedOneEntry();
}

TVazQueryFindResult TVazQueryRelationNode::FindNext(int16_t cut_rltn_pos) {
  if (FFixedRecNo > 0) return FindFixedRecord();
  if (FRltnVectorIdx > cut_rltn_pos) return tqfFailure;
  if (FFulltextResult != nullptr && FBrowseMode != qbmOuter) return FindNextHit();
  // A range of one entry in a unique index has nothing after its row.
  if (PassedOneEntry()) return tqfFailure;
  if (FReadsEntries) {
    if (FEntryAt >= FEntries.size()) {
      const TVazQueryFindResult r = ReadEntries();
      if (r != tqfSuccess) return r;
    }
    if (FRecordRoom != nullptr && FRecordRoom[0] != 0)
      FAccessor->StandOnEntry(FEntries.data() + FEntryAt, FRecordRoom + 1);
    else
      FAccessor->StandOnEntry(FEntries.data() + FEntryAt);
    FEntryAt += static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
    FHasRow = true;
    return tqfSuccess;
  }
  const TVazQueryFindResult r = StepResult(FAccessor->Next());
  FHasRow = r == tqfSuccess;
  if (!FHasRow) FAccessor->ToBoT();
  return r;
}

TVazQueryFindResult TVazQueryRelationNode::ReadEntries() {
  FEntries.clear();
  FEntryAt = 0;
  FRecordRoom = nullptr;
  // A known range of one entry found none.
  const int32_t read = FFromKnown || FRangeDone ? 0 : FAccessor->ReadIndexRange(FEntries, FChunk);
  FRangeDone = FRunLocked && read < FChunk;
  FChunk = std::min(FChunk * 4, kLastChunk);
  // What a range of one entry found is kept for the next time its key
  // comes (up to a bound on the room it takes).
  constexpr size_t kMaxKnownRanges = size_t{1} << 16;
  if (read >= 0 && !FFromKnown && FKnownRanges.Count() < kMaxKnownRanges) {
    const std::string_view entries(reinterpret_cast<const char*>(FEntries.data()), FEntries.size());
    if (FValueKeyed) {
      // The ends the accessor was given, then what they found.
      const auto size = static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
      TVazLongIndexInfo* lower = nullptr;
      TVazLongIndexInfo* upper = nullptr;
      FAccessor->GetRange(lower, upper);
      // Room for the record of the entry found, up to a bound on the bytes.
      constexpr size_t kMaxKnownRecordBytes = size_t{16} << 20;
      const auto record_size = static_cast<size_t>(std::max(FAccessor->RecordSize(), 0));
      const bool room = read == 1 && entries.size() == size && record_size > 0 &&
                        FKnownRecordBytes + record_size <= kMaxKnownRecordBytes;
      const size_t length = 2 * size + entries.size() + (room ? 1 + record_size : 0);
      // The ends the accessor was given, then what they found, then the
      // room (zeros: no record yet), found by the value alone: a value
      // comes here only when it is not kept yet.
      uint8_t* stored = FKnownRanges.AppendRoom(length);
      CopyShort(stored, lower, size);
      CopyShort(stored + size, upper, size);
      if (!entries.empty()) CopyShort(stored + 2 * size, entries.data(), entries.size());
      FKnownValues.Add(FValue, FKnownRanges.PlaceOf(stored), static_cast<uint32_t>(length));
      if (room) {
        FKnownRecordBytes += record_size;
        AimRecordRoom(stored + 3 * size);
      }
    } else if (!FRangeKey.empty()) {
      FKnownRanges.Add(FRangeKey, entries);
    }
  }
  FRangeKey.clear();
  FValueKeyed = false;
  return read > 0 ? tqfSuccess : EndEntries(read);
}

TVazQueryFindResult TVazQueryRelationNode::EndEntries(int32_t read) {
  // A step after the end starts the range again, as it always did.
  FRangeDone = false;
  FEntries.clear();
  FEntryAt = 0;
  FHasRow = false;
  FAccessor->ToBoT();
  return read < 0 ? tqfError : tqfFailure;
}

template <typename F>
TVazQueryFindResult TVazQueryRelationNode::TakeEntries(int32_t max, F&& take) {
  const auto size = static_cast<size_t>(std::max(FAccessor->IndexInfoSize(), 4));
  const uint8_t* last = nullptr;
  for (int32_t taken = 0; taken < max;) {
    if (FHasRow && FRangeSet && FRangeEnds.OneEntry) {
      FHasRow = false;
      FAccessor->ToBoT();
      return tqfFailure;
    }
    if (FEntryAt >= FEntries.size()) {
      // The next chunk is read on from the entry the accessor stands on.
      if (last != nullptr) FAccessor->StandOnEntry(last);
      last = nullptr;
      // As many as are still wanted are read in one go, up to the most a
      // chunk holds: each read starts its walk again.
      if (!(FRangeSet && FRangeEnds.OneEntry)) FChunk = std::max(FChunk, std::min(max - taken, kLastChunk));
      if (const TVazQueryFindResult r = ReadEntries(); r != tqfSuccess) return r;
    }
    // The entries of the chunk are taken at once, as many as are wanted (a
    // range of one entry has its one).
    size_t count = std::max<size_t>((FEntries.size() - FEntryAt) / size, 1);
    count = std::min(count, static_cast<size_t>(max - taken));
    if (FRangeSet && FRangeEnds.OneEntry) count = 1;
    take(FEntries.data() + FEntryAt, count, size);
    last = FEntries.data() + FEntryAt + (count - 1) * size;
    FEntryAt += count * size;
    taken += static_cast<int32_t>(count);
    FHasRow = true;
  }
  if (last != nullptr) FAccessor->StandOnEntry(last);
  return tqfSuccess;
}

TVazQueryFindResult TVazQueryRelationNode::TakeEntryRows(std::vector<int32_t>& rows, int32_t max) {
  // With no entries read ahead and none kept from an earlier reset (a range
  // of one entry), the record numbers come straight from one walk of the
  // range, without the entries themselves. The entries list keeps the last
  // one, for the accessor to stand on.
  if (FEntryAt >= FEntries.size() && !FFromKnown && !FRangeDone && !(FRangeSet && FRangeEnds.OneEntry) && max > 0) {
    FEntries.clear();
    FEntryAt = 0;
    FRecordRoom = nullptr;
    const size_t before = rows.size();
    const int32_t read = FAccessor->ReadIndexRangeRecordNos(rows, max, FEntries);
    if (read < 0) rows.resize(before);
    FEntryAt = FEntries.size();
    if (read > 0) {
      FAccessor->StandOnEntry(FEntries.data());
      FHasRow = true;
      if (read == max) return tqfSuccess;
    }
    // The range ended (or failed) on the way, as a read of the next chunk
    // would find.
    return EndEntries(read);
  }
  return TakeEntries(max, [&](const uint8_t* entries, size_t count, size_t size) {
    const size_t before = rows.size();
    rows.resize(before + count);
    const uint8_t* entry = entries + offsetof(TVazLongIndexInfo, DateiVerweis);
    for (size_t i = 0; i < count; ++i, entry += size) std::memcpy(&rows[before + i], entry, sizeof(int32_t));
  });
}

bool TVazQueryRelationNode::WalksEveryRecord() const {
  if (FFixedRecNo > 0 || FFulltextResult != nullptr || FReadsEntries || FRangeSet ||
      FAccessor->AccessType() != tatRecordNo || FAccessor->Reverse() || FAccessor->IsFiltered())
    return false;
  // A record-order walk takes a bound's record number as its end.
  TVazLongIndexInfo* lower = nullptr;
  TVazLongIndexInfo* upper = nullptr;
  FAccessor->GetRange(lower, upper);
  return lower->DateiVerweis == 0 && upper->DateiVerweis == 0;
}

void TVazQueryRelationNode::SwitchMode(TVazQueryBrowseMode mode) {
  // A new run of the plan (or of an outer join's outer pass): the relations
  // may have changed since the ranges were found.
  ForgetRanges();
  FBrowseMode = mode;
  if (mode == qbmOuter) Reset();
}

void TVazQueryRelationNode::GetRowNumbers(std::vector<int32_t>& row) const {
  row.push_back(FHasRow ? FAccessor->RecordNo() : 0);
}

// ---- operator node --------------------------------------------------------------------------------

TVazQueryOperatorNode::TVazQueryOperatorNode(TVazQueryExecNode* left, TVazJoinType join_type,
                                             TVazQueryExecNode* right, TVazSearchCondition* search_condition)
    : FLeftOperand(left),
      FOperator(join_type),
      FRightOperand(right),
      FRightRelation(dynamic_cast<TVazQueryRelationNode*>(right)),
      FSearchCondition(search_condition) {}

void TVazQueryOperatorNode::SetLinkedPair(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
                                          const TVazSortDef* left_index_vector,
                                          const TVazSortDef* right_index_vector) {
  FLeftRltnIdx = left_rltn_idx;
  FRightRltnIdx = right_rltn_idx;
  FLeftIndexDef.reset(left_index_vector != nullptr ? static_cast<TVazSortDef*>(left_index_vector->Clone()) : nullptr);
  FRightIndexDef.reset(right_index_vector != nullptr ? static_cast<TVazSortDef*>(right_index_vector->Clone())
                                                     : nullptr);
}

TVazQueryExecNode* TVazQueryOperatorNode::Clone() const {
  auto* copy = new TVazQueryOperatorNode(FLeftOperand->Clone(), FOperator, FRightOperand->Clone(), nullptr);
  copy->SetLinkedPair(FLeftRltnIdx, FRightRltnIdx, FLeftIndexDef.get(), FRightIndexDef.get());
  return copy;
}

int16_t TVazQueryOperatorNode::CheckIndexesOpen() {
  return FLeftOperand->CheckIndexesOpen() == 0 && FRightOperand->CheckIndexesOpen() == 0 ? 0 : -1;
}

bool TVazQueryOperatorNode::HasLink(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx) const {
  if (FOperator != tjtCrossJoin && FLeftRltnIdx > 0 &&
      ((FLeftRltnIdx == left_rltn_idx && FRightRltnIdx == right_rltn_idx) ||
       (FLeftRltnIdx == right_rltn_idx && FRightRltnIdx == left_rltn_idx)))
    return true;
  return FLeftOperand->HasLink(left_rltn_idx, right_rltn_idx) || FRightOperand->HasLink(left_rltn_idx, right_rltn_idx);
}

bool TVazQueryOperatorNode::SetLink(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
                                    const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector) {
  if (FLeftOperand->SetLink(join_type, left_rltn_idx, right_rltn_idx, left_index_vector, right_index_vector) ||
      FRightOperand->SetLink(join_type, left_rltn_idx, right_rltn_idx, left_index_vector, right_index_vector))
    return true;
  if (FOperator != tjtCrossJoin) return false;
  if (FLeftOperand->FindRelation(left_rltn_idx) != nullptr && FRightOperand->FindRelation(right_rltn_idx) != nullptr) {
    FOperator = join_type;
    SetLinkedPair(left_rltn_idx, right_rltn_idx, left_index_vector, right_index_vector);
    return true;
  }
  if (FLeftOperand->FindRelation(right_rltn_idx) != nullptr && FRightOperand->FindRelation(left_rltn_idx) != nullptr) {
    FOperator = join_type == tjtLeftOuterJoin    ? tjtRightOuterJoin
                : join_type == tjtRightOuterJoin ? tjtLeftOuterJoin
                                                 : join_type;
    SetLinkedPair(right_rltn_idx, left_rltn_idx, right_index_vector, left_index_vector);
    return true;
  }
  return false;
}

void TVazQueryOperatorNode::DefineLinks(TVazAccessorSet* context) {
  FLeftOperand->DefineLinks(context);
  FRightOperand->DefineLinks(context);
  if (FOperator == tjtCrossJoin || !FRightIndexDef || !FLeftIndexDef) return;
  TVazQueryRelationNode* right = FRightOperand->FindRelation(FRightRltnIdx);
  TVazAccessor* left = context != nullptr ? context->GetAccessor(FLeftRltnIdx) : nullptr;
  if (right == nullptr || left == nullptr) throw std::logic_error("Invalid link");
  TVazRelation* relation = right->Accessor()->Relation();
  bool reverse = false;
  const TVazSortNo index_no = relation->FindIndex(
      *FRightIndexDef,
      static_cast<TVazIndexFindOptions>((1u << tifoNoReverse) | relation->Services()->AutoCreateIndexesOption()),
      reverse);
  if (index_no < 0 || index_no >= 100) throw std::runtime_error("Could not create index.");
  right->DefineLink(static_cast<TVazIndexNo>(index_no), left, *FLeftIndexDef);
}

std::u16string TVazQueryOperatorNode::GetExpressionText() const {
  std::u16string text = FLeftOperand->GetExpressionText();
  switch (FOperator) {
    case tjtInnerJoin:
      text += u"\nIJ ";
      break;
    case tjtLeftOuterJoin:
      text += u"\nLJ ";
      break;
    case tjtRightOuterJoin:
      text += u"\nRJ ";
      break;
    case tjtFullOuterJoin:
      text += u"\nFJ ";
      break;
    default:
      break;
  }
  return text + FRightOperand->GetExpressionText();
}

TVazQueryRelationNode* TVazQueryOperatorNode::FindRelation(TVazRltnIdx rltn_idx) {
  TVazQueryRelationNode* found = FLeftOperand->FindRelation(rltn_idx);
  return found != nullptr ? found : FRightOperand->FindRelation(rltn_idx);
}

void TVazQueryOperatorNode::GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const {
  FLeftOperand->GetRltnIdxVector(rltn_idxs);
  FRightOperand->GetRltnIdxVector(rltn_idxs);
}

int32_t TVazQueryOperatorNode::CalcRltnVectorIdx(int32_t left_count) {
  const int32_t last_left = FLeftOperand->CalcRltnVectorIdx(left_count);
  FRltnVectorIdx = FRightOperand->CalcRltnVectorIdx(last_left + 1);
  return FRltnVectorIdx;
}

void TVazQueryOperatorNode::Reset() {
  FHasRow = false;
  FRightIsEmpty = false;
  FKeptRight = false;
  FOuterPass = false;
  FMarkedRecords.clear();
  FMarkedRows.clear();
  FLeftOperand->Reset();
  FRightOperand->SwitchMode(FBrowseMode);
  FRightOperand->Reset();
}

void TVazQueryOperatorNode::ToBot() {
  FHasRow = false;
  FRightIsEmpty = false;
  FKeptRight = false;
  FLeftOperand->ToBot();
  FRightOperand->ToBot();
}

void TVazQueryOperatorNode::SwitchMode(TVazQueryBrowseMode mode) {
  FBrowseMode = mode;
  FLeftOperand->SwitchMode(mode);
  FRightOperand->SwitchMode(mode);
}

void TVazQueryOperatorNode::GetRowNumbers(std::vector<int32_t>& row) const {
  FLeftOperand->GetRowNumbers(row);
  FRightOperand->GetRowNumbers(row);
}

TVazQueryFindResult TVazQueryOperatorNode::NextRight(int16_t cut_rltn_pos) {
  for (;;) {
    const TVazQueryFindResult r = FRightOperand->FindNext(cut_rltn_pos);
    if (r != tqfSuccess) return r;
    if (FOuterPass) {
      if (!IsRightRowMarked()) return tqfSuccess;
      continue;
    }
    if (FSearchCondition == nullptr) return tqfSuccess;
    if (RangesDecideAll(FRangedWholeChain, FRangedFactors)) return tqfSuccess;
    TVazRltnIdxSet deciding{};
    if (EvaluateRanged(FSearchCondition, FRangedFactors, deciding)) return tqfSuccess;
  }
}

void TVazQueryOperatorNode::FindRangedFactors(TVazQueryExecNode& tree) {
  FLeftOperand->FindRangedFactors(tree);
  FRightOperand->FindRangedFactors(tree);
  FRangedWholeChain = CollectRangedFactors(FSearchCondition, tree, FRangedFactors);
}

void TVazQueryOperatorNode::MarkRightRow() {
  if (TVazQueryRelationNode* relation_node = FRightRelation) {
    const int32_t rec_no = relation_node->Accessor()->RecordNo();
    if (rec_no <= 0) return;
    if (FMarkedRecords.empty())
      FMarkedRecords.resize(static_cast<size_t>(std::max(relation_node->Accessor()->Relation()->HighestRecordNo(), 0)) +
                            1);
    if (static_cast<size_t>(rec_no) >= FMarkedRecords.size()) FMarkedRecords.resize(static_cast<size_t>(rec_no) + 1);
    FMarkedRecords[static_cast<size_t>(rec_no)] = true;
    return;
  }
  std::vector<int32_t> row;
  FRightOperand->GetRowNumbers(row);
  FMarkedRows.insert(std::move(row));
}

bool TVazQueryOperatorNode::IsRightRowMarked() {
  if (TVazQueryRelationNode* relation_node = FRightRelation) {
    const int32_t rec_no = relation_node->Accessor()->RecordNo();
    return rec_no > 0 && static_cast<size_t>(rec_no) < FMarkedRecords.size() &&
           FMarkedRecords[static_cast<size_t>(rec_no)];
  }
  std::vector<int32_t> row;
  FRightOperand->GetRowNumbers(row);
  return FMarkedRows.count(row) != 0;
}

bool TVazQueryOperatorNode::TakesKeptRows() const {
  // A cross join steps as an inner join does; a condition of the plan
  // makes it one.
  return (FOperator == tjtInnerJoin || FOperator == tjtCrossJoin) && FRightRelation != nullptr && !FOuterPass &&
         FBrowseMode == qbmNormal && RangedAlone(FSearchCondition, FRangedWholeChain, FRangedFactors, FRightRelation);
}

TVazQueryFindResult TVazQueryOperatorNode::FindNext(int16_t cut_rltn_pos) { return Step(cut_rltn_pos, nullptr); }

TVazQueryFindResult TVazQueryOperatorNode::Step(int16_t cut_rltn_pos, TKeptRow* kept) {
  if (FOuterPass) {
    const TVazQueryFindResult r = NextRight(kNoCut);
    FHasRow = r == tqfSuccess;
    return r;
  }
  TVazQueryFindResult result = tqfFailure;
  // The step past the one row of a right range of one entry is taken
  // here, without the way through the right node's whole step. A right
  // row handed over as kept has nothing after it either.
  if (FLeftOperand->HasRow() && !FRightIsEmpty && !FKeptRight)
    result = FRightRelation != nullptr && FRightRelation->PassOneEntryEnd(cut_rltn_pos) ? tqfFailure
                                                                                         : NextRight(cut_rltn_pos);
  FKeptRight = false;
  if (kept != nullptr) *kept = TKeptRow{};
  while (result == tqfFailure) {
    FRightIsEmpty = false;
    const TVazQueryFindResult left = FLeftOperand->FindNext(cut_rltn_pos);
    if (left == tqfError) return left;
    // The cut is spent once the left side has stepped past it: a left row
    // found now whose right side turns out empty is left by an ordinary
    // step, not by the cut again, which would pass over its other rows.
    cut_rltn_pos = kNoCut;
    // A left row whose value was kept: its right row (or none) as it was
    // found before, which its range alone decides.
    if (left == tqfSuccess && kept != nullptr) {
      const int known = FRightRelation->TakeKnownRow(kept->Entry, kept->Record);
      if (known > 0) {
        FKeptRight = true;
        FHasRow = true;
        return tqfSuccess;
      }
      if (known == 0) continue;
    }
    if (left == tqfFailure) {
      if (!PreservesRight()) {
        FHasRow = false;
        return tqfFailure;
      }
      // The left side is exhausted: the right rows that never found a
      // partner follow with an empty left side.
      FOuterPass = true;
      FLeftOperand->ToBot();
      FRightOperand->SwitchMode(qbmOuter);
      FRightOperand->Reset();
      result = NextRight(kNoCut);
      FHasRow = result == tqfSuccess;
      return result;
    }
    FRightOperand->Reset();
    result = NextRight(kNoCut);
    if (result == tqfFailure && PreservesLeft()) {
      FRightOperand->ToBot();
      FRightIsEmpty = true;
      result = tqfSuccess;
    }
  }
  if (result == tqfSuccess && PreservesRight() && !FRightIsEmpty) MarkRightRow();
  FHasRow = result == tqfSuccess;
  return result;
}

// ---- plan -----------------------------------------------------------------------------------------

TVazQueryExecutionPlan::TVazQueryExecutionPlan(TVazCatalog* catalog) : FCatalog(catalog) {
  FRltnIdxVector.fill(-1);
}

std::unique_ptr<TVazQueryExecutionPlan> TVazQueryExecutionPlan::CreateCopy(const TVazQueryExecutionPlan& plan) {
  auto copy = std::make_unique<TVazQueryExecutionPlan>(plan.FCatalog);
  copy->FContext = plan.FContext;
  if (plan.FRelationTree) {
    copy->FRelationTree.reset(plan.FRelationTree->Clone());
    copy->FRltnIdxs = plan.FRltnIdxs;
    copy->FRltnIdxVector = plan.FRltnIdxVector;
    copy->FMayCut = plan.FMayCut;
    copy->FRelationTree->CalcRltnVectorIdx(0);
  }
  return copy;
}

TVazQueryExecutionPlan::~TVazQueryExecutionPlan() = default;

void TVazQueryExecutionPlan::BeginBuild(TVazAccessorSet* context) {
  FContext = context;
  FRelationTree.reset();
  FBuildingStack.clear();
  FRltnIdxs.clear();
  FMayCut = true;
}

void TVazQueryExecutionPlan::AddRelation(TVazRltnIdx rltn_idx) {
  TVazAccessor* accessor = FContext != nullptr ? FContext->GetAccessor(rltn_idx) : nullptr;
  if (accessor == nullptr) throw std::logic_error("Invalid link");
  FBuildingStack.push_back(std::make_unique<TVazQueryRelationNode>(FCatalog, accessor));
}

void TVazQueryExecutionPlan::AddOperator(TVazJoinType join_type, TVazSearchCondition* search_condition) {
  if (FBuildingStack.size() < 2) throw std::logic_error("Invalid link");
  std::unique_ptr<TVazQueryExecNode> right = std::move(FBuildingStack.back());
  FBuildingStack.pop_back();
  std::unique_ptr<TVazQueryExecNode> left = std::move(FBuildingStack.back());
  FBuildingStack.pop_back();
  if (join_type == tjtRightOuterJoin || join_type == tjtFullOuterJoin) FMayCut = false;
  FBuildingStack.push_back(
      std::make_unique<TVazQueryOperatorNode>(left.release(), join_type, right.release(), search_condition));
}

void TVazQueryExecutionPlan::AddOperator(TVazJoinType join_type, TVazRltnIdx left_rltn_idx,
                                         TVazRltnIdx right_rltn_idx, const TVazSortDef* left_index_vector,
                                         const TVazSortDef* right_index_vector) {
  if (FBuildingStack.size() < 2) throw std::logic_error("Invalid link");
  TVazQueryExecNode* left = FBuildingStack[FBuildingStack.size() - 2].get();
  TVazQueryExecNode* right = FBuildingStack.back().get();
  if (left->FindRelation(left_rltn_idx) == nullptr || right->FindRelation(right_rltn_idx) == nullptr) {
    if (left->FindRelation(right_rltn_idx) == nullptr || right->FindRelation(left_rltn_idx) == nullptr)
      throw std::logic_error("Invalid link");
    std::swap(left_rltn_idx, right_rltn_idx);
    std::swap(left_index_vector, right_index_vector);
  }
  AddOperator(join_type, nullptr);
  static_cast<TVazQueryOperatorNode*>(FBuildingStack.back().get())
      ->SetLinkedPair(left_rltn_idx, right_rltn_idx, left_index_vector, right_index_vector);
}

void TVazQueryExecutionPlan::EndBuild() {
  if (FBuildingStack.size() != 1) throw std::logic_error("Invalid link");
  FRelationTree = std::move(FBuildingStack.back());
  FBuildingStack.clear();
  FRltnIdxs.clear();
  FRelationTree->GetRltnIdxVector(FRltnIdxs);
  FRltnIdxVector.fill(-1);
  for (size_t i = 0; i < FRltnIdxs.size() && i < FRltnIdxVector.size(); ++i) FRltnIdxVector[i] = FRltnIdxs[i];
  FRelationTree->CalcRltnVectorIdx(0);
  if (FRelationTree->CheckIndexesOpen() != 0) throw std::runtime_error("Could not open indexes.");
}

void TVazQueryExecutionPlan::InitFromRelation(TVazAccessorSet* context, TVazRltnIdx rltn_idx) {
  BeginBuild(context);
  AddRelation(rltn_idx);
  EndBuild();
}

void TVazQueryExecutionPlan::InitFromAdlModel(TVazAdlModel& model, TVazAccessorSet* context,
                                              const TVazRltnIdxSet& used_relations) {
  BeginBuild(context);
  TVazRltnIdxSet pending = FCatalog->AllFiles(model, used_relations);
  const TVazRltnIdxSet& outer = model.OuterRelations();
  // A relation, then each of its children (ascending) with its subtree,
  // joined to what stands below by the two sides of the child's link.
  std::function<void(TVazRltnIdx)> add_subtree = [&](TVazRltnIdx rltn_idx) {
    AddRelation(rltn_idx);
    ExcludeRltnIdx(pending, rltn_idx);
    for (TVazRltnIdx child = 1; child <= 254; ++child) {
      if (!HasRltnIdx(pending, child) || model.GetParentRltnIdx(child) != rltn_idx) continue;
      add_subtree(child);
      const std::unique_ptr<TVazSortDef> own = model.GetOwnLinkIndexVector(child);
      const std::unique_ptr<TVazSortDef> parent = model.GetParentLinkIndexVector(child);
      AddOperator(HasRltnIdx(outer, child) ? tjtLeftOuterJoin : tjtInnerJoin, rltn_idx, child, parent.get(),
                  own.get());
    }
  };
  const TVazRltnIdx primary = model.PrimaryRltnIdx();
  if (primary > 0) add_subtree(primary);
  for (TVazRltnIdx rltn_idx = 1; rltn_idx <= 254; ++rltn_idx) {
    if (!HasRltnIdx(pending, rltn_idx)) continue;
    AddRelation(rltn_idx);
    ExcludeRltnIdx(pending, rltn_idx);
    if (FBuildingStack.size() > 1) AddOperator(tjtCrossJoin, nullptr);
  }
  EndBuild();
  if (FContext != nullptr) FContext->SetOrder(FRltnIdxVector);
}

bool TVazQueryExecutionPlan::SetFixedRecord(TVazRltnIdx rltn_idx, int32_t rec_no) {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  if (node == nullptr) return false;
  node->SetFixedRecord(rec_no);
  return true;
}

bool TVazQueryExecutionPlan::SetIndexRange(TVazRltnIdx rltn_idx, TVazIndexNo index_no,
                                           TVazExpressionArray& expressions) {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  return node != nullptr && node->SetIndexRange(index_no, expressions);
}

bool TVazQueryExecutionPlan::SetIndex(TVazRltnIdx rltn_idx, TVazIndexNo index_no) {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  return node != nullptr && node->SetIndex(index_no);
}

bool TVazQueryExecutionPlan::SetFulltextResult(TVazRltnIdx rltn_idx, const TVazFulltextResult* fulltext_result) {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  return node != nullptr && node->SetFulltextResult(fulltext_result);
}

bool TVazQueryExecutionPlan::SetFilter(TVazRltnIdx rltn_idx, TVazIndexNo index_no,
                                       const TVazLongIndexInfo* first_index_info,
                                       const TVazLongIndexInfo* last_index_info) {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  return node != nullptr && node->SetFilter(index_no, first_index_info, last_index_info);
}

bool TVazQueryExecutionPlan::SetLink(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
                                     const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector) {
  if (!FRelationTree ||
      !FRelationTree->SetLink(join_type, left_rltn_idx, right_rltn_idx, left_index_vector, right_index_vector))
    return false;
  if (join_type == tjtRightOuterJoin || join_type == tjtFullOuterJoin || join_type == tjtLeftOuterJoin) FMayCut = false;
  return true;
}

bool TVazQueryExecutionPlan::HasLink(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx) const {
  return FRelationTree && FRelationTree->HasLink(left_rltn_idx, right_rltn_idx);
}

TVazAccessor* TVazQueryExecutionPlan::GetAccessor(TVazRltnIdx rltn_idx) const {
  TVazQueryRelationNode* node = FRelationTree ? FRelationTree->FindRelation(rltn_idx) : nullptr;
  return node != nullptr ? node->Accessor() : nullptr;
}

int32_t TVazQueryExecutionPlan::GetRltnPos(TVazRltnIdx rltn_idx) const {
  const auto it = std::find(FRltnIdxs.begin(), FRltnIdxs.end(), rltn_idx);
  return it == FRltnIdxs.end() ? -1 : static_cast<int32_t>(it - FRltnIdxs.begin());
}

TVazRltnIdxSet TVazQueryExecutionPlan::GetRltnIdxSet() const {
  TVazRltnIdxSet set{};
  for (TVazRltnIdx rltn_idx : FRltnIdxs) IncludeRltnIdx(set, rltn_idx);
  return set;
}

std::u16string TVazQueryExecutionPlan::GetExpressionText() const {
  return FRelationTree ? FRelationTree->GetExpressionText() : std::u16string();
}

void TVazQueryExecutionPlan::FindRangedFactors() {
  if (!FRelationTree) return;
  FRelationTree->FindRangedFactors(*FRelationTree);
  FRangedWholeChain = CollectRangedFactors(FSearchCondition, *FRelationTree, FRangedFactors);
}

void TVazQueryExecutionPlan::Initialize() {
  FRowAccessCount = 0;
  if (!FRelationTree) return;
  if (FRelationTree->CheckIndexesOpen() != 0) throw std::runtime_error("Could not open indexes.");
  FRelationTree->DefineLinks(FContext);
}

void TVazQueryExecutionPlan::Reset() {
  Initialize();
  FLastFindResult = tqfFailure;
  if (FRelationTree) {
    FRelationTree->SwitchMode(qbmNormal);
    FRelationTree->Reset();
  }
}

bool TVazQueryExecutionPlan::FindNext() {
  if (!FRelationTree) return false;
  int16_t cut = kNoCut;
  for (;;) {
    FLastFindResult = FRelationTree->FindNext(cut);
    if (FLastFindResult != tqfSuccess) return false;
    ++FRowAccessCount;
    if (FOnNeedOuterReferences) FOnNeedOuterReferences();
    if (RowMeetsCondition(cut)) return true;
  }
}

bool TVazQueryExecutionPlan::RowMeetsCondition(int16_t& cut) {
  cut = kNoCut;
  if (FSearchCondition == nullptr || RangesDecideAll(FRangedWholeChain, FRangedFactors)) return true;
  TVazRltnIdxSet deciding{};
  if (EvaluateRanged(FSearchCondition, FRangedFactors, deciding)) return true;
  if (FMayCut) cut = static_cast<int16_t>(std::max(LastRltnIdxInSet(FRltnIdxVector, deciding) - 1, 0));
  return false;
}

TVazQueryRelationNode* TVazQueryExecutionPlan::RangeAloneNode() {
  auto* node = dynamic_cast<TVazQueryRelationNode*>(FRelationTree.get());
  if (node == nullptr || FOnNeedOuterReferences || !node->ReadsEntries()) return nullptr;
  // Every factor of the one AND chain is one the range decides now.
  if (FSearchCondition != nullptr && !RangesDecideAll(FRangedWholeChain, FRangedFactors, false)) return nullptr;
  return node;
}

int32_t TVazQueryExecutionPlan::TakeKeptJoinRows(const std::function<void(const uint8_t*, const uint8_t*)>& visit) {
  auto* join = dynamic_cast<TVazQueryOperatorNode*>(FRelationTree.get());
  if (join == nullptr || FOnNeedOuterReferences || !join->TakesKeptRows() ||
      dynamic_cast<TVazQueryRelationNode*>(join->Left()) == nullptr ||
      !RangedAlone(FSearchCondition, FRangedWholeChain, FRangedFactors, join->RightRelation()))
    return -1;
  // FindNext's way, row by row; a kept right row needs no test.
  int32_t taken = 0;
  int16_t cut = kNoCut;
  for (;;) {
    TVazQueryOperatorNode::TKeptRow kept;
    FLastFindResult = join->FindNextKept(cut, kept);
    if (FLastFindResult != tqfSuccess) return taken;
    ++FRowAccessCount;
    if (kept.Record == nullptr && !RowMeetsCondition(cut)) continue;
    cut = kNoCut;
    visit(kept.Entry, kept.Record);
    ++taken;
  }
}

int32_t TVazQueryExecutionPlan::TakeRangeRows(std::vector<int32_t>& rows, int32_t max) {
  TVazQueryRelationNode* node = RangeAloneNode();
  if (node == nullptr) return -1;
  const size_t before = rows.size();
  FLastFindResult = node->TakeEntryRows(rows, max);
  const auto taken = static_cast<int32_t>(rows.size() - before);
  FRowAccessCount += taken;
  return taken;
}

int32_t TVazQueryExecutionPlan::TakeRangeEntries(
    const std::function<void(const uint8_t*, size_t, size_t)>& visit) {
  TVazQueryRelationNode* node = RangeAloneNode();
  if (node == nullptr) return -1;
  size_t taken = 0;
  FLastFindResult = node->TakeEntries(std::numeric_limits<int32_t>::max(),
                                      [&](const uint8_t* entries, size_t count, size_t size) {
                                        visit(entries, count, size);
                                        taken += count;
                                      });
  FRowAccessCount += static_cast<int32_t>(taken);
  return static_cast<int32_t>(taken);
}

int32_t TVazQueryExecutionPlan::TakeEveryRecord(const std::function<void(int32_t, const uint8_t*, int32_t)>& visit) {
  auto* node = dynamic_cast<TVazQueryRelationNode*>(FRelationTree.get());
  if (node == nullptr || FOnNeedOuterReferences || FSearchCondition != nullptr || !node->WalksEveryRecord() ||
      !node->Accessor()->IsOnNoRow())
    return -1;
  TVazRelation* relation = node->Accessor()->Relation();
  const int32_t record_size = relation->RecordSize();
  if (record_size <= 0) return -1;
  // A relation that reads its records in a row numbers them without gaps,
  // from its first to its last.
  constexpr int32_t kBlockBytes = 64 * 1024;
  const int32_t block = std::max(kBlockBytes / record_size, 1);
  FRecordBlock.resize(static_cast<size_t>(block) * static_cast<size_t>(record_size));
  const int32_t first = relation->GetFirstRecordNo();
  const int32_t last = relation->GetLastRecordNo();
  int32_t taken = 0;
  FLastFindResult = tqfFailure;
  for (int32_t rec_no = first; first >= 1 && rec_no <= last;) {
    const int32_t read = relation->ReadRecords(rec_no, std::min(block, last - rec_no + 1), FRecordBlock.data());
    if (read == 0 && taken == 0) return -1;
    if (read <= 0) {
      // Records deleted by another session since the walk began end it
      // where the relation ends now, as a walk record by record would.
      if (rec_no > relation->GetLastRecordNo()) break;
      FLastFindResult = tqfError;
      break;
    }
    visit(rec_no, FRecordBlock.data(), read);
    taken += read;
    rec_no += read;
  }
  FRowAccessCount += taken;
  node->ToBot();
  return taken;
}

}  // namespace vaz
