// The main window: the picture with the link, the status bar with the
// menu's hints and the clock, the main menu, the start and end of a run and
// the three clear-all commands. It works on the data module DataModule2,
// which must exist before the window is first shown.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/main/main_menu_items.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/status_bar.h"

namespace app {

class TForm1 : public plat::ui::TForm {
 public:
  using TObject = plat::ui::TObject;

  TForm1();

  plat::ui::TImage* Image1;
  plat::ui::TLabel* Label1;
  plat::ui::TStatusBar* StatusBar1;
  plat::ui::TMainMenu* MainMenu1;
  plat::ui::TTimer* Timer1;
  // The program directory, taken when the window is first shown.
  std::u16string v_prdir;

  // A menu item by its component name; null when there is none.
  plat::ui::TMenuItem* MenuItem(std::string_view name) const;
  // What opens a window or report (a class name of the menu's table); a
  // command whose window has no opener yet does nothing after its guard.
  void SetWindowOpener(std::string_view opens, std::function<void()> opener);
  // What the first showing runs last, once the tables are open: the
  // deadline reminder.
  void SetStartReminder(std::function<void()> reminder) { start_reminder_ = std::move(reminder); }

  void FormCreate();
  void MyExceptionHandler(TObject* Sender, const std::exception& E);
  void FormShow();
  void Timer1Timer();
  void FormClose(plat::ui::TCloseAction& Action);
  void Programvge1Click();
  void Label1Click();
  // Clear all products, all materials, all calculations.
  void sszesadattrlse1Click();
  void sszesadattrlse2Click();
  void sszesadattrlse3Click();

  // The exceptions the handler has shown since the start.
  int ExceptionsShown() const { return exceptions_shown_; }

 private:
  void BuildMenu();
  void RunCommand(const TMenuItemDesc& item);
  // True when the guard lets the command go on; shows its message otherwise.
  bool GuardAllows(TMenuGuard guard);
  void ShowClock();
  bool AskEnd();
  // Clear all products or all materials: the table and its texts.
  void ClearAllOf(TVazTable& table, std::u16string_view empty_message, std::u16string_view question_start,
                  std::u16string_view caption);

  bool started_ = false;
  int exceptions_shown_ = 0;
  std::map<std::string, plat::ui::TMenuItem*, std::less<>> items_;
  std::map<std::string, std::function<void()>, std::less<>> openers_;
  std::function<void()> start_reminder_;
};

// The main window, made first at start.
extern TForm1* Form1;

}  // namespace app
