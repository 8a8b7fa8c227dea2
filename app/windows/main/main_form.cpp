// The main window.
#include "app/windows/main/main_form.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/main/app_constants.h"
#include "app/windows/main/main_picture.h"
#include "app/windows/main/main_services.h"
#include "app/windows/main/main_texts.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

// Builds the main window and runs the program's session from it. The constructor makes the
// controls and turns the menu table into menu items; a click goes to RunCommand, which runs one of
// the window's own handlers or, if the guard agrees, an opener that other modules registered with
// SetWindowOpener. The first showing opens the tables and then runs the start reminder, and a
// confirmed close closes them. The clear-all commands ask first and then empty each table under a
// total lock. DataModule2 must exist before the window is shown.
TForm1* Form1 = nullptr;

namespace {

using namespace plat::ui;

constexpr int kClientWidth = 749;
constexpr int kClientHeight = 517;
// With the picture at (1, 1), a margin of one pixel stays left and right (749 - 747 = 2), and 517
// - 498 = 19 pixels stay free below it.
constexpr int kPictureWidth = 747;
constexpr int kPictureHeight = 497;

// The special senders of the exception handler: a control of a window, both
// by component name.
struct TSpecialSender {
  std::u16string_view Form;
  std::u16string_view Control;
  std::u16string_view Message;
};
// Both names must match for the special message; any other sender gets the exception's own text.
constexpr TSpecialSender kSpecialSenders[] = {
    {u"Form10", u"DBEdit6", main_texts::kBadUnitPrice},
    {u"Form8", u"DBEdit10", main_texts::kBadVatRate},
};

std::u16string Text(std::u16string_view text) { return std::u16string(text); }

std::u16string Number(int value) { return plat::os::Utf8ToUtf16(std::to_string(value)); }

// Empties one table under a total lock: closed, emptied and opened again,
// the lock released also when that fails.
void EmptyUnderLock(TVazTable& table) {
  // Stands outside the try block: if the lock is refused, nothing has been closed and there is
  // nothing to release.
  table.LockTable(vaz::components::tltTotalLock);
  try {
    table.Close();
    table.EmptyTable();
    table.Open();
  } catch (...) {
    try {
      // The failure may have come between Close and Open, so the table is opened again before the
      // unlock, and the rest of the program finds it open.
      if (!table.Active()) table.Open();
      table.UnlockTable(vaz::components::tltTotalLock);
    } catch (...) {
      // The first failure is the one the user sees.
    }
    throw;
  }
  table.UnlockTable(vaz::components::tltTotalLock);
}

// Sets the hourglass for its lifetime.
class THourGlass {
 public:
  THourGlass() { Screen->SetCursor(TCursor::crHourGlass); }
  // Runs on leaving the scope, also by an exception. It sets the default cursor, not the one that
  // was there before, so nested use would end the hourglass early.
  ~THourGlass() { Screen->SetCursor(TCursor::crDefault); }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace

TForm1::TForm1() {
  SetName(u"Form1");
  SetCaption(Text(main_texts::kMainCaption));
  SetBorderStyle(bsSingle);
  SetBorderIcons({.biSystemMenu = true, .biMinimize = true, .biMaximize = false});
  SetPosition(poScreenCenter);
  SetClientSize(kClientWidth, kClientHeight);

  Image1 = new TImage(this);
  Image1->SetName(u"Image1");
  Image1->SetBounds(1, 1, kPictureWidth, kPictureHeight);
  Image1->SetStretch(true);
  Image1->SetPicture(MakeMainPicture(kPictureWidth, kPictureHeight));

  Label1 = new TLabel(this);
  Label1->SetName(u"Label1");
  Label1->SetCaption(Text(kWebAddress));
  Label1->SetTransparent(true);
  Label1->Font().SetName(u"Tahoma");
  Label1->Font().SetPixelHeight(13);
  Label1->Font().SetColor(clBlue);
  Label1->Font().SetStyle(fsBold, true);
  Label1->Font().SetStyle(fsUnderline, true);
  Label1->SetCursor(crHandPoint);
  Label1->SetHint(Text(main_texts::kLinkHint));
  Label1->SetShowHint(true);
  // Near the lower right corner of the picture.
  Label1->SetLeft(kPictureWidth - Label1->Width() - 16);
  // Puts the label's lower edge 12 pixels above 497, the picture's height.
  Label1->SetTop(kPictureHeight - Label1->Height() - 12);
  Label1->OnClick = [this](TObject*) { Label1Click(); };

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName(u"StatusBar1");
  // Panel 0 holds hints and the closing message, panel 1 the clock; ShowClock and AskEnd address
  // them by these positions.
  StatusBar1->AddPanel().SetWidth(600);
  TStatusPanel& clock = StatusBar1->AddPanel();
  clock.SetWidth(50);
  clock.SetAlignment(taCenter);
  StatusBar1->SetAutoHint(true);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName(u"MainMenu1");
  // Needs MainMenu1, the owner of the top-level items.
  BuildMenu();

  Timer1 = new TTimer(this);
  Timer1->SetName(u"Timer1");
  Timer1->OnTimer = [this](TObject*) { Timer1Timer(); };

  OnCreate = [this](TObject*) { FormCreate(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

void TForm1::BuildMenu() {
  const auto& items = kMainMenuItems;
  const int count = static_cast<int>(std::size(items));
  // The item of each depth that newer items of the next depth go into.
  std::vector<TMenuItem*> parents;
  for (int i = 0; i < count; ++i) {
    const TMenuItemDesc& desc = items[i];
    // Cuts the path back to this item's ancestors. With depths 0, 1, 1, the third item shrinks the
    // list from two entries to one, so back() is the top-level item again. A depth may exceed the
    // one before it by at most one; a bigger jump would leave a null parent.
    parents.resize(desc.Depth);
    TMenuItem* item = desc.Depth == 0 ? new TMenuItem(MainMenu1, Text(desc.Caption))
                                      : new TMenuItem(parents.back(), Text(desc.Caption));
    item->SetHint(Text(desc.Hint));
    if (!desc.Name.empty()) {
      item->SetName(plat::os::Utf8ToUtf16(desc.Name));
      // emplace keeps the first item if a name occurs twice, so MenuItem would find that one.
      items_.emplace(std::string(desc.Name), item);
    }
    // The table lists children directly after their parent, so a deeper next row means a submenu.
    // Submenus and separators get no click handler.
    const bool has_children = i + 1 < count && items[i + 1].Depth > desc.Depth;
    // desc is captured by reference and refers to the row in kMainMenuItems, so that table must
    // outlive the menu.
    if (!has_children && !item->IsSeparator()) item->OnClick = [this, &desc](TObject*) { RunCommand(desc); };
    parents.push_back(item);
  }
}

TMenuItem* TForm1::MenuItem(std::string_view name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

void TForm1::SetWindowOpener(std::string_view opens, std::function<void()> opener) {
  // A second opener for the same key replaces the first.
  openers_[std::string(opens)] = std::move(opener);
}

void TForm1::RunCommand(const TMenuItemDesc& item) {
  // The main window's own commands.
  const std::pair<std::string_view, void (TForm1::*)()> own[] = {
      {"Programvge1", &TForm1::Programvge1Click},
      {"sszesadattrlse1", &TForm1::sszesadattrlse1Click},
      {"sszesadattrlse2", &TForm1::sszesadattrlse2Click},
      {"sszesadattrlse3", &TForm1::sszesadattrlse3Click},
  };
  for (const auto& [name, handler] : own) {
    // The window's own commands are matched by item name and return before the guard is asked; the
    // clear-all handlers check for empty tables themselves.
    if (item.Name == name) {
      (this->*handler)();
      return;
    }
  }
  if (!GuardAllows(item.Guard)) return;
  // A command of its own without a window (help, update) is set under its name.
  const std::string_view opens = item.Opens.empty() ? item.Name : item.Opens;
  // Without a key or a registered opener the click has no effect.
  if (const auto it = openers_.find(opens); !opens.empty() && it != openers_.end()) it->second();
}

bool TForm1::GuardAllows(TMenuGuard guard) {
  for (const TMenuGuardDesc& desc : kMenuGuards) {
    // The first row for this guard decides. A guard without a row falls through the loop and
    // allows the command.
    if (desc.Guard != guard) continue;
    TVazTable* table = DataModule2->TableByName(desc.Table);
    // Refreshed first, so the decision rests on the table's current records.
    table->Refresh();
    if (HasVisibleRecords(*table)) return true;
    Application->MessageBox(Text(desc.Message), Text(main_texts::kCaptionAttention), MB_OK);
    return false;
  }
  return true;
}

void TForm1::FormCreate() {
  Application->OnException = [this](TObject* sender, const std::exception& e) { MyExceptionHandler(sender, e); };
}

void TForm1::MyExceptionHandler(TObject* Sender, const std::exception& E) {
  ++exceptions_shown_;
  // The cast gives null for a null sender or one that is not a control, and the general message
  // below is used.
  if (const auto* control = dynamic_cast<TControl*>(Sender); control != nullptr) {
    const TForm* form = control->ParentForm();
    for (const TSpecialSender& special : kSpecialSenders) {
      if (form != nullptr && form->Name() == special.Form && control->Name() == special.Control) {
        Application->MessageBox(Text(special.Message), Text(main_texts::kCaptionError), MB_OK);
        return;
      }
    }
  }
  Application->ShowMessage(plat::os::Utf8ToUtf16(E.what()));
}

void TForm1::FormShow() {
  if (started_) return;
  // Set before the work below, so a second showing skips it, even if opening the tables failed the
  // first time.
  started_ = true;
  v_prdir = plat::os::Utf8ToUtf16(std::filesystem::current_path().string());
  ShowClock();
  // Must come before the reminder, which filters the diary table without refreshing it.
  DataModule2->OpenAll();
  // The reminder stands over the main window, not on an empty screen.
  ShowNow();
  // The reminder is optional; calling an empty std::function would throw.
  if (start_reminder_) start_reminder_();
}

void TForm1::ShowClock() { StatusBar1->Panels(1).SetText(DateTimeText(MainServices().Now())); }

void TForm1::Timer1Timer() { ShowClock(); }

bool TForm1::AskEnd() {
  StatusBar1->Panels(0).SetText(Text(main_texts::kEndingStatus));
  const bool yes = Application->MessageBox(Text(main_texts::kEndQuestion), Text(main_texts::kCaptionAttention),
                                           MB_YESNO) == IDYES;
  // Clears the closing message if the user stays; after a yes it remains while the program ends.
  if (!yes) StatusBar1->Panels(0).SetText(u"");
  return yes;
}

void TForm1::FormClose(TCloseAction& Action) {
  if (!AskEnd()) {
    // caNone cancels the close, and the return leaves the tables open.
    Action = caNone;
    return;
  }
  DataModule2->CloseAll();
}

void TForm1::Programvge1Click() {
  // No close question follows: the loop ends without closing the window.
  if (AskEnd()) Application->Terminate();
}

void TForm1::Label1Click() { MainServices().OpenAddress(Text(kWebAddressUrl)); }

// The question states every record of the table, which is what emptying
// deletes whatever filter the table shows.
void TForm1::ClearAllOf(TVazTable& table, std::u16string_view empty_message, std::u16string_view question_start,
                        std::u16string_view caption) {
  table.Refresh();
  // The test is <= 0, so a negative count is treated as empty too, and nothing is deleted.
  if (TableRecordCount(table) <= 0) {
    Application->MessageBox(Text(empty_message), Text(main_texts::kCaptionAttention), MB_OK);
    return;
  }
  // Reads the table again so that the number in the question is fresh.
  table.Refresh();
  const std::u16string question =
      Text(question_start) + Number(TableRecordCount(table)) + Text(main_texts::kClearQuestionEnd);
  // Any answer but yes leaves the table untouched.
  if (Application->MessageBox(question, Text(caption), MB_YESNO) != IDYES) return;
  EmptyUnderLock(table);
  Application->MessageBox(Text(main_texts::kAllRecordsDeleted), Text(caption), MB_OK);
}

void TForm1::sszesadattrlse1Click() {
  ClearAllOf(*DataModule2->tbl_T_Termek, main_texts::kProductsEmpty, main_texts::kProductsQuestionStart,
             main_texts::kProductsClearCaption);
}

void TForm1::sszesadattrlse2Click() {
  ClearAllOf(*DataModule2->tbl_Anyag_Alk, main_texts::kMaterialsEmpty, main_texts::kMaterialsQuestionStart,
             main_texts::kMaterialsClearCaption);
}

void TForm1::sszesadattrlse3Click() {
  TDataModule2& data = *DataModule2;
  data.tbl_Kalk->Refresh();
  const int count = TableRecordCount(*data.tbl_Kalk);
  if (count <= 0) {
    Application->MessageBox(Text(main_texts::kCalculationsEmpty), Text(main_texts::kCaptionAttention), MB_OK);
    return;
  }
  // The number asked about counts tbl_Kalk alone, though the line tables are emptied as well.
  const std::u16string question =
      Text(main_texts::kCalculationsQuestionStart) + Number(count) + Text(main_texts::kClearQuestionEnd);
  if (Application->MessageBox(question, Text(main_texts::kCaptionAttention), MB_YESNO) != IDYES) return;
  {
    // The inner block ends before the closing message, so the normal cursor is back when the box
    // appears.
    THourGlass hourglass;
    // The line tables count over the whole table, not only the lines of
    // the current calculation.
    for (TVazTable* table : {data.tbl_Kalk_Jov_ossz, data.tbl_Kalk_E_Onk, data.tbl_Kalk_Anyag_Alk, data.tbl_Kalk}) {
      table->Refresh();
      // Empty tables are skipped without a lock. tbl_Kalk comes last: if a line table fails, the
      // exception ends the loop and the calculations themselves are still there.
      if (TableRecordCount(*table) > 0) EmptyUnderLock(*table);
    }
  }
  Application->MessageBox(Text(main_texts::kAllCalculationRecordsDeleted), Text(main_texts::kCaptionProcedure),
                          MB_OK);
}

}  // namespace app
