// The physical table's files: what creating leaves on disk, opening again
// with and without a lock file, the data file chosen, the plausibility test
// of the first record, a missing memo file, collation and names, renaming,
// and closing (also by the destructor and with a failing flush).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_file.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/bplus_data_file.h"
#include "engine/storage/heap_data_file.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TIndexSpec;
using testing_support::TTableOptions;
using testing_support::TTableSession;
using Strings = std::vector<std::string>;

// The price list of the tests: article number, name, price and a memo.
std::vector<TColumnSpec> Articles() {
  // Column numbers count from 1, so CIKKSZ is column 1 and LEIR column 4. The memo column LEIR is
  // why the tests expect a T.vazm beside T.vazt, and an added blob column would bring a third
  // file.
  return {{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"AR", ctFloat, 2, kColNullable},
          {u"LEIR", ctMemo}};
}

TEST(BaseTableFiles, CreatingLeavesDataAndMemoFileAndReopensWithTheColumns) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Articles());
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->Rights(), kNewFileRights);
  EXPECT_TRUE(table->Exclusive());
  EXPECT_EQ(table->Name(), u"T");
  EXPECT_EQ(table->FullName(), u"T.vazt");
  EXPECT_EQ(table->StdName(), u"T");
  // Exclusive: no lock file.
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  // The creating table holds its files exclusively, so it has to be closed before the same name is
  // opened with shared rights.
  ASSERT_EQ(table->Close(), 0);
  EXPECT_FALSE(table->Active());

  int16_t r = 0;
  auto reopened = session.Open(u"T", kAccessRights, &r);
  ASSERT_NE(reopened, nullptr) << session.LastError();
  EXPECT_EQ(reopened->Level(), 6);
  ASSERT_EQ(reopened->ColumnCount(), 4);
  EXPECT_EQ(reopened->GetFieldName(1), u"CIKKSZ");
  EXPECT_EQ(reopened->GetFieldName(4), u"LEIR");
  EXPECT_TRUE(reopened->HasMemo());
  EXPECT_FALSE(reopened->HasBlob());
  EXPECT_EQ(reopened->RecordCount(), 0);
  // The record ends where its last column ends: position plus size of column 4 is the whole
  // record, with no padding or trailer behind it.
  EXPECT_EQ(reopened->RecordSize(), reopened->GetFieldPos(4) + reopened->GetFieldSize(4));
  EXPECT_NE(reopened->RecBuffer(), nullptr);
  // Shared: the lock and move files lie beside the table while it is open.
  EXPECT_EQ(session.Files(), (Strings{"T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  EXPECT_EQ(reopened->NetUsers(), 1);
  std::vector<std::u16string> names;
  reopened->GetFileNames(names);
  // The list names the data file first and the memo file after it. The lock and move files are on
  // disk at this moment but do not belong to it.
  EXPECT_EQ(names, (std::vector<std::u16string>{session.TablePath(u"T"), session.PathOf("T.vazm")}));
  ASSERT_EQ(reopened->Close(), 0);
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  // Closing also drops the column definitions, so anything that needs them has to be read before
  // Close.
  EXPECT_EQ(reopened->ColumnCount(), 0);
}

TEST(BaseTableFiles, ATableWithTwoIndexesIsFourFilesAndRenamesWhole) {
  TTableSession session;
  // The third member of an index specification makes it unique. MEGNEV leaves it out and comes
  // back as not unique below.
  auto created = session.Create(u"T", 6, Articles(), {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}});
  ASSERT_NE(created, nullptr);
  // Destroying the table closes it and ends the exclusive hold of the creation. In the expected
  // lists the index files come first because '!' (0x21) sorts before '.' (0x2E).
  created.reset();
  EXPECT_EQ(session.Files(), (Strings{"T!CIKKSZ.vazi", "T!MEGNEV.vazi", "T.vazm", "T.vazt"}));

  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  EXPECT_EQ(session.Files(),
            (Strings{"T!CIKKSZ.vazi", "T!MEGNEV.vazi", "T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  EXPECT_EQ(table->DataFile()->IndexNames(), (std::vector<std::u16string>{u"CIKKSZ", u"MEGNEV"}));
  struct Expected {
    std::u16string name;
    bool unique;
  } expected[] = {{u"CIKKSZ", true}, {u"MEGNEV", false}};
  ASSERT_EQ(table->IndexCount(), 2);
  // Ordinary indexes are numbered from 0 in the order of their creation, unlike columns, which
  // start at 1.
  for (TVazIndexNo i = 0; i < 2; ++i) {
    TVazIndexFile* index = table->GetIndexFile(i);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Name(), expected[i].name);
    EXPECT_TRUE(index->IsOpen);
    ASSERT_NE(index->IndexDef(), nullptr);
    EXPECT_EQ(index->Unique(), expected[i].unique);
    // The specification is worked out again from the stored index definition. Each index here
    // covers one plain column and has that column's name, so the expected name serves for both
    // checks.
    EXPECT_EQ(table->CalcIndexSpecification(*index->IndexDef(), true, false, 0, false), expected[i].name);
  }
  std::vector<std::u16string> names;
  table->GetFileNames(names);
  // The order is fixed: the data file, then the indexes by number, then the memo file.
  EXPECT_EQ(names, (std::vector<std::u16string>{session.TablePath(u"T"), session.PathOf("T!CIKKSZ.vazi"),
                                                session.PathOf("T!MEGNEV.vazi"), session.PathOf("T.vazm")}));

  // The table is renamed while open and must keep both index files attached. It is released only
  // afterwards, so that the lock files are gone when the directory is listed.
  ASSERT_EQ(table->Rename(u"U"), 0) << session.LastError();
  EXPECT_EQ(table->IndexCount(), 2);
  table.reset();
  EXPECT_EQ(session.Files(), (Strings{"U!CIKKSZ.vazi", "U!MEGNEV.vazi", "U.vazm", "U.vazt"}));
  auto renamed = session.Open(u"U");
  ASSERT_NE(renamed, nullptr) << session.LastError();
  ASSERT_EQ(renamed->IndexCount(), 2);
  EXPECT_TRUE(renamed->GetIndexFile(1)->IsOpen);
  EXPECT_EQ(renamed->GetIndexFile(1)->FileName(), session.PathOf("U!MEGNEV.vazi"));
}

TEST(BaseTableFiles, ATableNamedWithoutDirectoryLiesInTheDataFileSystemsBase) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  // This table is driven by hand instead of through the session's Open: rights and file name are
  // set first, then Open and Setup follow, and the columns are checked only after both. The table
  // returned by Create is a temporary and is already closed here.
  TVazBaseTable table(&session.Services());
  table.SetRights(kAccessRights);
  table.SetFileName(u"T.vazt");
  ASSERT_EQ(table.Open(false), 0) << session.LastError();
  ASSERT_EQ(table.Setup(false), 0) << session.LastError();
  // The name was given without a directory, so the directory reported is the base of the session's
  // data file system with a slash at its end.
  EXPECT_EQ(table.PhysicalDirectory(), Utf8ToUtf16(session.Dir()) + u"/");
  EXPECT_TRUE(session.Exists("T.vazl"));
  EXPECT_EQ(table.ColumnCount(), 4);
}

TEST(BaseTableFiles, FileNamesFollowTheLevel) {
  TTableSession session;
  struct Case {
    int16_t level;
    std::u16string file;
    std::u16string memo, blob, fulltext;
  } cases[] = {
      {6, u"/d/Cikk.vazt", u"/d/Cikk.vazm", u"/d/Cikk.vazb", u"/d/Cikk!Szoveg.vazf"},
      {5, u"/d/Cikk.dat", u"/d/Cikk.mmo", u"/d/Cikk.blb", u"/d/Cikk!Szoveg.ift"},
  };
  // No table is opened and no file is touched. All names follow from the level and the file name
  // alone, so the directory /d/ need not exist.
  for (const Case& c : cases) {
    TVazBaseTable table(&session.Services());
    table.SetLevel(c.level);
    table.SetFileName(c.file);
    EXPECT_EQ(table.MemoFileName(), c.memo);
    EXPECT_EQ(table.BlobFileName(), c.blob);
    EXPECT_EQ(table.FullTextIndexFileName(u"Szoveg"), c.fulltext);
    EXPECT_EQ(table.Name(), u"Cikk");
    // The directory keeps its closing slash, while the base names of lock file and redo log carry
    // no extension.
    EXPECT_EQ(table.GetIndexDirectory(tikUser), u"/d/");
    EXPECT_EQ(table.PhysicalDirectory(), u"/d/");
    EXPECT_EQ(table.LockFileBaseName(), u"/d/Cikk");
    EXPECT_EQ(table.RedoLogBaseName(), u"/d/Cikk");
  }
}

// The B+ file is used only when everything fits: level 6, a first column named exactly _XXX, its
// type ctRecordId and a record of at most 16384 bytes. The later cases each change one of these
// against the first case, and each of them gives a heap file.
TEST(BaseTableFiles, HeapOrBPlusDataFileByTheFirstColumnAndTheRecordSize) {
  TTableSession session;
  struct Case {
    const char* what;
    int16_t level;
    std::u16string first_name;
    int16_t first_type;
    int32_t record_size;
    bool heap;
  } cases[] = {
      {"record of 16384 bytes", 6, u"_XXX", ctRecordId, 16384, false},
      {"record of 16385 bytes", 6, u"_XXX", ctRecordId, 16385, true},
      {"name in other letter case", 6, u"_xxx", ctRecordId, 16384, true},
      {"level 5", 5, u"_XXX", ctRecordId, 16384, true},
      {"first column no AutoInc", 6, u"_XXX", ctLongInt, 16384, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A long string after the first column, then Byte columns to the size.
    std::vector<TColumnSpec> columns{{c.first_name, c.first_type, 1}, {u"S", ctString, c.record_size - 16}};
    // The exact overhead of the columns is not assumed but measured on a trial definition. The
    // string leaves 16 bytes for the rest, and the gap that remains is filled with byte columns.
    // If the trial came to 16380 bytes for a target of 16384, four columns B0 to B3 would be
    // added.
    const int32_t size = session.Define(u"X", c.level, columns)->RecordSize();
    for (int i = 0; i < c.record_size - size; ++i) columns.push_back({u"B" + Utf8ToUtf16(std::to_string(i)), ctByte});
    auto table = session.Define(u"X", c.level, columns);
    ASSERT_NE(table, nullptr);
    // This guards the filling above: if a byte column took more than one byte, or the trial was
    // already too long, the case would test the wrong size.
    ASSERT_EQ(table->RecordSize(), c.record_size);
    EXPECT_EQ(table->UsesHeapFile(c.level), c.heap);
  }
}

TEST(BaseTableFiles, TheBPlusDataFileIsKnownByItsMagicWhateverTheExtension) {
  TTableSession session;
  const std::vector<TColumnSpec> columns{{u"_XXX", ctRecordId, 1}, {u"NEV", ctString, 20}};
  auto table = session.Create(u"B", 6, columns);
  ASSERT_NE(table, nullptr);
  // The first column _XXX of type ctRecordId and the short record select the B+ file, which the
  // type of the data file object proves.
  EXPECT_NE(dynamic_cast<TVazBPlusDataFile*>(table->DataFile()), nullptr);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
  for (const char* name : {"egy", "ketto"}) {
    // The buffer is used for both records, so it is initialised again before each append.
    // AppendRecord gives the new record's number, so anything not above 0 is a failure.
    ASSERT_EQ(table->InitRecord(record.data(), true), 0) << session.LastError();
    table->SetAsStringA(record.data(), 2, false, name);
    ASSERT_GT(table->AppendRecord(record.data(), nullptr), 0) << session.LastError();
  }
  table.reset();
  // The file is renamed behind the table's back, which is why the table was released first.
  ASSERT_TRUE(session.FileSystem().RenameFile(session.PathOf("B.vazt"), session.PathOf("B.dat")));
  int16_t r = 0;
  // The last argument, 5, makes the session look for B.dat, the data file name of level 5. The
  // level reported afterwards is 6, so it comes from the file and not from the caller.
  auto reopened = session.Open(u"B", kAccessRights, &r, false, u"", 5);
  ASSERT_NE(reopened, nullptr) << session.LastError();
  EXPECT_NE(dynamic_cast<TVazBPlusDataFile*>(reopened->DataFile()), nullptr);
  EXPECT_EQ(reopened->Level(), 6);
  EXPECT_EQ(reopened->RecordCount(), 2);
}

TEST(BaseTableFiles, CollationVivedAZIsStoredEmpty) {
  TTableSession session;
  TVazBaseTable table(&session.Services());
  table.SetCollationName(u"VivedAZ");
  EXPECT_EQ(table.GetCollationName(), u"VivedAZ");
  // The empty name reads back as VivedAZ, so a table with no collation name set and one with
  // VivedAZ look the same to callers.
  table.SetCollationName(u"");
  EXPECT_EQ(table.GetCollationName(), u"VivedAZ");

  TTableOptions options;
  options.Collation = u"VivedAZ";
  ASSERT_NE(session.Create(u"T", 6, Articles(), {}, options), nullptr);
  auto reopened = session.Open(u"T");
  ASSERT_NE(reopened, nullptr) << session.LastError();
  EXPECT_EQ(reopened->GetCollationName(), u"VivedAZ");
}

TEST(BaseTableFiles, ExclusiveOrSharedReadOnlyOpeningUsesNoLockFileAndNoStation) {
  TTableSession creator;
  ASSERT_NE(creator.Create(u"T", 6, Articles()), nullptr);
  // The second session works in the same directory as the creator but has station number 0, which
  // means it has none.
  TTableSession session(creator.Dir(), 2, 0);
  // Both sets of rights do without a lock file: the exclusive one shuts others out, and the shared
  // one allows reading only.
  for (uint16_t rights : {uint16_t(kAccessRights | kRightExclusive), uint16_t(kRightSharedReadOnly)}) {
    int16_t r = 0;
    auto table = session.Open(u"T", rights, &r);
    ASSERT_NE(table, nullptr) << session.LastError();
    EXPECT_EQ(table->LockFile(), nullptr);
    EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
    // Nobody logs in without a lock file, so the count of users stays 0, whereas a shared opening
    // counts itself as 1.
    EXPECT_EQ(table->NetUsers(), 0);
  }
  // Shared opening needs a station.
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"T", kAccessRights, &r), nullptr);
  EXPECT_EQ(r, -107);
  // The refused opening must not leave a lock or move file behind.
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
}

TEST(BaseTableFiles, AMissingDataFileIsError37) {
  TTableSession session;
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"Nincs", kAccessRights, &r), nullptr);
  EXPECT_EQ(r, -37);
  // The failed opening has not created the file it was looking for, nor a lock file.
  EXPECT_EQ(session.Files(), Strings{});
}

