// Record sources over rows held in memory, for the layout tests: a plain
// table, and a detail table that shows the rows of its master's current key.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/report/record_source.h"

namespace reporttest {

using Row = std::map<std::string, std::string>;

class VectorSource : public plat::report::IRecordSource {
 public:
  explicit VectorSource(std::vector<Row> rows = {}) : rows_(std::move(rows)) {}
  void First() override { position_ = 0; }
  void Next() override {
    if (position_ < Rows().size()) ++position_;
  }
  bool Eof() const override { return position_ >= Rows().size(); }
  std::string FieldText(const std::string& field) const override {
    const std::vector<Row>& rows = Rows();
    if (position_ >= rows.size()) return {};
    auto found = rows[position_].find(field);
    return found == rows[position_].end() ? std::string() : found->second;
  }
  std::vector<Row>& AllRows() { return rows_; }

 protected:
  virtual const std::vector<Row>& Rows() const { return rows_; }
  std::vector<Row> rows_;
  size_t position_ = 0;
};

// The rows whose `link` field equals the master's current `link` field.
class LinkedSource : public VectorSource {
 public:
  LinkedSource(const plat::report::IRecordSource* master, std::string link, std::vector<Row> rows)
      : VectorSource(std::move(rows)), master_(master), link_(std::move(link)) {}

 protected:
  const std::vector<Row>& Rows() const override {
    visible_.clear();
    std::string key = master_->FieldText(link_);
    for (const Row& row : rows_)
      if (row.at(link_) == key) visible_.push_back(row);
    return visible_;
  }

 private:
  const plat::report::IRecordSource* master_;
  std::string link_;
  mutable std::vector<Row> visible_;
};

// Rows with the single field NAME = "<prefix><i>" for i in [0, count).
inline std::vector<Row> NamedRows(int count, const std::string& prefix = "Sor ") {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) rows.push_back(Row{{"NAME", prefix + std::to_string(i)}});
  return rows;
}

}  // namespace reporttest
