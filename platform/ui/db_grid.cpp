// The data grid: columns, painting of the buffered window of records, mouse
// and keyboard navigation, and the in-place editor.
#include "platform/ui/db_grid.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/text.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace plat::ui {

using plat::dataset::TDataSet;
using plat::dataset::TField;

namespace {

// A cell's text. A boolean field without display texts of its own reads
// "Igen" or "Nem" (empty when null), as the rest of the program speaks.
std::u16string CellTextOf(const TField& field) {
  const auto* flag = dynamic_cast<const plat::dataset::TBooleanField*>(&field);
  if (flag != nullptr && flag->DisplayValues().empty()) {
    if (flag->IsNull()) return {};
    return flag->AsBoolean() ? u"Igen" : u"Nem";
  }
  return FromUtf8(field.DisplayText());
}

constexpr TColor kHighlight = clNavy;
constexpr TColor kHighlightText = clWhite;
constexpr TColor kGridLine = clSilver;
constexpr TColor kHotTitle = 0xF0F0F0;
// Lower bound for computed and assigned widths alike, so a column dragged shut still has a border
// to grab.
constexpr int kMinColumnWidth = 4;

// A positive pixel height takes precedence over the size. The painting code calls this before each
// cell, so a font that a draw handler changed for one cell does not carry over to the next.
void CopyFont(const TFont& from, TFont& to) {
  to.SetName(from.Name());
  if (from.PixelHeight() > 0) {
    to.SetPixelHeight(from.PixelHeight());
  } else {
    to.SetSize(from.Size());
  }
  to.SetColor(from.Color());
  to.SetStyle(fsBold, from.Bold());
  to.SetStyle(fsItalic, from.Italic());
  to.SetStyle(fsUnderline, from.Underline());
}

// Width and height are passed because the grid treats Right and Bottom as the first pixel past the
// cell, while QRect::right() is the last pixel inside it.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

// The Qt side of the grid: a scroll area whose viewport shows the cells.
class DBGridWidget : public QAbstractScrollArea {
 public:
  explicit DBGridWidget() {
    setFocusPolicy(Qt::StrongFocus);
    // ContentWidth always subtracts the width of this bar, which holds only while the bar is
    // permanently shown.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, Qt sends move events only while a button is down, and neither the resize
    // cursor nor the hot title could follow the pointer.
    viewport()->setMouseTracking(true);
  }
  // Null cuts the widget off: the handlers that reach into the grid test the pointer first and
  // return.
  void SetGrid(TDBGrid* grid) { grid_ = grid; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (grid_ == nullptr) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    Application->Dispatch(grid_, [&] { grid_->Paint(painter, area); });
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (grid_ == nullptr || event->button() != Qt::LeftButton) return;
    TForm* form = grid_->ParentForm();
    // When the form answers true, the press is dropped here, before it can move the record or the
    // column.
    if (form != nullptr && form->TakeRefusedFocus(grid_)) return;
    const QPoint p = event->position().toPoint();
    Application->Dispatch(grid_, [&] { grid_->MousePress(p.x(), p.y()); });
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (grid_ == nullptr) return;
    const QPoint p = event->position().toPoint();
    // The held buttons come from buttons(), since button() is NoButton for every move event.
    // MouseMove needs them to tell a border drag from plain hovering.
    Application->Dispatch(grid_, [&] { grid_->MouseMove(p.x(), p.y(), event->buttons() & Qt::LeftButton); });
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (grid_ == nullptr || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    Application->Dispatch(grid_, [&] { grid_->MouseRelease(p.x(), p.y()); });
  }
  // Qt sends the first click as an ordinary press and release and delivers the second press here
  // instead of to mousePressEvent. The first click has therefore already chosen the cell, and the
  // second does not open the editor through MousePress.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (grid_ == nullptr || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    grid_->MouseDoubleClick(p.x(), p.y());
  }
  void wheelEvent(QWheelEvent* event) override {
    if (grid_ == nullptr) return;
    // A common wheel reports 120 per notch, so -240 gives -2 steps, which Wheel turns into a move
    // of two records forward.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) Application->Dispatch(grid_, [&] { grid_->Wheel(steps); });
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes how many rows fit, and UpdateLayout passes that number to the data
    // link.
    if (grid_ != nullptr) Application->Dispatch(grid_, [&] { grid_->UpdateLayout(); });
  }
  void scrollContentsBy(int, int) override {
    // Rows move with the dataset, not with the scroll bar: only the
    // horizontal offset is the widget's own.
    if (grid_ == nullptr) return;
    // This offset is the grid's copy of the bar's value and shifts every column in ColumnLeft. The
    // base class moves nothing by itself here, so the editor has to be placed again and the
    // viewport repainted.
    grid_->left_offset_ = horizontalScrollBar()->value();
    grid_->PlaceEditor();
    viewport()->update();
  }
  void focusInEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusInEvent(event);
    // The highlight of the selected cell depends on the focus, as StateOf shows, so gaining or
    // losing it needs a repaint.
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
  }

 private:
  TDBGrid* grid_ = nullptr;
};

// ---- TColumnTitle

std::u16string TColumnTitle::Caption() const {
  // An assigned caption wins even when it is empty. Otherwise the bound field's display name is
  // used, and the bare field name while no field is bound.
  if (caption_set_) return caption_;
  if (column_->Field() != nullptr) return FromUtf8(column_->Field()->DisplayName());
  return FromUtf8(column_->FieldName());
}

void TColumnTitle::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  caption_set_ = true;
  column_->Changed();
}

