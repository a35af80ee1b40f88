#include "hevc/slice.h"

#include <algorithm>
#include <bit>

#include "hevc/errors.h"
#include "hevc/nal_kinds.h"

namespace strev::hevc {

namespace {

// Ceil(Log2(x + 1)): the bits of a fixed-length code for values 0 to x.
int bitLength(uint64_t x) { return static_cast<int>(std::bit_width(x)); }


// True when any sub-layer from `from` up to the SPS's top has a level with limits.
bool anyLevelFrom(const sequence& s, unsigned from) {
  for (unsigned i = from; i <= s.layers; ++i) {
    if (s.profile.level[i] != 255) return true;
  }
  return false;
}

// The long-term part of the header (num_long_term_sps, num_long_term_pics and the entries).
void longTermPart(bitReader& r, const sequence& s, unsigned temporal, sliceHeader& h) {
  const uint64_t fromSPS = s.longCount > 0 ? r.boundedUE(static_cast<uint64_t>(s.longCount)) : 0;
  const uint64_t explicitPics = r.boundedUE(16);
  uint64_t sum = fromSPS + explicitPics;
  if (sum > 16 || static_cast<uint64_t>(h.shortSet.count) + sum >= s.buffer[temporal]) {
    r.invalid(true);
    sum = 0;
  }
  h.longFromSPS = sum == 0 ? 0 : static_cast<int64_t>(fromSPS);
  h.longCount = static_cast<int64_t>(sum);
  const int indexBits = s.longCount > 1 ? bitLength(static_cast<uint64_t>(s.longCount - 1)) : 0;
  uint64_t running = 0;
  for (int64_t i = 0; i < h.longCount; ++i) {
    longReference& entry = h.longRefs[static_cast<size_t>(i)];
    if (i < h.longFromSPS) {
      const uint64_t index = r.read(indexBits);
      if (index < static_cast<uint64_t>(s.longCount)) {
        h.longIndices[static_cast<size_t>(i)] = static_cast<uint8_t>(index);
        entry.lsb = s.longRefs[static_cast<size_t>(index)].lsb;
        entry.used = s.longRefs[static_cast<size_t>(index)].used;
      } else {
        r.invalid(true);
      }
    } else {
      entry.lsb = r.read(static_cast<int>(s.pocBits));
      entry.used = r.flag();
    }
    if (i == 0 || i == h.longFromSPS) running = 0;
    entry.msb = r.flag();
    if (entry.msb) {
      running += r.boundedUE(uint64_t{1} << (32 - s.pocBits));
      entry.cycle = running;
    }
  }
}

// The reference picture lists and the collocated picture of a P or B slice.
void referenceLists(bitReader& r, const pictureSet& p, bool isB, uint64_t totalCurr, sliceHeader& h) {
  uint64_t active[2] = {p.refsL0, isB ? p.refsL1 : 0};
  if (r.flag()) {  // num_ref_idx_active_override_flag
    active[0] = r.boundedUE(14) + 1;
    if (isB) active[1] = r.boundedUE(14) + 1;
  }
  r.invalid(totalCurr == 0);
  std::array<std::array<uint64_t, 15>, 2> entry{};
  for (auto& list : entry) {
    for (uint64_t j = 0; j < list.size(); ++j) list[j] = totalCurr == 0 ? 0 : j % totalCurr;
  }
  if (p.lists && totalCurr > 1) {
    const int bits = bitLength(totalCurr - 1);
    for (int x = 0; x < (isB ? 2 : 1); ++x) {
      if (!r.flag()) continue;  // ref_pic_list_modification_flag_lX
      for (uint64_t j = 0; j < active[x]; ++j) {
        entry[x][j] = r.read(bits);
        r.invalid(entry[x][j] >= totalCurr);
      }
    }
  }
  if (r.ok()) {
    // Candidates: list 0 takes the used negative, then positive short-term entries, then
    // the used long-term ones; list 1 the positive ones first.
    std::array<uint8_t, 32> negatives{}, positives{}, longs{};
    size_t nn = 0, np = 0, nl = 0;
    for (int64_t i = 0; i < h.shortSet.count; ++i) {
      const reference& ref = h.shortSet.refs[static_cast<size_t>(i)];
      if (!ref.used) continue;
      (ref.delta < 0 ? negatives[nn++] : positives[np++]) = static_cast<uint8_t>(i);
    }
    for (int64_t k = 0; k < h.longCount; ++k) {
      if (h.longRefs[static_cast<size_t>(k)].used) longs[nl++] = static_cast<uint8_t>(h.shortSet.count + k);
    }
    for (int x = 0; x < 2; ++x) {
      std::array<uint8_t, 32> candidates{};
      size_t n = 0;
      const auto& firstPart = x == 0 ? negatives : positives;
      const auto& secondPart = x == 0 ? positives : negatives;
      for (size_t i = 0; i < (x == 0 ? nn : np); ++i) candidates[n++] = firstPart[i];
      for (size_t i = 0; i < (x == 0 ? np : nn); ++i) candidates[n++] = secondPart[i];
      for (size_t i = 0; i < nl; ++i) candidates[n++] = longs[i];
      h.refCounts[x] = static_cast<uint8_t>(active[x]);
      for (uint64_t j = 0; j < active[x]; ++j) h.refLists[x][j] = candidates[entry[x][j]];
    }
  }
  if (isB) r.skip(1);      // mvd_l1_zero_flag
  if (p.cabac) r.skip(1);  // cabac_init_flag
  if (h.temporalMVP) {
    const int list = isB && !r.flag() ? 1 : 0;  // collocated_from_l0_flag
    const uint64_t index = active[list] > 1 ? r.boundedUE(active[list] - 1) : 0;
    if (r.ok()) {
      h.collocated = h.refLists[list][index];
      h.collocatedKnown = true;
    }
  }
  if ((!isB && p.weighted) || (isB && p.weightedB)) weightedPrediction(r, active[0], active[1], isB);
  r.boundedUE(4);  // five_minus_max_num_merge_cand
}

}  // namespace

tileSpan tileDimension(bitReader& tiles, bool uniform, uint64_t n, uint64_t ctbExtent, uint64_t coordinate,
                       uint64_t lumaExtent, uint64_t ctbSize, uint64_t minimum) {
  tileSpan out;
  uint64_t start = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t extent = 0;
    if (uniform) {
      extent = (i + 1) * ctbExtent / n - i * ctbExtent / n;
    } else if (i + 1 < n) {
      extent = tiles.ue() + 1;
    } else {
      extent = ctbExtent - start;
    }
    if (!tiles.ok() || extent == 0 || extent > ctbExtent - start || ctbSize * extent < minimum) {
      tiles.invalid(true);
      return out;
    }
    if (coordinate >= start && coordinate < start + extent) {
      out.start = start;
      out.extent = extent;
    }
    out.largest = std::max(out.largest, std::min(lumaExtent - ctbSize * start, ctbSize * extent));
    start += extent;
  }
  return out;
}

