// The buffer ring against a model: random navigation and editing through a
// grid-sized window must always show consecutive stored records with the
// current one at the link's active row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Runs 1500 random operations per seed on a table of twelve records seen through a window of four,
// and predicts after each one which record must be current. The model is a single index into the
// stored order; the order itself is read back from the data set. Each case applies an operation
// and moves the index by the same rule, then the shared checks compare record, window and state.
class BufferRingModel : public ProductTable, public ::testing::WithParamInterface<unsigned> {};

TEST_P(BufferRingModel, WindowStaysConsistentWithTheStoredOrder) {
  std::mt19937 rng(GetParam());
  TDataSource source;
  WindowLink grid;
  OpenWithWindow(12, source, grid, 4);
  int current = 0;  // index in the stored order
  int next_id = 1000;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  for (int step = 0; step < 1500; ++step) {
    int n = ds->StoredCount();
    int op = pick(11);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0: ds->First(); current = 0; break;
      // An empty table gives n - 1 = -1, so the index is held at 0.
      case 1: ds->Last(); current = std::max(n - 1, 0); break;
      case 2: ds->Next(); current = std::min(current + 1, std::max(n - 1, 0)); break;
      case 3: ds->Prior(); current = std::max(current - 1, 0); break;
      case 4: {
        // Gives -4 to 4, so a move can cross the window's edge both ways or go nowhere.
        int k = pick(9) - 4;
        ds->MoveBy(k);
        current = std::clamp(current + k, 0, std::max(n - 1, 0));
        break;
      }
      case 5:
        if (n > 0) {
          ds->Delete();
          // Deleting the last of five records (index 4) leaves index 3 current; elsewhere the next
          // record slides into the same index.
          if (current >= n - 1) current = std::max(n - 2, 0);
        }
        break;
      case 6:
        ds->Insert();
        ds->FieldByName("ID")->SetAsInteger(next_id++);
        ds->Post();
        // Insert puts the new record before the current one, so it takes over the current index
        // and nothing needs to move.
        if (n == 0) current = 0;
        break;
      case 7:
        ds->Append();
        ds->FieldByName("ID")->SetAsInteger(next_id++);
        ds->Post();
        // n was read before the append, so it is the index of the new last record.
        current = n;
        break;
      case 8:
        ds->Edit();
        ds->FieldByName("PRICE")->SetAsFloat(step);
        if (pick(2)) ds->Post(); else ds->Cancel();
        break;
      case 9:
        ds->Insert();
        ds->Cancel();
        break;
      case 10:
        grid.SetBufferCount(1 + pick(6));
        break;
    }
    std::vector<int> stored = StoredIds();
    std::vector<int> window = grid.Rows();
    if (stored.empty()) {
      ASSERT_TRUE(ds->IsEmpty());
      ASSERT_TRUE(window.empty());
      // The checks below index into both lists, which needs at least one record.
      continue;
    }
    ASSERT_EQ(Id(), stored[static_cast<size_t>(current)]);
    ASSERT_EQ(window.size(), std::min(static_cast<size_t>(grid.BufferCount()), stored.size()));
    ASSERT_EQ(window[static_cast<size_t>(grid.ActiveRecord())], Id());
    auto start = std::find(stored.begin(), stored.end(), window.front());
    // Enough stored records must follow the start, or the comparison below would read past the
    // end.
    ASSERT_TRUE(stored.end() - start >= static_cast<long>(window.size()));
    ASSERT_TRUE(std::equal(window.begin(), window.end(), start));
    ASSERT_EQ(ds->State(), dsBrowse);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BufferRingModel, ::testing::Values(1u, 7u, 42u, 2024u));

}  // namespace
}  // namespace plat::dataset
