/*
 * Carries out operations on a relation named by its handle: reading its name, indexes, checks and
 * links, building and deleting indexes, and restructuring the table. The public functions go
 * through RelationOp or TableOp, which hand DispatchRelation one lambda for a local session and
 * one that calls the same operation on a remote session, with the codes for an engine failure and
 * an invalid handle. Local work runs on the relation itself or on the session's catalog, whose
 * link model ParentLink reads. Two pieces of state are switched for the length of a call and put
 * back: the thread's progress function and the model's primary relation.
 */
#include "engine/components/relation_operations.h"

#include <algorithm>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/field_spec_columns.h"
#include "engine/components/handle_dispatch.h"
#include "engine/components/remote_session.h"
#include "engine/components/session_operations.h"
#include "engine/catalog/adl_model.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// Copies at most max_chars units and never more than N - 1, so the array ends in at least one zero
// whatever limit the caller names. With max_chars 40, a text of 50 units leaves its first 40 in an
// array that has room for them.
template <size_t N>
void CopyCut(char16_t (&dest)[N], std::u16string_view text, size_t max_chars = N - 1) {
  const size_t n = std::min({text.size(), max_chars, N - 1});
  // The whole rest of the array is zeroed, not just one unit, so nothing of the caller's former
  // content stays behind a shorter text.
  std::fill(std::copy_n(text.begin(), n, dest), std::end(dest), u'\0');
}

// The progress function of the current index build: the storage's reports
// reach the caller's function; its break answer cannot stop the build.
thread_local TVazProgressFunc g_progress = nullptr;
// A plain function without a context argument, so the caller's function has to come from
// g_progress. That variable exists once per thread: a report made on another thread finds that
// thread's own value, null unless a scope is open there.
void ForwardProgress(int32_t achieved, int32_t total) {
  if (g_progress != nullptr) g_progress(achieved, total);
}
// Sets the thread's progress function for the life of the object and puts the former one back on
// every way out of the block, so scopes can nest. Copying is ruled out because a second destructor
// would restore the saved value again at a later time.
class TProgressScope {
 public:
  explicit TProgressScope(TVazProgressFunc progress) : FSaved(g_progress) { g_progress = progress; }
  ~TProgressScope() { g_progress = FSaved; }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;
  // Gives the storage a null pointer when the caller passed no function, so the build is told that
  // nobody listens. The answer follows g_progress, so it has to be asked while this scope is the
  // innermost one.
  vaz::TVazProgressFunc Function() const { return g_progress != nullptr ? &ForwardProgress : nullptr; }

 private:
  // The function that was current before this scope, null when there was none.
  TVazProgressFunc FSaved;
};

// The relation family's dispatch.
template <typename R = int16_t, typename Local, typename Remote>
R RelationOp(int16_t rltn_hdl, R engine_failure, Local&& local, Remote&& remote,
             R invalid = Code(vrcInvalidRelationHandle)) {
  // R is named explicitly, so the local lambda is converted to it at one place. That is what lets
  // the record count travel as 32 bits while the other operations answer in 16.
  return DispatchRelation<R>(
      rltn_hdl, engine_failure,
      [&](IVazLocalSession& session, TVazRelation& relation) -> R { return local(session, relation); },
      std::forward<Remote>(remote), invalid);
}

// The same for operations on physical tables only.
template <typename R = int16_t, typename Local, typename Remote>
R TableOp(int16_t rltn_hdl, R engine_failure, Local&& local, Remote&& remote) {
  return RelationOp<R>(
      rltn_hdl, engine_failure,
      [&](IVazLocalSession&, TVazRelation& relation) -> R {
        // A relation that is not a base table gets the same code as an invalid handle, although
        // its handle is good. The cast happens on the local path; a remote session receives the
        // handle and judges it itself.
        auto* table = dynamic_cast<TVazBaseTable*>(&relation);
        if (table == nullptr) return Code(vrcInvalidRelationHandle);
        return local(*table);
      },
      std::forward<Remote>(remote));
}

// Engine message 50: an unknown identifier (the name as argument).
constexpr int16_t kMsgUnknownIdentifier = 50;
// Engine message 117: not possible at the table's level (table, what).
constexpr int16_t kMsgNotAtThisLevel = 117;
// Engine message 175: the table is still accessed by this session (name).
constexpr int16_t kMsgTableInUse = 175;

