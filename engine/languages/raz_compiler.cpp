// TRazCompiler's entry points, the units it reads, and the declarations of
// modules and procedures: parameters, types and variables.

#include "engine/languages/raz_compiler.h"

#include <algorithm>
#include <memory>

#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_compiler_support.h"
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

// The file name without directory and extension.
std::u16string UnitNameOf(std::u16string_view path) {
  // Both kinds of slash separate directories, and only the last extension goes: "src/a.b.raz"
  // gives "a.b".
  const size_t slash = path.find_last_of(u"/\\");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}

bool HasJobExtension(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  // A dot ahead of the last slash belongs to a directory: in "v1.job/main" the dot is at 2 and the
  // slash at 6, so the file has no extension and is no job.
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return false;
  return RazSameName(path.substr(dot), u".job");
}

// The whole file, read as bytes and converted from the process ANSI code
// page.
std::u16string ReadUnitFile(std::u16string_view path) {
  const std::string native = Utf16ToUtf8(path);
  // Sharing for read and write lets the file be read while another program, such as an editor, has
  // it open.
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
    // One read may deliver fewer bytes than asked for, so reading goes on from where it stopped.
    // Getting nothing before the size is reached, as when the file shrinks meanwhile, counts as a
    // failure. An empty file skips the loop and gives an empty text.
    while (ok && done < size) {
      const int64_t n = plat::os::ReadFileAt(handle, done, bytes.data() + done, size - done);
      ok = n > 0;
      done += n > 0 ? n : 0;
    }
  }
  if (!ok) {
    // The error code is fetched before the handle is closed, since closing could overwrite it.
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

}  // namespace


// The default environment serves the entry points that take none: IsSameScalarExpression,
// ParseDataType and ParseParameterList.
TRazCompiler::TRazCompiler(TRazDbEnvironment* environment) : FDefaultEnvironment(environment) {}

// ---------------------------------------------------------------------------
// Entry-point frame

void TRazCompiler::Start(std::u16string_view source, std::u16string_view unit_name, TRazDbEnvironment* environment,
                         TRazProgram* raz_program, int16_t class_id) {
  // Sets the state and the text but reads no token; the caller reads the first one before parsing,
  // except for modules, where ParseModule does so itself.
  Begin(environment, raz_program, class_id);
  FScanner.Initialize(source, unit_name);
}

// Resets the state of one compilation without touching the scanner. Whatever a caller wants in
// FModule or FInBlock has to be set after this call, which clears both.
void TRazCompiler::Begin(TRazDbEnvironment* environment, TRazProgram* raz_program, int16_t class_id) {
  FEnvironment = environment;
  FProgram = raz_program;
  FActiveClassId = class_id;
  FModule = nullptr;
  FProcedure = nullptr;
  FInBlock = false;
  FUnitPosition = static_cast<uint16_t>(raz_program ? raz_program->UnitCount() : 0);
}

// Drops the pointers to the caller's program and environment, which may be gone before the next
// call, and takes back the breaking symbol so that a later compilation does not stop at it. The
// symbol hook and the procedure positions stay, as FindSymbolDefinition manages them itself.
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

// Runs one compilation and calls Finish however it ends. The result is taken before Finish,
// because the body still needs the state that Finish clears; a void body has no result to hold and
// gets its own branch. Calls must not be nested: the inner Finish would clear the program and
// environment of the outer one.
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

// Null without an environment, which callers take as having no classes or enumerations to look in.
TRazLibrary* TRazCompiler::Library() const { return FEnvironment ? FEnvironment->RazLibrary() : nullptr; }

const TRazClass* TRazCompiler::ActiveClass() const {
  TRazLibrary* library = Library();
  // Class ids run from 1 to MaxClassId; 0 stands for no active class, and ids outside the range
  // give null as well.
  if (FActiveClassId <= 0 || !library || FActiveClassId > library->MaxClassId()) return nullptr;
  return library->GetClass(FActiveClassId);
}

