// The HDR10+ brightness plot's input: one record per presented frame, and the errors the
// plot package shares with the extractor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "hevc/flavour.h"

namespace strev::hdr10plus {

// A malformed or contradictory HDR10+ payload or frame reference.
inline const Error ErrInvalidMetadata = Error::Sentinel("invalid HDR10+ metadata");
// The library's one invalid-arguments error: bad plot options and every refused option,
// limit or argument of the extractor.
inline const Error& ErrInvalidOptions = hevc::hdr10plus::ErrInvalidOptions;

struct Frame {
  uint32_t AverageRGB = 0;
  std::vector<uint32_t> DistributionValues;  // the percentile values, in message order
  std::vector<uint32_t> MaxSCL;              // red, green, blue
};

struct Metadata {
  std::string Profile;  // "A", "B" or "N/A"
  int64_t SceneCount = 0;
  std::vector<Frame> Frames;  // in presentation order
};

}  // namespace strev::hdr10plus
