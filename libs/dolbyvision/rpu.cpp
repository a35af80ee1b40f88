#include "dolbyvision/rpu.h"

#include <algorithm>

#include "dolbyvision/errors.h"
#include "dolbyvision/rpu_reader.h"

namespace strev::dolbyvision {

namespace {

constexpr std::array<uint32_t, 256> makeCRCTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCRCTable = makeCRCTable();

// Reads one mapping coefficient and returns its integer part and fraction.
std::pair<uint64_t, uint64_t> coefficient(rpuReader& r, const Header& h) {
  if (h.CoefficientType == 0) {
    const uint64_t integer = r.ue();
    return {integer, r.read(h.CoefficientDenominator)};
  }
  return {0, r.read(32)};
}

void parseHeader(rpuReader& r, Header& h, uint64_t& elCode) {
  if (r.read(6) != 2) r.fail("RPU type", ErrInvalidBitstream);
  h.Format = static_cast<uint16_t>(r.read(11));
  h.Profile = static_cast<uint8_t>(r.read(4));
  h.Level = static_cast<uint8_t>(r.read(4));
  h.SequenceInfo = r.flag();
  if (!h.SequenceInfo) {
    r.fail("absent sequence info", ErrUnsupported);
    return;
  }
  h.ChromaFilter = r.flag();
  h.CoefficientType = static_cast<uint8_t>(r.read(2));
  if (h.CoefficientType == 0) {
    h.CoefficientDenominator = static_cast<uint8_t>(r.boundedUE(23, "coefficient denominator"));
  } else if (h.CoefficientType > 1) {
    r.fail("coefficient type", ErrUnsupported);
  }
  h.NormalizedIDC = static_cast<uint8_t>(r.read(2));
  h.FullRange = r.flag();
  if ((h.Format & 0x700) != 0) {
    r.fail("RPU format", ErrUnsupported);
    return;
  }
  h.BLBitDepth = static_cast<uint8_t>(r.boundedUE(8, "BL bit depth") + 8);
  elCode = r.boundedUE(65535, "EL bit depth and mapping");
  h.ELBitDepth = static_cast<uint8_t>((elCode + 8) % 256);
  h.ExtendedMapping = static_cast<uint8_t>(elCode >> 8);
  h.VDRBitDepth = static_cast<uint8_t>(r.boundedUE(6, "VDR bit depth") + 8);
  h.SpatialFilter = r.flag();
  h.Reserved = static_cast<uint8_t>(r.read(3));
  h.ELSpatialFilter = r.flag();
  h.DisableResidual = r.flag();
  h.DMPresent = r.flag();
  h.ReuseMapping = r.flag();
  if (h.ReuseMapping) h.PreviousID = r.boundedUE(15, "previous mapping ID");
  if (h.Level != 0 || h.BLBitDepth != 10 || (elCode & 0xFF) != 2) r.fail("header depths/level", ErrInvalidBitstream);
  if (h.Reserved > 1) r.fail("reserved header flags", ErrUnsupported);
}

void parseMapping(rpuReader& r, RPU& rpu) {
  const Header& h = rpu.Header;
  rpu.MappingID = r.boundedUE(15, "mapping ID");
  if (r.ue() != 0) r.fail("mapping color space", ErrInvalidBitstream);
  if (r.ue() != 0) r.fail("mapping chroma format", ErrInvalidBitstream);
  std::array<uint64_t, 3> pieces{};
  for (uint64_t& count : pieces) {
    const uint64_t c = r.boundedUE(7, "pivot count");
    for (uint64_t i = 0; i < c + 2; ++i) r.read(h.BLBitDepth);
    count = c + 1;
  }
  if (!h.DisableResidual) {
    if (rpu.Profile != 7) r.fail("profile residual", ErrInvalidBitstream);
    if (r.read(3) != 0) r.fail("NLQ method", ErrInvalidBitstream);
    const uint64_t low = r.read(h.BLBitDepth);
    const uint64_t high = r.read(h.BLBitDepth);
    if (low + high != 1023) r.fail("NLQ pivots", ErrInvalidBitstream);
  }
  r.ue();
  r.ue();
  for (uint64_t component : pieces) {
    for (uint64_t piece = 0; piece < component && r.ok(); ++piece) {
      switch (r.ue()) {
        case 0: {
          const uint64_t order = r.boundedUE(1, "polynomial order");
          if (order == 0 && r.flag()) {
            r.fail("polynomial interpolation", ErrUnsupported);
            return;
          }
          for (uint64_t k = 0; k < order + 2; ++k) coefficient(r, h);
          break;
        }
        case 1: {
          const uint64_t order = r.read(2);
          if (order > 2) r.fail("MMR order", ErrInvalidBitstream);
          coefficient(r, h);
          for (uint64_t k = 0; k < 7 * (order + 1); ++k) coefficient(r, h);
          break;
        }
        default:
          r.fail("mapping method", ErrUnsupported);
          break;
      }
    }
  }
  if (h.DisableResidual) return;
  bool mel = true;
  for (int component = 0; component < 3; ++component) {
    if (r.read(h.ELBitDepth) != 0) mel = false;
    for (uint64_t want : {1, 0, 0}) {
      const auto [integer, fraction] = coefficient(r, h);
      if (integer != want || fraction != 0) mel = false;
    }
  }
  rpu.EnhancementLayer = mel ? "MEL" : "FEL";
}

int16_t signed16(uint64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void parseDM(rpuReader& r, const Header& h, DM& dm, int64_t maxBlocks) {
  dm.AffectedID = r.boundedUE(15, "affected DM ID");
  dm.CurrentID = r.ue();
  dm.SceneRefresh = r.ue();
  dm.Compressed = h.Reserved == 1;
  if (!dm.Compressed) {
    BaseDM b;
    for (int16_t& v : b.YCCToRGB) v = signed16(r.read(16));
    for (uint32_t& v : b.YCCOffsets) v = static_cast<uint32_t>(r.read(32));
    for (int16_t& v : b.RGBToLMS) v = signed16(r.read(16));
    b.EOTF = static_cast<uint16_t>(r.read(16));
    b.EOTFParam0 = static_cast<uint16_t>(r.read(16));
    b.EOTFParam1 = static_cast<uint16_t>(r.read(16));
    b.EOTFParam2 = static_cast<uint32_t>(r.read(32));
    b.BitDepth = static_cast<uint8_t>(r.read(5));
    b.ColorSpace = static_cast<uint8_t>(r.read(2));
    b.ChromaFormat = static_cast<uint8_t>(r.read(2));
    b.FullRange = static_cast<uint8_t>(r.read(2));
    b.SourceMinPQ = static_cast<uint16_t>(r.read(12));
    b.SourceMaxPQ = static_cast<uint16_t>(r.read(12));
    b.SourceDiagonal = static_cast<uint16_t>(r.read(10));
    if (b.BitDepth < 8 || b.BitDepth > 16) r.fail("signal bit depth", ErrInvalidBitstream);
    if (b.EOTF != 0xFFFF && b.EOTFParam0 == 0 && b.EOTFParam1 == 0 && b.EOTFParam2 == 0) {
      r.fail("signal EOTF", ErrInvalidBitstream);
    }
    dm.Base = b;
  }
  dm.CM29 = true;
  parseBlocks(r, dm, false, maxBlocks);
  if (r.ok() && r.bitsLeft() >= 16) {
    dm.CM40 = true;
    parseBlocks(r, dm, true, maxBlocks);
  }
}

}  // namespace

uint64_t rpuReader::read(int n) {
  if (err_) return 0;
  if (n < 0 || n > 64 || bitsLeft() < n) {
    fail("bits", ErrIncompleteInput);
    return 0;
  }
  uint64_t value = 0;
  for (int i = 0; i < n;) {
    const int64_t byte = pos_ >> 3;
    const int offset = static_cast<int>(pos_ & 7);
    const int take = std::min(8 - offset, n - i);
    const uint64_t bits = (static_cast<uint64_t>(data_[static_cast<size_t>(byte)]) >> (8 - offset - take)) &
                          ((uint64_t{1} << take) - 1);
    value = (value << take) | bits;
    pos_ += take;
    i += take;
  }
  return value;
}

uint64_t rpuReader::ue() {
  int zeros = 0;
  while (true) {
    if (err_) return 0;
    if (read(1) != 0) break;
    if (err_) return 0;
    if (++zeros > 62) {
      fail("Exp-Golomb overflow", ErrInvalidBitstream);
      return 0;
    }
  }
  const uint64_t tail = read(zeros);
  if (err_) return 0;
  return (uint64_t{1} << zeros) - 1 + tail;
}

uint64_t rpuReader::boundedUE(uint64_t max, std::string_view field) {
  const uint64_t value = ue();
  if (err_) return 0;
  if (value > max) {
    fail(field, ErrInvalidBitstream);
    return 0;
  }
  return value;
}

void rpuReader::align() {
  while (ok() && (pos_ & 7) != 0) {
    if (read(1) != 0) fail("alignment", ErrInvalidBitstream);
  }
}

void rpuReader::fail(std::string_view field, const Error& sentinel) {
  if (err_) return;
  err_ = ParseError{.Field = std::string(field), .BitOffset = pos_ + 8, .OffsetKnown = true, .Err = sentinel};
}

uint32_t crc32MPEG2(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) crc = (crc << 8) ^ kCRCTable[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

uint8_t deriveProfile(const Header& h, const char** word) {
  const char* failure = nullptr;
  uint8_t profile = 0;
  if (h.Profile == 0 && h.FullRange) {
    profile = 5;
  } else if (h.Profile == 1) {
    if (h.ELSpatialFilter && !h.DisableResidual) {
      if (h.VDRBitDepth == 12) {
        profile = 7;
      } else {
        failure = "profile 4";
      }
    } else {
      profile = 8;
    }
  } else {
    failure = "profile";
  }
  if (word != nullptr) *word = failure;
  return profile;
}

Result<RPU> ParseRPU(std::span<const uint8_t> payload, int64_t maxBytes, int64_t maxBlocks) {
  if (maxBytes < 0 || maxBlocks < 0) return ErrInvalidOptions;
  if (maxBytes == 0) maxBytes = kDefaultMaxRPUBytes;
  if (maxBlocks == 0) maxBlocks = kDefaultMaxBlocks;
  if (payload.size() > static_cast<uint64_t>(maxBytes)) {
    return Wrapf(ErrResourceLimit, "RPU bytes limit {}", maxBytes);
  }
  size_t n = payload.size();
  while (n > 0 && payload[n - 1] == 0) --n;
  if (n < 7) return ErrIncompleteInput;
  if (payload[0] != 0x19 || payload[n - 1] != 0x80) return Wrap(ErrInvalidBitstream, "prefix/terminator");
  const uint32_t stored = (uint32_t{payload[n - 5]} << 24) | (uint32_t{payload[n - 4]} << 16) |
                          (uint32_t{payload[n - 3]} << 8) | uint32_t{payload[n - 2]};
  const std::span<const uint8_t> region = payload.subspan(1, n - 6);
  if (crc32MPEG2(region) != stored) return Wrap(ErrInvalidBitstream, "CRC");

  RPU rpu;
  rpu.CRC = stored;
  rpuReader r(region);
  uint64_t elCode = 0;
  parseHeader(r, rpu.Header, elCode);
  if (r.ok()) {
    const char* word = nullptr;
    rpu.Profile = deriveProfile(rpu.Header, &word);
    if (word != nullptr) r.fail(word, ErrUnsupported);
  }
  if (!rpu.Header.ReuseMapping && r.ok()) parseMapping(r, rpu);
  if (rpu.Header.DMPresent && r.ok()) {
    rpu.DM.emplace();
    parseDM(r, rpu.Header, *rpu.DM, maxBlocks);
  }
  r.align();
  if (const auto& err = r.err()) return err->error();
  const size_t from = static_cast<size_t>(r.pos() / 8);
  rpu.Remaining.assign(region.begin() + static_cast<ptrdiff_t>(from), region.end());
  return rpu;
}

}  // namespace strev::dolbyvision
