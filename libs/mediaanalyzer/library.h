// The media analyser's public operations: analysing one file into an `AnalysisReport` under a
// cancellable context, and rendering one or more reports in a named output format. Neither keeps
// state between calls; several analyses and renderings may run at once on different threads.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The options of one analysis. Set flags tell that the caller chose the value beside them.
struct AnalyzeOptions {
  double ParseSpeed = 0;  // how much of a file readers may examine, 0 (least) to 1 (all); default 0.5
  bool HasParseSpeed = false;
  bool TestContinuousFileNames = false;  // widen the size to a numbered series (rec001.ts, rec002.ts, ...)
  bool HasTestContinuousFileNames = false;
};
// An option edits the options record; options apply in the order given.
using AnalyzeOption = std::function<void(AnalyzeOptions&)>;

// Analyses the file at `path`. The context is asked before, during (on every read) and after the
// analysis: once it has ended, the result is its error, whatever else happened. A path that
// cannot be examined or opened gives the file system's error. A file whose format has no reader
// gives a report with its General base fields ("Complete name", "Format", "File size").
Result<AnalysisReport> AnalyzeFileContext(const Context& ctx, std::string_view path,
                                          std::initializer_list<AnalyzeOption> options = {});
// The same with an options record (null options are skipped by AnalyzeFileContext).
Result<AnalysisReport> AnalyzeFileWithOptionsContext(const Context& ctx, std::string_view path,
                                                     AnalyzeOptions options);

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
