// The real message boxes as the user meets them: owned by the window they
// speak about, above it, without minimise or maximise buttons, with the
// icon of their kind and Hungarian buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/services.h"

namespace plat::ui {
namespace {

// What the shown box looked like; the box is answered with the button of
// that text.
struct Seen {
  // Only compared, after the box is gone; the box does not own its parent.
  QWidget* Parent = nullptr;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  Qt::WindowFlags Flags;
  QStringList Buttons;
  QString Title;
  QString Text;
};

// The timer is set before MessageBox blocks and fires inside the box's own event loop, when the
// box is the active modal widget. The lambda copies what it needs before the click, since the
// click ends the box. It works on references to locals, which stay alive because MessageBox
// returns after the answer. The answer must match a button's text exactly.
Seen ShowAndAnswer(const std::u16string& text, const std::u16string& caption, int flags, const QString& answer,
                   int& result) {
  Seen seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen.Parent = box->parentWidget();
    seen.Icon = box->icon();
    seen.Flags = box->windowFlags();
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.Buttons << button->text();
      if (button->text() == answer) chosen = button;
    }
    if (chosen != nullptr) chosen->click();
  });
  TQtMessageService service;
  result = service.MessageBox(text, caption, flags);
  return seen;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first form made is the main form (another test may have made it).
    main = Application->MainForm();
    // owned takes the form only when it was created here. A main form left by another test is
    // borrowed and outlives this fixture.
    if (main == nullptr) owned.reset(main = Application->CreateForm<TForm>());
    main->SetCaption(u"Termék / Szolgáltatás Quendaril Program");
    main->Show();
  }

  TForm* main = nullptr;
  std::unique_ptr<TForm> owned;
};

TEST_F(MessageBoxTest, QuestionWithoutAModalWindowBelongsToTheMainForm) {
  int answer = 0;
  const Seen seen = ShowAndAnswer(u"Törli a rekordot ?", u"Figyelem:", MB_YESNO, "Igen", answer);
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(seen.Parent, main->Widget());
  EXPECT_EQ(seen.Icon, QMessageBox::Question);
  EXPECT_EQ(seen.Buttons, (QStringList{"Igen", "Nem"}));
  EXPECT_EQ(seen.Title, "Figyelem:");
  EXPECT_EQ(seen.Text, "Törli a rekordot ?");
  EXPECT_FALSE(seen.Flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(seen.Flags & Qt::WindowMaximizeButtonHint);
  // The flags mix the window type with hints, so the type is masked out before comparing.
  EXPECT_EQ(seen.Flags & Qt::WindowType_Mask, Qt::Dialog);

  ShowAndAnswer(u"Törli a rekordot ?", u"Figyelem:", MB_YESNO, "Nem", answer);
  EXPECT_EQ(answer, IDNO);
}

TEST_F(MessageBoxTest, AModalWindowOwnsTheBoxesShownAboveIt) {
  QDialog modal(main->Widget());
  modal.setWindowModality(Qt::ApplicationModal);
  // show() returns at once, yet an application-modal dialog counts as the active modal widget from
  // here on. The box must take it as parent, not the main form behind it.
  modal.show();
  int answer = 0;
  const Seen seen = ShowAndAnswer(u"Hibás dátum !", u"Hiba:", MB_OK, "OK", answer);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(seen.Parent, &modal);
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  modal.hide();
}

// An icon in the flags decides first. Without one, MB_YESNO gives a question even under
// "Figyelem:". With MB_OK the caption decides: "Hiba:" is an error, "Figyelem" a warning, and
// "Eljárás:" plain information.
TEST(MessageBoxKindTest, TheKindComesFromTheFlagsOrTheButtonsAndCaption) {
  struct Case {
    std::u16string Caption;
    int Flags;
    int Kind;
  } cases[] = {
      {u"Figyelem:", MB_YESNO, MB_ICONQUESTION},
      {u"Eljárás:", MB_YESNO | MB_ICONWARNING, MB_ICONWARNING},
      {u"Hiba:", MB_OK, MB_ICONERROR},
      {u"Hiba történt:", MB_OK, MB_ICONERROR},
      {u"Figyelem", MB_OK, MB_ICONWARNING},
      {u"Eljárás:", MB_OK, MB_ICONINFORMATION},
      {u"Quendaril", MB_OK | MB_ICONERROR, MB_ICONERROR},
      {u"Quendaril", MB_OK | MB_ICONINFORMATION, MB_ICONINFORMATION},
  };
  for (const Case& c : cases) {
    // The caption is added to the message so that a failing row can be told from the others.
    EXPECT_EQ(MessageBoxKind(c.Caption, c.Flags), c.Kind) << QString::fromStdU16String(c.Caption).toStdString();
  }
}

}  // namespace
}  // namespace plat::ui
