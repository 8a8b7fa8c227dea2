// The statistics windows read whole at 1366 x 768: each window is as wide
// as its title bar needs for its caption, and the count caption of a result
// window ends before its button.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

#include "platform/os/utf_text.h"
#include "tests/app/windows/statistics/statistics_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

class StatisticsTexts : public testing::StatisticsTest {
 protected:
  // With QUENDARIL_SHOTS naming a directory: the whole screen once the
  // window manager has framed the window (on a real display), title bar
  // included.
  static void ScreenShot(const std::string& name) {
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr) return;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      screen->grabWindow(0).save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
  }
};

TEST_F(StatisticsTexts, CaptionsAndCountCaptionsAreNotCutShort) {
  struct Window {
    TForm* form;
    TLabel* count_caption;  // null for a set-up window
    TControl* button;
  };
  std::vector<Window> windows;
  for (TDistributionForm* form : DistributionForms) windows.push_back({form, form->Label1, form->BitBtn1});
  for (TRangeResultForm* form : RangeResultForms) windows.push_back({form, form->Label1, form->BitBtn1});
  for (TRangeSetupForm* form : RangeSetupForms) windows.push_back({form, nullptr, form->BitBtn1});
  ASSERT_EQ(windows.size(), 37u);
  for (const Window& w : windows) {
    SCOPED_TRACE(plat::os::Utf16ToUtf8(w.form->Name()) + " " + plat::os::Utf16ToUtf8(w.form->Caption()));
    EXPECT_GE(w.form->ClientWidth(), CaptionFitWidth(w.form->Caption()));
    EXPECT_LE(w.form->ClientWidth(), 1366);
    EXPECT_LE(w.button->Left() + w.button->Width(), w.form->ClientWidth());
    if (w.count_caption != nullptr) {
      EXPECT_LE(w.count_caption->Left() + w.count_caption->Width(), w.button->Left());
      EXPECT_GE(w.count_caption->Width(), w.count_caption->Widget()->sizeHint().width());
    }
  }
  // The longest caption, as the screen shows it.
  for (TRangeResultForm* form : RangeResultForms) {
    if (form->Name() == u"Form106") {
      form->Show();
      Shot(*form, "form106_title");
      ScreenShot("form106_screen");
      form->Hide();
    }
  }
}

}  // namespace
}  // namespace app
