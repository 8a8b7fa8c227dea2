// The full-text scanner of tables of levels 1 to 3. Such a table makes its
// texts searchable through a Relation column: the column's related table is
// the keyword table (one record per word, the word in column 1, optionally
// a reference count in column 2, the record id as the word's id) and its
// auxiliary relation table pairs main-table records with keyword records.
//
// TFullTextScanner builds both tables from the texts of chosen columns of
// the main table (words collected in an AVL tree in the engine's name
// order, references written out in batches) and evaluates search
// expressions over them into a bit array of main-table records. The free
// operations below are what the catalog and the physical table call.
//
// Every relation index here is an index in the catalog of the session that
// runs the operation; relation handles (the search's relation list) are
// process-wide handles of the relation registry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"

namespace vaz {

class IVazCatalog;
class TVazBaseTable;
class TVazBitArray;
class TVazServices;

// Mode bits of a build.
inline constexpr uint16_t kFtModeReadExisting = 1;  // read the keyword table first
inline constexpr uint16_t kFtModeNoNewWords = 2;    // index only words already known
inline constexpr uint16_t kFtModeFast = 4;          // keep tables in their indexes only
inline constexpr uint16_t kFtModeHtml = 8;          // skip tags, decode entities
inline constexpr uint16_t kFtModeRewriteOnly = 16;  // rewrite the keyword table, no scan

// Result of a build that found nothing new, and of one whose locks could not
// be had.
inline constexpr int32_t kFtNothingNew = -104;
// Results of a search.
inline constexpr int32_t kFtNoAutoInc = -201;
inline constexpr int32_t kFtMissingParenthesis = -203;
inline constexpr int32_t kFtTextLeftOver = -204;

// A sorted list of texts that ignores duplicates and compares without regard
// to case (accents and ligatures count).
class TVazWordList {
 public:
  // False when an equal text is in the list already.
  bool Add(std::u16string_view text);
  bool Contains(std::u16string_view text) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::u16string& Item(int32_t index) const { return FItems[static_cast<size_t>(index)]; }

 private:
  // Position of the first item not below text.
  size_t LowerBound(std::u16string_view text) const;
  std::vector<std::u16string> FItems;
};

// The stop words of file_name, one a line, read in the ANSI code page; an
// empty name or a file that cannot be opened gives the empty list.
std::unique_ptr<TVazWordList> LoadWordList(std::u16string_view file_name);

// The character an HTML entity name stands for; 0 for names that stand for
// no word character (and for the empty name).
char16_t DecodeHtmlEntity(std::u16string_view name);

// The relation handles of a search; 0 marks an unused slot.
using TRelFiles = std::array<int16_t, 10>;
// The columns to scan: (relation index, field number).
struct TVazFieldPair {
  TVazRltnIdx RltnIdx;
  int16_t FieldNo;
};
using TVazFieldArray = std::vector<TVazFieldPair>;

// One pending reference of a word.
struct KeyEntry {
  int32_t RecNo;   // record number in the main table
  int32_t AutoNo;  // that record's id, 0 without a record-id column
  uint16_t Mask;   // the mask value current when the reference was made
};

// A node of the word tree. The pending references are kept oldest first,
// so the newest is at the back.
struct TWordEntry {
  std::u16string Word;
  int32_t A02 = 0;     // the word id
  int32_t Anzahl = 0;  // records referencing the word
  std::vector<KeyEntry> Keys;
  std::unique_ptr<TWordEntry> L;
  std::unique_ptr<TWordEntry> R;
  int8_t BalanceFactor = 0;
};
using TWordTree = std::unique_ptr<TWordEntry>;

class TFullTextScanner {
 public:
  enum TScanState : uint8_t { s_read, s_skip, s_html, s_getss };
  enum TMode : uint8_t { FromDat, FromIndex };

  // The three tables by relation index in catalog (0 gives none); a table
  // that is not a physical table raises EInvalidCast.
  TFullTextScanner(IVazCatalog& catalog, TVazServices& services, TVazRltnIdx tbl_rltn_idx,
                   TVazRltnIdx rel_rltn_idx, TVazRltnIdx idx_rltn_idx);
  ~TFullTextScanner();
  TFullTextScanner(const TFullTextScanner&) = delete;
  TFullTextScanner& operator=(const TFullTextScanner&) = delete;

