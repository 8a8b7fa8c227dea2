// The RuzurAZ compiler: turns source text into p-code of a program.
//
// It compiles whole units (modules with procedures and global variables,
// report jobs with their bands) into a program, statement blocks and
// expressions into stand-alone token streams (the conditions and
// calculations of tables), and reads data types and parameter lists for the
// registration of built-in routines. Names are resolved through a name
// environment: library classes and enumerations, open tables, their columns
// and enumeration values. For a source editor it offers the symbols that may
// follow at a position and the definition of a symbol.
//
// Every entry point uses its environment and program only for the duration
// of the call; afterwards the compiler holds neither. Errors are exceptions:
// ERazUnexpectedToken (56), ERazMemberExpected (136), ERazSyntaxError (25),
// engine errors (25, 44, 161 and the literal parser's) and a few plain ones
// ("Not enough parameters", "Font muss vor dem Prolog kommen.", "WrongType",
// "Assignment expected"). A failed Compile leaves the units added so far in
// the program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/local_session.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/named_defs.h"
#include "engine/languages/raz_objects.h"
#include "engine/scanner/raz_scanner.h"

namespace vaz {

class TRazClass;
class TRazDbEnvironment;
class TRazLibrary;
class TRazProgram;

// TRazUnitEntry and TRazUnitList: the catalog's (local_session.h).

// Called for every use of a variable, parameter or procedure that the
// compiler resolves: the module being compiled (nil outside one), the
// source position of the name, its text, and the variable or procedure.
using TRazSymbolReferencedProc = std::function<void(TRazModule* raz_unit, int32_t position, std::u16string_view symbol,
                                                    TRazVariable* variable, TRazProcedure* raz_procedure)>;

class TRazCompiler : public TObject {
 public:
  // The environment serves the entry points that take none (ParseDataType,
  // ParseParameterList, IsSameScalarExpression); it may be nil.
  explicit TRazCompiler(TRazDbEnvironment* environment = nullptr);
  TRazCompiler(const TRazCompiler&) = delete;
  TRazCompiler& operator=(const TRazCompiler&) = delete;

  TRazSymbolReferencedProc OnSymbolReferenced;

  // Compiles each unit in order into the program. The search path plays no
  // part.
  void Compile(TRazUnitList& unit_list, std::u16string_view search_path, TRazDbEnvironment* environment,
               TRazProgram& raz_program);
  // Statements up to the end of the source, with the members of class_id
  // reachable unqualified; the whole token stream. A "vardef" in a block is
  // a syntax error (a block has no procedure to hold variables).
  std::string CompileBlock(int16_t class_id, std::u16string_view source, TRazDbEnvironment* environment);
  // One condition of the source; text after it is not examined.
  std::string CompileBooleanExpression(int16_t class_id, std::u16string_view source, TRazDbEnvironment* environment);
  // One condition read from the scanner's current token on (the caller has
  // given the scanner its source and read up to the condition), appended to
  // the program; procedures and globals of the program's active module are
  // reachable. Text after the condition is not examined. On an error the
  // program is cut back to its size before the call. Like every entry point
  // it leaves the scanner without source.
  void CompileBooleanExpression(int16_t class_id, TRazDbEnvironment* environment, TRazProgram& raz_program);
  // One expression of the source; its type. With a program the code is
  // appended to it and cut off again, else a scratch program is used. Text
  // after the expression is the unexpected-token error ("End of input").
  const TVazDataType* CompileScalarExpression(int16_t class_id, std::u16string_view source,
                                              TRazDbEnvironment* environment, TRazProgram* raz_program,
                                              std::string& tokens);
  // The type of an expression; text after it is not examined.
  const TVazDataType* ValidateScalarExpression(int16_t class_id, TRazDbEnvironment* environment,
                                               std::u16string_view expression);
  // Whether both texts compile to the same bytes.
  bool IsSameScalarExpression(int16_t class_id, std::u16string_view expression1, std::u16string_view expression2);
  // The data type the text names ("integer", "string[]", a library class...).
  const TVazDataType* ParseDataType(std::u16string_view source_code);
  // An owning list of TRazParameter: «a, b: integer; var s: string».
  TvwObjectList* ParseParameterList(std::u16string_view source_code);

  // The symbols that may stand at (line_no, char_no) of the source: library
  // members, procedures of the program's modules, values of an expected
  // enumeration. Engine error 25 where nothing can be offered.
  void RetrievePotentialSymbols(std::u16string_view source, int32_t line_no, int32_t char_no,
                                TRazLanguages languages, std::vector<std::u16string>& symbols,
                                TRazDbEnvironment* environment, TRazProgram* raz_program);
  // Compiles the units into a scratch program and looks for the declaration
  // of the variable, parameter or procedure named at (symbol_line_no,
  // symbol_char_no) of the unit symbol_unit_name; true with its unit, line
  // and column when found (def_unit_name empty when not).
  bool FindSymbolDefinition(const TRazUnitList& unit_list, std::u16string_view search_path, TRazDbEnvironment* environment,
                            std::u16string_view symbol_unit_name, int32_t symbol_line_no, int32_t symbol_char_no,
                            std::u16string& def_unit_name, int32_t& def_line_no, int32_t& def_char_no);

  // At an identifier: a table's column ("Table.Column", or a name the
  // environment finds among the available relations). True with relation,
  // column and type, the scanner behind it; false with the scanner unmoved.
  bool TryParseTableColumn(TVazRltnIdx& rltn_idx, int16_t& column_no, const TVazDataType*& column_type);

