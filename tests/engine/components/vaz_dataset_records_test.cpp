// The dataset's record copies, row numbers, bookmark order, automatic
// numbers, link and enumeration columns, linked blobs, the field classes,
// the table's usage and full-text definitions, and the database's check.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "engine/catalog/table_handles.h"
#include "engine/components/component_errors.h"
#include "engine/components/vaz_fields.h"
#include "engine/components/vaz_table.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EConvertError;
using plat::dataset::EDatabaseError;
using plat::dataset::TBookmark;
using plat::dataset::TField;
using plat::dataset::Variant;

// Exercises the dataset through TVazTable on small tables that each test creates for itself. The
// order is fixed: create the tables, connect the shared database component with OpenDb, then open
// each table component with PrepareTable. Stored results are mostly read back through a second
// component or after closing and reopening, so that the check sees the table and not the record
// buffer. The definition tests at the end work on table components that are never opened and need
// no database.
class DataSetRecords : public DatabaseComponentTest {
 protected:
  // Probes the handles 1 to 255 one by one. The count takes in whatever else is open at that
  // moment, so it has meaning only as a difference between two calls.
  static int OpenHandles() {
    int count = 0;
    for (int16_t h = 1; h <= 255; ++h) count += IsValidTableHdl(h) ? 1 : 0;
    return count;
  }
};

TEST_F(DataSetRecords, AppendCopyRepeatsTheCurrentRecord) {
  CreateT(5);
  OpenDb();
  TVazTable table;
  PrepareTable(table);
  table.SetRecNo(3);
  ASSERT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(3));
  table.AppendCopy();
  EXPECT_EQ(table.State(), plat::dataset::dsInsert);
  // The copy counts as modified at once, before a field is assigned.
  EXPECT_TRUE(table.Modified());
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), Megnev(3, 5));
  EXPECT_DOUBLE_EQ(table.FieldByName("ARA")->AsFloat(), 30.0);
  // The automatic number is not copied: after five records the new one gets 6.
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 6);
  table.FieldByName("CIKKSZ")->SetAsString("MASOLAT");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 6);
  // The next plain insert starts blank again, also after a refused copy.
  table.Append();
  EXPECT_TRUE(table.FieldByName("MEGNEV")->IsNull());
  table.Cancel();
  table.Close();
  table.SetReadOnly(true);
  table.Open();
  EXPECT_THROW(table.AppendCopy(), EDatabaseError);
  table.Close();
  table.SetReadOnly(false);
  table.Open();
  table.Append();
  EXPECT_TRUE(table.FieldByName("MEGNEV")->IsNull());
  table.Cancel();
}

// An edit starts from the record as stored: one that another component
// changed since this one read it is shown as changed; one nobody changed
// keeps what was read, its memo included, and posts as usual.
TEST_F(DataSetRecords, AnEditStartsFromTheRecordAsStored) {
  CreateT(3);
  OpenDb();
  TVazTable reader;
  TVazTable writer;
  PrepareTable(reader);
  PrepareTable(writer);
  reader.SetRecNo(2);
  reader.Edit();
  // The memo is stored first so that the later edits can show whether it survives a reread of the
  // record.
  reader.FieldByName("LEIR")->SetAsString("emlékeztető");
  reader.Post();
  // The reader now holds the price 20; the writer's change to 99 below happens behind its back.
  ASSERT_DOUBLE_EQ(reader.FieldByName("ARA")->AsFloat(), 20.0);
  writer.SetRecNo(2);
  writer.Edit();
  writer.FieldByName("ARA")->SetAsFloat(99);
  writer.Post();

  // No Refresh comes before this: Edit itself has to notice the stored change and load 99.
  reader.Edit();
  EXPECT_DOUBLE_EQ(reader.FieldByName("ARA")->AsFloat(), 99.0);
  EXPECT_EQ(reader.FieldByName("LEIR")->AsString(), "emlékeztető");
  reader.Cancel();
  // Nothing changed between the cancel and this edit, so this is the case in which the values
  // already read are kept.
  reader.Edit();
  EXPECT_EQ(reader.FieldByName("CIKKSZ")->AsString(), Cikk(2));
  EXPECT_DOUBLE_EQ(reader.FieldByName("ARA")->AsFloat(), 99.0);
  EXPECT_EQ(reader.FieldByName("LEIR")->AsString(), "emlékeztető");
  reader.FieldByName("ARA")->SetAsFloat(7);
  reader.Post();
  // The writer is only browsing, so it refreshes to see what the reader posted.
  writer.Refresh();
  EXPECT_DOUBLE_EQ(writer.FieldByName("ARA")->AsFloat(), 7.0);
  EXPECT_EQ(writer.FieldByName("LEIR")->AsString(), "emlékeztető");
}

