// Heap data files: the header bytes, records that survive a reopen, the
// delete that drops the last slot, navigation at both ends, encrypted
// slots, and refused record numbers and headers.
#include "engine/storage/heap_data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/engine_constants.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/engine/storage/data_file_schema.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// A table of four columns: an id, a name, a price and a quantity.
struct Schema : testing_support::TDataFileSchema {
  explicit Schema(int32_t id_start = 0) : TDataFileSchema(u"Id", id_start, 20) {}
};

class HeapDataFile : public ::testing::Test {
 protected:
  HeapDataFile() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  std::unique_ptr<TVazHeapDataFile> Make(const std::u16string& name, TvwFileSystem* fs = nullptr) {
    auto storage = std::make_unique<TVazClientStorage>(&pm_, fs != nullptr ? fs : &fs_, 1, nullptr);
    storage->SetName(name);
    return std::make_unique<TVazHeapDataFile>(&services_, std::move(storage));
  }

  std::unique_ptr<TVazHeapDataFile> Create(const std::u16string& name, Schema& schema, TvwCryptor* cryptor = nullptr,
                                           int16_t level = 6) {
    auto file = Make(name);
    int16_t r = file->NewFile(level, cryptor, schema.capacity, schema.collation, &schema.types, &schema.columns,
                              &schema.checks, &schema.keys, &schema.foreign_keys);
    EXPECT_EQ(r, 0) << Utf16ToUtf8(services_.LastErrorMsg());
    return file;
  }

  // Opens the file; the code of the engine error it raises, or 0.
  int16_t Open(TVazHeapDataFile& file, Schema& into, TvwCryptor* cryptor = nullptr) {
    into.columns.Clear();
    try {
      return file.Open(false, false, cryptor, into.capacity, into.collation, &into.types, &into.columns,
                       &into.checks, &into.keys, &into.foreign_keys);
    } catch (const EVazEngine& e) {
      return e.Code();
    }
  }

  // Record n's bytes: a pattern that differs in every record and byte.
  std::vector<uint8_t> RecordBytes(int32_t n, uint16_t size) {
    std::vector<uint8_t> rec(size);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(n * 31 + static_cast<int32_t>(i) * 7 + n / 256);
    TvwMemory::WriteInt32(rec.data(), 0, n);
    return rec;
  }

  // Closes a file whose flush failed: the close may fail too.
  static void CloseAfterAFailure(TVazHeapDataFile& file) {
    try {
      file.Close();
    } catch (const std::exception&) {
    }
  }

  // Opens the file again as the table does after a writer that did not
  // finish its flush: the journal it left is written in place first.
  std::unique_ptr<TVazHeapDataFile> ReopenAfterAFailedFlush(const std::u16string& name) {
    auto file = Make(name);
    Schema read;
    EXPECT_EQ(Open(*file, read), 0);
    file->ReplayInterruptedFlush();
    return file;
  }

