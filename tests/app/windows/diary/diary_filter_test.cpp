// The diary's lists over real entries: what each period command selects
// through the engine's filter conditions, the start-up reminder, the
// maintenance window's day, and a diary too large for the engine to count
// under a filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/data/record_count.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/table_operations.h"
#include "app/windows/diary/diary_texts.h"
#include "app/windows/diary/diary_windows.h"
#include "tests/app/windows/diary/diary_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
using testing::S;
namespace tx = diary_texts;

class DiaryFilters : public testing::DiaryTest {
 protected:
  void AddEntries() {
    struct Entry {
      const char* date;
      const char* text;
      bool done;
    };
    // Today is Friday 2024.05.17.
    const Entry entries[] = {
        {"2023.12.31", "tavalyi", false}, {"2024.01.05", "januári", false}, {"2024.05.17", "kész", true},
        {"2024.05.17", "ma egy", false},  {"2024.05.17", "ma kettő", false}, {"2024.05.19", "vasárnap", false},
        {"2024.05.20", "hétfő", false},   {"2024.06.01", "júniusi", false}, {"2025.01.01", "jövő évi", false},
    };
    for (const Entry& entry : entries) AddEntry(entry.date, "10:00", entry.text, entry.done);
  }
};

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Each command lists this period's undone entries: never a done one, never
// last year's, never a day after the period.
TEST_F(DiaryFilters, EachCommandListsItsPeriodsUndoneEntries) {
  AddEntries();
  const std::string own = R"("SZOV"='x')";
  Diary().SetFilter(own);
  struct Case {
    const char* command;
    std::u16string_view label;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"Ma1", tx::kTodayLabel, {"ma egy", "ma kettő"}},
      {"Hten1", tx::kWeekLabel, {"ma egy", "ma kettő", "vasárnap"}},
      {"Hnapban1", tx::kMonthLabel, {"hétfő", "ma egy", "ma kettő", "vasárnap"}},
      {"vben1", tx::kYearLabel, {"hétfő", "júniusi", "ma egy", "ma kettő", "vasárnap"}},
      {"Lejrt1", tx::kOverdueLabel, {"januári", "ma egy", "ma kettő"}},
  };
  for (const Case& c : cases) {
    std::u16string label;
    std::u16string count;
    std::vector<std::string> texts;
    modal_.When(*Form173, [&](TForm&) {
      label = Form173->Label1->Caption();
      count = Form173->Label2->Caption();
      texts = Texts();
      if (std::string(c.command) == "Hnapban1") Shot(Form173->Widget(), "form173_month");
    });
    ClickMenu(c.command);
    EXPECT_EQ(label, c.label) << c.command;
    EXPECT_EQ(count, plat::os::Utf8ToUtf16(std::to_string(c.texts.size()))) << c.command;
    EXPECT_EQ(Sorted(texts), c.texts) << c.command;
    EXPECT_EQ(Diary().Filter(), own) << c.command;
    EXPECT_FALSE(Diary().Filtered()) << c.command;
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(form1_->ExceptionsShown(), 0);
}

class DiaryReminder : public DiaryFilters {
 protected:
  DiaryReminder() { defer_start_ = true; }
};

// Two undone entries today: the reminder lists them; the table's filter
// text and flag are as before.
TEST_F(DiaryReminder, ListsTodaysUndoneEntriesAtStart) {
  OpenModule();
  AddEntries();
  CloseModule();
  // Set before the tables open: the reminder finds it and puts it back.
  const std::string own = R"("SZOV"='kész')";
  MakeModule();
  module_->tbl_HInaplo->SetFilter(own);
  module_->tbl_HInaplo->SetFiltered(true);
  form1_ = std::make_unique<TForm1>();
  form1_->OnCreate(form1_.get());
  CreateDiaryWindows();
  InstallDiaryWindows(*form1_);
  std::u16string label;
  std::u16string count;
  std::vector<std::string> texts;
  modal_.When(*Form173, [&](TForm&) {
    label = Form173->Label1->Caption();
    count = Form173->Label2->Caption();
    texts = Texts();
  });
  form1_->Show();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(label, u"Mai napra szóló határidő napló bejegyzések száma");
  EXPECT_EQ(count, u"2");
  EXPECT_EQ(Sorted(texts), (std::vector<std::string>{"ma egy", "ma kettő"}));
  EXPECT_EQ(Diary().Filter(), own);
  EXPECT_TRUE(Diary().Filtered());
  EXPECT_EQ(Texts(), std::vector<std::string>{"kész"});
}

// The maintenance window shows the chosen day's entries, done ones too.
TEST_F(DiaryFilters, MaintenanceShowsTheChosenDaysEntriesDoneOrNot) {
  AddEntries();
  std::vector<std::string> today;
  std::vector<std::string> sunday;
  modal_.When(*Form176, [&](TForm&) {
    today = Texts();
    Form176->MonthCalendar1->ClickDay(TDate{std::chrono::year(2024), std::chrono::May, std::chrono::day(19)});
    sunday = Texts();
  });
  user::ShowModal(*Form176);
  EXPECT_EQ(Sorted(today), (std::vector<std::string>{"kész", "ma egy", "ma kettő"}));
  EXPECT_EQ(sunday, std::vector<std::string>{"vasárnap"});
  EXPECT_FALSE(Diary().Filtered());
}

// With 10,000 entries the engine may not count the records a filter
// passes (RecordCount is -1): the list still shows the true count, and a
// period without entries still says so.
TEST_F(DiaryFilters, ALargeDiaryIsCountedNotTakenForMinusOne) {
  TVazTable& diary = Diary();
  AddEntry("2024.05.17", "10:00", "ma egy");
  AddEntry("2024.05.17", "10:00", "ma kettő");
  AddEntry("2024.05.30", "10:00", "hó vége");
  // Last year's entries, appended through the engine interface on the
  // table's own handle, which is quicker than one post at a time.
  const int16_t handle = diary.Handle();
  vaz::TVazCursor* cursor = vaz::GetTableCursor(handle);
  for (int i = 0; i < 9997; ++i) {
    ASSERT_EQ(vaz::components::VazTableAppend(handle), 0);
    cursor->SetFieldAsStringW(nullptr, u"DAT", u"2023.06.01");
    ASSERT_EQ(vaz::components::VazTableAppendConfirm(handle), 0);
  }
  diary.Refresh();
  ASSERT_EQ(TableRecordCount(diary), 10000);
  // Evaluated while moving, a filter over 10,000 records is not counted
  // by the engine.
  diary.SetFilterMethod(vaz::components::tfeIncremental);
  std::u16string count;
  int engine_count = 0;
  modal_.When(*Form173, [&](TForm&) {
    count = Form173->Label2->Caption();
    engine_count = Diary().RecordCount();
  });
  ClickMenu("Ma1");
  EXPECT_EQ(count, u"2");
  // The engine itself does not count them.
  EXPECT_EQ(engine_count, -1);
  modal_.When(*Form173, [&](TForm&) { count = Form173->Label2->Caption(); });
  ClickMenu("Hnapban1");
  EXPECT_EQ(count, u"3");
  // Nothing next year: a message, not an empty list showing "-1".
  now_ = plat::dataset::EncodeDate(2025, 2, 1);
  const size_t shown = modal_.Shown().size();
  ClickMenu("Lejrt1");
  EXPECT_EQ(modal_.Shown().size(), shown);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kOverdueNone)});
}

}  // namespace
}  // namespace app
