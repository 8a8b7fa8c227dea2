// Library pieces for RuzurAZ tests: a static routine that raises engine
// error 43, and the objects of the classes Shape (member Area, property
// Name) and its heir Circle, which answers Area itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/column_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_objects.h"

namespace vaz::testing_support {

// "Fail": a static member that raises engine error 43.
class TFailing : public TRazBuiltInProcedure {
 public:
  TFailing() : TRazBuiltInProcedure(1, u"Fail", nullptr, {cmaStatic}, u"") { SetLanguages({tlnEnglish}); }
  void ExecuteStatic(TRazContext*, const TRazClass*, TRazValueStack&) override { throw EVazEngine(43, u"Fail"); }
};

// Area answers into the result slot below the object; setting the property
// Name keeps the value's text.
class TShape : public TRazObject {
 public:
  using TRazObject::TRazObject;
  void ExecuteProcedure(TRazProcedure*, TRazValueStack& arguments) override {
    const TVazDataType* integer = TVazDataType::GetRuzurAZDataType(ctInt64);
    integer->SetInteger(*arguments.ReplaceEmptyStackItem(-2, integer), Area());
  }
  void SetObjectProperty(TRazProcedure*, TRazValueStack& arguments) override {
    arguments.GetStackDataType(-1)->ConvertToString(*arguments.GetStackDataValue(-1), name);
  }
  virtual int64_t Area() const { return 1; }
  std::u16string name;
};

class TCircle : public TShape {
 public:
  using TShape::TShape;
  int64_t Area() const override { return 314; }
};

// Runs a started procedure in trace-into steps (at most ten) and gives the
// line of each stop; every stop lies in unit 1.
inline std::vector<int32_t> TracedLines(TRazInterpreter& interpreter) {
  std::vector<int32_t> lines;
  for (int i = 0; i < 10; ++i) {
    interpreter.Run(tdmTraceInto);
    if (interpreter.DebugState() != tdsBreaked) break;
    uint16_t unit = 0;
    int32_t line = 0;
    interpreter.GetCurrentSourceLocation(unit, line);
    EXPECT_EQ(unit, 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vaz::testing_support
