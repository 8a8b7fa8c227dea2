// Finding the first record of a cursor's view that satisfies a condition,
// and running statements on every record that satisfies one.
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/local_session.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
namespace {

// Resolves index names through a one-entry cache, tests whether a record meets a condition, and
// runs compiled statements on the matching records. Locate and SearchAndReplace borrow the same
// shared accessor, so each takes its filter out again before it ends. Locate turns exceptions into
// a negative result and a recorded error, while SearchAndReplace lets them reach the caller and
// does its edits between WaitWrite and EndWrite.
constexpr int16_t kErrInvalidCondition = 7;
constexpr int16_t kErrException = 123;
constexpr int16_t kErrInternal = 9999;
constexpr int16_t kNoRecord = -19;
constexpr int16_t kOpStaticFilter = 1;
constexpr int16_t kLocateInvalidCondition = -44;
constexpr int16_t kModeOperation = 0x0F;
constexpr int16_t kLocateAndMove = 5;
constexpr int32_t kProgressEvery = 1000;
constexpr int32_t kProgressScale = 10000;

}  // namespace

int16_t TVazCursor::IndexNoOf(std::u16string_view index_name) {
  TVazRelation* relation = Relation();
  TFoundIndex& found = FFoundIndex;
  if (found.Relation == relation && found.Sought == index_name) {
    // A matching name alone does not prove the entry current. The number must still lead to the
    // same file object under the same name, otherwise the lookup below runs again.
    const TVazIndexFile* file = relation->GetIndexFile(static_cast<TVazIndexNo>(found.No));
    if (file != nullptr && file == found.File && file->Name() == found.FileName) return found.No;
  }
  // Clearing the relation first keeps a failed lookup from leaving a usable old entry. Negative
  // results are returned but not remembered.
  found.Relation = nullptr;
  const int16_t index_no = relation->GetIndexNo(index_name);
  const TVazIndexFile* file = index_no >= 0 ? relation->GetIndexFile(static_cast<TVazIndexNo>(index_no)) : nullptr;
  if (file != nullptr) {
    found.Sought.assign(index_name);
    found.Relation = relation;
    found.No = index_no;
    found.File = file;
    found.FileName = file->Name();
  }
  return index_no;
}

int16_t TVazCursor::Locate(const std::u16string& filter_expression, TVazExpressionSyntax syntax, int16_t mode) {
  TVazAccessor& shared = SharedAccessor();
  int16_t result = 0;
  std::unique_ptr<TVazCondition> condition;
  try {
    // Made like a static filter's, on the catalog's accessor.
    condition = MakeFilterCondition(filter_expression, syntax, kOpStaticFilter, FilterOptions(mode, false));
    // This must come before SetFilter, which takes the condition away from the local pointer.
    shared.SetBestAccess(*condition);
    shared.SetFilter(std::move(condition));
    // Only the low four bits of mode select the operation: 0x15 & 0x0F is 5, so the cursor moves
    // to the record found. The result is 1 for a hit and 0 for none.
    result = FAccessor->FindFirstCommonRecord(shared, (mode & kModeOperation) == kLocateAndMove) ? 1 : 0;
  } catch (const EVazEngine& e) {
    Relation()->Services()->SetLastError(e);
    result = kLocateInvalidCondition;
  } catch (const std::exception& e) {
    Relation()->Services()->SetLastError(kErrException, FormatArgs{FormatArg(e.what())});
    result = kLocateInvalidCondition;
  }
  // Runs after success and failure alike. The filter returns to the local pointer and so outlives
  // the accessor's Reset.
  condition = shared.ExchangeFilter(nullptr);
  shared.Reset();
  return result;
}

int32_t TVazCursor::SearchAndReplace(const std::u16string& condition_text, const std::u16string& replacement_text,
                                     const TVazCursorProgressFunc& progress_func, int32_t) {
  auto* local = dynamic_cast<TVazLocalSession*>(FSession);
  IVazLanguageFactory* languages = local != nullptr ? local->Languages() : nullptr;
  TVazRelation* relation = Relation();
  TVazServices* services = relation->Services();
  if (languages == nullptr) throw EVazEngine(kErrInvalidCondition, replacement_text);
  std::unique_ptr<TVazCondition> condition;
  // An empty condition text sets no filter, so the walk takes in every record the shared accessor
  // delivers.
  if (!condition_text.empty()) {
    condition.reset(services->CreateCondition(tesRuzurAZ, condition_text));
    if (condition == nullptr) throw EVazEngine(kErrInvalidCondition, condition_text);
    condition->Prepare(SingleRltnIdxSet(FRltnIdx), FRltnIdx, 0);
  }
  // Compiling before the lock and the filter means that faulty statements throw with nothing to
  // undo.
  const std::string code = languages->CompileStatements(*local, replacement_text, FRltnIdx);
  TVazAccessor& shared = SharedAccessor();
  if (condition != nullptr) {
    shared.SetBestAccess(*condition);
    shared.SetFilter(std::move(condition));
  }
  std::atomic<bool>& cancel = CancelFlag();
  auto release_accessor = [&] {
    shared.ExchangeFilter(nullptr);
    shared.SetAccess(kRecordNoAccessId, false);
  };
  // Without the lock only the accessor is released; finish would call EndWrite for a lock that was
  // not obtained.
  if (relation->WaitWrite() < 0) {
    release_accessor();
    throw EVazEngine(kErrInternal, FormatArgs{});
  }
  // Whatever happens once the lock is taken.
  auto finish = [&] {
    relation->Flush(0);
    RelationChanged();
    relation->EndWrite();
    cancel = false;
    if (progress_func) progress_func(kProgressScale, kProgressScale);
    release_accessor();
  };
  int32_t count = 0;
  try {
    // The statements may change the key of the index the walk follows:
    // walking it while editing would skip records, visit some twice or
    // never end. The matching records are listed first, then edited.
    std::vector<int32_t> record_nos;
    int16_t r = shared.First();
    for (; r == 0; r = shared.Next()) record_nos.push_back(shared.RecordNo());
    // The walk must end with "no record". Another nonzero code means an incomplete list, and then
    // no record is edited.
    if (r != kNoRecord) throw EVazEngine(kErrInternal, FormatArgs{});
    for (const int32_t record_no : record_nos) {
      if (BreakRequested()) break;
      if (shared.GotoRecord(record_no) != 0 || shared.Edit() < 0) throw EVazEngine(kErrInternal, FormatArgs{});
      try {
        languages->RunStatements(*local, code);
      } catch (...) {
        // Drops the half-edited record; the outer handler then runs finish and passes the
        // exception on. Records already posted are not taken back here.
        shared.Cancel();
        throw;
      }
      if (shared.Post() < 0) {
        shared.Cancel();
        throw EVazEngine(kErrInternal, FormatArgs{});
      }
      ++count;
      // Reports after each 1000 edits, wrapping at the scale: 3000 gives 3000, 10000 gives 0,
      // 13000 gives 3000 again. A nonzero answer raises the cancel flag.
      if (count % kProgressEvery == 0 && progress_func && progress_func(count % kProgressScale, kProgressScale) != 0)
        cancel = true;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return count;
}

}  // namespace vaz
