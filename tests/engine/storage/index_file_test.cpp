// Index files: the first bytes of page 0, bulk inserts with progress, the
// definition and count after a reopen, searching and stepping, and the
// refusals (too many levels, missing and foreign files).
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Runs index files through their life in a temporary directory: describe the key, create the
// storage, fill it, flush, close, then open the file again with a fresh object. Entry, Compare and
// Definition supply the bytes, the order and the stored description for one kind of key, and the
// fixture's Make joins the comparison to an index over a shared page manager. The tests set the
// definition before NewStorage and flush before closing, so the second object has to take its
// count and definition from the file. Error codes gather in the fixture, progress calls in a
// global list.
constexpr int32_t kTextKeySize = 40;

// Global because RecordProgress is a plain function and can capture nothing. It outlives a single
// test, so a test that checks progress clears it just before its bulk insert.
std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t achieved, int32_t total) { g_progress.emplace_back(achieved, total); }

// Two kinds of key: a zero-terminated text of variable length, and an Int32.
struct KeyKind {
  const char* what;
  bool text;
};

// Entry number n of a sorted run: text keys "Cikk-" + 5 digits of 2n and
// a tail of n mod 7 letters; Int32 keys 2n.
std::vector<uint8_t> Entry(const KeyKind& kind, int32_t n, bool with_tail = true) {
  // For text the digits settle the order before the tail is reached, because %05d pads to a fixed
  // width: 2466 and 2468 compare the same way as strings and as numbers. The tail just varies the
  // length.
  if (!kind.text) {
    std::vector<uint8_t> e(4);
    TvwMemory::WriteInt32(e.data(), 0, 2 * n);
    return e;
  }
  char text[kTextKeySize] = {};
  std::snprintf(text, sizeof text, "Cikk-%05d", 2 * n);
  std::string s(text);
  if (with_tail) s.append(static_cast<size_t>(n % 7), 'x');
  std::vector<uint8_t> e(s.begin(), s.end());
  // The terminating zero belongs to the entry and counts in its size. Entry 3 is "Cikk-00006xxx",
  // 13 characters and so 14 bytes; the longest tail gives 17, well inside kTextKeySize.
  e.push_back(0);
  return e;
}

// The comparison returns strict "less than" and reports equality through its last parameter, so
// equal keys yield false with equal set. It reads the raw key bytes and takes nothing from the
// sort definition; a new kind of key needs a change here, in Entry and in Definition together.
TVglFun Compare(const KeyKind& kind) {
  if (kind.text)
    return [](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
      // strcmp stops at the zero, so whatever lies behind it in a larger key buffer has no
      // influence on the order.
      int c = std::strcmp(static_cast<const char*>(x), static_cast<const char*>(y));
      equal = c == 0;
      return c < 0;
    };
  return [](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
    int32_t a = TvwMemory::ReadInt32(x, 0), b = TvwMemory::ReadInt32(y, 0);
    equal = a == b;
    return a < b;
  };
}

std::unique_ptr<TVazSortDef> Definition(const KeyKind& kind) {
  auto def = std::make_unique<TVazSortDef>(u"ByKey");
  if (kind.text) {
    def->LevelCount = 1;
    def->Items[0] = {static_cast<uint8_t>(ctWideString), 2, 30, false};
    def->IsVarSize = true;
    def->SetSize(kTextKeySize);
  } else {
    // The Int32 key is four bytes and Compare looks at no second column. The second, descending
    // level is there as description alone: it gives the reopen tests a Descending flag that has to
    // come back from the file.
    def->LevelCount = 2;
    def->Items[0] = {static_cast<uint8_t>(ctLongInt), 1, 4, false};
    def->Items[1] = {static_cast<uint8_t>(ctLongInt), 3, 4, true};
    def->IsUnique = true;
    def->SetSize(4);
  }
  return def;
}

