/*
 * Builds, prints, compares and rewrites the syntax tree of SQL conditions and value expressions. A
 * search condition is a chain of OR branches, a branch is a chain of AND terms, and a boolean
 * factor in it holds either a nested condition or a comparison of expressions, which in turn are
 * plus/minus chains of multiply/divide chains of factors. Such a chain is a head plus an optional
 * tail of the same type, so methods handle the head and recurse into the tail. Parents own their
 * children, and copying a node clones its subtree. SqlText writes SQL, while EasyText and RazText
 * write a second notation. Optimize and DeleteFactor restructure a condition in place and free
 * nodes, so pointers held into the tree may dangle afterwards.
 */
#include "engine/languages/sql_expressions.h"

#include <algorithm>
#include <set>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_text_values.h"

namespace vaz {

namespace {

// Equality under the engine's collation, not by code unit: two spellings that collate the same
// count as the same alias, column name or literal text.
bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// A string list that ignores duplicates, sorted, written as a comma text.
class TTableNames {
 public:
  void Add(const std::u16string& name) {
    // An empty name means the node refers to no table, for example a literal, and must not show up
    // as an empty entry in the comma text.
    if (!name.empty()) names_.insert(name);
  }
  std::u16string CommaText() const { return ListToCommaText({names_.begin(), names_.end()}); }

 private:
  std::set<std::u16string> names_;
};

template <typename T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& source) {
  // The new object is held at once by a unique_ptr, and a null child stays null, so optional parts
  // can be copied without a test at the call.
  return source ? std::unique_ptr<T>(static_cast<T*>(source->Clone())) : nullptr;
}

// Text between single quotes, an inner quote doubled so that the parser
// reads the text back.
std::u16string SqlQuoted(std::u16string_view prefix, std::u16string_view text) {
  // O'Neil with an empty prefix becomes 'O''Neil'. A prefix is put directly before the opening
  // quote, as in DATE'...', which makes a typed literal.
  std::u16string quoted(prefix);
  quoted += u'\'';
  for (char16_t c : text) {
    if (c == u'\'') quoted += u'\'';
    quoted += c;
  }
  quoted += u'\'';
  return quoted;
}

std::u16string SignText(TSqlFactorSign sign) {
  switch (sign) {
    case sfsMinus:
      return u"-";
    case sfsPlus:
      return u"+";
    // A factor without a sign prints nothing, so callers can prepend the result unconditionally.
    default:
      return {};
  }
}

const char16_t* OperatorText(TVazComparisonOperator op) {
  switch (op) {
    case tcoIsNull:
      return u"IS NULL";
    case tcoIsNotNull:
      return u"IS NOT NULL";
    case tcoEqual:
      return u"=";
    case tcoUnequal:
      return u"<>";
    case tcoLess:
      return u"<";
    case tcoLessOrEqual:
      return u"<=";
    case tcoGreater:
      return u">";
    case tcoGreaterOrEqual:
      return u">=";
    case tcoIn:
      return u"IN";
    case tcoBetween:
      return u"BETWEEN";
    case tcoLike:
      return u"LIKE";
    case tcoHas:
      return u"HAS";
    case tcoContains:
      return u"CONTAINS";
    case tcoFullTextRank:
      return u"FULLTEXTRANK";
    default:
      return u"<unknown op>";
  }
}

// A leading "alias." of the name becomes "internal.".
void ReplaceAliasIn(std::u16string& name, std::u16string_view alias, std::u16string_view internal) {
  // The size test comes first because it keeps name[alias.size()] in range. The dot test demands a
  // whole qualifier: alias "a" matches "a.Id" but not "ab.Id", whose second character is not a
  // dot.
  if (alias.empty() || name.size() <= alias.size() || name[alias.size()] != u'.') return;
  if (!SameText(std::u16string_view(name).substr(0, alias.size()), alias)) return;
  // Only the qualifier is exchanged and the dot stays: "a.Id" with alias "a" and internal name
  // "t1" becomes "t1.Id".
  name.replace(0, alias.size(), internal);
}

}  // namespace

// Gives the operator that is true where op is false, so NOT (a < b) can be written a >= b. tcoNone
// tells the caller that there is no such single operator, as for LIKE, IN or BETWEEN; the NOT must
// then be kept.
TVazComparisonOperator NegateComparison(TVazComparisonOperator op) {
  switch (op) {
    case tcoIsNull:
      return tcoIsNotNull;
    case tcoIsNotNull:
      return tcoIsNull;
    case tcoEqual:
      return tcoUnequal;
    case tcoUnequal:
      return tcoEqual;
    case tcoLess:
      return tcoGreaterOrEqual;
    case tcoLessOrEqual:
      return tcoGreater;
    case tcoGreater:
      return tcoLessOrEqual;
    case tcoGreaterOrEqual:
      return tcoLess;
    default:
      return tcoNone;
  }
}

// Gives the operator to use once the two operands are swapped: a < b is the same as b > a. This
// differs from negation, where < turns into >=. Symmetric operators return themselves, and tcoNone
// means the operands cannot be swapped.
TVazComparisonOperator MirrorComparison(TVazComparisonOperator op) {
  switch (op) {
    case tcoEqual:
    case tcoEqualNull:
    case tcoUnequal:
      return op;
    case tcoLess:
      return tcoGreater;
    case tcoGreater:
      return tcoLess;
    case tcoLessOrEqual:
      return tcoGreaterOrEqual;
    case tcoGreaterOrEqual:
      return tcoLessOrEqual;
    default:
      return tcoNone;
  }
}

// ---- value sets -----------------------------------------------------------------------------

TVazSqlValueSet::TVazSqlValueSet(const TVazSqlValueSet& source) : TObject() {
  // Members are cloned one by one, so changing an expression in the copy leaves the source set as
  // it was.
  for (const auto& e : source.FExpressions) FExpressions.emplace_back(e->Clone());
}

TVazSqlValueSet::~TVazSqlValueSet() = default;

void TVazSqlValueSet::AddExpression(TVazExpression* expression) { FExpressions.emplace_back(expression); }