  std::vector<uint8_t> Read(TVazHeapDataFile& file, int32_t rec_no) {
    std::vector<uint8_t> rec(file.RecordSize());
    EXPECT_EQ(file.ReadRecord(rec_no, rec.data()), 0);
    return rec;
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
  TVazServices services_{1};
};

TEST_F(HeapDataFile, TenThousandRecordsSurviveAReopenAndTheLastFillsTheDeletedSlot) {
  Schema schema(1000);
  {
    auto file = Create(u"Cikk.vazt", schema);
    const uint16_t size = file->RecordSize();
    ASSERT_EQ(size, schema.columns.RecordSize());
    for (int32_t n = 1; n <= 10000; ++n) {
      auto rec = RecordBytes(n, size);
      ASSERT_EQ(file->InsertRecord(rec.data()), n);
      ASSERT_EQ(rec, RecordBytes(n, size)) << "the caller's buffer must come back unchanged";
    }
    ASSERT_EQ(file->Flush(), 0);
    file->Close();
  }

  const std::string bytes = ReadFileText(dir_.File("Cikk.vazt"));
  ASSERT_GT(bytes.size(), 4525u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x64);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xAA);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 0x57);
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), 0xFF);
  EXPECT_EQ(TvwMemory::ReadInt16(bytes.data(), 4), 6);
  EXPECT_EQ(static_cast<uint8_t>(bytes[6]), 1) << "no encryption";
  EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 7), 10000);
  EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 11), 0);
  EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 15), 1000) << "the record-id column starts at 1000";
  EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 19), 0);

  auto file = Make(u"Cikk.vazt");
  Schema read;
  ASSERT_EQ(Open(*file, read), 0);
  const uint16_t size = file->RecordSize();
  EXPECT_EQ(file->RecordCount(), 10000);
  EXPECT_EQ(file->FileOffset() % 8192, 0);
  EXPECT_EQ(file->StorageSize(), file->FileOffset() + int64_t{size} * 10000);
  EXPECT_EQ(file->ReadNextRecordId(), 1000);
  ASSERT_EQ(read.columns.Count(), 4);
  EXPECT_EQ(read.columns[1]->Name, u"Név");
  EXPECT_EQ(Read(*file, 7777), RecordBytes(7777, size));
  // Slot 7777 lies in the file where the slot arithmetic puts it.
  EXPECT_EQ(bytes.compare(static_cast<size_t>(file->FileOffset() + int64_t{size} * 7776), size,
                          reinterpret_cast<const char*>(RecordBytes(7777, size).data()), size),
            0);

  // The table moves the last record into the hole, then drops the last slot.
  auto last = Read(*file, 10000);
  ASSERT_EQ(file->WriteRecord(7777, last.data()), 0);
  ASSERT_EQ(file->DeleteRecord(7777), 0);
  ASSERT_EQ(file->Flush(), 0);
  file->Close();
  ASSERT_EQ(Open(*file, read), 0);
  EXPECT_EQ(file->RecordCount(), 9999);
  EXPECT_EQ(Read(*file, 7777), RecordBytes(10000, size));
  EXPECT_EQ(Read(*file, 9999), RecordBytes(9999, size));
  EXPECT_EQ(static_cast<int64_t>(ReadFileText(dir_.File("Cikk.vazt")).size()),
            (file->StorageSize() + 4095) / 4096 * 4096)
      << "the file keeps whole pages only";
}

TEST_F(HeapDataFile, NavigationAndCountAtTheEnds) {
  Schema schema;
  auto file = Create(u"Üres.vazt", schema);
  const uint16_t size = file->RecordSize();
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
  EXPECT_EQ(file->GetLastRecordNo(), -19);
  EXPECT_EQ(file->ReadNextRecordId(), 0) << "a record-id column without a start value";
  for (int32_t n = 1; n <= 5; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, size).data()), n);
  struct Case {
    int32_t got, want;
  } cases[] = {
      {file->GetFirstRecordNo(), 1},   {file->GetLastRecordNo(), 5},    {file->GetNextRecordNo(4), 5},
      {file->GetNextRecordNo(5), -19}, {file->GetPrevRecordNo(2), 1},   {file->GetPrevRecordNo(1), -19},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // Deleting record 3 of 5 drops slot 5; slot 3 keeps what it held.
  ASSERT_EQ(file->DeleteRecord(3), 0);
  EXPECT_EQ(file->RecordCount(), 4);
  EXPECT_EQ(Read(*file, 3), RecordBytes(3, size));

  const int64_t header_end = file->FileOffset();
  file->Clear();
  EXPECT_EQ(file->RecordCount(), 0);
  EXPECT_EQ(file->Storage()->PageCount(), (header_end - 1) / 4096 + 1) << "only the header's pages stay";
  EXPECT_EQ(file->DeleteRecord(1), -19) << "an empty file has no last slot to drop";
  EXPECT_EQ(file->RecordCount(), 0);
  ASSERT_EQ(file->InsertRecord(RecordBytes(9, size).data()), 1);
  file->Invalidate();
  EXPECT_EQ(file->RecordCount(), 1);
}

