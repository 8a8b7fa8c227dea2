// The add windows of products (Form2) and materials (Form6), driven as a
// user drives them.
#include "app/windows/masterdata/master_add_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/dataset/exceptions.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = masterdata_texts;

// Fills in TMasterAddForm as products or materials, clicks BitBtn2 and then looks at three
// results: the logged messages, the rows in the module's tables and what the window still shows.
// An accepted store empties the boxes, while a refused one keeps what was typed, and the later
// steps of several tests rely on that. Product tests show the form themselves; the material
// fixture shows it in SetUp. Each fixture destroys its form before the base fixture tears down.
class MasterAddForm : public testing::MasterDataTest {
 protected:
  void SetUp() override {
    MasterDataTest::SetUp();
    form_ = std::make_unique<TMasterAddForm>(kForm2Desc);
  }
  void TearDown() override {
    form_.reset();
    MasterDataTest::TearDown();
  }
  // Types a product into the window (the VAT digit at vat_place, 0 none).
  void TypeProduct(const std::u16string& number, const std::u16string& name, const std::u16string& unit,
                   int vat_place = 0) {
    user::Type(*form_->Edit1, number);
    user::Type(*form_->Edit3, name);
    user::Type(*form_->ComboBox2, unit);
    if (vat_place > 0) user::TypeMask(*form_->MaskEdit5, vat_place, u"5");
  }
  void Store() { user::Click(*form_->BitBtn2); }
  TVazTable& Products() { return *module_->tbl_T_Termek; }

  std::unique_ptr<TMasterAddForm> form_;
};

TEST_F(MasterAddForm, StoresAProductWithItsUnitAndTheEmptyTypeOnce) {
  form_->Show();
  // Ordered by number beforehand, so that finding the table on MEGNEV afterwards proves that the
  // store switched the index.
  Products().SetIndexName("CIKKSZ");
  TypeProduct(u"P1", u"Csavar", u"db", 1);
  Shot(*form_, "form2_typed");
  Store();
  EXPECT_TRUE(messages_.Log().empty());
  ASSERT_EQ(Products().RecordCount(), 1);
  Products().First();
  EXPECT_EQ(Products().FieldByName("CIKKSZ")->AsString(), "P1");
  EXPECT_EQ(Products().FieldByName("MEGNEV")->AsString(), "Csavar");
  EXPECT_EQ(Products().FieldByName("MEEGYS")->AsString(), "db");
  EXPECT_EQ(Products().FieldByName("AFASZ")->AsInteger(), 5);
  EXPECT_FALSE(Products().FieldByName("TPSZ")->AsBoolean());
  // Nothing was typed for the prices or the calculation date: the prices must read as 0 and the
  // date as empty text.
  for (const char* price : {"ARA", "ARB", "ARC"}) EXPECT_EQ(Products().FieldByName(price)->AsFloat(), 0) << price;
  EXPECT_EQ(Products().FieldByName("KALKDAT")->AsString(), "");
  EXPECT_EQ(Column(*module_->tbl_T_Term_Me, "MEEGYS"), std::vector<std::string>{"db"});
  // No type was typed, and the empty text is stored as a type row of its own. The second product,
  // with the same unit and the same empty type, must add no row to either table.
  EXPECT_EQ(Column(*module_->tbl_T_Term_Tip, "TIP"), std::vector<std::string>{""});
  // The window is empty again, the count grew, the table is on the name.
  EXPECT_EQ(form_->Edit1->Text(), u"");
  EXPECT_EQ(form_->Edit3->Text(), u"");
  EXPECT_EQ(form_->ComboBox2->Text(), u"");
  EXPECT_EQ(form_->Label2->Caption(), u"1");
  EXPECT_EQ(Products().IndexName(), "MEGNEV");
  EXPECT_EQ(form_->ComboBox2->Items().Count(), 1);

  // A second product with the same unit, its VAT digit in the other place.
  user::Check(*form_->CheckBox1, true);
  TypeProduct(u"P2", u"Anya", u"db", 2);
  Store();
  EXPECT_TRUE(messages_.Log().empty());
  EXPECT_EQ(form_->Label2->Caption(), u"2");
  EXPECT_EQ(Column(Products(), "AFASZ"), (std::vector<std::string>{"5", "5"}));
  // The table is in name order after a store, so Anya (P2, box checked) comes before Csavar (P1,
  // unchecked) although it was stored later.
  EXPECT_EQ(Column(Products(), "TPSZ"), (std::vector<std::string>{"True", "False"}));
  EXPECT_EQ(Column(*module_->tbl_T_Term_Me, "MEEGYS"), std::vector<std::string>{"db"});
  EXPECT_EQ(Column(*module_->tbl_T_Term_Tip, "TIP"), std::vector<std::string>{""});
  EXPECT_FALSE(form_->CheckBox1->Checked());
}