// Writes the parentheses itself, so the IN predicate adds just a space before it. An empty set
// gives "()".
std::u16string TVazSqlValueSet::SqlText() const {
  std::u16string text = u"(";
  for (size_t i = 0; i < FExpressions.size(); ++i) {
    if (i > 0) text += u", ";
    text += FExpressions[i]->SqlText();
  }
  return text + u")";
}

// Unlike SqlText this leaves the brackets out; the boolean factor wraps the list in "in [...]".
std::u16string TVazSqlValueSet::EasyText() const {
  std::u16string text;
  for (size_t i = 0; i < FExpressions.size(); ++i) {
    if (i > 0) text += u", ";
    text += FExpressions[i]->RazText();
  }
  return text;
}

void TVazSqlValueSet::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  // The visitor sees a node before its children. The same order holds for the other
  // TraverseDepthFirst methods.
  visitor.Visit(this, snkOther);
  for (auto& e : FExpressions) e->TraverseDepthFirst(visitor);
}

// ---- functions ------------------------------------------------------------------------------

TVazFunction::TVazFunction(const TVazFunction& source)
    : TObject(), FRaise(source.FRaise), FDecimalChar(source.FDecimalChar), FResultType(source.FResultType) {
  for (const auto& a : source.FArgumentList) FArgumentList.emplace_back(a->Clone());
}

TVazFunction::~TVazFunction() = default;

void TVazFunction::AddArgument(TVazExpression* argument) { FArgumentList.emplace_back(argument); }

bool TVazFunction::IsAggregated() const {
  // A function that is no aggregation itself still counts as aggregated when an argument contains
  // one, as in a scalar function around a sum.
  if (IsAggregation()) return true;
  for (const auto& a : FArgumentList)
    if (a->IsAggregated()) return true;
  return false;
}

bool TVazFunction::IsConstant() const {
  // A function that is not deterministic can change between calls even with constant arguments, so
  // this test has to come before the arguments. A deterministic function without arguments is
  // constant.
  if (!IsDeterministic()) return false;
  for (const auto& a : FArgumentList)
    if (!a->IsConstant()) return false;
  return true;
}

std::u16string TVazFunction::InvolvedTables() const {
  TTableNames names;
  for (const auto& a : FArgumentList) names.Add(a->InvolvedTables());
  return names.CommaText();
}

void TVazFunction::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkFunction);
  for (auto& a : FArgumentList) a->TraverseDepthFirst(visitor);
}

void TVazFunction::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  for (auto& a : FArgumentList) a->ReplaceAlias(alias, internal_name);
}

void TVazFunction::ConvertColumnsToOuterRefs() {
  for (auto& a : FArgumentList) a->ConvertColumnsToOuterRefs();
}

bool TVazFunction::IsSyntacticallyEqual(const TVazFunction* function) const {
  // The count is compared first so that GetArgument(i) is in range on both sides below. Arguments
  // are then matched by position: (a, b) and (b, a) are different.
  if (function == nullptr || function->ArgumentCount() != ArgumentCount()) return false;
  for (int32_t i = 0; i < ArgumentCount(); ++i)
    if (!GetArgument(i)->IsSyntacticallyEqual(function->GetArgument(i))) return false;
  return true;
}

std::u16string TVazFunction::ArgumentList(bool raz) const {
  // Without arguments there are no parentheses either, so the function's name stands alone in the
  // text.
  if (FArgumentList.empty()) return {};
  std::u16string text = u"(";
  for (size_t i = 0; i < FArgumentList.size(); ++i) {
    if (i > 0) text += u", ";
    text += raz ? FArgumentList[i]->RazText() : FArgumentList[i]->SqlText();
  }
  return text + u")";
}

// ---- factors --------------------------------------------------------------------------------

TVazFactor::TVazFactor(const TVazFactor& source) : TObject(), FSign(source.FSign), FDataType(source.FDataType) {
  // The source's FValue is not copied; the copy starts with an initialised, empty one. The
  // destructor hands FValue to DoneValue, so it must never be left uninitialised.
  TVazDataType::InitValue(FValue);
}

TVazFactor::~TVazFactor() {
  // Releasing a value needs its type. A factor that was never given a type has nothing to release.
  if (FDataType != nullptr) FDataType->DoneValue(FValue);
}

TVazSimpleFactor::TVazSimpleFactor() { TVazDataType::InitValue(FLiteralValue); }

TVazSimpleFactor::TVazSimpleFactor(const TVazSimpleFactor& source)
    : TVazFactor(source),
      FType(source.FType),
      FColumnNameOrLiteral(source.FColumnNameOrLiteral),
      FParameterName(source.FParameterName),
      FExpression(CloneOf(source.FExpression)),
      FSqlFunction(CloneOf(source.FSqlFunction)),
      FVariables(source.FVariables),
      FVariable(source.FVariable),
      FAccessor(source.FAccessor),
      FRltnPos(source.FRltnPos),
      FFieldNo(source.FFieldNo),
      FReferenceAccessor(source.FReferenceAccessor),
      FReferenceFieldNo(source.FReferenceFieldNo) {
  // The copy constructor does not run the default one, so the literal has to be initialised here
  // before CopyTo writes into it. The copy then holds its own literal value, because both factors
  // release theirs separately.
  TVazDataType::InitValue(FLiteralValue);
  if (FDataType != nullptr && !TVazDataType::IsEmpty(source.FLiteralValue))
    FDataType->CopyTo(source.FLiteralValue, FLiteralValue);
}

// This runs before the base destructor, while FDataType is still set, and that type is what
// releases the literal.
TVazSimpleFactor::~TVazSimpleFactor() { ReleaseLiteral(); }

// Must run before FDataType is replaced, since the stored value has to be released by the type it
// was stored with. Resetting the value afterwards leaves an empty literal, so a later call, such
// as the one from the destructor, does not release the old content again.
void TVazSimpleFactor::ReleaseLiteral() {
  if (FDataType != nullptr) FDataType->DoneValue(FLiteralValue);
  TVazDataType::InitValue(FLiteralValue);
}

TVazSimpleFactor* TVazSimpleFactor::CreateColumnReference(std::u16string column_name) {
  auto* factor = new TVazSimpleFactor();
  factor->SetColumnName(std::move(column_name));
  return factor;
}

