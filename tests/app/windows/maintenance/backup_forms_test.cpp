// The backup, restore and backup log windows offscreen, on a data directory
// that is not the current directory.
#include "app/windows/maintenance/backup_forms.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <functional>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/record_count.h"
#include "app/windows/maintenance/data_archive.h"
#include "engine/components/vaz_query.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/utf_text.h"
#include "platform/ui/services.h"
#include "tests/app/windows/maintenance/maintenance_fixture.h"
#include "tests/support/file_size_limit.h"

namespace app {
namespace {

using namespace plat::ui;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

// One unpacked entry: Method is the zip compression number, where 8 means deflate, and Bytes holds
// the content after decompression.
struct TEntry {
  std::string Name;
  int Method;
  std::string Bytes;
};

// The entries of a zip archive, in order; empty when it is none.
std::vector<TEntry> ReadArchive(const std::string& path) {
  std::vector<TEntry> entries;
  int error = 0;
  // The consistency flag makes libzip refuse an archive whose headers disagree, so a damaged file
  // also ends as an empty list, and callers notice it by the entry count.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (stat.size > 0) zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    entries.push_back({stat.name, stat.comp_method, bytes});
  }
  // Closes without writing anything back. By now the names and bytes are copied into strings, as
  // stat.name belongs to the archive and ends with it.
  zip_discard(archive);
  return entries;
}

// Writes a zip archive of the given entries.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // `entries` has to stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Sets the size an entry declares (in its local header and in the central
// directory) to `size`, leaving its compressed data as it is.
void DeclareSize(const std::string& path, const std::string& entry, uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads two bytes, low one first. The casts to uint8_t keep a byte of 0x80 or more from turning
  // negative; the bytes 0D 00 give 13, the length of "T_Termek.vazt".
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  int patched = 0;
  // Searches for the record signatures instead of parsing the archive. In a local header the name
  // starts at 30, its length stands at 26 and the unpacked size at 22; in a central record these
  // are 46, 28 and 24. The bound keeps the fixed fields of both kinds inside the buffer.
  for (size_t at = 0; at + 46 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, entry.size(), entry) == 0 &&
        u16(at + 26) == entry.size()) {
      put32(at + 22, size);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, entry.size(), entry) == 0 &&
               u16(at + 28) == entry.size()) {
      put32(at + 24, size);
      ++patched;
    }
  }
  // One local header and one central record must have matched. Comparing the name length as well
  // keeps a longer name with the same beginning out of the count.
  ASSERT_EQ(patched, 2) << entry;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Holds one instance of each window for a whole test, so a second Backup or Restore in the same
