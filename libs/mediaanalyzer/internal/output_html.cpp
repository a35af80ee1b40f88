#include "mediaanalyzer/internal/output_html.h"

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/output_text.h"
#include "mediaanalyzer/internal/report_views.h"

namespace strev::mediaanalyzer {

std::string HTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RenderHTMLFields(std::string_view title, std::string_view kind, const std::vector<Field>& fields) {
  std::vector<Field> sorted = fields;
  SortFields(kind, sorted);
  std::string out = "<tr><th colspan=\"2\">" + HTMLEscape(title) + "</th></tr>";
  for (const Field& f : sorted) {
    out += "<tr><td>";
    out += HTMLEscape(EscapeOutputControls(f.Name));
    out += "</td><td>";
    out += HTMLEscape(EscapeOutputControls(f.Value));
    out += "</td></tr>";
  }
  return out;
}

std::string RenderHTML(const std::vector<AnalysisReport>& reports) {
  std::string out = "<html><head><meta charset=\"utf-8\"/></head><body>";
  for (const AnalysisReport& report : reports) {
    out += "<table>";
    const TextProjection view = ProjectTextReport(report);
    if (!view.Streams.empty()) {
      std::vector<std::string_view> kinds;
      kinds.reserve(view.Streams.size());
      for (const TextStreamProjection& s : view.Streams) kinds.emplace_back(s.Kind);
      const std::vector<std::string> titles = TextStreamHeaders(kinds);
      out += RenderHTMLFields(kKindGeneral, view.Streams[0].Kind, view.Streams[0].Fields);
      for (size_t i = 1; i < view.Streams.size(); ++i) {
        out += RenderHTMLFields(titles[i], view.Streams[i].Kind, view.Streams[i].Fields);
      }
    }
    out += "</table>";
  }
  out += "</body></html>";
  return out;
}

}  // namespace strev::mediaanalyzer
