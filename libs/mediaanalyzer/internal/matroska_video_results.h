// What the video probes of the cluster scan learned, written into the Matroska video streams.
#pragma once

#include <cstdint>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

void ApplyMatroskaVideoProbes(std::vector<Stream>& streams, const MatroskaVideoProbes& probes);
// Whether the display aspect ratio (else width over height) lies within 0.01 of 2.35.
bool MatroskaAFD8MatchesCinemaGeometry(const Stream& stream);
int64_t MatroskaCarryStereoMode(const Stream& stream);

}  // namespace strev::mediaanalyzer
