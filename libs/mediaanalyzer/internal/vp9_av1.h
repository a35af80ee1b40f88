// The VP9 uncompressed header of a key frame and the AV1 sequence header OBU: profile, bit
// depth, colour description, chroma subsampling and picture size (VP9), colour description,
// timing and film-grain flags (AV1). Both parsers need every bit they read: a header that ends
// early is rejected.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

struct VP9FrameInfo {
  int64_t profile = 0;
  int64_t bitDepth = 0;
  std::string colorSpace;  // "YUV" or "RGB"
  std::string chroma;      // "4:2:0", "4:2:2" or "4:4:4"
  std::string colorRange;  // "Full" or "Limited"
  std::string matrixCoefficients;
  int64_t width = 0;  // 0 when the header ends before the frame size
  int64_t height = 0;
  int64_t renderWidth = 0;
  int64_t renderHeight = 0;
  friend bool operator==(const VP9FrameInfo&, const VP9FrameInfo&) = default;
};

struct AV1SequenceInfo {
  bool hasTiming = false;
  bool filmGrainPresent = false;
  bool descriptionPresent = false;
  std::string colorRange;
  std::string colorPrimaries;
  std::string transferCharacteristics;
  std::string matrixCoefficients;
  friend bool operator==(const AV1SequenceInfo&, const AV1SequenceInfo&) = default;
};

// Bits most significant first; every read checks that its bits are there first.
class AV1BitReader {
 public:
  explicit AV1BitReader(std::span<const uint8_t> data) : data_(data) {}
  // n (0 to 64) bits; false, consuming nothing, when fewer remain.
  bool Read(int n, uint64_t& out);
  bool Skip(uint64_t n);
  // One uvlc() value: more than 31 leading zeros, or running out, fails.
  bool SkipUVLC();

 private:
  uint64_t Remaining() const { return data_.size() * 8 - pos_; }
  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

// One VP9 frame; nullopt unless it begins with a key frame header.
std::optional<VP9FrameInfo> ParseVP9FrameHeader(std::span<const uint8_t> data);

// The first sequence header OBU of a temporal unit (a sequence of OBUs).
std::optional<AV1SequenceInfo> ParseAV1SequenceHeaderOBU(std::span<const uint8_t> data);
// The payload of one sequence header OBU.
std::optional<AV1SequenceInfo> ParseAV1SequenceHeader(std::span<const uint8_t> payload);
// color_config(); fills the colour fields of `info`.
bool ParseAV1ColorConfig(AV1BitReader& reader, uint64_t seqProfile, AV1SequenceInfo& info);

}  // namespace strev::mediaanalyzer
