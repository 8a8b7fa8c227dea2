// Steps the calculation windows share around their lines.
#include "app/windows/calculation/line_actions.h"

#include "app/calc/number_text.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/masterdata/entry_support.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

namespace tx = calculation_texts;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

// Gives the calculation windows two scope guards, for the cursor and for a table's filter, and
// helpers for key searches, the delete question and prefilling a line window. The reporting
// searches rest on TryFindKey, which turns a database error into an empty result; they show that
// as a message and answer false.
THourglass::THourglass() { plat::ui::Screen->SetCursor(plat::ui::crHourGlass); }
THourglass::~THourglass() { plat::ui::Screen->SetCursor(plat::ui::crDefault); }

TFilterPause::TFilterPause(TVazTable& table) : table_(table), filtered_(table.Filtered()) {
  // A table that was not filtered is left alone here and in the destructor, so a pause inside
  // another pause does not switch the filter on too early.
  if (filtered_) table_.SetFiltered(false);
}

TFilterPause::~TFilterPause() {
  if (!filtered_) return;
  // An exception leaving a destructor would end the program, so it is caught here.
  try {
    table_.SetFiltered(true);
  } catch (...) {
    // The filter was accepted before; a failure to put it back leaves the
    // table unfiltered, which hides nothing.
  }
}

std::u16string FieldText(TVazTable& table, const char* field) {
  return Utf8ToUtf16(table.FieldByName(field)->AsString());
}

bool FindKeyOrReport(TVazTable& table, const char* index, const std::u16string& key, std::u16string_view caption) {
  return FindKeyOrReport(table, index, Utf16ToUtf8(key), caption);
}

bool FindKeyOrReport(TVazTable& table, const char* index, const std::string& key, std::u16string_view caption) {
  const std::optional<bool> found = TryFindKey(table, index, key);
  if (!found) Say(tx::kSearchError, caption);
  return found.value_or(false);
}

std::optional<bool> TryFindKey(TVazTable& table, const char* index, const std::string& key) {
  try {
    // The index has to be chosen before FindKey, which searches the current one. It stays selected
    // afterwards, whether or not a row is found.
    table.SetIndexName(index);
    return table.FindKey({key});
  } catch (const plat::dataset::EDatabaseError&) {
    return std::nullopt;
  }
}

std::u16string DeleteLineQuestion(TVazTable& lines, TLineKind kind) {
  const std::u16string crlf = u"\r\n";
  std::u16string question;
  if (kind == TLineKind::Material) {
    question = std::u16string(tx::kLineNumber) + FieldText(lines, "K_CIKKSZ") + crlf;
  } else {
    question = std::u16string(tx::kLineIdentifier) + FieldText(lines, "K_AZON") + crlf;
  }
  question += std::u16string(tx::kLineName) + FieldText(lines, "K_MEGNEV") + crlf;
  // An income line keeps its value in K_FH_OSSZ and may carry a percent; the other kinds keep
  // theirs in K_FH_ERT, as WriteRow stores them.
  if (kind == TLineKind::Income) {
    question += std::u16string(tx::kLinePercent) + FieldText(lines, "K_ONKSZAZ") + crlf;
    question += std::u16string(tx::kLineValue) + NumberToText(lines.FieldByName("K_FH_OSSZ")->AsFloat()) + crlf;
  } else {
    question += std::u16string(tx::kLineValue) + NumberToText(lines.FieldByName("K_FH_ERT")->AsFloat()) + crlf;
  }
  return question + crlf + std::u16string(tx::kSureToDelete);
}

void FillCostLineWindow(TLineForm& form, TVazTable& lines) {
  form.Edit3->SetText(FieldText(lines, "K_MEGNEV"));
  form.Edit4->SetText(NumberToText(lines.FieldByName("K_FH_ERT")->AsFloat()));
  form.MaskEdit1->SetText(FormatQuantity(lines.FieldByName("K_FH_MENNY")->AsFloat()));
}

}  // namespace app
