// The context-bound bases of conditions and calculations: preparing against
// a set of relations (the accessor set's primary relation put back also on
// failure), evaluating on a caller's record buffer (the accessor's own
// buffer back also on failure), and a copied condition keeping its context.
#include "engine/languages/context_expressions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/sql_variable.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;

// A named constant is no null pointer constant, so Prepare(3, kNoOptions) cannot match the
// overload that ends in a variable list pointer. A literal 0 would fit both.
constexpr TVazPrepareOptions kNoOptions = 0;

struct TColumnRef {
  TVazRltnIdx RltnIdx = 0;
  int16_t ColumnNo = 0;
  const TVazDataType* Type = nullptr;
};

// The columns named in a source text (names separated by blanks), resolved
// through the environment; engine error 50 for an unknown one.
std::vector<TColumnRef> ResolveColumns(const TRazDbEnvironment& environment, const std::u16string& source) {
  // A source without names gives an empty list and no error, so callers that need a column use
  // at(0), which throws on an empty list.
  std::vector<TColumnRef> columns;
  std::istringstream names(Utf16ToUtf8(source));
  std::string name;
  while (names >> name) {
    TColumnRef ref;
    // What is found depends on the relations the environment currently makes available, so a
    // column that exists in the catalog can still be unknown here.
    if (!environment.FindTableColumn(Utf8ToUtf16(name), ref.RltnIdx, ref.ColumnNo, ref.Type))
      throw EVazEngine(50, Utf8ToUtf16(name));
    columns.push_back(ref);
  }
  return columns;
}

// The first column's text as the context's accessor reads it.
std::u16string ReadText(TRazContext& context, const TColumnRef& column) {
  std::u16string text;
  // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_GE(context.AccessorSet()->GetAccessor(column.RltnIdx)->GetAsString(column.ColumnNo, text), 0);
  return text;
}

// A condition naming columns: true when the first one reads `expected`.
class TColumnsCondition : public TVazContextCondition {
 public:
  using TVazContextCondition::TVazContextCondition;
  using TVazContextCondition::Evaluate;
  using TVazContextCondition::Prepare;

  TVazExpressionSyntax GetSyntax() const override { return tesVivedSQL; }
  // The copy constructor carries over the binding, the source and also any columns already
  // resolved.
  TVazCondition* Clone() const override { return new TColumnsCondition(*this); }
  void Prepare(TVazPrepareOptions) override {
    // Noted before the names are resolved, as the base overload sets the primary relation just for
    // the compilation. RequireContext also makes a missing context fail ahead of any name error.
    primary_seen = RequireContext().AccessorSet()->PrimaryRltnIdx();
    columns = ResolveColumns(*FEnvironment, FSource);
  }
  // Binds first, then compiles through the overload above. The new environment and context stay in
  // place for later evaluations.
  void Prepare(TRazDbEnvironment* environment, TRazContext* db_context, TVazPrepareOptions options) override {
    FEnvironment = environment;
    FContext = db_context;
    Prepare(options);
  }
  void Unprepare() override { columns.clear(); }
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) override {
    TRazContext& context = RequireContext();
    // Needs an earlier Prepare that found a column: at(0) throws on an empty list. The context is
    // required first, so an unbound condition reports that instead.
    const std::u16string text = ReadText(context, columns.at(0));
    IncludeRltnIdx(rltn_idxs, columns[0].RltnIdx);
    // Raised after the read, when the accessor is already in use on the caller's buffer, so the
    // test covers putting its own buffer back during unwinding.
    if (raise_on_evaluate) throw EVazEngine(178, FormatArgs{});
    return text == expected;
  }
  TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx, TVazLongIndexInfo*, TVazLongIndexInfo*) override {
    return kNoIndexNo;
  }

  std::vector<TColumnRef> columns;
  // Starts at a value that is no relation index, so a Prepare that never got here shows up.
  TVazRltnIdx primary_seen = -1;
  std::u16string expected;
  bool raise_on_evaluate = false;
};

// A calculation giving the value of the column it names; it notes the text
// it read, and raises after reading when asked to.
class TColumnCalculation : public TVazContextCalculation {
 public:
  using TVazContextCalculation::TVazContextCalculation;
  using TVazContextCalculation::Calculate;
  using TVazContextCalculation::Prepare;

