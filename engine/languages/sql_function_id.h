// The ids of the SQL dialect's built-in functions and aggregates. The
// scanner's function table maps names onto them; the function nodes of the
// expression trees compute by them.
#pragma once

#include <cstdint>

namespace vaz {

enum TFunctionId : uint8_t {
  sftNone,
  sftMax,
  sftMin,
  sftMaxN,
  sftMinN,
  sftFirst,
  sftLast,
  sftAvg,
  sftSum,
  sftCeiling,
  sftCount,
  sftPick,
  sftUpper,
  sftLower,
  sftExtract,
  sftExtractYear,
  sftExtractMonth,
  sftExtractDay,
  sftExtractWeekDay,
  sftExtractWeekDayName,
  sftExtractHour,
  sftExtractMillisecond,
  sftExtractMinute,
  sftExtractSecond,
  sftExtractWeek,
  sftFloor,
  sftFullTextRank,
  sftLog,
  sftSubString,
  sftTrim,
  sftTrimBoth,
  sftTrimLeading,
  sftTrimTrailing,
  sftCast,
  sftRealVal,
  sftChr,
  sftLen,
  sftAbs,
  sftExp,
  sftFrac,
  sftInt,
  sftRound,
  sftSqrt,
  sftRandom,
  sftLikeLower,
  sftLikeUpper,
  sftChar_Length,
  sftExchange,
  sftFillStr,
  sftStr,
  sftDigitStr,
  sftNTimes,
  sftCurrent_Date,
  sftCurrent_Time,
  sftCurrent_Timestamp,
  sftCurrentRecordId,
};
static_assert(sftCurrentRecordId == 55);

}  // namespace vaz
