// The text-only AC-3 metadata lines of an audio stream: service kind, dialogue normalisation,
// gains and mixing levels, and the statistics over the frames read.
#pragma once

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

// Nothing without a builder.
void ApplyAVIAC3Text(CanonicalStreamBuilder* builder, const AC3Info& info);

}  // namespace strev::mediaanalyzer
