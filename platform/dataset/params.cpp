// Parameters and the parsing of their markers.
#include "platform/dataset/params.h"

#include "platform/dataset/component.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

// Holds the parameters of a statement and finds their markers in its text. ParseSQL rewrites the
// text and, on request, rebuilds the list; values then arrive through the typed setters, from a
// field, or from another list by name. A value, its type and the bound flag are kept separately,
// so a parameter can be bound and null at once. Name lookups go through FindParam and ignore case.
TFieldType VarTypeToDataType(TVarType type) {
  switch (type) {
    case TVarType::varSmallint:
    case TVarType::varByte:
      return ftSmallint;
    case TVarType::varInteger: return ftInteger;
    case TVarType::varInt64: return ftLargeint;
    case TVarType::varDouble: return ftFloat;
    case TVarType::varCurrency: return ftCurrency;
    case TVarType::varDate: return ftDateTime;
    case TVarType::varBoolean: return ftBoolean;
    case TVarType::varString: return ftString;
    case TVarType::varOleStr: return ftWideString;
    case TVarType::varByteArray: return ftBlob;
    default: return ftUnknown;
  }
}

TParam::TParam(TParams* owner) : TCollectionItem(owner) {}

void TParam::SetDataType(TFieldType value) {
  data_type_ = value;
}

void TParam::SetValue(const Variant& value) {
  // A type that is already set wins: an ftString parameter given an integer variant stays
  // ftString.
  if (data_type_ == ftUnknown) data_type_ = VarTypeToDataType(value.VarType());
  value_ = value;
  bound_ = true;
}

void TParam::SetTyped(TFieldType type, Variant value) {
  data_type_ = type;
  value_ = std::move(value);
  bound_ = true;
}

// Only the value goes; the type and the bound flag stay as they were.
void TParam::Clear() { value_ = Variant::Null(); }

void TParam::AssignField(const TField& field) {
  name_ = field.FieldName();
  AssignFieldValue(field, field.Value());
}

// Keeps the parameter's own name, unlike AssignField, and takes the value from the caller instead
// of the field.
void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  data_type_ = field.DataType();
  if (data_type_ == ftString || data_type_ == ftWideString) size_ = field.Size();
  // An empty variant is stored as Null, so the parameter counts as bound to null.
  value_ = value.IsEmpty() ? Variant::Null() : value;
  bound_ = true;
}

void TParam::Assign(const TCollectionItem& source) {
  const auto* other = dynamic_cast<const TParam*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  name_ = other->name_;
  data_type_ = other->data_type_;
  param_type_ = other->param_type_;
  size_ = other->size_;
  precision_ = other->precision_;
  numeric_scale_ = other->numeric_scale_;
  bound_ = other->bound_;
  value_ = other->value_;
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  TParam* p = AddParam();
  p->SetName(name);
  p->SetDataType(type);
  p->SetParamType(param_type);
  return p;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) DatabaseError(Format(texts::kParameterNotFound, name), Owner());
  return p;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TParam* mine = FindParam(source.Items(i)->Name());
    // Assign copies the type, sizes and bound flag as well as the value, and the name in the
    // source's spelling. Parameters without a match keep what they have.
    if (mine != nullptr) mine->Assign(*source.Items(i));
  }
}

std::string TParams::ParseSQL(const std::string& sql, bool do_create) {
  auto is_literal = [](char c) { return c == '\'' || c == '"' || c == '`'; };
  auto is_delimiter = [](char c) {
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n' || c == '\t';
  };
  // Existing parameters and their values are dropped; without do_create the list is left alone and
  // only the text is converted.
  if (do_create) Clear();
  std::string out;
  out.reserve(sql.size());
  bool literal = false;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    // Tested before the marker case, or the second colon would become part of a parameter name.
    // "a::b" comes out as "a:b".
    if (c == ':' && !literal && i + 1 < sql.size() && sql[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    if (c == ':' && !literal) {
      // The name runs to a delimiter outside quotes; quotes right after the
      // colon allow names with blanks (":"my name"").
      size_t start = i + 1;
      size_t j = start;
      bool quoted = false, embedded = false;
      // Inside quotes a delimiter belongs to the name, so the name in :"my name" runs past the
      // blank to the closing quote.
      while (j < sql.size() && (quoted || !is_delimiter(sql[j]))) {
        if (is_literal(sql[j])) {
          quoted = !quoted;
          if (j == start) embedded = true;
        }
        ++j;
      }
      std::string name = sql.substr(start, j - start);
      if (name.empty()) {
        // A colon without a name is plain text.
        out += ':';
        ++i;
        continue;
      }
      // Only a quote directly after the colon counts as wrapping the name, and the quotes are then
      // removed.
      if (embedded && !name.empty()) {
        name.erase(0, 1);
        if (!name.empty() && is_literal(name.back())) name.pop_back();
      }
      // A repeated name adds no parameter but still gives a "?": "a=:x or b=:X" becomes "a=? or
      // b=?" with the single parameter x.
      if (do_create && !name.empty() && FindParam(name) == nullptr) AddParam()->SetName(name);
      out += '?';
      i = j;
      continue;
    }
    if (is_literal(c)) literal = !literal;
    out += c;
    ++i;
  }
  return out;
}

}  // namespace plat::dataset
