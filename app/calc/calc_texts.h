// The messages and captions of the calculation rules, verbatim as the user
// sees them.
#pragma once

#include <string_view>

namespace app::calc_texts {

inline constexpr std::u16string_view kCaptionAttention = u"Figyelem:";

inline constexpr std::u16string_view kPercentTooLarge =
    u"Az önköltség százaléka túl nagy, az árkalkulálás nem végezhető el !!!";

inline constexpr std::u16string_view kTier2BadData = u"Hibás adatok az Ár-2 számításához !!!";
inline constexpr std::u16string_view kTier3BadData = u"Hibás adatok az Ár-3 számításához !!!";
inline constexpr std::u16string_view kTier2PercentTooLarge = u"Az Ár-2-höz túl nagy %-os érték lett megadva !!!";
inline constexpr std::u16string_view kTier3PercentTooLarge = u"Az Ár-3-hoz túl nagy %-os érték lett megadva !!!";

// The conversion error of a number text; %s is the text as given.
inline constexpr const char* kInvalidFloatText = "'%s' is not a valid floating point value";

}  // namespace app::calc_texts
