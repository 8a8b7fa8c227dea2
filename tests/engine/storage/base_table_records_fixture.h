// Table T of the record tests: a level-6 heap table (CIKKSZ String 20,
// MEGNEV String 40, AR Float, LEIR Memo, and on request an AutoInc column,
// date columns, a blob and a wide memo) with the user indexes CIKKSZ
// (unique) and MEGNEV, and on request a third. The table object can make
// its data-file inserts, memo writes or one index's writes fail, as a full
// disk would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/tree_base.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/memo_file.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support {

enum : int16_t { fCikksz = 1, fMegnev, fAr, fLeir, fId };

// A heap data file whose inserts fail while `fail` is set.
class TInsertFailingHeapFile : public TVazHeapDataFile {
 public:
  TInsertFailingHeapFile(TVazServices* services, std::unique_ptr<TVazClientStorage> storage, const bool& fail)
      : TVazHeapDataFile(services, std::move(storage)), fail_(fail) {}
  int32_t InsertRecord(const void* rec_buffer) override {
    return fail_ ? -3 : TVazHeapDataFile::InsertRecord(rec_buffer);
  }
  int32_t InsertRecords(const void* records, int32_t count) override {
    return fail_ ? -3 : TVazHeapDataFile::InsertRecords(records, count);
  }

 private:
  const bool& fail_;
};

// A memo file that runs out of room while `fail` is set: like the real file
// it first releases the item it is asked to replace, then fails to store
// the new text.
class TFullMemoFile : public TVazMemoFile {
 public:
  TFullMemoFile(std::unique_ptr<TVazClientStorage> storage, const bool& fail)
      : TVazMemoFile(std::move(storage)), fail_(fail) {}
  int32_t WriteString(int32_t block_idx, const std::string& s) override {
    if (!fail_ || s.empty()) return TVazMemoFile::WriteString(block_idx, s);
    const int32_t started = StartItemWrite(block_idx);
    return started < 0 ? started : -kBlockWriteError;
  }

 private:
  const bool& fail_;
};

// Faults of an index's writes: after `before` more inserts and deletes
// (-1: never) the next `count` ones raise (-1: all of them).
struct TIndexWriteFaults {
  int before = -1;
  int count = -1;
};

// An index tree whose inserts and deletes raise as `faults` says.
class TFailingTree : public TVazTreeBase {
 public:
  TFailingTree(std::unique_ptr<TVazTreeBase> inner, TIndexWriteFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}
  uint16_t GetVersion() override { return inner_->GetVersion(); }
  uint16_t GetHeight() override { return inner_->GetHeight(); }
  int32_t GetItemCount() override { return inner_->GetItemCount(); }
  uint16_t GetOffset() override { return inner_->GetOffset(); }
  uint16_t GetHeaderSize() override { return inner_->GetHeaderSize(); }
  int64_t GetSize() override { return inner_->GetSize(); }
  int32_t GetPageSize() override { return inner_->GetPageSize(); }
  int32_t CalcPageSize(uint16_t version, uint16_t max_key_size, int32_t capacity) override {
    return inner_->CalcPageSize(version, max_key_size, capacity);
  }
  int32_t CalcCapacity() override { return inner_->CalcCapacity(); }
  std::unique_ptr<TVazTreeBase> Clone(TVazClientStorage* storage) override { return inner_->Clone(storage); }
  void New(int32_t page_size, const void* compare_param) override { inner_->New(page_size, compare_param); }
  void Open(const void* compare_param) override { inner_->Open(compare_param); }
  void Preload() override { inner_->Preload(); }
  void Flush() override { inner_->Flush(); }
  void Undo() override { inner_->Undo(); }
  void Update() override { inner_->Update(); }
  void UpdateDir() override { inner_->UpdateDir(); }
  void Close() override { inner_->Close(); }
  void Check(int32_t& item_count, int32_t& wrong_sort_count) override { inner_->Check(item_count, wrong_sort_count); }
  int16_t FindFirst(void* item, uint16_t max_size) override { return inner_->FindFirst(item, max_size); }
  int16_t FindLast(void* item, uint16_t max_size) override { return inner_->FindLast(item, max_size); }
  int16_t FindNext(const void* item, void* succ_item, uint16_t succ_size) override {
    return inner_->FindNext(item, succ_item, succ_size);
  }
  int16_t FindPrev(const void* item, void* prev_item, uint16_t prev_size) override {
    return inner_->FindPrev(item, prev_item, prev_size);
  }
  int16_t Find(const void* item, void* found_item, uint16_t found_size) override {
    return inner_->Find(item, found_item, found_size);
  }
  int32_t CalcItemSequenceNo(const void* item) override { return inner_->CalcItemSequenceNo(item); }
  void Insert(const void* item, uint16_t item_size) override {
    CountWrite();
    inner_->Insert(item, item_size);
  }
  bool Delete(const void* item) override {
    CountWrite();
    return inner_->Delete(item);
  }
  void HoldItemCount() override { inner_->HoldItemCount(); }
  void ReleaseItemCount() override { inner_->ReleaseItemCount(); }
  void Clear() override { inner_->Clear(); }
  void BulkInsert() override { inner_->BulkInsert(); }

