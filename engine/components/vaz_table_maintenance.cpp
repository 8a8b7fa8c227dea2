// Whole-table operations of the table component: emptying, deleting what the
// filter selects, locks, index upkeep, restructuring, and creating, renaming
// and deleting tables, indexes and full-text indexes.
#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_table.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// The length is counted in UTF-16 units after the conversion, and a longer text is cut without an
// error. The smallest of the text's size, max_chars and N - 1 wins: 20 units put into a 12-unit
// buffer with the default limit leave 11 and a terminator.
template <size_t N>
void PutText(char16_t (&dest)[N], const std::string& text, size_t max_chars = N - 1) {
  const std::u16string wide = W(text);
  // The whole buffer is cleared first, so the copy below needs no terminator of its own and
  // nothing of an earlier, longer text stays behind it.
  std::fill(std::begin(dest), std::end(dest), u'\0');
  std::copy_n(wide.begin(), std::min({wide.size(), max_chars, N - 1}), dest);
}

// Engine lock types of VazTableLock.
constexpr int16_t kEngineReadLock = 1;
constexpr int16_t kEngineWriteLock = 2;
constexpr int32_t kLockWait = 100;

// Field spec options.
constexpr uint16_t kOptCalculated = 0x01;
constexpr uint16_t kOptRequiredLink = 0x08;
constexpr uint16_t kOptNullable = 0x20;
constexpr uint16_t kOptSpecial = 0x40;

// The progress registration of a table for the length of a call.
class ProgressScope {
 public:
  explicit ProgressScope(TVazDataSet* table) { SetProgressTable(table); }
  // This clears the registration instead of restoring an earlier one, so scopes must follow each
  // other and not nest: the end of an inner scope would also end the outer one's registration.
  ~ProgressScope() { SetProgressTable(nullptr); }
  // A copy is ruled out because its destructor would clear the registration while the first scope
  // is still in use.
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

// The items of a ";"-separated list, each without enclosing double quotes
// when `unquote`.
std::vector<std::string> SemicolonItems(const std::string& list, bool unquote) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = Trim(std::string_view(list).substr(start, end - start));
    // Quotes are taken off after trimming, and only as a pair; the size test keeps an item that is
    // a single quote character from counting as both ends.
    if (unquote && item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    // Empty items are dropped, so "A;;B;" gives two items, and so does a list with an unquoted ""
    // in it.
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

// The engine's description of an index: "(expression)", or the fields as
// "${A}" and, when descending, "-${B}", joined by ",".
std::string IndexDescription(const std::string& fields, TIndexOptions options, const std::string& desc_fields) {
  // For an expression index `fields` holds the expression itself; it is not split, and desc_fields
  // plays no part.
  if ((options & ixExpression) != 0) return Format("(%s)", fields);
  const std::vector<std::string> descending = SemicolonItems(desc_fields, false);
  std::string description;
  // The order of `fields` decides the order of the key; desc_fields only marks items in it.
  // "Name;Date" with desc_fields "Date" gives "${Name},-${Date}", and a descending name that is
  // not among the fields has no effect.
  for (const std::string& field : SemicolonItems(fields, true)) {
    const bool desc = std::any_of(descending.begin(), descending.end(),
                                  [&](const std::string& d) { return SameText(d, field); });
    if (!description.empty()) description += ",";
    description += (desc ? "-${" : "${") + field + "}";
  }
  return description;
}

// CreateTable leaves out indexes whose names this accepts. The test runs on a lower-case copy, so
// "Orders.IN3" is matched as "orders.in3".
bool IsEngineIndexName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends_with = [&](std::string_view suffix) {
    // The size test comes first because the offset is unsigned: a name shorter than the suffix
    // would wrap it around and make compare throw.
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends_with(".id") || ends_with(".inr") || lower.rfind("sys_", 0) == 0) return true;
  // The last four characters must be ".in" and a digit from 1 to 9: "orders.in3" matches,
  // "orders.in0" and "orders.in12" do not.
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 3, ".in") == 0 && lower.back() >= '1' &&
         lower.back() <= '9';
}

}  // namespace

