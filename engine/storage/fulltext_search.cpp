// Full-text search: the condition parser, the terms and their two ways of
// evaluation, and the index operations that serve them (the walk through
// the dictionary's matching words and the two searches).
#include "engine/storage/fulltext_search.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/btree.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/text_conversion.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// Turns a search text into a tree of terms and answers it from two structures: the dictionary,
// which gives the words matching a pattern, and a tree of entries keyed by word and record. The
// parser reads one token ahead and builds a condition out of or-lists and excluded atoms. Prepare
// has to hand the index to the terms before a search. A query then goes one of two ways: Evaluate
// combines whole result sets, while Reset and FindNext let one leading term propose records that
// the other terms test.
bool IsOperatorChar(char16_t c) { return c == u',' || c == u'+' || c == u'/' || c == u'-'; }
bool IsJoker(char16_t c) { return c == u'*' || c == u'?'; }

void CheckResult(int32_t result) {
  if (result < 0) throw TVazRelation::CreateInternalError();
}

}  // namespace

// ---- the dictionary walk and the searches of the index -------------------------------------

int32_t TVazFulltextIndex::FindWord(std::u16string_view Pattern, std::u16string& Word, int32_t& RecNo) {
  // The place of the walk lives in Word and RecNo alone, both owned by the caller: an empty Word
  // and a RecNo of 0 start it, and passing back what the last call left there continues it.
  // Because each call searches its place anew, several walks can take turns on the same
  // dictionary.
  if (!FDictionaryAccessor) throw Exception(std::string("The full-text index has no dictionary"));
  TVazRelation& dictionary = *FDictionaryAccessor->Relation();
  dictionary.CheckIndexOpen(FWordIndexNo);
  TVazIndexFile* file = dictionary.GetIndexFile(FWordIndexNo);
  if (file == nullptr || file->IndexDef() == nullptr) throw TVazRelation::CreateInternalError();
  const TVazSortDef& def = *file->IndexDef();
  const TVazColumnDef& column = *dictionary.GetColumnDef(1);
  const auto locale = static_cast<int32_t>(column.LocaleId());
  const TStrCmpOptions options = column.StrCmpOptions();
  const auto max_len = static_cast<size_t>(KeywordMaxLength());

  // Only the characters ahead of the first joker can narrow the walk. For "ca*t" the prefix is
  // "ca"; without a joker it is the whole pattern, and a pattern that starts with one has an empty
  // prefix, so the walk is not narrowed at all.
  const size_t joker = Pattern.find_first_of(u"*?");
  const std::u16string prefix(Pattern.substr(0, joker));
  if (Word.empty()) Word = prefix;
  // One past the last hit, so that the search lands behind it: after a hit in record 7 the lower
  // key is the same word with record 8.
  RecNo = RecNo > 0 ? RecNo + 1 : 1;

  std::vector<uint8_t> record(static_cast<size_t>(dictionary.RecordSize()), 0);
  auto make_key = [&](const std::u16string& text, int32_t record_no, TVazLongIndexInfo& info) {
    if (FWideDictionary)
      dictionary.SetWideString(record.data(), 1, text, false);
    else
      dictionary.SetAnsiString(record.data(), 1, WideToAnsi(text), false);
    if (dictionary.CalcIndexInfo(record.data(), def, record_no, info) < 0) throw TVazRelation::CreateInternalError();
  };
  std::unique_ptr<TVazLongIndexInfo> lower = NewIndexInfo();
  std::unique_ptr<TVazLongIndexInfo> upper = NewIndexInfo();
  make_key(Word, RecNo, *lower);
  // The prefix closed by #0 is a prefix key: it stands for every keyword
  // that begins with the prefix.
  std::u16string bound = prefix.substr(0, max_len);
  if (bound.size() < max_len) bound.push_back(u'\0');
  make_key(bound, kUpperBoundRecordNo, *upper);
  Word = bound;

  const int pattern_len = static_cast<int>(std::min(Pattern.size(), max_len));
  // The variable lower is both the key looked for and the place where the found entry arrives,
  // which is why its DateiVerweis gives the record and the next step can start from it.
  for (int16_t r = file->Suche_Index(lower.get()); r == 0; r = file->Naechster_Index(lower.get())) {
    bool unique = true;
    if (!dictionary.IndexLess(lower.get(), upper.get(), unique, options, def)) break;
    const int32_t rec_no = lower->DateiVerweis;
    CheckResult(FDictionaryAccessor->GotoRecord(rec_no));
    CheckResult(FDictionaryAccessor->GetAsString(1, Word));
    RecNo = rec_no;
    // The range only vouches for the prefix; the rest of the pattern is decided here. With "ca*t",
    // "cabin" lies in the range but fails, and "carrot" is a hit.
    if (CollationLikeW(Word.data(), Pattern.data(), static_cast<int>(Word.size()), u'\0', u'*', u'?', options,
                       locale, pattern_len))
      return rec_no;
  }
  return 0;
}

