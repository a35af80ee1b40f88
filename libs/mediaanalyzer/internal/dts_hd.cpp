#include <algorithm>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/crc16_table.h"
#include "mediaanalyzer/internal/dts.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int kExSSSampleRates[16] = {8000,   16000,  32000, 64000, 128000, 22050, 44100,  88200,
                                      176400, 352800, 12000, 24000, 48000,  96000, 192000, 384000};

uint32_t ExSSWord32(std::span<const uint8_t> data, size_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

// The ExSS header fields after the sync word and the user-defined byte; nullopt-like -1 channels
// when a read fails before the asset's sampling fields.
DTSExSSMeta ReadExSSHeader(BitReader& r, int64_t substreamIndex, bool wide) {
  const auto ok = [](int64_t v) { return v != kBitsPastEnd; };
  const int frameSizeBits = wide ? 20 : 16;
  if (!ok(r.ReadBitsValue(frameSizeBits))) return {};
  if (r.ReadBitsValue(1) != 1) return {};  // static fields present
  if (!ok(r.ReadBitsValue(2)) || !ok(r.ReadBitsValue(3))) return {};
  const int64_t timeStamp = r.ReadBitsValue(1);
  if (!ok(timeStamp)) return {};
  if (timeStamp == 1 && !ok(r.ReadBitsValue(36))) return {};
  const int64_t presentations = r.ReadBitsValue(3);
  const int64_t assets = r.ReadBitsValue(3);
  if (!ok(presentations) || !ok(assets)) return {};
  std::vector<int64_t> masks;
  for (int64_t p = 0; p <= presentations; ++p) {
    const int64_t mask = r.ReadBitsValue(static_cast<int>(substreamIndex + 1));
    if (!ok(mask)) return {};
    masks.push_back(mask);
  }
  for (const int64_t mask : masks) {
    if ((mask & 1) != 0 && !ok(r.ReadBitsValue(static_cast<int>((substreamIndex + 2) / 2 * 8)))) return {};
  }
  const int64_t mix = r.ReadBitsValue(1);
  if (!ok(mix)) return {};
  if (mix == 1) {
    r.Skip(2);
    const int64_t m = r.ReadBitsValue(2);
    const int64_t k = r.ReadBitsValue(2);
    if (!ok(m) || !ok(k)) return {};
    for (int64_t i = 0; i <= k; ++i) {
      if (!ok(r.ReadBitsValue(static_cast<int>(4 * m + 4)))) return {};
    }
  }
  for (int64_t a = 0; a <= assets; ++a) {
    if (!ok(r.ReadBitsValue(frameSizeBits))) return {};
  }
  if (!ok(r.ReadBitsValue(9)) || !ok(r.ReadBitsValue(3))) return {};
  const int64_t assetType = r.ReadBitsValue(1);
  if (!ok(assetType) || (assetType == 1 && !ok(r.ReadBitsValue(4)))) return {};
  const int64_t language = r.ReadBitsValue(1);
  if (!ok(language) || (language == 1 && !ok(r.ReadBitsValue(24)))) return {};
  const int64_t infoText = r.ReadBitsValue(1);
  if (!ok(infoText)) return {};
  if (infoText == 1) {
    const int64_t n = r.ReadBitsValue(10);
    if (!ok(n)) return {};
    for (int64_t i = 0; i <= n; ++i) {
      if (!ok(r.ReadBitsValue(8))) return {};
    }
  }
  const int64_t depth = r.ReadBitsValue(5);
  const int64_t rate = r.ReadBitsValue(4);
  const int64_t channels = r.ReadBitsValue(8);
  if (!ok(depth) || !ok(rate) || !ok(channels)) return {};
  DTSExSSMeta meta{static_cast<int>(channels + 1), 0, static_cast<int>(depth + 1), kExSSSampleRates[rate], true};
  if (r.ReadBitsValue(1) != 1) return meta;  // no one-to-one speaker mapping
  if (meta.channels > 2) r.Skip(1);
  if (meta.channels > 6) r.Skip(1);
  if (r.ReadBitsValue(1) != 1) return meta;
  const int64_t e = r.ReadBitsValue(2);
  if (!ok(e)) return meta;
  const int64_t mask = r.ReadBitsValue(static_cast<int>(4 * e + 4));
  if (ok(mask)) meta.speakerMask = static_cast<uint16_t>(mask);
  return meta;
}

}  // namespace

uint16_t DTSCRCCCITTCompute(std::span<const uint8_t> data) {
  const auto& table = CRC16Table();
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : data) {
    const uint16_t entry = table[((crc >> 8) ^ byte) & 0xFF];
    crc = static_cast<uint16_t>((crc << 8) ^ static_cast<uint16_t>((entry >> 8) | (entry << 8)));
  }
  return crc;
}

DTSXLLBitDepth ParseDTSHDXLLBitDepth(std::span<const uint8_t> data) {
  int best = 0;
  for (size_t i = 0; i + 8 <= data.size(); ++i) {
    if (ExSSWord32(data, i) != 0x41A29547) continue;
    const size_t end = std::min(data.size(), i + 4100);
    for (size_t j = i + 4; j + 2 <= end; ++j) {
      const int s = ((data[j] << 8) | data[j + 1]) >> 6;
      if (s < 4 || s > 256 || j + static_cast<size_t>(s) + 1 > data.size()) continue;
      const auto header = data.subspan(j, static_cast<size_t>(s) + 1);
      if (DTSCRCCCITTCompute(header) != 0) continue;
      BitReader r(header);
      if (r.ReadBitsValue(10) != s) continue;
      const int64_t c = r.ReadBitsValue(4);
      if (c == kBitsPastEnd || r.ReadBitsValue(static_cast<int>(c + 1)) == kBitsPastEnd) continue;
      const int64_t depth = r.ReadBitsValue(5);
      if (depth == kBitsPastEnd) continue;
      best = std::max(best, static_cast<int>(depth + 1));
    }
  }
  return {best, best > 0};
}

