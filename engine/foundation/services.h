// The services of one session: the state every engine object of the session
// reaches. The last error (code, text and, for compiler errors, where it
// was found), the session's log, its settings, the three file systems its
// files are reached through, the evaluation stack and sorter, and the hooks
// through which the foundation asks the session's higher layers for what it
// cannot make itself: calculations and conditions of the two languages,
// relation look-ups and a table password.
//
// Every engine routine that fails records its error here and returns the
// negated code. The object takes no lock: one session's threads use it one
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/calculation.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/sorter.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/foundation/vaz_stack.h"

namespace vaz {

class TvwOSFileSystem;
class TvwInMemoryFileSystem;

// The isolation level of a session; above tilNone a transaction runs. The
// engine interface reports these numbers.
enum TVazIsolationLevel : uint8_t { tilNone = 0, tilDirtyRead = 1, tilReadCommited = 2, tilRepeatableRead = 3 };
enum TVazDatabaseType : uint8_t { dbtDbDirectory = 0, dbtSingleFile = 1 };

enum TVazIndexFindOption : uint8_t { tifoExact = 0, tifoNoOpen, tifoCreate, tifoNoReverse, tifoIncludeSpecial };
// A set of TVazIndexFindOption: bit n for option n.
using TVazIndexFindOptions = uint8_t;

using TVazFindRltnIdxEvent = std::function<TVazRltnIdx(const std::u16string& table_name)>;
using TVazCalcRltnHdlEvent = std::function<int16_t(TVazRltnIdx rltn_idx)>;
// A new, unprepared object of that language owned by the caller, or nil for
// a language the session has no factory for; compiler errors raise.
using TVazCalculationFactoryProc =
    std::function<TVazCalculation*(TVazExpressionSyntax kind, const std::u16string& source)>;
using TVazConditionFactoryProc =
    std::function<TVazCondition*(TVazExpressionSyntax kind, const std::u16string& source)>;
// Asked for another key when a table cannot be opened with error 38; true
// with the key to retry with.
using TVazPasswordCallback = std::function<bool(const std::u16string& table_name, std::u16string& key)>;

// Log lines of the session are written at these levels and below.
inline constexpr int16_t kMaxLogLevel = 4;

class TVazServices : public TObject {
 public:
  explicit TVazServices(int16_t session_hdl);
  // Frees the data and lock file systems still set, closes the log.
  ~TVazServices() override;
  TVazServices(const TVazServices&) = delete;
  TVazServices& operator=(const TVazServices&) = delete;

  // ---- errors ------------------------------------------------------------------
  // The table entry of code formatted with args ("Invalid error message: "
  // and the raw entry when they do not fit) is stored; returns -code. A code
  // outside the table is stored with a text that names it.
  int16_t SetLastError(int16_t code, const FormatArgs& args);
  // The same with one argument. Code 9999 (recorded further down) stores
  // nothing.
  int16_t SetLastError(int16_t code, const FormatArg& description);
  // A compiler error with its position, any other engine error by code and
  // message.
  int16_t SetLastError(const EVazEngine& exc);
  int16_t SetLastCompilerError(const EVazCompilerError& exc);
  int16_t SetLastErrorPos(int16_t code, const FormatArg& description, int32_t position,
                          std::u16string_view expression, bool overwrite);
  int16_t SetLastErrorMsgPos(int16_t code, std::u16string msg, int32_t position, std::u16string_view expression);
  // The one place that stores. 9999 changes nothing and returns the negated
  // stored code, or -9999 when none is stored. Every other code but 19 is
  // logged at level 2.
  int16_t StoreLastError(int16_t code, std::u16string msg);
  void ClearLastError();
  // The stored error as an exception; nil when no error is stored.
  std::unique_ptr<EVazEngine> CreateLastErrorExc() const;

  // Runs `step` at an operation border: an engine exception becomes the
  // last error and its negated code is returned.
  template <typename F>
  int16_t Guarded(F&& step) {
    try {
      return static_cast<int16_t>(step());
    } catch (const EVazEngine& e) {
      return SetLastError(e);
    }
  }

