/*
 * Checks how a form passes the focus between its controls, shows, closes, nests modally and lays
 * out its children. FormTest cases work on a fresh EntryForm whose handlers append "name event"
 * strings to a journal, so that the order of events can be compared as well as the end state.
 * Input goes in through the user:: hooks, or straight to the Qt widgets where sizes and clicks of
 * the real window matter. Modal showings are driven by scripts registered with TModalScripts
 * before the showing starts. Cases that set Application->OnException put it back to null, because
 * Application is shared between cases while the handlers refer to locals.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/test_hooks.h"

namespace plat::ui {
namespace {

// A form with three edits, a button and a speed button; every focus event
// and click is written to a journal.
class EntryForm : public TForm {
 public:
  // The order of creation gives the tab order the tests count on: Edit1, Edit2, Edit3, BitBtn1. A
  // control inserted between these would change where Enter goes in the cases below. The edits
  // come out at tops 10, 40 and 70, clear of the button at 110.
  EntryForm() {
    SetCaption(u"Termék felvétel:");
    SetClientSize(300, 200);
    int top = 10;
    for (TEdit** edit : {&Edit1, &Edit2, &Edit3}) {
      *edit = new TEdit(this);
      (*edit)->SetBounds(10, top, 120, 21);
      top += 30;
    }
    Edit1->SetName(u"Edit1");
    Edit2->SetName(u"Edit2");
    Edit3->SetName(u"Edit3");
    BitBtn1 = new TBitBtn(this);
    BitBtn1->SetName(u"BitBtn1");
    BitBtn1->SetBounds(10, 110, 80, 25);
    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->SetName(u"SpeedButton1");
    SpeedButton1->SetBounds(140, 10, 23, 22);
    // SpeedButton1 is left out because it does not take the focus, so it has no enter or exit to
    // record and gets just an OnClick below.
    for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Edit2, Edit3, BitBtn1}) {
      c->OnEnter = [this](TObject* s) { Note(s, "enter"); };
      c->OnExit = [this](TObject* s) { Note(s, "exit"); };
    }
    BitBtn1->OnClick = [this](TObject* s) { Note(s, "click"); };
    SpeedButton1->OnClick = [this](TObject* s) { Note(s, "click"); };
  }

  // The cast to TComponent is unchecked, so Note may be wired only to events whose sender is a
  // component. The name is read when the event runs; entering Edit1 gives "Edit1 enter".
  void Note(TObject* sender, const std::string& what) {
    const auto* c = static_cast<TComponent*>(sender);
    journal.push_back(QString::fromStdU16String(c->Name()).toStdString() + " " + what);
  }

  TEdit* Edit1;
  TEdit* Edit2;
  TEdit* Edit3;
  TBitBtn* BitBtn1;
  TSpeedButton* SpeedButton1;
  std::vector<std::string> journal;
};

using Journal = std::vector<std::string>;

// The scripted messages and modal scripts are declared before the form, so they exist when it is
// built and are destroyed after it.
class FormTest : public ::testing::Test {
 protected:
  TScriptedMessages messages;
  TModalScripts modal;
  EntryForm form;
};

TEST_F(FormTest, ShowingFocusesTheFirstControlInTabOrder) {
  form.Show();
  EXPECT_EQ(form.ActiveControl(), form.Edit1);
  // The journal holds a single entry: no control had the focus before, so there is no exit to go
  // with the enter.
  EXPECT_EQ(form.journal, Journal{"Edit1 enter"});
}

TEST_F(FormTest, EnterMovesTheFocusToTheNextControl) {
  form.Show();
  user::PressEnter(*form.Edit1);
  EXPECT_EQ(form.ActiveControl(), form.Edit2);
  EXPECT_TRUE(form.Edit2->Focused());
  user::PressEnter(*form.Edit2);
  EXPECT_EQ(form.ActiveControl(), form.Edit3);
  // Each move writes the exit of the old control before the enter of the new one. Edit3 has no
  // exit because it still holds the focus.
  EXPECT_EQ(form.journal, (Journal{"Edit1 enter", "Edit1 exit", "Edit2 enter", "Edit2 exit",
                                   "Edit3 enter"}));
}

TEST_F(FormTest, EnterSkipsDisabledAndNonStopControlsButNotReadOnlyOnes) {
  form.Edit2->SetEnabled(false);
  form.Edit3->SetReadOnly(true);
  form.Show();
  user::PressEnter(*form.Edit1);
  EXPECT_EQ(form.ActiveControl(), form.Edit3);
  // With the button no longer a tab stop nothing after Edit3 can take the focus, so the search
  // wraps and stops at Edit1.
  form.BitBtn1->SetTabStop(false);
  user::PressEnter(*form.Edit3);
  EXPECT_EQ(form.ActiveControl(), form.Edit1);  // round to the start
  // A changed tab order is followed.
  form.Edit2->SetEnabled(true);
  // The order is now Edit3, Edit1, Edit2, BitBtn1, so Edit1 is the direct successor of Edit3, and
  // Edit2 follows it now that it is enabled again.
  form.Edit3->SetTabOrder(0);
  user::PressEnter(*form.Edit3);
  EXPECT_EQ(form.ActiveControl(), form.Edit1);
  user::PressEnter(*form.Edit1);
  EXPECT_EQ(form.ActiveControl(), form.Edit2);
}

TEST_F(FormTest, KeyPressHandlerSeesEnterAndCanSwallowOrChangeKeys) {
  std::u16string seen;
  // The key comes by reference and is recorded before it is changed. Typing "xa1" drops the x (set
  // to 0), turns a into b and leaves 1 alone: the text is "b1" while seen holds "xa1".
  form.Edit1->OnKeyPress = [&](TObject*, char16_t& key) {
    seen.push_back(key);
    if (key == u'x') key = 0;
    if (key == u'a') key = u'b';
  };
  form.Show();
  user::Type(*form.Edit1, u"xa1");
  EXPECT_EQ(form.Edit1->Text(), u"b1");
  user::PressEnter(*form.Edit1);
  // Enter passes through the same handler as character 13. It is left unchanged there, so the form
  // goes on to move the focus.
  EXPECT_EQ(seen, u"xa1\r");
  EXPECT_EQ(form.ActiveControl(), form.Edit2);
  // A handler that moves the focus itself is not followed by a second move.
  form.Edit2->OnKeyPress = [this](TObject*, char16_t& key) {
    // The key stays 13, so the form could still act on it. A second move would take the focus away
    // from Edit1 and fail the check below.
    if (key == 13) form.Edit1->SetFocus();
  };
  user::PressEnter(*form.Edit2);
  EXPECT_EQ(form.ActiveControl(), form.Edit1);
  // The handler above sent the focus to Edit1; the next Enter has to start from Edit2 again.
  user::Click(*form.Edit2);
  // A handler that swallows Enter keeps the focus.
  form.Edit2->OnKeyPress = [](TObject*, char16_t& key) {
    if (key == 13) key = 0;
  };
  user::PressEnter(*form.Edit2);
  EXPECT_EQ(form.ActiveControl(), form.Edit2);
}

TEST_F(FormTest, ClickingAButtonRunsTheEditsOnExitFirst) {
  form.Show();
  user::Click(*form.Edit2);
  // Drops the entries made by Show and by the move to Edit2, so that just the events of the button
  // click are compared.
  form.journal.clear();
  user::Click(*form.BitBtn1);
  EXPECT_EQ(form.journal, (Journal{"Edit2 exit", "BitBtn1 enter", "BitBtn1 click"}));
  EXPECT_EQ(form.ActiveControl(), form.BitBtn1);
}

TEST_F(FormTest, SpeedButtonsDoNotTakeTheFocus) {
  form.Show();
  form.journal.clear();
  user::Click(*form.SpeedButton1);
  // No "Edit1 exit" comes before the click: code that relies on an edit's OnExit does not get it
  // from a speed button.
  EXPECT_EQ(form.journal, Journal{"SpeedButton1 click"});
  EXPECT_EQ(form.ActiveControl(), form.Edit1);
  EXPECT_EQ(form.SpeedButton1->Widget()->focusPolicy(), Qt::NoFocus);
}

TEST_F(FormTest, AnOnExitThatRaisesKeepsTheFocusAndCancelsTheClick) {
  TObject* sender = nullptr;
  Application->OnException = [&](TObject* s, const std::exception&) { sender = s; };
  // Replaces the journal's OnExit on Edit1, so an empty journal below means that neither the enter
  // nor the click of BitBtn1 ran.
  form.Edit1->OnExit = [](TObject*) { throw std::runtime_error("Hibás az egységár !!!"); };
  form.Show();
  form.journal.clear();
  user::Click(*form.BitBtn1);
  // The handler holds a reference to the local sender, so it must be gone before this test
  // returns.
  Application->OnException = nullptr;
  // The exception is reported with the control whose OnExit raised it as sender, not the button
  // that was clicked.
  EXPECT_EQ(sender, form.Edit1);
  EXPECT_EQ(form.ActiveControl(), form.Edit1);
  EXPECT_TRUE(form.journal.empty());
  // The refused click of the real button does not run either.
  static_cast<QAbstractButton*>(form.BitBtn1->Widget())->click();
  EXPECT_TRUE(form.journal.empty());
  // The refusal covers one click, and the first click() used it up. click() does not move the Qt
  // focus, so Edit1's OnExit is not asked again and no "BitBtn1 enter" appears.
  static_cast<QAbstractButton*>(form.BitBtn1->Widget())->click();
  EXPECT_EQ(form.journal, Journal{"BitBtn1 click"});
}

// An edit that writes its value on leaving and refuses a bad one, as the
// data-aware edits do.
class CommittingEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Returns whether the control lets go of the focus. Dispatch catches what the lambda throws,
  // reports it with this control as sender and returns false; the && then skips TEdit::DoExit. The
  // throw comes before the assignment, so a refused text leaves committed as it was.
  bool DoExit() override {
    const bool written = Application->Dispatch(this, [this] {
      if (Text() == u"x") throw std::runtime_error("'x' is not a valid floating point value");
      committed = Text();
    });
    return written && TEdit::DoExit();
  }
  // The last text accepted on leaving; empty until a first exit succeeds.
  std::u16string committed;
};

TEST_F(FormTest, AControlThatRefusesToLetGoKeepsTheFocus) {
  auto* amount = new CommittingEdit(&form);
  amount->SetName(u"DBEdit6");
  amount->SetBounds(150, 40, 80, 21);
  TObject* sender = nullptr;
  Application->OnException = [&](TObject* s, const std::exception&) { sender = s; };
  form.Show();
  // Typing also puts the focus on amount, so the click that follows has to get past its DoExit.
  user::Type(*amount, u"x");
  form.journal.clear();
  user::Click(*form.BitBtn1);
  EXPECT_EQ(sender, amount);
  EXPECT_EQ(form.ActiveControl(), amount);
  EXPECT_TRUE(form.journal.empty());
  // Any text other than "x" is accepted, so the same click now goes through and "12,5" is
  // committed.
  amount->SetText(u"12,5");
  user::Click(*form.BitBtn1);
  Application->OnException = nullptr;
  EXPECT_EQ(amount->committed, u"12,5");
  // amount has no journal handlers, so its own exit does not show up here.
  EXPECT_EQ(form.journal, (Journal{"BitBtn1 enter", "BitBtn1 click"}));
}

TEST_F(FormTest, ClickingADisabledControlIsATestError) {
  form.BitBtn1->SetEnabled(false);
  form.Show();
  // The hook raises instead of doing nothing, so a test cannot carry on as if a click the user
  // could not make had worked.
  EXPECT_THROW(user::Click(*form.BitBtn1), ETestHookError);
}

TEST_F(FormTest, OnShowRunsOnEveryShowingAndStateIsKept) {
  int shows = 0;
  form.OnShow = [&](TObject*) { ++shows; };
  // This script neither sets a result nor closes the form. The showing still ends when the script
  // returns, with mrCancel. The cast holds because the script is registered for form, which is an
  // EntryForm.
  modal.When(form, [](TForm& f) { static_cast<EntryForm&>(f).Edit1->SetText(u"megmarad"); });
  EXPECT_EQ(user::ShowModal(form), mrCancel);
  EXPECT_FALSE(form.Showing());
  modal.When(form, [](TForm& f) {
    EXPECT_TRUE(f.Showing());
    EXPECT_TRUE(f.Modal());
    // The result set here is what ShowModal returns once Close has ended the showing.
    f.SetModalResult(mrOk);
    f.Close();
  });
  EXPECT_EQ(user::ShowModal(form), mrOk);
  EXPECT_EQ(shows, 2);
  // Both showings use the same form object, so the text set during the first is still there after
  // the second.
  EXPECT_EQ(form.Edit1->Text(), u"megmarad");
  EXPECT_EQ(modal.Shown().size(), 2u);
  EXPECT_TRUE(modal.Unscripted().empty());
}

TEST_F(FormTest, ModalWindowsNestAndUnscriptedOnesCloseAtOnce) {
  EntryForm inner;
  EntryForm innermost;
  form.BitBtn1->OnClick = [&](TObject*) { inner.ShowModal(); };
  inner.BitBtn1->OnClick = [&](TObject*) { innermost.ShowModal(); };
  // A script runs while its window is up, so the click inside it nests the next ShowModal: form
  // opens inner, whose script opens innermost. The calls then return in the reverse order.
  modal.When(form, [&](TForm&) { user::Click(*form.BitBtn1); });
  modal.When(inner, [&](TForm&) {
    EXPECT_TRUE(form.Showing());
    user::Click(*inner.BitBtn1);
  });
  user::ShowModal(form);
  EXPECT_EQ(modal.Shown(), (std::vector<TForm*>{&form, &inner, &innermost}));
  // innermost has no script. It closes at once, which lets the two outer ShowModal calls return.
  EXPECT_EQ(modal.Unscripted(), std::vector<TForm*>{&innermost});
  EXPECT_FALSE(inner.Showing());
}

TEST_F(FormTest, AFailingScriptReachesTheTest) {
  form.BitBtn1->OnClick = [&](TObject*) { form.ShowModal(); };
  EntryForm opener;
  opener.BitBtn1->OnClick = [&](TObject*) { form.ShowModal(); };
  // Hiding the speed button first makes the click on it raise ETestHookError inside the modal
  // showing.
  modal.When(form, [&](TForm&) {
    form.SpeedButton1->SetVisible(false);
    user::Click(*form.SpeedButton1);
  });
  opener.Show();
  // The error passes out through ShowModal, the opener's OnClick and the outer Click. Were it
  // reported like an exception from a handler, the test would not learn that its script failed.
  EXPECT_THROW(user::Click(*opener.BitBtn1), ETestHookError);
  // The form is hidden even though its showing ended by an exception.
  EXPECT_FALSE(form.Showing());
}

TEST_F(FormTest, OnCloseCanRefuseTheClose) {
  bool refuse = true;
  // The action comes by reference, and caNone keeps the window open. Close from code and
  // CloseWindow from the user both ask this handler.
  form.OnClose = [&](TObject*, TCloseAction& action) {
    if (refuse) action = caNone;
  };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.Showing());
  user::CloseWindow(form);
  EXPECT_TRUE(form.Showing());
  // A silent abort refuses as well, without a message.
  form.OnClose = [](TObject*, TCloseAction&) { throw ESilentAbort(); };
  user::CloseWindow(form);
  EXPECT_TRUE(form.Showing());
  EXPECT_TRUE(messages.Log().empty());
  // With no handler there is nothing to refuse, so the same CloseWindow now hides the form.
  form.OnClose = nullptr;
  user::CloseWindow(form);
  EXPECT_FALSE(form.Showing());
}

TEST_F(FormTest, EscapeAndEnterDoNotCloseTheWindow) {
  form.Show();
  user::PressKey(*form.Edit1, 27);
  EXPECT_TRUE(form.Showing());
  user::Click(*form.BitBtn1);
  user::PressEnter(*form.BitBtn1);  // Enter on a button clicks it
  EXPECT_TRUE(form.Showing());
  // One click comes from the mouse and one from Enter. Matching entries are counted because the
  // journal holds enter and exit events too.
  EXPECT_EQ(std::count(form.journal.begin(), form.journal.end(), "BitBtn1 click"), 2);
}

TEST_F(FormTest, CreateFormRunsOnCreateOnceAndTheFirstFormIsTheMain) {
  struct Created : TForm {
    Created() {
      // Set in the constructor, so the handler is in place when CreateForm runs OnCreate on the
      // finished object.
      OnCreate = [this](TObject*) { ++creates; };
    }
    int creates = 0;
  };
  // An earlier test in the same process may have left a main form; created takes that role only
  // when there is none.
  TForm* before = Application->MainForm();
  Created* created = Application->CreateForm<Created>();
  EXPECT_EQ(created->creates, 1);
  if (before == nullptr) {
    EXPECT_EQ(Application->MainForm(), created);
  }
  delete created;
  // Deleting the main form leaves null behind rather than a dangling pointer; an earlier main form
  // is not touched.
  EXPECT_EQ(Application->MainForm(), before);
}

TEST_F(FormTest, ClientSizeAndAlignedControls) {
  form.SetClientSize(749, 517);
  auto* panel = new TPanel(&form);
  panel->SetHeight(40);
  panel->SetAlign(alBottom);
  form.Show();
  EXPECT_EQ(form.ClientWidget()->width(), 749);
  EXPECT_EQ(form.ClientWidget()->height(), 517);
  EXPECT_EQ(panel->Top(), 517 - 40);
  EXPECT_EQ(panel->Width(), 749);
}

TEST_F(FormTest, AutoScrollReachesControlsBeyondTheClientArea) {
  form.SetClientSize(300, 200);
  form.SetAutoScroll(true);
  auto* far_edit = new TEdit(&form);
  far_edit->SetBounds(10, 450, 100, 21);
  form.Show();
  // The scrolled area reaches down to the bottom of far_edit, 450 + 21 = 471, while the window
  // itself stays 200 high.
  EXPECT_EQ(form.ClientWidget()->height(), 471);
  EXPECT_EQ(form.Widget()->height(), 200);
  EXPECT_TRUE(far_edit->SetFocus());
  form.Hide();
  form.SetAutoScroll(false);
  form.Show();
  EXPECT_EQ(form.ClientWidget()->height(), 200);
}

// A window that turns scrolling on while it is being shown (as the
// calculation search does) scrolls to its far controls at the first showing.
TEST_F(FormTest, AutoScrollTurnedOnAtShowingReachesControlsAtOnce) {
  form.SetClientSize(300, 200);
  // An aligned panel spans the client width, while the controls with fixed bounds end at 163 at
  // most, well inside 300.
  auto* top_panel = new TPanel(&form);
  top_panel->SetHeight(40);
  top_panel->SetAlign(alTop);
  auto* far_edit = new TEdit(&form);
  far_edit->SetBounds(10, 450, 100, 21);
  form.OnShow = [this](TObject*) { form.SetAutoScroll(true); };
  form.Show();
  // Lets Qt carry out the pending layout, so that the scroll bar ranges are up to date when they
  // are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ClientWidget()->height(), 471);
  auto* scroll = form.Widget()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The range is the content height less the visible height, here 471 - 200 = 271. It may be
  // larger if less than 200 is visible.
  EXPECT_GE(scroll->verticalScrollBar()->maximum(), 471 - 200);
  // Nothing is wider than the window: no horizontal scrolling.
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST_F(FormTest, BorderIconsAndCentredPosition) {
  form.SetBorderIcons({.biSystemMenu = true, .biMinimize = true, .biMaximize = false});
  const Qt::WindowFlags flags = form.Widget()->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  form.SetPosition(poScreenCenter);
  form.Show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The frame counts as part of the window, and the halving of integer sizes can shift a centre by
  // a pixel, hence the tolerance of 1.
  const QPoint centre = form.Widget()->frameGeometry().center();
  EXPECT_LE(std::abs(centre.x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(centre.y() - screen.center().y()), 1);
}

TEST_F(FormTest, SizeableFormResizesAndItsAlignedAndAnchoredControlsFollow) {
  form.SetClientSize(400, 300);
  form.SetBorderStyle(bsSizeable);
  auto* top = new TPanel(&form);
  top->SetHeight(40);
  top->SetAlign(alTop);
  auto* fill = new TPanel(&form);
  fill->SetAlign(alClient);
  // The edit stretches with the right edge; the button keeps its corner.
  form.Edit3->SetBounds(10, 260, 300, 21);
  // Anchors keep the distances to the edges at a client size of 400 x 300: 90 on the right and 19
  // at the bottom. At 800 x 600 this gives a width of 800 - 10 - 90 = 700 and a top of 600 - 19 -
  // 21 = 560.
  form.Edit3->SetAnchors(akLeft | akRight | akBottom);
  form.BitBtn1->SetBounds(310, 265, 80, 25);
  // Right and bottom distances are both 10, so at 800 x 600 the button stands at 800 - 10 - 80 =
  // 710 and 600 - 10 - 25 = 565.
  form.BitBtn1->SetAnchors(akRight | akBottom);
  EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
  form.Show();
  EXPECT_EQ(form.ClientWidth(), 400);
  EXPECT_EQ(form.ClientHeight(), 300);

  form.Widget()->resize(800, 600);
  EXPECT_EQ(form.ClientWidth(), 800);
  EXPECT_EQ(form.ClientHeight(), 600);
  EXPECT_EQ(top->Width(), 800);
  // The alClient panel takes what the top panel leaves: 600 - 40 = 560 high.
  EXPECT_EQ(fill->Widget()->geometry(), QRect(0, 40, 800, 560));
  EXPECT_EQ(form.Edit3->Widget()->geometry(), QRect(10, 560, 700, 21));
  EXPECT_EQ(form.BitBtn1->Widget()->geometry(), QRect(710, 565, 80, 25));

  // Smaller again, and maximised: the controls follow every time.
  form.Widget()->resize(500, 350);
  EXPECT_EQ(form.BitBtn1->Widget()->geometry(), QRect(410, 315, 80, 25));
  form.Widget()->showMaximized();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.Widget()->isMaximized());
  EXPECT_EQ(fill->Width(), form.ClientWidth());
  EXPECT_GT(form.ClientWidth(), 500);
  // The maximised size depends on the screen, so the position is checked against the client width:
  // 80 for the button and 10 for its margin.
  EXPECT_EQ(form.BitBtn1->Left(), form.ClientWidth() - 90);
}

TEST_F(FormTest, SingleBorderFormKeepsItsSize) {
  form.SetClientSize(300, 200);
  form.Show();
  // The request goes straight to the Qt widget, past the form's own methods, and must still have
  // no effect. EntryForm sets no border style, so this is the default one.
  form.Widget()->resize(800, 600);
  EXPECT_EQ(form.Widget()->size(), QSize(300, 200));
  EXPECT_EQ(form.ClientWidth(), 300);
  EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(FormTest, ActiveControlChosenBeforeShowingGetsTheFocus) {
  form.SetActiveControl(form.Edit3);
  // Before the showing the choice is just remembered; OnEnter waits for Show, which then enters
  // Edit3 without passing through Edit1.
  EXPECT_TRUE(form.journal.empty());
  form.Show();
  EXPECT_EQ(form.ActiveControl(), form.Edit3);
  EXPECT_EQ(form.journal, Journal{"Edit3 enter"});
  // OnEnter may move the focus on; the last move holds.
  form.Edit1->OnEnter = [this](TObject*) { form.Edit2->SetFocus(); };
  // Edit1's OnEnter moves the focus to Edit2 while the move to Edit1 is still under way. The outer
  // move must not put Edit1 back when it finishes.
  user::Click(*form.Edit1);
  EXPECT_EQ(form.ActiveControl(), form.Edit2);
}

}  // namespace
}  // namespace plat::ui
