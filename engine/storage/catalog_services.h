// What the storage calls back into the layers above it: the catalog of a
// database, the local session that owns it, and the record accessors that
// the full-text code edits its keyword tables through. The catalog layer
// implements these interfaces and installs them; the storage never sees its
// classes, and tests put fakes in their place.
//
// Results follow the engine's rule: 0 or positive is success, negative is a
// negated engine code already recorded as the session's last error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/services.h"
#include "engine/storage/session.h"

namespace vaz {

// The relation interface every open relation offers.
class TVazRelation;

// The record-state of an accessor.
enum TVazEditState : uint8_t { esBrowse = 0, esEdit = 1, esAppend = 2 };

// A positioned view on one relation. The accessor listens to its relation
// for changes from the time it is made until it is freed.
class IVazAccessor {
 public:
  virtual ~IVazAccessor() = default;

  // The relation the accessor works on.
  virtual TVazRelation* Relation() const = 0;
  virtual std::u16string GetTag() const = 0;
  virtual TVazEditState State() const = 0;

  // A new empty record (defaults filled) in the work buffer; 34 without the
  // insert right.
  virtual int16_t Append() = 0;
  // Locks the current record for editing (retrying until the services'
  // locking timeout) and copies it into the work buffer; 160 without the
  // modify right.
  virtual int16_t Edit() = 0;
  // Writes the work buffer back (replace or append) and returns to browsing;
  // 19 when the edited record is gone, -19 in any other state.
  virtual int16_t Post() = 0;
  // -1 before the first record, 0 only while no work record is pending,
  // 1 .. record count that record; anything else -19.
  virtual int16_t GotoRecord(int32_t rec_no) = 0;
  // The field (1-based) as text; memo and blob fields are read whole (1
  // when the text is not empty).
  virtual int16_t GetAsString(int16_t field_no, std::string& s) = 0;
  virtual int16_t GetAsString(int16_t field_no, std::u16string& s) = 0;
  // Into the work record buffer.
  virtual int16_t SetAsStringA(int16_t field_no, std::string_view s, bool undefined) = 0;
  virtual int16_t SetAsStringW(int16_t field_no, std::u16string_view s, bool undefined) = 0;
  virtual int32_t GetRecordId(int32_t& record_id) = 0;
  // The work buffer while the current record is edited or appended, else
  // the current record buffer (reloaded when stale).
  virtual const void* RecordPtr() = 0;
};

// The integrity handlers the catalog installs on every base table before it
// opens it. The referential check: 0 when the record's child key is all
// null or found in the parent index; 179 with the rule's name when not
// found; 6 when an index cannot be opened. The update and delete rules run
// before (before = true) and after a replace (new_rec_buffer the new record)
// or a delete (new_rec_buffer nil) so that other tables' foreign keys are
// served.
using TVazCheckReferentialIntegrityEvent =
    std::function<int16_t(TVazRelation* relation, const TVazForeignKeyDef* rule, const void* new_rec_buffer)>;
using TVazExecuteIntegrityRulesEvent = std::function<int16_t(TVazRelation* relation, const void* new_rec_buffer,
                                                             const void* orig_rec_buffer, bool before)>;

struct TVazIntegrityHandlers {
  TVazCheckReferentialIntegrityEvent OnCheckReferentialIntegrity;
  TVazExecuteIntegrityRulesEvent OnExecuteUpdateIntegrityRules;
  TVazExecuteIntegrityRulesEvent OnExecuteDeleteIntegrityRules;
  // Set by the catalog as well; the storage does not call it.
  TVazExecuteIntegrityRulesEvent OnExecuteInsertIntegrityRules;
};

// The catalog of one open database.
class IVazCatalog {
 public:
  virtual ~IVazCatalog() = default;

  // The first relation index (1 to 254) whose relation's table name
  // matches; 0 when none.
  virtual TVazRltnIdx FindRltnIdx(const std::u16string& relation_name) = 0;
  // The process-wide relation handle of a relation index of this session;
  // 0 or below comes back unchanged.
  virtual int16_t CalcRltnHdl(TVazRltnIdx rltn_idx) = 0;
  // The relation open at that index; nil for 0, negative or unused indexes.
  virtual TVazRelation* GetRelation(TVazRltnIdx rltn_idx) = 0;
  bool IsValidRltnIdx(TVazRltnIdx rltn_idx) { return GetRelation(rltn_idx) != nullptr; }
  // Opens a table into the lowest free index: above 0 the index, otherwise
  // 0 or a negative error (94 no index free, 35 open already).
  virtual TVazRltnIdx OpenTable(const std::u16string& storage_path, const std::u16string& key, uint16_t rights,
                                bool with_rel_tables, bool force, bool internal) = 0;
  // The index of the table when it is open, else OpenTable; above 0 is
  // success.
  virtual TVazRltnIdx TryOpenTable(const std::u16string& table_name, const std::u16string& key, uint16_t rights,
                                   bool with_rel_tables, bool must_be_writable) = 0;
  // A waiting read lock on every relation of the set in index order; on a
  // failure the locks taken so far are ended and the failure returned.
  virtual int16_t WaitReadFiles(const TVazRltnIdxSet& rltn_idxs) = 0;
  // Ends one read lock on each, stopping at the first error.
  virtual int16_t EndReadFiles(const TVazRltnIdxSet& rltn_idxs) = 0;
  // A record accessor on the relation, before its first record, owned by
  // the caller.
  virtual std::unique_ptr<IVazAccessor> CreateAccessor(TVazRelation* relation, const std::u16string& tag) = 0;
  // The handlers to install on a base table of this catalog.
  virtual TVazIntegrityHandlers IntegrityHandlers() = 0;
};

// What the storage needs of a session that runs the engine in this process.
// The local session derives from TVazSession as well and is found through
// the process-wide session list.
class IVazLocalSession {
 public:
  virtual ~IVazLocalSession() = default;
  // The catalog of its open database.
  virtual IVazCatalog* Catalog() = 0;
  virtual TVazServices* Services() = 0;
};

// The local session registered under a handle in the session list; engine
// error 49 when the handle names no session or a remote one.
IVazLocalSession& FindLocalSession(int16_t sess_hdl);

}  // namespace vaz