TVazSimpleFactor* TVazSimpleFactor::CreateExpression(TVazExpression* expression) {
  auto* factor = new TVazSimpleFactor();
  factor->SetExpression(expression);
  return factor;
}

TVazSimpleFactor* TVazSimpleFactor::CreateLiteral(const TVazDataValue& value, const TVazDataType* data_type) {
  // The factor is held by a unique_ptr while it is filled, so an exception from the value
  // conversion does not leak it. The caller owns the returned pointer.
  auto factor = std::make_unique<TVazSimpleFactor>();
  factor->SetLiteralValue(value, data_type);
  return factor.release();
}

TVazSimpleFactor* TVazSimpleFactor::CreateLiteral(std::u16string literal, int16_t column_type) {
  // String types depend on a length, so the type is requested with the literal's own size: "abc"
  // asks for length 3, counted in UTF-16 units. Other types are looked up by column type alone.
  const TVazDataType* data_type =
      column_type == ctString || column_type == ctWideString
          ? TVazDataType::GetApproxStringType(column_type, false, static_cast<int32_t>(literal.size()), u"", 6)
          : TVazDataType::GetDataType(column_type, false, 6);
  auto factor = std::make_unique<TVazSimpleFactor>();
  factor->SetLiteralValue(std::move(literal), data_type);
  return factor.release();
}

// The setters switch FType and fill their own slot but do not clear the other slots. A reader must
// therefore look at FType first, above all here, because a column name and a literal's text share
// FColumnNameOrLiteral.
void TVazSimpleFactor::SetColumnName(std::u16string name) {
  FType = sftColumn;
  FColumnNameOrLiteral = std::move(name);
}

void TVazSimpleFactor::SetExpression(TVazExpression* expression) {
  FType = sftExpression;
  // The factor takes ownership, and an expression set earlier is deleted.
  FExpression.reset(expression);
}

void TVazSimpleFactor::SetSqlFunction(TVazFunction* function) {
  FType = sftFunction;
  FSqlFunction.reset(function);
}

void TVazSimpleFactor::SetParameterName(std::u16string name) {
  FType = sftParameter;
  FParameterName = std::move(name);
}

// Keeps a literal in two forms: the typed value and its text. SqlText prints the text, while
// EasyText uses the value for types such as numbers. The value passed in must not be this factor's
// own literal, which is released before the copy is made.
void TVazSimpleFactor::SetLiteralValue(const TVazDataValue& value, const TVazDataType* data_type) {
  ReleaseLiteral();
  FType = sftLiteral;
  FDataType = data_type;
  data_type->CopyTo(value, FLiteralValue);
  // A null value has no text to convert, so the keyword is stored as the literal's text.
  if (data_type->IsNull(value)) {
    FColumnNameOrLiteral = u"NULL";
  } else {
    data_type->ConvertToString(value, FColumnNameOrLiteral);
  }
}

// Stores only the text and leaves FLiteralValue empty. EasyText notices the empty value and
// converts the text when it needs to.
void TVazSimpleFactor::SetLiteralValue(std::u16string text, const TVazDataType* data_type) {
  ReleaseLiteral();
  FType = sftLiteral;
  FDataType = data_type;
  FColumnNameOrLiteral = std::move(text);
}

bool TVazSimpleFactor::IsAggregated() const {
  if (FType == sftFunction) return FSqlFunction->IsAggregated();
  return FType == sftExpression && FExpression->IsAggregated();
}

bool TVazSimpleFactor::IsConstant() const {
  switch (FType) {
    case sftLiteral:
    case sftParameter:
    // An outer reference belongs to the enclosing query and keeps its value while the inner query
    // runs, so it counts as constant here just like a parameter. A plain column varies by row and
    // falls to the default.
    case sftOuterReference:
      return true;
    case sftExpression:
      return FExpression->IsConstant();
    case sftFunction:
      return FSqlFunction->IsConstant();
    default:
      return false;
  }
}

std::u16string TVazSimpleFactor::LiteralValue() const {
  return FType == sftLiteral ? FColumnNameOrLiteral : std::u16string();
}

std::u16string TVazSimpleFactor::InvolvedTables() const {
  if (FType == sftColumn) {
    // The qualifier is what stands before the first dot: "t1.Name" gives "t1". An unqualified
    // "Name" gives an empty text, which TTableNames drops. Literals, parameters and outer
    // references name no table.
    const size_t dot = FColumnNameOrLiteral.find(u'.');
    return dot == std::u16string::npos ? std::u16string() : FColumnNameOrLiteral.substr(0, dot);
  }
  if (FType == sftExpression) return FExpression->InvolvedTables();
  if (FType == sftFunction) return FSqlFunction->InvolvedTables();
  return {};
}

std::u16string TVazSimpleFactor::SqlText() const {
  // Tested before the sign is added, so a null literal is written as plain NULL even if the factor
  // carries a sign.
  if (FType == sftLiteral && IsNullType(FDataType)) return u"NULL";
  std::u16string text = SignText(FSign);
  switch (FType) {
    case sftFunction:
      return text + FSqlFunction->SqlText();
    case sftExpression:
      // The parentheses keep the inner expression together under a sign or next to a stronger
      // operator: -(a + b) must not become -a + b. TVazExpression::SqlText relies on them being
      // written here.
      return text + u"(" + FExpression->SqlText() + u")";
    case sftLiteral:
      // The column type decides the quoting. Text-like types are quoted, date and time types also
      // get their keyword, and the rest, such as numbers, is written as it was stored.
      switch (FDataType->ColumnType()) {
        case ctString:
        case ctMemo:
        case ctEnum:
        case ctBlob:
        case ctWideString:
        case ctWideMemo:
          return text + SqlQuoted(u"", FColumnNameOrLiteral);
        case ctDate:
          return text + SqlQuoted(u"DATE", FColumnNameOrLiteral);
        case ctTime:
          return text + SqlQuoted(u"TIME", FColumnNameOrLiteral);
        case ctDateTime:
          return text + SqlQuoted(u"TIMESTAMP", FColumnNameOrLiteral);
        default:
          return text + FColumnNameOrLiteral;
      }
    case sftColumn:
      // The brackets enclose the whole stored name, qualifier included: "a.Id" with a minus sign
      // is written -[a.Id].
      return text + u"[" + FColumnNameOrLiteral + u"]";
    case sftParameter:
      return text + u":" + FParameterName;
    case sftOuterReference:
      return text + FColumnNameOrLiteral;
    default:
      return text;
  }
}

