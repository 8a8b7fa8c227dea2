// The new-calculation window driven as a user drives it: picking the
// product, adding lines through the line windows, the totals and prices,
// storing with its checks and its failures, discarding.
#include "app/windows/calculation/calculation_form.h"

#include <gtest/gtest.h>

#include "app/calc/calc_texts.h"
#include "app/calc/number_text.h"
#include "app/data/data_texts.h"
#include "app/windows/calculation/calculation_texts.h"
#include "tests/app/windows/calculation/calculation_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = calculation_texts;
using testing::S;

class NewCalculation : public testing::CalculationTest {
 protected:
  // Opens the window and chooses the product on the first row of its grid.
  void OpenOnFirstProduct() {
    // Master rows should be added before this call, since the double click takes whatever product
    // stands in the first row.
    Form16->Show();
    user::DblClickCell(*Form16->DBGrid1, 0);
  }
  // A material line of the given quantity text through the add window.
  void AddMaterialLine(const std::u16string& quantity) {
    // The quantity is captured by value because the script is kept and runs later, once the click
    // has opened the modal window.
    InLineWindow(*Form18, *Form16->BitBtn7, [quantity] {
      user::TypeMask(*Form18->MaskEdit1, 1, quantity);
      user::PressEnter(*Form18->MaskEdit1);
      user::Click(*Form18->BitBtn2);
    });
  }
  void AddIncomeLine() {
    InLineWindow(*Form21, *Form16->BitBtn5, [] { user::Click(*Form21->BitBtn2); });
  }
  void Store() { user::Click(*Form16->BitBtn2); }
  TVazTable& Calculations() { return *Dm().tbl_Kalk; }
};

