// The master-data windows of a run: the main menu opens them, the count
// labels are published, the "T" buttons open the list windows.
#include "app/windows/masterdata/masterdata_windows.h"

#include <gtest/gtest.h>

#include "app/windows/main/main_form.h"
#include "app/windows/main/main_services.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Runs the master-data windows as the program wires them: SetUp opens the data module, creates the
// main form, then the windows, and ties them to its menu. Clicks on menu items open windows
// modally, and scripts_ holds what a test does inside each one, so a script has to be registered
// before the click. TearDown undoes the steps in reverse, with the data module last.
class MasterDataWindows : public testing::MasterDataTest {
 protected:
  void SetUp() override {
    MasterDataTest::SetUp();
    main_ = std::make_unique<TForm1>();
    main_->OnCreate(main_.get());
    CreateMasterDataWindows();
    WireMasterDataMenu(*main_);
  }
  void TearDown() override {
    DestroyMasterDataWindows();
    main_.reset();
    // Application outlives the test, so a handler left here would still be set in the next one.
    Application->OnException = nullptr;
    RestoreMainServices();
    MasterDataTest::TearDown();
  }
  std::unique_ptr<TForm1> main_;
  TModalScripts scripts_;
};

TEST_F(MasterDataWindows, TheMenuOpensTheAddWindowAndGuardsTheModifyWindow) {
  main_->Show();
  scripts_.When(*Form2, [](TForm&) {
    user::Type(*Form2->Edit1, u"P1");
    user::Type(*Form2->Edit3, u"Csavar");
    user::Type(*Form2->ComboBox2, u"db");
    user::Click(*Form2->BitBtn2);
    user::Click(*Form2->BitBtn1);
  });
  user::Click(*main_->MenuItem("Felvtel1"));
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_EQ(TableRecordCount(*module_->tbl_T_Termek), 1);
  // The data module writes the list windows' counts.
  EXPECT_EQ(Form5->Label2->Caption(), u"1");
  EXPECT_EQ(Form4->Label2->Caption(), u"1");

  // With one product stored, Mdosts1 opens Form8. The material table is empty, so Mdosts2 gives
  // only the message; the windows shown stay at two, the add window and Form8.
  scripts_.When(*Form8, [](TForm&) { EXPECT_EQ(Form8->Label2->Caption(), u"1"); });
  user::Click(*main_->MenuItem("Mdosts1"));
  user::Click(*main_->MenuItem("Mdosts2"));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Üres az anyag - alkatrész adattábla !!!"});
  ASSERT_EQ(scripts_.Shown().size(), 2u);
  EXPECT_EQ(scripts_.Shown()[1], Form8);
}

TEST_F(MasterDataWindows, TheTypeButtonOpensTheListAndRefillsTheTypes) {
  main_->Show();
  // This script runs nested: Form12's script clicks SpeedButton1, which opens Form13, and Form13
  // adds the type before control returns to Form12.
  scripts_.When(*Form13, [](TForm&) {
    user::Press(*Form13->DBNavigator1, nbInsert);
    user::Type(*Form13->DBGrid1, u"Gép");
    user::Press(*Form13->DBNavigator1, nbPost);
    EXPECT_EQ(Form13->Label2->Caption(), u"1");
  });
  std::vector<std::u16string> items;
  scripts_.When(*Form12, [&items](TForm&) {
    user::Click(*Form12->SpeedButton1);
    // Read after the click has returned, while Form12 is still open, so the items are those filled
    // in after Form13 stored its row.
    for (int i = 0; i < Form12->ComboBox1->Items().Count(); ++i) items.push_back(Form12->ComboBox1->Items()[i]);
  });
  user::Click(*main_->MenuItem("Egyb1"));
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_EQ(items, std::vector<std::u16string>{u"Gép"});
}

}  // namespace
}  // namespace app
