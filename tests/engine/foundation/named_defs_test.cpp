/*
 * Checks the lists of named definitions, foreign key definitions and the helpers that they share.
 * Definitions are added to an owning list by raw pointer and found by a collation that ignores
 * case; foreign keys hold their column names as lists that go in and out as comma text, either
 * plain or with a "$" before each name. The remaining tests cover the comma text format itself,
 * the relation index sets and vectors, and the splitting of names at "@".
 */
#include "engine/foundation/named_defs.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

std::u16string U16(std::string_view s) { return Utf8ToUtf16(s); }

using List = std::vector<std::u16string>;

// A plain named definition that counts how many of its kind are alive.
class CountedDef : public TVazNamedDef {
 public:
  explicit CountedDef(std::u16string name) : TVazNamedDef(std::move(name)) { ++alive; }
  ~CountedDef() override { --alive; }
  // The copy goes through the counting constructor, so it raises the count too, and the caller
  // owns it.
  TVazNamedDef* Clone() const override { return new CountedDef(FName); }
  // The count is shared by the tests in this process, so a test that relies on it sets it to 0
  // first.
  static inline int alive = 0;
};

TEST(NamedDefs, FindByNameUsesTheEngineCollation) {
  TVazNamedDefs defs;
  defs.Add(new CountedDef(u"Preis"));
  defs.Add(new CountedDef(U16("Größe")));
  defs.Add(new CountedDef(u"Preis"));  // a second one: the first is found
  EXPECT_EQ(defs.FindByName(u"PREIS"), 0);
  // The collation takes "ß" as "ss" and ignores the dots of "ö", so "Größe" equals "GROSSE". It
  // does not spell "ö" as "oe", which is why "GROESSE" is not found.
  EXPECT_EQ(defs.FindByName(u"GROSSE"), 1);
  EXPECT_EQ(defs.FindByName(U16("grösse")), 1);
  EXPECT_EQ(defs.FindByName(u"GROESSE"), -1);
  EXPECT_EQ(defs.FindByName(u"Preise"), -1);
  EXPECT_EQ(defs.FindByName(u""), -1);
}

TEST(NamedDefs, DeleteByNameFreesOnlyTheItemFound) {
  CountedDef::alive = 0;
  {
    TVazNamedDefs defs;
    defs.Add(new CountedDef(u"A"));
    // A null entry is allowed and counts as an item. The search for "b" has to step over it to
    // reach the last one.
    defs.Add(nullptr);
    defs.Add(new CountedDef(u"B"));
    EXPECT_EQ(CountedDef::alive, 2);
    defs.DeleteByName(u"absent");
    EXPECT_EQ(defs.Count(), 3);
    defs.DeleteByName(u"b");
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_EQ(CountedDef::alive, 1);
    EXPECT_EQ(defs.GetNamedDef(1), nullptr);
    EXPECT_EQ(defs.GetNamedDef(0)->Name(), u"A");
    EXPECT_THROW(defs.GetNamedDef(2), EListError);
  }
  // The list owns its items: the remaining one is freed when the list goes out of scope.
  EXPECT_EQ(CountedDef::alive, 0);

  TVazNamedDefs defs;
  // The qualified call reaches the base list's Add, which accepts an object that is not a named
  // definition. GetNamedDef checks the type and raises instead of returning a wrong pointer.
  defs.TvwObjectList::Add(new TObject);
  EXPECT_THROW(defs.GetNamedDef(0), Exception);
}

