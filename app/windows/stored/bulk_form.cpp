// The bulk recalculation window.
#include "app/windows/stored/bulk_form.h"

#include <string>

#include "app/calc/number_text.h"
#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_layout.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/main/main_services.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/os/clock.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

namespace tx = calculation_texts;
namespace st = stored_texts;
using namespace plat::ui;
using plat::os::Utf8ToUtf16;

namespace {

// Runs the bulk recalculation from a window and shows how far it has got. BitBtn2Click starts run_
// and hands it a callback that updates the labels and the bar at intervals. That update also
// processes waiting messages, so buttons can be clicked in the middle of a run; starting,
// resetting and closing therefore check run_.Running() first. After a run the figures stay until
// ResetDisplay clears them.
constexpr int kMargin = 8;
// The run shows its progress, and lets the window repaint, at most this
// often (in milliseconds): often enough to be seen moving, seldom enough
// to cost nothing next to the work.
constexpr uint32_t kProgressInterval = 40;

std::u16string Whole(long long value) { return Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// The run is given a function instead of a fixed date text, so the date is worked out when the run
// calls it, not when the window is made.
TForm34::TForm34()
    : TCountedWindow(u"Form34", st::kForm34Caption, st::kCalculationCountBulk),
      run_([] { return DateText(MainServices().Now()); }) {
  BitBtn2 = Top().AddButton(u"BitBtn2", st::kRun, st::kRunHint);
  BitBtn3 = Top().AddButton(u"BitBtn3", st::kReset, st::kResetHint);
  BitBtn1 = Top().AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  int y = Top().Bottom() + 12;
  PlaceLabel(this, st::kDone, kMargin, y + 2, 80);
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName(u"ProgressBar1");
  ProgressBar1->SetBounds(92, y, 380, 20);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(100);
  Label5 = PlaceLabel(this, u"0%", 480, y + 2, 50);
  Label5->SetName(u"Label5");
  Label5->SetAlignment(taRightJustify);
  y += 36;
  // Each row holds the address of a label member that the loop below fills; until then those
  // pointers must not be used.
  const struct {
    std::u16string_view caption;
    TLabel** value;
    const char16_t* name;
  } rows[] = {
      {st::kStoredCount, &Label10, u"Label10"},  {st::kProcessed, &Label9, u"Label9"},
      {st::kErrors, &Label20, u"Label20"},       {st::kMaterialChange, &Label15, u"Label15"},
      {st::kOtherCostChange, &Label16, u"Label16"}, {st::kSelfCostChange, &Label17, u"Label17"},
      {st::kIncomeChange, &Label18, u"Label18"}, {st::kPrice1Change, &Label19, u"Label19"},
  };
  for (const auto& row : rows) {
    PlaceLabel(this, row.caption, kMargin, y, 300);
    *row.value = PlaceLabel(this, u"0", 320, y, 210);
    (*row.value)->SetName(row.name);
    (*row.value)->SetAlignment(taRightJustify);
    (*row.value)->Font().SetStyle(fsBold, true);
    y += 24;
  }
  // The width is at least 540 and grows with the button panel, so that a wider panel is not cut
  // off.
  SetClientSize(std::max(540, Panel1->Width()), y + kMargin);
  // Puts the count reported by the run in both places, replacing the 0 that ResetDisplay left in
  // Label10.
  run_.OnStart = [this](const TBulkProgress& progress) {
    Label2->SetCaption(Whole(progress.Count));
    Label10->SetCaption(Whole(progress.Count));
  };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

// Serves both a new showing and the reset button. Nothing else enables BitBtn2 after a run has
// disabled it, so a second run needs one of the two.
void TForm34::ResetDisplay() {
  WriteRecordCount(*DataModule2->tbl_Kalk, Label2);
  BitBtn2->SetEnabled(true);
  Label5->SetCaption(u"0%");
  Label9->SetCaption(u"0");
  Label10->SetCaption(u"0");
  ProgressBar1->SetMax(100);
  ProgressBar1->SetPosition(0);
  for (TLabel* label : {Label15, Label16, Label17, Label18, Label19, Label20}) label->SetCaption(u"0");
}

void TForm34::FormShow() { ResetDisplay(); }

// Covers the ways of closing that do not go through BitBtn1: caNone keeps the window open while
// the run still calls back into it.
void TForm34::FormClose(TCloseAction& Action) {
  if (run_.Running()) Action = caNone;
}

void TForm34::BitBtn3Click() {
  if (!run_.Running()) ResetDisplay();
}

void TForm34::BitBtn1Click() {
  if (!run_.Running()) Close();
}

void TForm34::ShowProgress(const TBulkProgress& progress) {
  ProgressBar1->SetPosition(progress.Percent);
  Label5->SetCaption(Whole(progress.Percent) + u"%");
  Label9->SetCaption(Whole(progress.Processed));
  Label20->SetCaption(Whole(progress.Errors));
  // The labels must stand in the order of progress.Sums: material, other cost, self cost, income,
  // price 1.
  TLabel* sums[] = {Label15, Label16, Label17, Label18, Label19};
  for (size_t i = 0; i < 5; ++i) sums[i]->SetCaption(MoneyText(progress.Sums[i]));
  // Lets the window repaint during the run, but handles clicks too, so the other handlers can be
  // entered before Run returns.
  Application->ProcessMessages();
}

void TForm34::BitBtn2Click() {
  if (run_.Running()) return;
  THourglass wait;
  BitBtn2->SetEnabled(false);
  // However the run ends, the window shows where it got to.
  struct TLastProgress {
    TForm34& Form;
    // Runs on a normal return and on an exception alike, and shows the last steps that the
    // interval check skipped. It swallows its own exceptions because one leaving a destructor
    // would end the program.
    ~TLastProgress() {
      try {
        Form.ShowProgress(Form.run_.Progress());
      } catch (...) {
      }
    }
  } last{*this};
  uint32_t shown = plat::os::GetTickCount();
  run_.Run([this, &shown](const TBulkProgress& progress) {
    const uint32_t now = plat::os::GetTickCount();
    // With the last update at 1000, a call at 1030 is skipped and one at 1040 is shown.
    if (plat::os::TicksBetween(shown, now) < kProgressInterval) return;
    ShowProgress(progress);
    // The clock is read again so that time spent on painting does not count towards the interval;
    // otherwise a slow repaint could be followed by another at once.
    shown = plat::os::GetTickCount();
  });
}

}  // namespace app
