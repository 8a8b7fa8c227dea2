/*
 * Keeps the engine's column settings tied to a framework field definition list, and builds the
 * lists of foreign keys and full-text indexes. An engine definition finds its framework item by
 * ID, not by position, so the framework list alone decides order and count. Lookups by index or
 * name ask the framework list first and make the engine definition on demand. The collection owns
 * its definitions, so pointers handed out last until the definition is deleted or the list is
 * cleared. A free function at the end splits index descriptions into field lists.
 */
#include "engine/components/vaz_definitions.h"

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

// The framework item with this ID must already be in the owner's list, since Base() raises
// otherwise. That is why Add creates and types the item before it calls ForId.
TVazFieldDef::TVazFieldDef(TVazFieldDefs* owner, int field_def_id) : owner_(owner), field_def_id_(field_def_id) {
  TFieldDef* base = Base();
  data_type_vaz_ = FieldTypeToDataType(base->DataType());
  if (data_type_vaz_ == dtAutoInc) Specification = "$1";
  if (data_type_vaz_ == dtEnum) Specification = "one,two,three";
}

void TVazFieldDef::Assign(TVazFieldDef& source) {
  if (&source == this) return;
  const TFieldDef* from = source.Base();
  TFieldDef* base = Base();
  base->SetName(from->Name());
  base->SetDataType(from->DataType());
  base->SetSize(from->Size());
  base->SetPrecision(from->Precision());
  base->SetAttributes(from->Attributes());
  base->SetInternalCalcField(from->InternalCalcField());
  // Taken straight from the source after the framework type is set, so a component type that
  // shares its framework type with another is carried over exactly instead of being mapped back.
  data_type_vaz_ = source.DataTypeVaz();
  InitialFieldNo = source.InitialFieldNo;
  CalcExpression = source.CalcExpression;
  Specification = source.Specification;
  Options = source.Options;
}

void TVazFieldDef::Assign(const TFieldDef& source) {
  TFieldDef* base = Base();
  base->SetName(source.Name());
  base->SetDataType(source.DataType());
  base->SetSize(source.Size());
  base->SetPrecision(source.Precision());
  base->SetAttributes(source.Attributes());
  base->SetInternalCalcField(source.InternalCalcField());
  data_type_vaz_ = FieldTypeToDataType(source.DataType());
  if (data_type_vaz_ == dtAutoInc) Specification = "$1";
}

// Searches by ID and stores the pointer and index for the quick check in Base(). When the item is
// gone, both are reset before the error is raised, so the next call searches again.
TFieldDef* TVazFieldDef::FindBase() const {
  const TFieldDefs& items = *owner_->BaseFieldDefs();
  base_ = dynamic_cast<TFieldDef*>(items.FindItemID(field_def_id_));
  base_index_ = base_ != nullptr ? base_->Index() : -1;
  if (base_ == nullptr) DatabaseError("FieldDef does not exist.");
  return base_;
}

TVazDataType TVazFieldDef::FollowDataType(const TFieldDef& base) {
  const TFieldType type = base.DataType();
  // The check maps the component type forwards: while it still yields the framework's type, the
  // more exact component type is kept. Mapping back happens only when the two disagree.
  if (DataTypeToFieldType(data_type_vaz_) != type) data_type_vaz_ = FieldTypeToDataType(type);
  return data_type_vaz_;
}

TVazDataType TVazFieldDef::DataTypeVaz() { return FollowDataType(*Base()); }

void TVazFieldDef::SetDataTypeVaz(TVazDataType value) {
  data_type_vaz_ = value;
  Base()->SetDataType(DataTypeToFieldType(value));
}

TVazFieldDef* TVazFieldDefs::ForId(int id) {
  for (auto& item : items_)
    if (item->FieldDefId() == id) return item.get();
  // The vector holds unique_ptrs, so its growth does not move definitions already handed out.
  items_.push_back(std::make_unique<TVazFieldDef>(this, id));
  return items_.back().get();
}

// Runs when GetFieldDef has no stored answer. The place found is written into the definition, so
// its next Base() call succeeds without a search.
TVazFieldDef* TVazFieldDefs::FindFieldDef(int index) {
  const uint64_t change_count = base_->ChangeCount();
  TFieldDef* item = base_->Items(index);
  const int id = item->ID();
  // The definitions are mostly made in the order of their items.
  TVazFieldDef* def = index < static_cast<int>(items_.size()) && items_[static_cast<size_t>(index)]->FieldDefId() == id
                          ? items_[static_cast<size_t>(index)].get()
                          : ForId(id);
  def->base_ = item;
  def->base_index_ = index;
  def->FollowDataType(*item);
  // Stored answers hold for one change count only, so another count or size empties the table
  // first. With three items and index 1 asked first, it then holds null, the definition, null.
  if (change_count != answered_change_count_ || answered_.size() != static_cast<size_t>(base_->Count())) {
    answered_.assign(static_cast<size_t>(base_->Count()), nullptr);
    answered_change_count_ = change_count;
  }
  answered_[static_cast<size_t>(index)] = def;
  return def;
}

