// The full-text index file: page 0, the keyword buffer, word scanning and
// the merge of a scan into the dictionary and the entries.
#include "engine/storage/fulltext_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/btree.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {

// ---- separator sets -------------------------------------------------------------------

std::u16string FullTextAlwaysOnSeparators() {
  std::u16string s;
  // Code 0 is left out because the scan tests for it on its own. Separators() recognises these
  // characters as a prefix, so their order matters as well.
  for (char16_t c = 1; c <= 31; ++c) s.push_back(c);
  s.push_back(u'\u00A0');
  return s;
}

std::u16string FullTextDefaultUserSeparators() {
  return u" \u00B0^!?'\"\u00AB\u00BB\u201E\u201C\u201A\u2018\u00A7$%&/\\()[]{}<>=\u00B4`+-*~#,.;:@|";
}

std::u16string FullTextFixedSeparators() {
  // Indexes below level 6 use this set. It is not stored in their files, and ReadHeader takes it
  // from here, so a change would split new text differently from the text already indexed.
  return u" \t\n\r\u00B0^!\"\u00A7$%&/\\()[]{}=\u00B4`+-~'#,.;:@|";
}

// ---- entry layout -------------------------------------------------------------------

int32_t FullTextFrequencySize(int16_t level, int32_t column_count) {
  // One byte is enough for level 6 with up to 8 columns; those entries count to 255 at most.
  if (level < 6) return 2;
  return column_count <= 8 ? 1 : 2;
}

int32_t FullTextMaskSize(int16_t level, int32_t column_count) {
  // Below level 6 an entry does not know its columns. From level 6 on there is one bit per column,
  // rounded up to 1, 2, 4 or 8 bytes.
  if (level < 6) return 0;
  if (column_count <= 8) return 1;
  if (column_count <= 16) return 2;
  if (column_count <= 32) return 4;
  return 8;
}

int32_t FullTextItemSize(int16_t level, int32_t column_count) {
  // The 8 bytes are the record number and the word id. Level 5 gives 8 + 2 + 0 = 10, level 6 with
  // 3 columns 8 + 1 + 1 = 10, and with 12 columns 8 + 2 + 2 = 12.
  return 8 + FullTextFrequencySize(level, column_count) + FullTextMaskSize(level, column_count);
}

// ---- keyword nodes ----------------------------------------------------------------------

TKeywordNode* TKeywordNode::CreateW(std::u16string word) {
  auto* node = new TKeywordNode();
  node->FWordW = std::move(word);
  return node;
}

TKeywordNode* TKeywordNode::CreateL(std::string word) {
  auto* node = new TKeywordNode();
  node->FWordL = std::move(word);
  return node;
}

// The tree is unbalanced and may be as deep as it has nodes: the subtree
// is freed without recursion.
TKeywordNode::~TKeywordNode() {
  std::vector<TKeywordNode*> pending;
  if (FLeftChild != nullptr) pending.push_back(FLeftChild);
  if (FRightChild != nullptr) pending.push_back(FRightChild);
  FLeftChild = FRightChild = nullptr;
  while (!pending.empty()) {
    TKeywordNode* node = pending.back();
    pending.pop_back();
    if (node->FLeftChild != nullptr) pending.push_back(node->FLeftChild);
    if (node->FRightChild != nullptr) pending.push_back(node->FRightChild);
    // The links are cut before the delete, so the destructor of this node finds no children and
    // the calls do not nest further.
    node->FLeftChild = node->FRightChild = nullptr;
    delete node;
  }
}

// ---- keyword buffer -------------------------------------------------------------------

TKeywordBuffer::TKeywordBuffer()
    : FLocaleId(EngineLocaleId), FReferenceList(1000, static_cast<int32_t>(sizeof(KeywordReference))) {}

TKeywordBuffer::~TKeywordBuffer() { Clear(); }

// The free nodes are chained through FLeftChild. The link has to be cleared before the delete, or
// the node's destructor would free the rest of the chain, which this loop still walks.
void TKeywordBuffer::FreeNodeChain() {
  while (FFreeNodes != nullptr) {
    TKeywordNode* next = FFreeNodes->FLeftChild;
    FFreeNodes->FLeftChild = nullptr;
    delete FFreeNodes;
    FFreeNodes = next;
  }
}

// Reset has to come first: it moves the nodes of the tree into the free chain, which is then
// deleted.
void TKeywordBuffer::Clear() {
  Reset();
  FreeNodeChain();
  FReferenceList.Clear();
}

// Empties the buffer but keeps its nodes for the next scan. The children are noted before
// FLeftChild is reused as the link of the free chain. The words stay in the nodes until
// FindOrAddNode takes them again.
void TKeywordBuffer::Reset() {
  std::vector<TKeywordNode*> pending;
  if (FKeywords != nullptr) pending.push_back(FKeywords);
  while (!pending.empty()) {
    TKeywordNode* node = pending.back();
    pending.pop_back();
    if (node->FLeftChild != nullptr) pending.push_back(node->FLeftChild);
    if (node->FRightChild != nullptr) pending.push_back(node->FRightChild);
    node->FRightChild = nullptr;
    node->FLeftChild = FFreeNodes;
    FFreeNodes = node;
  }
  FKeywords = nullptr;
  FReferenceList.Clear();
  FNodeCount = 0;
}

const KeywordReference& TKeywordBuffer::Reference(int32_t index) const {
  return *static_cast<const KeywordReference*>(FReferenceList.GetItemAddr(index));
}

