#include "engine/languages/raz_compiler.h"

#include <algorithm>
#include <memory>

#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_printout.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_table_statements.h"
#include "engine/scanner/raz_literal.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"

namespace vaz {

namespace {

const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

// The comparison instruction of a relational token; 0 for any other token.
uint16_t RelationCode(TRazTokenType token_type) {
  switch (token_type) {
    case tptEqual:
      return rocEqual;
    case tptLessThan:
      return rocLess;
    case tptLessOrEqual:
      return rocLessOrEqual;
    case tptGreaterThan:
      return rocGreater;
    case tptGreaterOrEqual:
      return rocGreaterOrEqual;
    case tptNotEqual:
      return rocNotEqual;
    default:
      return 0;
  }
}

bool IsIndexType(const TVazDataType* type) {
  if (!type) return false;
  switch (type->ColumnType()) {
    case ctInt16:
    case ctByte:
    case ctEnum:
    case ctLongInt:
    case ctInt64:
      return true;
    default:
      return false;
  }
}

std::u16string TypeName(const TVazDataType* type) { return type ? type->RazName() : std::u16string(); }

// The type of an arithmetic operation: engine error 161 for an operand
// without value (a call of a procedure without result), 44 for types the
// operator cannot combine.
const TVazDataType* ResultType(TVazDataBinaryOperator op, const TVazDataType* left, const TVazDataType* right) {
  if (!left || !right) throw EVazEngine(161);
  const TVazDataType* type = TVazDataType::GetResultDataType(op, left, right);
  if (!type) throw EVazEngine(44, TypeName(left) + u"->" + TypeName(right));
  return type;
}

// The file name without directory and extension.
std::u16string UnitNameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/\\");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}

bool HasJobExtension(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return false;
  return RazSameName(path.substr(dot), u".job");
}

// The whole file, read as bytes and converted from the process ANSI code
// page.
std::u16string ReadUnitFile(std::u16string_view path) {
  const std::string native = Utf16ToUtf8(path);
  const int handle = plat::os::OpenFile(native, plat::os::FileAccess::kRead, plat::os::FileShare::kReadWrite);
  if (handle < 0) {
    const uint32_t error = plat::os::GetLastError();
    throw EInOutError("Cannot open file \"" + native + "\". " + plat::os::ErrorText(error),
                      static_cast<int32_t>(error));
  }
  std::string bytes;
  const int64_t size = plat::os::GetFileSize(handle);
  bool ok = size >= 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    int64_t done = 0;
    while (ok && done < size) {
      const int64_t n = plat::os::ReadFileAt(handle, done, bytes.data() + done, size - done);
      ok = n > 0;
      done += n > 0 ? n : 0;
    }
  }
  if (!ok) {
    const uint32_t error = plat::os::GetLastError();
    plat::os::CloseFile(handle);
    throw EInOutError("Cannot read file \"" + native + "\". " + plat::os::ErrorText(error),
                      static_cast<int32_t>(error));
  }
  plat::os::CloseFile(handle);
  return AnsiToWide(bytes);
}

// The (line, column) of a 1-based position of the text.
void PositionToLineCol(std::u16string_view text, int32_t position, int32_t& line_no, int32_t& char_no) {
  line_no = 1;
  int32_t line_start = 1;
  for (int32_t i = 1; i < position && i <= static_cast<int32_t>(text.size()); ++i) {
    const char16_t c = text[static_cast<size_t>(i - 1)];
    if (c == u'\n' || (c == u'\r' && (i >= static_cast<int32_t>(text.size()) || text[static_cast<size_t>(i)] != u'\n'))) {
      ++line_no;
      line_start = i + 1;
    }
  }
  char_no = position - line_start + 1;
}

// Saves the scanner and the program for a look-ahead; either Restore or
// Keep ends it (Restore when neither was called).
class TLookAhead {
 public:
  TLookAhead(TRazScanner& scanner, TRazProgram& program) : FScanner(scanner), FProgram(program) {
    FScanner.SaveState();
    FProgram.SaveState();
  }
  ~TLookAhead() {
    if (!FDone) Restore();
  }
  TLookAhead(const TLookAhead&) = delete;
  TLookAhead& operator=(const TLookAhead&) = delete;
  void Restore() {
    FDone = true;
    FScanner.RestoreState();
    FProgram.RestoreState();
  }
  void Keep() {
    FDone = true;
    FScanner.ClearState();
    FProgram.ClearState();
  }

 private:
  TRazScanner& FScanner;
  TRazProgram& FProgram;
  bool FDone = false;
};

constexpr char kNotEnoughParameters[] = "Not enough parameters";
constexpr char kAssignmentExpected[] = "Assignment expected";

}  // namespace

TRazCompiler::TRazCompiler(TRazDbEnvironment* environment) : FDefaultEnvironment(environment) {}

// ---------------------------------------------------------------------------
// Entry-point frame

void TRazCompiler::Start(std::u16string_view source, std::u16string_view unit_name, TRazDbEnvironment* environment,
                         TRazProgram* raz_program, int16_t class_id) {
  Begin(environment, raz_program, class_id);
  FScanner.Initialize(source, unit_name);
}

void TRazCompiler::Begin(TRazDbEnvironment* environment, TRazProgram* raz_program, int16_t class_id) {
  FEnvironment = environment;
  FProgram = raz_program;
  FActiveClassId = class_id;
  FModule = nullptr;
  FProcedure = nullptr;
  FInBlock = false;
  FUnitPosition = static_cast<uint16_t>(raz_program ? raz_program->UnitCount() : 0);
}

void TRazCompiler::Finish() {
  FProgram = nullptr;
  FEnvironment = nullptr;
  FModule = nullptr;
  FProcedure = nullptr;
  FInBlock = false;
  FActiveClassId = 0;
  FScanner.Initialize(u"", u"");
  FScanner.SetBreakingSymbol(0, 0);
}

template <typename F>
auto TRazCompiler::Guarded(F body) -> decltype(body()) {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      Finish();
    } else {
      auto result = body();
      Finish();
      return result;
    }
  } catch (...) {
    Finish();
    throw;
  }
}

TRazLibrary* TRazCompiler::Library() const { return FEnvironment ? FEnvironment->RazLibrary() : nullptr; }

const TRazClass* TRazCompiler::ActiveClass() const {
  TRazLibrary* library = Library();
  if (FActiveClassId <= 0 || !library || FActiveClassId > library->MaxClassId()) return nullptr;
  return library->GetClass(FActiveClassId);
}

void TRazCompiler::Referenced(int32_t position, std::u16string_view symbol, TRazVariable* variable,
                              TRazProcedure* procedure) {
  if (FStatementParameters && variable && FProcedure) {
    const int32_t local = FProcedure->FindLocalVariable(symbol);
    const int32_t parameter = FProcedure->FindParameter(symbol);
    if ((local >= 0 && FProcedure->GetLocalVariable(local) == variable) ||
        (parameter >= 0 && FProcedure->GetParameter(parameter) == variable))
      FStatementParameters->push_back(position);
  }
  if (OnSymbolReferenced) OnSymbolReferenced(FModule, position, symbol, variable, procedure);
}

// ---------------------------------------------------------------------------
// Entry points

void TRazCompiler::Compile(TRazUnitList& unit_list, std::u16string_view, TRazDbEnvironment* environment,
                           TRazProgram& raz_program) {
  FProcedurePositions.clear();
  for (TRazUnitEntry& entry : unit_list) {
    std::u16string source = entry.Source.empty() ? ReadUnitFile(entry.FilePath) : entry.Source;
    entry.IsJob = HasJobExtension(entry.FilePath);
    Guarded([&] {
      Start(source, entry.FilePath, environment, &raz_program, 0);
      CompileUnit(entry);
    });
  }
}

void TRazCompiler::CompileUnit(TRazUnitEntry& entry) {
  const std::u16string name = UnitNameOf(entry.FilePath);
  if (entry.IsJob) {
    FProgram->AddUnit(new TRazJob(name, entry.FilePath));
    FUnitPosition = static_cast<uint16_t>(FProgram->UnitCount());
    ParseJob();
    return;
  }
  FModule = new TRazModule(name, entry.FilePath);
  FProgram->AddUnit(FModule);
  FUnitPosition = static_cast<uint16_t>(FProgram->UnitCount());
  FActiveClassId = FEnvironment && !entry.ActiveClassName.empty()
                       ? static_cast<int16_t>(FEnvironment->FindClass(entry.ActiveClassName))
                       : 0;
  ParseModule();
}

std::string TRazCompiler::CompileBlock(int16_t class_id, std::u16string_view source,
                                       TRazDbEnvironment* environment) {
  TRazProgram program;
  return Guarded([&] {
    Start(source, u"", environment, &program, class_id);
    FInBlock = true;
    FScanner.ReadNextToken();
    ParseStatements({tptNone});
    return program.TokenStream();
  });
}

