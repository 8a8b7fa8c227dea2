// The physical table's indexes: the number of index slots per level, user,
// temporary and system indexes, finding an index for an order, rebuilding,
// the index-name list in the data file, and a new index seen by another
// session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/tree_base.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "tests/support/child_process.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TIndexSpec;
using testing_support::TTableSession;

// Fields are numbered from 1 in this order: 1 is NEV, 2 is VAROS, 3 is AR. The helpers and
// look-ups below pass these numbers to SetAsStringA, so reordering the columns changes what they
// fill.
std::vector<TColumnSpec> Columns() { return {{u"NEV", ctString, 20}, {u"VAROS", ctString, 20}, {u"AR", ctInt16}}; }

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

// An option's value is a bit position, not a mask, so a caller has to go through here: an option
// of value 3 becomes 1 << 3 = 8. An empty list gives 0, which the tests also pass directly.
TVazIndexFindOptions Options(std::initializer_list<TVazIndexFindOption> list) {
  TVazIndexFindOptions set = 0;
  for (TVazIndexFindOption o : list) set = static_cast<TVazIndexFindOptions>(set | (1u << o));
  return set;
}

// Appends records straight into the data file: the indexes do not learn
// of them, so only a rebuild puts them there.
void AppendUnindexed(TVazBaseTable& table, int count) {
  // An ASSERT that fails here ends only this helper; the calling test runs on and shows the
  // failure in its own checks.
  ASSERT_EQ(table.BeginWrite(true), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  for (int i = 0; i < count; ++i) {
    // Names count down while record numbers go up: with count 7 the records hold N7 to N1, so an
    // index on NEV cannot simply copy the record order. Towns repeat as V0, V1, V2, V0 and so on,
    // which gives an index on VAROS duplicate keys.
    table.SetAsStringA(buffer.data(), 1, false, "N" + std::to_string(count - i));
    table.SetAsStringA(buffer.data(), 2, false, "V" + std::to_string(i % 3));
    ASSERT_GT(table.DataFile()->InsertRecord(buffer.data()), 0);
  }
  table.EndWrite();
}

// Entries in index index_no, opened first; -1 when it does not open.
int32_t Entries(TVazBaseTable& table, TVazIndexNo index_no) {
  // The result -1 stays distinct from 0, which means an index that opens but holds no entries.
  if (!table.CheckIndexOpen(index_no, true)) return -1;
  return table.GetIndexFile(index_no)->ItemCount();
}

// IndexCount counts slots, including one freed by DeleteIndex, for which GetIndexFile returns
// null. Such a slot appears as "-", so positions in the result remain index numbers.
std::vector<std::u16string> IndexNames(TVazBaseTable& table) {
  std::vector<std::u16string> names;
  for (TVazIndexNo i = 0; i < table.IndexCount(); ++i)
    names.push_back(table.GetIndexFile(i) != nullptr ? table.GetIndexFile(i)->Name() : u"-");
  return names;
}

TEST(BaseTableIndexes, FiftySlotsAndTemporaryIndexesGiveWay) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Columns());
  ASSERT_NE(table, nullptr);
  // All slots but one for user indexes, the last one for a temporary one.
  for (int i = 0; i < 49; ++i)
    ASSERT_EQ(table->CreateUserIndex(U("I" + std::to_string(i)), u"NEV", false, 0, nullptr), i)
        << session.LastError();
  std::unique_ptr<TVazSortDef> by_town;
  ASSERT_EQ(table->CalcIndexDefinition(u"VAROS", false, by_town), 0);
  bool reverse = false;
  // All 49 user indexes are on NEV, so none can serve an order by VAROS and tifoCreate has to
  // build one in the last slot.
  const TVazSortNo temporary = table->FindIndex(*by_town, Options({tifoCreate}), reverse);
  ASSERT_EQ(temporary, 49) << session.LastError();
  EXPECT_EQ(table->GetIndexFile(49)->Kind(), tikTemporary);
  EXPECT_TRUE(session.Exists("T!tmp001.vazi"));
  // The temporary index is removed to make room for one more.
  EXPECT_EQ(table->CreateUserIndex(u"Utolso", u"AR", false, 0, nullptr), 49) << session.LastError();
  // Number 49 now means a different index than it did when FindIndex returned it. An index number
  // is therefore only good until the next call that may remove a temporary index.
  EXPECT_EQ(table->GetIndexFile(49)->Name(), u"Utolso");
  EXPECT_FALSE(session.Exists("T!tmp001.vazi"));
  // Now all 50 slots hold user indexes and there is no temporary one to give up. The refusal
  // returns the negated error code, and it must leave neither an index file nor a further slot
  // behind.
  EXPECT_EQ(table->CreateUserIndex(u"Tobb", u"AR", false, 0, nullptr), -67);
  EXPECT_EQ(session.Services().LastErrorCode(), 67);
  EXPECT_FALSE(session.Exists("T!Tobb.vazi"));
  EXPECT_EQ(table->IndexCount(), 50);
}