TEST(ForeignKeyDef, ColumnListsInBothForms) {
  // CreateStr takes plain names, drops the space after a comma and puts "$" before each one. It
  // returns a raw pointer that the caller must free.
  std::unique_ptr<TVazForeignKeyDef> fk(
      TVazForeignKeyDef::CreateStr(u"FK_Kunde", u"A,B", u"Kunden", u"Nr, Zweig", traCascade, traSetNull));
  EXPECT_EQ(fk->GetColumnName(0), u"$A");
  EXPECT_EQ(fk->GetColumnName(1), u"$B");
  EXPECT_EQ(fk->ColumnNamesStr(), u"A,B");
  EXPECT_EQ(fk->ColumnNamesVaz(), u"$A,$B");
  EXPECT_EQ(fk->ParentColumnNamesVaz(), u"$Nr,$Zweig");
  EXPECT_EQ(fk->ParentColumnNamesStr(), u"Nr,Zweig");
  EXPECT_THROW(fk->GetColumnName(2), EListError);

  // The constructor takes names that already have the "$". The quotes keep the name with a space
  // in one piece, as a bare space would separate two items.
  TVazForeignKeyDef raw(u"FK", u"$A, \"$Kunden Nr\"", u"P", u"$X,$Y", traNone, traSetDefault);
  EXPECT_EQ(raw.ColumnCount(), 2);
  EXPECT_EQ(raw.GetColumnName(1), u"$Kunden Nr");
  // The form with "$" puts the quotes back where a name needs them; the plain form joins the names
  // without quotes.
  EXPECT_EQ(raw.ColumnNamesVaz(), u"$A,\"$Kunden Nr\"");
  EXPECT_EQ(raw.ColumnNamesStr(), u"A,Kunden Nr");
  raw.AddColumnName(u"C");
  EXPECT_EQ(raw.ColumnNamesStr(), u"A,Kunden Nr,C");
  // Setting the list replaces the parent columns $X and $Y; adding then appends to the new list.
  raw.SetParentColumnNamesVaz(u"$Q");
  raw.AddParentColumnName(u"$R");
  EXPECT_EQ(raw.ParentColumnNamesVaz(), u"$Q,$R");
  EXPECT_EQ(raw.GetParentColumnName(1), u"$R");
}

TEST(ForeignKeyDef, CloneKeepsTheDefinitionButNotTheRunTimeFields) {
  TVazForeignKeyDef fk(u"FK", u"$A,\"$B,C\"", u"Parent", u"$X,$Y", traSetNull, traCascade);
  EXPECT_EQ(fk.ChildIndexNo(), TVazForeignKeyDef::kNoIndexNo);
  fk.SetChildIndexNo(3);
  fk.SetParentRltnIdx(7);
  fk.SetParentIndexNo(2);
  fk.SetParentTableName(u"Eltern");
  fk.SetUpdateAction(traSetDefault);

  // Clone returns the base type, so the cast also proves that the copy is still a foreign key
  // definition.
  std::unique_ptr<TVazNamedDef> copy(fk.Clone());
  auto* c = dynamic_cast<TVazForeignKeyDef*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), u"FK");
  EXPECT_EQ(c->ColumnCount(), 2);
  EXPECT_EQ(c->GetColumnName(1), u"$B,C");
  EXPECT_EQ(c->ParentColumnNamesVaz(), u"$X,$Y");
  EXPECT_EQ(c->ParentTableName(), u"Eltern");
  EXPECT_EQ(c->UpdateAction(), traSetDefault);
  EXPECT_EQ(c->DeleteAction(), traCascade);
  // The numbers 3, 7 and 2 set above are not copied. The parent table name and the update action,
  // also changed after construction, are.
  EXPECT_EQ(c->ChildIndexNo(), TVazForeignKeyDef::kNoIndexNo);
  EXPECT_EQ(c->ParentRltnIdx(), TVazForeignKeyDef::kNoRltnIdx);
  EXPECT_EQ(c->ParentIndexNo(), TVazForeignKeyDef::kNoIndexNo);
}

