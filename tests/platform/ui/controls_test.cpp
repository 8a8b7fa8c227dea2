/*
 * Drives the platform's edits, masks, buttons, lists, memo, menus, timer, file dialogs and labels
 * on one form and checks their text, focus and event counts. Input arrives either through the user
 * hooks or as Qt events sent straight to a control's widget, and most tests show the form before
 * sending it. Handlers are lambdas that count or record into locals of the test, which the
 * assertions read after each step. Texts and counters carry on from step to step, so most expected
 * values hold only in the order written.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/calendars.h"
#include "platform/ui/components.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/test_hooks.h"

namespace plat::ui {
namespace {

// Members are built in declaration order and destroyed in reverse, so the message and modal
// scripts exist before the form and outlast it. The form in turn outlives the test body, so
// handlers that refer to locals may run only while the body does.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { form.SetClientSize(600, 400); }

  TScriptedMessages messages;
  TModalScripts modal;
  TForm form;
};

TEST_F(ControlsTest, EditOnChangeRunsOnlyWhenTheTextDiffers) {
  auto* edit = new TEdit(&form);
  int changes = 0;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit);
    ++changes;
  };
  // A new edit is already empty, so setting the empty text is no change and the count stays at 0.
  edit->SetText(u"");
  EXPECT_EQ(changes, 0);
  edit->SetText(u"Csavar");
  EXPECT_EQ(changes, 1);
  edit->SetText(u"Csavar");
  EXPECT_EQ(changes, 1);
  edit->SetText(u"Csavar M6");
  EXPECT_EQ(changes, 2);
  // Typing changes once per keystroke.
  form.Show();
  // The letter lands after the text set by code, so the count goes from 2 to 3 and nothing already
  // there is replaced.
  user::Type(*edit, u"ő");
  EXPECT_EQ(edit->Text(), u"Csavar M6ő");
  EXPECT_EQ(changes, 3);
}

TEST_F(ControlsTest, KeyHandlersSeePastingAsAControlCharacter) {
  auto* edit = new TEdit(&form);
  std::u16string seen;
  // The key comes by reference: the handler can look at it and also take it away before the edit
  // acts on it.
  edit->OnKeyPress = [&](TObject*, char16_t& key) {
    seen.push_back(key);
    // Digits, the comma and Backspace (8) pass. Ctrl+V arrives as 22, which is none of these.
    const bool allowed = (key >= u'0' && key <= u'9') || key == u',' || key == 8;
    // Zero tells the edit to drop the key. For Ctrl+V that stops the whole paste, so the edit
    // stays empty.
    if (!allowed) key = 0;
  };
  form.Show();
  QApplication::clipboard()->setText(QStringLiteral("abc"));
  auto paste = [&] {
    // The event carries the text "\x16", character 22, as V is the 22nd letter. The handler gets
    // that value instead of the letter V.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCoreApplication::sendEvent(edit->Widget(), &press);
  };
  paste();
  EXPECT_EQ(edit->Text(), u"");
  // One character of value 22: the handler ran once, for the key, and not for the "abc" on the
  // clipboard.
  EXPECT_EQ(seen, std::u16string(1, 22));
  // With the handler gone the same key event pastes, which shows that the handler alone had
  // stopped it.
  edit->OnKeyPress = nullptr;
  paste();
  EXPECT_EQ(edit->Text(), u"abc");
}

TEST_F(ControlsTest, HooksTypeAnyTextAndPressKeysThatTypeNothing) {
  auto* edit = new TEdit(&form);
  edit->SetBounds(10, 10, 200, 21);
  auto* plain = new TMaskEdit(&form);
  plain->SetBounds(10, 40, 200, 21);
  auto* combo = new TComboBox(&form);
  combo->SetBounds(10, 70, 200, 21);
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  std::u16string keys;
  edit->OnKeyPress = [&](TObject*, char16_t& key) { keys.push_back(key); };
  form.Show();

  // Hungarian letters, and a character outside the basic plane typed as one.
  user::Type(*edit, u"tűrő \U0001F600");
  EXPECT_EQ(edit->Text(), u"tűrő \U0001F600");
  // Four letters, the space and the emoji make 6 changes. The emoji takes two UTF-16 units but
  // counts as one keystroke.
  EXPECT_EQ(changes, 6);
  // Caret keys and Delete work at the caret.
  user::PressKey(*edit, Qt::Key_Home);
  // Home puts the caret in front, so Delete removes the "t" and the "Ő" typed next takes its
  // place.
  user::PressKey(*edit, Qt::Key_Delete);
  user::Type(*edit, u"Ő");
  EXPECT_EQ(edit->Text(), u"Őűrő \U0001F600");
  // From the end, Left has to step over both units of the emoji at once. Backspace then removes
  // the space; a caret between the two units would break the character instead.
  user::PressKey(*edit, Qt::Key_End);
  user::PressKey(*edit, Qt::Key_Left);
  user::PressKey(*edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), u"Őűrő\U0001F600");
  // Ctrl+key reaches the key handler as its control character.
  keys.clear();
  user::PressKey(*edit, Qt::Key_A, Qt::ControlModifier);
  // Ctrl+A arrives as 1, counted from A as the first letter, just as Ctrl+V arrives as 22.
  EXPECT_EQ(keys, std::u16string(1, 1));
  // Enter and Tab move on in tab order; Shift+Tab back.
  user::PressKey(*edit, Qt::Key_Return);
  // None of the controls sets a tab order, so it follows creation: edit, plain, combo.
  EXPECT_EQ(form.ActiveControl(), plain);
  user::PressKey(*plain, Qt::Key_Tab);
  EXPECT_EQ(form.ActiveControl(), combo);
  // Qt reports Shift+Tab as the separate key Backtab with the Shift modifier, so the test sends
  // that pair.
  user::PressKey(*combo, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(form.ActiveControl(), plain);

  user::Type(*plain, u"őű");
  EXPECT_EQ(plain->Text(), u"őű");
  user::Type(*combo, u"űrmérték");
  EXPECT_EQ(combo->Text(), u"űrmérték");
}

TEST_F(ControlsTest, MaxLengthLimitsTypingButNotCode) {
  auto* edit = new TEdit(&form);
  edit->SetMaxLength(2);
  form.Show();
  // Of the four characters the first two fit the limit and the rest are dropped. The longer text
  // set by code below is kept whole.
  user::Type(*edit, u"ABCD");
  EXPECT_EQ(edit->Text(), u"AB");
  edit->SetText(u"hosszabb szöveg");
  EXPECT_EQ(edit->Text(), u"hosszabb szöveg");
  // Read-only edits take no typing but keep their place in the tab order.
  auto* read_only = new TEdit(&form);
  read_only->SetReadOnly(true);
  read_only->SetText(u"fix");
  // Nothing here sets the focus by hand: typing through the hook brings it to the edit, and being
  // read-only does not prevent that.
  user::Type(*read_only, u"x");
  EXPECT_EQ(read_only->Text(), u"fix");
  EXPECT_TRUE(read_only->Focused());
}

TEST_F(ControlsTest, MaskEditTypingKeepsThePlaces) {
  auto* quantity = new TMaskEdit(&form);
  // Nine places, a comma and two places. The last part of the mask is the character shown for a
  // blank place; EditText uses it, while Text gives a space there.
  quantity->SetEditMask(u"999999999,99;1;_");
  auto* date = new TMaskEdit(&form);
  date->SetEditMask(u"9999.99.99;1;_");
  form.Show();

  EXPECT_EQ(quantity->Text(), u"         ,  ");
  EXPECT_EQ(quantity->EditText(), u"_________,__");
  EXPECT_EQ(date->Text(), u"    .  .  ");

  // The number is the place to start at, counted from 1. "12" fills places 8 and 9, the comma is
  // place 10, so the decimals start at 11.
  user::TypeMask(*quantity, 8, u"12");
  user::TypeMask(*quantity, 11, u"50");
  EXPECT_EQ(quantity->Text(), u"       12,50");

  // Setting the empty text blanks the places but leaves the comma, so Text is never shorter than
  // the mask here.
  quantity->SetText(u"");
  EXPECT_EQ(quantity->Text(), u"         ,  ");
  user::TypeMask(*quantity, 1, u"2");
  EXPECT_EQ(quantity->EditText(), u"2________,__");
  // The digit is still shown at place 1, where it was typed, but Text already gives the number
  // right-aligned: eight blanks, then the 2.
  EXPECT_EQ(quantity->Text(), u"        2,  ");
  // Backspace blanks the place before the caret; letters are refused.
  user::PressKey(*quantity, 8);
  // The refused "x" does not use up a place, so the 7 still goes into place 1.
  user::TypeMask(*quantity, 1, u"x7");
  EXPECT_EQ(quantity->Text(), u"        7,  ");
  // A comma moves the digits to it.
  quantity->SetText(u"");
  // "4500" first fills places 1 to 4. The comma moves it to places 6 to 9, right before the comma,
  // and the 5 becomes the first decimal at place 11.
  user::TypeMask(*quantity, 1, u"4500,5");
  EXPECT_EQ(quantity->EditText(), u"_____4500,5_");
  EXPECT_EQ(quantity->Text(), u"     4500,5 ");

  // Eight digits fill the date: the caret passes over the dots by itself, so they need not be
  // typed.
  user::TypeMask(*date, 1, u"20240105");
  EXPECT_EQ(date->Text(), u"2024.01.05");
  date->SetReadOnly(true);
  user::TypeMask(*date, 1, u"1999");
  EXPECT_EQ(date->Text(), u"2024.01.05");
}

// A number box shows its number one way once it is left, however it was
// typed: the integer digits right before the comma (or the end), the
// decimals after it. Other masks keep their places as typed.
TEST_F(ControlsTest, MaskEditNumbersStandRightAlignedOnceLeft) {
  // The second edit gives the focus somewhere to go, since the box lines up its number only when
  // it is left.
  auto* box = new TMaskEdit(&form);
  auto* next = new TEdit(&form);
  form.Show();
  // Each row holds the mask, the typed text, then the expected EditText and Text. "12" moves to
  // places 5 and 6 of six; "000012,50" fills all places and keeps its zeros; the date mask has two
  // dots and leaves "2024" at the left.
  const struct {
    const char16_t* mask;
    const char16_t* typed;
    const char16_t* shown;
    const char16_t* text;
  } cases[] = {
      {u"999999,99;1;_", u"12", u"____12,__", u"    12,  "},
      {u"999999,99;1;_", u"1,5", u"_____1,5_", u"     1,5 "},
      {u"999999,99;1;_", u"000012,50", u"000012,50", u"000012,50"},
      {u"999999999;1; ", u"150", u"      150", u"      150"},
      {u"9999.99.99;1;_", u"2024", u"2024.__.__", u"2024.  .  "},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    // Every case reuses the one box, so the mask is set first and the text then cleared, which
    // keeps digits of the case before out of this one.
    box->SetEditMask(c.mask);
    box->SetText(u"");
    // Typing and leaving mean nothing without the focus, so a failure here ends the test.
    ASSERT_TRUE(box->SetFocus());
    user::TypeMask(*box, 1, c.typed);
    ASSERT_TRUE(next->SetFocus());
    EXPECT_EQ(box->EditText(), c.shown);
    EXPECT_EQ(box->Text(), c.text);
  }
}

// A click anywhere in an empty masked field starts typing at its first
// place; in a filled one the caret stays where it was clicked.
TEST_F(ControlsTest, MaskEditClickIntoEmptyFieldStartsAtTheFirstPlace) {
  auto* range = new TMaskEdit(&form);
  range->SetEditMask(u"999999999;1; ");
  range->SetBounds(10, 10, 200, 22);
  form.Show();
  // Sends a press and a release at half the field's height. The release names the left button as
  // its cause but reports no button as still held, as Qt does for a real click.
  auto click = [&](int x) {
    QWidget* widget = range->Widget();
    const QPointF at(x, 11);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
  };
  // 190 is close to the right edge of the 200 pixel wide field, so a caret at 0 cannot come from
  // the click position.
  click(190);
  EXPECT_EQ(range->SelStart(), 0);
  user::Type(*range, u"150");
  EXPECT_EQ(range->Text(), u"      150");
  click(190);
  // With digits in the field the same click puts the caret after the ninth and last place.
  EXPECT_EQ(range->SelStart(), 9);
}

TEST_F(ControlsTest, MaskEditWithBlankSpaceAndWithoutMask) {
  auto* time = new TMaskEdit(&form);
  // The blank character is a space here, so EditText and Text look the same.
  time->SetEditMask(u"99:99;1; ");
  EXPECT_EQ(time->EditText(), u"  :  ");
  time->SetText(u"08:30");
  EXPECT_EQ(time->Text(), u"08:30");
  auto* plain = new TMaskEdit(&form);
  // Without a mask the length limit holds for typing as in a plain edit.
  plain->SetMaxLength(3);
  form.Show();
  user::Type(*plain, u"12345");
  EXPECT_EQ(plain->Text(), u"123");
}

TEST_F(ControlsTest, RadioButtonsExcludeEachOtherAndCheckingByCodeClicks) {
  auto* group = new TGroupBox(&form);
  group->SetCaption(u" Típus ");
  group->SetBounds(10, 10, 200, 100);
  // Exclusion works per parent: the first two share the group box, the third sits on the form and
  // is left alone by them.
  auto* first = new TRadioButton(group);
  auto* second = new TRadioButton(group);
  auto* elsewhere = new TRadioButton(&form);
  std::vector<TObject*> clicks;
  for (TRadioButton* r : {first, second, elsewhere}) {
    r->OnClick = [&](TObject* s) { clicks.push_back(s); };
  }
  first->SetChecked(true);
  elsewhere->SetChecked(true);
  // Checking by code runs OnClick just as a user's click does, in the order of the calls.
  EXPECT_EQ(clicks, (std::vector<TObject*>{first, elsewhere}));
  second->SetChecked(true);
  EXPECT_FALSE(first->Checked());
  EXPECT_TRUE(elsewhere->Checked());  // another parent
  // Checking a checked button or unchecking runs nothing.
  second->SetChecked(true);
  // Code may uncheck the button and leave its group with none checked. The count stays at 3: one
  // for each time a button became checked.
  second->SetChecked(false);
  EXPECT_FALSE(second->Checked());
  EXPECT_EQ(clicks.size(), 3u);
  form.Show();
  user::Check(*first);
  EXPECT_TRUE(first->Checked());
  EXPECT_EQ(clicks.back(), first);
  EXPECT_EQ(clicks.size(), 4u);
  EXPECT_EQ(group->Caption(), u" Típus ");
}

TEST_F(ControlsTest, CheckBoxClicksToggle) {
  auto* box = new TCheckBox(&form);
  box->SetCaption(u"Áfa");
  // Puts the caption to the left of the box, done by turning the widget's layout direction, which
  // the last line checks.
  box->SetAlignment(taLeftJustify);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  user::Check(*box, true);
  // Asks for a state the box already has, so nothing is clicked. The same goes for the SetChecked
  // below, and the count stays at 1.
  user::Check(*box, true);
  EXPECT_TRUE(box->Checked());
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  // Unlike a radio button, a check box runs OnClick when code unchecks it.
  box->SetChecked(false);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(box->Widget()->layoutDirection(), Qt::RightToLeft);
}

TEST_F(ControlsTest, ComboBoxItemsIndexAndTypedText) {
  auto* combo = new TComboBox(&form);
  combo->SetMaxLength(15);
  for (const char16_t* item : {u"db", u"kg", u"óra"}) combo->Items().Add(item);
  // Adding items chooses none: the index stays at -1 and the text empty.
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"");
  combo->SetText(u"");
  combo->SetItemIndex(0);
  EXPECT_EQ(combo->Text(), u"db");
  form.Show();
  user::Choose(*combo, u"óra");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_TRUE(combo->Focused());
  // Typed text that is no item leaves no item chosen.
  combo->SetText(u"");
  user::Type(*combo, u"liter");
  EXPECT_EQ(combo->Text(), u"liter");
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Text set by code that equals an item chooses it: "kg" is at index 1.
  combo->SetText(u"kg");
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->Items().Clear();
  EXPECT_EQ(combo->Items().Count(), 0);
  // The text belongs to the box, not to the list, so it survives the clearing of the items.
  EXPECT_EQ(combo->Text(), u"kg");
  EXPECT_THROW(user::Choose(*combo, 0), ETestHookError);
  // A one-character box takes one sign.
  combo->SetText(u"");
  combo->SetMaxLength(1);
  user::Type(*combo, u"%+");
  EXPECT_EQ(combo->Text(), u"%");
  // Each key reaches OnKeyPress once, also one the line edit passes on.
  std::u16string keys;
  combo->OnKeyPress = [&](TObject*, char16_t& key) { keys.push_back(key); };
  user::PressKey(*combo, 27);
  EXPECT_EQ(keys, std::u16string(1, 27));
  // The list is still empty after the Clear above, so any index is out of bounds and raises the
  // list's own error.
  EXPECT_THROW(combo->Items()[3], EListIndexError);
}

TEST_F(ControlsTest, MemoLinesCountWrappedDisplayLines) {
  auto* memo = new TMemo(&form);
  // The width decides where long lines wrap, so it is set before any line is counted.
  memo->SetBounds(10, 10, 200, 120);
  memo->SetScrollBars(ssVertical);
  EXPECT_EQ(memo->Lines().Count(), 0);
  memo->Lines().Add(u"MEGNEV = 'Csavar'");
  memo->Lines().Add(u"");
  EXPECT_EQ(memo->Lines().Count(), 2);
  EXPECT_EQ(memo->Lines()[0], u"MEGNEV = 'Csavar'");
  // Lines are joined with CR LF. The empty second line shows only as the line break at the end.
  EXPECT_EQ(memo->Text(), u"MEGNEV = 'Csavar'\r\n");

  std::u16string long_line;
  // Twelve words of ten characters with the space, 120 in all. For the last two, '0' + i passes
  // '9' and gives ':' and ';', which still keeps the words distinct.
  for (int i = 0; i < 12; ++i) long_line += u"feltétel" + std::u16string(1, u'0' + i) + u" ";
  memo->Lines().Clear();
  memo->Lines().Add(long_line);
  const int count = memo->Lines().Count();
  // The exact number of lines depends on the font, so the test asks only for more than one.
  EXPECT_GT(count, 1);
  std::u16string joined;
  for (int i = 0; i < count; ++i) joined += memo->Lines()[i];
  EXPECT_EQ(joined, long_line);  // the display lines cut the paragraph, lose nothing
  memo->SetWordWrap(false);
  EXPECT_EQ(memo->Lines().Count(), 1);
  try {
    memo->Lines()[1];
    // Reached only if the index past the single line raised nothing.
    ADD_FAILURE() << "no error";
  } catch (const EListIndexError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
  // Enter in a memo makes a new line instead of moving on.
  auto* after = new TEdit(&form);
  // Gives Enter a control to move on to, so the focus staying in the memo proves something.
  after->SetBounds(10, 140, 100, 21);
  form.Show();
  memo->Lines().Clear();
  user::Type(*memo, u"a");
  user::PressEnter(*memo);
  user::Type(*memo, u"b");
  EXPECT_TRUE(memo->Focused());
  EXPECT_EQ(memo->Text(), u"a\r\nb");
}

TEST_F(ControlsTest, StatusBarShowsTheHoveredMenuItemsHint) {
  auto* menu = new TMainMenu(&form);
  auto* master = new TMenuItem(menu, u"Törzsadatok");
  master->SetHint(u"Törzsadatok karbantartása !");
  auto* entry = new TMenuItem(master, u"Felvétel");
  entry->SetHint(u"Termék / szolgáltatás adatok felvétele !");
  // A caption of "-" makes a separator, which still counts as an item, hence the Count of 2 below.
  new TMenuItem(master, u"-");
  auto* bar = new TStatusBar(&form);
  bar->AddPanel().SetWidth(600);
  TStatusPanel& clock = bar->AddPanel();
  clock.SetWidth(50);
  clock.SetAlignment(taCenter);
  bar->SetAutoHint(true);
  EXPECT_EQ(master->Count(), 2);
  EXPECT_TRUE(master->Items(1)->IsSeparator());

  user::Hover(*entry);
  EXPECT_EQ(bar->Panels(0).Text(), u"Termék / szolgáltatás adatok felvétele !");
  auto* button = new TBitBtn(&form);
  // The bar separates the short hint from the long one; the status bar shows only the part after
  // it.
  button->SetHint(u"Nyomtatás|Adatok nyomtatása !");
  user::Hover(*button);
  EXPECT_EQ(bar->Panels(0).Text(), u"Adatok nyomtatása !");
  clock.SetText(u"2024.01.05. 8:30:00");
  EXPECT_EQ(bar->Panels(1).Text(), u"2024.01.05. 8:30:00");

  int clicks = 0;
  entry->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, entry);
    ++clicks;
    // The silent abort ends the handler without reaching the test: Click returns normally and the
    // count is 1.
    throw ESilentAbort();
  };
  user::Click(*entry);
  EXPECT_EQ(clicks, 1);
  entry->SetEnabled(false);
  EXPECT_THROW(user::Click(*entry), ETestHookError);
}

TEST_F(ControlsTest, TimerTicksThroughTheDispatcher) {
  TTimer timer(&form);
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_TRUE(timer.Enabled());
  TObject* sender = nullptr;
  // Application is shared by all tests and this handler refers to a local, so it has to be cleared
  // again before the test ends.
  Application->OnException = [&](TObject* s, const std::exception&) { sender = s; };
  timer.OnTimer = [](TObject*) { throw std::runtime_error("óra"); };
  // Runs the handler at once, without waiting for the interval. Its exception goes to
  // Application->OnException with the timer as sender and does not leave Tick.
  timer.Tick();
  Application->OnException = nullptr;
  EXPECT_EQ(sender, &timer);
}

TEST_F(ControlsTest, FileDialogsKeepTheNameWhenCancelled) {
  TScriptedFileDialogs dialogs;
  TSaveDialog save(&form);
  save.SetFilter(u"ZIP állomány|*.zip");
  save.SetTitle(u"Létrehozandó archív állomány:");
  save.SetFileName(u"");
  // Answers are given ahead: this one is used by the next Execute, and a cancelled dialog returns
  // false and leaves the name alone.
  dialogs.Cancel();
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName(), u"");
  dialogs.Choose(u"/tmp/mentés.zip");
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), u"/tmp/mentés.zip");
  // The lines below index the log, so a wrong size has to end the test here.
  ASSERT_EQ(dialogs.Log().size(), 2u);
  EXPECT_TRUE(dialogs.Log()[1].Request.Save);
  EXPECT_EQ(dialogs.Log()[1].Request.Title, u"Létrehozandó archív állomány:");
  TOpenDialog open(&form);
  EXPECT_FALSE(open.Execute());  // unscripted: cancelled
  EXPECT_FALSE(dialogs.Log()[2].Request.Save);
  // Pairs of name and pattern become "name (pattern)", joined by the two semicolons Qt expects
  // between filters.
  EXPECT_EQ(ToQtNameFilters(u"ZIP állomány|*.zip|Mind|*.*"), u"ZIP állomány (*.zip);;Mind (*.*)");
}

TEST_F(ControlsTest, LinkLabelsAnswerTheMouse) {
  auto* link = new TLabel(&form);
  link->SetCaption(u"https://quendaril.example");
  link->SetCursor(crHandPoint);
  link->SetTransparent(true);
  int clicks = 0;
  link->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  const QPointF inside(2, 2);
  // A press and a release inside the label make up one click.
  QMouseEvent press(QEvent::MouseButtonPress, inside, link->Widget()->mapToGlobal(inside),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(link->Widget(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, link->Widget()->mapToGlobal(inside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(link->Widget(), &release);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(link->Widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(link->Widget()->autoFillBackground());
}

TEST_F(ControlsTest, LabelsProgressAndCalendars) {
  auto* label = new TLabel(&form);
  label->SetBounds(100, 10, 200, 13);
  label->SetAlignment(taRightJustify);
  label->SetCaption(u"Tárolt rekordok száma: 12");
  // The right edge is 100 + 200 = 300. When the caption changes the width, the left edge has to
  // move and the right one stay.
  EXPECT_EQ(label->Left() + label->Width(), 300);  // grows to the left
  label->Font().SetColor(clBlue);
  // Font gives access to the control's own font, so the change shows on the widget at once.
  label->Font().SetStyle(fsBold, true);
  EXPECT_TRUE(label->Widget()->font().bold());
  EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  auto* edit = new TEdit(&form);
  EXPECT_EQ(edit->Color(), clWindow);
  edit->SetColor(clInfoBk);
  EXPECT_EQ(edit->Color(), clInfoBk);
  EXPECT_EQ(edit->Widget()->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xE1));

  auto* progress = new TProgressBar(&form);
  progress->SetMax(63);
  progress->SetPosition(70);
  // 70 is above the maximum of 63 and is cut back to it.
  EXPECT_EQ(progress->Position(), 63);

  using namespace std::chrono;
  auto* calendar = new TMonthCalendar(&form);
  calendar->SetWeekNumbers(true);
  int clicks = 0;
  calendar->OnClick = [&](TObject*) { ++clicks; };
  // Choosing a day both sets the date and runs OnClick, once.
  calendar->ClickDay(2024y / January / 5d);
  EXPECT_EQ(calendar->Date(), 2024y / January / 5d);
  EXPECT_EQ(clicks, 1);
  auto* picker = new TDateTimePicker(&form);
  picker->SetDate(2024y / March / 9d);
  // The text follows the Hungarian short date: two-digit month and day, and a dot at the end.
  EXPECT_EQ(picker->Text(), u"2024.03.09.");
  EXPECT_EQ(picker->Date(), 2024y / March / 9d);
}

}  // namespace
}  // namespace plat::ui