TEST(BaseTableFiles, AMissingMemoOrBlobFileFailsUnlessForced) {
  struct Case {
    const char* missing;
    int16_t error;
  } cases[] = {{"T.vazm", -31}, {"T.vazb", -111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TTableSession session;
    std::vector<TColumnSpec> columns = Articles();
    // The blob column gives the table a third file, T.vazb, so that both kinds of missing file can
    // be tried on the same table.
    columns.push_back({u"KEP", ctBlob});
    ASSERT_NE(session.Create(u"T", 6, columns), nullptr);
    EXPECT_EQ(session.Files(), (Strings{"T.vazb", "T.vazm", "T.vazt"}));
    // The created table was a temporary and is closed by now, so the file can be deleted under its
    // name.
    ASSERT_TRUE(session.FileSystem().DeleteFile(session.PathOf(c.missing)));
    int16_t r = 0;
    EXPECT_EQ(session.Open(u"T", kAccessRights, &r), nullptr);
    EXPECT_EQ(r, c.error);
    // The failed open logged out again.
    EXPECT_FALSE(session.Exists("T.vazl"));
    // The fourth argument forces the opening: the same missing file no longer stops it, and the
    // table becomes active.
    auto forced = session.Open(u"T", kAccessRights, &r, true);
    ASSERT_NE(forced, nullptr) << session.LastError();
    EXPECT_TRUE(forced->Active());
  }
}

TEST(BaseTableFiles, RenamingAnIndexRenamesItsFile) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles(), {{u"MEGNEV", u"MEGNEV"}}), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  // Renaming an index is allowed on a table opened shared as long as no other session has it open.
  ASSERT_EQ(table->RenameIndex(0, u"NEV"), 0) << session.LastError();
  EXPECT_EQ(table->GetIndexFile(0)->Name(), u"NEV");
  EXPECT_TRUE(session.Exists("T!NEV.vazi"));
  EXPECT_FALSE(session.Exists("T!MEGNEV.vazi"));
  // Refused while another session has the table.
  TTableSession other(session.Dir(), 2, 4712);
  auto second = other.Open(u"T");
  ASSERT_NE(second, nullptr) << other.LastError();
  EXPECT_EQ(table->RenameIndex(0, u"X"), -103);
  second.reset();
  table.reset();
  auto reopened = session.Open(u"T");
  ASSERT_NE(reopened, nullptr) << session.LastError();
  // The new name was also written to the index directory in the data file, otherwise a fresh
  // opening would still look for MEGNEV.
  EXPECT_EQ(reopened->DataFile()->IndexNames(), std::vector<std::u16string>{u"NEV"});
}

