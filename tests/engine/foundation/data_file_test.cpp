/*
 * Checks how TVazDataFile writes, reads back and rejects the table header, the record-id counter,
 * the index-name directory and raw bytes. TestDataFile supplies the overrides needed to create and
 * open a file; its record methods are stubs that return 0. A test usually builds a Schema or a
 * short column list, gets a file from the fixture's Make, creates it and reopens it, sometimes
 * after damaging the bytes on disk with Patch. Changes can sit in cached pages until Flush, so a
 * test flushes them before it calls Invalidate or inspects the file from outside.
 */
#include "engine/foundation/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/date_time_types.h"
#include "engine/foundation/engine_constants.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::FaultFileSystem;
using testsupport::StubCalculation;
using testsupport::StubCondition;
using testsupport::StubExpressionFactory;

// A data file laid out like the heap files of levels 5 and 6: record count
// at 0, record-id counter at 4, the level at 8, the index-name directory at
// 23 and the header block right after it, at 4525.
class TestDataFile : public TVazDataFile {
 public:
  // The directory at 23 holds a 2-byte count and slots of 90 bytes. 23 + 2 + 50 * 90 = 4525, so
  // exactly 50 names fit in front of the header block.
  static constexpr int64_t kHeaderOffset = 4525;
  using TVazDataFile::TVazDataFile;
  // Closes while the overrides of this class are still in force. Once the base destructor runs,
  // virtual calls no longer reach them.
  ~TestDataFile() override { TestDataFile::Close(); }

  bool CanDelete() override { return true; }
  bool IsOpen() override { return FStorage->IsOpen(); }
  int64_t StorageSize() override { return FStorage->Size(); }
  int32_t RecordCount() override { return 0; }
  int32_t GetIndexNamesOffset() override { return 23; }
  // Offsets 0 and 4 are the two Int32 values that NewFile writes from its start array.
  int32_t GetFileSizeOffset() override { return 0; }
  int32_t GetNextRecordIdOffset() override { return 4; }

  int16_t Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity, std::u16string& collation_name,
               TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
               TvwObjectList* foreign_key_defs) override {
    // The lambda returns 0 after ReadTableHeader whatever that found, yet the tests get -134 for a
    // bad header. Such a failure therefore leaves by exception, and Guarded turns it into the
    // negative code.
    return FServices->Guarded([&]() -> int16_t {
      FStorage->Open(read_only, exclusive);
      FPage = FStorage->CreatePageSite();
      FCryptor = cryptor;
      int16_t level = 0;
      // The level is read from its fixed place at 8 and stored in FLevel before the directory and
      // the header are parsed.
      if (int16_t r = ReadBytes(&level, 2, false, 8); r < 0) return r;
      FLevel = level;
      if (int16_t r = LoadIndexNames(); r < 0) return r;
      // Goes in as the start of the header block and comes back as its end, which the tests
      // compare with multiples of 8192.
      header_end = kHeaderOffset;
      ReadTableHeader(header_end, capacity, collation_name, types, column_defs, check_defs, key_defs,
                      foreign_key_defs);
      return 0;
    });
  }

  // Writes the new file from front to back: counters, level, index names, header block. The names
  // are those already in IndexNames(), so a caller sets them beforehand. Nothing is flushed here;
  // Create does that, and tests that call NewFile directly flush for themselves.
  int16_t NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity, const std::u16string& collation_name,
                  TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                  TvwObjectList* foreign_key_defs) override {
    if (int16_t r = CreateStorage(); r < 0) return r;
    FLevel = level;
    FCryptor = cryptor;
    // Record count 0 and next record id 1, eight bytes in one write. This is why the first
    // ObtainNewRecordId of a new file returns 1.
    int32_t start[2] = {0, 1};
    if (int16_t r = WriteBytes(start, sizeof start, false, 0); r < 0) return r;
    if (int16_t r = WriteBytes(&level, 2, false, 8); r < 0) return r;
    if (int16_t r = SaveIndexNames(); r < 0) return r;
    header_end = kHeaderOffset;
    return WriteTableHeader(header_end, capacity, collation_name, types, column_defs, check_defs, key_defs,
                            foreign_key_defs);
  }

  void Clear() override {}
  void Invalidate() override { FStorage->Invalidate(); }
  bool CanAppend() override { return false; }
  int32_t GetFirstRecordNo() override { return 0; }
  int32_t GetNextRecordNo(int32_t) override { return 0; }
  int32_t GetPrevRecordNo(int32_t) override { return 0; }
  int32_t GetLastRecordNo() override { return 0; }
  int16_t ReadRecord(int32_t, void*) override { return 0; }
  int16_t WriteRecord(int32_t, const void*) override { return 0; }
  int32_t InsertRecord(const void*) override { return 0; }
  int16_t DeleteRecord(int32_t) override { return 0; }
  int16_t ReadIndexNames() override { return LoadIndexNames(); }
  int16_t WriteIndexNames() override { return SaveIndexNames(); }
  void DeleteIndexName(TVazIndexNo) override {}

  using TVazDataFile::ReadBytes;
  using TVazDataFile::WriteBytes;
  int64_t header_end = 0;
};

