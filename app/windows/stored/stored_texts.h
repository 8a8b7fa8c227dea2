// The texts of the stored-calculation windows and reports (the texts they
// share with the new-calculation window are in calculation_texts.h).
#pragma once

#include <string_view>

namespace app::stored_texts {

// Holds the Hungarian texts of the stored-calculation windows and reports as compile-time
// constants. The window texts are UTF-16 views, while the report texts further down are plain char
// views, so the two groups cannot be swapped without a conversion. The views point at string
// literals, which live as long as the program, so they can be kept without copying. Punctuation
// such as a closing colon is part of the text and appears as written.
inline constexpr std::u16string_view kForm26Caption = u"Árkalkuláció módosítása:";
inline constexpr std::u16string_view kForm33Caption = u"Árkalkuláció törlése:";
inline constexpr std::u16string_view kForm57Caption = u"Tárolt kalkulációk áttekintése:";
inline constexpr std::u16string_view kForm34Caption = u"Kalkulációk automatikus újraszámolása:";

inline constexpr std::u16string_view kCalculationDate = u"Kalkuláció dátuma";
inline constexpr std::u16string_view kUnit = u"Menny. egység";
inline constexpr std::u16string_view kOtherA = u"Egyéb - A";
// This heading and the next form a pair: totals as kept with the calculation, and totals worked
// out from its lines.
inline constexpr std::u16string_view kStoredTotals = u"Tárolt összesítők:";
inline constexpr std::u16string_view kLineTotals = u"A sorokból számolva:";

inline constexpr std::u16string_view kModifyHint = u"Módosítások tárolása !";
inline constexpr std::u16string_view kDiscardHint = u"Módosítások elvetése !";
inline constexpr std::u16string_view kDeleteButton = u"Törlés";
inline constexpr std::u16string_view kDeleteHint = u"Kalkuláció adatainak törlése !";
// The bar splits the hint in two, as in the VCL's convention: a short text before it and a longer
// one after it. The hints without a bar are a single text.
inline constexpr std::u16string_view kPrintHint = u"Nyomtatás|Adatok nyomtatása !";
inline constexpr std::u16string_view kFilterHint = u"Szűrés|Megjelenítendő adatrekordok körének szűrése !";

// Names the two buttons that end the editing, Módosít and Elvet, so it has to change together with
// their captions.
inline constexpr std::u16string_view kEditingRefused =
    u"Az adatok szerkesztés alatt állnak, előbb fejezze be azt (Módosít vagy Elvet) !";
inline constexpr std::u16string_view kNotEditing = u"Az adatrekord nem áll szerkesztés alatt !";
inline constexpr std::u16string_view kSureToDeleteCalculation = u"Biztosan törölhető a kalkuláció ?";

// The bulk recalculation.
inline constexpr std::u16string_view kCalculationCountBulk = u"Tárolt Kalkulációk száma";
inline constexpr std::u16string_view kRun = u"Végrehajt";
inline constexpr std::u16string_view kRunHint = u"Újrakalkulálás végrehajtása !";
inline constexpr std::u16string_view kReset = u"Alaphelyzet";
inline constexpr std::u16string_view kResetHint = u"Adatok és értékek alaphelyzetbe állítása !";
inline constexpr std::u16string_view kDone = u"Elkészült:";
inline constexpr std::u16string_view kStoredCount = u"Tárolt kalkulációk száma:";
inline constexpr std::u16string_view kProcessed = u"Újra kalkulálva:";
inline constexpr std::u16string_view kErrors = u"Fellépett hibák száma:";
// The change texts up to kPrice1Change caption differences, not totals. Of the three prices only
// the first has such a text.
inline constexpr std::u16string_view kMaterialChange = u"Összes anyag - alkatrész költség változása:";
inline constexpr std::u16string_view kOtherCostChange = u"Összes egyéb költség változása:";
inline constexpr std::u16string_view kSelfCostChange = u"Összes költség változása:";
inline constexpr std::u16string_view kIncomeChange = u"Összes jövedelem összetevő változása:";
inline constexpr std::u16string_view kPrice1Change = u"Ár - 1 változása összesen:";
// This and the next two texts caption one search for each kind of line: material, other cost and
// income.
inline constexpr std::u16string_view kMaterialSearch = u"Anyag-alkatrész keresés:";
inline constexpr std::u16string_view kOtherCostSearch = u"Önköltség összetevő keresés:";
inline constexpr std::u16string_view kIncomeSearch = u"Jövedelem összetevő keresés:";

// The reports (UTF-8, as the report layer takes them).
inline constexpr std::string_view kSheetTitle = "Tárolt Kalkuláció Adatai";
// Heads both lists; kFullList or kSimpleList goes with it to tell them apart.
inline constexpr std::string_view kListTitle = "Kalkulációs Adatok Listája";
inline constexpr std::string_view kFullList = "Teljes Lista";
inline constexpr std::string_view kSimpleList = "Egyszerűsített Lista";
inline constexpr std::string_view kArticle = "Cikkszám:";
inline constexpr std::string_view kCode = "Kódszám:";
inline constexpr std::string_view kType = "Típus:";
inline constexpr std::string_view kName = "Megnevezés:";
// The colon form, printed in front of the product's value; kColUnit is the same wording without a
// colon, for the column titles.
inline constexpr std::string_view kUnitShort = "Menny. egys.:";
inline constexpr std::string_view kOtherAShort = "Egyéb-A:";
inline constexpr std::string_view kMaterialBlock = "Felhasznált anyag - alkatrész:";
inline constexpr std::string_view kOtherCostBlock = "Egyéb költség összetevők::";
inline constexpr std::string_view kIncomeBlock = "Jövedelem összetevők::";
inline constexpr std::string_view kColArticle = "Cikkszám";
// Takes the place of kColArticle as the first column of the cost and income blocks, whose lines
// are shown by K_AZON instead of K_CIKKSZ.
inline constexpr std::string_view kColIdentifier = "Azonosító";
inline constexpr std::string_view kColName = "Megnevezés";
inline constexpr std::string_view kColUnit = "Menny. egys.";
inline constexpr std::string_view kColUnitPrice = "Egys. ár";
inline constexpr std::string_view kColQuantity = "Fh. menny.";
inline constexpr std::string_view kColValue = "Felh. érték";
// Stands in the fifth column of the income block, where the other two blocks have kColQuantity.
inline constexpr std::string_view kColPercent = "Önk. - %";
// The report puts the value 60 to the right of this caption's start, so a longer text could run
// into it.
inline constexpr std::string_view kMaterialTotal = "Összes anyag - alkatrész költség:";
// Has less room than the other totals: it starts at 100 and its value at 142.
inline constexpr std::string_view kOtherCostTotal = "Összes egyéb költség:";
inline constexpr std::string_view kSelfCostTotal = "Összes költség:";
inline constexpr std::string_view kIncomeTotal = "Jövedelem összetevők: összesen:";
inline constexpr std::string_view kCalculatedPrice = "Kalkulált ár:";
// The three price captions share one row, each with 14 between its start and its value, so they
// must stay this short.
inline constexpr std::string_view kPrice1 = "Ár - 1:";
inline constexpr std::string_view kPrice2 = "Ár - 2:";
inline constexpr std::string_view kPrice3 = "Ár - 3:";
inline constexpr std::string_view kCalcDate = "Kalkuláció dátuma:";

}  // namespace app::stored_texts