class IndexFileTest : public ::testing::TestWithParam<KeyKind> {
 protected:
  IndexFileTest() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  // Builds an index object without creating or opening its file; the caller goes on with
  // NewStorage or Open. The index takes ownership of the storage, which in turn holds plain
  // pointers to pm_ and fs_, so an index must be gone before the fixture is. The name is "ByKey"
  // whatever the file is called.
  std::unique_ptr<TVazIndexFile> Make(const std::u16string& file_name, uint16_t version = 6) {
    auto storage = std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr);
    auto index = std::make_unique<TVazIndexFile>(&services_, version, std::move(storage));
    index->SetName(u"ByKey");
    index->SetFileName(file_name);
    index->SetCompareFunction(Compare(GetParam()));
    // The handler notes the positive code and hands back its negative, which is the form the tests
    // expect as a result: a failed Open returns -37 while errors_ holds 37.
    index->SetOnError([this](int16_t code, const FormatArgs&) {
      errors_.push_back(code);
      return static_cast<int16_t>(-code);
    });
    return index;
  }

  // Whether the page manager keeps the open file's tiles in preference to
  // those of other files, as an index's are.
  bool KeptInPreference(const std::u16string& file_name) const {
    // Storage handles start at 1 and a slot may be empty, hence the inclusive bound and the null
    // check. If no open storage has the name, the test is marked as failed but runs on with false.
    for (int32_t h = 1; h <= pm_.StorageSlotCount(); ++h) {
      const TVazStorage* st = pm_.Storage(h);
      if (st != nullptr && st->Name() == file_name) return st->Preferred();
    }
    ADD_FAILURE() << "no storage open";
    return false;
  }

  // Declared first and therefore destroyed last, after the file system and the page manager that
  // work on files inside it.
  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
  TVazServices services_{1};
  std::vector<int16_t> errors_;
};