// Under a deferral the inserts count their records in memory: the header
// gets the count when the deferral ends and at a flush; an undo forgets
// what was kept back, and the header keeps what the file has.
TEST_F(HeapDataFile, ACountKeptBackReachesTheHeaderAtTheEndOfTheDeferral) {
  Schema schema;
  auto file = Create(u"Halasztott.vazt", schema);
  const uint16_t size = file->RecordSize();
  const auto header_count = [&] { return file->Storage()->ReadPage(0)->ReadInt32(kHeapFileSizeOffset); };
  int32_t n = 0;
  const auto insert = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(file->InsertRecord(RecordBytes(++n, size).data()), n);
  };
  insert(2);
  EXPECT_EQ(header_count(), 2) << "without a deferral every insert stores the count";

  file->DeferRecordCount(true);
  insert(700);  // many pages
  EXPECT_EQ(file->RecordCount(), 702);
  EXPECT_EQ(header_count(), 2);
  EXPECT_EQ(Read(*file, 702), RecordBytes(702, size));
  file->DeferRecordCount(false);
  EXPECT_EQ(header_count(), 702);

  file->DeferRecordCount(true);
  insert(3);
  ASSERT_EQ(file->Flush(), 0);
  EXPECT_EQ(header_count(), 705);
  insert(1);
  file->Undo();
  file->DeferRecordCount(false);
  EXPECT_EQ(header_count(), 705) << "the undone insert's count must not come back";
  file->Invalidate();
  EXPECT_EQ(file->RecordCount(), 705);

  // What a flush under the deferral wrote is what a reopening reads.
  file->DeferRecordCount(true);
  n = file->RecordCount();
  insert(2);
  ASSERT_EQ(file->Flush(), 0);
  ASSERT_EQ(file->Close(), 0);
  auto again = Make(u"Halasztott.vazt");
  Schema read;
  ASSERT_EQ(Open(*again, read), 0);
  EXPECT_EQ(again->RecordCount(), 707);
  EXPECT_EQ(Read(*again, 707), RecordBytes(707, size));
}

TEST_F(HeapDataFile, ReadRecordRefusesNumbersOutsideTheFile) {
  Schema schema;
  auto file = Create(u"Határ.vazt", schema);
  const uint16_t size = file->RecordSize();
  for (int32_t n = 1; n <= 3; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, size).data()), n);
  std::vector<uint8_t> rec(size, 0xEE);
  for (int32_t rec_no : {0, -1, 4, 1000000, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(rec_no);
    services_.ClearLastError();
    EXPECT_EQ(file->ReadRecord(rec_no, rec.data()), -19);
    EXPECT_EQ(services_.LastErrorCode(), 19);
    EXPECT_EQ(rec, std::vector<uint8_t>(size, 0xEE)) << "the buffer is left alone";
  }
  EXPECT_EQ(file->WriteRecord(0, rec.data()), -3);
}

TEST_F(HeapDataFile, EncryptedSlotsReadBackWithTheKeyOnly) {
  TvwCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"titok123");
  Schema schema;
  {
    auto file = Create(u"Titkos.vazt", schema, &cryptor);
    for (int32_t n = 1; n <= 3; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, file->RecordSize()).data()), n);
    ASSERT_EQ(file->Flush(), 0);
  }
  const std::string bytes = ReadFileText(dir_.File("Titkos.vazt"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[6]), 5) << "Blowfish";
  EXPECT_EQ(TvwMemory::ReadInt32(bytes.data(), 7), 3) << "the header fields stay plain";

  auto file = Make(u"Titkos.vazt");
  Schema read;
  TvwCryptor same;
  same.SetKey(u"titok123");
  ASSERT_EQ(Open(*file, read, &same), 0);
  const uint16_t size = file->RecordSize();
  EXPECT_EQ(Read(*file, 2), RecordBytes(2, size));
  const auto stored = bytes.substr(static_cast<size_t>(file->FileOffset() + size), size);
  EXPECT_NE(stored, std::string(reinterpret_cast<const char*>(RecordBytes(2, size).data()), size));
  file->Close();

  TvwCryptor wrong;
  wrong.SetKey(u"másik999");
  EXPECT_EQ(Open(*file, read, &wrong), 38);
  EXPECT_EQ(Open(*file, read, nullptr), 38) << "an encrypted file needs a cryptor";
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(HeapDataFile, DamagedOrForeignHeadersAreRefused) {
  // The header block follows the index-name directory: its length, then
  // the signature's length and units.
  constexpr int32_t kSignatureAt = kHeapIndexNamesOffset + kIndexNamesAreaSize + 4;
  Schema schema;
  {
    auto file = Create(u"Jó.vazt", schema);
    for (int32_t n = 1; n <= 4; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, file->RecordSize()).data()), n);
    ASSERT_EQ(file->Flush(), 0);
  }
  const std::string good = ReadFileText(dir_.File("Jó.vazt"));
  struct Case {
    const char* what;
    int32_t offset;
    std::string bytes;
    int16_t code;
  } cases[] = {
      {"wrong magic", 0, std::string("\x65\xAA\x57\xFF", 4), 124},
      {"level 7", 4, std::string("\x07\x00", 2), 134},
      // Without encryption no key can be wrong: a damaged signature is a
      // damaged header, not a credential failure.
      {"signature length", kSignatureAt, std::string("\x27\x00", 2), 134},
      {"signature letter", kSignatureAt + 2 + 2 * kHeaderSignatureMarks[1].Position, std::string("a\x00", 2), 134},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
    WriteFileText(dir_.File("Rossz.vazt"), bad);
    auto file = Make(u"Rossz.vazt");
    Schema read;
    EXPECT_EQ(Open(*file, read), c.code);
    EXPECT_FALSE(file->IsOpen());
  }

  // A count beyond what the file holds is cut to the whole slots present.
  std::string long_count = good;
  TvwMemory::WriteInt32(long_count.data(), 7, 1000000);
  WriteFileText(dir_.File("Hosszú.vazt"), long_count);
  auto file = Make(u"Hosszú.vazt");
  Schema read;
  ASSERT_EQ(Open(*file, read), 0);
  EXPECT_GE(file->RecordCount(), 4);
  EXPECT_LE(file->StorageSize(), static_cast<int64_t>(good.size()));
  std::vector<uint8_t> rec(file->RecordSize());
  EXPECT_EQ(file->ReadRecord(file->RecordCount(), rec.data()), 0);
}