// test meets the window as the first run left it, with its old labels and progress.
class BackupForms : public testing::MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    backup_ = std::make_unique<TForm333>();
    restore_ = std::make_unique<TForm334>();
    log_ = std::make_unique<TForm335>();
  }
  // The windows go before the base class takes down what they work on. Tests also replace the
  // ArchiveMoveFile and ArchiveFreeSpace hooks with lambdas that hold references to their own
  // locals, so the hooks are reset here, before a later test could call them.
  void TearDown() override {
    log_.reset();
    restore_.reset();
    backup_.reset();
    RestoreArchiveMoveFile();
    RestoreArchiveFreeSpace();
    MaintenanceTest::TearDown();
  }

  void Backup(const std::string& chosen) {
    RunModal(*backup_, [&] {
      // The dialog's answer has to be scripted before the click on SpeedButton1, which opens the
      // dialog; BitBtn2 then starts the run with the chosen path.
      dialogs_.Choose(Utf8ToUtf16(chosen));
      user::Click(*backup_->SpeedButton1);
      user::Click(*backup_->BitBtn2);
    });
  }
  // Restores from the archive chosen, answering the question first with
  // `answer`.
  void Restore(const std::string& chosen, int answer = IDYES) {
    // Queued before the window runs, because the question comes up inside the click on BitBtn2,
    // when the test can no longer step in.
    messages_.Answer(answer);
    RunModal(*restore_, [&] {
      dialogs_.Choose(Utf8ToUtf16(chosen));
      user::Click(*restore_->SpeedButton1);
      user::Click(*restore_->BitBtn2);
    });
  }
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> files;
    // Covers just the names an archive holds, keyed by name, so two snapshots can be compared with
    // == and other files in the folder do not matter.
    for (std::string_view name : ArchiveEntryNames()) files[std::string(name)] = ReadFile(Data(std::string(name)));
    return files;
  }
  // The last log row's fields.
  std::map<std::string, std::string> LastLogRow() {
    // Leaves the log's cursor on the last row, so a caller can go on to read a field of that row
    // in its own type, as the VEDELEM check does.
    TVazTable& log = *module_->tbl_M_naplo;
    log.Refresh();
    std::map<std::string, std::string> row;
    log.First();
    // The index on DAT holds equal dates in the order they came.
    log.Last();
    for (const char* field : {"DAT", "MUC", "CFALL", "MERET", "VEDELEM", "EREDM"})
      row[field] = log.FieldByName(field)->AsString();
    return row;
  }
  int OpenTables() const {
    int open = 0;
    for (TVazTable* table : module_->TablesInOpeningOrder()) open += table->Active() ? 1 : 0;
    return open;
  }
  void AddProduct(const std::string& number, const std::string& name) {
    TVazTable& products = *module_->tbl_T_Termek;
    products.Append();
    products.FieldByName("CIKKSZ")->SetAsString(number);
    products.FieldByName("MEGNEV")->SetAsString(name);
    products.Post();
  }
  std::string FirstProductName() {
    TVazTable& products = *module_->tbl_T_Termek;
    products.Refresh();
    products.First();
    return products.FieldByName("MEGNEV")->AsString();
  }
  // The data files, but for the backup log's, which every run writes.
  std::map<std::string, std::string> DataFilesButLog() {
    // The tables are closed while their files are read and opened again afterwards, so callers
    // must not count on a cursor position surviving this call.
    module_->CloseAll();
    auto files = DataFiles();
    module_->OpenAll();
    files.erase("M_naplo.vazt");
    files.erase("M_naplo!DAT.vazi");
    return files;
  }
  // Whether any message of the run had the text.
  bool Told(const std::u16string& text) const {
    // Compares the whole text. It serves for messages in the middle of a run, as Last() gives just
    // the closing one.
    for (const auto& record : messages_.Log())
      if (record.Text == text) return true;
    return false;
  }
  // No work folder or temporary file is left in the folder.
  static void ExpectNoLeftovers(const std::filesystem::path& folder) {
    // Looks at the top level of the folder only. A name fails when it begins with ".restore" or
    // has ".part-" anywhere in it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.rfind(".restore", 0), 0u) << entry.path();
      EXPECT_EQ(name.find(".part-"), std::string::npos) << entry.path();
    }
  }
  void ChangeFirstProduct(const std::string& name) {
    TVazTable& products = *module_->tbl_T_Termek;
    // Edits whatever row comes first in the table's order. With a single product this is the row
    // FirstProductName reads back; with several, look the name up instead.
    products.First();
    products.Edit();
    products.FieldByName("MEGNEV")->SetAsString(name);
    products.Post();
  }

  std::unique_ptr<TForm333> backup_;
  std::unique_ptr<TForm334> restore_;
  std::unique_ptr<TForm335> log_;
};

TEST_F(BackupForms, BackupWritesTheSixtyThreeFilesDeflatedInOrder) {
  // The snapshot has to come before the run: the backup adds its own log row after the archive is
  // written, so the live log files no longer match their entries afterwards.
  module_->CloseAll();
  const auto before = DataFiles();
  module_->OpenAll();
  Backup(Temp("x"));
  // The name was chosen as "x", without an extension, and the window made it "x.zip".
  EXPECT_EQ(backup_->Label2->Caption(), Utf8ToUtf16(Temp("x.zip")));
  EXPECT_EQ(backup_->Label4->Caption(), u"ZIP állomány.");
  const std::vector<TEntry> entries = ReadArchive(Temp("x.zip"));
  ASSERT_EQ(entries.size(), 63u);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Compared index by index, so the order of the entries is checked as well as their names.
    const std::string name(ArchiveEntryNames()[i]);
    EXPECT_EQ(entries[i].Name, name);
    EXPECT_EQ(entries[i].Method, 8) << name;
    // The log's files have the backup's row since.
    EXPECT_TRUE(entries[i].Bytes == before.at(name)) << name;
  }
  EXPECT_EQ(messages_.Last().Text, u"Adatmentés véget ért, az archív állomány elkészült !!!");
  EXPECT_EQ(messages_.Last().Caption, u"Eljárás:");
  EXPECT_EQ(backup_->ProgressBar1->Position(), 63);
  EXPECT_EQ(OpenTables(), 22);
  const auto row = LastLogRow();
  // The hour has no leading zero while minutes and seconds have two digits, so 9:05:03 is expected
  // and not 09:05:03.
  EXPECT_EQ(row.at("DAT"), "2024.05.17. 9:05:03");
  EXPECT_EQ(row.at("MUC"), "Mentés készítése");
  EXPECT_EQ(row.at("CFALL"), Temp("x.zip"));
  EXPECT_EQ(row.at("MERET"), std::to_string(std::filesystem::file_size(Temp("x.zip"))));
  // Reads the current row directly, which works because LastLogRow has just left the cursor there;
  // the field is wanted as a boolean, not as text.
  EXPECT_EQ(module_->tbl_M_naplo->FieldByName("VEDELEM")->AsBoolean(), false);
  EXPECT_EQ(row.at("EREDM"), "63 állomány tömörítve !");
}

