// The catalog's tables: how a table name becomes a file path, which files
// are tables, opening a table with the rights the catalog's flags allow and
// a password asked for again, creating and deleting tables with their
// files, renaming, and temporary tables that vanish when closed.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"
#include "engine/scanner/raz_scanner.h"
#include "platform/os/decimal_digits.h"
#include "platform/os/random.h"

namespace vaz {
namespace {

constexpr int16_t kErrTableOpen = 35;
constexpr int16_t kErrTableNotFound = 37;
constexpr int16_t kErrWrongPassword = 38;
// Also for a name that holds a control character or a drive, or is too
// long for a file name.
constexpr int16_t kErrBadName = 58;
constexpr int16_t kErrCannotOpenTemp = 60;
constexpr int16_t kErrNoRecordId = 64;
constexpr int16_t kErrDuplicateName = 71;
constexpr int16_t kErrFileExists = 72;
constexpr int16_t kErrTableNotFoundByName = 88;
constexpr int16_t kErrIndexFile = 4;
constexpr int16_t kErrIndexFileExists = 22;
constexpr int16_t kErrWriteFailed = 3;
constexpr int16_t kErrTooManyRelationColumns = 73;
constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrOutOfRange = 43;
constexpr int16_t kErrUnknown = 52;
constexpr int16_t kErrNoExclusiveAccess = 103;
constexpr int16_t kErrWriteProtected = 115;
constexpr int16_t kErrNotAtThisLevel = 117;
constexpr int16_t kErrUnknownCollation = 138;
constexpr int16_t kErrCannotDelete = 155;
constexpr int16_t kErrInvalidTableName = 173;
constexpr int16_t kErrTableInUse = 175;


constexpr int32_t kMaxRelationColumns = 10;
constexpr int32_t kTempTableCapacity = 1000000;
constexpr uint16_t kTempTableRights = 0x0109;
constexpr int32_t kMaxTempNameDraws = 100;
constexpr int16_t kErrPathNotFound = 3;

bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

bool HasSysPrefix(std::u16string_view name) { return name.size() >= 4 && SameText(name.substr(0, 4), u"sys_"); }

// The file name from its last "." on, "" when the file name has none.
std::u16string ExtensionOf(std::u16string_view path) { return ExtractFileExt(path); }

std::u16string DirectoryOf(std::u16string_view path) {
  std::u16string dir, name, ext;
  SplitFileName(path, dir, name, ext);
  return dir;
}

// The file name without directory and extension.
std::u16string BareNameOf(std::u16string_view path) {
  std::u16string dir, name, ext;
  SplitFileName(path, dir, name, ext);
  return name;
}

// The engine's own collation is the default and is not named: older levels
// know no collation names.
std::u16string EngineCollationAsEmpty(const std::u16string& collation) {
  return collation == u"VivedAZ" ? std::u16string() : collation;
}

// What AddColumn needs of a column definition: its size and specification
// as the column's type reads them.
void ColumnArguments(const TVazColumnDef& def, int32_t& size, std::u16string& specification) {
  size = 0;
  specification.clear();
  switch (def.ColumnType()) {
    case ctString:
    case ctWideString:
      if (auto* text = dynamic_cast<const TVazTextColumnDef*>(&def)) {
        size = text->MaxLen();
        specification = EngineCollationAsEmpty(text->Collation());
      }
      break;
    case ctMemo:
    case ctWideMemo:
      specification = EngineCollationAsEmpty(def.Collation());
      break;
    case ctFloat:
      if (auto* number = dynamic_cast<const TVazNumberColumnDef*>(&def)) size = number->Scale();
      break;
    case ctEnum:
      if (auto* enumeration = dynamic_cast<const TVazEnumColumnDef*>(&def))
        specification = enumeration->CalcEnumValueList(u',');
      break;
    case ctRecordId:
      if (auto* id = dynamic_cast<const TVazRecordIdColumnDef*>(&def)) {
        size = id->StartValue;
        specification = id->IndexSpec;
      }
      break;
    case ctLink:
    case ctRelation:
      if (auto* adl = dynamic_cast<const TVazAdlColumnDef*>(&def)) specification = adl->LinkedTable;
      break;
    case ctTime:
      if (auto* time = dynamic_cast<const TVazTimeColumnDef*>(&def)) size = time->Precision();
      break;
    default:
      break;
  }
}

// Whether a table's name, as a caller gives it, can name its files here: no
// control character, no drive, and a file name within the system's limit
// with the longest extension a table's own files get.
bool IsUsableTablePath(std::u16string_view storage_path) {
  return IsUsableFileName(storage_path) && FitsFileNameLimit(BareNameOf(storage_path) + u".vazt");
}

bool AddsNoColumn(int16_t column_type) { return column_type == 14 || column_type == 15 || column_type >= 22; }

}  // namespace

// ---- names and files ----------------------------------------------------------------------

void TVazCatalog::CalcTableFilePath(std::u16string_view file_name, int16_t level, bool is_rel_table,
                                    std::u16string& path) const {
  std::u16string base;
  if (IsSingleFile()) {
    base = u"\\";
  } else if (!FLocation.empty()) {
    base = FLocation;
  } else {
    base = Utf8ToUtf16(std::filesystem::current_path().string());
  }
  // file_name may be the text of path itself.
  const std::u16string name(file_name);
  path = ExpandRelativePath(base, name);
  if (ExtensionOf(name).empty()) path += level >= 6 ? u".vazt" : (is_rel_table ? u".rel" : u".dat");
}

bool TVazCatalog::TableFileExists(std::u16string_view storage_path, std::u16string& file_name) const {
  if (!IsUsableFileName(storage_path)) return false;
  TvwFileSystem* fs = FServices->DetermineFileSystem(DirectoryOf(storage_path));
  if (fs == nullptr) return false;
  const std::u16string path(storage_path);
  if (!ExtensionOf(path).empty()) {
    file_name = path;
    return fs->FileExists(file_name);
  }
  file_name = path + u".dat";
  if (fs->FileExists(file_name)) return true;
  file_name = path + u".vazt";
  return fs->FileExists(file_name);
}

bool TVazCatalog::ExistsTable(std::u16string_view table_path) const {
  if (!IsUsableFileName(table_path)) return false;
  TvwFileSystem* fs = FServices->DetermineFileSystem(DirectoryOf(table_path));
  if (fs == nullptr) return false;
  const std::u16string path(table_path);
  if (!ExtensionOf(path).empty()) return fs->FileExists(path);
  return fs->FileExists(path + u".vazt") || fs->FileExists(path + u".dat");
}

void TVazCatalog::GetTableNames(std::vector<std::u16string>& table_names) {
  if (FManagementLevel == tmlManaged) {
    // The managed catalog table lists them: its first column, in its order.
    TVazRelation* tables = GetRelation(1);
    if (tables == nullptr || tables->ColumnCount() < 1 || tables->WaitRead() < 0) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(tables->RecordSize()), 0);
    for (int32_t rec_no = tables->GetFirstRecordNo(); rec_no > 0; rec_no = tables->GetNextRecordNo(rec_no)) {
      if (tables->ReadRecord(rec_no, buffer.data()) < 0) break;
      std::u16string name;
      if (tables->GetDataType(1) == ctWideString) {
        tables->GetWideString(buffer.data(), 1, name);
      } else {
        std::string ansi;
        tables->GetAnsiString(buffer.data(), 1, ansi);
        name = AnsiToWide(ansi);
      }
      table_names.push_back(name);
    }
    tables->EndRead();
    return;
  }
  TvwFileSystem* fs = FServices->DataFileSystem();
  if (fs == nullptr) return;
  TvwFindFileRec rec;
  if (!fs->FindFirstFile(u"*.*", 0, rec)) return;
  do {
    if ((rec.Attr & 0x10) != 0) continue;
    const std::u16string ext = ExtensionOf(rec.Name);
    if (!(SameText(ext, u".dat") || SameText(ext, u".vazt") || SameText(ext, u".rel"))) continue;
    if (HasSysPrefix(rec.Name)) continue;
    table_names.push_back(TVazRelation::CalcStdTableName(rec.Name));
  } while (fs->FindNextFile(rec));
  fs->FindFileClose(rec);
}

