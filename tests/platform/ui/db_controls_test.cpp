// Data-aware field controls: typing puts the dataset into edit mode, the
// value goes into the field on exit and post, refused values are reported
// with the control as sender and keep the focus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/dataset/exceptions.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/test_hooks.h"
#include "tests/platform/ui/db_fixture.h"

namespace plat::ui {
namespace {

class DBControlsTest : public DataControlsTest {
 protected:
  template <typename C>
  C* Make(const std::string& field, int top) {
    auto* control = new C(&form);
    control->SetBounds(10, top, 200, 24);
    control->SetDataSource(&source);
    control->SetDataField(field);
    return control;
  }
};

TEST_F(DBControlsTest, TypingIntoAnEditStartsEditingAndExitWritesTheField) {
  Fill(3);
  table->Open();
  auto* name = Make<TDBEdit>("NAME", 10);
  auto* price = Make<TDBEdit>("PRICE", 40);
  form.Show();
  EXPECT_EQ(name->Text(), u"P1");
  EXPECT_EQ(price->Text(), u"1,5");
  int edits = 0;
  table->BeforeEdit = [&](ds::TDataSet*) { ++edits; };
  user::Type(*name, u"x");
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(table->State(), ds::dsEdit);
  EXPECT_EQ(name->Text(), u"P1x");
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"P1");  // not yet written
  user::Type(*price, u"5");
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"P1x");  // written on exit
  table->Post();
  EXPECT_EQ(StoredName(0), u"P1x");
  EXPECT_DOUBLE_EQ(table->FieldByName("PRICE")->AsFloat(), 1.55);

  // Moving shows the next record; Escape drops what was typed.
  table->Next();
  EXPECT_EQ(name->Text(), u"P2");
  user::Type(*name, u"yy");
  user::PressKey(*name, 27);
  EXPECT_EQ(name->Text(), u"P2");
  EXPECT_TRUE(errors.empty());
}

// An edit stands its text as its field does: numbers right, texts left, and
// what a field is set to; the edit follows its field when bound to another.
TEST_F(DBControlsTest, AnEditAlignsItsTextAsItsFieldDoes) {
  Fill(2);
  table->Open();
  table->FieldByName("ID")->SetAlignment(ds::taCenter);
  auto* edit = Make<TDBEdit>("NAME", 10);
  form.Show();
  auto* line = qobject_cast<QLineEdit*>(edit->Widget());
  ASSERT_NE(line, nullptr);
  const struct {
    const char* field;
    TAlignment alignment;
    Qt::Alignment qt;
  } cases[] = {
      {"PRICE", taRightJustify, Qt::AlignRight},
      {"NAME", taLeftJustify, Qt::AlignLeft},
      {"ID", taCenter, Qt::AlignHCenter},
      {"NOSUCH", taLeftJustify, Qt::AlignLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    edit->SetDataField(c.field);
    EXPECT_EQ(edit->Alignment(), c.alignment);
    EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, c.qt);
  }
  // Typing and moving keep the number where it stands.
  edit->SetDataField("PRICE");
  user::Type(*edit, u"5");
  table->Post();
  table->Next();
  EXPECT_EQ(edit->Text(), u"3");
  EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  // Closing the dataset leaves no field: the edit stands left again.
  table->Close();
  EXPECT_EQ(edit->Alignment(), taLeftJustify);
}

TEST_F(DBControlsTest, RefusedTextGoesToTheHandlerWithTheEditAsSenderAndKeepsTheFocus) {
  Fill(3);
  table->Open();
  auto* id = Make<TDBEdit>("ID", 10);
  id->SetName(u"DBEdit10");
  auto* button = new TBitBtn(&form);
  button->SetBounds(10, 100, 80, 24);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  user::Type(*id, u"a");
  user::Click(*button);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sender, id);
  EXPECT_EQ(errors[0].text, "'1a' is not a valid integer value for field 'ID'");
  EXPECT_TRUE(id->Focused());
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(table->State(), ds::dsEdit);
  EXPECT_EQ(id->Text(), u"1a");

  // A post asked for by a navigator (whose buttons take no focus) meets the
  // same refusal: reported once, with the edit, and the record stays edited.
  auto* navigator = new TDBNavigator(&form);
  navigator->SetBounds(10, 200, 240, 25);
  navigator->SetDataSource(&source);
  user::Press(*navigator, nbPost);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].sender, id);
  EXPECT_EQ(table->State(), ds::dsEdit);

  // The refused text is left selected: the correction types over it.
  user::Type(*id, u"17");
  user::Click(*button);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 17);
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(DBControlsTest, RefusedEditOrReadOnlyControlLeavesTheRecordAlone) {
  Fill(2);
  table->Open();
  auto* name = Make<TDBEdit>("NAME", 10);
  auto* active = Make<TDBCheckBox>("ACTIVE", 40);
  auto* memo = Make<TDBMemo>("LEIR", 70);
  form.Show();
  TScriptedMessages messages;
  table->BeforeEdit = [](ds::TDataSet*) { ds::Abort(); };  // a declined retry question
  user::Type(*name, u"x");
  user::Click(*active);
  user::Type(*memo, u"x");
  EXPECT_EQ(name->Text(), u"P1");
  EXPECT_TRUE(active->Checked());
  EXPECT_EQ(memo->Text(), u"leírás");
  EXPECT_EQ(table->State(), ds::dsBrowse);
  EXPECT_TRUE(messages.Log().empty());
  EXPECT_TRUE(errors.empty());

  int edits = 0;
  table->BeforeEdit = [&](ds::TDataSet*) { ++edits; };
  name->SetReadOnly(true);
  active->SetReadOnly(true);
  memo->SetReadOnly(true);
  user::Type(*name, u"x");
  user::Click(*active);
  user::Type(*memo, u"x");
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(name->Text(), u"P1");
  EXPECT_TRUE(active->Checked());
}

