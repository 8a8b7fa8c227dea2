// The preview window and the on-screen previewer.
#include "platform/report/qt/preview_window.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "platform/report/qt/page_output.h"
#include "platform/report/qt/page_painter.h"
#include "platform/report/report_template.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/services.h"

namespace plat::report::qt {

namespace {
// Shows laid-out pages on the screen, modally or beside the program's other windows. The previewer
// picks a parent, moves the pages into a window, and either keeps that window for the length of
// the call or remembers it by a guarded pointer. Navigation and zoom change the window's page
// index and zoom factor, which the paper widget reads back whenever it paints. A preview opened
// over a modal window also gets a watcher that finds it a new parent when that window hides.
constexpr int kPaperGap = 12;  // grey border around the sheet, in pixels
}

// Paints the current page as a sheet of paper at the window's zoom.
class TPageView : public QWidget {
 public:
  // Resize already reads the pages and the zoom through the reference, so the window must hold
  // both before it creates this widget.
  explicit TPageView(const TPreviewWindow& window) : window_(window) {
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
    // area itself; its grey fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Resize();
  }

  // At 96 dots per inch and zoom 1.0 this is about 3.78, so a sheet 210 mm wide takes 794 pixels
  // after rounding up.
  double DotsPerMm() const { return window_.Zoom() * logicalDpiX() / kMillimetresPerInch; }

  void Resize() {
    const TPageModel& pages = window_.Pages();
    int width = static_cast<int>(std::ceil(pages.PageWidth * DotsPerMm())) + 2 * kPaperGap;
    int height = static_cast<int>(std::ceil(pages.PageHeight * DotsPerMm())) + 2 * kPaperGap;
    setFixedSize(width, height);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const TPageModel& pages = window_.Pages();
    double dots = DotsPerMm();
    QRectF paper(kPaperGap, kPaperGap, pages.PageWidth * dots, pages.PageHeight * dots);
    painter.fillRect(paper, Qt::white);
    // Without pages the index is 0 and not below the count, so the sheet stays blank.
    if (window_.PageIndex() < pages.PageCount()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      // Single-line texts may run past their frames; the clip keeps them off the grey border.
      painter.setClipRect(paper);
      PaintPage(painter, pages.Pages[window_.PageIndex()], dots, paper.topLeft());
    }
  }

 private:
  const TPreviewWindow& window_;
};

const std::vector<int>& TPreviewWindow::ZoomPercents() {
  static const std::vector<int> percents = {25, 50, 75, 100, 125, 150, 200, 300};
  return percents;
}

TPreviewWindow::TPreviewWindow(TPageModel pages, const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), pages_(std::move(pages)) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  layout->addLayout(bar);
  auto button = [&](const char* name, const QString& caption, const QString& hint, std::function<void()> action) {
    auto* push = new QPushButton(caption, this);
    push->setObjectName(name);
    push->setToolTip(hint);
    // Buttons in a QDialog are auto-default otherwise, and Enter could then set one off.
    push->setAutoDefault(false);
    // The action is captured by value because the connection outlives this constructor's local
    // variables.
    connect(push, &QPushButton::clicked, this, [this, action] { plat::ui::Application->Dispatch(this, action); });
    bar->addWidget(push);
    return push;
  };
  first_ = button("FirstPage", "|<", "Első oldal", [this] { FirstPage(); });
  prior_ = button("PriorPage", "<", "Előző oldal", [this] { PriorPage(); });
  page_label_ = new QLabel(this);
  page_label_->setObjectName("PageText");
  page_label_->setAlignment(Qt::AlignCenter);
  page_label_->setMinimumWidth(70);
  bar->addWidget(page_label_);
  next_ = button("NextPage", ">", "Következő oldal", [this] { NextPage(); });
  last_ = button("LastPage", ">|", "Utolsó oldal", [this] { LastPage(); });
  // The arrows need little room, so that the window fits small screens.
  for (QPushButton* arrow : {first_, prior_, next_, last_}) arrow->setMaximumWidth(36);
  zoom_box_ = new QComboBox(this);
  zoom_box_->setObjectName("Zoom");
  zoom_box_->setToolTip("Nagyítás");
  for (int percent : ZoomPercents()) zoom_box_->addItem(QString::number(percent) + " %", percent);
  zoom_box_->setCurrentIndex(zoom_box_->findData(100));
  // The activated signal comes only from the user's choice, so SetZoom can set the box's index
  // without being called again. The item data holds the percentage: 150 becomes zoom 1.5.
  connect(zoom_box_, &QComboBox::activated, this, [this](int index) {
    plat::ui::Application->Dispatch(this, [this, index] { SetZoom(zoom_box_->itemData(index).toInt() / 100.0); });
  });
  bar->addWidget(zoom_box_);
  bar->addStretch();
  button("Print", "Nyomtatás...", "A lapok nyomtatása", [this] { Print(); });
  button("SavePdf", "Mentés PDF-be...", "A lapok mentése PDF állományba", [this] { SaveAsPdf(); });
  button("Close", "Bezárás", "Az előnézet bezárása", [this] { close(); });

