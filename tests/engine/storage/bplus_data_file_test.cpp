// B+ data files: the header bytes, records kept and found by id, deletes in
// place, navigation around ids, a reopen with many records, the record-id
// counter, index names, encryption of the header block only, damaged
// headers, and refused records, schemas and writes.
#include "engine/storage/bplus_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/engine/storage/data_file_schema.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::FaultFileSystem;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// A table keyed by its record id "_XXX", with a name, a price and a
// quantity.
struct Schema : testing_support::TDataFileSchema {
  // The id_start value is where the record-id column begins counting; a new file stores it as its
  // next-id counter at offset 6.
  explicit Schema(int32_t id_start = 1, int32_t name_length = 20) : TDataFileSchema(u"_XXX", id_start, name_length) {}
};

// Fixture for files in a temporary directory, opened through a page manager and a file system that
// can be told to fail. Files from Make hold pointers to pm_, fs_ and services_, so they must be
// destroyed before the fixture; as locals of the tests they are.
class BPlusDataFile : public ::testing::Test {
 protected:
  // The base directory lets tests use bare file names that also resolve through dir_.File().
  // Client 1 registered here is the client that Make gives to each storage.
  BPlusDataFile() {
    os_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  // Builds the object and names its storage, but creates and opens nothing. A test must call
  // NewFile or Open next.
  std::unique_ptr<TVazBPlusDataFile> Make(const std::u16string& name) {
    auto storage = std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr);
    storage->SetName(name);
    return std::make_unique<TVazBPlusDataFile>(&services_, std::move(storage));
  }

  // Reports failure by its return value, unlike Open, which raises. The leading 6 is the level
  // that ends up as a 16-bit value at offset 4 of the file.
  int16_t NewFile(TVazBPlusDataFile& file, Schema& schema, TvwCryptor* cryptor = nullptr) {
    return file.NewFile(6, cryptor, schema.capacity, schema.collation, &schema.types, &schema.columns,
                        &schema.checks, &schema.keys, &schema.foreign_keys);
  }

  std::unique_ptr<TVazBPlusDataFile> Create(const std::u16string& name, Schema& schema,
                                            TvwCryptor* cryptor = nullptr) {
    // A failure is recorded with EXPECT, so the caller still gets the object back and its later
    // checks run on a file that may be closed.
    auto file = Make(name);
    EXPECT_EQ(NewFile(*file, schema, cryptor), 0) << Utf16ToUtf8(services_.LastErrorMsg());
    return file;
  }

  // Opens the file; the code of the engine error it raises, or 0.
  int16_t Open(TVazBPlusDataFile& file, Schema& into, TvwCryptor* cryptor = nullptr) {
    // A Schema is built with columns already in it. Emptying it first means that the columns found
    // after a successful open came from the file.
    into.columns.Clear();
    try {
      return file.Open(false, false, cryptor, into.capacity, into.collation, &into.types, &into.columns,
                       &into.checks, &into.keys, &into.foreign_keys);
    } catch (const EVazEngine& e) {
      // Engine codes arrive here as positive numbers, such as 38 or 134, while methods that return
      // their failures use the negative form, such as -19.
      return e.Code();
    }
  }

  // Record `id`: the id in its first four bytes, then a pattern that
  // differs in every record and byte (`salt` tells two versions apart).
  static std::vector<uint8_t> Rec(int32_t id, uint16_t size, int32_t salt = 0) {
    std::vector<uint8_t> rec(size);
    // The id / 256 term keeps ids 256 apart from looking alike: 256 * 31 is a multiple of 256, so
    // without it records 1 and 257 would share their pattern. For record 2 with no salt, byte 4 is
    // 62 + 28 + 0 = 90.
    for (size_t i = 0; i < rec.size(); ++i)
      rec[i] = static_cast<uint8_t>(id * 31 + static_cast<int32_t>(i) * 7 + id / 256 + salt);
    // Written after the pattern so that it replaces the first four bytes. The salt therefore never
    // alters the id, and Rec(9, size, 1) is still a valid new version of record 9.
    TvwMemory::WriteInt32(rec.data(), 0, id);
    return rec;
  }