// MEGNEV order runs against the record numbers. With 20 records, row r is record 21 - r: row 1 is
// record 20, row 5 is record 16 and row 12 is record 9. RecNo gives the row in the current order,
// RecordNo the record's own number.
TEST_F(DataSetRecords, RowNumbersCountInTheOrderOfTheIndex) {
  CreateT(20);
  OpenDb();
  TVazTable table;
  PrepareTable(table, "T", "MEGNEV");
  EXPECT_TRUE(table.IsSequenced());
  table.First();
  EXPECT_EQ(table.RecNo(), 1);
  EXPECT_EQ(table.RecordNo(), 20);
  table.MoveBy(4);
  EXPECT_EQ(table.RecNo(), 5);
  EXPECT_EQ(table.RecordNo(), 16);
  int scrolls = 0;
  table.AfterScroll = [&](plat::dataset::TDataSet*) { ++scrolls; };
  // Going to a row by number must report a single scroll, however the dataset gets there.
  table.SetRecNo(12);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(table.RecNo(), 12);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(9));
  table.Next();
  EXPECT_EQ(table.RecNo(), 13);
  try {
    // One past the last row is an error and is not clamped to row 20.
    table.SetRecNo(21);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Record 21 not found"), std::string::npos) << e.what();
  }
  // Bookmarks compare by their places in the order.
  table.SetRecNo(3);
  const TBookmark third = table.Bookmark();
  table.SetRecNo(8);
  const TBookmark eighth = table.Bookmark();
  EXPECT_EQ(table.CompareBookmarks(third, eighth), -1);
  EXPECT_EQ(table.CompareBookmarks(eighth, third), 1);
  EXPECT_EQ(table.CompareBookmarks(eighth, eighth), 0);
  // An empty bookmark sorts after a real one.
  EXPECT_EQ(table.CompareBookmarks({}, eighth), 1);
  // The bookmarks stay usable when the index is dropped, but compare differently. Rows 3 and 8
  // were records 21 - 3 = 18 and 21 - 8 = 13, so by record number the first now comes after the
  // second.
  table.SetIndexName("");
  EXPECT_EQ(table.CompareBookmarks(third, eighth), 1);  // records 18 and 13
}

