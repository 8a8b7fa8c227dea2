// The full-text scanner of tables of levels 1 to 3: the word scanner with
// its HTML states and stop words, the AVL word tree against a model, the
// stop-word file, and builds of real keyword and relation tables that are
// then searched with every operator, in the counting and the plain keyword
// layout, in fast mode, with a reread keyword table, with the write-out
// split into many batches, and through the failure paths.
#include "engine/storage/fulltext_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/bit_array.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/relation_registry.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/relation/memory_relation.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TTableSession;

// In-order walk with its own stack instead of recursion: the left chain is pushed, the top node is
// taken, then its right subtree follows. The words therefore come out in the order of the tree,
// and a null root gives an empty vector.
std::vector<std::u16string> TreeWords(const TWordEntry* node) {
  std::vector<std::u16string> words;
  std::vector<const TWordEntry*> stack;
  while (node != nullptr || !stack.empty()) {
    while (node != nullptr) {
      stack.push_back(node);
      node = node->L.get();
    }
    node = stack.back();
    stack.pop_back();
    words.push_back(node->Word);
    node = node->R.get();
  }
  return words;
}

// The descent has to compare as the tree does, or it would turn into the wrong subtree. The
// comparison ignores case, so "haus" finds a node that stores "Haus".
const TWordEntry* FindWord(const TWordEntry* node, std::u16string_view word) {
  while (node != nullptr) {
    const int c = CollateCompareText(word, node->Word);
    if (c == 0) return node;
    node = c < 0 ? node->L.get() : node->R.get();
  }
  return nullptr;
}

// Height of the subtree; fails the test where a balance factor is wrong.
int CheckedHeight(const TWordEntry* node) {
  // An empty subtree has height 0 and a leaf 1, which gives a leaf the balance factor 0.
  if (node == nullptr) return 0;
  const int left = CheckedHeight(node->L.get());
  const int right = CheckedHeight(node->R.get());
  EXPECT_LE(std::abs(right - left), 1) << Utf16ToUtf8(node->Word);
  // The factor is right height minus left height, so a node with just a left child must hold -1.
  EXPECT_EQ(node->BalanceFactor, right - left) << Utf16ToUtf8(node->Word);
  return std::max(left, right) + 1;
}

// A scanner without tables, for the word scanner and the tree.
struct TScannerOnly {
  testsupport::ScopedFakeSession scoped;
  // Declared after the fake session because its constructor takes the catalog and the services
  // from it; it is also destroyed first.
  TFullTextScanner scanner{scoped.catalog(), *scoped.session().Services(), 0, 0, 0};

  // Runs one text through a fresh tree and returns its words in word order, not in text order. The
  // scan state, the pending word and the tree outlive a ScanLine call, so they are reset here;
  // otherwise an open tag or a word of one case would leak into the next.
  std::vector<std::u16string> Scan(std::u16string_view text, uint16_t mode = 0, std::u16string_view extended = u"") {
    scanner.GlobalModus = mode;
    scanner.FExtendedChars = std::u16string(extended);
    scanner.ScanState = TFullTextScanner::s_skip;
    scanner.WordTree().reset();
    scanner.ScanWord.clear();
    scanner.ScanLine(scanner.WordTree(), text, 1, 1, true);
    return TreeWords(scanner.WordTree().get());
  }
};

TEST(FullTextScanner, WordsAreSplitByLettersTagsAndEntities) {
  struct Case {
    std::u16string text;
    uint16_t mode;
    std::u16string extended;
    std::vector<std::u16string> words;  // in word order
  };
  const std::vector<Case> cases = {
      {u"<b>Haus</b>", kFtModeHtml, u"", {u"Haus"}},
      {u"<b>Haus</b>", 0, u"", {u"b", u"Haus"}},
      {u"K&ouml;ln", kFtModeHtml, u"", {u"K\u00F6ln"}},
      {u"Tom&amp;Jerry", kFtModeHtml, u"", {u"Jerry", u"Tom"}},
      {u"&AElig;ra", kFtModeHtml, u"", {u"\u00C6ra"}},
      {u"Stra&szlig;e &Eacute;t&eacute; caf&Ccedil;", kFtModeHtml, u"", {u"caf", u"\u00C9t\u00E9", u"Stra\u00DFe"}},
      {u"Tom&amp;Jerry", 0, u"", {u"amp", u"Jerry", u"Tom"}},
      {u"Marke&trade;Name", kFtModeHtml, u"", {u"Marke\u2122Name"}},
      // A numeric reference and an empty name end the word; the scan goes on.
      {u"x&#228;y &;z", kFtModeHtml, u"", {u"x", u"y", u"z"}},
      // 215 and 247 separate; anything above 255 belongs to words.
      {u"a\u00D7b\u00F7c \u03B1\u03B2\u03B3", 0, u"", {u"a", u"b", u"c", u"\u03B1\u03B2\u03B3"}},
      {u"R2D2 C-3PO", 0, u"0123456789", {u"3PO", u"C", u"R2D2"}},
      {u"R2D2", 0, u"", {u"D", u"R"}},
      // A word cut short by an entity that never closes is kept.
      {u"Tom&amp", kFtModeHtml, u"", {u"Tom"}},
      {u"", 0, u"", {}},
  };
  TScannerOnly t;
  for (const Case& c : cases)
    EXPECT_EQ(t.Scan(c.text, c.mode, c.extended), c.words) << Utf16ToUtf8(c.text) << " mode " << c.mode;
}

TEST(FullTextScanner, ATagLeftOpenSkipsTheNextTextUpToItsEnd) {
  TScannerOnly t;
  t.scanner.GlobalModus = kFtModeHtml;
  TWordTree& tree = t.scanner.WordTree();
  // The text ends inside a tag, and the scanner stays in the s_html state when the call returns.
  t.scanner.ScanLine(tree, u"Eins <a href", 1, 1, true);
  EXPECT_EQ(t.scanner.ScanState, TFullTextScanner::s_html);
  // The second text is a new one, so no part of a word may be carried over; the scan state is
  // deliberately left alone.
  t.scanner.ScanWord.clear();
  // Everything up to the closing bracket counts as the rest of the tag, so Zwei is not indexed and
  // Drei is.
  t.scanner.ScanLine(tree, u"Zwei\"> Drei", 1, 1, true);
  EXPECT_EQ(TreeWords(tree.get()), (std::vector<std::u16string>{u"Drei", u"Eins"}));
}