// ---- opening ----------------------------------------------------------------------------------

TVazRltnIdx TVazCatalog::OpenTable(const std::u16string& storage_path, const std::u16string& key, uint16_t rights,
                                   bool with_rel_tables, bool force, bool internal) {
  const TVazRltnIdxSet before = GetCurrentRltnSet();
  TVazRltnIdx idx = FindFirstEmptySlot();
  if (idx == 0) {
    CloseUnneededTables(false, false);
    idx = FindFirstEmptySlot();
  }
  if (idx == 0) return FServices->SetLastError(kErrTooManyTables, FormatArgs{});
  if (!IsUsableTablePath(storage_path)) return FServices->SetLastError(kErrBadName, storage_path);
  const std::u16string bare_name = BareNameOf(storage_path);
  if (FindRltnIdx(bare_name) > 0) return FServices->SetLastError(kErrTableOpen, bare_name);

  std::u16string file_name;
  if (!TableFileExists(storage_path, file_name)) return OpenMissingTable(bare_name);
  if (DirectoryOf(file_name).empty()) CalcTableFilePath(file_name, 6, false, file_name);

  auto* table = new TVazBaseTable(FServices);
  InstallIntegrityHooks(*table);
  SetRelationAt(idx, table);
  if (!internal) {
    if (FReadOnly) rights &= static_cast<uint16_t>(~kAccessRights);
    if (FExclusive) rights |= kRightExclusive;
    if (FSharedReadOnly && (rights & kAccessRights) == 0)
      rights |= kRightSharedReadOnly;
    else
      rights &= static_cast<uint16_t>(~kRightSharedReadOnly);
  }
  table->SetRights(rights);
  table->SetFileName(file_name);
  table->SetKey(!key.empty() ? key : Key());
  int16_t r = FServices->Guarded([&] { return table->Open(force); });
  if (r == -kErrWriteProtected && (rights & kAccessRights) != 0) {
    table->SetRights(rights & static_cast<uint16_t>(~kAccessRights));
    r = FServices->Guarded([&] { return table->Open(force); });
  }
  if (r < 0) {
    FreeRelation(idx);
    return r;
  }
  if (with_rel_tables) {
    r = OpenRelTables(idx);
    if (r < 0 && !force) {
      CloseRelations(ComplementRltnIdxSet(before));
      return r;
    }
  }
  FAccessorSet.AddAccessor(new TVazAccessor(table, u"Session_Default"))->First();
  r = FServices->Guarded([&] { return table->Setup(force); });
  if (r < 0 && !force) {
    CloseRelations(ComplementRltnIdxSet(before));
    return r;
  }
  CheckFiles(1);
  return idx;
}

