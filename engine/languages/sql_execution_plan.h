// The execution plan of a query: a binary tree whose leaves read one
// relation each through an accessor and whose inner nodes join their two
// sides (cross, inner, left, right and full outer joins) by nested loops.
// Every call of FindNext positions all accessors of the tree on the next
// row combination that satisfies the join conditions and the plan's own
// condition.
//
// An inner relation is narrowed by an index range whose bound expressions
// are evaluated again each time the relation starts over, so the current
// rows of the relations further out decide it. When the plan's condition
// fails, the search goes on at the deepest relation that took part in the
// failed test instead of the innermost one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/sort_def.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_known_ranges.h"
#include "engine/languages/sql_query.h"
#include "engine/storage/index_keys.h"

namespace vaz {

class TVazAccessor;
class TVazAccessorSet;
class TVazAdlModel;
class TVazCatalog;
class TVazFulltextResult;
class TVazQueryExecutionPlan;
class TVazQueryRelationNode;
class TVazQueryExecNode;

enum TVazQueryBrowseMode : uint8_t { qbmNormal, qbmLog, qbmOuter };
enum TVazQueryFindResult : uint8_t { tqfError, tqfSuccess, tqfFailure };

// The position at which no relation is cut off.
inline constexpr int16_t kNoCut = 32767;

// A factor of a condition's AND chain that the index range of a relation
// makes true for every row the relation delivers, as long as the range's
// ends are the factor's own values (the first, the last or both).
struct TVazRangedFactor {
  const TVazBooleanFactor* Factor;
  const TVazQueryRelationNode* Node;
  bool NeedsFirst;
  bool NeedsLast;
};

// The factors of condition's AND chain (nothing for an OR) that a relation
// node of tree decides through its index range; whether they are every
// factor of the chain.
bool CollectRangedFactors(TVazSearchCondition* condition, TVazQueryExecNode& tree,
                          std::vector<TVazRangedFactor>& ranged);
// The condition on the current rows, as its Evaluate, passing over the
// ranged factors whose ranges decide them now.
bool EvaluateRanged(TVazSearchCondition* condition, const std::vector<TVazRangedFactor>& ranged,
                    TVazRltnIdxSet& rltn_idxs);

class TVazQueryExecNode : public TObject {
 public:
  // A copy of the subtree (see the classes for what a copy takes).
  virtual TVazQueryExecNode* Clone() const = 0;
  // 0 when every index a relation reads through can be opened, else -1.
  virtual int16_t CheckIndexesOpen() = 0;
  // Whether a join of the subtree links the two relations (either order).
  virtual bool HasLink(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx) const = 0;
  // Turns the first cross join of the subtree that has the left relation on
  // one side and the right one on the other into a linked join; whether
  // one took it.
  virtual bool SetLink(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
                       const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector) = 0;
  // The linked joins hand their right relation the index of its side of
  // the link ("Could not create index." when there is none).
  virtual void DefineLinks(TVazAccessorSet* context) = 0;
  // The relation names with their index in parentheses, joins marked by a
  // line break and "IJ ", "LJ ", "RJ " or "FJ ".
  virtual std::u16string GetExpressionText() const = 0;
  virtual TVazQueryRelationNode* FindRelation(TVazRltnIdx rltn_idx) = 0;
  // The relations of the subtree, left to right.
  virtual void GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const = 0;
  // Numbers the relation nodes from `left_count` on; the number of the
  // subtree's last relation.
  virtual int32_t CalcRltnVectorIdx(int32_t left_count) = 0;
  // Every accessor before its first row, index ranges evaluated anew.
  virtual void Reset() = 0;
  // Every accessor before its first row: the subtree has no row.
  virtual void ToBot() = 0;
  virtual TVazQueryFindResult FindNext(int16_t cut_rltn_pos) = 0;
  // Outer mode: record order without ranges (the pass over the unmatched
  // rows of a right or full outer join).
  virtual void SwitchMode(TVazQueryBrowseMode mode) = 0;
  // The record numbers the subtree's accessors stand on, left to right.
  virtual void GetRowNumbers(std::vector<int32_t>& row) const = 0;
  // The ON conditions of the subtree's joins learn which of their factors
  // the ranges of tree's relations decide.
  virtual void FindRangedFactors(TVazQueryExecNode& tree) = 0;
  // Whether the relations stay read-locked from one reset of the plan to
  // the next, so that what an index range found holds until then.
  virtual void SetRunLocked(bool locked) = 0;