// Whether a cursor of the catalog reads the relation through the catalog's
// default accessor of it: a filter of a cursor on the relation, and a link
// of a cursor on it or of one whose master stands on it, are prepared on
// that accessor, which restructuring the relation makes anew.
bool ReadThroughDefaultAccessor(const TVazCatalog& catalog, TVazRltnIdx rltn_idx) {
  // Walks the table handles from 1 up to and including kMaxLocalTableHdl. Unused handles give null
  // and are passed over, as are cursors of other catalogs, which are told apart by the catalog's
  // address.
  for (int16_t table_hdl = 1; table_hdl <= kMaxLocalTableHdl; ++table_hdl) {
    const TVazCursor* cursor = GetTableCursor(table_hdl);
    if (cursor == nullptr || &cursor->Catalog() != &catalog) continue;
    const TVazCursor* master = cursor->ParentTableHdl() > 0 ? GetTableCursor(cursor->ParentTableHdl()) : nullptr;
    // The master is tested before the cursor's own relation, because a detail cursor usually
    // stands on a different relation. Behind the next test such a cursor would be skipped and its
    // link missed.
    if (master != nullptr && master->RltnIdx() == rltn_idx) return true;
    if (cursor->RltnIdx() != rltn_idx) continue;
    // An open cursor on the relation does not count by itself. It must have a user filter, an
    // active filter or a master; a plain cursor lets the restructuring go on.
    if (cursor->UserFilterKind() != tfkNone || cursor->ActiveFilterKind() != tfkNone || cursor->ParentTableHdl() > 0)
      return true;
  }
  return false;
}

// The text of a fixed UTF-16 array up to its first zero unit.
template <size_t N>
std::u16string FromFixed(const char16_t (&text)[N]) {
  // When the array holds no zero unit, find returns its end and the whole array becomes the text,
  // so a completely filled field is read without running past it.
  return std::u16string(text, std::find(text, text + N, u'\0'));
}

// The relation columns (type 12) of a relation with their column definitions.
template <typename F>
void ForEachRelationColumn(TVazRelation& relation, F&& f) {
  // Column numbers start at 1 and include ColumnCount(). The cast also passes over a null
  // definition and definitions of another class, so f can rely on the link fields of
  // TVazAdlColumnDef.
  for (int16_t field_no = 1; field_no <= relation.ColumnCount(); ++field_no) {
    auto* column = dynamic_cast<TVazAdlColumnDef*>(relation.GetColumnDef(field_no));
    if (column != nullptr && column->ColumnType() == ctRelation) f(*column);
  }
}

// A file name without its extension.
std::u16string_view StripExtension(std::u16string_view name) {
  // The result is a view into the argument, so the string behind it must outlive it.
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u"/\\");
  // A dot counts only when it stands after the last slash. In "a.b/c" the dot is at 1 and the
  // slash at 3, so the name stays whole; "words.dat" becomes "words".
  return dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash) ? name
                                                                                                  : name.substr(0, dot);
}

// The name of the relation column of `relation` whose relation table is
// `rel_table`; empty when it has none.
std::u16string RelationColumnFor(TVazRelation& relation, TVazRelation& rel_table) {
  // The stripped view is copied into a string, which keeps the name valid through the loop even if
  // Name() returns a temporary.
  const std::u16string table_name(StripExtension(rel_table.Name()));
  for (int16_t field_no = 1; field_no <= relation.ColumnCount(); ++field_no) {
    if (relation.GetDataType(field_no) != ctRelation) continue;
    const std::u16string name = relation.GetFieldName(field_no);
    // The column is found by working out which file its relation table would have and comparing
    // that with the table's name, both without extension and by collation rather than unit by
    // unit. The first matching column wins.
    if (CollateCompareText(StripExtension(relation.CalcRelTableFileName(name)), table_name) == 0) return name;
  }
  return {};
}

// The parent of relation rltn_idx in the catalog's link model with the
// columns of both sides: its relation handle, 0 without a parent.
int16_t ParentLink(TVazCatalog& catalog, TVazRltnIdx rltn_idx, std::u16string& parent_fields,
                   std::u16string& child_fields, int32_t parent_max_len, int32_t child_max_len) {
  TVazAdlModel& model = catalog.AdlModel();
  TVazRltnIdx parent = model.GetParentRltnIdx(rltn_idx);
  // Relation indexes start at 1, so anything lower means that the model knows no parent. The
  // caller's texts are left as they were.
  if (parent < 1) return 0;
  std::u16string parent_text, child_text;
  TVazRelation* rel_table = catalog.GetRelation(parent);
  // A relation table is normally stepped over as the middle of an n:m link. When it is the model's
  // primary relation, it is itself the master asked for, and the link to it is treated like a
  // direct one.
  if (rel_table != nullptr && rel_table->IsRelFile && parent != model.PrimaryRltnIdx()) {
    // An n:m link through a relation table: its first column links to one
    // side, its own parent is the other side.
    const TVazRltnIdx real_parent = model.GetParentRltnIdx(parent);
    if (real_parent < 1) return 0;
    const auto* first =
        rel_table->ColumnCount() >= 1 ? dynamic_cast<TVazAdlColumnDef*>(rel_table->GetColumnDef(1)) : nullptr;
    // The first column of the relation table tells which side owns the relation column. If it
    // links to the child, the column is looked up there and only child_text is filled; otherwise
    // the far side is searched and only parent_text is filled. The text of the other side stays
    // empty.
    if (first != nullptr && first->LinkedRltnIdx == rltn_idx) {
      if (TVazRelation* relation = catalog.GetRelation(rltn_idx)) child_text = RelationColumnFor(*relation, *rel_table);
    } else if (TVazRelation* relation = catalog.GetRelation(real_parent)) {
      parent_text = RelationColumnFor(*relation, *rel_table);
    }
    // From here on the parent is the far side of the n:m link, so the handle returned does not
    // name the relation table in between.
    parent = real_parent;
  } else {
    // On a direct link both texts come from the model: the index description of the child and the
    // one of the parent that belong to this pair.
    model.GetChildIndexDesc(rltn_idx, parent, child_text);
    model.GetParentIndexDesc(rltn_idx, parent, parent_text);
  }
  // Both lengths are checked before either output is written, so a text that is too long changes
  // nothing for the caller. A field list is refused here rather than cut, since a shortened list
  // would describe a different link. The 64-bit comparison makes a negative limit refuse even an
  // empty text.
  if (static_cast<int64_t>(child_text.size()) > child_max_len ||
      static_cast<int64_t>(parent_text.size()) > parent_max_len)
    return Code(vrcBufferTooSmall);
  parent_fields = std::move(parent_text);
  child_fields = std::move(child_text);
  return catalog.CalcRltnHdl(parent);
}

}  // namespace

