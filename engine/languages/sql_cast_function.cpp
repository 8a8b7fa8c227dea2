/*
 * Implements three SQL functions that are prepared once and then calculated. For CAST, Prepare
 * decides which of the two types carries out the conversion, and DoCalculate follows that
 * decision. For CURRENTRECORDID, Prepare turns the table name into a relation index, and
 * DoCalculate reads the relation's counter afresh each time. PICK holds a condition that is
 * cloned, prepared and printed along with its argument. DoCalculate relies on the result type,
 * direction flag and index that Prepare leaves behind, so Prepare has to come first.
 */
#include "engine/languages/sql_cast_function.h"

#include <algorithm>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_context.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_parser.h"

namespace vaz {

TSqlCastFunction::TSqlCastFunction(TVazSqlColumnDefinition* target_type)
    : TSqlStdFunction(sftCast), FTargetType(target_type) {}

// The target definition is dereferenced and therefore must not be null. Copying the direction flag
// lets a clone of a prepared cast keep its conversion direction.
TSqlCastFunction::TSqlCastFunction(const TSqlCastFunction& source)
    : TSqlStdFunction(source),
      FTargetType(std::make_unique<TVazSqlColumnDefinition>(*source.FTargetType)),
      FReverseConversion(source.FReverseConversion) {}

void TSqlCastFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                               const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // The base call comes first because it prepares the argument, whose data type is read below.
  // FResultType is set after it so that the target's type stands.
  TVazFunction::Prepare(context, options, outer_reference_callback);
  FResultType = FTargetType->GetDataType();
  const TVazDataType* argument_type = GetArgument(0)->DataType();
  // The target's own conversion is preferred; the argument's is tried only when the target
  // refuses. FResultType is null for a definition without a type, which leads to error 44 with
  // nothing after the arrow.
  if (FResultType != nullptr && FResultType->CanConvertFrom(argument_type, true)) {
    FReverseConversion = false;
  } else if (FResultType != nullptr && argument_type->CanConvertTo(FResultType, true)) {
    FReverseConversion = true;
  } else {
    throw EVazEngine(44, argument_type->SqlName() + u"->" +
                             (FResultType != nullptr ? FResultType->SqlName() : std::u16string()));
  }
}

void TSqlCastFunction::DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) {
  TVazExpression* argument = GetArgument(0);
  const TVazDataType* argument_type = argument->DataType();
  TVazDataValue value;
  // This stands outside the try block, so an engine error raised by the argument itself reaches
  // the caller; only errors from the conversion become null or the default.
  argument->Calculate(value, rltn_idxs);
  try {
    if (argument_type->IsNull(value)) {
      FResultType->SetNull(calc_result);
    } else if (FReverseConversion) {
      argument_type->ConvertTo(value, calc_result, FResultType);
    } else {
      FResultType->ConvertFrom(calc_result, value, argument_type);
    }
  } catch (const EVazEngine&) {
    // The failed conversion may have left something in calc_result, so it is released before being
    // set anew. Control then goes on to the DoneValue below, which frees the argument's value as
    // after a success; the other handler must free it itself because it rethrows.
    FResultType->DoneValue(calc_result);
    FResultType->SetNullOrDefault(calc_result);
  } catch (...) {
    argument_type->DoneValue(value);
    throw;
  }
  argument_type->DoneValue(value);
}

std::u16string TSqlCastFunction::SqlText() const {
  std::u16string text = u"CAST(" + GetArgument(0)->SqlText() + u" AS " + TSqlParser::GetSqlTypeName(FTargetType->SqlType());
  // Only the character types print a length: with Size 20 the type name is followed by (20).
  switch (FTargetType->SqlType()) {
    case sqlChar:
    case sqlVarChar:
    case sqlWChar:
    case sqlVarWChar:
      text += u"(" + Utf8ToUtf16(std::to_string(FTargetType->Size())) + u")";
      break;
    default:
      break;
  }
  return text + u")";
}

