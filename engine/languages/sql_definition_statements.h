// The trees of the data-definition statements: CREATE TABLE, ALTER TABLE,
// CREATE [UNIQUE] INDEX, CREATE FULLTEXTINDEX, UPDATE [FULLTEXT]INDEX and
// DROP. The definition commands of the execution layer ask them for the
// engine's column, check and key definitions and index expressions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/languages/sql_column_definition.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_query.h"

namespace vaz {

// Holds the parsed parts of each statement, filled through setters and Add calls and read back by
// index or by reference. The CREATE TABLE and ALTER TABLE commands own the column and check trees
// and the key definitions put into them, and make fresh engine definitions from the trees on
// request. The level stored in the command steers the language of its checks, so it has to be set
// before those are made. The index and DROP commands carry little more than names, flags and sort
// items, and the kind of a DROP follows from whether an index name was stored.
class TVazColumnDef;
class TVazServices;

// A CHECK constraint: a name (empty when none was written) and its
// condition.
class TVazSqlCheckConstraint : public TObject {
 public:
  TVazSqlCheckConstraint(TVazCatalog* catalog, std::u16string name);
  ~TVazSqlCheckConstraint() override;

  const std::u16string& Name() const { return FName; }
  // Nil until SetSearchCondition is called; the pointer stays owned by the constraint. A check
  // definition made while it is nil gets its condition from an empty text.
  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Takes ownership.
  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }

 private:
  std::u16string FName;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
};

using TVazSqlColumnDefinitions = std::vector<std::unique_ptr<TVazSqlColumnDefinition>>;
using TVazSqlCheckConstraints = std::vector<std::unique_ptr<TVazSqlCheckConstraint>>;

// Starts with defaults that stay in force for whatever the statement leaves out. Columns and
// checks keep the order in which they were added, and that position is the index by which they are
// fetched.
class TVazSqlCreateTableCommand : public TVazSqlCommand {
 public:
  // Level 6, default encryption, no key, capacity 1000000.
  explicit TVazSqlCreateTableCommand(TVazCatalog* catalog);
  ~TVazSqlCreateTableCommand() override;

  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t value) { FLevel = value; }
  const std::u16string& Language() const { return FLanguage; }
  void SetLanguage(std::u16string value) { FLanguage = std::move(value); }
  TVazEncryptionMethod SecurityLevel() const { return FSecurityLevel; }
  void SetSecurityLevel(TVazEncryptionMethod value) { FSecurityLevel = value; }
  const std::u16string& Key() const { return FKey; }
  void SetKey(std::u16string value) { FKey = std::move(value); }
  // There is no setter, so this reads the initial 1000000.
  int32_t Capacity() const { return FCapacity; }

  // Each takes ownership.
  void AddColumnDefinition(TVazSqlColumnDefinition* definition) { FColumnDefinitions.emplace_back(definition); }
  // The check is stored as parsed. Its engine form is made only in CreateCheckDef, so a level set
  // after this call still counts.
  void AddCheckConstraint(TVazSqlCheckConstraint* check) { FCheckConstraints.emplace_back(check); }
  void AddCandidateKey(TVazCandidateKeyDef* key) { FCandidateKeys.Add(key); }
  void AddForeignKey(TVazForeignKeyDef* key) { FForeignKeys.Add(key); }

  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumnDefinitions.size()); }
  // The command keeps ownership. An index outside 0 to GetColumnCount() - 1 throws
  // std::out_of_range, because at() checks it.
  TVazSqlColumnDefinition* GetColumnDefinition(int32_t index) const {
    return FColumnDefinitions.at(static_cast<size_t>(index)).get();
  }
  // A new engine column definition the caller owns.
  TVazColumnDef* CreateColumnDef(int32_t index, TVazServices* services) const;
  int32_t GetCheckCount() const { return static_cast<int32_t>(FCheckConstraints.size()); }
  TVazSqlCheckConstraint* GetCheckConstraint(int32_t index) const {
    return FCheckConstraints.at(static_cast<size_t>(index)).get();
  }
  // A new check definition the caller owns: RuzurAZ for levels 1 to 4,
  // SQL above, made by the catalog's services.
  TVazCheckDef* CreateCheckDef(int32_t index) const;
  int32_t GetCandidateKeyCount() const { return FCandidateKeys.Count(); }
  // Hands out the command's own list, not a copy, so a change made through the reference changes
  // the statement.
  TVazNamedDefs& CandidateKeys() { return FCandidateKeys; }
  int32_t GetForeignKeyCount() const { return FForeignKeys.Count(); }
  TVazNamedDefs& ForeignKeys() { return FForeignKeys; }

  std::u16string GetSqlText() const override { return u"CREATE TABLE..."; }

 private:
  // Above the range 1 to 4, so checks are made in SQL unless SetLevel chooses a lower level.
  int16_t FLevel = 6;
  std::u16string FLanguage;
  TVazEncryptionMethod FSecurityLevel = temDefault;
  std::u16string FKey;
  int32_t FCapacity = 1000000;
  TVazSqlColumnDefinitions FColumnDefinitions;
  TVazNamedDefs FCandidateKeys;
  TVazNamedDefs FForeignKeys;
  TVazSqlCheckConstraints FCheckConstraints;
};

