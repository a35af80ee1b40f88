// The line-oriented reports: TEXT (labels padded to 41 bytes, ": ", the value) and raw text
// (raw names padded to 33 characters, CR LF line ends). Labels and values are escaped with
// EscapeOutputControls, so a value can never start a line of its own. Safe from several
// threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

// The TEXT report, or the raw text report when the text mode is "raw" (surrounding white space
// and letter case ignored); `raw_report_by` asks the raw report for its ReportBy line.
std::string RenderTextWithOptions(const std::vector<AnalysisReport>& reports, std::string_view text_mode,
                                  bool raw_report_by);
std::string RenderRawText(const std::vector<AnalysisReport>& reports, bool raw_report_by);

// The block headers of a report's streams: the first stream under its own kind; each later one
// under its kind, numbered "Kind #n" when that kind occurs more than once among the later
// streams and is not "General".
std::vector<std::string> TextStreamHeaders(const std::vector<std::string_view>& kinds);

void WriteFields(std::string& out, std::string_view header, const std::vector<Field>& fields);
void WriteRawTextFields(std::string& out, std::string_view header, const std::vector<RawTextFieldProjection>& fields);
// The label filled with blanks to `width` code points (an invalid byte counts as one).
std::string PadRawTextLabel(std::string_view label, size_t width);
// "ReportBy" filled to `width`, ": ", the analyser's name, " - " and its printed version.
std::string ReportByLine(size_t width);

}  // namespace strev::mediaanalyzer