// The first call copies the grid's title font and detaches this title from it, so later changes to
// the grid's title font no longer reach it. Code that only reads should use CurrentFont, which
// does not detach.
TFont& TColumnTitle::Font() {
  if (!font_set_) {
    CopyFont(column_->grid_->title_font_, font_);
    font_set_ = true;
  }
  column_->Changed();
  return font_;
}

const TFont& TColumnTitle::CurrentFont() const {
  return font_set_ ? font_ : column_->grid_->title_font_;
}

void TColumnTitle::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  column_->Changed();
}

void TColumnTitle::SetColor(TColor color) {
  color_ = color;
  column_->Changed();
}

// ---- TColumn

void TColumn::SetFieldName(const std::string& name) {
  field_name_ = name;
  TDataSet* ds = grid_->DataSet();
  // While the link is inactive the column stays unbound. BindColumns looks the name up again when
  // the dataset opens.
  field_ = ds != nullptr && grid_->link_.Active() ? ds->FindField(name) : nullptr;
  Changed();
}

// An assigned width is returned as it is. Otherwise the larger of the field's and the caption's
// needs counts: a display width of 10 with digits 7 pixels wide gives 74, and a 90 pixel caption
// raises that to 94. The limit of 400 applies only to this computed width, not to SetWidth.
int TColumn::Width() const {
  if (width_set_) return width_;
  const QFontMetrics metrics(ToQFont(CurrentFont()));
  int width = 64;
  if (field_ != nullptr) width = std::max(field_->DisplayWidth(), 1) * metrics.horizontalAdvance(u'0') + 4;
  const QFontMetrics title_metrics(ToQFont(title_.CurrentFont()));
  width = std::max(width, title_metrics.horizontalAdvance(ToQ(title_.Caption())) + 4);
  return std::clamp(width, kMinColumnWidth, 400);
}

void TColumn::SetWidth(int width) {
  width_ = std::max(width, kMinColumnWidth);
  width_set_ = true;
  Changed();
}

// Until an alignment is assigned, a bound column follows its field.
TAlignment TColumn::Alignment() const {
  if (alignment_set_ || field_ == nullptr) return alignment_;
  return AlignmentOf(field_);
}

void TColumn::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  alignment_set_ = true;
  Changed();
}

// An unset colour is looked up in the grid each time, so such columns follow a later change of the
// grid's colour.
TColor TColumn::Color() const { return color_set_ ? color_ : grid_->Color(); }

void TColumn::SetColor(TColor color) {
  color_ = color;
  color_set_ = true;
  Changed();
}

// Works like the title's Font: the first call takes a private copy of the grid's font, and from
// then on the column no longer follows the grid.
TFont& TColumn::Font() {
  if (!font_set_) {
    CopyFont(grid_->Font(), font_);
    font_set_ = true;
  }
  Changed();
  return font_;
}

const TFont& TColumn::CurrentFont() const {
  return font_set_ ? font_ : const_cast<TDBGrid*>(grid_)->Font();
}

void TColumn::SetVisible(bool value) {
  visible_ = value;
  Changed();
}

int TColumn::Index() const {
  for (int i = 0; i < grid_->columns_.Count(); ++i) {
    if (grid_->columns_.Items(i) == this) return i;
  }
  return -1;
}

// Nothing happens during painting. A draw handler may touch a column, for instance through Font(),
// and a new layout at that point could resize the record window while Paint is walking through it.
void TColumn::Changed() {
  // Column settings change after the grid has shown (key columns coloured
  // when a window opens), so every change repaints.
  if (!grid_->painting_) {
    grid_->UpdateLayout();
    grid_->Invalidate();
  }
}

// ---- TColumns

TColumn* TColumns::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

// The first call throws away the columns generated from the dataset, so pointers to them become
// invalid. Once persistent_ is set, BindColumns keeps the list and only looks up the fields again.
TColumn* TColumns::Add() {
  if (!persistent_) items_.clear();
  persistent_ = true;
  items_.push_back(std::unique_ptr<TColumn>(new TColumn(grid_)));
  return items_.back().get();
}

// Leaves persistent_ alone, so the next BindColumns may discard and rebuild this column.
TColumn* TColumns::AddDefault() {
  items_.push_back(std::unique_ptr<TColumn>(new TColumn(grid_)));
  return items_.back().get();
}

// Returns to generated columns: with persistent_ false, BindColumns fills the list again at once
// if the dataset is open.
void TColumns::Clear() {
  items_.clear();
  persistent_ = false;
  grid_->BindColumns();
  grid_->Invalidate();
}

// ---- the grid's data link

void TDBGrid::GridLink::ActiveChanged() {
  if (!Active()) grid_->HideEditor();
  LayoutChanged();
}

void TDBGrid::GridLink::DataSetChanged() {
  // While the record is being edited the editor stays open, but its record may now sit in another
  // row of the window, hence the new placement.
  if (!Editing()) grid_->HideEditor();
  grid_->PlaceEditor();
  grid_->UpdateScrollBar();
  grid_->Invalidate();
}

void TDBGrid::GridLink::DataSetScrolled(int) {
  // A pending editor text went into the field before the move.
  grid_->HideEditor();
  grid_->UpdateScrollBar();
  grid_->Invalidate();
}

void TDBGrid::GridLink::EditingChanged() {
  // Once editing has ended the editor closes, and HideEditor drops text that has not been written.
  if (!Editing()) grid_->HideEditor();
  grid_->Invalidate();
}

void TDBGrid::GridLink::LayoutChanged() {
  // Binding comes first, because UpdateLayout measures the columns and their widths depend on the
  // bound fields.
  grid_->BindColumns();
  grid_->UpdateLayout();
  grid_->Invalidate();
}

