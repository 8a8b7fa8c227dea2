// The diary's windows offscreen: the reminder and the period commands'
// messages, the maintenance window with its calendar and name days, the
// entry windows, the view with its sheet, and the search.
#include "app/windows/diary/diary_windows.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/data/record_count.h"
#include "app/windows/diary/diary_texts.h"
#include "platform/ui/db_test_hooks.h"
#include "tests/app/windows/diary/diary_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
using testing::S;
namespace tx = diary_texts;

using DiaryWindows = testing::DiaryTest;

TDate Day(int year, unsigned month, unsigned day) {
  return TDate{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
}

TEST_F(DiaryWindows, ReminderAndPeriodCommandsSayWhenNothingIsDue) {
  // The reminder ran as the main window was first shown.
  ASSERT_EQ(start_messages_.size(), 1u);
  EXPECT_EQ(start_messages_[0].Text, u"Mai napra nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!");
  EXPECT_EQ(start_messages_[0].Caption, u"Figyelem:");

  // A filter of the table's own stays as it was, text and flag.
  const std::string own = R"("SZOV"='x')";
  Diary().SetFilter(own);
  const std::pair<const char*, std::u16string_view> commands[] = {
      {"Ma1", tx::kTodayNone},  {"Hten1", tx::kWeekNone},     {"Hnapban1", tx::kMonthNone},
      {"vben1", tx::kYearNone}, {"Lejrt1", tx::kOverdueNone},
  };
  for (const auto& [name, message] : commands) {
    messages_.Clear();
    ClickMenu(name);
    ASSERT_EQ(Messages(), std::vector<std::u16string>{S(message)}) << name;
    EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
    EXPECT_EQ(Diary().Filter(), own) << name;
    EXPECT_FALSE(Diary().Filtered()) << name;
  }
  EXPECT_TRUE(modal_.Shown().empty());
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

TEST_F(DiaryWindows, SearchCommandIsGuardedByTheDiary) {
  ClickMenu("Keress2");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(modal_.Shown().empty());
  AddEntry("2024.05.17", "09:00", "Számla");
  messages_.Clear();
  ClickMenu("Keress2");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(modal_.Shown(), std::vector<TForm*>{Form180});
}

// The new-entry window's checks, through its edits, and what storing
// leaves behind.
TEST_F(DiaryWindows, NewEntryChecksTheTimeAndTextAndStaysOpenForTheNext) {
  bool grid_holds_entry = false;
  modal_.When(*Form176, [&](TForm&) {
    EXPECT_EQ(Form176->Label2->Caption(), u"2024.05.17");
    modal_.When(*Form177, [&](TForm&) {
      EXPECT_EQ(Form177->Edit1->Text(), u"2024.05.17");
      EXPECT_TRUE(Form177->Edit1->ReadOnly());
      const std::pair<std::u16string_view, std::u16string_view> refused[] = {
          {u"", tx::kTimeRequired}, {u" 130", tx::kTimeMalformed}, {u"12 5", tx::kTimeMalformed}};
      user::Type(*Form177->Edit3, u"Számla befizetése");
      for (const auto& [typed, message] : refused) {
        Form177->MaskEdit1->SetText(u"");
        user::TypeMask(*Form177->MaskEdit1, 1, typed);
        messages_.Clear();
        user::Click(*Form177->BitBtn2);
        EXPECT_EQ(Messages(), std::vector<std::u16string>{S(message)}) << plat::os::Utf16ToUtf8(S(typed));
        EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
      }
      EXPECT_EQ(TableRecordCount(Diary()), 0);

      // The text is required too.
      Form177->MaskEdit1->SetText(u"");
      user::TypeMask(*Form177->MaskEdit1, 1, u"9999");
      Form177->Edit3->SetText(u"  ");
      messages_.Clear();
      user::Click(*Form177->BitBtn2);
      EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kTextRequired)});

      // 99:99 is stored; the window stays, cleared, on the same day.
      Form177->Edit3->SetText(u"");
      user::Type(*Form177->Edit3, u"Számla");
      user::Type(*Form177->Memo1, u"A villanyszámla");
      messages_.Clear();
      testing::DiaryTest::Shot(Form177->Widget(), "form177");
      user::Click(*Form177->BitBtn2);
      EXPECT_TRUE(Messages().empty());
      EXPECT_TRUE(Form177->Showing());
      EXPECT_EQ(Form177->Edit1->Text(), u"2024.05.17");
      EXPECT_EQ(Form177->MaskEdit1->Text(), u"  :  ");
      EXPECT_EQ(Form177->Edit3->Text(), u"");
      EXPECT_EQ(Form177->Memo1->Text(), u"");
      user::Click(*Form177->BitBtn1);
    });
    user::Click(*Form176->BitBtn1);
    grid_holds_entry = Form176->DBGrid1->RowCount() == 1 && Form176->DBGrid1->CellText(0, 0) == u"99:99" &&
                       Form176->DBGrid1->CellText(0, 1) == u"Számla";
    testing::DiaryTest::Shot(Form176->Widget(), "form176");
  });
  user::ShowModal(*Form176);
  EXPECT_TRUE(grid_holds_entry);
  ASSERT_EQ(TableRecordCount(Diary()), 1);
  Diary().First();
  EXPECT_EQ(Diary().FieldByName("DAT")->AsString(), "2024.05.17");
  EXPECT_EQ(Diary().FieldByName("TIME")->AsString(), "99:99");
  EXPECT_EQ(Diary().FieldByName("SZOV")->AsString(), "Számla");
  EXPECT_EQ(Diary().FieldByName("LEIR")->AsString(), "A villanyszámla");
  EXPECT_FALSE(Diary().FieldByName("OK")->AsBoolean());
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

