// The production paths, driven through real Qt widgets and event loops
// rather than the test hooks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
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

// Clicks the button with this text in the modal message box once it is up.
void AnswerMessageBoxLater(const QString& button_text, QStringList* seen_buttons,
                           QString* seen_text) {
  // Captures by value because this function returns before the timer fires. The two pointers are
  // copied, not what they point to, so the caller's lists must live until the box is answered.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *seen_text = box->text();
    QAbstractButton* target = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      *seen_buttons << b->text();
      if (b->text() == button_text) target = b;
    }
    ASSERT_NE(target, nullptr);
    target->click();
  });
}

TEST(QtSmoke, MessageBoxesHaveHungarianButtons) {
  TQtMessageService service;
  QStringList buttons;
  QString text;
  AnswerMessageBoxLater(QStringLiteral("Nem"), &buttons, &text);
  EXPECT_EQ(service.MessageBox(u"Biztosan törli ?", u"Figyelem:", MB_YESNO), IDNO);
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Igen"), QStringLiteral("Nem")}));
  EXPECT_EQ(text, QStringLiteral("Biztosan törli ?"));

  // The helper appends to the list, so the texts of the previous box have to go first.
  buttons.clear();
  AnswerMessageBoxLater(QStringLiteral("Igen"), &buttons, &text);
  EXPECT_EQ(service.MessageBox(u"Folytatja ?", u"Figyelem:", MB_YESNO), IDYES);

  buttons.clear();
  AnswerMessageBoxLater(QStringLiteral("OK"), &buttons, &text);
  EXPECT_EQ(service.MessageBox(u"Kész !", u"Eljárás:", MB_OK), IDOK);
  EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

TEST(QtSmoke, ShowModalRunsALoopUntilTheFormCloses) {
  TForm form;
  auto* edit = new TEdit(&form);
  int shows = 0;
  bool was_modal = false;
  form.OnShow = [&](TObject*) { ++shows; };
  // Set before ShowModal, which blocks: the lambda runs inside the modal loop and is what ends it.
  QTimer::singleShot(0, [&] {
    // Both Qt and the form itself must agree that the window is modal.
    was_modal = QApplication::activeModalWidget() == form.Widget() && form.Modal();
    edit->SetText(u"beírva");
    form.SetModalResult(mrOk);
    form.Close();
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_TRUE(was_modal);
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(form.Showing());
  EXPECT_EQ(edit->Text(), u"beírva");
}

TEST(QtSmoke, TerminateEndsAModalWindowWithoutItsOnClose) {
  TForm form;
  bool closed = false;
  form.OnClose = [&](TObject*, TCloseAction&) { closed = true; };
  // Terminate ends the modal loop from inside. OnClose is not asked, so a handler that refuses to
  // close cannot hold up the end of the program.
  QTimer::singleShot(0, [] { Application->Terminate(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.Showing());
  EXPECT_FALSE(closed);
}

TEST(QtSmoke, ClosingTheMainFormEndsRun) {
  // The new form becomes the main form only if there is none yet, and it is the closing of the
  // main form that ends Run.
  ASSERT_EQ(Application->MainForm(), nullptr);
  struct MainWindow : TForm {
    MainWindow() {
      OnClose = [this](TObject*, TCloseAction&) { ++closes; };
    }
    int closes = 0;
  };
  auto* main_form = Application->CreateForm<MainWindow>();
  ASSERT_EQ(Application->MainForm(), main_form);
  // Closes the Qt widget rather than the form, the way a window manager would; the form must still
  // run OnClose, once.
  QTimer::singleShot(0, [&] { main_form->Widget()->close(); });
  EXPECT_EQ(Application->Run(), 0);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(main_form->closes, 1);
  EXPECT_FALSE(main_form->Showing());
  delete main_form;
  EXPECT_EQ(Application->MainForm(), nullptr);
}

// Losing the display ends the process through exit() from inside the
// loop. It ends with status 1 and leaves the windows in use alone (no
// window is destroyed behind the running program's back).
TEST(QtSmokeDeathTest, ExitInsideTheLoopEndsCleanlyWithoutTearingDownTheWindows) {
  // In this style the child process runs the test binary afresh up to this test, instead of
  // continuing from a fork of a process with Qt already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct MainWindow : TForm {
          // The destructor leaves a mark on stderr, where the matcher below checks that it is
          // missing: exit() must not lead to the window being destroyed.
          ~MainWindow() override { std::fputs("window destroyed\n", stderr); }
        };
        Application->CreateForm<MainWindow>();
        QTimer::singleShot(0, [] { std::exit(1); });
        Application->Run();
      },
      ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("window destroyed")));
}

TEST(QtSmoke, FocusMovedByQtRunsOnExitAndOnEnter) {
  TForm form;
  auto* first = new TEdit(&form);
  auto* second = new TEdit(&form);
  second->SetTop(30);
  std::vector<std::string> journal;
  first->OnExit = [&](TObject*) { journal.push_back("first exit"); };
  second->OnEnter = [&](TObject*) { journal.push_back("second enter"); };
  form.Show();
  form.Widget()->activateWindow();
  QApplication::processEvents();
  // Without an active window Qt delivers no focus events, so the order of the handlers could not
  // be seen.
  if (QApplication::activeWindow() != form.Widget()) GTEST_SKIP() << "no window activation";
  // The focus moves through Qt here, not through the control's SetFocus, so the form has to learn
  // of it from Qt and still run both handlers.
  second->Widget()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(journal, (std::vector<std::string>{"first exit", "second enter"}));
  EXPECT_EQ(form.ActiveControl(), second);
}

// A form on an active window, clicked and typed at with QTest's simulated
// system input.
class QtInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetClientSize(300, 150);
    edit->SetBounds(10, 10, 120, 21);
    mask->SetBounds(10, 40, 120, 21);
    mask->SetEditMask(u"999999999,99;1;_");
    button->SetBounds(10, 80, 80, 25);
    button->SetCaption(u"Tárol");
    edit->OnExit = [this](TObject*) { journal.push_back("edit exit"); };
    button->OnEnter = [this](TObject*) { journal.push_back("button enter"); };
    button->OnClick = [this](TObject*) { journal.push_back("button click"); };
    form.Show();
    form.Widget()->activateWindow();
    // A skip in SetUp also skips the test body, so the tests below can count on an active window.
    if (!QTest::qWaitForWindowActive(form.Widget())) GTEST_SKIP() << "no window activation";
  }

  TForm form;
  // The controls take the form as owner, so form has to be declared first. Edit, mask, button is
  // also the tab order used below.
  TEdit* edit = new TEdit(&form);
  TMaskEdit* mask = new TMaskEdit(&form);
  TBitBtn* button = new TBitBtn(&form);
  std::vector<std::string> journal;
};

