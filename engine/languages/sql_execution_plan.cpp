#include "engine/languages/sql_execution_plan.h"

#include <algorithm>
#include <stdexcept>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

constexpr int32_t kRangeLastRecNo = 2147483647;
constexpr int16_t kEndOfRelation = -19;

TVazQueryFindResult StepResult(int16_t r) {
  if (r >= 0) return tqfSuccess;
  return r == kEndOfRelation ? tqfFailure : tqfError;
}

}  // namespace

// ---- relation node --------------------------------------------------------------------------------

TVazQueryRelationNode::TVazQueryRelationNode(TVazCatalog* catalog, TVazAccessor* accessor)
    : FCatalog(catalog), FAccessor(accessor) {}

bool TVazQueryRelationNode::SetIndexRange(TVazIndexNo index_no, TVazExpressionArray& expressions) {
  if (FIndexNo != -3) return false;
  FIndexNo = index_no;
  FExpressions.clear();
  for (std::unique_ptr<TVazExpression>& e : expressions) FExpressions.push_back(std::move(e));
  return true;
}

bool TVazQueryRelationNode::SetIndex(TVazIndexNo index_no) {
  FIndexNo = index_no;
  return true;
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
  FHasRow = false;
  FAccessor->ToBoT();
  if (FBrowseMode == qbmOuter || FIndexNo < 0) {
    FAccessor->SetAccess(tatRecordNo, -1, false);
    FAccessor->ToBoT();
    return;
  }
  FAccessor->SetAccess(tatIndex, FIndexNo, false);
  if (!FExpressions.empty()) {
    TVazRelation* relation = FAccessor->Relation();
    TVazLongIndexInfo* lower = FAccessor->GetIndexWorkInfo(0);
    TVazLongIndexInfo* upper = FAccessor->GetIndexWorkInfo(1);
    TVazSqlCondition::CalculateIndexInfo(relation, FIndexNo, false, 1, FExpressions, *lower);
    TVazSqlCondition::CalculateIndexInfo(relation, FIndexNo, false, kRangeLastRecNo, FExpressions, *upper);
    FAccessor->SetRange(FIndexNo, lower, upper);
  }
  FAccessor->ToBoT();
}

void TVazQueryRelationNode::ToBot() {
  FHasRow = false;
  FAccessor->ToBoT();
}

TVazQueryFindResult TVazQueryRelationNode::FindNext(int16_t cut_rltn_pos) {
  if (FFixedRecNo > 0) {
    if (FAccessor->RecordNo() == FFixedRecNo) return tqfFailure;
    const TVazQueryFindResult r = StepResult(FAccessor->GotoRecord(FFixedRecNo));
    FHasRow = r == tqfSuccess;
    return r;
  }
  if (FRltnVectorIdx > cut_rltn_pos) return tqfFailure;
  const TVazQueryFindResult r = StepResult(FAccessor->Next());
  FHasRow = r == tqfSuccess;
  if (!FHasRow) FAccessor->ToBoT();
  return r;
}

void TVazQueryRelationNode::SwitchMode(TVazQueryBrowseMode mode) {
  FBrowseMode = mode;
  if (mode == qbmOuter) Reset();
}

void TVazQueryRelationNode::GetRowNumbers(std::vector<int32_t>& row) const {
  row.push_back(FHasRow ? FAccessor->RecordNo() : 0);
}

// ---- operator node --------------------------------------------------------------------------------

TVazQueryOperatorNode::TVazQueryOperatorNode(TVazQueryExecNode* left, TVazJoinType join_type,
                                             TVazQueryExecNode* right, TVazSearchCondition* search_condition)
    : FLeftOperand(left), FOperator(join_type), FRightOperand(right), FSearchCondition(search_condition) {}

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
    if (FSearchCondition == nullptr || FSearchCondition->Evaluate()) return tqfSuccess;
  }
}

void TVazQueryOperatorNode::MarkRightRow() {
  if (auto* relation_node = dynamic_cast<TVazQueryRelationNode*>(FRightOperand.get())) {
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
  if (auto* relation_node = dynamic_cast<TVazQueryRelationNode*>(FRightOperand.get())) {
    const int32_t rec_no = relation_node->Accessor()->RecordNo();
    return rec_no > 0 && static_cast<size_t>(rec_no) < FMarkedRecords.size() &&
           FMarkedRecords[static_cast<size_t>(rec_no)];
  }
  std::vector<int32_t> row;
  FRightOperand->GetRowNumbers(row);
  return FMarkedRows.count(row) != 0;
}

TVazQueryFindResult TVazQueryOperatorNode::FindNext(int16_t cut_rltn_pos) {
  if (FOuterPass) {
    const TVazQueryFindResult r = NextRight(kNoCut);
    FHasRow = r == tqfSuccess;
    return r;
  }
  TVazQueryFindResult result = tqfFailure;
  if (FLeftOperand->HasRow() && !FRightIsEmpty) result = NextRight(cut_rltn_pos);
  while (result == tqfFailure) {
    FRightIsEmpty = false;
    const TVazQueryFindResult left = FLeftOperand->FindNext(cut_rltn_pos);
    if (left == tqfError) return left;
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

void TVazQueryExecutionPlan::EndBuild() {
  if (FBuildingStack.size() != 1) throw std::logic_error("Invalid link");
  FRelationTree = std::move(FBuildingStack.back());
  FBuildingStack.clear();
  FRltnIdxs.clear();
  FRelationTree->GetRltnIdxVector(FRltnIdxs);
  FRltnIdxVector.fill(-1);
  for (size_t i = 0; i < FRltnIdxs.size() && i < FRltnIdxVector.size(); ++i) FRltnIdxVector[i] = FRltnIdxs[i];
  FRelationTree->CalcRltnVectorIdx(0);
}

void TVazQueryExecutionPlan::InitFromRelation(TVazAccessorSet* context, TVazRltnIdx rltn_idx) {
  BeginBuild(context);
  AddRelation(rltn_idx);
  EndBuild();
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

void TVazQueryExecutionPlan::Initialize() { FRowAccessCount = 0; }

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
    if (FSearchCondition == nullptr) return true;
    TVazRltnIdxSet deciding{};
    if (FSearchCondition->Evaluate(deciding)) return true;
    cut = kNoCut;
    if (FMayCut) cut = static_cast<int16_t>(std::max(LastRltnIdxInSet(FRltnIdxVector, deciding) - 1, 0));
  }
}

}  // namespace vaz
