// The catalog's part of the link model: which open relation each Link and
// Relation column refers to, the link texts of static links, and the
// relation sets that cursors and plans build from links.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/scanner/raz_scanner.h"
#include "engine/storage/relation_registry.h"

namespace vaz {
namespace {

constexpr int16_t kErrTableNotFoundByName = 88;
// The key type of a level on a link column keyed by the linked record's id.
constexpr uint8_t kLinkedIdKeyType = kLinkIdKeyType;

TVazAdlColumnDef* AdlColumn(TVazRelation& relation, int16_t field_no) {
  return dynamic_cast<TVazAdlColumnDef*>(relation.GetColumnDef(field_no));
}

// The first index of `relation` that opens, begins with column field_no and
// has no second level or one keyed by a linked record's id; kNoIndexNo when
// none does.
TVazIndexNo FindLinkIndex(TVazRelation& relation, int16_t field_no) {
  for (int32_t n = 0; n <= relation.LastIndexNo() && n <= 127; ++n) {
    const auto i = static_cast<TVazIndexNo>(n);
    if (relation.GetIndexFile(i) == nullptr) continue;
    const TVazSortDef* def = nullptr;
    try {
      def = relation.OpenIndexDef(i);
    } catch (const EVazEngine&) {
      def = nullptr;
    }
    if (def == nullptr || def->IsCalculated || def->LevelCount < 1 || def->Items[0].FieldNo != field_no) continue;
    if (def->LevelCount == 1 || def->Items[1].KeyType == kLinkedIdKeyType) return i;
  }
  return kNoIndexNo;
}

}  // namespace

// ---- resolving columns ---------------------------------------------------------------------

void TVazCatalog::CheckFiles(TVazRltnIdx from) {
  // No relation has such columns, and none is left marked from a check
  // before: there is nothing to resolve or clear.
  if (FRelationsWithLinks.load(std::memory_order_relaxed) == 0 && !FLinksMarked) return;
  // Whether a relation of the walk is left marked; those before `from`
  // keep what they had.
  bool marked = from > 1 && FLinksMarked;
  // Up to the highest relation: no slot above it holds one. The slots are
  // read in place: this runs at every open and close.
  const TVazRltnIdx last = static_cast<TVazRltnIdx>(std::min<int32_t>(LastUsedRltnIdx(), FRelations.Count()));
  for (TVazRltnIdx i = std::max<TVazRltnIdx>(from, 1); i <= last; ++i) {
    TVazRelation* relation = FRelations.ItemAs<TVazRelation>(i - 1);
    if (relation == nullptr) continue;
    // Most relations have neither kind of column, and most columns are
    // neither: their types are read straight from the definitions, the
    // count once. A relation without such columns has no links to clear
    // unless it had such columns when it was checked before (only this
    // walk marks links, and it marks HasLinkField with every one).
    const TVazColumnDefs& defs = *relation->ColumnDefs();
    if (defs.LinkColumnCount() == 0 && !relation->HasLinkField) continue;
    relation->HasLinkField = false;
    // Links to relations that closed since must not stay behind.
    ClearRltnIdxSet(relation->DirectLinkSet);
    if (defs.LinkColumnCount() == 0) continue;
    const int16_t count = static_cast<int16_t>(defs.Count());
    for (int16_t f = 1; f <= count; ++f) {
      const int16_t type = defs[f - 1]->DataType->ColumnType();
      if (type != ctLink && type != ctRelation) continue;
      TVazAdlColumnDef* column = AdlColumn(*relation, f);
      if (column == nullptr) continue;
      if (type == ctRelation) {
        column->LinkedRltnIdx = 0;
        column->RelatedRltnIdx = 0;
        column->LinkColumnNo = 0;
        column->LinkIndexNo = kNoIndexNo;
        const TVazRltnIdx rel_table_idx = FindRltnIdx(relation->CalcRelTableFileName(relation->GetFieldName(f)));
        TVazRelation* rel_table = rel_table_idx != i ? GetRelation(rel_table_idx) : nullptr;
        if (rel_table == nullptr) continue;
        column->LinkedRltnIdx = rel_table_idx;
        // The relation table's second column links to the related table.
        const TVazAdlColumnDef* related_column =
            rel_table->ColumnCount() >= 2 && rel_table->GetDataType(2) == ctLink ? AdlColumn(*rel_table, 2) : nullptr;
        if (related_column != nullptr) {
          column->RelatedRltnIdx =
              related_column->LinkedTable == u"@" ? rel_table_idx : FindRltnIdx(related_column->LinkedTable);
        }
        column->LinkIndexNo = rel_table->GetSysIndexNo(1);
        // The name as it is open; "@" (the table itself) stays as it is.
        TVazRelation* related = GetRelation(column->RelatedRltnIdx);
        if (related != nullptr && column->RelatedRltnIdx != i) column->LinkedTable = related->Name();
        relation->HasLinkField = true;
      } else {
        column->RelatedRltnIdx = 0;
        column->LinkColumnNo = 0;
        relation->HasLinkField = true;
        column->LinkedRltnIdx = column->LinkedTable == u"@" ? i : FindRltnIdx(column->LinkedTable);
        // A closed relation's index files stay closed.
        column->LinkIndexNo = relation->Active() ? FindLinkIndex(*relation, f) : kNoIndexNo;
        if (column->LinkedRltnIdx > 0) IncludeRltnIdx(relation->DirectLinkSet, column->LinkedRltnIdx);
      }
    }
    marked = marked || relation->HasLinkField;
  }
  FLinksMarked = marked;
}

void TVazCatalog::UncheckFiles(TVazRltnIdx from) {
  const TVazRltnIdx last = LastUsedRltnIdx();
  for (TVazRltnIdx i = std::max<TVazRltnIdx>(from, 1); i <= last; ++i) {
    TVazRelation* relation = GetRelation(i);
    if (relation == nullptr) continue;
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      const int16_t type = relation->GetDataType(f);
      if (type != ctLink && type != ctRelation) continue;
      if (TVazAdlColumnDef* column = AdlColumn(*relation, f)) {
        column->LinkedRltnIdx = 0;
        column->RelatedRltnIdx = 0;
      }
    }
  }
}

