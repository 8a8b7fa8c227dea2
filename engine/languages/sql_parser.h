// The SQL dialect's scanner and parser, one class. This header holds the
// scanner: it cuts a statement list, a filter condition or a column
// expression into tokens, keeps the current token and its position, and
// offers the token tests every production uses. The vocabulary (keywords,
// data-type names, function names, token texts for messages) lives here as
// class functions.
//
// A parser is made per text, given its text and modes, used for one parse
// and thrown away. Errors are ESqlParser / EVazSqlUnexpectedToken carrying
// the row, column and line of the current token.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/encryption.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/languages/sql_comparison_operator.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_tokens.h"

namespace vaz {

// The catalog of one open database; names in a statement are resolved
// against it. The scanner only hands it on.
class TVazCatalog;
class TVazBooleanFactor;
class TVazBooleanTerm;
class TVazExpression;
class TVazFactor;
class TVazFunction;
class TVazDataFunc;
class TVazSqlColumnDefinition;
class TVazSearchCondition;
class TVazSqlValueSet;
class TVazTerm;
class TVazSqlCommand;
class TVazSqlQuery;
class TVazSqlTableExpression;
class TVazSqlTableTerm;
class TVazSqlTablePrimitive;
class TVazSqlSelectExpression;
class TVazSqlSelectElement;
class TVazSqlTableReference;
class TVazSqlSortSpecification;
class TVazSqlDeleteCommand;
class TVazSqlInsertCommand;
class TVazSqlUpdateCommand;
class TVazSqlCreateTableCommand;
class TVazSqlAlterTableCommand;
class TVazSqlCreateIndexCommand;
class TVazSqlCreateFulltextIndexCommand;
class TVazSqlUpdateIndexCommand;
class TVazSqlDropCommand;
class TVazSqlCheckConstraint;
class TVazCandidateKeyDef;
class TVazForeignKeyDef;

class TSqlParser : public TObject {
 public:
  // What a production saves to read a stretch of text twice.
  struct TSqlScannerState {
    int32_t StatementPos;
    TSqlTokenType LastTokenType;
    std::u16string LastTokenString;
    int32_t LastTokenPos;
    int32_t ParameterCount;
  };

  // An empty parser: both modes off, counters zero, empty text.
  TSqlParser() = default;
  ~TSqlParser() override = default;
  TSqlParser(const TSqlParser&) = delete;
  TSqlParser& operator=(const TSqlParser&) = delete;

  const std::u16string& StatementText() const { return FStatementText; }
  void SetStatementText(std::u16string text) { FStatementText = std::move(text); }
  // Hands the text over to the caller; the parser holds none after it.
  std::u16string TakeStatementText() { return std::move(FStatementText); }
  // ODBC mode: "?" marks are parameters (Param1, Param2, ...) and ":" is
  // refused. Off: ":name" is a parameter and "?" is refused.
  bool IsOdbcCompatible() const { return FIsOdbcCompatible; }
  void SetIsOdbcCompatible(bool value) { FIsOdbcCompatible = value; }
  // The system's decimal separator is accepted inside numbers.
  bool AllowLocalFormats() const { return FAllowLocalFormats; }
  void SetAllowLocalFormats(bool value) { FAllowLocalFormats = value; }

  TVazCatalog* Catalog() const { return FCatalog; }
  // Number of "?" marks read so far.
  int32_t ParameterCount() const { return FParameterCount; }

  // Stores the catalog, goes to the first character and reads the first
  // token, which becomes the current one.
  void InitParsing(TVazCatalog* catalog);
  // Reads the token after the current one and makes it current. At the end
  // of the text every call gives sqltEndOfStatement again.
  void NextToken();

  // The current token: its kind, its text (see the token kinds) and the
  // 1-based position of its first character.
  TSqlTokenType LastTokenType() const { return FLastTokenType; }
  const std::u16string& LastTokenString() const { return FLastTokenString; }
  int32_t LastTokenPos() const { return FLastTokenPos; }
  // Position of the next unread character.
  int32_t StatementPos() const { return FStatementPos; }

  // Where the current token stands: its line (1 + line feeds before it),
  // its column in that line, and the text of that line up to its line end.
  int32_t LastTokenRow() const;
  int32_t LastTokenColumn() const;
  std::u16string CurrentStatementLine() const;