 private:
  void CountWrite() {
    if (faults_.before < 0) return;
    if (faults_.before > 0) {
      --faults_.before;
      return;
    }
    if (faults_.count == 0) {
      faults_.before = -1;
      return;
    }
    if (faults_.count > 0) --faults_.count;
    throw Exception(std::string("disk full"));
  }

  std::unique_ptr<TVazTreeBase> inner_;
  TIndexWriteFaults& faults_;
};

// The physical table with switches that make its files fail.
class TRecordTable : public TVazBaseTable {
 public:
  using TVazBaseTable::TVazBaseTable;

  void FailDataFileInserts(bool fail) {
    if (!data_file_swapped_) SwapInDataFile();
    fail_inserts_ = fail;
  }
  void FailMemoWrites(bool fail) {
    if (!memo_swapped_) SwapInMemoFile();
    fail_memo_ = fail;
  }
  // Index index_no's inserts and deletes fail as `faults` says.
  void WrapIndexTree(TVazIndexNo index_no, TIndexWriteFaults& faults) {
    ASSERT_TRUE(CheckIndexOpen(index_no, false));
    TVazIndexFile* index_file = GetIndexFile(index_no);
    index_file->BTree = std::make_unique<TFailingTree>(std::move(index_file->BTree), faults);
  }

 private:
  // The same data file, reopened through an object whose inserts can fail.
  void SwapInDataFile() {
    FDataFile->Flush();
    FDataFile->Close();
    auto storage = MakeStorage(FileSystem(), FFileName, false);
    storage->SetPageSize(kDataFilePageSize);
    storage->Open(ReadOnly(), Exclusive());
    auto file = std::make_unique<TInsertFailingHeapFile>(FServices, std::move(storage), fail_inserts_);
    TVazColumnDefs columns;
    TVazNamedDefs checks;
    TvwObjectList keys(true), foreign_keys(true);
    int32_t capacity = 0;
    std::u16string collation;
    // A cryptor of its own: reading the header renews the cryptor's
    // encryption object, which the other files of the table point at.
    swap_cryptor_.SetKey(Key());
    ASSERT_EQ(file->Open(ReadOnly(), Exclusive(), &swap_cryptor_, capacity, collation, nullptr, &columns, &checks,
                         &keys, &foreign_keys),
              0);
    FDataFile = std::move(file);
    data_file_swapped_ = true;
  }
  void SwapInMemoFile() {
    FMemo->Flush();
    FMemo->Close();
    auto memo = std::make_unique<TFullMemoFile>(MakeStorage(FileSystem(), MemoFileName(), false), fail_memo_);
    memo->SetVersion(FLevel);
    memo->SetEncryption(FCryptor->Encryption());
    ASSERT_EQ(memo->Open(ReadOnly(), Exclusive()), 0);
    FMemo = std::move(memo);
    memo_swapped_ = true;
  }

  TvwCryptor swap_cryptor_;
  bool fail_inserts_ = false;
  bool fail_memo_ = false;
  bool data_file_swapped_ = false;
  bool memo_swapped_ = false;
};

// The record numbers an index holds, in index order.
inline std::vector<int32_t> WalkIndex(TVazBaseTable& table, TVazIndexNo index_no) {
  std::vector<int32_t> rec_nos;
  std::unique_ptr<TVazLongIndexInfo> entry(new TVazLongIndexInfo);
  for (int16_t r = table.FindFirstIndexInfo(index_no, *entry); r == 0; r = table.FindNextIndexInfo(index_no, *entry))
    rec_nos.push_back(entry->DateiVerweis);
  return rec_nos;
}

struct TTableTOptions {
  bool with_auto_inc = false;
  bool with_dates = false;
  bool with_blobs = false;
  bool third_index = false;
  bool unique_key = true;  // CIKKSZ
};

// Table T, made in a fresh directory and opened shared (rights 15).
class TTableT {
  std::unique_ptr<TTableSession> session_;
  TIndexWriteFaults index_faults_;

 public:
  explicit TTableT(TTableTOptions options = {}) : session_(std::make_unique<TTableSession>()) {
    Create(options);
    Open();
  }
  // Table T of `other` opened in a session of its own, as another process
  // would.
  TTableT(const TTableT& other, int16_t session)
      : session_(std::make_unique<TTableSession>(other.session_->Dir(), session, 4711 + session)) {
    Open();
  }
  ~TTableT() { CloseTable(); }

