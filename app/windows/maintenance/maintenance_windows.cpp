/*
 * Creates six windows once, keeps them in global pointers and registers eight openers with the
 * main window. Six openers show a window modally; the other two run ShowManual and StartUpdater on
 * the program directory. The openers capture nothing and read the globals when they run.
 */
#include "app/windows/maintenance/maintenance_windows.h"

#include "app/windows/main/main_form.h"
#include <filesystem>

#include "app/windows/maintenance/about_form.h"
#include "app/windows/maintenance/backup_forms.h"
#include "app/windows/maintenance/program_commands.h"
#include "platform/os/utf_text.h"
#include "app/windows/maintenance/table_run_forms.h"
#include "platform/ui/application.h"

namespace app {

namespace {

// The program directory the main window keeps.
std::string ProgramDir() {
  // Reads the global Form1, not the main_form given to InstallMaintenanceWindows. With no main
  // window, or an empty v_prdir, the current directory is used.
  const std::u16string dir = Form1 != nullptr ? Form1->v_prdir : std::u16string();
  return dir.empty() ? std::filesystem::current_path().string() : plat::os::Utf16ToUtf8(dir);
}

}  // namespace

void InstallMaintenanceWindows(TForm1& main_form) {
  using plat::ui::Application;
  Form333 = Application->CreateForm<TForm333>();
  Form334 = Application->CreateForm<TForm334>();
  Form335 = Application->CreateForm<TForm335>();
  Form302 = Application->CreateForm<TForm302>();
  Form303 = Application->CreateForm<TForm303>();
  // The pointer is set before its opener is registered, so the opener finds a window.
  main_form.SetWindowOpener("TForm302", [] { Form302->ShowModal(); });
  main_form.SetWindowOpener("TForm303", [] { Form303->ShowModal(); });
  Form198 = Application->CreateForm<TForm198>();
  main_form.SetWindowOpener("TForm198", [] { Form198->ShowModal(); });
  // The directory is worked out at each call, so a later change of v_prdir counts.
  main_form.SetWindowOpener("Segtsg1", [] { ShowManual(ProgramDir()); });
  main_form.SetWindowOpener("Frissts1", [] { StartUpdater(ProgramDir()); });
  main_form.SetWindowOpener("TForm333", [] { Form333->ShowModal(); });
  main_form.SetWindowOpener("TForm334", [] { Form334->ShowModal(); });
  main_form.SetWindowOpener("TForm335", [] { Form335->ShowModal(); });
}

}  // namespace app
