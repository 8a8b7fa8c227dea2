/*
 * Keeps the shared state of one session: it records failures, rotates and writes the session's
 * log, and picks the language, file system or cipher for a request. The error setters all end in
 * StoreLastError, which also writes a log line, so error and log code meet there. The log is
 * opened and closed through SetLogLevel, and its file names rely on the trailing delimiter that
 * SetPrivateDir adds. Calculations, conditions and relation look-ups go through hooks that must be
 * installed before the first call.
 */
#include "engine/foundation/services.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "engine/foundation/in_memory_file_system.h"
#include "engine/foundation/last_error_mute.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

// The highest number a log file can reach; OpenLog deletes the file bearing it.
constexpr int32_t kLogFileCount = 5;
// Counted in UTF-16 units and applied just to a directory taken from the environment, before the
// delimiter is added.
constexpr size_t kMaxTempDirLength = 261;

// Replaces one character by one, so an error position counted in the original text still points at
// the same character.
std::u16string TabsToBlanks(std::u16string_view text) {
  std::u16string s(text);
  for (char16_t& c : s)
    if (c == u'\t') c = u' ';
  return s;
}

// Pads on the left and never cuts: a text longer than width comes back whole.
std::u16string RightAligned(std::u16string_view text, size_t width) {
  std::u16string s(text.size() < width ? width - text.size() : 0, u' ');
  return s.append(text);
}

std::u16string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return Utf8ToUtf16(buf);
}

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// The sorter is given a raw pointer to the stack, so FStack must stay declared before FSorter in
// the class.
TVazServices::TVazServices(int16_t session_hdl)
    : FSessionHdl(session_hdl),
      FStack(std::make_unique<TVazStack>()),
      FSorter(std::make_unique<TVazSorter>(FStack.get())),
      FTemporaryFileSystem(std::make_unique<TvwInMemoryFileSystem>()) {
  ClearLastError();
}

TVazServices::~TVazServices() {
  delete FDataFileSystem;
  delete FLockFileSystem;
  try {
    // Closing writes a last line and may raise; an exception leaving a destructor would end the
    // process.
    SetLogLevel(0);
  } catch (const Exception&) {
    // A closing line that cannot be written is not worth a failure here.
  }
  // The sorter was built on the stack's address and therefore goes first.
  FSorter.reset();
  FStack.reset();
}

// ---- errors ------------------------------------------------------------------------

namespace {
// One flag per thread, not per session: muting affects every services object this thread uses and
// no other thread.
thread_local bool t_last_error_muted = false;
}  // namespace

// Remembers the state it found, so that a nested mute ending does not lift the outer one.
TMuteLastError::TMuteLastError() : FWasMuted(t_last_error_muted) { t_last_error_muted = true; }
TMuteLastError::~TMuteLastError() { t_last_error_muted = FWasMuted; }
bool TMuteLastError::Muted() { return t_last_error_muted; }

int16_t TVazServices::SetLastError(int16_t code, const FormatArgs& args) {
  // Handled before the range check, which would otherwise report it as an unknown code.
  if (code == kVazInternalErrorCode) return StoreLastError(code, u"");
  if (code < 1 || code > kVazMessageCount)
    return StoreLastError(code, FormatTextOrTemplate(u"Invalid error message: unknown code %d", {code}));
  std::u16string text;
  if (!FormatVazMessage(code, args, text)) text = u"Invalid error message: " + text;
  return StoreLastError(code, std::move(text));
}

int16_t TVazServices::SetLastError(int16_t code, const FormatArg& description) {
  return SetLastError(code, FormatArgs{description});
}

int16_t TVazServices::SetLastError(const EVazEngine& exc) {
  // The test must come before the general store, which would drop the unit, line and position.
  if (auto* compiler_error = dynamic_cast<const EVazCompilerError*>(&exc)) return SetLastCompilerError(*compiler_error);
  return StoreLastError(exc.Code(), exc.MessageW());
}

int16_t TVazServices::SetLastCompilerError(const EVazCompilerError& exc) {
  int16_t result = StoreLastError(exc.Code(), exc.MessageW());
  // While muted nothing was stored, so the position fields must keep describing the earlier error.
  if (t_last_error_muted) return result;
  FLastErrorUnitName = exc.ErrorUnitName();
  FLastErrorLine = TabsToBlanks(exc.ErrorLine());
  FLastErrorLineNo = static_cast<uint16_t>(exc.ErrorLineNo());
  FLastErrorPos = static_cast<uint16_t>(exc.ErrorCharNo());
  return result;
}

