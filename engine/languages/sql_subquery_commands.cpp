// Sub-queries as commands of their own: a comparison with a sub-query in a
// SELECT's WHERE or HAVING, and every operand of a set operation that is not
// a named table, is split off into a query command that computes its
// result; the comparison is told that result, the operand becomes a table of
// that name, before the enclosing command is prepared.
#include <functional>
#include <memory>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/languages/sql_statement.h"
#include "engine/languages/sql_subquery_predicates.h"

namespace vaz {

namespace {

// Collects the sub-query comparisons of a condition in walking order; the
// sub-queries themselves are not entered.
class TCollectSubQueryComparisons : public TVazSyntaxNodeVisitor {
 public:
  explicit TCollectSubQueryComparisons(std::vector<TVazSqlSubQueryComparison*>& found)
      : TVazSyntaxNodeVisitor(snkBooleanFactor), FFound(found) {}
  bool PerformOperation(TObject* node) override {
    // Boolean factors alone are handed over.
    if (TVazSqlSubQueryComparison* comparison = static_cast<TVazBooleanFactor*>(node)->AsSubQueryComparison();
        comparison != nullptr && comparison->SubQuery() != nullptr)
      FFound.push_back(comparison);
    return true;
  }

 private:
  std::vector<TVazSqlSubQueryComparison*>& FFound;
};

constexpr char16_t kSplitQueryName[] = u"SplitQuery";

TVazSqlTableTerm* SplitPlaceholderTerm() {
  return new TVazSqlTableTerm(new TVazSqlTableSimplePrimitive(kSplitQueryName, u""));
}

// The term's primitive moved into an expression of its own, with a
// "SplitQuery" table in its place; nil for a primitive that names a table.
std::unique_ptr<TVazSqlTableExpression> TakePrimitive(TVazSqlTableTerm* term) {
  if (term->TablePrimitive()->GetIsTrivial()) return nullptr;
  std::unique_ptr<TVazSqlTablePrimitive> old =
      term->ReplaceTablePrimitive(new TVazSqlTableSimplePrimitive(kSplitQueryName, u""));
  if (auto* nested = dynamic_cast<TVazSqlTableSimplePrimitive*>(old.get()); nested != nullptr && nested->TableExpression())
    return nested->ReplaceTableExpression(nullptr);
  return std::make_unique<TVazSqlTableExpression>(new TVazSqlTableTerm(old.release()));
}

// The right operand of an INTERSECT: its primitive alone, or the whole term
// when it holds a further INTERSECT.
std::unique_ptr<TVazSqlTableExpression> TakeRightTerm(TVazSqlTableTerm* owner) {
  TVazSqlTableTerm* right = owner->TableTerm();
  if (right->TableTerm() == nullptr) return TakePrimitive(right);
  return std::make_unique<TVazSqlTableExpression>(owner->ReplaceTableTerm(SplitPlaceholderTerm()).release());
}

// The left operand of a UNION or EXCEPT: a term with an INTERSECT goes
// whole, else its primitive.
std::unique_ptr<TVazSqlTableExpression> TakeTerm(TVazSqlTableExpression* owner) {
  if (owner->TableTerm()->TableTerm() == nullptr) return TakePrimitive(owner->TableTerm());
  return std::make_unique<TVazSqlTableExpression>(owner->ReplaceTableTerm(SplitPlaceholderTerm()).release());
}

void ReplaceSplitNames(TVazSqlTableTerm* term, const std::function<std::u16string()>& next_name) {
  for (; term != nullptr; term = term->TableTerm()) {
    auto* primitive = dynamic_cast<TVazSqlTableSimplePrimitive*>(term->TablePrimitive());
    if (primitive != nullptr && CollateCompareText(primitive->TableName(), kSplitQueryName) == 0)
      primitive->SetTableName(next_name());
  }
}

}  // namespace

void TVazCommand::SplitTableExpression(TVazSqlTableExpression* expression) {
  if (expression == nullptr) return;
  std::vector<std::unique_ptr<TVazSqlTableExpression>> operands;
  if (TVazSqlTableExpression* right = expression->TableExpression()) {
    operands.push_back(TakeTerm(expression));
    if (right->TableExpression() == nullptr)
      operands.push_back(TakeTerm(right));
    else
      operands.push_back(expression->ReplaceTableExpression(new TVazSqlTableExpression(SplitPlaceholderTerm())));
  } else if (expression->TableTerm()->TableTerm() != nullptr) {
    operands.push_back(TakePrimitive(expression->TableTerm()));
    operands.push_back(TakeRightTerm(expression->TableTerm()));
  }
  auto* owner = dynamic_cast<TVazSqlQuery*>(FSqlCommand.get());
  for (std::unique_ptr<TVazSqlTableExpression>& operand : operands) {
    if (!operand) continue;
    auto query = std::make_shared<TVazSqlQuery>(FCatalog, FSqlCommand.get(), operand.release());
    if (owner != nullptr) owner->AddSplitQuery(query.get());
    AddSubCommand(query);
  }
}

void TVazCommand::ReplaceSplitTables(TVazSqlTableExpression* expression) {
  int32_t counter = 0;
  const std::function<std::u16string()> next_name = [&] {
    auto* query = FSubCommands && counter < FSubCommands->GetCommandCount()
                      ? dynamic_cast<TVazQuery*>(FSubCommands->GetCommand(counter))
                      : nullptr;
    ++counter;
    TVazRelation* result = query != nullptr ? query->ResultSet() : nullptr;
    return result != nullptr ? result->Name() : std::u16string(kSplitQueryName);
  };
  for (; expression != nullptr; expression = expression->TableExpression())
    ReplaceSplitNames(expression->TableTerm(), next_name);
}

TVazCommand* TVazCommand::AddSubCommand(const std::shared_ptr<TVazSqlQuery>& sub_query) {
  if (!FSubCommands) FSubCommands = std::make_unique<TVazCommandList>();
  sub_query->SetParentCommand(FSqlCommand.get());
  return FSubCommands->AddSubQuery(FCatalog, sub_query);
}

void TVazCommand::SplitSubQueryComparisons(TVazSqlSelectExpression* select) {
  if (select == nullptr) {
    FSplitComparisons.clear();
    return;
  }
  SplitSubQueryComparisons(select->SearchCondition(), select->HavingCondition());
}

void TVazCommand::SplitSubQueryComparisons(TVazSearchCondition* where, TVazSearchCondition* having) {
  FSplitComparisons.clear();
  TCollectSubQueryComparisons collect(FSplitComparisons);
  if (where != nullptr) where->TraverseDepthFirst(collect);
  if (having != nullptr) having->TraverseDepthFirst(collect);
  for (TVazSqlSubQueryComparison* comparison : FSplitComparisons) AddSubCommand(comparison->SharedSubQuery());
}

void TVazCommand::ReplaceSubSelects() {
  // The comparisons were split first, so the n-th of them belongs to the
  // n-th sub-command; HAVING's as well as WHERE's.
  for (size_t i = 0; i < FSplitComparisons.size(); ++i) {
    auto* query = FSubCommands ? dynamic_cast<TVazQuery*>(FSubCommands->GetCommand(static_cast<int32_t>(i))) : nullptr;
    TVazRelation* result = query != nullptr ? query->ResultSet() : nullptr;
    FSplitComparisons[i]->ReplaceSubSelect(FCatalog, result != nullptr ? result->Name() : std::u16string());
  }
}

TVazCommand* TVazCommandList::AddSubQuery(TVazCatalog* catalog, std::shared_ptr<TVazSqlQuery> sub_query) {
  FCommands.push_back(std::make_unique<TVazQuery>(catalog, std::move(sub_query)));
  return FCommands.back().get();
}

}  // namespace vaz