TEST(BaseTableIndexes, FifteenSlotsBelowLevel4) {
  // Tables below level 5 are not created any more; the slots are counted
  // on the definition alone.
  TTableSession session;
  auto table = session.Define(u"T", 3, Columns());
  ASSERT_NE(table, nullptr);
  table->SetRights(kAccessRights);
  // InitIndex takes a slot for a name even without a definition and returns its number, here 0 to
  // 14. The sixteenth name gets the same error as NewIndex gives further down with a real
  // definition.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(table->InitIndex(U("I" + std::to_string(i)), nullptr), i);
  EXPECT_EQ(table->InitIndex(u"I15", nullptr), -67);
  std::unique_ptr<TVazSortDef> def;
  ASSERT_EQ(table->CalcIndexDefinition(u"NEV", false, def), 0);
  EXPECT_EQ(table->NewIndex(u"I15", def.get(), 0, nullptr), -67);
  EXPECT_EQ(session.Services().LastErrorCode(), 67);
  EXPECT_EQ(table->IndexCount(), 15);
}

TEST(BaseTableIndexes, UserIndexNamesAndCreationErrors) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Columns());
  ASSERT_NE(table, nullptr);
  struct Case {
    const char16_t* name;
    int16_t result;
    int16_t code;
  } refused[] = {{u"tmp001", -176, 176}, {u"sys_Primary", -176, 176}, {u"sys_FKx.vazi", -176, 176}};
  // Names in the manner of temporary and system indexes are reserved, with or without a file
  // extension. The error message has to quote the name just as the caller gave it, extension
  // included.
  for (const Case& c : refused) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(table->CreateUserIndex(c.name, u"NEV", false, 0, nullptr), c.result);
    EXPECT_EQ(session.Services().LastErrorCode(), c.code);
    EXPECT_NE(session.Services().LastErrorMsg().find(c.name), std::u16string::npos);
  }
  // The extension is not part of the name.
  ASSERT_EQ(table->CreateUserIndex(u"Nev.VAZI", u"NEV", false, 0, nullptr), 0) << session.LastError();
  EXPECT_EQ(table->GetIndexFile(0)->Name(), u"Nev");
  EXPECT_TRUE(session.Exists("T!Nev.vazi"));
  // The list in the data file holds the bare name, though the caller gave one with an extension
  // and the index file carries it.
  EXPECT_EQ(table->DataFile()->IndexNames(), std::vector<std::u16string>{u"Nev"});

  // The name differs from the existing "Nev" only in case, and the column is another one, so it is
  // the name alone that clashes.
  EXPECT_EQ(table->CreateUserIndex(u"NEV", u"VAROS", false, 0, nullptr), -23);
  EXPECT_EQ(session.Services().LastErrorCode(), 23);
  // A file left behind under the name is not overwritten.
  const std::u16string stray = session.PathOf("T!Maradek.vazi");
  // The file is closed again at once, so the refusal comes from its being there and not from an
  // open handle.
  session.FileSystem().CloseFile(session.FileSystem().CreateFile(stray));
  EXPECT_EQ(table->CreateUserIndex(u"Maradek", u"VAROS", false, 0, nullptr), -22);
  EXPECT_NE(session.Services().LastErrorMsg().find(u"T!Maradek.vazi"), std::u16string::npos);
  // None of the refused calls took up a slot; only "Nev" counts.
  EXPECT_EQ(table->IndexCount(), 1);
}