TEST_F(BackupForms, AnotherExtensionIsKeptAndTheFileIsStillAZip) {
  Backup(Temp("mentes.bak"));
  // The label takes the extension in capitals, "bak" giving "BAK", and no ".zip" is added to a
  // name that already has an extension.
  EXPECT_EQ(backup_->Label4->Caption(), u"BAK állomány.");
  EXPECT_EQ(ReadArchive(Temp("mentes.bak")).size(), 63u);
}

TEST_F(BackupForms, AMissingFileStopsTheBackupThereAndTheTablesOpenAgain) {
  // The file goes while the table is open: it cannot open again, the
  // others do, and the failure reaches the handler after the log row.
  std::filesystem::remove(Data("Hinapl.vazt"));
  std::string raised;
  RunModal(*backup_, [&] {
    dialogs_.Choose(Utf8ToUtf16(Temp("x.zip")));
    user::Click(*backup_->SpeedButton1);
    try {
      // The handler is called directly, not through a click, so that the exception it lets out
      // lands in this try block and its text can be checked.
      backup_->BitBtn2Click();
    } catch (const std::exception& e) {
      raised = e.what();
    }
  });
  const std::vector<TEntry> entries = ReadArchive(Temp("x.zip"));
  // The entries before Hinapl.vazt, 18 of them, were stored and the run stopped at the nineteenth.
  // As no archive of this name existed before, the partial one stays on disk.
  ASSERT_EQ(entries.size(), 18u);
  EXPECT_EQ(entries.back().Name, "Hinapl.vazm");
  bool warned = false;
  for (const auto& record : messages_.Log()) warned |= record.Text == u"A tömörítvényhez nem adhatók az állományok !!!";
  EXPECT_TRUE(warned);
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatmentés közben !!!");
  EXPECT_EQ(backup_->Label8->Caption(), u"");
  EXPECT_NE(raised.find("Hinapl"), std::string::npos);
  // One less than the 22 tables of a full opening: the failure of one table does not keep the
  // others closed.
  EXPECT_EQ(OpenTables(), 21);
  EXPECT_FALSE(module_->tbl_HInaplo->Active());
  const auto row = LastLogRow();
  EXPECT_EQ(row.at("EREDM"), "Hiba történt !!! - 18 állomány tömörítve !");
  EXPECT_EQ(row.at("MERET"), std::to_string(std::filesystem::file_size(Temp("x.zip"))));
}

TEST_F(BackupForms, AnArchiveThatCannotBeCreatedIsReportedAndLogged) {
  // The folder "nincs" does not exist, so creating the archive fails before the first file. The
  // run is still logged, with 0 files and size 0.
  Backup(Temp("nincs/x.zip"));
  EXPECT_EQ(messages_.Log().front().Text, u"Tömörítvény nem hozható létre !!!");
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatmentés közben !!!");
  EXPECT_EQ(OpenTables(), 22);
  const auto row = LastLogRow();
  EXPECT_EQ(row.at("EREDM"), "Hiba történt !!! - 0 állomány tömörítve !");
  EXPECT_EQ(row.at("MERET"), "0");
}

TEST_F(BackupForms, RoundTripPutsTheDataBackAndClearsFilters) {
  module_->tbl_T_Termek->Append();
  module_->tbl_T_Termek->FieldByName("CIKKSZ")->SetAsString("A1");
  module_->tbl_T_Termek->FieldByName("MEGNEV")->SetAsString("Régi");
  module_->tbl_T_Termek->Post();
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  // The filter matches no product, so if it outlived the restore the table would look empty and
  // the check for "Régi" below could not pass.
  module_->tbl_T_Termek->SetFilter("CIKKSZ = 'nincs'");
  module_->tbl_T_Termek->SetFiltered(true);
  Restore(Temp("x.zip"));
  EXPECT_EQ(messages_.Last().Text, u"Adatvisszaállítás véget ért !!!");
  EXPECT_FALSE(module_->tbl_T_Termek->Filtered());
  EXPECT_EQ(module_->tbl_T_Termek->Filter(), "");
  module_->tbl_T_Termek->First();
  EXPECT_EQ(module_->tbl_T_Termek->FieldByName("MEGNEV")->AsString(), "Régi");
  const auto row = LastLogRow();
  EXPECT_EQ(row.at("MUC"), "Mentés visszaállítása");
  EXPECT_EQ(row.at("EREDM"), "Adatállományok visszaállítva !");
  // The backup's row came after the archive was written: the restored
  // log holds only the restore's.
  EXPECT_EQ(TableRecordCount(*module_->tbl_M_naplo), 1);
  // No work folder is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind(".restore", 0), 0u) << entry.path();
}

