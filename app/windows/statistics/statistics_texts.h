// The captions, titles and messages of the statistics windows.
#pragma once

#include <string_view>

namespace app::statistics_texts {

using T = std::u16string_view;

// Gathers the Hungarian wording of the statistics windows as compile-time string views. The views
// point to literals and own nothing; a caller that needs an owning string builds one, as TForm76
// does for its button captions and hints. A name with a form number carries the wording of that
// window, while the unnumbered ones are phrased neutrally enough to be shared. Spaces, leading and
// doubled ones included, are part of the text.
inline constexpr T kFinish = u"Befejezés";
inline constexpr T kFinishHint = u"Befejezés !";
inline constexpr T kMake = u"Elkészít";
inline constexpr T kError = u"Hiba:";
inline constexpr T kStored = u"Tárolva";
// Amount and date runs have separate hints because the sentence names the kind of category:
// amounts here, dates in the next one.
inline constexpr T kAmountRunHint = u"Megadott összegkategóriák szerinti statisztika elkészítése !";
inline constexpr T kDateRunHint = u"Megadott dátum kategóriák szerinti statisztika elkészítése !";

// Range categories: the refusals by the member's noun.
inline constexpr T kPriceNothing = u"Nincs megadva árkategória !!!";
// The wording asks for both the lower and the upper value, so a half-filled category is not an
// open-ended range.
inline constexpr T kPriceOneMissing = u"Az árkategória alsó és felső értékét is meg kell adni !!!";
// The wording rules out only a lower value greater than the upper: 500 to 100 fits this refusal,
// 100 to 100 does not.
inline constexpr T kPriceLowerAbove = u"Az árkategória alsó értéke nem lehet nagyobb mint a felső érték !!!";
// Each noun has three refusals in the field order of TRangeMessages: nothing entered, one bound
// missing, lower above upper. There are six nouns for thirteen members, so a changed text can show
// up in more than one set-up window.
inline constexpr T kDateNothing = u"Nincs megadva dátum kategória !!!";
inline constexpr T kDateOneMissing = u"A dátum kategória alsó és felső értékét is meg kell adni !!!";
inline constexpr T kDateLowerAbove = u"A dátum kategória alsó értéke nem lehet nagyobb mint a felső érték !!!";
inline constexpr T kAmountNothing = u"Nincs megadva összeg kategória !!!";
inline constexpr T kAmountOneMissing = u"Az összeg kategória alsó és felső értékét is meg kell adni !!!";
inline constexpr T kAmountLowerAbove = u"Az összeg kategória alsó értéke nem lehet nagyobb mint a felső érték !!!";
// The cost nouns from here on are the ones TForm76 shows as well: material and parts cost for
// OANYAGALK, other cost for OEGYEBK, total cost for OSSZKOLTS.
inline constexpr T kMaterialNothing = u"Nincs megadva anyag - alkatrész költség kategória !!!";
inline constexpr T kMaterialOneMissing =
    u"Az anyag - alkatrész költség kategória alsó és felső értékét is meg kell adni !!!";
inline constexpr T kMaterialLowerAbove =
    u"Az anyag - alkatrész költség kategória alsó értéke nem lehet nagyobb mint a felső érték !!!";
inline constexpr T kOtherNothing = u"Nincs megadva egyéb költség költség kategória !!!";
inline constexpr T kOtherOneMissing = u"Az egyéb költség költség kategória alsó és felső értékét is meg kell adni !!!";
inline constexpr T kOtherLowerAbove =
    u"Az egyéb költség költség kategória alsó értéke nem lehet nagyobb mint a felső érték !!!";
inline constexpr T kTotalNothing = u"Nincs megadva összes költség kategória !!!";
inline constexpr T kTotalOneMissing = u"Az összes költség kategória alsó és felső értékét is meg kell adni !!!";
inline constexpr T kTotalLowerAbove =
    u"Az összes költség kategória alsó értéke nem lehet nagyobb mint a felső érték !!!";

// Range categories: captions and titles.
inline constexpr T kPriceSetup = u"Árkategóriák megadása:";
// Names no price number, so the same label suits the results for Ár-1, Ár-2 and Ár-3.
inline constexpr T kProductsByCategory = u"Árkategóriák szerint tárolt termékek száma";
// The price number stands in both the caption and the column title. The two have to agree with the
// field the member counts, or the window would present the counts of one price as those of
// another.
inline constexpr T kForm243Caption = u"Termék adatok megoszlása  - Ár-1 kategóriák szerint:";
inline constexpr T kForm243Column = u"Árkategória / Ár-1/";
inline constexpr T kForm84Caption = u"Termék adatok megoszlása  - Ár-2 kategóriák szerint:";
inline constexpr T kForm84Column = u"Árkategória / Ár-2/";
inline constexpr T kForm86Caption = u"Termék adatok megoszlása  - Ár-3 kategóriák szerint:";
inline constexpr T kForm86Column = u"Árkategória / Ár-3/";
inline constexpr T kForm238Caption = u" Dátumkategóriák megadása:";
inline constexpr T kForm239Caption = u"Termék adatok megoszlása  - Kalkuláció dátuma kategóriák szerint:";
inline constexpr T kForm239Label = u"Kalkuláció dátuma kategóriák szerint tárolt termékek száma";
// The only column title for calculation dates; the captions of Form239 and Form104 both speak of
// that date, one for products and one for calculations.
inline constexpr T kCalcDateColumn = u"Kalkuláció dátuma kategória";
// Set-up caption and column title say just "unit price"; whether materials and parts or other
// self-cost components are counted is told by the captions and labels of Form91 and Form95.
inline constexpr T kUnitPriceSetup = u"Egységár kategóriák megadása:";
inline constexpr T kUnitPriceColumn = u"Egységár kategória";
inline constexpr T kForm91Caption = u"Anyag - alk. adatok megoszlása  - Egységár kategóriák szerint:";
inline constexpr T kForm91Label = u"Egységár kategóriák szerint tárolt any. / alk. száma";
inline constexpr T kForm95Caption = u"Egyéb önk. összetevő adatok megoszlása  - Egységár kategóriák szerint:";
inline constexpr T kForm95Label = u"Egységár kategóriák szerint tárolt e. önk. össz. száma";
inline constexpr T kForm99Caption = u"Egység összeg kategóriák megadása:";
inline constexpr T kForm100Caption = u"Jövedelem összetevő adatok megoszlása  - Egység összeg kategóriák szerint:";
inline constexpr T kForm100Label = u"Egys. össz. kategóriák szerint tárolt jöv.. össz. száma";
inline constexpr T kForm100Column = u"Egység összeg kategória";
inline constexpr T kForm101Caption = u"Önköltség % kategóriák megadása:";
inline constexpr T kForm102Caption = u"Jövedelem összetevő adatok megoszlása  - Önköltség % kategóriák szerint:";
inline constexpr T kForm102Label = u"Önk. % kategóriák szerint tárolt jöv.. össz. száma";
inline constexpr T kForm102Column = u"Önköltség % kategória";
inline constexpr T kForm103Caption = u"Kalk. dátuma kategóriák megadása:";
inline constexpr T kForm104Caption = u"Kalkulációs adatok megoszlása  - Kalkuláció dátuma kategóriák szerint:";
inline constexpr T kForm104Label = u"Kalkuláció dátuma kategóriák szerint tárolt kalkulációk száma";
// The set-up captions shorten the cost names, with "ktg." for "költség"; the column titles of the
// result windows write them out.
inline constexpr T kForm105Caption = u"Any. - alk. ktg. kategóriák megadása:";
inline constexpr T kForm106Caption = u"Kalkulációs adatok megoszlása  - any. - alk. ktg. kategóriák szerint:";
inline constexpr T kForm106Label = u"Kategóriák szerint tárolt kalkulációk száma";
inline constexpr T kForm106Column = u"Összes anyag - alkatrészköltség  kategória";
inline constexpr T kForm107Caption = u"Egyéb ktg. kategóriák megadása:";
inline constexpr T kForm108Caption = u"Kalkulációs adatok megoszlása  - egyéb ktg. kategóriák szerint:";
inline constexpr T kForm108Label = u"Egyéb ktg. kategóriák szerint tárolt kalkulációk száma";
inline constexpr T kForm108Column = u"Összes egyéb költség  kategória";
inline constexpr T kForm109Caption = u"Összes ktg. kategóriák megadása:";
inline constexpr T kForm110Caption = u"Kalkulációs adatok megoszlása  - össz. ktg. kategóriák szerint:";
inline constexpr T kForm110Label = u"Össz. ktg. kategóriák szerint tárolt kalkulációk száma";
inline constexpr T kForm110Column = u"Összes költség  kategória";
inline constexpr T kForm111Caption = u"Jöv. összetev. kategóriák megadása:";
inline constexpr T kForm112Caption = u"Kalkulációs adatok megoszlása  - jöv. össz. kategóriák szerint:";
inline constexpr T kForm112Label = u"Jöv. össz. kategóriák szerint tárolt kalkulációk száma";
inline constexpr T kForm112Column = u"Jövedelem összetevő  kategória";

// The calculation summary.
inline constexpr T kForm76Caption = u"Összesített információk a kalkulációs adatokról:";
inline constexpr T kCollect = u"Adatgyűjtés";
inline constexpr T kCollectHint = u"Adatok összegyűjtése !";
// Stands before the record count of tbl_Kalk, which TForm76 writes again at each showing.
inline constexpr T kStoredCalculations = u"Tárolt kalkulációk száma";

}  // namespace app::statistics_texts