  // ---- Vocabulary ----

  // The name of a token kind for messages: the keyword of that kind, else
  // a fixed text ("<identifier>", "(", ...); empty when there is none.
  static std::u16string GetTokenText(TSqlTokenType kind);
  // The data type a name stands for (ASCII case ignored); sqlNone if none.
  static TVazSqlType FindSqlType(std::u16string_view name);
  // The first name of a data type ("DECIMAL" for sqlDouble); empty for none.
  static std::u16string GetSqlTypeName(TVazSqlType sql_type);
  // The column type of a data type; -1 for sqlNone.
  static int8_t GetVazType(TVazSqlType sql_type);
  // The function a name stands for (ASCII case ignored); sftNone if none.
  static TFunctionId FindFunctionByName(std::u16string_view name);
  // Index of the first function row with that id (see FunctionRows), -1
  // when none.
  static int FindFunction(TFunctionId function_id);
  static std::span<const TSqlFunctionRow> FunctionRows();
  // The operator in words and symbols ("IS NOT NULL", "<=", "LIKE"); empty
  // for operators that have no such text.
  static std::u16string FindComparisonString(TVazComparisonOperator comparison_operator);

  // ---- Token tests of the productions, on the current token ----

  // Reads on when the current token is of `kind`, else raises the
  // unexpected-token error naming `kind`.
  void Expect(TSqlTokenType kind);
  // The same test without reading on.
  void CheckToken(TSqlTokenType kind) const;
  // The current token must be an identifier, a quoted name or a string.
  void CheckName() const;
  // As CheckName; returns the name and reads on.
  std::u16string ReadName();

  // Error 56: `kind` expected, the current token's text found.
  [[noreturn]] void RaiseUnexpectedToken(TSqlTokenType kind) const;
  // Error 25 for the current token's text.
  [[noreturn]] void RaiseSyntaxError() const;
  // Error 50 for `name`.
  [[noreturn]] void RaiseUnknownIdentifier(std::u16string_view name) const;

  // ---- Conditions and expressions (sql_parser_expressions.cpp) ----
  // Each production starts at the current token and returns a tree the
  // caller owns; an error frees what was built.

  // InitParsing, then a search condition. The end of the text is not
  // demanded: the condition ends before the first token that cannot
  // continue it, which stays current.
  std::unique_ptr<TVazSearchCondition> ParseCondition(TVazCatalog* catalog);
  std::unique_ptr<TVazExpression> ParseExpression();
  // Nothing may follow (error 56 naming "<end of statement>").
  void ParseEnd();
  // From the first character of the text: one factor.
  std::unique_ptr<TVazFactor> ParseParameter();
  std::unique_ptr<TVazSearchCondition> ParseSearchCondition();
  std::unique_ptr<TVazBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TVazBooleanFactor> ParseBooleanFactor();
  std::unique_ptr<TVazBooleanFactor> ParsePredicate(bool is_not);
  // CONTAINS(search IN columns); the current token is CONTAINS.
  std::unique_ptr<TVazBooleanFactor> ParseFulltextPredicate(bool is_not);
  // Fills `term` (empty on entry) with a factor and its tail.
  void ParseTerm(TVazTerm& term);
  std::unique_ptr<TVazFactor> ParseFactor();
  std::unique_ptr<TVazSqlValueSet> ParseValueSet();
  // A call of a data function of the storage's registry (the current
  // token is its name).
  std::unique_ptr<TVazFunction> ParseDataFunction(const TVazDataFunc* data_func);
  // The data type after CAST ... AS: a nameless column definition.
  std::unique_ptr<TVazSqlColumnDefinition> ParseDataType();
  // CASE ... END (the current token is CASE).
  std::unique_ptr<TVazFactor> ParseCase();
  // A standard function whose name is the current token; `id` is what
  // FindFunctionByName gives for that name.
  std::unique_ptr<TVazFunction> ParseStdFunction(TFunctionId id);

  // ---- Statements (sql_statement_parser.cpp) ----
  // Each returns a tree the caller owns; an error frees what was built.

