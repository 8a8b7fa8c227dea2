// The statistics queries over the engine's query component.
#include "app/windows/statistics/vaz_stat_query.h"

#include <memory>

#include "engine/components/vaz_query.h"

namespace app {

namespace {

class TVazStatQuery : public IStatQuery {
 public:
  explicit TVazStatQuery(const std::string& database_name) { query_.SetDatabaseName(database_name); }

  void SetSql(const std::vector<std::string>& lines) override { query_.SetSQL(lines); }
  void SetResultFilter(const std::string& filter) override {
    query_.SetFilter(filter);
    query_.SetFiltered(!filter.empty());
  }
  void SetIntegerParam(int index, int32_t value) override { query_.Params().Items(index)->SetAsInteger(value); }
  void SetTextParam(int index, const std::string& value) override { query_.Params().Items(index)->SetAsString(value); }
  void Open() override { query_.Open(); }
  void Close() override { query_.Close(); }
  plat::dataset::TDataSet& Result() override { return query_; }

 private:
  vaz::components::TVazQuery query_;
};

}  // namespace

TStatQueryFactory VazStatQueryFactory(const std::string& database_name) {
  return [database_name] { return std::unique_ptr<IStatQuery>(std::make_unique<TVazStatQuery>(database_name)); };
}

}  // namespace app
