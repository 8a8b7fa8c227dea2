// The column description a relation hands to the engine interface.
#pragma once

#include <cstdint>

namespace vaz {

// One field of a relation as the engine interface describes it. Texts are
// zero-terminated and cut to their room.
struct TVazFieldSpec {
  int16_t No = 0;
  char16_t Name[41] = {};  // at most 40 characters
  int16_t FldType = 0;
  uint8_t Options = 0;     // the low byte of the column's options
  int32_t InternalPosition = 0;
  int32_t InternalSize = 0;
  int32_t Param = 0;
  char16_t SelectOrLink[2001] = {};   // at most 2000 characters
  char16_t RangeOrFormula[256] = {};  // at most 255 characters
};

}  // namespace vaz
