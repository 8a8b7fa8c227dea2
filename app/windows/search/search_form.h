// The search windows: the user finds a product (Form35), a material
// (Form36), an other-cost component (Form37), an income component (Form38)
// or a calculation (Form39) by typing the beginning of one of its keys.
// Every change of the text moves the shared table component to the first
// record at or after it in the key's index; the record found and the index
// stay on the table after the window closes, so the windows opened next
// start there. One class; a descriptor names the table, the keys, the grid
// and the texts. The calculation search also shows the current
// calculation's lines in three grids that follow it through the data
// module's master links.
#pragma once

#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "platform/ui/standard_controls.h"

namespace app {

// A key: its radio button, the index of the same name and the search edit
// under the radio button.
struct TSearchKey {
  std::u16string_view Caption;
  const char* IndexName;
  int MaxLength;
  // The caption of "Hiba történt !!!" when the search fails.
  std::u16string_view ErrorCaption;
};

// A grid column: field, title, width in pixels.
struct TSearchColumn {
  const char* Field;
  std::u16string_view Title;
  int Width;
  bool Centred = false;
};

// A read-only grid of a detail table under its heading.
struct TSearchDetail {
  std::u16string_view Heading;
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  std::vector<TSearchColumn> Columns;
};

struct TSearchFormDesc {
  const char16_t* Name;  // Form35
  std::u16string_view Caption;
  std::u16string_view CountCaption;
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  std::u16string_view ViewHint;
  std::u16string_view GridHint;
  std::vector<TSearchKey> Keys;
  std::vector<TSearchColumn> Columns;
  // The grid column of the first key; the other keys' columns follow it.
  int FirstKeyColumn;
  // The calculation search's line grids; refreshed with the table.
  std::vector<TSearchDetail> Details;
};

extern const TSearchFormDesc kForm35Desc;
extern const TSearchFormDesc kForm36Desc;
extern const TSearchFormDesc kForm37Desc;
extern const TSearchFormDesc kForm38Desc;
extern const TSearchFormDesc kForm39Desc;

class TSearchForm : public TCountedWindow {
 public:
  explicit TSearchForm(const TSearchFormDesc& desc);

  const TSearchFormDesc& Desc() const { return desc_; }

  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TDBNavigator* DBNavigator1;
  // RadioButton1.. and Edit1.., one per key in the descriptor's order.
  std::vector<plat::ui::TRadioButton*> RadioButtons;
  std::vector<plat::ui::TEdit*> Edits;
  plat::ui::TDBGrid* DBGrid1;
  // DBGrid2.. of the detail tables, with their headings.
  std::vector<plat::ui::TDBGrid*> DetailGrids;
  std::vector<plat::ui::TLabel*> DetailHeadings;
  // The window "Megtekint" opens on the current record; none: it does
  // nothing.
  plat::ui::TForm* ViewForm = nullptr;

  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  // The key whose radio button is checked; -1 before the first showing.
  int ActiveKey() const { return active_; }

  // Starts on the first key with every edit empty.
  void FormShow();
  // RadioButton1Click..: the key becomes the active one.
  void RadioButtonClick(int key);
  // Edit1Change..: the table moves to the first record at or after the
  // edit's text in the current index.
  void EditChange(int key);
  // The refresh button refreshes the table (and the line tables) under the
  // hourglass and writes the count; its own refresh is cancelled.
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  void BitBtn1Click();
  // "Megtekint" and a double click in the grid.
  void BitBtn2Click();

 private:
  // The key's radio checked, its edit enabled in the info colour, the other
  // edits emptied, disabled and white; then the key's index, with the
  // current record kept, and the key columns recoloured.
  void ActivateKey(int key);
  void WriteCount();

  const TSearchFormDesc& desc_;
  int active_ = -1;
  bool activating_ = false;
};

}  // namespace app
