// The filter dialogs: the condition lines the rows give, "Alaphelyzet",
// and "Beállít" with the filter switched off or on.
#include "app/windows/overview/filter_form.h"

#include <gtest/gtest.h>

#include "app/windows/overview/overview_texts.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = overview_texts;

// Drives Form65 the way a user would: FillRow types into one row's controls and moves the focus
// away, and MemoLines reads back the lines that came out. The tests then click BitBtn3 to reset or
// BitBtn2 to apply, and check the dialog, the products table and the overview windows' counts.
class FilterForm : public testing::OverviewTest {
 protected:
  // Types the four texts of a row (an empty text is not typed).
  void FillRow(int row, std::u16string_view field, std::u16string_view comparison, std::u16string_view value,
               std::u16string_view connective) {
    TFilterForm& form = *Form65;
    // A row owns three neighbouring combo boxes (field, comparison, connective) and one edit. Row
    // 2, for example, uses ComboBoxes[6] to ComboBoxes[8] and Edits[2].
    const size_t base = static_cast<size_t>(row) * 3;
    // A skipped control keeps what it held before, so a test that fills the same row twice must
    // reset the dialog in between.
    if (!field.empty()) user::Type(*form.ComboBoxes[base], field);
    if (!comparison.empty()) user::Type(*form.ComboBoxes[base + 1], comparison);
    if (!value.empty()) user::Type(*form.Edits[static_cast<size_t>(row)], value);
    if (!connective.empty()) user::Type(*form.ComboBoxes[base + 2], connective);
    // Leaving the row control rebuilds the memo.
    form.Memo1->SetFocus();
  }
  std::vector<std::u16string> MemoLines() const {
    std::vector<std::u16string> lines;
    for (int i = 0; i < Form65->Memo1->Lines().Count(); ++i) lines.push_back(Form65->Memo1->Lines()[i]);
    return lines;
  }
};

TEST_F(FilterForm, EachRowGivesItsConditionLine) {
  struct Case {
    std::u16string_view Field, Comparison, Value, Connective;
    std::u16string_view Line;  // empty: no line
  };
  // A line is field, comparison, value and connective joined by single spaces, so missing parts
  // leave their spaces behind: "ARA", ">" and two empty parts give "ARA >  ". A known caption
  // becomes its column name and the match is exact, case included: "cikkszám" and the column name
  // KALKDAT are not captions and come out quoted. Values are trimmed, and quoted unless the field
  // is numeric. A connective outside the list, like "vagy", is quoted too.
  const Case cases[] = {
      {u"Ár - 1", u">", u"1500", u"", u"ARA > 1500 "},
      {u"Megnevezés", u"=", u"csavar", u"Or", u"MEGNEV = 'csavar' Or"},
      {u"Megnevezés", u"=", u"", u"", u"MEGNEV = '' "},
      {u"Ár - 1", u">", u"", u"", u"ARA >  "},
      {u"Ár - 1", u"", u"", u"", u"ARA   "},
      {u"", u"", u"", u"And", u"   And"},
      {u"KALKDAT", u"=", u"x", u"", u"'KALKDAT' = 'x' "},
      {u"cikkszám", u"=", u"P1", u"", u"'cikkszám' = 'P1' "},
      {u"Cikkszám", u"=", u" O'B ", u"", u"CIKKSZ = 'O'B' "},
      {u"Term. / Szolg.", u"=", u"True", u"Xor", u"TPSZ = 'True' Xor"},
      {u"ÁFA - %", u"<>", u"27", u"vagy", u"AFASZ <> 27 'vagy'"},
      {u"", u"", u"", u"", u""},
  };
  Form65->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(plat::os::Utf16ToUtf8(std::u16string(c.Field))) + " / " +
                 plat::os::Utf16ToUtf8(std::u16string(c.Value)));
    // The reset is needed for each case because FillRow skips empty texts; without it the previous
    // case's value or connective would show up in this line.
    user::Click(*Form65->BitBtn3);
    FillRow(0, c.Field, c.Comparison, c.Value, c.Connective);
    // A wholly empty row adds nothing to the memo, not even a line of three spaces, while
    // ConditionLine gives an empty string for it.
    if (c.Line.empty()) {
      EXPECT_TRUE(MemoLines().empty());
    } else {
      EXPECT_EQ(MemoLines(), std::vector<std::u16string>{std::u16string(c.Line)});
    }
    // The pure routine agrees with what the dialog shows.
    EXPECT_EQ(ConditionLine(kForm65Desc, c.Field, c.Comparison, c.Value, c.Connective), c.Line);
  }
}

