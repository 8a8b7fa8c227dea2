// The diary's maintenance window: the month calendar, the chosen day's
// entries and name days.
#include <chrono>

#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/diary/diary_forms.h"
#include "app/windows/diary/diary_layout.h"
#include "app/windows/diary/diary_texts.h"
#include "app/windows/diary/diary_windows.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = diary_texts;
using namespace plat::ui;
using diary_layout::AddColumn;
using diary_layout::Button;
using diary_layout::Label;

namespace {

// Ties a month calendar to the diary and name day tables: choosing a day filters the diary to it
// and looks up its name day, and the buttons then act on the current entry. Showing the window
// saves the filter settings of both tables and opens at today; closing it restores them and
// empties the saved copies, which also turns Hiv off. For changing and deleting, the record is put
// into editing here, before the other window opens, and is released there.
TVazTable& Diary() { return diary_layout::DiaryTable(); }
TVazTable& NameDays() { return *DataModule2->tbl_Nevnap; }

plat::dataset::TDateTime ToDateTime(TDate date) {
  // The chrono month and day convert only to unsigned, hence the double casts.
  return plat::dataset::EncodeDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                                   static_cast<int>(static_cast<unsigned>(date.day())));
}

TDate ToDate(QDate date) {
  return TDate{std::chrono::year(date.year()), std::chrono::month(static_cast<unsigned>(date.month())),
               std::chrono::day(static_cast<unsigned>(date.day()))};
}

std::u16string FieldText(TVazTable& table, const char* field) {
  return plat::os::Utf8ToUtf16(table.FieldByName(field)->AsString());
}

}  // namespace