// Alteration i is the pair (old name i, definition i): ADD ("", new),
// DROP (name, nil), MODIFY (name, new), RENAME (old, a definition of type
// sqlNone carrying the new name).
class TVazSqlAlterTableCommand : public TVazSqlCommand {
 public:
  // Level 0, no encryption, no key.
  explicit TVazSqlAlterTableCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}
  // Deletes the column definitions and checks still held; a nil entry left by a DROP needs no
  // special care, as an empty unique_ptr deletes nothing.
  ~TVazSqlAlterTableCommand() override;

  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t value) { FLevel = value; }
  TVazEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(TVazEncryptionMethod value) { FEncryptionMethod = value; }
  const std::u16string& Key() const { return FKey; }
  void SetKey(std::u16string value) { FKey = std::move(value); }
  const std::u16string& Language() const { return FLanguage; }
  void SetLanguage(std::u16string value) { FLanguage = std::move(value); }
  int32_t Capacity() const { return FCapacity; }

  // Takes ownership of the definition (nil for a DROP).
  void AddAlteration(std::u16string old_name, TVazSqlColumnDefinition* definition);
  // Names are kept in the order of the calls, and a name given twice is stored twice.
  void AddDeletedConstraintName(std::u16string name) { FDeletedConstraintNames.push_back(std::move(name)); }
  // Takes ownership: the pointer goes into a list of unique_ptr and is deleted with the command.
  void AddCheckConstraint(TVazSqlCheckConstraint* check) { FCheckConstraints.emplace_back(check); }
  void AddCandidateKey(TVazCandidateKeyDef* key) { FCandidateKeys.Add(key); }
  void AddForeignKey(TVazForeignKeyDef* key) { FForeignKeys.Add(key); }

  // Counts every alteration, DROPs included, since a nil definition takes a slot too. It therefore
  // bounds the index for the old names as well.
  int32_t GetColumnDefinitionCount() const { return static_cast<int32_t>(FColumnDefinitions.size()); }
  // Empty for an ADD, which has no earlier column to name.
  const std::u16string& GetOldColumnName(int32_t index) const { return FColumnNames.at(static_cast<size_t>(index)); }
  // Empty for a DROP.
  std::u16string GetNewColumnName(int32_t index) const;
  // sqlNone comes back for a DROP as well as for a RENAME. To tell them apart, test
  // GetColumnDefinition for nil: only the DROP has none.
  TVazSqlType GetNewColumnType(int32_t index) const;
  // Nil for a DROP, so test the result before using it. An index out of range throws
  // std::out_of_range instead of giving nil.
  TVazSqlColumnDefinition* GetColumnDefinition(int32_t index) const {
    return FColumnDefinitions.at(static_cast<size_t>(index)).get();
  }
  // A new engine column definition the caller owns; nil for a DROP or a
  // RENAME.
  TVazColumnDef* CreateColumnDef(int32_t index, TVazServices* services) const;
  // Makes a new definition that the caller owns, by the same level rule as in CREATE TABLE. The
  // default level 0 lies outside 1 to 4 and gives SQL, so a table of a lower level needs SetLevel
  // before this call.
  TVazCheckDef* CreateCheckDef(int32_t index) const;
  int32_t GetCheckConstraintCount() const { return static_cast<int32_t>(FCheckConstraints.size()); }
  int32_t GetDeletedConstraintCount() const { return static_cast<int32_t>(FDeletedConstraintNames.size()); }
  const std::u16string& GetDeletedConstraintName(int32_t index) const {
    return FDeletedConstraintNames.at(static_cast<size_t>(index));
  }
  int32_t GetCandidateKeyCount() const { return FCandidateKeys.Count(); }
  TVazNamedDefs& CandidateKeys() { return FCandidateKeys; }
  int32_t GetForeignKeyCount() const { return FForeignKeys.Count(); }
  TVazNamedDefs& ForeignKeys() { return FForeignKeys; }

  std::u16string GetSqlText() const override { return u"ALTER TABLE..."; }

 private:
  // Differs from the 6 of CREATE TABLE: code that reads 0 here is looking at a level nobody has
  // set, or one set to 0.
  int16_t FLevel = 0;
  TVazEncryptionMethod FEncryptionMethod = temNone;
  std::u16string FKey;
  std::u16string FLanguage;
  int32_t FCapacity = 0;
  // Runs parallel to FColumnDefinitions, and AddAlteration is the one place that appends to
  // either. ADD c followed by DROP d leaves the names "" and "d" beside the definitions c and nil.
  std::vector<std::u16string> FColumnNames;
  TVazSqlColumnDefinitions FColumnDefinitions;
  std::vector<std::u16string> FDeletedConstraintNames;
  TVazNamedDefs FCandidateKeys;
  TVazNamedDefs FForeignKeys;
  TVazSqlCheckConstraints FCheckConstraints;
};