  // ---- word scanning ---------------------------------------------------------------
  // Letters of the ANSI range, every code point above 255, and the
  // characters of FExtendedChars.
  bool IsWordChar(char16_t c) const;
  // Runs the word scanner over one text; words go to tree with (rn, an).
  void ScanLine(TWordTree& tree, std::u16string_view line, int32_t rn, int32_t an, bool last_line);
  // The texts of the listed columns of a record. 0.
  int16_t ScanFields(int32_t rec_no, const void* table_rec_buf, const TVazFieldArray& fields, TWordTree& tree);
  void ScanField(TVazRltnIdx rltn_idx, const void* record_buf, int16_t field_no, TWordTree& tree, int32_t rec_no,
                 int32_t rec_id);

  // ---- the word tree ---------------------------------------------------------------
  // Inserts or finds word; true when the subtree grew. In counting mode a
  // reference (rec_no_or_count is the record number, id_or_auto_no its
  // record id) is added; otherwise a new node takes the id and count given.
  bool InsertWord(TWordTree& tree, const std::u16string& word, bool counting, int32_t id_or_auto_no,
                  int32_t count_or_rec_no);
  void AddKeyEntry(TWordEntry& node, int32_t rec_no, int32_t auto_no);

  // ---- the build -------------------------------------------------------------------
  // The build of ScanFullTextTable on the tables given at construction.
  int32_t Build(const TVazFieldArray& fields, const TVazFieldArray& exclude_fields, TVazProgressFunc progress,
                int32_t step, uint16_t mode, const TVazWordList* contra_index, int32_t cut, int16_t mask_field_no,
                std::u16string_view extended_chars);
  // Whether the keyword table's id index holds word and id.
  static bool KeywordIndexHoldsRecordId(TVazBaseTable& keyword_table);

  // ---- the search ------------------------------------------------------------------
  int32_t Search(std::u16string_view expression, std::u16string_view extended_chars, std::u16string_view operators,
                 const TRelFiles& relation_list, int32_t mask, TVazBitArray& marks);

  TWordTree& WordTree() { return FWordTree; }
  int32_t GlobalCut = 2147483647;
  uint16_t GlobalModus = 0;
  const TVazWordList* ContraIndex = nullptr;
  bool IndexFileModified = false;
  bool WriteIndexFile = true;
  std::u16string FExtendedChars;
  int32_t gIndexAutoNum = 1;
  int32_t gMaskField = 0;
  int64_t gMem = 0;
  bool gDoCount = false;
  TScanState ScanState = s_skip;
  std::u16string ScanWord;
  char16_t AndOp = u',';
  char16_t OrOp = u'+';
  char16_t NotOp = u'-';

 private:
  void FinishWord(TWordTree& tree, int32_t rn, int32_t an);
  bool TreeHolds(const TWordEntry* node, std::u16string_view word) const;
  // Rebalancing of a node whose balance reached -2 or +2.
  static void RotateLeft(TWordTree& node);
  static void RotateRight(TWordTree& node);
  // The balances after a double rotation whose lifted node had balance
  // inner; top is the lifted node.
  static void SetDoubleRotationBalances(TWordEntry& top, int8_t inner);

  void ReadKeywordIndex();
  void InsertBalanced(const std::vector<TWordEntry>& words, size_t first, size_t count);
  void ReadExistingIndex(int32_t l, int32_t r);
  void WriteKeywordRecord(const TWordEntry& word);
  void GenIndexIDEntries(const TWordEntry& word);
  void BuildKeywordAutoIncIndex();
  void WriteRelEntries(uint16_t modus);
  void RewriteKeywordTable();

  // The bulk pattern for sorted entries added to one index.
  void InitIndex(TVazBaseTable& table, TVazIndexNo index_no);
  void DoAddIndex(const TVazLongIndexInfo& index_info);
  void PufferLeeren();
  void ExitIndex();

