// A small product table on the in-memory dataset, shared by the tests of
// the dataset framework.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/format_settings.h"
#include "platform/dataset/text.h"
#include "tests/support/dataset/memory_dataset.h"

namespace plat::dataset {

// The application's settings: decimal ',', short date "yyyy.MM.dd.", long
// time "H:mm:ss"; restored after each test.
class HungarianSettings {
 public:
  HungarianSettings() : saved_(FormatSettings()) {
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.DateSeparator = '.';
    fs.ShortDateFormat = "yyyy.MM.dd.";
    fs.LongTimeFormat = "H:mm:ss";
    SetFormatSettings(fs);
  }
  ~HungarianSettings() { SetFormatSettings(saved_); }

 private:
  TFormatSettings saved_;
};

// A grid's view of a dataset: the IDs of the rows of its window.
class WindowLink : public TDataLink {
 public:
  std::vector<int> Rows() {
    std::vector<int> ids;
    int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(DataSet()->FieldByName("ID")->AsInteger());
    }
    SetActiveRecord(saved);
    return ids;
  }
};

class ProductTable : public ::testing::Test {
 protected:
  // Columns ID, NAME (wide, 30), PRICE, ACTIVE; `rows` products 1..rows
  // named "P1".. with price 10 * id.
  void Build(int rows) {
    ds = std::make_unique<testsupport::TMemoryDataSet>();
    ds->AddColumn("ID", ftInteger);
    ds->AddColumn("NAME", ftWideString, 30);
    ds->AddColumn("PRICE", ftFloat);
    ds->AddColumn("ACTIVE", ftBoolean);
    std::vector<testsupport::TMemoryDataSet::Row> data;
    for (int i = 1; i <= rows; ++i)
      data.push_back({Variant(int32_t(i)), Variant(std::u16string(u"P") + Utf8ToUtf16(std::to_string(i))),
                      Variant(10.0 * i), Variant(i % 2 == 1)});
    ds->SetRows(data);
  }
  void SetUp() override { Build(5); }

  // Builds `rows` products and opens them under a link asking for a window
  // of `window` records.
  void OpenWithWindow(int rows, TDataSource& source, TDataLink& link, int window) {
    Build(rows);
    source.SetDataSet(ds.get());
    link.SetBufferCount(window);
    link.SetDataSource(&source);
    ds->Open();
  }

  int Id() { return ds->FieldByName("ID")->AsInteger(); }
  std::vector<int> StoredIds() {
    std::vector<int> ids;
    for (int i = 0; i < ds->StoredCount(); ++i) ids.push_back(ds->StoredRow(i)[0].ToInteger());
    return ids;
  }

  std::unique_ptr<testsupport::TMemoryDataSet> ds;
};

}  // namespace plat::dataset
