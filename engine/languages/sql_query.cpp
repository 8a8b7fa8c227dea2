/*
 * Holds the syntax tree of a SQL query and the operations on it: copying, printing as SQL text,
 * alias replacement, simplification and preparation. A query owns a table expression, which chains
 * terms by UNION or EXCEPT; a term chains primitives by INTERSECT, and a primitive is a SELECT
 * block, a named table or a nested table expression. Requests start at the query and pass down
 * this tree, while name lists and texts are assembled on the way back up. Preparation runs in two
 * phases: phase 1 replaces aliases and prepares the select elements, phase 2 prepares the join,
 * WHERE and HAVING conditions. The query also keeps the flags that tell whether it reads a row of
 * an enclosing query and whether its result must be computed again.
 */
#include "engine/languages/sql_query.h"

#include <algorithm>
#include <utility>

#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/named_defs.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_subquery_predicates.h"

namespace vaz {

namespace {

// Deep copy of an optional child node. A null source stays null, so copy constructors can pass
// optional parts without testing them first, and the clone is owned by the returned pointer from
// the start.
template <typename T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& source) {
  return source ? std::unique_ptr<T>(source->Clone()) : nullptr;
}

// Names are equal when the collation finds no difference, which need not mean that their
// characters are identical. Alias matching in SELECT blocks and in ORDER BY goes through here so
// that both follow the same rule.
bool SameName(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// The first item of a comma text without its quotes; empty for none.
std::u16string FirstListItem(const std::u16string& list) {
  const std::vector<std::u16string> items = CommaTextToList(list);
  return items.empty() ? std::u16string() : items.front();
}

// Pairs of internal names and aliases of two comma texts of equal order.
TVazAliasPairs ZipAliasPairs(const std::u16string& internal_names, const std::u16string& aliases) {
  // The pairing is purely by position, so both texts must come from walks that visit the tables in
  // the same order. Internal names "Orders,Items" with aliases "o,i" give (Orders, o) and (Items,
  // i). If one list is shorter, the surplus names of the other are dropped.
  const std::vector<std::u16string> internal = CommaTextToList(internal_names);
  const std::vector<std::u16string> alias = CommaTextToList(aliases);
  TVazAliasPairs pairs;
  for (size_t i = 0; i < internal.size() && i < alias.size(); ++i) pairs.emplace_back(internal[i], alias[i]);
  return pairs;
}

}  // namespace

// ---- sort specifications ---------------------------------------------------------------------

TVazSqlSortSpecificationList::TVazSqlSortSpecificationList(const TVazSqlSortSpecificationList& source)
    : TObject() {
  // Each item is copied into a new object, so changing a specification in the copy leaves the
  // source list alone.
  for (const auto& item : source.FSortSpecifications)
    FSortSpecifications.push_back(std::make_unique<TVazSqlSortSpecification>(*item));
}

// GetItem is called for its handling of the index alone and its result is dropped. It has to come
// first, because erase on a vector does no range check of its own.
void TVazSqlSortSpecificationList::DeleteAt(int32_t index) {
  (void)GetItem(index);
  FSortSpecifications.erase(FSortSpecifications.begin() + index);
}

// Hands the item over to the caller. The pointer is moved out before the slot is erased; erasing
// first would destroy the object that is to be returned. Later items move down by one index.
std::unique_ptr<TVazSqlSortSpecification> TVazSqlSortSpecificationList::RemoveAt(int32_t index) {
  (void)GetItem(index);
  std::unique_ptr<TVazSqlSortSpecification> item = std::move(FSortSpecifications[static_cast<size_t>(index)]);
  FSortSpecifications.erase(FSortSpecifications.begin() + index);
  return item;
}

// Gives the list in the form used after ORDER BY. An ascending Name followed by a descending Date
// becomes "[Name], [Date] DESC"; ascending order is left unmarked because it is the default in
// SQL.
std::u16string TVazSqlSortSpecificationList::GetSqlText() const {
  std::u16string text;
  for (const auto& item : FSortSpecifications) {
    if (!text.empty()) text += u", ";
    text += u"[" + item->ColumnNameOrIdx() + u"]";
    if (!item->Asc()) text += u" DESC";
  }
  return text;
}

// Same order of items as GetSqlText, but the direction is a prefix here: an ascending Name and a
// descending Date become "${Name}, -${Date}".
std::u16string TVazSqlSortSpecificationList::GetVazText() const {
  std::u16string text;
  for (const auto& item : FSortSpecifications) {
    if (!text.empty()) text += u", ";
    if (!item->Asc()) text += u"-";
    text += u"${" + item->ColumnNameOrIdx() + u"}";
  }
  return text;
}

// ---- select elements -------------------------------------------------------------------------

TVazSqlSelectElement::TVazSqlSelectElement(std::u16string table_name, TVazExpression* scalar_expression)
    : FTableName(std::move(table_name)), FScalarExpression(scalar_expression) {}

// The scalar expression is cloned, so each element owns its own tree and an alias replacement in
// one does not reach the other.
TVazSqlSelectElement::TVazSqlSelectElement(const TVazSqlSelectElement& source)
    : TObject(), FTableName(source.FTableName), FScalarExpression(CloneOf(source.FScalarExpression)) {}

TVazSqlSelectElement::~TVazSqlSelectElement() = default;

// An element without an expression is an asterisk. With an empty table name it prints as "*", with
// a table name as that name followed by ".*".
std::u16string TVazSqlSelectElement::SqlText() const {
  if (FScalarExpression) return FScalarExpression->SqlText();
  return FTableName.empty() ? u"*" : SqlNameText(FTableName) + u".*";
}

// ---- FROM elements ---------------------------------------------------------------------------

TVazSqlTableReference::TVazSqlTableReference(std::u16string table_name)
    : FTableAlias(table_name), FTableName(std::move(table_name)) {}

// Builds a join node that takes ownership of its left side. The right side and the search
// condition are still null afterwards and are filled in separately, which is why many methods test
// them before use. Table name and alias stay empty on such a node.
TVazSqlTableReference::TVazSqlTableReference(TVazSqlTableReference* left, TVazJoinType join_type)
    : FIsJoinedTable(true), FJoinType(join_type), FSqlTableReferenceLeft(left) {}

// Copies the whole subtree: cloning the left and right sides comes back to this constructor for
// every node below, and the join condition is cloned with them.
TVazSqlTableReference::TVazSqlTableReference(const TVazSqlTableReference& source)
    : TObject(),
      FIsJoinedTable(source.FIsJoinedTable),
      FTableAlias(source.FTableAlias),
      FInternalName(source.FInternalName),
      FTableName(source.FTableName),
      FJoinType(source.FJoinType),
      FSqlTableReferenceLeft(CloneOf(source.FSqlTableReferenceLeft)),
      FSqlTableReferenceRight(CloneOf(source.FSqlTableReferenceRight)),
      FSearchCondition(CloneOf(source.FSearchCondition)) {}

TVazSqlTableReference::~TVazSqlTableReference() = default;

// A leaf contributes its internal name, a join node the lists of its two sides, left before right.
// GetAliasList and GetInternalNameList walk in the same order, and pairing names by position
// depends on that.
std::u16string TVazSqlTableReference::GetTableList() const {
  if (!FIsJoinedTable) return QuotedListItem(InternalName());
  return JoinLists({FSqlTableReferenceLeft ? FSqlTableReferenceLeft->GetTableList() : std::u16string(),
                    FSqlTableReferenceRight ? FSqlTableReferenceRight->GetTableList() : std::u16string()});
}

// The aliases come out leaf by leaf from left to right. For a join of Orders o with Items i the
// list holds o and then i, matching the positions in GetInternalNameList.
std::u16string TVazSqlTableReference::GetAliasList() const {
  if (!FIsJoinedTable) return QuotedListItem(FTableAlias);
  return JoinLists({FSqlTableReferenceLeft ? FSqlTableReferenceLeft->GetAliasList() : std::u16string(),
                    FSqlTableReferenceRight ? FSqlTableReferenceRight->GetAliasList() : std::u16string()});
}

std::u16string TVazSqlTableReference::GetInternalNameList() const {
  if (!FIsJoinedTable) return QuotedListItem(InternalName());
  return JoinLists({FSqlTableReferenceLeft ? FSqlTableReferenceLeft->GetInternalNameList() : std::u16string(),
                    FSqlTableReferenceRight ? FSqlTableReferenceRight->GetInternalNameList() : std::u16string()});
}

// Appends to the pairs that are already there and clears nothing, so a caller can collect several
// FROM items into one vector.
void TVazSqlTableReference::GetAliasPairs(TVazAliasPairs& pairs) const {
  ForEachAliasPair(
      [&pairs](const std::u16string& internal_name, const std::u16string& alias) { pairs.emplace_back(internal_name, alias); });
}

// A leaf prints its table name; a join prints left side, join words, right side and then the ON
// clause if it has a condition. The left side of a join node must be set, since it is used without
// a test, whereas a missing right side prints as nothing.
std::u16string TVazSqlTableReference::GetSqlText() const {
  std::u16string text;
  if (!FIsJoinedTable) {
    text = SqlNameText(FTableName);
  } else {
    // Indexed directly by the join type, so the order of the words has to follow the values of
    // TVazJoinType. A new join type needs an entry here and a letter in EasyText.
    static constexpr const char16_t* kJoinWords[] = {u"",          u"CROSS JOIN",      u"INNER JOIN",
                                                     u"LEFT OUTER JOIN", u"RIGHT OUTER JOIN", u"FULL OUTER JOIN"};
    text = FSqlTableReferenceLeft->GetSqlText() + u" " + kJoinWords[FJoinType] + u" " +
           (FSqlTableReferenceRight ? FSqlTableReferenceRight->GetSqlText() : std::u16string()) + u"\n\r";
    if (FSearchCondition) text += u"ON (" + FSearchCondition->SqlText() + u")";
  }
  // A leaf starts with its alias equal to its table name, so equality means that no alias was
  // given and none is printed. On a join node both are normally empty and the test adds nothing.
  if (FTableAlias != FTableName) text += u" " + SqlNameText(FTableAlias);
  return text;
}

// Gives the compact join notation. For an inner join of Orders and Items on Orders.Id =
// Items.OrderId, with operands whose RazText reads the same, the result is
// "Orders,IOrders[Orders.Id]=IItems[Items.OrderId]". Chained joins repeat the pattern, since the
// text of the left side is put in front.
std::u16string TVazSqlTableReference::EasyText() const {
  if (!FIsJoinedTable) return InternalName();
  const std::u16string left_text = FSqlTableReferenceLeft->EasyText();
  // Without a condition there is nothing to link, so the tables are just listed with a comma, as
  // in "Orders,Items".
  if (!FSearchCondition) return left_text + u"," + (FSqlTableReferenceRight ? FSqlTableReferenceRight->EasyText() : u"");
  const TVazBooleanFactor* factor =
      FSearchCondition->BooleanTerm() != nullptr ? FSearchCondition->BooleanTerm()->BooleanFactor() : nullptr;
  // The notation can only express a comparison by equality with an operand on each side. Anything
  // else raises an error that names "=" and the operator found, or an empty text when there is no
  // factor. The code below relies on both operands being present.
  if (factor == nullptr || factor->ComparisonOperator() != tcoEqual || !factor->ExpressionLeft() ||
      !factor->ExpressionRight())
    RaiseSqlCommandError(56, FormatArgs{FormatArg(std::u16string(u"=")),
                                        FormatArg(factor != nullptr ? TSqlParser::FindComparisonString(
                                                                          factor->ComparisonOperator())
                                                                    : std::u16string())});
  const TVazExpression* first = factor->ExpressionLeft();
  const TVazExpression* second = factor->ExpressionRight();
  // Each side of the equality has to belong to exactly one table. An empty list means the operand
  // names no table, for example a constant, and a comma means it mixes several; neither can be
  // attached to one end of the link.
  for (const TVazExpression* operand : {first, second}) {
    const std::u16string tables = operand->InvolvedTables();
    if (tables.empty() || tables.find(u',') != std::u16string::npos) RaiseSqlCommandError(151, FormatArgs{});
  }
  // When the left side is itself a join, the link starts at that join's right table. For (A JOIN
  // B) JOIN C the left table is therefore B and the right table C, which makes the text a chain
  // from table to table.
  const TVazSqlTableReference* left_side = FSqlTableReferenceLeft.get();
  const std::u16string left_table =
      left_side->IsJoinedTable() && left_side->Right() != nullptr ? left_side->Right()->TableName() : left_side->TableName();
  const std::u16string right_table = FSqlTableReferenceRight ? FSqlTableReferenceRight->TableName() : u"";
  // The condition may be written either way round. If the first operand does not mention the left
  // table followed by a dot, the operands change places, so C.x = B.y in the example above is
  // written with B.y first.
  if (first->RazText().find(left_table + u".") == std::u16string::npos) std::swap(first, second);
  static constexpr char16_t kLetters[] = {u'X', u'C', u'I', u'L', u'R', u'F'};
  // The letter is picked by the join type in the same order as the join words in GetSqlText. A
  // value beyond the full outer join falls back to X instead of reading past the array.
  const char16_t letter = FJoinType <= tjtFullOuterJoin ? kLetters[FJoinType] : u'X';
  // An operand that carries an inner expression gets parentheses within its brackets, "[(...)]",
  // while a plain one is written as "[...]".
  auto operand_text = [](const TVazExpression* operand) {
    return operand->Expression() != nullptr ? u"[(" + operand->RazText() + u")]" : u"[" + operand->RazText() + u"]";
  };
  return left_text + u"," + letter + left_table + operand_text(first) + u"=" + letter + right_table +
         operand_text(second);
}

// Exchanges the two sides without changing the meaning of the join. A LEFT OUTER JOIN B keeps all
// rows of A, and so does B RIGHT OUTER JOIN A, hence the change of type. Cross, inner and full
// outer joins are symmetric and keep theirs. The condition can stay as it is, because its operands
// name their tables.
void TVazSqlTableReference::Swap() {
  std::swap(FSqlTableReferenceLeft, FSqlTableReferenceRight);
  if (FJoinType == tjtLeftOuterJoin) {
    FJoinType = tjtRightOuterJoin;
  } else if (FJoinType == tjtRightOuterJoin) {
    FJoinType = tjtLeftOuterJoin;
  }
}

// A leaf answers to its table name, its internal name and its alias alike, compared by the
// catalog's rule for table names. A join contains the name if either side does.
bool TVazSqlTableReference::ContainsTableName(std::u16string_view table_name) const {
  if (!FIsJoinedTable)
    return TVazCatalog::IsTableNameEqual(table_name, FTableName) ||
           TVazCatalog::IsTableNameEqual(table_name, InternalName()) ||
           TVazCatalog::IsTableNameEqual(table_name, FTableAlias);
  return (FSqlTableReferenceLeft && FSqlTableReferenceLeft->ContainsTableName(table_name)) ||
         (FSqlTableReferenceRight && FSqlTableReferenceRight->ContainsTableName(table_name));
}

// Only the conditions of the joins are rewritten. The leaves keep their own alias and internal
// name, so the alias pairs can still be read while replacements are going on.
void TVazSqlTableReference::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->ReplaceAlias(alias, internal_name);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->ReplaceAlias(alias, internal_name);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(alias, internal_name);
}

