// The page model on paper: into a PDF file, or onto a printer chosen by the
// user. Both paint every page at the device's own resolution.
#pragma once

#include <QPrinter>
#include <QString>

#include "platform/report/page_model.h"

namespace plat::report::qt {

// Writes the pages as a PDF file (replacing it once the new one is whole on
// the disk). Raises std::runtime_error when the file cannot be written; an
// earlier file of that name then stays as it was.
void WritePdf(const TPageModel& pages, const QString& path, const QString& title = {});

// Prints the pages (those of the printer's page range, when it has one).
// Raises std::runtime_error when the printer cannot be started.
void PrintPages(const TPageModel& pages, QPrinter& printer);

}  // namespace plat::report::qt
