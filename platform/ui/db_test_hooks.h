// The user's actions on data-aware controls, for tests (see test_hooks.h):
// clicking and double-clicking a grid's rows with the mouse, pressing a
// navigator button, choosing from a lookup combo box. Controls must be
// visible and enabled (else ETestHookError).
#pragma once

#include <string>

#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"

namespace plat::ui::user {

// Clicks the grid's data cell (row as shown, 0 the first row of the
// window) with the mouse: the focus moves to the grid first.
void ClickCell(TDBGrid& grid, int row, int column = 0);
// Clicks the cell, then double-clicks it.
void DblClickCell(TDBGrid& grid, int row, int column = 0);
// The button must be visible and enabled.
void Press(TDBNavigator& navigator, TNavigateBtn button);
// Moves the focus to the box and picks the list entry with that text.
void Choose(TDBLookupComboBox& box, const std::u16string& item);

}  // namespace plat::ui::user
