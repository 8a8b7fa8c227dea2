// The diary shared with another copy of the program, and the entry sheet's
// preview beside the modal windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <string>

#include "app/windows/diary/diary_windows.h"
#include "platform/report/qt/preview_window.h"
#include "tests/app/windows/diary/diary_fixture.h"
#include "tests/support/child_process.h"

namespace app {
namespace {

using namespace plat::ui;

// Another copy of the program on the diary, in a child process: it holds
// the first entry in editing, lets it go, or edits it, when told.
int OtherCopy(const std::string& location, testsupport::ChildChannel& channel) {
  testing::TOtherCopy copy(location, "Hinapl");
  TVazTable& diary = copy.Table();
  channel.Signal("open");
  for (std::string command = channel.Wait(); command != "end" && !command.empty(); command = channel.Wait()) {
    try {
      if (command == "release") {
        diary.Cancel();
        channel.Signal("released");
        continue;
      }
      diary.Refresh();
      diary.First();
      diary.Edit();
      if (command == "hold") {
        channel.Signal("held");
        continue;
      }
      diary.FieldByName("SZOV")->SetAsString("másik");
      diary.Post();
      channel.Signal("edited");
    } catch (const std::exception& e) {
      diary.Cancel();
      channel.Signal(std::string("refused: ") + e.what());
    }
  }
  return 0;
}

class DiarySharing : public testing::DiaryTest {
 protected:
  DiarySharing() { defer_start_ = true; }
};

// While the other copy holds the entry, "Módosítás" and "Törlés" do
// nothing and say nothing, and "OK" fails with the data layer's error;
// while the modify window shows, the other copy
// cannot edit the entry, and closing the window lets it.
TEST_F(DiarySharing, EntryLockIsRespectedAndHeldWhileTheModifyWindowShows) {
  OpenModule();
  AddEntry("2024.05.17", "10:00", "Számla");
  CloseModule();
  const std::string location = dir_.string();
  testsupport::ChildProcess other([location](testsupport::ChildChannel& channel) { return OtherCopy(location, channel); });
  ASSERT_EQ(other.Expect(), "open");
  Start();

  std::string while_shown;
  std::string after_close;
  modal_.When(*Form176, [&](TForm&) {
    other.Send("hold");
    ASSERT_EQ(other.Expect(), "held");
    const size_t shown = modal_.Shown().size();
    user::Click(*Form176->BitBtn2);
    user::Click(*Form176->BitBtn3);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(modal_.Shown().size(), shown);
    EXPECT_EQ(Diary().State(), plat::dataset::dsBrowse);
    // "OK" shows the data layer's error and leaves no edit pending.
    user::Click(*Form176->BitBtn5);
    EXPECT_EQ(form1_->ExceptionsShown(), 1);
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Diary().State(), plat::dataset::dsBrowse);
    EXPECT_FALSE(Diary().FieldByName("OK")->AsBoolean());
    messages_.Clear();
    other.Send("release");
    ASSERT_EQ(other.Expect(), "released");

    modal_.When(*Form178, [&](TForm&) {
      other.Send("edit");
      while_shown = other.Expect();
    });
    user::Click(*Form176->BitBtn2);
    other.Send("edit");
    after_close = other.Expect();
  });
  user::ShowModal(*Form176);
  EXPECT_EQ(while_shown.rfind("refused: ", 0), 0u) << while_shown;
  EXPECT_EQ(after_close, "edited");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(form1_->ExceptionsShown(), 1);
  other.Send("end");
  EXPECT_EQ(other.Join(), 0);
}

// The sheet's preview opens beside the view while the view is modal: it
// belongs to the view's window (so it takes input), writes a PDF, and stays
// open, on the main window, after the view closes.
using DiaryPreview = testing::DiaryTest;

TEST_F(DiaryPreview, SheetPreviewTakesInputWhileTheViewIsModal) {
  AddEntry("2024.05.17", "10:00", "Számla", false, "A villanyszámla");
  Diary().First();
  modal_scripts_.reset();
  plat::report::qt::TQtReportPreviewer previewer;
  QWidget main_window;
  main_window.show();
  previewer.SetMainWindow(&main_window);
  plat::report::SetReportPreviewer(&previewer);
  TScriptedFileDialogs dialogs;
  const std::filesystem::path pdf = std::filesystem::path(temp_.path()) / "bejegyzes.pdf";
  dialogs.Choose(plat::os::Utf8ToUtf16(pdf.string()));

  bool view_was_modal = false;
  QWidget* preview_parent = nullptr;
  bool preview_free = false;
  QTimer::singleShot(0, [&] {
    view_was_modal = QApplication::activeModalWidget() == Form174->Widget();
    user::Click(*Form174->SpeedButton1);
    const auto open = previewer.OpenPreviews();
    if (open.size() == 1) {
      plat::report::qt::TPreviewWindow* preview = open[0];
      preview_parent = preview->parentWidget();
      preview_free = preview->isEnabled() && preview->windowModality() == Qt::NonModal && preview->isVisible();
      if (auto* save = preview->findChild<QPushButton*>("SavePdf"); save != nullptr) save->click();
      Shot(preview, "preview175");
    }
    Form174->Close();
  });
  Form174->ShowModal();
  QApplication::processEvents();

  EXPECT_TRUE(view_was_modal);
  EXPECT_EQ(preview_parent, Form174->Widget());
  EXPECT_TRUE(preview_free);
  ASSERT_EQ(previewer.OpenPreviews().size(), 1u);
  EXPECT_EQ(previewer.OpenPreviews()[0]->parentWidget(), &main_window);
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  EXPECT_TRUE(Messages().empty());
  if (const char* dir = std::getenv("QUENDARIL_SHOTS"); dir != nullptr)
    std::filesystem::copy_file(pdf, std::filesystem::path(dir) / "sheet.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  plat::report::SetReportPreviewer(&previewer_);
}

}  // namespace
}  // namespace app
