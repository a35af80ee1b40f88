// The SEI messages of one SEI NAL unit, walked for their HDR10+ payload.
#include <algorithm>
#include <limits>

#include "hdr10plus/extract/errors.h"
#include "hdr10plus/extract/payload.h"

namespace strev::hdr10plus::extract {

namespace {

// One SEI type or size code at `i`: 0xFF bytes add up until the first smaller byte.
Result<uint64_t> seiCode(std::span<const uint8_t> rbsp, size_t& i, std::string_view field) {
  uint64_t value = 0;
  while (true) {
    if (i >= rbsp.size()) return hevc::fieldError(hdr(), field, hevc::joinCauses(ErrInvalidBitstream, ErrIncompleteExtraction));
    const uint8_t b = rbsp[i++];
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - b) {
      return hevc::fieldError(hdr(), "SEI-extent", ErrInvalidBitstream);
    }
    value += b;
    if (b != 0xFF) return value;
  }
}

// Whether the message's leading bytes, as far as it has them, are those of HDR10+.
bool matchesT35(std::span<const uint8_t> message) {
  const size_t n = std::min<size_t>(message.size(), kT35Prefix.size());
  return std::equal(message.begin(), message.begin() + static_cast<ptrdiff_t>(n), kT35Prefix.begin());
}

}  // namespace

Result<std::shared_ptr<const Payload>> decodeSEI(std::span<const uint8_t> rbsp, bool suffix) {
  std::shared_ptr<const Payload> found;
  size_t i = 0;
  while (true) {
    if (i >= rbsp.size()) return hevc::fieldError(hdr(), "SEI-trailing-bits", ErrInvalidBitstream);
    if (i + 1 == rbsp.size() && rbsp[i] == 0x80) return found;
    const uint64_t type = TRY(seiCode(rbsp, i, "SEI-header"));
    const uint64_t size = TRY(seiCode(rbsp, i, "SEI-header"));
    if (size > rbsp.size() - i) {
      return hevc::fieldError(hdr(), "SEI-payload", hevc::joinCauses(ErrInvalidBitstream, ErrIncompleteExtraction));
    }
    const std::span<const uint8_t> message = rbsp.subspan(i, size);
    i += size;
    if (type != 4 || !matchesT35(message)) continue;
    auto decoded = std::make_shared<const Payload>(TRY(DecodeT35(message)));
    if (suffix) return hevc::fieldError(hdr(), "HDR10+-suffix-placement", ErrUnsupportedInput);
    if (found && !payloadEqual(*found, *decoded)) {
      return hevc::fieldError(hdr(), "conflicting-AU-metadata", ErrInvalidMetadata);
    }
    found = std::move(decoded);
  }
}

}  // namespace strev::hdr10plus::extract