void TRazCompiler::Referenced(int32_t position, std::u16string_view symbol, TRazVariable* variable,
                              TRazProcedure* procedure) {
  // While a list is set, it collects the positions where the current procedure's own locals and
  // parameters are used. The pointers are compared as well as the name, so a variable from
  // elsewhere with the same name is not taken for one of them.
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
  // The keys are procedure pointers, which mean nothing once their program is gone, so each run
  // starts with an empty map.
  FProcedurePositions.clear();
  for (TRazUnitEntry& entry : unit_list) {
    // An empty source means that the text has to come from the file. It is read ahead of the
    // unit's compilation, so an unreadable file raises before this unit is added to the program.
    std::u16string source = entry.Source.empty() ? ReadUnitFile(entry.FilePath) : entry.Source;
    entry.IsJob = HasJobExtension(entry.FilePath);
    // Each unit is a compilation of its own. When one raises, the units before it stay in the
    // program and those after it are not compiled.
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
    // Positions start at 1 and are taken after adding: in an empty program Begin sets 0, and the
    // first unit gets 1. FModule stays null for a job.
    FUnitPosition = static_cast<uint16_t>(FProgram->UnitCount());
    ParseJob();
    return;
  }
  FModule = new TRazModule(name, entry.FilePath);
  FProgram->AddUnit(FModule);
  FUnitPosition = static_cast<uint16_t>(FProgram->UnitCount());
  // Replaces the 0 that Start set; without an environment or a class name the module has no active
  // class.
  FActiveClassId = FEnvironment && !entry.ActiveClassName.empty()
                       ? static_cast<int16_t>(FEnvironment->FindClass(entry.ActiveClassName))
                       : 0;
  ParseModule();
}

