// The full-text index file: page 0 as the format prescribes, reopening,
// damaged and missing files, the separator set, column masks, and the merge
// of scanned words into the dictionary and the entries, checked against a
// model of what each record holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/engine/storage/fulltext_fixture.h"

namespace vaz::testing_support {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  // A missing file gives an empty vector, which ExpectBytes then reports as too short.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Low byte first: 73 becomes 0x49, 0x00.
std::vector<uint8_t> Le16(int v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }

void ExpectBytes(const std::vector<uint8_t>& file, size_t at, const std::vector<uint8_t>& expected) {
  // The size check ends this helper before the iterators could run past the end of the file. The
  // calling test goes on.
  ASSERT_GE(file.size(), at + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + expected.size())),
            expected)
      << "at offset " << at;
}

// ---- page 0 ---------------------------------------------------------------------------

TEST_F(FullTextIndexTest, Level6HeaderHoldsColumnsSeparatorsDictionaryAndFlags) {
  // The columns are given out of order on purpose, because the header must keep the list order,
  // which also decides the mask bits.
  NewIndex(6, {3, 1});
  index_->Flush();
  index_->Close();
  const std::vector<uint8_t> file = FileBytes(dir_.File("Cikk!Szoveg.vazf"));
  ExpectBytes(file, 0, {0xAF, 0x37, 0xE5, 0x00, 0x06, 0x00});
  // The tree's 24-byte header lies at 6; the index's fields follow at 30.
  ExpectBytes(file, 30, {0x02, 0x00, 0x03, 0x00, 0x01, 0x00});
  // With two columns, the separator count follows at 36: 32 characters that are always on plus 41
  // that can be configured.
  ExpectBytes(file, 36, Le16(32 + 41));
  std::vector<uint8_t> separators;
  const std::u16string expected_set = u"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
                                      u"\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\u00A0"
                                      u" \u00B0^!?'\"\u00AB\u00BB\u201E\u201C\u201A\u2018\u00A7$%&/\\()[]{}<>=\u00B4`+-*~#,.;:@|";
  ASSERT_EQ(expected_set.size(), 73u);
  for (char16_t c : expected_set) {
    separators.push_back(static_cast<uint8_t>(c & 0xFF));
    separators.push_back(static_cast<uint8_t>(c >> 8));
  }
  ExpectBytes(file, 38, separators);
  // The 73 separators take 146 bytes, which puts the dictionary name at 184. It is stored as a
  // two-byte length and one byte per character. The final two bytes hold the auto-insert flag,
  // which is on by default.
  ExpectBytes(file, 38 + 146, {0x06, 0x00, 'S', 'z', 'o', 't', 'a', 'r', 0x01, 0x00});
}

TEST_F(FullTextIndexTest, LowerLevelsStoreNoSeparatorsAndUseTheShortTreeHeaderBelowLevel4) {
  struct Case {
    int16_t level;
    size_t fields_at;
  };
  // Levels 4 and 5 place the fields at 30 as level 6 does; below level 4 they start ten bytes
  // earlier.
  for (const Case c : {Case{5, 30}, Case{4, 30}, Case{3, 20}, Case{1, 20}}) {
    SCOPED_TRACE(c.level);
    auto index = MakeIndex(c.level, u"L" + Utf8ToUtf16(std::to_string(c.level)) + u".ift");
    index->SetColumns({2});
    index->SetAutoInsert(false);
    index->NewFile();
    index->Flush();
    index->Close();
    const std::vector<uint8_t> file = FileBytes(dir_.File("L" + std::to_string(c.level) + ".ift"));
    ExpectBytes(file, 4, Le16(c.level));
    // One column with number 2, then directly the dictionary name, since these levels store no
    // separator count. The last two bytes are 0 because auto-insert was turned off.
    ExpectBytes(file, c.fields_at, {0x01, 0x00, 0x02, 0x00, 0x06, 0x00, 'S', 'z', 'o', 't', 'a', 'r', 0x00, 0x00});
  }
}

