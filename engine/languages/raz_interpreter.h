// The RuzurAZ machine and interpreter.
//
// TRazMachine holds the run-time state of RuzurAZ code: the value stack, the
// call stack, the protected (try) blocks, the open for-each loops and the
// address of the next instruction. TRazInterpreter executes p-code on a
// machine: it evaluates the compiled token streams of conditions,
// calculations and statement blocks, runs procedures of compiled modules
// (with single-step debugging) and prints report jobs through its printout.
//
// Calling conventions:
// - user procedure (11): the caller pushes the arguments in declaration
//   order; the frame's base is the height after them. Return (16) pops the
//   parameters and pushes a null of the procedure's result type (an empty
//   cell when it has none) as the call's value. Locals are not
//   re-initialised by a call, only by StartProcedure.
// - static built-in: push empty (28), the arguments, call built-in (12);
//   the routine leaves only the result slot.
// - non-static built-in: result slot for object (29), the arguments, call
//   built-in (12); the routine leaves only the result slot.
// - property assignment: the object and the new value; the value is popped.
//
// Errors: an engine error inside a protected block unwinds the call frames,
// the value stack and the loops to the block's level and continues at its
// except part. A block without except part (its except address is the
// negated address of its finally part) runs the finally part and raises the
// error again behind it; an engine error outside any block ends the run with
// the error.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_printout.h"
#include "engine/languages/raz_value_stack.h"

namespace vaz {

class TRazContext;
struct TRazDecodedStep;
struct TRazOp;
struct TRazCallArgument;
struct TRazPureCode;
class TRazForEachLoop;
class TRazProgram;
class TVazAccessor;

enum TRazDebugMode : uint8_t { tdmNone, tdmRun, tdmTraceInto, tdmStepOver };
enum TRazDebugState : uint8_t { tdsNone, tdsRunning, tdsBreaked, tdsHalted };

// Frames that may be in use before a further one raises "Stack overflow"
// (plus the last growth step of 10).
inline constexpr int32_t kRazMaxStackDepth = 10000;
inline constexpr int32_t kRazMaxOpenLoops = 100;
inline constexpr char kRazStackOverflow[] = "Stack overflow";
inline constexpr char kRazTooManyOpenLoops[] = "Stack overflow: Too many open loops";

struct TRazCallFrame {
  TRazProcedure* RazProcedure = nullptr;  // none for a report band
  TRazModule* Module = nullptr;           // the procedure's module
  TRazBand* Area = nullptr;               // the band of a band frame
  int32_t BasePointer = 0;                // value-stack height on entry
  int32_t ReturnAddress = 0;
  // The translated call instruction that made the frame (an index of the
  // interpreter's translation, checked against ReturnAddress when used); -1
  // for a call of the general path.
  int32_t CallOp = -1;
};

struct TRazTryBlock {
  int32_t CallLevel = 0;  // call-stack height - 1 on entry
  int32_t ExceptAddress = 0;
  int32_t ContinueAddress = 0;
  int32_t ValueHeight = 0;  // value-stack height on entry
  int32_t LoopHeight = 0;   // open loops on entry
};

// The printout of the job being printed; nil outside PrintJob.
TRazPrintout* CurrentRazPrintout();

// What a look-up of variables needs of the top frame, found once per frame:
// its procedure and the position of its parameters, and the cells of the
// first globals of its module.
struct TRazFrameCells {
  static constexpr int32_t kKeptGlobals = 8;
  TRazProcedure* Procedure = nullptr;  // nil for a band frame or none
  int32_t LocalCount = 0;
  int32_t ParameterCount = 0;
  int32_t ParameterBase = 0;      // the absolute stack position of parameter 0
  TRazModule* Module = nullptr;   // the frame's module; nil when none
  std::array<TVazDataValue*, kKeptGlobals> GlobalValues{};  // nil until looked up
  std::array<const TVazDataType*, kKeptGlobals> GlobalTypes{};
};

class TRazMachine : public TObject {
 public:
  TRazMachine();
  ~TRazMachine() override;
  TRazMachine(const TRazMachine&) = delete;
  TRazMachine& operator=(const TRazMachine&) = delete;