TEST_F(DataSetRecords, AutomaticNumbersUsageAndDefinitions) {
  CreateT(3);
  const TVazFieldSpec words[] = {Field(u"WORD", ctWideString, 40)};
  CreateTable(u"SZOTAR", words, {}, {u"WORD"});
  OpenDb();
  TVazTable table;
  PrepareTable(table);
  // The index is made through the engine on the open table's handle, past the component. The
  // definitions are checked further down, after the table has been closed and opened again.
  EXPECT_EQ(VazRltnCreateFullTextIndex2(table.RelationHandle(), u"Szavak", u"MEGNEV,CIKKSZ", u"SZOTAR", u"", nullptr,
                                        nullptr),
            0);
  // Column 5 is ID; the next record appended takes exactly the value given here.
  table.SetNextAutoIncValue(5, 500);
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString("UJ");
  table.Post();
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 500);
  auto usage = std::make_unique<TVazTableUsage>();
  table.GetUsage(*usage);
  EXPECT_GE(usage->UserCount, 1);
  EXPECT_EQ(table.TableLevel(), 6);
  table.Close();
  // Both calls need an open table and throw on a closed one.
  EXPECT_THROW(table.SetNextAutoIncValue(5, 1), EDatabaseError);
  EXPECT_THROW(table.GetUsage(*usage), EDatabaseError);
  table.Open();
  ASSERT_EQ(table.FulltextIndexDefs().Count(), 1);
  EXPECT_EQ(table.FulltextIndexDefs().FulltextIndexDef(0).Name, "Szavak");
  // The field list was given with a comma and comes back with a semicolon.
  EXPECT_EQ(table.FulltextIndexDefs().FulltextIndexDef(0).Fields, "MEGNEV;CIKKSZ");
  EXPECT_EQ(table.FulltextIndexDefs().FulltextIndexDef(0).Dictionary, "SZOTAR");
}

TEST_F(DataSetRecords, TheCheckLeavesOnlyTheResultComponentsHandle) {
  CreateT(10);
  OpenDb();
  TVazTable table;
  PrepareTable(table);
  std::vector<int> percents;
  // Progress is reported through the table being checked, not through the result component.
  table.OnProgress = [&](TVazDataSet*, int percent, bool&) { percents.push_back(percent); };
  TVazTable result;
  // Counted while table is open and result is not, so the one extra handle expected after the
  // check is the result's own.
  const int before = OpenHandles();
  db.Check(&table, result);
  EXPECT_TRUE(result.Active());
  EXPECT_EQ(result.RecordCount(), 0);  // a sound table
  EXPECT_NE(result.FindField("Description"), nullptr);
  EXPECT_EQ(OpenHandles(), before + 1);
  EXPECT_FALSE(percents.empty());
  // Again and again: no handle is left behind.
  for (int i = 0; i < 3; ++i) db.Check(nullptr, result);
  EXPECT_TRUE(result.Active());
  EXPECT_EQ(OpenHandles(), before + 1);
  result.Close();
  EXPECT_EQ(OpenHandles(), before);
}