TEST_F(FullTextIndexTest, EntrySizeFollowsLevelAndColumnCount) {
  struct Case {
    int16_t level;
    int16_t columns;
    int32_t size;
  };
  // At level 6 the size changes after 8, 16 and 32 columns, where the column mask needs more
  // bytes. Level 5 keeps 10 bytes even with 40 columns.
  const Case cases[] = {{6, 1, 10}, {6, 8, 10}, {6, 9, 12}, {6, 16, 12}, {6, 17, 14},
                        {6, 32, 14}, {6, 33, 18}, {6, 64, 18}, {5, 3, 10}, {5, 40, 10}, {3, 2, 10}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << ", " << c.columns << " columns");
    // Every case gets its own file name through n, so no case meets the file of another.
    auto index = MakeIndex(c.level, u"E" + Utf8ToUtf16(std::to_string(n++)) + u".vazf");
    TVazColumnNoList columns;
    for (int16_t i = 1; i <= c.columns; ++i) columns.push_back(i);
    index->SetColumns(columns);
    index->NewFile();
    EXPECT_EQ(index->Tree()->KeySize(), c.size);
    EXPECT_EQ(FullTextItemSize(c.level, c.columns), c.size);
    index->Close();
  }
}

TEST_F(FullTextIndexTest, ReopenReadsBackWhatWasWritten) {
  MakeDictionary();
  {
    auto index = MakeIndex(6);
    index->SetColumns({4, 2, 7});
    index->SetSeparators(u" ;x");
    index->SetAutoInsert(false);
    index->SetDictionaryName(u"Kulcsszavak");
    index->NewFile();
    index->Flush();
    index->Close();
    EXPECT_FALSE(index->IsOpen());
  }
  // The level and the dictionary name differ from the stored ones, so the checks below can pass
  // only with values read from the file.
  auto index = MakeIndex(1);  // the level comes from the file
  index->SetDictionaryName(u"");
  index->Open();
  EXPECT_TRUE(index->IsOpen());
  EXPECT_EQ(index->Version(), 6);
  EXPECT_EQ(index->Columns, (TVazColumnNoList{4, 2, 7}));
  EXPECT_EQ(index->Separators(), u" ;x");
  EXPECT_EQ(index->DictionaryName(), u"Kulcsszavak");
  EXPECT_FALSE(index->AutoInsert());
  // No accessor was attached to this index, so it does not know of the wide dictionary made above.
  EXPECT_FALSE(index->WideDictionary());
  EXPECT_TRUE(index->IncludesColumn(7));
  EXPECT_FALSE(index->IncludesColumn(3));
  // Column 7 is third in the list {4, 2, 7}, so its bit is 1 << 2. The mask follows the list
  // position and not the column number.
  EXPECT_EQ(index->CalcColumnMask({7}), 4);
  index->Close();
}

TEST_F(FullTextIndexTest, OpenFailsWithError28ForMissingOrDamagedFiles) {
  auto expect_28 = [&](const std::u16string& file_name) {
    auto index = MakeIndex(6, file_name);
    try {
      index->Open();
      ADD_FAILURE() << "opened " << Utf16ToUtf8(file_name);
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 28);
      EXPECT_NE(e.MessageW().find(file_name), std::u16string::npos);
    }
    EXPECT_FALSE(index->IsOpen());
    // The storage has to be closed as well, so a failed open leaves no file open behind it.
    EXPECT_FALSE(index->Storage()->IsOpen());
  };
  expect_28(u"Nincs.vazf");

  // A column count beyond 64, a level outside 1 to 6, and an index whose
  // tree holds entries of another size.
  struct Damage {
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Offset 30 holds the column count, 4 the level and 36 the separator count. 3000 separators
  // would need 6000 bytes. Nine columns call for 12-byte entries, while the tree was made with
  // 10-byte entries for two columns.
  const Damage damages[] = {{30, Le16(200)}, {30, Le16(0xFFFF)}, {4, Le16(9)}, {36, Le16(3000)}, {30, Le16(9)}};
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(n);
    const std::string name = "Serult" + std::to_string(n++) + ".vazf";
    {
      auto index = MakeIndex(6, Utf8ToUtf16(name));
      index->SetColumns({1, 2});
      index->NewFile();
      index->Flush();
      index->Close();
    }
    std::vector<uint8_t> file = FileBytes(dir_.File(name));
    std::copy(d.bytes.begin(), d.bytes.end(), file.begin() + static_cast<long>(d.at));
    // The temporary stream closes at the end of the statement, so the damaged bytes are in the
    // file before it is opened again.
    std::ofstream(dir_.File(name), std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                           static_cast<std::streamsize>(file.size()));
    expect_28(Utf8ToUtf16(name));
  }
}

