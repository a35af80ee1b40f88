// The XML report (schema version 2.0): a fixed document frame, one media element per report and
// one track element per stream of its structured view in XML mode, with element names derived
// from the members' keys and every text escaped. Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

std::string RenderXML(const std::vector<AnalysisReport>& reports);
std::string RenderXMLMedia(const AnalysisReport& report);
// The track element: type and (above 0) typeorder attributes; "@type" and "@typeorder" members
// are carried by them, "extra" becomes a nested element.
std::string RenderXMLStructuredTrack(std::string_view kind, int type_order, const std::vector<StructuredField>& fields);
std::string RenderXMLStructuredExtra(const StructuredNode& node);
// One element for a member of a structured value; objects nest, arrays give their objects'
// members and their scalars as bare text.
std::string RenderStructuredXML(std::string_view key, const StructuredNode& node);
std::string RenderXMLField(std::string_view key, std::string_view text);

}  // namespace strev::mediaanalyzer
