#include "mediaanalyzer/internal/dolby_vision.h"

#include <fmt/format.h>

#include <cstring>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_values.h"

namespace strev::mediaanalyzer {

namespace {

bool IsFourCC(std::span<const uint8_t> data, size_t at) {
  return at + 4 <= data.size() &&
         (std::memcmp(data.data() + at, "dvcC", 4) == 0 || std::memcmp(data.data() + at, "dvvC", 4) == 0);
}

uint32_t BigEndian32(std::span<const uint8_t> data, size_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

size_t Find(std::span<const uint8_t> data, const char* code) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, code, 4) == 0) return i;
  }
  return data.size();
}

}  // namespace

DolbyVisionParse ParseDolbyVisionConfig(std::span<const uint8_t> record) {
  DolbyVisionParse out;
  if (record.size() < 4) return out;
  if (record[0] == 0 || record[0] > 3) {
    out.config.versionMajor = record[0];
    out.config.versionMinor = record[1];
    return out;
  }
  BitReader r(record.subspan(2));
  const int64_t profile = r.ReadBitsValue(7);
  const int64_t level = r.ReadBitsValue(6);
  if (profile == kBitsPastEnd || level == kBitsPastEnd) return out;
  DolbyVisionConfig& c = out.config;
  c.versionMajor = record[0];
  c.versionMinor = record[1];
  c.profile = static_cast<uint8_t>(profile);
  c.level = static_cast<uint8_t>(level);
  c.rpuPresent = r.ReadFlag();
  c.elPresent = r.ReadFlag();
  c.blPresent = r.ReadFlag();
  const int64_t compatibility = r.ReadBitsValue(4);
  const int64_t compression = r.ReadBitsValue(2);
  c.compatibilityID = compatibility == kBitsPastEnd ? 0 : static_cast<uint8_t>(compatibility);
  c.compressionID = compression == kBitsPastEnd ? 0 : static_cast<uint8_t>(compression);
  out.ok = true;
  return out;
}

std::span<const uint8_t> FindDolbyVisionExtraData(std::span<const uint8_t> data, int64_t start) {
  if (start < 0) return {};
  const auto n = static_cast<int64_t>(data.size());
  const int64_t window = std::min(start + 128, n);
  for (int64_t p = start; p + 2 < window; ++p) {
    if (data[static_cast<size_t>(p)] != 0x41 || data[static_cast<size_t>(p + 1)] != 0xED) continue;
    const EbmlVint size = ReadEbmlSize(data, static_cast<size_t>(p + 2));
    if (!size.ok || size.value == kEbmlUnknownSize) continue;
    const int64_t payload = p + 2 + size.length;
    if (size.value <= static_cast<uint64_t>(n - payload)) {
      return data.subspan(static_cast<size_t>(payload), static_cast<size_t>(size.value));
    }
  }
  return {};
}

std::span<const uint8_t> FindDolbyVisionConfig(std::span<const uint8_t> data) {
  if (data.size() < 4) return {};
  for (size_t i = 0; i + 8 <= data.size(); ++i) {
    if (!IsFourCC(data, i + 4)) continue;
    const uint32_t size = BigEndian32(data, i);
    if (size >= 8 && size <= data.size() - i) return data.subspan(i + 8, size - 8);
  }
  if (IsFourCC(data, 0)) return data.subspan(4);
  for (const char* code : {"dvvC", "dvcC"}) {
    const size_t at = Find(data, code);
    if (at == data.size()) continue;
    if (auto extra = FindDolbyVisionExtraData(data, static_cast<int64_t>(at + 4)); !extra.empty()) return extra;
  }
  return {};
}

std::string ParseDolbyVisionConfigFromPrivate(std::span<const uint8_t> data) {
  const auto record = FindDolbyVisionConfig(data);
  if (record.empty()) return {};
  const DolbyVisionParse parsed = ParseDolbyVisionConfig(record);
  if (!parsed.ok) return {};
  return FormatDolbyVisionHDR(parsed.config);
}

