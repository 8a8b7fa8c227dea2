// Preparing SQL trees against an evaluation context and evaluating them in
// three-valued logic.
#include <string>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_text_values.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_variable.h"

namespace vaz {

namespace {

// Error 44 is the one type error raised by all the checks during Prepare. As it does not return, a
// caller can go on using the type it has just tested.
[[noreturn]] void RaiseTypeMismatch(std::u16string_view text) { throw EVazEngine(44, std::u16string(text)); }

// A type can be missing when a mismatch is reported, as for a parameter nobody has typed yet, so
// null gives "?" and the message can still be built.
std::u16string SqlNameOf(const TVazDataType* data_type) {
  return data_type != nullptr ? data_type->SqlName() : std::u16string(u"?");
}

// An expression of one term of one factor that is a parameter or literal.
bool IsSimpleOperand(const TVazExpression* expression) {
  // Both links must be empty: a tail expression means a sum such as 1 + 2, a second term a product
  // such as 2 * 3. Neither is simple even though its parts are literals, because it gets its type
  // from its own parts.
  if (expression == nullptr || expression->Expression() != nullptr || expression->Term()->Term() != nullptr)
    return false;
  const TVazFactor* factor = expression->FirstFactor();
  return factor->IsParam() || factor->IsLiteral();
}

// Prepares the operand when it is (simple) or is not (!simple) a simple one.
void PrepareOperand(TVazExpression* expression, bool simple, TRazContext* context, TVazPrepareOptions options,
                    const TCheckForOuterReferenceEvent& callback) {
  // TVazBooleanFactor::Prepare calls this twice over the same operands, first for those that bring
  // their own type and then for the simple ones. Between the two passes ReferTo hands the types
  // over, so a literal is not read before its type is known.
  if (expression != nullptr && IsSimpleOperand(expression) == simple) expression->Prepare(context, options, callback);
}

// Gives a literal or parameter the expression it is compared with, from which it takes its type.
// It must run before the operand is prepared, since a literal's text is turned into a value once
// and then kept. Other operands are left as they are.
void ReferTo(TVazExpression* operand, const TVazExpression* reference) {
  if (operand != nullptr && IsSimpleOperand(operand)) operand->FirstFactor()->SetReferenceExpression(reference);
}

// Called only when a column name is looked up, so a tree of literals, parameters and functions can
// be prepared without accessors.
TVazAccessorSet& AccessorsOf(TRazContext* context) {
  if (context == nullptr || context->AccessorSet() == nullptr)
    throw EVazEngine(135, std::u16string(u"The expression has no record accessors"));
  return *context->AccessorSet();
}

// Whether a parameter of type `own` holds integers that the integer column
// type `column` cannot: such a parameter keeps its type, compared by value,
// instead of being cut down to the column's width.
bool HoldsMoreIntegers(const TVazDataType* own, const TVazDataType* column) {
  // A null or non-integer type fails the cast and gives false, so an untyped parameter takes the
  // column's type. For example a LongInt parameter against an Int16 column gives true, as
  // 2147483647 is above 32767, and 40000 is then compared whole. An Int16 parameter against a
  // LongInt column gives false.
  const auto* own_integers = dynamic_cast<const TVazIntegerType*>(own);
  const auto* column_integers = dynamic_cast<const TVazIntegerType*>(column);
  return own_integers != nullptr && column_integers != nullptr &&
         (own_integers->Minimum() < column_integers->Minimum() || own_integers->Maximum() > column_integers->Maximum());
}

// Truth code of a comparison result (see the comparison table).
uint8_t TruthOfComparison(int c, TVazComparisonOperator op, bool both_null) {
  // A negative code is a failed comparison, not an order. It has to leave here, or the tests below
  // by "not greater" and "not less" would take it for true.
  if (c < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
  // Nulls are settled before the switch. Only tcoEqualNull gets a definite answer from them: true
  // for two nulls, false for one. Every other operator becomes unknown, also <>, so a null is not
  // reported as different from a value.
  if (c == kCmpNull) {
    if (op == tcoEqualNull) return both_null ? kTruthTrue : kTruthFalse;
    return kTruthUnknown;
  }
  bool result = false;
  switch (op) {
    case tcoEqual:
    case tcoEqualNull:
      result = c == kCmpEqual;
      break;
    case tcoUnequal:
      result = c != kCmpEqual;
      break;
    case tcoLess:
      result = c == kCmpLess;
      break;
    // Testing for "not greater" is enough because the null and error codes have left above; only
    // less, equal and greater remain.
    case tcoLessOrEqual:
      result = c != kCmpGreater;
      break;
    case tcoGreater:
      result = c == kCmpGreater;
      break;
    case tcoGreaterOrEqual:
      result = c != kCmpLess;
      break;
    default:
      break;
  }
  return result ? kTruthTrue : kTruthFalse;
}

uint8_t CompareOperands(const TVazDataValue& left, const TVazDataType* left_type, const TVazDataValue& right,
                        const TVazDataType* right_type, TVazComparisonOperator op) {
  const int c = TVazDataType::Compare(left, right, left_type, right_type, TStrCmpOptions{});
  // Compare gives one null code whether one side is null or both, so the distinction tcoEqualNull
  // needs is worked out here.
  const bool both_null = left_type->IsNull(left) && right_type->IsNull(right);
  return TruthOfComparison(c, op, both_null);
}

}  // namespace

// ---- simple factors -------------------------------------------------------------------------

TVazRltnIdx TVazSimpleFactor::RltnIdx() const { return FAccessor != nullptr ? FAccessor->RltnIdx() : 0; }

namespace {

// The type's nullable form, or the type itself where it has none.
const TVazDataType* NullableForm(const TVazDataType* type) {
  if (type->Nullable()) return type;
  const TVazDataType* nullable = type->GetNullableType(true);
  return nullable != nullptr ? nullable : type;
}

}  // namespace

// Nullable whatever the column says: the side of an outer join that has no
// row reads as null.
const TVazDataType* TVazSimpleFactor::ColumnVariableType(const TVazAccessor* accessor, int16_t field_no) {
  return NullableForm(TVazDataType::GetVariableType(accessor->GetDataType(field_no)));
}

// The type a literal or parameter compared with the column takes: the
// column's, but a text without the column's length, so that a longer text
// is compared whole, not cut down to what the column holds.
const TVazDataType* TVazSimpleFactor::ComparedValueType(const TVazAccessor* accessor, int16_t field_no) {
  const TVazDataType* type = ColumnVariableType(accessor, field_no);
  const auto* text = dynamic_cast<const TVazStringType*>(type);
  if (text == nullptr) return type;
  // The collation and level are carried over so that the value is compared under the column's own
  // rules; length 0 stands for no length limit.
  return TVazDataType::GetStringType(text->ColumnType(), true, 0, text->CollationName(), text->Level());
}

void TVazSimpleFactor::SetReferenceExpression(const TVazExpression* expression) {
  if (FType != sftLiteral && FType != sftParameter) return;
  if (expression->IsColumnName()) {
    const auto* column = dynamic_cast<const TVazSimpleFactor*>(expression->FirstFactor());
    // The accessor is set only once the column has been prepared and found among the open
    // relations. A column bound to an outer query has none and falls through to the typing by
    // expression below.
    if (column != nullptr && column->FAccessor != nullptr) {
      // Only the place of the column is noted. Prepare derives the type from it later, through
      // ComparedValueType.
      FReferenceAccessor = column->FAccessor;
      FReferenceFieldNo = column->FFieldNo;
      return;
    }
  }
  // The variable is looked up by name because FVariable is set only by this factor's own Prepare,
  // which normally comes after this call. When the list does not have the name yet, no type is
  // taken here.
  if (FType == sftParameter) {
    TVazSqlVariable* variable = FVariables != nullptr ? FVariables->FindVariable(FParameterName) : nullptr;
    const TVazDataType* type = expression->DataType();
    if (variable != nullptr && type != nullptr && !HoldsMoreIntegers(variable->DataType(), type)) {
      // A parameter may be null where the expression never is (a COUNT):
      // it takes the type's nullable form, or a null would read as 0.
      variable->SetDataType(NullableForm(type));
    }
  } else if (FDataType == nullptr) {
    // A literal that already has a type keeps it; only an untyped one takes the expression's type.
    FDataType = expression->DataType();
  }
}

// Used by TVazFunction::Prepare to give an untyped argument the type the function expects. A
// column type that is not known leaves the factor unchanged.
void TVazSimpleFactor::ChangeType(int16_t column_type) {
  const TVazDataType* data_type = TVazDataType::GetRuzurAZDataType(column_type);
  if (data_type == nullptr) data_type = TVazDataType::GetDataType(column_type, true, 6);
  if (data_type == nullptr) return;
  // The variable and the factor change together: DoCalculate asks the variable for its value in
  // FDataType, so the two should agree.
  if (FType == sftParameter && FVariable != nullptr) {
    FVariable->SetDataType(data_type);
    FDataType = data_type;
  } else if (FType == sftLiteral && FDataType != nullptr && FDataType->ColumnType() != column_type) {
    // A value already built is converted while FDataType still names its old type. A literal
    // without a value has nothing to convert, and Prepare will read its text in the new type.
    if (!TVazDataType::IsEmpty(FLiteralValue)) TVazDataType::Convert(FLiteralValue, FDataType, data_type, true);
    FDataType = data_type;
  }
}

void TVazSimpleFactor::AssignValue(const TVazDataValue& value, const TVazDataType* data_type) {
  // Without an accessor the factor is not a bound column, and -1 sends it to the internal error at
  // the end. A result of zero or more means the value was stored.
  const int16_t r = FAccessor != nullptr ? FAccessor->PutFieldValue(FFieldNo, value, data_type) : -1;
  if (r >= 0) return;
  // A number beyond the column's range is told as such, with the message
  // the column recorded.
  if (r == -81) throw EVazEngine::CreateMsg(81, FAccessor->Services()->LastErrorMsg());
  throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
}

// Passes the call down to a bracketed expression or a function, where aggregates can stand. For
// the other kinds of factor both pointers are empty and nothing happens.
void TVazSimpleFactor::ResetAggregations() {
  if (FExpression) FExpression->ResetAggregations();
  if (FSqlFunction) FSqlFunction->ResetAggregations();
}

void TVazSimpleFactor::CalcAggregations() {
  if (FExpression) FExpression->CalcAggregations();
  if (FSqlFunction) FSqlFunction->CalcAggregations();
}

void TVazSimpleFactor::BindOuterReference(const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazSqlVariable* variable = nullptr;
  // No callback, a name it does not know and a missing variable all end in the same error with the
  // column's name. Nothing of the factor has changed by then.
  if (!outer_reference_callback || !outer_reference_callback(FColumnNameOrLiteral, variable) || variable == nullptr)
    throw EVazEngine(50, FColumnNameOrLiteral);
  // From here on the factor reads a variable instead of an accessor. Changing FType makes a later
  // Prepare take the outer reference branch, which keeps this binding, rather than search for the
  // name cleared below.
  FVariable = variable;
  FDataType = variable->DataType();
  FColumnNameOrLiteral.clear();
  FType = sftOuterReference;
}

void TVazSimpleFactor::Prepare(TRazContext* context, TVazPrepareOptions options,
                               const TCheckForOuterReferenceEvent& outer_reference_callback) {
  switch (FType) {
    case sftFunction:
      FSqlFunction->Prepare(context, options, outer_reference_callback);
      FDataType = FSqlFunction->DataType();
      return;
    case sftExpression:
      FExpression->Prepare(context, options, outer_reference_callback);
      FDataType = FExpression->DataType();
      return;
    case sftLiteral: {
      // A literal is read once. TVazBooleanFactor::Prepare may prepare its value set twice, and a
      // tree may be prepared again at execution; both find the value here and keep it.
      if (!TVazDataType::IsEmpty(FLiteralValue)) return;
      // A NULL literal keeps its own null type, whatever it is compared with.
      if (IsNullType(FDataType)) {
        FDataType->SetNull(FLiteralValue);
        return;
      }
      if (FReferenceAccessor != nullptr) {
        const TVazDataType* column_type = ComparedValueType(FReferenceAccessor, FReferenceFieldNo);
        // The literal takes the column's type when the kinds differ, so that its text is read as
        // the column would hold it: a literal compared with a LongInt column becomes a LongInt.
        // When the kinds agree it keeps the type it has.
        if (FDataType == nullptr || FDataType->ColumnType() != column_type->ColumnType()) FDataType = column_type;
      }
      // Neither the literal itself nor what it is compared with gave a type, so its text cannot be
      // read.
      if (FDataType == nullptr) throw EVazEngine(144, FColumnNameOrLiteral);
      const TVazDataType* data_type = FDataType;
      TextToDataValue(FColumnNameOrLiteral, data_type->ColumnType(), FLiteralValue, (options & tpoLocalFormats) != 0,
                      data_type);
      FDataType = data_type;
      return;
    }
    case sftColumn: {
      TVazAccessorSet& accessors = AccessorsOf(context);
      TVazRltnIdx rltn_idx = 0;
      int16_t field_no = 0;
      // A bare name is a column of the primary relation when that has one
      // (a table's check reads its own record, not a column of the same name
      // in another open table).
      if (TVazAccessor* primary = accessors.PrimaryAccessor();
          primary != nullptr && FColumnNameOrLiteral.find(u'.') == std::u16string::npos) {
        // Field numbers of found columns start at 1. With 0 or less the search goes on over all
        // accessors, so a bare name missing in the primary relation can still be found elsewhere.
        field_no = primary->Relation()->FindColumn(FColumnNameOrLiteral, false);
        if (field_no > 0) rltn_idx = primary->RltnIdx();
      }
      if (field_no > 0 || accessors.FindField(FColumnNameOrLiteral, true, false, rltn_idx, field_no)) {
        FAccessor = accessors.GetAccessor(rltn_idx);
        FRltnPos = static_cast<int16_t>(accessors.RltnPosFromRltnIdx(rltn_idx));
        FFieldNo = field_no;
        FDataType = ColumnVariableType(FAccessor, field_no);
        // A negated column is read in the type its negation has (a byte's
        // negation is a 16-bit integer), so that it holds the negated value.
        if (FSign == sfsMinus)
          if (const TVazDataType* negated = FDataType->GetResultDataType(duoMinus); negated != nullptr)
            FDataType = negated;
        return;
      }
      // The name is in no open relation, so it can only belong to an enclosing query; the callback
      // must supply a variable for it, or error 50 is raised.
      BindOuterReference(outer_reference_callback);
      return;
    }
    case sftParameter: {
      if (FVariables == nullptr) throw EVazEngine(50, FParameterName);
      FVariable = FVariables->FindVariable(FParameterName);
      if (FVariable == nullptr) {
        // The new variable has no type and is put in the list, so another parameter of the same
        // name finds this one and shares its value and type.
        FVariable = new TVazSqlVariable(FParameterName, nullptr);
        FVariables->AddVariable(FVariable);
      }
      // A tree prepared again at execution (a write command's condition)
      // finds the type already set and keeps the value given since.
      if (FReferenceAccessor != nullptr) {
        const TVazDataType* column_type = ComparedValueType(FReferenceAccessor, FReferenceFieldNo);
        if (FVariable->DataType() != column_type && !HoldsMoreIntegers(FVariable->DataType(), column_type))
          FVariable->SetDataType(column_type);
      }
      // A variable still without a type leaves the factor untyped. TVazFunction::Prepare then
      // assigns the type it expects, while TVazBooleanFactor::Prepare raises error 144.
      if (FVariable->DataType() != nullptr) FDataType = FVariable->DataType();
      return;
    }
    case sftOuterReference:
      if (FVariable == nullptr) BindOuterReference(outer_reference_callback);
      return;
    default:
      return;
  }
}

// Calculates the factor without its sign into a value of its own, then negates or copies that into
// the caller's. Each column read adds its relation to rltn_idxs, from which conditions report what
// their result depended on.
void TVazSimpleFactor::DoCalculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) {
  if (FDataType == nullptr) throw EVazEngine(144, SqlText());
  TOwnedValue plain;
  plain.type = FDataType;
  switch (FType) {
    case sftFunction:
      FSqlFunction->DoCalculate(plain.value, rltn_idxs);
      break;
    case sftExpression:
      FExpression->Calculate(plain.value, rltn_idxs);
      break;
    case sftLiteral:
      // The literal is copied, so it stays intact for the next record.
      FDataType->CopyTo(FLiteralValue, plain.value);
      break;
    case sftColumn:
      // On the empty side of an outer join there is no record to read, and the column counts as
      // null. ColumnVariableType has made the type nullable where it could.
      if (FAccessor->IsOnNoRow() && FDataType->Nullable())
        FDataType->SetNull(plain.value);
      else
        CheckVazResult(FAccessor->GetValue(FFieldNo, plain.value, FDataType));
      // The set has room for indexes up to 255 only; an accessor numbered higher is read but not
      // recorded.
      if (FAccessor->RltnIdx() <= 255) IncludeRltnIdx(rltn_idxs, FAccessor->RltnIdx());
      break;
    case sftParameter:
    case sftOuterReference:
      // A parameter that was given no value is an error when calculated, not a null.
      if (FVariable == nullptr || FVariable->DataType() == nullptr || TVazDataType::IsEmpty(FVariable->Value()))
        throw EVazEngine(161, FormatArgs{});
      // The variable may hold another type than this factor, as when it is used in several places,
      // so its value is converted to FDataType on each read.
      FVariable->GetValueAs(plain.value, FDataType);
      if (TVazDataType::IsEmpty(plain.value)) throw EVazEngine(161, FormatArgs{});
      break;
    default:
      throw EVazEngine(161, FormatArgs{});
  }
  // A null has no sign and is copied as it is. For a negated byte column Prepare has already
  // chosen the 16-bit type, so 200 is read as 200 in 16 bits and comes out as -200.
  if (FSign == sfsMinus && !FDataType->IsNull(plain.value)) {
    FDataType->CalculateWith(duoMinus, value, plain.value, FDataType);
  } else {
    FDataType->CopyTo(plain.value, value);
  }
}

// ---- functions ------------------------------------------------------------------------------

void TVazFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                           const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // Without accessors there is no catalog to ask, and the decimal character is a point.
  TVazCatalog* catalog =
      context != nullptr && context->AccessorSet() != nullptr ? context->AccessorSet()->Catalog() : nullptr;
  FDecimalChar = catalog != nullptr ? catalog->DecimalChar() : u'.';
  for (int32_t i = 0; i < ArgumentCount(); ++i) {
    TVazExpression* argument = GetArgument(i);
    argument->Prepare(context, options, outer_reference_callback);
    // Only an argument of a single factor can arrive here without a type. In a product or sum an
    // untyped part has already raised a type mismatch in its own Prepare.
    if (argument->DataType() != nullptr) continue;
    // The function is asked only for arguments that could not type themselves. A negative answer
    // means it accepts no particular type, and the error names the parameter when there is one.
    const int16_t column_type = GetParameterColumnType(i);
    TVazFactor* first = argument->FirstFactor();
    if (column_type < 0) {
      const auto* simple = dynamic_cast<const TVazSimpleFactor*>(first);
      throw EVazEngine(44, u"Unknown parameter type: \"" + (simple ? simple->ParameterName() : std::u16string()) +
                               u"\"");
    }
    first->ChangeType(column_type);
    // Prepared a second time because the argument copies its type from the factor during Prepare;
    // without this it would stay untyped.
    argument->Prepare(context, options, outer_reference_callback);
  }
}

