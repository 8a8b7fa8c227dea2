// Named definitions, foreign keys, relation-index sets and vectors.
#include "engine/foundation/named_defs.h"

#include <algorithm>

#include "engine/foundation/collation.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

namespace {

// Codes 1 to 32 separate items. Code 0 does not, so a NUL inside an unquoted item stays part of
// that item.
bool IsBlankOrControl(char16_t c) { return c >= 1 && c <= u' '; }

// The marker goes in front without a look at what is there, so the names must come in plain: "$A"
// would turn into "$$A".
std::vector<std::u16string> WithMarker(std::vector<std::u16string> names) {
  for (std::u16string& name : names) name.insert(name.begin(), u'$');
  return names;
}

// The range is tested before the cast to size_t, which would turn a negative index into a huge
// one. The result refers into the vector and holds only until the vector changes.
const std::u16string& NameAt(const std::vector<std::u16string>& names, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(names.size())) throw EListError::IndexOutOfBounds(index);
  return names[static_cast<size_t>(index)];
}

}  // namespace

std::u16string JoinNamesWithoutMarker(const std::vector<std::u16string>& names) {
  std::u16string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += u',';
    std::u16string_view name = names[i];
    // The empty test guards name[0]. An empty name still leaves its comma, so "$A", "" and "$B"
    // give "A,,B".
    if (!name.empty() && name[0] == u'$') name.remove_prefix(1);
    out += name;
  }
  return out;
}


// ---- Comma texts -----------------------------------------------------------------

