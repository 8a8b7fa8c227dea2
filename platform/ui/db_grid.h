// The data grid: a window of a data source's records around the current
// one, one row per record and one column per field.
//
// The grid holds no records of its own. Its data link asks the dataset for
// as many record buffers as rows fit; painting makes each buffered record
// the link's active record in turn and reads the column fields' display
// texts, so that an owner-draw handler reading the dataset's fields sees the
// row being drawn. A click on a row moves the dataset's current record
// there (a pending edit is posted first, as every move of the dataset
// does). The vertical scroll bar is approximate: it follows the record
// number where the dataset counts records, else only first, middle, last.
//
// Editing in place (option dgEditing, not ReadOnly): typing into a cell, F2
// or a click on the current cell puts the dataset into edit mode and
// opens an editor over the cell, which takes the keyboard focus; its
// text goes into the field on Enter, on a move to another cell or record,
// and when the dataset posts. Insert inserts a record; Down on the last
// record appends one. Escape drops the editor's text, or cancels the edit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/ui/canvas.h"
#include "platform/ui/control.h"

class QLineEdit;
class QPainter;

namespace plat::ui {

class TDBGrid;
class DBGridWidget;

enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgTitles = 1u << 1,
  dgIndicator = 1u << 2,
  dgColumnResize = 1u << 3,
  dgColLines = 1u << 4,
  dgRowLines = 1u << 5,
  dgTabs = 1u << 6,
  dgRowSelect = 1u << 7,
  dgAlwaysShowSelection = 1u << 8,
  dgTitleClick = 1u << 9,
  dgTitleHotTrack = 1u << 10,
};
using TDBGridOptions = unsigned;
inline constexpr TDBGridOptions kDefaultDBGridOptions =
    dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs;

enum TGridDrawStateFlag : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };
using TGridDrawState = unsigned;

class TColumn;

class TColumnTitle {
 public:
  // The field's display name until a caption is set.
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  // The grid's title font until the column changes its own.
  TFont& Font();
  const TFont& CurrentFont() const;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

 private:
  friend class TColumn;
  explicit TColumnTitle(TColumn* column) : column_(column) {}
  TColumn* column_;
  std::u16string caption_;
  bool caption_set_ = false;
  TFont font_;
  bool font_set_ = false;
  TAlignment alignment_ = taLeftJustify;
  TColor color_ = clBtnFace;
};

class TColumn {
 public:
  TDBGrid* Grid() const { return grid_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The field of that name while the grid's dataset is open; null when the
  // dataset has none (the column then shows nothing).
  plat::dataset::TField* Field() const { return field_; }
  TColumnTitle& Title() { return title_; }
  const TColumnTitle& Title() const { return title_; }
  // In pixels; until set, from the field's display width.
  int Width() const;
  void SetWidth(int width);
  // The field's alignment until set.
  TAlignment Alignment() const;
  void SetAlignment(TAlignment alignment);
  // The grid's colour until set.
  TColor Color() const;
  void SetColor(TColor color);
  // The grid's font until the column changes its own.
  TFont& Font();
  const TFont& CurrentFont() const;
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  int Index() const;

 private:
  friend class TColumns;
  friend class TColumnTitle;
  friend class TDBGrid;
  explicit TColumn(TDBGrid* grid) : grid_(grid), title_(this) {}
  void Changed();

  TDBGrid* grid_;
  std::string field_name_;
  plat::dataset::TField* field_ = nullptr;
  TColumnTitle title_;
  int width_ = 0;
  bool width_set_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool alignment_set_ = false;
  TColor color_ = clWindow;
  bool color_set_ = false;
  TFont font_;
  bool font_set_ = false;
  bool read_only_ = false;
  bool visible_ = true;
};

// The grid's columns. While none is added the grid shows one column per
// visible field of the dataset.
class TColumns {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TColumn* Items(int index) const;
  TColumn* operator[](int index) const { return Items(index); }
  TColumn* Add();
  void Clear();
  // Whether the columns were added by code rather than made for the fields.
  bool Persistent() const { return persistent_; }

 private:
  friend class TDBGrid;
  explicit TColumns(TDBGrid* grid) : grid_(grid) {}
  TColumn* AddDefault();
  TDBGrid* grid_;
  std::vector<std::unique_ptr<TColumn>> items_;
  bool persistent_ = false;
};

using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, int DataCol,
                                                TColumn* Column, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn* Column)>;

class TDBGrid : public TWinControl {
 public:
  explicit TDBGrid(TWinControl* parent);
  ~TDBGrid() override;