void TVazFunction::ResetAggregations() {
  for (auto& a : FArgumentList) a->ResetAggregations();
}

void TVazFunction::CalcAggregations() {
  for (auto& a : FArgumentList) a->CalcAggregations();
}

// ---- terms and expressions ------------------------------------------------------------------

void TVazTerm::Prepare(TRazContext* context, TVazPrepareOptions options,
                       const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // Types the product from left to right. Each node keeps the operator that follows its own
  // factor, so in a * b / c the node of a holds * and the node of b holds /. Only the head node
  // gets FDataType; the others get the type of the result so far.
  FFactor->Prepare(context, options, outer_reference_callback);
  const TVazDataType* folded = FFactor->DataType();
  FStepType = folded;
  TVazTerm* previous = this;
  for (TVazTerm* node = FTerm.get(); node != nullptr; node = node->FTerm.get()) {
    node->FFactor->Prepare(context, options, outer_reference_callback);
    const TVazDataType* next = node->FFactor->DataType();
    const TVazDataType* result =
        folded != nullptr && next != nullptr ? TVazDataType::GetResultDataType(previous->FOperator, folded, next)
                                             : nullptr;
    // The result is null when either side has no type or when the operator does not take the two
    // types.
    if (result == nullptr) RaiseTypeMismatch(SqlNameOf(folded) + u"->" + SqlNameOf(next));
    // Calculate stores the intermediate result in this type, so Prepare must have run over the
    // whole chain first.
    node->FStepType = result;
    folded = result;
    previous = node;
  }
  FDataType = folded;
}

