// The abstract table data file: the file that holds a table's records, its
// header block (the schema: columns, keys, checks, foreign keys, type
// definitions, collation, capacity and the password check), the index-name
// directory and the record-id counter. The heap and B+ data files lay out
// their own headers and records and place the block and the directory at
// offsets of their own; what both share lives here: paged and optionally
// encrypted byte access, the codec of the header block and of the
// directory, the record-id counter and the creation of a new file.
//
// The header block at a heir's offset:
//   Int32 N (plain), then N bytes encrypted as one buffer: signature (a
//   W-string of 40 letters), password field (padded W-string, width 40),
//   collation, Int32 capacity, Int32 0, UInt16 record size, UInt16 0, the
//   auto-increment index specification (and a unique-id byte when not
//   empty), the type definitions (level 6), the columns, candidate keys,
//   checks and foreign keys, then zeros so the block ends on a multiple of
//   8192 with 8193 to 16384 zero bytes after the content.
// The index-name directory (plain, 4502 bytes): Int16 count, then 50
// entries of 90 bytes each: UInt16 length (at most 44) and the units.
//
// Results are 0 or a negated engine code recorded in the services; header
// faults (wrong key or password 38, corrupt header 134) are raised out of
// ReadTableHeader as EVazEngine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/services.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

// Reads the records of the `count` numbers at rec_nos one at a time, by
// read(number, where), into `buffer` `size` bytes apart: how many were read
// before the first whose read failed.
template <typename F>
int32_t ReadEachRecord(const int32_t* rec_nos, int32_t count, int32_t size, void* buffer, F&& read) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i, out += size)
    if (read(rec_nos[i], out) < 0) return i;
  return count;
}

inline constexpr int32_t kIndexNameEntries = 50;
inline constexpr int32_t kIndexNameEntrySize = 90;
inline constexpr int32_t kIndexNameMaxLength = 44;
inline constexpr int32_t kIndexNamesAreaSize = 2 + kIndexNameEntries * kIndexNameEntrySize;  // 4502
inline constexpr int32_t kMaxHeaderColumns = 1000;
inline constexpr int32_t kMaxRecordSize = 32767;
inline constexpr int32_t kDataFilePageSize = 4096;

class TVazDataFile : public TObject {
 public:
  // Level -1 until a file is opened or made; takes ownership of the storage
  // (closed).
  TVazDataFile(TVazServices* services, std::unique_ptr<TVazClientStorage> storage);
  // Runs this class's Close; heirs close their own state in their own
  // destructor first.
  ~TVazDataFile() override;
  TVazDataFile(const TVazDataFile&) = delete;
  TVazDataFile& operator=(const TVazDataFile&) = delete;