TEST(FullTextScanner, StopWordsMatchWithoutRegardToCase) {
  TScannerOnly t;
  TVazWordList stop_words;
  stop_words.Add(u"der");
  // The scanner is given a pointer to the list, so the list has to live for as long as texts are
  // scanned with it.
  t.scanner.ContraIndex = &stop_words;
  EXPECT_EQ(t.Scan(u"Der Hund und DER Garten"), (std::vector<std::u16string>{u"Garten", u"Hund", u"und"}));
}

TEST(FullTextScanner, AWordIsReferencedOncePerRecordAndCountsRecords) {
  TScannerOnly t;
  TFullTextScanner& s = t.scanner;
  s.gDoCount = true;
  // The arguments after the text are the record number and the record id, which come back below as
  // RecNo 1 and AutoNo 11. Three spellings of one word in this record make a single reference.
  s.ScanLine(s.WordTree(), u"Haus haus HAUS Tor", 1, 11, true);
  s.ScanLine(s.WordTree(), u"Haus", 2, 12, true);
  // The same record is scanned a second time, as happens when a word stands in two columns; this
  // must add neither a reference nor a count.
  s.ScanLine(s.WordTree(), u"Haus", 2, 12, true);
  const TWordEntry* haus = FindWord(s.WordTree().get(), u"haus");
  ASSERT_NE(haus, nullptr);
  EXPECT_EQ(haus->Word, u"Haus");
  // Haus occurs five times but in two records, and the count is that of the records.
  EXPECT_EQ(haus->Anzahl, 2);
  ASSERT_EQ(haus->Keys.size(), 2u);
  EXPECT_EQ(haus->Keys[0].RecNo, 1);
  EXPECT_EQ(haus->Keys[0].AutoNo, 11);
  EXPECT_EQ(haus->Keys[1].RecNo, 2);
  // Three references are held, Haus and Tor in record 1 and Haus in record 2, and 16 is added for
  // each.
  EXPECT_EQ(s.gMem, 3 * 16);
  // Ids in the order words were first met.
  EXPECT_EQ(haus->A02, 1);
  EXPECT_EQ(FindWord(s.WordTree().get(), u"Tor")->A02, 2);
  // This is the next id to give out: the two words took 1 and 2.
  EXPECT_EQ(s.gIndexAutoNum, 3);
  EXPECT_TRUE(s.IndexFileModified);
}

TEST(FullTextScanner, WithoutNewWordsOnlyKnownWordsAreReferenced) {
  TScannerOnly t;
  TFullTextScanner& s = t.scanner;
  // Enters Haus with id 7 and without a reference, as if it were a word known beforehand. The
  // single key found below thus comes from the scan.
  s.InsertWord(s.WordTree(), u"Haus", false, 7, 0);
  s.GlobalModus = kFtModeNoNewWords;
  s.ScanLine(s.WordTree(), u"Haus Garten", 1, 1, true);
  EXPECT_EQ(TreeWords(s.WordTree().get()), std::vector<std::u16string>{u"Haus"});
  EXPECT_EQ(s.WordTree()->Keys.size(), 1u);
  // Meeting a known word again must keep its id, since relation records refer to words by id.
  EXPECT_EQ(s.WordTree()->A02, 7);
}

TEST(FullTextScanner, TheWordTreeStaysBalancedAndOrdered) {
  TScannerOnly t;
  TFullTextScanner& s = t.scanner;
  // The fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::set<std::u16string> model;  // the words differ in case-free order
  for (int i = 0; i < 3000; ++i) {
    std::u16string word;
    // Lengths run from 1 to 6. The short words repeat often within 3000 draws, so inserting a word
    // that is already there is covered as well.
    const int length = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) word.push_back(static_cast<char16_t>(u'a' + random() % 26));
    model.insert(word);
    s.InsertWord(s.WordTree(), word, true, i, i + 1);
  }
  // Ascending and descending runs make every rotation happen.
  for (int i = 0; i < 200; ++i) {
    // The words run from one q to fifty, each sorting after the one before, and the run is made
    // four times. The later rounds add no node, neither to the model nor to the tree.
    model.insert(u"zz" + std::u16string(static_cast<size_t>(i % 50 + 1), u'q'));
    s.InsertWord(s.WordTree(), u"zz" + std::u16string(static_cast<size_t>(i % 50 + 1), u'q'), true, 0, 1);
  }
  // For lower-case letters a to z the order of the set is the case-free word order, so the two
  // sequences can be compared directly.
  EXPECT_EQ(TreeWords(s.WordTree().get()), std::vector<std::u16string>(model.begin(), model.end()));
  const int height = CheckedHeight(s.WordTree().get());
  // An AVL tree of n nodes is at most about 1.44 * log2(n + 2) high. With 1022 words the limit
  // here is 14.5, so a height of 14 passes and 15 fails.
  EXPECT_LE(height, 1.45 * std::log2(static_cast<double>(model.size()) + 2));
}

