#include "mediaanalyzer/internal/output_xml.h"

#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/report_views.h"
#include "mediaanalyzer/internal/structured_node.h"
#include "mediaanalyzer/internal/xml_names.h"

namespace strev::mediaanalyzer {

namespace {

bool IsKnownKind(StructuredNodeKind kind) {
  return static_cast<uint8_t>(kind) <= static_cast<uint8_t>(StructuredNodeKind::kRaw);
}

}  // namespace

std::string RenderXMLField(std::string_view key, std::string_view text) {
  const std::string name = XMLFieldName(key);
  return "<" + name + ">" + XMLEscape(text) + "</" + name + ">\n";
}

std::string RenderStructuredXML(std::string_view key, const StructuredNode& node) {
  if (!IsKnownKind(node.Kind)) return {};
  const std::string name = XMLFieldName(key);
  if (node.Kind == StructuredNodeKind::kObject) {
    std::string out = "<" + name + ">\n";
    for (const StructuredMember& m : node.Object) out += RenderStructuredXML(m.Key, m.Value);
    out += "</" + name + ">\n";
    return out;
  }
  if (node.Kind == StructuredNodeKind::kArray) {
    std::string out = "<" + name + ">\n";
    for (const StructuredNode& element : node.Array) {
      if (element.Kind == StructuredNodeKind::kObject) {
        for (const StructuredMember& m : element.Object) out += RenderStructuredXML(m.Key, m.Value);
      } else if (element.Kind != StructuredNodeKind::kArray && IsKnownKind(element.Kind)) {
        out += XMLEscape(StructuredNodeText(element));
      }
    }
    out += "</" + name + ">\n";
    return out;
  }
  return "<" + name + ">" + XMLEscape(StructuredNodeText(node)) + "</" + name + ">\n";
}

std::string RenderXMLStructuredExtra(const StructuredNode& node) {
  if (node.Kind != StructuredNodeKind::kObject) return RenderXMLField("extra", StructuredNodeText(node));
  std::string out = "<extra>\n";
  for (const StructuredMember& m : node.Object) out += RenderStructuredXML(m.Key, m.Value);
  out += "</extra>\n";
  return out;
}

std::string RenderXMLStructuredTrack(std::string_view kind, int type_order, const std::vector<StructuredField>& fields) {
  std::string out = "<track type=\"" + XMLEscape(kind) + "\"";
  if (type_order > 0) out += " typeorder=\"" + std::to_string(type_order) + "\"";
  out += ">\n";
  for (const StructuredField& f : fields) {
    if (f.Key == "@type" || f.Key == "@typeorder") continue;
    if (f.Key == "extra") {
      out += RenderXMLStructuredExtra(f.Value);
    } else {
      out += RenderXMLField(f.Key, StructuredNodeText(f.Value));
    }
  }
  out += "</track>\n";
  return out;
}

std::string RenderXMLMedia(const AnalysisReport& report) {
  const StructuredProjection view = ProjectStructuredReportFor(ProjectionMode::kXML, report);
  std::string out = "<media";
  if (!view.Ref.empty()) out += " ref=\"" + XMLEscape(view.Ref) + "\"";
  out += ">\n";
  for (const StructuredStream& s : view.Streams) out += RenderXMLStructuredTrack(s.Kind, s.TypeOrder, s.Fields);
  out += "</media>\n";
  return out;
}

std::string RenderXML(const std::vector<AnalysisReport>& reports) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<DudivEdod\n";
  out += "    xmlns=\"" + std::string(kXMLNamespace) + "\"\n";
  out += "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
  out += "    xsi:schemaLocation=\"" + std::string(kXMLNamespace) + " " + std::string(kXMLSchemaLocation) + "\"\n";
  out += "    version=\"2.0\">\n";
  out += "<creatingLibrary version=\"" + LibraryVersion() + "\" url=\"" + std::string(kAnalyserURL) + "\">" +
         std::string(kAnalyserName) + "</creatingLibrary>\n";
  for (const AnalysisReport& r : reports) out += RenderXMLMedia(r);
  out += "</DudivEdod>\n";
  return out;
}

}  // namespace strev::mediaanalyzer
