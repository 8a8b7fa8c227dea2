// TRazMachine: the run-time state of RuzurAZ code (value stack, call stack,
// try blocks, for-each loops, the next address) and its frames' cells.

#include "engine/languages/raz_interpreter.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_plain_cells.h"
#include "engine/languages/raz_table_statements.h"

namespace vaz {

namespace {

// Room for calls that Reset provides up front, so that EnsureRoom has to grow the call stack only
// beyond this depth.
constexpr int32_t kInitialCallStack = 1000;
constexpr int32_t kStackGrowth = 10;

// Grows the room of a stack array by 10 when full; "Stack overflow" once
// more than kRazMaxStackDepth entries are in use. The array itself keeps
// what it once held, so that a reset machine allocates nothing again.
template <typename T>
void EnsureRoom(std::vector<T>& stack, int32_t& room, int32_t top) {
  // `top` is the index about to be written. With room 1000 and top 999 nothing happens; with top
  // 1000 the room becomes 1010. The depth limit is tested only when the room is used up.
  if (top < room) return;
  if (top > kRazMaxStackDepth) RaisePlain(kRazStackOverflow);
  room += kStackGrowth;
  if (static_cast<int32_t>(stack.size()) < room) stack.resize(static_cast<size_t>(room));
}

}  // namespace

// ---------------------------------------------------------------------------
// TRazMachine

TRazMachine::TRazMachine() { Reset(); }

// Open loops are released newest first, the same order as in normal execution.
TRazMachine::~TRazMachine() {
  while (FLoopStackTop > 0) LeaveLoop();
}

void TRazMachine::Reset() {
  FFrameCells = TRazFrameCells{};
  FFrameCellsKnown = false;
  // The room goes back to its starting value even if the array has grown, so the depth test in
  // EnsureRoom works the same on every run.
  FCallRoom = kInitialCallStack;
  if (static_cast<int32_t>(FCallStack.size()) < FCallRoom) FCallStack.resize(static_cast<size_t>(FCallRoom));
  FCallStackTop = 0;
  FTryRoom = 0;
  FTryStackTop = 0;
  FPendingRaises.clear();
  while (FLoopStackTop > 0) LeaveLoop();
  // The loop stack has no separate room counter: its vector size is its room, so it is emptied and
  // EnterLoop grows it again.
  FLoopStack.clear();
  FValueStack.Reset();
  FCurrentAddress = 0;
}

// The arguments must be on the value stack already: its height becomes the frame's base, and the
// parameters lie directly below it. With 3 parameters and height 10 they are at positions 7 to 9.
// The current address is saved as the return address before it is overwritten.
void TRazMachine::CallUserProcedure(TRazProcedure* raz_procedure, TRazModule* module, int32_t call_op) {
  FFrameCellsKnown = false;
  EnsureRoom(FCallStack, FCallRoom, FCallStackTop);
  FCallStack[static_cast<size_t>(FCallStackTop++)] =
      TRazCallFrame{raz_procedure, module, nullptr, FValueStack.Height(), FCurrentAddress, call_op};
  FCurrentAddress = raz_procedure->Address();
}

// A band's frame has neither procedure nor module, so LoadFrameCells finds no locals or parameters
// for it and ParameterDelta raises.
void TRazMachine::CallJobBand(TRazBand* band, int32_t address) {
  FFrameCellsKnown = false;
  EnsureRoom(FCallStack, FCallRoom, FCallStackTop);
  FCallStack[static_cast<size_t>(FCallStackTop++)] =
      TRazCallFrame{nullptr, nullptr, band, FValueStack.Height(), FCurrentAddress};
  FCurrentAddress = address;
}

// Only the frame and the address are restored; the value stack keeps its height.
void TRazMachine::Return() {
  FFrameCellsKnown = false;
  if (FCallStackTop == 0) RaisePlain(kRazProgramDefect);
  FCurrentAddress = FCallStack[static_cast<size_t>(--FCallStackTop)].ReturnAddress;
}

void TRazMachine::EnterTryBlock(int32_t except_address, int32_t continue_address) {
  EnsureRoom(FTryStack, FTryRoom, FTryStackTop);
  // CallLevel is the index of the running frame, or -1 when there is none. The value and loop
  // heights are noted so that UnwindToTryBlock can cut both stacks back to them.
  FTryStack[static_cast<size_t>(FTryStackTop++)] = TRazTryBlock{
      FCallStackTop - 1, except_address, continue_address, FValueStack.Height(), FLoopStackTop};
}

void TRazMachine::LeaveTryBlock() {
  if (FTryStackTop == 0) RaisePlain(kRazProgramDefect);
  --FTryStackTop;
}

// Returns false when no block is open, leaving the stacks alone. The block is taken off before its
// handler runs, so an error raised there goes to the next outer block. Heights are only ever cut,
// never raised: with CallLevel 2, five frames shrink to three. The caller gets the block and has
// to set the next address from it.
bool TRazMachine::UnwindToTryBlock(TRazTryBlock& block) {
  FFrameCellsKnown = false;
  if (FTryStackTop == 0) return false;
  block = FTryStack[static_cast<size_t>(--FTryStackTop)];
  // An error raised again behind a finally part of a block inside this one
  // is superseded.
  while (!FPendingRaises.empty() && FPendingRaises.back().TryHeight > FTryStackTop) FPendingRaises.pop_back();
  if (FCallStackTop > block.CallLevel + 1) FCallStackTop = block.CallLevel + 1;
  if (FValueStack.Height() > block.ValueHeight) FValueStack.Pop(FValueStack.Height() - block.ValueHeight);
  // The loops opened inside the block are left, their plans freed.
  while (FLoopStackTop > block.LoopHeight) LeaveLoop();
  return true;
}

// Takes over the loop; if the limit raises, the argument's destructor frees it.
void TRazMachine::EnterLoop(std::unique_ptr<TRazForEachLoop> loop) {
  if (FLoopStackTop >= static_cast<int32_t>(FLoopStack.size())) {
    if (FLoopStackTop > kRazMaxOpenLoops) RaisePlain(kRazTooManyOpenLoops);
    FLoopStack.resize(FLoopStack.size() + kStackGrowth);
  }
  FLoopStack[static_cast<size_t>(FLoopStackTop++)] = std::move(loop);
}

void TRazMachine::LeaveLoop() {
  if (FLoopStackTop == 0) RaisePlain(kRazProgramDefect);
  // The slot stays in the vector for the next loop; only the loop object is freed.
  FLoopStack[static_cast<size_t>(--FLoopStackTop)].reset();
}

TRazForEachLoop* TRazMachine::GetActiveLoop() const {
  return FLoopStackTop > 0 ? FLoopStack[static_cast<size_t>(FLoopStackTop - 1)].get() : nullptr;
}

TVazAccessor* TRazMachine::GetLoopAccessor(uint16_t rltn_idx) const {
  // Searching from the innermost loop outwards lets a nested loop over the same relation hide the
  // outer one.
  for (int32_t i = FLoopStackTop - 1; i >= 0; --i)
    if (TVazAccessor* accessor = FLoopStack[static_cast<size_t>(i)]->GetAccessor(static_cast<TVazRltnIdx>(rltn_idx)))
      return accessor;
  return nullptr;
}

void TRazMachine::AddPendingRaise(int32_t address, std::exception_ptr error) {
  // Both heights are kept with the error: the call height ties it to this activation, the try
  // height lets UnwindToTryBlock drop it when an enclosing block takes over.
  FPendingRaises.push_back(TPendingRaise{address, FCallStackTop, FTryStackTop, std::move(error)});
}

// At least one raise must be pending, since the last one is read without a test. The call height
// keeps a recursive call that reaches the same address from raising the error of an outer
// activation.
void TRazMachine::RaisePendingAt(int32_t address) {
  const TPendingRaise& top = FPendingRaises.back();
  if (top.Address != address || top.CallHeight != FCallStackTop) return;
  // The error is copied first because pop_back destroys the entry that `top` refers to.
  std::exception_ptr error = top.Error;
  FPendingRaises.pop_back();
  std::rethrow_exception(error);
}

// Fills the cached view of the top frame, which calls, returns and unwinding mark as out of date.
// Without a frame or procedure the counts and the base are 0.
void TRazMachine::LoadFrameCells() {
  const TRazCallFrame* frame = TopFrame();
  TRazModule* module = frame ? frame->Module : nullptr;
  // The globals found stay while the frames are of the same module.
  if (module != FFrameCells.Module) FFrameCells = TRazFrameCells{};
  FFrameCells.Module = module;
  TRazProcedure* procedure = frame ? frame->RazProcedure : nullptr;
  FFrameCells.Procedure = procedure;
  FFrameCells.LocalCount = procedure ? procedure->LocalVariableCount() : 0;
  FFrameCells.ParameterCount = procedure ? procedure->ParameterCount() : 0;
  FFrameCells.ParameterBase = procedure ? frame->BasePointer - FFrameCells.ParameterCount : 0;
  FFrameCellsKnown = true;
}

// Turns a parameter index into an offset from the top of the value stack, where -1 is the topmost
// value. With base 10, 3 parameters and index 1 the position is 8; at height 12 the result is -4.
// The offset holds only until the next push or pop.
int32_t TRazMachine::ParameterDelta(int32_t parameter_idx) const {
  const TRazCallFrame* frame = TopFrame();
  if (!frame || !frame->RazProcedure) RaisePlain(kRazProgramDefect);
  const int32_t position = frame->BasePointer - frame->RazProcedure->ParameterCount() + parameter_idx;
  if (parameter_idx < 0 || parameter_idx >= frame->RazProcedure->ParameterCount() || position < 0)
    RaisePlain(kRazProgramDefect);
  return position - FValueStack.Height();
}

const TVazDataType* TRazMachine::GetParameterDataType(int32_t parameter_idx) {
  return FValueStack.GetStackDataType(ParameterDelta(parameter_idx));
}

TVazDataValue* TRazMachine::GetParameterDataValue(int32_t parameter_idx) {
  return FValueStack.GetStackDataValue(ParameterDelta(parameter_idx));
}


}  // namespace vaz