TEST(FullTextScanner, HtmlEntityNames) {
  // A name without a meaning gives 0, while a known ending on a letter that has no such form gives
  // the letter itself, as Xuml gives X. The trade name is accepted in upper case too.
  const std::vector<std::pair<std::u16string, char16_t>> cases = {
      {u"Auml", 196}, {u"ouml", 246}, {u"Xuml", u'X'},  {u"aring", 197}, {u"Oslash", 216}, {u"cslash", 162},
      {u"ntilde", 241}, {u"AElig", 198}, {u"AFlig", 0},  {u"aelig", 230}, {u"szlig", 223},  {u"slig", 0},
      {u"xylig", u'x'}, {u"Eacute", 201}, {u"ugrave", 249}, {u"Icirc", 206}, {u"trade", 8482}, {u"TRADE", 8482},
      {u"amp", u'&'},  {u"nbsp", 160},  {u"copy", 169},   {u"bogus", 0},   {u"", 0},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(static_cast<int>(DecodeHtmlEntity(name)), static_cast<int>(expected)) << Utf16ToUtf8(name);
}

TEST(FullTextScanner, LoadWordListIsSortedWithoutDuplicatesOfAnyCase) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/stop.txt";
  {
    // Binary mode keeps the line ends as written; the block closes the file before it is loaded.
    std::ofstream out(path, std::ios::binary);
    // Three kinds of line end are mixed: CR LF, LF and a single CR. Five lines give four words,
    // because der and DER are the same word.
    out << "und\r\nder\nDER\rdie\n\xF6l";  // the last line in Windows-1250, no line end
  }
  auto list = LoadWordList(Utf8ToUtf16(path));
  ASSERT_EQ(list->Count(), 4);
  // The first spelling met is the one that stays, and it sorts before die, und and the umlaut
  // word.
  EXPECT_EQ(list->Item(0), u"der");
  EXPECT_TRUE(list->Contains(u"DIE"));
  EXPECT_TRUE(list->Contains(u"\u00D6L"));
  EXPECT_FALSE(list->Contains(u"das"));
  // Neither an empty path nor a missing file is an error; both give an empty list, which must not
  // be null.
  EXPECT_EQ(LoadWordList(u"")->Count(), 0);
  EXPECT_EQ(LoadWordList(Utf8ToUtf16(dir.path() + "/missing.txt"))->Count(), 0);
}

// ---- builds and searches on real tables --------------------------------------------

constexpr TVazRltnIdx kMain = 1;
constexpr TVazRltnIdx kKeywords = 2;
constexpr TVazRltnIdx kRelation = 3;
constexpr int16_t kLevel = 5;
// Column numbers count from 1, and ID is column 1.
constexpr int16_t kTitel = 2;
constexpr int16_t kInhalt = 3;

// A main table TEXTE (ID, TITEL, INHALT memo, STICHW relation, MASKE
// Int16), its keyword table STICHW (WORT, ANZ counter, NR record id) and
// relation table TEXTE_R, open in the fake catalog at 1, 2 and 3 and in the
// relation registry. The engine creates no new tables below level 5, so
// the tables are of level 5, which stores these columns as level 3 does.
struct TFullTextTables {
  // counting: the keyword table has its counter column; id_index_holds_id:
  // its id index is WORT, NR (else WORT alone).
  // wide: the word column is a WideString column.
  // id_spec: another id index specification.
  explicit TFullTextTables(bool counting = true, bool id_index_holds_id = true, bool wide = false,
                           const std::u16string& id_spec = {})
      : session(scoped.handle(), 4711) {
    // The registry has to exist before Register enters the tables; the destructor takes it down
    // again at its end.
    InitRelationList();
    main = session.Create(u"TEXTE", kLevel,
                          {{u"ID", ctRecordId, 1},
                           {u"TITEL", ctString, 40},
                           {u"INHALT", ctMemo},
                           {u"STICHW", ctRelation, 0, 0, u"STICHW"},
                           {u"MASKE", ctInt16}});
    // The word is column 1 in every layout. The counter, when present, is column 2 and moves the
    // record id to column 3, so code reading the table must look at the column count first.
    std::vector<TColumnSpec> keyword_columns = {{u"WORT", wide ? ctWideString : ctString, 20}};
    if (counting) keyword_columns.emplace_back(u"ANZ", ctInt16);
    // An explicit specification wins over the flag. With WORT,NR the id can be read from the index
    // entry; with WORT alone it has to come from the record.
    keyword_columns.emplace_back(u"NR", ctRecordId, 1, 0,
                                 !id_spec.empty() ? id_spec : id_index_holds_id ? u"WORT,NR" : u"WORT");
    keywords = session.Create(u"STICHW", kLevel, keyword_columns);
    relation = session.Create(u"TEXTE_R", kLevel, {{u"TEXT", ctLink, 0, 0, u"TEXTE"}, {u"WORT", ctLink, 0, 0, u"STICHW"}});
    if (main == nullptr || keywords == nullptr || relation == nullptr) return;
    // Opened again as the catalog opens them: that sets up the system indexes.
    main.reset();
    // The created objects are released before the same tables are opened under their names.
    keywords.reset();
    relation.reset();
    main = session.Open(u"TEXTE", kAccessRights, nullptr, false, {}, kLevel);
    keywords = session.Open(u"STICHW", kAccessRights, nullptr, false, {}, kLevel);
    relation = session.Open(u"TEXTE_R", kAccessRights, nullptr, false, {}, kLevel);
    if (main == nullptr || keywords == nullptr || relation == nullptr) {
      ADD_FAILURE() << "open: " << session.LastError();
      return;
    }
    relation->IsRelFile = true;
    // Column 4 is the relation column STICHW, by whose name Build finds its tables: the linked
    // index names the relation table, the related index the keyword table. A related index of 0
    // makes the build fail with -88.
    auto* relation_column = dynamic_cast<TVazAdlColumnDef*>(main->GetColumnDef(4));
    relation_column->LinkedRltnIdx = kRelation;
    relation_column->RelatedRltnIdx = kKeywords;
    // Column 1 of the relation table points to the texts and column 2 to the words. The search
    // works out from these links which column is which, so they must be set before any build or
    // search.
    dynamic_cast<TVazAdlColumnDef*>(relation->GetColumnDef(1))->LinkedRltnIdx = kMain;
    dynamic_cast<TVazAdlColumnDef*>(relation->GetColumnDef(2))->LinkedRltnIdx = kKeywords;
    Register(kMain, u"TEXTE", main.get());
    Register(kKeywords, u"STICHW", keywords.get());
    Register(kRelation, u"TEXTE_R", relation.get());
  }
  ~TFullTextTables() {
    // The registry was given plain pointers, so the entries go before the tables they point to are
    // destroyed.
    for (TVazRltnIdx idx : {kMain, kKeywords, kRelation}) RelationList()->RemoveRelation(Handle(idx));
    main.reset();
    keywords.reset();
    relation.reset();
    FinalizeRelationList();
  }

  // A table is reached in two ways, by its index through the catalog and by its handle through the
  // registry, so it has to be entered in both.
  void Register(TVazRltnIdx idx, const std::u16string& name, TVazBaseTable* table) {
    table->SetRltnIdx(idx);
    scoped.catalog().AddRelation(idx, name, table);
    RelationList()->SetRelation(Handle(idx), table);
  }
  int16_t Handle(TVazRltnIdx idx) const { return CalcRltnHdl(scoped.handle(), idx); }