  plat::dataset::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(plat::dataset::TDataSource* source);
  TColumns& Columns() { return columns_; }
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  TFont& TitleFont() { return title_font_; }
  bool DefaultDrawing() const { return default_drawing_; }
  void SetDefaultDrawing(bool value) { default_drawing_ = value; }
  // The surface of the cell being drawn (valid inside OnDrawColumnCell).
  TCanvas& Canvas() { return canvas_; }
  // Fills the cell with the canvas brush and writes the column's text in the
  // canvas font with the column's alignment.
  void DefaultDrawColumnCell(const TRect& rect, int data_col, TColumn* column, TGridDrawState state);

  // The column of the current cell.
  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int index);
  plat::dataset::TField* SelectedField() const;

  // Rows and cells as shown: row 0 is the first record in the window.
  int RowCount() const;
  // The row of the current record.
  int Row() const;
  std::u16string CellText(int row, int column);
  // Where a data cell, or (row -1) a title, lies in the grid's client area.
  TRect CellRect(int row, int column) const;
  // Data rows that fit into the grid.
  int VisibleRowCount() const;
  bool EditorMode() const;
  // The widget the cells are drawn on (mouse positions are relative to it).
  QWidget* CellArea() const;
  std::u16string EditorText() const;

  void Invalidate();
  void Repaint() { Invalidate(); }

  TDrawColumnCellEvent OnDrawColumnCell;
  TNotifyEvent OnDblClick;
  TDBGridClickEvent OnTitleClick;

  bool WantsReturn() const override { return true; }
  // A click focuses the grid even when Tab passes it by.
  bool TakesFocusOnClick() const override { return true; }
  // Writes the editor's text into the field as the focus leaves; a refused
  // text keeps the focus in the grid.
  bool DoExit() override;
  // Keys of the open cell editor run through the grid's key handling.
  bool HandleEvent(QWidget* target, QEvent* event) override;
  // The in-place editor (for tests: its caret and focus).
  QLineEdit* Editor() const { return editor_; }

 protected:
  bool DefaultKey(QKeyEvent* event) override;
  void ApplyFont() override;
  void ApplyColor() override;

 private:
  friend class DBGridWidget;
  friend class TColumn;
  friend class TColumnTitle;
  friend class TColumns;

  class GridLink : public plat::dataset::TDataLink {
   public:
    explicit GridLink(TDBGrid* grid) : grid_(grid) {}

   protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(plat::dataset::TField* field) override;
    void UpdateData() override;

   private:
    TDBGrid* grid_;
  };

  DBGridWidget* View() const;
  plat::dataset::TDataSet* DataSet() const;
  // Columns for the fields, or the added columns bound to their fields.
  void BindColumns();
  // The buffer count and the scroll bars, after a change of size or data.
  void UpdateLayout();
  void UpdateScrollBar();
  void ScrollBarAction(int action);
  int RowHeight() const;
  int TitleHeight() const;
  int IndicatorWidth() const;
  int LineWidth() const;
  int ColumnLeft(int column) const;
  int TotalWidth() const;
  int ContentWidth() const;
  int ContentHeight() const;
  // The data row and column at a point of the client area (-1 none; row -1
  // with a column: the title).
  bool HitTest(int x, int y, int& row, int& column) const;
  // The column whose right border lies at x (for resizing), or -1.
  int BorderAt(int x, int y) const;

  void Paint(QPainter& painter, const QRect& area);
  void PaintTitles(QPainter& painter);
  void PaintRow(QPainter& painter, int row, bool current);
  void PaintIndicator(QPainter& painter, int row, bool current);
  TGridDrawState StateOf(int row, int column, bool current) const;

  void MousePress(int x, int y);
  void MouseMove(int x, int y, bool button_down);
  void MouseRelease(int x, int y);
  void MouseDoubleClick(int x, int y);
  void Wheel(int steps);

  bool CanEditCell() const;
  // Opens the editor over the current cell; text null shows the field's.
  void ShowEditor(const std::u16string* text);
  void HideEditor();
  void PlaceEditor();
  // Writes the editor's text into the field when it changed.
  void WriteEditor();
  void MoveBy(int distance);
  void SelectColumn(int index);

  GridLink link_{this};
  TColumns columns_{this};
  TDBGridOptions options_ = kDefaultDBGridOptions;
  bool read_only_ = false;
  bool default_drawing_ = true;
  TFont title_font_;
  TCanvas canvas_;
  int selected_ = 0;
  int left_offset_ = 0;
  QLineEdit* editor_ = nullptr;
  bool editor_modified_ = false;
  bool loading_editor_ = false;
  bool passing_key_ = false;
  int resizing_ = -1;
  int resize_origin_ = 0;
  int resize_width_ = 0;
  int hot_title_ = -1;
  int pressed_title_ = -1;
  bool painting_ = false;
};

}  // namespace plat::ui