TVazRltnIdx TVazCatalog::TryOpenTable(const std::u16string& table_name, const std::u16string& key, uint16_t rights,
                                      bool with_rel_tables, bool must_be_writable) {
  if (TVazRltnIdx open = FindRltnIdx(table_name); open > 0) return open;
  if (FDeepFlush) rights |= kRightDeepFlush;
  TVazRltnIdx r = OpenTable(table_name, key, rights, with_rel_tables, false, false);
  if (r == -kErrTableNotFound && !must_be_writable) {
    rights &= static_cast<uint16_t>(~kAccessRights);
    r = OpenTable(table_name, key, rights, with_rel_tables, false, false);
  }
  while (r == -kErrWrongPassword && FServices->PasswordCallback) {
    std::u16string new_key;
    if (!FServices->PasswordCallback(table_name, new_key)) break;
    r = OpenTable(table_name, new_key, rights, with_rel_tables, false, false);
  }
  return r;
}

void TVazCatalog::OpenAllTables() {
  std::vector<std::u16string> names;
  GetTableNames(names);
  for (const std::u16string& name : names) TryOpenTable(name, u"", kAccessRights, true, false);
}

int16_t TVazCatalog::OpenRelTables(TVazRltnIdx rltn_idx) {
  auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(rltn_idx));
  if (table == nullptr) return 0;
  const std::u16string dir = DirectoryOf(table->FileName());
  for (int16_t f = 1; f <= table->ColumnCount(); ++f) {
    auto* adl = dynamic_cast<TVazAdlColumnDef*>(table->GetColumnDef(f));
    if (adl == nullptr) continue;
    if (table->GetDataType(f) == ctLink) {
      if (adl->LinkedTable.empty() || FindRltnIdx(adl->LinkedTable) > 0) continue;
      OpenTable(dir + adl->LinkedTable, u"", table->Rights(), true, false, false);
    } else if (table->GetDataType(f) == ctRelation) {
      const std::u16string rel_file = table->CalcRelTableFileName(table->GetFieldName(f));
      if (FindRltnIdx(rel_file) > 0) continue;
      const TVazRltnIdx r = OpenTable(dir + rel_file, u"", table->Rights(), true, false, false);
      if (r < 0) return r;
    }
  }
  return 0;
}

// ---- creating ---------------------------------------------------------------------------------

int16_t TVazCatalog::CreateTable(const std::u16string& storage_path, const std::u16string& collation,
                                 TVazEncryptionMethod encryption_method, const std::u16string& key, int16_t level,
                                 int32_t capacity, const TVazColumnDefs& column_defs, const TVazNamedDefs* key_defs,
                                 const TVazNamedDefs* check_defs, const TVazNamedDefs* foreign_key_defs,
                                 const TVazNamedDefs* index_defs, TRelFieldsMode rel_fields_mode,
                                 TVazBaseTable* base_relation) {
  std::vector<std::u16string> made;
  const int16_t result = CreateTableFiles(storage_path, collation, encryption_method, key, level, capacity,
                                          column_defs, key_defs, check_defs, foreign_key_defs, index_defs,
                                          rel_fields_mode, base_relation, made);
  if (result < 0) {
    // A creation that failed at any step leaves none of the files it made,
    // those of its relation tables included.
    for (const std::u16string& file : made) {
      TvwFileSystem* fs = FServices->DetermineFileSystem(DirectoryOf(file));
      if (fs != nullptr && fs->FileExists(file)) fs->DeleteFile(file);
    }
  }
  return result;
}