namespace {

// Word order of the word tree: the common part under the locale, then the
// shorter word first.
int CompareWords(const void* a, int32_t len_a, const void* b, int32_t len_b, bool wide, int32_t locale,
                 TStrCmpOptions options) {
  // "car" and "cart" are compared over 3 characters, come out equal, and then the shorter "car"
  // goes first. Words the options treat as equal share one node if their lengths match.
  const int32_t common = std::min(len_a, len_b);
  int r = 0;
  if (common > 0) {
    r = wide ? LocaleCompareW(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b), common, options,
                              locale, common)
             : LocaleCompareA(static_cast<const char*>(a), static_cast<const char*>(b), common, options, locale,
                              common);
  }
  if (r != 0) return r;
  return len_a < len_b ? -1 : (len_a > len_b ? 1 : 0);
}

int16_t SaturatedInt16(int32_t value) {
  // Counters stop at the limits and do not wrap: 32767 and one more stays 32767.
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

}  // namespace

// Walks down by the address of the link, so a new node is hooked in the same way at the root and
// below it. A buffer must hold words of one kind: with the other value of wide, the comparison
// would read the string that is empty in the existing nodes.
TKeywordNode* TKeywordBuffer::FindOrAddNode(const void* word, int32_t length, bool wide) {
  TKeywordNode** link = &FKeywords;
  const auto locale = static_cast<int32_t>(FLocaleId);
  while (*link != nullptr) {
    TKeywordNode* node = *link;
    const void* node_word = wide ? static_cast<const void*>(node->FWordW.data()) : node->FWordL.data();
    const auto node_len = static_cast<int32_t>(wide ? node->FWordW.size() : node->FWordL.size());
    const int r = CompareWords(word, length, node_word, node_len, wide, locale, FStrCmpOptions);
    // The node keeps the spelling that came first; later words that compare equal are counted
    // under it.
    if (r == 0) return node;
    link = r < 0 ? &node->FLeftChild : &node->FRightChild;
  }
  TKeywordNode* node = FFreeNodes;
  if (node != nullptr) {
    FFreeNodes = node->FLeftChild;
    node->FLeftChild = node->FRightChild = nullptr;
    // A reused node has to look like a new one. An old FLastReference would point into a reference
    // list that Reset has emptied.
    node->FFrequency = 0;
    node->FLastReference = -1;
    node->FWordW.clear();
    node->FWordL.clear();
  } else {
    node = wide ? TKeywordNode::CreateW({}) : TKeywordNode::CreateL({});
  }
  if (wide)
    node->FWordW.assign(static_cast<const char16_t*>(word), static_cast<size_t>(length));
  else
    node->FWordL.assign(static_cast<const char*>(word), static_cast<size_t>(length));
  *link = node;
  ++FNodeCount;
  return node;
}

// Notes one occurrence of a word and returns the head of its reference chain. Only the head is
// compared with the record, so the changes of one record are merged as long as they follow each
// other. If another record comes between, a second reference is added, and ApplyReferences works
// through both.
int32_t TKeywordBuffer::ChangeReference(int32_t head, int32_t record_no, int16_t delta, int16_t column_no,
                                        int64_t mask) {
  if (head != -1) {
    auto& ref = *static_cast<KeywordReference*>(FReferenceList.GetItemAddr(head));
    if (ref.RecordNo == record_no) {
      ref.Frequency = SaturatedInt16(int32_t{ref.Frequency} + delta);
      if (delta < 0) {
        if (column_no == ref.Column) {
          ref.ColumnCount = SaturatedInt16(int32_t{ref.ColumnCount} + delta);
        } else {
          // The first removal in another column marks that column as changed and the word as gone
          // from it. The bit comes back if the new text of the column still has the word.
          ref.Column = column_no;
          ref.ColumnCount = delta;
          ref.ChangedColumns |= mask;
          ref.PresentColumns &= ~mask;
        }
        return head;
      }
      if (column_no == ref.Column) {
        // ColumnCount is the balance within the current column. Two removals and one insertion
        // give -1, which leaves the word present but changed; a second insertion gives 0, and the
        // column counts as untouched.
        ref.ColumnCount = SaturatedInt16(int32_t{ref.ColumnCount} + delta);
        if (ref.ColumnCount == 0) {
          // Removed and put back in the same column: nothing changes there.
          ref.ChangedColumns &= ~mask;
          ref.PresentColumns &= ~mask;
          return head;
        }
      } else {
        ref.Column = column_no;
        ref.ColumnCount = delta;
      }
      ref.ChangedColumns |= mask;
      ref.PresentColumns |= mask;
      return head;
    }
  }
  const int32_t index = FReferenceList.Append();
  auto& ref = *static_cast<KeywordReference*>(FReferenceList.GetItemAddr(index));
  // The new reference becomes the head, and the old head becomes its Next, with -1 at the end of
  // the chain. A first change that is a removal starts with no present column.
  ref = KeywordReference{record_no, delta, column_no, delta, mask, delta >= 0 ? mask : 0, head};
  return index;
}

void TKeywordBuffer::ChangeWordFrequencyL(std::string_view Word, int32_t RecordNo, int64_t ColumnMask,
                                          int16_t ColumnNo, int16_t Delta) {
  TKeywordNode* node = FindOrAddNode(Word.data(), static_cast<int32_t>(Word.size()), false);
  node->FLastReference = ChangeReference(node->FLastReference, RecordNo, Delta, ColumnNo, ColumnMask);
}

void TKeywordBuffer::ChangeWordFrequencyW(std::u16string_view Word, int32_t RecordNo, int64_t ColumnMask,
                                          int16_t ColumnNo, int16_t Delta) {
  TKeywordNode* node = FindOrAddNode(Word.data(), static_cast<int32_t>(Word.size()), true);
  node->FLastReference = ChangeReference(node->FLastReference, RecordNo, Delta, ColumnNo, ColumnMask);
}

// ---- the index: construction, columns, separators ---------------------------------------------

