// The instruction codes of RuzurAZ p-code, and the effect of the
// instructions that work on the value stack alone. The machine decodes the
// others (calls, jumps, loops, statements, printing) itself.
#pragma once

#include <cstdint>

#include "engine/languages/raz_value_stack.h"

namespace vaz {

class TRazProgram;

enum TRazOpCode : uint16_t {
  rocLiteral = 1,             // literal
  rocLocalValue = 2,          // word variable index, word index count
  rocLocalReference = 3,      // as 2
  rocParameterValue = 4,      // word parameter index, word index count
  rocParameterReference = 5,  // as 4
  rocGlobalValue = 6,         // word variable index, word index count
  rocGlobalReference = 7,     // as 6
  rocAssign = 10,             // word target kind, word, word
  rocCallProcedure = 11,      // word module position (1-based), word procedure index
  rocCallBuiltIn = 12,        // word class id, word member index
  rocCallDotProcedure = 13,   // word dot-procedure position (1-based)
  rocTableColumn = 14,        // word relation index, word column number
  rocChoice = 15,             // word n
  rocReturn = 16,
  rocJump = 18,             // long offset
  rocJumpIfTrue = 19,       // long offset
  rocJumpIfFalse = 20,      // long offset
  rocJumpIfTrueKeep = 21,   // long offset
  rocJumpIfFalseKeep = 22,  // long offset
  rocForEachBegin = 23,     // word count, count words relation index, the condition's code
  rocForEachNext = 24,      // always followed by an exit jump
  rocTry = 25,              // long except address (0: none; negative: the negated address of
                            // the finally part of a block without except part), long
                            // continue address (absolute)
  rocEndTry = 26,
  rocPop = 27,  // word n
  rocPushEmpty = 28,
  rocResultSlotForObject = 29,
  rocDefineFont = 30,
  rocSetFont = 31,       // string font name
  rocSqlStatement = 32,  // string statement text
  // word n, n times (the value's code, assign, pop 1), word relation index,
  // the condition's code
  rocSelectInto = 33,
  rocPrintText = 34,     // word justification
  rocLineBreak = 35,
  rocPushActiveObject = 36,
  rocAdd = 37,
  rocSubtract = 38,
  rocMultiply = 39,
  rocDivide = 40,
  rocAnd = 41,
  rocOr = 42,
  rocNot = 43,
  rocEqual = 44,
  rocLess = 45,
  rocLessOrEqual = 46,
  rocGreater = 47,
  rocGreaterOrEqual = 48,
  rocNotEqual = 49,
  rocSourcePosition = 0xEFEF,  // word unit position (1-based), long line number
};

// Target kinds of the assign instruction.
enum TRazAssignTarget : uint16_t {
  ratLocal = 2,
  ratParameter = 4,
  ratGlobal = 6,
  ratProperty = 8,
  ratTableColumn = 14,
};

// Byte length of a jump instruction (code and offset): what for-each next
// skips to run the loop body.
inline constexpr int32_t kRazJumpLength = 6;
// The length of an assign instruction (code, kind and two words).
inline constexpr int32_t kRazAssignLength = 8;

// The text of the failure for an instruction code outside the set.
inline constexpr char kRazProgramDefect[] = "Program is defect";

// Reads a jump offset at position (advancing it) and returns the target:
// the address after the offset plus the offset.
int32_t ExtractJumpTarget(const TRazProgram& program, int32_t& position);

// Whether a comparison instruction (44 to 49) holds for a comparison result
// (0 null, 1 less, 2 equal, 3 greater).
bool RazComparisonHolds(uint16_t code, int compare_result);

// add to or (37 to 42): the two top cells are combined into the lower one
// and the top is popped.
void ExecuteBinaryOperation(TRazValueStack& stack, uint16_t code);
// not (43): the top cell is replaced by its negation. A truth value gives
// the opposite truth value (null stays null); any other type its unary
// "not", which fails for types without it.
void ExecuteNot(TRazValueStack& stack);
// equal to not equal (44 to 49): pops both operands and pushes a truth
// value.
void ExecuteComparison(TRazValueStack& stack, uint16_t code);
// choice (15): the index at -n picks choice i (1 to n - 1) or else the last
// one; the index cell receives the chosen value and the choices are popped.
void ExecuteChoice(TRazValueStack& stack, uint16_t n);
// result slot for object (29): the top cell's object moves into a new cell
// above it and the old cell is left empty as the result slot.
void ExecuteResultSlotForObject(TRazValueStack& stack);

}  // namespace vaz