  TRazValueStack& ValueStack() { return FValueStack; }
  int32_t CurrentAddress() const { return FCurrentAddress; }
  void SetCurrentAddress(int32_t value) { FCurrentAddress = value; }
  // Address of the instruction just read (current address - 2).
  void StepBack() { FCurrentAddress -= 2; }

  // No frames, no protected blocks, no loops (the open ones are freed), an
  // empty value stack and address 0.
  void Reset();

  // Pushes a frame and continues at the procedure's address; `call_op` is
  // kept in the frame (TRazCallFrame::CallOp).
  void CallUserProcedure(TRazProcedure* raz_procedure, TRazModule* module, int32_t call_op = -1);
  // Pushes a frame without procedure and continues at address.
  void CallJobBand(TRazBand* band, int32_t address);
  // Pops the top frame and continues at its return address.
  void Return();
  int32_t CallStackHeight() const { return FCallStackTop; }
  // The top frame; nil when none.
  const TRazCallFrame* TopFrame() const {
    return FCallStackTop > 0 ? &FCallStack[static_cast<size_t>(FCallStackTop - 1)] : nullptr;
  }
  TRazProcedure* ActiveProcedure() const {
    const TRazCallFrame* frame = TopFrame();
    return frame ? frame->RazProcedure : nullptr;
  }
  TRazModule* ActiveModule() const {
    const TRazCallFrame* frame = TopFrame();
    return frame ? frame->Module : nullptr;
  }
  // The top frame's cells; they are found again after each change of the
  // call stack.
  TRazFrameCells& FrameCells() {
    if (!FFrameCellsKnown) LoadFrameCells();
    return FFrameCells;
  }

  void EnterTryBlock(int32_t except_address, int32_t continue_address);
  void LeaveTryBlock();
  int32_t TryStackHeight() const { return FTryStackTop; }
  // Takes the innermost block away and unwinds frames, values and loops to
  // its level; false when no block is open.
  bool UnwindToTryBlock(TRazTryBlock& block);

  // Opens a loop (the machine owns it); "Stack overflow: Too many open
  // loops" when the loop stack would grow beyond 110 loops.
  void EnterLoop(std::unique_ptr<TRazForEachLoop> loop);
  // Frees the innermost loop: its plan, its condition and its accessors.
  void LeaveLoop();
  // The innermost loop; nil when none is open.
  TRazForEachLoop* GetActiveLoop() const;
  // The accessor of the relation in the innermost open loop that reads it;
  // nil when no open loop does.
  TVazAccessor* GetLoopAccessor(uint16_t rltn_idx) const;
  int32_t LoopStackHeight() const { return FLoopStackTop; }

  // An error caught by a block without except part, to be raised again
  // when its finally part is done: at `address` on the current call level.
  void AddPendingRaise(int32_t address, std::exception_ptr error);
  bool HasPendingRaise() const { return !FPendingRaises.empty(); }
  // Raises the latest pending error when execution has reached its address.
  void RaisePendingAt(int32_t address);

  // Parameter i (0-based) of the top frame: the cell at absolute position
  // BasePointer - ParameterCount + i.
  const TVazDataType* GetParameterDataType(int32_t parameter_idx);
  TVazDataValue* GetParameterDataValue(int32_t parameter_idx);

 private:
  int32_t ParameterDelta(int32_t parameter_idx) const;
  void LoadFrameCells();

  std::vector<TRazCallFrame> FCallStack;
  int32_t FCallRoom = 0;  // frames before the next growth step
  int32_t FCallStackTop = 0;
  std::vector<TRazTryBlock> FTryStack;
  int32_t FTryRoom = 0;
  int32_t FTryStackTop = 0;
  struct TPendingRaise {
    int32_t Address;
    int32_t CallHeight;
    int32_t TryHeight;
    std::exception_ptr Error;
  };
  std::vector<TPendingRaise> FPendingRaises;
  std::vector<std::unique_ptr<TRazForEachLoop>> FLoopStack;  // its size is the room
  int32_t FLoopStackTop = 0;
  TRazValueStack FValueStack;
  int32_t FCurrentAddress = 0;
  TRazFrameCells FFrameCells;
  bool FFrameCellsKnown = false;
};

class TRazInterpreter : public TObject {
 public:
  TRazInterpreter();
  ~TRazInterpreter() override;
  TRazInterpreter(const TRazInterpreter&) = delete;
  TRazInterpreter& operator=(const TRazInterpreter&) = delete;