TEST(BaseTableFiles, ATableOfARelationColumnIsKnownByItsName) {
  TTableSession session;
  // The link names table T, which is created only in the next line, so creating a link column does
  // not need its target to exist.
  ASSERT_NE(session.Create(u"T!rel_R", 6, {{u"O", ctLink, 0, 0, u"T"}}), nullptr);
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto rel = session.Open(u"T!rel_R");
  ASSERT_NE(rel, nullptr) << session.LastError();
  // Nothing but the name T!rel_R marks this table as one that belongs to a relation column, since
  // the flag was never set by hand.
  EXPECT_TRUE(rel->IsRelFile);
  auto plain = session.Open(u"T");
  ASSERT_NE(plain, nullptr) << session.LastError();
  EXPECT_FALSE(plain->IsRelFile);
}

TEST(BaseTableFiles, TableNamesMatchByDirectoryAndExtensionWhereGiven) {
  TTableSession session;
  TVazBaseTable table(&session.Services());
  table.SetLevel(6);
  table.SetFileName(u"/d/Cikk.vazt");
  struct Case {
    std::u16string name;
    bool same;
  } cases[] = {{u"Cikk", true},          {u"CIKK", true},         {u"/d/Cikk.vazt", true}, {u"Cikk.vazt", true},
               {u"/e/Cikk.vazt", false}, {u"/d/Cikk.dat", false}, {u"Cikkek", false}};
  // Letter case is ignored, and directory and extension are compared only where the given name has
  // them. So CIKK and Cikk.vazt match, while /e/Cikk.vazt fails on the directory and /d/Cikk.dat
  // on the extension.
  for (const Case& c : cases) EXPECT_EQ(table.IsSameTableName(c.name), c.same) << Utf16ToUtf8(c.name);
}