TEST_F(FullTextIndexTest, AHeaderLargerThanItsPageIsRefusedAndUndone) {
  auto index = MakeIndex(6, u"Nagy.vazf");
  index->SetColumns({1});
  // Together with the 32 characters that are always on, these separators alone take 2132 * 2 =
  // 4264 bytes.
  index->SetSeparators(std::u16string(2100, u'x'));
  EXPECT_THROW(index->NewFile(), Exception);
  EXPECT_FALSE(index->IsOpen());
  EXPECT_FALSE(index->Storage()->IsOpen());

  // Within the page it is written; a longer dictionary name later is not.
  index->SetSeparators(std::u16string(1900, u'x'));
  index->NewFile();
  // With 1932 separators and one column the header takes 3910 bytes with the name "Szotar" and
  // 4104 with this one, so the limit is crossed by the name alone.
  index->SetDictionaryName(std::u16string(200, u'd'));
  EXPECT_THROW(index->Flush(), Exception);
  index->SetDictionaryName(u"Szotar");
  // The failed Flush leaves the index open, and a shorter name is enough to make the header
  // writable again.
  index->Flush();
  index->Close();
  index->Open();
  EXPECT_EQ(index->Separators(), std::u16string(1900, u'x'));
  index->Close();
}

// ---- columns and separators --------------------------------------------------------------

TEST_F(FullTextIndexTest, ColumnListsAndMasks) {
  auto index = MakeIndex(6);
  index->SetColumns({5, 2, 9});
  // An empty column list stands for no restriction, so all mask bits are set.
  EXPECT_EQ(index->CalcColumnMask({}), -1);
  EXPECT_EQ(index->CalcColumnMask({5}), 1);
  // Column 9 is third in the list and column 2 second, which gives 4 + 2.
  EXPECT_EQ(index->CalcColumnMask({9, 2}), 6);
  // The values lie below, between and above the listed columns, so a search that stops at a
  // neighbour would be noticed.
  for (int16_t c : {-1, 0, 1, 3, 10, 200}) EXPECT_FALSE(index->IncludesColumn(c)) << c;
  for (int16_t c : {2, 5, 9}) EXPECT_TRUE(index->IncludesColumn(c)) << c;

  TVazColumnNoList many;
  for (int16_t i = 1; i <= 64; ++i) many.push_back(i);
  index->SetColumns(many);
  // The 64th column uses bit 63, the sign bit, so its mask is the smallest 64-bit number. There is
  // no bit left for a 65th column.
  EXPECT_EQ(index->CalcColumnMask({64}), std::numeric_limits<int64_t>::min());
  many.push_back(65);
  try {
    index->SetColumns(many);
    ADD_FAILURE() << "65 columns accepted";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 117);
    EXPECT_EQ(e.MessageW(), u"\"Szoveg\" uses a feature that is not supported by tables of this level: Full-text > 64 columns");
  }
  // The refused list must not replace the earlier one.
  EXPECT_EQ(index->ColumnCount(), 64);
}

TEST_F(FullTextIndexTest, SeparatorsKeepTheAlwaysOnCharacters) {
  auto index = MakeIndex(6);
  EXPECT_EQ(index->Separators(), FullTextDefaultUserSeparators());
  index->SetSeparators(u"");
  // Separators returns the configurable part, SeparatorsW the full set. With an empty configurable
  // part the always-on characters remain.
  EXPECT_EQ(index->Separators(), u"");
  EXPECT_EQ(index->SeparatorsW(), FullTextAlwaysOnSeparators());
  index->SetSeparators(u"\t;\u00A0x;");
  EXPECT_EQ(index->Separators(), u";x;");
  EXPECT_TRUE(index->IsSeparatorW(u'\t'));
  // The space belongs to the configurable part and was not in the new set, so it no longer
  // separates words.
  EXPECT_FALSE(index->IsSeparatorW(u' '));

  auto old = MakeIndex(5, u"Regi.ift");
  EXPECT_EQ(old->SeparatorsW(), FullTextFixedSeparators());
  // Without the always-on tab, line feed and carriage return.
  EXPECT_EQ(old->Separators(), u" \u00B0^!\"\u00A7$%&/\\()[]{}=\u00B4`+-~'#,.;:@|");
  try {
    old->SetSeparators(u";");
    ADD_FAILURE() << "separators set below level 6";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 117);
    EXPECT_NE(e.MessageW().find(u"Configurable separators"), std::u16string::npos);
  }
  EXPECT_EQ(old->SeparatorsW(), FullTextFixedSeparators());
}