// Follows the same left to right order as Prepare and uses the step types it left. For 2 * 3 * 4
// it holds 2, then 6, then 24, each in the type of its own node.
void TVazTerm::Calculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) {
  if (!FTerm) {
    FFactor->DoCalculate(value, rltn_idxs);
    return;
  }
  auto current = std::make_unique<TOwnedValue>();
  current->type = FFactor->DataType();
  FFactor->DoCalculate(current->value, rltn_idxs);
  const TVazTerm* previous = this;
  for (TVazTerm* node = FTerm.get(); node != nullptr; node = node->FTerm.get()) {
    TOwnedValue operand;
    operand.type = node->FFactor->DataType();
    node->FFactor->DoCalculate(operand.value, rltn_idxs);
    auto result = std::make_unique<TOwnedValue>();
    result->type = node->FStepType;
    TVazDataType::Calculate(previous->FOperator, current->value, operand.value, result->value, current->type,
                            operand.type, node->FStepType);
    // The previous intermediate result is released here, after the calculation that read it.
    current = std::move(result);
    previous = node;
  }
  current->type->CopyTo(current->value, value);
}

void TVazExpression::Prepare(TRazContext* context, TVazPrepareOptions options,
                             const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FCatalog = context != nullptr && context->AccessorSet() != nullptr ? context->AccessorSet()->Catalog() : nullptr;
  FTerm.Prepare(context, options, outer_reference_callback);
  FDataType = FTerm.DataType();
  // A single term gives the expression its type, possibly none: an untyped parameter is let
  // through for the caller to deal with. With a tail, both sides must have a type.
  if (!FExpression) return;
  FExpression->Prepare(context, options, outer_reference_callback);
  const TVazDataType* term_type = FTerm.DataType();
  const TVazDataType* tail_type = FExpression->DataType();
  FDataType = term_type != nullptr && tail_type != nullptr
                  ? TVazDataType::GetResultDataType(FOperator, term_type, tail_type)
                  : nullptr;
  if (FDataType == nullptr) RaiseTypeMismatch(SqlNameOf(term_type) + u"->" + SqlNameOf(tail_type));
}