// The full name or the short one is chosen by full_name, and the chosen one is cut to text_len. A
// cut is not reported: the result is 0 either way.
int16_t VazRltnGetName(int16_t rltn_hdl, std::u16string& name, int32_t text_len, bool full_name) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        name = CutText(full_name ? relation.FullName() : relation.Name(), text_len);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetName(rltn_hdl, name, text_len, full_name); });
}

// Works on base tables only. The texts are cut to the lengths given here, 255 units for the file
// name and 40 for the language, and the rest of each array is zeroed. EncryptionMethod is reported
// in the form VazRltnRestructure accepts back.
int16_t VazRltnGetTableInfo(int16_t rltn_hdl, TVazTableInfo& table_info) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        CopyCut(table_info.FileName, table.FileName(), 255);
        table_info.Level = table.Level();
        CopyCut(table_info.Language, table.GetCollationName(), 40);
        table_info.EncryptionMethod = table.EncryptionMethod();
        table_info.Capacity = table.GetCapacity();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetTableInfo(rltn_hdl, table_info); });
}

// A negative count is raised to 0, so that it cannot be taken for an error code, which shares this
// return value. An invalid handle is reported with the table handle's code, unlike in most
// functions here.
int32_t VazRltnRecordCount(int16_t rltn_hdl) {
  return RelationOp<int32_t>(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) { return std::max(relation.RecordCount(), 0); },
      [&](IVazRemoteSession& remote) { return remote.VazRltnRecordCount(rltn_hdl); },
      Code(vrcInvalidTableHandle));
}

// Any non-zero answer of the relation becomes vrcEngineException, the same code that an engine
// failure gives, so the caller cannot tell the two apart. An invalid handle is reported as an
// invalid session handle.
int16_t VazRltnActivateEditLocks(int16_t rltn_hdl, bool value) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineException),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        return relation.ActivateEditLocks(value) != 0 ? Code(vrcEngineException) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnActivateEditLocks(rltn_hdl, value); },
      Code(vrcInvalidSessionHandle));
}

// The relation is closed through its catalog, by relation index, and not through the relation
// object. A negative answer of the catalog and an engine failure both come back as
// vrcCannotDeleteTable.
int16_t VazRltnClose(int16_t rltn_hdl) {
  return RelationOp(
      rltn_hdl, Code(vrcCannotDeleteTable),
      [&](IVazLocalSession& session, TVazRelation&) -> int16_t {
        auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
        if (catalog == nullptr) return Code(vrcInvalidRelationHandle);
        return catalog->TryCloseRelation(TVazCatalog::GetRltnIdx(rltn_hdl), true, true) < 0
                   ? Code(vrcCannotDeleteTable)
                   : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnClose(rltn_hdl); });
}

// Recalculation is available on a local session only. A remote session is not asked; the call
// returns what NotYetImplemented() gives.
int16_t VazRltnRecalcAutoInc(int16_t rltn_hdl) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        table.RecalcAutoInc();
        return 0;
      },
      [](IVazRemoteSession&) { return IVazRemoteSession::NotYetImplemented(); });
}

int16_t VazRltnGetRelationTableName(int16_t rltn_hdl, const std::u16string& field_name, std::u16string& table_name,
                                    int32_t max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        table_name = CutText(relation.CalcRelTableFileName(field_name), max_len);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnGetRelationTableName(rltn_hdl, field_name, table_name, max_len);
      });
}

