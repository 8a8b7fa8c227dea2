// The bulk recalculation.
#include "app/windows/stored/bulk_recalc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "app/calc/calculation_rules.h"
#include "app/data/quiet_controls.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/stored/stored_texts.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/storage/relation.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = calculation_texts;
namespace st = stored_texts;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

namespace {

// Edits the current row, lets write fill it and posts it; a failure cancels
// the edit before it goes on.
template <typename Write>
void Rewrite(TVazTable& table, Write&& write) {
  table.Edit();
  try {
    write(table);
    table.Post();
  } catch (...) {
    if (IsEditing(table)) table.Cancel();
    throw;
  }
}

// Clears the running flag however the run ends.
class TRunning {
 public:
  explicit TRunning(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRunning() { flag_ = false; }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// The calculations' controls, disabled while a written calculation's line
// tables wait for the run to move on; enabled again however the step ends.
class TBulkRecalculation::THeldLines {
 public:
  explicit THeldLines(TVazTable& calculations) : calculations_(calculations) {}
  // Leaving by an error: the error goes on, whatever the line tables meet
  // on following.
  ~THeldLines() {
    try {
      Release();
    } catch (...) {
    }
  }
  THeldLines(const THeldLines&) = delete;
  THeldLines& operator=(const THeldLines&) = delete;
  void Hold() {
    if (held_) return;
    calculations_.DisableControls();
    held_ = true;
  }
  // The line tables follow the calculation where it stands now.
  void Release() {
    if (!held_) return;
    held_ = false;
    calculations_.EnableControls();
  }

 private:
  TVazTable& calculations_;
  bool held_ = false;
};

namespace {

// Whether a percent line holding the percent text percent holds just what
// taking the percentage text writes: no unit, a unit amount and a value of
// 0 (not empty), and the text.
bool HoldsPercent(plat::dataset::TField& unit, const std::string& percent, plat::dataset::TField& unit_amount,
                  plat::dataset::TField& value, const std::string& text) {
  return percent == text && unit.AsString().empty() && !unit_amount.IsNull() && unit_amount.AsFloat() == 0 &&
         !value.IsNull() && value.AsFloat() == 0;
}

// Puts the lines on their first row. A line table has just followed its
// calculation there (at its beginning, nothing moved since): it is not
// read again.
void ToFirstLine(TVazTable& lines) {
  if (!lines.Bof()) lines.First();
}

constexpr const char* kStoredFields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA"};
constexpr const char* kTierFields[] = {"ARB", "ARC"};

// The relation of the table a component shows, if it has one.
vaz::TVazRelation* RelationOf(const TVazTable& table) {
  const vaz::TVazCursor* cursor = vaz::GetTableCursor(table.Handle());
  return cursor != nullptr ? cursor->Relation() : nullptr;
}

}  // namespace

// The search of a master by key, with what each key found kept for as long
// as the master's records stay as they were when it was searched: the many
// lines that name one material take what its search found without searching
// again. A change of the records anywhere (in this process, or in another
// once the table's lock went down) forgets everything kept, so a line finds
// what a search would find at that moment. While the table's records stamp
// holds nothing is asked; once it moved, the records version (taken under a
// lock of the table's) tells whether anything changed.
class TBulkRecalculation::TMasterSearch {
 public:
  // What a search found: the row's unit, price or amount, and for an income
  // component its percentage as the line takes it.
  struct TRow {
    bool Found = false;
    std::string Unit;
    double Value = 0;
    std::string Percent;
  };

  // read takes what the lines need from the row a search found.
  TMasterSearch(TVazTable& table, const char* index, std::u16string_view caption,
                std::function<void(TRow&)> read)
      : table_(table), index_(index), caption_(caption), read_(std::move(read)) {}

  // What the search of key finds; nullptr where it finds nothing or fails
  // (a failure is reported as the search reports it, and never kept).
  const TRow* Find(const std::string& key) {
    vaz::TVazRelation* relation = RelationOf(table_);
    // The stamp is taken before the version and the version before any
    // search: a change after either moves it.
    const uint64_t stamp = relation != nullptr ? relation->RecordsStamp() : 0;
    if (stamp == 0 || stamp != stamp_) {
      const int64_t version = stamp != 0 ? relation->RecordsVersion() : 0;
      if (version <= 0 || version != version_) Forget();
      version_ = version > 0 ? version : 0;
      stamp_ = version > 0 ? stamp : 0;
    }
    if (stamp_ == 0) return SearchUnkept(key);
    const uint32_t hash = KeyHash(key);
    TEntry* entry = kept_.Find(key, hash);
    if (entry != nullptr) {
      kept_taken_ = true;
    } else {
      TRow row;
      const std::optional<bool> found = Search(key, true);
      if (!found) return Failed(key);
      row.Found = *found;
      if (row.Found) read_(row);
      entry = &kept_.Add(key, hash, std::move(row));
    }
    last_ = entry;
    if (!entry->Row.Found) return nullptr;
    last_found_ = entry;
    return &entry->Row;
  }

  // Leaves the master where searching for every line would have left it:
  // the last search that found a row and the searches after it that found
  // none are made again.
  void LeaveAsSearched() {
    if (!kept_taken_) return;
    const std::string no_key;
    const std::string& last_found = last_found_ != nullptr ? last_found_->Key : no_key;
    const std::string& last_key = last_ != nullptr ? last_->Key : no_key;
    if (!last_found.empty()) Search(last_found, false);
    if (last_key != last_found) Search(last_key, false);
  }

 private:
  // A key with what its search found.
  struct TEntry {
    std::string Key;
    TRow Row;
  };

  // The hash of a key: its bytes taken eight at a time and mixed by
  // multiplication (the keys are short: a word or two).
  static uint32_t KeyHash(std::string_view key) {
    uint64_t hash = key.size() * 0x9E3779B97F4A7C15ULL;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= key.size(); at += sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, key.data() + at, sizeof word);
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
      hash ^= hash >> 31;
    }
    // The last up to seven bytes: four from each end of them (the two may
    // overlap), or the first, middle and last of three or fewer.
    const char* tail = key.data() + at;
    const size_t left = key.size() - at;
    uint64_t rest = 0;
    if (left >= 4) {
      uint32_t first = 0;
      uint32_t last = 0;
      std::memcpy(&first, tail, sizeof first);
      std::memcpy(&last, tail + left - 4, sizeof last);
      rest = first | (static_cast<uint64_t>(last) << 32);
    } else if (left > 0) {
      rest = static_cast<uint64_t>(static_cast<unsigned char>(tail[0])) |
             static_cast<uint64_t>(static_cast<unsigned char>(tail[left / 2])) << 8 |
             static_cast<uint64_t>(static_cast<unsigned char>(tail[left - 1])) << 16;
    }
    // The last steps spread every byte over the low bits, which choose the
    // slot.
    hash = (hash ^ rest) * 0x94D049BB133111EBULL;
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }

  // What each key found, by key. The lines name their masters in no
  // order, so a look-up must not chase linked nodes (a cache miss at each
  // link): a table of slots small enough to stay in the cache leads to the
  // entries, which stay where they were put until cleared.
  class TKept {
   public:
    TEntry* Find(std::string_view key, uint32_t hash) {
      if (slots_.empty()) return nullptr;
      const size_t mask = slots_.size() - 1;
      for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = slots_[at];
        if (slot.Entry == 0) return nullptr;
        if (slot.Hash == hash) {
          TEntry& entry = entries_[slot.Entry - 1];
          if (entry.Key == key) return &entry;
        }
      }
    }
    // Keeps row as what key found (a key not kept yet).
    TEntry& Add(const std::string& key, uint32_t hash, TRow row) {
      // At most half the slots are taken: a miss ends soon.
      if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
      entries_.push_back(TEntry{key, std::move(row)});
      Place(hash, static_cast<uint32_t>(entries_.size()));
      return entries_.back();
    }
    void Clear() {
      slots_.clear();
      entries_.clear();
    }

   private:
    struct TSlot {
      uint32_t Hash = 0;   // the key's hash
      uint32_t Entry = 0;  // 0: free; else the entry's place in entries_, plus 1
    };
    void Place(uint32_t hash, uint32_t entry) {
      const size_t mask = slots_.size() - 1;
      size_t at = hash & mask;
      while (slots_[at].Entry != 0) at = (at + 1) & mask;
      slots_[at] = TSlot{hash, entry};
    }
    void Grow() {
      const std::vector<TSlot> old = std::move(slots_);
      slots_.assign(std::max<size_t>(64, old.size() * 2), TSlot{});
      for (const TSlot& slot : old)
        if (slot.Entry != 0) Place(slot.Hash, slot.Entry);
    }
    std::vector<TSlot> slots_;      // a power of two of them
    std::deque<TEntry> entries_;  // an entry keeps its place as others are added
  };

  // Forgets what was kept; the keys of the last searches stay known.
  void Forget() {
    Park(last_, parked_last_);
    Park(last_found_, parked_found_);
    kept_.Clear();
  }
  static void Park(const TEntry*& entry, TEntry& parked) {
    if (entry == nullptr || entry == &parked) return;
    parked.Key = entry->Key;
    entry = &parked;
  }