std::string TRazCompiler::CompileBooleanExpression(int16_t class_id, std::u16string_view source,
                                                   TRazDbEnvironment* environment) {
  TRazProgram program;
  return Guarded([&] {
    Start(source, u"", environment, &program, class_id);
    FScanner.ReadNextToken();
    ParseCondition();
    return program.TokenStream();
  });
}

void TRazCompiler::CompileBooleanExpression(int16_t class_id, TRazDbEnvironment* environment,
                                            TRazProgram& raz_program) {
  const int32_t start = raz_program.Size();
  try {
    Guarded([&] {
      Begin(environment, &raz_program, class_id);
      FModule = raz_program.ActiveModule();
      ParseCondition();
    });
  } catch (...) {
    raz_program.CutCode(start);
    throw;
  }
}

const TVazDataType* TRazCompiler::CompileScalarExpression(int16_t class_id, std::u16string_view source,
                                                          TRazDbEnvironment* environment, TRazProgram* raz_program,
                                                          std::string& tokens) {
  std::unique_ptr<TRazProgram> scratch;
  if (!raz_program) {
    scratch = std::make_unique<TRazProgram>();
    raz_program = scratch.get();
  }
  const int32_t start = raz_program->Size();
  TRazProgram& program = *raz_program;
  try {
    const TVazDataType* type = Guarded([&] {
      Start(source, u"", environment, &program, class_id);
      FModule = program.ActiveModule();
      FScanner.ReadNextToken();
      const TVazDataType* t = ParseExpression();
      FScanner.CheckTokenType(tptNone);
      return t;
    });
    tokens = program.TokenStream().substr(static_cast<size_t>(start));
    program.CutCode(start);
    return type;
  } catch (...) {
    program.CutCode(start);
    throw;
  }
}

const TVazDataType* TRazCompiler::ValidateScalarExpression(int16_t class_id, TRazDbEnvironment* environment,
                                                           std::u16string_view expression) {
  TRazProgram program;
  return Guarded([&] {
    Start(expression, u"", environment, &program, class_id);
    FScanner.ReadNextToken();
    return ParseExpression();
  });
}

bool TRazCompiler::IsSameScalarExpression(int16_t class_id, std::u16string_view expression1,
                                          std::u16string_view expression2) {
  std::string tokens1;
  std::string tokens2;
  CompileScalarExpression(class_id, expression1, FDefaultEnvironment, nullptr, tokens1);
  CompileScalarExpression(class_id, expression2, FDefaultEnvironment, nullptr, tokens2);
  return tokens1 == tokens2;
}

const TVazDataType* TRazCompiler::ParseDataType(std::u16string_view source_code) {
  TRazProgram program;
  return Guarded([&] {
    Start(source_code, u"", FDefaultEnvironment, &program, 0);
    FScanner.ReadNextToken();
    return ParseType();
  });
}

TvwObjectList* TRazCompiler::ParseParameterList(std::u16string_view source_code) {
  TRazProgram program;
  return Guarded([&] {
    Start(source_code, u"", FDefaultEnvironment, &program, 0);
    FScanner.ReadNextToken();
    return ParseParamList();
  });
}

void TRazCompiler::RetrievePotentialSymbols(std::u16string_view source, int32_t line_no, int32_t char_no,
                                            TRazLanguages languages, std::vector<std::u16string>& symbols,
                                            TRazDbEnvironment* environment, TRazProgram* raz_program) {
  TRazProgram scratch;
  TRazProgram& program = raz_program ? *raz_program : scratch;
  const int32_t size = program.Size();
  // The source is compiled as a module of its own that the program never
  // sees; its code is cut off again.
  auto scratch_module = std::make_unique<TRazModule>(u"");
  TRazLibrary* library = environment ? environment->RazLibrary() : nullptr;
  auto add_members = [&](const TRazClass* raz_class, bool want_static) {
    if (!raz_class) return;
    for (int32_t i = 0; i < raz_class->MemberCount(); ++i) {
      const TRazProcedure* member = raz_class->GetMember(i);
      if (member->Attributes().Contains(cmaStatic) != want_static) continue;
      const TRazLanguages member_languages = member->Languages();
      if ((languages.Contains(tlnEnglish) && member_languages.Contains(tlnEnglish)) ||
          (languages.Contains(tlnGerman) && member_languages.Contains(tlnGerman)))
        symbols.push_back(member->Name());
    }
  };
  try {
    Guarded([&] {
      Start(source, u"", environment, &program, 0);
      FScanner.SetBreakingSymbol(line_no, char_no);
      FModule = scratch_module.get();
      FUnitPosition = static_cast<uint16_t>(program.UnitCount() + 1);
      ParseModule();
    });
  } catch (const ERazMemberExpected& e) {
    // Take the temporary unit and its code away again.
    program.CutCode(size);
    if (e.IsStatic()) {
      if (auto* enumeration = dynamic_cast<const TVazEnumType*>(e.ExpectedDataType())) {
        for (int32_t i = 0; i < enumeration->ItemCount(); ++i) symbols.push_back(enumeration->GetEnumName(i));
      }
      auto add_procedures = [&](const TRazModule* module) {
        if (!module) return;
        for (int32_t p = 0; p < module->ProcedureCount(); ++p) symbols.push_back(module->GetProcedure(p)->Name());
      };
      for (int32_t u = 0; u < program.UnitCount(); ++u) add_procedures(dynamic_cast<TRazModule*>(program.GetUnit(u)));
      add_procedures(scratch_module.get());
      if (library && e.ClassId() > 0 && e.ClassId() <= library->MaxClassId())
        add_members(library->GetClass(e.ClassId()), true);
      if (library) {
        for (int32_t c = 1; c <= library->MaxClassId(); ++c) {
          const TRazClass* raz_class = library->GetClass(c);
          if (raz_class && raz_class->IsDefault()) add_members(raz_class, true);
        }
      }
    } else if (library && e.ClassId() > 0 && e.ClassId() <= library->MaxClassId()) {
      add_members(library->GetClass(e.ClassId()), false);
    }
    return;
  } catch (const ERazUnexpectedToken&) {
    program.CutCode(size);
    throw EVazEngine(kRazSyntaxErrorCode, u"An dieser Stelle wird keine Elementauswahl angeboten.");
  } catch (...) {
    program.CutCode(size);
    throw;
  }
  program.CutCode(size);
}

bool TRazCompiler::FindSymbolDefinition(const TRazUnitList& unit_list, std::u16string_view search_path,
                                        TRazDbEnvironment* environment, std::u16string_view symbol_unit_name,
                                        int32_t symbol_line_no, int32_t symbol_char_no, std::u16string& def_unit_name,
                                        int32_t& def_line_no, int32_t& def_char_no) {
  def_unit_name.clear();
  def_line_no = 0;
  def_char_no = 0;
  // The sources of the units by name, to turn positions into lines; the
  // units are compiled from these texts, the caller's list stays as it was.
  TRazUnitList units = unit_list;
  std::vector<std::pair<std::u16string, std::u16string>> sources;
  for (TRazUnitEntry& entry : units) {
    if (entry.Source.empty()) entry.Source = ReadUnitFile(entry.FilePath);
    sources.emplace_back(UnitNameOf(entry.FilePath), entry.Source);
  }
  auto source_of = [&](std::u16string_view unit_name) -> const std::u16string* {
    for (const auto& [name, text] : sources)
      if (RazSameName(name, unit_name)) return &text;
    return nullptr;
  };
  const std::u16string* symbol_source = source_of(symbol_unit_name);
  if (!symbol_source) return false;
  const int32_t given = LineColToPos(*symbol_source, symbol_line_no, symbol_char_no);
  if (given < 1) return false;
  int32_t found_position = 0;
  std::u16string found_unit;
  TRazSymbolReferencedProc outer = std::move(OnSymbolReferenced);
  OnSymbolReferenced = [&](TRazModule* raz_unit, int32_t position, std::u16string_view symbol, TRazVariable* variable,
                           TRazProcedure* raz_procedure) {
    if (!raz_unit || !RazSameName(raz_unit->Name(), symbol_unit_name)) return;
    if (given < position || given >= position + static_cast<int32_t>(symbol.size())) return;
    found_unit = raz_unit->Name();
    if (variable) {
      found_position = variable->Address();
    } else if (raz_procedure) {
      auto it = FProcedurePositions.find(raz_procedure);
      found_position = it != FProcedurePositions.end() ? it->second : 0;
    }
  };
  TRazProgram scratch;
  try {
    Compile(units, search_path, environment, scratch);
  } catch (...) {
    OnSymbolReferenced = std::move(outer);
    FProcedurePositions.clear();
    throw;
  }
  OnSymbolReferenced = std::move(outer);
  FProcedurePositions.clear();
  if (found_unit.empty() || found_position < 1) return false;
  def_unit_name = found_unit;
  if (const std::u16string* def_source = source_of(found_unit))
    PositionToLineCol(*def_source, found_position, def_line_no, def_char_no);
  return true;
}