TEST_F(HeapDataFile, NewFileRefusesWhatItCannotWrite) {
  Schema schema;
  TvwCryptor classic;
  classic.SetEncryptionMethod(emClassic1);
  classic.SetKey(u"JELSZO;1234");
  auto file = Make(u"Klasszikus.vazt");
  EXPECT_EQ(file->NewFile(6, &classic, schema.capacity, schema.collation, &schema.types, &schema.columns,
                          &schema.checks, &schema.keys, &schema.foreign_keys),
            -117);
  EXPECT_FALSE(fs_.FileExists(u"Klasszikus.vazt"));

  TvwCryptor keyless;
  keyless.SetEncryptionMethod(emRijndael);
  EXPECT_EQ(file->NewFile(6, &keyless, schema.capacity, schema.collation, &schema.types, &schema.columns,
                          &schema.checks, &schema.keys, &schema.foreign_keys),
            -186);

  Create(u"Van.vazt", schema);
  auto again = Make(u"Van.vazt");
  EXPECT_EQ(again->NewFile(6, nullptr, schema.capacity, schema.collation, &schema.types, &schema.columns,
                           &schema.checks, &schema.keys, &schema.foreign_keys),
            -72);
}

// A level-2 file written byte by byte: magic, level, count at 6, record
// size at 10, column count at 12, an empty 677-byte index directory at 14,
// 46-byte column records (two zero bytes, the name as a length byte and 40
// bytes, size - 1, type extra, options and type packed in one byte), an
// empty password field of 11 bytes, then the record slots.
struct OldColumn {
  std::string name;
  int16_t type;
  uint8_t size;
};
std::string Level2File(const std::vector<OldColumn>& columns, int32_t count, int32_t record_size,
                       int32_t slots_present) {
  std::string f("\x64\xAA\x57\xFF\x02\x00", 6);
  f.append(4, '\0');
  TvwMemory::WriteInt32(f.data(), 6, count);
  f.append(2, static_cast<char>(record_size & 0xFF));
  f[11] = static_cast<char>(record_size >> 8);
  f.push_back(static_cast<char>(columns.size()));
  f.push_back('\0');
  f.append(677, '\0');
  for (const OldColumn& c : columns) {
    std::string rec(46, '\0');
    rec[2] = static_cast<char>(c.name.size());
    rec.replace(3, c.name.size(), c.name);
    rec[43] = static_cast<char>(c.size - 1);
    rec[45] = static_cast<char>(c.type & 0x0F);
    f += rec;
  }
  f.append(11, '\0');
  for (int32_t n = 1; n <= slots_present * record_size; ++n) f.push_back(static_cast<char>(n));
  return f;
}

