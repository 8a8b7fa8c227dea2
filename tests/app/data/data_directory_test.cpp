// Building a new data directory: its files, its indexes, the name-day rows
// and the refusal of a directory that holds table files already.
#include "app/data/data_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/data/name_days.h"
#include "app/data/table_schemas.h"
#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "platform/os/utf_text.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using plat::os::Utf8ToUtf16;

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no promised order, so the names are sorted before
  // tests compare them with a list.
  std::sort(names.begin(), names.end());
  return names;
}

// Name, size and time of every file: what "nothing changed" compares.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
  return files;
}

class DataDirectory : public ::testing::Test {
 protected:
  testsupport::TempDir temp_;
  // The path is built from temp_, which must therefore be declared first. Nothing creates the
  // directory here, so a test that needs it beforehand makes it itself.
  fs::path dir_ = fs::path(temp_.path()) / "data";
};

TEST_F(DataDirectory, HoldsExactlyTheFilesOfTheBackupList) {
  CreateDataDirectory(dir_);
  std::vector<std::string> expected = DataDirectoryFileNames();
  std::sort(expected.begin(), expected.end());
  // The fixed count catches a change to the list itself, which the comparison below would miss if
  // the builder followed the same list.
  EXPECT_EQ(expected.size(), 63u);
  EXPECT_EQ(FilesIn(dir_), expected);
}

TEST_F(DataDirectory, TablesCarryTheirIndexesAndNameDays) {
  CreateDataDirectory(dir_);
  TDataDirectorySession session(dir_);
  vaz::TVazCatalog& catalog = session.Catalog();
  int indexes = 0;
  int unique = 0;
  for (const TTableSchema& schema : TableSchemas()) {
    const vaz::TVazRltnIdx idx =
        catalog.OpenTable(Utf8ToUtf16(schema.Name), u"", vaz::kAccessRights, true, false, false);
    // The index must be positive before GetRelation may use it, so a failed open ends the test
    // here with the session's error text.
    ASSERT_GT(idx, 0) << schema.Name << ": " << session.LastErrorText();
    vaz::TVazRelation* table = catalog.GetRelation(idx);
    EXPECT_EQ(table->Level(), kTableLevel) << schema.Name;
    EXPECT_EQ(table->ColumnCount(), static_cast<int>(schema.Fields.size())) << schema.Name;
    for (const TIndexSchema& index : schema.Indexes) {
      const int16_t no = table->GetIndexNo(Utf8ToUtf16(index.Name));
      // Index numbers start at 0, so only a negative number means that the table lacks the index.
      ASSERT_GE(no, 0) << schema.Name << "!" << index.Name;
      EXPECT_EQ(table->GetIndexFile(no)->Unique(), index.Unique) << schema.Name << "!" << index.Name;
      ++indexes;
      unique += index.Unique ? 1 : 0;
    }
  }
  // The loop checks only what the schemas name; the fixed totals also notice an index dropped from
  // or added to the schemas.
  EXPECT_EQ(indexes, 38);
  EXPECT_EQ(unique, 6);

  // The table is looked up, not opened again, because the loop above opened the tables in this
  // same catalog.
  const vaz::TVazRltnIdx nevn = catalog.FindRltnIdx(u"Nevn");
  vaz::TVazAccessor rows(catalog.GetRelation(nevn), u"test");
  // One row for each day of a leap year, 02.29. included.
  EXPECT_EQ(rows.RecordCount(), 366);
  const int16_t dat = catalog.GetRelation(nevn)->GetIndexNo(u"DAT");
  // LocateRecord answers 1 for a hit and leaves the accessor on that record, which the GetAsString
  // below then reads.
  ASSERT_EQ(rows.LocateRecord(dat, u"05.17.", u';'), 1) << session.LastErrorText();
  std::u16string names;
  rows.GetAsString(2, names);
  const auto& calendar = NameDayRows();
  const auto may17 = std::find_if(calendar.begin(), calendar.end(), [](const TNameDayRow& row) { return row.DAT == u"05.17."; });
  ASSERT_NE(may17, calendar.end());
  EXPECT_EQ(names, may17->NEV);
  EXPECT_EQ(rows.LocateRecord(dat, u"02.29.", u';'), 1);
  // No year has this day, so the search must answer 0, a plain miss.
  EXPECT_EQ(rows.LocateRecord(dat, u"02.30.", u';'), 0);
}