// Passes the visitor to both sides first and to the condition last. The node itself is not
// reported to the visitor, unlike the table terms and expressions further down.
void TVazSqlTableReference::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->TraverseDepthFirst(visitor);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->TraverseDepthFirst(visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
}

// Just walks the join tree. Join conditions are left for phase 2, when phase 1 has been through
// the whole FROM clause.
void TVazSqlTableReference::PreparePhase1(TRazContext* context, TVazPrepareOptions options) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->PreparePhase1(context, options);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->PreparePhase1(context, options);
}

// Works from the bottom up: the conditions of the joins on both sides are prepared before the
// condition that links them.
void TVazSqlTableReference::PreparePhase2(TRazContext* context, TVazPrepareOptions options) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->PreparePhase2(context, options);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->PreparePhase2(context, options);
  if (FSearchCondition) FSearchCondition->Prepare(context, options);
}

// Numbers the leaves from left to right, starting at the counter's value. Join nodes take no
// number. The counter is shared by reference and advances at every leaf that is passed, so the
// right side continues where the left side stopped.
TVazSqlTableReference* TVazSqlTableReference::FindBySequenceNo(int32_t sequence_no, int32_t& counter) {
  if (!FIsJoinedTable) return counter++ == sequence_no ? this : nullptr;
  if (FSqlTableReferenceLeft)
    if (TVazSqlTableReference* found = FSqlTableReferenceLeft->FindBySequenceNo(sequence_no, counter)) return found;
  return FSqlTableReferenceRight ? FSqlTableReferenceRight->FindBySequenceNo(sequence_no, counter) : nullptr;
}

