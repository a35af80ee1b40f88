// Canonical stream facts of the transport-stream reader, and two value functions that the
// rest of the analyser shares.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The number of bytes after the first "." of the text (every byte counts, not only digits);
// 0 when there is no ".". "1.2.3" gives 3.
int DecimalFractionDigits(std::string_view text);

// "x264 core ..." becomes "x264 - core ..." (the same for "x265 "); a text already in that
// form, or any other text, is returned unchanged.
std::string CanonicalEncodedLibrary(std::string_view text);

}  // namespace strev::mediaanalyzer
