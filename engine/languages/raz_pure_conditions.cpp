// Pure conditions: RuzurAZ conditions made only of integer and truth
// operations on literals and 32-bit integer columns, evaluated on the
// accessors' current records without a machine.

#include "engine/languages/raz_interpreter.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <typeinfo>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_database_objects.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_plain_cells.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_system_library.h"
#include "engine/languages/raz_table_statements.h"
#include "engine/languages/raz_translated_ops.h"
#include "engine/languages/sql_expressions.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// The code evaluated last where it is the one found by stamp for these
// tokens; nil otherwise.
inline TRazPureCode* SameCode(TRazPureCode* last, std::string_view token_stream, uint64_t stamp) {
  return last && stamp != 0 && last->Stamp == stamp && last->Tokens.size() == token_stream.size() ? last : nullptr;
}

// The definition of a column of the accessor's relation; nil for none.
inline const TVazColumnDef* PureColumnDef(const TVazAccessor& accessor, int16_t column_no) {
  const TVazRelation* relation = accessor.Relation();
  if (!relation || column_no < 1 || column_no > relation->ColumnCount()) return nullptr;
  return relation->GetColumnDef(column_no);
}

// The place of a 32-bit integer column; false for a column of another kind.
bool FindColumnPlace(const TVazColumnDef& column, TRazColumnPlace& place) {
  const auto* type = dynamic_cast<const TVazIntegerType*>(column.DataType);
  if (!type || type->ColumnType() != ctLongInt) return false;
  const TVazIntegerType::TStoredNumber stored = type->StoredNumber();
  if (stored.Width != 4) return false;
  place = TRazColumnPlace{column.DataType, column.Position, stored};
  return true;
}

// Whether the column's definition is the one its place was found for.
inline bool SamePlace(const TVazColumnDef& column, const TRazColumnPlace& place) {
  return column.DataType == place.ColumnType && column.Position == place.Position;
}

// The present value of a placed column in the accessor's current record;
// false for a null or a failed read.
inline bool ReadPlacedColumn(TVazAccessor& accessor, const TRazColumnPlace& place, int32_t& v) {
  uint8_t* rec = nullptr;
  if (accessor.LoadCurrentRecord(rec) < 0) return false;
  const uint8_t* field = rec + place.Position;
  v = TvwMemory::ReadInt32(field, place.Stored.NumberPos);
  return !((place.Stored.NullPos >= 0 && field[place.Stored.NullPos] == 0) || (place.Stored.ZeroIsNull && v == 0));
}

// A present 32-bit integer column of the accessor's current record, read
// where the step found the column's definition last; false where the
// general path decides (another type, a null, a failed read). A column
// found at another place has the code's plain form judged anew.
bool ReadPureColumn(TVazAccessor& accessor, TRazPureStep& step, TNativeValue& out, int8_t& plain_state) {
  const TVazColumnDef* column = PureColumnDef(accessor, static_cast<int16_t>(step.Op->Index2));
  if (!column) return false;
  if (!SamePlace(*column, step.Place)) {
    if (!FindColumnPlace(*column, step.Place)) return false;
    plain_state = 0;
  }
  int32_t v = 0;
  if (!ReadPlacedColumn(accessor, step.Place, v)) return false;
  out = TNativeValue{v, step.Place.ColumnType, nullptr, nullptr};
  return true;
}

