// The alias relation: an open relation shown under a second name. It keeps
// its own copy of the column definitions and its own record buffer, and
// forwards nearly every operation to its base relation, so that records,
// indexes, locks, memos and blobs are the base relation's. It listens to the
// base relation and passes each change on to its own listeners.
//
// The base relation is not owned; it must be open when the alias opens and
// stay alive until the alias is destroyed (the catalog closes aliases before
// their bases).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/relation.h"

namespace vaz {

namespace relation_detail {
// Gives the listener's IndexRemoved its own name, apart from the relation
// slot of the same signature, which the alias inherits unchanged.
class TIndexRemovedRelay : public IRelationListener {
 public:
  void IndexRemoved(TVazIndexNo index_no) final { RelayIndexRemoved(index_no); }

 protected:
  ~TIndexRemovedRelay() = default;
  virtual void RelayIndexRemoved(TVazIndexNo index_no) = 0;
};
}  // namespace relation_detail

class TVazVirtualRelation : public TVazRelation, public relation_detail::TIndexRemovedRelay {
 public:
  // Registers the alias as a listener of base_relation (not nil).
  TVazVirtualRelation(TVazServices* services, std::u16string name, TVazRelation* base_relation);
  // Unregisters from the base relation.
  ~TVazVirtualRelation() override;

  TVazRelation* GetBaseRelation() const { return FBaseRelation; }
  TVazRelation* BaseRelation() const { return FBaseRelation; }

  // ---- own behaviour -----------------------------------------------------------
  bool Active() const override { return FIsOpen; }
  std::u16string FullName() const override { return FName; }
  std::u16string Name() const override { return FName; }
  bool HasName(std::u16string_view name) const override { return FName == name; }
  // Copies the base relation's definition: clones of its columns, the
  // derived column state, its rights and its system index numbers; then a
  // record buffer. 0, or -1 (error 1 recorded) when the base is not open.
  int16_t OpenFiles(bool force) override;
  // -82: indexes are registered with the base relation only. Nothing is
  // recorded.
  int16_t InitIndex(std::u16string_view index_name, TVazSortDef* index_def) override;
  // 0: the base relation prepared its checks.
  int16_t Setup(bool force) override;
  int16_t Close() override;
  using TVazRelation::IndexRemoved;