  // Appends a text record; the memo only when given.
  void Add(std::u16string_view titel, std::string_view inhalt = {}, int16_t maske = 0) {
    std::vector<uint8_t> buffer(static_cast<size_t>(main->RecordSize()));
    ASSERT_EQ(main->InitRecord(buffer.data(), true), 0) << session.LastError();
    main->SetAnsiString(buffer.data(), kTitel, WideToAnsi(titel), false);
    main->SetInt16(buffer.data(), 5, maske, false);
    TVazBlobDataList blobs;
    // An empty text makes no blob entry, and a null list is passed on then; "" and a left-out memo
    // are the same here.
    if (!inhalt.empty()) blobs.push_back({kInhalt, std::string(inhalt), u""});
    // AppendRecord returns the new record number, so success is a positive value rather than 0.
    ASSERT_GT(main->AppendRecord(buffer.data(), blobs.empty() ? nullptr : &blobs), 0) << session.LastError();
  }

  int16_t Build(std::u16string_view fields, uint16_t mode = 0, int32_t cut = 0, int32_t step = 0,
                const TVazWordList* stop_words = nullptr, TVazProgressFunc progress = nullptr) {
    // An engine exception becomes a test failure that carries the engine's last error. The value
    // returned then is none that a test expects, so the caller's own assertion stops it as well.
    try {
      // The extra word characters are the same as in Search; if they differed, a word such as w250
      // would be cut one way when indexed and another way when looked up.
      return BuildFullTextIndex(scoped.handle(), kMain, u"STICHW", fields, u"_0123456789", stop_words, cut, mode,
                                step, progress, size_rel, size_index, records_read);
    } catch (const EVazEngine& e) {
      ADD_FAILURE() << "build raised " << e.what() << "; " << session.LastError();
      return -9999;
    }
  }

  // The record numbers an expression finds, or the negative result.
  std::vector<int32_t> Search(std::u16string_view expression, std::u16string_view operators = u"",
                              int32_t* result = nullptr) {
    // The slots are zeroed first, since a slot holding 0 is not used, and the one relation table
    // goes into slot 0.
    TRelFiles handles{};
    handles[0] = Handle(kRelation);
    TVazBitArray marks(main->RecordCount() + 1, false);
    const int32_t r =
        MarkFullTextMatches(scoped.handle(), kMain, kKeywords, expression, u"_0123456789", operators, handles, 0, marks);
    if (result != nullptr) *result = r;
    std::vector<int32_t> found;
    // A negative result becomes the single element of the vector. A table of cases can so list
    // found records and error codes in the same form, as with kFtMissingParenthesis.
    if (r < 0) return {r};
    // Bit 0 is record 1, hence the shift by one.
    for (int32_t i = 0; i < marks.Length(); ++i)
      if (marks.TestBit(i)) found.push_back(i + 1);
    // The returned count must agree with the marks that were really set.
    EXPECT_EQ(r, static_cast<int32_t>(found.size())) << Utf16ToUtf8(expression);
    return found;
  }

  struct TKeyword {
    std::u16string word;
    int16_t count;
    int32_t id;
    bool operator==(const TKeyword&) const = default;
  };
  std::vector<TKeyword> Keywords() {
    std::vector<TKeyword> result;
    std::vector<uint8_t> buffer(static_cast<size_t>(keywords->RecordSize()));
    // Reads in record order, not through an index, so a test can also see in what order the build
    // wrote the words.
    for (int32_t rec_no = 1; rec_no <= keywords->RecordCount(); ++rec_no) {
      EXPECT_EQ(keywords->ReadRecord(rec_no, buffer.data()), 0);
      TKeyword k{};
      keywords->GetAsStringW(buffer.data(), 1, k.word);
      // With two columns the second is the record id, not a counter; the count then stays 0.
      if (keywords->ColumnCount() > 2) keywords->GetInt16(buffer.data(), 2, k.count);
      keywords->GetRecordId(buffer.data(), k.id);
      result.push_back(k);
    }
    return result;
  }
  // (text record id, word id) of every relation record.
  std::multiset<std::pair<int32_t, int32_t>> Pairs() {
    // A multiset keeps duplicates, so a reference written twice makes the comparison fail instead
    // of being swallowed.
    std::multiset<std::pair<int32_t, int32_t>> result;
    std::vector<uint8_t> buffer(static_cast<size_t>(relation->RecordSize()));
    for (int32_t rec_no = 1; rec_no <= relation->RecordCount(); ++rec_no) {
      EXPECT_EQ(relation->ReadRecord(rec_no, buffer.data()), 0);
      int32_t text = 0;
      int32_t word = 0;
      relation->GetLink(buffer.data(), 1, text);
      relation->GetLink(buffer.data(), 2, word);
      result.emplace(text, word);
    }
    return result;
  }
  // Entries of an index in index order; fails on a broken order.
  int32_t IndexEntryCount(TVazBaseTable& table, TVazIndexNo index_no) {
    EXPECT_TRUE(table.CheckIndexOpen(index_no, true));
    TVazIndexFile* index_file = table.GetIndexFile(index_no);
    auto entry = std::make_unique<TVazLongIndexInfo>();
    auto previous = std::make_unique<TVazLongIndexInfo>();
    int32_t count = 0;
    // Both calls return 0 for as long as they deliver an entry; any other value ends the walk.
    for (int16_t r = index_file->Erster_Index(entry.get()); r == 0; r = index_file->Naechster_Index(entry.get())) {
      if (count > 0) {
        bool unique = true;
        // Each entry is compared with the one before it by the table's own order; the first has no
        // predecessor and is skipped.
        EXPECT_TRUE(table.IndexLess(previous.get(), entry.get(), unique, TStrCmpOptions{}, *index_file->IndexDef()))
            << "entry " << count;
      }
      // Copies just the entry size of this index, not the whole buffer type.
      std::memcpy(previous.get(), entry.get(), static_cast<size_t>(index_file->IndSize()));
      ++count;
    }
    // The walk must meet as many entries as the index file itself counts, which shows up entries
    // that are stored but cannot be reached.
    EXPECT_EQ(count, index_file->ItemCount());
    return count;
  }

