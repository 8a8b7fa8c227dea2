// The factory of the statistics queries.
#include "app/windows/statistics/stat_query.h"

#include "platform/dataset/exceptions.h"

namespace app {

namespace {

// Keeps the factory in force in a function-local static, built on first use; installing one hands
// back the old one, and asking for a query while it is empty throws instead of returning null.
TStatQueryFactory& Factory() {
  static TStatQueryFactory factory;
  return factory;
}

}  // namespace

const TStatQueryFactory& StatQueryFactory() { return Factory(); }

TStatQueryFactory SetStatQueryFactory(TStatQueryFactory factory) {
  TStatQueryFactory old = std::move(Factory());
  Factory() = std::move(factory);
  return old;
}

std::unique_ptr<IStatQuery> NewStatQuery() {
  if (!Factory()) throw plat::dataset::EDatabaseError("No query component is available");
  return Factory()();
}

}  // namespace app
