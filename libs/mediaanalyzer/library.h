// The media analyser's public operations on finished reports: rendering one or more analysis
// reports in a named output format. Rendering keeps no state; several renderings of one report
// may run at once on different threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The name of an output format, matched without regard to surrounding white space and letter
// case: "TEXT" (also the empty name), "JSON", "XML" or "OLDXML" (the same document), "CSV",
// "HTML".
using OutputFormat = std::string_view;

// Matched by every "output format not implemented: <name>" error.
inline const Error ErrOutputFormatNotImplemented = Error::Sentinel("output format not implemented");

// The reports in the format. A format without a writer (such as "PBCORE", "EBUCORE" or
// "GRAPH_DOT") fails with "output format not implemented: <name>", the name as passed.
Result<std::string> Render(const std::vector<AnalysisReport>& reports, OutputFormat format);

// Render, where `text_mode` "raw" (white space and case ignored) makes the TEXT format the raw
// text report and `raw_report_by` adds its ReportBy line; every other format ignores both.
Result<std::string> RenderWithOptions(const std::vector<AnalysisReport>& reports, OutputFormat format,
                                      std::string_view text_mode, bool raw_report_by);

// The format name without surrounding white space, in upper case.
std::string NormalizeOutputFormat(OutputFormat format);

}  // namespace strev::mediaanalyzer