TEST(BaseTableFiles, EncryptionMethodsMapToTheCryptorsByLevel) {
  TTableSession session;
  TVazBaseTable table(&session.Services());
  struct Case {
    int16_t level;
    TVazEncryptionMethod method;
    TvwEncryptionMethod cryptor;
  } cases[] = {{4, temClassic, emClassic1}, {6, temClassic, emClassic5}, {6, temBlowfish, emBlowfish},
               {6, temRijndael, emRijndael}, {6, temFastEncrypt, emFast}, {6, temProtection, emProtection},
               {6, temNone, emNone},         {6, temDefault, emNone}};
  // The cryptor depends on both settings, so every case sets both anew on the same table. The
  // classic method gives emClassic1 at level 4 and emClassic5 at level 6.
  for (const Case& c : cases) {
    table.SetLevel(c.level);
    table.SetEncryptionMethod(c.method);
    EXPECT_EQ(table.Cryptor().EncryptionMethod(), c.cryptor) << int(c.method);
    // The default method is not kept as such: it reads back as no encryption.
    EXPECT_EQ(table.EncryptionMethod(), c.method == temDefault ? temNone : c.method);
  }
}

TEST(BaseTableFiles, AWrongKeyIsError38) {
  TTableSession session;
  TTableOptions options;
  options.Encryption = temBlowfish;
  options.Key = u"titok";
  ASSERT_NE(session.Create(u"T", 6, Articles(), {}, options), nullptr);
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"T", kAccessRights, &r, false, u"rossz"), nullptr);
  EXPECT_EQ(r, -38);
  // The key is rejected after the files were found, and still the attempt leaves no lock or move
  // file.
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  auto table = session.Open(u"T", kAccessRights, &r, false, u"titok");
  ASSERT_NE(table, nullptr) << session.LastError();
  EXPECT_EQ(table->EncryptionMethod(), temBlowfish);
}

