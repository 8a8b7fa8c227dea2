// The main window offscreen: the clock, the menu's hints and guards, the
// link, the close question and the exit command, the exception handler.
#include "app/windows/main/main_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QKeyEvent>

#include <sys/wait.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/data/record_count.h"
#include "engine/components/engine_interface.h"
#include "engine/components/table_operations.h"
#include "engine/storage/lock_file.h"
#include "platform/os/utf_text.h"
#include "tests/support/child_process.h"
#include "tests/app/data/data_module_fixture.h"
#include "app/windows/main/app_constants.h"
#include "app/windows/main/main_services.h"
#include "app/windows/main/user_break_key.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_exchange.h"
#include "engine/remote/ext_vaz_table.h"
#include "platform/ui/user_break.h"
#include "platform/ui/test_hooks.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using namespace plat::ui;
using plat::dataset::EncodeDate;
using plat::dataset::EncodeTime;

class MainForm : public testing::DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    MainServices().Now = [this] { return now_; };
    MainServices().OpenAddress = [this](const std::u16string& address) {
      opened_address_ = address;
      return true;
    };
    MakeModule();
    form_ = std::make_unique<TForm1>();
    form_->OnCreate(form_.get());
  }
  void TearDown() override {
    form_.reset();
    Application->OnException = nullptr;
    RestoreMainServices();
    DataModuleTest::TearDown();
  }
  std::u16string Panel(int index) { return form_->StatusBar1->Panels(index).Text(); }
  // The window showing and 300 rows more in Config, for a long export.
  TVazTable& ShowWithALongConfig() {
    form_->Show();
    TVazTable& table = *module_->tbl_Config;
    for (int i = 0; i < 300; ++i) {
      table.Append();
      table.FieldByName("A")->SetAsString("K" + std::to_string(1000 + i));
      table.FieldByName("B")->SetAsString("v");
      table.Post();
    }
    return table;
  }
  int OpenTables() {
    int open = 0;
    for (TVazTable* table : module_->TablesInOpeningOrder()) open += table->Active() ? 1 : 0;
    return open;
  }

  TScriptedMessages messages_;
  plat::dataset::TDateTime now_ = EncodeDate(2024, 5, 17) + EncodeTime(9, 5, 3, 0);
  std::u16string opened_address_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(MainForm, ClockShowsTheInjectedTimeAndFollowsTheTimer) {
  EXPECT_EQ(OpenTables(), 0);
  form_->Show();
  EXPECT_EQ(OpenTables(), 22);
  EXPECT_TRUE(module_->VazDatabase1->Connected());
  EXPECT_EQ(form_->v_prdir, plat::os::Utf8ToUtf16(std::filesystem::current_path().string()));
  EXPECT_EQ(Panel(1), u"2024.05.17. 9:05:03");
  now_ = EncodeDate(2024, 12, 1) + EncodeTime(23, 59, 58, 0);
  form_->Timer1->Tick();
  EXPECT_EQ(Panel(1), u"2024.12.01. 23:59:58");
  // Showing again does not open the tables twice.
  form_->Hide();
  form_->Show();
  EXPECT_EQ(OpenTables(), 22);
  EXPECT_TRUE(messages_.Log().empty());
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
  AddRows(*module_->tbl_T_Termek, "CIKKSZ", {"P1"});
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
  EXPECT_EQ(OpenTables(), 22);
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"Biztosan be kívánja fejezni a program használatát ?");
  EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");

  messages_.Answer(IDYES);
  user::CloseWindow(*form_);
  EXPECT_FALSE(form_->Showing());
  EXPECT_EQ(OpenTables(), 0);
  EXPECT_FALSE(module_->VazDatabase1->Connected());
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
  // The tables stay open until the data module goes.
  EXPECT_EQ(OpenTables(), 22);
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

// A missing table file: showing the window reports the engine's error
// through the exception handler; the tables before it are open, those
// after it stay closed.
TEST_F(MainForm, AMissingTableStopsTheOpeningThere) {
  std::filesystem::remove(dir_ / "Kalk.vazt");
  form_->Show();
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_NE(messages_.Last().Text.find(u"Kalk"), std::u16string::npos) << plat::os::Utf16ToUtf8(messages_.Last().Text);
  EXPECT_EQ(form_->ExceptionsShown(), 1);
  EXPECT_EQ(OpenTables(), 10);
  EXPECT_TRUE(module_->tbl_Jov_ossz_tip->Active());
  EXPECT_FALSE(module_->tbl_Kalk_Anyag_Alk->Active());
  EXPECT_EQ(Panel(1), u"2024.05.17. 9:05:03");
}

