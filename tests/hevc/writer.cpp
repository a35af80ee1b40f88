#include "hevc/writer.h"

#include <algorithm>
#include <bit>

namespace hevctest {

void BitWriter::u(int n, uint64_t value) {
  for (int i = n - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) out_.push_back(0);
    if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
}

void BitWriter::ue(uint64_t value) {
  const int zeros = static_cast<int>(std::bit_width(value + 1)) - 1;
  u(zeros, 0);
  u(zeros + 1, value + 1);
}

void BitWriter::se(int64_t value) { ue(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value)); }

void BitWriter::stop() {
  u(1, 1);
  while (bits_ % 8 != 0) u(1, 0);
}

void BitWriter::bytes(std::span<const uint8_t> data) {
  for (uint8_t b : data) u(8, b);
}

std::vector<uint8_t> BitWriter::take() const { return out_; }

namespace {

int ceilLog2(uint64_t x) { return x <= 1 ? 0 : static_cast<int>(std::bit_width(x - 1)); }

void profilePart(BitWriter& w, unsigned space, unsigned idc, uint32_t compatibility) {
  w.u(2, space);
  w.u(1, 0);  // tier
  w.u(5, idc);
  w.u(32, compatibility);
  w.u(4, 0b1001);  // progressive, interlaced, non-packed, frame-only
  w.u(43, 0);
  w.u(1, 0);
}

void writePTL(BitWriter& w, const PTL& p, unsigned max) {
  profilePart(w, p.space, p.idc, p.compatibility);
  w.u(8, p.level);
  for (unsigned i = 0; i < max; ++i) {
    const SubLayerPTL sub = i < p.sub.size() ? p.sub[i] : SubLayerPTL{};
    w.flag(sub.profilePresent);
    w.flag(sub.levelPresent);
  }
  if (max > 0) {
    for (unsigned i = max; i < 8; ++i) w.u(2, p.reservedZero2);
  }
  for (unsigned i = 0; i < max; ++i) {
    const SubLayerPTL sub = i < p.sub.size() ? p.sub[i] : SubLayerPTL{};
    if (sub.profilePresent) profilePart(w, 0, sub.idc, sub.compatibility);
    if (sub.levelPresent) w.u(8, sub.level);
  }
}

void writeOrdering(BitWriter& w, const Ordering& o) {
  w.flag(o.present);
  for (size_t i = 0; i < o.bufferMinus1.size(); ++i) {
    w.ue(o.bufferMinus1[i]);
    w.ue(o.reorder[i]);
    w.ue(o.latency[i]);
  }
}

void writeShortSet(BitWriter& w, const ShortSet& set, uint64_t index, uint64_t number) {
  if (index != 0) w.flag(set.predicted);
  if (set.predicted) {
    if (index == number) w.ue(set.deltaIdxMinus1);
    w.flag(set.negativeRps);
    w.ue(set.absDeltaRpsMinus1);
    for (const auto& [used, useDelta] : set.flags) {
      w.flag(used);
      if (!used) w.flag(useDelta);
    }
    return;
  }
  std::vector<std::pair<int, bool>> negatives, positives;
  for (const auto& ref : set.refs) (ref.first < 0 ? negatives : positives).push_back(ref);
  std::sort(negatives.begin(), negatives.end(), [](auto a, auto b) { return a.first > b.first; });
  std::sort(positives.begin(), positives.end(), [](auto a, auto b) { return a.first < b.first; });
  w.ue(set.counts ? set.counts->first : negatives.size());
  w.ue(set.counts ? set.counts->second : positives.size());
  if (set.counts) return;
  int previous = 0;
  for (const auto& [delta, used] : negatives) {
    w.ue(static_cast<uint64_t>(previous - delta - 1));
    w.flag(used);
    previous = delta;
  }
  previous = 0;
  for (const auto& [delta, used] : positives) {
    w.ue(static_cast<uint64_t>(delta - previous - 1));
    w.flag(used);
    previous = delta;
  }
}

void writeScalingList(BitWriter& w, bool zeroCoefficient) {
  for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
    for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      // Size 1, matrix 0 is written explicitly; every other matrix refers to a default.
      const bool explicitList = sizeId == 1 && matrixId == 0;
      w.flag(explicitList);
      if (!explicitList) {
        w.ue(0);
        continue;
      }
      // An 8x8 list of 64 coefficients: 9, 10, 11, ... or 0 at the fourth when asked.
      for (int i = 0; i < 64; ++i) w.se(zeroCoefficient && i == 3 ? -11 : 1);
    }
  }
}

