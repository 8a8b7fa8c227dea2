// Steps the calculation windows share around their lines: the hourglass,
// key searches that report a database error, searches past a user's filter,
// the question before a line is deleted, and filling a line window from the
// line it is to change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/calculation/line_form.h"

namespace app {

// The hourglass while a step runs; the default cursor again however it ends.
class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// Switches off the user's filter of a shared table for searches that must
// see every row, and puts it back.
class TFilterPause {
 public:
  explicit TFilterPause(TVazTable& table);
  ~TFilterPause();
  TFilterPause(const TFilterPause&) = delete;
  TFilterPause& operator=(const TFilterPause&) = delete;

 private:
  TVazTable& table_;
  bool filtered_;
};

// A field's text as UTF-16.
std::u16string FieldText(TVazTable& table, const char* field);

// A key search on the index that shows "Hiba történt !!!" under caption for
// a database error and counts it as not found.
bool FindKeyOrReport(TVazTable& table, const char* index, const std::u16string& key, std::u16string_view caption);
// The same with the key as UTF-8 text.
bool FindKeyOrReport(TVazTable& table, const char* index, const std::string& key, std::u16string_view caption);
// Whether the search of key in index finds a row; nothing where the search
// fails (the caller reports it).
std::optional<bool> TryFindKey(TVazTable& table, const char* index, const std::string& key);

// The Yes/No question before the current line of the kind is deleted.
std::u16string DeleteLineQuestion(TVazTable& lines, TLineKind kind);

// A material or other-cost line window made ready to change the current
// line: its name, value and quantity.
void FillCostLineWindow(TLineForm& form, TVazTable& lines);

}  // namespace app