void TVazExpression::CalculateChain(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) {
  if (!FExpression) {
    FTerm.Calculate(value, rltn_idxs);
    return;
  }
  TOwnedValue term_value;
  term_value.type = FTerm.DataType();
  FTerm.Calculate(term_value.value, rltn_idxs);
  TOwnedValue tail_value;
  tail_value.type = FExpression->DataType();
  // The tail is calculated through CalculateChain rather than Calculate, so an overflow inside it
  // reaches the one handler of the whole expression, and the message shows its full text.
  FExpression->CalculateChain(tail_value.value, rltn_idxs);
  TVazDataType::Calculate(FOperator, term_value.value, tail_value.value, value, term_value.type, tail_value.type,
                          FDataType);
}

void TVazExpression::Calculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) {
  // The type is missing when the expression was not prepared or could not be typed; there is then
  // nothing to store a result in.
  if (FDataType == nullptr) throw EVazEngine(161, FormatArgs{});
  try {
    CalculateChain(value, rltn_idxs);
  } catch (const EIntOverflow&) {
    throw EVazEngine(43, SqlText());
  } catch (const EOverflow&) {
    throw EVazEngine(43, SqlText());
  } catch (const EDivByZero&) {
    throw EVazEngine(178);
  }
  if (TVazDataType::IsEmpty(value)) throw EVazEngine(161, FormatArgs{});
}

