// A new data directory in a temporary directory and the data module on it,
// for the tests of the data module and of the windows built on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/data/data_directory.h"
#include "app/data/data_module.h"
#include "engine/components/engine_interface.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "tests/support/temp_dir.h"

namespace app::testing {

// Another copy of the program, made in a child process: the engine
// interface started, a database component of its own on the directory and
// one table open (the products unless named); all of it goes with the
// object.
class TOtherCopy {
 public:
  explicit TOtherCopy(const std::string& location, const std::string& table = "T_Termek") {
    vaz::components::VazInterfaceInitialize();
    db_ = std::make_unique<TVazDatabase>();
    db_->SetDatabaseName("Other");
    db_->SetLocation(location);
    db_->SetLockingTimeout(10);
    db_->Open();
    products_ = std::make_unique<TVazTable>();
    products_->SetDatabaseName("Other");
    products_->SetTableName(table);
    if (table == "T_Termek") products_->SetIndexName("CIKKSZ");
    products_->Open();
  }
  ~TOtherCopy() {
    products_.reset();
    db_.reset();
    vaz::components::VazInterfaceFinalize();
  }
  TOtherCopy(const TOtherCopy&) = delete;
  TOtherCopy& operator=(const TOtherCopy&) = delete;
  TVazTable& Products() { return *products_; }
  TVazTable& Table() { return *products_; }

 private:
  std::unique_ptr<TVazDatabase> db_;
  std::unique_ptr<TVazTable> products_;
};

// Answers each message with the next step: a step may act before it
// answers (another process releases its lock, the disk has room again).
// A message without a step gets IDNO.
class SteppedMessages : public plat::ui::TMessageService {
 public:
  SteppedMessages() : previous_(plat::ui::Application->SetMessageService(this)) {}
  ~SteppedMessages() override { plat::ui::Application->SetMessageService(previous_); }

  void Then(std::function<int()> step) { steps_.push_back(std::move(step)); }
  void Then(int answer) {
    Then([answer] { return answer; });
  }
  int MessageBox(const std::u16string& text, const std::u16string& caption, int box_flags) override {
    texts.push_back(text);
    captions.push_back(caption);
    flags.push_back(box_flags);
    if (steps_.empty()) return plat::ui::IDNO;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    return step();
  }
  std::vector<std::u16string> texts;
  std::vector<std::u16string> captions;
  std::vector<int> flags;

 private:
  plat::ui::TMessageService* previous_;
  std::deque<std::function<int()>> steps_;
};

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateDataDirectory(dir_); }
  void TearDown() override { CloseModule(); }

  // The data module on the directory (DataModule2), nothing open.
  TDataModule2& MakeModule() {
    module_ = std::make_unique<TDataModule2>();
    DataModule2 = module_.get();
    module_->VazDatabase1->SetLocation(dir_.string());
    return *module_;
  }
  // The data module on the directory, its database and tables open.
  TDataModule2& OpenModule() {
    MakeModule().OpenAll();
    return *module_;
  }
  void CloseModule() {
    if (module_ == nullptr) return;
    if (module_->VazDatabase1->Connected()) module_->CloseAll();
    module_.reset();
  }

  // Appends one record per value, each with `field` set to it.
  static void AddRows(TVazTable& table, const std::string& field, std::initializer_list<std::string> values) {
    for (const std::string& value : values) {
      table.Append();
      table.FieldByName(field)->SetAsString(value);
      table.Post();
    }
  }

  testsupport::TempDir temp_;
  std::filesystem::path dir_ = std::filesystem::path(temp_.path()) / "data";
  std::unique_ptr<TDataModule2> module_;
};

}  // namespace app::testing