void TDBGrid::GridLink::RecordChanged(TField*) {
  // An open editor takes over the field's new text only while the user has typed nothing. Typed
  // text is kept until WriteEditor stores it.
  if (grid_->EditorMode() && !grid_->editor_modified_) {
    TField* field = grid_->SelectedField();
    grid_->loading_editor_ = true;
    grid_->editor_->setText(field != nullptr ? ToQ(FromUtf8(field->Text())) : QString());
    grid_->loading_editor_ = false;
  }
  grid_->Invalidate();
}

// The link's way of getting typed text into the field. It does nothing when the editor is closed
// or unchanged.
void TDBGrid::GridLink::UpdateData() { grid_->WriteEditor(); }

// ---- TDBGrid

TDBGrid::TDBGrid(TWinControl* parent) : TWinControl(parent, new DBGridWidget()) {
  SetTabStop(true);
  SetDefaultColor(clWindow);
  View()->SetGrid(this);
  // As a child of the viewport the editor shares the coordinates of CellRect, and Qt deletes it
  // along with the viewport.
  editor_ = new QLineEdit(View()->viewport());
  editor_->setFrame(false);
  // The editor takes the keyboard focus while it is open (so the user sees
  // the caret); its keys go through the grid's handling first.
  editor_->setFocusPolicy(Qt::ClickFocus);
  editor_->hide();
  Watch(editor_);
  QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this] {
    if (!loading_editor_) editor_modified_ = true;
  });
  // This signal reports user actions on the bar, not calls of setValue, so UpdateScrollBar can
  // move the bar without setting off another record move.
  QObject::connect(View()->verticalScrollBar(), &QScrollBar::actionTriggered, View(),
                   [this](int action) { Application->Dispatch(this, [&] { ScrollBarAction(action); }); });
  UpdateLayout();
}

TDBGrid::~TDBGrid() {
  // The widget is cut off first, so Qt events that arrive during teardown no longer reach the
  // grid. The link then leaves its source while the grid's members still exist.
  View()->SetGrid(nullptr);
  link_.SetDataSource(nullptr);
}

DBGridWidget* TDBGrid::View() const { return static_cast<DBGridWidget*>(Widget()); }

TDataSet* TDBGrid::DataSet() const { return link_.DataSet(); }

void TDBGrid::SetDataSource(plat::dataset::TDataSource* source) {
  link_.SetDataSource(source);
  BindColumns();
  UpdateLayout();
  Invalidate();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  // Closing the editor this way discards text that has not been written. SetReadOnly does the
  // same.
  if (!(options_ & dgEditing)) HideEditor();
  UpdateLayout();
  Invalidate();
}

void TDBGrid::SetReadOnly(bool value) {
  read_only_ = value;
  if (value) HideEditor();
}

void TDBGrid::ApplyFont() {
  TWinControl::ApplyFont();
  UpdateLayout();
  Invalidate();
}

// A repaint is enough, since columns without a colour of their own ask the grid for its colour as
// they are drawn.
void TDBGrid::ApplyColor() { Invalidate(); }

// Requests made during Paint are ignored, because each would schedule another paint and the grid
// could go on repainting itself.
void TDBGrid::Invalidate() {
  if (!painting_) View()->viewport()->update();
}

// Generated columns are rebuilt from the dataset's visible fields on every call, which loses their
// settings and invalidates pointers to them. Persistent columns survive, and one whose name
// matches no field is left unbound and drawn empty.
void TDBGrid::BindColumns() {
  TDataSet* ds = link_.Active() ? DataSet() : nullptr;
  if (!columns_.persistent_) {
    columns_.items_.clear();
    if (ds != nullptr) {
      for (TField* field : ds->Fields().List()) {
        if (!field->Visible()) continue;
        TColumn* column = columns_.AddDefault();
        column->field_name_ = field->FieldName();
      }
    }
  }
  for (auto& column : columns_.items_) {
    column->field_ = ds != nullptr ? ds->FindField(column->field_name_) : nullptr;
  }
  // With no columns this gives 0, which is not a valid index. SelectedField and CanEditCell
  // therefore check the range themselves.
  selected_ = std::clamp(selected_, 0, std::max(columns_.Count() - 1, 0));
}

// ---- geometry

int TDBGrid::RowHeight() const {
  // Cell text starts 2 pixels below the top, which leaves 1 below it: a font 16 pixels high gives
  // rows of 19.
  return QFontMetrics(ToQFont(const_cast<TDBGrid*>(this)->Font())).height() + 3;
}

// The tallest title font decides, hidden columns included. With 16 pixel fonts and grid lines on,
// the height is 16 + 4 + 1 = 21.
int TDBGrid::TitleHeight() const {
  if (!(options_ & dgTitles)) return 0;
  int height = QFontMetrics(ToQFont(title_font_)).height();
  for (const auto& column : columns_.items_) {
    height = std::max(height, QFontMetrics(ToQFont(column->title_.CurrentFont())).height());
  }
  return height + 4 + LineWidth();
}

int TDBGrid::IndicatorWidth() const { return (options_ & dgIndicator) ? 11 + LineWidth() : 0; }

// One pixel if either kind of line is on. The title and the indicator use this value, while data
// rows and columns each check their own option.
int TDBGrid::LineWidth() const { return (options_ & (dgRowLines | dgColLines)) ? 1 : 0; }

