// The line windows of a new calculation, opened on their own with a session
// id: the quantity and value boxes, the checks of "Tárol" and the rows they
// write, the income modes, and the previews while the master moves.
#include "app/windows/calculation/line_form.h"

#include <gtest/gtest.h>

#include "app/calc/number_text.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/masterdata/masterdata_windows.h"
#include "tests/app/windows/calculation/calculation_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = calculation_texts;
using plat::os::Utf16ToUtf8;
using testing::S;

constexpr int32_t kSession = 4711;

class LineWindow : public testing::CalculationTest {
 protected:
  // Shows the window modally with the session id and runs steps in it.
  void Run(TLineForm& form, std::function<void()> steps) {
    form.v_az = kSession;
    modal_.When(form, [steps](TForm&) { steps(); });
    user::ShowModal(form);
  }
  static std::u16string Quantity(TLineForm& form) { return Trim(form.MaskEdit1->Text()); }
};

TEST_F(LineWindow, TheQuantityGivesTheValueOrIsRefused) {
  AddMaterial("A1", "Lap", 3.33);
  Run(*Form18, [this] {
    TLineForm& f = *Form18;
    EXPECT_EQ(f.Edit3->Text(), u"Lap");
    struct Case {
      std::u16string quantity;
      std::u16string value;
      std::u16string_view message;
    } cases[] = {
        {u"000002,50", u"8,33", {}},
        {u"000003,00", u"9,99", {}},
        // The mask's blanks are no part of the number.
        {u"1 2", u"39,96", {}},
        {u"00 001,50", u"5", {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Utf16ToUtf8(c.quantity));
      messages_.Clear();
      f.Edit4->SetText(u"7");
      f.MaskEdit1->SetText(c.quantity);
      user::PressEnter(*f.MaskEdit1);
      EXPECT_EQ(f.Edit4->Text(), c.value);
      if (c.message.empty()) {
        EXPECT_TRUE(Messages().empty());
      } else {
        EXPECT_EQ(Messages(), std::vector<std::u16string>{S(c.message)});
        EXPECT_EQ(Quantity(f), u",");
      }
    }
  });
}

// Quantities typed key by key the way they are written.
TEST_F(LineWindow, TypedQuantitiesAreTakenAsWritten) {
  AddMaterial("A1", "Lap", 2);
  Run(*Form18, [this] {
    TLineForm& f = *Form18;
    struct Case {
      std::u16string typed;
      std::u16string quantity;
      std::u16string value;
    } cases[] = {
        {u"4500,5", u"4500,5", u"9001"},
        {u"1,5", u"1,5", u"3"},
        {u"3000", u"3000,", u"6000"},
        {u"0,25", u"0,25", u"0,5"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Utf16ToUtf8(c.typed));
      messages_.Clear();
      f.MaskEdit1->SetText(u"");
      user::TypeMask(*f.MaskEdit1, 1, c.typed);
      user::PressEnter(*f.MaskEdit1);
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(Quantity(f), c.quantity);
      EXPECT_EQ(f.Edit4->Text(), c.value);
    }
    user::Click(*f.BitBtn2);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kLineStored)});
  });
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "K_FH_MENNY"), std::vector<std::string>{"0,25"});
}

TEST_F(LineWindow, AnEmptyQuantityIsAConversionErrorAndKeepsTheValue) {
  AddMaterial("A1", "Lap", 3.33);
  Run(*Form18, [this] {
    Form18->Edit4->SetText(u"7");
    user::PressEnter(*Form18->MaskEdit1);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"',' is not a valid floating point value"});
    EXPECT_EQ(Form18->Edit4->Text(), u"7");
  });
}

