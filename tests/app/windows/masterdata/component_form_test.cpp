// The maintenance windows of the other self-cost (Form12) and income
// (Form14) components, driven as a user drives them, and the money text of
// their nine-digit boxes.
#include "app/windows/masterdata/component_form.h"

#include <gtest/gtest.h>

#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = masterdata_texts;
using plat::dataset::dsBrowse;
using plat::dataset::dsEdit;

using testing::S;

// A text that fits is always 12 characters: the integer part padded with spaces to nine places, a
// comma and two decimals. 999999999,99 fills it completely. A value that does not fit gives no
// text, so the caller can refuse it instead of showing a cut number. 0.125 is exact in binary,
// which makes it a true tie.
TEST(MoneyForMask, RightAlignsNineIntegerDigitsOrRefuses) {
  struct Case {
    double value;
    std::optional<std::u16string> text;
  } cases[] = {
      {12.5, u"       12,50"},
      {1234.5, u"     1234,50"},
      {0.5, u"        0,50"},
      {7, u"        7,00"},
      {0.125, u"        0,12"},  // cents, ties to even
      {1e-7, u"        0,00"},   // the exponent form of a tiny value
      {999999999.99, u"999999999,99"},
      {1e9, std::nullopt},   // ten integer digits
      {1e20, std::nullopt},  // the exponent form of a huge value
      {-1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MoneyForMask(c.value), c.text) << c.value;
}

// Drives one window class through two descriptions, which decide the table and the messages. The
// tests act on the controls and then read the module's tables directly, so they check what was
// really stored and not only what the window shows.
class ComponentForm : public testing::MasterDataTest {
 protected:
  void TearDown() override {
    // The window works on the module's tables, so it must be gone before the base tears the module
    // down.
    form_.reset();
    MasterDataTest::TearDown();
  }
  TComponentForm& Open(const TComponentFormDesc& desc) {
    // A second call replaces the window, and the new one is constructed before the old one is
    // destroyed.
    form_ = std::make_unique<TComponentForm>(desc);
    form_->Show();
    return *form_;
  }
  void Store() { user::Click(*form_->BitBtn2); }
  TVazTable& Income() { return *module_->tbl_Jov_ossz; }
  // Writes the record straight to the table, past the window and its checks. It is an amount
  // component with the unit "db"; the unit list gets no entry from this.
  void AddIncome(const std::string& id, double amount) {
    Income().Append();
    Income().FieldByName("AZON")->SetAsString(id);
    Income().FieldByName("MEGNEV")->SetAsString("Név " + id);
    Income().FieldByName("X_MEEGYS")->SetAsBoolean(true);
    Income().FieldByName("MEEGYS")->SetAsString("db");
    Income().FieldByName("OSSZEG")->SetAsFloat(amount);
    Income().Post();
  }

  std::unique_ptr<TComponentForm> form_;
};

TEST_F(ComponentForm, APercentageComponentStoresNoUnitAndAnAmountNeedsOne) {
  Open(kForm14Desc);
  user::Type(*form_->Edit1, u"J1");
  user::Type(*form_->Edit2, u"Haszon");
  Store();
  // The amount is empty as well, yet only the unit is reported: the unit is checked first and the
  // first error ends the storing.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kComponentUnitRequired)});
  // Cleared so that the empty log below speaks of the second attempt alone.
  messages_.Clear();
  user::Check(*form_->radiobutton2);
  EXPECT_FALSE(form_->ComboBox2->Enabled());
  user::TypeMask(*form_->MaskEdit2, 1, u"15");
  Shot(*form_, "Form14");
  Store();
  EXPECT_TRUE(messages_.Log().empty());
  ASSERT_EQ(TableRecordCount(Income()), 1);
  Income().First();
  EXPECT_TRUE(Income().FieldByName("X_ONKSZAZ")->AsBoolean());
  EXPECT_EQ(Income().FieldByName("ONKSZAZ")->AsInteger(), 15);
  // The fields of the other kind are written as false, empty and zero, so a percentage record
  // carries no unit or amount.
  EXPECT_FALSE(Income().FieldByName("X_MEEGYS")->AsBoolean());
  EXPECT_EQ(Income().FieldByName("MEEGYS")->AsString(), "");
  EXPECT_EQ(Income().FieldByName("OSSZEG")->AsFloat(), 0);
  // No unit was stored, so none is added to the list of units. The type table, by contrast, holds
  // one entry with the empty type, as no type was typed.
  EXPECT_EQ(TableRecordCount(*module_->tbl_T_Term_Me), 0);
  EXPECT_EQ(Column(*module_->tbl_Jov_ossz_tip, "TIP"), std::vector<std::string>{""});
  EXPECT_EQ(Income().IndexName(), "MEGNEV");
  EXPECT_EQ(form_->Label2->Caption(), u"1");
  // After storing, the window is back at its starting choice, the amount, ready for the next
  // component.
  EXPECT_TRUE(form_->RadioButton1->Checked());
}

TEST_F(ComponentForm, EditShowsTheAmountInTheMaskAndStoresItBack) {
  AddIncome("J1", 1234.5);
  Open(kForm14Desc);
  user::Click(*form_->BitBtn4);
  // The stored number comes back in the mask's own form: four digits after five spaces, a decimal
  // comma and two decimals.
  EXPECT_EQ(form_->MaskEdit1->Text(), u"     1234,50");
  EXPECT_EQ(Income().State(), dsEdit);
  EXPECT_FALSE(form_->DBGrid1->Enabled());

  // Everything but storing and discarding is refused while editing.
  user::Press(*form_->DBNavigator1, nbRefresh);
  user::Click(*form_->BitBtn5);
  user::CloseWindow(*form_);
  // One refusal each for the refresh, the delete and the attempt to close; none of them ends the
  // edit.
  EXPECT_EQ(Messages(), std::vector<std::u16string>(3, S(tx::kBeingEdited)));
  EXPECT_TRUE(form_->Showing());
  messages_.Clear();
  // Pressing edit a second time has its own message, different from that of the other refused
  // actions.
  user::Click(*form_->BitBtn4);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kAlreadyEditing)});

  Store();
  EXPECT_EQ(Income().State(), dsBrowse);
  EXPECT_DOUBLE_EQ(Income().FieldByName("OSSZEG")->AsFloat(), 1234.5);
  // The record was added past the window, so this unit can have reached the list only by the
  // storing above.
  EXPECT_EQ(Column(*module_->tbl_T_Term_Me, "MEEGYS"), std::vector<std::string>{"db"});
  EXPECT_TRUE(form_->DBGrid1->Enabled());
}