int16_t TVazCatalog::CreateTableFiles(const std::u16string& storage_path, const std::u16string& collation,
                                      TVazEncryptionMethod encryption_method, const std::u16string& key,
                                      int16_t level, int32_t capacity, const TVazColumnDefs& column_defs,
                                      const TVazNamedDefs* key_defs, const TVazNamedDefs* check_defs,
                                      const TVazNamedDefs* foreign_key_defs, const TVazNamedDefs* index_defs,
                                      TRelFieldsMode rel_fields_mode, TVazBaseTable* base_relation,
                                      std::vector<std::u16string>& made) {
  if (level < 1 || level > 6) level = 6;
  // Without an open database there is no folder to make the files in.
  if (FServices->DataFileSystem() == nullptr)
    return FServices->SetLastError(kErrUnknown, FormatArgs{FormatArg(u"The database is not open")});
  if (column_defs.Count() == 0) return FServices->SetLastError(kErrNotAtThisLevel, {storage_path, u"No columns"});
  if (!IsUsableTablePath(storage_path)) return FServices->SetLastError(kErrBadName, storage_path);
  // A table file takes a capacity of one record at least: its reader
  // refuses any other as a damaged header.
  if (capacity < 1) return FServices->SetLastError(kErrOutOfRange, FormatArgs{FormatArg(u"Capacity")});
  const std::u16string ext = ExtensionOf(storage_path);
  if (!ext.empty()) {
    const bool fits = level >= 6 ? SameText(ext, u".vazt") : (SameText(ext, u".dat") || SameText(ext, u".rel"));
    if (!fits) return FServices->SetLastError(kErrBadName, storage_path);
  }
  const std::u16string name = BareNameOf(storage_path);
  if (name.empty() || (level <= 3 && name[0] != u'~' && !TRazScanner::IsValidIdentifier(name)))
    return FServices->SetLastError(kErrInvalidTableName, name);
  if (FindRltnIdx(name) > 0) return FServices->SetLastError(kErrTableOpen, name);
  if (!collation.empty() && collation != u"VivedAZ" && LocaleIdOfName(collation) == 0)
    return FServices->SetLastError(kErrUnknownCollation, collation);

  std::u16string path;
  CalcTableFilePath(storage_path, level, SameText(ext, u".rel"), path);
  auto table = std::make_unique<TVazBaseTable>(FServices);
  table->SetLevel(level);
  table->SetCapacity(capacity);
  table->SetCollationName(collation);
  table->SetFileName(path);

  // Relation columns whose relation tables are made after the table.
  struct TNotedRelation {
    std::u16string LinkedTable;
    std::u16string FileName;
  };
  std::vector<TNotedRelation> noted;
  for (int32_t i = 0; i < column_defs.Count(); ++i) {
    const TVazColumnDef& def = *column_defs.GetColumnDef(i);
    const int16_t type = def.ColumnType();
    if (AddsNoColumn(type)) continue;
    int32_t size = 0;
    std::u16string specification;
    ColumnArguments(def, size, specification);
    if (type == ctRelation) {
      const std::u16string rel_file = TVazRelation::CalcRelTableFileName(name, def.Name, level);
      if (base_relation == nullptr || !base_relation->HasRelTable(rel_file)) {
        if (static_cast<int32_t>(noted.size()) == kMaxRelationColumns) return -kErrTooManyRelationColumns;
        noted.push_back({specification, rel_file});
      }
    }
    const int16_t r = table->AddColumn(def.Name, static_cast<int8_t>(type), size, static_cast<uint16_t>(def.Options),
                                       specification, def.CalculationSource());
    if (r < 0) return r;
  }

  // The definitions become the table's: work on copies.
  auto copy_of = [](const TVazNamedDefs* defs) {
    auto copy = std::make_unique<TVazNamedDefs>();
    if (defs != nullptr) {
      for (int32_t i = 0; i < defs->Count(); ++i) copy->Add(defs->GetNamedDef(i)->Clone());
    }
    return copy;
  };
  std::unique_ptr<TVazNamedDefs> keys = copy_of(key_defs);
  // A copied condition carries no evaluation context to be prepared in: a
  // check's copy gets its condition anew from the session's factory, as a
  // check read from a table file does.
  auto checks = std::make_unique<TVazNamedDefs>();
  for (int32_t i = 0; check_defs != nullptr && i < check_defs->Count(); ++i) {
    const auto* check = dynamic_cast<const TVazCheckDef*>(check_defs->GetNamedDef(i));
    if (check == nullptr || check->Condition() == nullptr || !FServices->OnCreateCondition) {
      checks->Add(check_defs->GetNamedDef(i)->Clone());
      continue;
    }
    checks->Add(new TVazCheckDef(check->Name(), FServices->CreateCondition(check->Condition()->Syntax(),
                                                                           check->Condition()->Source())));
  }
  std::unique_ptr<TVazNamedDefs> foreign_keys = copy_of(foreign_key_defs);

  table->OpenForTranslate();
  TVazBaseTable* created = table.get();
  // Set once the table's files are there: from then on they are this
  // call's, and go when a later step fails.
  bool files_made = false;
  std::vector<std::u16string> made_indexes;
  const TVazRltnIdx idx = AddRelation(table.release());
  if (idx < 0) return idx;
  int16_t result = FServices->Guarded([&]() -> int16_t {
    if (!noted.empty() && created->RecordIdFieldNo() <= 0) return FServices->SetLastError(kErrNoRecordId, name);
    if (created->HasAuto() && !created->IdIndexExpression().empty()) {
      std::unique_ptr<TVazSortDef> id_def;
      if (created->CalcIndexDefinition(created->IdIndexExpression(), created->IdUnique(), id_def) < 0) return -9999;
    }
    for (int16_t f = 1; f <= created->ColumnCount(); ++f) {
      if (TVazCalculation* calculation = created->GetColumnDef(f)->Calculation()) calculation->Prepare(idx, 0);
    }
    if (int16_t r = PrepareKeyDefs(*created, *keys); r < 0) return r;
    if (int16_t r = PrepareCheckDefs(*created, *checks); r < 0) return r;
    if (int16_t r = PrepareForeignKeyDefs(*created, *foreign_keys); r < 0) return r;
    if (encryption_method != temDefault) {
      created->SetEncryptionMethod(encryption_method);
      created->SetKey(key);
    } else {
      created->SetEncryptionMethod(DbEncryptionMethod());
      created->SetKey(Key());
    }
    TvwFileSystem* fs = FServices->DetermineFileSystem(DirectoryOf(path));
    if (int16_t r = created->NewFile(fs, checks.get(), keys.get(), foreign_keys.get()); r < 0) return r;
    files_made = true;
    if (index_defs != nullptr) {
      for (int32_t i = 0; i < index_defs->Count(); ++i) {
        auto* given = dynamic_cast<const TVazSortDef*>(index_defs->GetNamedDef(i));
        if (given == nullptr) return -9999;
        // A definition from its text, as the table completes it.
        TVazSortDef def(given->Name(), given->Source(), given->IsUnique, given->IsCalculated);
        if (created->CalcIndexDefinition(def) < 0 || created->AddIndex(&def) < 0) return -9999;
      }
    }
    if (int16_t r = CreateIndexFiles(*created, level, capacity, made_indexes); r < 0) return r;
    // The files are whole once written: a write that fails at the last flush
    // fails the creation, rather than the close that would drop it.
    if (int16_t r = created->Flush(0); r < 0) return r;
    CheckFiles(1);
    return 0;
  });
  // The files this call made, the indexes made so far among them; they are
  // deleted by the caller once the table is closed. A file whose name was
  // taken is not among them: what has the name is not this table's.
  if (files_made) {
    made.push_back(created->FileName());
    made.insert(made.end(), made_indexes.begin(), made_indexes.end());
    if (created->HasMemo()) made.push_back(created->MemoFileName());
    if (created->HasBlob()) made.push_back(created->BlobFileName());
  }
  // The new files reach the disk when the table closes: a close that
  // cannot write them fails the creation.
  if (result >= 0) {
    if (const int16_t closed = created->CloseFiles(); closed < 0) result = closed;
  } else {
    created->CloseFiles();
  }
  FreeRelation(idx);
  if (result < 0 || rel_fields_mode == rfmNone) return result;

  // Each Relation column gets its table of links beside the table.
  const std::u16string dir = DirectoryOf(path);
  const std::u16string owner = BareNameOf(base_relation != nullptr ? base_relation->FileName() : path);
  for (const TNotedRelation& relation : noted) {
    const std::u16string rel_path = dir + relation.FileName;
    TvwFileSystem* fs = FServices->DetermineFileSystem(dir);
    if (fs != nullptr && fs->FileExists(rel_path)) return FServices->SetLastError(kErrFileExists, rel_path);
    const bool to_owner = relation.LinkedTable == u"@";
    const std::u16string linked = to_owner ? owner : BareNameOf(relation.LinkedTable);
    TVazColumnDefs links;
    links.Add(new TVazAdlColumnDef(u"O-" + owner, TVazDataType::GetDataType(ctLink, false, level), 0, owner));
    links.Add(new TVazAdlColumnDef(u"R-" + linked, TVazDataType::GetDataType(ctLink, false, level), 0,
                                   to_owner ? owner : relation.LinkedTable));
    const int16_t r = CreateTableFiles(rel_path, collation, temNone, u"", level, capacity * 10, links, nullptr,
                                       nullptr, nullptr, nullptr, rfmAll, nullptr, made);
    if (r < 0) return r;
  }
  return 0;
}

