// Data-aware field controls and the field data link they share.
#include "platform/ui/db_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace plat::ui {

using plat::dataset::TField;
using plat::dataset::Utf16ToUtf8;
using plat::dataset::Variant;

// The dataset and the UI each have an enum with these enumerator names, so the cases are qualified
// and mapped one by one. A null field and any unlisted value end as left-justified.
TAlignment AlignmentOf(const TField* field) {
  if (field == nullptr) return taLeftJustify;
  switch (field->Alignment()) {
    case plat::dataset::taRightJustify: return taRightJustify;
    case plat::dataset::taCenter: return taCenter;
    case plat::dataset::taLeftJustify: break;
  }
  return taLeftJustify;
}

void ControlWriteFailed(TWinControl* control) {
  // The pointer is taken first because the rethrow below serves only to look at the exception's
  // type. The error itself must outlive those handlers to reach HandleException.
  std::exception_ptr error = std::current_exception();
  try {
    throw;
  } catch (const std::exception& e) {
    // This rethrow leaves the function at once, so an operation that has already ended silently is
    // neither reported nor given a focus change. Other exceptions, including those not derived
    // from std::exception, fall through to the report.
    if (Application->IsSilentAbort(e)) throw;
  } catch (...) {
  }
  Application->HandleException(control, error);
  if (control->Usable() && control->ParentForm() != nullptr) control->SetFocus();
  // The error has been reported by now. Throwing a silent abort still unwinds the post, move or
  // focus change that asked for the value, without a second message.
  throw ESilentAbort();
}

namespace {

// Whether a key changes the text of an edit or memo (so that the dataset
// must be in edit mode first).
bool ModifyingKey(QKeyEvent* event) {
  const char16_t key = KeyChar(event);
  if (key >= 32 || key == 8) return true;
  // Ctrl with a letter gives a character from 1 to 26, so Ctrl+V arrives as 22 and fails the test
  // above. Delete may type no character at all. These keys therefore have to be recognised by key
  // code or shortcut.
  return event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
         event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
         event->matches(QKeySequence::Redo);
}

}  // namespace

// ---- TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (field_name_ == name) return;
  field_name_ = name;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  // Without a field there is nothing to write: the dataset is left alone.
  return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::Edit() {
  if (!CanModify()) return editing_;
  // While this flag is set, RecordChanged only notes that it was called. Otherwise a record read
  // afresh during the switch to editing would overwrite the control's text just as the user starts
  // to type.
  starting_edit_ = true;
  reread_ = false;
  try {
    TDataLink::Edit();
  } catch (...) {
    starting_edit_ = false;
    // The flag is cleared before this call, otherwise RecordChanged would defer itself again and
    // the control would keep showing the old record.
    if (reread_) RecordChanged(nullptr);
    throw;
  }
  starting_edit_ = false;
  if (reread_) {
    // The deferred refresh is settled here. If editing began and the control has OnKeepShown, its
    // content stays and it decides whether that counts as a change. If not, the field is shown
    // again, which also clears modified_.
    if (editing_ && OnKeepShown) {
      OnKeepShown();
    } else {
      RecordChanged(nullptr);
    }
  }
  return editing_;
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField() {
  // A name the dataset does not have shows nothing rather than failing the
  // dataset's open.
  field_ = nullptr;
  if (Active() && !field_name_.empty()) field_ = DataSet()->FindField(field_name_);
  // This must follow the lookup, because CanModify depends on field_. The redraw comes last, so
  // OnDataChange sees both the new field and the new editing state.
  UpdateEditing();
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateEditing() {
  const bool editing = TDataLink::Editing() && CanModify();
  // Returning when nothing changed keeps a pending modified_ intact. On a real change of state the
  // flag is dropped, so an unsaved change never carries over into another edit.
  if (editing == editing_) return;
  editing_ = editing;
  modified_ = false;
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() { UpdateEditing(); }

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // Null stands for the whole record. A change to some other field is ignored, so typing pending
  // in this control survives it.
  if (field != nullptr && field != field_) return;
  if (starting_edit_) {
    reread_ = true;
    return;
  }
  if (OnDataChange) OnDataChange();
  // Cleared after the callback, so a Modified call made while the control redraws itself does not
  // count as a user's change.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // If the callback throws, the line below is skipped and modified_ stays true, so the refused
  // value is still pending and is tried again at the next request.
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  modified_ = false;
}

// ---- TDataBound

bool TDataBound::BeginChange(TObject* sender) {
  // Starts as false so that an exception inside Edit, which Dispatch handles, counts as a refusal
  // to the caller.
  bool editing = false;
  Application->Dispatch(sender, [&] { editing = link_.Edit(); });
  return editing;
}

bool TDataBound::WriteOnExit(TObject* sender) {
  // A refused value reaches Dispatch as the silent abort from ControlWriteFailed. The resulting
  // false becomes DoExit's result, and that keeps the focus on the control.
  return Application->Dispatch(sender, [&] { link_.UpdateRecord(); });
}

// ---- TDBEdit

TDBEdit::TDBEdit(TWinControl* parent) : TEdit(parent) {
  // The widget starts read-only because no dataset is editing yet. DefaultKey calls BeginChange
  // before the key reaches the widget, and OnEditingChange lifts the lock in time for that first
  // character.
  LineEdit()->setReadOnly(true);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnKeepShown = [this] {
    TField* field = link_.Field();
    if (field == nullptr || Text() != FromUtf8(field->Text())) link_.Modified();
  };
  link_.OnEditingChange = [this] { LineEdit()->setReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this] { WriteField(); };
  // Qt emits textEdited for the user's edits but not for setText, so showing a field does not mark
  // the link as modified.
  QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), [this] {
    if (!loading_) link_.Modified();
  });
}

