// The link of a detail table component to its master's data source: the
// framework's master data link, and whether its field list was derived from
// a link the database itself defines between the two tables.
#pragma once

#include "platform/dataset/data_link.h"

namespace vaz::components {

class TVazMasterDataLink : public plat::dataset::TMasterDataLink {
 public:
  explicit TVazMasterDataLink(plat::dataset::TDataSet* dataset) : TMasterDataLink(dataset) {}

  // True when the field names are every field of the master, because the
  // database links the two tables (the link itself names no fields).
  bool FIsAdlLink = false;
};

}  // namespace vaz::components