  // A search whose outcome is not kept.
  const TRow* SearchUnkept(const std::string& key) {
    const std::optional<bool> found = Search(key, true);
    if (!found) return Failed(key);
    parked_last_.Key = key;
    last_ = &parked_last_;
    if (!*found) return nullptr;
    TRow row;
    row.Found = true;
    read_(row);
    parked_found_.Key = key;
    parked_found_.Row = std::move(row);
    last_found_ = &parked_found_;
    return &parked_found_.Row;
  }
  // A failed search counts as the last one made.
  const TRow* Failed(const std::string& key) {
    parked_last_.Key = key;
    last_ = &parked_last_;
    return nullptr;
  }

  // Whether the search of key found a row; nothing when it failed
  // (reported when report).
  std::optional<bool> Search(const std::string& key, bool report) {
    const std::optional<bool> found = TryFindKey(table_, index_, key);
    if (!found && report) Say(tx::kSearchError, caption_);
    return found;
  }

  TVazTable& table_;
  const char* index_;
  std::u16string_view caption_;
  std::function<void(TRow&)> read_;
  uint64_t stamp_ = 0;
  int64_t version_ = 0;
  TKept kept_;
  // The last search and the last that found a row: a kept entry, or one of
  // the parked ones when it was not kept (or has been forgotten since).
  const TEntry* last_ = nullptr;
  const TEntry* last_found_ = nullptr;
  TEntry parked_last_;
  TEntry parked_found_;
  // Whether a line took what was kept instead of a search.
  bool kept_taken_ = false;
};

using plat::dataset::TField;

// A material or other-cost line table with the master its lines name.
struct TBulkRecalculation::TCostFields {
  TCostFields(TVazTable& lines, TVazTable& master, const char* key, const char* index, std::u16string_view caption)
      : Lines(lines),
        Key(lines.FieldByName(key)),
        Unit(lines.FieldByName("K_MEEGYS")),
        UnitPrice(lines.FieldByName("K_EGYSAR")),
        Quantity(lines.FieldByName("K_FH_MENNY")),
        Value(lines.FieldByName("K_FH_ERT")),
        MasterUnit(master.FieldByName("MEEGYS")),
        MasterPrice(master.FieldByName("EGYSAR")),
        Search(master, index, caption, [this](TMasterSearch::TRow& row) {
          row.Unit = MasterUnit->AsString();
          row.Value = MasterPrice->AsFloat();
        }) {}
  TCostFields(const TCostFields&) = delete;
  TCostFields& operator=(const TCostFields&) = delete;
  TVazTable& Lines;
  TField* Key;
  TField* Unit;
  TField* UnitPrice;
  TField* Quantity;
  TField* Value;
  TField* MasterUnit;
  TField* MasterPrice;
  TMasterSearch Search;
};

struct TBulkRecalculation::TFields {
  explicit TFields(TDataModule2& dm)
      : Materials(*dm.tbl_Kalk_Anyag_Alk, *dm.tbl_Anyag_Alk, "K_CIKKSZ", "CIKKSZ", st::kMaterialSearch),
        OtherCosts(*dm.tbl_Kalk_E_Onk, *dm.tbl_E_Onkolts, "K_AZON", "AZON", st::kOtherCostSearch) {
    TVazTable& calculation = *dm.tbl_Kalk;
    for (size_t i = 0; i < Stored.size(); ++i) Stored[i] = calculation.FieldByName(kStoredFields[i]);
    for (size_t i = 0; i < Tiers.size(); ++i) Tiers[i] = calculation.FieldByName(kTierFields[i]);
    TVazTable& products = *dm.tbl_T_Termek;
    for (size_t i = 0; i < ProductPrices.size(); ++i)
      ProductPrices[i] = products.FieldByName(i == 0 ? "ARA" : kTierFields[i - 1]);
  }
  TCostFields Materials;
  TCostFields OtherCosts;
  std::array<TField*, 5> Stored{};
  // Prices 2 and 3 as the calculation stores them.
  std::array<TField*, 2> Tiers{};
  std::array<TField*, 3> ProductPrices{};
  TField* Date = DataModule2->tbl_Kalk->FieldByName("KALKDAT");
  TField* Number = DataModule2->tbl_Kalk->FieldByName("TCIKKSZ");
  TField* ProductDate = DataModule2->tbl_T_Termek->FieldByName("KALKDAT");
  // The income lines and their master.
  TVazTable& Incomes = *DataModule2->tbl_Kalk_Jov_ossz;
  TField* IncomeKey = Incomes.FieldByName("K_AZON");
  TField* IncomeUnit = Incomes.FieldByName("K_MEEGYS");
  TField* IncomeUnitAmount = Incomes.FieldByName("K_EGYSOSSZ");
  TField* IncomePercent = Incomes.FieldByName("K_ONKSZAZ");
  TField* IncomeValue = Incomes.FieldByName("K_FH_OSSZ");
  TField* MasterIncomeUnit = DataModule2->tbl_Jov_ossz->FieldByName("MEEGYS");
  TField* MasterAmount = DataModule2->tbl_Jov_ossz->FieldByName("OSSZEG");
  TField* MasterPercent = DataModule2->tbl_Jov_ossz->FieldByName("ONKSZAZ");
  TMasterSearch IncomeSearch{*DataModule2->tbl_Jov_ossz, "AZON", st::kIncomeSearch, [this](TMasterSearch::TRow& row) {
                               row.Unit = MasterIncomeUnit->AsString();
                               row.Value = MasterAmount->AsFloat();
                               row.Percent = MasterPercent->IsNull() ? std::string()
                                                                     : std::to_string(MasterPercent->AsInteger());
                             }};
};

