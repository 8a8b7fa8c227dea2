// Paints pages of the page model with a QPainter, on any device: the preview
// widget, a printer, a PDF file. Millimetres become device dots by the given
// scale; fonts are sized from their points at that scale, so a page looks
// the same at every zoom and resolution.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPointF>

#include "platform/report/page_model.h"

namespace plat::report::qt {

// The Qt font of a report font at `dots_per_mm`. The templates' "Arial"
// falls back to a metric-compatible or a sans-serif font of the system.
QFont ToQFont(const TReportFont& font, double dots_per_mm);

// Paints the page's items with the sheet's top left corner at `origin`
// (device dots). The caller fills the paper.
void PaintPage(QPainter& painter, const TPage& page, double dots_per_mm, QPointF origin = {});

}  // namespace plat::report::qt