int16_t VazRltnGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        std::u16string text;
        for (int16_t index_no = relation.FirstIndexNo(); index_no <= relation.LastIndexNo(); ++index_no) {
          // The first number of a relation may lie below 0. Those entries are left out of the
          // list, as are numbers without an index file.
          if (index_no < 0) continue;
          TVazIndexFile* file = relation.GetIndexFile(index_no);
          if (file == nullptr) continue;
          // The comma is written before a name and only when the text already has one, so skipped
          // numbers leave no empty entries. With files "A" and "B" and a gap between them the list
          // is "A,B".
          if (!text.empty()) text += u',';
          text += file->Name();
        }
        names = CutText(text, max_len);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetIndexNames(rltn_hdl, names, max_len); });
}

// A successful result also tells the kind of index: 2 for the primary key, 1 for another unique
// index, 0 for one that allows duplicates. Callers must therefore not test for 0 to see whether
// the call worked.
int16_t VazRltnGetIndexDesc(int16_t rltn_hdl, const std::u16string& name, std::u16string& desc, int32_t max_len,
                            bool readable, bool include_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        const int16_t index_no = relation.GetIndexNo(name);
        if (index_no < 0) return Code(vrcIndexDoesNotExist);
        // The index has to be open before its specification is read. An index that exists but
        // cannot be opened gets a code of its own, apart from an unknown name.
        if (!relation.CheckIndexOpen(index_no, true)) return Code(vrcIndexNotAvailable);
        desc = CutText(relation.GetIndexSpecification(index_no, readable, false, include_len ? 1 : 0, false),
                       max_len);
        TVazIndexFile* file = relation.GetIndexFile(index_no);
        // The primary key is tested before uniqueness, so it gives 2 even when the index file also
        // reports itself as unique.
        if (file != nullptr && file->IsPrimaryKey()) return 2;
        return file != nullptr && file->Unique() ? 1 : 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnGetIndexDesc(rltn_hdl, name, desc, max_len, readable, include_len);
      });
}

int16_t VazRltnGetRealIndexName(int16_t rltn_hdl, const std::u16string& index_name, std::u16string& real_name,
                                int32_t max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        const std::u16string real = relation.GetRealIndexName(index_name);
        real_name = CutText(real, max_len);
        // Existence is judged by the uncut name. A real name that a small max_len shortens to
        // nothing still counts as found.
        return real.empty() ? Code(vrcIndexDoesNotExist) : 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnGetRealIndexName(rltn_hdl, index_name, real_name, max_len);
      });
}

// The scope lives until the build returns, so the storage's reports reach prog_fun throughout. A
// remote session is given neither the capacity nor the progress function.
int16_t VazRltnCreateIndex(int16_t rltn_hdl, const std::u16string& name, const std::u16string& desc,
                           bool must_be_unique, int32_t capacity, TVazProgressFunc prog_fun) {
  return TableOp(
      rltn_hdl, Code(vrcInvalidIndexDefinition),
      [&](TVazBaseTable& table) -> int16_t {
        TProgressScope progress(prog_fun);
        return table.CreateUserIndex(name, desc, must_be_unique, capacity, progress.Function()) < 0
                   ? Code(vrcInvalidIndexDefinition)
                   : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnCreateIndex(rltn_hdl, name, desc, must_be_unique); });
}

int16_t VazRltnDeleteIndex(int16_t rltn_hdl, const std::u16string& name) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        const int16_t index_no = table.GetIndexNo(name);
        if (index_no < 0) {
          // A missing index is answered by the return code alone, so the last error is cleared
          // first. Services() can be null, in which case there is nothing to clear.
          if (table.Services() != nullptr) table.Services()->ClearLastError();
          return Code(vrcIndexDoesNotExist);
        }
        return table.DeleteIndex(index_no) != 0 ? Code(vrcCannotDeleteIndex) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnDeleteIndex(rltn_hdl, name); });
}

int16_t VazRltnRefreshIndex(int16_t rltn_hdl, const std::u16string& index_name, TVazProgressFunc prog_fun) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        TProgressScope progress(prog_fun);
        // With a name, that index alone is built again. An empty name means all indexes of the
        // table and, after them, those of the relation tables its relation columns link to.
        if (!index_name.empty()) {
          const int16_t index_no = table.GetIndexNo(index_name);
          if (index_no < 0) return Code(vrcIndexDoesNotExist);
          return table.ErzeugeIndexFile(index_no, 0, progress.Function(), true) < 0 ? Code(vrcEngineError) : 0;
        }
        int16_t result = table.RegenIndex(progress.Function()) < 0 ? Code(vrcEngineError) : 0;
        // When the table's own indexes fail, the relation tables are not touched.
        if (result < 0) return result;
        for (int16_t field_no = 1; field_no <= table.ColumnCount(); ++field_no) {
          auto* column = dynamic_cast<TVazAdlColumnDef*>(table.GetColumnDef(field_no));
          if (column == nullptr || column->ColumnType() != ctRelation || column->LinkedRltnIdx <= 0) continue;
          // The column holds only a relation index, which has a meaning within one session. The
          // session handle taken from rltn_hdl turns it into the relation.
          auto* rel_table = dynamic_cast<TVazBaseTable*>(
              RelationList()->GetSessionRelation(GetSessionHandle(rltn_hdl), column->LinkedRltnIdx));
          // A relation table that is missing, is no base table or fails to rebuild marks the
          // result as failed, but the loop goes on, so the remaining ones are still rebuilt.
          if (rel_table == nullptr || rel_table->RegenIndex(progress.Function()) < 0) result = Code(vrcEngineError);
        }
        return result;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnRefreshIndex(rltn_hdl, index_name); });
}

