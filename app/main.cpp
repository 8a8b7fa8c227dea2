// The program: `quendaril` opens the data directory that is the current
// directory and shows the main window; `quendaril --create-data-dir DIR`
// makes a new data directory; `--smoke` answers every message itself,
// closes every window the start-up opens as soon as it shows, and ends once
// the main window has been shown (exit code 1 when an error was shown on the
// way), on the toolkit's offscreen platform. A plain start without a
// display says so and ends with exit code 1.
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/program/program_windows.h"
#include "app/program/user_guide.h"
#include "app/windows/main/main_form.h"
#include "app/windows/main/main_texts.h"
#include "app/windows/main/user_break_key.h"
#include "engine/components/engine_interface.h"
#include "engine/remote/batch_move_runner.h"
#include "engine/remote/remote_session.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "platform/ui/test_hooks.h"

namespace {

using plat::ui::Application;

constexpr const char* kUsage =
    "usage: quendaril [--smoke]              run on the data directory that is the current directory\n"
    "       quendaril --create-data-dir DIR  make a new data directory\n";

// Answers Yes to every question and OK to every message, and writes them to
// the error output.
class TSmokeMessages : public plat::ui::TMessageService {
 public:
  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) override {
    std::fprintf(stderr, "%s %s\n", plat::os::Utf16ToUtf8(caption).c_str(), plat::os::Utf16ToUtf8(text).c_str());
    return flags == plat::ui::MB_YESNO ? plat::ui::IDYES : plat::ui::IDOK;
  }
};

// Whether the windows have somewhere to show: a display of the desktop, or
// a platform the caller named.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int CreateDataDir(int& argc, char** argv, const char* dir) {
  try {
    app::CreateDataDirectory(dir);
    // The user's guide goes beside the tables, where the help command
    // looks for it; laying it out needs fonts, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication fonts(argc, argv);
    app::WriteUserGuide(dir);
    std::printf("Data directory created: %s\n", dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quendaril: %s\n", e.what());
    return 1;
  }
}

int RunProgram(int& argc, char** argv, bool smoke) {
  app::InstallAppLocale();
  // A database location "name@server" opens a session on that server.
  vaz::InstallRemoteSessionFactory();
  // The datasets' SaveToFile and BatchMove go through the batch move.
  vaz::InstallBatchMoveRunner();
  Application->Initialize(argc, argv);
  Application->SetTitle(std::u16string(app::main_texts::kMainCaption));
  app::EnsureUserGuide(std::filesystem::current_path());
  // Ctrl+U in the event loop stops a long export, import, search and
  // replace or restructuring.
  app::InstallUserBreakKey();
  TSmokeMessages smoke_messages;
  if (smoke) Application->SetMessageService(&smoke_messages);
  // A window shown modally on the way (the diary's reminder) closes at once.
  std::unique_ptr<plat::ui::TModalScripts> smoke_windows;
  if (smoke) smoke_windows = std::make_unique<plat::ui::TModalScripts>();

  auto windows = std::make_unique<app::TProgramWindows>();
  if (smoke) {
    auto show = app::Form1->OnShow;
    app::Form1->OnShow = [show](plat::ui::TObject* sender) {
      // Queued first: a failing start-up must end the run all the same.
      QTimer::singleShot(0, [] { app::Form1->Close(); });
      show(sender);
    };
  }
  const int result = Application->Run();
  const int errors = app::Form1->ExceptionsShown();
  if (smoke) {
    for (const plat::ui::TForm* form : smoke_windows->Shown()) {
      std::fprintf(stderr, "%s\n", plat::os::Utf16ToUtf8(form->Caption()).c_str());
    }
  }
  app::RemoveUserBreakKey();
  windows.reset();
  if (smoke) {
    smoke_windows.reset();
    Application->SetMessageService(nullptr);
  }
  return smoke && errors > 0 ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--create-data-dir") == 0) return CreateDataDir(argc, argv, argv[2]);
  const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
  if (argc != 1 && !smoke) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (smoke) {
    // The smoke run shows its windows to no one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!HasDisplay()) {
    std::fputs("quendaril: a display is needed (DISPLAY or WAYLAND_DISPLAY is not set); --smoke runs without one\n",
               stderr);
    return 1;
  }
  vaz::components::VazInterfaceInitialize();
  const int result = RunProgram(argc, argv, smoke);
  vaz::components::VazInterfaceFinalize();
  return result;
}
