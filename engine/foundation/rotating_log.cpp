/*
 * Writes log lines to a numbered series of files beside a base path, moving to a new file once the
 * current one is full. Raising the severity threshold to 0 or more opens a file, and a negative
 * one closes it. Each accepted line is built as UTF-16, converted to bytes, and written at a
 * tracked position, after a switch of file if the byte count has reached the limit. Opening a file
 * lists the series on disk, deletes the oldest files and takes the next number.
 */
#include "engine/foundation/rotating_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "engine/foundation/path_utils.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"

namespace vaz {

namespace {

// The largest number four digits can hold; a fifth digit would make SeriesNumber answer 0 for the
// file.
constexpr int kHighestLogNumber = 9999;

// The base path split into the directory (with its delimiter), the name
// and the extension (with its dot).
struct SeriesName {
  std::u16string dir;
  std::u16string name;
  std::u16string ext;

  // The dot is looked for only after the last slash, so one in a directory name is not taken for
  // an extension: "%TEMP%\Log.txt" gives "%TEMP%\", "Log" and ".txt".
  explicit SeriesName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    const size_t name_start = slash == std::u16string::npos ? 0 : slash + 1;
    dir = path.substr(0, name_start);
    const std::u16string file = path.substr(name_start);
    const size_t dot = file.rfind(u'.');
    name = dot == std::u16string::npos ? file : file.substr(0, dot);
    ext = dot == std::u16string::npos ? u"" : file.substr(dot);
  }