void writeHRD(BitWriter& w, const HRD& h, unsigned max) {
  w.flag(h.nal);
  w.flag(h.vcl);
  if (h.nal || h.vcl) {
    w.flag(h.subPicture);
    if (h.subPicture) w.u(19, 0x1234);
    w.u(8, 0x31);
    if (h.subPicture) w.u(4, 2);
    w.u(15, 0x7FFF);
  }
  for (unsigned i = 0; i <= max; ++i) {
    const bool general = i < h.fixedGeneral.size() ? h.fixedGeneral[i] : true;
    w.flag(general);
    if (!general) w.flag(true);  // fixed_pic_rate_within_cvs_flag
    w.ue(h.elementalMinus1);
    w.ue(h.cpbCountMinus1);
    for (int k = 0; k < (h.nal ? 1 : 0) + (h.vcl ? 1 : 0); ++k) {
      for (uint64_t c = 0; c <= h.cpbCountMinus1; ++c) {
        w.ue(9999);
        w.ue(29999);
        if (h.subPicture) {
          w.ue(29999);
          w.ue(9999);
        }
        w.flag(false);
      }
    }
  }
}

void writeVUI(BitWriter& w, const VUI& v, unsigned layers) {
  w.flag(v.aspect);
  if (v.aspect) {
    w.u(8, v.aspectIdc);
    if (v.aspectIdc == 255) w.u(32, 0x00010001);
  }
  w.flag(false);  // overscan
  w.flag(v.videoSignal);
  if (v.videoSignal) {
    w.u(4, 0b1010);
    w.flag(v.colour);
    if (v.colour) w.u(24, 0x091009);
  }
  w.flag(v.chromaLoc);
  if (v.chromaLoc) {
    w.ue(v.chromaLocTop);
    w.ue(0);
  }
  w.flag(false);  // neutral chroma
  w.flag(v.fieldSeq);
  w.flag(false);  // frame_field_info_present_flag
  w.flag(v.defaultWindow);
  if (v.defaultWindow) {
    w.ue(v.windowLeft);
    w.ue(v.windowRight);
    w.ue(v.windowTop);
    w.ue(v.windowBottom);
  }
  w.flag(v.timing);
  if (v.timing) {
    w.u(32, v.tick);
    w.u(32, v.scale);
    w.flag(v.pocProportional);
    if (v.pocProportional) w.ue(0);
    w.flag(v.hrd.has_value());
    if (v.hrd) writeHRD(w, *v.hrd, layers);
  }
  w.flag(v.restriction);
  if (v.restriction) {
    w.flag(false);
    w.flag(true);
    w.flag(v.restrictedLists);
    w.ue(v.spatial);
    w.ue(v.maxBytesDenom);
    w.ue(v.maxBitsDenom);
    w.ue(v.mvHorizontal);
    w.ue(v.mvVertical);
  }
}

}  // namespace