int16_t TVazServices::SetLastErrorPos(int16_t code, const FormatArg& description, int32_t position,
                                      std::u16string_view expression, bool /*overwrite*/) {
  int16_t result = SetLastError(code, description);
  if (t_last_error_muted) return result;
  FLastErrorLine = TabsToBlanks(expression);
  FLastErrorPos = static_cast<uint16_t>(position);
  return result;
}

int16_t TVazServices::SetLastErrorMsgPos(int16_t code, std::u16string msg, int32_t position,
                                         std::u16string_view expression) {
  int16_t result = StoreLastError(code, std::move(msg));
  if (t_last_error_muted) return result;
  FLastErrorLine = TabsToBlanks(expression);
  FLastErrorPos = static_cast<uint16_t>(position);
  return result;
}

int16_t TVazServices::StoreLastError(int16_t code, std::u16string msg) {
  // Comes first, so a muted caller still gets its negated code while the stored error and the log
  // stay untouched. Muted, 9999 gives -9999 even when an error is stored.
  if (t_last_error_muted) return static_cast<int16_t>(-code);
  if (code == kVazInternalErrorCode) {
    // Recorded further down; with nothing recorded the failure must still
    // read as one.
    return FLastErrorCode > 0 ? static_cast<int16_t>(-FLastErrorCode) : static_cast<int16_t>(-kVazInternalErrorCode);
  }
  // Stored before logging, since LogMessage raises when the line cannot be written; the error is
  // then already in place.
  FLastErrorCode = code;
  FLastErrorMsg = std::move(msg);
  if (code != 19) LogMessage(2, FormatTextOrTemplate(u"Error %d", {code}), FLastErrorMsg);
  return static_cast<int16_t>(-code);
}

void TVazServices::ClearLastError() {
  // Muted code must not wipe an error that was recorded before the mute.
  if (t_last_error_muted) return;
  FLastErrorCode = 0;
  FLastErrorMsg.clear();
  FLastErrorLine.clear();
  FLastErrorPos = 0;
}

std::unique_ptr<EVazEngine> TVazServices::CreateLastErrorExc() const {
  if (FLastErrorCode <= 0) return nullptr;
  return std::make_unique<EVazEngine>(EVazEngine::CreateMsg(FLastErrorCode, FLastErrorMsg));
}

// ---- log -----------------------------------------------------------------------------

std::u16string TVazServices::LogFileName(int32_t n) const {
  // Station 7 and n = 2 give "VazLog7_02.txt" behind the private directory.
  return FPrivateDir + FormatTextOrTemplate(u"VazLog%d_%.2d.txt", {FStation, n});
}

void TVazServices::OpenLog(int16_t value) {
  if (!FLogFileSystem) FLogFileSystem = std::make_unique<TvwOSFileSystem>();
  TvwOSFileSystem& fs = *FLogFileSystem;
  // Runs from the highest number down so that each target name is free: 5 is deleted, 4 becomes 5,
  // and so on until 1 becomes 2. Counting upwards would rename onto files not yet moved.
  for (int32_t n = kLogFileCount; n >= 1; --n) {
    std::u16string name = LogFileName(n);
    if (!fs.FileExists(name)) continue;
    if (n == kLogFileCount)
      fs.DeleteFile(name);
    else
      fs.RenameFile(name, LogFileName(n + 1));
  }
  std::u16string name = LogFileName(1);
  TvwFileHandle hdl = fs.CreateFile(name);
  if (!TvwFileSystem::IsValidHandle(hdl)) {
    // FLogLevel is still 0 here, so recording the error writes no log line, and SetLogLevel sees
    // the failure by that 0.
    SetLastError(3, name);
    return;
  }
  // Handle, position and level are set before the first line, because LogMessage drops lines while
  // the level is 0 or the handle negative.
  FLogFile = hdl;
  FLogPos = 0;
  FLogLevel = std::min(value, kMaxLogLevel);
  LogMessage(1, u"Services", u"VivedAZ log file opened");
}

