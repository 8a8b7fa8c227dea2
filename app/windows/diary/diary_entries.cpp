// The diary's new, modify and delete windows.
#include "app/windows/diary/diary_forms.h"
#include "app/windows/diary/diary_layout.h"
#include "app/windows/diary/diary_texts.h"
#include "app/windows/diary/diary_windows.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = diary_texts;
using namespace plat::ui;

namespace {

// Lets the user add, change or delete one diary record through three windows built on the same
// controls. Typed text is checked before the table is touched, then written field by field and
// posted; a failed write or post is cancelled and raised again. The adding window starts its own
// insert when storing, while the other two work on the table's current record and, on closing,
// cancel an edit that is still running.
constexpr int kTimePlaces = 5;  // "hh:mm"

TVazTable& Diary() { return diary_layout::DiaryTable(); }

std::string U8(const std::u16string& text) { return plat::os::Utf16ToUtf8(text); }
std::u16string U16(const std::string& text) { return plat::os::Utf8ToUtf16(text); }

// Writes the edits into the diary's record being inserted or edited.
void WriteEntry(TVazTable& diary, const TDiaryEntryForm& form) {
  diary.FieldByName("DAT")->SetAsString(U8(form.Edit1->Text()));
  diary.FieldByName("TIME")->SetAsString(U8(form.MaskEdit1->Text()));
  diary.FieldByName("SZOV")->SetAsString(U8(form.Edit3->Text()));
  diary.FieldByName("LEIR")->SetAsString(U8(form.Memo1->Text()));
}

// Posts the record being inserted or edited; a failure cancels it, so
// that nothing half written stays pending, and is raised.
void PostOrCancel(TVazTable& diary) {
  try {
    diary.Post();
  } catch (...) {
    // Cancels only while the table is still in an editing state; the first exception then goes on
    // to the caller.
    if (IsEditing(diary)) diary.Cancel();
    throw;
  }
}

}  // namespace

std::optional<std::u16string_view> EntryProblem(std::u16string_view time, std::u16string_view text) {
  // The mask keeps its colon and shows blanks as spaces, so an untouched time is "  :  " and trims
  // to ":". This test comes first because such a time would also fail the loop below and earn the
  // wrong message.
  if (Trimmed(time) == u":") return tx::kTimeRequired;
  // Each of the five places must exist and be filled: "12:3 " fails at place 4 for its blank,
  // "9:30" at place 4 for being too short.
  for (int place = 0; place < kTimePlaces; ++place) {
    if (static_cast<size_t>(place) >= time.size() || Trimmed(time.substr(place, 1)).empty())
      return tx::kTimeMalformed;
  }
  if (Trimmed(text).empty()) return tx::kTextRequired;
  return std::nullopt;
}

// ---- the shared controls

TDiaryEntryForm::TDiaryEntryForm(const char16_t* name, std::u16string_view caption, bool read_only) {
  InitWindow(*this, name, caption);
  TFieldRows rows(this, 0);
  Edit1 = rows.Edit(u"Edit1", tx::kDateLabel, 10, false);
  Edit1->SetReadOnly(true);
  Edit1->SetColor(clInactiveCaption);
  // The 1 in the mask keeps the colon in the text, which EntryProblem counts on.
  MaskEdit1 = rows.Mask(u"MaskEdit1", tx::kTimeLabel, u"99:99;1; ", read_only);
  MaskEdit1->SetWidth(60);
  Edit3 = rows.Edit(u"Edit3", tx::kTextLabel, 50, !read_only);
  Memo1 = rows.Memo(u"Memo1", tx::kDescriptionLabel);
  if (read_only) {
    Edit3->SetReadOnly(true);
    Edit3->SetColor(clInactiveCaption);
    Memo1->SetReadOnly(true);
    Memo1->SetColor(clInactiveCaption);
  }
  const int top = rows.Bottom();
  // Buttons are 96 wide, so starting at right - 104 leaves a margin of 8.
  const int right = rows.Width();
  BitBtn1 = diary_layout::Button(this, u"BitBtn1", tx::kFinish, u"", right - 104, top);
  BitBtn2 = diary_layout::Button(this, u"BitBtn2", read_only ? tx::kErase : tx::kStore, u"", 8, top);
  BitBtn3 = read_only ? nullptr : diary_layout::Button(this, u"BitBtn3", tx::kDiscard, u"", 112, top);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  SetClientSize(right, top + 40);
}