// Items are cloned one by one, so the new list owns separate join trees.
TVazSqlTableReferenceList::TVazSqlTableReferenceList(const TVazSqlTableReferenceList& source) : TObject() {
  for (const auto& item : source.FTableReferences) FTableReferences.emplace_back(item->Clone());
}

// The counter runs on across the list items. For FROM A JOIN B, C the numbers are A = 0, B = 1 and
// C = 2, although the list has only two items. A negative number or one past the last table gives
// null.
TVazSqlTableReference* TVazSqlTableReferenceList::FindTableReferenceBySequenceNo(int32_t sequence_no) const {
  int32_t counter = 0;
  for (const auto& item : FTableReferences)
    if (TVazSqlTableReference* found = item->FindBySequenceNo(sequence_no, counter)) return found;
  return nullptr;
}

// ---- simple primitives -----------------------------------------------------------------------

TVazSqlTableSimplePrimitive::TVazSqlTableSimplePrimitive(std::u16string table_name, std::u16string alias_name)
    : FTableName(std::move(table_name)), FAliasName(std::move(alias_name)) {}

// The second form of the primitive: it owns a nested table expression and its table name stays
// empty. The other methods tell the two forms apart by that empty name.
TVazSqlTableSimplePrimitive::TVazSqlTableSimplePrimitive(TVazSqlTableExpression* table_expression)
    : FTableExpression(table_expression) {}

