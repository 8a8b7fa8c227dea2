// Full-text search conditions: the tokens and terms a text parses into, the
// records the all-at-once evaluation finds, column masks, the walk through
// matching dictionary words and the record-by-record search.
#include <gtest/gtest.h>

#include <set>

#include "engine/foundation/bookmark_list.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/fulltext_search.h"
#include "tests/engine/storage/fulltext_fixture.h"

namespace vaz::testing_support {
namespace {

// The parser already holds the first token once the text is set, so the loop collects Token()
// before it calls ReadToken(). An empty token marks the end, which is why a text of nothing but
// separators gives an empty list.
std::vector<std::u16string> Tokens(const std::u16string& text, const std::u16string& separators) {
  TVazFullTextSearchConditionParser parser(6, separators);
  parser.SetSearchConditionText(text);
  std::vector<std::u16string> tokens;
  while (!parser.Token().empty()) {
    tokens.push_back(parser.Token());
    parser.ReadToken();
  }
  return tokens;
}

TEST(FullTextParserTest, TokensAreWordsAndOperators) {
  // The two sets differ in their user part. With the default one, "e-mail" splits into "e", "-"
  // and "mail", and "/" comes back as "+"; with a blank alone, "e-mail", "a,b" and "x/y" stay
  // whole words. Brackets and "!" yield no token under the default set.
  const std::u16string standard = FullTextAlwaysOnSeparators() + FullTextDefaultUserSeparators();
  const std::u16string blanks_only = FullTextAlwaysOnSeparators() + u" ";
  struct Case {
    std::u16string text;
    const std::u16string* separators;
    std::vector<std::u16string> tokens;
  };
  const Case cases[] = {
      {u"printer laser", &standard, {u"printer", u"laser"}},
      {u"  printer,laser ", &standard, {u"printer", u",", u"laser"}},
      {u"laser/inkjet+toner", &standard, {u"laser", u"+", u"inkjet", u"+", u"toner"}},
      {u"-colour", &standard, {u"-", u"colour"}},
      {u"e-mail", &standard, {u"e", u"-", u"mail"}},
      {u"comp* c?t *ing", &standard, {u"comp*", u"c?t", u"*ing"}},
      {u"(alma)!", &standard, {u"alma"}},
      {u"", &standard, {}},
      {u"  \t ", &standard, {}},
      // Operator characters outside the set stay inside words, but still
      // lead a token as operators.
      {u"e-mail -spam a,b", &blanks_only, {u"e-mail", u"-", u"spam", u"a,b"}},
      {u"x/y", &blanks_only, {u"x/y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, *c.separators), c.tokens) << Utf16ToUtf8(c.text);
}

// The parsed tree written as text: terms separated by " & ", or-lists in
// brackets joined by "|", an excluded word with "!".
std::u16string Shape(const std::u16string& text) {
  TVazFullTextSearchConditionParser parser(6, FullTextAlwaysOnSeparators() + FullTextDefaultUserSeparators());
  parser.SetSearchConditionText(text);
  std::unique_ptr<TVazFullTextSearchCondition> condition = parser.ParseSearchCondition();
  std::u16string out;
  for (int32_t i = 0; i < condition->TermCount(); ++i) {
    if (i > 0) out += u" & ";
    TVazFullTextTerm* term = condition->Term(i);
    if (auto* atom = dynamic_cast<TVazFullTextAtom*>(term)) {
      // A plain atom would be written without brackets, so it can't be mistaken for an or-list of
      // one word, which shows as "[a]".
      out += (atom->Excluded() ? u"!" : u"") + atom->Word();
    } else {
      auto* list = dynamic_cast<TVazFullTextOrList*>(term);
      out += u"[";
      for (int32_t w = 0; w < list->WordCount(); ++w) out += (w > 0 ? u"|" : u"") + list->Atom(w)->Word();
      out += u"]";
    }
  }
  return out;
}

TEST(FullTextParserTest, EveryTextParsesIntoTerms) {
  // "+" and "/" both extend the current or-list, while a blank or a comma closes it: "a + b / c d"
  // gives [a|b|c] and then [d]. An operator standing where a word is due is taken as the word, as
  // in "- + b" and ", a", and a text that ends after an operator leaves an empty word. Shape
  // writes "[]" for a list with no words and for one with a single empty word alike.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a b", u"[a] & [b]"},
      {u"a, b", u"[a] & [b]"},
      {u"a + b / c d", u"[a|b|c] & [d]"},
      {u"+a", u"[a]"},
      {u"-a b", u"!a & [b]"},
      {u"", u"[]"},
      {u"a -", u"[a] & !"},
      {u"a +", u"[a|]"},
      {u"- + b", u"!+ & [b]"},
      {u", a", u"[,] & [a]"},
  };
  for (const auto& [text, shape] : cases) EXPECT_EQ(Shape(text), shape) << Utf16ToUtf8(text);
}

// Eight records; record 8 holds no word, record 7 holds "laser" in its
// second column only.
class FullTextSearchTest : public FullTextIndexTest {
 protected:
  // Record 8 is never inserted, so it can turn up only through an exclusion. The expected sets in
  // the tests below depend on these seven rows.
  void Fill(int16_t level) {
    NewIndex(level);
    Insert(1, {u"printer laser", u""});
    Insert(2, {u"laser inkjet", u""});
    Insert(3, {u"printer colour", u""});
    Insert(4, {u"cat", u""});
    Insert(5, {u"cut computer", u""});
    Insert(6, {u"compact comp", u""});
    Insert(7, {u"", u"laser"});
  }

  // The default mask of -1 has every bit set, so no column is filtered out. The result is sized
  // for 8 records, one more than Fill inserts, which lets "-laser" report record 8.
  std::set<int32_t> Find(const std::u16string& text, int64_t mask = -1) {
    TVazFulltextResult result(8);
    index_->Search(text, mask, result);
    std::set<int32_t> found;
    for (int32_t r = 1; r <= 8; ++r)
      if (result.IsIncluded(r)) found.insert(r);
    return found;
  }

  // Keeps the order in which the records are delivered, which Find loses in its set. Relevance is
  // requested only when the caller passes ranks, and the values are appended to that vector
  // without clearing it first.
  std::vector<int32_t> Walk(const std::u16string& text, std::vector<int16_t>* ranks = nullptr) {
    TVazBookmarkList bookmarks(4);
    TDynArray relevance(4, sizeof(int16_t));
    index_->Search(text, 0, bookmarks, ranks != nullptr ? &relevance : nullptr);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < bookmarks.Size(); ++i) out.push_back(bookmarks.GetItem(i));
    if (ranks != nullptr)
      for (int32_t i = 0; i < relevance.Count(); ++i) ranks->push_back(*static_cast<int16_t*>(relevance.GetItemAddr(i)));
    return out;
  }
};

TEST_F(FullTextSearchTest, AllAtOnceEvaluationFindsTheRecordsTheTextAsksFor) {
  Fill(6);
  // "*er" takes printer (1, 3), laser (1, 2, 7) and computer (5), hence {1, 2, 3, 5, 7}. "c?t"
  // stands for exactly one character, so it finds cat and cut but not compact. The empty word
  // excluded by "laser -" removes nothing.
  const std::pair<std::u16string, std::set<int32_t>> cases[] = {
      {u"printer laser", {1}},
      {u"printer, laser", {1}},
      {u"laser + inkjet", {1, 2, 7}},
      {u"laser/inkjet", {1, 2, 7}},
      {u"+laser", {1, 2, 7}},
      {u"LASER", {1, 2, 7}},
      {u"-laser", {3, 4, 5, 6, 8}},
      {u"laser -laser", {}},
      {u"printer -colour", {1}},
      {u"comp*", {5, 6}},
      {u"c?t", {4, 5}},
      {u"*er", {1, 2, 3, 5, 7}},
      {u"", {}},
      {u"laser -", {1, 2, 7}},
      {u"nincs", {}},
      {u"-nincs", {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& [text, records] : cases) EXPECT_EQ(Find(text), records) << Utf16ToUtf8(text);
}

TEST_F(FullTextSearchTest, ColumnMasksRestrictTheEntriesFromLevel6Only) {
  Fill(6);
  EXPECT_EQ(Find(u"laser", index_->CalcColumnMask({1})), (std::set<int32_t>{1, 2}));
  EXPECT_EQ(Find(u"laser", index_->CalcColumnMask({2})), (std::set<int32_t>{7}));
  // The mask limits which entries count, not which records may be returned: in column 2 only
  // record 7 holds the word, so the exclusion removes 7 alone and keeps 1 and 2.
  EXPECT_EQ(Find(u"-laser", index_->CalcColumnMask({2})), (std::set<int32_t>{1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(Find(u"laser", 0), (std::set<int32_t>{}));

  DropDictionary();
  Fill(5);
  // At level 5 the mask has no effect, so records 1 and 2 are found although their "laser" is in
  // column 1.
  EXPECT_EQ(Find(u"laser", index_->CalcColumnMask({2})), (std::set<int32_t>{1, 2, 7}));
}

TEST_F(FullTextSearchTest, WordsWithOperatorCharactersFollowTheIndexSeparators) {
  MakeDictionary();
  index_ = MakeIndex(6);
  index_->SetColumns({1, 2});
  // With a blank as the user separator, record 1 is indexed under "e-mail" and not under "mail".
  // That is why "-mail" removes only record 2, the leading "-" still being an operator.
  index_->SetSeparators(u" ");
  index_->NewFile();
  Attach();
  Insert(1, {u"e-mail cim", u""});
  Insert(2, {u"mail", u""});
  EXPECT_EQ(Find(u"e-mail"), (std::set<int32_t>{1}));
  EXPECT_EQ(Find(u"-mail"), (std::set<int32_t>{1, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Find(u"e-mail -cim"), (std::set<int32_t>{}));
}

TEST_F(FullTextSearchTest, FindWordWalksEachMatchingDictionaryWordOnceInKeywordOrder) {
  Fill(6);
  auto walk = [&](const std::u16string& pattern) {
    std::vector<std::u16string> words;
    std::u16string word;
    int32_t rec_no = 0;
    // FindWord continues from the word and record number left by the previous call, so both start
    // out empty and must not be changed between calls. A result that isn't positive ends the walk.
    for (int32_t r = index_->FindWord(pattern, word, rec_no); r > 0; r = index_->FindWord(pattern, word, rec_no)) {
      EXPECT_EQ(r, rec_no);
      words.push_back(word);
    }
    return words;
  };
  EXPECT_EQ(walk(u"comp*"), (std::vector<std::u16string>{u"comp", u"compact", u"computer"}));
  EXPECT_EQ(walk(u"c*t"), (std::vector<std::u16string>{u"cat", u"compact", u"cut"}));
  EXPECT_EQ(walk(u"COLOUR"), (std::vector<std::u16string>{u"colour"}));
  EXPECT_EQ(walk(u"x*"), (std::vector<std::u16string>{}));
  EXPECT_EQ(walk(u"*"), (std::vector<std::u16string>{u"cat", u"colour", u"comp", u"compact", u"computer", u"cut",
                                                     u"inkjet", u"laser", u"printer"}));
}

TEST_F(FullTextSearchTest, RecordByRecordSearchDeliversEachRecordOnceWithItsRank) {
  Fill(6);
  std::vector<int16_t> ranks;
  // The records of laser come first (1, 2, 7), then those of printer (1, 3), where 1 is skipped as
  // already delivered. Matching both words doesn't raise its rank above 1.
  EXPECT_EQ(Walk(u"laser + printer", &ranks), (std::vector<int32_t>{1, 2, 7, 3}));
  EXPECT_EQ(ranks, (std::vector<int16_t>{1, 1, 1, 1}));
  // "comp*" reaches record 5 through computer and record 6 through both compact and comp; "cut"
  // removes 5, and 6 is listed once.
  EXPECT_EQ(Walk(u"comp* -cut"), (std::vector<int32_t>{6}));
  EXPECT_EQ(Walk(u"printer laser"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Walk(u"c?t"), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(Walk(u"nincs"), (std::vector<int32_t>{}));
}

// This is where the two evaluations part: for "-laser" Find returns {3, 4, 5, 6, 8}, while the
// walk needs a required word to start from and returns nothing.
TEST_F(FullTextSearchTest, RecordByRecordSearchNeverListsTheRecordsAnExclusionRemoves) {
  Fill(6);
  // Led by the word that must occur, whatever its place.
  EXPECT_EQ(Walk(u"-inkjet laser"), (std::vector<int32_t>{1, 7}));
  // Nothing can lead: no record rather than the records with the word.
  EXPECT_EQ(Walk(u"-laser"), (std::vector<int32_t>{}));
}

TEST_F(FullTextSearchTest, BothEvaluationsAgreeOnConditionsWithoutLeadingExclusion) {
  Fill(6);
  // Each text has a required word to lead the walk. For "c* -cat" both sides give {3, 5, 6}:
  // records 3 to 6 match c*, and 4 drops out. Comparing as sets ignores order and repeats, which
  // the rank test above checks.
  for (const std::u16string text : {u"laser", u"printer + cat, c*", u"c* -cat", u"*er + inkjet -colour", u"comp* comp"}) {
    const std::vector<int32_t> walked = Walk(text);
    EXPECT_EQ(std::set<int32_t>(walked.begin(), walked.end()), Find(text)) << Utf16ToUtf8(text);
  }
}

TEST_F(FullTextSearchTest, SearchWithoutADictionaryFails) {
  // No dictionary is made or attached here, unlike in the separator test. The search must throw,
  // since an empty result would look the same as a word that isn't found.
  index_ = MakeIndex(6);
  index_->SetColumns({1});
  index_->NewFile();
  TVazFulltextResult result(4);
  EXPECT_THROW(index_->Search(u"alma", -1, result), Exception);
}

}  // namespace
}  // namespace vaz::testing_support