// ---- the table description ------------------------------------------------------------------

struct TVazTable::Description {
  TVazTableInfo Info;
  std::vector<TVazFieldSpec> Fields;
  // Holds primary and unique indexes only; BuildDescription leaves the other ones out, and
  // CreateTable makes them one by one once the table exists.
  std::vector<TVazKeySpec> Keys;
  std::vector<TVazCheckSpec> Checks;
  std::vector<TVazIntegrityRuleSpec> Rules;
};

// Turns one field definition into the engine's form. What Param and SelectOrLink carry depends on
// the column type, so a new type needs its own case below if it has a size, a precision or a
// specification to pass on.
TVazFieldSpec TVazTable::FieldSpecOf(TVazFieldDef& def) const {
  TVazFieldSpec spec;
  const int16_t type = DataTypeToColumnType(def.DataTypeVaz());
  const std::string name = def.Name();
  // The number comes from the definition, not from the field's place in the list.
  spec.No = def.InitialFieldNo;
  PutText(spec.Name, name, 40);
  spec.FldType = type;
  // The level being built decides which types may hold null. An optional field of type 1 or 18 is
  // not nullable at level 3 but is at level 4; type 9 is nullable at neither.
  const bool nullable = table_level_ < 4 ? !def.Required() && type != 1 && type != 9 && type != 18
                                         : !def.Required() && type != 9;
  if (nullable) spec.Options |= kOptNullable;
  // The expression is passed for any field that has one, but the calculated flag is set only for
  // an internally calculated field. AlterTable rewrites this same text when the table crosses
  // level 4.
  if (!def.CalcExpression.empty()) {
    PutText(spec.RangeOrFormula, def.CalcExpression, 255);
    if (def.Base()->InternalCalcField()) spec.Options |= kOptCalculated;
  }
  switch (type) {
    case 1:
    case 18:
      spec.Param = def.Size();
      PutText(spec.SelectOrLink, def.Specification, 40);
      break;
    case 7:
    case 19:
      PutText(spec.SelectOrLink, def.Specification, 40);
      break;
    case 8:
      if (def.Specification.empty())
        DatabaseError("Enumeration field must specify enumeration values in Specification property.", this);
      PutText(spec.SelectOrLink, def.Specification, 255);
      break;
    case 9:
      PutText(spec.SelectOrLink, SemicolonListToCommaList(def.Specification), 255);
      spec.Param = 1;
      if (def.IsSpecial()) spec.Options |= kOptSpecial;
      break;
    case 10:
    case 12:
      if (def.Specification.empty())
        DatabaseError("Link and relation fields must specify linked table in Specification property.", this);
      PutText(spec.SelectOrLink, def.Specification, 255);
      // A required link thus differs from an optional one in two options: this one is set, and the
      // nullable option was left out above.
      if (def.Required()) spec.Options |= kOptRequiredLink;
      if (def.IsSpecial()) spec.Options |= kOptSpecial;
      break;
    case 3:
    case 13:
      // Param means the precision for these types, while for types 1 and 18 it is the size.
      spec.Param = def.Precision();
      break;
    default:
      // Types up to 21 without a case of their own need nothing beyond the common settings; from
      // 22 on the field is refused by name.
      if (type > 21) DatabaseError(Format("Data type of field %s is not available with VivedAZ tables.", name), this);
      break;
  }
  return spec;
}

