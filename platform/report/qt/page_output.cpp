// Painting the page model onto PDF writers and printers.
#include "platform/report/qt/page_output.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/replacing_file.h"

#include "platform/report/qt/page_painter.h"

namespace plat::report::qt {

namespace {

// Sends the page model to a PDF file or a printer. Both ways set a margin-free sheet of the
// model's own size, start a painter on the device and run the same page loop, with a scale taken
// from the device's resolution. The PDF is first built completely in memory and only then handed
// over to replace the file, while printing goes straight to the device.
QPageLayout SheetLayout(const TPageModel& pages) {
  return QPageLayout(QPageSize(QSizeF(pages.PageWidth, pages.PageHeight), QPageSize::Millimeter),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints pages [first, last] (0-based) onto a device whose painting origin
// is the sheet's top left corner.
void PaintRange(const TPageModel& pages, QPagedPaintDevice& device, QPainter& painter, int first, int last,
                double dots_per_mm) {
  for (int index = first; index <= last; ++index) {
    // The device already stands on a fresh page when painting begins, so a break before the first
    // page would put out an empty sheet. Without pages, last is -1 and the loop does nothing.
    if (index > first) device.newPage();
    PaintPage(painter, pages.Pages[index], dots_per_mm);
  }
}

}  // namespace

void WritePdf(const TPageModel& pages, const QString& path, const QString& title) {
  const std::string failed = "Nem sikerült a PDF állomány írása: " + path.toStdString();
  // The document is made in memory and reaches the disk through a
  // temporary file that takes the name only when it is whole there.
  QByteArray document;
  {
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(SheetLayout(pages));
    writer.setCreator("Quendaril");
    if (!title.isEmpty()) writer.setTitle(title);
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error(failed);
    PaintRange(pages, writer, painter, 0, pages.PageCount() - 1, writer.resolution() / kMillimetresPerInch);
    // Ending the painter finishes the PDF. The block then closes writer and buffer, so the bytes
    // are complete before they are read below.
    if (!painter.end()) throw std::runtime_error(failed);
  }
  int error = 0;
  if (!plat::os::ReplaceFileContents(QFile::encodeName(path).toStdString(),
                                     std::string_view(document.constData(), static_cast<size_t>(document.size())),
                                     &error)) {
    // The error code decides only the wording: lack of disk space adds a second line to the
    // message.
    throw std::runtime_error(failed + (plat::os::IsNoRoomError(error) ? " !\nNincs elég szabad hely a lemezen !"
                                                                      : " !"));
  }
}

void PrintPages(const TPageModel& pages, QPrinter& printer) {
  if (pages.PageCount() == 0) return;
  printer.setFullPage(true);
  printer.setPageLayout(SheetLayout(pages));
  int first = 0;
  int last = pages.PageCount() - 1;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    // The dialog counts pages from 1, the model from 0. Of 5 pages, "from 2" gives index 1, and
    // "from 9" is held to the last page, index 4.
    first = std::min(printer.fromPage(), pages.PageCount()) - 1;
    // Without an end page the range runs to the last page; an end before the start prints just the
    // start page. From 4 to 2 gives first 3 and last 3.
    last = std::max(first, std::min(printer.toPage() > 0 ? printer.toPage() : last + 1, pages.PageCount()) - 1);
  }
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("Nem sikerült a nyomtatás elindítása !");
  PaintRange(pages, printer, painter, first, last, printer.resolution() / kMillimetresPerInch);
  painter.end();
}

}  // namespace plat::report::qt
