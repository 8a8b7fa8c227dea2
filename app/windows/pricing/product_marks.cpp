// The product mark.
#include "app/windows/pricing/product_marks.h"

#include <string>

namespace app {

using vaz::components::TVazTable;

bool IsMarkText(std::string_view text) { return text == "X"; }

void ToggleMark(TVazTable& table) {
  const std::string field(kMarkField);
  const bool empty = table.FieldByName(field)->AsString().empty();
  table.Edit();
  table.FieldByName(field)->SetAsString(empty ? "X" : "");
  table.Post();
}

void ClearMarks(TVazTable& table) {
  const std::string field(kMarkField);
  // Under a filter on the mark, a record would drop out of view as soon as its mark is emptied and
  // disturb the walk; under another filter, marked records could stay hidden. So the filter goes
  // first.
  table.SetFiltered(false);
  table.SetFilter("");
  table.First();
  while (!table.Eof()) {
    if (IsMarkText(table.FieldByName(field)->AsString())) {
      table.Edit();
      table.FieldByName(field)->SetAsString("");
      table.Post();
    }
    table.Next();
  }
}

}  // namespace app
