// The report preview: a window that shows laid-out pages one at a time, with
// page navigation, zoom, printing through the system's print dialog and
// saving as PDF. The pages are fixed when the window opens; later changes of
// the template do not reach an open preview. Its buttons run through the
// application's dispatcher with the window as sender, and it asks for the
// PDF file through the application's file-dialog service.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "platform/report/page_model.h"
#include "platform/report/report_previewer.h"
#include "platform/ui/basics.h"

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;

namespace plat::report::qt {

class TPageView;

class TPreviewWindow : public QDialog, public plat::ui::TObject {
 public:
  TPreviewWindow(TPageModel pages, const QString& title, QWidget* parent = nullptr,
                 Qt::WindowFlags flags = Qt::Dialog);
  ~TPreviewWindow() override;

  const TPageModel& Pages() const { return pages_; }
  int PageCount() const { return pages_.PageCount(); }
  // The page shown, 0-based.
  int PageIndex() const { return page_index_; }
  // Shows that page (clamped to the pages there are).
  void ShowPage(int index);
  void FirstPage() { ShowPage(0); }
  void PriorPage() { ShowPage(page_index_ - 1); }
  void NextPage() { ShowPage(page_index_ + 1); }
  void LastPage() { ShowPage(PageCount() - 1); }
  // The text beside the navigation buttons, "2 / 5".
  QString PageText() const;

  // 1.0 shows the sheet at its natural size on the screen.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  static const std::vector<int>& ZoomPercents();

  // Asks for a printer with the system's print dialog and prints there.
  void Print();
  // Asks for a file name and writes the pages there as PDF (".pdf" is
  // added to a name without it). A file that cannot be written is told in
  // a warning box.
  void SaveAsPdf();

  // Where Print asks for the printer (the system's print dialog); tests
  // replace it. False: the user cancelled.
  std::function<bool(QPrinter&)> ChoosePrinter;

  // The size the window asks for: a page at full size, when the screen has
  // room for it.
  static QSize WantedSize();
  // Where a window of the wanted client size goes on a screen's available
  // area: as large as fits there together with its frame, centred. The
  // frame is taken at least as wide as a window manager's usual one, since
  // the real one is known only after the window is shown.
  static QRect FitGeometry(QSize wanted, QMargins frame, QRect available);
  // Every showing opens at the size that fits the screen (nothing of an
  // earlier showing is kept); the user may then move and resize it.
  void setVisible(bool visible) override;
  // Shows the window again where and as large as it was (after it moved to
  // another parent window).
  void ShowAgain();

 private:
  void FitToScreen();
  bool keep_geometry_ = false;

  void UpdateControls();

  TPageModel pages_;
  int page_index_ = 0;
  double zoom_ = 1.0;
  TPageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* page_label_ = nullptr;
  QComboBox* zoom_box_ = nullptr;
  QPushButton* first_ = nullptr;
  QPushButton* prior_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* last_ = nullptr;
};

// The on-screen previewer the application installs (SetReportPreviewer).
// A modal preview runs its own loop above the active window; under the UI
// layer's modal test hooks it runs ModalScript, or closes at once. A preview that
// is not modal must take input while a modal window is open: it is made a
// window of the active modal window, and when that window hides it moves to
// the modal window below it, or to the main window.
class TQtReportPreviewer : public IReportPreviewer {
 public:
  TQtReportPreviewer();
  ~TQtReportPreviewer() override;

  // The window a not modal preview moves to (default: the main form's).
  void SetMainWindow(QWidget* window) { main_window_ = window; }
  void Show(TQuickReport& report, TPageModel pages, bool modal) override;

  // Tests: called with a modal preview in place of its loop (the window
  // closes afterwards).
  std::function<void(TPreviewWindow&)> ModalScript;
  // The not modal previews still open.
  std::vector<TPreviewWindow*> OpenPreviews() const;

 private:
  QWidget* MainWindow() const;

  QPointer<QWidget> main_window_;
  std::vector<QPointer<TPreviewWindow>> modeless_;
};

}  // namespace plat::report::qt