TEST_F(FullTextIndexTest, DictionaryWithoutKeywordIndexIsRefused) {
  MakeDictionary();
  auto index = MakeIndex(6);
  // Without file 0 the dictionary's FindIndex returns -1, and the index must then refuse the
  // accessor.
  dictionary_->files_.erase(0);
  try {
    index->SetDictionaryAccessor(std::make_unique<TDictionaryAccessor>(dictionary_, 1));
    ADD_FAILURE() << "dictionary without index accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Full-text index needs index on keyword column in dictionary table");
  }
}

// ---- scanning and applying -------------------------------------------------------------------

TEST_F(FullTextIndexTest, RepeatedWordsBecomeOneEntryWithTheirFrequencyAndColumns) {
  NewIndex(6);
  // "alma" occurs three times in column 1 and once in column 2, whatever the case: frequency 4 and
  // mask 1 | 2 = 3. The three dots in a row must not produce empty words.
  Insert(1, {u"alma alma, ALMA", u"körte...alma"});
  // A record made up of separators gets no entry and adds nothing to the dictionary.
  Insert(2, {u" ,.;\t\u00A0 ", u"!?"});
  const TFullTextEntries expected = {{{u"alma", 1}, {4, 3}}, {{u"körte", 1}, {1, 2}}};
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(dictionary_->RecordCount(), 2);
  EXPECT_EQ(dictionary_->write_locks, 0);
}

