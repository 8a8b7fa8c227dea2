// The local session of the cursor tests (a directory database in a
// temporary directory, the languages' own factories, so that checks and
// calculated columns compile as in the program), with helpers to run
// statement texts and read tables back, for the tests of the write and
// definition commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/languages/cursor_filter_fixture.h"

namespace vaz::testing_support {

using Rows = std::vector<std::string>;

// The records from the accessor's first to its last, fields joined by "|",
// nulls as "-".
inline Rows AccessorRows(TVazAccessor& accessor, int16_t column_count) {
  Rows rows;
  for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
    std::string row;
    for (int16_t f = 1; f <= column_count; ++f) {
      std::u16string value;
      if (f > 1) row += "|";
      row += accessor.GetAsString(f, value) > 0 ? Utf16ToUtf8(value) : "-";
    }
    rows.push_back(row);
  }
  return rows;
}

class SqlWriteTest : public CursorFilterTest {
 protected:
  int16_t LastError() { return session_->Services()->LastErrorCode(); }
  std::string LastErrorText() { return Utf16ToUtf8(session_->Services()->LastErrorMsg()); }
  const std::string& Dir() const { return dir_.path(); }

  // Parses, prepares and executes the text; the first negative result, or
  // what Execute returned. The statement is unprepared afterwards.
  int32_t Run(const std::u16string& text) {
    TVazStatement statement(&Catalog());
    int32_t r = statement.SetText(text);
    if (r >= 0) r = statement.Prepare();
    if (r >= 0) r = statement.Execute();
    statement.Unprepare();
    return r;
  }

  // The records of a table, fields joined by "|", nulls as "-"; in the
  // order of the index named `index_name`, else in record order.
  Rows TableRows(const std::u16string& table, const std::u16string& index_name = u"") {
    Rows rows;
    const TVazRltnIdx idx = Catalog().TryOpenTable(table, u"", kAccessRights, true, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    if (idx <= 0) return rows;
    TVazRelation* relation = Catalog().GetRelation(idx);
    TVazAccessor accessor(relation, u"test");
    if (!index_name.empty()) {
      const int16_t index_no = relation->GetIndexNo(index_name);
      EXPECT_GE(index_no, 0) << Utf16ToUtf8(index_name);
      if (index_no >= 0) accessor.SetAccess(tatIndex, static_cast<TVazIndexNo>(index_no), false);
    }
    return AccessorRows(accessor, relation->ColumnCount());
  }

  // The session again with a new catalog on the same directory: what was
  // written must come back from the files.
  void Reopen() {
    Close();
    Open();
  }
  void Close() {
    handle_ = session_->Services()->SessionHdl();
    session_->Uninitialize();
  }
  void Open() {
    session_->Initialize(handle_);
    session_->Catalog()->SetLocation(Utf8ToUtf16(dir_.path()));
    ASSERT_EQ(session_->OpenDb(), 0) << LastErrorText();
    session_->Services()->SetLockingTimeout(10);
  }

  // The names of the files in the directory that start with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  int16_t handle_ = 0;
};

}  // namespace vaz::testing_support
