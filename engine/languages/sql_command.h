// The base of every statement tree, the error that statement and expression
// trees raise while they are prepared or written back, and the outer
// references through which a correlated sub-query reads the current row of
// the statement that encloses it.
//
// A statement text holds one or more statements; the parser turns each into
// one tree (a query, a write statement or a definition statement). The
// execution layer optimizes a tree once, prepares it in two phases and asks
// it for its tables, its text and its column types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_expressions.h"

namespace vaz {

class TRazContext;
class TVazCatalog;
class TVazSqlQuery;
class TVazSqlVariable;

// An error of a statement or expression tree while it is prepared or
// written back: the engine's message text for the code.
class ESqlCommand : public EVazEngine {
 public:
  using EVazEngine::EVazEngine;
};

// Raises ESqlCommand with the message text of `code` formatted with `args`.
[[noreturn]] void RaiseSqlCommandError(int16_t code, const FormatArgs& args);

// One column of the enclosing statement that a sub-query reads: the
// variable (owned here) carries the column's value of the current row.
class TSqlOuterReference : public TObject {
 public:
  // Takes ownership of the variable.
  TSqlOuterReference(TVazSqlQuery* sub_query, TVazSqlVariable* variable, TVazRltnIdx rltn_idx, int16_t field_no);
  ~TSqlOuterReference() override;
  TSqlOuterReference(const TSqlOuterReference&) = delete;
  TSqlOuterReference& operator=(const TSqlOuterReference&) = delete;

  TVazSqlQuery* SubQuery() const { return FSubQuery; }
  TVazSqlVariable* Variable() const { return FVariable.get(); }
  TVazRltnIdx RltnIdx() const { return FRltnIdx; }
  int16_t FieldNo() const { return FFieldNo; }
  void UpdateValueIfNeeded() {}

 private:
  TVazSqlQuery* FSubQuery;  // not owned
  TVazRltnIdx FRltnIdx;
  int16_t FFieldNo;
  std::unique_ptr<TVazSqlVariable> FVariable;
};

class TVazSqlCommand : public TObject {
 public:
  // Stores the catalog (nil allowed while only the text is of interest);
  // no outer references, not prepared.
  explicit TVazSqlCommand(TVazCatalog* catalog);
  ~TVazSqlCommand() override;
  TVazSqlCommand(const TVazSqlCommand&) = delete;
  TVazSqlCommand& operator=(const TVazSqlCommand&) = delete;

  TVazCatalog* Catalog() const { return FCatalog; }
  TRazContext* Context() const { return FContext; }
  void SetContext(TRazContext* context) { FContext = context; }
  const std::u16string& TableName() const { return FTableName; }
  void SetTableName(std::u16string table_name) { FTableName = std::move(table_name); }
  bool IsPrepared() const { return FIsPrepared; }
  int32_t OuterReferenceCount() const { return static_cast<int32_t>(FOuterReferences.size()); }
  TSqlOuterReference* GetOuterReference(int32_t index) const {
    return FOuterReferences.at(static_cast<size_t>(index)).get();
  }

  // The tables the statement works on, a comma text of double-quoted
  // names; here the table name alone.
  virtual std::u16string GetTableList() const;
  // The aliases in the same order; here one empty item.
  virtual std::u16string GetAliasList() const;
  // The statement written back as SQL text.
  virtual std::u16string GetSqlText() const = 0;
  // The statement works on a table of that name (catalog name comparison).
  virtual bool IsTableUsed(std::u16string_view table_name) const;
  // The visitor sees the statement itself (and, in the heirs, its parts).
  virtual void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  // A sub-query asks for a column it cannot resolve; false here.
  virtual bool CheckForOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                                      TVazSqlVariable*& variable);
  virtual void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                             const TCheckForOuterReferenceEvent& outer_reference_callback);
  // Marks the statement prepared.
  virtual void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                             const TCheckForOuterReferenceEvent& outer_reference_callback);
  // The column type of a column of the statement's tables; column_type is
  // left as it is when no table has the column.
  virtual void GetVazColumnType(const std::u16string& column_name, int16_t& column_type) const;
  virtual void Optimize() {}

  // Reads the current value of every outer reference's column through the
  // context; a value that differs from the variable's (a null on either
  // side counts as different) is taken over and its sub-query marked for
  // recalculation.
  void UpdateOuterReferences();

  // Finds a column in the relations a comma text of table names names
  // ("t.c" only in t; "{...}" braces dropped). A name that names no open
  // relation of the catalog is skipped.
  static bool LookupColumn(TVazCatalog* catalog, const std::u16string& column_name, const std::u16string& table_list,
                           int16_t& field_no, TVazRltnIdx& rltn_idx);

 protected:
  // Finds the column among the relations of the context and, when found,
  // records an outer reference of `source` to it; the new variable goes to
  // `variable`.
  bool AddOuterReference(TVazSqlQuery* source, const std::u16string& column_name, TVazSqlVariable*& variable);
  // The second phase of a write statement: the context is stored, the WHERE
  // condition (nil for none) prepared, the statement marked prepared.
  void PrepareWhere(TVazSearchCondition* condition, TRazContext* context, TVazPrepareOptions options,
                    const TCheckForOuterReferenceEvent& outer_reference_callback);

  TVazCatalog* FCatalog;     // not owned
  TRazContext* FContext = nullptr;  // not owned
  std::u16string FTableName;
  std::vector<std::unique_ptr<TSqlOuterReference>> FOuterReferences;
  bool FIsPrepared = false;
};

// ---- helpers of the statement trees ----

// A name in double quotes, inner quotes doubled.
std::u16string QuotedListItem(std::u16string_view name);
// Joins comma texts with ",", leaving out empty ones.
std::u16string JoinLists(const std::vector<std::u16string>& lists);
// A table or column name as it is written back in a statement: plain when
// it reads back as one plain name, else in double quotes.
std::u16string SqlNameText(std::u16string_view name);

}  // namespace vaz
