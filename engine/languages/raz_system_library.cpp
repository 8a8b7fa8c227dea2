/*
 * Carries out the built-in routines that Raz programs call and registers them, with their classes,
 * enumerations and arrays, in a library under English and German names. Registration turns short
 * signature texts into procedure objects that carry a numeric id; at run time the Execute methods
 * switch on that id, read the arguments from the value stack, write the result into the slot
 * beneath them and pop what was consumed. An id given at registration must therefore match a case
 * label of the procedure class it is registered with. The clock and the message box go through
 * replaceable hooks that share one mutex. Date and time routines read the clock hook, page and
 * line routines the current printout.
 */
#include "engine/languages/raz_system_library.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_database_objects.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_file_object.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_library.h"
#include "engine/storage/data_functions.h"

namespace vaz {

namespace {

// ---- hooks -----------------------------------------------------------------------------------

std::mutex g_hook_lock;
// Guarded by g_hook_lock, like the message box hook below. While it is empty, ReadRazClock falls
// back to the system's date and time.
TRazClock g_clock;
// While it is empty, the message box routine shows nothing and answers 0.
TRazMessageBoxHook g_message_box;

// ---- reading and writing the frame ------------------------------------------------------------

// The `count` arguments of a call on top of the stack, 0-based in parameter
// order.
class TArguments {
 public:
  // The stack is held by reference, so an instance is valid only as long as the call's arguments
  // are still on top; after a push or pop the same index would reach another item.
  TArguments(TRazValueStack& stack, int32_t count) : FStack(stack), FCount(count) {}

  int32_t Count() const { return FCount; }
  // Stack positions count back from the top, with -1 as the topmost item. With three arguments,
  // argument 0 is at 0 - 3 = -3 and argument 2 at 2 - 3 = -1.
  TVazDataValue* Value(int32_t i) { return FStack.GetStackDataValue(i - FCount); }
  const TVazDataType* Type(int32_t i) const { return FStack.GetStackDataType(i - FCount); }
  bool IsNull(int32_t i) { return Type(i)->IsNull(*Value(i)); }
  int64_t Integer(int32_t i) { return Type(i)->GetInteger(*Value(i)); }
  double Float(int32_t i) { return Type(i)->GetDouble(*Value(i)); }
  // A null argument gives an empty text, so a caller that has to tell null from empty must ask
  // IsNull first, as ChangeCase and LeftTrim do.
  std::u16string Text(int32_t i) {
    std::u16string text;
    if (!IsNull(i)) Type(i)->ConvertToString(*Value(i), text);
    return text;
  }
  // All of them for a routine of the data-function registry.
  std::vector<TVazDataValue*> Values() {
    // These are pointers to the values on the stack, not copies, so the list must be used before
    // the arguments are popped.
    std::vector<TVazDataValue*> values;
    for (int32_t i = 0; i < FCount; ++i) values.push_back(Value(i));
    return values;
  }
  std::vector<const TVazDataType*> Types() const {
    std::vector<const TVazDataType*> types;
    for (int32_t i = 0; i < FCount; ++i) types.push_back(Type(i));
    return types;
  }

