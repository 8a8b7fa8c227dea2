// The list of a period's entries, the view of one entry with its printing,
// and the search by text.
#include "app/data/record_count.h"
#include "app/windows/diary/diary_forms.h"
#include "app/windows/diary/diary_layout.h"
#include "app/windows/diary/diary_texts.h"
#include "app/windows/diary/diary_windows.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = diary_texts;
using namespace plat::ui;
using diary_layout::AddColumn;
using diary_layout::Button;
using diary_layout::DiaryTable;
using diary_layout::Label;

namespace {

// Shows diary entries in three windows: a list with its count, a single entry with a print
// preview, and a search by text. They pass no record to one another: all follow the current row of
// the one diary table, so opening the single entry window shows the row selected in the list or
// the search. Only the search window changes the table's index and filtered flag, and it puts both
// back on closing.
std::u16string Count(TVazTable& table) { return plat::os::Utf8ToUtf16(std::to_string(VisibleRecordCount(table))); }

std::string U8(const std::u16string& text) { return plat::os::Utf16ToUtf8(text); }

}  // namespace

// ---- TForm173

TForm173::TForm173() {
  InitWindow(*this, u"Form173", tx::kForm173Caption);
  SetClientSize(520, 380);
  Panel1 = diary_layout::EdgePanel(this, u"Panel1", alTop, 40);
  Label1 = Label(Panel1, u"Label1", tx::kTodayLabel, 10, 12, 400);
  Label2 = Label(Panel1, u"Label2", u"0", 420, 12, 80);
  Label2->Font().SetStyle(fsBold, true);

  auto* bottom = diary_layout::EdgePanel(this, u"Panel2", alBottom, 44);
  BitBtn1 = Button(bottom, u"BitBtn1", tx::kFinish, u"", 414, 8);
  BitBtn1->OnClick = [this](TObject*) { Close(); };

  DBGrid1 = diary_layout::DiaryGrid(this);
  DBGrid1->SetHint(std::u16string(tx::kListHint));
  DBGrid1->SetShowHint(true);
  // The three columns take 480 of the 520 wide window.
  AddColumn(*DBGrid1, "DAT", tx::kDate, 90, true);
  AddColumn(*DBGrid1, "TIME", tx::kTime, 70, true);
  AddColumn(*DBGrid1, "SZOV", tx::kText, 320, false);
  // The grid fills what the two edge panels leave, 380 - 40 - 44 = 296 high at the opening size.
  DBGrid1->SetAlign(alClient);
  DBGrid1->OnDblClick = [this](TObject*) { DBGrid1DblClick(); };

  OnShow = [this](TObject*) { FormShow(); };
}

// Counted on every showing, since the window is reused and the table may be filtered differently
// each time.
void TForm173::FormShow() { Label2->SetCaption(Count(DiaryTable())); }

void TForm173::DBGrid1DblClick() { Form174->ShowModal(); }

// ---- TForm174

TForm174::TForm174() {
  InitWindow(*this, u"Form174", tx::kForm174Caption);
  TTopPanel top(this, tx::kEntryCount);
  Label6 = top.CountTitle;
  Label6->SetName(u"Label6");
  Label7 = top.Count;
  Label7->SetName(u"Label7");
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", DataModule2->dsr_HInaplo,
                                  NavButtons({nbFirst, nbPrior, nbNext, nbLast}), true);
  SpeedButton1 = top.AddSpeedButton(u"SpeedButton1", u"P", tx::kPrintHint);
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };

  // The field rows start where the top panel ends, and the button and the window's height follow
  // from where the rows end.
  TFieldRows rows(this, top.Bottom());
  plat::dataset::TDataSource* source = DataModule2->dsr_HInaplo;
  DBEdit1 = rows.DBEdit(u"DBEdit1", tx::kDateLabel, source, "DAT", 0, false, true);
  DBEdit2 = rows.DBEdit(u"DBEdit2", tx::kTimeLabel, source, "TIME", 0, false, true);
  DBEdit3 = rows.DBEdit(u"DBEdit3", tx::kTextLabel, source, "SZOV", 0, false, true);
  DBMemo1 = rows.DBMemo(u"DBMemo1", tx::kDescriptionLabel, source, "LEIR");
  // The window only displays; an editable memo could put the shared record into editing.
  DBMemo1->SetReadOnly(true);
  BitBtn1 = Button(this, u"BitBtn1", tx::kFinish, u"", rows.Width() - 104, rows.Bottom());
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  SetClientSize(rows.Width(), rows.Bottom() + 40);

  OnShow = [this](TObject*) { FormShow(); };
}

