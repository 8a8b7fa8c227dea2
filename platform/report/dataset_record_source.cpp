// Reading a dataset's records for the report layout.
#include "platform/report/dataset_record_source.h"

namespace plat::report {

std::string TDataSetRecordSource::FieldText(const std::string& field_name) const {
  plat::dataset::TField* field = dataset_->FindField(field_name);
  return field ? field->DisplayText() : std::string();
}

TRecordSourceRef& TRecordSourceRef::operator=(plat::dataset::TDataSet* dataset) {
  if (!dataset) return *this = static_cast<IRecordSource*>(nullptr);
  auto* current = dynamic_cast<TDataSetRecordSource*>(owned_.get());
  if (!current || current->DataSet() != dataset) owned_ = std::make_unique<TDataSetRecordSource>(dataset);
  source_ = owned_.get();
  return *this;
}

}  // namespace plat::report
