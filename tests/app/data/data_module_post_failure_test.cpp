// A post that fails for another reason than a lock (a full disk, a failing
// write): the user sees the engine's message in a Hungarian question, the
// record stays in editing with what was typed, and a later post stores it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "engine/catalog/local_session.h"
#include "engine/storage/session.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "tests/app/data/data_module_fixture.h"
#include "tests/support/fakes/fault_file_system.h"

namespace app::testing {
namespace {

using plat::ui::Application;
using plat::ui::IDNO;
using plat::ui::IDYES;
using testsupport::FaultFileSystem;

class DataModulePostFailure : public DataModuleTest {
 protected:
  void TearDown() override {
    if (services_ != nullptr) services_->SetOSFileSystem(real_);
    DataModuleTest::TearDown();
  }
  // The data module with its tables open on a file system whose writes
  // fail when asked.
  TDataModule2& OpenOnFailingFiles() {
    TDataModule2& module = MakeModule();
    module.VazDatabase1->Open();
    auto* session = dynamic_cast<vaz::TVazLocalSession*>(vaz::GetSession(module_->VazDatabase1->Handle()));
    EXPECT_NE(session, nullptr);
    services_ = session->Services();
    real_ = services_->OSFileSystem();
    fault_ = std::make_unique<FaultFileSystem>(*real_);
    services_->SetOSFileSystem(fault_.get());
    for (TVazTable* table : module.TablesInOpeningOrder()) table->Open();
    EXPECT_GT(fault_->Calls(FaultFileSystem::Op::kOpen), 0);
    return module;
  }
  static bool Run(const std::function<void()>& operation) { return Application->Dispatch(nullptr, operation); }

  vaz::TVazServices* services_ = nullptr;
  vaz::TvwFileSystem* real_ = nullptr;
  std::unique_ptr<FaultFileSystem> fault_;
};

constexpr char16_t kPostFailed[] = u"Adatok kiírása nem sikerült !!!";

TEST_F(DataModulePostFailure, TheEngineMessageIsShownAndTheTypedRecordStaysInEditing) {
  TDataModule2& module = OpenOnFailingFiles();
  TVazTable& types = *module.tbl_T_Term_Tip;
  FaultFileSystem& fault = *fault_;
  // The changes go to the disk at the post itself.
  module.VazDatabase1->StartTransaction();
  types.Append();
  types.FieldByName("TIP")->SetAsString("Új típus");
  fault.Fail(FaultFileSystem::Op::kWrite, 112, FaultFileSystem::kForever);
  {
    SteppedMessages messages;
    messages.Then(IDNO);
    EXPECT_FALSE(Run([&] { types.Post(); }));
    ASSERT_EQ(messages.texts.size(), 1u);
    const std::u16string& text = messages.texts[0];
    EXPECT_EQ(text.rfind(kPostFailed, 0), 0u) << plat::os::Utf16ToUtf8(text);
    EXPECT_NE(text.find(u"Error while writing to file"), std::u16string::npos) << plat::os::Utf16ToUtf8(text);
    EXPECT_NE(text.find(u"megpróbáljuk újra ?"), std::u16string::npos);
    // Not the lock question: nobody holds the table.
    EXPECT_EQ(text.find(u"zárolta"), std::u16string::npos);
    EXPECT_EQ(messages.captions[0], u"Hiba történt:");
    EXPECT_EQ(messages.flags[0] & 0xF, plat::ui::MB_YESNO);
  }
  EXPECT_EQ(types.State(), plat::dataset::dsInsert);
  EXPECT_EQ(types.FieldByName("TIP")->AsString(), "Új típus");
  // Yes once the cause is gone stores the record as typed.
  {
    SteppedMessages messages;
    messages.Then([&fault] {
      fault.ClearFaults();
      return IDYES;
    });
    EXPECT_TRUE(Run([&] { types.Post(); }));
    EXPECT_EQ(messages.texts.size(), 1u);
  }
  EXPECT_EQ(types.State(), plat::dataset::dsBrowse);
  module.VazDatabase1->Commit();
  services_->SetOSFileSystem(real_);
  services_ = nullptr;
  CloseModule();
  TDataModule2& again = OpenModule();
  again.tbl_T_Term_Tip->First();
  ASSERT_EQ(again.tbl_T_Term_Tip->RecordCount(), 1);
  EXPECT_EQ(again.tbl_T_Term_Tip->FieldByName("TIP")->AsString(), "Új típus");
}

// A delete that fails for another reason than a lock is not met with the
// lock question: the engine's message is shown, the record stays whole
// (the file that would shrink keeps its pages), and a delete once the
// cause is gone removes it.
TEST_F(DataModulePostFailure, AFailedDeleteShowsTheEngineMessageAndKeepsTheRecord) {
  TDataModule2& module = OpenOnFailingFiles();
  TVazTable& types = *module.tbl_T_Term_Tip;
  FaultFileSystem& fault = *fault_;
  types.Append();
  types.FieldByName("TIP")->SetAsString("Törlendő");
  ASSERT_TRUE(Run([&] { types.Post(); }));
  fault.Fail(FaultFileSystem::Op::kWrite, 112, FaultFileSystem::kForever);
  {
    SteppedMessages messages;
    messages.Then(IDYES);  // sure to delete
    messages.Then(IDNO);
    EXPECT_FALSE(Run([&] { types.Delete(); }));
    ASSERT_EQ(messages.texts.size(), 2u);
    const std::u16string& text = messages.texts[1];
    EXPECT_NE(text.find(u"Error while writing to file"), std::u16string::npos) << plat::os::Utf16ToUtf8(text);
    EXPECT_EQ(text.find(u"zárolta"), std::u16string::npos) << plat::os::Utf16ToUtf8(text);
  }
  // The same session reads the record on, and so does a new one.
  fault.ClearFaults();
  types.First();
  ASSERT_EQ(types.RecordCount(), 1);
  EXPECT_EQ(types.FieldByName("TIP")->AsString(), "Törlendő");
  services_->SetOSFileSystem(real_);
  services_ = nullptr;
  CloseModule();
  TDataModule2& again = OpenModule();
  TVazTable& reopened = *again.tbl_T_Term_Tip;
  reopened.First();
  ASSERT_EQ(reopened.RecordCount(), 1);
  EXPECT_EQ(reopened.FieldByName("TIP")->AsString(), "Törlendő");
  SteppedMessages messages;
  messages.Then(IDYES);
  EXPECT_TRUE(Run([&] { reopened.Delete(); }));
  EXPECT_EQ(reopened.RecordCount(), 0);
}

}  // namespace
}  // namespace app::testing