  // The scanner that the entry point above reads from.
  TRazScanner& Scanner() { return FScanner; }

 private:
  // ---- entry-point frame ------------------------------------------------------------
  void Start(std::u16string_view source, std::u16string_view unit_name, TRazDbEnvironment* environment,
             TRazProgram* raz_program, int16_t class_id);
  // Start without touching the scanner.
  void Begin(TRazDbEnvironment* environment, TRazProgram* raz_program, int16_t class_id);
  void Finish();
  template <typename F>
  auto Guarded(F body) -> decltype(body());

  TRazLibrary* Library() const;
  const TRazClass* ActiveClass() const;
  TRazModule* Module() const { return FModule; }
  void Referenced(int32_t position, std::u16string_view symbol, TRazVariable* variable, TRazProcedure* procedure);

  // ---- units ------------------------------------------------------------------------
  void CompileUnit(TRazUnitEntry& entry);
  void ParseModule();
  void ParseProcedure();
  TvwObjectList* ParseParamList();
  const TVazDataType* ParseType();
  // "vardef" Name {"," Name} ":" Type ";": new variables with their positions.
  std::vector<TRazVariable*> ParseVarDef();

  // ---- statements --------------------------------------------------------------------
  bool AtAny(std::initializer_list<TRazTokenType> tokens) const;
  void ParseStatements(std::initializer_list<TRazTokenType> stops);
  void ParseStatement();
  void ParseIf();
  void ParseWhile();
  void ParseRepeat();
  void ParseFor();
  void ParseForEach();
  void ParseTry();
  void ParseUpdate();
  void ParseSelectInto();
  void ParseTableCondition();
  // The rest of a loop: its statements up to end_token, the step code (if
  // any), a jump back to top, the exit jump landing behind it, end_token
  // and ";".
  void ParseLoopRest(int32_t top, int32_t to_exit, TRazTokenType end_token, const std::function<void()>& step);
  // "do" on the condition's line, none when the body begins on a new line.
  void ParseOptionalDo();
  void ParseDesignatorStatement();
  // Target [ "[" Index {"," Index} "]" ] ":=" Expression and its assign
  // instruction; chain_type is the class of a member chain before the
  // target (nil for a plain name).
  void ParseAssignment(const TVazDataType* chain_type);
  // An open table at the current identifier; its relation index.
  TVazRltnIdx ParseTableName(bool unexpected_token_error);
  void AppendSourcePosition();
  void AppendAssign(uint16_t kind, uint16_t w1, uint16_t w2);
  void AppendPop(uint16_t n);

  // ---- conditions and expressions ----------------------------------------------------
  void ParseCondition();
  void ParseAndPart();
  void ParseShortCircuitRest(TRazTokenType op_token, uint16_t jump_code, uint16_t op_code,
                             void (TRazCompiler::*rest)());
  void ParseComparison();
  const TVazDataType* ParseExpression();
  const TVazDataType* ParseTerm();
  const TVazDataType* ParseFactor();
  const TVazDataType* AppendNumber(std::u16string_view text);
  void AppendInteger(int64_t value);
  const TVazDataType* ParseDesignator();
  // One element of a designator: a primary (chain_type nil) or a member of
  // chain_type after its dot.
  const TVazDataType* ParseDesignatorElement(const TVazDataType* chain_type);
  const TVazDataType* ParsePrimary();
  const TVazDataType* ParseMember(const TVazDataType* chain_type);
  // "(" args ")" for the procedure's parameters (nothing without
  // parameters); without read_on the scanner stays on the ")".
  void ParseArguments(const TRazProcedure* raz_procedure, bool read_on = true);
  const TVazDataType* ParseChoice();
  // "[" Index {"," Index} "]" when a bracket follows; the number of indexes.
  uint16_t ParseIndexes();
  void CheckIntegerType(const TVazDataType* type, std::u16string_view what);
  // A variable instruction and the type it yields.
  const TVazDataType* AppendVariable(uint16_t code, uint16_t index, const TVazDataType* type, int32_t position,
                                     const std::u16string& name, TRazVariable* variable);
  const TVazDataType* AppendBuiltInCall(uint16_t class_id, int32_t member_idx);

  // ---- report jobs ------------------------------------------------------------------
  void ParseJob();
  // Format lines up to the end or a band keyword.
  void ParseFormatLines(bool fonts_allowed);
  void ParseOutputItems();
  void ParseOutputName();
  void ParseDotProcedureLine();
  void ParseFontLine(bool fonts_allowed);
  void ParseSetFontLine();
  // Reads to the line break that ends a directive line and over it.
  void SkipDirectiveLineEnd();
  void AppendText(std::u16string_view text);
  void AppendPrintText(uint16_t justification);

  TRazScanner FScanner;
  TRazProgram* FProgram = nullptr;  // not owned
  int16_t FActiveClassId = 0;
  TRazDbEnvironment* FEnvironment = nullptr;  // not owned
  TRazDbEnvironment* FDefaultEnvironment;     // not owned
  TRazModule* FModule = nullptr;              // the module being compiled
  TRazProcedure* FProcedure = nullptr;        // the procedure being compiled
  // While an update statement is read: the source positions of the names
  // that denote the procedure's locals and parameters.
  std::vector<int32_t>* FStatementParameters = nullptr;
  bool FInBlock = false;                      // compiling a statement block
  uint16_t FUnitPosition = 0;                 // 1-based position of the unit in the program
  // Declaration positions of compiled procedures (for FindSymbolDefinition).
  std::map<const TRazProcedure*, int32_t> FProcedurePositions;
};

}  // namespace vaz
