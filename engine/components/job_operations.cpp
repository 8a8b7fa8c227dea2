/*
 * Runs, evaluates and prints on behalf of a session handle. A job enters through JobOp, which
 * resolves the handle to session, context and interpreter and keeps exceptions inside the border
 * helper. The job then moves the table cursors' records into the context, attaches the print
 * adapter, swaps in the active object and lets the interpreter work, in that order. Results leave
 * as a small code, or as bytes packed by EncodeValue. The print callbacks sit in one process-wide
 * adapter, which the interpreter's printout consults whenever it draws, measures or changes the
 * page.
 */
#include "engine/components/job_operations.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/handle_dispatch.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// The parts of an open local session the jobs work with.
struct TJobSession {
  TVazLocalSession* Session;
  // None of the three is owned, and JobOp hands the struct on only when all are set, so jobs use
  // them without a nil test.
  TRazContext* Context;
  TRazInterpreter* Interpreter;
};

// Runs `job` on the open local session of the handle inside the border
// helper; -105 when the handle names none.
template <typename F>
int16_t JobOp(int16_t sess_hdl, int16_t engine_failure, F&& job) {
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  // A cast of nil gives nil, so the one test below covers an empty slot, a remote session and a
  // local session of another class.
  auto* session = dynamic_cast<TVazLocalSession*>(FindLocalSessionOrNil(sess_hdl));
  if (session == nullptr || !session->IsOpen()) return Code(vrcInvalidSessionHandle);
  // The casts are made inside the border so that a session without a RuzurAZ context or
  // interpreter ends as a recorded message and -102, not as an exception in the caller.
  return InterfaceBorder<int16_t>(session->Services(), engine_failure, [&]() -> int16_t {
    auto* context = dynamic_cast<TRazContext*>(session->DbContext());
    auto* interpreter = dynamic_cast<TRazInterpreter*>(session->Interpreter());
    if (context == nullptr || interpreter == nullptr)
      throw Exception("The session has no RuzurAZ interpreter for its database");
    return job(TJobSession{session, context, interpreter});
  });
}

// The context's accessors of the cursors' relations take over the cursors'
// current records. False for a handle that names no cursor of the session.
bool PositionTables(const TJobSession& job, std::span<const int16_t> table_hdls) {
  // All handles are checked before the first record is moved: with handles 3 and 300 the second
  // fails and the context still has its former records. An empty list succeeds; RunProcedure
  // refuses it beforehand.
  std::vector<TVazCursor*> cursors;
  for (const int16_t table_hdl : table_hdls) {
    TVazCursor* cursor = table_hdl >= 1 && table_hdl <= 255 ? GetTableCursor(table_hdl) : nullptr;
    if (cursor == nullptr || cursor->Session() != job.Session) return false;
    cursors.push_back(cursor);
  }
  if (TVazAccessorSet* accessors = job.Context->AccessorSet())
    for (TVazCursor* cursor : cursors) cursor->RestoreTable(*accessors);
  return true;
}

// The token bytes of a buffer written by the tokenizers. (An empty
// condition leaves a single zero byte; its callers hand over a buffer
// cleared before, which reads as no tokens.)
std::string_view TokenBytes(const void* tokens) {
  // The result is a view into the caller's buffer, which must outlive the evaluation and hold as
  // many bytes as its length says. Length 3 gives the bytes at offsets 4 to 6; nil, zero or a
  // negative length gives no tokens.
  if (tokens == nullptr) return {};
  int32_t length = 0;
  // Copied because the caller's pointer need not be aligned for an Int32.
  std::memcpy(&length, tokens, sizeof length);
  if (length <= 0) return {};
  return {static_cast<const char*>(tokens) + sizeof length, static_cast<size_t>(length)};
}

// The active object of the context while a job runs; the one before comes
// back afterwards.
class TActiveObjectScope {
 public:
  TActiveObjectScope(TRazContext& context, int32_t object_id)
      : FContext(context), FKept(context.ActiveObject()) {
    // FKept is read in the initializer list, before this line replaces the active object. If the
    // lookup raises, nothing has been changed and nothing needs restoring.
    context.SetActiveObject(context.GetObject(object_id));
  }
  ~TActiveObjectScope() { FContext.SetActiveObject(FKept); }
  TActiveObjectScope(const TActiveObjectScope&) = delete;
  TActiveObjectScope& operator=(const TActiveObjectScope&) = delete;

 private:
  TRazContext& FContext;
  TRazObject* FKept;
};