  // The order of the members matters: the session is built from the handle of the fake session,
  // and the tables belong to the session. They are destroyed in reverse.
  testsupport::ScopedFakeSession scoped;
  TTableSession session;
  std::unique_ptr<TVazBaseTable> main;
  std::unique_ptr<TVazBaseTable> keywords;
  std::unique_ptr<TVazBaseTable> relation;
  int32_t size_rel = 0;
  int32_t size_index = 0;
  int32_t records_read = 0;
};

// Later tests rely on these record numbers, so the table must be empty before. Garten is in
// records 1 and 3, See in 1 and 4, and Haus twice in record 1, once in the title and once in the
// memo.
void AddSampleTexts(TFullTextTables& t) {
  t.Add(u"Haus und Garten", "Das Haus am See");  // 1
  t.Add(u"Hause", "");                            // 2
  t.Add(u"Garten", "Gartenhaus");                  // 3
  t.Add(u"See");                                    // 4
}

using Found = std::vector<int32_t>;

TEST(FullTextBuild, TheKeywordAndRelationTablesHoldEveryWordOnceAndEveryReference) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0) << t.session.LastError();
  // am, das, Garten, Gartenhaus, Haus, Hause, See, und; Haus twice in record 1.
  EXPECT_EQ(t.size_rel, 10);
  EXPECT_EQ(t.size_index, 8);
  EXPECT_EQ(t.records_read, 4);
  // Records in word order; ids in the order the words were first met.
  using K = TFullTextTables::TKeyword;
  // The title is scanned before the memo, so record 1 gives out Haus 1, und 2, Garten 3, Das 4, am
  // 5 and See 6. Hause follows with 7 and Gartenhaus with 8.
  EXPECT_EQ(t.Keywords(), (std::vector<K>{{u"am", 1, 5},
                                          {u"Das", 1, 4},
                                          {u"Garten", 2, 3},
                                          {u"Gartenhaus", 1, 8},
                                          {u"Haus", 1, 1},
                                          {u"Hause", 1, 7},
                                          {u"See", 2, 6},
                                          {u"und", 1, 2}}));
  // A later build or append continues after the eight ids given out.
  EXPECT_EQ(t.keywords->ReadNextRecordId(), 9);
  // Record 1 holds six different words, record 2 one, record 3 two and record 4 one, which makes
  // the ten references.
  EXPECT_EQ(t.Pairs(), (std::multiset<std::pair<int32_t, int32_t>>{
                           {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {3, 3}, {3, 8}, {4, 6}}));
  // One entry per keyword record in both indexes of the keyword table.
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 0), 8);
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 1), 8);
  EXPECT_EQ(t.IndexEntryCount(*t.relation, 1), 10);
}

// Every layout of the keyword table, built normally and in fast mode.
struct TLayout {
  bool counting;
  bool id_index_holds_id;
  bool fast;
  // The default lets the layouts with a narrow word column leave the flag out.
  bool wide = false;
};

class FullTextLayouts : public ::testing::TestWithParam<TLayout> {};

TEST_P(FullTextLayouts, SearchesFindTheRecordsOfEveryOperator) {
  const TLayout layout = GetParam();
  TFullTextTables t(layout.counting, layout.id_index_holds_id, layout.wide);
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL,INHALT", layout.fast ? kFtModeFast : 0), 0) << t.session.LastError();
  // Fast mode reports no relation records, yet the index of the relation table still holds ten
  // entries below: the references are in the index alone.
  EXPECT_EQ(t.size_rel, layout.fast ? 0 : 10);
  // Fast mode keeps the keyword table in its id index when that holds the id.
  EXPECT_EQ(t.size_index, layout.fast && layout.id_index_holds_id ? 0 : 8);
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 1), 8);
  EXPECT_EQ(t.IndexEntryCount(*t.relation, 1), 10);

  // Comma means and, plus means or, minus means but not. For " ( hause + see ) , - haus " the
  // parts are {2} and {1, 4}, joined {1, 2, 4}, and without {1} that leaves {2, 4}. A minus with
  // nothing before it finds nothing, and a broken expression gives an error code instead of
  // records.
  const std::vector<std::pair<std::u16string, Found>> cases = {
      {u"haus", {1}},
      {u"HAUS", {1}},
      {u"hau*", {1, 2}},
      {u"h?us", {1}},
      {u"*aus", {1, 3}},
      {u"garten", {1, 3}},
      {u"gar*", {1, 3}},
      {u"xyz", {}},
      {u"garten,see", {1}},
      {u"garten+see", {1, 3, 4}},
      {u"garten-haus", {3}},
      {u"garten,-haus", {3}},
      {u"-garten", {}},
      {u"(haus+hause),garten", {1}},
      {u" ( hause + see ) , - haus ", {2, 4}},
      {u"", {}},
      {u"(haus", {kFtMissingParenthesis}},
      {u"(haus+(see)", {kFtMissingParenthesis}},
      {u"haus see", {kFtTextLeftOver}},
      {u"haus)", {kFtTextLeftOver}},
  };
  for (const auto& [expression, found] : cases) EXPECT_EQ(t.Search(expression), found) << Utf16ToUtf8(expression);
  // Operators of three characters replace the defaults, others are ignored.
  EXPECT_EQ(t.Search(u"garten&see|hause!haus", u"&|!"), (Found{1, 2}));
  // Two characters are not a valid set, so the comma keeps its meaning and the search finds record
  // 1.
  EXPECT_EQ(t.Search(u"garten,see", u"&|"), (Found{1}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FullTextLayouts,
                         ::testing::Values(TLayout{true, true, false}, TLayout{false, true, false},
                                           TLayout{true, false, false}, TLayout{false, false, false},
                                           TLayout{true, true, true}, TLayout{true, false, true},
                                           TLayout{true, true, false, true}, TLayout{false, false, true, true}),
                         [](const ::testing::TestParamInfo<TLayout>& info) {
                           // Builds the test name from the flags, since names must be unique and
                           // made of letters and digits; the last layout becomes
                           // PlainIdInRecordFastWide.
                           return std::string(info.param.counting ? "Counting" : "Plain") +
                                  (info.param.id_index_holds_id ? "IdInIndex" : "IdInRecord") +
                                  (info.param.fast ? "Fast" : "") + (info.param.wide ? "Wide" : "");
                         });

TEST(FullTextBuild, WordsReferencedByCutRecordsOrMoreAreLeftOut) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  t.Add(u"Garten");  // 5: Garten in three records, See in two
  // The cut is 3: Garten reaches it and goes, See with two records stays below it.
  ASSERT_EQ(t.Build(u"TITEL,INHALT", 0, 3), 0) << t.session.LastError();
  const auto keywords = t.Keywords();
  EXPECT_EQ(keywords.size(), 7u);
  EXPECT_TRUE(std::none_of(keywords.begin(), keywords.end(), [](const auto& k) { return k.word == u"Garten"; }));
  EXPECT_TRUE(std::any_of(keywords.begin(), keywords.end(), [](const auto& k) { return k.word == u"See" && k.count == 2; }));
  // The new record raises the ten references to eleven, and the three of Garten are left out.
  EXPECT_EQ(t.size_rel, 8);
  // A word that was cut is simply not found; searching for it is no error.
  EXPECT_EQ(t.Search(u"garten"), Found{});
  EXPECT_EQ(t.Search(u"see"), (Found{1, 4}));
}