// ---------------------------------------------------------------------------
// Units

// Module = { Procedure | VarDef }.
void TRazCompiler::ParseModule() {
  FScanner.ReadNextToken();
  while (FScanner.CurrentTokenType() != tptNone) {
    if (FScanner.CurrentTokenType() == tptProcedure) {
      ParseProcedure();
    } else if (FScanner.CurrentTokenType() == tptVarDef) {
      for (TRazVariable* variable : ParseVarDef()) FModule->AddGlobalVariable(variable);
    } else {
      FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptProcedure);
    }
  }
}

// "procedure" Name [ "(" ParamList ")" ] [ ":" Type ] [ ";" ] { Statement }
// "endproc" and one more token.
void TRazCompiler::ParseProcedure() {
  FScanner.SkipToken(tptProcedure);
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  FScanner.ReadNextToken();
  std::unique_ptr<TvwObjectList> parameters;
  if (FScanner.CurrentTokenType() == tptLeftParenthesis) {
    FScanner.ReadNextToken();
    parameters.reset(ParseParamList());
    FScanner.SkipToken(tptRightParenthesis);
  }
  const TVazDataType* result_type = nullptr;
  if (FScanner.CurrentTokenType() == tptColon) {
    FScanner.ReadNextToken();
    result_type = ParseType();
  }
  if (FScanner.CurrentTokenType() == tptSemicolon) FScanner.ReadNextToken();
  auto* procedure = new TRazProcedure(static_cast<uint16_t>(FModule->ProcedureCount() + 1), name, result_type, {}, u"");
  FModule->AddProcedure(procedure);
  if (parameters) procedure->SetParameters(parameters.release());
  procedure->SetAddress(FProgram->Size() + 1);
  FProcedurePositions[procedure] = position;
  FProcedure = procedure;
  ParseStatements({tptEndProcedure});
  FScanner.SkipToken(tptEndProcedure);
  // The token after "endproc" (normally ";") is skipped unexamined.
  FScanner.ReadNextToken();
  FProgram->AppendPCode(rocReturn);
  FProcedure = nullptr;
}

// Group { ";" Group }; Group = [ "var" ] Name { "," Name } ":" Type.
TvwObjectList* TRazCompiler::ParseParamList() {
  auto list = std::make_unique<TvwObjectList>(true);
  for (;;) {
    TRazPassType pass_type = tppIn;
    if (FScanner.CurrentTokenType() == tptVar) {
      pass_type = tppInOut;
      FScanner.ReadNextToken();
    }
    std::vector<std::pair<std::u16string, int32_t>> names;
    for (;;) {
      FScanner.CheckTokenType(tptIdentifier);
      names.emplace_back(FScanner.CurrentTokenString(), FScanner.CurrentTokenPosition());
      FScanner.ReadNextToken();
      if (FScanner.CurrentTokenType() != tptComma) break;
      FScanner.ReadNextToken();
    }
    FScanner.SkipToken(tptColon);
    const TVazDataType* type = ParseType();
    for (const auto& [name, position] : names) {
      auto* parameter = new TRazParameter(name, type, pass_type);
      parameter->SetAddress(position);
      list->Add(parameter);
    }
    if (FScanner.CurrentTokenType() != tptSemicolon) break;
    FScanner.ReadNextToken();
  }
  return list.release();
}

const TVazDataType* TRazCompiler::ParseType() {
  static constexpr struct {
    TRazTokenType token;
    int16_t column_type;
  } kTypeNames[] = {{tptString, ctWideString}, {tptBoolean, ctBoolean}, {tptInteger, ctInt64}, {tptReal, ctFloat},
                    {tptTime, ctTime},         {tptDate, ctDate},       {tptDateTime, ctDateTime}};
  const TVazDataType* type = nullptr;
  for (const auto& name : kTypeNames)
    if (FScanner.CurrentTokenType() == name.token) type = RazType(name.column_type);
  if (FScanner.CurrentTokenType() == tptIdentifier && Library()) {
    const std::u16string& name = FScanner.CurrentTokenString();
    if (const uint16_t id = FEnvironment->FindEnumeration(name))
      type = Library()->GetEnumeration(id);
    else if (const uint16_t class_id = FEnvironment->FindClass(name))
      type = Library()->GetClass(class_id);
  }
  if (!type) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptString);
  FScanner.ReadNextToken();
  if (FScanner.CurrentTokenType() == tptLeftBracket) {
    FScanner.ReadNextToken();
    if (FScanner.CurrentTokenType() != tptRightBracket) {
      for (;;) {
        FScanner.GetCurrentInteger();
        FScanner.ReadNextToken();
        if (FScanner.CurrentTokenType() != tptComma) break;
        FScanner.ReadNextToken();
      }
    }
    FScanner.CheckTokenType(tptRightBracket);
    const TRazArrayClass* array_class = Library() ? Library()->GetArrayClass(type) : nullptr;
    // A variable without a type could not hold anything.
    if (!array_class) throw FScanner.CreateSyntaxError(u"No array type of %s", FormatArgs{TypeName(type)});
    type = array_class;
    FScanner.ReadNextToken();
  }
  return type;
}

std::vector<TRazVariable*> TRazCompiler::ParseVarDef() {
  FScanner.SkipToken(tptVarDef);
  std::vector<std::pair<std::u16string, int32_t>> names;
  for (;;) {
    FScanner.CheckTokenType(tptIdentifier);
    names.emplace_back(FScanner.CurrentTokenString(), FScanner.CurrentTokenPosition());
    FScanner.ReadNextToken();
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FScanner.SkipToken(tptColon);
  const TVazDataType* type = ParseType();
  FScanner.SkipToken(tptSemicolon);
  std::vector<TRazVariable*> variables;
  for (const auto& [name, position] : names) {
    auto* variable = new TRazVariable(name, type);
    variable->SetAddress(position);
    variables.push_back(variable);
  }
  return variables;
}

// ---------------------------------------------------------------------------
// Statements

bool TRazCompiler::AtAny(std::initializer_list<TRazTokenType> tokens) const {
  for (TRazTokenType t : tokens)
    if (FScanner.CurrentTokenType() == t) return true;
  return false;
}

void TRazCompiler::ParseStatements(std::initializer_list<TRazTokenType> stops) {
  while (!AtAny(stops)) {
    if (FScanner.CurrentTokenType() == tptNone) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), *stops.begin());
    ParseStatement();
  }
}

void TRazCompiler::AppendSourcePosition() {
  FProgram->AppendPCode(rocSourcePosition);
  FProgram->AppendWord(FUnitPosition);
  FProgram->AppendLongInt(FScanner.SourceLineNo());
}

void TRazCompiler::AppendAssign(uint16_t kind, uint16_t w1, uint16_t w2) {
  FProgram->AppendPCode(rocAssign);
  FProgram->AppendWord(kind);
  FProgram->AppendWord(w1);
  FProgram->AppendWord(w2);
}

void TRazCompiler::AppendPop(uint16_t n) {
  FProgram->AppendPCode(rocPop);
  FProgram->AppendWord(n);
}

void TRazCompiler::ParseStatement() {
  AppendSourcePosition();
  switch (FScanner.CurrentTokenType()) {
    case tptVarDef: {
      if (!FProcedure) throw FScanner.CreateSyntaxError(u"Variables can only be declared in a procedure");
      for (TRazVariable* variable : ParseVarDef()) FProcedure->AddLocalVariable(variable);
      return;
    }
    case tptIf:
      ParseIf();
      return;
    case tptWhile:
      ParseWhile();
      return;
    case tptRepeat:
      ParseRepeat();
      return;
    case tptFor: {
      FScanner.ReadNextToken();
      if (FScanner.IsIdentifier(u"each"))
        ParseForEach();
      else
        ParseFor();
      return;
    }
    case tptTry:
      ParseTry();
      return;
    case tptUpdate:
      ParseUpdate();
      return;
    case tptSelect:
      ParseSelectInto();
      return;
    default:
      ParseDesignatorStatement();
  }
}

// "if" Condition "then" { Statement } { ("elseif" | "elsif") Condition "then"
// { Statement } } [ "else" { Statement } ] "end" ";". An else-if branch is an
// else part holding the next if; the one "end" closes them all.
void TRazCompiler::ParseIf() {
  std::vector<int32_t> to_end;
  FScanner.SkipToken(tptIf);
  for (;;) {
    ParseCondition();
    FScanner.SkipToken(tptThen);
    const int32_t to_else = FProgram->AppendJump(rocJumpIfFalse, FProgram->Size() + 1);
    ParseStatements({tptElse, tptElseif, tptEnd});
    if (FScanner.CurrentTokenType() == tptEnd) {
      FProgram->UpdateJump(to_else, FProgram->Size() + 1);
      break;
    }
    to_end.push_back(FProgram->AppendJump(rocJump, FProgram->Size() + 1));
    FProgram->UpdateJump(to_else, FProgram->Size() + 1);
    if (FScanner.CurrentTokenType() == tptElseif) {
      FScanner.ReadNextToken();
      continue;
    }
    FScanner.SkipToken(tptElse);
    ParseStatements({tptEnd});
    break;
  }
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
  for (int32_t jump : to_end) FProgram->UpdateJump(jump, FProgram->Size() + 1);
}