  int16_t LastErrorCode() const { return FLastErrorCode; }
  const std::u16string& LastErrorMsg() const { return FLastErrorMsg; }
  const std::u16string& LastErrorUnitName() const { return FLastErrorUnitName; }
  const std::u16string& LastErrorLine() const { return FLastErrorLine; }
  uint16_t LastErrorLineNo() const { return FLastErrorLineNo; }
  uint16_t LastErrorPos() const { return FLastErrorPos; }

  // ---- log -----------------------------------------------------------------------
  // Above 0 on a closed log: rotates PrivateDir/VazLog<station>_01..05.txt,
  // creates number 1 and logs at min(value, 4); error 3 when it cannot be
  // created. 0 or less on an open log closes it. Otherwise the level is
  // clamped to 0..4.
  int16_t SetLogLevel(int16_t value);
  int16_t LogLevel() const { return FLogLevel; }
  // One line when the log is open and level <= the log level: date and time
  // (right-aligned in 12), level (2), subsystem (20), text. EInOutError when
  // the line cannot be written.
  void LogMessage(int16_t level, std::u16string_view sub_system, std::u16string_view msg_text);
  // The name of log file number n.
  std::u16string LogFileName(int32_t n) const;

  // ---- languages -------------------------------------------------------------------
  // Through the installed factories.
  TVazCalculation* CreateCalculation(TVazExpressionSyntax kind, const std::u16string& source);
  TVazCondition* CreateCondition(TVazExpressionSyntax kind, const std::u16string& source);
  // The stored-text rule: table level 4 and below always RuzurAZ; above, a
  // text beginning with "@" is RuzurAZ without the "@", any other VivedSQL.
  // An empty calculation text above level 4 gives nil.
  TVazCalculation* CreateCalculation(const std::u16string& source, int16_t table_level);
  TVazCondition* CreateCondition(const std::u16string& source, int16_t table_level);
  // The text under which the expression is stored.
  static std::u16string GetCalculationDef(const TVazCalculation& calculation, int16_t table_level);
  static std::u16string GetConditionDef(const TVazCondition& condition, int16_t table_level);

  // ---- relations and file systems --------------------------------------------------
  TVazRltnIdx FindRltnIdx(const std::u16string& table_name);
  int16_t CalcRltnHdl(TVazRltnIdx rltn_idx);
  // The OS file system for a directory, the data file system (single-file
  // database) for an empty one, the session's memory for TemporaryDir().
  TvwFileSystem* DetermineFileSystem(std::u16string_view directory) const;
  // The directory of the session's temporary tables: their files are held
  // in memory, never on a disk, and go with the session at the latest.
  static const std::u16string& TemporaryDir();
  TvwInMemoryFileSystem& TemporaryFileSystem() { return *FTemporaryFileSystem; }
  // The temporary directory is reached through `file_system` from now on
  // (not owned); nil gives it back to the session's memory.
  void SetTemporaryFileSystem(TvwFileSystem* file_system) { FTemporaryFileSystemInUse = file_system; }
  // The data and lock file systems set here are freed with the services
  // unless cleared (set to nil) first; the OS file system never is.
  void SetOSFileSystem(TvwFileSystem* file_system) { FOSFileSystem = file_system; }
  void SetDataFileSystem(TvwFileSystem* file_system) { FDataFileSystem = file_system; }
  void SetLockFileSystem(TvwFileSystem* file_system) { FLockFileSystem = file_system; }
  TvwFileSystem* OSFileSystem() const { return FOSFileSystem; }
  TvwFileSystem* DataFileSystem() const { return FDataFileSystem; }
  TvwFileSystem* LockFileSystem() const { return FLockFileSystem; }
  TVazDatabaseType DatabaseType() const { return FDataBaseType; }
  void SetDatabaseType(TVazDatabaseType value) { FDataBaseType = value; }

