// Hand-built HEVC sequence parameter sets and configuration records for the parser tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer::testing {

struct HEVCVUIParams {
  std::optional<int> videoFormat;  // video_signal_type_present_flag when set
  bool fullRange = false;
  std::optional<std::array<int, 3>> colour;  // primaries, transfer, matrix
  std::optional<int> chromaLoc;
  std::optional<std::array<uint32_t, 2>> timing;  // num_units_in_tick, time_scale
};

struct HEVCSPSParams {
  int maxSubLayersMinus1 = 0;
  bool subLayerProfilePresent = false;  // for every sub-layer
  int profile = 2;
  bool highTier = false;
  int level = 153;
  int chromaFormat = 1;
  uint32_t width = 1920;
  uint32_t height = 1088;
  std::optional<std::array<int, 4>> window;  // conformance window: left, right, top, bottom
  int bitDepthLumaMinus8 = 2;
  int log2MaxPocLsbMinus4 = 4;
  bool scalingLists = false;
  bool pcm = false;
  // Short-term sets: each either {negative, positive} counts or, for an inter-predicted set,
  // the flags of its entries (used_by_curr_pic_flag, use_delta_flag pairs as read).
  struct RPS {
    bool inter = false;
    int negative = 0;
    int positive = 0;
    std::vector<std::pair<bool, bool>> entries;  // inter only
  };
  std::vector<RPS> rps{{false, 2, 1, {}}};
  std::optional<int> numLongTerm;
  std::optional<HEVCVUIParams> vui;
};

inline Bytes HEVCSPSRBSP(const HEVCSPSParams& p) {
  BitWriter w;
  w.Bits(0, 4).Bits(p.maxSubLayersMinus1, 3).Bit(1);
  // profile_tier_level
  w.Bits(0, 2).Flag(p.highTier).Bits(p.profile, 5).Bits(0x60000000u, 32).Bits(0x900000000000ull, 48).Byte(p.level);
  for (int i = 0; i < p.maxSubLayersMinus1; ++i) w.Flag(p.subLayerProfilePresent).Bit(1);
  if (p.maxSubLayersMinus1 > 0) {
    for (int i = p.maxSubLayersMinus1; i < 8; ++i) w.Bits(0, 2);
  }
  for (int i = 0; i < p.maxSubLayersMinus1; ++i) {
    if (p.subLayerProfilePresent) w.Bits(0, 44).Bits(0, 44);
    w.Byte(static_cast<uint8_t>(p.level - 3 * (i + 1)));
  }
  w.UE(0).UE(p.chromaFormat);
  if (p.chromaFormat == 3) w.Bit(0);
  w.UE(p.width).UE(p.height).Flag(p.window.has_value());
  if (p.window) w.UE((*p.window)[0]).UE((*p.window)[1]).UE((*p.window)[2]).UE((*p.window)[3]);
  w.UE(p.bitDepthLumaMinus8).UE(p.bitDepthLumaMinus8).UE(p.log2MaxPocLsbMinus4);
  w.Bit(1);
  for (int i = 0; i <= p.maxSubLayersMinus1; ++i) w.UE(4).UE(2).UE(0);
  w.UE(0).UE(3).UE(0).UE(3).UE(1).UE(1);
  w.Flag(p.scalingLists);
  if (p.scalingLists) {
    w.Bit(1);  // sps_scaling_list_data_present_flag
    for (int size_id = 0; size_id < 4; ++size_id) {
      for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
        if (matrix_id == 1) {  // one explicit list per size, the others predicted
          w.Bit(1);
          const int coefs = std::min(64, 1 << (4 + 2 * size_id));
          if (size_id > 1) w.SE(8);
          for (int i = 0; i < coefs; ++i) w.SE(i % 2 ? 1 : -1);
        } else {
          w.Bit(0).UE(0);
        }
      }
    }
  }
  w.Bit(0).Bit(1).Flag(p.pcm);
  if (p.pcm) w.Bits(7, 4).Bits(7, 4).UE(0).UE(1).Bit(0);
  w.UE(p.rps.size());
  for (size_t i = 0; i < p.rps.size(); ++i) {
    const auto& set = p.rps[i];
    if (i != 0) w.Flag(set.inter);
    if (set.inter) {
      w.Bit(0).UE(0);
      for (const auto& [used, use_delta] : set.entries) {
        w.Flag(used);
        if (!used) w.Flag(use_delta);
      }
    } else {
      w.UE(set.negative).UE(set.positive);
      for (int k = 0; k < set.negative + set.positive; ++k) w.UE(k).Bit(1);
    }
  }
  w.Flag(p.numLongTerm.has_value());
  if (p.numLongTerm) {
    w.UE(*p.numLongTerm);
    for (int i = 0; i < *p.numLongTerm; ++i) w.Bits(i, p.log2MaxPocLsbMinus4 + 4).Bit(1);
  }
  w.Bit(1).Bit(1).Flag(p.vui.has_value());
  if (p.vui) {
    const HEVCVUIParams& v = *p.vui;
    w.Bit(1).Byte(1);  // aspect ratio 1:1
    w.Bit(0);          // overscan
    w.Flag(v.videoFormat.has_value());
    if (v.videoFormat) {
      w.Bits(*v.videoFormat, 3).Flag(v.fullRange).Flag(v.colour.has_value());
      if (v.colour) w.Byte((*v.colour)[0]).Byte((*v.colour)[1]).Byte((*v.colour)[2]);
    }
    w.Flag(v.chromaLoc.has_value());
    if (v.chromaLoc) w.UE(*v.chromaLoc).UE(*v.chromaLoc);
    w.Bit(0).Bit(0).Bit(0);
    w.Bit(1).UE(0).UE(0).UE(0).UE(0);  // a default display window, not applied
    w.Flag(v.timing.has_value());
    if (v.timing) w.Bits((*v.timing)[0], 32).Bits((*v.timing)[1], 32).Bit(1).UE(0).Bit(0);
    w.Bit(0);  // bitstream_restriction_flag
  }
  w.Bit(0);  // sps_extension_present_flag
  return w.Trailing().Take();
}

inline Bytes HEVCSPSNAL(const HEVCSPSParams& p) { return HEVCNAL(33, HEVCSPSRBSP(p)); }

// An hvcC record: the 23-byte header and one array per NAL unit type given.
inline Bytes HVCC(uint8_t profileByte, uint8_t level, uint8_t chromaByte, uint8_t depthByte,
                  std::initializer_list<std::pair<int, std::vector<Bytes>>> arrays, uint8_t lengthSizeMinusOne = 3) {
  Bytes rec(23, 0);
  rec[0] = 1;
  rec[1] = profileByte;
  rec[12] = level;
  rec[16] = chromaByte;
  rec[17] = depthByte;
  rec[21] = static_cast<uint8_t>(0x0C | lengthSizeMinusOne);
  rec[22] = static_cast<uint8_t>(arrays.size());
  for (const auto& [type, units] : arrays) {
    rec.push_back(static_cast<uint8_t>(0x80 | type));
    rec.push_back(static_cast<uint8_t>(units.size() >> 8));
    rec.push_back(static_cast<uint8_t>(units.size()));
    for (const Bytes& u : units) {
      rec.push_back(static_cast<uint8_t>(u.size() >> 8));
      rec.push_back(static_cast<uint8_t>(u.size()));
      rec.insert(rec.end(), u.begin(), u.end());
    }
  }
  return rec;
}

}  // namespace strev::mediaanalyzer::testing
