// The redo log of a table written inside a transaction.
#pragma once

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazRedoLog : public TObject {};

}  // namespace vaz
