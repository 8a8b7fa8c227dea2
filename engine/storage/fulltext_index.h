// The full-text index file: which record of a table holds which word of a
// dictionary table, how often, and in which of the indexed columns.
//
// Page 0 holds the magic (the one of B-tree index files), the table level,
// the B-tree's header, the indexed column numbers, at level 6 the separator
// set, the dictionary table's name and the flags. Every other page belongs
// to the B-tree, whose fixed-size entries are (record number, word id,
// frequency, column mask), ordered by word id, then record number.
//
// Words of changed records are first collected in a keyword buffer (a word
// tree with one pending reference per word and record); ApplyScan merges it
// into the dictionary and the file in one pass, in word order. The word id
// is the dictionary record's record id, or its record number when the
// dictionary has no record-id column; the search side (fulltext_search.h)
// uses the same id.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/object_list.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/engine_containers.h"

namespace vaz {

class TVazBTree;
class TVazFulltextResult;
class TVazBookmarkList;

// Column numbers of a table (from 1).
using TVazColumnNoList = std::vector<int16_t>;
// Progress of a long operation; the result is not used.
using TVazProgressFunc2 = int16_t (*)(int32_t achieved, int32_t total, void* param);

inline constexpr int32_t kFullTextPageSize = 4096;
inline constexpr int32_t kFullTextMaxColumns = 64;
// Where the B-tree's header starts in page 0.
inline constexpr uint16_t kFullTextTreeOffset = 6;
// Bit 0 of the stored flags: unknown words are added to the dictionary.
inline constexpr int16_t kFullTextFlagAutoInsert = 1;

// The always-on separators (codes 1 to 31 and 160), the default user
// separators of a new level-6 index, and the fixed set of levels 1 to 5.
std::u16string FullTextAlwaysOnSeparators();
std::u16string FullTextDefaultUserSeparators();
std::u16string FullTextFixedSeparators();

// Sizes of an entry's frequency and column-mask fields for a level and a
// column count, and the whole entry (8 + both).
int32_t FullTextFrequencySize(int16_t level, int32_t column_count);
int32_t FullTextMaskSize(int16_t level, int32_t column_count);
int32_t FullTextItemSize(int16_t level, int32_t column_count);

// One record's pending change for one word (kept in memory only).
struct KeywordReference {
  int32_t RecordNo = 0;
  int16_t Frequency = 0;      // sum of the occurrence deltas
  int16_t Column = 0;         // column number of the latest change
  int16_t ColumnCount = 0;    // sum of the deltas within that column
  int64_t ChangedColumns = 0; // mask bits whose presence is rewritten
  int64_t PresentColumns = 0; // mask bits the word has after the change
  int32_t Next = -1;          // the word's previous reference, -1 at the end
};

// One distinct word of the current scan: a node of an unbalanced binary
// search tree. Freeing a node frees its whole subtree.
class TKeywordNode : public TObject {
 public:
  static TKeywordNode* CreateW(std::u16string word);
  static TKeywordNode* CreateL(std::string word);
  ~TKeywordNode() override;
  TKeywordNode(const TKeywordNode&) = delete;
  TKeywordNode& operator=(const TKeywordNode&) = delete;

  std::string FWordL;      // with an ANSI dictionary
  std::u16string FWordW;   // with a wide dictionary
  int32_t FFrequency = 0;
  int32_t FLastReference = -1;
  TKeywordNode* FLeftChild = nullptr;
  TKeywordNode* FRightChild = nullptr;

 private:
  TKeywordNode() = default;
};

// The words of the current scan with their pending references.
class TKeywordBuffer : public TObject {
 public:
  TKeywordBuffer();
  ~TKeywordBuffer() override;
  TKeywordBuffer(const TKeywordBuffer&) = delete;
  TKeywordBuffer& operator=(const TKeywordBuffer&) = delete;

  // Reset, then frees the kept nodes and empties the reference list.
  void Clear();
  // Moves every node of the word tree to the reuse chain; no words, no
  // references.
  void Reset();
  // Records Delta occurrences of Word in column ColumnNo (mask ColumnMask)
  // of record RecordNo.
  void ChangeWordFrequencyL(std::string_view Word, int32_t RecordNo, int64_t ColumnMask, int16_t ColumnNo,
                            int16_t Delta);
  void ChangeWordFrequencyW(std::u16string_view Word, int32_t RecordNo, int64_t ColumnMask, int16_t ColumnNo,
                            int16_t Delta);

