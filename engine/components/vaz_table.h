// The table component: one table of a database in a dataset. It finds and
// opens its table through the database component, creates its cursor,
// orders it by a named index or a field list, searches it by key and limits
// it to ranges; the record work is the dataset base's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/interface_records.h"
#include "engine/components/master_data_link.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_dataset.h"
#include "platform/dataset/index_defs.h"

namespace vaz::components {

enum TVazBatchMode : int16_t;

enum TVazTableOpenMode : uint8_t { tomDefault, tomForce };
// A write lock lets others read but not write; a total lock neither.
enum TVazLockType : uint8_t { tltWriteLock, tltTotalLock };

class TVazTable : public TVazDataSet {
 public:
  explicit TVazTable(plat::dataset::TComponent* owner = nullptr);
  ~TVazTable() override;

  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  TVazFlushMode FlushMode() const { return flush_mode_; }
  void SetFlushMode(TVazFlushMode value) { flush_mode_ = value; }
  const std::string& Collation() const { return collation_; }
  int32_t Capacity() const { return capacity_; }
  TVazTableOpenMode OpenMode() const { return open_mode_; }
  void SetOpenMode(TVazTableOpenMode value) { open_mode_ = value; }
  // The level of the open table; the level new tables and restructuring
  // get (1 to 6; anything else is refused and the level kept).
  int32_t TableLevel() const { return table_level_; }
  void SetTableLevel(int32_t value);
  TVazFulltextIndexDefs& FulltextIndexDefs() { return fulltext_index_defs_; }
  // The full-text index the word filter searches (tables from level 4).
  const std::string& FulltextIndexName() const { return fulltext_index_name_; }
  void SetFulltextIndexName(const std::string& value) { fulltext_index_name_ = value; }
  // The keyword table of the word filter of tables below level 4 (not
  // owned; nil: the first full-text index definition names it).
  TVazTable* FullTextTable() const { return full_text_table_; }
  void SetFullTextTable(TVazTable* value) { full_text_table_ = value; }

  // ---- whole-table operations (vaz_table_maintenance.cpp) ----
  // Removes every record (opening the dataset for the call when closed).
  void EmptyTable();
  // Deletes the records the filter text selects, whether or not Filtered is
  // set (the word filter does not count); without a filter text every
  // record.
  void DeleteAll();
  // Moves the rows of `source` into the table in the mode (append, update,
  // append or update, copy, delete) through the batch move of the data
  // exchange: the number of rows moved (dataset_batch_moves.cpp).
  int32_t BatchMove(plat::dataset::TDataSet* source, TVazBatchMode mode);
  // Locks nest: each LockTable needs its own UnlockTable.
  void LockTable(TVazLockType lock_type);
  void UnlockTable(TVazLockType lock_type);
  // Rebuilds the index (every index for an empty name).
  void UpdateIndex(const std::string& name);
  // Rebuilds the open table to the component's definitions and level; the
  // dataset is open again afterwards, also when that failed.
  void AlterTable();
  void RepairTable() { AlterTable(); }
  // On a closed dataset: creates the table from the definitions, renames or
  // deletes it.
  void CreateTable();
  void DeleteTable();
  void RenameTable(const std::string& new_table_name);
  void AddIndex(const std::string& name, const std::string& fields, plat::dataset::TIndexOptions options,
                const std::string& desc_fields = {});
  void DeleteIndex(const std::string& name);
  // Full-text indexes of tables from level 4 on.
  void AddFulltextIndex2(const std::string& name, const std::string& fields, const std::string& dictionary,
                         const std::string& additional_separators);
  void UpdateFulltextIndex(const std::string& name);
  // Keyword tables linked through a relation column (tables below level 4).
  void AddFulltextIndex(const std::string& fields, const std::string& relation_field,
                        const std::string& counter_index_file_name, int32_t limit);
  void UpdateFulltextIndex(const std::string& fields, const std::string& relation_field,
                           const std::string& counter_index_file_name, int32_t limit);
  void DeleteFulltextIndex(const std::string& name);

  // The index that orders the cursor; ".vazi" and ".ind" are dropped.
  const std::string& IndexName() const { return index_name_; }
  void SetIndexName(const std::string& value);
  // A ";"-separated field list that orders the cursor instead.
  const std::string& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(const std::string& value);
  plat::dataset::TIndexDefs& IndexDefs() { return index_defs_; }
  void GetIndexNames(std::vector<std::string>& list);

  // Key mode on the lookup buffer or the range buffers, with and without
  // clearing it; Post or Cancel leaves it.
  void SetKey() { EnterKeyMode(kiLookup, true); }
  void EditKey() { EnterKeyMode(kiLookup, false); }
  void SetRangeStart() { EnterKeyMode(kiRangeStart, true); }
  void EditRangeStart() { EnterKeyMode(kiRangeStart, false); }
  void SetRangeEnd() { EnterKeyMode(kiRangeEnd, true); }
  void EditRangeEnd() { EnterKeyMode(kiRangeEnd, false); }
  // Searches the active index for the key; a miss keeps the record.
  bool GotoKey();
  bool FindKey(const std::vector<plat::dataset::Variant>& values);
  // The first record from the key on; past the last key the last record.
  void GotoNearest();
  void FindNearest(const std::vector<plat::dataset::Variant>& values);
  void SetRange(const std::vector<plat::dataset::Variant>& start_values,
                const std::vector<plat::dataset::Variant>& end_values);
  void ApplyRange();
  void CancelRange();

  // Moves to the record another table component of the same table stands on.
  void GotoCurrent(TVazTable& table);

  bool Exists();
  std::string TableFileName();
  std::string ShortName() const;

  // The dataset's settings, and from another table component its table,
  // open and order settings and definitions (not the table level, not the
  // field list order).
  void Assign(plat::dataset::TDataSet* source) override;

