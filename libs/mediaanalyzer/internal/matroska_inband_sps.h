// Parameter sets the encoder repeated inside a Matroska track's frames, applied over what the
// codec private data said: the H.264 scan type, HRD facts and field-rate correction, and the HEVC
// profile, level, tier, chroma position and colour description the header left open.
#pragma once

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// `mismatch`: the header SPS had a scan type and its MBAFF differs from the in-band one. An MBAFF
// stream with that mismatch or a variable frame rate loses its duration, frame count and frame
// rate (the container counted fields) and becomes VFR with the SPS rate as the original.
void ApplyMatroskaInBandH264SPS(Stream* stream, bool mismatch, const H264SPSInfo& sps);

// The HEVC SPS facts (the header's, replaced by the last in-band one).
void ApplyMatroskaInBandHEVCSPS(Stream* stream, const H264SPSInfo& sps);

}  // namespace strev::mediaanalyzer
