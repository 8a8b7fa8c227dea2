// The catalog's tables on disk: file paths and names, opening with rights
// and passwords, creating, temporary tables, deleting and renaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/in_memory_file_system.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/fakes/fault_file_system.h"

namespace vaz::testing_support {
namespace {

using Strings = std::vector<std::string>;

// An Int32 and a wide string column, as a caller hands them to CreateTable.
void AddSimpleColumns(TVazColumnDefs& defs) {
  // Id comes first and is not nullable, Name second and nullable. Tests count on that order: a
  // relation numbers its columns from 1, so Name is column 2 there, while it is GetColumnDef(1) in
  // these definitions.
  defs.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  defs.Add(u"Name", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6),
           static_cast<uint16_t>(kColNullable));
}

// What CreateTable gets beside the columns.
struct TDefs {
  // A null pointer stands for no definitions of that kind. Tests fill the struct by position, as
  // in {&keys, nullptr, nullptr, &indexes}, so reordering the members would hand lists of one kind
  // over as another without a compile error wherever the types match.
  const TVazNamedDefs* Keys = nullptr;
  const TVazNamedDefs* Checks = nullptr;
  const TVazNamedDefs* ForeignKeys = nullptr;
  const TVazNamedDefs* Indexes = nullptr;
};

// Fixes the arguments no test here varies: no encryption, an empty password, and rfmAll. The
// result is CreateTable's own code, 0 for success and a negative number for an error, so a test
// can compare it directly.
int16_t Create(TVazCatalog& catalog, const std::u16string& path, const TVazColumnDefs& columns, int16_t level = 6,
               const std::u16string& collation = u"", const TDefs& defs = {}) {
  return catalog.CreateTable(path, collation, temNone, u"", level, 1000, columns, defs.Keys, defs.Checks,
                             defs.ForeignKeys, defs.Indexes, rfmAll, nullptr);
}

// The session keeps its directory in UTF-8 while the catalog takes UTF-16, so paths built from it
// are converted here.
std::u16string Dir(const TTableSession& session) { return Utf8ToUtf16(session.Dir()); }

// A temporary table made and kept as a spare of the shape "shape"; the
// index it left, or 0.
TVazRltnIdx KeepASpare(TVazCatalog& catalog) {
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  const TVazRltnIdx made = catalog.CreateAndOpenTempTable(u"GroupResultSet", columns);
  // The && keeps a failed creation, whose index is not positive, from being passed on to
  // KeepSpareTempTable. Either failure gives 0, so one ASSERT_GT on the result covers both steps.
  // The index returned is no longer occupied: it only tells where the table was.
  return made > 0 && catalog.KeepSpareTempTable(made, u"shape") ? made : 0;
}

using CatalogTables = CatalogTest;

TEST_F(CatalogTables, TableFilePaths) {
  TVazCatalog& catalog = OpenCatalog();
  const std::u16string loc = Dir(session_);
  // An extension in the name wins over the level. Without one, levels 6 and 7 give .vazt whatever
  // rel says, while level 5 gives .dat, or .rel when rel is set. An absolute name is not put under
  // the catalog's location.
  struct Case {
    const char16_t* name;
    int16_t level;
    bool rel;
    std::u16string path;
  } cases[] = {
      {u"Items", 6, false, loc + u"/Items.vazt"},  {u"Items.dat", 6, false, loc + u"/Items.dat"},
      {u"Items", 5, false, loc + u"/Items.dat"},   {u"Items", 5, true, loc + u"/Items.rel"},
      {u"Items", 7, true, loc + u"/Items.vazt"},   {u"/abs/Items", 6, false, u"/abs/Items.vazt"},
  };
  for (const Case& c : cases) {
    std::u16string path;
    catalog.CalcTableFilePath(c.name, c.level, c.rel, path);
    EXPECT_EQ(Utf16ToUtf8(path), Utf16ToUtf8(c.path)) << Utf16ToUtf8(c.name);
  }
}

TEST_F(CatalogTables, TableNamesAreTheTableFilesButTheSystemOnes) {
  // One byte is no valid table, so the listing has to go by file names alone. The names cover both
  // extensions, the .rel kind, the system prefix in small and capital letters, a foreign
  // extension, and a capital one.
  for (const char* file : {"a.dat", "b.vazt", "c.rel", "sys_x.dat", "SYS_y.vazt", "d.txt", "e.VAZT"})
    std::ofstream(session_.Dir() + "/" + file) << "x";
  TVazCatalog& catalog = OpenCatalog();
  std::vector<std::u16string> names;
  catalog.GetTableNames(names);
  Strings got;
  for (const auto& name : names) got.push_back(Utf16ToUtf8(name));
  // The order in which a directory lists its files is not fixed, so the names are sorted before
  // they are compared. The names a, b and e lose their extension, while c.rel keeps it.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{"a", "b", "c.rel", "e"}));

  EXPECT_TRUE(catalog.ExistsTable(u"a"));
  EXPECT_TRUE(catalog.ExistsTable(u"b"));
  EXPECT_TRUE(catalog.ExistsTable(u"c.rel"));
  // The extension is part of a .rel table's name: the bare name is not matched with c.rel, though
  // a and b above are found without theirs.
  EXPECT_FALSE(catalog.ExistsTable(u"c"));
  std::u16string file_name;
  EXPECT_TRUE(catalog.TableFileExists(u"b", file_name));
  // The file name comes back with its extension but without the directory.
  EXPECT_EQ(file_name, u"b.vazt");
  EXPECT_FALSE(catalog.TableFileExists(u"nothing", file_name));
}

TEST_F(CatalogTables, OpeningAnOpenOrMissingTableFails) {
  MakeTable(u"Items");
  TVazCatalog& catalog = OpenCatalog();
  // Success gives the relation's index, counted from 1, and failure a negative error code. The
  // last error holds the same number without the sign: -35 here, 35 from LastError.
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  EXPECT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), -35);
  EXPECT_EQ(LastError(), 35);
  EXPECT_EQ(catalog.OpenTable(u"Missing", u"", kAccessRights, true, false, false), -37);
  EXPECT_EQ(LastErrorText(), "File not found or access denied: \"Missing\"");
  // Neither failed open took up an index: only Items is registered.
  EXPECT_EQ(catalog.MaxRltnIdx(), 1);
  // TryOpenTable gives the open one.
  EXPECT_EQ(catalog.TryOpenTable(u"Items", u"", kAccessRights, true, false), 1);
  // The default accessor stands on the first record.
  EXPECT_EQ(catalog.GetAccessor(1)->Relation(), catalog.GetRelation(1));
}

