#include "mediaanalyzer/internal/hevc_sei.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/hevc_x265.h"

namespace strev::mediaanalyzer {

void ParseHEVCNAL(std::span<const uint8_t> nal, HEVCHDRInfo& info) {
  if (nal.size() < 2) return;
  const int type = (nal[0] >> 1) & 0x3F;
  if (type != 39 && type != 40) return;
  const std::vector<uint8_t> rbsp = NALToRBSPWithHeader(nal);
  ParseHEVCSEI(rbsp, info);
}

void ParseHEVCSEI(std::span<const uint8_t> rbsp, HEVCHDRInfo& info) {
  ScanSEIPayloads(rbsp, [&info](uint64_t type, std::span<const uint8_t> payload) {
    switch (type) {
      case 4: ParseHEVCUserDataRegistered(payload, info); break;
      case 5: ParseHEVCUserDataUnregistered(payload, &info); break;
      case 136: ParseHEVCTimeCode(payload, &info); break;
      case 137: ParseMasteringDisplayColourVolume(payload, info); break;
      case 144: ParseContentLightLevel(payload, info); break;
      case 147:
        if (!payload.empty() && info.alternativeTransfer == 0) info.alternativeTransfer = payload[0];
        break;
      default: break;
    }
    return true;
  });
}

namespace {

uint32_t BigEndian(std::span<const uint8_t> data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | data[at + static_cast<size_t>(i)];
  return value;
}

}  // namespace

void ParseContentLightLevel(std::span<const uint8_t> payload, HEVCHDRInfo& info) {
  if (payload.size() < 4) return;
  if (info.maxCLL == 0) info.maxCLL = BigEndian(payload, 0, 2);
  if (info.maxFALL == 0) info.maxFALL = BigEndian(payload, 2, 2);
}

std::string MasteringDisplayPrimariesLabel(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 9: return "BT.2020";
    case 11:
    case 12: return "Display P3";
    default: return {};
  }
}

std::string MasteringDisplayPrimariesName(const uint16_t c[8]) {
  struct Reference {
    int code;
    uint16_t primaries[3][2];  // green, blue, red
    uint16_t white[2];
  };
  static constexpr Reference kReferences[] = {
      {1, {{15000, 30000}, {7500, 3000}, {32000, 16500}}, {15635, 16450}},
      {9, {{8500, 39850}, {6550, 2300}, {35400, 14600}}, {15635, 16450}},
      {11, {{13250, 34500}, {7500, 3000}, {34000, 16000}}, {15700, 17550}},
      {12, {{13250, 34500}, {7500, 3000}, {34000, 16000}}, {15635, 16450}},
  };
  static constexpr int kPairings[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const auto near = [](uint16_t a, uint16_t b) { return std::abs(int{a} - int{b}) <= 5; };
  for (const Reference& ref : kReferences) {
    if (!near(c[6], ref.white[0]) || !near(c[7], ref.white[1])) continue;
    for (const auto& pairing : kPairings) {
      bool match = true;
      for (int k = 0; k < 3 && match; ++k) {
        const int p = pairing[k];
        match = near(c[2 * p], ref.primaries[k][0]) && near(c[2 * p + 1], ref.primaries[k][1]);
      }
      if (match) return MasteringDisplayPrimariesLabel(ref.code);
    }
  }
  return {};
}

void ParseMasteringDisplayColourVolume(std::span<const uint8_t> payload, HEVCHDRInfo& info) {
  if (payload.size() < 24) return;
  uint16_t c[8];
  for (int i = 0; i < 8; ++i) c[i] = static_cast<uint16_t>(BigEndian(payload, static_cast<size_t>(2 * i), 2));
  if (info.masteringPrimaries.empty()) {
    info.masteringPrimaries = MasteringDisplayPrimariesName(c);
    if (info.masteringPrimaries.empty()) {
      const auto v = [&c](int i) { return c[i] / 50000.0; };
      info.masteringPrimaries =
          fmt::format("R: x={:.6f} y={:.6f}, G: x={:.6f} y={:.6f}, B: x={:.6f} y={:.6f}, White point: x={:.6f} y={:.6f}",
                      v(4), v(5), v(0), v(1), v(2), v(3), v(6), v(7));
    }
  }
  info.masteringLuminanceMax = BigEndian(payload, 16, 4) / 10000.0;
  info.masteringLuminanceMin = BigEndian(payload, 20, 4) / 10000.0;
  info.hasMastering = true;
}

void ParseHEVCUserDataRegistered(std::span<const uint8_t> payload, HEVCHDRInfo& info) {
  static constexpr uint8_t kHDR10Plus[] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  if (payload.size() < 6 || std::memcmp(payload.data(), kHDR10Plus, 6) != 0) return;
  ParseHDR10Plus(payload.subspan(6), info);
}

void ParseHDR10Plus(std::span<const uint8_t> payload, HEVCHDRInfo& info) {
  if (payload.empty()) return;
  info.hdr10Plus = true;
  info.hdr10PlusVersion = payload[0];
  BitReader r(payload.subspan(1));
  // Counts are signed: a count read past the end is -1, and "num_windows - 1" of that is -2,
  // so the loops they drive run zero times.
  const int64_t num_windows = r.ReadBitsValue(2);
  for (int64_t w = 0; w < num_windows - 1; ++w) {
    for (int i = 0; i < 6; ++i) r.Skip(16);
    r.Skip(8);
    for (int i = 0; i < 3; ++i) r.Skip(16);
    r.Skip(1);
  }
  r.Skip(27);  // targeted_system_display_maximum_luminance
  const auto skip_matrix = [&r] {
    const int64_t rows = r.ReadBitsValue(5);
    const int64_t cols = r.ReadBitsValue(5);
    if (rows <= 0 || cols <= 0) return;
    for (int64_t i = 0; i < rows * cols && !r.Exhausted(); ++i) r.Skip(4);
  };
  if (r.ReadFlag()) skip_matrix();
  for (int64_t w = 0; w < num_windows; ++w) {
    for (int i = 0; i < 4; ++i) r.Skip(17);
    const int64_t percentiles = r.ReadBitsValue(4);
    for (int64_t i = 0; i < percentiles; ++i) {
      r.Skip(7);
      r.Skip(17);
    }
    r.Skip(10);
  }
  if (r.ReadFlag()) skip_matrix();
  bool tone_mapping = false;
  for (int64_t w = 0; w < num_windows; ++w) {
    if (r.ReadFlag()) {
      tone_mapping = true;
      r.Skip(12);
      r.Skip(12);
      const int64_t anchors = r.ReadBitsValue(4);
      for (int64_t i = 0; i < anchors; ++i) r.Skip(10);
    }
  }
  info.hdr10PlusToneMapping = tone_mapping;
  if (r.ReadFlag()) r.Skip(6);
}

std::string FormatHDR10Plus(const HEVCHDRInfo& info) {
  if (info.hdr10PlusVersion == 0) return "SMPTE ST 2094 App 4, Version 0";
  return fmt::format("SMPTE ST 2094 App 4, Version {}, {} compatible", info.hdr10PlusVersion,
                     info.hdr10PlusToneMapping ? "HDR10+ Profile B" : "HDR10+ Profile A");
}

}  // namespace strev::mediaanalyzer
