// The Hungarian captions, labels, hints and messages of the deadline diary,
// verbatim as the user sees them.
#pragma once

#include <string_view>

namespace app::diary_texts {

using T = std::u16string_view;

// Holds the diary's wording as compile-time UTF-16 views, so that its windows, period lists and
// entry sheet take their texts from one place. A view owns nothing: it points at a literal that
// lives as long as the program, and code that needs an owned text copies it, as ShowPeriod does
// for its message box. The entry sheet converts its texts to UTF-8 first. The period texts are
// reached through PeriodTexts, the sheet's texts directly by name.
inline constexpr T kCaptionAttention = u"Figyelem:";
inline constexpr T kCaptionProcedure = u"Eljárás:";
inline constexpr T kSearchFailed = u"Hiba történt !!!";
inline constexpr T kNameDaySearchCaption = u"Névnap keresés:";
inline constexpr T kTextSearchCaption = u"Határidő napló keresés:";

// Window captions.
inline constexpr T kForm173Caption = u"Határidő napló szerinti aktuális feladatok:";
inline constexpr T kForm174Caption = u"Határidő napló bejegyzések áttekintése:";
inline constexpr T kForm176Caption = u"Határidő napló karbantartás:";
inline constexpr T kForm177Caption = u"Határidő napló bejegyzések felvétele:";
inline constexpr T kForm178Caption = u"Határidő napló bejegyzések módosítása:";
inline constexpr T kForm179Caption = u"Határidő napló bejegyzések törlése:";
inline constexpr T kForm180Caption = u"Naplóbejegyzés keresés (szöveg szerint):";

// The period lists: the count labels of the list window and the messages
// when nothing is due.
inline constexpr T kTodayLabel = u"Mai napra szóló határidő napló bejegyzések száma";
inline constexpr T kTodayNone = u"Mai napra nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!";
inline constexpr T kWeekLabel = u"Erre a hétre szóló határidő napló bejegyzések száma";
inline constexpr T kWeekNone = u"Erre a hétre nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!";
inline constexpr T kMonthLabel = u"Erre a hónapra szóló határidő napló bejegyzések száma";
inline constexpr T kMonthNone =
    u"Erre a hónapra nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!";
inline constexpr T kYearLabel = u"Erre az évre szóló határidő napló bejegyzések száma";
inline constexpr T kYearNone = u"Erre az évre nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!";
inline constexpr T kOverdueLabel = u"Lejárt határidő napló bejegyzések száma";
// The message speaks of this year because the overdue period starts on 1 January of the current
// year, not at the oldest entry.
inline constexpr T kOverdueNone =
    u"Nincs erre az évre bejegyzett, és a mai napig el nem végzett (lejárt) határidő !!!";

// Grid titles and labels.
inline constexpr T kDate = u"Dátum";
inline constexpr T kTime = u"Időpont";
inline constexpr T kTimeShort = u"Időp.";
inline constexpr T kText = u"Szöveg";
inline constexpr T kListHint = u"Dupla klikk: Kiválasztott naplóbejegyzés adatainak megtekintése";
inline constexpr T kEntryCount = u"Naplóbejegyzések száma";
// The entry sheet prints this and the next three labels in front of the date, time, text and
// description.
inline constexpr T kDateLabel = u"Dátum:";
inline constexpr T kTimeLabel = u"Időpont:";
inline constexpr T kTextLabel = u"Szöveg:";
inline constexpr T kDescriptionLabel = u"Leírás:";
inline constexpr T kDayEntries = u"Napi bejegyzések:";
inline constexpr T kNameDay = u"Névnap:";
inline constexpr T kMeaning = u"Jelentés:";
inline constexpr T kUnknown = u"Nem ismert";
inline constexpr T kCalendarHint = u"Aktuális dátum kiválasztása !";
inline constexpr T kSearchHint = u"Keresendő szöveg megadása !";
inline constexpr T kSearchLabel = u"Keresendő szöveg:";

// Buttons and their hints.
inline constexpr T kFinish = u"Befejezés";
// The bar splits the hint in two: a short name before it and a full sentence after it. Keep it
// when rewording.
inline constexpr T kPrintHint = u"Nyomtatás|Adatok nyomtatása !";
inline constexpr T kNewItem = u"Új tétel";
inline constexpr T kNewItemHint = u"Új bejegyzés felvétele az aktuális napra !";
inline constexpr T kModify = u"Módosítás";
inline constexpr T kModifyHint = u"Kiválasztott napi bejegyzés módosítása !";
inline constexpr T kDelete = u"Törlés";
inline constexpr T kDeleteHint = u"Kiválasztott napi bejegyzés törlése !";
inline constexpr T kDone = u"OK";
inline constexpr T kDoneHint = u"Kiválasztott napi bejegyzés elintézettként megjelölése !";
inline constexpr T kStore = u"Tárol";
inline constexpr T kDiscard = u"Elvet";
inline constexpr T kErase = u"Töröl";
inline constexpr T kView = u"Megtekint";

// Messages of the maintenance and entry windows.
inline constexpr T kNoEntryForDay = u"Eljárás nem hajtható végre (nincs bejegyzés az aktuális napra) !!!";
inline constexpr T kAlreadyDone = u"A kiválasztott bejegyzés már meg van jelölve elintézettként !!!";
inline constexpr T kMarkedDone = u"Kiválasztott bejegyzés elintézettként megjelölve !";
inline constexpr T kTimeRequired = u"Az időpont megadása kötelező !!!";
// The pattern oo:pp means hours and minutes, two digits each, as in 08:30.
inline constexpr T kTimeMalformed = u"Hibás az időpont formátuma (helyes formátum: oo:pp) !!!";
inline constexpr T kTextRequired = u"A bejegyzéshez szöveg megadása kötelező !!!";
inline constexpr T kModified = u"Adatok módosítása rendben megtörtént !!!";
inline constexpr T kDeleted = u"A napló bejegyzés törlése megtörtént !";

// The entry sheet.
inline constexpr T kSheetTitle = u"Tárolt határidő napló bejegyzés";
inline constexpr T kSheetDone = u"OK:";
// Starts with a full stop because it is printed directly after the page number, giving "1. oldal".
inline constexpr T kSheetPage = u". oldal";
inline constexpr T kSheetFooter1 = u"Quendaril Program - termékek és szolgáltatások árkalkulációja";
inline constexpr T kSheetFooter2 = u"Készítette a Quendaril program fejlesztője - www.quendaril.example";

}  // namespace app::diary_texts