TEST_F(DBControlsTest, CheckBoxAndMemoWriteTheirValuesOnPost) {
  Fill(2);
  table->Open();
  auto* active = Make<TDBCheckBox>("ACTIVE", 10);
  active->SetCaption(u"Anyag / Alkatr.:");
  auto* memo = Make<TDBMemo>("LEIR", 40);
  form.Show();
  EXPECT_TRUE(active->Checked());
  user::Click(*active);
  EXPECT_EQ(table->State(), ds::dsEdit);
  user::Type(*memo, u"ő ");  // the caret stands at the start
  table->Post();
  EXPECT_FALSE(table->FieldByName("ACTIVE")->AsBoolean());
  EXPECT_EQ(table->FieldByName("LEIR")->AsWideString(), u"ő leírás");
  table->Next();
  EXPECT_FALSE(active->Checked());  // id 2 is even
  EXPECT_EQ(memo->Text(), u"leírás");
}

TEST_F(DBControlsTest, DBTextShowsTheDisplayTextOfTheCurrentRecord) {
  Fill(3);
  table->Open();
  auto* price = Make<TDBText>("PRICE", 10);
  auto* active = Make<TDBText>("ACTIVE", 40);
  auto* missing = Make<TDBText>("KALKDAT", 70);
  form.Show();
  EXPECT_EQ(price->Caption(), u"1,5");
  EXPECT_EQ(active->Caption(), u"True");
  EXPECT_EQ(missing->Caption(), u"");
  table->Next();
  EXPECT_EQ(price->Caption(), u"3");
  EXPECT_EQ(active->Caption(), u"False");
  table->Edit();
  table->FieldByName("PRICE")->SetAsFloat(0.25);
  EXPECT_EQ(price->Caption(), u"0,25");
  table->Post();

  // An edit whose field the table lacks shows nothing and edits nothing.
  auto* edit = Make<TDBEdit>("KALKDAT", 100);
  user::Type(*edit, u"2024");
  EXPECT_EQ(edit->Text(), u"");
  EXPECT_EQ(table->State(), ds::dsBrowse);
  table->Close();
  EXPECT_EQ(price->Caption(), u"");
}

class DBLookupTest : public DBControlsTest {
 protected:
  DBLookupTest() {
    units = std::make_unique<testsupport::TMemoryDataSet>();
    units->AddColumn("MEEGYS", ds::ftWideString, 10);
    units->SetRows({{ds::Variant(u"db")}, {ds::Variant(u"kg")}, {ds::Variant(u"óra")}});
    unit_source.SetDataSet(units.get());
  }
  ~DBLookupTest() override { unit_source.SetDataSet(nullptr); }
  TDBLookupComboBox* MakeBox() {
    auto* box = Make<TDBLookupComboBox>("NAME", 10);
    box->SetListSource(&unit_source);
    box->SetKeyField("MEEGYS");
    box->SetListField("MEEGYS");
    return box;
  }
  std::unique_ptr<testsupport::TMemoryDataSet> units;
  ds::TDataSource unit_source;
};

TEST_F(DBLookupTest, OffersTheListValuesAndWritesTheChosenOne) {
  Fill(2);
  table->Open();
  units->Open();
  TDBLookupComboBox* box = MakeBox();
  form.Show();
  EXPECT_EQ(box->Items(), (std::vector<std::u16string>{u"db", u"kg", u"óra"}));
  EXPECT_EQ(box->Text(), u"");  // "P1" is no unit
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  user::Choose(*box, u"óra");
  EXPECT_EQ(table->State(), ds::dsEdit);
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"óra");
  EXPECT_EQ(box->Text(), u"óra");
  EXPECT_EQ(clicks, 1);
  table->Post();
  EXPECT_EQ(StoredName(0), u"óra");
  EXPECT_EQ(units->FieldByName("MEEGYS")->AsWideString(), u"db");  // the list stays where it was

  // A value added to the list is offered from then on.
  units->AppendRecord({ds::Variant(u"m2")});
  EXPECT_EQ(box->Items().size(), 4u);
  table->Next();
  EXPECT_EQ(box->Text(), u"");

  // The arrow keys pick the next entry, as in the list.
  user::Choose(*box, u"db");
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(box->Widget(), &down);
  EXPECT_EQ(table->FieldByName("NAME")->AsWideString(), u"kg");
  table->Cancel();

  // Read-only: choosing writes nothing.
  box->SetReadOnly(true);
  user::Choose(*box, u"kg");
  EXPECT_EQ(table->State(), ds::dsBrowse);
  EXPECT_EQ(StoredName(1), u"P2");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace plat::ui
