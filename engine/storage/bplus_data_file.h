// The B+ data file: a table's records kept as the entries of a B+ tree
// ordered by the record id in each record's first four bytes (a RecordId
// column), so that a record is removed in place and record numbers are
// record ids.
//
// Layout (little-endian): Int32 magic 20012002 (bytes E2 5B 31 01) at 0,
// Int16 table level at 4, Int32 next record id at 6, UInt8 encryption code
// at 10, the tree's header at 11, the index-name directory behind it (at
// 33) and the table header block behind that, which ends on a multiple of
// 8192. The tree's pages follow the header block: 4096 bytes, or for
// records too long for such a page the smallest of 8192, 16384, 32768 and
// 65536 bytes that takes them (the tree's header keeps the size). Records
// are stored plain; the table's cryptor serves only the header block.
//
// Record operations answer 0 or a negated engine code recorded in the
// services; they do not raise. A record id must be unique and at least 1,
// and a stored record keeps its id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/bplus_tree.h"
#include "engine/foundation/data_file.h"

namespace vaz {

// The Int32 at offset 0 of a B+ data file.
inline constexpr int32_t kBPlusDataFileMagic = 20012002;
inline constexpr int32_t kBPlusNextRecordIdOffset = 6;
inline constexpr int32_t kBPlusEncryptionOffset = 10;
inline constexpr int32_t kBPlusTreeOffset = 11;
inline constexpr int32_t kBPlusTreeVersion = 9999;
// Where the tree's page size lies in the file (inside the tree's header).
inline constexpr int32_t kBPlusTreePageSizeOffset = kBPlusTreeOffset + 14;
inline constexpr int32_t kBPlusMaxPageSize = 65536;

class TVazBPlusDataFile : public TVazDataFile {
 public:
  // Creates the tree (not yet open) on the storage.
  TVazBPlusDataFile(TVazServices* services, std::unique_ptr<TVazClientStorage> storage);
  ~TVazBPlusDataFile() override;

  // The longest record the largest tree page takes (over 16384 bytes).
  static int32_t MaxRecordSize();
  // The tree page size for records of this size: 4096 or the smallest
  // larger power of two that takes them; 0 above MaxRecordSize.
  static int32_t PageSizeFor(int32_t record_size);

  bool CanDelete() override { return true; }
  bool IsOpen() override { return FTree->IsOpen(); }
  // Page size x the tree's page count, + 1.
  int64_t StorageSize() override;
  int32_t RecordCount() override { return FTree->GetItemCount(); }
  bool RecountRecords() override { return FTree->RecountItems(); }
  int32_t GetIndexNamesOffset() override { return kBPlusTreeOffset + FTree->GetHeaderSize(); }
  // The file keeps no record count of its own.
  int32_t GetFileSizeOffset() override { return 0; }
  int32_t GetNextRecordIdOffset() override { return kBPlusNextRecordIdOffset; }

  // Opens the storage when it is not open yet, reads the header and opens
  // the tree. Raises EVazEngine after closing the file: 134 wrong magic, a
  // level above 6 or a damaged header or tree, 38 wrong key or password,
  // 2 read failure. 0 otherwise.
  int16_t Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity,
               std::u16string& collation_name, TvwObjectList* types, TVazColumnDefs* column_defs,
               TVazNamedDefs* check_defs, TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) override;
  // Creates the file with an empty tree. -9999 after error 117 when the
  // first column is not a record id or the record is longer than
  // MaxRecordSize; -186 for a cryptor that cannot be initialised; the
  // storage creation's errors; a half-written file is deleted again.
  int16_t NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity, const std::u16string& collation_name,
                  TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                  TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) override;
  int16_t Close() override;
  // Removes every record; the header stays.
  void Clear() override;
  int16_t Truncate() override { return 0; }
  // Writes the modified pages and sizes the file to the tree's page count
  // + 2 pages; a failure is error 3.
  int16_t Flush() override;
  void ReserveFlushRoom() override;
  void Undo() override;
  // Re-reads the tree after another process wrote the file.
  void Invalidate() override;
  // Writes the pages of a split or merge whose flush a killed writer left
  // unfinished; true when there were such pages (the tree is re-read).
  bool ReplayInterruptedFlush() override;
  void UpdateDir() override;
  bool CanAppend() override { return true; }
  // Record ids; -19 (not recorded) past either end or in an empty file.
  // From an id no longer in the file, next and previous are the records
  // around where it stood.
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t rec_no) override;
  int32_t GetPrevRecordNo(int32_t rec_no) override;
  int32_t GetLastRecordNo() override;
  // The record whose id is rec_no; error 19 when there is none (the buffer
  // is left alone).
  int16_t ReadRecord(int32_t rec_no, void* buffer) override;
  // Replaces record rec_no; error 19 when there is none, 117 when the
  // buffer's id is not rec_no.
  int16_t WriteRecord(int32_t rec_no, const void* buffer) override;
  // The record's id, or a negative code: 30 for an id already stored, 117
  // for an id below 1.
  int32_t InsertRecord(const void* rec_buffer) override;
  // Error 19 when there is no record rec_no.
  int16_t DeleteRecord(int32_t rec_no) override;
  int16_t ReadIndexNames() override { return LoadIndexNames(); }
  int16_t WriteIndexNames() override { return SaveIndexNames(); }
  // Removes entry index_no - 1 from the list; a later WriteIndexNames
  // writes it, so a removed index is not looked for again.
  void DeleteIndexName(TVazIndexNo index_no) override;

  TVazBPlusTree& Tree() { return *FTree; }

 private:
  // Whether the changed pages go to the file together (through the journal).
  bool FlushesTogether() const;
  void ReadHeader(TvwCryptor* cryptor);
  int16_t WriteHeader(TvwCryptor* cryptor);
  // 0, or -9999 after error 117 for columns this file cannot keep.
  int16_t CheckColumns(TVazColumnDefs* column_defs);
  // Pages up to the end of the header block: the tree's pages follow.
  void SetHeaderEnd(int64_t header_end);
  // Gives the storage pages of page_size bytes and a new page cursor.
  void UsePageSize(int32_t page_size);
  // Drops what NewFile made of a file it could not finish.
  void DiscardNewFile();
  // The id of the entry the tree search delivered into FTempItemPtr, or -19.
  int32_t FoundId(int16_t search_result);
  // Whether a record with this id is stored.
  bool Contains(int32_t id);
  // Runs step; an engine error it raises is recorded and returned, any
  // other failure (the page manager's, the tree's) becomes error code with
  // the file name.
  template <typename F>
  int32_t Guard(int16_t code, F&& step);

  std::unique_ptr<TVazBPlusTree> FTree;
  std::vector<uint8_t> FTempItemPtr;
  // The name of the record-id column, for the error on a duplicate id.
  std::u16string FRecordIdName;
};

}  // namespace vaz