TVazSqlTableSimplePrimitive::TVazSqlTableSimplePrimitive(const TVazSqlTableSimplePrimitive& source)
    : TVazSqlTablePrimitive(), FTableName(source.FTableName) {
  if (source.FTableName.empty() && source.FTableExpression)
    FTableExpression = std::make_unique<TVazSqlTableExpression>(*source.FTableExpression);
}

TVazSqlTableSimplePrimitive::~TVazSqlTableSimplePrimitive() = default;

// Takes ownership of the new expression and gives the old one to the caller. Passing null just
// detaches it, which is how TVazSqlTableExpression::Optimize gets hold of the nested expression.
std::unique_ptr<TVazSqlTableExpression> TVazSqlTableSimplePrimitive::ReplaceTableExpression(
    TVazSqlTableExpression* table_expression) {
  std::unique_ptr<TVazSqlTableExpression> old = std::move(FTableExpression);
  FTableExpression.reset(table_expression);
  return old;
}

std::u16string TVazSqlTableSimplePrimitive::GetTableList() const {
  return FTableName.empty() ? std::u16string() : QuotedListItem(FTableName);
}

// A nested expression answers with the aliases of its own tables. A named table without an alias
// is listed under its table name, so it always fills one position in the list.
std::u16string TVazSqlTableSimplePrimitive::GetAliasList() const {
  if (FTableName.empty()) return FTableExpression ? FTableExpression->GetAliasList() : std::u16string();
  return QuotedListItem(FAliasName.empty() ? FTableName : FAliasName);
}

std::u16string TVazSqlTableSimplePrimitive::GetInternalNameList() const {
  if (FTableName.empty()) return FTableExpression ? FTableExpression->GetInternalNameList() : std::u16string();
  return QuotedListItem(GetInternalName());
}

// The internal name is optional; until one is set the table name stands in for it.
std::u16string TVazSqlTableSimplePrimitive::GetInternalName() const {
  return FInternalName.empty() ? FTableName : FInternalName;
}

// A named table prints in the explicit form "TABLE name", a nested expression in parentheses so
// that its set operators stay grouped.
std::u16string TVazSqlTableSimplePrimitive::GetSqlText() const {
  if (!FTableName.empty()) return u"TABLE " + SqlNameText(FTableName);
  return u"(" + (FTableExpression ? FTableExpression->GetSqlText() : std::u16string()) + u") ";
}

void TVazSqlTableSimplePrimitive::Optimize() {
  if (FTableExpression) FTableExpression->Optimize();
}

// The node is reported before its content, so a visitor meets the outer level before the nested
// one.
void TVazSqlTableSimplePrimitive::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(visitor);
}

void TVazSqlTableSimplePrimitive::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                                const TCheckForOuterReferenceEvent& outer_reference_callback) {
  if (FTableExpression) FTableExpression->PreparePhase1(context, options, outer_reference_callback);
}

void TVazSqlTableSimplePrimitive::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                                const TCheckForOuterReferenceEvent& outer_reference_callback) {
  if (FTableExpression) FTableExpression->PreparePhase2(context, options, outer_reference_callback);
}

// Only a nested expression has column references to rewrite; a named table has none.
void TVazSqlTableSimplePrimitive::ReplaceAliases() {
  if (FTableExpression) FTableExpression->ReplaceAliases();
}

// ---- SELECT blocks ---------------------------------------------------------------------------

TVazSqlSelectExpression::TVazSqlSelectExpression(TVazCatalog* catalog) : FCatalog(catalog) {}

// Copies the block with all its clauses as separate trees, so the copy can be optimized or have
// its aliases replaced alone. The catalog pointer is the exception: both blocks refer to the same
// catalog.
TVazSqlSelectExpression::TVazSqlSelectExpression(const TVazSqlSelectExpression& source)
    : TVazSqlTablePrimitive(),
      FCatalog(source.FCatalog),
      FLabelList(source.FLabelList),
      FTableReferences(source.FTableReferences),
      FSearchCondition(CloneOf(source.FSearchCondition)),
      FHavingCondition(CloneOf(source.FHavingCondition)),
      FDistinct(source.FDistinct),
      FTopCount(source.FTopCount) {
  FInternalName = source.FInternalName;
  for (const auto& element : source.FSelectElements)
    FSelectElements.push_back(std::make_unique<TVazSqlSelectElement>(*element));
  for (const auto& expression : source.FGroupByExpressions) FGroupByExpressions.emplace_back(expression->Clone());
}

TVazSqlSelectExpression::~TVazSqlSelectExpression() = default;

// The block becomes the owner of the element. A label for it has to be added afterwards, because
// labels always go to the last element.
void TVazSqlSelectExpression::AddSelectElement(TVazSqlSelectElement* element) {
  FSelectElements.emplace_back(element);
}

// Labels share the index of their elements, but the list may be shorter. With three elements and a
// label "Total" for the third only, the list grows to "", "", "Total". An empty label is not worth
// growing the list for and is ignored then; if the list already reaches the last element, the
// empty label replaces what is there.
void TVazSqlSelectExpression::AddLabelForSelectElement(std::u16string label) {
  if (FSelectElements.empty() || (label.empty() && FLabelList.size() < FSelectElements.size())) return;
  FLabelList.resize(FSelectElements.size());
  FLabelList.back() = std::move(label);
}

// A position past the end of the label list counts as unlabelled. The empty text is static because
// the method returns a reference, which must stay valid after the call.
const std::u16string& TVazSqlSelectExpression::GetLabel(int32_t index) const {
  static const std::u16string kNoLabel;
  (void)GetSelectElement(index);
  return static_cast<size_t>(index) < FLabelList.size() ? FLabelList[static_cast<size_t>(index)] : kNoLabel;
}

// Gives the element to the caller. Its label has to go as well, or every later label would belong
// to the wrong element: removing index 0 of a, b labelled "x", "y" must leave b with "y". If the
// label list ends before the index there is nothing to erase.
std::unique_ptr<TVazSqlSelectElement> TVazSqlSelectExpression::RemoveSelectElement(int32_t index) {
  (void)GetSelectElement(index);
  std::unique_ptr<TVazSqlSelectElement> element = std::move(FSelectElements[static_cast<size_t>(index)]);
  FSelectElements.erase(FSelectElements.begin() + index);
  if (static_cast<size_t>(index) < FLabelList.size()) FLabelList.erase(FLabelList.begin() + index);
  return element;
}

