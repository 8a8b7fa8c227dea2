/*
 * Wraps Qt's calendar and date edit as controls. The date is kept in the Qt widget and converted
 * at each read or write, so there is no second copy to keep in step. Setting a date by code does
 * not run OnClick; a mouse click or ClickDay does.
 */
#include "platform/ui/calendars.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>

namespace plat::ui {

namespace {

QDate ToQDate(TDate date) {
  // The standard month and day types convert to unsigned but not to int, hence the double casts.
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())));
}

// An invalid QDate reports 0 for year, month and day, so the result is a date whose ok() is false.
TDate FromQDate(QDate date) {
  return TDate{std::chrono::year{date.year()},
               std::chrono::month{static_cast<unsigned>(date.month())},
               std::chrono::day{static_cast<unsigned>(date.day())}};
}

}  // namespace

TMonthCalendar::TMonthCalendar(TWinControl* parent) : TWinControl(parent, new QCalendarWidget()) {
  SetTabStop(true);
  Calendar()->setFirstDayOfWeek(Qt::Monday);
  Calendar()->setGridVisible(false);
  // Qt shows ISO week numbers by default, so this call is what makes the widget agree with
  // week_numbers_.
  SetWeekNumbers(false);
  QObject::connect(Calendar(), &QCalendarWidget::clicked, Calendar(),
                   [this] { ClickedByMouse(); });
}

QCalendarWidget* TMonthCalendar::Calendar() const {
  return static_cast<QCalendarWidget*>(Widget());
}

TDate TMonthCalendar::Date() const { return FromQDate(Calendar()->selectedDate()); }

void TMonthCalendar::SetDate(TDate date) { Calendar()->setSelectedDate(ToQDate(date)); }

void TMonthCalendar::SetWeekNumbers(bool on) {
  week_numbers_ = on;
  Calendar()->setVerticalHeaderFormat(on ? QCalendarWidget::ISOWeekNumbers
                                         : QCalendarWidget::NoVerticalHeader);
}

void TMonthCalendar::ClickDay(TDate date) {
  // The date comes first so that an OnClick handler reads the new day from Date.
  SetDate(date);
  Click();
}

TDateTimePicker::TDateTimePicker(TWinControl* parent) : TWinControl(parent, new QDateEdit()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  Editor()->setCalendarPopup(true);
  Editor()->setDisplayFormat(QStringLiteral("yyyy.MM.dd."));
  Editor()->setDate(QDate::currentDate());
}

QDateEdit* TDateTimePicker::Editor() const { return static_cast<QDateEdit*>(Widget()); }

TDate TDateTimePicker::Date() const { return FromQDate(Editor()->date()); }

void TDateTimePicker::SetDate(TDate date) { Editor()->setDate(ToQDate(date)); }

void TDateTimePicker::SetFormat(const std::u16string& format) {
  // Text returns the date in this format, so code that parses or compares Text depends on it,
  // while Date does not.
  Editor()->setDisplayFormat(ToQ(format));
}

std::u16string TDateTimePicker::Text() const { return FromQ(Editor()->text()); }

}  // namespace plat::ui