std::u16string TVazSimpleFactor::EasyText() const {
  std::u16string text = SignText(FSign);
  switch (FType) {
    case sftFunction:
      return text + FSqlFunction->EasyText();
    case sftExpression:
      return text + u"(" + FExpression->RazText() + u")";
    case sftLiteral: {
      if (IsNullType(FDataType)) return text + u"null";
      const int16_t column_type = FDataType->ColumnType();
      // Empty text cannot stand for a number or a date, so it is written as null. For the two
      // string types an empty text is a real value and goes on to be quoted.
      if (FColumnNameOrLiteral.empty() && column_type != ctString && column_type != ctWideString)
        return text + u"null";
      switch (column_type) {
        case ctChar:
        case ctString:
        case ctMemo:
        case ctBlob:
        case ctWideString:
        case ctWideMemo:
        case ctGuid:
          return text + QuoteWideForExpr(FColumnNameOrLiteral);
        default:
          break;
      }
      // A typed value set through SetLiteralValue is printed directly. The text is converted only
      // for literals that were created from text.
      if (!TVazDataType::IsEmpty(FLiteralValue)) return text + ValueToRazText(FLiteralValue, FDataType);
      TVazDataValue value;
      // The conversion gets a local type pointer, and both the printing and the release of the
      // temporary value go through that pointer instead of FDataType. The release comes after the
      // text is built, since the value is needed until then.
      const TVazDataType* value_type = FDataType;
      TextToDataValue(FColumnNameOrLiteral, column_type, value, false, value_type);
      std::u16string value_text = ValueToRazText(value, value_type);
      value_type->DoneValue(value);
      return text + value_text;
    }
    case sftParameter:
      return text;
    // Columns and outer references share this form, so converting a column to an outer reference
    // does not change its EasyText.
    default:
      return text + u"${" + FColumnNameOrLiteral + u"}";
  }
}

void TVazSimpleFactor::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkSimpleFactor);
  if (FExpression) FExpression->TraverseDepthFirst(visitor);
  if (FSqlFunction) FSqlFunction->TraverseDepthFirst(visitor);
}

bool TVazSimpleFactor::IsSyntacticallyEqual(const TVazFactor* factor) const {
  const auto* other = dynamic_cast<const TVazSimpleFactor*>(factor);
  // A sign or a different kind makes factors unequal: -a is not a, and a column is not equal to a
  // literal with the same text. The cast rejects a null factor and other factor classes as well.
  if (other == nullptr || other->FSign != FSign || other->FType != FType) return false;
  if (!SameText(FColumnNameOrLiteral, other->FColumnNameOrLiteral) || !SameText(FParameterName, other->FParameterName))
    return false;
  if (FExpression && !(other->FExpression && FExpression->IsSyntacticallyEqual(other->FExpression.get())))
    return false;
  if (FSqlFunction && !(other->FSqlFunction && FSqlFunction->IsSyntacticallyEqual(other->FSqlFunction.get())))
    return false;
  return true;
}

void TVazSimpleFactor::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  // The type test matters because a literal uses the same string: the text 'a.b' must not be
  // altered when alias "a" is replaced. Outer references are not touched either.
  if (FType == sftColumn) ReplaceAliasIn(FColumnNameOrLiteral, alias, internal_name);
  if (FExpression) FExpression->ReplaceAlias(alias, internal_name);
  if (FSqlFunction) FSqlFunction->ReplaceAlias(alias, internal_name);
}

void TVazSimpleFactor::ConvertColumnsToOuterRefs() {
  // From here on the factor is reported as constant, names no involved table and is skipped by
  // ReplaceAlias. Aliases that have to be replaced must therefore be replaced before this
  // conversion, which nothing here undoes.
  if (FType == sftColumn) FType = sftOuterReference;
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
  if (FSqlFunction) FSqlFunction->ConvertColumnsToOuterRefs();
}

// ---- terms ----------------------------------------------------------------------------------

TVazTerm::TVazTerm(TVazFactor* factor, TVazDataBinaryOperator op, TVazTerm* term)
    : FFactor(factor), FTerm(term), FOperator(op) {}

TVazTerm::TVazTerm(const TVazTerm& source)
    : TObject(),
      FFactor(CloneOf(source.FFactor)),
      FTerm(CloneOf(source.FTerm)),
      FOperator(source.FOperator),
      FDataType(source.FDataType),
      FStepType(source.FStepType) {}

TVazTerm::~TVazTerm() = default;

// FFactor is dereferenced without a test throughout this class, so a term needs a factor before
// its methods are called. FTerm is optional, and FOperator has a meaning for printing only when
// FTerm is there.
bool TVazTerm::IsAggregated() const { return FFactor->IsAggregated() || (FTerm && FTerm->IsAggregated()); }
bool TVazTerm::IsConstant() const { return FFactor->IsConstant() && (!FTerm || FTerm->IsConstant()); }

std::u16string TVazTerm::InvolvedTables() const {
  TTableNames names;
  names.Add(FFactor->InvolvedTables());
  if (FTerm) names.Add(FTerm->InvolvedTables());
  return names.CommaText();
}

namespace {
const char16_t* TermOperatorText(TVazDataBinaryOperator op, bool raz) {
  switch (op) {
    case dboMultiply:
      return raz ? u" * " : u"*";
    case dboDivide:
      return raz ? u" / " : u"/";
    case dboDiv:
      return raz ? u" div " : u" DIV ";
    // Whatever is not multiply, divide or div prints as mod, so a new term operator needs its own
    // case above. The word operators have spaces in both notations because they would otherwise
    // run into their operands.
    default:
      return raz ? u" mod " : u" MOD ";
  }
}
}  // namespace

std::u16string TVazTerm::SqlText() const {
  std::u16string text = FFactor->SqlText();
  // The chain is written flat, without parentheses: a, *, (b, /, c) becomes a*b/c. Grouping inside
  // a product has to come from an expression factor, which brings its own parentheses.
  if (FTerm) text += TermOperatorText(FOperator, false) + FTerm->SqlText();
  return text;
}

