// The statistics queries over the engine's query component.
#include "app/windows/statistics/vaz_stat_query.h"

#include <memory>

#include "engine/components/vaz_query.h"

namespace app {

namespace {

using vaz::components::TVazSqlLines;

class TVazStatQuery : public IStatQuery {
 public:
  explicit TVazStatQuery(const std::string& database_name) { query_.SetDatabaseName(database_name); }

  // The lines are cleared and added again: even the same text closes the
  // query and makes its parameters anew, so the next Open runs it afresh
  // (writing an unchanged text through SetSQL would leave the first
  // result open).
  void SetSql(const std::vector<std::string>& lines) override {
    TVazSqlLines& sql = query_.SQL();
    sql.BeginUpdate();
    try {
      sql.Clear();
      for (const std::string& line : lines) sql.Add(line);
    } catch (...) {
      sql.EndUpdate();
      throw;
    }
    sql.EndUpdate();
  }
  void SetResultFilter(const std::string& filter) override {
    query_.SetFilter(filter);
    query_.SetFiltered(!filter.empty());
  }
  // An open result belongs to the values it ran with: a new value closes it.
  void SetIntegerParam(int index, int32_t value) override {
    query_.Close();
    query_.Params().Items(index)->SetAsInteger(value);
  }
  void SetTextParam(int index, const std::string& value) override {
    query_.Close();
    query_.Params().Items(index)->SetAsString(value);
  }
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
