// What the RuzurAZ table statements need of the SQL side: the translation
// of compiled RuzurAZ conditions and expressions into SQL trees, and the
// open for-each loop (its own accessors, the plan that walks their row
// combinations and the condition that the plan checks).
//
// Only table columns, literals, the four arithmetic operators, the six
// comparisons, and, or and not translate. The compiler checks a table
// statement's code with CheckRazTableCode, so that the machine meets
// nothing else there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"

namespace vaz {

class TRazContext;
class TRazProgram;
class TVazDataType;
struct TVazDataValue;
class TVazAccessor;
class TVazAccessorSet;
class TVazCatalog;
class TVazExpression;
class TVazQueryExecutionPlan;
class TVazSearchCondition;

// The name of the accessors that a for-each loop reads through.
inline constexpr char16_t kRazForEachAccessorName[] = u"ForEachFrom";

// Translates the code at `position` (a 1-based address) up to the first
// instruction that does not translate, which is left unread; `position`
// ends there. Nil when no code translates. A piece of code that leaves
// more than one value, or a value of the wrong kind, raises "Program is
// defect". Columns are named by their relation's standard name.
std::unique_ptr<TVazSearchCondition> TranslateRazCondition(TRazProgram& program, int32_t& position,
                                                           TVazCatalog& catalog);
std::unique_ptr<TVazExpression> TranslateRazExpression(TRazProgram& program, int32_t& position,
                                                       TVazCatalog& catalog);

// Whether the code from address `from` up to (not including) `to` is one
// translatable condition (or expression): true when it is.
bool IsTranslatableRazCode(TRazProgram& program, int32_t from, int32_t to, bool condition);

// A variable of the running procedure handed to an SQL statement as a
// parameter: its name, its declared type and its current value.
struct TRazStatementParameter {
  std::u16string Name;
  const TVazDataType* DataType;
  const TVazDataValue* Value;
  const TVazDataType* ValueType;
};

// Runs the text as an engine statement; the parameters are declared (in
// their order; objects and a name declared before are left out), then
// given their values once the statement is prepared. A negative result
// raises engine error 9999, its reason recorded as the engine's last error.
void RunRazSqlStatement(TVazCatalog& catalog, const std::u16string& text,
                        const std::vector<TRazStatementParameter>& parameters);

// Receives the value of the result column `column` (0-based).
using TRazStoreColumn = std::function<void(int32_t column, const TVazDataValue& value, const TVazDataType* type)>;

// Queries the elements from the relation's table where the condition (nil:
// none) holds and hands the values of the result's last row to `store`;
// false, with nothing stored, when there is no row. Failures as
// RunRazSqlStatement.
bool RunRazSelectInto(TVazCatalog& catalog, std::vector<std::unique_ptr<TVazExpression>> elements,
                      TVazRltnIdx rltn_idx, std::unique_ptr<TVazSearchCondition> condition,
                      const TRazStoreColumn& store);

// One open for-each loop over the row combinations of its relations, each
// read through an accessor of the loop's own.
class TRazForEachLoop {
 public:
  // An accessor per relation, a plan with a cross join from the second
  // relation on; engine error 135 for a relation that is not open.
  TRazForEachLoop(TVazCatalog& catalog, const std::vector<TVazRltnIdx>& rltn_idxs);
  // The plan goes first, then the condition, the context and the accessors.
  ~TRazForEachLoop();
  TRazForEachLoop(const TRazForEachLoop&) = delete;
  TRazForEachLoop& operator=(const TRazForEachLoop&) = delete;

  // Optimizes and prepares the condition (nil: every combination) against
  // the loop's accessors, makes it the plan's and puts the plan before its
  // first combination.
  void SetCondition(std::unique_ptr<TVazSearchCondition> condition);
  // Positions the accessors on the next accepted combination; false at the
  // end. A failing read raises engine error 9999 (its reason recorded).
  bool Next();
  // The loop's accessor of the relation; nil when the loop has none.
  TVazAccessor* GetAccessor(TVazRltnIdx rltn_idx) const;

 private:
  std::unique_ptr<TVazAccessorSet> FAccessors;
  std::unique_ptr<TRazContext> FContext;
  std::unique_ptr<TVazSearchCondition> FCondition;
  std::unique_ptr<TVazQueryExecutionPlan> FPlan;
};

}  // namespace vaz
