// A relation whose records live in memory: the test heir of TVazRelation.
// Columns are added before Open; records are numbered from 1 in the order
// they were appended, a deleted record's place is taken by the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/relation.h"

namespace vaz::testing_support {

class TMemoryRelation : public TVazRelation {
 public:
  TMemoryRelation(TVazServices* services, std::u16string name, int16_t level);

  // Appends a column definition (owned by the relation).
  void AddColumn(TVazColumnDef* column) { FColumnDefs->Add(column); }
  // Appends a check constraint (owned by the relation).
  void AddConstraint(TVazCheckDef* check) { checks_.emplace_back(check); }
  // What the next OpenFiles / CloseFiles return (0 by default).
  void FailOpenWith(int16_t result) { open_result_ = result; }
  void FailCloseWith(int16_t result) { close_result_ = result; }

  bool Active() const override { return active_; }
  bool ReadOnly() const override { return false; }
  bool Exclusive() const override { return false; }
  std::u16string FullName() const override { return name_ + u".vazt"; }
  std::u16string Name() const override { return name_; }
  int16_t Level() const override { return level_; }
  int32_t RecordSize() const override { return ColumnCount() > 0 ? FColumnDefs->RecordSize() : 0; }
  int32_t RecordCount() override { return static_cast<int32_t>(records_.size()); }
  int32_t ConstraintCount() const override { return static_cast<int32_t>(checks_.size()); }
  TVazCheckDef* GetConstraint(int32_t index) const override { return checks_[index].get(); }
  int32_t IntegrityRuleCount() const override { return 0; }
  int16_t OpenFiles(bool force) override;
  int16_t CloseFiles() override;
  int16_t BeginRead(bool) override { return 0; }
  int16_t BeginUpgrade(bool) override { return 0; }
  int16_t BeginWrite(bool) override { return 0; }
  int16_t BeginExclusive() override { return 0; }
  int16_t EndRead() override { return 0; }
  int16_t EndUpgrade() override { return 0; }
  int16_t EndWrite() override { return 0; }
  int16_t EndExclusive() override { return 0; }
  int32_t GetFirstRecordNo() override { return records_.empty() ? 0 : 1; }
  int32_t GetNextRecordNo(int32_t rec_no) override { return rec_no < RecordCount() ? rec_no + 1 : 0; }
  int32_t GetPrevRecordNo(int32_t rec_no) override { return rec_no > 1 ? rec_no - 1 : 0; }
  int32_t GetLastRecordNo() override { return RecordCount(); }
  int16_t InitRecord(void* rec_buffer, bool preset) override;
  int16_t ReadRecord(int32_t rec_no, void* rec_buffer) override;
  int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) override;
  int16_t ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                        int32_t rec_no) override;
  int16_t DeleteRecord(void* rec_buffer, int32_t rec_no) override;
  int32_t ClearDat() override;

 private:
  std::u16string name_;
  int16_t level_;
  bool active_ = false;
  int16_t open_result_ = 0;
  int16_t close_result_ = 0;
  std::vector<std::string> records_;
  std::vector<std::unique_ptr<TVazCheckDef>> checks_;
};

}  // namespace vaz::testing_support
