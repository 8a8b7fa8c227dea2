/*
 * Builds the about box and fills it anew at each showing. The constructor makes the controls and
 * connects the events; FormShow then writes the quick facts at once and starts the speed
 * measurement on another thread. A timer on the UI thread polls the shared future cpu_mhz_ and
 * calls ShowCpuSpeed when the result is there, so only the UI thread touches the labels. The links
 * and the system information button hand their targets to the shell services.
 */
#include "app/windows/maintenance/about_form.h"

#include <chrono>
#include <string>

#include "app/windows/main/app_constants.h"
#include "app/windows/maintenance/form_parts.h"
#include "app/windows/maintenance/maintenance_texts.h"
#include "app/windows/maintenance/program_commands.h"
#include "app/windows/maintenance/system_info.h"
#include "platform/os/utf_text.h"

namespace app {

TForm198* Form198 = nullptr;

namespace {

namespace mt = maintenance_texts;
using namespace plat::ui;
using form_parts::MakeButton;
using form_parts::MakeLabel;

constexpr std::u16string_view kMaker = u"Quendaril Szoftver Kft.";
constexpr std::u16string_view kMakerAddress = u"1111 Budapest, Minta utca 1.";
constexpr std::u16string_view kMakerPhone = u"Tel.: +36 1 000 0000";
constexpr std::u16string_view kMakerMail = u"info@quendaril.example";

// Bold is set before the width is read, because it makes the text wider. In a panel of 424 a label
// 100 wide gets 162 as its left edge.
void CentreTitle(TLabel* label, int width) {
  label->Font().SetStyle(TFontStyle::fsBold, true);
  label->Font().SetColor(clBlue);
  label->SetLeft((width - label->Width()) / 2);
}

void Link(TLabel* label, std::u16string_view hint) {
  label->Font().SetColor(clGreen);
  label->Font().SetStyle(TFontStyle::fsBold, true);
  label->Font().SetStyle(TFontStyle::fsUnderline, true);
  label->SetCursor(TCursor::crHandPoint);
  label->SetHint(std::u16string(hint));
  label->SetShowHint(true);
}

}  // namespace

TForm198::TForm198() {
  SetName(u"Form198");
  SetCaption(std::u16string(mt::kAboutCaption));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(TPosition::poScreenCenter);
  SetClientSize(440, 420);
  Panel1 = new TPanel(this);
  Panel1->SetBounds(8, 8, 424, 200);
  Label1 = MakeLabel(Panel1, mt::kAboutProductKind, 0, 12);
  Label2 = MakeLabel(Panel1, mt::kAboutProductName, 0, 32);
  Label3 = MakeLabel(Panel1, mt::kAboutVersion, 0, 52);
  for (TLabel* label : {Label1, Label2, Label3}) CentreTitle(label, 424);
  Label4 = MakeLabel(Panel1, kMaker, 16, 84);
  Label5 = MakeLabel(Panel1, kMakerAddress, 16, 104);
  Label17 = MakeLabel(Panel1, kMakerPhone, 16, 124);
  Label6 = MakeLabel(Panel1, kMakerMail, 16, 148);
  Link(Label6, mt::kAboutMailHint);
  Label18 = MakeLabel(Panel1, kWebAddress, 16, 170);
  Link(Label18, mt::kAboutWebHint);
  Label6->OnClick = [this](TObject*) { Label6Click(); };
  Label18->OnClick = [this](TObject*) { Label18Click(); };

  Panel2 = new TPanel(this);
  Panel2->SetBounds(8, 216, 424, 148);
  const std::u16string_view captions[] = {mt::kAboutOs, mt::kAboutCpuType, mt::kAboutCpuSpeed, mt::kAboutMemory,
                                          mt::kAboutMemoryLoad};
  // Addresses of the members, in the same order as the captions, so that the loop can store each
  // new label in its field. A new fact needs an entry in both arrays and a higher loop limit.
  TLabel** values[] = {&Label12, &Label13, &Label14, &Label15, &Label16};
  for (int i = 0; i < 5; ++i) {
    TLabel* caption = MakeLabel(Panel2, captions[i], 12, 12 + i * 26);
    caption->Font().SetColor(clNavy);
    caption->Font().SetStyle(TFontStyle::fsBold, true);
    TLabel* value = MakeLabel(Panel2, u"-", 160, 12 + i * 26);
    // With automatic sizing off, the label keeps its fixed width of 252, which right alignment
    // needs to line the values up.
    value->SetAutoSize(false);
    value->SetBounds(160, 12 + i * 26, 252, 18);
    value->SetAlignment(taRightJustify);
    value->Font().SetColor(clTeal);
    value->Font().SetStyle(TFontStyle::fsBold, true);
    *values[i] = value;
  }

  BitBtn1 = MakeButton(this, mt::kClose, mt::kCloseHint, 8, 380, 110);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  BitBtn2 = MakeButton(this, mt::kAboutSystemInfo, mt::kAboutSystemInfoHint, 322, 380, 110);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  Timer1 = new TTimer(this);
  // Stays off until FormShow has made sure that a measurement is running.
  Timer1->SetEnabled(false);
  Timer1->SetInterval(50);
  Timer1->OnTimer = [this](TObject*) {
    // Waiting zero seconds only asks for the state, so the window isn't blocked; if the result
    // isn't ready, the next tick asks again.
    if (cpu_mhz_.valid() && cpu_mhz_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ShowCpuSpeed();
  };
  OnShow = [this](TObject*) { FormShow(); };
}

void TForm198::FormShow() {
  Label12->SetCaption(GetOsPlatformText() + u"  (" + GetOsVersionText() + u")");
  Label15->SetCaption(GetPhysicalMemoryText());
  Label16->SetCaption(GetMemoryLoadText());
  // A measurement still running from a showing a moment ago is new enough.
  if (!cpu_mhz_.valid()) cpu_mhz_ = std::async(std::launch::async, MeasureCpuMhz);
  // Started also when an earlier measurement is still running, so its result is picked up.
  Timer1->SetEnabled(true);
  Label13->SetCaption(GetCpuTypeText());
  // Checked at each showing, so the button follows the tool's being installed or removed.
  BitBtn2->SetEnabled(SystemInfoSource().FileExists(kSystemInfoTool));
}

// Stops the polling first. The get call then blocks if the measurement is still running and leaves
// the future invalid, which lets the next FormShow start a new one. Without a valid future the
// label keeps its text.
void TForm198::ShowCpuSpeed() {
  Timer1->SetEnabled(false);
  if (cpu_mhz_.valid()) Label14->SetCaption(CpuMhzText(cpu_mhz_.get()));
}

void TForm198::BitBtn2Click() { ShellServices().Open(kSystemInfoTool); }

void TForm198::Label6Click() { ShellServices().Open("mailto:" + plat::os::Utf16ToUtf8(kMakerMail)); }

// Opens kWebAddressUrl, while the label shows kWebAddress; a change of address concerns both
// constants.
void TForm198::Label18Click() { ShellServices().Open(plat::os::Utf16ToUtf8(kWebAddressUrl)); }

}  // namespace app
