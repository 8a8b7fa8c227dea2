#include "engine/languages/sql_cast_function.h"

#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_parser.h"

namespace vaz {

TSqlCastFunction::TSqlCastFunction(TVazSqlColumnDefinition* target_type)
    : TSqlStdFunction(sftCast), FTargetType(target_type) {}

TSqlCastFunction::TSqlCastFunction(const TSqlCastFunction& source)
    : TSqlStdFunction(source),
      FTargetType(std::make_unique<TVazSqlColumnDefinition>(*source.FTargetType)),
      FReverseConversion(source.FReverseConversion) {}

void TSqlCastFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                               const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazFunction::Prepare(context, options, outer_reference_callback);
  FResultType = FTargetType->GetDataType();
  const TVazDataType* argument_type = GetArgument(0)->DataType();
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
  const TVazDataType* target = FResultType != nullptr ? FResultType : FTargetType->GetDataType();
  return u"(" + GetArgument(0)->RazText() + u" AS " + (target != nullptr ? target->RazName() : std::u16string()) + u")";
}

}  // namespace vaz