TEST_F(CatalogTables, RightsFollowTheCatalogsFlags) {
  MakeTable(u"T");
  // Read-only takes the access rights away, leaving 0, or only the shared right when the catalog
  // is shared read-only too. Without read-only, a shared right that was asked for is dropped.
  // Exclusive adds its right. The last row sets read-only and exclusive together, yet an internal
  // open gets just what it asked for.
  struct Case {
    bool read_only, exclusive, shared_read_only, internal;
    uint16_t asked, rights;
  } cases[] = {
      {false, false, false, false, kAccessRights, kAccessRights},
      {true, false, false, false, kAccessRights, 0},
      {true, false, true, false, kAccessRights, kRightSharedReadOnly},
      {false, false, true, false, kAccessRights | kRightSharedReadOnly, kAccessRights},
      {false, true, false, false, kAccessRights, kAccessRights | kRightExclusive},
      {true, true, false, true, kAccessRights, kAccessRights},
  };
  for (const Case& c : cases) {
    // Each case has a catalog of its own, with its flags set before Open. Its list of relations
    // starts empty, which is why the index is 1 every time.
    TVazCatalog catalog(&Services());
    catalog.SetLocation(Dir(session_));
    catalog.SetReadOnly(c.read_only);
    catalog.SetExclusive(c.exclusive);
    catalog.SetSharedReadOnly(c.shared_read_only);
    catalog.Open();
    const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", c.asked, true, false, c.internal);
    ASSERT_EQ(idx, 1) << LastErrorText();
    EXPECT_EQ(catalog.GetRelation(idx)->Rights(), c.rights)
        << c.read_only << c.exclusive << c.shared_read_only << c.internal;
  }
}

TEST_F(CatalogTables, AWriteProtectedTableOpensReadOnly) {
  MakeTable(u"T");
  testsupport::FaultFileSystem fault(session_.FileSystem());
  // The faulty file system wraps the session's own and is put in place before the catalog opens,
  // so that the table's files are opened through it.
  session_.UseFileSystem(&fault);
  TVazCatalog& catalog = OpenCatalog();
  // The first open of the data file, for writing, is refused.
  fault.Fail(testsupport::FaultFileSystem::Op::kOpen, 5);
  const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(idx)->Rights() & kAccessRights, 0);
  EXPECT_TRUE(catalog.GetRelation(idx)->ReadOnly());
  // At least two opens show that the refused one was followed by another, which is how the table
  // came to be open without its write rights.
  EXPECT_GE(fault.Calls(testsupport::FaultFileSystem::Op::kOpen), 2);
  catalog.Close();
  // The catalog is closed first, since its open table still works through the wrapper. The wrapper
  // is a local object, so the session must let go of it before the test returns.
  session_.UseFileSystem(nullptr);
}

TEST_F(CatalogTables, AWrongPasswordIsAskedForAgain) {
  MakeTable(u"Secret", SimpleColumns(), TTableOptions{1000, u"", temBlowfish, u"titok"});
  TVazCatalog& catalog = OpenCatalog();
  // A wrong password given outright fails with -38, the same code as when the callback gives up
  // further down.
  EXPECT_EQ(catalog.TryOpenTable(u"Secret", u"rossz", kAccessRights, true, false), -38);

  int asked = 0;
  // Returning true means try this key, returning false means give up. The counter is raised before
  // the comparison, so calls 1 and 2 hand over the wrong key and call 3 the right one. Three calls
  // in all show that the catalog asks again after each wrong key and stops at the first that fits.
  Services().PasswordCallback = [&](const std::u16string& table_name, std::u16string& key) {
    EXPECT_EQ(table_name, u"Secret");
    key = ++asked < 3 ? u"rossz" : u"titok";
    return true;
  };
  EXPECT_EQ(catalog.TryOpenTable(u"Secret", u"", kAccessRights, true, false), 1);
  EXPECT_EQ(asked, 3);
  // The table has to be closed before the next attempt: TryOpenTable gives back a table that is
  // already open, and the callback would not be asked.
  ASSERT_EQ(catalog.TryCloseRelation(1, true, true), 0);

  Services().PasswordCallback = [&](const std::u16string&, std::u16string&) { return false; };
  EXPECT_EQ(catalog.TryOpenTable(u"Secret", u"", kAccessRights, true, false), -38);
  // Giving up leaves no half-opened relation behind in the catalog.
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
}

