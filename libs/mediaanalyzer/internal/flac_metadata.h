// FLAC metadata blocks as containers carry them (a Matroska A_FLAC CodecPrivate, the head of a
// native FLAC file): the STREAMINFO facts, the two Vorbis comments the analyser reads, the
// vendor text and the split of a libFLAC vendor text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

struct FLACStreamInfo {
  uint16_t minBlockSize = 0, maxBlockSize = 0;
  uint32_t sampleRate = 0;
  uint8_t channels = 0;
  uint8_t bitsPerSample = 0;
  // The "VALID_BITS" comment: 0 when there is none or it is not a number from 1 to 255.
  uint8_t detectedBits = 0;
  uint32_t channelMask = 0;  // the "WAVEFORMATEXTENSIBLE_CHANNEL_MASK" comment
  bool hasChannelMask = false;
  uint64_t totalSamples = 0;
  std::string md5;  // 32 lower-case hex digits; empty when the encoder left it all zero
  friend bool operator==(const FLACStreamInfo&, const FLACStreamInfo&) = default;
};

struct FLACMetadata {
  FLACStreamInfo info;  // all zero unless ok
  std::string vendor;   // the Vorbis comment block's vendor text
  bool ok = false;      // a STREAMINFO block was read
};

// Either a bare 34-byte STREAMINFO block or "fLaC" followed by metadata blocks (the walk ends at
// the block flagged last, or where a block runs past the bytes).
FLACMetadata ParseFLACMetadataBlocks(std::span<const uint8_t> bytes);

struct FLACEncodedLibrary {
  std::string name, version, date;
};
// For a text with the word "libFLAC": the name, the next word as the version and the first
// 8-digit word from the version on as the date ("20170101" → "2017-01-01"); all empty otherwise.
FLACEncodedLibrary SplitFLACEncodedLibrary(std::string_view vendor);

// "Encoded_Library" (text "Writing library") and its name, version and date as structured-only
// facts; nothing for an empty vendor text.
void FillFLACEncodedLibrary(CanonicalStreamBuilder& builder, std::string_view vendor);

// The detected bit depth when the metadata states one, else the STREAMINFO bits per sample, in
// decimal ("0" when both are 0).
inline std::string MatroskaFLACDetectedBitDepth(const FLACStreamInfo& info) {
  return std::to_string(info.detectedBits != 0 ? info.detectedBits : info.bitsPerSample);
}

}  // namespace strev::mediaanalyzer