// Follows one calculation through the whole path: line windows, totals, derived prices, the stored
// tables, the product's own record and the fresh session afterwards. The numbers are chosen so
// that rounding to two decimals shows at each step.
TEST_F(NewCalculation, StoresTheCalculationItsLinesAndThePricesOfTheProduct) {
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 3.33);
  AddIncome("J1", "Haszon", false, true, 0, 10);
  OpenOnFirstProduct();
  EXPECT_EQ(Form16->Edit2->Text(), u"P1");
  EXPECT_EQ(Form16->Edit4->Text(), u"Asztal");
  EXPECT_EQ(Form16->Edit6->Text(), u"db");

  InLineWindow(*Form18, *Form16->BitBtn7, [] {
    user::TypeMask(*Form18->MaskEdit1, 1, u"000002,5");
    user::PressEnter(*Form18->MaskEdit1);
    // 2,5 times 3,33 is 8,325, rounded up to 8,33.
    EXPECT_EQ(Form18->Edit4->Text(), u"8,33");
    testing::MasterDataTest::Shot(*Form18, "Form18");
    user::Click(*Form18->BitBtn2);
  });
  InLineWindow(*Form21, *Form16->BitBtn5, [] {
    // The income component was added with its percent flag set, so the window opens in percent
    // mode with the component's 10 filled in.
    EXPECT_TRUE(Form21->RadioButton4->Checked());
    EXPECT_EQ(Form21->Edit5->Text(), u"10");
    testing::MasterDataTest::Shot(*Form21, "Form21");
    user::Click(*Form21->BitBtn2);
  });
  EXPECT_EQ(Form16->Label29->Caption(), u"1");
  EXPECT_EQ(Form16->Label31->Caption(), u"1");
  EXPECT_EQ(Form16->Label6->Caption(), u"8,33");
  EXPECT_EQ(Form16->Label10->Caption(), u"8,33");
  // 10 percent of the self-cost 8,33 is 0,833, shown as 0,83. Price 1 below is the sum of the
  // rounded figures, 8,33 + 0,83 = 9,16.
  EXPECT_EQ(Form16->Label19->Caption(), u"0,83");
  EXPECT_EQ(Form16->Edit8->Text(), u"9,16");

  user::Choose(*Form16->ComboBox2, u"+");
  user::Choose(*Form16->ComboBox3, u"10%");
  user::Click(*Form16->Edit10);  // leaving the tier box derives the tiers
  // The tier starts from price 1: 9,16 plus 10 percent is 10,076, rounded to 10,08.
  EXPECT_EQ(Form16->Edit9->Text(), u"10,08");
  Shot(*Form16, "Form16");
  if (const char* dir = std::getenv("QUENDARIL_SHOTS"); dir != nullptr) {
    // The whole scrolled content, beyond what the window shows.
    Form16->ClientWidget()->grab().toImage().save(QString::fromStdString(std::string(dir) + "/Form16_content.png"));
  }
  messages_.Clear();
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kCalculationStored)});

  ASSERT_EQ(AllValues("Kalk", "TCIKKSZ"), std::vector<std::string>{"P1"});
  TVazTable& k = Calculations();
  EXPECT_EQ(k.IndexName(), "TMEGNEV");
  k.First();
  EXPECT_EQ(k.FieldByName("TMEGNEV")->AsString(), "Asztal");
  EXPECT_EQ(k.FieldByName("TKODSZ")->AsString(), "KP1");
  EXPECT_EQ(k.FieldByName("TMEEGYS")->AsString(), "db");
  EXPECT_EQ(k.FieldByName("KALKDAT")->AsString(), "2024.05.17");
  EXPECT_DOUBLE_EQ(k.FieldByName("OANYAGALK")->AsFloat(), 8.33);
  EXPECT_EQ(k.FieldByName("OEGYEBK")->AsFloat(), 0);
  EXPECT_DOUBLE_EQ(k.FieldByName("OSSZKOLTS")->AsFloat(), 8.33);
  EXPECT_DOUBLE_EQ(k.FieldByName("OJOVOSSZ")->AsFloat(), 0.83);
  EXPECT_DOUBLE_EQ(k.FieldByName("ARA")->AsFloat(), 9.16);
  EXPECT_DOUBLE_EQ(k.FieldByName("ARB")->AsFloat(), 10.08);
  // The tier's description joins the texts of the two boxes with a space. The third price was
  // given no tier, so it is stored as 0 with an empty description.
  EXPECT_EQ(k.FieldByName("ARBLEIR")->AsString(), "+ 10%");
  EXPECT_EQ(k.FieldByName("ARC")->AsFloat(), 0);
  EXPECT_EQ(k.FieldByName("ARCLEIR")->AsString(), "");

  EXPECT_EQ(AllValues("Kalk_Anyag_alk", "T_CIKKSZ"), std::vector<std::string>{"P1"});
  // The line keeps its value and quantity as text with a decimal comma, unlike the totals above,
  // which are read as numbers.
  EXPECT_EQ(AllValues("Kalk_Anyag_alk", "K_FH_ERT"), std::vector<std::string>{"8,33"});
  EXPECT_EQ(AllValues("Kalk_Anyag_alk", "K_FH_MENNY"), std::vector<std::string>{"2,5"});
  // No other-cost line was entered, so storing must not write an empty one.
  EXPECT_TRUE(AllValues("Kalk_E_Onk", "T_CIKKSZ").empty());
  EXPECT_EQ(AllValues("Kalk_Jov_ossz", "K_ONKSZAZ"), std::vector<std::string>{"10"});

  TVazTable& p = *Dm().tbl_T_Termek;
  // FindKey searches by the current index, so the number index has to be active for the lookup of
  // P1.
  EXPECT_EQ(p.IndexName(), "CIKKSZ");
  ASSERT_TRUE(p.FindKey({std::string("P1")}));
  EXPECT_EQ(p.FieldByName("KALKDAT")->AsString(), "2024.05.17");
  EXPECT_DOUBLE_EQ(p.FieldByName("ARA")->AsFloat(), 9.16);
  EXPECT_DOUBLE_EQ(p.FieldByName("ARB")->AsFloat(), 10.08);
  EXPECT_EQ(p.FieldByName("ARC")->AsFloat(), 0);

  // A new session with nothing in it.
  EXPECT_EQ(Registered().size(), 1u);
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk_tmp", "AZ").empty());
  EXPECT_TRUE(AllValues("Kalk_Jov_ossz_tmp", "AZ").empty());
  EXPECT_EQ(Form16->Edit2->Text(), u"");
  EXPECT_EQ(Form16->Edit8->Text(), u"");
  EXPECT_EQ(Form16->Label6->Caption(), u"0");
  EXPECT_EQ(Form16->Label2->Caption(), u"1");
  // The line counts are those of the empty grids, also when the window
  // opens again beside a stored calculation with lines.
  for (int opening = 0; opening < 2; ++opening) {
    // The first pass looks at the window as storing left it, the second after closing and
    // reopening with the calculation cursor on the stored row.
    EXPECT_EQ(Form16->Label29->Caption(), u"0") << opening;
    EXPECT_EQ(Form16->Label30->Caption(), u"0") << opening;
    EXPECT_EQ(Form16->Label31->Caption(), u"0") << opening;
    Form16->Close();
    Dm().tbl_Kalk->First();
    Form16->Show();
  }
}

