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
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_query.h"

namespace vaz {

class TVazAccessor;
class TVazAccessorSet;
class TVazCatalog;
class TVazQueryExecutionPlan;
class TVazQueryRelationNode;

enum TVazQueryBrowseMode : uint8_t { qbmNormal, qbmLog, qbmOuter };
enum TVazQueryFindResult : uint8_t { tqfError, tqfSuccess, tqfFailure };

// The position at which no relation is cut off.
inline constexpr int16_t kNoCut = 32767;

class TVazQueryExecNode : public TObject {
 public:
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
  void SetFixedRecord(int32_t rec_no) { FFixedRecNo = rec_no; }
  // Takes the expressions over (the caller's entries are emptied) unless an
  // index is set already; whether it took them.
  bool SetIndexRange(TVazIndexNo index_no, TVazExpressionArray& expressions);
  bool SetIndex(TVazIndexNo index_no);

  std::u16string GetExpressionText() const override;
  TVazQueryRelationNode* FindRelation(TVazRltnIdx rltn_idx) override;
  void GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const override;
  int32_t CalcRltnVectorIdx(int32_t left_count) override;
  void Reset() override;
  void ToBot() override;
  TVazQueryFindResult FindNext(int16_t cut_rltn_pos) override;
  void SwitchMode(TVazQueryBrowseMode mode) override;
  void GetRowNumbers(std::vector<int32_t>& row) const override;

 private:
  TVazCatalog* FCatalog;    // not owned
  TVazAccessor* FAccessor;  // not owned
  TVazIndexNo FIndexNo = -3;  // -3 not set, -1 record order, else an index
  int32_t FFixedRecNo = 0;
  TVazExpressionArray FExpressions;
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

  std::u16string GetExpressionText() const override;
  TVazQueryRelationNode* FindRelation(TVazRltnIdx rltn_idx) override;
  void GetRltnIdxVector(std::vector<TVazRltnIdx>& rltn_idxs) const override;
  int32_t CalcRltnVectorIdx(int32_t left_count) override;
  void Reset() override;
  void ToBot() override;
  TVazQueryFindResult FindNext(int16_t cut_rltn_pos) override;
  void SwitchMode(TVazQueryBrowseMode mode) override;
  void GetRowNumbers(std::vector<int32_t>& row) const override;

 private:
  bool PreservesRight() const { return FOperator == tjtRightOuterJoin || FOperator == tjtFullOuterJoin; }
  bool PreservesLeft() const { return FOperator == tjtLeftOuterJoin || FOperator == tjtFullOuterJoin; }
  // Right rows until one satisfies the ON condition (not checked in the
  // outer pass, which skips the rows that found a partner instead).
  TVazQueryFindResult NextRight(int16_t cut_rltn_pos);
  void MarkRightRow();
  bool IsRightRowMarked();

  std::unique_ptr<TVazQueryExecNode> FLeftOperand;
  TVazJoinType FOperator;
  std::unique_ptr<TVazQueryExecNode> FRightOperand;
  TVazSearchCondition* FSearchCondition;  // not owned
  // The current left row is paired with an empty right side.
  bool FRightIsEmpty = false;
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
  ~TVazQueryExecutionPlan() override;
  TVazQueryExecutionPlan(const TVazQueryExecutionPlan&) = delete;
  TVazQueryExecutionPlan& operator=(const TVazQueryExecutionPlan&) = delete;

  // ---- building, in postfix order ----
  void BeginBuild(TVazAccessorSet* context);
  void AddRelation(TVazRltnIdx rltn_idx);
  // The two top nodes become the operands (the lower one the left).
  void AddOperator(TVazJoinType join_type, TVazSearchCondition* search_condition);
  // The remaining node becomes the tree; the relations are numbered.
  void EndBuild();
  void InitFromRelation(TVazAccessorSet* context, TVazRltnIdx rltn_idx);

  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition = condition; }
  void SetOnNeedOuterReferences(TNeedOuterReferencesEvent event) { FOnNeedOuterReferences = std::move(event); }

  // ---- settings passed to the node of a relation ----
  bool SetFixedRecord(TVazRltnIdx rltn_idx, int32_t rec_no);
  bool SetIndexRange(TVazRltnIdx rltn_idx, TVazIndexNo index_no, TVazExpressionArray& expressions);
  bool SetIndex(TVazRltnIdx rltn_idx, TVazIndexNo index_no);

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
  void Initialize();
  void Reset();
  // The next accepted combination; false at the end and on an error
  // (LastFindResult tells them apart).
  bool FindNext();
  TVazQueryFindResult LastFindResult() const { return FLastFindResult; }

 private:
  TVazCatalog* FCatalog;  // not owned
  TNeedOuterReferencesEvent FOnNeedOuterReferences;
  std::unique_ptr<TVazQueryExecNode> FRelationTree;
  std::vector<std::unique_ptr<TVazQueryExecNode>> FBuildingStack;
  TVazSearchCondition* FSearchCondition = nullptr;  // not owned
  TVazAccessorSet* FContext = nullptr;              // not owned
  std::vector<TVazRltnIdx> FRltnIdxs;
  TVazRltnIdxVector FRltnIdxVector{};
  // Restarting at the deciding relation is sound only when no join keeps
  // rows of its right side.
  bool FMayCut = true;
  int32_t FRowAccessCount = 0;
  TVazQueryFindResult FLastFindResult = tqfFailure;
};

}  // namespace vaz