// Clear all products and all materials: the empty message without a
// question, the question with the number of records, No keeps, Yes empties.
TEST_F(MainForm, ClearAllOfAMasterTableAsksWithItsCount) {
  form_->Show();
  struct Case {
    const char* item;
    TVazTable* table;
    const char16_t* empty;
    const char16_t* question;
    const char16_t* caption;
  } cases[] = {
      {"sszesadattrlse1", module_->tbl_T_Termek, u"Üres a termék / szolgáltatás adattábla !!!",
       u"A termék adattáblában 3 rekord van.  Biztosan törli az összes adatot ?",
       u"Termék adattábla adatainak törlése:"},
      {"sszesadattrlse2", module_->tbl_Anyag_Alk, u"Üres az anyag - alkatrész adattábla !!!",
       u"Az anyag - alkatrész adattáblában 3 rekord van.  Biztosan törli az összes adatot ?",
       u"Anyag - alkatrész adattábla adatainak törlése:"},
  };
  for (const Case& c : cases) {
    messages_.Clear();
    user::Click(*form_->MenuItem(c.item));
    ASSERT_EQ(messages_.Log().size(), 1u) << c.item;
    EXPECT_EQ(messages_.Last().Text, c.empty);
    EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
    EXPECT_EQ(messages_.Last().Flags, MB_OK);

    AddRows(*c.table, "CIKKSZ", {"1", "2", "3"});
    messages_.Clear();
    messages_.Answer(IDNO);
    user::Click(*form_->MenuItem(c.item));
    ASSERT_EQ(messages_.Log().size(), 1u);
    EXPECT_EQ(messages_.Last().Text, c.question);
    EXPECT_EQ(messages_.Last().Caption, c.caption);
    EXPECT_EQ(c.table->RecordCount(), 3);

    messages_.Clear();
    messages_.Answer(IDYES);
    user::Click(*form_->MenuItem(c.item));
    ASSERT_EQ(messages_.Log().size(), 2u);
    EXPECT_EQ(messages_.Last().Text, u"Összes rekord törölve !!!");
    EXPECT_EQ(messages_.Last().Caption, c.caption);
    EXPECT_TRUE(c.table->Active());
    EXPECT_EQ(c.table->RecordCount(), 0);
    EXPECT_EQ(form_->ExceptionsShown(), 0);
    // The table is open again and takes new records.
    AddRows(*c.table, "CIKKSZ", {"4"});
    EXPECT_EQ(c.table->RecordCount(), 1);
  }
}

// A table narrowed to some of its records (here by a range) is emptied
// whole, so the question states every record, not the visible ones.
TEST_F(MainForm, ClearAllStatesEveryRecordItDeletes) {
  form_->Show();
  TVazTable& products = *module_->tbl_T_Termek;
  AddRows(products, "CIKKSZ", {"1", "2", "3"});
  products.SetIndexName("CIKKSZ");
  products.SetRange({plat::dataset::Variant(std::string("2"))}, {plat::dataset::Variant(std::string("2"))});
  ASSERT_EQ(products.RecordCount(), 1);
  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("sszesadattrlse1"));
  ASSERT_EQ(messages_.Log().size(), 2u);
  EXPECT_EQ(messages_.Log()[0].Text, u"A termék adattáblában 3 rekord van.  Biztosan törli az összes adatot ?");
  EXPECT_EQ(TableRecordCount(products), 0);
}