// Each attempt stops at the first check that fails, so three attempts give exactly three messages:
// first no product is chosen, then the product has an empty unit, and then, with the unit filled
// in by hand, price 1 is still empty.
TEST_F(NewCalculation, StoreChecksTheProductAndPrice1InOrder) {
  Form16->Show();
  Store();
  AddProduct("P1", "Asztal", "");
  user::DblClickCell(*Form16->DBGrid1, 0);
  Store();
  Form16->Edit6->SetText(u"db");
  Store();
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{S(tx::kNoProductNumber), S(tx::kNoProductUnit), S(tx::kNoPrice1)}));
  EXPECT_TRUE(AllValues("Kalk", "TCIKKSZ").empty());
}

// One product has at most one calculation, found by its number even when a
// filter of the user hides it; a calculation of another product by the same
// name is stored only after Yes.
TEST_F(NewCalculation, ASecondCalculationOfAProductIsRefused) {
  AddProduct("P1", "Asztal");
  AddProduct("P2", "Asztal");
  OpenOnFirstProduct();
  // Price 1 is typed by hand, as without lines there are no totals to derive it from.
  user::Type(*Form16->Edit8, u"10");
  Store();
  ASSERT_EQ(AllValues("Kalk", "TCIKKSZ"), std::vector<std::string>{"P1"});

  // Hides the stored calculation from the shared component, so a check that searched just the
  // visible rows would miss it.
  Calculations().SetFilter("TCIKKSZ <> 'P1'");
  Calculations().SetFiltered(true);
  messages_.Clear();
  user::DblClickCell(*Form16->DBGrid1, 0);
  // With another name in the box, the refusal can come from the product number alone.
  Form16->Edit4->SetText(u"Más név");
  user::Type(*Form16->Edit8, u"11");
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNumberHasCalculation)});
  Calculations().SetFiltered(false);

  messages_.Clear();
  // The second row is P2, which shares its name with P1 but has no calculation yet. The price
  // typed above still stands, so the name is the one thing left to ask about.
  user::DblClickCell(*Form16->DBGrid1, 1);
  ASSERT_EQ(Form16->Edit2->Text(), u"P2");
  messages_.Answer(IDNO);
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNameHasCalculation)});
  EXPECT_EQ(AllValues("Kalk", "TCIKKSZ").size(), 1u);
  // The same store is repeated with Yes, which shows that the earlier No left the window ready for
  // another attempt.
  messages_.Answer(IDYES);
  Store();
  EXPECT_EQ(messages_.Last().Text, S(tx::kCalculationStored));
  EXPECT_EQ(AllValues("Kalk", "TCIKKSZ").size(), 2u);
}

// A price box that is no number stops the store before anything is written.
TEST_F(NewCalculation, APriceThatIsNoNumberStoresNothing) {
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 2);
  OpenOnFirstProduct();
  AddMaterialLine(u"000001,00");
  // Kept for comparison: a store that went through would have started a new session with another
  // id.
  const std::vector<std::string> registered = Registered();
  // Price 1 is valid here and the second price is not, so a store that wrote its fields while
  // converting them would leave a partial record behind.
  Form16->Edit9->SetText(u"12a");
  messages_.Clear();
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"'12a' is not a valid floating point value"});
  EXPECT_TRUE(AllValues("Kalk", "TCIKKSZ").empty());
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk", "T_CIKKSZ").empty());
  EXPECT_EQ(AllValues("T_Termek", "KALKDAT"), std::vector<std::string>{""});
  // The empty text shows that the price was not written at all; a written zero would read as a
  // digit.
  EXPECT_EQ(AllValues("T_Termek", "ARA"), std::vector<std::string>{""});
  // The session goes on with its line.
  EXPECT_EQ(Registered(), registered);
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "K_FH_ERT"), std::vector<std::string>{"2"});
}

