// The guarded edit, post and delete: the error events' answers retry, abort
// silently or fail; errors that are not database errors pass straight on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Runs edit, post and delete against a storage hook that fails a set number of times and checks
// how the error event's answer steers each one. A database error from the hook goes to the event:
// retry calls the hook again, abort ends with EAbort, and fail raises the error. Each case pairs
// an operation with scripted answers, the expected number of event calls and the outcome. Two
// further tests cover a missing event and errors of other types, which never reach the event.
enum class Op { kEdit, kPost, kDelete };

struct GuardCase {
  const char* name;
  Op op;
  // Read with at(), so an event call beyond the scripted answers raises std::out_of_range instead
  // of reading past the end.
  std::vector<TDataAction> answers;  // one per failure, in order
  // May exceed the number of answers when one of them ends the operation early: PostRetryThenFail
  // allows 5 failures but stops after 2.
  int failures;                       // how often the storage fails
  int expected_calls;                 // error-event calls
  enum { kDone, kAbort, kFail } outcome;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class Guarded : public ProductTable, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guarded, ErrorEventDecides) {
  const GuardCase& c = GetParam();
  ds->Open();
  int failures_left = c.failures, attempts = 0, calls = 0;
  auto storage = [&] {
    // Counted before the failure is decided, so the successful run is included in the total.
    ++attempts;
    if (failures_left > 0) {
      --failures_left;
      DatabaseError("Record locked by another user");
    }
  };
  TDataSet::TDataSetErrorEvent event = [&](TDataSet* d, EDatabaseError& e, TDataAction& action) {
    EXPECT_EQ(d, ds.get());
    EXPECT_EQ(e.Message(), "Record locked by another user");
    // The action arrives preset to fail, so a handler that leaves it alone lets the error through.
    EXPECT_EQ(action, daFail);
    action = c.answers.at(static_cast<size_t>(calls++));
  };
  switch (c.op) {
    case Op::kEdit:
      ds->OnInternalEdit = storage;
      ds->OnEditError = event;
      break;
    case Op::kPost:
      ds->OnInternalPost = storage;
      ds->OnPostError = event;
      // A post needs a record in edit state with a change in it. The failing hook is called by
      // Post, so this preparation does not use up a failure.
      ds->Edit();
      ds->FieldByName("PRICE")->SetAsFloat(1);
      break;
    case Op::kDelete:
      ds->OnInternalDelete = storage;
      ds->OnDeleteError = event;
      break;
  }
  auto run = [&] {
    switch (c.op) {
      case Op::kEdit: ds->Edit(); break;
      case Op::kPost: ds->Post(); break;
      case Op::kDelete: ds->Delete(); break;
    }
  };
  switch (c.outcome) {
    case GuardCase::kDone: EXPECT_NO_THROW(run()); break;
    case GuardCase::kAbort: EXPECT_THROW(run(), EAbort); break;
    case GuardCase::kFail: EXPECT_THROW(run(), EDatabaseError); break;
  }
  EXPECT_EQ(calls, c.expected_calls);
  // Each failed attempt raises the event once, and a completed operation adds one attempt without
  // an event. PostRetryThenSucceeds makes 2 calls and 3 attempts; an aborted or failed case has as
  // many attempts as calls.
  EXPECT_EQ(attempts, c.expected_calls + (c.outcome == GuardCase::kDone ? 1 : 0));
  // Where the operation did not go through, the dataset stays where it was.
  if (c.outcome != GuardCase::kDone)
    EXPECT_EQ(ds->State(), c.op == Op::kPost ? dsEdit : dsBrowse);
  else if (c.op == Op::kEdit)
    EXPECT_EQ(ds->State(), dsEdit);
  else
    EXPECT_EQ(ds->State(), dsBrowse);
}

// The name of each case becomes the suffix of its test name, so names must be unique in this list
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllOperations, Guarded,
    ::testing::Values(GuardCase{"PostRetryThenSucceeds", Op::kPost, {daRetry, daRetry}, 2, 2, GuardCase::kDone},
                      GuardCase{"PostAbortIsSilent", Op::kPost, {daAbort}, 1, 1, GuardCase::kAbort},
                      GuardCase{"PostFailRaises", Op::kPost, {daFail}, 1, 1, GuardCase::kFail},
                      GuardCase{"PostRetryThenFail", Op::kPost, {daRetry, daFail}, 5, 2, GuardCase::kFail},
                      GuardCase{"EditRetryThenSucceeds", Op::kEdit, {daRetry}, 1, 1, GuardCase::kDone},
                      GuardCase{"EditAbortIsSilent", Op::kEdit, {daAbort}, 1, 1, GuardCase::kAbort},
                      GuardCase{"EditFailRaises", Op::kEdit, {daFail}, 1, 1, GuardCase::kFail},
                      GuardCase{"DeleteRetryThenSucceeds", Op::kDelete, {daRetry}, 1, 1, GuardCase::kDone},
                      GuardCase{"DeleteAbortIsSilent", Op::kDelete, {daAbort}, 1, 1, GuardCase::kAbort},
                      GuardCase{"DeleteFailRaises", Op::kDelete, {daFail}, 1, 1, GuardCase::kFail}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(ProductTable, FailWithoutAnErrorEventRaisesTheDatabaseError) {
  ds->Open();
  ds->OnInternalPost = [] { DatabaseError("Key violation"); };
  ds->Edit();
  ds->FieldByName("PRICE")->SetAsFloat(1);
  try {
    ds->Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Key violation");
  }
  // The failed post leaves the record in edit state, which is what lets the second Post below
  // store the same change.
  EXPECT_EQ(ds->State(), dsEdit);
  ds->OnInternalPost = nullptr;
  ds->Post();  // the pending changes are still there
  EXPECT_EQ(ds->StoredRow(0)[2].ToDouble(), 1.0);
}

TEST_F(ProductTable, OtherErrorsPassStraightThroughWithoutTheEvent) {
  ds->Open();
  int calls = 0;
  // Answers with retry on purpose: the hooks below throw on every call, so if either error reached
  // this handler, Post would repeat without end.
  ds->OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& action) {
    ++calls;
    action = daRetry;
  };
  ds->OnInternalPost = [] { throw std::runtime_error("disk on fire"); };
  ds->Edit();
  ds->FieldByName("PRICE")->SetAsFloat(1);
  EXPECT_THROW(ds->Post(), std::runtime_error);
  ds->OnInternalPost = [] { throw EConvertError("bad number"); };
  // The first failure left the dataset in edit state, so Post can be called again without another
  // Edit.
  EXPECT_THROW(ds->Post(), EConvertError);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ds->State(), dsEdit);
}

}  // namespace
}  // namespace plat::dataset
