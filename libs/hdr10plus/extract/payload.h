// The HDR10+ dynamic metadata of one SEI message: SMPTE ST 2094-40 application #4 under the
// ITU-T T.35 registration of the United States, in the one dialect this extractor follows
// (application version 1, one processing window, no actual-peak-luminance matrices, no
// colour saturation mapping, 9 or 10 distribution entries at fixed percentages and at most
// 9 Bezier curve anchors).
//
// The field names of Payload, Distribution and Curve are a stored format: the HDR analysis
// service writes each payload into its sidecar files as a JSON object keyed by them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::hdr10plus::extract {

struct Distribution {
  uint8_t Index = 0;   // distribution_maxrgb_percentages (7 bits)
  uint32_t Value = 0;  // distribution_maxrgb_percentiles (17 bits)
  friend bool operator==(const Distribution&, const Distribution&) = default;
};

struct Curve {
  uint16_t KneeX = 0;  // knee_point_x (12 bits)
  uint16_t KneeY = 0;  // knee_point_y (12 bits)
  std::vector<uint16_t> Anchors;  // bezier_curve_anchors (10 bits each)
  friend bool operator==(const Curve&, const Curve&) = default;
};

struct Payload {
  uint8_t ApplicationVersion = 0;
  uint8_t NumWindows = 0;
  uint32_t TargetMaximumLuminance = 0;  // targeted_system_display_maximum_luminance (27 bits)
  bool TargetActualPeakLuminance = false;
  std::array<uint32_t, 3> MaxSCL{};  // red, green, blue (17 bits each)
  uint32_t AverageRGB = 0;           // average_maxrgb (17 bits)
  std::vector<struct Distribution> Distributions;
  uint16_t FractionBrightPixels = 0;  // 10 bits
  bool MasteringActualPeakLuminance = false;
  bool ToneMapping = false;
  std::optional<struct Curve> Curve;  // present exactly when ToneMapping is set
  bool ColorSaturationMapping = false;

  // The dialect and the value ranges, first failure returned ("supported-dialect",
  // "target-maximum-luminance", "max-scl", "luminance", "distribution-count",
  // "distribution", "tone-mapping-curve", "curve", "curve-anchor"; ErrInvalidMetadata).
  Result<void> validate() const;
};

// The T.35 registration of HDR10+: country 0xB5, provider 0x003C, provider-oriented code
// 0x0001, application identifier 4.
inline constexpr std::array<uint8_t, 6> kT35Prefix{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};

// Decodes one T.35 message (country code to the end of the SEI payload), checks that it
// ends on its byte boundary with zero padding, and validates it.
Result<Payload> DecodeT35(std::span<const uint8_t> message);

// The values that make a scene: a change of any of them starts a new one.
bool sceneEqual(const Payload& a, const Payload& b);
// Every decoded field agrees.
bool payloadEqual(const Payload& a, const Payload& b);

// "A" (no tone mapping, target luminance 0), "B" (tone mapping, a non-zero target
// luminance and a curve of at least one anchor) or "N/A".
std::string_view profileOf(const Payload& p);

// The HDR10+ payload an SEI RBSP (after its NAL header) carries, or null. `suffix` is set
// for a suffix SEI unit, where HDR10+ metadata is refused. Two HDR10+ messages of one unit
// must be equal.
Result<std::shared_ptr<const Payload>> decodeSEI(std::span<const uint8_t> rbsp, bool suffix);

}  // namespace strev::hdr10plus::extract
