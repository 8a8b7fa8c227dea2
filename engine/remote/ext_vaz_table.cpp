/*
 * Adapts a catalog table to the TExternalTable calls and builds the external table that fits a
 * requested format. Open takes a relation index and an accessor from the catalog; records and
 * field texts then go through the accessor, structure questions through the relation. For writing,
 * the columns must be added before Open, and each record goes Append, SetFieldString, Post. Close
 * gives the relation back and resets the object, including its column list.
 */
#include "engine/remote/ext_vaz_table.h"

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/encryption.h"
#include "engine/remote/dbase_table.h"
#include "engine/remote/plain_text_table.h"
#include "engine/remote/xml_table.h"

namespace vaz {
namespace {

constexpr uint16_t kAllRights = 15;
constexpr int32_t kCapacity = 10000000;

}  // namespace

TExtVazTable::TExtVazTable(TVazCatalog& Catalog)
    : FCatalog(&Catalog), FColumnDefs(std::make_unique<TVazColumnDefs>()) {}

TExtVazTable::~TExtVazTable() {
  // An exception leaving a destructor would end the process, so errors from the flush or the
  // closing are dropped here; call Close directly to see them.
  try {
    Close();
  } catch (...) {
  }
}

void TExtVazTable::AddColumnDef(TVazColumnDef* ColumnDef) { FColumnDefs->Add(ColumnDef); }

// Looks the relation up by index on each call instead of keeping a pointer. Before Open and after
// Close the index is 0, which raises ETable with code 0.
TVazRelation& TExtVazTable::Relation() const {
  TVazRelation* relation = FRltnIdx > 0 ? FCatalog->GetRelation(FRltnIdx) : nullptr;
  if (relation == nullptr) throw ETable::CreateFmt(u"Could not open VivedAZ table \"%s\".", {FTableName}, 0);
  return *relation;
}

TVazAccessor& TExtVazTable::Accessor() const {
  if (FAccessor == nullptr) throw ETable::CreateFmt(u"Could not open VivedAZ table \"%s\".", {FTableName}, 0);
  return *FAccessor;
}

void TExtVazTable::Open() {
  if (FWriting) {
    const int16_t created = FCatalog->CreateTable(FTableName, u"", temNone, u"", FTableLevel, kCapacity, *FColumnDefs,
                                                  nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr);
    if (created < 0) throw ETable::CreateFmt(u"Could not create VivedAZ table \"%s\".", {FTableName}, created);
  }
  const TVazRltnIdx opened = FCatalog->OpenTable(FTableName, FKey, kAllRights, false, false, false);
  // Zero counts as failure too, since valid indexes start at 1.
  if (opened <= 0) {
    throw ETable::CreateFmt(u"Could not open VivedAZ table \"%s\".", {FTableName}, static_cast<int16_t>(opened));
  }
  // The index the catalog gave: a look-up by name could find another table
  // whose name differs from the path only in its folder or extension.
  FRltnIdx = opened;
  FAccessor = FCatalog->GetAccessor(FRltnIdx);
  if (FAccessor == nullptr) {
    // Without an accessor the table is unusable, so the relation just opened is given back and the
    // index cleared; Close then has nothing left to do.
    FCatalog->TryCloseRelation(FRltnIdx, false, true);
    FRltnIdx = 0;
    throw ETable::CreateFmt(u"Could not open VivedAZ table \"%s\".", {FTableName}, 0);
  }
}

void TExtVazTable::Close() {
  // The catalog may have dropped the relation already; in that case the index is merely forgotten.
  if (FRltnIdx > 0 && FCatalog->IsActiveRltnIdx(FRltnIdx)) {
    if (FWriting) FCatalog->GetRelation(FRltnIdx)->Flush(1);
    FCatalog->TryCloseRelation(FRltnIdx, false, true);
  }
  FRltnIdx = 0;
  FAccessor = nullptr;
  // The emptied list means that another Open for writing needs its columns added again.
  FColumnDefs = std::make_unique<TVazColumnDefs>();
}

void TExtVazTable::First() {
  // Any nonzero result ends the scan: ToBoT leaves the record number below 1, which is what Eof
  // tests. The checked Accessor() call comes first, so FAccessor is not null here.
  if (Accessor().First() != 0) FAccessor->ToBoT();
}

void TExtVazTable::Next() {
  if (Accessor().Next() != 0) FAccessor->ToBoT();
}

bool TExtVazTable::Eof() { return FAccessor == nullptr || FAccessor->RecordNo() < 1; }

void TExtVazTable::Append() {
  const int16_t result = Accessor().Append();
  if (result < 0) throw ETable::CreateFmt(u"Could not append to table \"%s\".", {FTableName}, result);
}

void TExtVazTable::Post() {
  const int16_t result = Accessor().Post();
  if (result < 0) {
    // Drops the pending record before raising, so the accessor is not left in the middle of an
    // append.
    FAccessor->Cancel();
    throw ETable::CreateFmt(u"Could not post to table \"%s\".", {FTableName}, result);
  }
}

void TExtVazTable::Flush() { Relation().Flush(0); }

int32_t TExtVazTable::GetColumnCount() { return Relation().ColumnCount(); }

std::u16string TExtVazTable::GetColumnName(int32_t Index) {
  // Callers count columns from 0, the relation counts fields from 1: index 0 is field 1.
  return Relation().GetFieldName(static_cast<int16_t>(Index + 1));
}

int32_t TExtVazTable::GetColumnType(int32_t Index) { return Relation().GetDataType(static_cast<int16_t>(Index + 1)); }

int32_t TExtVazTable::GetColumnWidth(int32_t Index) {
  return Relation().GetFieldSize(static_cast<int16_t>(Index + 1));
}

int32_t TExtVazTable::GetSize() { return Accessor().RecordCount(); }

// The first record gives 0; with no current record (number 0) the result is -1.
int32_t TExtVazTable::GetPosition() { return Accessor().RecordNo() - 1; }

std::u16string TExtVazTable::GetFieldString(int32_t ColumnIdx) {
  std::u16string text;
  // A result of 0 or less, be it an error or no value, reads as an empty text.
  if (Accessor().GetAsString(static_cast<int16_t>(ColumnIdx + 1), text) <= 0) text.clear();
  return text;
}

void TExtVazTable::SetFieldString(int32_t ColumnIdx, const std::u16string& Str) {
  const auto field_no = static_cast<int16_t>(ColumnIdx + 1);
  if (Relation().GetDataType(field_no) == ctRecordId) return;
  // The last argument marks an empty text separately from the text itself.
  Accessor().SetAsStringW(field_no, Str, Str.empty());
}

void InstallExternalTables() {
  SetExternalTableFactory([](const TExternalTableSettings& settings) -> std::unique_ptr<TExternalTable> {
    switch (settings.Format) {
      case tffSDF: {
        auto table = std::make_unique<TPlainTextTable>();
        table->SetQuote(settings.Quote);
        table->SetSeparator(settings.Separator);
        table->SetColumnRow(settings.ColumnRow);
        table->SetCharSet(settings.CharSet);
        return table;
      }
      case tffMyBase:
        return std::make_unique<TXmlTable>();
      case tffDBase: {
        // A null result tells the caller that no table can be made, here for want of a file
        // system.
        if (settings.FileSystem == nullptr) return nullptr;
        auto table = std::make_unique<TDBaseTable>(*settings.FileSystem);
        table->SetCharSet(settings.CharSet);
        if (settings.Structure != nullptr) table->CopyVazStructure(*settings.Structure, settings.StructureCount);
        return table;
      }
      case tffVaz: {
        if (settings.Catalog == nullptr) return nullptr;
        auto table = std::make_unique<TExtVazTable>(*settings.Catalog);
        table->SetKey(settings.Key);
        table->SetTableLevel(settings.TableLevel);
        if (settings.Structure != nullptr) {
          for (int32_t i = 0; i < settings.Structure->Count(); ++i)
            table->AddColumnDef(settings.Structure->GetColumnDef(i)->Clone());
        }
        return table;
      }
    }
    return nullptr;
  });
}

}  // namespace vaz