DTSExSSMeta ParseDTSHDExSSMeta(std::span<const uint8_t> data) {
  for (size_t j = 0; j + 6 <= data.size(); ++j) {
    if (ExSSWord32(data, j) != 0x64582025) continue;
    BitReader r(data.subspan(j + 5));
    const int64_t index = r.ReadBitsValue(2);
    const int64_t wide = r.ReadBitsValue(1);
    const int64_t h = wide == kBitsPastEnd ? kBitsPastEnd : r.ReadBitsValue(wide == 1 ? 12 : 8);
    if (index == kBitsPastEnd || h == kBitsPastEnd || h < 4) return {};
    const size_t headerEnd = j + static_cast<size_t>(h) + 1;
    if (headerEnd <= j + 5 || headerEnd > data.size()) continue;
    if (DTSCRCCCITTCompute(data.subspan(j + 5, static_cast<size_t>(h) - 4)) != 0) continue;
    return ReadExSSHeader(r, index, wide == 1);
  }
  return {};
}

std::string DTSHDSpeakerActivityMask(uint16_t mask) {
  const auto has = [mask](uint16_t bit) { return (mask & bit) != 0; };
  std::string out;
  if (has(0x1) && has(0x2)) {
    out = "Front: L C R";
  } else if (has(0x1)) {
    out = "Front: C";
  } else if (has(0x2)) {
    out = "Front: L R";
  }
  if (has(0x4)) out += ", Side: L R";
  if (has(0x10)) out += ", Back: C";
  if (has(0x20) && has(0x80)) {
    out += ", High: L C R";
  } else {
    if (has(0x20)) out += ", High: L R";
    if (has(0x80)) out += ", High: C";
  }
  if (has(0x800)) out += ", Side: L R";
  if (has(0x40)) out += ", Back: L R";
  if (has(0x100)) out += ", TopCtrSrrd";
  if (has(0x200)) out += ", Ctr: L R";
  if (has(0x400)) out += ", Wide: L R";
  if (has(0x2000)) out += ", HiSide: L R";
  if (has(0x4000) && has(0x8000)) {
    out += ", HiRear: L C R";
  } else {
    if (has(0x4000)) out += ", HiRear: C";
    if (has(0x8000)) out += ", HiRear: L R";
  }
  if (has(0x8)) out += ", LFE";
  if (has(0x1000)) out += ", LFE2";
  return out;
}

std::string DTSHDSpeakerActivityMaskChannelLayout(uint16_t mask) {
  static const char* const kNames[16] = {"C",  "L R",     "Ls Rs", "LFE",   "Cs",   "Lh Rh",   "Lsr Rsr", "Ch",
                                         "Oh", "Lc Rc",   "Lw Rw", "Lss Rss", "LFE2", "Lhs Rhs", "Chr",   "Lhr"};
  if (mask == 1) return "M";
  std::string out;
  for (int bit = 0; bit < 16; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += kNames[bit];
  }
  return out;
}

PCMM2TSHeader ParsePCMM2TSHeader(std::span<const uint8_t> payload) {
  static const int kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  static const int kDepths[4] = {0, 16, 20, 24};
  if (payload.size() < 4) return {};
  const int v = (payload[2] << 8) | payload[3];
  const int code = v >> 12;
  const int rateCode = (v >> 8) & 0xF;
  const int sampleRate = rateCode == 1 ? 48000 : rateCode == 4 ? 96000 : rateCode == 5 ? 192000 : 0;
  const int channels = kChannels[code];
  const int depth = kDepths[(v >> 6) & 3];
  if (channels == 0 || sampleRate == 0 || depth == 0) return {};
  return {channels, sampleRate, depth, static_cast<uint8_t>(code), true};
}

std::string PCMVOBChannelPositions(uint8_t code) {
  static const char* const kTexts[12] = {"",
                                         "Front: C",
                                         "",
                                         "Front: L R",
                                         "Front: L C R",
                                         "Front: L R, LFE",
                                         "Front: L C R, LFE",
                                         "Front: L R, Side: L R",
                                         "Front: L C R, Side: L R",
                                         "Front: L C R, Side: L R, LFE",
                                         "Front: L C R, Side: L R, Back: L R",
                                         "Front: L C R, Side: L R, Back: L R, LFE"};
  return code < 12 ? kTexts[code] : "";
}

std::string PCMVOBChannelLayout(uint8_t code) {
  static const char* const kTexts[12] = {"",          "M",           "",          "L R",           "L R C",
                                         "L R LFE",   "L C R LFE",   "L R Ls Rs", "L R C Ls Rs",   "L R C Ls Rs LFE",
                                         "L R C Ls Rs Lrs Rrs", "L R C Ls Rs Lrs Rrs LFE"};
  return code < 12 ? kTexts[code] : "";
}

}  // namespace strev::mediaanalyzer
