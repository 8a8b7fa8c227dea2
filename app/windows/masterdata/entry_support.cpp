// Steps the master-data entry windows share.
#include "app/windows/masterdata/entry_support.h"

#include "app/calc/number_text.h"
#include "app/data/record_count.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;
using plat::ui::Application;
using vaz::components::TVazTable;

std::u16string Trimmed(std::u16string_view text) { return Trim(text); }

void Say(std::u16string_view text, std::u16string_view caption) {
  Application->MessageBox(std::u16string(text), std::u16string(caption), plat::ui::MB_OK);
}

bool Ask(std::u16string_view text, std::u16string_view caption) {
  return Application->MessageBox(std::u16string(text), std::u16string(caption), plat::ui::MB_YESNO) ==
         plat::ui::IDYES;
}

// Leaves the table on the searched index, so its record order may change. Callers that must not
// disturb the table use KeyHeld.
bool KeyTaken(TVazTable& table, const std::string& index, const std::u16string& value) {
  table.SetIndexName(index);
  return KeyHeld(table, index, value);
}

bool KeyHeld(TVazTable& table, const std::string& index, const std::u16string& value) {
  // A filter set by the user hides records from the shared component; the
  // key must be free among all of them.
  TVazTable all;
  // A second component on the same table with its own index and cursor, so the search moves
  // nothing in the shared one.
  all.SetDatabaseName(table.DatabaseName());
  all.SetTableName(table.TableName());
  all.SetIndexName(index);
  all.Open();
  const bool found = all.FindKey({Utf16ToUtf8(value)});
  all.Close();
  return found;
}

bool KeyTakenOrReport(TVazTable& table, const std::string& index, const std::u16string& value,
                      std::u16string_view caption) {
  try {
    return KeyTaken(table, index, value);
  } catch (const plat::dataset::EDatabaseError&) {
    Say(masterdata_texts::kSearchError, caption);
    // A failed search is reported and then counts as not taken, so the caller goes on after the
    // message.
    return false;
  }
}

bool IsEditing(const TVazTable& table) {
  return table.State() == plat::dataset::dsEdit || table.State() == plat::dataset::dsInsert;
}

void AppendToList(TVazTable& list, const std::string& field, const std::u16string& value,
                  std::u16string_view caption) {
  // Starts as true so that a failed search adds nothing to the list.
  bool found = true;
  try {
    found = KeyTaken(list, field, value);
  } catch (const plat::dataset::EDatabaseError&) {
    Say(masterdata_texts::kSearchError, caption);
  }
  if (found) return;
  // Only a value not found is added; the refresh then shows it to everything bound to the list.
  list.Insert();
  list.FieldByName(field)->SetAsString(Utf16ToUtf8(value));
  list.Post();
  list.Refresh();
}

void FillItems(plat::ui::TComboBox& combo, TVazTable& table, const std::string& field) {
  // With no visible records the combo box keeps its earlier items.
  if (!HasVisibleRecords(table)) return;
  combo.Items().Clear();
  // Keeps bound controls from following the walk through the records. Each disable needs its
  // enable, so the exception path enables them too before passing the error on.
  table.DisableControls();
  try {
    for (table.First(); !table.Eof(); table.Next()) combo.Items().Add(Utf8ToUtf16(table.FieldByName(field)->AsString()));
  } catch (...) {
    table.EnableControls();
    throw;
  }
  table.EnableControls();
}

std::optional<double> MoneyFromText(std::u16string_view text) {
  const std::u16string trimmed = Trim(text);
  int digits = 0;
  int commas = 0;
  for (char16_t ch : trimmed) {
    if (ch >= u'0' && ch <= u'9') {
      ++digits;
    } else if (ch == kDecimalSeparator) {
      ++commas;
    } else {
      return std::nullopt;
    }
  }
  // An untouched mask may hold only the separator; with no digit it is refused instead of read as
  // zero. "12,50" passes with four digits and one comma, while a blank between digits has already
  // been refused.
  if (digits == 0 || commas > 1) return std::nullopt;
  return static_cast<double>(TextToNumber(trimmed));
}

std::optional<int> WholeFromText(std::u16string_view text, std::optional<int> empty_value) {
  const std::u16string trimmed = Trim(text);
  if (trimmed.empty()) return empty_value;
  // Nine digits reach at most 999999999, which fits an int, so the loop below cannot overflow.
  if (trimmed.size() > 9) return std::nullopt;
  int value = 0;
  for (char16_t ch : trimmed) {
    if (ch < u'0' || ch > u'9') return std::nullopt;
    value = value * 10 + (ch - u'0');
  }
  return value;
}

// Lays an amount out for the money mask. A number text of "1234,5" splits into "1234" and "5", the
// fraction becomes "50", and five blanks in front fill the nine whole places.
std::optional<std::u16string> MoneyForMask(double value) {
  const std::u16string text = Trim(NumberToText(RoundTo2Decimals(value)));
  const size_t comma = text.find(kDecimalSeparator);
  std::u16string whole = text.substr(0, comma);
  std::u16string fraction = comma == std::u16string::npos ? u"" : text.substr(comma + 1);
  // More than nine whole digits do not fit the mask; the empty result lets the caller refuse the
  // record rather than show a cut amount.
  if (whole.empty() || whole.size() > 9) return std::nullopt;
  for (char16_t ch : whole + fraction) {
    if (ch < u'0' || ch > u'9') return std::nullopt;  // a sign or an exponent
  }
  if (fraction.empty()) fraction = u"00";
  if (fraction.size() == 1) fraction += u'0';
  return std::u16string(9 - whole.size(), u' ') + whole + u',' + fraction;
}

}  // namespace app