  TVazExpressionSyntax GetKind() const override { return tesVivedSQL; }
  TVazCalculation* Clone() const override { return new TColumnCalculation(*this); }
  void Prepare(TVazPrepareOptions, TVazSqlVariableList* variables) override {
    variables_seen = variables;
    // The result takes the type of the first column named. Later names are resolved but not used,
    // and a source without names throws.
    column = ResolveColumns(*FEnvironment, FSource).at(0);
    FResultType = column.Type;
  }
  void Unprepare() override {}
  // Sameness is judged by source text alone, not by environment or context.
  bool IsSame(const TVazCalculation* other) const override { return other->Source() == FSource; }
  void Calculate(TVazDataValue& calc_result) override {
    read = ReadText(*FContext, column);
    // Raised between the two reads: the text is noted in `read`, while calc_result has not been
    // filled yet.
    if (raise_after_read) throw EVazEngine(178, FormatArgs{});
    EXPECT_EQ(FContext->AccessorSet()->GetAccessor(column.RltnIdx)->GetValue(column.ColumnNo, calc_result,
                                                                               FResultType),
              0);
  }

  TColumnRef column;
  TVazSqlVariableList* variables_seen = nullptr;
  std::u16string read;
  bool raise_after_read = false;
};

// Supplies a state in which a missed restore is visible: the accessor of Makers stands on "Alfa"
// while callers pass a buffer with "Béta", and the primary relation is 1 while the tests prepare
// against 3.
class ContextExpressions : public CatalogTest {
 protected:
  // Items (Id, Name) under 1, Prices (PId, Amount) under 2, Makers (MId,
  // Maker) under 3 with the makers "Alfa" and "Béta".
  TVazCatalog& OpenThree() {
    MakeTable(u"Items", {{u"Id", ctLongInt}, {u"Name", ctWideString, 20}});
    MakeTable(u"Prices", {{u"PId", ctLongInt}, {u"Amount", ctLongInt}});
    MakeTable(u"Makers", {{u"MId", ctLongInt}, {u"Maker", ctWideString, 20}});
    TVazCatalog& catalog = OpenCatalog();
    // The index follows the order of opening. The tests use 1, 2 and 3 as literals, so this order
    // must not change.
    EXPECT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
    EXPECT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
    EXPECT_EQ(catalog.OpenTable(u"Makers", u"", kAccessRights, true, false, false), 3);
    TVazAccessor& makers = *catalog.GetAccessor(3);
    for (const char16_t* maker : {u"Alfa", u"Béta"}) {
      EXPECT_EQ(makers.Append(), 0);
      // Only column 2, Maker, is filled, as no test reads the value of MId.
      EXPECT_EQ(makers.SetAsStringW(2, maker, false), 0);
      EXPECT_EQ(makers.Post(), 0) << LastErrorText();
    }
    // Appending left the accessor on the last record, "Béta". It has to go back to "Alfa" to
    // differ from the buffer of SecondMaker.
    EXPECT_EQ(makers.GotoRecord(1), 0);
    catalog.AccessorSet().SetPrimaryRltnIdx(1);
    return catalog;
  }
  // Record 2 of Makers as a caller's buffer.
  std::vector<uint8_t> SecondMaker() {
    // A separate accessor does the reading, so the catalog's own one stays on record 1. The bytes
    // are copied out, and the buffer stays valid after the reader is gone.
    TVazAccessor reader(catalog_->GetRelation(3), u"reader");
    EXPECT_EQ(reader.GotoRecord(2), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(catalog_->GetRelation(3)->RecordSize()));
    reader.GetRecord(buffer.data());
    return buffer;
  }
  // Reads through the catalog's accessor, the one the expressions borrow, and so shows whether it
  // has its own buffer again.
  std::u16string OwnMaker() {
    std::u16string text;
    EXPECT_GE(catalog_->GetAccessor(3)->GetAsString(2, text), 0);
    return text;
  }
};

TEST_F(ContextExpressions, AnEmptySetMakesEveryRelationAvailable) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazContext context(nullptr, &catalog.AccessorSet());
  struct Case {
    const char16_t* source;
    TVazRltnIdxSet available;
    bool prepares;
  } cases[] = {
      {u"Name Amount Maker", {}, true},
      {u"Maker", SingleRltnIdxSet(3), true},
      {u"Makers.Maker MId", SingleRltnIdxSet(3), true},
      {u"Name", SingleRltnIdxSet(3), false},
      {u"Maker Amount", SingleRltnIdxSet(3), false},
  };
  // With only relation 3 available, "Maker Amount" finds Maker but not Amount, which belongs to
  // relation 2, and fails with 50. The empty set lets names from all three tables through.
  for (const Case& c : cases) {
    TColumnsCondition condition(c.source, &environment, &context);
    if (c.prepares) {
      EXPECT_NO_THROW(condition.Prepare(c.available, 3, 0)) << Utf16ToUtf8(c.source);
      EXPECT_EQ(condition.primary_seen, 3) << "the primary relation while compiling";
    } else {
      try {
        condition.Prepare(c.available, 3, 0);
        // Reached only when Prepare raised nothing.
        ADD_FAILURE() << Utf16ToUtf8(c.source);
      } catch (const EVazEngine& e) {
        EXPECT_EQ(e.Code(), 50) << Utf16ToUtf8(c.source);
      }
    }
    // Checked after both outcomes: the primary relation was 3 while compiling and must be 1 again
    // even when a name was not found.
    EXPECT_EQ(catalog.AccessorSet().PrimaryRltnIdx(), 1) << Utf16ToUtf8(c.source);
  }
}

