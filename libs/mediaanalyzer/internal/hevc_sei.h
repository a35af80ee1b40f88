// HEVC SEI messages and the HDR and encoder facts they carry: mastering display colour volume
// (SMPTE ST 2086), content light level, HDR10+ (SMPTE ST 2094-40 in ITU-T T.35 user data), and,
// through hevc_x265.h, x265 and ATEME identification and the time code. The caller owns one
// HEVCHDRInfo per track and passes it to every call; it only grows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

struct HEVCHDRInfo {
  std::string masteringPrimaries;     // first non-empty value stays
  double masteringLuminanceMin = 0;   // cd/m²; last message wins
  double masteringLuminanceMax = 0;   // cd/m²; last message wins
  bool hasMastering = false;
  uint64_t maxCLL = 0;                // first non-zero value stays
  uint64_t maxFALL = 0;               // first non-zero value stays
  bool hdr10Plus = false;
  int64_t hdr10PlusVersion = 0;       // application_version of the last HDR10+ message
  bool hdr10PlusToneMapping = false;  // the last HDR10+ message had a tone-mapping window
  std::string x265Library;            // first x265 message wins
  std::string x265Settings;
  bool x265Seen = false;
  std::string encoderLibrary;         // ATEME; last message wins
  std::string encoderName;
  std::string encoderVersion;
  std::string timeCode;               // first non-empty value stays
  int alternativeTransfer = 0;        // preferred_transfer_characteristics of the alternative-transfer SEI; 0 none

  bool complete() const { return hasMastering && maxCLL > 0 && maxFALL > 0 && hdr10Plus; }
  bool scanDone() const { return complete(); }
  bool sampleScanDone() const { return complete() && x265Seen; }
  friend bool operator==(const HEVCHDRInfo&, const HEVCHDRInfo&) = default;
};

// One NAL unit (two header bytes included): a prefix (39) or suffix (40) SEI unit is read,
// any other is ignored.
void ParseHEVCNAL(std::span<const uint8_t> nal, HEVCHDRInfo& info);

// The SEI messages of an SEI RBSP; payload types 4, 5, 136, 137 and 144 are read.
void ParseHEVCSEI(std::span<const uint8_t> rbsp, HEVCHDRInfo& info);

void ParseContentLightLevel(std::span<const uint8_t> payload, HEVCHDRInfo& info);
void ParseMasteringDisplayColourVolume(std::span<const uint8_t> payload, HEVCHDRInfo& info);

// The name of mastering display primaries given in SEI order (x, y of three primaries, then
// the white point): "BT.709", "BT.2020" or "Display P3" when every coordinate is within 5 units
// of a reference set (the primaries in any order); empty otherwise.
std::string MasteringDisplayPrimariesName(const uint16_t coordinates[8]);
std::string MasteringDisplayPrimariesLabel(int code);

// ITU-T T.35 registered user data: HDR10+ when it begins B5 00 3C 00 01 04.
void ParseHEVCUserDataRegistered(std::span<const uint8_t> payload, HEVCHDRInfo& info);
// The HDR10+ payload from application_version on.
void ParseHDR10Plus(std::span<const uint8_t> payload, HEVCHDRInfo& info);

// The "HDR format" text of the HDR10+ facts: "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile A
// compatible" (Profile B with a tone-mapping curve); version 0 has no profile clause.
std::string FormatHDR10Plus(const HEVCHDRInfo& info);

}  // namespace strev::mediaanalyzer
