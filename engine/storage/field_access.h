// The column description a relation hands to the engine interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vaz {

// One field of a relation as the engine interface describes it. Texts are
// zero-terminated and cut to their room. The layout is the interface's
// record byte for byte (a remote server sends it as raw bytes), hence the
// order of the fields and the 16-bit position and size.
struct TVazFieldSpec {
  int16_t No = 0;
  char16_t Name[41] = {};  // at most 40 characters
  uint8_t Options = 0;     // the low byte of the column's options
  char16_t RangeOrFormula[256] = {};  // at most 255 characters
  char16_t SelectOrLink[2001] = {};   // at most 2000 characters
  int16_t FldType = 0;
  int32_t Param = 0;
  int16_t InternalPosition = 0;
  int16_t InternalSize = 0;
};

static_assert(offsetof(TVazFieldSpec, Name) == 2 && offsetof(TVazFieldSpec, Options) == 84 &&
              offsetof(TVazFieldSpec, RangeOrFormula) == 86 && offsetof(TVazFieldSpec, SelectOrLink) == 598 &&
              offsetof(TVazFieldSpec, FldType) == 4600 && offsetof(TVazFieldSpec, Param) == 4604 &&
              offsetof(TVazFieldSpec, InternalPosition) == 4608 && offsetof(TVazFieldSpec, InternalSize) == 4610 &&
              sizeof(TVazFieldSpec) == 4612);

}  // namespace vaz
