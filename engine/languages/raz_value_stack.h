// The operand stack of the RuzurAZ machine: typed value cells addressed
// from the top (Delta -1 is the top cell, -2 the one below it).
//
// A cell owns what its type says it owns (the block of a text, for
// example); reference cells own nothing. Cells are released through their
// type when they are popped, cleared, reset or when the stack is destroyed,
// so a cell must never be copied byte for byte into another live cell:
// copy through the type, or move it and clear the source.
//
// Cells never move: addresses returned by Push and GetStackDataValue stay
// valid while the cell is in use, so a cell may refer to a cell below it
// (a by-value parameter passed on as a var argument).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/data_type.h"

namespace vaz {

class TRazObject;

struct TRazStackItem {
  TVazDataValue DataValue;
  const TVazDataType* DataType = nullptr;  // not owned
};

class TRazValueStack : public TObject {
 public:
  TRazValueStack();
  ~TRazValueStack() override;
  TRazValueStack(const TRazValueStack&) = delete;
  TRazValueStack& operator=(const TRazValueStack&) = delete;

  // Cells in use.
  int32_t Height() const { return FStackTop; }

  // A new top cell of the type, empty (zero-filled); its address.
  TVazDataValue* Push(const TVazDataType* data_type) {
    if (FStackTop >= FRoom) Grow();
    TRazStackItem& item = At(FStackTop++);
    item = TRazStackItem{};
    item.DataType = data_type;
    return &item.DataValue;
  }
  // A new empty cell typed with the non-nullable GUID type: the marker of
  // an empty result slot.
  TVazDataValue* PushEmpty();
  // A cell of the RuzurAZ integer type (64 bits).
  void PushInteger(int64_t value);
  // A cell of the object's class holding the object; engine error 133 for
  // no object.
  void PushObject(TRazObject* value);
  // A cell of the type that refers to raw storage at `ref` (an array
  // element).
  void PushValueReference(const TVazDataType* data_type, void* ref);
  // A cell that refers to another value cell (a variable).
  void PushValueReference(TVazDataValue* data_value_ptr, const TVazDataType* data_type);

  // Releases each popped cell through its type and clears its type.
  // EListError when fewer than `count` cells are in use.
  void Pop(int32_t count);

  // Cell access; EListError unless -Height <= delta <= -1.
  TVazDataValue* GetStackDataValue(int32_t delta);
  const TVazDataType* GetStackDataType(int32_t delta) const;
  void SetStackDataType(int32_t delta, const TVazDataType* data_type);
  // Releases that cell through its type; the type stays.
  void ClearStackItem(int32_t delta);
  // Sets the cell's type and returns the cell.
  TVazDataValue* ReplaceEmptyStackItem(int32_t delta, const TVazDataType* data_type);

  // Releases the cells in use and leaves none, with room for 100.
  void Reset();

  // Room of the cell array (cells in use and spare ones).
  int32_t Capacity() const { return FRoom; }

  // The cell at delta without the range test, for callers that know the
  // height.
  TRazStackItem& Cell(int32_t delta) { return At(FStackTop + delta); }
  // The same, counted from the bottom (0 <= index < Height).
  TRazStackItem& CellAt(int32_t index) { return At(index); }
  // The cells index .. index + count - 1 (counted from the bottom) where
  // they lie side by side in one block; nil where they do not.
  TRazStackItem* Run(int32_t index, int32_t count) {
    if (count <= 0 || index < 0 || (index >> kBlockShift) != ((index + count - 1) >> kBlockShift)) return nullptr;
    return &At(index);
  }
  // Takes the top cell away without releasing it: for cells whose type
  // owns nothing, or whose contents the caller has moved elsewhere.
  void Drop() { At(--FStackTop) = TRazStackItem{}; }
  // Takes `count` top cells away, as Drop, for cells whose types own
  // nothing; they are cleared when pushed again.
  void DropPlain(int32_t count) { FStackTop -= count; }

 private:
  // Cells live in blocks that never move, so addresses stay valid while
  // the stack grows.
  static constexpr int32_t kBlockShift = 7;
  static constexpr int32_t kBlockCells = 1 << kBlockShift;

  TRazStackItem& At(int32_t index) {
    return FBlocks[static_cast<size_t>(index >> kBlockShift)][index & (kBlockCells - 1)];
  }
  TRazStackItem& Item(int32_t delta);
  const TRazStackItem& Item(int32_t delta) const;
  // Adds the growth step to the room, and blocks to hold it.
  void Grow();
  void SetRoom(int32_t room);
  void ReleaseAll();

  std::vector<std::unique_ptr<TRazStackItem[]>> FBlocks;
  int32_t FRoom = 0;
  int32_t FStackTop = 0;
};

}  // namespace vaz
