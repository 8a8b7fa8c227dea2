// The search windows, driven as a user drives them: typing moves the shared
// table, choosing a key re-sorts it, and what is found stays for the
// windows opened next.
#include "app/windows/search/search_form.h"

#include <gtest/gtest.h>

#include <QScrollArea>

#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/search/search_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

class SearchForm : public testing::SearchTest {
 protected:
  // Seven products whose number, code and name orders all differ.
  void AddSevenProducts() {
    // By number the order is P1 to P7. By code it is P5, P4, P3, P2, P1, P6, P7. By name it is
    // Alma, Bab, Bolt, Borsó, Cukor, Csavar, Zab. The tests tell from the neighbour of a record
    // which index is in force, so changing a row here changes their expectations.
    StoreRows(Products(), {
                              {{"CIKKSZ", "P1"}, {"KODSZ", "K5"}, {"MEGNEV", "Zab"}},
                              {{"CIKKSZ", "P2"}, {"KODSZ", "K4"}, {"MEGNEV", "Bolt"}},
                              {{"CIKKSZ", "P3"}, {"KODSZ", "K3"}, {"MEGNEV", "Csavar"}},
                              {{"CIKKSZ", "P4"}, {"KODSZ", "K2"}, {"MEGNEV", "Alma"}},
                              {{"CIKKSZ", "P5"}, {"KODSZ", "K1"}, {"MEGNEV", "Cukor"}},
                              {{"CIKKSZ", "P6"}, {"KODSZ", "K6"}, {"MEGNEV", "Borsó"}},
                              {{"CIKKSZ", "P7"}, {"KODSZ", "K7"}, {"MEGNEV", "Bab"}},
                          });
    Products().First();
  }
  void AddFourCalculations() {
    // Stored out of order: by number the first is C1, by date it is C4, then C2, C3 and C1. C2 and
    // C4 lack some kinds of line, which lets the tests see detail grids become empty.
    AddCalculations({
        {"C3", "K3", "Harmadik", "2023.03.02", {{"A1", "Acél"}}, {{"E1", "Energia"}}, {{"J1", "Haszon"}}},
        {"C1", "K1", "Első", "2024.01.01", {{"A2", "Bőr"}, {"A3", "Cérna"}}, {}, {{"J2", "Jutalék"}}},
        {"C2", "K2", "Második", "2023.01.15", {}, {{"E2", "Szállítás"}}, {}},
        {"C4", "K4", "Negyedik", "2022.12.30", {{"A1", "Acél"}}, {}, {}},
    });
  }
  std::string Name() { return Current("MEGNEV"); }
};

TEST_F(SearchForm, EachKeystrokeMovesToTheFirstNameAtOrAfterTheText) {
  AddSevenProducts();
  Form35->Show();
  // The key must be chosen before typing, since on showing only the first key's edit is enabled.
  user::Check(*Form35->RadioButtons[2]);
  EXPECT_EQ(Products().IndexName(), "MEGNEV");
  TEdit& edit = *Form35->Edits[2];
  // Type appends to what the edit holds, so the three calls search for "B", "Bo" and "Bor" in
  // turn.
  user::Type(edit, u"B");
  EXPECT_EQ(Name(), "Bab");
  user::Type(edit, u"o");
  EXPECT_EQ(Name(), "Bolt");
  user::Type(edit, u"r");
  EXPECT_EQ(Name(), "Borsó");
  // Shortening the text to "Bo" goes back from Borsó to Bolt, so a search starts from the whole
  // table and not from the current record.
  user::PressKey(edit, u'\b');
  EXPECT_EQ(Name(), "Bolt");
  user::PressKey(edit, u'\b');
  user::PressKey(edit, u'\b');
  EXPECT_EQ(edit.Text(), u"");
  // An empty text stands before every key, which puts the table on the first name.
  EXPECT_EQ(Name(), "Alma");
  Shot(*Form35, "form35");
}