DolbyVisionParse ParseDolbyVisionConfigFromPrivateRaw(std::span<const uint8_t> data) {
  const auto record = FindDolbyVisionConfig(data);
  if (record.empty()) return {};
  return ParseDolbyVisionConfig(record);
}

std::vector<DolbyVisionConfig> ParseDolbyVisionConfigsFromPrivate(std::span<const uint8_t> data) {
  std::vector<DolbyVisionConfig> configs;
  for (size_t m = 0; m + 4 <= data.size(); ++m) {
    if (!IsFourCC(data, m)) continue;
    std::span<const uint8_t> record;
    if (m >= 4) {
      const uint32_t size = BigEndian32(data, m - 4);
      if (size >= 8 && size <= data.size() - (m - 4)) record = data.subspan(m + 4, size - 8);
    }
    if (record.empty()) record = FindDolbyVisionExtraData(data, static_cast<int64_t>(m + 4));
    if (record.empty() && m == 0) record = data.subspan(4);
    const DolbyVisionParse parsed = ParseDolbyVisionConfig(record);
    if (parsed.ok) configs.push_back(parsed.config);
  }
  return configs;
}

std::string DolbyVisionProfilePrefix(int profile) {
  if (profile < 0 || profile >= 35) return {};
  if (profile == 0 || profile == 1 || profile == 9) return "dvav";
  if (profile >= 2 && profile <= 8) return "dvhe";
  switch (profile) {
    case 10: return "dav1";
    case 20: return "dvh1";
    case 32: return "davc";
    case 34: return "dvh8";
    default: return {};
  }
}

std::string DolbyVisionCompatibilityName(int id) {
  switch (id) {
    case 1: return "HDR10";
    case 2: return "SDR";
    case 4: return "HLG";
    case 6: return "Blu-ray";
    default: return {};
  }
}

int DolbyVisionCompatibilityIndex(int id) { return DolbyVisionCompatibilityName(id).empty() ? -1 : id; }

std::string DolbyVisionCompression(int id) {
  switch (id) {
    case 0: return "no metadata compression";
    case 1: return "limited metadata compression";
    case 3: return "extended metadata compression";
    default: return {};
  }
}

std::string DolbyVisionLayers(const DolbyVisionConfig& c) {
  std::string layers;
  const auto add = [&layers](bool present, const char* name) {
    if (!present) return;
    if (!layers.empty()) layers += "+";
    layers += name;
  };
  add(c.blPresent, "BL");
  add(c.elPresent, "EL");
  add(c.rpuPresent, "RPU");
  return layers;
}

std::string FormatDolbyVisionHDRDetails(const DolbyVisionConfig& c, bool withCompatibility) {
  std::string text = "Dolby Vision";
  const auto part = [&text](const std::string& p) {
    if (!p.empty()) text += ", " + p;
  };
  if (c.versionMajor != 0) part(fmt::format("Version {}.{}", c.versionMajor, c.versionMinor));
  const std::string prefix = DolbyVisionProfilePrefix(c.profile);
  if (!prefix.empty()) {
    if (withCompatibility && DolbyVisionCompatibilityIndex(c.compatibilityID) != -1) {
      std::string id = fmt::format("{:02x}", c.compatibilityID);
      if (id.front() == '0') id.erase(0, 1);
      part(fmt::format("Profile {}.{}", c.profile, id));
    } else {
      part(fmt::format("Profile {}", c.profile));
    }
    part(fmt::format("{}.{:02d}.{:02d}", prefix, c.profile, c.level));
  }
  part(DolbyVisionLayers(c));
  part(DolbyVisionCompression(c.compressionID));
  if (withCompatibility) {
    if (const std::string name = DolbyVisionCompatibilityName(c.compatibilityID); !name.empty()) {
      text += ", " + name + " compatible";
    }
  }
  return text;
}

std::string FormatDolbyVisionHDR(const DolbyVisionConfig& c) { return FormatDolbyVisionHDRDetails(c, true); }
std::string FormatDolbyVisionHDRWithoutCompatibility(const DolbyVisionConfig& c) {
  return FormatDolbyVisionHDRDetails(c, false);
}

}  // namespace strev::mediaanalyzer
