// The modify, delete and view windows of the master tables, driven as a
// user drives them.
#include "app/windows/masterdata/record_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <unistd.h>

#include <cstdio>

#include "app/windows/main/main_form.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/support/child_process.h"
#include "tests/app/windows/masterdata/masterdata_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = masterdata_texts;
using plat::dataset::dsBrowse;
using plat::dataset::dsEdit;

using testing::S;

// Opens TRecordForm with different descriptions over the module's tables and works it through its
// edits and navigator. Typing puts the table into dsEdit; Post then stores, asks or refuses, and a
// test reads the outcome from the dataset state, the messages and the stored fields. Later tests
// add a second process that writes the same table, to see what Refresh and the start of an edit
// bring in. SetUp leaves two products, P1 and P2, with P1 current.
class RecordForm : public testing::MasterDataTest {
 protected:
  void SetUp() override {
    MasterDataTest::SetUp();
    TVazTable& products = *module_->tbl_T_Termek;
    for (const char* number : {"P1", "P2"}) {
      products.Append();
      products.FieldByName("CIKKSZ")->SetAsString(number);
      products.FieldByName("MEGNEV")->SetAsString(std::string("Név ") + number);
      products.FieldByName("MEEGYS")->SetAsString("db");
      products.FieldByName("AFASZ")->SetAsInteger(27);
      products.Post();
    }
    AddRows(*module_->tbl_T_Term_Me, "MEEGYS", {"db"});
    // The windows show the table's current record, and the tests count on that being P1.
    products.First();
  }
  void TearDown() override {
    form_.reset();
    main_.reset();
    Application->OnException = nullptr;
    MasterDataTest::TearDown();
  }
  // Builds the new window before letting go of a previous one, so tests that open several in a
  // loop reset form_ at the end of each round.
  TRecordForm& Open(const TRecordFormDesc& desc) {
    form_ = std::make_unique<TRecordForm>(desc);
    form_->Show();
    return *form_;
  }
  // Finds an edit of the open window by its control name. The result is dereferenced at once, so a
  // form must be open and the name must be that of a TDBEdit.
  TDBEdit& Edit(std::u16string_view name) { return *form_->ControlAs<TDBEdit>(name); }
  TVazTable& Products() { return *module_->tbl_T_Termek; }

  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TRecordForm> form_;
};

TEST_F(RecordForm, AChangedNumberAsksAndNoKeepsTheEdit) {
  Open(kForm8Desc);
  EXPECT_EQ(form_->Label2->Caption(), u"2");
  EXPECT_EQ(Edit(u"DBEdit1").Text(), u"P1");
  user::Type(Edit(u"DBEdit1"), u"X");
  EXPECT_EQ(Products().State(), dsEdit);
  // Answers are queued before the press because the box comes up during it. No must leave the
  // record in dsEdit with the typed text.
  messages_.Answer(IDNO);
  user::Press(*form_->Navigator, nbPost);
  ASSERT_EQ(Messages(), std::vector<std::u16string>{S(tx::kArticleChanged)});
  EXPECT_EQ(Products().State(), dsEdit);

  // Moving and closing are refused while the record is edited.
  messages_.Clear();
  // Next and closing the window each give their own message, hence two equal texts in the log.
  user::Press(*form_->Navigator, nbNext);
  user::CloseWindow(*form_);
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{S(tx::kBeingEdited), S(tx::kBeingEdited)}));
  EXPECT_TRUE(form_->Showing());
  EXPECT_EQ(Products().State(), dsEdit);

  // Cancel puts the stored values back; Yes stores the change.
  user::Press(*form_->Navigator, nbCancel);
  EXPECT_EQ(Products().FieldByName("CIKKSZ")->AsString(), "P1");
  user::Type(Edit(u"DBEdit1"), u"X");
  messages_.Clear();
  messages_.Answer(IDYES);
  user::Press(*form_->Navigator, nbPost);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kArticleChanged)});
  EXPECT_EQ(Products().State(), dsBrowse);
  EXPECT_EQ(TableRecordCount(Products()), 2);
  // The typed X joins the old text at the caret, so the number is compared with what the edit
  // shows and not with a fixed text.
  EXPECT_NE(Products().FieldByName("CIKKSZ")->AsString(), "P1");
  EXPECT_EQ(plat::os::Utf8ToUtf16(Products().FieldByName("CIKKSZ")->AsString()), Edit(u"DBEdit1").Text());
}

