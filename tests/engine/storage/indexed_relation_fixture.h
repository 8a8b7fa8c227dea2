// An in-memory relation with index files on disk, and the test fixture that
// makes one: records of a wide-string Name column (and an Id column when ids
// are given), index files added by number, and a walk along an index file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_names.h"
#include "tests/engine/storage/relation_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {

// An in-memory relation with index files on disk. With `gaps`, only the
// even record numbers are live: stepping skips the odd ones, as a data file
// does over deleted records.
class TIndexedRelation : public TMemoryRelation {
 public:
  TIndexedRelation(TVazServices* services, bool gaps)
      : TMemoryRelation(services, u"Cikkek", 6), gaps_(gaps) {}

  TVazIndexFile* GetIndexFile(TVazIndexNo index) override {
    auto it = files_.find(index);
    return it == files_.end() ? nullptr : it->second.get();
  }
  int32_t GetCapacity() override { return RecordCount(); }
  int32_t GetFirstRecordNo() override { return gaps_ ? (RecordCount() >= 2 ? 2 : 0) : TMemoryRelation::GetFirstRecordNo(); }
  int32_t GetNextRecordNo(int32_t rec_no) override {
    if (!gaps_) return TMemoryRelation::GetNextRecordNo(rec_no);
    return rec_no + 2 <= RecordCount() ? rec_no + 2 : 0;
  }

  void SetIdIndexes(TVazIndexNo id_index_no, TVazIndexNo inr_index_no) {
    FIdIndexNo = id_index_no;
    FInrIndexNo = inr_index_no;
  }

  int16_t LastIndexNo() const override { return files_.empty() ? -1 : files_.rbegin()->first; }
  TvwFileSystem* GetIndexFileSystem(TVazIndexKind) override { return index_fs_; }
  void RemoveInd(TVazIndexNo index_no) override { files_.erase(index_no); }
  void IndexRemoved(TVazIndexNo index_no) override { removed_.push_back(index_no); }
  // Another session holding the relation open refuses exclusive access.
  int16_t BeginExclusive() override { return exclusive_result_; }
  int16_t NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                   TVazProgressFunc prog_fun) override {
    ++new_index_calls_;
    new_index_names_.emplace_back(index_name);
    // A name answered in advance, as a table whose file or index of that
    // name exists already.
    auto taken = taken_names_.find(std::u16string(index_name));
    if (taken != taken_names_.end()) return RecordError(static_cast<int16_t>(-taken->second), {FormatArg(index_name)});
    const auto index_no = static_cast<TVazIndexNo>(FreeIndexNo());
    std::unique_ptr<TVazSortDef> def(static_cast<TVazSortDef*>(index_def->Clone()));
    add_file_(index_no, std::u16string(index_name), std::move(def));
    const int16_t r = ErzeugeIndexFile(index_no, capacity, prog_fun, false);
    return r < 0 ? r : index_no;
  }

  // The order of the records as the relation keeps them; nil: none offered.
  TVazSortDef* GetNativeSortDef() override { return native_sort_def_.get(); }

  std::map<TVazIndexNo, std::unique_ptr<TVazIndexFile>> files_;
  std::unique_ptr<TVazSortDef> native_sort_def_;
  std::map<std::u16string, int16_t> taken_names_;
  std::vector<std::u16string> new_index_names_;
  TvwFileSystem* index_fs_ = nullptr;
  std::vector<TVazIndexNo> removed_;
  int32_t new_index_calls_ = 0;
  int16_t exclusive_result_ = 0;
  std::function<void(TVazIndexNo, const std::u16string&, std::unique_ptr<TVazSortDef>)> add_file_;

 private:
  bool gaps_;
};