int16_t TVazCatalog::PrepareKeyDefs(TVazBaseTable& table, TVazNamedDefs& keys) {
  for (int32_t i = 0; i < keys.Count(); ++i) {
    auto* key = dynamic_cast<TVazCandidateKeyDef*>(keys.GetNamedDef(i));
    if (key == nullptr) continue;
    for (int32_t j = 0; j < i; ++j) {
      if (!key->Name().empty() && SameText(keys.GetNamedDef(j)->Name(), key->Name()))
        return FServices->SetLastError(kErrDuplicateName, key->Name());
    }
    if (int16_t r = table.CalcIndexDefinition(key->ColumnNamesVaz(), true, key->IndexDef); r < 0) return r;
    if (key->IsPrimaryKey() && table.Level() >= 6) {
      for (int32_t c = 0; c < key->ColumnCount(); ++c) {
        const int16_t field_no = table.FindColumn(key->GetColumnName(c), false);
        if (field_no > 0) table.GetColumnDef(field_no)->SetNullable(false, table.Level());
      }
      table.ColumnDefChanged();
      if (int16_t r = table.CalcIndexDefinition(key->ColumnNamesVaz(), true, key->IndexDef); r < 0) return r;
    }
  }
  return 0;
}

int16_t TVazCatalog::PrepareCheckDefs(TVazBaseTable& table, TVazNamedDefs& checks) {
  for (int32_t i = 0; i < checks.Count(); ++i) {
    auto* check = dynamic_cast<TVazCheckDef*>(checks.GetNamedDef(i));
    if (check == nullptr) continue;
    if (check->Name().empty()) check->SetName(u"Check" + Utf8ToUtf16(std::to_string(i + 1)));
    for (int32_t j = 0; j < i; ++j) {
      if (SameText(checks.GetNamedDef(j)->Name(), check->Name()))
        return FServices->SetLastError(kErrDuplicateName, check->Name());
    }
    if (check->Condition() != nullptr) check->Condition()->Prepare(TVazRltnIdxSet{}, table.RltnIdx(), 0);
  }
  return 0;
}

