// The errors of the dataset components and the small helpers they share:
// the exception classes, the functions that turn a failed interface call
// into one of them, the translations between the engine's column types,
// the components' data types and the framework's field types, and a few
// list helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/field_type.h"
#include "platform/dataset/text.h"
#include "platform/dataset/variant.h"

namespace vaz::components {

// An interface call failed: the interface's result code and the session's
// last engine error code at the time (0 when there was none).
class EVivedAZError : public plat::dataset::EDatabaseError {
 public:
  EVivedAZError(int16_t vaz_error, std::string message, int16_t reason = 0)
      : EDatabaseError(std::move(message)), vaz_error_(vaz_error), reason_(reason) {}
  int16_t VazError() const { return vaz_error_; }
  int16_t Reason() const { return reason_; }

 private:
  int16_t vaz_error_;
  int16_t reason_;
};

class EVivedAZExpressionError : public EVivedAZError {
 public:
  EVivedAZExpressionError(int16_t vaz_error, std::string message, std::string error_reason, std::string error_line,
                          std::string expression, int16_t reason = 0)
      : EVivedAZError(vaz_error, std::move(message), reason),
        expression_(std::move(expression)),
        error_line_(std::move(error_line)),
        error_reason_(std::move(error_reason)) {}
  const std::string& Expression() const { return expression_; }
  const std::string& ErrorLine() const { return error_line_; }
  const std::string& ErrorReason() const { return error_reason_; }

 private:
  std::string expression_;
  std::string error_line_;
  std::string error_reason_;
};

// The components' own type enumeration.
enum TVazDataType : uint8_t {
  dtUnknown,
  dtString,
  dtInteger,
  dtSmallInt,
  dtFloat,
  dtByte,
  dtBoolean,
  dtDate,
  dtMemo,
  dtEnum,
  dtAutoInc,
  dtLink,
  dtBlob,
  dtTime,
  dtRelation,
  dtDateTime,
  dtWideString,
  dtWideMemo,
  dtLargeInt,
  dtGuid,
};

// Every translation masks its input with 0x7F first.
int16_t DataTypeToColumnType(int data_type);
TVazDataType ColumnTypeToDataType(int column_type);
plat::dataset::TFieldType DataTypeToFieldType(int data_type);
TVazDataType FieldTypeToDataType(int field_type);
// The column type of a query parameter's field type; -99 for types without one.
int16_t FieldTypeToColumnType(int field_type);

// Raises the exception of a failed interface call. The handle and transport
// codes give the framework's database error "op: text"; every other code
// EVivedAZError with the session's last error as its reason.
[[noreturn]] void RaiseEngineError(int16_t sess_hdl, const std::string& operation, int32_t code);
template <typename... Args>
[[noreturn]] void RaiseEngineErrorFmt(int16_t sess_hdl, int32_t code, std::string_view format, const Args&... args) {
  RaiseEngineError(sess_hdl, plat::dataset::Format(format, args...), code);
}
// Nothing for a result of 0 or above; otherwise raises with the formatted
// operation text.
template <typename... Args>
void CheckEngineResult(int32_t result, int16_t sess_hdl, std::string_view format, const Args&... args) {
  if (result < 0) RaiseEngineErrorFmt(sess_hdl, result, format, args...);
}
// Raises EVivedAZExpressionError for an expression that failed.
[[noreturn]] void RaiseExpressionError(int16_t sess_hdl, const std::string& expression, int32_t code);

// The literal that stands for `value` in a filter condition on a column of
// `data_type` (a time column cuts its text to its precision 1 to 4).
std::string FormatFilterLiteral(const plat::dataset::Variant& value, TVazDataType data_type, int precision);

// The item from `position` (1-based) up to the next "," outside single and
// double quotes; position moves behind that comma. True for a non-empty item.
bool NextListItem(std::string_view list, int& position, std::string& item);
// "a;b" becomes "a,b"; an empty text or one beginning with "(" stays.
std::string SemicolonListToCommaList(std::string_view text);

}  // namespace vaz::components
