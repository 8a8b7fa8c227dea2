/*
 * Expression texts are compiled into a token buffer against table handles and then evaluated on
 * the records those cursors stand on. A value comes back as raw bytes plus a column type, and the
 * two together decide which variant is made. The dataset's methods require an active dataset, and
 * the two that evaluate set the cursor to the active record first. Replace compiles its filter
 * only to check it, lets the engine change the rows and then resyncs the dataset.
 */
#include "engine/components/dataset_expressions.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/components/component_errors.h"
#include "engine/components/job_operations.h"
#include "engine/components/result_codes.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_replace_operations.h"
#include "engine/components/vaz_dataset.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/vaz_date.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace vaz::components {

namespace {

using plat::dataset::Utf8ToUtf16;
using plat::dataset::Variant;

template <typename T>
T ReadAt(const uint8_t* bytes, size_t offset) {
  // Copied bytewise because a value behind the leading null marker need not be aligned for T.
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The value EvaluateExpression wrote (layout of job_operations.h) as a
// variant; false for a column type without one.
bool DecodeValue(const uint8_t* bytes, int16_t column_type, Variant& result) {
  constexpr size_t at = kEvaluatedValueOffset;
  // A non-zero first byte means Null whatever the type, so the value bytes are not looked at.
  if (bytes[0] != 0) {
    result = Variant::Null();
    return true;
  }
  switch (column_type) {
    case ctFloat:
      result = ReadAt<double>(bytes, at);
      return true;
    case ctDate:
      result = Variant::FromDate(PackedDateToDayNumber(ReadAt<int32_t>(bytes, at)) - kDateTimeZeroDayNumber);
      return true;
    case ctTime:
      // The integer division cuts the stored time to whole milliseconds before it becomes a
      // fraction of a day: 432000000000 / 10000 = 43200000, and 43200000 / 86400000 = 0.5, which
      // is noon.
      result = Variant::FromDate(static_cast<double>(ReadAt<int64_t>(bytes, at) / 10000) / 86400000.0);
      return true;
    case ctDateTime: {
      TVazTimeStamp stamp;
      stamp.Date = ReadAt<int32_t>(bytes, at);
      stamp.Time = ReadAt<int32_t>(bytes, at + sizeof(int32_t));
      result = Variant::FromDate(TimeStampToDateTime(stamp));
      return true;
    }
    case ctBoolean:
      result = bytes[at] != 0;
      return true;
    case ctByte:
      result = bytes[at];
      return true;
    case ctInt16:
    case ctLongInt:
    case ctInt64:
      // The three integer types share one 64-bit read, so the narrower ones must also be written
      // at full width.
      result = ReadAt<int64_t>(bytes, at);
      return true;
    case ctString:
    case ctWideString: {
      // A 32-bit count of UTF-16 units comes before the text: with a count of 3, six bytes are
      // copied from four bytes past the value's start. No terminator is expected.
      const auto length = ReadAt<int32_t>(bytes, at);
      std::u16string text(static_cast<size_t>(length), u'\0');
      std::memcpy(text.data(), bytes + at + sizeof(int32_t), text.size() * sizeof(char16_t));
      result = std::move(text);
      return true;
    }
    default:
      return false;
  }
}

// Raises through the error functions for a negative result.
void CheckExpressionResult(int32_t result, int16_t sess_hdl, const std::string& expression) {
  if (result < 0) RaiseExpressionError(sess_hdl, expression, result);
}

}  // namespace

void CalcExpressionValue(int16_t sess_hdl, std::span<const int16_t> table_hdls, Variant& result,
                         const std::string& expression) {
  const auto class_id = static_cast<int16_t>(table_hdls.size());
  std::array<uint8_t, kExpressionTokenBufferSize> tokens{};
  const int16_t column_type =
      VazSessTokenize(sess_hdl, class_id, table_hdls, tokens.data(), Utf8ToUtf16(expression), kExpressionTokenBufferSize);
  CheckExpressionResult(column_type, sess_hdl, expression);
  std::vector<uint8_t> value(kExpressionResultBufferSize);
  // One number carries both outcomes, an error code when negative and otherwise the type of the
  // value written. Decoding follows this type, not the one the compilation announced.
  const int16_t value_type =
      EvaluateExpression(sess_hdl, 0, table_hdls, column_type, tokens.data(), value.data(), kExpressionResultBufferSize);
  CheckExpressionResult(value_type, sess_hdl, expression);
  DecodeValue(value.data(), value_type, result);
}

// ---- the dataset's conditions and expressions --------------------------------------------

bool TVazDataSet::IsConditionValid(const std::string& condition) {
  CheckActive();
  const int16_t sess_hdl = SessionHandle();
  const int16_t table_hdls[] = {table_hdl_};
  std::array<uint8_t, kConditionTokenBufferSize> tokens{};
  int16_t result = VazSessTokenizeSelection(sess_hdl, table_hdls, 0, tokens.data(), Utf8ToUtf16(condition),
                                            kConditionTokenBufferSize);
  // A positive answer is not a success here; it is mapped to the invalid-condition code so that
  // the check below handles it like the engine's own errors.
  if (result > 0) result = Code(TVazResultCode::vrcInvalidSearchCondition);
  CheckEngineResult(result, sess_hdl, "Evaluating condition '%s'", condition);
  // The evaluation reads the cursor's current record, which may differ from the active record of
  // the buffered dataset. An empty dataset has no record to go to.
  if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
  result = EvaluateCondition(sess_hdl, 0, table_hdls, tokens.data());
  CheckEngineResult(result, sess_hdl, "Evaluating condition '%s'", condition);
  // Zero means the condition holds; another result that passes the check gives false.
  return result == 0;
}

Variant TVazDataSet::CalcExpression(const std::string& expression) {
  CheckActive();
  if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
  const int16_t table_hdls[] = {table_hdl_};
  Variant result;
  CalcExpressionValue(SessionHandle(), table_hdls, result, expression);
  return result;
}

int32_t TVazDataSet::Replace(const std::string& filter, const std::string& fields, const std::string& expressions) {
  CheckActive();
  const std::vector<std::string> field_names = plat::dataset::FromCommaText(fields);
  std::vector<std::string> items;
  int position = 1;
  for (std::string item; NextListItem(expressions, position, item);) items.push_back(item);
  // Fields and expressions are paired by index below, so unequal counts would read past the field
  // names. The refusal comes before the table is touched.
  if (field_names.size() != items.size())
    throw plat::dataset::EDatabaseError("Number of fields differs from number of expressions");
  std::string replacement;
  // Fields "A,B" with the items "1" and "B+2" give "A:=1;B:=B+2;".
  for (size_t i = 0; i < items.size(); ++i) replacement += field_names[i] + ":=" + items[i] + ";";
  const int16_t sess_hdl = SessionHandle();
  int32_t result = 0;
  {
    // The inner block ends this scope before the Resync of a successful run.
    TProgressTableScope progress(this);
    try {
      CheckEngineResult(VazTableCheckReplacement(table_hdl_, Utf8ToUtf16(replacement)), sess_hdl,
                        "Checking replacement expression %s", replacement);
      const int16_t table_hdls[] = {table_hdl_};
      std::array<uint8_t, kConditionTokenBufferSize> tokens{};
      // These tokens are dropped: the pass reports a bad filter under its own message before rows
      // change, while VazTableReplace gets the filter as text again.
      CheckEngineResult(VazSessTokenizeSelection(sess_hdl, table_hdls, 0, tokens.data(), Utf8ToUtf16(filter),
                                                 kConditionTokenBufferSize),
                        sess_hdl, "Checking filter expression %s", filter);
      result = VazTableReplace(table_hdl_, Utf8ToUtf16(filter), Utf8ToUtf16(replacement), ProgressCallback, false);
      CheckEngineResult(result, sess_hdl, "Replacing %s", replacement);
    } catch (...) {
      // Done on failure too, since the replacement may have stopped after changing rows or moving
      // the cursor, which would leave the dataset's buffers stale.
      Resync(0);
      throw;
    }
  }
  Resync(0);
  return result;
}

}  // namespace vaz::components
