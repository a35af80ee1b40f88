#include "mediaanalyzer/internal/mp4_audio.h"

#include <fmt/format.h>

#include <array>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/flac_metadata.h"
#include "mediaanalyzer/internal/matroska_codec_private.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int64_t kMP4AudioChildStart = 36;

// The "esds" payload of an audio entry: a child after the fixed fields, a child after the
// shorter QuickTime layout, else a box found by name.
std::optional<std::span<const uint8_t>> FindMP4ESDS(std::span<const uint8_t> entry) {
  if (auto esds = FindMP4ChildBox(entry, kMP4AudioChildStart, "esds")) return esds;
  if (auto esds = FindMP4ChildBox(entry, 28, "esds")) return esds;
  return FindMP4BoxByName(entry, "esds");
}

// The descriptor at `p` with tag `tag`: its payload when the length and payload fit.
std::optional<std::span<const uint8_t>> MP4DescriptorAt(std::span<const uint8_t> bytes, size_t p) {
  size_t pos = p + 1;
  const std::optional<uint32_t> length = ReadMP4DescriptorLength(bytes, pos);
  if (!length || *length > bytes.size() - pos) return std::nullopt;
  return bytes.subspan(pos, *length);
}

void MP4AppendSampleRate(std::vector<Field>& fields, double hertz) {
  if (hertz > 0) fields.push_back(Field{"Sampling rate", FormatSampleRate(hertz)});
}

}  // namespace

std::optional<uint32_t> ReadMP4DescriptorLength(std::span<const uint8_t> bytes, size_t& pos) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const uint8_t b = bytes[pos++];
    length = (length << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return length;
  }
  return std::nullopt;
}

std::span<const uint8_t> FindESDSDecoderSpecificInfo(std::span<const uint8_t> descriptors) {
  for (size_t p = 0; p < descriptors.size(); ++p) {
    if (descriptors[p] != 0x05) continue;
    if (const auto payload = MP4DescriptorAt(descriptors, p)) return *payload;
  }
  return {};
}

MP4ESDSProfile ParseESDSProfile(std::span<const uint8_t> entry) {
  MP4ESDSProfile out;
  const auto esds = FindMP4ESDS(entry);
  if (!esds || esds->size() <= 4) return out;
  const std::span<const uint8_t> specific = FindESDSDecoderSpecificInfo(esds->subspan(4));
  if (specific.empty()) return out;
  const AACProfileFromASC asc = ParseAACProfileFromASC(specific);
  out.profile = std::string(asc.profile);
  out.info = out.profile == "LC" ? "Advanced Audio Codec Low Complexity" : "Advanced Audio Codec";
  if (asc.objectType > 0) out.codecID = fmt::format("mp4a-40-{}", asc.objectType);
  out.noSBR = asc.sbrExplicitlyAbsent;
  out.channels = static_cast<uint64_t>(asc.channels);
  return out;
}

std::optional<MP4Bitrates> ParseESDSBitrates(std::span<const uint8_t> entry) {
  const auto esds = FindMP4ESDS(entry);
  if (!esds || esds->size() <= 4) return std::nullopt;
  const std::span<const uint8_t> descriptors = esds->subspan(4);
  for (size_t p = 0; p < descriptors.size(); ++p) {
    if (descriptors[p] != 0x04) continue;
    const auto payload = MP4DescriptorAt(descriptors, p);
    if (!payload || payload->size() < 13) continue;
    return MP4Bitrates{MP4U32(*payload, 9), MP4U32(*payload, 5)};
  }
  return std::nullopt;
}

std::optional<MP4Btrt> ParseBtrt(std::span<const uint8_t> entry, int64_t childStart) {
  auto btrt = FindMP4ChildBox(entry, childStart, "btrt");
  if (!btrt) btrt = FindMP4BoxByName(entry, "btrt");
  if (!btrt || btrt->size() < 12) return std::nullopt;
  return MP4Btrt{MP4U32(*btrt, 0), MP4U32(*btrt, 4), MP4U32(*btrt, 8)};
}

