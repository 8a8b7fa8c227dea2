// The sort-order windows: the current order on showing, "Beállít", and the
// order's texts.
#include "app/windows/search/sort_form.h"

#include <gtest/gtest.h>

#include "tests/app/windows/search/search_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Opens the five sort-order windows and checks how a window and the index name of its table stay
// in step. Showing a window reads the index name into the radio buttons and Label2. Checking a
// radio changes nothing in the table until BitBtn1 is clicked, and BitBtn2 closes the window
// without applying the choice. The tests therefore look at both sides, the table's IndexName and
// the window's captions, and reopen a window where its reading of the table is the point.
class SortForm : public testing::SearchTest {
 protected:
  // The radio buttons checked, by caption.
  static std::vector<std::u16string> Checked(const TSortForm& form) {
    // Collected into a list, not a single caption, so a test can tell no checked button and
    // several checked buttons from exactly one.
    std::vector<std::u16string> checked;
    for (TRadioButton* radio : form.RadioButtons)
      if (radio->Checked()) checked.push_back(radio->Caption());
    return checked;
  }
};

TEST_F(SortForm, EachWindowShowsTheDataModulesDefaultOrder) {
  struct Case {
    TSortForm* Form;
    std::u16string_view Caption;
    std::vector<std::u16string> Radios;
    std::vector<std::u16string> Names;
    std::u16string_view Current;
  };
  // Position and name can differ: Form62 and Form63 have no RadioButton2, so their RadioButtons[1]
  // is RadioButton3.
  const Case cases[] = {
      {Form60, u"Termék / szolgáltatás rendezettség:", {u"Cikkszám", u"Kódszám", u"Megnevezés"},
       {u"RadioButton1", u"RadioButton2", u"RadioButton3"}, u"Megnevezés"},
      {Form61, u"Anyag - alkatrész rendezettség:", {u"Cikkszám", u"Kódszám", u"Megnevezés"},
       {u"RadioButton1", u"RadioButton2", u"RadioButton3"}, u"Cikkszám"},
      {Form62, u"Egyéb önk. összetevő rendezettség:", {u"Azonosító", u"Megnevezés"},
       {u"RadioButton1", u"RadioButton3"}, u"Azonosító"},
      {Form63, u"Jövedelem összetevő rendezettség:", {u"Azonosító", u"Megnevezés"},
       {u"RadioButton1", u"RadioButton3"}, u"Azonosító"},
      {Form64, u"Kalkulációs adatok rendezettsége:", {u"Cikkszám", u"Kódszám", u"Megnevezés", u"Kalk. dátuma"},
       {u"RadioButton1", u"RadioButton2", u"RadioButton3", u"RadioButton4"}, u"Cikkszám"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(std::u16string(c.Caption)));
    c.Form->Show();
    EXPECT_EQ(c.Form->Caption(), c.Caption);
    // Stops the test on a wrong size, because the loop below indexes the window's buttons by the
    // expected count.
    ASSERT_EQ(c.Form->RadioButtons.size(), c.Radios.size());
    for (size_t i = 0; i < c.Radios.size(); ++i) {
      EXPECT_EQ(c.Form->RadioButtons[i]->Caption(), c.Radios[i]);
      EXPECT_EQ(c.Form->RadioButtons[i]->Name(), c.Names[i]);
    }
    EXPECT_EQ(Checked(*c.Form), std::vector<std::u16string>{std::u16string(c.Current)});
    EXPECT_EQ(c.Form->Label1->Caption(), u"Jelenlegi rendezettség:");
    EXPECT_EQ(c.Form->Label2->Caption(), c.Current);
    EXPECT_EQ(c.Form->BitBtn1->Caption(), u"Beállít");
    EXPECT_EQ(c.Form->BitBtn1->Hint(), u"Kívánt rendezettség beállítása !");
    EXPECT_EQ(c.Form->BitBtn2->Caption(), u"Befejezés");
    EXPECT_EQ(c.Form->BitBtn2->TabOrder(), 0);
    c.Form->Close();
  }
}

// The windows are as wide as their title bars need for their captions.
TEST_F(SortForm, CaptionsAreNotCutShort) {
  for (TSortForm* form : {Form60, Form61, Form62, Form63, Form64}) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(form->Caption()));
    EXPECT_GE(form->ClientWidth(), CaptionFitWidth(form->Caption()));
    for (TRadioButton* radio : form->RadioButtons) EXPECT_LE(radio->Left() + radio->Width(), form->ClientWidth());
  }
}

