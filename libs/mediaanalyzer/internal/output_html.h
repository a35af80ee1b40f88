// The HTML report: one page, one table per report, a title row per stream and a row per field,
// every text escaped. No line feeds are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

std::string RenderHTML(const std::vector<AnalysisReport>& reports);
// The title row and the field rows of one stream; the fields in the kind's text order (a Menu
// keeps its own).
std::string RenderHTMLFields(std::string_view title, std::string_view kind, const std::vector<Field>& fields);
// & ' < > " as &amp; &#39; &lt; &gt; &#34;.
std::string HTMLEscape(std::string_view text);

}  // namespace strev::mediaanalyzer