int16_t VazRltnRestructure(int16_t rltn_hdl, const TVazTableInfo& table_info, const std::u16string& new_key,
                           std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                           std::span<const TVazCheckSpec> checks,
                           std::span<const TVazIntegrityRuleSpec> integrity_rules, TVazProgressFunc prog_fun) {
  return RelationOp(
      rltn_hdl, Code(vrcRestructureFailed),
      [&](IVazLocalSession& session, TVazRelation& relation) -> int16_t {
        TVazServices& services = *session.Services();
        auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
        // This test stands before any work, because a cursor's filter or link would be left on an
        // accessor that the restructuring replaces. The caller has to drop the filter or link, or
        // close the cursor, and try again.
        if (catalog != nullptr && ReadThroughDefaultAccessor(*catalog, TVazCatalog::GetRltnIdx(rltn_hdl))) {
          services.SetLastError(kMsgTableInUse, relation.StdName());
          return Code(vrcRestructureFailed);
        }
        const std::u16string file_name = BufferText(table_info.FileName);
        // Keys, checks and integrity rules are refused for a table whose present level is 3 or
        // lower, before a definition is built. The level tested is the one the table has now, not
        // the one asked for in table_info.
        if (relation.Level() <= 3 && (!keys.empty() || !checks.empty() || !integrity_rules.empty())) {
          services.SetLastError(kMsgNotAtThisLevel, FormatArgs{file_name, u"Checks"});
          return Code(vrcRestructureFailed);
        }
        const std::u16string language = BufferText(table_info.Language);
        TVazTableDefinition definition;
        if (!BuildTableDefinition(table_info.Level, language, services, fields, keys, checks, integrity_rules,
                                  relation.Level(), definition))
          return Code(vrcRestructureFailed);
        auto transfer = std::make_unique<TVazTransferVector>();
        // Pairs each kept column's old number with its new place, counted from 1. A field whose No
        // is 0 or less is new and has no source. Fields with No 3, 0 and 1 give the pairs 3 to 1
        // and 1 to 3, with Size 2; the old column 2 is in no pair. The loop also ends when the
        // vector is full.
        for (size_t i = 0; i < fields.size() && transfer->Size < kTransferVectorPairs; ++i) {
          if (fields[i].No <= 0) continue;
          transfer->Source[transfer->Size] = fields[i].No;
          transfer->Target[transfer->Size] = static_cast<int16_t>(i + 1);
          ++transfer->Size;
        }
        TVazCopyProgressFunc progress;
        // Here the caller's answer is passed on to the copy, unlike in ForwardProgress. Without a
        // function, progress stays empty. The pointer is captured by value, so the callback does
        // not depend on the parameter.
        if (prog_fun != nullptr) progress = [prog_fun](int32_t done, int32_t total) { return prog_fun(done, total); };
        auto* table = dynamic_cast<TVazBaseTable*>(&relation);
        if (catalog == nullptr || table == nullptr) return Code(vrcRestructureFailed);
        // The table info names the method as the interface does (the one
        // VazRltnGetTableInfo reports); the default keeps the table's own.
        auto method = static_cast<TVazEncryptionMethod>(table_info.EncryptionMethod);
        // A value above temRijndael is treated like the default, so a number outside the known
        // methods keeps the table's present encryption instead of reaching AlterTable.
        if (method == temDefault || method > temRijndael) method = table->EncryptionMethod();
        const int16_t result = catalog->AlterTable(
            TVazCatalog::GetRltnIdx(rltn_hdl), language, method, new_key,
            table_info.Level, table_info.Capacity, definition.Columns, definition.KeysOrNil(),
            definition.ChecksOrNil(), definition.ForeignKeysOrNil(), *transfer, progress);
        return result < 0 ? Code(vrcRestructureFailed) : 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnRestructure(rltn_hdl, table_info, new_key, fields, keys, checks, integrity_rules);
      });
}

int16_t VazRltnGetCheckCount(int16_t rltn_hdl) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) { return static_cast<int16_t>(relation.ConstraintCount()); },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetCheckCount(rltn_hdl); });
}

