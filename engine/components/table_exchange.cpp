/*
 * Carries rows between a cursor's relation and an external table, one row at a time, in either
 * direction. Each interface function gives a small maker to Export or Import. These find the local
 * cursor, let the maker build the external table through the registered factory and hand both to
 * ExportLoop or ImportLoop. The loops take the relation's lock, walk the rows, test the condition
 * and report progress. They share the cursor's cancel flag with the progress function, and
 * failures end up in the session's last error, with the number of rows done as the position text.
 */
#include "engine/components/table_exchange.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/components/table_dispatch.h"
#include "engine/foundation/calculation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/services.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

// A static inside a function is set up at first use, so a factory may be registered from another
// source's static initialiser. The same holds for Factory().
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
// Gives a reference to the shared factory, so a caller holds FactoryLock() while it reads or
// assigns it.
TExternalTableFactory& Factory() {
  static TExternalTableFactory factory;
  return factory;
}

}  // namespace

// Replaces the factory set before; tables already created are not touched by this.
void SetExternalTableFactory(TExternalTableFactory factory) {
  std::lock_guard lock(FactoryLock());
  Factory() = std::move(factory);
}

std::unique_ptr<TExternalTable> CreateExternalTable(const TExternalTableSettings& settings) {
  TExternalTableFactory factory;
  {
    // Only the copy is made under the lock. The factory itself runs after the block, so a slow one
    // holds up nobody, and one that calls SetExternalTableFactory does not wait for its own lock.
    std::lock_guard lock(FactoryLock());
    factory = Factory();
  }
  // With no factory registered the result is null, which MakeTable turns into an ETable with code
  // 0.
  return factory ? factory(settings) : nullptr;
}

}  // namespace vaz

