// The grouped counts of the statistics windows run through a query on the
// data module's database. The windows see it through this small interface:
// SQL lines, parameters by position, open and close, and the result as a
// dataset. The program installs the factory that makes the real query;
// tests may install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

namespace app {

class IStatQuery {
 public:
  virtual ~IStatQuery() = default;
  // Replaces the SQL lines; closes the query and rebuilds its parameters.
  virtual void SetSql(const std::vector<std::string>& lines) = 0;
  // The filter on the result, on from the moment the query opens.
  virtual void SetResultFilter(const std::string& filter) = 0;
  virtual void SetIntegerParam(int index, int32_t value) = 0;
  virtual void SetTextParam(int index, const std::string& value) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // The result: First, Next, Eof, fields by name, RecordCount.
  virtual plat::dataset::TDataSet& Result() = 0;
};

using TStatQueryFactory = std::function<std::unique_ptr<IStatQuery>()>;

// The factory in force; null until one is installed.
const TStatQueryFactory& StatQueryFactory();
// Installs a factory and returns the one it replaces.
TStatQueryFactory SetStatQueryFactory(TStatQueryFactory factory);
// A new query from the factory; raises EDatabaseError "No query component
// is available" when there is none.
std::unique_ptr<IStatQuery> NewStatQuery();

}  // namespace app
