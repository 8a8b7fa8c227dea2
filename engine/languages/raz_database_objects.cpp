/*
 * Lets RuzurAZ code read, write and walk a catalog's relations through numbered members. A
 * database member's id leads to a relation index, OpenCursor supplies that relation's cursor, and
 * the cursor's own member ids select a column or a move. Results go into the stack slot below the
 * object. The session object rebuilds its classes when the relations change, retiring the old
 * ones, while cursors are shared by the code of one run until EndRun posts or cancels their edits
 * and frees them.
 */
#include "engine/languages/raz_database_objects.h"

#include <exception>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

const TVazDataType* TruthType() { return TVazDataType::GetRuzurAZDataType(ctBoolean); }

// A failed accessor operation: its reason is the engine's last error.
void CheckAccessorResult(int32_t result) {
  // Only negative results are failures; zero and positive values pass.
  if (result < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
}

void AddMember(TRazClass& raz_class, uint16_t id, std::u16string name, const TVazDataType* result_type) {
  raz_class.AddProcedure(new TRazBuiltInProcedure(id, std::move(name), result_type, {}, u""));
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursors

TRazCursorClass::TRazCursorClass() : TRazClass(u"Cursor", u"Kursor", nullptr, false) {
  AddMember(*this, kRazCursorBegin, u"Begin", nullptr);
  AddMember(*this, kRazCursorNext, u"Next", TruthType());
}

// The delegated constructor adds Begin and Next first. The column number serves as member id,
// which lets ExecuteProcedure and SetObjectProperty use the id directly as the column to access.
TRazCursorClass::TRazCursorClass(const TVazRelation& relation) : TRazCursorClass() {
  for (int16_t column = 1; column <= relation.ColumnCount(); ++column)
    AddMember(*this, static_cast<uint16_t>(column), relation.GetFieldName(column),
              relation.GetColumnDef(column)->DataType);
}

TRazObject* TRazCursorClass::CreateObject() const { return new TRazCursorObject(this, nullptr); }

TRazCursorObject::TRazCursorObject(const TRazClass* my_class, TVazAccessor* accessor)
    : TRazObject(my_class), FAccessor(accessor) {}

TVazAccessor& TRazCursorObject::RequireAccessor() const {
  if (FAccessor == nullptr) throw EVazEngine(133);
  return *FAccessor;
}

void TRazCursorObject::PostEdit() {
  TVazAccessor& accessor = RequireAccessor();
  if (accessor.EditState() != esBrowse) CheckAccessorResult(accessor.Post());
}

// Unlike PostEdit, this accepts a cursor without accessor and does not check the outcome, so it
// can serve as cleanup after a failure.
void TRazCursorObject::CancelEdit() {
  if (FAccessor != nullptr && FAccessor->EditState() != esBrowse) FAccessor->Cancel();
}

void TRazCursorObject::ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) {
  TVazAccessor& accessor = RequireAccessor();
  const uint16_t id = raz_procedure->Id();
  if (id >= 1 && id <= accessor.Relation()->ColumnCount()) {
    const auto column = static_cast<int16_t>(id);
    const TVazDataType* type = accessor.GetDataType(column);
    // The object is the top cell (-1) and the result slot lies below it (-2). The slot must be
    // given the column's type before GetFieldValue can fill it.
    TVazDataValue* result = arguments.ReplaceEmptyStackItem(-2, type);
    CheckAccessorResult(accessor.GetFieldValue(3, column, *result, type));
    return;
  }
  switch (id) {
    case kRazCursorBegin: {
      PostEdit();
      accessor.ToBoT();
      // Begin is registered without a result type, so its slot is typed here as a 64-bit integer.
      const TVazDataType* type = TVazDataType::GetRuzurAZDataType(ctInt64);
      type->SetInteger(*arguments.ReplaceEmptyStackItem(-2, type), 0);
      break;
    }
    case kRazCursorNext: {
      PostEdit();
      const int16_t moved = accessor.Next();
      // 0 means moved and -19 means no further record; both give a normal result. Other negative
      // codes are passed to the check as they are, and a positive code is turned into -1, because
      // the check would let it through: 5 becomes -1 and throws.
      if (moved != 0 && moved != -19) CheckAccessorResult(moved < 0 ? moved : -1);
      const TVazDataType* type = raz_procedure->ResultType() ? raz_procedure->ResultType() : TruthType();
      type->SetInteger(*arguments.ReplaceEmptyStackItem(-2, type), moved == 0 ? 1 : 0);
      break;
    }
    default:
      break;
  }
}

void TRazCursorObject::SetObjectProperty(TRazProcedure* member, TRazValueStack& arguments) {
  TVazAccessor& accessor = RequireAccessor();
  const uint16_t id = member->Id();
  if (id < 1 || id > accessor.Relation()->ColumnCount()) return;
  // An edit already going on is continued, so assignments to several columns of one record gather
  // in a single edit until the next move or the end of the run posts it.
  if (accessor.EditState() == esBrowse) CheckAccessorResult(accessor.Edit());
  CheckAccessorResult(accessor.PutFieldValue(static_cast<int16_t>(id), *arguments.GetStackDataValue(-1),
                                             arguments.GetStackDataType(-1)));
}

// ---------------------------------------------------------------------------
// Databases

TRazDatabaseClass::TRazDatabaseClass(TVazCatalog* catalog, const TCursorClassOf& cursor_class_of)
    : TRazClass(u"Database", u"Datenbank", nullptr, false), FCatalog(catalog) {
  const TVazRltnIdx highest = catalog != nullptr ? catalog->MaxRltnIdx() : 0;
  // Unused indexes get a nameless member too, which keeps ids and indexes in step: index 3 has
  // member id 103 whether or not index 2 is in use. Without a catalog the loop adds nothing.
  for (TVazRltnIdx rltn_idx = 1; rltn_idx <= highest; ++rltn_idx) {
    TVazRelation* relation = HasRltnIdx(catalog->LegalFiles(), rltn_idx) ? catalog->GetRelation(rltn_idx) : nullptr;
    AddMember(*this, static_cast<uint16_t>(kRazFirstCursorMemberId + rltn_idx - 1),
              relation != nullptr ? relation->StdName() : std::u16string(),
              cursor_class_of ? cursor_class_of(rltn_idx) : nullptr);
  }
}

TRazObject* TRazDatabaseClass::CreateObject() const { return new TRazDatabaseObject(this); }

TRazCursorObject* TRazDatabaseObject::CursorObject(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(FCursors.size())) return nullptr;
  return FCursors[static_cast<size_t>(position)];
}

