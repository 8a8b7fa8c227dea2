/*
 * Runs a maintenance job over a fixed list of table groups and logs each outcome in a memo. The
 * base window owns the layout, the loop and the failure count; the two derived windows supply a
 * caption, a group list and RunGroup, the work on one group. Showing the window resets it, and the
 * start button then works once until the next showing. Tables are looked up by name in
 * DataModule2, which must exist before a run.
 */
#include "app/windows/maintenance/table_run_forms.h"

#include <string>

#include "app/data/data_module.h"
#include "app/data/table_repair.h"
#include "app/windows/maintenance/form_parts.h"
#include "platform/os/utf_text.h"

namespace app {

TForm302* Form302 = nullptr;
TForm303* Form303 = nullptr;

namespace {

namespace mt = maintenance_texts;
using namespace plat::ui;

std::u16string T(std::u16string_view text) { return std::u16string(text); }

TVazTable& TableOf(const mt::TRunGroup& group) { return *DataModule2->TableByName(group.Table); }

}  // namespace

// Only a span is kept, so the group list must outlive the window.
TTableRunForm::TTableRunForm(std::u16string_view caption, std::span<const mt::TRunGroup> groups) : groups_(groups) {
  SetCaption(T(caption));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(TPosition::poScreenCenter);
  SetClientSize(520, 400);
  Label1 = form_parts::MakeLabel(this, mt::kTableCount, 12, 14);
  Label2 = form_parts::MakeLabel(this, mt::kTableCountValue, 140, 14);
  Label2->Font().SetStyle(TFontStyle::fsBold, true);
  Memo1 = new TMemo(this);
  Memo1->SetBounds(12, 40, 496, 306);
  Memo1->SetScrollBars(TScrollStyle::ssVertical);
  Memo1->SetReadOnly(true);
  Memo1->Font().SetColor(clBlue);
  BitBtn1 = form_parts::MakeButton(this, mt::kClose, mt::kCloseHint, 12, 358);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  BitBtn2 = form_parts::MakeButton(this, mt::kStart, mt::kRunStartHint, 408, 358);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  OnShow = [this](TObject*) { FormShow(); };
}

void TTableRunForm::FormShow() {
  Label2->SetCaption(T(mt::kTableCountValue));
  BitBtn2->SetEnabled(true);
  Memo1->Lines().Clear();
}

void TTableRunForm::BitBtn2Click() {
  // Disabled before the loop and not enabled again here; FormShow does that, so a second click
  // cannot repeat the run.
  BitBtn2->SetEnabled(false);
  int failures = 0;
  for (const mt::TRunGroup& group : groups_) {
    Memo1->Lines().Add(T(group.Start));
    bool failed = false;
    try {
      RunGroup(group);
    } catch (const std::exception&) {
      // The failure's own text is not shown; the group's line tells it.
      failed = true;
      // A failed group is counted and the loop goes on to the next one.
      ++failures;
      Memo1->Lines().Add(T(group.Error));
    }
    // Not caught: a table that cannot be refreshed ends the run.
    TableOf(group).Refresh();
    // Written after the refresh, so a success line means that both the work and the refresh went
    // through.
    if (!failed) Memo1->Lines().Add(T(group.Success));
  }
  Memo1->Lines().Add(u"");
  Memo1->Lines().Add(u"");
  Memo1->Lines().Add(T(mt::kFailureCount) + plat::os::Utf8ToUtf16(std::to_string(failures)));
}

TForm302::TForm302() : TTableRunForm(mt::kReindexCaption, mt::kReindexGroups) { SetName(u"Form302"); }

void TForm302::RunGroup(const mt::TRunGroup& group) {
  std::string_view rest = group.Indexes;
  // Cuts one name off the front per pass: "A,B" rebuilds A, leaves "B", then rebuilds B and ends
  // on the empty view. An empty list does nothing. An exception leaves the loop, and BitBtn2Click
  // counts the whole group as one failure.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    TableRepair().UpdateIndex(TableOf(group), std::string(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
}

TForm303::TForm303() : TTableRunForm(mt::kRepairCaption, mt::kRepairGroups) { SetName(u"Form303"); }

void TForm303::RunGroup(const mt::TRunGroup& group) { TableRepair().RepairTable(TableOf(group)); }

}  // namespace app