namespace {

// The search expression up to a character of code 0, its ligatures
// expanded, parsed.
std::unique_ptr<TVazFullTextSearchCondition> ParseExpression(std::u16string_view expression, int16_t level,
                                                             const std::u16string& separators, int32_t locale) {
  std::u16string text(expression.substr(0, expression.find(u'\0')));
  if (!text.empty()) text = ExpandLigaturesW(text.data(), static_cast<int>(text.size()), locale);
  TVazFullTextSearchConditionParser parser(level, separators);
  parser.SetSearchConditionText(std::move(text));
  return parser.ParseSearchCondition();
}

}  // namespace

void TVazFulltextIndex::Search(std::u16string_view SearchExpression, int64_t ColumnMask,
                               TVazFulltextResult& FulltextResult) {
  std::unique_ptr<TVazFullTextSearchCondition> condition = ParseExpression(
      SearchExpression, FTableLevel, FSeparatorsW, static_cast<int32_t>(FKeywordBuffer->FLocaleId));
  condition->Prepare(this);
  try {
    condition->Evaluate(ColumnMask, FulltextResult);
  } catch (...) {
    // The terms hold a bare pointer to the index, so they let go of it on the failing way out as
    // well, before the exception goes on.
    condition->Unprepare();
    throw;
  }
  condition->Unprepare();
}

// Delivers the records in the order of the walk, which goes by word and not by record number. The
// column mask has no influence here; an entry counts whichever columns it came from.
void TVazFulltextIndex::Search(std::u16string_view SearchExpression, int64_t /*ColumnMask*/,
                               TVazBookmarkList& Bookmarks, TDynArray* RelevanceList) {
  std::unique_ptr<TVazFullTextSearchCondition> condition = ParseExpression(
      SearchExpression, FTableLevel, FSeparatorsW, static_cast<int32_t>(FKeywordBuffer->FLocaleId));
  condition->Prepare(this);
  try {
    std::unordered_set<int32_t> delivered;
    condition->Reset();
    while (condition->FindNext()) {
      const int32_t rec_no = condition->RecordNo();
      // A record can turn up once for each matching word: for "cat+dog" a record with both is
      // found under cat and again under dog. Skipping the second keeps Bookmarks free of
      // duplicates and in step with RelevanceList, which gets one item per bookmark.
      if (!delivered.insert(rec_no).second) continue;
      Bookmarks.Append(rec_no);
      if (RelevanceList != nullptr) {
        const int16_t rank = condition->Rank();
        std::vector<uint8_t> item(static_cast<size_t>(RelevanceList->ItemSize()), 0);
        std::memcpy(item.data(), &rank, std::min(item.size(), sizeof rank));
        RelevanceList->PutItem(RelevanceList->Append(), item.data());
      }
    }
  } catch (...) {
    condition->Unprepare();
    throw;
  }
  condition->Unprepare();
}

// ---- atoms ------------------------------------------------------------------------------

TVazFullTextAtom::TVazFullTextAtom(int16_t Version, bool Excluded, std::u16string Word)
    : FVersion(Version), FExcluded(Excluded), FWord(std::move(Word)) {}

TVazFulltextIndex& TVazFullTextAtom::Index() const {
  if (FFulltextIndex == nullptr) throw Exception(std::string("The full-text term is not prepared"));
  return *FFulltextIndex;
}

int32_t TVazFullTextAtom::NextWordId() {
  const int32_t rec_no = Index().FindWord(FWord, FCurrentWord, FCurrentRecNo);
  return rec_no > 0 ? Index().WordIdOf(rec_no) : 0;
}

int32_t TVazFullTextAtom::GetRecordNo() { return FIndexInfo.RecordNo; }

// Leaves the entry at record 0 of the first matching word, the sign for FindNext that no entry of
// this word has been read yet. Needs a prepared index, since the first word is looked up at once.
void TVazFullTextAtom::Reset() {
  FIndexInfo = TVazFulltextIndex::Entry{};
  FCurrentWord.clear();
  FCurrentRecNo = 0;
  FWordId = NextWordId();
  FIndexInfo.WordId = FWordId;
}

