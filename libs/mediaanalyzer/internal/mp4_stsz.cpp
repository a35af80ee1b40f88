#include "mediaanalyzer/internal/mp4_stsz.h"

#include <algorithm>

#include "mediaanalyzer/internal/mp4_stsd.h"

namespace strev::mediaanalyzer {

bool MP4SampleInfoFound(const MP4SampleInfo& info) {
  return !info.Format.empty() || !info.Fields.empty() || info.SampleCount != 0;
}

MP4SampleInfo MergeSampleInfo(MP4SampleInfo earlier, const MP4SampleInfo& later) {
  MP4SampleInfo& m = earlier;
  if (!later.Format.empty()) m.Format = later.Format;
  if (!later.sampleEntryType.empty()) m.sampleEntryType = later.sampleEntryType;
  m.Fields.insert(m.Fields.end(), later.Fields.begin(), later.Fields.end());
  m.canonicalSeed.insert(m.canonicalSeed.end(), later.canonicalSeed.begin(), later.canonicalSeed.end());
  const auto take = [](auto& to, const auto& from) {
    if (from != 0) to = from;
  };
  take(m.SampleCount, later.SampleCount);
  take(m.SampleBytes, later.SampleBytes);
  take(m.sampleDurationTicks, later.sampleDurationTicks);
  take(m.FirstChunkOff, later.FirstChunkOff);
  take(m.Width, later.Width);
  take(m.Height, later.Height);
  take(m.nonEmptySampleCount, later.nonEmptySampleCount);
  take(m.SampleDelta, later.SampleDelta);
  take(m.LastSampleDelta, later.LastSampleDelta);
  take(m.MinimumSampleDelta, later.MinimumSampleDelta);
  take(m.MaximumSampleDelta, later.MaximumSampleDelta);
  const auto takeList = [](auto& to, const auto& from) {
    if (!from.empty()) to = from;
  };
  takeList(m.SampleSizeHead, later.SampleSizeHead);
  takeList(m.SampleSizeTail, later.SampleSizeTail);
  takeList(m.chunkOffsetsHead, later.chunkOffsetsHead);
  takeList(m.sampleToChunk, later.sampleToChunk);
  takeList(m.sampleStartsHead, later.sampleStartsHead);
  m.VariableDeltas = m.VariableDeltas || later.VariableDeltas;
  m.hevcContainerMastering = m.hevcContainerMastering || later.hevcContainerMastering;
  m.hevcContainerCLL = m.hevcContainerCLL || later.hevcContainerCLL;
  if (later.hevcNALLengthSize > 0) m.hevcNALLengthSize = later.hevcNALLengthSize;
  if (later.avcNALLengthSize > 0) {
    m.avcNALLengthSize = later.avcNALLengthSize;
    m.avcSPS = later.avcSPS;
    m.avcParameterSets = later.avcParameterSets;
  }
  if (later.hevcSEI.x265Seen || later.hevcSEI.hasMastering || later.hevcSEI.maxCLL != 0 ||
      later.hevcSEI.maxFALL != 0) {
    m.hevcSEI = later.hevcSEI;
  }
  if (later.hasDolbyVision) {
    m.dolbyVision = later.dolbyVision;
    m.hasDolbyVision = true;
  }
  return earlier;
}

std::optional<MP4SampleInfo> ParseMinfSample(std::span<const uint8_t> payload) {
  MP4SampleInfo info;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type != "stbl") return;
    if (auto found = ParseStbl(body)) info = MergeSampleInfo(std::move(info), *found);
  });
  if (!MP4SampleInfoFound(info)) return std::nullopt;
  return info;
}

std::optional<MP4SampleInfo> ParseStbl(std::span<const uint8_t> payload) {
  MP4SampleInfo info;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type == "stsd") {
      if (auto found = ParseStsdForSample(body)) info = MergeSampleInfo(std::move(info), *found);
    } else if (box.type == "stts") {
      const auto stts = ParseStts(body);
      if (!stts) return;
      info.SampleCount = stts->sampleCount;
      info.sampleDurationTicks = stts->totalTicks;
      info.SampleDelta = stts->firstDelta;
      info.LastSampleDelta = stts->lastDelta;
      info.VariableDeltas = stts->varies;
      std::tie(info.MinimumSampleDelta, info.MaximumSampleDelta) = ParseSttsDeltaRange(body);
      info.sampleStartsHead = ParseSttsSampleStarts(body, kMP4HeadLimit);
    } else if (box.type == "stsz") {
      auto stsz = ParseStszWithHead(body, kMP4HeadLimit);
      if (!stsz) return;
      info.SampleBytes = stsz->total;
      info.SampleSizeHead = std::move(stsz->head);
      info.SampleSizeTail = std::move(stsz->tail);
      info.nonEmptySampleCount = CountMP4NonEmptySamples(body);
    } else if (box.type == "stsc") {
      info.sampleToChunk = ParseStsc(body);
    } else if (box.type == "stco" || box.type == "co64") {
      auto head = box.type == "stco" ? ParseStcoHead(body) : ParseCo64Head(body);
      if (!head) return;
      info.FirstChunkOff = head->offsets.front();
      info.chunkOffsetsHead = std::move(head->offsets);
    }
  });
  if (!MP4SampleInfoFound(info)) return std::nullopt;
  return info;
}

