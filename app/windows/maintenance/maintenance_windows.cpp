#include "app/windows/maintenance/maintenance_windows.h"

#include "app/windows/main/main_form.h"
#include "app/windows/maintenance/backup_forms.h"
#include "app/windows/maintenance/table_run_forms.h"
#include "platform/ui/application.h"

namespace app {

void InstallMaintenanceWindows(TForm1& main_form) {
  using plat::ui::Application;
  Form333 = Application->CreateForm<TForm333>();
  Form334 = Application->CreateForm<TForm334>();
  Form335 = Application->CreateForm<TForm335>();
  Form302 = Application->CreateForm<TForm302>();
  Form303 = Application->CreateForm<TForm303>();
  main_form.SetWindowOpener("TForm302", [] { Form302->ShowModal(); });
  main_form.SetWindowOpener("TForm303", [] { Form303->ShowModal(); });
  main_form.SetWindowOpener("TForm333", [] { Form333->ShowModal(); });
  main_form.SetWindowOpener("TForm334", [] { Form334->ShowModal(); });
  main_form.SetWindowOpener("TForm335", [] { Form335->ShowModal(); });
}

}  // namespace app
