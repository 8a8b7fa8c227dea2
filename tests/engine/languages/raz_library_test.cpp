/*
 * Checks how TRazLibrary stores and finds classes, their members, enumerations, array classes and
 * dot procedures. The two helpers build small entries, which a test adds to a fresh library and
 * then looks up by name or id. Ids count from 1 in the order of adding and 0 means not found, so
 * much here concerns what removing and clearing do to them.
 */
#include "engine/languages/raz_library.h"

#include <gtest/gtest.h>

#include "engine/foundation/column_types.h"

namespace vaz {
namespace {

// The class has no base, and each member gets the same id 1, so the tests tell members apart by
// name and position.
TRazClass* Class(std::u16string english, std::u16string german, bool is_default,
                 std::initializer_list<const char16_t*> members = {}) {
  auto* c = new TRazClass(std::move(english), std::move(german), nullptr, is_default);
  for (const char16_t* m : members) c->AddProcedure(new TRazProcedure(1, m, nullptr, {}, u""));
  return c;
}

TVazEnumType* Enumeration(std::u16string name) {
  return new TVazEnumType(std::move(name), false, false, {{u"Read", 0}, {u"Write", 1}}, 6);
}

TEST(RazLibrary, ClassesAreFoundByNameInTheGivenLanguages) {
  TRazLibrary library;
  EXPECT_EQ(library.AddClass(Class(u"Object", u"Objekt", false)), 1);
  EXPECT_EQ(library.AddClass(Class(u"Database", u"Datenbank", true)), 2);
  EXPECT_EQ(library.GetClass(2)->Id(), 2);
  EXPECT_EQ(library.MaxClassId(), 2);

  // The languages decide which of a class's two names are compared, and letter case is ignored.
  // With no language given, even the exact name finds nothing.
  const struct {
    const char16_t* name;
    TRazLanguages languages;
    uint16_t id;
  } cases[] = {
      {u"Datenbank", {tlnEnglish}, 0},
      {u"Datenbank", {tlnGerman}, 2},
      {u"Datenbank", {tlnGerman, tlnEnglish}, 2},
      {u"DATABASE", {tlnEnglish}, 2},
      {u"Database", {tlnGerman}, 0},
      {u"objekt", {tlnGerman, tlnEnglish}, 1},
      {u"Object", {}, 0},
      {u"Cursor", {tlnGerman, tlnEnglish}, 0},
  };
  int row = 0;
  for (const auto& c : cases) EXPECT_EQ(library.FindClass(c.name, c.languages), c.id) << "case " << row++;
}

TEST(RazLibrary, TheLastDefaultClassWithTheNameWins) {
  TRazLibrary library;
  library.AddClass(Class(u"System", u"System", true, {u"Abs", u"Now"}));
  library.AddClass(Class(u"File", u"Datei", false, {u"Now", u"Now2", u"Now3"}));
  library.AddClass(Class(u"String", u"String", true, {u"Length", u"Now"}));
  library.AddClass(Class(u"IO", u"IO", true, {u"Exists"}));

  uint16_t class_id = 0;
  int32_t procedure_idx = -1;
  // System and String are default classes with a member Now. The later one, String, wins with
  // class id 3 and position 1, counted from 0. File has a Now but is not a default class, and IO
  // lacks one.
  EXPECT_TRUE(library.FindStaticDefaultProcedure(u"now", class_id, procedure_idx, {tlnEnglish}));
  EXPECT_EQ(class_id, 3);
  EXPECT_EQ(procedure_idx, 1);
  EXPECT_EQ(library.GetStaticProcedure(class_id, procedure_idx)->Name(), u"Now");
  // Unlike class names, a member is found here even with an empty set of languages.
  EXPECT_TRUE(library.FindStaticDefaultProcedure(u"Abs", class_id, procedure_idx, {}));
  EXPECT_EQ(class_id, 1);
  EXPECT_EQ(procedure_idx, 0);
  // Members of classes that are not default do not count.
  class_id = 9;
  // The 9s fit no entry of this library, so they show that a failed search leaves both outputs
  // untouched.
  procedure_idx = 9;
  EXPECT_FALSE(library.FindStaticDefaultProcedure(u"Now3", class_id, procedure_idx, {tlnEnglish}));
  EXPECT_EQ(class_id, 9);
  EXPECT_EQ(procedure_idx, 9);
}

TEST(RazLibrary, RemovedEntriesLeaveEmptySlotsSoThatIdsStay) {
  TRazLibrary library;
  library.AddClass(Class(u"A", u"A", true, {u"Same"}));
  library.AddClass(Class(u"B", u"B", true, {u"Same"}));
  library.AddClass(Class(u"C", u"C", false));
  library.AddEnumeration(Enumeration(u"FileType"));
  library.AddEnumeration(Enumeration(u"FileAccess"));

  library.RemoveClass(u"b");
  // The emptied slot 2 still counts, so this is the highest id in use and not the number of
  // classes.
  EXPECT_EQ(library.MaxClassId(), 3);
  EXPECT_EQ(library.GetClass(2), nullptr);
  EXPECT_EQ(library.FindClass(u"C", {tlnEnglish}), 3);
  EXPECT_EQ(library.FindClass(u"B", {tlnEnglish}), 0);
  uint16_t class_id = 0;
  int32_t procedure_idx = 0;
  // The search has to step over the empty slot of B to reach class 1.
  EXPECT_TRUE(library.FindStaticDefaultProcedure(u"Same", class_id, procedure_idx, {}));
  EXPECT_EQ(class_id, 1);
  EXPECT_THROW(library.GetStaticProcedure(2, 0), EListError);

  library.RemoveClass(u"C");  // the last slot goes
  // Dropping the last slot frees its id, so D gets 3 again. Slot 2 stays, although it is empty and
  // now last.
  EXPECT_EQ(library.MaxClassId(), 2);
  EXPECT_EQ(library.AddClass(Class(u"D", u"D", false)), 3);
  // Removing an unknown name changes nothing and raises no error.
  library.RemoveClass(u"Unknown");
  EXPECT_EQ(library.MaxClassId(), 3);

  EXPECT_EQ(library.FindEnumeration(u"fileaccess"), 2);
  library.RemoveEnumeration(u"FileType");
  EXPECT_EQ(library.GetEnumeration(1), nullptr);
  EXPECT_EQ(library.FindEnumeration(u"FileAccess"), 2);
  EXPECT_EQ(library.GetEnumeration(2)->Name(), u"FileAccess");
  // An id beyond the last slot throws, while an emptied slot gives a null pointer, as for id 1
  // above.
  EXPECT_THROW(library.GetEnumeration(3), EListError);

  library.Clear();
  EXPECT_EQ(library.MaxClassId(), 0);
  EXPECT_EQ(library.EnumerationCount(), 2);  // enumerations stay
  EXPECT_EQ(library.FindEnumeration(u"FileAccess"), 2);
}

TEST(RazLibrary, ArrayClassesAndDotProcedures) {
  TRazLibrary library;
  const TVazDataType* integer = TVazDataType::GetRuzurAZDataType(ctInt64);
  const TVazDataType* real = TVazDataType::GetRuzurAZDataType(ctFloat);
  library.AddClass(Class(u"System", u"System", true));
  library.AddClass(new TRazArrayClass(u"__IntegerArray", integer));
  library.AddClass(new TRazArrayClass(u"__RealArray", real));
  library.AddClass(new TRazArrayClass(u"__OtherIntegerArray", integer));
  EXPECT_EQ(library.GetArrayClass(real)->Id(), 3);
  // Two classes have integer elements, 2 and 4, and the first one added is found.
  EXPECT_EQ(library.GetArrayClass(integer)->Id(), 2);
  // The very type object counts, not an equal one.
  EXPECT_EQ(library.GetArrayClass(TVazDataType::GetDataType(ctInt64, false, 6)), nullptr);

  library.AddDotProcedure(new TRazBuiltInProcedure(1, u"PO", nullptr, {}, u""));
  library.AddDotProcedure(new TRazBuiltInProcedure(2, u"ML", nullptr, {}, u""));
  // The search result counts from 1, with 0 for none, whereas GetDotProcedure below takes a
  // position from 0. ML is therefore 2 here but position 1 there.
  EXPECT_EQ(library.FindDotProcedure(u"ml", {}), 2);
  EXPECT_EQ(library.FindDotProcedure(u"MX", {tlnEnglish}), 0);
  EXPECT_EQ(library.GetDotProcedure(0)->Name(), u"PO");
  // Clearing removes the dot procedures along with the classes, though it keeps enumerations.
  library.Clear();
  EXPECT_EQ(library.DotProcedureCount(), 0);
}

}  // namespace
}  // namespace vaz
