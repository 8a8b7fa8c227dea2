/*
 * Turns numeric engine codes into message texts and exceptions. The built-in texts are copied into
 * one process-wide table whose entries can be replaced; a lookup takes the template from it, fills
 * in the arguments, and the exception constructors store the finished text with the code. Result
 * checks sit on top and turn negative return values into such exceptions. Damaged values take a
 * separate route: a fixed prefix in the text marks them until the record, table and field are
 * known. The table has no lock of its own, so texts are best replaced before other threads build
 * messages.
 */
#include "engine/foundation/vaz_messages.h"

#include "engine/foundation/damaged_value.h"

#include <array>
#include <string>

#include "engine/foundation/utf_text.h"

namespace vaz {

// Used by FormatVazMessage for kVazInternalErrorCode instead of a table entry, so SetMessageText
// cannot change it. It has no place holders, and arguments given with that code are ignored.
const char16_t kVazInternalErrorText[] =
    u"Non-critical internal VivedAZ exception (it is only seen when running under a debugger "
    u"and may be ignored there)";

namespace {

// The built-in texts; entry C - 1 is the text of code C. Codes without a
// text are empty.
constexpr std::array<const char16_t*, kVazMessageCount> kBuiltInTexts = {
    /*   1 */ u"Cannot open file \"%s\"",
    /*   2 */ u"Error while reading from file \"%s\"",
    /*   3 */ u"Error while writing to file \"%s\"",
    /*   4 */ u"Cannot insert into index \"%s\"",
    /*   5 */ u"Cannot delete from index \"%s\"",
    /*   6 */ u"No suitable index found for \"%s\"",
    /*   7 */ u"The search-condition is invalid: %s",
    /*   8 */ u"Import error",
    /*   9 */ u"Error in output format",
    /*  10 */ u"Error while closing file \"%s\"",
    /*  11 */ u"Index data too large: %s",
    /*  12 */ u"Error while opening index \"%s\"",
    /*  13 */ u"Index \"%s\" does not match table",
    /*  14 */ u"\"%s\" is not a data field",
    /*  15 */ u"",
    /*  16 */ u"Cannot link tables in different databases",
    /*  17 */ u"",
    /*  18 */ u"Invalid text file handle",
    /*  19 */ u"Record not found",
    /*  20 */ u"Module \"%s\" not found. (If this is a call to ExcecMacro, please replace it with a direct call, since ExecMacro is not recommended. Read the online-help on ExecMacro)",
    /*  21 */ u"",
    /*  22 */ u"Index file \"%s\" already exists",
    /*  23 */ u"Index \"%s\" already open",
    /*  24 */ u"",
    /*  25 */ u"Syntax error in expression \"%s\"",
    /*  26 */ u"Invalid file name",
    /*  27 */ u"",
    /*  28 */ u"Inconsistent definition for index \"%s\"",
    /*  29 */ u"Wrong program file version",
    /*  30 */ u"Records must be unique with respect to \"%s\"",
    /*  31 */ u"Cannot open memo file \"%s\"",
    /*  32 */ u"Memo and blob fields not allowed",
    /*  33 */ u"Error while writing to memo file",
    /*  34 */ u"Permission to perform this operation not granted",
    /*  35 */ u"A table named \"%s\" is already open",
    /*  36 */ u"Index \"%s\" was not found or is invalid",
    /*  37 */ u"File not found or access denied: \"%s\"",
    /*  38 */ u"The supplied user credentials are invalid",
    /*  39 */ u"",
    /*  40 */ u"",
    /*  41 */ u"Expression not complete",
    /*  42 */ u"Operator not allowed for operand: %s",
    /*  43 */ u"The value is outside the allowed range: \"%s\"",
    /*  44 */ u"Type mismatch: %s",
    /*  45 */ u"The character \"%s\" is not allowed here",
    /*  46 */ u"\"%s\" is not a valid number",
    /*  47 */ u"\"%s\" does not accept NULL values",
    /*  48 */ u"Logical operand missing",
    /*  49 */ u"Parameter \"%s\" has an invalid value",
    /*  50 */ u"Unknown identifier \"%s\"",
    /*  51 */ u"Array variable expected",
    /*  52 */ u"Unknown error: %s",
    /*  53 */ u"Too many variables",
    /*  54 */ u"'=' missing",
    /*  55 */ u"Number expected",
    /*  56 */ u"\"%s\" expected but \"%s\" found",
    /*  57 */ u"The number of columns given does not fit",
    /*  58 */ u"\"%s\" is not a valid table or index name. (These identifiers must be valid file names without extension.)",
    /*  59 */ u"Number of columns exceeds 1000 or total record size larger than 32 KB",
    /*  60 */ u"The expression is too long or contains too many nested levels",
    /*  61 */ u"Hierarchical index has too many levels (maximum is 10 for table level 1-4 and 256 from table level 5 on)",
    /*  62 */ u"",
    /*  63 */ u"",
    /*  64 */ u"Table \"%s\" has no record id column",
    /*  65 */ u"Table not found for L(NAME) or R(NAME)",
    /*  66 */ u"Right for restructuring the table \"%s\" is missing",
    /*  67 */ u"Number of indexes per table exceeds the maximum",
    /*  68 */ u"Selection is empty",
    /*  69 */ u"Missing formula",
    /*  70 */ u"Invalid range constraint",
    /*  71 */ u"Duplicate identifier \"%s\"",
    /*  72 */ u"File or directory \"%s\" already exists",
    /*  73 */ u"Table may have up to 9 indexed link fields",
    /*  74 */ u"Up to 15 digits allowed",
    /*  75 */ u"Expressions and statements must must not exceed 255 characters",
    /*  76 */ u"More than one auto increment field",
    /*  77 */ u"Not enough place holders",
    /*  78 */ u"Too many place holders",
    /*  79 */ u"Not enough space on page",
    /*  80 */ u"More than one standard indexes",
    /*  81 */ u"Value %s of type %s exceeds the allowed range from %s to %s",
    /*  82 */ u"The command \"%s\" must not be used here",
    /*  83 */ u"Data field not found: %s",
    /*  84 */ u"No standard index defined",
    /*  85 */ u"Definition missing",
    /*  86 */ u"Report bands have to follow the sequence prologue, header, footer, group, data, epilogue and the module type (report, letter, class) must be found in the first line",
    /*  87 */ u"Invalid access",
    /*  88 */ u"Table \"%s\" not found",
    /*  89 */ u"Variable expected",
    /*  90 */ u"Error while writing to index",
    /*  91 */ u"Error while reading from index \"%s\"",
    /*  92 */ u"End of subreport not found",
    /*  93 */ u"Keyword not allowed in current area",
    /*  94 */ u"Cannot open more than 255 tables per session",
    /*  95 */ u"Index \"%s\" is corrupt and must be deleted",
    /*  96 */ u"",
    /*  97 */ u"The block \"%s\" is not terminated correctly",
    /*  98 */ u"Invalid index specification \"%s\"",
    /*  99 */ u"Not enough memory",
    /* 100 */ u"",
    /* 101 */ u"Local procedures not permitted",
    /* 102 */ u"\"endproc\" expected",
    /* 103 */ u"Table \"%s\" is still in use by this or another application",
    /* 104 */ u"Table is locked by another session",
    /* 105 */ u"Record is being edited by another user",
    /* 106 */ u"Error in login",
    /* 107 */ u"Invalid connection id",
    /* 108 */ u"Timeout",
    /* 109 */ u"Unknown network error",
    /* 110 */ u"Locking error",
    /* 111 */ u"Cannot open blob storage of table \"%s\"",
    /* 112 */ u"Memo storage of tables \"%s\" is damaged. Try to repair the table",
    /* 113 */ u"Blob storage of table \"%s\" is damaged. Try to repair the table",
    /* 114 */ u"Operation canceled",
    /* 115 */ u"No write access to file \"%s\"",
    /* 116 */ u"Index is in use",
    /* 117 */ u"\"%s\" uses a feature that is not supported by tables of this level: %s",
    /* 118 */ u"The external procedure \"%s\" has either thrown an exception or the dllproc declaration is incorrect",
    /* 119 */ u"External procedure not found: %s",
    /* 120 */ u"Cannot inititialize ODBC",
    /* 121 */ u"Cannot open ODBC data source",
    /* 122 */ u"Error in SQL query",
    /* 123 */ u"Exception: %s",
    /* 124 */ u"Old version of table file. Please repair/upgrade with a current version of VivedAZ Viewer and try again",
    /* 125 */ u"Cannot assign to constant",
    /* 126 */ u"This procedures needs an object, for which it can be executed",
    /* 127 */ u"Array to large (up to 16 MB allowed)",
    /* 128 */ u"Full-text search condition contains an error",
    /* 129 */ u"The version of the dBase file is unknown",
    /* 130 */ u"The file is in use by another user",
    /* 131 */ u"",
    /* 132 */ u"Unknown class \"%s\"",
    /* 133 */ u"Invalid object reference",
    /* 134 */ u"Table is of an unknown version (level > 6) or table file header is corrupt",
    /* 135 */ u"%s",
    /* 136 */ u"\"%s\" is not a method or property of class \"%s\"",
    /* 137 */ u"\"%s\" is not a valid date",
    /* 138 */ u"Collation \"%s\" does not exist",
    /* 139 */ u"The argument of an aggregate must be a numeric expression",
    /* 140 */ u"\"%s\" is not a valid time",
    /* 141 */ u"Permission denied to create file \"%s\"",
    /* 142 */ u"Permission denied to read file %s",
    /* 143 */ u"Field size of field \"%s\" is zero",
    /* 144 */ u"Type of column, parameter or variable \"%s\" is not known",
    /* 145 */ u"Indication for AutoInc field \"%s\" undefined",
    /* 146 */ u"The join \"%s\" contains an incompatible field pair",
    /* 147 */ u"All tables within one session must use the same language driver",
    /* 148 */ u"",
    /* 149 */ u"Permission denied to create an index",
    /* 150 */ u"The value list contains more items the the column list",
    /* 151 */ u"Equate join has exactly one table on each side of the =",
    /* 152 */ u"DBase III files unable to hold this data structure",
    /* 153 */ u"External table error: %s",
    /* 154 */ u"Relation table for \"%s\" could not be opened",
    /* 155 */ u"At least one file could not be deleted (\"%s\")",
    /* 156 */ u"Memo/blob storage of table \"%s\" exceeds maximum size",
    /* 157 */ u"AutoInc field must not be modified",
    /* 158 */ u"\"%s\" is not a valid timestamp",
    /* 159 */ u"LanguageDriver \"%s\" not supported by operating system",
    /* 160 */ u"Write permission for table %s is missing",
    /* 161 */ u"The expression does not evaluate to a value",
    /* 162 */ u"The data field \"%s\" is not of the required type",
    /* 163 */ u"",
    /* 164 */ u"\"%s\" is not a known type for variables and parameters",
    /* 165 */ u"Error in OLE function call: %s",
    /* 166 */ u"Module uses indirectly itself",
    /* 167 */ u"The record violates a constraint: \"%s\"",
    /* 168 */ u"Blob field expected",
    /* 169 */ u"Memo field expected",
    /* 170 */ u"There are locks on table \"%s\"",
    /* 171 */ u"The maximimum capacity for \"%s\" is reached",
    /* 172 */ u"The GROUP BY clause must list all aggregated SELECT elements but no non-aggregated SELECT element. \"%s\" does not satisfy this rule",
    /* 173 */ u"\"%s\" is not a valid identifier (maximum length is 40 and column names for level 3 and below may not contain spaces or other special characters)",
    /* 174 */ u"The identifier \"%s\" is ambigous. Please prefix field names by the table and add a dollar sign ($) to differentiate between fields and variables or procedures",
    /* 175 */ u"The table \"%s\" is still accessed by this session",
    /* 176 */ u"\"%s\" is not a valid index name. Index names must be valid VivedAZ identifiers and must not start with \"sys\" or \"tmpIdx\"",
    /* 177 */ u"Not enough arguments given for procedure call",
    /* 178 */ u"Division by zero",
    /* 179 */ u"No row could be found in the parent table for integrity rule \"%s\"",
    /* 180 */ u"The operation violates integrity rule \"%s\"",
    /* 181 */ u"The record ist not in edit mode (call NewRec or ModfiyRec)",
    /* 182 */ u"The cursor is not positioned on a valid record",
    /* 183 */ u"There is already a transaction running",
    /* 184 */ u"Parent table \"%s\" could not be found or opened",
    /* 185 */ u"The locking file \"%s\" is either invalid or is not compatible with this application. Delete it and try again",
    /* 186 */ u"The password is invalid (too short, too long or misses the numeric code part for classic encryption)",
    /* 187 */ u"This feature is not supported: %s",
    /* 188 */ u"Items in the ORDER BY clause must refer to the columns of the result table",
    /* 189 */ u"String type has a length of %d, which is outside the allowed range of %d to %d",
    /* 190 */ u"Ungültige Relationstabelle",
};

// The live texts, kept apart from the constant built-in ones so that they can be replaced. They
// are filled on first access, so a lookup works even if LoadMessageTable was never called.
std::array<std::u16string, kVazMessageCount>& Table() {
  static std::array<std::u16string, kVazMessageCount> table = [] {
    std::array<std::u16string, kVazMessageCount> t;
    // Element i belongs to code i + 1. Every element of kBuiltInTexts must be a real string, even
    // an empty one: if kVazMessageCount grows without a new entry, the last pointers are null, and
    // a string cannot be built from null.
    for (int i = 0; i < kVazMessageCount; ++i) t[i] = kBuiltInTexts[i];
    return t;
  }();
  return table;
}

// Codes count from 1, so 0 and negative values are outside. Callers test this before they index
// with code - 1.
bool InTable(int code) { return code >= 1 && code <= kVazMessageCount; }

}  // namespace

// Puts every built-in text back and so discards whatever SetMessageText stored. It is a reset, not
// a required first step, since Table() fills itself.
void LoadMessageTable() {
  // The reference matters: plain auto would copy the array, and the loop would then change only
  // the copy.
  auto& table = Table();
  for (int i = 0; i < kVazMessageCount; ++i) table[i] = kBuiltInTexts[i];
}

// Replaces the text of one code for the whole process. A new text should keep the number, order
// and kind of place holders, because callers go on passing the same arguments: code 81, for
// instance, takes four strings and code 189 three numbers. For a code outside the table nothing
// changes and the result is false.
bool SetMessageText(int code, std::u16string text) {
  if (!InTable(code)) return false;
  // Code 30 is element 29. The string was taken by value, so it can be moved into the table.
  Table()[code - 1] = std::move(text);
  return true;
}

// Returns a copy, which later changes to the table do not affect. An empty result has two
// meanings: the code is outside the table, or it has no text, such as code 15.
std::u16string GetMessageText(int code) {
  if (!InTable(code)) return {};
  return Table()[code - 1];
}

// Builds the text in three steps: the fixed internal text, else the formatted template, else the
// bare template. The result is true for the first two and false for the last, and out is set in
// each case.
bool FormatVazMessage(int code, const FormatArgs& args, std::u16string& out) {
  // Tested before the table is consulted, so this code needs no entry there.
  if (code == kVazInternalErrorCode) {
    out = kVazInternalErrorText;
    return true;
  }
  const std::u16string templ = GetMessageText(code);
  if (FormatText(templ, args, out)) return true;
  // Replaces whatever the failed formatting left in out. The reader then sees the template with
  // its marks, such as Cannot open file "%s", which still tells what went wrong.
  out = templ;
  return false;
}

namespace {

// Returns the text as a value so that it can be used in a constructor's initialiser list. The
// result of FormatVazMessage is dropped on purpose: an exception with an unfilled template is more
// use than none.
std::u16string EngineMessage(int16_t code, const FormatArgs& args) {
  std::u16string text;
  FormatVazMessage(code, args, text);
  return text;
}

}  // namespace

// The text is completed before the delegated constructor runs, so the base class and message_w_
// receive the same finished message.
EVazEngine::EVazEngine(int16_t code, const FormatArgs& args)
    : EVazEngine(RawMessage{}, code, EngineMessage(code, args)) {}

// The tag selects the constructor that takes a finished text rather than arguments. Base classes
// are initialised before members, so Exception sees the message before it is moved into
// message_w_; moving it earlier would hand the base an emptied string.
EVazEngine::EVazEngine(RawMessage, int16_t code, std::u16string message)
    : Exception(std::u16string_view(message)), code_(code), message_w_(std::move(message)) {}

// Uses the message as it stands: no table lookup takes place and percent signs have no meaning.
// The exception is returned, not thrown, so the caller decides when to throw it.
EVazEngine EVazEngine::CreateMsg(int16_t code, std::u16string_view message) {
  return EVazEngine(RawMessage{}, code, std::u16string(message));
}

// The message depends on code and args alone. Unit, line text and position are stored beside it
// and are not worked into the text, so a handler that wants to show the place has to read them
// itself.
EVazCompilerError::EVazCompilerError(int16_t code, std::u16string unit_name, std::u16string line,
                                     int32_t line_no, int32_t char_no, const FormatArgs& args)
    : EVazEngine(code, args),
      error_unit_name_(std::move(unit_name)),
      error_line_(std::move(line)),
      error_line_no_(line_no),
      error_char_no_(char_no) {}

// Always throws. It passes exactly one argument, which suits texts with a single place holder such
// as code 1; for texts with more, such as code 56, throw EVazEngine with a full list.
void RaiseVazError(int16_t code, const FormatArg& description) {
  throw EVazEngine(code, FormatArgs{description});
}

// A negative result is a negated error code, while zero and above is a normal value that passes
// through unchanged, so a call can be wrapped directly. For example, -30 throws code 30, the text
// about unique records, with args filled in. The code is negated in unsigned arithmetic: -5 is
// 65531 as 16 bits, and subtracting that from 0 leaves 5 in the low 16 bits.
int16_t CheckVazResult(int16_t result, const FormatArgs& args) {
  if (result >= 0) return result;
  // 16-bit negation: -32768 stays -32768, as the 16-bit arithmetic gives.
  const auto code = static_cast<int16_t>(static_cast<uint16_t>(0u - static_cast<uint16_t>(result)));
  // For -32768 the code is still negative and so outside the table, which makes the looked-up
  // template empty.
  throw EVazEngine(code, args);
}

// Like CheckVazResult, but the particular negative value is lost: each failure becomes
// kVazInternalErrorCode with its fixed text. Use it where the number would mean nothing to the
// reader of the message.
int16_t CheckInternalResult(int16_t result) {
  if (result >= 0) return result;
  throw EVazEngine(kVazInternalErrorCode);
}

// Keeps failures and flattens successes: -3 stays -3, while 7 becomes 0. Suits calls whose
// positive results, unlike their errors, are of no interest to the caller.
int32_t NegativeOrZero(int32_t value) { return value < 0 ? value : 0; }

// Shares the rule of NegativeOrZero, so a change there alters this result as well.
int32_t ErrorOrZero(int32_t value) { return NegativeOrZero(value); }

namespace {

// This prefix is both wording and marker: RaiseDamagedValue writes it, IsDamagedValue looks for
// it, and DamagedRecordError cuts it off. It is not part of the message table, so replaced texts
// do not disturb the recognition.
constexpr char16_t kDamagedValue[] = u"damaged value: ";

}  // namespace

// Always throws. The detail follows the prefix directly, so it should read as the end of the
// sentence. The place of the damage is not known here; DamagedRecordError adds it.
void RaiseDamagedValue(std::u16string_view detail) {
  throw EVazEngine(kVazDamagedValueCode, std::u16string(kDamagedValue) + std::u16string(detail));
}

// The code alone is not enough, because DamagedRecordError uses the same one. Its text starts with
// "damaged record" and has lost the prefix, so an error that already names its record is normally
// not recognised again and does not get a second location.
bool IsDamagedValue(const EVazEngine& e) {
  return e.Code() == kVazDamagedValueCode && e.MessageW().find(kDamagedValue) != std::u16string::npos;
}

// Builds a new exception that names the place of the damage and returns it for the caller to
// throw; damage itself is not changed. With record 7, table Orders, field Note and the text
// "damaged value: bad length", the result is: damaged record 7 of table "Orders", field "Note":
// bad length.
EVazEngine DamagedRecordError(int32_t record_no, std::u16string_view table, std::u16string_view field,
                              const EVazEngine& damage) {
  // A copy, since the prefix is cut out of it below.
  std::u16string detail = damage.MessageW();
  const size_t at = detail.find(kDamagedValue);
  // Removes the prefix and anything before it. With the prefix at position 0 that is 15
  // characters. A message without the prefix is kept whole, so errors from other sources can be
  // given a location too.
  if (at != std::u16string::npos) detail.erase(0, at + std::char_traits<char16_t>::length(kDamagedValue));
  // std::to_string yields narrow characters, so the number has to be converted before it can join
  // the UTF-16 text.
  return EVazEngine(kVazDamagedValueCode, u"damaged record " + Utf8ToUtf16(std::to_string(record_no)) + u" of table \"" +
                                              std::u16string(table) + u"\", field \"" + std::u16string(field) +
                                              u"\": " + detail);
}

}  // namespace vaz