  bool HasRow() const { return FHasRow; }
  int32_t RltnVectorIdx() const { return FRltnVectorIdx; }

 protected:
  int32_t FRltnVectorIdx = 0;
  TVazQueryBrowseMode FBrowseMode = qbmNormal;
  // The node stands on a row it delivered; cleared by Reset and ToBot, so
  // a join never pairs right rows with a left side that has none yet.
  bool FHasRow = false;
};

class TVazQueryRelationNode : public TVazQueryExecNode {
 public:
  TVazQueryRelationNode(TVazCatalog* catalog, TVazAccessor* accessor);

  TVazAccessor* Accessor() const { return FAccessor; }
  TVazIndexNo IndexNo() const { return FIndexNo; }
  bool HasIndexRange() const { return !FExpressions.empty(); }
  // Whether the index range has column as its first level, ascending,
  // with the given bounds (nil for either end that is not asked for) as
  // its ends.
  bool RangeCovers(const TVazSimpleFactor& column, const TVazExpression* first, const TVazExpression* last) const;
  // Whether the rows delivered since the last reset come from the index
  // range with a first key that is not null and with the asked ends exact.
  bool RangeDecides(bool needs_first, bool needs_last) const {
    return FRangeSet && FFixedRecNo <= 0 && FRangeEnds.FirstNotNull && (!needs_first || FRangeEnds.FirstExact) &&
           (!needs_last || FRangeEnds.LastExact);
  }
  void SetFixedRecord(int32_t rec_no) { FFixedRecNo = rec_no; }
  // Whether the accessor stands on an entry its walk of the index range
  // read: the entry lies inside the accessor's range.
  bool StandsOnWalkedEntry() const {
    return FReadsEntries && FHasRow && FFixedRecNo <= 0 && FFulltextResult == nullptr;
  }
  // Takes the expressions over (the caller's entries are emptied) unless an
  // index is set already; whether it took them.
  bool SetIndexRange(TVazIndexNo index_no, TVazExpressionArray& expressions);
  bool SetIndex(TVazIndexNo index_no);
  // The relation is read in record order and only at the records of the
  // full-text hits (the caller's result, filled before each reset); taken
  // only when the node has none yet.
  bool SetFulltextResult(const TVazFulltextResult* fulltext_result);
  // A fixed range of the index between two order entries; taken only when
  // the node's index is not set yet.
  bool SetFilter(TVazIndexNo index_no, const TVazLongIndexInfo* first_index_info,
                 const TVazLongIndexInfo* last_index_info);
  // Read through index_no, ranged at every reset to the current values of
  // the linked relation's columns of link_index_vector.
  void DefineLink(TVazIndexNo index_no, TVazAccessor* link_accessor, const TVazSortDef& link_index_vector);

  // The copy keeps catalog and accessor, the index with a fixed filter
  // range, and the link; not the index range, fixed record or hits.
  TVazQueryExecNode* Clone() const override;
  int16_t CheckIndexesOpen() override;
  bool HasLink(TVazRltnIdx, TVazRltnIdx) const override { return false; }
  bool SetLink(TVazJoinType, TVazRltnIdx, TVazRltnIdx, const TVazSortDef*, const TVazSortDef*) override {
    return false;
  }
  void DefineLinks(TVazAccessorSet*) override {}
  std::u16string GetExpressionText() const override;
  TVazQueryRelationNode* FindRelation(TVazRltnIdx rltn_idx) override;
  void GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const override;
  int32_t CalcRltnVectorIdx(int32_t left_count) override;
  void Reset() override;
  void ToBot() override;
  TVazQueryFindResult FindNext(int16_t cut_rltn_pos) override;
  void SwitchMode(TVazQueryBrowseMode mode) override;
  void GetRowNumbers(std::vector<int32_t>& row) const override;
  void FindRangedFactors(TVazQueryExecNode&) override {}
  void SetRunLocked(bool locked) override;
  // Whether FindNext reads the rows as the entries of an index range.
  bool ReadsEntries() const { return FReadsEntries && FFixedRecNo <= 0 && FFulltextResult == nullptr; }
  // The next rows FindNext would deliver from the entries of the range, up
  // to max, by their record numbers, without standing on each: the
  // accessor stands on the last one taken. tqfSuccess when max were taken,
  // else the end (tqfFailure: the node has no row) or tqfError.
  TVazQueryFindResult TakeEntryRows(std::vector<int32_t>& rows, int32_t max);
  // The same for the entries themselves: take(entries, count, entry size)
  // for every stretch of them taken, one after the other.
  template <typename F>
  TVazQueryFindResult TakeEntries(int32_t max, F&& take);
  // Whether FindNext steps through every record of the relation in record
  // order, forwards, and nothing of the node or its accessor passes a row
  // over (no index, range, fixed record, hits, filter or bounds).
  bool WalksEveryRecord() const;
  // What FindNext does where it finds no row after the one row of a range
  // of one entry, without the rest of its step: true when it did so (the
  // node then has no row), false (nothing done) where FindNext would take
  // another way.
  bool PassOneEntryEnd(int16_t cut_rltn_pos);
  // A join's step to the right row of the left row it stands on, where
  // the left row's value was kept with what its range found: 1 with the
  // entry and the record it found (valid until the next reset), 0 where it
  // found none; -1 where Reset and FindNext must find it. The node and its
  // accessor are left as they are: the row stands nowhere.
  int TakeKnownRow(const uint8_t*& entry, const uint8_t*& record);

