// Reading a dataset's records for the report layout.
#include "platform/report/dataset_record_source.h"

#include "platform/dataset/data_link.h"

namespace plat::report {

std::string TDataSetRecordSource::FieldText(const std::string& field_name) const {
  plat::dataset::TField* field = dataset_->FindField(field_name);
  return field ? field->DisplayText() : std::string();
}

void TDataSetRecordSource::BeginWalk(bool quiet) {
  // A pending edit (a grid's editor text included) is written and posted
  // while the controls still hear the dataset: once they are disabled,
  // their text would be lost.
  if (dataset_->Active()) dataset_->CheckBrowseMode();
  place_ = dataset_->Active() ? dataset_->RecordPlace() : plat::dataset::TDataSet::TRecordPlace{};
  quiet_ = quiet;
  if (quiet_) dataset_->DisableControls();
}

void TDataSetRecordSource::EndWalk() {
  try {
    if (dataset_->Active()) dataset_->GotoRecordPlace(place_);
  } catch (...) {
    // The record is gone (another user deleted it): the report stands, the
    // dataset stays where the walk left it.
  }
  place_ = {};
  if (quiet_) dataset_->EnableControls();
  quiet_ = false;
}

bool TDataSetRecordSource::Follows(const IRecordSource& master) const {
  const auto* other = dynamic_cast<const TDataSetRecordSource*>(&master);
  const plat::dataset::TDataSource* link = dataset_->GetDataSource();
  return other != nullptr && link != nullptr && link->DataSet() == other->dataset_;
}

TRecordSourceRef& TRecordSourceRef::operator=(plat::dataset::TDataSet* dataset) {
  if (!dataset) return *this = static_cast<IRecordSource*>(nullptr);
  auto* current = dynamic_cast<TDataSetRecordSource*>(owned_.get());
  if (!current || current->DataSet() != dataset) owned_ = std::make_unique<TDataSetRecordSource>(dataset);
  source_ = owned_.get();
  return *this;
}

}  // namespace plat::report