  // The buffer starts zeroed and a refused read does not fill it, so a failure here also fails the
  // caller's comparison with Rec, whose id is not zero.
  std::vector<uint8_t> Read(TVazBPlusDataFile& file, int32_t id) {
    std::vector<uint8_t> rec(file.RecordSize());
    EXPECT_EQ(file.ReadRecord(id, rec.data()), 0) << id;
    return rec;
  }

  // Every id from first to last by GetNextRecordNo, and checked backwards.
  std::vector<int32_t> Ids(TVazBPlusDataFile& file) {
    std::vector<int32_t> ids;
    // Navigation answers -19 when there is no further record, and stored ids are positive, so a
    // negative value ends the walk. An empty file yields an empty list.
    for (int32_t id = file.GetFirstRecordNo(); id >= 0; id = file.GetNextRecordNo(id)) ids.push_back(id);
    std::vector<int32_t> back;
    // Walking back from the last record checks the previous links independently; the list is
    // reversed to compare with the forward one.
    for (int32_t id = file.GetLastRecordNo(); id >= 0; id = file.GetPrevRecordNo(id)) back.push_back(id);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(ids, back);
    return ids;
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem os_;
  // Wraps os_, so os_ has to be declared before it. Tests inject faults here and use os_ directly
  // to see what is really on disk.
  FaultFileSystem fs_{os_};
  TVazPageManager pm_;
  TVazServices services_{1};
};

TEST_F(BPlusDataFile, ANewFileHasTheFixedHeaderThenTheTreeDirectoryAndHeaderBlock) {
  // A start of 1000 is easy to tell from a default or zeroed counter when the raw bytes at offset
  // 6 are read.
  Schema schema(1000);
  {
    auto file = Create(u"Cikk.vazt", schema);
    EXPECT_TRUE(file->IsOpen());
    EXPECT_TRUE(file->CanDelete());
    EXPECT_TRUE(file->CanAppend());
    EXPECT_EQ(file->GetIndexNamesOffset(), 33);
    EXPECT_EQ(file->GetNextRecordIdOffset(), 6);
    EXPECT_EQ(file->GetFileSizeOffset(), 0);
    EXPECT_EQ(file->RecordCount(), 0);
    EXPECT_EQ(file->RecordSize(), schema.columns.RecordSize());
    EXPECT_EQ(file->StorageSize(), 4 * 4096 + 1) << "the header's four pages, no tree page yet";
    ASSERT_EQ(file->Flush(), 0);
  }
  const std::string b = ReadFileText(dir_.File("Cikk.vazt"));
  // The reads below index the bytes without a bounds check, as far as offset 4538, so a short file
  // has to stop the test here.
  ASSERT_GE(b.size(), 16384u);
  EXPECT_EQ(b.substr(0, 4), std::string("\xE2\x5B\x31\x01", 4));
  // The fixed part is packed without padding: four magic bytes, the level at 4, the counter at 6,
  // one encryption byte at 10, then the tree's header from 11 up to the index names at 33.
  EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 4), 6);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 6), 1000) << "the record-id column starts at 1000";
  EXPECT_EQ(static_cast<uint8_t>(b[10]), 1) << "no encryption";
  // The tree's header at 11: page count, height, root, free chain, page
  // size, item count.
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 11), 4) << "the tree's pages start behind the header block";
  EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 15), 0);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 21), 0);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 25), 4096);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 29), 0);
  EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 33), 0) << "no index names";
  // The header block at 33 + 4502 ends at 16384.
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 4535), 16384 - 4539);
}

