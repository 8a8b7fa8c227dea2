// A full-text index on disk with an in-memory dictionary table: the
// dictionary keeps its keyword index file up to date on every append and
// hands out record ids that differ from its record numbers, and a small
// record accessor edits it the way the catalog's accessor does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/btree.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "tests/engine/storage/indexed_relation_fixture.h"

namespace vaz::testing_support {

// Index file 0 must exist before AppendRecord or ClearDat is called, because both use it directly.
// FindIndex copes with its absence.
class TDictionaryRelation : public TIndexedRelation {
 public:
  explicit TDictionaryRelation(TVazServices* services) : TIndexedRelation(services, false) {}

  // Answers 0, the number of the keyword index, when that index covers the wanted definition, and
  // -1 otherwise. Erasing file 0 therefore makes the dictionary look as if it had no keyword
  // index. The find options are ignored.
  TVazSortNo FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions, bool& reverse) override {
    reverse = false;
    TVazIndexFile* file = GetIndexFile(0);
    if (file != nullptr && file->IndexDef() != nullptr && file->IndexDef()->Covers(index_def, false, reverse)) return 0;
    return -1;
  }
  int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) override {
    // The record is stored first because its number goes into the index key. Failures in the index
    // steps are reported as test failures, but the record number is still returned.
    const int32_t rec_no = TMemoryRelation::AppendRecord(rec_buffer, blobs);
    TVazIndexFile* file = GetIndexFile(0);
    auto info = std::make_unique<TVazLongIndexInfo>();
    const int16_t size = CalcIndexInfo(rec_buffer, *file->IndexDef(), rec_no, *info);
    EXPECT_GE(size, 0);
    EXPECT_EQ(file->Add_Index(info.get(), static_cast<uint16_t>(size + 4)), 0);
    return rec_no;
  }
  int32_t ClearDat() override {
    // The index is emptied before the records so that no key is left pointing to a removed record.
    EXPECT_EQ(GetIndexFile(0)->Clear_Index(), 0);
    return TMemoryRelation::ClearDat();
  }
  int16_t BeginWrite(bool) override {
    // A refused lock is not counted, while EndWrite counts down every time. A final count of 0
    // thus shows that locks and releases balance; a release after a refusal would give -1.
    if (write_result == 0) ++write_locks;
    return write_result;
  }
  int16_t EndWrite() override {
    --write_locks;
    return 0;
  }

  // The answer of BeginWrite; a test sets it to a non-zero value to simulate a lock that cannot be
  // had.
  int16_t write_result = 0;
  int32_t write_locks = 0;
};

// Works on the dictionary's records: appends with the next record id,
// reads the current record, no editing.
class TDictionaryAccessor : public IVazAccessor {
 public:
  // The relation is borrowed and must outlive the accessor. A first_id far from 1 makes a mix-up
  // of record ids and record numbers show in the results.
  TDictionaryAccessor(TVazRelation* relation, int32_t first_id)
      : relation_(relation),
        buffer_(static_cast<size_t>(relation->RecordSize())),
        work_(static_cast<size_t>(relation->RecordSize())),
        next_id_(first_id) {}