// A true result from the condition makes the block drop the WHERE clause altogether, so that
// GetSqlText prints none. The HAVING condition is not searched.
void TVazSqlSelectExpression::DeleteFactor(const TVazBooleanFactor* factor) {
  if (FSearchCondition && FSearchCondition->DeleteFactor(factor)) FSearchCondition.reset();
}

// Makes the given table the whole FROM clause. The WHERE condition is discarded with the old
// tables, as it may refer to them; select elements, grouping and HAVING stay unchanged.
void TVazSqlSelectExpression::ReplaceUngroupedTable(std::u16string table_name) {
  FTableReferences.Clear();
  FSearchCondition.reset();
  FTableReferences.Add(new TVazSqlTableReference(std::move(table_name)));
}

// The column is looked up among the tables of this block. If it is not found, column_type keeps
// the value it came with, so the caller has to set a default before the call.
void TVazSqlSelectExpression::GetVazColumnType(const std::u16string& column_name, int16_t& column_type) const {
  int16_t field_no = 0;
  TVazRltnIdx rltn_idx = 0;
  if (TVazSqlCommand::LookupColumn(FCatalog, column_name, GetTableList(), field_no, rltn_idx))
    column_type = FCatalog->GetRelation(rltn_idx)->GetDataType(field_no);
}

// A GROUP BY settles the question at once. Otherwise one aggregated select element is enough;
// asterisks have no expression and are passed over.
bool TVazSqlSelectExpression::GetIsAggregated() const {
  if (!FGroupByExpressions.empty()) return true;
  for (const auto& element : FSelectElements)
    if (element->ScalarExpression() != nullptr && element->ScalarExpression()->IsAggregated()) return true;
  return false;
}

TVazAliasPairs TVazSqlSelectExpression::GetAliasPairs() const {
  TVazAliasPairs pairs;
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) FTableReferences.GetItem(i)->GetAliasPairs(pairs);
  return pairs;
}

// Rewrites the alias wherever the block can refer to a table: join conditions, select elements,
// WHERE, GROUP BY and HAVING. A clause left out would keep a name that differs from the rest of
// the prepared block.
void TVazSqlSelectExpression::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i)
    FTableReferences.GetItem(i)->ReplaceAlias(alias, internal_name);
  for (const auto& element : FSelectElements) {
    // An element such as "o.*" has no expression to pass the replacement to, so its table name is
    // exchanged here. A bare asterisk names no table and stays.
    if (element->ScalarExpression() != nullptr) {
      element->ScalarExpression()->ReplaceAlias(alias, internal_name);
    } else if (element->IsQualifiedAsterisk() && SameName(element->TableName(), alias)) {
      element->SetTableName(std::u16string(internal_name));
    }
  }
  if (FSearchCondition) FSearchCondition->ReplaceAlias(alias, internal_name);
  for (const auto& expression : FGroupByExpressions) expression->ReplaceAlias(alias, internal_name);
  if (FHavingCondition) FHavingCondition->ReplaceAlias(alias, internal_name);
}

// Follows the order of the FROM clause, as the alias and internal name lists do, so equal
// positions in the three lists mean the same table.
std::u16string TVazSqlSelectExpression::GetTableList() const {
  std::vector<std::u16string> lists;
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) lists.push_back(FTableReferences.GetItem(i)->GetTableList());
  return JoinLists(lists);
}

std::u16string TVazSqlSelectExpression::GetAliasList() const {
  std::vector<std::u16string> lists;
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) lists.push_back(FTableReferences.GetItem(i)->GetAliasList());
  return JoinLists(lists);
}

std::u16string TVazSqlSelectExpression::GetInternalNameList() const {
  std::vector<std::u16string> lists;
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i)
    lists.push_back(FTableReferences.GetItem(i)->GetInternalNameList());
  return JoinLists(lists);
}

std::u16string TVazSqlSelectExpression::GetSqlText() const {
  std::u16string text = u"SELECT ";
  if (FDistinct) text += u"DISTINCT ";
  for (size_t i = 0; i < FSelectElements.size(); ++i) {
    if (i > 0) text += u", ";
    text += FSelectElements[i]->SqlText();
    // The label list can be shorter than the element list, so the index is tested before the label
    // is read.
    if (i < FLabelList.size() && !FLabelList[i].empty()) text += u" " + SqlNameText(FLabelList[i]);
  }
  text += u" FROM ";
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) {
    if (i > 0) text += u", ";
    text += FTableReferences.GetItem(i)->GetSqlText();
  }
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  // The keyword goes before the first expression and a comma before each later one, so an empty
  // list prints no GROUP BY at all.
  for (size_t i = 0; i < FGroupByExpressions.size(); ++i)
    text += (i == 0 ? u" GROUP BY " : u", ") + FGroupByExpressions[i]->SqlText();
  if (FHavingCondition) text += u" HAVING " + FHavingCondition->SqlText();
  return text;
}

// Only the conditions are simplified here. Turning a whole block into a plain table is done by
// TVazSqlTableTerm::Optimize, since the block cannot replace itself in its owner.
void TVazSqlSelectExpression::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
  if (FHavingCondition) FHavingCondition->Optimize();
}

void TVazSqlSelectExpression::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  for (const auto& element : FSelectElements)
    if (element->ScalarExpression() != nullptr) element->ScalarExpression()->TraverseDepthFirst(visitor);
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) FTableReferences.GetItem(i)->TraverseDepthFirst(visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
  if (FHavingCondition) FHavingCondition->TraverseDepthFirst(visitor);
}

// Prepares the select elements first and then lets the FROM items do their part. The outer
// reference callback is not used in this phase; the WHERE and HAVING conditions receive it in
// phase 2.
void TVazSqlSelectExpression::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                            const TCheckForOuterReferenceEvent&) {
  for (const auto& element : FSelectElements) {
    TVazExpression* expression = element->ScalarExpression();
    // An asterisk has nothing to prepare.
    if (expression == nullptr) continue;
    expression->Prepare(context, options, {});
    // Preparation must give every select expression a data type. One that still has none is
    // reported by its SQL text, and the block is not prepared further.
    if (expression->DataType() == nullptr)
      RaiseSqlCommandError(144, FormatArgs{FormatArg(expression->SqlText())});
  }
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) FTableReferences.GetItem(i)->PreparePhase1(context, options);
}