bool TVazFullTextAtom::FindNext() {
  TVazFulltextIndex& index = Index();
  const int32_t size = index.ItemSize();
  std::vector<uint8_t> item(static_cast<size_t>(size));
  std::vector<uint8_t> found(static_cast<size_t>(size));
  while (FWordId > 0) {
    index.EncodeEntry(FIndexInfo, item.data());
    const int16_t r = FIndexInfo.RecordNo == 0
                          ? index.Tree()->Find(item.data(), found.data(), static_cast<uint16_t>(size))
                          : index.Tree()->FindNext(item.data(), found.data(), static_cast<uint16_t>(size));
    if (r == kTreeFound) {
      const TVazFulltextIndex::Entry entry = index.DecodeEntry(found.data());
      if (entry.WordId == FWordId) {
        FIndexInfo = entry;
        return true;
      }
    }
    // No further entry of this word was found. The next one starts again at record 0, and an id of
    // 0 from NextWordId ends the loop; later calls then return false too, until Reset.
    FWordId = NextWordId();
    FIndexInfo = TVazFulltextIndex::Entry{0, FWordId, 0, 0};
  }
  return false;
}

// Looks the entry of each matching word up directly: the outcome of
// walking the words' entries until the record turns up.
bool TVazFullTextAtom::TestRecord(int32_t RecordNo) {
  // Keeps its place in the locals word and rec, so that a test can come in the middle of this
  // atom's own FindNext walk without moving it.
  TVazFulltextIndex& index = Index();
  const int32_t size = index.ItemSize();
  std::vector<uint8_t> item(static_cast<size_t>(size));
  std::vector<uint8_t> found(static_cast<size_t>(size));
  bool present = false;
  std::u16string word;
  int32_t rec = 0;
  for (int32_t dict_rec = index.FindWord(FWord, word, rec); dict_rec > 0 && !present;
       dict_rec = index.FindWord(FWord, word, rec)) {
    const int32_t word_id = index.WordIdOf(dict_rec);
    index.EncodeEntry(TVazFulltextIndex::Entry{RecordNo, word_id, 0, 0}, item.data());
    if (index.Tree()->Find(item.data(), found.data(), static_cast<uint16_t>(size)) == kTreeFound) {
      const TVazFulltextIndex::Entry entry = index.DecodeEntry(found.data());
      present = entry.WordId == word_id && entry.RecordNo == RecordNo;
    }
  }
  return present != FExcluded;
}

void TVazFullTextAtom::Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) {
  TVazFulltextIndex& index = Index();
  if (FExcluded)
    FullTextResult.Fill();
  else
    FullTextResult.Clear();
  const int32_t size = index.ItemSize();
  std::vector<uint8_t> item(static_cast<size_t>(size));
  std::vector<uint8_t> found(static_cast<size_t>(size));
  std::u16string word;
  int32_t rec = 0;
  for (int32_t dict_rec = index.FindWord(FWord, word, rec); dict_rec > 0; dict_rec = index.FindWord(FWord, word, rec)) {
    const int32_t word_id = index.WordIdOf(dict_rec);
    index.EncodeEntry(TVazFulltextIndex::Entry{0, word_id, 0, 0}, item.data());
    int16_t r = index.Tree()->Find(item.data(), found.data(), static_cast<uint16_t>(size));
    while (r == kTreeFound) {
      const TVazFulltextIndex::Entry entry = index.DecodeEntry(found.data());
      if (entry.WordId != word_id) break;
      // A mask of 6 shares a bit with a ColumnMask of 2 and counts; a mask of 5 does not. For an
      // excluded word this means that a record having the word only in other columns stays in the
      // result.
      if ((entry.Mask & ColumnMask) != 0) {
        if (FExcluded)
          FullTextResult.RemoveReference(entry.RecordNo);
        else
          FullTextResult.AppendReference(entry.RecordNo, 100);
      }
      std::swap(item, found);
      r = index.Tree()->FindNext(item.data(), found.data(), static_cast<uint16_t>(size));
    }
    // Running out of entries is a normal end, a negative code is not: without this check a read
    // error would pass for a short result.
    if (r < 0) throw Exception(std::string("The full-text index cannot be read"));
  }
}

// ---- or-lists -----------------------------------------------------------------------------

TVazFullTextOrList::TVazFullTextOrList() = default;