int16_t TVazCatalog::PrepareForeignKeyDefs(TVazBaseTable& table, TVazNamedDefs& foreign_keys) {
  for (int32_t i = 0; i < foreign_keys.Count(); ++i) {
    auto* rule = dynamic_cast<TVazForeignKeyDef*>(foreign_keys.GetNamedDef(i));
    if (rule == nullptr) continue;
    if (rule->Name().empty()) rule->SetName(u"FK" + Utf8ToUtf16(std::to_string(i + 1)));
    for (int32_t j = 0; j < i; ++j) {
      if (SameText(foreign_keys.GetNamedDef(j)->Name(), rule->Name()))
        return FServices->SetLastError(kErrDuplicateName, rule->Name());
    }
    std::unique_ptr<TVazSortDef> own;
    if (int16_t r = table.CalcIndexDefinition(rule->ColumnNamesVaz(), false, own); r < 0) return r;
    TVazRelation* parent = FindRelation(rule->ParentTableName());
    if (parent == nullptr) return FServices->SetLastError(kErrTableNotFoundByName, rule->ParentTableName());
    std::unique_ptr<TVazSortDef> parent_def;
    if (int16_t r = parent->CalcIndexDefinition(rule->ParentColumnNamesVaz(), true, parent_def); r < 0) return r;
  }
  return 0;
}

int16_t TVazCatalog::CreateIndexFiles(TVazBaseTable& table, int16_t level, int32_t capacity,
                                      std::vector<std::u16string>& made) {
  TvwObjectList candidate_keys(false);
  for (int32_t i = 0; i < table.CandidateKeyCount(); ++i) candidate_keys.Add(table.GetCandidateKeyDef(i));
  table.InitSystemIndexes(&candidate_keys);
  for (TVazIndexNo i = table.FirstIndexNo(); i <= table.LastIndexNo(); ++i) {
    TVazIndexFile* index_file = table.GetIndexFile(i);
    if (index_file == nullptr || index_file->IsOpen) continue;
    // A new table's index files are all new: one that is there already
    // (left from another table, or a link to elsewhere) is not taken over.
    const int16_t r =
        index_file->NewStorage(static_cast<uint16_t>(level), index_file->CalcPageSizeForCapacity(capacity), true);
    if (r == -kErrIndexFileExists) return r;
    made.push_back(index_file->FileName());
    // A file the disk had no room for keeps its write failure and reason.
    if (r == -kErrWriteFailed) return r;
    if (r < 0) {
      FServices->SetLastError(kErrIndexFile, index_file->Name());
      return -9999;
    }
  }
  if (int16_t r = table.WriteIndNames(true); r < 0) return r;
  table.CloseForTranslate();
  return 0;
}

int16_t TVazCatalog::ReopenRelation(TVazRltnIdx rltn_idx, bool no_accessor, bool force) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr) return 0;
  const TVazRltnIdxSet before = GetCurrentRltnSet();
  int16_t r = relation->Open(force);
  if (r >= 0) {
    if (!no_accessor) FAccessorSet.AddAccessor(new TVazAccessor(relation, u"Catalog"));
    r = FServices->Guarded([&] { return relation->Setup(force); });
  }
  for (int16_t f = 1; r >= 0 && f <= relation->ColumnCount(); ++f) {
    if (relation->GetDataType(f) != ctRelation) continue;
    const TVazRltnIdx rel_table = RelTableRltnIdx(*relation, f);
    if (rel_table > 0) r = ReopenRelation(rel_table, no_accessor, force);
  }
  if (r < 0) {
    CloseRelations(ComplementRltnIdxSet(before));
    return r;
  }
  CheckFiles(1);
  return 0;
}

int16_t TVazCatalog::CloneRelation(TVazRltnIdx rltn_idx, const std::u16string& file_name, int32_t /*start_auto*/,
                                   int16_t version) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr) return FServices->SetLastError(kErrTableNotFoundByName, file_name);
  auto* table = dynamic_cast<TVazBaseTable*>(relation);
  // A relation that is no table has no collation of its own: the copy gets
  // the engine's.
  const std::u16string collation = table != nullptr ? table->GetCollationName() : std::u16string();
  const int32_t capacity = table != nullptr ? table->GetCapacity() : kTempTableCapacity;
  int16_t level = version <= 0 ? relation->Level() : version;
  if (level > 6) level = 6;
  TVazColumnDefs columns;
  for (int16_t f = 1; f <= relation->ColumnCount(); ++f) columns.Add(relation->GetColumnDef(f)->Clone());
  return CreateTable(file_name, collation, temNone, Key(), level, capacity, columns, nullptr, nullptr, nullptr,
                     nullptr, rfmAll, nullptr);
}

namespace {
// The number the last temporary name taken in this process ended in.
std::atomic<uint32_t> g_temporary_name_count{0};
}  // namespace