  // ---- forwarded to the base relation --------------------------------------------
  // The record-buffer and convenience forms stay visible beside the slots.
  using TVazRelation::FindIndex;
  using TVazRelation::GetBlobLength;
  using TVazRelation::GetBlobType;
  using TVazRelation::GetMemoLength;
  using TVazRelation::ReadBlobData;
  using TVazRelation::ReadBlobDataWide;
  using TVazRelation::ReadMemoString;
  bool ReadOnly() const override;
  bool Exclusive() const override;
  int16_t Level() const override;
  int32_t RecordSize() const override;
  int32_t RecordCount() override;
  int32_t ConstraintCount() const override;
  TVazCheckDef* GetConstraint(int32_t index) const override;
  int32_t IntegrityRuleCount() const override;
  TVazForeignKeyDef* GetIntegrityRule(int32_t index) const override;
  int16_t FirstIndexNo() const override;
  int16_t LastIndexNo() const override;
  int16_t IndexCount() const override;
  TVazIndexFile* GetIndexFile(TVazIndexNo index) override;
  int16_t BeginRead(bool wait) override;
  int16_t BeginUpgrade(bool wait) override;
  int16_t BeginWrite(bool wait) override;
  int16_t BeginExclusive() override;
  int16_t NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                   TVazProgressFunc prog_fun) override;
  void RemoveInd(TVazIndexNo index_no) override;
  void IndexAdded() override;
  TvwFileSystem* GetIndexFileSystem(TVazIndexKind kind) override;
  int32_t GetBlobLength(int16_t field_no, int32_t block_idx) override;
  int32_t GetMemoLength(int16_t field_no, int32_t block_idx) override;
  int16_t ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                         std::string& memo_str) override;
  int16_t GetBlobType(int16_t field_no, int32_t block_idx) override;
  int16_t ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data) override;
  int16_t ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) override;
  TVazSortDef* GetNativeSortDef() override;
  bool CanRealDelete() override;
  int32_t ClearDat() override;
  int16_t Flush(int64_t new_file_size) override;
  void Undo() override;
  std::u16string GetBlobBaseDir(int16_t field_no) override;
  int16_t GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) override;
  int32_t GetCapacity() override;
  void MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to) override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t rec_no) override;
  int32_t GetPrevRecordNo(int32_t rec_no) override;
  int32_t GetLastRecordNo() override;
  int16_t SetAutoNum(void* rec_buffer) override;
  int16_t AdjustRecordId(const void* rec_buffer) override;
  void CancelAutoNum(int32_t record_id) override;
  int16_t ReadRecord(int32_t rec_no, void* rec_buffer) override;
  // The records are the base's: read in a row and kept by its stamp.
  int32_t ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) override;
  int32_t ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer) override;
  uint64_t RecordsStamp() const override;
  const std::atomic<uint64_t>* RecordsStampCounter() const override { return FBaseRelation->RecordsStampCounter(); }
  TVazReplaceStamps LastReplaceStamps() const override;
  int64_t RecordsVersion() override;
  int16_t InitRecord(void* rec_buffer, bool preset) override;
  int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) override;
  int16_t ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                        int32_t rec_no) override;
  int16_t DeleteRecord(void* rec_buffer, int32_t rec_no) override;
  int16_t BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes) override;
  int32_t ReadNextRecordId() override;
  int16_t WriteMemoString(void* record_ptr, int16_t field_no, std::string_view memo_str) override;
  int16_t WriteBlobData(void* record_ptr, int16_t field_no, std::string_view blob_data) override;
  int16_t WriteBlobDataWide(void* record_ptr, int16_t field_no, std::u16string_view blob_data) override;
  // Empties str, then asks the base relation.
  int16_t DoGetLinkString(int32_t record_id, std::u16string& str) override;
  TVazSortNo FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) override;
  int16_t FindFtIndexNo(const std::vector<int16_t>& column_nos) override;
  std::u16string GetRealIndexName(std::u16string_view index_name) override;
  int16_t GetFullTextIndexNo(std::u16string_view index_name) override;
  int16_t SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                         TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun) override;
  int16_t Check(TVazRelation* report_relation, const TVazCheckProgressFunc& prog_fun) override;
  int16_t NetUsers() override;
  int16_t CountReadLocks() override;
  int16_t CountWriteLocks() override;
  int16_t CheckUpdate() override;
  int16_t EndRead() override;
  int16_t EndUpgrade() override;
  int16_t EndWrite() override;
  int16_t EndExclusive() override;
  int16_t CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) override;
  int16_t SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) override;
  int16_t EndEdit(int32_t record_no) override;
  void UpdateTable(int64_t table_change_count, int32_t record_count, int16_t index_count) override;

  // ---- as a listener of the base relation ----------------------------------------
  // Each call goes to every listener of the alias in list order, whatever the
  // alias's own notification state.
  // "VirtualRelation_" and the alias's standard name.
  std::u16string GetTag() override;
  void RecordDeleted(int32_t record_no, int32_t moved_record_no) override;
  void RecordChanged(int32_t record_no) override;
  void RelationChanged() override;
  void RelationEmptied() override;
  // Every listener sees the same `allowed`.
  void CanRemoveIndex(TVazIndexNo index_no, bool& allowed) override;
  // True as soon as one listener answers True.
  bool IsEditing(int32_t record_no) override;

 protected:
  void RelayIndexRemoved(TVazIndexNo index_no) override;

 private:
  // Calls `call` on every listener, in list order.
  template <typename Call>
  void Relay(Call call);

  bool FIsOpen = false;
  std::u16string FName;
  TVazRelation* FBaseRelation;
};

}  // namespace vaz