void TVazTerm::ResetAggregations() {
  for (TVazTerm* node = this; node != nullptr; node = node->FTerm.get()) node->FFactor->ResetAggregations();
}

void TVazTerm::CalcAggregations() {
  for (TVazTerm* node = this; node != nullptr; node = node->FTerm.get()) node->FFactor->CalcAggregations();
}

void TVazExpression::ResetAggregations() {
  FTerm.ResetAggregations();
  if (FExpression) FExpression->ResetAggregations();
}

void TVazExpression::CalcAggregations() {
  FTerm.CalcAggregations();
  if (FExpression) FExpression->CalcAggregations();
}

TVazExpression* TVazExpression::CreateDefaultValue(int16_t column_type) {
  const TVazDataType* data_type = TVazDataType::GetRuzurAZDataType(column_type);
  // The fallback type is the one that is not nullable, unlike in ChangeType, since a default is a
  // real value. The result is used without a test, so column_type has to be one that has a type.
  if (data_type == nullptr) data_type = TVazDataType::GetDataType(column_type, false, 6);
  TOwnedValue value;
  value.type = data_type;
  data_type->GetDefault(value.value);
  return CreateFactor(TVazSimpleFactor::CreateLiteral(value.value, data_type));
}

void TVazSqlValueSet::Prepare(TRazContext* context, TVazPrepareOptions options,
                              const TCheckForOuterReferenceEvent& outer_reference_callback) {
  for (auto& e : FExpressions) e->Prepare(context, options, outer_reference_callback);
}