TEST(FullTextBuild, ManySmallBatchesWriteTheSameReferences) {
  TFullTextTables whole;
  TFullTextTables batched;
  ASSERT_NE(whole.main, nullptr);
  ASSERT_NE(batched.main, nullptr);
  AddSampleTexts(whole);
  AddSampleTexts(batched);
  ASSERT_EQ(whole.Build(u"TITEL,INHALT"), 0);
  // The last argument is a step of 1, against the default chosen by the build in the other
  // fixture.
  ASSERT_EQ(batched.Build(u"TITEL,INHALT", 0, 0, 1), 0) << batched.session.LastError();
  EXPECT_EQ(batched.Pairs(), whole.Pairs());
  EXPECT_EQ(batched.Keywords(), whole.Keywords());
}

TEST(FullTextBuild, AReadKeywordTableKeepsItsIdsAndCanRefuseNewWords) {
  // The last id index holds the count as well, which is then read back.
  for (const std::u16string id_spec : {u"WORT,NR", u"WORT", u"WORT,NR,ANZ"}) {
    SCOPED_TRACE(Utf16ToUtf8(id_spec));
    TFullTextTables t(true, true, false, id_spec);
    ASSERT_NE(t.main, nullptr);
    AddSampleTexts(t);
    ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0);
    t.Add(u"Neuwort Haus");  // 5
    // The words are read back with their ids and no others may join, so Neuwort is passed over
    // while Haus gains record 5.
    ASSERT_EQ(t.Build(u"TITEL,INHALT", kFtModeReadExisting | kFtModeNoNewWords), 0) << t.session.LastError();
    auto keywords = t.Keywords();
    ASSERT_EQ(keywords.size(), 8u);
    EXPECT_EQ(keywords[4].word, u"Haus");
    EXPECT_EQ(keywords[4].id, 1);
    EXPECT_EQ(t.Search(u"haus"), (Found{1, 5}));
    EXPECT_EQ(t.Search(u"neuwort"), Found{});

    // Rebuilt again and again, the counts stay those of the records, so a cut
    // never drops a word that is rare.
    for (int run = 0; run < 3; ++run)
      ASSERT_EQ(t.Build(u"TITEL,INHALT", kFtModeReadExisting, 3), 0) << t.session.LastError();
    keywords = t.Keywords();
    // Without the ban, Neuwort joins the eight words; it gets id 9, the next free one, and sorts
    // between Hause and See.
    ASSERT_EQ(keywords.size(), 9u);
    EXPECT_EQ(keywords[6].word, u"Neuwort");
    EXPECT_EQ(keywords[6].id, 9);
    EXPECT_EQ(keywords[4].id, 1);
    // Haus stands in records 1 and 5. If a rebuild added to the count it had read, the count would
    // reach the cut of 3 and the word would be lost.
    EXPECT_EQ(keywords[4].count, 2);
    EXPECT_EQ(t.Search(u"neuwort"), (Found{5}));
    EXPECT_EQ(t.Search(u"haus"), (Found{1, 5}));
  }
}

TEST(FullTextBuild, NothingNewLeavesTheKeywordTableAsItWas) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  // A value no build returns, so the check below proves that the build has set it.
  t.size_rel = 77;
  // The keyword table is still empty and new words are barred, so no word can be referenced.
  ASSERT_EQ(t.Build(u"TITEL", kFtModeNoNewWords), 0) << t.session.LastError();
  EXPECT_EQ(t.size_rel, kFtNothingNew);
  EXPECT_EQ(t.keywords->RecordCount(), 0);
  // Leaving early must still give back the locks on the tables, or the next writer would be kept
  // out.
  EXPECT_EQ(t.keywords->CountWriteLocks(), 0);
  EXPECT_EQ(t.relation->CountWriteLocks(), 0);
  EXPECT_EQ(t.main->CountReadLocks(), 0);
}

TEST(FullTextBuild, ALockThatCannotBeHadEndsTheBuildBeforeAnythingIsWritten) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0);
  const auto pairs = t.Pairs();
  const auto keywords = t.Keywords();
  t.Add(u"Neuwort");
  // A read lock of its own cannot be raised to the write lock the build needs.
  ASSERT_EQ(t.relation->BeginRead(true), 0);
  // The build still returns 0 here; that nothing was done can be told from size_rel alone.
  ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0);
  EXPECT_EQ(t.size_rel, kFtNothingNew);
  // Locks that were obtained before the failing one have to be released again.
  EXPECT_EQ(t.keywords->CountWriteLocks(), 0);
  EXPECT_EQ(t.main->CountReadLocks(), 0);
  t.relation->EndRead();
  // The earlier contents are intact, and Neuwort is absent although its record exists.
  EXPECT_EQ(t.Pairs(), pairs);
  EXPECT_EQ(t.Keywords(), keywords);
}

