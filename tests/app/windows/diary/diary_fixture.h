// The main window with the deadline diary on a new data directory, the
// injected clock, scripted message boxes and modal windows, and a previewer
// that records the pages it is given, for the tests of the diary.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "app/windows/diary/diary_windows.h"
#include "app/windows/main/main_form.h"
#include "app/windows/main/main_services.h"
#include "platform/os/utf_text.h"
#include "platform/report/report_previewer.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/data/data_module_fixture.h"

namespace app::testing {

// Keeps what each preview showed.
class TRecordingPreviewer : public plat::report::IReportPreviewer {
 public:
  struct Shown {
    plat::report::TPageModel Pages;
    bool Modal;
  };
  void Show(plat::report::TQuickReport&, plat::report::TPageModel pages, bool modal) override {
    shown.push_back({std::move(pages), modal});
  }
  std::vector<Shown> shown;
};

class DiaryTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    MainServices().Now = [this] { return now_; };
    previous_previewer_ = plat::report::SetReportPreviewer(&previewer_);
    if (!defer_start_) Start();
  }
  void TearDown() override {
    DestroyDiaryWindows();
    form1_.reset();
    plat::ui::Application->OnException = nullptr;
    plat::report::SetReportPreviewer(previous_previewer_);
    RestoreMainServices();
    DataModuleTest::TearDown();
  }

  // The data module, the main window and the diary's windows; the main
  // window is shown (the tables open, the reminder runs) and the messages
  // it gave are cleared.
  void Start() {
    MakeModule();
    form1_ = std::make_unique<TForm1>();
    form1_->OnCreate(form1_.get());
    CreateDiaryWindows();
    InstallDiaryWindows(*form1_);
    form1_->Show();
    start_messages_ = messages_.Log();
    messages_.Clear();
  }

  TVazTable& Diary() { return *module_->tbl_HInaplo; }
  TVazTable& NameDays() { return *module_->tbl_Nevnap; }

  // Stores an entry of the diary.
  void AddEntry(const std::string& date, const std::string& time, const std::string& text, bool done = false,
                const std::string& description = "") {
    TVazTable& diary = Diary();
    diary.Append();
    diary.FieldByName("DAT")->SetAsString(date);
    diary.FieldByName("TIME")->SetAsString(time);
    diary.FieldByName("SZOV")->SetAsString(text);
    diary.FieldByName("LEIR")->SetAsString(description);
    diary.FieldByName("OK")->SetAsBoolean(done);
    diary.Post();
  }
  // The texts of every message box shown since the last Clear.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& record : messages_.Log()) texts.push_back(record.Text);
    return texts;
  }
  // Every text of the diary's entries in the table's order as it shows now.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (Diary().First(); !Diary().Eof(); Diary().Next()) texts.push_back(Diary().FieldByName("SZOV")->AsString());
    return texts;
  }
  void ClickMenu(const char* name) { plat::ui::user::Click(*form1_->MenuItem(name)); }

  // Saves what a window shows when QUENDARIL_SHOTS names a directory.
  static void Shot(QWidget* widget, const std::string& name) {
    const char* dir = std::getenv("QUENDARIL_SHOTS");
    if (dir == nullptr) return;
    widget->window()->grab().toImage().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }

  bool defer_start_ = false;
  plat::dataset::TDateTime now_ = plat::dataset::EncodeDate(2024, 5, 17) + plat::dataset::EncodeTime(9, 5, 3, 0);
  plat::ui::TScriptedMessages messages_;
  // Modal windows run scripts while this lives; a test that needs a real
  // modal loop lets it go.
  std::unique_ptr<plat::ui::TModalScripts> modal_scripts_ = std::make_unique<plat::ui::TModalScripts>();
  plat::ui::TModalScripts& modal_ = *modal_scripts_;
  TRecordingPreviewer previewer_;
  plat::report::IReportPreviewer* previous_previewer_ = nullptr;
  std::unique_ptr<TForm1> form1_;
  std::vector<plat::ui::TScriptedMessages::Record> start_messages_;
};

inline std::u16string S(std::u16string_view text) { return std::u16string(text); }

}  // namespace app::testing
