// The Hungarian captions, labels, hints and messages of the new-calculation
// window and its line windows, verbatim as the user sees them.
#pragma once

#include <string_view>

namespace app::calculation_texts {

using T = std::u16string_view;

// Holds wording as compile-time constants, each a view onto a UTF-16 literal, grouped by the step
// of the work in which it appears: searching a product, handling lines, storing, then the line
// windows. The literals live as long as the program, so a view can be passed on or kept without a
// copy. Because the constants are inline, several source files can include them and share one
// definition. Some texts occur under two names, so a change of wording may have to be made twice.
inline constexpr T kCaptionAttention = u"Figyelem:";
// The first three refusals of a line window's "Tárol" have no colon.
inline constexpr T kCaptionAttentionBare = u"Figyelem";
inline constexpr T kCaptionProcedure = u"Eljárás:";
inline constexpr T kSearchError = u"Hiba történt !!!";

// ---- the new-calculation window -----------------------------------------------------------

inline constexpr T kForm16Caption = u"Termék árának kalkulálása:";
inline constexpr T kCalculationCount = u"Tárolt kalkulációk száma";
inline constexpr T kStore = u"Tárol";
inline constexpr T kStoreHint = u"Megadott adatok tárolása !";
inline constexpr T kDiscard = u"Elvet";
inline constexpr T kDiscardHint = u"Megadott adatok elvetése !";
inline constexpr T kFinish = u"Befejezés";
inline constexpr T kFinishHint = u"Befejezés !";
inline constexpr T kSearchFieldHint = u"Termék keresés erre a mezőre !";
inline constexpr T kSearchTextHint = u"Keresendő termék azonosító !";
// The three search field names repeat the column titles kArticleNumber, kCodeNumber and kName
// further down word for word. They are separate constants, so rewording a title leaves the search
// field as it was.
inline constexpr T kSearchByNumber = u"Cikkszám";
inline constexpr T kSearchByCode = u"Kódszám";
inline constexpr T kSearchByName = u"Megnevezés";
// The bar splits a hint in two, as in VCL hints: the short text stands before it and the long text
// after it. Here the halves differ only in the closing exclamation mark, so a new wording has to
// go into both.
inline constexpr T kProductGridHint = u"Dupla klikk: Termék kiválasztása|Dupla klikk: Termék kiválasztása !";

// Column titles and labels.
inline constexpr T kArticleNumber = u"Cikkszám";
inline constexpr T kCodeNumber = u"Kódszám";
inline constexpr T kProductName = u"Termék név";
inline constexpr T kType = u"Típus";
// The short forms abbreviate a text that also exists in full: this one is "Menny. egys." where
// kUnit has "Menny. egység", and kUnitPriceShort relates to kUnitPrice in the same way.
inline constexpr T kUnitShort = u"Menny. egys.";
inline constexpr T kUnit = u"Menny. egység";
inline constexpr T kName = u"Megnevezés";
inline constexpr T kIdentifier = u"Azonosító";
inline constexpr T kOtherA = u"Egyéb - A";
inline constexpr T kOtherB = u"Egyéb - B";
inline constexpr T kOther = u"Egyéb";
inline constexpr T kUnitPriceShort = u"Egys. ár";
inline constexpr T kUnitPrice = u"Egység ár";
inline constexpr T kUsedQuantityShort = u"Felh. menny.";
inline constexpr T kUsedValueShort = u"Felh. érték";
inline constexpr T kSelfCostPercentShort = u"Önk. %";

inline constexpr T kMaterialLines = u"Felhasznált anyag - alkatrész:";
inline constexpr T kOtherCostLines = u"Egyéb költség összetevők:";
inline constexpr T kIncomeLines = u"Jövedelem összetevők:";

inline constexpr T kAdd = u"Hozzáad";
inline constexpr T kModify = u"Módosít";
inline constexpr T kDelete = u"Töröl";
inline constexpr T kMaterialAddHint = u"Felhasznált anyag - alkatrész hozzáadása !";
inline constexpr T kMaterialModifyHint = u"Felhasznált anyag - alkatrész módosítása !";
inline constexpr T kMaterialDeleteHint = u"Felhasznált anyag - alkatrész törlése !";
inline constexpr T kOtherCostAddHint = u"Egyéb költség összetevők hozzáadása !";
inline constexpr T kOtherCostModifyHint = u"Egyéb költség összetevők módosítása !";
inline constexpr T kOtherCostDeleteHint = u"Egyéb költség összetevők törlése !";
inline constexpr T kIncomeAddHint = u"Jövedelem összetevők hozzáadása !";
inline constexpr T kIncomeModifyHint = u"Jövedelem összetevők módosítása !";
inline constexpr T kIncomeDeleteHint = u"Jövedelem összetevők törlése !";

inline constexpr T kMaterialTotal = u"Összes anyag - alkatrész költség:";
inline constexpr T kOtherCostTotal = u"Összes egyéb költség:";
inline constexpr T kSelfCostTotal = u"Összes költség:";
inline constexpr T kIncomeTotal = u"Jövedelem összetevők összesen:";
// Same text as kIncomeLines, the heading of the income lines, but under its own name; kIncomeTotal
// is the longer wording that says "összesen".
inline constexpr T kIncomeSummary = u"Jövedelem összetevők:";
// The row labels end in a colon, while kPrice1 and kPrice2 below carry the same words without it,
// so the two sets are not interchangeable.
inline constexpr T kPrice1Row = u"Ár - 1:";
inline constexpr T kPrice2Row = u"Ár - 2:";
inline constexpr T kPrice3Row = u"Ár - 3:";
inline constexpr T kPrice1 = u"Ár - 1";
inline constexpr T kPrice2 = u"Ár - 2";
inline constexpr T kEquals = u"=";

// Product search.
inline constexpr T kNoSearchField = u"Nincs kiválasztva a keresés tárgya !!!";
inline constexpr T kBadSearchField = u"Hibás a keresés tárgya !!!";
inline constexpr T kProductSearchCaption = u"Termék keresése:";

// Line buttons.
inline constexpr T kNoMaterialLine = u"Nincs rögzítve felhasznált anyag - alkatrész !!!";
inline constexpr T kNoOtherCostLine = u"Nincs rögzítve egyéb költség összetevő !!!";
inline constexpr T kNoIncomeLine = u"Nincs rögzítve jövedelem összetevő !!!";
inline constexpr T kMaterialNotFound = u"Nem található az anyag-alkatrész !!!";
inline constexpr T kOtherCostNotFound = u"Nem található az egyéb költség összetevő !!!";
inline constexpr T kIncomeNotFound = u"Nem található a jövedelem összetevő !";
inline constexpr T kMaterialSearchCaption = u"Anyag-alkatrész keresése:";
inline constexpr T kSelfCostSearchCaption = u"Önköltség összetevő keresése:";
inline constexpr T kIncomeSearchCaption = u"Jövedelem összetevő keresése:";
inline constexpr T kUnitUnknown = u"Nem állapítható meg az összetevő mértékegysége !!!";

// Deleting a line: the question's lines and the reports.
inline constexpr T kLineNumber = u"Cikkszám : ";
inline constexpr T kLineIdentifier = u"Azonosító : ";
inline constexpr T kLineName = u"Megnevezés : ";
inline constexpr T kLinePercent = u"Önköltség % : ";
inline constexpr T kLineValue = u"Felh. érték : ";
inline constexpr T kSureToDelete = u"Biztosan törölhető ?";
inline constexpr T kMaterialLineDeleted = u"Felhasznált anyag - alkatrész törlésre került !";
inline constexpr T kOtherCostLineDeleted = u"Egyéb költség összetevő törlésre került !";
inline constexpr T kIncomeLineDeleted = u"Jövedelem összetevő törlésre került !";

// Storing.
inline constexpr T kNoProductNumber = u"Nincs megadva a termék / szolgáltatás cikkszáma (nincs kiválasztva) !";
inline constexpr T kNoProductName = u"Nincs megadva a termék / szolgáltatás megnevezése (nincs kiválasztva) !";
inline constexpr T kNoProductUnit = u"Nincs megadva a termék / szolgáltatás menny. egysége (nincs kiválasztva) !";
inline constexpr T kNoPrice1 = u"Nincs megadva az I. ár adat !";
inline constexpr T kCalculationSearchCaption = u"Kalkuláció keresés:";
// A match by article number is a plain statement with nothing to answer.
inline constexpr T kNumberHasCalculation =
    u"Ennek a terméknek / szolgáltatásnak van már kalkulációja (cikkszám alapján) !";
// A match by name ends in a question, whether to store anyway, so it needs a dialog that offers a
// yes or no answer. Two products may share a name, which makes this match weaker than one by
// article number.
inline constexpr T kNameHasCalculation =
    u"Ennek a terméknek / szolgáltatásnak van már kalkulációja (név alapján) ! Biztosan tároljuk ?";
// Differs from kProductSearchCaption by one ending, "keresés" against "keresése", so the two
// captions are distinct texts despite looking alike.
inline constexpr T kProductStoreSearchCaption = u"Termék keresés:";
inline constexpr T kCalculationStored = u"Az adatok tárolása rendben megtörtént !";

// ---- the line windows ---------------------------------------------------------------------

inline constexpr T kForm18Caption = u"Felhasznált anyag-alkatrész rögzítése:";
inline constexpr T kForm19Caption = u"Egyéb költség összetevők rögzítése:";
inline constexpr T kForm21Caption = u"Jövedelem összetevők rögzítése:";
inline constexpr T kForm23Caption = u"Felhasznált anyag-alkatrész módosítása:";
inline constexpr T kForm24Caption = u"Egyéb költség összetevők módosítása:";
inline constexpr T kForm25Caption = u"Jövedelem összetevők módosítása:";

inline constexpr T kStoredRecordCount = u"Tárolt rek. száma";
// A single letter as the caption; the hints below spell it out as "Felvétel" before the bar and
// say after it what is being entered.
inline constexpr T kEntryButton = u"F";
inline constexpr T kMaterialEntryHint = u"Felvétel|Anyag - alkatrész felvétele !";
inline constexpr T kOtherCostEntryHint = u"Felvétel|Egyéb költség összetevők felvétele !";
inline constexpr T kIncomeEntryHint = u"Felvétel|Jövedelem összetevők felvétele !";
inline constexpr T kMaterialLineStoreHint = u"Anyag-alkatrész rögzítése a kalkulációhoz !";
inline constexpr T kOtherCostLineStoreHint = u"Egyéb költség összetevő rögzítése a kalkulációhoz !";
inline constexpr T kIncomeLineStoreHint = u"Jövedelem összetevő rögzítése a kalkulációhoz !";
inline constexpr T kNumberSearchHint = u"Keresendő cikkszám !";
inline constexpr T kNameSearchHint = u"Keresendő megnevezés !";
inline constexpr T kMaterialGridHint =
    u"Dupla klikk: Anyag alkatrész normál módú megtekintése|Dupla klikk: Anyag alkatrész normál módú megtekintése !";
// The compiler joins adjacent literals without adding anything, so the space before the closing
// quote matters: "normál " and "módú" become "normál módú", and without it they would read
// "normálmódú". The same holds for the break in kIncomeGridHint.
inline constexpr T kOtherCostGridHint =
    u"Dupla klikk: Egyéb költség összetevő normál módú megtekintése|Dupla klikk: Egyéb költség összetevő normál "
    u"módú megtekintése !";
inline constexpr T kIncomeGridHint =
    u"Dupla klikk: Jövedelem összetevő normál módú megtekintése|Dupla klikk: Jövedelem összetevő normál módú "
    u"megtekintése !";
inline constexpr T kUsedQuantity = u"Felhasznált menny.";
inline constexpr T kUsedValue = u"Felhasznált érték";
inline constexpr T kSelfCostPercent = u"Önköltség %-a:";

// Quantity and value each have two messages, "Hibás" for an entry that is there but invalid and
// "Nincs megadva" for one that was not given. They are not listed in pairs: the counterpart of
// this one is kNoQuantity, two lines down.
inline constexpr T kBadQuantity = u"Hibás a felhasznált mennyiség adat !!!";
inline constexpr T kNoValue = u"Nincs megadva a felhasznált érték !!!";
inline constexpr T kNoQuantity = u"Nincs megadva a felhasznált mennyiség !!!";
inline constexpr T kBadValue = u"Hibás a felhasznált érték adat !!!";
inline constexpr T kLineStored = u"Adatok tárolása megtörtént !";

inline constexpr T kNoMaterialChosen = u"Nincs kiválasztva anyag-alkatrész !!!";
inline constexpr T kMaterialNameSearchCaption = u"Anyag - Alkatrész keresés:";
// The addition in brackets says that the lookup went by name, which sets this text apart from
// kMaterialNotFound, where the basis of the search is not mentioned.
inline constexpr T kMaterialNameNotFound = u"Nem található az anyag-alkatrész (név alapján) !!!";

inline constexpr T kNoOtherCostChosen = u"Nincs kiválasztva egyéb költség összetevő !!!";
inline constexpr T kOtherCostSearchCaption = u"Egyéb költség összetevő keresése:";
inline constexpr T kOtherCostNameSearchCaption = u"Egyéb költség összetevők keresés:";
inline constexpr T kOtherCostNameNotFound = u"Nem található az egyéb költség összetevő (név alapján) !!!";

inline constexpr T kNoIncomeChosen = u"Nincs kiválasztva a jövedelem összetevő !!!";
inline constexpr T kIncomeNameSearchCaption = u"Jövedelem összetevő keresés:";
inline constexpr T kIncomeNameNotFound = u"Nem található a jövedelem összetevő (név alapján) !!!";
// The self-cost percentage has three refusals: not given, invalid, and too large.
inline constexpr T kNoPercent = u"Nincs megadva az önköltség %-os értéke !!!";
inline constexpr T kBadPercent = u"Hibás az önköltség %-os értéke !!!";
// The text names no limit, so it stays correct whatever maximum the check applies.
inline constexpr T kPercentTooLarge = u"Az önköltség %-os értéke túl nagy !!!";

}  // namespace app::calculation_texts
