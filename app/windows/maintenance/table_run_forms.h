// The re-index (TForm302) and repair (TForm303) windows of the "Adatbázis
// karbantartás" menu: one run per showing over a list of table groups, its
// progress and the number of failed groups in the memo.
#pragma once

#include <span>

#include "app/windows/maintenance/maintenance_texts.h"
#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

class TTableRunForm : public plat::ui::TForm {
 public:
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TMemo* Memo1;

  void FormShow();
  // The run: each group's start line, its work, the table refreshed, its
  // error or success line; then the count of failed groups.
  void BitBtn2Click();

 protected:
  TTableRunForm(std::u16string_view caption, std::span<const maintenance_texts::TRunGroup> groups);
  // The work of one group; raises on failure.
  virtual void RunGroup(const maintenance_texts::TRunGroup& group) = 0;

 private:
  std::span<const maintenance_texts::TRunGroup> groups_;
};

class TForm302 : public TTableRunForm {
 public:
  TForm302();

 protected:
  // Rebuilds the group's indexes in order; the first failure stops it.
  void RunGroup(const maintenance_texts::TRunGroup& group) override;
};

class TForm303 : public TTableRunForm {
 public:
  TForm303();

 protected:
  void RunGroup(const maintenance_texts::TRunGroup& group) override;
};

extern TForm302* Form302;
extern TForm303* Form303;

}  // namespace app
