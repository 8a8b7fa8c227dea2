// An in-memory dataset for tests: columns declared in code, rows held in a
// vector in insertion order, each with a stable id that is its bookmark.
//
// It implements the dataset protocol the way a storage heir does (buffer
// ring, cursor cracks before the first and after the last row, the filter
// event in GetRecord, blob streams), and lets a test make storage
// operations fail through hooks, to drive the guarded edit, post and delete
// paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

namespace testsupport {

class TMemoryDataSet : public plat::dataset::TDataSet {
 public:
  using Variant = plat::dataset::Variant;
  using Row = std::vector<Variant>;

  explicit TMemoryDataSet(plat::dataset::TComponent* owner = nullptr);
  ~TMemoryDataSet() override;

  // Declares a column; the dataset must be closed.
  void AddColumn(const std::string& name, plat::dataset::TFieldType type, int size = 0, bool required = false);
  // Replaces the stored rows (values in column order); closed or open (an
  // open dataset goes to its first row).
  void SetRows(const std::vector<Row>& rows);
  int StoredCount() const { return static_cast<int>(rows_.size()); }
  const Row& StoredRow(int index) const { return rows_.at(static_cast<size_t>(index)).values; }
  int32_t StoredId(int index) const { return rows_.at(static_cast<size_t>(index)).id; }
  // Removes a stored row behind the dataset's back (as another user would).
  void RemoveStoredRow(int index);

  void SetReadOnly(bool value) { read_only_ = value; }

  // Hooks run at the start of the storage operation; they may throw.
  std::function<void()> OnInternalEdit, OnInternalPost, OnInternalDelete, OnInternalInsert, OnInternalOpen;
  // Runs before each row is read into a buffer; it may throw.
  std::function<void(int index)> OnFetch;

  // Counts of storage operations, for tests.
  int fetches = 0;

  // The ring, for tests of data links and grids.
  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::BufferRecordCount;

  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  bool BookmarkValid(const plat::dataset::TBookmark& bookmark) override;
  int CompareBookmarks(const plat::dataset::TBookmark& a, const plat::dataset::TBookmark& b) override;
  bool Locate(const std::string& key_fields, const Variant& key_values,
              plat::dataset::TLocateOptions options) override;
  Variant Lookup(const std::string& key_fields, const Variant& key_values,
                 const std::string& result_fields) override;
  bool GetFieldData(plat::dataset::TField* field, Variant& value) override;
  void SetFieldData(plat::dataset::TField* field, const Variant& value) override;
  std::unique_ptr<plat::dataset::TStream> CreateBlobStream(plat::dataset::TField* field,
                                                           plat::dataset::TBlobStreamMode mode) override;

 protected:
  plat::dataset::TRecordBuffer AllocRecBuf() override;
  void FreeRecBuf(plat::dataset::TRecordBuffer& buffer) override;
  plat::dataset::TGetResult GetRecord(plat::dataset::TRecordBuffer buffer, plat::dataset::TGetMode mode,
                                      bool do_check) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  void InternalInitRecord(plat::dataset::TRecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalAddRecord(plat::dataset::TRecordBuffer buffer, bool append) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalSetToRecord(plat::dataset::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const plat::dataset::TBookmark& bookmark) override;
  void GetBookmarkData(plat::dataset::TRecordBuffer buffer, plat::dataset::TBookmark& data) override;
  void SetBookmarkData(plat::dataset::TRecordBuffer buffer, const plat::dataset::TBookmark& data) override;
  plat::dataset::TBookmarkFlag GetBookmarkFlag(plat::dataset::TRecordBuffer buffer) override;
  void SetBookmarkFlag(plat::dataset::TRecordBuffer buffer, plat::dataset::TBookmarkFlag flag) override;
  bool GetCanModify() override { return !read_only_; }
  int GetRecordCount() override;
  int GetRecNo() override;

 private:
  struct StoredRowData {
    int32_t id;
    Row values;
  };
  struct Buffer;
  static Buffer* Cast(plat::dataset::TRecordBuffer buffer);
  Buffer* StateBuffer();
  int IndexOfId(int32_t id) const;
  void LoadRow(int index, Buffer* buffer);
  bool RowAccepted(int index);
  bool Matches(const Row& values, const std::vector<int>& columns, const Variant& key_values,
               plat::dataset::TLocateOptions options) const;
  std::vector<int> ColumnsOf(const std::string& names) const;

  std::vector<StoredRowData> rows_;
  int32_t next_id_ = 1;
  int cursor_ = -1;
  bool open_ = false;
  bool read_only_ = false;
};

}  // namespace testsupport
