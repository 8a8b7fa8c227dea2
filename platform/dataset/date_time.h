// Dates and times of the framework.
//
// TDateTime counts days since 1899-12-30 with the time of day as fraction.
// TTimeStamp holds a day number counted from 0001-01-01 as day 1 and the
// milliseconds since midnight. Texts follow FormatDateTime patterns: y, yy,
// yyyy; m, mm (minutes right after h or hh); d, dd; h, hh; n, nn; s, ss; z,
// zzz; "/" and ":" are the settings' separators; text between quotes is
// copied. Letters count without regard to case.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/format_settings.h"

namespace plat::dataset {

using TDateTime = double;

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // days; 0001-01-01 is day 1
};

inline constexpr int32_t kDateDelta = 693594;  // days from 0001-01-01 to 1899-12-30
inline constexpr int32_t kMSecsPerDay = 86400000;

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Milliseconds of a time stamp, counted from day 0; the inverse raises
// EConvertError for a value before day 1.
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// EConvertError "Invalid argument to date encode" for an impossible date.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
// Date and long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Read texts in the order of the settings' short date pattern (any non-digit
// separates the parts; a two-digit year counts from 2000 below 50, 1900
// else) and of hours, minutes, optional seconds and milliseconds. They
// raise EConvertError "'%s' is not a valid date" (or time, date and time).
bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings = FormatSettings());

// The local date and time now.
TDateTime Now();

}  // namespace plat::dataset