// The steps of a pure condition's instructions: the integer literals with
// their arithmetic or comparison behind an instruction that leaves a value
// run in its step, unless a jump lands on them.
void MakePureSteps(TRazPureCode& code) {
  const size_t count = code.Ops.size();
  const auto size = static_cast<int32_t>(code.Tokens.size());
  auto is_jump = [](const TRazOp& op) { return op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf; };
  std::vector<bool> landed(count, false);
  for (const TRazOp& op : code.Ops)
    if (is_jump(op) && op.TargetPc < size) landed[static_cast<size_t>(code.OpAt[static_cast<size_t>(op.TargetPc)])] = true;
  std::vector<int32_t> step_of(count, -1);
  code.Steps.clear();
  for (size_t i = 0; i < count;) {
    TRazPureStep step;
    step.Op = &code.Ops[i];
    step.Kind = step.Op->Kind;
    step_of[i] = static_cast<int32_t>(code.Steps.size());
    size_t next = i + 1;
    if (step.Op->Kind == TRazOpKind::Immediate) {
      step.Chain = step.Op;
      step.ChainLength = 1;
    } else if (!is_jump(*step.Op)) {
      step.Chain = &code.Ops[next < count ? next : i];
    }
    if (step.Chain)
      for (; next < count && code.Ops[next].Kind == TRazOpKind::Immediate && !landed[next]; ++next) ++step.ChainLength;
    code.Steps.push_back(step);
    i = next;
  }
  for (size_t k = 0; k < code.Steps.size(); ++k) {
    TRazPureStep& step = code.Steps[k];
    if (step.Kind != TRazOpKind::PushColumn) continue;
    for (size_t before = 0; before < k && step.SameAs < 0; ++before) {
      const TRazPureStep& other = code.Steps[before];
      if (other.Kind == TRazOpKind::PushColumn && other.SameAs < 0 && other.Op->Index == step.Op->Index &&
          other.Op->Index2 == step.Op->Index2)
        step.SameAs = static_cast<int32_t>(before);
    }
  }
  for (TRazPureStep& step : code.Steps)
    if (is_jump(*step.Op))
      step.Target = step.Op->TargetPc >= size
                        ? static_cast<int32_t>(code.Steps.size())
                        : step_of[static_cast<size_t>(code.OpAt[static_cast<size_t>(step.Op->TargetPc)])];
}

// An integer literal with its arithmetic or comparison (op) on the value;
// false where the general path must run it.
inline bool PureImmediate(TRazOp& op, const TDirectTypes& t, TNativeValue& value) {
  // Another integer type (a column's) is judged once, while it stays.
  if (value.Type != t.Integer && value.Type != op.SeenLeft && !value.Ref && !value.Element) {
    op.SeenLeft = value.Type;
    op.SeenRight = t.Integer;
    op.SeenInteger = IsIntegerType(value.Type, t) &&
                     (op.Code >= rocEqual ||
                      TVazDataType::GetResultDataType(ArithmeticOperator(op.Code), value.Type, t.Integer) == t.Integer);
  }
  if ((value.Type == t.Integer || (value.Type == op.SeenLeft && op.SeenInteger)) && !value.Ref && !value.Element) {
    if (op.Code >= rocEqual) {
      value = TNativeValue{IntegerComparison(op.Code, value.V, op.Literal) ? 1 : 0, t.Truth, nullptr, nullptr};
      return true;
    }
    int64_t r = 0;
    if (!IntegerResult(op.Code, value.V, op.Literal, r)) return false;
    value.V = r;
    value.Type = t.Integer;
    return true;
  }
  const TNativeValue literal{op.Literal, t.Integer, nullptr, nullptr};
  return op.Code >= rocEqual ? NativeComparison(op.Code, t, value, literal) : NativeArithmetic(op, t, value, literal);
}