TEST(BaseTableIndexes, IndexRightIsNeededForUserIndexesOnly) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Columns(), {{u"Nev", u"NEV"}}), nullptr);
  // Every right the test needs for changing records is given, but not the one for indexes. The
  // same table then refuses to create or delete a user index, yet does both for a temporary one.
  auto table = session.Open(u"T", kRightInsert | kRightModify | kRightDelete);
  ASSERT_NE(table, nullptr) << session.LastError();
  EXPECT_EQ(table->CreateUserIndex(u"Varos", u"VAROS", false, 0, nullptr), -149);
  EXPECT_EQ(session.Services().LastErrorCode(), 149);
  EXPECT_EQ(table->DeleteIndex(0), -34);
  EXPECT_EQ(session.Services().LastErrorCode(), 34);
  std::unique_ptr<TVazSortDef> by_town;
  ASSERT_EQ(table->CalcIndexDefinition(u"VAROS", false, by_town), 0);
  bool reverse = false;
  const TVazSortNo temporary = table->FindIndex(*by_town, Options({tifoCreate}), reverse);
  ASSERT_EQ(temporary, 1) << session.LastError();
  // The call that was refused for index 0 succeeds here because index 1 is temporary: the kind of
  // the index decides, not only the rights of the table.
  EXPECT_EQ(table->DeleteIndex(1), 0);
  EXPECT_EQ(table->GetIndexFile(1), nullptr);
}

TEST(BaseTableIndexes, FindIndexCreatesATemporaryIndexOnlyWhenWritable) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Columns(), {{u"Nev", u"NEV, VAROS"}}), nullptr);
  // Each pass opens the table anew, first without rights and then with kAccessRights. Orders
  // served by the existing index must come out the same in both; only the creation of tmp001 may
  // differ.
  for (uint16_t rights : {uint16_t{0}, kAccessRights}) {
    SCOPED_TRACE(testing::Message() << "rights " << rights);
    auto table = session.Open(u"T", rights);
    ASSERT_NE(table, nullptr) << session.LastError();
    std::unique_ptr<TVazSortDef> def;
    bool reverse = true;
    // A prefix of an index is served by it, also backwards.
    ASSERT_EQ(table->CalcIndexDefinition(u"-NEV", false, def), 0);
    // The index runs upwards by NEV, then VAROS. Walked backwards it delivers NEV downwards, so
    // index 0 fits with reverse set, although the order asked for has one level and the index two.
    EXPECT_EQ(table->FindIndex(*def, 0, reverse), 0);
    EXPECT_TRUE(reverse);
    // With walking backwards ruled out, the ascending index no longer fits. Without tifoCreate the
    // answer is -1 and nothing is built.
    EXPECT_EQ(table->FindIndex(*def, Options({tifoNoReverse}), reverse), -1);
    EXPECT_EQ(table->FindIndex(*def, Options({tifoExact}), reverse), -1);
    ASSERT_EQ(table->CalcIndexDefinition(u"AR", false, def), 0);
    const TVazSortNo found = table->FindIndex(*def, Options({tifoCreate}), reverse);
    if (rights == 0) {
      EXPECT_EQ(found, -1);
      EXPECT_EQ(table->IndexCount(), 1);
    } else {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(table->GetIndexFile(1)->Name(), u"tmp001");
      // Asking again finds the temporary index made a moment ago instead of building a second one.
      EXPECT_EQ(table->FindIndex(*def, Options({tifoCreate}), reverse), 1);
    }
  }
}

