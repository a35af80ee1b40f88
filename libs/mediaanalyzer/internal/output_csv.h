// The CSV report: one block per stream (a header line, one "name,value" line per field, an
// empty line), every cell escaped and defended against spreadsheet formulas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// Streams after the first are headed by their kind, or "Kind,n" when the kind occurs more than
// once among them (General included). Nothing between reports; no ReportBy line.
std::string RenderCSV(const std::vector<AnalysisReport>& reports);
void WriteCSVFields(std::string& out, std::string_view header, const std::vector<Field>& fields);

}  // namespace strev::mediaanalyzer