TVazFulltextIndex::TVazFulltextIndex(std::u16string Name, std::unique_ptr<TVazClientStorage> Storage,
                                     int16_t TableLevel)
    : FName(std::move(Name)),
      FTableLevel(TableLevel),
      FStorage(std::move(Storage)),
      FKeywordBuffer(std::make_unique<TKeywordBuffer>()) {
  // These are the defaults for a new file; Open replaces them with what ReadHeader finds.
  SetSeparatorsW(TableLevel >= 6 ? FullTextAlwaysOnSeparators() + FullTextDefaultUserSeparators()
                                 : FullTextFixedSeparators());
}

TVazFulltextIndex::~TVazFulltextIndex() {
  // The tree works on the storage by a plain pointer, so it is closed and freed here, before the
  // members are destroyed.
  FKeywordBuffer.reset();
  if (FTree) FTree->Close();
  FTree.reset();
  FPageSite.reset();
  FDictionaryAccessor.reset();
}

// Rebuilds everything derived from the separators: the wide set, the ANSI set and the ANSI text.
// Setting FSeparatorsW alone would leave the scans on the old sets.
void TVazFulltextIndex::SetSeparatorsW(std::u16string value) {
  FSeparatorsW = std::move(value);
  FSeparatorSetW.reset();
  FSeparatorSetA.reset();
  FSeparatorsA.clear();
  for (char16_t c : FSeparatorsW) {
    FSeparatorSetW.set(c);
    // Only characters the code page holds: a replacement character would
    // split ANSI words where the text has none of the separators.
    const std::string a = WideToAnsi(std::u16string_view(&c, 1));
    if (a.size() == 1 && AnsiToWide(a) == std::u16string(1, c)) {
      FSeparatorsA.push_back(a[0]);
      FSeparatorSetA.set(static_cast<uint8_t>(a[0]));
    }
  }
}

std::u16string TVazFulltextIndex::Separators() const {
  const std::u16string always = FullTextAlwaysOnSeparators();
  // A set built by SetSeparators starts with the fixed part, which is simply cut off. Other sets
  // are filtered one character at a time; the set below level 6 loses its tab, line feed and
  // carriage return that way.
  if (FSeparatorsW.compare(0, always.size(), always) == 0) return FSeparatorsW.substr(always.size());
  std::u16string rest;
  for (char16_t c : FSeparatorsW)
    if (always.find(c) == std::u16string::npos) rest.push_back(c);
  return rest;
}

void TVazFulltextIndex::SetSeparators(std::u16string_view Value) {
  // Below level 6 the header has no place for the separators, so a set of its own would be lost
  // when the file is opened again.
  if (FTableLevel < 6) throw EVazEngine(117, FName, std::u16string(u"Configurable separators"));
  const std::u16string always = FullTextAlwaysOnSeparators();
  std::u16string set = always;
  for (char16_t c : Value)
    if (always.find(c) == std::u16string::npos) set.push_back(c);
  // This changes how later scans split words. Entries already in the tree are not touched, and the
  // header gets the new set with the next Flush.
  SetSeparatorsW(std::move(set));
}

void TVazFulltextIndex::SetColumns(const TVazColumnNoList& ColumnNos) {
  // An entry has one mask bit per column, and the mask has 64 bits. The number of columns also
  // decides the entry size, so it has to be settled before NewFile makes the tree.
  if (static_cast<int32_t>(ColumnNos.size()) > kFullTextMaxColumns)
    throw EVazEngine(117, FName, std::u16string(u"Full-text > 64 columns"));
  Columns = ColumnNos;
  BuildColumnMap();
}

void TVazFulltextIndex::BuildColumnMap() {
  FColumnMap.clear();
  int16_t largest = 0;
  for (int16_t c : Columns) largest = std::max(largest, c);
  FColumnMap.assign(static_cast<size_t>(largest), 0);
  // The bit follows the position in Columns, not the column number. Columns 3 and 1 give a map of
  // 2, 0, 1: column 3 has bit 0 and column 1 has bit 1. Reordering Columns would change the
  // meaning of stored masks.
  for (size_t k = 0; k < Columns.size(); ++k)
    if (Columns[k] >= 1) FColumnMap[static_cast<size_t>(Columns[k] - 1)] |= int64_t{1} << k;
}

bool TVazFulltextIndex::IncludesColumn(int16_t ColumnNo) const {
  return ColumnNo >= 1 && ColumnNo <= static_cast<int32_t>(FColumnMap.size()) &&
         FColumnMap[static_cast<size_t>(ColumnNo - 1)] != 0;
}

int64_t TVazFulltextIndex::CalcColumnMask(const TVazColumnNoList& ColumnNos) const {
  // An empty list means every column, hence all bits. A list that names just columns outside the
  // index gives 0.
  if (ColumnNos.empty()) return -1;
  int64_t mask = 0;
  for (int16_t c : ColumnNos)
    if (IncludesColumn(c)) mask |= FColumnMap[static_cast<size_t>(c - 1)];
  return mask;
}

// Takes over the accessor; null detaches the dictionary. The word index number is reset first, so
// after a failure below it stays -1 and ApplyScan refuses to work.
void TVazFulltextIndex::SetDictionaryAccessor(std::unique_ptr<IVazAccessor> Accessor) {
  FDictionaryAccessor = std::move(Accessor);
  FWordIndexNo = -1;
  FWideDictionary = false;
  if (!FDictionaryAccessor) return;
  TVazRelation* dictionary = FDictionaryAccessor->Relation();
  if (dictionary == nullptr || dictionary->ColumnCount() < 1)
    throw Exception(std::string("Full-text index needs index on keyword column in dictionary table"));
  const TVazColumnDef* keyword = dictionary->GetColumnDef(1);
  bool reverse = false;
  const TVazSortNo index_no =
      dictionary->FindIndex(keyword->Name, static_cast<TVazIndexFindOptions>(1u << tifoNoReverse), reverse);
  if (index_no < 0 || index_no >= kNativeSortNo)
    throw Exception(std::string("Full-text index needs index on keyword column in dictionary table"));
  FWordIndexNo = index_no;
  // Decides which kind of word the buffer holds; the scans convert texts of the other kind. Locale
  // and compare options are taken over from the keyword column, so the word tree and the
  // dictionary agree on which words are equal.
  FWideDictionary = keyword->ColumnType() == ctWideString;
  FKeywordBuffer->FLocaleId = keyword->LocaleId();
  FKeywordBuffer->FStrCmpOptions = keyword->StrCmpOptions();
}