TEST_F(NewCalculation, StoringWithoutLinesOrTiersStoresZeros) {
  AddProduct("P1", "Asztal");
  OpenOnFirstProduct();
  user::Type(*Form16->Edit8, u"12,5");
  // A sign without a percent makes no tier, so the descriptions below stay empty and the prices 0.
  user::Choose(*Form16->ComboBox4, u"+");
  Store();
  TVazTable& k = Calculations();
  k.First();
  for (const char* field : {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARB", "ARC"})
    EXPECT_EQ(k.FieldByName(field)->AsFloat(), 0) << field;
  EXPECT_DOUBLE_EQ(k.FieldByName("ARA")->AsFloat(), 12.5);
  EXPECT_EQ(k.FieldByName("ARBLEIR")->AsString(), "");
  EXPECT_EQ(k.FieldByName("ARCLEIR")->AsString(), "");
}

// A percent text of five digits in a work row stops the recomputation: the
// self-cost is shown, the income total, price 1 and the tiers keep their
// texts.
TEST_F(NewCalculation, AFiveDigitPercentLineStopsTheTotals) {
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 4);
  OpenOnFirstProduct();
  AddMaterialLine(u"000001,00");
  // One unit at price 4 with no income yet, so price 1 equals the self-cost.
  ASSERT_EQ(Form16->Edit8->Text(), u"4");
  // A text that no computation would give here, so it shows whether the tiers were derived again.
  Form16->Edit9->SetText(u"5");
  TVazTable& income = *Dm().tbl_Kalk_Jov_ossz_tmp;
  // The row is written straight to the work table, past the line window. It needs the session's
  // id, or it would not count among this session's lines.
  income.Append();
  income.FieldByName("K_AZON")->SetAsString("J9");
  income.FieldByName("K_ONKSZAZ")->SetAsString("12345");
  income.FieldByName("AZ")->SetAsInteger(Form16->Session().Id());
  income.Post();
  // Adding a line triggers the recomputation: 4 for the first line plus 8 for this one makes a
  // self-cost of 12.
  AddMaterialLine(u"000002,00");
  EXPECT_EQ(messages_.Last().Text, S(calc_texts::kPercentTooLarge));
  EXPECT_EQ(Form16->Label6->Caption(), u"12");
  EXPECT_EQ(Form16->Label10->Caption(), u"12");
  EXPECT_EQ(Form16->Label19->Caption(), u"0");
  // Price 1 keeps the 4 of the last complete computation although the self-cost already shows 12.
  EXPECT_EQ(Form16->Edit8->Text(), u"4");
  EXPECT_EQ(Form16->Edit9->Text(), u"5");
}

TEST_F(NewCalculation, LinesAreModifiedAndDeletedInPlace) {
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 2);
  AddMaterial("A2", "Láb", 5);
  // Appending left the cursor on A2; moving it to the first row makes the line window offer A1, at
  // price 2.
  Dm().tbl_Anyag_Alk->First();
  OpenOnFirstProduct();
  AddMaterialLine(u"000003,00");
  ASSERT_EQ(Form16->Label6->Caption(), u"6");

  // The modify window gets the line's texts and rewrites the row.
  InLineWindow(*Form23, *Form16->BitBtn8, [] {
    EXPECT_EQ(Form23->Edit3->Text(), u"Lap");
    EXPECT_EQ(Form23->MaskEdit1->Text(), u"000003,00");
    EXPECT_EQ(Form23->Edit4->Text(), u"6");
    // Two changes in one opening of the window: quantity 4 gives 8, then quantity 5 gives 10. The
    // table must end with the single value 10, which proves that both rewrote the same row and
    // added none.
    Form23->MaskEdit1->SetText(u"000004,00");
    user::PressEnter(*Form23->MaskEdit1);
    user::Click(*Form23->BitBtn2);
    Form23->MaskEdit1->SetText(u"000005,00");
    user::PressEnter(*Form23->MaskEdit1);
    user::Click(*Form23->BitBtn2);
  });
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "K_FH_ERT"), std::vector<std::string>{"10"});
  EXPECT_EQ(Form16->Label6->Caption(), u"10");

  messages_.Clear();
  // No keeps the row, so the same button can be clicked again below and answered with Yes.
  messages_.Answer(IDNO);
  user::Click(*Form16->BitBtn9);
  ASSERT_EQ(Messages().size(), 1u);
  // The question names the line by number, name and current value, the value being the one left by
  // the second change.
  EXPECT_EQ(Messages()[0], u"Cikkszám : A1\r\nMegnevezés : Lap\r\nFelh. érték : 10\r\n\r\nBiztosan törölhető ?");
  messages_.Answer(IDYES);
  user::Click(*Form16->BitBtn9);
  EXPECT_EQ(messages_.Last().Text, S(tx::kMaterialLineDeleted));
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk_tmp", "AZ").empty());
  EXPECT_EQ(Form16->Label29->Caption(), u"0");
  EXPECT_EQ(Form16->Label6->Caption(), u"0");

  messages_.Clear();
  // All the lines are gone, so each modify and delete button must answer with the message of its
  // own grid and open no window. The buttons come in pairs for material, other cost and income.
  for (TBitBtn* button : {Form16->BitBtn8, Form16->BitBtn9, Form16->BitBtn10, Form16->BitBtn11, Form16->BitBtn12,
                          Form16->BitBtn13})
    user::Click(*button);
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{S(tx::kNoMaterialLine), S(tx::kNoMaterialLine),
                                                     S(tx::kNoOtherCostLine), S(tx::kNoOtherCostLine),
                                                     S(tx::kNoIncomeLine), S(tx::kNoIncomeLine)}));
}

