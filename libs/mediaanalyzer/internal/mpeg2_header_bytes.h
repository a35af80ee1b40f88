// Byte counts of an MPEG-2 video stream's headers and of its first frames, fed PES payload by
// PES payload.
#pragma once

#include <cstdint>
#include <span>

#include "mediaanalyzer/internal/ps_stream.h"

namespace strev::mediaanalyzer {

// Header bytes by start code; sequence headers and extensions of payloads with a PTS also
// count in videoSeqExtBytes, GOP headers in videoGOPBytes.
void ConsumeMPEG2HeaderBytes(PSStream* stream, std::span<const uint8_t> bytes, bool hasPTS);
// The distances between the first three picture start codes.
void ConsumeMPEG2FrameBytes(PSStream* stream, std::span<const uint8_t> bytes);

}  // namespace strev::mediaanalyzer
