// The field classes the dataset components make for their columns: the
// framework's string, wide string, large integer and blob fields, with what
// the engine's link and wide memo columns need of them.
#pragma once

#include <string>

#include "platform/dataset/field_classes.h"

namespace vaz::components {

// AsInteger of a link column reads and writes the stored record id.
class TVazStringField : public plat::dataset::TStringField {
 public:
  explicit TVazStringField(plat::dataset::TComponent* owner) : TStringField(owner) {}
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
};

class TVazWideStringField : public plat::dataset::TWideStringField {
 public:
  explicit TVazWideStringField(plat::dataset::TComponent* owner) : TWideStringField(owner) {}
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
};

// A variant is taken as a 64-bit integer.
class TVazLargeIntField : public plat::dataset::TLargeintField {
 public:
  explicit TVazLargeIntField(plat::dataset::TComponent* owner) : TLargeintField(owner) {}

 protected:
  void SetVarValue(const plat::dataset::Variant& value) override;
};

// A blob field whose text of a wide memo column is its UTF-16 value.
class TVazBlobField : public plat::dataset::TBlobField {
 public:
  explicit TVazBlobField(plat::dataset::TComponent* owner) : TBlobField(owner) {}
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  plat::dataset::Variant AsVariant() const override;
};

// The class of a field of that type: the ones above for ftString,
// ftWideString, ftLargeint and ftBlob, the framework's for the rest.
plat::dataset::TFieldClass VazFieldClass(plat::dataset::TFieldType type);

}  // namespace vaz::components