void weightedPrediction(bitReader& r, uint64_t activeL0, uint64_t activeL1, bool biPredicted) {
  const int64_t denominator = static_cast<int64_t>(r.boundedUE(7));
  r.boundedSE(-denominator, 7 - denominator);  // delta_chroma_log2_weight_denom
  uint64_t flags = 0;
  for (int x = 0; x < (biPredicted ? 2 : 1); ++x) {
    const uint64_t active = std::min<uint64_t>(x == 0 ? activeL0 : activeL1, 15);
    std::array<bool, 15> luma{}, chroma{};
    for (uint64_t i = 0; i < active; ++i) luma[i] = r.flag();
    for (uint64_t i = 0; i < active; ++i) chroma[i] = r.flag();
    for (uint64_t i = 0; i < active; ++i) {
      if (luma[i]) {
        ++flags;
        r.boundedSE(-128, 127);  // delta_luma_weight
        r.boundedSE(-128, 127);  // luma_offset
      }
      if (chroma[i]) {
        flags += 2;
        for (int c = 0; c < 2; ++c) {
          r.boundedSE(-128, 127);  // delta_chroma_weight
          r.boundedSE(-512, 511);  // delta_chroma_offset
        }
      }
    }
  }
  r.invalid(flags > 24);
}

Result<sliceHeader> parseSlice(const Flavour& flavour, std::span<const uint8_t> rbsp, unsigned kind,
                               unsigned temporal, const pictureSet& p, const sequence& s) {
  sliceHeader h;
  bitReader r(flavour, rbsp);
  h.first = r.flag();
  h.output = true;
  h.kind = static_cast<uint8_t>(kind);
  h.temporal = static_cast<uint8_t>(temporal);
  if (temporal > 6 || temporal > s.layers || temporal < p.temporal) {
    return fieldError(flavour, "slice-parameter-temporal-id", flavour.invalidBitstream);
  }
  if (s.temporalNesting && temporal > 0 && !(isTSA(kind) || (kind >= 6 && kind <= 9))) {
    return fieldError(flavour, "slice-temporal-nesting", flavour.invalidBitstream);
  }
  r.invalid(kind >= 2 && kind <= 5 && temporal == 0);
  if (isIRAP(kind)) {
    h.noPrior = r.flag();
    r.invalid(temporal != 0);
  }
  h.pps = r.boundedUE(63);
  r.invalid(h.pps != p.id || s.ctbs == 0);
  if (p.tiles) r.invalid(p.cols > s.widthCTB || p.rows > s.heightCTB);

  r.invalid(p.initQP < -(26 + s.qpOffset));
  r.invalid(p.qpDepth + s.minCbBits > s.ctbBits);
  r.invalid(p.merge + 2 > s.ctbBits);
  r.invalid(p.scaling && !s.scaling);
  r.invalid(p.tiles && p.entropySync);
  if (p.tiles) {
    for (unsigned i = 0; i <= s.layers; ++i) {
      if (s.profile.level[i] == 255) continue;
      const levelLimit limit = limitsForLevel(s.profile.level[i]);
      r.invalid(p.cols > limit.MaxTileCols || p.rows > limit.MaxTileRows);
    }
  }

  if (!h.first) {
    if (p.dependent) h.dependent = r.flag();
    h.address = r.read(bitLength(s.ctbs - 1));
    r.invalid(h.address == 0 || h.address >= s.ctbs);
  }
  const uint64_t ctbSize = uint64_t{1} << s.ctbBits;
  if (p.tiles && r.ok()) {
    bitReader tiles = p.tileDimensions;
    const uint64_t x = h.address % s.widthCTB;
    const uint64_t y = h.address / s.widthCTB;
    const tileSpan column = tileDimension(tiles, p.uniform, p.cols, s.widthCTB, x, s.width, ctbSize, 256);
    const tileSpan row = tileDimension(tiles, p.uniform, p.rows, s.heightCTB, y, s.height, ctbSize, 64);
    TRY(syntaxError(tiles, "tile-geometry"));
    if (s.spatial > 0) r.invalid(4 * s.width * s.height / (s.spatial + 4) < column.largest * row.largest);
    h.address = row.start * s.widthCTB + column.start * row.extent + (y - row.start) * column.extent + (x - column.start);
  }
  if (s.spatial > 0 && p.entropySync) {
    r.invalid(4 * s.width * s.height / (s.spatial + 4) < (s.width + 2 * s.height) * ctbSize);
  }

  if (!h.dependent) {
    r.skip(p.extra);  // slice_reserved_flag
    const uint64_t sliceType = r.boundedUE(2);
    const bool isB = sliceType == 0;
    const bool isP = sliceType == 1;
    r.invalid(kind >= 16 && sliceType != 2);
    if (p.output) h.output = r.flag();
    if (!isIDR(kind)) {
      h.lsb = r.read(static_cast<int>(s.pocBits));
      h.shortSPS = r.flag();
      if (h.shortSPS) {
        const int bits = s.shortCount > 1 ? bitLength(static_cast<uint64_t>(s.shortCount - 1)) : 0;
        const uint64_t index = r.read(bits);
        if (s.shortCount > 0 && index < static_cast<uint64_t>(s.shortCount)) {
          h.shortIndex = static_cast<uint8_t>(index);
          h.shortSet = s.shortSets[index];
        } else {
          r.invalid(true);
        }
      } else {
        h.shortSet = shortRPS(r, s.shortCount, s.shortCount, s.shortSets);
      }
      if (s.longTerm) longTermPart(r, s, temporal, h);
      if (s.temporalMVP) h.temporalMVP = r.flag();
    }
    r.invalid(static_cast<uint64_t>(h.shortSet.count + h.longCount) >= s.buffer[s.layers]);
    uint64_t totalCurr = 0;
    for (int64_t i = 0; i < h.shortSet.count; ++i) totalCurr += h.shortSet.refs[static_cast<size_t>(i)].used;
    for (int64_t k = 0; k < h.longCount; ++k) totalCurr += h.longRefs[static_cast<size_t>(k)].used;
    r.invalid(totalCurr > 8 && anyLevelFrom(s, temporal));

    bool saoLuma = false;
    bool saoChroma = false;
    if (s.sao) {
      saoLuma = r.flag();
      saoChroma = r.flag();
    }
    if (isP || isB) referenceLists(r, p, isB, totalCurr, h);
    const int64_t qpDelta = r.boundedSE(-87, 77);
    const int64_t qp = 26 + p.initQP + qpDelta;
    r.invalid(qp < -s.qpOffset || qp > 51);
    if (p.chromaOffsets) {
      const int64_t cb = r.boundedSE(-12, 12);
      const int64_t cr = r.boundedSE(-12, 12);
      r.invalid(p.cbQP + cb < -12 || p.cbQP + cb > 12 || p.crQP + cr < -12 || p.crQP + cr > 12);
    }
    bool deblockingDisabled = p.deblockDisabled;
    if (p.deblockOverride && r.flag()) {
      deblockingDisabled = r.flag();
      if (!deblockingDisabled) {
        r.boundedSE(-6, 6);  // slice_beta_offset_div2
        r.boundedSE(-6, 6);  // slice_tc_offset_div2
      }
    }
    if (p.loopFilter && (saoLuma || saoChroma || !deblockingDisabled)) r.skip(1);
  }

  if (p.tiles || p.entropySync) {
    const uint64_t maxEntries = p.tiles ? p.cols * p.rows - 1 : s.heightCTB - 1;
    const uint64_t entries = r.boundedUE(maxEntries);
    if (entries > 0) {
      const uint64_t offsetBits = r.boundedUE(31) + 1;
      // Bound the count by the data before multiplying, so a cut prefix reads as truncated.
      if (entries > rbsp.size() * 8 / offsetBits) {
        r.truncated();
      } else {
        r.skip(static_cast<int64_t>(entries * offsetBits));
      }
    }
  }
  if (p.extension) {
    const uint64_t length = r.ue();
    if (length > rbsp.size()) {
      r.truncated();
    } else {
      r.skip(static_cast<int64_t>(length) * 8);
    }
  }
  r.invalid(r.read(1) != 1);  // alignment_bit_equal_to_one
  if (const int64_t rest = (8 - r.pos() % 8) % 8; rest > 0) r.invalid(r.read(static_cast<int>(rest)) != 0);
  h.bytes = r.pos() / 8;
  TRY(syntaxError(r, "slice-header"));
  return h;
}

}  // namespace strev::hevc
