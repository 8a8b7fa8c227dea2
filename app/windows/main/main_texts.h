// The Hungarian captions and messages of the main window, its clear-all
// commands, its exits and the menu's guards, verbatim as the user sees them.
#pragma once

#include <string_view>

namespace app::main_texts {

// Captions shared by the message boxes.
inline constexpr std::u16string_view kCaptionAttention = u"Figyelem:";
inline constexpr std::u16string_view kCaptionProcedure = u"Eljárás:";
inline constexpr std::u16string_view kCaptionError = u"Hiba történt:";

// The main window.
inline constexpr std::u16string_view kMainCaption = u"Termék / Szolgáltatás Quendaril Program";
inline constexpr std::u16string_view kLinkHint = u"Cím behívása Internet programba !";

// The application-wide exception handler's two messages for its two special
// senders (caption kCaptionError).
inline constexpr std::u16string_view kBadUnitPrice = u"Hibás az egységár !!!";
inline constexpr std::u16string_view kBadVatRate = u"Hibás az ÁFA mértéke !!!";

// Closing the main window and the exit command.
inline constexpr std::u16string_view kEndingStatus = u"Program használatának befejezése !";
inline constexpr std::u16string_view kEndQuestion = u"Biztosan be kívánja fejezni a program használatát ?";

// Clear all products and all materials.
inline constexpr std::u16string_view kProductsEmpty = u"Üres a termék / szolgáltatás adattábla !!!";
inline constexpr std::u16string_view kProductsQuestionStart = u"A termék adattáblában ";
inline constexpr std::u16string_view kProductsClearCaption = u"Termék adattábla adatainak törlése:";
inline constexpr std::u16string_view kMaterialsEmpty = u"Üres az anyag - alkatrész adattábla !!!";
inline constexpr std::u16string_view kMaterialsQuestionStart = u"Az anyag - alkatrész adattáblában ";
inline constexpr std::u16string_view kMaterialsClearCaption = u"Anyag - alkatrész adattábla adatainak törlése:";
// After the record count; two blanks after the point.
inline constexpr std::u16string_view kClearQuestionEnd = u" rekord van.  Biztosan törli az összes adatot ?";
inline constexpr std::u16string_view kAllRecordsDeleted = u"Összes rekord törölve !!!";

// Clear all calculations (question caption kCaptionAttention, final message
// caption kCaptionProcedure).
inline constexpr std::u16string_view kCalculationsEmpty = u"Üres a kalkuláció adattábla !!!";
inline constexpr std::u16string_view kCalculationsQuestionStart = u"A Kalkuláció adattáblában ";
inline constexpr std::u16string_view kAllCalculationRecordsDeleted = u"Összes rekord törölve !";

// The menu's guards: a guarded command refuses an empty table with its
// message (caption kCaptionAttention).
inline constexpr std::u16string_view kGuardProducts = u"Üres a termék adattábla !!!";                     // P
inline constexpr std::u16string_view kGuardMaterials = u"Üres az anyag - alkatrész adattábla !!!";         // A
inline constexpr std::u16string_view kGuardOtherCosts = u"Üres az egyéb önköltség összetevő adattábla !!!";  // E
inline constexpr std::u16string_view kGuardIncome = u"Üres a jövedelem összetevő adattábla !!!";           // J
inline constexpr std::u16string_view kGuardCalculations = u"Üres a kalkuláció adattábla !!!";              // K
inline constexpr std::u16string_view kGuardDiary = u"Nincs bejegyzés a határidő naplóban !!!";             // H

}  // namespace app::main_texts
