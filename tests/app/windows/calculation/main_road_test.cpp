// The main road through the real main window: the windows made as at
// start-up, the menu command "Kalkuláció" > "Kalkuláció" opens the
// new-calculation window, and a calculation is built and stored in it.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/calculation_windows.h"
#include "app/windows/main/main_form.h"
#include "app/windows/masterdata/masterdata_windows.h"
#include "tests/app/windows/calculation/calculation_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = calculation_texts;

// Derives from the bare data module fixture, so it makes the module, the main window and both
// groups of windows itself and hooks each group to the menu.
class MainRoad : public testing::DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    // Fixed before the module and windows are made, so the run does not depend on the real date.
    MainServices().Now = [] { return plat::dataset::EncodeDate(2024, 5, 17) + plat::dataset::EncodeTime(9, 5, 3, 0); };
    MakeModule();
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->OnCreate(form_.get());
    CreateMasterDataWindows();
    WireMasterDataMenu(*form_);
    CreateCalculationWindows();
    WireCalculationMenu(*form_);
  }
  void TearDown() override {
    DestroyCalculationWindows();
    DestroyMasterDataWindows();
    // The global is cleared before its window is destroyed, so it never dangles.
    Form1 = nullptr;
    form_.reset();
    Application->OnException = nullptr;
    RestoreMainServices();
    DataModuleTest::TearDown();
  }

  TScriptedMessages messages_;
  TModalScripts modal_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(MainRoad, TheMenuOpensTheNewCalculationAndACalculationIsStored) {
  // Showing the main window opens the tables, so rows can be appended only after this.
  form_->Show();
  TVazTable& products = *module_->tbl_T_Termek;
  products.Append();
  products.FieldByName("CIKKSZ")->SetAsString("P1");
  products.FieldByName("MEGNEV")->SetAsString("Asztal");
  products.FieldByName("MEEGYS")->SetAsString("db");
  products.Post();
  TVazTable& materials = *module_->tbl_Anyag_Alk;
  materials.Append();
  materials.FieldByName("CIKKSZ")->SetAsString("A1");
  materials.FieldByName("MEGNEV")->SetAsString("Lap");
  materials.FieldByName("EGYSAR")->SetAsFloat(3.33);
  materials.Post();

  // The script must be registered before the menu click below, which runs it while Form16 is
  // modal.
  modal_.When(*Form16, [this](TForm&) {
    user::DblClickCell(*Form16->DBGrid1, 0);
    // Nested in the same way: registered before BitBtn7 opens Form18.
    modal_.When(*Form18, [](TForm&) {
      user::TypeMask(*Form18->MaskEdit1, 1, u"000002,50");
      // Enter computes the value from the quantity, 2,5 * 3,33 = 8,325, shown as 8,33; without it
      // the store button would find no value and refuse the line.
      user::PressEnter(*Form18->MaskEdit1);
      user::Click(*Form18->BitBtn2);
    });
    user::Click(*Form16->BitBtn7);
    EXPECT_EQ(Form16->Edit8->Text(), u"8,33");
    if (const char* dir = std::getenv("QUENDARIL_SHOTS"); dir != nullptr) {
      Form16->Widget()->window()->grab().toImage().save(QString::fromStdString(std::string(dir) + "/Form16_menu.png"));
    }
    user::Click(*Form16->BitBtn2);
    user::Click(*Form16->BitBtn1);
  });
  user::Click(*form_->MenuItem("j1"));
  // Asserted, not expected, because the next line indexes the list. The two windows are Form16 and
  // the Form18 opened from it.
  ASSERT_EQ(modal_.Shown().size(), 2u);
  EXPECT_EQ(modal_.Shown()[0], Form16);
  EXPECT_EQ(messages_.Last().Text, std::u16string(tx::kCalculationStored));
  EXPECT_EQ(form_->ExceptionsShown(), 0);
  EXPECT_EQ(testing::AllRowValues("Kalk", "ARA"), std::vector<std::string>{"8,33"});
  // Closing released the session.
  EXPECT_TRUE(testing::AllRowValues("AZ_tmp", "AZ").empty());
}

}  // namespace
}  // namespace app
