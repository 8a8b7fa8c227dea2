// The Hungarian captions, hints, grid titles and messages of the search
// windows and the sort-order windows, verbatim as the user sees them. Field
// titles shared with the entry windows live in masterdata_texts.h.
#pragma once

#include <string_view>

namespace app::search_texts {

using T = std::u16string_view;

// Search windows: captions.
inline constexpr T kForm35Caption = u"Termék / szolgáltatás adatok keresése:";
inline constexpr T kForm36Caption = u"Anyag - alkatrész adatok keresése:";
inline constexpr T kForm37Caption = u"Egyéb önköltség összetevő adatok keresése:";
inline constexpr T kForm38Caption = u"Jövedelem összetevő adatok keresése:";
inline constexpr T kForm39Caption = u"Kalkuláció adatok keresése:";

// Count captions.
inline constexpr T kProductCount = u"Tárolt termékek / szolgáltatások száma";
// TSearchForm measures the count caption and moves the panel's buttons right when it does not fit,
// so a longer text needs no change to the layout.
inline constexpr T kMaterialCount = u"Tárolt anyag - alkatrész rekordok száma";
inline constexpr T kOtherCostCount = u"Tárolt önköltség összetevő rekordok száma";
inline constexpr T kIncomeCount = u"Tárolt jövedelem összetevő rekordok száma";
inline constexpr T kCalculationCount = u"Tárolt kalkulációk száma";

// "Megtekint" and its hints.
inline constexpr T kView = u"Megtekint";
inline constexpr T kProductViewHint = u"Termék / szolgáltatás adatok megtekintése !";
// Goes on the view button alone; the grid has its own hint below, because there a double click
// opens the view.
inline constexpr T kMaterialViewHint = u"Anyag - alkatrész adatok megtekintése !";
inline constexpr T kOtherCostViewHint = u"Egyéb önköltség összetevő adatok megtekintése !";
inline constexpr T kIncomeViewHint = u"Jövedelem összetevő adatok megtekintése !";
inline constexpr T kCalculationViewHint = u"Kalkuláció adatainak megtekintése !";

// The grids' hints.
inline constexpr T kProductGridHint =
    u"Dupla klikk: Megtekintés|Dupla klikk: Termék / szolgáltatás adatainak megtekintése !";
// The bar separates the short hint from the long one, as in the VCL. Both halves name the double
// click, since nothing else in the grid points to it.
inline constexpr T kMaterialGridHint = u"Dupla klikk: Megtekintés|Dupla klikk: Anyag - alkatrész adatainak megtekintése !";
inline constexpr T kOtherCostGridHint =
    u"Dupla klikk: Megtekintés|Dupla klikk: Egyéb önköltség összetevő adatainak megtekintése !";
inline constexpr T kIncomeGridHint = u"Dupla klikk: Megtekintés|Dupla klikk: Jövedelem összetevő adatainak megtekintése !";
// The three line grids of the calculation search take this hint as well, as MakeGrid gets the
// window's GridHint for them too.
inline constexpr T kCalculationGridHint = u"Dupla klikk: Megtekintés|Dupla klikk: Kalkuláció adatainak megtekintése !";

// The captions of "Hiba történt !!!" when a search fails.
inline constexpr T kProductSearchError = u"Termék / szolgáltatás keresése:";
// Reaches the user through EditChange, which passes it to Say together with the shared
// kSearchError.
inline constexpr T kMaterialSearchError = u"Anyag - alkatrész keresése:";
inline constexpr T kOtherCostSearchError = u"Egyéb önköltség összetevő keresése:";
inline constexpr T kIncomeSearchError = u"Jövedelem összetevő keresése:";
inline constexpr T kCalculationSearchError = u"Kalkuláció keresése:";
// Differs from the text above only in its small first letter. The name and date keys of the
// calculation search use this one, the article and code number keys the other, so merging them
// would change what the user sees.
inline constexpr T kCalculationSearchErrorLower = u"kalkuláció keresése:";

// Keys not named in masterdata_texts.h.
inline constexpr T kDateKey = u"Dátum";

// Grid titles not shared with the entry windows.
inline constexpr T kProductServiceTitle = u"Term. / Szolg.";
inline constexpr T kMaterialPartTitle = u"Anyag / alk.";
// Heads EGYSAR in the material and other-cost searches. The calculation's line grids head K_EGYSAR
// with kUnitPrice from masterdata_texts.h instead.
inline constexpr T kUnitPriceTitle = u"Egység ár";
inline constexpr T kUnitPricedTitle = u"Egységáras";
// Heads OSSZEG in the income search. kLineUnitAmountTitle below is a shorter text for K_EGYSOSSZ
// in the calculation's income lines, so the two are not interchangeable.
inline constexpr T kUnitAmountTitle = u"Egys. összeg";
inline constexpr T kPercentageTitle = u"Százalékos";
inline constexpr T kPercentTitle = u"Önk. száz.";
inline constexpr T kMaterialCostTitle = u"Anyag költség";
inline constexpr T kOtherCostTitle = u"Egyéb költség";
inline constexpr T kTotalCostTitle = u"Összes költség";
inline constexpr T kIncomeTitle = u"Jöv. összetev.";
// Shared by the material and the other-cost lines, which both show K_FH_MENNY in a column of 100
// pixels.
inline constexpr T kUsedQuantityTitle = u"Felh. menny.";
inline constexpr T kUsedValueTitle = u"Felh. érték";
inline constexpr T kLineUnitAmountTitle = u"Egys. össz.";
inline constexpr T kLinePercentTitle = u"Önkölts. %-a";
// The income lines show K_FH_OSSZ where the other two line grids show K_FH_ERT, hence a title of
// its own beside kUsedValueTitle.
inline constexpr T kUsedAmountTitle = u"Felh. összeg";

// The calculation search's detail headings.
inline constexpr T kMaterialLinesHeading = u"Felhasznált anyag - alkatrész:";
// The headings stand in bold over DBGrid2, DBGrid3 and DBGrid4, in the order of the details in
// kForm39Desc.
inline constexpr T kOtherCostLinesHeading = u"Egyéb költség összetevők:";
inline constexpr T kIncomeLinesHeading = u"Jövedelem összetevők:";

// Sort-order windows.
inline constexpr T kForm60Caption = u"Termék / szolgáltatás rendezettség:";
inline constexpr T kForm61Caption = u"Anyag - alkatrész rendezettség:";
inline constexpr T kForm62Caption = u"Egyéb önk. összetevő rendezettség:";
inline constexpr T kForm63Caption = u"Jövedelem összetevő rendezettség:";
inline constexpr T kForm64Caption = u"Kalkulációs adatok rendezettsége:";
inline constexpr T kApply = u"Beállít";
inline constexpr T kApplyHint = u"Kívánt rendezettség beállítása !";
inline constexpr T kCurrentOrder = u"Jelenlegi rendezettség:";
// The date order has three texts: this short one, the full one below and the one that "Beállít"
// writes. They are different strings, so a comparison with one does not match a label that shows
// another.
inline constexpr T kCalcDateKey = u"Kalk. dátuma";
inline constexpr T kCalcDateOrder = u"Kalkuláció dátuma";
// What "Beállít" writes for the date order (so spelt).
inline constexpr T kCalcDateOrderSet = u"Kalkuláció dáruma";

}  // namespace app::search_texts