std::vector<uint8_t> writeVPS(const VPS& v) {
  BitWriter w;
  w.u(4, v.id);
  w.flag(v.baseInternal);
  w.flag(v.baseAvailable);
  w.u(6, v.maxLayersMinus1);
  w.u(3, v.subLayersMinus1);
  w.flag(v.nesting);
  w.u(16, v.reserved);
  writePTL(w, v.ptl, v.subLayersMinus1);
  writeOrdering(w, v.ordering);
  w.u(6, v.maxLayerId);
  w.ue(v.layerSetsMinus1);
  w.flag(v.timing);
  if (v.timing) {
    w.u(32, v.tick);
    w.u(32, v.scale);
    w.flag(v.pocProportional);
    if (v.pocProportional) w.ue(0);
    if (v.cutInsideHRDCount) {
      w.u(2, 0);
      return w.take();
    }
    w.ue(v.hrdCount);
  }
  w.flag(v.extension);
  w.stop();
  return w.take();
}

std::vector<uint8_t> writeSPS(const SPS& s) {
  BitWriter w;
  w.u(4, s.vpsId);
  w.u(3, s.subLayersMinus1);
  w.flag(s.nesting);
  writePTL(w, s.ptl, s.subLayersMinus1);
  w.ue(s.id);
  w.ue(s.chroma);
  if (s.chroma == 3) w.flag(false);
  w.ue(s.width);
  w.ue(s.height);
  w.flag(s.window);
  if (s.window) {
    w.ue(s.left);
    w.ue(s.right);
    w.ue(s.top);
    w.ue(s.bottom);
  }
  w.ue(s.lumaMinus8);
  w.ue(s.chromaMinus8);
  w.ue(s.pocBitsMinus4);
  writeOrdering(w, s.ordering);
  w.ue(s.minCbMinus3);
  w.ue(s.diffCb);
  w.ue(s.minTbMinus2);
  w.ue(s.diffTb);
  w.ue(s.depthInter);
  w.ue(s.depthIntra);
  w.flag(s.scaling);
  if (s.scaling) {
    w.flag(s.scalingData);
    if (s.scalingData) writeScalingList(w, s.scalingZeroCoefficient);
  }
  w.flag(true);  // amp
  w.flag(s.sao);
  w.flag(s.pcm);
  if (s.pcm) {
    w.u(4, s.pcmLumaMinus1);
    w.u(4, s.pcmChromaMinus1);
    w.ue(s.pcmMinMinus3);
    w.ue(s.pcmDiff);
    w.flag(true);
  }
  w.ue(s.shortSets.size());
  for (size_t i = 0; i < s.shortSets.size(); ++i) writeShortSet(w, s.shortSets[i], i, s.shortSets.size());
  w.flag(s.longTerm);
  if (s.longTerm) {
    w.ue(s.longRefs.size());
    for (const auto& [lsb, used] : s.longRefs) {
      w.u(static_cast<int>(s.pocBitsMinus4 + 4), lsb);
      w.flag(used);
    }
  }
  w.flag(s.temporalMVP);
  w.flag(true);  // strong intra smoothing
  w.flag(s.vui.has_value());
  if (s.vui) writeVUI(w, *s.vui, s.subLayersMinus1);
  w.flag(s.extensionBits != 0);
  if (s.extensionBits != 0) w.u(8, s.extensionBits);
  w.stop();
  return w.take();
}