// Clear all calculations empties the line tables also where the current
// calculation has no lines.
TEST_F(MainForm, ClearAllCalculationsEmptiesTheLineTablesOfEveryCalculation) {
  form_->Show();
  user::Click(*form_->MenuItem("sszesadattrlse3"));
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"Üres a kalkuláció adattábla !!!");

  AddRows(*module_->tbl_Kalk, "TCIKKSZ", {"A", "B"});
  for (TVazTable* lines : {module_->tbl_Kalk_Anyag_Alk, module_->tbl_Kalk_E_Onk, module_->tbl_Kalk_Jov_ossz})
    AddRows(*lines, "T_CIKKSZ", {"B", "B"});
  // The current calculation, A, has no lines of any kind.
  ASSERT_TRUE(module_->tbl_Kalk->FindKey({plat::dataset::Variant(std::string("A"))}));
  EXPECT_EQ(module_->tbl_Kalk_Anyag_Alk->RecordCount(), 0);
  EXPECT_EQ(TableRecordCount(*module_->tbl_Kalk_Anyag_Alk), 2);

  messages_.Clear();
  messages_.Answer(IDNO);
  user::Click(*form_->MenuItem("sszesadattrlse3"));
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"A Kalkuláció adattáblában 2 rekord van.  Biztosan törli az összes adatot ?");
  EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
  EXPECT_EQ(TableRecordCount(*module_->tbl_Kalk), 2);

  messages_.Clear();
  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("sszesadattrlse3"));
  ASSERT_EQ(messages_.Log().size(), 2u);
  EXPECT_EQ(messages_.Last().Text, u"Összes rekord törölve !");
  EXPECT_EQ(messages_.Last().Caption, u"Eljárás:");
  EXPECT_EQ(Screen->Cursor(), TCursor::crDefault);
  for (TVazTable* table : {module_->tbl_Kalk, module_->tbl_Kalk_Anyag_Alk, module_->tbl_Kalk_E_Onk,
                           module_->tbl_Kalk_Jov_ossz}) {
    EXPECT_TRUE(table->Active()) << table->TableName();
    EXPECT_EQ(TableRecordCount(*table), 0) << table->TableName();
  }
  EXPECT_EQ(form_->ExceptionsShown(), 0);
}

// A second process holds the product table: the lock fails with the
// engine's error, nothing is emptied, and no lock stays behind.
TEST_F(MainForm, ClearAllStopsWhenAnotherProcessHoldsTheTable) {
  {
    TDataModule2& data = OpenModule();
    AddRows(*data.tbl_T_Termek, "CIKKSZ", {"1", "2", "3"});
    CloseModule();
  }
  const int saved_tries = vaz::LockWaitTries;
  vaz::LockWaitTries = 20;
  const std::string location = dir_.string();
  testsupport::ChildProcess child([location](testsupport::ChildChannel& channel) {
    int result = 0;
    {
      testing::TOtherCopy copy(location);
      TVazTable& table = copy.Products();
      channel.Signal("open");
      channel.Wait();
      // The other process's read of the table may still be ending.
      vaz::LockWaitTries = 1000;
      table.LockTable(vaz::components::tltTotalLock);
      channel.Signal("locked");
      channel.Wait();
      // Now others may read the table, but not write it.
      if (vaz::components::VazTableLock(table.Handle(), 1, 100) != 0) result = 3;
      table.UnlockTable(vaz::components::tltTotalLock);
      channel.Signal("reading");
      channel.Wait();
      vaz::components::VazTableUnlock(table.Handle(), 1);
      // Nothing of the other process holds the table now.
      try {
        table.Append();
        table.FieldByName("CIKKSZ")->SetAsString("4");
        table.Post();
      } catch (const std::exception&) {
        result = 2;
      }
    }
    channel.Signal("done");
    return result;
  });
  ASSERT_EQ(child.Expect(), "open");
  MakeModule();
  form_->Show();
  child.Send("lock");
  ASSERT_EQ(child.Expect(), "locked");
  // Not even readable: the refresh fails, nothing is asked.
  user::Click(*form_->MenuItem("sszesadattrlse1"));
  ASSERT_EQ(messages_.Log().size(), 1u);
  EXPECT_EQ(messages_.Last().Text, u"Fetching records: Table is locked by another session");
  child.Send("read");
  ASSERT_EQ(child.Expect(), "reading");

  // Readable: the question, then the lock fails.
  messages_.Clear();
  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("sszesadattrlse1"));
  ASSERT_EQ(messages_.Log().size(), 2u);
  EXPECT_EQ(messages_.Log()[0].Text, u"A termék adattáblában 3 rekord van.  Biztosan törli az összes adatot ?");
  EXPECT_EQ(messages_.Last().Text.rfind(u"Locking table T_Termek", 0), 0u) << plat::os::Utf16ToUtf8(messages_.Last().Text);
  EXPECT_EQ(form_->ExceptionsShown(), 2);
  EXPECT_TRUE(module_->tbl_T_Termek->Active());
  EXPECT_EQ(TableRecordCount(*module_->tbl_T_Termek), 3);
  child.Send("release");
  EXPECT_EQ(child.Expect(), "done");
  EXPECT_EQ(child.Join(), 0);
  module_->tbl_T_Termek->Refresh();
  EXPECT_EQ(TableRecordCount(*module_->tbl_T_Termek), 4);
  vaz::LockWaitTries = saved_tries;
}