  view_ = new TPageView(*this);
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(view_);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  layout->addWidget(scroll_);

  ChoosePrinter = [this](QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle("Nyomtatás");
    dialog.setMinMax(1, std::max(1, PageCount()));
    return dialog.exec() == QDialog::Accepted;
  };
  // A window the user moves, resizes and maximises.
  setWindowFlags(windowFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(WantedSize());
  UpdateControls();
}

TPreviewWindow::~TPreviewWindow() = default;

QSize TPreviewWindow::WantedSize() { return QSize(900, 1000); }

// On an available area of 1366 x 768 with an unknown frame, the margins 8, 32, 8, 8 leave 1350 x
// 728. The wanted 900 x 1000 is cut to 900 x 728 and placed at (233, 32). The result is the client
// area, without the frame.
QRect TPreviewWindow::FitGeometry(QSize wanted, QMargins frame, QRect available) {
  const QMargins usual(8, 32, 8, 8);
  frame = QMargins(std::max(frame.left(), usual.left()), std::max(frame.top(), usual.top()),
                   std::max(frame.right(), usual.right()), std::max(frame.bottom(), usual.bottom()));
  const QRect room = available.marginsRemoved(frame);
  // A frame larger than the screen area leaves no room; the size is then still at least 1 x 1.
  const QSize size = wanted.boundedTo(room.size()).expandedTo(QSize(1, 1));
  QRect client(QPoint(0, 0), size);
  client.moveCenter(room.center());
  return client;
}

void TPreviewWindow::FitToScreen() {
  QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QMargins frame;
  // Before the native window exists there is no handle; the margins stay zero and FitGeometry uses
  // its usual ones.
  if (windowHandle() != nullptr) frame = windowHandle()->frameMargins();
  setGeometry(FitGeometry(WantedSize(), frame, screen->availableGeometry()));
}

void TPreviewWindow::setVisible(bool visible) {
  // Only a change from hidden to visible fits the window, so showing an open preview again does
  // not undo the user's size.
  if (visible && !isVisible() && !keep_geometry_) FitToScreen();
  QDialog::setVisible(visible);
}

void TPreviewWindow::ShowAgain() {
  // show() reaches setVisible before it returns, so the flag covers just this one showing and
  // later ones are fitted again.
  keep_geometry_ = true;
  show();
  keep_geometry_ = false;
}

void TPreviewWindow::ShowPage(int index) {
  // NextPage on the last of 5 pages asks for index 5 and gets 4; PriorPage on the first asks for
  // -1 and gets 0. The inner maximum keeps the upper bound at 0 when there are no pages.
  int page = std::clamp(index, 0, std::max(0, PageCount() - 1));
  if (page != page_index_) scroll_->verticalScrollBar()->setValue(0);  // a new page starts at its top
  page_index_ = page;
  UpdateControls();
  view_->update();
}

QString TPreviewWindow::PageText() const {
  if (PageCount() == 0) return "0 / 0";
  return QString::number(page_index_ + 1) + " / " + QString::number(PageCount());
}

void TPreviewWindow::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.1, 5.0);
  // Rounded, because a zoom times 100 need not be an exact whole number. A zoom that is not in the
  // list leaves the box's selection alone.
  int index = zoom_box_->findData(static_cast<int>(std::lround(zoom_ * 100)));
  if (index >= 0) zoom_box_->setCurrentIndex(index);
  view_->Resize();
}

void TPreviewWindow::Print() {
  if (PageCount() == 0) return;
  QPrinter printer(QPrinter::HighResolution);
  // An empty ChoosePrinter counts as a cancelled dialog. An exception from PrintPages is not
  // caught here and goes on to the caller.
  if (!ChoosePrinter || !ChoosePrinter(printer)) return;
  PrintPages(pages_, printer);
}