void TDiaryEntryForm::LoadFromEntry() {
  TVazTable& diary = Diary();
  Edit1->SetText(U16(diary.FieldByName("DAT")->AsString()));
  MaskEdit1->SetText(U16(diary.FieldByName("TIME")->AsString()));
  Edit3->SetText(U16(diary.FieldByName("SZOV")->AsString()));
  Memo1->SetText(U16(diary.FieldByName("LEIR")->AsString()));
}

// The date is left alone, so the adding window can go on with the same day.
void TDiaryEntryForm::ClearEdits() {
  MaskEdit1->SetText(u"");
  Edit3->SetText(u"");
  Memo1->SetText(u"");
}

bool TDiaryEntryForm::EntryAcceptable() {
  const std::optional<std::u16string_view> problem = EntryProblem(MaskEdit1->Text(), Edit3->Text());
  if (!problem) return true;
  Say(*problem, tx::kCaptionAttention);
  return false;
}

void TDiaryEntryForm::CancelPendingEdit() {
  TVazTable& diary = Diary();
  if (IsEditing(diary)) diary.Cancel();
}

// ---- TForm177

TForm177::TForm177() : TDiaryEntryForm(u"Form177", tx::kForm177Caption, false) {
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { FormShow(); };
  OnShow = [this](TObject*) { FormShow(); };
}

void TForm177::FormShow() {
  // The date comes from the calendar window's label, not from the table, and WriteEntry later
  // stores this same text in DAT.
  Edit1->SetText(Form176->Label2->Caption());
  ClearEdits();
}

void TForm177::BitBtn2Click() {
  // Checked before Insert, so a refused entry leaves no pending record behind.
  if (!EntryAcceptable()) return;
  TVazTable& diary = Diary();
  diary.Insert();
  try {
    WriteEntry(diary, *this);
    diary.FieldByName("OK")->SetAsBoolean(false);
  } catch (...) {
    diary.Cancel();
    throw;
  }
  PostOrCancel(diary);
  // The window stays open with empty boxes, ready for another entry on the same day.
  FormShow();
}

// ---- TForm178

TForm178::TForm178() : TDiaryEntryForm(u"Form178", tx::kForm178Caption, false) {
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  // Typed text reaches the fields only when it is stored, so reloading from the record is enough
  // to discard it.
  BitBtn3->OnClick = [this](TObject*) { LoadFromEntry(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TForm178::FormShow() { LoadFromEntry(); }

void TForm178::FormClose() { CancelPendingEdit(); }

void TForm178::BitBtn2Click() {
  if (!EntryAcceptable()) return;
  TVazTable& diary = Diary();
  // The first store ends the edit the calendar window began, so storing again in the same showing
  // has to start a new one.
  if (!IsEditing(diary)) diary.Edit();
  try {
    WriteEntry(diary, *this);
  } catch (...) {
    diary.Cancel();
    throw;
  }
  PostOrCancel(diary);
  LoadFromEntry();
  Say(tx::kModified, tx::kCaptionAttention);
}

// ---- TForm179

TForm179::TForm179() : TDiaryEntryForm(u"Form179", tx::kForm179Caption, true) {
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TForm179::FormShow() { LoadFromEntry(); }

void TForm179::FormClose() { CancelPendingEdit(); }

void TForm179::BitBtn2Click() {
  Diary().Delete();
  // ClearEdits does not touch the date, so it is emptied separately.
  Edit1->SetText(u"");
  ClearEdits();
  Say(tx::kDeleted, tx::kCaptionProcedure);
  Close();
}

}  // namespace app