std::u16string TVazTerm::EasyText() const {
  std::u16string text = FFactor->EasyText();
  if (FTerm) text += TermOperatorText(FOperator, true) + FTerm->EasyText();
  return text;
}

bool TVazTerm::IsSyntacticallyEqual(const TVazTerm* term) const {
  if (term == nullptr || term->FOperator != FOperator || !FFactor->IsSyntacticallyEqual(term->FFactor.get()))
    return false;
  return !FTerm || (term->FTerm && FTerm->IsSyntacticallyEqual(term->FTerm.get()));
}

void TVazTerm::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  FFactor->ReplaceAlias(alias, internal_name);
  if (FTerm) FTerm->ReplaceAlias(alias, internal_name);
}

void TVazTerm::ConvertColumnsToOuterRefs() {
  FFactor->ConvertColumnsToOuterRefs();
  if (FTerm) FTerm->ConvertColumnsToOuterRefs();
}

void TVazTerm::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  FFactor->TraverseDepthFirst(visitor);
  if (FTerm) FTerm->TraverseDepthFirst(visitor);
}

// ---- expressions ----------------------------------------------------------------------------

namespace {
// The parts of `term` (owned, nil for none), its node freed.
TVazTerm TakenTerm(TVazTerm* term) {
  // An expression holds its first term by value, so the parts are moved out of the node and the
  // emptied node is deleted on return. The caller's pointer is invalid afterwards.
  const std::unique_ptr<TVazTerm> owned(term);
  return owned ? TVazTerm(std::move(*owned)) : TVazTerm();
}
}  // namespace

TVazExpression::TVazExpression(TVazTerm* term, TVazDataBinaryOperator op, TVazExpression* expression)
    : FTerm(TakenTerm(term)), FExpression(expression), FOperator(op) {}

TVazExpression::TVazExpression(const TVazExpression& source)
    : TObject(),
      FTerm(source.FTerm),
      FExpression(CloneOf(source.FExpression)),
      FOperator(source.FOperator),
      FDataType(source.FDataType),
      FCatalog(source.FCatalog) {}

TVazExpression::~TVazExpression() = default;

TVazExpression* TVazExpression::CreateFactor(TVazFactor* factor) {
  return new TVazExpression(factor);
}

// Flips the operator of this node alone; the operators inside the tail stay. a - (b + c) turns
// into a + (b + c). An operator other than plus or minus is left unchanged.
void TVazExpression::InvertOperation() {
  if (FOperator == dboPlus)
    FOperator = dboMinus;
  else if (FOperator == dboMinus)
    FOperator = dboPlus;
}

bool TVazExpression::IsAggregated() const {
  return FTerm.IsAggregated() || (FExpression && FExpression->IsAggregated());
}
bool TVazExpression::IsConstant() const {
  return FTerm.IsConstant() && (!FExpression || FExpression->IsConstant());
}

std::u16string TVazExpression::InvolvedTables() const {
  TTableNames names;
  names.Add(FTerm.InvolvedTables());
  if (FExpression) names.Add(FExpression->InvolvedTables());
  return names.CommaText();
}

// The tail is written in parentheses because it is evaluated as a unit: 10 - (3 + 2) is 5, whereas
// 10 - 3 + 2 would be read as 9.
std::u16string TVazExpression::SqlText() const {
  std::u16string text = FTerm.SqlText();
  if (!FExpression) return text;
  text += FOperator == dboMinus ? u" - " : u" + ";
  // A tail that is one parenthesised factor brings its own parentheses;
  // adding more would make every reading of the text one level deeper.
  const TVazTerm* tail_term = FExpression->Term();
  // The tail qualifies only if it is a single factor: no further expression after it and no
  // further term beside it. In all other cases the pointer stays null and parentheses are added.
  const auto* tail_factor = !FExpression->FExpression && tail_term != nullptr && tail_term->Term() == nullptr
                                ? dynamic_cast<const TVazSimpleFactor*>(tail_term->Factor())
                                : nullptr;
  // A sign would stand outside the factor's own parentheses. With one, the tail still gets
  // parentheses, so the text reads a - (-(b)) and not a - -(b).
  const bool own_parentheses = tail_factor != nullptr && tail_factor->Type() == sftExpression &&
                               tail_factor->Sign() == sfsNone;
  return own_parentheses ? text + FExpression->SqlText() : text + u"(" + FExpression->SqlText() + u")";
}

std::u16string TVazExpression::RazText() const {
  std::u16string text = FTerm.EasyText();
  // Here the tail is put in parentheses in every case, without the exception that SqlText makes.
  if (FExpression) text += (FOperator == dboMinus ? u" - (" : u" + (") + FExpression->RazText() + u")";
  return text;
}

bool TVazExpression::IsSyntacticallyEqual(const TVazExpression* expression) const {
  if (expression == nullptr || expression->FOperator != FOperator || !FTerm.IsSyntacticallyEqual(&expression->FTerm))
    return false;
  return !FExpression || (expression->FExpression && FExpression->IsSyntacticallyEqual(expression->FExpression.get()));
}

void TVazExpression::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  FTerm.ReplaceAlias(alias, internal_name);
  if (FExpression) FExpression->ReplaceAlias(alias, internal_name);
}

void TVazExpression::ConvertColumnsToOuterRefs() {
  FTerm.ConvertColumnsToOuterRefs();
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
}

void TVazExpression::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  FTerm.TraverseDepthFirst(visitor);
  if (FExpression) FExpression->TraverseDepthFirst(visitor);
}

// ---- predicates -----------------------------------------------------------------------------

TVazBooleanFactor::TVazBooleanFactor(const TVazBooleanFactor& source)
    : TObject(),
      FExpressionRight(CloneOf(source.FExpressionRight)),
      FExpressionRightEx(CloneOf(source.FExpressionRightEx)),
      FValueSet(source.FValueSet ? std::make_unique<TVazSqlValueSet>(*source.FValueSet) : nullptr),
      FSearchCondition(CloneOf(source.FSearchCondition)),
      FIsNot(source.FIsNot),
      FComparisonOperator(source.FComparisonOperator),
      FLikeEscapeChar(source.FLikeEscapeChar),
      FExpressionLeft(CloneOf(source.FExpressionLeft)),
      FOptions(source.FOptions) {}

