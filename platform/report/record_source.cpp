// The DataSet property.
#include "platform/report/record_source.h"

namespace plat::report {

// Binds the property to another record source, freeing an owned adapter once it is replaced.
TRecordSourceRef::~TRecordSourceRef() = default;

TRecordSourceRef& TRecordSourceRef::operator=(IRecordSource* source) {
  // Assigning the owned adapter to itself must not free it, or source_ would dangle.
  if (source != owned_.get()) owned_.reset();
  source_ = source;
  return *this;
}

}  // namespace plat::report