std::string MapAudioFormatInfo(std::string_view type) {
  if (type == "fLaC" || type == "flac") return "Free Lossless Audio Codec";
  if (type == "mp4a") return "Advanced Audio Codec";
  if (type == "ac-3") return "Audio Coding 3";
  if (type == "ec-3") return "Enhanced AC-3";
  return {};
}

MP4SampleEntryInfo ParseAudioSampleEntry(std::span<const uint8_t> entry, std::string_view type) {
  MP4SampleEntryInfo out;
  if (entry.size() < 36) return out;
  uint64_t channels = MP4U16(entry, 24);
  uint64_t rate16 = MP4U32(entry, 32);
  std::string codecID(type);
  std::vector<Field> fields;
  MP4StructuredFacts facts;
  const bool mp4a = type == "mp4a";

  MP4ESDSProfile esds;
  if (mp4a) esds = ParseESDSProfile(entry);
  // MP4 writers commonly leave the entry's count at its template value of 2 whatever the
  // stream carries (a mono AAC track says 2); the AAC configuration's own count decides.
  if (esds.channels != 0) channels = esds.channels;
  if (channels != 0) fields = AppendChannelFields(std::move(fields), channels);
  MP4AppendSampleRate(fields, static_cast<double>(rate16) / 65536.0);
  if (rate16 != 0 && mp4a) {
    fields.push_back(Field{"Frame rate", fmt::format("{:.3f} FPS (1024 SPF)", static_cast<double>(rate16) / 65536.0 / 1024)});
  }
  if (mp4a && !esds.profile.empty()) {
    fields.push_back(Field{"Format/Info", esds.info});
    out.Format = "AAC " + esds.profile;
    if (!esds.codecID.empty()) codecID = esds.codecID;
    if (esds.noSBR) facts.Set("Format_Settings_SBR", "No (Explicit)");
  } else if (std::string info = MapAudioFormatInfo(type); !info.empty()) {
    fields.push_back(Field{"Format/Info", std::move(info)});
  }

  if (type == "Opus" || type == "opus") {
    AppendFieldUnique(fields, "Compression mode", "Lossy");
    if (const auto dops = FindMP4BoxByName(entry, "dOps"); dops && dops->size() >= 8) {
      const uint8_t n = (*dops)[1];
      if (n != 0) {
        fields = SetFieldValue(std::move(fields), "Channel(s)", FormatChannels(n));
        channels = n;
      }
      fields = SetFieldValue(std::move(fields), "Sampling rate", FormatSampleRate(48000));
      rate16 = uint64_t{48000} * 65536;
    }
    out.Format = "Opus";
    codecID = "Opus";
  }

  FLACMetadata flac;
  if (type == "fLaC" || type == "flac") {
    if (const auto dfla = FindMP4ChildBox(entry, kMP4AudioChildStart, "dfLa"); dfla && dfla->size() > 4) {
      std::vector<uint8_t> bytes{'f', 'L', 'a', 'C'};
      bytes.insert(bytes.end(), dfla->begin() + 4, dfla->end());
      flac = ParseFLACMetadataBlocks(bytes);
    }
    if (flac.ok) {
      channels = flac.info.channels;
      fields = AppendChannelFields(std::move(fields), channels);
      fields = SetFieldValue(std::move(fields), "Channel(s)", FormatChannels(channels));
      MP4AppendSampleRate(fields, flac.info.sampleRate);
      fields = SetFieldValue(std::move(fields), "Sampling rate", FormatSampleRate(flac.info.sampleRate));
      fields.push_back(Field{"Bit rate mode", "Variable"});
      fields.push_back(Field{"Compression mode", "Lossless"});
      rate16 = uint64_t{flac.info.sampleRate} * 65536;
    }
  }
  if (mp4a || type == "ac-3" || type == "ec-3") fields.push_back(Field{"Compression mode", "Lossy"});

  std::string esdsBitRate;
  if (mp4a) {
    if (const std::optional<MP4Bitrates> rates = ParseESDSBitrates(entry)) {
      uint32_t b = rates->average != 0 ? rates->average : rates->maximum;
      if (b != 0) {
        std::string mode = "Constant";
        if (rates->average != 0 && rates->average < rates->maximum) {
          AppendFieldUnique(fields, "Maximum bit rate", FormatBitrate(rates->maximum));
          facts.Set("BitRate_Maximum", std::to_string(rates->maximum));
          mode = "Variable";
        } else {
          b = b / 1000 * 1000;
        }
        AppendFieldUnique(fields, "Bit rate mode", mode);
        AppendFieldUnique(fields, "Bit rate", FormatBitrate(b));
        esdsBitRate = std::to_string(b);
      }
    }
  }
  if (!(mp4a && !MP4LookupField(fields, "Bit rate").empty())) {
    if (const std::optional<MP4Btrt> btrt = ParseBtrt(entry, kMP4AudioChildStart)) {
      const uint32_t b = btrt->avgBitRate != 0 ? btrt->avgBitRate : btrt->maxBitRate;
      if (b != 0) {
        AppendFieldUnique(fields, "Bit rate mode", "Constant");
        AppendFieldUnique(fields, "Bit rate", FormatBitrate(b));
        facts.Set("BitRate", std::to_string(b));
      }
      if (btrt->avgBitRate != 0 && btrt->avgBitRate < btrt->maxBitRate) {
        AppendFieldUnique(fields, "Maximum bit rate", FormatBitrate(btrt->maxBitRate));
        facts.Set("BitRate_Maximum", std::to_string(btrt->maxBitRate));
      }
    }
  }
  fields.push_back(Field{"Codec ID", codecID});

  out.canonicalSeed = CanonicalMP4AudioSampleSeed(fields, facts, type, codecID, channels, esdsBitRate, rate16,
                                                  flac.ok ? &flac.info : nullptr, flac.vendor);
  out.Fields = std::move(fields);
  return out;
}