TEST(FullTextBuild, RewriteOnlyWritesTheReadKeywordsAgainWithoutScanning) {
  // The id index is WORT alone, so the ids have to be read from the keyword records.
  TFullTextTables t(true, false);
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0);
  const auto before = t.Keywords();
  const auto pairs = t.Pairs();
  // This text is added after the first build; since no text is scanned, its word must not turn up
  // below.
  t.Add(u"Neuwort");
  ASSERT_EQ(t.Build(u"TITEL,INHALT", kFtModeReadExisting | kFtModeRewriteOnly), 0) << t.session.LastError();
  EXPECT_EQ(t.size_rel, 0);
  // ReadExistingIndex does not read the counts.
  auto after = t.Keywords();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].word, before[i].word);
    EXPECT_EQ(after[i].id, before[i].id);
  }
  // The relation records refer to words by id, so they stay valid just because the rewritten
  // keywords keep their ids.
  EXPECT_EQ(t.Pairs(), pairs);
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 0), 8);
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 1), 8);
}

TEST(FullTextBuild, StopWordsHtmlAndMemosInABuild) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  t.Add(u"<b>Der</b> K&ouml;nig", "der <i>Hof</i> &amp; das Land");
  TVazWordList stop_words;
  stop_words.Add(u"DER");
  stop_words.Add(u"das");
  ASSERT_EQ(t.Build(u"TITEL,INHALT", kFtModeHtml, 0, 0, &stop_words),
            0)
      << t.session.LastError();
  std::vector<std::u16string> words;
  for (const auto& k : t.Keywords()) words.push_back(k.word);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"Hof", u"K\u00F6nig", u"Land"}));
  EXPECT_EQ(t.Search(u"k\u00F6nig,land"), Found{1});
}

// The callback receives two numbers and no context, so its calls are gathered in a global, which a
// test has to clear before it builds.
std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t position, int32_t total) { g_progress.emplace_back(position, total); }

TEST(FullTextBuild, ProgressRunsFromZeroToTheTotal) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  g_progress.clear();
  ASSERT_EQ(t.Build(u"TITEL", 0, 0, 0, nullptr, RecordProgress), 0);
  // Four records, a step of one: total 4 + 2.
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.front(), std::make_pair(0, 6));
  EXPECT_EQ(g_progress.back(), std::make_pair(6, 6));
  // Pairs sort by position first, so this means that the progress never steps back.
  EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
}

TEST(FullTextBuild, FastModeFillsLargeIndexesInOrder) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  constexpr int kRecords = 400;
  for (int i = 1; i <= kRecords; ++i)
    t.Add(u"gemein w" + Utf8ToUtf16(std::to_string(i)) + u" x" + Utf8ToUtf16(std::to_string(i % 7)));
  ASSERT_EQ(t.Build(u"TITEL", kFtModeFast), 0) << t.session.LastError();
  // The words are gemein, 400 different w words and the seven from x0 to x6, together 408.
  EXPECT_EQ(t.IndexEntryCount(*t.keywords, 1), kRecords + 8);
  // Every record gives three different words and so three references, 1200 in all.
  EXPECT_EQ(t.IndexEntryCount(*t.relation, 1), 3 * kRecords);
  EXPECT_EQ(t.Search(u"w250"), Found{250});
  // The pattern takes w25 and w250 to w259; of those numbers, 25 and 256 leave 4 when divided by
  // 7.
  EXPECT_EQ(t.Search(u"w25*,x4"), (Found{25, 256}));
  EXPECT_EQ(t.Search(u"gemein").size(), static_cast<size_t>(kRecords));
}

// The mask level is written in fast mode, survives the index file being
// closed and opened again, and restricts a search with a mask.
TEST(FullTextBuild, AMaskColumnRestrictsTheSearch) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  t.Add(u"Apfel", "", 1);
  t.Add(u"Apfel Birne", "", 2);
  t.Add(u"Apfel", "", 3);
  int32_t r = 0;
  try {
    // Calls the scan itself, since Build has no argument for a mask; the 5 is the column number of
    // MASKE. The empty list stands for no exclusion columns.
    r = ScanFullTextTable(t.scoped.handle(), kMain, {{kMain, kTitel}}, {}, nullptr, 0, kFtModeFast, nullptr, 0, 5, u"",
                          kKeywords, kRelation);
  } catch (const EVazEngine& e) {
    FAIL() << e.what() << "; " << t.session.LastError();
  }
  ASSERT_EQ(r, 0) << t.session.LastError();
  TRelFiles handles{};
  handles[0] = t.Handle(kRelation);
  // Mask 0 means no restriction. Otherwise a record counts when its value shares a bit with the
  // mask: 1 matches the values 1 and 3, 2 matches 2 and 3, and 4 matches none of them.
  for (const auto& [mask, expected] : std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 2}, {2, 2}, {4, 0}}) {
    TVazBitArray marks(4, false);
    EXPECT_EQ(MarkFullTextMatches(t.scoped.handle(), kMain, kKeywords, u"apfel", u"", u"", handles, mask, marks),
              expected)
        << "mask " << mask;
  }
}

TEST(FullTextBuild, AnUnknownFieldIsRefusedBeforeAnythingIsTouched) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  // Marker values: the refused build must leave its three output arguments untouched.
  t.size_rel = t.size_index = t.records_read = 77;
  // The result is the error code with a minus sign; the services keep the positive code and the
  // message.
  EXPECT_EQ(t.Build(u"TITEL,NOPE"), -50);
  EXPECT_EQ(t.scoped.session().Services()->LastErrorCode(), 50);
  EXPECT_EQ(t.scoped.session().Services()->LastErrorMsg(), u"Unknown identifier \"NOPE\"");
  EXPECT_EQ(t.size_rel, 77);
  EXPECT_EQ(t.size_index, 77);
  EXPECT_EQ(t.records_read, 77);
  EXPECT_EQ(t.keywords->RecordCount(), 0);
}

TEST(FullTextBuild, WordsOfTheExclusionColumnsAreNotIndexedForTheirRecord) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  t.Add(u"Anderes", "Haus");  // 5: Haus is excluded only in record 1
  // The first list names the columns to index, the second those whose words are excluded. In
  // record 1 the memo loses Haus to the title, while record 5 has Haus in its memo and another
  // title.
  ASSERT_GE(ScanFullTextTable(t.scoped.handle(), kMain, {{kMain, kInhalt}}, {{kMain, kTitel}}, nullptr, 0, 0, nullptr,
                              0, 0, u"", kKeywords, kRelation),
            0)
      << t.session.LastError();
  EXPECT_EQ(t.Search(u"haus"), Found{5});
  EXPECT_EQ(t.Search(u"see"), Found{1});
  EXPECT_EQ(t.Search(u"gartenhaus"), Found{3});
  // Anderes stands only in an exclusion column, and those are not indexed themselves.
  EXPECT_EQ(t.Search(u"anderes"), Found{});
}