TEST(CommaText, ReadsAndWritesThePlatformFormat) {
  // Outside quotes a space separates items just as a comma does, and spaces around a comma add
  // none. Inside quotes a doubled quote is one quote, and a missing closing quote is tolerated. An
  // empty text has no items, but a trailing comma adds an empty one.
  struct Case { const char16_t* text; List items; } reads[] = {
      {u"a,b", {u"a", u"b"}},
      {u"a b", {u"a", u"b"}},
      {u" a , b ", {u"a", u"b"}},
      {u"\"a b\",\"c,d\"", {u"a b", u"c,d"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a", u""}},
      {u"", {}},
      {u"\"\"", {u""}},
      {u"\"open", {u"open"}},
  };
  for (const auto& c : reads) EXPECT_EQ(CommaTextToList(c.text), c.items) << Utf16ToUtf8(c.text);

  // A single empty item has to be written as two quotes, since an empty text would read back as no
  // items. In "a," the comma already shows the empty item.
  struct Write { List items; const char16_t* text; } writes[] = {
      {{u"a", u"b"}, u"a,b"},
      {{u"a b", u"c,d", u"e\"f"}, u"\"a b\",\"c,d\",\"e\"\"f\""},
      {{u""}, u"\"\""},
      {{u"a", u""}, u"a,"},
      {{}, u""},
  };
  for (const auto& c : writes) {
    EXPECT_EQ(ListToCommaText(c.items), c.text);
    EXPECT_EQ(CommaTextToList(ListToCommaText(c.items)), c.items);  // and back
  }
}

TEST(RltnIdxSets, MembershipAndSetAlgebra) {
  TVazRltnIdxSet set;
  EXPECT_TRUE(IsEmptyRltnIdxSet(set));
  // Numbers outside 0 to 255 are ignored on inclusion and reported as absent on lookup.
  IncludeRltnIdx(set, 300);
  IncludeRltnIdx(set, -1);
  EXPECT_TRUE(IsEmptyRltnIdxSet(set));
  IncludeRltnIdx(set, 1);
  IncludeRltnIdx(set, 254);
  IncludeRltnIdx(set, 255);
  EXPECT_TRUE(HasRltnIdx(set, 1));
  EXPECT_TRUE(HasRltnIdx(set, 255));
  EXPECT_FALSE(HasRltnIdx(set, 2));
  // Cut to one byte, both 257 and -255 would become 1, which is in the set, so the range has to be
  // checked before any narrowing.
  EXPECT_FALSE(HasRltnIdx(set, 256 + 1));
  EXPECT_FALSE(HasRltnIdx(set, -255));
  // Number i is bit i % 8 of byte i / 8: 1 is bit 1 of byte 0, and 254 and 255 are bits 6 and 7 of
  // byte 31, together 0xC0.
  EXPECT_EQ(set.Bits[0], 0x02);
  EXPECT_EQ(set.Bits[31], 0xC0);
  ExcludeRltnIdx(set, 255);
  ExcludeRltnIdx(set, 1000);
  EXPECT_FALSE(HasRltnIdx(set, 255));

  // The complement is taken within 1 to 254, so 0 and 255 stay out even when the source lacks
  // them.
  TVazRltnIdxSet complement = ComplementRltnIdxSet(TVazRltnIdxSet{});
  EXPECT_EQ(complement, AllRltnIdxs());
  EXPECT_FALSE(HasRltnIdx(complement, 0));
  EXPECT_FALSE(HasRltnIdx(complement, 255));
  for (int i = 1; i <= 254; ++i) ASSERT_TRUE(HasRltnIdx(complement, i)) << i;

  // The set now holds 1 and 254, so the rest is 2 to 253 and the union gives the full range back.
  TVazRltnIdxSet rest = ComplementRltnIdxSet(set);
  EXPECT_FALSE(HasRltnIdx(rest, 1));
  EXPECT_TRUE(HasRltnIdx(rest, 2));
  UnionRltnIdxSets(rest, set);
  EXPECT_EQ(rest, AllRltnIdxs());

  EXPECT_TRUE(RltnIdxSetsDiffer(set, SingleRltnIdxSet(1)));
  ExcludeRltnIdx(set, 254);
  EXPECT_FALSE(RltnIdxSetsDiffer(set, SingleRltnIdxSet(1)));
  ClearRltnIdxSet(set);
  EXPECT_TRUE(IsEmptyRltnIdxSet(set));
}

TEST(RltnIdxVectors, SearchAndUniqueAppend) {
  TVazRltnIdxVector v;
  v.fill(5);  // entries after the end marker must not count
  v[0] = -1;
  for (int idx : {0, 5, 254}) EXPECT_EQ(IndexOfRltnIdx(v, idx), -1) << idx;

  int32_t count = 0;
  for (TVazRltnIdx idx : {7, 3, 7, 9, 3}) {
    AddRltnIdxUnique(v, count, idx);
    // The number of entries is also the place of the end marker -1. The repeated 7 and 3 add
    // nothing, which leaves 7, 3, 9 in order of first appearance.
    v[static_cast<size_t>(count)] = -1;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(IndexOfRltnIdx(v, 3), 1);
  EXPECT_EQ(IndexOfRltnIdx(v, 9), 2);
  EXPECT_EQ(IndexOfRltnIdx(v, 5), -1);

  TVazRltnIdxSet set = SingleRltnIdxSet(7);
  IncludeRltnIdx(set, 3);
  // The result is one more than the last matching position, and 0 means no match: 3 stands at 1,
  // which gives 2. Unlike IndexOfRltnIdx, this call does not stop at the marker, so it finds the
  // leftover 5 in the last entry.
  EXPECT_EQ(LastRltnIdxInSet(v, set), 2);
  EXPECT_EQ(LastRltnIdxInSet(v, SingleRltnIdxSet(5)), kRltnIdxVectorSize);  // scans all entries
  EXPECT_EQ(LastRltnIdxInSet(v, SingleRltnIdxSet(100)), 0);

  // An add ends the used entries itself: a vector of stale entries whose
  // first one is -1 is an empty one.
  TVazRltnIdxVector stale;
  stale.fill(5);
  stale[0] = -1;
  int32_t stale_count = 0;
  // After the first 5 is stored, the next entry still holds an old 5. Unless the add writes -1
  // there, lookups would run on into old entries and take them for used ones.
  for (TVazRltnIdx idx : {5, 8, 5}) AddRltnIdxUnique(stale, stale_count, idx);
  EXPECT_EQ(stale_count, 2);
  EXPECT_EQ(IndexOfRltnIdx(stale, 8), 1);
  EXPECT_EQ(stale[2], -1);

  // A full vector takes nothing more.
  TVazRltnIdxVector full;
  full.fill(-1);
  int32_t n = 0;
  for (int i = 1; i <= 254; ++i) AddRltnIdxUnique(full, n, static_cast<TVazRltnIdx>(i));
  // 0 is not in the vector yet, so it is not refused as a duplicate.
  AddRltnIdxUnique(full, n, 0);
  EXPECT_EQ(n, 254);
  EXPECT_EQ(IndexOfRltnIdx(full, 254), 253);
}

TEST(SharedHelpers, BlobDataAndQualifiedNames) {
  TVazBlobDataList list(2);
  list[0] = {3, "ansi", u"wide"};
  list[1] = {4, "", u"x"};
  ClearBlobDataList(list);
  // Clearing empties the members of each entry but keeps the entries themselves.
  ASSERT_EQ(list.size(), 2u);
  for (const auto& e : list) {
    EXPECT_EQ(e.FieldNo, 0);
    EXPECT_EQ(e.AnsiData, "");
    EXPECT_EQ(e.WideData, u"");
  }

  EXPECT_TRUE(HasQualifier(u"tab@db"));
  EXPECT_FALSE(HasQualifier(u"tab"));
  // The name is split at the first "@", so a qualifier may contain another one.
  EXPECT_EQ(QualifierOf(u"tab@db@srv"), u"db@srv");
  EXPECT_EQ(QualifierOf(u"tab"), u"");
  EXPECT_EQ(UnqualifiedName(u"tab@db@srv"), u"tab");
  EXPECT_EQ(UnqualifiedName(u"tab"), u"tab");
  EXPECT_EQ(UnqualifiedName(u"@db"), u"");
}

}  // namespace
}  // namespace vaz