TEST_F(SearchForm, TheTextFindsTheFirstKeyAtOrAfterItInTheSchemasCollation) {
  AddSevenProducts();
  Form35->Show();
  user::Check(*Form35->RadioButtons[2]);
  struct Case {
    std::u16string_view Text;
    const char* Found;
  };
  // Names sort as Bolt, Borsó, Cukor, Csavar. "Bort" therefore passes Borsó and stops at Cukor,
  // while "Cz" passes Cukor and stops at Csavar, which a plain letter-by-letter order would place
  // before Cukor.
  const Case cases[] = {
      {u"B", "Bab"},
      {u"bo", "Bolt"},      // letter case does not count
      {u"Bort", "Cukor"},   // past every "Bor..." name
      {u"Cs", "Csavar"},
      {u"Cz", "Csavar"},    // "cs" is one letter after "c"
      {u"Cu", "Cukor"},
      {u"Zzz", "Zab"},      // after every key: the last record
  };
  for (const Case& c : cases) {
    // The edit must be emptied first because Type appends. The table is moved to its end only
    // after that, since a change of the text can itself move the record.
    Form35->Edits[2]->SetText(u"");
    Products().Last();
    user::Type(*Form35->Edits[2], c.Text);
    EXPECT_EQ(Name(), c.Found) << plat::os::Utf16ToUtf8(std::u16string(c.Text));
  }
  // A text with no exact match, even one past the last key, is not an error and shows no message.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SearchForm, ChoosingAKeyAfterTypingStartsFromTheOldOrdersFirstRecord) {
  AddSevenProducts();
  Form35->Show();
  user::Check(*Form35->RadioButtons[2]);
  user::Type(*Form35->Edits[2], u"Cs");
  ASSERT_EQ(Current(), "P3");
  // The name edit empties on the name index (Alma, P4), then the table
  // takes the number index with that record current.
  user::Check(*Form35->RadioButtons[0]);
  EXPECT_EQ(Current(), "P4");
  EXPECT_EQ(Products().IndexName(), "CIKKSZ");
  // This tells the indexes apart: after P4 comes P5 by number, but by name Alma would be followed
  // by Bab, P7.
  Products().Next();
  EXPECT_EQ(Current(), "P5");

  struct EditState {
    bool Enabled;
    TColor Color;
  };
  // Only the chosen key's edit is open and tinted; the others are closed and white.
  const EditState expected[] = {{true, clInfoBk}, {false, clWhite}, {false, clWhite}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Form35->Edits[i]->Text(), u"") << i;
    EXPECT_EQ(Form35->Edits[i]->Enabled(), expected[i].Enabled) << i;
    EXPECT_EQ(Form35->Edits[i]->Color(), expected[i].Color) << i;
    EXPECT_EQ(Form35->RadioButtons[i]->Checked(), i == 0) << i;
    // The key columns start at 1, so key i belongs to column i + 1. Columns 0 and 4 belong to no
    // key and keep the window colour.
    EXPECT_EQ(Form35->DBGrid1->Columns()[i + 1]->Color(), i == 0 ? clInfoBk : clWhite) << i;
  }
  EXPECT_EQ(Form35->DBGrid1->Columns()[0]->Color(), clWindow);
  EXPECT_EQ(Form35->DBGrid1->Columns()[4]->Color(), clWindow);

  // With the edit empty, choosing a key only re-sorts.
  user::Press(*Form35->DBNavigator1, nbNext);
  ASSERT_EQ(Current(), "P6");
  user::Check(*Form35->RadioButtons[1]);
  // P6 stays current. Had the empty edit started a search, the table would stand on P5, the first
  // record by code.
  EXPECT_EQ(Current(), "P6");
  EXPECT_EQ(Products().IndexName(), "KODSZ");
  EXPECT_EQ(Form35->Edits[1]->Color(), clInfoBk);
  EXPECT_EQ(Form35->DBGrid1->Columns()[2]->Color(), clInfoBk);
  EXPECT_EQ(Form35->DBGrid1->Columns()[1]->Color(), clWhite);
}

TEST_F(SearchForm, ShowingAgainStartsOnTheFirstKeyWithEmptyEdits) {
  AddSevenProducts();
  Form35->Show();
  user::Check(*Form35->RadioButtons[1]);
  user::Type(*Form35->Edits[1], u"K3");
  ASSERT_EQ(Current(), "P3");
  Form35->Close();
  // What was found stays after the window closes.
  EXPECT_EQ(Current(), "P3");
  EXPECT_EQ(Products().IndexName(), "KODSZ");
  // The order of steps in showing matters: the old edit is emptied while its index is still in
  // force, and only then is the first key's index set. The other way round P1 would be current.
  Form35->Show();
  // The code edit emptied on the code index: its first record (K1, P5).
  EXPECT_EQ(Current(), "P5");
  EXPECT_EQ(Products().IndexName(), "CIKKSZ");
  EXPECT_TRUE(Form35->RadioButtons[0]->Checked());
  EXPECT_TRUE(Form35->Edits[0]->Enabled());
  EXPECT_FALSE(Form35->Edits[1]->Enabled());
  EXPECT_EQ(Form35->Edits[1]->Text(), u"");
  EXPECT_EQ(Form35->Label2->Caption(), u"7");
}