// Reads the component's definitions alone, never the stored table, so CreateTable and AlterTable
// can share it. A field that FieldSpecOf refuses ends the call before either of them has changed
// anything in the engine.
void TVazTable::BuildDescription(Description& description) {
  TVazTableInfo& info = description.Info;
  PutText(info.FileName, table_name_, 255);
  // This is the level the table is to get; FieldSpecOf chooses its null rule by the same member,
  // so the two always agree.
  info.Level = table_level_;
  PutText(info.Language, collation_, 40);
  info.EncryptionMethod = static_cast<uint8_t>(encryption_method_);
  info.Capacity = capacity_;
  TVazFieldDefs& defs = FieldDefsVaz();
  for (int i = 0; i < defs.Count(); ++i) description.Fields.push_back(FieldSpecOf(*defs.GetFieldDef(i)));
  for (int i = 0; i < index_defs_.Count(); ++i) {
    TIndexDef* index = index_defs_.Items(i);
    if ((index->Options() & (ixPrimary | ixUnique)) == 0) continue;
    TVazKeySpec key;
    key.IsPrimaryKey = (index->Options() & ixPrimary) != 0;
    PutText(key.Name, index->Name(), 40);
    // An expression index keeps its text in Expression(), not in Fields(); IndexDescription then
    // only puts it in parentheses.
    const std::string& fields = (index->Options() & ixExpression) != 0 ? index->Expression() : index->Fields();
    PutText(key.Fields, IndexDescription(fields, index->Options(), index->DescFields()), 255);
    description.Keys.push_back(key);
  }
  for (int i = 0; i < Constraints().Count(); ++i) {
    TCheckConstraint* constraint = Constraints().Items(i);
    TVazCheckSpec check;
    check.ConstraintType = 0;
    PutText(check.Name, constraint->DisplayName(), 40);
    PutText(check.SearchCondition, constraint->ImportedConstraint(), 255);
    description.Checks.push_back(check);
  }
  // The text is taken by value, so the foreign key definition keeps its semicolons: "A;B" there
  // goes to the engine as "A,B".
  auto commas = [](std::string text) {
    for (char& c : text)
      if (c == ';') c = ',';
    return text;
  };
  for (int i = 0; i < ForeignKeyDefs().Count(); ++i) {
    const TVazForeignKeyDef& def = ForeignKeyDefs().IntegrityRule(i);
    TVazIntegrityRuleSpec rule;
    PutText(rule.Name, def.Name, 40);
    PutText(rule.IndexSpec, commas(def.ChildFields), 255);
    PutText(rule.MasterTable, def.ParentTableName, 44);
    PutText(rule.MasterIndexSpec, commas(def.ParentFields), 255);
    rule.InsertAction = 0;
    rule.UpdateAction = def.UpdateAction;
    rule.DeleteAction = def.DeleteAction;
    description.Rules.push_back(rule);
  }
}

// ---- emptying and deleting -------------------------------------------------------------------

void TVazTable::EmptyTable() {
  // Remembers whether the call itself opens the dataset, so that a table found closed is closed
  // again after the emptying.
  const bool was_open = Active();
  if (!was_open) Open();
  CheckBrowseMode();
  CheckEngineResult(VazTableEmpty(table_hdl_), SessionHandle(), "Emptying table %s", table_name_);
  ResetAfterDeletion();
  if (!was_open) Close();
}

void TVazTable::DeleteAll() {
  CheckActive();
  CheckBrowseMode();
  PassFilter();
  int16_t result = 0;
  if (!Filter().empty()) {
    // The selection holds what the text selects; a filter in force gives its
    // records back to it while they are deleted.
    if (Filtered()) VazTableActivateFilter(table_hdl_, false);
    result = VazTableDeleteMarkedRecs(table_hdl_, nullptr, false);
    if (Filtered()) VazTableActivateFilter(table_hdl_, true);
  } else {
    result = VazTableEmpty(table_hdl_);
  }
  // The result is checked only after the filter has been switched on again, so a failed deletion
  // does not leave a filtered dataset showing all its records.
  CheckEngineResult(result, SessionHandle(), "Emptying table %s", table_name_);
  ResetAfterDeletion();
}

// ---- locks and indexes ------------------------------------------------------------------------

void TVazTable::LockTable(TVazLockType lock_type) {
  CheckActive();
  // The two enumerations name locks from opposite sides: a write lock here, under which others may
  // still read, is the engine's read lock (1), and a total lock is its write lock (2).
  const int16_t engine_type = lock_type == tltWriteLock ? kEngineReadLock : kEngineWriteLock;
  CheckEngineResult(VazTableLock(table_hdl_, engine_type, kLockWait), SessionHandle(), "Locking table %s",
                    table_name_);
}

