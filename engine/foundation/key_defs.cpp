/*
 * Turns a key's column list into separate names and builds from them the texts that callers ask
 * for. The constructor strips the markers from each listed name, so the formatting methods add
 * only what their own form needs. Clones are made with new and returned as raw pointers, for the
 * caller to own.
 */
#include "engine/foundation/key_defs.h"

#include <algorithm>

#include "engine/foundation/text_conversion.h"

namespace vaz {

TVazNamedDef* TVazCheckDef::Clone() const {
  return new TVazCheckDef(FName, FCondition ? FCondition->Clone() : nullptr);
}

TVazCandidateKeyDef::TVazCandidateKeyDef(std::u16string name, std::u16string_view columns, bool is_primary)
    : TVazNamedDef(std::move(name)), FIsPrimary(is_primary) {
  std::u16string item;
  int pos = 1;
  while (NextDelimitedItem(columns, u',', 0, item, pos)) {
    // "${Name}" loses its "$" here and its first and last characters in the next step, giving
    // "Name". A lone "{" becomes an empty name, which is still added.
    if (!item.empty() && item[0] == u'$') item.erase(0, 1);
    if (!item.empty() && item[0] == u'{') item = item.size() >= 2 ? item.substr(1, item.size() - 2) : u"";
    FColumnNames.push_back(item);
  }
}

TVazNamedDef* TVazCandidateKeyDef::Clone() const {
  auto* copy = new TVazCandidateKeyDef(FName, u"", FIsPrimary);
  copy->FColumnNames = FColumnNames;
  return copy;
}

const std::u16string& TVazCandidateKeyDef::GetColumnName(int32_t index) const {
  if (index < 0 || index >= ColumnCount()) throw EListError::IndexOutOfBounds(index);
  return FColumnNames[static_cast<size_t>(index)];
}

std::u16string TVazCandidateKeyDef::ColumnNamesStr() const { return JoinNamesWithoutMarker(FColumnNames); }

std::u16string TVazCandidateKeyDef::ColumnNamesVaz() const {
  std::u16string out;
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    if (i > 0) out += u',';
    out += u"${" + FColumnNames[i] + u"}";
  }
  return out;
}

void TVazCandidateKeyDef::GetKeySpec(TVazKeySpec& key_spec) const {
  key_spec = TVazKeySpec{};
  key_spec.IsPrimaryKey = FIsPrimary;
  // The limits 40 and 255 leave the last unit of each array for the terminating zero.
  StrPLCopyW(key_spec.Name, FName, 40);
  StrPLCopyW(key_spec.Fields, ListToCommaText(FColumnNames), 255);
}

}  // namespace vaz
