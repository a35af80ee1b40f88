// From stored NAL unit bytes to the RBSP the parsers read, and the SEI message layout check.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

// The two-byte NAL unit header.
struct nalHeader {
  bool forbidden = false;
  unsigned kind = 0;      // nal_unit_type
  unsigned layer = 0;     // nuh_layer_id
  unsigned temporal = 0;  // TemporalId = nuh_temporal_id_plus1 - 1 (0 when the plus-one value is 0)
};
// Reads the header from the first two bytes (which must exist).
nalHeader readNALHeader(std::span<const uint8_t> unit);

// Removes the emulation-prevention bytes from a payload (the bytes after the two-byte
// header). `complete` says the bytes are the whole unit, `vcl` that the unit is a slice
// segment: only a complete non-VCL payload may not end with 00 00 03. Fails with
// "emulation-prevention" or "unescaped-RBSP" (invalid bitstream).
Result<std::vector<uint8_t>> unescape(const Flavour& flavour, std::span<const uint8_t> payload, bool complete,
                                      bool vcl);

// Checks the message layout of an SEI RBSP: each message's type and size codes, payloads
// that fit, and a lone 0x80 after the last message. Fails with "SEI-type", "SEI-size"
// (incomplete when the code runs out, invalid when it overflows), "SEI-extent" (a payload
// beyond the data: incomplete) or "SEI-trailing-bits" (invalid).
Result<void> validateSEI(const Flavour& flavour, std::span<const uint8_t> rbsp);

}  // namespace strev::hevc