  // Stores the catalog, goes to the first character, reads the first token
  // and parses one statement with its separator.
  std::unique_ptr<TVazSqlCommand> ParseFirstStatement(TVazCatalog* catalog);
  // The next statement; nil at the end of the text.
  std::unique_ptr<TVazSqlCommand> ParseNextStatement(TVazCatalog* catalog);
  // One statement, chosen by its first words, and then a ";" or the end of
  // the text.
  std::unique_ptr<TVazSqlCommand> ParseStatement(TVazCatalog* catalog);

  // A query: a table expression and an optional ORDER BY list.
  std::unique_ptr<TVazSqlQuery> ParseQuery(TVazCatalog* catalog);
  std::unique_ptr<TVazSqlTableExpression> ParseTableExpression();
  std::unique_ptr<TVazSqlTableTerm> ParseTableTerm();
  std::unique_ptr<TVazSqlTablePrimitive> ParseTablePrimitive();
  std::unique_ptr<TVazSqlSelectExpression> ParseSelectExpression();
  std::unique_ptr<TVazSqlSelectElement> ParseSelectElement();
  // A name; "." and a further name are appended («a.b» is one alias).
  std::u16string ParseAlias();
  std::unique_ptr<TVazSqlTableReference> ParseTableReference();
  // Joins to `left`; a join followed by another becomes its left side.
  std::unique_ptr<TVazSqlTableReference> ParseJoin(std::unique_ptr<TVazSqlTableReference> left);
  std::unique_ptr<TVazSqlSortSpecification> ParseSortSpecification();
  std::vector<std::u16string> ParseCorrespondingList();

  // Write statements, after their first keyword.
  std::unique_ptr<TVazSqlDeleteCommand> ParseDelete();
  std::unique_ptr<TVazSqlInsertCommand> ParseInsert();
  void ParseValuesRow(TVazSqlInsertCommand& insert);
  std::unique_ptr<TVazSqlUpdateCommand> ParseUpdate();

  // Definition statements, after their leading keywords.
  std::unique_ptr<TVazSqlCreateTableCommand> ParseCreateTable();
  std::unique_ptr<TVazSqlAlterTableCommand> ParseAlterTable();
  void ParseTableOptions(int16_t& level, TVazEncryptionMethod& encryption_method, std::u16string& language, std::u16string& key);
  std::unique_ptr<TVazSqlColumnDefinition> ParseColumnDefinition();
  std::unique_ptr<TVazSqlCheckConstraint> ParseCheckConstraint(const std::u16string& name);
  std::unique_ptr<TVazCandidateKeyDef> ParseCandidateKey(const std::u16string& name);
  std::unique_ptr<TVazForeignKeyDef> ParseForeignKey(const std::u16string& name);
  std::unique_ptr<TVazSqlCreateIndexCommand> ParseCreateIndex(bool unique);
  std::unique_ptr<TVazSqlCreateFulltextIndexCommand> ParseCreateFulltextIndex();
  std::unique_ptr<TVazSqlUpdateIndexCommand> ParseUpdateIndex();
  std::unique_ptr<TVazSqlDropCommand> ParseDrop();

  TSqlScannerState SaveState() const;
  void RestoreState(const TSqlScannerState& state);

 private:
  char16_t CharAt(int32_t pos) const { return FStatementText[static_cast<size_t>(pos - 1)]; }
  int32_t TextLength() const { return static_cast<int32_t>(FStatementText.size()); }
  // 1-based position after the run of name characters from `pos` on.
  int32_t NameEnd(int32_t pos) const;
  // False when the token after the current one cannot be a ".": the next
  // character that is no blank starts neither a "." nor a comment.
  bool NextTokenMayBeDot() const;
  void SetToken(TSqlTokenType kind, int32_t length);
  void ReadQuoted(TSqlTokenType kind);
  void ReadNumber();
  void ReadParameter();
  void ReadWord();
  // Error 45 for the character (a surrogate pair counts as one) at `pos`.
  [[noreturn]] void RaiseBadCharacter(int32_t pos) const;

  TVazCatalog* FCatalog = nullptr;
  bool FIsOdbcCompatible = false;
  bool FAllowLocalFormats = false;
  std::u16string FStatementText;
  int32_t FParameterCount = 0;
  int32_t FStatementPos = 1;
  std::u16string FLastTokenString;
  int32_t FLastTokenPos = 1;
  TSqlTokenType FLastTokenType = sqltEndOfStatement;
};

}  // namespace vaz
