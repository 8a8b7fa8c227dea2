/*
 * Evaluates a CASE factor and turns it back into text. Two parallel lists drive everything:
 * condition i belongs to result i, so the order of the Add calls decides the pairing. Prepare has
 * to run before DoCalculate, because it settles FDataType, the one type into which the chosen
 * result is converted whatever its own type is. The text methods and tree walks go through the
 * same two lists.
 */
#include "engine/languages/sql_case_operation.h"

#include "engine/foundation/vaz_messages.h"

namespace vaz {

// The lists own their nodes, so the copy clones each one; renaming aliases in or preparing the
// copy leaves the source's nodes alone.
TVazSqlCaseOperation::TVazSqlCaseOperation(const TVazSqlCaseOperation& source) : TVazFactor(source) {
  for (const auto& c : source.FWhenConditions) FWhenConditions.emplace_back(c->Clone());
  for (const auto& e : source.FThenExpressions) FThenExpressions.emplace_back(e->Clone());
}

TVazSqlCaseOperation::~TVazSqlCaseOperation() = default;

void TVazSqlCaseOperation::AddWhenCondition(TVazSearchCondition* condition) { FWhenConditions.emplace_back(condition); }

void TVazSqlCaseOperation::AddThenExpression(TVazExpression* expression) { FThenExpressions.emplace_back(expression); }

std::u16string TVazSqlCaseOperation::InvolvedTables() const {
  std::u16string text;
  for (const auto& e : FThenExpressions) {
    const std::u16string tables = e->InvolvedTables();
    if (tables.empty()) continue;
    // A comma goes only between non-empty parts. Duplicates are kept: two results that both name
    // table A list it twice.
    if (!text.empty() && text.back() != u',') text += u',';
    text += tables;
  }
  return text;
}

std::u16string TVazSqlCaseOperation::SqlText() const {
  std::u16string text = FSign == sfsMinus ? u"-" : FSign == sfsPlus ? u"+" : u"";
  text += u"CASE";
  // Two conditions and three results give CASE WHEN c0 THEN r0 WHEN c1 THEN r1 ELSE r2 END. A
  // condition without its result makes at() throw std::out_of_range.
  for (size_t i = 0; i < FWhenConditions.size(); ++i)
    text += u" WHEN " + FWhenConditions[i]->SqlText() + u" THEN " + FThenExpressions.at(i)->SqlText();
  if (FThenExpressions.size() > FWhenConditions.size()) text += u" ELSE " + FThenExpressions.back()->SqlText();
  return text + u" END";
}

std::u16string TVazSqlCaseOperation::EasyText() const {
  std::u16string text;
  // Each WHEN opens a Choice whose last argument is the next Choice, so the parentheses can be
  // closed only at the end, one per condition: two conditions and three results give
  // Choice(Sel(c0), r0, Choice(Sel(c1), r1, r2)).
  for (size_t i = 0; i < FWhenConditions.size(); ++i)
    text += u"Choice(Sel(" + FWhenConditions[i]->EasyText() + u"), " + FThenExpressions.at(i)->RazText() + u", ";
  text += FThenExpressions.size() > FWhenConditions.size() ? FThenExpressions.back()->RazText()
                                                           : std::u16string(u"NULL");
  text.append(FWhenConditions.size(), u')');
  return text;
}

void TVazSqlCaseOperation::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkFactor);
  for (auto& c : FWhenConditions) c->TraverseDepthFirst(visitor);
  for (auto& e : FThenExpressions) e->TraverseDepthFirst(visitor);
}

void TVazSqlCaseOperation::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  for (auto& c : FWhenConditions) c->ReplaceAlias(alias, internal_name);
  for (auto& e : FThenExpressions) e->ReplaceAlias(alias, internal_name);
}

void TVazSqlCaseOperation::Prepare(TRazContext* context, TVazPrepareOptions options,
                                   const TCheckForOuterReferenceEvent& outer_reference_callback) {
  for (auto& c : FWhenConditions) c->Prepare(context, options, outer_reference_callback);
  const TVazDataType* type = nullptr;
  for (auto& e : FThenExpressions) {
    e->Prepare(context, options, outer_reference_callback);
    // The first result supplies the starting type, and each later one widens the running type, not
    // the first: three results fold as super(super(t0, t1), t2).
    if (type == nullptr) {
      type = e->DataType();
      continue;
    }
    const TVazDataType* super = TVazDataType::GetSuperType(type, e->DataType());
    if (super == nullptr) throw EVazEngine(44, type->SqlName() + u"->" + e->DataType()->SqlName());
    type = super;
  }
  // Without ELSE the CASE may give null.
  FDataType = type != nullptr ? type->GetNullableType(true) : nullptr;
  // This is also where a CASE without results ends up, since type is then still null.
  if (FDataType == nullptr) throw EVazEngine(144, SqlText());
}

void TVazSqlCaseOperation::DoCalculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) {
  TVazExpression* chosen = nullptr;
  // The search stops at the first condition that holds, so later conditions are not evaluated and
  // only the chosen result is calculated.
  for (size_t i = 0; i < FWhenConditions.size() && chosen == nullptr; ++i)
    if (FWhenConditions[i]->Evaluate(rltn_idxs)) chosen = FThenExpressions.at(i).get();
  if (chosen == nullptr && FThenExpressions.size() > FWhenConditions.size()) chosen = FThenExpressions.back().get();
  TVazDataValue plain;
  if (chosen == nullptr) {
    FDataType->SetNull(plain);
  } else {
    TVazDataValue result;
    chosen->Calculate(result, rltn_idxs);
    // Each value must be released through the type that made it: result through the chosen
    // expression's type, plain through FDataType. A failed conversion therefore releases both
    // before passing the exception on.
    try {
      FDataType->ConvertFrom(plain, result, chosen->DataType());
    } catch (...) {
      chosen->DataType()->DoneValue(result);
      FDataType->DoneValue(plain);
      throw;
    }
    chosen->DataType()->DoneValue(result);
  }
  // The sign is applied after the conversion, so the negation works in the CASE's type. A null
  // skips it and is copied as it is.
  if (FSign == sfsMinus && !FDataType->IsNull(plain)) {
    FDataType->CalculateWith(duoMinus, value, plain, FDataType);
  } else {
    FDataType->CopyTo(plain, value);
  }
  FDataType->DoneValue(plain);
}

}  // namespace vaz