TEST_F(QtInputTest, MouseClickOnAButtonRunsOnExitBeforeOnClick) {
  QTest::mouseClick(edit->Widget(), Qt::LeftButton);
  EXPECT_EQ(form.ActiveControl(), edit);
  journal.clear();
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  EXPECT_EQ(journal, (std::vector<std::string>{"edit exit", "button enter", "button click"}));
}

TEST_F(QtInputTest, RefusedExitKeepsTheFocusAndSwallowsTheClick) {
  TScriptedMessages messages;
  QTest::mouseClick(edit->Widget(), Qt::LeftButton);
  // Replaces the journal's OnExit, so an empty journal means that neither the enter nor the click
  // of the button ran.
  edit->OnExit = [](TObject*) { throw std::runtime_error("Hibás az ÁFA mértéke !!!"); };
  journal.clear();
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(form.ActiveControl(), edit);
  // Qt had already begun to move its own focus on the mouse press, so it has to be back on the
  // edit, in step with ActiveControl.
  EXPECT_EQ(QApplication::focusWidget(), edit->Widget());
  // With no OnException set, the exception text ends up as one message, which the scripted
  // messages keep instead of showing a box.
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_EQ(messages.Last().Text, u"Hibás az ÁFA mértéke !!!");
}

TEST_F(QtInputTest, KeyboardTypingGoesThroughTheMaskAndEnter) {
  QTest::mouseClick(mask->Widget(), Qt::LeftButton, {}, QPoint(2, 10));
  // Starting at position 7, "12" fills the last two places before the mask's comma, the typed
  // comma falls on that comma, and 5 takes the place after it. One place stays blank, which gives
  // "       12,5 ".
  mask->SetSelStart(7);
  QTest::keyClicks(mask->Widget(), QStringLiteral("12,5"));
  EXPECT_EQ(mask->Text(), u"       12,5 ");
  QTest::keyClick(mask->Widget(), Qt::Key_Return);
  EXPECT_EQ(form.ActiveControl(), button);
  QTest::mouseClick(edit->Widget(), Qt::LeftButton);
  for (const QString& letter : {QStringLiteral("ő"), QStringLiteral("ű")}) {
    // These letters are outside Latin-1, so they go in as key events that carry their text instead
    // of a key code.
    QTest::sendKeyEvent(QTest::Press, edit->Widget(), Qt::Key_unknown, letter, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, edit->Widget(), Qt::Key_unknown, letter, Qt::NoModifier);
  }
  EXPECT_EQ(edit->Text(), u"őű");
  QTest::keyClick(edit->Widget(), Qt::Key_Tab);
  EXPECT_EQ(form.ActiveControl(), mask);
}

