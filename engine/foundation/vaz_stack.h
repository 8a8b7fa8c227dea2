// The value stack of the expression machine and the procedural language's
// virtual machine: every push copies the value into a heap block of its own,
// every pop frees it. Nested operations (sorts among them) save their state
// here and restore it in reverse order.
//
// String entries hold an Int32 character count followed by the characters:
// ANSI bytes or UTF-16 units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

struct TStackEntry {
  void* VarMem = nullptr;  // the value's heap block
  int32_t NBytes = 0;      // the block's size
  TStackEntry* Next = nullptr;  // the entry below
};

class TVazStack : public TObject {
 public:
  TVazStack() = default;
  // Frees what callers left on the stack.
  ~TVazStack() override;
  TVazStack(const TVazStack&) = delete;
  TVazStack& operator=(const TVazStack&) = delete;

  // Pushes a copy of `size` bytes of `v` (size 0 or more).
  void Push(const void* v, int32_t size);
  void PushAnsiStr(std::string_view s);
  void PushStringW(std::u16string_view s);

  // The pops need a non-empty stack: an empty one raises
  // EdwPreconditionFailed.
  void Pop();
  // Copies `size` bytes of the top block into `v` (bytes the block does not
  // have are zero), then drops the entry.
  void Pop(void* v, int32_t size);
  void PopString(std::string& s);
  void PopString(std::u16string& s);

  // NBytes of the top entry; 0 on an empty stack.
  int32_t StackGetTopSize() const;
  // An opaque position (the top entry) for UnwindStack.
  const void* GetStackPosition() const { return UsStack; }
  // Pops until the top is `position` or the stack is empty.
  void UnwindStack(const void* position);
  bool IsEmpty() const { return UsStack == nullptr; }

 private:
  TStackEntry* PushBlock(int32_t size);
  TStackEntry* Top() const;

  TStackEntry* UsStack = nullptr;
};

}  // namespace vaz