  // ---- encryption and key bounds -----------------------------------------------------
  static std::unique_ptr<TVazEncryption> CreateEncryption(TVazEncryptionMethod encryption_method,
                                                          std::u16string_view key, int16_t level);
  // Len characters #127: the greatest key value of a string level.
  static std::string MaximumStringL(int32_t len);
  static std::u16string MaximumStringW(int32_t len, bool unicode);

  // ---- settings ------------------------------------------------------------------------
  int16_t SessionHdl() const { return FSessionHdl; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }
  char16_t DecimalChar() const { return FDecimalChar; }
  void SetDecimalChar(char16_t value) { FDecimalChar = value; }
  bool AutoCreateIndexes() const { return FAutoCreateIndexes; }
  void SetAutoCreateIndexes(bool value) { FAutoCreateIndexes = value; }
  TVazIndexFindOptions AutoCreateIndexesOption() const;
  TVazStack& Stack() { return *FStack; }
  TVazSorter& Sorter() { return *FSorter; }
  const std::u16string& PrivateDir() const { return FPrivateDir; }
  // An empty value gives the system's temporary directory; a trailing
  // delimiter is added.
  void SetPrivateDir(std::u16string_view value);
  uint32_t StationId() const { return FStation; }
  void SetStationId(uint32_t value) { FStation = value; }
  const std::u16string& StationName() const { return FIDName; }
  void SetStationName(std::u16string value) { FIDName = std::move(value); }
  const std::u16string& GetCD() const { return FGetCD; }
  void SetGetCD(std::u16string value) { FGetCD = std::move(value); }
  const std::u16string& NetDrv() const { return FNetDrv; }
  void SetNetDrv(std::u16string value) { FNetDrv = std::move(value); }
  TVazIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  void SetIsolationLevel(TVazIsolationLevel value) { FIsolationLevel = value; }
  int32_t LockingTimeout() const { return FLockingTimeout; }
  void SetLockingTimeout(int32_t value) { FLockingTimeout = value; }

  TVazPasswordCallback PasswordCallback;
  TVazFindRltnIdxEvent OnFindRltnIdx;
  TVazCalcRltnHdlEvent OnCalcRltnHdl;
  TVazCalculationFactoryProc OnCreateCalculation;
  TVazConditionFactoryProc OnCreateCondition;
  int32_t DefBlobBlockSize = 512;
  int32_t DefIndPageSize = 4096;

 private:
  void OpenLog(int16_t value);
  void CloseLog();
  void WriteLogLine(const std::u16string& line);

  int16_t FSessionHdl;
  bool FCaseSensitive = false;
  char16_t FDecimalChar = u',';
  bool FAutoCreateIndexes = true;
  std::u16string FPrivateDir;
  uint32_t FStation = 0;
  std::u16string FIDName;
  std::u16string FGetCD;
  std::u16string FNetDrv;
  TVazIsolationLevel FIsolationLevel = tilNone;
  std::unique_ptr<TVazStack> FStack;
  std::unique_ptr<TVazSorter> FSorter;
  TVazDatabaseType FDataBaseType = dbtDbDirectory;
  TvwFileSystem* FDataFileSystem = nullptr;
  TvwFileSystem* FLockFileSystem = nullptr;
  TvwFileSystem* FOSFileSystem = nullptr;
  std::unique_ptr<TvwInMemoryFileSystem> FTemporaryFileSystem;
  TvwFileSystem* FTemporaryFileSystemInUse = nullptr;
  int16_t FLastErrorCode = 0;
  std::u16string FLastErrorMsg;
  std::u16string FLastErrorUnitName;
  std::u16string FLastErrorLine;
  uint16_t FLastErrorLineNo = 0;
  uint16_t FLastErrorPos = 0;
  int32_t FLockingTimeout = 0;
  // The log: a file of the operating system's file system.
  std::unique_ptr<TvwOSFileSystem> FLogFileSystem;
  TvwFileHandle FLogFile = -1;
  int64_t FLogPos = 0;
  int16_t FLogLevel = 0;
};

}  // namespace vaz