// The bytes of a value in the layout of job_operations.h.
std::string EncodeValue(const vaz::TVazDataType& type, const TVazDataValue& value) {
  // Starts with the null byte at 0, so a non-null value only appends. The wide string "AB" takes 9
  // bytes: the null byte, the Int32 2, and two units of two bytes.
  std::string out(1, '\0');
  auto put = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  if (type.IsNull(value)) {
    out[0] = 1;
    return out;
  }
  switch (type.ColumnType()) {
    case ctFloat:
      put(type.GetDouble(value));
      break;
    case ctDate:
      put(type.GetDate(value));
      break;
    case ctTime:
      put(type.GetTime(value));
      break;
    case ctDateTime: {
      const TVazTimeStamp stamp = type.GetTimeStamp(value);
      // Date and time are appended one by one so that no padding of the struct gets into the
      // layout.
      put(stamp.Date);
      put(stamp.Time);
      break;
    }
    case ctBoolean:
    case ctByte:
      out.push_back(static_cast<char>(type.GetInteger(value)));
      break;
    case ctInt16:
    case ctLongInt:
    case ctInt64:
      // The three integer types are widened to 8 bytes, so a reader needs one format: an Int16 of
      // 5 takes 9 bytes with the null byte.
      put(static_cast<int64_t>(type.GetInteger(value)));
      break;
    case ctString:
    case ctWideString: {
      std::u16string text;
      type.GetWideString(value, text);
      put(static_cast<int32_t>(text.size()));
      out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
      break;
    }
    default: {
      // Column types outside the list in the header are written as an Int32 byte count and their
      // raw bytes; the count is in bytes here, not in UTF-16 units.
      const std::string bytes = type.GetBytes(value);
      put(static_cast<int32_t>(bytes.size()));
      out += bytes;
      break;
    }
  }
  return out;
}

template <typename F>
F& Require(F& callback, const char* name) {
  // The test comes at the moment of use, so a host may leave out callbacks its reports never
  // reach. The name replaces %s in the message.
  if (!callback) {
    std::u16string text = kRazPrintCallbackMissingText;
    const size_t at = text.find(u"%s");
    text.replace(at, 2, Utf8ToUtf16(name));
    throw Exception(Utf16ToUtf8(text));
  }
  return callback;
}

}  // namespace

// ---- procedures and expressions -------------------------------------------------------

int16_t RunProcedure(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                     const std::u16string& accessible_units, const std::u16string& procedure_name,
                     int16_t debug_mode) {
  return JobOp(sess_hdl, Code(vrcEngineError), [&](const TJobSession& job) -> int16_t {
    if (table_hdls.empty() || !PositionTables(job, table_hdls)) return Code(vrcInvalidTableHandle);
    auto* program = dynamic_cast<TRazProgram*>(job.Session->Program());
    if (program == nullptr) throw Exception("The session has no RuzurAZ program");
    const TRazDebugMode mode = debug_mode == 1 ? tdmRun : debug_mode == 2 ? tdmTraceInto : tdmNone;
    AttachPrintAdapter(*job.Interpreter);
    // Restored when the job returns, also after a stop at a break (result 1) and when the run
    // raises.
    TActiveObjectScope active(*job.Context, object_id);
    job.Interpreter->StartProcedure(procedure_name, job.Context, program, accessible_units);
    job.Interpreter->Run(mode);
    switch (job.Interpreter->DebugState()) {
      case tdsNone:
        return 0;
      case tdsBreaked:
        return 1;
      case tdsHalted:
        return 2;
      case tdsRunning:
        break;
    }
    // Reached when the interpreter still reports running after Run has returned.
    return Code(vrcUnspecifiedError);
  });
}

std::u16string ProgramModuleNames(int16_t sess_hdl) {
  auto* session = dynamic_cast<TVazLocalSession*>(FindLocalSessionOrNil(sess_hdl));
  auto* program = session != nullptr ? dynamic_cast<TRazProgram*>(session->Program()) : nullptr;
  std::u16string names;
  if (program == nullptr) return names;
  for (int32_t i = 0; i < program->UnitCount(); ++i) {
    // Units that are not modules are skipped without leaving an empty entry: module A, another
    // unit, module B gives "A,B".
    auto* module = dynamic_cast<TRazModule*>(program->GetUnit(i));
    if (module == nullptr) continue;
    if (!names.empty()) names += u',';
    names += module->Name();
  }
  return names;
}

int16_t EvaluateExpression(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                           int16_t result_column_type, const void* tokens, void* result, int32_t size) {
  return JobOp(sess_hdl, Code(vrcInvalidExpression), [&](const TJobSession& job) -> int16_t {
    if (!PositionTables(job, table_hdls)) return Code(vrcInvalidTableHandle);
    AttachPrintAdapter(*job.Interpreter);
    TActiveObjectScope active(*job.Context, object_id);
    TVazDataValue value;
    // The interpreter returns the type the value really has; that type encodes it, releases it and
    // supplies the answer, which may differ from the one requested.
    const vaz::TVazDataType* type = job.Interpreter->EvaluateScalarExpression(
        TokenBytes(tokens), job.Context, value, vaz::TVazDataType::GetRuzurAZDataType(result_column_type));
    if (type == nullptr) throw EVazEngine(161);
    std::string bytes;
    try {
      bytes = EncodeValue(*type, value);
    } catch (...) {
      // The value has to be released through its type on this path too, or a failure while
      // encoding would leak what it holds.
      type->DoneValue(value);
      throw;
    }
    type->DoneValue(value);
    // Checked after the value is released and before anything is copied. A Float needs 9 bytes, so
    // size 8 gives -103, while a null value fits into 1. The 64-bit comparison makes a negative
    // size too small instead of huge.
    if (result == nullptr || static_cast<int64_t>(bytes.size()) > size) return Code(vrcBufferTooSmall);
    std::memcpy(result, bytes.data(), bytes.size());
    return type->ColumnType();
  });
}