// Clear all calculations stops at a line table another process holds: the
// error is shown, nothing is asked, the cursor is the default one again and
// the calculations and their lines stay.
TEST_F(MainForm, ClearAllCalculationsStopsAtALineTableHeldElsewhere) {
  {
    TDataModule2& data = OpenModule();
    AddRows(*data.tbl_Kalk, "TCIKKSZ", {"A"});
    AddRows(*data.tbl_Kalk_Jov_ossz, "T_CIKKSZ", {"A"});
    CloseModule();
  }
  const int saved_tries = vaz::LockWaitTries;
  vaz::LockWaitTries = 20;
  const std::string location = dir_.string();
  testsupport::ChildProcess child([location](testsupport::ChildChannel& channel) {
    testing::TOtherCopy copy(location, "Kalk_Jov_ossz");
    channel.Signal("open");
    channel.Wait();
    vaz::LockWaitTries = 1000;
    copy.Table().LockTable(vaz::components::tltTotalLock);
    channel.Signal("locked");
    channel.Wait();
    // Now others may read the lines, but not write them.
    int result = 0;
    if (vaz::components::VazTableLock(copy.Table().Handle(), 1, 100) != 0) result = 3;
    copy.Table().UnlockTable(vaz::components::tltTotalLock);
    channel.Signal("reading");
    channel.Wait();
    vaz::components::VazTableUnlock(copy.Table().Handle(), 1);
    return result;
  });
  ASSERT_EQ(child.Expect(), "open");
  MakeModule();
  form_->Show();
  child.Send("lock");
  ASSERT_EQ(child.Expect(), "locked");
  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("sszesadattrlse3"));
  // Not even readable: the lines follow the refreshed calculation through
  // the engine's link, which cannot read them. Showing none (or every
  // calculation's) as if that were all would be wrong.
  ASSERT_EQ(messages_.Log().size(), 1u);
  const std::u16string& shown = messages_.Last().Text;
  EXPECT_EQ(shown.rfind(u"Linking to master table:", 0), 0u) << plat::os::Utf16ToUtf8(shown);
  EXPECT_NE(shown.find(u"Table is locked by another session"), std::u16string::npos)
      << plat::os::Utf16ToUtf8(shown);
  EXPECT_EQ(Screen->Cursor(), TCursor::crDefault);
  EXPECT_EQ(TableRecordCount(*module_->tbl_Kalk), 1);
  child.Send("read");
  ASSERT_EQ(child.Expect(), "reading");

  // Readable: the question, then the lock of the lines is refused.
  messages_.Clear();
  messages_.Answer(IDYES);
  user::Click(*form_->MenuItem("sszesadattrlse3"));
  ASSERT_EQ(messages_.Log().size(), 2u);
  EXPECT_EQ(messages_.Log()[0].Text.rfind(u"A Kalkuláció adattáblában 1 rekord van.", 0), 0u)
      << plat::os::Utf16ToUtf8(messages_.Log()[0].Text);
  EXPECT_EQ(messages_.Last().Text.rfind(u"Locking table Kalk_Jov_ossz", 0), 0u)
      << plat::os::Utf16ToUtf8(messages_.Last().Text);
  EXPECT_EQ(Screen->Cursor(), TCursor::crDefault);
  EXPECT_EQ(TableRecordCount(*module_->tbl_Kalk), 1);
  child.Send("release");
  EXPECT_EQ(child.Join(), 0);
  module_->tbl_Kalk_Jov_ossz->Refresh();
  EXPECT_EQ(TableRecordCount(*module_->tbl_Kalk_Jov_ossz), 1);
  vaz::LockWaitTries = saved_tries;
}