  TKeywordNode* Keywords() const { return FKeywords; }
  int32_t NodeCount() const { return FNodeCount; }
  const KeywordReference& Reference(int32_t index) const;
  int32_t ReferenceCount() const { return FReferenceList.Count(); }

  uint32_t FLocaleId;
  TStrCmpOptions FStrCmpOptions;

 private:
  // Finds the word's node or links a new one in; the node.
  TKeywordNode* FindOrAddNode(const void* word, int32_t length, bool wide);
  int32_t ChangeReference(int32_t head, int32_t record_no, int16_t delta, int16_t column_no, int64_t mask);
  void FreeNodeChain();

  TKeywordNode* FFreeNodes = nullptr;
  TKeywordNode* FKeywords = nullptr;
  TDynArray FReferenceList;
  int32_t FNodeCount = 0;
};

class TVazFulltextIndex : public TObject {
 public:
  // A closed index of that name and level over the storage (owned), with
  // the level's default separators and FAutoInsert on.
  TVazFulltextIndex(std::u16string Name, std::unique_ptr<TVazClientStorage> Storage, int16_t TableLevel);
  ~TVazFulltextIndex() override;
  TVazFulltextIndex(const TVazFulltextIndex&) = delete;
  TVazFulltextIndex& operator=(const TVazFulltextIndex&) = delete;

  // Takes the accessor on the dictionary table over. Raises Exception
  // "Full-text index needs index on keyword column in dictionary table"
  // when the dictionary has no index on its first column.
  void SetDictionaryAccessor(std::unique_ptr<IVazAccessor> Accessor);
  IVazAccessor* DictionaryAccessor() const { return FDictionaryAccessor.get(); }
  // Engine error 117 with "Full-text > 64 columns" above 64 columns.
  void SetColumns(const TVazColumnNoList& ColumnNos);
  bool IncludesColumn(int16_t ColumnNo) const;
  // The OR of the columns' mask bits; all 64 bits for an empty list.
  int64_t CalcColumnMask(const TVazColumnNoList& ColumnNos) const;
  int32_t ColumnCount() const { return static_cast<int32_t>(Columns.size()); }

  // Creates FileName and writes page 0 and an empty tree; a failure undoes
  // the storage's changes and passes on.
  void NewFile();
  // Opens FileName; any failure closes the index and raises engine error
  // 28 with the file name.
  void Open();
  void Preload();
  void Close();
  // Rewrites the header, then flushes the tree.
  void Flush();
  // Sets room aside on the disk for what the next Flush writes; raises
  // EVazPMWriteFailed.
  void ReserveFlushRoom();
  void Update();
  void UpdateDir();
  void Undo();
  // Empties the entries (not the dictionary).
  void Clear();
  // Empties the dictionary table.
  void ClearDictionary();
  void CheckTree(int32_t& ItemCount, int32_t& WrongSortCount);

  // A scan: StartScan, any number of Insert/Remove/UpdateStrings, ApplyScan.
  void StartScan();
  void InsertStrings(const TVazBlobDataList& Strings, int32_t RecordNo);
  void RemoveStrings(const TVazBlobDataList& Strings, int32_t RecordNo);
  void UpdateStrings(const TVazBlobDataList& OrigStrings, const TVazBlobDataList& NewStrings, int32_t RecordNo);
  // Merges the keyword buffer into the dictionary and the file, then resets
  // it. Without the dictionary's write lock or keyword index: EVazEngine
  // 9999, the buffer keeps its contents.
  void ApplyScan(TVazProgressFunc2 ProgressFunc, void* ProgressParam, int32_t ProgressFrom, int32_t ProgressTo,
                 int32_t ProgressTotal);
  void EliminateFrequentWords(int32_t Limit);
  int32_t GetCurrentWordCount() const { return FKeywordBuffer->NodeCount(); }

  // The user separators. Writing raises engine error 117 with
  // "Configurable separators" below level 6.
  std::u16string Separators() const;
  void SetSeparators(std::u16string_view Value);
  // The whole stored set (always-on characters included).
  const std::u16string& SeparatorsW() const { return FSeparatorsW; }