TVazBooleanFactor::~TVazBooleanFactor() = default;

// The new factor owns the condition. It prints as a parenthesised group, with NOT in front if
// is_not is set.
TVazBooleanFactor* TVazBooleanFactor::CreateSearchCondition(TVazSearchCondition* search_condition, bool is_not) {
  auto* factor = new TVazBooleanFactor();
  factor->SetSearchCondition(search_condition);
  factor->SetIsNot(is_not);
  return factor;
}

void TVazBooleanFactor::SetExpressionLeft(TVazExpression* e) { FExpressionLeft.reset(e); }
void TVazBooleanFactor::SetExpressionRight(TVazExpression* e) { FExpressionRight.reset(e); }
void TVazBooleanFactor::SetExpressionRightEx(TVazExpression* e) { FExpressionRightEx.reset(e); }
void TVazBooleanFactor::SetValueSet(TVazSqlValueSet* value_set) { FValueSet.reset(value_set); }
void TVazBooleanFactor::SetSearchCondition(TVazSearchCondition* search_condition) {
  FSearchCondition.reset(search_condition);
}

std::u16string TVazBooleanFactor::SqlText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  // A nested condition takes precedence: when it is set, the comparison parts of the factor are
  // not printed.
  if (FSearchCondition) return text + u"(" + FSearchCondition->SqlText() + u")";
  const std::u16string left = FExpressionLeft ? FExpressionLeft->SqlText() : std::u16string();
  // FExpressionRightEx is the lower bound and FExpressionRight the upper one: x BETWEEN 1 AND 5
  // keeps 1 in FExpressionRightEx and 5 in FExpressionRight.
  if (FComparisonOperator == tcoBetween && FExpressionRightEx && FExpressionRight)
    return text + left + u" BETWEEN " + FExpressionRightEx->SqlText() + u" AND " + FExpressionRight->SqlText();
  text += left + u" " + OperatorText(FComparisonOperator);
  // IS NULL and IS NOT NULL end here, as their operator text is already complete. IN with a value
  // list also has no right expression and appends its list.
  if (!FExpressionRight) {
    if (FComparisonOperator == tcoIn && FValueSet) text += u" " + FValueSet->SqlText();
    return text;
  }
  text += u" " + FExpressionRight->SqlText();
  // A zero escape character means that none was given. The character goes through SqlQuoted so
  // that a single quote as escape is written '''' and can be read back.
  if (FComparisonOperator == tcoLike && FLikeEscapeChar != 0)
    text += u" ESCAPE " + SqlQuoted(u"", std::u16string(1, FLikeEscapeChar));
  return text;
}

std::u16string TVazBooleanFactor::EasyText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  if (FSearchCondition) return text + u"(" + FSearchCondition->EasyText() + u")";
  if (FComparisonOperator == tcoExists) return text + u"Exists(1)";
  const std::u16string left = FExpressionLeft ? FExpressionLeft->RazText() : std::u16string();
  if (FComparisonOperator == tcoIn && FValueSet) return text + left + u" in [" + FValueSet->EasyText() + u"]";
  if (FComparisonOperator == tcoBetween && FExpressionRightEx && FExpressionRight)
    return text + left + u" VON " + FExpressionRightEx->RazText() + u" BIS " + FExpressionRight->RazText();
  if (FComparisonOperator == tcoIsNull) return text + u"IsUndef(" + left + u")";
  if (FComparisonOperator == tcoIsNotNull) return text + u"NOT IsUndef (" + left + u")";
  // Without a right side the left expression is the whole predicate, for example a boolean column,
  // and no operator is printed.
  if (!FExpressionRight) return text + left;
  std::u16string right = FExpressionRight->RazText();
  const std::u16string op = OperatorText(FComparisonOperator);
  if (FComparisonOperator == tcoLike) {
    // The second notation uses other wildcards: the pattern A_1% is written A?1*.
    std::replace(right.begin(), right.end(), u'%', u'*');
    std::replace(right.begin(), right.end(), u'_', u'?');
    return text + left + u" LIKE " + right;
  }
  // A side whose text came out empty is treated as null, unless its first factor is of type
  // ctString.
  auto counts_as_null = [](const std::u16string& t, const TVazExpression& e) {
    const TVazFactor* f = e.FirstFactor();
    const TVazDataType* type = f != nullptr ? f->DataType() : nullptr;
    return t.empty() && !(type != nullptr && type->ColumnType() == ctString);
  };
  const bool left_null = counts_as_null(left, *FExpressionLeft);
  const bool right_null = counts_as_null(right, *FExpressionRight);
  if (left_null) {
    if (FComparisonOperator == tcoEqual) return u"NOT " + right;
    if (FComparisonOperator == tcoUnequal) return right;
    // Just equality and inequality can be expressed against a null side; an ordering or another
    // operator has no counterpart and raises the error with the comparison in its message.
    throw EVazEngine(44, right + u" " + op + u" NULL");
  }
  if (right_null) {
    if (FComparisonOperator == tcoEqual) return u"NOT " + left;
    if (FComparisonOperator == tcoUnequal) return left;
    throw EVazEngine(44, u"NULL " + op + left);
  }
  return text + left + u" " + op + u" " + right;
}

void TVazBooleanFactor::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  if (FExpressionLeft) FExpressionLeft->ReplaceAlias(alias, internal_name);
  if (FExpressionRight) FExpressionRight->ReplaceAlias(alias, internal_name);
  if (FExpressionRightEx) FExpressionRightEx->ReplaceAlias(alias, internal_name);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(alias, internal_name);
}

void TVazBooleanFactor::Normalize() {
  // Normalize and Optimize call each other down the tree: a factor optimizes its nested condition,
  // which normalizes its own terms. A plain comparison has nothing to simplify.
  if (FSearchCondition) FSearchCondition->Optimize();
}

