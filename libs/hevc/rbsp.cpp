#include "hevc/rbsp.h"

#include <limits>

#include "hevc/errors.h"

namespace strev::hevc {

nalHeader readNALHeader(std::span<const uint8_t> unit) {
  nalHeader h;
  h.forbidden = (unit[0] & 0x80) != 0;
  h.kind = (unit[0] >> 1) & 0x3F;
  h.layer = ((unit[0] & 1u) << 5) | (unit[1] >> 3);
  const unsigned plus1 = unit[1] & 0x07;
  h.temporal = plus1 == 0 ? 0 : plus1 - 1;
  return h;
}

Result<std::vector<uint8_t>> unescape(const Flavour& flavour, std::span<const uint8_t> payload, bool complete,
                                      bool vcl) {
  std::vector<uint8_t> out;
  out.reserve(payload.size());
  int zeros = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    const uint8_t b = payload[i];
    if (zeros == 2 && b == 0x03) {
      if (i + 1 == payload.size()) {
        // A cut prefix, or the cabac_zero_words of a slice, may end right after the byte.
        if (complete && !vcl) return fieldError(flavour, "emulation-prevention", flavour.invalidBitstream);
        return out;
      }
      if (payload[i + 1] > 0x03) return fieldError(flavour, "emulation-prevention", flavour.invalidBitstream);
      zeros = 0;
      continue;
    }
    if (zeros == 2 && b <= 0x02) return fieldError(flavour, "unescaped-RBSP", flavour.invalidBitstream);
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

namespace {

// Reads one SEI type or size code at `i`: 0xFF bytes add up until the first smaller byte.
Result<void> seiValue(const Flavour& flavour, std::span<const uint8_t> rbsp, size_t& i, const char* field,
                      uint64_t& value) {
  value = 0;
  while (true) {
    if (i >= rbsp.size()) return fieldError(flavour, field, flavour.incomplete);
    const uint8_t b = rbsp[i++];
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - b) {
      return fieldError(flavour, field, flavour.invalidBitstream);
    }
    value += b;
    if (b != 0xFF) return Ok();
  }
}

}  // namespace

Result<void> validateSEI(const Flavour& flavour, std::span<const uint8_t> rbsp) {
  size_t i = 0;
  while (true) {
    if (i >= rbsp.size()) return fieldError(flavour, "SEI-trailing-bits", flavour.invalidBitstream);
    if (i + 1 == rbsp.size() && rbsp[i] == 0x80) return Ok();
    uint64_t type = 0;
    uint64_t size = 0;
    TRY(seiValue(flavour, rbsp, i, "SEI-type", type));
    TRY(seiValue(flavour, rbsp, i, "SEI-size", size));
    if (size > rbsp.size() - i) return fieldError(flavour, "SEI-extent", flavour.incomplete);
    i += size;
  }
}

}  // namespace strev::hevc