std::u16string TSqlCastFunction::EasyText() const {
  // Before Prepare there is no FResultType, so the type is derived from the definition, and a
  // definition without one prints an empty name.
  const TVazDataType* target = FResultType != nullptr ? FResultType : FTargetType->GetDataType();
  return u"(" + GetArgument(0)->RazText() + u" AS " + (target != nullptr ? target->RazName() : std::u16string()) + u")";
}

// ---- CURRENTRECORDID -------------------------------------------------------------------------

std::u16string TSqlCurrentRecordIdFunction::TableName() const {
  // The table name is parsed like any expression and arrives as a simple factor. An argument that
  // starts with another kind of factor yields an empty name.
  const auto* factor = dynamic_cast<const TVazSimpleFactor*>(GetArgument(0)->FirstFactor());
  return factor != nullptr ? factor->ColumnNameOrLiteral() : std::u16string();
}

void TSqlCurrentRecordIdFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                                          const TCheckForOuterReferenceEvent& outer_reference_callback) {
  FContext = context != nullptr ? context->AccessorSet() : nullptr;
  TVazCatalog* catalog = FContext != nullptr ? FContext->Catalog() : nullptr;
  const std::u16string name = TableName();
  // Valid indexes start at 1, so 0 stands for a missing context or catalog as well and ends in the
  // same error 88.
  FRltnIdx = catalog != nullptr ? catalog->FindRltnIdx(name) : 0;
  if (FRltnIdx < 1) throw EVazEngine(88, name);
  // The literal has to be in place before the base call, which would otherwise prepare the table
  // name as if it were a column. TableName reads literals too, so it still finds the name
  // afterwards.
  GetArgument(0)->Term()->SetFactor(TVazSimpleFactor::CreateLiteral(name, ctWideString));
  TVazFunction::Prepare(context, options, outer_reference_callback);
  FResultType = TVazDataType::GetDataType(ctLongInt, false, 6);
}

void TSqlCurrentRecordIdFunction::DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet&) {
  // The relation is fetched by index on each calculation instead of being kept as a pointer, so
  // one that is gone since Prepare gives error 88.
  TVazRelation* relation = FContext->Catalog()->GetRelation(FRltnIdx);
  if (relation == nullptr) throw EVazEngine(88, TableName());
  // A next id of 8 gives 7; a next id of 1 or 0 gives 0.
  FResultType->SetInteger(calc_result, std::max<int32_t>(0, relation->ReadNextRecordId() - 1));
}

std::u16string TSqlCurrentRecordIdFunction::SqlText() const {
  // The first and last characters are dropped as the quotes around the name, so 'Orders' prints as
  // Orders.
  const std::u16string text = GetArgument(0)->SqlText();
  return u"CURRENTRECORDID(" + (text.size() >= 2 ? text.substr(1, text.size() - 2) : text) + u")";
}

std::u16string TSqlCurrentRecordIdFunction::EasyText() const { return u"CurrentRecordId(" + TableName() + u")"; }

// The condition is optional: a source without one gives a copy without one, and the other methods
// test for it before use.
TSqlPickFunction::TSqlPickFunction(const TSqlPickFunction& source)
    : TSqlStdFunction(source),
      FPickCondition(source.FPickCondition ? source.FPickCondition->Clone() : nullptr) {}

TSqlPickFunction::~TSqlPickFunction() = default;

void TSqlPickFunction::SetPickCondition(TVazSearchCondition* condition) { FPickCondition.reset(condition); }

void TSqlPickFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                               const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // The argument is prepared too: the result takes its type, which an
  // unprepared argument does not have yet.
  TSqlStdFunction::Prepare(context, options, outer_reference_callback);
  if (FPickCondition) FPickCondition->Prepare(context, options, outer_reference_callback);
}

std::u16string TSqlPickFunction::SqlText() const {
  return u"PICK(" + GetArgument(0)->SqlText() + u" AT " + (FPickCondition ? FPickCondition->SqlText() : u"") + u")";
}

std::u16string TSqlPickFunction::EasyText() const {
  return u"PICK(" + GetArgument(0)->RazText() + u", " + (FPickCondition ? FPickCondition->EasyText() : u"") + u")";
}

}  // namespace vaz