TEST_F(DataSetRecords, EnumerationAndLinkColumns) {
  // The specification of the record id names the column whose text stands for a record, so a link
  // to Customers shows and accepts Name.
  const TVazFieldSpec customers[] = {Field(u"Id", ctRecordId, 0, u"Name"), Field(u"Name", ctWideString, 20)};
  CreateTable(u"Customers", customers, {});
  const TVazFieldSpec orders[] = {Field(u"Id", ctRecordId, 0, u""),
                                  Field(u"CustomerId", ctLink, 0, u"Customers", kNullable),
                                  Field(u"Szin", ctEnum, 0, u"piros,zold,kek", kNullable),
                                  Field(u"Sok", ctInt64, 0, {}, kNullable)};
  CreateTable(u"Orders", orders, {});
  OpenDb();
  TVazTable customer_table;
  PrepareTable(customer_table, "Customers");
  // The record ids follow the order of appending: Kovacs gets 1 and Szabo gets 2.
  for (const char* name : {"Kovacs", "Szabo"}) {
    customer_table.Append();
    customer_table.FieldByName("Name")->SetAsString(name);
    customer_table.Post();
  }
  TVazTable table;
  PrepareTable(table, "Orders");
  TField* link = table.FieldByName("CustomerId");
  // A link holds a record number but appears as a text field, which is why it can be read and
  // written both ways below.
  EXPECT_NE(dynamic_cast<TVazWideStringField*>(link), nullptr);
  EXPECT_NE(dynamic_cast<TVazLargeIntField*>(table.FieldByName("Sok")), nullptr);
  // Enumeration values count from 1 in the order of the specification: piros is 1, zold 2 and kek
  // 3. The first argument is the column number of Szin.
  EXPECT_EQ(table.GetEnumValue(3, "kek"), 3);

  table.Append();
  link->SetAsString("Szabo");
  EXPECT_EQ(link->AsInteger(), 2);
  table.FieldByName("Szin")->SetAsString("zold");
  // Nine billion does not fit in 32 bits, so this shows that the text is converted at full width.
  table.FieldByName("Sok")->SetValue(Variant(std::string("9000000000")));
  EXPECT_THROW(table.FieldByName("Szin")->SetAsString("lila"), EDatabaseError);
  // A text without an exact match is refused unless the event resolves it.
  EXPECT_THROW(link->SetAsString("Sza"), EConvertError);
  // The refused text leaves the earlier link to Szabo in place.
  EXPECT_EQ(link->AsInteger(), 2);
  // The handler answers through its reference parameters: id receives the record to link to, and
  // cancel is set to false to accept it. For other texts it touches neither.
  table.OnResolveLink = [](TVazDataSet*, int field_no, const std::string& text, int32_t& id, bool& cancel) {
    EXPECT_EQ(field_no, 2);
    if (text == "Sza") {
      id = 2;
      cancel = false;
    }
  };
  link->SetAsString("Sza");
  table.Post();
  table.Close();
  table.Open();
  table.Last();
  // The field is looked up anew after the reopening, and its text must now come from the stored
  // record number.
  link = table.FieldByName("CustomerId");
  EXPECT_EQ(link->AsString(), "Szabo");
  EXPECT_EQ(table.FieldByName("Szin")->AsString(), "zold");
  EXPECT_EQ(table.FieldByName("Sok")->AsLargeInt(), 9000000000LL);
  // A link written by number, to a record that is not there.
  table.Edit();
  link->SetAsInteger(77);
  // With no customer 77 there is no name to show, so the number stands in parentheses.
  EXPECT_EQ(link->AsString(), "(77)");
  // Record number 0 means no link, and the field becomes null.
  link->SetAsInteger(0);
  EXPECT_TRUE(link->IsNull());
  table.Cancel();
  // Link data exists for link columns; asking for it on an enumeration is an error.
  EXPECT_THROW(table.GetLinkData(table.FieldByName("Szin")), EDatabaseError);
}