TEST(BaseTableIndexes, TheNativeOrderIsReportedWhenAskedFor) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Columns(), {{u"Nev", u"NEV"}});
  ASSERT_NE(table, nullptr);
  std::unique_ptr<TVazSortDef> by_name;
  ASSERT_EQ(table->CalcIndexDefinition(u"NEV", false, by_name), 0);
  // A native order by name, as a data file kept in key order has.
  TVazSortDef& native = *table->GetNativeSortDef();
  native.LevelCount = 1;
  native.Items[0] = by_name->Items[0];
  // Starting from true proves that FindIndex writes the flag itself, as the check below expects
  // false.
  bool reverse = true;
  EXPECT_EQ(table->FindIndex(*by_name, Options({tifoIncludeSpecial}), reverse), kNativeSortNo);
  EXPECT_FALSE(reverse);
  // Without tifoIncludeSpecial the native order is passed over and the same request yields the
  // real index 0. Callers that can only work with an index number must leave the option out.
  EXPECT_EQ(table->FindIndex(*by_name, 0, reverse), 0);
}

TEST(BaseTableIndexes, UnnamedKeysAndAutoIncGetSystemIndexes) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6,
                           {{u"AZON", ctRecordId, 1}, {u"NEV", ctString, 20}, {u"VAROS", ctString, 20},
                            {u"AR", ctInt16}},
                           {{u"ByAr", u"AR"}}),
            nullptr);
  // Opening makes the AutoInc index; the keys are then attached as the
  // definitions of the table would give them.
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  EXPECT_EQ(IndexNames(*table), (std::vector<std::u16string>{u"ByAr", u"sys_Inr"}));
  TvwObjectList keys(true);
  // The keys come without names. InitSystemIndexes writes the names it chooses back into these
  // objects, which is why the third key is called sys_Primary afterwards even though no index of
  // that name is made.
  keys.Add(new TVazCandidateKeyDef(u"", u"NEV", false));
  keys.Add(new TVazCandidateKeyDef(u"", u"VAROS", false));
  keys.Add(new TVazCandidateKeyDef(u"", u"AR", true));
  table->InitSystemIndexes(&keys);
  // The primary key is served by the user index on its column.
  EXPECT_EQ(IndexNames(*table), (std::vector<std::u16string>{u"ByAr", u"sys_Inr", u"sys_Unique0", u"sys_Unique1"}));
  EXPECT_EQ(keys.ItemAs<TVazCandidateKeyDef>(2)->Name(), u"sys_Primary");
  EXPECT_EQ(table->PrimIndexNo(), 0);
  EXPECT_TRUE(table->GetIndexFile(0)->IsPrimaryKey());
  EXPECT_TRUE(table->GetIndexFile(2)->Unique());
  EXPECT_EQ(table->InrIndexNo(), 1);
  // Without an id index specification the primary index names records.
  EXPECT_EQ(table->IdIndexNo(), 0);
  EXPECT_EQ(table->GetRealIndexName(u"sys_Inr"), u"sys_Inr");
  // GetRealIndexName turns a system name into the name of the index that does its work, here the
  // user index ByAr for both the id and the primary key. A system name that no index serves gives
  // an empty string, as sys_In1 does below.
  EXPECT_EQ(table->GetRealIndexName(u"sys_Id"), u"ByAr");
  EXPECT_EQ(table->GetRealIndexName(u"sys_Primary"), u"ByAr");
  EXPECT_EQ(table->GetRealIndexName(u"sys_In1"), u"");
  EXPECT_EQ(table->GetRealIndexName(u"ByAr"), u"ByAr");
  // Only user indexes are listed in the data file.
  ASSERT_EQ(table->WriteIndNames(false), 0);
  EXPECT_EQ(table->DataFile()->IndexNames(), std::vector<std::u16string>{u"ByAr"});
  // The table was opened with the same default rights under which another test deletes a user
  // index, so the refusal is due to this being a system index.
  EXPECT_EQ(table->DeleteIndex(1), -34);
}