// Gives viewport coordinates, which turn negative for columns scrolled off to the left. Passing
// Count() gives the end of the last column: an indicator of 12, widths of 50 and 80 with column
// lines, and an offset of 30 give 12 - 30 + 51 + 81 = 114. TotalWidth adds the 30 back and gets
// 144.
int TDBGrid::ColumnLeft(int column) const {
  int x = IndicatorWidth() - left_offset_;
  const int line = (options_ & dgColLines) ? 1 : 0;
  for (int i = 0; i < column; ++i) {
    const TColumn* c = columns_.items_[static_cast<size_t>(i)].get();
    if (c->Visible()) x += c->Width() + line;
  }
  return x;
}

int TDBGrid::TotalWidth() const { return ColumnLeft(columns_.Count()) + left_offset_; }

// Worked out from the outer widget instead of the viewport, whose size changes as the horizontal
// bar comes and goes. That keeps the decision whether the bar is needed from depending on its own
// result.
int TDBGrid::ContentWidth() const {
  const QWidget* w = View();
  const int bar = View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View());
  return std::max(w->width() - 2 * View()->frameWidth() - bar, 0);
}

int TDBGrid::ContentHeight() const {
  const QWidget* w = View();
  int height = w->height() - 2 * View()->frameWidth();
  if (TotalWidth() > ContentWidth()) {
    height -= View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View());
  }
  return std::max(height, 0);
}

// Counts whole rows only, and at least one. A content height of 300, a title of 21 and a step of
// 20 give 279 / 20 = 13 rows.
int TDBGrid::VisibleRowCount() const {
  const int step = RowHeight() + ((options_ & dgRowLines) ? 1 : 0);
  return std::max((ContentHeight() - TitleHeight()) / step, 1);
}

// The number of records in the link's window, not in the dataset. Row() is an index into the same
// window.
int TDBGrid::RowCount() const { return link_.RecordCount(); }

int TDBGrid::Row() const { return link_.ActiveRecord(); }

// Row -1 means the title and column -1 the indicator. The rectangle leaves out the grid line: with
// a title of 21, rows of 19 and row lines, row 2 runs from 61 to 80, its line is drawn at 80, and
// row 3 starts at 81.
TRect TDBGrid::CellRect(int row, int column) const {
  TRect rect;
  const int step = RowHeight() + ((options_ & dgRowLines) ? 1 : 0);
  if (row < 0) {
    rect.Top = 0;
    rect.Bottom = TitleHeight() - LineWidth();
  } else {
    rect.Top = TitleHeight() + row * step;
    rect.Bottom = rect.Top + RowHeight();
  }
  if (column < 0) {
    rect.Left = 0;
    rect.Right = IndicatorWidth() - LineWidth();
  } else {
    rect.Left = ColumnLeft(column);
    rect.Right = rect.Left + columns_.Items(column)->Width();
  }
  return rect;
}

// True means a title, indicator or data cell was hit, with -1 for the title row and for the
// indicator column. The result must be tested first, since row may already be set when the space
// beside the columns returns false.
bool TDBGrid::HitTest(int x, int y, int& row, int& column) const {
  row = -1;
  column = -1;
  if (y < TitleHeight()) {
    row = -1;
  } else {
    const int step = RowHeight() + ((options_ & dgRowLines) ? 1 : 0);
    row = (y - TitleHeight()) / step;
    if (row >= RowCount()) return false;
  }
  // The indicator is tested before the columns, because a scrolled column may lie underneath it.
  if (x >= IndicatorWidth()) {
    for (int c = 0; c < columns_.Count(); ++c) {
      if (!columns_.Items(c)->Visible()) continue;
      const int left = ColumnLeft(c);
      if (x >= left && x < left + columns_.Items(c)->Width() + ((options_ & dgColLines) ? 1 : 0)) {
        column = c;
        break;
      }
    }
    if (column < 0) return false;
  }
  return true;
}

// Finds the visible column whose right edge is within 2 pixels of x, in the title only. For an
// edge at 100 that is 98 to 102. Edges scrolled beneath the indicator do not count.
int TDBGrid::BorderAt(int x, int y) const {
  if (!(options_ & dgColumnResize) || y >= TitleHeight()) return -1;
  for (int c = 0; c < columns_.Count(); ++c) {
    if (!columns_.Items(c)->Visible()) continue;
    const int right = ColumnLeft(c) + columns_.Items(c)->Width();
    if (right >= IndicatorWidth() && std::abs(x - right) <= 2) return c;
  }
  return -1;
}

void TDBGrid::UpdateLayout() {
  QScrollBar* horizontal = View()->horizontalScrollBar();
  const int total = TotalWidth();
  const int visible = ContentWidth();
  horizontal->setRange(0, std::max(total - visible, 0));
  horizontal->setPageStep(std::max(visible, 1));
  horizontal->setSingleStep(16);
  // Read after setRange, which may have reduced the value when the columns became narrower or the
  // window wider.
  left_offset_ = horizontal->value();
  // The link buffers as many records as fit on screen. This can change the window and the active
  // row, so the scroll bar and the editor are updated afterwards.
  if (link_.DataSource() != nullptr) link_.SetBufferCount(VisibleRowCount());
  UpdateScrollBar();
  PlaceEditor();
}

