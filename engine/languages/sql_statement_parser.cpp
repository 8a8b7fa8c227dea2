// The productions of statements: the choice of the statement kind, queries,
// the write statements and the definition statements.
#include <limits>
#include <utility>

#include "engine/foundation/collation.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/text_conversion.h"
#include "engine/languages/sql_column_definition.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_definition_statements.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_write_statements.h"

namespace vaz {

namespace {

// A recursive-descent parser that turns a text into one command tree per statement. ParseStatement
// picks a production by the first keyword, and the productions call one another down to
// expressions and conditions. They share the scanner's current token (FLastTokenType,
// FLastTokenString) and FCatalog: a production starts on the current token and leaves the first
// token it does not use as the current one for its caller. CheckToken tests a token and leaves it,
// Expect also steps past it. Nodes are held in unique_ptr while they are built, so a raised error
// frees them, and release() hands them to the parent node.
bool IsJoinStart(TSqlTokenType kind) {
  return kind == sqltCross || kind == sqltFull || kind == sqltInner || kind == sqltJoin || kind == sqltLeft ||
         kind == sqltRight;
}

bool IsNameToken(TSqlTokenType kind) { return kind == sqltIdentifier || kind == sqltReference; }

// The encryption methods a statement names, compared by the engine's
// collation.
bool FindEncryptionMethod(std::u16string_view name, TVazEncryptionMethod& method) {
  // Two names may stand for one method: "AES" and "Rijndael" both give temRijndael.
  static constexpr struct {
    const char16_t* name;
    TVazEncryptionMethod method;
  } kMethods[] = {{u"Default", temDefault},    {u"None", temNone},         {u"Protection", temProtection},
                  {u"Classic", temClassic},    {u"Fast", temFastEncrypt},  {u"Blowfish", temBlowfish},
                  {u"AES", temRijndael},       {u"Rijndael", temRijndael}};
  for (const auto& m : kMethods) {
    if (CollateCompareText(name, m.name) == 0) {
      method = m.method;
      return true;
    }
  }
  // method is left as it was for an unknown name; ParseTableOptions raises in that case.
  return false;
}

// [ALL] [CORRESPONDING [BY list]] after UNION, EXCEPT or INTERSECT;
// CORRESPONDING without BY has no effect.
template <typename SetOperation>
void ParseSetOperationOptions(TSqlParser& parser, SetOperation& operation) {
  // Serves table expressions and table terms alike, as both offer the two setters used here.
  // "UNION ALL CORRESPONDING BY (a, b)" sets the duplicates flag and then passes a and b as the
  // fields to match.
  if (parser.LastTokenType() == sqltAll) {
    operation.SetWithDuplicates(true);
    parser.NextToken();
  }
  if (parser.LastTokenType() != sqltCorresponding) return;
  parser.NextToken();
  if (parser.LastTokenType() != sqltBy) return;
  parser.NextToken();
  operation.SetCorrespondingFields(parser.ParseCorrespondingList());
}

// A CHECK, FOREIGN KEY, PRIMARY KEY or UNIQUE constraint of CREATE or
// ALTER TABLE; false when the current token starts none.
template <typename TableStatement>
bool ParseConstraint(TSqlParser& parser, TableStatement& statement, const std::u16string& name) {
  // The keyword is looked at but not consumed, because the productions called here read it
  // themselves. On false no token has been read, so the caller can go on and parse a column
  // definition from the same place.
  switch (parser.LastTokenType()) {
    case sqltCheck:
      statement.AddCheckConstraint(parser.ParseCheckConstraint(name).release());
      return true;
    case sqltForeign:
      statement.AddForeignKey(parser.ParseForeignKey(name).release());
      return true;
    case sqltPrimary:
    case sqltUnique:
      // PRIMARY and UNIQUE share one production, which tells them apart by the token that is still
      // current.
      statement.AddCandidateKey(parser.ParseCandidateKey(name).release());
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- statements --------------------------------------------------------------------------------

std::unique_ptr<TVazSqlCommand> TSqlParser::ParseFirstStatement(TVazCatalog* catalog) {
  // ParseStatement looks at the current token at once, so scanning has to be set up before it is
  // called.
  InitParsing(catalog);
  return ParseStatement(catalog);
}

std::unique_ptr<TVazSqlCommand> TSqlParser::ParseNextStatement(TVazCatalog* catalog) {
  // ParseStatement has consumed the semicolon of the statement before, so "SELECT * FROM a;"
  // leaves the end of the text as the current token here. The nullptr is what tells a calling loop
  // to stop.
  if (FLastTokenType == sqltEndOfStatement) return nullptr;
  return ParseStatement(catalog);
}

std::unique_ptr<TVazSqlCommand> TSqlParser::ParseStatement(TVazCatalog* catalog) {
  // The productions below take the catalog from this field when they create their nodes, so it is
  // set before any of them runs.
  FCatalog = catalog;
  std::unique_ptr<TVazSqlCommand> statement;
  switch (FLastTokenType) {
    case sqltAlter:
      NextToken();
      if (FLastTokenType != sqltTable) RaiseUnexpectedToken(sqltTable);
      NextToken();
      statement = ParseAlterTable();
      break;
    case sqltCreate:
      NextToken();
      switch (FLastTokenType) {
        case sqltFulltextIndex:
          NextToken();
          statement = ParseCreateFulltextIndex();
          break;
        case sqltIndex:
          NextToken();
          statement = ParseCreateIndex(false);
          break;
        case sqltTable:
          NextToken();
          statement = ParseCreateTable();
          break;
        case sqltUnique:
          NextToken();
          // UNIQUE has to be followed by INDEX. The uniqueness is passed on as an argument, since
          // both words are consumed before ParseCreateIndex starts.
          Expect(sqltIndex);
          statement = ParseCreateIndex(true);
          break;
        default:
          RaiseUnexpectedToken(sqltTable);
      }
      break;
    case sqltDelete:
      NextToken();
      statement = ParseDelete();
      break;
    case sqltDrop:
      NextToken();
      statement = ParseDrop();
      break;
    case sqltInsert:
      NextToken();
      statement = ParseInsert();
      break;
    case sqltUpdate:
      NextToken();
      // The INDEX or FULLTEXTINDEX token stays current, because ParseUpdateIndex reads the kind of
      // index from it.
      if (FLastTokenType == sqltFulltextIndex || FLastTokenType == sqltIndex) {
        statement = ParseUpdateIndex();
      } else {
        statement = ParseUpdate();
      }
      break;
    default:
      // Whatever starts no other statement is tried as a query, with its first token still unread.
      // A token that cannot start a query either is rejected in ParseTablePrimitive, and so is a
      // second semicolon directly after the first.
      statement = ParseQuery(catalog);
      break;
  }
  // A statement has to end with a semicolon or with the text. This also catches what a production
  // left unread: in "SELECT * FROM a b c" the b is taken as the alias of a, and c raises here.
  if (FLastTokenType == sqltSemicolon) {
    NextToken();
  } else {
    CheckToken(sqltEndOfStatement);
  }
  return statement;
}

// ---- queries -----------------------------------------------------------------------------------

std::unique_ptr<TVazSqlQuery> TSqlParser::ParseQuery(TVazCatalog* catalog) {
  // ORDER BY belongs to the query and not to a single SELECT, so in "SELECT a FROM t UNION SELECT
  // a FROM u ORDER BY a" it sorts the united rows. A nested table expression in parentheses is
  // parsed without this step and therefore cannot have an ORDER BY.
  auto query = std::make_unique<TVazSqlQuery>(catalog, nullptr, ParseTableExpression().release());
  if (FLastTokenType == sqltOrder) {
    NextToken();
    Expect(sqltBy);
    query->SortSpecificationList().Add(ParseSortSpecification().release());
    while (FLastTokenType == sqltComma) {
      NextToken();
      query->SortSpecificationList().Add(ParseSortSpecification().release());
    }
  }
  return query;
}

std::unique_ptr<TVazSqlTableExpression> TSqlParser::ParseTableExpression() {
  // INTERSECT is handled one level down, in ParseTableTerm, and so binds tighter than UNION and
  // EXCEPT: "A UNION B INTERSECT C" becomes A united with (B INTERSECT C).
  auto expression = std::make_unique<TVazSqlTableExpression>(ParseTableTerm().release());
  if (FLastTokenType != sqltUnion && FLastTokenType != sqltExcept) return expression;
  // Has to come before NextToken, which replaces the keyword that tells UNION from EXCEPT.
  expression->SetIsUnion(FLastTokenType == sqltUnion);
  NextToken();
  ParseSetOperationOptions(*this, *expression);
  // The recursion takes in the rest of a chain: "A UNION B UNION C" becomes A with (B UNION C) as
  // its right operand.
  expression->SetTableExpression(ParseTableExpression().release());
  return expression;
}

std::unique_ptr<TVazSqlTableTerm> TSqlParser::ParseTableTerm() {
  auto term = std::make_unique<TVazSqlTableTerm>(ParseTablePrimitive().release());
  if (FLastTokenType != sqltIntersect) return term;
  NextToken();
  ParseSetOperationOptions(*this, *term);
  // Built like ParseTableExpression: the rest of an INTERSECT chain becomes the right operand. A
  // UNION that follows is left unread for the caller.
  term->SetTableTerm(ParseTableTerm().release());
  return term;
}

std::vector<std::u16string> TSqlParser::ParseCorrespondingList() {
  Expect(sqltLeftParenthesis);
  std::vector<std::u16string> names;
  while (true) {
    // At least one name is required, so "()" raises here.
    CheckName();
    std::u16string name = FLastTokenString;
    NextToken();
    // Of a qualified name the last part alone is kept: "t.a" is stored as "a".
    if (FLastTokenType == sqltDot) {
      NextToken();
      CheckName();
      name = FLastTokenString;
      NextToken();
    }
    names.push_back(std::move(name));
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
  return names;
}

std::unique_ptr<TVazSqlTablePrimitive> TSqlParser::ParseTablePrimitive() {
  switch (FLastTokenType) {
    case sqltLeftParenthesis: {
      NextToken();
      // Parentheses start again at the loosest level, so "(A UNION B) INTERSECT C" unites A and B
      // first.
      std::unique_ptr<TVazSqlTableExpression> nested = ParseTableExpression();
      Expect(sqltRightParenthesis);
      return std::make_unique<TVazSqlTableSimplePrimitive>(nested.release());
    }
    case sqltTable: {
      NextToken();
      std::u16string name = FLastTokenString;
      NextToken();
      return std::make_unique<TVazSqlTableSimplePrimitive>(std::move(name), u"");
    }
    case sqltSelect:
      return ParseSelectExpression();
    default:
      // The function has no value to return here, so it relies on this call raising and not coming
      // back.
      RaiseUnexpectedToken(sqltSelect);
  }
}

std::unique_ptr<TVazSqlSelectExpression> TSqlParser::ParseSelectExpression() {
  // The clauses are tried in one fixed order, and an optional one that is absent is skipped. A
  // clause out of order, such as a WHERE after GROUP BY, stays unread and is rejected by whichever
  // caller checks the next token.
  CheckToken(sqltSelect);
  NextToken();
  auto select = std::make_unique<TVazSqlSelectExpression>(FCatalog);
  if (FLastTokenType == sqltTop) {
    NextToken();
    CheckToken(sqltNumber);
    int64_t count = 0;
    // The number is read in 64 bits and compared with the 32-bit range before the cast. 3000000000
    // thus raises an error, where the cast alone would make it -1294967296.
    if (!TryStrToInt64W(FLastTokenString, count) || count < std::numeric_limits<int32_t>::min() ||
        count > std::numeric_limits<int32_t>::max())
      RaiseSyntaxError();
    select->SetTopCount(static_cast<int32_t>(count));
    NextToken();
  }
  if (FLastTokenType == sqltDistinct) {
    select->SetIsDistinct(true);
    NextToken();
  }
  if (FLastTokenType == sqltAsterisk) {
    // An element without an expression stands for a star; the empty name says that it is not tied
    // to one table. Nothing can follow a bare star in the list: "SELECT *, a" raises at the FROM
    // expected below.
    select->AddSelectElement(new TVazSqlSelectElement(u"", nullptr));
    NextToken();
  } else {
    while (true) {
      select->AddSelectElement(ParseSelectElement().release());
      if (FLastTokenType == sqltAs) {
        NextToken();
        // The call names no element, so it has to come directly after the AddSelectElement whose
        // element it labels.
        select->AddLabelForSelectElement(ParseAlias());
      } else if (IsNameToken(FLastTokenType)) {
        // A label may follow without AS: "SELECT a b FROM t" labels the element a with b. FROM is
        // a keyword with a token kind of its own, so it is not taken for a label.
        select->AddLabelForSelectElement(ParseAlias());
      }
      if (FLastTokenType != sqltComma) break;
      NextToken();
    }
  }
  Expect(sqltFrom);
  while (true) {
    // Each item between commas may be a whole join tree, since ParseTableReference also reads the
    // joins that follow a table.
    select->TableReferences().Add(ParseTableReference().release());
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  if (FLastTokenType == sqltWhere) {
    NextToken();
    select->SetSearchCondition(ParseSearchCondition().release());
  }
  if (FLastTokenType == sqltGroup) {
    NextToken();
    Expect(sqltBy);
    while (true) {
      select->AddGroupByExpression(ParseExpression().release());
      if (FLastTokenType != sqltComma) break;
      NextToken();
    }
  }
  // HAVING is looked for whether or not a GROUP BY came before it.
  if (FLastTokenType == sqltHaving) {
    NextToken();
    select->SetHavingCondition(ParseSearchCondition().release());
  }
  return select;
}

std::unique_ptr<TVazSqlSelectElement> TSqlParser::ParseSelectElement() {
  // "table.*" is looked for only where a "." may follow the name; the
  // expression reads the next token itself.
  if (IsNameToken(FLastTokenType) && NextTokenMayBeDot()) {
    // Telling "t.*" from "t.a" takes three tokens, so the scanner's place is kept before reading
    // ahead. For "t.a" the scan has reached a when the star is found missing, and it then goes
    // back to t.
    const TSqlScannerState state = SaveState();
    std::u16string table_name = FLastTokenString;
    NextToken();
    if (FLastTokenType == sqltDot) {
      NextToken();
      if (FLastTokenType == sqltAsterisk) {
        NextToken();
        // The name with a null expression means the columns of that table. The three tokens are
        // used up, so the state is not restored on this path.
        return std::make_unique<TVazSqlSelectElement>(std::move(table_name), nullptr);
      }
    }
    // ParseExpression has to see the name again as its first token; without this it would start in
    // the middle of "t.a".
    RestoreState(state);
  }
  return std::make_unique<TVazSqlSelectElement>(u"", ParseExpression().release());
}

std::u16string TSqlParser::ParseAlias() {
  CheckName();
  std::u16string alias = FLastTokenString;
  NextToken();
  // Dotted parts are joined into one alias text, so "a.b" gives the single alias "a.b". Later
  // parts may also be string tokens.
  while (FLastTokenType == sqltDot) {
    NextToken();
    if (FLastTokenType != sqltIdentifier && FLastTokenType != sqltReference && FLastTokenType != sqltString)
      RaiseUnexpectedToken(sqltIdentifier);
    alias += u"." + FLastTokenString;
    NextToken();
  }
  return alias;
}

std::unique_ptr<TVazSqlTableReference> TSqlParser::ParseTableReference() {
  std::unique_ptr<TVazSqlTableReference> reference;
  if (FLastTokenType == sqltLeftParenthesis) {
    NextToken();
    // Parentheses may hold a whole join, which then serves as the left operand of a join that
    // follows: "(a JOIN b ON x) JOIN c ON y".
    reference = ParseTableReference();
    Expect(sqltRightParenthesis);
  } else {
    reference = std::make_unique<TVazSqlTableReference>(ReadName());
    if (FLastTokenType == sqltAs) NextToken();
    if (IsNameToken(FLastTokenType) || FLastTokenType == sqltString) reference->SetTableAlias(ParseAlias());
  }
  // The join words have token kinds of their own, so in "a LEFT JOIN b" LEFT was not taken for an
  // alias of a and is still current here.
  if (IsJoinStart(FLastTokenType)) reference = ParseJoin(std::move(reference));
  return reference;
}

std::unique_ptr<TVazSqlTableReference> TSqlParser::ParseJoin(std::unique_ptr<TVazSqlTableReference> left) {
  // Entered with a join word as the current token. "a JOIN b ON x JOIN c ON y" goes round twice:
  // the first join becomes the left operand of the second.
  while (true) {
    TVazJoinType join_type = tjtInnerJoin;
    // Kept because NextToken replaces the current token, while the switch and the choice of outer
    // join still need the word.
    const TSqlTokenType word = FLastTokenType;
    NextToken();
    switch (word) {
      case sqltCross:
        join_type = tjtCrossJoin;
        Expect(sqltJoin);
        break;
      case sqltFull:
      case sqltLeft:
      case sqltRight:
        join_type = word == sqltFull ? tjtFullOuterJoin : word == sqltLeft ? tjtLeftOuterJoin : tjtRightOuterJoin;
        if (FLastTokenType == sqltOuter) NextToken();
        Expect(sqltJoin);
        break;
      case sqltInner:
        Expect(sqltJoin);
        break;
      // JOIN alone keeps the inner join set at the top of the loop, as INNER JOIN does.
      default:  // JOIN alone
        break;
    }
    auto join = std::make_unique<TVazSqlTableReference>(left.release(), join_type);
    // The right operand takes in joins of its own when a join word comes before ON: in "a JOIN b
    // JOIN c ON x ON y" the right side is (b JOIN c ON x), and y then belongs to the outer join.
    join->SetRight(ParseTableReference().release());
    // CROSS JOIN takes no condition, so an ON after it is left unread.
    if (join_type != tjtCrossJoin) {
      Expect(sqltOn);
      std::unique_ptr<TVazSearchCondition> condition = ParseSearchCondition();
      condition->Optimize();
      join->SetJoinCondition(condition.release());
    }
    // left was emptied by the release above; the new join now owns both operands and becomes the
    // left side of the next round.
    left = std::move(join);
    if (!IsJoinStart(FLastTokenType)) return left;
  }
}

std::unique_ptr<TVazSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  // The token's text is kept as it stands, so a position serves as well as a name: "ORDER BY 2
  // DESC" gives "2", descending, and "ORDER BY t.a" gives "t.a".
  auto item = std::make_unique<TVazSqlSortSpecification>(FLastTokenString);
  NextToken();
  if (FLastTokenType == sqltDot) {
    NextToken();
    item->SetColumnNameOrIdx(item->ColumnNameOrIdx() + u"." + FLastTokenString);
    NextToken();
  }
  if (FLastTokenType == sqltDesc) {
    item->SetAsc(false);
    NextToken();
  }
  // ASC sets nothing, so an item with ASC and one with neither word come out the same.
  if (FLastTokenType == sqltAsc) NextToken();
  return item;
}

// ---- write statements --------------------------------------------------------------------------

std::unique_ptr<TVazSqlDeleteCommand> TSqlParser::ParseDelete() {
  auto statement = std::make_unique<TVazSqlDeleteCommand>(FCatalog);
  Expect(sqltFrom);
  statement->SetTableName(ReadName());
  // Without WHERE no condition is set on the command.
  if (FLastTokenType == sqltWhere) {
    NextToken();
    statement->SetSearchCondition(ParseSearchCondition().release());
  }
  return statement;
}

std::unique_ptr<TVazSqlInsertCommand> TSqlParser::ParseInsert() {
  auto statement = std::make_unique<TVazSqlInsertCommand>(FCatalog);
  Expect(sqltInto);
  statement->SetTableName(ReadName());
  // After VALUES: a row or a query.
  auto values_or_query = [&] {
    if (FLastTokenType == sqltLeftParenthesis) {
      ParseValuesRow(*statement);
    } else if (FLastTokenType == sqltSelect) {
      statement->SetSourceQuery(ParseQuery(FCatalog).release());
    } else {
      RaiseUnexpectedToken(sqltLeftParenthesis);
    }
  };
  // A "(" directly after the table name is always read as the column list, so a query that stands
  // there cannot be in parentheses.
  if (FLastTokenType == sqltLeftParenthesis) {
    NextToken();
    while (true) {
      std::unique_ptr<TVazExpression> column = ParseExpression();
      // Columns are read as expressions and checked afterwards: "a + 1" raises here while the
      // unique_ptr still owns it.
      if (!column->IsColumnName()) RaiseUnexpectedToken(sqltReference);
      statement->AddColumn(column.release());
      // The closing parenthesis stays current on the break and is stepped over after the loop.
      if (FLastTokenType == sqltRightParenthesis) break;
      Expect(sqltComma);
    }
    NextToken();
    if (FLastTokenType == sqltValues) {
      NextToken();
      values_or_query();
    } else if (FLastTokenType == sqltSelect) {
      statement->SetSourceQuery(ParseQuery(FCatalog).release());
    } else {
      RaiseUnexpectedToken(sqltValues);
    }
  } else if (FLastTokenType == sqltValues) {
    NextToken();
    values_or_query();
  } else if (FLastTokenType == sqltSelect || FLastTokenType == sqltTable) {
    // TABLE as a source is accepted here, where neither a column list nor VALUES came before it.
    statement->SetSourceQuery(ParseQuery(FCatalog).release());
  } else {
    RaiseUnexpectedToken(sqltLeftParenthesis);
  }
  return statement;
}

void TSqlParser::ParseValuesRow(TVazSqlInsertCommand& insert) {
  Expect(sqltLeftParenthesis);
  insert.AddValue(ParseExpression().release());
  while (FLastTokenType == sqltComma) {
    // Tested at the comma, before the next value is read. With the columns (a, b), the values "1,
    // 2, 3" raise at the second comma, when two values are already stored. Without a column list
    // the column count is 0 and the number of values is not limited here.
    if (insert.GetColumnCount() > 0 && insert.GetValueCount() >= insert.GetColumnCount())
      throw ESqlParser(150, LastTokenRow(), LastTokenColumn(), FLastTokenString, CurrentStatementLine());
    NextToken();
    insert.AddValue(ParseExpression().release());
  }
  Expect(sqltRightParenthesis);
}

std::unique_ptr<TVazSqlUpdateCommand> TSqlParser::ParseUpdate() {
  auto statement = std::make_unique<TVazSqlUpdateCommand>(FCatalog);
  statement->SetTableName(ReadName());
  Expect(sqltSet);
  while (true) {
    // ParseExpression has to stop in front of the "=", which is expected as a token of its own
    // below.
    std::unique_ptr<TVazExpression> column = ParseExpression();
    if (!column->IsColumnName()) RaiseUnexpectedToken(sqltReference);
    statement->AddColumn(column.release());
    Expect(sqltEqual);
    // A value that starts with "(" is always a sub-query.
    if (FLastTokenType == sqltLeftParenthesis) {
      // As a consequence "SET a = (b + 1) * 2" raises: after the parenthesis ParseQuery finds b
      // where a query has to start.
      NextToken();
      std::unique_ptr<TVazSqlQuery> query = ParseQuery(FCatalog);
      Expect(sqltRightParenthesis);
      statement->AddSubQuery(query.release());
    } else {
      // Exactly one value, a sub-query or an expression, is added after each column, so columns
      // and values follow one another in pairs.
      statement->AddExpression(ParseExpression().release());
    }
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  if (FLastTokenType == sqltWhere) {
    NextToken();
    statement->SetSearchCondition(ParseSearchCondition().release());
  }
  return statement;
}

// ---- definition statements ---------------------------------------------------------------------

void TSqlParser::ParseTableOptions(int16_t& level, TVazEncryptionMethod& encryption_method, std::u16string& language,
                                   std::u16string& key) {
  // The options may come in any order, and a repeated one replaces the earlier value. The
  // arguments arrive holding the caller's defaults, and an option that is not given leaves its
  // default in place.
  while (true) {
    switch (FLastTokenType) {
      case sqltCollate:
        NextToken();
        if (FLastTokenType != sqltIdentifier) RaiseUnexpectedToken(sqltIdentifier);
        language = FLastTokenString;
        break;
      case sqltEncryption:
        NextToken();
        if (FLastTokenType != sqltIdentifier && FLastTokenType != sqltString) RaiseUnexpectedToken(sqltString);
        // FindEncryptionMethod writes straight into the caller's variable, and does so only for a
        // name it knows.
        if (!FindEncryptionMethod(FLastTokenString, encryption_method)) RaiseUnknownIdentifier(FLastTokenString);
        break;
      case sqltLevel: {
        NextToken();
        if (FLastTokenType != sqltNumber) RaiseUnexpectedToken(sqltNumber);
        int64_t n = 0;
        // The range is tested before the cast to 16 bits: 40000 raises, where the cast alone would
        // make it -25536.
        if (!TryStrToInt64W(FLastTokenString, n) || n < std::numeric_limits<int16_t>::min() ||
            n > std::numeric_limits<int16_t>::max())
          RaiseSyntaxError();
        level = static_cast<int16_t>(n);
        break;
      }
      case sqltPassword:
        NextToken();
        if (FLastTokenType != sqltString) RaiseUnexpectedToken(sqltString);
        key = FLastTokenString;
        break;
      default:
        // Method and password are compared once the options have ended, so ENCRYPTION and PASSWORD
        // may come in either order. The test goes by the order of the enumeration: a method above
        // temNone needs a password, and a password needs such a method.
        if (encryption_method > temNone && key.empty()) RaiseUnexpectedToken(sqltPassword);
        if (!key.empty() && encryption_method <= temNone) RaiseUnexpectedToken(sqltEncryption);
        return;
    }
    // Each option leaves its value as the current token, and this steps past it for all of them.
    NextToken();
  }
}

std::unique_ptr<TVazSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
  CheckName();
  std::u16string name = FLastTokenString;
  NextToken();
  std::unique_ptr<TVazSqlColumnDefinition> definition = ParseDataType();
  // ParseDataType creates the node, so the name, which stands before the type, is kept aside and
  // set afterwards.
  definition->SetColumnName(std::move(name));
  if (FLastTokenType == sqltDefault || FLastTokenType == sqltSet) {
    // DEFAULT and SET both bring an expression, and this flag is what tells them apart later. It
    // has to be taken before NextToken moves past the word.
    definition->SetExpressionIsDefault(FLastTokenType == sqltDefault);
    NextToken();
    definition->SetExpression(ParseExpression().release());
  }
  return definition;
}

std::unique_ptr<TVazSqlCheckConstraint> TSqlParser::ParseCheckConstraint(const std::u16string& name) {
  auto check = std::make_unique<TVazSqlCheckConstraint>(FCatalog, name);
  Expect(sqltCheck);
  Expect(sqltLeftParenthesis);
  check->SetSearchCondition(ParseSearchCondition().release());
  Expect(sqltRightParenthesis);
  return check;
}

std::unique_ptr<TVazCandidateKeyDef> TSqlParser::ParseCandidateKey(const std::u16string& name) {
  // Remembered before the word is passed, as it decides both whether KEY must follow and what kind
  // of key is made.
  const bool primary = FLastTokenType == sqltPrimary;
  NextToken();
  if (primary) Expect(sqltKey);
  auto key = std::make_unique<TVazCandidateKeyDef>(name, u"", primary);
  Expect(sqltLeftParenthesis);
  while (true) {
    if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
    // The name is stored as written here, while ParseForeignKey puts a "$" in front of its column
    // names.
    key->AddColumnName(FLastTokenString);
    NextToken();
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
  return key;
}

std::unique_ptr<TVazForeignKeyDef> TSqlParser::ParseForeignKey(const std::u16string& name) {
  // Both actions start as traNone, so leaving out an ON clause gives the same key as writing NO
  // ACTION.
  auto key = std::make_unique<TVazForeignKeyDef>(name, u"", u"", u"", traNone, traNone);
  // Column names are kept in the internal form ("$A").
  auto read_names = [&](bool parent) {
    while (true) {
      if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
      if (parent) {
        key->AddParentColumnName(u"$" + FLastTokenString);
      } else {
        key->AddColumnName(u"$" + FLastTokenString);
      }
      NextToken();
      if (FLastTokenType != sqltComma) break;
      NextToken();
    }
    // The helper starts behind the opening parenthesis and consumes the closing one, for both
    // column lists.
    Expect(sqltRightParenthesis);
  };
  Expect(sqltForeign);
  Expect(sqltKey);
  Expect(sqltLeftParenthesis);
  read_names(false);
  Expect(sqltReferences);
  if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
  key->SetParentTableName(FLastTokenString);
  NextToken();
  // The parent's column list is optional; without it no parent column names are added.
  if (FLastTokenType == sqltLeftParenthesis) {
    NextToken();
    read_names(true);
  }
  // ON DELETE and ON UPDATE may come in either order. "ON DELETE CASCADE ON UPDATE NO ACTION" sets
  // the delete action to traCascade and the update action to traNone.
  while (FLastTokenType == sqltOn) {
    NextToken();
    if (FLastTokenType != sqltDelete && FLastTokenType != sqltUpdate) RaiseUnexpectedToken(sqltDelete);
    const bool on_delete = FLastTokenType == sqltDelete;
    NextToken();
    TVazReferentialAction action = traNone;
    if (FLastTokenType == sqltCascade) {
      action = traCascade;
      NextToken();
    } else if (FLastTokenType == sqltNo) {
      NextToken();
      Expect(sqltAction);
    } else {
      RaiseUnexpectedToken(sqltCascade);
    }
    if (on_delete) {
      key->SetDeleteAction(action);
    } else {
      key->SetUpdateAction(action);
    }
  }
  return key;
}

std::unique_ptr<TVazSqlCreateTableCommand> TSqlParser::ParseCreateTable() {
  auto statement = std::make_unique<TVazSqlCreateTableCommand>(FCatalog);
  statement->SetTableName(ReadName());
  // These values hold for a table whose statement gives no options. ParseAlterTable starts from
  // others, 0 and temNone.
  int16_t level = 6;
  TVazEncryptionMethod method = temDefault;
  std::u16string language;
  std::u16string key;
  // The options stand between the table name and the column list, so the "(" is what ends them.
  ParseTableOptions(level, method, language, key);
  statement->SetLevel(level);
  statement->SetSecurityLevel(method);
  statement->SetLanguage(std::move(language));
  statement->SetKey(std::move(key));
  if (FLastTokenType != sqltLeftParenthesis) RaiseUnexpectedToken(sqltLeftParenthesis);
  NextToken();
  while (FLastTokenType != sqltRightParenthesis) {
    std::u16string constraint_name;
    bool named = false;
    if (FLastTokenType == sqltConstraint) {
      NextToken();
      if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
      constraint_name = FLastTokenString;
      named = true;
      NextToken();
    }
    // Constraints are tried first; on false the token has not moved and is read as the name of a
    // column.
    if (!ParseConstraint(*this, *statement, constraint_name)) {
      // After CONSTRAINT and a name a column definition is not allowed, which is why named is
      // kept.
      if (named) RaiseUnexpectedToken(sqltPrimary);
      if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
      statement->AddColumnDefinition(ParseColumnDefinition().release());
    }
    if (FLastTokenType != sqltRightParenthesis) Expect(sqltComma);
  }
  Expect(sqltRightParenthesis);
  return statement;
}

std::unique_ptr<TVazSqlAlterTableCommand> TSqlParser::ParseAlterTable() {
  auto statement = std::make_unique<TVazSqlAlterTableCommand>(FCatalog);
  statement->SetTableName(FLastTokenString);
  NextToken();
  // An option that is left out reaches the command as these values, just as if they had been
  // written in the statement.
  int16_t level = 0;
  TVazEncryptionMethod method = temNone;
  std::u16string language;
  std::u16string key;
  ParseTableOptions(level, method, language, key);
  statement->SetLevel(level);
  statement->SetEncryptionMethod(method);
  statement->SetLanguage(std::move(language));
  statement->SetKey(std::move(key));
  auto read_column_name = [&] {
    if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
    std::u16string name = FLastTokenString;
    NextToken();
    return name;
  };
  // Changes are read until a token starts none. AddAlteration encodes the kind in its arguments:
  // an empty name with a definition adds a column, a name with nullptr drops it, a name with a
  // definition of the same name modifies it, and an old name with a definition that has the new
  // name and the type sqlNone renames it.
  while (true) {
    switch (FLastTokenType) {
      case sqltAdd: {
        NextToken();
        std::u16string constraint_name;
        if (FLastTokenType == sqltConstraint) {
          NextToken();
          constraint_name = read_column_name();
        }
        if (FLastTokenType == sqltColumn) NextToken();
        if (!ParseConstraint(*this, *statement, constraint_name)) {
          if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
          statement->AddAlteration(u"", ParseColumnDefinition().release());
        }
        break;
      }
      case sqltDrop:
        NextToken();
        if (FLastTokenType == sqltConstraint) {
          NextToken();
          statement->AddDeletedConstraintName(read_column_name());
        } else {
          if (FLastTokenType == sqltColumn) NextToken();
          statement->AddAlteration(read_column_name(), nullptr);
        }
        break;
      case sqltModify: {
        NextToken();
        if (FLastTokenType == sqltColumn) NextToken();
        std::unique_ptr<TVazSqlColumnDefinition> definition = ParseColumnDefinition();
        // Copied out first: the order in which the arguments of a call are evaluated is not fixed,
        // so release() could empty the pointer before the name is read from it.
        std::u16string name = definition->ColumnName();
        statement->AddAlteration(std::move(name), definition.release());
        break;
      }
      case sqltRename: {
        NextToken();
        if (FLastTokenType == sqltColumn) NextToken();
        std::u16string old_name = read_column_name();
        Expect(sqltTo);
        statement->AddAlteration(std::move(old_name), new TVazSqlColumnDefinition(read_column_name(), sqlNone));
        break;
      }
      default:
        return statement;
    }
    // The comma between two changes is optional: "ADD a INTEGER DROP b" reads the same as with
    // one.
    if (FLastTokenType == sqltComma) NextToken();
  }
}

std::unique_ptr<TVazSqlCreateIndexCommand> TSqlParser::ParseCreateIndex(bool unique) {
  auto statement = std::make_unique<TVazSqlCreateIndexCommand>(FCatalog, unique);
  CheckName();
  statement->SetIndexName(FLastTokenString);
  NextToken();
  Expect(sqltOn);
  CheckName();
  statement->SetTableName(FLastTokenString);
  NextToken();
  Expect(sqltLeftParenthesis);
  // Columns are read as sort items, so each may have its own direction, as in "(a, b DESC)".
  // Unlike in ORDER BY, a number cannot start an item here.
  while (IsNameToken(FLastTokenType) || FLastTokenType == sqltString) {
    statement->SortSpecifications().Add(ParseSortSpecification().release());
    if (FLastTokenType == sqltComma) NextToken();
  }
  Expect(sqltRightParenthesis);
  return statement;
}

std::unique_ptr<TVazSqlCreateFulltextIndexCommand> TSqlParser::ParseCreateFulltextIndex() {
  auto statement = std::make_unique<TVazSqlCreateFulltextIndexCommand>(FCatalog);
  CheckName();
  statement->SetIndexName(FLastTokenString);
  NextToken();
  Expect(sqltOn);
  CheckName();
  statement->SetTableName(FLastTokenString);
  NextToken();
  Expect(sqltLeftParenthesis);
  while (true) {
    // Stricter than the other column lists: a sqltReference token is not accepted as a field name.
    CheckToken(sqltIdentifier);
    statement->FieldNames().push_back(FLastTokenString);
    NextToken();
    if (FLastTokenType != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
  Expect(sqltDictionary);
  CheckToken(sqltIdentifier);
  statement->SetDictionaryName(FLastTokenString);
  NextToken();
  // The two words are optional but ordered: "CREATE UPDATE" sets both flags, while in "UPDATE
  // CREATE" the CREATE stays unread and ParseStatement rejects it.
  if (FLastTokenType == sqltCreate) {
    statement->SetCreateDictionary(true);
    NextToken();
  }
  if (FLastTokenType == sqltUpdate) {
    statement->SetUpdateDictionary(true);
    NextToken();
  }
  // The word is not a keyword of the scanner; it arrives as an identifier and is compared by the
  // engine's collation.
  if (FLastTokenType == sqltIdentifier && CollateCompareText(FLastTokenString, u"separators") == 0) {
    NextToken();
    CheckToken(sqltString);
    statement->SetSeparators(FLastTokenString);
    NextToken();
  }
  return statement;
}

std::unique_ptr<TVazSqlUpdateIndexCommand> TSqlParser::ParseUpdateIndex() {
  // The current token is still INDEX or FULLTEXTINDEX, left there by ParseStatement, and gives the
  // kind.
  auto statement = std::make_unique<TVazSqlUpdateIndexCommand>(FCatalog, FLastTokenType == sqltFulltextIndex);
  NextToken();
  statement->SetTableName(ReadName());
  Expect(sqltDot);
  // "UPDATE INDEX t.*" is allowed: the star skips the name check, and its token text is stored in
  // place of an index name.
  if (FLastTokenType != sqltAsterisk) CheckName();
  statement->SetIndexName(FLastTokenString);
  NextToken();
  return statement;
}

std::unique_ptr<TVazSqlDropCommand> TSqlParser::ParseDrop() {
  auto statement = std::make_unique<TVazSqlDropCommand>(FCatalog);
  // Both kinds of index are dropped alike, as "DROP INDEX t.i". The command does not get the kind,
  // and DROP TABLE differs from it in that no index name is set.
  if (FLastTokenType == sqltIndex || FLastTokenType == sqltFulltextIndex) {
    NextToken();
    statement->SetTableName(ReadName());
    Expect(sqltDot);
    CheckName();
    statement->SetIndexName(FLastTokenString);
    NextToken();
  } else if (FLastTokenType == sqltTable) {
    NextToken();
    statement->SetTableName(ReadName());
  } else {
    RaiseUnexpectedToken(sqltTable);
  }
  return statement;
}

}  // namespace vaz