TEST(FullTextBuild, ARelationColumnWhoseTablesAreNotOpenIsRefused) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  // Takes away the link to the keyword table; the relation table is still linked.
  dynamic_cast<TVazAdlColumnDef*>(t.main->GetColumnDef(4))->RelatedRltnIdx = 0;
  EXPECT_EQ(t.Build(u"TITEL"), -88);
  EXPECT_EQ(t.scoped.session().Services()->LastErrorCode(), 88);
  // TITEL exists but is a text column, not a relation column, and is refused like an unknown name.
  EXPECT_EQ(BuildFullTextIndex(t.scoped.handle(), kMain, u"TITEL", u"TITEL", u"", nullptr, 0, 0, 0, nullptr, t.size_rel,
                               t.size_index, t.records_read),
            -50);
}

TEST(FullTextSearch, WrongTablesAreRefused) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL"), 0);
  TVazBitArray marks(5, false);
  TRelFiles handles{};
  handles[0] = t.Handle(kRelation);
  // A keyword table without AutoInc column.
  EXPECT_EQ(MarkFullTextMatches(t.scoped.handle(), kMain, kRelation, u"haus", u"", u"", handles, 0, marks),
            kFtNoAutoInc);
  // An unregistered handle, and a table that is no relation table.
  for (int16_t wrong : {t.Handle(9), t.Handle(kMain)}) {
    handles[1] = wrong;
    // Cleared in each round, so the code checked below cannot be left over from the round before.
    t.scoped.session().Services()->ClearLastError();
    EXPECT_EQ(MarkFullTextMatches(t.scoped.handle(), kMain, kKeywords, u"haus", u"", u"", handles, 0, marks), -190);
    EXPECT_EQ(t.scoped.session().Services()->LastErrorCode(), 190);
  }
  // A bit array too short for the higher record numbers drops them.
  handles[1] = 0;
  // Two bits cover records 1 and 2. Haus is in record 1 and See, with titles alone indexed, in
  // record 4, which has no bit; the returned count leaves it out too.
  TVazBitArray short_marks(2, false);
  EXPECT_EQ(MarkFullTextMatches(t.scoped.handle(), kMain, kKeywords, u"haus+see", u"", u"", handles, 0, short_marks),
            1);
}

TEST(FullTextSearch, ARelationTableWithItsColumnsSwappedIsReadThroughItsFirstIndex) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  AddSampleTexts(t);
  ASSERT_EQ(t.Build(u"TITEL,INHALT"), 0);
  // The same pairs in a table whose column 1 links the keyword table.
  auto swapped = t.session.Create(u"TEXTE_S", kLevel, {{u"WORT", ctLink, 0, 0, u"STICHW"}, {u"TEXT", ctLink, 0, 0, u"TEXTE"}});
  ASSERT_NE(swapped, nullptr);
  swapped.reset();
  swapped = t.session.Open(u"TEXTE_S", kAccessRights, nullptr, false, {}, kLevel);
  ASSERT_NE(swapped, nullptr) << t.session.LastError();
  swapped->IsRelFile = true;
  // Only these links tell the search that words are in column 1 and texts in column 2.
  dynamic_cast<TVazAdlColumnDef*>(swapped->GetColumnDef(1))->LinkedRltnIdx = kKeywords;
  dynamic_cast<TVazAdlColumnDef*>(swapped->GetColumnDef(2))->LinkedRltnIdx = kMain;
  constexpr TVazRltnIdx kSwapped = 4;
  t.Register(kSwapped, u"TEXTE_S", swapped.get());
  // Both system indexes are created while the table is empty, before the pairs are appended, as
  // the search reads the table through an index.
  ASSERT_GE(swapped->CreateFastRelIndex(swapped->GetSysIndexNo(1), 0), 0) << t.session.LastError();
  ASSERT_GE(swapped->CreateFastRelIndex(swapped->GetSysIndexNo(2), 0), 0) << t.session.LastError();
  std::vector<uint8_t> record(static_cast<size_t>(swapped->RecordSize()));
  for (const auto& [text, word] : t.Pairs()) {
    // The buffer is used again for each pair, so it is zeroed to keep nothing of the last record.
    std::fill(record.begin(), record.end(), 0);
    swapped->SetLink(record.data(), 1, word, false);
    swapped->SetLink(record.data(), 2, text, false);
    ASSERT_GT(swapped->AppendRecord(record.data(), nullptr), 0) << t.session.LastError();
  }
  TRelFiles handles{};
  handles[0] = t.Handle(kSwapped);
  TVazBitArray marks(5, false);
  // Garten is in records 1 and 3 and Hause in 2, so the first three bits must be set.
  EXPECT_EQ(MarkFullTextMatches(t.scoped.handle(), kMain, kKeywords, u"garten+hause", u"", u"", handles, 0, marks), 3);
  EXPECT_TRUE(marks.TestBit(0) && marks.TestBit(1) && marks.TestBit(2));
  // The fixture removes just its own three entries. This one has to go here, because the swapped
  // table is destroyed before the fixture and the registry would keep a pointer to it.
  RelationList()->RemoveRelation(t.Handle(kSwapped));
}

TEST(FullTextSearch, ATableThatIsNoPhysicalTableIsRefused) {
  TFullTextTables t;
  ASSERT_NE(t.main, nullptr);
  // An in-memory relation can stand in the catalog like a table but is not derived from the
  // physical table class. The failed cast reaches the caller as an exception, not as a negative
  // result.
  testing_support::TMemoryRelation memory(&t.session.Services(), u"MEM", kLevel);
  t.scoped.catalog().AddRelation(5, u"MEM", &memory);
  TVazBitArray marks(5, false);
  EXPECT_THROW(MarkFullTextMatches(t.scoped.handle(), kMain, 5, u"haus", u"", u"", TRelFiles{}, 0, marks),
               EInvalidCast);
}

}  // namespace
}  // namespace vaz