// A first record that no right key writes: what a wrong key reads.
TEST(BaseTableFiles, AnImplausibleFirstRecordIsError38) {
  // The columns cover the types that the test of the first record looks at. Each case below
  // damages one field, and the first case damages none to show that the undamaged record is
  // accepted.
  const std::vector<TColumnSpec> columns{{u"S", ctString, 20},    {u"W", ctWideString, 10},
                                         {u"E", ctEnum, 0, 0, u"a,b,c"}, {u"ID", ctRecordId, 1},
                                         {u"L", ctLink, 0, 0, u"T"}, {u"TM", ctTime, 3},
                                         {u"DT", ctDateTime}};
  struct Case {
    const char* what;
    int16_t field_no;
    int32_t width;  // of the value written: 1, 2 or 4 bytes
    int32_t offset;
    int32_t value;
  } cases[] = {
      {"plausible", 0, 0, 0, 0},          {"string longer than the column", 1, 1, 0, 21},
      {"wide string longer", 2, 2, 0, 11}, {"enum beyond its values", 3, 1, 0, 4},
      {"negative id", 4, 4, 0, -5},       {"negative link", 5, 4, 0, -1},
      {"negative time", 6, 4, 0, -1000},  {"negative date", 7, 4, 0, -1},
      {"negative time of day", 7, 4, 4, -1},
  };
  // The values lie just outside what a column can hold: 21 characters in a string of 20, 11 in a
  // wide string of 10, enum value 4 where there are three values. The others are negative where
  // only zero or more is plausible.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableSession session;
    auto table = session.Create(u"T", 6, columns);
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
    table->SetAsStringA(record.data(), 1, false, "abc");
    table->SetAsStringA(record.data(), 3, false, "b");
    if (c.field_no > 0) {
      const TVazColumnDef* column = table->GetColumnDef(c.field_no);
      const TFieldLayout at = FieldLayout(column->ColumnType(), column->Position, column->Size,
                                          column->HasNullByte(), 6);
      // A negative NullPos means the column has no null byte. Where there is one, it is set
      // together with the value, because the zeroed record would otherwise leave it at 0.
      if (at.NullPos >= 0) record[at.NullPos] = 1;
      // The offset reaches the second part of a field: a ctDateTime keeps its date in the first
      // four bytes and its time of day in the next four.
      uint8_t* p = record.data() + at.ValuePos + c.offset;
      if (c.width == 1) p[0] = static_cast<uint8_t>(c.value);
      if (c.width == 2) TvwMemory::WriteInt16(p, 0, static_cast<int16_t>(c.value));
      if (c.width == 4) TvwMemory::WriteInt32(p, 0, c.value);
    }
    ASSERT_EQ(table->BeginWrite(true), 0);
    // The record goes straight into the data file under a write lock taken by hand, so the damaged
    // bytes arrive as they are. It must be record 1, since the opening judges the first record.
    ASSERT_EQ(table->DataFile()->InsertRecord(record.data()), 1);
    table->EndWrite();
    ASSERT_EQ(table->Close(), 0);
    int16_t r = 0;
    // The opening is forced, and the implausible record is refused all the same: forcing gets past
    // a missing memo file but not past this test.
    auto reopened = session.Open(u"T", kAccessRights, &r, true);
    EXPECT_EQ(r, c.field_no == 0 ? 0 : -38) << session.LastError();
    EXPECT_EQ(reopened != nullptr, c.field_no == 0);
  }
}