// Describes an index by its name, its uniqueness and an ordered list of sort items. The uniqueness
// is fixed in the constructor, as there is no setter for it.
class TVazSqlCreateIndexCommand : public TVazSqlCommand {
 public:
  TVazSqlCreateIndexCommand(TVazCatalog* catalog, bool unique) : TVazSqlCommand(catalog), FUnique(unique) {}

  const std::u16string& IndexName() const { return FIndexName; }
  void SetIndexName(std::u16string value) { FIndexName = std::move(value); }
  bool Unique() const { return FUnique; }
  // Returned by reference so that items can be added in place. Their order becomes the order of
  // the columns in the index expression.
  TVazSqlSortSpecificationList& SortSpecifications() { return FSortSpecifications; }
  // The index expression in the engine's own syntax: "{name}" items, "-"
  // before a descending one, joined by ",".
  std::u16string GetVazIndexExpression() const;

  // A fixed label, the same for a unique index; the statement cannot be rebuilt from it.
  std::u16string GetSqlText() const override { return u"CREATE INDEX..."; }

 private:
  std::u16string FIndexName;
  bool FUnique;
  TVazSqlSortSpecificationList FSortSpecifications;
};

// Carries the fields to index together with the dictionary and separator settings. The setters
// only store what they are given and do not check one setting against another.
class TVazSqlCreateFulltextIndexCommand : public TVazSqlCommand {
 public:
  explicit TVazSqlCreateFulltextIndexCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}

  const std::u16string& IndexName() const { return FIndexName; }
  void SetIndexName(std::u16string value) { FIndexName = std::move(value); }
  // The writable form fills the list in place; the const form below serves readers.
  std::vector<std::u16string>& FieldNames() { return FFieldNames; }
  const std::vector<std::u16string>& FieldNames() const { return FFieldNames; }
  const std::u16string& DictionaryName() const { return FDictionaryName; }
  void SetDictionaryName(std::u16string value) { FDictionaryName = std::move(value); }
  bool CreateDictionary() const { return FCreateDictionary; }
  void SetCreateDictionary(bool value) { FCreateDictionary = value; }
  bool UpdateDictionary() const { return FUpdateDictionary; }
  void SetUpdateDictionary(bool value) { FUpdateDictionary = value; }
  const std::u16string& Separators() const { return FSeparators; }
  void SetSeparators(std::u16string value) { FSeparators = std::move(value); }

  std::u16string GetSqlText() const override { return u"CREATE FULLTEXT INDEX..."; }

 private:
  std::u16string FIndexName;
  std::vector<std::u16string> FFieldNames;
  std::u16string FDictionaryName;
  // Both flags start off and are independent: setting one leaves the other as it is.
  bool FCreateDictionary = false;
  bool FUpdateDictionary = false;
  std::u16string FSeparators;
};

// Serves both UPDATE INDEX and UPDATE FULLTEXTINDEX. The constructor's flag tells them apart,
// since GetSqlText returns the same text for both.
class TVazSqlUpdateIndexCommand : public TVazSqlCommand {
 public:
  TVazSqlUpdateIndexCommand(TVazCatalog* catalog, bool is_fulltext)
      : TVazSqlCommand(catalog), FIsFulltext(is_fulltext) {}

  // "*" for every index of the table.
  const std::u16string& IndexName() const { return FIndexName; }
  // A "*" is stored like any other name; whoever executes the command has to recognise it and go
  // through the indexes.
  void SetIndexName(std::u16string value) { FIndexName = std::move(value); }
  bool IsFulltext() const { return FIsFulltext; }

  std::u16string GetSqlText() const override { return u"UPDATE INDEX..."; }

 private:
  std::u16string FIndexName;
  bool FIsFulltext;
};

// Serves both DROP TABLE and DROP INDEX, with no separate field for the kind.
class TVazSqlDropCommand : public TVazSqlCommand {
 public:
  explicit TVazSqlDropCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}

  // Empty when a table is dropped.
  const std::u16string& IndexName() const { return FIndexName; }
  void SetIndexName(std::u16string value) { FIndexName = std::move(value); }
  // The name alone decides: with "ix1" stored the command is for an index, with an empty name it
  // is for the table. For an index, a non-empty name must be set before this is asked.
  bool GetForIndex() const { return !FIndexName.empty(); }

  std::u16string GetSqlText() const override { return u"DROP..."; }

 private:
  std::u16string FIndexName;
};

}  // namespace vaz