TEST_F(CatalogTables, CreateTableRefusesBadDefinitions) {
  MakeTable(u"Open");
  TVazCatalog& catalog = OpenCatalog();
  // The open table serves two cases: its name is refused with -35 for a new table, and the
  // relation columns below link to it, so their target exists.
  ASSERT_EQ(catalog.OpenTable(u"Open", u"", kAccessRights, true, false, false), 1);
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  TVazColumnDefs none;

  TVazColumnDefs relations;
  // The record id keeps this case to its one fault. Without it, relation columns are refused with
  // -64, as the test of relation columns shows, and not with the -73 expected for eleven of them.
  relations.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  for (int i = 1; i <= 11; ++i) {
    relations.Add(new TVazAdlColumnDef(u"R" + Utf8ToUtf16(std::to_string(i)),
                                       TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Open"));
  }
  // The extension must suit the level: .dat is refused at level 6 and .vazt at level 5, both with
  // -58. An extension with no name before it gives -173. In the long name each digit is its
  // position modulo 10, so it ends at character 42, two over the limit.
  struct Case {
    const char16_t* path;
    int16_t level;
    const char16_t* collation;
    const TVazColumnDefs* defs;
    int16_t result;
  } cases[] = {
      {u"x", 6, u"", &none, -117},          {u"x.dat", 6, u"", &columns, -58},
      {u"x.vazt", 5, u"", &columns, -58},   {u"1x", 3, u"", &columns, -173},
      {u".vazt", 6, u"", &columns, -173},   {u"Open", 6, u"", &columns, -35},
      {u"x", 6, u"Klingon", &columns, -138}, {u"x", 6, u"", &relations, -73},
      // Low levels take the RuzurAZ identifier rule: a letter first, at most
      // 40 characters.
      {u"_x", 3, u"", &columns, -173},
      {u"a23456789012345678901234567890123456789012", 3, u"", &columns, -173},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(catalog, c.path, *c.defs, c.level, c.collation), c.result) << Utf16ToUtf8(c.path);
  }
  // Names no file can have here: a NUL or another control character, a
  // drive, a name longer than a file name.
  for (const std::u16string& name : {u"x" + std::u16string(1, u'\0') + u"y", std::u16string(u"x\ty"),
                                     std::u16string(u"C:x"), std::u16string(251, u'x')}) {
    EXPECT_EQ(Create(catalog, name, columns), -58) << Utf16ToUtf8(name);
    EXPECT_EQ(LastError(), 58);
  }
  // The extension counts towards the length: 250 characters and the five of .vazt make 255, which
  // is accepted, while 251 make 256, which was refused above.
  EXPECT_EQ(Create(catalog, std::u16string(250, u'x'), columns), 0) << LastErrorText();
  EXPECT_EQ(catalog.DeleteTable(std::u16string(250, u'x'), u"", rfmAll, {}), 0) << LastErrorText();
  // Only Open is registered: neither the refused creations nor the table made and deleted left a
  // relation behind.
  EXPECT_EQ(catalog.MaxRltnIdx(), 1);
  EXPECT_FALSE(session_.Exists("x.vazt"));

  // The files of a table that is not open are not made anew.
  MakeTable(u"Closed", {{u"Keep", ctLongInt}});
  EXPECT_LT(Create(catalog, u"Closed", columns), 0);
  const TVazRltnIdx closed = catalog.OpenTable(u"Closed", u"", kAccessRights, true, false, false);
  ASSERT_GT(closed, 0) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(closed)->GetFieldName(1), u"Keep");
}

TEST_F(CatalogTables, CreateTableMakesTheFilesAndLeavesTheTableClosed) {
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  // Level 0 leaves the choice to the catalog, which takes 6: the file gets .vazt, and the opened
  // table reports that level below.
  ASSERT_EQ(Create(catalog, u"x", columns, 0), 0) << LastErrorText();
  EXPECT_TRUE(session_.Exists("x.vazt"));
  // Creation registers no relation, so the table has to be opened by name before it can be used.
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
  ASSERT_EQ(Create(catalog, u"y.dat", columns, 5), 0) << LastErrorText();
  EXPECT_TRUE(session_.Exists("y.dat"));

  const TVazRltnIdx idx = catalog.OpenTable(u"x", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1) << LastErrorText();
  TVazRelation* x = catalog.GetRelation(idx);
  EXPECT_EQ(x->Level(), 6);
  ASSERT_EQ(x->ColumnCount(), 2);
  EXPECT_EQ(x->GetFieldName(2), u"Name");
  EXPECT_EQ(x->GetDataType(2), ctWideString);
  // The same column is number 2 in the relation and 1 in the definitions, as relations count from
  // 1 and definitions from 0.
  EXPECT_EQ(x->GetFieldSize(2), columns.GetColumnDef(1)->Size);
}

