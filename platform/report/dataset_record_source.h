// The report layer's record source over a dataset of the dataset framework:
// the layout walks the dataset itself (First, Next, Eof: its current index
// order and filter, with its scroll events) and reads the fields' display
// texts. Around the walk the dataset's controls are disabled (a grid on it
// neither scrolls nor repaints per record) and afterwards the dataset goes
// back to the record, and the grid's window to the rows, of before.
#pragma once

#include <string>

#include "platform/dataset/dataset.h"
#include "platform/report/record_source.h"

namespace plat::report {

class TDataSetRecordSource : public IRecordSource {
 public:
  explicit TDataSetRecordSource(plat::dataset::TDataSet* dataset) : dataset_(dataset) {}

  plat::dataset::TDataSet* DataSet() const { return dataset_; }
  void First() override { dataset_->First(); }
  void Next() override { dataset_->Next(); }
  bool Eof() const override { return dataset_->Eof(); }
  // The field's DisplayText; the empty text for a field the dataset lacks.
  std::string FieldText(const std::string& field_name) const override;
  void BeginWalk(bool quiet) override;
  // A record deleted meanwhile is not returned to: the dataset stays where
  // the walk left it. Raises nothing.
  void EndWalk() override;
  bool Follows(const IRecordSource& master) const override;

 private:
  plat::dataset::TDataSet* dataset_;
  plat::dataset::TDataSet::TRecordPlace place_;
  bool quiet_ = false;
};

}  // namespace plat::report