namespace vaz::components {
namespace {

using enum TVazResultCode;

constexpr int16_t kMsgCannotOpenFile = 1;
constexpr int16_t kMsgReadError = 2;
constexpr int16_t kMsgNoPermission = 34;
constexpr int16_t kMsgUnknownError = 52;
constexpr int16_t kMsgCanceled = 114;
// Goes to SetLastErrorMsgPos with an empty message, after the reason was recorded, to add the
// position text alone.
constexpr int16_t kPositionOnly = 9999;
// Rows posted between two flushes of an export: the table is flushed after row 100, 200 and so on.
constexpr int32_t kFlushEvery = 100;

// The text of what() is read as UTF-8.
std::u16string ExceptionText(const std::exception& e) { return Utf8ToUtf16(e.what()); }

// An external table of the kind for the cursor, or an exception naming the
// missing kind.
std::unique_ptr<TExternalTable> MakeTable(const TExternalTableSettings& settings, const std::u16string& name) {
  // The name is set after creation because the factory sees only the settings; it has to be there
  // before Open.
  std::unique_ptr<TExternalTable> table = CreateExternalTable(settings);
  if (!table) throw ETable(u"This kind of external table is not available", 0);
  table->SetTableName(name);
  return table;
}

// Used by both the text export and the text import, so that equal arguments describe the same file
// layout in both directions.
TExternalTableSettings TextSettings(char quote, char separator, bool column_row, TVazCharSet char_set) {
  TExternalTableSettings settings;
  settings.Format = tffSDF;
  settings.Quote = quote;
  settings.Separator = separator;
  settings.ColumnRow = column_row;
  settings.CharSet = char_set;
  return settings;
}

// The position of cursor column i (from 0) in the external table (from 0),
// or -1 for none: the list's entry, the column's own place when the list is
// shorter.
int32_t TargetOf(std::span<const int16_t> columns, size_t i) {
  // With the list {2, 0}, column 0 goes to position 1, column 1 gives -1 and is left out, and
  // column 2, beyond the list, goes to position 2. An empty list therefore exports each column to
  // its own place.
  if (i >= columns.size()) return static_cast<int32_t>(i);
  return columns[i] > 0 ? columns[i] - 1 : -1;
}

// Numeric types whose text ExportLoop strips of blanks on the left before it is written.
bool TrimsLeadingBlanks(int16_t type) {
  return type == ctInt16 || type == ctFloat || type == ctByte || type == ctLongInt;
}

// An external table's failure as the last error: an engine failure behind
// it (a negative code) was recorded by the engine with its reason, which
// stays; a file's error code is recorded with the table's message; anything
// else as message 52.
void RecordTableError(TVazServices& services, const ETable& e) {
  // Relies on Export having cleared the last error first. A negative code with nothing recorded
  // falls through to message 52.
  if (e.ErrorCode() < 0 && services.LastErrorCode() != 0) return;
  if (e.ErrorCode() > 0)
    services.StoreLastError(e.ErrorCode(), ExceptionText(e));
  else
    services.SetLastError(kMsgUnknownError, FormatArg(ExceptionText(e)));
}

// The shared export loop over the cursor's view into `table`, which is
// named and has its columns declared.
int32_t ExportLoop(TVazCursor& cursor, TExternalTable& table, std::span<const int16_t> columns,
                   const std::u16string& condition_text, TVazProgressFunc prog_fun) {
  // Gives the number of rows posted, or -204. Once the read lock is granted, the returns below
  // release it first.
  TVazRelation* relation = cursor.Relation();
  TVazServices* services = relation->Services();
  const TVazRltnIdx rltn_idx = cursor.RltnIdx();
  // Reading without the read lock could export a table half changed by
  // another process, and without the condition rows not asked for.
  const int16_t locked = relation->WaitRead();
  if (locked < 0) {
    // WaitRead's negative result holds the message number: -8 would be stored as message 8. It is
    // used only when no more precise reason was recorded.
    if (services->LastErrorCode() == 0) services->SetLastError(static_cast<int16_t>(-locked), FormatArgs{});
    services->SetLastErrorMsgPos(kPositionOnly, {}, 0, u"Erfolgreich exportiert: 0");
    return Code(vrcExportFailed);
  }
  std::unique_ptr<TVazCondition> condition;
  if (!condition_text.empty()) {
    try {
      // The condition is compiled for this relation and prepared for its index before the external
      // table is opened, so a wrong condition creates no output.
      condition.reset(services->CreateCondition(condition_text, relation->Level()));
      if (!condition) throw EVazEngine(kMsgUnknownError, FormatArgs{FormatArg(condition_text)});
      condition->Prepare(SingleRltnIdxSet(rltn_idx), rltn_idx, 0);
    } catch (const EVazEngine& e) {
      services->SetLastError(e);
      // The lock was taken before the condition was built, so this early way out has to give it
      // back.
      relation->EndRead();
      return Code(vrcExportFailed);
    }
  }
  // First and Next move this accessor, and its record buffer is what the condition and GetAsString
  // read. The export thus walks the handle's own cursor, with its order and filter.
  TVazAccessor& accessor = cursor.Accessor();
  std::atomic<bool>& cancel = cursor.CancelFlag();
  const int32_t total = cursor.RowCount();
  // Progress is reported about a hundred times: 1000 rows give a step of 10, 250 rows a step of 2.
  // Below 200 rows the step is 1, and the lower bound also keeps the modulo below from dividing by
  // zero.
  const int32_t step = std::max(total / 100, 1);
  int32_t count = 0;
  int32_t visited = 0;
  bool failed = false;
  bool stopped = false;
  if (prog_fun != nullptr) prog_fun(0, total);
  try {
    // The direction has to be known before Open.
    table.SetWriting(true);
    table.Open();
    // The inner try closes the table on any exception and throws it on, so that the outer handlers
    // can record the reason. A failing Open does not come here and nothing is closed for it.
    try {
      const int32_t column_count = relation->ColumnCount();
      // A break left over from an earlier operation would otherwise end this walk at its first
      // row.
      cancel = false;
      // First reports a row with 1, Next with 0. The expression turns Next's answer into First's,
      // so that r == 1 means a row in both cases.
      for (int16_t r = cursor.First(); r == 1 && !cursor.BreakRequested(); r = cursor.Next() == 0 ? 1 : 0) {
        if (!condition || condition->Evaluate(rltn_idx, accessor.RecordBuffer())) {
          table.Append();
          for (int32_t i = 0; i < column_count; ++i) {
            const int32_t target = TargetOf(columns, static_cast<size_t>(i));
            if (target < 0) continue;
            const auto field_no = static_cast<int16_t>(i + 1);
            const int16_t type = relation->GetDataType(field_no);
            std::u16string text;
            // The text of a blob column stays empty, and the empty text is still written to its
            // target.
            if (type != ctBlob) {
              const int16_t read = accessor.GetAsString(field_no, text);
              if (read < 0) break;
              // 0 stands for a field without a value, which is exported as empty text.
              if (read == 0) text.clear();
              if (TrimsLeadingBlanks(type)) {
                // "   42" becomes "42". For a text of blanks only, find_first_not_of gives npos,
                // which min cuts to the length, so the whole text goes.
                text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
              }
            }
            table.SetFieldString(target, text);
          }
          table.Post();
          ++count;
          if (count % kFlushEvery == 0) table.Flush();
        }
        // Counts the rows walked, including those the condition turned down, because total counts
        // the view's rows too. The result uses count instead.
        ++visited;
        if (visited % step == 0 && prog_fun != nullptr && prog_fun(visited, total) == 1) cancel = true;
      }
      // The flag is read before it is cleared, so the break is remembered here while the next
      // operation on the cursor starts without it.
      stopped = cancel;
      cancel = false;
    } catch (...) {
      table.Close();
      throw;
    }
    // Stands inside the outer try, so an error while closing makes the export fail even though all
    // rows were posted.
    table.Close();
  } catch (const ETable& e) {
    failed = true;
    RecordTableError(*services, e);
  } catch (const EVazEngine& e) {
    failed = true;
    services->SetLastError(e);
  } catch (const std::exception& e) {
    failed = true;
    services->SetLastError(kMsgUnknownError, FormatArg(ExceptionText(e)));
  }
  if (prog_fun != nullptr) prog_fun(visited, total);
  relation->EndRead();
  if (failed) {
    services->SetLastErrorMsgPos(kPositionOnly, {}, 0,
                                 u"Erfolgreich exportiert: " + Utf8ToUtf16(std::to_string(count)));
    return Code(vrcExportFailed);
  }
  // A break is no failure for an export: message 114 is recorded, yet the number of rows written
  // is still the result. ImportLoop answers a break with -205.
  if (stopped) services->SetLastError(kMsgCanceled, FormatArgs{});
  return count;
}

// Runs an export on a local handle; a remote handle answers -107.
template <typename Make>
int32_t Export(int16_t table_hdl, std::span<const int16_t> columns, const std::u16string& condition,
               TVazProgressFunc prog_fun, Make&& make) {
  return CursorOp<int32_t>(
      table_hdl, Code(vrcExportFailed),
      [&](TVazCursor& cursor) -> int32_t {
        std::unique_ptr<TExternalTable> table;
        TVazServices* services = cursor.Relation()->Services();
        // RecordTableError keeps a recorded error as the reason for a negative code, so one left
        // from an earlier call has to go first.
        services->ClearLastError();
        try {
          table = make(cursor);
        } catch (const ETable& e) {
          // Reached when the maker throws, for example when MakeTable finds no factory for the
          // kind; no lock is held yet.
          RecordTableError(*services, e);
          return Code(vrcExportFailed);
        }
        return ExportLoop(cursor, *table, columns, condition, prog_fun);
      },
      [](IVazRemoteSession&) -> int32_t { return Code(vrcNotSupportedByServer); });
}

TVazServices* ServicesOf(TVazCursor& cursor) { return cursor.Relation()->Services(); }

// The session's LockFileSystem() has priority; the file system of the platform serves when there
// is none.
TvwFileSystem* ExchangeFileSystem(TVazCursor& cursor) {
  TVazServices* services = ServicesOf(cursor);
  return services->LockFileSystem() != nullptr ? services->LockFileSystem() : services->OSFileSystem();
}

// Declares one column per cursor column whose entry is positive, from its
// field spec; `guid_as_text` declares Guid columns as String(38).
void DeclareColumns(TVazCursor& cursor, TExternalTable& table, std::span<const int16_t> columns, bool guid_as_text) {
  const int32_t count = cursor.Relation()->ColumnCount();
  for (int32_t i = 0; i < count; ++i) {
    // Columns without a target are not declared, by the same test with which ExportLoop skips
    // them.
    if (TargetOf(columns, static_cast<size_t>(i)) < 0) continue;
    TVazFieldSpec spec;
    cursor.GetFieldSpec(static_cast<int16_t>(i + 1), spec);
    int32_t type = spec.FldType;
    int32_t width = spec.Param;
    if (guid_as_text && type == ctGuid) {
      type = ctString;
      width = 38;
    }
    table.AddColumn(std::u16string(spec.Name), type, width);
  }
}

// ---- import ----------------------------------------------------------------------------

struct TImportRun {
  // References and a span into the caller's arguments, so a run is good only for the one
  // ImportLoop call it is built for.
  TVazCursor& cursor;
  TExternalTable& table;
  // A TVazBatchMode value. Any other number finds no record and appends none, so its rows write
  // nothing.
  int16_t mode;
  std::span<const int16_t> columns;
  const std::u16string& condition_text;
  bool keep_record_ids;
  TVazProgressFunc prog_fun;
  int32_t& problem_count;
};

// The modes that first look for a target record with the row's key; tbmAppend and tbmCopy write
// without looking.
bool Searches(int16_t mode) { return mode == tbmUpdate || mode == tbmAppendUpdate || mode == tbmDelete; }

// Checks come first, then the condition, the source and the write lock, and only then is the
// target touched. The steps before the lock can thus fail without anything to undo in the table.
int32_t ImportLoop(TImportRun run) {
  TVazCursor& cursor = run.cursor;
  TVazRelation* relation = cursor.Relation();
  TVazServices* services = relation->Services();
  const TVazRltnIdx rltn_idx = cursor.RltnIdx();
  if (!cursor.CanModify()) {
    services->SetLastError(kMsgNoPermission, FormatArgs{});
    return Code(vrcTableReadOnly);
  }
  // Rows are built in this second accessor, while the cursor's own accessor does the key search
  // below. One buffer for both would mix the new row with the search.
  TVazAccessor* accessor = cursor.Catalog().GetAccessor(rltn_idx);
  if (accessor == nullptr) return Code(vrcEngineError);
  accessor->TakeOver(cursor.Accessor(), tomCopy);
  std::atomic<bool>& cancel = cursor.CancelFlag();
  cancel = false;
  run.problem_count = 0;
  std::unique_ptr<TVazCondition> condition;
  if (!run.condition_text.empty()) {
    try {
      condition.reset(services->CreateCondition(run.condition_text, relation->Level()));
      if (!condition) throw EVazEngine(kMsgUnknownError, FormatArgs{FormatArg(run.condition_text)});
      condition->Prepare(SingleRltnIdxSet(rltn_idx), rltn_idx, 0);
    } catch (const EVazEngine& e) {
      // Neither the lock nor the source is held at this point, so the recorded error's code can be
      // returned directly.
      return services->SetLastError(e);
    }
  }
  TExternalTable& table = run.table;
  try {
    // The source is opened before the lock is asked for, so a missing file does not make other
    // users of the table wait.
    table.SetWriting(false);
    table.Open();
  } catch (const std::exception& e) {
    services->SetLastErrorMsgPos(kMsgCannotOpenFile, FormatTextOrTemplate(u"Cannot open file \"%s\"", {table.TableName()}) +
                                                         u": " + ExceptionText(e),
                                 0, table.TableName());
    return Code(vrcImportFailed);
  }
  if (run.prog_fun != nullptr) run.prog_fun(0, table.Size());
  const int16_t locked = relation->WaitWrite();
  if (locked < 0) {
    // The source is already open when the lock is refused; the lock's code goes to the caller as
    // it is.
    table.Close();
    return locked;
  }
  // The old records go only when the condition, the source and the lock are all there, so a
  // failure in one of these leaves the target as it was.
  if (run.mode == tbmCopy) relation->ClearDat();

  const int32_t column_count = relation->ColumnCount();
  const bool by_index = accessor->AccessType() == tatIndex;
  int32_t imported = 0;
  // Lives outside the row loop because the position text of a failure names the last value read.
  std::u16string last_field;
  int16_t failure = 0;
  std::u16string failure_text;
  bool engine_failure = false;
  std::vector<uint8_t> stored(static_cast<size_t>(relation->RecordSize()));
  try {
    const int32_t source_count = table.ColumnCount();
    for (table.First(); !table.Eof() && !cursor.BreakRequested(); table.Next()) {
      accessor->InitRecord(!run.keep_record_ids);
      bool filled = true;
      for (int32_t i = 0; i < column_count && filled; ++i) {
        // Unlike an export's list, a short list here means no source: with {2, 0}, target column 1
        // takes source column 2 and the others keep what InitRecord gave them. An empty list fills
        // no column.
        const int16_t source = static_cast<size_t>(i) < run.columns.size() ? run.columns[static_cast<size_t>(i)] : 0;
        const auto field_no = static_cast<int16_t>(i + 1);
        if (source <= 0 || source > source_count) continue;
        // Without keep_record_ids a mapped RecordId column is passed over too, so the source's ids
        // do not reach the target.
        if (!run.keep_record_ids && relation->GetDataType(field_no) == ctRecordId) continue;
        last_field = table.GetFieldString(source - 1);
        // The first value that does not convert ends the row; it is counted as a problem and the
        // import goes on with the next one.
        if (accessor->SetAsStringW(field_no, last_field, last_field.empty()) < 0) filled = false;
      }
      if (!filled) {
        ++run.problem_count;
      } else if (!condition || condition->Evaluate(rltn_idx, accessor->RecordBuffer())) {
        // The condition tests the converted target record, not the source row. A row it turns down
        // is neither imported nor a problem.
        int32_t found = 0;
        // The key search needs an accessor that runs on an index. Without one found stays 0:
        // tbmUpdate and tbmDelete then write nothing, and tbmAppendUpdate appends each row.
        if (Searches(run.mode) && by_index) {
          bool exact = true;
          const TVazSortDef* def = relation->OpenIndexDef(accessor->CurrentIndexNo());
          TVazLongIndexInfo key;
          if (def != nullptr && relation->CalcIndexInfo(accessor->RecordBuffer(), *def, 1, key) >= 0) {
            found = cursor.Accessor().LocateRecord2(accessor->CurrentIndexNo(), key, def->LevelCount, exact);
            // A near hit or an error counts as not found, otherwise a record with another key
            // would be overwritten or deleted.
            if (found < 0 || !exact) found = 0;
          }
        }
        // 1: nothing to write for this row.
        int16_t written = 1;
        // For a row without a match, tbmUpdate and tbmDelete leave written at 1, so it changes
        // neither imported nor problem_count.
        if (found == 0) {
          if (run.mode == tbmAppend || run.mode == tbmCopy || run.mode == tbmAppendUpdate)
            written = accessor->AppendRecord();
        } else if (run.mode == tbmDelete) {
          written = accessor->GotoRecord(found);
          if (written >= 0) written = accessor->DeleteRecord();
        } else {
          // The stored record is read for its id, which is put into the new row so that the update
          // keeps the record's identity. With keep_record_ids the id from the source is written
          // instead.
          written = relation->ReadRecord(found, stored.data());
          if (written >= 0 && relation->HasAuto() && !run.keep_record_ids) {
            int32_t id = 0;
            if (relation->GetRecordId(stored.data(), id) >= 0) accessor->SetRecordId(id);
          }
          if (written >= 0) written = accessor->WriteTo(found);
        }
        if (written < 0)
          ++run.problem_count;
        else if (written != 1)
          ++imported;
      }
      // Called for each source row, also for skipped ones, since the position is that of the
      // source.
      if (run.prog_fun != nullptr && run.prog_fun(table.Position(), table.Size()) == 1) cancel = true;
    }
  } catch (const EVazEngine& e) {
    // The engine's reason is already recorded here, so later only the position text is added. For
    // other exceptions the message text is kept until the table is released.
    engine_failure = true;
    failure = services->SetLastError(e);
  } catch (const std::exception& e) {
    failure = kMsgReadError;
    failure_text = FormatTextOrTemplate(u"Error while reading from file \"%s\"", {table.TableName()}) + u": " +
                   ExceptionText(e);
  }
  const bool stopped = cancel;
  cancel = false;
  // Imported ids may lie beyond the table's own counter, so a base table works it out anew before
  // the lock is given up.
  if (run.keep_record_ids && relation->HasRecordId()) {
    if (auto* base = dynamic_cast<TVazBaseTable*>(relation)) base->RecalcAutoInc();
  }
  // The flush and the notice to the cursor come before EndWrite, so the next holder of the lock
  // finds the rows written out.
  relation->Flush(1);
  if (failure != 0 || stopped || imported > 0) cursor.RelationChanged();
  if (failure == 0 && !stopped && run.prog_fun != nullptr) run.prog_fun(100, 100);
  relation->EndWrite();
  // The rows are already in the target, so a source that fails to close does not change the
  // result.
  try {
    table.Close();
  } catch (const std::exception&) {
  }
  if (stopped && failure == 0) {
    services->SetLastError(kMsgCanceled, FormatArgs{});
    return Code(vrcImportFailed);
  }
  if (failure != 0) {
    // After 12 rows with "abc" read last, the text is "Erfolgreich importiert: 12, Feld: abc".
    const std::u16string position = u"Erfolgreich importiert: " + Utf8ToUtf16(std::to_string(imported)) +
                                    u", Feld: " + last_field;
    if (engine_failure)
      services->SetLastErrorMsgPos(kPositionOnly, {}, 0, position);
    else
      services->SetLastErrorMsgPos(failure, failure_text, 0, position);
    return Code(vrcImportFailed);
  }
  return imported;
}


// Runs an import on a local handle from the external table `make` gives;
// a remote handle answers -107.
template <typename Make>
int32_t Import(int16_t table_hdl, int16_t mode, std::span<const int16_t> columns, const std::u16string& condition,
               bool keep_record_ids, TVazProgressFunc prog_fun, int32_t& problem_count, Make&& make) {
  // Set before the handle is looked at, so the caller finds 0 for a remote or invalid handle too.
  problem_count = 0;
  return CursorOp<int32_t>(
      table_hdl, Code(vrcImportFailed),
      [&](TVazCursor& cursor) -> int32_t {
        std::unique_ptr<TExternalTable> table;
        try {
          table = make(cursor);
        } catch (const std::exception& e) {
          // An exception from the maker, such as a missing kind of table, is recorded as message
          // 52 with its text.
          ServicesOf(cursor)->SetLastError(kMsgUnknownError, FormatArg(ExceptionText(e)));
          return Code(vrcImportFailed);
        }
        return ImportLoop(
            TImportRun{cursor, *table, mode, columns, condition, keep_record_ids, prog_fun, problem_count});
      },
      [](IVazRemoteSession&) -> int32_t { return Code(vrcNotSupportedByServer); });
}

}  // namespace

int32_t VazTableExportToVaz(int16_t table_hdl, const std::u16string& path_name, std::span<const int16_t> target_columns,
                            const std::u16string& condition, TVazProgressFunc prog_fun) {
  // Export would answer -107 for a remote handle, so this case is taken first and sent to the
  // server. The session is the handle divided by 256: 770 gives session 3. The progress function
  // is not passed on.
  if (GetTableKind(table_hdl) == THandleKind::hkRemote) {
    IVazRemoteSession* remote = FindRemoteSession(static_cast<int16_t>(table_hdl / 256));
    if (remote == nullptr) return Code(vrcInvalidTableHandle);
    return InterfaceBorder<int32_t>(nullptr, Code(vrcExportFailed), [&] {
      return remote->VazTableExportToVaz(table_hdl, path_name, target_columns, condition);
    });
  }
  return Export(table_hdl, target_columns, condition, prog_fun, [&](TVazCursor& cursor) {
    TVazRelation* relation = cursor.Relation();
    // The columns without their calculations: the rows bring the values.
    TVazColumnDefs defs;
    for (int32_t i = 1; i <= relation->ColumnCount(); ++i) {
      // The definitions are cloned because the calculation and the start value are changed below,
      // and the relation's own must stay as they are.
      TVazColumnDef* def = relation->GetColumnDef(static_cast<int16_t>(i))->Clone();
      def->SetCalculation(nullptr);
      // The new table counts its record ids from the start.
      if (auto* id = dynamic_cast<TVazRecordIdColumnDef*>(def); id != nullptr && id->StartValue < 1) id->StartValue = 1;
      defs.Add(def);
    }
    TExternalTableSettings settings;
    settings.Format = tffVaz;
    settings.Catalog = &cursor.Catalog();
    settings.TableLevel = relation->Level();
    settings.Structure = &defs;
    settings.StructureCount = defs.Count();
    return MakeTable(settings, path_name);
  });
}

int32_t VazTableExportToText(int16_t table_hdl, const std::u16string& file_name, char quote, char separator,
                             bool column_row, TVazCharSet char_set, std::span<const int16_t> columns,
                             const std::u16string& condition, TVazProgressFunc prog_fun) {
  return Export(table_hdl, columns, condition, prog_fun, [&](TVazCursor& cursor) {
    std::unique_ptr<TExternalTable> table =
        MakeTable(TextSettings(quote, separator, column_row, char_set), file_name);
    // Needs the created table, and runs before ExportLoop opens it. Guid columns keep their type
    // here, while the XML export declares them as text.
    DeclareColumns(cursor, *table, columns, false);
    return table;
  });
}

int32_t VazTableExportToDBase(int16_t table_hdl, const std::u16string& file_name, TVazCharSet char_set,
                              std::span<const int16_t> columns, const std::u16string& condition,
                              TVazProgressFunc prog_fun) {
  return Export(table_hdl, columns, condition, prog_fun, [&](TVazCursor& cursor) {
    TExternalTableSettings settings;
    settings.Format = tffDBase;
    settings.CharSet = char_set;
    settings.FileSystem = ExchangeFileSystem(cursor);
    // The relation's complete column list describes the file; `columns` does not shorten it and
    // only steers which values ExportLoop writes.
    settings.Structure = cursor.Relation()->ColumnDefs();
    settings.StructureCount = cursor.Relation()->ColumnCount();
    return MakeTable(settings, file_name);
  });
}

int32_t VazTableExportToXml(int16_t table_hdl, const std::u16string& file_name, std::span<const int16_t> columns,
                            const std::u16string& condition, TVazProgressFunc prog_fun) {
  return Export(table_hdl, columns, condition, prog_fun, [&](TVazCursor& cursor) {
    TExternalTableSettings settings;
    settings.Format = tffMyBase;
    std::unique_ptr<TExternalTable> table = MakeTable(settings, file_name);
    DeclareColumns(cursor, *table, columns, true);
    return table;
  });
}

int32_t VazTableImportFromVaz(int16_t table_hdl, const std::u16string& source_name, const std::u16string& key, int32_t,
                              int16_t mode, std::span<const int16_t> columns, const std::u16string& condition, bool,
                              bool keep_record_ids, TVazProgressFunc prog_fun, int32_t& problem_count) {
  return Import(table_hdl, mode, columns, condition, keep_record_ids, prog_fun, problem_count,
                [&](TVazCursor& cursor) {
                  TExternalTableSettings settings;
                  settings.Format = tffVaz;
                  // The source is looked up in the cursor's own catalog, so it is a table of the
                  // same database.
                  settings.Catalog = &cursor.Catalog();
                  settings.Key = key;
                  return MakeTable(settings, source_name);
                });
}

int32_t VazTableImportFromText(int16_t table_hdl, const std::u16string& file_name, int16_t mode, char quote,
                               char separator, bool column_row, TVazCharSet char_set,
                               std::span<const int16_t> columns, const std::u16string& condition, bool,
                               bool keep_record_ids, TVazProgressFunc prog_fun, int32_t& problem_count) {
  // The maker ignores the cursor: a text source is described by the arguments alone.
  return Import(table_hdl, mode, columns, condition, keep_record_ids, prog_fun, problem_count, [&](TVazCursor&) {
    return MakeTable(TextSettings(quote, separator, column_row, char_set), file_name);
  });
}

int32_t VazTableImportFromDBase(int16_t table_hdl, const std::u16string& file_name, int16_t mode,
                                TVazCharSet char_set, std::span<const int16_t> columns,
                                const std::u16string& condition, bool, bool keep_record_ids,
                                TVazProgressFunc prog_fun, int32_t& problem_count) {
  return Import(table_hdl, mode, columns, condition, keep_record_ids, prog_fun, problem_count,
                [&](TVazCursor& cursor) {
                  TExternalTableSettings settings;
                  settings.Format = tffDBase;
                  settings.CharSet = char_set;
                  // The same choice of file system as in the dBase export.
                  settings.FileSystem = ExchangeFileSystem(cursor);
                  return MakeTable(settings, file_name);
                });
}

}  // namespace vaz::components
