#include "mediaanalyzer/internal/truehd.h"

#include <algorithm>
#include <array>

namespace strev::mediaanalyzer {

namespace {

constexpr std::array<uint8_t, 4> kMajorSync = {0xF8, 0x72, 0x6F, 0xBA};

constexpr const char* kBedPositions[17] = {"L",   "R",   "C",   "LFE", "Ls",  "Rs", "Lrs", "Rrs", "Lvh",
                                           "Rvh", "Lts", "Rts", "Lrh", "Rrh", "Lw", "Rw",  "LFE2"};
constexpr int kBedOrder[17] = {0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 8, 9, 10, 11, 12, 13, 16};

struct AssignmentBit {
  int channels;
  const char* name;
};
constexpr AssignmentBit kAssignment[13] = {{2, "L R"},   {1, "C"},  {1, "LFE"},     {2, "Ls Rs"}, {2, "Tfl Tfr"},
                                           {2, "Lsc Rsc"}, {2, "Lb Rb"}, {1, "Cb"}, {1, "Tc"},     {2, "Lsd Rsd"},
                                           {2, "Lw Rw"}, {1, "Tfc"}, {1, "LFE2"}};

int TrueHDSampleRate(int code) {
  if (code == 15) return 0;
  return ((code & 8) != 0 ? 44100 : 48000) << (code & 7);
}

std::optional<int> ReadCount(AC3BitReader& r) {
  const auto n = r.ReadBits(5);
  if (!n) return std::nullopt;
  if (*n != 31) return static_cast<int>(*n);
  const auto more = r.ReadBits(7);
  if (!more) return std::nullopt;
  return 31 + static_cast<int>(*more);
}

}  // namespace

uint32_t TrueHDStandardBedMaskToNonstandard(uint32_t mask) {
  static const int kSizes[10] = {2, 1, 1, 2, 2, 2, 2, 2, 2, 1};
  uint32_t out = 0;
  int position = 0;
  for (int j = 0; j < 10; ++j) {
    if ((mask & (1u << j)) != 0) {
      for (int k = 0; k < kSizes[j]; ++k) out |= 1u << (position + k);
    }
    position += kSizes[j];
  }
  return out;
}

SpeakerLayout TrueHDBedLayout(uint32_t mask) {
  SpeakerLayout out;
  for (const int position : kBedOrder) {
    if ((mask & (1u << position)) == 0) continue;
    if (!out.layout.empty()) out.layout += ' ';
    out.layout += kBedPositions[position];
    ++out.count;
  }
  return out;
}

bool ParseTrueHDProgramAssignment(AC3BitReader& r, TrueHDInfo& info) {
  const auto objectsOnly = r.ReadBits(1);
  if (!objectsOnly) return false;
  if (*objectsOnly == 1) {
    const auto lfe = r.ReadBits(1);
    if (!lfe) return false;
    if (*lfe == 1) {
      if (info.dynamicObjects > 0) --info.dynamicObjects;
      info.atmosBedChannels = 1;
      info.atmosBedLayout = "LFE";
    }
    return true;
  }
  const auto content = r.ReadBits(4);
  if (!content) return false;
  if ((*content & 1) != 0) {
    if (!r.SkipBits(1)) return false;
    const auto multiple = r.ReadBits(1);
    if (!multiple) return false;
    int beds = 1;
    if (*multiple == 1) {
      const auto v = r.ReadBits(3);
      if (!v) return false;
      beds = static_cast<int>(*v) + 2;
    }
    for (int b = 0; b < beds; ++b) {
      const auto lfeOnly = r.ReadBits(1);
      if (!lfeOnly) return false;
      uint32_t mask = 1u << 3;
      if (*lfeOnly == 0) {
        const auto standard = r.ReadBits(1);
        if (!standard) return false;
        const auto bits = r.ReadBits(*standard == 1 ? 10 : 17);
        if (!bits) return false;
        mask = *standard == 1 ? TrueHDStandardBedMaskToNonstandard(static_cast<uint32_t>(*bits))
                              : static_cast<uint32_t>(*bits);
      }
      SpeakerLayout bed = TrueHDBedLayout(mask);
      info.atmosBedLayout = std::move(bed.layout);
      info.atmosBedChannels = bed.count;
    }
  }
  if ((*content & 2) != 0 && !r.SkipBits(3)) return false;
  if ((*content & 4) != 0) {
    const auto n = ReadCount(r);
    if (!n) return false;
    info.dynamicObjects = *n + 1;
  } else {
    info.dynamicObjects = 0;
  }
  info.hasDynamicObjects = true;
  if ((*content & 8) != 0) {
    const auto k = r.ReadBits(4);
    if (!k) return false;
    if (!r.SkipBits(static_cast<int64_t>(*k))) return false;
    if (*k % 8 != 0 && !r.SkipBits(8 - static_cast<int64_t>(*k % 8))) return false;
  }
  return true;
}

TrueHDParse ParseTrueHDFrame(std::span<const uint8_t> bytes) {
  TrueHDParse out;
  const auto found = std::search(bytes.begin(), bytes.end(), kMajorSync.begin(), kMajorSync.end());
  if (found == bytes.end()) return out;
  const auto sync = bytes.subspan(static_cast<size_t>(found - bytes.begin()));
  if (sync.size() < 28) return out;
  const bool extension = (sync[25] & 1) != 0;
  const size_t m = extension ? 30 + 2 * size_t{static_cast<uint8_t>(sync[26] >> 4)} : 28;
  if (sync.size() < m) return out;
  AC3BitReader r(sync.first(m));
  TrueHDInfo& info = out.info;
  if (r.ReadBits(24) != 0xF8726Fu || r.ReadBits(8) != 0xBAu) return out;
  const auto g = r.ReadBits(4);
  if (!g) return out;
  info.sampleRate = TrueHDSampleRate(static_cast<int>(*g));
  if (!r.SkipBits(4 + 2 + 2 + 5 + 2)) return out;
  const auto assignment = r.ReadBits(13);
  if (!assignment || !r.SkipBits(48)) return out;
  info.channelMap = static_cast<uint16_t>(*assignment);
  if (!r.SkipBits(1)) return out;
  const auto peak = r.ReadBits(15);
  if (!peak) return out;
  if (info.sampleRate > 0) info.maxBitRate = static_cast<int64_t>((*peak * static_cast<uint64_t>(info.sampleRate) + 8) >> 4);
  const auto substreams = r.ReadBits(4);
  if (!substreams || !r.SkipBits(4)) return out;
  const auto substreamInfo = r.ReadBits(8);
  if (!substreamInfo) return out;
  info.samplesPerFrame = 40 << (*g & 7);
  info.atmos = *substreams == 4 && (*substreamInfo & 0x80) != 0;

  if (info.atmos && extension && sync.size() >= 29) {
    AC3BitReader ext(sync.subspan(26, m - 2 - 26));
    std::optional<uint64_t> c;
    if (ext.SkipBits(4 + 11) && (c = ext.ReadBits(5))) {
      info.dynamicObjects = static_cast<int>(*c) + 1;
      info.hasDynamicObjects = true;
      if (!ParseTrueHDProgramAssignment(ext, info)) {
        info.dynamicObjects = 0;
        info.hasDynamicObjects = false;
        info.atmosBedChannels = 0;
        info.atmosBedLayout.clear();
      }
    }
  }
  out.ok = true;
  return out;
}

int TrueHDChannels(uint16_t assignment) {
  int channels = 0;
  for (int bit = 0; bit < 13; ++bit) {
    if ((assignment & (1u << bit)) != 0) channels += kAssignment[bit].channels;
  }
  return channels;
}

std::string TrueHDChannelLayout(uint16_t assignment) {
  std::string out;
  for (int bit = 0; bit < 13; ++bit) {
    if ((assignment & (1u << bit)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += kAssignment[bit].name;
  }
  return out;
}

std::string TrueHDChannelPositions(uint16_t assignment) {
  std::string out;
  const auto add = [&out](const char* group) {
    if (!out.empty()) out += ", ";
    out += group;
  };
  const auto has = [assignment](int bit) { return (assignment & (1u << bit)) != 0; };
  // Bit 0 is the L R pair and bit 1 the centre, as in the layout.
  if (has(0) && has(1)) {
    add("Front: L C R");
  } else if (has(0)) {
    add("Front: L R");
  } else if (has(1)) {
    add("Front: C");
  }
  const std::pair<int, const char*> groups[] = {{3, "Side: L R"}, {7, "Back: C"},   {4, "vh: L R"},  {11, "vh: C"},
                                                {5, "c: L R"},    {6, "Back: L R"}, {8, "s: T"},     {9, "sd: L R"},
                                                {10, "w: L R"},   {2, "LFE"},       {12, "LFE2"}};
  for (const auto& [bit, text] : groups) {
    if (has(bit)) add(text);
  }
  return out;
}

TrueHDAtmosPresentation TrueHDAtmosPresentationInfo(const TrueHDInfo& info) {
  if (!info.atmos) return {};
  return {"16-ch", info.dynamicObjects, info.hasDynamicObjects, info.atmosBedChannels, info.atmosBedLayout,
          info.atmosBedLayout, true};
}

}  // namespace strev::mediaanalyzer