// The window as the user sees it; QUENDARIL_MAIN_SHOT names a PNG file to
// keep the picture in.
// Ctrl+U waiting in the event loop stops a long export at the next record;
// other keys, or no hook, let it run to the end.
TEST_F(MainForm, CtrlUInTheEventLoopBreaksALongExport) {
  TVazTable& table = ShowWithALongConfig();
  const int32_t total = table.RecordCount();
  const std::u16string file = plat::os::Utf8ToUtf16((dir_ / "config.txt").string());
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QCoreApplication::postEvent(form_->ClientWidget(), new QKeyEvent(QEvent::KeyPress, key, modifiers));
  };
  const auto export_all = [&] {
    // The hook looks at the event loop at most every few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(plat::ui::kUserBreakPollMs + 5));
    return vaz::components::VazTableExportToText(table.Handle(), file, '"', ',', false, vaz::tcsAnsi, {},
                                                 u"", nullptr);
  };
  // The exports write delimited text, as the program's start-up installs it.
  vaz::InstallExternalTables();
  InstallUserBreakKey();
  EXPECT_EQ(export_all(), total);
  press(Qt::Key_U, Qt::NoModifier);
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(export_all(), total);
  press(Qt::Key_U, Qt::ControlModifier);
  const int32_t broken = export_all();
  EXPECT_GE(broken, 0);
  EXPECT_LT(broken, total);
  int16_t code = 0;
  std::u16string text;
  vaz::components::VazSessGetLastError(module_->VazDatabase1->Handle(), code, text, 200);
  EXPECT_EQ(code, 114) << plat::os::Utf16ToUtf8(text);
  // The break is over with the export.
  EXPECT_EQ(export_all(), total);
  RemoveUserBreakKey();
  press(Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(export_all(), total);
  QCoreApplication::processEvents();
  vaz::SetExternalTableFactory(nullptr);
}

// A close of the main window that comes while a long export looks at the
// event loop for Ctrl+U is refused: its handler would close the tables
// under the export. The export runs to its end, every table stays open,
// and the window closes as usual afterwards.
TEST_F(MainForm, AClosingDuringALongExportIsRefused) {
  TVazTable& table = ShowWithALongConfig();
  const int32_t total = table.RecordCount();
  const std::filesystem::path file = dir_ / "config.txt";
  vaz::InstallExternalTables();
  InstallUserBreakKey();
  messages_.Answer(IDYES);
  bool close_came = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        close_came = true;
        user::CloseWindow(*form_);
      },
      Qt::QueuedConnection);
  // The hook looks at the event loop at most every few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(plat::ui::kUserBreakPollMs + 5));
  const int32_t exported = vaz::components::VazTableExportToText(
      table.Handle(), plat::os::Utf8ToUtf16(file.string()), '"', ',', false, vaz::tcsAnsi, {}, u"", nullptr);
  RemoveUserBreakKey();
  vaz::SetExternalTableFactory(nullptr);
  EXPECT_TRUE(close_came) << "the close came during the export";
  EXPECT_EQ(exported, total);
  EXPECT_TRUE(form_->Showing());
  EXPECT_EQ(OpenTables(), 22);
  EXPECT_TRUE(messages_.Log().empty()) << "the close question was not asked";
  // The tables are whole.
  EXPECT_EQ(table.RecordCount(), total);
  EXPECT_TRUE(table.Locate("A", plat::dataset::Variant(std::string("K1299")), {}));
  // Once the export is over the window closes.
  user::CloseWindow(*form_);
  EXPECT_FALSE(form_->Showing());
  EXPECT_EQ(OpenTables(), 0);
  EXPECT_EQ(messages_.Log().size(), 1u);
}

TEST_F(MainForm, RendersOffscreen) {
  form_->Show();
  const QImage shot = form_->Widget()->window()->grab().toImage();
  EXPECT_GE(shot.width(), 749);
  EXPECT_GE(shot.height(), 517);
  if (const char* file = std::getenv("QUENDARIL_MAIN_SHOT")) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
  }
  form_->Hide();
}

// The program itself, offscreen, on a data directory holding an undone entry
// for today: the smoke run answers the start-up reminder and ends with 0.
class SmokeRun : public testing::DataModuleTest {};

TEST_F(SmokeRun, AnswersTheStartUpReminderAndEndsCleanly) {
  TVazTable& diary = *OpenModule().tbl_HInaplo;
  const QDate today = QDate::currentDate();
  diary.Append();
  diary.FieldByName("DAT")->SetAsString(
      plat::os::Utf16ToUtf8(DateText(EncodeDate(today.year(), today.month(), today.day()))));
  diary.FieldByName("TIME")->SetAsString("08:00");
  diary.FieldByName("SZOV")->SetAsString("ma");
  diary.FieldByName("OK")->SetAsBoolean(false);
  diary.Post();
  CloseModule();
  const std::string command = "cd '" + dir_.string() + "' && QT_QPA_PLATFORM=offscreen '" QUENDARIL_PROGRAM
                              "' --smoke 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, run) != nullptr) output += buffer;
  const int status = pclose(run);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("Határidő napló szerinti aktuális feladatok:"), std::string::npos) << output;
  // A data directory made without the user's guide gets it on the first run.
  std::ifstream guide(dir_ / "Leírás.pdf", std::ios::binary);
  std::string head(5, '\0');
  guide.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

}  // namespace
}  // namespace app
