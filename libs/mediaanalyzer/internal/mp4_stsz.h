// Sample tables of an MP4 track, summarised with bounded heads and tails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// Found when the summary has a format, text fields or samples.
bool MP4SampleInfoFound(const MP4SampleInfo& info);
std::optional<MP4SampleInfo> ParseMinfSample(std::span<const uint8_t> payload);
std::optional<MP4SampleInfo> ParseStbl(std::span<const uint8_t> payload);
MP4SampleInfo MergeSampleInfo(MP4SampleInfo earlier, const MP4SampleInfo& later);

struct MP4Stts {
  uint64_t sampleCount = 0;
  uint64_t totalTicks = 0;
  uint32_t firstDelta = 0;
  uint32_t lastDelta = 0;
  bool varies = false;
};
std::optional<MP4Stts> ParseStts(std::span<const uint8_t> payload);
// The smallest non-zero and the largest delta; (0, 0) when there is none.
std::pair<uint32_t, uint32_t> ParseSttsDeltaRange(std::span<const uint8_t> payload);
std::vector<uint64_t> ParseSttsSampleStarts(std::span<const uint8_t> payload, int limit);

inline constexpr int kMP4HeadLimit = 128;
inline constexpr size_t kMP4TailLimit = 16;

struct MP4Stsz {
  uint64_t total = 0;
  std::vector<uint32_t> head;
  std::vector<uint32_t> tail;  // oldest first
};
std::optional<MP4Stsz> ParseStszWithHead(std::span<const uint8_t> payload, int headLimit);
uint64_t CountMP4NonEmptySamples(std::span<const uint8_t> payload);
std::vector<MP4SampleToChunkEntry> ParseStsc(std::span<const uint8_t> payload);

struct MP4ChunkHead {
  std::vector<uint64_t> offsets;
  uint64_t count = 0;
};
std::optional<MP4ChunkHead> ParseStcoHead(std::span<const uint8_t> payload);
std::optional<MP4ChunkHead> ParseCo64Head(std::span<const uint8_t> payload);

}  // namespace strev::mediaanalyzer
