// The range-category statistics: thirteen pairs of a set-up window, in
// which the user types up to five lower/upper bound pairs, and a result
// window that lists one Stat_tmp row per category with its count and the
// total. One class per kind of window; a descriptor per member names the
// table, the field, the kind of bounds and the texts.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/statistics/stat_query.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// The three refusals of a member's set-up window.
struct TRangeMessages {
  std::u16string_view NothingEntered;
  std::u16string_view OneBoundMissing;
  std::u16string_view LowerAboveUpper;
};

struct TRangeMemberDesc {
  const char16_t* SetupName;   // Form242
  const char16_t* ResultName;  // Form243
  const char* From;            // the table as the FROM line names it
  const char* Field;
  bool Date;  // date bounds compared and passed as texts; else integers
  std::u16string_view SetupCaption;
  const TRangeMessages* Messages;
  std::u16string_view ResultCaption;
  std::u16string_view ResultLabel;
  std::u16string_view ColumnTitle;
};

// The thirteen members, in the order of the menu.
extern const std::array<TRangeMemberDesc, 13> kRangeMembers;

class TRangeResultForm : public plat::ui::TForm {
 public:
  explicit TRangeResultForm(const TRangeMemberDesc& desc);

  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn1;

  // The total of the rows the grid's dataset shows.
  void FormShow();
  void BitBtn1Click();
};

class TRangeSetupForm : public plat::ui::TForm {
 public:
  TRangeSetupForm(const TRangeMemberDesc& desc, TRangeResultForm& result);

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn1;
  // MaskEdit1 to MaskEdit10: category n's bounds are 2n-1 (lower), 2n.
  std::array<plat::ui::TMaskEdit*, 10> MaskEdits;

  plat::ui::TMaskEdit* MaskEdit(int number) const { return MaskEdits[number - 1]; }
  const TRangeMemberDesc& Desc() const { return desc_; }
  // The key of the last run.
  int32_t SessionKey() const { return key_; }

  void FormShow();
  void FormClose();
  // "Elkészít": one run.
  void BitBtn2Click();
  void BitBtn1Click();
  // Counts category n (1 to 5) and writes its Stat_tmp row.
  void CountCategory(int n);

 private:
  bool Empty(int edit) const;
  const TRangeMemberDesc& desc_;
  TRangeResultForm& result_;
  std::unique_ptr<IStatQuery> query_;
  int32_t key_ = 0;
};

}  // namespace app