TEST_F(ContextExpressions, AConditionEvaluatesOnTheCallersBufferAndTheAccessorGetsItsOwnBack) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazContext context(nullptr, &catalog.AccessorSet());
  TColumnsCondition condition(u"Maker", &environment, &context);
  condition.Prepare(SingleRltnIdxSet(3), 3, 0);
  const std::vector<uint8_t> buffer = SecondMaker();

  condition.expected = u"Béta";
  EXPECT_TRUE(condition.Evaluate(3, buffer.data()));
  EXPECT_EQ(OwnMaker(), u"Alfa");
  // With the expected text swapped, the buffer no longer matches but the accessor's own record
  // does, so the two evaluations cannot be reading the same bytes.
  condition.expected = u"Alfa";
  EXPECT_FALSE(condition.Evaluate(3, buffer.data()));
  EXPECT_TRUE(condition.Evaluate()) << "on the accessor's own record";

  condition.raise_on_evaluate = true;
  EXPECT_THROW(condition.Evaluate(3, buffer.data()), EVazEngine);
  EXPECT_EQ(OwnMaker(), u"Alfa");
}

TEST_F(ContextExpressions, ACalculationEvaluatesOnTheCallersBufferAndTheAccessorGetsItsOwnBack) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazContext context(nullptr, &catalog.AccessorSet());
  TColumnCalculation calculation(u"Maker", &environment, &context);
  calculation.Prepare(3, kNoOptions);
  // Preparing a calculation for a relation leaves the environment set to it: 3 is primary and the
  // only one available afterwards.
  EXPECT_EQ(environment.PrimaryRltnIdx(), 3);
  EXPECT_EQ(environment.AvailableRltnIdxs(), SingleRltnIdxSet(3));
  const std::vector<uint8_t> buffer = SecondMaker();

  TVazDataValue value;
  calculation.Calculate(3, buffer.data(), value);
  EXPECT_EQ(calculation.ResultType()->GetWideString(value), u"Béta");
  // The value is released through the type that filled it, after its text has been taken.
  calculation.ResultType()->DoneValue(value);
  EXPECT_EQ(OwnMaker(), u"Alfa");

  calculation.raise_after_read = true;
  // Cleared so that "Béta" below can only come from the failing call, which proves that it had
  // read the caller's buffer before raising.
  calculation.read.clear();
  EXPECT_THROW(calculation.Calculate(3, buffer.data(), value), EVazEngine);
  EXPECT_EQ(calculation.read, u"Béta");
  EXPECT_EQ(OwnMaker(), u"Alfa");
  calculation.ResultType()->DoneValue(value);
}

TEST_F(ContextExpressions, ACalculationGivesAnAccessorSetOnlyToAContextWithoutOne) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  // The Prepare overload used here names no relation, so the environment must be told beforehand
  // where Maker may be found.
  environment.SetAvailableRltnIdxs(SingleRltnIdxSet(3));
  TRazContext context(nullptr, nullptr);
  TColumnCalculation calculation(u"Maker", &environment, &context);
  TVazSqlVariableList variables;
  // The context has no accessor set yet and takes this one. The variable list is handed on to the
  // calculation's own Prepare.
  calculation.Prepare(&catalog.AccessorSet(), 0, &variables);
  EXPECT_EQ(context.AccessorSet(), &catalog.AccessorSet());
  EXPECT_EQ(calculation.variables_seen, &variables);
  TVazAccessorSet other(&catalog, false);
  // The context already has a set, so the other one is ignored and the first stays in use.
  calculation.Prepare(&other, 0, nullptr);
  EXPECT_EQ(context.AccessorSet(), &catalog.AccessorSet());
  std::unique_ptr<TVazCalculation> copy(calculation.Clone());
  EXPECT_EQ(static_cast<TColumnCalculation*>(copy.get())->Context(), &context) << "a calculation's copy keeps it";
}

