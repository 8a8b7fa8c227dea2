/*
 * Carries out parsed CREATE, ALTER TABLE, UPDATE INDEX and DROP statements on the catalog and its
 * base tables. SetupTables opens the table a statement works on, except for CREATE TABLE, and
 * Execute then looks that table up again by name, so the opening comes first. ALTER TABLE gathers
 * the new columns, keys, checks and rules in lists of its own, with a vector that maps old columns
 * to new ones, and hands everything over in one catalog call. Engine exceptions thrown while
 * definitions are built are caught, recorded as the services' last error and turned into a result
 * code.
 */
#include "engine/languages/sql_definition_execution.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/interface_codes.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/key_defs.h"
#include "engine/languages/sql_definition_statements.h"
#include "engine/scanner/raz_scanner.h"
#include "engine/storage/base_table.h"

namespace vaz {

namespace {

constexpr uint16_t kDefinitionRights = 15;
// The kResult values are returned to the caller of Execute, whereas the kErr values are error
// numbers handed to SetLastError with a name as argument. The two sets are not interchangeable.
constexpr int16_t kResultNoTable = -1;
constexpr int16_t kResultCreateFailed = -14;
constexpr int16_t kResultUnknownTree = -52;
constexpr int16_t kResultExecFailed = -60;
constexpr int16_t kErrNotADataField = 14;
constexpr int16_t kErrNoIndex = 36;
constexpr int16_t kErrUnknownName = 50;
constexpr int16_t kErrTableNotFound = 88;

// Names match when the collation compares them as equal, which need not mean that they are the
// same code units.
bool SameName(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// Copies of the definitions, less those the command deletes by name.
void CopyKeptDefs(const std::vector<TVazNamedDef*>& defs, const TVazSqlAlterTableCommand& alter,
                  TVazNamedDefs& kept) {
  // A definition without a name matches no deletion, so it is always kept. The copies are clones,
  // which leaves the table's own definitions untouched.
  for (TVazNamedDef* def : defs) {
    bool deleted = false;
    for (int32_t i = 0; i < alter.GetDeletedConstraintCount() && !deleted; ++i)
      deleted = !def->Name().empty() && SameName(def->Name(), alter.GetDeletedConstraintName(i));
    if (!deleted) kept.Add(def->Clone());
  }
}

void AddClones(const TVazNamedDefs& source, TVazNamedDefs& target) {
  for (int32_t i = 0; i < source.Count(); ++i) target.Add(source.GetNamedDef(i)->Clone());
}

// The new column of that name in the list being built; -1 when none.
int32_t FindNewColumn(const TVazColumnDefs& columns, const std::u16string& name) {
  // The position returned counts from 0, while the transfer vector counts columns from 1; callers
  // compare against position + 1.
  for (int32_t i = 0; i < columns.Count(); ++i)
    if (SameName(columns.GetColumnDef(i)->Name, name)) return i;
  return -1;
}

}  // namespace

// ---- definition command ----------------------------------------------------------------------------

void TVazDdlCommand::GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                         TVazRltnIdxVector& managed_relations, int32_t& read_count,
                                         int32_t& write_count, int32_t& managed_count) {
  TVazCommand::GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                   managed_count);
  // The target is reported as managed only when the catalog has a relation number above 0 for it.
  // It is added after the base class has filled the lists and counts, and without making a
  // duplicate.
  const TVazRltnIdx rltn_idx = FCatalog->FindRltnIdx(FSqlCommand->TableName());
  if (rltn_idx > 0) AddRltnIdxUnique(managed_relations, managed_count, rltn_idx);
}

int16_t TVazDdlCommand::OpenTarget(bool with_rel_tables) {
  // A negative number from the catalog is passed on as the error; any other relation number
  // becomes 0, so callers see plain success.
  const TVazRltnIdx rltn_idx =
      FCatalog->TryOpenTable(FSqlCommand->TableName(), u"", kDefinitionRights, with_rel_tables, true);
  return rltn_idx < 0 ? rltn_idx : 0;
}

TVazBaseTable* TVazDdlCommand::TargetTable() const {
  // Null both when no relation has the name and when the relation found is not a base table, so
  // each caller has to test the result.
  return dynamic_cast<TVazBaseTable*>(FCatalog->FindRelation(FSqlCommand->TableName()));
}

// ---- CREATE ----------------------------------------------------------------------------------------

