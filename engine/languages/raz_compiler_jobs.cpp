// TRazCompiler: report jobs, their format lines, output items and fonts.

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

// ---------------------------------------------------------------------------
// Report jobs

void TRazCompiler::AppendText(std::u16string_view text) {
  FProgram->AppendStringLiteral(RazType(ctWideString), text, true);
}

// Prints the value below the width on the stack, so callers push the value first, then the width
// with AppendInteger, and emit this last. The justification travels in the code itself, as the
// word behind the instruction.
void TRazCompiler::AppendPrintText(uint16_t justification) {
  FProgram->AppendPCode(rocPrintText);
  FProgram->AppendWord(justification);
}

// The job's own format lines, then the bands in their fixed order.
void TRazCompiler::ParseJob() {
  // The job must already be the program's active one; the pointer is used without a test.
  TRazJob* job = FProgram->ActiveJob();
  // Addresses count from 1, so Size() + 1 is where the next instruction will go: with 20 bytes of
  // code, the job starts at 21. The address has to be taken before the first line is compiled.
  job->SetAddress(FProgram->Size() + 1);
  FScanner.ReadNextFormat();
  ParseFormatLines(true);
  // The job's own lines and each band end in their own return, so none of them runs on into the
  // code of the next.
  FProgram->AppendPCode(rocReturn);
  const struct {
    TRazTokenType token;
    TRazBandKind kind;
  } bands[] = {{tptPrologue, takPrologue},
               {tptHeader, takPageHeader},
               {tptData, takData},
               {tptFooter, takPageFooter},
               {tptEpilogue, takEpilogue}};
  // One pass over the table makes its order the required order in the source. A missing band is
  // skipped, while one that is repeated or comes too late matches no later entry: with data before
  // header, the header token is still current after the loop and is reported there.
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

// Compiles lines until a band's token or the end of the text, and leaves that token current so
// that ParseJob can test it. The other cases compile one item and then call ReadNextFormat,
// without which the loop would see the same token again.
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
        // Width 0 with default justification is the form ParseOutputItems also emits for an item
        // without a width.
        AppendInteger(0);
        AppendPrintText(tjuDefault);
        FScanner.ReadNextFormat();
        break;
      case tptOutputFormat: {
        // SourcePos counts from 1, so the character at pos - 1 is the one right behind the "$".
        // The size test comes first because a "$" may end the text; that case goes to
        // ParseOutputName, which reports the missing name.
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
        // This parser and the two for font lines stop on the line break that ends their line. The
        // ReadNextFormat after them moves past it, so a directive line emits no rocLineBreak.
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
  // The closing parenthesis stays current instead of being skipped, because the caller goes on
  // with ReadNextFormat and what follows must be read as format text, not as a token. An empty
  // list emits nothing.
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
    // The width has to be a literal, not an expression. "x : 8" pushes x, then 8, and prints with
    // tjuDefault; "x RJust 8" differs only in using tjuRight; a plain "x" pushes 0.
    if (has_width) {
      FScanner.ReadNextToken();
      FScanner.CheckTokenType(tptNumericLiteral);
      TVazDataValue value;
      TVazDataType::InitValue(value);
      const TVazDataType* type = nullptr;
      ParseRazLiteral(FScanner.CurrentTokenString(), value, type);
      const bool is_integer = type->ColumnType() == ctInt64;
      if (is_integer) width = type->GetInteger(value);
      // The value is released before the type error is thrown, so both outcomes clean it up; the
      // width has been copied out by then.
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
  // Shared by the search below and the value lambda: the conditions store their result here, and
  // the lambda reads it when it is called.
  int32_t index = -1;
  auto value = [&](uint16_t code, TRazVariable* variable) {
    Referenced(position, name, variable, nullptr);
    FProgram->AppendPCode(code);
    FProgram->AppendWord(static_cast<uint16_t>(index));
    FProgram->AppendWord(0);
  };
  // Without parameters nothing more is read, so the name stays the current token and a parenthesis
  // right behind it remains part of the format text.
  auto arguments = [&](const TRazProcedure* procedure) {
    if (procedure->ParameterCount() == 0) return;
    FScanner.ReadNextToken();
    ParseArguments(procedure, false);
  };
  uint16_t class_id = 0;
  int32_t member = -1;
  // The first match wins, so a parameter hides a local variable of the same name, and both hide
  // the module's procedures and globals. Static procedures come last, those of the active class
  // before the default ones.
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
    // The empty value goes below the arguments, so it must be pushed before they are compiled. A
    // call to a procedure of the module has no such value.
    FProgram->AppendPCode(rocPushEmpty);
    arguments(Library()->GetClass(class_id)->GetMember(member));
    FProgram->AppendPCode(rocCallBuiltIn);
    FProgram->AppendWord(class_id);
    FProgram->AppendWord(static_cast<uint16_t>(member));
  } else {
    FScanner.UnexpectedToken(name, tptIdentifier);
  }
  // Each branch that gets here has left one value on the stack, which is printed like an item
  // without a width.
  AppendInteger(0);
  AppendPrintText(tjuDefault);
}

// "." Name Number { "," Name Number } and a line break: each pair calls the
// dot procedure of that name with the number.
void TRazCompiler::ParseDotProcedureLine() {
  std::u16string name = FScanner.CurrentTokenString();
  for (;;) {
    FScanner.ReadNextToken(true);
    // The number is pushed before its call. For ".a 1, b 2" the code is: push 1, call a, push 2,
    // call b.
    AppendInteger(FScanner.GetCurrentInteger());
    FProgram->AppendPCode(rocCallDotProcedure);
    // Without an environment the procedure number is written as 0 and the line still compiles.
    FProgram->AppendWord(static_cast<uint16_t>(FEnvironment ? FEnvironment->FindDotProcedure(name) : 0));
    FScanner.ReadNextToken(true);
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken(true);
    FScanner.CheckTokenType(tptIdentifier);
    name = FScanner.CurrentTokenString();
  }
  if (!AtAny({tptNewLine, tptNone})) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptNone);
}

