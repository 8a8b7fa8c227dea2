// GUIDs and their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (38 characters, capital hexadecimal digits).
#pragma once

#include <cstdint>
#include <string>

namespace plat::dataset {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID& other) const = default;
};

inline constexpr int kGuidTextLength = 38;

std::string GUIDToString(const TGUID& guid);
bool TryStringToGUID(const std::string& text, TGUID& guid);
// EConvertError "'%s' is not a valid GUID value" for a malformed text.
TGUID StringToGUID(const std::string& text);
bool IsNullGUID(const TGUID& guid);

}  // namespace plat::dataset