// ---- predicates -----------------------------------------------------------------------------

void TVazBooleanFactor::Prepare(TRazContext* context, TVazPrepareOptions options,
                                const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // For a bracketed condition the operands and the operator play no part; only a NOT before the
  // bracket is applied, by DoEvaluate.
  if (FSearchCondition) {
    FSearchCondition->Prepare(context, options, outer_reference_callback);
    return;
  }
  FOptions = options;
  TVazExpression* left = FExpressionLeft.get();
  TVazExpression* right = FExpressionRight.get();
  TVazExpression* right_ex = FExpressionRightEx.get();
  for (TVazExpression* operand : {left, right, right_ex})
    PrepareOperand(operand, false, context, options, outer_reference_callback);
  // An operand with a type of its own lends it to the simple ones around it. When all operands are
  // simple nobody lends, and each must have a type already or error 144 follows.
  if (left != nullptr && !IsSimpleOperand(left)) {
    ReferTo(right, left);
    ReferTo(right_ex, left);
    if (FValueSet) {
      // The references are set before the set is prepared, since preparing fixes the value of each
      // literal in it.
      for (int32_t i = 0; i < FValueSet->ExpressionCount(); ++i) ReferTo(FValueSet->Expressions(i), left);
      FValueSet->Prepare(context, options, outer_reference_callback);
    }
  }
  // This covers the reversed form, such as 5 < Amount, where the literal stands on the left. If
  // left and right are both columns, the third operand ends up with the place of the right one.
  if (right != nullptr && !IsSimpleOperand(right)) {
    ReferTo(left, right);
    ReferTo(right_ex, right);
  }
  for (TVazExpression* operand : {left, right, right_ex})
    PrepareOperand(operand, true, context, options, outer_reference_callback);
  if (FValueSet) FValueSet->Prepare(context, options, outer_reference_callback);
  for (const TVazExpression* operand : {left, right, right_ex})
    if (operand != nullptr && operand->DataType() == nullptr) throw EVazEngine(144, operand->SqlText());
  if (left == nullptr) return;
  // These operators work on text and need strings on both sides. The other operators only need
  // types that can be compared with each other.
  if (FComparisonOperator == tcoLike || FComparisonOperator == tcoHas || FComparisonOperator == tcoContains) {
    if (right == nullptr) return;
    if (!IsStringType(left->DataType())) RaiseTypeMismatch(SqlNameOf(left->DataType()) + u"-> String");
    if (!IsStringType(right->DataType())) RaiseTypeMismatch(SqlNameOf(right->DataType()) + u"-> String");
  } else {
    if (right != nullptr && !TVazDataType::CanCompare(left->DataType(), right->DataType()))
      RaiseTypeMismatch(SqlNameOf(right->DataType()) + u"->" + SqlNameOf(left->DataType()));
    if (right_ex != nullptr && !TVazDataType::CanCompare(left->DataType(), right_ex->DataType()))
      RaiseTypeMismatch(SqlNameOf(right_ex->DataType()) + u"->" + SqlNameOf(left->DataType()));
  }
  // Jokers: a text compared with "=" that ends with "*" is a prefix test.
  if ((FOptions & tpoUseJokers) != 0 && FComparisonOperator == tcoEqual && IsStringType(left->DataType()) &&
      right != nullptr && right->IsLiteral()) {
    auto* literal = static_cast<TVazSimpleFactor*>(right->FirstFactor());
    std::u16string text = literal->ColumnNameOrLiteral();
    // The test for an empty text comes first because back() needs at least one character. The text
    // abc* becomes abc% and then matches everything that starts with abc.
    if (!text.empty() && text.back() == u'*') {
      text.back() = u'%';
      literal->SetLiteralValue(text, literal->DataType());
      right->Prepare(context, options, outer_reference_callback);
      // The change is made in the tree itself. DoEvaluate then takes the LIKE branch, and a second
      // Prepare does not come here again because the operator is no longer "=".
      FComparisonOperator = tcoLike;
      FLikeEscapeChar = 0;
    }
  }
}

