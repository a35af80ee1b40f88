// Element names and text escaping of the XML report.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The element name of a structured key: ASCII letters and digits kept, "(" and ")" dropped,
// every other character (and every invalid byte) an underscore; "Field" when nothing is left.
// A name that would begin with a digit gets an underscore in front, so that keys taken from
// file tags always give well-formed elements.
std::string XMLFieldName(std::string_view key);

// Text and attribute escaping: characters XML 1.0 does not allow (and invalid bytes) become
// U+FFFD, then & < > " ' become entities.
std::string XMLEscape(std::string_view text);

}  // namespace strev::mediaanalyzer