void TVazTable::UnlockTable(TVazLockType lock_type) {
  CheckActive();
  // Must pick the same engine type as LockTable does, or the unlock would be aimed at a lock that
  // was not taken.
  const int16_t engine_type = lock_type == tltWriteLock ? kEngineReadLock : kEngineWriteLock;
  CheckEngineResult(VazTableUnlock(table_hdl_, engine_type), SessionHandle(), "Unlocking table %s", table_name_);
}

void TVazTable::UpdateIndex(const std::string& name) {
  CheckActive();
  int16_t result = 0;
  {
    // The inner block ends the progress registration before the result is checked, so an error is
    // raised with no table registered.
    ProgressScope progress(this);
    result = VazRltnRefreshIndex(rltn_hdl_, W(name), ProgressCallback);
  }
  CheckEngineResult(result, SessionHandle(), "Updating index %s", name);
}

// Creates the index on the stored table, opening the dataset for the call when it is closed.
// Errors are held back in `result` until the dataset's state has been put back.
void TVazTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& desc_fields) {
  FieldDefs().Update();
  const bool was_open = Active();
  Open();
  int16_t result = 0;
  {
    ProgressScope progress(this);
    result = VazRltnCreateIndex(rltn_hdl_, W(NormalizeIndexName(name)), W(IndexDescription(fields, options, desc_fields)),
                                (options & ixUnique) != 0, capacity_, ProgressCallback);
  }
  // Marks the index definitions as out of date, so that the next update reads them from the table.
  // It happens before the check and so holds after a failure too.
  index_defs_.SetUpdated(false);
  // Closing comes before the check, so a failed creation also leaves the dataset closed if it was
  // found closed.
  if (!was_open) Close();
  CheckEngineResult(result, SessionHandle(), "Creating index \"%s\"", name);
}

void TVazTable::DeleteIndex(const std::string& name) {
  const bool opened = rltn_hdl_ <= 0;
  if (opened) OpenRelation();
  // The index is deleted through the relation, not through a cursor, so the dataset itself need
  // not be open.
  const int16_t result = VazRltnDeleteIndex(rltn_hdl_, W(NormalizeIndexName(name)));
  index_defs_.SetUpdated(false);
  CheckEngineResult(result, SessionHandle(), "Deleting index \"%s\"", name);
}

// ---- restructuring ------------------------------------------------------------------------------

void TVazTable::AlterTable() {
  CheckActive();
  Description description;
  // The description is built while the cursor still exists: a definition that is refused here
  // leaves the open dataset untouched.
  BuildDescription(description);
  // The stored level has to come from the engine, because table_level_ may already hold the new
  // level set by SetTableLevel.
  TVazTableInfo current;
  CheckEngineResult(VazRltnGetTableInfo(rltn_hdl_, current), SessionHandle(), "Altering table %s", table_name_);
  const int old_level = current.Level;
  const int new_level = description.Info.Level;
  for (TVazFieldSpec& spec : description.Fields) {
    std::string text = Utf16ToUtf8(spec.RangeOrFormula);
    if (text.empty()) continue;
    const std::string field_name = Utf16ToUtf8(spec.Name);
    // Only crossing the border between levels 4 and 5 touches a formula; a change from 5 to 6 or
    // from 2 to 4 passes it as it is. On the way down the text must start with "@", which is then
    // taken off: "@A+B" becomes "A+B".
    if (old_level > 4 && new_level <= 4) {
      if (text.front() != '@')
        DatabaseError(Format("Altering table %s", table_name_) +
                          Format(": Expression for calculated field \"%s\" can not be translated to RuzurAZ. ",
                                 field_name) +
                          "Translate it manually, prefix it with \"@\" and try again",
                      this);
      PutText(spec.RangeOrFormula, text.substr(1), 255);
    } else if (old_level <= 4 && new_level > 4) {
      // The marker takes one unit of the 255 that PutText keeps: a text of 254 still fits with it,
      // one of 255 would lose its last character and is refused instead.
      if (W(text).size() > 254)
        DatabaseError(Format("Altering table %s", table_name_) +
                          Format(": Expression for calculated field \"%s\" is too long to add the necessary \"@\" "
                                 "marker. ",
                                 field_name) +
                          "Make it one character shorter",
                      this);
      // On the way up the old formula is kept word for word behind the marker: "A+B" becomes
      // "@A+B".
      PutText(spec.RangeOrFormula, "@" + text, 255);
    }
  }
  // This scope lasts to the end of the method, so the reopening below runs under the registration
  // as well.
  ProgressScope progress(this);
  // The cursor is given up before the rebuild, which works through the relation handle; the zero
  // keeps the deleted handle from being used or deleted again.
  VazTableDelete(table_hdl_);
  table_hdl_ = 0;
  const int16_t result =
      VazRltnRestructure(rltn_hdl_, description.Info, W(password_), description.Fields, description.Keys,
                         description.Checks, description.Rules, ProgressCallback);
  // The cursor and the definitions are had anew whatever happened.
  OpenTableHandle();
  Close();
  Open();
  // Checked last, because raising the error earlier would leave the component without a cursor.
  CheckEngineResult(result, SessionHandle(), "Altering table %s", table_name_);
}

