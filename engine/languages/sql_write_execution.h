// The commands that change rows: INSERT, UPDATE and DELETE. Each works on
// the target table itself through one accessor ("WriteCommand_Base") of a
// context of its own, and puts the target into the statement's write set.
//
// INSERT writes one VALUES row, or copies the rows of its source query,
// computed first as a keyset sub-command, through a column map. UPDATE fixes
// the rows to change (best index, then bookmarks) before the first change
// and assigns the SET values record by record. DELETE hands a WHERE
// condition to a live sub-query over the target and clears that result,
// which deletes its rows; without WHERE the table is emptied whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/languages/sql_statement.h"

namespace vaz {

class TVazSqlInsertCommand;
class TVazSqlUpdateCommand;

class TVazWriteCommand : public TVazDmlCommand {
 public:
  using TVazDmlCommand::TVazDmlCommand;

  // Opens the target writable (with its link tables) and makes the context
  // with the "WriteCommand_Base" accessor on it.
  int16_t SetupTables() override;
  // The sub-commands; an engine error becomes the last error and its
  // negated code the result.
  int32_t Execute() override;
  void GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                           TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                           int32_t& managed_count) override;

 protected:
  // The name the command writes through: the target table, or for a DELETE
  // with WHERE the result of its sub-query.
  virtual std::u16string TargetName() const;
  // The catalog's relation of that name; nil when it is not open.
  TVazRelation* TargetRelation() const;
  // The context's accessor on the target; nil before the set-up.
  TVazAccessor* TargetAccessor() const;
  // The query (taken over) becomes a sub-command with this command's tree
  // as its parent; the list is made on first use.
  TVazQuery* AddQueryCommand(TVazSqlQuery* query);
};

class TVazInsertCommand : public TVazWriteCommand {
 public:
  using TVazWriteCommand::TVazWriteCommand;

  // A source query becomes a keyset sub-command; the source is then read
  // from its result.
  int16_t SplitCommands() override;
  void ReplaceSubQueries() override;
  // Checks the counts of columns and values (error 57, -64) and, without a
  // column list, names the target's first columns.
  int16_t SetupTables() override;
  // 1 for a VALUES row, else the number of rows copied; negative on failure.
  int32_t Execute() override;

 private:
  TVazSqlInsertCommand* Insert() const;
  TVazRelation* SourceRelation() const;
  int32_t InsertValues(TVazAccessor& target);
  int32_t CopySource(TVazRelation& source);
};

class TVazUpdateCommand : public TVazWriteCommand {
 public:
  using TVazWriteCommand::TVazWriteCommand;

  // Every sub-query comparison of the WHERE condition becomes a
  // sub-command, then every SET value that is a sub-query, in item order;
  // its place in the tree stays empty until the replace.
  int16_t SplitCommands() override;
  // The WHERE comparisons are told their results; each emptied SET item
  // reads the first column of its sub-command's result.
  void ReplaceSubQueries() override;
  // The write command's set-up, then one "UpdateParent_Access" accessor per
  // sub-command on its result.
  int16_t SetupTables() override;
  // The number of records changed, or a negative result: -1 target gone,
  // -31 a record could not be edited, -25 an assignment or post failed.
  int32_t Execute() override;

 private:
  TVazSqlUpdateCommand* Update() const;
  // Fills the accessor's bookmarks with the records the WHERE condition
  // accepts and switches it to bookmark order. Sub-queries that read the
  // candidate record are computed again for each one that changes their
  // outer values.
  void CollectRecords(TVazAccessor& accessor);
  // Recomputes every SET sub-command whose result depends on the current
  // row, and puts each SET result's accessor on its first row.
  void RefreshSubCommandResults();
  // With SET sub-queries: every row's values are computed before the first
  // row is written, so that a sub-query reading the target table sees it as
  // it was before the statement. The number of records changed, or a
  // negative result as Execute's.
  int32_t UpdateFromSnapshot(TVazAccessor& accessor);
  // Runs `assign` on the record in edit mode and posts it: 0, or -25 (the
  // edit cancelled) when the assignment raises an engine error or the post
  // fails.
  int32_t PostAssignment(TVazAccessor& accessor, const std::function<void()>& assign);

  // The SET items whose value comes from a sub-command, in item order.
  std::vector<int32_t> FSubQueryItems;
  // The sub-commands of the WHERE condition come first.
  size_t FWhereSubCommands = 0;
  // The context's accessors on the sub-commands' results, in their order.
  std::vector<TVazAccessor*> FResultAccessors;
};

class TVazDeleteCommand : public TVazWriteCommand {
 public:
  using TVazWriteCommand::TVazWriteCommand;

  // With WHERE: a live SELECT * over the target takes the condition over and
  // becomes the sub-command.
  int16_t SplitCommands() override;
  // The command then works on the sub-command's result.
  void ReplaceSubQueries() override;
  // The number of records deleted; -60 when clearing fails.
  int32_t Execute() override;

 protected:
  std::u16string TargetName() const override;

 private:
  std::u16string FResultName;
};

}  // namespace vaz