// The definitions of a level-6 table with a column of every type.
struct Schema {
  int32_t capacity = 1000;
  std::u16string collation = u"VivedAZ";
  TvwObjectList types;
  TVazColumnDefs columns;
  TVazNamedDefs checks;
  TvwObjectList keys;
  TvwObjectList foreign_keys;

  // Fills every list, so a default Schema serves both as the input of Create and as the expected
  // value after reading. ExpectSameSchema repeats many of these names and sources as literals, so
  // a change here has to be made there too.
  explicit Schema(int16_t level = 6) {
    types.Add(new TVazTypeDef(u"Pénz", ctFloat, 0));
    auto* id = new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, level), 0, u"ById");
    id->SetUniqueIdInfo(true);
    columns.Add(id);
    Add(u"Jel", TVazDataType::GetDataType(ctChar, true, level), kColNullable);
    Add(u"Név", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", level), kColNullable);
    Add(u"Db", TVazDataType::GetDataType(ctInt16, false, level), 0);
    Add(u"Ár", TVazDataType::GetFloatType(ctFloat, true, 2, level), kColNullable);
    Add(u"Kód", TVazDataType::GetDataType(ctByte, false, level), 0);
    Add(u"Aktív", TVazDataType::GetDataType(ctBoolean, true, level), kColNullable);
    Add(u"Nap", TVazDataType::GetDateTimeType(ctDate, true, 0, level), kColNullable);
    Add(u"Megjegyzés", TVazDataType::GetStringType(ctMemo, true, 0, u"VivedAZ", level), kColNullable);
    columns.Add(new TVazEnumColumnDef(u"Szín", u"piros,zöld,kék", kColNullable, level));
    // The "@" stands for the table itself. On reading it comes back as the table's own name, while
    // an ordinary name such as "Cikk" in the next linked column stays as it is.
    columns.Add(new TVazAdlColumnDef(u"Szülő", TVazDataType::GetDataType(ctLink, true, level), kColNullable, u"@"));
    Add(u"Kép", TVazDataType::GetDataType(ctBlob, true, level), kColNullable);
    columns.Add(new TVazAdlColumnDef(u"Cikkek", TVazDataType::GetDataType(ctRelation, true, level), kColNullable,
                                     u"Cikk"));
    Add(u"Idő", TVazDataType::GetDateTimeType(ctTime, true, 3, level), kColNullable);
    Add(u"Perc", TVazDataType::GetDataType(ctTime, false, level), 0);
    Add(u"Szám", TVazDataType::GetDataType(ctLongInt, true, level), kColNullable);
    Add(u"Mikor", TVazDataType::GetDateTimeType(ctDateTime, true, 0, level), kColNullable);
    Add(u"Cím", TVazDataType::GetStringType(ctWideString, true, 30, u"VivedAZ", level), kColNullable);
    Add(u"Leírás", TVazDataType::GetStringType(ctWideMemo, true, 0, u"VivedAZ", level), kColNullable);
    Add(u"Összeg", TVazDataType::GetDataType(ctInt64, true, level), kColNullable | kColCalcOnWrite);
    // Applies to the column added last, so it must directly follow its Add.
    columns[columns.Count() - 1]->SetCalculation(new StubCalculation(tesRuzurAZ, u"$Db*2"));
    Add(u"Azonosító", TVazDataType::GetDataType(ctGuid, true, level), kColNullable);
    columns[columns.Count() - 1]->SetCalculation(new StubCalculation(tesVivedSQL, u"NEWID()"));
    checks.Add(new TVazCheckDef(u"DbPozitív", new StubCondition(tesVivedSQL, u"Db > 0")));
    keys.Add(new TVazCandidateKeyDef(u"PK", u"Id", true));
    foreign_keys.Add(TVazForeignKeyDef::CreateStr(u"FK_Cikk", u"Kód", u"Cikk", u"Id", traCascade, traSetNull));
  }
  // A separate void method because GoogleTest's ASSERT macros return from the enclosing function
  // and cannot be used in a constructor. A failure ends this call only; the constructor goes on
  // with the next column.
  void Add(const char16_t* name, const TVazDataType* type, uint16_t options) {
    ASSERT_NE(type, nullptr) << Utf16ToUtf8(name);
    ASSERT_GE(columns.Add(name, type, options), 0) << Utf16ToUtf8(name);
  }
};

class DataFile : public ::testing::Test {
 protected:
  // fault_ wraps fs_, so both reach the same files under the temporary directory. A file made with
  // either one can be inspected through FilePath.
  DataFile() : fault_(fs_) {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    // The client number 1 is the one Make gives to each storage and services_ is built with.
    pm_.RegisterClient(1, 40960);
  }