// ---- link texts ----------------------------------------------------------------------------

int16_t TVazCatalog::SplitLink(std::u16string_view equate_join, std::u16string& left_table_name,
                               std::u16string& right_table_name, std::u16string& left_index_spec,
                               std::u16string& right_index_spec) {
  std::u16string parts[4];
  try {
    TRazScanner scanner;
    scanner.Initialize(equate_join, u"");
    // Name[spec]: the name, and everything between the brackets.
    auto side = [&](std::u16string& name, std::u16string& spec) {
      scanner.CheckTokenType(tptIdentifier);
      name = scanner.CurrentTokenString();
      scanner.ReadNextToken();
      scanner.CheckTokenType(tptLeftBracket);
      scanner.ReadToChar(u']');
      spec = scanner.CurrentTokenString();
      scanner.ReadNextToken();
      scanner.SkipToken(tptRightBracket);
    };
    scanner.ReadNextToken();
    side(parts[0], parts[2]);
    scanner.SkipToken(tptEqual);
    side(parts[1], parts[3]);
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  } catch (const Exception&) {
    // A quote that is never closed: the text is no link.
    return FServices->SetLastError(kRazSyntaxErrorCode, FormatArg(std::u16string(equate_join)));
  }
  left_table_name = std::move(parts[0]);
  right_table_name = std::move(parts[1]);
  left_index_spec = std::move(parts[2]);
  right_index_spec = std::move(parts[3]);
  return 0;
}

