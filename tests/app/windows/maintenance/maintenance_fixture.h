// The data module on a new data directory with the main window's clock
// fixed, for the maintenance windows' tests. The current directory is
// not the data directory, as when the program runs from its own folder.
#pragma once

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/windows/main/main_services.h"
#include "platform/dataset/date_time.h"
#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/data/data_module_fixture.h"

namespace app::testing {

class MaintenanceTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    MainServices().Now = [] {
      return plat::dataset::EncodeDate(2024, 5, 17) + plat::dataset::EncodeTime(9, 5, 3, 0);
    };
    OpenModule();
  }
  void TearDown() override {
    RestoreMainServices();
    DataModuleTest::TearDown();
  }

  std::string Data(const std::string& name) const { return (dir_ / name).string(); }
  std::string Temp(const std::string& name) const { return (std::filesystem::path(temp_.path()) / name).string(); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Shows the form modally and runs script in it.
  void RunModal(plat::ui::TForm& form, std::function<void()> script) {
    modal_.When(form, [script](plat::ui::TForm&) { script(); });
    plat::ui::user::ShowModal(form);
  }

  // The form as the user sees it; the environment variable names a PNG
  // file to keep the picture in.
  static void Render(plat::ui::TForm& form, const char* variable) {
    form.Show();
    const QImage shot = form.Widget()->window()->grab().toImage();
    EXPECT_GT(shot.width(), 100);
    if (const char* file = std::getenv(variable)) {
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
    }
    form.Hide();
  }

  plat::ui::TScriptedMessages messages_;
  plat::ui::TScriptedFileDialogs dialogs_;
  plat::ui::TModalScripts modal_;
};

}  // namespace app::testing
