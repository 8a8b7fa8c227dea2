// The main window offscreen: the clock, the menu's hints and guards, the
// link, the close question and the exit command, the exception handler.
#include "app/windows/main/main_form.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "app/data/data_directory.h"
#include "app/windows/main/app_constants.h"
#include "app/windows/main/main_services.h"
#include "platform/ui/test_hooks.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using namespace plat::ui;
using plat::dataset::EncodeDate;
using plat::dataset::EncodeTime;

// Tables that are empty unless named, and that count their openings.
class FakeData : public IMainData {
 public:
  void Open() override { ++opened; }
  void Close() override { ++closed; }
  bool HasRows(std::string_view table) override { return filled.count(std::string(table)) != 0; }
  std::set<std::string> filled;
  int opened = 0;
  int closed = 0;
};

class MainForm : public ::testing::Test {
 protected:
  MainForm() {
    MainServices().Now = [this] { return now_; };
    MainServices().OpenAddress = [this](const std::u16string& address) {
      opened_address_ = address;
      return true;
    };
    form_ = std::make_unique<TForm1>();
    form_->OnCreate(form_.get());
    form_->SetData(&data_);
  }
  ~MainForm() override {
    Application->OnException = nullptr;
    RestoreMainServices();
  }
  std::u16string Panel(int index) { return form_->StatusBar1->Panels(index).Text(); }

  TScriptedMessages messages_;
  plat::dataset::TDateTime now_ = EncodeDate(2024, 5, 17) + EncodeTime(9, 5, 3, 0);
  std::u16string opened_address_;
  FakeData data_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(MainForm, ClockShowsTheInjectedTimeAndFollowsTheTimer) {
  form_->Show();
  EXPECT_EQ(data_.opened, 1);
  EXPECT_EQ(Panel(1), u"2024.05.17. 9:05:03");
  now_ = EncodeDate(2024, 12, 1) + EncodeTime(23, 59, 58, 0);
  form_->Timer1->Tick();
  EXPECT_EQ(Panel(1), u"2024.12.01. 23:59:58");
  // Showing again does not open the tables twice.
  form_->Hide();
  form_->Show();
  EXPECT_EQ(data_.opened, 1);
}

TEST_F(MainForm, MenuHoldsTheWholeTreeAndShowsHintsInPanelZero) {
  int top = 0;
  for (const TMenuItemDesc& desc : kMainMenuItems) top += desc.Depth == 0 ? 1 : 0;
  EXPECT_EQ(form_->MainMenu1->Count(), top);
  EXPECT_EQ(form_->MainMenu1->Items(top - 1)->Caption(), u"Program vége");
  for (const TMenuItemDesc& desc : kMainMenuItems) {
    if (desc.Name.empty()) continue;
    TMenuItem* item = form_->MenuItem(desc.Name);
    ASSERT_NE(item, nullptr) << desc.Name;
    EXPECT_EQ(item->Caption(), desc.Caption);
  }
  form_->Show();
  user::Hover(*form_->MenuItem("Mdosts1"));
  EXPECT_EQ(Panel(0), u"Termék / szolgáltatás adatok módosítása !");
}

TEST_F(MainForm, GuardedCommandsRefuseEmptyTables) {
  std::set<std::string> opened;
  for (const TMenuItemDesc& desc : kMainMenuItems)
    if (!desc.Opens.empty()) form_->SetWindowOpener(desc.Opens, [&opened, &desc] { opened.insert(std::string(desc.Name)); });
  form_->Show();
  for (const TMenuGuardDesc& guard : kMenuGuards) {
    for (const TMenuItemDesc& desc : kMainMenuItems) {
      if (desc.Guard != guard.Guard) continue;
      messages_.Clear();
      user::Click(*form_->MenuItem(desc.Name));
      ASSERT_EQ(messages_.Log().size(), 1u) << desc.Name;
      EXPECT_EQ(messages_.Last().Text, guard.Message) << desc.Name;
      EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
    }
  }
  EXPECT_TRUE(opened.empty());

  // A table with rows lets its commands through; unguarded ones open at once.
  data_.filled.insert("T_Termek");
  messages_.Clear();
  user::Click(*form_->MenuItem("Mdosts1"));
  user::Click(*form_->MenuItem("Felvtel1"));
  user::Click(*form_->MenuItem("Mdosts2"));
  EXPECT_EQ(opened, (std::set<std::string>{"Mdosts1", "Felvtel1"}));
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"Üres az anyag - alkatrész adattábla !!!");
}