// Texts(Id, Title, Words) whose relation column Words links each text to
// any number of rows of Words(Word, Count, No).
TEST_F(DataSetRecords, ARelationColumnListsItsLinkedRecords) {
  const TVazFieldSpec words[] = {Field(u"Word", ctString, 20), Field(u"Count", ctInt16, 0, {}, kNullable),
                                 Field(u"No", ctRecordId, 0, u"Word")};
  CreateTable(u"Words", words, {});
  const TVazFieldSpec texts[] = {Field(u"Id", ctRecordId, 0, u""), Field(u"Title", ctString, 40, {}, kNullable),
                                 Field(u"Words", ctRelation, 0, u"Words", kNullable)};
  CreateTable(u"Texts", texts, {});
  OpenDb();
  TVazTable texts_table;
  PrepareTable(texts_table, "Texts");
  TVazTable words_table;
  PrepareTable(words_table, "Words");
  for (const char* word : {"alma", "korte", "szilva"}) {
    words_table.Append();
    words_table.FieldByName("Word")->SetAsString(word);
    words_table.Post();
  }
  // Reads the list back from storage. Closing and reopening drops the record buffer, and the first
  // row is the single text this test appends.
  auto reopened = [&] {
    texts_table.Close();
    texts_table.Open();
    texts_table.First();
    return texts_table.FieldByName("Words")->AsString();
  };
  texts_table.Append();
  texts_table.FieldByName("Title")->SetAsString("gyumolcs");
  texts_table.FieldByName("Words")->SetAsString("alma/korte");
  // Before posting, the field already returns the pending list.
  EXPECT_EQ(texts_table.FieldByName("Words")->AsString(), "alma/korte");
  texts_table.Post();
  EXPECT_EQ(reopened(), "alma/korte");
  texts_table.Edit();
  // Here korte is replaced by szilva, and szilva comes first because the order of the list is part
  // of what is stored.
  texts_table.FieldByName("Words")->SetAsString("szilva/alma");
  texts_table.Post();
  EXPECT_EQ(reopened(), "szilva/alma");  // each entry kept its row
  // The list ends at the first item that is no key of Words.
  texts_table.Edit();
  // The list is cut at xyz, so alma is lost as well although it is a valid key; no exception is
  // raised.
  texts_table.FieldByName("Words")->SetAsString("korte/xyz/alma");
  texts_table.Post();
  EXPECT_EQ(reopened(), "korte");
  // Linked records added and dropped again before posting leave no row.
  texts_table.Edit();
  // The second assignment, before the post, takes back alma and szilva from the first.
  texts_table.FieldByName("Words")->SetAsString("korte/alma/szilva");
  texts_table.FieldByName("Words")->SetAsString("korte");
  texts_table.Post();
  EXPECT_EQ(reopened(), "korte");
  // The links are rows of a separate table named after the text table and its column. One text
  // linked to korte must leave exactly one row there; leftovers would not show in the field's
  // text.
  EXPECT_EQ(VazRltnRecordCount(VazSessFindRltnHdl(db.Handle(), u"Texts!rel_Words")), 1);
  // Null changes nothing.
  texts_table.Edit();
  texts_table.FieldByName("Words")->Clear();
  texts_table.Post();
  EXPECT_EQ(reopened(), "korte");
}

TEST_F(DataSetRecords, ALinkedBlobReadsItsFile) {
  const TVazFieldSpec fields[] = {Field(u"K", ctLongInt, 0, {}, kNullable), Field(u"KEP", ctBlob, 0, {}, kNullable)};
  CreateTable(u"KEPEK", fields, {});
  const std::string file = temp.File("kep.bin");
  { std::ofstream(file, std::ios::binary) << "PNGDATA"; }
  OpenDb();
  TVazTable table;
  PrepareTable(table, "KEPEK");
  TField* blob = table.FieldByName("KEP");
  EXPECT_NE(dynamic_cast<TVazBlobField*>(blob), nullptr);
  table.Append();
  // An empty file name is refused before anything is linked.
  EXPECT_THROW(table.LinkBlob(blob, ""), EDatabaseError);
  table.LinkBlob(blob, file);
  table.Post();
  table.Close();
  table.Open();
  table.First();
  blob = table.FieldByName("KEP");
  // The link was made with a full path, but the name comes back without its directory.
  EXPECT_EQ(table.GetLinkedBlobFileName(blob), "kep.bin");
  EXPECT_EQ(blob->AsString(), "PNGDATA");
  table.Close();
  // The file is removed while the table is closed. Opening the table and moving to the record
  // still work; the error comes when the blob is read.
  std::remove(file.c_str());
  table.Open();
  table.First();
  blob = table.FieldByName("KEP");
  try {
    (void)blob->AsString();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
}

TEST_F(DataSetRecords, ATableTakesOverAnothersSettings) {
  CreateT(4);
  OpenDb();
  TVazTable source;
  // These settings are given values other than their defaults, so that finding them in the copy
  // proves they were taken over.
  source.SetPassword("titok");
  source.SetOpenMode(tomForce);
  source.ResolveAlways = true;
  PrepareTable(source, "T", "MEGNEV");
  TVazTable copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.DatabaseName(), "DB");
  EXPECT_EQ(copy.TableName(), "T");
  EXPECT_EQ(copy.IndexName(), "MEGNEV");
  EXPECT_EQ(copy.Password(), "titok");
  EXPECT_EQ(copy.OpenMode(), tomForce);
  EXPECT_TRUE(copy.ResolveAlways);
  EXPECT_EQ(copy.IndexDefs().Count(), source.IndexDefs().Count());
  // The copied mode and password are put back before the copy is opened.
  copy.SetOpenMode(tomDefault);
  copy.SetPassword("");
  // The copy has had no call to Open; PSReset leaves it active, in the index order it took over.
  copy.PSReset();
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.FieldByName("CIKKSZ")->AsString(), Cikk(4));  // the first in MEGNEV order
}

