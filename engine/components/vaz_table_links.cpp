// Master-detail links of the table component. A detail whose master is a
// table component is linked inside the engine: its cursor shows the records
// that the link text joins to the master cursor's record, and its appends
// take the master's key. Any other master gives the detail a filter built
// from the master's current values. The master data link tells the detail
// when the master moves, changes or goes away.
#include <algorithm>

#include "engine/components/field_spec_columns.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

constexpr const char* kNoMasterFields = "You need to define a value for MasterFields";
constexpr const char* kBadMasterFieldType = "Cannot use this field type for master-detail relationship";
constexpr const char* kOpeningDetail = "Opening VivedAZ detail table %s";
// Capacity of the index descriptions VazRltnGetMasterLink answers with.
constexpr int32_t kLinkDescCapacity = 511;

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// The engine's name of a table: the file name of the component's TableName
// without a ".dat" extension.
std::string LinkTableName(const std::string& table_name) {
  std::string name = table_name;
  const std::string::size_type slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  constexpr std::string_view kExt = ".dat";
  if (name.size() >= kExt.size() && SameText(std::string_view(name).substr(name.size() - kExt.size()), kExt))
    name.erase(name.size() - kExt.size());
  return name;
}

// "a; b" becomes "$a,$b".
std::string KeyList(const std::string& fields) {
  std::string list;
  size_t start = 0;
  while (start < fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    if (!list.empty()) list += ',';
    list += '$';
    list += Trim(std::string_view(fields).substr(start, end - start));
    start = end + 1;
  }
  return list;
}

std::string LinkText(const std::string& detail, const std::string& detail_keys, const std::string& master,
                     const std::string& master_keys) {
  return Format("$%s[%s]=$%s[%s]", detail, KeyList(detail_keys), master, KeyList(master_keys));
}

// The name of the record-id column of the table the session has open under
// that name; empty when there is none.
std::string RecordIdColumn(int16_t sess_hdl, const std::string& table_name) {
  const int16_t rltn_hdl = VazSessFindRltnHdl(sess_hdl, W(table_name));
  if (rltn_hdl <= 0) return {};
  const int16_t table_hdl = VazTableCreate(rltn_hdl, u"FindAutoInc_Temp");
  if (table_hdl <= 0) return {};
  std::string name;
  const int16_t count = VazTableGetNumFields(table_hdl);
  for (int16_t field_no = 1; field_no <= count && name.empty(); ++field_no) {
    TVazFieldSpec spec;
    if (VazTableGetFieldSpec(table_hdl, field_no, spec) >= 0 && spec.FldType == ctRecordId)
      name = Utf16ToUtf8(BufferText(spec.Name));
  }
  VazTableDelete(table_hdl);
  return name;
}

// A link or relation column of `defs` named `name` whose linked table is
// `table`: its type, else dtUnknown.
TVazDataType LinkColumnTo(TVazFieldDefs& defs, const std::string& name, const std::string& table) {
  TVazFieldDef* def = defs.Find(name);
  if (def == nullptr) return dtUnknown;
  const TVazDataType type = def->DataTypeVaz();
  if ((type != dtLink && type != dtRelation) || !SameText(def->Specification, table)) return dtUnknown;
  return type;
}

}  // namespace

// ---- properties ---------------------------------------------------------------------------

void TVazTable::SetMasterSource(TDataSource* value) {
  if (value == master_source_) return;
  // The new master, or a master above it, must not be this table.
  int guard = 0;
  for (TDataSource* source = value; source != nullptr && guard++ < 1000;) {
    TDataSet* dataset = source->DataSet();
    if (dataset == nullptr) break;
    if (dataset == this) DatabaseError(texts::kCircularDataLink, this);
    source = dataset->GetDataSource();
  }
  if (master_source_ != nullptr) RemoveFreeNotification(master_source_);
  master_source_ = value;
  if (value != nullptr) FreeNotification(value);
  if (value == nullptr || table_hdl_ > 0) SetupMasterLink();
}

std::string TVazTable::MasterFields() const {
  if (!Active()) return master_fields_;
  return master_link_->FIsAdlLink ? std::string() : master_link_->FieldNames();
}

void TVazTable::SetMasterFields(const std::string& value) {
  master_fields_ = value;
  master_link_->SetFieldNames(value);
}

void TVazTable::SetDetailFields(const std::string& value) {
  if (value == detail_fields_) return;
  detail_fields_ = value;
  if (table_hdl_ <= 0) return;
  SetupMasterLink();
  // The new fields hold from now on, not from the master's next move.
  if (Active() && master_link_->Active()) MasterChanged();
}