std::string FLACChannelLayoutFromMask(uint32_t mask) {
  static constexpr std::array<std::string_view, 18> kNames{"L",  "R",  "C",  "LFE", "Lb",  "Rb",  "Lc",  "Rc",  "Cb",
                                                           "Ls", "Rs", "Tc", "Tfl", "Tfc", "Tfr", "Tbl", "Tbc", "Tbr"};
  std::string out;
  for (size_t bit = 0; bit < kNames.size(); ++bit) {
    if ((mask & (uint32_t{1} << bit)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += kNames[bit];
  }
  return out;
}

std::string FLACChannelPositionsFromMask(uint32_t mask) {
  struct Member {
    std::string_view name;
    uint32_t bit;
  };
  struct Group {
    std::string_view name;
    std::vector<Member> members;
  };
  static const std::array<Group, 4> kGroups{{
      {"Front", {{"L", 0x1}, {"C", 0x4}, {"R", 0x2}, {"Lc", 0x40}, {"Rc", 0x80}}},
      {"Side", {{"L", 0x200}, {"R", 0x400}}},
      {"Back", {{"L", 0x10}, {"C", 0x100}, {"R", 0x20}}},
      {"Top", {{"L", 0x1000}, {"C", 0x2000}, {"R", 0x4000}, {"Cs", 0x800}, {"Lb", 0x8000}, {"Cb", 0x10000}, {"Rb", 0x20000}}},
  }};
  std::vector<std::string> parts;
  for (const Group& group : kGroups) {
    std::string members;
    for (const Member& member : group.members) {
      if ((mask & member.bit) == 0) continue;
      if (!members.empty()) members += ' ';
      members += member.name;
    }
    if (!members.empty()) parts.push_back(fmt::format("{}: {}", group.name, members));
  }
  if ((mask & 0x8) != 0) parts.emplace_back("LFE");
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::optional<uint32_t> FLACDefaultChannelMask(uint64_t channels) {
  switch (channels) {
    case 3: return 0x7;
    case 4: return 0x603;
    case 5: return 0x607;
    case 6: return 0x60F;
    case 7: return 0x70F;
    case 8: return 0x63F;
    default: return std::nullopt;
  }
}

}  // namespace strev::mediaanalyzer