void TRazCompiler::ParseOptionalDo() {
  if (!FScanner.CurrentIsNewLine()) FScanner.SkipIdentifier(u"do");
}

// "while" Condition [ "do" ] { Statement } "end" ";".
void TRazCompiler::ParseWhile() {
  FScanner.SkipToken(tptWhile);
  const int32_t top = FProgram->Size() + 1;
  ParseCondition();
  ParseOptionalDo();
  ParseLoopRest(top, FProgram->AppendJump(rocJumpIfFalse, FProgram->Size() + 1), tptEnd, nullptr);
}

void TRazCompiler::ParseLoopRest(int32_t top, int32_t to_exit, TRazTokenType end_token,
                                 const std::function<void()>& step) {
  ParseStatements({end_token});
  if (step) step();
  FProgram->AppendJump(rocJump, top);
  FProgram->UpdateJump(to_exit, FProgram->Size() + 1);
  FScanner.SkipToken(end_token);
  FScanner.SkipToken(tptSemicolon);
}

// "repeat" { Statement } "until" Condition ";".
void TRazCompiler::ParseRepeat() {
  FScanner.SkipToken(tptRepeat);
  const int32_t top = FProgram->Size() + 1;
  ParseStatements({tptUntil});
  FScanner.SkipToken(tptUntil);
  ParseCondition();
  FProgram->AppendJump(rocJumpIfFalse, top);
  FScanner.SkipToken(tptSemicolon);
}

// "for" Var ":=" Start "to" Limit [ "do" ] { Statement } "next" ";" (after
// "for").
void TRazCompiler::ParseFor() {
  const int32_t index = FProcedure && FScanner.CurrentTokenType() == tptIdentifier
                            ? FProcedure->FindLocalVariable(FScanner.CurrentTokenString())
                            : -1;
  if (index < 0) throw EVazEngine(kRazSyntaxErrorCode, u"For variable must be a local integer variable.");
  const auto var = static_cast<uint16_t>(index);
  Referenced(FScanner.CurrentTokenPosition(), FScanner.CurrentTokenString(), FProcedure->GetLocalVariable(index),
             nullptr);
  FScanner.ReadNextToken();
  FScanner.SkipToken(tptAssignment);
  ParseExpression();
  AppendAssign(ratLocal, var, 0);
  AppendPop(1);
  FScanner.SkipToken(tptTo);
  const int32_t top = FProgram->Size() + 1;
  FProgram->AppendPCode(rocLocalValue);
  FProgram->AppendWord(var);
  FProgram->AppendWord(0);
  ParseExpression();
  FProgram->AppendPCode(rocGreater);
  const int32_t to_exit = FProgram->AppendJump(rocJumpIfTrue, FProgram->Size() + 1);
  ParseOptionalDo();
  ParseLoopRest(top, to_exit, tptNext, [&] {
    FProgram->AppendPCode(rocLocalValue);
    FProgram->AppendWord(var);
    FProgram->AppendWord(0);
    AppendInteger(1);
    FProgram->AppendPCode(rocAdd);
    AppendAssign(ratLocal, var, 0);
    AppendPop(1);
  });
}

TVazRltnIdx TRazCompiler::ParseTableName(bool unexpected_token_error) {
  TVazRltnIdx rltn_idx = 0;
  if (FScanner.CurrentTokenType() != tptIdentifier || !FEnvironment ||
      !FEnvironment->FindCursor(FScanner.CurrentTokenString(), rltn_idx)) {
    if (unexpected_token_error) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
    throw EVazEngine(kRazSyntaxErrorCode, u"Table name expected");
  }
  FScanner.ReadNextToken();
  return rltn_idx;
}

namespace {

// Makes the relations visible to plain column names while a table
// statement is compiled, and puts the environment's set back afterwards.
class TAvailableRelations {
 public:
  TAvailableRelations(TRazDbEnvironment* environment) : FEnvironment(environment) {
    if (FEnvironment) FSaved = FEnvironment->AvailableRltnIdxs();
  }
  ~TAvailableRelations() {
    if (FEnvironment) FEnvironment->SetAvailableRltnIdxs(FSaved);
  }
  TAvailableRelations(const TAvailableRelations&) = delete;
  TAvailableRelations& operator=(const TAvailableRelations&) = delete;
  void Add(TVazRltnIdx rltn_idx) {
    if (!FEnvironment) return;
    TVazRltnIdxSet set = FEnvironment->AvailableRltnIdxs();
    IncludeRltnIdx(set, rltn_idx);
    FEnvironment->SetAvailableRltnIdxs(set);
  }

 private:
  TRazDbEnvironment* FEnvironment;
  TVazRltnIdxSet FSaved{};
};

}  // namespace

