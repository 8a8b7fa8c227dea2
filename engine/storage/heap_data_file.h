// The heap data file: a table's records as a dense run of fixed-size slots,
// numbered 1 to n, behind the file's own header, the index-name directory
// and the table header block. A slot in the middle is never freed: the
// physical table copies the last record into the hole first, and deleting
// always drops the last slot.
//
// Header of levels 5 and 6 (little-endian): magic 64 AA 57 FF at 0, Int16
// level at 4, UInt8 encryption code at 6, Int32 record count at 7, Int32 0
// at 11, Int32 next record id at 15, Int32 0 at 19, the index-name
// directory at 23 and the table header block at 4525, padded so that slot 1
// starts at a multiple of 8192. Every slot is encrypted as one block by the
// table's cryptor; the header fields are plain.
//
// Levels 1 to 4 keep an older packed header instead (heap_data_file_old.cpp):
// magic, level, (levels 3-4) a 3-character collation, count, record size,
// column count, (level 4) capacity, a directory of 45-byte index names,
// then the column records of the level, the password field, the enum value
// names, calculations, range constraints, level 4's keys, checks and
// foreign keys, and for a table with a record id its index descriptor and
// the next record id right before slot 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_file.h"

namespace vaz {

inline constexpr uint32_t kHeapFileMagic = 0xFF57AA64;
inline constexpr int32_t kHeapIndexNamesOffset = 23;
inline constexpr int32_t kHeapFileSizeOffset = 7;
inline constexpr int32_t kHeapNextRecordIdOffset = 15;
// Capacity assumed for tables below level 4, whose header has none.
inline constexpr int32_t kOldHeaderCapacity = 10000000;
// The longest protection or classic password an old header keeps.
inline constexpr size_t kOldPasswordLength = 10;

// A range constraint of an old header: kept only to be written back.
struct TRangeNode {
  int16_t ColumnNo = 0;  // 1-based
  std::array<uint8_t, 16> Data{};
};
using TRangeList = std::vector<TRangeNode>;

class TVazSortDef;

class TVazHeapDataFile : public TVazDataFile {
 public:
  using TVazDataFile::TVazDataFile;
  ~TVazHeapDataFile() override;

  bool CanDelete() override { return false; }
  bool IsOpen() override { return FStorage != nullptr && FStorage->IsOpen(); }
  int64_t StorageSize() override { return FFileOffset + int64_t{FRecordSize} * FFileSize; }
  int32_t RecordCount() override { return FFileSize; }
  int32_t GetIndexNamesOffset() override;
  int32_t GetIndexNamesSize() override;
  int32_t GetFileSizeOffset() override;
  int32_t GetNextRecordIdOffset() override;