void TVazFullTextOrList::AddWord(int16_t Version, std::u16string Word) {
  FWords.Add(new TVazFullTextAtom(Version, false, std::move(Word)));
}

TVazFullTextAtom* TVazFullTextOrList::Atom(int32_t Index) const {
  return static_cast<TVazFullTextAtom*>(FWords.GetItem(Index));
}

int32_t TVazFullTextOrList::GetRecordNo() {
  if (FWords.Count() == 0) return 0;
  // Once FindNext has run through all words the index equals the count, and the limit keeps it on
  // the last word: with 3 words, 3 becomes 2.
  return Atom(std::min(FCurrentWordIdx, FWords.Count() - 1))->RecordNo();
}

int16_t TVazFullTextOrList::GetRank() {
  if (FWords.Count() == 0) return 0;
  return Atom(std::min(FCurrentWordIdx, FWords.Count() - 1))->Rank();
}

void TVazFullTextOrList::Prepare(TVazFulltextIndex* FulltextIndex) {
  for (int32_t i = 0; i < FWords.Count(); ++i) Atom(i)->Prepare(FulltextIndex);
}

void TVazFullTextOrList::Unprepare() {
  for (int32_t i = 0; i < FWords.Count(); ++i) Atom(i)->Unprepare();
}

bool TVazFullTextOrList::TestRecord(int32_t RecordNo) {
  for (int32_t i = 0; i < FWords.Count(); ++i)
    if (Atom(i)->TestRecord(RecordNo)) return true;
  return false;
}

void TVazFullTextOrList::Reset() {
  for (int32_t i = 0; i < FWords.Count(); ++i) Atom(i)->Reset();
  FCurrentWordIdx = 0;
}

bool TVazFullTextOrList::FindNext() {
  while (FCurrentWordIdx < FWords.Count()) {
    if (Atom(FCurrentWordIdx)->FindNext()) return true;
    ++FCurrentWordIdx;
  }
  return false;
}

void TVazFullTextOrList::Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) {
  if (FWords.Count() == 0) {
    FullTextResult.Clear();
    return;
  }
  Atom(0)->Evaluate(ColumnMask, FullTextResult);
  for (int32_t i = 1; i < FWords.Count(); ++i) {
    // An atom clears or fills the set it is given, so each further word needs a set of its own,
    // made for the same number of records, before it can be merged.
    TVazFulltextResult scratch(FullTextResult.MaxRecordCount());
    Atom(i)->Evaluate(ColumnMask, scratch);
    FullTextResult.OrFTResult(scratch);
  }
}

// ---- conditions ----------------------------------------------------------------------------

TVazFullTextSearchCondition::TVazFullTextSearchCondition() = default;

void TVazFullTextSearchCondition::AddTerm(TVazFullTextTerm* Term) { FTerms.Add(Term); }

TVazFullTextTerm* TVazFullTextSearchCondition::Term(int32_t Index) const {
  return static_cast<TVazFullTextTerm*>(FTerms.GetItem(Index));
}

void TVazFullTextSearchCondition::Prepare(TVazFulltextIndex* FulltextIndex) {
  for (int32_t i = 0; i < FTerms.Count(); ++i) Term(i)->Prepare(FulltextIndex);
}

void TVazFullTextSearchCondition::Unprepare() {
  for (int32_t i = 0; i < FTerms.Count(); ++i) Term(i)->Unprepare();
}

bool TVazFullTextSearchCondition::TestRecord(int32_t RecordNo) {
  for (int32_t i = 0; i < FTerms.Count(); ++i)
    if (!Term(i)->TestRecord(RecordNo)) return false;
  return true;
}

// Or-lists fail the cast and can lead as they are. For "-old,house" term 0 is an excluded atom, so
// term 1 leads.
int32_t TVazFullTextSearchCondition::LeadingTerm() const {
  for (int32_t i = 0; i < FTerms.Count(); ++i) {
    const auto* atom = dynamic_cast<const TVazFullTextAtom*>(Term(i));
    if (atom == nullptr || !atom->Excluded()) return i;
  }
  return -1;
}

// Resetting the leading term is enough: the others only answer TestRecord, which does not depend
// on a walk.
void TVazFullTextSearchCondition::Reset() {
  const int32_t lead = LeadingTerm();
  if (lead >= 0) Term(lead)->Reset();
}

