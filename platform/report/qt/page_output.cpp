// Painting the page model onto PDF writers and printers.
#include "platform/report/qt/page_output.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>

#include "platform/report/qt/page_painter.h"

namespace plat::report::qt {

namespace {

QPageLayout SheetLayout(const TPageModel& pages) {
  return QPageLayout(QPageSize(QSizeF(pages.PageWidth, pages.PageHeight), QPageSize::Millimeter),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints pages [first, last] (0-based) onto a device whose painting origin
// is the sheet's top left corner.
void PaintRange(const TPageModel& pages, QPagedPaintDevice& device, QPainter& painter, int first, int last,
                double dots_per_mm) {
  for (int index = first; index <= last; ++index) {
    if (index > first) device.newPage();
    PaintPage(painter, pages.Pages[index], dots_per_mm);
  }
}

}  // namespace

void WritePdf(const TPageModel& pages, const QString& path, const QString& title) {
  QPdfWriter writer(path);
  writer.setPageLayout(SheetLayout(pages));
  writer.setCreator("Quendaril");
  if (!title.isEmpty()) writer.setTitle(title);
  QPainter painter;
  if (!painter.begin(&writer)) throw std::runtime_error("Nem sikerült a PDF állomány írása: " + path.toStdString());
  PaintRange(pages, writer, painter, 0, pages.PageCount() - 1, writer.resolution() / kMillimetresPerInch);
  if (!painter.end()) throw std::runtime_error("Nem sikerült a PDF állomány írása: " + path.toStdString());
}

void PrintPages(const TPageModel& pages, QPrinter& printer) {
  if (pages.PageCount() == 0) return;
  printer.setFullPage(true);
  printer.setPageLayout(SheetLayout(pages));
  int first = 0;
  int last = pages.PageCount() - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    first = std::min(printer.fromPage(), pages.PageCount()) - 1;
    last = std::max(first, std::min(printer.toPage() > 0 ? printer.toPage() : last + 1, pages.PageCount()) - 1);
  }
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("Nem sikerült a nyomtatás elindítása !");
  PaintRange(pages, printer, painter, first, last, printer.resolution() / kMillimetresPerInch);
  painter.end();
}

}  // namespace plat::report::qt