// The chosen day's name days: by a click on the calendar and when the
// calendar loses the focus; a day without a row is not known.
TEST_F(DiaryWindows, CalendarShowsTheNameDaysOfTheChosenDay) {
  // Give 17 May a meaning, and take 18 May's row away.
  TVazTable& names = NameDays();
  ASSERT_TRUE(names.FindKey({"05.17."}));
  names.Edit();
  names.FieldByName("LEIR")->SetAsString("húsvéti");
  names.Post();
  ASSERT_TRUE(names.FindKey({"05.18."}));
  names.Delete();

  modal_.When(*Form176, [&](TForm&) {
    EXPECT_EQ(Form176->Label5->Caption(), u"Paszkál");
    EXPECT_EQ(Form176->Label7->Caption(), u"húsvéti");
    Form176->MonthCalendar1->ClickDay(Day(2024, 5, 18));
    EXPECT_EQ(Form176->Label2->Caption(), u"2024.05.18");
    EXPECT_EQ(Form176->Label5->Caption(), u"Nem ismert");
    EXPECT_EQ(Form176->Label7->Caption(), u"Nem ismert");
    testing::DiaryTest::Shot(Form176->Widget(), "form176_unknown");
    // A day set without a click is taken up when the focus leaves.
    user::Click(*Form176->MonthCalendar1);
    Form176->MonthCalendar1->SetDate(Day(2024, 12, 24));
    user::Click(*Form176->DBGrid1);
    EXPECT_EQ(Form176->Label2->Caption(), u"2024.12.24");
    EXPECT_EQ(Form176->Label5->Caption(), u"Ádám, Éva");
  });
  user::ShowModal(*Form176);
  EXPECT_TRUE(Messages().empty());
}

