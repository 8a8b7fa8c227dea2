// Full-text search conditions: a short text of words and operators, parsed
// into a tree of terms and evaluated against a full-text index, either all
// at once into a result bit set or record by record.
//
// Syntax: terms one after the other (optionally separated by ",") must all
// hold. A term is "-" and one word (records without the word), or words
// joined by "+" or "/" (records with any of them), optionally led by "+".
// A word may hold "*" (any run of characters) and "?" (one character) and
// then stands for every dictionary word it matches. Every text parses: an
// operator where a word is expected becomes a word of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/object_list.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_keys.h"

namespace vaz {

class TVazFulltextResult;

class TVazFullTextTerm : public TObject {
 public:
  // The record the walk is at, and its rank.
  virtual int32_t GetRecordNo() = 0;
  virtual int16_t GetRank() = 0;
  // Hands the index over for the searches (not owned), and takes it back.
  virtual void Prepare(TVazFulltextIndex* FulltextIndex) = 0;
  virtual void Unprepare() = 0;
  // Whether the record satisfies the term.
  virtual bool TestRecord(int32_t RecordNo) = 0;
  // Starts the record-by-record walk; FindNext moves to the next record.
  virtual void Reset() = 0;
  virtual bool FindNext() = 0;
  // Every record satisfying the term, restricted to entries whose column
  // mask shares a bit with ColumnMask (levels 1 to 5: every entry).
  virtual void Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) = 0;

  int32_t RecordNo() { return GetRecordNo(); }
  int16_t Rank() { return GetRank(); }
};

// One word or pattern, or with Excluded its absence.
class TVazFullTextAtom : public TVazFullTextTerm {
 public:
  TVazFullTextAtom(int16_t Version, bool Excluded, std::u16string Word);

  int32_t GetRecordNo() override;
  int16_t GetRank() override { return 1; }
  void Prepare(TVazFulltextIndex* FulltextIndex) override { FFulltextIndex = FulltextIndex; }
  void Unprepare() override { FFulltextIndex = nullptr; }
  bool TestRecord(int32_t RecordNo) override;
  void Reset() override;
  bool FindNext() override;
  void Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) override;

  bool Excluded() const { return FExcluded; }
  const std::u16string& Word() const { return FWord; }

 private:
  // The next dictionary word matching the pattern: its word id, or 0 or
  // less when none is left.
  int32_t NextWordId();
  // The index must be prepared.
  TVazFulltextIndex& Index() const;

  int16_t FVersion;
  bool FExcluded;
  std::u16string FWord;
  int32_t FWordId = 0;
  std::u16string FCurrentWord;
  int32_t FCurrentRecNo = 0;
  TVazFulltextIndex* FFulltextIndex = nullptr;
  // The current entry of the full-text file.
  TVazFulltextIndex::Entry FIndexInfo;
};

// Words of which any one must occur.
class TVazFullTextOrList : public TVazFullTextTerm {
 public:
  TVazFullTextOrList();
  void AddWord(int16_t Version, std::u16string Word);
  int32_t WordCount() const { return FWords.Count(); }
  TVazFullTextAtom* Atom(int32_t Index) const;

  int32_t GetRecordNo() override;
  int16_t GetRank() override;
  void Prepare(TVazFulltextIndex* FulltextIndex) override;
  void Unprepare() override;
  bool TestRecord(int32_t RecordNo) override;
  void Reset() override;
  bool FindNext() override;
  void Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult) override;

 private:
  TvwObjectList FWords{true};
  int32_t FCurrentWordIdx = 0;
};

// Terms that must all hold.
class TVazFullTextSearchCondition : public TObject {
 public:
  TVazFullTextSearchCondition();
  // Takes the term over.
  void AddTerm(TVazFullTextTerm* Term);
  int32_t TermCount() const { return FTerms.Count(); }
  TVazFullTextTerm* Term(int32_t Index) const;

  void Prepare(TVazFulltextIndex* FulltextIndex);
  void Unprepare();
  bool TestRecord(int32_t RecordNo);
  // The record-by-record walk is led by the first term that is not an
  // excluded word (an exclusion cannot list the records it leaves); the
  // other terms test each record it finds. Without such a term the walk
  // finds nothing: only Evaluate gives the complement of a word.
  void Reset();
  bool FindNext();
  void Evaluate(int64_t ColumnMask, TVazFulltextResult& FullTextResult);
  int32_t RecordNo();
  // The terms' ranks summed, divided by their number.
  int16_t Rank();

 private:
  // The index of the leading term, -1 for none.
  int32_t LeadingTerm() const;

  TvwObjectList FTerms{true};
};

class TVazFullTextSearchConditionParser : public TObject {
 public:
  // Separators: the index's whole separator set.
  TVazFullTextSearchConditionParser(int16_t Version, std::u16string Separators);
  // Sets the text and reads the first token.
  void SetSearchConditionText(std::u16string Text);
  // A new condition, owned by the caller.
  std::unique_ptr<TVazFullTextSearchCondition> ParseSearchCondition();
  std::unique_ptr<TVazFullTextTerm> ParseTerm();
  // The current token: a word, an operator ("+", ",", "-") or empty at the
  // end of the text.
  const std::u16string& Token() const { return FLastTokenString; }
  void ReadToken();

 private:
  bool IsSeparator(char16_t c) const;

  int16_t FVersion;
  std::u16string FSeparators;
  std::u16string FSearchConditionText;
  int32_t FPosition = 1;
  std::u16string FLastTokenString;
};

}  // namespace vaz