TEST_F(ContextExpressions, ACopiedConditionKeepsItsContextAndCanBeBoundElsewhere) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazContext context(nullptr, &catalog.AccessorSet());
  TColumnsCondition original(u"Maker", &environment, &context);
  // Cloned before any Prepare, so the copy has a binding but no columns and must compile for
  // itself.
  std::unique_ptr<TVazCondition> copy_base(original.Clone());
  auto& copy = static_cast<TColumnsCondition&>(*copy_base);
  EXPECT_EQ(copy.Context(), &context);
  EXPECT_EQ(copy.Environment(), &environment);
  EXPECT_EQ(copy.Source(), u"Maker");
  const std::vector<uint8_t> buffer = SecondMaker();
  // The copy prepares and evaluates in the original's context without
  // being bound again.
  copy.Prepare(SingleRltnIdxSet(3), 3, 0);
  copy.expected = u"Béta";
  EXPECT_TRUE(copy.Evaluate(3, buffer.data()));
  EXPECT_EQ(OwnMaker(), u"Alfa");

  // A condition without a context, and its copy, fail clearly until bound.
  TColumnsCondition unbound(u"Maker", &environment, nullptr);
  std::unique_ptr<TVazCondition> unbound_copy_base(unbound.Clone());
  auto& unbound_copy = static_cast<TColumnsCondition&>(*unbound_copy_base);
  EXPECT_EQ(unbound_copy.Context(), nullptr);
  // Each step must raise code 135 and name the missing context. Any other exception type passes
  // through and fails the test.
  auto expect_no_context = [](const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "no error";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 135);
      EXPECT_NE(std::string(e.what()).find("no evaluation context"), std::string::npos) << e.what();
    }
  };
  expect_no_context([&] { unbound_copy.Prepare(SingleRltnIdxSet(3), 3, 0); });
  // This copy was never prepared either, so the context has to be checked before the columns are
  // touched, or at(0) would raise a different exception.
  expect_no_context([&] { unbound_copy.Evaluate(3, buffer.data()); });
  expect_no_context([&] { unbound_copy.Evaluate(); });

  // The binding overload below takes no relation set, so the available relations are set on the
  // environment first.
  environment.SetAvailableRltnIdxs(SingleRltnIdxSet(3));
  // Binding the copy is enough to make it usable, and the unbound original is not involved.
  unbound_copy.Prepare(&environment, &context, 0);
  unbound_copy.expected = u"Béta";
  EXPECT_TRUE(unbound_copy.Evaluate(3, buffer.data()));
  EXPECT_EQ(OwnMaker(), u"Alfa");
}

TEST_F(ContextExpressions, MissingEnvironmentOrAccessorIsAClearError) {
  TVazCatalog& catalog = OpenThree();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazContext bare(nullptr, nullptr);
  TRazContext context(nullptr, &catalog.AccessorSet());
  const std::vector<uint8_t> buffer = SecondMaker();
  // Each of these objects lacks exactly one thing, so the error can be traced to it.
  TColumnsCondition no_accessors(u"Maker", &environment, &bare);
  TColumnsCondition no_environment(u"Maker", nullptr, &context);
  TColumnCalculation no_calc_environment(u"Maker", nullptr, &context);
  TColumnCalculation no_calc_context(u"Maker", &environment, nullptr);
  TVazDataValue value;
  struct Case {
    const char* what;
    // The step is stored as a callable so that it runs, and raises, inside the try block of the
    // loop.
    std::function<void()> step;
  } cases[] = {
      {"record accessors", [&] { no_accessors.Prepare(TVazRltnIdxSet{}, 3, 0); }},
      {"name environment", [&] { no_environment.Prepare(TVazRltnIdxSet{}, 3, 0); }},
      {"record accessor for relation 7", [&] { TColumnsCondition(u"", &environment, &context).Evaluate(7, buffer.data()); }},
      {"name environment", [&] { no_calc_environment.Prepare(3, kNoOptions); }},
      {"evaluation context", [&] { no_calc_context.Calculate(3, buffer.data(), value); }},
      {"evaluation context", [&] { no_calc_context.Prepare(&catalog.AccessorSet(), 0, nullptr); }},
  };
  for (const Case& c : cases) {
    try {
      c.step();
      ADD_FAILURE() << c.what;
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 135) << c.what;
      // Code 135 is shared by all these failures. Only the message tells which part was missing,
      // so its text is checked as well.
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
  // The condition steps above asked for primary relation 3 and failed, and none of them may leave
  // it set.
  EXPECT_EQ(catalog.AccessorSet().PrimaryRltnIdx(), 1);
}

}  // namespace
}  // namespace vaz
