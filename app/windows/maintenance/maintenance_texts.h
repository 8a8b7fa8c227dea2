// The texts of the maintenance windows: backup, restore and the backup log,
// re-index and repair, the about box, the updater and the manual.
#pragma once

#include <string_view>

namespace app::maintenance_texts {

// Shared.
inline constexpr std::u16string_view kClose = u"Befejezés";
inline constexpr std::u16string_view kCloseHint = u"Befejezés !";
inline constexpr std::u16string_view kStart = u"Indul";
inline constexpr std::u16string_view kReset = u"Alaphelyzet";
inline constexpr std::u16string_view kResetHint = u"Adatok és értékek alaphelyzetbe állítása !";
inline constexpr std::u16string_view kNotGiven = u"Nem megadott.";
inline constexpr std::u16string_view kName = u"Név:";
inline constexpr std::u16string_view kKind = u"Típus:";
inline constexpr std::u16string_view kZipFilter = u"ZIP állomány|*.zip";
inline constexpr std::u16string_view kZipKind = u"ZIP állomány.";
inline constexpr std::u16string_view kKindEnd = u" állomány.";
inline constexpr std::u16string_view kCaptionAttention = u"Figyelem:";
inline constexpr std::u16string_view kCaptionProcedure = u"Eljárás:";
inline constexpr std::u16string_view kCaptionError = u"Hiba:";
inline constexpr std::u16string_view kCaptionErrorHappened = u"Hiba történt:";

// Backup.
inline constexpr std::u16string_view kBackupCaption = u" Mentés készítése az adatállományokról:";
inline constexpr std::u16string_view kBackupTargetGroup = u" Létrehozandó állomány ";
inline constexpr std::u16string_view kBackupChooseHint = u"Létrehozandó állomány nevének és típusának megadása !";
inline constexpr std::u16string_view kBackupDialogTitle = u"Létrehozandó archív állomány:";
inline constexpr std::u16string_view kBackupProcessGroup = u" Eljárás ";
inline constexpr std::u16string_view kCurrentFile = u"Akt. állomány:";
inline constexpr std::u16string_view kWholeProcess = u"Teljes eljárás:";
inline constexpr std::u16string_view kBackupStartHint = u"Mentési eljárás indítása !";
inline constexpr std::u16string_view kArchiveNotCreated = u"Tömörítvény nem hozható létre !!!";
inline constexpr std::u16string_view kArchiveNotOpened = u"Tömörítvény nem nyitható meg !!!";
inline constexpr std::u16string_view kFilesNotAdded = u"A tömörítvényhez nem adhatók az állományok !!!";
inline constexpr std::u16string_view kBackupDone = u"Adatmentés véget ért, az archív állomány elkészült !!!";
inline constexpr std::u16string_view kBackupFailed = u"Hiba történt adatmentés közben !!!";
inline constexpr std::u16string_view kBackupPurpose = u"Mentés készítése";
inline constexpr std::u16string_view kFilesCompressedEnd = u" állomány tömörítve !";
inline constexpr std::u16string_view kBackupFailedStart = u"Hiba történt !!! - ";

// Restore.
inline constexpr std::u16string_view kRestoreCaption = u" Mentett adatállományok visszaállítása:";
inline constexpr std::u16string_view kRestoreSourceGroup = u" Archív állomány ";
inline constexpr std::u16string_view kRestoreChooseHint =
    u"Visszaállítandó állományokat tartalmazó tömörítvény nevének és típusának megadása !";
inline constexpr std::u16string_view kRestoreDialogTitle = u"Tömörítvény kiválasztása:";
inline constexpr std::u16string_view kRestoreStartHint = u"Visszaállítási eljárás indítása !";
inline constexpr std::u16string_view kFileNotFound = u"A megadott állomány nem található !!!";
inline constexpr std::u16string_view kExtractFailed = u"Hiba az állományok kicsomagolásakor !!!";
inline constexpr std::u16string_view kBadArchive = u"Nem elérhető, vagy hibás a megadott fájl !!!";
inline constexpr std::u16string_view kRestoreDone = u"Adatvisszaállítás véget ért !!!";
inline constexpr std::u16string_view kRestoreFailed = u"Hiba történt adatvisszaállítás közben !!!";
inline constexpr std::u16string_view kRestorePurpose = u"Mentés visszaállítása";
inline constexpr std::u16string_view kRestoreResultOk = u"Adatállományok visszaállítva !";

// The backup log.
inline constexpr std::u16string_view kLogCaption = u" Mentési napló megtekintése:";
inline constexpr std::u16string_view kLogRowCount = u"Napló sorainak száma";
inline constexpr std::u16string_view kLogColumnDate = u"Dátum";
inline constexpr std::u16string_view kLogColumnPurpose = u"Művelet";
inline constexpr std::u16string_view kLogColumnFile = u"Cél / Forrás állomány";
inline constexpr std::u16string_view kLogColumnSize = u"Méret [byte]";
inline constexpr std::u16string_view kLogColumnProtection = u"Védelem";
inline constexpr std::u16string_view kLogColumnResult = u"Eredmény";

}  // namespace app::maintenance_texts