TBulkRecalculation::TBulkRecalculation(std::function<std::u16string()> today) : today_(std::move(today)) {}

bool TBulkRecalculation::Run(const std::function<void(const TBulkProgress&)>& step) {
  if (running_) return false;
  TRunning running(running_);
  TDataModule2& dm = *DataModule2;
  TVazTable& calculations = *dm.tbl_Kalk;
  calculations.Refresh();
  progress_ = TBulkProgress{};
  // The count of a filtered table of many rows is not known to the table:
  // the calculations are counted by walking them.
  progress_.Count = VisibleRecordCount(calculations);
  if (OnStart) OnStart(progress_);
  for (TVazTable* lines : {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz}) lines->Refresh();
  TLinesFollowAlone follow(calculations, *dm.dsr_Kalk,
                           {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz});
  TSourcesAside aside{dm.dsr_Kalk_Anyag_Alk, dm.dsr_Kalk_E_Onk, dm.dsr_Kalk_Jov_ossz, dm.dsr_Anyag_Alk,
                      dm.dsr_E_Onkolts,      dm.dsr_Jov_ossz,   dm.dsr_T_Termek};
  TQuietControls quiet{dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz,
                       dm.tbl_Anyag_Alk,      dm.tbl_E_Onkolts, dm.tbl_Jov_ossz,
                       dm.tbl_T_Termek};
  // The masters and the products are searched among all their rows for the
  // whole run; the user's filters come back at its end.
  TFilterPause materials(*dm.tbl_Anyag_Alk);
  TFilterPause other_costs(*dm.tbl_E_Onkolts);
  TFilterPause income(*dm.tbl_Jov_ossz);
  TFilterPause products(*dm.tbl_T_Termek);
  dm.tbl_Anyag_Alk->SetIndexName("CIKKSZ");
  dm.tbl_E_Onkolts->SetIndexName("AZON");
  dm.tbl_Jov_ossz->SetIndexName("AZON");
  dm.tbl_T_Termek->SetIndexName("CIKKSZ");
  TFields fields(dm);
  fields_ = &fields;
  struct TForget {
    TFields*& Fields;
    ~TForget() { Fields = nullptr; }
  } forget{fields_};
  for (calculations.First(); !calculations.Eof();) {
    // A calculation written keeps its line tables where they are until the
    // run has moved on: they follow it once, to the next calculation,
    // instead of to the one written first and then to the next.
    THeldLines held(calculations);
    if (!Recalculate(held)) ++progress_.Errors;
    calculations.Next();
    held.Release();
    ++progress_.Processed;
    progress_.Percent = std::min(100, ProgressPercent(progress_.Processed, std::max(progress_.Count, 1LL)));
    if (step) step(progress_);
  }
  for (TMasterSearch* search : {&fields.Materials.Search, &fields.OtherCosts.Search, &fields.IncomeSearch})
    search->LeaveAsSearched();
  return true;
}

double TBulkRecalculation::MaterialOrCostLines(TCostFields& f) {
  TVazTable& lines = f.Lines;
  double total = 0;
  for (ToFirstLine(lines); !lines.Eof(); lines.Next()) {
    if (const TMasterSearch::TRow* master = f.Search.Find(f.Key->AsString())) {
      const double price = master->Value;
      if (price != f.UnitPrice->AsFloat()) {
        Rewrite(lines, [&](TVazTable&) {
          f.Unit->SetAsString(master->Unit);
          f.UnitPrice->SetAsFloat(price);
          f.Value->SetAsFloat(BulkLineValue(f.Quantity->AsFloat(), price));
        });
      }
    }
    total = AddToDoubleTotal(total, f.Value->AsFloat());
  }
  return total;
}