// Runs a pure condition's steps on the accessors' current records: its
// truth in `result`; false where the general path must run it (and then
// nothing was changed).
bool RunPureCode(TRazPureCode& code, TVazAccessorSet& accessors, const TDirectTypes& t, bool& result) {
  static const bool truth_logic = TVazDataType::GetResultDataType(dboAnd, t.Truth, t.Truth) == t.Truth &&
                                  TVazDataType::GetResultDataType(dboOr, t.Truth, t.Truth) == t.Truth;
  TNativeValue native[kNativeRoom];
  int32_t n = 0;
  size_t i = 0;
  TVazAccessor* accessor = nullptr;
  uint16_t accessor_rltn = 0;
  // A column is read once per evaluation (the code changes nothing): the
  // steps that read it again take the value of the first.
  const uint64_t run = ++code.Runs;
  const size_t steps = code.Steps.size();
  while (i < steps) {
    TRazPureStep& step = code.Steps[i];
    TRazOp& op = *step.Op;
    bool jumped = false;
    switch (step.Kind) {
      case TRazOpKind::PushInteger:
      case TRazOpKind::PushTruth:
        if (n >= kNativeRoom) return false;
        native[n++] = TNativeValue{op.Literal, op.Kind == TRazOpKind::PushInteger ? t.Integer : t.Truth, nullptr, nullptr};
        break;
      case TRazOpKind::PushColumn: {
        if (n >= kNativeRoom) return false;
        if (step.SameAs >= 0 && code.Steps[static_cast<size_t>(step.SameAs)].ReadIn == run) {
          native[n++] = code.Steps[static_cast<size_t>(step.SameAs)].Value;
          break;
        }
        // The accessor of the relation read last is looked up once.
        if (!accessor || op.Index != accessor_rltn) {
          accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(op.Index));
          accessor_rltn = op.Index;
        }
        if (!accessor || !ReadPureColumn(*accessor, step, native[n], code.PlainState)) return false;
        step.Value = native[n++];
        step.ReadIn = run;
        break;
      }
      case TRazOpKind::Immediate:
        // Run as the step's chain.
        break;
      case TRazOpKind::Arithmetic:
        if (n < 2 || !NativeArithmetic(op, t, native[n - 2], native[n - 1])) return false;
        --n;
        break;
      case TRazOpKind::Comparison:
        if (n < 2 || !NativeComparison(op.Code, t, native[n - 2], native[n - 1])) return false;
        --n;
        break;
      case TRazOpKind::JumpIf: {
        bool truth = false;
        if (n < 1 || !NativeTruth(native[n - 1], t, truth)) return false;
        jumped = ConditionalJump(op.Code, truth, n);
        break;
      }
      case TRazOpKind::Jump:
        jumped = true;
        break;
      case TRazOpKind::Logical:
        if (n < 2) return false;
        if (native[n - 2].Type == t.Truth && native[n - 1].Type == t.Truth && truth_logic) {
          // (A pure condition's values are never references.)
          native[n - 2].V = op.Code == rocAnd ? (native[n - 2].V & native[n - 1].V) : (native[n - 2].V | native[n - 1].V);
        } else if (!NativeLogical(op.Code, t, native[n - 2], native[n - 1])) {
          return false;
        }
        --n;
        break;
      default:
        return false;
    }
    if (step.ChainLength > 0 && n < 1) return false;
    for (int32_t k = 0; k < step.ChainLength; ++k)
      if (!PureImmediate(step.Chain[k], t, native[n - 1])) return false;
    i = jumped ? static_cast<size_t>(step.Target) : i + 1;
  }
  // The general path's answer for anything but one value left.
  if (n != 1) return false;
  result = native[0].V != 0;
  return true;
}

// The most columns a pure condition's plain form reads.
constexpr size_t kPlainColumns = 16;

