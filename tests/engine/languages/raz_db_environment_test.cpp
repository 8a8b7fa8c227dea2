// The name environment: library look-ups (classes, default procedures,
// static and non-static members) and catalog look-ups (cursors, columns by
// relation and among the available relations, enumeration values).
#include "engine/languages/raz_db_environment.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_library.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;

// Class 1 "Object" (not default) with Print; class 2 "System" (default)
// with the static Now and the non-static Beep; class 3 "Datenbank" /
// "Database" derived from System with its own static Open.
void FillLibrary(TRazLibrary& library) {
  // Class ids follow the order of the AddClass calls, counting from 1, and the tests below rely on
  // 1, 2 and 3. Procedure indexes count from 0 within a class.
  auto* object = new TRazClass(u"Object", u"Objekt", nullptr, false);
  object->AddProcedure(new TRazProcedure(1, u"Print", nullptr, {}, u""));
  library.AddClass(object);
  auto* system = new TRazClass(u"System", u"System", nullptr, true);
  system->AddProcedure(new TRazProcedure(1, u"Now", nullptr, {cmaStatic}, u""));
  system->AddProcedure(new TRazProcedure(2, u"Beep", nullptr, {}, u""));
  library.AddClass(system);
  // With System as its base, the class also answers for Now and Beep at indexes 0 and 1, so its
  // own Open gets index 2.
  auto* database = new TRazClass(u"Database", u"Datenbank", system, false);
  database->AddProcedure(new TRazProcedure(1, u"Open", nullptr, {cmaStatic}, u""));
  library.AddClass(database);
}

TEST(RazDbEnvironment, StartsEnglishWithoutRelations) {
  TRazDbEnvironment environment(nullptr, nullptr);
  EXPECT_EQ(environment.Languages(), TRazLanguages{tlnEnglish});
  EXPECT_EQ(environment.PrimaryRltnIdx(), 0);
  EXPECT_TRUE(IsEmptyRltnIdxSet(environment.AvailableRltnIdxs()));
  environment.SetPrimaryRltnIdx(3);
  environment.SetAvailableRltnIdxs(SingleRltnIdxSet(3));
  // Done takes the environment back to its starting state for both relation settings: the primary
  // index returns to 0 and the available set is emptied.
  environment.Done();
  EXPECT_EQ(environment.PrimaryRltnIdx(), 0);
  EXPECT_TRUE(IsEmptyRltnIdxSet(environment.AvailableRltnIdxs()));
  // Without library and catalog nothing is found.
  uint16_t class_id = 0;
  int32_t idx = 0;
  TVazRltnIdx rltn_idx = 0;
  int16_t column_no = 0;
  const TVazDataType* type = nullptr;
  // A class that isn't found is reported as 0, which can't be mistaken for a class because ids
  // start at 1.
  EXPECT_EQ(environment.FindClass(u"System"), 0);
  EXPECT_FALSE(environment.FindStaticDefaultProcedure(u"Now", class_id, idx));
  EXPECT_EQ(environment.GetStaticProcedure(2, 0), nullptr);
  EXPECT_FALSE(environment.FindCursor(u"Cikk", rltn_idx));
  EXPECT_FALSE(environment.FindTableColumn(u"TIP", rltn_idx, column_no, type));
  EXPECT_FALSE(environment.FindDbEnumValue(u"fa", idx));
}

TEST(RazDbEnvironment, LibraryLookups) {
  TRazLibrary library;
  FillLibrary(library);
  TRazDbEnvironment environment(&library, nullptr);
  EXPECT_EQ(environment.FindClass(u"database"), 3);
  EXPECT_EQ(environment.FindClass(u"Datenbank"), 0) << "English names only";
  // The languages form a set, so German is searched in addition to English and the same class 3 is
  // found under either name.
  environment.SetLanguages({tlnGerman, tlnEnglish});
  EXPECT_EQ(environment.FindClass(u"Datenbank"), 3);

  // Members without languages of their own are found under every language.
  environment.SetLanguages({tlnGerman});
  uint16_t class_id = 0;
  // The odd starting value proves that the call writes the index, since the expected result 0
  // could otherwise be a leftover.
  int32_t idx = -5;
  EXPECT_TRUE(environment.FindStaticDefaultProcedure(u"now", class_id, idx));
  EXPECT_EQ(class_id, 2);
  EXPECT_EQ(idx, 0);
  // Open is static, but a name without a class is searched only in default classes. It is
  // reachable once class 3 is given, as the last column of the table below shows.
  EXPECT_FALSE(environment.FindStaticDefaultProcedure(u"Open", class_id, idx)) << "Database is not default";

  // FindMember and FindStaticProcedure look up the same name but accept opposite kinds. For class
  // 2, Now has index 0: FindMember returns false yet still reports 0, and FindStaticProcedure
  // returns 0. Beep has index 1: FindMember accepts it, and FindStaticProcedure gives -1.
  struct Case {
    uint16_t class_id;
    const char16_t* name;
    bool member;      // FindMember
    int32_t idx;      // what FindMember reports
    int32_t static_;  // FindStaticProcedure
  } cases[] = {
      {2, u"Now", false, 0, 0},     // static: no member, index still reported
      {2, u"Beep", true, 1, -1},    // not static
      {3, u"Beep", true, 1, -1},    // from the base class
      {3, u"Open", false, 2, 2},    // own static after the base's two
      {1, u"Open", false, -1, -1},  // none
  };
  for (const Case& c : cases) {
    // Starting at -7 separates "not written" from the -1 that FindMember stores when the name
    // doesn't exist at all.
    int32_t procedure_idx = -7;
    EXPECT_EQ(environment.FindMember(c.class_id, c.name, procedure_idx), c.member) << Utf16ToUtf8(c.name);
    EXPECT_EQ(procedure_idx, c.idx) << Utf16ToUtf8(c.name);
    EXPECT_EQ(environment.FindStaticProcedure(c.class_id, c.name), c.static_) << Utf16ToUtf8(c.name);
  }
  int32_t procedure_idx = 0;
  // FindMember throws for an unknown class id, unlike GetStaticProcedure, which answers null for
  // ids such as 9999.
  EXPECT_THROW(environment.FindMember(9, u"Now", procedure_idx), EListError) << "an id the library lacks";

  // The index alone selects the procedure here: Beep comes back although it has no cmaStatic
  // attribute.
  EXPECT_EQ(environment.GetStaticProcedure(2, 1)->Name(), u"Beep");
  // Index 0 of class 1 does exist, it is Print, so the null comes from the class id and not from
  // the index.
  EXPECT_EQ(environment.GetStaticProcedure(1, 0), nullptr) << "class 1 never answers";
  EXPECT_EQ(environment.GetStaticProcedure(2001, 0), nullptr);
  EXPECT_EQ(environment.GetStaticProcedure(9999, 0), nullptr);
}

