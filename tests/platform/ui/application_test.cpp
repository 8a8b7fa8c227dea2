/*
 * Drives the global Application and Screen objects through simulated clicks and direct calls, and
 * checks what reaches the exception handler, the message log, the cursor and the event loops. An
 * exception thrown in a click goes to Application->OnException if one is set, otherwise into a
 * message box, unless it counts as a silent abort. Scripted messages stand in for real boxes, so a
 * test queues its answers first and reads the log afterwards. The handlers live on the shared
 * Application, so the fixture clears them after each test.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

#include "platform/dataset/exceptions.h"
#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/test_hooks.h"

namespace plat::ui {
namespace {

// A dataset-layer abort that does not derive from ESilentAbort.
class EForeignAbort : public std::exception {};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetCaption(u"Próba");
    button->SetName(u"BitBtn1");
    button->SetBounds(10, 10, 80, 25);
    after->SetBounds(10, 50, 80, 25);
  }
  // The handlers capture locals of the test body by reference and Application outlives the test,
  // so one left in place would write to dead variables.
  void TearDown() override {
    Application->OnException = nullptr;
    Application->SetSilentAbortTest(nullptr);
  }

  // Members are destroyed in reverse order, so the form goes while the message and modal hooks
  // still exist.
  TScriptedMessages messages;
  TModalScripts modal;
  TForm form;
  TBitBtn* button = new TBitBtn(&form);
  TBitBtn* after = new TBitBtn(&form);
};

TEST_F(ApplicationTest, ExceptionOfAClickReachesTheHandlerWithTheButtonAsSender) {
  TObject* sender = nullptr;
  std::string text;
  Application->OnException = [&](TObject* s, const std::exception& e) {
    sender = s;
    text = e.what();
  };
  button->OnClick = [](TObject*) { throw std::runtime_error("Key violation"); };
  bool after_ran = false;
  after->OnClick = [&](TObject*) { after_ran = true; };
  form.Show();
  user::Click(*button);
  EXPECT_EQ(sender, button);
  EXPECT_EQ(text, "Key violation");
  // The program goes on.
  user::Click(*after);
  EXPECT_TRUE(after_ran);
  EXPECT_TRUE(messages.Log().empty());
}

TEST_F(ApplicationTest, WithoutHandlerTheExceptionTextIsShownInAPlainMessage) {
  Application->SetTitle(u"Quendaril");
  // The dash and the ő check that the bytes of what() are read as UTF-8 on their way to UTF-16.
  button->OnClick = [](TObject*) { throw std::runtime_error("Table is busy – Hiba ő"); };
  form.Show();
  user::Click(*button);
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_EQ(messages.Last().Text, u"Table is busy – Hiba ő");
  EXPECT_EQ(messages.Last().Caption, u"Quendaril");
  EXPECT_EQ(messages.Last().Flags, MB_OK);
}

TEST_F(ApplicationTest, SilentAbortsShowNothingAndTheProgramGoesOn) {
  bool handler_called = false;
  Application->OnException = [&](TObject*, const std::exception&) { handler_called = true; };
  int clicks = 0;
  button->OnClick = [&](TObject*) {
    ++clicks;
    throw ESilentAbort();
  };
  form.Show();
  user::Click(*button);
  user::Click(*button);
  // Two counted clicks prove that the silence below does not come from clicks that were never
  // delivered.
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(handler_called);
  EXPECT_TRUE(messages.Log().empty());

  // The dataset framework's abort is silent too.
  button->OnClick = [](TObject*) { plat::dataset::Abort(); };
  user::Click(*button);
  EXPECT_FALSE(handler_called);

  // Another layer's abort once the application names it.
  button->OnClick = [](TObject*) { throw EForeignAbort(); };
  user::Click(*button);
  EXPECT_TRUE(handler_called);
  // The handler only ever sets the flag to true, so it is reset before the same exception is tried
  // again.
  handler_called = false;
  Application->SetSilentAbortTest(
      [](const std::exception& e) { return dynamic_cast<const EForeignAbort*>(&e) != nullptr; });
  user::Click(*button);
  EXPECT_FALSE(handler_called);
}

TEST_F(ApplicationTest, DatasetExceptionsWithoutCallerReachTheHandler) {
  TObject* sender = nullptr;
  std::string text;
  Application->OnException = [&](TObject* s, const std::exception& e) {
    sender = s;
    text = e.what();
  };
  try {
    plat::dataset::DatabaseError("Record locked by another user");
  } catch (...) {
    // Takes no argument and works on the exception in flight, so it has to be called inside the
    // catch block.
    plat::dataset::HandleCurrentException();
  }
  EXPECT_EQ(sender, Application);
  EXPECT_EQ(text, "Record locked by another user");
}

TEST_F(ApplicationTest, NonStandardExceptionsAndFailingHandlersStayInside) {
  // An int has no what(), so the handler is given a substitute exception with a fixed text.
  button->OnClick = [](TObject*) { throw 42; };
  std::string text;
  Application->OnException = [&](TObject*, const std::exception& e) {
    text = e.what();
    throw std::runtime_error("handler failed too");
  };
  form.Show();
  EXPECT_NO_THROW(user::Click(*button));
  EXPECT_EQ(text, "Unknown exception");
}

TEST_F(ApplicationTest, MessageBoxAnsweredNoRecordsWhatItSaid) {
  messages.Answer(IDNO);
  const int answer =
      Application->MessageBox(u"Biztosan törli az összes adatot ?", u"Figyelem:", MB_YESNO);
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_EQ(messages.Last().Text, u"Biztosan törli az összes adatot ?");
  EXPECT_EQ(messages.Last().Caption, u"Figyelem:");
  EXPECT_EQ(messages.Last().Flags, MB_YESNO);
  EXPECT_EQ(messages.Unanswered(), 0);

  // One answer serves one question: the first box below uses up IDYES, the second finds none left,
  // returns IDNO and raises Unanswered() from 0 to 1.
  messages.Answer(IDYES);
  EXPECT_EQ(Application->MessageBox(u"Folytatja ?", u"Figyelem:", MB_YESNO), IDYES);
  // Unscripted questions get No and are counted; plain messages get OK.
  EXPECT_EQ(Application->MessageBox(u"Még egyszer ?", u"Figyelem:", MB_YESNO), IDNO);
  EXPECT_EQ(messages.Unanswered(), 1);
  EXPECT_EQ(Application->MessageBox(u"Kész !", u"Eljárás:", MB_OK), IDOK);
}

TEST_F(ApplicationTest, ScreenCursorHoldsOneValue) {
  Screen->SetCursor(crHourGlass);
  // Qt keeps override cursors on a stack. If this repeated call pushed a second entry, the single
  // crDefault below would leave an hourglass behind.
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ApplicationTest, HintsSplitIntoShortAndLongParts) {
  EXPECT_EQ(GetShortHint(u"Nyomtatás|Adatok nyomtatása !"), u"Nyomtatás");
  EXPECT_EQ(GetLongHint(u"Nyomtatás|Adatok nyomtatása !"), u"Adatok nyomtatása !");
  // Without a '|' the whole text serves as both the short and the long hint.
  EXPECT_EQ(GetShortHint(u"Befejezés !"), u"Befejezés !");
  EXPECT_EQ(GetLongHint(u"Befejezés !"), u"Befejezés !");
  button->SetHint(u"Nyomtatás|Adatok nyomtatása !");
  EXPECT_EQ(button->Widget()->toolTip(), QStringLiteral("Nyomtatás"));
  button->SetShowHint(false);
  EXPECT_TRUE(button->Widget()->toolTip().isEmpty());
}

TEST_F(ApplicationTest, TerminateEndsEveryRunningLoop) {
  bool nested_ended = false;
  // Both zero timers need a running loop: exec() below fires this one, which blocks in the nested
  // loop, and that loop fires Terminate. The nested loop must return first, setting the flag,
  // before the outer exec() can return 0.
  QTimer::singleShot(0, [&] {
    QEventLoop nested;
    QTimer::singleShot(0, [] { Application->Terminate(); });
    nested.exec();
    nested_ended = true;
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(nested_ended);
  EXPECT_TRUE(Application->Terminated());
}

}  // namespace
}  // namespace plat::ui
