// The statistics session key.
#include "app/windows/statistics/stat_session_key.h"

#include <string>

#include "platform/dataset/variant.h"

namespace app {

using vaz::components::TVazTable;

// Draws random numbers until Locate finds no row holding one in SZUR, with the table's filter off
// during the search and put back on return and on exception.
TRunTimeRandom& StatRandom() {
  static TRunTimeRandom random;
  return random;
}

int32_t NewStatSessionKey(TRunTimeRandom& random, TVazTable& stat_tmp) {
  const std::string filter = stat_tmp.Filter();
  const bool filtered = stat_tmp.Filtered();
  stat_tmp.SetFiltered(false);
  auto restore = [&] {
    stat_tmp.SetFilter(filter);
    stat_tmp.SetFiltered(filtered);
  };
  try {
    for (;;) {
      const auto key = static_cast<int32_t>(random.RandomReseeded(kStatSessionKeyRange));
      // Refreshed for each draw, so that rows written meanwhile by another copy of the program are
      // searched too.
      stat_tmp.Refresh();
      if (!stat_tmp.Locate("SZUR", plat::dataset::Variant(key), 0)) {
        restore();
        return key;
      }
    }
  } catch (...) {
    restore();
    throw;
  }
}

}  // namespace app