void TVazTable::Notification(TComponent* component, TOperation operation) {
  TVazDataSet::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == master_source_) SetMasterSource(nullptr);
}

// ---- setting up and applying the link -----------------------------------------------------------

void TVazTable::SetupMasterLink() {
  if (master_source_ == nullptr) {
    master_link_->SetDataSource(nullptr);
    return;
  }
  auto* master = dynamic_cast<TVazTable*>(master_source_->DataSet());
  if (master != nullptr && master_fields_.empty()) {
    // The database's own link between the tables, if it has one: a change
    // of any master field is then a master change.
    master_link_->FIsAdlLink = true;
    master->OpenRelation();
    if (rltn_hdl_ <= 0) OpenRelation();
    std::u16string parent_desc, child_desc;
    if (VazRltnGetMasterLink(rltn_hdl_, master->rltn_hdl_, parent_desc, child_desc, kLinkDescCapacity,
                             kLinkDescCapacity) > 0) {
      std::string names;
      for (int i = 0; i < master->Fields().Count(); ++i) {
        if (i > 0) names += ';';
        names += master->Fields()[i]->DisplayName();
      }
      master_link_->SetDataSource(master_source_);
      master_link_->SetFieldNames(names);
    } else {
      master_link_->SetDataSource(nullptr);
    }
    return;
  }
  master_link_->FIsAdlLink = false;
  master_link_->SetDataSource(master_source_);
  master_link_->SetFieldNames(master_fields_);
}

void TVazTable::ApplyMasterLink() {
  TDataSet* master = master_source_ != nullptr ? master_source_->DataSet() : nullptr;
  if (master == nullptr || !master->Active()) return;
  if (auto* table = dynamic_cast<TVazTable*>(master))
    LinkToTable(*table);
  else
    LinkByFilter(*master);
  if (table_hdl_ < 1) RaiseEngineErrorFmt(SessionHandle(), table_hdl_, kOpeningDetail, TableName());
}

const std::u16string& TVazTable::LinkSortText() {
  TLinkSortText& kept = link_sort_text_;
  if (index_name_.empty()) {
    kept = {};
    return kept.Text;
  }
  IndexDefs().Update();
  if (kept.IndexName != index_name_ || kept.RltnHdl != rltn_hdl_ || kept.Changes != IndexDefs().ChangeCount() ||
      kept.RltnHdl <= 0) {
    kept = {};
    if (VazRltnGetIndexDesc(rltn_hdl_, W(NormalizeIndexName(index_name_)), kept.Text, 1023, false, true) < 0)
      kept.Text.clear();
    kept.IndexName = index_name_;
    kept.RltnHdl = rltn_hdl_;
    kept.Changes = IndexDefs().ChangeCount();
  }
  return kept.Text;
}

std::string TVazTable::EngineLinkText(TVazTable& master) {
  const std::string detail_name = LinkTableName(TableName());
  const std::string master_name = LinkTableName(master.TableName());
  if (master_fields_.empty()) {
    if (detail_fields_.empty()) return {};
    // A link or relation column of the detail that names the master.
    const TVazDataType type = LinkColumnTo(FieldDefsVaz(), detail_fields_, master_name);
    if (type == dtUnknown) return {};
    const std::string master_key = type == dtLink ? RecordIdColumn(SessionHandle(), master_name) : std::string();
    return LinkText(detail_name, detail_fields_, master_name, master_key);
  }
  std::string detail_key = detail_fields_;
  if (detail_key.empty()) {
    // A link or relation column of the master that names the detail.
    const TVazDataType type = LinkColumnTo(master.FieldDefsVaz(), master_fields_, detail_name);
    if (type == dtLink)
      detail_key = RecordIdColumn(SessionHandle(), detail_name);
    else if (type == dtUnknown)
      detail_key = master_fields_;
  }
  return LinkText(detail_name, detail_key, master_name, master_fields_);
}

const std::u16string& TVazTable::EngineLinkTextW(TVazTable& master) {
  // Without both key lists the text depends on the tables' columns: it is
  // made each time.
  const bool plain = !master_fields_.empty() && !detail_fields_.empty();
  const std::string* names[4] = {&TableName(), &detail_fields_, &master.TableName(), &master_fields_};
  bool same = plain && link_text_.Plain;
  for (int i = 0; i < 4 && same; ++i) same = link_text_.Names[i] == *names[i];
  if (!same) {
    link_text_.Text = W(EngineLinkText(master));
    link_text_.Plain = plain;
    for (int i = 0; i < 4; ++i) link_text_.Names[i] = plain ? *names[i] : std::string();
  }
  return link_text_.Text;
}