TEST_F(HeapDataFile, OldHeadersAreCheckedAndCorrectedOnOpening) {
  const std::vector<OldColumn> three_ar{{"Ar", ctInt16, 2}, {"Ar", ctInt16, 2}, {"Ar", ctInt16, 2}};
  // Three slots present, a count of 100,000 stored: the count becomes the
  // whole slots the storage holds (it reads whole tiles of the file system).
  const std::string bytes = Level2File(three_ar, 100000, 6, 3);
  WriteFileText(dir_.File("Ar.dat"), bytes);
  const int64_t tile = fs_.GetPageSize();
  const int64_t held = (static_cast<int64_t>(bytes.size()) + tile - 1) / tile * tile;
  const auto expected = static_cast<int32_t>((held - (14 + 677 + 3 * 46 + 11)) / 6);
  ASSERT_LT(expected, 100000);
  {
    auto file = Make(u"Ar.dat");
    Schema read;
    ASSERT_EQ(Open(*file, read), 0) << Utf16ToUtf8(services_.LastErrorMsg());
    EXPECT_EQ(file->Version(), 2);
    EXPECT_EQ(file->RecordCount(), expected);
    ASSERT_EQ(read.columns.Count(), 3);
    EXPECT_EQ(read.columns.GetColumnDef(0)->Name, u"Ar");
    EXPECT_EQ(read.columns.GetColumnDef(1)->Name, u"Ar_2");
    EXPECT_EQ(read.columns.GetColumnDef(2)->Name, u"Ar_3");
    EXPECT_EQ(read.capacity, kOldHeaderCapacity);
    std::vector<uint8_t> rec(6);
    ASSERT_EQ(file->ReadRecord(3, rec.data()), 0);
    EXPECT_EQ(rec[5], 18);
    ASSERT_EQ(file->Flush(), 0);
  }
  // The lowered count is in the file.
  EXPECT_EQ(TvwMemory::ReadInt32(ReadFileText(dir_.File("Ar.dat")).data(), 6), expected);

  struct Case {
    const char* what;
    std::string bytes;
    int16_t code;
  } cases[] = {
      {"no columns", Level2File({}, 0, 6, 0), 134},
      {"record size disagrees", Level2File(three_ar, 0, 7, 0), 134},
      {"a memo of 8 bytes", Level2File({{"Leir", ctMemo, 8}}, 0, 8, 0), 124},
      // One byte: the length byte alone, no room for a character.
      {"a text of one byte", Level2File({{"Nev", ctString, 1}}, 0, 1, 0), 134},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(dir_.File("Rossz.dat"), c.bytes);
    auto file = Make(u"Rossz.dat");
    Schema read;
    EXPECT_EQ(Open(*file, read), c.code);
    EXPECT_FALSE(file->IsOpen());
  }
}

// The older levels keep their first records in the header's tile. A disk
// that fills up in the middle of writing it, and stays full, leaves the
// file as it was before the change or as after it, whatever the failing
// write carried: the count never takes in a record that did not reach the
// file, nor leaves out one that a delete moved. And the file tells the
// table truly whether its pages are written: a header write cut short
// after the new count may have carried the whole change, which the table
// must then keep (with its index entries) rather than take back.
TEST_F(HeapDataFile, AFullDiskInTheHeaderTileLeavesTheRecordsBeforeOrAfterTheChange) {
  struct Case {
    const char* change;
    bool remove;  // the last record moves into the first one's slot
  };
  const std::vector<OldColumn> three_ar{{"Ar", ctInt16, 2}, {"Br", ctInt16, 2}, {"Cr", ctInt16, 2}};
  for (const Case& c : {Case{"insert", false}, Case{"delete moving the last record", true}}) {
    for (int32_t keep : {0, 10, 60}) {
      for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(std::string(c.change) + ", " + std::to_string(keep) + " bytes kept, call " + std::to_string(nth));
        bool written = false;
        const std::string base = "Regi" + std::to_string(keep) + "_" + std::to_string(nth) + (c.remove ? "d" : "i");
        const std::u16string name = Utf8ToUtf16(base + ".dat");
        WriteFileText(dir_.File(base + ".dat"), Level2File(three_ar, 0, 6, 0));
        const uint16_t size = 6;
        {
          auto file = Make(name);
          Schema schema;
          ASSERT_EQ(Open(*file, schema), 0);
          for (int32_t n = 1; n <= 3; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, size).data()), n);
          ASSERT_EQ(file->Flush(), 0);
          ASSERT_EQ(file->Close(), 0);
        }
        testsupport::FaultFileSystem faults(fs_);
        {
          auto file = Make(name, &faults);
          Schema read;
          ASSERT_EQ(Open(*file, read), 0);
          faults.StayFullFrom(nth, keep, testsupport::FaultFileSystem::FullDisk::kEveryChange);
          // The change fails somewhere, by a result or by an exception.
          bool flushed = false;
          try {
            if (c.remove) {
              file->WriteRecord(1, RecordBytes(3, size).data());
              file->DeleteRecord(1);
            } else {
              file->InsertRecord(RecordBytes(4, size).data());
            }
            file->ReserveFlushRoom();
            flushed = file->Flush() == 0;
          } catch (const std::exception&) {
          }
          written = flushed || file->PagesWritten() || file->HeaderWrittenInPart();
          CloseAfterAFailure(*file);
          faults.ClearFaults();
        }
        auto file = ReopenAfterAFailedFlush(name);
        std::vector<std::vector<uint8_t>> found;
        for (int32_t n = 1; n <= file->RecordCount(); ++n) found.push_back(Read(*file, n));
        std::vector<std::vector<uint8_t>> before, after;
        for (int32_t n = 1; n <= 3; ++n) before.push_back(RecordBytes(n, size));
        if (c.remove)
          after = {RecordBytes(3, size), RecordBytes(2, size)};
        else
          after = {RecordBytes(1, size), RecordBytes(2, size), RecordBytes(3, size), RecordBytes(4, size)};
        EXPECT_TRUE(found == before || found == after) << found.size() << " records";
        if (found == after && found != before) {
          EXPECT_TRUE(written) << "the file holds a change it took for unwritten";
        }
        file->Close();
      }
    }
  }
}