// ---- tables -----------------------------------------------------------------------------------

void TVazTable::CreateTable() {
  // The dataset must be closed, since the relation is opened and closed here under the component's
  // own handle.
  CheckInactive();
  TVazDatabase* database = Database();
  Description description;
  BuildDescription(description);
  // The primary and unique keys, the checks and the foreign keys are made together with the table;
  // plain and full-text indexes need an existing table and follow below.
  CheckEngineResult(VazSessCreateTable(database->Handle(), description.Info, W(password_), description.Fields,
                                       description.Keys, description.Checks, description.Rules),
                    database->Handle(), "Creating table \"%s\"", table_name_);
  if (index_defs_.Count() == 0 && fulltext_index_defs_.Count() == 0) return;
  OpenRelation();
  // Used on success and on failure alike. The handle is set to zero because other methods, such as
  // DeleteIndex, take a positive one as an open relation.
  auto close_relation = [&] {
    if (rltn_hdl_ > 0) VazRltnClose(rltn_hdl_);
    rltn_hdl_ = 0;
  };
  try {
    for (int i = 0; i < index_defs_.Count(); ++i) {
      TIndexDef* index = index_defs_.Items(i);
      // Primary and unique indexes already exist from the table's description, and names such as
      // "orders.in2" belong to the engine; creating either kind again would be a second attempt at
      // the same index.
      if ((index->Options() & (ixPrimary | ixUnique)) != 0 || IsEngineIndexName(index->Name())) continue;
      const std::string& fields = (index->Options() & ixExpression) != 0 ? index->Expression() : index->Fields();
      ProgressScope progress(this);
      CheckEngineResult(VazRltnCreateIndex(rltn_hdl_, W(NormalizeIndexName(index->Name())),
                                           W(IndexDescription(fields, index->Options(), index->DescFields())),
                                           false, capacity_, ProgressCallback),
                        database->Handle(), "Creating index \"%s\"", index->Name());
    }
    for (int i = 0; i < fulltext_index_defs_.Count(); ++i) {
      const TVazFulltextIndexDef& def = fulltext_index_defs_.FulltextIndexDef(i);
      // Needs the relation opened above, as CreateFulltextIndex2 opens nothing itself.
      CreateFulltextIndex2(def.Name, def.Fields, def.Dictionary, def.Separators);
    }
  } catch (...) {
    // Only the relation is closed here; the table and the indexes made before the failure stay in
    // the database.
    close_relation();
    throw;
  }
  close_relation();
}

void TVazTable::DeleteTable() {
  CheckInactive();
  TVazDatabase* database = Database();
  VazSessCloseUnneededTables(database->Handle());
  CheckEngineResult(VazSessDeleteTable(database->Handle(), W(table_name_), W(password_)), database->Handle(),
                    "Deleting table \"%s\"", table_name_);
}