std::vector<uint8_t> writePPS(const PPS& p) {
  BitWriter w;
  w.ue(p.id);
  w.ue(p.spsId);
  w.flag(p.dependent);
  w.flag(p.output);
  w.u(3, p.extra);
  w.flag(false);  // sign data hiding
  w.flag(p.cabac);
  w.ue(p.l0Minus1);
  w.ue(p.l1Minus1);
  w.se(p.initQP);
  w.flag(false);  // constrained intra
  w.flag(false);  // transform skip
  w.flag(p.cuQpDelta);
  if (p.cuQpDelta) w.ue(p.qpDepth);
  w.se(p.cb);
  w.se(p.cr);
  w.flag(p.chromaOffsets);
  w.flag(p.weighted);
  w.flag(p.weightedB);
  w.flag(false);  // transquant bypass
  w.flag(p.tiles);
  w.flag(p.entropySync);
  if (p.tiles) {
    w.ue(p.colsMinus1);
    w.ue(p.rowsMinus1);
    w.flag(p.uniform);
    if (!p.uniform) {
      for (uint64_t v : p.widthsMinus1) w.ue(v);
      for (uint64_t v : p.heightsMinus1) w.ue(v);
    }
    w.flag(true);  // loop filter across tiles
  }
  w.flag(p.loopFilter);
  w.flag(p.deblockControl);
  if (p.deblockControl) {
    w.flag(p.deblockOverride);
    w.flag(p.deblockDisabled);
    if (!p.deblockDisabled) {
      w.se(1);
      w.se(-1);
    }
  }
  w.flag(p.scaling);
  if (p.scaling) writeScalingList(w, false);
  w.flag(p.lists);
  w.ue(p.merge);
  w.flag(p.extension);
  w.flag(p.extensionBits != 0);
  if (p.extensionBits != 0) w.u(8, p.extensionBits);
  w.stop();
  return w.take();
}