TEST(BaseTableIndexes, AccessNames) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Columns(), {{u"Nev", u"NEV"}, {u"Varos", u"VAROS"}});
  ASSERT_NE(table, nullptr);
  // The two special names answer with -2 and -1, while an unknown name gives -36. A caller
  // therefore cannot take every negative result for an error. Case does not matter: "varos" finds
  // the index Varos.
  EXPECT_EQ(table->DecodeAccessName(u"Markierung"), -2);
  EXPECT_EQ(table->DecodeAccessName(u"NUMMER"), -1);
  EXPECT_EQ(table->DecodeAccessName(u"varos"), 1);
  EXPECT_EQ(table->DecodeAccessName(u"Nincs"), -36);
}

// Counts the builds a rebuild runs: each reports progress 0 first.
int g_builds = 0;
// The callback gets no context of its own, so the count lives in a global that must be set to 0
// before each rebuild that is counted.
void CountBuilds(int32_t achieved, int32_t) {
  if (achieved == 0) ++g_builds;
}

TEST(BaseTableIndexes, RegenIndexRebuildsEveryIndexPresent) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Columns(), {{u"Nev", u"NEV"}, {u"Varos", u"VAROS"}, {u"Ar", u"AR"}}),
            nullptr);
  {
    auto table = session.Open(u"T");
    ASSERT_NE(table, nullptr) << session.LastError();
    AppendUnindexed(*table, 7);
  }
  // Without the index right nothing is rebuilt.
  {
    auto table = session.Open(u"T", kRightInsert | kRightModify | kRightDelete);
    ASSERT_NE(table, nullptr) << session.LastError();
    g_builds = 0;
    // A rebuild that is skipped for want of the right still returns 0. Only the build count and
    // the missing entries show that nothing happened: the file has 7 records, the index 0 entries.
    EXPECT_EQ(table->RegenIndex(CountBuilds), 0);
    EXPECT_EQ(g_builds, 0);
    EXPECT_EQ(Entries(*table, 0), 0);
  }
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  ASSERT_EQ(table->DeleteIndex(1), 0);
  EXPECT_FALSE(session.Exists("T!Varos.vazi"));
  g_builds = 0;
  EXPECT_EQ(table->RegenIndex(CountBuilds), 0) << session.LastError();
  // Three slots but two builds: slot 1 was freed above and is passed over. It stays in the count,
  // so index 2 keeps its number.
  EXPECT_EQ(g_builds, 2);
  EXPECT_EQ(table->IndexCount(), 3);
  EXPECT_EQ(table->GetIndexFile(1), nullptr);
  EXPECT_EQ(Entries(*table, 0), 7);
  EXPECT_EQ(Entries(*table, 2), 7);
  // The freed number is handed out again.
  EXPECT_EQ(table->CreateUserIndex(u"Varos2", u"VAROS", false, 0, nullptr), 1);
  EXPECT_EQ(Entries(*table, 1), 7);
}