int16_t VazRltnGetCheckSpec(int16_t rltn_hdl, int16_t index, TVazCheckSpec& check_spec) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        // Checks are numbered from 0 here, up to ConstraintCount() - 1, whereas
        // VazRltnGetIntegrityRuleSpec counts from 1.
        if (index < 0 || index >= relation.ConstraintCount()) return Code(vrcIndexDoesNotExist);
        const TVazCheckDef* check = relation.GetConstraint(index);
        CopyCut(check_spec.Name, check->Name(), 40);
        // A check without a condition gives an empty text. Otherwise the condition is written out
        // again for the relation's level.
        const std::u16string condition =
            check->Condition() != nullptr ? TVazServices::GetConditionDef(*check->Condition(), relation.Level())
                                          : std::u16string();
        CopyCut(check_spec.SearchCondition, condition, 255);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetCheckSpec(rltn_hdl, index, check_spec); });
}

int16_t VazRltnGetIntegrityRuleCount(int16_t rltn_hdl) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) { return static_cast<int16_t>(relation.IntegrityRuleCount()); },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetIntegrityRuleCount(rltn_hdl); });
}

int16_t VazRltnGetIntegrityRuleSpec(int16_t rltn_hdl, int16_t index, TVazIntegrityRuleSpec& rule_spec) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        // Rules are numbered from 1 for the caller and from 0 in the relation, hence the index - 1
        // below. With three rules, 1 to 3 are valid and read the entries 0 to 2.
        if (index < 1 || index > relation.IntegrityRuleCount()) return Code(vrcUnknownColumn);
        const TVazForeignKeyDef* rule = relation.GetIntegrityRule(index - 1);
        CopyCut(rule_spec.Name, rule->Name(), 40);
        CopyCut(rule_spec.MasterTable, rule->ParentTableName(), 44);
        CopyCut(rule_spec.MasterIndexSpec, rule->ParentColumnNamesStr(), 255);
        CopyCut(rule_spec.IndexSpec, rule->ColumnNamesStr(), 255);
        rule_spec.InsertAction = rule->UpdateAction();
        rule_spec.UpdateAction = rule->UpdateAction();
        rule_spec.DeleteAction = rule->DeleteAction();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetIntegrityRuleSpec(rltn_hdl, index, rule_spec); });
}

// ---- full-text indexes -----------------------------------------------------------------------

int16_t VazRltnGetFullTextIndexCount(int16_t rltn_hdl) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [](TVazBaseTable& table) { return static_cast<int16_t>(table.FullTextIndexCount()); },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetFullTextIndexCount(rltn_hdl); });
}

int16_t VazRltnGetFulltextIndexSpec(int16_t rltn_hdl, int16_t index_no, TVazFullTextIndexSpec& spec) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        // Full-text indexes count from 1. A number outside the range is an index that does not
        // exist; one inside it that yields no object is an index that is not available.
        if (index_no < 1 || index_no > table.FullTextIndexCount()) return Code(vrcIndexDoesNotExist);
        TVazFulltextIndex* index = table.GetFullTextIndex(index_no);
        if (index == nullptr) return Code(vrcIndexNotAvailable);
        CopyCut(spec.Name, index->Name(), 40);
        // The name is copied before this test, so the caller still learns which index it is when
        // it cannot be opened. The field names, dictionary and separators are read only once the
        // index is open.
        if (!table.CheckFullTextIndexOpen(index_no)) return Code(vrcIndexNotAvailable);
        CopyCut(spec.Fields, index->FieldNames(), 1023);
        CopyCut(spec.Dictionary, index->DictionaryName(), 40);
        CopyCut(spec.Separators, index->Separators(), 1023);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnGetFulltextIndexSpec(rltn_hdl, index_no, spec); });
}