TEST_F(NewCalculation, AnIncomeLineOpensInItsModeForModifying) {
  AddProduct("P1", "Asztal");
  AddIncome("J1", "Szállítás", true, false, 2.5, 0);
  OpenOnFirstProduct();
  InLineWindow(*Form21, *Form16->BitBtn5, [] {
    // The component carries the amount flag, so the window opens in amount mode: 2,5 per unit
    // times 4 gives 10.
    EXPECT_TRUE(Form21->RadioButton3->Checked());
    user::TypeMask(*Form21->MaskEdit1, 1, u"000004,00");
    user::PressEnter(*Form21->MaskEdit1);
    EXPECT_EQ(Form21->Edit4->Text(), u"10");
    user::Click(*Form21->BitBtn2);
  });
  EXPECT_EQ(Form16->Label19->Caption(), u"10");
  InLineWindow(*Form25, *Form16->BitBtn12, [] {
    EXPECT_TRUE(Form25->RadioButton3->Checked());
    EXPECT_EQ(Form25->Edit3->Text(), u"Szállítás");
    EXPECT_EQ(Form25->Edit4->Text(), u"10");
    // The modify window shows the stored value but leaves the quantity blank; an empty mask still
    // holds its decimal comma, which remains after trimming.
    EXPECT_EQ(Trim(Form25->MaskEdit1->Text()), u",");
    testing::MasterDataTest::Shot(*Form25, "Form25");
  });
}

TEST_F(NewCalculation, ProductSearchFollowsTheSearchField) {
  // P2 is entered first and its name sorts before that of P1, so number order and name order put
  // different products on top.
  AddProduct("P2", "Bárány");
  AddProduct("P1", "Cica");
  Form16->Show();
  TVazTable& p = *Dm().tbl_T_Termek;
  EXPECT_EQ(p.IndexName(), "CIKKSZ");
  EXPECT_EQ(p.FieldByName("CIKKSZ")->AsString(), "P1");
  // Searching by name switches the index, and typing B moves the cursor to Bárány, which is P2.
  user::Choose(*Form16->ComboBox1, u"Megnevezés");
  user::Type(*Form16->Edit1, u"B");
  EXPECT_EQ(p.IndexName(), "MEGNEV");
  EXPECT_EQ(p.FieldByName("CIKKSZ")->AsString(), "P2");
  // An empty search field and an unknown one give different messages. The successful search above
  // gave none, so the log holds exactly these two.
  Form16->ComboBox1->SetText(u"");
  user::Type(*Form16->Edit1, u"C");
  Form16->ComboBox1->SetText(u"Valami");
  user::Type(*Form16->Edit1, u"C");
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{S(tx::kNoSearchField), S(tx::kBadSearchField)}));
}

}  // namespace
}  // namespace app
