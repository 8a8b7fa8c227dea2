// The productions of conditions and value expressions.
#include <utility>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/storage/data_functions.h"
#include "engine/languages/sql_case_operation.h"
#include "engine/languages/sql_cast_function.h"
#include "engine/languages/sql_column_definition.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_std_functions.h"
#include "engine/languages/sql_subquery_predicates.h"
#include "engine/scanner/raz_literal.h"

namespace vaz {

namespace {

// The table part of a qualified column name: no directory, no ".dat".
std::u16string TablePart(const std::u16string& name) {
  std::u16string table = name;
  // The last backslash or colon ends the directory part: "db\orders.dat" is cut to "orders.dat"
  // and, with the extension gone, to "orders". A plain table name passes through unchanged.
  const size_t cut = table.find_last_of(u"\\:");
  if (cut != std::u16string::npos) table = table.substr(cut + 1);
  if (table.find(u".dat") != std::u16string::npos && table.size() >= 4) table.resize(table.size() - 4);
  return table;
}

// ASCII letters compared without case.
bool SameAsciiText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // Adding 32 turns "A" to "Z" into "a" to "z". Other characters must match exactly, so the
    // result does not depend on the system's locale.
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TVazSearchCondition> TSqlParser::ParseCondition(TVazCatalog* catalog) {
  InitParsing(catalog);
  return ParseSearchCondition();
}

void TSqlParser::ParseEnd() { CheckToken(sqltEndOfStatement); }

std::unique_ptr<TVazFactor> TSqlParser::ParseParameter() {
  // Sets the position directly instead of calling InitParsing, so the catalog stays as it was,
  // possibly null. Text after the factor is not refused here; a caller that wants nothing to
  // follow calls ParseEnd.
  FStatementPos = 1;
  NextToken();
  return ParseFactor();
}

std::unique_ptr<TVazSearchCondition> TSqlParser::ParseSearchCondition() {
  auto condition = std::make_unique<TVazSearchCondition>();
  // The operand is parsed to its end before the setter takes the released pointer. If parsing
  // throws, the unique_ptr still holds the node and frees what is already attached. The other
  // productions build their trees the same way.
  condition->SetBooleanTerm(ParseBooleanTerm().release());
  if (FLastTokenType == sqltOr) {
    NextToken();
    // The recursion groups to the right: "a OR b OR c" becomes a OR (b OR c). AND binds tighter
    // because the operands of OR are read by ParseBooleanTerm, which takes in a whole AND chain
    // before it returns.
    condition->SetSearchCondition(ParseSearchCondition().release());
  }
  return condition;
}

std::unique_ptr<TVazBooleanTerm> TSqlParser::ParseBooleanTerm() {
  auto term = std::make_unique<TVazBooleanTerm>();
  term->SetBooleanFactor(ParseBooleanFactor().release());
  if (FLastTokenType == sqltAnd) {
    NextToken();
    // Right-grouped like the OR chain. The AND inside a BETWEEN never reaches this test, since
    // ParsePredicate reads it itself.
    term->SetBooleanTerm(ParseBooleanTerm().release());
  }
  return term;
}

std::unique_ptr<TVazBooleanFactor> TSqlParser::ParseBooleanFactor() {
  bool is_not = false;
  // One leading NOT is taken here. A second one in a row would reach ParseFactor, which refuses
  // it.
  if (FLastTokenType == sqltNot) {
    is_not = true;
    NextToken();
  }
  if (FLastTokenType == sqltLeftParenthesis) {
    // An opening parenthesis may start a nested condition or a value, and the first token does not
    // tell which. The condition is tried first. The saved state also holds the parameter count, so
    // "?" marks read in a failed attempt get the same numbers when they are read again.
    const TSqlScannerState state = SaveState();
    try {
      NextToken();
      std::unique_ptr<TVazSearchCondition> nested = ParseSearchCondition();
      Expect(sqltRightParenthesis);
      // The parenthesised condition becomes a single factor carrying the NOT, so "NOT (a = 1 OR b
      // = 2)" negates the whole group and not just its first comparison.
      return std::unique_ptr<TVazBooleanFactor>(TVazBooleanFactor::CreateSearchCondition(nested.release(), is_not));
    } catch (const Exception&) {
      // Not a parenthesised condition: "(a + 1) > 2" is a predicate.
      RestoreState(state);
    }
  }
  if (FLastTokenType == sqltContains) return ParseFulltextPredicate(is_not);
  if (FLastTokenType == sqltExists) {
    // EXISTS uses the same node class as IN and ALL/ANY over a subquery, but has no left
    // expression. The subquery is resolved against the catalog this parser was started with.
    auto exists = std::make_unique<TVazSqlSubQueryComparison>();
    exists->SetIsNot(is_not);
    exists->SetComparisonOperator(tcoExists);
    NextToken();
    CheckToken(sqltLeftParenthesis);
    NextToken();
    exists->SetSubQuery(std::shared_ptr<TVazSqlQuery>(ParseQuery(FCatalog).release()));
    Expect(sqltRightParenthesis);
    return exists;
  }
  return ParsePredicate(is_not);
}

std::unique_ptr<TVazBooleanFactor> TSqlParser::ParseFulltextPredicate(bool is_not) {
  auto predicate = std::make_unique<TVazSqlFulltextPredicate>();
  predicate->SetIsNot(is_not);
  NextToken();
  Expect(sqltLeftParenthesis);
  // Tests just the first token of the search text. ParseExpression then reads on, so a string
  // joined to a parameter with "+" is accepted as well. It stops before IN, which is no operator
  // of an expression.
  if (FLastTokenType != sqltString && FLastTokenType != sqltParameter) RaiseUnexpectedToken(sqltString);
  predicate->SetExpressionLeft(ParseExpression().release());
  Expect(sqltIn);
  // An item that is no column repeats the one before it.
  std::u16string table_name;
  std::u16string column_name;
  while (true) {
    if (FLastTokenType == sqltAsterisk) {
      // A lone "*" is stored as an empty table name with an empty column name.
      table_name.clear();
      column_name.clear();
      NextToken();
    } else if (FLastTokenType == sqltIdentifier || FLastTokenType == sqltReference) {
      // The name must be copied before reading on, because NextToken replaces FLastTokenString.
      // Only the token after it shows whether the name was a table or a column.
      std::u16string name = FLastTokenString;
      NextToken();
      if (FLastTokenType == sqltDot) {
        NextToken();
        table_name = std::move(name);
        // "t.*" is stored as table "t" with an empty column name, "t.c" as table "t" with column
        // "c".
        column_name = FLastTokenType == sqltAsterisk ? std::u16string() : FLastTokenString;
        NextToken();
      } else {
        table_name.clear();
        column_name = std::move(name);
      }
    }
    predicate->AddSearchColumn(table_name, column_name);
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
  return predicate;
}

std::unique_ptr<TVazBooleanFactor> TSqlParser::ParsePredicate(bool is_not) {
  std::unique_ptr<TVazExpression> left = ParseExpression();
  if (FLastTokenType == sqltNot) {
    // Flips the flag instead of setting it, because a NOT may already stand before the predicate:
    // "a NOT LIKE b" is negated, while "NOT a NOT LIKE b" comes out as a plain LIKE.
    is_not = !is_not;
    NextToken();
  }
  auto factor = std::make_unique<TVazBooleanFactor>();
  factor->SetIsNot(is_not);
  // Stays tcoNone for BETWEEN, IN and IS, which read their operands inside the switch. The simple
  // comparisons only note their operator here and share the code after the switch.
  TVazComparisonOperator op = tcoNone;
  switch (FLastTokenType) {
    case sqltBetween:
      NextToken();
      factor->SetComparisonOperator(tcoBetween);
      // The lower bound goes to ExpressionRightEx and the upper one to ExpressionRight: "a BETWEEN
      // 1 AND 5" stores 1 and then 5. Expect takes the AND between them, so a further AND after
      // the 5 belongs to ParseBooleanTerm.
      factor->SetExpressionRightEx(ParseExpression().release());
      Expect(sqltAnd);
      factor->SetExpressionRight(ParseExpression().release());
      break;
    case sqltEqual:
      op = tcoEqual;
      break;
    case sqltNotEqual:
      op = tcoUnequal;
      break;
    case sqltLess:
      op = tcoLess;
      break;
    case sqltEqualOrLess:
      op = tcoLessOrEqual;
      break;
    case sqltGreater:
      op = tcoGreater;
      break;
    case sqltEqualOrGreater:
      op = tcoGreaterOrEqual;
      break;
    case sqltLike:
      op = tcoLike;
      break;
    case sqltHas:
      op = tcoHas;
      break;
    case sqltIn:
      NextToken();
      Expect(sqltLeftParenthesis);
      // The token after "(" decides between a subquery and a value list. SELECT must stay current,
      // because ParseQuery starts at it. The factor prepared above is then discarded and the
      // subquery node takes over the negation and the left expression.
      if (FLastTokenType == sqltSelect) {
        auto in = std::make_unique<TVazSqlSubQueryComparison>();
        in->SetIsNot(is_not);
        in->SetComparisonOperator(tcoIn);
        in->SetSubQuery(std::shared_ptr<TVazSqlQuery>(ParseQuery(FCatalog).release()));
        Expect(sqltRightParenthesis);
        in->SetExpressionLeft(left.release());
        return in;
      }
      factor->SetComparisonOperator(tcoIn);
      factor->SetValueSet(ParseValueSet().release());
      Expect(sqltRightParenthesis);
      break;
    case sqltIs:
      NextToken();
      factor->SetComparisonOperator(tcoIsNull);
      if (FLastTokenType == sqltNot) {
        // The NOT of "IS NOT NULL" chooses a different operator and leaves is_not alone, so "NOT a
        // IS NOT NULL" keeps both the negation and tcoIsNotNull.
        factor->SetComparisonOperator(tcoIsNotNull);
        NextToken();
      }
      Expect(sqltNull);
      break;
    default:
      // No operator follows the expression. The attempt in ParseBooleanFactor relies on this
      // error: in "(a + 1) > 2" the expression ends at ")", this raises, and the text is read
      // again as a value.
      RaiseUnexpectedToken(sqltEqual);
  }
  if (op != tcoNone) {
    NextToken();
    if (FLastTokenType == sqltAll || FLastTokenType == sqltAny || FLastTokenType == sqltSome) {
      auto comparison = std::make_unique<TVazSqlSubQueryComparison>();
      comparison->SetIsNot(is_not);
      comparison->SetComparisonOperator(op);
      // ANY and SOME mean the same and both leave the flag false; it must be read before NextToken
      // moves past the word.
      comparison->SetIsAll(FLastTokenType == sqltAll);
      NextToken();
      Expect(sqltLeftParenthesis);
      comparison->SetSubQuery(std::shared_ptr<TVazSqlQuery>(ParseQuery(FCatalog).release()));
      Expect(sqltRightParenthesis);
      comparison->SetExpressionLeft(left.release());
      return comparison;
    }
    factor->SetComparisonOperator(op);
    factor->SetExpressionRight(ParseExpression().release());
    if (op == tcoLike && FLastTokenType == sqltEscape) {
      NextToken();
      if (FLastTokenType != sqltString) RaiseUnexpectedToken(sqltString);
      // The escape text must be exactly one UTF-16 unit. An empty string is refused, and so is a
      // character stored as a surrogate pair.
      if (FLastTokenString.size() != 1) RaiseSyntaxError();
      factor->SetLikeEscapeChar(FLastTokenString[0]);
      NextToken();
    }
  }
  // Attached last, since the subquery branches above need `left` for their own node.
  factor->SetExpressionLeft(left.release());
  return factor;
}

std::unique_ptr<TVazSqlValueSet> TSqlParser::ParseValueSet() {
  auto value_set = std::make_unique<TVazSqlValueSet>();
  // The first value is read without a test, so an empty list "IN ()" fails in ParseFactor at the
  // ")".
  value_set->AddExpression(ParseExpression().release());
  while (FLastTokenType == sqltComma) {
    NextToken();
    value_set->AddExpression(ParseExpression().release());
  }
  return value_set;
}

std::unique_ptr<TVazExpression> TSqlParser::ParseExpression() {
  auto expression = std::make_unique<TVazExpression>();
  ParseTerm(expression->HeadTerm());
  if (FLastTokenType == sqltPlus || FLastTokenType == sqltMinus) {
    const bool minus = FLastTokenType == sqltMinus;
    NextToken();
    std::unique_ptr<TVazExpression> rest = ParseExpression();
    // The rest is grouped to the right: in 10 - 3 - 2 it is 3 - 2, and subtracting that as it
    // stands would give 10 - 1 = 9. It is inverted before being attached so that the chain keeps
    // its left-to-right meaning, 10 - (3 + 2) = 5.
    if (minus) rest->InvertOperation();
    expression->SetBinaryOperator(minus ? dboMinus : dboPlus);
    expression->SetExpression(rest.release());
  }
  return expression;
}

void TSqlParser::ParseTerm(TVazTerm& term) {
  term.SetFactor(ParseFactor().release());
  TVazDataBinaryOperator op;
  switch (FLastTokenType) {
    case sqltAsterisk:
      op = dboMultiply;
      break;
    case sqltDivisor:
      op = dboDivide;
      break;
    case sqltDiv:
      op = dboDiv;
      break;
    case sqltMod:
      op = dboMod;
      break;
    default:
      // No multiplying operator follows, so the term is just its factor; the token stays current
      // for ParseExpression or its caller.
      return;
  }
  NextToken();
  term.SetOp(op);
  auto tail = std::make_unique<TVazTerm>();
  // The chain hangs to the right: for "a * b / c" the term holds a and "*", and its tail holds b,
  // "/" and c.
  ParseTerm(*tail);
  term.SetTerm(tail.release());
}

std::unique_ptr<TVazFactor> TSqlParser::ParseFactor() {
  // The sign is kept on the factor, apart from the value: "-5" is the literal 5 with sfsMinus, and
  // "-(a + b)" signs the whole parenthesis. One sign is read per factor, so "a - -5" is accepted
  // but "+ -5" at the start of a factor is not.
  TSqlFactorSign sign = sfsNone;
  if (FLastTokenType == sqltPlus) {
    sign = sfsPlus;
    NextToken();
  } else if (FLastTokenType == sqltMinus) {
    sign = sfsMinus;
    NextToken();
  }
  if (FLastTokenType == sqltCase) {
    std::unique_ptr<TVazFactor> case_operation = ParseCase();
    case_operation->SetSign(sign);
    return case_operation;
  }
  auto factor = std::make_unique<TVazSimpleFactor>();
  factor->SetSign(sign);
  switch (FLastTokenType) {
    case sqltLeftParenthesis:
      NextToken();
      factor->SetExpression(ParseExpression().release());
      Expect(sqltRightParenthesis);
      return factor;
    case sqltTrue:
    case sqltFalse:
      factor->SetLiteralValue(FLastTokenString, TVazDataType::GetRuzurAZDataType(ctBoolean));
      NextToken();
      return factor;
    case sqltNull:
      factor->SetLiteralValue(FLastTokenString, TVazDataType::GetNullType(6));
      NextToken();
      return factor;
    case sqltNumber: {
      // The token's own text unless the local decimal character is to be
      // read as a dot.
      std::u16string local_text;
      std::u16string_view text = FLastTokenString;
      if (FAllowLocalFormats && FCatalog != nullptr) {
        // With a decimal character of "," the token "3,14" becomes "3.14". The copy is declared
        // outside this block because `text` is a view and must stay valid until the literal is
        // parsed.
        local_text = FLastTokenString;
        const char16_t decimal = FCatalog->DecimalChar();
        for (char16_t& c : local_text)
          if (c == decimal) c = u'.';
        text = local_text;
      }
      TVazDataValue value;
      const TVazDataType* data_type = nullptr;
      try {
        ParseRazLiteral(text, value, data_type);
      } catch (const EVazEngine& e) {
        // Raises the engine's error again with the same code, adding the place in the statement.
        // NextToken has not run yet, so row and column still point at the number.
        throw ESqlParser(e.Code(), LastTokenRow(), LastTokenColumn(), std::u16string(text), CurrentStatementLine());
      }
      try {
        factor->SetLiteralValue(value, data_type);
      } catch (...) {
        // The value is released on both paths, here when the setter throws and below when it
        // succeeds.
        data_type->DoneValue(value);
        throw;
      }
      data_type->DoneValue(value);
      NextToken();
      return factor;
    }
    case sqltString: {
      // This is a reference to the current token's text, so the literal must be built before
      // NextToken overwrites it.
      const std::u16string& text = FLastTokenString;
      bool wide = false;
      // One character of code 256 or above makes the whole literal wide; otherwise it is typed as
      // ctString. The type's size is the length in UTF-16 units.
      for (char16_t c : text) wide = wide || c >= 256;
      factor->SetLiteralValue(text, TVazDataType::GetApproxStringType(wide ? ctWideString : ctString, false,
                                                                     static_cast<int32_t>(text.size()), u"", 6));
      NextToken();
      return factor;
    }
    case sqltParameter:
      factor->SetParameterName(FLastTokenString);
      NextToken();
      return factor;
    case sqltIdentifier: {
      const TVazSqlType sql_type = FindSqlType(FLastTokenString);
      // These names must be followed by a string, as in DATE '2024-01-31'. A column with such a
      // name has to be written as a quoted name, because sqltReference skips the tests for types
      // and functions.
      if (sql_type == sqlTime || sql_type == sqlDate || sql_type == sqlTimeStamp) {
        NextToken();
        if (FLastTokenType != sqltString) RaiseUnexpectedToken(sqltString);
        const int16_t column_type = sql_type == sqlTime ? ctTime : sql_type == sqlDate ? ctDate : ctDateTime;
        factor->SetLiteralValue(FLastTokenString, TVazDataType::GetRuzurAZDataType(column_type));
        NextToken();
        return factor;
      }
      // The function name is left as the current token; ParseStdFunction reads past it. Standard
      // functions are looked up before the storage's registry, so they win when a name is in both.
      if (const TFunctionId function_id = FindFunctionByName(FLastTokenString); function_id != sftNone) {
        factor->SetSqlFunction(ParseStdFunction(function_id).release());
        return factor;
      }
      if (SameAsciiText(FLastTokenString, u"FULLTEXTRANK")) {
        // The rank of a full-text hit: read as written, refused when it is
        // computed.
        NextToken();
        Expect(sqltLeftParenthesis);
        auto function = std::make_unique<TSqlStdFunction>(sftFullTextRank);
        function->AddArgument(ParseExpression().release());
        Expect(sqltComma);
        function->AddArgument(ParseExpression().release());
        Expect(sqltRightParenthesis);
        factor->SetSqlFunction(function.release());
        return factor;
      }
      const TVazDataFunc* data_func = nullptr;
      if (TVazDataFunc::FindDataFunc(FLastTokenString, data_func)) {
        factor->SetSqlFunction(ParseDataFunction(data_func).release());
        return factor;
      }
      // An identifier that is no type literal and no function is a column name and is read below,
      // together with quoted names.
      break;
    }
    case sqltReference:
      break;
    default:
      RaiseUnexpectedToken(sqltIdentifier);
  }
  std::u16string name = FLastTokenString;
  NextToken();
  if (FLastTokenType == sqltDot) {
    NextToken();
    CheckName();
    // The table part loses directory and extension, so "orders.dat" and "orders" give the same
    // qualified name. It is copied above because the text of the current token is by now the
    // column's.
    name = TablePart(name) + u"." + FLastTokenString;
    NextToken();
  }
  factor->SetColumnName(std::move(name));
  return factor;
}

std::unique_ptr<TVazFunction> TSqlParser::ParseDataFunction(const TVazDataFunc* data_func) {
  auto function = std::make_unique<TRuzurAzFunction>(data_func);
  NextToken();
  if (data_func->MinParams() <= 0) return function;
  Expect(sqltLeftParenthesis);
  for (int16_t i = 0; i < data_func->MinParams(); ++i) {
    if (i > 0) Expect(sqltComma);
    function->AddArgument(ParseExpression().release());
  }
  // With MinParams 1 and MaxParams 3, "f(a)" and "f(a, b, c)" are accepted. After the third
  // argument the loop ends, and a further comma is refused by the Expect below.
  while (function->ArgumentCount() < data_func->MaxParams() && FLastTokenType == sqltComma) {
    NextToken();
    function->AddArgument(ParseExpression().release());
  }
  Expect(sqltRightParenthesis);
  return function;
}

std::unique_ptr<TVazSqlColumnDefinition> TSqlParser::ParseDataType() {
  if (FLastTokenType != sqltIdentifier) RaiseUnexpectedToken(sqltIdentifier);
  const TVazSqlType sql_type = FindSqlType(FLastTokenString);
  if (sql_type == sqlNone) RaiseUnexpectedToken(sqltDataType);
  NextToken();
  auto definition = std::make_unique<TVazSqlColumnDefinition>(u"", sql_type);
  auto read_integer = [&](int32_t fallback) {
    if (FLastTokenType != sqltNumber) RaiseUnexpectedToken(sqltNumber);
    int64_t n = 0;
    // A number that cannot be read as a whole number gives the fallback and no error.
    const int32_t value = TryStrToInt64W(FLastTokenString, n) ? static_cast<int32_t>(n) : fallback;
    NextToken();
    return value;
  };
  switch (sql_type) {
    case sqlDouble:
      if (FLastTokenType == sqltPrecision) NextToken();
      // The precision is 4 unless a number in parentheses replaces it: "DOUBLE PRECISION (2)"
      // gives 2.
      definition->SetPrecision(4);
      if (FLastTokenType == sqltLeftParenthesis) {
        NextToken();
        definition->SetPrecision(read_integer(4));
        Expect(sqltRightParenthesis);
      }
      break;
    case sqlChar:
    case sqlVarChar:
    case sqlWChar:
    case sqlVarWChar: {
      // The length is required for the character types, and unlike in read_integer a number that
      // is not whole is an error.
      Expect(sqltLeftParenthesis);
      if (FLastTokenType != sqltNumber) RaiseUnexpectedToken(sqltNumber);
      int64_t n = 0;
      if (!TryStrToInt64W(FLastTokenString, n)) RaiseSyntaxError();
      definition->SetSize(static_cast<int32_t>(n));
      NextToken();
      Expect(sqltRightParenthesis);
      if (FLastTokenType == sqltCollate) {
        NextToken();
        CheckToken(sqltIdentifier);
        definition->SetStringParam(FLastTokenString);
        NextToken();
      }
      break;
    }
    case sqlTime:
      definition->SetPrecision(0);
      if (FLastTokenType == sqltLeftParenthesis) {
        NextToken();
        if (FLastTokenType != sqltNumber) RaiseUnexpectedToken(sqltNumber);
        int64_t n = 0;
        if (!TryStrToInt64W(FLastTokenString, n)) RaiseUnexpectedToken(sqltNumber);
        definition->SetPrecision(static_cast<int32_t>(n));
        NextToken();
        Expect(sqltRightParenthesis);
      }
      break;
    case sqlAutoInc:
      definition->SetPrecision(1);
      if (FLastTokenType == sqltLeftParenthesis) {
        NextToken();
        // The indication, the step, or both (a comma may stand between).
        if (FLastTokenType == sqltString) {
          definition->SetStringParam(FLastTokenString);
          NextToken();
          if (FLastTokenType == sqltComma) {
            NextToken();
            if (FLastTokenType != sqltNumber) RaiseUnexpectedToken(sqltNumber);
          }
          if (FLastTokenType == sqltNumber) {
            definition->SetPrecision(read_integer(1));
          } else if (FLastTokenType != sqltRightParenthesis) {
            RaiseUnexpectedToken(sqltNumber);
          }
        } else if (FLastTokenType == sqltNumber) {
          definition->SetPrecision(read_integer(1));
        } else {
          RaiseUnexpectedToken(sqltString);
        }
        Expect(sqltRightParenthesis);
      }
      // NOT NULL is accepted and not recorded, and it must stand before UNIQUE.
      if (FLastTokenType == sqltNot) {
        NextToken();
        Expect(sqltNull);
      }
      // For an auto-increment column the flag means "unique".
      definition->SetMayBeNull(FLastTokenType == sqltUnique);
      if (FLastTokenType == sqltUnique) NextToken();
      // Returns here because the code after the switch would overwrite the flag with the column's
      // nullability.
      return definition;
    case sqlLink:
    case sqlRelation:
      Expect(sqltLeftParenthesis);
      if (FLastTokenType != sqltIdentifier && FLastTokenType != sqltReference) RaiseUnexpectedToken(sqltIdentifier);
      definition->SetStringParam(FLastTokenString);
      NextToken();
      Expect(sqltRightParenthesis);
      break;
    case sqlEnum: {
      Expect(sqltLeftParenthesis);
      std::u16string names;
      while (FLastTokenType == sqltIdentifier || FLastTokenType == sqltReference) {
        if (!names.empty()) names += u',';
        names += FLastTokenString;
        NextToken();
        // The comma between names is optional. "(red, green)" and "(red green)" both give
        // "red,green".
        if (FLastTokenType == sqltComma) NextToken();
      }
      definition->SetStringParam(names);
      if (FLastTokenType != sqltRightParenthesis) RaiseUnexpectedToken(sqltRightParenthesis);
      NextToken();
      break;
    }
    default:
      break;
  }
  // A type is nullable unless NOT NULL follows it.
  definition->SetMayBeNull(true);
  if (FLastTokenType == sqltNot) {
    NextToken();
    Expect(sqltNull);
    definition->SetMayBeNull(false);
  }
  return definition;
}

std::unique_ptr<TVazFactor> TSqlParser::ParseCase() {
  auto case_operation = std::make_unique<TVazSqlCaseOperation>();
  NextToken();
  // WHEN directly after CASE starts the form with full conditions. Anything else is an operand
  // that is compared with the value of each WHEN.
  if (FLastTokenType == sqltWhen) {
    while (FLastTokenType == sqltWhen) {
      NextToken();
      case_operation->AddWhenCondition(ParseSearchCondition().release());
      Expect(sqltThen);
      case_operation->AddThenExpression(ParseExpression().release());
    }
  } else {
    std::unique_ptr<TVazExpression> operand = ParseExpression();
    do {
      Expect(sqltWhen);
      auto equal = std::make_unique<TVazBooleanFactor>();
      // Each condition owns its operands, so each gets its own copy of the operand; the original
      // is freed when the block ends.
      equal->SetExpressionLeft(operand->Clone());
      equal->SetExpressionRight(ParseExpression().release());
      case_operation->AddWhenCondition(
          TVazSearchCondition::CreateSimple(TVazBooleanTerm::CreateSimple(equal.release())));
      Expect(sqltThen);
      case_operation->AddThenExpression(ParseExpression().release());
    } while (FLastTokenType == sqltWhen);
  }
  if (FLastTokenType == sqltElse) {
    NextToken();
    // ELSE adds a result without a condition: two WHEN branches and an ELSE give two conditions
    // and three results. Without ELSE the two counts are equal.
    case_operation->AddThenExpression(ParseExpression().release());
  }
  Expect(sqltEnd);
  return case_operation;
}

std::unique_ptr<TVazFunction> TSqlParser::ParseStdFunction(TFunctionId id) {
  if (id == sftPick) {
    // No word of the function table names PICK; the form stands ready.
    NextToken();
    Expect(sqltLeftParenthesis);
    auto function = std::make_unique<TSqlPickFunction>();
    function->AddArgument(ParseExpression().release());
    Expect(sqltFrom);
    function->SetPickCondition(ParseSearchCondition().release());
    Expect(sqltRightParenthesis);
    return function;
  }
  if (id == sftCurrentRecordId) {
    NextToken();
    Expect(sqltLeftParenthesis);
    auto function = std::make_unique<TSqlCurrentRecordIdFunction>();
    function->AddArgument(ParseExpression().release());
    // The argument is read as an ordinary expression, so its form can be tested only afterwards.
    // This error carries no row or column.
    if (!function->GetArgument(0)->IsColumnName())
      throw Exception(std::string("Argument to CurrentRecordId must be a table name literal"));
    Expect(sqltRightParenthesis);
    return function;
  }
  if (id == sftCast) {
    NextToken();
    Expect(sqltLeftParenthesis);
    // Held apart until the data type is read, since the function object is built from the type
    // that follows AS.
    std::unique_ptr<TVazExpression> argument = ParseExpression();
    Expect(sqltAs);
    auto function = std::make_unique<TSqlCastFunction>(ParseDataType().release());
    function->AddArgument(argument.release());
    Expect(sqltRightParenthesis);
    return function;
  }
  if (id == sftExtract) {
    NextToken();
    Expect(sqltLeftParenthesis);
    if (FLastTokenType != sqltIdentifier) RaiseUnexpectedToken(sqltIdentifier);
    static constexpr struct {
      const char16_t* word;
      TFunctionId id;
    } kParts[] = {{u"year", sftExtractYear},       {u"month", sftExtractMonth},
                  {u"day", sftExtractDay},         {u"weekday", sftExtractWeekDay},
                  {u"weekdayname", sftExtractWeekDayName}, {u"week", sftExtractWeek},
                  {u"hour", sftExtractHour},       {u"minute", sftExtractMinute},
                  {u"second", sftExtractSecond},   {u"millisecond", sftExtractMillisecond}};
    TFunctionId part = sftNone;
    // The part chooses the function itself: "EXTRACT(year FROM d)" becomes sftExtractYear with d
    // as its one argument. The word is compared without case.
    for (const auto& p : kParts)
      if (SameAsciiText(FLastTokenString, p.word)) part = p.id;
    if (part == sftNone) RaiseUnknownIdentifier(FLastTokenString);
    auto function = std::make_unique<TSqlStdFunction>(part);
    NextToken();
    Expect(sqltFrom);
    function->AddArgument(ParseExpression().release());
    Expect(sqltRightParenthesis);
    return function;
  }
  if (id == sftSubString) {
    auto function = std::make_unique<TSqlStdFunction>(sftSubString);
    NextToken();
    Expect(sqltLeftParenthesis);
    function->AddArgument(ParseExpression().release());
    Expect(sqltFrom);
    function->AddArgument(ParseExpression().release());
    // "SUBSTRING(s FROM 2 FOR 3)" gives the arguments s, 2 and 3; without FOR there are two.
    if (FLastTokenType != sqltRightParenthesis) {
      if (FLastTokenType != sqltFor) RaiseUnexpectedToken(sqltFor);
      NextToken();
      function->AddArgument(ParseExpression().release());
    }
    Expect(sqltRightParenthesis);
    return function;
  }
  if (id == sftTrim) {
    NextToken();
    Expect(sqltLeftParenthesis);
    TFunctionId direction = sftTrimBoth;
    bool worded = true;
    if (FLastTokenType == sqltBoth) {
      direction = sftTrimBoth;
    } else if (FLastTokenType == sqltLeading) {
      direction = sftTrimLeading;
    } else if (FLastTokenType == sqltTrailing) {
      direction = sftTrimTrailing;
    } else {
      worded = false;
    }
    auto function = std::make_unique<TSqlStdFunction>(direction);
    std::unique_ptr<TVazExpression> trim_char;
    if (worded) {
      NextToken();
      // The characters to trim may be left out after the direction word, as in "TRIM(BOTH FROM
      // s)". They are recognised by starting with a string literal.
      if (FLastTokenType == sqltString) trim_char = ParseExpression();
      Expect(sqltFrom);
    }
    // Without given characters a single blank is used, so the function has two arguments in either
    // form.
    if (!trim_char) {
      TVazDataValue blank;
      const TVazDataType* wide = TVazDataType::GetRuzurAZDataType(ctWideString);
      wide->SetWideString(blank, u" ");
      trim_char.reset(TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(blank, wide)));
      wide->DoneValue(blank);
    }
    // The arguments are stored in the opposite order to the text: "TRIM(LEADING 'x' FROM s)" gives
    // s first and then 'x'.
    function->AddArgument(ParseExpression().release());
    function->AddArgument(trim_char.release());
    Expect(sqltRightParenthesis);
    return function;
  }
  const int row_index = FindFunction(id);
  // The id must have a row in the function table, as one found by FindFunctionByName does, because
  // the index is used without a test.
  const TSqlFunctionRow& row = FunctionRows()[static_cast<size_t>(row_index)];
  auto function = std::make_unique<TSqlStdFunction>(id);
  NextToken();
  if (row.MaxArgs <= 0 || FLastTokenType != sqltLeftParenthesis) return function;
  NextToken();
  if (id == sftCount && FLastTokenType == sqltAsterisk) {
    // COUNT(*) is stored as COUNT(1): the constant is never null, so each row counts.
    function->AddArgument(TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(u"1", ctLongInt)));
    NextToken();
    Expect(sqltRightParenthesis);
    return function;
  }
  function->AddArgument(ParseExpression().release());
  while (FLastTokenType == sqltComma) {
    // Tested before the comma is read, so the error points at the comma: with MaxArgs 2 it is the
    // second one that is refused.
    if (function->ArgumentCount() >= row.MaxArgs) RaiseUnexpectedToken(sqltRightParenthesis);
    NextToken();
    function->AddArgument(ParseExpression().release());
  }
  // Too few arguments are reported as a missing comma at the token that ended the list.
  if (function->ArgumentCount() < row.MinArgs) RaiseUnexpectedToken(sqltComma);
  CheckToken(sqltRightParenthesis);
  NextToken();
  return function;
}

}  // namespace vaz