void TVazServices::CloseLog() {
  try {
    LogMessage(1, u"Services", u"VivedAZ log file closed");
  } catch (...) {
    // The file is closed and the state reset before the exception goes on, so a failed closing
    // line does not leave the log open.
    FLogFileSystem->CloseFile(FLogFile);
    FLogFile = -1;
    FLogLevel = 0;
    throw;
  }
  FLogFileSystem->CloseFile(FLogFile);
  FLogFile = -1;
  FLogLevel = 0;
}

int16_t TVazServices::SetLogLevel(int16_t value) {
  // Only the step from closed to open rotates files; changing the level of an open log, say from 2
  // to 9, just clamps it to 4 and keeps writing to the same file.
  if (FLogLevel == 0 && value > 0) {
    OpenLog(value);
    return FLogLevel > 0 ? 0 : -3;
  }
  if (FLogLevel > 0 && value <= 0) {
    CloseLog();
    return 0;
  }
  FLogLevel = std::clamp<int16_t>(value, 0, kMaxLogLevel);
  return 0;
}

void TVazServices::WriteLogLine(const std::u16string& line) {
  std::string bytes = WideToAnsi(line) + "\r\n";
  // Counted after the conversion to ANSI, because the file position advances in bytes and not in
  // UTF-16 units.
  auto count = static_cast<int32_t>(bytes.size());
  if (FLogFileSystem->FileWrite(FLogFile, FLogPos, bytes.data(), count) != count)
    throw EInOutError("Cannot write to the session log", FLogFileSystem->GetLastError());
  // Moves on only after a complete write; after a failed one the next line starts at the same
  // offset.
  FLogPos += count;
}

void TVazServices::LogMessage(int16_t level, std::u16string_view sub_system, std::u16string_view msg_text) {
  if (FLogLevel <= 0 || FLogLevel < level || FLogFile < 0) return;
  // The time text has 19 characters and so overruns its width of 12 uncut. With a one-digit level
  // and "Services" as subsystem, the message starts at offset 19 + 2 + 20 = 41.
  std::u16string line = RightAligned(NowText(), 12) + RightAligned(FormatTextOrTemplate(u"%d", {level}), 2) +
                        RightAligned(sub_system, 20);
  line += msg_text;
  WriteLogLine(line);
}

// ---- languages -------------------------------------------------------------------------

TVazCalculation* TVazServices::CreateCalculation(TVazExpressionSyntax kind, const std::u16string& source) {
  // Calling an empty std::function would raise std::bad_function_call, which handlers of Exception
  // do not catch.
  if (!OnCreateCalculation) throw Exception(std::string("The session has no calculation factory"));
  return OnCreateCalculation(kind, source);
}

TVazCondition* TVazServices::CreateCondition(TVazExpressionSyntax kind, const std::u16string& source) {
  if (!OnCreateCondition) throw Exception(std::string("The session has no condition factory"));
  return OnCreateCondition(kind, source);
}

TVazCalculation* TVazServices::CreateCalculation(const std::u16string& source, int16_t table_level) {
  if (table_level <= 4) return CreateCalculation(tesRuzurAZ, source);
  // At level 5, "@A+1" goes to the RuzurAZ factory as "A+1", while "A+1" goes to the VivedSQL one.
  if (!source.empty() && source[0] == u'@') return CreateCalculation(tesRuzurAZ, source.substr(1));
  if (source.empty()) return nullptr;
  return CreateCalculation(tesVivedSQL, source);
}

TVazCondition* TVazServices::CreateCondition(const std::u16string& source, int16_t table_level) {
  if (table_level <= 4) return CreateCondition(tesRuzurAZ, source);
  if (!source.empty() && source[0] == u'@') return CreateCondition(tesRuzurAZ, source.substr(1));
  // Unlike a calculation, an empty condition text is passed on to the factory.
  return CreateCondition(tesVivedSQL, source);
}

// The reverse of CreateCalculation by table level: the "@" is put back above level 4, so the
// stored text is read again in the same language.
std::u16string TVazServices::GetCalculationDef(const TVazCalculation& calculation, int16_t table_level) {
  if (table_level > 4 && calculation.Kind() == tesRuzurAZ) return u"@" + calculation.Source();
  return calculation.Source();
}

std::u16string TVazServices::GetConditionDef(const TVazCondition& condition, int16_t table_level) {
  if (table_level > 4 && condition.Syntax() == tesRuzurAZ) return u"@" + condition.Source();
  return condition.Source();
}