  TVazRelation* Relation() const override { return relation_; }
  std::u16string GetTag() const override { return u"Dictionary_Accessor"; }
  TVazEditState State() const override { return state_; }
  int16_t Append() override {
    ++appends;
    // The new record is built in work_, so buffer_ keeps the record read or posted before.
    relation_->InitRecord(work_.data(), true);
    state_ = esAppend;
    return 0;
  }
  int16_t Edit() override { return -19; }
  int16_t Post() override {
    if (state_ != esAppend) return -19;
    // The simulated failure comes before anything is stored and leaves the state at esAppend, so
    // no record and no id is used up.
    if (post_result < 0) return post_result;
    // The id has to be set before the record is appended, because the stored bytes are taken from
    // work_. If the append then fails, that id is skipped.
    if (relation_->HasRecordId()) relation_->SetRecordId(work_.data(), next_id_++);
    const int32_t rec_no = relation_->AppendRecord(work_.data(), nullptr);
    if (rec_no < 0) return static_cast<int16_t>(rec_no);
    buffer_ = work_;
    current_ = rec_no;
    state_ = esBrowse;
    return 0;
  }
  int16_t GotoRecord(int32_t rec_no) override {
    // Record numbers -1 and 0 reset the position without reading, and the buffer and state stay as
    // they were.
    if (rec_no == -1 || rec_no == 0) {
      current_ = 0;
      return 0;
    }
    const int16_t r = relation_->ReadRecord(rec_no, buffer_.data());
    if (r < 0) return r;
    current_ = rec_no;
    // A successful read also abandons an append that was not posted, since RecordPtr then points
    // to buffer_ again.
    state_ = esBrowse;
    return 0;
  }
  int16_t GetAsString(int16_t field_no, std::string& s) override {
    return relation_->GetAsStringA(RecordPtr(), field_no, s);
  }
  int16_t GetAsString(int16_t field_no, std::u16string& s) override {
    return relation_->GetAsStringW(RecordPtr(), field_no, s);
  }
  int16_t SetAsStringA(int16_t field_no, std::string_view s, bool undefined) override {
    // The setters write to work_ in any state. A value set while browsing is therefore not seen by
    // the getters, and the next Append initializes work_ again.
    return relation_->SetAsStringA(work_.data(), field_no, undefined, s);
  }
  int16_t SetAsStringW(int16_t field_no, std::u16string_view s, bool undefined) override {
    return relation_->SetAsStringW(work_.data(), field_no, undefined, s);
  }
  int32_t GetRecordId(int32_t& record_id) override { return relation_->GetRecordId(RecordPtr(), record_id); }
  // Decides which record the getters see: the one being appended until it is posted, otherwise the
  // current one.
  const void* RecordPtr() override { return state_ == esBrowse ? buffer_.data() : work_.data(); }

  int32_t appends = 0;
  // A negative value makes Post fail with that code; other values have no effect.
  int16_t post_result = 0;

 private:
  TVazRelation* relation_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> work_;
  int32_t next_id_;
  TVazEditState state_ = esBrowse;
  int32_t current_ = 0;
};

// One entry of the file: (word, record) -> (frequency, mask).
using TFullTextEntries = std::map<std::pair<std::u16string, int32_t>, std::pair<int32_t, int64_t>>;

class FullTextIndexTest : public IndexedRelationTest {
 protected:
  ~FullTextIndexTest() override { index_.reset(); }

