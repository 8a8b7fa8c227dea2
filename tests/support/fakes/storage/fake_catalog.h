// Fakes of the catalog, the local session and the record accessor for the
// storage's tests. The catalog hands out the relations a test registers and
// records what it was asked; the accessor edits in-memory records of text
// fields with the states, rights and results of the real one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/catalog_services.h"

namespace testsupport {

class FakeAccessor : public vaz::IVazAccessor {
 public:
  using Row = std::vector<std::u16string>;

  // A table of field_count text fields shared with the test (and with
  // other accessors on it).
  FakeAccessor(vaz::TVazRelation* relation, std::u16string tag, std::shared_ptr<std::vector<Row>> rows,
               int16_t field_count);

  bool can_insert = true;
  bool can_modify = true;

  vaz::TVazRelation* Relation() const override { return relation_; }
  std::u16string GetTag() const override { return tag_; }
  vaz::TVazEditState State() const override { return state_; }
  int16_t Append() override;
  int16_t Edit() override;
  int16_t Post() override;
  int16_t GotoRecord(int32_t rec_no) override;
  int16_t GetAsString(int16_t field_no, std::string& s) override;
  int16_t GetAsString(int16_t field_no, std::u16string& s) override;
  int16_t SetAsStringA(int16_t field_no, std::string_view s, bool undefined) override;
  int16_t SetAsStringW(int16_t field_no, std::u16string_view s, bool undefined) override;
  int32_t GetRecordId(int32_t& record_id) override;
  const void* RecordPtr() override;

  int32_t current() const { return current_; }

 private:
  bool ValidField(int16_t field_no) const { return field_no >= 1 && field_no <= field_count_; }
  const Row* CurrentRow() const;

  vaz::TVazRelation* relation_;
  std::u16string tag_;
  std::shared_ptr<std::vector<Row>> rows_;
  int16_t field_count_;
  vaz::TVazEditState state_ = vaz::esBrowse;
  int32_t current_ = 0;  // 0 before the first record
  Row work_;
};

class FakeCatalog : public vaz::IVazCatalog {
 public:
  struct OpenCall {
    std::u16string path;
    std::u16string key;
    uint16_t rights;
    bool with_rel_tables;
  };

  // A relation at an index under a table name, with its records of text
  // fields for the accessors made on it.
  void AddRelation(vaz::TVazRltnIdx rltn_idx, const std::u16string& name, vaz::TVazRelation* relation,
                   int16_t field_count = 1);
  std::shared_ptr<std::vector<FakeAccessor::Row>> Rows(vaz::TVazRltnIdx rltn_idx);

  vaz::TVazRltnIdx FindRltnIdx(const std::u16string& relation_name) override;
  int16_t CalcRltnHdl(vaz::TVazRltnIdx rltn_idx) override;
  vaz::TVazRelation* GetRelation(vaz::TVazRltnIdx rltn_idx) override;
  // Records the call; the result is open_result (an index or an error).
  vaz::TVazRltnIdx OpenTable(const std::u16string& storage_path, const std::u16string& key, uint16_t rights,
                             bool with_rel_tables, bool force, bool internal) override;
  vaz::TVazRltnIdx TryOpenTable(const std::u16string& table_name, const std::u16string& key, uint16_t rights,
                                bool with_rel_tables, bool must_be_writable) override;
  // Count the read locks per relation; wait_result fails the call.
  int16_t WaitReadFiles(const vaz::TVazRltnIdxSet& rltn_idxs) override;
  int16_t EndReadFiles(const vaz::TVazRltnIdxSet& rltn_idxs) override;
  std::unique_ptr<vaz::IVazAccessor> CreateAccessor(vaz::TVazRelation* relation, const std::u16string& tag) override;
  vaz::TVazIntegrityHandlers IntegrityHandlers() override { return handlers; }

  int16_t session_hdl = 1;
  vaz::TVazRltnIdx open_result = 0;
  int16_t wait_result = 0;
  std::vector<OpenCall> open_calls;
  std::map<vaz::TVazRltnIdx, int32_t> read_locks;
  vaz::TVazIntegrityHandlers handlers;
  // When set, CreateAccessor makes its accessors (for relations with real
  // records) instead of the text-row fakes.
  std::function<std::unique_ptr<vaz::IVazAccessor>(vaz::TVazRelation*, const std::u16string&)> accessor_factory;

 private:
  struct Entry {
    std::u16string name;
    vaz::TVazRelation* relation;
    int16_t field_count;
    std::shared_ptr<std::vector<FakeAccessor::Row>> rows;
  };
  std::map<vaz::TVazRltnIdx, Entry> relations_;
};

// A local session with a fake catalog; Initialize makes its services.
class FakeLocalSession : public vaz::TVazSession, public vaz::IVazLocalSession {
 public:
  bool IsOpen() const override { return services && services->DataFileSystem() != nullptr; }
  int16_t Initialize(int16_t session_hdl) override;
  void Uninitialize() override { services.reset(); }
  vaz::IVazLocalSession* AsLocalSession() override { return this; }
  vaz::IVazCatalog* Catalog() override { return &catalog; }
  vaz::TVazServices* Services() override { return services.get(); }

  std::unique_ptr<vaz::TVazServices> services;
  FakeCatalog catalog;
};

// Registers a FakeLocalSession in the process-wide session list (made when
// there is none) for the life of the object, so FindLocalSession finds it.
class ScopedFakeSession {
 public:
  ScopedFakeSession();
  ~ScopedFakeSession();
  ScopedFakeSession(const ScopedFakeSession&) = delete;
  ScopedFakeSession& operator=(const ScopedFakeSession&) = delete;

  int16_t handle() const { return handle_; }
  FakeLocalSession& session() { return *session_; }
  FakeCatalog& catalog() { return session_->catalog; }

 private:
  FakeLocalSession* session_;  // owned by the session list
  int16_t handle_;
};

}  // namespace testsupport