// Join conditions come before WHERE and HAVING. Only the latter two get the callback through which
// a column of an enclosing query can be found.
void TVazSqlSelectExpression::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                            const TCheckForOuterReferenceEvent& outer_reference_callback) {
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) FTableReferences.GetItem(i)->PreparePhase2(context, options);
  if (FSearchCondition) FSearchCondition->Prepare(context, options, outer_reference_callback);
  if (FHavingCondition) FHavingCondition->Prepare(context, options, outer_reference_callback);
}

void TVazSqlSelectExpression::ReplaceAliases() {
  // Replacing changes the names in the expressions alone, never a table's
  // alias or internal name: the pairs are read where they are, not copied.
  const auto replace = [this](const std::u16string& internal_name, const std::u16string& alias) {
    // When a table goes by its internal name already there is nothing to exchange, and the walk
    // through all clauses is saved.
    if (internal_name != alias) ReplaceAlias(alias, internal_name);
  };
  for (int32_t i = 0; i < FTableReferences.GetCount(); ++i) FTableReferences.GetItem(i)->ForEachAliasPair(replace);
}

// True only for a plain "SELECT * FROM table", with no DISTINCT, row limit, condition, grouping or
// HAVING, because any of these would make the result differ from the table itself. The two output
// arguments are written only in that case.
bool TVazSqlSelectExpression::IsSelectAllFromOneTable(std::u16string& table_name, std::u16string& alias) const {
  if (FSelectElements.size() != 1 || !FSelectElements[0]->IsUnqualifiedAsterisk() || FDistinct || FTopCount != 0 ||
      FTableReferences.GetCount() != 1 || FSearchCondition || !FGroupByExpressions.empty() || FHavingCondition)
    return false;
  const TVazSqlTableReference* reference = FTableReferences.GetItem(0);
  const std::u16string table_list = reference->GetTableList();
  // A single FROM item can still be a join. Its list then holds several names, as in
  // "Orders,Items", and the comma gives it away.
  if (table_list.find(u',') != std::u16string::npos) return false;
  table_name = FirstListItem(table_list);
  alias = FirstListItem(reference->GetAliasList());
  return true;
}

// ---- table terms -----------------------------------------------------------------------------

TVazSqlTableTerm::TVazSqlTableTerm(TVazSqlTablePrimitive* primitive) : FTablePrimitive(primitive) {}

TVazSqlTableTerm::TVazSqlTableTerm(const TVazSqlTableTerm& source)
    : TObject(),
      FTablePrimitive(CloneOf(source.FTablePrimitive)),
      FTableTerm(source.FTableTerm ? std::make_unique<TVazSqlTableTerm>(*source.FTableTerm) : nullptr),
      FAll(source.FAll),
      FCorrespondingFields(source.FCorrespondingFields) {}

TVazSqlTableTerm::~TVazSqlTableTerm() = default;

// The new primitive is owned by the term and the old one by the caller. Most methods use the
// primitive without a test, so a term must not be left with null here before it is used again.
std::unique_ptr<TVazSqlTablePrimitive> TVazSqlTableTerm::ReplaceTablePrimitive(TVazSqlTablePrimitive* primitive) {
  std::unique_ptr<TVazSqlTablePrimitive> old = std::move(FTablePrimitive);
  FTablePrimitive.reset(primitive);
  return old;
}

std::unique_ptr<TVazSqlTableTerm> TVazSqlTableTerm::ReplaceTableTerm(TVazSqlTableTerm* term) {
  std::unique_ptr<TVazSqlTableTerm> old = std::move(FTableTerm);
  FTableTerm.reset(term);
  return old;
}

// The primitive's tables come first and those of the INTERSECT chain after them. The alias and
// internal name lists are joined in the same order.
std::u16string TVazSqlTableTerm::GetTableList() const {
  return JoinLists({FTablePrimitive->GetTableList(), FTableTerm ? FTableTerm->GetTableList() : std::u16string()});
}

std::u16string TVazSqlTableTerm::GetAliasList() const {
  return JoinLists({FTablePrimitive->GetAliasList(), FTableTerm ? FTableTerm->GetAliasList() : std::u16string()});
}

std::u16string TVazSqlTableTerm::GetInternalNameList() const {
  return JoinLists(
      {FTablePrimitive->GetInternalNameList(), FTableTerm ? FTableTerm->GetInternalNameList() : std::u16string()});
}

// The chain nests to the right: each term prints its own primitive and leaves everything after
// INTERSECT to the next term.
std::u16string TVazSqlTableTerm::GetSqlText() const {
  std::u16string text = FTablePrimitive->GetSqlText();
  if (FTableTerm) text += u" INTERSECT " + FTableTerm->GetSqlText();
  return text;
}

// Replaces a SELECT block that only passes on one table by that table, so "SELECT * FROM Orders"
// becomes "TABLE Orders". This is done before the primitive is optimized, so the call below goes
// to the replacement.
void TVazSqlTableTerm::Optimize() {
  if (TVazSqlSelectExpression* select = FTablePrimitive ? FTablePrimitive->AsSelect() : nullptr) {
    // Name and alias are copied into local strings because assigning the new primitive destroys
    // the SELECT block they were taken from.
    std::u16string table_name;
    std::u16string alias;
    if (select->IsSelectAllFromOneTable(table_name, alias))
      FTablePrimitive = std::make_unique<TVazSqlTableSimplePrimitive>(table_name, alias);
  }
  FTablePrimitive->Optimize();
  if (FTableTerm) FTableTerm->Optimize();
}

// Reports the term, then everything in its primitive, and only then the next term of the chain.
void TVazSqlTableTerm::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  FTablePrimitive->TraverseDepthFirst(visitor);
  if (FTableTerm) FTableTerm->TraverseDepthFirst(visitor);
}

void TVazSqlTableTerm::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                     const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FTablePrimitive->PreparePhase1(context, options, outer_reference_callback);
  if (FTableTerm) FTableTerm->PreparePhase1(context, options, outer_reference_callback);
}

void TVazSqlTableTerm::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                     const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FTablePrimitive->PreparePhase2(context, options, outer_reference_callback);
  if (FTableTerm) FTableTerm->PreparePhase2(context, options, outer_reference_callback);
}

