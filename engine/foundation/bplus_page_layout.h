// The layout of a B+ tree page as the tree and its pages both read it: where
// entries begin, and a page bound to a plain cursor. For the tree's own
// source files only.

#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/bplus_tree.h"

namespace vaz {

namespace {

constexpr uint16_t kInnerItemOffset = TVazBPlusPage::kInnerItemOffset;
constexpr uint16_t kLeafItemOffset = TVazBPlusPage::kLeafItemOffset;

inline int32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A tree page bound to a plain cursor: its entry count and directory.
struct RawPage {
  RawPage(TVazStoragePageSite& site, int32_t item_offset)
      : page_size(site.PageSize()), item_offset(item_offset) {
    site.ReadInt16(0);  // binds the cursor again when its tile went
    mem = site.Memory();
  }
  // The page at `memory`, bound already.
  RawPage(uint8_t* memory, int32_t page_size, int32_t item_offset)
      : mem(memory), page_size(page_size), item_offset(item_offset) {}
  int32_t Count() const { return Load16(mem + page_size - 2); }
  int32_t Offset(int32_t i) const { return i == 0 ? item_offset : Load16(mem + page_size - 2 - 2 * i); }
  const uint8_t* Entry(int32_t i) const { return mem + Offset(i); }

  uint8_t* mem;
  int32_t page_size;
  int32_t item_offset;
};

}  // namespace

}  // namespace vaz