// "for" "each" "from" Table { "," Table } [ "where" Condition ] "do"
// { Statement } "next" ";" (after "for").
void TRazCompiler::ParseForEach() {
  FScanner.ReadNextToken();
  FScanner.SkipIdentifier(u"from");
  TAvailableRelations available(FEnvironment);
  std::vector<TVazRltnIdx> tables;
  for (;;) {
    const std::u16string name = FScanner.CurrentTokenString();
    tables.push_back(ParseTableName(false));
    // A loop reads each table through one accessor of its own.
    if (std::count(tables.begin(), tables.end(), tables.back()) > 1)
      throw FScanner.CreateSyntaxError(u"Table " + name + u" is named twice");
    available.Add(tables.back());
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FProgram->AppendPCode(rocForEachBegin);
  FProgram->AppendWord(static_cast<uint16_t>(tables.size()));
  for (TVazRltnIdx rltn_idx : tables) FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
  ParseTableCondition();
  FScanner.SkipIdentifier(u"do");
  const int32_t top = FProgram->Size() + 1;
  FProgram->AppendPCode(rocForEachNext);
  ParseLoopRest(top, FProgram->AppendJump(rocJump, FProgram->Size() + 1), tptNext, nullptr);
}

// "try" { Statement } ( "except" { Statement } [ "finally" { Statement } ] |
// "finally" { Statement } ) "end" ";". Without an except part the except
// address is the negated address of the finally part: the machine runs it
// after an error and raises the error again behind it.
void TRazCompiler::ParseTry() {
  FScanner.SkipToken(tptTry);
  FProgram->AppendPCode(rocTry);
  const int32_t operands = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  FProgram->AppendLongInt(0);
  ParseStatements({tptExcept, tptFinally});
  FProgram->AppendPCode(rocEndTry);
  if (FScanner.CurrentTokenType() == tptExcept) {
    FScanner.ReadNextToken();
    const int32_t over_except = FProgram->AppendJump(rocJump, FProgram->Size() + 1);
    FProgram->SetLongInt(operands, FProgram->Size() + 1);
    ParseStatements({tptFinally, tptEnd});
    FProgram->UpdateJump(over_except, FProgram->Size() + 1);
    if (FScanner.CurrentTokenType() == tptFinally) {
      FScanner.ReadNextToken();
      ParseStatements({tptEnd});
    }
  } else {
    FScanner.SkipToken(tptFinally);
    FProgram->SetLongInt(operands, -(FProgram->Size() + 1));
    ParseStatements({tptEnd});
  }
  FProgram->SetLongInt(operands + 4, FProgram->Size() + 1);
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
}

// "update" Table "set" Column "=" Expression { "," Column "=" Expression }
// [ "where" Condition ] ";": checked, then run as the statement's text.
void TRazCompiler::ParseUpdate() {
  const int32_t text_start = FScanner.CurrentTokenPosition();
  const int32_t code_start = FProgram->Size();
  std::vector<int32_t> parameters;
  struct TCollect {
    std::vector<int32_t>*& Target;
    ~TCollect() { Target = nullptr; }
  } collect{FStatementParameters};
  FStatementParameters = &parameters;
  FScanner.SkipToken(tptUpdate);
  TAvailableRelations available(FEnvironment);
  const TVazRltnIdx rltn_idx = ParseTableName(true);
  available.Add(rltn_idx);
  FScanner.SkipIdentifier(u"set");
  for (;;) {
    int16_t column_no = 0;
    const TVazDataType* column_type = nullptr;
    if (FScanner.CurrentTokenType() != tptIdentifier ||
        !FEnvironment->FindTableColumn(rltn_idx, FScanner.CurrentTokenString(), column_no, column_type))
      FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
    FScanner.ReadNextToken();
    FScanner.SkipToken(tptEqual);
    ParseExpression();
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  if (FScanner.IsIdentifier(u"where")) {
    FScanner.ReadNextToken();
    ParseCondition();
  }
  FScanner.CheckTokenType(tptSemicolon);
  const int32_t text_end = FScanner.CurrentTokenPosition();
  FStatementParameters = nullptr;
  FScanner.ReadNextToken();
  FProgram->CutCode(code_start);
  FProgram->AppendPCode(rocSqlStatement);
  std::u16string text(std::u16string_view(FScanner.SourceCode())
                          .substr(static_cast<size_t>(text_start - 1), static_cast<size_t>(text_end - text_start + 1)));
  // The procedure's variables reach the statement as its parameters of the
  // same names.
  std::sort(parameters.begin(), parameters.end());
  parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
  for (auto at = parameters.rbegin(); at != parameters.rend(); ++at)
    if (*at >= text_start && *at <= text_end) text.insert(static_cast<size_t>(*at - text_start), 1, u':');
  FProgram->AppendString(text);
}

// "select" Assignment { "," Assignment } "from" Table [ "where" Condition ]
// ";".
void TRazCompiler::ParseSelectInto() {
  FScanner.SkipToken(tptSelect);
  // The table's columns may be named plainly in the assignments before it.
  TAvailableRelations available(FEnvironment);
  FScanner.SaveState();
  try {
    while (!AtAny({tptNone, tptSemicolon}) && !FScanner.IsIdentifier(u"from")) FScanner.ReadNextToken();
    if (FScanner.IsIdentifier(u"from")) {
      FScanner.ReadNextToken();
      TVazRltnIdx table = 0;
      if (FScanner.CurrentTokenType() == tptIdentifier && FEnvironment &&
          FEnvironment->FindCursor(FScanner.CurrentTokenString(), table))
        available.Add(table);
    }
  } catch (const Exception&) {
    // The statement itself reports what is wrong with it.
  }
  FScanner.RestoreState();
  FProgram->AppendPCode(rocSelectInto);
  // The number of assignments, each one element of the query.
  const int32_t count_address = FProgram->Size() + 1;
  FProgram->AppendWord(0);
  uint16_t count = 0;
  for (;;) {
    const int32_t start = FProgram->Size() + 1;
    ParseAssignment(nullptr);
    // The assign instruction closes the assignment's code.
    int32_t assign = FProgram->Size() + 1 - kRazAssignLength;
    const int32_t assign_address = assign;
    if (assign < start || FProgram->ExtractPCode(assign) != rocAssign)
      throw FScanner.CreateSyntaxError(u"Assignment expected");
    const uint16_t kind = FProgram->ExtractWord(assign);
    FProgram->ExtractWord(assign);
    const uint16_t index_count = FProgram->ExtractWord(assign);
    if ((kind != ratLocal && kind != ratParameter && kind != ratGlobal) || index_count != 0)
      throw FScanner.CreateSyntaxError(u"Only a variable can receive a selected value");
    if (!IsTranslatableRazCode(*FProgram, start, assign_address, false))
      throw FScanner.CreateSyntaxError(u"A selected value can use only table columns, literals and arithmetic");
    AppendPop(1);
    ++count;
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FProgram->ReplaceWord(count_address, count);
  FScanner.SkipIdentifier(u"from");
  TVazRltnIdx rltn_idx = 0;
  if (FScanner.CurrentTokenType() != tptIdentifier || !FEnvironment ||
      !FEnvironment->FindCursor(FScanner.CurrentTokenString(), rltn_idx))
    throw FScanner.CreateUnexpectedTokenException(u"Table");
  FScanner.ReadNextToken();
  FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
  ParseTableCondition();
  FScanner.SkipToken(tptSemicolon);
}

// [ "where" Condition ] of for each and select into: the machine runs it
// as an SQL condition, so its code must translate.
void TRazCompiler::ParseTableCondition() {
  if (!FScanner.IsIdentifier(u"where")) return;
  FScanner.ReadNextToken();
  const int32_t start = FProgram->Size() + 1;
  ParseCondition();
  if (!IsTranslatableRazCode(*FProgram, start, FProgram->Size() + 1, true))
    throw FScanner.CreateSyntaxError(
        u"A table statement's condition can use only table columns, literals, arithmetic, comparisons, and, or and "
        u"not");
}

// An assignment or an expression statement, told apart by looking ahead
// one designator element at a time: ":=" after it means an assignment to
// it, "." means it is part of a member chain.
void TRazCompiler::ParseDesignatorStatement() {
  const TVazDataType* chain_type = nullptr;
  for (;;) {
    TRazTokenType next = tptNone;
    bool parsed = false;
    {
      TLookAhead look_ahead(FScanner, *FProgram);
      try {
        ParseDesignatorElement(chain_type);
        next = FScanner.CurrentTokenType();
        parsed = true;
      } catch (const Exception&) {
      }
    }
    if (parsed && next == tptAssignment) {
      ParseAssignment(chain_type);
      break;
    }
    if (parsed && next == tptDot) {
      chain_type = ParseDesignatorElement(chain_type);
      FScanner.SkipToken(tptDot);
      continue;
    }
    // An expression statement: the rest of the designator.
    const TVazDataType* type = ParseDesignatorElement(chain_type);
    while (FScanner.CurrentTokenType() == tptDot) {
      FScanner.ReadNextToken();
      type = ParseMember(type);
    }
    break;
  }
  FScanner.SkipToken(tptSemicolon);
  AppendPop(1);
}

void TRazCompiler::ParseAssignment(const TVazDataType* chain_type) {
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  uint16_t kind = 0;
  uint16_t w1 = 0;
  bool indexable = true;
  if (chain_type) {
    auto* raz_class = dynamic_cast<const TRazClass*>(chain_type);
    const int32_t member = raz_class ? raz_class->FindMember(name) : -1;
    if (member < 0 || raz_class->GetMember(member)->Attributes().Contains(cmaStatic))
      throw FScanner.CreateSyntaxError(u"Assignment expected");
    kind = ratProperty;
    w1 = static_cast<uint16_t>(member);
    indexable = false;
    FScanner.ReadNextToken();
  } else {
    int32_t index = -1;
    int32_t member = -1;
    TVazRltnIdx rltn_idx = 0;
    int16_t column_no = 0;
    const TVazDataType* column_type = nullptr;
    if (FProcedure && (index = FProcedure->FindLocalVariable(name)) >= 0) {
      kind = ratLocal;
      Referenced(position, name, FProcedure->GetLocalVariable(index), nullptr);
    } else if (FProcedure && (index = FProcedure->FindParameter(name)) >= 0) {
      kind = ratParameter;
      Referenced(position, name, FProcedure->GetParameter(index), nullptr);
    } else if (const TRazClass* active = ActiveClass(); active && (member = active->FindMember(name)) >= 0 &&
                                                       active->GetMember(member)->Attributes().Contains(cmaProperty) &&
                                                       !active->GetMember(member)->Attributes().Contains(cmaReadOnly)) {
      FProgram->AppendPCode(rocPushActiveObject);
      kind = ratProperty;
      index = member;
      indexable = false;
    } else if (FModule && (index = FModule->FindGlobalVariable(name)) >= 0) {
      kind = ratGlobal;
      Referenced(position, name, FModule->GetVariable(index), nullptr);
    } else if (TryParseTableColumn(rltn_idx, column_no, column_type)) {
      kind = ratTableColumn;
      index = rltn_idx;
      indexable = false;
    } else {
      throw Exception(std::string(kAssignmentExpected));
    }
    w1 = static_cast<uint16_t>(index);
    if (kind != ratTableColumn) FScanner.ReadNextToken();
    if (kind == ratTableColumn) {
      FScanner.SkipToken(tptAssignment);
      ParseExpression();
      AppendAssign(kind, w1, static_cast<uint16_t>(column_no));
      return;
    }
  }
  const uint16_t count = indexable ? ParseIndexes() : 0;
  if (FScanner.CurrentTokenType() != tptAssignment) throw Exception(std::string(kAssignmentExpected));
  FScanner.ReadNextToken();
  ParseExpression();
  AppendAssign(kind, w1, count);
}

// ---------------------------------------------------------------------------
// Conditions

// Condition = AndPart { "or" Condition }: a true left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseCondition() {
  ParseAndPart();
  ParseShortCircuitRest(tptOr, rocJumpIfTrueKeep, rocOr, &TRazCompiler::ParseCondition);
}

// AndPart = Comparison { "and" AndPart }: a false left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseAndPart() {
  ParseComparison();
  ParseShortCircuitRest(tptAnd, rocJumpIfFalseKeep, rocAnd, &TRazCompiler::ParseAndPart);
}

void TRazCompiler::ParseShortCircuitRest(TRazTokenType op_token, uint16_t jump_code, uint16_t op_code,
                                         void (TRazCompiler::*rest)()) {
  if (FScanner.CurrentTokenType() != op_token) return;
  const int32_t jump = FProgram->AppendJump(jump_code, FProgram->Size() + 1);
  FScanner.ReadNextToken();
  (this->*rest)();
  FProgram->AppendPCode(op_code);
  FProgram->UpdateJump(jump, FProgram->Size() + 1);
}

// Comparison = [ "not" ] ( "(" Condition ")" | Expression RelOp Expression ).
// A parenthesis first tries a nested condition; when that fails the text
// is read again as the start of an expression, so that «(a + 1) = b» works.
void TRazCompiler::ParseComparison() {
  const bool negate = FScanner.CurrentTokenType() == tptNot;
  if (negate) FScanner.ReadNextToken();
  bool done = false;
  if (FScanner.CurrentTokenType() == tptLeftParenthesis) {
    TLookAhead look_ahead(FScanner, *FProgram);
    try {
      FScanner.ReadNextToken();
      ParseCondition();
      FScanner.SkipToken(tptRightParenthesis);
      done = true;
    } catch (const Exception&) {
    }
    if (done)
      look_ahead.Keep();
    else
      look_ahead.Restore();
  }
  if (!done) {
    ParseExpression();
    const uint16_t code = RelationCode(FScanner.CurrentTokenType());
    if (code == 0) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptEqual);
    FScanner.ReadNextToken();
    ParseExpression();
    FProgram->AppendPCode(code);
  }
  if (negate) FProgram->AppendPCode(rocNot);
}