uint8_t TVazBooleanFactor::DoEvaluate(TVazRltnIdxSet& rltn_idxs) {
  uint8_t result = kTruthFalse;
  if (FSearchCondition) {
    result = FSearchCondition->DoEvaluate(rltn_idxs);
  } else {
    // The set must name only what this predicate reads, whatever the caller left in it.
    ClearRltnIdxSet(rltn_idxs);
    TOwnedValue left;
    left.type = FExpressionLeft->DataType();
    FExpressionLeft->Calculate(left.value, rltn_idxs);
    if (FExpressionRight) {
      TOwnedValue right;
      right.type = FExpressionRight->DataType();
      FExpressionRight->Calculate(right.value, rltn_idxs);
      switch (FComparisonOperator) {
        // The right expression is the upper bound and the extra one the lower: for x BETWEEN 3 AND
        // 9 they are 9 and 3. The lower bound is calculated only when x is not above the upper
        // one, so its relations are not counted otherwise.
        case tcoBetween:
          result = CompareOperands(left.value, left.type, right.value, right.type, tcoLessOrEqual);
          if (result == kTruthTrue) {
            TOwnedValue lower;
            lower.type = FExpressionRightEx->DataType();
            FExpressionRightEx->Calculate(lower.value, rltn_idxs);
            result = CompareOperands(left.value, left.type, lower.value, lower.type, tcoGreaterOrEqual);
          }
          break;
        case tcoLike: {
          const auto* string_type = dynamic_cast<const TVazStringType*>(left.type);
          result = string_type != nullptr &&
                           string_type->Matches(left.value, right.value, right.type, u'%', u'_', FLikeEscapeChar)
                       ? kTruthTrue
                       : kTruthFalse;
          break;
        }
        case tcoHas: {
          bool found = false;
          // A null on either side, or an empty text to look for, gives false rather than unknown,
          // so a NOT before it makes it true.
          if (!left.type->IsNull(left.value) && !right.type->IsNull(right.value)) {
            const std::u16string needle = right.type->GetWideString(right.value);
            found = !needle.empty() && left.type->GetWideString(left.value).find(needle) != std::u16string::npos;
          }
          result = found ? kTruthTrue : kTruthFalse;
          break;
        }
        default:
          result = CompareOperands(left.value, left.type, right.value, right.type, FComparisonOperator);
          break;
      }
    } else if (FComparisonOperator == tcoIn && FValueSet) {
      result = kTruthFalse;
      for (int32_t i = 0; i < FValueSet->ExpressionCount(); ++i) {
        TVazExpression* item = FValueSet->Expressions(i);
        TOwnedValue item_value;
        item_value.type = item->DataType();
        item->Calculate(item_value.value, rltn_idxs);
        result = CompareOperands(left.value, left.type, item_value.value, item_value.type, tcoEqual);
        // The first equal item decides, and the items after it are not calculated.
        if (result == kTruthTrue) break;
      }
    } else if (FComparisonOperator == tcoIsNull) {
      // A test for null has a definite answer for every value, so it yields true or false and a
      // negation applies as usual.
      result = left.type->IsNull(left.value) ? kTruthTrue : kTruthFalse;
    } else if (FComparisonOperator == tcoIsNotNull) {
      result = left.type->IsNull(left.value) ? kTruthFalse : kTruthTrue;
    }
  }
  // Unknown stays unknown under NOT: with x null, both x = 1 and NOT x = 1 fail to hold.
  if (FIsNot && result != kTruthUnknown) result = result == kTruthTrue ? kTruthFalse : kTruthTrue;
  return result;
}

