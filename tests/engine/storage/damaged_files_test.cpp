// Damaged table files: a small valid table (data file, two indexes, a memo)
// is damaged one file at a time by a seeded generator (bit flips, zeroed
// runs, extreme 32-bit values, truncation). Every round opens the table,
// reads every record, every field and every memo, walks each index both
// ways and runs the consistency check. The engine must refuse with an
// engine error or report the damage: the sanitizer build turns any read
// outside a buffer into a failure, and every walk here is bounded by what
// the file can hold, so an endless one fails too.
//
// The round count is modest for CI; QUENDARIL_DAMAGE_ROUNDS sets another
// (for instance 20000 for a local run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TTableSession;

using TBytes = std::vector<char>;

TBytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// QUENDARIL_DAMAGE_FIRST starts at another round, to repeat one quickly.
int FirstRound() {
  const char* env = std::getenv("QUENDARIL_DAMAGE_FIRST");
  return env != nullptr ? std::max(std::atoi(env), 0) : 0;
}

int RoundCount(int ci_rounds) {
  const char* env = std::getenv("QUENDARIL_DAMAGE_ROUNDS");
  return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : ci_rounds;
}

// The kinds of damage a round does.
enum TDamage { tdBitFlips, tdZeroRun, tdExtreme32, tdTruncate, tdDamageKinds };

