// The full-text scanner of tables of levels 1 to 3: word scanning, the word
// tree, the rebuild of the keyword and relation tables, and the search.
#include "engine/storage/fulltext_scanner.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/bit_array.h"
#include "engine/foundation/btree.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/mask_match.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/relation_registry.h"

namespace vaz {

namespace {

// Builds and searches a word index held in a keyword table and a relation table that links
// keywords to records of a main table. Build locks the tables, splits each record's columns into
// words, gathers them in a balanced tree with their references, writes the references out in
// batches and then rewrites the keyword table. Search parses an expression by recursive descent,
// looks its words up in the keyword index and turns linked records into bits. Both share members
// such as FIndexRecBuf and gMaskField, so a scanner serves one operation at a time.
constexpr int16_t kErrUnknownIdentifier = 50;
constexpr int16_t kErrTableNotFound = 88;
constexpr int16_t kErrInvalidRelationTable = 190;
// Used when Build gets a step of 0. At 16 bytes a reference, a batch is written once it passes
// 62,500 references.
constexpr int32_t kDefaultStep = 1000000;
constexpr int32_t kKeyEntryBytes = 16;
// Characters of column 1 that the read of a keyword index takes.
constexpr size_t kMaxKeywordLength = 256;

// Letters of the ANSI range (not the multiplication and division signs).
bool IsAnsiLetter(char16_t c) {
  // Digits are not included, so a text such as R2D2 gives the words R and D unless the extended
  // characters contain 2.
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c == 138 || c == 140 || c == 154 || c == 156 ||
         c == 159 || c == 181 || (c >= 192 && c <= 214) || (c >= 216 && c <= 246) || (c >= 248 && c <= 255);
}

// Case-insensitive order of the stop-word list.
int CompareWithoutCase(std::u16string_view a, std::u16string_view b) {
  // Only ligatures and accents are asked to count, so case does not. Both lengths are passed
  // because the views need not end with a null character.
  return VazCollateCompareW(a.data(), b.data(), static_cast<int>(a.size()),
                            TStrCmpOptions{scoLigatureSensitive, scoAccentSensitive}, static_cast<int>(b.size()));
}

// Releases the build's three locks in the order they were taken.
class TBuildLocks {
 public:
  TBuildLocks(TVazBaseTable& keyword, TVazBaseTable& relation, TVazBaseTable& main)
      : keyword_(keyword), relation_(relation), main_(main) {}
  ~TBuildLocks() { Release(); }
  TBuildLocks(const TBuildLocks&) = delete;
  TBuildLocks& operator=(const TBuildLocks&) = delete;

  // A flag is set only after its lock is granted, so when a later one is refused Release gives
  // back just the locks that are held.
  bool Take() {
    if (keyword_.WaitWrite() < 0) return false;
    keyword_locked_ = true;
    if (relation_.WaitWrite() < 0) return false;
    relation_locked_ = true;
    if (main_.WaitRead() < 0) return false;
    main_locked_ = true;
    return true;
  }
  void Release() {
    if (keyword_locked_) keyword_.EndWrite();
    if (relation_locked_) relation_.EndWrite();
    if (main_locked_) main_.EndRead();
    keyword_locked_ = relation_locked_ = main_locked_ = false;
  }

 private:
  TVazBaseTable& keyword_;
  TVazBaseTable& relation_;
  TVazBaseTable& main_;
  bool keyword_locked_ = false;
  bool relation_locked_ = false;
  bool main_locked_ = false;
};

// A nested sort on the session's sorter, ended on every way out.
class TNestedSort {
 public:
  TNestedSort(TVazSorter& sorter, const void* sort_var) : sorter_(sorter) {
    sorter_.InitSort();
    sorter_.InitSortVar(sort_var);
  }
  ~TNestedSort() { sorter_.ExitSort(); }
  TNestedSort(const TNestedSort&) = delete;
  TNestedSort& operator=(const TNestedSort&) = delete;

 private:
  TVazSorter& sorter_;
};

void Progress(TVazProgressFunc progress, int32_t position, int32_t total) {
  if (progress != nullptr) progress(position, total);
}

// Column 1 of a keyword record in the column's own string type, cut to the
// field.
void SetKeyword(TVazRelation& table, void* buffer, std::u16string_view word) {
  if (table.GetDataType(1) == ctWideString)
    table.SetWideString(buffer, 1, word, false);
  else
    table.SetAnsiString(buffer, 1, WideToAnsi(word), false);
}

// A node's pending references, freed with their memory.
void FreeKeys(TWordEntry& node) { std::vector<KeyEntry>().swap(node.Keys); }

}  // namespace

// ---- the stop-word list --------------------------------------------------------------

size_t TVazWordList::LowerBound(std::u16string_view text) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), text, [](const std::u16string& item, std::u16string_view t) {
    return CompareWithoutCase(item, t) < 0;
  });
  return static_cast<size_t>(it - FItems.begin());
}

bool TVazWordList::Add(std::u16string_view text) {
  const size_t pos = LowerBound(text);
  if (pos < FItems.size() && CompareWithoutCase(FItems[pos], text) == 0) return false;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(pos), std::u16string(text));
  return true;
}

bool TVazWordList::Contains(std::u16string_view text) const {
  const size_t pos = LowerBound(text);
  return pos < FItems.size() && CompareWithoutCase(FItems[pos], text) == 0;
}