// A search keeps the comparison it made ready for the next ones. Whatever
// happens to the index between two look-ups (rebuilt, closed and opened
// again, its comparison's order made for another definition that is gone
// by the look-up), every record is found by its key in an index of one
// text and in one of two, and a key no record has is not.
TEST(BaseTableIndexes, LookUpsStayRightWhenTheIndexChangesBetweenThem) {
  struct Case {
    const char* name;
    std::function<void(TVazBaseTable&, TVazIndexNo)> change;
  } cases[] = {
      {"nothing", [](TVazBaseTable&, TVazIndexNo) {}},
      {"rebuilt",
       [](TVazBaseTable& table, TVazIndexNo) { ASSERT_EQ(table.RegenIndex(nullptr), 0); }},
      {"closed and opened",
       [](TVazBaseTable& table, TVazIndexNo index_no) {
         // Closing and opening act on the same index object, so anything it kept from earlier
         // searches could still be around afterwards.
         TVazIndexFile& file = *table.GetIndexFile(index_no);
         ASSERT_EQ(file.Close(), 0);
         ASSERT_EQ(file.Open(), 0);
       }},
      {"compared under another definition",
       [](TVazBaseTable& table, TVazIndexNo index_no) {
         // The index's own comparison, handed a definition of the other
         // direction and on other columns, which then goes away.
         TVazIndexFile& file = *table.GetIndexFile(index_no);
         // Starting from a copy keeps the index's other settings. Then one descending level on
         // field 2 replaces the levels, and the key size has to be worked out again to match.
         auto other = std::make_unique<TVazSortDef>(*file.IndexDef());
         other->LevelCount = 1;
         other->Items[0] = {ctString, 2, 20, true};
         other->SetSize(SortDefKeySize(*other, table.Level()));
         std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()), 0);
         table.SetAsStringA(record.data(), 2, false, "V1");
         auto x = std::make_unique<TVazLongIndexInfo>();
         auto y = std::make_unique<TVazLongIndexInfo>();
         // Both keys come from the same record and differ only in the number passed, 1 and 2.
         ASSERT_GE(table.CalcIndexInfo(record.data(), *other, 1, *x), 0);
         ASSERT_GE(table.CalcIndexInfo(record.data(), *other, 2, *y), 0);
         TVglOptions options = 0;
         bool equal = false;
         // The definition and both keys are freed when this function returns. A comparison that
         // went on using them would go wrong in the second round of look-ups.
         EXPECT_TRUE(file.CompareFunction()(x.get(), y.get(), other.get(), options, equal));
       }},
  };
  for (const Case& c : cases) {
    for (const char16_t* spec : {u"NEV", u"VAROS, NEV"}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << Utf16ToUtf8(spec));
      TTableSession session;
      auto table = session.Create(u"T", 6, Columns(), {{u"K", spec}});
      ASSERT_NE(table, nullptr) << session.LastError();
      constexpr int kRows = 300;
      std::vector<uint8_t> buffer(static_cast<size_t>(table->RecordSize()), 0);
      // The same function fills records for appending and for searching, so the key looked for
      // equals the key stored. Row 300, for instance, is N300 in town V6, since 300 % 7 = 6.
      auto fill = [&](int i) {
        table->InitRecord(buffer.data(), false);
        table->SetAsStringA(buffer.data(), 1, false, "N" + std::to_string(i));
        table->SetAsStringA(buffer.data(), 2, false, "V" + std::to_string(i % 7));
      };
      for (int i = 1; i <= kRows; ++i) {
        fill(i);
        // Record numbers follow the loop from 1 on, so a look-up can compare its result with i.
        // Unlike AppendUnindexed, AppendRecord also enters the record in the index.
        ASSERT_EQ(table->AppendRecord(buffer.data(), nullptr), i);
      }
      auto locate_all = [&] {
        ASSERT_TRUE(table->CheckIndexOpen(0, true));
        ASSERT_EQ(table->BeginRead(true), 0);
        for (int i = 1; i <= kRows; ++i) {
          fill(i);
          ASSERT_EQ(table->LocateRecord(buffer.data(), 0), i) << i;
        }
        // Row 301 was never appended. Its town is V0, as 301 % 7 = 0, which does exist, so in the
        // index on VAROS, NEV the first level matches and only the name can tell that the key is
        // absent. The result for that is 0.
        fill(kRows + 1);
        EXPECT_EQ(table->LocateRecord(buffer.data(), 0), 0);
        table->EndRead();
      };
      // This first round is needed to make the comparison ready; without it the change would have
      // nothing kept from before to upset.
      locate_all();
      c.change(*table, 0);
      locate_all();
    }
  }
}

