// The definition collections of the dataset components: engine field
// definitions tied to the framework's field definitions, foreign keys and
// full-text indexes. (The database component's table definitions live with
// the database component.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/component_errors.h"
#include "platform/dataset/field_defs.h"

namespace vaz::components {

class TVazFieldDefs;

// The engine's settings of one column; name, size, precision, required flag,
// attributes and field number live in the tied framework definition.
class TVazFieldDef {
 public:
  TVazFieldDef(TVazFieldDefs* owner, int field_def_id);

  // The tied framework definition; "FieldDef does not exist." when gone.
  plat::dataset::TFieldDef* Base() const;
  std::string Name() const { return Base()->Name(); }
  int Size() const { return Base()->Size(); }
  int Precision() const { return Base()->Precision(); }
  bool Required() const { return Base()->Required(); }
  bool Nullable() const { return !Required(); }
  int FieldNo() const { return Base()->FieldNo(); }
  plat::dataset::TFieldType DataType() const { return Base()->DataType(); }
  // Follows a change of the framework type to the mapped component type.
  TVazDataType DataTypeVaz();
  // The component type as DataTypeVaz or SetDataTypeVaz left it, without
  // looking at the framework type again.
  TVazDataType KnownDataTypeVaz() const { return data_type_vaz_; }
  void SetDataTypeVaz(TVazDataType value);
  bool IsSpecial() const { return (Options & 0x40) != 0; }
  // Takes over another definition: the framework item's name, type, size,
  // precision, attributes and calculated flag, and the engine's settings.
  void Assign(TVazFieldDef& source);
  // Takes over a framework definition (its type mapped to the component's).
  void Assign(const plat::dataset::TFieldDef& source);

  int16_t InitialFieldNo = 0;
  std::string CalcExpression;
  std::string Specification;
  int16_t BufPosition = 0;
  int16_t BufSize = 0;
  uint16_t Options = 0;

  int FieldDefId() const { return field_def_id_; }

 private:
  friend class TVazFieldDefs;
  // The component type brought up to date with the framework item's type.
  TVazDataType FollowDataType(const plat::dataset::TFieldDef& base);
  // Base when the item is no longer where it was found last.
  plat::dataset::TFieldDef* FindBase() const;

  TVazFieldDefs* owner_;
  int field_def_id_;
  TVazDataType data_type_vaz_ = dtUnknown;
  // Where the framework item was found last: an item still at that place
  // of its collection is alive, and its identifier tells it is the same.
  mutable plat::dataset::TFieldDef* base_ = nullptr;
  mutable int base_index_ = -1;
};

class TVazFieldDefs {
 public:
  explicit TVazFieldDefs(plat::dataset::TFieldDefs* base) : base_(base) {}
  plat::dataset::TFieldDefs* BaseFieldDefs() const { return base_; }
  int Count() const { return base_->Count(); }
  // The engine definition of the framework item at index, made when missing.
  TVazFieldDef* GetFieldDef(int index) {
    if (base_->ChangeCount() == answered_change_count_ && index >= 0 &&
        static_cast<size_t>(index) < answered_.size() && answered_[static_cast<size_t>(index)] != nullptr)
      return answered_[static_cast<size_t>(index)];
    return FindFieldDef(index);
  }
  TVazFieldDef* Find(const std::string& name);
  // "Field %s not found" when missing.
  TVazFieldDef* FieldByName(const std::string& name);
  int IndexOf(const std::string& name) const { return base_->IndexOf(name); }
  TVazFieldDef* Add(const std::string& name, TVazDataType data_type, int size, const std::string& collation = {},
                    bool required = false);
  // Removes the definition and its framework item.
  void Delete(int index);
  void Clear();
  // Moves the definition and its framework item to new_index.
  void MoveFieldDef(int index, int new_index);
  // Clears and copies every definition of `source`.
  void Assign(TVazFieldDefs& source);
  // Clears and adds a definition per framework item of `source`.
  void Assign(const plat::dataset::TFieldDefs& source);

 private:
  TVazFieldDef* FindFieldDef(int index);
  TVazFieldDef* ForId(int id);
  plat::dataset::TFieldDefs* base_;
  std::vector<std::unique_ptr<TVazFieldDef>> items_;
  // GetFieldDef's answers by index while the framework items keep the
  // change count they had then (a field read asks for every value).
  std::vector<TVazFieldDef*> answered_;
  uint64_t answered_change_count_ = 0;
};

// The item found last while it stays where it was and keeps its identifier
// (a field read asks on every call).
inline plat::dataset::TFieldDef* TVazFieldDef::Base() const {
  const plat::dataset::TFieldDefs& items = *owner_->BaseFieldDefs();
  if (base_index_ >= 0 && base_index_ < items.Count() && items.Items(base_index_) == base_ &&
      base_->ID() == field_def_id_)
    return base_;
  return FindBase();
}

enum TVazForeignKeyAction : uint8_t { tiaReject, tiaSetNull, tiaSetDefault, tiaCascade };

struct TVazForeignKeyDef {
  std::string Name;
  std::string ParentTableName;
  std::string ParentFields;  // ";"-separated
  std::string ChildFields;   // ";"-separated
  TVazForeignKeyAction UpdateAction = tiaReject;
  TVazForeignKeyAction DeleteAction = tiaReject;
};

class TVazForeignKeyDefs {
 public:
  TVazForeignKeyDef& Add() { return items_.emplace_back(); }
  TVazForeignKeyDef& Add(const std::string& parent_table, const std::string& parent_fields,
                         const std::string& child_fields, TVazForeignKeyAction update_action,
                         TVazForeignKeyAction delete_action);
  int Count() const { return static_cast<int>(items_.size()); }
  TVazForeignKeyDef& IntegrityRule(int index) { return items_.at(static_cast<size_t>(index)); }
  // Without regard to case; -1 when absent.
  int IndexOf(const std::string& name) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<TVazForeignKeyDef> items_;
};

struct TVazFulltextIndexDef {
  std::string Name;
  std::string Fields;  // ";"-separated
  std::string Dictionary;
  std::string Separators;
  uint32_t Options = 0;
  int16_t MinRelevance = 0;
};

class TVazFulltextIndexDefs {
 public:
  TVazFulltextIndexDef& Add() { return items_.emplace_back(); }
  TVazFulltextIndexDef& Add(const std::string& fields, const std::string& dictionary, uint32_t options,
                            int16_t min_relevance);
  int Count() const { return static_cast<int>(items_.size()); }
  TVazFulltextIndexDef& FulltextIndexDef(int index) { return items_.at(static_cast<size_t>(index)); }
  int IndexOf(const std::string& name) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<TVazFulltextIndexDef> items_;
};

// An index description "{A},-{B}" or "A,B" split into its field list
// ("A;B") and its descending fields ("B").
void SplitIndexDescription(const std::string& description, std::string& fields, std::string& desc_fields);

}  // namespace vaz::components
