// Small layout steps the diary's windows share.
#include "app/windows/diary/diary_layout.h"

#include "app/data/data_module.h"

namespace app::diary_layout {

using namespace plat::ui;

// Builds the panels, labels, buttons, grid and columns that the diary windows share, and gives
// access to the diary table. Each control is created on the parent passed in and returned for
// further setting up. The data module must exist before the table or the grid is asked for, since
// both are reached through its global pointer.
TVazTable& DiaryTable() { return *DataModule2->tbl_HInaplo; }

TPanel* EdgePanel(TWinControl* parent, const char16_t* name, TAlign align, int height) {
  auto* panel = new TPanel(parent);
  panel->SetName(name);
  panel->SetAlign(align);
  panel->SetHeight(height);
  return panel;
}

TLabel* Label(TWinControl* parent, const char16_t* name, std::u16string_view caption, int left, int top, int width) {
  auto* label = new TLabel(parent);
  label->SetName(name);
  label->SetCaption(std::u16string(caption));
  label->SetBounds(left, top, width, 16);
  return label;
}

TBitBtn* Button(TWinControl* parent, const char16_t* name, std::u16string_view caption, std::u16string_view hint,
                int left, int top) {
  auto* button = new TBitBtn(parent);
  button->SetName(name);
  button->SetCaption(std::u16string(caption));
  if (!hint.empty()) {
    button->SetHint(std::u16string(hint));
    button->SetShowHint(true);
  }
  // Callers work out their positions from this fixed size: buttons at 10 and 112 stand 6 apart.
  button->SetBounds(left, top, 96, 28);
  return button;
}

TDBGrid* DiaryGrid(TWinControl* parent) {
  auto* grid = new TDBGrid(parent);
  grid->SetName(u"DBGrid1");
  grid->SetDataSource(DataModule2->dsr_HInaplo);
  grid->SetReadOnly(true);
  grid->TitleFont().SetStyle(fsBold, true);
  return grid;
}

void AddColumn(TDBGrid& grid, const char* field, std::u16string_view title, int width, bool centred) {
  TColumn* column = grid.Columns().Add();
  column->SetFieldName(field);
  column->Title().SetCaption(std::u16string(title));
  column->SetWidth(width);
  // The title has its own alignment, so centring the cells alone would leave it where it was.
  if (centred) {
    column->SetAlignment(taCenter);
    column->Title().SetAlignment(taCenter);
  }
}

}  // namespace app::diary_layout
