/*
 * Plays a user's actions on data-aware controls by sending mouse events to the grid, pressing
 * navigator buttons through the dispatcher and selecting lookup items by their text. Grid and
 * lookup actions first move the focus as a click would, and do nothing more when the old control
 * keeps it. Once an action has run, a failure kept by the application is thrown again, so that it
 * reaches the test.
 */
#include "platform/ui/db_test_hooks.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>

#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"

namespace plat::ui::user {

namespace {

std::string NameOf(const TComponent& component) {
  return QString::fromStdU16String(component.Name()).toStdString();
}

// Gives the focus to control as a mouse click into it would; false when the
// old control kept it.
bool FocusLikeMouse(TWinControl& control) {
  if (!control.Usable()) throw ETestHookError("control " + NameOf(control) + " is not visible and enabled");
  // A control that takes no focus on a click counts as success: the click goes ahead and the focus
  // stays where it is.
  if (!control.TakesFocusOnClick() || control.Focused()) return true;
  TForm* form = control.ParentForm();
  if (form == nullptr) throw ETestHookError("control " + NameOf(control) + " has no form");
  return form->SetFocusTo(&control);
}

// Raises a failure that a handler kept for the test.
void RaiseKeptFailure() {
  if (std::exception_ptr failure = Application->TakeTestFailure()) std::rethrow_exception(failure);
}

// The buttons argument is the state after the event, hence none on a release. sendEvent delivers
// at once, so the handlers have finished when it returns and the event can live on the stack.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at) {
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

QPoint CellCentre(TDBGrid& grid, int row, int column) {
  // CellRect also accepts row -1, for a title; this check keeps such a row from turning into a
  // click on the title.
  if (row < 0 || row >= grid.RowCount()) {
    throw ETestHookError("grid " + NameOf(grid) + " shows no row " + std::to_string(row));
  }
  const TRect rect = grid.CellRect(row, column);
  return QPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
}

}  // namespace

void ClickCell(TDBGrid& grid, int row, int column) {
  // Located first, so that a bad row throws before the focus has moved.
  const QPoint at = CellCentre(grid, row, column);
  if (!FocusLikeMouse(grid)) return;
  SendMouse(grid.CellArea(), QEvent::MouseButtonPress, at);
  SendMouse(grid.CellArea(), QEvent::MouseButtonRelease, at);
  RaiseKeptFailure();
}

void DblClickCell(TDBGrid& grid, int row, int column) {
  const QPoint at = CellCentre(grid, row, column);
  if (!FocusLikeMouse(grid)) return;
  // Qt's own order for a double click: the second press arrives as the double-click event, after a
  // complete first click that has already gone to the cell.
  SendMouse(grid.CellArea(), QEvent::MouseButtonPress, at);
  SendMouse(grid.CellArea(), QEvent::MouseButtonRelease, at);
  SendMouse(grid.CellArea(), QEvent::MouseButtonDblClick, at);
  SendMouse(grid.CellArea(), QEvent::MouseButtonRelease, at);
  RaiseKeptFailure();
}

// No focus is moved here, as the buttons never take it. The result of the navigator's Press is
// dropped; a kept failure is raised instead.
void Press(TDBNavigator& navigator, TNavigateBtn button) {
  if (!navigator.Usable() || !navigator.ButtonEnabled(button)) {
    throw ETestHookError("navigator " + NameOf(navigator) + " button " + std::to_string(button) +
                         " is not visible and enabled");
  }
  navigator.Press(button);
  RaiseKeptFailure();
}

void Choose(TDBLookupComboBox& box, const std::u16string& item) {
  if (!FocusLikeMouse(box)) return;
  // Read after the focus change, so that the list includes what leaving the old control may have
  // altered. Of equal texts the first is chosen.
  const std::vector<std::u16string> items = box.Items();
  const auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) throw ETestHookError("lookup box " + NameOf(box) + " lacks the item");
  box.SelectItem(static_cast<int>(found - items.begin()));
  RaiseKeptFailure();
}

}  // namespace plat::ui::user
