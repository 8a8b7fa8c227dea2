// What the report layer needs of a dataset: to walk it from its first record
// to its end in its own order and filter, and the display text of a field
// of the current record. The layout moves the source's current record and
// returns it to where it stood when done.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace plat::dataset {
class TDataSet;
}

namespace plat::report {

class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The display text (UTF-8) of the named field of the current record; the
  // empty text for a field the source does not have.
  virtual std::string FieldText(const std::string& field_name) const = 0;

  // Around a layout, once per source: BeginWalk may note the current record
  // and quiet the source's viewers (quiet is false when another source of
  // the report follows this one, whose link must keep working); EndWalk
  // returns to the noted record, raises nothing, and runs also when the
  // layout failed.
  virtual void BeginWalk(bool /*quiet*/) {}
  virtual void EndWalk() {}
  // Whether this source moves with master's current record (a linked
  // detail).
  virtual bool Follows(const IRecordSource& /*master*/) const { return false; }
};

// The DataSet property of reports, bands and printables: a record source,
// or none. Assigning a dataset of the dataset framework binds it through an
// adapter that the property owns.
class TRecordSourceRef {
 public:
  TRecordSourceRef() = default;
  TRecordSourceRef(const TRecordSourceRef&) = delete;
  TRecordSourceRef& operator=(const TRecordSourceRef&) = delete;
  ~TRecordSourceRef();

  TRecordSourceRef& operator=(IRecordSource* source);
  // Binds the dataset through an owned TDataSetRecordSource.
  TRecordSourceRef& operator=(plat::dataset::TDataSet* dataset);
  TRecordSourceRef& operator=(std::nullptr_t) { return *this = static_cast<IRecordSource*>(nullptr); }

  IRecordSource* get() const { return source_; }
  operator IRecordSource*() const { return source_; }
  IRecordSource* operator->() const { return source_; }

 private:
  IRecordSource* source_ = nullptr;
  std::unique_ptr<IRecordSource> owned_;
};

}  // namespace plat::report
