// The main window.
#include "app/windows/main/main_form.h"

#include <filesystem>
#include <vector>

#include "app/data/app_locale.h"
#include "app/windows/main/app_constants.h"
#include "app/windows/main/main_picture.h"
#include "app/windows/main/main_services.h"
#include "app/windows/main/main_texts.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

TForm1* Form1 = nullptr;

namespace {

using namespace plat::ui;

constexpr int kClientWidth = 749;
constexpr int kClientHeight = 517;
constexpr int kPictureWidth = 747;
constexpr int kPictureHeight = 497;

// The special senders of the exception handler: a control of a window, both
// by component name.
struct TSpecialSender {
  std::u16string_view Form;
  std::u16string_view Control;
  std::u16string_view Message;
};
constexpr TSpecialSender kSpecialSenders[] = {
    {u"Form10", u"DBEdit6", main_texts::kBadUnitPrice},
    {u"Form8", u"DBEdit10", main_texts::kBadVatRate},
};

std::u16string Text(std::u16string_view text) { return std::u16string(text); }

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
  Label1->SetTop(kPictureHeight - Label1->Height() - 12);
  Label1->OnClick = [this](TObject*) { Label1Click(); };

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName(u"StatusBar1");
  StatusBar1->AddPanel().SetWidth(600);
  TStatusPanel& clock = StatusBar1->AddPanel();
  clock.SetWidth(50);
  clock.SetAlignment(taCenter);
  StatusBar1->SetAutoHint(true);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName(u"MainMenu1");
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
    parents.resize(desc.Depth);
    TMenuItem* item = desc.Depth == 0 ? new TMenuItem(MainMenu1, Text(desc.Caption))
                                      : new TMenuItem(parents.back(), Text(desc.Caption));
    item->SetHint(Text(desc.Hint));
    if (!desc.Name.empty()) {
      item->SetName(plat::os::Utf8ToUtf16(desc.Name));
      items_.emplace(std::string(desc.Name), item);
    }
    const bool has_children = i + 1 < count && items[i + 1].Depth > desc.Depth;
    if (!has_children && !item->IsSeparator()) item->OnClick = [this, &desc](TObject*) { RunCommand(desc); };
    parents.push_back(item);
  }
}

TMenuItem* TForm1::MenuItem(std::string_view name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

void TForm1::SetWindowOpener(std::string_view opens, std::function<void()> opener) {
  openers_[std::string(opens)] = std::move(opener);
}

void TForm1::RunCommand(const TMenuItemDesc& item) {
  if (item.Name == "Programvge1") {
    Programvge1Click();
    return;
  }
  if (!GuardAllows(item.Guard)) return;
  if (const auto it = openers_.find(item.Opens); !item.Opens.empty() && it != openers_.end()) it->second();
}

bool TForm1::GuardAllows(TMenuGuard guard) {
  for (const TMenuGuardDesc& desc : kMenuGuards) {
    if (desc.Guard != guard) continue;
    if (data_ != nullptr && data_->HasRows(desc.Table)) return true;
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
  started_ = true;
  v_prdir = plat::os::Utf8ToUtf16(std::filesystem::current_path().string());
  ShowClock();
  if (data_ != nullptr) data_->Open();
}

void TForm1::ShowClock() { StatusBar1->Panels(1).SetText(DateTimeText(MainServices().Now())); }

void TForm1::Timer1Timer() { ShowClock(); }

bool TForm1::AskEnd() {
  StatusBar1->Panels(0).SetText(Text(main_texts::kEndingStatus));
  const bool yes = Application->MessageBox(Text(main_texts::kEndQuestion), Text(main_texts::kCaptionAttention),
                                           MB_YESNO) == IDYES;
  if (!yes) StatusBar1->Panels(0).SetText(u"");
  return yes;
}

void TForm1::FormClose(TCloseAction& Action) {
  if (!AskEnd()) {
    Action = caNone;
    return;
  }
  if (data_ != nullptr) data_->Close();
}

void TForm1::Programvge1Click() {
  // No close question follows: the loop ends without closing the window.
  if (AskEnd()) Application->Terminate();
}

void TForm1::Label1Click() { MainServices().OpenAddress(Text(kWebAddressUrl)); }

}  // namespace app
