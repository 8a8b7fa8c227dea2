// Object access to the open tables of a session from RuzurAZ code: a
// database object whose members are the catalog's relations, and cursor
// objects that walk a relation through an accessor of their own and offer
// its columns as members ("DB.Artikel.Begin", "DB.Artikel.AR := 1").
//
// A session has its own classes: the database class (id 2001) and one
// cursor class per open relation (id 2001 + relation index), kept by the
// session's name environment and reached by its context at run time. The
// process's library is not changed.
//
// Cursor objects live for one run of code: a column write starts an edit,
// which is posted before the cursor moves and when the run ends, and
// cancelled when the run fails; the cursors and their accessors are freed
// then, so no record stays locked and no table stays in use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

class TVazAccessor;
class TVazCatalog;
class TVazRelation;

inline constexpr uint16_t kRazFirstSessionClassId = 2001;
// Member ids of a cursor (the columns have their numbers).
inline constexpr uint16_t kRazCursorBegin = 100;
inline constexpr uint16_t kRazCursorNext = 101;
// The member of the database object for the first entry of its cursor
// list; the relation of index i is entry i - 1 in a session.
inline constexpr uint16_t kRazFirstCursorMemberId = 101;

class TRazCursorClass : public TRazClass {
 public:
  // "Cursor" / "Kursor" with the members Begin (100) and Next (101, a truth
  // value).
  TRazCursorClass();
  // The same with one member per column of the relation: its number as id,
  // its name, its data type as the result.
  explicit TRazCursorClass(const TVazRelation& relation);

  // A cursor object without accessor.
  TRazObject* CreateObject() const override;
};

class TRazCursorObject : public TRazObject {
 public:
  // The accessor is not owned.
  TRazCursorObject(const TRazClass* my_class, TVazAccessor* accessor);

  TVazAccessor* Accessor() const { return FAccessor; }

  // By the member's id, the result into the slot below the object: a
  // column's value; Begin (before the first record, the integer 0); Next
  // (true when it moved, false after the last record, engine error 9999
  // for any other failure). A pending edit is posted before the cursor
  // moves. Engine error 133 for a cursor without accessor.
  void ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) override;
  // A column: starts an edit unless one is going on, then puts the value
  // (the top cell) into the column. Engine error 9999 when either fails.
  void SetObjectProperty(TRazProcedure* member, TRazValueStack& arguments) override;

  // Posts a pending edit; engine error 9999 when that fails (the edit then
  // stays).
  void PostEdit();
  // Cancels a pending edit.
  void CancelEdit();

 private:
  TVazAccessor& RequireAccessor() const;

  TVazAccessor* FAccessor;  // not owned
};

class TRazDatabaseClass : public TRazClass {
 public:
  // Gives a relation index the class of its cursors (nil: none).
  using TCursorClassOf = std::function<const TRazClass*(TVazRltnIdx rltn_idx)>;

  // "Database" / "Datenbank", not default; one member per relation index
  // from 1 to the catalog's highest: named with the relation's standard name
  // (empty for an unused index), id 100 + the index, the relation's cursor
  // class as result.
  TRazDatabaseClass(TVazCatalog* catalog, const TCursorClassOf& cursor_class_of);

  TVazCatalog* Catalog() const { return FCatalog; }
  TRazObject* CreateObject() const override;

 private:
  TVazCatalog* FCatalog;  // not owned
};

class TRazDatabaseObject : public TRazObject {
 public:
  explicit TRazDatabaseObject(const TRazClass* my_class) : TRazObject(my_class) {}

  // Appends; the list does not own its cursors.
  void AddCursorObject(TRazCursorObject* cursor) { FCursors.push_back(cursor); }
  // Member id 101 + n answers the cursor at position n: the result slot
  // (below the object) is typed with the member's result class and
  // receives the cursor (none for a position without cursor).
  void ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) override;

 protected:
  // The cursor at the 0-based position; nil when none.
  virtual TRazCursorObject* CursorObject(int32_t position);

 private:
  std::vector<TRazCursorObject*> FCursors;  // not owned
};

// The database and cursor classes of one session, and the database and
// cursor objects of the code that runs in it.
class TRazSessionDatabase : public TObject {
 public:
  explicit TRazSessionDatabase(TVazCatalog* catalog);
  // Cancels the edits of cursors still open and frees everything.
  ~TRazSessionDatabase() override;
  TRazSessionDatabase(const TRazSessionDatabase&) = delete;
  TRazSessionDatabase& operator=(const TRazSessionDatabase&) = delete;

  TVazCatalog* Catalog() const { return FCatalog; }
  // The database class, made anew first when the catalog's relations have
  // changed since (classes made before stay alive, unused).
  const TRazDatabaseClass* DatabaseClass();
  // The session class with that id; nil when none.
  TRazClass* GetClass(uint16_t class_id) const;
  // The database object of the current classes.
  TRazObject* DatabaseObject();
  // The cursor of the relation for the running code, opened on first use
  // over an accessor of its own; nil when the relation is not open.
  TRazCursorObject* OpenCursor(TVazRltnIdx rltn_idx);
  int32_t OpenCursorCount() const;
  // The running code has ended: every cursor's edit is posted (cancelled
  // when `failed`) and the cursors are freed. When a post fails, the other
  // edits are cancelled and engine error 9999 follows.
  // A run that opened no cursor (a condition, as a rule) has nothing to
  // end.
  void EndRun(bool failed) {
    if (!FEnding && FAnyCursorOpened) EndCursors(failed);
  }

 private:
  void EndCursors(bool failed);
  struct TRelationClass {
    const TVazRelation* Relation = nullptr;
    std::u16string Name;
    int32_t ColumnCount = 0;
    std::unique_ptr<TRazCursorClass> CursorClass;
  };
  struct TOpenCursor {
    std::unique_ptr<TVazAccessor> Accessor;
    std::unique_ptr<TRazCursorObject> Cursor;
  };
  void Refresh();

  TVazCatalog* FCatalog;  // not owned
  std::array<TRelationClass, 255> FRelations;  // by relation index; 0 unused
  std::unique_ptr<TRazDatabaseClass> FDatabaseClass;
  std::unique_ptr<TRazDatabaseObject> FDatabaseObject;
  // Classes and objects made before the relations changed: cells of a run
  // may still refer to them.
  std::vector<std::unique_ptr<TRazClass>> FRetiredClasses;
  std::vector<std::unique_ptr<TRazObject>> FRetiredObjects;
  std::array<TOpenCursor, 255> FCursors;  // by relation index
  bool FAnyCursorOpened = false;          // since the last end of a run
  bool FEnding = false;
};

}  // namespace vaz