// Builds the kind of full-text index that is made of tables: a relation column of this relation, a
// separate table of words named by IndexTable, and the relation table that joins the two.
// VazRltnCreateFullTextIndex2 instead builds an index that the table holds under a name.
int16_t VazRltnCreateFullTextIndex(int16_t rltn_hdl, TVazFullTextDefinition& definition, TVazProgressFunc progress) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession& session, TVazRelation& relation) -> int16_t {
        auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
        if (catalog == nullptr) return Code(vrcInvalidRelationHandle);
        const int16_t sess_hdl = GetSessionHandle(rltn_hdl);
        const int16_t index_hdl = VazSessFindRltnHdl(sess_hdl, FromFixed(definition.IndexTable));
        // The index table is looked up in the session of rltn_hdl and must itself be local,
        // because its handle is turned into an index of this session's catalog.
        if (index_hdl <= 0 || GetRelationKind(index_hdl) != THandleKind::hkLocal) return Code(vrcInvalidRelationHandle);
        const TVazRltnIdx index_idx = TVazCatalog::GetRltnIdx(index_hdl);
        const std::u16string column_name = FromFixed(definition.Relation);
        const int16_t field_no = relation.FindColumn(column_name, true);
        auto* column = field_no > 0 ? dynamic_cast<TVazAdlColumnDef*>(relation.GetColumnDef(field_no)) : nullptr;
        // The column must exist, be a relation column and point to exactly the index table given.
        // Otherwise the last error names the column and nothing is built.
        if (column == nullptr || column->ColumnType() != ctRelation || column->RelatedRltnIdx != index_idx) {
          session.Services()->SetLastError(kMsgUnknownIdentifier, column_name);
          return Code(vrcUnknownColumn);
        }
        if (catalog->GetRelation(column->LinkedRltnIdx) == nullptr) return Code(vrcInvalidRelationHandle);
        // The column names arrive each closed by a zero unit.
        std::u16string fields(definition.FieldList, std::size(definition.FieldList));
        // Two zero units in a row close the list. The units A, 0, B, 0, 0 have that pair at 3, so
        // 5 units are kept; they become "A,B,," and without the last two "A,B". An empty list has
        // the pair at 0 and ends up empty.
        const size_t end = fields.find(std::u16string(2, u'\0'));
        fields.resize(end == std::u16string::npos ? fields.size() : end + 2);
        std::replace(fields.begin(), fields.end(), u'\0', u',');
        fields.resize(fields.size() >= 2 ? fields.size() - 2 : 0);
        // A mask field that is not found becomes 0. Without the lower bound, a negative answer
        // would turn into a large column number in the cast to uint16_t below.
        const int16_t mask_field_no = std::max<int16_t>(relation.FindColumn(FromFixed(definition.MaskField), true), 0);
        // Packs the options into bits. The bit 2 is set when IncludeNewWords is off, the reverse
        // of the others. An existing index table, no new words and HTML scanning give 1 + 2 + 8 =
        // 11.
        uint16_t mode = 0;
        if (definition.UseExistingIndexTable) mode |= 1;
        if (!definition.IncludeNewWords) mode |= 2;
        if (definition.MinimalMode) mode |= 4;
        if (definition.ScanHtml) mode |= 8;
        if (definition.ScanRTF) mode |= 16;
        TProgressScope scope(progress);
        const int16_t result = catalog->CreateFullTextIndex(
            TVazCatalog::GetRltnIdx(rltn_hdl), column_name, fields, FromFixed(definition.ExtendedCharSet),
            static_cast<uint16_t>(mask_field_no), definition.MaxReference, FromFixed(definition.ContraIndex), mode,
            definition.WorkStep, scope.Function(), definition.SizeOfRelTable, definition.SizeOfIndexTable,
            definition.RecordsRead);
        if (result < 0) return Code(vrcEngineError);
        // After a successful build the cursors that stand on the index table are sent to its first
        // record, since a position taken before the build need not fit the table's new content.
        for (int16_t hdl = 1; hdl <= kMaxLocalTableHdl; ++hdl) {
          TVazCursor* cursor = GetTableCursor(hdl);
          if (cursor != nullptr && cursor->DFNo() == index_hdl) cursor->First();
        }
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnCreateFullTextIndex(rltn_hdl, definition); });
}

// The progress function and its parameter go straight to the table, so no TProgressScope is
// needed, and the table's own result is returned unchanged. A remote session gets neither of the
// two.
int16_t VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name, const std::u16string& fields,
                                    const std::u16string& dictionary, const std::u16string& separators,
                                    TVazProgressFunc2 progress_func, void* progress_param) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) {
        return table.CreateFullTextIndex(name, fields, dictionary, separators, progress_func, progress_param);
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnCreateFullTextIndex2(rltn_hdl, name, fields, dictionary, separators);
      });
}

int16_t VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name,
                                    TVazProgressFunc2 progress_func, void* progress_param) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        const int16_t index_no = table.GetFullTextIndexNo(index_name);
        // Numbers of full-text indexes start at 1, so 0 also means that the name is unknown. For
        // ordinary indexes the same test is for less than 0.
        if (index_no < 1) return Code(vrcIndexDoesNotExist);
        table.RefreshFullTextIndex(index_no, progress_func, progress_param);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnRefreshFullTextIndex(rltn_hdl, index_name); });
}

// An unknown name and a failed deletion give different codes, so a caller that wants the index
// gone can accept the first and report the second.
int16_t VazRltnDeleteFulltextIndex(int16_t rltn_hdl, const std::u16string& index_name) {
  return TableOp(
      rltn_hdl, Code(vrcEngineError),
      [&](TVazBaseTable& table) -> int16_t {
        const int16_t index_no = table.GetFullTextIndexNo(index_name);
        if (index_no < 1) return Code(vrcIndexDoesNotExist);
        return table.DeleteFulltextIndex(index_no) < 0 ? Code(vrcCannotDeleteIndex) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnDeleteFulltextIndex(rltn_hdl, index_name); });
}

int16_t VazRltnFullTextIndexGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        std::u16string list;
        const int16_t sess_hdl = GetSessionHandle(rltn_hdl);
        ForEachRelationColumn(relation, [&](const TVazAdlColumnDef& column) {
          if (column.RelatedRltnIdx <= 0) return;
          // The keyword table's name is taken from the relation, so a table the session does not
          // yield is left out of the list. Two columns that share a keyword table list its name
          // twice.
          TVazRelation* keywords = RelationList()->GetSessionRelation(sess_hdl, column.RelatedRltnIdx);
          if (keywords == nullptr) return;
          list += keywords->Name();
          list += u'\0';
        });
        // One more zero unit closes the list after the one that closes the last name. Without any
        // full-text index the list is this single unit.
        list += u'\0';
        // After a cut the last unit is overwritten with zero, so the text kept is still closed.
        // The units A, B, 0, C, D, 0, 0 cut to 4 become A, B, 0, 0. A negative max_len sets no
        // limit.
        if (max_len >= 0 && list.size() > static_cast<size_t>(max_len)) {
          list.resize(static_cast<size_t>(max_len));
          if (!list.empty()) list.back() = u'\0';
        }
        names = list;
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazRltnFullTextIndexGetIndexNames(rltn_hdl, names, max_len); });
}

int16_t VazRltnFullTextIndexGetRelationNames(int16_t rltn_hdl, int16_t index_hdl, std::u16string& names,
                                             int32_t max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession&, TVazRelation& relation) -> int16_t {
        std::u16string list;
        const TVazRltnIdx index_idx = TVazCatalog::GetRltnIdx(index_hdl);
        // Lists this relation's columns that use the index table, each name closed by a zero unit.
        // Here no further unit closes the list, and without a matching column it is empty.
        ForEachRelationColumn(relation, [&](const TVazAdlColumnDef& column) {
          if (column.RelatedRltnIdx != index_idx) return;
          list += column.Name;
          list += u'\0';
        });
        if (max_len >= 0 && list.size() > static_cast<size_t>(max_len)) list.resize(static_cast<size_t>(max_len));
        names = list;
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnFullTextIndexGetRelationNames(rltn_hdl, index_hdl, names, max_len);
      });
}


// ---- links between relations ---------------------------------------------------------------

int16_t VazRltnGetParentRltn(int16_t rltn_hdl, std::u16string& parent_fields, std::u16string& child_fields,
                             int32_t parent_max_len, int32_t child_max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession& session, TVazRelation&) -> int16_t {
        auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
        if (catalog == nullptr) return Code(vrcInvalidRelationHandle);
        return ParentLink(*catalog, TVazCatalog::GetRltnIdx(rltn_hdl), parent_fields, child_fields, parent_max_len,
                          child_max_len);
      },
      [&](IVazRemoteSession& remote) {
        // The remote call takes each length directly after its text, while this function has both
        // texts first and then both lengths.
        return remote.VazRltnGetParentRltn(rltn_hdl, parent_fields, parent_max_len, child_fields, child_max_len);
      });
}

int16_t VazRltnGetMasterLink(int16_t rltn_hdl, int16_t master_rltn_hdl, std::u16string& parent_index_desc,
                             std::u16string& child_index_desc, int32_t parent_max_len, int32_t child_max_len) {
  return RelationOp(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession& session, TVazRelation&) -> int16_t {
        auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
        // The master must be a relation of the same catalog.
        if (catalog == nullptr || GetSessionHandle(master_rltn_hdl) != GetSessionHandle(rltn_hdl) ||
            RelationList()->GetRelation(master_rltn_hdl) == nullptr)
          return Code(vrcInvalidSessionHandle);
        TVazAdlModel& model = catalog->AdlModel();
        // ParentLink reads the parent as seen from the model's primary relation, so the master
        // asked about is made primary for this one query. The former one is kept because the model
        // belongs to the catalog and other callers use it too.
        const TVazRltnIdx saved_primary = model.PrimaryRltnIdx();
        int16_t result = model.SetPrimaryRltnIdx(TVazCatalog::GetRltnIdx(master_rltn_hdl));
        if (result >= 0) {
          result = ParentLink(*catalog, TVazCatalog::GetRltnIdx(rltn_hdl), parent_index_desc, child_index_desc,
                              parent_max_len, child_max_len);
          // The handle is replaced by a grade: 2 when the parent is the master itself, directly or
          // across a relation table, 1 when it is another relation, 0 when there is none. Error
          // codes pass unchanged. The comparison comes first, since the master's handle is
          // positive as well.
          if (result == master_rltn_hdl)
            result = 2;
          else if (result > 0)
            result = 1;
        }
        // Runs whether or not the switch succeeded, so an error code from the model or from
        // ParentLink does not leave the catalog with the wrong primary relation.
        model.SetPrimaryRltnIdx(saved_primary);
        return result;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazRltnGetMasterLink(rltn_hdl, master_rltn_hdl, parent_index_desc, parent_max_len,
                                           child_index_desc, child_max_len);
      },
      Code(vrcInvalidSessionHandle));
}

}  // namespace vaz::components