TEST_F(QtInputTest, ControlsAndFormsGoWhileFocused) {
  QTest::mouseClick(edit->Widget(), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), edit->Widget());
  int enters = 0;
  mask->OnEnter = [&](TObject*) { ++enters; };
  delete edit;
  edit = nullptr;
  QApplication::processEvents();
  // Nothing points at the edit any more; the form still works.
  EXPECT_EQ(form.ActiveControl(), nullptr);
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  EXPECT_EQ(form.ActiveControl(), button);
  EXPECT_EQ(journal.back(), "button click");
  auto* doomed = new TForm();
  auto* inner = new TEdit(doomed);
  // Leaving the control would run its handler while the form is being destroyed, so deletion must
  // drop the focus without an OnExit.
  inner->OnExit = [&](TObject*) { ADD_FAILURE() << "OnExit while the form goes"; };
  doomed->Show();
  doomed->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(doomed->Widget()));
  delete doomed;
  QApplication::processEvents();
}

TEST_F(QtInputTest, EnterInEveryKindOfControlMovesOn) {
  auto* combo = new TComboBox(&form);
  auto* picker = new TDateTimePicker(&form);
  auto* calendar = new TMonthCalendar(&form);
  // Created after the three controls under test, so the calendar has somewhere to move on to.
  auto* last = new TEdit(&form);
  std::u16string picker_keys;
  picker->OnKeyPress = [&](TObject*, char16_t& key) { picker_keys.push_back(key); };
  for (TWinControl* control : std::initializer_list<TWinControl*>{combo, picker, calendar}) {
    ASSERT_TRUE(control->SetFocus());
    QApplication::processEvents();
    // The key goes to the widget that really has the Qt focus, which may be a part inside the
    // control and not its outer widget.
    QWidget* receiver = QApplication::focusWidget();
    ASSERT_NE(receiver, nullptr);
    QTest::keyClick(receiver, Qt::Key_Return);
    EXPECT_NE(form.ActiveControl(), control) << receiver->metaObject()->className();
  }
  EXPECT_EQ(form.ActiveControl(), last);
  // One entry shows that Enter reached the picker's OnKeyPress exactly once, even if an inner
  // widget handled it first.
  EXPECT_EQ(picker_keys, u"\r");
}

TEST(QtSmoke, MenuActionsClickAndHover) {
  TForm form;
  auto* menu = new TMainMenu(&form);
  auto* top = new TMenuItem(menu, u"Információ");
  auto* about = new TMenuItem(top, u"Névjegy");
  about->SetHint(u"Program adatai !");
  auto* bar = new TStatusBar(&form);
  bar->AddPanel().SetWidth(600);
  bar->SetAutoHint(true);
  int clicks = 0;
  about->OnClick = [&](TObject*) { ++clicks; };
  QList<QAction*> top_actions = menu->MenuBar()->actions();
  ASSERT_EQ(top_actions.size(), 1);
  QMenu* submenu = top_actions[0]->menu();
  ASSERT_NE(submenu, nullptr);
  // value(0) gives null for an empty menu, which the check below reports, where indexing would be
  // out of range.
  QAction* action = submenu->actions().value(0);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Névjegy"));
  // hover() and trigger() send the action's signals without opening the menu. With AutoHint on,
  // the hint of the hovered item goes to the first panel.
  action->hover();
  EXPECT_EQ(bar->Panels(0).Text(), u"Program adatai !");
  action->trigger();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace plat::ui
