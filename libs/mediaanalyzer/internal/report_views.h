// The views of a whole report, as the writers take them: each asks for the report's field store
// (the attached one, or one built for a report its caller changed) and projects it under the
// store's read lock. Any number of views of one report may be built at once.
#pragma once

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_project_text.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The text view of the report's store.
TextProjection ProjectTextReport(const AnalysisReport& report);

// The structured view of the report's store. The first XML view of a store first adds the XML
// members of the streams that were converted from their display fields (once per store).
StructuredProjection ProjectStructuredReportFor(ProjectionMode mode, const AnalysisReport& report);

}  // namespace strev::mediaanalyzer