  TRazMachine& Machine() { return *FMachine; }
  TRazPrintout& Printout() { return *FPrintout; }
  TRazDebugMode DebugMode() const { return FDebugMode; }
  TRazDebugState DebugState() const { return FDebugState; }

  void SetPrintingCallbacks(TRazPrintStringProc print_string, TRazMeasureStringProc measure_string,
                            TRazNewPageProc new_page, TRazGetSheetSizeProc get_sheet_size, TRazSetFont set_font);

  // Evaluate a compiled condition, expression or statement block in the
  // context. When a program runs in this interpreter the code is appended
  // to it for the evaluation; the outer run's state stays as it was.
  // Engine error 161 unless an expression leaves exactly one value and a
  // statement block none. A non-zero stamp (from NewCodeStamp, given to
  // one content of the code only) finds the code's translation kept from
  // an earlier evaluation without comparing the code itself.
  bool EvaluateBooleanExpression(std::string_view token_stream, TRazContext* context, uint64_t stamp = 0);
  // A stamp no other code of the process has.
  static uint64_t NewCodeStamp();
  // The value goes into result_value (released through its old type by the
  // caller). With a result type that differs from the value's, the value is
  // converted and result_type returned; else the value's type.
  const TVazDataType* EvaluateScalarExpression(std::string_view token_stream, TRazContext* context,
                                               TVazDataValue& result_value, const TVazDataType* result_type);
  void EvaluateStatements(std::string_view token_stream, TRazContext* context);

  // Looks the procedure up in the accessible units (comma-separated module
  // names, the first module that has it wins), initialises its locals and
  // calls it. Run executes it.
  void StartProcedure(std::u16string_view procedure_name, TRazContext* context, TRazProgram* raz_program,
                      std::u16string_view accessible_units);
  void Run(TRazDebugMode debug_mode);
  void Reset();
  void GetCurrentSourceLocation(uint16_t& unit_id, int32_t& line_no) const;

  // Runs the job's code and its bands on the printout.
  void PrintJob(std::u16string_view job_name, TRazProgram* raz_program);