TEST_F(ComponentForm, DeleteAsksAndNoKeepsTheComponent) {
  Open(kForm14Desc);
  // With an empty table the user is told so and no question is asked.
  user::Click(*form_->BitBtn5);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNothingToDelete)});
  AddIncome("J1", 1);
  messages_.Clear();
  // The answer is set before the click, because the question opens and is answered within it.
  messages_.Answer(IDNO);
  user::Click(*form_->BitBtn5);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kDeleteComponent)});
  EXPECT_EQ(TableRecordCount(Income()), 1);
  messages_.Answer(IDYES);
  user::Click(*form_->BitBtn5);
  EXPECT_EQ(TableRecordCount(Income()), 0);
  EXPECT_EQ(form_->Label2->Caption(), u"0");
}

// A number box that holds no number is refused before anything is
// inserted or changed.
TEST_F(ComponentForm, EmptyNumberBoxesAreRefusedWithoutAHalfRecord) {
  struct Case {
    const TComponentFormDesc* desc;
    bool percentage;
    std::u16string_view message;
  } cases[] = {
      {&kForm12Desc, false, tx::kBadUnitPriceData},
      {&kForm14Desc, false, tx::kBadAmountData},
      {&kForm14Desc, true, tx::kBadPercentData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percentage);
    messages_.Clear();
    Open(*c.desc);
    user::Type(*form_->Edit1, u"X1");
    user::Type(*form_->Edit2, u"Név");
    // The unit is filled in for every case, so that the number is the one thing missing and its
    // message the one expected.
    user::Type(*form_->ComboBox2, u"óra");
    if (c.percentage) user::Check(*form_->radiobutton2);
    Store();
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(c.message)});
    // Table is a pointer to a member of the module. It is applied to the raw pointer because a
    // unique_ptr has no ->* operator, and the outer star then follows the table pointer found
    // there.
    TVazTable& table = *(module_.get()->*c.desc->Table);
    EXPECT_EQ(TableRecordCount(table), 0);
    // Browse state shows that no insert was left open, which the record count alone would not
    // reveal.
    EXPECT_EQ(table.State(), dsBrowse);
    // What the user typed stays in the box, so only the number has to be added.
    EXPECT_EQ(form_->Edit1->Text(), u"X1");
  }
}