  // Closes the table object (a process about to fork must not share its
  // open files with the children).
  void CloseTable() {
    if (table == nullptr) return;
    EXPECT_EQ(table->Close(), 0);
    table.reset();
  }
  void Reopen() {
    CloseTable();
    Open();
  }

  // What the catalog's unlock thread does 10 ms after the last lock ended:
  // the lock kept in the lock file goes.
  void ReleaseKeptLock() { table->CheckUnlock(table->UnlockTime() + kUnlockDelay); }

  static std::string Key(int i) {
    std::string key("K");
    return key.append(std::to_string(100000 + i));
  }
  TVazServices& Services() { return session_->Services(); }
  std::string LastError() const { return session_->LastError(); }
  uint8_t* buf() { return buffer.data(); }
  void SetKey(const std::string& key) { table->SetAnsiString(buf(), fCikksz, key, false); }
  void SetName(const std::string& name) { table->SetAnsiString(buf(), fMegnev, name, false); }
  // A new record in the buffer.
  void Fill(const std::string& key, const std::string& name, double price) {
    table->InitRecord(buf(), false);
    SetKey(key);
    SetName(name);
    table->SetDouble(buf(), fAr, price, false);
  }
  // Appends a record, with the memo when not empty; the record number or the
  // failure.
  int32_t Append(const std::string& key, const std::string& name, double price, const std::string& memo) {
    Fill(key, name, price);
    if (table->HasAuto()) table->SetAutoNum(buf());
    TVazBlobDataList blobs;
    if (!memo.empty()) blobs.push_back(TVazBlobData{fLeir, memo, u""});
    return table->AppendRecord(buf(), &blobs);
  }
  std::string Memo(const uint8_t* rec) {
    std::string s;
    table->TVazRelation::ReadMemoString(rec, fLeir, s, -1, false);
    return s;
  }
  // Index index_no takes `before` more inserts and deletes, then fails
  // `count` of them (-1: every one until healed).
  void FailIndexWrites(TVazIndexNo index_no, int before = 0, int count = -1) {
    index_faults_ = {};
    table->WrapIndexTree(index_no, index_faults_);
    index_faults_ = {before, count};
  }
  void HealIndexWrites() { index_faults_ = {}; }

  std::unique_ptr<TRecordTable> table;
  std::vector<uint8_t> buffer;
  TVazIndexNo cikksz = -1, megnev = -1, third = -1;
  int16_t date_not_null = 0, date_nullable = 0, date_time_not_null = 0, blob = 0, wide_memo = 0;

 private:
  void Create(const TTableTOptions& options) {
    std::vector<TColumnSpec> columns{{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"AR", ctFloat, 2},
                                     {u"LEIR", ctMemo}};
    if (options.with_auto_inc) columns.emplace_back(u"ID", ctRecordId, 1);
    if (options.with_dates) {
      columns.emplace_back(u"D1", ctDate);
      columns.emplace_back(u"D2", ctDate, 0, kColNullable);
      columns.emplace_back(u"DT", ctDateTime, 4);
    }
    if (options.with_blobs) {
      columns.emplace_back(u"BL", ctBlob);
      columns.emplace_back(u"WM", ctWideMemo);
    }
    std::vector<TIndexSpec> indexes{{u"CIKKSZ", u"CIKKSZ", options.unique_key}, {u"MEGNEV", u"MEGNEV"}};
    if (options.third_index) indexes.emplace_back(u"HARMADIK", u"AR,CIKKSZ");
    std::unique_ptr<TVazBaseTable> made = session_->Create(u"T", 6, columns, indexes);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->Close(), 0);
  }
  void Open() {
    table = std::make_unique<TRecordTable>(&Services());
    table->SetFileName(session_->TablePath(u"T"));
    table->SetRights(kAccessRights);
    ASSERT_EQ(table->Open(false), 0) << LastError();
    ASSERT_EQ(table->Setup(false), 0) << LastError();
    buffer.assign(static_cast<size_t>(table->RecordSize()), 0);
    for (TVazIndexNo i = 0; i <= table->LastIndexNo(); ++i) {
      TVazIndexFile* index_file = table->GetIndexFile(i);
      if (index_file == nullptr) continue;
      if (index_file->Name() == u"CIKKSZ") cikksz = i;
      if (index_file->Name() == u"MEGNEV") megnev = i;
      if (index_file->Name() == u"HARMADIK") third = i;
    }
    date_not_null = table->FindColumn(u"D1", true);
    date_nullable = table->FindColumn(u"D2", true);
    date_time_not_null = table->FindColumn(u"DT", true);
    blob = table->FindColumn(u"BL", true);
    wide_memo = table->FindColumn(u"WM", true);
  }
};

}  // namespace vaz::testing_support
