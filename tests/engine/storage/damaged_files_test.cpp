// Damaged table files: a small valid table (data file, two indexes, a memo)
// is damaged one file at a time by a seeded generator (bit flips, zeroed
// runs, extreme 32-bit values, truncation). Every round opens the table,
// reads every record, every field and every memo, walks each index both
// ways and runs the consistency check. The engine must refuse with an
// engine error or report the damage: the sanitizer build turns any read
// outside a buffer into a failure, and every walk here is bounded by what
// the file can hold, so an endless one fails too.
//
// The table is made with a heap data file and with a B+ data file. The
// round count is modest for CI; QUENDARIL_DAMAGE_ROUNDS sets another (for
// instance 20000 for a local run), QUENDARIL_DAMAGE_FIRST the first round,
// and QUENDARIL_DAMAGE_VERBOSE names each round before it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/bplus_tree.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "tests/support/damage.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/table/table_reading.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TTableSession;

using testsupport::DamageBytes;
using testsupport::DamageRounds;
using TBytes = testsupport::TFileBytes;

TBytes ReadFile(const std::string& path) { return testsupport::ReadFileBytes(path); }
void WriteFile(const std::string& path, const TBytes& bytes) { testsupport::WriteFileBytes(path, bytes); }

// QUENDARIL_DAMAGE_FIRST starts at another round, to repeat one quickly.
int FirstRound() {
  const char* env = std::getenv("QUENDARIL_DAMAGE_FIRST");
  return env != nullptr ? std::max(std::atoi(env), 0) : 0;
}

// What the rounds saw, for the summary.
struct TTally {
  int refused = 0;     // the table did not open
  int failed = 0;      // an operation gave an engine error
  int reported = 0;    // the check reported rows
  int unnoticed = 0;   // everything read, nothing reported
};

class DamagedFilesTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 150;

  void SetUp() override {
    report_ = session_.CreateCheckReport();
    ASSERT_NE(report_, nullptr);
  }

  // Table T: KOD LongInt, NEV String 40, WNEV WideString 40, MEGJ Memo,
  // with the user indexes ByNev (NEV) and ByWnev (WNEV, KOD).
  // With bplus the record id column _XXX comes first, and the table keeps
  // its records in a B+ data file.
  void MakeTable(bool bplus = false) {
    std::vector<TColumnSpec> columns{
        {u"KOD", ctLongInt}, {u"NEV", ctString, 40}, {u"WNEV", ctWideString, 40}, {u"MEGJ", ctMemo}};
    if (bplus) columns.insert(columns.begin(), TColumnSpec(u"_XXX", ctRecordId, 1));
    first_ = bplus ? 2 : 1;
    auto table = session_.Create(u"T", 6, columns, {{u"ByNev", u"NEV"}, {u"ByWnev", u"WNEV,KOD"}});
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t k = 1; k <= kRows; ++k) {
      ASSERT_EQ(table->InitRecord(rec.data(), true), 0);
      table->SetInt32(rec.data(), first_, k, false);
      // Keys long enough that each index needs more than one page.
      const std::string tail = "-abcdefghijklmnopqrstuvwxyz";
      table->SetAnsiString(rec.data(), first_ + 1, "nev-" + std::to_string(k * 7 % kRows) + tail, false);
      table->SetWideString(rec.data(), first_ + 2, Utf8ToUtf16("w-" + std::to_string(k) + tail), false);
      // Short memos, empty ones, and some of several blocks.
      const std::string memo =
          k % 7 != 0 ? std::string() : std::string(static_cast<size_t>(k * 97 % 700), static_cast<char>('a' + k % 26));
      TVazBlobDataList blobs{{static_cast<int16_t>(first_ + 3), memo, u""}};
      ASSERT_GT(table->AppendRecord(rec.data(), &blobs), 0) << session_.LastError();
    }
    // A deleted record leaves its memo blocks on the free list.
    ASSERT_EQ(table->ReadRecord(4, rec.data()), 0);
    ASSERT_EQ(table->DeleteRecord(rec.data(), 4), 0);
    table.reset();
    for (const std::string& name : session_.Files()) {
      if (name.rfind("T.", 0) != 0 && name.rfind("T!", 0) != 0) continue;
      pristine_[name] = ReadFile(session_.Dir() + "/" + name);
    }
  }

  // Every file of T as it was made; files the engine made since are removed.
  void Restore() {
    for (const std::string& name : session_.Files()) {
      if ((name.rfind("T.", 0) == 0 || name.rfind("T!", 0) == 0) && pristine_.count(name) == 0)
        std::filesystem::remove(session_.Dir() + "/" + name);
    }
    for (const auto& [name, bytes] : pristine_) WriteFile(session_.Dir() + "/" + name, bytes);
  }

  // The files that damage is applied to (not the lock file).
  std::vector<std::string> DamageTargets() const {
    std::vector<std::string> names;
    for (const auto& entry : pristine_) {
      const std::string& name = entry.first;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lck") == 0) continue;
      names.push_back(name);
    }
    return names;
  }

  // Reads and walks everything; each engine error counts, anything else
  // fails the test.
  void Exercise(TTally& tally, const std::string& what) {
    int16_t r = 0;
    std::unique_ptr<TVazBaseTable> table;
    try {
      table = session_.Open(u"T", kAccessRights | kRightIndex, &r);
    } catch (const Exception&) {
      ++tally.refused;
      return;
    }
    if (table == nullptr) {
      ++tally.refused;
      return;
    }
    // The record count itself may be damaged: no walk takes more steps
    // than the files have bytes for records.
    size_t bytes = 0;
    for (const auto& entry : pristine_) bytes += entry.second.size();
    const int64_t bound = 1 + kRows + static_cast<int64_t>(bytes) / table->RecordSize();
    const testing_support::TTableReading reading = testing_support::ReadWholeTable(*table, report_.get(), bound);
    if (!reading.Endless.empty()) ADD_FAILURE() << what << ": " << reading.Endless << " does not end";
    bool failed = reading.Failed;
    try {
      table.reset();
    } catch (const Exception&) {
      failed = true;
    }
    if (reading.Reported > 0)
      ++tally.reported;
    else if (failed)
      ++tally.failed;
    else
      ++tally.unnoticed;
  }

  void RunRounds(int rounds, uint32_t seed_base, bool bplus) {
    MakeTable(bplus);
    const std::vector<std::string> targets = DamageTargets();
    ASSERT_GE(targets.size(), 4u);
    std::map<std::string, TTally> tallies;
    // Names each round before it runs, so a crash shows its round.
    const bool verbose = std::getenv("QUENDARIL_DAMAGE_VERBOSE") != nullptr;
    for (int round = FirstRound(); round < rounds; ++round) {
      const std::string& target = targets[static_cast<size_t>(round) % targets.size()];
      std::mt19937 rng(seed_base + static_cast<uint32_t>(round));
      Restore();
      TBytes bytes = pristine_[target];
      const std::string damage = DamageBytes(bytes, rng);
      WriteFile(session_.Dir() + "/" + target, bytes);
      const std::string what = "round " + std::to_string(round) + ", " + target + ": " + damage;
      SCOPED_TRACE(what);
      if (verbose) std::fprintf(stderr, "%s\n", what.c_str());
      Exercise(tallies[target], what);
      if (HasFailure()) break;
    }
    for (const auto& [name, t] : tallies)
      std::printf("%s: refused %d, errors %d, reported %d, unnoticed %d\n", name.c_str(), t.refused, t.failed,
                  t.reported, t.unnoticed);
  }

  testsupport::ScopedFakeSession scoped_;
  TTableSession session_;
  std::unique_ptr<TVazBaseTable> report_;
  std::map<std::string, TBytes> pristine_;
  int16_t first_ = 1;  // the field number of KOD
};

// The damages found by the rounds, kept as fixed inputs.
class DamagedFileCasesTest : public DamagedFilesTest {
 protected:
  void SetUp() override {
    DamagedFilesTest::SetUp();
    MakeTable();
  }

  std::unique_ptr<TVazBaseTable> Open() {
    int16_t r = 0;
    auto table = session_.Open(u"T", kAccessRights | kRightIndex, &r);
    EXPECT_NE(table, nullptr) << r << " " << session_.LastError();
    return table;
  }

  TVazIndexNo IndexNo(TVazBaseTable& table, const std::u16string& name) {
    for (TVazIndexNo i = 0; i < table.IndexCount(); ++i)
      if (table.GetIndexFile(i) != nullptr && table.GetIndexFile(i)->Name() == name) return i;
    ADD_FAILURE() << "no index " << Utf16ToUtf8(name);
    return 0;
  }

