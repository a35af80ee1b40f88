// video_parameter_set_rbsp and seq_parameter_set_rbsp.
#include <algorithm>

#include "hevc/errors.h"
#include "hevc/parameter_sets.h"

namespace strev::hevc {

namespace {

// The sub-layer ordering information shared by the VPS and the SPS.
void subLayerOrdering(bitReader& r, unsigned layers, std::array<uint64_t, kSubLayers>& buffer,
                      std::array<uint64_t, kSubLayers>& reorder, std::array<uint64_t, kSubLayers>& latency) {
  const unsigned first = r.flag() ? 0 : layers;
  for (unsigned i = first; i <= layers; ++i) {
    buffer[i] = r.boundedUE(15) + 1;
    reorder[i] = r.boundedUE(15);
    latency[i] = r.ue();
    r.invalid(reorder[i] >= buffer[i]);
    if (i > first) r.invalid(buffer[i] < buffer[i - 1] || reorder[i] < reorder[i - 1]);
  }
  for (unsigned i = 0; i < first; ++i) {
    buffer[i] = buffer[first];
    reorder[i] = reorder[first];
    latency[i] = latency[first];
  }
}

}  // namespace

Result<videoSet> parseVPS(const Flavour& flavour, std::span<const uint8_t> rbsp) {
  videoSet v;
  bitReader r(flavour, rbsp);
  v.id = r.read(4);
  v.data = rbsp;
  const bool baseInternal = r.flag();
  const bool baseAvailable = r.flag();
  const uint64_t maxLayersMinus1 = r.read(6);
  v.layers = static_cast<unsigned>(r.read(3));
  v.temporalNesting = r.flag();
  TRY(syntaxError(r, "VPS-header"));
  if (!baseInternal || !baseAvailable || maxLayersMinus1 != 0) {
    return fieldError(flavour, "multilayer-VPS", flavour.unsupported);
  }
  if (v.layers > 6 || (v.layers == 0 && !v.temporalNesting)) {
    return fieldError(flavour, "VPS-header", flavour.invalidBitstream);
  }
  const uint64_t reserved = r.read(16);
  // A VPS that ends inside the reserved bits is a truncation like any other.
  TRY(syntaxError(r, "VPS-header"));
  if (reserved != 0xFFFF) return fieldError(flavour, "VPS-header", flavour.invalidBitstream);
  v.profile = TRY(profileTier(r, v.layers));
  subLayerOrdering(r, v.layers, v.buffer, v.reorder, v.latency);
  const uint64_t maxLayerId = r.read(6);
  const uint64_t layerSetsMinus1 = r.ue();
  if (maxLayerId != 0 || layerSetsMinus1 != 0) return fieldError(flavour, "VPS-layer-sets", flavour.unsupported);
  if (r.flag()) {  // vps_timing_info_present_flag
    r.invalid(r.read(32) == 0);
    r.invalid(r.read(32) == 0);
    if (r.flag()) r.ue();  // vps_num_ticks_poc_diff_one_minus1
    if (r.ue() != 0) return fieldError(flavour, "VPS-HRD", flavour.unsupported);
  }
  if (r.flag()) return fieldError(flavour, "VPS-extension", flavour.unsupported);
  r.trailing();
  TRY(syntaxError(r, "VPS"));
  return v;
}

Result<sequence> parseSPS(const Flavour& flavour, std::span<const uint8_t> rbsp) {
  sequence s;
  bitReader r(flavour, rbsp);
  s.vps = r.read(4);
  s.layers = static_cast<unsigned>(r.read(3));
  s.temporalNesting = r.flag();
  if (r.ok() && s.layers == 0 && !s.temporalNesting) {
    return fieldError(flavour, "SPS-temporal-nesting", flavour.invalidBitstream);
  }
  if (s.layers == 7) return fieldError(flavour, "SPS-sublayers", flavour.invalidBitstream);
  s.profile = TRY(profileTier(r, s.layers));

  s.id = r.boundedUE(15);
  const uint64_t chroma = r.boundedUE(3);
  if (chroma == 3) r.skip(1);  // separate_colour_plane_flag
  TRY(syntaxError(r, "chroma-format"));
  if (chroma != 1) return fieldError(flavour, "chroma-format", flavour.unsupported);

  s.width = r.boundedUE(16'777'216);
  s.height = r.boundedUE(16'777'216);
  r.invalid(s.width == 0 || s.height == 0);
  uint64_t croppedWidth = s.width;
  uint64_t croppedHeight = s.height;
  if (r.flag()) {  // conformance window, in chroma units
    const uint64_t left = r.ue();
    const uint64_t right = r.ue();
    const uint64_t top = r.ue();
    const uint64_t bottom = r.ue();
    r.invalid(2 * (left + right) >= s.width || 2 * (top + bottom) >= s.height);
    if (r.ok()) {
      croppedWidth = s.width - 2 * (left + right);
      croppedHeight = s.height - 2 * (top + bottom);
    }
  }
  const uint64_t lumaMinus8 = r.ue();
  const uint64_t chromaMinus8 = r.ue();
  if (r.ok() && (lumaMinus8 > 2 || chromaMinus8 > 2)) return fieldError(flavour, "bit-depth", flavour.unsupported);
  s.qpOffset = 6 * static_cast<int64_t>(lumaMinus8);
  s.eightBit = lumaMinus8 == 0 && chromaMinus8 == 0;
  for (unsigned i = 0; i <= s.layers; ++i) r.invalid(s.profile.main[i] && !s.eightBit);
  s.pocBits = static_cast<unsigned>(r.boundedUE(12)) + 4;
  subLayerOrdering(r, s.layers, s.buffer, s.reorder, s.latency);

  const uint64_t minCbMinus3 = r.boundedUE(3);
  const uint64_t diffCb = r.boundedUE(3);
  s.minCbBits = static_cast<unsigned>(minCbMinus3 + 3);
  s.ctbBits = static_cast<unsigned>(minCbMinus3 + diffCb + 3);
  r.invalid(s.ctbBits < 4 || s.ctbBits > 6);
  if (r.ok()) {
    const uint64_t ctb = uint64_t{1} << s.ctbBits;
    s.widthCTB = (s.width + ctb - 1) / ctb;
    s.heightCTB = (s.height + ctb - 1) / ctb;
    s.ctbs = s.widthCTB * s.heightCTB;
  }
  const uint64_t minTbMinus2 = r.boundedUE(3);
  const uint64_t diffTb = r.boundedUE(3);
  const uint64_t depthInter = r.boundedUE(4);
  const uint64_t depthIntra = r.boundedUE(4);
  const uint64_t minCb = uint64_t{1} << s.minCbBits;
  r.invalid(s.width % minCb != 0 || s.height % minCb != 0);
  r.invalid(minTbMinus2 + 2 >= s.minCbBits);
  r.invalid(minTbMinus2 + diffTb + 2 > std::min(s.ctbBits, 5u));
  r.invalid(minTbMinus2 + 2 + std::max(depthInter, depthIntra) > s.ctbBits);
  TRY(syntaxError(r, "SPS-geometry"));

  const uint64_t pictureSize = s.width * s.height;
  for (unsigned i = 0; i <= s.layers; ++i) {
    const unsigned level = s.profile.level[i];
    if (level == 255) continue;
    const levelLimit limit = limitsForLevel(level);
    if (limit.MaxLumaPs == 0) return fieldError(flavour, "HEVC-level", flavour.unsupported);
    const uint64_t m = limit.MaxLumaPs;
    r.invalid(m < pictureSize || 8 * m < s.width * s.width || 8 * m < s.height * s.height);
    r.invalid(level >= 150 && s.ctbBits == 4);
    r.invalid(s.buffer[i] > limit.maxBuffer(pictureSize));
  }

  s.scaling = r.flag();
  if (s.scaling && r.flag()) scalingList(r);
  r.skip(1);  // amp_enabled_flag
  s.sao = r.flag();
  if (r.flag()) {  // PCM
    const uint64_t pcmLuma = r.read(4) + 1;
    const uint64_t pcmChroma = r.read(4) + 1;
    const uint64_t minPcmMinus3 = r.boundedUE(2);
    const uint64_t diffPcm = r.boundedUE(2);
    r.invalid(pcmLuma > lumaMinus8 + 8 || pcmChroma > chromaMinus8 + 8);
    r.invalid(minPcmMinus3 + 3 < std::min(s.minCbBits, 5u));
    r.invalid(minPcmMinus3 + diffPcm + 3 > std::min(s.ctbBits, 5u));
    r.skip(1);  // pcm_loop_filter_disabled_flag
  }
  s.shortCount = static_cast<int64_t>(r.boundedUE(64));
  for (int64_t i = 0; i < s.shortCount; ++i) {
    s.shortSets[static_cast<size_t>(i)] = shortRPS(r, i, s.shortCount, s.shortSets);
    r.invalid(static_cast<uint64_t>(s.shortSets[static_cast<size_t>(i)].count) >= s.buffer[s.layers]);
  }
  s.longTerm = r.flag();
  if (s.longTerm) {
    s.longCount = static_cast<int64_t>(r.boundedUE(32));
    for (int64_t i = 0; i < s.longCount; ++i) {
      longReference& entry = s.longRefs[static_cast<size_t>(i)];
      entry.lsb = r.read(static_cast<int>(s.pocBits));
      entry.used = r.flag();
    }
  }
  s.temporalMVP = r.flag();
  r.skip(1);  // strong_intra_smoothing_enabled_flag
  if (r.flag()) TRY(vui(r, s, croppedWidth, croppedHeight));
  if (r.flag() && r.read(8) != 0) return fieldError(flavour, "SPS-extension", flavour.unsupported);
  r.trailing();
  TRY(syntaxError(r, "SPS"));
  return s;
}

}  // namespace strev::hevc