TEST_F(FilterForm, RowsGiveLinesInOrderAndAnEmptyRowNone) {
  Form65->Show();
  FillRow(0, u"Ár - 1", u">", u"1500", u"And");
  // Row 1 stays blank on purpose: the memo must close the gap and hold two lines, not three.
  FillRow(2, u"Megnevezés", u"<>", u"csavar", u"");
  Shot(*Form65, "form65");
  EXPECT_EQ(MemoLines(), (std::vector<std::u16string>{u"ARA > 1500 And", u"MEGNEV <> 'csavar' "}));

  // Text typed into the memo is replaced as soon as a row control is
  // entered or left again.
  user::Type(*Form65->Memo1, u"zzz");
  Form65->ComboBoxes[0]->SetFocus();
  Form65->Memo1->SetFocus();
  EXPECT_EQ(MemoLines(), (std::vector<std::u16string>{u"ARA > 1500 And", u"MEGNEV <> 'csavar' "}));
}

TEST_F(FilterForm, ResetEmptiesTheRowsAndTheMemoButKeepsTheTablesFilter) {
  AddFourProducts();
  Form65->Show();
  FillRow(0, u"Ár - 1", u">", u"1500", u"");
  // The filter is applied switched on first, so that the reset has a live filter it could wrongly
  // remove.
  user::Check(*Form65->RadioButton1);
  user::Click(*Form65->BitBtn2);
  ASSERT_TRUE(Products().Filtered());

  user::Click(*Form65->BitBtn3);
  // Goes through the controls of all rows, not just the filled one.
  for (TComboBox* combo : Form65->ComboBoxes) EXPECT_EQ(combo->Text(), u"");
  for (TEdit* edit : Form65->Edits) EXPECT_EQ(edit->Text(), u"");
  EXPECT_TRUE(MemoLines().empty());
  // The reset puts the choice back to "off" but does not apply it: the table stays filtered until
  // BitBtn2 is clicked.
  EXPECT_TRUE(Form65->RadioButton2->Checked());
  EXPECT_TRUE(Products().Filtered());
  // The memo line ends with a space, "ARA > 1500 ", but the stored filter does not: applying trims
  // the text.
  EXPECT_EQ(Products().Filter(), "ARA > 1500");
}

TEST_F(FilterForm, ShowingTellsWhetherTheTableIsFiltered) {
  AddFourProducts();
  // The check runs inside the script, while the dialog is modal, because ShowModal returns only
  // after the dialog has gone.
  scripts_.When(*Form65, [](TForm&) { EXPECT_EQ(Form65->Label2->Caption(), u"Kikapcsolva"); });
  user::ShowModal(*Form65);
  // With an empty filter text and the flag on, the label must say on: it follows Filtered, not
  // whether there is a condition.
  Products().SetFilter("");
  Products().SetFiltered(true);
  scripts_.When(*Form65, [](TForm&) { EXPECT_EQ(Form65->Label2->Caption(), u"Bekapcsolva"); });
  user::ShowModal(*Form65);
  EXPECT_TRUE(scripts_.Unscripted().empty());
}

TEST_F(FilterForm, OffStoresAnyTextWithoutAMessageAndTheFullCount) {
  AddFourProducts();
  Form40->Show();
  Form65->Show();
  // The trailing "And" leaves the condition unfinished. With the filter off it is stored as typed,
  // and nothing is checked or reported.
  FillRow(0, u"Ár - 1", u">", u"1500", u"And");
  user::Click(*Form65->BitBtn2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Products().Filtered());
  EXPECT_EQ(Products().Filter(), "ARA > 1500 And");
  EXPECT_EQ(Form65->Label2->Caption(), u"Kikapcsolva");
  // No record is hidden, so Form40 gets the count of all four products.
  EXPECT_EQ(Form40->Label2->Caption(), u"4");
  EXPECT_TRUE(Form65->Showing());
}