// The plain form of a pure condition's steps (TRazPureCode's PlainOps),
// with the types of the columns as the accessors' relations define them
// now; false where it cannot hold them. The type of every value is judged
// here as the steps judge it on every run: each operation the steps would
// hand to the general path for its types leaves the plain form unmade, and
// at the place where paths meet the values must be of the same types.
bool MakePlainForm(TRazPureCode& code, TVazAccessorSet& accessors, const TDirectTypes& t) {
  code.PlainOps.clear();
  code.PlainColumns.clear();
  if (TVazDataType::GetResultDataType(dboAnd, t.Truth, t.Truth) != t.Truth ||
      TVazDataType::GetResultDataType(dboOr, t.Truth, t.Truth) != t.Truth)
    return false;
  using TTypes = std::vector<const TVazDataType*>;
  const size_t steps = code.Steps.size();
  // The values' types where a jump lands (known: a jump lands there).
  std::vector<TTypes> landing(steps + 1);
  std::vector<bool> landed(steps + 1, false);
  std::vector<int32_t> first_op(steps + 1, 0);
  TTypes types;
  bool reached = true;
  auto land = [&](int32_t target) {
    const auto k = static_cast<size_t>(target);
    if (landed[k]) return landing[k] == types;
    landed[k] = true;
    landing[k] = types;
    return true;
  };
  auto emit = [&](TRazPlainOp::TKind kind, int64_t literal) {
    TRazPlainOp op;
    op.Kind = kind;
    op.Literal = literal;
    code.PlainOps.push_back(op);
  };
  // The kind of a group (its first kind and first code) for a code.
  auto kind_of = [](TRazPlainOp::TKind first, uint16_t first_code, uint16_t code_word) {
    return static_cast<TRazPlainOp::TKind>(first + (code_word - first_code));
  };
  auto arithmetic = [](uint16_t code_word) { return code_word >= rocAdd && code_word <= rocMultiply; };
  auto comparison = [](uint16_t code_word) { return code_word >= rocEqual && code_word <= rocNotEqual; };
  auto integer_pair = [&](uint16_t code_word, const TVazDataType* left, const TVazDataType* right) {
    if (left == t.Integer && right == t.Integer) return true;
    if (!IsIntegerType(left, t) || !IsIntegerType(right, t)) return false;
    return code_word >= rocEqual ||
           TVazDataType::GetResultDataType(ArithmeticOperator(code_word), left, right) == t.Integer;
  };
  for (size_t k = 0; k <= steps; ++k) {
    if (landed[k]) {
      if (reached && landing[k] != types) return false;
      types = landing[k];
      reached = true;
    }
    if (!reached) return false;
    first_op[k] = static_cast<int32_t>(code.PlainOps.size());
    if (k == steps) break;
    const TRazPureStep& step = code.Steps[k];
    const TRazOp& op = *step.Op;
    switch (step.Kind) {
      case TRazOpKind::PushInteger:
      case TRazOpKind::PushTruth:
        types.push_back(op.Kind == TRazOpKind::PushInteger ? t.Integer : t.Truth);
        emit(TRazPlainOp::Constant, op.Literal);
        break;
      case TRazOpKind::PushColumn: {
        size_t slot = 0;
        while (slot < code.PlainColumns.size() &&
               (code.PlainColumns[slot].Rltn != op.Index || code.PlainColumns[slot].ColumnNo != op.Index2))
          ++slot;
        if (slot == code.PlainColumns.size()) {
          if (slot == kPlainColumns) return false;
          TRazPlainColumn column;
          column.Rltn = op.Index;
          column.ColumnNo = static_cast<int16_t>(op.Index2);
          TVazAccessor* accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(op.Index));
          const TVazColumnDef* def = accessor ? PureColumnDef(*accessor, column.ColumnNo) : nullptr;
          if (!def || !FindColumnPlace(*def, column.Place)) return false;
          code.PlainColumns.push_back(column);
        }
        types.push_back(code.PlainColumns[slot].Place.ColumnType);
        emit(TRazPlainOp::Column, 0);
        code.PlainOps.back().Slot = static_cast<uint8_t>(slot);
        break;
      }
      case TRazOpKind::Immediate:
        break;
      case TRazOpKind::Arithmetic:
      case TRazOpKind::Comparison: {
        const bool is_arithmetic = step.Kind == TRazOpKind::Arithmetic;
        if (!(is_arithmetic ? arithmetic(op.Code) : comparison(op.Code))) return false;
        if (types.size() < 2 || !integer_pair(op.Code, types[types.size() - 2], types.back())) return false;
        types.pop_back();
        types.back() = is_arithmetic ? t.Integer : t.Truth;
        emit(is_arithmetic ? kind_of(TRazPlainOp::Add, rocAdd, op.Code) : kind_of(TRazPlainOp::Equal, rocEqual, op.Code),
             0);
        break;
      }
      case TRazOpKind::Logical:
        if (op.Code != rocAnd && op.Code != rocOr) return false;
        if (types.size() < 2 || types.back() != t.Truth || types[types.size() - 2] != t.Truth) return false;
        types.pop_back();
        emit(op.Code == rocAnd ? TRazPlainOp::And : TRazPlainOp::Or, 0);
        break;
      case TRazOpKind::JumpIf: {
        if (op.Code < rocJumpIfTrue || op.Code > rocJumpIfFalseKeep) return false;
        if (types.empty() || (types.back() != t.Truth && types.back() != t.Integer)) return false;
        if (op.Code == rocJumpIfTrue || op.Code == rocJumpIfFalse) types.pop_back();
        if (!land(step.Target)) return false;
        emit(kind_of(TRazPlainOp::JumpIfTrue, rocJumpIfTrue, op.Code), 0);
        code.PlainOps.back().Target = step.Target;
        break;
      }
      case TRazOpKind::Jump:
        if (!land(step.Target)) return false;
        emit(TRazPlainOp::Jump, 0);
        code.PlainOps.back().Target = step.Target;
        reached = false;
        break;
      default:
        return false;
    }
    for (int32_t c = 0; c < step.ChainLength; ++c) {
      const TRazOp& immediate = step.Chain[c];
      if (!arithmetic(immediate.Code) && !comparison(immediate.Code)) return false;
      if (types.empty() || !integer_pair(immediate.Code, types.back(), t.Integer)) return false;
      types.back() = comparison(immediate.Code) ? t.Truth : t.Integer;
      emit(comparison(immediate.Code) ? kind_of(TRazPlainOp::EqualLiteral, rocEqual, immediate.Code)
                                      : kind_of(TRazPlainOp::AddLiteral, rocAdd, immediate.Code),
           immediate.Literal);
    }
    if (types.size() > static_cast<size_t>(kNativeRoom)) return false;
  }
  if (types.size() != 1) return false;
  emit(TRazPlainOp::End, 0);
  // Jumps go to the operations their steps begin with (the end's behind
  // the last step).
  for (TRazPlainOp& op : code.PlainOps)
    if (op.Kind >= TRazPlainOp::JumpIfTrue && op.Kind <= TRazPlainOp::Jump)
      op.Target = first_op[static_cast<size_t>(op.Target)];
  return true;
}