void TRazDatabaseObject::ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) {
  // Id 103 gives position 2, which the session's object maps to relation index 3. An id below 101
  // gives a negative position, for which CursorObject answers nil.
  TRazCursorObject* cursor = CursorObject(raz_procedure->Id() - kRazFirstCursorMemberId);
  const TVazDataType* type = raz_procedure->ResultType();
  // The cursor's own class stands in when the member names none. With neither, the result slot is
  // left as it was.
  if (type == nullptr && cursor != nullptr) type = cursor->MyClass();
  auto* raz_class = dynamic_cast<const TRazClass*>(type);
  if (raz_class == nullptr) return;
  raz_class->SetObject(*arguments.ReplaceEmptyStackItem(-2, raz_class), cursor);
}

// ---------------------------------------------------------------------------
// The session's classes and objects

namespace {

// The database object of a session: its cursors are opened on first use.
class TRazSessionDatabaseObject : public TRazDatabaseObject {
 public:
  TRazSessionDatabaseObject(const TRazClass* my_class, TRazSessionDatabase& session)
      : TRazDatabaseObject(my_class), FSession(session) {}

 protected:
  TRazCursorObject* CursorObject(int32_t position) override {
    return FSession.OpenCursor(static_cast<TVazRltnIdx>(position + 1));
  }

 private:
  TRazSessionDatabase& FSession;
};

}  // namespace

TRazSessionDatabase::TRazSessionDatabase(TVazCatalog* catalog) : FCatalog(catalog) {}

// Ending the run as failed cancels pending edits instead of posting them, so no post can run code
// or throw during destruction.
TRazSessionDatabase::~TRazSessionDatabase() { EndRun(true); }