TEST_F(LineWindow, StoreChecksInOrderAndWritesTheTaggedRow) {
  AddMaterial("A1", "Lap", 3.33);
  AddMaterial("A2", "Láb", 1);
  Run(*Form18, [this] {
    TLineForm& f = *Form18;
    struct Case {
      std::u16string name;
      std::u16string quantity;
      std::u16string value;
      std::u16string_view message;
      std::u16string_view caption;
    } cases[] = {
        {u"", u"000001,00", u"1", tx::kNoMaterialChosen, tx::kCaptionAttentionBare},
        {u"Lap", u"000001,00", u"", tx::kNoValue, tx::kCaptionAttentionBare},
        {u"Lap", u"", u"1", tx::kNoQuantity, tx::kCaptionAttentionBare},
        {u"Lap", u"000001,00", u"1.5", tx::kBadValue, tx::kCaptionAttention},
        {u"Nincs ilyen", u"000001,00", u"1", tx::kMaterialNameNotFound, tx::kCaptionAttention},
        // A lone comma passes the character check and is read before the
        // row is begun.
        {u"Lap", u"000001,00", u",", u"',' is not a valid floating point value", u""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Utf16ToUtf8(c.message));
      messages_.Clear();
      f.Edit3->SetText(c.name);
      f.MaskEdit1->SetText(c.quantity);
      f.Edit4->SetText(c.value);
      user::Click(*f.BitBtn2);
      ASSERT_EQ(messages_.Log().size(), 1u);
      EXPECT_EQ(messages_.Last().Text, S(c.message));
      if (!c.caption.empty()) {
        EXPECT_EQ(messages_.Last().Caption, S(c.caption));
      }
    }
    EXPECT_TRUE(AllValues("Kalk_Anyag_alk_tmp", "AZ").empty());
    EXPECT_EQ(Dm().tbl_Kalk_Anyag_Alk_tmp->State(), plat::dataset::dsBrowse);

    // A typed name finds its material; the typed value is stored as it is.
    messages_.Clear();
    f.Edit3->SetText(u"Láb");
    f.MaskEdit1->SetText(u"000002,00");
    f.Edit4->SetText(u"5,5");
    user::Click(*f.BitBtn2);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kLineStored)});
    EXPECT_EQ(f.Edit3->Text(), u"Láb");
    EXPECT_EQ(Quantity(f), u",");
    EXPECT_EQ(f.Edit4->Text(), u"");
  });
  EXPECT_EQ(Dm().tbl_Anyag_Alk->IndexName(), "MEGNEV");
  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"AZ", "4711"}, {"T_CIKKSZ", "A2"}, {"T_MEGNEV", "Láb"}, {"K_CIKKSZ", "A2"}, {"K_MEGNEV", "Láb"},
           {"K_MEEGYS", "kg"}, {"K_EGYSAR", "1"}, {"K_FH_MENNY", "2"}, {"K_FH_ERT", "5,5"}})
    EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", field), std::vector<std::string>{value}) << field;
}

TEST_F(LineWindow, APercentOfUpToFourDigitsIsStored) {
  AddIncome("J1", "Haszon", false, true, 0, 15);
  Run(*Form21, [this] {
    TLineForm& f = *Form21;
    EXPECT_TRUE(f.RadioButton4->Checked());
    EXPECT_FALSE(f.MaskEdit1->Enabled());
    EXPECT_TRUE(f.Edit5->Enabled());
    struct Case {
      std::u16string percent;
      std::u16string_view message;
    } cases[] = {
        {u"", tx::kNoPercent},           {u"15%", tx::kBadPercent}, {u"1,5", tx::kBadPercent},
        {u"10000", tx::kPercentTooLarge}, {u"9999", tx::kLineStored},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Utf16ToUtf8(c.percent));
      messages_.Clear();
      f.Edit5->SetText(c.percent);
      user::Click(*f.BitBtn2);
      EXPECT_EQ(Messages(), std::vector<std::u16string>{S(c.message)});
    }
    // After storing, the mode is set again from the component.
    EXPECT_EQ(f.Edit5->Text(), u"15");
  });
  EXPECT_EQ(AllValues("Kalk_Jov_ossz_tmp", "K_ONKSZAZ"), std::vector<std::string>{"9999"});
  EXPECT_EQ(AllValues("Kalk_Jov_ossz_tmp", "K_MEEGYS"), std::vector<std::string>{""});
  EXPECT_EQ(AllValues("Kalk_Jov_ossz_tmp", "K_FH_OSSZ"), std::vector<std::string>{"0"});
  EXPECT_EQ(AllValues("Kalk_Jov_ossz_tmp", "K_AZON"), std::vector<std::string>{"J1"});
}

// The grid tells what each income component is worth: its amount per unit
// or its percent of the self-cost.
TEST_F(LineWindow, TheIncomeGridShowsTheAmountAndThePercent) {
  AddIncome("J1", "Darab", true, false, 4500.5, 0);
  AddIncome("J2", "Haszon", false, true, 0, 20);
  Run(*Form21, [] {
    TDBGrid& grid = *Form21->DBGrid1;
    ASSERT_EQ(grid.Columns()[4]->Title().Caption(), u"Egység ár");
    ASSERT_EQ(grid.Columns()[5]->Title().Caption(), u"Önk. %");
    // The first opening leaves the master in name order: Darab, Haszon.
    EXPECT_EQ(grid.CellText(0, 4), u"4500,5");
    EXPECT_EQ(grid.CellText(1, 5), u"20");
  });
}

// Typing into the percent that the chosen component put there replaces it
// ("20" typed over "15" is 20, not 1520).
TEST_F(LineWindow, TypingReplacesThePrefilledPercent) {
  AddIncome("J1", "Haszon", false, true, 0, 15);
  Run(*Form21, [] {
    TLineForm& f = *Form21;
    ASSERT_EQ(f.Edit5->Text(), u"15");
    user::Type(*f.Edit5, u"20");
    EXPECT_EQ(f.Edit5->Text(), u"20");
  });
}