  // Where the bytes of `text` (UTF-16 when wide) first lie in a file.
  size_t Find(const std::string& file, const std::string& text, bool wide) {
    std::string pattern;
    for (char c : text) {
      pattern += c;
      if (wide) pattern += '\0';
    }
    const TBytes& bytes = pristine_[file];
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, bytes.end()) << text;
    return static_cast<size_t>(at - bytes.begin());
  }

  void Patch(const std::string& file, size_t at, std::initializer_list<uint8_t> values) {
    TBytes bytes = pristine_[file];
    for (uint8_t v : values) bytes.at(at++) = static_cast<char>(v);
    WriteFile(session_.Dir() + "/" + file, bytes);
  }

  // Walks an index to its end: the number of entries and the result that
  // ended the walk (bounded: a walk that does not end fails).
  std::pair<int32_t, int16_t> Walk(TVazBaseTable& table, TVazIndexNo index_no, bool forward) {
    auto info = std::make_unique<TVazLongIndexInfo>();
    int16_t r = forward ? table.FindFirstIndexInfo(index_no, *info) : table.FindLastIndexInfo(index_no, *info);
    int32_t n = 0;
    for (; r == 0 && n <= 2 * kRows; ++n)
      r = forward ? table.FindNextIndexInfo(index_no, *info) : table.FindPrevIndexInfo(index_no, *info);
    EXPECT_LE(n, 2 * kRows) << "the walk does not end";
    return {n, r};
  }

  // The check's rows for the index `name`: severity and text.
  std::vector<std::pair<int, std::string>> CheckRows(TVazBaseTable& table, const std::string& name) {
    const int32_t before = report_->RecordCount();
    EXPECT_EQ(table.Check(report_.get(), nullptr), 0);
    std::vector<std::pair<int, std::string>> rows;
    std::vector<uint8_t> rec(static_cast<size_t>(report_->RecordSize()));
    for (int32_t r = before + 1; r <= report_->RecordCount(); ++r) {
      EXPECT_EQ(report_->ReadRecord(r, rec.data()), 0);
      std::string object, text;
      uint8_t severity = 0;
      report_->GetAnsiString(rec.data(), 3, object);
      report_->GetUInt8(rec.data(), 4, severity);
      report_->GetAnsiString(rec.data(), 5, text);
      if (object == name) rows.emplace_back(severity, text);
    }
    return rows;
  }
};

TEST_F(DamagedFileCasesTest, ATextLengthBeyondItsColumnReadsAsDamageNotAsACutText) {
  // Record 5's WNEV holds "w-5-abc...z" (29 units) after its null byte;
  // NEV of the same record "nev-35-abc...z" (33 bytes).
  const std::string tail = "-abcdefghijklmnopqrstuvwxyz";
  const size_t wide_at = Find("T.vazt", "w-5" + tail, true);
  const size_t ansi_at = Find("T.vazt", "nev-35" + tail, false);
  for (int16_t field : {int16_t{2}, int16_t{3}}) {
    SCOPED_TRACE(field);
    Restore();
    if (field == 3)
      Patch("T.vazt", wide_at - 2, {0x55, 0x00});
    else
      Patch("T.vazt", ansi_at - 1, {0xFF});
    auto table = Open();
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->ReadRecord(5, rec.data()), 0);
    std::u16string w;
    std::string a;
    for (int form = 0; form < 3; ++form) {
      try {
        if (form == 0) table->GetAsStringW(rec.data(), field, w);
        if (form == 1) table->GetAsStringA(rec.data(), field, a);
        if (form == 2 && field == 3) table->GetWideString(rec.data(), field, w);
        if (form == 2 && field == 2) table->GetAnsiString(rec.data(), field, a);
        ADD_FAILURE() << "form " << form << " read a damaged length";
      } catch (const EVazEngine& e) {
        // Told as a damaged value, not as a damaged table header.
        EXPECT_EQ(e.Code(), 52);
        EXPECT_NE(e.MessageW().find(u"damaged value"), std::u16string::npos) << e.what();
      }
    }
    {
      // An accessor's reads give the error back as their result, naming
      // the record, the table and the field.
      TVazAccessor accessor(table.get(), u"damage");
      ASSERT_EQ(accessor.GotoRecord(5), 0);
      std::string ansi_text;
      std::u16string wide_text;
      EXPECT_EQ(accessor.GetAsString(field, ansi_text), -52);
      EXPECT_EQ(accessor.GetAsString(field, wide_text), -52);
      const std::string message = session_.LastError();
      for (const char* part : {"damaged record 5", "\"T\"", field == 2 ? "\"NEV\"" : "\"WNEV\""})
        EXPECT_NE(message.find(part), std::string::npos) << message;
      ASSERT_EQ(accessor.GotoRecord(6), 0);
      EXPECT_EQ(accessor.GetAsString(field, wide_text), 1);
    }
    // Record 6 is sound.
    ASSERT_EQ(table->ReadRecord(6, rec.data()), 0);
    EXPECT_EQ(table->GetAsStringW(rec.data(), 3, w), 1);
    EXPECT_EQ(w, Utf8ToUtf16("w-6" + tail));
  }
}

