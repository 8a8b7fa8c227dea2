// The backup windows of the "Archiválás" menu: making a backup archive of
// the data files (TForm333), restoring them from one (TForm334) and the
// backup log (TForm335). Backup and restore work on the data directory, the
// database's location, with every table of the data module closed; each run
// adds one row to the backup log.
#pragma once

#include <exception>
#include <string>

#include "app/windows/maintenance/data_archive.h"
#include "platform/ui/buttons.h"
#include "platform/ui/components.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// What the backup and restore windows share: the archive chosen, its kind,
// the start and reset buttons, and the log row.
class TArchiveForm : public plat::ui::TForm {
 public:
  plat::ui::TGroupBox* GroupBox1;
  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TLabel* Label3;
  plat::ui::TLabel* Label4;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  // The data directory, with a trailing separator; set on each showing.
  std::string v_prdir;

 protected:
  TArchiveForm(std::u16string_view caption, std::u16string_view group, std::u16string_view choose_hint,
               std::u16string_view start_hint, int group_height);
  // Puts the dialog's choice (empty after a cancel) into Label2 and Label4
  // and enables "Indul" once a name is chosen.
  void TakeChoice(const std::u16string& file_name);
  void ResetChoice();
  // The log row of a run, stored in M_naplo; the archive's size is logged
  // when the file at its path is the run's own or the restore's source.
  void AddLogRow(std::u16string_view purpose, const std::u16string& result, bool archive_written);
  std::string ArchivePath() const;
  // Opens the tables again after a run; a failure is kept for the end of
  // the run, so that the run's messages and log row still come.
  static std::exception_ptr ReopenTables();
};

class TForm333 : public TArchiveForm {
 public:
  TForm333();

  plat::ui::TGroupBox* GroupBox2;
  plat::ui::TLabel* Label7;
  plat::ui::TLabel* Label8;
  plat::ui::TLabel* Label9;
  plat::ui::TProgressBar* ProgressBar1;
  plat::ui::TSaveDialog* SaveDialog1;

  void FormShow();
  void BitBtn3Click();
  void SpeedButton1Click();
  void BitBtn2Click();
};

class TForm334 : public TArchiveForm {
 public:
  TForm334();

  plat::ui::TOpenDialog* OpenDialog1;

  void FormShow();
  void BitBtn3Click();
  void SpeedButton1Click();
  // Asks first (No keeps the data), then restores; a refused archive is
  // told in a message that says what was wrong with it.
  void BitBtn2Click();
  static std::u16string RefusalText(TRestoreOutcome outcome, const TRestoreDetail& detail);
};

class TForm335 : public plat::ui::TForm {
 public:
  TForm335();

  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TDBGrid* DBGrid1;

  void FormShow();
};

extern TForm333* Form333;
extern TForm334* Form334;
extern TForm335* Form335;

}  // namespace app
