#include "mediaanalyzer/internal/eac3_joc.h"

#include <algorithm>
#include <cstring>

namespace strev::mediaanalyzer {

namespace {

constexpr uint32_t kEMDFSync = 0x5838;

constexpr const char* kBedSpeakers[17] = {"L",   "R",   "C",   "LFE", "Ls",  "Rs", "Lrs", "Rrs", "Lvh",
                                          "Rvh", "Lts", "Rts", "Lrh", "Rrh", "Lw", "Rw",  "LFE2"};
// The wide pair is listed ahead of the height pairs.
constexpr int kBedOutputOrder[17] = {0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 8, 9, 10, 11, 12, 13, 16};

// 2^(value of n bits + 1) - style counts: value + 1, with an escape to 7 more bits at 31.
std::optional<int> ReadObjectCount(AC3BitReader& r) {
  const auto bits = r.ReadBits(5);
  if (!bits) return std::nullopt;
  if (*bits != 31) return static_cast<int>(*bits) + 1;
  const auto more = r.ReadBits(7);
  if (!more) return std::nullopt;
  return 31 + static_cast<int>(*more) + 1;
}

}  // namespace

EAC3Dec3Parse ParseEAC3Dec3Payload(std::span<const uint8_t> payload) {
  EAC3Dec3Parse out;
  if (payload.size() < 2) return out;
  AC3BitReader r(payload);
  if (!r.SkipBits(13)) return out;  // data_rate
  const auto numIndSub = r.ReadBits(3);
  if (!numIndSub) return out;
  for (uint64_t i = 0; i <= *numIndSub; ++i) {
    if (!r.SkipBits(2 + 5 + 1 + 1 + 3 + 3 + 1 + 3)) return out;
    const auto numDepSub = r.ReadBits(4);
    if (!numDepSub) return out;
    if (!r.SkipBits(*numDepSub > 0 ? 9 : 1)) return out;
  }
  out.info.parsed = true;
  if (r.Remaining() < 8) return out;
  r.SkipBits(7);
  if (*r.ReadBits(1) == 0) return out;
  const auto complexity = r.ReadBits(8);
  if (!complexity) return {};
  out.info.hasJOC = true;
  out.info.hasJOCComplex = true;
  out.info.jocComplexity = static_cast<int>(*complexity);
  out.ok = true;
  return out;
}

EAC3Dec3Parse ParseEAC3Dec3(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return {};
  if (bytes.size() >= 8) {
    const uint32_t size = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    if (size >= 8 && size <= bytes.size() && std::memcmp(bytes.data() + 4, "dec3", 4) == 0) {
      return ParseEAC3Dec3Payload(bytes.subspan(8, size - 8));
    }
  }
  return ParseEAC3Dec3Payload(bytes);
}

EAC3EMDFScan ParseEAC3EMDF(std::span<const uint8_t> frame) {
  EAC3EMDFScan out;
  const size_t n = frame.size();
  if (n < 2) return out;
  EAC3JOCInfo summary;
  for (size_t i = 0; i + 1 < n; ++i) {
    const uint32_t window =
        (uint32_t{frame[i]} << 16) | (uint32_t{frame[i + 1]} << 8) | (i + 2 < n ? uint32_t{frame[i + 2]} : 0);
    for (int j = 0; j < 8 && i * 8 + static_cast<size_t>(j) + 16 <= n * 8; ++j) {
      if (((window >> (8 - j)) & 0xFFFF) != kEMDFSync) continue;
      if (!ParseEAC3EMDFAt(frame, static_cast<int64_t>(i * 8) + j, summary)) continue;
      out.found = summary.hasJOC || summary.hasJOCDyn || summary.hasJOCBed || summary.hasJOCComplex ||
                  summary.jocObjects > 0;
      out.summary = std::move(summary);
      return out;
    }
  }
  return out;
}

bool ParseEAC3EMDFAt(std::span<const uint8_t> frame, int64_t bitPosition, EAC3JOCInfo& summary) {
  AC3BitReader r(frame);
  const int64_t total = static_cast<int64_t>(frame.size()) * 8;
  if (total < bitPosition + 16) return false;
  r.SetPosition(bitPosition + 16);
  const auto length = r.ReadBits(16);
  if (!length) return false;
  const int64_t end = r.Position() + static_cast<int64_t>(*length) * 8;
  if (end > total) return false;
  r.SetLimit(end);
  auto version = r.ReadBits(2);
  if (!version) return false;
  uint64_t emdfVersion = *version;
  if (emdfVersion == 3) {
    const auto more = r.ReadVariableBits(2);
    if (!more) return false;
    emdfVersion += *more;
  }
  if (emdfVersion != 0) return false;
  const auto keyID = r.ReadBits(3);
  if (!keyID) return false;
  if (*keyID == 7 && !r.ReadVariableBits(3)) return false;
  while (r.Position() < end) {
    const auto idBits = r.ReadBits(5);
    if (!idBits) return false;
    uint64_t id = *idBits;
    if (id == 31) {
      const auto more = r.ReadVariableBits(5);
      if (!more) return false;
      id += *more;
    }
    if (id == 0) return true;
    if (!ParseEMDFPayloadConfig(r)) return false;
    const auto size = r.ReadVariableBits(8);
    if (!size || *size > static_cast<uint64_t>(end - r.Position()) / 8) return false;
    const int64_t payloadEnd = r.Position() + static_cast<int64_t>(*size) * 8;
    AC3BitReader payload(frame, payloadEnd);
    payload.SetPosition(r.Position());
    bool parsed = false;
    if (id == 11) parsed = ParseEAC3ObjectAudioMetadata(payload, summary);
    if (id == 14) parsed = ParseEAC3JOCHeader(payload, summary);
    if (parsed) summary.hasJOC = true;
    r.SetPosition(payloadEnd);
  }
  return true;
}

bool ParseEMDFPayloadConfig(AC3BitReader& r) {
  const auto smploffste = r.ReadBits(1);
  if (!smploffste) return false;
  if (*smploffste == 1 && !r.SkipBits(12)) return false;
  const auto duratione = r.ReadBits(1);
  if (!duratione) return false;
  if (*duratione == 1 && !r.ReadVariableBits(11)) return false;
  const auto groupide = r.ReadBits(1);
  if (!groupide) return false;
  if (*groupide == 1 && !r.ReadVariableBits(2)) return false;
  const auto codecdatae = r.ReadBits(1);
  if (!codecdatae || *codecdatae == 1) return false;
  const auto discard = r.ReadBits(1);
  if (!discard) return false;
  if (*discard == 1) return true;
  uint64_t frameAligned = 0;
  if (*smploffste == 0) {
    const auto aligned = r.ReadBits(1);
    if (!aligned) return false;
    frameAligned = *aligned;
    if (frameAligned == 1 && !r.SkipBits(2)) return false;
  }
  if ((*smploffste == 1 || frameAligned == 1) && !r.SkipBits(7)) return false;
  return true;
}

bool ParseEAC3ObjectAudioMetadata(AC3BitReader& r, EAC3JOCInfo& summary) {
  const auto version = r.ReadBits(2);
  if (!version) return false;
  if (*version == 3 && !r.SkipBits(3)) return false;
  const auto objects = ReadObjectCount(r);
  if (!objects) return false;
  const EAC3ProgramAssignment program = ParseEAC3ProgramAssignment(r, *objects);
  if (program.ok) {
    summary.jocDynObjects = program.dynamicObjects;
    summary.hasJOCDyn = true;
  }
  if (program.bedFound) {
    SpeakerLayout bed = AC3NonstdBedChannelAssignmentMaskLayout(program.bedMask);
    if (!bed.layout.empty()) {
      summary.jocBedLayout = std::move(bed.layout);
      summary.jocBedCount = bed.count;
      summary.hasJOCBed = true;
    }
  }
  return true;
}

EAC3ProgramAssignment ParseEAC3ProgramAssignment(AC3BitReader& r, int objectCount) {
  const auto dynOnly = r.ReadBits(1);
  if (!dynOnly) return {};
  if (*dynOnly == 1) {
    const auto lfe = r.ReadBits(1);
    if (!lfe) return {};
    if (*lfe == 1) return {true, objectCount > 0 ? objectCount - 1 : objectCount, true, 8};
    return {true, objectCount, false, 0};
  }
  const auto content = r.ReadBits(4);
  if (!content) return {};
  EAC3ProgramAssignment out;
  if ((*content & 1) != 0) {
    if (!r.SkipBits(1)) return {};  // b_bed_object_chan_distribute
    const auto multiple = r.ReadBits(1);
    if (!multiple) return {};
    int instances = 1;
    if (*multiple == 1) {
      const auto count = r.ReadBits(3);
      if (!count) return {};
      instances = static_cast<int>(*count) + 2;
    }
    for (int i = 0; i < instances; ++i) {
      const auto lfeOnly = r.ReadBits(1);
      if (!lfeOnly) return {};
      if (*lfeOnly == 1) continue;
      const auto standard = r.ReadBits(1);
      if (!standard) return {};
      const auto mask = r.ReadBits(*standard == 1 ? 10 : 17);
      if (!mask) return {};
      out.bedMask = *standard == 1 ? AC3BedChannelAssignmentMaskToNonstd(static_cast<uint32_t>(*mask))
                                   : static_cast<uint32_t>(*mask);
      out.bedFound = true;
    }
  }
  if ((*content & 2) != 0 && !r.SkipBits(3)) return {};
  if ((*content & 4) != 0) {
    const auto objects = ReadObjectCount(r);
    if (!objects) return {};
    out.dynamicObjects = *objects;
  }
  if ((*content & 8) != 0) {
    const auto reserved = r.ReadBits(4);
    if (!reserved) return {};
    const int64_t bits = static_cast<int64_t>(*reserved);
    if (!r.SkipBits(bits) || !r.SkipBits(8 - bits % 8)) return {};
  }
  out.ok = true;
  return out;
}

bool ParseEAC3JOCHeader(AC3BitReader& r, EAC3JOCInfo& summary) {
  if (!r.SkipBits(3)) return false;  // joc_dmx_config_idx
  const auto objects = r.ReadBits(6);
  if (!objects) return false;
  summary.jocObjects = static_cast<int>(*objects) + 1;
  return r.SkipBits(3);  // joc_ext_config_idx
}

uint32_t AC3BedChannelAssignmentMaskToNonstd(uint32_t mask) {
  static const int kWidths[10] = {2, 1, 1, 2, 2, 2, 2, 2, 2, 1};
  uint32_t out = 0;
  int bit = 0;
  for (int k = 0; k < 10; ++k) {
    if ((mask & (1u << k)) != 0) {
      for (int w = 0; w < kWidths[k]; ++w) out |= 1u << (bit + w);
    }
    bit += kWidths[k];
  }
  return out;
}

SpeakerLayout AC3NonstdBedChannelAssignmentMaskLayout(uint32_t mask) {
  SpeakerLayout out;
  for (const int k : kBedOutputOrder) {
    if ((mask & (1u << k)) == 0) continue;
    if (!out.layout.empty()) out.layout += ' ';
    out.layout += kBedSpeakers[k];
    ++out.count;
  }
  return out;
}

AC3JOCComplexityResult AC3JOCComplexity(const AC3Info& info) {
  if (info.hasJOCComplex) return {info.jocComplexity, true};
  int n = info.jocObjects;
  if (info.hasJOCDyn && info.jocDynObjects > n) n = info.jocDynObjects;
  if (n > 0) return {n + 1, true};
  return {};
}

}  // namespace strev::mediaanalyzer