// Each operand of an INTERSECT replaces only the aliases of its own FROM clause, so the same alias
// may mean different tables in different operands.
void TVazSqlTableTerm::ReplaceAliases() {
  FTablePrimitive->ReplaceAliases();
  if (FTableTerm) FTableTerm->ReplaceAliases();
}

// ---- table expressions -----------------------------------------------------------------------

TVazSqlTableExpression::TVazSqlTableExpression(TVazSqlTableTerm* term) : FTableTerm(term) {}

// A table expression has at least one term, so that is copied without a test; the second operand
// exists only after UNION or EXCEPT.
TVazSqlTableExpression::TVazSqlTableExpression(const TVazSqlTableExpression& source)
    : TObject(),
      FTableTerm(std::make_unique<TVazSqlTableTerm>(*source.FTableTerm)),
      FTableExpression(source.FTableExpression ? std::make_unique<TVazSqlTableExpression>(*source.FTableExpression)
                                               : nullptr),
      FIsUnion(source.FIsUnion),
      FAll(source.FAll),
      FCorrespondingFields(source.FCorrespondingFields) {}

TVazSqlTableExpression::~TVazSqlTableExpression() = default;

// Exchanges the second operand of UNION or EXCEPT. Ownership of the old one goes to the caller,
// and null removes the operand.
std::unique_ptr<TVazSqlTableExpression> TVazSqlTableExpression::ReplaceTableExpression(
    TVazSqlTableExpression* expression) {
  std::unique_ptr<TVazSqlTableExpression> old = std::move(FTableExpression);
  FTableExpression.reset(expression);
  return old;
}

// Ownership works as in ReplaceTableExpression, but the term is not optional: every walk through
// the expression uses it untested.
std::unique_ptr<TVazSqlTableTerm> TVazSqlTableExpression::ReplaceTableTerm(TVazSqlTableTerm* term) {
  std::unique_ptr<TVazSqlTableTerm> old = std::move(FTableTerm);
  FTableTerm.reset(term);
  return old;
}

// Gives the SELECT block only if the expression consists of nothing else. UNION, EXCEPT and
// INTERSECT give null because no single block stands for the result. The pointer still belongs to
// the tree.
TVazSqlSelectExpression* TVazSqlTableExpression::GetSelect() const {
  if (FTableExpression || FTableTerm->TableTerm()) return nullptr;
  TVazSqlTablePrimitive* primitive = FTableTerm->TablePrimitive();
  return primitive != nullptr ? primitive->AsSelect() : nullptr;
}

std::u16string TVazSqlTableExpression::GetTableList() const {
  return JoinLists({FTableTerm->GetTableList(), FTableExpression ? FTableExpression->GetTableList() : std::u16string()});
}

std::u16string TVazSqlTableExpression::GetAliasList() const {
  return JoinLists({FTableTerm->GetAliasList(), FTableExpression ? FTableExpression->GetAliasList() : std::u16string()});
}

std::u16string TVazSqlTableExpression::GetInternalNameList() const {
  return JoinLists(
      {FTableTerm->GetInternalNameList(), FTableExpression ? FTableExpression->GetInternalNameList() : std::u16string()});
}

std::u16string TVazSqlTableExpression::GetSqlText() const {
  std::u16string text = FTableTerm->GetSqlText();
  // The operator is stored in the left expression, next to the operand it leads to. FIsUnion
  // therefore has a meaning only when there is a second operand.
  if (FTableExpression) text += (FIsUnion ? u" UNION " : u" EXCEPT ") + FTableExpression->GetSqlText();
  return text;
}

// Removes a level of parentheses around a complete expression: "(A UNION B)" with nothing beside
// it becomes A UNION B in this node. It must not be done when this node has a second operand or an
// INTERSECT chain, since the lifted parts would overwrite the operand and the grouping would be
// lost.
void TVazSqlTableExpression::Optimize() {
  TVazSqlTablePrimitive* primitive = FTableTerm->TablePrimitive();
  TVazSqlTableSimplePrimitive* nested = primitive != nullptr ? primitive->AsSimplePrimitive() : nullptr;
  if (!FTableExpression && !FTableTerm->TableTerm() && nested != nullptr && nested->TableName().empty() &&
      nested->TableExpression() != nullptr) {
    // The inner expression is detached first. Assigning FTableTerm destroys the old term together
    // with the nested primitive, and the inner expression would go with it if it were still owned
    // there.
    std::unique_ptr<TVazSqlTableExpression> inner = nested->ReplaceTableExpression(nullptr);
    FTableTerm = std::move(inner->FTableTerm);
    FTableExpression = std::move(inner->FTableExpression);
    // These settings describe the operator between the inner operands and have to move along with
    // them; otherwise a lifted EXCEPT could turn into a UNION.
    FIsUnion = inner->FIsUnion;
    FAll = inner->FAll;
    FCorrespondingFields = std::move(inner->FCorrespondingFields);
  }
  // Runs after the lifting, so the parts that have just moved up are optimized as well.
  FTableTerm->Optimize();
  if (FTableExpression) FTableExpression->Optimize();
}

// The expression is reported before its operands, and the first operand is walked completely
// before the second.
void TVazSqlTableExpression::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  FTableTerm->TraverseDepthFirst(visitor);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(visitor);
}

void TVazSqlTableExpression::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                           const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FTableTerm->PreparePhase1(context, options, outer_reference_callback);
  if (FTableExpression) FTableExpression->PreparePhase1(context, options, outer_reference_callback);
}

void TVazSqlTableExpression::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                           const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FTableTerm->PreparePhase2(context, options, outer_reference_callback);
  if (FTableExpression) FTableExpression->PreparePhase2(context, options, outer_reference_callback);
}

// Set operands are independent of each other here too: each SELECT block below replaces aliases
// from its own tables.
void TVazSqlTableExpression::ReplaceAliases() {
  FTableTerm->ReplaceAliases();
  if (FTableExpression) FTableExpression->ReplaceAliases();
}

// ---- the query -------------------------------------------------------------------------------