bool TVazFullTextSearchCondition::FindNext() {
  const int32_t lead = LeadingTerm();
  if (lead < 0) return false;
  for (;;) {
    if (!Term(lead)->FindNext()) return false;
    const int32_t rec_no = Term(lead)->RecordNo();
    bool all = true;
    for (int32_t i = 0; i < FTerms.Count() && all; ++i)
      if (i != lead) all = Term(i)->TestRecord(rec_no);
    if (all) return true;
  }
}

void TVazFullTextSearchCondition::Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) {
  if (FTerms.Count() == 0) {
    FullTextResult.Clear();
    return;
  }
  Term(0)->Evaluate(ColumnMask, FullTextResult);
  for (int32_t i = 1; i < FTerms.Count(); ++i) {
    TVazFulltextResult scratch(FullTextResult.MaxRecordCount());
    Term(i)->Evaluate(ColumnMask, scratch);
    FullTextResult.AndFTResult(scratch);
  }
}

int32_t TVazFullTextSearchCondition::RecordNo() {
  const int32_t lead = LeadingTerm();
  return lead >= 0 ? Term(lead)->RecordNo() : 0;
}

int16_t TVazFullTextSearchCondition::Rank() {
  if (FTerms.Count() == 0) return 0;
  int32_t sum = 0;
  for (int32_t i = 0; i < FTerms.Count(); ++i) sum += Term(i)->Rank();
  return static_cast<int16_t>(sum / FTerms.Count());
}

// ---- parser ---------------------------------------------------------------------------------

TVazFullTextSearchConditionParser::TVazFullTextSearchConditionParser(int16_t Version, std::u16string Separators)
    : FVersion(Version), FSeparators(std::move(Separators)) {}

bool TVazFullTextSearchConditionParser::IsSeparator(char16_t c) const {
  return FSeparators.find(c) != std::u16string::npos;
}

// The position counts from 1. The parse methods rely on the first token being read here, as they
// look at the current token before they read another.
void TVazFullTextSearchConditionParser::SetSearchConditionText(std::u16string Text) {
  FSearchConditionText = std::move(Text);
  FPosition = 1;
  ReadToken();
}

// Traced for "cat/dog*", with "/" among the separators: the tokens are cat, + and dog*, the
// position goes from 1 to 4, 5 and 9, and the next call gives the empty token.
void TVazFullTextSearchConditionParser::ReadToken() {
  const std::u16string& t = FSearchConditionText;
  auto i = static_cast<size_t>(FPosition - 1);
  while (i < t.size() && IsSeparator(t[i]) && !IsOperatorChar(t[i]) && !IsJoker(t[i])) ++i;
  if (i >= t.size()) {
    FLastTokenString.clear();
  } else if (IsOperatorChar(t[i])) {
    FLastTokenString = t[i] == u'/' ? u"+" : std::u16string(1, t[i]);
    ++i;
  } else {
    // An operator character ends a word only if it is a separator as well; a joker stays in the
    // word even if it is one.
    const size_t start = i;
    while (i < t.size() && !(IsSeparator(t[i]) && !IsJoker(t[i]))) ++i;
    FLastTokenString = t.substr(start, i - start);
  }
  FPosition = static_cast<int32_t>(i) + 1;
}

// Enters with the term's first token and leaves with the first token behind it. The token after an
// operator is taken as a word unseen: with the operators among the separators, "a+-b" gives a list
// of a and "-", then b as the next term.
std::unique_ptr<TVazFullTextTerm> TVazFullTextSearchConditionParser::ParseTerm() {
  if (FLastTokenString == u"-") {
    ReadToken();
    auto atom = std::make_unique<TVazFullTextAtom>(FVersion, true, FLastTokenString);
    ReadToken();
    return atom;
  }
  auto list = std::make_unique<TVazFullTextOrList>();
  if (FLastTokenString == u"+") ReadToken();
  for (;;) {
    list->AddWord(FVersion, FLastTokenString);
    ReadToken();
    if (FLastTokenString != u"+") break;
    ReadToken();
  }
  return list;
}

// The loop runs at least once, so an empty text still gives one term, made of an empty word.
// "cat+dog,-old" gives the list of cat and dog and the excluded old; a comma at the end adds no
// term.
std::unique_ptr<TVazFullTextSearchCondition> TVazFullTextSearchConditionParser::ParseSearchCondition() {
  auto condition = std::make_unique<TVazFullTextSearchCondition>();
  do {
    condition->AddTerm(ParseTerm().release());
    if (FLastTokenString == u",") ReadToken();
  } while (!FLastTokenString.empty());
  return condition;
}

}  // namespace vaz
