/*
 * Supplies what SQL statements have in common: table lists, preparation, column lookup and outer
 * references, plus helpers that quote names and join lists. An outer reference ties a variable
 * used by a sub-query to a column of this statement. AddOuterReference creates it, and
 * UpdateOuterReferences later copies the current record's value into the variable and notifies the
 * sub-query if it changed. Both need FContext, which PrepareWhere stores, and return without
 * effect while it is null.
 */
#include "engine/languages/sql_command.h"

#include <utility>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/data_type.h"
#include "engine/catalog/accessor.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_variable.h"
#include "engine/storage/relation.h"

namespace vaz {

void RaiseSqlCommandError(int16_t code, const FormatArgs& args) { throw ESqlCommand(code, args); }

// ---- outer references ----------------------------------------------------------------------

TSqlOuterReference::TSqlOuterReference(TVazSqlQuery* sub_query, TVazSqlVariable* variable, TVazRltnIdx rltn_idx,
                                       int16_t field_no)
    : FSubQuery(sub_query), FRltnIdx(rltn_idx), FFieldNo(field_no), FVariable(variable) {}

TSqlOuterReference::~TSqlOuterReference() = default;

// ---- the statement base ----------------------------------------------------------------------

TVazSqlCommand::TVazSqlCommand(TVazCatalog* catalog) : FCatalog(catalog) {}

TVazSqlCommand::~TVazSqlCommand() = default;

// The name is quoted so that a comma or quote inside it survives when LookupColumn splits the list
// again.
std::u16string TVazSqlCommand::GetTableList() const { return QuotedListItem(FTableName); }

// One empty quoted item, matching the single table in GetTableList.
std::u16string TVazSqlCommand::GetAliasList() const { return QuotedListItem(u""); }

bool TVazSqlCommand::IsTableUsed(std::u16string_view table_name) const {
  return TVazCatalog::IsTableNameEqual(table_name, FTableName);
}

void TVazSqlCommand::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) { visitor.Visit(this, snkOther); }

// The base resolves no outer names: it answers false and leaves the variable untouched.
bool TVazSqlCommand::CheckForOuterReference(TVazSqlQuery*, const std::u16string&, TVazSqlVariable*&) {
  return false;
}

void TVazSqlCommand::PreparePhase1(TRazContext*, TVazPrepareOptions, const TCheckForOuterReferenceEvent&) {}

void TVazSqlCommand::PreparePhase2(TRazContext*, TVazPrepareOptions, const TCheckForOuterReferenceEvent&) {
  FIsPrepared = true;
}

void TVazSqlCommand::GetVazColumnType(const std::u16string& column_name, int16_t& column_type) const {
  int16_t field_no = 0;
  TVazRltnIdx rltn_idx = 0;
  // When the lookup fails, column_type keeps the value it came in with, so the caller should set
  // it beforehand.
  if (!LookupColumn(FCatalog, column_name, GetTableList(), field_no, rltn_idx)) return;
  column_type = FCatalog->GetRelation(rltn_idx)->GetDataType(field_no);
}

bool TVazSqlCommand::LookupColumn(TVazCatalog* catalog, const std::u16string& column_name,
                                  const std::u16string& table_list, int16_t& field_no, TVazRltnIdx& rltn_idx) {
  field_no = 0;
  rltn_idx = 0;
  if (catalog == nullptr) return false;
  std::u16string name = column_name;
  // Braces around the whole name go first, then the split is made at the first dot: {Orders.Id}
  // becomes table Orders and column Id, while a.b.c becomes table a and column b.c.
  if (name.size() >= 2 && name.front() == u'{' && name.back() == u'}') name = name.substr(1, name.size() - 2);
  std::u16string table_part;
  const size_t dot = name.find(u'.');
  if (dot != std::u16string::npos) {
    table_part = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  // The column of one relation; a name that is no open relation has none.
  auto find_in = [&](const std::u16string& table) {
    // Both output parameters are overwritten on every try, even one that fails. After a false
    // return rltn_idx may still name a relation that was searched, so neither is meaningful then.
    rltn_idx = catalog->FindRltnIdx(table);
    TVazRelation* relation = rltn_idx > 0 ? catalog->GetRelation(rltn_idx) : nullptr;
    field_no = relation != nullptr ? relation->FindColumn(name, false) : 0;
    return field_no > 0;
  };
  const std::vector<std::u16string> tables = CommaTextToList(table_list);
  // A qualified name must match a table of the list, and then only that relation is searched;
  // there is no fallback to the other tables.
  if (!table_part.empty()) {
    for (const std::u16string& table : tables)
      if (CollateCompareText(table, table_part) == 0) return find_in(table_part);
    return false;
  }
  // An unqualified name goes to the first table in list order that has the column. If A and B both
  // have Id, the list A,B finds A's, and the ambiguity is not reported.
  for (const std::u16string& table : tables)
    if (!table.empty() && find_in(table)) return true;
  return false;
}

bool TVazSqlCommand::AddOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                                       TVazSqlVariable*& variable) {
  if (FCatalog == nullptr || FContext == nullptr || FContext->AccessorSet() == nullptr) return false;
  TVazRltnIdx rltn_idx = 0;
  int16_t field_no = 0;
  // The search covers just the relations in the context's accessor set, so a column of any other
  // open table is not accepted as an outer reference.
  if (!FCatalog->FindField(column_name, FContext->AccessorSet()->RltnIdxSet(), false, rltn_idx, field_no))
    return false;
  const TVazColumnDef* column = FCatalog->GetRelation(rltn_idx)->GetColumnDef(field_no);
  auto reference = std::make_unique<TSqlOuterReference>(
      source, new TVazSqlVariable(column_name, TVazDataType::GetVariableType(column->DataType)), rltn_idx, field_no);
  // The pointer is fetched before the move, which leaves reference empty. It stays valid when the
  // vector grows, because the vector moves the unique_ptr and not the object behind it. Each
  // successful call adds a new entry, even for a column already referenced.
  variable = reference->Variable();
  FOuterReferences.push_back(std::move(reference));
  return true;
}