TEST_F(MasterAddForm, RefusesAKnownNumberAndAsksAboutAKnownName) {
  form_->Show();
  TypeProduct(u"P1", u"Csavar", u"db");
  Store();
  // Same number with a different name, so only the number can be the reason for the refusal.
  TypeProduct(u"P1", u"Más", u"db");
  Store();
  ASSERT_EQ(Messages(), std::vector<std::u16string>{std::u16string(tx::kProductNumberExists)});
  EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
  EXPECT_EQ(TableRecordCount(Products()), 1);
  // A refused store ends on the number index, whereas a completed one ends on MEGNEV.
  EXPECT_EQ(Products().IndexName(), "CIKKSZ");
  EXPECT_EQ(form_->Edit1->Text(), u"P1");

  messages_.Clear();
  // SetText replaces the whole text of the two boxes. The unit db is still in its box from the
  // refused store, so the only thing left to object to is the known name.
  form_->Edit1->SetText(u"P2");
  form_->Edit3->SetText(u"Csavar");
  // A known name is a question, not a refusal: No stores nothing and keeps P2 in the window, and
  // Yes to the same data below stores a second Csavar.
  messages_.Answer(IDNO);
  Store();
  ASSERT_EQ(Messages(), std::vector<std::u16string>{std::u16string(tx::kProductNameExists)});
  EXPECT_NE(messages_.Last().Text.find(u" !   Biztosan"), std::u16string::npos);
  EXPECT_EQ(TableRecordCount(Products()), 1);
  EXPECT_EQ(form_->Edit1->Text(), u"P2");

  messages_.Answer(IDYES);
  Store();
  EXPECT_EQ(TableRecordCount(Products()), 2);
  EXPECT_EQ(Products().IndexName(), "MEGNEV");
}

TEST_F(MasterAddForm, RequiredFieldsAreCheckedInOrder) {
  form_->Show();
  // Each case leaves exactly one box blank, so exactly one message is due. The number and the name
  // are blanks made of spaces, which must count as missing just like the empty unit.
  struct Case {
    std::u16string number, name, unit;
    std::u16string_view message;
  } cases[] = {
      {u"  ", u"Csavar", u"db", tx::kArticleRequired},
      {u"P1", u" ", u"db", tx::kNameRequired},
      {u"P1", u"Csavar", u"", tx::kUnitRequired},
  };
  for (const Case& c : cases) {
    messages_.Clear();
    form_->Edit1->SetText(c.number);
    form_->Edit3->SetText(c.name);
    form_->ComboBox2->SetText(c.unit);
    Store();
    EXPECT_EQ(Messages(), std::vector<std::u16string>{std::u16string(c.message)});
  }
  EXPECT_EQ(TableRecordCount(Products()), 0);
}

TEST_F(MasterAddForm, EnterMovesToTheNextControlReadOnlyBoxesIncluded) {
  form_->Show();
  // The pairs are separate steps, not one chain: Enter is pressed on the first control of a pair
  // and the focus must land on the second.
  const std::pair<TWinControl*, TWinControl*> steps[] = {
      {form_->Edit1, form_->Edit2},     {form_->ComboBox1, form_->Edit3}, {form_->ComboBox2, form_->MaskEdit5},
      {form_->MaskEdit5, form_->Edit4}, {form_->Edit5, form_->MaskEdit1}, {form_->MaskEdit4, form_->Memo1},
  };
  for (const auto& [from, to] : steps) {
    user::PressEnter(*from);
    EXPECT_EQ(form_->ActiveControl(), to) << plat::os::Utf16ToUtf8(from->Name());
  }
}

// A filter that hides a product must not let its number be stored twice.
TEST_F(MasterAddForm, AKnownNumberHiddenByTheUsersFilterIsRefused) {
  form_->Show();
  TypeProduct(u"P1", u"Csavar", u"db");
  Store();
  // Accepts every record but P1. As P1 is the only product stored, the filtered table shows no
  // rows at all.
  Products().SetOnFilterRecord(
      [](plat::dataset::TDataSet* data, bool& accept) { accept = data->FieldByName("CIKKSZ")->AsString() != "P1"; });
  Products().SetFiltered(true);
  ASSERT_EQ(VisibleRecordCount(Products()), 0);
  // The shared component itself does not find it (the search fails).
  Products().SetIndexName("CIKKSZ");
  bool found = true;
  // A failed search may return false or throw EDatabaseError; both count as not found. This proves
  // that a plain search on the filtered component could not have caught the duplicate.
  try {
    found = Products().FindKey({"P1"});
  } catch (const plat::dataset::EDatabaseError&) {
    found = false;
  }
  ASSERT_FALSE(found);
  TypeProduct(u"P1", u"Más", u"db");
  Store();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{std::u16string(tx::kProductNumberExists)});
  // TableRecordCount gives 1 with the filter still on, where VisibleRecordCount gave 0, so a
  // second P1 could not hide behind the filter.
  EXPECT_EQ(TableRecordCount(Products()), 1);
  Products().SetFiltered(false);
}

