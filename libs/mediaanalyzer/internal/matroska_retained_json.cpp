// Kept apart from the element parsers so that they stay free of the field model.
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"

namespace strev::mediaanalyzer {

void FillMatroskaRetainedJSON(Stream* stream, std::string_view name, std::string_view value) {
  if (stream == nullptr || name.empty() || value.empty()) return;
  const auto existing = ProjectedCanonicalSeedValue(name, stream);
  if (existing && !existing->empty()) return;
  ReplaceCanonicalSeedJSONOnly(stream, name, value);
}

}  // namespace strev::mediaanalyzer
