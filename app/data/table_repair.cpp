#include "app/data/table_repair.h"

#include "engine/catalog/catalog.h"
#include "engine/components/handle_dispatch.h"
#include "engine/storage/base_table.h"
#include "platform/dataset/dataset.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

using vaz::components::TVazTable;

[[noreturn]] void Fail(const std::string& what, const TVazTable& table) {
  throw plat::dataset::EDatabaseError(what + " " + table.TableName());
}

// Runs step on the table's base table in its local session; its result, or
// -1 when the table is not a local base table.
template <typename Step>
int16_t OnBaseTable(TVazTable& table, Step&& step) {
  return vaz::components::DispatchRelation<int16_t>(
      table.RelationHandle(), int16_t{-1},
      [&](vaz::IVazLocalSession& session, vaz::TVazRelation& relation) -> int16_t {
        auto* base = dynamic_cast<vaz::TVazBaseTable*>(&relation);
        if (base == nullptr) return -1;
        return step(session, *base);
      },
      [](auto&) -> int16_t { return -1; }, int16_t{-1});
}

}  // namespace

void RebuildTableIndex(TVazTable& table, const std::string& index_name) {
  if (!table.Active()) Fail("Updating index " + index_name + " of table", table);
  const int16_t result = OnBaseTable(table, [&](vaz::IVazLocalSession&, vaz::TVazBaseTable& base) -> int16_t {
    const int16_t index_no = base.GetIndexNo(plat::os::Utf8ToUtf16(index_name));
    if (index_no < 0) return -1;
    return base.ErzeugeIndexFile(index_no, 0, nullptr, true);
  });
  if (result != 0) Fail("Updating index " + index_name + " of table", table);
}

void RebuildTable(TVazTable& table) {
  if (!table.Active()) Fail("Repairing table", table);
  const int16_t result = OnBaseTable(table, [&](vaz::IVazLocalSession& session, vaz::TVazBaseTable& base) -> int16_t {
    auto* catalog = dynamic_cast<vaz::TVazCatalog*>(session.Catalog());
    if (catalog == nullptr) return -1;
    const vaz::TVazRltnIdx idx = vaz::TVazCatalog::GetRltnIdx(table.RelationHandle());
    vaz::TVazTransferVector identity;
    catalog->GetTakeOver(idx, idx, identity, true);
    return catalog->AlterTable(idx, u"", base.EncryptionMethod(), u"", base.Level(), base.GetCapacity(),
                               *base.ColumnDefs(), nullptr, nullptr, nullptr, identity, nullptr);
  });
  if (result != 0) Fail("Repairing table", table);
}

TTableRepair& TableRepair() {
  static TTableRepair repair{RebuildTableIndex, RebuildTable};
  return repair;
}

void RestoreTableRepair() { TableRepair() = TTableRepair{RebuildTableIndex, RebuildTable}; }

}  // namespace app