TEST_F(BPlusDataFile, RecordsAreFoundByIdAndRemovedInPlace) {
  Schema schema;
  auto file = Create(u"Rend.vazt", schema);
  const uint16_t size = file->RecordSize();
  // An empty file answers -19 for the first, last and next record alike, so callers test for a
  // negative id instead of asking for the count first.
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
  EXPECT_EQ(file->GetLastRecordNo(), -19);
  EXPECT_EQ(file->GetNextRecordNo(1), -19);
  // The ids go in unsorted, so the ascending order checked below must come from the tree and not
  // from the order of insertion. InsertRecord takes the id from the record's first four bytes and
  // returns it.
  for (int32_t id : {5, 3, 9}) {
    auto rec = Rec(id, size);
    ASSERT_EQ(file->InsertRecord(rec.data()), id);
    EXPECT_EQ(rec, Rec(id, size)) << "the caller's buffer is not changed";
  }
  EXPECT_EQ(file->RecordCount(), 3);
  // The calls run while the table is being built, so the results describe the file with 3, 5 and
  // 9, before the delete below.
  struct Case {
    const char* what;
    int32_t got, want;
  } cases[] = {
      {"first", file->GetFirstRecordNo(), 3},     {"last", file->GetLastRecordNo(), 9},
      {"next of 3", file->GetNextRecordNo(3), 5}, {"next of 5", file->GetNextRecordNo(5), 9},
      {"next of 9", file->GetNextRecordNo(9), -19}, {"prev of 9", file->GetPrevRecordNo(9), 5},
      {"prev of 3", file->GetPrevRecordNo(3), -19},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(Read(*file, 5), Rec(5, size));

  ASSERT_EQ(file->DeleteRecord(5), 0);
  EXPECT_EQ(file->RecordCount(), 2);
  EXPECT_EQ(Ids(*file), (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(Read(*file, 3), Rec(3, size)) << "no record is moved";
  EXPECT_EQ(Read(*file, 9), Rec(9, size));
  // A cursor on a record deleted meanwhile goes on from where it stood.
  EXPECT_EQ(file->GetNextRecordNo(5), 9);
  // Navigation needs no stored record at the given id: it takes the nearest one on the wanted
  // side. With 3 and 9 left, the one before 5 is 3, the one before 100 is 9, and nothing lies
  // before 2.
  EXPECT_EQ(file->GetPrevRecordNo(5), 3);
  EXPECT_EQ(file->GetNextRecordNo(1), 3);
  EXPECT_EQ(file->GetPrevRecordNo(100), 9);
  EXPECT_EQ(file->GetPrevRecordNo(2), -19);

  // Salt 1 changes the bytes behind the id and leaves the id itself, so this is an overwrite of
  // record 9 and the count stays at 2.
  auto changed = Rec(9, size, 1);
  ASSERT_EQ(file->WriteRecord(9, changed.data()), 0);
  EXPECT_EQ(Read(*file, 9), changed);
  EXPECT_EQ(file->RecordCount(), 2);
}

TEST_F(BPlusDataFile, RecordsThatWouldBreakNumberingAreRefused) {
  Schema schema;
  auto file = Create(u"Egyedi.vazt", schema);
  const uint16_t size = file->RecordSize();
  for (int32_t id : {3, 9}) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
  // Serves as the target of the refused reads and as the source of the refused write, and is
  // compared at the end to show that neither read touched it.
  auto other = Rec(10, size);
  auto dup = Rec(3, size, 1);
  auto zero = Rec(0, size);
  auto negative = Rec(-19, size);
  auto moved = Rec(9, size, 1);
  // The record now carries id 10 but is written as record 9. Id 10 is free, so the refusal comes
  // from the mismatch and not from a duplicate.
  TvwMemory::WriteInt32(moved.data(), 0, 10);
  struct Case {
    const char* what;
    // Kept as a callable so that each operation runs inside the loop, after the last error is
    // cleared. Run earlier, the operations would overwrite each other's error code.
    std::function<int32_t()> op;
    int32_t result;
    int16_t error;
  } cases[] = {
      {"read a missing id", [&] { return file->ReadRecord(5, other.data()); }, -19, 19},
      {"read id -19", [&] { return file->ReadRecord(-19, other.data()); }, -19, 19},
      {"write a missing id", [&] { return file->WriteRecord(10, other.data()); }, -19, 19},
      {"delete a missing id", [&] { return file->DeleteRecord(5); }, -19, 19},
      {"insert an id twice", [&] { return file->InsertRecord(dup.data()); }, -30, 30},
      {"insert id 0", [&] { return file->InsertRecord(zero.data()); }, -117, 117},
      {"insert a negative id", [&] { return file->InsertRecord(negative.data()); }, -117, 117},
      {"change a record's id", [&] { return file->WriteRecord(9, moved.data()); }, -117, 117},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services_.ClearLastError();
    EXPECT_EQ(c.op(), c.result);
    EXPECT_EQ(services_.LastErrorCode(), c.error);
    // A refused operation must leave no trace, so the count, the order and both records are
    // checked after each case.
    EXPECT_EQ(file->RecordCount(), 2);
    EXPECT_EQ(Ids(*file), (std::vector<int32_t>{3, 9}));
    EXPECT_EQ(Read(*file, 3), Rec(3, size));
    EXPECT_EQ(Read(*file, 9), Rec(9, size));
  }
  EXPECT_EQ(other, Rec(10, size)) << "a failed read leaves the buffer alone";
  // Repeated because the last case in the table left its own message, for error 117, in the
  // services.
  EXPECT_EQ(file->InsertRecord(dup.data()), -30);
  EXPECT_NE(services_.LastErrorMsg().find(u"_XXX"), std::u16string::npos) << "the duplicate names the id column";
}

TEST_F(BPlusDataFile, ManyRecordsSurviveAReopenInIdOrderWithTheHeader) {
  Schema schema;
  // Mirrors what the file should hold. Being sorted, it gives the expected id order directly.
  std::set<int32_t> model;
  // The fixed seed makes the shuffle, and with it the set of deleted ids, repeatable.
  std::mt19937 random(7);
  {
    auto file = Create(u"Sok.vazt", schema);
    const uint16_t size = file->RecordSize();
    std::vector<int32_t> ids(4000);
    // The ids run 1, 4, 7 up to 3999 * 3 + 1 = 11998, which leaves gaps between neighbours.
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i * 3 + 1);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int32_t id : ids) {
      ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
      model.insert(id);
    }
    // Every third position of the shuffled list goes, which removes 1334 of the 4000 ids at
    // scattered places and leaves 2666.
    for (size_t i = 0; i < ids.size(); i += 3) {
      ASSERT_EQ(file->DeleteRecord(ids[i]), 0);
      model.erase(ids[i]);
    }
    for (int32_t id : {4, 7, 10}) {
      // The shuffle decides whether these three ids were deleted, and writing a missing id is
      // refused with -19. The check after the reopen expects salt 5 for the same ids.
      if (model.count(id) != 0) {
        ASSERT_EQ(file->WriteRecord(id, Rec(id, size, 5).data()), 0);
      }
    }
    EXPECT_GT(file->Tree().Height(), 1) << "the records span several pages";
    file->IndexNames() = {u"Név", u"Ár", u"Kód"};
    ASSERT_EQ(file->WriteIndexNames(), 0);
    ASSERT_EQ(file->Flush(), 0);
    // The storage keeps whole tiles of two pages.
    const int32_t pages = file->Tree().PageCount();
    // Adds the two extra pages and rounds up to an even number: 5 tree pages make 7, kept as 8,
    // while 4 make 6, the value expected after Clear.
    EXPECT_EQ(file->Storage()->PageCount(), (pages + 2 + 1) / 2 * 2) << "the tree's pages + 2";
    EXPECT_GE(static_cast<int64_t>(ReadFileText(dir_.File("Sok.vazt")).size()), int64_t{pages} * 4096);
    file->Close();
    EXPECT_FALSE(file->IsOpen());
  }

  auto file = Make(u"Sok.vazt");
  Schema read;
  ASSERT_EQ(Open(*file, read), 0) << Utf16ToUtf8(services_.LastErrorMsg());
  ASSERT_EQ(read.columns.Count(), 4);
  EXPECT_EQ(read.columns[0]->Name, u"_XXX");
  EXPECT_EQ(read.columns[1]->Name, u"Név");
  EXPECT_EQ(read.capacity, schema.capacity);
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"Név", u"Ár", u"Kód"}));
  const uint16_t size = file->RecordSize();
  EXPECT_EQ(file->RecordCount(), static_cast<int32_t>(model.size()));
  // The whole order is compared, so a lost, doubled or misplaced id shows up even when the count
  // is right.
  EXPECT_EQ(Ids(*file), std::vector<int32_t>(model.begin(), model.end()));
  for (int32_t id : model) {
    const int32_t salt = id == 4 || id == 7 || id == 10 ? 5 : 0;
    ASSERT_EQ(Read(*file, id), Rec(id, size, salt)) << id;
  }

  // A removed index leaves the directory, so it is not looked for again.
  file->DeleteIndexName(2);
  // The names are changed in memory first; this call and the later flush carry the shorter list to
  // the file.
  ASSERT_EQ(file->WriteIndexNames(), 0);
  file->Clear();
  EXPECT_EQ(file->RecordCount(), 0);
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
  EXPECT_EQ(file->Tree().PageCount(), 4) << "the header's pages stay";
  ASSERT_EQ(file->Flush(), 0);
  EXPECT_EQ(file->Storage()->PageCount(), 4 + 2);
  EXPECT_EQ(ReadFileText(dir_.File("Sok.vazt")).size(), 4u * 4096) << "the file is cut to the header";
  // A cleared file must take records again without being recreated. The reopen below then has to
  // find just this one.
  ASSERT_EQ(file->InsertRecord(Rec(42, size).data()), 42);
  ASSERT_EQ(file->Flush(), 0);
  file->Close();
  ASSERT_EQ(Open(*file, read), 0);
  // DeleteIndexName counts from 1, so 2 removed the middle name. The list also outlived Clear,
  // which drops records and not the directory.
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"Név", u"Kód"}));
  EXPECT_EQ(Ids(*file), std::vector<int32_t>{42});
  EXPECT_EQ(read.columns.Count(), 4);
}

