// Date controls: the month calendar and the date picker. Dates are calendar
// days (std::chrono::year_month_day); the picker shows them in the short
// date format ("yyyy.MM.dd." unless set otherwise).
#pragma once

#include <chrono>
#include <string>

#include "platform/ui/control.h"

class QCalendarWidget;
class QDateEdit;

namespace plat::ui {

using TDate = std::chrono::year_month_day;

class TMonthCalendar : public TWinControl {
 public:
  explicit TMonthCalendar(TWinControl* parent);
  TDate Date() const;
  void SetDate(TDate date);
  bool WeekNumbers() const { return week_numbers_; }
  void SetWeekNumbers(bool on);
  // Picks a day as a mouse click on it does: the date, then OnClick.
  void ClickDay(TDate date);

 private:
  QCalendarWidget* Calendar() const;
  bool week_numbers_ = false;
};

enum class TDateTimeKind { dtkDate, dtkTime };
using enum TDateTimeKind;

class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TWinControl* parent);
  TDate Date() const;
  void SetDate(TDate date);
  TDateTimeKind Kind() const { return dtkDate; }
  // A Qt date format ("yyyy.MM.dd.").
  void SetFormat(const std::u16string& format);
  std::u16string Text() const;

 private:
  QDateEdit* Editor() const;
};

}  // namespace plat::ui