// ---------------------------------------------------------------------------
// Expressions

// Expression = Term { ( "+" | "-" ) Term }.
const TVazDataType* TRazCompiler::ParseExpression() {
  const TVazDataType* type = ParseTerm();
  while (FScanner.CurrentTokenType() == tptPlus || FScanner.CurrentTokenType() == tptMinus) {
    const bool plus = FScanner.CurrentTokenType() == tptPlus;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseTerm();
    FProgram->AppendPCode(plus ? rocAdd : rocSubtract);
    type = ResultType(plus ? dboPlus : dboMinus, type, right);
  }
  return type;
}

// Term = Factor { ( "*" | "/" ) Factor }; the type combines the first
// factor's type with each new one.
const TVazDataType* TRazCompiler::ParseTerm() {
  const TVazDataType* first = ParseFactor();
  const TVazDataType* type = first;
  while (FScanner.CurrentTokenType() == tptAsterisk || FScanner.CurrentTokenType() == tptSlash) {
    const bool multiply = FScanner.CurrentTokenType() == tptAsterisk;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseFactor();
    FProgram->AppendPCode(multiply ? rocMultiply : rocDivide);
    type = ResultType(multiply ? dboMultiply : dboDivide, first, right);
  }
  return type;
}

const TVazDataType* TRazCompiler::AppendNumber(std::u16string_view text) {
  const TVazDataType* type = nullptr;
  TVazDataValue value;
  ParseRazLiteral(text, value, type);
  try {
    FProgram->AppendLiteralValue(type, value);
  } catch (...) {
    type->DoneValue(value);
    throw;
  }
  type->DoneValue(value);
  return type;
}

void TRazCompiler::AppendInteger(int64_t value) { FProgram->AppendInt64Value(RazType(ctInt64), value, true); }

const TVazDataType* TRazCompiler::ParseFactor() {
  switch (FScanner.CurrentTokenType()) {
    case tptLeftParenthesis: {
      FScanner.ReadNextToken();
      const TVazDataType* type = ParseExpression();
      FScanner.SkipToken(tptRightParenthesis);
      return type;
    }
    case tptPlus:
    case tptMinus: {
      const std::u16string sign = FScanner.CurrentTokenString();
      FScanner.ReadNextToken();
      FScanner.CheckTokenType(tptNumericLiteral);
      const TVazDataType* type = AppendNumber(sign + FScanner.CurrentTokenString());
      FScanner.ReadNextToken();
      return type;
    }
    case tptNumericLiteral: {
      const TVazDataType* type = AppendNumber(FScanner.CurrentTokenString());
      FScanner.ReadNextToken();
      return type;
    }
    case tptTrue:
    case tptFalse: {
      const TVazDataType* type = RazType(ctBoolean);
      TVazDataValue value;
      type->SetInteger(value, FScanner.CurrentTokenType() == tptTrue ? 1 : 0);
      FProgram->AppendLiteralValue(type, value);
      type->DoneValue(value);
      FScanner.ReadNextToken();
      return type;
    }
    case tptStringLiteral: {
      const TVazDataType* type = RazType(ctWideString);
      FProgram->AppendStringLiteral(type, FScanner.CurrentTokenString(), true);
      FScanner.ReadNextToken();
      return type;
    }
    case tptIdentifier:
      return ParseDesignator();
    default: {
      const TRazClass* active = ActiveClass();
      throw FScanner.MemberExpected(active ? active->EnglishName() : u"[Unknown]", true,
                                    static_cast<int16_t>(active ? FActiveClassId : 0));
    }
  }
}

// Designator = Primary { "." Member }.
const TVazDataType* TRazCompiler::ParseDesignator() {
  const TVazDataType* type = ParsePrimary();
  while (FScanner.CurrentTokenType() == tptDot) {
    FScanner.ReadNextToken();
    type = ParseMember(type);
  }
  return type;
}

const TVazDataType* TRazCompiler::ParseDesignatorElement(const TVazDataType* chain_type) {
  return chain_type ? ParseMember(chain_type) : ParsePrimary();
}