 private:
  TVazCatalog* FCatalog;    // not owned
  TVazAccessor* FAccessor;  // not owned
  TVazIndexNo FIndexNo = -3;  // -3 not set, -1 record order, else an index
  // The definition of index FIndexNo when it was set: a definition
  // statement run between two executions may drop the index, or give its
  // number to another, and the ranges are made for this definition.
  std::unique_ptr<TVazSortDef> FChosenIndexDef;
  void KeepChosenIndexDef();
  // Sets the accessor's range from the linked relation's current row.
  void SetLinkRange();
  // Reads the next chunk of the range's entries; tqfFailure at the end.
  TVazQueryFindResult ReadEntries();
  // The range's end (read 0) or a failed read (read < 0): the node has no
  // row and the accessor stands before the first.
  TVazQueryFindResult EndEntries(int32_t read);
  // FindNext's steps to the fixed record and to the next full-text hit:
  // apart, so that the step along a range or an order stays short.
  [[gnu::noinline]] TVazQueryFindResult FindFixedRecord();
  [[gnu::noinline]] TVazQueryFindResult FindNextHit();
  // A range of one entry in a unique index has nothing after its row: the
  // node leaves the row (keeping its record where there is room for it);
  // whether it stood on that row.
  bool PassedOneEntry();

  int32_t FFixedRecNo = 0;
  TVazExpressionArray FExpressions;
  // What the last reset's index range holds; FRangeSet while the rows come
  // from it.
  TVazRangeEnds FRangeEnds;
  bool FRangeSet = false;
  // The range's shape when it is a join's equality on an integer key.
  TVazKeyEqualityRange FKeyRange;
  bool FKeyRangeTried = false;
  // The key range was found prepared and the accessor able to walk it
  // since the relations were read-locked: while they stay so, neither the
  // index nor the accessor's order can change, and later resets of the run
  // do not ask again.
  bool FKeyedWalkKnown = false;
  const TVazFulltextResult* FFulltextResult = nullptr;  // not owned
  // The fixed filter range (SetFilter).
  std::unique_ptr<TVazLongIndexInfo> FFirstIndexInfo;
  std::unique_ptr<TVazLongIndexInfo> FLastIndexInfo;
  // The link: the linked relation's accessor and its link columns.
  TVazAccessor* FLinkAccessor = nullptr;  // not owned
  std::unique_ptr<TVazSortDef> FLinkIndexDef;
  // A forward walk of the index is read a chunk of entries at a time in
  // one walk along the index (larger chunks as the walk goes on) instead of
  // a search of the tree for every step: the entries read, where the next
  // one starts and how many the next chunk takes.
  bool FReadsEntries = false;
  std::vector<uint8_t> FEntries;
  size_t FEntryAt = 0;
  int32_t FChunk = 0;
  // A chunk that came back short ended the range: while the relations stay
  // read-locked nothing can follow it, so the walk ends without another read.
  bool FRangeDone = false;
  // The entry (or none) each range of one entry found, by the bytes of its
  // ends, while the relations stay read-locked (FRunLocked): from one reset
  // of the plan to the next. An inner relation of a join whose outer rows
  // repeat their keys finds each key once. FRangeKey is the current
  // range's; FFromKnown tells that its entries came from there.
  void RememberRange();
  void ForgetRanges();
  bool FRunLocked = false;
  TVazKnownRanges FKnownRanges;
  std::string FRangeKey;
  bool FFromKnown = false;
  // A range of one entry whose key is the outer row's column value as it
  // is stored is kept by that value too, with its ends: a later outer row
  // of the value takes ends and entry as they are, without working out
  // the key again. FKnownValues finds them by the value; FValueKeyed tells
  // that the current range is to be kept by FValue.
  bool TakeKnownValue();
  TVazKnownValues FKnownValues;
  bool FValueKeyed = false;
  int32_t FValue = 0;
  // A range kept by its value that found its entry keeps room for the
  // entry's record after it: a byte telling whether the record is there,
  // then the record as the first outer row of the value read it. Later
  // outer rows of the value stand on the record without reading it again.
  // FRecordRoom is the current range's room (valid until the next Add or
  // Clear of FKnownRanges), FRecordRoomRecNo the record it is for;
  // FKnownRecordBytes what the rooms take so far. KeepRecord puts the
  // current row's record into the current range's room where that is still
  // empty; either way the room is no longer the current one.
  void KeepRecord() {
    if (FRecordRoom != nullptr) KeepRecordInRoom();
  }
  void KeepRecordInRoom();
  // Makes `room` the current range's, for the record of its entry.
  void AimRecordRoom(uint8_t* room);
  uint8_t* FRecordRoom = nullptr;
  int32_t FRecordRoomRecNo = 0;
  size_t FKnownRecordBytes = 0;
};

class TVazQueryOperatorNode : public TVazQueryExecNode {
 public:
  // Takes both operands over; the ON condition stays the caller's (nil for
  // none).
  TVazQueryOperatorNode(TVazQueryExecNode* left, TVazJoinType join_type, TVazQueryExecNode* right,
                        TVazSearchCondition* search_condition);

