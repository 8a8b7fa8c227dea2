// The windows of the deadline diary. They all work on the data module's
// Hinapl (and TForm176 on Nevn too) and put back the filter, filtered flag
// and index they found when they close. The windows reach one another
// through the global instances of diary_windows.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/diary/diary_periods.h"
#include "platform/ui/buttons.h"
#include "platform/ui/calendars.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// The entries a period command or the start-up reminder selected.
class TForm173 : public plat::ui::TForm {
 public:
  TForm173();

  plat::ui::TPanel* Panel1;
  plat::ui::TLabel* Label1;  // the period's count label, set by the caller
  plat::ui::TLabel* Label2;  // the count
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TBitBtn* BitBtn1;

  void FormShow();
  void DBGrid1DblClick();
};

// The current entry, read only, with its printing.
class TForm174 : public plat::ui::TForm {
 public:
  TForm174();

  plat::ui::TLabel* Label6;
  plat::ui::TLabel* Label7;  // the count
  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TDBEdit* DBEdit1;  // DAT
  plat::ui::TDBEdit* DBEdit2;  // TIME
  plat::ui::TDBEdit* DBEdit3;  // SZOV
  plat::ui::TDBMemo* DBMemo1;  // LEIR
  plat::ui::TBitBtn* BitBtn1;

  void FormShow();
  void SpeedButton1Click();
};

// The maintenance window: a month calendar, the chosen day's entries and
// name days, marking done, new, modify and delete.
class TForm176 : public plat::ui::TForm {
 public:
  TForm176();

  plat::ui::TMonthCalendar* MonthCalendar1;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;  // the chosen day's date text
  plat::ui::TLabel* Label4;
  plat::ui::TLabel* Label5;  // the names of the day
  plat::ui::TLabel* Label6;
  plat::ui::TLabel* Label7;  // their meaning
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TLabel* Label8;
  plat::ui::TDBMemo* DBMemo1;
  plat::ui::TBitBtn* BitBtn1;  // "Új tétel"
  plat::ui::TBitBtn* BitBtn2;  // "Módosítás"
  plat::ui::TBitBtn* BitBtn3;  // "Törlés"
  plat::ui::TBitBtn* BitBtn5;  // "OK"
  plat::ui::TBitBtn* BitBtn4;  // "Befejezés"

  void FormShow();
  void FormClose();
  // Choosing a day: its date text, its name days and its entries.
  void Hiv();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn5Click();

 private:
  // Puts the current entry into editing and shows form over it; nothing
  // when the day has no entry (a message) or the entry cannot be locked.
  void EditEntryIn(plat::ui::TForm& form);

  std::optional<TKeptFilter> kept_diary_;
  std::optional<TKeptFilter> kept_name_days_;
};

// The controls of the new, modify and delete windows: the date (read only),
// the time, the text and the description.
class TDiaryEntryForm : public plat::ui::TForm {
 public:
  TDiaryEntryForm(const char16_t* name, std::u16string_view caption, bool read_only);

  plat::ui::TEdit* Edit1;          // the date
  plat::ui::TMaskEdit* MaskEdit1;  // the time, "99:99"
  plat::ui::TEdit* Edit3;          // the text
  plat::ui::TMemo* Memo1;          // the description
  plat::ui::TBitBtn* BitBtn1;      // "Befejezés"
  plat::ui::TBitBtn* BitBtn2;      // "Tárol" or "Töröl"
  plat::ui::TBitBtn* BitBtn3;      // "Elvet"; null in the delete window

 protected:
  // The edits from the current entry of Hinapl.
  void LoadFromEntry();
  void ClearEdits();
  // The checks of the time and the text; false after showing the message.
  bool EntryAcceptable();
  // Cancels the entry's editing (and so its record lock) if it still runs.
  static void CancelPendingEdit();
};

// The message a time text and an entry text earn, or nothing when both are
// acceptable. The time is the positional text of the "99:99" mask.
std::optional<std::u16string_view> EntryProblem(std::u16string_view time, std::u16string_view text);

// A new entry for the day chosen on TForm176's calendar.
class TForm177 : public TDiaryEntryForm {
 public:
  TForm177();
  void FormShow();
  void BitBtn2Click();
};

// Modifies the current entry, which TForm176 left in editing.
class TForm178 : public TDiaryEntryForm {
 public:
  TForm178();
  void FormShow();
  void FormClose();
  void BitBtn2Click();
};

// Deletes the current entry, which TForm176 left in editing.
class TForm179 : public TDiaryEntryForm {
 public:
  TForm179();
  void FormShow();
  void FormClose();
  void BitBtn2Click();
};

// Searches the entries by their text.
class TForm180 : public plat::ui::TForm {
 public:
  TForm180();

  plat::ui::TLabel* Label1;
  plat::ui::TEdit* Edit1;
  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TBitBtn* BitBtn2;  // "Megtekint"
  plat::ui::TBitBtn* BitBtn1;  // "Befejezés"

  void FormShow();
  void FormClose();
  void Edit1Change();
  void BitBtn2Click();

 private:
  bool kept_filtered_ = false;
  std::string kept_index_;
};

}  // namespace app