std::unique_ptr<TVazWordList> LoadWordList(std::u16string_view file_name) {
  auto list = std::make_unique<TVazWordList>();
  if (file_name.empty()) return list;
  TvwOSFileSystem file_system;
  const TvwFileHandle handle = file_system.OpenFile(std::u16string(file_name), fmOpenRead | fmShareDenyNone);
  if (handle < 0) return list;
  const int64_t size = file_system.GetFileSize(handle);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  const int32_t read = bytes.empty() ? 0 : file_system.FileRead(handle, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
  file_system.CloseFile(handle);
  bytes.resize(static_cast<size_t>(std::max(read, 0)));
  // Lines end with CR LF, CR or LF; a last line without an end counts.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    list->Add(AnsiToWide(std::string_view(bytes).substr(start, end - start)));
    // Takes CR LF as one line end. For a, CR, LF, b the end moves from 1 to 2 and the next line
    // starts at 3, not at the LF.
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return list;
}

// ---- HTML entities -------------------------------------------------------------------

char16_t DecodeHtmlEntity(std::u16string_view name) {
  if (name.empty()) return 0;
  const char16_t x = name[0];
  // A letter that the table does not list comes back without its accent: for "euml" no pair starts
  // with e, so the result is a plain e.
  auto pick = [x](std::initializer_list<std::pair<char16_t, char16_t>> table) -> char16_t {
    for (const auto& [from, to] : table)
      if (x == from) return to;
    return x;
  };
  if (MatchesMask(name, u"?uml"))
    return pick({{u'A', 196}, {u'O', 214}, {u'U', 220}, {u'a', 228}, {u'o', 246}, {u'u', 252}});
  if (MatchesMask(name, u"?ring")) return pick({{u'A', 197}, {u'a', 197}});
  if (MatchesMask(name, u"?slash")) return pick({{u'O', 216}, {u'c', 162}, {u'o', 248}});
  if (MatchesMask(name, u"?tilde")) return pick({{u'N', 209}, {u'n', 241}});
  // Both letters decide: AE gives 198, ae gives 230 and sz gives 223. Another second letter after
  // A, a or s gives 0, while a different first letter is returned as it is.
  if (MatchesMask(name, u"??lig")) {
    const char16_t y = name[1];
    if (x == u'A') return y == u'E' ? 198 : 0;
    if (x == u'a') return y == u'e' ? 230 : 0;
    if (x == u's') return y == u'z' ? 223 : 0;
    return x;
  }
  if (MatchesMask(name, u"?acute"))
    return pick({{u'A', 193}, {u'E', 201}, {u'I', 205}, {u'O', 211}, {u'U', 218},
                 {u'a', 225}, {u'e', 233}, {u'i', 237}, {u'o', 243}, {u'u', 250}});
  if (MatchesMask(name, u"?grave"))
    return pick({{u'A', 192}, {u'E', 200}, {u'I', 204}, {u'O', 210}, {u'U', 217},
                 {u'a', 224}, {u'e', 232}, {u'i', 236}, {u'o', 242}, {u'u', 249}});
  if (MatchesMask(name, u"?circ"))
    return pick({{u'A', 194}, {u'E', 202}, {u'I', 206}, {u'O', 212}, {u'U', 219},
                 {u'a', 226}, {u'e', 234}, {u'i', 238}, {u'o', 244}, {u'u', 251}});
  if (CollateCompareText(name, u"trade") == 0) return 8482;
  if (CollateCompareText(name, u"copy") == 0) return 169;
  if (CollateCompareText(name, u"amp") == 0) return u'&';
  if (CollateCompareText(name, u"quot") == 0) return u'"';
  if (CollateCompareText(name, u"lt") == 0) return u'<';
  if (CollateCompareText(name, u"gt") == 0) return u'>';
  if (CollateCompareText(name, u"reg") == 0) return 174;
  if (CollateCompareText(name, u"nbsp") == 0) return 160;
  return 0;
}

// ---- construction --------------------------------------------------------------------

TFullTextScanner::TFullTextScanner(IVazCatalog& catalog, TVazServices& services, TVazRltnIdx tbl_rltn_idx,
                                   TVazRltnIdx rel_rltn_idx, TVazRltnIdx idx_rltn_idx)
    : FCatalog(catalog),
      FServices(services),
      gDatFile(tbl_rltn_idx),
      gIndexFile(idx_rltn_idx),
      FIndexInfo(std::make_unique<TVazLongIndexInfo>()),
      FPopInfo(std::make_unique<TVazLongIndexInfo>()) {
  FMainTable = TableAt(tbl_rltn_idx);
  FRelTable = TableAt(rel_rltn_idx);
  FIndexTable = TableAt(idx_rltn_idx);
  if (FMainTable != nullptr) FTableRecBuf.assign(static_cast<size_t>(FMainTable->RecordSize()), 0);
  if (FIndexTable != nullptr) FIndexRecBuf.assign(static_cast<size_t>(FIndexTable->RecordSize()), 0);
}

TFullTextScanner::~TFullTextScanner() = default;

// Index 0 or a relation the catalog does not return gives null, which Build and Search test later;
// a relation of another class throws at once.
TVazBaseTable* TFullTextScanner::TableAt(TVazRltnIdx rltn_idx) const {
  if (rltn_idx == 0) return nullptr;
  TVazRelation* relation = FCatalog.GetRelation(rltn_idx);
  if (relation == nullptr) return nullptr;
  auto* table = dynamic_cast<TVazBaseTable*>(relation);
  if (table == nullptr) throw EInvalidCast(std::string("Invalid class typecast"));
  return table;
}

// ---- word scanning -------------------------------------------------------------------

bool TFullTextScanner::IsWordChar(char16_t c) const {
  // Each character above 255 counts as part of a word, even punctuation such as the en dash
  // (8211). Build and Search both use this test, so they need the same extended characters;
  // otherwise a query word is cut differently from the stored keyword.
  return c > 255 || IsAnsiLetter(c) || FExtendedChars.find(c) != std::u16string::npos;
}

// Drops stop words and files the rest under the current record. ScanWord is cleared even for a
// dropped word, or the next word would be joined to it.
void TFullTextScanner::FinishWord(TWordTree& tree, int32_t rn, int32_t an) {
  if (ScanWord.empty()) return;
  if (ContraIndex == nullptr || !ContraIndex->Contains(ScanWord)) {
    // A word of the record's exclusion columns is not indexed.
    if (!TreeHolds(_DCI.get(), ScanWord)) InsertWord(tree, ScanWord, true, an, rn);
  }
  ScanWord.clear();
}

bool TFullTextScanner::TreeHolds(const TWordEntry* node, std::u16string_view word) const {
  while (node != nullptr) {
    const int c = CollateCompareText(word, node->Word);
    if (c == 0) return true;
    node = c < 0 ? node->L.get() : node->R.get();
  }
  return false;
}

// A state machine over the characters: s_skip between words, s_read inside one, s_html inside a
// tag and s_getss inside an entity name. State and ScanWord are members, so a word can continue in
// the next line unless last_line is set. Outside HTML mode, & and < are treated like other
// characters.
void TFullTextScanner::ScanLine(TWordTree& tree, std::u16string_view line, int32_t rn, int32_t an, bool last_line) {
  const bool html = (GlobalModus & kFtModeHtml) != 0;
  std::u16string& entity = FEntityName;
  for (char16_t c : line) {
    switch (ScanState) {
      case s_read:
        if (IsWordChar(c)) {
          ScanWord.push_back(c);
        } else if (c == u'&' && html) {
          // ScanWord is kept while the entity name is collected, so that a decoded letter joins
          // it: "caf&eacute;" holds caf, decodes to 233 and ends as one word of four letters.
          entity.clear();
          ScanState = s_getss;
        } else {
          FinishWord(tree, rn, an);
          ScanState = c == u'<' && html ? s_html : s_skip;
        }
        break;
      case s_skip:
        if (c == u'<' && html) {
          ScanState = s_html;
        } else if (IsWordChar(c)) {
          ScanWord.assign(1, c);
          ScanState = s_read;
        } else if (c == u'&' && html) {
          entity.clear();
          ScanState = s_getss;
        }
        break;
      case s_html:
        if (c == u'>') ScanState = s_skip;
        break;
      case s_getss:
        if (IsWordChar(c)) {
          entity.push_back(c);
        } else if (c == u';') {
          const char16_t decoded = DecodeHtmlEntity(entity);
          // An entity for something other than a word character ends the word: "R&amp;D" decodes
          // to 38, so R and D are two words unless & is an extended character.
          if (decoded != 0 && IsWordChar(decoded)) {
            ScanWord.push_back(decoded);
            ScanState = s_read;
          } else {
            FinishWord(tree, rn, an);
            ScanState = s_skip;
          }
        }
        break;
    }
  }
  if (!last_line) return;
  // A word cut short by an entity that never closed is still a word.
  if (ScanState == s_read || ScanState == s_getss) FinishWord(tree, rn, an);
  if (ScanState != s_html) ScanState = s_skip;
}

int16_t TFullTextScanner::ScanFields(int32_t rec_no, const void* table_rec_buf, const TVazFieldArray& fields,
                                     TWordTree& tree) {
  int32_t rec_id = 0;
  if (FMainTable != nullptr && FMainTable->HasRecordId()) FMainTable->GetRecordId(table_rec_buf, rec_id);
  for (const TVazFieldPair& pair : fields) ScanField(pair.RltnIdx, table_rec_buf, pair.FieldNo, tree, rec_no, rec_id);
  return 0;
}

void TFullTextScanner::ScanField(TVazRltnIdx rltn_idx, const void* record_buf, int16_t field_no, TWordTree& tree,
                                 int32_t rec_no, int32_t rec_id) {
  TVazRelation* relation = rltn_idx == gDatFile ? FMainTable : FCatalog.GetRelation(rltn_idx);
  if (relation == nullptr || field_no < 1 || field_no > relation->ColumnCount()) return;
  std::u16string text;
  switch (relation->GetDataType(field_no)) {
    case ctMemo: {
      std::string memo;
      relation->ReadMemoString(record_buf, field_no, memo, -1, false);
      text = AnsiToWide(memo);
      break;
    }
    case ctWideMemo:
      relation->ReadBlobDataWide(record_buf, field_no, text);
      break;
    default:
      relation->GetAsStringW(record_buf, field_no, text);
      break;
  }
  // The whole column is passed as a single last line, so no word runs on from one column into the
  // next.
  ScanWord.clear();
  ScanLine(tree, text, rec_no, rec_id, true);
}

// ---- the word tree -------------------------------------------------------------------

void TFullTextScanner::RotateLeft(TWordTree& node) {
  // node is the owning pointer in the parent, so assigning it at the end puts the right child on
  // top in place. That child must exist. Both balances become 0, which fits a single rotation;
  // SetDoubleRotationBalances corrects them after a double one.
  TWordTree right = std::move(node->R);
  node->R = std::move(right->L);
  node->BalanceFactor = 0;
  right->BalanceFactor = 0;
  right->L = std::move(node);
  node = std::move(right);
}

void TFullTextScanner::RotateRight(TWordTree& node) {
  TWordTree left = std::move(node->L);
  node->L = std::move(left->R);
  node->BalanceFactor = 0;
  left->BalanceFactor = 0;
  left->R = std::move(node);
  node = std::move(left);
}

// Called after both rotations, when top already has its final children. With an inner balance of 1
// the left node ends at -1 and the right one at 0; with 0 all three end level.
void TFullTextScanner::SetDoubleRotationBalances(TWordEntry& top, int8_t inner) {
  // A double rotation lifts the inner grandchild; its old balance decides
  // which of the two nodes below it is a level short on one side.
  top.L->BalanceFactor = inner == 1 ? -1 : 0;
  top.R->BalanceFactor = inner == -1 ? 1 : 0;
  top.BalanceFactor = 0;
}

// Notes that a word occurs in a record. Repeats within one record add nothing, so Anzahl counts
// records, not occurrences. Comparing with the last entry is enough, because Build finishes one
// record before it reads the next.
void TFullTextScanner::AddKeyEntry(TWordEntry& node, int32_t rec_no, int32_t auto_no) {
  // The writers leave out words with Anzahl at or above the cut. With a cut of 3, a word found in
  // 2 records is written and one found in 3 is not; once Anzahl is 4, the next occurrence frees
  // the entries.
  if (node.Anzahl > GlobalCut) {
    FreeKeys(node);
    return;
  }
  // A stored count changes with the references, so with gDoCount the keyword table needs rewriting
  // even if no new word turned up.
  IndexFileModified = IndexFileModified || gDoCount;
  if (!node.Keys.empty() && node.Keys.back().RecNo == rec_no) return;
  node.Keys.push_back(KeyEntry{rec_no, auto_no, static_cast<uint16_t>(gMaskField & 0xFFFF)});
  ++node.Anzahl;
  gMem += kKeyEntryBytes;
}

// Finds a word in the height-balanced tree or inserts it. The two numbers change meaning with
// counting: record id and record number while scanning, keyword id and stored count while loading.
// The result says whether this subtree grew taller, which the levels above need for their balance;
// it does not say whether the word was new.
bool TFullTextScanner::InsertWord(TWordTree& tree, const std::u16string& word, bool counting, int32_t id_or_auto_no,
                                  int32_t count_or_rec_no) {
  if (tree == nullptr) {
    // In this mode a word missing from the tree is ignored, so references are collected only for
    // keywords already loaded.
    if (counting && (GlobalModus & kFtModeNoNewWords) != 0) return false;
    tree = std::make_unique<TWordEntry>();
    tree->Word = word;
    if (counting) {
      tree->Anzahl = 0;
      AddKeyEntry(*tree, count_or_rec_no, id_or_auto_no);
      tree->A02 = gIndexAutoNum++;
      IndexFileModified = true;
    } else {
      tree->Anzahl = count_or_rec_no;
      tree->A02 = id_or_auto_no;
    }
    return true;
  }
  const int c = CollateCompareText(word, tree->Word);
  if (c == 0) {
    if (counting) AddKeyEntry(*tree, count_or_rec_no, id_or_auto_no);
    return false;
  }
  if (c < 0) {
    if (!InsertWord(tree->L, word, counting, id_or_auto_no, count_or_rec_no)) return false;
    // BalanceFactor is the right height minus the left height. Inserting c, a and b brings c to -2
    // while a leans right, so a is rotated left and then c right, leaving b on top.
    if (--tree->BalanceFactor < -1) {
      if (tree->L->BalanceFactor == -1) {
        RotateRight(tree);
      } else {
        const int8_t inner = tree->L->R->BalanceFactor;
        RotateLeft(tree->L);
        RotateRight(tree);
        SetDoubleRotationBalances(*tree, inner);
      }
    }
    // After a rotation the balance is 0 and the subtree has its former height, so the levels above
    // stay as they are.
    return tree->BalanceFactor < 0;
  }
  if (!InsertWord(tree->R, word, counting, id_or_auto_no, count_or_rec_no)) return false;
  if (++tree->BalanceFactor > 1) {
    if (tree->R->BalanceFactor == 1) {
      RotateLeft(tree);
    } else {
      const int8_t inner = tree->R->L->BalanceFactor;
      RotateRight(tree->R);
      RotateLeft(tree);
      SetDoubleRotationBalances(*tree, inner);
    }
  }
  return tree->BalanceFactor > 0;
}

// Visits the words in collation order, left subtree first, and both passes of RewriteKeywordTable
// number the keywords by that order. The callback must not insert words, because a rotation would
// move nodes under the walk.
template <typename F>
void TFullTextScanner::ForEachWord(TWordEntry* node, F&& f) {
  if (node == nullptr) return;
  ForEachWord(node->L.get(), f);
  f(*node);
  ForEachWord(node->R.get(), f);
}

// ---- reading the keyword table -------------------------------------------------------

bool TFullTextScanner::KeywordIndexHoldsRecordId(TVazBaseTable& keyword_table) {
  // Tells whether the id index alone can restore a keyword and its id: not calculated, column 1 in
  // full length as first level and the record id as second. Fast builds can then do without
  // keyword records, and Search reads entries instead of records.
  const TVazIndexNo id_index = keyword_table.IdIndexNo();
  if (id_index < 0 || keyword_table.ColumnCount() < 1) return false;
  const TVazSortDef* def = keyword_table.OpenIndexDef(id_index);
  if (def == nullptr || def->IsCalculated || def->LevelCount < 2) return false;
  return def->Items[0].FieldNo == 1 && def->Items[0].Length == keyword_table.GetFieldSize(1) &&
         def->Items[1].KeyType == ctRecordId;
}

// Loads the existing keywords from index entries, turning each into a record image so that the
// column getters work. A negative result is an error; a positive one just ends the walk.
void TFullTextScanner::ReadKeywordIndex() {
  const TVazIndexNo id_index = FIndexTable->IdIndexNo();
  FIndexTable->CheckIndexOpen(id_index);
  TVazIndexFile* index_file = FIndexTable->GetIndexFile(id_index);
  const TVazSortDef& def = *index_file->IndexDef();
  uint8_t* entry = index_file->GetWorkInfo(0);
  std::vector<TWordEntry> words;
  int16_t r = index_file->Erster_Index(entry);
  while (r == 0) {
    std::memcpy(FIndexInfo.get(), entry, static_cast<size_t>(index_file->IndSize()));
    FIndexTable->WriteIndexInfo(def, *FIndexInfo, FIndexRecBuf.data());
    TWordEntry word;
    FIndexTable->GetAsStringW(FIndexRecBuf.data(), 1, word.Word);
    if (word.Word.size() > kMaxKeywordLength) word.Word.resize(kMaxKeywordLength);
    FIndexTable->GetRecordId(FIndexRecBuf.data(), word.A02);
    if (gDoCount) {
      int16_t count = 0;
      FIndexTable->GetInt16(FIndexRecBuf.data(), 2, count);
      word.Anzahl = count;
    }
    words.push_back(std::move(word));
    r = index_file->Naechster_Index(entry);
  }
  if (r < 0) throw TVazRelation::CreateInternalError();
  InsertBalanced(words, 0, words.size());
}

// Inserts the middle word of the range and then each half, so the recursion is only as deep as the
// number of halvings. For 7 words the positions go in as 3, 1, 0, 2, 5, 4, 6.
void TFullTextScanner::InsertBalanced(const std::vector<TWordEntry>& words, size_t first, size_t count) {
  if (count == 0) return;
  const size_t middle = count / 2;
  const TWordEntry& word = words[first + middle];
  InsertWord(FWordTree, word.Word, false, word.A02, word.Anzahl);
  InsertBalanced(words, first, middle);
  InsertBalanced(words, first + middle + 1, count - middle - 1);
}

// Loads the keywords from the data records when the index cannot supply them. Each record number
// from l to r must be readable, since a failed read throws. Counts are entered as 0.
void TFullTextScanner::ReadExistingIndex(int32_t l, int32_t r) {
  if (r < l) return;
  const int32_t m = l + (r - l) / 2;
  if (FIndexTable->ReadRecord(m, FIndexRecBuf.data()) != 0) throw TVazRelation::CreateInternalError();
  std::u16string word;
  FIndexTable->GetAsStringW(FIndexRecBuf.data(), 1, word);
  int32_t id = 0;
  FIndexTable->GetRecordId(FIndexRecBuf.data(), id);
  InsertWord(FWordTree, word, false, id, 0);
  ReadExistingIndex(l, m - 1);
  ReadExistingIndex(m + 1, r);
}

// ---- writing -------------------------------------------------------------------------

void TFullTextScanner::WriteKeywordRecord(const TWordEntry& word) {
  // The buffer is shared by all keyword reads and writes, so it is zeroed first; leftovers of an
  // earlier record could otherwise be stored.
  std::fill(FIndexRecBuf.begin(), FIndexRecBuf.end(), 0);
  SetKeyword(*FIndexTable, FIndexRecBuf.data(), word.Word);
  // The stored count cannot pass the column's range.
  if (gDoCount)
    FIndexTable->SetInt16(FIndexRecBuf.data(), 2, static_cast<int16_t>(std::min<int32_t>(word.Anzahl, INT16_MAX)),
                          false);
  if (FIndexTable->HasRecordId()) FIndexTable->SetRecordId(FIndexRecBuf.data(), word.A02);
  if (WriteIndexFile && FIndexTable->AppendRecord(FIndexRecBuf.data(), nullptr) < 0)
    throw TVazRelation::CreateInternalError();
  ++FIndexRecordCount;
}

// Builds the same record image as WriteKeywordRecord and derives an index entry from it.
// FIndexRecordCount supplies the record number, so the caller must reset it and use the same order
// and filter as in the record pass, or the numbers would differ.
void TFullTextScanner::GenIndexIDEntries(const TWordEntry& word) {
  std::fill(FIndexRecBuf.begin(), FIndexRecBuf.end(), 0);
  SetKeyword(*FIndexTable, FIndexRecBuf.data(), word.Word);
  if (FIndexTable->HasRecordId()) FIndexTable->SetRecordId(FIndexRecBuf.data(), word.A02);
  if (gDoCount)
    FIndexTable->SetInt16(FIndexRecBuf.data(), 2, static_cast<int16_t>(std::min<int32_t>(word.Anzahl, INT16_MAX)),
                          false);
  ++FIndexRecordCount;
  // Appended records are in the index already: each keyword gets one entry.
  if (WriteIndexFile) return;
  const TVazSortDef& def = *FIndexTable->GetIndexFile(gBulkIndexNo)->IndexDef();
  if (FIndexTable->CalcIndexInfo(FIndexRecBuf.data(), def, FIndexRecordCount, *FIndexInfo) < 0)
    throw TVazRelation::CreateInternalError();
  DoAddIndex(*FIndexInfo);
}

void TFullTextScanner::BuildKeywordAutoIncIndex() {
  const TVazIndexNo inr_index = FIndexTable->InrIndexNo();
  // Appended records are in the index already.
  if (inr_index < 0 || WriteIndexFile) return;
  InitIndex(*FIndexTable, inr_index);
  const TVazSortDef& def = *FIndexTable->GetIndexFile(inr_index)->IndexDef();
  TNestedSort sort(FServices.Sorter(), &def);
  ForEachWord(FWordTree.get(), [&](TWordEntry& word) {
    if (word.Anzahl >= GlobalCut) return;
    FIndexInfo->DateiVerweis = ++FIndexRecordCount;
    TvwMemory::WriteInt32(FIndexInfo->Key, 0, word.A02);
    FServices.Sorter().ToSort(FIndexInfo.get(), 8);
  });
  FServices.Sorter().SortStart(FIndexTable->IndexLessFunction(def), 0);
  while (FServices.Sorter().FromSort(FIndexInfo.get()) >= 0) DoAddIndex(*FIndexInfo);
  ExitIndex();
}

// Writes the pending references of all words below the cut and then frees them, so Build can call
// it several times in one scan. Fast mode adds entries to an index; otherwise whole records are
// appended.
void TFullTextScanner::WriteRelEntries(uint16_t modus) {
  if ((modus & kFtModeFast) != 0) {
    const TVazIndexNo rel_index = FRelTable->GetSysIndexNo(2);
    InitIndex(*FRelTable, rel_index);
    FRelRecordCount = FRelTable->RecordCount();
    const TVazSortDef& def = *FRelTable->GetIndexFile(rel_index)->IndexDef();
    const bool with_mask = def.LevelCount >= 3;
    // The tree yields words in text order while these keys begin with the keyword id, so the
    // entries go through the sorter before the bulk load.
    TNestedSort sort(FServices.Sorter(), &def);
    ForEachWord(FWordTree.get(), [&](TWordEntry& word) {
      if (word.Anzahl >= GlobalCut) return;
      for (auto key = word.Keys.rbegin(); key != word.Keys.rend(); ++key) {
        FIndexInfo->DateiVerweis = ++FRelRecordCount;
        // The key has the keyword id at byte 0, the record number at 4 and, with a third level,
        // the mask at 8. MarkWordRecords finds them at 4, 8 and 12, behind the record reference.
        TvwMemory::WriteInt32(FIndexInfo->Key, 0, word.A02);
        TvwMemory::WriteInt32(FIndexInfo->Key, 4, key->RecNo);
        if (with_mask) TvwMemory::WriteInt16(FIndexInfo->Key, 8, static_cast<int16_t>(key->Mask));
        FServices.Sorter().ToSort(FIndexInfo.get(), static_cast<int16_t>(gIndSize));
      }
    });
    FServices.Sorter().SortStart(FRelTable->IndexLessFunction(def), 0);
    while (FServices.Sorter().FromSort(FIndexInfo.get()) >= 0) DoAddIndex(*FIndexInfo);
    ExitIndex();
  } else {
    std::vector<uint8_t> record(static_cast<size_t>(FRelTable->RecordSize()), 0);
    ForEachWord(FWordTree.get(), [&](TWordEntry& word) {
      if (word.Anzahl >= GlobalCut) return;
      for (auto key = word.Keys.rbegin(); key != word.Keys.rend(); ++key) {
        std::fill(record.begin(), record.end(), 0);
        TvwMemory::WriteInt32(record.data(), 0, key->AutoNo);
        TvwMemory::WriteInt32(record.data(), 4, word.A02);
        if (FRelTable->AppendRecord(record.data(), nullptr) < 0) throw TVazRelation::CreateInternalError();
        ++FRelRecordCount;
      }
    });
  }
  // Anzahl stays, so a word keeps its total across batches while its entries go.
  ForEachWord(FWordTree.get(), [](TWordEntry& word) { FreeKeys(word); });
}

// Empties the keyword table and fills it again from the tree, first the records and then the id
// index. The keyword ids must come from the tree unchanged, because the relation entries already
// refer to them.
void TFullTextScanner::RewriteKeywordTable() {
  if (FIndexTable->ClearDat() < 0) throw TVazRelation::CreateInternalError();
  // Moves the table's own counter past the ids handed out during the scan, so that a later append
  // does not reuse one.
  if (FIndexTable->HasRecordId() && FIndexTable->SetNextRecordId(gIndexAutoNum) < 0)
    throw TVazRelation::CreateInternalError();
  FIndexRecordCount = 0;
  ForEachWord(FWordTree.get(), [&](TWordEntry& word) {
    if (word.Anzahl < GlobalCut) WriteKeywordRecord(word);
  });
  const TVazIndexNo id_index = FIndexTable->IdIndexNo();
  if (id_index < 0) return;
  InitIndex(*FIndexTable, id_index);
  FIndexRecordCount = 0;
  ForEachWord(FWordTree.get(), [&](TWordEntry& word) {
    if (word.Anzahl < GlobalCut) GenIndexIDEntries(word);
  });
  ExitIndex();
}

// ---- the bulk pattern ----------------------------------------------------------------

void TFullTextScanner::InitIndex(TVazBaseTable& table, TVazIndexNo index_no) {
  // Prepares a bulk load of one index. The target and the counters are members, so only one load
  // can be open at a time, and ExitIndex must end it.
  table.CheckIndexOpen(index_no);
  TVazIndexFile* index_file = table.GetIndexFile(index_no);
  // A tree without an order (the B+-tree) takes every entry directly.
  const auto* btree = dynamic_cast<const TVazBTree*>(index_file->BTree.get());
  const uint32_t order = btree != nullptr && btree->Order() > 0 ? static_cast<uint32_t>(btree->Order()) : UINT32_MAX - 1;
  gBulkTable = &table;
  gBulkIndexNo = index_no;
  gOrdnung = gLast = order;
  gJ = 0;
  gIndexState = Schreiben;
  gIndSize = index_file->IndSize();
  gImPuffer = 0;
}

// Passes entries to the index in a pattern that alternates between writing and holding back on the
// session's stack. With an order of 2, entries 1 and 2 are written, 3 and 4 held back, 5, 6 and 7
// written, and then 4 and 3 follow from the stack; 8 and 9 are held back next.
void TFullTextScanner::DoAddIndex(const TVazLongIndexInfo& index_info) {
  TVazIndexFile* index_file = gBulkTable->GetIndexFile(gBulkIndexNo);
  if (gIndexState == Schreiben) {
    ++gJ;
    if (index_file->Add_Index(&index_info, static_cast<uint16_t>(gIndSize)) < 0)
      throw TVazRelation::CreateInternalError();
    if (gJ >= gLast) {
      PufferLeeren();
      gJ = 0;
      gIndexState = Speichern;
    }
  } else {
    ++gJ;
    FServices.Stack().Push(&index_info, gIndSize);
    ++gImPuffer;
    if (gJ >= gOrdnung) {
      gJ = 0;
      gLast = gOrdnung + 1;
      gIndexState = Schreiben;
    }
  }
}

// Last in, first out, so the held-back entries are added in reverse. FPopInfo is separate from
// FIndexInfo, so the caller's entry is not overwritten.
void TFullTextScanner::PufferLeeren() {
  TVazIndexFile* index_file = gBulkTable->GetIndexFile(gBulkIndexNo);
  while (gImPuffer > 0) {
    FServices.Stack().Pop(FPopInfo.get(), gIndSize);
    --gImPuffer;
    if (index_file->Add_Index(FPopInfo.get(), static_cast<uint16_t>(gIndSize)) < 0)
      throw TVazRelation::CreateInternalError();
  }
}

// Must end each load; entries still on the stack would be missing from the index and lie in the
// way of the stack's next user.
void TFullTextScanner::ExitIndex() { PufferLeeren(); }

// ---- the build -----------------------------------------------------------------------

int32_t TFullTextScanner::Build(const TVazFieldArray& fields, const TVazFieldArray& exclude_fields,
                                TVazProgressFunc progress, int32_t step, uint16_t mode,
                                const TVazWordList* contra_index, int32_t cut, int16_t mask_field_no,
                                std::u16string_view extended_chars) {
  if (FMainTable == nullptr || FIndexTable == nullptr || FRelTable == nullptr)
    throw EVazEngine(kErrTableNotFound, {std::u16string(u"")});
  const bool holds_id = KeywordIndexHoldsRecordId(*FIndexTable);
  // Keyword records are left out only when the mode is fast, the index can restore word and id,
  // and the main table is scanned; a rewrite without scan appends them.
  WriteIndexFile = !((mode & kFtModeFast) != 0 && holds_id && (mode & kFtModeRewriteOnly) == 0);
  ContraIndex = contra_index;
  IndexFileModified = false;
  ScanState = s_skip;

  TBuildLocks locks(*FIndexTable, *FRelTable, *FMainTable);
  if (!locks.Take()) return kFtNothingNew;

  GlobalCut = cut == 0 ? 2147483647 : cut;
  GlobalModus = mode;
  FExtendedChars = std::u16string(extended_chars);
  gMem = 0;
  // Counts are kept only if column 2 is a 16-bit integer and another column follows. This is set
  // before the keywords are loaded, because ReadKeywordIndex looks at it.
  gDoCount = FIndexTable->ColumnCount() > 2 && FIndexTable->GetDataType(2) == ctInt16;
  if (step == 0) step = kDefaultStep;

  if ((mode & kFtModeReadExisting) != 0) {
    if (holds_id)
      ReadKeywordIndex();
    else
      ReadExistingIndex(1, FIndexTable->RecordCount());
    // A scan rebuilds the relation table from every record, so the stored
    // counts would be counted twice; only a rewrite without scan keeps them.
    if ((mode & kFtModeRewriteOnly) == 0) ForEachWord(FWordTree.get(), [](TWordEntry& word) { word.Anzahl = 0; });
    // Existing keywords keep their ids, so new words continue from the table's next id. A table
    // without record ids starts at 1.
    gIndexAutoNum = FIndexTable->HasRecordId() ? FIndexTable->ReadNextRecordId() : 1;
    if (gIndexAutoNum < 1) throw TVazRelation::CreateInternalError();
  } else {
    gIndexAutoNum = 1;
  }

  int32_t result = 0;
  int32_t total = 0;
  if ((mode & kFtModeRewriteOnly) == 0) {
    gMaskField = 0;
    // A mask column is used only if it exists and holds 16-bit integers; anything else becomes 0,
    // which means no mask.
    gMaskNr = mask_field_no >= 1 && mask_field_no <= FMainTable->ColumnCount() &&
                      FMainTable->GetDataType(mask_field_no) == ctInt16
                  ? mask_field_no
                  : 0;
    if (FRelTable->ClearDat() < 0) throw TVazRelation::CreateInternalError();
    if (FRelTable->CreateFastRelIndex(FRelTable->GetSysIndexNo(2), gMaskNr) < 0)
      throw TVazRelation::CreateInternalError();
    FRelRecordCount = 0;

    const int32_t n = FMainTable->RecordCount();
    // Two extra steps are reserved for the work after the scan. With 500 records and a step of 5
    // the total is 510: the scan ends at 500, the relation entries at 505 and the keyword table at
    // 510. The step must not be 0, because the loop divides by it.
    const int32_t step2 = PercentStep(n);
    total = n + 2 * step2;
    Progress(progress, 0, total);
    // Record numbers of a B+ data file are ids with gaps, up to above the
    // count: the walk goes by the table's own order.
    int32_t done = 0;
    for (int32_t rec_no = FMainTable->GetFirstRecordNo(); rec_no > 0; rec_no = FMainTable->GetNextRecordNo(rec_no)) {
      if (++done % step2 == 0) Progress(progress, done, total);
      if (FMainTable->ReadRecord(rec_no, FTableRecBuf.data()) != 0) throw TVazRelation::CreateInternalError();
      if (gMaskNr != 0) {
        int16_t mask = 0;
        FMainTable->GetInt16(FTableRecBuf.data(), gMaskNr, mask);
        gMaskField = mask;
      }
      // The exclusion columns come first, since FinishWord looks their words up in _DCI while the
      // indexed columns are scanned. The tree is reset after each record, so an exclusion holds
      // for its own record only.
      ScanFields(rec_no, FTableRecBuf.data(), exclude_fields, _DCI);
      ScanFields(rec_no, FTableRecBuf.data(), fields, FWordTree);
      _DCI.reset();
      // Tested between records only, so that AddKeyEntry still finds the last entry of a word that
      // repeats within a record.
      if (gMem > step) {
        WriteRelEntries(mode);
        gMem = 0;
      }
    }
    Progress(progress, n, total);
    WriteRelEntries(mode);
    result = FRelTable->RecordCount();
    Progress(progress, total - step2, total);
    // Without a new word or a count to store, the keyword table still fits the relation table just
    // rebuilt, so it is left as it is.
    if (!IndexFileModified) {
      FWordTree.reset();
      locks.Release();
      return kFtNothingNew;
    }
  }

  RewriteKeywordTable();
  if ((mode & kFtModeFast) == 0) {
    FIndexRecordCount = 0;
    BuildKeywordAutoIncIndex();
    for (TVazIndexNo i = 2; i <= FIndexTable->LastIndexNo(); ++i)
      if (FIndexTable->GetIndexFile(i) != nullptr) FIndexTable->ErzeugeIndexFile(i, 100000000, nullptr, true);
  }
  Progress(progress, total, total);
  if ((mode & kFtModeRewriteOnly) != 0) {
    FIndexTable->Flush(1);
  } else {
    FWordTree.reset();
    FIndexTable->Flush(1);
    FRelTable->Flush(1);
  }
  FWordTree.reset();
  locks.Release();
  return (mode & kFtModeRewriteOnly) != 0 ? 0 : result;
}

// ---- the search ----------------------------------------------------------------------

void TFullTextScanner::SkipBlanks(std::u16string_view s, size_t& i) const {
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
}

// Parses terms joined by OrOp, the operator that binds loosest. i moves past what was read, and
// gFC stops the outer levels once an error is set. Text that no level takes is left at i for
// Search to report.
void TFullTextScanner::M_Ausdruck(std::u16string_view s, size_t& i, TVazBitArray& marks) {
  TVazBitArray scratch(gFileSize, false);
  M_Term(s, i, marks);
  while (gFC == 0 && i < s.size() && s[i] == OrOp) {
    ++i;
    M_Term(s, i, scratch);
    if (gFC != 0) return;
    TVazBitArray::OrBitArray(marks, scratch);
  }
}

// Joins factors from left to right with AndOp or NotOp at the same level; AndOp followed by NotOp
// means the same as NotOp alone. With &, | and ! as operators, a | b & !c is read as a or (b and
// not c).
void TFullTextScanner::M_Term(std::u16string_view s, size_t& i, TVazBitArray& marks) {
  TVazBitArray scratch(gFileSize + 1, false);
  M_Faktor(s, i, marks);
  while (gFC == 0 && i < s.size()) {
    bool and_not = false;
    if (s[i] == AndOp) {
      ++i;
      SkipBlanks(s, i);
      if (i < s.size() && s[i] == NotOp) {
        ++i;
        and_not = true;
      }
    } else if (s[i] == NotOp) {
      ++i;
      and_not = true;
    } else {
      break;
    }
    M_Faktor(s, i, scratch);
    if (gFC != 0) return;
    if (and_not)
      TVazBitArray::AndNotBitArray(marks, scratch);
    else
      TVazBitArray::AndBitArray(marks, scratch);
  }
}

// Reads a bracketed expression or a single word and skips the blanks around it. Anything else
// leaves marks empty and i at the character it could not take.
void TFullTextScanner::M_Faktor(std::u16string_view s, size_t& i, TVazBitArray& marks) {
  SkipBlanks(s, i);
  marks.Clear();
  if (i >= s.size()) return;
  if (s[i] == u'(') {
    ++i;
    M_Ausdruck(s, i, marks);
    if (gFC != 0) return;
    if (i < s.size() && s[i] == u')')
      ++i;
    else
      gFC = kFtMissingParenthesis;
  } else if (IsWordChar(s[i]) || s[i] == u'*' || s[i] == u'?') {
    // Splits the word at its first wildcard: comp*er gives the prefix comp, which can be looked up
    // in the index, and the rest *er, which can only be compared.
    const size_t start = i;
    while (i < s.size() && IsWordChar(s[i])) ++i;
    const size_t rest_start = i;
    while (i < s.size() && (IsWordChar(s[i]) || s[i] == u'*' || s[i] == u'?')) ++i;
    MarkWord(s.substr(start, rest_start - start), s.substr(rest_start, i - rest_start), s.size(), marks);
  }
  SkipBlanks(s, i);
}

// Sets the bits of the records linked to matching keywords. The id index is entered at the prefix
// and walked forward, so a word that starts with a wildcard has an empty prefix and begins at the
// front of the index. If the index cannot be opened, the result stays empty.
void TFullTextScanner::MarkWord(std::u16string_view prefix, std::u16string_view rest, size_t expression_length,
                                TVazBitArray& marks) {
  marks.Clear();
  const TVazIndexNo id_index = FIndexTable->IdIndexNo();
  if (id_index < 0 || !FIndexTable->CheckIndexOpen(id_index, true)) return;
  TVazIndexFile* index_file = FIndexTable->GetIndexFile(id_index);
  const TVazSortDef& def = *index_file->IndexDef();
  uint8_t* entry = index_file->GetWorkInfo(0);
  TvwMemory::WriteInt32(entry, 0, 0);
  ClearKey(entry, index_file->IndSize());
  if (!def.IsCalculated && def.LevelCount >= 1) {
    const TVazSortItem& level1 = def.Items[0];
    const bool null_byte = level1.FieldNo >= 1 && level1.FieldNo <= FIndexTable->ColumnCount() &&
                           FIndexTable->GetHasNullByte(level1.FieldNo);
    if (level1.KeyType == ctString) {
      // Keys hold the stored characters: code page 850 at table level 1.
      std::string start = WideToAnsi(prefix);
      if (FIndexTable->Level() == 1) AnsiToOemStringA(start);
      WriteAnsiStringField(entry + 4, 0, level1.Length, null_byte, FIndexTable->Level(), start, false);
    } else if (level1.KeyType == ctWideString) {
      WriteWideStringField(entry + 4, 0, level1.Length, null_byte, FIndexTable->Level(), prefix, false);
    }
  }
  const std::u16string mask = std::u16string(prefix) + std::u16string(rest);
  const std::u16string bound =
      std::u16string(prefix) + TVazServices::MaximumStringW(static_cast<int32_t>(expression_length), false);
  int16_t r = index_file->Suche_Index(entry);
  std::u16string keyword;
  while (r == 0) {
    if (gMode == FromIndex) {
      // Either way the keyword's record image ends up in FIndexRecBuf, from which MarkWordRecords
      // takes the keyword id.
      std::memcpy(FIndexInfo.get(), entry, static_cast<size_t>(index_file->IndSize()));
      FIndexTable->WriteIndexInfo(def, *FIndexInfo, FIndexRecBuf.data());
    } else if (FIndexTable->ReadRecord(TvwMemory::ReadInt32(entry, 0), FIndexRecBuf.data()) != 0) {
      return;
    }
    FIndexTable->GetAsStringW(FIndexRecBuf.data(), 1, keyword);
    // Without a wildcard the walk ends at the first keyword behind the word itself; with one it
    // goes on to the bound built from the prefix.
    if ((rest.empty() && CollateCompareText(keyword, prefix) > 0) || CollateCompareText(keyword, bound) > 0) return;
    if (MatchesMask(keyword, mask)) {
      for (int16_t handle : gRelFiles)
        if (handle != 0) MarkWordRecords(handle, marks);
    }
    r = index_file->Naechster_Index(entry);
  }
}

// Adds the records that one relation table links to the keyword now in FIndexRecBuf, leaving bits
// already set alone. A table whose columns or index lack the expected shape is passed over without
// an error.
void TFullTextScanner::MarkWordRecords(int16_t rltn_hdl, TVazBitArray& marks) {
  auto* rel = dynamic_cast<TVazBaseTable*>(RelationList()->GetRelation(rltn_hdl));
  if (rel == nullptr || rel->ColumnCount() < 2) return;
  const auto* column1 = dynamic_cast<const TVazAdlColumnDef*>(rel->GetColumnDef(1));
  const auto* column2 = dynamic_cast<const TVazAdlColumnDef*>(rel->GetColumnDef(2));
  if (column1 == nullptr || column2 == nullptr) return;
  TVazIndexNo index_no = -1;
  TVazRltnIdx other = 0;
  if (column1->LinkedRltnIdx == gIndexFile) {
    // Column 2 then links the main table.
    index_no = rel->GetSysIndexNo(1);
    other = column2->LinkedRltnIdx;
  } else {
    index_no = rel->GetSysIndexNo(2);
    other = column1->LinkedRltnIdx;
  }
  if (index_no < 0 || !rel->CheckIndexOpen(index_no, true)) return;
  TVazIndexFile* index_file = rel->GetIndexFile(index_no);
  const TVazSortDef& def = *index_file->IndexDef();
  if (!FCatalog.IsValidRltnIdx(other) || def.IsCalculated || def.LevelCount < 2 ||
      def.Items[1].KeyType != kLinkIdKeyType)
    return;
  int32_t word_id = 0;
  FIndexTable->GetRecordId(FIndexRecBuf.data(), word_id);
  uint8_t* entry = index_file->GetWorkInfo(0);
  // All after the keyword id is zero, so the search enters at the front of that keyword's entries.
  // It may also land on another keyword, which is why the id is compared afterwards.
  std::memset(entry, 0, static_cast<size_t>(index_file->IndSize()));
  TvwMemory::WriteInt32(entry, 4, word_id);
  if (index_file->Suche_Index(entry) != 0) return;
  if (TvwMemory::ReadInt32(entry, 4) != word_id || TvwMemory::ReadInt32(entry, 0) == 0) return;
  const bool with_mask = def.LevelCount >= 3;
  do {
    // The cast through uint16_t keeps a stored mask with its top bit set from spreading into the
    // upper 16 bits: -32768 is read as 32768.
    const int32_t mask = with_mask ? static_cast<uint16_t>(TvwMemory::ReadInt16(entry, 12)) : 0;
    const int32_t rec_no = TvwMemory::ReadInt32(entry, 8);
    // A requested mask of 0 takes every entry; otherwise one common bit is enough: 6 and 3 share
    // the value 2, while 6 and 1 share nothing. An index without a mask level gives 0 and so
    // answers only a request of 0.
    if ((gMaskField == 0 || (gMaskField & mask) != 0) && rec_no >= 1 && rec_no <= marks.Length())
      marks.SetBit(rec_no - 1);
  } while (index_file->Naechster_Index(entry) == 0 && TvwMemory::ReadInt32(entry, 4) == word_id);
}

int32_t TFullTextScanner::Search(std::u16string_view expression, std::u16string_view extended_chars,
                                 std::u16string_view operators, const TRelFiles& relation_list, int32_t mask,
                                 TVazBitArray& marks) {
  FExtendedChars = std::u16string(extended_chars);
  gMaskField = mask;
  // The operators are taken over only as a full set of three, in the order and, or, not; with
  // another length the present ones stay.
  if (operators.size() == 3) {
    AndOp = operators[0];
    OrOp = operators[1];
    NotOp = operators[2];
  }
  if (FIndexTable == nullptr || !FIndexTable->HasAuto()) return kFtNoAutoInc;
  gMode = KeywordIndexHoldsRecordId(*FIndexTable) ? FromIndex : FromDat;
  // All relation tables are checked before the first one is used, so an unsuitable handle leaves
  // marks untouched. Handles of 0 are skipped.
  for (int16_t handle : relation_list) {
    if (handle == 0) continue;
    TVazRelation* relation = RelationList()->IsValidRltnHdl(handle) ? RelationList()->GetRelation(handle) : nullptr;
    bool valid = relation != nullptr && relation->IsRelFile;
    if (valid) {
      const TVazSortDef* def = relation->OpenIndexDef(1);
      valid = def != nullptr && !def->IsCalculated && def->LevelCount >= 2 && def->Items[1].KeyType == kLinkIdKeyType;
    }
    if (!valid) return FServices.SetLastError(kErrInvalidRelationTable, FormatArgs{});
  }
  gRelFiles = relation_list;
  gFC = 0;
  // The parser sizes its scratch sets from this, so it has to be set before M_Ausdruck runs.
  gFileSize = marks.Length();
  size_t i = 0;
  M_Ausdruck(expression, i, marks);
  // For "a b" the parser stops at b, since no operator joins the words, and the rest is reported.
  if (gFC == 0 && i < expression.size()) gFC = kFtTextLeftOver;
  return gFC != 0 ? gFC : marks.nBits();
}

// ---- the free operations -------------------------------------------------------------

int16_t BuildFullTextIndex(int16_t sess_hdl, TVazRltnIdx rltn_idx, std::u16string_view relation_field_name,
                           std::u16string_view fields, std::u16string_view extended_char_set,
                           const TVazWordList* contra_index, int32_t cut, uint16_t mode, int32_t step,
                           TVazProgressFunc progress_func, int32_t& size_rel_table, int32_t& size_index_table,
                           int32_t& count_records_read) {
  // Takes both tables from the relation column: its related table holds the keywords, its linked
  // table the references. Names and tables are checked before the scan starts, so a wrong name or
  // a table that is not open changes nothing.
  IVazLocalSession& session = FindLocalSession(sess_hdl);
  IVazCatalog& catalog = *session.Catalog();
  TVazServices& services = *session.Services();
  TVazRelation* main = catalog.GetRelation(rltn_idx);
  if (main == nullptr) return services.SetLastError(kErrTableNotFound, FormatArgs{std::u16string(u"")});
  const int16_t relation_field = main->FindColumn(relation_field_name, services.CaseSensitive());
  const auto* relation_column =
      relation_field > 0 ? dynamic_cast<const TVazAdlColumnDef*>(main->GetColumnDef(relation_field)) : nullptr;
  if (relation_column == nullptr || main->GetDataType(relation_field) != ctRelation)
    return services.SetLastError(kErrUnknownIdentifier, FormatArgs{std::u16string(relation_field_name)});
  // Both tables of the column must be open in the session.
  if (catalog.GetRelation(relation_column->RelatedRltnIdx) == nullptr ||
      catalog.GetRelation(relation_column->LinkedRltnIdx) == nullptr)
    return services.SetLastError(kErrTableNotFound, FormatArgs{relation_column->LinkedTable});

  TVazFieldArray pairs;
  std::u16string item;
  int pos = 1;
  while (NextDelimitedItem(fields, u',', 0, item, pos)) {
    const int16_t field_no = main->FindColumn(item, services.CaseSensitive());
    if (field_no <= 0) return services.SetLastError(kErrUnknownIdentifier, FormatArgs{item});
    pairs.push_back(TVazFieldPair{rltn_idx, field_no});
  }
  // size_rel_table receives the result of the build as it is, which can be kFtNothingNew instead
  // of a record count.
  size_rel_table = ScanFullTextTable(sess_hdl, rltn_idx, pairs, {}, progress_func, step, mode, contra_index, cut, 0,
                                     extended_char_set, relation_column->RelatedRltnIdx, relation_column->LinkedRltnIdx);
  TVazRelation* keyword = catalog.GetRelation(relation_column->RelatedRltnIdx);
  size_index_table = keyword != nullptr ? keyword->RecordCount() : 0;
  count_records_read = main->RecordCount();
  return 0;
}

// Runs one build on a scanner of its own, so no scanner state carries over between calls. The
// constructor takes the relation table before the keyword table, the reverse of the order here.
int32_t ScanFullTextTable(int16_t sess_hdl, TVazRltnIdx main_table, const TVazFieldArray& fields,
                          const TVazFieldArray& exclude_fields, TVazProgressFunc progress_func, int32_t step,
                          uint16_t mode, const TVazWordList* contra_index, int32_t cut, int16_t mask_field_no,
                          std::u16string_view extended_char_set, TVazRltnIdx keyword_table,
                          TVazRltnIdx relation_table) {
  IVazLocalSession& session = FindLocalSession(sess_hdl);
  TFullTextScanner scanner(*session.Catalog(), *session.Services(), main_table, relation_table, keyword_table);
  return scanner.Build(fields, exclude_fields, progress_func, step, mode, contra_index, cut, mask_field_no,
                       extended_char_set);
}

// The constructor gets 0 for the relation table, because the tables to read come in as handles in
// relation_list. The length of marks sets the highest record number that can be found.
int32_t MarkFullTextMatches(int16_t sess_hdl, TVazRltnIdx main_table, TVazRltnIdx keyword_table,
                            std::u16string_view expression, std::u16string_view extended_char_set,
                            std::u16string_view operators, const TRelFiles& relation_list, int32_t mask,
                            TVazBitArray& marks) {
  IVazLocalSession& session = FindLocalSession(sess_hdl);
  TFullTextScanner scanner(*session.Catalog(), *session.Services(), main_table, 0, keyword_table);
  return scanner.Search(expression, extended_char_set, operators, relation_list, mask, marks);
}

}  // namespace vaz
