// Table operations the data module needs and the table component does not
// offer yet: the total table lock, emptying a table and the master link.
// They follow the component's own operations (same engine calls, same error
// texts) and are to be replaced by TVazTable::LockTable(tltTotalLock),
// UnlockTable, EmptyTable and MasterSource/MasterFields/DetailFields once
// those exist.
#pragma once

#include <memory>
#include <string>

#include "engine/components/vaz_table.h"
#include "platform/dataset/data_link.h"

namespace app {

// A total lock on the open table: no other cursor or process may read or
// write it until UnlockTableTotal. The lock belongs to the table's relation,
// so it outlives closing the component. Raises "Locking table <name>" when
// another user holds the table.
void LockTableTotal(vaz::components::TVazTable& table);
// Releases one total lock of the open table; raises "Unlocking table <name>".
void UnlockTableTotal(vaz::components::TVazTable& table);
// Deletes every record of the table whatever its filter or master link; a
// closed component is opened for it and closed again. Raises "Emptying
// table <name>".
void EmptyTable(vaz::components::TVazTable& table);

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
