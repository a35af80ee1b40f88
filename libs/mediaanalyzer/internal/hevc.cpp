#include "mediaanalyzer/internal/hevc.h"

#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/hevc_sps.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

std::string HEVCProfileName(int64_t general_profile_idc) {
  switch (general_profile_idc) {
    case 1: return "Main";
    case 2: return "Main 10";
    case 3: return "Main Still";
    case 4: return "Range Extensions";
    case 5: return "High Throughput";
    default: return {};
  }
}

std::string HEVCTierName(bool tier_flag) { return tier_flag ? "High" : "Main"; }

std::string HEVCChromaFormatName(uint8_t chroma_format_idc) {
  switch (chroma_format_idc) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

std::string HEVCLevelName(uint8_t general_level_idc) {
  if (general_level_idc == 0) return {};
  const double level = general_level_idc / 30.0;
  if (level == std::floor(level)) return fmt::format("{:.0f}", level);
  return fmt::format("{:.1f}", level);
}

std::span<const uint8_t> FindHEVCSPSInConfig(std::span<const uint8_t> record) {
  std::span<const uint8_t> sps;
  WalkHEVCConfigArrays(record, [&](int type, std::span<const uint8_t> nal) {
    if (type != 33) return true;
    sps = nal;
    return false;
  });
  return sps;
}

namespace {

std::string ProfileWithLevel(const std::string& profile, const std::string& level) {
  return level.empty() ? profile : fmt::format("{}@L{}", profile, level);
}

}  // namespace

HEVCConfigResult ParseHEVCConfig(std::span<const uint8_t> rec) {
  HEVCConfigResult out;
  if (rec.size() < 23) return out;
  HEVCConfigInfo& info = out.config;
  info.profile = HEVCProfileName(rec[1] & 0x1F);
  info.tier = HEVCTierName(rec[1] & 0x20);
  info.level = HEVCLevelName(rec[12]);
  info.chromaSubsampling = HEVCChromaFormatName(rec[16] & 3);
  info.bitDepth = static_cast<uint8_t>((rec[17] & 7) + 8);
  info.nalLengthSize = (rec[21] & 3) + 1;
  if (const auto sps = FindHEVCSPSInConfig(rec); !sps.empty()) info.sps = ParseHEVCSPS(sps);

  if (!info.profile.empty()) out.fields.push_back({"Format profile", ProfileWithLevel(info.profile, info.level)});
  out.fields.push_back({"Format tier", info.tier});
  out.fields.push_back({"Chroma subsampling", info.chromaSubsampling});
  if (info.sps.HasChromaLoc) {
    out.fields.push_back({"Chroma subsampling position", fmt::format("Type {}", info.sps.ChromaSampleLoc)});
  }
  out.fields.push_back({"Bit depth", FormatBitDepth(info.bitDepth)});
  out.profile = info.profile;
  return out;
}

std::vector<Field> BuildHEVCFieldsFromSPS(const H264SPSInfo& sps) {
  std::vector<Field> fields;
  if (const std::string profile = HEVCProfileName(sps.ProfileID); !profile.empty()) {
    fields.push_back({"Format profile", ProfileWithLevel(profile, HEVCLevelName(sps.LevelID))});
  }
  if (!sps.HEVCTier.empty()) fields.push_back({"Format tier", sps.HEVCTier});
  if (!sps.ChromaFormat.empty()) {
    fields.push_back({"Color space", "YUV"});
    fields.push_back({"Chroma subsampling", sps.ChromaFormat});
    if (sps.HasChromaLoc) fields.push_back({"Chroma subsampling position", fmt::format("Type {}", sps.ChromaSampleLoc)});
  }
  if (sps.BitDepth > 0) fields.push_back({"Bit depth", FormatBitDepth(static_cast<uint8_t>(sps.BitDepth))});
  return fields;
}

}  // namespace strev::mediaanalyzer