// Damages bytes with the round's generator; the description names what was
// done, for the failure message.
std::string Damage(TBytes& bytes, std::mt19937& rng) {
  if (bytes.empty()) return "empty";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Headers and the first pages hold most of what sizes later reads: half
  // of the damage lands in the first 1024 bytes.
  auto where = [&](size_t width) {
    const size_t room = bytes.size() > width ? bytes.size() - width + 1 : 1;
    return pick(2) == 0 ? pick(std::min<size_t>(room, 1024)) : pick(room);
  };
  switch (static_cast<TDamage>(pick(tdDamageKinds))) {
    case tdBitFlips: {
      const size_t n = 1 + pick(8);
      std::string text = "bit flips at";
      for (size_t i = 0; i < n; ++i) {
        const size_t at = where(1);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8)));
        text += " " + std::to_string(at);
      }
      return text;
    }
    case tdZeroRun: {
      const size_t at = where(1);
      const size_t n = std::min(bytes.size() - at, 1 + pick(64));
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, '\0');
      return "zeroed " + std::to_string(n) + " at " + std::to_string(at);
    }
    case tdExtreme32: {
      static constexpr uint32_t kExtremes[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0x7FFF, 0x8000, 0xFFFF, 0x55};
      const uint32_t v = kExtremes[pick(std::size(kExtremes))];
      const size_t at = where(4);
      for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
      return "value " + std::to_string(v) + " at " + std::to_string(at);
    }
    default: {
      const size_t n = pick(bytes.size());
      bytes.resize(n);
      return "truncated to " + std::to_string(n);
    }
  }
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
    report_ = session_.Create(u"CheckResults", 6,
                              {{u"TableName", ctString, 40},
                               {u"ObjectType", ctEnum, 0, 0, u"Meta,Table,Index,Blob"},
                               {u"ObjectName", ctString, 40},
                               {u"Severity", ctByte},
                               {u"Description", ctString, 255}});
    ASSERT_NE(report_, nullptr);
  }

  // Table T: KOD LongInt, NEV String 40, WNEV WideString 40, MEGJ Memo,
  // with the user indexes ByNev (NEV) and ByWnev (WNEV, KOD).
  void MakeTable() {
    auto table = session_.Create(u"T", 6,
                                 {{u"KOD", ctLongInt},
                                  {u"NEV", ctString, 40},
                                  {u"WNEV", ctWideString, 40},
                                  {u"MEGJ", ctMemo}},
                                 {{u"ByNev", u"NEV"}, {u"ByWnev", u"WNEV,KOD"}});
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t k = 1; k <= kRows; ++k) {
      ASSERT_EQ(table->InitRecord(rec.data(), true), 0);
      table->SetInt32(rec.data(), 1, k, false);
      // Keys long enough that each index needs more than one page.
      const std::string tail = "-abcdefghijklmnopqrstuvwxyz";
      table->SetAnsiString(rec.data(), 2, "nev-" + std::to_string(k * 7 % kRows) + tail, false);
      table->SetWideString(rec.data(), 3, Utf8ToUtf16("w-" + std::to_string(k) + tail), false);
      // Short memos, empty ones, and some of several blocks.
      const std::string memo =
          k % 7 != 0 ? std::string() : std::string(static_cast<size_t>(k * 97 % 700), static_cast<char>('a' + k % 26));
      TVazBlobDataList blobs{{4, memo, u""}};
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
    bool failed = false;
    auto step = [&](auto&& body) {
      try {
        if (body() < 0) failed = true;
      } catch (const Exception&) {
        failed = true;
      }
    };
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    // Records: by number, as far as the data file says it holds.
    step([&] {
      const int32_t count = table->RecordCount();
      if (count < 0) return count;
      for (int32_t rec_no = table->GetFirstRecordNo(), n = 0; rec_no > 0; rec_no = table->GetNextRecordNo(rec_no)) {
        if (++n > count + 1) {
          ADD_FAILURE() << what << ": the record walk does not end";
          return -1;
        }
        const int16_t read = table->ReadRecord(rec_no, rec.data());
        if (read < 0) return static_cast<int32_t>(read);
        if (read > 0) continue;  // deleted
        for (int16_t f = 1; f <= table->ColumnCount(); ++f) {
          if (table->GetDataType(f) == ctMemo) continue;  // a block number, read below
          std::u16string w;
          std::string a;
          table->GetAsStringW(rec.data(), f, w);
          table->GetAsStringA(rec.data(), f, a);
        }
        std::string memo;
        const int32_t len = table->TVazRelation::GetMemoLength(rec.data(), 4);
        if (len < 0) return len;
        const int16_t m = table->TVazRelation::ReadMemoString(rec.data(), 4, memo, -1, false);
        if (m < 0) return static_cast<int32_t>(m);
      }
      return 0;
    });
    // Each index, forward and backward, bounded by what the data file holds.
    auto info = std::make_unique<TVazLongIndexInfo>();
    for (TVazIndexNo index_no = 0; index_no < table->IndexCount(); ++index_no) {
      if (table->GetIndexFile(index_no) == nullptr) continue;
      const int32_t bound = std::max(table->RecordCount(), 0) + kRows + 2;
      for (bool forward : {true, false}) {
        step([&] {
          int16_t s = forward ? table->FindFirstIndexInfo(index_no, *info) : table->FindLastIndexInfo(index_no, *info);
          for (int32_t n = 0; s == 0; ++n) {
            if (n > bound) {
              ADD_FAILURE() << what << ": walking index " << int{index_no} << " does not end";
              return -1;
            }
            s = forward ? table->FindNextIndexInfo(index_no, *info) : table->FindPrevIndexInfo(index_no, *info);
          }
          return static_cast<int32_t>(s);
        });
      }
    }
    const int32_t before = report_->RecordCount();
    step([&] { return static_cast<int32_t>(table->Check(report_.get(), nullptr)); });
    const bool reported = report_->RecordCount() > before;
    try {
      table.reset();
    } catch (const Exception&) {
      failed = true;
    }
    if (reported)
      ++tally.reported;
    else if (failed)
      ++tally.failed;
    else
      ++tally.unnoticed;
  }

  void RunRounds(int rounds, uint32_t seed_base) {
    MakeTable();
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
      const std::string damage = Damage(bytes, rng);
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
};

TEST_F(DamagedFilesTest, RandomDamageToAnyFileIsRefusedOrReportedNeverACrash) {
  RunRounds(RoundCount(240), 1000);
}

}  // namespace
}  // namespace vaz