TEST_F(SearchForm, TheModifyWindowStartsOnTheRecordFoundAndMovesInNameOrder) {
  AddSevenProducts();
  main_->Show();
  // The script runs inside the menu click below: it searches, then leaves by the button, which
  // lets the modal call return.
  scripts_.When(*Form35, [](TForm&) {
    user::Check(*Form35->RadioButtons[2]);
    user::Type(*Form35->Edits[2], u"Bor");
    user::Click(*Form35->BitBtn1);
  });
  user::Click(*main_->MenuItem("ermkszolgltats1"));
  // The texts are copied out while the window is open and compared after it has closed.
  std::u16string shown, after_next;
  scripts_.When(*Form8, [&](TForm&) {
    shown = Form8->ControlAs<TDBEdit>(u"DBEdit3")->Text();
    user::Press(*Form8->Navigator, nbNext);
    after_next = Form8->ControlAs<TDBEdit>(u"DBEdit3")->Text();
  });
  user::Click(*main_->MenuItem("Mdosts1"));
  EXPECT_EQ(shown, u"Borsó");
  // Cukor follows Borsó by name. By number or by code P6 would be followed by P7, Bab, so the
  // modify window works on the index the search left behind.
  EXPECT_EQ(after_next, u"Cukor");
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SearchForm, TheCalculationsLinesFollowItAndTheDateKeyFindsAYear) {
  AddFourCalculations();
  Form39->Show();
  ASSERT_EQ(Form39->DetailGrids.size(), 3u);
  TDBGrid& materials = *Form39->DetailGrids[0];
  TDBGrid& others = *Form39->DetailGrids[1];
  TDBGrid& income = *Form39->DetailGrids[2];
  using V = std::vector<std::string>;
  // C1 was stored second but comes first by number.
  EXPECT_EQ(Calculations().FieldByName("TCIKKSZ")->AsString(), "C1");
  EXPECT_EQ(GridColumn(materials, 1), (V{"Bőr", "Cérna"}));
  EXPECT_EQ(GridColumn(others, 1), V{});
  EXPECT_EQ(GridColumn(income, 1), V{"Jutalék"});
  Shot(*Form39, "form39");
  // The window is shorter than its grids: at its first showing it scrolls
  // the income grid, the last one, wholly into view.
  auto* scroll = Form39->Widget()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(scroll, nullptr);
  scroll->ensureWidgetVisible(income.Widget(), 0, 0);
  // The grid's rectangle is mapped into the viewport's coordinates, so that contains() can tell
  // whether it is visible in full and not just in part.
  const QRect seen(income.Widget()->mapTo(scroll->viewport(), QPoint(0, 0)), income.Widget()->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(seen));
  // The move goes to C2, which has one other cost and nothing else. All three grids must change
  // with it, including the two that become empty.
  user::Press(*Form39->DBNavigator1, nbNext);
  EXPECT_EQ(GridColumn(materials, 1), V{});
  EXPECT_EQ(GridColumn(others, 1), V{"Szállítás"});
  EXPECT_EQ(GridColumn(income, 1), V{});

  user::Check(*Form39->RadioButtons[3]);
  EXPECT_EQ(Calculations().IndexName(), "KALKDAT");
  // Dates are stored as yyyy.mm.dd text, so text order is date order and a year alone is a usable
  // prefix. "2023" passes 2022.12.30 and stops at 2023.01.15.
  user::Type(*Form39->Edits[3], u"2023");
  EXPECT_EQ(Calculations().FieldByName("KALKDAT")->AsString(), "2023.01.15");
  // The edit now holds "2023.03", which lies after 2023.01.15 and finds 2023.03.02.
  user::Type(*Form39->Edits[3], u".03");
  EXPECT_EQ(Calculations().FieldByName("TCIKKSZ")->AsString(), "C3");
  EXPECT_EQ(GridColumn(materials, 1), V{"Acél"});
  EXPECT_EQ(GridColumn(others, 1), V{"Energia"});
  EXPECT_EQ(GridColumn(income, 1), V{"Haszon"});
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SearchForm, AFailedSearchShowsTheErrorUnderTheKeysCaption) {
  AddFourProducts();
  StoreRows(*module_->tbl_Anyag_Alk, {{{"CIKKSZ", "A1"}}});
  StoreRows(*module_->tbl_E_Onkolts, {{{"AZON", "E1"}}});
  StoreRows(*module_->tbl_Jov_ossz, {{{"AZON", "J1"}}});
  AddFourCalculations();
  struct Case {
    TSearchForm* Form;
    int Key;
    std::u16string_view Caption;
  };
  // The captions are compared exactly, and the calculation window's are not uniform: the code
  // key's starts with a capital, those of the name and date keys with a small letter.
  const Case cases[] = {
      {Form35, 0, u"Termék / szolgáltatás keresése:"}, {Form36, 2, u"Anyag - alkatrész keresése:"},
      {Form37, 1, u"Egyéb önköltség összetevő keresése:"}, {Form38, 0, u"Jövedelem összetevő keresése:"},
      {Form39, 1, u"Kalkuláció keresése:"},           {Form39, 2, u"kalkuláció keresése:"},
      {Form39, 3, u"kalkuláció keresése:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(std::u16string(c.Caption)));
    messages_.Clear();
    c.Form->Show();
    user::Check(*c.Form->RadioButtons[c.Key]);
    // A closed table refuses the search.
    c.Form->Table().Close();
    // One character only, because each keystroke searches: a longer text would fail more than once
    // and break the check for a single message.
    user::Type(*c.Form->Edits[c.Key], u"X");
    ASSERT_EQ(messages_.Log().size(), 1u);
    EXPECT_EQ(messages_.Last().Text, u"Hiba történt !!!");
    EXPECT_EQ(messages_.Last().Caption, c.Caption);
    // The table is shared and must be open again for what follows; the calculation window goes
    // through this loop three times with the same one.
    c.Form->Table().Open();
    c.Form->Close();
  }
}

// Another copy of the program stores a calculation meanwhile.
class SearchFormShared : public SearchForm {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the names are already in place
  // when the base classes set up.
  SearchFormShared() {
    other_table_ = "Kalk";
    other_field_ = "TCIKKSZ";
  }
};

TEST_F(SearchFormShared, RefreshCountsUnderTheHourglassAndRefreshesTheLines) {
  AddFourCalculations();
  Form39->Show();
  EXPECT_EQ(Form39->Label2->Caption(), u"4");
  // C0 sorts before C1, which makes the later check meaningful: the refresh has to keep C1 current
  // although a new first record has appeared.
  ASSERT_TRUE(other_->Store("C0"));
  std::vector<TCursor> seen;
  // Records the cursor at the moment a table finishes refreshing, the only time at which the
  // hourglass can be seen from the test.
  auto watch = [&seen](plat::dataset::TDataSet*) { seen.push_back(Screen->Cursor()); };
  Calculations().AfterRefresh = watch;
  module_->tbl_Kalk_Anyag_Alk->AfterRefresh = watch;
  module_->tbl_Kalk_E_Onk->AfterRefresh = watch;
  module_->tbl_Kalk_Jov_ossz->AfterRefresh = watch;
  user::Press(*Form39->DBNavigator1, nbRefresh);
  EXPECT_EQ(Form39->Label2->Caption(), u"5");
  // Four entries: the calculations and their three line tables, one refresh apiece, with the
  // hourglass up throughout.
  EXPECT_EQ(seen, std::vector<TCursor>(4, crHourGlass));
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(Calculations().FieldByName("TCIKKSZ")->AsString(), "C1");
  // The handlers hold a reference to the local vector, while the tables live on into the teardown.
  // They must be removed before this function returns.
  for (TVazTable* table : {&Calculations(), module_->tbl_Kalk_Anyag_Alk, module_->tbl_Kalk_E_Onk,
                           module_->tbl_Kalk_Jov_ossz})
    table->AfterRefresh = nullptr;
}

TEST_F(SearchForm, EachWindowHasItsKeysTextsAndColumns) {
  struct Case {
    TSearchForm* Form;
    std::u16string_view Caption;
    std::u16string_view Count;
    std::vector<std::u16string> Keys;
    std::vector<int> MaxLengths;
    const char* FirstIndex;
    std::u16string_view ViewHint;
    int Columns;
  };
  const Case cases[] = {
      {Form35, u"Termék / szolgáltatás adatok keresése:", u"Tárolt termékek / szolgáltatások száma",
       {u"Cikkszám", u"Kódszám", u"Megnevezés"}, {20, 20, 40}, "CIKKSZ",
       u"Termék / szolgáltatás adatok megtekintése !", 13},
      {Form36, u"Anyag - alkatrész adatok keresése:", u"Tárolt anyag - alkatrész rekordok száma",
       {u"Cikkszám", u"Kódszám", u"Megnevezés"}, {20, 20, 40}, "CIKKSZ",
       u"Anyag - alkatrész adatok megtekintése !", 9},
      {Form37, u"Egyéb önköltség összetevő adatok keresése:", u"Tárolt önköltség összetevő rekordok száma",
       {u"Azonosító", u"Megnevezés"}, {20, 40}, "AZON", u"Egyéb önköltség összetevő adatok megtekintése !", 6},
      {Form38, u"Jövedelem összetevő adatok keresése:", u"Tárolt jövedelem összetevő rekordok száma",
       {u"Azonosító", u"Megnevezés"}, {20, 40}, "AZON", u"Jövedelem összetevő adatok megtekintése !", 9},
      {Form39, u"Kalkuláció adatok keresése:", u"Tárolt kalkulációk száma",
       {u"Cikkszám", u"Kódszám", u"Megnevezés", u"Dátum"}, {20, 20, 40, 10}, "TCIKKSZ",
       u"Kalkuláció adatainak megtekintése !", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(std::u16string(c.Caption)));
    // Starts from the last key's index, so that finding the first key's index after Show proves
    // that the window set it itself.
    c.Form->Table().SetIndexName(c.Form->Desc().Keys.back().IndexName);
    c.Form->Show();
    EXPECT_EQ(c.Form->Caption(), c.Caption);
    EXPECT_EQ(c.Form->Label1->Caption(), c.Count);
    // Nothing is stored in this test, so the windows also have to open on empty tables.
    EXPECT_EQ(c.Form->Label2->Caption(), u"0");
    ASSERT_EQ(c.Form->RadioButtons.size(), c.Keys.size());
    for (size_t i = 0; i < c.Keys.size(); ++i) {
      EXPECT_EQ(c.Form->RadioButtons[i]->Caption(), c.Keys[i]);
      EXPECT_EQ(c.Form->Edits[i]->MaxLength(), c.MaxLengths[i]);
      EXPECT_EQ(c.Form->Edits[i]->Enabled(), i == 0);
    }
    EXPECT_EQ(c.Form->Table().IndexName(), c.FirstIndex);
    EXPECT_EQ(c.Form->BitBtn1->Caption(), u"Befejezés");
    EXPECT_EQ(c.Form->BitBtn1->Hint(), u"Befejezés !");
    EXPECT_EQ(c.Form->BitBtn2->Caption(), u"Megtekint");
    EXPECT_EQ(c.Form->BitBtn2->Hint(), c.ViewHint);
    EXPECT_EQ(c.Form->DBGrid1->Columns().Count(), c.Columns);
    EXPECT_TRUE(c.Form->DBGrid1->ReadOnly());
    c.Form->Close();
  }
  EXPECT_EQ(Form35->DBGrid1->Columns()[0]->Title().Caption(), u"Term. / Szolg.");
  EXPECT_EQ(Form35->DBGrid1->Columns()[0]->Width(), 85);
  EXPECT_EQ(Form35->DBGrid1->Columns()[0]->Alignment(), taCenter);
  EXPECT_EQ(Form38->DBGrid1->Columns()[7]->Title().Caption(), u"Önk. száz.");
  EXPECT_EQ(Form39->DetailHeadings[0]->Caption(), u"Felhasznált anyag - alkatrész:");
  EXPECT_EQ(Form39->DetailGrids[2]->Columns()[4]->Title().Caption(), u"Önkölts. %-a");
  EXPECT_EQ(Form39->DetailGrids[1]->Hint(),
            u"Dupla klikk: Megtekintés|Dupla klikk: Kalkuláció adatainak megtekintése !");
  EXPECT_TRUE(Form39->AutoScroll());
}

TEST_F(SearchForm, MegtekintOpensTheOverviewOnTheRecordFound) {
  AddSevenProducts();
  Form35->Show();
  user::Check(*Form35->RadioButtons[2]);
  user::Type(*Form35->Edits[2], u"Cu");
  std::u16string shown;
  // The text is read while the overview is open; Cukor there shows that it opened on the record
  // found and not on the first one.
  scripts_.When(*Form40, [&](TForm&) { shown = Form40->ControlAs<TDBEdit>(u"DBEdit3")->Text(); });
  user::Click(*Form35->BitBtn2);
  EXPECT_EQ(shown, u"Cukor");
  scripts_.When(*Form40, [](TForm&) {});
  user::DblClickCell(*Form35->DBGrid1, 0);
  // One opening by the button and one by the double click.
  EXPECT_EQ(scripts_.Shown().size(), 2u);
  // The calculation overview does not exist yet: nothing opens.
  AddFourCalculations();
  Form39->Show();
  user::Click(*Form39->BitBtn2);
  // Still the two openings from before.
  EXPECT_EQ(scripts_.Shown().size(), 2u);
}

}  // namespace
}  // namespace app
