// The master link the data module needs and the table component does not
// offer yet; to be replaced by MasterSource/MasterFields/DetailFields once
// those exist.
#pragma once

#include <memory>
#include <string>

#include "engine/components/vaz_table.h"
#include "platform/dataset/data_link.h"

namespace app {

// The master link of a detail table: while the link lives, the detail shows
// only the records whose key in its current index equals master_field of
// the master's current record, and follows the master as it moves (on an
// empty master, the records with an empty key). Until the table component has its own
// master link, this is a range on the detail's current index kept by a
// data link on the master's source, put back by the detail's AfterOpen.
std::unique_ptr<plat::dataset::TDataLink> LinkToMaster(vaz::components::TVazTable& detail,
                                                       plat::dataset::TDataSource* master,
                                                       std::string master_field);

}  // namespace app