TEST_F(DataSetRecords, DatabaseNamesOfTheirOwnAndPropertyTexts) {
  plat::dataset::TComponent owner(nullptr);
  auto* first = new TVazDatabase(&owner);
  first->SetDatabaseName("Adat");
  auto* dataset = new TVazTable(&owner);
  dataset->SetDatabaseName("Adat");
  first->SetAutoDatabaseName(true);
  // The old name becomes a prefix, and the test leaves open what follows the underscore.
  EXPECT_EQ(first->DatabaseName().rfind("Adat_", 0), 0u) << first->DatabaseName();
  // The table referred to the database as Adat, so it must follow the renaming or lose its
  // database.
  EXPECT_EQ(dataset->DatabaseName(), first->DatabaseName());
  auto* second = new TVazDatabase(&owner);
  EXPECT_THROW(second->SetAutoDatabaseName(true), EDatabaseError);
  std::vector<std::string> texts;
  TVazDatabase::GetPropertyDescriptions(&texts);
  ASSERT_EQ(texts.size(), 16u);
  EXPECT_EQ(texts[2], "TVazDataBase.DatabaseName=Name der Datenbank");
  EXPECT_EQ(texts[15], "TVazDataBase.OnPassword=X");
  // A null list is accepted and ignored.
  TVazDatabase::GetPropertyDescriptions(nullptr);
}

}  // namespace
}  // namespace vaz::components::testing

namespace vaz::components::testing {
namespace {

TEST(DefinitionCollections, FieldDefinitionsMoveAndCopyWithTheirFrameworkItems) {
  TVazTable source_table;
  TVazFieldDefs& defs = source_table.FieldDefsVaz();
  defs.Add("A", dtWideString, 20, "Hungarian", true);
  TVazFieldDef* id = defs.Add("ID", dtAutoInc, 0);
  id->Specification = "A";
  defs.Add("SZIN", dtEnum, 0)->Specification = "piros,zold";
  // Moves the third definition to the front: A, ID, SZIN becomes SZIN, A, ID. The framework's own
  // list must move in step, since both are addressed by the same index.
  defs.MoveFieldDef(2, 0);
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs.GetFieldDef(0)->Name(), "SZIN");
  EXPECT_EQ(defs.GetFieldDef(0)->DataTypeVaz(), dtEnum);
  EXPECT_EQ(defs.BaseFieldDefs()->Items(0)->Name(), "SZIN");

  TVazTable copy_table;
  // Copying from the same class keeps the exact types and specifications, which the framework's
  // definitions cannot carry, as the next part shows.
  copy_table.FieldDefsVaz().Assign(defs);
  TVazFieldDefs& copy = copy_table.FieldDefsVaz();
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.GetFieldDef(1)->Name(), "A");
  EXPECT_EQ(copy.GetFieldDef(1)->DataTypeVaz(), dtWideString);
  EXPECT_EQ(copy.GetFieldDef(1)->Size(), 20);
  EXPECT_TRUE(copy.GetFieldDef(1)->Required());
  EXPECT_EQ(copy.GetFieldDef(1)->Specification, "Hungarian");
  EXPECT_EQ(copy.GetFieldDef(2)->Specification, "A");
  EXPECT_EQ(copy.GetFieldDef(0)->Specification, "piros,zold");