TEST_F(BackupForms, ANonZipChangesNothingAndIsLoggedWithItsSize) {
  std::ofstream(Temp("rossz.zip")) << "nem tömörítvény";
  const auto before = DataFiles();
  Restore(Temp("rossz.zip"));
  bool told = false;
  for (const auto& record : messages_.Log()) told |= record.Text == u"Nem elérhető, vagy hibás a megadott fájl !!!";
  EXPECT_TRUE(told);
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatvisszaállítás közben !!!");
  const auto row = LastLogRow();
  EXPECT_EQ(row.at("EREDM"), "Hiba történt adatvisszaállítás közben !!!");
  // A refused file is logged with its own size on disk, unlike a failed backup without an archive,
  // which is logged with 0.
  EXPECT_EQ(row.at("MERET"), std::to_string(std::filesystem::file_size(Temp("rossz.zip"))));
  auto after = DataFiles();
  // The refused run adds a log row, so the two log files are set back to their old content in the
  // copy; every other file has to match byte for byte.
  after["M_naplo.vazt"] = before.at("M_naplo.vazt");
  after["M_naplo!DAT.vazi"] = before.at("M_naplo!DAT.vazi");
  EXPECT_TRUE(after == before);
  EXPECT_EQ(OpenTables(), 22);
}

TEST_F(BackupForms, ACancelledOpenDialogSaysTheFileIsNotFound) {
  RunModal(*restore_, [&] {
    dialogs_.Cancel();
    user::Click(*restore_->SpeedButton1);
  });
  EXPECT_EQ(messages_.Last().Text, u"A megadott állomány nem található !!!");
  EXPECT_EQ(messages_.Last().Caption, u"Hiba:");
  // Without a chosen file the start button stays disabled, so the restore and its question cannot
  // be reached.
  EXPECT_FALSE(restore_->BitBtn2->Enabled());
}

// Archives whose entries are not exactly the 63 bare names are refused
// before any file is touched.
TEST_F(BackupForms, ForeignEntriesAreRefused) {
  std::vector<std::pair<std::string, std::string>> good;
  // One byte of content is enough, as these archives are to be refused for their names and the
  // content is never meant to be reached.
  for (std::string_view name : ArchiveEntryNames()) good.emplace_back(std::string(name), "x");
  struct TCase {
    const char* Label;
    std::vector<std::pair<std::string, std::string>> Entries;
  };
  auto with = [&](std::string extra) {
    auto entries = good;
    entries.emplace_back(std::move(extra), "x");
    return entries;
  };
  // Swaps the last name and so keeps the count at 63: a check of the count alone would let these
  // cases through. The "foreign" case has 64 entries and the "missing" one 62.
  auto replaced = [&](std::string name) {
    auto entries = good;
    entries.back().first = std::move(name);
    return entries;
  };
  auto missing = good;
  missing.pop_back();
  const TCase cases[] = {
      {"foreign", with("idegen.txt")},
      {"parent", replaced("../T_Term_Tip.vazt")},
      {"absolute", replaced("/tmp/T_Term_Tip.vazt")},
      {"folder", replaced("sub/T_Term_Tip.vazt")},
      {"missing", missing},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteArchive(Temp("idegen.zip"), c.Entries);
    const auto before = DataFiles();
    module_->CloseAll();
    EXPECT_EQ(RestoreDataArchive(Temp("idegen.zip"), dir_.string()), TRestoreOutcome::kBadArchive);
    module_->OpenAll();
    EXPECT_TRUE(DataFiles() == before);
    // Looks for a file that left the data folder through the "../" name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp_.path()) / "T_Term_Tip.vazt"));
  }
}

TEST_F(BackupForms, AFailureMidwayPutsEveryOldFileBack) {
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  // Adds an empty row to a second table, so that the current data differs from the archive in more
  // than the product files and the comparison covers both.
  module_->tbl_Config->Append();
  module_->tbl_Config->Post();
  module_->CloseAll();
  const auto before = DataFiles();
  module_->OpenAll();
  int moves = 0;
  ArchiveMoveFile() = [&moves](const std::string& from, const std::string& to) {
    // The 63 old files are moved aside first, so the 40th move fails with 39 of them already away.
    // Testing with == fails this one call only, and later moves that bring files back can succeed.
    if (++moves == 40) {
      plat::os::SetLastError(5);
      return false;
    }
    return plat::os::MoveFile(from, to);
  };
  Restore(Temp("x.zip"));
  bool told = false;
  for (const auto& record : messages_.Log()) told |= record.Text == u"Hiba az állományok kicsomagolásakor !!!";
  EXPECT_TRUE(told);
  module_->CloseAll();
  auto after = DataFiles();
  // Only the log has its new row.
  after["M_naplo.vazt"] = before.at("M_naplo.vazt");
  after["M_naplo!DAT.vazi"] = before.at("M_naplo!DAT.vazi");
  // Holds only if all 39 files already moved aside came back under their own names with their old
  // content.
  EXPECT_TRUE(after == before);
  module_->OpenAll();
}