// Runs a pure condition's plain form on the accessors' current records: its
// truth in `result`; false where the steps must run it (a null, an
// overflow, a failed read; a column's changed definition also has the
// plain form made anew).
bool RunPlainForm(TRazPureCode& code, TVazAccessorSet& accessors, bool& result) {
  // Each operation goes on to the next through a jump of its own, which the
  // processor foresees far better than one jump shared by all.
  static const void* const kRun[] = {
      &&Constant, &&Column,
      &&AddLiteral, &&SubtractLiteral, &&MultiplyLiteral,
      &&EqualLiteral, &&LessLiteral, &&LessOrEqualLiteral, &&GreaterLiteral, &&GreaterOrEqualLiteral,
      &&NotEqualLiteral,
      &&Add, &&Subtract, &&Multiply,
      &&Equal, &&Less, &&LessOrEqual, &&Greater, &&GreaterOrEqual, &&NotEqual,
      &&And, &&Or,
      &&JumpIfTrue, &&JumpIfFalse, &&JumpIfTrueKeep, &&JumpIfFalseKeep, &&Jump,
      &&End};
  static_assert(sizeof kRun / sizeof kRun[0] == TRazPlainOp::End + 1);
  int64_t values[kNativeRoom];
  int64_t columns[kPlainColumns];
  uint32_t read = 0;
  int32_t n = 0;
  const TRazPlainOp* ops = code.PlainOps.data();
  const TRazPlainOp* op = ops;
#define RAZ_NEXT() goto* kRun[(++op)->Kind]
#define RAZ_TO(index) goto* kRun[(op = ops + (index))->Kind]
  goto* kRun[op->Kind];
Constant:
  values[n++] = op->Literal;
  RAZ_NEXT();
Column: {
  const uint32_t bit = 1u << op->Slot;
  if (!(read & bit)) {
    const TRazPlainColumn& column = code.PlainColumns[op->Slot];
    TVazAccessor* accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(column.Rltn));
    const TVazColumnDef* def = accessor ? PureColumnDef(*accessor, column.ColumnNo) : nullptr;
    if (!def || !SamePlace(*def, column.Place)) {
      code.PlainState = 0;
      return false;
    }
    int32_t v = 0;
    if (!ReadPlacedColumn(*accessor, column.Place, v)) return false;
    columns[op->Slot] = v;
    read |= bit;
  }
  values[n++] = columns[op->Slot];
  RAZ_NEXT();
}
AddLiteral:
  if (__builtin_add_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
SubtractLiteral:
  if (__builtin_sub_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
MultiplyLiteral:
  if (__builtin_mul_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
EqualLiteral:
  values[n - 1] = values[n - 1] == op->Literal;
  RAZ_NEXT();
LessLiteral:
  values[n - 1] = values[n - 1] < op->Literal;
  RAZ_NEXT();
LessOrEqualLiteral:
  values[n - 1] = values[n - 1] <= op->Literal;
  RAZ_NEXT();
GreaterLiteral:
  values[n - 1] = values[n - 1] > op->Literal;
  RAZ_NEXT();
GreaterOrEqualLiteral:
  values[n - 1] = values[n - 1] >= op->Literal;
  RAZ_NEXT();
NotEqualLiteral:
  values[n - 1] = values[n - 1] != op->Literal;
  RAZ_NEXT();
Add:
  if (__builtin_add_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Subtract:
  if (__builtin_sub_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Multiply:
  if (__builtin_mul_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Equal:
  --n;
  values[n - 1] = values[n - 1] == values[n];
  RAZ_NEXT();
Less:
  --n;
  values[n - 1] = values[n - 1] < values[n];
  RAZ_NEXT();
LessOrEqual:
  --n;
  values[n - 1] = values[n - 1] <= values[n];
  RAZ_NEXT();
Greater:
  --n;
  values[n - 1] = values[n - 1] > values[n];
  RAZ_NEXT();
GreaterOrEqual:
  --n;
  values[n - 1] = values[n - 1] >= values[n];
  RAZ_NEXT();
NotEqual:
  --n;
  values[n - 1] = values[n - 1] != values[n];
  RAZ_NEXT();
And:
  --n;
  values[n - 1] &= values[n];
  RAZ_NEXT();
Or:
  --n;
  values[n - 1] |= values[n];
  RAZ_NEXT();
JumpIfTrue:
  --n;
  if (values[n] != 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfFalse:
  --n;
  if (values[n] == 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfTrueKeep:
  if (values[n - 1] != 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfFalseKeep:
  if (values[n - 1] == 0) RAZ_TO(op->Target);
  RAZ_NEXT();
Jump:
  RAZ_TO(op->Target);
End:
#undef RAZ_NEXT
#undef RAZ_TO
  result = values[0] != 0;
  return true;
}

}  // namespace

uint64_t TRazInterpreter::NewCodeStamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool TRazInterpreter::EvaluatePureCondition(std::string_view token_stream, TRazContext* context, uint64_t stamp,
                                            bool plain_failed, bool& result) {
  TRazPureCode* code = SameCode(FLastPureCode, token_stream, stamp);
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  const TDirectTypes& t = DirectTypes();
  if (!t.Usable || token_stream.empty()) return false;
  if (stamp != 0 && !code)
    for (const std::unique_ptr<TRazPureCode>& known : FPureCodes)
      if (known->Stamp == stamp && known->Tokens.size() == token_stream.size()) {
        code = known.get();
        break;
      }
  if (!code)
    for (const std::unique_ptr<TRazPureCode>& known : FPureCodes)
      if (known->Tokens.size() == token_stream.size() &&
          std::memcmp(known->Tokens.data(), token_stream.data(), token_stream.size()) == 0) {
        code = known.get();
        code->Stamp = stamp;
        break;
      }
  if (!code) {
    constexpr size_t kKeptCodes = 8;
    if (FPureCodes.size() < kKeptCodes) {
      FPureCodes.push_back(std::make_unique<TRazPureCode>());
      code = FPureCodes.back().get();
    } else {
      code = FPureCodes[FNextPureCode].get();
      FNextPureCode = (FNextPureCode + 1) % kKeptCodes;
    }
    code->Tokens.assign(token_stream);
    code->Stamp = stamp;
    code->Ops.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(code->Tokens.data());
    const auto size = static_cast<int32_t>(code->Tokens.size());
    code->OpAt.assign(static_cast<size_t>(size) + 2, -1);
    code->Pure = true;
    code->PlainState = 0;
    for (int32_t pc = 1; pc < size && code->Pure;) {
      TRazOp op;
      TranslateOp(bytes, size, pc, nullptr, nullptr, t, op);
      // An integer literal and the arithmetic or comparison behind it run
      // as one step on the value below (no jump lands between them: one
      // that did would find no instruction and leave the code impure).
      if (op.Kind == TRazOpKind::PushInteger && op.NextPc < size) {
        TRazOp second;
        TranslateOp(bytes, size, op.NextPc, nullptr, nullptr, t, second);
        if (second.Kind == TRazOpKind::Arithmetic || second.Kind == TRazOpKind::Comparison) {
          op.Kind = TRazOpKind::Immediate;
          op.Code = second.Code;
          op.NextPc = second.NextPc;
        }
      }
      switch (op.Kind) {
        case TRazOpKind::Immediate:
        case TRazOpKind::PushInteger:
        case TRazOpKind::PushTruth:
        case TRazOpKind::PushColumn:
        case TRazOpKind::Arithmetic:
        case TRazOpKind::Comparison:
        case TRazOpKind::Logical:
        case TRazOpKind::JumpIf:
        case TRazOpKind::Jump:
          // Only forward jumps: the code ends.
          if ((op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf) && op.TargetPc <= pc) code->Pure = false;
          break;
        default:
          code->Pure = false;
      }
      code->OpAt[static_cast<size_t>(pc)] = static_cast<int32_t>(code->Ops.size());
      code->Ops.push_back(op);
      pc = op.NextPc;
    }
    // Every jump lands on an instruction or on the end.
    for (const TRazOp& op : code->Ops)
      if ((op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf) && op.TargetPc < size &&
          code->OpAt[static_cast<size_t>(op.TargetPc)] < 0)
        code->Pure = false;
    if (code->Pure) MakePureSteps(*code);
  }
  FLastPureCode = code;
  if (!code->Pure || !accessors) return false;
  if (code->PlainState == 0) code->PlainState = MakePlainForm(*code, *accessors, t) ? 1 : -1;
  if ((plain_failed || code->PlainState != 1 || !RunPlainForm(*code, *accessors, result)) &&
      !RunPureCode(*code, *accessors, t, result))
    return false;
  EndContextRun(context, false);
  return true;
}

bool TRazInterpreter::EvaluateBooleanExpression(std::string_view token_stream, TRazContext* context,
                                                uint64_t stamp) {
  bool result = false;
  // Code run on its own that holds only the plain cases needs no machine.
  if (!FProgram) {
    // The code evaluated last runs its plain form before anything else is
    // looked up: a filter's, on every record. (A code is translated only
    // where the types are usable.)
    TRazPureCode* last = SameCode(FLastPureCode, token_stream, stamp);
    TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
    const bool plain = last && last->PlainState == 1 && accessors;
    if (plain && RunPlainForm(*last, *accessors, result)) {
      EndContextRun(context, false);
      return result;
    }
    if (EvaluatePureCondition(token_stream, context, stamp, plain, result)) return result;
  }
  RunNested(token_stream, context, [&](TRazValueStack& stack) {
    if (stack.Height() != 1) throw EVazEngine(161);
    result = stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)) != 0;
  });
  return result;
}

}  // namespace vaz