  TVazJoinType JoinType() const { return FOperator; }
  TVazQueryExecNode* Left() const { return FLeftOperand.get(); }
  TVazQueryExecNode* Right() const { return FRightOperand.get(); }
  // The linked pair and copies of their index vectors.
  void SetLinkedPair(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx, const TVazSortDef* left_index_vector,
                     const TVazSortDef* right_index_vector);

  // The copy takes both operands deeply, the join type and the linked pair,
  // not the ON condition.
  TVazQueryExecNode* Clone() const override;
  int16_t CheckIndexesOpen() override;
  bool HasLink(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx) const override;
  bool SetLink(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
               const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector) override;
  void DefineLinks(TVazAccessorSet* context) override;

  std::u16string GetExpressionText() const override;
  TVazQueryRelationNode* FindRelation(TVazRltnIdx rltn_idx) override;
  void GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const override;
  int32_t CalcRltnVectorIdx(int32_t left_count) override;
  void Reset() override;
  void ToBot() override;
  TVazQueryFindResult FindNext(int16_t cut_rltn_pos) override;
  // An inner join of one relation on the right whose ranges alone decide
  // the join (see TakesKeyedRows): the step FindNext takes, except that a
  // right row kept from an earlier left row of the same value is handed
  // over as its entry and record (which stay valid until the next reset)
  // without the right side standing on it. Where the right side stands on
  // the row, both are nil.
  struct TKeptRow {
    const uint8_t* Entry = nullptr;
    const uint8_t* Record = nullptr;
  };
  TVazQueryFindResult FindNextKept(int16_t cut_rltn_pos, TKeptRow& row) { return Step(cut_rltn_pos, &row); }
  // Whether FindNextKept may be used: an inner (or cross) join whose right
  // side is one relation and whose ON condition, if any, that relation's
  // range alone decides.
  bool TakesKeptRows() const;
  TVazQueryRelationNode* RightRelation() const { return FRightRelation; }
  void SwitchMode(TVazQueryBrowseMode mode) override;
  void GetRowNumbers(std::vector<int32_t>& row) const override;
  void FindRangedFactors(TVazQueryExecNode& tree) override;
  void SetRunLocked(bool locked) override {
    FLeftOperand->SetRunLocked(locked);
    FRightOperand->SetRunLocked(locked);
  }

 private:
  bool PreservesRight() const { return FOperator == tjtRightOuterJoin || FOperator == tjtFullOuterJoin; }
  bool PreservesLeft() const { return FOperator == tjtLeftOuterJoin || FOperator == tjtFullOuterJoin; }
  // Right rows until one satisfies the ON condition (not checked in the
  // outer pass, which skips the rows that found a partner instead).
  TVazQueryFindResult NextRight(int16_t cut_rltn_pos);
  // FindNext's step; with `kept`, FindNextKept's.
  TVazQueryFindResult Step(int16_t cut_rltn_pos, TKeptRow* kept);
  void MarkRightRow();
  bool IsRightRowMarked();

