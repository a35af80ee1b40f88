// The check that a PES packet header (ISO/IEC 13818-1) is well formed, belongs to an
// unscrambled video stream, and holds nothing in its optional fields that the extractors
// cannot follow. Both extractors run it, with their own sentinels, before they trust a
// packet's timing.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

// `header` runs from the packet start code prefix through the last header byte (the 9
// fixed bytes plus PES_header_data_length bytes), without payload. The failure words are
// "PES-fixed-header", "PES-stream-ID/scrambling", "PES-timestamp", "PES-declared-length",
// then those of validatePESOptional. The record carries only Field and Err.
Result<void> validatePESHeader(const Flavour& flavour, std::span<const uint8_t> header);

// The optional fields and stuffing of the same header bytes (read from byte 9 on):
// "DSM-trick-mode", "MPEG1-pack-header", "pack-system-header" (unsupported), and
// "PES-pack-header", "PES-extension2", "PES-optional-header" (as syntaxError builds them).
Result<void> validatePESOptional(const Flavour& flavour, std::span<const uint8_t> header);

}  // namespace strev::hevc