void TForm174::FormShow() { Label7->SetCaption(Count(DiaryTable())); }

void TForm174::SpeedButton1Click() {
  TQuickReport175& sheet = *QuickReport175;
  // The report is one global object, so what an earlier preview filled in is cleared first.
  sheet.ClearValues();
  sheet.QRLabel7->Caption = U8(DBEdit1->Text());
  sheet.QRLabel8->Caption = U8(DBEdit2->Text());
  // The window has no box for this field, so it is read from the table, whose current row is also
  // the one the boxes show.
  sheet.QRLabel9->Caption = DiaryTable().FieldByName("OK")->AsString();
  sheet.QRLabel10->Caption = U8(DBEdit3->Text());
  sheet.QRMemo1->SetText(U8(DBMemo1->Text()));
  sheet.PreviewModeless();
}

// ---- TForm180

TForm180::TForm180() {
  InitWindow(*this, u"Form180", tx::kForm180Caption);
  SetClientSize(560, 400);
  auto* top = diary_layout::EdgePanel(this, u"Panel1", alTop, 48);
  Label1 = Label(top, u"Label1", tx::kSearchLabel, 10, 16, 110);
  Edit1 = new TEdit(top);
  Edit1->SetName(u"Edit1");
  Edit1->SetMaxLength(50);
  Edit1->SetHint(std::u16string(tx::kSearchHint));
  Edit1->SetShowHint(true);
  Edit1->SetBounds(124, 12, 300, 22);
  Edit1->OnChange = [this](TObject*) { Edit1Change(); };
  DBNavigator1 = new TDBNavigator(top);
  DBNavigator1->SetName(u"DBNavigator1");
  DBNavigator1->SetDataSource(DataModule2->dsr_HInaplo);
  DBNavigator1->SetVisibleButtons(NavButtons({nbRefresh}));
  DBNavigator1->SetBounds(440, 10, 28, 28);

  auto* bottom = diary_layout::EdgePanel(this, u"Panel2", alBottom, 44);
  BitBtn2 = Button(bottom, u"BitBtn2", tx::kView, u"", 350, 8);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1 = Button(bottom, u"BitBtn1", tx::kFinish, u"", 454, 8);
  BitBtn1->OnClick = [this](TObject*) { Close(); };

  DBGrid1 = diary_layout::DiaryGrid(this);
  AddColumn(*DBGrid1, "SZOV", tx::kText, 280, false);
  AddColumn(*DBGrid1, "DAT", tx::kDate, 90, false);
  AddColumn(*DBGrid1, "TIME", tx::kTime, 70, false);
  AddColumn(*DBGrid1, "OK", u"", 50, false);
  DBGrid1->SetAlign(alClient);
  DBGrid1->OnDblClick = [this](TObject*) { BitBtn2Click(); };

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TForm180::FormShow() {
  TVazTable& diary = DiaryTable();
  // Both settings are read before they are changed; read later, they would be the search's own and
  // FormClose would restore nothing.
  kept_filtered_ = diary.Filtered();
  kept_index_ = diary.IndexName();
  // FindNearest looks through the current index, so the entries must be ordered by their text.
  diary.SetIndexName("SZOV");
  // With the filter off, the search covers the whole diary and not just the day or period selected
  // before.
  diary.SetFiltered(false);
  Edit1->SetText(u"");
}

// The filter's text is never changed here, so putting back the flag is enough to bring the earlier
// selection back.
void TForm180::FormClose() {
  TVazTable& diary = DiaryTable();
  diary.SetIndexName(kept_index_);
  diary.SetFiltered(kept_filtered_);
}

void TForm180::Edit1Change() {
  TVazTable& diary = DiaryTable();
  try {
    diary.SetIndexName("SZOV");
    // Runs on every change of the box and moves to the first entry at or after the typed text:
    // with "bank" and "posta" stored, typing "c" lands on "posta".
    diary.FindNearest({U8(Edit1->Text())});
  } catch (const plat::dataset::EDatabaseError&) {
    Say(tx::kSearchFailed, tx::kTextSearchCaption);
  }
}

// The navigator of the window opened here moves the same table, so the search grid may stand on
// another row afterwards.
void TForm180::BitBtn2Click() { Form174->ShowModal(); }

}  // namespace app