// Gives 0 without a dictionary or when its first column is no text column, and at least 1
// otherwise. Words are cut to this length when they are looked up and when they are added.
int32_t TVazFulltextIndex::KeywordMaxLength() const {
  if (!FDictionaryAccessor) return 0;
  const auto* text = dynamic_cast<const TVazTextColumnDef*>(FDictionaryAccessor->Relation()->GetColumnDef(1));
  if (text == nullptr) return 0;
  const int32_t max_len = text->MaxLen();
  return max_len > 0 ? max_len : 1;
}

// ---- file ---------------------------------------------------------------------------

namespace {

TVglFun EntryOrder() {
  // Sorts by word id and then by record number, so the entries of a word lie together: word 5 with
  // record 9 comes before word 6 with record 2. Frequency and mask take no part, which lets
  // ApplyReferences search with both set to 0.
  return [](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
    const int32_t wx = TvwMemory::ReadInt32(x, 4);
    const int32_t wy = TvwMemory::ReadInt32(y, 4);
    const int32_t rx = TvwMemory::ReadInt32(x, 0);
    const int32_t ry = TvwMemory::ReadInt32(y, 0);
    equal = wx == wy && rx == ry;
    return wx < wy || (wx == wy && rx < ry);
  };
}

[[noreturn]] void RaiseHeaderDamaged() { throw Exception(std::string("Full-text index header is damaged")); }

}  // namespace

void TVazFulltextIndex::RequireOpen() const {
  if (!FIsOpen || !FTree) throw Exception(std::string("The full-text index is not open"));
}

void TVazFulltextIndex::WriteHeader() {
  TVazStoragePageSite& p = *FPageSite;
  const std::string dictionary = WideToAnsi(FDictionaryName);
  // Adds up what is written below: the column count and the columns, the dictionary name with its
  // length, and the flags. Three columns and a name of 5 bytes take 2 + 6 + 2 + 5 + 2 = 17 bytes
  // after the tree's header. The test comes before the first write, so a header that is too long
  // leaves the page as it was.
  int32_t size = FTree->Offset() + FTree->HeaderSize() + 2 + 2 * ColumnCount() + 2 +
                 static_cast<int32_t>(dictionary.size()) + 2;
  if (FTableLevel >= 6) size += 2 + 2 * static_cast<int32_t>(FSeparatorsW.size());
  // A level-3 tree keeps its free chain in the last two bytes of page 0.
  const int32_t room = p.PageSize() - (FTableLevel == 3 ? 2 : 0);
  if (size > room || FSeparatorsW.size() > 0x7FFF || dictionary.size() > 0x7FFF)
    throw Exception(std::string("The full-text index header does not fit into its page"));
  // The order here is the file format, and ReadHeader has to follow it step by step. The two text
  // writers move the position on themselves.
  int32_t at = FTree->Offset() + FTree->HeaderSize();
  p.WriteInt16(at, static_cast<int16_t>(ColumnCount()));
  at += 2;
  for (int16_t c : Columns) {
    p.WriteInt16(at, c);
    at += 2;
  }
  if (FTableLevel >= 6) p.WriteWPWideString(&at, FSeparatorsW);
  p.WriteWPAnsiString(&at, dictionary);
  p.WriteInt16(at, FAutoInsert ? kFullTextFlagAutoInsert : 0);
  p.Modify();
}

// Every length read from the file is checked against the page: a damaged
// header must not send a read past it.
void TVazFulltextIndex::ReadHeader() {
  TVazStoragePageSite& p = *FPageSite;
  const int32_t limit = p.PageSize();
  int32_t at = FTree->Offset() + FTree->HeaderSize();
  if (at + 2 > limit) RaiseHeaderDamaged();
  const int16_t n = p.ReadInt16(at);
  at += 2;
  // The last 2 bytes in the sum belong to the next length field, so it can be read without a
  // further test.
  if (n < 0 || n > kFullTextMaxColumns || at + 2 * n + 2 > limit) RaiseHeaderDamaged();
  TVazColumnNoList columns;
  for (int16_t i = 0; i < n; ++i) {
    const int16_t c = p.ReadInt16(at);
    if (c < 1) RaiseHeaderDamaged();
    columns.push_back(c);
    at += 2;
  }
  std::u16string separators;
  if (FTableLevel >= 6) {
    const auto k = static_cast<uint16_t>(p.ReadInt16(at));
    if (at + 2 + 2 * int32_t{k} + 2 > limit) RaiseHeaderDamaged();
    separators = p.ReadWPWideString(at);
    at += 2 + 2 * int32_t{k};
  } else {
    separators = FullTextFixedSeparators();
  }
  const int16_t m = p.ReadInt16(at);
  if (m < 0 || at + 2 + m + 2 > limit) RaiseHeaderDamaged();
  const std::string dictionary = p.ReadWPAnsiString(at);
  at += 2 + m;
  const int16_t flags = p.ReadInt16(at);
  // The members are set after the last check, so a damaged header does not leave half of its
  // values behind.
  Columns = std::move(columns);
  SetSeparatorsW(std::move(separators));
  FDictionaryName = AnsiToWide(dictionary);
  FAutoInsert = (flags & kFullTextFlagAutoInsert) != 0;
}