TEST(BaseTableIndexes, IndexNameListKeepsFullTextNamesWithTheLevelsExtension) {
  struct Case {
    int16_t level;
    const char16_t* listed;
    const char16_t* written;
  } cases[] = {{6, u"Kereso.vazf", u"Kereso.vazf"}, {5, u"Kereso.ift", u"Kereso.ift"},
               {5, u"Kereso.VAZF", u"Kereso.ift"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " " << Utf16ToUtf8(c.listed));
    TTableSession session;
    {
      auto table = session.Create(u"T", c.level, Columns(), {{u"Nev", u"NEV"}});
      ASSERT_NE(table, nullptr);
      // The list as a table with a full-text index and a user index listed
      // with its file extension has it.
      const std::u16string user_file_ext = c.level >= 6 ? u".vazi" : u".ind";
      // The full-text name is put first on purpose: the list written later has to place it after
      // the user indexes.
      table->DataFile()->IndexNames() = {std::u16string(c.listed), u"Nev" + user_file_ext};
      ASSERT_EQ(table->DataFile()->WriteIndexNames(), 0);
    }
    auto table = session.Open(u"T", kAccessRights, nullptr, false, {}, c.level);
    ASSERT_NE(table, nullptr) << session.LastError();
    // Only the user index gets a slot, and its name loses the extension. The full-text entry takes
    // no index number.
    EXPECT_EQ(IndexNames(*table), std::vector<std::u16string>{u"Nev"});
    EXPECT_EQ(Entries(*table, 0), 0);
    // Creating an index rewrites the name list. User indexes now come first, in slot order and
    // without extension, then the full-text name with the extension of the table's level: at level
    // 5, Kereso.VAZF becomes Kereso.ift.
    ASSERT_EQ(table->CreateUserIndex(u"Varos", u"VAROS", false, 0, nullptr), 1) << session.LastError();
    EXPECT_EQ(table->DataFile()->IndexNames(),
              (std::vector<std::u16string>{u"Nev", u"Varos", std::u16string(c.written)}));
  }
}

