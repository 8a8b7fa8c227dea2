// The line previews.
#include "app/windows/calculation/line_previews.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/data/data_module.h"

namespace app {

namespace {

// Keeps one list of preview windows for each master and walks the matching list when that master's
// data set scrolls. Registration inserts by place, so a walk needs no sorting. The lists hold
// plain pointers and own nothing, so a window has to be unregistered before it is destroyed.
struct TEntry {
  int Order;
  TLinePreview* Preview;
};

std::array<std::vector<TEntry>, 3>& Lists() {
  static std::array<std::vector<TEntry>, 3> lists;
  return lists;
}

// The enumerator's value is the index, so a fourth master would need a larger array.
std::vector<TEntry>& ListOf(TPreviewMaster master) { return Lists()[static_cast<size_t>(master)]; }

}  // namespace

void RegisterLinePreview(TPreviewMaster master, int order, TLinePreview* preview) {
  // Removing the window first makes a repeated registration a move, never a second entry.
  UnregisterLinePreview(preview);
  std::vector<TEntry>& list = ListOf(master);
  // Stops at the first greater order, so equal orders keep their registration sequence: a new 20
  // among 10, 20, 30 lands just before 30.
  const auto place =
      std::find_if(list.begin(), list.end(), [order](const TEntry& entry) { return entry.Order > order; });
  list.insert(place, TEntry{order, preview});
}

void UnregisterLinePreview(TLinePreview* preview) {
  for (std::vector<TEntry>& list : Lists())
    std::erase_if(list, [preview](const TEntry& entry) { return entry.Preview == preview; });
}

void RunLinePreviews(TPreviewMaster master) {
  // A copy: a preview may open a message box, and windows may come or go.
  const std::vector<TEntry> list = ListOf(master);
  for (const TEntry& entry : list) {
    if (!entry.Preview->PreviewShowing()) continue;
    entry.Preview->PreviewLine();
    if (master == TPreviewMaster::Income) return;
  }
}

void InstallLinePreviews(TDataModule2& module) {
  module.AnyagAlkScrollHooks.push_back([](plat::dataset::TDataSet*) { RunLinePreviews(TPreviewMaster::Materials); });
  module.EOnkoltsScrollHooks.push_back([](plat::dataset::TDataSet*) { RunLinePreviews(TPreviewMaster::OtherCosts); });
  module.JovOsszScrollHooks.push_back([](plat::dataset::TDataSet*) { RunLinePreviews(TPreviewMaster::Income); });
}

}  // namespace app