 private:
  TRazValueStack& FStack;
  int32_t FCount;
};

// Decimal digits and the minus sign are plain ASCII, so widening each char to a char16_t is enough
// and no conversion table is needed.
std::u16string DecimalText(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// Runs the registry's data function of that name on all arguments.
void CallDataFunc(std::u16string_view name, TArguments& args, TVazDataValue& result, const TVazDataType* result_type) {
  // Stays null unless the lookup succeeds. The exception for an unknown name keeps the call below
  // from going through a null pointer.
  const TVazDataFunc* data_func = nullptr;
  if (!TVazDataFunc::FindDataFunc(name, data_func)) throw Exception(u"Unknown data function " + std::u16string(name));
  // Values and types are parallel lists in parameter order: values[i] must be read with types[i].
  const std::vector<TVazDataValue*> values = args.Values();
  const std::vector<const TVazDataType*> types = args.Types();
  data_func->Calculate(values, types, result, result_type);
}

// Rounds to `digits` decimal places as the value reads in decimal (15
// significant digits), halves to even: 2.675 gives 2.68 at two places,
// though its nearest binary value lies below the half.
double RoundDecimal(double value, int64_t digits) {
  // Zero needs no rounding, and infinities and NaN have no digits that the steps below could take
  // apart.
  if (value == 0 || !std::isfinite(value)) return value;
  constexpr int kSignificant = 15;
  char buffer[40];
  // The sign is dropped here and put back on return, so that the buffer starts with a digit. The
  // longest text, such as 1.00000000000000e+308, has 21 characters and fits the buffer. For 2.675
  // the text is 2.67500000000000e+00.
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, kSignificant - 1)
          .ptr;
  // "d.dddddddddddddde±x": the digits and the exponent of the first one.
  std::string mantissa;
  const char* p = buffer;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') mantissa += *p;
  int exponent = 0;
  // p stands on the 'e'. A plus sign has to be skipped because from_chars does not accept one,
  // while it reads a minus sign itself.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // Digits kept: those down to 10^-digits.
  const int64_t kept = exponent + digits + 1;
  // All 15 significant digits are kept, so there is nothing to round. For example, 123.456 at 13
  // places has exponent 2 and keeps 2 + 13 + 1 = 16 digits. The check also keeps the loop below
  // inside the mantissa.
  if (kept >= kSignificant) return value;
  int64_t whole = 0;
  // Collects the kept digits as an integer. 2.675 at two places has exponent 0, so three digits
  // are kept and whole becomes 267.
  for (int64_t i = 0; i < kept; ++i) whole = whole * 10 + (mantissa[static_cast<size_t>(i)] - '0');
  if (kept >= 0) {
    // The dropped digits are compared as text with 5 followed by zeros. Both strings have the same
    // length, so text order equals numeric order. For 2.675 the rest is exactly the half and 267
    // is odd, so whole becomes 268; 2.665 stays at 266, which is even. With kept at 0, whole
    // starts at 0: 0.5 at no places gives 0, and 0.6 gives 1.
    const std::string rest = mantissa.substr(static_cast<size_t>(kept));
    std::string half(rest.size(), '0');
    if (!half.empty()) half[0] = '5';
    if (rest > half || (rest == half && whole % 2 != 0)) ++whole;
  }
  // kept < 0: the value lies below a tenth of the unit and rounds to zero.
  const std::string text = std::to_string(whole) + "e" + std::to_string(-digits);
  double rounded = 0;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return value < 0 ? -rounded : rounded;
}

// The square root; any failure is engine error 43.
void Sqrt(TArguments& args, TVazDataValue& result, const TVazDataType* result_type) {
  if (args.IsNull(0)) {
    result_type->SetNull(result);
    return;
  }
  double root = std::nan("");
  try {
    const double value = args.Float(0);
    if (value >= 0) root = std::sqrt(value);
  } catch (const std::exception&) {
  }
  if (std::isnan(root)) throw EVazEngine(43, u"Sqrt");
  result_type->SetDouble(result, root);
}

// The integer form of the first argument. A float has no integer reading
// of its own: its integer part is taken (engine error 81 beyond Int64).
int64_t IntegerForm(TArguments& args) {
  // Types other than float are read directly. For a float, DataFuncInt first puts the integer part
  // into a temporary Int64 value, so 3.7 gives 3.
  if (!dynamic_cast<const TVazFloatType*>(args.Type(0))) return args.Integer(0);
  const TVazDataType* integer = TVazDataType::GetRuzurAZDataType(ctInt64);
  TVazDataValue part;
  // The temporary has to be initialised before DataFuncInt writes to it and is released with
  // DoneValue, after the number has been copied out.
  TVazDataType::InitValue(part);
  DataFuncInt(part, integer, *args.Value(0), args.Type(0));
  const int64_t value = integer->GetInteger(part);
  integer->DoneValue(part);
  return value;
}

// Upper or lower case by the Unicode simple case mapping: the engine's own
// rule maps only Latin-1 letters and would leave ő and ű as they are.
void ChangeCase(TArguments& args, TVazDataValue& result, const TVazDataType* result_type, bool upper) {
  if (args.IsNull(0)) {
    result_type->SetNull(result);
    return;
  }
  constexpr int32_t kNeutralLocale = 1033;
  const std::u16string text = args.Text(0);
  // The target has the same length as the source, and the same n is passed for both, so the
  // mapping works one code unit to one code unit. A letter whose upper case would need two
  // characters cannot grow here.
  std::u16string mapped(text.size(), u'\0');
  const int n = static_cast<int>(text.size());
  (upper ? LocaleUpperCaseW : LocaleLowerCaseW)(mapped.data(), text.data(), n, kNeutralLocale, n);
  result_type->SetWideString(result, mapped);
}

// Removes only the blank character; tabs and line breaks at the start stay. A text made up of
// blanks becomes an empty string rather than null, and null stays null.
void LeftTrim(TArguments& args, TVazDataValue& result, const TVazDataType* result_type) {
  if (args.IsNull(0)) {
    result_type->SetNull(result);
    return;
  }
  const std::u16string text = args.Text(0);
  const size_t first = text.find_first_not_of(u' ');
  result_type->SetWideString(result, first == std::u16string::npos ? std::u16string() : text.substr(first));
}

// A value of a routine argument that must lie in low .. high; engine error
// 43 with the parameter's name otherwise.
int32_t Ranged(TArguments& args, int32_t i, int32_t low, int32_t high, std::u16string_view name) {
  // The comparison is done in 64 bits before narrowing, so a huge value cannot wrap around into
  // the permitted range.
  const int64_t value = args.Integer(i);
  if (value < low || value > high) throw EVazEngine(43, std::u16string(name));
  return static_cast<int32_t>(value);
}

// Registers a new file object in the context and makes it the result.
void ResultFileObject(TRazContext* context, std::unique_ptr<TRazFileObject> object, TVazDataValue& result,
                      const TVazDataType* result_type) {
  // The plain pointer is taken before release empties the unique_ptr. From then on the context is
  // the owner, and the result only refers to the object.
  TRazFileObject* file = object.get();
  context->AddObject(object.release());
  result_type->SetObject(result, file);
}

// The file-system routines (IO).
void RunIoRoutine(uint16_t id, TRazContext* context, TArguments& args, TVazDataValue* result,
                  const TVazDataType* result_type) {
  // For the two routines that return a file, the declared result type is the File class itself,
  // and the new object is created with it. The cast gives null when there is no result type, which
  // does no harm because only those two routines use the pointer.
  const auto* file_class = dynamic_cast<const TRazClass*>(result_type);
  switch (id) {
    case 101:
    case 102: {
      // Checked first: without a context the object would have no owner.
      if (!context) throw Exception(std::string("File objects need a run-time context"));
      // Scripts count the file types from 1 (Oem) to 4 (Binary), while TRazFileKind is converted
      // from 0 to 3, hence the subtraction. The range check has to come before the cast.
      const auto kind = static_cast<TRazFileKind>(Ranged(args, 1, 1, 4, u"Type") - 1);
      std::unique_ptr<TRazFileObject> object =
          id == 101 ? TRazFileObject::OpenFile(file_class, args.Text(0), kind, Ranged(args, 2, 0, 2, u"Access"))
                    : TRazFileObject::CreateFile(file_class, args.Text(0), kind);
      ResultFileObject(context, std::move(object), *result, result_type);
      return;
    }
    case 105:
      result_type->SetInteger(*result, TRazFileObject::FileExists(args.Text(0)) ? 1 : 0);
      return;
    case 106:
      result_type->SetInteger(*result, TRazFileObject::DirectoryExists(args.Text(0)) ? 1 : 0);
      return;
    case 107:
      // This routine and the two directory routines below that erase and create are registered
      // without a result type, so result and result_type are null there and must not be touched.
      TRazFileObject::EraseFile(args.Text(0));
      return;
    case 108:
      TRazFileObject::EraseDirectory(args.Text(0), args.Integer(1) != 0);
      return;
    case 109:
      TRazFileObject::CreateDirectory(args.Text(0));
      return;
    default:
      return;
  }
}

// The printout's page or line number; 0 outside a job.
int32_t PrintoutNumber(bool page) {
  const TRazPrintout* printout = CurrentRazPrintout();
  if (!printout) return 0;
  return page ? printout->CurrentPageNo() : printout->CurrentLineNo();
}

// ---- registration ---------------------------------------------------------------------------

// The two halves of "English|German"; both the whole text when it has no
// bar.
std::pair<std::u16string, std::u16string> SplitPair(std::u16string_view text) {
  // Only the first bar divides the text; a later one would stay in the German half. "Line:
  // String|Zeile: String" gives "Line: String" and "Zeile: String".
  const size_t bar = text.find(u'|');
  if (bar == std::u16string_view::npos) return {std::u16string(text), std::u16string(text)};
  return {std::u16string(text.substr(0, bar)), std::u16string(text.substr(bar + 1))};
}

constexpr TRazLanguages kEnglish{tlnEnglish};
constexpr TRazLanguages kGerman{tlnGerman};
constexpr TRazLanguages kBoth{tlnGerman, tlnEnglish};

// The integer type of the optional Redim bounds: a bound left out arrives
// as null, so that it ends the list.
class TRazOptionalBoundType : public TVazIntegerType {
 public:
  TRazOptionalBoundType() : TVazIntegerType(ctInt64, true, 6) {}
  void GetDefault(TVazDataValue& value) const override { SetNull(value); }
};

const TRazOptionalBoundType& OptionalBoundType() {
  // A function-local static is built once, on first use, and lives until the program ends, so the
  // parameters may keep its address.
  static const TRazOptionalBoundType type;
  return type;
}

// Turns the short texts in RegisterSystemLibrary into procedure and type objects. Its compiler
// looks up type names through an environment built on the very library being filled, so a
// signature can only name types registered before it.
class TRegistrar {
 public:
  explicit TRegistrar(TRazLibrary& library)
      : FLibrary(library), FEnvironment(&library, nullptr), FCompiler(&FEnvironment) {
    // Both languages are switched on because the signature texts name types in either one, such as
    // File and Datei.
    FEnvironment.SetLanguages(kBoth);
  }