  void M_Ausdruck(std::u16string_view s, size_t& i, TVazBitArray& marks);
  void M_Term(std::u16string_view s, size_t& i, TVazBitArray& marks);
  void M_Faktor(std::u16string_view s, size_t& i, TVazBitArray& marks);
  void MarkWord(std::u16string_view prefix, std::u16string_view rest, size_t expression_length,
                TVazBitArray& marks);
  void MarkWordRecords(int16_t rltn_hdl, TVazBitArray& marks);
  void SkipBlanks(std::u16string_view s, size_t& i) const;

  TVazBaseTable* TableAt(TVazRltnIdx rltn_idx) const;
  // Every word in word order.
  template <typename F>
  static void ForEachWord(TWordEntry* node, F&& f);

  IVazCatalog& FCatalog;
  TVazServices& FServices;
  TVazBaseTable* FMainTable = nullptr;
  TVazBaseTable* FIndexTable = nullptr;
  TVazBaseTable* FRelTable = nullptr;
  TVazRltnIdx gDatFile = 0;
  TVazRltnIdx gIndexFile = 0;
  int16_t gMaskNr = 0;
  std::u16string FEntityName;
  TWordTree FWordTree;
  TWordTree _DCI;
  TRelFiles gRelFiles{};
  TMode gMode = FromDat;
  int32_t gFC = 0;
  int32_t gFileSize = 0;
  std::unique_ptr<TVazLongIndexInfo> FIndexInfo;
  std::unique_ptr<TVazLongIndexInfo> FPopInfo;
  std::vector<uint8_t> FTableRecBuf;
  std::vector<uint8_t> FIndexRecBuf;
  int32_t FRelRecordCount = 0;
  int32_t FIndexRecordCount = 0;
  // State of the bulk pattern.
  enum TIndexState : uint8_t { Schreiben, Speichern };
  TVazBaseTable* gBulkTable = nullptr;
  TVazIndexNo gBulkIndexNo = -1;
  uint32_t gLast = 0;
  uint32_t gImPuffer = 0;
  uint32_t gOrdnung = 0;
  uint32_t gJ = 0;
  int32_t gIndSize = 0;
  TIndexState gIndexState = Schreiben;
};

// Scans the main table rltn_idx and rebuilds the keyword and relation tables
// of its Relation column relation_field_name. Fields is a list of column
// names separated by ",". 0, or -50 (error 50 recorded) for a field or a
// Relation column that names no column, -88 when the column's tables are
// not open; size_rel_table receives the scan's result (the relation table's
// record count, or -104 when nothing new was found). The out values are
// left as they were on an error.
int16_t BuildFullTextIndex(int16_t sess_hdl, TVazRltnIdx rltn_idx, std::u16string_view relation_field_name,
                           std::u16string_view fields, std::u16string_view extended_char_set,
                           const TVazWordList* contra_index, int32_t cut, uint16_t mode, int32_t step,
                           TVazProgressFunc progress_func, int32_t& size_rel_table, int32_t& size_index_table,
                           int32_t& count_records_read);

// The build on three tables of the session's catalog: the relation table's
// record count, or -104.
int32_t ScanFullTextTable(int16_t sess_hdl, TVazRltnIdx main_table, const TVazFieldArray& fields,
                          const TVazFieldArray& exclude_fields, TVazProgressFunc progress_func, int32_t step,
                          uint16_t mode, const TVazWordList* contra_index, int32_t cut, int16_t mask_field_no,
                          std::u16string_view extended_char_set, TVazRltnIdx keyword_table, TVazRltnIdx relation_table);

// Marks in marks the main-table records that expression matches (bit R - 1
// for record R): their number, or -201 (keyword table without AutoInc
// column), -190 (recorded; a relation-list entry that is no relation table),
// -203 (missing ")") or -204 (text left after the expression). operators of
// exactly three characters replace "," "+" "-" (and, or, not).
int32_t MarkFullTextMatches(int16_t sess_hdl, TVazRltnIdx main_table, TVazRltnIdx keyword_table,
                            std::u16string_view expression, std::u16string_view extended_char_set,
                            std::u16string_view operators, const TRelFiles& relation_list, int32_t mask,
                            TVazBitArray& marks);

}  // namespace vaz