TEST_F(BackupForms, TheSecondStageFailingPutsEveryOldFileBackToo) {
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  module_->CloseAll();
  const auto before = DataFiles();
  int moves = 0;
  // The 63 old files go aside first; the 40th new one fails.
  ArchiveMoveFile() = [&moves](const std::string& from, const std::string& to) {
    // Move 103: all 63 old files are aside and 39 new ones are in place. Going back therefore
    // means replacing those 39 as well as returning the old ones.
    if (++moves == 63 + 40) {
      plat::os::SetLastError(32);
      return false;
    }
    return plat::os::MoveFile(from, to);
  };
  EXPECT_EQ(RestoreDataArchive(Temp("x.zip"), dir_.string()), TRestoreOutcome::kExtractFailed);
  // No exception for the log files here: RestoreDataArchive is called without the window, and no
  // log row is added.
  EXPECT_TRUE(DataFiles() == before);
  module_->OpenAll();
}

// ---- restore: asked first, checked before anything is replaced -----------------

TEST_F(BackupForms, RestoreAsksFirstAndTheDefaultAnswerKeepsTheData) {
  AddProduct("A1", "Régi");
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  const int log_rows = TableRecordCount(*module_->tbl_M_naplo);
  // Drops the messages of the backup, so that the log's size of 1 below counts the question alone.
  messages_.Clear();
  // No answer given: the box's default, No.
  RunModal(*restore_, [&] {
    dialogs_.Choose(Utf8ToUtf16(Temp("x.zip")));
    user::Click(*restore_->SpeedButton1);
    user::Click(*restore_->BitBtn2);
  });
  ASSERT_EQ(messages_.Log().size(), 1u);
  // A reference into the message log, so nothing may clear the log or add to it before the last
  // use of `question` below.
  const auto& question = messages_.Log()[0];
  EXPECT_EQ(question.Text,
            u"A visszaállítás minden adatállományt a mentésben tároltra cserél, a mentés óta bevitt adatok "
            u"elvesznek ! Biztosan visszaállítja az adatokat a kiválasztott mentésből ?");
  EXPECT_EQ(question.Caption, u"Figyelem:");
  // The low four bits of the flags hold the button set and the higher ones the icon and the
  // default button. MB_YESNO is 4 and MB_DEFBUTTON2 is 0x100, so flags of 0x104 give 4 after the
  // mask.
  EXPECT_EQ(question.Flags & 0xF, MB_YESNO);
  EXPECT_NE(question.Flags & MB_DEFBUTTON2, 0);
  EXPECT_EQ(FirstProductName(), "Új");
  // Answering No ends the run before it counts as one: no log row is written, and the tables stay
  // open.
  EXPECT_EQ(TableRecordCount(*module_->tbl_M_naplo), log_rows);
  EXPECT_EQ(OpenTables(), 22);

  // The box the user sees: Enter and Escape both answer No.
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(question.Text, question.Caption, question.Flags);
  ASSERT_NE(box->defaultButton(), nullptr);
  EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Nem"));
  ASSERT_NE(box->escapeButton(), nullptr);
  EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Nem"));
  box->show();
  const QImage shot = box->grab().toImage();
  EXPECT_GT(shot.width(), 100);
  // The picture is saved only when the variable names a file; an ordinary run writes nothing.
  if (const char* file = std::getenv("QUENDARIL_RESTORE_QUESTION_SHOT")) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
  }
  box->hide();
}