void TDBGrid::UpdateScrollBar() {
  QScrollBar* bar = View()->verticalScrollBar();
  TDataSet* ds = link_.Active() ? DataSet() : nullptr;
  int max = 0;
  int value = 0;
  int page = 1;
  // With record numbers the bar counts from 0: record 50 of 200 gives value 49 in the range 0 to
  // 199. When there is no positive record number, the bar goes to the bottom at Eof and otherwise
  // to the top.
  if (ds != nullptr && ds->IsSequenced()) {
    const int count = ds->RecordCount();
    const int no = ds->RecNo();
    max = std::max(count - 1, 0);
    page = std::max(VisibleRowCount(), 1);
    value = no > 0 ? no - 1 : (ds->Eof() ? max : 0);
  } else if (ds != nullptr) {
    // Without record numbers the bar knows three places only: 0 at the start, 4 at the end and 2
    // anywhere between.
    max = 4;
    value = ds->Bof() ? 0 : (ds->Eof() ? 4 : 2);
  }
  bar->setRange(0, max);
  bar->setPageStep(page);
  bar->setValue(value);
  bar->setSliderPosition(value);
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* ds = link_.Active() ? DataSet() : nullptr;
  if (ds == nullptr) return;
  QScrollBar* bar = View()->verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: MoveBy(1); break;
    case QAbstractSlider::SliderSingleStepSub: MoveBy(-1); break;
    case QAbstractSlider::SliderPageStepAdd: MoveBy(VisibleRowCount()); break;
    case QAbstractSlider::SliderPageStepSub: MoveBy(-VisibleRowCount()); break;
    case QAbstractSlider::SliderToMinimum: ds->First(); break;
    case QAbstractSlider::SliderToMaximum: ds->Last(); break;
    case QAbstractSlider::SliderMove: {
      const int position = bar->sliderPosition();
      // The two ends use First and Last, which need no record numbers. In between, position 49
      // means record 50, and a dataset without record numbers stays where it is.
      if (position <= bar->minimum()) {
        ds->First();
      } else if (position >= bar->maximum()) {
        ds->Last();
      } else if (ds->IsSequenced()) {
        ds->SetRecNo(position + 1);
      }
      break;
    }
    default: break;
  }
  // Qt takes the slider position as the bar's value once this signal has been handled. Setting it
  // again here makes the bar show the record actually reached, not the one asked for.
  UpdateScrollBar();
}

// ---- painting

TGridDrawState TDBGrid::StateOf(int row, int column, bool current) const {
  (void)row;
  TGridDrawState state = 0;
  // Only cells of the current record can be selected or focused.
  if (!current) return state;
  // While the editor is open this still holds true for the grid, because hasFocus() follows the
  // focus proxy that ShowEditor sets.
  const bool focused = View()->hasFocus();
  if ((column == selected_ || (options_ & dgRowSelect)) && (focused || (options_ & dgAlwaysShowSelection))) {
    state |= gdSelected;
  }
  if (focused && column == selected_) state |= gdFocused;
  return state;
}

// Fields give the values of the link's active record, so each row is drawn by making its record
// active for a moment. The painter lives only as long as the paint event, so the canvas must let
// go of it on every way out, exceptions included.
void TDBGrid::Paint(QPainter& painter, const QRect& area) {
  painting_ = true;
  canvas_.SetPainter(&painter);
  try {
    painter.fillRect(area, ToQColor(Color()));
    PaintTitles(painter);
    if (link_.Active()) {
      const int current = link_.ActiveRecord();
      const int rows = link_.RecordCount();
      try {
        for (int row = 0; row < rows; ++row) {
          link_.SetActiveRecord(row);
          PaintRow(painter, row, row == current);
        }
      } catch (...) {
        // Without this, an exception from a draw handler would leave the grid standing on the
        // record that was being painted.
        link_.SetActiveRecord(current);
        throw;
      }
      link_.SetActiveRecord(current);
    }
  } catch (...) {
    canvas_.SetPainter(nullptr);
    painting_ = false;
    throw;
  }
  canvas_.SetPainter(nullptr);
  painting_ = false;
}

void TDBGrid::PaintTitles(QPainter& painter) {
  if (!(options_ & dgTitles)) return;
  const QColor line = ToQColor(kGridLine);
  if (options_ & dgIndicator) {
    const TRect rect = CellRect(-1, -1);
    painter.fillRect(ToQRect(rect), ToQColor(clBtnFace));
  }
  painter.save();
  // Clipping keeps columns scrolled to the left from painting over the indicator.
  painter.setClipRect(QRect(IndicatorWidth(), 0, View()->viewport()->width(), TitleHeight()));
  for (int c = 0; c < columns_.Count(); ++c) {
    TColumn* column = columns_.Items(c);
    if (!column->Visible()) continue;
    const TRect rect = CellRect(-1, c);
    canvas_.Brush().SetColor(c == hot_title_ ? kHotTitle : column->Title().Color());
    CopyFont(column->Title().CurrentFont(), canvas_.Font());
    const std::u16string caption = column->Title().Caption();
    const int width = canvas_.TextWidth(caption);
    int x = rect.Left + 2;
    if (column->Title().Alignment() == taRightJustify) x = rect.Right - 3 - width;
    // A 30 pixel caption in an 80 pixel cell starting at 100 is drawn from 125.
    if (column->Title().Alignment() == taCenter) x = rect.Left + (rect.Width() - width) / 2;
    canvas_.TextRect(rect, x, rect.Top + 2, caption);
    // White on the top and left and gray on the bottom and right make the title look raised.
    painter.setPen(ToQColor(clWhite));
    painter.drawLine(rect.Left, rect.Top, rect.Right - 1, rect.Top);
    painter.drawLine(rect.Left, rect.Top, rect.Left, rect.Bottom - 1);
    painter.setPen(ToQColor(clGray));
    painter.drawLine(rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom - 1);
    painter.drawLine(rect.Left, rect.Bottom - 1, rect.Right - 1, rect.Bottom - 1);
    if (LineWidth() > 0) {
      painter.setPen(line);
      painter.drawLine(rect.Left, rect.Bottom, rect.Right, rect.Bottom);
      painter.drawLine(rect.Right, rect.Top, rect.Right, rect.Bottom);
    }
  }
  painter.restore();
}