  TRazLibrary& Library() { return FLibrary; }

  // "English|German" names with item lists "E|G=n,...".
  void AddEnumeration(std::u16string_view names, std::u16string_view items) {
    // Each enumeration is built twice, once per language, from the same numbers. A script value
    // therefore means the same whichever language named it.
    std::vector<TVazEnumItem> english;
    std::vector<TVazEnumItem> german;
    size_t start = 0;
    // The last item has no comma after it, so the end of the text stands in for one; start then
    // moves past the size and ends the loop. A comma at the very end would add one more item with
    // an empty name.
    while (start <= items.size()) {
      size_t comma = items.find(u',', start);
      if (comma == std::u16string_view::npos) comma = items.size();
      const std::u16string_view item = items.substr(start, comma - start);
      const size_t equal = item.find(u'=');
      const auto [english_name, german_name] = SplitPair(item.substr(0, equal));
      int32_t value = 0;
      // Expects an equals sign in the item and only decimal digits after it; signs and blanks are
      // not handled. "Binary|Binär=4" gives the value 4 under both names.
      for (char16_t c : item.substr(equal + 1)) value = value * 10 + (c - u'0');
      english.push_back({english_name, value});
      german.push_back({german_name, value});
      start = comma + 1;
    }
    const auto [english_name, german_name] = SplitPair(names);
    FLibrary.AddEnumeration(new TVazEnumType(english_name, true, false, english, 6));
    FLibrary.AddEnumeration(new TVazEnumType(german_name, true, false, german, 6));
  }