void TVazTable::RenameTable(const std::string& new_table_name) {
  CheckInactive();
  TVazDatabase* database = Database();
  // Both kinds of slash are refused, so "archive/orders" fails before the engine is asked.
  if (new_table_name.find_first_of("/\\") != std::string::npos)
    DatabaseError("Renaming a table cannot move it. Omit directory", this);
  CheckEngineResult(VazSessRenameTable(database->Handle(), W(table_name_), W(new_table_name), W(password_)),
                    database->Handle(), "Renaming table %s", table_name_);
  // The component takes the new name only after the engine has renamed the table; after a failure
  // it still points to the old one.
  table_name_ = new_table_name;
}

void TVazTable::SetTableLevel(int32_t value) {
  if (value < 1 || value > 6) DatabaseError(Format("Table level %d is not available: use 1 to 6", value), this);
  // The range test above makes the narrowing lossless. Setting the level changes no stored table:
  // it takes effect when CreateTable or AlterTable next builds a description.
  table_level_ = static_cast<int16_t>(value);
}

// ---- full-text indexes --------------------------------------------------------------------------

void TVazTable::CreateFulltextIndex2(const std::string& name, const std::string& fields,
                                     const std::string& dictionary, const std::string& separators) {
  // The shared step of CreateTable and AddFulltextIndex2, which must both have the relation open.
  // The engine gets the fields with commas, so "Title;Body" is passed as "Title,Body".
  std::string list = fields;
  for (char& c : list)
    if (c == ';') c = ',';
  int16_t result = 0;
  {
    ProgressScope progress(this);
    result = VazRltnCreateFullTextIndex2(rltn_hdl_, W(name), W(list), W(dictionary), W(separators),
                                         ProgressCallback2, this);
  }
  CheckEngineResult(result, SessionHandle(), "Creating full-text index %s", name);
}

void TVazTable::AddFulltextIndex2(const std::string& name, const std::string& fields, const std::string& dictionary,
                                  const std::string& additional_separators) {
  const bool was_open = Active();
  Open();
  try {
    CreateFulltextIndex2(name, fields, dictionary, additional_separators);
  } catch (...) {
    // A dataset opened only for this call is closed on failure too, before the error goes on to
    // the caller.
    if (!was_open) Close();
    throw;
  }
  // The definitions are read again while the table is still open, so the component knows the new
  // index even if the dataset is closed next.
  ReadFulltextIndexDefs();
  if (!was_open) Close();
}

void TVazTable::UpdateFulltextIndex(const std::string& name) {
  int16_t result = 0;
  {
    ProgressScope progress(this);
    result = VazRltnRefreshFullTextIndex(rltn_hdl_, W(name), ProgressCallback2, this);
  }
  CheckEngineResult(result, SessionHandle(), "Updating full text index %s", name);
  // The method does not demand an open dataset, so the records are read again only when there is
  // one.
  if (Active()) Refresh();
}

void TVazTable::AddFulltextIndex(const std::string& fields, const std::string& relation_field,
                                 const std::string& counter_index_file_name, int32_t limit) {
  const bool was_open = Active();
  Open();
  try {
    const int16_t field_no = VazTableGetFieldNo(table_hdl_, W(relation_field));
    CheckEngineResult(field_no, SessionHandle(), "Adding full-text index");
    // Zero means that the table has no such column, which is no error here: the keyword table and
    // the relation column are then made first. With the column present only the index is rebuilt.
    if (field_no == 0) {
      TVazTable keywords;
      keywords.SetDatabaseName(DatabaseName());
      // A table "Docs" gets the keyword table "Docs_Keywords" in the same database and at the same
      // level.
      keywords.SetTableName(table_name_ + "_Keywords");
      keywords.SetTableLevel(table_level_);
      keywords.FieldDefs().Add("Keyword", ftString, 40, true);
      keywords.FieldDefs().Add("Frequency", ftSmallint);
      keywords.FieldDefs().Add("RecordId", ftAutoInc, 0, true);
      keywords.CreateTable();
      // The new column names the keyword table as its linked table, so that table is created
      // first. The column exists only in the definitions until AlterTable rebuilds the stored
      // table with it.
      TVazFieldDef* def = FieldDefsVaz().Add(relation_field, dtRelation, 0);
      def->Specification = keywords.TableName();
      AlterTable();
    }
    UpdateFulltextIndex(fields, relation_field, counter_index_file_name, limit);
  } catch (...) {
    if (!was_open) Close();
    throw;
  }
  if (!was_open) Close();
}

