/*
 * Runs the backup and restore windows and shows their log. A chosen file name is kept in Label2's
 * caption and read back from there as the archive's path. Both start buttons follow one sequence:
 * close the data tables, work on the files in v_prdir, reopen the tables, tell the user, add the
 * log row, and last rethrow a failure of the reopening. That order matters, because the log is
 * itself one of the tables that were closed.
 */
#include "app/windows/maintenance/backup_forms.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <initializer_list>

#include "app/data/app_locale.h"
#include "app/data/data_module.h"
#include "app/data/record_count.h"
#include "app/windows/main/main_services.h"
#include "app/windows/maintenance/data_archive.h"
#include "app/windows/maintenance/data_tables.h"
#include "app/windows/maintenance/form_parts.h"
#include "app/windows/maintenance/maintenance_texts.h"
#include "platform/os/replacing_file.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

TForm333* Form333 = nullptr;
TForm334* Form334 = nullptr;
TForm335* Form335 = nullptr;

namespace {

namespace mt = maintenance_texts;
using namespace plat::ui;
using form_parts::MakeButton;
using form_parts::MakeLabel;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

std::u16string T(std::u16string_view text) { return std::u16string(text); }

void Message(std::u16string_view text, std::u16string_view caption) {
  Application->MessageBox(T(text), T(caption), MB_OK);
}

// A failure's message, with a line on the lack of room when the system
// said so.
std::u16string WithReason(std::u16string_view text, int error) {
  std::u16string message = T(text);
  if (plat::os::IsNoRoomError(error)) message += u"\n" + T(mt::kNoRoomOnDisk);
  return message;
}

// The text with %1, %2, ... replaced by the arguments in turn.
std::u16string Fill(std::u16string_view text, std::initializer_list<std::u16string> arguments) {
  // Each argument replaces the first occurrence of its own mark, and a mark the text lacks is
  // skipped: "%1 of %2" with "500" and "200" becomes "500 of 200". The mark is a single character
  // counted up from '1', so nine arguments are the limit.
  std::u16string filled = T(text);
  char16_t mark = u'1';
  for (const std::u16string& argument : arguments) {
    const std::u16string place = std::u16string(u"%") + mark++;
    if (const size_t at = filled.find(place); at != std::u16string::npos) filled.replace(at, place.size(), argument);
  }
  return filled;
}

std::u16string Number(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// Lays out the shared controls but wires only the close button. A derived constructor has to
// connect the choose, start and reset buttons and OnShow, and disable the start button until a
// file is chosen.
TArchiveForm::TArchiveForm(std::u16string_view caption, std::u16string_view group, std::u16string_view choose_hint,
                           std::u16string_view start_hint, int group_height) {
  SetCaption(T(caption));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(TPosition::poScreenCenter);
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetCaption(T(group));
  GroupBox1->SetBounds(8, 8, 464, group_height);
  SpeedButton1 = new TSpeedButton(GroupBox1);
  SpeedButton1->SetCaption(u"...");
  SpeedButton1->SetHint(T(choose_hint));
  SpeedButton1->SetShowHint(true);
  SpeedButton1->SetBounds(424, 24, 28, 26);
  Label1 = MakeLabel(GroupBox1, mt::kName, 12, 28);
  Label2 = MakeLabel(GroupBox1, mt::kNotGiven, 60, 28);
  Label3 = MakeLabel(GroupBox1, mt::kKind, 12, 52);
  Label4 = MakeLabel(GroupBox1, mt::kNotGiven, 60, 52);
  for (TLabel* label : {Label2, Label4}) {
    label->Font().SetStyle(TFontStyle::fsBold, true);
    label->Font().SetColor(clNavy);
  }
  // With a group height of 84 the buttons sit at 100 and the client area is 140 high; TForm333
  // moves both further down for its second group.
  const int buttons_top = 16 + group_height;
  BitBtn1 = MakeButton(this, mt::kClose, mt::kCloseHint, 8, buttons_top);
  BitBtn2 = MakeButton(this, mt::kStart, start_hint, 186, buttons_top);
  BitBtn3 = MakeButton(this, mt::kReset, mt::kResetHint, 372, buttons_top);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  SetClientSize(480, buttons_top + 40);
}

void TArchiveForm::TakeChoice(const std::u16string& file_name) {
  const QString name = QString::fromStdU16String(file_name).trimmed();
  // A blank choice leaves both captions alone, so cancelling the dialog keeps a file chosen
  // earlier.
  if (!name.isEmpty()) {
    const std::u16string chosen = name.toStdU16String();
    const std::filesystem::path path(Utf16ToUtf8(chosen));
    // The path's extension includes its dot, which mid(1) removes: "mentes.zip" gives "zip" and is
    // shown as "ZIP" plus the ending. A name without an extension, such as "mentes", becomes
    // "mentes.zip".
    const QString extension = QString::fromStdString(path.extension().string()).mid(1).trimmed();
    if (extension.isEmpty()) {
      Label2->SetCaption(file_name + u".zip");
      Label4->SetCaption(T(mt::kZipKind));
    } else {
      Label2->SetCaption(file_name);
      Label4->SetCaption(extension.toUpper().toStdU16String() + T(mt::kKindEnd));
    }
  }
  // Looks at the caption and not at the argument, so after a cancel the button is enabled exactly
  // when an earlier choice still stands.
  if (Label2->Caption() != mt::kNotGiven) BitBtn2->SetEnabled(true);
}

void TArchiveForm::ResetChoice() {
  // This placeholder is also the mark for "nothing chosen" that TakeChoice compares with. The
  // start button must go off with it, or ArchivePath would return the placeholder as a file name.
  Label2->SetCaption(T(mt::kNotGiven));
  Label4->SetCaption(T(mt::kNotGiven));
  BitBtn2->SetEnabled(false);
}

std::exception_ptr TArchiveForm::ReopenTables() {
  try {
    // Whatever is thrown is caught and handed back as a pointer, null on success; the caller has
    // to rethrow it once its messages and log row are done.
    OpenAllDataTables();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The caption is the only place the path is stored, so a change to how Label2 displays the name
// changes which file is written or read.
std::string TArchiveForm::ArchivePath() const { return Utf16ToUtf8(Label2->Caption()); }

void TArchiveForm::AddLogRow(std::u16string_view purpose, const std::u16string& result, bool archive_written) {
  // The log table must be open again by now. Its file is among the archive's entries: a backup
  // therefore does not contain its own row, and after a successful restore the row is added to the
  // restored log.
  TVazTable& log = *DataModule2->tbl_M_naplo;
  log.Append();
  log.FieldByName("DAT")->SetAsWideString(DateTimeText(MainServices().Now()));
  log.FieldByName("MUC")->SetAsWideString(T(purpose));
  log.FieldByName("CFALL")->SetAsWideString(Label2->Caption());
  // An archive that cannot be read (never made), or a file of that name
  // that a failed backup left as it was, is logged with size 0.
  const int64_t size = archive_written ? FileSizeOrZero(ArchivePath()) : 0;
  log.FieldByName("MERET")->SetAsInteger(static_cast<int32_t>(size));
  log.FieldByName("VEDELEM")->SetAsBoolean(false);
  log.FieldByName("EREDM")->SetAsWideString(result);
  log.Post();
}

// ---- backup ------------------------------------------------------------------

TForm333::TForm333()
    : TArchiveForm(mt::kBackupCaption, mt::kBackupTargetGroup, mt::kBackupChooseHint, mt::kBackupStartHint, 84) {
  SetName(u"Form333");
  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetCaption(T(mt::kBackupProcessGroup));
  GroupBox2->SetBounds(8, 100, 464, 84);
  Label7 = MakeLabel(GroupBox2, mt::kCurrentFile, 12, 28);
  Label8 = MakeLabel(GroupBox2, u"-", 110, 28);
  Label8->Font().SetStyle(TFontStyle::fsBold, true);
  Label9 = MakeLabel(GroupBox2, mt::kWholeProcess, 12, 54);
  ProgressBar1 = new TProgressBar(GroupBox2);
  ProgressBar1->SetBounds(110, 52, 340, 18);
  ProgressBar1->SetSmooth(true);
  // One step for each of the archive's 63 entries, since the bar is set to the number of entries
  // added. The same figure stands in FormShow, and both have to follow a change in the entry list.
  ProgressBar1->SetMax(63);
  // The base constructor put the buttons at 100, where the second group now starts. That group
  // ends at 184, so the buttons go to 196 and the client height becomes 196 + 40 = 236.
  for (TBitBtn* button : {BitBtn1, BitBtn2, BitBtn3}) button->SetTop(196);
  SetClientSize(480, 236);
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->SetFilter(T(mt::kZipFilter));
  SaveDialog1->SetTitle(T(mt::kBackupDialogTitle));
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  OnShow = [this](TObject*) { FormShow(); };
  BitBtn2->SetEnabled(false);
}

// The window keeps its captions and bar between showings, so each showing starts by clearing the
// last run's traces.
void TForm333::FormShow() {
  v_prdir = DataDirectoryOfModule();
  ResetChoice();
  Label8->SetCaption(u"-");
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMax(63);
}

void TForm333::BitBtn3Click() {
  // Only the choice and the progress display are cleared; v_prdir stays as FormShow set it.
  ResetChoice();
  Label8->SetCaption(u"0%");
  ProgressBar1->SetPosition(0);
}

void TForm333::SpeedButton1Click() {
  // Emptied first so that a cancel cannot hand back the previous name. The result of Execute is
  // not used: an empty name is what tells TakeChoice that nothing was chosen.
  SaveDialog1->SetFileName(u"");
  SaveDialog1->Execute();
  TakeChoice(SaveDialog1->FileName());
}

void TForm333::BitBtn2Click() {
  Screen->SetCursor(TCursor::crHourGlass);
  // The archive is made by reading the table files directly from the directory, so the data module
  // must have let go of them first.
  CloseAllDataTables();
  const TBackupResult result = WriteDataArchive(
      ArchivePath(), v_prdir,
      [this](std::string_view entry) {
        Label8->SetCaption(Utf8ToUtf16(entry));
        // The backup runs inside this click handler, so without this call the window would not
        // repaint the entry's name until the run ended.
        Application->ProcessMessages();
      },
      [this](int added) { ProgressBar1->SetPosition(added); });
  // These messages give the cause of a failure; the general result follows once the tables are
  // open again. kNone has nothing to explain.
  switch (result.Failure) {
    case TBackupFailure::kNone:
      break;
    case TBackupFailure::kCreate:
      Message(WithReason(mt::kArchiveNotCreated, result.Errno), mt::kCaptionAttention);
      break;
    case TBackupFailure::kOpen:
      Message(WithReason(mt::kArchiveNotOpened, result.Errno), mt::kCaptionAttention);
      break;
    case TBackupFailure::kAdd:
      Screen->SetCursor(TCursor::crDefault);
      Message(WithReason(mt::kFilesNotAdded, result.Errno), mt::kCaptionAttention);
      break;
  }
  Screen->SetCursor(TCursor::crDefault);
  // The bar ends at the files the archive holds: none when nothing was
  // written.
  ProgressBar1->SetPosition(result.Added);
  // Needed after a failed backup as well, and before AddLogRow, which appends to one of these
  // tables.
  const std::exception_ptr open_failure = ReopenTables();
  const bool failed = result.Failure != TBackupFailure::kNone;
  if (!failed) {
    Message(mt::kBackupDone, mt::kCaptionProcedure);
  } else {
    Label8->SetCaption(u"");
    Message(mt::kBackupFailed, mt::kCaptionProcedure);
  }
  const std::u16string count = Utf8ToUtf16(std::to_string(result.Added)) + T(mt::kFilesCompressedEnd);
  // A failed run can still have written a file: when the 11th entry cannot be read and the chosen
  // name was free, a partial archive of 10 files is kept. The row then has the failure prefix, the
  // count 10 and that file's size. If nothing was written, count and size are both 0.
  AddLogRow(mt::kBackupPurpose, failed ? T(mt::kBackupFailedStart) + count : count, result.Written);
  Screen->SetCursor(TCursor::crDefault);
  // Must stay the last statement, as nothing after it would run when the reopening failed.
  if (open_failure) std::rethrow_exception(open_failure);
}

// ---- restore -----------------------------------------------------------------

TForm334::TForm334()
    : TArchiveForm(mt::kRestoreCaption, mt::kRestoreSourceGroup, mt::kRestoreChooseHint, mt::kRestoreStartHint, 84) {
  SetName(u"Form334");
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->SetFilter(T(mt::kZipFilter));
  OpenDialog1->SetTitle(T(mt::kRestoreDialogTitle));
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  OnShow = [this](TObject*) { FormShow(); };
  BitBtn2->SetEnabled(false);
}

void TForm334::FormShow() {
  v_prdir = DataDirectoryOfModule();
  ResetChoice();
}

void TForm334::BitBtn3Click() { ResetChoice(); }

void TForm334::SpeedButton1Click() {
  OpenDialog1->SetFileName(u"");
  OpenDialog1->Execute();
  std::error_code ec;
  // With the error code argument a path that cannot be examined counts as not a file instead of
  // throwing. The empty name left by a cancel ends here too, with the same message, and an earlier
  // choice remains.
  if (!std::filesystem::is_regular_file(Utf16ToUtf8(OpenDialog1->FileName()), ec)) {
    Message(mt::kFileNotFound, mt::kCaptionError);
    return;
  }
  TakeChoice(OpenDialog1->FileName());
}

void TForm334::BitBtn2Click() {
  // Every table is replaced: the user says so first; the default answer
  // keeps the current data.
  if (Application->MessageBox(T(mt::kRestoreQuestion), T(mt::kCaptionAttention), MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return;
  Screen->SetCursor(TCursor::crHourGlass);
  // The restore moves the table files out of the directory and new ones into it, so no table may
  // be open while it runs.
  CloseAllDataTables();
  TRestoreDetail detail;
  // The archive's entries, sizes, free space and tables are all checked before a file in v_prdir
  // is moved, and a failed move makes it put the moved files back. The tables are therefore
  // reopened below whatever the outcome.
  const TRestoreOutcome outcome = RestoreDataArchive(ArchivePath(), v_prdir, &detail);
  if (outcome != TRestoreOutcome::kRestored) {
    Screen->SetCursor(TCursor::crDefault);
    Message(RefusalText(outcome, detail), mt::kCaptionAttention);
  }
  const std::exception_ptr open_failure = ReopenTables();
  Screen->SetCursor(TCursor::crDefault);
  const bool failed = outcome != TRestoreOutcome::kRestored;
  // After a refusal this is the second message: the first gave the reason, this one gives the
  // result.
  Message(failed ? mt::kRestoreFailed : mt::kRestoreDone, mt::kCaptionProcedure);
  AddLogRow(mt::kRestorePurpose, T(failed ? mt::kRestoreFailed : mt::kRestoreResultOk), true);
  Screen->SetCursor(TCursor::crDefault);
  if (open_failure) std::rethrow_exception(open_failure);
}

std::u16string TForm334::RefusalText(TRestoreOutcome outcome, const TRestoreDetail& detail) {
  // There is no default case: an outcome added to the enum yields the empty text at the end until
  // it gets a case here.
  switch (outcome) {
    case TRestoreOutcome::kRestored:
      break;
    case TRestoreOutcome::kBadArchive:
      return T(mt::kBadArchive);
    case TRestoreOutcome::kNoRoom:
      // Both figures are in bytes, and the needed one includes the margin: for 1,000,000 bytes of
      // extracted files it is 1,100,000 plus kRestoreSpareBytes.
      return Fill(mt::kRestoreNoRoom, {Number(detail.Needed), Number(detail.Free)});
    case TRestoreOutcome::kOversized:
      return Fill(mt::kRestoreOversized, {Utf8ToUtf16(detail.Entry)});
    case TRestoreOutcome::kDamagedTable:
      // The table's name is empty when the failure came from the check's database and not from a
      // table; the text alone then says what happened.
      return Fill(mt::kRestoreDamagedTable, {Utf8ToUtf16(detail.Finding.Table), Utf8ToUtf16(detail.Finding.Text)});
    case TRestoreOutcome::kExtractFailed:
      return T(mt::kExtractFailed);
  }
  return {};
}

// ---- the log -----------------------------------------------------------------

TForm335::TForm335() {
  SetName(u"Form335");
  SetCaption(T(mt::kLogCaption));
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(TPosition::poScreenCenter);
  SetClientSize(1220, 420);
  Label1 = MakeLabel(this, mt::kLogRowCount, 8, 12);
  Label2 = MakeLabel(this, u"0", 160, 12);
  Label2->Font().SetStyle(TFontStyle::fsBold, true);
  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetBounds(8, 36, 1204, 332);
  DBGrid1->SetReadOnly(true);
  DBGrid1->TitleFont().SetStyle(TFontStyle::fsBold, true);
  DBGrid1->TitleFont().SetColor(clNavy);
  struct TColumnDesc {
    const char* Field;
    std::u16string_view Title;
    int Width;
    bool Centred;
    TColor Color;
  };
  // The fields are the six that AddLogRow fills, in display order from left to right. The widths
  // add up to 1177 of the grid's 1204, so a wider column has to take its space from another.
  const TColumnDesc columns[] = {
      {"DAT", mt::kLogColumnDate, 110, true, clInfoBk},
      {"MUC", mt::kLogColumnPurpose, 120, true, clMoneyGreen},
      {"CFALL", mt::kLogColumnFile, 414, false, clWindow},
      {"MERET", mt::kLogColumnSize, 95, true, clWindow},
      {"VEDELEM", mt::kLogColumnProtection, 60, true, clWindow},
      {"EREDM", mt::kLogColumnResult, 378, false, clSkyBlue},
  };
  for (const TColumnDesc& desc : columns) {
    TColumn* column = DBGrid1->Columns().Add();
    column->SetFieldName(desc.Field);
    column->Title().SetCaption(T(desc.Title));
    column->SetWidth(desc.Width);
    if (desc.Centred) column->SetAlignment(taCenter);
    column->SetColor(desc.Color);
  }
  BitBtn1 = MakeButton(this, mt::kClose, mt::kCloseHint, 8, 380);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  OnShow = [this](TObject*) { FormShow(); };
  // The grid follows the log only while the window shows.
  OnClose = [this](TObject*, TCloseAction&) { DBGrid1->SetDataSource(nullptr); };
}

void TForm335::FormShow() {
  // Attached anew on each showing because OnClose detaches it.
  DBGrid1->SetDataSource(DataModule2->dsr_M_naplo);
  // Refreshed before the count is taken, so that the number in Label2 and the rows in the grid
  // come from the same state of the log.
  DataModule2->tbl_M_naplo->Refresh();
  Label2->SetCaption(Utf8ToUtf16(std::to_string(TableRecordCount(*DataModule2->tbl_M_naplo))));
}

}  // namespace app