TEST_F(RecordForm, ANumberAnotherProductHoldsIsRefusedAndTheEditStays) {
  Open(kForm8Desc);
  Edit(u"DBEdit1").SetFocus();
  // With everything selected the typing replaces P1; otherwise P2 would be added to it and the
  // number would not be a duplicate.
  Edit(u"DBEdit1").SelectAll();
  user::Type(Edit(u"DBEdit1"), u"P2");
  ASSERT_EQ(Edit(u"DBEdit1").Text(), u"P2");
  user::Press(*form_->Navigator, nbPost);
  // The duplicate is refused outright: the question about a changed number must not appear in the
  // log as well.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kProductNumberExists)});
  EXPECT_EQ(Products().State(), dsEdit);
  user::Press(*form_->Navigator, nbCancel);
  EXPECT_EQ(Column(Products(), "CIKKSZ"), (std::vector<std::string>{"P1", "P2"}));
}

TEST_F(RecordForm, AnEmptiedNameIsRefusedAndAChangedNameAsks) {
  Open(kForm8Desc);
  Edit(u"DBEdit3").SetFocus();
  Edit(u"DBEdit3").SelectAll();
  // Character 8 is Backspace, which deletes the selected text and leaves the name empty.
  user::PressKey(Edit(u"DBEdit3"), char16_t{8});
  user::Press(*form_->Navigator, nbPost);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNoName)});
  EXPECT_EQ(Products().State(), dsEdit);

  messages_.Clear();
  user::Type(Edit(u"DBEdit3"), u"Új név");
  messages_.Answer(IDNO);
  user::Press(*form_->Navigator, nbPost);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNameChanged)});
  EXPECT_EQ(Products().State(), dsEdit);
  // No kept the edit open, so the same Post can be pressed again, this time with Yes, without
  // retyping the name.
  messages_.Answer(IDYES);
  user::Press(*form_->Navigator, nbPost);
  EXPECT_EQ(Products().State(), dsBrowse);
  EXPECT_EQ(Products().FieldByName("MEGNEV")->AsString(), "Új név");
}

TEST_F(RecordForm, NumbersTheFieldRefusesAreReportedByTheApplicationHandler) {
  // Form10 works on materials, and SetUp stores only products, so one record is needed to edit.
  AddRows(*module_->tbl_Anyag_Alk, "CIKKSZ", {"A1"});
  main_ = std::make_unique<TForm1>();
  // The errors are expected as boxes from the application's handler, so the main form is created
  // and its OnCreate run first. TearDown clears the handler again.
  main_->OnCreate(main_.get());
  struct Case {
    const TRecordFormDesc* desc;
    std::u16string_view edit, typed, message;
  } cases[] = {
      {&kForm8Desc, u"DBEdit10", u"x", u"Hibás az ÁFA mértéke !!!"},
      {&kForm10Desc, u"DBEdit6", u"abc", u"Hibás az egységár !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.edit));
    messages_.Clear();
    Open(*c.desc);
    TDBEdit& edit = Edit(c.edit);
    edit.SetFocus();
    edit.SelectAll();
    user::Type(edit, c.typed);
    // Enter tries to leave the edit, and the text is refused as a number at that moment. There
    // must be one message and the focus must stay where it was.
    user::PressEnter(edit);
    ASSERT_EQ(Messages(), std::vector<std::u16string>{S(c.message)});
    EXPECT_EQ(messages_.Last().Caption, u"Hiba történt:");
    EXPECT_EQ(form_->ActiveControl(), &edit);
    // The table belongs to the module and outlives the window, so the edit is cancelled before the
    // next case opens.
    user::Press(*form_->Navigator, nbCancel);
    form_.reset();
  }
}

TEST_F(RecordForm, DeleteWindowAsksThroughTheDataModuleAndWritesTheCount) {
  Open(kForm9Desc);
  // The label is handed to the data module, which writes the new count after a delete.
  module_->CountLabels.Form9 = form_->Label2;
  EXPECT_FALSE(form_->Navigator->ButtonVisible(nbPost));
  EXPECT_TRUE(Edit(u"DBEdit1").ReadOnly());
  messages_.Answer(IDNO);
  user::Press(*form_->Navigator, nbDelete);
  EXPECT_EQ(TableRecordCount(Products()), 2);
  messages_.Answer(IDYES);
  user::Press(*form_->Navigator, nbDelete);
  // The log is not cleared between the two presses, so it holds the question twice: once answered
  // with No, once with Yes.
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"Biztosan törölhető ?", u"Biztosan törölhető ?"}));
  EXPECT_EQ(TableRecordCount(Products()), 1);
  EXPECT_EQ(form_->Label2->Caption(), u"1");
  // The form is destroyed in TearDown, so the module must not keep a pointer to its label.
  module_->CountLabels.Form9 = nullptr;
}