// Every row gets the background, but only the current one a mark: a star while inserting, an
// I-shaped bar while editing, and otherwise a filled triangle. It reads the dataset's state and so
// relies on being called with an active link, as Paint does.
void TDBGrid::PaintIndicator(QPainter& painter, int row, bool current) {
  if (!(options_ & dgIndicator)) return;
  const TRect rect = CellRect(row, -1);
  painter.fillRect(ToQRect(rect), ToQColor(clBtnFace));
  if (LineWidth() > 0) {
    painter.setPen(ToQColor(kGridLine));
    painter.drawLine(rect.Left, rect.Bottom, rect.Right, rect.Bottom);
    painter.drawLine(rect.Right, rect.Top, rect.Right, rect.Bottom);
  }
  if (!current) return;
  const plat::dataset::TDataSetState state = DataSet()->State();
  painter.setPen(ToQColor(clBlack));
  const int mid = (rect.Top + rect.Bottom) / 2;
  if (state == plat::dataset::dsInsert) {
    painter.drawText(ToQRect(rect), Qt::AlignCenter, QStringLiteral("*"));
  } else if (state == plat::dataset::dsEdit) {
    painter.drawLine(rect.Left + 5, mid - 4, rect.Left + 5, mid + 4);
    painter.drawLine(rect.Left + 3, mid - 4, rect.Left + 7, mid - 4);
    painter.drawLine(rect.Left + 3, mid + 4, rect.Left + 7, mid + 4);
  } else {
    QPolygon arrow;
    arrow << QPoint(rect.Left + 3, mid - 4) << QPoint(rect.Left + 7, mid) << QPoint(rect.Left + 3, mid + 4);
    painter.setBrush(ToQColor(clBlack));
    painter.drawPolygon(arrow);
    painter.setBrush(Qt::NoBrush);
  }
}

void TDBGrid::PaintRow(QPainter& painter, int row, bool current) {
  PaintIndicator(painter, row, current);
  painter.save();
  painter.setClipRect(QRect(IndicatorWidth(), TitleHeight(), View()->viewport()->width(),
                            View()->viewport()->height()));
  const QColor line = ToQColor(kGridLine);
  for (int c = 0; c < columns_.Count(); ++c) {
    TColumn* column = columns_.Items(c);
    if (!column->Visible()) continue;
    const TRect rect = CellRect(row, c);
    // Columns entirely out of view are skipped, so OnDrawColumnCell is not called for them either.
    if (rect.Right < IndicatorWidth() || rect.Left > View()->viewport()->width()) continue;
    const TGridDrawState state = StateOf(row, c, current);
    // Brush and font are ready before both the default drawing and the handler. A handler can thus
    // change just the colour and call DefaultDrawColumnCell itself.
    canvas_.Brush().SetColor((state & gdSelected) ? kHighlight : column->Color());
    CopyFont(column->CurrentFont(), canvas_.Font());
    if (state & gdSelected) canvas_.Font().SetColor(kHighlightText);
    if (default_drawing_) DefaultDrawColumnCell(rect, c, column, state);
    // The handler runs after the default drawing and paints over it. With default_drawing_ off,
    // the cell's contents are left to the handler.
    if (OnDrawColumnCell) {
      Application->Dispatch(this, [&] { OnDrawColumnCell(this, rect, c, column, state); });
    }
    // The pen is set after the handler, which may have changed it, and the lines come last so that
    // cell contents do not cover them.
    painter.setPen(line);
    if (options_ & dgColLines) painter.drawLine(rect.Right, rect.Top, rect.Right, rect.Bottom);
    if (options_ & dgRowLines) painter.drawLine(rect.Left, rect.Bottom, rect.Right, rect.Bottom);
  }
  painter.restore();
}

// Draws with whatever brush and font the canvas has now, so the caller decides the colours.
// Right-aligned text ends 3 pixels before the edge: a text 40 wide in a cell ending at 200 starts
// at 157.
void TDBGrid::DefaultDrawColumnCell(const TRect& rect, int, TColumn* column, TGridDrawState) {
  std::u16string text;
  if (column != nullptr && column->Field() != nullptr) text = CellTextOf(*column->Field());
  const int width = canvas_.TextWidth(text);
  int x = rect.Left + 2;
  const TAlignment alignment = column != nullptr ? column->Alignment() : taLeftJustify;
  if (alignment == taRightJustify) x = rect.Right - 3 - width;
  if (alignment == taCenter) x = rect.Left + (rect.Width() - width) / 2;
  canvas_.TextRect(rect, x, rect.Top + 2, text);
}

// The row counts within the buffered window, and one outside it throws. As in Paint, the record is
// made active only for the reading, and the previous one is restored even when that fails.
std::u16string TDBGrid::CellText(int row, int column) {
  if (row < 0 || row >= RowCount()) throw EListIndexError(row);
  TField* field = columns_.Items(column)->Field();
  if (field == nullptr) return {};
  const int current = link_.ActiveRecord();
  link_.SetActiveRecord(row);
  std::u16string text;
  try {
    text = CellTextOf(*field);
  } catch (...) {
    link_.SetActiveRecord(current);
    throw;
  }
  link_.SetActiveRecord(current);
  return text;
}

// ---- mouse