TEST_F(CatalogTables, KeysAndIndexesOfANewTable) {
  MakeTable(u"Parent", {{u"Code", ctLongInt}});
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  TVazNamedDefs keys;
  // The last argument marks the primary key. This key has no name, so the check on the caller's
  // list below would show it if creation wrote a name into the caller's object and not into a
  // copy.
  keys.Add(new TVazCandidateKeyDef(u"", u"Id", true));
  keys.Add(new TVazCandidateKeyDef(u"NameKey", u"Name", false));
  TVazNamedDefs indexes;
  indexes.Add(new TVazSortDef(u"ByName", u"Name", false, false));
  ASSERT_EQ(Create(catalog, u"Keyed", columns, 6, u"", {&keys, nullptr, nullptr, &indexes}), 0) << LastErrorText();
  // The caller's definitions stay as they were.
  EXPECT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.GetNamedDef(0)->Name(), u"");

  const TVazRltnIdx idx = catalog.OpenTable(u"Keyed", u"", kAccessRights, true, false, false);
  ASSERT_GT(idx, 0) << LastErrorText();
  // Keys and indexes are asked of the base table class, so the relation is cast first. The
  // assertion after it stops the test before a null pointer is used.
  auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(idx));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->CandidateKeyCount(), 2);
  EXPECT_GE(table->PrimIndexNo(), 0);
  EXPECT_GE(table->GetIndexNo(u"ByName"), 0);
  // The primary key's column lost its nulls.
  EXPECT_FALSE(table->GetColumnDef(1)->Nullable());

  TVazNamedDefs twice;
  // The two keys share only their name. That they cover different columns does not help: names
  // must differ within the table.
  twice.Add(new TVazCandidateKeyDef(u"K", u"Id", false));
  twice.Add(new TVazCandidateKeyDef(u"K", u"Name", false));
  EXPECT_EQ(Create(catalog, u"Twice", columns, 6, u"", {&twice}), -71);
  EXPECT_EQ(LastErrorText(), "Duplicate identifier \"K\"");

  TVazNamedDefs orphan;
  orphan.Add(TVazForeignKeyDef::CreateStr(u"", u"Id", u"Nowhere", u"Code", traNone, traNone));
  EXPECT_EQ(Create(catalog, u"Orphan", columns, 6, u"", {nullptr, nullptr, &orphan}), -88);
  EXPECT_EQ(LastErrorText(), "Table \"Nowhere\" not found");
  TVazNamedDefs child;
  child.Add(TVazForeignKeyDef::CreateStr(u"", u"Id", u"Parent", u"Code", traNone, traNone));
  ASSERT_GT(catalog.OpenTable(u"Parent", u"", kAccessRights, true, false, false), 0);
  EXPECT_EQ(Create(catalog, u"Child", columns, 6, u"", {nullptr, nullptr, &child}), 0) << LastErrorText();
  // Both refused tables leave no file, so these definitions are turned down without a trace on
  // disk.
  for (const char* file : {"Twice.vazt", "Orphan.vazt"}) EXPECT_FALSE(session_.Exists(file)) << file;

  // An index that fails after the files were written takes them along.
  const Strings before = session_.Files();
  TVazNamedDefs bad_index;
  bad_index.Add(new TVazSortDef(u"ByNothing", u"Nothing", false, false));
  EXPECT_LT(Create(catalog, u"Half", columns, 6, u"", {nullptr, nullptr, nullptr, &bad_index}), 0);
  EXPECT_EQ(session_.Files(), before);
  EXPECT_EQ(Create(catalog, u"Half", columns), 0) << LastErrorText();
}

