// The batch moves the dataset components start: a dataset saved into a file
// of the data exchange, and rows of another dataset moved into a table. The
// batch move itself belongs to the data exchange, which stands above the
// components; it installs the runner through which they reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/external_table.h"
#include "engine/components/table_exchange.h"
#include "engine/components/vaz_dataset.h"

namespace vaz::components {

// One move: an export of `VazDataSet` into the file, or an import into it
// from `DataSet` (nil for a file move), in the mode, with the dataset's
// progress handler.
struct TVazBatchMoveOrder {
  TVazDataSet* VazDataSet = nullptr;
  plat::dataset::TDataSet* DataSet = nullptr;
  std::string FileName;
  bool Export = false;
  TVazTableFormat FileType = tffSDF;
  TVazBatchMode Mode = tbmAppend;
  // Of a delimited text file (0: none).
  char Quote = 0;
  char Separator = 0;
  TVazDataSet::TProgressEvent OnProgress;
};
// Runs the move: the number of rows moved; a refusal raises.
using TVazBatchMoveRunner = std::function<int32_t(const TVazBatchMoveOrder&)>;
// Nil takes the runner away: the moves then raise "The batch move is not
// available".
void SetBatchMoveRunner(TVazBatchMoveRunner runner);
// The installed runner's answer to the order.
int32_t RunBatchMove(const TVazBatchMoveOrder& order);

}  // namespace vaz::components