TEST(BaseTableIndexes, UnloadAndMoveIndexObjects) {
  TTableSession session;
  auto table = session.Create(u"T", 6, Columns(), {{u"A", u"NEV"}, {u"B", u"VAROS"}, {u"C", u"AR"}});
  ASSERT_NE(table, nullptr);
  // The index is taken out and put in at the target, and those between move up by one: A, B, C
  // becomes B, C, A. Exchanging the two would give C, B, A instead. The index numbers of the
  // others change too.
  table->MoveIndex(0, 2);
  EXPECT_EQ(IndexNames(*table), (std::vector<std::u16string>{u"B", u"C", u"A"}));
  table->MoveIndex(2, 0);
  EXPECT_EQ(IndexNames(*table), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  table->EntladeIndex();
  // Once the objects are gone a number that was valid before yields null, so GetIndexFile has to
  // be checked after unloading.
  EXPECT_EQ(table->IndexCount(), 0);
  EXPECT_EQ(table->GetIndexFile(0), nullptr);
}

TEST(BaseTableIndexes, FastRelationIndexAddsTheLinkedRecordLevels) {
  TTableSession session;
  ASSERT_NE(session.Create(u"R", 6, {{u"ELSO", ctLink, 0, 0, u"A"}, {u"MASIK", ctLink, 0, 0, u"B"}}), nullptr);
  auto table = session.Open(u"R");
  ASSERT_NE(table, nullptr) << session.LastError();
  // Each link column has an index of its own straight after opening, without any being asked for:
  // sys_In1 for ELSO, sys_In2 for MASIK.
  ASSERT_EQ(IndexNames(*table), (std::vector<std::u16string>{u"sys_In1", u"sys_In2"}));
  struct Case {
    TVazIndexNo index_no;
    int16_t mask_nr;
    int16_t levels;
    int16_t second_field;
  } cases[] = {{0, 0, 2, 2}, {0, 0, 2, 2}, {1, 0, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << int(c.index_no) << " mask " << c.mask_nr);
    ASSERT_EQ(table->CreateFastRelIndex(c.index_no, c.mask_nr), 0) << session.LastError();
    ASSERT_TRUE(table->CheckIndexOpen(c.index_no, true));
    const TVazSortDef& def = *table->GetIndexFile(c.index_no)->IndexDef();
    EXPECT_EQ(def.LevelCount, c.levels);
    EXPECT_EQ(def.Items[1].KeyType, kLinkIdKeyType);
    EXPECT_EQ(def.Items[1].FieldNo, c.second_field);
    EXPECT_EQ(def.Items[1].Length, 4);
  }
  // The level of the word mask is not an index level the table can build
  // yet: the index keeps the definition it had.
  EXPECT_EQ(table->CreateFastRelIndex(1, 7), -9999);
  EXPECT_EQ(session.Services().LastErrorCode(), 98);
  ASSERT_TRUE(table->CheckIndexOpen(1, true));
  EXPECT_EQ(table->GetIndexFile(1)->IndexDef()->LevelCount, 2);
  // The table has indexes 0 and 1 only, so number 2 is refused.
  EXPECT_EQ(table->CreateFastRelIndex(2, 0), -13);
}

TEST(BaseTableIndexes, AnIndexMadeInOneSessionIsLoadedByAnother) {
  TTableSession a(1, 3001);
  TTableSession b(a.Dir(), 2, 3002);
  ASSERT_NE(a.Create(u"T", 6, Columns()), nullptr);
  auto ta = a.Open(u"T");
  // Both sessions open the table before the index exists, so the second one can learn of it only
  // by loading it later.
  auto tb = b.Open(u"T");
  ASSERT_NE(ta, nullptr) << a.LastError();
  ASSERT_NE(tb, nullptr) << b.LastError();
  AppendUnindexed(*ta, 4);
  ASSERT_EQ(ta->CreateUserIndex(u"Nev", u"NEV", false, 0, nullptr), 0) << a.LastError();
  // Passing a time at which the delay has run out lets the first session give up its lock now,
  // without the test having to wait.
  ta->CheckUnlock(ta->UnlockTime() + kUnlockDelay);
  EXPECT_EQ(tb->IndexCount(), 0);
  // The other session still counts no indexes just before this; starting a read is what makes it
  // take in the change. The 4 entries checked below are the records appended past the indexes,
  // picked up when the index was built.
  ASSERT_EQ(tb->BeginRead(true), 0);
  tb->EndRead();
  EXPECT_EQ(tb->GetIndexNo(u"Nev"), 0);
  EXPECT_EQ(Entries(*tb, 0), 4);
}

TEST(BaseTableIndexes, AnIndexMadeInOneProcessIsLoadedByAnother) {
  TTableSession a(1, 4001);
  ASSERT_NE(a.Create(u"T", 6, Columns()), nullptr);
  auto ta = a.Open(u"T");
  ASSERT_NE(ta, nullptr) << a.LastError();
  const std::string dir = a.Dir();
  testsupport::ChildProcess b([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 4002);
    auto tb = session.Open(u"T");
    // Each step that can fail in the child has its own exit code, so the value from Join tells how
    // far it got.
    if (tb == nullptr) return 2;
    channel.Signal("open");
    if (channel.Wait() != "look") return 3;
    if (tb->BeginRead(true) < 0) return 4;
    tb->EndRead();
    channel.Signal(std::to_string(tb->IndexCount()) + " " + std::to_string(Entries(*tb, 0)));
    return 0;
  });
  // The index may be made only after the child has the table open. Otherwise the child could find
  // it while opening, and the later loading would not be tested.
  ASSERT_EQ(b.Expect(), "open");
  AppendUnindexed(*ta, 3);
  ASSERT_EQ(ta->CreateUserIndex(u"Nev", u"NEV", false, 0, nullptr), 0) << a.LastError();
  ta->CheckUnlock(ta->UnlockTime() + kUnlockDelay);
  b.Send("look");
  // The child answers with the index count and the entries of index 0: one index, three records.
  // An index that does not open would make it "1 -1".
  EXPECT_EQ(b.Expect(), "1 3");
  EXPECT_EQ(b.Join(), 0);
}

}  // namespace
}  // namespace vaz