std::vector<std::u16string> CommaTextToList(std::u16string_view text) {
  // Each round starts on a character that is no blank and takes one item, then at most one comma.
  // A comma where an item should start yields an empty item and is consumed after it, so the loop
  // always moves on. The text a "b,c", gives three items: a, then b,c, then an empty one.
  std::vector<std::u16string> list;
  size_t p = 0;
  const size_t n = text.size();
  auto skip_blanks = [&] {
    while (p < n && IsBlankOrControl(text[p])) ++p;
  };
  skip_blanks();
  while (p < n) {
    std::u16string item;
    if (text[p] == u'"') {
      // Quoted: "" is one quote; the item ends at the closing quote (or the
      // end of the text when there is none).
      ++p;
      while (p < n) {
        if (text[p] == u'"') {
          // Two quotes in a row stand for one and the item goes on; a single quote closes it.
          if (p + 1 < n && text[p + 1] == u'"') {
            item += u'"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && !IsBlankOrControl(text[p]) && text[p] != u',') ++p;
      item.assign(text.substr(start, p - start));
    }
    list.push_back(std::move(item));
    skip_blanks();
    if (p < n && text[p] == u',') {
      // The loop ends once this comma is consumed, so the empty item after it has to be added
      // here. Only a comma that is the very last character counts: "A," gives two items, but "A, "
      // with a blank behind gives one.
      if (p + 1 == n) list.emplace_back();
      ++p;
      skip_blanks();
    }
  }
  return list;
}

std::u16string ListToCommaText(const std::vector<std::u16string>& list) {
  // An empty text reads back as a list without items, so a single empty item needs the quotes.
  // Longer lists need no such case, because their commas already mark the empty items.
  if (list.size() == 1 && list[0].empty()) return u"\"\"";
  std::u16string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += u',';
    const std::u16string& item = list[i];
    // Code 0 is quoted here although the reader takes it as ordinary text; both forms read back
    // alike.
    bool quote = std::any_of(item.begin(), item.end(),
                             [](char16_t c) { return c <= u' ' || c == u'"' || c == u','; });
    if (!quote) {
      out += item;
      continue;
    }
    out += u'"';
    for (char16_t c : item) {
      // A quote inside the item is doubled, so a"b is written as "a""b" and CommaTextToList
      // restores it.
      if (c == u'"') out += u'"';
      out += c;
    }
    out += u'"';
  }
  return out;
}

// ---- Named definitions ---------------------------------------------------------

TVazNamedDef* TVazNamedDefs::GetNamedDef(int32_t index) const {
  TObject* item = GetItem(index);
  if (item == nullptr) return nullptr;
  // The empty slot has returned already, so a null result of the cast can only mean an object of
  // another class.
  auto* def = dynamic_cast<TVazNamedDef*>(item);
  if (def == nullptr) throw Exception(std::string("Invalid class typecast"));
  return def;
}

// A linear search that reads through GetNamedDef: empty slots are passed over, and an item of a
// wrong class ahead of the match raises instead of being skipped.
int32_t TVazNamedDefs::FindByName(std::u16string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TVazNamedDef* def = GetNamedDef(i);
    if (def != nullptr && CollateCompareText(def->Name(), name) == 0) return i;
  }
  return -1;
}

// Only the first match goes; a later definition with an equal name stays in the list.
void TVazNamedDefs::DeleteByName(std::u16string_view name) {
  int32_t index = FindByName(name);
  if (index >= 0) Delete(index);
}

// ---- Foreign keys -----------------------------------------------------------------

TVazForeignKeyDef::TVazForeignKeyDef(std::u16string name, std::u16string_view column_names,
                                     std::u16string parent_table_name, std::u16string_view parent_column_names,
                                     TVazReferentialAction update_action, TVazReferentialAction delete_action)
    : TVazNamedDef(std::move(name)),
      FColumnNames(CommaTextToList(column_names)),
      FParentTableName(std::move(parent_table_name)),
      FParentColumnNames(CommaTextToList(parent_column_names)),
      FUpdateAction(update_action),
      FDeleteAction(delete_action) {}

// The constructor takes column names as they are stored, so it gets empty lists here and the
// marked names are filled in afterwards: "A,B" becomes "$A" and "$B". The caller owns the result.
TVazForeignKeyDef* TVazForeignKeyDef::CreateStr(std::u16string name, std::u16string_view column_names,
                                                std::u16string parent_table_name,
                                                std::u16string_view parent_column_names,
                                                TVazReferentialAction update_action,
                                                TVazReferentialAction delete_action) {
  auto* def = new TVazForeignKeyDef(std::move(name), u"", std::move(parent_table_name), u"", update_action,
                                    delete_action);
  def->FColumnNames = WithMarker(CommaTextToList(column_names));
  def->FParentColumnNames = WithMarker(CommaTextToList(parent_column_names));
  return def;
}

// The column lists travel as comma text and are parsed again by the constructor. The quoting in
// ListToCommaText keeps names with blanks, commas or quotes whole on the way.
TVazNamedDef* TVazForeignKeyDef::Clone() const {
  return new TVazForeignKeyDef(FName, ColumnNamesVaz(), FParentTableName, ParentColumnNamesVaz(), FUpdateAction,
                               FDeleteAction);
}

const std::u16string& TVazForeignKeyDef::GetColumnName(int32_t index) const { return NameAt(FColumnNames, index); }

const std::u16string& TVazForeignKeyDef::GetParentColumnName(int32_t index) const {
  return NameAt(FParentColumnNames, index);
}

std::u16string TVazForeignKeyDef::ColumnNamesStr() const { return JoinNamesWithoutMarker(FColumnNames); }

std::u16string TVazForeignKeyDef::ParentColumnNamesStr() const { return JoinNamesWithoutMarker(FParentColumnNames); }

// ---- Relation-index sets and vectors -------------------------------------------

namespace {

// Taken unsigned, a negative index becomes a very large number, so one comparison refuses both
// ends. It also keeps idx >> 3 within the 32 bytes of the set.
bool InSetRange(int32_t idx) { return static_cast<uint32_t>(idx) < 256; }

}  // namespace

void IncludeRltnIdx(TVazRltnIdxSet& set, int32_t idx) {
  // The upper bits of the index choose the byte, the lower three the bit: index 10 is bit 2 of
  // byte 1.
  if (InSetRange(idx)) set.Bits[static_cast<size_t>(idx >> 3)] |= static_cast<uint8_t>(1u << (idx & 7));
}

void ExcludeRltnIdx(TVazRltnIdxSet& set, int32_t idx) {
  if (InSetRange(idx)) set.Bits[static_cast<size_t>(idx >> 3)] &= static_cast<uint8_t>(~(1u << (idx & 7)));
}

// A negative index is simply not in the set, which lets LastRltnIdxInSet test the -1 end mark like
// an ordinary entry.
bool HasRltnIdx(const TVazRltnIdxSet& set, int32_t idx) {
  return InSetRange(idx) && ((set.Bits[static_cast<size_t>(idx >> 3)] >> (idx & 7)) & 1) != 0;
}

void UnionRltnIdxSets(TVazRltnIdxSet& a, const TVazRltnIdxSet& b) {
  for (size_t i = 0; i < a.Bits.size(); ++i) a.Bits[i] |= b.Bits[i];
}

bool IsEmptyRltnIdxSet(const TVazRltnIdxSet& set) {
  return std::all_of(set.Bits.begin(), set.Bits.end(), [](uint8_t b) { return b == 0; });
}

bool RltnIdxSetsDiffer(const TVazRltnIdxSet& a, const TVazRltnIdxSet& b) { return !(a == b); }

void ClearRltnIdxSet(TVazRltnIdxSet& set) { set.Bits.fill(0); }

TVazRltnIdxSet SingleRltnIdxSet(int32_t idx) {
  TVazRltnIdxSet set;
  IncludeRltnIdx(set, idx);
  return set;
}

TVazRltnIdxSet AllRltnIdxs() {
  TVazRltnIdxSet set;
  set.Bits.fill(0xFF);
  // Bits 0 and 255 lie outside the valid indexes 1 to 254, so they are taken out again after the
  // fill.
  ExcludeRltnIdx(set, 0);
  ExcludeRltnIdx(set, 255);
  return set;
}

// Masking the full valid set, rather than flipping the bits, keeps 0 and 255 out of the result
// even when they are absent from the argument.
TVazRltnIdxSet ComplementRltnIdxSet(const TVazRltnIdxSet& set) {
  TVazRltnIdxSet all = AllRltnIdxs();
  for (size_t i = 0; i < all.Bits.size(); ++i) all.Bits[i] &= static_cast<uint8_t>(~set.Bits[i]);
  return all;
}

int32_t IndexOfRltnIdx(const TVazRltnIdxVector& vector, int32_t idx) {
  for (int32_t i = 0; i < kRltnIdxVectorSize; ++i) {
    TVazRltnIdx entry = vector[static_cast<size_t>(i)];
    // What lies behind the first negative entry is not in use and may hold anything. The break
    // comes before the comparison, so a search for a negative idx ends with -1.
    if (entry < 0) break;
    if (entry == idx) return i;
  }
  return -1;
}

// The search goes by the -1 end mark and the store by count, so the two must agree when this is
// called. A full vector drops the new index without a word to the caller.
void AddRltnIdxUnique(TVazRltnIdxVector& vector, int32_t& count, TVazRltnIdx idx) {
  if (IndexOfRltnIdx(vector, idx) >= 0) return;
  if (count < 0 || count >= kRltnIdxVectorSize) return;
  vector[static_cast<size_t>(count)] = idx;
  ++count;
  // With all 254 places taken there is no room for an end mark; IndexOfRltnIdx then stops at the
  // size of the array.
  if (count < kRltnIdxVectorSize) vector[static_cast<size_t>(count)] = -1;
}

// Positions are returned counted from 1, which leaves 0 free to mean that no entry is in the set.
int32_t LastRltnIdxInSet(const TVazRltnIdxVector& vector, const TVazRltnIdxSet& set) {
  for (int32_t i = kRltnIdxVectorSize - 1; i >= 0; --i)
    if (HasRltnIdx(set, vector[static_cast<size_t>(i)])) return i + 1;
  return 0;
}

// ---- Blob data and qualified names ----------------------------------------------

void ClearBlobDataList(TVazBlobDataList& list) {
  for (TVazBlobData& entry : list) entry = TVazBlobData{};
}

bool HasQualifier(std::u16string_view name) { return name.find(u'@') != std::u16string_view::npos; }

// Only the first "@" splits: "A@B@C" has the qualifier "B@C" and the unqualified name "A". For
// "A@" the result is empty although HasQualifier says true.
std::u16string QualifierOf(std::u16string_view name) {
  size_t at = name.find(u'@');
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(at + 1));
}

// Without an "@" find gives npos, and substr up to npos is the whole name.
std::u16string UnqualifiedName(std::u16string_view name) { return std::u16string(name.substr(0, name.find(u'@'))); }

}  // namespace vaz