// Page 0 gets the magic and the level, then the tree its own header, then WriteHeader the rest
// behind it. WriteHeader asks the tree for its offset and header size, so the tree has to exist by
// then.
void TVazFulltextIndex::NewFile() {
  try {
    FStorage->SetName(FFileName);
    FStorage->SetPageSize(kFullTextPageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
    FPageSite->InitPage(0);
    FPageSite->WriteInt32(0, static_cast<int32_t>(kIndexFileMagicBTree));
    FPageSite->WriteInt16(4, FTableLevel);
    FPageSite->Modify();
    FTree = std::make_unique<TVazBTree>(FStorage.get(), static_cast<uint16_t>(FTableLevel), kFullTextTreeOffset,
                                        EntryOrder());
    // The size follows from the level and the column count, and the tree has to know it before
    // New. Open compares it with the tree's key size.
    FTree->SetItemSize(static_cast<uint16_t>(ItemSize()));
    FTree->New(kFullTextPageSize, nullptr);
    if (FTree->TreeError() != 0) throw Exception(std::string("The full-text index tree cannot be made"));
    WriteHeader();
    BuildColumnMap();
    FTree->Flush();
    FIsOpen = true;
  } catch (...) {
    // The tree and the page site work on the storage, so they go before it is undone and closed.
    // The error is passed on to the caller.
    FIsOpen = false;
    FTree.reset();
    FPageSite.reset();
    if (FStorage->IsOpen()) {
      FStorage->Undo();
      FStorage->Close();
    }
    throw;
  }
}

void TVazFulltextIndex::Open() {
  try {
    FStorage->SetName(FFileName);
    FStorage->Open(FReadOnly, FExclusive);
    FStorage->SetPageSize(kFullTextPageSize);
    FPageSite = FStorage->CreatePageSite();
    FPageSite->LoadPage(0);
    FPageSite->ReadInt32(0);  // the magic is not tested
    const int16_t level = FPageSite->ReadInt16(4);
    if (level < 1 || level > 6) RaiseHeaderDamaged();
    // The level in the file wins over the one given to the constructor, because the header and the
    // entry layout depend on it.
    FTableLevel = level;
    FTree = std::make_unique<TVazBTree>(FStorage.get(), static_cast<uint16_t>(level), kFullTextTreeOffset,
                                        EntryOrder());
    FTree->Open(nullptr);
    // Page 0 was loaded with the default page size. If the tree was made with another one, the
    // page is loaded again before ReadHeader checks its lengths against the page size.
    if (FTree->PageSize() != FStorage->PageSize()) {
      FPageSite->UnloadPage();
      FStorage->SetPageSize(FTree->PageSize());
      FPageSite->LoadPage(0);
    }
    ReadHeader();
    // Entries are read and written at this size: a tree of another one is
    // not this index's.
    if (FTree->KeySize() != ItemSize()) RaiseHeaderDamaged();
    BuildColumnMap();
    // The dictionary has to be attached after Open, since the flag set by SetDictionaryAccessor is
    // dropped here.
    FWideDictionary = false;
    FIsOpen = true;
  } catch (const std::exception&) {
    // Whatever failed above is reported as error 28 with the file name, and the index is left
    // closed.
    Close();
    throw EVazEngine(28, FFileName);
  }
}

// Copes with a half-opened index and with a second call, since each part is tested first. The
// header is not written here; Flush does that.
void TVazFulltextIndex::Close() {
  if (FTree) FTree->Close();
  FTree.reset();
  FPageSite.reset();
  if (FStorage->IsOpen()) FStorage->Close();
  FIsOpen = false;
}

void TVazFulltextIndex::Preload() {
  RequireOpen();
  FTree->Preload();
}

void TVazFulltextIndex::ReserveFlushRoom() {
  // Does nothing on a closed index, while the calls below raise an error in that case.
  if (IsOpen() && FStorage != nullptr && FStorage->IsOpen()) FStorage->ReserveFlushRoom(false);
}

void TVazFulltextIndex::Flush() {
  RequireOpen();
  // The header goes into page 0 before the tree is flushed, so changed separators or flags are
  // part of the same flush.
  if (!FStorage->ReadOnly()) WriteHeader();
  FTree->Flush();
}

void TVazFulltextIndex::Update() {
  RequireOpen();
  FTree->Update();
}

void TVazFulltextIndex::UpdateDir() {
  RequireOpen();
  FTree->UpdateDir();
}

void TVazFulltextIndex::Undo() {
  RequireOpen();
  FTree->Undo();
}

void TVazFulltextIndex::Clear() {
  RequireOpen();
  // Removes the entries and leaves the dictionary as it is; ClearDictionary empties that table. If
  // just the dictionary is cleared, the entries still carry the ids of words that are gone.
  FTree->Clear();
}

void TVazFulltextIndex::ClearDictionary() {
  if (!FDictionaryAccessor) throw Exception(std::string("The full-text index has no dictionary"));
  if (FDictionaryAccessor->Relation()->ClearDat() < 0) throw TVazRelation::CreateInternalError();
}

void TVazFulltextIndex::CheckTree(int32_t& ItemCount, int32_t& WrongSortCount) {
  RequireOpen();
  FTree->Check(ItemCount, WrongSortCount);
}

// ---- entries ------------------------------------------------------------------------

TVazFulltextIndex::Entry TVazFulltextIndex::DecodeEntry(const uint8_t* Item) const {
  Entry e;
  e.RecordNo = TvwMemory::ReadInt32(Item, 0);
  e.WordId = TvwMemory::ReadInt32(Item, 4);
  const int32_t f_size = FullTextFrequencySize(FTableLevel, ColumnCount());
  const int32_t m_size = FullTextMaskSize(FTableLevel, ColumnCount());
  if (f_size == 1) {
    e.Frequency = Item[8];
  } else {
    e.Frequency = TvwMemory::ReadInt16(Item, 8);
    // Frequencies below level 6 are read as 255 at most, though two bytes are stored.
    if (FTableLevel < 6) e.Frequency = std::min(e.Frequency, 255);
  }
  if (m_size == 0) {
    e.Mask = -1;  // every entry counts for every column
  } else {
    uint64_t mask = 0;
    // The low byte comes first: the bytes 1 and 2 give 1 + 2 * 256 = 513, which means bits 0 and
    // 9.
    for (int32_t i = 0; i < m_size; ++i) mask |= uint64_t{Item[8 + f_size + i]} << (8 * i);
    e.Mask = static_cast<int64_t>(mask);
  }
  return e;
}

void TVazFulltextIndex::EncodeEntry(const Entry& Value, uint8_t* Item) const {
  TvwMemory::WriteInt32(Item, 0, Value.RecordNo);
  TvwMemory::WriteInt32(Item, 4, Value.WordId);
  const int32_t f_size = FullTextFrequencySize(FTableLevel, ColumnCount());
  const int32_t m_size = FullTextMaskSize(FTableLevel, ColumnCount());
  if (f_size == 1)
    Item[8] = static_cast<uint8_t>(std::clamp(Value.Frequency, 0, 255));
  else
    TvwMemory::WriteInt16(Item, 8, static_cast<int16_t>(std::clamp(Value.Frequency, 0, 32767)));
  const auto mask = static_cast<uint64_t>(Value.Mask);
  // Below level 6 the mask size is 0, so the loop does not run and the mask is dropped.
  for (int32_t i = 0; i < m_size; ++i) Item[8 + f_size + i] = static_cast<uint8_t>(mask >> (8 * i));
}

// ---- scanning ------------------------------------------------------------------------

void TVazFulltextIndex::StartScan() { FKeywordBuffer->Reset(); }

// Besides the set, a character of code 0 ends a word: inside a word the
// collation would read it as a prefix key that matches every word of that
// beginning.
void TVazFulltextIndex::ScanWide(std::u16string_view Text, int32_t RecordNo, int16_t ColumnNo, int16_t Delta) {
  // The words have to be of the dictionary's kind, so the text is converted and handed to the
  // other scan. Both scans test the same flag, so they cannot call each other in a circle.
  if (!FWideDictionary) {
    ScanAnsi(WideToAnsi(Text), RecordNo, ColumnNo, Delta);
    return;
  }
  // The column has to be one of the index, because the map is read without a range check. ScanText
  // makes sure of that.
  const int64_t mask = FColumnMap[static_cast<size_t>(ColumnNo - 1)];
  const auto locale = static_cast<int32_t>(FKeywordBuffer->FLocaleId);
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && IsSeparatorW(Text[i])) ++i;
    if (i >= Text.size()) break;
    const size_t start = i;
    while (i < Text.size() && !IsSeparatorW(Text[i])) ++i;
    // Ligatures are expanded before the word is counted, so the word may be longer than its piece
    // of the text. It is not cut to the keyword length here; LookupWord does that.
    const std::u16string word =
        ExpandLigaturesW(Text.data() + start, static_cast<int>(i - start), locale);
    FKeywordBuffer->ChangeWordFrequencyW(word, RecordNo, mask, ColumnNo, Delta);
  }
}