int16_t TVazCreateCommand::SetupTables() {
  // A new table has nothing to open. A full-text index is made on an
  // existing table, which is opened like the target of CREATE INDEX.
  if (dynamic_cast<TVazSqlCreateTableCommand*>(FSqlCommand.get()) != nullptr) return 0;
  return OpenTarget(true);
}

int32_t TVazCreateCommand::Execute() {
  // The statement's dynamic type picks the routine, which is what makes the static casts in the
  // three routines valid.
  if (dynamic_cast<TVazSqlCreateTableCommand*>(FSqlCommand.get()) != nullptr) return CreateTable();
  if (dynamic_cast<TVazSqlCreateIndexCommand*>(FSqlCommand.get()) != nullptr) return CreateIndex();
  if (dynamic_cast<TVazSqlCreateFulltextIndexCommand*>(FSqlCommand.get()) != nullptr) return CreateFulltextIndex();
  return kResultUnknownTree;
}

int32_t TVazCreateCommand::CreateTable() {
  auto* create = static_cast<TVazSqlCreateTableCommand*>(FSqlCommand.get());
  TVazServices* services = FCatalog->Services();
  TVazNamedDefs checks;
  TVazColumnDefs columns;
  // Checks and columns are built completely before the catalog is asked for anything, so a
  // definition that throws leaves no table behind.
  try {
    for (int32_t i = 0; i < create->GetCheckCount(); ++i) checks.Add(create->CreateCheckDef(i));
    for (int32_t i = 0; i < create->GetColumnCount(); ++i) columns.Add(create->CreateColumnDef(i, services));
  } catch (const EVazEngine& e) {
    services->SetLastError(e);
    return kResultCreateFailed;
  }
  const std::u16string& name = create->TableName();
  if (FCatalog->CreateTable(name, create->Language(), create->SecurityLevel(), create->Key(), create->Level(),
                            create->Capacity(), columns, &create->CandidateKeys(), &checks, &create->ForeignKeys(),
                            nullptr, rfmAll, nullptr) < 0)
    return kResultCreateFailed;
  // The new table is added to the catalog with the same key and rights value that later statements
  // use to open it, and only once its creation has succeeded.
  return FCatalog->AddTable(name, create->Key(), kDefinitionRights, false) < 0 ? kResultCreateFailed : 0;
}

int32_t TVazCreateCommand::CreateIndex() {
  auto* create = static_cast<TVazSqlCreateIndexCommand*>(FSqlCommand.get());
  TVazBaseTable* table = TargetTable();
  // The value SetLastError returns serves as the result of the statement here.
  if (table == nullptr) return FCatalog->Services()->SetLastError(kErrUnknownName, FormatArg(create->TableName()));
  const int16_t r = table->CreateUserIndex(create->IndexName(), create->GetVazIndexExpression(), create->Unique(),
                                           table->GetCapacity(), nullptr);
  // Only negative values count as failure; a result of 0 or more is reported as 0.
  return r < 0 ? r : 0;
}

int32_t TVazCreateCommand::CreateFulltextIndex() {
  auto* create = static_cast<TVazSqlCreateFulltextIndexCommand*>(FSqlCommand.get());
  TVazBaseTable* table = TargetTable();
  if (table == nullptr) return FCatalog->Services()->SetLastError(kErrUnknownName, FormatArg(create->TableName()));
  std::u16string fields;
  // The names are joined with commas and no blanks: A, B and C give "A,B,C". The test for an empty
  // string keeps a comma from leading the list.
  for (const std::u16string& field : create->FieldNames()) fields += (fields.empty() ? u"" : u",") + field;
  const int16_t r = table->CreateFullTextIndex(create->IndexName(), fields, create->DictionaryName(),
                                               create->Separators(), nullptr, nullptr);
  return r < 0 ? r : 0;
}

// ---- ALTER TABLE -----------------------------------------------------------------------------------

int16_t TVazAlterTableCommand::SetupTables() { return OpenTarget(true); }