uint16_t TRazCompiler::ParseIndexes() {
  if (FScanner.CurrentTokenType() != tptLeftBracket) return 0;
  FScanner.ReadNextToken();
  uint16_t count = 0;
  for (;;) {
    const TVazDataType* type = ParseExpression();
    CheckIntegerType(type, TypeName(type) + u"->" + RazType(ctInt64)->RazName());
    ++count;
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FScanner.SkipToken(tptRightBracket);
  return count;
}

void TRazCompiler::CheckIntegerType(const TVazDataType* type, std::u16string_view what) {
  if (!IsIndexType(type)) throw EVazEngine(44, std::u16string(what));
}

const TVazDataType* TRazCompiler::AppendVariable(uint16_t code, uint16_t index, const TVazDataType* type,
                                                 int32_t position, const std::u16string& name, TRazVariable* variable) {
  Referenced(position, name, variable, nullptr);
  FScanner.ReadNextToken();
  const uint16_t count = ParseIndexes();
  FProgram->AppendPCode(code);
  FProgram->AppendWord(index);
  FProgram->AppendWord(count);
  if (count == 0) return type;
  auto* array_class = dynamic_cast<const TRazArrayClass*>(type);
  if (!array_class) throw EVazEngine(44, TypeName(type) + u"->array");
  return array_class->ElementType();
}

const TVazDataType* TRazCompiler::AppendBuiltInCall(uint16_t class_id, int32_t member_idx) {
  const TRazClass* raz_class = Library()->GetClass(class_id);
  const TRazProcedure* member = raz_class->GetMember(member_idx);
  ParseArguments(member);
  FProgram->AppendPCode(rocCallBuiltIn);
  FProgram->AppendWord(class_id);
  FProgram->AppendWord(static_cast<uint16_t>(member_idx));
  return FEnvironment->SessionType(member->ResultType());
}

const TVazDataType* TRazCompiler::ParsePrimary() {
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  int32_t index = -1;
  // 1, 2: parameters and locals of the procedure.
  if (FProcedure && (index = FProcedure->FindParameter(name)) >= 0) {
    TRazParameter* parameter = FProcedure->GetParameter(index);
    return AppendVariable(rocParameterReference, static_cast<uint16_t>(index), parameter->DataType(), position, name,
                          parameter);
  }
  if (FProcedure && (index = FProcedure->FindLocalVariable(name)) >= 0) {
    TRazVariable* variable = FProcedure->GetLocalVariable(index);
    return AppendVariable(rocLocalReference, static_cast<uint16_t>(index), variable->DataType(), position, name,
                          variable);
  }
  // 3: a member of the active class, on the active object.
  if (const TRazClass* active = ActiveClass()) {
    int32_t member = -1;
    if (FEnvironment->FindMember(static_cast<uint16_t>(FActiveClassId), name, member)) {
      FProgram->AppendPCode(rocPushActiveObject);
      return ParseMember(active);
    }
  }
  // 4: a global of the module.
  if (FModule && (index = FModule->FindGlobalVariable(name)) >= 0) {
    TRazVariable* variable = FModule->GetVariable(index);
    return AppendVariable(rocGlobalReference, static_cast<uint16_t>(index), variable->DataType(), position, name,
                          variable);
  }
  // 5: a procedure of the module.
  if (FModule && (index = FModule->FindProcedure(name)) >= 0) {
    TRazProcedure* procedure = FModule->GetProcedure(index);
    Referenced(position, name, nullptr, procedure);
    FScanner.ReadNextToken();
    ParseArguments(procedure);
    FProgram->AppendPCode(rocCallProcedure);
    FProgram->AppendWord(FUnitPosition);
    FProgram->AppendWord(static_cast<uint16_t>(index));
    return procedure->ResultType();
  }
  // 6: Choice, a static procedure of the active class or of a default class.
  if (RazSameName(name, u"Choice")) return ParseChoice();
  if (FEnvironment && Library()) {
    uint16_t class_id = 0;
    int32_t member = -1;
    if (FActiveClassId > 0 && (member = FEnvironment->FindStaticProcedure(static_cast<uint16_t>(FActiveClassId), name)) >= 0)
      class_id = static_cast<uint16_t>(FActiveClassId);
    else if (!FEnvironment->FindStaticDefaultProcedure(name, class_id, member))
      class_id = 0;
    if (class_id > 0) {
      FProgram->AppendPCode(rocPushEmpty);
      FScanner.ReadNextToken();
      return AppendBuiltInCall(class_id, member);
    }
  }
  // 7: a table column.
  TVazRltnIdx rltn_idx = 0;
  int16_t column_no = 0;
  const TVazDataType* column_type = nullptr;
  if (TryParseTableColumn(rltn_idx, column_no, column_type)) {
    FProgram->AppendPCode(rocTableColumn);
    FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
    FProgram->AppendWord(static_cast<uint16_t>(column_no));
    return column_type;
  }
  // 8: an enumeration value of a table column.
  int32_t enum_value = 0;
  if (FEnvironment && FEnvironment->FindDbEnumValue(name, enum_value)) {
    AppendInteger(enum_value);
    FScanner.ReadNextToken();
    return RazType(ctInt64);
  }
  // 9: Enumeration.Value of the library.
  if (FEnvironment && Library()) {
    if (const uint16_t enum_id = FEnvironment->FindEnumeration(name)) {
      const TVazEnumType* enumeration = Library()->GetEnumeration(enum_id);
      FScanner.ReadNextToken();
      FScanner.SkipToken(tptDot);
      FScanner.CheckTokenType(tptIdentifier);
      int32_t value = 0;
      if (!enumeration->TryFindEnumValue(FScanner.CurrentTokenString(), value))
        FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
      AppendInteger(value);
      FScanner.ReadNextToken();
      return enumeration;
    }
  }
  FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
}

// After ".": a member of the class chain_type: result slot for object,
// the arguments, call built-in.
const TVazDataType* TRazCompiler::ParseMember(const TVazDataType* chain_type) {
  auto* raz_class = dynamic_cast<const TRazClass*>(chain_type);
  if (!raz_class) throw EVazEngine(44, (chain_type ? chain_type->SqlName() : std::u16string()) + u"->class");
  int32_t member = -1;
  // After the dot a keyword names a member too (a cursor's "Next").
  const std::u16string& text = FScanner.CurrentTokenString();
  if (FScanner.CurrentTokenType() == tptIdentifier ||
      (RazKeywordText(FScanner.CurrentTokenType()).size() > 0 && !text.empty() && IsRazIdentStartChar(text[0])))
    member = FEnvironment ? FEnvironment->FindClassMember(raz_class, text) : raz_class->FindMember(text);
  if (member < 0) throw FScanner.MemberExpected(raz_class->EnglishName(), false, static_cast<int16_t>(raz_class->Id()));
  FScanner.ReadNextToken();
  FProgram->AppendPCode(rocResultSlotForObject);
  const TRazProcedure* procedure = raz_class->GetMember(member);
  ParseArguments(procedure);
  FProgram->AppendPCode(rocCallBuiltIn);
  FProgram->AppendWord(raz_class->Id());
  FProgram->AppendWord(static_cast<uint16_t>(member));
  return procedure->ResultType();
}

void TRazCompiler::ParseArguments(const TRazProcedure* raz_procedure, bool read_on) {
  const int32_t count = raz_procedure->ParameterCount();
  if (count == 0) return;
  FScanner.SkipToken(tptLeftParenthesis);
  int32_t given = 0;
  if (FScanner.CurrentTokenType() != tptRightParenthesis) {
    for (;;) {
      const TRazParameter* parameter = raz_procedure->GetParameter(given);
      const int32_t start = FProgram->Size() + 1;
      const TVazDataType* type = nullptr;
      try {
        type = ParseExpression();
      } catch (ERazMemberExpected& e) {
        e.SetExpectedDataType(parameter->DataType());
        throw;
      }
      if (!type) throw EVazEngine(161);
      if (parameter->PassType() == tppIn) {
        int32_t position = start;
        const uint16_t code = FProgram->PeekPCode(position);
        if (code == rocLocalReference || code == rocParameterReference || code == rocGlobalReference)
          FProgram->ReplacePCode(position, static_cast<uint16_t>(code - 1));
      }
      if (!TVazDataType::CanConvert(type, parameter->DataType(), false))
        throw EVazEngine(44, TypeName(type) + u"->" + TypeName(parameter->DataType()));
      ++given;
      if (FScanner.CurrentTokenType() != tptComma) break;
      if (given >= count) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptRightParenthesis);
      FScanner.ReadNextToken();
    }
  }
  FScanner.CheckTokenType(tptRightParenthesis);
  if (read_on) FScanner.ReadNextToken();
  for (; given < count; ++given) {
    const TRazParameter* parameter = raz_procedure->GetParameter(given);
    if (!parameter->IsOptional()) throw Exception(std::string(kNotEnoughParameters));
    const TVazDataType* type = parameter->DataType();
    TVazDataValue value;
    TVazDataType::InitValue(value);
    type->GetDefault(value);
    try {
      FProgram->AppendLiteralValue(type, value);
    } catch (...) {
      type->DoneValue(value);
      throw;
    }
    type->DoneValue(value);
  }
}

// "Choice" "(" Index "," Value { "," Value } ")".
const TVazDataType* TRazCompiler::ParseChoice() {
  FScanner.ReadNextToken();
  FScanner.SkipToken(tptLeftParenthesis);
  CheckIntegerType(ParseExpression(), u"Integer");
  const TVazDataType* common = nullptr;
  uint16_t n = 1;
  do {
    FScanner.SkipToken(tptComma);
    const TVazDataType* type = ParseExpression();
    ++n;
    if (!common) {
      common = type;
    } else if (!TVazDataType::CanConvert(type, common, false)) {
      if (!TVazDataType::CanConvert(common, type, false)) throw EVazEngine(44, u"Choice");
      common = type;
    }
  } while (FScanner.CurrentTokenType() == tptComma);
  FScanner.SkipToken(tptRightParenthesis);
  FProgram->AppendPCode(rocChoice);
  FProgram->AppendWord(n);
  return common;
}

bool TRazCompiler::TryParseTableColumn(TVazRltnIdx& rltn_idx, int16_t& column_no, const TVazDataType*& column_type) {
  if (!FEnvironment || FScanner.CurrentTokenType() != tptIdentifier) return false;
  const std::u16string name = FScanner.CurrentTokenString();
  if (FEnvironment->FindCursor(name, rltn_idx)) {
    FScanner.SaveState();
    FScanner.ReadNextToken();
    if (FScanner.CurrentTokenType() == tptDot) {
      FScanner.ReadNextToken();
      if (FScanner.CurrentTokenType() == tptIdentifier &&
          FEnvironment->FindTableColumn(rltn_idx, FScanner.CurrentTokenString(), column_no, column_type)) {
        FScanner.ClearState();
        FScanner.ReadNextToken();
        return true;
      }
    }
    FScanner.RestoreState();
    return false;
  }
  if (!FEnvironment->FindTableColumn(name, rltn_idx, column_no, column_type)) return false;
  FScanner.ReadNextToken();
  return true;
}

// ---------------------------------------------------------------------------
// Report jobs

void TRazCompiler::AppendText(std::u16string_view text) {
  FProgram->AppendStringLiteral(RazType(ctWideString), text, true);
}

void TRazCompiler::AppendPrintText(uint16_t justification) {
  FProgram->AppendPCode(rocPrintText);
  FProgram->AppendWord(justification);
}

// The job's own format lines, then the bands in their fixed order.
void TRazCompiler::ParseJob() {
  TRazJob* job = FProgram->ActiveJob();
  job->SetAddress(FProgram->Size() + 1);
  FScanner.ReadNextFormat();
  ParseFormatLines(true);
  FProgram->AppendPCode(rocReturn);
  const struct {
    TRazTokenType token;
    TRazBandKind kind;
  } bands[] = {{tptPrologue, takPrologue},
               {tptHeader, takPageHeader},
               {tptData, takData},
               {tptFooter, takPageFooter},
               {tptEpilogue, takEpilogue}};
  for (const auto& band : bands) {
    if (FScanner.CurrentTokenType() != band.token) continue;
    FScanner.ReadToNewLine();
    job->AddBand(new TRazBand(band.kind, FProgram->Size() + 1));
    FScanner.ReadNextFormat();
    ParseFormatLines(false);
    FProgram->AppendPCode(rocReturn);
  }
  if (FScanner.CurrentTokenType() != tptNone) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptPrologue);
}