  std::unique_ptr<TVazQueryExecNode> FLeftOperand;
  TVazJoinType FOperator;
  std::unique_ptr<TVazQueryExecNode> FRightOperand;
  // The right operand where it is one relation, else nil.
  TVazQueryRelationNode* FRightRelation;
  TVazSearchCondition* FSearchCondition;  // not owned
  std::vector<TVazRangedFactor> FRangedFactors;
  bool FRangedWholeChain = false;
  TVazRltnIdx FLeftRltnIdx = 0;
  TVazRltnIdx FRightRltnIdx = 0;
  std::unique_ptr<TVazSortDef> FLeftIndexDef;
  std::unique_ptr<TVazSortDef> FRightIndexDef;
  // The current left row is paired with an empty right side.
  bool FRightIsEmpty = false;
  // The current row's right side was handed over as kept (FindNextKept):
  // the right relation does not stand on it, and the next step goes to the
  // next left row straight away.
  bool FKeptRight = false;
  // Right or full outer join: the left side is exhausted and the right
  // rows without partner follow.
  bool FOuterPass = false;
  // The right rows that found a partner: by record number when the right
  // side is one relation (sized by that relation), else by row combination.
  std::vector<bool> FMarkedRecords;
  std::set<std::vector<int32_t>> FMarkedRows;
};

class TVazQueryExecutionPlan : public TObject {
 public:
  using TNeedOuterReferencesEvent = std::function<void()>;

  explicit TVazQueryExecutionPlan(TVazCatalog* catalog);
  // The same catalog and context and a copy of the tree.
  static std::unique_ptr<TVazQueryExecutionPlan> CreateCopy(const TVazQueryExecutionPlan& plan);
  ~TVazQueryExecutionPlan() override;
  TVazQueryExecutionPlan(const TVazQueryExecutionPlan&) = delete;
  TVazQueryExecutionPlan& operator=(const TVazQueryExecutionPlan&) = delete;

  // ---- building, in postfix order ----
  void BeginBuild(TVazAccessorSet* context);
  void AddRelation(TVazRltnIdx rltn_idx);
  // The two top nodes become the operands (the lower one the left).
  void AddOperator(TVazJoinType join_type, TVazSearchCondition* search_condition);
  // A join linked by two index vectors: the right relation is read through
  // its index over right_index_vector, ranged by the left relation's values
  // of left_index_vector. A pair that the operands hold the other way round
  // is exchanged; else "Invalid link".
  void AddOperator(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
                   const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector);
  // The remaining node becomes the tree; the relations are numbered.
  void EndBuild();
  void InitFromRelation(TVazAccessorSet* context, TVazRltnIdx rltn_idx);
  // The tree of the link model: from the primary relation down, each child
  // joined to its parent by their link index vectors (a left outer join for
  // a child in the model's outer relations, else an inner join); relations
  // of used_relations (and their link parents) that no link reaches are
  // cross-joined. The context's accessors take the plan's order.
  void InitFromAdlModel(TVazAdlModel& model, TVazAccessorSet* context, const TVazRltnIdxSet& used_relations);

  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition = condition; }
  // The WHERE condition and the ON conditions learn which of their factors
  // the index ranges decide (after the ranges are set).
  void FindRangedFactors();
  void SetOnNeedOuterReferences(TNeedOuterReferencesEvent event) { FOnNeedOuterReferences = std::move(event); }

  // ---- settings passed to the node of a relation ----
  bool SetFixedRecord(TVazRltnIdx rltn_idx, int32_t rec_no);
  bool SetIndexRange(TVazRltnIdx rltn_idx, TVazIndexNo index_no, TVazExpressionArray& expressions);
  bool SetIndex(TVazRltnIdx rltn_idx, TVazIndexNo index_no);
  bool SetFulltextResult(TVazRltnIdx rltn_idx, const TVazFulltextResult* fulltext_result);
  bool SetFilter(TVazRltnIdx rltn_idx, TVazIndexNo index_no, const TVazLongIndexInfo* first_index_info,
                 const TVazLongIndexInfo* last_index_info);
  bool SetLink(TVazJoinType join_type, TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx,
               const TVazSortDef* left_index_vector, const TVazSortDef* right_index_vector);
  bool HasLink(TVazRltnIdx left_rltn_idx, TVazRltnIdx right_rltn_idx) const;