TEST(BaseTableFiles, RenamingMovesEveryFileAndOpensUnderTheNewName) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  ASSERT_EQ(table->Rename(u"U"), 0) << session.LastError();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->StdName(), u"U");
  EXPECT_EQ(table->FileName(), session.TablePath(u"U"));
  // The table stays open through the rename, so its lock and move files have taken the new name
  // too. They go when the table is released.
  EXPECT_EQ(session.Files(), (Strings{"U.vazl", "U.vazm", "U.vazt", "U.vazv"}));
  table.reset();
  EXPECT_EQ(session.Files(), (Strings{"U.vazm", "U.vazt"}));
  auto reopened = session.Open(u"U");
  ASSERT_NE(reopened, nullptr) << session.LastError();
  EXPECT_EQ(reopened->ColumnCount(), 4);
}

TEST(BaseTableFiles, ARenameTheFileSystemRefusesIsReported) {
  TTableSession session;
  testsupport::FaultFileSystem faults(session.FileSystem());
  // The session now works through the fault file system. The tables are declared after it, so they
  // are destroyed before it.
  session.UseFileSystem(&faults);
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  // The data file moves, the memo file cannot: the data file goes back and
  // the table stays whole and open under its old name.
  faults.Fail(testsupport::FaultFileSystem::Op::kRename, 32, 1, 1);
  // The table reports the general disk error 3 as -3, not the system's own number 32.
  EXPECT_EQ(table->Rename(u"U"), -3);
  EXPECT_EQ(session.Services().LastErrorCode(), 3);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->StdName(), u"T");
  EXPECT_EQ(table->FileName(), session.TablePath(u"T"));
  EXPECT_EQ(session.Files(), (Strings{"T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  table.reset();
  auto reopened = session.Open(u"T");
  ASSERT_NE(reopened, nullptr) << session.LastError();
  EXPECT_EQ(reopened->ColumnCount(), 4);
}

TEST(BaseTableFiles, TheDestructorClosesAnOpenTable) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  // The read lock is left open on purpose, so the destructor has to end it as well as close the
  // table.
  ASSERT_EQ(table->BeginRead(true), 0);
  EXPECT_EQ(session.Files(), (Strings{"T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  table.reset();
  // Logged out: the last session took the lock and move files with it.
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  // An exclusive opening succeeds only if the destroyed table left no lock behind.
  EXPECT_NE(session.Open(u"T", kAccessRights | kRightExclusive), nullptr) << session.LastError();
}

TEST(BaseTableFiles, AFlushThatFailsWhenClosingIsReported) {
  TTableSession session;
  testsupport::FaultFileSystem faults(session.FileSystem());
  session.UseFileSystem(&faults);
  auto table = session.Create(u"T", 6, Articles());
  ASSERT_NE(table, nullptr);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
  table->SetAsStringA(record.data(), 1, false, "K1");
  // Under an exclusive lock the end of the write lock leaves the record to
  // the end of the exclusive lock, here the close, which cannot write it.
  ASSERT_EQ(table->BeginExclusive(), 0);
  ASSERT_EQ(table->BeginWrite(true), 0);
  ASSERT_EQ(table->DataFile()->InsertRecord(record.data()), 1);
  EXPECT_EQ(table->EndWrite(), 0);
  // Error 112 now hits every write until the faults are cleared, so no later attempt to save the
  // record can succeed.
  faults.Fail(testsupport::FaultFileSystem::Op::kWrite, 112, testsupport::FaultFileSystem::kForever);
  EXPECT_EQ(table->Close(), -3);
  EXPECT_EQ(session.Services().LastErrorCode(), 3);
  // A failing close still closes: the error is returned, but the table is no longer active and
  // must not be used further.
  EXPECT_FALSE(table->Active());
  faults.ClearFaults();
}

TEST(BaseTableFiles, AFailedCreationLeavesNoFilesBehind) {
  TTableSession session;
  testsupport::FaultFileSystem faults(session.FileSystem());
  session.UseFileSystem(&faults);
  // The data file is made; making the memo file fails.
  faults.Fail(testsupport::FaultFileSystem::Op::kCreate, 5, 1, 1);
  // Define only describes the table. The files come from NewFile, called here directly so that its
  // result can be seen.
  auto table = session.Define(u"T", 6, Articles());
  ASSERT_NE(table, nullptr);
  EXPECT_LT(table->NewFile(&faults, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(session.Files(), Strings{});
}

// A child table whose foreign key FK_CIKK names the parent's CIKKSZ.
struct ForeignKeyTables {
  // The handle passed to the session comes from the member scoped, which is therefore declared
  // before it. The checks here are EXPECT because the ASSERT macros return from the function,
  // which a constructor does not allow.
  explicit ForeignKeyTables(bool parent_index) : session(scoped.handle(), 4711) {
    auto parent_created = session.Create(u"P", 6, Articles(),
                                         parent_index ? std::vector<TIndexSpec>{{u"CIKKSZ", u"CIKKSZ", true}}
                                                      : std::vector<TIndexSpec>{});
    EXPECT_NE(parent_created, nullptr);
    parent_created.reset();
    auto child = session.Define(u"C", 6, {{u"TETEL", ctInt16}, {u"CIKK", ctString, 20}});
    TvwObjectList keys;
    // The key is stored with the child when it is created, although the parent is not in the
    // catalog yet. The parent is looked for only when the child is opened.
    keys.Add(TVazForeignKeyDef::CreateStr(u"FK_CIKK", u"CIKK", u"P", u"CIKKSZ", traNone, traNone));
    EXPECT_EQ(child->NewFile(session.Services().DataFileSystem(), nullptr, nullptr, &keys), 0)
        << session.LastError();
    // NewFile takes the key definitions out of the list, so the caller must not count on them
    // afterwards.
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_EQ(child->IntegrityRuleCount(), 1);
    parent = session.Open(u"P");
    EXPECT_NE(parent, nullptr) << session.LastError();
  }
  testsupport::ScopedFakeSession scoped;
  TTableSession session;
  std::unique_ptr<TVazBaseTable> parent;
};

TEST(BaseTableFiles, SettingUpAForeignKeyFindsBothIndexes) {
  ForeignKeyTables t(true);
  // The relation index 3 given here is what the key must report as its parent below.
  t.scoped.catalog().AddRelation(3, u"P", t.parent.get());
  auto child = t.session.Open(u"C");
  ASSERT_NE(child, nullptr) << t.session.LastError();
  TVazForeignKeyDef* key = child->GetIntegrityRule(0);
  EXPECT_EQ(key->Name(), u"FK_CIKK");
  // The child was defined without any index, so the index over CIKK that is found here came with
  // the foreign key.
  ASSERT_GE(key->ChildIndexNo(), 0);
  TVazIndexFile* child_index = child->GetIndexFile(key->ChildIndexNo());
  ASSERT_NE(child_index, nullptr);
  EXPECT_EQ(child->CalcIndexSpecification(*child_index->IndexDef(), true, false, 0, false), u"CIKK");
  EXPECT_EQ(key->ParentRltnIdx(), 3);
  // CIKKSZ is the parent's only index and so has number 0.
  EXPECT_EQ(key->ParentIndexNo(), 0);
}

TEST(BaseTableFiles, AForeignKeyWithoutParentTableOrParentIndexFailsSetup) {
  {
    ForeignKeyTables t(true);
    int16_t r = 0;
    EXPECT_EQ(t.session.Open(u"C", kAccessRights, &r), nullptr);
    EXPECT_EQ(r, -184);
    // The catalog was asked once to open the missing parent before the setup gave up with -184.
    EXPECT_EQ(t.scoped.catalog().open_calls.size(), 1u);
    // Forced, foreign keys are not set up.
    EXPECT_NE(t.session.Open(u"C", kAccessRights, &r, true), nullptr) << t.session.LastError();
  }
  {
    ForeignKeyTables t(false);
    t.scoped.catalog().AddRelation(3, u"P", t.parent.get());
    int16_t r = 0;
    EXPECT_EQ(t.session.Open(u"C", kAccessRights, &r), nullptr);
    EXPECT_EQ(r, -6);
    // The message must name the parent's table and column, so that the user learns which index is
    // wanted.
    EXPECT_NE(t.session.Services().LastErrorMsg().find(u"P.CIKKSZ"), std::u16string::npos)
        << t.session.LastError();
  }
}

}  // namespace
}  // namespace vaz