std::u16string TVazCatalog::CalcTemporaryTableName(std::u16string_view base_name) {
  // A taken name is numbered from a count: every statement still prepared
  // holds its names, so that a name is often taken, and a count gives a
  // new one at its first try without drawing and converting a random
  // number. The names tell the session's relations apart; a file named
  // after one draws letters of its own (CreateAndOpenTempTable).
  // Room for the longest number from the start: the name is numbered in
  // place, without a block of its own for the digits or a second one for
  // the longer name.
  constexpr size_t kMaxDigits = 10;
  std::u16string name;
  name.reserve(base_name.size() + kMaxDigits);
  name = base_name;
  // The base name's standard form serves every number too where it is the
  // base name's end: the digits then end it as they end the name, and
  // leave its plainness as it was. Where an extension was cut off, the
  // digits end that extension instead, and each number is looked up whole.
  const std::u16string_view std_base = TVazRelation::StdTableNameOf(base_name);
  const bool plain = IsPlainFoldName(std_base);
  if (FindRltnIdxOf(name, std_base, plain) <= 0) return name;
  const bool std_at_end = std_base.data() + std_base.size() == base_name.data() + base_name.size();
  const size_t start = static_cast<size_t>(std_base.data() - base_name.data());
  for (;;) {
    uint32_t number = ++g_temporary_name_count;
    const int digits = plat::os::DecimalLength(number);
    name.resize(base_name.size() + static_cast<size_t>(digits));
    plat::os::PutDigitsBefore(name.data() + name.size(), number, digits);
    if ((std_at_end ? FindRltnIdxOf(name, std::u16string_view(name).substr(start), plain) : FindRltnIdx(name)) <= 0)
      break;
  }
  return name;
}

TVazRltnIdx TVazCatalog::CreateAndOpenTempTable(const std::u16string& table_name, const TVazColumnDefs& column_defs) {
  std::u16string path;
  int16_t r = -kErrCannotOpenTemp;
  // A name that is taken is drawn again, but not for ever: a private
  // directory that cannot be written would otherwise never give up.
  for (int32_t draw = 0; draw < kMaxTempNameDraws; ++draw) {
    path = TVazServices::TemporaryDir() + table_name + u"_";
    for (int i = 0; i < 8; ++i) path += static_cast<char16_t>(u'a' + plat::os::RandomInt(26));
    if (ExistsTable(path)) continue;
    r = CreateTable(path, u"", temDefault, u"", 0, kTempTableCapacity, column_defs, nullptr, nullptr, nullptr, nullptr,
                    rfmNone, nullptr);
    if (r != -kErrFileExists && r != -kErrTableOpen && r != -kErrPathNotFound) break;
  }
  if (r < 0) return r;
  const TVazRltnIdx idx = OpenTable(path, u"", kTempTableRights, true, true, true);
  if (idx <= 0) return -kErrCannotOpenTemp;
  GetRelation(idx)->Temporary = true;
  return idx;
}

namespace {
constexpr size_t kMaxSpareTempTables = 4;
}

bool TVazCatalog::KeepSpareTempTable(TVazRltnIdx rltn_idx, std::u16string shape) {
  TVazRelation* relation = GetRelation(rltn_idx);
  if (relation == nullptr || !relation->Temporary || relation->AsBaseTable() == nullptr ||
      CheckRelationFree(rltn_idx) != 0)
    return false;
  DeleteSpareTempTables(kMaxSpareTempTables - 1);
  TVazRelation* table = DetachRelation(rltn_idx);
  FSpareTempTables.push_back({std::move(shape), std::unique_ptr<TVazRelation>(table)});
  return true;
}

TVazRltnIdx TVazCatalog::TakeSpareTempTable(const std::u16string& shape) {
  for (auto spare = FSpareTempTables.rbegin(); spare != FSpareTempTables.rend(); ++spare) {
    if (spare->Shape != shape) continue;
    TVazRelation* table = spare->Table.release();
    FSpareTempTables.erase(std::next(spare).base());
    const TVazRltnIdx idx = AddRelation(table);
    return idx > 0 ? idx : 0;
  }
  return 0;
}

// The oldest go first, registered again for a moment so that they are
// closed and their files deleted as every temporary table is.
void TVazCatalog::DeleteSpareTempTables(size_t keep) {
  while (FSpareTempTables.size() > keep) {
    TVazRelation* table = FSpareTempTables.front().Table.release();
    FSpareTempTables.erase(FSpareTempTables.begin());
    const TVazRltnIdx idx = AddRelation(table);
    if (idx > 0) CloseRelation(idx, false, true);
  }
}

// ---- deleting and renaming ------------------------------------------------------------------

int16_t TVazCatalog::DeleteTable(const std::u16string& table_name, const std::u16string& key,
                                 TRelFieldsMode rel_fields_mode, const std::vector<int16_t>& rel_fields_to_save) {
  TVazRltnIdx idx = FindRltnIdx(table_name);
  if (idx <= 0) {
    idx = TryOpenTable(table_name, key, kAccessRights, true, true);
    if (idx < 0) return idx;
  }
  return DeleteTable(idx, rel_fields_mode, rel_fields_to_save, true);
}

