// A table of the engine's own database as an external table: the export
// into a database table creates it (without indexes or keys) and fills it,
// the import from one reads it in record order. Record-id columns are not
// written: the new table draws its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/external_table.h"
#include "engine/foundation/column_defs.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazAccessor;
class TVazCatalog;

class TExtVazTable : public TExternalTable {
 public:
  explicit TExtVazTable(TVazCatalog& Catalog);
  ~TExtVazTable() override;

  void SetKey(const std::u16string& Value) { FKey = Value; }
  int16_t TableLevel() const { return FTableLevel; }
  void SetTableLevel(int16_t Value) { FTableLevel = Value; }
  // Appends a column of the table to be created; the list owns it.
  void AddColumnDef(TVazColumnDef* ColumnDef);
  void CopyVazStructure(int16_t /*RltnHdl*/) {}

  int32_t GetColumnCount() override;
  std::u16string GetColumnName(int32_t Index) override;
  int32_t GetColumnType(int32_t Index) override;
  int32_t GetColumnWidth(int32_t Index) override;
  // The record count, and the current record number - 1.
  int32_t GetSize() override;
  int32_t GetPosition() override;
  std::u16string GetFieldString(int32_t ColumnIdx) override;
  // Nothing for a record-id column.
  void SetFieldString(int32_t ColumnIdx, const std::u16string& Str) override;
  // Writing creates the table first. ETable "Could not create VivedAZ table
  // "<name>"." or "Could not open VivedAZ table "<name>"." with the result.
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  // ETable "Could not append to table "<name>"." / "Could not post to table
  // "<name>"." with the result.
  void Append() override;
  void Post() override;
  void Flush() override;
  bool Eof() override;
  // Columns come from AddColumnDef.
  void AddColumn(const std::u16string& /*Name*/, int32_t /*DataType*/, int32_t /*Width*/) override {}

 private:
  TVazRelation& Relation() const;
  TVazAccessor& Accessor() const;

  TVazCatalog* FCatalog;
  TVazRltnIdx FRltnIdx = 0;
  TVazAccessor* FAccessor = nullptr;
  std::u16string FKey;
  int16_t FTableLevel = 6;
  std::unique_ptr<TVazColumnDefs> FColumnDefs;
};

// Installs the factory through which the engine interface's exports and
// imports make external tables of every kind (once per process is enough;
// again does no harm).
void InstallExternalTables();

}  // namespace vaz