// "OK" on a day without entries, on an undone entry and on a done one;
// closing puts back both tables' filters.
TEST_F(DiaryWindows, DoneButtonMarksTheEntryOnceAndClosingPutsTheFiltersBack) {
  const std::string diary_filter = R"("SZOV"='Számla')";
  const std::string names_filter = R"("NEV"='Anna')";
  Diary().SetFilter(diary_filter);
  NameDays().SetFilter(names_filter);
  modal_.When(*Form176, [&](TForm&) {
    user::Click(*Form176->BitBtn5);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kNoEntryForDay)});
    EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
    AddEntry("2024.05.17", "10:00", "Számla");
    messages_.Clear();
    user::Click(*Form176->BitBtn5);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kMarkedDone)});
    EXPECT_EQ(messages_.Last().Caption, u"Eljárás:");
    EXPECT_TRUE(Diary().FieldByName("OK")->AsBoolean());
    EXPECT_EQ(Diary().State(), plat::dataset::dsBrowse);
    messages_.Clear();
    user::Click(*Form176->BitBtn5);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kAlreadyDone)});
    EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
    // Closed by its close button while the calendar has the focus.
    user::Click(*Form176->MonthCalendar1);
    user::CloseWindow(*Form176);
  });
  user::ShowModal(*Form176);
  EXPECT_EQ(Diary().Filter(), diary_filter);
  EXPECT_FALSE(Diary().Filtered());
  EXPECT_EQ(NameDays().Filter(), names_filter);
  EXPECT_FALSE(NameDays().Filtered());
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

// "Módosítás" keeps the entry in editing while the window shows; storing
// writes it, "Elvet" reloads it, closing ends the editing.
TEST_F(DiaryWindows, ModifyWindowEditsTheEntryAndClosingEndsTheEdit) {
  AddEntry("2024.05.17", "10:00", "Számla", false, "régi");
  modal_.When(*Form176, [&](TForm&) {
    modal_.When(*Form178, [&](TForm&) {
      EXPECT_EQ(Diary().State(), plat::dataset::dsEdit);
      EXPECT_EQ(Form178->Edit1->Text(), u"2024.05.17");
      EXPECT_EQ(Form178->MaskEdit1->Text(), u"10:00");
      EXPECT_EQ(Form178->Edit3->Text(), u"Számla");
      EXPECT_EQ(Form178->Memo1->Text(), u"régi");
      Form178->Edit3->SetText(u"");
      user::Click(*Form178->BitBtn2);
      EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kTextRequired)});
      user::Click(*Form178->BitBtn3);
      EXPECT_EQ(Form178->Edit3->Text(), u"Számla");
      Form178->Edit3->SetText(u"Számla rendezése");
      Form178->MaskEdit1->SetText(u"11:30");
      messages_.Clear();
      user::Click(*Form178->BitBtn2);
      EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kModified)});
      EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
      EXPECT_EQ(Form178->Edit3->Text(), u"Számla rendezése");
      testing::DiaryTest::Shot(Form178->Widget(), "form178");
    });
    user::Click(*Form176->BitBtn2);
    EXPECT_EQ(Diary().State(), plat::dataset::dsBrowse);
    // Closing without storing cancels the edit begun here.
    modal_.When(*Form178, [&](TForm&) {
      EXPECT_EQ(Diary().State(), plat::dataset::dsEdit);
      Form178->Edit3->SetText(u"elvetve");
    });
    user::Click(*Form176->BitBtn2);
    EXPECT_EQ(Diary().State(), plat::dataset::dsBrowse);
  });
  user::ShowModal(*Form176);
  Diary().Refresh();
  Diary().First();
  EXPECT_EQ(Diary().FieldByName("SZOV")->AsString(), "Számla rendezése");
  EXPECT_EQ(Diary().FieldByName("TIME")->AsString(), "11:30");
  EXPECT_EQ(Diary().FieldByName("LEIR")->AsString(), "régi");
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

TEST_F(DiaryWindows, DeleteWindowDeletesTheEntryAndCloses) {
  modal_.When(*Form176, [&](TForm&) {
    // No entry: the modify and delete commands refuse.
    user::Click(*Form176->BitBtn2);
    user::Click(*Form176->BitBtn3);
    EXPECT_EQ(Messages(), (std::vector<std::u16string>{S(tx::kNoEntryForDay), S(tx::kNoEntryForDay)}));
    AddEntry("2024.05.17", "10:00", "Számla");
    messages_.Clear();
    modal_.When(*Form179, [&](TForm&) {
      EXPECT_EQ(Form179->Edit3->Text(), u"Számla");
      EXPECT_TRUE(Form179->Edit3->ReadOnly());
      EXPECT_TRUE(Form179->MaskEdit1->ReadOnly());
      testing::DiaryTest::Shot(Form179->Widget(), "form179");
      user::Click(*Form179->BitBtn2);
      EXPECT_FALSE(Form179->Showing());
    });
    user::Click(*Form176->BitBtn3);
  });
  user::ShowModal(*Form176);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kDeleted)});
  EXPECT_EQ(messages_.Last().Caption, u"Eljárás:");
  EXPECT_EQ(TableRecordCount(Diary()), 0);
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