TEST_F(DamagedFileCasesTest, DamagedIndexPagesEndWalksAndTheCheckWithTheDamage) {
  const std::string tail = "-abcdefghijklmnopqrstuvwxyz";
  struct TCase {
    const char* what;
    std::string file;
    std::u16string index;
  };
  const TCase cases[] = {
      {"a key part's stored size", "T!ByWnev.vazi", u"ByWnev"},
      {"a page's entry count", "T!ByNev.vazi", u"ByNev"},
      {"a child link that leads back", "T!ByNev.vazi", u"ByNev"},
  };
  int32_t page_size = 0;
  int32_t root = 0;
  {
    auto table = Open();
    ASSERT_NE(table, nullptr);
    TVazIndexFile* index_file = table->GetIndexFile(IndexNo(*table, u"ByNev"));
    ASSERT_EQ(table->OpenIndexFile(IndexNo(*table, u"ByNev")), 0);
    auto* tree = dynamic_cast<TVazBPlusTree*>(index_file->BTree.get());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->Height(), 2);
    page_size = tree->GetPageSize();
    root = tree->RootPage();
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    const std::string name = c.what;
    if (name == "a key part's stored size") {
      // The high byte of a wide key's length: 256 units more.
      Patch(c.file, Find(c.file, "w-5" + tail, true) - 1, {0x01});
    } else if (name == "a page's entry count") {
      const size_t page = Find(c.file, "nev-35" + tail, false) / static_cast<size_t>(page_size);
      Patch(c.file, (page + 1) * static_cast<size_t>(page_size) - 2, {0xFF, 0x0F});
    } else {
      // The root's second child becomes its first: the walk comes back.
      const size_t at = static_cast<size_t>(root) * static_cast<size_t>(page_size);
      const TBytes& bytes = pristine_[c.file];
      const int32_t end_of_first = static_cast<uint8_t>(bytes[at + page_size - 4]) |
                                   static_cast<uint8_t>(bytes[at + page_size - 3]) << 8;
      Patch(c.file, at + static_cast<size_t>(end_of_first) - 4,
            {static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]), static_cast<uint8_t>(bytes[at + 2]),
             static_cast<uint8_t>(bytes[at + 3])});
    }
    auto table = Open();
    ASSERT_NE(table, nullptr);
    const TVazIndexNo index_no = IndexNo(*table, c.index);
    // Both walks end; at least one of them meets the damage and says so.
    const auto forward = Walk(*table, index_no, true);
    const auto backward = Walk(*table, index_no, false);
    EXPECT_TRUE(forward.second < 0 || backward.second < 0) << forward.second << " " << backward.second;
    const auto rows = CheckRows(*table, Utf16ToUtf8(c.index));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().first, 2) << rows.front().second;
  }
}

TEST_F(DamagedFileCasesTest, AMemoHeaderClaimingTheLastBlockNumberThereIsIsReportedAsDamage) {
  // The header's last block, at offset 4: the largest 32-bit number.
  Patch("T.vazm", 4, {0xFF, 0xFF, 0xFF, 0x7F});
  auto table = Open();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsMemoDamaged());
  const auto rows = CheckRows(*table, "Memo");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), (std::pair<int, std::string>{2, "Storage file is corrupt"}));
}

// A run of 20 zeroed bytes in the table header (the column definitions lie
// around 4778) opens, or is refused with an engine error; no other exception
// leaves the open.
TEST_F(DamagedFileCasesTest, AZeroedRunInTheTableHeaderOpensOrIsRefusedWithAnEngineError) {
  for (size_t at = 4700; at < 4900; at += 2) {
    SCOPED_TRACE(at);
    TBytes bytes = pristine_["T.vazt"];
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 20), '\0');
    WriteFile(session_.Dir() + "/T.vazt", bytes);
    int16_t r = 0;
    std::unique_ptr<TVazBaseTable> table;
    EXPECT_NO_THROW(table = session_.Open(u"T", kAccessRights | kRightIndex, &r));
    if (table == nullptr) {
      EXPECT_LT(r, 0);
    }
    table.reset();
    Restore();
  }
}

TEST_F(DamagedFilesTest, RandomDamageToAnyFileIsRefusedOrReportedNeverACrash) {
  RunRounds(DamageRounds(160), 1000, false);
}

TEST_F(DamagedFilesTest, RandomDamageToATableOfTheBPlusDataFileIsRefusedOrReported) {
  RunRounds(DamageRounds(120), 500000, true);
}

}  // namespace
}  // namespace vaz