void TVazBooleanFactor::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkBooleanFactor);
  if (FExpressionLeft) FExpressionLeft->TraverseDepthFirst(visitor);
  if (FExpressionRight) FExpressionRight->TraverseDepthFirst(visitor);
  if (FExpressionRightEx) FExpressionRightEx->TraverseDepthFirst(visitor);
  if (FValueSet) FValueSet->TraverseDepthFirst(visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
}

// ---- AND terms ------------------------------------------------------------------------------

TVazBooleanTerm::TVazBooleanTerm(TVazBooleanFactor* factor, TVazBooleanTerm* term)
    : FBooleanFactor(factor), FBooleanTerm(term) {}

TVazBooleanTerm::TVazBooleanTerm(const TVazBooleanTerm& source)
    : TObject(), FBooleanFactor(CloneOf(source.FBooleanFactor)), FBooleanTerm(CloneOf(source.FBooleanTerm)) {}

TVazBooleanTerm::~TVazBooleanTerm() = default;

std::u16string TVazBooleanTerm::SqlText() const {
  std::u16string text = FBooleanFactor->SqlText();
  if (FBooleanTerm) text += u" AND " + FBooleanTerm->SqlText();
  return text;
}

std::u16string TVazBooleanTerm::EasyText() const {
  std::u16string text = FBooleanFactor->EasyText();
  if (FBooleanTerm) text += u" AND " + FBooleanTerm->EasyText();
  return text;
}

void TVazBooleanTerm::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  FBooleanFactor->ReplaceAlias(alias, internal_name);
  if (FBooleanTerm) FBooleanTerm->ReplaceAlias(alias, internal_name);
}

// Removes a nested condition that consists of a single factor. The children are normalized first,
// so that ((a = b)) has already shrunk from the inside when this level looks at it. A nested
// condition with an OR branch or a second AND term is kept, because its parentheses carry meaning.
void TVazBooleanTerm::Normalize() {
  FBooleanFactor->Normalize();
  if (FBooleanTerm) FBooleanTerm->Normalize();
  TVazSearchCondition* nested = FBooleanFactor->SearchCondition();
  if (nested == nullptr || nested->SearchCondition() != nullptr) return;
  TVazBooleanTerm* inner_term = nested->BooleanTerm();
  if (inner_term == nullptr || inner_term->BooleanTerm() != nullptr || inner_term->BooleanFactor() == nullptr)
    return;
  std::unique_ptr<TVazBooleanFactor> inner(inner_term->ReleaseBooleanFactor());
  // The two NOTs are combined by exclusive or. NOT (a = b) becomes NOT a = b, and NOT (NOT a = b)
  // becomes a = b, because two negations cancel out.
  inner->SetIsNot(inner->IsNot() != FBooleanFactor->IsNot());
  // The assignment deletes the old factor together with the nested condition, so the inner factor
  // had to be released from it before.
  FBooleanFactor = std::move(inner);
}

// Finds the factor by address and deletes it. True means that this term has become empty and its
// owner must drop it, since the other methods dereference the factor. False means that the term
// stays usable; it does not tell whether the factor was found. Nested conditions are not searched.
bool TVazBooleanTerm::DeleteFactor(const TVazBooleanFactor* factor) {
  if (FBooleanFactor.get() == factor) {
    FBooleanFactor.reset();
    if (!FBooleanTerm) return true;
    // The next term's content moves up into this node. Deleting a from a AND b AND c leaves b here
    // with c as its tail, and the emptied node is freed on return.
    std::unique_ptr<TVazBooleanTerm> tail = std::move(FBooleanTerm);
    FBooleanFactor.reset(tail->ReleaseBooleanFactor());
    FBooleanTerm.reset(tail->ReleaseBooleanTerm());
    return false;
  }
  // If the last term was the one deleted, it reports itself empty and is cut off here: a AND b
  // without b becomes a.
  if (FBooleanTerm && FBooleanTerm->DeleteFactor(factor)) FBooleanTerm.reset();
  return false;
}

void TVazBooleanTerm::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  FBooleanFactor->TraverseDepthFirst(visitor);
  if (FBooleanTerm) FBooleanTerm->TraverseDepthFirst(visitor);
}

// ---- search conditions ----------------------------------------------------------------------

TVazSearchCondition* TVazSearchCondition::CreateSimple(TVazBooleanTerm* term) {
  auto* condition = new TVazSearchCondition();
  condition->SetBooleanTerm(term);
  return condition;
}

TVazSearchCondition::TVazSearchCondition(const TVazSearchCondition& source)
    : TObject(), FBooleanTerm(CloneOf(source.FBooleanTerm)), FSearchCondition(CloneOf(source.FSearchCondition)) {}

TVazSearchCondition::~TVazSearchCondition() = default;

// Joins both conditions as (this) AND (other). The result owns both, so this object must be
// allocated with new and have no other owner, and the caller goes on with the returned condition.
// The nesting is needed because a OR b AND c would be read as a OR (b AND c).
TVazSearchCondition* TVazSearchCondition::AppendFactor(TVazSearchCondition* search_condition) {
  auto* second = new TVazBooleanTerm(TVazBooleanFactor::CreateSearchCondition(search_condition, false), nullptr);
  auto* first = new TVazBooleanTerm(TVazBooleanFactor::CreateSearchCondition(this, false), second);
  return CreateSimple(first);
}

std::u16string TVazSearchCondition::SqlText() const {
  std::u16string text = FBooleanTerm ? FBooleanTerm->SqlText() : std::u16string();
  // No parentheses are needed around the branches, since AND binds tighter than OR. A condition
  // without a term gives an empty text.
  if (FSearchCondition) text += u" OR " + FSearchCondition->SqlText();
  return text;
}

std::u16string TVazSearchCondition::EasyText() const {
  std::u16string text = FBooleanTerm ? FBooleanTerm->EasyText() : std::u16string();
  if (FSearchCondition) text += u" OR " + FSearchCondition->EasyText();
  return text;
}

void TVazSearchCondition::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  if (FBooleanTerm) FBooleanTerm->ReplaceAlias(alias, internal_name);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(alias, internal_name);
}