void TVazTable::LinkToTable(TVazTable& master) {
  const std::u16string& link_text = EngineLinkTextW(master);
  // The master's cursor stands on its record, with the changes of a record
  // it is editing.
  master.BeginStoredProcedure();
  const int16_t result = VazTableLink(table_hdl_, master.Handle(), master.RecordNo(), link_text, LinkSortText());
  if (result < 0) RaiseEngineError(SessionHandle(), "Linking to master table:" + Utf16ToUtf8(link_text), result);
}

std::vector<std::pair<std::string, std::string>> TVazTable::LinkFieldPairs() const {
  const std::vector<std::string> masters = SplitFieldNames(master_fields_);
  const std::vector<std::string> details = SplitFieldNames(detail_fields_);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < masters.size() && i < details.size(); ++i) pairs.emplace_back(masters[i], details[i]);
  return pairs;
}

void TVazTable::LinkByFilter(TDataSet& master) {
  if (master_fields_.empty()) DatabaseError(kNoMasterFields, this);
  if (detail_fields_.empty()) detail_fields_ = master_fields_;
  std::string condition;
  for (const auto& [master_field, detail_field] : LinkFieldPairs()) {
    if (!condition.empty()) condition += " and ";
    try {
      const Variant value = master.FieldByName(master_field)->Value();
      if (value.IsNull()) {
        condition += Format("%s IS NULL", detail_field);
        continue;
      }
      TVazFieldDef* def = FieldDefsVaz().Find(detail_field);
      if (def == nullptr) DatabaseError(Format("Field %s not found", detail_field), this);
      condition += Format("%s = %s", detail_field, FormatFilterLiteral(value, def->DataTypeVaz(), def->Precision()));
    } catch (const std::exception&) {
      DatabaseError(kBadMasterFieldType, this);
    }
  }
  int16_t result = VazTableSetSQLFilter(table_hdl_, W(condition), 1, true);
  if (result >= 0) result = VazTableActivateFilter(table_hdl_, true);
  if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, kOpeningDetail, TableName());
  // The filter's records in the detail's order.
  const std::u16string& sort_text = LinkSortText();
  if (!sort_text.empty()) VazTableSetSortOrder(table_hdl_, sort_text);
}

// ---- following the master -------------------------------------------------------------------

void TVazTable::MasterChanged() {
  CheckBrowseMode();
  const int32_t rec_no = RecordNo();
  // A link in the engine keeps the cursor on the record it stands on while
  // that still belongs to the master, else puts it on the first: standing
  // on the row shown, the link itself tells whether the row stays.
  TDataSet* master = master_source_ != nullptr ? master_source_->DataSet() : nullptr;
  const bool on_row = dynamic_cast<TVazTable*>(master) != nullptr && rec_no > 0 &&
                      VazTableGetRecNo(table_hdl_) == rec_no;
  ApplyMasterLink();
  const bool stays =
      on_row ? VazTableGetRecNo(table_hdl_) == rec_no : VazTableSetRecNo(table_hdl_, rec_no) > 0;
  if (!stays) {
    First();
    return;
  }
  // The record still belongs to the master: the detail stays on it.
  ResyncOnCursor();
}

void TVazTable::MasterDisabled() {
  CheckBrowseMode();
  // A cursor of its own without the link; the detail's own filter and
  // order hold again.
  RecreateTableHandle();
  filter_updated_ = false;
  PassFilter();
  ApplyOrder();
  First();
}

void TVazTable::InternalInsert() {
  TDataSet* master = master_source_ != nullptr && master_link_->DataSource() != nullptr
                         ? master_link_->DataSource()->DataSet()
                         : nullptr;
  if (master == nullptr || !master->Active()) {
    TVazDataSet::InternalInsert();
    return;
  }
  // A linked cursor fills the new record's link columns from the master
  // cursor's record: it must stand on the master's current record.
  if (auto* engine_master = dynamic_cast<TVazDataSet*>(master)) engine_master->BeginStoredProcedure();
  TVazDataSet::InternalInsert();
  if (dynamic_cast<TVazTable*>(master) != nullptr) return;
  // A master that filters the detail: the new record takes its values, so
  // that it belongs to the master once posted.
  const TDataSetState saved = SetTempState(dsEdit);
  for (const auto& [master_field, detail_field] : LinkFieldPairs()) {
    try {
      FieldByName(detail_field)->SetValue(master->FieldByName(master_field)->Value());
    } catch (const std::exception&) {
      // A pair that does not fit leaves the field as it is.
    }
  }
  RestoreState(saved);
}

}  // namespace vaz::components