class IndexedRelationTest : public ::testing::Test {
 protected:
  IndexedRelationTest() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  // With ids, a record-id column Id follows Name and record i holds ids[i].
  // With `ansi`, Name is an ANSI text of the engine collation (the names'
  // characters below 256 as its bytes), and a name of one 0 character is
  // stored as null.
  void MakeRelation(bool gaps, const std::vector<std::u16string>& names, const std::vector<int32_t>& ids = {},
                    bool ansi = false) {
    ansi_ = ansi;
    relation_ = std::make_unique<TIndexedRelation>(&services_, gaps);
    relation_->index_fs_ = &fs_;
    relation_->add_file_ = [this](TVazIndexNo index_no, const std::u16string& name, std::unique_ptr<TVazSortDef> def) {
      AddIndexFile(index_no, tikUser, name, name + u".vazi", std::move(def));
    };
    relation_->AddColumn(MakeColumn(u"Name",
                                    ansi ? TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", 6)
                                         : TVazDataType::GetStringType(ctWideString, true, 10, u"", 6),
                                    true));
    if (!ids.empty()) relation_->AddColumn(MakeColumn(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), false));
    ASSERT_EQ(relation_->Open(false), 0);
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    for (size_t i = 0; i < names.size(); ++i) {
      const std::u16string& name = names[i];
      relation_->InitRecord(rec.data(), false);
      if (ansi)
        relation_->SetAnsiString(rec.data(), 1, std::string(name.begin(), name.end()), name == std::u16string(1, 0));
      else
        relation_->SetWideString(rec.data(), 1, name, false);
      if (!ids.empty()) relation_->SetRecordId(rec.data(), ids[i]);
      ASSERT_GT(relation_->AppendRecord(rec.data(), nullptr), 0);
    }
  }

  // Index `index_no` on Name (or specification), of the given kind, in file `file_name`.
  TVazIndexFile* AddIndex(TVazIndexNo index_no, TVazIndexKind kind, const std::u16string& file_name,
                          const char16_t* specification = u"Name") {
    return AddNamedIndex(index_no, kind, u"ByName", file_name, specification);
  }
  TVazIndexFile* AddNamedIndex(TVazIndexNo index_no, TVazIndexKind kind, const std::u16string& name,
                               const std::u16string& file_name, const char16_t* specification = u"Name") {
    std::unique_ptr<TVazSortDef> def;
    EXPECT_EQ(relation_->CalcIndexDefinition(specification, false, def), 0);
    return AddIndexFile(index_no, kind, name, file_name, std::move(def));
  }
  TVazIndexFile* AddIndexFile(TVazIndexNo index_no, TVazIndexKind kind, const std::u16string& name,
                              const std::u16string& file_name, std::unique_ptr<TVazSortDef> def) {
    auto storage = std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr);
    auto file = std::make_unique<TVazIndexFile>(&services_, 6, std::move(storage));
    TVazIndexFile* f = file.get();
    f->SetName(name);
    f->SetFileName(file_name);
    f->SetKind(kind);
    TVazRelation* rel = relation_.get();
    f->SetCompareFunction([rel, f](const void* x, const void* y, const void*, TVglOptions& o, bool& equal) {
      bool unique = true;
      const auto options = TStrCmpOptions::FromByte(static_cast<uint8_t>(o));
      const bool less = rel->IndexLess(x, y, unique, options, *f->IndexDef());
      equal = !less && !rel->IndexLess(y, x, unique, options, *f->IndexDef());
      return less;
    });
    f->SetOnError([this](int16_t code, const FormatArgs& args) { return services_.SetLastError(code, args); });
    EXPECT_EQ(f->SetIndexDefinition(std::move(def)), 0);
    relation_->files_[index_no] = std::move(file);
    return f;
  }

  // Record numbers of the index in key order, with their names.
  std::vector<std::pair<std::u16string, int32_t>> Walk(TVazIndexFile* f) {
    std::vector<std::pair<std::u16string, int32_t>> out;
    std::vector<uint8_t> entry(static_cast<size_t>(f->IndSize()));
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    for (int16_t r = f->Erster_Index(entry.data()); r == 0; r = f->Naechster_Index(entry.data())) {
      int32_t rec_no = 0;
      std::memcpy(&rec_no, entry.data(), sizeof rec_no);
      std::u16string name;
      EXPECT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
      if (ansi_) {
        std::string bytes;
        relation_->GetAnsiString(rec.data(), 1, bytes);
        for (const char c : bytes) name.push_back(static_cast<unsigned char>(c));
      } else {
        relation_->GetWideString(rec.data(), 1, name);
      }
      out.emplace_back(name, rec_no);
    }
    return out;
  }

  // Key bytes of one entry of index `f` (without its record number).
  // The record numbers of the live records in the order of the general
  // comparison of their entries in f (equal keys by record number).
  std::vector<int32_t> GeneralOrder(TVazIndexFile* f) {
    std::vector<std::vector<uint8_t>> entries;
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    for (int32_t rec_no = relation_->GetFirstRecordNo(); rec_no > 0; rec_no = relation_->GetNextRecordNo(rec_no)) {
      EXPECT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
      auto entry = std::make_unique<TVazLongIndexInfo>();
      const int16_t size = relation_->CalcIndexInfo(rec.data(), *f->IndexDef(), rec_no, *entry);
      EXPECT_GT(size, 0);
      const auto* bytes = reinterpret_cast<const uint8_t*>(entry.get());
      entries.emplace_back(bytes, bytes + std::max<int16_t>(size, 0) + 4);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) {
      bool unique = true;
      return relation_->IndexLess(x.data(), y.data(), unique, TStrCmpOptions{}, *f->IndexDef());
    });
    std::vector<int32_t> order;
    for (const auto& entry : entries) order.push_back(RecordNoOf(entry.data()));
    return order;
  }
  // The record numbers of f's entries in its order.
  std::vector<int32_t> WalkRecordNos(TVazIndexFile* f) {
    std::vector<int32_t> out;
    std::vector<uint8_t> entry(static_cast<size_t>(f->IndSize()));
    for (int16_t r = f->Erster_Index(entry.data()); r == 0; r = f->Naechster_Index(entry.data()))
      out.push_back(RecordNoOf(entry.data()));
    return out;
  }
  static int32_t RecordNoOf(const uint8_t* entry) {
    int32_t rec_no = 0;
    std::memcpy(&rec_no, entry, sizeof rec_no);
    return rec_no;
  }

  int32_t KeyBytes(TVazIndexFile* f) {
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    EXPECT_EQ(relation_->ReadRecord(1, rec.data()), 0);
    auto entry = std::make_unique<TVazLongIndexInfo>();
    return relation_->CalcIndexInfo(rec.data(), *f->IndexDef(), 1, *entry);
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
  TVazServices services_{1};
  std::unique_ptr<TIndexedRelation> relation_;
  bool ansi_ = false;
};

// Names of equal length, appended in a shuffled order; with fewer distinct
// names than count, each name is held by several records.
inline std::vector<std::u16string> ShuffledNames(int32_t count, int32_t distinct = 0) {
  if (distinct < 1) distinct = count;
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", (i * 7919) % distinct);
    names.push_back(Utf8ToUtf16(text));
  }
  return names;
}

}  // namespace vaz::testing_support
