// The built-in routines of RuzurAZ and their registration in the library:
// mathematics, dates and strings (default classes System and String), the
// file-system routines (IO), the methods of file objects (File), the page
// margin commands of report jobs, and the array members Clear and Redim.
// Every routine has an English name, a German one, or one name for both;
// the compiler finds a name only under the languages of its environment.
//
// Calling frame: a static routine finds its arguments on top of the value
// stack (the last on top) above a reserved empty cell; it removes them and
// leaves its result in the reserved cell (the empty cell when it has none).
// A file method finds the file object below its arguments and the reserved
// cell below that; it removes both arguments and object. A dot command
// removes its one integer argument and leaves nothing.
//
// The clock and the message box are hooks, so that a test or a host can
// answer them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/languages/raz_objects.h"

namespace vaz {

class TRazLibrary;

// The local date (packed) and time of day (100-ns ticks) of a reading.
struct TRazClockReading {
  int32_t Date = 0;
  int64_t TimeTicks = 0;
};
using TRazClock = std::function<TRazClockReading()>;
// The clock of Today, Now, Heute and Jetzt; an empty function restores the
// system clock.
void SetRazClock(TRazClock clock);
TRazClockReading ReadRazClock();

// Shows a message box: its text, caption and buttons (1 OK/Cancel, 2
// Yes/No, 3 Yes/No/Cancel, else OK); the answer code of the dialog. Without
// a hook nothing is shown and the answer is 0.
using TRazMessageBoxHook =
    std::function<int32_t(std::u16string_view text, std::u16string_view caption, int32_t buttons)>;
void SetRazMessageBoxHook(TRazMessageBoxHook hook);

// The routines of the default classes, by their id.
// The id of the string routine Length.
inline constexpr uint16_t kRazLengthRoutineId = 201;

class TRazSystemProcedure : public TRazBuiltInProcedure {
 public:
  using TRazBuiltInProcedure::TRazBuiltInProcedure;
  void ExecuteStatic(TRazContext* context, const TRazClass* raz_class, TRazValueStack& arguments) override;
};

// The margin commands: 1 left, 2 top, 3 right, 4 bottom, on the printout of
// the job being printed (nothing outside a job).
class TRazDotProcedure : public TRazBuiltInProcedure {
 public:
  using TRazBuiltInProcedure::TRazBuiltInProcedure;
  void ExecuteStatic(TRazContext* context, const TRazClass* raz_class, TRazValueStack& arguments) override;
};

// The methods of file objects: 1 IsEndOfFile, 2 ReadLine, 3 ReadChar,
// 4 WriteString, 5 WriteLine, 6 Close. Engine error 133 when the cell below
// the arguments holds no file object.
class TRazFileProcedure : public TRazBuiltInProcedure {
 public:
  using TRazBuiltInProcedure::TRazBuiltInProcedure;
  void ExecuteNonStatic(TRazContext* context, TRazValueStack& arguments) override;
};

// Fills `library` with the built-in enumerations, classes, routines, dot
// commands and array classes, in the order that fixes their ids. A
// registration text that does not parse raises the compiler's error.
void RegisterSystemLibrary(TRazLibrary& library);
// The process's library is filled when it is first used (GetRazLibrary);
// this makes sure it is.
void RegisterSystemLibrary();

}  // namespace vaz
