// Dolby Vision decoder configuration records (dvcC / dvvC): finding them in MP4 boxes, in
// Matroska block addition mappings or bare, decoding them and the "HDR format" texts built
// from them ("Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata
// compression, HDR10 compatible").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace strev::mediaanalyzer {

struct DolbyVisionConfig {
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint8_t profile = 0;
  uint8_t level = 0;
  bool rpuPresent = false;
  bool elPresent = false;
  bool blPresent = false;
  uint8_t compatibilityID = 0;
  uint8_t compressionID = 0;
  friend bool operator==(const DolbyVisionConfig&, const DolbyVisionConfig&) = default;
};

struct DolbyVisionParse {
  DolbyVisionConfig config;
  bool ok = false;
};

// A record (the box payload): fewer than 4 bytes, a major version outside 1 to 3 or a profile
// or level cut short are rejected (a bad version keeps the two version bytes).
DolbyVisionParse ParseDolbyVisionConfig(std::span<const uint8_t> record);

// The first record in the bytes: a dvcC/dvvC box, a bare record after a leading four-character
// code, or Matroska BlockAddIDExtraData near a "dvvC", then a "dvcC". Empty when none.
std::span<const uint8_t> FindDolbyVisionConfig(std::span<const uint8_t> data);

// The payload of the first BlockAddIDExtraData element (ID 41 ED) that starts within 128
// bytes of `start`; empty when none.
std::span<const uint8_t> FindDolbyVisionExtraData(std::span<const uint8_t> data, int64_t start);

// FindDolbyVisionConfig, parsed and formatted with the compatibility clause; empty when none.
std::string ParseDolbyVisionConfigFromPrivate(std::span<const uint8_t> data);
DolbyVisionParse ParseDolbyVisionConfigFromPrivateRaw(std::span<const uint8_t> data);
// Every accepted record in the bytes, in order of position, one per four-character code.
std::vector<DolbyVisionConfig> ParseDolbyVisionConfigsFromPrivate(std::span<const uint8_t> data);

std::string FormatDolbyVisionHDR(const DolbyVisionConfig& config);
std::string FormatDolbyVisionHDRWithoutCompatibility(const DolbyVisionConfig& config);
std::string FormatDolbyVisionHDRDetails(const DolbyVisionConfig& config, bool withCompatibility);
// "BL", "EL" and "RPU" of the layers present, joined with "+"; empty when none is.
std::string DolbyVisionLayers(const DolbyVisionConfig& config);
std::string DolbyVisionProfilePrefix(int profile);       // "dvhe", "dvav", ...; empty when none
std::string DolbyVisionCompatibilityName(int id);        // "HDR10", "SDR", "HLG", "Blu-ray"
int DolbyVisionCompatibilityIndex(int id);               // the id when it has a name, else -1
std::string DolbyVisionCompression(int id);              // "no metadata compression", ...

}  // namespace strev::mediaanalyzer