TEST_F(BPlusDataFile, RecordsTooLongForSmallPagesGetLargerTreePages) {
  // Lengths 600 and 700 lie on either side of the step from 4096 to 8192 byte pages; the longer
  // ones reach 16384 and 65536.
  struct Case {
    int32_t name_length;
    int32_t page_size;
  } cases[] = {{600, 4096}, {700, 8192}, {2000, 16384}, {8000, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_length);
    Schema schema(1, c.name_length);
    const std::u16string name = u"Hosszú" + Utf8ToUtf16(std::to_string(c.name_length)) + u".vazt";
    {
      auto file = Create(name, schema);
      const uint16_t size = file->RecordSize();
      EXPECT_EQ(TVazBPlusDataFile::PageSizeFor(size), c.page_size) << size;
      for (int32_t id = 1; id <= 30; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
      // One delete and one rewrite with salt 1 leave 29 records, and the reopen checks that both
      // held on pages of this size.
      ASSERT_EQ(file->DeleteRecord(7), 0);
      ASSERT_EQ(file->WriteRecord(8, Rec(8, size, 1).data()), 0);
      ASSERT_EQ(file->Flush(), 0);
    }
    const std::string bytes = ReadFileText(dir_.File(Utf16ToUtf8(name)));
    EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 25), c.page_size);
    // Only the tree's pages grow. The header keeps its layout, so its block can be found at the
    // same offset whatever the page size.
    EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 4535), 16384 - 4539) << "the header block is the same";
    auto file = Make(name);
    Schema read;
    ASSERT_EQ(Open(*file, read), 0) << Utf16ToUtf8(services_.LastErrorMsg());
    const uint16_t size = file->RecordSize();
    // This storage is new and was given no page size, so the value must follow from the file that
    // was opened.
    EXPECT_EQ(file->Storage()->PageSize(), c.page_size);
    EXPECT_EQ(file->RecordCount(), 29);
    for (int32_t id = 1; id <= 30; ++id) {
      if (id != 7) {
        ASSERT_EQ(Read(*file, id), Rec(id, size, id == 8 ? 1 : 0)) << id;
      }
    }
  }
}