// The prices and unit prices stand right in their edits, as numbers do;
// texts stand left.
TEST_F(RecordForm, PricesStandRightInTheModifyAndViewWindows) {
  // SetUp left P1 current, so the prices go into P1. First is called after the post to make sure
  // the windows open on it.
  Products().Edit();
  Products().FieldByName("ARA")->SetAsFloat(4500.5);
  Products().FieldByName("ARB")->SetAsFloat(12);
  Products().FieldByName("ARC")->SetAsFloat(1234567.25);
  Products().Post();
  Products().First();
  TVazTable& materials = *module_->tbl_Anyag_Alk;
  materials.Append();
  materials.FieldByName("CIKKSZ")->SetAsString("A1");
  materials.FieldByName("MEGNEV")->SetAsString("Lemez");
  materials.FieldByName("EGYSAR")->SetAsFloat(4500.5);
  materials.Post();
  TVazTable& others = *module_->tbl_E_Onkolts;
  others.Append();
  others.FieldByName("AZON")->SetAsString("E1");
  others.FieldByName("EGYSAR")->SetAsFloat(75);
  others.Post();
  // For each window, the edits that hold numbers and a few that hold text. The text edits show
  // that the right alignment is not simply given to every edit.
  const struct {
    const TRecordFormDesc* desc;
    std::vector<const char16_t*> right;
    std::vector<const char16_t*> left;
  } cases[] = {
      {&kForm8Desc, {u"DBEdit6", u"DBEdit7", u"DBEdit8", u"DBEdit10"}, {u"DBEdit1", u"DBEdit3", u"DBEdit9"}},
      {&kForm10Desc, {u"DBEdit6"}, {u"DBEdit1", u"DBEdit3"}},
      {&kForm17Desc, {u"DBEdit6"}, {u"DBEdit1"}},
      {&kForm20Desc, {u"DBEdit5"}, {u"DBEdit1", u"DBEdit6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(c.desc->Name));
    Open(*c.desc);
    Shot(*form_, plat::os::Utf16ToUtf8(c.desc->Name) + "_prices");
    for (const char16_t* name : c.right) {
      auto* line = qobject_cast<QLineEdit*>(Edit(name).Widget());
      ASSERT_NE(line, nullptr);
      // The alignment value also carries a vertical flag, so only its horizontal part is compared.
      EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << plat::os::Utf16ToUtf8(name);
    }
    for (const char16_t* name : c.left) {
      auto* line = qobject_cast<QLineEdit*>(Edit(name).Widget());
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << plat::os::Utf16ToUtf8(name);
    }
    // Only Form8 shows the product's ARA in DBEdit6: the stored 4500.5 must appear with a decimal
    // comma.
    if (c.desc == &kForm8Desc) {
      EXPECT_EQ(Edit(u"DBEdit6").Text(), u"4500,5");
    }
    form_.reset();
  }
}

// The windows beside another copy that writes the table named kTable.
template <const char* kTable>
class RecordFormBeside : public RecordForm {
 protected:
  // Runs before SetUp, which starts the other process for this table. That process stores a new
  // record by setting CIKKSZ alone.
  RecordFormBeside() {
    other_table_ = kTable;
    other_field_ = "CIKKSZ";
  }
};
// Named arrays because a string literal cannot be a template argument; a constexpr array at
// namespace scope can.
constexpr char kMaterialTable[] = "Anyag_Alk";
constexpr char kProductTable[] = "T_Termek";
using RecordFormBesideAnotherCopy = RecordFormBeside<kMaterialTable>;
using RecordFormBesideAnotherEditor = RecordFormBeside<kProductTable>;

TEST_F(RecordFormBesideAnotherCopy, RefreshShowsWhatAnotherCopyStored) {
  ASSERT_TRUE(other_->Opened());
  TVazTable& materials = *module_->tbl_Anyag_Alk;
  int stored = 0;
  for (const TRecordFormDesc* desc : {&kForm10Desc, &kForm11Desc, &kForm17Desc}) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(desc->Name));
    Open(*desc);
    Shot(*form_, plat::os::Utf16ToUtf8(desc->Name));
    // The count carries over from window to window, as all three use one table: Form10 opens on 0
    // and refreshes to 1, Form11 goes from 1 to 2, Form17 from 2 to 3.
    EXPECT_EQ(form_->Label2->Caption(), plat::os::Utf8ToUtf16(std::to_string(stored)));
    ASSERT_TRUE(other_->Store("B" + std::to_string(++stored)));
    user::Press(*form_->Navigator, nbRefresh);
    EXPECT_EQ(form_->Label2->Caption(), plat::os::Utf8ToUtf16(std::to_string(stored)));
    EXPECT_EQ(TableRecordCount(materials), stored);
    form_.reset();
  }
}