TEST_F(FullTextIndexTest, LevelsBelow6SplitWordsAtTheirFixedSet) {
  struct Case {
    int16_t level;
    TFullTextEntries entries;
  };
  const Case cases[] = {
      {6, {{{u"b", 1}, {1, 1}}, {{u"igen", 1}, {1, 1}}, {{u"mi", 1}, {1, 1}}, {{u"x", 1}, {1, 1}}, {{u"y", 1}, {1, 1}}}},
      {5, {{{u"mi?igen<b>", 1}, {1, -1}}, {{u"x\u0001y", 1}, {1, -1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // A fresh dictionary per level keeps the words and ids of the earlier level out of the
    // comparison.
    DropDictionary();
    NewIndex(c.level);
    Insert(1, {u"mi?igen<b>\tx\u0001y", u""});
    EXPECT_EQ(Entries(), c.entries);
  }
}

TEST_F(FullTextIndexTest, EntriesCarryTheDictionaryRecordIdsAsWordIds) {
  NewIndex(6);
  Insert(7, {u"egy ketto harom", u""});
  std::vector<uint8_t> item(static_cast<size_t>(index_->ItemSize()));
  ASSERT_EQ(index_->Tree()->FindFirst(item.data(), static_cast<uint16_t>(item.size())), kTreeFound);
  const TVazFulltextIndex::Entry first = index_->DecodeEntry(item.data());
  // Words go into the dictionary in word order, with ids from 101.
  EXPECT_EQ(first.WordId, 101);
  EXPECT_EQ(first.RecordNo, 7);
  EXPECT_EQ(WordOfId(101), u"egy");
  // "harom" comes last in the text but second in the dictionary, so the ids do not follow the
  // order of the text.
  EXPECT_EQ(WordOfId(102), u"harom");
  EXPECT_EQ(WordOfId(103), u"ketto");
}

TEST_F(FullTextIndexTest, UpdatesMoveMaskBitsAndLeaveUntouchedWordsAlone) {
  NewIndex(6);
  Insert(1, {u"piros kek", u"zold"});
  // "piros" moves from column 1 to column 2; "kek" stays; "zold" goes.
  Update(1, {u"piros kek", u"zold"}, {u"kek", u"piros"});
  // For "piros" one occurrence is removed and one added, so the frequency stays 1 while the mask
  // changes from 1 to 2. The count of "zold" drops to 0 and its entry goes.
  const TFullTextEntries expected = {{{u"kek", 1}, {1, 1}}, {{u"piros", 1}, {1, 2}}};
  EXPECT_EQ(Entries(), expected);

  // The same texts again: nothing to rewrite.
  index_->StartScan();
  index_->UpdateStrings(Texts({u"kek", u"piros"}), Texts({u"kek", u"piros"}), 1);
  // Words whose removals and additions cancel out still count as scanned words. ApplyScan empties
  // the buffer even when no entry changes.
  EXPECT_EQ(index_->GetCurrentWordCount(), 2);
  index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(index_->GetCurrentWordCount(), 0);
}

TEST_F(FullTextIndexTest, RemovingTheLastOccurrenceDeletesTheEntry) {
  NewIndex(6);
  Insert(1, {u"nap hold", u""});
  Insert(2, {u"nap", u""});
  Remove(1, {u"nap hold", u""});
  // Removing a word no entry holds leaves no entry of negative frequency.
  Remove(3, {u"csillag nap", u""});
  // Entries are kept per record, so taking "nap" out of record 1 must leave the one of record 2.
  const TFullTextEntries expected = {{{u"nap", 2}, {1, 1}}};
  EXPECT_EQ(Entries(), expected);
}

TEST_F(FullTextIndexTest, FrequencyIsHeldAtTheFieldWidth) {
  NewIndex(6);
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"szo ";
  Insert(1, {text, u""});
  // With two columns an entry has 10 bytes and its frequency stops at 255. Wrapping round would
  // have given 300 - 256 = 44.
  EXPECT_EQ(Entries().at({u"szo", 1}).first, 255);
}

TEST_F(FullTextIndexTest, WideEntriesHoldLargerFrequenciesAndHighMaskBits) {
  TVazColumnNoList columns;
  for (int16_t i = 1; i <= 12; ++i) columns.push_back(i);
  NewIndex(6, columns);
  ASSERT_EQ(index_->ItemSize(), 12);
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"szo ";
  std::vector<std::u16string> texts(12);
  texts[11] = text;
  texts[8] = u"szo";
  Insert(1, texts);
  // The 300 occurrences in column 12 and the one in column 9 add up to 301. The mask is bit 11
  // plus bit 8, 0x800 + 0x100.
  EXPECT_EQ(Entries().at({u"szo", 1}), (std::pair<int32_t, int64_t>{301, 0x900}));
}

TEST_F(FullTextIndexTest, ColumnsOutsideTheIndexAndCharactersOfCodeZeroSplitNoWords) {
  NewIndex(6, {2});
  index_->StartScan();
  // Column 1 is not indexed; a #0 inside binary contents ends a word.
  TVazBlobDataList list = {TVazBlobData{1, {}, u"kimarad"}, TVazBlobData{2, std::string("ab\0cd", 5), u"ab"}};
  index_->InsertStrings(list, 4);
  index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  // The binary and the wide contents of one item are both scanned, so "ab" counts twice. Column 2
  // is the first of the index and gets mask bit 1.
  const TFullTextEntries expected = {{{u"ab", 4}, {2, 1}}, {{u"cd", 4}, {1, 1}}};
  EXPECT_EQ(Entries(), expected);
}

TEST_F(FullTextIndexTest, AnsiDictionaryTakesWideTextsConverted) {
  MakeDictionary(false);
  // NewIndex keeps the ANSI dictionary made just before.
  NewIndex(6);
  EXPECT_FALSE(index_->WideDictionary());
  Insert(1, {u"árvíztűrő tükörfúrógép", u""});
  index_->StartScan();
  // This text arrives in ANSI and the one before in wide characters. Both must lead to the same
  // dictionary word, which then has an entry for each record.
  index_->InsertStrings({TVazBlobData{2, WideToAnsi(u"tükörfúrógép"), {}}}, 2);
  index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  const TFullTextEntries expected = {
      {{u"árvíztűrő", 1}, {1, 1}}, {{u"tükörfúrógép", 1}, {1, 1}}, {{u"tükörfúrógép", 2}, {1, 2}}};
  EXPECT_EQ(Entries(), expected);
}

TEST_F(FullTextIndexTest, WordsFindTheirDictionaryRecordWhateverTheCase) {
  NewIndex(6);
  Insert(1, {u"Budapest", u""});
  Insert(2, {u"BUDAPEST budapest", u""});
  EXPECT_EQ(dictionary_->RecordCount(), 1);
  // The dictionary keeps the spelling it met first, so the entry of record 2 is found under
  // "Budapest" with both its occurrences.
  EXPECT_EQ(Entries().at({u"Budapest", 2}).first, 2);
}

TEST_F(FullTextIndexTest, WithoutAutoInsertUnknownWordsAreSkipped) {
  NewIndex(6);
  Insert(1, {u"ismert", u""});
  index_->SetAutoInsert(false);
  Insert(2, {u"ismert ismeretlen", u""});
  // The unknown word must be neither added to the dictionary nor given an entry, while the known
  // one in the same text is indexed as usual.
  EXPECT_EQ(dictionary_->RecordCount(), 1);
  const TFullTextEntries expected = {{{u"ismert", 1}, {1, 1}}, {{u"ismert", 2}, {1, 1}}};
  EXPECT_EQ(Entries(), expected);
}

TEST_F(FullTextIndexTest, WordsLongerThanTheKeywordColumnAreCutToIt) {
  MakeDictionary(true, 5);
  NewIndex(6);
  Insert(1, {u"hosszuszo hosszu", u""});
  EXPECT_EQ(dictionary_->RecordCount(), 1);
  // Both words are cut to "hossz" and merge into one entry with frequency 2. Without the cut
  // before the lookup they would count as different words.
  EXPECT_EQ(Entries().at({u"hossz", 1}).first, 2);
}

TEST_F(FullTextIndexTest, FailedWriteLockKeepsTheBufferAndTakesNoLock) {
  NewIndex(6);
  index_->StartScan();
  index_->InsertStrings(Texts({u"egy ketto"}), 1);
  dictionary_->write_result = -100;
  try {
    index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
    ADD_FAILURE() << "applied without the write lock";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), kVazInternalErrorCode);
  }
  // The lock is requested before anything is written, so a refusal loses nothing and ApplyScan can
  // be called again with the same two words.
  EXPECT_EQ(index_->GetCurrentWordCount(), 2);
  EXPECT_EQ(dictionary_->RecordCount(), 0);

  // A failing dictionary post ends the lock it took.
  dictionary_->write_result = 0;
  accessor_->post_result = -34;
  EXPECT_THROW(index_->ApplyScan(nullptr, nullptr, 0, 0, 0), EVazEngine);
  // This also covers the refused lock above: a release without a lock would have left the count at
  // -1.
  EXPECT_EQ(dictionary_->write_locks, 0);
  accessor_->post_result = 0;
  // No new scan is started, so the words must have survived both failures.
  index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(FullTextIndexTest, ProgressIsReportedEveryHundredWords) {
  NewIndex(6);
  std::u16string text;
  // The numbers 1000 to 1249 give 250 different words of the same length.
  for (int i = 0; i < 250; ++i) text += u"w" + Utf8ToUtf16(std::to_string(1000 + i)) + u" ";
  index_->StartScan();
  index_->InsertStrings(Texts({text}), 1);
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The lambda captures nothing and gets the list through param.
  auto progress = [](int32_t achieved, int32_t total, void* param) -> int16_t {
    static_cast<std::vector<std::pair<int32_t, int32_t>>*>(param)->emplace_back(achieved, total);
    return 0;
  };
  // The first two numbers bound the range for this step and the third is the total. After 100 of
  // 250 words the report is 1000 + 1000 * 100 / 250 = 1400. Calls come at words 0, 100 and 200,
  // with none at the end.
  index_->ApplyScan(progress, &calls, 1000, 2000, 5000);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1000, 5000}, {1400, 5000}, {1800, 5000}};
  EXPECT_EQ(calls, expected);
}

TEST_F(FullTextIndexTest, EliminateFrequentWordsWithANonNegativeLimitChangesNothing) {
  NewIndex(6);
  index_->StartScan();
  index_->InsertStrings(Texts({u"a a a b"}), 1);
  index_->EliminateFrequentWords(0);
  index_->ApplyScan(nullptr, nullptr, 0, 0, 0);
  // Even "a", with three occurrences, keeps its entry under a limit of 0.
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(FullTextIndexTest, ClearEmptiesEntriesAndClearDictionaryTheWords) {
  NewIndex(6);
  Insert(1, {u"a b", u"c"});
  index_->Clear();
  EXPECT_TRUE(Entries().empty());
  // Clear removes the entries and leaves the words, so the dictionary has to be emptied
  // separately.
  EXPECT_EQ(dictionary_->RecordCount(), 3);
  index_->ClearDictionary();
  EXPECT_EQ(dictionary_->RecordCount(), 0);
  // Both start at -1 so that a check that sets nothing cannot pass as an empty, correct tree.
  int32_t items = -1;
  int32_t wrong = -1;
  index_->CheckTree(items, wrong);
  EXPECT_EQ(items, 0);
  EXPECT_EQ(wrong, 0);
}

// Random record changes over three columns at levels 6 and 5, against a
// model of each record's texts; the file is reopened halfway.
TEST_F(FullTextIndexTest, RandomChangesMatchAModelAcrossAReopen) {
  for (int16_t level : {6, 5}) {
    SCOPED_TRACE(level);
    DropDictionary();
    MakeDictionary();
    index_ = MakeIndex(level, u"Model" + Utf8ToUtf16(std::to_string(level)) + u".vazf");
    index_->SetColumns({1, 2, 3});
    index_->NewFile();
    Attach();
    // A fixed seed per level makes each run repeat the same changes.
    std::mt19937 rng(level * 7919);
    const std::u16string words[] = {u"alfa", u"beta", u"gamma", u"delta", u"epszilon", u"zeta", u"eta"};
    auto random_text = [&] {
      std::u16string text;
      // Between 0 and 4 words, so empty texts and words repeated within a text occur as well.
      const int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) text += words[rng() % 7] + (rng() % 2 ? u" " : u", ");
      return text;
    };
    std::map<int32_t, std::vector<std::u16string>> records;
    for (int step = 0; step < 400; ++step) {
      // With 25 record numbers for 400 steps, the same records are inserted, changed and removed
      // again and again.
      const auto rec_no = static_cast<int32_t>(1 + rng() % 25);
      const std::vector<std::u16string> texts = {random_text(), random_text(), random_text()};
      auto it = records.find(rec_no);
      if (it == records.end()) {
        Insert(rec_no, texts);
        records[rec_no] = texts;
      } else if (rng() % 4 == 0) {
        // The index has to be given exactly the texts it was fed before, or the counts would
        // drift. The map is therefore changed after the index call.
        Remove(rec_no, it->second);
        records.erase(it);
      } else {
        Update(rec_no, it->second, texts);
        it->second = texts;
      }
      if (step == 200) {
        index_->Flush();
        index_->Close();
        index_->Open();
        // The new accessor starts again at id 101, so this relies on the seven words being in the
        // dictionary by now.
        Attach();
      }
    }
    TFullTextEntries model;
    for (const auto& [rec_no, texts] : records) {
      for (size_t c = 0; c < texts.size(); ++c) {
        std::u16string word;
        // The added space ends the last word of the text, which would otherwise not be counted.
        for (char16_t ch : texts[c] + u" ") {
          if (ch == u' ' || ch == u',') {
            if (!word.empty()) {
              // A new model entry starts with frequency 0 and mask 0.
              auto& [frequency, mask] = model[{word, rec_no}];
              ++frequency;
              // Level 6 collects one bit per column, while at level 5 the stored mask is -1 for
              // any column.
              mask |= level >= 6 ? int64_t{1} << c : -1;
            }
            word.clear();
          } else {
            word.push_back(ch);
          }
        }
      }
    }
    EXPECT_EQ(Entries(), model);
    int32_t items = 0;
    int32_t wrong = 0;
    index_->CheckTree(items, wrong);
    // The tree's own count must match too, because a duplicate entry would vanish in the map built
    // by Entries.
    EXPECT_EQ(items, static_cast<int32_t>(model.size()));
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace vaz::testing_support