int32_t TVazAlterTableCommand::Execute() {
  auto* alter = static_cast<TVazSqlAlterTableCommand*>(FSqlCommand.get());
  TVazBaseTable* table = TargetTable();
  if (table == nullptr) return kResultNoTable;
  TVazServices* services = FCatalog->Services();
  // A level or capacity below 1 and an empty language count as not stated, and the table's present
  // value is carried over.
  const int16_t level = alter->Level() < 1 ? table->Level() : alter->Level();
  const int32_t capacity = alter->Capacity() < 1 ? table->GetCapacity() : alter->Capacity();
  const std::u16string language = alter->Language().empty() ? table->GetCollationName() : alter->Language();
  // A statement that says nothing about encryption keeps the table's own:
  // the parser leaves such a statement at "no encryption" without key.
  TVazEncryptionMethod method = alter->EncryptionMethod();
  std::u16string key = alter->Key();
  // A stated key, or a method other than these two, is taken from the statement as it stands.
  if (key.empty() && (method == temClassic || method == temNone)) {
    method = table->EncryptionMethod();
    key = table->Key();
  }

  // The new columns start as copies of the old ones; transfer pair i maps
  // old column Source[i] to new column Target[i].
  TVazColumnDefs columns;
  TVazTransferVector transfer;
  // Column numbers start at 1 here, and each old column at first maps to itself.
  for (int16_t c = 1; c <= table->ColumnCount(); ++c) {
    columns.Add(table->GetColumnDef(c)->Clone());
    transfer.Source[transfer.Size] = c;
    transfer.Target[transfer.Size] = c;
    ++transfer.Size;
  }
  try {
    // The changes are applied in statement order to the list being built, so each one sees the
    // effect of those before it: after A is renamed to B, a later change finds the column as B and
    // no longer as A.
    for (int32_t i = 0; i < alter->GetColumnDefinitionCount(); ++i) {
      const std::u16string& old_name = alter->GetOldColumnName(i);
      // No old name means an added column. It goes to the end of the list and gets no transfer
      // pair, since no old column supplies its values.
      if (old_name.empty()) {
        columns.Add(alter->CreateColumnDef(i, services));
        continue;
      }
      const int32_t position = FindNewColumn(columns, old_name);
      // This also catches a column that an earlier change of the same statement dropped or
      // renamed.
      if (position < 0) {
        services->SetLastError(kErrNotADataField, FormatArg(old_name));
        return kResultExecFailed;
      }
      const std::u16string new_name = alter->GetNewColumnName(i);
      if (new_name.empty()) {
        // Dropped: its pair leaves, the later columns move down by one.
        columns.Delete(position);
        uint16_t kept = 0;
        // The pairs are compacted in place, which works because kept never runs ahead of p.
        // Dropping the second of four columns (position 1) turns the pairs 1-1, 2-2, 3-3, 4-4 into
        // 1-1, 3-2, 4-3. An added column that is dropped again has no pair, so none is removed.
        for (uint16_t p = 0; p < transfer.Size; ++p) {
          if (transfer.Target[p] == position + 1) continue;
          transfer.Source[kept] = transfer.Source[p];
          transfer.Target[kept] = static_cast<int16_t>(transfer.Target[p] > position + 1 ? transfer.Target[p] - 1
                                                                                           : transfer.Target[p]);
          ++kept;
        }
        transfer.Size = kept;
      } else if (alter->GetNewColumnType(i) != sqlNone) {
        // The changed definition takes over the old name and position, so the transfer pair stays
        // valid and still links the old column to it.
        TVazColumnDef* changed = alter->CreateColumnDef(i, services);
        changed->Name = old_name;
        columns.Replace(position, changed);
      } else {
        // A rename leaves the position and thus the transfer pairs alone. Record id columns hold
        // an index specification that refers to columns by name, so the identifier is replaced in
        // each of them as well.
        columns.GetColumnDef(position)->Name = new_name;
        for (int32_t c = 0; c < columns.Count(); ++c)
          if (auto* record_id = dynamic_cast<TVazRecordIdColumnDef*>(columns.GetColumnDef(c)))
            record_id->IndexSpec = TRazScanner::ReplaceIdentifier(record_id->IndexSpec, old_name, new_name);
      }
    }
  } catch (const EVazEngine& e) {
    return services->SetLastError(e);
  }

  // These vectors only borrow the table's definitions. They bring three kinds with different
  // getters into the one form CopyKeptDefs accepts.
  std::vector<TVazNamedDef*> old_keys;
  for (int32_t i = 0; i < table->CandidateKeyCount(); ++i) old_keys.push_back(table->GetCandidateKeyDef(i));
  std::vector<TVazNamedDef*> old_checks;
  for (int32_t i = 0; i < table->ConstraintCount(); ++i) old_checks.push_back(table->GetConstraint(i));
  std::vector<TVazNamedDef*> old_rules;
  for (int32_t i = 0; i < table->IntegrityRuleCount(); ++i) old_rules.push_back(table->GetIntegrityRule(i));
  TVazNamedDefs keys;
  TVazNamedDefs checks;
  TVazNamedDefs rules;
  // The deleted names are checked against keys, checks and rules alike. Only old definitions are
  // filtered, and the new ones are added afterwards, so a statement can delete a constraint and
  // define another under the same name.
  CopyKeptDefs(old_keys, *alter, keys);
  CopyKeptDefs(old_checks, *alter, checks);
  CopyKeptDefs(old_rules, *alter, rules);
  AddClones(alter->CandidateKeys(), keys);
  AddClones(alter->ForeignKeys(), rules);
  // New checks are written in the language of the table's level.
  alter->SetLevel(level);
  try {
    for (int32_t i = 0; i < alter->GetCheckConstraintCount(); ++i) checks.Add(alter->CreateCheckDef(i));
  } catch (const EVazEngine& e) {
    return services->SetLastError(e);
  }
  const TVazRltnIdx rltn_idx = FCatalog->FindRltnIdx(alter->TableName());
  // This is the first step that changes the table. The work above was done on clones and local
  // lists, so every earlier return leaves the table as it was.
  return FCatalog->AlterTable(rltn_idx, language, method, key, level, capacity, columns, &keys, &checks, &rules,
                              transfer, nullptr);
}