TVazFieldDef* TVazFieldDefs::Find(const std::string& name) {
  const int index = base_->IndexOf(name);
  return index < 0 ? nullptr : GetFieldDef(index);
}

TVazFieldDef* TVazFieldDefs::FieldByName(const std::string& name) {
  TVazFieldDef* def = Find(name);
  if (def == nullptr) DatabaseError(Format(texts::kFieldDefNotFound, name));
  return def;
}

TVazFieldDef* TVazFieldDefs::Add(const std::string& name, TVazDataType data_type, int size,
                                 const std::string& collation, bool required) {
  TFieldDef* base = base_->AddFieldDef();
  base->SetName(name);
  base->SetDataType(DataTypeToFieldType(data_type));
  // A size of 0 keeps the new item's own size. Both collection Assign methods pass 0 because the
  // definition's Assign copies the size afterwards.
  if (size > 0) base->SetSize(size);
  base->SetRequired(required);
  TVazFieldDef* def = ForId(base->ID());
  // The constructor has mapped the type back from the framework item; this puts the requested
  // component type in its place.
  def->SetDataTypeVaz(data_type);
  if (data_type == dtString || data_type == dtMemo || data_type == dtWideString || data_type == dtWideMemo)
    def->Specification = collation;
  return def;
}

void TVazFieldDefs::Delete(int index) {
  // The ID must be read while the framework item still exists. The stored answers point into
  // items_, so they are dropped before the definition is freed.
  const int id = base_->Items(index)->ID();
  answered_.clear();
  std::erase_if(items_, [id](const auto& item) { return item->FieldDefId() == id; });
  base_->Delete(index);
}

void TVazFieldDefs::Clear() {
  answered_.clear();
  items_.clear();
  base_->Clear();
}

// Only the framework item moves. The engine definition follows by its ID, and items_ keeps its
// order, so later lookups by position may fall back to ForId.
void TVazFieldDefs::MoveFieldDef(int index, int new_index) { base_->Items(index)->SetIndex(new_index); }

void TVazFieldDefs::Assign(TVazFieldDefs& source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&source == this) return;
  base_->BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
      TVazFieldDef* from = source.GetFieldDef(i);
      Add(from->Name(), from->DataTypeVaz(), 0)->Assign(*from);
    }
  } catch (...) {
    base_->EndUpdate();
    throw;
  }
  base_->EndUpdate();
}

void TVazFieldDefs::Assign(const TFieldDefs& source) {
  base_->BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
      const TFieldDef* from = source.Items(i);
      Add(from->Name(), FieldTypeToDataType(from->DataType()), 0)->Assign(*from);
    }
  } catch (...) {
    base_->EndUpdate();
    throw;
  }
  base_->EndUpdate();
}

TVazFulltextIndexDef& TVazFulltextIndexDefs::Add(const std::string& fields, const std::string& dictionary,
                                                 uint32_t options, int16_t min_relevance) {
  // The returned reference is valid only until the next Add, which may move the vector's elements.
  TVazFulltextIndexDef& def = items_.emplace_back();
  def.Fields = fields;
  def.Dictionary = dictionary;
  def.Options = options;
  def.MinRelevance = min_relevance;
  return def;
}

TVazForeignKeyDef& TVazForeignKeyDefs::Add(const std::string& parent_table, const std::string& parent_fields,
                                           const std::string& child_fields, TVazForeignKeyAction update_action,
                                           TVazForeignKeyAction delete_action) {
  // Name stays empty here, so the caller sets it through the returned reference before IndexOf can
  // find the key by name.
  TVazForeignKeyDef& def = items_.emplace_back();
  def.ParentTableName = parent_table;
  def.ParentFields = parent_fields;
  def.ChildFields = child_fields;
  def.UpdateAction = update_action;
  def.DeleteAction = delete_action;
  return def;
}

int TVazForeignKeyDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

int TVazFulltextIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void SplitIndexDescription(const std::string& description, std::string& fields, std::string& desc_fields) {
  fields.clear();
  desc_fields.clear();
  std::vector<std::string> names;
  size_t start = 0;
  // The bound is inclusive, so an empty description still makes one round; its empty item is
  // dropped below, as is one after a trailing comma.
  while (start <= description.size()) {
    size_t end = start;
    bool braced = false;
    // A comma inside braces belongs to the name. "-{Last, First},Age" gives fields "Last,
    // First;Age" and desc_fields "Last, First".
    while (end < description.size() && (braced || description[end] != ',')) {
      if (description[end] == '{') braced = true;
      else if (description[end] == '}') braced = false;
      ++end;
    }
    std::string item = Trim(description.substr(start, end - start));
    bool descending = false;
    // The minus sign stands outside the braces, so it is removed before they are.
    if (!item.empty() && item.front() == '-') {
      descending = true;
      item.erase(0, 1);
    }
    if (item.size() >= 2 && item.front() == '{' && item.back() == '}') item = item.substr(1, item.size() - 2);
    if (!item.empty()) {
      names.push_back(item);
      if (descending) desc_fields += (desc_fields.empty() ? "" : ";") + item;
    }
    start = end + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) fields += (i ? ";" : "") + names[i];
}

}  // namespace vaz::components