void TRazCompiler::ParseFormatLines(bool fonts_allowed) {
  for (;;) {
    switch (FScanner.CurrentTokenType()) {
      case tptNone:
      case tptPrologue:
      case tptHeader:
      case tptData:
      case tptFooter:
      case tptEpilogue:
        return;
      case tptNewLine:
        FProgram->AppendPCode(rocLineBreak);
        FScanner.ReadNextFormat();
        break;
      case tptText:
        AppendText(FScanner.CurrentTokenString());
        AppendInteger(0);
        AppendPrintText(tjuDefault);
        FScanner.ReadNextFormat();
        break;
      case tptOutputFormat: {
        const std::u16string& source = FScanner.SourceCode();
        const int32_t pos = FScanner.SourcePos();
        if (pos <= static_cast<int32_t>(source.size()) && source[static_cast<size_t>(pos - 1)] == u'(')
          ParseOutputItems();
        else
          ParseOutputName();
        FScanner.ReadNextFormat();
        break;
      }
      case tptDottedIdentifier:
        ParseDotProcedureLine();
        FScanner.ReadNextFormat();
        break;
      case tptFont:
        ParseFontLine(fonts_allowed);
        FScanner.ReadNextFormat();
        break;
      case tptSetFont:
        ParseSetFontLine();
        FScanner.ReadNextFormat();
        break;
      default:
        FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptOutputFormat);
    }
  }
}

// "$(" Expression [ ( ":" | "RJust" | "LJust" | "CJust" ) Width ] { "," ... } ")".
void TRazCompiler::ParseOutputItems() {
  FScanner.ReadNextToken();
  FScanner.SkipToken(tptLeftParenthesis);
  while (FScanner.CurrentTokenType() != tptRightParenthesis) {
    ParseExpression();
    uint16_t justification = tjuDefault;
    bool has_width = true;
    switch (FScanner.CurrentTokenType()) {
      case tptColon:
        break;
      case tptRForm:
        justification = tjuRight;
        break;
      case tptLForm:
        justification = tjuLeft;
        break;
      case tptCForm:
        justification = tjuCenter;
        break;
      default:
        has_width = false;
    }
    int64_t width = 0;
    if (has_width) {
      FScanner.ReadNextToken();
      FScanner.CheckTokenType(tptNumericLiteral);
      TVazDataValue value;
      TVazDataType::InitValue(value);
      const TVazDataType* type = nullptr;
      ParseRazLiteral(FScanner.CurrentTokenString(), value, type);
      const bool is_integer = type->ColumnType() == ctInt64;
      if (is_integer) width = type->GetInteger(value);
      type->DoneValue(value);
      if (!is_integer) throw Exception(std::string("WrongType"));
      FScanner.ReadNextToken();
    }
    AppendInteger(width);
    AppendPrintText(justification);
    if (FScanner.CurrentTokenType() == tptComma) FScanner.ReadNextToken();
    else FScanner.CheckTokenType(tptRightParenthesis);
  }
}

// "$" Name: a parameter or local, a procedure of the module, a global or a
// static procedure; scanning goes on right behind the name.
void TRazCompiler::ParseOutputName() {
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  int32_t index = -1;
  auto value = [&](uint16_t code, TRazVariable* variable) {
    Referenced(position, name, variable, nullptr);
    FProgram->AppendPCode(code);
    FProgram->AppendWord(static_cast<uint16_t>(index));
    FProgram->AppendWord(0);
  };
  auto arguments = [&](const TRazProcedure* procedure) {
    if (procedure->ParameterCount() == 0) return;
    FScanner.ReadNextToken();
    ParseArguments(procedure, false);
  };
  uint16_t class_id = 0;
  int32_t member = -1;
  if (FProcedure && (index = FProcedure->FindParameter(name)) >= 0) {
    value(rocParameterValue, FProcedure->GetParameter(index));
  } else if (FProcedure && (index = FProcedure->FindLocalVariable(name)) >= 0) {
    value(rocLocalValue, FProcedure->GetLocalVariable(index));
  } else if (FModule && (index = FModule->FindProcedure(name)) >= 0) {
    TRazProcedure* procedure = FModule->GetProcedure(index);
    Referenced(position, name, nullptr, procedure);
    arguments(procedure);
    FProgram->AppendPCode(rocCallProcedure);
    FProgram->AppendWord(FUnitPosition);
    FProgram->AppendWord(static_cast<uint16_t>(index));
  } else if (FModule && (index = FModule->FindGlobalVariable(name)) >= 0) {
    value(rocGlobalValue, FModule->GetVariable(index));
  } else if (FEnvironment && Library() &&
             ((FActiveClassId > 0 &&
               (member = FEnvironment->FindStaticProcedure(static_cast<uint16_t>(FActiveClassId), name)) >= 0 &&
               (class_id = static_cast<uint16_t>(FActiveClassId)) > 0) ||
              FEnvironment->FindStaticDefaultProcedure(name, class_id, member))) {
    FProgram->AppendPCode(rocPushEmpty);
    arguments(Library()->GetClass(class_id)->GetMember(member));
    FProgram->AppendPCode(rocCallBuiltIn);
    FProgram->AppendWord(class_id);
    FProgram->AppendWord(static_cast<uint16_t>(member));
  } else {
    FScanner.UnexpectedToken(name, tptIdentifier);
  }
  AppendInteger(0);
  AppendPrintText(tjuDefault);
}

// "." Name Number { "," Name Number } and a line break: each pair calls the
// dot procedure of that name with the number.
void TRazCompiler::ParseDotProcedureLine() {
  std::u16string name = FScanner.CurrentTokenString();
  for (;;) {
    FScanner.ReadNextToken(true);
    AppendInteger(FScanner.GetCurrentInteger());
    FProgram->AppendPCode(rocCallDotProcedure);
    FProgram->AppendWord(static_cast<uint16_t>(FEnvironment ? FEnvironment->FindDotProcedure(name) : 0));
    FScanner.ReadNextToken(true);
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken(true);
    FScanner.CheckTokenType(tptIdentifier);
    name = FScanner.CurrentTokenString();
  }
  if (!AtAny({tptNewLine, tptNone})) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptNone);
}

void TRazCompiler::SkipDirectiveLineEnd() {
  FScanner.ReadNextToken(true);
  if (!AtAny({tptNewLine, tptNone})) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptNone);
}

// ".font" Name "=" FaceName [ "," Size { "," Attribute } ] and a line break.
void TRazCompiler::ParseFontLine(bool fonts_allowed) {
  if (!fonts_allowed) throw Exception(std::string("Font muss vor dem Prolog kommen."));
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptEqual);
  FScanner.ReadToChar(u',');
  std::u16string face = FScanner.CurrentTokenString();
  while (!face.empty() && face.front() == u' ') face.erase(0, 1);
  while (!face.empty() && face.back() == u' ') face.pop_back();
  int64_t size = 10;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  FScanner.ReadNextToken(true);
  if (FScanner.CurrentTokenType() == tptComma) {
    FScanner.ReadNextToken(true);
    size = FScanner.GetCurrentInteger();
    FScanner.ReadNextToken(true);
    while (FScanner.CurrentTokenType() == tptComma) {
      FScanner.ReadNextToken(true);
      const std::u16string& attribute = FScanner.CurrentTokenString();
      if (RazSameName(attribute, u"u") || RazSameName(attribute, u"underline"))
        underline = true;
      else if (RazSameName(attribute, u"k") || RazSameName(attribute, u"i") || RazSameName(attribute, u"italic"))
        italic = true;
      else if (RazSameName(attribute, u"f") || RazSameName(attribute, u"b") || RazSameName(attribute, u"bold"))
        bold = true;
      FScanner.ReadNextToken(true);
    }
  }
  if (!AtAny({tptNewLine, tptNone})) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptNone);
  AppendText(name);
  AppendText(face);
  AppendInteger(size);
  AppendInteger(bold ? 1 : 0);
  AppendInteger(italic ? 1 : 0);
  AppendInteger(underline ? 1 : 0);
  FProgram->AppendPCode(rocDefineFont);
}

// ".setfont" Name.
void TRazCompiler::ParseSetFontLine() {
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptIdentifier);
  FProgram->AppendPCode(rocSetFont);
  FProgram->AppendString(FScanner.CurrentTokenString());
  SkipDirectiveLineEnd();
}

}  // namespace vaz