  // Creates the objects only; no file is touched until NewFile or Open. With faulty set, file
  // access goes through fault_, so a test can make reads or writes fail later. The cast gives both
  // branches of the conditional a common pointer type.
  std::unique_ptr<TestDataFile> Make(const std::u16string& name, bool faulty = false) {
    auto storage = std::make_unique<TVazClientStorage>(&pm_, faulty ? static_cast<TvwFileSystem*>(&fault_) : &fs_, 1,
                                                       nullptr);
    storage->SetName(name);
    return std::make_unique<TestDataFile>(&services_, std::move(storage));
  }

  // Compares what was read with the definitions that were written. Capacity, collation and columns
  // are taken from want; types, checks and keys are compared with literals. own_name is the table
  // name expected where want has "@". A failed ASSERT leaves this function only, not the calling
  // test.
  static void ExpectSameSchema(const Schema& want, const Schema& got, const std::u16string& own_name) {
    EXPECT_EQ(got.capacity, want.capacity);
    EXPECT_EQ(got.collation, want.collation);
    ASSERT_EQ(got.types.Count(), 1);
    EXPECT_EQ(got.types.ItemAs<TVazTypeDef>(0)->Name(), u"Pénz");
    EXPECT_EQ(got.types.ItemAs<TVazTypeDef>(0)->TypeCode, ctFloat);
    ASSERT_EQ(got.columns.Count(), want.columns.Count());
    for (int32_t i = 0; i < want.columns.Count(); ++i) {
      const TVazColumnDef* w = want.columns[i];
      const TVazColumnDef* g = got.columns[i];
      SCOPED_TRACE(Utf16ToUtf8(w->Name));
      // Compares the dynamic classes, so a record-id, enum or linked column read back as a plain
      // TVazColumnDef fails even when its fields agree.
      EXPECT_EQ(typeid(*g), typeid(*w));
      EXPECT_EQ(g->Name, w->Name);
      EXPECT_EQ(g->DataType, w->DataType);
      EXPECT_EQ(g->Size, w->Size);
      EXPECT_EQ(g->Position, w->Position);
      EXPECT_EQ(g->Options, w->Options);
      ASSERT_EQ(g->Calculation() != nullptr, w->Calculation() != nullptr);
      if (w->Calculation() != nullptr) {
        EXPECT_EQ(g->Calculation()->Kind(), w->Calculation()->Kind());
        EXPECT_EQ(g->CalculationSource(), w->CalculationSource());
      }
      if (auto* adl = dynamic_cast<const TVazAdlColumnDef*>(w)) {
        EXPECT_EQ(dynamic_cast<const TVazAdlColumnDef*>(g)->LinkedTable,
                  adl->LinkedTable == u"@" ? own_name : adl->LinkedTable);
      }
      if (auto* e = dynamic_cast<const TVazEnumColumnDef*>(w)) {
        EXPECT_EQ(dynamic_cast<const TVazEnumColumnDef*>(g)->CalcEnumValueList(u','), e->CalcEnumValueList(u','));
      }
    }
    auto* id = dynamic_cast<const TVazRecordIdColumnDef*>(got.columns[0]);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->IndexSpec, u"ById");
    EXPECT_TRUE(id->UniqueIdInfo());
    ASSERT_EQ(got.checks.Count(), 1);
    auto* check = got.checks.ItemAs<TVazCheckDef>(0);
    EXPECT_EQ(check->Name(), u"DbPozitív");
    EXPECT_EQ(check->Condition()->Syntax(), tesVivedSQL);
    EXPECT_EQ(check->Condition()->Source(), u"Db > 0");
    ASSERT_EQ(got.keys.Count(), 1);
    EXPECT_TRUE(got.keys.ItemAs<TVazCandidateKeyDef>(0)->IsPrimaryKey());
    EXPECT_EQ(got.keys.ItemAs<TVazCandidateKeyDef>(0)->ColumnNamesStr(), u"Id");
    ASSERT_EQ(got.foreign_keys.Count(), 1);
    auto* fk = got.foreign_keys.ItemAs<TVazForeignKeyDef>(0);
    EXPECT_EQ(fk->Name(), u"FK_Cikk");
    EXPECT_EQ(fk->ColumnNamesStr(), u"Kód");
    EXPECT_EQ(fk->ParentTableName(), u"Cikk");
    EXPECT_EQ(fk->ParentColumnNamesStr(), u"Id");
    EXPECT_EQ(fk->UpdateAction(), traCascade);
    EXPECT_EQ(fk->DeleteAction(), traSetNull);
  }

  // A Schema arrives filled by its constructor, so these lists are emptied first; otherwise the
  // definitions already there could pass for ones read from the file. The capacity and the
  // collation are passed by reference and receive the file's values.
  int16_t OpenInto(TestDataFile& file, TvwCryptor* cryptor, Schema& into) {
    into.columns.Clear();
    into.types.Clear();
    into.checks.Clear();
    into.foreign_keys.Clear();
    return file.Open(false, false, cryptor, into.capacity, into.collation, &into.types, &into.columns, &into.checks,
                     &into.keys, &into.foreign_keys);
  }

  // Creates the file and flushes it, so that after a 0 the bytes are on disk for another process,
  // for Patch or for a reopening.
  int16_t Create(TestDataFile& file, TvwCryptor* cryptor, Schema& schema, int16_t level = 6) {
    int16_t r = file.NewFile(level, cryptor, schema.capacity, schema.collation, &schema.types, &schema.columns,
                             &schema.checks, &schema.keys, &schema.foreign_keys);
    if (r == 0) r = file.Flush();
    return r;
  }

  std::string FilePath(const std::string& name) const { return dir_.File(name); }

  // Members are destroyed in reverse order, so the directory outlives the file systems, and fs_
  // outlives the fault_ that refers to it. Files made by the tests are locals and are gone before
  // any of these.
  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  FaultFileSystem fault_;
  TVazPageManager pm_;
  TVazServices services_{1};
  StubExpressionFactory factory_{services_};
};