 private:
  // Runs instructions until the code ends or a debug stop.
  void ExecuteCode(TRazProgram& program);
  void ExecuteInstruction(TRazProgram& program);
  // Runs the program through its translated form (each instruction
  // decoded once, its variables' cells and jump targets resolved, integers
  // and truth values held unboxed) up to an instruction that the general
  // path must run: true, with that instruction's address current and every
  // value on the value stack. False when the run stopped on the way (a
  // debug stop, or the end of the code).
  bool ExecuteTranslated(TRazProgram& program);
  // The index of the translated instruction at pc (translated now when it
  // is not yet); -1 outside the code.
  int32_t TranslatedOp(TRazProgram& program, int32_t pc);
  // The instruction at pc translated (not kept).
  TRazOp BuildOp(TRazProgram& program, int32_t pc);
  // Makes one step of the statement that begins with op where it is one
  // of those that loops and expressions are made of.
  void Fuse(TRazProgram& program, TRazOp& op);
  // Makes op, an argument push, the call it begins where nothing but
  // argument pushes lie between it and a call of a procedure of the
  // program.
  void FuseCall(TRazProgram& program, TRazOp& op);
  // Makes op the call at pc where the code there calls a procedure of the
  // program; false for anything else.
  bool DecodeCall(TRazProgram& program, int32_t pc, TRazOp& op);
  // A condition made only of literals, table columns, arithmetic,
  // comparisons and truth operations, evaluated on unboxed values with the
  // record read once per relation and no machine entered. False (nothing
  // done) where the code holds anything else or a value leaves the plain
  // cases (a null, an overflow, another column type). `plain_failed`: the
  // code's plain form has just run and handed the evaluation on.
  bool EvaluatePureCondition(std::string_view token_stream, TRazContext* context, uint64_t stamp, bool plain_failed,
                             bool& result);
  // Runs the instructions whose operands are plain integers and truth
  // values directly, up to the first other one (only one when
  // `single_step`). False when the run stopped on the way (a debug stop,
  // or the end of the code), or when the single step was run.
  bool ExecuteDirect(TRazProgram& program, bool single_step = false);
  // The fused statement at pc, decoded once and run directly; false
  // (nothing done) where there is none or its operands do not allow it.
  bool ExecuteDecoded(TRazProgram& program, int32_t pc, int32_t size, int32_t& next);
  // The decoded steps and translated instructions are decoded again on
  // their next use.
  void ForgetDecodedSteps();
  // Forgets them unless they were decoded from this program as it is.
  void DecodeFor(const TRazProgram& program);
  // The module at a 1-based position of the running program's unit list;
  // nil for a job or a position outside it. The list is looked up once per
  // run: a program keeps its units while it runs.
  TRazModule* CallModule(TRazProgram& program, uint16_t module_position);
  void ForgetCallModules() {
    FCallProgram = nullptr;
    FCallModules.clear();
  }
  // A variable instruction with indexes on an integer array, run directly;
  // false (nothing done) for any other array or index cells.
  bool PushDirectElement(TRazProgram& program, uint16_t op, bool reference, uint16_t index, uint16_t index_count);
  // A table column instruction on a present 32-bit integer column, read
  // straight from the record; false (nothing done) for any other column,
  // a null, or a read that fails.
  bool PushDirectColumn(uint16_t rltn_idx, int16_t column_no);
  // Push empty, a variable instruction without indexes on a present text
  // variable, and a call of the library's Length: the length is pushed
  // without copying the text. False (nothing done) for anything else.
  bool PushDirectLength(TRazProgram& program, int32_t pc, int32_t size, int32_t& next);
  // The same statement decoded: the text variable's cell.
  bool DecodeLength(TRazProgram& program, int32_t pc, int32_t size, TVazDataValue*& text);
  // Runs code on its own machine and program; the outer state comes back.
  void RunNested(std::string_view token_stream, TRazContext* context,
                 const std::function<void(TRazValueStack&)>& take_result);
  // Runs a band's code in a band frame to its return.
  void RunBandCode(TRazProgram& program, TRazBand* band, int32_t address);
  // The table statements (for each, select into, SQL statement).
  void ExecuteForEachBegin(TRazProgram& program);
  void ExecuteForEachNext();
  void ExecuteSelectInto(TRazProgram& program);
  void ExecuteSqlStatement(TRazProgram& program);
  // A run of the context's code has ended: the column edits of its cursor
  // objects are posted, or cancelled when the run failed, and the cursor
  // objects are freed.
  static void EndContextRun(TRazContext* context, bool failed);

  TRazContext* FContext = nullptr;
  std::unique_ptr<TRazMachine> FMachine;
  // Reset machines and a token-stream program kept from earlier
  // evaluations, for the next ones.
  std::vector<std::unique_ptr<TRazMachine>> FSpareMachines;
  std::unique_ptr<TRazProgram> FSpareProgram;
  TRazProgram* FCallProgram = nullptr;      // the program whose modules FCallModules holds
  std::vector<TRazModule*> FCallModules;  // nil for a job
  TRazProgram* FProgram = nullptr;
  std::unique_ptr<TRazPrintout> FPrintout;
  TRazDebugMode FDebugMode = tdmRun;
  int32_t FStepOverStackLevel = 0;
  TRazDebugState FDebugState = tdsNone;
  uint16_t FCurrentUnitId = 0;
  int32_t FCurrentLineNo = 0;
  // Decoded steps by address (the address's low bits pick the slot).
  static constexpr size_t kDecodedSteps = 1024;
  std::unique_ptr<std::array<TRazDecodedStep, kDecodedSteps>> FDecodedSteps;
  uint32_t FDecodedGeneration = 1;
  // The translated instructions of the program being run, and the index of
  // each address's one (stale entries are told by the address the
  // instruction records).
  std::vector<TRazOp> FOps;
  std::vector<int32_t> FOpAt;
  // The arguments of the translated calls that push their own (a call's
  // Literal is the index of its first, Count their number).
  std::vector<TRazCallArgument> FCallArguments;
  // Pure conditions translated before, with their token streams.
  std::vector<std::unique_ptr<TRazPureCode>> FPureCodes;
  size_t FNextPureCode = 0;
  TRazPureCode* FLastPureCode = nullptr;  // the code evaluated last, one of FPureCodes
  const TRazProgram* FDecodedProgram = nullptr;
  const uint8_t* FDecodedCode = nullptr;
  int32_t FDecodedSize = 0;
};

}  // namespace vaz
