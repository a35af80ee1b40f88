// The Dolby Vision RPU (reference processing unit) record and its parser.
//
// ParseRPU is a pure function over the payload of one RPU NAL unit (after the two-byte NAL
// header, emulation prevention removed). It checks the framing (prefix, terminator,
// CRC-32/MPEG-2), reads the header, the mapping (profiles 5, 7 with its FEL or MEL residual,
// and 8) and the display-management data with its CM v2.9 and CM v4.0 extension blocks. A
// returned record owns all of its parts: copying it copies everything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace strev::dolbyvision {

struct Header {
  uint16_t Format = 0;  // 11-bit RPU format
  uint8_t Profile = 0;  // the header's 4-bit profile number (not the derived profile)
  uint8_t Level = 0;
  bool SequenceInfo = false;
  bool ChromaFilter = false;
  uint8_t CoefficientType = 0;         // 0 fixed point, 1 32-bit values
  uint8_t CoefficientDenominator = 0;  // fraction bits of fixed-point coefficients (0 to 23)
  uint8_t NormalizedIDC = 0;
  bool FullRange = false;
  uint8_t BLBitDepth = 0;
  uint8_t ELBitDepth = 0;
  uint8_t VDRBitDepth = 0;
  uint8_t ExtendedMapping = 0;  // bits 8 and up of the coded enhancement-layer value
  bool SpatialFilter = false;
  bool ELSpatialFilter = false;
  bool DisableResidual = false;
  uint8_t Reserved = 0;  // 0 full DM data, 1 compressed DM data without the base block
  bool DMPresent = false;
  bool ReuseMapping = false;
  uint64_t PreviousID = 0;
  friend bool operator==(const Header&, const Header&) = default;
};

struct BaseDM {
  std::array<int16_t, 9> YCCToRGB{};
  std::array<uint32_t, 3> YCCOffsets{};
  std::array<int16_t, 9> RGBToLMS{};
  uint16_t EOTF = 0;
  uint16_t EOTFParam0 = 0;
  uint16_t EOTFParam1 = 0;
  uint32_t EOTFParam2 = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorSpace = 0;
  uint8_t ChromaFormat = 0;
  uint8_t FullRange = 0;
  uint16_t SourceMinPQ = 0;  // 12-bit PQ code
  uint16_t SourceMaxPQ = 0;
  uint16_t SourceDiagonal = 0;
  friend bool operator==(const BaseDM&, const BaseDM&) = default;
};

// One extension block: one value per field of its level, in stream order.
struct Block {
  uint8_t Level = 0;
  uint16_t Length = 0;  // the declared payload length in bytes
  std::vector<int64_t> Values;
  friend bool operator==(const Block&, const Block&) = default;
};

struct L1 {
  uint16_t MinPQ = 0;
  uint16_t MaxPQ = 0;
  uint16_t AvgPQ = 0;
  friend bool operator==(const L1&, const L1&) = default;
};

struct L5 {
  uint16_t Left = 0;
  uint16_t Right = 0;
  uint16_t Top = 0;
  uint16_t Bottom = 0;
  friend bool operator==(const L5&, const L5&) = default;
};

struct L6 {
  uint16_t MaxMastering = 0;
  uint16_t MinMastering = 0;
  uint16_t MaxCLL = 0;
  uint16_t MaxFALL = 0;
  friend bool operator==(const L6&, const L6&) = default;
};

// Display-management data.
struct DM {
  bool Compressed = false;  // then Base is absent
  uint64_t AffectedID = 0;
  uint64_t CurrentID = 0;
  uint64_t SceneRefresh = 0;  // 1 marks a scene start
  std::optional<BaseDM> Base;
  bool CM29 = false;
  bool CM40 = false;
  std::vector<Block> Blocks;  // both containers, in stream order
  std::optional<dolbyvision::L1> L1;
  std::optional<dolbyvision::L5> L5;
  std::optional<dolbyvision::L6> L6;
  friend bool operator==(const DM&, const DM&) = default;
};

struct RPU {
  dolbyvision::Header Header;
  uint8_t Profile = 0;           // derived: 5, 7 or 8
  std::string EnhancementLayer;  // "FEL" or "MEL" with residual parameters, else empty
  uint64_t MappingID = 0;        // 0 when the header reuses a mapping
  std::optional<dolbyvision::DM> DM;
  std::vector<uint8_t> Remaining;  // the unread bytes before the checksum
  uint32_t CRC = 0;
  friend bool operator==(const RPU&, const RPU&) = default;
};

inline constexpr int64_t kDefaultMaxRPUBytes = 1'048'576;
inline constexpr int64_t kDefaultMaxBlocks = 256;

// Parses one RPU payload. maxBytes bounds its length and maxBlocks the extension blocks of
// one RPU (and the level 253 blocks of one container); 0 selects 1 MiB and 256, a negative
// value is refused with ErrInvalidOptions. Syntax faults are ParseErrors; framing faults are
// "RPU bytes limit %d: %w", "prefix/terminator: %w" and "CRC: %w"; a payload of fewer than 7
// bytes (trailing zeros dropped) is ErrIncompleteInput itself.
Result<RPU> ParseRPU(std::span<const uint8_t> payload, int64_t maxBytes, int64_t maxBlocks);

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit
// first, no reflection, no final XOR.
uint32_t crc32MPEG2(std::span<const uint8_t> data);

// The profile that a header implies (5, 7 or 8), or 0 with the failure word ("profile" or
// "profile 4") when it implies none.
uint8_t deriveProfile(const Header& header, const char** word = nullptr);

}  // namespace strev::dolbyvision