void TVazFulltextIndex::ScanAnsi(std::string_view Text, int32_t RecordNo, int16_t ColumnNo, int16_t Delta) {
  if (FWideDictionary) {
    ScanWide(AnsiToWide(Text), RecordNo, ColumnNo, Delta);
    return;
  }
  const int64_t mask = FColumnMap[static_cast<size_t>(ColumnNo - 1)];
  const auto locale = static_cast<int32_t>(FKeywordBuffer->FLocaleId);
  // The cast keeps characters above 127 in the range 128 to 255; a negative char would become a
  // huge index into the set.
  auto separator = [this](char c) { return c == 0 || FSeparatorSetA.test(static_cast<uint8_t>(c)); };
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && separator(Text[i])) ++i;
    if (i >= Text.size()) break;
    const size_t start = i;
    while (i < Text.size() && !separator(Text[i])) ++i;
    const std::string word = ExpandLigaturesA(Text.data() + start, static_cast<int>(i - start), locale);
    FKeywordBuffer->ChangeWordFrequencyL(word, RecordNo, mask, ColumnNo, Delta);
  }
}

void TVazFulltextIndex::ScanText(const TVazBlobData& Data, int32_t RecordNo, int16_t Delta) {
  const auto column = static_cast<int16_t>(Data.FieldNo);
  // Texts of columns outside the index are skipped silently, so callers may pass all the texts of
  // a record.
  if (!IncludesColumn(column)) return;
  if (!Data.AnsiData.empty()) ScanAnsi(Data.AnsiData, RecordNo, column, Delta);
  if (!Data.WideData.empty()) ScanWide(Data.WideData, RecordNo, column, Delta);
}

void TVazFulltextIndex::ScanList(const TVazBlobDataList& Strings, int32_t RecordNo, int16_t Delta) {
  for (const TVazBlobData& data : Strings) ScanText(data, RecordNo, Delta);
}

void TVazFulltextIndex::InsertStrings(const TVazBlobDataList& Strings, int32_t RecordNo) {
  // This and RemoveStrings change the keyword buffer alone. The tree and the dictionary follow
  // when ApplyScan runs.
  ScanList(Strings, RecordNo, 1);
}