void TVazTable::UpdateFulltextIndex(const std::string& fields, const std::string& relation_field,
                                    const std::string& counter_index_file_name, int32_t limit) {
  CheckActive();
  // Tested before the definition is filled, since both the index table's name and the final
  // refresh come from this component.
  if (full_text_table_ == nullptr || !full_text_table_->Active())
    DatabaseError("FullTextTable must be assigned and open to create full-text index", this);
  TVazFullTextDefinition definition;
  PutText(definition.IndexTable, full_text_table_->ShortName(), 44);
  PutText(definition.Relation, relation_field, 40);
  std::string list = fields;
  for (char& c : list)
    if (c == ';') c = ',';
  std::u16string field_list;
  // Each name gets a "$" and its own terminator, and one more terminator ends the list:
  // "Title;Body" becomes "$Title", zero, "$Body", zero, zero. An item that is just "$" is passed
  // unchanged.
  for (const std::string& item : FromCommaText(list)) {
    field_list += W(item == "$" ? item : "$" + item);
    field_list += u'\0';
  }
  field_list += u'\0';
  std::fill(std::begin(definition.FieldList), std::end(definition.FieldList), u'\0');
  std::copy_n(field_list.begin(), std::min<size_t>(field_list.size(), 255), definition.FieldList);
  PutText(definition.ExtendedCharSet, "_0123456789");
  PutText(definition.ContraIndex, counter_index_file_name, 255);
  definition.ContraIndexIsAnsi = true;
  definition.MaxReference = limit;
  definition.WorkStep = 1000;
  definition.UseExistingIndexTable = false;
  definition.IncludeNewWords = true;
  definition.ScanHtml = false;
  definition.ScanRTF = false;
  definition.MinimalMode = false;
  int16_t result = 0;
  {
    ProgressScope progress(this);
    result = VazRltnCreateFullTextIndex(rltn_hdl_, definition, ProgressCallback);
  }
  CheckEngineResult(result, SessionHandle(), "Creating full text index %s", full_text_table_->TableName());
  // The engine works on the stored tables and not through these two datasets, so both have to read
  // their records again.
  Refresh();
  full_text_table_->Refresh();
}

void TVazTable::DeleteFulltextIndex(const std::string& name) {
  CheckActive();
  // The level decides what `name` means: from level 4 on it is a full-text index of the engine,
  // below that the relation column that leads to the keyword table.
  if (table_level_ >= 4) {
    VazRltnDeleteFulltextIndex(rltn_hdl_, W(name));
    ReadFulltextIndexDefs();
    return;
  }
  const int index = FieldDefs().IndexOf(name);
  if (index < 0) DatabaseError(Format("Field %s not found", name), this);
  TVazFieldDef* def = FieldDefsVaz().GetFieldDef(index);
  if (def->DataTypeVaz() != dtRelation) DatabaseError(Format("Field %s is not a relation field", name), this);
  // The keyword table's name is taken from the definition before that definition is deleted; `def`
  // must not be used after the Delete below.
  TVazTable keywords;
  keywords.SetDatabaseName(DatabaseName());
  keywords.SetTableName(def->Specification);
  FieldDefsVaz().Delete(index);
  // The column goes first, so that the table no longer refers to the keyword table when that is
  // deleted. `keywords` is never opened, because DeleteTable accepts only a closed dataset.
  AlterTable();
  keywords.DeleteTable();
}

}  // namespace vaz::components
