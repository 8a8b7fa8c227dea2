// The statistics windows on a new data directory, with a scripted query in
// place of the engine's: it records what it was given and answers with the
// rows the test sets, or, for a range count, the grouped counts of the
// values the test sets that lie between the integer or text bounds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/windows/statistics/statistics_windows.h"
#include "tests/app/windows/overview/overview_fixture.h"
#include "tests/support/dataset/memory_dataset.h"

namespace app::testing {

struct TQueryLog {
  std::vector<std::vector<std::string>> Sql;
  std::vector<std::string> Filters;
  std::vector<std::variant<int32_t, std::string>> Params;
  int Opens = 0;
};

class TScriptedQuery : public IStatQuery {
 public:
  TScriptedQuery(TQueryLog& log, const std::vector<double>& values, int grouped_rows)
      : log_(log), values_(values), grouped_rows_(grouped_rows) {}
  void SetSql(const std::vector<std::string>& lines) override {
    Close();
    log_.Sql.push_back(lines);
    params_.clear();
  }
  void SetResultFilter(const std::string& filter) override { log_.Filters.push_back(filter); }
  void SetIntegerParam(int index, int32_t value) override {
    Param(index) = value;
    log_.Params.emplace_back(value);
  }
  void SetTextParam(int index, const std::string& value) override {
    Param(index) = value;
    log_.Params.emplace_back(value);
  }
  void Open() override {
    ++log_.Opens;
    const std::string field = log_.Sql.back().front().substr(7, log_.Sql.back().front().find(',') - 7);
    // One result dataset for the query's life, as a data source stays on it.
    Result().Close();
    if (!columns_) {
      result_->AddColumn(field, plat::dataset::ftString, 20);
      result_->AddColumn("C" + field, plat::dataset::ftInteger);
      columns_ = true;
    }
    std::vector<testsupport::TMemoryDataSet::Row> rows;
    if (params_.size() == 2) {
      std::map<double, int> groups;
      for (double v : values_) {
        if (v >= std::get<int32_t>(params_[0]) && v <= std::get<int32_t>(params_[1])) ++groups[v];
      }
      for (const auto& [value, count] : groups) rows.push_back({plat::dataset::Variant(std::to_string(value)), plat::dataset::Variant(count)});
    } else {
      for (int i = 0; i < grouped_rows_; ++i) rows.push_back({plat::dataset::Variant("T" + std::to_string(i)), plat::dataset::Variant(1)});
    }
    result_->SetRows(rows);
    result_->Open();
  }
  void Close() override {
    if (result_ != nullptr) result_->Close();
  }
  plat::dataset::TDataSet& Result() override {
    if (result_ == nullptr) result_ = std::make_unique<testsupport::TMemoryDataSet>();
    return *result_;
  }

 private:
  std::variant<int32_t, std::string>& Param(int index) {
    if (params_.size() <= static_cast<size_t>(index)) params_.resize(static_cast<size_t>(index) + 1);
    return params_[static_cast<size_t>(index)];
  }
  TQueryLog& log_;
  const std::vector<double>& values_;
  int grouped_rows_;
  bool columns_ = false;
  std::unique_ptr<testsupport::TMemoryDataSet> result_;
  std::vector<std::variant<int32_t, std::string>> params_;
};

class StatisticsTest : public OverviewTest {
 protected:
  void SetUp() override {
    OverviewTest::SetUp();
    old_factory_ = SetStatQueryFactory([this] { return std::make_unique<TScriptedQuery>(log_, values_, grouped_rows_); });
    CreateStatisticsWindows();
    WireStatisticsMenu(*main_);
  }
  void TearDown() override {
    DestroyStatisticsWindows();
    SetStatQueryFactory(old_factory_);
    OverviewTest::TearDown();
  }
  TVazTable& StatTmp() { return *module_->tbl_Stat_tmp; }
  // Every Stat_tmp row as "SZOV=TAR", in SZOV order, whatever the filter.
  std::vector<std::string> AllStatRows() {
    const std::string filter = StatTmp().Filter();
    const bool filtered = StatTmp().Filtered();
    StatTmp().SetFiltered(false);
    std::vector<std::string> rows;
    for (StatTmp().First(); !StatTmp().Eof(); StatTmp().Next()) {
      rows.push_back(StatTmp().FieldByName("SZOV")->AsString() + "=" + StatTmp().FieldByName("TAR")->AsString());
    }
    StatTmp().SetFilter(filter);
    StatTmp().SetFiltered(filtered);
    return rows;
  }

  TQueryLog log_;
  std::vector<double> values_;  // the values a range count sees
  int grouped_rows_ = 0;        // the rows of any other grouped count
  TStatQueryFactory old_factory_;
};

}  // namespace app::testing
