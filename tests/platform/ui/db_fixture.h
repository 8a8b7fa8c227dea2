// A shown form over an in-memory product table, shared by the tests of the
// data-aware controls: columns ID (integer), NAME (wide text), PRICE
// (float), TMP (wide text, a mark), ACTIVE (boolean), LEIR (wide memo).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/text.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "tests/platform/dataset/fixture.h"
#include "tests/support/dataset/memory_dataset.h"

namespace plat::ui {

namespace ds = plat::dataset;

class DataControlsTest : public ::testing::Test {
 protected:
  using Row = testsupport::TMemoryDataSet::Row;

  DataControlsTest() {
    table = std::make_unique<testsupport::TMemoryDataSet>();
    table->AddColumn("ID", ds::ftInteger);
    table->AddColumn("NAME", ds::ftWideString, 20);
    table->AddColumn("PRICE", ds::ftFloat);
    table->AddColumn("TMP", ds::ftWideString, 1);
    table->AddColumn("ACTIVE", ds::ftBoolean);
    table->AddColumn("LEIR", ds::ftWideMemo);
    source.SetDataSet(table.get());
    form.SetClientSize(640, 480);
    Application->OnException = [this](TObject* sender, const std::exception& e) {
      errors.push_back({sender, e.what()});
    };
  }
  ~DataControlsTest() override { Application->OnException = nullptr; }

  // Rows 1..count: NAME "P<id>", PRICE id * 1.5, TMP "X" for the ids in
  // marked, ACTIVE for odd ids.
  void Fill(int count, const std::vector<int>& marked = {}) {
    std::vector<Row> rows;
    for (int id = 1; id <= count; ++id) {
      const bool mark = std::find(marked.begin(), marked.end(), id) != marked.end();
      rows.push_back({ds::Variant(int32_t(id)), ds::Variant(u"P" + ds::Utf8ToUtf16(std::to_string(id))),
                      ds::Variant(id * 1.5), ds::Variant(std::u16string(mark ? u"X" : u"")),
                      ds::Variant(id % 2 == 1), WideMemo(u"leírás")});
    }
    table->SetRows(rows);
  }

  // A wide memo's stored value: UTF-16 little-endian bytes.
  static ds::Variant WideMemo(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return ds::Variant(bytes);
  }

  int Id() const { return table->FieldByName("ID")->AsInteger(); }
  std::u16string StoredName(int index) const { return table->StoredRow(index)[1].ToWideString(); }

  struct Error {
    TObject* sender;
    std::string text;
  };

  ds::HungarianSettings settings;
  std::unique_ptr<testsupport::TMemoryDataSet> table;
  ds::TDataSource source;
  TForm form;
  std::vector<Error> errors;
};

}  // namespace plat::ui
