// The Hungarian questions of the data module, verbatim as the user sees them.
#pragma once

#include <string_view>

namespace app::data_texts {

inline constexpr std::u16string_view kCaptionAttention = u"Figyelem:";

// Retry questions of the shared error events (Yes: retry, No: abort).
inline constexpr std::u16string_view kDeleteRetry =
    u"Adatrekord nem törölhető (másik felhasználó zárolta) ! Megpróbáljuk újra ?";
inline constexpr std::u16string_view kEditRetry =
    u"Adatrekord nem szerkeszthető (másik felhasználó zárolta) ! Megpróbáljuk újra ?";
inline constexpr std::u16string_view kPostRetry =
    u"Adatok kiírása nem sikerült (másik felhasználó zárolta a táblát) ! Megpróbáljuk újra ?";

// A post that failed for another reason than a lock (the disk is full, a
// write failed): the engine's message goes between the two lines. Yes
// retries, No leaves the record in editing as typed.
inline constexpr std::u16string_view kCaptionErrorHappened = u"Hiba történt:";
inline constexpr std::u16string_view kPostFailed = u"Adatok kiírása nem sikerült !!!";
inline constexpr std::u16string_view kPostFailedRetry =
    u"Az adatrekord szerkesztés alatt marad. Ha a hiba oka megszűnt (például helyet szabadított fel a lemezen), "
    u"megpróbáljuk újra ?";

// Delete confirmation of the master and list tables.
inline constexpr std::u16string_view kDeleteConfirm = u"Biztosan törölhető ?";

}  // namespace app::data_texts