void TVazSqlCommand::UpdateOuterReferences() {
  TVazAccessorSet* accessors = FContext != nullptr ? FContext->AccessorSet() : nullptr;
  if (accessors == nullptr) return;
  for (const auto& reference : FOuterReferences) {
    TVazAccessor* accessor = accessors->GetAccessor(reference->RltnIdx());
    TVazSqlVariable* variable = reference->Variable();
    if (accessor == nullptr || variable->DataType() == nullptr) continue;
    const TVazDataType* data_type = variable->DataType();
    TOwnedValue current;
    current.type = data_type;
    CheckVazResult(accessor->GetValue(reference->FieldNo(), current.value, data_type));
    // A variable that has no value yet counts as changed and is not compared. If it starts empty
    // and the outer records give 5, 5, 7, the sub-query is notified for the first and third only.
    const bool changed = TVazDataType::IsEmpty(variable->Value()) ||
                         TVazDataType::Compare(current.value, variable->Value(), data_type, data_type, {}) != kCmpEqual;
    if (!changed) continue;
    // The new value must be in the variable before the sub-query is told, so that whatever it
    // recalculates sees the current record.
    variable->SetValue(current.value, data_type);
    if (reference->SubQuery() != nullptr) reference->SubQuery()->OuterReferenceModified();
  }
}

void TVazSqlCommand::PrepareWhere(TVazSearchCondition* condition, TRazContext* context, TVazPrepareOptions options,
                                  const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // The context is stored before the condition is prepared, because AddOuterReference refuses to
  // work without it and the callback may lead there. A statement without a condition still counts
  // as prepared.
  FContext = context;
  if (condition != nullptr) condition->Prepare(context, options, outer_reference_callback);
  FIsPrepared = true;
}

// ---- helpers ------------------------------------------------------------------------------------

std::u16string QuotedListItem(std::u16string_view name) {
  std::u16string text = u"\"";
  for (char16_t c : name) {
    // An inner quote is doubled, so a"b becomes "a""b".
    if (c == u'"') text += u'"';
    text += c;
  }
  return text + u"\"";
}

std::u16string JoinLists(const std::vector<std::u16string>& lists) {
  std::u16string text;
  for (const std::u16string& list : lists) {
    // Empty lists are skipped so that they leave no stray comma: A, an empty list and B give A,B.
    if (list.empty()) continue;
    if (!text.empty()) text += u',';
    text += list;
  }
  return text;
}

std::u16string SqlNameText(std::u16string_view name) {
  // The parser itself decides whether a name can stand unquoted: it must read as one identifier
  // equal to the whole name, with nothing after it. Customer stays as it is, while Order Items
  // comes back in quotes because no single identifier covers it. A name the parser rejects with an
  // engine error is quoted too.
  bool plain = false;
  try {
    TSqlParser parser;
    parser.SetStatementText(std::u16string(name));
    parser.InitParsing(nullptr);
    plain = parser.LastTokenType() == sqltIdentifier && parser.LastTokenString() == name;
    if (plain) {
      parser.NextToken();
      plain = parser.LastTokenType() == sqltEndOfStatement;
    }
  } catch (const EVazEngine&) {
    plain = false;
  }
  return plain ? std::u16string(name) : QuotedListItem(name);
}

}  // namespace vaz
