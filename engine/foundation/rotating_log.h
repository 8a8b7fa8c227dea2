// The rotating diagnostic log: lines with a severity and a local timestamp,
// written to a numbered series of files (Dir\Name0001.Ext ... Name9999.Ext)
// that is rotated by size, keeping a fixed number of the newest files.
//
// Nothing is logged until a threshold of 0 or more is set. Lines are ANSI
// text in the process code page, ended by CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

enum TvwLogFormat : uint8_t { lfFormatted = 0, lfCSV = 1 };

class TvwLog : public TObject {
 public:
  // Path "%TEMP%\Log.txt" (taken literally), formatted lines, threshold -1,
  // 5 files of 20,480,000 bytes.
  TvwLog();
  // Closes the file.
  ~TvwLog() override;
  TvwLog(const TvwLog&) = delete;
  TvwLog& operator=(const TvwLog&) = delete;

  const std::u16string& FilePath() const { return FFilePath; }
  int16_t SeverityThreshold() const { return FSeverityThreshold; }
  int32_t LogFileSize() const { return FLogFileSize; }
  int16_t LogFileCount() const { return FLogFileCount; }
  TvwLogFormat LogFormat() const { return FFormat; }
  // The file currently written to; empty when none is open.
  const std::u16string& CurrentFileName() const { return FCurrentFileName; }

  // Below 0 closes an open file; 0 or more opens the next file of the series
  // when none is open (raises Exception "Cannot create log file "<path>""
  // when it cannot be made). Lines above the threshold are not written.
  void SetSeverityThreshold(int16_t Value);
  // The format and its separator (" " formatted, ";" CSV).
  void SetLogFormat(TvwLogFormat Value);
  // The next three take effect with the next file.
  void SetFilePath(const std::u16string& Value) { FFilePath = Value; }
  void SetLogFileCount(int16_t Value) { FLogFileCount = Value; }
  void SetLogFileSize(int32_t Value) { FLogFileSize = Value; }
  // The extra columns of the CSV header line.
  void SetLogHeader(std::u16string_view AHeader, const FormatArgs& Args = {});

  // Writes a line of that severity unless it is above the threshold. When
  // the current file has reached LogFileSize the next file is started
  // first. A line that cannot be written is lost without an error.
  void Log(int16_t Severity, std::u16string_view SubSystem, std::u16string_view Msg,
           const FormatArgs& Args = {});

 private:
  void OpenNextLogFile();
  void CloseLogFile();
  void WriteText(const std::string& Bytes);

  std::u16string FFilePath;
  int32_t FFileHdl = -1;
  TvwLogFormat FFormat = lfFormatted;
  int16_t FSeverityThreshold = -1;
  int32_t FLogFileSize = 20480000;
  int32_t FCurrentLogFileSize = 0;
  int16_t FLogFileCount = 5;
  std::u16string FHeader;
  std::u16string FSeparator = u" ";
  std::u16string FCurrentFileName;
  int64_t FWritePos = 0;
};

}  // namespace vaz