  std::u16string FileOf(int number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.4d", number);
    return dir + name + Utf8ToUtf16(digits) + ext;
  }
};

// The number of a file of the series: the four characters before the
// extension as a decimal number above 0, else 0.
int SeriesNumber(const SeriesName& series, const std::u16string& entry) {
  // Only length and digits are checked here, as the search pattern has already matched the name.
  // For "Log" and ".txt", "Log0012.txt" has 3 + 4 + 4 characters and gives 12.
  if (entry.size() != series.name.size() + 4 + series.ext.size()) return 0;
  int number = 0;
  for (size_t i = series.name.size(); i < series.name.size() + 4; ++i) {
    if (entry[i] < u'0' || entry[i] > u'9') return 0;
    number = number * 10 + (entry[i] - u'0');
  }
  return number;
}

// The numbers of the series' files that exist now, ascending.
std::vector<int> ListSeries(const SeriesName& series) {
  std::vector<int> numbers;
  plat::os::FindData rec;
  const std::string pattern = Utf16ToUtf8(series.dir + series.name + u"????" + series.ext);
  if (plat::os::FindFirst(pattern, 0, rec)) {
    do {
      const int n = SeriesNumber(series, Utf8ToUtf16(rec.name));
      if (n > 0) numbers.push_back(n);
    } while (plat::os::FindNext(rec));
  }
  plat::os::FindClose(rec);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string SeverityColumn(int16_t severity) {
  switch (severity) {
    case 1: return "ERR";
    case 2: return "War";
    default: return "   ";
  }
}

// The local time as yyyy-mm-dd hh:nn:ss.zzz.
std::string TimestampText() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

}  // namespace

TvwLog::TvwLog() : FFilePath(u"%TEMP%\\Log.txt") {}

TvwLog::~TvwLog() { SetSeverityThreshold(-1); }

// The threshold is stored last, so it keeps its old value when opening the file throws.
void TvwLog::SetSeverityThreshold(int16_t Value) {
  if (Value < 0) {
    CloseLogFile();
  } else if (FFileHdl < 0) {
    OpenNextLogFile();
  }
  FSeverityThreshold = Value;
}

// The CSV title line is written only when a file is opened, so format and header must be set
// before that to appear in it.
void TvwLog::SetLogFormat(TvwLogFormat Value) {
  FFormat = Value;
  FSeparator = Value == lfCSV ? u";" : u" ";
}

void TvwLog::SetLogHeader(std::u16string_view AHeader, const FormatArgs& Args) {
  FHeader = FormatTextOrTemplate(AHeader, Args);
}

void TvwLog::Log(int16_t Severity, std::u16string_view SubSystem, std::u16string_view Msg,
                 const FormatArgs& Args) {
  if (Severity > FSeverityThreshold) return;
  std::u16string line = Utf8ToUtf16(SeverityColumn(Severity)) + FSeparator + Utf8ToUtf16(TimestampText()) +
                        FSeparator;
  if (FFormat == lfCSV) line += std::u16string(SubSystem) + FSeparator;
  line += FormatTextOrTemplate(Msg, Args);
  line += u"\r\n";
  const std::string bytes = WideToAnsi(line);

  // Tested before the write, so a line is never split and a file may pass the limit by its last
  // line: with a limit of 1000, a 50-byte line at 990 still goes in, and the next one starts a new
  // file.
  if (FCurrentLogFileSize >= FLogFileSize) {
    CloseLogFile();
    OpenNextLogFile();
  }
  WriteText(bytes);
  FCurrentLogFileSize += static_cast<int32_t>(bytes.size());
}

void TvwLog::OpenNextLogFile() {
  CloseLogFile();
  // A file that cannot be made is retried once this many bytes more have
  // been counted, not at every line.
  FCurrentLogFileSize = 0;

  const SeriesName series(FFilePath);
  if (!series.dir.empty()) ForceDirs(series.dir);

  std::vector<int> numbers = ListSeries(series);
  // One place is left for the new file: with a count of 3 and files 4, 5 and 6, file 4 is deleted
  // and the next is 7.
  const size_t keep = static_cast<size_t>(std::max<int>(FLogFileCount - 1, 0));
  while (numbers.size() > keep) {
    plat::os::DeleteFile(Utf16ToUtf8(series.FileOf(numbers.front())));
    numbers.erase(numbers.begin());
  }

  int next = numbers.empty() ? 1 : numbers.back() + 1;
  if (next > kHighestLogNumber) {
    // Ascending order moves each file to a number no higher than its own, so none still waiting is
    // overwritten: 9998 and 9999 become 1 and 2, and the new file is 3.
    for (size_t i = 0; i < numbers.size(); ++i) {
      plat::os::MoveFile(Utf16ToUtf8(series.FileOf(numbers[i])),
                         Utf16ToUtf8(series.FileOf(static_cast<int>(i) + 1)));
    }
    next = static_cast<int>(numbers.size()) + 1;
  }

  const std::u16string file_name = series.FileOf(next);
  const std::string native = Utf16ToUtf8(file_name);
  int hdl = plat::os::CreateFile(native, plat::os::FileAccess::kReadWrite, plat::os::FileShare::kNone);
  if (hdl >= 0) {
    plat::os::CloseFile(hdl);
    hdl = plat::os::OpenFile(native, plat::os::FileAccess::kReadWrite, plat::os::FileShare::kRead);
  }
  if (hdl < 0) {
    std::u16string message;
    FormatText(u"Cannot create log file \"%s\"", {file_name}, message);
    throw Exception(message);
  }
  // Handle and position must be set before the title line, since WriteText does nothing without an
  // open file.
  FFileHdl = hdl;
  FCurrentFileName = file_name;
  FWritePos = 0;
  if (FFormat == lfCSV) WriteText(WideToAnsi(u"\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";" + FHeader + u"\r\n"));
}

void TvwLog::CloseLogFile() {
  if (FFileHdl >= 0) plat::os::CloseFile(FFileHdl);
  FFileHdl = -1;
  FCurrentFileName.clear();
}

void TvwLog::WriteText(const std::string& Bytes) {
  if (FFileHdl < 0) return;
  const int64_t written = plat::os::WriteFileAt(FFileHdl, FWritePos, Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // A failed write leaves the position unchanged, so the next text goes to the same place.
  if (written > 0) FWritePos += written;
}

}  // namespace vaz