int16_t TVazCatalog::ParseLink(std::u16string_view equate_join, TVazRltnIdx& left_rltn_idx,
                               TVazRltnIdx& right_rltn_idx, std::unique_ptr<TVazSortDef>& left_index_def,
                               std::unique_ptr<TVazSortDef>& right_index_def) {
  std::u16string names[2], specs[2];
  if (int16_t r = SplitLink(equate_join, names[0], names[1], specs[0], specs[1]); r < 0) return r;
  TVazRltnIdx idx[2] = {0, 0};
  std::unique_ptr<TVazSortDef> defs[2];
  for (int side = 0; side < 2; ++side) {
    idx[side] = FindRltnIdx(names[side]);
    if (idx[side] <= 0) return FServices->SetLastError(kErrTableNotFoundByName, names[side]);
  }
  for (int side = 0; side < 2; ++side) {
    TVazRelation* relation = GetRelation(idx[side]);
    const int16_t r = FServices->Guarded([&] { return relation->CalcIndexDefinition(specs[side], false, defs[side]); });
    if (r < 0) return r;
    if (defs[side] == nullptr) return FServices->SetLastError(kErrTableNotFoundByName, names[side]);
  }
  left_rltn_idx = idx[0];
  right_rltn_idx = idx[1];
  left_index_def = std::move(defs[0]);
  right_index_def = std::move(defs[1]);
  return 0;
}

std::u16string TVazCatalog::ComposeLink(std::u16string_view left_table_name, std::u16string_view right_table_name,
                                        std::u16string_view left_column_name,
                                        std::u16string_view right_column_name) {
  std::u16string text(left_table_name);
  text += u'[';
  text += left_column_name;
  text += u"]=";
  text += right_table_name;
  text += u'[';
  text += right_column_name;
  text += u']';
  return text;
}

// ---- relation sets -------------------------------------------------------------------------

TVazRltnIdxSet TVazCatalog::AllFiles(const TVazAdlModel& model, const TVazRltnIdxSet& fw) const {
  TVazRltnIdxSet result = fw;
  const TVazRltnIdx root = model.PrimaryRltnIdx();
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    if (!HasRltnIdx(fw, i)) continue;
    // The tree has no cycles; the bound only guards against a model
    // that is being rebuilt.
    TVazRltnIdx r = i;
    for (int32_t step = 0; r != 0 && r != root && step < kMaxRltnIdx; ++step) {
      IncludeRltnIdx(result, r);
      r = model.GetParentRltnIdx(r);
    }
  }
  return result;
}

TVazRltnIdxSet TVazCatalog::LinkedRltnSet(const TVazRltnIdxSet& rltn_set) {
  TVazRltnIdxSet result = rltn_set;
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    TVazRelation* relation = HasRltnIdx(rltn_set, i) ? GetRelation(i) : nullptr;
    if (relation == nullptr) continue;
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      if (relation->GetDataType(f) != ctLink) continue;
      const TVazAdlColumnDef* column = AdlColumn(*relation, f);
      if (column != nullptr && column->LinkedRltnIdx != 0) IncludeRltnIdx(result, column->LinkedRltnIdx);
    }
  }
  return result;
}

bool TVazCatalog::TestFiles(const TVazRltnIdxSet& set) const {
  for (int32_t i = 0; i <= 255; ++i) {
    if (HasRltnIdx(set, i) && !HasRltnIdx(FLegalFiles, i)) return false;
  }
  return true;
}

bool TVazCatalog::TestChain(const std::vector<TVazChainEntry>& chain, int32_t count) const {
  const TRelationList* list = RelationList();
  if (list == nullptr || count < 0 || static_cast<size_t>(count) >= chain.size()) return false;
  for (int32_t i = 0; i <= count; ++i) {
    const TVazChainEntry& entry = chain[static_cast<size_t>(i)];
    if (!list->IsValidRltnHdl(entry.RltnHdl)) return false;
    const TVazRelation* relation = list->GetRelation(entry.RltnHdl);
    if (relation == nullptr || entry.ColumnNo < 1 || entry.ColumnNo > relation->ColumnCount()) return false;
  }
  return true;
}

}  // namespace vaz