TForm176::TForm176() {
  InitWindow(*this, u"Form176", tx::kForm176Caption);
  SetClientSize(700, 470);

  MonthCalendar1 = new TMonthCalendar(this);
  MonthCalendar1->SetName(u"MonthCalendar1");
  MonthCalendar1->SetWeekNumbers(true);
  MonthCalendar1->SetHint(std::u16string(tx::kCalendarHint));
  MonthCalendar1->SetShowHint(true);
  MonthCalendar1->SetBounds(10, 10, 300, 210);
  MonthCalendar1->OnClick = [this](TObject*) { Hiv(); };
  // A day reached without a click is taken up when the calendar loses the focus.
  MonthCalendar1->OnExit = [this](TObject*) { Hiv(); };

  Label1 = Label(this, u"Label1", tx::kDayEntries, 330, 14, 120);
  Label2 = Label(this, u"Label2", u"", 460, 14, 200);
  Label2->Font().SetStyle(fsBold, true);
  Label4 = Label(this, u"Label4", tx::kNameDay, 330, 44, 120);
  Label5 = Label(this, u"Label5", u"", 460, 44, 230);
  Label5->Font().SetStyle(fsBold, true);
  Label6 = Label(this, u"Label6", tx::kMeaning, 330, 74, 120);
  Label7 = Label(this, u"Label7", u"", 330, 94, 360);
  Label7->SetWordWrap(true);
  // Label makes its labels 16 high, too little for wrapped text; 94 + 120 = 214 still ends above
  // the grid at 230.
  Label7->SetHeight(120);

  DBGrid1 = diary_layout::DiaryGrid(this);
  AddColumn(*DBGrid1, "TIME", tx::kTimeShort, 60, true);
  AddColumn(*DBGrid1, "SZOV", tx::kText, 280, false);
  AddColumn(*DBGrid1, "OK", u"", 50, true);
  // Ends at 450 across and 410 down, clear of the memo at 460 and the buttons at 428.
  DBGrid1->SetBounds(10, 230, 440, 180);

  Label8 = Label(this, u"Label8", tx::kDescriptionLabel, 460, 230, 100);
  DBMemo1 = new TDBMemo(this);
  DBMemo1->SetName(u"DBMemo1");
  DBMemo1->SetDataSource(DataModule2->dsr_HInaplo);
  DBMemo1->SetDataField("LEIR");
  DBMemo1->SetReadOnly(true);
  DBMemo1->SetScrollBars(ssVertical);
  DBMemo1->SetBounds(460, 250, 230, 160);

  BitBtn1 = Button(this, u"BitBtn1", tx::kNewItem, tx::kNewItemHint, 10, 428);
  BitBtn2 = Button(this, u"BitBtn2", tx::kModify, tx::kModifyHint, 112, 428);
  BitBtn3 = Button(this, u"BitBtn3", tx::kDelete, tx::kDeleteHint, 214, 428);
  BitBtn5 = Button(this, u"BitBtn5", tx::kDone, tx::kDoneHint, 316, 428);
  BitBtn4 = Button(this, u"BitBtn4", tx::kFinish, u"", 594, 428);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn5->OnClick = [this](TObject*) { BitBtn5Click(); };
  BitBtn4->OnClick = [this](TObject*) { Close(); };

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TForm176::FormShow() {
  TVazTable& diary = Diary();
  diary.Refresh();
  // Saved before the filters are switched off below; the other way round, closing would restore
  // the unfiltered state.
  kept_diary_.emplace(diary);
  kept_name_days_.emplace(NameDays());
  diary.SetFiltered(false);
  NameDays().SetFiltered(false);
  MonthCalendar1->SetDate(ToDate(DiaryToday()));
  // Called directly, so the boxes and the grid are filled before the user touches the calendar.
  Hiv();
}

void TForm176::FormClose() {
  if (kept_diary_) kept_diary_->Restore();
  if (kept_name_days_) kept_name_days_->Restore();
  // Has to follow the restoring: an empty kept_diary_ is what makes a late Hiv return without
  // filtering again.
  kept_diary_.reset();
  kept_name_days_.reset();
}

void TForm176::Hiv() {
  // The calendar may lose the focus as the window goes; the filters are
  // put back by then and stay so.
  if (!kept_diary_) return;
  const plat::dataset::TDateTime day = ToDateTime(MonthCalendar1->Date());
  const std::u16string date_text = DateText(day);
  // A new entry copies its date from this label, and the filter below is built from the same text,
  // so both use one date format.
  Label2->SetCaption(date_text);

  TVazTable& name_days = NameDays();
  bool found = false;
  try {
    name_days.First();
    // FindKey searches the current index, so the date index must be chosen before the key is
    // looked up.
    name_days.SetIndexName("DAT");
    found = name_days.FindKey({plat::os::Utf16ToUtf8(NameDayKey(day))});
  } catch (const plat::dataset::EDatabaseError&) {
    // A failed lookup counts as no name day, so the entries of the chosen day are still filtered
    // below.
    Say(tx::kSearchFailed, tx::kNameDaySearchCaption);
    found = false;
  }
  // The fields are read only after a hit; otherwise the current row belongs to some other day.
  Label5->SetCaption(found ? FieldText(name_days, "NEV") : std::u16string(tx::kUnknown));
  Label7->SetCaption(found ? FieldText(name_days, "LEIR") : std::u16string(tx::kUnknown));

  ApplyFilter(Diary(), DayFilter(date_text));
}

// Needs neither an existing entry nor an edit begun here, so it also works on an empty day.
void TForm176::BitBtn1Click() { Form177->ShowModal(); }

void TForm176::EditEntryIn(TForm& form) {
  TVazTable& diary = Diary();
  // Brings in what other copies of the program have changed before the entries are counted and one
  // is edited.
  diary.Refresh();
  if (VisibleRecordCount(diary) <= 0) {
    Say(tx::kNoEntryForDay, tx::kCaptionAttention);
    return;
  }
  try {
    // Editing starts before the window is shown, so the entry stays locked for as long as the user
    // works on it.
    diary.Edit();
  } catch (const std::exception&) {
    // Another copy holds the entry: give up without a word.
    diary.Cancel();
    return;
  }
  form.ShowModal();
}

void TForm176::BitBtn2Click() { EditEntryIn(*Form178); }

void TForm176::BitBtn3Click() { EditEntryIn(*Form179); }

void TForm176::BitBtn5Click() {
  TVazTable& diary = Diary();
  // Tested first, because an empty day has no entry whose OK field could be read.
  if (!HasVisibleRecords(diary)) {
    Say(tx::kNoEntryForDay, tx::kCaptionAttention);
    return;
  }
  // An entry already marked is not written again.
  if (diary.FieldByName("OK")->AsBoolean()) {
    Say(tx::kAlreadyDone, tx::kCaptionAttention);
    return;
  }
  try {
    diary.Edit();
    diary.FieldByName("OK")->SetAsBoolean(true);
    diary.Post();
  } catch (...) {
    // The error is shown by the application's handler; the entry does not
    // stay half edited.
    if (IsEditing(diary)) diary.Cancel();
    throw;
  }
  // Reached only after a successful post, since a failure leaves through the throw above.
  Say(tx::kMarkedDone, tx::kCaptionProcedure);
}

}  // namespace app
