// Predicates over a sub-query (IN, ANY, SOME, ALL, EXISTS), the full-text
// predicate CONTAINS, and the visitors of correlated sub-queries: one finds
// outer references in a query, the other carries an outer alias into a
// sub-query.
//
// A sub-query predicate shares its sub-query with its copies; the statement
// splits the sub-query off into a command of its own, which computes its
// result, and tells the predicate the relation holding it. IN looks the
// value up in that result's order; every other comparison is rewritten into
// an EXISTS over the sub-query with the compared value as outer reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/languages/sql_expressions.h"

namespace vaz {

class TVazAccessor;
class TVazCatalog;
class TVazFulltextResult;
class TVazRelation;
class TVazSqlQuery;

class TVazSqlSubQueryComparison : public TVazBooleanFactor {
 public:
  // Not negated, no sub-query yet, no lookup index.
  TVazSqlSubQueryComparison() = default;
  // Shares the sub-query and the sub-result with `source`.
  TVazSqlSubQueryComparison(const TVazSqlSubQueryComparison& source);
  ~TVazSqlSubQueryComparison() override;
  TVazBooleanFactor* Clone() const override { return new TVazSqlSubQueryComparison(*this); }
  TVazSqlSubQueryComparison* AsSubQueryComparison() override { return this; }

  bool IsAll() const { return FIsAll; }
  void SetIsAll(bool value) { FIsAll = value; }
  TVazSqlQuery* SubQuery() const { return FSubQuery.get(); }
  const std::shared_ptr<TVazSqlQuery>& SharedSubQuery() const { return FSubQuery; }
  void SetSubQuery(std::shared_ptr<TVazSqlQuery> query) { FSubQuery = std::move(query); }
  TVazRelation* SubResultSet() const { return FSubResultSet; }
  int16_t SubResultSetIndexNo() const { return FSubResultSetIndexNo; }
  // The sub-result is the catalog's relation of that name.
  void ReplaceSubSelect(TVazCatalog* catalog, const std::u16string& table_name);

  // "NOT " when negated; EXISTS and IN with the sub-query's text; other
  // operators have no text yet.
  std::u16string SqlText() const override;
  std::u16string EasyText() const override;
  // The operands, then the sub-query's conditions.
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) override;
  // Optimizes the sub-query; «= ANY» and «= SOME» become IN, and an IN
  // sub-query is ordered by its first column only (error 187 when it has
  // TOP with an ORDER BY of its own).
  void Normalize() override;
  // Prepares the left operand and chooses the IN lookup order: a computed
  // result's own order, else an "IN Sort Order" index found or created on
  // the result when the left operand is a column. Without one the predicate
  // becomes an EXISTS whose sub-query compares its first column with the
  // left operand (NOT EXISTS with the negated comparison for ALL). An EXISTS
  // over a computed result needs one row only. Error 187 without a
  // sub-result.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // Recomputes the sub-query first when an outer reference changed. IN: a
  // null left operand is unknown; EXISTS: the result has a row.
  uint8_t DoEvaluate(TVazRltnIdxSet& rltn_idxs) override;

 private:
  void RewriteIntoExists();
  bool FindInSubResult(const TVazDataValue& value, const TVazDataType* type);

  bool FIsAll = false;
  std::shared_ptr<TVazSqlQuery> FSubQuery;
  TVazRelation* FSubResultSet = nullptr;  // not owned
  int16_t FSubResultSetIndexNo = -1;
};

// CONTAINS(search IN columns): the records of a table whose full-text index
// has a hit for the search text.
class TVazSqlFulltextPredicate : public TVazBooleanFactor {
 public:
  // Operator tcoContains.
  TVazSqlFulltextPredicate();
  TVazSqlFulltextPredicate(const TVazSqlFulltextPredicate& source);
  ~TVazSqlFulltextPredicate() override;
  TVazBooleanFactor* Clone() const override { return new TVazSqlFulltextPredicate(*this); }
  TVazSqlFulltextPredicate* AsFulltextPredicate() override { return this; }

  // The table becomes table_name (the last column decides); the column
  // name is appended (empty for all columns).
  void AddSearchColumn(std::u16string table_name, std::u16string column_name);
  const std::u16string& FullTextTable() const { return FFullTextTable; }
  const std::vector<std::u16string>& SearchColumnNames() const { return FSearchColumnNames; }

  std::u16string SqlText() const override;
  std::u16string EasyText() const override { return u"<Not yet implemented>"; }
  // The operands; the table name when it is the alias.
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) override;
  // Prepares the search text; the table is the context's relation of that
  // name, or its first relation when none was named (error 50 for a table
  // the context lacks); the columns are looked up in it (error 50 for an
  // unknown one; "*" searches every indexed column). The hit set starts
  // empty.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // Whether the table's current record is a hit; error 187 before a search.
  uint8_t DoEvaluate(TVazRltnIdxSet& rltn_idxs) override;
  // Runs the search over the table's full-text index into the hit set;
  // error 9999 when the table cannot search.
  void Search();
  const TVazFulltextResult* FulltextResult() const { return FFulltextResult.get(); }
  // The accessor of the searched table (nil before preparation).
  TVazAccessor* Accessor() const { return FAccessor; }

 private:
  std::u16string FFullTextTable;
  std::vector<std::u16string> FSearchColumnNames;
  TVazAccessor* FAccessor = nullptr;  // not owned
  std::unique_ptr<TVazFulltextResult> FFulltextResult;
  std::vector<int16_t> FSearchColumns;
  bool FSearched = false;
};

// Runs the search of every full-text predicate it meets, so that their
// evaluation finds the hits, or with a list given notes them there in the
// order met instead; a full-text rank raises error 52.
class TVazFulltextVisitor : public TVazSyntaxNodeVisitor {
 public:
  TVazFulltextVisitor() : TVazSyntaxNodeVisitor(kKinds) {}
  explicit TVazFulltextVisitor(std::vector<TVazSqlFulltextPredicate*>* found)
      : TVazSyntaxNodeVisitor(kKinds), FFound(found) {}
  bool PerformOperation(TObject* node) override;

 private:
  static constexpr uint8_t kKinds = snkBooleanFactor | snkFunction;
  std::vector<TVazSqlFulltextPredicate*>* FFound = nullptr;  // not owned
};

// Walks a query and notes whether it reads an outer reference; sub-query
// predicates are not entered.
class TVazCheckCorrelatedVisitor : public TVazSyntaxNodeVisitor {
 public:
  TVazCheckCorrelatedVisitor() : TVazSyntaxNodeVisitor(snkBooleanFactor | snkFactor | snkSimpleFactor) {}
  bool PerformOperation(TObject* node) override;
  bool IsCorrelated() const { return FIsCorrelated; }

 private:
  bool FIsCorrelated = false;
};

// Replaces an alias of the enclosing statement in every condition it meets.
class TVazReplaceOuterAliasVisitor : public TVazSyntaxNodeVisitor {
 public:
  TVazReplaceOuterAliasVisitor(std::u16string alias_name, std::u16string internal_name)
      : TVazSyntaxNodeVisitor(snkSearchCondition | snkQuery),
        FAliasName(std::move(alias_name)),
        FInternalName(std::move(internal_name)) {}
  bool PerformOperation(TObject* node) override;

 private:
  std::u16string FAliasName;
  std::u16string FInternalName;
};

}  // namespace vaz