TEST_F(MainForm, LinkOpensOurAddress) {
  form_->Show();
  EXPECT_EQ(form_->Label1->Caption(), kWebAddress);
  user::Click(*form_->Label1);
  EXPECT_EQ(opened_address_, kWebAddressUrl);
}

TEST_F(MainForm, CloseQuestion) {
  form_->Show();
  messages_.Answer(IDNO);
  user::CloseWindow(*form_);
  EXPECT_TRUE(form_->Showing());
  EXPECT_EQ(Panel(0), u"");
  EXPECT_EQ(data_.closed, 0);
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"Biztosan be kívánja fejezni a program használatát ?");
  EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");

  messages_.Answer(IDYES);
  user::CloseWindow(*form_);
  EXPECT_FALSE(form_->Showing());
  EXPECT_EQ(data_.closed, 1);
  EXPECT_EQ(messages_.Log().size(), 2u);
}

TEST_F(MainForm, ExitCommandAsksOnce) {
  form_->Show();
  messages_.Answer(IDNO);
  user::Click(*form_->MenuItem("Programvge1"));
  EXPECT_EQ(Panel(0), u"");
  EXPECT_FALSE(Application->Terminated());

  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("Programvge1"));
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Panel(0), u"Program használatának befejezése !");
  EXPECT_EQ(messages_.Log().size(), 2u);
  EXPECT_EQ(messages_.Unanswered(), 0);
}

TEST_F(MainForm, ExceptionHandlerNamesItsTwoSpecialSenders) {
  struct Case {
    const char16_t* form;
    const char16_t* control;
    const char16_t* text;
    const char16_t* caption;
  } cases[] = {
      {u"Form10", u"DBEdit6", u"Hibás az egységár !!!", u"Hiba történt:"},
      {u"Form8", u"DBEdit10", u"Hibás az ÁFA mértéke !!!", u"Hiba történt:"},
      {u"Form8", u"DBEdit6", u"'x' is not a valid floating point value", u"Quendaril"},
  };
  for (const Case& c : cases) {
    TForm other;
    other.SetName(c.form);
    auto* edit = new TLabel(&other);
    edit->SetName(c.control);
    messages_.Clear();
    Application->Dispatch(edit, [] { throw std::runtime_error("'x' is not a valid floating point value"); });
    ASSERT_EQ(messages_.Log().size(), 1u);
    EXPECT_EQ(messages_.Last().Text, c.text);
    EXPECT_EQ(messages_.Last().Caption, c.caption);
  }
  EXPECT_EQ(form_->ExceptionsShown(), 3);
}

// The window on a new data directory: the 22 tables open on showing and
// close with the window; empty tables stop the guarded commands.
TEST(MainFormOnDirectory, OpensAndClosesTheTables) {
  testsupport::TempDir temp;
  CreateDataDirectory(temp.path());
  TDirectoryTables tables(temp.path());
  TScriptedMessages messages;
  TForm1 form;
  form.SetData(&tables);
  form.Show();
  EXPECT_EQ(tables.OpenTableCount(), 22);
  user::Click(*form.MenuItem("Keress2"));
  ASSERT_EQ(messages.Log().size(), 1u);
  EXPECT_EQ(messages.Last().Text, u"Nincs bejegyzés a határidő naplóban !!!");
  messages.Answer(IDYES);
  user::CloseWindow(form);
  EXPECT_EQ(tables.OpenTableCount(), 0);
}

// The window as the user sees it; QUENDARIL_MAIN_SHOT names a PNG file to
// keep the picture in.
TEST(MainFormOnDirectory, RendersOffscreen) {
  FakeData data;
  TForm1 form;
  form.SetData(&data);
  form.Show();
  const QImage shot = form.Widget()->window()->grab().toImage();
  EXPECT_GE(shot.width(), 749);
  EXPECT_GE(shot.height(), 517);
  if (const char* file = std::getenv("QUENDARIL_MAIN_SHOT")) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
  }
  form.Hide();
}

}  // namespace
}  // namespace app
