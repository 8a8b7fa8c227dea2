// Lays a report template out into pages.
//
// Every page: the page header at the top of the printable area (not on the
// first page when FirstPageHeader is off), the page footer at its bottom
// (not on the last page when LastPageFooter is off; its room is kept free
// on every page all the same). Between them, from the top: for each record
// of the report's source (once without a source) the detail bands, each
// followed by its chain of sub-detail bands; then the summary bands.
//
// A band that does not fit into the room left on the page goes to a new
// page. A band taller than the whole room of a fresh page is printed there
// all the same, cut off at the page footer (what would fall below is not
// printed), and the next band starts a new page; so every band takes at most
// one page and the layout always ends. ForceNewPage starts a new page before
// the band unless nothing but the page header is on the page yet.
#pragma once

#include "platform/report/page_model.h"
#include "platform/report/report_template.h"

namespace plat::report {

TPageModel LayoutReport(const TQuickReport& report, plat::dataset::TDateTime print_time);

}  // namespace plat::report