TEST(RazDbEnvironment, MembersAreFoundOnlyUnderTheirLanguages) {
  TRazLibrary library;
  // Gives each procedure its own language set before it joins the class. A procedure left without
  // one would match under every language and defeat the test.
  auto add = [](TRazClass* c, const char16_t* name, TRazLanguages languages, TRazProcedureAttributes attributes) {
    auto* p = new TRazProcedure(1, name, nullptr, attributes, u"");
    p->SetLanguages(languages);
    c->AddProcedure(p);
  };
  auto* strings = new TRazClass(u"String", u"String", nullptr, true);
  add(strings, u"Length", {tlnEnglish}, {cmaStatic});
  add(strings, u"Länge", {tlnGerman}, {cmaStatic});
  add(strings, u"Abs", {tlnEnglish, tlnGerman}, {cmaStatic});
  library.AddClass(strings);
  auto* file = new TRazClass(u"File", u"Datei", nullptr, false);
  add(file, u"ReadLine", {tlnEnglish}, {});
  add(file, u"ZeileLesen", {tlnGerman}, {});
  library.AddClass(file);
  TRazDbEnvironment environment(&library, nullptr);
  // Letter case is ignored but the language isn't: "abs" is found in English, while "length" fails
  // in German because that procedure is English only. Abs carries both languages and is found
  // under either.
  const struct {
    TRazLanguages languages;
    const char16_t* name;
    bool found;
  } cases[] = {
      {{tlnEnglish}, u"Length", true},    {{tlnEnglish}, u"Länge", false},     {{tlnGerman}, u"Länge", true},
      {{tlnGerman}, u"length", false},    {{tlnGerman}, u"Abs", true},         {{tlnEnglish}, u"abs", true},
      {{tlnEnglish}, u"ReadLine", true},  {{tlnEnglish}, u"ZeileLesen", false}, {{tlnGerman}, u"ZeileLesen", true},
      {{tlnGerman}, u"ReadLine", false},  {{tlnGerman, tlnEnglish}, u"ReadLine", true},
  };
  for (const auto& c : cases) {
    environment.SetLanguages(c.languages);
    uint16_t class_id = 0;
    int32_t idx = -1;
    // The static search covers String, the default class with id 1. Only if it fails is File, id
    // 2, searched for a member, so one flag serves the names of both classes.
    const bool found = environment.FindStaticDefaultProcedure(c.name, class_id, idx) ||
                       environment.FindMember(2, c.name, idx);
    EXPECT_EQ(found, c.found) << Utf16ToUtf8(c.name) << " " << c.languages.Contains(tlnGerman);
    // The same answer must come from the two searches that are given their class, one by pointer
    // and one by id. Here a hit is an index of 0 or more, not a bool.
    EXPECT_EQ(environment.FindClassMember(file, c.name) >= 0 || environment.FindStaticProcedure(1, c.name) >= 0,
              c.found)
        << Utf16ToUtf8(c.name);
  }
}

