#include "mediaanalyzer/internal/output_text.h"

#include <unordered_map>

#include "base/strings.h"
#include "mediaanalyzer/internal/field_project_raw_text.h"
#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/report_views.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kTextLabelWidth = 41;
constexpr size_t kRawLabelWidth = 33;

size_t CodePoints(std::string_view text) {
  size_t n = 0;
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    text.remove_prefix(static_cast<size_t>(r.size));
    ++n;
  }
  return n;
}

void TrimTrailingLineFeeds(std::string& out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
}

}  // namespace

std::vector<std::string> TextStreamHeaders(const std::vector<std::string_view>& kinds) {
  std::vector<std::string> headers;
  if (kinds.empty()) return headers;
  headers.reserve(kinds.size());
  headers.emplace_back(kinds[0]);
  std::unordered_map<std::string_view, int> count;
  for (size_t i = 1; i < kinds.size(); ++i) ++count[kinds[i]];
  std::unordered_map<std::string_view, int> running;
  for (size_t i = 1; i < kinds.size(); ++i) {
    const std::string_view kind = kinds[i];
    const int n = ++running[kind];
    if (count[kind] == 1 || kind == kKindGeneral) {
      headers.emplace_back(kind);
    } else {
      headers.push_back(std::string(kind) + " #" + std::to_string(n));
    }
  }
  return headers;
}

std::string ReportByLine(size_t width) {
  std::string label = "ReportBy";
  if (width > label.size()) label.append(width - label.size(), ' ');
  return label + ": " + std::string(kAnalyserName) + " - " + LibraryVersion();
}

std::string PadRawTextLabel(std::string_view label, size_t width) {
  std::string out(label);
  const size_t n = CodePoints(label);
  if (n < width) out.append(width - n, ' ');
  return out;
}

void WriteFields(std::string& out, std::string_view header, const std::vector<Field>& fields) {
  out += header;
  out += '\n';
  for (const Field& f : fields) {
    std::string name = EscapeOutputControls(f.Name);
    if (name.size() < kTextLabelWidth) name.append(kTextLabelWidth - name.size(), ' ');
    out += name;
    out += ": ";
    out += EscapeOutputControls(f.Value);
    out += '\n';
  }
}

void WriteRawTextFields(std::string& out, std::string_view header, const std::vector<RawTextFieldProjection>& fields) {
  out += header;
  out += '\n';
  for (const RawTextFieldProjection& f : fields) {
    const std::string label = EscapeOutputControls(f.Label);
    out += PadRawTextLabel(label, kRawLabelWidth);
    if (CodePoints(label) > kRawLabelWidth - 1) out += ' ';
    out += ": ";
    out += EscapeOutputControls(f.Value);
    out += '\n';
  }
}

std::string RenderRawText(const std::vector<AnalysisReport>& reports, bool raw_report_by) {
  std::string out;
  for (size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) out += '\n';
    const RawTextProjection view = ProjectRawTextReport(reports[i]);
    if (view.Streams.empty()) continue;
    std::vector<std::string_view> kinds;
    kinds.reserve(view.Streams.size());
    for (const RawTextStreamProjection& s : view.Streams) kinds.emplace_back(s.Kind);
    const std::vector<std::string> headers = TextStreamHeaders(kinds);
    for (size_t j = 0; j < view.Streams.size(); ++j) {
      if (j > 0) out += '\n';
      WriteRawTextFields(out, headers[j], view.Streams[j].Fields);
    }
    if (raw_report_by) {
      out += ReportByLine(kRawLabelWidth);
      out += '\n';
    }
  }
  TrimTrailingLineFeeds(out);
  out += "\n\n\n";
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (const char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string RenderTextWithOptions(const std::vector<AnalysisReport>& reports, std::string_view text_mode,
                                  bool raw_report_by) {
  if (EqualFold(TrimSpace(text_mode), "raw")) return RenderRawText(reports, raw_report_by);
  std::string out;
  for (size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) out += '\n';
    const TextProjection view = ProjectTextReport(reports[i]);
    if (view.Streams.empty()) continue;
    std::vector<std::string_view> kinds;
    kinds.reserve(view.Streams.size());
    for (const TextStreamProjection& s : view.Streams) kinds.emplace_back(s.Kind);
    const std::vector<std::string> headers = TextStreamHeaders(kinds);
    for (size_t j = 0; j < view.Streams.size(); ++j) {
      if (j > 0) out += '\n';
      WriteFields(out, headers[j], view.Streams[j].Fields);
    }
    out += '\n';
    out += ReportByLine(kTextLabelWidth);
    out += '\n';
  }
  TrimTrailingLineFeeds(out);
  out += "\n\n";
  return out;
}

}  // namespace strev::mediaanalyzer