// The index-name directory sits in the header: a write of it cut short on
// a full disk must leave it whole, as it was or as it was to become, once
// the next opener has finished what the failed flush began; never a count
// that names an index whose name is not there, nor a torn name. Both
// changes are tried: an index added at the end, and the first of two
// removed, which moves the second one's entry.
TEST_F(HeapDataFile, AWriteOfTheIndexDirectoryCutShortLeavesItWholeOldOrNew) {
  struct Case {
    const char* change;
    std::vector<std::u16string> before, after;
  };
  const std::vector<OldColumn> two{{"Ar", ctInt16, 2}, {"Br", ctInt16, 2}};
  const std::vector<Case> cases = {{"an index added", {u"KEY"}, {u"KEY", u"NUMBER"}},
                                   {"the first index removed", {u"KEY", u"NUMBER"}, {u"NUMBER"}}};
  for (const int16_t level : {2, 6}) {
    for (const Case& c : cases) {
      for (int32_t cut : {1, 3, 9, 40}) {
        for (int nth = 1; nth <= 3; ++nth) {
          SCOPED_TRACE("level " + std::to_string(level) + ", " + c.change + ", cut " + std::to_string(cut) +
                       " bytes into the directory, call " + std::to_string(nth));
          const std::string base = "Dir" + std::to_string(level) + "_" + std::to_string(cut) + "_" +
                                   std::to_string(nth) + (c.before.size() == 1 ? "a" : "r");
          const std::u16string name = Utf8ToUtf16(base + ".vazt");
          int32_t directory_at = 0;
          {
            std::unique_ptr<TVazHeapDataFile> file;
            Schema schema(1);
            if (level == 2) {
              WriteFileText(dir_.File(base + ".vazt"), Level2File(two, 2, 4, 2));
              file = Make(name);
              ASSERT_EQ(Open(*file, schema), 0);
            } else {
              file = Create(name, schema);
              for (int32_t n = 1; n <= 2; ++n) ASSERT_EQ(file->InsertRecord(RecordBytes(n, file->RecordSize()).data()), n);
            }
            file->IndexNames() = c.before;
            ASSERT_EQ(file->WriteIndexNames(), 0);
            ASSERT_EQ(file->Flush(), 0);
            directory_at = file->GetIndexNamesOffset();
            ASSERT_EQ(file->Close(), 0);
          }
          testsupport::FaultFileSystem faults(fs_);
          {
            auto file = Make(name, &faults);
            Schema read;
            ASSERT_EQ(Open(*file, read), 0);
            faults.StayFullFrom(nth, directory_at + cut, testsupport::FaultFileSystem::FullDisk::kEveryChange);
            try {
              file->IndexNames() = c.after;
              if (file->WriteIndexNames() == 0) {
                file->ReserveFlushRoom();
                file->Flush();
              }
            } catch (const std::exception&) {
            }
            CloseAfterAFailure(*file);
            faults.ClearFaults();
          }
          auto file = ReopenAfterAFailedFlush(name);
          ASSERT_EQ(file->ReadIndexNames(), 0);
          const std::vector<std::u16string> found = file->IndexNames();
          EXPECT_TRUE(found == c.before || found == c.after) << found.size() << " names";
          file->Close();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vaz
