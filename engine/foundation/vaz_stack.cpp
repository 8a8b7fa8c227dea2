/*
 * Keeps values in a singly linked list of heap blocks whose head, UsStack, is the top. Every push
 * goes through PushBlock, which links the new entry before the caller copies the bytes in. The
 * pops that deliver a value copy from Top and then call the plain Pop, the one place that unlinks
 * and frees. An entry records its size but not its type, so callers must pop in reverse order and
 * with the form that matches the push.
 */
#include "engine/foundation/vaz_stack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/engine_utils.h"

namespace vaz {

TVazStack::~TVazStack() { UnwindStack(nullptr); }

TStackEntry* TVazStack::PushBlock(int32_t size) {
  Precondition(size >= 0, "TVazStack: negative size");
  auto* entry = new TStackEntry;
  // malloc(0) may return null, which would look like a lack of memory; asking for at least one
  // byte keeps the test below unambiguous.
  entry->VarMem = std::malloc(static_cast<size_t>(std::max(size, 1)));
  if (entry->VarMem == nullptr) {
    delete entry;
    throw std::bad_alloc();
  }
  entry->NBytes = size;
  // Linked only after both allocations succeeded, so a bad_alloc leaves the stack as it was.
  entry->Next = UsStack;
  UsStack = entry;
  return entry;
}

TStackEntry* TVazStack::Top() const {
  Precondition(UsStack != nullptr, "TVazStack: pop from an empty stack");
  return UsStack;
}

void TVazStack::Push(const void* v, int32_t size) {
  TStackEntry* e = PushBlock(size);
  if (size > 0) std::memcpy(e->VarMem, v, static_cast<size_t>(size));
}

void TVazStack::PushAnsiStr(std::string_view s) {
  auto len = static_cast<int32_t>(s.size());
  TStackEntry* e = PushBlock(4 + len);
  std::memcpy(e->VarMem, &len, 4);
  if (len > 0) std::memcpy(static_cast<uint8_t*>(e->VarMem) + 4, s.data(), s.size());
}

void TVazStack::PushStringW(std::u16string_view s) {
  auto len = static_cast<int32_t>(s.size());
  TStackEntry* e = PushBlock(4 + 2 * len);
  std::memcpy(e->VarMem, &len, 4);
  if (len > 0) std::memcpy(static_cast<uint8_t*>(e->VarMem) + 4, s.data(), 2 * s.size());
}

void TVazStack::Pop() {
  TStackEntry* e = Top();
  UsStack = e->Next;
  std::free(e->VarMem);
  delete e;
}

void TVazStack::Pop(void* v, int32_t size) {
  TStackEntry* e = Top();
  // An entry of 4 bytes popped with size 8 gives 4 copied and 4 zero bytes; with size 2 it gives
  // the first 2 and the rest is dropped.
  int32_t n = std::clamp(size, 0, e->NBytes);
  if (n > 0) std::memcpy(v, e->VarMem, static_cast<size_t>(n));
  if (size > n) std::memset(static_cast<uint8_t*>(v) + n, 0, static_cast<size_t>(size - n));
  Pop();
}

void TVazStack::PopString(std::string& s) {
  TStackEntry* e = Top();
  int32_t len = std::max(e->NBytes - 4, 0);
  s.assign(static_cast<const char*>(e->VarMem) + 4, static_cast<size_t>(len));
  Pop();
}

void TVazStack::PopString(std::u16string& s) {
  TStackEntry* e = Top();
  // The length comes from the block size, not from the stored count: 10 bytes less the 4 of the
  // count make 3 units.
  int32_t len = std::max(e->NBytes - 4, 0) / 2;
  s.resize(static_cast<size_t>(len));
  if (len > 0) std::memcpy(s.data(), static_cast<const uint8_t*>(e->VarMem) + 4, 2 * static_cast<size_t>(len));
  Pop();
}

int32_t TVazStack::StackGetTopSize() const { return UsStack != nullptr ? UsStack->NBytes : 0; }

// A position that is no longer on the stack never matches, so the whole stack is freed; the
// destructor passes null for the same effect.
void TVazStack::UnwindStack(const void* position) {
  while (UsStack != nullptr && UsStack != position) Pop();
}

}  // namespace vaz