TVazSqlQuery::TVazSqlQuery(TVazCatalog* catalog, TVazSqlCommand* parent_command,
                           TVazSqlTableExpression* table_expression)
    : TVazSqlCommand(catalog), FParentCommand(parent_command), FTableExpression(table_expression) {}

TVazSqlQuery::~TVazSqlQuery() = default;

// True if no set operator is present at the top level. The one primitive may still be a SELECT
// block, a named table or a nested expression.
bool TVazSqlQuery::IsPrimitiveQuery() const {
  return FTableExpression && !FTableExpression->TableExpression() && !FTableExpression->TableTerm()->TableTerm();
}

// The flag is set by CheckForOuterReference when a column was found further out, and then answers
// without a walk. Otherwise the visitor searches the tree.
bool TVazSqlQuery::IsCorrelated() {
  if (FReadsOuterRow) return true;
  TVazCheckCorrelatedVisitor visitor;
  TraverseDepthFirst(visitor);
  return visitor.IsCorrelated();
}

// The handler does the actual work. The flag is cleared after it returns, so a request raised
// during the handler is covered by this run; it is also cleared when no handler is set.
void TVazSqlQuery::Recalc() {
  if (FOnRecalc) FOnRecalc(this);
  FMustRecalc = false;
}

// The blocks below replace the aliases in their own clauses, but ORDER BY belongs to the query and
// has to be rewritten here. With alias o for Orders, "o.Date" becomes "Orders.Date".
void TVazSqlQuery::ReplaceAliases() {
  if (!FTableExpression) return;
  FTableExpression->ReplaceAliases();
  // The name lists are made only for an ORDER BY to rewrite.
  if (FSortSpecificationList.GetCount() == 0) return;
  for (const auto& [internal_name, alias] :
       ZipAliasPairs(FTableExpression->GetInternalNameList(), FTableExpression->GetAliasList())) {
    // An empty alias would match any name that starts with a dot.
    if (alias.empty()) continue;
    for (int32_t i = 0; i < FSortSpecificationList.GetCount(); ++i) {
      TVazSqlSortSpecification* item = FSortSpecificationList.GetItem(i);
      const std::u16string& name = item->ColumnNameOrIdx();
      // The alias must be followed directly by a dot, so alias o fits "o.Date" but not
      // "order.Date". The size test comes first and keeps the index within the name. Column
      // numbers and unqualified names are not changed.
      if (name.size() > alias.size() && name[alias.size()] == u'.' &&
          SameName(std::u16string_view(name).substr(0, alias.size()), alias))
        item->SetColumnNameOrIdx(internal_name + name.substr(alias.size()));
    }
  }
}

std::u16string TVazSqlQuery::GetTableList() const {
  return FTableExpression ? FTableExpression->GetTableList() : std::u16string();
}

std::u16string TVazSqlQuery::GetAliasList() const {
  return FTableExpression ? FTableExpression->GetAliasList() : std::u16string();
}

// The sort clause is added once, after the complete table expression, because it orders the
// combined result and not one operand.
std::u16string TVazSqlQuery::GetSqlText() const {
  std::u16string text = FTableExpression ? FTableExpression->GetSqlText() : std::u16string();
  if (FSortSpecificationList.GetCount() > 0) text += u" ORDER BY " + FSortSpecificationList.GetSqlText();
  return text;
}

// Looks at the FROM clause of a query that is one SELECT block. For a set operation or any other
// form the answer is false, whatever tables lie below.
bool TVazSqlQuery::IsTableUsed(std::u16string_view table_name) const {
  const TVazSqlSelectExpression* select = FTableExpression ? FTableExpression->GetSelect() : nullptr;
  if (select == nullptr) return false;
  for (int32_t i = 0; i < select->TableReferences().GetCount(); ++i)
    if (select->TableReferences().GetItem(i)->ContainsTableName(table_name)) return true;
  return false;
}

// The query announces itself with its own node kind, so a visitor can tell where a query begins;
// the nodes below report snkOther.
void TVazSqlQuery::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkQuery);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(visitor);
}

// Looks for a column that the source query could not find itself. This query is tried first and
// then the chain of parents, so the nearest enclosing query wins. With C inside B inside A and a
// column of A used in C, B fails, A succeeds, and B is then entered as dependent on C.
bool TVazSqlQuery::CheckForOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                                          TVazSqlVariable*& variable) {
  if (AddOuterReference(source, column_name, variable)) return true;
  if (FParentCommand == nullptr || !FParentCommand->CheckForOuterReference(source, column_name, variable)) return false;
  // The source's result depends on a row further out, and so does this
  // query's through the source.
  if (source != nullptr && source != this &&
      std::find(source->FDependentQueries.begin(), source->FDependentQueries.end(), this) ==
          source->FDependentQueries.end())
    source->FDependentQueries.push_back(this);
  // Reached only when a query further out supplied the column. A match in this query has already
  // returned above, since reading its own row does not make it correlated.
  FReadsOuterRow = true;
  return true;
}

// Marks this query and everything that depends on it. In the chain above, a changed row of A that
// reaches C also marks B, whose result uses C.
void TVazSqlQuery::OuterReferenceModified() {
  FMustRecalc = true;
  // The list holds plain pointers, so a query entered here must live as long as it is listed.
  // CheckForOuterReference never enters a query in its own list, which would make this recursion
  // endless.
  for (TVazSqlQuery* query : FDependentQueries) query->OuterReferenceModified();
}

// Aliases are replaced before anything is prepared, so that the expressions are resolved with
// internal names.
void TVazSqlQuery::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                 const TCheckForOuterReferenceEvent& outer_reference_callback) {
  ReplaceAliases();
  if (FTableExpression) FTableExpression->PreparePhase1(context, options, outer_reference_callback);
}

// Expects phase 1 to be done. The query counts as prepared only after the whole tree has passed,
// so an error on the way leaves the flag as it was. No result has been computed for the new
// preparation yet, hence the request to recalculate.
void TVazSqlQuery::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                 const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FContext = context;
  if (FTableExpression) FTableExpression->PreparePhase2(context, options, outer_reference_callback);
  FIsPrepared = true;
  FMustRecalc = true;
}

// Affects the table expression alone; the sort specifications are kept as they are.
void TVazSqlQuery::Optimize() {
  if (FTableExpression) FTableExpression->Optimize();
}

}  // namespace vaz