TDBEdit::~TDBEdit() {
  // link_ belongs to the TDataBound base and outlives this body. Clearing the callbacks stops a
  // late notification from calling into a control that is already partly destroyed.
  link_.OnDataChange = link_.OnKeepShown = link_.OnEditingChange = link_.OnUpdateData = nullptr;
}

void TDBEdit::SetReadOnly(bool value) {
  link_.SetReadOnly(value);
  LineEdit()->setReadOnly(!link_.Editing());
}

void TDBEdit::ShowField() {
  loading_ = true;
  TField* field = link_.Field();
  SetAlignment(AlignmentOf(field));
  SetText(field != nullptr ? FromUtf8(field->Text()) : std::u16string());
  loading_ = false;
}

void TDBEdit::WriteField() {
  try {
    // The field needs no null check here, since UpdateData calls OnUpdateData only when there is
    // one.
    link_.Field()->SetText(Utf16ToUtf8(Text()));
  } catch (...) {
    // Has to come before ControlWriteFailed, which never returns. The refused text is left
    // selected, so the next typing replaces it.
    SelectAll();
    ControlWriteFailed(this);
  }
}

bool TDBEdit::DefaultKey(QKeyEvent* event) {
  if (KeyChar(event) == 27) {
    // Escape drops only this control's pending text. It does not cancel the dataset's edit.
    Reset();
    SelectAll();
    return true;
  }
  // Returning true swallows the key. If BeforeEdit refuses, a typed "a" never reaches the widget,
  // whereas an arrow key types no character and passes without starting an edit.
  if (ModifyingKey(event) && !BeginChange(this)) return true;
  return TEdit::DefaultKey(event);
}

// The write comes first, so an OnExit handler finds the new value in the field. When the write is
// refused, OnExit does not run.
bool TDBEdit::DoExit() { return WriteOnExit(this) && TEdit::DoExit(); }

// ---- TDBText

TDBText::TDBText(TWinControl* parent) : TLabel(parent) {
  SetAutoSize(false);
  // Only OnDataChange is set, so this control never writes. It shows DisplayText, while the edit
  // uses Text, the form it also writes back.
  link_.OnDataChange = [this] {
    TField* field = link_.Field();
    SetCaption(field != nullptr ? FromUtf8(field->DisplayText()) : std::u16string());
  };
}

TDBText::~TDBText() { link_.OnDataChange = nullptr; }

// ---- TDBCheckBox

// A check box that asks its control before it changes state.
class DBCheckWidget : public QCheckBox {
 public:
  void SetBox(TDBCheckBox* box) { box_ = box; }

 protected:
  // Qt calls this for a user's click or key but not for setChecked. ShowField can therefore set
  // the box without starting an edit. A refused toggle leaves the state as it was, and Modified
  // follows only a real one.
  void nextCheckState() override {
    if (box_ != nullptr && box_->BeginToggle()) {
      QCheckBox::nextCheckState();
      box_->link_.Modified();
    }
  }

 private:
  TDBCheckBox* box_ = nullptr;
};

