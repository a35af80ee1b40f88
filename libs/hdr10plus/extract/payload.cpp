#include "hdr10plus/extract/payload.h"

#include <algorithm>

#include "hdr10plus/extract/errors.h"
#include "hevc/bitreader.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr std::array<uint8_t, 9> kNinePercentages{1, 5, 10, 25, 50, 75, 90, 95, 99};
constexpr std::array<uint8_t, 10> kTenPercentages{1, 5, 10, 25, 50, 75, 90, 95, 98, 99};

strev::Error invalid(std::string_view field) { return hevc::fieldError(hdr(), field, ErrInvalidMetadata); }
strev::Error unsupported(std::string_view field) { return hevc::fieldError(hdr(), field, ErrUnsupportedMetadata); }

// A message that ended early: invalid, and still recognisable as the end of the data.
strev::Error ended(std::string_view field, const hevc::bitReader& r) {
  return hevc::fieldError(hdr(), field, hevc::joinCauses(ErrInvalidMetadata, *r.err()));
}

}  // namespace

Result<Payload> DecodeT35(std::span<const uint8_t> message) {
  const size_t compared = std::min<size_t>(6, message.size());
  if (!std::equal(message.begin(), message.begin() + static_cast<ptrdiff_t>(compared), kT35Prefix.begin())) {
    return unsupported("registered-identity");
  }
  if (message.size() < 7) return invalid("registered-identity");

  hevc::bitReader r(hdr(), message.subspan(6));
  Payload p;
  p.ApplicationVersion = static_cast<uint8_t>(r.read(8));
  if (p.ApplicationVersion != 1) return unsupported("application-version");
  p.NumWindows = static_cast<uint8_t>(r.read(2));
  if (!r.ok()) return ended("num-windows", r);
  if (p.NumWindows == 0) return invalid("num-windows");
  if (p.NumWindows > 1) return unsupported("num-windows");
  p.TargetMaximumLuminance = static_cast<uint32_t>(r.read(27));
  p.TargetActualPeakLuminance = r.flag();
  if (p.TargetActualPeakLuminance) return unsupported("target-actual-peak-grid");
  for (uint32_t& v : p.MaxSCL) v = static_cast<uint32_t>(r.read(17));
  p.AverageRGB = static_cast<uint32_t>(r.read(17));
  const uint64_t entries = r.read(4);
  if (!r.ok()) return ended("luminance", r);
  if (entries != 9 && entries != 10) return invalid("distribution-count");
  p.Distributions.resize(entries);
  for (Distribution& d : p.Distributions) {
    d.Index = static_cast<uint8_t>(r.read(7));
    d.Value = static_cast<uint32_t>(r.read(17));
  }
  p.FractionBrightPixels = static_cast<uint16_t>(r.read(10));
  p.MasteringActualPeakLuminance = r.flag();
  if (p.MasteringActualPeakLuminance) return unsupported("mastering-actual-peak-grid");
  p.ToneMapping = r.flag();
  if (p.ToneMapping) {
    Curve c;
    c.KneeX = static_cast<uint16_t>(r.read(12));
    c.KneeY = static_cast<uint16_t>(r.read(12));
    const uint64_t anchors = r.read(4);
    if (anchors > 9) return invalid("anchor-count");
    c.Anchors.resize(anchors);
    for (uint16_t& a : c.Anchors) a = static_cast<uint16_t>(r.read(10));
    p.Curve = std::move(c);
  }
  p.ColorSaturationMapping = r.flag();
  if (p.ColorSaturationMapping) return unsupported("color-saturation-mapping");
  if (!r.ok()) return ended("payload-syntax", r);

  // Exactly the bits up to the next byte boundary may follow, all of them zero.
  const int64_t left = r.bitsLeft();
  if (left >= 8 || r.read(static_cast<int>(left)) != 0) return invalid("payload-padding");
  TRY(p.validate());
  return p;
}

Result<void> Payload::validate() const {
  if (ApplicationVersion != 1 || NumWindows != 1 || TargetActualPeakLuminance || MasteringActualPeakLuminance ||
      ColorSaturationMapping) {
    return invalid("supported-dialect");
  }
  if (TargetMaximumLuminance > 10'000) return invalid("target-maximum-luminance");
  if (std::ranges::any_of(MaxSCL, [](uint32_t v) { return v > 100'000; })) return invalid("max-scl");
  if (AverageRGB > 100'000 || FractionBrightPixels > 1'023) return invalid("luminance");
  if (Distributions.size() != 9 && Distributions.size() != 10) return invalid("distribution-count");
  const std::span<const uint8_t> table =
      Distributions.size() == 9 ? std::span<const uint8_t>(kNinePercentages) : std::span<const uint8_t>(kTenPercentages);
  for (size_t i = 0; i < Distributions.size(); ++i) {
    if (Distributions[i].Index != table[i] || Distributions[i].Value > 100'000) return invalid("distribution");
  }
  if (ToneMapping != Curve.has_value()) return invalid("tone-mapping-curve");
  if (Curve) {
    if (Curve->KneeX > 4'095 || Curve->KneeY > 4'095 || Curve->Anchors.size() > 9) return invalid("curve");
    if (std::ranges::any_of(Curve->Anchors, [](uint16_t a) { return a > 1'023; })) return invalid("curve-anchor");
  }
  return Ok();
}

bool sceneEqual(const Payload& a, const Payload& b) {
  return a.NumWindows == b.NumWindows && a.TargetMaximumLuminance == b.TargetMaximumLuminance && a.MaxSCL == b.MaxSCL &&
         a.AverageRGB == b.AverageRGB && a.Distributions == b.Distributions && a.ToneMapping == b.ToneMapping &&
         a.Curve == b.Curve;
}

bool payloadEqual(const Payload& a, const Payload& b) {
  return sceneEqual(a, b) && a.ApplicationVersion == b.ApplicationVersion &&
         a.FractionBrightPixels == b.FractionBrightPixels && a.TargetActualPeakLuminance == b.TargetActualPeakLuminance &&
         a.MasteringActualPeakLuminance == b.MasteringActualPeakLuminance &&
         a.ColorSaturationMapping == b.ColorSaturationMapping;
}

std::string_view profileOf(const Payload& p) {
  if (!p.ToneMapping && p.TargetMaximumLuminance == 0) return "A";
  if (p.ToneMapping && p.TargetMaximumLuminance != 0 && p.Curve && !p.Curve->Anchors.empty()) return "B";
  return "N/A";
}

}  // namespace strev::hdr10plus::extract
