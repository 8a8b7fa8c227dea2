// The data navigator: buttons follow the dataset's state, BeforeAction can
// cancel a button's action silently, delete confirmation, hints.
#include <gtest/gtest.h>

#include "platform/dataset/exceptions.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/db_test_hooks.h"
#include "platform/ui/test_hooks.h"
#include "tests/platform/ui/db_fixture.h"

namespace plat::ui {
namespace {

// The tests fill the fixture's table, attach a navigator to its data source, then either read the
// button states directly or press buttons and check the stored rows, the current record, the
// message log and the collected errors.
class DBNavigatorTest : public DataControlsTest {
 protected:
  TDBNavigator* MakeNavigator() {
    auto* navigator = new TDBNavigator(&form);
    navigator->SetDataSource(&source);
    return navigator;
  }
  // The enabled buttons as a string of 0 and 1, first to refresh.
  static std::string Enabled(const TDBNavigator& navigator) {
    std::string out;
    // Walks the enum by value, so a character's position is its button's place in the enum;
    // changing that order changes what the expected strings mean.
    for (int b = nbFirst; b <= nbRefresh; ++b) out += navigator.ButtonEnabled(TNavigateBtn(b)) ? '1' : '0';
    return out;
  }
};

TEST_F(DBNavigatorTest, SilentAbortInBeforeActionCancelsTheDeleteAndShowsNothing) {
  Fill(3);
  table->Open();
  TDBNavigator* navigator = MakeNavigator();
  // With the question off, an empty message log can only mean that the aborts themselves showed
  // nothing.
  navigator->SetConfirmDelete(false);
  form.Show();
  TScriptedMessages messages;
  std::vector<TNavigateBtn> seen;
  navigator->BeforeAction = [&](TObject* sender, TNavigateBtn button) {
    EXPECT_EQ(sender, navigator);
    seen.push_back(button);
    // The press is recorded before the throw, so the first delete sees size 1 and throws
    // ESilentAbort, the second sees 2 and takes ds::Abort.
    if (button == nbDelete) seen.size() == 1 ? throw ESilentAbort() : ds::Abort();
  };
  user::Press(*navigator, nbDelete);  // the application's abort
  user::Press(*navigator, nbDelete);  // the dataset framework's abort
  EXPECT_EQ(table->StoredCount(), 3);
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(messages.Log().empty());
  EXPECT_TRUE(errors.empty());

  // Other buttons act after BeforeAction; so does delete once let through.
  user::Press(*navigator, nbNext);
  EXPECT_EQ(Id(), 2);
  // From here presses go unrecorded, which is why four presses leave three entries in seen.
  navigator->BeforeAction = nullptr;
  user::Press(*navigator, nbDelete);
  EXPECT_EQ(table->StoredCount(), 2);
  EXPECT_EQ((std::vector<TNavigateBtn>{nbDelete, nbDelete, nbNext}), seen);
}

TEST_F(DBNavigatorTest, ButtonsFollowTheDatasetState) {
  Fill(3);
  TDBNavigator* navigator = MakeNavigator();
  EXPECT_EQ(Enabled(*navigator), "0000000000");  // closed
  table->Open();
  // Steps build on one another: each starts from the state the previous one left, so cases cannot
  // be reordered or removed alone.
  struct Case {
    const char* what;
    std::function<void()> step;
    // For example, "1100110111" while editing the last record: next, last and edit are off, while
    // post and cancel are on.
    const char* enabled;  // first prior next last insert delete edit post cancel refresh
  } cases[] = {
      {"first record", [] {}, "0011111001"},
      {"middle", [&] { table->Next(); }, "1111111001"},
      {"last record", [&] { table->Last(); }, "1100111001"},
      {"editing", [&] { table->Edit(); }, "1100110111"},
      {"posted (the ends are found again)", [&] { table->Post(); }, "1111111001"},
      {"read-only table", [&] { table->Close(); table->SetReadOnly(true); table->Open(); }, "0011000001"},
      {"empty table", [&] { table->Close(); table->SetReadOnly(false); table->SetRows({}); table->Open(); },
       "0000101001"},
  };
  for (const Case& c : cases) {
    c.step();
    EXPECT_EQ(Enabled(*navigator), c.enabled) << c.what;
  }
}

TEST_F(DBNavigatorTest, VisibleButtonsAndHints) {
  Fill(3);
  table->Open();
  TDBNavigator* navigator = MakeNavigator();
  // Until the window sets its own, the hints are the program's standard ones.
  EXPECT_EQ(navigator->ButtonHint(nbInsert), u"Új rekord");
  // Hints() returns the whole entry, both halves around the bar; ButtonHint returns only the half
  // before it.
  EXPECT_EQ(navigator->Hints()[nbCancel], u"Elvetés|Elvetés !");
  navigator->SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh}));
  // Entries are matched by button order, hidden buttons included: refresh is the tenth, so leaving
  // out the hidden ones would shift its text.
  navigator->SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                       u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                       u"Új rekord|Új rekord !", u"Rekord törlése|Rekord törlése !",
                       u"Rekord szerkesztése|Rekord szerkesztése !", u"Rekord tárolása|Rekord tárolása !",
                       u"Elvetés|Elvetés !", u"Frissítés|Frissítés !"});
  form.Show();
  EXPECT_EQ(navigator->ButtonHint(nbNext), u"Következő rekord");
  EXPECT_EQ(navigator->ButtonHint(nbRefresh), u"Frissítés");
  EXPECT_TRUE(navigator->ButtonEnabled(nbLast));
  EXPECT_FALSE(navigator->ButtonEnabled(nbDelete));  // hidden
  // Pressing a hidden button raises the test hook's error instead of acting.
  EXPECT_THROW(user::Press(*navigator, nbDelete), ETestHookError);
  user::Press(*navigator, nbLast);
  EXPECT_EQ(Id(), 3);

  // Hints not given keep the standard ones.
  navigator->SetHints({u"Első|Első rekord !"});
  EXPECT_EQ(navigator->ButtonHint(nbFirst), u"Első");
  EXPECT_EQ(navigator->ButtonHint(nbLast), u"Utolsó rekord");
}