  TVazAccessorSet* Context() const { return FContext; }
  TVazAccessor* GetAccessor(TVazRltnIdx rltn_idx) const;
  // The relation's position in the relation order; -1 when absent.
  int32_t GetRltnPos(TVazRltnIdx rltn_idx) const;
  int32_t GetRltnIdxCount() const { return static_cast<int32_t>(FRltnIdxs.size()); }
  TVazRltnIdx GetRltnIdx(int32_t index) const { return FRltnIdxs.at(static_cast<size_t>(index)); }
  TVazRltnIdxSet GetRltnIdxSet() const;
  TVazQueryExecNode* RelationTree() const { return FRelationTree.get(); }
  std::u16string GetExpressionText() const;
  int32_t RowAccessCount() const { return FRowAccessCount; }

  // ---- running ----
  // Checks the indexes ("Could not open indexes.") and defines the links.
  void Initialize();
  void Reset();
  // Whether the caller keeps the plan's relations read-locked from the next
  // reset until it is done with the rows (off again when it is).
  void SetRunLocked(bool locked) {
    if (FRelationTree) FRelationTree->SetRunLocked(locked);
  }
  // The next accepted combination; false at the end and on an error
  // (LastFindResult tells them apart).
  bool FindNext();
  // Where the plan reads one relation's index range and the range alone
  // decides its condition, the record numbers of the rows the next calls
  // of FindNext would find (up to max), taken in one go; how many, or -1
  // (nothing taken) where each row must be found and tested on its own.
  int32_t TakeRangeRows(std::vector<int32_t>& rows, int32_t max);
  // The same for every row left, by their index entries: visit(entries,
  // count, entry size) for every stretch of them. How many were taken, or
  // -1 (nothing taken).
  int32_t TakeRangeEntries(const std::function<void(const uint8_t*, size_t, size_t)>& visit);
  // Where the plan reads every record of its one relation in record order
  // and nothing tests a row (no condition), the records of the rows the
  // next calls of FindNext would find, read a block at a time from the
  // relation without standing on each: visit(first record number, records,
  // count) for every block, its records one after the other. How many rows
  // were taken (the relation then stands before its first row, as after
  // the last FindNext), or -1 (nothing read) where each row must be found
  // on its own, or where the relation does not read its records in a row.
  int32_t TakeEveryRecord(const std::function<void(int32_t, const uint8_t*, int32_t)>& visit);
  // Where the plan is an inner join of two relations whose right one is
  // read by a unique index range of the left row's value that alone
  // decides every condition, the rows the next calls of FindNext would
  // find, to the end: visit(entry, record) for each, the left relation
  // standing on its row; entry and record are the right row's, kept from
  // an earlier left row of the same value (the right relation does not
  // stand on it), or both nil where the right relation stands on the row.
  // How many rows were found, or -1 (nothing done) where the plan has
  // another shape; the end is told by LastFindResult.
  int32_t TakeKeptJoinRows(const std::function<void(const uint8_t*, const uint8_t*)>& visit);
  TVazQueryFindResult LastFindResult() const { return FLastFindResult; }

 private:
  // Whether the row just found meets the search condition; where it does
  // not, `cut` tells the next step which relations to step past (kNoCut:
  // none).
  bool RowMeetsCondition(int16_t& cut);
  TVazCatalog* FCatalog;  // not owned
  TNeedOuterReferencesEvent FOnNeedOuterReferences;
  std::unique_ptr<TVazQueryExecNode> FRelationTree;
  std::vector<std::unique_ptr<TVazQueryExecNode>> FBuildingStack;
  TVazSearchCondition* FSearchCondition = nullptr;  // not owned
  std::vector<TVazRangedFactor> FRangedFactors;
  bool FRangedWholeChain = false;
  TVazAccessorSet* FContext = nullptr;              // not owned
  std::vector<TVazRltnIdx> FRltnIdxs;
  TVazRltnIdxVector FRltnIdxVector{};
  // Restarting at the deciding relation is sound only when no join keeps
  // rows of its right side.
  bool FMayCut = true;
  int32_t FRowAccessCount = 0;
  TVazQueryFindResult FLastFindResult = tqfFailure;
  // The one relation node whose index range alone decides the condition;
  // nil where rows must be found one by one.
  TVazQueryRelationNode* RangeAloneNode();
  // TakeEveryRecord's blocks, kept from run to run.
  std::vector<uint8_t> FRecordBlock;
};

}  // namespace vaz
