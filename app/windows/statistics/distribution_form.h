// The value distributions: eleven windows of one build, each listing the
// distinct values of one field of a master table with the number of
// records that hold them, from a grouped count. A descriptor per member
// names the table, the field, the result filter and the texts.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/statistics/stat_query.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

struct TDistributionDesc {
  const char16_t* Name;  // Form199
  const char* From;      // the table as the FROM line names it
  const char* Field;
  const char* Filter;  // on the result; empty for none
  std::u16string_view Caption;
  std::u16string_view CountCaption;  // Label1
  std::u16string_view ColumnTitle;
  // The share members count the records of their table component in
  // Label2; the others count the rows of the result.
  TVazTable* TDataModule2::*ShareTable;
};

extern const std::array<TDistributionDesc, 11> kDistributionMembers;

class TDistributionForm : public plat::ui::TForm {
 public:
  explicit TDistributionForm(const TDistributionDesc& desc);
  ~TDistributionForm() override;

  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn1;
  plat::dataset::TDataSource* DataSource1;

  const TDistributionDesc& Desc() const { return desc_; }
  // The SQL lines of the member.
  std::vector<std::string> SqlLines() const;

  void FormShow();
  void FormClose();
  void BitBtn1Click();

 private:
  const TDistributionDesc& desc_;
  std::unique_ptr<plat::dataset::TDataSource> source_;
  std::unique_ptr<IStatQuery> query_;
};

}  // namespace app