void TVazFulltextIndex::RemoveStrings(const TVazBlobDataList& Strings, int32_t RecordNo) {
  ScanList(Strings, RecordNo, -1);
}

// Counts all old texts down before the new ones are counted up, since ChangeReference expects
// removals first. With one column going from "red car" to "red bus", red ends at 0 and is skipped
// later, car gets -1 and bus gets 1. If a list has a column twice, its first text counts.
void TVazFulltextIndex::UpdateStrings(const TVazBlobDataList& OrigStrings, const TVazBlobDataList& NewStrings,
                                      int32_t RecordNo) {
  int32_t n = 0;
  for (const TVazBlobData& d : OrigStrings) n = std::max(n, d.FieldNo);
  for (const TVazBlobData& d : NewStrings) n = std::max(n, d.FieldNo);
  auto first = [](const TVazBlobDataList& list, int32_t field_no) -> const TVazBlobData* {
    for (const TVazBlobData& d : list)
      if (d.FieldNo == field_no) return &d;
    return nullptr;
  };
  for (int32_t c = 1; c <= n && c <= 0x7FFF; ++c)
    if (const TVazBlobData* d = first(OrigStrings, c); d != nullptr) ScanText(*d, RecordNo, -1);
  for (int32_t c = 1; c <= n && c <= 0x7FFF; ++c)
    if (const TVazBlobData* d = first(NewStrings, c); d != nullptr) ScanText(*d, RecordNo, 1);
}

void TVazFulltextIndex::EliminateFrequentWords(int32_t Limit) {
  std::vector<TKeywordNode*> pending;
  if (FKeywordBuffer->Keywords() != nullptr) pending.push_back(FKeywordBuffer->Keywords());
  while (!pending.empty()) {
    TKeywordNode* node = pending.back();
    pending.pop_back();
    if (node->FFrequency > Limit) node->FLastReference = -1;
    if (node->FLeftChild != nullptr) pending.push_back(node->FLeftChild);
    if (node->FRightChild != nullptr) pending.push_back(node->FRightChild);
  }
}

// ---- applying a scan -------------------------------------------------------------------

namespace {

// Fails with the internal error when an accessor or relation call failed
// (the failure is recorded already).
void Check(int32_t result) {
  if (result < 0) throw TVazRelation::CreateInternalError();
}

}  // namespace

// Returns the number of the word's dictionary record, or 0 if there is none. It leaves the
// accessor on the last record it looked at, so callers position it again.
int32_t TVazFulltextIndex::LookupWord(const TKeywordNode& Node) {
  TVazRelation& dictionary = *FDictionaryAccessor->Relation();
  TVazIndexFile* file = dictionary.GetIndexFile(FWordIndexNo);
  if (file == nullptr || file->IndexDef() == nullptr) throw TVazRelation::CreateInternalError();
  const TVazSortDef& def = *file->IndexDef();
  const int32_t max_len = KeywordMaxLength();
  // The key is made from the word cut to the column's room, like a record's.
  std::vector<uint8_t> record(static_cast<size_t>(dictionary.RecordSize()), 0);
  if (FWideDictionary)
    dictionary.SetWideString(record.data(), 1, std::u16string_view(Node.FWordW).substr(0, max_len), false);
  else
    dictionary.SetAnsiString(record.data(), 1, std::string_view(Node.FWordL).substr(0, max_len), false);
  auto key = std::make_unique<TVazLongIndexInfo>();
  auto found = std::make_unique<TVazLongIndexInfo>();
  if (dictionary.CalcIndexInfo(record.data(), def, 0, *key) < 0) throw TVazRelation::CreateInternalError();
  // The search overwrites found with each index entry it reaches, while key stays as the value to
  // compare with.
  std::memcpy(found.get(), key.get(), sizeof(TVazLongIndexInfo));
  const TVazColumnDef& column = *dictionary.GetColumnDef(1);
  const auto locale = static_cast<int32_t>(column.LocaleId());
  const TStrCmpOptions options = column.StrCmpOptions();
  // Equal keys do not prove equal words, so the keyword of each record with this key is read and
  // compared. The index is sorted, so the first other key ends the search.
  for (int16_t r = file->Suche_Index(found.get()); r == 0; r = file->Naechster_Index(found.get())) {
    if (!dictionary.IsSameIndexKey(found->Key, key->Key, def)) break;
    const int32_t rec_no = found->DateiVerweis;
    Check(FDictionaryAccessor->GotoRecord(rec_no));
    int r2 = 0;
    if (FWideDictionary) {
      std::u16string keyword;
      Check(FDictionaryAccessor->GetAsString(1, keyword));
      const auto l1 = static_cast<int>(std::min<size_t>(keyword.size(), static_cast<size_t>(max_len)));
      const auto l2 = static_cast<int>(std::min<size_t>(Node.FWordW.size(), static_cast<size_t>(max_len)));
      // Both words are cut to the column's room first; with a room of 5, "engine" is compared as
      // "engin". Words of different length count as different without a comparison.
      r2 = l1 == l2 ? LocaleCompareW(keyword.data(), Node.FWordW.data(), l1, options, locale, l2) : 1;
    } else {
      std::string keyword;
      Check(FDictionaryAccessor->GetAsString(1, keyword));
      const auto l1 = static_cast<int>(std::min<size_t>(keyword.size(), static_cast<size_t>(max_len)));
      const auto l2 = static_cast<int>(std::min<size_t>(Node.FWordL.size(), static_cast<size_t>(max_len)));
      r2 = l1 == l2 ? LocaleCompareA(keyword.data(), Node.FWordL.data(), l1, options, locale, l2) : 1;
    }
    if (r2 == 0) return rec_no;
  }
  return 0;
}

