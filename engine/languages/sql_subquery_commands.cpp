// Sub-queries as commands of their own: a comparison with a sub-query in a
// SELECT's WHERE or HAVING is split off into a query command that computes
// the sub-query's result, and the comparison is told that result before the
// enclosing command is prepared.
#include "engine/catalog/catalog.h"
#include "engine/languages/sql_statement.h"
#include "engine/languages/sql_subquery_predicates.h"

namespace vaz {

namespace {

// Collects the sub-query comparisons of a condition in walking order; the
// sub-queries themselves are not entered.
class TCollectSubQueryComparisons : public TVazSyntaxNodeVisitor {
 public:
  explicit TCollectSubQueryComparisons(std::vector<TVazSqlSubQueryComparison*>& found) : FFound(found) {}
  bool PerformOperation(TObject* node) override {
    if (auto* comparison = dynamic_cast<TVazSqlSubQueryComparison*>(node);
        comparison != nullptr && comparison->SubQuery() != nullptr)
      FFound.push_back(comparison);
    return true;
  }

 private:
  std::vector<TVazSqlSubQueryComparison*>& FFound;
};

}  // namespace

TVazCommand* TVazCommand::AddSubCommand(const std::shared_ptr<TVazSqlQuery>& sub_query) {
  if (!FSubCommands) FSubCommands = std::make_unique<TVazCommandList>();
  sub_query->SetParentCommand(FSqlCommand.get());
  return FSubCommands->AddSubQuery(FCatalog, sub_query);
}

void TVazCommand::SplitSubQueryComparisons(TVazSqlSelectExpression* select) {
  FSplitComparisons.clear();
  if (select == nullptr) return;
  TCollectSubQueryComparisons collect(FSplitComparisons);
  if (select->SearchCondition() != nullptr) select->SearchCondition()->TraverseDepthFirst(collect);
  if (select->HavingCondition() != nullptr) select->HavingCondition()->TraverseDepthFirst(collect);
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