TEST_F(DBNavigatorTest, ConfirmDeleteAsksFirst) {
  Fill(3);
  table->Open();
  TDBNavigator* navigator = MakeNavigator();
  form.Show();
  TScriptedMessages messages;
  // The answer is queued before the press, because the question is asked while the press runs.
  messages.Answer(IDNO);
  user::Press(*navigator, nbDelete);
  EXPECT_EQ(table->StoredCount(), 3);
  // Stops the test here if nothing was asked, since the checks below read the last logged message.
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_EQ(messages.Last().Text, u"Törli a rekordot ?");
  EXPECT_EQ(messages.Last().Caption, Application->Title());
  EXPECT_EQ(messages.Last().Flags, MB_YESNO | MB_ICONQUESTION);
  messages.Answer(IDYES);
  user::Press(*navigator, nbDelete);
  EXPECT_EQ(table->StoredCount(), 2);
}

TEST_F(DBNavigatorTest, ErrorsOfTheActionReachTheHandlerWithTheNavigator) {
  Fill(2);
  table->Open();
  TDBNavigator* navigator = MakeNavigator();
  form.Show();
  table->OnInternalPost = [] { ds::DatabaseError("Record locked by another user"); };
  // Edit comes first because post is enabled only while the table is being edited.
  user::Press(*navigator, nbEdit);
  user::Press(*navigator, nbPost);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sender, navigator);
  EXPECT_EQ(errors[0].text, "Record locked by another user");
  // The failed post leaves the table in edit state, so the user's changes can still be corrected
  // or cancelled.
  EXPECT_EQ(table->State(), ds::dsEdit);
}

}  // namespace
}  // namespace plat::ui
