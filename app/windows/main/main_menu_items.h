// The main menu as data: every item in tree order with its depth, the name of
// its component (items that only open a submenu have none), its caption ("-"
// for a separator line), its hint, its guard and what its command opens.
// The click handler of a named item is a method of the main window named
// after it with "Click" appended.
#pragma once

#include <span>
#include <string_view>

#include "app/windows/main/main_texts.h"

namespace app {

// A guarded command refreshes the guard's table and refuses to open its
// window when the table shows no row. Own: the command is one of the main
// window's own (clear-all, diary periods, help, update, exit).
enum class TMenuGuard : char {
  // Three kinds of row carry this value: submenu heads, separators, and commands that have to work
  // on an empty table too, such as Felvtel1, which opens TForm2 to enter a product when there may
  // be none yet. kMenuGuards has no row for it, so a search there finds nothing, and that result
  // has to be read as "no check", not as an error.
  None = 0,
  // Follows the data a window needs, not the menu branch it stands in: the price list TForm70 and
  // the offer TForm73 sit beside the calculation submenu but depend on products. The same holds
  // for TForm238, whose caption speaks of the calculation date while its guard is still the
  // product table; the similar Dtum1 under the calculation statistics uses K.
  P = 'P',  // products
  // Guards changing, deleting, searching, viewing, listing and the statistics of materials. The
  // type window TForm7 and the entry window TForm6 stay unguarded, because they are the way to
  // fill an empty table.
  A = 'A',  // materials and parts
  // Entry, change and deletion have no separate items here: the single item Egyb1 opens TForm12
  // without a guard, so the first record can be made there. The guard covers searching, viewing,
  // listing and statistics.
  E = 'E',  // other self-cost components
  // Works like E: the maintenance window TForm14 opens unguarded, while the search, the two views,
  // the report and the four statistics windows need at least one row.
  J = 'J',  // income components
  // Needed wherever a stored calculation is the input, as in recalculating (TForm34), changing
  // (TForm26) or deleting (TForm33). The item j1 makes a new calculation in TForm16 and so carries
  // no guard.
  K = 'K',  // calculations
  // Used by one item, Keress2, which searches the diary. Maintenance of the diary (TForm176) is
  // unguarded so that a first entry can be written, and the period items above it are Own.
  H = 'H',  // deadline diary
  // Like None it has no row in kMenuGuards, but it means something else: the rows that carry it
  // have an empty Opens, so there is no window name to act on and the handler itself has to do the
  // work. The about box is not one of them; Nvjegy1 names TForm198 and has no guard. The clear-all
  // commands have their own empty-table messages in main_texts.
  Own = 'O',
};

// One row of the lookup from a guard letter to the table that is checked and the text shown on
// refusal. Menu items store only the letter, so a changed table name or message is edited in one
// place for all items that share the guard.
struct TMenuGuardDesc {
  // The search key. The enum's values are letter codes, not positions ('P' is 80 in ASCII), so a
  // row is found by comparing this field and never by using the guard as an index into the array.
  TMenuGuard Guard;
  // The table's name as plain text. The compiler can't check it, so it has to be changed together
  // with the table it names.
  std::string_view Table;
  // Points to a constant of main_texts, a literal that lives as long as the program, so the view
  // can't dangle. Some of these texts equal those of the clear-all commands: kGuardMaterials and
  // kMaterialsEmpty read the same but are separate constants, and a change to one leaves the other
  // as it was.
  std::u16string_view Message;
};

// Example: Mdosts1 carries P, the search stops at the first row, and the table to look at is
// T_Termek. With no record in it the user gets kGuardProducts and TForm8 stays closed; with one
// record or more the window opens. The six rows cover the letter guards, each once, while None and
// Own are left out on purpose of the lookup, so callers must handle a search without a match. A
// new letter guard needs its row here as well as its enum value.
inline constexpr TMenuGuardDesc kMenuGuards[] = {
    {TMenuGuard::P, "T_Termek", main_texts::kGuardProducts},
    {TMenuGuard::A, "Anyag_Alk", main_texts::kGuardMaterials},
    {TMenuGuard::E, "E_Onkolts", main_texts::kGuardOtherCosts},
    {TMenuGuard::J, "Jov_ossz", main_texts::kGuardIncome},
    {TMenuGuard::K, "Kalk", main_texts::kGuardCalculations},
    {TMenuGuard::H, "Hinapl", main_texts::kGuardDiary},
};

// One menu row. Guard and Opens together tell what a click leads to: a letter with a name is a
// checked window (Mdosts1, TForm8), None with a name opens without a check (Felvtel1, TForm2), and
// Own with an empty Opens is a command without a window name (Ma1). None with an empty Opens is a
// submenu head or a separator, told apart by the caption.
struct TMenuItemDesc {
  // The tree is stored flat, so a row's parent is the nearest earlier row whose depth is one less.
  // Felvtel1 at 3 belongs to "Termék / szolgáltatás" at 2, which belongs to "Törzsadatok" at 1
  // under the first bar item at 0. From one row to the next the depth may rise by one at most, or
  // a level would have no parent; it may fall by several, as from Kalkulci5 at 2 to the next bar
  // item at 0. Moving a submenu means moving its whole block of rows.
  int Depth;                    // 0 for the menu bar's items
  // Identifies the item, since captions repeat: "Törlés" stands on rls1, rls2 and rls3. A name
  // therefore has to stay unique, and renaming one means renaming its handler too, for example
  // rls1 and rls1Click. A filled name doesn't prove that there is a command: the separators are
  // named N1 to N19. An empty name marks a submenu head, and the row after it is one level deeper.
  std::string_view Name;        // empty for an item that only opens a submenu
  // This test has to come before the others when rows are read, because a separator has a name
  // like a command does. Its remaining fields are an empty hint, no guard and an empty Opens.
  std::u16string_view Caption;  // "-" is a separator line
  // Filled for submenu heads as well as for commands; only the separators leave it empty.
  std::u16string_view Hint;
  // Names the table whose rows the opened window depends on. The settings windows for sorting and
  // filtering (TForm60 to TForm69) carry none, so they can be used before any data is entered.
  TMenuGuard Guard;
  // A class name as text, which the compiler doesn't compare with the class, so renaming a class
  // means changing it here too. The prefix tells a window (TForm) from a report template
  // (TQuickReport). Numbers don't follow the order of the rows: for products the simple list is 42
  // and the full one 43, but for calculations the simple list is 59 and the full one 58.
  std::string_view Opens;  // the window or report template; empty otherwise
};

// A short name that keeps the rows of the table below on one line each. The order of those rows is
// the order of the menu, so a new item goes where it should appear, with the depth of its
// neighbours.
inline constexpr TMenuGuard kNoGuard = TMenuGuard::None;

// clang-format off
inline constexpr TMenuItemDesc kMainMenuItems[] = {
    {0, "", u"Adatbázis karbantartás", u"Adatok karbantartása !", kNoGuard, ""},
    {1, "", u"Törzsadatok", u"Törzsadatok karbantartása !", kNoGuard, ""},
    {2, "", u"Termék / szolgáltatás", u"Termék / szolgáltatás adatok karbantartása !", kNoGuard, ""},
    {3, "ermkszolgtpus1", u"Típus", u"Termékek / Szolgáltatások típusainak karbantartása !", kNoGuard, "TForm4"},
    {3, "Mennyisgegysg1", u"Mennyiség egység", u"Termékek / Szolgáltatások mennyiség egységeinek karbantartása !", kNoGuard, "TForm5"},
    {3, "N17", u"-", u"", kNoGuard, ""},
    {3, "Felvtel1", u"Felvétel", u"Termék / szolgáltatás adatok felvétele !", kNoGuard, "TForm2"},
    {3, "Mdosts1", u"Módosítás", u"Termék / szolgáltatás adatok módosítása !", TMenuGuard::P, "TForm8"},
    {3, "rls1", u"Törlés", u"Termék / szolgáltatás adatok törlése !", TMenuGuard::P, "TForm9"},
    {3, "N1", u"-", u"", kNoGuard, ""},
    {3, "sszesadattrlse1", u"Összes adat törlése", u"Összes termék / szolgáltatás adatainak törlése !", TMenuGuard::Own, ""},
    {2, "N2", u"-", u"", kNoGuard, ""},
    {2, "", u"Önköltség összetevők", u"Önköltség összetevők karbantartása !", kNoGuard, ""},
    {3, "", u"Anyag - Alkatrész", u"Anyag - Alkatrész adatok karbantartása !", kNoGuard, ""},
    {4, "AnyagAlkatrtp1", u"Anyag - Alkatr. típ.", u"Anyag - Alkatrész típusok karbantartása !", kNoGuard, "TForm7"},
    {4, "N18", u"-", u"", kNoGuard, ""},
    {4, "Felvtel2", u"Felvétel", u"Anyag - Alkatrész adatok felvétele !", kNoGuard, "TForm6"},
    {4, "Mdosts2", u"Módosítás", u"Anyag - Alkatrész adatok módosítása !", TMenuGuard::A, "TForm10"},
    {4, "rls2", u"Törlés", u"Anyag - Alkatrész adatok törlése !", TMenuGuard::A, "TForm11"},
    {4, "N3", u"-", u"", kNoGuard, ""},
    {4, "sszesadattrlse2", u"Összes adat törlése", u"Összes Anyag - Alkatrész adat törlése !", TMenuGuard::Own, ""},
    {3, "N5", u"-", u"", kNoGuard, ""},
    {3, "Egyb1", u"Egyéb", u"Egyéb önköltség összetevők karbantartása !", kNoGuard, "TForm12"},
    {2, "N4", u"-", u"", kNoGuard, ""},
    {2, "Jvedelemsszetevk1", u"Jövedelem összetevők", u"Jövedelem összetevők karbantartása !", kNoGuard, "TForm14"},
    {1, "", u"Kalkuláció", u"Termékek árainak kalkulálása, módosítása és törlése !", kNoGuard, ""},
    {2, "j1", u"Kalkuláció", u"Termék árának kalkulálása !", kNoGuard, "TForm16"},
    {2, "jrakalkulls1", u"Újra kalkulálás", u"Tárolt kalkulációk újraszámolása !", TMenuGuard::K, "TForm34"},
    {2, "N7", u"-", u"", kNoGuard, ""},
    {2, "Mdosts3", u"Módosítás", u"Kalkuláció módosítása !", TMenuGuard::K, "TForm26"},
    {2, "rls3", u"Törlés", u"Kalkuláció törlése !", TMenuGuard::K, "TForm33"},
    {2, "N6", u"-", u"", kNoGuard, ""},
    {2, "sszesadattrlse3", u"Összes adat törlése", u"Összes kalkulációs adat törlése !", TMenuGuard::Own, ""},
    {1, "rjegyzk1", u"Árjegyzék", u"Árjegyzék készítése a termékekre / szolgáltatásokra vonatkozóan !", TMenuGuard::P, "TForm70"},
    {1, "rajnlat1", u"Árajánlat", u"Árajánlat készítése !", TMenuGuard::P, "TForm73"},
    {1, "N19", u"-", u"", kNoGuard, ""},
    {1, "jraindexels1", u"Újraindexelés", u"Adatállományok újraindexelése !", kNoGuard, "TForm302"},
    {1, "Helyrellts1", u"Helyreállítás", u"Adatállományok helyreállítása !", kNoGuard, "TForm303"},

    {0, "", u"Keresés", u"Adatok keresése !", kNoGuard, ""},
    {1, "", u"Törzsadatok", u"Törzsadatok keresése !", kNoGuard, ""},
    {2, "ermkszolgltats1", u"Termék / szolgáltatás", u"Termék / szolgáltatás adatok keresése !", TMenuGuard::P, "TForm35"},
    {2, "AnyagAlkatrszadatokkeresse1", u"Anyag - Alkatrész", u"Anyag - Alkatrész adatok karbantartása !", TMenuGuard::A, "TForm36"},
    {2, "Egybnksszetev1", u"Egyéb önk. összetevő", u"Egyéb önköltség összetevők keresése !", TMenuGuard::E, "TForm37"},
    {2, "Jvedelemsszetevk2", u"Jövedelem összetevők", u"Jövedelem összetevők keresése !", TMenuGuard::J, "TForm38"},
    {1, "N8", u"-", u"", kNoGuard, ""},
    {1, "Kalkulci2", u"Kalkuláció", u"Kalkulációk keresése !", TMenuGuard::K, "TForm39"},

    {0, "", u"Listázás", u"Tárolt adatok áttekintése és listázása !", kNoGuard, ""},
    {1, "", u"Törzsadatok", u"Törzsadatok áttekintése és listázása !", kNoGuard, ""},
    {2, "", u"Termék / szolgáltatás", u"Termék / szolgáltatás adatok áttekintése és listázása !", kNoGuard, ""},
    {3, "", u"Áttekintés", u"Termék / szolgáltatás adatok áttekintése !", kNoGuard, ""},
    {4, "Norml1", u"Normál", u"Termék / szolgáltatás adatok áttekintése normál eljárással !", TMenuGuard::P, "TForm40"},
    {4, "blzatos1", u"Táblázatos", u"Termék / szolgáltatás adatok áttekintése táblázatos formában !", TMenuGuard::P, "TForm41"},
    {3, "", u"Listázás", u"Termék / szolgáltatás adatok listázása !", kNoGuard, ""},
    {4, "Egyszer1", u"Egyszerű", u"Termék / szolgáltatás adatok egyszerűsített listája !", TMenuGuard::P, "TQuickReport42"},
    {4, "eljes1", u"Teljes", u"Termék / szolgáltatás adatok teljes listája !", TMenuGuard::P, "TQuickReport43"},
    {2, "", u"Anyag - alkatrész", u"Anyag - alkatrész adatok áttekintése és listázása !", kNoGuard, ""},
    {3, "", u"Áttekintés", u"Anyag - alkatrész adatok áttekintése !", kNoGuard, ""},
    {4, "Norml2", u"Normál", u"Anyag - alkatrész adatok áttekintése normál eljárással !", TMenuGuard::A, "TForm44"},
    {4, "blzatos2", u"Táblázatos", u"Anyag - alkatrész adatok áttekintése táblázatos formában !", TMenuGuard::A, "TForm45"},
    {3, "", u"Listázás", u"Anyag - alkatrész adatok listázása !", kNoGuard, ""},
    {4, "Egyszer2", u"Egyszerű", u"Anyag - alkatrész adatok egyszerűsített listája !", TMenuGuard::A, "TQuickReport47"},
    {4, "eljes2", u"Teljes", u"Anyag - alkatrész adatok teljes listája !", TMenuGuard::A, "TQuickReport48"},
    {2, "", u"Egyéb önk. összetevő", u"Egyéb önk. összetevő adatok áttekintése és listázása !", kNoGuard, ""},
    {3, "", u"Áttekintés", u"Egyéb önköltség összetevők áttekintése !", kNoGuard, ""},
    {4, "Norml3", u"Normál", u"Egyéb önköltség összetevők áttekintése normál formában !", TMenuGuard::E, "TForm49"},
    {4, "blzatos3", u"Táblázatos", u"Egyéb önköltség összetevők áttekintése táblázatos formában !", TMenuGuard::E, "TForm50"},
    {3, "Listzs4", u"Listázás", u"Egyéb önköltség összetevők listázása !", TMenuGuard::E, "TQuickReport51"},
    {2, "", u"Jövedelem összetevők", u"Jövedelem összetevők adatok áttekintése és listázása !", kNoGuard, ""},
    {3, "", u"Áttekintés", u"Jövedelem összetevők áttekintése !", kNoGuard, ""},
    {4, "Norml4", u"Normál", u"Jövedelem összetevők áttekintése normál formában !", TMenuGuard::J, "TForm53"},
    {4, "blzatos4", u"Táblázatos", u"Jövedelem összetevők áttekintése táblázatos formában !", TMenuGuard::J, "TForm54"},
    {3, "Listzs5", u"Listázás", u"Jövedelem összetevők listázása !", TMenuGuard::J, "TQuickReport55"},
    {1, "", u"Kalkuláció", u"Kalkuláció adatok áttekintése és listázása !", kNoGuard, ""},
    {2, "ttekints5", u"Áttekintés", u"Kalkuláció adatok áttekintése !", TMenuGuard::K, "TForm57"},
    {2, "", u"Listázás", u"Kalkuláció adatok listázása !", kNoGuard, ""},
    {3, "Egyszer3", u"Egyszerű", u"Kalkuláció adatok egyszerűsített listája !", TMenuGuard::K, "TQuickReport59"},
    {3, "eljes3", u"Teljes", u"Kalkuláció adatok teljes listája !", TMenuGuard::K, "TQuickReport58"},

    {0, "", u"Beállítások", u"Program használatával kapcsolatos beállítások !", kNoGuard, ""},
    {1, "", u"Rendezettség", u"Adatok rendezettségének beállítása !", kNoGuard, ""},
    {2, "ermkszolgltats3", u"Termék / szolgáltatás", u"Termék / szolgáltatás adatok rendezettségének beállítása !", kNoGuard, "TForm60"},
    {2, "Anyagalkatrsz3", u"Anyag - alkatrész", u"Anyag - alkatrész adatok rendezettségének beállítása !", kNoGuard, "TForm61"},
    {2, "Egybnksszetev3", u"Egyéb önk. összetevő", u"Egyéb önk. összetevő adatok rendezettségének beállítása !", kNoGuard, "TForm62"},
    {2, "Jvedelemsszetevk4", u"Jövedelem összetevők", u"Jövedelem összetevő adatok rendezettségének beállítása !", kNoGuard, "TForm63"},
    {2, "N9", u"-", u"", kNoGuard, ""},
    {2, "Kalkulci4", u"Kalkuláció", u"Kalkulációs adatok rendezettségének beállítása !", kNoGuard, "TForm64"},
    {1, "", u"Szűrés", u"Megjelenítendő adatrekordok körének szűrése !", kNoGuard, ""},
    {2, "ermkszolgltats4", u"Termék / szolgáltatás", u"Megjelenítendő termék / szolgáltatás adatrekordok körének szűrése !", kNoGuard, "TForm65"},
    {2, "Anyagalkatrsz4", u"Anyag - alkatrész", u"Megjelenítendő anyag - alkatrész adatrekordok körének szűrése !", kNoGuard, "TForm66"},
    {2, "Egybnksszetev4", u"Egyéb önk. összetevő", u"Megjelenítendő egyéb önk. összetevő adatrekordok körének szűrése !", kNoGuard, "TForm67"},
    {2, "Jvedelemsszetevk5", u"Jövedelem összetevők", u"Megjelenítendő jövedelem összetevő adatrekordok körének szűrése !", kNoGuard, "TForm68"},
    {2, "N10", u"-", u"", kNoGuard, ""},
    {2, "Kalkulci5", u"Kalkuláció", u"Megjelenítendő kalkuláció adatrekordok körének szűrése !", kNoGuard, "TForm69"},

    {0, "", u"Határidő napló", u"Határidő napló adatok !", kNoGuard, ""},
    {1, "", u"Aktuális határidők", u"Határidő napló szerinti aktuális feladatok !", kNoGuard, ""},
    {2, "Ma1", u"Ma", u"Aktuális határidők a mai napra !", TMenuGuard::Own, ""},
    {2, "Hten1", u"Héten", u"Aktuális határidők erre a hétre !", TMenuGuard::Own, ""},
    {2, "Hnapban1", u"Hónapban", u"Aktuális határidők erre a hónapra !", TMenuGuard::Own, ""},
    {2, "vben1", u"Évben", u"Aktuális határidők erre az évre !", TMenuGuard::Own, ""},
    {2, "N11", u"-", u"", kNoGuard, ""},
    {2, "Lejrt1", u"Lejárt", u"Határidőbe felvett és a mai napig elintézettként meg nem jelölt feladatok !", TMenuGuard::Own, ""},
    {1, "N12", u"-", u"", kNoGuard, ""},
    {1, "Karbantarts1", u"Karbantartás", u"Határidő napló bejegyzések karbantartása !", kNoGuard, "TForm176"},
    {1, "N13", u"-", u"", kNoGuard, ""},
    {1, "Keress2", u"Keresés", u"Keresés a határidő napló bejegyzések között !", TMenuGuard::H, "TForm180"},

    {0, "", u"Statisztika", u"Információk a tárolt adatokról !", kNoGuard, ""},
    {1, "", u"Termék / szolgáltatás", u"Információk a termék / szolgáltatás adatokról !", kNoGuard, ""},
    {2, "Megoszls1", u"Termékek / szolgáltatások", u"Termékek / szolgáltatások aránya !", TMenuGuard::P, "TForm199"},
    {2, "pus1", u"Típus", u"Típus szerinti megoszlás !", TMenuGuard::P, "TForm80"},
    {2, "Mennyegysg1", u"Mennyiség egység", u"Mennyiség egység szerinti megoszlás !", TMenuGuard::P, "TForm81"},
    {2, "FAmrtk1", u"ÁFA mérték", u"ÁFA mérték szerinti megoszlás !", TMenuGuard::P, "TForm82"},
    {2, "R11", u"ÁR-1", u"Ár-1 kategóriák szerinti megoszlás !", TMenuGuard::P, "TForm242"},
    {2, "r21", u"Ár-2", u"Ár-2 kategóriák szerinti megoszlás !", TMenuGuard::P, "TForm83"},
    {2, "r31", u"Ár-3", u"Ár-3 kategóriák szerinti megoszlás !", TMenuGuard::P, "TForm85"},
    {2, "Kalkulcidtuma1", u"Kalkuláció dátuma", u"Kalkuláció dátuma kategóriák szerinti megoszlás !", TMenuGuard::P, "TForm238"},
    {1, "", u"Anyag / alkatrész", u"Információk az anyag / alkatrész adatokról !", kNoGuard, ""},
    {2, "Anyagokalkatrszek1", u"Anyagok / alkatrészek", u"Anyagok / alkatrészek aránya !", TMenuGuard::A, "TForm87"},
    {2, "pus2", u"Típus", u"Típus szerinti megoszlás !", TMenuGuard::A, "TForm88"},
    {2, "Mennyisgegysg2", u"Mennyiség egység", u"Mennyiség egység szerinti megoszlás !", TMenuGuard::A, "TForm89"},
    {2, "Egysgr1", u"Egységár", u"Egységár kategóriák szerinti megoszlás !", TMenuGuard::A, "TForm90"},
    {1, "", u"Egyéb önk. összetevő", u"Információk az egyéb önk. összetevő adatokról !", kNoGuard, ""},
    {2, "pus3", u"Típus", u"Típus szerinti megoszlás !", TMenuGuard::E, "TForm92"},
    {2, "Mennyisgegysg3", u"Mennyiség egység", u"Mennyiség egység szerinti megoszlás !", TMenuGuard::E, "TForm93"},
    {2, "Egysgr2", u"Egységár", u"Egységár kategóriák szerinti megoszlás !", TMenuGuard::E, "TForm94"},
    {1, "", u"Jövedelem összetevők", u"Információk a jövedelem összetevő adatokról !", kNoGuard, ""},
    {2, "pus4", u"Típus", u"Típus szerinti megoszlás !", TMenuGuard::J, "TForm97"},
    {2, "Mennyisgegysg4", u"Mennyiség egység", u"Mennyiség egység szerinti megoszlás !", TMenuGuard::J, "TForm98"},
    {2, "Egysgsszeg1", u"Egység összeg", u"Egység összeg kategóriák szerinti megoszlás !", TMenuGuard::J, "TForm99"},
    {2, "nkltsg1", u"Önköltség - %", u"Önköltség - % kategóriák szerinti megoszlás !", TMenuGuard::J, "TForm101"},
    {1, "N14", u"-", u"", kNoGuard, ""},
    {1, "", u"Kalkuláció", u"Információk a kalkulációs adatokról !", kNoGuard, ""},
    {2, "Dtum1", u"Dátum", u"Kalkuláció dátuma kategóriák szerinti megoszlás !", TMenuGuard::K, "TForm103"},
    {2, "Anyagalkatrsz6", u"Anyag - alkatrész", u"Összes anyag - alkatrész költség kategóriák szerinti megoszlás !", TMenuGuard::K, "TForm105"},
    {2, "Egybkltsg1", u"Egyéb költség", u"Összes egyéb költség kategóriák szerinti megoszlás !", TMenuGuard::K, "TForm107"},
    {2, "sszeskltsg1", u"Összes költség", u"Összes költség kategóriák szerinti megoszlás !", TMenuGuard::K, "TForm109"},
    {2, "Jvedelemsszetev1", u"Jövedelem összetevő", u"Összes jövedelem összetevő kategóriák szerinti megoszlás !", TMenuGuard::K, "TForm111"},
    {2, "N15", u"-", u"", kNoGuard, ""},
    {2, "sszest1", u"Összesítő", u"Összesített információk a kalkulációs adatokról !", TMenuGuard::K, "TForm76"},

    {0, "", u"Archiválás", u"Mentés készítése az adatállományokról és azok visszaállítása !", kNoGuard, ""},
    {1, "Mentsksztse1", u"Mentés készítése", u"Mentés készítése az adatállományokról !", kNoGuard, "TForm333"},
    {1, "Visszallts1", u"Mentés visszaállítása", u"Adatállományok visszaállítása korábbi mentésből !", kNoGuard, "TForm334"},
    {1, "N16", u"-", u"", kNoGuard, ""},
    {1, "Mentsinapl1", u"Mentési napló", u"Információk az elvégzett archiválási műveletekről !", kNoGuard, "TForm335"},

    {0, "", u"Információ", u"Információk a programmal kapcsolatban !", kNoGuard, ""},
    {1, "Segtsg1", u"Segítség", u"Program használatának leírása !", TMenuGuard::Own, ""},
    {1, "Frissts1", u"Frissítés", u"Program frissítés keresése !", TMenuGuard::Own, ""},
    {1, "Nvjegy1", u"Névjegy", u"Program bemutatkozása !", kNoGuard, "TForm198"},

    {0, "Programvge1", u"Program vége", u"Program használatának befejezése !", TMenuGuard::Own, ""},
};
// clang-format on

}  // namespace app