  // ---- operations of the heirs ---------------------------------------------------
  virtual bool CanDelete() = 0;
  virtual bool IsOpen() = 0;
  virtual int64_t StorageSize() = 0;
  virtual int32_t RecordCount() = 0;
  // Where the file keeps its record count apart from the records (a
  // writer killed between the two can leave them disagreeing), sets it to
  // the records found; whether it had to.
  virtual bool RecountRecords() { return false; }
  // Completes the flush of a writer killed while it wrote the pages of one
  // change together (only for the file's sole writer); whether there was
  // one to complete.
  virtual bool ReplayInterruptedFlush() { return false; }
  virtual int32_t GetIndexNamesOffset() = 0;
  virtual int32_t GetIndexNamesSize() { return kIndexNamesAreaSize; }
  virtual int32_t GetFileSizeOffset() = 0;
  virtual int32_t GetNextRecordIdOffset() = 0;
  // Types: TVazTypeDef; CheckDefs: TVazCheckDef; KeyDefs:
  // TVazCandidateKeyDef; ForeignKeyDefs: TVazForeignKeyDef.
  virtual int16_t Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity,
                       std::u16string& collation_name, TvwObjectList* types, TVazColumnDefs* column_defs,
                       TVazNamedDefs* check_defs, TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) = 0;
  virtual int16_t NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity, const std::u16string& collation_name,
                          TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                          TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) = 0;
  // Empties the index names, frees the page cursor, closes the storage.
  virtual int16_t Close();
  virtual void Clear() = 0;
  virtual int16_t Truncate() { return 0; }
  // Writes the storage's modified pages; a page-manager failure is error 3.
  virtual int16_t Flush();
  // Sets room aside on the disk for what the next Flush writes
  // (TVazClientStorage::ReserveFlushRoom); raises EVazPMWriteFailed.
  virtual void ReserveFlushRoom();
  // Whether every changed page is in the file, in place or in the journal
  // behind it that the next opener writes in place (a flush that failed
  // only when it cut the file's tail, or after its journal, wrote them).
  bool PagesWritten() const {
    return FStorage == nullptr || !FStorage->HasModifiedPages() || FStorage->JournalLeft();
  }
  // Whether a flush that failed wrote a part of the header in place: the
  // file holds the change in part (a count of records written before it),
  // which no undo of the cache takes back.
  bool HeaderWrittenInPart() const { return FStorage != nullptr && FStorage->HeaderWrittenInPart(); }
  // Drops the modified pages.
  virtual void Undo();
  // While Defer holds (the owner's write lock, which keeps every other
  // reader of the file out), a file that counts its records in its header
  // may keep the count of its inserts in memory: it stores it when the
  // deferral ends and before a flush; an undo forgets it.
  virtual void DeferRecordCount(bool /*Defer*/) {}
  virtual void Invalidate() = 0;
  virtual void UpdateDir();
  virtual bool CanAppend() = 0;
  virtual int32_t GetFirstRecordNo() = 0;
  virtual int32_t GetNextRecordNo(int32_t rec_no) = 0;
  virtual int32_t GetPrevRecordNo(int32_t rec_no) = 0;
  virtual int32_t GetLastRecordNo() = 0;
  virtual int16_t ReadRecord(int32_t rec_no, void* buffer) = 0;
  // Up to `count` records from rec_no on, whose numbers follow one another,
  // into `buffer` one after another: how many were read, 0 when the file
  // keeps no records in a row (they are then read one by one), or a
  // negative error.
  virtual int32_t ReadRecords(int32_t, int32_t, void*) { return 0; }
  // The records of the `count` numbers at rec_nos, in that order, into
  // `buffer` one after another: how many were read before the first that
  // could not be (its error recorded by ReadRecord), count when all were.
  // Base: ReadRecord for each.
  virtual int32_t ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* buffer);
  virtual int16_t WriteRecord(int32_t rec_no, const void* buffer) = 0;
  // The new record number or a negative code.
  virtual int32_t InsertRecord(const void* rec_buffer) = 0;
  // Appends `count` records that lie one after another in `records`: how
  // many, 0 when the file takes records only one by one (InsertRecord), or
  // a negative error (none of them is then a record).
  virtual int32_t InsertRecords(const void*, int32_t) { return 0; }
  virtual int16_t DeleteRecord(int32_t rec_no) = 0;
  virtual int16_t ReadIndexNames() = 0;
  virtual int16_t WriteIndexNames() = 0;
  virtual void DeleteIndexName(TVazIndexNo index_no) = 0;
  // How many names the index-name directory has room for.
  virtual int32_t IndexNamesRoom() {
    return std::min(kIndexNameEntries, (GetIndexNamesSize() - 2) / kIndexNameEntrySize);
  }

  // ---- the record-id counter (under the table's write lock) ----------------------------
  // The counter read from the file, after writing counter + 1; a negative
  // code (recorded) when either fails, so no id is handed out twice.
  int32_t ObtainNewRecordId();
  // Writes record_id back when it was the last id handed out; 0, or the
  // failure of the read or write.
  int16_t RevokeRecordId(int32_t record_id);
  int16_t SetNextRecordId(int32_t record_id) {
    FNextRecordId = record_id;
    return 0;
  }
  // The counter in the file; a negative code (recorded) when it cannot be
  // read.
  int32_t ReadNextRecordId();
  // The result of WriteBytes.
  int16_t WriteNextRecordId(int32_t record_id);

  int16_t Version() const { return FLevel; }
  void SetVersion(int16_t level) { FLevel = level; }
  const std::vector<std::u16string>& IndexNames() const { return FIndexNames; }
  std::vector<std::u16string>& IndexNames() { return FIndexNames; }
  TvwFileSystem* FileSystem() const { return FStorage->FileSystem(); }
  TVazClientStorage* Storage() const { return FStorage.get(); }
  uint16_t RecordSize() const { return FRecordSize; }
  int64_t RecordIdPosition() const { return FRecordIdPosition; }

  // The column definition of a stored column record. A fixed text whose
  // size leaves no room for a character, or more than its type holds, is
  // damage: EVazEngine 134.
  static TVazColumnDef* CreateStoredColumnDef(const std::u16string& name, int16_t column_type, int32_t size,
                                              int16_t precision, uint16_t options, const std::u16string& extra,
                                              int16_t level, const std::u16string& default_collation);

 protected:
  // Error 72 when the file exists already; otherwise a new storage with
  // pages of 4096 bytes and the page cursor (error 3 when that fails).
  int16_t CreateStorage();
  // Page by page through the cursor; decrypts the whole of dest afterwards
  // when asked. Any failure is error 2 with the file name.
  int16_t ReadBytes(void* dest, int32_t len, bool decrypt, int64_t offset);
  // Encrypts source in place when asked, writes it page by page (pages at
  // or beyond the end are made new) and decrypts it again on every path.
  // Any failure gives -3 without recording an error.
  int16_t WriteBytes(void* source, int32_t len, bool encrypt, int64_t offset);
  // The directory at GetIndexNamesOffset. A count or a length that does not
  // fit the area is error 134; a read failure is returned.
  int16_t LoadIndexNames();
  int16_t SaveIndexNames();
  // Has the next flush write the directory just changed through the
  // journal, so that a write cut short leaves it whole, old or new.
  void JournalIndexNames();
  // Both advance offset past the block. The reader raises EVazEngine (38
  // wrong key or password, 134 corrupt header, 9999 after a read error it
  // recorded); the writer returns the result of its writes.
  void ReadTableHeader(int64_t& offset, int32_t& capacity, std::u16string& collation_name, TvwObjectList* types,
                       TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                       TvwObjectList* foreign_key_defs);
  int16_t WriteTableHeader(int64_t& offset, int32_t capacity, const std::u16string& collation_name,
                           TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                           TvwObjectList* key_defs, TvwObjectList* foreign_key_defs);
  // Appends a column read from the header; a link or relation column's
  // linked table "@" becomes the table's own name.
  void AddColumnDef(TVazColumnDefs& column_defs, TVazColumnDef* column_def);
  // The table's own name: the file name without directory and without a
  // ".vazt" or ".dat" extension.
  std::u16string OwnTableName() const;
  int16_t Error(int16_t code, const FormatArgs& args);
  // Runs read, the reading of the header at an open; when it fails, the
  // file is closed again. Engine and page-manager errors pass on as they
  // are; any other error the header's contents led to (a column the session
  // cannot make, a size no memory holds) is the header's damage: 134.
  template <typename Read>
  void ReadingHeader(Read&& read) {
    try {
      read();
    } catch (const EVazEngine&) {
      Close();
      throw;
    } catch (const EVazPageManager&) {
      Close();
      throw;
    } catch (const std::exception&) {
      Close();
      throw EVazEngine(134, FormatArgs{});
    } catch (...) {
      Close();
      throw;
    }
  }
  TVazEncryption* Encryption() const { return FCryptor != nullptr ? FCryptor->Encryption() : nullptr; }

  TVazServices* FServices;
  int16_t FLevel = -1;
  std::unique_ptr<TVazClientStorage> FStorage;
  std::unique_ptr<TVazStoragePageSite> FPage;
  // A site of its own for page 0, made when first asked for: the header's
  // counters are written with every record added, and on FPage each of
  // those writes would move the site off the record's page and back.
  std::unique_ptr<TVazStoragePageSite> FHeaderPage;
  // FPage (anew) without a header site; none of either.
  void MakePageSites();
  void DropPageSites();
  TvwCryptor* FCryptor = nullptr;
  std::vector<std::u16string> FIndexNames;
  int32_t FNextRecordId = 0;
  int32_t FFileSize = 0;
  uint16_t FRecordSize = 0;
  int64_t FRecordIdPosition = 0;

 private:
  // Calls part(page number, offset in the page, bytes done, count) for each
  // page the range touches.
  template <typename F>
  void ForEachPagePart(int32_t len, int64_t offset, F&& part);
  TVazStoragePageSite& SiteFor(int32_t page_no);
  void ParseTableHeader(TStream& s, int32_t& capacity, std::u16string& collation_name, TvwObjectList* types,
                        TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                        TvwObjectList* foreign_key_defs);
  void WriteColumnRecord(TStream& s, const TVazColumnDef& column);
  TVazColumnDef* ReadColumnRecord(TStream& s, const std::u16string& default_collation);
  std::u16string ScramblePassword(const std::u16string& password) const;
};

}  // namespace vaz
