// The data module open on a new data directory, scripted message boxes, and
// helpers to read the tables, for the tests of the master-data windows.
#pragma once

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/data/record_count.h"
#include "platform/os/utf_text.h"
#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/data/data_module_fixture.h"

namespace app::testing {

class MasterDataTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    OpenModule();
  }

  // The texts of every message box shown so far.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& record : messages_.Log()) texts.push_back(record.Text);
    return texts;
  }
  // Every value of the field in the table, in its current order, counted on
  // the shared component (which moves).
  static std::vector<std::string> Column(TVazTable& table, const std::string& field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    return values;
  }
  // Saves what the window shows when QUENDARIL_SHOTS names a directory.
  static void Shot(plat::ui::TForm& form, const std::string& name) {
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr) return;
    form.Widget()->window()->grab().toImage().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }

  plat::ui::TScriptedMessages messages_;
};

}  // namespace app::testing
