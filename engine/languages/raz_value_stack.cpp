/*
 * Grows, reads and releases a stack of typed cells kept in fixed blocks of 128. Each typed push
 * takes its cell from Push and then lets the cell's type write the contents. Access by delta goes
 * through Item, which tests the range, and Pop gives contents back through the type's DoneValue.
 * FRoom is a limit kept apart from the blocks, so lowering it frees no memory.
 */
#include "engine/languages/raz_value_stack.h"

#include "engine/foundation/column_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

namespace {

// Room after Reset, and the step by which a full array grows.
constexpr int32_t kInitialCells = 100;
constexpr int32_t kGrowthCells = 30;

}  // namespace

TRazValueStack::TRazValueStack() { SetRoom(kInitialCells); }

TRazValueStack::~TRazValueStack() { ReleaseAll(); }

TRazStackItem& TRazValueStack::Item(int32_t delta) {
  // With three cells in use, -1 to -3 pass and reach indexes 2 to 0; 0 and -4 throw. An empty
  // stack rejects every delta.
  if (delta >= 0 || delta < -FStackTop) throw EListError::IndexOutOfBounds(FStackTop + delta);
  return At(FStackTop + delta);
}

const TRazStackItem& TRazValueStack::Item(int32_t delta) const {
  return const_cast<TRazValueStack*>(this)->Item(delta);
}

void TRazValueStack::SetRoom(int32_t room) {
  FRoom = room;
  // Room 100 needs one block; growing to 130 adds a second, as 128 is less than 130.
  while (static_cast<int32_t>(FBlocks.size()) * kBlockCells < FRoom)
    FBlocks.push_back(std::make_unique<TRazStackItem[]>(static_cast<size_t>(kBlockCells)));
}

void TRazValueStack::Grow() { SetRoom(FRoom + kGrowthCells); }

TVazDataValue* TRazValueStack::PushEmpty() { return Push(TVazDataType::GetDataType(ctGuid, false, 6)); }

void TRazValueStack::PushInteger(int64_t value) {
  const TVazDataType* type = TVazDataType::GetRuzurAZDataType(ctInt64);
  type->SetInteger(*Push(type), value);
}

void TRazValueStack::PushObject(TRazObject* value) {
  // Tested before Push, so a failure leaves the height unchanged.
  if (!value) throw EVazEngine(133);
  const TRazClass* raz_class = value->MyClass();
  raz_class->SetObject(*Push(raz_class), value);
}

void TRazValueStack::PushValueReference(const TVazDataType* data_type, void* ref) {
  data_type->SetReference(*Push(data_type), ref);
}

void TRazValueStack::PushValueReference(TVazDataValue* data_value_ptr, const TVazDataType* data_type) {
  // Cells never move (the cell store only grows at its end), so a reference
  // to one of ours stays valid across this push and later ones.
  TVazDataValue* cell = Push(data_type);
  data_type->SetReference(*cell, *data_value_ptr, data_type);
}

void TRazValueStack::Pop(int32_t count) {
  // Tested before the loop, so a bad count releases nothing.
  if (count < 0 || count > FStackTop) throw EListError::IndexOutOfBounds(FStackTop - count);
  // Released from the top down, so a reference cell goes before the lower cell it may refer to.
  for (int32_t i = 0; i < count; ++i) {
    TRazStackItem& item = At(FStackTop - 1);
    if (item.DataType) item.DataType->DoneValue(item.DataValue);
    item = TRazStackItem{};
    --FStackTop;
  }
}

TVazDataValue* TRazValueStack::GetStackDataValue(int32_t delta) { return &Item(delta).DataValue; }

const TVazDataType* TRazValueStack::GetStackDataType(int32_t delta) const { return Item(delta).DataType; }

void TRazValueStack::SetStackDataType(int32_t delta, const TVazDataType* data_type) {
  // The new type is also the one that later releases the contents.
  Item(delta).DataType = data_type;
}

void TRazValueStack::ClearStackItem(int32_t delta) {
  TRazStackItem& item = Item(delta);
  if (item.DataType)
    item.DataType->DoneValue(item.DataValue);
  else
    TVazDataType::InitValue(item.DataValue);
}

TVazDataValue* TRazValueStack::ReplaceEmptyStackItem(int32_t delta, const TVazDataType* data_type) {
  TRazStackItem& item = Item(delta);
  // The old contents are not released here, so the cell must already be empty or cleared.
  item.DataType = data_type;
  return &item.DataValue;
}

void TRazValueStack::ReleaseAll() {
  while (FStackTop > 0) Pop(1);
}

void TRazValueStack::Reset() {
  ReleaseAll();
  // The blocks stay for the next run; only the room starts again.
  FRoom = kInitialCells;
}

}  // namespace vaz
