/*
 * A dataset turns its save or move call into an order record, which RunBatchMove hands to the one
 * runner of the process. That runner is shared state behind a mutex and has to be installed first;
 * without it a move raises EDatabaseError.
 */
#include "engine/components/dataset_batch_moves.h"

#include <mutex>
#include <utility>

#include "engine/components/vaz_table.h"
#include "platform/dataset/exceptions.h"

namespace vaz::components {

namespace {
std::mutex g_runner_lock;
TVazBatchMoveRunner g_runner;
}  // namespace

void SetBatchMoveRunner(TVazBatchMoveRunner runner) {
  std::lock_guard lock(g_runner_lock);
  g_runner = std::move(runner);
}

int32_t RunBatchMove(const TVazBatchMoveOrder& order) {
  TVazBatchMoveRunner runner;
  {
    // Copied under the lock but called after its release, so a long move does not block
    // SetBatchMoveRunner, and a runner replaced meanwhile lives on in the copy until its call
    // returns.
    std::lock_guard lock(g_runner_lock);
    runner = g_runner;
  }
  if (!runner) throw plat::dataset::EDatabaseError("The batch move is not available");
  return runner(order);
}

int32_t TVazDataSet::SaveToFile(const std::string& file_name, TVazTableFormat format) {
  TVazBatchMoveOrder order;
  order.VazDataSet = this;
  order.FileName = file_name;
  order.Export = true;
  order.FileType = format;
  order.Mode = tbmCopy;
  // A delimited text needs a separator: commas, texts in double quotes.
  if (format == tffSDF) {
    order.Quote = '"';
    order.Separator = ',';
  }
  order.OnProgress = OnProgress;
  return RunBatchMove(order);
}

int32_t TVazTable::BatchMove(plat::dataset::TDataSet* source, TVazBatchMode mode) {
  TVazBatchMoveOrder order;
  order.VazDataSet = this;
  order.DataSet = source;
  order.Mode = mode;
  order.OnProgress = OnProgress;
  return RunBatchMove(order);
}

}  // namespace vaz::components
