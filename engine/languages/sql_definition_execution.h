// The commands that define tables and indexes: CREATE TABLE, CREATE
// [UNIQUE] INDEX, CREATE FULLTEXTINDEX, ALTER TABLE, UPDATE [FULLTEXT]INDEX
// and DROP. They turn the parsed definitions into calls of the catalog and
// of the base table. Their target goes into the statement's managed set, so
// the statement takes no catalog lock for them.
#pragma once

#include <cstdint>

#include "engine/languages/sql_statement.h"

namespace vaz {

class TVazBaseTable;

class TVazDdlCommand : public TVazCommand {
 public:
  using TVazCommand::TVazCommand;

  void GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                           TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                           int32_t& managed_count) override;

 protected:
  // TryOpenTable of the command's table (no key, rights 15, writable);
  // 0 or its negative result.
  int16_t OpenTarget(bool with_rel_tables);
  // The open base table of the command's table name; nil when none.
  TVazBaseTable* TargetTable() const;
};

// CREATE TABLE, CREATE [UNIQUE] INDEX and CREATE FULLTEXTINDEX.
class TVazCreateCommand : public TVazDdlCommand {
 public:
  using TVazDdlCommand::TVazDdlCommand;
  int16_t SetupTables() override;
  // 0, -14 when the table cannot be created, -50 when the indexed table is
  // not open (error 50), -52 for another tree, else the table's failure.
  int32_t Execute() override;

 private:
  int32_t CreateTable();
  int32_t CreateIndex();
  int32_t CreateFulltextIndex();
};

class TVazAlterTableCommand : public TVazDdlCommand {
 public:
  using TVazDdlCommand::TVazDdlCommand;
  int16_t SetupTables() override;
  // 0 or AlterTable's failure; -1 when the table is no open base table,
  // -60 for an unknown column (error 14).
  int32_t Execute() override;
};

class TVazUpdateIndexCommand : public TVazDdlCommand {
 public:
  using TVazDdlCommand::TVazDdlCommand;
  int16_t SetupTables() override;
  // 0; -1 with error 88 when the table is no open base table, -16 with
  // error 36 for an unknown index, -60 when a rebuild fails.
  int32_t Execute() override;
};

// DROP TABLE and DROP INDEX.
class TVazDropCommand : public TVazDdlCommand {
 public:
  using TVazDdlCommand::TVazDdlCommand;
  int16_t SetupTables() override;
  // DeleteTable's result; for an index 0, -16 with error 36 when there is
  // none of that name, -60 when deleting fails; -1 without open base table.
  int32_t Execute() override;
};

}  // namespace vaz
