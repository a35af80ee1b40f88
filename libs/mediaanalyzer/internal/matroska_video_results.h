// What the video probes of the cluster scan learned, written into the Matroska video streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

// Runs once per file after the scan; the MPEG-1/2 parsers are finalised in place.
void ApplyMatroskaVideoProbes(std::vector<Stream>& streams, MatroskaVideoProbes& probes);
// Whether the display aspect ratio, else width over height, lies strictly within 0.01 of 2.35.
bool MatroskaAFD8MatchesCinemaGeometry(const Stream& stream);
int64_t MatroskaCarryStereoMode(const Stream& stream);
// An H.264 track whose container frame rate is twice the SPS rate counts fields: it becomes VFR
// with the container rate kept and the SPS rate as the original.
void ApplyMatroskaAVCFieldCadence(Stream* stream, const H264SPSInfo& sps);
// The value for each of `count` Dolby Vision configurations, joined by " / " (itself below 2).
std::string RepeatMatroskaValue(std::string_view value, int count);
// Mastering display, light levels, the HDR format line and lists, Dolby Vision profile 5
// colour, BT.2020 10-bit/HLG and the colour lines, for any probed video codec.
void ApplyMatroskaVideoHDR(Stream& stream, const HEVCHDRInfo& hdr);

}  // namespace strev::mediaanalyzer