TEST_F(DataDirectory, MemosKeepHungarianLetters) {
  CreateDataDirectory(dir_);
  const std::u16string text = u"Árvíztűrő tükörfúrógép – ŐŰ őű";
  {
    // The inner block ends the first session before the second opens, so the text read back has to
    // come from the files and not from the writer's memory.
    TDataDirectorySession session(dir_);
    const vaz::TVazRltnIdx idx = session.Catalog().OpenTable(u"Hinapl", u"", vaz::kAccessRights, true, false, false);
    ASSERT_GT(idx, 0) << session.LastErrorText();
    vaz::TVazAccessor rows(session.Catalog().GetRelation(idx), u"test");
    ASSERT_EQ(rows.Append(), 0);
    ASSERT_EQ(rows.SetAsStringW(4, text, false), 0) << session.LastErrorText();
    ASSERT_EQ(rows.Post(), 0) << session.LastErrorText();
  }
  TDataDirectorySession session(dir_);
  const vaz::TVazRltnIdx idx = session.Catalog().OpenTable(u"Hinapl", u"", vaz::kAccessRights, true, false, false);
  vaz::TVazAccessor rows(session.Catalog().GetRelation(idx), u"test");
  ASSERT_EQ(rows.First(), 0);
  std::u16string stored;
  rows.GetAsString(4, stored);
  // Both sides are turned into UTF-8 so that a failure prints readable letters.
  EXPECT_EQ(plat::os::Utf16ToUtf8(stored), plat::os::Utf16ToUtf8(text));
}

TEST_F(DataDirectory, ASecondRunRefusesAndChangesNothing) {
  CreateDataDirectory(dir_);
  // Taken after the first run, so a file that the second run rewrote, added or removed before
  // throwing would show as a difference.
  const auto before = Snapshot(dir_);
  EXPECT_THROW(CreateDataDirectory(dir_), EDataDirectory);
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(DataDirectory, OneTableFileInAnyCaseIsEnoughToRefuse) {
  fs::create_directories(dir_);
  // The content is no table at all, so the refusal rests on the file's name alone, compared
  // without regard to case.
  testsupport::WriteFileText((dir_ / "nevn.VAZT").string(), "not a table");
  testsupport::WriteFileText((dir_ / "notes.txt").string(), "kept");
  // The answer uses the spelling of the program's own list, not the one on disk, and leaves
  // notes.txt out.
  EXPECT_EQ(ExistingDataFiles(dir_), std::vector<std::string>{"Nevn.vazt"});
  EXPECT_THROW(CreateDataDirectory(dir_), EDataDirectory);
  // Still just the two files: the check comes before the first table file is created.
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"nevn.VAZT", "notes.txt"}));
  EXPECT_EQ(testsupport::ReadFileText((dir_ / "nevn.VAZT").string()), "not a table");
}

TEST_F(DataDirectory, OtherFilesDoNotStandInTheWay) {
  fs::create_directories(dir_);
  testsupport::WriteFileText((dir_ / "readme.txt").string(), "x");
  CreateDataDirectory(dir_);
  // The 63 files of a new data directory and readme.txt.
  EXPECT_EQ(FilesIn(dir_).size(), 64u);
}

TEST_F(DataDirectory, AFileInPlaceOfTheDirectoryIsRefused) {
  // The file takes the very path of the data directory, so no directory can be made there.
  testsupport::WriteFileText(dir_.string(), "x");
  EXPECT_THROW(CreateDataDirectory(dir_), EDataDirectory);
}

}  // namespace
}  // namespace app