// The method and the key are set before Initialize. The emProtection cryptors in
// PasswordMismatchIsError38 are used without that last call.
TvwCryptor Blowfish(const std::u16string& key) {
  TvwCryptor c;
  c.SetEncryptionMethod(emBlowfish);
  c.SetKey(key);
  c.Initialize();
  return c;
}

TEST_F(DataFile, EncryptedHeaderRoundTripsThroughAnotherProcess) {
  TvwCryptor k1 = Blowfish(u"k1");
  {
    Schema schema;
    auto file = Make(u"Árlista.vazt");
    ASSERT_EQ(Create(*file, &k1, schema), 0) << Utf16ToUtf8(services_.LastErrorMsg());
    EXPECT_EQ(file->header_end % 8192, 0);
    // The block is more than 8192 bytes past its 4-byte length field. 4525 + 4 + 8192 = 12721, so
    // together with the check above the end is at 16384 or a later multiple of 8192.
    EXPECT_GT(file->header_end, TestDataFile::kHeaderOffset + 4 + 8192);
    file->Close();
  }
  testsupport::ChildProcess child([&](testsupport::ChildChannel&) {
    // The child uses its own page manager, services and factory, so the header has to come from
    // the file and not from pages cached by the parent's objects.
    TVazPageManager pm;
    pm.RegisterClient(1, 40960);
    TVazServices services(1);
    StubExpressionFactory factory(services);
    auto storage = std::make_unique<TVazClientStorage>(&pm, &fs_, 1, nullptr);
    storage->SetName(u"Árlista.vazt");
    TestDataFile file(&services, std::move(storage));
    TvwCryptor key = Blowfish(u"k1");
    Schema got;
    int16_t r = OpenInto(file, &key, got);
    EXPECT_EQ(r, 0) << Utf16ToUtf8(services.LastErrorMsg());
    EXPECT_EQ(file.header_end % 8192, 0);
    // The record size taken from the file must equal the one computed from freshly built column
    // definitions.
    EXPECT_EQ(file.RecordSize(), Schema().columns.RecordSize());
    ExpectSameSchema(Schema(), got, u"Árlista");
    // Expectations that fail in the child are reported to the parent through the exit code, which
    // Join returns.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(child.Join(), 0);

  TvwCryptor k2 = Blowfish(u"k2");
  auto file = Make(u"Árlista.vazt");
  Schema got;
  // Same method, other key: the header is refused with the credentials error, not with the -134 of
  // a corrupt one.
  EXPECT_EQ(OpenInto(*file, &k2, got), -38);
  EXPECT_EQ(services_.LastErrorMsg(), u"The supplied user credentials are invalid");
}

TEST_F(DataFile, PasswordMismatchIsError38) {
  TvwCryptor protect;
  protect.SetEncryptionMethod(emProtection);
  protect.SetKey(u"titok");
  {
    Schema schema;
    auto file = Make(u"Védett.vazt");
    ASSERT_EQ(Create(*file, &protect, schema), 0);
  }
  TvwCryptor other;
  other.SetEncryptionMethod(emProtection);
  other.SetKey(u"masik");
  Schema got;
  auto file = Make(u"Védett.vazt");
  EXPECT_EQ(OpenInto(*file, &other, got), -38);
  // The refused file object is closed and used again: a failed Open must not keep the right
  // password from working on the next try.
  file->Close();
  EXPECT_EQ(OpenInto(*file, &protect, got), 0);
}

// Offsets inside a plain level-6 block that has no record-id column and no
// type definitions: the Int32 length, the signature (2 + 80), the password
// field (2 + 80), an empty collation (2), capacity, reserved, record size,
// reserved, an empty specification (2), the type count (2), the column
// count.
constexpr int64_t kBlockLength = TestDataFile::kHeaderOffset;
// 4525 + 4 + 82 + 82 + 2 + 4 + 4 = 4703. The capacity lies 8 bytes before it, at 4695.
constexpr int64_t kRecordSizeAt = kBlockLength + 4 + 82 + 82 + 2 + 4 + 4;
// 4703 + 8 = 4711. Holds only while the collation, the specification and the type list are empty,
// since a longer one would shift everything after it.
constexpr int64_t kColumnCountAt = kRecordSizeAt + 2 + 2 + 2 + 2;

// Overwrites bytes in place, behind the back of the storage. Opening for both input and output
// keeps the rest of the file; output alone would truncate it. The stream is closed on return, so
// the next Open finds the new bytes.
void Patch(const std::string& path, int64_t at, const void* bytes, size_t n) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

TEST_F(DataFile, CorruptHeadersAreError134) {
  auto write_plain = [&] {
    TVazColumnDefs columns;
    columns.Add(u"A", TVazDataType::GetDataType(ctInt16, false, 6), 0);
    auto file = Make(u"Sima.vazt");
    // NewFile refuses an existing file, and each case needs an undamaged one to start from. Make
    // has not opened anything yet, so the old file can go here.
    fs_.DeleteFile(u"Sima.vazt");
    ASSERT_EQ(file->NewFile(6, nullptr, 10, u"", nullptr, &columns, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(file->Flush(), 0);
  };
  struct Case {
    const char* what;
    int64_t at;
    // Patch copies the first size bytes of this Int32, so a 2-byte case relies on the low half
    // coming first, as on a little-endian machine.
    int32_t value;
    size_t size;
  };
  // Each case changes one field of an otherwise valid header. The length 0x7FFFFFF0 is close to
  // the largest Int32: adding the block's offset of 4525 to it would overflow 32 bits, so this
  // also covers the arithmetic of the bounds check.
  for (const Case& c : {Case{"no columns", kColumnCountAt, 0, 2}, Case{"1001 columns", kColumnCountAt, 1001, 2},
                        Case{"sizes do not add up", kRecordSizeAt, 3, 2}, Case{"record size 0", kRecordSizeAt, 0, 2},
                        Case{"capacity 0", kRecordSizeAt - 8, 0, 4},
                        Case{"block longer than the file", kBlockLength, 0x7FFFFFF0, 4},
                        Case{"columns run past the block", kColumnCountAt, 900, 2}}) {
    SCOPED_TRACE(c.what);
    write_plain();
    Patch(FilePath("Sima.vazt"), c.at, &c.value, c.size);
    Schema got;
    auto file = Make(u"Sima.vazt");
    EXPECT_EQ(OpenInto(*file, nullptr, got), -134);
    // The return value is the negated code; services_ keeps the positive one.
    EXPECT_EQ(services_.LastErrorCode(), 134);
  }
}

TEST_F(DataFile, HeaderBlockPadding) {
  TVazColumnDefs columns;
  columns.Add(u"A", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  auto file = Make(u"P.vazt");
  ASSERT_EQ(file->NewFile(6, nullptr, 10, u"", nullptr, &columns, nullptr, nullptr, nullptr), 0);
  // The content: the fixed part up to the column count, the column record
  // (type, name "A", options, size, empty calculation), three empty lists.
  const int64_t content = (kColumnCountAt + 2 - kBlockLength - 4) + (1 + 4 + 4 + 2 + 2) + 6;
  // The content is 184 + 13 + 6 = 203 bytes and ends at 4529 + 203 = 4732. The block does not stop
  // at the next multiple, 8192, but one unit of 8192 later.
  EXPECT_EQ(file->header_end, 16384);
  // Here 16384 - 4732 = 11652. The bounds below are those of the rule: fill up to a multiple of
  // 8192, then add 8192 more, with a full unit as filling when the content already ends on a
  // multiple.
  const int64_t zeros = file->header_end - (kBlockLength + 4 + content);
  EXPECT_GE(zeros, 8193);
  EXPECT_LE(zeros, 16384);

  // A name of 1731 units makes the content end exactly at 8192: a whole
  // unit of zeros more follows.
  TVazColumnDefs exact;
  // With the name "A" the content ends at 4732, which is 3460 bytes short of 8192. That is 1730
  // more units of two bytes, 1731 in all.
  exact.Add(std::u16string(1731, u'n'), TVazDataType::GetDataType(ctInt16, false, 6), 0);
  auto file2 = Make(u"P2.vazt");
  ASSERT_EQ(file2->NewFile(6, nullptr, 10, u"", nullptr, &exact, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(file2->header_end, 8192 + 16384);
  ASSERT_EQ(file2->Flush(), 0);
  file2->Close();
  Schema got;
  ASSERT_EQ(OpenInto(*file2, nullptr, got), 0);
  EXPECT_EQ(got.columns[0]->Name.size(), 1731u);
}

TEST_F(DataFile, NewFileRefusesAnExistingFile) {
  testsupport::WriteFileText(FilePath("Van.vazt"), "x");
  Schema schema;
  auto file = Make(u"Van.vazt");
  // The file holds a single "x", so its mere existence is what counts, not whether it is a data
  // file.
  EXPECT_EQ(Create(*file, nullptr, schema), -72);
  EXPECT_EQ(services_.LastErrorMsg(), u"File or directory \"Van.vazt\" already exists");
}

TEST_F(DataFile, RecordIdCounter) {
  Schema schema;
  auto file = Make(u"Id.vazt", true);
  ASSERT_EQ(Create(*file, nullptr, schema), 0);
  // The counter holds the next id: 1 in a new file, 3 after two calls. Revoking 2 sets it back to
  // 2, because 2 was the last one handed out. Revoking 1 would make 2 be given twice, so it
  // changes nothing and still returns 0.
  EXPECT_EQ(file->ObtainNewRecordId(), 1);
  EXPECT_EQ(file->ObtainNewRecordId(), 2);
  EXPECT_EQ(file->RevokeRecordId(1), 0);  // not the last: unchanged
  EXPECT_EQ(file->ReadNextRecordId(), 3);
  EXPECT_EQ(file->RevokeRecordId(2), 0);
  EXPECT_EQ(file->ReadNextRecordId(), 2);
  // Puts the counter value 2 on disk, so that Invalidate loses nothing and the next access has to
  // read the file.
  ASSERT_EQ(file->Flush(), 0);

  // A counter that cannot be read hands out nothing.
  file->Invalidate();
  fault_.Fail(FaultFileSystem::Op::kRead, 5, FaultFileSystem::kForever);
  EXPECT_EQ(file->ObtainNewRecordId(), -2);
  EXPECT_EQ(services_.LastErrorMsg(), u"Error while reading from file \"Id.vazt\"");
  fault_.ClearFaults();
  // The failed call used up no id: the counter still says 2.
  EXPECT_EQ(file->ObtainNewRecordId(), 2);
  EXPECT_EQ(file->ObtainNewRecordId(), 3);
}

TEST_F(DataFile, FlushFailureIsError3AndTheChangeStaysPending) {
  Schema schema;
  auto file = Make(u"F.vazt", true);
  ASSERT_EQ(Create(*file, nullptr, schema), 0);
  ASSERT_EQ(file->ObtainNewRecordId(), 1);
  // Fails each write from here on with system error 112, whose text ends the message expected
  // below.
  fault_.Fail(FaultFileSystem::Op::kWrite, 112, FaultFileSystem::kForever);
  EXPECT_EQ(file->Flush(), -3);
  // The file, and why.
  EXPECT_EQ(services_.LastErrorMsg(),
            u"Error while writing to file \"F.vazt\". There is not enough space on the disk.");
  fault_.ClearFaults();
  EXPECT_EQ(file->Flush(), 0);
  // Low byte of the counter at offset 4. Create had flushed a 1, so the 2 shows that the change
  // survived the failed Flush and was written by the second one.
  EXPECT_EQ(testsupport::ReadFileText(FilePath("F.vazt"))[4], 2);
}

TEST_F(DataFile, IndexNameDirectory) {
  Schema schema;
  auto file = Make(u"Ix.vazt", true);
  // Set before Create, because NewFile saves the directory together with the rest of the file.
  file->IndexNames() = {u"ByName", u"ByPrice", u"Árszerint"};
  ASSERT_EQ(Create(*file, nullptr, schema), 0);
  std::string bytes = testsupport::ReadFileText(FilePath("Ix.vazt"));
  const size_t area = 23;
  EXPECT_EQ(bytes[area], 3);
  // Slot two starts after the 2-byte count and one slot of 90 bytes: 23 + 2 + 90 = 115, that is
  // area + 92. Its text follows the 2-byte length, at area + 94.
  EXPECT_EQ(bytes[area + 92], 7);  // the second name's length
  EXPECT_EQ(bytes[area + 94], 'B');
  file->Close();

  Schema got;
  ASSERT_EQ(OpenInto(*file, nullptr, got), 0);
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByName", u"ByPrice", u"Árszerint"}));
  file->Close();

  struct Case {
    const char* what;
    int64_t at;
    int16_t value;
  };
  // Each value is one too many: the directory has room for 50 names, and a slot has 90 - 2 = 88
  // bytes of text, enough for 44 units.
  for (const Case& c : {Case{"51 names", 23, 51}, Case{"a name of 45 units", 23 + 2 + 90, 45}}) {
    SCOPED_TRACE(c.what);
    int16_t old = 0;
    // The original two bytes come from the copy read before, and are put back after the case, so
    // the next one starts from a valid directory.
    std::memcpy(&old, bytes.data() + c.at, 2);
    Patch(FilePath("Ix.vazt"), c.at, &c.value, 2);
    EXPECT_EQ(OpenInto(*file, nullptr, got), -134);
    // The three names from the earlier successful Open must not remain after a failed one.
    EXPECT_TRUE(file->IndexNames().empty());
    file->Close();
    Patch(FilePath("Ix.vazt"), c.at, &old, 2);
  }

  ASSERT_EQ(OpenInto(*file, nullptr, got), 0);
  file->Invalidate();
  fault_.Fail(FaultFileSystem::Op::kRead, 5, FaultFileSystem::kForever);
  EXPECT_EQ(file->ReadIndexNames(), -2);
  fault_.ClearFaults();
}

TEST_F(DataFile, WriteBytesGivesTheBufferBackEvenWhenTheWriteFails) {
  TvwCryptor key = Blowfish(u"k1");
  Schema schema;
  auto file = Make(u"W.vazt", true);
  ASSERT_EQ(Create(*file, &key, schema), 0);
  char text[] = "Quendaril árlista adatai";
  const std::string before(text);
  // The buffer is the caller's and is not const. With a cryptor in use it must hold the plain text
  // again after the call, whether the write worked or not.
  ASSERT_EQ(file->WriteBytes(text, sizeof text, true, 100), 0);
  EXPECT_EQ(std::string(text), before);
  char back[sizeof text] = {};
  ASSERT_EQ(file->ReadBytes(back, sizeof back, true, 100), 0);
  EXPECT_EQ(std::string(back), before);

  ASSERT_EQ(file->Flush(), 0);
  file->Invalidate();
  fault_.Fail(FaultFileSystem::Op::kRead, 5, FaultFileSystem::kForever);
  // The fault is set on reads, yet the write fails: its page was let go by Invalidate and must be
  // read before part of it can be changed. The result is the write error -3, not the -2 of a read.
  EXPECT_EQ(file->WriteBytes(text, sizeof text, true, 100), -3);
  EXPECT_EQ(std::string(text), before);
  fault_.ClearFaults();
}

// Reads inside one page go to the page's memory at once, others part by
// part: both give back the bytes written, at every place around the pages'
// ends, also after the cached pages were let go.
TEST_F(DataFile, BytesReadBackAroundPageEnds) {
  Schema schema;
  auto file = Make(u"P.vazt", true);
  ASSERT_EQ(Create(*file, nullptr, schema), 0);
  const int32_t page = file->Storage()->PageSize();
  // Keeps the offset page - 40 positive and lets the 24-byte cases fit inside one page.
  ASSERT_GT(page, 64);
  struct Case {
    int64_t offset;
    int32_t length;
  };
  // Covers ranges that end before, at and beyond a page end, ranges that start at or just after
  // one, a length of 0, and ranges over several pages. The last one runs from 3 * page + 7 to 6 *
  // page + 7 and so touches four pages.
  const std::vector<Case> cases{
      {page - 40, 24},     {page - 8, 16},       {page, 24},          {page + 5, 24},
      {2 * page - 24, 24}, {2 * page - 10, 20},  {2 * page, 1},       {3 * page - 1, 2},
      {page + 100, 0},     {page + 200, page},   {3 * page + 7, 3 * page}};
  std::vector<uint8_t> bytes;
  for (const Case& c : cases) {
    bytes.resize(static_cast<size_t>(c.length));
    // The value depends on the start of the range as well as on the place in it, so overlapping
    // cases generally write different bytes and a stale one shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(c.offset + static_cast<int64_t>(i) * 7);
    ASSERT_EQ(file->WriteBytes(bytes.data(), c.length, false, c.offset), 0) << c.offset;
  }
  for (const bool dropped : {false, true}) {
    if (dropped) {
      ASSERT_EQ(file->Flush(), 0);
      file->Invalidate();
    }
    // Later cases overwrite earlier ones where they meet: the last write of
    // every byte is what reads back.
    std::map<int64_t, uint8_t> expected;
    for (const Case& c : cases)
      for (int32_t i = 0; i < c.length; ++i) expected[c.offset + i] = static_cast<uint8_t>(c.offset + int64_t{i} * 7);
    for (const Case& c : cases) {
      // One byte more than requested, set to 0xEE, shows whether ReadBytes writes past the length.
      // For the case of length 0 it is the whole check.
      std::vector<uint8_t> back(static_cast<size_t>(c.length) + 1, 0xEE);
      ASSERT_EQ(file->ReadBytes(back.data(), c.length, false, c.offset), 0) << c.offset;
      for (int32_t i = 0; i < c.length; ++i)
        ASSERT_EQ(back[static_cast<size_t>(i)], expected[c.offset + i]) << c.offset << " + " << i << " " << dropped;
      EXPECT_EQ(back.back(), 0xEE) << c.offset;
    }
  }
}

// Reads inside one page that go from page to page and back in a scattered
// order give the bytes last written: after writes to the pages in between,
// after the cached pages were let go, and a read of a page the file no
// longer has fails while the pages before it still read.
TEST_F(DataFile, ScatteredReadsComeBackToPagesWrittenDroppedAndCut) {
  Schema schema;
  auto file = Make(u"S.vazt", true);
  ASSERT_EQ(Create(*file, nullptr, schema), 0);
  const int32_t page = file->Storage()->PageSize();
  constexpr int32_t kPages = 200;
  // The place inside the page varies from 0 to 96, so a read that used the wrong page's address
  // would rarely find a matching value.
  const auto offset = [page](int32_t p) { return int64_t{p} * page + p % 97; };
  std::vector<int32_t> stored(kPages + 1, 0);
  const auto write = [&](int32_t p, int32_t value) {
    stored[static_cast<size_t>(p)] = value;
    ASSERT_EQ(file->WriteBytes(&value, sizeof value, false, offset(p)), 0) << p;
  };
  for (int32_t p = 2; p <= kPages; ++p) write(p, p * 1000);
  // Pages in a scattered order, each visited several times.
  std::vector<int32_t> order;
  // 67 and 199 have no common factor, so the 200 steps of a round reach each page from 2 to 200,
  // one of them twice. The first round starts 2, 69, 136, 4.
  for (int32_t round = 0; round < 3; ++round)
    for (int32_t i = 0; i < kPages; ++i) order.push_back(2 + (i * 67 + round * 64) % (kPages - 1));
  const auto read_all = [&](const char* when, int32_t last_page) {
    for (const int32_t p : order) {
      if (p > last_page) continue;
      int32_t back = -1;
      ASSERT_EQ(file->ReadBytes(&back, sizeof back, false, offset(p)), 0) << when << " page " << p;
      ASSERT_EQ(back, stored[static_cast<size_t>(p)]) << when << " page " << p;
    }
  };
  read_all("written", kPages);
  // Every third page gets a negative value, which cannot be mistaken for the p * 1000 stored
  // before.
  for (int32_t p = 2; p <= kPages; p += 3) write(p, -p);
  read_all("rewritten", kPages);
  ASSERT_EQ(file->Flush(), 0);
  file->Invalidate();
  read_all("dropped", kPages);
  const int32_t kept = 120;
  // Pages are numbered from 0, so with 120 kept the last one is 119, the limit given to read_all.
  file->Storage()->SetPageCount(kept);
  read_all("cut", kept - 1);
  // The storage keeps whole tiles: what lies past its size no longer reads.
  const int64_t size = file->Storage()->Size();
  // Makes sure that at least page 200 lies past the end, so the loop below tests something.
  ASSERT_LT(size, offset(kPages));
  for (int32_t p = kept; p <= kPages; ++p) {
    // The size may be rounded up beyond page 120; pages below it are still in the file and are
    // left out.
    if (offset(p) < size) continue;
    int32_t back = 0;
    EXPECT_LT(file->ReadBytes(&back, sizeof back, false, offset(p)), 0) << p;
  }
}

TEST_F(DataFile, OwnTableNameDropsTheTableExtensions) {
  // The extension is dropped for .vazt and .DAT in any mix of case shown here, and kept for .txt;
  // the directory part is dropped as well.
  for (const auto& [name, own] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"T.vazt", u"T"}, {u"T.DAT", u"T"}, {u"T.txt", u"T.txt"}, {u"sub/T.VaZt", u"T"}}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    TVazColumnDefs columns;
    columns.Add(u"A", TVazDataType::GetDataType(ctInt16, false, 6), 0);
    // The "@" link makes the own name visible: it is read back as the name derived from the file.
    columns.Add(new TVazAdlColumnDef(u"L", TVazDataType::GetDataType(ctLink, true, 6), kColNullable, u"@"));
    fs_.CreateDir(u"sub");
    auto file = Make(name);
    ASSERT_EQ(file->NewFile(6, nullptr, 10, u"", nullptr, &columns, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(file->Flush(), 0);
    file->Close();
    Schema got;
    ASSERT_EQ(OpenInto(*file, nullptr, got), 0);
    EXPECT_EQ(dynamic_cast<TVazAdlColumnDef*>(got.columns[1])->LinkedTable, own);
  }
}

TEST(TableHeaderConstants, SignatureMarksMatchTheGoldenFile) {
  std::ostringstream now;
  now << "HeaderSignatureLength " << kHeaderSignatureLength << "\n";
  for (const auto& m : kHeaderSignatureMarks) now << "HeaderSignatureMark " << m.Position << " " << char(m.Letter) << "\n";
  // Binary mode keeps line ends as they are, so the comparison is byte for byte. If the file
  // cannot be opened, golden stays empty and the test fails, since now has at least the length
  // line.
  std::ifstream in(std::string(QUENDARIL_GOLDEN_DIR) + "/table_header.txt", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(now.str(), golden.str());
}

}  // namespace
}  // namespace vaz