// The first key typed into a field puts the record into editing, which
// reads it afresh: what another copy stored meanwhile shows in the other
// fields, while the field being typed into keeps its text, caret and
// selection, and what the user typed there is what the record stores.
TEST_F(RecordFormBesideAnotherEditor, TypingKeepsItsTextWhenAnotherCopyChangedTheRecord) {
  ASSERT_TRUE(other_->Opened());
  // Each case starts from the name Név P1. Caret 3 stands just after Név, so X gives NévX P1. In
  // the second case the other copy has stored Szék, but XY still goes into the old text, and the
  // second key shows that the caret survived the fresh read. In the third the selection must
  // survive too, so that Ágy replaces everything.
  const struct {
    const char* changed_field;
    const char* other_value;
    int caret;         // where the caret stands, or -1 for the whole text selected
    const char16_t* typed;
    const char16_t* shown;
  } cases[] = {
      {"EA", "Másik copy", 3, u"X", u"NévX P1"},
      {"MEGNEV", "Szék", 3, u"XY", u"NévXY P1"},
      {"MEGNEV", "Pad", -1, u"Ágy", u"Ágy"},
  };
  Open(kForm8Desc);
  TDBEdit& name = Edit(u"DBEdit3");
  auto* line = qobject_cast<QLineEdit*>(name.Widget());
  ASSERT_NE(line, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed_field);
    Products().First();
    ASSERT_EQ(name.Text(), u"Név P1");
    // Stored before the first key and without a refresh here, so the window still shows the old
    // record and the start of the edit is what meets the change.
    ASSERT_TRUE(other_->Change("P1", c.changed_field, c.other_value));
    name.SetFocus();
    if (c.caret < 0) {
      name.SelectAll();
    } else {
      line->setCursorPosition(c.caret);
    }
    user::Type(name, c.typed);
    EXPECT_EQ(Products().State(), dsEdit);
    EXPECT_EQ(name.Text(), c.shown);
    // The field not being typed into must show the other copy's value as soon as the edit has
    // begun.
    if (std::string(c.changed_field) == "EA") {
      EXPECT_EQ(Edit(u"DBEdit4").Text(), u"Másik copy");
    }
    messages_.Answer(IDYES);  // the changed name is meant
    user::Press(*form_->Navigator, nbPost);
    EXPECT_EQ(Products().State(), dsBrowse);
    EXPECT_EQ(plat::os::Utf8ToUtf16(Products().FieldByName("MEGNEV")->AsString()), c.shown);
    // The name goes back for the next case.
    ASSERT_TRUE(other_->Change("P1", "MEGNEV", "Név P1"));
    // Brings the name just put back by the other process into this window; the check at the top of
    // the next round needs it.
    user::Press(*form_->Navigator, nbRefresh);
    messages_.Clear();
  }
  // The value from the first case is still there after two more posts, so storing a changed name
  // did not write back an old EA.
  EXPECT_EQ(Products().FieldByName("EA")->AsString(), "Másik copy");

  // The description memo keeps its text the same way.
  ASSERT_TRUE(other_->Change("P1", "LEIR", "Másik leírás"));
  TDBMemo& memo = *form_->ControlAs<TDBMemo>(u"DBMemo1");
  // The memo still shows the empty text although the other copy has stored a description. Typing
  // then keeps Új alone, and the post replaces the other copy's text with it.
  ASSERT_EQ(memo.Text(), u"");
  user::Type(memo, u"Új");
  EXPECT_EQ(memo.Text(), u"Új");
  user::Press(*form_->Navigator, nbPost);
  EXPECT_EQ(Products().FieldByName("LEIR")->AsString(), "Új");
}

}  // namespace
}  // namespace app