int16_t EvaluateCondition(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                          const void* tokens) {
  return JobOp(sess_hdl, Code(vrcEngineError), [&](const TJobSession& job) -> int16_t {
    if (!PositionTables(job, table_hdls)) return Code(vrcInvalidTableHandle);
    const std::string_view code = TokenBytes(tokens);
    // Answered after the handles were checked and positioned, so a bad handle gives -101 even with
    // an empty condition.
    if (code.empty()) return 0;
    AttachPrintAdapter(*job.Interpreter);
    TActiveObjectScope active(*job.Context, object_id);
    return job.Interpreter->EvaluateBooleanExpression(code, job.Context) ? 0 : 1;
  });
}

// ---- operations without effect ------------------------------------------------------------

int16_t LoadProgramFile(int16_t, const std::u16string&) { return 0; }
int16_t LoadProgramUnit(int16_t, const std::u16string&) { return 0; }
// Neither this nor its neighbours look at the session handle, so an invalid one gets the same
// answer.
int16_t GetContextClassId(int16_t, int16_t table_count) { return table_count; }
int16_t ReleaseTableHdlList(int16_t, std::span<const int16_t>) { return 0; }

// ---- print adapter ------------------------------------------------------------------------

TPrintAdapter& PrintAdapter() {
  // Built on first use, so it is ready even for a call made during static initialization.
  static TPrintAdapter adapter;
  return adapter;
}

void SetPrintCtlProcs(TIntFunc begin_printing, TIntFunc begin_page, TIntFuncInt end_page, TProc end_printing) {
  TPrintAdapter& adapter = PrintAdapter();
  // All four are replaced together; an empty function passed here clears the earlier callback.
  adapter.FBeginPrintingProc = std::move(begin_printing);
  adapter.FBeginPageProc = std::move(begin_page);
  adapter.FEndPageProc = std::move(end_page);
  adapter.FEndPrintingProc = std::move(end_printing);
}

void SetPrintProcs(TProcVarIntVarInt get_resolution, TProcVarIntVarInt get_page_size, TProcIntIntStr print_xy,
                   TProcVarIntVarInt get_char_size, TProcStrIntVarIntVarInt get_text_size, TIntFuncIntInt move_to,
                   TIntFuncIntInt line_to, TIntFuncPtrLngBlbFmt4Int draw_picture) {
  TPrintAdapter& adapter = PrintAdapter();
  adapter.FGetResolutionProc = std::move(get_resolution);
  adapter.FGetPageSizeProc = std::move(get_page_size);
  adapter.FPrintXYProc = std::move(print_xy);
  adapter.FGetCharSizeProc = std::move(get_char_size);
  adapter.FGetTextSizeProc = std::move(get_text_size);
  adapter.FMoveToProc = std::move(move_to);
  adapter.FLineToProc = std::move(line_to);
  adapter.FDrawPictureProc = std::move(draw_picture);
}

void AttachPrintAdapter(TRazInterpreter& interpreter) {
  // The page callback keeps this pointer, so the printout must live as long as the callbacks do.
  // The adapter itself is looked up at each call, so callbacks a host sets later take effect
  // without attaching again.
  TRazPrintout* printout = &interpreter.Printout();
  interpreter.SetPrintingCallbacks(
      [](int32_t x, int32_t y, std::u16string_view str) { Require(PrintAdapter().FPrintXYProc, "PrintXY")(x, y, str); },
      [](std::u16string_view str, int32_t start, int32_t count, int32_t& w, int32_t& h) {
        // start counts from 1, and 0 or less is taken as 1: start 2, count 3 of "Hello" measures
        // "ell". A start past the end gives an empty piece, since substr would raise there; a
        // count beyond the end is cut, and the length passed on is that of the cut piece.
        const size_t from = start > 0 ? static_cast<size_t>(start - 1) : 0;
        const std::u16string_view piece =
            from < str.size() ? str.substr(from, count > 0 ? static_cast<size_t>(count) : 0) : std::u16string_view{};
        Require(PrintAdapter().FGetTextSizeProc, "GetTextSize")(piece, static_cast<int32_t>(piece.size()), w, h);
      },
      [printout] {
        // EndPage must come first, as it reports the number of the page being closed. If it is not
        // set, the raise prevents BeginPage.
        Require(PrintAdapter().FEndPageProc, "EndPage")(static_cast<int16_t>(printout->CurrentPageNo()));
        Require(PrintAdapter().FBeginPageProc, "BeginPage")();
      },
      [](int32_t& width, int32_t& height) { Require(PrintAdapter().FGetPageSizeProc, "GetPageSize")(width, height); },
      [](std::u16string_view, int16_t, bool, bool, bool) {});
}

}  // namespace vaz::components