TEST_P(IndexFileTest, BulkInsertReportsProgressAndSurvivesAReopen) {
  const KeyKind kind = GetParam();
  {
    // The inner block destroys the first index before the file is read as raw bytes and opened
    // again, so nothing below can be answered from its memory.
    auto index = Make(u"Cikk.vazi");
    ASSERT_EQ(index->SetIndexDefinition(Definition(kind)), 0);
    ASSERT_EQ(index->NewStorage(6, index->CalcPageSizeForCapacity(2500)), 0);
    EXPECT_TRUE(KeptInPreference(u"Cikk.vazi"));
    int32_t next = 0;
    g_progress.clear();
    auto get_item = [&](TObject*, void* item, uint16_t& item_size, bool&) {
      // Returning false ends the supply; the entry buffer is not filled on that call. The order
      // flag is left as it came, so this insert makes no claim about order.
      if (next == 2500) return false;
      auto e = Entry(kind, next++);
      std::memcpy(item, e.data(), e.size());
      item_size = static_cast<uint16_t>(e.size());
      return true;
    };
    ASSERT_EQ(index->BulkInsert(nullptr, 2500, get_item, RecordProgress), 0);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 2500}, {1000, 2500}, {2000, 2500},
                                                                     {2500, 2500}}));
    EXPECT_EQ(index->ItemCount(), 2500);
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(index->Close(), 0);
  }

  const std::string bytes = ReadFileText(dir_.File("Cikk.vazi"));
  // The length is given explicitly because the bytes contain zeros; a string built from the bare
  // literal would end at the first one and the comparison would cover too little.
  const std::string magic = kind.text ? std::string("\xC9\x78\x66\xA6\x06\x00", 6)
                                      : std::string("\xAF\x37\xE5\x00\x06\x00", 6);
  EXPECT_EQ(bytes.substr(0, 6), magic);

  auto index = Make(u"Cikk.vazi");
  ASSERT_EQ(index->Open(), 0);
  EXPECT_TRUE(KeptInPreference(u"Cikk.vazi"));
  EXPECT_EQ(index->ItemCount(), 2500);
  auto want = Definition(kind);
  EXPECT_TRUE(SortDefsEqual(*index->IndexDef(), *want));
  EXPECT_EQ(index->IndexDef()->Size(), want->Size());
  EXPECT_EQ(index->IndexDef()->Items[1].Descending, want->Items[1].Descending);

  // A missing key delivers the next one; an existing one itself.
  std::vector<uint8_t> key(static_cast<size_t>(index->IndSize()));
  auto missing = kind.text ? Entry(kind, 1233, false) : std::vector<uint8_t>(4);
  if (kind.text)
    missing[missing.size() - 2] = '7';  // "Cikk-02467": between 2466 and 2468
  else
    TvwMemory::WriteInt32(missing.data(), 0, 2467);
  std::memcpy(key.data(), missing.data(), missing.size());
  // The result is 0 although 2467 is not stored: the search moves on to 2468, which is entry 1234.
  // The comparison covers that entry's own length, since a text entry is shorter than the buffer.
  EXPECT_EQ(index->Suche_Index(key.data()), 0);
  EXPECT_EQ(std::memcmp(key.data(), Entry(kind, 1234).data(), Entry(kind, 1234).size()), 0);

  // Stepping both ways from there, and the ends.
  EXPECT_EQ(index->Naechster_Index(key.data()), 0);
  EXPECT_EQ(std::memcmp(key.data(), Entry(kind, 1235).data(), Entry(kind, 1235).size()), 0);
  // Two steps back from entry 1235 pass 1234 and end at 1233, the neighbour below the missing key.
  EXPECT_EQ(index->Vorheriger_Index(key.data()), 0);
  EXPECT_EQ(index->Vorheriger_Index(key.data()), 0);
  EXPECT_EQ(std::memcmp(key.data(), Entry(kind, 1233).data(), Entry(kind, 1233).size()), 0);
  EXPECT_EQ(index->Erster_Index(key.data()), 0);
  EXPECT_EQ(std::memcmp(key.data(), Entry(kind, 0).data(), Entry(kind, 0).size()), 0);
  EXPECT_NE(index->Vorheriger_Index(key.data()), 0);
  EXPECT_EQ(index->Letzter_Index(key.data()), 0);
  EXPECT_EQ(std::memcmp(key.data(), Entry(kind, 2499).data(), Entry(kind, 2499).size()), 0);
  EXPECT_NE(index->Naechster_Index(key.data()), 0);

  // Deleting a present entry counts, an absent one does not.
  auto present = Entry(kind, 10);
  std::memcpy(key.data(), present.data(), present.size());
  EXPECT_EQ(index->Loesche_Index(key.data()), 0);
  EXPECT_EQ(index->ItemCount(), 2499);
  std::memcpy(key.data(), missing.data(), missing.size());
  // Deleting an absent key is a success with result 0, so a caller can tell from the count, not
  // from the result, that nothing was removed.
  EXPECT_EQ(index->Loesche_Index(key.data()), 0);
  EXPECT_EQ(index->ItemCount(), 2499);
  // Entry 3000 has the number 6000, beyond the last stored 4998, so it cannot meet an existing
  // entry and the count must rise to 2500.
  auto added = Entry(kind, 3000);
  EXPECT_EQ(index->Add_Index(added.data(), static_cast<uint16_t>(added.size())), 0);
  EXPECT_EQ(index->ItemCount(), 2500);

  ASSERT_EQ(index->Clear_Index(), 0);
  EXPECT_EQ(index->ItemCount(), 0);
  // An empty index answers with the positive 1, which is no error: errors_ must still be empty
  // after it.
  EXPECT_EQ(index->Erster_Index(key.data()), 1);
  EXPECT_TRUE(errors_.empty());
}

