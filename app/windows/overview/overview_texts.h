// The Hungarian captions, hints, report texts and messages of the overview
// windows, the record sheets and lists, and the filter dialogs, verbatim as
// the user sees them. Field labels shared with the entry windows live in
// masterdata_texts.h.
#pragma once

#include <string_view>

namespace app::overview_texts {

using T = std::u16string_view;

// Overview window captions.
inline constexpr T kForm40Caption = u"Termék / szolgáltatás adatok áttekintése:";
// The tabular windows' captions in this group end in "Táblázatos:" (in table form), which is how
// the user tells the two kinds of window of one table apart. Keep that ending when the wording
// before it changes.
inline constexpr T kForm41Caption = u"Termék / szolgáltatás adatok áttekintése - Táblázatos:";
inline constexpr T kForm44Caption = u"Anyag - Alkatrész adatok áttekintése:";
inline constexpr T kForm45Caption = u"Anyag - alkatrész adatok áttekintése - Táblázatos:";
inline constexpr T kForm49Caption = u"Egyéb önköltség összetevők áttekintése:";
inline constexpr T kForm50Caption = u"Egyéb önköltség összetevők áttekintése - Táblázatos:";
inline constexpr T kForm53Caption = u"Jövedelem összetevők áttekintése:";
inline constexpr T kForm54Caption = u"Jövedelem összetevők áttekintése - Táblázatos:";

// Count captions.
inline constexpr T kProductCount = u"Tárolt termékek száma";
// Names products and services together, while kProductCount names products alone, so the two are
// not interchangeable even though both start with "Tárolt termékek".
inline constexpr T kProductServiceCount = u"Tárolt termékek / szolgáltatások száma";
inline constexpr T kRecordCount = u"Tárolt rekordok száma";
inline constexpr T kMaterialCount = u"Tárolt anyag - alkatrész rekordok száma";

// Buttons and hints of the overview windows.
inline constexpr T kFinish = u"Befejezés";
// A hint without a bar serves as both the short and the long text under the VCL hint convention,
// unlike the two-part hints below.
inline constexpr T kFinishHint = u"Befejezés !";
inline constexpr T kNormal = u"Normál";
inline constexpr T kView = u"Megtekint";
inline constexpr T kNormalHint = u"Adatrekord megtekintése normál formában !";
// In the VCL convention the text before the bar is the short hint that pops up and the text after
// it is the long one, usually for a status line. Here "Nyomtatás" is short and "Adatok nyomtatása
// !" long. A second bar or a lost one would change what appears where.
inline constexpr T kPrintHint = u"Nyomtatás|Adatok nyomtatása !";
inline constexpr T kFilterHint = u"Szűrés|Megjelenítendő adatrekordok körének szűrése !";
// The grid hints share the short half "Dupla klikk: Megtekintés" and differ in the long half,
// which names the kind of record a double click opens.
inline constexpr T kForm41GridHint =
    u"Dupla klikk: Megtekintés|Dupla klikk: Termék / szolgáltatás adatainak megtekintése normál formában !";
inline constexpr T kForm45GridHint = u"Dupla klikk: Megtekintés|Dupla klikk: Anyag - alkatrész adatainak megtekintése !";
inline constexpr T kForm50GridHint =
    u"Dupla klikk: Megtekintés|Dupla klikk: Egyéb önköltség összetevő adatainak megtekintése !";
inline constexpr T kForm54GridHint = u"Dupla klikk: Megtekintés|Dupla klikk: Jövedelem összetevő adatainak megtekintése !";

// Labels and grid titles not shared with the entry windows.
inline constexpr T kProductServiceTitle = u"Term. / Szolg.";
inline constexpr T kMaterialPartTitle = u"Anyag / alk.";
inline constexpr T kUnitPriceTitle = u"Egység ár";

// Record sheets and lists (UTF-8: the report layer's text).
inline constexpr std::string_view kProductSheetTitle = "Tárolt Termék / Szolgáltatás Adatai";
// These are narrow literals, so they hold UTF-8 only while the compiler's execution character set
// is UTF-8. They cannot be passed where the UTF-16 type T is expected without a conversion.
inline constexpr std::string_view kMaterialSheetTitle = "Tárolt Anyag - Alkatrész Adatai";
inline constexpr std::string_view kOtherCostSheetTitle = "Tárolt Egyéb Önköltség Összetevő Adatai";
inline constexpr std::string_view kIncomeSheetTitle = "Tárolt Jövedelem Összetevő Adatai";
inline constexpr std::string_view kProductListTitle = "Tárolt Termék / Szolgáltatás Adatok Listája";
inline constexpr std::string_view kMaterialListTitle = "Anyag - Alkatrész Adatok Listája";
inline constexpr std::string_view kOtherCostListTitle = "Egyéb Önköltség Összetevő Adatok Listája";
inline constexpr std::string_view kIncomeListTitle = "Jövedelem Összetevő Adatok Listája";
inline constexpr std::string_view kSimpleList = "Egyszerűsített Lista";
inline constexpr std::string_view kFullList = "Teljes Lista";
inline constexpr std::string_view kProgramText = "Termék / Szolgáltatás Quendaril Program";
// Starts with the full stop because Hungarian writes an ordinal that way: a page number put
// directly before it, such as 3, reads "3. oldal". A space added in front would split the number
// from its stop.
inline constexpr std::string_view kPageLabel = ". oldal";

// The sheet labels carry their own colon, so code that places them must not add one. The filter
// dialogs' field captions further down have none.
inline constexpr std::string_view kSheetArticle = "Cikkszám:";
inline constexpr std::string_view kSheetCode = "Kódszám:";
inline constexpr std::string_view kSheetType = "Típus:";
inline constexpr std::string_view kSheetProductFlag = "T / Sz:";
inline constexpr std::string_view kSheetName = "Megnevezés:";
inline constexpr std::string_view kSheetUnit = "Menny. egys.:";
inline constexpr std::string_view kSheetVat = "ÁFA - %:";
inline constexpr std::string_view kSheetOtherA = "Egyéb - A:";
inline constexpr std::string_view kSheetOtherB = "Egyéb - B:";
// Sizes here count bytes, not letters: "Ár - 1:" has 7 characters but size() gives 8, because the
// accented capital takes two bytes in UTF-8. Do not derive a printed width or a column position
// from size().
inline constexpr std::string_view kSheetPrice1 = "Ár - 1:";
inline constexpr std::string_view kSheetPrice2 = "Ár - 2:";
inline constexpr std::string_view kSheetPrice3 = "Ár - 3:";
inline constexpr std::string_view kSheetCalcDate = "Kalkuláció dátuma:";
inline constexpr std::string_view kSheetDescription = "Leírás:";
inline constexpr std::string_view kSheetUnitPrice = "Egységár:";
inline constexpr std::string_view kSheetMaterialFlag = "Anyag / Alkatrész:";
inline constexpr std::string_view kSheetIdentifier = "Azonosító:";
inline constexpr std::string_view kSheetOther = "Egyéb:";
inline constexpr std::string_view kSheetAmount = "Összeg:";
inline constexpr std::string_view kSheetPercent = "Önköltség - %:";

// Filter dialogs.
inline constexpr T kForm65Caption = u"Termék / szolgáltatás adatok szűrése:";
inline constexpr T kForm66Caption = u"Anyag - alkatrész adatok szűrése:";
inline constexpr T kForm67Caption = u"Egyéb önköltség összetevő adatok szűrése:";
inline constexpr T kForm68Caption = u"Jövedelem összetevő adatok szűrése:";
inline constexpr T kForm69Caption = u"Kalkulációs adatok szűrése:";
inline constexpr T kFilterHeading = u"Szűrés";
// The two states of a filter, on and off; they are full words to be shown, not values to be
// parsed.
inline constexpr T kFilterOn = u"Bekapcsolva";
inline constexpr T kFilterOff = u"Kikapcsolva";
inline constexpr T kApply = u"Beállít";
inline constexpr T kApplyHint = u"Megadott szűrési feltétel beállítása !";
inline constexpr T kReset = u"Alaphelyzet";
inline constexpr T kResetHint = u"Szűrési beállítások elvetése !";
// The spaces at both ends belong to the text: they keep the words clear of a frame line drawn on
// either side of the caption. Trimming them would let the line touch the letters.
inline constexpr T kConditionFrame = u" Szűrési feltétel ";
inline constexpr T kRow1 = u"1.";
inline constexpr T kRow2 = u"2.";
inline constexpr T kRow3 = u"3.";
inline constexpr T kBadCondition = u"Hibás a szűrési feltétel !!!";
inline constexpr T kFilterCaption = u"Szűrő beállítása:";
// The array's bound is deduced, so a new entry also changes the length seen by code that loops
// over it. Anything that picks an operator by position depends on this order: index 0 is "<" and
// index 5 is "<>", meaning not equal.
inline constexpr T kComparisons[] = {u"<", u">", u"=", u"<=", u">=", u"<>"};
// English operator words, unlike the Hungarian texts around them, so they must not be translated
// along with the captions. Xor holds when exactly one of two conditions is true: true with false
// gives true, true with true gives false.
inline constexpr T kConnectives[] = {u"And", u"Or", u"Xor"};

// Field captions of the filter dialogs.
inline constexpr T kFilterProductFlag = u"Term. / Szolg.";
// Shorter than kSheetMaterialFlag, which spells out "Alkatrész", and without its colon. The
// dialogs' captions are separate constants, so rewording one leaves the sheets and grids
// unchanged.
inline constexpr T kFilterMaterialFlag = u"Anyag / Alkatr.";
inline constexpr T kFilterUnitShort = u"Menny. egys.";
inline constexpr T kFilterAmount = u"Egys. össz.";
inline constexpr T kFilterPercent = u"Önköltség - %";
inline constexpr T kFilterMaterialCost = u"Össz. anyagkölts.";
inline constexpr T kFilterOtherCost = u"Össz. egyéb költs.";
inline constexpr T kFilterTotalCost = u"Össz. költség";
inline constexpr T kFilterIncome = u"Össz. jöv. összetev.";

}  // namespace app::overview_texts