// Archives with the 63 right names whose tables are damaged, or are sound
// tables of another shape: each is refused after the check in the work
// folder, and the current data stays.
TEST_F(BackupForms, ADamagedTableArchiveIsRefusedAndTheDataStays) {
  // Three products are needed for the index case below: the index of an empty table would fit an
  // empty product table, and the damage would not show.
  AddProduct("A1", "Zöld");
  AddProduct("B2", "Sárga");
  AddProduct("C3", "Kék");
  // A table with the session table's one column name, of another type.
  {
    vaz::components::TVazQuery sql;
    sql.SetDatabaseName("VazDatabase1");
    // The table is created in the data folder under a name that is not among the archive's 63, so
    // it only lends its bytes and never gets into the backup. The block ends the query before the
    // file is read.
    sql.SetSQL({"CREATE TABLE AZ_mas (AZ FLOAT)"});
    sql.ExecSQL();
  }
  const std::string other_type = ReadFile(Data("AZ_mas.vazt"));
  ASSERT_FALSE(other_type.empty());
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  const auto before = DataFilesButLog();
  const std::vector<TEntry> good = ReadArchive(Temp("x.zip"));
  ASSERT_EQ(good.size(), 63u);
  // Damage receives all the sound files, so a case can put another table's bytes in place of its
  // own.
  struct TCase {
    const char* Entry;
    // The entry's bytes made from the good archive's.
    std::function<std::string(const std::map<std::string, std::string>&)> Damage;
    // What the message says is wrong; null: the engine's own text.
    const char16_t* Finding = nullptr;
  };
  const TCase cases[] = {
      // Not a table any more.
      {"T_Termek.vazt", [](const auto& files) { return std::string(files.at("T_Termek.vazt").size(), 'Z'); }},
      // The number index of the (empty) materials: it lacks the three
      // products.
      {"T_Termek!CIKKSZ.vazi", [](const auto& files) { return files.at("Anyag_Alk!CIKKSZ.vazi"); }},
      // A sound table of nine other columns in the session table's place.
      {"AZ_tmp.vazt", [](const auto& files) { return files.at("Kalk_Anyag_alk_tmp.vazt"); },
       u"az oszlopai eltérnek a program adattáblájáétól"},
      // The right column name, of another type.
      {"AZ_tmp.vazt", [&](const auto&) { return other_type; }, u"az oszlopai eltérnek a program adattáblájáétól"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    std::map<std::string, std::string> files;
    // Filled afresh for each case, so the damage of one case does not carry over into the next.
    for (const TEntry& entry : good) files[entry.Name] = entry.Bytes;
    files[c.Entry] = c.Damage(files);
    std::vector<std::pair<std::string, std::string>> entries;
    // Goes through `good` and not the map, which is sorted by name: the archive keeps its original
    // order and differs from a sound one in a single entry.
    for (const TEntry& entry : good) entries.emplace_back(entry.Name, files.at(entry.Name));
    WriteArchive(Temp("hibas.zip"), entries);
    messages_.Clear();
    Restore(Temp("hibas.zip"));
    // Cuts at the first "!" or ".", so "T_Termek.vazt" and "T_Termek!CIKKSZ.vazi" both give
    // "T_Termek": the message names the table even when its index is at fault.
    const std::string table = std::string(c.Entry).substr(0, std::string(c.Entry).find_first_of("!."));
    const std::u16string start = u"A mentés \"" + Utf8ToUtf16(table) + u"\" adattáblája hibás: ";
    const std::u16string end = u" ! Az adatállományok nem változtak !!!";
    // With a Finding the whole text must match; without one only the beginning and the end are
    // compared, as the middle is worded by the engine.
    bool told = false;
    for (const auto& record : messages_.Log())
      told |= c.Finding != nullptr ? record.Text == start + c.Finding + end
                                   : record.Text.rfind(start, 0) == 0 && record.Text.ends_with(end);
    // Shown on failure only. Entry 0 is the question, so entry 1 is the first message about the
    // archive.
    EXPECT_TRUE(told) << Utf16ToUtf8(messages_.Log().size() > 1 ? messages_.Log()[1].Text : u"");
    EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatvisszaállítás közben !!!");
    EXPECT_EQ(LastLogRow().at("EREDM"), "Hiba történt adatvisszaállítás közben !!!");
    EXPECT_TRUE(DataFilesButLog() == before);
    module_->tbl_T_Termek->Refresh();
    // Looked up by name, as three products exist and the changed one need not come first.
    EXPECT_TRUE(module_->tbl_T_Termek->Locate("MEGNEV", plat::dataset::Variant(std::string("Új")), {}));
    EXPECT_EQ(OpenTables(), 22);
    ExpectNoLeftovers(dir_);
  }
}

TEST_F(BackupForms, AnArchiveThatDoesNotFitInTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  AddProduct("A1", "Régi");
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  const auto before = DataFilesButLog();
  int64_t extracted = 0;
  for (const TEntry& entry : ReadArchive(Temp("x.zip"))) extracted += static_cast<int64_t>(entry.Bytes.size());
  const int64_t needed = RestoreSpaceNeeded(extracted);
  // The margin is more than a tenth: files of 1000 bytes together need over 1100 free.
  EXPECT_GT(needed, extracted + extracted / 10);
  // One byte short of the files and their margin.
  bool asked_before_writing = false;
  ArchiveFreeSpace() = [&](const std::string& dir) {
    // Set to true only when the hook is called, then cleared if a ".restore" folder already
    // exists. So the flag shows both that the space was asked for and that this came before the
    // work folder was made.
    asked_before_writing = true;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      asked_before_writing &= entry.path().filename().string().rfind(".restore", 0) != 0;
    return needed - 1;
  };
  Restore(Temp("x.zip"));
  EXPECT_TRUE(asked_before_writing);
  EXPECT_TRUE(Told(u"Nincs elég szabad hely a mentés kicsomagolásához (szükséges: " + Utf8ToUtf16(std::to_string(needed)) +
                   u" byte, szabad: " + Utf8ToUtf16(std::to_string(needed - 1)) +
                   u" byte) ! Az adatállományok nem változtak !!!"));
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatvisszaállítás közben !!!");
  EXPECT_TRUE(DataFilesButLog() == before);
  EXPECT_EQ(FirstProductName(), "Új");
  // With exactly that room it goes through.
  ArchiveFreeSpace() = [&](const std::string&) { return needed; };
  Restore(Temp("x.zip"));
  // The limit is inclusive: free space equal to the need is enough, and one byte less is refused.
  EXPECT_EQ(messages_.Last().Text, u"Adatvisszaállítás véget ért !!!");
  EXPECT_EQ(FirstProductName(), "Régi");
}

TEST_F(BackupForms, AnEntryExpandingBeyondItsDeclaredSizeIsRefused) {
  AddProduct("A1", "Régi");
  Backup(Temp("x.zip"));
  ChangeFirstProduct("Új");
  const auto before = DataFilesButLog();
  // The table file declares a tenth of what its data expands to.
  const std::vector<TEntry> entries = ReadArchive(Temp("x.zip"));
  std::vector<std::pair<std::string, std::string>> copy;
  size_t real_size = 0;
  for (const TEntry& entry : entries) {
    copy.emplace_back(entry.Name, entry.Bytes);
    if (entry.Name == "T_Termek.vazt") real_size = entry.Bytes.size();
  }
  // Makes sure that a tenth of the size is clearly smaller than the real one; 4096 bytes, for
  // instance, would be declared as 409.
  ASSERT_GT(real_size, 1000u);
  // Deflated, so that the data itself says how long it is.
  int error = 0;
  zip_t* archive = zip_open(Temp("bomba.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : copy) {
    // As in WriteArchive the buffer is only borrowed, so `copy` has to live until zip_close below.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
  // Possible only after zip_close, when the archive is on disk. Both headers get the same false
  // size, so they still agree with each other and only unpacking can reveal the difference.
  DeclareSize(Temp("bomba.zip"), "T_Termek.vazt", static_cast<uint32_t>(real_size / 10));
  TRestoreDetail detail;
  module_->CloseAll();
  // Called directly first, because the window shows only a message, while this gives the outcome
  // and the name of the entry.
  EXPECT_EQ(RestoreDataArchive(Temp("bomba.zip"), dir_.string(), &detail), TRestoreOutcome::kOversized);
  EXPECT_EQ(detail.Entry, "T_Termek.vazt");
  module_->OpenAll();
  EXPECT_TRUE(DataFilesButLog() == before);
  ExpectNoLeftovers(dir_);
  // Through the window the user reads which file it was.
  Restore(Temp("bomba.zip"));
  EXPECT_TRUE(Told(u"A mentés \"T_Termek.vazt\" állománya nagyobb a megengedettnél, vagy nagyobbra bomlik ki a "
                   u"megadott méreténél ! Az adatállományok nem változtak !!!"));
  EXPECT_TRUE(DataFilesButLog() == before);
  EXPECT_EQ(FirstProductName(), "Új");
}

// ---- backup: an earlier archive is never destroyed ------------------------------

// Lifts the limit at the first message, which comes right after the archive
// was written, and answers as the scripted messages do.
class TLiftingMessages : public TMessageService {
 public:
  // Installs itself as the application's message service and keeps the one it replaced, which the
  // destructor puts back. Both references must outlive the object.
  TLiftingMessages(testsupport::FileSizeLimit& limit, TScriptedMessages& inner)
      : limit_(limit), inner_(inner), previous_(Application->SetMessageService(this)) {}
  ~TLiftingMessages() override { Application->SetMessageService(previous_); }
  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) override {
    // Lifted before the message is passed on, so that what the run still has to write afterwards,
    // such as its log row, is not held to the limit.
    limit_.Lift();
    return inner_.MessageBox(text, caption, flags);
  }

 private:
  testsupport::FileSizeLimit& limit_;
  TScriptedMessages& inner_;
  TMessageService* previous_;
};

TEST_F(BackupForms, ABackupOntoAFullDiskSaysSoAndKeepsTheEarlierArchive) {
  Backup(Temp("x.zip"));
  const std::string earlier = ReadFile(Temp("x.zip"));
  // Guards the setup: if the first backup had failed or come out tiny, half its size would be no
  // useful limit.
  ASSERT_GT(earlier.size(), 4096u);
  const int log_rows = TableRecordCount(*module_->tbl_M_naplo);
  messages_.Clear();
  {
    // Room for a part of the archive only.
    testsupport::FileSizeLimit limit(earlier.size() / 2);
    // Declared after the limit and so destroyed before it: the old message service is back before
    // the limit object it refers to goes.
    TLiftingMessages lifting(limit, messages_);
    Backup(Temp("x.zip"));
  }
  // General message and reason come in one box, parted by a line break, so they are compared as
  // one text.
  EXPECT_TRUE(Told(u"A tömörítvényhez nem adhatók az állományok !!!\nNincs elég szabad hely a célmeghajtón !"))
      << (messages_.Log().empty() ? std::string() : Utf16ToUtf8(messages_.Log()[0].Text));
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatmentés közben !!!");
  // The earlier archive must be unchanged byte for byte, and no ".part-" file may remain beside
  // it.
  EXPECT_TRUE(ReadFile(Temp("x.zip")) == earlier);
  ExpectNoLeftovers(temp_.path());
  EXPECT_EQ(OpenTables(), 22);
  // Exactly one row more: the failed run is logged, and only once.
  EXPECT_EQ(TableRecordCount(*module_->tbl_M_naplo), log_rows + 1);
  const auto row = LastLogRow();
  // Nothing of this run reached the disk: no file is claimed, and the bar
  // does not stand at the end.
  EXPECT_EQ(row.at("EREDM"), "Hiba történt !!! - 0 állomány tömörítve !");
  EXPECT_EQ(backup_->ProgressBar1->Position(), 0);
  EXPECT_EQ(backup_->Label8->Caption(), u"");
  // The size of no file of this run.
  EXPECT_EQ(row.at("MERET"), "0");
}

TEST_F(BackupForms, ABackupOntoAFullDiskUnderANewNameLeavesNoFileAndClaimsNone) {
  Backup(Temp("x.zip"));
  // The full size comes from a complete backup under another name, so that "uj.zip" has no earlier
  // archive to fall back on.
  const size_t whole = ReadFile(Temp("x.zip")).size();
  messages_.Clear();
  {
    testsupport::FileSizeLimit limit(whole / 2);
    TLiftingMessages lifting(limit, messages_);
    RunModal(*backup_, [&] {
      dialogs_.Choose(Utf8ToUtf16(Temp("uj.zip")));
      user::Click(*backup_->SpeedButton1);
      user::Click(*backup_->BitBtn2);
      // Drawn while the window is still running, so the picture shows it as the failure left it.
      Render(*backup_, "QUENDARIL_FAILED_BACKUP_SHOT");
    });
  }
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatmentés közben !!!");
  EXPECT_FALSE(std::filesystem::exists(Temp("uj.zip")));
  ExpectNoLeftovers(temp_.path());
  EXPECT_EQ(backup_->ProgressBar1->Position(), 0);
  const auto row = LastLogRow();
  EXPECT_EQ(row.at("CFALL"), Temp("uj.zip"));
  EXPECT_EQ(row.at("EREDM"), "Hiba történt !!! - 0 állomány tömörítve !");
  EXPECT_EQ(row.at("MERET"), "0");
  EXPECT_EQ(OpenTables(), 22);
}

TEST_F(BackupForms, AFailedBackupLeavesAnEarlierArchiveOfTheNameAsItWas) {
  Backup(Temp("x.zip"));
  const std::string earlier = ReadFile(Temp("x.zip"));
  // Removed only after the first backup, so that x.zip is complete and the second run is the one
  // that fails.
  std::filesystem::remove(Data("Hinapl.vazt"));
  RunModal(*backup_, [&] {
    dialogs_.Choose(Utf8ToUtf16(Temp("x.zip")));
    user::Click(*backup_->SpeedButton1);
    try {
      backup_->BitBtn2Click();
    } catch (const std::exception&) {
      // The table whose file went does not open again.
    }
  });
  EXPECT_EQ(messages_.Last().Text, u"Hiba történt adatmentés közben !!!");
  // Unlike the run without an earlier archive, which keeps its 18 files, this one gives up the
  // partial archive in favour of the old complete one, hence size 0 and 0 files in the log row.
  EXPECT_TRUE(ReadFile(Temp("x.zip")) == earlier);
  ExpectNoLeftovers(temp_.path());
  EXPECT_EQ(LastLogRow().at("MERET"), "0");
  // The 18 files before the missing one went with the dropped partial
  // archive.
  EXPECT_EQ(LastLogRow().at("EREDM"), "Hiba történt !!! - 0 állomány tömörítve !");
  EXPECT_EQ(backup_->ProgressBar1->Position(), 0);
}

TEST_F(BackupForms, TheLogWindowCountsTheRows) {
  Backup(Temp("x.zip"));
  Backup(Temp("y.zip"));
  // Each backup adds one row, so two runs give "2". The label is read while the window runs, after
  // it has had the chance to count.
  RunModal(*log_, [&] { EXPECT_EQ(log_->Label2->Caption(), u"2"); });
}

TEST_F(BackupForms, RenderOffscreen) {
  // FormShow is called by hand because these windows are drawn without RunModal.
  backup_->FormShow();
  Render(*backup_, "QUENDARIL_FORM333_SHOT");
  restore_->FormShow();
  Render(*restore_, "QUENDARIL_FORM334_SHOT");
  // Gives the log window a row to show in its picture.
  Backup(Temp("x.zip"));
  log_->FormShow();
  Render(*log_, "QUENDARIL_FORM335_SHOT");
}

}  // namespace
}  // namespace app