void TRazSessionDatabase::Refresh() {
  // The first call builds the database class even when no relation is open.
  bool changed = FDatabaseClass == nullptr;
  for (TVazRltnIdx rltn_idx = 1; rltn_idx <= kMaxRltnIdx; ++rltn_idx) {
    TVazRelation* relation = FCatalog != nullptr && HasRltnIdx(FCatalog->LegalFiles(), rltn_idx)
                                 ? FCatalog->GetRelation(rltn_idx)
                                 : nullptr;
    TRelationClass& entry = FRelations[rltn_idx];
    // A slot is unchanged when it holds the same relation object with the same name and column
    // count, or was and still is empty.
    if (entry.Relation == relation && (relation == nullptr || (entry.Name == relation->StdName() &&
                                                               entry.ColumnCount == relation->ColumnCount())))
      continue;
    changed = true;
    if (entry.CursorClass) FRetiredClasses.push_back(std::move(entry.CursorClass));
    entry = TRelationClass{};
    if (relation == nullptr) continue;
    entry.Relation = relation;
    entry.Name = relation->StdName();
    entry.ColumnCount = relation->ColumnCount();
    entry.CursorClass = std::make_unique<TRazCursorClass>(*relation);
    // The id encodes the index, and GetClass reverses it: index 3 has id 2004, and 2004 leads back
    // to FRelations[3].
    entry.CursorClass->SetId(static_cast<uint16_t>(kRazFirstSessionClassId + rltn_idx));
  }
  if (!changed) return;
  // A single changed relation replaces the whole database class, because its members carry the
  // names and cursor classes of the relations. The database object is made again by the next
  // DatabaseObject call.
  if (FDatabaseClass) FRetiredClasses.push_back(std::move(FDatabaseClass));
  if (FDatabaseObject) FRetiredObjects.push_back(std::move(FDatabaseObject));
  // Must follow the loop: the constructor calls the function at once for each index and reads the
  // cursor classes just stored.
  FDatabaseClass = std::make_unique<TRazDatabaseClass>(
      FCatalog, [this](TVazRltnIdx rltn_idx) -> const TRazClass* { return FRelations[rltn_idx].CursorClass.get(); });
  FDatabaseClass->SetId(kRazFirstSessionClassId);
}

const TRazDatabaseClass* TRazSessionDatabase::DatabaseClass() {
  Refresh();
  return FDatabaseClass.get();
}

TRazClass* TRazSessionDatabase::GetClass(uint16_t class_id) const {
  if (class_id == kRazFirstSessionClassId) return FDatabaseClass.get();
  if (class_id > kRazFirstSessionClassId && class_id <= kRazFirstSessionClassId + kMaxRltnIdx)
    return FRelations[class_id - kRazFirstSessionClassId].CursorClass.get();
  return nullptr;
}

TRazObject* TRazSessionDatabase::DatabaseObject() {
  Refresh();
  if (!FDatabaseObject) FDatabaseObject = std::make_unique<TRazSessionDatabaseObject>(FDatabaseClass.get(), *this);
  return FDatabaseObject.get();
}

TRazCursorObject* TRazSessionDatabase::OpenCursor(TVazRltnIdx rltn_idx) {
  if (rltn_idx < 1 || rltn_idx > kMaxRltnIdx) return nullptr;
  TOpenCursor& open = FCursors[rltn_idx];
  // A relation has one cursor per run, so repeated uses of the same member share its position and
  // pending edit.
  if (open.Cursor) return open.Cursor.get();
  const TRazCursorClass* cursor_class = FRelations[rltn_idx].CursorClass.get();
  TVazRelation* relation = FCatalog != nullptr && HasRltnIdx(FCatalog->LegalFiles(), rltn_idx)
                               ? FCatalog->GetRelation(rltn_idx)
                               : nullptr;
  // The classes are not refreshed here, so the relation must still be the one its cursor class was
  // built from; otherwise the member ids might not fit its columns.
  if (cursor_class == nullptr || relation == nullptr || relation != FRelations[rltn_idx].Relation) return nullptr;
  open.Accessor = std::make_unique<TVazAccessor>(relation, TVazAccessorTag(u"Cursor"));
  open.Cursor = std::make_unique<TRazCursorObject>(cursor_class, open.Accessor.get());
  FAnyCursorOpened = true;
  return open.Cursor.get();
}

int32_t TRazSessionDatabase::OpenCursorCount() const {
  int32_t count = 0;
  for (const TOpenCursor& open : FCursors) count += open.Cursor ? 1 : 0;
  return count;
}

// Posts in index order until one post fails, then cancels the remaining edits, frees all the
// cursors it meets and rethrows that first error. With three cursors and a failure in the second,
// the first stays posted and the other two are cancelled.
void TRazSessionDatabase::EndCursors(bool failed) {
  // Posting may run code of its own (checks, calculated columns), which
  // ends a run of its own.
  FEnding = true;
  // Cleared before posting, so that a cursor opened by code run from a post sets it again and a
  // later EndRun still finds it. Meanwhile FEnding makes a nested EndRun return at once.
  FAnyCursorOpened = false;
  std::exception_ptr error;
  for (TOpenCursor& open : FCursors) {
    if (!open.Cursor) continue;
    if (!failed && !error) {
      try {
        open.Cursor->PostEdit();
      } catch (...) {
        error = std::current_exception();
      }
    }
    open.Cursor->CancelEdit();
    // The cursor holds a plain pointer to the accessor, so it goes first.
    open.Cursor.reset();
    open.Accessor.reset();
  }
  // Reset before rethrowing; left set, it would make every later EndRun do nothing.
  FEnding = false;
  if (error) std::rethrow_exception(error);
}

}  // namespace vaz