// The same window class with the material description, already shown when a test starts. Its tests
// are about the unit price in MaskEdit1.
class MaterialAddForm : public testing::MasterDataTest {
 protected:
  void SetUp() override {
    MasterDataTest::SetUp();
    form_ = std::make_unique<TMasterAddForm>(kForm6Desc);
    form_->Show();
  }
  void TearDown() override {
    form_.reset();
    MasterDataTest::TearDown();
  }
  std::unique_ptr<TMasterAddForm> form_;
};

TEST_F(MaterialAddForm, UnitPriceTextsAreCheckedBeforeAnythingIsStored) {
  // The price mask has eight integer places, the comma at place 9 and two decimals. So 12,50 typed
  // from place 7 fills places 7 and 8, passes the comma and fills 10 and 11, while 50 typed at
  // place 10 gives 0.5. An empty optional means that the store must be refused.
  struct Case {
    int place;
    std::u16string typed;
    std::optional<double> stored;
  } cases[] = {
      {7, u"12,50", 12.5},  // the digits right before the comma
      {10, u"50", 0.5},     // decimals alone
      {1, u"", {}},         // the lone comma of an empty mask
      // Typed from the first place the way they are written.
      {1, u"4500,5", 4500.5},
      {1, u"1,5", 1.5},
      {1, u"3000", 3000},
      {1, u"0,25", 0.25},
  };
  // Rows expected so far. It grows only for accepted cases, so a refused one that still stored a
  // row would fail the count at the end of its round.
  int stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.typed) + " at " + std::to_string(c.place));
    messages_.Clear();
    // Place and text together make a different number for each case, such as A712,50 and A1050, so
    // no case trips over a number or name stored by an earlier one.
    const std::u16string number = u"A" + plat::os::Utf8ToUtf16(std::to_string(c.place)) + c.typed;
    user::Type(*form_->Edit1, number);
    user::Type(*form_->Edit3, number);
    user::Type(*form_->ComboBox2, u"kg");
    if (!c.typed.empty()) user::TypeMask(*form_->MaskEdit1, c.place, c.typed);
    user::Click(*form_->BitBtn2);
    TVazTable& materials = *module_->tbl_Anyag_Alk;
    if (c.stored) {
      EXPECT_TRUE(messages_.Log().empty());
      ++stored;
      // The name was typed equal to the number, so the record is found whether the table is
      // ordered by number or by name.
      ASSERT_TRUE(materials.FindKey({plat::os::Utf16ToUtf8(number)}));
      EXPECT_DOUBLE_EQ(materials.FieldByName("EGYSAR")->AsFloat(), *c.stored);
    } else {
      EXPECT_EQ(Messages(), std::vector<std::u16string>{std::u16string(tx::kBadUnitPriceData)});
      user::Click(*form_->BitBtn3);
    }
    EXPECT_EQ(TableRecordCount(materials), stored);
  }
  // Six materials were stored without a type, yet they share a single empty type row.
  EXPECT_EQ(Column(*module_->tbl_T_Anyag_Tip, "TIP"), std::vector<std::string>{""});
}

// The unit price typed key by key as people type it: the keypad's decimal
// point is the comma, and a digit the integer part has no room for is
// refused where it is typed. Leaving the box shows the number as it will be
// stored.
TEST_F(MaterialAddForm, APointTypedInTheUnitPriceIsItsDecimalComma) {
  // All texts are typed from the first place. 4500.5 moves up against the comma with four blanks
  // before it. Of 123456789 the ninth digit finds no room and is dropped, leaving 12345678; in the
  // last case the point typed after that dropped digit still leads to the decimals, giving
  // 12345678,5.
  struct Case {
    std::u16string typed;
    std::u16string shown;  // once the focus left the box
    double stored;
  } cases[] = {
      {u"4500.5", u"____4500,5_", 4500.5},
      {u"0.25", u"_______0,25", 0.25},
      {u"123456789", u"12345678,__", 12345678},
      {u"123456789.5", u"12345678,5_", 12345678.5},
  };
  TVazTable& materials = *module_->tbl_Anyag_Alk;
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.typed));
    messages_.Clear();
    const std::u16string number = u"P" + plat::os::Utf8ToUtf16(std::to_string(++row));
    user::Type(*form_->Edit1, number);
    user::Type(*form_->Edit3, number);
    user::Type(*form_->ComboBox2, u"kg");
    user::TypeMask(*form_->MaskEdit1, 1, c.typed);
    // Enter moves the focus to Memo1, and leaving the box is what lines up the number. The shown
    // text has to be compared now, before the store.
    user::PressEnter(*form_->MaskEdit1);
    ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
    EXPECT_EQ(form_->MaskEdit1->EditText(), c.shown);
    if (row == 1) Shot(*form_, "form6_unit_price_4500.5");
    user::Click(*form_->BitBtn2);
    EXPECT_TRUE(messages_.Log().empty());
    // The index is set on each round because the lookup below searches by the current index.
    materials.SetIndexName("CIKKSZ");
    ASSERT_TRUE(materials.FindKey({plat::os::Utf16ToUtf8(number)}));
    EXPECT_DOUBLE_EQ(materials.FieldByName("EGYSAR")->AsFloat(), c.stored);
  }
}

}  // namespace
}  // namespace app