  // One routine: under `languages` for a single name, or as an English and
  // a German variant for "English|German" (parameter and result texts may
  // be split the same way).
  template <typename P>
  void Add(TRazClass* raz_class, uint16_t id, std::u16string_view names, TRazLanguages languages,
           std::u16string_view parameters, std::u16string_view result, TRazProcedureAttributes attributes,
           std::u16string_view description) {
    // Only the names decide on the split. With a bar in them the languages argument is ignored,
    // which is why such calls pass {}. Parameter or result texts without a bar then serve both
    // variants, as "Str: String" does for "Length|Länge".
    const bool split = names.find(u'|') != std::u16string_view::npos;
    const auto [english_name, german_name] = SplitPair(names);
    const auto [english_parameters, german_parameters] = SplitPair(parameters);
    const auto [english_result, german_result] = SplitPair(result);
    if (!split) {
      Add(raz_class, Make<P>(id, english_name, english_parameters, english_result, attributes, description), languages);
      return;
    }
    Add(raz_class, Make<P>(id, english_name, english_parameters, english_result, attributes, description), kEnglish);
    Add(raz_class, Make<P>(id, german_name, german_parameters, german_result, attributes, description), kGerman);
  }

  template <typename P>
  std::unique_ptr<P> Make(uint16_t id, const std::u16string& name, std::u16string_view parameters,
                          std::u16string_view result, TRazProcedureAttributes attributes,
                          std::u16string_view description) {
    // An empty result text gives a null result type, and that is how the Execute methods later
    // know that no result slot lies on the stack.
    const TVazDataType* result_type = result.empty() ? nullptr : FCompiler.ParseDataType(result);
    auto procedure = std::make_unique<P>(id, name, result_type, attributes, std::u16string(description));
    if (!parameters.empty()) procedure->SetParameters(FCompiler.ParseParameterList(parameters));
    return procedure;
  }

  // The final step for each routine: languages and levels are set while the procedure is still
  // owned here, then release hands it to the class.
  void Add(TRazClass* raz_class, std::unique_ptr<TRazProcedure> procedure, TRazLanguages languages) {
    procedure->SetLanguages(languages);
    procedure->SetLevels(1, 9999);
    raz_class->AddProcedure(procedure.release());
  }

  // The id selects the margin in TRazDotProcedure::ExecuteStatic. Several names may share one id,
  // as PO and ML do for the left margin.
  void AddDot(std::u16string_view name, uint16_t id, TRazLanguages languages, std::u16string_view description) {
    auto dot = std::make_unique<TRazDotProcedure>(id, std::u16string(name), nullptr, TRazProcedureAttributes{cmaStatic},
                                                  std::u16string(description));
    dot->SetLanguages(languages);
    dot->SetLevels(1, 9999);
    FLibrary.AddDotProcedure(dot.release());
  }

  // An array class with Redim (and Clear when asked).
  void AddArray(std::u16string_view name, int16_t element_column_type, bool with_clear) {
    auto array_class =
        std::make_unique<TRazArrayClass>(std::u16string(name), TVazDataType::GetRuzurAZDataType(element_column_type));
    if (with_clear)
      Add<TRazBuiltInProcedure>(array_class.get(), kRazArrayClear, u"Clear", kBoth, u"", u"", {},
                                u"Sets all elements of the array to their default value.");
    // Redim gets its parameter list by hand because the optional bounds carry the
    // OptionalBoundType object instead of a type parsed from text.
    auto redim = Make<TRazBuiltInProcedure>(kRazArrayRedim, u"Redim", u"", u"", {},
                                            u"Sets the upper bound of each dimension of the array.");
    auto* bounds = new TvwObjectList(true);
    bounds->Add(new TRazParameter(u"Bound1", TVazDataType::GetRuzurAZDataType(ctInt64), tppIn));
    bounds->Add(new TRazParameter(u"Bound2", &OptionalBoundType(), tppIn));
    bounds->Add(new TRazParameter(u"Bound3", &OptionalBoundType(), tppIn));
    redim->SetParameters(bounds);
    redim->SetMandatoryParamCount(1);
    Add(array_class.get(), std::move(redim), kBoth);
    FLibrary.AddClass(array_class.release());
  }