  // The usage counters of the open table.
  void GetUsage(TVazTableUsage& table_usage);
  // The next automatic number the table draws.
  void SetNextAutoIncValue(int16_t field_no, int32_t value);

  // The relation handle of the open table.
  int16_t RelationHandle() const { return rltn_hdl_; }

  // ---- master-detail links (vaz_table_links.cpp) ----
  // The table shows only the records that belong to the current record of
  // the master source's dataset and follows it. A master that is a table
  // component links the two cursors inside the engine (DetailFields of this
  // table equal MasterFields of the master; with neither list the links the
  // database defines decide); any other master filters this table by the
  // master's values. "Circular datalinks are not allowed" when the master
  // already follows this table.
  plat::dataset::TDataSource* MasterSource() const { return master_source_; }
  void SetMasterSource(plat::dataset::TDataSource* value);
  // ";"-separated field lists. While open, MasterFields is empty when the
  // database's own link chose the fields.
  std::string MasterFields() const;
  void SetMasterFields(const std::string& value);
  const std::string& DetailFields() const { return detail_fields_; }
  void SetDetailFields(const std::string& value);
  TVazMasterDataLink& MasterLink() { return *master_link_; }
  // The master source, also before the link is set up at open (so that a
  // circle of masters is seen).
  plat::dataset::TDataSource* GetDataSource() const override { return master_source_; }
  void Notification(plat::dataset::TComponent* component, plat::dataset::TOperation operation) override;

 protected:
  void OpenTableHandle() override;
  // A detail's new record takes the master's link values.
  void InternalInsert() override;
  void InternalOpen() override;
  void InternalClose() override;
  void UpdateIndexDefs() override;
  // Also applies the word filter.
  void SetFilterCondition(const std::string& filter_text, const std::string& word_filter,
                          plat::dataset::TFilterOptions options) override;

 private:
  struct Description;
  // The engine's description of the table from the component's
  // definitions, and the field spec of one engine field definition.
  void BuildDescription(Description& description);
  TVazFieldSpec FieldSpecOf(TVazFieldDef& def) const;
  void CreateFulltextIndex2(const std::string& name, const std::string& fields, const std::string& dictionary,
                            const std::string& separators);
  void OpenRelation();
  // The word filter through a keyword table (tables below level 4).
  void ApplyKeywordFilter(const std::string& filter_text, const std::string& word_filter);
  void ApplyIndexName();
  void ApplyIndexFieldNames();
  // IndexFieldNames when set, else IndexName when set.
  void ApplyOrder();
  void ReadIndexDefs();
  void ReadConstraints();
  void ReadFulltextIndexDefs();
  void EnterKeyMode(TKeyIndex index, bool clear);
  plat::dataset::TField* IndexField(int k);
  void SetKeyFields(TKeyIndex index, const std::vector<plat::dataset::Variant>& values);
  bool LocateByKey(int32_t count);
  bool ApplyRangeCounts(int32_t start_count, int32_t end_count);
  // Master-detail links.
  void SetupMasterLink();
  void ApplyMasterLink();
  void LinkToTable(TVazTable& master);
  void LinkByFilter(plat::dataset::TDataSet& master);
  std::string EngineLinkText(TVazTable& master);
  // EngineLinkText in the engine's text form; a link of two plain key
  // lists is made once for the names it is made of.
  const std::u16string& EngineLinkTextW(TVazTable& master);
  // The detail's current index description, the order of its linked
  // records; read again when the index, the relation or the index
  // definitions change (each move of the master asks).
  const std::u16string& LinkSortText();
  void MasterChanged();
  void MasterDisabled();
  // The pairs of MasterFields and DetailFields items, as long as both have one.
  std::vector<std::pair<std::string, std::string>> LinkFieldPairs() const;

  std::string table_name_;
  std::string password_;
  int16_t rltn_hdl_ = 0;
  bool read_only_ = false;
  bool exclusive_ = false;
  std::string index_name_;
  // IndexName in UTF-16 for the engine, made again when the name is not
  // the one it was made from (each FindKey asks).
  const std::u16string& IndexNameW();
  std::string index_name_w_of_;
  std::u16string index_name_w_;
  std::string index_field_names_;
  // The key fields IndexField found for IndexName at that change count of
  // IndexDefs, without their quotes.
  struct IndexKeyFields {
    std::string IndexName;
    uint64_t Changes = 0;
    std::vector<std::string> Fields;
  };
  IndexKeyFields index_key_fields_;
  plat::dataset::TIndexDefs index_defs_{this};
  std::string collation_;
  int32_t capacity_ = 10000000;
  TVazFlushMode flush_mode_ = tfmDefault;
  TVazTableOpenMode open_mode_ = tomDefault;
  TVazFulltextIndexDefs fulltext_index_defs_;
  uint8_t encryption_method_ = 0;
  std::string fulltext_index_name_;
  TVazTable* full_text_table_ = nullptr;
  plat::dataset::TDataSource* master_source_ = nullptr;
  std::string master_fields_;
  std::string detail_fields_;
  std::unique_ptr<TVazMasterDataLink> master_link_;
  // The last link text; when it was made of plain key lists, the names it
  // was made of (the detail's and the master's table name, their key lists).
  struct TLinkText {
    bool Plain = false;
    std::string Names[4];
    std::u16string Text;
  };
  TLinkText link_text_;
  struct TLinkSortText {
    std::string IndexName;
    int16_t RltnHdl = 0;
    uint64_t Changes = 0;
    std::u16string Text;
  };
  TLinkSortText link_sort_text_;
};

// An index name without its ".vazi" or ".ind" extension.
std::string NormalizeIndexName(const std::string& name);

}  // namespace vaz::components