// Reads one token, which must be a line break or the end of the text, and leaves it current for
// the caller to move past.
void TRazCompiler::SkipDirectiveLineEnd() {
  FScanner.ReadNextToken(true);
  if (!AtAny({tptNewLine, tptNone})) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptNone);
}

// ".font" Name "=" FaceName [ "," Size { "," Attribute } ] and a line break.
void TRazCompiler::ParseFontLine(bool fonts_allowed) {
  // ParseJob passes true just for the job's own lines, so a font line inside a band ends up here.
  if (!fonts_allowed) throw Exception(std::string("Font muss vor dem Prolog kommen."));
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  FScanner.ReadNextToken();
  FScanner.CheckTokenType(tptEqual);
  // The face is taken as raw characters up to the comma, so a name of several words stays in one
  // piece. The blanks around it come along and are cut off next.
  FScanner.ReadToChar(u',');
  std::u16string face = FScanner.CurrentTokenString();
  while (!face.empty() && face.front() == u' ') face.erase(0, 1);
  while (!face.empty() && face.back() == u' ') face.pop_back();
  // These defaults hold for a line that gives just a face: size 10 and no attributes.
  int64_t size = 10;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  FScanner.ReadNextToken(true);
  if (FScanner.CurrentTokenType() == tptComma) {
    FScanner.ReadNextToken(true);
    size = FScanner.GetCurrentInteger();
    FScanner.ReadNextToken(true);
    // Attributes may come in any order and may repeat, since each one just sets its flag. A word
    // that matches none of the names is passed over without an error.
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
  // The six values are pushed in the order name, face, size, bold, italic, underline, and the
  // instruction follows them. ".font T = Serif, 12, b, u" pushes T, Serif, 12, 1, 0, 1.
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
  // The name is stored in the code behind the instruction, not pushed as for rocDefineFont. It has
  // to be taken before SkipDirectiveLineEnd reads the next token. Whether such a font was defined
  // is not checked here.
  FProgram->AppendString(FScanner.CurrentTokenString());
  SkipDirectiveLineEnd();
}

}  // namespace vaz