std::vector<uint8_t> writeSlice(const Slice& slice, unsigned kind, const PPS& p, const SPS& s,
                                int64_t* headerBytes) {
  BitWriter w;
  const uint64_t ctb = uint64_t{1} << (s.minCbMinus3 + 3 + s.diffCb);
  const uint64_t ctbs = ((s.width + ctb - 1) / ctb) * ((s.height + ctb - 1) / ctb);
  w.flag(slice.first);
  if (kind >= 16 && kind <= 23) w.flag(slice.noPrior);
  w.ue(slice.ppsId);
  if (!slice.first) {
    if (p.dependent) w.flag(slice.dependent);
    w.u(ceilLog2(ctbs), slice.address);
  }
  if (!slice.dependent) {
    w.u(static_cast<int>(p.extra), 0);
    w.ue(slice.type);
    if (p.output) w.flag(slice.output);
    // The short-term set in force, for NumPicTotalCurr.
    ShortSet inForce;
    if (kind != 19 && kind != 20) {
      w.u(static_cast<int>(s.pocBitsMinus4 + 4), slice.lsb);
      w.flag(slice.shortSPS);
      if (slice.shortSPS) {
        w.u(ceilLog2(s.shortSets.size()), slice.shortIndex);
        if (slice.shortIndex < s.shortSets.size()) inForce = s.shortSets[slice.shortIndex];
      } else {
        writeShortSet(w, slice.own, s.shortSets.size(), s.shortSets.size());
        inForce = slice.own;
      }
      if (s.longTerm) {
        if (!s.longRefs.empty()) w.ue(slice.longFromSPS);
        w.ue(slice.longs.size() - slice.longFromSPS);
        for (size_t i = 0; i < slice.longs.size(); ++i) {
          const LongEntry& e = slice.longs[i];
          if (i < slice.longFromSPS) {
            w.u(ceilLog2(s.longRefs.size()), e.index);
          } else {
            w.u(static_cast<int>(s.pocBitsMinus4 + 4), e.lsb);
            w.flag(e.used);
          }
          w.flag(e.msb);
          if (e.msb) w.ue(e.cycle);
        }
      }
      if (s.temporalMVP) w.flag(slice.temporalMVP);
    }
    uint64_t totalCurr = 0;
    for (const auto& ref : inForce.refs) totalCurr += ref.second;
    for (size_t i = 0; i < slice.longs.size(); ++i) {
      totalCurr += i < slice.longFromSPS ? s.longRefs[slice.longs[i].index].second : slice.longs[i].used;
    }
    if (s.sao) {
      w.flag(slice.saoLuma);
      w.flag(slice.saoChroma);
    }
    if (slice.type != 2) {
      const bool isB = slice.type == 0;
      w.flag(slice.override);
      if (slice.override) {
        w.ue(slice.l0Minus1);
        if (isB) w.ue(slice.l1Minus1);
      }
      const uint64_t active[2] = {slice.override ? slice.l0Minus1 + 1 : p.l0Minus1 + 1,
                                  slice.override ? slice.l1Minus1 + 1 : p.l1Minus1 + 1};
      if (p.lists && totalCurr > 1) {
        for (int x = 0; x < (isB ? 2 : 1); ++x) {
          w.flag(slice.modification[x].has_value());
          if (slice.modification[x]) {
            for (uint64_t j = 0; j < active[x]; ++j) w.u(ceilLog2(totalCurr), (*slice.modification[x])[j]);
          }
        }
      }
      if (isB) w.flag(false);  // mvd_l1_zero_flag
      if (p.cabac) w.flag(false);
      if (slice.temporalMVP) {
        if (isB) w.flag(slice.collocatedFromL0);
        const uint64_t list = isB && !slice.collocatedFromL0 ? 1 : 0;
        if (active[list] > 1) w.ue(slice.collocatedIndex);
      }
      if ((p.weighted && !isB) || (p.weightedB && isB)) {
        const Weights& wt = *slice.weights;
        w.ue(wt.lumaDenom);
        w.se(wt.chromaDelta);
        for (int x = 0; x < (isB ? 2 : 1); ++x) {
          for (uint64_t i = 0; i < active[x]; ++i) w.flag(wt.luma[x][i]);
          for (uint64_t i = 0; i < active[x]; ++i) w.flag(wt.chroma[x][i]);
          for (uint64_t i = 0; i < active[x]; ++i) {
            if (wt.luma[x][i]) {
              w.se(3);
              w.se(-2);
            }
            if (wt.chroma[x][i]) {
              for (int c = 0; c < 2; ++c) {
                w.se(-1);
                w.se(100);
              }
            }
          }
        }
      }
      w.ue(slice.fiveMinusMerge);
    }
    w.se(slice.qpDelta);
    if (p.chromaOffsets) {
      w.se(slice.cbOffset);
      w.se(slice.crOffset);
    }
    bool disabled = p.deblockDisabled;
    if (p.deblockOverride) {
      w.flag(slice.deblockOverride);
      if (slice.deblockOverride) {
        w.flag(slice.deblockDisabled);
        disabled = slice.deblockDisabled;
        if (!disabled) {
          w.se(2);
          w.se(-2);
        }
      }
    }
    if (p.loopFilter && ((s.sao && (slice.saoLuma || slice.saoChroma)) || !disabled)) w.flag(slice.loopAcross);
  }
  if (p.tiles || p.entropySync) {
    w.ue(slice.entryPoints.size());
    if (!slice.entryPoints.empty()) {
      w.ue(slice.offsetLenMinus1);
      for (uint64_t v : slice.entryPoints) w.u(static_cast<int>(slice.offsetLenMinus1 + 1), v);
    }
  }
  if (p.extension) {
    w.ue(slice.extensionBytes.size());
    w.bytes(slice.extensionBytes);
  }
  w.stop();
  if (headerBytes != nullptr) *headerBytes = w.bits() / 8;
  w.bytes(slice.data);
  return w.take();
}

std::vector<uint8_t> escape(std::span<const uint8_t> rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros == 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> nalUnit(unsigned kind, std::span<const uint8_t> rbsp, unsigned temporal, unsigned layer) {
  std::vector<uint8_t> out{static_cast<uint8_t>((kind << 1) | (layer >> 5)),
                           static_cast<uint8_t>(((layer & 0x1F) << 3) | (temporal + 1))};
  const auto body = escape(rbsp);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& unit : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

std::vector<uint8_t> lengthPrefixed(const std::vector<std::vector<uint8_t>>& units, int lengthSize) {
  std::vector<uint8_t> out;
  for (const auto& unit : units) {
    for (int i = lengthSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(unit.size() >> (8 * i)));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

}  // namespace hevctest