 private:
  // The order of these members matters: they are initialised as declared, the environment uses the
  // library, and the compiler takes the environment's address.
  TRazLibrary& FLibrary;
  TRazDbEnvironment FEnvironment;
  TRazCompiler FCompiler;
};

}  // namespace

// ---- hooks ------------------------------------------------------------------------------------

void SetRazClock(TRazClock clock) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_clock = std::move(clock);
}

// The hook is copied under the lock and called after the lock is released. A clock that itself
// calls SetRazClock therefore does not deadlock, and a slow one does not hold up other threads.
TRazClockReading ReadRazClock() {
  TRazClock clock;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    clock = g_clock;
  }
  if (clock) return clock();
  return {TodayPacked(), CurrentTimeTicks()};
}

// Replaces the hook for calls that start later; a message box call already under way goes on with
// the copy it took.
void SetRazMessageBoxHook(TRazMessageBoxHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_message_box = std::move(hook);
}

// ---- the routines -----------------------------------------------------------------------------

void TRazSystemProcedure::ExecuteStatic(TRazContext* context, const TRazClass*, TRazValueStack& arguments) {
  TArguments args(arguments, ParameterCount());
  const TVazDataType* rt = ResultType();
  // The caller leaves an empty slot beneath the arguments when the routine has a result. With two
  // arguments these are at -2 and -1 and the slot is at -3. Without a result type there is no
  // slot, and result stays null.
  TVazDataValue* result = rt ? arguments.ReplaceEmptyStackItem(-(args.Count() + 1), rt) : nullptr;
  switch (Id()) {
    case 1:
      DataFuncAbs(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 2:
      CallDataFunc(u"Sin", args, *result, rt);
      break;
    case 3:
      CallDataFunc(u"Cos", args, *result, rt);
      break;
    case 4:
      CallDataFunc(u"ArcTan", args, *result, rt);
      break;
    case 5:
      DataFuncLog(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 6:
      Sqrt(args, *result, rt);
      break;
    case 7:
      DataFuncInt(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 8:
      DataFuncFrac(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 9:
      DataFuncFloor(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 10:
      DataFuncCeiling(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 11:
      // The text and the value forms of the date, here and in the case that calls SetDate, use the
      // same clock reading, so a replaced clock changes both alike.
      rt->SetWideString(*result, PackedDateToStr(ReadRazClock().Date));
      break;
    case 12:
      rt->SetWideString(*result, TimeMsToStr(TicksToMs(ReadRazClock().TimeTicks), 2));
      break;
    case 13:
      if (rt) rt->SetInteger(*result, PrintoutNumber(false));
      break;
    case 14: {
      // Copied under the lock and called outside it, as in ReadRazClock, since a message box may
      // wait a long time for its answer.
      TRazMessageBoxHook hook;
      {
        std::lock_guard<std::mutex> guard(g_hook_lock);
        hook = g_message_box;
      }
      int32_t answer = 0;
      // Without a hook, or with fewer than three arguments, the answer stays 0. The count is
      // checked first because reading an absent argument would reach other stack items.
      if (hook && args.Count() >= 3) answer = hook(args.Text(0), args.Text(1), static_cast<int32_t>(args.Integer(2)));
      if (rt) rt->SetInteger(*result, answer);
      break;
    }
    case 15:
      rt->SetTime(*result, ReadRazClock().TimeTicks);
      break;
    case 16:
      if (rt) rt->SetInteger(*result, PrintoutNumber(true));
      break;
    case 17:
      rt->SetWideString(*result, DecimalText(PrintoutNumber(true)));
      break;
    case 18:
      // Goes through IntegerForm, so a float loses its fraction: 3.7 becomes "3".
      rt->SetWideString(*result, DecimalText(IntegerForm(args)));
      break;
    case 19:
      rt->SetDate(*result, ReadRazClock().Date);
      break;
    case 20:
      rt->SetWideString(*result, DecimalText(PrintoutNumber(false)));
      break;
    case 21:
      // Null is answered here, so the registry function is only called with a real date.
      if (args.IsNull(0))
        rt->SetNull(*result);
      else
        CallDataFunc(u"Month", args, *result, rt);
      break;
    case 22:
      if (args.IsNull(0))
        rt->SetNull(*result);
      else
        rt->SetDouble(*result, RoundDecimal(args.Float(0), args.Integer(1)));
      break;
    case 23:
      CallDataFunc(u"CombineDateTime", args, *result, rt);
      break;
    case 50: {
      // The session's database object, typed with the session's database
      // class; none when the code runs outside a session.
      TRazSessionDatabase* session = context != nullptr ? context->SessionDatabase() : nullptr;
      TRazObject* database = session != nullptr ? session->DatabaseObject() : nullptr;
      // On entry the slot was typed with the declared Database class; it now takes the class of
      // the actual object. Without a database the declared type stays and the reference is null.
      if (database != nullptr) arguments.SetStackDataType(-(args.Count() + 1), database->MyClass());
      rt->SetObject(*result, database);
      break;
    }
    case kRazLengthRoutineId:
      DataFuncLength(*result, rt, *args.Value(0), args.Type(0));
      break;
    case 202:
      ChangeCase(args, *result, rt, true);
      break;
    case 203:
      DataFuncExchange(*result, rt, *args.Value(0), args.Type(0), *args.Value(1), args.Type(1), *args.Value(2),
                       args.Type(2));
      break;
    case 204:
      CallDataFunc(u"FillStr", args, *result, rt);
      break;
    case 205:
      CallDataFunc(u"HexStr", args, *result, rt);
      break;
    case 206:
      ChangeCase(args, *result, rt, false);
      break;
    case 207:
      LeftTrim(args, *result, rt);
      break;
    case 208:
      CallDataFunc(u"RightStr", args, *result, rt);
      break;
    default:
      // The ids 101 to 199 belong to the IO class. result may be null here, because several of
      // those routines return nothing.
      if (Id() > 100 && Id() < 200) RunIoRoutine(Id(), context, args, result, rt);
      break;
  }
  // Removes the arguments only, which leaves the result, if there is one, on top for the caller.
  arguments.Pop(args.Count());
}

void TRazDotProcedure::ExecuteStatic(TRazContext*, const TRazClass*, TRazValueStack& arguments) {
  // Dot commands take exactly one value, which is read before it is popped. The pop comes before
  // the printout check, so the stack is balanced even when no job is running and the command has
  // no effect.
  const auto value = static_cast<int32_t>(arguments.GetStackDataType(-1)->GetInteger(*arguments.GetStackDataValue(-1)));
  arguments.Pop(1);
  TRazPrintout* printout = CurrentRazPrintout();
  if (!printout) return;
  switch (Id()) {
    case 1:
      printout->SetLeftMargin(value);
      break;
    case 2:
      printout->SetTopMargin(value);
      break;
    case 3:
      printout->SetRightMargin(value);
      break;
    case 4:
      printout->SetBottomMargin(value);
      break;
    default:
      break;
  }
}

void TRazFileProcedure::ExecuteNonStatic(TRazContext*, TRazValueStack& arguments) {
  TArguments args(arguments, ParameterCount());
  // The file object lies beneath the arguments and the result slot beneath the object. WriteLine
  // has one argument at -1 and its object at -2; ReadLine has its object at -1 and its result at
  // -2.
  const int32_t object_delta = -(args.Count() + 1);
  auto* file = dynamic_cast<TRazFileObject*>(
      GetRazObject(arguments.GetStackDataType(object_delta), *arguments.GetStackDataValue(object_delta)));
  // A null reference and an object of another class both end here, before the result slot is
  // touched or the file is used.
  if (!file) throw EVazEngine(133);
  const TVazDataType* rt = ResultType();
  TVazDataValue* result = rt ? arguments.ReplaceEmptyStackItem(object_delta - 1, rt) : nullptr;
  switch (Id()) {
    case 1:
      rt->SetInteger(*result, file->IsEndOfFile() ? 1 : 0);
      break;
    case 2:
      rt->SetWideString(*result, file->ReadLine());
      break;
    case 3:
      // A single character is returned as a string of length one, since the routine is declared
      // with the result type String.
      rt->SetWideString(*result, std::u16string(1, file->ReadChar()));
      break;
    case 4:
      file->WriteString(args.Text(0));
      break;
    case 5:
      file->WriteLine(args.Text(0));
      break;
    case 6:
      file->Close();
      break;
    default:
      break;
  }
  // One more than the argument count, so that the file object goes too and only the result
  // remains.
  arguments.Pop(args.Count() + 1);
}

// ---- registration -----------------------------------------------------------------------------

void RegisterSystemLibrary(TRazLibrary& library) {
  TRegistrar r(library);
  // The order of registration follows the lookups: FileType, FileAccess and the File class must be
  // known before the IO signatures are parsed, Cursor before Database.ReadRec, and Database before
  // System.DB.
  r.AddEnumeration(u"FileType|DateiTyp", u"Oem|Oem=1,Ansi|Ansi=2,Unicode|Unicode=3,Binary|Binär=4");
  r.AddEnumeration(u"FileAccess|DateiZugriff", u"Read|Lesen=0,Write|Schreiben=1,ReadWrite|LesenSchreiben=2");

  library.AddClass(new TRazClass(u"Object", u"Objekt", nullptr, false));
  library.AddClass(new TRazClass(u"Cursor", u"Kursor", nullptr, false));

  auto database = std::make_unique<TRazClass>(u"Database", u"Datenbank", nullptr, true);
  r.Add<TRazBuiltInProcedure>(database.get(), 1, u"ReadRec", kEnglish, u"Cur: Cursor; RecNo: Integer", u"", {cmaStatic},
                              u"Reads the given record");
  library.AddClass(database.release());

  auto file = std::make_unique<TRazClass>(u"File", u"Datei", nullptr, false);
  TRazClass* f = file.get();
  // File routines have a numbering of their own because TRazFileProcedure has its own switch. Ids
  // 1 to 6 may therefore repeat the ids of system routines.
  r.Add<TRazFileProcedure>(f, 1, u"IsEndOfFile|IstDateiEnde", {}, u"", u"Boolean", {},
                           u"Returns true when the current file position is at its end.");
  r.Add<TRazFileProcedure>(f, 2, u"ReadLine|ZeileLesen", {}, u"", u"String", {}, u"Reads a text line from the file.");
  r.Add<TRazFileProcedure>(f, 3, u"ReadChar|ZeichenLesen", {}, u"", u"String", {}, u"Reads a character from the file.");
  r.Add<TRazFileProcedure>(f, 4, u"WriteString|StringSchreiben", {}, u"Str: String", u"", {},
                           u"Writes a string to the file.");
  r.Add<TRazFileProcedure>(f, 5, u"WriteLine|ZeileSchreiben", {}, u"Line: String|Zeile: String", u"", {},
                           u"Writes a text line to the file.");
  r.Add<TRazFileProcedure>(f, 6, u"Close|Schließen", {}, u"", u"", {}, u"Closes the file.");
  library.AddClass(file.release());

  // System, String and IO all use TRazSystemProcedure and so share one switch. An id has to be
  // unique across these three classes, not just within one.
  auto system = std::make_unique<TRazClass>(u"System", u"System", nullptr, true);
  TRazClass* s = system.get();
  const TRazProcedureAttributes st{cmaStatic};
  r.Add<TRazSystemProcedure>(s, 18, u"Str", kEnglish, u"Value: Real", u"String", st,
                             u"Converts the number to a string.");
  r.Add<TRazSystemProcedure>(s, 17, u"Seite", kGerman, u"", u"String", st,
                             u"Indicates the current document page as a string.");
  r.Add<TRazSystemProcedure>(s, 20, u"Zeile", kGerman, u"", u"String", st,
                             u"Indicates the current document line as a string.");
  // Heute and Jetzt return text, while Today and Now below return a date and a time value, so each
  // has its own id although they read the same clock.
  r.Add<TRazSystemProcedure>(s, 11, u"Heute", kGerman, u"", u"String", st, u"Indicates the current date as a string.");
  r.Add<TRazSystemProcedure>(s, 12, u"Jetzt", kGerman, u"", u"String", st,
                             u"Indicates the current time of day as a string.");
  r.Add<TRazSystemProcedure>(s, 19, u"Today", kBoth, u"", u"Date", st, u"Indicates the current date.");
  r.Add<TRazSystemProcedure>(s, 15, u"Now", kBoth, u"", u"Time", st, u"Indicates the current time of day.");
  r.Add<TRazSystemProcedure>(s, 21, u"Month", kEnglish, u"ADate: Date", u"Integer", st,
                             u"Extracts the month out of a date.");
  r.Add<TRazSystemProcedure>(s, 23, u"CombineDateTime", kEnglish, u"ADate: Date; ATime: Time", u"DateTime", st,
                             u"Calculates the time stamp defined by a date and a time.");
  // The mathematical routines differ only in id, name and description; they share the signature
  // Real to Real and are registered in one loop. The ids must match the cases in
  // TRazSystemProcedure::ExecuteStatic.
  struct TMath {
    uint16_t id;
    const char16_t* name;
    const char16_t* description;
  };
  static constexpr TMath kMath[] = {
      {1, u"Abs", u"Removes the sign from a number."},
      {2, u"Sin", u"Returns the sine of the argument in radians"},
      {3, u"Cos", u"Returns the cosine of a number."},
      {4, u"ArcTan", u"Returns the arc tangent of the number."},
      {5, u"Log", u"Returns the natural log of the value."},
      {6, u"Sqrt", u"Returns the square root of the argument"},
      {7, u"Int", u"Returns the integral part of the value."},
      {8, u"Frac", u"Returns the fractional part of X."},
      {9, u"Floor", u"Returns the greatest integral number less or equal to the argument."},
      {10, u"Ceil", u"Returns the least integral number greater or equal to the argument."},
  };
  for (const TMath& m : kMath)
    r.Add<TRazSystemProcedure>(s, m.id, m.name, kBoth, u"Value: Real", u"Real", st, m.description);
  r.Add<TRazSystemProcedure>(s, 22, u"Round", kBoth, u"Value: Real; Digits: Integer", u"Real", st,
                             u"Rounds the value to the indicated number of digits.");
  library.AddClass(system.release());
  // Added through s after the class was handed over, so the library has to keep the class alive at
  // the same address.
  r.Add<TRazSystemProcedure>(s, 50, u"DB", kBoth, u"", u"Database", st,
                             u"Returns a reference to the default database.");

  auto strings = std::make_unique<TRazClass>(u"String", u"String", nullptr, true);
  TRazClass* t = strings.get();
  r.Add<TRazSystemProcedure>(t, kRazLengthRoutineId, u"Length|Länge", {}, u"Str: String", u"Integer", st,
                             u"Returns the number of characters in the string.");
  r.Add<TRazSystemProcedure>(t, 202, u"Upper|Groß", {}, u"Str: String", u"String", st,
                             u"Returns the string in upper case.");
  r.Add<TRazSystemProcedure>(t, 203, u"Exchange", kEnglish, u"S, Old, New: String", u"String", st,
                             u"Replaces all occurences of Old in S by New.");
  r.Add<TRazSystemProcedure>(t, 204, u"FillStr", kEnglish, u"Str, FillStr: String; Length: Integer", u"String", st,
                             u"Returns S filled up to length Length with Fill.");
  r.Add<TRazSystemProcedure>(t, 205, u"HexStr", kEnglish, u"Value: Integer; Digits: Integer", u"String", st,
                             u"Returns the hexadecimal representation of a number.");
  r.Add<TRazSystemProcedure>(t, 206, u"Lower|Klein", {}, u"Str: String", u"String", st,
                             u"Returns the string in lowercase.");
  r.Add<TRazSystemProcedure>(t, 207, u"LTrim", kEnglish, u"Str: String", u"String", st,
                             u"Returns the string without leading blanks.");
  r.Add<TRazSystemProcedure>(t, 208, u"RightStr", kEnglish, u"Str: String; Count: Integer", u"String", st,
                             u"Returns the right part of the string.");
  library.AddClass(strings.release());

  auto io = std::make_unique<TRazClass>(u"IO", u"IO", nullptr, true);
  TRazClass* o = io.get();
  // The adjacent literals join into one text, and the bar at the end of the first is what
  // separates the English parameters from the German ones. Without it both variants would get the
  // same joined list.
  r.Add<TRazSystemProcedure>(o, 101, u"OpenFile|DateiÖffnen", {},
                             u"FilePath: String; Type: FileType; Access: FileAccess|"
                             u"DateiPfad: String; Typ: DateiTyp; Zugriff: DateiZugriff",
                             u"File|Datei", st, u"Opens a file and returns the file object.");
  r.Add<TRazSystemProcedure>(o, 102, u"CreateFile|DateiErstellen", {},
                             u"FilePath: String; Type: FileType|DateiPfad: String; Typ: DateiTyp", u"File|Datei", st,
                             u"Create a file and returns the file object.");
  r.Add<TRazSystemProcedure>(o, 105, u"FileExists|ExistiertDatei", {}, u"FilePath: String|DateiPfad: String",
                             u"Boolean", st, u"Returns true if a file with the given name exists.");
  r.Add<TRazSystemProcedure>(o, 106, u"DirectoryExists|ExistiertVerzeichnis", {}, u"FilePath: String|DateiPfad: String",
                             u"Boolean", st, u"Returns true if a directory with the given name exists.");
  r.Add<TRazSystemProcedure>(o, 107, u"EraseFile|DateiLöschen", {}, u"FilePath: String|DateiPfad: String", u"", st,
                             u"Deletes a file.");
  r.Add<TRazSystemProcedure>(o, 108, u"EraseDirectory|VerzeichnisLöschen", {},
                             u"DirPath: String; WithContent: Boolean|VerzeichnisPfad: String; MitInhalt: Boolean", u"",
                             st, u"Deletes a directory including all its content.");
  r.Add<TRazSystemProcedure>(o, 109, u"CreateDirectory|VerzeichnisErstellen", {}, u"FilePath: String|DateiPfad: String",
                             u"", st, u"Creates a new directory including parent directories.");
  library.AddClass(io.release());

  r.AddDot(u"PO", 1, kGerman, u"Defines the size of the left margin.");
  r.AddDot(u"ML", 1, kEnglish, u"Defines the size of the left margin.");
  r.AddDot(u"MT", 2, kBoth, u"Defines the size of the top margin.");
  r.AddDot(u"MR", 3, kBoth, u"Defines the size of the right margin.");
  r.AddDot(u"MB", 4, kBoth, u"Defines the size of the bottom margin.");

  // Clear is registered only for the string array; the other arrays offer Redim alone.
  r.AddArray(u"__IntegerArray", ctInt64, false);
  r.AddArray(u"__StringArray", ctWideString, true);
  r.AddArray(u"__RealArray", ctFloat, false);
  r.AddArray(u"__TimeArray", ctTime, false);
  r.AddArray(u"__DateArray", ctDate, false);
  r.AddArray(u"__DateTimeArray", ctDateTime, false);
}

// Registers nothing by itself; it only calls GetRazLibrary and keeps no result.
void RegisterSystemLibrary() { GetRazLibrary(); }

}  // namespace vaz
