#include "mediaanalyzer/internal/output_csv.h"

#include <unordered_map>

#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/report_views.h"

namespace strev::mediaanalyzer {

void WriteCSVFields(std::string& out, std::string_view header, const std::vector<Field>& fields) {
  out += header;
  out += '\n';
  for (const Field& f : fields) {
    out += SafeCSVOutputValue(f.Name);
    out += ',';
    out += SafeCSVOutputValue(f.Value);
    out += '\n';
  }
  out += '\n';
}

std::string RenderCSV(const std::vector<AnalysisReport>& reports) {
  std::string out;
  for (const AnalysisReport& report : reports) {
    const TextProjection view = ProjectTextReport(report);
    if (view.Streams.empty()) continue;
    WriteCSVFields(out, view.Streams[0].Kind, view.Streams[0].Fields);
    std::unordered_map<std::string_view, int> count;
    for (size_t i = 1; i < view.Streams.size(); ++i) ++count[view.Streams[i].Kind];
    std::unordered_map<std::string_view, int> running;
    for (size_t i = 1; i < view.Streams.size(); ++i) {
      const TextStreamProjection& s = view.Streams[i];
      const int n = ++running[s.Kind];
      const std::string header = count[s.Kind] == 1 ? s.Kind : s.Kind + "," + std::to_string(n);
      WriteCSVFields(out, header, s.Fields);
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