  // ---- searching (fulltext_search.cpp) ----------------------------------------
  // The next dictionary record after (Word, RecNo) in keyword order whose
  // keyword matches Pattern ("*" any run, "?" one character): its record
  // number, with Word and RecNo moved to it; 0 when none is left. Start
  // with an empty Word and RecNo 0.
  int32_t FindWord(std::u16string_view Pattern, std::u16string& Word, int32_t& RecNo);
  // The word id of dictionary record RecNo (its record id, or RecNo when
  // the dictionary has no record-id column).
  int32_t WordIdOf(int32_t RecNo);
  // Every record matching the search expression, all at once: the caller
  // has set the result's record count.
  void Search(std::u16string_view SearchExpression, int64_t ColumnMask, TVazFulltextResult& FulltextResult);
  // Record by record into Bookmarks (each record once) and, when given, the
  // ranks (Int16) into RelevanceList. ColumnMask is not used.
  void Search(std::u16string_view SearchExpression, int64_t ColumnMask, TVazBookmarkList& Bookmarks,
              TDynArray* RelevanceList);

  // ---- entries ------------------------------------------------------------------
  // One entry of the file as read back.
  struct Entry {
    int32_t RecordNo = 0;
    int32_t WordId = 0;
    int32_t Frequency = 0;
    int64_t Mask = 0;
  };
  // Reads and writes entries of this index's item size.
  Entry DecodeEntry(const uint8_t* Item) const;
  void EncodeEntry(const Entry& Value, uint8_t* Item) const;
  int32_t ItemSize() const { return FullTextItemSize(FTableLevel, ColumnCount()); }
  TVazBTree* Tree() const { return FTree.get(); }

  // ---- properties -------------------------------------------------------------
  const std::u16string& Name() const { return FName; }
  int16_t Version() const { return FTableLevel; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  const std::u16string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::u16string& Value) { FFieldNames = Value; }
  const std::u16string& DictionaryName() const { return FDictionaryName; }
  void SetDictionaryName(const std::u16string& Value) { FDictionaryName = Value; }
  bool AutoInsert() const { return FAutoInsert; }
  void SetAutoInsert(bool Value) { FAutoInsert = Value; }
  bool WideDictionary() const { return FWideDictionary; }
  int16_t WordIndexNo() const { return FWordIndexNo; }
  bool IsOpen() const { return FIsOpen; }
  TVazClientStorage* Storage() const { return FStorage.get(); }
  TKeywordBuffer& KeywordBuffer() const { return *FKeywordBuffer; }
  bool IsSeparatorW(char16_t c) const { return c == 0 || FSeparatorSetW.test(c); }

  TVazColumnNoList Columns;

 private:
  void SetSeparatorsW(std::u16string value);
  void BuildColumnMap();
  void WriteHeader();
  void ReadHeader();
  // Scans one text of column ColumnNo with Delta for RecordNo.
  void ScanText(const TVazBlobData& Data, int32_t RecordNo, int16_t Delta);
  void ScanWide(std::u16string_view Text, int32_t RecordNo, int16_t ColumnNo, int16_t Delta);
  void ScanAnsi(std::string_view Text, int32_t RecordNo, int16_t ColumnNo, int16_t Delta);
  void ScanList(const TVazBlobDataList& Strings, int32_t RecordNo, int16_t Delta);
  // The dictionary record of a word (through the keyword index); 0 when
  // none. Leaves the accessor on it.
  int32_t LookupWord(const TKeywordNode& Node);
  // Applies the references of one node for a word id.
  void ApplyReferences(const TKeywordNode& Node, int32_t WordId);
  int32_t KeywordMaxLength() const;
  void RequireOpen() const;

  std::u16string FName;
  int16_t FTableLevel;
  std::u16string FFileName;
  std::unique_ptr<TVazClientStorage> FStorage;
  std::unique_ptr<TVazStoragePageSite> FPageSite;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FPageSize = kFullTextPageSize;
  std::u16string FFieldNames;
  std::u16string FDictionaryName;
  bool FWideDictionary = false;
  bool FIsOpen = false;
  std::unique_ptr<IVazAccessor> FDictionaryAccessor;
  int16_t FWordIndexNo = -1;
  std::unique_ptr<TVazBTree> FTree;
  std::unique_ptr<TKeywordBuffer> FKeywordBuffer;
  std::string FSeparatorsA;
  std::u16string FSeparatorsW;
  std::bitset<65536> FSeparatorSetW;
  std::bitset<256> FSeparatorSetA;
  bool FAutoInsert = true;
  std::vector<int64_t> FColumnMap;
};

}  // namespace vaz
