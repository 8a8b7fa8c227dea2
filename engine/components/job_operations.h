// The jobs of the engine interface: running RuzurAZ procedures of a
// session's program, evaluating tokenized RuzurAZ expressions and
// conditions (as VazSessTokenize and VazSessTokenizeSelection write them:
// an Int32 length, then the token bytes), and the print adapter, the
// process-wide holder of the callbacks through which RuzurAZ report jobs
// reach a printing host.
//
// Jobs run in local sessions only; a session handle that names no open
// local session gives -105. The cursors of the table handles put their
// current records into the session's evaluation context first, so that
// column names read the records the handles stand on.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/components/vaz_dataset.h"

namespace vaz {
class TRazInterpreter;
}

namespace vaz::components {

// ---- procedures and expressions -------------------------------------------------------
// Runs the procedure of the first of the accessible units (comma-separated
// module names) that has it, with the object object_id of the session's
// context as active object. Debug mode 1 runs, 2 traces into, any other
// runs without debugging. 0 ended, 1 stopped at a break, 2 halted, -203
// still running; -101 for no table handles or one that names no cursor of
// the session (nothing runs); -100 for an engine error, -102 for any other
// failure (a missing procedure or unit), the reason as last error.
int16_t RunProcedure(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                     const std::u16string& accessible_units, const std::u16string& procedure_name,
                     int16_t debug_mode);

// The modules of the session's program, comma-separated in compilation
// order (empty for a session that has none).
std::u16string ProgramModuleNames(int16_t sess_hdl);

// The value layout EvaluateExpression writes: byte 0 is 1 for a null value,
// else 0; from byte 1 the value by the column type it answers:
//   Float (3)                       double
//   Date (6)                        Int32 packed date
//   Time (13)                       Int64 ticks of 100 ns
//   DateTime (17)                   Int32 packed date, Int32 milliseconds
//   Boolean (5), Byte (4)           one byte
//   Int16, LongInt, Int64 (2,16,20) Int64
//   String, WideString (1, 18)      Int32 length in UTF-16 units, the units
// A null value has the null byte alone.
inline constexpr int32_t kEvaluatedValueOffset = 1;

// Evaluates a tokenized scalar expression on the current records of the
// table handles as a value of the RuzurAZ type of result_column_type, into
// `result` (size bytes, layout above). The column type of the value; -103
// when the value does not fit into size bytes (result untouched); -7 for an
// engine error during the evaluation (the last error says why); -101 for a
// table handle that names no cursor of the session.
int16_t EvaluateExpression(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                           int16_t result_column_type, const void* tokens, void* result, int32_t size);

// Evaluates a tokenized condition on the current records of the table
// handles: 0 true, 1 false; an empty condition is true. -100 for an engine
// error (the last error says why); -101 as above.
int16_t EvaluateCondition(int16_t sess_hdl, int32_t object_id, std::span<const int16_t> table_hdls,
                          const void* tokens);

// ---- operations without effect ------------------------------------------------------------
// Programs are compiled into the session by other means; these answer 0.
int16_t LoadProgramFile(int16_t sess_hdl, const std::u16string& file_name);
int16_t LoadProgramUnit(int16_t sess_hdl, const std::u16string& unit_name);
// The count it was given.
int16_t GetContextClassId(int16_t sess_hdl, int16_t table_count);
int16_t ReleaseTableHdlList(int16_t sess_hdl, std::span<const int16_t> table_hdls);

// ---- print adapter ------------------------------------------------------------------------
using TIntFunc = std::function<int16_t()>;
using TIntFuncInt = std::function<int16_t(int16_t i1)>;
using TProc = std::function<void()>;
using TProcVarIntVarInt = std::function<void(int32_t& i1, int32_t& i2)>;
using TProcIntIntStr = std::function<void(int32_t i1, int32_t i2, std::u16string_view s)>;
using TProcStrIntVarIntVarInt = std::function<void(std::u16string_view s, int32_t i1, int32_t& i2, int32_t& i3)>;
using TIntFuncIntInt = std::function<int16_t(int16_t i1, int16_t i2)>;
using TIntFuncPtrLngBlbFmt4Int = std::function<int16_t(const void* ptr, int32_t l, TVazBlobFormat bf, int16_t i2,
                                                       int16_t i3, int16_t i4, int16_t i5)>;

// The callbacks of the host that prints. Shared by the whole process
// without a lock: a host sets them before it runs RuzurAZ code that prints.
struct TPrintAdapter {
  TIntFunc FBeginPrintingProc;
  TIntFunc FBeginPageProc;
  TIntFuncInt FEndPageProc;
  TProc FEndPrintingProc;
  TProcVarIntVarInt FGetResolutionProc;
  TProcVarIntVarInt FGetPageSizeProc;
  TProcIntIntStr FPrintXYProc;
  TProcVarIntVarInt FGetCharSizeProc;
  TProcStrIntVarIntVarInt FGetTextSizeProc;
  TIntFuncIntInt FMoveToProc;
  TIntFuncIntInt FLineToProc;
  TIntFuncPtrLngBlbFmt4Int FDrawPictureProc;
};

// The process's adapter.
TPrintAdapter& PrintAdapter();
void SetPrintCtlProcs(TIntFunc begin_printing, TIntFunc begin_page, TIntFuncInt end_page, TProc end_printing);
void SetPrintProcs(TProcVarIntVarInt get_resolution, TProcVarIntVarInt get_page_size, TProcIntIntStr print_xy,
                   TProcVarIntVarInt get_char_size, TProcStrIntVarIntVarInt get_text_size, TIntFuncIntInt move_to,
                   TIntFuncIntInt line_to, TIntFuncPtrLngBlbFmt4Int draw_picture);

// Points the interpreter's printout at the adapter: a text is drawn with
// PrintXY, measured with GetTextSize (the piece and its length), the sheet
// is GetPageSize, a new sheet ends the page (EndPage with its number) and
// begins the next (BeginPage). A callback the host has not set raises when
// the printout needs it. The jobs do this for the session's interpreter
// before they run code.
void AttachPrintAdapter(TRazInterpreter& interpreter);

}  // namespace vaz::components
