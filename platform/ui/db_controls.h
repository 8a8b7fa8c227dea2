// Data-aware controls: edits, texts, check boxes, memos and lookup combo
// boxes that show one field of a data source's current record and write the
// user's changes back into it.
//
// Each control follows its field through a TFieldDataLink only. Typing (or
// clicking, or choosing) first asks the data source to put the dataset into
// edit mode (BeforeEdit runs; a refusal leaves the control unchanged); the
// control's value goes into the field when the focus leaves it, or when the
// dataset posts or moves. A value the field refuses is reported to the
// application's handler with the control as sender, the focus goes back to
// the control, and the operation that asked for the value ends silently.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "platform/ui/standard_controls.h"

class QComboBox;

namespace plat::ui {

// Where a field's values stand: numbers right, texts left, unless the field
// was set otherwise; left without a field.
TAlignment AlignmentOf(const plat::dataset::TField* field);

// For a control that failed to write its value (call inside a catch
// block): hands the error to the application's handler with the control as
// sender, gives the control the focus back and ends the caller's operation
// with a silent abort. A silent abort passes on unchanged.
[[noreturn]] void ControlWriteFailed(TWinControl* control);

// The link of a control to one field of a data source.
class TFieldDataLink : public plat::dataset::TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The field of that name while the link is active; null when the dataset
  // has no such field.
  plat::dataset::TField* Field() const { return field_; }
  // The link is not read-only and has a field that can be written.
  bool CanModify() const;
  // The dataset is in an edit mode and the field can be written.
  bool Editing() const { return editing_; }
  // Puts the dataset into edit mode when the field can be written; true when
  // it is then editing.
  bool Edit();
  // The control's value differs from the field's.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field's value again, dropping the control's change.
  void Reset();

  std::function<void()> OnDataChange;
  // The record was read afresh while Edit put it into editing (another copy
  // may have changed it): the control keeps what it shows, where the user
  // is typing, and calls Modified when that differs from the field. Without
  // it OnDataChange runs.
  std::function<void()> OnKeepShown;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(plat::dataset::TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void UpdateEditing();

  std::string field_name_;
  plat::dataset::TField* field_ = nullptr;
  bool editing_ = false;
  bool modified_ = false;
  bool starting_edit_ = false;  // inside Edit
  bool reread_ = false;         // the record changed inside Edit
};

// The data-aware part shared by the controls: a data source and a field.
class TDataBound {
 public:
  plat::dataset::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(plat::dataset::TDataSource* source) { link_.SetDataSource(source); }
  std::string DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  plat::dataset::TField* Field() const { return link_.Field(); }

 protected:
  // Puts the dataset into edit mode before the user changes the control;
  // false (the change must not happen) when it is not editing then.
  bool BeginChange(TObject* sender);
  // Writes a pending value into the field as the focus leaves; false when
  // the field refused it (reported, the focus stays).
  bool WriteOnExit(TObject* sender);
  // Escape: the field's value again.
  void Reset() { link_.Reset(); }

  TFieldDataLink link_;
};

// The edit takes its field's alignment whenever it shows the field.
class TDBEdit : public TEdit, public TDataBound {
 public:
  explicit TDBEdit(TWinControl* parent);
  ~TDBEdit() override;

  // Read-only refuses typing; the dataset is never put into edit mode.
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value);

  // Writes the typed text into the field before the focus leaves.
  bool DoExit() override;

 protected:
  bool DefaultKey(QKeyEvent* event) override;

 private:
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

class TDBText : public TLabel, public TDataBound {
 public:
  explicit TDBText(TWinControl* parent);
  ~TDBText() override;
};

class TDBCheckBox : public TButtonControl, public TDataBound {
 public:
  explicit TDBCheckBox(TWinControl* parent);
  ~TDBCheckBox() override;

  bool Checked() const;
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value) { link_.SetReadOnly(value); }

  // A click toggles the box when the dataset can be put into edit mode.
  void UserClick() override;
  bool DoExit() override;

 private:
  friend class DBCheckWidget;
  // Puts the dataset into edit mode; true when the box may change.
  bool BeginToggle();
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

class TDBMemo : public TMemo, public TDataBound {
 public:
  explicit TDBMemo(TWinControl* parent);
  ~TDBMemo() override;

  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value);
  bool DoExit() override;

 protected:
  bool DefaultKey(QKeyEvent* event) override;

 private:
  void ShowField();
  void WriteField();
  bool loading_ = false;
};

// A drop-down list of the ListField values of the records of ListSource;
// choosing one writes its KeyField value into the field. The box shows the
// list value that belongs to the field's value.
class TDBLookupComboBox : public TWinControl, public TDataBound {
 public:
  explicit TDBLookupComboBox(TWinControl* parent);
  ~TDBLookupComboBox() override;

  plat::dataset::TDataSource* ListSource() const { return list_link_.DataSource(); }
  void SetListSource(plat::dataset::TDataSource* source);
  const std::string& KeyField() const { return key_field_; }
  void SetKeyField(const std::string& name);
  const std::string& ListField() const { return list_field_; }
  void SetListField(const std::string& name);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value) { link_.SetReadOnly(value); }

  // The text shown: the list value of the field's value.
  std::u16string Text() const;
  // The values the list offers, read from the list dataset in its order.
  std::vector<std::u16string> Items();
  // Chooses the list entry at index, as the user does; false when the
  // dataset could not be put into edit mode or the field refused the value.
  bool SelectItem(int index);

  TNotifyEvent OnClick;

 protected:
  bool DefaultKey(QKeyEvent* event) override;

 private:
  friend class LookupComboWidget;
  class ListLink : public plat::dataset::TDataLink {
   public:
    explicit ListLink(TDBLookupComboBox* box) : box_(box) {}

   protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int) override {}
    void RecordChanged(plat::dataset::TField*) override;

   private:
    TDBLookupComboBox* box_;
  };
  struct Entry {
    plat::dataset::Variant key;
    std::u16string text;
  };

  QComboBox* Combo() const;
  void ShowField();
  // Reads the list again when the list dataset changed since the last read.
  void LoadList();
  // Puts the entries into the combo, the field's entry chosen.
  void FillCombo();

  ListLink list_link_{this};
  std::string key_field_;
  std::string list_field_;
  std::vector<Entry> entries_;
  bool list_stale_ = true;
  bool loading_ = false;
};

}  // namespace plat::ui
