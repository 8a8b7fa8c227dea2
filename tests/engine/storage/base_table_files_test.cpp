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
  EXPECT_EQ(reopened->RecordSize(), reopened->GetFieldPos(4) + reopened->GetFieldSize(4));
  EXPECT_NE(reopened->RecBuffer(), nullptr);
  // Shared: the lock and move files lie beside the table while it is open.
  EXPECT_EQ(session.Files(), (Strings{"T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  EXPECT_EQ(reopened->NetUsers(), 1);
  std::vector<std::u16string> names;
  reopened->GetFileNames(names);
  EXPECT_EQ(names, (std::vector<std::u16string>{session.TablePath(u"T"), session.PathOf("T.vazm")}));
  ASSERT_EQ(reopened->Close(), 0);
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  EXPECT_EQ(reopened->ColumnCount(), 0);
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
  for (const Case& c : cases) {
    TVazBaseTable table(&session.Services());
    table.SetLevel(c.level);
    table.SetFileName(c.file);
    EXPECT_EQ(table.MemoFileName(), c.memo);
    EXPECT_EQ(table.BlobFileName(), c.blob);
    EXPECT_EQ(table.FullTextIndexFileName(u"Szoveg"), c.fulltext);
    EXPECT_EQ(table.Name(), u"Cikk");
    EXPECT_EQ(table.GetIndexDirectory(tikUser), u"/d/");
    EXPECT_EQ(table.PhysicalDirectory(), u"/d/");
    EXPECT_EQ(table.LockFileBaseName(), u"/d/Cikk");
    EXPECT_EQ(table.RedoLogBaseName(), u"/d/Cikk");
  }
}

TEST(BaseTableFiles, HeapOrBPlusDataFileByTheFirstColumnAndTheRecordSize) {
  TTableSession session;
  // The id column takes 4 bytes; a wide string of n units takes 2n + 3.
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
    // Bytes after the first column: one Byte column, then Int64 fillers.
    std::vector<TColumnSpec> columns{{c.first_name, c.first_type, 1}};
    int32_t size = 4;
    for (int i = 0; size + 8 <= c.record_size; ++i, size += 8)
      columns.push_back({u"F" + Utf8ToUtf16(std::to_string(i)), ctInt64});
    for (int i = 0; size < c.record_size; ++i, ++size)
      columns.push_back({u"B" + Utf8ToUtf16(std::to_string(i)), ctByte});
    auto table = session.Define(u"X", c.level, columns);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->RecordSize(), c.record_size);
    EXPECT_EQ(table->UsesHeapFile(c.level), c.heap);
  }
}

TEST(BaseTableFiles, CollationVivedAZIsStoredEmpty) {
  TTableSession session;
  TVazBaseTable table(&session.Services());
  table.SetCollationName(u"VivedAZ");
  EXPECT_EQ(table.GetCollationName(), u"VivedAZ");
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
  TTableSession session(creator.Dir(), 2, 0);
  for (uint16_t rights : {uint16_t(kAccessRights | kRightExclusive), uint16_t(kRightSharedReadOnly)}) {
    int16_t r = 0;
    auto table = session.Open(u"T", rights, &r);
    ASSERT_NE(table, nullptr) << session.LastError();
    EXPECT_EQ(table->LockFile(), nullptr);
    EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
    EXPECT_EQ(table->NetUsers(), 0);
  }
  // Shared opening needs a station.
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"T", kAccessRights, &r), nullptr);
  EXPECT_EQ(r, -107);
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
}

TEST(BaseTableFiles, AMissingDataFileIsError37) {
  TTableSession session;
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"Nincs", kAccessRights, &r), nullptr);
  EXPECT_EQ(r, -37);
  EXPECT_EQ(session.Files(), Strings{});
}

TEST(BaseTableFiles, AMissingMemoFileFailsUnlessForced) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  ASSERT_TRUE(session.FileSystem().DeleteFile(session.PathOf("T.vazm")));
  int16_t r = 0;
  EXPECT_EQ(session.Open(u"T", kAccessRights, &r), nullptr);
  EXPECT_EQ(r, -31);
  // The failed open logged out again.
  EXPECT_EQ(session.Files(), Strings{"T.vazt"});
  auto forced = session.Open(u"T", kAccessRights, &r, true);
  ASSERT_NE(forced, nullptr) << session.LastError();
  EXPECT_TRUE(forced->Active());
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
  for (const Case& c : cases) {
    table.SetLevel(c.level);
    table.SetEncryptionMethod(c.method);
    EXPECT_EQ(table.Cryptor().EncryptionMethod(), c.cryptor) << int(c.method);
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
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
  auto table = session.Open(u"T", kAccessRights, &r, false, u"titok");
  ASSERT_NE(table, nullptr) << session.LastError();
  EXPECT_EQ(table->EncryptionMethod(), temBlowfish);
}

// A first record that no right key writes: what a wrong key reads.
TEST(BaseTableFiles, AnImplausibleFirstRecordIsError38) {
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
      if (at.NullPos >= 0) record[at.NullPos] = 1;
      uint8_t* p = record.data() + at.ValuePos + c.offset;
      if (c.width == 1) p[0] = static_cast<uint8_t>(c.value);
      if (c.width == 2) TvwMemory::WriteInt16(p, 0, static_cast<int16_t>(c.value));
      if (c.width == 4) TvwMemory::WriteInt32(p, 0, c.value);
    }
    ASSERT_EQ(table->BeginWrite(true), 0);
    ASSERT_EQ(table->DataFile()->InsertRecord(record.data()), 1);
    table->EndWrite();
    ASSERT_EQ(table->Close(), 0);
    int16_t r = 0;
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
  session.UseFileSystem(&faults);
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  // The memo file stays where it is.
  faults.Fail(testsupport::FaultFileSystem::Op::kRename, 32, 1, 1);
  EXPECT_EQ(table->Rename(u"U"), -3);
  EXPECT_EQ(session.Services().LastErrorCode(), 3);
  EXPECT_FALSE(table->Active());
}

TEST(BaseTableFiles, TheDestructorClosesAnOpenTable) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles()), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  ASSERT_EQ(table->BeginRead(true), 0);
  EXPECT_EQ(session.Files(), (Strings{"T.vazl", "T.vazm", "T.vazt", "T.vazv"}));
  table.reset();
  // Logged out: the last session took the lock and move files with it.
  EXPECT_EQ(session.Files(), (Strings{"T.vazm", "T.vazt"}));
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
  ASSERT_EQ(table->BeginWrite(true), 0);
  ASSERT_EQ(table->DataFile()->InsertRecord(record.data()), 1);
  table->EndWrite();
  faults.Fail(testsupport::FaultFileSystem::Op::kWrite, 112, testsupport::FaultFileSystem::kForever);
  EXPECT_EQ(table->Close(), -3);
  EXPECT_EQ(session.Services().LastErrorCode(), 3);
  EXPECT_FALSE(table->Active());
  faults.ClearFaults();
}

TEST(BaseTableFiles, AFailedCreationLeavesNoFilesBehind) {
  TTableSession session;
  testsupport::FaultFileSystem faults(session.FileSystem());
  session.UseFileSystem(&faults);
  // The data file is made; making the memo file fails.
  faults.Fail(testsupport::FaultFileSystem::Op::kCreate, 5, 1, 1);
  auto table = session.Define(u"T", 6, Articles());
  ASSERT_NE(table, nullptr);
  EXPECT_LT(table->NewFile(&faults, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(session.Files(), Strings{});
}

}  // namespace
}  // namespace vaz