TDBCheckBox::TDBCheckBox(TWinControl* parent) : TButtonControl(parent, new DBCheckWidget()) {
  static_cast<DBCheckWidget*>(Button())->SetBox(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

TDBCheckBox::~TDBCheckBox() {
  static_cast<DBCheckWidget*>(Button())->SetBox(nullptr);
  link_.OnDataChange = link_.OnUpdateData = nullptr;
}

bool TDBCheckBox::Checked() const { return Button()->isChecked(); }

bool TDBCheckBox::BeginToggle() { return BeginChange(this); }

void TDBCheckBox::ShowField() {
  TField* field = link_.Field();
  // A missing field and a null value both show as unchecked, and IsNull is tested before the value
  // is read.
  Button()->setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
}

void TDBCheckBox::WriteField() {
  try {
    link_.Field()->SetAsBoolean(Checked());
  } catch (...) {
    ControlWriteFailed(this);
  }
}

// Going through the widget's click takes the same path as the mouse, including nextCheckState and
// its request for edit mode.
void TDBCheckBox::UserClick() { Button()->click(); }

bool TDBCheckBox::DoExit() { return WriteOnExit(this) && TButtonControl::DoExit(); }

// ---- TDBMemo

TDBMemo::TDBMemo(TWinControl* parent) : TMemo(parent) {
  auto* edit = static_cast<QPlainTextEdit*>(Widget());
  edit->setReadOnly(true);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnKeepShown = [this] {
    TField* field = link_.Field();
    if (field == nullptr || Text() != field->AsWideString()) link_.Modified();
  };
  link_.OnEditingChange = [this, edit] { edit->setReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this] { WriteField(); };
  // Unlike a line edit's textEdited, textChanged also fires when the program sets the text.
  // Without the loading_ test, every record shown would be marked as modified.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] {
    if (!loading_) link_.Modified();
  });
}

TDBMemo::~TDBMemo() {
  link_.OnDataChange = link_.OnKeepShown = link_.OnEditingChange = link_.OnUpdateData = nullptr;
}

void TDBMemo::SetReadOnly(bool value) {
  link_.SetReadOnly(value);
  static_cast<QPlainTextEdit*>(Widget())->setReadOnly(!link_.Editing());
}

void TDBMemo::ShowField() {
  loading_ = true;
  TField* field = link_.Field();
  SetText(field != nullptr ? field->AsWideString() : std::u16string());
  loading_ = false;
}

void TDBMemo::WriteField() {
  try {
    link_.Field()->SetAsWideString(Text());
  } catch (...) {
    ControlWriteFailed(this);
  }
}

bool TDBMemo::DefaultKey(QKeyEvent* event) {
  if (KeyChar(event) == 27) {
    Reset();
    return true;
  }
  // Enter types 13, which ModifyingKey does not count, but in a memo it adds a line and so needs
  // edit mode too.
  if ((ModifyingKey(event) || KeyChar(event) == 13) && !BeginChange(this)) return true;
  return TMemo::DefaultKey(event);
}

bool TDBMemo::DoExit() { return WriteOnExit(this) && TMemo::DoExit(); }

// ---- TDBLookupComboBox

// A drop-down list that reads its entries afresh before it opens.
class LookupComboWidget : public QComboBox {
 public:
  void SetBox(TDBLookupComboBox* box) { box_ = box; }
  void showPopup() override {
    if (box_ != nullptr) {
      box_->LoadList();
      box_->FillCombo();
    }
    QComboBox::showPopup();
  }

 private:
  TDBLookupComboBox* box_ = nullptr;
};

TDBLookupComboBox::TDBLookupComboBox(TWinControl* parent)
    : TWinControl(parent, new LookupComboWidget()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  static_cast<LookupComboWidget*>(Combo())->SetBox(this);
  Combo()->setEditable(false);
  link_.OnDataChange = [this] { ShowField(); };
  // activated comes from a user's choice and not from setCurrentIndex, so filling the combo does
  // not write to the field.
  QObject::connect(Combo(), &QComboBox::activated, Combo(), [this](int index) {
    if (!loading_) SelectItem(index);
  });
}

TDBLookupComboBox::~TDBLookupComboBox() {
  static_cast<LookupComboWidget*>(Combo())->SetBox(nullptr);
  link_.OnDataChange = nullptr;
  list_link_.SetDataSource(nullptr);
}

QComboBox* TDBLookupComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TDBLookupComboBox::SetListSource(plat::dataset::TDataSource* source) {
  list_link_.SetDataSource(source);
  list_stale_ = true;
  ShowField();
}

void TDBLookupComboBox::SetKeyField(const std::string& name) {
  key_field_ = name;
  list_stale_ = true;
  ShowField();
}

void TDBLookupComboBox::SetListField(const std::string& name) {
  list_field_ = name;
  list_stale_ = true;
  ShowField();
}

void TDBLookupComboBox::ListLink::ActiveChanged() { box_->list_stale_ = true; }

