// The texts of the maintenance windows: backup, restore and the backup log,
// re-index and repair, the about box, the updater and the manual.
#pragma once

#include <string_view>

namespace app::maintenance_texts {

// Shared.
inline constexpr std::u16string_view kClose = u"Befejezés";
// The views point at string literals, which last for the whole run, so a view may be kept without
// copying its text.
inline constexpr std::u16string_view kCloseHint = u"Befejezés !";
inline constexpr std::u16string_view kStart = u"Indul";
inline constexpr std::u16string_view kReset = u"Alaphelyzet";
// 'Puts data and values back to their initial state !', the long form of what the button text
// kReset says in one word.
inline constexpr std::u16string_view kResetHint = u"Adatok és értékek alaphelyzetbe állítása !";
inline constexpr std::u16string_view kNotGiven = u"Nem megadott.";
inline constexpr std::u16string_view kName = u"Név:";
inline constexpr std::u16string_view kKind = u"Típus:";
// Two parts split by the bar: the words the user reads ('ZIP file') and the pattern that picks the
// files, *.zip. A change of wording may touch only the part before the bar.
inline constexpr std::u16string_view kZipFilter = u"ZIP állomány|*.zip";
inline constexpr std::u16string_view kZipKind = u"ZIP állomány.";
// An ending, ' file.', with a leading space: 'ZIP' put before it gives 'ZIP állomány.', the same
// text as kZipKind. A change of wording here has to be made there too.
inline constexpr std::u16string_view kKindEnd = u" állomány.";
inline constexpr std::u16string_view kCaptionAttention = u"Figyelem:";
inline constexpr std::u16string_view kCaptionProcedure = u"Eljárás:";
inline constexpr std::u16string_view kCaptionError = u"Hiba:";
// 'An error happened:', the title of the message ShowManual puts up when the manual does not open;
// kCaptionError is the shorter 'Error:'.
inline constexpr std::u16string_view kCaptionErrorHappened = u"Hiba történt:";

// Backup.
inline constexpr std::u16string_view kBackupCaption = u" Mentés készítése az adatállományokról:";
// The spaces at both ends keep the frame line of a group box off the words; trimming them brings
// the line up against the text. kBackupProcessGroup and kRestoreSourceGroup are padded alike.
inline constexpr std::u16string_view kBackupTargetGroup = u" Létrehozandó állomány ";
inline constexpr std::u16string_view kBackupChooseHint = u"Létrehozandó állomány nevének és típusának megadása !";
inline constexpr std::u16string_view kBackupDialogTitle = u"Létrehozandó archív állomány:";
inline constexpr std::u16string_view kBackupProcessGroup = u" Eljárás ";
// 'Current file:', with 'Akt.' short for 'aktuális'; kWholeProcess, 'Whole procedure:', is its
// counterpart for the run as a whole.
inline constexpr std::u16string_view kCurrentFile = u"Akt. állomány:";
inline constexpr std::u16string_view kWholeProcess = u"Teljes eljárás:";
inline constexpr std::u16string_view kBackupStartHint = u"Mentési eljárás indítása !";
// This text and the two after it say that the archive cannot be created, cannot be opened and
// cannot take the files. Their wording follows kCreate, kOpen and kAdd of TBackupFailure, in that
// order.
inline constexpr std::u16string_view kArchiveNotCreated = u"Tömörítvény nem hozható létre !!!";
inline constexpr std::u16string_view kArchiveNotOpened = u"Tömörítvény nem nyitható meg !!!";
// Does not tell whether an archive was left behind: after a failed add a partial one is kept where
// no earlier file had the name, and TBackupResult::Written is what shows it.
inline constexpr std::u16string_view kFilesNotAdded = u"A tömörítvényhez nem adhatók az állományok !!!";
// 'The backup has ended, the archive is ready'. This fits only a result of TBackupFailure::kNone;
// a file standing under the archive's name is not enough, since it may be partial or an earlier
// one.
inline constexpr std::u16string_view kBackupDone = u"Adatmentés véget ért, az archív állomány elkészült !!!";
inline constexpr std::u16string_view kBackupFailed = u"Hiba történt adatmentés közben !!!";
// Names the operation, 'Making a backup', without the exclamation marks of the messages;
// kRestorePurpose is its counterpart for a restore.
inline constexpr std::u16string_view kBackupPurpose = u"Mentés készítése";
// ' files compressed !', made to follow a number, hence the leading space. Hungarian keeps the
// noun in the singular after a number, so one text serves 1 and 63 alike: '63 állomány tömörítve
// !'.
inline constexpr std::u16string_view kFilesCompressedEnd = u" állomány tömörítve !";
// 'An error happened !!! - ' is an unfinished line: the dash and the space after it expect the
// particulars to follow.
inline constexpr std::u16string_view kBackupFailedStart = u"Hiba történt !!! - ";
// Added below a failure's message when the disk (or the file-size limit)
// had no room.
inline constexpr std::u16string_view kNoRoomOnDisk = u"Nincs elég szabad hely a célmeghajtón !";

// Restore.
inline constexpr std::u16string_view kRestoreCaption = u" Mentett adatállományok visszaállítása:";
inline constexpr std::u16string_view kRestoreSourceGroup = u" Archív állomány ";
// Speaks of an archive that already exists and holds the files to restore, where kBackupChooseHint
// speaks of a file yet to be made.
inline constexpr std::u16string_view kRestoreChooseHint =
    u"Visszaállítandó állományokat tartalmazó tömörítvény nevének és típusának megadása !";
inline constexpr std::u16string_view kRestoreDialogTitle = u"Tömörítvény kiválasztása:";
inline constexpr std::u16string_view kRestoreStartHint = u"Visszaállítási eljárás indítása !";
// 'The given file was not found'. kBadArchive is the wider text: the file is out of reach or
// faulty.
inline constexpr std::u16string_view kFileNotFound = u"A megadott állomány nem található !!!";
// 'Error while unpacking the files'. It says nothing of the state of the data files, unlike the
// three refusals further down, which end by stating that the data files have not changed.
inline constexpr std::u16string_view kExtractFailed = u"Hiba az állományok kicsomagolásakor !!!";
inline constexpr std::u16string_view kBadArchive = u"Nem elérhető, vagy hibás a megadott fájl !!!";
// Says only that the restore has ended; kRestoreResultOk is the text that states the outcome,
// 'Data files restored !'.
inline constexpr std::u16string_view kRestoreDone = u"Adatvisszaállítás véget ért !!!";
inline constexpr std::u16string_view kRestoreFailed = u"Hiba történt adatvisszaállítás közben !!!";
inline constexpr std::u16string_view kRestorePurpose = u"Mentés visszaállítása";
inline constexpr std::u16string_view kRestoreResultOk = u"Adatállományok visszaállítva !";
// Asked before a restore; No (the default) keeps the current data.
inline constexpr std::u16string_view kRestoreQuestion =
    u"A visszaállítás minden adatállományt a mentésben tároltra cserél, a mentés óta bevitt adatok elvesznek ! "
    u"Biztosan visszaállítja az adatokat a kiválasztott mentésből ?";
// A refused archive; %1 and %2 are filled in. The data files stay as they
// were.
inline constexpr std::u16string_view kRestoreNoRoom =
    u"Nincs elég szabad hely a mentés kicsomagolásához (szükséges: %1 byte, szabad: %2 byte) ! "
    u"Az adatállományok nem változtak !!!";
// Covers both cases of kOversized: the entry is larger than allowed, or it unpacks to more than
// its declared size. %1 is the place of the entry's name, as TRestoreDetail::Entry holds it. There
// is no %2, so a size cannot be shown without changing the text.
inline constexpr std::u16string_view kRestoreOversized =
    u"A mentés \"%1\" állománya nagyobb a megengedettnél, vagy nagyobbra bomlik ki a megadott méreténél ! "
    u"Az adatállományok nem változtak !!!";
// %1 is the table and %2 what is wrong with it. %2 lands in mid-sentence, between the colon and
// the exclamation mark, so a text made for it starts in lower case and has no closing mark, as
// kRestoreOtherColumns does.
inline constexpr std::u16string_view kRestoreDamagedTable =
    u"A mentés \"%1\" adattáblája hibás: %2 ! Az adatállományok nem változtak !!!";
// What is wrong with a saved table whose columns are not the program's
// (the second part of kRestoreDamagedTable).
inline constexpr std::u16string_view kRestoreOtherColumns = u"az oszlopai eltérnek a program adattáblájáétól";

// The backup log.
inline constexpr std::u16string_view kLogCaption = u" Mentési napló megtekintése:";
// 'Number of log rows', written without a colon or a trailing space, so a number cannot simply be
// appended as it can to kFailureCount.
inline constexpr std::u16string_view kLogRowCount = u"Napló sorainak száma";
inline constexpr std::u16string_view kLogColumnDate = u"Dátum";
inline constexpr std::u16string_view kLogColumnPurpose = u"Művelet";
// 'Target / Source file': one column serves both operations, as a backup writes the file named
// there and a restore reads it.
inline constexpr std::u16string_view kLogColumnFile = u"Cél / Forrás állomány";
// The unit stands in the column head, so a cell needs only the bare number of bytes.
inline constexpr std::u16string_view kLogColumnSize = u"Méret [byte]";
inline constexpr std::u16string_view kLogColumnProtection = u"Védelem";
inline constexpr std::u16string_view kLogColumnResult = u"Eredmény";

// The about box, the manual and the updater.
inline constexpr std::u16string_view kAboutCaption = u" Bemutatkozás:";
inline constexpr std::u16string_view kAboutProductKind = u"Termék / Szolgáltatás";
inline constexpr std::u16string_view kAboutProductName = u"Quendaril Program";
// The same version stands in the PROGRAM VERSION line of kUpdateInfo in program_commands.cpp,
// there without the 'V'. Neither is derived from the other, so a new version has to be entered in
// both.
inline constexpr std::u16string_view kAboutVersion = u"V1.0.0.0";
inline constexpr std::u16string_view kAboutMailHint = u"E-mail küldése a készítőnek !";
inline constexpr std::u16string_view kAboutWebHint = u"Cím behívása böngésző programba !";
// 'Operating system:' opens the labels for the facts about the computer; the processor's type and
// speed, the physical memory and the memory in use follow.
inline constexpr std::u16string_view kAboutOs = u"Operációs rendszer:";
inline constexpr std::u16string_view kAboutCpuType = u"Processzor típusa:";
inline constexpr std::u16string_view kAboutCpuSpeed = u"Processzor sebessége:";
inline constexpr std::u16string_view kAboutMemory = u"Fizikai memória:";
inline constexpr std::u16string_view kAboutMemoryLoad = u"Memória használatban:";
inline constexpr std::u16string_view kAboutSystemInfo = u"MS Infó";
inline constexpr std::u16string_view kAboutSystemInfoHint = u"Rendszerinformáció megjelenítése !";
// Names two possible causes, the manual's file not found or no PDF reader installed, because
// ShellServices().Open answers only true or false and cannot tell them apart. The file name is
// written out here while ShowManual opens kManualFile, so renaming the manual means changing both.
inline constexpr std::u16string_view kManualMissing =
    u"Leírás.pdf állomány nem található vagy nincs telepítve Acrobat PDF olvasó program !!!";

// Re-index and repair.
inline constexpr std::u16string_view kReindexCaption = u"Adatállományok újraindexelése:";
// 'Repairing the data files:'. This caption and kReindexCaption have no leading space, unlike
// those of the backup, restore, log and about windows.
inline constexpr std::u16string_view kRepairCaption = u"Adatállományok helyreállítása:";
inline constexpr std::u16string_view kTableCount = u"Adattáblák száma";
// A fixed text, not counted from a list: it equals the 22 rows of kRepairGroups and stays '22'
// when a row is added or removed.
inline constexpr std::u16string_view kTableCountValue = u"22";
inline constexpr std::u16string_view kRunStartHint = u"Újraindexelési eljárás elindítása !";
// Ends in a space so that the number can follow directly: 'Fellépett hibák száma: 0'.
inline constexpr std::u16string_view kFailureCount = u"Fellépett hibák száma: ";

// A group of a run: one table, the indexes rebuilt (re-index only, names
// separated by commas) and its three memo lines.
struct TRunGroup {
  // The name as the data module knows it. The rows use the same spellings as the lists in
  // data_tables.cpp, which are passed to TableByName; it is not a text for the user, hence the
  // narrow characters.
  std::string_view Table;
  // Written without spaces, so cutting at the commas alone gives the exact names:
  // 'CIKKSZ,KODSZ,MEGNEV' holds three. Empty in every row of kRepairGroups.
  std::string_view Indexes;
  // The rows fill the fields by position. The three texts share one type, so swapping two of them,
  // here or in a row, still compiles and would report a success as a failure.
  std::u16string_view Start;
  std::u16string_view Error;
  std::u16string_view Success;
};

// Holds 18 of the 22 tables, with 38 index names in all. AZ_tmp and the three tables named
// Kalk_..._tmp have no row here and appear only in kRepairGroups. Nothing at this place checks an
// index name against its table, so a renamed or added index has to be followed up by hand. The
// last row calls Stat_tmp helper table 1.
inline constexpr TRunGroup kReindexGroups[] = {
    {"Config", "A", u"Konfigurációs adatok újraindexelése...", u"Hiba történt a konfigurációs adatok újraindexelése közben !",
     u"Konfigurációs adatok újraindexelése rendben megtörtént."},
    {"Any_tip", "TIP", u"Anyag - alkatrész típus adatok újraindexelése...", u"Hiba történt az anyag - alkatrész típus adatok újraindexelése közben !",
     u"Anyag - alkatrész típus adatok újraindexelése rendben megtörtént."},
    {"Anyag_Alk", "CIKKSZ,KODSZ,MEGNEV", u"Anyag - alkatrész adatok újraindexelése...", u"Hiba történt az anyag - alkatrész adatok újraindexelése közben !",
     u"Anyag - alkatrész adatok újraindexelése rendben megtörtént."},
    {"E_Onkolts", "AZON,MEGNEV", u"Egyéb önköltség összetevő adatok újraindexelése...", u"Hiba történt az egyéb önköltség összetevő adatok újraindexelése közben !",
     u"Egyéb önköltség összetevő adatok újraindexelése rendben megtörtént."},
    {"E_Onkolts_Tip", "TIP", u"Egyéb önköltség összetevő típus adatok újraindexelése...", u"Hiba történt az egyéb önköltség összetevő típus adatok újraindexelése közben !",
     u"Egyéb önköltség összetevő típus adatok újraindexelése rendben megtörtént."},
    {"Hinapl", "DAT,SZOV", u"Határidő napló adatok újraindexelése...", u"Hiba történt a határidő napló adatok újraindexelése közben !",
     u"Határidő napló adatok újraindexelése rendben megtörtént."},
    {"Nevn", "NEV,DAT", u"Névnap adatok újraindexelése...", u"Hiba történt a névnap adatok újraindexelése közben !",
     u"Névnap adatok újraindexelése rendben megtörtént."},
    {"M_naplo", "DAT", u"Mentés adatok újraindexelése...", u"Hiba történt a mentés adatok újraindexelése közben !",
     u"Mentés adatok újraindexelése rendben megtörtént."},
    {"Jov_ossz", "AZON,MEGNEV", u"Jövedelem összetevő adatok újraindexelése...", u"Hiba történt a jövedelem összetevő adatok újraindexelése közben !",
     u"Jövedelem összetevő adatok újraindexelése rendben megtörtént."},
    {"Jov_ossz_tip", "TIP", u"Jövedelem összetevő típus adatok újraindexelése...", u"Hiba történt a jövedelem összetevő típus adatok újraindexelése közben !",
     u"Jövedelem összetevő típus adatok újraindexelése rendben megtörtént."},
    {"Kalk", "TCIKKSZ,TKODSZ,TMEGNEV,KALKDAT", u"Kalkuláció adatok újraindexelése...", u"Hiba történt a kalkuláció adatok újraindexelése közben !",
     u"Kalkuláció adatok újraindexelése rendben megtörtént."},
    {"Kalk_Anyag_alk", "TCIKKSZ,K_CIKKSZ,K_MEGNEV,T_MEGNEV", u"Kalkuláció anyag - alkatrész költség adatok újraindexelése...", u"Hiba történt a kalkuláció anyag - alkatrész költség adatok újraindexelése közben !",
     u"Kalkuláció anyag - alkatrész költség adatok újraindexelése rendben megtörtént."},
    {"Kalk_E_Onk", "TCIKKSZ,TMEGNEV,KAZON,KMEGNEV", u"Kalkuláció egyéb önköltség összetevő adatok újraindexelése...", u"Hiba történt a kalkuláció egyéb önköltség összetevő adatok újraindexelése közben !",
     u"Kalkuláció egyéb önköltség összetevő adatok újraindexelése rendben megtörtént."},
    {"Kalk_Jov_ossz", "TCIKKSZ,TMEGNEV,KAZON,KMEGNEV", u"Kalkuláció jövedelem összetevő adatok újraindexelése...", u"Hiba történt a kalkuláció jövedelem összetevő adatok újraindexelése közben !",
     u"Kalkuláció jövedelem összetevő adatok újraindexelése rendben megtörtént."},
    {"T_Term_Me", "MEEGYS", u"Termék mennyiség egység adattábla újraindexelése...", u"Hiba történt a termék mennyiség egység adattábla újraindexelése közben !",
     u"Termék mennyiség egység adattábla újraindexelése rendben megtörtént."},
    {"T_Term_Tip", "TIP", u"Termék típus adattábla újraindexelése...", u"Hiba történt a termék típus adattábla újraindexelése közben !",
     u"Termék típus adattábla újraindexelése rendben megtörtént."},
    {"T_Termek", "CIKKSZ,KODSZ,MEGNEV", u"Termék adattábla újraindexelése...", u"Hiba történt a termék adattábla újraindexelése közben !",
     u"Termék adattábla újraindexelése rendben megtörtént."},
    {"Stat_tmp", "SZOV", u"Segéd adattábla 1 újraindexelése...", u"Hiba történt a segéd adattábla 1 újraindexelése közben !",
     u"Segéd adattábla 1 újraindexelése rendben megtörtént."},
};

// Holds all 22 tables, the same set as kOpeningOrder in data_tables.cpp but in another order; a
// table added there needs a row here as well. The last five rows show the user numbers instead of
// names, helper tables 1 to 5. The numbering belongs to this list alone: Stat_tmp is number 2 here
// and number 1 in kReindexGroups, so a number in a message identifies a table only together with
// the kind of run.
inline constexpr TRunGroup kRepairGroups[] = {
    {"Config", "", u"Konfigurációs adatállomány helyreállítása...", u"Hiba történt a konfigurációs adatállomány helyreállítása közben !",
     u"Konfigurációs adatállomány helyreállítása rendben megtörtént."},
    {"M_naplo", "", u"Mentési napló helyreállítása...", u"Hiba történt a mentési napló helyreállítása közben !",
     u"Mentési napló helyreállítása rendben megtörtént."},
    {"Hinapl", "", u"Határidő napló adattábla helyreállítása...", u"Hiba történt a határidő napló adattábla helyreállítása közben !",
     u"Határidő napló adattábla helyreállítása rendben megtörtént."},
    {"Nevn", "", u"Névnap adattábla helyreállítása...", u"Hiba történt a névnap adattábla helyreállítása közben !",
     u"Névnap adattábla helyreállítása rendben megtörtént."},
    {"Any_tip", "", u"Anyag - alkatrész típus adattábla helyreállítása...", u"Hiba történt az anyag - alkatrész típus adattábla helyreállítása közben !",
     u"Anyag - alkatrész típus adattábla helyreállítása rendben megtörtént."},
    {"Anyag_Alk", "", u"Anyag - alkatrész adattábla helyreállítása...", u"Hiba történt az anyag - alkatrész adattábla helyreállítása közben !",
     u"Anyag - alkatrész adattábla helyreállítása rendben megtörtént."},
    {"E_Onkolts", "", u"Egyéb önköltség összetevő adattábla helyreállítása...", u"Hiba történt az egyéb önköltség összetevő adattábla helyreállítása közben !",
     u"Egyéb önköltség összetevő adattábla helyreállítása rendben megtörtént."},
    {"E_Onkolts_Tip", "", u"Egyéb önköltség összetevő típus adattábla helyreállítása...", u"Hiba történt az egyéb önköltség összetevő típus adattábla helyreállítása közben !",
     u"Egyéb önköltség összetevő típus adattábla helyreállítása rendben megtörtént."},
    {"Jov_ossz", "", u"Jövedelem összetevő adattábla helyreállítása...", u"Hiba történt a jövedelem összetevő adattábla helyreállítása közben !",
     u"Jövedelem összetevő adattábla helyreállítása rendben megtörtént."},
    {"Jov_ossz_tip", "", u"Jövedelem összetevő típus adattábla helyreállítása...", u"Hiba történt a jövedelem összetevő típus adattábla helyreállítása közben !",
     u"Jövedelem összetevő típus adattábla helyreállítása rendben megtörtént."},
    {"Kalk", "", u"Kalkuláció adattábla helyreállítása...", u"Hiba történt a kalkuláció adattábla helyreállítása közben !",
     u"Kalkuláció adattábla helyreállítása rendben megtörtént."},
    {"Kalk_Anyag_alk", "", u"Kalkuláció anyag - alkatrész költség adattábla helyreállítása...", u"Hiba történt a kalkuláció anyag - alkatrész költség adattábla helyreállítása közben !",
     u"Kalkuláció anyag - alkatrész költség adattábla helyreállítása rendben megtörtént."},
    {"Kalk_E_Onk", "", u"Kalkuláció egyéb költség adattábla helyreállítása...", u"Hiba történt a kalkuláció egyéb költség adattábla helyreállítása közben !",
     u"Kalkuláció egyéb költség adattábla helyreállítása rendben megtörtént."},
    {"Kalk_Jov_ossz", "", u"Kalkuláció jövedelem összetevő adattábla helyreállítása...", u"Hiba történt a kalkuláció jövedelem összetevő adattábla helyreállítása közben !",
     u"Kalkuláció jövedelem összetevő adattábla helyreállítása rendben megtörtént."},
    {"T_Term_Me", "", u"Termék mennyiség egység adattábla helyreállítása...", u"Hiba történt a termék mennyiség egység adattábla helyreállítása közben !",
     u"Termék mennyiség egység adattábla helyreállítása rendben megtörtént."},
    {"T_Term_Tip", "", u"Termék típus adattábla helyreállítása...", u"Hiba történt a termék típus adattábla helyreállítása közben !",
     u"Termék típus adattábla helyreállítása rendben megtörtént."},
    {"T_Termek", "", u"Termék adattábla helyreállítása...", u"Hiba történt a termék adattábla helyreállítása közben !",
     u"Termék adattábla helyreállítása rendben megtörtént."},
    {"AZ_tmp", "", u"1. segéd adattábla helyreállítása...", u"Hiba történt az 1. segéd adattábla helyreállítása közben !",
     u"1. segéd adattábla helyreállítása rendben megtörtént."},
    {"Stat_tmp", "", u"2. segéd adattábla helyreállítása...", u"Hiba történt a 2. segéd adattábla helyreállítása közben !",
     u"2. segéd adattábla helyreállítása rendben megtörtént."},
    {"Kalk_Anyag_alk_tmp", "", u"3. segéd adattábla helyreállítása...", u"Hiba történt a 3. segéd adattábla helyreállítása közben !",
     u"3. segéd adattábla helyreállítása rendben megtörtént."},
    {"Kalk_E_Onk_tmp", "", u"4. segéd adattábla helyreállítása...", u"Hiba történt a 4. segéd adattábla helyreállítása közben !",
     u"4. segéd adattábla helyreállítása rendben megtörtént."},
    {"Kalk_Jov_ossz_tmp", "", u"5. segéd adattábla helyreállítása...", u"Hiba történt a 5. segéd adattábla helyreállítása közben !",
     u"5. segéd adattábla helyreállítása rendben megtörtént."},
};

}  // namespace app::maintenance_texts