// Entries handed out in order or not: those before the faulty one stay.
TEST_P(IndexFileTest, BulkInsertRefusesAnEntryLargerThanItsBuffer) {
  for (const bool in_order : {false, true}) {
    SCOPED_TRACE(in_order ? "in order" : "not in order");
    auto index = Make(in_order ? u"Rendben.vazi" : u"Nagy.vazi");
    ASSERT_EQ(index->SetIndexDefinition(Definition(GetParam())), 0);
    ASSERT_EQ(index->NewStorage(6, 4096), 0);
    int32_t calls = 0;
    auto get_item = [&](TObject*, void* item, uint16_t& item_size, bool& ordered) {
      auto e = Entry(GetParam(), calls);
      std::memcpy(item, e.data(), e.size());
      // The fourth entry merely claims to be too large, with 5 bytes for the Int32 key; the bytes
      // copied above keep their real length, so the test itself does not write past the buffer.
      item_size = static_cast<uint16_t>(calls == 3 ? index->IndSize() + 1 : static_cast<int32_t>(e.size()));
      ordered = in_order;
      return ++calls <= 5;
    };
    // Both passes share services_, so without this the second could pass on the code 4 left by the
    // first.
    services_.ClearLastError();
    EXPECT_EQ(index->BulkInsert(nullptr, 5, get_item, nullptr), -4);
    EXPECT_EQ(services_.LastErrorCode(), 4);
    EXPECT_EQ(index->ItemCount(), 3) << "the entries before the faulty one stay";
    // Walking the tree checks the three entries independently of the stored count, which could be
    // right while the tree is not.
    std::vector<uint8_t> key(static_cast<size_t>(index->IndSize()));
    int32_t held = 0;
    for (int16_t r = index->Erster_Index(key.data()); r == 0; r = index->Naechster_Index(key.data())) ++held;
    EXPECT_EQ(held, 3);
  }
}

// Entries handed out in order, some among them not marked so and some
// before entries already in: every one goes in once, in key order, and
// progress is told at every thousandth entry as one by one.
TEST_P(IndexFileTest, BulkInsertOfOrderedEntriesHoldsEachOnceAndTellsProgressAsOneByOne) {
  const KeyKind kind = GetParam();
  auto index = Make(u"Sor.vazi");
  ASSERT_EQ(index->SetIndexDefinition(Definition(kind)), 0);
  ASSERT_EQ(index->NewStorage(6, index->CalcPageSizeForCapacity(2500)), 0);
  int32_t next = 0;
  g_progress.clear();
  auto get_item = [&](TObject*, void* item, uint16_t& item_size, bool& ordered) {
    if (next == 2500) return false;
    // Every 97th entry comes early (its odd neighbour below those in),
    // every 700th is not marked as in order.
    const int32_t n = next % 97 == 50 ? next - 40 : next;
    ++next;
    auto e = Entry(kind, n);
    // next has already moved on, so next - 1 is this call's own position; n differs from it just
    // for the early entries.
    if (n != next - 1) {
      if (kind.text)
        e[9] = static_cast<uint8_t>('1');  // "Cikk-0xxx1...": odd, between two of the run
      else
        TvwMemory::WriteInt32(e.data(), 0, 2 * n + 1);
    }
    std::memcpy(item, e.data(), e.size());
    item_size = static_cast<uint16_t>(e.size());
    // Calls 700, 1400 and 2100 are unmarked though their keys do rise, while the early entries are
    // marked as ordered though they do not. The insert therefore cannot rely on the flag alone to
    // place an entry.
    ordered = next % 700 != 0;
    return true;
  };
  ASSERT_EQ(index->BulkInsert(nullptr, 2500, get_item, RecordProgress), 0);
  EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 2500}, {1000, 2500}, {2000, 2500},
                                                                   {2500, 2500}}));
  EXPECT_EQ(index->ItemCount(), 2500);
  std::vector<uint8_t> key(static_cast<size_t>(index->IndSize()));
  std::vector<uint8_t> previous;
  int32_t held = 0;
  for (int16_t r = index->Erster_Index(key.data()); r == 0; r = index->Naechster_Index(key.data()), ++held) {
    if (!previous.empty()) {
      TVglOptions options = 0;
      bool equal = false;
      // Strictly less is required between neighbours, so a duplicate fails here just as a wrong
      // order does.
      EXPECT_TRUE(Compare(kind)(previous.data(), key.data(), nullptr, options, equal)) << held;
    }
    previous = key;
  }
  EXPECT_EQ(held, 2500);
  EXPECT_TRUE(errors_.empty());
}