// A component with both flags (or neither) cannot be told apart: the
// message comes on opening and on every move onto it, and the choices stay.
TEST_F(LineWindow, AnIncomeComponentOfUnknownUnitIsReportedOnEveryMoveOntoIt) {
  AddIncome("J1", "Kétes", true, true, 1, 5);
  AddIncome("J2", "Darab", true, false, 2, 0);
  AddIncome("J3", "Semmi", false, false, 0, 0);
  ASSERT_TRUE(Dm().tbl_Jov_ossz->FindKey({std::string("J1")}));
  messages_.Clear();
  Run(*Form21, [this] {
    TLineForm& f = *Form21;
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kUnitUnknown)});
    EXPECT_EQ(f.Edit3->Text(), u"Kétes");
    messages_.Clear();
    user::Press(*f.DBNavigator1, nbNext);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(f.RadioButton3->Checked());
    EXPECT_EQ(f.Edit3->Text(), u"Darab");
    user::Press(*f.DBNavigator1, nbNext);
    user::Press(*f.DBNavigator1, nbFirst);
    EXPECT_EQ(Messages(), std::vector<std::u16string>(2, S(tx::kUnitUnknown)));
    EXPECT_TRUE(f.RadioButton3->Checked());
    EXPECT_EQ(f.Edit3->Text(), u"Kétes");
  });
}

// Moving the master refreshes the name; a modify window also recomputes
// the value from the quantity shown, an add window keeps it.
TEST_F(LineWindow, OnlyAModifyWindowRecomputesTheValueWhenTheMasterMoves) {
  AddMaterial("A1", "Lap", 2);
  AddMaterial("A2", "Láb", 5);
  Dm().tbl_Anyag_Alk->First();
  Run(*Form18, [] {
    TLineForm& f = *Form18;
    f.MaskEdit1->SetText(u"000003,00");
    user::PressEnter(*f.MaskEdit1);
    ASSERT_EQ(f.Edit4->Text(), u"6");
    user::Press(*f.DBNavigator1, nbNext);
    EXPECT_EQ(f.Edit3->Text(), u"Láb");
    EXPECT_EQ(f.Edit4->Text(), u"6");
  });
  Form23->Edit3->SetText(u"Lap");
  Form23->MaskEdit1->SetText(u"000003,00");
  Form23->Edit4->SetText(u"6");
  Dm().tbl_Anyag_Alk->First();
  Run(*Form23, [] {
    TLineForm& f = *Form23;
    // The search boxes held no text: opening keeps the prepared line.
    EXPECT_EQ(f.Edit3->Text(), u"Lap");
    EXPECT_EQ(f.Edit4->Text(), u"6");
    user::Press(*f.DBNavigator1, nbNext);
    EXPECT_EQ(f.Edit3->Text(), u"Láb");
    EXPECT_EQ(f.Edit4->Text(), u"15");
    testing::MasterDataTest::Shot(f, "Form23");
  });
  // Closed windows see no previews.
  Dm().tbl_Anyag_Alk->First();
  EXPECT_EQ(Form23->Edit3->Text(), u"Láb");
}

TEST_F(LineWindow, SearchBoxesFollowTheirChoice) {
  AddOtherCost("E2", "Alpha", 1);
  AddOtherCost("E1", "Beta", 1);
  Run(*Form19, [this] {
    TLineForm& f = *Form19;
    EXPECT_TRUE(f.Edit1->Enabled());
    EXPECT_FALSE(f.Edit2->Enabled());
    EXPECT_EQ(f.Edit3->Text(), u"Beta");  // the current component
    user::Type(*f.Edit1, u"E2");
    EXPECT_EQ(Dm().tbl_E_Onkolts->IndexName(), "AZON");
    EXPECT_EQ(f.Edit3->Text(), u"Alpha");
    user::Check(*f.RadioButton2);
    EXPECT_FALSE(f.Edit1->Enabled());
    EXPECT_EQ(f.DBGrid1->Columns()[1]->Color(), clInfoBk);
    user::Type(*f.Edit2, u"B");
    EXPECT_EQ(Dm().tbl_E_Onkolts->IndexName(), "MEGNEV");
    EXPECT_EQ(f.Edit3->Text(), u"Beta");
    testing::MasterDataTest::Shot(f, "Form19");
    // Refresh writes the count again.
    EXPECT_EQ(f.Label2->Caption(), u"2");
    AddOtherCost("E3", "Gamma", 1);
    user::Press(*f.DBNavigator1, nbRefresh);
    EXPECT_EQ(f.Label2->Caption(), u"3");
  });
}

// "F" opens the master's entry window and a double click its view window.
TEST_F(LineWindow, TheEntryAndViewWindowsOfEachMasterOpen) {
  AddMaterial("A1", "Lap", 1);
  AddOtherCost("E1", "Munka", 1);
  AddIncome("J1", "Haszon", true, false, 1, 0);
  CreateMasterDataWindows();
  const struct {
    TLineForm* form;
    TForm* entry;
    TForm* view;
  } cases[] = {{Form18, Form6, Form17}, {Form24, Form12, Form20}, {Form21, Form14, Form22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.form->Name()));
    Run(*c.form, [&c] {
      user::Click(*c.form->SpeedButton1);
      user::DblClickCell(*c.form->DBGrid1, 0);
    });
  }
  std::vector<TForm*> shown;
  for (const auto& c : cases) shown.insert(shown.end(), {c.form, c.entry, c.view});
  EXPECT_EQ(modal_.Shown(), shown);
  DestroyMasterDataWindows();
}

}  // namespace
}  // namespace app