TEST_F(CatalogTables, RelationColumnsGetTheirTablesOfLinks) {
  MakeTable(u"Tags", {{u"Id", ctRecordId, 1}, {u"Tag", ctWideString, 20}});
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  columns.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  columns.Add(new TVazAdlColumnDef(u"Tagged", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  // The target @ stands for the table being created, which cannot be opened by name yet.
  columns.Add(new TVazAdlColumnDef(u"Self", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"@"));
  ASSERT_EQ(Create(catalog, u"Notes", columns), 0) << LastErrorText();
  EXPECT_TRUE(session_.Exists("Notes.vazt"));
  // A table of links is named after its owner and the column, joined by !rel_. Each relation
  // column has its own, so Notes has two beside its main file.
  ASSERT_TRUE(session_.Exists("Notes!rel_Tagged.vazt"));
  ASSERT_TRUE(session_.Exists("Notes!rel_Self.vazt"));

  const TVazRltnIdx idx = catalog.OpenTable(u"Notes!rel_Tagged", u"", kAccessRights, false, false, false);
  ASSERT_GT(idx, 0) << LastErrorText();
  TVazRelation* links = catalog.GetRelation(idx);
  ASSERT_EQ(links->ColumnCount(), 2);
  // The two link columns take their names from the tables they point to: O- with the owner's name,
  // then R- with the name of the table linked to.
  EXPECT_EQ(links->GetFieldName(1), u"O-Notes");
  EXPECT_EQ(links->GetFieldName(2), u"R-Tags");
  EXPECT_EQ(links->GetDataType(1), ctLink);
  // Closed again so that the opening of Notes below has to bring it in by itself.
  ASSERT_EQ(catalog.TryCloseRelation(idx, false, true), 0);

  // The table opens with its relation tables, which stay while it is open
  // and close with it.
  const TVazRltnIdx notes = catalog.OpenTable(u"Notes", u"", kAccessRights, true, false, false);
  ASSERT_GT(notes, 0) << LastErrorText();
  const TVazRltnIdx tagged = catalog.FindRltnIdx(u"Notes!rel_Tagged");
  ASSERT_GT(tagged, 0);
  EXPECT_GT(catalog.FindRltnIdx(u"Notes!rel_Self"), 0);
  EXPECT_GT(catalog.FindRltnIdx(u"Tags"), 0);
  // While Notes is open its table of links counts as in use, so closing it alone is refused with
  // -175.
  EXPECT_EQ(catalog.TryCloseRelation(tagged, false, true), -175);
  EXPECT_EQ(catalog.TryCloseRelation(notes, true, true), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"Notes!rel_Tagged"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"Notes!rel_Self"), 0);

  // Deleting the table deletes its relation tables but those kept.
  ASSERT_EQ(catalog.DeleteTable(u"Notes", u"", rfmList, {3}), 0) << LastErrorText();
  EXPECT_FALSE(session_.Exists("Notes.vazt"));
  EXPECT_FALSE(session_.Exists("Notes!rel_Tagged.vazt"));
  EXPECT_TRUE(session_.Exists("Notes!rel_Self.vazt"));

  // Relation columns need a record id; the table of links must not exist.
  TVazColumnDefs without_id;
  without_id.Add(new TVazAdlColumnDef(u"Tagged", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  EXPECT_EQ(Create(catalog, u"NoId", without_id), -64);
  EXPECT_FALSE(session_.Exists("NoId.vazt"));
  // A file already lies where the links of Tagged would go, though there is no table called Again.
  // The creation is refused and does not take that file over.
  std::ofstream(session_.Dir() + "/Again!rel_Tagged.vazt") << "x";
  EXPECT_EQ(Create(catalog, u"Again", columns), -72);
}

// Wherever a creation fails (a file that cannot be made or opened, a write
// that fails or is cut short), the files it made go again: of the table, its
// memo and blob, its index and its table of links alike. A file that cannot
// be made or written for lack of room is reported as such: error 3 with the
// reason. A creation that meets no failure is whole.
TEST_F(CatalogTables, ACreationThatFailsAtAnyStepLeavesTheDirectoryAsItWas) {
  MakeTable(u"Tags", {{u"Id", ctRecordId, 1}, {u"Tag", ctWideString, 20}});
  testsupport::FaultFileSystem fault(session_.FileSystem());
  session_.UseFileSystem(&fault);
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  // The columns are chosen to make a creation touch many files: memo and blob data, an index and a
  // table of links beside the main file. Each adds calls that can be made to fail.
  columns.Add(new TVazRecordIdColumnDef(u"Nr", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  AddSimpleColumns(columns);
  columns.Add(u"Note", TVazDataType::GetStringType(ctMemo, true, 0, u"VivedAZ", 6), static_cast<uint16_t>(kColNullable));
  columns.Add(u"Picture", TVazDataType::GetDataType(ctBlob, true, 6), static_cast<uint16_t>(kColNullable));
  columns.Add(new TVazAdlColumnDef(u"Tagged", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  TVazNamedDefs indexes;
  indexes.Add(new TVazSortDef(u"ByName", u"Name", false, false));
  const TDefs defs{nullptr, nullptr, nullptr, &indexes};
  // The table the links lead to is opened by the first creation; open from
  // the start, its own files stay as they are.
  ASSERT_GT(catalog.OpenTable(u"Tags", u"", kAccessRights, true, false, false), 0) << LastErrorText();
  const Strings before = session_.Files();

  using Op = testsupport::FaultFileSystem::Op;
  struct Fault {
    const char* what;
    Op op;
    bool shorten;
  } faults[] = {{"create", Op::kCreate, false},
                {"open", Op::kOpen, false},
                {"write", Op::kWrite, false},
                {"short write", Op::kWrite, true}};
  int failed = 0;
  // Shared by both loops: after the first failed expectation no further step is tried, for any
  // kind of fault, as the following ones would mostly repeat the same message.
  bool stop = false;
  for (const Fault& f : faults) {
    // Here n is the number of calls let through before the one that fails. If a creation makes 3
    // writes, n = 0, 1 and 2 each hit one of them. With n = 3 no write is hit, the creation
    // succeeds and the loop ends, so no count of calls has to be written down.
    for (int n = 0; !stop; ++n) {
      SCOPED_TRACE(std::string(f.what) + " " + std::to_string(n + 1));
      if (f.shorten)
        fault.Shorten(f.op, 1, 112, 1, n);
      else
        fault.Fail(f.op, 112, 1, n);
      // The wrapper's count runs on from one creation to the next, so the calls of this one are
      // found by subtraction. More than n of them means that call n + 1, the faulty one, was
      // reached.
      const int calls = fault.Calls(f.op);
      const int16_t r = Create(catalog, u"Full", columns, 6, u"", defs);
      const bool hit = fault.Calls(f.op) - calls > n;
      // Cleared before the checks, so that a fault not yet used up cannot strike the deletion
      // below.
      fault.ClearFaults();
      if (r < 0) {
        ++failed;
        EXPECT_TRUE(hit) << LastErrorText();
        EXPECT_EQ(session_.Files(), before);
        if (f.op != Op::kOpen) {
          EXPECT_EQ(Services().LastErrorCode(), 3) << LastErrorText();
          EXPECT_NE(LastErrorText().find("There is not enough space on the disk."), std::string::npos)
              << LastErrorText();
        }
      } else {
        // Success is accepted only when the fault was never reached. A creation that met the fault
        // and still returned 0 has swallowed an error.
        EXPECT_FALSE(hit) << "a failed write was taken for success";
        // Made whole: it opens and goes again with its table of links.
        EXPECT_EQ(catalog.DeleteTable(u"Full", u"", rfmAll, {}), 0) << LastErrorText();
        EXPECT_EQ(session_.Files(), before);
      }
      stop = HasFailure();
      if (!hit) break;
    }
  }
  // Guards the test itself: if the faults stopped reaching the creation, each loop would end at
  // once and the checks on failures would never run.
  EXPECT_GT(failed, 20);
  catalog.Close();
  session_.UseFileSystem(nullptr);
}

TEST_F(CatalogTables, CloningAndReopening) {
  MakeTable(u"Source", {{u"Id", ctLongInt}, {u"Name", ctWideString, 30}},
            TTableOptions{5000, u"Hungarian", temNone, u""});
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx source = catalog.OpenTable(u"Source", u"", kAccessRights, true, false, false);
  ASSERT_GT(source, 0) << LastErrorText();
  // The clone gets collation and capacity from the source, here Hungarian and 5000. It is not left
  // open, so it is opened by name afterwards.
  ASSERT_EQ(catalog.CloneRelation(source, u"Copy", 0, 0), 0) << LastErrorText();
  const TVazRltnIdx copy = catalog.OpenTable(u"Copy", u"", kAccessRights, true, false, false);
  ASSERT_GT(copy, 0) << LastErrorText();
  auto* table = dynamic_cast<TVazBaseTable*>(catalog.GetRelation(copy));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColumnCount(), 2);
  EXPECT_EQ(table->GetFieldName(2), u"Name");
  EXPECT_EQ(table->GetCollationName(), u"Hungarian");
  EXPECT_EQ(table->GetCapacity(), 5000);
  EXPECT_EQ(table->RecordCount(), 0);

  // A registered relation that was closed opens again in its place.
  TVazRelation* relation = catalog.GetRelation(source);
  // Closing the relation directly goes past the catalog, which keeps it registered at its index
  // but no longer counts it as active.
  relation->Close();
  EXPECT_FALSE(catalog.IsActiveRltnIdx(source));
  EXPECT_EQ(catalog.ReopenRelation(source, false, false), 0) << LastErrorText();
  EXPECT_TRUE(catalog.IsActiveRltnIdx(source));
  // The default accessor is there again after the reopening, under the tag Catalog.
  EXPECT_EQ(catalog.GetAccessor(source)->GetTag(), u"Catalog");
}

TEST_F(CatalogTables, ClosingAllRetriesTablesThatOthersKeptInUse) {
  MakeTable(u"Tags", {{u"Id", ctRecordId, 1}});
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  columns.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  columns.Add(new TVazAdlColumnDef(u"Tagged", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  ASSERT_EQ(Create(catalog, u"Notes", columns), 0) << LastErrorText();
  // The relation table takes a lower index than the table that uses it.
  ASSERT_EQ(catalog.OpenTable(u"Notes!rel_Tagged", u"", kAccessRights, false, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"Notes", u"", kAccessRights, false, false, false), 2);
  EXPECT_EQ(catalog.CheckRelationFree(1), -175);
  // In rising order, index 1 comes first and is refused, because Notes at index 2 still uses it.
  // Once Notes is closed it is free, so one pass is not enough. Index 0 at the end shows that
  // Tags, opened along with Notes, went too.
  catalog.CloseRelations(catalog.GetCurrentRltnSet());
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
}

TEST_F(CatalogTables, DeepFlushIsAddedToTheRightsOfTablesOpenedByName) {
  MakeTable(u"T");
  TVazCatalog& catalog = OpenCatalog();
  catalog.SetDeepFlush(true);
  ASSERT_EQ(catalog.TryOpenTable(u"T", u"", kAccessRights, true, false), 1) << LastErrorText();
  // The rights are compared whole, so the flag must add its own right and change none of those
  // asked for.
  EXPECT_EQ(catalog.GetRelation(1)->Rights(), kAccessRights | kRightDeepFlush);
}

TEST_F(CatalogTables, ATemporaryTableGoesWithItsFilesWhenClosed) {
  TVazCatalog& catalog = OpenCatalog();
  const Strings before = session_.Files();
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  const TVazRltnIdx idx = catalog.CreateAndOpenTempTable(u"GroupResultSet", columns);
  ASSERT_GT(idx, 0) << LastErrorText();
  TVazRelation* temp = catalog.GetRelation(idx);
  EXPECT_TRUE(temp->Temporary);
  const std::string name = Utf16ToUtf8(temp->StdName());
  // The name is the given base, an underscore and eight small letters. The length is asserted
  // first, because the check of the last eight characters steps back from the end.
  ASSERT_EQ(name.size(), std::string("GroupResultSet_").size() + 8) << name;
  EXPECT_EQ(name.rfind("GroupResultSet_", 0), 0u);
  EXPECT_TRUE(std::all_of(name.end() - 8, name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << name;
  // Its files are held in the session's memory, none in the data directory.
  TvwInMemoryFileSystem& memory = Services().TemporaryFileSystem();
  EXPECT_TRUE(memory.FileExists(TVazServices::TemporaryDir() + Utf8ToUtf16(name) + u".vazt"));
  EXPECT_EQ(session_.Files(), before);
  EXPECT_EQ(temp->Rights() & kRightExclusive, kRightExclusive);

  EXPECT_EQ(catalog.TryCloseRelation(idx, false, true), 0);
  EXPECT_EQ(catalog.GetRelation(idx), nullptr);
  EXPECT_EQ(memory.FileCount(), 0);
}

// A kept temporary table taken again at another index is its own base
// there, and no longer at the index it left: the relation that took that
// index closes without the taken table being closed and deleted for it.
TEST_F(CatalogTables, ASpareTemporaryTableTakenAtAnotherIndexLeavesItsOldIndexFree) {
  MakeTable(u"T");
  TVazCatalog& catalog = OpenCatalog();
  // The kept table's old index is remembered, and T is then opened to take it. With 1 as the old
  // index, T gets 1 and the spare comes back at 2, so any use of the stale number would reach T.
  const TVazRltnIdx left = KeepASpare(catalog);
  ASSERT_GT(left, 0) << LastErrorText();
  const TVazRltnIdx t = catalog.OpenTable(u"T", u"", kAccessRights, true, false, false);
  ASSERT_EQ(t, left) << "T takes the index the kept table left";
  const TVazRltnIdx taken = catalog.TakeSpareTempTable(u"shape");
  ASSERT_GT(taken, 0);
  ASSERT_NE(taken, left);
  TVazRelation* spare = catalog.GetRelation(taken);
  // A temporary table lists itself among its base relations, by index. That entry has to move
  // along when the table is registered at another place.
  EXPECT_TRUE(HasRltnIdx(spare->BaseRelations(), taken));
  EXPECT_FALSE(HasRltnIdx(spare->BaseRelations(), left));

  EXPECT_EQ(catalog.CheckRelationFree(t), 0);
  EXPECT_EQ(catalog.TryCloseRelation(t, false, true), 0) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(t), nullptr);
  EXPECT_EQ(catalog.GetRelation(taken), spare) << "the taken table stays open";
  EXPECT_EQ(catalog.TryCloseRelation(taken, false, true), 0) << LastErrorText();
  EXPECT_EQ(Services().TemporaryFileSystem().FileCount(), 0);
}

// A temporary table taken back from the spares has its default accessor
// made only when asked for; until then one more accessor over it still
// keeps it in use, so that it is neither kept as a spare nor closed.
TEST_F(CatalogTables, ATakenSpareTableCountsItsDefaultAccessorBeforeItIsMade) {
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_GT(KeepASpare(catalog), 0) << LastErrorText();
  const TVazRltnIdx taken = catalog.TakeSpareTempTable(u"shape");
  ASSERT_GT(taken, 0);
  TVazRelation* spare = catalog.GetRelation(taken);
  EXPECT_EQ(spare->GetCountAccessors(), 0) << "not made yet";
  {
    // The block ends the reader's life before the table is kept as a spare below. As long as it
    // exists, all three calls treat the table as in use.
    TVazAccessor reader(spare, u"Reader");
    EXPECT_EQ(catalog.CheckRelationFree(taken), -175);
    EXPECT_FALSE(catalog.KeepSpareTempTable(taken, u"shape")) << "in use";
    EXPECT_EQ(catalog.TryCloseRelation(taken, false, true), -175);
  }
  // Asking for the default accessor is what creates it: the count of accessors was 0 before and is
  // 1 after.
  TVazAccessor* default_accessor = catalog.GetAccessor(taken);
  ASSERT_NE(default_accessor, nullptr);
  EXPECT_EQ(default_accessor->Relation(), spare);
  EXPECT_EQ(spare->GetCountAccessors(), 1);
  ASSERT_TRUE(catalog.KeepSpareTempTable(taken, u"shape")) << "its own default accessor alone leaves it free";
  // Keeping the table clears its index, relation and accessor alike, so a pointer or index held
  // from before must not be used to reach it through the catalog.
  EXPECT_EQ(catalog.GetRelation(taken), nullptr);
  EXPECT_EQ(catalog.GetAccessor(taken), nullptr);
  catalog.Close();
  EXPECT_EQ(Services().TemporaryFileSystem().FileCount(), 0) << "the spare's files go with the catalog";
}

TEST_F(CatalogTables, ATemporaryTableNeedsNoPrivateDirectoryOnDisk) {
  TVazCatalog& catalog = OpenCatalog();
  // Neither this directory nor its parent exists, so a temporary table that needed a file there
  // could not be made.
  Services().SetPrivateDir(Dir(session_) + u"/missing/deeper");
  TVazColumnDefs columns;
  AddSimpleColumns(columns);
  const TVazRltnIdx idx = catalog.CreateAndOpenTempTable(u"SimpleResultSet", columns);
  ASSERT_GT(idx, 0) << LastErrorText();
  {
    // The accessor lives only in this block. Were it still there, the close below would be refused
    // with -175.
    TVazAccessor accessor(catalog.GetRelation(idx), u"test");
    ASSERT_EQ(accessor.Append(), 0) << LastErrorText();
    ASSERT_EQ(accessor.Post(), 0) << LastErrorText();
  }
  EXPECT_EQ(catalog.GetRelation(idx)->RecordCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(Dir(session_)) + "/missing"));
  EXPECT_EQ(catalog.TryCloseRelation(idx, false, true), 0);
  EXPECT_EQ(Services().TemporaryFileSystem().FileCount(), 0);
}

TEST_F(CatalogTables, TemporaryNamesAvoidOpenRelations) {
  MakeTable(u"Result");
  TVazCatalog& catalog = OpenCatalog();
  // The file Result.vazt exists already, but the name is free as long as no open relation bears
  // it, and it comes back unchanged.
  EXPECT_EQ(catalog.CalcTemporaryTableName(u"Result"), u"Result");
  ASSERT_EQ(catalog.OpenTable(u"Result", u"", kAccessRights, true, false, false), 1);
  const std::u16string name = catalog.CalcTemporaryTableName(u"Result");
  EXPECT_NE(name, u"Result");
  EXPECT_EQ(name.rfind(u"Result", 0), 0u);
  ASSERT_GT(name.size(), 6u);
  EXPECT_TRUE(std::all_of(name.begin() + 6, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
  EXPECT_NE(name[6], u'0') << "a number without leading zeros";
  // A name the collation finds equal is taken too.
  const std::u16string accented = catalog.CalcTemporaryTableName(u"RÉSULT");
  EXPECT_EQ(accented.rfind(u"RÉSULT", 0), 0u);
  EXPECT_GT(accented.size(), 6u);
  EXPECT_EQ(catalog.CalcTemporaryTableName(u"Results"), u"Results");
}

TEST_F(CatalogTables, TemporaryNamesAvoidNumberedNamesInUse) {
  MakeTable(u"Result");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Result", u"", kAccessRights, true, false, false), 1);
  // Each name given is opened before the next is asked for: no two meet.
  std::vector<std::u16string> names;
  for (int i = 0; i < 3; ++i) {
    const std::u16string name = catalog.CalcTemporaryTableName(u"Result");
    EXPECT_EQ(catalog.FindRltnIdx(name), 0) << Utf16ToUtf8(name);
    // A virtual relation over the first table is enough to make the name taken, with no file to
    // create.
    ASSERT_GT(catalog.OpenVirtualRelation(name, catalog.GetRelation(1)), 0) << LastErrorText();
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Sorting puts equal names side by side, so finding no equal neighbours proves that all three
  // differ.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), u"Result"), 0);
}

TEST_F(CatalogTables, TemporaryNamesPassOverTheNextNumberInUse) {
  MakeTable(u"Result");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Result", u"", kAccessRights, true, false, false), 1);
  // The numbers come from one count: the number after the last one given is
  // registered first, under a name the collation finds equal to the one it
  // would give, so that the name after it is given.
  struct Case {
    std::u16string base;        // taken by the table as it stands
    std::u16string registered;  // the same name in other letters
  };
  const Case cases[] = {
      {u"Result", u"RESULT"},
      {u"Result.vazt", u"rESULT.VAZT"},  // the digits end the extension
      {u"RÉSULT", u"résult"},            // not plain: compared folded
  };
  for (const Case& c : cases) {
    const std::u16string given = catalog.CalcTemporaryTableName(c.base);
    ASSERT_GT(given.size(), c.base.size()) << Utf16ToUtf8(c.base);
    ASSERT_EQ(given.rfind(c.base, 0), 0u);
    // The digits after the base are the count's present value. If Result7 is given, RESULT8 is
    // registered, and the next call must pass over 8 and give Result9.
    const uint64_t number = std::stoull(Utf16ToUtf8(given.substr(c.base.size())));
    const auto numbered = [](const std::u16string& base, uint64_t n) {
      const std::string digits = std::to_string(n);
      return base + std::u16string(digits.begin(), digits.end());
    };
    ASSERT_GT(catalog.OpenVirtualRelation(numbered(c.registered, number + 1), catalog.GetRelation(1)), 0)
        << LastErrorText();
    EXPECT_EQ(catalog.CalcTemporaryTableName(c.base), numbered(c.base, number + 2)) << Utf16ToUtf8(c.base);
  }
}

TEST_F(CatalogTables, DeletingATableInUseKeepsItsFiles) {
  MakeTable(u"Items");
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false);
  ASSERT_EQ(idx, 1);
  {
    // The cursor is a second accessor beside the catalog's own. It keeps the table in use until
    // the block ends, and then the same deletion succeeds.
    TVazAccessor cursor(catalog.GetRelation(idx), u"Cursor");
    EXPECT_EQ(catalog.DeleteTable(u"Items", u"", rfmAll, {}), -175);
    EXPECT_EQ(LastErrorText(), "The table \"Items\" is still accessed by this session");
    EXPECT_TRUE(session_.Exists("Items.vazt"));
    EXPECT_NE(catalog.GetRelation(idx), nullptr);
  }
  EXPECT_EQ(catalog.DeleteTable(u"Items", u"", rfmAll, {}), 0) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(idx), nullptr);
  EXPECT_EQ(session_.Files(), Strings{});
  // A closed table is opened to be deleted; a missing one gives its error.
  MakeTable(u"Closed");
  EXPECT_EQ(catalog.DeleteTable(u"Closed", u"", rfmAll, {}), 0) << LastErrorText();
  EXPECT_EQ(session_.Files(), Strings{});
  EXPECT_EQ(catalog.DeleteTable(u"Closed", u"", rfmAll, {}), -37);
}

TEST_F(CatalogTables, RenamingATable) {
  MakeTable(u"Old");
  MakeTable(u"Other");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Other", u"", kAccessRights, true, false, false), 1);
  // The new name belongs to an open relation, so nothing is renamed: Old is still there for the
  // next renaming.
  EXPECT_EQ(catalog.RenameTable(u"Old", u"Other", u""), -35);
  EXPECT_EQ(LastError(), 35);

  // A closed table is renamed and stays closed.
  ASSERT_EQ(catalog.RenameTable(u"Old", u"New", u""), 0) << LastErrorText();
  EXPECT_TRUE(session_.Exists("New.vazt"));
  EXPECT_FALSE(session_.Exists("Old.vazt"));
  EXPECT_EQ(catalog.FindRltnIdx(u"New"), 0);

  // An open one is closed, renamed and opened again under its new name.
  ASSERT_EQ(catalog.RenameTable(u"Other", u"Renamed", u""), 0) << LastErrorText();
  EXPECT_FALSE(session_.Exists("Other.vazt"));
  // The index is looked up by the new name, as closing and reopening need not give back the old
  // one.
  const TVazRltnIdx idx = catalog.FindRltnIdx(u"Renamed");
  ASSERT_GT(idx, 0);
  EXPECT_TRUE(catalog.IsActiveRltnIdx(idx));

  // Removing takes the table out of the catalog but leaves its file. Doing it again for a name no
  // longer registered also gives 0, so callers need not check first.
  EXPECT_EQ(catalog.RemoveTable(u"Renamed"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"Renamed"), 0);
  EXPECT_TRUE(session_.Exists("Renamed.vazt"));
  EXPECT_EQ(catalog.RemoveTable(u"Renamed"), 0);
}

}  // namespace
}  // namespace vaz::testing_support
