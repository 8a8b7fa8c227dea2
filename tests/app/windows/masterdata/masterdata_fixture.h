// The data module open on a new data directory, scripted message boxes, and
// helpers to read the tables, for the tests of the master-data windows.
#pragma once

#include <QImage>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/record_count.h"
#include "platform/os/utf_text.h"
#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/data/data_module_fixture.h"
#include "tests/support/child_process.h"

namespace app::testing {

// A message text as the log holds it.
inline std::u16string S(std::u16string_view text) { return std::u16string(text); }

// Another copy of the program in a child process with one table open,
// storing a record with one field set whenever asked, or changing one field
// of a stored record. Made before this process opens anything.
class TOtherWriter {
 public:
  TOtherWriter(const std::string& location, const std::string& table, const std::string& field)
      : child_([location, table, field](testsupport::ChildChannel& channel) {
          try {
            TOtherCopy copy(location, table);
            channel.Signal("open");
            for (std::string value = channel.Wait(); value != "end"; value = channel.Wait()) {
              TVazTable& table = copy.Table();
              const size_t tab = value.find('\t');
              if (tab == std::string::npos) {
                table.Append();
                table.FieldByName(field)->SetAsString(value);
              } else {
                // "<key>\t<field>\t<value>": the record of that key in the
                // table's index, found afresh.
                const size_t second = value.find('\t', tab + 1);
                table.Refresh();
                if (!table.FindKey({value.substr(0, tab)})) throw std::runtime_error("no record " + value);
                table.Edit();
                table.FieldByName(value.substr(tab + 1, second - tab - 1))->SetAsString(value.substr(second + 1));
              }
              table.Post();
              channel.Signal("stored");
            }
            return 0;
          } catch (const std::exception& e) {
            channel.Signal(e.what());
            return 1;
          }
        }) {
    opened_ = child_.Expect() == "open";
  }
  ~TOtherWriter() {
    child_.Send("end");
    child_.Join();
  }
  TOtherWriter(const TOtherWriter&) = delete;
  TOtherWriter& operator=(const TOtherWriter&) = delete;
  bool Opened() const { return opened_; }
  // Stores a record; true when the other copy reports it stored.
  bool Store(const std::string& value) {
    child_.Send(value);
    return child_.Expect() == "stored";
  }
  // Changes one field of the record whose key (in the table's index) is key.
  bool Change(const std::string& key, const std::string& field, const std::string& value) {
    return Store(key + "\t" + field + "\t" + value);
  }

 private:
  testsupport::ChildProcess child_;
  bool opened_ = false;
};

class MasterDataTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    if (!other_table_.empty()) other_ = std::make_unique<TOtherWriter>(dir_.string(), other_table_, other_field_);
    OpenModule();
  }
  void TearDown() override {
    DataModuleTest::TearDown();
    other_.reset();
  }
  // Set by a test's constructor: the table and field another copy writes.
  std::string other_table_;
  std::string other_field_;
  std::unique_ptr<TOtherWriter> other_;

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
