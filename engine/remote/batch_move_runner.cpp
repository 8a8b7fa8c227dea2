/*
 * Registers the function that carries out a batch move order: it copies the order's settings into
 * a TVazBatchMove, runs it and returns its moved count.
 */
#include "engine/remote/batch_move_runner.h"

#include "engine/components/dataset_batch_moves.h"
#include "engine/remote/vaz_batch_move.h"

namespace vaz {

void InstallBatchMoveRunner() {
  components::SetBatchMoveRunner([](const components::TVazBatchMoveOrder& order) -> int32_t {
    TVazBatchMove move;
    move.SetVazDataSet(order.VazDataSet);
    move.SetDataSet(order.DataSet);
    move.SetFileName(order.FileName);
    move.SetDirection(order.Export ? bmdExport : bmdImport);
    move.SetFileType(order.FileType);
    move.SetMode(order.Mode);
    move.SetQuote(order.Quote);
    move.SetSeparator(order.Separator);
    if (order.OnProgress)
      move.SetOnProgress([&order](TVazBatchMove*, int32_t percent, bool& stop) {
        order.OnProgress(order.VazDataSet, percent, stop);
      });
    move.Execute();
    const int32_t moved = move.MovedCount();
    // The count has been read by now; the datasets, which come from the order, are detached before
    // `move` is destroyed.
    move.SetVazDataSet(nullptr);
    move.SetDataSet(nullptr);
    return moved;
  });
}

}  // namespace vaz