void TDBGrid::MousePress(int x, int y) {
  // Borders are tested first because they lie within the title cells, and a drag would otherwise
  // start as a title click.
  const int border = BorderAt(x, y);
  if (border >= 0) {
    resizing_ = border;
    resize_origin_ = x;
    resize_width_ = columns_.Items(border)->Width();
    return;
  }
  int row = 0;
  int column = 0;
  if (!HitTest(x, y, row, column)) return;
  if (row < 0) {
    if (column >= 0 && (options_ & dgTitleClick)) pressed_title_ = column;
    return;
  }
  // Must be worked out before the next two lines, which change both the column and the row.
  const bool current_cell = row == Row() && column == selected_;
  // The column goes first, since SelectColumn writes pending text into the field of the record
  // being left. A click on the indicator has column -1 and moves only the record.
  if (column >= 0) SelectColumn(column);
  if (row != Row()) MoveBy(row - Row());
  // A click on the current cell starts editing it.
  if (current_cell && column >= 0 && !EditorMode()) ShowEditor(nullptr);
}

void TDBGrid::MouseMove(int x, int y, bool button_down) {
  if (resizing_ >= 0 && button_down) {
    // Measured from where the drag began, not from the last move, so the border returns under the
    // pointer after being held at the minimum. A width of 80 grabbed at 100 and dragged to 130
    // becomes 110.
    columns_.Items(resizing_)->SetWidth(resize_width_ + x - resize_origin_);
    return;
  }
  View()->viewport()->setCursor(BorderAt(x, y) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
  int hot = -1;
  if ((options_ & dgTitleHotTrack) && y < TitleHeight()) {
    int row = 0;
    int column = 0;
    if (HitTest(x, y, row, column)) hot = column;
  }
  // Repaints only when the hot title changes, not on every pixel the mouse moves.
  if (hot != hot_title_) {
    hot_title_ = hot;
    Invalidate();
  }
}

void TDBGrid::MouseRelease(int x, int y) {
  // The end of a border drag never counts as a title click.
  if (resizing_ >= 0) {
    resizing_ = -1;
    return;
  }
  const int pressed = pressed_title_;
  pressed_title_ = -1;
  int row = 0;
  int column = 0;
  // The click counts only if the button is released over the same title it was pressed on.
  if (pressed >= 0 && HitTest(x, y, row, column) && row < 0 && column == pressed && OnTitleClick) {
    OnTitleClick(columns_.Items(column));
  }
}

void TDBGrid::MouseDoubleClick(int x, int y) {
  int row = 0;
  int column = 0;
  // Titles and empty space are left out, but a double click on the indicator of a record counts.
  if (y < TitleHeight() || !HitTest(x, y, row, column)) return;
  Fire(OnDblClick);
}

void TDBGrid::Wheel(int steps) { MoveBy(-steps); }

// ---- moving and editing

void TDBGrid::MoveBy(int distance) {
  if (link_.Active() && distance != 0) link_.MoveBy(distance);
}

// The range is checked here because SelectColumn does not check it.
void TDBGrid::SetSelectedIndex(int index) {
  if (index < 0 || index >= columns_.Count()) throw EListIndexError(index);
  SelectColumn(index);
}

void TDBGrid::SelectColumn(int index) {
  if (index == selected_) return;
  // The order matters: WriteEditor stores into the selected column's field, so it must run before
  // selected_ changes, and before HideEditor, which forgets that the text was modified.
  WriteEditor();
  HideEditor();
  selected_ = index;
  // Bring the column into view.
  const int left = ColumnLeft(index) + left_offset_;
  const int right = left + columns_.Items(index)->Width();
  QScrollBar* horizontal = View()->horizontalScrollBar();
  const int visible = ContentWidth();
  // With an indicator of 12 and a view of 300, a column from 400 to 480 scrolls the bar from 0 to
  // 180, and one starting at 62 pulls it back from 100 to 50, just beside the indicator. For a
  // column wider than the view the second test decides and shows its right end.
  if (left - IndicatorWidth() < horizontal->value()) horizontal->setValue(left - IndicatorWidth());
  if (right - horizontal->value() > visible) horizontal->setValue(right - visible);
  Invalidate();
}

TField* TDBGrid::SelectedField() const {
  if (selected_ < 0 || selected_ >= columns_.Count()) return nullptr;
  return columns_.Items(selected_)->Field();
}

bool TDBGrid::CanEditCell() const {
  if (!(options_ & dgEditing) || read_only_ || !link_.Active() || link_.ReadOnly()) return false;
  if (selected_ < 0 || selected_ >= columns_.Count()) return false;
  const TColumn* column = columns_.Items(selected_);
  return !column->ReadOnly() && column->Visible() && column->Field() != nullptr &&
         column->Field()->CanModify();
}

QWidget* TDBGrid::CellArea() const { return View()->viewport(); }

// isHidden() looks at the editor's own state. isVisible() would also be false while a parent
// window is not shown.
bool TDBGrid::EditorMode() const { return !editor_->isHidden(); }

std::u16string TDBGrid::EditorText() const { return FromQ(editor_->text()); }

// A null text loads the field's text as unmodified. Any other text, even an empty one, replaces
// the cell's contents and counts as typed, so it will be written.
void TDBGrid::ShowEditor(const std::u16string* text) {
  if (!CanEditCell()) return;
  if (!link_.Editing()) link_.Edit();
  // Edit() need not bring the record into edit mode, so the state is checked again before anything
  // is shown.
  if (!link_.Editing()) return;
  TField* field = SelectedField();
  loading_editor_ = true;
  editor_->setText(text != nullptr ? ToQ(*text) : ToQ(FromUtf8(field->Text())));
  loading_editor_ = false;
  editor_modified_ = text != nullptr;
  // Asked before the proxy is set, because hasFocus() would then answer for the editor. The editor
  // takes the focus only if the grid already had it.
  const bool had_focus = View()->hasFocus() || Focused();
  editor_->show();
  PlaceEditor();
  // Puts the cursor at the end without selecting, so the next key follows the typed character and
  // does not replace it.
  editor_->end(false);
  // Focusing the grid now means focusing the editor.
  View()->setFocusProxy(editor_);
  if (had_focus) editor_->setFocus(Qt::OtherFocusReason);
}

// Closes the editor without storing anything. Callers that want to keep the text call WriteEditor
// first.
void TDBGrid::HideEditor() {
  if (editor_ == nullptr) return;
  if (View()->focusProxy() == editor_) {
    // In an inactive window hasFocus() is false, yet the editor may still be the widget that gets
    // the focus when the window is activated, so the window is asked too.
    const bool had_focus = editor_->hasFocus() || View()->window()->focusWidget() == editor_;
    // Must come before setFocus, which would otherwise go straight back to the editor through the
    // proxy.
    View()->setFocusProxy(nullptr);
    // Back to the grid before the editor hides, so that Qt does not pass the
    // focus on to the next control.
    if (had_focus) View()->setFocus(Qt::OtherFocusReason);
  }
  editor_->hide();
  editor_modified_ = false;
}

bool TDBGrid::HandleEvent(QWidget* target, QEvent* event) {
  // A key the grid passes on to the editor is the editor's own.
  if (target == editor_ && passing_key_) return false;
  return TWinControl::HandleEvent(target, event);
}

void TDBGrid::PlaceEditor() {
  if (editor_ == nullptr || !EditorMode() || !link_.Active() || selected_ >= columns_.Count()) return;
  editor_->setGeometry(ToQRect(CellRect(Row(), selected_)));
  QFont font = ToQFont(columns_.Items(selected_)->CurrentFont());
  editor_->setFont(font);
}

void TDBGrid::WriteEditor() {
  // An editor that was opened but not typed into leaves the field untouched.
  if (!EditorMode() || !editor_modified_) return;
  TField* field = SelectedField();
  if (field == nullptr) return;
  try {
    field->SetText(plat::dataset::Utf16ToUtf8(EditorText()));
  } catch (...) {
    // If this call throws, the modified flag stays set and the text still counts as pending.
    ControlWriteFailed(this);
  }
  editor_modified_ = false;
}

bool TDBGrid::DoExit() {
  // If Dispatch returns false, the result is false and the base class's DoExit is not run.
  return Application->Dispatch(this, [&] { WriteEditor(); }) && TWinControl::DoExit();
}

bool TDBGrid::DefaultKey(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const char16_t ch = KeyChar(event);
  bool handled = true;
  Application->Dispatch(this, [&] {
    TDataSet* ds = link_.Active() ? DataSet() : nullptr;
    if (EditorMode()) {
      // Escape closes the editor and drops its text but leaves the record in edit mode. A second
      // Escape then reaches the Cancel further down.
      if (ch == 27) {
        HideEditor();
        return;
      }
      if (ch == 13) {
        // Enter stores the text in the field but does not post the record.
        WriteEditor();
        HideEditor();
        return;
      }
      // These four keys move between records even with the editor open, so they go on to the
      // switch below.
      if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown) {
        // The flag makes HandleEvent let this event through to the line edit, which would
        // otherwise be handed to the grid's own handling again.
        passing_key_ = true;
        QCoreApplication::sendEvent(editor_, event);
        passing_key_ = false;
        return;
      }
    }
    switch (key) {
      case Qt::Key_Up: MoveBy(-1); return;
      case Qt::Key_Down:
        // Down on the last record moves by 0 and finds Eof, which appends a new record, provided
        // the selected cell and the dataset can be modified.
        if (ds != nullptr && link_.MoveBy(1) == 0 && ds->Eof() && CanEditCell() && ds->CanModify()) ds->Append();
        return;
      case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); return;
      case Qt::Key_PageDown: MoveBy(VisibleRowCount()); return;
      case Qt::Key_Home:
        // Ctrl goes to the first or last record, while the plain key goes to the first or last
        // column. Without an open dataset Ctrl makes no difference.
        if (ctrl && ds != nullptr) {
          ds->First();
        } else if (columns_.Count() > 0) {
          SelectColumn(0);
        }
        return;
      case Qt::Key_End:
        if (ctrl && ds != nullptr) {
          ds->Last();
        } else if (columns_.Count() > 0) {
          SelectColumn(columns_.Count() - 1);
        }
        return;
      case Qt::Key_Left:
        if (selected_ > 0) SelectColumn(selected_ - 1);
        return;
      case Qt::Key_Right:
        if (selected_ + 1 < columns_.Count()) SelectColumn(selected_ + 1);
        return;
      case Qt::Key_Insert:
        if (ds != nullptr && CanEditCell() && ds->CanModify()) ds->Insert();
        return;
      case Qt::Key_F2: ShowEditor(nullptr); return;
      default: break;
    }
    if (ch == 27) {
      // Escape counts as handled even when there is nothing to cancel.
      if (ds != nullptr && plat::dataset::IsEditMode(ds->State())) ds->Cancel();
      return;
    }
    if (ch == 13) {
      ShowEditor(nullptr);
      return;
    }
    if (ch == 8) {
      // Backspace opens an empty editor already marked as modified, so leaving it clears the
      // field.
      const std::u16string empty;
      ShowEditor(&empty);
      return;
    }
    if (ch >= 32) {
      // The typed character replaces the cell's contents and starts the new text. In a cell that
      // cannot be edited ShowEditor does nothing, but the key still counts as handled.
      const std::u16string typed(1, ch);
      ShowEditor(&typed);
      return;
    }
    // Only keys that no branch above has taken arrive here, such as control characters other than
    // 8, 13 and 27, and the caller learns that the grid did not use them.
    handled = false;
  });
  return handled;
}

}  // namespace plat::ui