TEST_F(SortForm, AfterAProductIsStoredTheNameOrderIsShown) {
  // Starts from another order, so the name order seen below can only come from storing the
  // product.
  Products().SetIndexName("KODSZ");
  user::Type(*Form2->Edit1, u"P1");
  user::Type(*Form2->Edit3, u"Csavar");
  user::Type(*Form2->ComboBox2, u"db");
  user::Click(*Form2->BitBtn2);
  ASSERT_EQ(Products().RecordCount(), 1);
  Form60->Show();
  EXPECT_EQ(Form60->Label2->Caption(), u"Megnevezés");
  EXPECT_TRUE(Form60->RadioButtons[2]->Checked());
  Shot(*Form60, "form60");
}

TEST_F(SortForm, OnlyBeallitSetsTheOrderAndTheRecordStays) {
  StoreRows(Products(), {
                            {{"CIKKSZ", "P1"}, {"KODSZ", "K3"}, {"MEGNEV", "Csavar"}},
                            {{"CIKKSZ", "P2"}, {"KODSZ", "K1"}, {"MEGNEV", "Alma"}},
                            {{"CIKKSZ", "P3"}, {"KODSZ", "K2"}, {"MEGNEV", "Bab"}},
                        });
  Products().First();  // name order: Alma, P2
  Form60->Show();
  // Checked but left with BitBtn2: the index stays MEGNEV, and the next showing puts the choice
  // back on the third button.
  user::Check(*Form60->RadioButtons[1]);
  user::Click(*Form60->BitBtn2);
  EXPECT_FALSE(Form60->Showing());
  EXPECT_EQ(Products().IndexName(), "MEGNEV");
  Form60->Show();
  EXPECT_TRUE(Form60->RadioButtons[2]->Checked());
  EXPECT_FALSE(Form60->RadioButtons[1]->Checked());

  user::Check(*Form60->RadioButtons[1]);
  user::Click(*Form60->BitBtn1);
  EXPECT_TRUE(Form60->Showing());
  EXPECT_EQ(Products().IndexName(), "KODSZ");
  EXPECT_EQ(Form60->Label2->Caption(), u"Kódszám");
  // The switch of index keeps the cursor on P2. By code the rows run K1, K2, K3, that is P2, P3,
  // P1, so the next one is P3.
  EXPECT_EQ(Current(), "P2");
  Products().Next();
  EXPECT_EQ(Current(), "P3");
}

TEST_F(SortForm, TheDateOrderIsNamedOneWayOnSettingAndAnotherOnShowing) {
  Form64->Show();
  user::Check(*Form64->RadioButtons[3]);
  user::Click(*Form64->BitBtn1);
  EXPECT_EQ(module_->tbl_Kalk->IndexName(), "KALKDAT");
  // One order has three texts: the radio's caption, this one set by BitBtn1, and the one below set
  // on showing. Both label texts are expected letter for letter.
  EXPECT_EQ(Form64->Label2->Caption(), u"Kalkuláció dáruma");
  Form64->Close();
  Form64->Show();
  EXPECT_EQ(Form64->Label2->Caption(), u"Kalkuláció dátuma");
  EXPECT_TRUE(Form64->RadioButtons[3]->Checked());
  Shot(*Form64, "form64");
}

TEST_F(SortForm, AnIndexOutsideTheListLeavesTheRadiosAndTheLabel) {
  // Never shown on such an index: nothing checked, and "Beállít" does nothing.
  module_->tbl_E_Onkolts->SetIndexName("");
  Form62->Show();
  EXPECT_TRUE(Checked(*Form62).empty());
  EXPECT_EQ(Form62->Label2->Caption(), u"");
  user::Click(*Form62->BitBtn1);
  EXPECT_EQ(module_->tbl_E_Onkolts->IndexName(), "");
  Form62->Close();

  // The first showing leaves a known state. With the index then outside the list, showing again
  // changes neither the radio nor the label, so the earlier order stays visible.
  Form60->Show();
  ASSERT_EQ(Form60->Label2->Caption(), u"Megnevezés");
  Form60->Close();
  Products().SetIndexName("");
  Form60->Show();
  EXPECT_EQ(Checked(*Form60), std::vector<std::u16string>{u"Megnevezés"});
  EXPECT_EQ(Form60->Label2->Caption(), u"Megnevezés");
}

}  // namespace
}  // namespace app