  // From the framework's definitions: types mapped, "$1" for an automatic
  // number.
  TVazTable framework_table;
  // This way loses detail: the enumeration arrives as a wide string, and ID's specification A is
  // replaced by the default for automatic numbers.
  framework_table.FieldDefsVaz().Assign(*defs.BaseFieldDefs());
  TVazFieldDefs& mapped = framework_table.FieldDefsVaz();
  ASSERT_EQ(mapped.Count(), 3);
  EXPECT_EQ(mapped.GetFieldDef(0)->DataTypeVaz(), dtWideString);  // an enumeration's framework type
  EXPECT_EQ(mapped.GetFieldDef(2)->DataTypeVaz(), dtAutoInc);
  EXPECT_EQ(mapped.GetFieldDef(2)->Specification, "$1");
  // A definition deleted takes its framework item along.
  mapped.Delete(1);
  EXPECT_EQ(mapped.BaseFieldDefs()->Count(), 2);

  TVazFulltextIndexDefs fulltext;
  TVazFulltextIndexDef& added = fulltext.Add("MEGNEV;LEIR", "SZOTAR", 3, 2);
  // Add returns a reference into the collection, so a name given afterwards is found by IndexOf,
  // which ignores case.
  added.Name = "Szavak";
  EXPECT_EQ(fulltext.IndexOf("szavak"), 0);
  EXPECT_EQ(fulltext.FulltextIndexDef(0).MinRelevance, 2);
  EXPECT_EQ(fulltext.IndexOf("mas"), -1);
}

// The definition at an index is kept between reads, and follows what is
// done to the framework items directly: a type changed, an item moved,
// deleted or added, the whole list cleared and filled again.
TEST(DefinitionCollections, FieldDefinitionAtAnIndexFollowsTheFrameworkItems) {
  TVazTable table;
  TVazFieldDefs& defs = table.FieldDefsVaz();
  defs.Add("A", dtWideString, 20);
  defs.Add("B", dtInteger, 0);
  defs.Add("C", dtFloat, 0);
  plat::dataset::TFieldDefs& base = *defs.BaseFieldDefs();
  ASSERT_EQ(defs.GetFieldDef(1)->Name(), "B");
  // Two reads give the same object, so a caller may hold the pointer while the framework items
  // stay unchanged.
  EXPECT_EQ(defs.GetFieldDef(1), defs.GetFieldDef(1));

  // From here on the changes go to the framework items directly, so the kept definitions must be
  // checked against them on each read.
  base.Items(1)->SetDataType(plat::dataset::ftFloat);
  EXPECT_EQ(defs.GetFieldDef(1)->KnownDataTypeVaz(), dtFloat);
  // A, B, C becomes C, A, B, so a definition kept by index alone would now answer for the wrong
  // item.
  base.Items(2)->SetIndex(0);
  EXPECT_EQ(defs.GetFieldDef(0)->Name(), "C");
  EXPECT_EQ(defs.GetFieldDef(1)->Name(), "A");
  base.Delete(0);
  EXPECT_EQ(defs.GetFieldDef(0)->Name(), "A");
  EXPECT_EQ(defs.GetFieldDef(1)->Name(), "B");
  base.AddFieldDef()->SetName("D");
  EXPECT_EQ(defs.GetFieldDef(2)->Name(), "D");

  // Index 0 held A before the clearing. A list filled again must not bring back that definition,
  // or E would appear under the old name.
  defs.Clear();
  defs.Add("E", dtWideString, 10);
  EXPECT_EQ(defs.GetFieldDef(0)->Name(), "E");
  EXPECT_EQ(defs.GetFieldDef(0)->KnownDataTypeVaz(), dtWideString);
  // One definition remains, so index 1 is out of range and throws instead of giving null.
  EXPECT_THROW(defs.GetFieldDef(1), plat::dataset::ERangeError);
}

}  // namespace
}  // namespace vaz::components::testing
