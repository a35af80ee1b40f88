#include "mediaanalyzer/library.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "mediaanalyzer/internal/analyze.h"
#include "mediaanalyzer/internal/output_csv.h"
#include "mediaanalyzer/internal/output_html.h"
#include "mediaanalyzer/internal/output_json.h"
#include "mediaanalyzer/internal/output_text.h"
#include "mediaanalyzer/internal/output_xml.h"

namespace strev::mediaanalyzer {

Result<AnalysisReport> AnalyzeFileContext(const Context& ctx, std::string_view path,
                                          std::initializer_list<AnalyzeOption> options) {
  AnalyzeOptions record;
  for (const AnalyzeOption& option : options) {
    if (option) option(record);
  }
  return AnalyzeFileWithOptionsContext(ctx, path, record);
}

Result<AnalysisReport> AnalyzeFileWithOptionsContext(const Context& ctx, std::string_view path,
                                                     AnalyzeOptions options) {
  return GuardAnalysis(ctx, [&] { return AnalyzeFileWithOptions(ctx, std::string(path), options); });
}

std::string NormalizeOutputFormat(OutputFormat format) { return ToUpper(TrimSpace(format)); }

Result<std::string> Render(const std::vector<AnalysisReport>& reports, OutputFormat format) {
  return RenderWithOptions(reports, format, "", false);
}

Result<std::string> RenderWithOptions(const std::vector<AnalysisReport>& reports, OutputFormat format,
                                      std::string_view text_mode, bool raw_report_by) {
  const std::string name = NormalizeOutputFormat(format);
  if (name.empty() || name == "TEXT") return RenderTextWithOptions(reports, text_mode, raw_report_by);
  if (name == "JSON") return RenderJSON(reports);
  if (name == "XML" || name == "OLDXML") return RenderXML(reports);
  if (name == "CSV") return RenderCSV(reports);
  if (name == "HTML") return RenderHTML(reports);
  // Formats without a writer (PBCORE, EBUCORE, the graphs) are refused like unknown ones rather
  // than answered with an empty document that looks like a report.
  return Error::Wrapping(fmt::format("output format not implemented: {}", format), {ErrOutputFormatNotImplemented});
}

}  // namespace strev::mediaanalyzer