std::string TRazCompiler::CompileBlock(int16_t class_id, std::u16string_view source,
                                       TRazDbEnvironment* environment) {
  // Declared outside the guarded body so that it outlives the compiler's pointer to it, which
  // Finish clears.
  TRazProgram program;
  return Guarded([&] {
    Start(source, u"", environment, &program, class_id);
    // Has to follow Start, which resets the flag. The statements then run to the end of the text,
    // as tptNone is the only closing token given.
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
  // The code goes to the end of the caller's program and stays there on success. After an error it
  // is cut back to this size, so no half expression is left behind.
  const int32_t start = raz_program.Size();
  try {
    Guarded([&] {
      // There is no source argument: parsing goes on at the scanner's current token, which is why
      // this uses Begin and not Start. Finish empties the scanner afterwards.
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
  // Without a program from the caller the expression is compiled against an empty one.
  if (!raz_program) {
    scratch = std::make_unique<TRazProgram>();
    raz_program = scratch.get();
  }
  // The expression is compiled at the end of the program, copied out and cut off again, so the
  // program keeps its size on both paths. With a size of 40 and 6 bytes of new code, tokens
  // receives bytes 40 to 45 and the program is cut back to 40. After a failed compilation tokens
  // is left as it was.
  const int32_t start = raz_program->Size();
  TRazProgram& program = *raz_program;
  try {
    const TVazDataType* type = Guarded([&] {
      Start(source, u"", environment, &program, class_id);
      FModule = program.ActiveModule();
      FScanner.ReadNextToken();
      const TVazDataType* t = ParseExpression();
      // The expression has to use up the whole source; anything left after it raises.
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
  // The code goes into a throwaway program, since only the type is wanted.
  TRazProgram program;
  return Guarded([&] {
    Start(expression, u"", environment, &program, class_id);
    FScanner.ReadNextToken();
    return ParseExpression();
  });
}

// Compares the compiled code, not the texts. Both are compiled with no program given, so each
// starts from an empty one and neither depends on the code of the other. An expression that does
// not compile raises instead of giving false.
bool TRazCompiler::IsSameScalarExpression(int16_t class_id, std::u16string_view expression1,
                                          std::u16string_view expression2) {
  std::string tokens1;
  std::string tokens2;
  CompileScalarExpression(class_id, expression1, FDefaultEnvironment, nullptr, tokens1);
  CompileScalarExpression(class_id, expression2, FDefaultEnvironment, nullptr, tokens2);
  return tokens1 == tokens2;
}

// With no default environment only the built-in type names are known, and array types raise,
// because both classes and array classes come from the library.
const TVazDataType* TRazCompiler::ParseDataType(std::u16string_view source_code) {
  TRazProgram program;
  return Guarded([&] {
    Start(source_code, u"", FDefaultEnvironment, &program, 0);
    FScanner.ReadNextToken();
    return ParseType();
  });
}

// The caller owns the returned list.
TvwObjectList* TRazCompiler::ParseParameterList(std::u16string_view source_code) {
  TRazProgram program;
  return Guarded([&] {
    Start(source_code, u"", FDefaultEnvironment, &program, 0);
    FScanner.ReadNextToken();
    return ParseParamList();
  });
}

// The answer comes out of an exception: the scanner is told where to break, and parsing there ends
// in ERazMemberExpected, which says what could follow. Names are appended to symbols, which is not
// cleared first.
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
  // Takes the members whose static attribute matches and that share English or German with the
  // requested languages; a member that is English only is left out when just German is asked for.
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
      // The module gets the position it would have if it had been added: with 3 units in the
      // program, 4.
      FUnitPosition = static_cast<uint16_t>(program.UnitCount() + 1);
      ParseModule();
    });
  } catch (const ERazMemberExpected& e) {
    // Take the temporary unit and its code away again.
    program.CutCode(size);
    // The static case offers names that need no object: the items of an expected enumeration, the
    // procedures of the modules, and the static members of the expected class and of the default
    // classes. Otherwise only the non-static members of the class are offered.
    if (e.IsStatic()) {
      if (auto* enumeration = dynamic_cast<const TVazEnumType*>(e.ExpectedDataType())) {
        for (int32_t i = 0; i < enumeration->ItemCount(); ++i) symbols.push_back(enumeration->GetEnumName(i));
      }
      auto add_procedures = [&](const TRazModule* module) {
        // Units that are not modules come out of the cast as null and are passed over.
        if (!module) return;
        for (int32_t p = 0; p < module->ProcedureCount(); ++p) symbols.push_back(module->GetProcedure(p)->Name());
      };
      for (int32_t u = 0; u < program.UnitCount(); ++u) add_procedures(dynamic_cast<TRazModule*>(program.GetUnit(u)));
      // Added separately, because the program does not hold this module.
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
    // Source that goes wrong before the wanted place is reported as offering no selection there,
    // in place of the syntax error itself.
    throw EVazEngine(kRazSyntaxErrorCode, u"An dieser Stelle wird keine Elementauswahl angeboten.");
  } catch (...) {
    program.CutCode(size);
    throw;
  }
  // Reached when parsing ran to the end without breaking; no names are added then.
  program.CutCode(size);
}

// Compiles all units into a scratch program with a hook of its own on the symbol references, and
// notes where the symbol under the given place was declared. The out values are zeroed first, so
// they are empty whenever the result is false.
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
  // From here on places are compared as 1-based positions in the text; a value below 1 means that
  // the line and column do not exist in it.
  const int32_t given = LineColToPos(*symbol_source, symbol_line_no, symbol_char_no);
  if (given < 1) return false;
  int32_t found_position = 0;
  std::u16string found_unit;
  // The caller's hook is put back on both paths, since the temporary one refers to locals of this
  // method.
  TRazSymbolReferencedProc outer = std::move(OnSymbolReferenced);
  OnSymbolReferenced = [&](TRazModule* raz_unit, int32_t position, std::u16string_view symbol, TRazVariable* variable,
                           TRazProcedure* raz_procedure) {
    // References from a job arrive without a module and are ignored.
    if (!raz_unit || !RazSameName(raz_unit->Name(), symbol_unit_name)) return;
    // The symbol covers its position up to, but not including, position plus length: a 5-character
    // name at 10 is hit by 10 to 14, not by 15.
    if (given < position || given >= position + static_cast<int32_t>(symbol.size())) return;
    found_unit = raz_unit->Name();
    if (variable) {
      // ParseVarDef and ParseParamList store the source position of the name as the address, which
      // makes it usable as the place of the declaration.
      found_position = variable->Address();
    } else if (raz_procedure) {
      auto it = FProcedurePositions.find(raz_procedure);
      // A procedure that was not parsed from these units, such as a library member, is not in the
      // map; its position stays 0 and the search ends with false.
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
  // The map points into the scratch program, which ends with this method.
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
      // The variables are handed to the module, so FModule must be set before parsing starts.
      for (TRazVariable* variable : ParseVarDef()) FModule->AddGlobalVariable(variable);
    } else {
      // This has to raise, as the loop reads no further token in this branch.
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
  // The position of the name, not of the keyword, is what FindSymbolDefinition later reports.
  const int32_t position = FScanner.CurrentTokenPosition();
  FScanner.ReadNextToken();
  // Holds the list until the procedure takes it over, so an error in the result type does not lose
  // it.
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
  // Numbers within a module start at 1, so the number is taken before the procedure is added.
  auto* procedure = new TRazProcedure(static_cast<uint16_t>(FModule->ProcedureCount() + 1), name, result_type, {}, u"");
  // The procedure is in the module, with its parameters and address set, before its body is
  // parsed.
  FModule->AddProcedure(procedure);
  if (parameters) procedure->SetParameters(parameters.release());
  // Addresses are 1-based and name the first byte of the body, which is not written yet: with 120
  // bytes of code the address is 121.
  procedure->SetAddress(FProgram->Size() + 1);
  FProcedurePositions[procedure] = position;
  FProcedure = procedure;
  ParseStatements({tptEndProcedure});
  FScanner.SkipToken(tptEndProcedure);
  // The token after "endproc" (normally ";") is skipped unexamined.
  FScanner.ReadNextToken();
  // Each body gets a closing return, so running off its end leaves the procedure without an
  // explicit statement.
  FProgram->AppendPCode(rocReturn);
  FProcedure = nullptr;
}

// Group { ";" Group }; Group = [ "var" ] Name { "," Name } ":" Type.
TvwObjectList* TRazCompiler::ParseParamList() {
  auto list = std::make_unique<TvwObjectList>(true);
  for (;;) {
    // The pass type is set anew for each group, so "var" covers its own group only: in "var a, b:
    // integer; c: string" a and b are in-out and c is in.
    TRazPassType pass_type = tppIn;
    if (FScanner.CurrentTokenType() == tptVar) {
      pass_type = tppInOut;
      FScanner.ReadNextToken();
    }
    // The type follows the names, so they are collected first and the parameters are made once it
    // is known.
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
    // Another group has to follow a semicolon; one just before the closing parenthesis raises.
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
  // A library implies an environment, so the lookups below can use FEnvironment. Enumerations are
  // tried first and hide a class of the same name.
  if (FScanner.CurrentTokenType() == tptIdentifier && Library()) {
    const std::u16string& name = FScanner.CurrentTokenString();
    if (const uint16_t id = FEnvironment->FindEnumeration(name))
      type = Library()->GetEnumeration(id);
    else if (const uint16_t class_id = FEnvironment->FindClass(name))
      type = Library()->GetClass(class_id);
  }
  // tptString stands in the message for a type name of whatever kind.
  if (!type) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptString);
  FScanner.ReadNextToken();
  if (FScanner.CurrentTokenType() == tptLeftBracket) {
    FScanner.ReadNextToken();
    if (FScanner.CurrentTokenType() != tptRightBracket) {
      for (;;) {
        // The numbers must be integers but are not kept: integer[10], integer[2, 3] and integer[]
        // all give the same array class.
        FScanner.GetCurrentInteger();
        FScanner.ReadNextToken();
        if (FScanner.CurrentTokenType() != tptComma) break;
        FScanner.ReadNextToken();
      }
    }
    FScanner.CheckTokenType(tptRightBracket);
    // Without a library there is no array class either, and the declaration raises.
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
  // The variables are made only after the closing semicolon, so a syntax error leaves none behind.
  // The caller takes them over.
  std::vector<TRazVariable*> variables;
  for (const auto& [name, position] : names) {
    auto* variable = new TRazVariable(name, type);
    variable->SetAddress(position);
    variables.push_back(variable);
  }
  return variables;
}

}  // namespace vaz