// ---- relations and file systems ------------------------------------------------------------

TVazRltnIdx TVazServices::FindRltnIdx(const std::u16string& table_name) {
  if (!OnFindRltnIdx) throw Exception(std::string("The session has no relation look-up"));
  return OnFindRltnIdx(table_name);
}

int16_t TVazServices::CalcRltnHdl(TVazRltnIdx rltn_idx) {
  if (!OnCalcRltnHdl) throw Exception(std::string("The session has no relation handle rule"));
  return OnCalcRltnHdl(rltn_idx);
}

const std::u16string& TVazServices::TemporaryDir() {
  // Rooted, so that no base directory is put before it, and named as no
  // directory of a data base can be.
  static const std::u16string dir = u"/<temporary>/";
  return dir;
}

TvwFileSystem* TVazServices::DetermineFileSystem(std::u16string_view directory) const {
  while (!directory.empty() && IsPathDelimiter(directory.back())) directory.remove_suffix(1);
  if (directory.empty()) return FDataFileSystem;
  // The trailing delimiter is left off because the loop above has stripped those of the directory
  // too.
  const std::u16string_view temporary(TemporaryDir().data(), TemporaryDir().size() - 1);
  // Ignores case for ASCII letters only, and the four-iterator form also compares lengths, so a
  // subdirectory of the temporary one does not match.
  if (std::equal(directory.begin(), directory.end(), temporary.begin(), temporary.end(), [](char16_t a, char16_t b) {
        return (a >= u'a' && a <= u'z' ? a - 32 : a) == (b >= u'a' && b <= u'z' ? b - 32 : b);
      }))
    return FTemporaryFileSystemInUse != nullptr ? FTemporaryFileSystemInUse : FTemporaryFileSystem.get();
  return FOSFileSystem;
}

void TVazServices::SetPrivateDir(std::u16string_view value) {
  std::u16string dir(value);
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR are treated alike.
    dir = Utf8ToUtf16(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (dir.size() > kMaxTempDirLength) dir.resize(kMaxTempDirLength);
  }
  // Either kind of delimiter counts as an ending, so none is doubled; the empty test guards
  // back().
  if (dir.empty() || !IsPathDelimiter(dir.back())) dir += u'/';
  FPrivateDir = std::move(dir);
}

TVazIndexFindOptions TVazServices::AutoCreateIndexesOption() const {
  // Turns the option number into its set bit: tifoCreate is 2, which gives 4.
  return FAutoCreateIndexes ? static_cast<TVazIndexFindOptions>(1u << tifoCreate) : 0;
}

// ---- encryption and key bounds ------------------------------------------------------------

std::unique_ptr<TVazEncryption> TVazServices::CreateEncryption(TVazEncryptionMethod encryption_method,
                                                               std::u16string_view key, int16_t level) {
  // Callers must check for null: it is the answer to a missing key as well as to a method without
  // a cipher.
  if (encryption_method != temNone && key.empty()) return nullptr;
  switch (encryption_method) {
    case temNone:
      return std::make_unique<TVazNoEncryption>();
    case temClassic: {
      // From level 4 on the whole key is hashed; below, only what follows the first semicolon, so
      // "ab;cd" hashes "cd" and a key without a semicolon gives null.
      if (level >= 4) return std::make_unique<TVazFastEncryption>(KeyStringHash(key));
      size_t semicolon = key.find(u';');
      if (semicolon == std::u16string_view::npos) return nullptr;
      return std::make_unique<TVazFastEncryption>(KeyStringHash(key.substr(semicolon + 1)));
    }
    case temFastEncrypt:
      return std::make_unique<TVazFastEncryption>(KeyStringHash(key));
    case temBlowfish:
      return std::make_unique<TVazBlowfishEncryption>(key);
    case temRijndael:
      return std::make_unique<TVazRijndaelEncryption>(key);
    default:  // protection only, or no method
      return nullptr;
  }
}

// A negative length counts as 0; cast to size_t unchanged it would become a huge one.
std::string TVazServices::MaximumStringL(int32_t len) { return std::string(static_cast<size_t>(std::max(len, 0)), '\x7F'); }

std::u16string TVazServices::MaximumStringW(int32_t len, bool /*unicode*/) {
  return std::u16string(static_cast<size_t>(std::max(len, 0)), u'\x7F');
}

}  // namespace vaz
