// The main window: the picture with the link, the status bar with the
// menu's hints and the clock, the main menu, and the start and end of a run.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/data/main_data.h"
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

  // The data module the window works on; it must outlive the window's run.
  void SetData(IMainData* data) { data_ = data; }
  IMainData* Data() const { return data_; }

  // A menu item by its component name; null when there is none.
  plat::ui::TMenuItem* MenuItem(std::string_view name) const;
  // What opens a window or report (a class name of the menu's table); a
  // command whose window has no opener yet does nothing after its guard.
  void SetWindowOpener(std::string_view opens, std::function<void()> opener);

  void FormCreate();
  void MyExceptionHandler(TObject* Sender, const std::exception& E);
  void FormShow();
  void Timer1Timer();
  void FormClose(plat::ui::TCloseAction& Action);
  void Programvge1Click();
  void Label1Click();

  // The exceptions the handler has shown since the start.
  int ExceptionsShown() const { return exceptions_shown_; }

 private:
  void BuildMenu();
  void RunCommand(const TMenuItemDesc& item);
  // True when the guard lets the command go on; shows its message otherwise.
  bool GuardAllows(TMenuGuard guard);
  void ShowClock();
  bool AskEnd();

  IMainData* data_ = nullptr;
  bool started_ = false;
  int exceptions_shown_ = 0;
  std::map<std::string, plat::ui::TMenuItem*, std::less<>> items_;
  std::map<std::string, std::function<void()>, std::less<>> openers_;
};

// The main window, made first at start.
extern TForm1* Form1;

}  // namespace app