  // Opens the storage when it is not open yet and reads the header. Raises
  // EVazEngine after closing the file: 124 wrong magic (or a memo column of
  // an old header not 4 bytes wide), 134 level above 6 or corrupt header, 38
  // wrong key or password, 2 read failure. 0 otherwise. An old header whose
  // count exceeds what the file holds is corrected in the file.
  int16_t Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity,
               std::u16string& collation_name, TvwObjectList* types, TVazColumnDefs* column_defs,
               TVazNamedDefs* check_defs, TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) override;
  // Creates the file and writes an empty table; a half-written file is
  // deleted again. 0 or a negated code (recorded): 117 an encryption the
  // level lacks, 186 a key the cryptor refuses or, below level 5, a
  // protection or classic password longer than an old header keeps.
  int16_t NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity, const std::u16string& collation_name,
                  TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                  TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) override;
  int16_t Close() override;
  void Clear() override;
  // A count kept back by DeferRecordCount goes to the header first.
  int16_t Flush() override;
  void ReserveFlushRoom() override;
  bool ReplayInterruptedFlush() override;
  void Undo() override;
  void DeferRecordCount(bool defer) override;
  void Invalidate() override;
  bool CanAppend() override { return FFileSize < 2147483647; }
  // Navigation past either end gives -19 (not recorded).
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t rec_no) override;
  int32_t GetPrevRecordNo(int32_t rec_no) override;
  int32_t GetLastRecordNo() override;
  // Reads and decrypts slot rec_no; a number outside 1 .. RecordCount is
  // error 19 (recorded), a read failure -2.
  int16_t ReadRecord(int32_t rec_no, void* buffer) override;
  // The slots from rec_no on, up to RecordCount, each decrypted on its own
  // as ReadRecord does.
  int32_t ReadRecords(int32_t rec_no, int32_t count, void* buffer) override;
  // -3 for a slot number below 1; else the write's result.
  int16_t WriteRecord(int32_t rec_no, const void* buffer) override;
  // Writes slot RecordCount + 1; the new record number or a negative code.
  int32_t InsertRecord(const void* rec_buffer) override;
  // The slots after RecordCount in one write and the count once; an
  // encrypted file takes them one by one.
  int32_t InsertRecords(const void* records, int32_t count) override;
  // Drops the last slot whatever rec_no is; error 19 on an empty file.
  int16_t DeleteRecord(int32_t rec_no) override;
  int16_t ReadIndexNames() override;
  int16_t WriteIndexNames() override;
  // Removes entry index_no - 1 from the list; a later WriteIndexNames
  // writes it.
  void DeleteIndexName(TVazIndexNo index_no) override;
  // Below level 5 the directory's entries are 45 bytes: one name at level 1.
  int32_t IndexNamesRoom() override;

  // The file offset of record slot 1 once the file is open.
  int64_t FileOffset() const { return FFileOffset; }
  // The range constraints read from an old header.
  const TRangeList& BerList() const { return FBerList; }

  // Chooses the cryptor's method from an old header's restored password
  // field and checks the password; true when accepted and the cryptor is
  // initialised.
  bool DecodeEncryptionMarker(const std::u16string& text, TvwCryptor* cryptor) const;
  // The record-id index of an old header from a specification text: empty,
  // a calculation in "(...)", or a column list (names under the engine
  // collation, or 1-based numbers).
  std::unique_ptr<TVazSortDef> CreateRecordIdSortDef(const std::u16string& spec,
                                                     const TVazColumnDefs& column_defs) const;

 private:
  void ReadHeader(TvwCryptor* cryptor, int32_t& capacity, std::u16string& collation_name, TvwObjectList* types,
                  TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                  TvwObjectList* foreign_key_defs);
  int16_t WriteHeader(int32_t capacity, const std::u16string& collation_name, TvwObjectList* types,
                      TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                      TvwObjectList* foreign_key_defs);
  // Writes the count and cuts or grows the storage to whole pages.
  int16_t StoreRecordCount();
  // Cuts or grows the storage to the whole pages of the count.
  int16_t FitStorage();
  int32_t ReadRecordCount();
  // Writes the count to the header; nothing is kept back after it.
  int16_t WriteRecordCount();
  // The count of the inserts goes to the header when DeferRecordCount
  // ends (FCountDeferred), and the header lags behind while FCountPending.
  bool FCountDeferred = false;
  bool FCountPending = false;
  // A delete moved the last record into the gap: the gap's page and the
  // count reach the file together (a journal), or a record would be there
  // twice or not at all.
  bool FTogether = false;
  int64_t SlotOffset(int32_t rec_no) const { return FFileOffset + int64_t{rec_no - 1} * FRecordSize; }

  // Levels 1 to 4 (heap_data_file_old.cpp).
  void ReadHeaderOld(TvwCryptor* cryptor, int32_t& capacity, std::u16string& collation_name,
                     TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                     TvwObjectList* foreign_key_defs);
  // Raises EVazEngine 3 ("Internal file creation error") when a write fails.
  void WriteHeaderOld(int32_t capacity, const std::u16string& collation_name, TVazColumnDefs* column_defs,
                      TVazNamedDefs* check_defs, TvwObjectList* key_defs, TvwObjectList* foreign_key_defs);
  // Reads len bytes at FFileOffset and advances it; error 2 raised.
  void ReadOld(void* dest, int32_t len);
  int16_t ReadIndexNamesOld();
  int16_t WriteIndexNamesOld();
  // 0, or -186 (recorded) for a password an old header cannot keep.
  int16_t CheckOldPassword(const TvwCryptor* cryptor);

  // The heap file's own record count (the base class's field of that name
  // is not used here).
  int32_t FFileSize = 0;
  int64_t FFileOffset = 0;
  TRangeList FBerList;
};

}  // namespace vaz
