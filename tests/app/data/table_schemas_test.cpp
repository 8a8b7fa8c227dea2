// The table schemas of the data directory.
#include "app/data/table_schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace app {
namespace {

using namespace plat::dataset;

// Checks the table schemas against lists written out by hand: the files they produce, their order,
// unique keys, field widths and the match between work tables and their twins. Most tests walk the
// whole schema list and collect names or counts, so an extra entry fails as well as a missing one.
// Others look up a single table by name and then a field with the helper here, which compares
// names exactly and returns null when there is no match. Its result points into the schema passed
// in, so it is valid only as long as that schema's field list.
const TFieldSchema* FindField(const TTableSchema& table, std::string_view name) {
  for (const TFieldSchema& field : table.Fields)
    if (field.Name == name) return &field;
  return nullptr;
}

TEST(TableSchemas, DataDirectoryHoldsExactlyTheBackedUpFiles) {
  // The fixed list of files that a backup archives, written out by hand.
  const std::set<std::string> expected = {
      "Anyag_Alk!CIKKSZ.vazi", "Anyag_Alk!KODSZ.vazi", "Anyag_Alk!MEGNEV.vazi", "Anyag_Alk.vazm",
      "Anyag_Alk.vazt", "Any_tip!TIP.vazi", "Any_tip.vazt", "AZ_tmp.vazt", "Config!A.vazi", "Config.vazt",
      "E_Onkolts!AZON.vazi", "E_Onkolts!MEGNEV.vazi", "E_Onkolts.vazt", "E_Onkolts_Tip!TIP.vazi",
      "E_Onkolts_Tip.vazt", "Hinapl!DAT.vazi", "Hinapl!SZOV.vazi", "Hinapl.vazm", "Hinapl.vazt",
      "Jov_ossz!AZON.vazi", "Jov_ossz!MEGNEV.vazi", "Jov_ossz.vazt", "Jov_ossz_tip!TIP.vazi", "Jov_ossz_tip.vazt",
      "Kalk!KALKDAT.vazi", "Kalk!TCIKKSZ.vazi", "Kalk!TKODSZ.vazi", "Kalk!TMEGNEV.vazi", "Kalk.vazt",
      "Kalk_Anyag_alk!K_CIKKSZ.vazi", "Kalk_Anyag_alk!K_MEGNEV.vazi", "Kalk_Anyag_alk!TCIKKSZ.vazi",
      "Kalk_Anyag_alk!T_MEGNEV.vazi", "Kalk_Anyag_alk.vazt", "Kalk_Anyag_alk_tmp.vazt", "Kalk_E_Onk!KAZON.vazi",
      "Kalk_E_Onk!KMEGNEV.vazi", "Kalk_E_Onk!TCIKKSZ.vazi", "Kalk_E_Onk!TMEGNEV.vazi", "Kalk_E_Onk.vazt",
      "Kalk_E_Onk_tmp.vazt", "Kalk_Jov_ossz!KAZON.vazi", "Kalk_Jov_ossz!KMEGNEV.vazi",
      "Kalk_Jov_ossz!TCIKKSZ.vazi", "Kalk_Jov_ossz!TMEGNEV.vazi", "Kalk_Jov_ossz.vazt", "Kalk_Jov_ossz_tmp.vazt",
      "M_naplo!DAT.vazi", "M_naplo.vazt", "Nevn!DAT.vazi", "Nevn!NEV.vazi", "Nevn.vazt", "Stat_tmp!SZOV.vazi",
      "Stat_tmp.vazt", "T_Termek!CIKKSZ.vazi", "T_Termek!KODSZ.vazi", "T_Termek!MEGNEV.vazi", "T_Termek.vazm",
      "T_Termek.vazt", "T_Term_Me!MEEGYS.vazi", "T_Term_Me.vazt", "T_Term_Tip!TIP.vazi", "T_Term_Tip.vazt",
  };
  // One data file per table, one file per index and one per table with a memo: 22 + 38 + 3 = 63. A
  // new table or index changes this list and the counts below together.
  ASSERT_EQ(expected.size(), 63u);
  std::vector<std::string> files;
  size_t indexes = 0, memos = 0;
  for (const TTableSchema& table : TableSchemas()) {
    for (std::string& name : TableFileNames(table)) files.push_back(std::move(name));
    indexes += table.Indexes.size();
    memos += table.HasMemo() ? 1 : 0;
  }
  EXPECT_EQ(TableSchemas().size(), 22u);
  EXPECT_EQ(indexes, 38u);
  EXPECT_EQ(memos, 3u);
  // Counted before the names go into a set, because the set would hide a file name produced twice.
  EXPECT_EQ(files.size(), 63u);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
}

TEST(TableSchemas, OpeningOrderOfTheMainWindow) {
  std::vector<std::string_view> names;
  for (const TTableSchema& table : TableSchemas()) names.push_back(table.Name);
  const std::vector<std::string_view> expected = {
      "Config", "T_Termek", "T_Term_Me", "T_Term_Tip", "Anyag_Alk", "Any_tip", "E_Onkolts", "E_Onkolts_Tip",
      "Jov_ossz", "Jov_ossz_tip", "Kalk", "Kalk_Anyag_alk", "Kalk_E_Onk", "Kalk_Jov_ossz", "Kalk_Anyag_alk_tmp",
      "Kalk_E_Onk_tmp", "Kalk_Jov_ossz_tmp", "Hinapl", "Nevn", "AZ_tmp", "M_naplo", "Stat_tmp"};
  // Compared as a sequence, so moving a table fails even if none is missing. The data module's
  // opening order is checked against the same schema list, so a change here reaches the module
  // too.
  EXPECT_EQ(names, expected);
}

TEST(TableSchemas, UniqueKeysAreExactlyTheSixTheCodeChecks) {
  std::set<std::string> unique;
  for (const TTableSchema& table : TableSchemas())
    for (const TIndexSchema& index : table.Indexes)
      if (index.Unique) unique.insert(std::string(table.Name) + "." + std::string(index.Field));
  // Works in both directions: a key that stops being unique fails, and so does a newly unique one.
  // The entries are built from the index's field, not from its name.
  EXPECT_EQ(unique, (std::set<std::string>{"T_Termek.CIKKSZ", "Anyag_Alk.CIKKSZ", "E_Onkolts.AZON", "Jov_ossz.AZON",
                                           "Kalk.TCIKKSZ", "Config.A"}));
}

TEST(TableSchemas, FieldsAreWellFormed) {
  // A field of another type fails until its type is added here.
  const std::set<TFieldType> allowed = {ftWideString, ftFloat, ftInteger, ftBoolean, ftMemo};
  for (const TTableSchema& table : TableSchemas()) {
    std::set<std::string_view> names;
    for (const TFieldSchema& field : table.Fields) {
      // insert reports false in second when the name is already there, which means the table has
      // the field twice. The set belongs to one table, so different tables may share field names.
      EXPECT_TRUE(names.insert(field.Name).second) << table.Name << "." << field.Name << " twice";
      EXPECT_TRUE(allowed.count(field.Type)) << table.Name << "." << field.Name;
      // Only strings carry a width, and it must be above zero; for the other types the size has to
      // stay 0.
      if (field.Type == ftWideString)
        EXPECT_GT(field.Size, 0) << table.Name << "." << field.Name;
      else
        EXPECT_EQ(field.Size, 0) << table.Name << "." << field.Name;
    }
    for (const TIndexSchema& index : table.Indexes) {
      const TFieldSchema* field = FindField(table, index.Field);
      // Stops the test when an index names a field its table lacks.
      ASSERT_NE(field, nullptr) << table.Name << "!" << index.Name;
      // Named after its field, without the underscore in the line tables.
      std::string name(index.Field);
      // Underscores are dropped only when the plain names differ. A field K_AZON with an index
      // KAZON becomes KAZON and matches; a field K_CIKKSZ with an index K_CIKKSZ matches at once
      // and keeps its underscore.
      if (name != index.Name) name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
      EXPECT_EQ(name, index.Name) << table.Name;
    }
  }
}

TEST(TableSchemas, WidthsFollowTheEditorsAndCopiesKeepTheirMastersWidths) {
  // Some rows come in pairs that have to change together: T_Termek.CIKKSZ and Kalk.TCIKKSZ are
  // both 20 wide, T_Termek.MEGNEV and Kalk.TMEGNEV both 40, and T_Termek.TIP and T_Term_Tip.TIP
  // both 25. A narrower copy could not hold every value of its master.
  struct Case {
    const char* table;
    const char* field;
    int size;
  } cases[] = {
      {"T_Termek", "CIKKSZ", 20}, {"T_Termek", "MEGNEV", 40}, {"T_Termek", "TIP", 25},   {"T_Termek", "MEEGYS", 15},
      {"T_Termek", "KALKDAT", 10}, {"T_Term_Tip", "TIP", 25}, {"T_Term_Me", "MEEGYS", 15}, {"Hinapl", "TIME", 5},
      {"Hinapl", "SZOV", 50},      {"Config", "B", 60},       {"Kalk", "TCIKKSZ", 20},    {"Kalk", "TMEGNEV", 40},
      {"Kalk", "TEA", 40},         {"Kalk_E_Onk", "K_AZON", 20}, {"Nevn", "DAT", 10},
  };
  for (const Case& c : cases) {
    const TTableSchema* table = FindTableSchema(c.table);
    ASSERT_NE(table, nullptr) << c.table;
    const TFieldSchema* field = FindField(*table, c.field);
    ASSERT_NE(field, nullptr) << c.table << "." << c.field;
    EXPECT_EQ(field->Size, c.size) << c.table << "." << c.field;
  }
}

TEST(TableSchemas, WorkTablesAreTheirTwinsWithTheSessionId) {
  for (const auto& [work, twin] : {std::pair{"Kalk_Anyag_alk_tmp", "Kalk_Anyag_alk"},
                                   std::pair{"Kalk_E_Onk_tmp", "Kalk_E_Onk"},
                                   std::pair{"Kalk_Jov_ossz_tmp", "Kalk_Jov_ossz"}}) {
    const TTableSchema* w = FindTableSchema(work);
    const TTableSchema* t = FindTableSchema(twin);
    ASSERT_TRUE(w && t);
    // The work table has exactly one field more than its twin. This also keeps the loop below
    // within both field lists.
    ASSERT_EQ(w->Fields.size(), t->Fields.size() + 1) << work;
    for (size_t i = 0; i < t->Fields.size(); ++i) {
      // Fields are compared by position, so a field added to a twin must go into the work table at
      // the same place, before the extra last one.
      EXPECT_EQ(w->Fields[i].Name, t->Fields[i].Name) << work;
      EXPECT_EQ(w->Fields[i].Type, t->Fields[i].Type) << work;
      EXPECT_EQ(w->Fields[i].Size, t->Fields[i].Size) << work;
    }
    EXPECT_EQ(w->Fields.back().Name, "AZ");
    EXPECT_EQ(w->Fields.back().Type, ftInteger);
    // Work tables have no index, which agrees with the empty index names the data module gives
    // these three.
    EXPECT_TRUE(w->Indexes.empty());
  }
}

TEST(TableSchemas, FoundByNameWithoutRegardToCase) {
  // Stops here on null, since the next line reads through the result.
  ASSERT_NE(FindTableSchema("kalk_jov_OSSZ"), nullptr);
  EXPECT_EQ(FindTableSchema("kalk_jov_OSSZ")->Name, "Kalk_Jov_ossz");
  // The start of a table name is not enough: the whole name has to match, and an unknown one gives
  // null.
  EXPECT_EQ(FindTableSchema("Kalk_Jov"), nullptr);
  EXPECT_EQ(kTableLevel, 6);
}

}  // namespace
}  // namespace app