void TPreviewWindow::SaveAsPdf() {
  plat::ui::TFileDialogRequest request;
  request.Save = true;
  request.Title = u"Mentés PDF állományba";
  request.Filter = u"PDF állomány|*.pdf";
  request.DefaultExt = u"pdf";
  std::u16string file_name;
  if (!plat::ui::Application->FileDialogs().Execute(request, file_name) || file_name.empty()) return;
  QString path = plat::ui::ToQ(file_name);
  // "list" becomes "list.pdf", while "list.PDF" stays as it is.
  if (!path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
  try {
    WritePdf(pages_, path, QString::fromStdString(pages_.Title));
  } catch (const std::runtime_error& error) {
    // The file was not written: the user is warned, and the preview stays
    // open for another try.
    plat::ui::Application->MessageBox(plat::ui::FromUtf8(error.what()), u"Figyelem:",
                                      plat::ui::MB_OK | plat::ui::MB_ICONWARNING);
  }
}

void TPreviewWindow::UpdateControls() {
  page_label_->setText(PageText());
  first_->setEnabled(page_index_ > 0);
  prior_->setEnabled(page_index_ > 0);
  // Written as a sum on the left so that an empty model, with index 0 and count 0, disables all
  // four buttons.
  next_->setEnabled(page_index_ + 1 < PageCount());
  last_->setEnabled(page_index_ + 1 < PageCount());
}

namespace {

// Moves a not modal preview off a modal window that hides, to the modal
// window below it or to the main window, and shows it again there.
class TModalParentWatch : public QObject {
 public:
  TModalParentWatch(TPreviewWindow* preview, QPointer<QWidget> main_window)
      : QObject(preview), preview_(preview), main_window_(std::move(main_window)) {
    Watch(preview->parentWidget());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Queued, so that the parent finishes hiding before the preview is taken from it. With the
    // watcher as context, the call is dropped if the watcher is destroyed first. Returning false
    // lets the event go on to the window.
    if (watched == watched_ && event->type() == QEvent::Hide) QMetaObject::invokeMethod(this, [this] { Move(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  void Watch(QWidget* parent) {
    // One window is watched at a time: the old filter goes before the new one comes, and a null
    // parent ends the watching.
    if (watched_) watched_->removeEventFilter(this);
    watched_ = parent;
    if (watched_) watched_->installEventFilter(this);
  }

  void Move() {
    // Things may have changed since the call was queued: a parent that is gone or visible again
    // needs no move.
    if (!preview_ || !watched_ || watched_->isVisible()) return;
    QWidget* target = QApplication::activeModalWidget();
    if (target == watched_ || target == preview_) target = nullptr;
    if (!target) target = main_window_;
    // Read before setParent, which hides the window and may change its position. ShowAgain then
    // shows it without fitting it to the screen.
    QRect geometry = preview_->geometry();
    preview_->setParent(target, Qt::Window);
    preview_->setGeometry(geometry);
    // A modal target may hide in its turn and is watched as well; any other target ends the
    // watching.
    Watch(target && target->isModal() ? target : nullptr);
    preview_->ShowAgain();
  }

  QPointer<TPreviewWindow> preview_;
  QPointer<QWidget> main_window_;
  QPointer<QWidget> watched_;
};

const QString kPreviewTitle = "Nyomtatási kép";

}  // namespace

TQtReportPreviewer::TQtReportPreviewer() = default;

TQtReportPreviewer::~TQtReportPreviewer() {
  // Previews that were already destroyed have null pointers here, and deleting null does nothing.
  for (const QPointer<TPreviewWindow>& window : modeless_) delete window.data();
}

QWidget* TQtReportPreviewer::MainWindow() const {
  if (main_window_) return main_window_.data();
  plat::ui::TForm* main_form = plat::ui::Application->MainForm();
  return main_form ? main_form->Widget() : nullptr;
}

void TQtReportPreviewer::Show(TQuickReport&, TPageModel pages, bool modal) {
  QWidget* modal_window = QApplication::activeModalWidget();
  if (modal) {
    QWidget* parent = modal_window ? modal_window : MainWindow();
    // Lives on the stack: the modal preview and its pages are gone when Show returns.
    TPreviewWindow window(std::move(pages), kPreviewTitle, parent);
    window.setWindowModality(Qt::ApplicationModal);
    if (ModalScript) {
      window.show();
      ModalScript(window);
      window.close();
      return;
    }
    if (plat::ui::Application->ModalScripts()) return;
    window.exec();
    return;
  }
  QWidget* parent = modal_window ? modal_window : MainWindow();
  auto* window = new TPreviewWindow(std::move(pages), kPreviewTitle, parent, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::NonModal);
  // Only a modal parent needs the watcher; a preview on the main window stays where it is.
  if (modal_window) new TModalParentWatch(window, MainWindow());
  // Closed previews delete themselves and leave null pointers; dropping these at each new preview
  // keeps the list from growing.
  std::erase_if(modeless_, [](const QPointer<TPreviewWindow>& open) { return open.isNull(); });
  modeless_.emplace_back(window);
  window->show();
}

std::vector<TPreviewWindow*> TQtReportPreviewer::OpenPreviews() const {
  std::vector<TPreviewWindow*> open;
  for (const QPointer<TPreviewWindow>& window : modeless_)
    if (window && window->isVisible()) open.push_back(window.data());
  return open;
}

}  // namespace plat::report::qt