TEST_F(BPlusDataFile, UndoForgetsUnflushedChangesAndInvalidateSeesAnotherWriter) {
  Schema schema;
  auto file = Create(u"Közös.vazt", schema);
  const uint16_t size = file->RecordSize();
  for (int32_t id = 1; id <= 300; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
  // This flush is the state that Undo must return to.
  ASSERT_EQ(file->Flush(), 0);
  for (int32_t id = 301; id <= 400; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
  for (int32_t id = 1; id <= 200; ++id) ASSERT_EQ(file->DeleteRecord(id), 0);
  // With 100 inserts, 200 deletes and this rewrite pending the file holds 200 records. Undo has to
  // reverse all three kinds of change to get back to 300 and to the unsalted record 250.
  ASSERT_EQ(file->WriteRecord(250, Rec(250, size, 1).data()), 0);
  file->Undo();
  EXPECT_EQ(file->RecordCount(), 300);
  std::vector<int32_t> flushed(300);
  for (int32_t i = 0; i < 300; ++i) flushed[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(Ids(*file), flushed);
  EXPECT_EQ(Read(*file, 250), Rec(250, size));

  // Another process: its own page cache on the same file, opened shared.
  file->Close();
  Schema mine;
  ASSERT_EQ(Open(*file, mine), 0);
  // A separate page manager keeps the two files from sharing cached pages. It is declared before
  // the file that uses it and so outlives it.
  TVazPageManager other_pm;
  other_pm.RegisterClient(2, 40960);
  auto storage = std::make_unique<TVazClientStorage>(&other_pm, &fs_, 2, nullptr);
  storage->SetName(u"Közös.vazt");
  TVazServices other_services{2};
  TVazBPlusDataFile other(&other_services, std::move(storage));
  Schema read;
  read.columns.Clear();
  ASSERT_EQ(other.Open(false, false, nullptr, read.capacity, read.collation, &read.types, &read.columns,
                       &read.checks, &read.keys, &read.foreign_keys),
            0);
  for (int32_t id = 1; id <= 150; ++id) ASSERT_EQ(other.DeleteRecord(id), 0);
  ASSERT_EQ(other.InsertRecord(Rec(5000, size).data()), 5000);
  // Without the flush the changes would stay in the other cache, and there would be nothing on
  // disk for the first file to pick up.
  ASSERT_EQ(other.Flush(), 0);

  file->Invalidate();
  // 300 records less 150 deleted plus one inserted make 151. The first id left is also 151, but
  // only because ids 1 to 150 were the ones deleted.
  EXPECT_EQ(file->RecordCount(), 151);
  EXPECT_EQ(file->GetFirstRecordNo(), 151);
  EXPECT_EQ(file->GetLastRecordNo(), 5000);
  EXPECT_EQ(Read(*file, 5000), Rec(5000, size));
  EXPECT_EQ(file->GetNextRecordNo(5), 151) << "from a record the other process deleted";
}

TEST_F(BPlusDataFile, TheRecordIdCounterLivesAtOffsetSix) {
  Schema from_zero(0);
  {
    auto file = Create(u"Nulla.vazt", from_zero);
    // A column that starts at 0 is moved up to 1, since a record with id 0 would be refused on
    // insert.
    EXPECT_EQ(file->ReadNextRecordId(), 1) << "record number 0 stands for no record";
  }
  Schema schema(1000);
  {
    auto file = Create(u"Szám.vazt", schema);
    EXPECT_EQ(file->ObtainNewRecordId(), 1000);
    EXPECT_EQ(file->ObtainNewRecordId(), 1001);
    // Revoking succeeds but changes nothing here, because the counter steps back only for the id
    // handed out last. After 1000 and 1001 it stands at 1002; revoking 1001 takes it to 1001.
    EXPECT_EQ(file->RevokeRecordId(1000), 0);
    EXPECT_EQ(file->ReadNextRecordId(), 1002) << "1000 was not the last id handed out";
    EXPECT_EQ(file->RevokeRecordId(1001), 0);
    EXPECT_EQ(file->ReadNextRecordId(), 1001);
    ASSERT_EQ(file->Flush(), 0);
  }
  EXPECT_EQ(TvwMemory::ReadInt32(ReadFileText(dir_.File("Szám.vazt")).data(), 6), 1001);
  auto file = Make(u"Szám.vazt");
  Schema read;
  ASSERT_EQ(Open(*file, read), 0);
  // The counter came back from the file, so the revoked 1001 is handed out again after the reopen.
  EXPECT_EQ(file->ObtainNewRecordId(), 1001);
}

TEST_F(BPlusDataFile, TheKeyGuardsTheHeaderBlockWhileRecordsStayPlain) {
  TvwCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"titok123");
  Schema schema;
  uint16_t size = 0;
  {
    auto file = Create(u"Titkos.vazt", schema, &cryptor);
    size = file->RecordSize();
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
    ASSERT_EQ(file->Flush(), 0);
  }
  const std::string bytes = ReadFileText(dir_.File("Titkos.vazt"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 5) << "Blowfish";
  const auto plain = Rec(2, size);
  // The search starts at 16384, behind the header, where the tree's pages lie. Finding the whole
  // record there as plain bytes shows that the key does not cover it.
  EXPECT_NE(bytes.find(std::string(plain.begin(), plain.end()), 16384), std::string::npos)
      << "records are kept as they are";

  auto file = Make(u"Titkos.vazt");
  Schema read;
  // Gets the key but no method, unlike the cryptor that made the file, and the open still
  // succeeds.
  TvwCryptor same;
  same.SetKey(u"titok123");
  ASSERT_EQ(Open(*file, read, &same), 0);
  EXPECT_EQ(read.columns.Count(), 4);
  EXPECT_EQ(Read(*file, 2), plain);
  file->Close();

  TvwCryptor wrong;
  wrong.SetKey(u"másik999");
  // The same object is reused after Close. A wrong key and no key at all give the same error, 38,
  // and both leave the file closed.
  EXPECT_EQ(Open(*file, read, &wrong), 38);
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(Open(*file, read, nullptr), 38) << "an encrypted file needs a key";
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(BPlusDataFile, DamagedHeadersAreRefusedAndTheFileStaysClosed) {
  Schema schema;
  {
    auto file = Create(u"Jó.vazt", schema);
    for (int32_t id = 1; id <= 4; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, file->RecordSize()).data()), id);
    ASSERT_EQ(file->Flush(), 0);
  }
  const std::string good = ReadFileText(dir_.File("Jó.vazt"));
  std::string int32_1(4, '\0');
  TvwMemory::WriteInt32(int32_1.data(), 0, 1);
  // Each case overwrites one field of a good file. A page count of 1 would put tree pages inside
  // the four header pages, and a block length of 1 replaces 11845. The strings carry explicit
  // lengths because a zero byte would otherwise end them.
  struct Case {
    const char* what;
    int32_t offset;
    std::string bytes;
  } cases[] = {
      {"heap magic", 0, std::string("\x64\xAA\x57\xFF", 4)},
      {"level 7", 4, std::string("\x07\x00", 2)},
      {"tree pages inside the header", 11, int32_1},
      {"tree page size 1", 25, int32_1},
      {"header block cut short", 4535, int32_1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
    WriteFileText(dir_.File("Rossz.vazt"), bad);
    auto file = Make(u"Rossz.vazt");
    Schema read;
    EXPECT_EQ(Open(*file, read), 134);
    EXPECT_FALSE(file->IsOpen());
    // What the table may still call on a file that did not open.
    EXPECT_EQ(file->GetFirstRecordNo(), -19);
    EXPECT_EQ(file->RecordCount(), 0);
    EXPECT_EQ(file->StorageSize(), 0);
    EXPECT_EQ(file->Flush(), 0);
    file->Undo();
    file->Invalidate();
    file->UpdateDir();
    // The record size comes from the schema that made the good file, as this one never opened.
    EXPECT_EQ(file->InsertRecord(Rec(1, schema.columns.RecordSize()).data()), -3);
  }
}

TEST_F(BPlusDataFile, NewFileRefusesWhatItCannotKeepAndLeavesNoFile) {
  // Its only column is a string, so there is no record id in front.
  Schema no_id;
  no_id.columns.Clear();
  no_id.columns.Add(u"Név", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), kColNullable);
  Schema too_long;
  too_long.columns.Add(u"Leírás",
                       TVazDataType::GetStringType(ctWideString, true, TVazBPlusDataFile::MaxRecordSize() / 2 + 10,
                                                   u"VivedAZ", 6),
                       kColNullable);
  // Guards the case itself: the added column has ten characters more than half the limit, which at
  // two bytes each must exceed it.
  ASSERT_GT(too_long.columns.RecordSize(), TVazBPlusDataFile::MaxRecordSize());
  // Has a method but no key, so creating the file must fail before anything is left on disk.
  TvwCryptor keyless;
  keyless.SetEncryptionMethod(emRijndael);
  Schema schema;
  struct Case {
    const char* what;
    Schema* schema;
    TvwCryptor* cryptor;
    int16_t result;
    int16_t error;
  } cases[] = {
      {"first column not a record id", &no_id, nullptr, -9999, 117},
      {"record longer than a tree entry", &too_long, nullptr, -9999, 117},
      {"a key that cannot be used", &schema, &keyless, -186, 186},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services_.ClearLastError();
    auto file = Make(u"Új.vazt");
    // The two schema cases return the general -9999 and leave the reason, 117, in the services;
    // the key case returns its own code negated.
    EXPECT_EQ(NewFile(*file, *c.schema, c.cryptor), c.result);
    EXPECT_EQ(services_.LastErrorCode(), c.error);
    EXPECT_FALSE(os_.FileExists(u"Új.vazt"));
  }

  // The returned object is dropped at once, so the second NewFile meets a finished file on disk
  // and must refuse to replace it.
  Create(u"Van.vazt", schema);
  auto again = Make(u"Van.vazt");
  EXPECT_EQ(NewFile(*again, schema), -72);
}

TEST_F(BPlusDataFile, WriteFailuresAreReportedNotSwallowed) {
  Schema schema;
  {
    // A file whose first flush fails is not left half-made.
    fs_.Fail(FaultFileSystem::Op::kWrite, 112, FaultFileSystem::kForever);
    auto file = Make(u"Tele.vazt");
    // NewFile writes the header itself, so a failing disk already shows here and not at a later
    // flush.
    EXPECT_EQ(NewFile(*file, schema), -3);
    EXPECT_EQ(services_.LastErrorCode(), 3);
    EXPECT_FALSE(file->IsOpen());
    fs_.ClearFaults();
    // Asked through os_ once the faults are gone, so the answer reflects the disk.
    EXPECT_FALSE(os_.FileExists(u"Tele.vazt"));
  }
  auto file = Create(u"Lemez.vazt", schema);
  const uint16_t size = file->RecordSize();
  for (int32_t id = 1; id <= 200; ++id) ASSERT_EQ(file->InsertRecord(Rec(id, size).data()), id);
  fs_.Fail(FaultFileSystem::Op::kWrite, 112, FaultFileSystem::kForever);
  services_.ClearLastError();
  EXPECT_EQ(file->Flush(), -3);
  EXPECT_EQ(services_.LastErrorCode(), 3);
  fs_.ClearFaults();
  // The failed flush must not drop the pending changes or mark them as written. This retry has to
  // store them, and the reopen confirms it with all 200 records.
  ASSERT_EQ(file->Flush(), 0);
  file->Close();
  auto reopened = Make(u"Lemez.vazt");
  Schema read;
  ASSERT_EQ(Open(*reopened, read), 0);
  EXPECT_EQ(reopened->RecordCount(), 200);
  EXPECT_EQ(Read(*reopened, 200), Rec(200, size));
}

}  // namespace
}  // namespace vaz
