// The exceptions of the dataset framework and the texts it raises them with.
//
// Every exception carries a UTF-8 message. EAbort is the silent abort: the
// application's handler shows nothing for it. Database errors are the only
// ones that the guarded edit, post and delete operations hand to their error
// events; every other exception passes through them unchanged.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace plat::dataset {

class TComponent;

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The silent abort.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError; the message is prefixed with "Name: " when the
// component is given and has a name.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// Raises the silent abort.
[[noreturn]] void Abort();

// The application's handler of exceptions that cannot propagate (from a
// destructor, from an event dispatch). The UI layer installs it; until then
// such exceptions are dropped.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
// Hands the exception being handled (call it inside a catch block) to the
// application's handler; the silent abort is dropped.
void HandleCurrentException() noexcept;

// The framework's own texts, English, used verbatim.
namespace texts {
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kRecordNumberNotFound = "Record %d not found";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kFieldDefNotFound = "Field %s not found";
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kNotBrowsing = "Dataset not in browse mode";
inline constexpr const char* kCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* kParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* kIndexNotFound = "Index '%s' not found";
inline constexpr const char* kDuplicateName = "Duplicate name '%s' in %s";
inline constexpr const char* kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* kInvalidFieldValue = "'%s' is not a valid %s value for field '%s'";
inline constexpr const char* kInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* kInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* kFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* kInvalidGuid = "'%s' is not a valid GUID value";
inline constexpr const char* kInvalidVarCast = "Invalid variant type conversion";
inline constexpr const char* kInvalidDate = "'%s' is not a valid date";
inline constexpr const char* kDateEncodeError = "Invalid argument to date encode";
inline constexpr const char* kTimeEncodeError = "Invalid argument to time encode";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";
inline constexpr const char* kNoFieldAccess = "Cannot access field '%s' as type %s";
inline constexpr const char* kInvalidName = "'%s' is not a valid component name";
inline constexpr const char* kFieldIndexError = "Field index out of range";
inline constexpr const char* kReadError = "Stream read error";
inline constexpr const char* kWriteError = "Stream write error";
inline constexpr const char* kTrueText = "True";
inline constexpr const char* kFalseText = "False";
}  // namespace texts

}  // namespace plat::dataset