namespace {

// Calls visit(count, delta) for each time-to-sample entry present.
template <typename Visit>
bool VisitMP4SttsEntries(std::span<const uint8_t> payload, Visit&& visit) {
  if (payload.size() < 8) return false;
  const uint32_t count = MP4U32(payload, 4);
  size_t at = 8;
  for (uint32_t i = 0; i < count && payload.size() - at >= 8; ++i, at += 8) {
    if (!visit(MP4U32(payload, at), MP4U32(payload, at + 4))) break;
  }
  return true;
}

}  // namespace

std::optional<MP4Stts> ParseStts(std::span<const uint8_t> payload) {
  MP4Stts stts;
  bool first = true;
  VisitMP4SttsEntries(payload, [&](uint32_t count, uint32_t delta) {
    stts.sampleCount += count;
    stts.totalTicks += uint64_t{count} * delta;
    if (first) {
      stts.firstDelta = delta;
      first = false;
    } else if (delta != stts.firstDelta) {
      stts.varies = true;
    }
    stts.lastDelta = delta;
    return true;
  });
  if (stts.sampleCount == 0) return std::nullopt;
  return stts;
}

std::pair<uint32_t, uint32_t> ParseSttsDeltaRange(std::span<const uint8_t> payload) {
  uint32_t smallest = 0;
  uint32_t largest = 0;
  VisitMP4SttsEntries(payload, [&](uint32_t, uint32_t delta) {
    if (delta != 0) {
      smallest = smallest == 0 ? delta : std::min(smallest, delta);
      largest = std::max(largest, delta);
    }
    return true;
  });
  return {smallest, largest};
}

std::vector<uint64_t> ParseSttsSampleStarts(std::span<const uint8_t> payload, int limit) {
  std::vector<uint64_t> starts;
  if (limit < 1) return starts;
  uint64_t time = 0;
  VisitMP4SttsEntries(payload, [&](uint32_t count, uint32_t delta) {
    for (uint32_t i = 0; i < count; ++i) {
      if (starts.size() >= static_cast<size_t>(limit)) return false;
      starts.push_back(time);
      time += delta;
    }
    return starts.size() < static_cast<size_t>(limit);
  });
  return starts;
}

std::optional<MP4Stsz> ParseStszWithHead(std::span<const uint8_t> payload, int headLimit) {
  if (payload.size() < 12) return std::nullopt;
  const uint32_t constant = MP4U32(payload, 4);
  const uint32_t n = MP4U32(payload, 8);
  if (n == 0) return std::nullopt;
  const size_t h = std::min<size_t>(n, static_cast<size_t>(std::clamp(headLimit, 0, kMP4HeadLimit)));
  MP4Stsz stsz;
  if (constant != 0) {
    stsz.total = uint64_t{n} * constant;
    stsz.head.assign(h, constant);
    stsz.tail.assign(std::min<size_t>(n, kMP4TailLimit), constant);
    return stsz;
  }
  std::vector<uint32_t> ring(std::min<size_t>(n, kMP4TailLimit));
  size_t read = 0;
  for (size_t at = 12; read < n && payload.size() - at >= 4; at += 4, ++read) {
    const uint32_t size = MP4U32(payload, at);
    stsz.total += size;
    if (read < h) stsz.head.push_back(size);
    ring[read % ring.size()] = size;
  }
  if (stsz.total == 0) return std::nullopt;
  const size_t kept = std::min(read, ring.size());
  for (size_t i = 0; i < kept; ++i) stsz.tail.push_back(ring[(read - kept + i) % ring.size()]);
  return stsz;
}

uint64_t CountMP4NonEmptySamples(std::span<const uint8_t> payload) {
  if (payload.size() < 12) return 0;
  const uint32_t constant = MP4U32(payload, 4);
  const uint32_t n = MP4U32(payload, 8);
  if (constant != 0) return constant > 2 ? n : 0;
  uint64_t count = 0;
  size_t read = 0;
  for (size_t at = 12; read < n && payload.size() - at >= 4; at += 4, ++read) {
    if (MP4U32(payload, at) > 2) ++count;
  }
  return count;
}

std::vector<MP4SampleToChunkEntry> ParseStsc(std::span<const uint8_t> payload) {
  std::vector<MP4SampleToChunkEntry> entries;
  if (payload.size() <= 7) return entries;
  const uint32_t count = MP4U32(payload, 4);
  if (count == 0 || (payload.size() - 8) / 12 < count) return entries;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 8 + size_t{i} * 12;
    const MP4SampleToChunkEntry entry{MP4U32(payload, at), MP4U32(payload, at + 4)};
    if (entry.firstChunk != 0 && entry.samplesPerChunk != 0) entries.push_back(entry);
  }
  return entries;
}

namespace {

std::optional<MP4ChunkHead> ParseMP4ChunkOffsets(std::span<const uint8_t> payload, size_t width) {
  if (payload.size() < 8) return std::nullopt;
  const uint32_t count = MP4U32(payload, 4);
  const size_t n = std::min<size_t>(count, kMP4HeadLimit);
  if (n < 1 || (payload.size() - 8) / width < n) return std::nullopt;
  MP4ChunkHead head;
  head.count = count;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 8 + i * width;
    head.offsets.push_back(width == 4 ? MP4U32(payload, at) : MP4U64(payload, at));
  }
  return head;
}

}  // namespace

std::optional<MP4ChunkHead> ParseStcoHead(std::span<const uint8_t> payload) { return ParseMP4ChunkOffsets(payload, 4); }

std::optional<MP4ChunkHead> ParseCo64Head(std::span<const uint8_t> payload) { return ParseMP4ChunkOffsets(payload, 8); }

}  // namespace strev::mediaanalyzer