// A double click in the list opens the view on the entry; its print button
// fills the sheet from the entry and opens a preview that is not modal.
TEST_F(DiaryWindows, PrintedSheetHoldsTheEntry) {
  AddEntry("2024.05.17", "10:00", "Számla", true, "első sor\nmásodik sor");
  AddEntry("2024.05.18", "08:15", "Ebéd");
  Diary().First();
  modal_.When(*Form173, [&](TForm&) {
    EXPECT_EQ(Form173->Label2->Caption(), u"2");
    testing::DiaryTest::Shot(Form173->Widget(), "form173");
    modal_.When(*Form174, [&](TForm&) {
      EXPECT_EQ(Form174->Label7->Caption(), u"2");
      EXPECT_EQ(Form174->DBEdit3->Text(), u"Számla");
      user::Click(*Form174->SpeedButton1);
      user::Press(*Form174->DBNavigator1, nbNext);
      user::Click(*Form174->SpeedButton1);
      testing::DiaryTest::Shot(Form174->Widget(), "form174");
    });
    user::DblClickCell(*Form173->DBGrid1, 0);
  });
  user::ShowModal(*Form173);
  EXPECT_EQ(modal_.Shown(), (std::vector<TForm*>{Form173, Form174}));
  ASSERT_EQ(previewer_.shown.size(), 2u);
  const auto& first = previewer_.shown[0];
  EXPECT_FALSE(first.Modal);
  ASSERT_EQ(first.Pages.PageCount(), 1);
  const plat::report::TPage& page = first.Pages.Pages[0];
  for (const char* text : {"Tárolt határidő napló bejegyzés", "2024.05.17", "10:00", "True", "Számla", ". oldal", "1",
                           "2024.05.17. 9:05:03"})
    EXPECT_TRUE(page.HasText(text)) << text;
  // The description keeps its lines.
  EXPECT_EQ(page.TextsContaining("első sor"), std::vector<std::string>{"első sor\nmásodik sor"});
  const plat::report::TPage& second = previewer_.shown[1].Pages.Pages.at(0);
  for (const char* text : {"2024.05.18", "08:15", "False", "Ebéd"}) EXPECT_TRUE(second.HasText(text)) << text;
  EXPECT_TRUE(second.TextsContaining("első sor").empty());
}

// Each keystroke of the search moves to the nearest text; closing puts back
// the index and the filtered flag.
TEST_F(DiaryWindows, SearchMovesToTheNearestTextAndPutsTheIndexBack) {
  for (const char* text : {"cseresznye", "alma", "banán"}) AddEntry("2024.05.17", "10:00", text);
  ASSERT_EQ(Diary().IndexName(), "DAT");
  std::vector<std::string> found;
  modal_.When(*Form180, [&](TForm&) {
    EXPECT_EQ(Diary().IndexName(), "SZOV");
    for (char16_t ch : std::u16string(u"bx")) {
      user::Type(*Form180->Edit1, std::u16string(1, ch));
      found.push_back(Diary().FieldByName("SZOV")->AsString());
    }
    user::PressKey(*Form180->Edit1, 8);
    found.push_back(Diary().FieldByName("SZOV")->AsString());
    testing::DiaryTest::Shot(Form180->Widget(), "form180");
  });
  user::ShowModal(*Form180);
  EXPECT_EQ(found, (std::vector<std::string>{"banán", "cseresznye", "banán"}));
  EXPECT_EQ(Diary().IndexName(), "DAT");
  EXPECT_FALSE(Diary().Filtered());
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace app