bool TBulkRecalculation::IncomeLines(double S, double& J) {
  TFields& f = *fields_;
  TVazTable& lines = f.Incomes;
  for (ToFirstLine(lines); !lines.Eof(); lines.Next()) {
    // The percent text the line holds; read again after the line is written.
    std::string percent = f.IncomePercent->AsString();
    if (const TMasterSearch::TRow* master = f.IncomeSearch.Find(f.IncomeKey->AsString())) {
      if (!percent.empty()) {
        const std::string& text = master->Percent;
        // The line takes the percentage on every run; one that holds it
        // already is not written again.
        if (!HoldsPercent(*f.IncomeUnit, percent, *f.IncomeUnitAmount, *f.IncomeValue, text)) {
          Rewrite(lines, [&](TVazTable&) {
            f.IncomeUnit->SetAsString("");
            f.IncomeUnitAmount->SetAsFloat(0);
            f.IncomePercent->SetAsString(text);
            f.IncomeValue->SetAsFloat(0);
          });
          percent = f.IncomePercent->AsString();
        }
      } else {
        const double amount = master->Value;
        const double unit_amount = f.IncomeUnitAmount->AsFloat();
        // A line without a unit amount gives no quantity: it keeps what it
        // holds.
        const std::optional<double> value = BulkIncomeAmount(amount, f.IncomeValue->AsFloat(), unit_amount);
        if (value && amount != unit_amount) {
          Rewrite(lines, [&](TVazTable&) {
            f.IncomeUnit->SetAsString(master->Unit);
            f.IncomeUnitAmount->SetAsFloat(amount);
            f.IncomePercent->SetAsString("");
            f.IncomeValue->SetAsFloat(*value);
          });
          percent = f.IncomePercent->AsString();
        }
      }
    }
    const TIncomeLineRow row{Utf8ToUtf16(percent), f.IncomeValue->AsFloat()};
    if (const std::optional<TCalcRefusal> refusal = AddIncomeLine(S, J, row)) {
      Say(refusal->Message, refusal->Caption);
      return false;
    }
  }
  return true;
}

void TBulkRecalculation::UpdateProduct() {
  const TFields& f = *fields_;
  TVazTable& products = *DataModule2->tbl_T_Termek;
  if (!FindKeyOrReport(products, "CIKKSZ", f.Number->AsString(), tx::kProductStoreSearchCaption)) return;
  Rewrite(products, [&](TVazTable&) {
    f.ProductDate->SetAsString(f.Date->AsString());
    for (size_t i = 0; i < f.ProductPrices.size(); ++i)
      f.ProductPrices[i]->SetAsFloat((i == 0 ? f.Stored[4] : f.Tiers[i - 1])->AsFloat());
  });
}

bool TBulkRecalculation::Recalculate(THeldLines& held) {
  TFields& f = *fields_;
  TVazTable& calculation = *DataModule2->tbl_Kalk;
  std::array<double, 5> old{};
  for (size_t i = 0; i < old.size(); ++i) old[i] = f.Stored[i]->AsFloat();

  const double A = MaterialOrCostLines(f.Materials);
  const double E = MaterialOrCostLines(f.OtherCosts);
  const double S = AddToDoubleTotal(A, E);
  double J = 0;
  if (!IncomeLines(S, J)) return false;

  TCalculationTotals totals;
  totals.A = A;
  totals.E = E;
  totals.S = S;
  totals.J = J;
  const TStoredTotals now = StoredTotalsOf(totals);
  const std::array<double, 5> values = {now.OANYAGALK, now.OEGYEBK, now.OSSZKOLTS, now.OJOVOSSZ, now.ARA};
  // A calculation left as it is changes none of the sums.
  if (values == old) return true;
  // The line tables do not follow the calculation on its edit and its
  // post: they have been read, and follow it when the run moves on.
  held.Hold();
  Rewrite(calculation, [&](TVazTable&) {
    // Prices 2 and 3 (and the rule texts beside them) stay as stored: they
    // may have been typed over, and a price typed is never derived again.
    for (size_t i = 0; i < values.size(); ++i) f.Stored[i]->SetAsFloat(values[i]);
    f.Date->SetAsString(Utf16ToUtf8(today_()));
    UpdateProduct();
  });
  for (size_t i = 0; i < old.size(); ++i) progress_.Sums[i] = AddChange(progress_.Sums[i], old[i], f.Stored[i]->AsFloat());
  return true;
}

}  // namespace app