// The count in page 0 follows every kind of change by the number the tree
// took, a flush writes it, and a reopen reads it back.
TEST_P(IndexFileTest, TheStoredCountFollowsEachChangeThroughAReopen) {
  const KeyKind kind = GetParam();
  // Counts the entries by stepping through the tree, as a check on ItemCount that does not use the
  // stored number.
  const auto walked = [](TVazIndexFile& index) {
    std::vector<uint8_t> key(static_cast<size_t>(index.IndSize()));
    int32_t held = 0;
    for (int16_t r = index.Erster_Index(key.data()); r == 0; r = index.Naechster_Index(key.data())) ++held;
    return held;
  };
  const auto add = [&](TVazIndexFile& index, int32_t n) {
    const auto e = Entry(kind, n);
    return index.Add_Index(e.data(), static_cast<uint16_t>(e.size()));
  };
  const auto remove = [&](TVazIndexFile& index, int32_t n) {
    std::vector<uint8_t> key(static_cast<size_t>(index.IndSize()));
    const auto e = Entry(kind, n);
    std::memcpy(key.data(), e.data(), e.size());
    return index.Loesche_Index(key.data());
  };
  // A run of entries 100 to 109; entry 103 larger than its room where
  // given as faulty: the tree takes those before it.
  const auto add_run = [&](TVazIndexFile& index, bool faulty, int32_t& added) {
    const auto stride = static_cast<size_t>(index.IndSize());
    std::vector<uint8_t> items(10 * stride);
    std::vector<uint16_t> sizes(10);
    for (int32_t i = 0; i < 10; ++i) {
      const auto e = Entry(kind, 100 + i);
      std::memcpy(items.data() + stride * static_cast<size_t>(i), e.data(), e.size());
      sizes[static_cast<size_t>(i)] = static_cast<uint16_t>(faulty && i == 3 ? 5000 : e.size());
    }
    return index.Add_Indexes(items.data(), sizes.data(), 10, stride, added);
  };
  // The steps build on each other, as all work on one file. Counts run 1, 2, then 12 with the run,
  // 11 after deleting entry 105, and 11 again when it is already gone. Deleting the whole run
  // removes the nine that remain, leaving 2, and the faulty run adds three to make 5. A new or
  // reordered step changes the counts after it.
  const struct {
    const char* what;
    std::function<void(TVazIndexFile&)> change;
    int32_t count;
    // Only a tree of entries of their own size refuses one too large.
    bool variable_size_only = false;
  } steps[] = {
      {"one entry", [&](TVazIndexFile& index) { EXPECT_EQ(add(index, 7), 0); }, 1},
      {"a second", [&](TVazIndexFile& index) { EXPECT_EQ(add(index, 3), 0); }, 2},
      {"a run",
       [&](TVazIndexFile& index) {
         int32_t added = 0;
         EXPECT_EQ(add_run(index, false, added), 0);
         EXPECT_EQ(added, 10);
       },
       12},
      {"a present entry deleted", [&](TVazIndexFile& index) { EXPECT_EQ(remove(index, 105), 0); }, 11},
      {"an absent entry deleted", [&](TVazIndexFile& index) { EXPECT_EQ(remove(index, 105), 0); }, 11},
      {"every entry of the run deleted",
       [&](TVazIndexFile& index) {
         for (int32_t n = 100; n < 110; ++n) EXPECT_EQ(remove(index, n), 0);
       },
       2},
      {"a run that fails part way",
       [&](TVazIndexFile& index) {
         int32_t added = 0;
         EXPECT_LT(add_run(index, true, added), 0);
         EXPECT_EQ(added, 3);
       },
       5, true},
  };
  {
    auto index = Make(u"Szam.vazi");
    ASSERT_EQ(index->SetIndexDefinition(Definition(kind)), 0);
    ASSERT_EQ(index->NewStorage(6, 4096), 0);
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(index->Close(), 0);
  }
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Skipping is harmless to the running counts because the marked step is the last; one placed
    // earlier would leave the Int32 run short of its entries.
    if (step.variable_size_only && !kind.text) continue;
    {
      auto index = Make(u"Szam.vazi");
      ASSERT_EQ(index->Open(), 0);
      step.change(*index);
      EXPECT_EQ(index->ItemCount(), step.count);
      ASSERT_EQ(index->Flush(), 0);
      ASSERT_EQ(index->Close(), 0);
    }
    // A third object reads the count that the second one flushed, and the walk confirms that the
    // tree in the file agrees with it.
    auto index = Make(u"Szam.vazi");
    ASSERT_EQ(index->Open(), 0);
    EXPECT_EQ(index->ItemCount(), step.count);
    EXPECT_EQ(walked(*index), step.count);
    ASSERT_EQ(index->Close(), 0);
  }
}