// Works from the inside out: first the terms and the OR tail, then the parentheses around the
// whole, and last the null test pattern. The merge needs this order, because it looks for its two
// null tests directly in the tail, after the parentheses around them have gone.
void TVazSearchCondition::Optimize() {
  if (FBooleanTerm) FBooleanTerm->Normalize();
  if (FSearchCondition) FSearchCondition->Optimize();
  // Redundant parentheses around the whole condition.
  if (!FSearchCondition && FBooleanTerm && !FBooleanTerm->BooleanTerm()) {
    // NOT (a OR b) must keep its group, because a search condition itself has no place to hold a
    // NOT.
    TVazBooleanFactor* only = FBooleanTerm->BooleanFactor();
    if (only != nullptr && only->SearchCondition() != nullptr && !only->IsNot() && !only->ExpressionLeft() &&
        !only->ExpressionRight()) {
      // The nested condition is released first. Replacing FBooleanTerm below deletes the term that
      // contains it, and its parts would be lost with it. Moving the OR tail as well keeps all
      // branches of (a OR b).
      std::unique_ptr<TVazSearchCondition> nested(only->ReleaseSearchCondition());
      FBooleanTerm = std::move(nested->FBooleanTerm);
      FSearchCondition = std::move(nested->FSearchCondition);
    }
  }
  MergeNullSafeEquality();
}

// Recognises a = b OR (a IS NULL AND b IS NULL) and turns it into the single comparison
// tcoEqualNull. With two nulls a plain a = b is unknown, while the whole pattern is true. Any
// deviation leaves the condition untouched, and the equality has to be the first branch.
void TVazSearchCondition::MergeNullSafeEquality() {
  if (!FBooleanTerm || FBooleanTerm->BooleanTerm() || !FSearchCondition) return;
  TVazBooleanFactor* eq = FBooleanTerm->BooleanFactor();
  if (eq == nullptr || eq->SearchCondition() != nullptr || !eq->ExpressionLeft() || !eq->ExpressionRight()) return;
  // NOT a <> b says the same as a = b and is accepted too.
  const bool is_equal = (eq->ComparisonOperator() == tcoEqual && !eq->IsNot()) ||
                        (eq->ComparisonOperator() == tcoUnequal && eq->IsNot());
  if (!is_equal) return;
  const TVazSearchCondition* tail = FSearchCondition.get();
  // A third OR branch would be lost in the merge, so the null tests must be the last branch.
  if (tail->FSearchCondition || !tail->FBooleanTerm) return;
  const TVazBooleanTerm* t1 = tail->FBooleanTerm.get();
  const TVazBooleanTerm* t2 = t1->BooleanTerm();
  // Exactly two AND terms are required; a further term would narrow the null branch, and dropping
  // it would change the result.
  if (t2 == nullptr || t2->BooleanTerm() != nullptr) return;
  const TVazBooleanFactor* n1 = t1->BooleanFactor();
  const TVazBooleanFactor* n2 = t2->BooleanFactor();
  auto is_plain_null_test = [](const TVazBooleanFactor* f) {
    return f != nullptr && f->ComparisonOperator() == tcoIsNull && !f->IsNot() && f->SearchCondition() == nullptr &&
           f->ExpressionLeft() != nullptr;
  };
  if (!is_plain_null_test(n1) || !is_plain_null_test(n2)) return;
  const TVazExpression* a = eq->ExpressionLeft();
  const TVazExpression* b = eq->ExpressionRight();
  const TVazExpression* x = n1->ExpressionLeft();
  const TVazExpression* y = n2->ExpressionLeft();
  // The order of the null tests does not matter: b IS NULL AND a IS NULL matches as well.
  const bool same = (a->IsSyntacticallyEqual(x) && b->IsSyntacticallyEqual(y)) ||
                    (a->IsSyntacticallyEqual(y) && b->IsSyntacticallyEqual(x));
  if (!same) return;
  eq->SetComparisonOperator(tcoEqualNull);
  // In the NOT a <> b form the negation is already part of the new operator and must not be
  // applied twice.
  eq->SetIsNot(false);
  // This deletes the null tests that n1, n2, x and y point to, so it has to be the last step.
  FSearchCondition.reset();
}

// Follows the same contract as the AND term: true means that nothing is left and the owner must
// drop the condition. A branch disappears once its last factor is gone. Deleting a from a OR b
// moves b up into this node, so the object the caller holds stays valid.
bool TVazSearchCondition::DeleteFactor(const TVazBooleanFactor* factor) {
  if (FBooleanTerm && FBooleanTerm->DeleteFactor(factor)) {
    FBooleanTerm.reset();
    if (!FSearchCondition) return true;
    std::unique_ptr<TVazSearchCondition> tail = std::move(FSearchCondition);
    FBooleanTerm = std::move(tail->FBooleanTerm);
    FSearchCondition = std::move(tail->FSearchCondition);
    return false;
  }
  if (FSearchCondition && FSearchCondition->DeleteFactor(factor)) FSearchCondition.reset();
  return false;
}

// Finds the full-text factor number index in reading order, descending into nested conditions
// before the next AND term and the next OR branch. current_index is shared by all recursive calls
// and must start at 0 for a first match at index 1. If nullptr comes back, it has grown by the
// number of full-text factors seen.
TVazBooleanFactor* TVazSearchCondition::GetFullTextSearchCondition(int32_t index, int32_t& current_index) const {
  for (const TVazBooleanTerm* term = FBooleanTerm.get(); term != nullptr; term = term->BooleanTerm()) {
    TVazBooleanFactor* factor = term->BooleanFactor();
    if (factor == nullptr) continue;
    // The order of the test matters: the counter moves only for full-text factors. With index 2,
    // the first one raises it to 1 and the second one to 2, which is returned.
    if (factor->IsFullText() && ++current_index == index) return factor;
    if (factor->SearchCondition() != nullptr) {
      if (TVazBooleanFactor* found = factor->SearchCondition()->GetFullTextSearchCondition(index, current_index))
        return found;
    }
  }
  return FSearchCondition ? FSearchCondition->GetFullTextSearchCondition(index, current_index) : nullptr;
}

void TVazSearchCondition::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkSearchCondition);
  if (FBooleanTerm) FBooleanTerm->TraverseDepthFirst(visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
}

}  // namespace vaz