// ---- AND and OR chains ----------------------------------------------------------------------

void TVazBooleanTerm::Prepare(TRazContext* context, TVazPrepareOptions options,
                              const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FBooleanFactor->Prepare(context, options, outer_reference_callback);
  if (FBooleanTerm) FBooleanTerm->Prepare(context, options, outer_reference_callback);
}

uint8_t TVazBooleanTerm::DoEvaluate(TVazRltnIdxSet& rltn_idxs) {
  const uint8_t first = FBooleanFactor->DoEvaluate(rltn_idxs);
  // A false factor settles the AND. The rest is not evaluated, and rltn_idxs names only the
  // relations this factor read.
  if (!FBooleanTerm || first == kTruthFalse) return first;
  // The rest gets a set of its own because each predicate clears the set it is given, which would
  // lose what the first factor read.
  TVazRltnIdxSet rest{};
  const uint8_t second = FBooleanTerm->DoEvaluate(rest);
  // When the rest is false it alone explains the result, so only its relations are reported.
  // TVazQueryExecutionPlan::RowMeetsCondition derives from this set how far it may skip, and a
  // relation left out wrongly would pass over rows that could hold.
  if (second == kTruthFalse) {
    rltn_idxs = rest;
  } else {
    UnionRltnIdxSets(rltn_idxs, rest);
  }
  // The first factor is true or unknown here. A true rest leaves that result, and a false or
  // unknown rest replaces it: unknown AND true is unknown, unknown AND false is false.
  return second == kTruthTrue ? first : second;
}

void TVazSearchCondition::Prepare(TRazContext* context, TVazPrepareOptions options,
                                  const TCheckForOuterReferenceEvent& outer_reference_callback) {
  if (FBooleanTerm) FBooleanTerm->Prepare(context, options, outer_reference_callback);
  if (FSearchCondition) FSearchCondition->Prepare(context, options, outer_reference_callback);
}

uint8_t TVazSearchCondition::DoEvaluate(TVazRltnIdxSet& rltn_idxs) {
  // A missing AND chain counts as false, which is neutral in an OR.
  const uint8_t first = FBooleanTerm ? FBooleanTerm->DoEvaluate(rltn_idxs) : kTruthFalse;
  // The mirror of the AND chain: a true term settles the OR and skips the alternatives after it.
  if (!FSearchCondition || first == kTruthTrue) return first;
  TVazRltnIdxSet rest{};
  const uint8_t second = FSearchCondition->DoEvaluate(rest);
  if (second == kTruthTrue) {
    rltn_idxs = rest;
  } else {
    // Without a true alternative the result rests on all that were tried, so the relations of both
    // sides are reported.
    UnionRltnIdxSets(rltn_idxs, rest);
  }
  // The first term is false or unknown here. A false rest leaves it, while a true or unknown rest
  // replaces it, so false OR unknown is unknown.
  return second == kTruthFalse ? first : second;
}

}  // namespace vaz