int32_t TVazFulltextIndex::WordIdOf(int32_t RecNo) {
  Check(FDictionaryAccessor->GotoRecord(RecNo));
  int32_t record_id = 0;
  // Without a record-id column the record number is the word's id.
  if (FDictionaryAccessor->GetRecordId(record_id) < 0) return RecNo;
  return record_id;
}

// Merges the references of one word into the tree, one entry per record. An entry with frequency 3
// and mask 01 that gains two occurrences in the second column becomes frequency 5 and mask 11.
// Long words cut to the same keyword share a word id; the later one finds the entry of the earlier
// one and adds to it.
void TVazFulltextIndex::ApplyReferences(const TKeywordNode& Node, int32_t WordId) {
  const int32_t size = ItemSize();
  std::vector<uint8_t> item(static_cast<size_t>(size));
  std::vector<uint8_t> found(static_cast<size_t>(size));
  const int32_t max_frequency = FullTextFrequencySize(FTableLevel, ColumnCount()) == 1 ? 255 : 32767;
  for (int32_t index = Node.FLastReference; index != -1;) {
    const KeywordReference ref = FKeywordBuffer->Reference(index);
    index = ref.Next;
    // The word was removed and put back equally often, so the stored entry is still right.
    if (ref.ChangedColumns == 0) continue;
    EncodeEntry(Entry{ref.RecordNo, WordId, 0, 0}, item.data());
    int32_t f0 = 0;
    int64_t m0 = 0;
    const int16_t r = FTree->Find(item.data(), found.data(), static_cast<uint16_t>(size));
    if (r < 0) throw Exception(std::string("The full-text index cannot be read"));
    if (r == kTreeFound) {
      const Entry old = DecodeEntry(found.data());
      if (old.RecordNo == ref.RecordNo && old.WordId == WordId) {
        f0 = old.Frequency;
        m0 = old.Mask;
        // The old entry is taken out in either case: a changed one is inserted again below, and
        // one whose word has gone from the record must not stay.
        FTree->Delete(found.data());
      }
    }
    const int32_t f = f0 + ref.Frequency;
    // Nothing is left of the word in this record. This also covers a removal for which no entry
    // was found.
    if (f <= 0) continue;
    // Bits of untouched columns come from the old entry, bits of changed columns from the
    // reference.
    const int64_t mask = (m0 & ~ref.ChangedColumns) | (ref.PresentColumns & ref.ChangedColumns);
    EncodeEntry(Entry{ref.RecordNo, WordId, std::min(f, max_frequency), mask}, item.data());
    FTree->Insert(item.data(), static_cast<uint16_t>(size));
  }
}

void TVazFulltextIndex::ApplyScan(TVazProgressFunc2 ProgressFunc, void* ProgressParam, int32_t ProgressFrom,
                                  int32_t ProgressTo, int32_t ProgressTotal) {
  TKeywordBuffer& buffer = *FKeywordBuffer;
  // An empty scan returns before the checks, so it is no error even on a closed index.
  if (buffer.Keywords() == nullptr) return;
  RequireOpen();
  if (!FDictionaryAccessor) throw TVazRelation::CreateInternalError();
  TVazRelation& dictionary = *FDictionaryAccessor->Relation();
  // The dictionary is held for writing over the whole run; both ways out of the block below call
  // EndWrite.
  if (dictionary.WaitWrite() < 0) throw TVazRelation::CreateInternalError();
  try {
    if (FWordIndexNo < 0 || !dictionary.CheckIndexOpen(FWordIndexNo, false))
      throw TVazRelation::CreateInternalError();
    const int32_t max_len = KeywordMaxLength();
    std::vector<TKeywordNode*> stack;
    TKeywordNode* node = buffer.Keywords();
    int64_t processed = 0;
    const int32_t node_count = std::max(buffer.NodeCount(), 1);
    // Visits the words in sorted order, left part, node, right part. It uses a stack of its own
    // because the tree may be too deep for recursion.
    while (node != nullptr || !stack.empty()) {
      while (node != nullptr) {
        stack.push_back(node);
        node = node->FLeftChild;
      }
      node = stack.back();
      stack.pop_back();
      int32_t rec_no = LookupWord(*node);
      // Without FAutoInsert a word the dictionary does not have is left out of the index.
      if (rec_no == 0 && FAutoInsert) {
        Check(FDictionaryAccessor->Append());
        if (FWideDictionary)
          Check(FDictionaryAccessor->SetAsStringW(1, std::u16string_view(node->FWordW).substr(0, max_len), false));
        else
          Check(FDictionaryAccessor->SetAsStringA(1, std::string_view(node->FWordL).substr(0, max_len), false));
        Check(FDictionaryAccessor->Post());
        // The second search gives the number of the new record and proves that the word index
        // finds it.
        rec_no = LookupWord(*node);
        if (rec_no == 0) throw TVazRelation::CreateInternalError();
      }
      if (rec_no != 0) ApplyReferences(*node, WordIdOf(rec_no));
      if (ProgressFunc != nullptr && processed % 100 == 0) {
        // Reported for every hundredth word. From 0 to 100 with 400 words, word 200 gives 0 + 100
        // * 200 / 400 = 50. The product is taken in 64 bits, and node_count is at least 1.
        const int64_t achieved = ProgressFrom + (int64_t{ProgressTo} - ProgressFrom) * processed / node_count;
        ProgressFunc(static_cast<int32_t>(achieved), ProgressTotal, ProgressParam);
      }
      ++processed;
      node = node->FRightChild;
    }
  } catch (...) {
    // Entries merged before the failure are not taken back here, and the buffer keeps its words.
    dictionary.EndWrite();
    throw;
  }
  dictionary.EndWrite();
  // Runs after success alone; without it a second call would count the same words again.
  buffer.Reset();
}

}  // namespace vaz
