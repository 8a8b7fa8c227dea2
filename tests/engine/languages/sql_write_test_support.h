// A catalog on a fresh directory with helpers to run statement texts and
// read tables back, for the tests of the write and definition commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz::testing_support {

using Rows = std::vector<std::string>;

class SqlWriteTest : public CatalogTest {
 protected:
  // Parses, prepares and executes the text; the first negative result, or
  // what Execute returned. The statement is unprepared afterwards.
  int32_t Run(const std::u16string& text) {
    TVazStatement statement(catalog_.get());
    int32_t r = statement.SetText(text);
    if (r >= 0) r = statement.Prepare();
    if (r >= 0) r = statement.Execute();
    statement.Unprepare();
    return r;
  }

  // The records of an open (or openable) table, fields joined by "|",
  // nulls as "-"; in the order of the index named `index_name`, else in
  // record order.
  Rows TableRows(const std::u16string& table, const std::u16string& index_name = u"") {
    Rows rows;
    const TVazRltnIdx idx = catalog_->TryOpenTable(table, u"", kAccessRights, true, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    if (idx <= 0) return rows;
    TVazRelation* relation = catalog_->GetRelation(idx);
    TVazAccessor accessor(relation, u"test");
    if (!index_name.empty()) {
      const int16_t index_no = relation->GetIndexNo(index_name);
      EXPECT_GE(index_no, 0) << Utf16ToUtf8(index_name);
      if (index_no >= 0) accessor.SetAccess(tatIndex, static_cast<TVazIndexNo>(index_no), false);
    }
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
      std::string row;
      for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
        std::u16string value;
        if (f > 1) row += "|";
        row += accessor.GetAsString(f, value) > 0 ? Utf16ToUtf8(value) : "-";
      }
      rows.push_back(row);
    }
    return rows;
  }

  // A new catalog on the same directory: what was written must come back
  // from the files.
  void Reopen() {
    catalog_->Close();
    catalog_ = std::make_unique<TVazCatalog>(&session_.Services());
    OpenCatalog();
  }
};

}  // namespace vaz::testing_support