TEST_F(ComponentForm, AChangedIdentifierAnotherComponentHoldsIsRefused) {
  AddIncome("J1", 1);
  AddIncome("J2", 2);
  Income().First();
  Open(kForm14Desc);
  user::Click(*form_->BitBtn4);
  form_->Edit1->SetText(u"J2");
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kIdentifierExists)});
  // The refusal leaves the edit open, so the second attempt below continues with the same record.
  EXPECT_EQ(Income().State(), dsEdit);
  // A free one is stored without a question.
  messages_.Clear();
  form_->Edit1->SetText(u"J3");
  Store();
  EXPECT_TRUE(messages_.Log().empty());
  // J1 became J3 in place: there are still two records, and J2 is unchanged.
  EXPECT_EQ(Column(Income(), "AZON"), (std::vector<std::string>{"J2", "J3"}));
}

TEST_F(ComponentForm, AnAmountTheMaskCannotHoldIsNotEdited) {
  // 1e10 has eleven integer digits and the mask has room for nine.
  AddIncome("J1", 1e10);
  Open(kForm14Desc);
  user::Click(*form_->BitBtn4);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kAmountTooLarge)});
  // The amount is checked before the edit can remain open, so the record is not left locked in an
  // edit the user cannot see.
  EXPECT_EQ(Income().State(), dsBrowse);
}

TEST_F(ComponentForm, OtherCostStoresItsUnitPriceAndAKnownIdentifierIsRefused) {
  Open(kForm12Desc);
  user::Type(*form_->Edit1, u"E1");
  user::Type(*form_->Edit2, u"Munka");
  user::Type(*form_->ComboBox2, u"óra");
  // The starting place is chosen to make the typed digits meet the decimal comma: 8 for the two
  // integer digits of 15,5 and 9 for the single digit further down.
  user::TypeMask(*form_->MaskEdit1, 8, u"15,5");
  Shot(*form_, "Form12");
  Store();
  TVazTable& costs = *module_->tbl_E_Onkolts;
  ASSERT_EQ(TableRecordCount(costs), 1);
  costs.First();
  EXPECT_DOUBLE_EQ(costs.FieldByName("EGYSAR")->AsFloat(), 15.5);
  EXPECT_EQ(costs.FieldByName("MEEGYS")->AsString(), "óra");
  EXPECT_EQ(Column(*module_->tbl_T_Term_Me, "MEEGYS"), std::vector<std::string>{"óra"});
  // Entered in the same window after the first storing, with the other boxes filled correctly, so
  // the repeated identifier is the only reason to refuse.
  user::Type(*form_->Edit1, u"E1");
  user::Type(*form_->Edit2, u"Más");
  user::Type(*form_->ComboBox2, u"óra");
  user::TypeMask(*form_->MaskEdit1, 9, u"1");
  Store();
  // The log was never cleared, so the single message also proves that the first storing gave none.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kIdentifierExists)});
  EXPECT_EQ(TableRecordCount(costs), 1);
}

}  // namespace
}  // namespace app
