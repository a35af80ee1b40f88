// What the audio probes of the cluster scan learned, written into the Matroska audio streams:
// AAC errors, MPEG audio facts, and the TrueHD, DTS and AC-3/E-AC-3 probe writers.
#pragma once

#include <cstdint>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

// Applies every probe with decoded frames to its stream (matched by track number).
void ApplyMatroskaAudioProbes(std::vector<Stream>& streams, const MatroskaAudioProbes& probes);
void ApplyMatroskaMP3Probe(Stream& stream, const MatroskaAudioProbe& probe);
// Whether the frame's rate is the stored "BitRate" within 1 b/s.
bool MatroskaDTSBitRatesEquivalent(int64_t rate, const Stream& stream);

}  // namespace strev::mediaanalyzer
