// The type and unit list windows, driven as a user drives them.
#include "app/windows/masterdata/list_form.h"

#include <gtest/gtest.h>

#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Drives TListForm, built from a window description, over a table of the data module and checks
// the count label, the grid and the stored rows against each other. One test edits through the
// navigator while a second process writes the same table; the other opens each listed description
// in turn.
class ListForm : public testing::MasterDataTest {
 protected:
  // SetUp starts the second process only when a table is named, so the names are set here, before
  // SetUp runs.
  ListForm() {
    other_table_ = "T_Term_Tip";
    other_field_ = "TIP";
  }
  void TearDown() override {
    // The label pointers lead into the form, so they are cleared before it is destroyed.
    module_->CountLabels = {};
    form_.reset();
    MasterDataTest::TearDown();
  }
  std::unique_ptr<TListForm> form_;
};

TEST_F(ListForm, InsertDeleteAndRefreshKeepTheCount) {
  ASSERT_TRUE(other_->Opened());
  TVazTable& types = *module_->tbl_T_Term_Tip;
  AddRows(types, "TIP", {"Alap"});
  form_ = std::make_unique<TListForm>(kForm4Desc);
  module_->CountLabels.Form4 = form_->Label2;
  form_->Show();
  EXPECT_EQ(form_->Label2->Caption(), u"1");

  user::Press(*form_->DBNavigator1, nbInsert);
  user::Type(*form_->DBGrid1, u"Gép");
  user::Press(*form_->DBNavigator1, nbPost);
  Shot(*form_, "Form4");
  EXPECT_EQ(form_->Label2->Caption(), u"2");
  EXPECT_EQ(Column(types, "TIP"), (std::vector<std::string>{"Alap", "Gép"}));

  messages_.Answer(IDNO);
  user::Press(*form_->DBNavigator1, nbDelete);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Biztosan törölhető ?"});
  EXPECT_EQ(TableRecordCount(types), 2);
  EXPECT_EQ(form_->Label2->Caption(), u"2");

  // The row comes from the other process, so the label goes from 2 to 3 only after Refresh.
  ASSERT_TRUE(other_->Store("Másik"));
  user::Press(*form_->DBNavigator1, nbRefresh);
  EXPECT_EQ(form_->Label2->Caption(), u"3");
  EXPECT_EQ(form_->DBGrid1->RowCount(), 3);
}

TEST_F(ListForm, EveryMemberShowsItsTableAndCount) {
  for (const TListFormDesc* desc : {&kForm4Desc, &kForm5Desc, &kForm7Desc, &kForm13Desc, &kForm15Desc}) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(desc->Name));
    AddRows(*(module_.get()->*desc->Table), desc->Field, {"x"});
    form_ = std::make_unique<TListForm>(*desc);
    form_->Show();
    EXPECT_EQ(form_->Caption(), desc->Caption);
    EXPECT_EQ(form_->Label2->Caption(), u"1");
    EXPECT_EQ(form_->DBGrid1->CellText(0, 0), u"x");
    // Destroyed here because the assignment above would build the next window while the old one
    // still lived.
    form_.reset();
  }
}

}  // namespace
}  // namespace app