// ---- UPDATE INDEX ----------------------------------------------------------------------------------

int16_t TVazUpdateIndexCommand::SetupTables() { return OpenTarget(false); }

int32_t TVazUpdateIndexCommand::Execute() {
  auto* update = static_cast<TVazSqlUpdateIndexCommand*>(FSqlCommand.get());
  TVazServices* services = FCatalog->Services();
  TVazBaseTable* table = TargetTable();
  if (table == nullptr) {
    services->SetLastError(kErrTableNotFound, FormatArg(update->TableName()));
    return kResultNoTable;
  }
  const std::u16string& name = update->IndexName();
  // The name * stands for all indexes of the kind the statement asks for, full-text or ordinary.
  if (name == u"*") {
    const int16_t r = update->IsFulltext() ? table->RefreshAllFulltextIndexes() : table->RegenIndex(nullptr);
    return r < 0 ? kResultExecFailed : 0;
  }
  if (!update->IsFulltext()) {
    // An ordinary index is looked for first unless the statement says full-text. A name not found
    // here falls through to the full-text lookup below.
    const int16_t index_no = table->GetIndexNo(name);
    // Ordinary index numbers are valid from 0, full-text numbers from 1, hence the different
    // tests.
    if (index_no >= 0)
      return table->ErzeugeIndexFile(static_cast<TVazIndexNo>(index_no), 0, nullptr, true) < 0
                 ? kResultExecFailed
                 : 0;
  }
  const int32_t fulltext_no = table->GetFullTextIndexNo(name);
  if (fulltext_no <= 0) {
    services->SetLastError(kErrNoIndex, FormatArg(name));
    // A missing index has its own result code, apart from the general one for a refresh that
    // failed.
    return kIfcIndexDoesNotExist;
  }
  return table->RefreshFullTextIndex(fulltext_no, nullptr, nullptr) < 0 ? kResultExecFailed : 0;
}

// ---- DROP ------------------------------------------------------------------------------------------

int16_t TVazDropCommand::SetupTables() { return OpenTarget(true); }

int32_t TVazDropCommand::Execute() {
  auto* drop = static_cast<TVazSqlDropCommand*>(FSqlCommand.get());
  TVazBaseTable* table = TargetTable();
  if (table == nullptr) return kResultNoTable;
  // Without an index the whole table is deleted, and the catalog's result is returned unchanged.
  if (!drop->GetForIndex()) return FCatalog->DeleteTable(drop->TableName(), u"", rfmAll, {});
  const std::u16string& name = drop->IndexName();
  const int16_t index_no = table->GetIndexNo(name);
  // The ordinary index is tried first, so it is the one deleted if a full-text index has the same
  // name.
  if (index_no >= 0) return table->DeleteIndex(static_cast<TVazIndexNo>(index_no)) < 0 ? kResultExecFailed : 0;
  const int32_t fulltext_no = table->GetFullTextIndexNo(name);
  if (fulltext_no <= 0) {
    FCatalog->Services()->SetLastError(kErrNoIndex, FormatArg(name));
    return kIfcIndexDoesNotExist;
  }
  return table->DeleteFulltextIndex(fulltext_no) < 0 ? kResultExecFailed : 0;
}

}  // namespace vaz
