// Steps the master-data entry windows share: the key checks, the list
// appends, filling combo boxes from a list table, the number texts of the
// masked edits, and the layout of a labelled control.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/components/vaz_table.h"
#include "platform/ui/standard_controls.h"

namespace app {

// Whether any record of the table holds value as the key of the index,
// whatever filter or range the shared component shows: the search runs on
// a private cursor, so the shared record does not move. The shared table is
// switched to the index, as the windows leave it on that order. Raises what
// the search raises (a database error).
bool KeyTaken(vaz::components::TVazTable& table, const std::string& index, const std::u16string& value);
// The search of KeyTaken alone: the shared table keeps its index (it may be
// in edit mode).
bool KeyHeld(vaz::components::TVazTable& table, const std::string& index, const std::u16string& value);

// KeyTaken for the add windows' checks: a failing search shows "Hiba
// történt !!!" with caption and counts as not found.
bool KeyTakenOrReport(vaz::components::TVazTable& table, const std::string& index, const std::u16string& value,
                      std::u16string_view caption);
// Whether the table's current record is being edited or inserted.
bool IsEditing(const vaz::components::TVazTable& table);

// Looks value up in a one-column list table (its index has the field's
// name) and appends it when no record holds it. A failing search shows
// "Hiba történt !!!" with caption and counts as found (nothing appended).
void AppendToList(vaz::components::TVazTable& list, const std::string& field, const std::u16string& value,
                  std::u16string_view caption);

// When the table shows records: clears the items and adds the field of
// every record from the first to the last in the table's order. An empty
// table leaves the items as they were.
void FillItems(plat::ui::TComboBox& combo, vaz::components::TVazTable& table, const std::string& field);

// A money text of a masked edit, trimmed ("12,50", ",50"): digits and one
// comma, at least one digit; otherwise nothing.
std::optional<double> MoneyFromText(std::u16string_view text);
// A whole number text of a masked edit, trimmed; empty_value for an empty
// text; nothing when a character is not a digit.
std::optional<int> WholeFromText(std::u16string_view text, std::optional<int> empty_value);
// A money value for the nine-digit mask "999999999,99": rounded to cents,
// the integer digits right-aligned in nine places, a comma, two decimals
// (12.5 gives "       12,50"). Nothing when the value is negative or has
// more than nine integer digits: the mask cannot hold it.
std::optional<std::u16string> MoneyForMask(double value);

// Shows a message box with an OK button; the Yes/No question answers true
// for Yes.
void Say(std::u16string_view text, std::u16string_view caption);
bool Ask(std::u16string_view text, std::u16string_view caption);

// Trims characters up to U+0020 at both ends.
std::u16string Trimmed(std::u16string_view text);

}  // namespace app