// The test names end in KeyKind's what, which GoogleTest requires to be unique and made of
// characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Keys, IndexFileTest,
                         ::testing::Values(KeyKind{"VariableText", true}, KeyKind{"Int32", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A suite of its own, so that these tests can be instantiated for the Int32 key alone; some of
// them rely on its four-byte entries and two levels.
class IndexFileRules : public IndexFileTest {};

TEST_P(IndexFileRules, LevelLimitsNamesAndRefusedFiles) {
  struct Case {
    uint16_t version;
    int16_t levels;
    // The limit depends on the version given to the index: 10 levels at version 3, and 256 at
    // version 4. Each boundary is tried with the largest accepted count and the one above it, and
    // version 6 refuses 257 as well.
    int16_t result;
  } cases[] = {{3, 10, 0}, {3, 11, -61}, {4, 11, 0}, {4, 256, 0}, {4, 257, -61}, {6, 257, -61}};
  for (const auto& c : cases) {
    auto index = Make(u"L.vazi", c.version);
    auto def = std::make_unique<TVazSortDef>(u"L");
    def->LevelCount = c.levels;
    EXPECT_EQ(index->SetIndexDefinition(std::move(def)), c.result) << c.version << " " << c.levels;
  }

  auto index = Make(u"Nincs.vazi");
  // The match is against the index name "ByKey", not the file name "Nincs.vazi". Case is ignored
  // and one ending, .vazi or .ind, may follow; a second ending or a different one makes another
  // name.
  for (const char16_t* name : {u"ByKey", u"bykey.VAZI", u"ByKey.ind", u"BYKEY.Ind"}) EXPECT_TRUE(index->IsSameName(name));
  for (const char16_t* name : {u"ByKey.dat", u"ByKeys", u"ByKey.vazi.ind"}) EXPECT_FALSE(index->IsSameName(name));

  // Drops anything the level cases reported, so that the list compared below holds just the two
  // failed opens, in their order.
  errors_.clear();
  EXPECT_EQ(index->Open(), -37);
  EXPECT_TRUE(index->IsLost);
  WriteFileText(dir_.File("Szemét.vazi"), std::string(8192, '\x5A'));
  auto junk = Make(u"Szemét.vazi");
  EXPECT_EQ(junk->Open(), -28);
  EXPECT_TRUE(junk->IsLost);
  EXPECT_EQ(errors_, (std::vector<int16_t>{37, 28}));
  std::vector<uint8_t> key(8);
  EXPECT_EQ(junk->Suche_Index(key.data()), -91) << "a closed index reads nothing";

  // A stored entry size of 0 (after the 24-byte tree header at 6, the count,
  // two flags, the level count and two levels) makes no index.
  {
    auto good = Make(u"Méret.vazi");
    ASSERT_EQ(good->SetIndexDefinition(Definition(GetParam())), 0);
    ASSERT_EQ(good->NewStorage(6, 4096), 0);
    ASSERT_EQ(good->Flush(), 0);
    ASSERT_EQ(good->Close(), 0);
  }
  std::string bytes = ReadFileText(dir_.File("Méret.vazi"));
  // The offset is 49 and holds for a definition of two levels. Reading the known entry size of 4
  // first proves that it points at the right field; if the layout moves, the test stops here
  // instead of zeroing some other value.
  ASSERT_EQ(TvwMemory::ReadInt16(bytes.data(), 30 + 9 + 10), 4);
  TvwMemory::WriteInt16(bytes.data(), 30 + 9 + 10, 0);
  WriteFileText(dir_.File("Méret.vazi"), bytes);
  EXPECT_EQ(Make(u"Méret.vazi")->Open(), -28);
}

TEST_P(IndexFileRules, ALevelThreeFileHasNoMagicAndKeepsItsDescriptor) {
  const KeyKind kind = GetParam();
  {
    auto index = Make(u"Régi.ind", 3);
    ASSERT_EQ(index->SetIndexDefinition(Definition(kind)), 0);
    ASSERT_EQ(index->NewStorage(3, index->CalcPageSizeForCapacity(100)), 0);
    for (int32_t n : {5, 1, 3}) {
      auto e = Entry(kind, n);
      // The literal size 4 fits because this suite runs with Int32 keys alone. The keys go in as
      // 10, 2 and 6, out of order.
      ASSERT_EQ(index->Add_Index(e.data(), 4), 0);
    }
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(index->Close(), 0);
  }
  const std::string bytes = ReadFileText(dir_.File("Régi.ind"));
  EXPECT_NE(bytes.substr(0, 4), std::string("\xAF\x37\xE5\x00", 4)) << "no magic below level 4";

  auto index = Make(u"Régi.ind", 3);
  ASSERT_EQ(index->Open(), 0);
  EXPECT_EQ(index->ItemCount(), 3);
  auto want = Definition(kind);
  EXPECT_TRUE(SortDefsEqual(*index->IndexDef(), *want));
  EXPECT_EQ(index->IndSize(), 4);
  // Entry 2 is key 4, which was never added; the search passes over it to the next stored key, 6.
  std::vector<uint8_t> key = Entry(kind, 2);
  EXPECT_EQ(index->Suche_Index(key.data()), 0);
  EXPECT_EQ(TvwMemory::ReadInt32(key.data(), 0), 6);
  EXPECT_TRUE(errors_.empty());
}

// The mask level of a relation table's fast index has field number -1: it
// is stored with all bits set and must not read back as a descending column.
TEST_P(IndexFileRules, TheMaskLevelReadsBackAsItselfAtEveryLevel) {
  for (uint16_t version : {3, 5, 6}) {
    SCOPED_TRACE(version);
    const std::u16string file_name = u"Maszk" + Utf8ToUtf16(std::to_string(version)) + u".vazi";
    auto fast = std::make_unique<TVazSortDef>(u"ByKey");
    fast->LevelCount = 3;
    fast->Items[0] = {static_cast<uint8_t>(ctLink), 2, 4, true};
    fast->Items[1] = {kLinkIdKeyType, 1, 4, false};
    fast->Items[2] = {static_cast<uint8_t>(ctInt16), kMaskLevelFieldNo, 2, false};
    fast->SetSize(14);
    // Copied before the definition is moved into the index, since fast is empty after that and
    // could not serve for the comparison.
    const TVazSortDef want = *fast;
    {
      auto index = Make(file_name, version);
      ASSERT_EQ(index->SetIndexDefinition(std::move(fast)), 0);
      ASSERT_EQ(index->NewStorage(version, index->CalcPageSizeForCapacity(100)), 0);
      ASSERT_EQ(index->Flush(), 0);
      ASSERT_EQ(index->Close(), 0);
    }
    auto index = Make(file_name, version);
    ASSERT_EQ(index->Open(), 0);
    const TVazSortDef& read = *index->IndexDef();
    ASSERT_EQ(read.LevelCount, 3);
    EXPECT_EQ(read.Items[2].FieldNo, kMaskLevelFieldNo);
    EXPECT_FALSE(read.Items[2].Descending);
    // The first level is truly descending, so reading every level back as ascending would satisfy
    // the mask check above but fail here.
    EXPECT_TRUE(read.Items[0].Descending);
    EXPECT_TRUE(SortDefsEqual(read, want));
    EXPECT_TRUE(errors_.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, IndexFileRules, ::testing::Values(KeyKind{"Int32", false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vaz
