/*
 * Checks the definitions a table is described by: sort orders, columns and their lists, candidate
 * keys, and the texts of stored expressions. Sort orders are built from column definitions,
 * written to a fixed descriptor and as text, and read back for comparison. Column definitions come
 * from a factory that picks class, size and null byte by data type, and the list holding them
 * tracks positions, record size and link columns. Stub expressions and a stub factory stand in for
 * the expression engine, so the tests see which language and source were asked for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/date_time_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/services.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "tests/support/fakes/fake_expressions.h"

namespace vaz {
namespace {

using testsupport::StubCalculation;
using testsupport::StubExpressionFactory;
using testsupport::StubRequest;

// The defaults, not nullable and level 6, suit most of the columns built here; string types need
// their own factory because of the length.
const TVazDataType* StringType(int16_t type, int32_t max_len, bool nullable = false, int16_t level = 6) {
  return TVazDataType::GetStringType(type, nullable, max_len, u"", level);
}

// Name (String 40) and Price (Float).
struct PriceList {
  TVazColumnDefs columns;
  // The order is Price descending, then Name ascending, so that the column order and the direction
  // of a level both differ from the column list.
  TVazSortDef index{u"ByPrice"};
  PriceList() {
    columns.Add(u"Name", StringType(ctString, 40), 0);
    columns.Add(u"Price", TVazDataType::GetDataType(ctFloat, false, 6), 0);
    index.IsUnique = true;
    index.LevelCount = 2;
    // An item holds column type, column number, key size and direction. Numbers count from 1,
    // while the list counts from 0, so column 2 takes its size from columns[1].
    index.Items[0] = {ctFloat, 2, columns[1]->Size, true};
    index.Items[1] = {ctString, 1, columns[0]->Size, false};
  }
};

TEST(SortDef, DescriptorAndTextOfAFieldListIndex) {
  PriceList t;
  // The first flag drops the ${} around names, the second writes column numbers instead of names,
  // and the last turns every direction round, which makes "-$2, $1" into "2, -1". A minus marks a
  // descending level.
  EXPECT_EQ(t.index.CalcSpecification(t.columns, true, false, 0, false), u"-Price, Name");
  EXPECT_EQ(t.index.CalcSpecification(t.columns, false, false, 0, false), u"-${Price}, ${Name}");
  EXPECT_EQ(t.index.CalcSpecification(t.columns, false, true, 0, false), u"-$2, $1");
  EXPECT_EQ(t.index.CalcSpecification(t.columns, true, true, 0, true), u"2, -1");

  TVazSortVector v{};
  t.index.GetVectorData(v);
  // A level takes five bytes: column number and size, both with the low byte first, then the type.
  // The high bit of the number means descending, so column 2 gives 0x02, 0x80. The size 41 is 40
  // characters and a length byte. The five bytes after the last level are the terminator.
  const uint8_t expected_head[15] = {0x02, 0x80, 8, 0, ctFloat, 0x01, 0x00, 41, 0, ctString, 0, 0, 0, 0, 0xFF};
  for (size_t i = 0; i < sizeof expected_head; ++i) EXPECT_EQ(v[i], expected_head[i]) << "byte " << i;
  for (size_t i = sizeof expected_head; i < v.size(); ++i) EXPECT_EQ(v[i], 0) << "byte " << i;

  TVazSortDef decoded(u"ByPrice");
  decoded.SetVectorData(v, nullptr, 6);
  // Starts as true so that Equals is seen to clear it.
  bool reverse = true;
  EXPECT_TRUE(decoded.Equals(t.index, false, reverse));
  EXPECT_FALSE(reverse);
  // Uniqueness comes back through the terminator, as the decoded definition was never given it
  // otherwise.
  EXPECT_TRUE(decoded.IsUnique);

  // Ten levels: no terminator, uniqueness left as it was.
  TVazSortDef ten(u"Ten");
  ten.LevelCount = 10;
  for (int i = 0; i < 10; ++i) ten.Items[static_cast<size_t>(i)] = {ctInt16, static_cast<int16_t>(i + 1), 3, i % 2 == 1};
  ten.IsUnique = true;
  ten.GetVectorData(v);
  TVazSortDef back(u"Ten");
  back.SetVectorData(v, nullptr, 6);
  EXPECT_EQ(back.LevelCount, 10);
  EXPECT_FALSE(back.IsUnique);
  // Set by hand because the descriptor could not carry it; after that the two definitions have to
  // agree in everything compared.
  back.IsUnique = true;
  EXPECT_TRUE(SortDefsEqual(back, ten));
}

TEST(SortDef, ExpressionDescriptorCutsTheSourceAt44) {
  TVazServices services(1);
  // Built on the services before any expression is asked for; services without a factory raise an
  // exception when they have to create one.
  StubExpressionFactory factory(services);
  // Six characters longer than the descriptor can keep.
  const std::u16string long_source(50, u'x');
  TVazSortDef expr(u"E", new StubCalculation(tesRuzurAZ, long_source), false);
  expr.LevelCount = 1;
  expr.Items[0] = {ctString, 0, 21, false};
  TVazSortVector v{};
  expr.GetVectorData(v);
  // Two bytes of 0xFF stand where a field list has its first column number and mark an expression.
  // The size follows at byte 2, the type at 4, the source length at 5 and the text at 6, so its 44
  // characters end at byte 49.
  EXPECT_EQ(v[0], 0xFF);
  EXPECT_EQ(v[1], 0xFF);
  EXPECT_EQ(v[2], 21);
  EXPECT_EQ(v[4], ctString);
  EXPECT_EQ(v[5], 44);
  EXPECT_EQ(v[6], 'x');
  EXPECT_EQ(v[49], 'x');

  TVazSortDef back(u"E");
  // The descriptor holds just the source text, so the reader needs a callback to build the
  // calculation. At level 4 the source is taken as RuzurAZ without any mark.
  back.SetVectorData(
      v, [&](const std::u16string& source, int16_t level) { return services.CreateCalculation(source, level); }, 4);
  EXPECT_TRUE(back.IsCalculated);
  // The cut is lasting: what is read back has 44 characters, and the factory is asked for that
  // shortened text.
  EXPECT_EQ(back.Source(), std::u16string(44, u'x'));
  EXPECT_EQ(factory.calculations.back(), (StubRequest{tesRuzurAZ, std::u16string(44, u'x')}));

  TVazColumnDefs columns;
  columns.Add(u"A", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  TVazSortDef short_expr(u"S", new StubCalculation(tesRuzurAZ, u"$A+1"), false);
  // A RuzurAZ expression gets an @ inside the parentheses to tell it from an SQL one, which is
  // written bare.
  EXPECT_EQ(short_expr.CalcSpecification(columns, true, false, 0, false), u"(@$A+1)");
  TVazSortDef sql_expr(u"S", new StubCalculation(tesVivedSQL, u"A+1"), false);
  EXPECT_EQ(sql_expr.CalcSpecification(columns, true, false, 0, false), u"(A+1)");
}

TEST(SortDef, SizeSuffixWritesEveryDigit) {
  TVazColumnDefs columns;
  columns.Add(u"S", StringType(ctString, 40), 0);
  columns.Add(u"W", StringType(ctWideString, 40), 0);
  columns.Add(u"B", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  struct Case {
    TVazSortItem item;
    int16_t with_size;
    std::u16string text;
  };
  // The suffix counts characters: 41 less the length byte is 40, and (82 - 2) / 2 is 40 for the
  // wide string. Other types print the size as it is. With 2 the suffix is written even for a
  // full-length key; with 1 it is left out for 41, the size of the column, and kept for 11. Column
  // 9 is not in the list and gives a question mark.
  for (const Case& c : {Case{{ctString, 1, 41, false}, 2, u"S:40"}, Case{{ctWideString, 2, 82, false}, 2, u"W:40"},
                        Case{{ctInt16, 3, 1001, false}, 2, u"B:1001"}, Case{{ctString, 1, 41, false}, 1, u"S"},
                        Case{{ctString, 1, 11, false}, 1, u"S:10"}, Case{{ctInt16, 9, 2, false}, 0, u"?"}}) {
    TVazSortDef d(u"X");
    d.LevelCount = 1;
    d.Items[0] = c.item;
    EXPECT_EQ(d.CalcSpecification(columns, true, false, c.with_size, false), c.text);
  }
}

TEST(SortDef, CoversAndKeySizes) {
  PriceList t;
  TVazSortDef asked(u"Q");
  asked.LevelCount = 1;
  asked.Items[0] = {ctFloat, 2, 8, false};
  bool reverse = false;
  // The index runs by Price descending while ascending is asked for. It serves only when it may be
  // read backwards, which the second argument allows and reverse reports.
  EXPECT_FALSE(t.index.Covers(asked, false, reverse));
  EXPECT_TRUE(t.index.Covers(asked, true, reverse));
  EXPECT_TRUE(reverse);
  asked.LevelCount = 2;
  asked.Items[1] = {ctString, 1, 41, true};
  // Price ascending with Name descending is the exact mirror of the index, so one backward reading
  // covers both levels.
  EXPECT_TRUE(t.index.Covers(asked, true, reverse));
  // Now Price needs a backward reading and Name a forward one, which no single direction can give.
  asked.Items[1].Descending = false;
  EXPECT_FALSE(t.index.Covers(asked, true, reverse));
  asked.LevelCount = 3;  // beyond the existing order's levels
  // Puts back the direction that matched before, so that the third level alone causes the refusal.
  asked.Items[1].Descending = true;
  EXPECT_FALSE(t.index.Covers(asked, true, reverse));

  // The key length is 8 bytes of Price and 41 of Name; the key size at level 6 is 4 bytes more.
  EXPECT_EQ(SortDefKeyLength(t.index, 6), 49);
  EXPECT_EQ(SortDefKeySize(t.index, 6), 53);
  // Columns are named by the number in the items, counted from 1.
  EXPECT_TRUE(SortDefUsesColumn(t.index, 1));
  EXPECT_FALSE(SortDefUsesColumn(t.index, 3));

  TVazSortDef var(u"V");
  var.IsVarSize = true;
  var.LevelCount = 1;
  var.Items[0] = {ctString, 1, 42, false};
  const uint8_t null_key[] = {0, 9, 9};
  // A null byte of 0 ends the part at once: the 9s behind it are not read as a length.
  EXPECT_EQ(KeyPartSize(null_key, var, 1, 42, 6, true), 1);
  const uint8_t key6[] = {1, 3, 'a', 'b', 'c'};
  // At level 6 the null byte comes first, then the length, then the text: 1 + 1 + 3 = 5. The
  // declared size of 42 is just the upper limit.
  EXPECT_EQ(KeyPartSize(key6, var, 1, 42, 6, true), 5);
  const uint8_t key5[] = {3, 'a', 'b', 'c', 1};
  // At level 5 the length stands first. The part still takes 5 bytes: the length, three characters
  // and one more for the nullable column. Reading it in the level 6 order would take 3 for the
  // null byte.
  EXPECT_EQ(KeyPartSize(key5, var, 1, 42, 5, true), 5);
  const uint8_t long_key[] = {3, 1};  // a two-byte prefix of 259
  // With a declared size of 300 the length no longer fits one byte. 3 + 1 * 256 = 259 characters
  // and the two bytes of the prefix make 261.
  EXPECT_EQ(KeyPartSize(long_key, var, 1, 300, 5, false), 261);

  uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Clearing leaves the first four bytes alone and zeroes the rest up to the given size.
  ClearKey(key, 8);
  EXPECT_EQ(key[3], 4);
  EXPECT_EQ(key[4], 0);
  EXPECT_EQ(key[7], 0);
}

TEST(ColumnDef, TextColumnSizes) {
  struct Case {
    int16_t type;
    int32_t max_len;
    bool nullable;
    int16_t size;
  };
  // One length byte serves up to 255 characters, so 255 takes 256 bytes, and 257 with the null
  // byte. 256 characters need a two-byte length, hence 258. Ten wide characters take 20 bytes and
  // a two-byte length. A memo takes 4 bytes even when nullable, with no null byte.
  for (const Case& c : {Case{ctString, 255, false, 256}, Case{ctString, 255, true, 257}, Case{ctString, 256, false, 258},
                        Case{ctWideString, 10, false, 22}, Case{ctMemo, 0, true, 4}}) {
    std::unique_ptr<TVazColumnDef> col(
        CreateColumnDef(u"T", StringType(c.type, c.max_len, c.nullable), c.nullable ? kColNullable : 0));
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->Size, c.size) << c.type << " " << c.max_len;
    EXPECT_NE(dynamic_cast<TVazTextColumnDef*>(col.get()), nullptr);
  }
  try {
    // One character above the limit. The factory raises an error here, whereas for a type without
    // a column class it returns null.
    std::unique_ptr<TVazColumnDef> col(CreateColumnDef(u"T", StringType(ctString, 32765), 0));
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 189);
    EXPECT_EQ(e.MessageW(), u"String type has a length of 32765, which is outside the allowed range of 1 to 32764");
  }
}

TEST(ColumnDef, TimeColumnSizeFollowsThePrecision) {
  struct Case {
    int16_t precision;
    bool nullable;
    int16_t size;
  };
  // Precisions 1 and 2 take two bytes and 3 and 4 take four; a nullable column adds its null byte.
  for (const Case& c : {Case{1, false, 2}, Case{2, true, 3}, Case{3, false, 4}, Case{4, true, 5}}) {
    const TVazDataType* t = TVazDataType::GetDateTimeType(ctTime, c.nullable, c.precision, 6);
    std::unique_ptr<TVazColumnDef> col(CreateColumnDef(u"T", t, c.nullable ? kColNullable : 0));
    ASSERT_NE(dynamic_cast<TVazTimeColumnDef*>(col.get()), nullptr);
    EXPECT_EQ(col->Size, c.size) << c.precision;
    EXPECT_EQ(dynamic_cast<TVazTimeColumnDef*>(col.get())->Precision(), c.precision);
  }
}

TEST(ColumnDef, FactoryPicksTheClassAndTheNullByte) {
  EXPECT_EQ(CreateColumnDef(u"X", TVazDataType::GetDataType(14, false, 6), 0), nullptr);
  std::unique_ptr<TVazColumnDef> id(CreateColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0));
  // The cast checks which class the factory chose, and it also gives access to the members that
  // plain columns lack.
  auto* rid = dynamic_cast<TVazRecordIdColumnDef*>(id.get());
  ASSERT_NE(rid, nullptr);
  EXPECT_EQ(rid->IndexSpec, u"");
  EXPECT_EQ(rid->StartValue, 0);
  rid->SetUniqueIdInfo(true);
  EXPECT_EQ(rid->Options, kColUniqueIdInfo);

  std::unique_ptr<TVazColumnDef> null_col(CreateColumnDef(u"N", TVazDataType::GetNullType(6), 0));
  // A column of the null type is stored as a Byte column with a null byte, although no option
  // asked for one.
  EXPECT_EQ(null_col->ColumnType(), ctByte);
  EXPECT_TRUE(null_col->HasNullByte());

  std::unique_ptr<TVazColumnDef> memo(
      CreateColumnDef(u"M", StringType(ctMemo, 0, true), kColNullable | kColHasNullByte));
  // The option passed in asks for a null byte, but the memo does without: the type has the last
  // word.
  EXPECT_FALSE(memo->HasNullByte());
  std::unique_ptr<TVazColumnDef> i16(CreateColumnDef(u"I", TVazDataType::GetDataType(ctInt16, true, 6), kColNullable));
  EXPECT_TRUE(i16->HasNullByte());
  // Giving up nullability changes options, data type and size together. Were one left behind, the
  // column would disagree with its stored bytes. The level is passed along with the flag.
  i16->SetNullable(false, 6);
  EXPECT_EQ(i16->Options, 0u);
  EXPECT_FALSE(i16->DataType->Nullable());
  EXPECT_EQ(i16->Size, TVazDataType::GetDataType(ctInt16, false, 6)->DataSize());
}

TEST(ColumnDef, CollationAndLocaleComeFromStringTypesAlone) {
  // A column of a string type reports its type's collation and locale; any
  // other column none, whatever its kind.
  const TVazDataType* types[] = {
      TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", 6),
      TVazDataType::GetStringType(ctWideString, false, 20, u"VivedAZ", 6),
      StringType(ctMemo, 0, true),
      StringType(ctWideMemo, 0, true),
      TVazDataType::GetDataType(ctChar, true, 6),
      TVazDataType::GetDataType(ctLongInt, true, 6),
      TVazDataType::GetDataType(ctFloat, false, 6),
      TVazDataType::GetDataType(ctDate, true, 6),
      TVazDataType::GetDataType(ctBoolean, true, 6),
      TVazDataType::GetDataType(ctBlob, true, 6),
      TVazDataType::GetDataType(ctGuid, true, 6),
      TVazDataType::GetDateTimeType(ctTime, true, 3, 6),
  };
  for (size_t i = 0; i < std::size(types); ++i) {
    const TVazDataType* type = types[i];
    SCOPED_TRACE(i);
    ASSERT_NE(type, nullptr);
    std::unique_ptr<TVazColumnDef> column(CreateColumnDef(u"C", type, 0));
    // Not every type has to have a column class; for one without, there is nothing to compare.
    if (column == nullptr) continue;
    // The dynamic cast finds the string types independently of IsStringType, so the two can check
    // each other.
    const auto* string_type = dynamic_cast<const TVazStringType*>(type);
    EXPECT_EQ(IsStringType(type), string_type != nullptr);
    EXPECT_EQ(column->Collation(), string_type != nullptr ? string_type->CollationName() : u"");
    EXPECT_EQ(column->LocaleId(), string_type != nullptr ? static_cast<uint32_t>(string_type->LocaleId()) : 0u);
  }
  EXPECT_EQ(std::unique_ptr<TVazColumnDef>(CreateColumnDef(u"C", types[0], 0))->Collation(), u"VivedAZ");
}

TEST(ColumnDef, ListPositionsAndLookup) {
  TVazColumnDefs list;
  list.Add(u"Név", StringType(ctString, 10), 0);
  list.Add(u"Ár", TVazDataType::GetDataType(ctFloat, false, 6), 0);
  list.Add(u"Db", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  // The String of 10 takes 11 bytes with its length byte, so the Float starts at 11 and the Int16
  // at 11 + 8 = 19; two more bytes give a record of 21.
  EXPECT_EQ(list[1]->Position, 11);
  EXPECT_EQ(list[2]->Position, 19);
  EXPECT_EQ(list.RecordSize(), 21);
  // The look-up ignores case and accents: NEV finds Név.
  EXPECT_EQ(list.Find(u"NEV"), 0);
  EXPECT_EQ(list.Find(u"x"), -1);
  EXPECT_EQ(list.FindFirst(ctInt16), list[2]);
  list.Delete(0);
  // Deleting a column does not move the others. The Float keeps its old position until
  // ColumnDefChanged lays the list out again, after which the record is 8 + 2 = 10 bytes.
  EXPECT_EQ(list[0]->Position, 11);
  list.ColumnDefChanged();
  EXPECT_EQ(list[0]->Position, 0);
  EXPECT_EQ(list.RecordSize(), 10);
  TVazColumnDefs empty;
  EXPECT_THROW(empty.RecordSize(), EListError);
  // A type without a column class adds nothing.
  EXPECT_EQ(empty.Add(u"X", TVazDataType::GetDataType(15, false, 6), 0), -1);
  EXPECT_EQ(empty.Count(), 0);

  auto* priced = list[0];
  priced->SetCalculation(new StubCalculation(tesVivedSQL, u"1.5"));
  // Both flags are set, yet the copy reports appending as its only purpose: the append-only flag
  // narrows the other one.
  priced->Options |= kColCalcOnWrite | kColCalcOnAppendOnly;
  std::unique_ptr<TVazColumnDef> copy(priced->Clone());
  // The clone has to own a calculation of its own with the same source; a shared pointer would tie
  // the two columns together.
  EXPECT_NE(copy->Calculation(), priced->Calculation());
  EXPECT_EQ(copy->CalculationSource(), u"1.5");
  EXPECT_EQ(copy->CalculationPurposes(), PurposeSet(clpAppending));
}

// The count of link and relation columns follows every way the list
// changes: the catalog's link checks pass a list without any at once.
TEST(ColumnDef, ListCountsItsLinkAndRelationColumns) {
  // Links and relations share a column class and differ in the data type alone, so the list has to
  // count by type.
  const auto link = [](const char16_t* name) {
    return new TVazAdlColumnDef(name, TVazDataType::GetDataType(ctLink, false, 6), 0, u"Other");
  };
  const auto relation = [](const char16_t* name) {
    return new TVazAdlColumnDef(name, TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Other");
  };
  TVazColumnDefs list;
  EXPECT_EQ(list.LinkColumnCount(), 0);
  list.Add(u"Név", StringType(ctString, 10), 0);
  // A null column is refused with -1 and must leave the count alone.
  EXPECT_EQ(list.Add(nullptr), -1);
  EXPECT_EQ(list.LinkColumnCount(), 0);
  list.Add(link(u"Partner"));
  list.Add(relation(u"Címkék"));
  list.Add(u"Db", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  EXPECT_EQ(list.LinkColumnCount(), 2);
  // A plain column replaced by a link, a link by a plain column, a
  // relation by a link.
  list.Replace(0, link(u"Vevő"));
  EXPECT_EQ(list.LinkColumnCount(), 3);
  list.Replace(1, CreateColumnDef(u"Ár", TVazDataType::GetDataType(ctFloat, false, 6), 0));
  EXPECT_EQ(list.LinkColumnCount(), 2);
  // One counted column takes the place of another: the old one has to be taken off as well as the
  // new one added, or the count would reach 3.
  list.Replace(2, link(u"Szállító"));
  EXPECT_EQ(list.LinkColumnCount(), 2);
  // A refused change raises an exception and must leave the count as it was; the same holds for
  // the deletion out of range below.
  EXPECT_THROW(list.Replace(0, nullptr), EListError);
  EXPECT_EQ(list.LinkColumnCount(), 2);
  // The list now holds Vevő, Ár, Szállító and Db, so position 3 is a plain column and position 0 a
  // link.
  list.Delete(3);
  EXPECT_EQ(list.LinkColumnCount(), 2);
  list.Delete(0);
  EXPECT_EQ(list.LinkColumnCount(), 1);
  EXPECT_THROW(list.Delete(7), EListError);
  EXPECT_EQ(list.LinkColumnCount(), 1);
  list.Clear();
  EXPECT_EQ(list.LinkColumnCount(), 0);
  list.Add(relation(u"Címkék"));
  EXPECT_EQ(list.LinkColumnCount(), 1);
}

// A list given a counter counts itself there while it holds a link or
// relation column, whatever changes it, and leaves it when it is given
// another counter or none, or goes.
TEST(ColumnDef, ListCountsItselfInItsCounterWhileItHoldsLinks) {
  const auto link = [] {
    return new TVazAdlColumnDef(u"Partner", TVazDataType::GetDataType(ctLink, false, 6), 0, u"Other");
  };
  const auto plain = [] { return CreateColumnDef(u"Db", TVazDataType::GetDataType(ctInt16, false, 6), 0); };
  // Both counters are declared before the list and so outlive it, which they must, as the list
  // takes itself off its counter when it goes.
  std::atomic<int32_t> counter{0};
  std::atomic<int32_t> other{0};
  auto list = std::make_unique<TVazColumnDefs>();
  list->Add(plain());
  // The list holds just a plain column at this point, so being given a counter changes nothing
  // yet.
  list->CountLinksIn(&counter);
  EXPECT_EQ(counter, 0);
  struct Step {
    const char* what;
    std::function<void()> change;
    int32_t counted;
  };
  // The steps build on each other and must keep their order: positions refer to what the earlier
  // steps left, and the list is destroyed in the last one. The counter counts lists and not
  // columns, so a second link leaves it at 1. It falls to 0 when the last link goes or the list
  // turns to another counter.
  const Step steps[] = {
      {"the first link", [&] { list->Add(link()); }, 1},
      {"a second link", [&] { list->Add(link()); }, 1},
      {"one of two links gone", [&] { list->Delete(2); }, 1},
      {"the last link replaced", [&] { list->Replace(1, plain()); }, 0},
      {"a plain column replaced by a link", [&] { list->Replace(0, link()); }, 1},
      {"cleared", [&] { list->Clear(); }, 0},
      {"a link after the clear", [&] { list->Add(link()); }, 1},
      {"the same counter again", [&] { list->CountLinksIn(&counter); }, 1},
      {"another counter", [&] { list->CountLinksIn(&other); }, 0},
      {"back to the first", [&] { list->CountLinksIn(&counter); }, 1},
      {"no counter", [&] { list->CountLinksIn(nullptr); }, 0},
      {"a change while counted nowhere", [&] { list->Delete(0); }, 0},
      {"counted again, without links", [&] { list->CountLinksIn(&counter); }, 0},
      {"a link once more", [&] { list->Add(link()); }, 1},
      {"the list gone", [&] { list.reset(); }, 0},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(counter, step.counted) << step.what;
  }
  // The list was counted here for one step and has to have taken itself off again on going back to
  // the first counter.
  EXPECT_EQ(other, 0);
}

TEST(ColumnDef, EnumValues) {
  TVazEnumColumnDef col(u"Szín", u"piros,zöld,kék", 0, 6);
  EXPECT_EQ(col.CalcEnumValueList(u'\n'), u"piros\nzöld\nkék");
  // Values count from 1 in the order of the names, so the third name gives 3.
  EXPECT_EQ(col.GetEnumValue(u"kék"), 3);
  // A single character whose code is the value passes as that value, with no look-up by name. The
  // next check shows that the code is not held against the number of names: 12 passes with three.
  // A text that is neither raises an error.
  EXPECT_EQ(col.GetEnumValue(std::u16string(1, u'\x03')), 3);
  EXPECT_EQ(col.GetEnumValue(std::u16string(1, u'\x0C')), 12);
  EXPECT_THROW(col.GetEnumValue(u"sárga"), EConvertError);
}

TEST(KeyDefs, CandidateKeyNames) {
  // A column may be written as ${A}, $B or plain C; the definition keeps the bare names and can
  // write them out in either style.
  TVazCandidateKeyDef key(u"PK", u"${A},$B,C", true);
  ASSERT_EQ(key.ColumnCount(), 3);
  EXPECT_EQ(key.GetColumnName(0), u"A");
  EXPECT_EQ(key.ColumnNamesVaz(), u"${A},${B},${C}");
  EXPECT_EQ(key.ColumnNamesStr(), u"A,B,C");
  std::unique_ptr<TVazNamedDef> clone(key.Clone());
  auto* k2 = dynamic_cast<TVazCandidateKeyDef*>(clone.get());
  EXPECT_TRUE(k2->IsPrimaryKey());
  EXPECT_EQ(k2->ColumnNamesStr(), u"A,B,C");
  TVazKeySpec key_text;
  TVazCandidateKeyDef with_blank(std::u16string(50, u'k'), u"${Egység ár},X", false);
  with_blank.GetKeySpec(key_text);
  // The name field of the specification takes 40 characters, so a name of 50 is cut without an
  // error. In the field list a name with a blank is put in quotes, while a plain one stays bare.
  EXPECT_EQ(std::u16string(key_text.Name), std::u16string(40, u'k'));
  EXPECT_EQ(std::u16string(key_text.Fields), u"\"Egység ár\",X");
}

TEST(Services, StoredExpressionTextsPickTheLanguage) {
  TVazServices services(1);
  StubExpressionFactory factory(services);
  // At level 6 a leading @ chooses RuzurAZ and is taken off the source, and a text without it is
  // SQL. At level 4 there is no such mark: the text is RuzurAZ as it stands, and the @ stays part
  // of it.
  std::unique_ptr<TVazCalculation> c6(services.CreateCalculation(u"@a+1", 6));
  std::unique_ptr<TVazCalculation> c4(services.CreateCalculation(u"@a+1", 4));
  std::unique_ptr<TVazCalculation> sql(services.CreateCalculation(u"a+1", 6));
  EXPECT_EQ(factory.calculations, (std::vector<StubRequest>{
                                      {tesRuzurAZ, u"a+1"}, {tesRuzurAZ, u"@a+1"}, {tesVivedSQL, u"a+1"}}));
  // Writing a definition back is the reverse: at level 6 the @ is put before a RuzurAZ source, and
  // at level 4 the source is written alone. A definition must be read at the level it was written
  // for.
  EXPECT_EQ(TVazServices::GetCalculationDef(*c6, 6), u"@a+1");
  EXPECT_EQ(TVazServices::GetCalculationDef(*sql, 6), u"a+1");
  EXPECT_EQ(TVazServices::GetCalculationDef(*c6, 4), u"a+1");

  std::unique_ptr<TVazCondition> k6(services.CreateCondition(u"@a > 1", 6));
  std::unique_ptr<TVazCondition> k4(services.CreateCondition(u"@a > 1", 4));
  std::unique_ptr<TVazCondition> empty(services.CreateCondition(u"", 6));
  EXPECT_EQ(factory.conditions, (std::vector<StubRequest>{
                                    {tesRuzurAZ, u"a > 1"}, {tesRuzurAZ, u"@a > 1"}, {tesVivedSQL, u""}}));
  EXPECT_EQ(TVazServices::GetConditionDef(*k6, 6), u"@a > 1");

  // No factory is attached to these services, so asking for a calculation raises an exception and
  // does not return null.
  TVazServices bare(2);
  EXPECT_THROW(bare.CreateCalculation(u"1", 6), Exception);
}

}  // namespace
}  // namespace vaz