TEST_F(FilterForm, OnWithNoRowsShowsEveryRecord) {
  AddFourProducts();
  Form41->Show();
  Form65->Show();
  // An empty condition with the filter on lets every record through, so the count stays 4 although
  // the label reads on.
  user::Check(*Form65->RadioButton1);
  user::Click(*Form65->BitBtn2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Products().Filtered());
  EXPECT_EQ(Products().Filter(), "");
  EXPECT_EQ(Form65->Label2->Caption(), u"Bekapcsolva");
  EXPECT_EQ(Form41->Label2->Caption(), u"4");
}

TEST_F(FilterForm, OnlyShowingWindowsGetTheCount) {
  AddFourProducts();
  // Form40 is never shown here, so the placeholder must survive the apply.
  Form40->Label2->SetCaption(u"-");
  Form41->Show();
  // Set after Show, because showing the window writes the count itself; a "4" found later can then
  // only come from the apply.
  Form41->Label2->SetCaption(u"-");
  Form65->Show();
  user::Click(*Form65->BitBtn2);
  EXPECT_EQ(Form40->Label2->Caption(), u"-");
  EXPECT_EQ(Form41->Label2->Caption(), u"4");
}

TEST_F(FilterForm, EachDialogListsItsTablesFieldsAndQuotesAllButNumbers) {
  struct Case {
    TFilterForm* Dialog;
    std::u16string_view Caption;
    TVazTable* Table;
    int Fields;
    std::u16string_view Number;  // a caption of a numeric field
    std::u16string_view Text;    // a caption of a quoted field
    std::u16string_view NumberLine, TextLine;
  };
  const Case cases[] = {
      {Form65, u"Termék / szolgáltatás adatok szűrése:", module_->tbl_T_Termek, 13, u"ÁFA - %", u"Kalk. dátuma",
       u"AFASZ = 5 ", u"KALKDAT = '5' "},
      {Form66, u"Anyag - alkatrész adatok szűrése:", module_->tbl_Anyag_Alk, 9, u"Egységár", u"Anyag / Alkatr.",
       u"EGYSAR = 5 ", u"APA = '5' "},
      {Form67, u"Egyéb önköltség összetevő adatok szűrése:", module_->tbl_E_Onkolts, 5, u"Egységár",
       u"Menny. egység", u"EGYSAR = 5 ", u"MEEGYS = '5' "},
      {Form68, u"Jövedelem összetevő adatok szűrése:", module_->tbl_Jov_ossz, 6, u"Önköltség - %", u"Azonosító",
       u"ONKSZAZ = 5 ", u"AZON = '5' "},
      {Form69, u"Kalkulációs adatok szűrése:", module_->tbl_Kalk, 14, u"Össz. jöv. összetev.", u"Egyéb - A",
       u"OJOVOSSZ = 5 ", u"TEA = '5' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.Dialog->Name()));
    EXPECT_EQ(c.Dialog->Caption(), c.Caption);
    EXPECT_EQ(&c.Dialog->Table(), c.Table);
    // Index 0 and 6 are the field lists of the first and third row, 1 is the first row's
    // comparison list and 8 the third row's connective list. Sampling different rows shows that
    // the lists are not filled for the first row alone.
    EXPECT_EQ(c.Dialog->ComboBoxes[0]->Items().Count(), c.Fields);
    EXPECT_EQ(c.Dialog->ComboBoxes[6]->Items().Count(), c.Fields);
    EXPECT_EQ(c.Dialog->ComboBoxes[1]->Items().Count(), 6);
    EXPECT_EQ(c.Dialog->ComboBoxes[8]->Items().Count(), 3);
    EXPECT_EQ(c.Dialog->RadioButton2->Checked(), true);
    c.Dialog->Show();
    // The same value 5 is typed for both fields, so the quotes in the second line can only come
    // from the field's type: "AFASZ = 5 " against "KALKDAT = '5' ".
    for (const auto& [caption, line] : {std::pair{c.Number, c.NumberLine}, std::pair{c.Text, c.TextLine}}) {
      user::Type(*c.Dialog->ComboBoxes[0], caption);
      user::Type(*c.Dialog->ComboBoxes[1], u"=");
      user::Type(*c.Dialog->Edits[0], u"5");
      c.Dialog->Memo1->SetFocus();
      EXPECT_EQ(c.Dialog->Memo1->Lines().Count(), 1);
      EXPECT_EQ(c.Dialog->Memo1->Lines()[0], line);
      // Empties the row and the memo, so the next pass again expects exactly one line.
      user::Click(*c.Dialog->BitBtn3);
    }
    c.Dialog->Close();
  }
}

}  // namespace
}  // namespace app