class RazDbEnvironmentCatalog : public CatalogTest {
 protected:
  // Cikk under 1, Anyag (with the enumeration column TIP) under 2.
  TVazCatalog& OpenCikkAnyag() {
    // The tables are created before the catalog is opened, and the order of the OpenTable calls
    // then fixes the relation indexes 1 and 2 used throughout these tests.
    MakeTable(u"Cikk", {{u"CIKKSZ", ctWideString, 20}, {u"AR", ctFloat, 2}});
    MakeTable(u"Anyag", {{u"ANYAGKOD", ctWideString, 20}, {u"TIP", ctEnum, 0, 0, u"fa,fém,műanyag"}});
    TVazCatalog& catalog = OpenCatalog();
    EXPECT_EQ(catalog.OpenTable(u"Cikk", u"", kAccessRights, true, false, false), 1);
    EXPECT_EQ(catalog.OpenTable(u"Anyag", u"", kAccessRights, true, false, false), 2);
    return catalog;
  }
};

TEST_F(RazDbEnvironmentCatalog, CursorsAndColumns) {
  TVazCatalog& catalog = OpenCikkAnyag();
  TRazDbEnvironment environment(nullptr, &catalog);
  TVazRltnIdx rltn_idx = 0;
  EXPECT_TRUE(environment.FindCursor(u"cikk", rltn_idx));
  EXPECT_EQ(rltn_idx, 1);
  EXPECT_FALSE(environment.FindCursor(u"Termek", rltn_idx));

  int16_t column_no = 0;
  const TVazDataType* type = nullptr;
  // Column numbers count from 1, so TIP, the second column of Anyag, is 2. The name is matched
  // without regard to case.
  EXPECT_TRUE(environment.FindTableColumn(2, u"tip", column_no, type));
  EXPECT_EQ(column_no, 2);
  // The type is the very object held by the catalog's column definition, so pointers are compared,
  // not contents.
  EXPECT_EQ(type, catalog.GetRelation(2)->GetColumnDef(2)->DataType);
  EXPECT_FALSE(environment.FindTableColumn(1, u"TIP", column_no, type));
  EXPECT_FALSE(environment.FindTableColumn(7, u"TIP", column_no, type)) << "no relation";

  const TVazRltnIdxSet cikk = SingleRltnIdxSet(1);
  TVazRltnIdxSet both = cikk;
  IncludeRltnIdx(both, 2);
  // Naming the relation doesn't get round the available set: "Anyag.TIP" fails when only Cikk is
  // available. "Cikk.TIP" fails although TIP exists in the other available relation, so a
  // qualified name isn't searched elsewhere.
  struct Case {
    const char16_t* name;
    TVazRltnIdxSet available;
    bool found;
  } cases[] = {
      {u"Anyag.TIP", both, true}, {u"TIP", both, true},        {u"Anyag.TIP", cikk, false},
      {u"TIP", cikk, false},      {u"Cikk.AR", cikk, true},     {u"Cikk.TIP", both, false},
  };
  for (const Case& c : cases) {
    environment.SetAvailableRltnIdxs(c.available);
    // The outputs are cleared before each case so that a hit has to fill in all three itself;
    // values left by the case before would otherwise satisfy the check.
    rltn_idx = 0;
    column_no = 0;
    type = nullptr;
    EXPECT_EQ(environment.FindTableColumn(c.name, rltn_idx, column_no, type), c.found) << Utf16ToUtf8(c.name);
    if (c.found) {
      EXPECT_EQ(type, catalog.GetRelation(rltn_idx)->GetColumnDef(column_no)->DataType) << Utf16ToUtf8(c.name);
    }
  }
  environment.SetAvailableRltnIdxs(both);
  // Without a relation name the search runs over both available relations. Cikk has no TIP, so the
  // hit must report relation 2.
  ASSERT_TRUE(environment.FindTableColumn(u"TIP", rltn_idx, column_no, type));
  EXPECT_EQ(rltn_idx, 2);
  EXPECT_EQ(column_no, 2);
  EXPECT_EQ(type->ColumnType(), ctEnum);
}

TEST_F(RazDbEnvironmentCatalog, EnumValuesOnlyWhileTheirRelationIsPrimaryOrAvailable) {
  TVazCatalog& catalog = OpenCikkAnyag();
  TRazDbEnvironment environment(nullptr, &catalog);
  // TIP belongs to relation 2, which may count as primary or as available; either is enough. In
  // the second case only relation 1 is in play, so the value stays unknown.
  struct Case {
    TVazRltnIdx primary;
    TVazRltnIdxSet available;
    bool found;
  } cases[] = {
      {0, {}, false},
      {1, SingleRltnIdxSet(1), false},
      {2, {}, true},
      {1, SingleRltnIdxSet(2), true},
  };
  for (const Case& c : cases) {
    environment.SetPrimaryRltnIdx(c.primary);
    environment.SetAvailableRltnIdxs(c.available);
    int32_t value = -1;
    // The match ignores case for accented letters too. In the list "fa,fém,műanyag" the value is
    // second, and values count from 1, hence 2.
    EXPECT_EQ(environment.FindDbEnumValue(u"FÉM", value), c.found) << c.primary;
    if (c.found) {
      EXPECT_EQ(value, 2);
    }
  }
  int32_t value = 0;
  environment.SetPrimaryRltnIdx(2);
  // Relation 2 is primary here, so the failure is due to the value missing from the list.
  EXPECT_FALSE(environment.FindDbEnumValue(u"üveg", value));
}

}  // namespace
}  // namespace vaz