  // The dictionary: a keyword column Word (wide or ANSI, `length`
  // characters) with an index, and with `ids` a record-id column whose
  // values start at 101.
  void MakeDictionary(bool wide = true, int16_t length = 20, bool ids = true) {
    auto dictionary = std::make_unique<TDictionaryRelation>(&services_);
    // Ownership goes to relation_ in the base fixture, while dictionary_ keeps the concrete type
    // for the test hooks.
    dictionary_ = dictionary.get();
    relation_ = std::move(dictionary);
    const int16_t type = wide ? ctWideString : ctString;
    // Word has to be column 1, because WordOfId reads the keyword from there.
    dictionary_->AddColumn(MakeColumn(u"Word", TVazDataType::GetStringType(type, true, length, u"", 6), true));
    if (ids) dictionary_->AddColumn(MakeColumn(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), false));
    ASSERT_EQ(dictionary_->Open(false), 0);
    TVazIndexFile* file = AddNamedIndex(0, tikUser, u"ByWord", u"Szotar!ByWord.vazi", u"Word");
    ASSERT_EQ(file->NewStorage(6, 4096), 0);
  }
  // Frees the index and the dictionary.
  void DropDictionary() {
    // The index goes first because it owns the accessor, which holds a plain pointer to the
    // dictionary. Clearing dictionary_ makes the next NewIndex build a new one.
    index_.reset();
    relation_.reset();
    dictionary_ = nullptr;
  }

  std::unique_ptr<TVazFulltextIndex> MakeIndex(int16_t level, const std::u16string& file_name = u"Cikk!Szoveg.vazf") {
    // The file is neither created nor opened here. The caller sets the columns and calls NewFile,
    // or calls Open, which takes the level from the file instead.
    auto index = std::make_unique<TVazFulltextIndex>(u"Szoveg", std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr),
                                                     level);
    index->SetFileName(file_name);
    index->SetDictionaryName(u"Szotar");
    return index;
  }

  // A new open index of `level` over `columns`, attached to the dictionary.
  void NewIndex(int16_t level, const TVazColumnNoList& columns = {1, 2}) {
    // A test that needs other dictionary settings calls MakeDictionary first, and that dictionary
    // is kept.
    if (!dictionary_) MakeDictionary();
    index_ = MakeIndex(level);
    // The columns must be set before NewFile, because the header and the entry size depend on
    // them.
    index_->SetColumns(columns);
    index_->NewFile();
    Attach();
  }
  void Attach() {
    // Ids restart at 101 with each new accessor. After attaching again to a filled dictionary, a
    // further new word would get an id already in use, and WordOfId returns the first match.
    auto accessor = std::make_unique<TDictionaryAccessor>(dictionary_, 101);
    accessor_ = accessor.get();
    index_->SetDictionaryAccessor(std::move(accessor));
  }

  // Indexes a record whose columns hold the given wide texts (column i + 1
  // gets texts[i]).
  static TVazBlobDataList Texts(const std::vector<std::u16string>& texts) {
    TVazBlobDataList list;
    // An empty text still gets its list item, so the later texts keep their column numbers.
    for (size_t i = 0; i < texts.size(); ++i) list.push_back(TVazBlobData{static_cast<int32_t>(i + 1), {}, texts[i]});
    return list;
  }
  void Insert(int32_t rec_no, const std::vector<std::u16string>& texts) {
    // A change takes three steps: StartScan, one call that collects words in memory, and
    // ApplyScan, which writes them to the dictionary and the tree.
    index_->StartScan();
    index_->InsertStrings(Texts(texts), rec_no);
    index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  }
  void Update(int32_t rec_no, const std::vector<std::u16string>& before, const std::vector<std::u16string>& after) {
    index_->StartScan();
    // The old texts have to be supplied because the entries hold word ids, counts and masks but no
    // text.
    index_->UpdateStrings(Texts(before), Texts(after), rec_no);
    index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  }
  void Remove(int32_t rec_no, const std::vector<std::u16string>& texts) {
    index_->StartScan();
    index_->RemoveStrings(Texts(texts), rec_no);
    index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  }

  // The keyword of the dictionary record whose record id is `word_id`.
  std::u16string WordOfId(int32_t word_id) {
    std::vector<uint8_t> rec(static_cast<size_t>(dictionary_->RecordSize()));
    for (int32_t r = 1; r <= dictionary_->RecordCount(); ++r) {
      EXPECT_EQ(dictionary_->ReadRecord(r, rec.data()), 0);
      int32_t id = 0;
      // A dictionary without an id column is covered too: its record number then serves as the
      // word id.
      if (dictionary_->GetRecordId(rec.data(), id) < 0) id = r;
      if (id == word_id) {
        std::u16string word;
        dictionary_->GetAsStringW(rec.data(), 1, word);
        return word;
      }
    }
    ADD_FAILURE() << "no dictionary word has id " << word_id;
    return {};
  }

  // Every entry of the file, by word.
  TFullTextEntries Entries() {
    TFullTextEntries out;
    const int32_t size = index_->ItemSize();
    std::vector<uint8_t> item(static_cast<size_t>(size));
    std::vector<uint8_t> next(static_cast<size_t>(size));
    int16_t r = index_->Tree()->FindFirst(item.data(), static_cast<uint16_t>(size));
    while (r == kTreeFound) {
      const TVazFulltextIndex::Entry e = index_->DecodeEntry(item.data());
      // Two entries for the same word and record would overwrite each other in the map, so a
      // duplicate does not show here. The count from CheckTree reveals it.
      out[{WordOfId(e.WordId), e.RecordNo}] = {e.Frequency, e.Mask};
      r = index_->Tree()->FindNext(item.data(), next.data(), static_cast<uint16_t>(size));
      // The entry just found becomes the starting point of the next step, and the old buffer is
      // reused for the result.
      std::swap(item, next);
    }
    return out;
  }

  TDictionaryRelation* dictionary_ = nullptr;  // owned as relation_
  std::unique_ptr<TVazFulltextIndex> index_;
  // Owned by index_, and valid from Attach until index_ is released or gets another accessor.
  TDictionaryAccessor* accessor_ = nullptr;
};

}  // namespace vaz::testing_support