void TDBLookupComboBox::ListLink::DataSetChanged() {
  // LoadList's own walk through the list raises notifications while loading_ is set. They are not
  // changes to the list and must not make it stale.
  if (!box_->loading_) box_->list_stale_ = true;
}

void TDBLookupComboBox::ListLink::RecordChanged(plat::dataset::TField*) {
  if (!box_->loading_) box_->list_stale_ = true;
}

void TDBLookupComboBox::LoadList() {
  if (!list_stale_ || loading_) return;
  plat::dataset::TDataSet* list = list_link_.Active() ? list_link_.DataSet() : nullptr;
  if (list == nullptr) {
    entries_.clear();
    list_stale_ = false;
    return;
  }
  // A list being edited is left alone: moving would post or cancel it.
  if (list->State() != plat::dataset::dsBrowse) return;
  // Either name stands in for the other when it is empty. With only the list field set to "City",
  // both the key and the shown text come from "City".
  TField* key = list->FindField(key_field_.empty() ? list_field_ : key_field_);
  TField* shown = list->FindField(list_field_.empty() ? key_field_ : list_field_);
  // Entries are gathered in a local vector, so a failure halfway leaves the previous entries whole
  // and the list still stale.
  std::vector<Entry> entries;
  loading_ = true;
  try {
    if (key != nullptr && shown != nullptr) {
      // The walk moves the list dataset's current record, so its position is noted here and
      // restored afterwards. DisableControls keeps other controls from following each step, and
      // both exits pair it with EnableControls.
      const plat::dataset::TBookmark mark = list->Bookmark();
      list->DisableControls();
      try {
        for (list->First(); !list->Eof(); list->Next()) {
          entries.push_back({key->AsVariant(), FromUtf8(shown->DisplayText())});
        }
        if (!mark.empty() && list->BookmarkValid(mark)) list->GotoBookmark(mark);
      } catch (...) {
        list->EnableControls();
        throw;
      }
      list->EnableControls();
    }
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  entries_ = std::move(entries);
  list_stale_ = false;
}

void TDBLookupComboBox::FillCombo() {
  loading_ = true;
  QComboBox* combo = Combo();
  combo->clear();
  for (const Entry& entry : entries_) combo->addItem(ToQ(entry.text));
  int chosen = -1;
  TField* field = link_.Field();
  if (field != nullptr && !field->IsNull()) {
    const std::u16string value = field->AsWideString();
    for (size_t i = 0; i < entries_.size(); ++i) {
      // Keys are compared as text, so an integer key 7 matches a string field holding "7". With
      // keys 3, 7 and 9, chosen becomes 1. The first of several equal keys wins, and with no match
      // -1 leaves the box blank.
      if (!entries_[i].key.IsClear() && entries_[i].key.ToWideString() == value) {
        chosen = static_cast<int>(i);
        break;
      }
    }
  }
  combo->setCurrentIndex(chosen);
  loading_ = false;
}

void TDBLookupComboBox::ShowField() {
  // Stops a field notification that arrives during a list walk or a fill from starting another one
  // inside it.
  if (loading_) return;
  Application->Dispatch(this, [&] { LoadList(); });
  FillCombo();
}

std::u16string TDBLookupComboBox::Text() const { return FromQ(Combo()->currentText()); }

std::vector<std::u16string> TDBLookupComboBox::Items() {
  Application->Dispatch(this, [&] { LoadList(); });
  FillCombo();
  std::vector<std::u16string> items;
  for (const Entry& entry : entries_) items.push_back(entry.text);
  return items;
}

bool TDBLookupComboBox::SelectItem(int index) {
  bool written = false;
  Application->Dispatch(this, [&] {
    LoadList();
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    // The key is copied because Edit can cause a redraw, and that may reload entries_ and
    // invalidate a reference into it.
    const Variant key = entries_[static_cast<size_t>(index)].key;
    if (!link_.Edit() || link_.Field() == nullptr) return;
    link_.Field()->SetAsVariant(key);
    written = true;
  });
  // The combo already shows the user's choice. Redrawing from the field puts the old entry back if
  // the write failed, and it happens before OnClick so the handler sees the final text.
  ShowField();
  if (written) Fire(OnClick);
  return written;
}

bool TDBLookupComboBox::DefaultKey(QKeyEvent* event) {
  // The combo handles arrows and letters using the rows it holds, so a stale list is refreshed
  // before the key gets there.
  if (list_stale_) {
    Application->Dispatch(this, [&] { LoadList(); });
    FillCombo();
  }
  return TWinControl::DefaultKey(event);
}

}  // namespace plat::ui