int16_t TVazCatalog::DeleteTable(TVazRltnIdx rltn_idx, TRelFieldsMode rel_fields_mode,
                                 const std::vector<int16_t>& rel_fields_to_save, bool remove) {
  TVazRelation* relation = GetRelation(rltn_idx);
  auto* table = dynamic_cast<TVazBaseTable*>(relation);
  if (table == nullptr) {
    return FServices->SetLastError(kErrCannotDelete, relation != nullptr ? relation->StdName() : std::u16string());
  }
  if (CheckRelationFree(rltn_idx) != 0) return FServices->SetLastError(kErrTableInUse, table->StdName());
  if (!table->Exclusive() && table->BeginExclusive() < 0)
    return FServices->SetLastError(kErrNoExclusiveAccess, table->StdName());

  std::vector<std::u16string> files;
  table->GetFileNames(files);
  std::vector<std::u16string> rel_tables;
  if (rel_fields_mode != rfmNone) {
    const std::u16string dir = DirectoryOf(table->FileName());
    for (int16_t f = 1; f <= table->ColumnCount(); ++f) {
      if (table->GetDataType(f) != ctRelation) continue;
      if (rel_fields_mode == rfmList &&
          std::find(rel_fields_to_save.begin(), rel_fields_to_save.end(), f) != rel_fields_to_save.end())
        continue;
      rel_tables.push_back(dir + table->CalcRelTableFileName(table->GetFieldName(f)));
    }
  }
  // Temporary tables are never listed; an information table among them
  // would otherwise close itself again while it is being closed.
  if (rltn_idx > 2 && !table->Temporary) UnregisterTable(table->StdName());
  TvwFileSystem* fs = table->FileSystem();
  table->Temporary = false;
  int16_t result = TryCloseRelation(rltn_idx, true, remove);
  if (result != 0) return result;
  if (fs == nullptr) fs = FServices->DetermineFileSystem(DirectoryOf(files.empty() ? u"" : files.front()));
  for (const std::u16string& file : files) {
    if (fs == nullptr || !fs->FileExists(file)) continue;
    if (!fs->DeleteFile(file)) result = FServices->SetLastError(kErrCannotDelete, file);
  }
  for (const std::u16string& rel_table : rel_tables) {
    if (!ExistsTable(rel_table)) continue;
    const int16_t r = DeleteTable(rel_table, u"", rfmNone, {});
    if (r < 0) result = r;
  }
  return result;
}

int16_t TVazCatalog::RenameTable(const std::u16string& old_name, const std::u16string& new_name,
                                 const std::u16string& key) {
  if (!IsUsableTablePath(new_name)) return FServices->SetLastError(kErrBadName, new_name);
  if (TVazRltnIdx other = FindRltnIdx(new_name); other > 0 && IsActiveRltnIdx(other))
    return FServices->SetLastError(kErrTableOpen, new_name);
  TVazRltnIdx idx = FindRltnIdx(old_name);
  bool reopen = false;
  uint16_t rights = kAccessRights;
  if (idx > 0 && GetRelation(idx)->Exclusive()) {
    // Kept open while its files take the new name, so it must be as free as
    // a close would want it: a statement or cursor still on it would read
    // on from files that are gone.
    if (IsRelationInUse(idx)) CloseUnneededTables(true, false);
    if (IsRelationInUse(idx)) return FServices->SetLastError(kErrTableInUse, GetRelation(idx)->StdName());
  }
  if (idx > 0 && !GetRelation(idx)->Exclusive()) {
    rights = GetRelation(idx)->Rights();
    if (int16_t r = TryCloseRelation(idx, true, true); r < 0) return r;
    reopen = true;
    idx = 0;
  }
  if (idx <= 0) {
    idx = OpenTable(old_name, key, kAccessRights, true, false, false);
    if (idx < 0) return idx;
  }
  auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(idx));
  if (table == nullptr) return FServices->SetLastError(kErrCannotDelete, old_name);
  const std::u16string new_file =
      DirectoryOf(table->FileName()) + BareNameOf(new_name) + ExtensionOf(table->FileName());
  const int16_t result = RenameOpenTable(*table, new_name);
  const int16_t closed = TryCloseRelation(idx, true, true);
  if (result < 0) return result;
  if (closed < 0) return closed;
  if (reopen) {
    const TVazRltnIdx r = OpenTable(new_file, key, rights, true, false, false);
    if (r < 0) return r;
  }
  return 0;
}

int16_t TVazCatalog::RenameOpenTable(TVazBaseTable& table, const std::u16string& new_name, bool reopen) {
  for (int16_t f = 1; f <= table.ColumnCount(); ++f) {
    if (table.GetDataType(f) != ctRelation) continue;
    auto* rel_table = dynamic_cast<TVazBaseTable*>(GetRelation(RelTableRltnIdx(table, f)));
    if (rel_table == nullptr) continue;
    rel_table->Rename(TVazRelation::CalcRelTableFileName(BareNameOf(new_name), table.GetFieldName(f), table.Level()),
                      reopen);
  }
  // What the table holds unwritten goes to its files first: a rename
  // over changes that cannot be written fails.
  if (const int16_t r = table.Flush(0); r < 0) return r;
  const std::u16string old_std_name = table.StdName();
  const int16_t result = table.Rename(BareNameOf(new_name), reopen);
  if (result >= 0) RenameRegisteredTable(old_std_name, BareNameOf(new_name));
  return result;
}

int16_t TVazCatalog::RemoveTable(const std::u16string& table_name) {
  UnregisterTable(TVazRelation::CalcStdTableName(table_name));
  const TVazRltnIdx idx = FindRltnIdx(table_name);
  return idx > 0 ? TryCloseRelation(idx, true, true) : 0;
}

}  // namespace vaz
