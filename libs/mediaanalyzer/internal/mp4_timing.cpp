#include "mediaanalyzer/internal/mp4_timing.h"

#include <cmath>
#include <limits>

#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int32_t kMP4NormalRate = 65536;

}  // namespace

std::vector<MP4EditEntry> ParseElst(std::span<const uint8_t> payload) {
  std::vector<MP4EditEntry> entries;
  if (payload.size() < 8) return entries;
  const uint8_t version = payload[0];
  if (version > 1) return entries;
  const size_t width = version == 0 ? 12 : 20;
  const uint32_t count = MP4U32(payload, 4);
  if (count == 0 || (payload.size() - 8) / width < count) return entries;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 8 + size_t{i} * width;
    MP4EditEntry entry;
    if (version == 0) {
      entry.duration = MP4U32(payload, at);
      entry.mediaTime = static_cast<int32_t>(MP4U32(payload, at + 4));
      entry.rate = static_cast<int32_t>(MP4U32(payload, at + 8));
    } else {
      entry.duration = MP4U64(payload, at);
      entry.mediaTime = static_cast<int64_t>(MP4U64(payload, at + 8));
      entry.rate = static_cast<int32_t>(MP4U32(payload, at + 16));
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<MP4EditEntry> ParseEdts(std::span<const uint8_t> payload) {
  std::vector<MP4EditEntry> kept;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type != "elst") return;
    if (auto list = ParseElst(body); !list.empty()) kept = std::move(list);
  });
  return kept;
}

MP4EditSummary SummarizeMP4EditList(const std::vector<MP4EditEntry>& entries, uint32_t movieTimescale) {
  if (entries.empty() || movieTimescale == 0) return {};
  for (const MP4EditEntry& entry : entries) {
    if (entry.rate != kMP4NormalRate) return {};
  }
  uint64_t sum = 0;
  int counted = 0;
  int64_t mediaTime = 0;
  for (const MP4EditEntry& entry : entries) {
    if (entry.mediaTime < 0 || entry.duration == 0) continue;
    if (entry.duration > std::numeric_limits<uint64_t>::max() - sum) return {};
    sum += entry.duration;
    ++counted;
    mediaTime = entry.mediaTime;
  }
  if (sum == 0) return {};
  return MP4EditSummary{counted == 1 ? mediaTime : 0, static_cast<double>(sum) / movieTimescale};
}

std::optional<std::pair<MP4EditEntry, MP4EditEntry>> MatchMP4LeadingEmptyEdit(const MP4Track& track) {
  if (track.editList.size() != 2 || track.trackDurationTicks == 0) return std::nullopt;
  const MP4EditEntry& empty = track.editList[0];
  const MP4EditEntry& normal = track.editList[1];
  if (empty.mediaTime != -1 || empty.duration == 0 || empty.rate != kMP4NormalRate) return std::nullopt;
  if (normal.mediaTime < 0 || normal.duration == 0 || normal.rate != kMP4NormalRate) return std::nullopt;
  if (normal.duration > std::numeric_limits<uint64_t>::max() - empty.duration) return std::nullopt;
  if (empty.duration + normal.duration != track.trackDurationTicks) return std::nullopt;
  return std::pair{empty, normal};
}

double MP4SampleDurationSeconds(const MP4Track& track) {
  if (track.sampleDurationTicks == 0 || track.Timescale == 0) return 0;
  return static_cast<double>(track.sampleDurationTicks) / track.Timescale;
}

double MP4PresentationDurationSeconds(const MP4Track& track) {
  if (track.trackDurationTicks != 0 && track.movieTimescale != 0) {
    if (const auto match = MatchMP4LeadingEmptyEdit(track)) {
      return static_cast<double>(match->second.duration) / track.movieTimescale;
    }
    return static_cast<double>(track.trackDurationTicks) / track.movieTimescale;
  }
  return track.EditDuration > 0 ? track.EditDuration : track.DurationSeconds;
}

double MP4EditSourceDelaySeconds(const MP4Track& track) {
  const auto& edits = track.editList;
  if (edits.size() == 1 && edits[0].duration != 0 && edits[0].mediaTime > 0 && edits[0].rate == kMP4NormalRate &&
      track.Timescale != 0) {
    return -(static_cast<double>(edits[0].mediaTime) / track.Timescale);
  }
  if (edits.size() == 2 && track.movieTimescale != 0) {
    if (const auto match = MatchMP4LeadingEmptyEdit(track)) {
      return static_cast<double>(match->first.duration) / track.movieTimescale;
    }
  }
  return 0;
}

bool MP4HasDistinctSampleDuration(const MP4Track& track) {
  const double samples = MP4SampleDurationSeconds(track);
  if (track.trackDurationTicks == 0 || track.movieTimescale == 0 || samples == 0) return false;
  const double t = static_cast<double>(track.trackDurationTicks);
  const double m = track.movieTimescale;
  return samples < (t - 1) / m || samples > (t + 1) / m;
}

double MP4FrameRate(double hint, const MP4Track& track) {
  if (!track.VariableDeltas && track.SampleDelta != 0 && track.Timescale != 0) {
    return static_cast<double>(track.Timescale) / track.SampleDelta;
  }
  const double samples = MP4SampleDurationSeconds(track);
  if (samples > 0 && track.SampleCount != 0) return static_cast<double>(track.SampleCount) / samples;
  if (hint > 0 && track.SampleCount != 0) return static_cast<double>(track.SampleCount) / hint;
  return 0;
}

FrameRateRatio RationalizeMP4FrameRate(double rate, const MP4Track& track) {
  if (!(rate > 0)) return {};
  if (track.VariableDeltas) return RationalizeFrameRate(rate);
  for (const int64_t numerator : {24000, 30000, 60000}) {
    if (std::fabs(rate - static_cast<double>(numerator) / 1001) <= 0.000001) return {numerator, 1001};
  }
  const double rounded = RoundHalfAwayFromZero(rate);
  if (std::fabs(rate - rounded) <= 0.000001) return {ClampToInt64(rounded), 1};
  return {ClampToInt64(RoundHalfAwayFromZero(rate * 1000)), 1000};
}

double MP4VideoBitRate(double rate, const MP4Track& track) {
  if (track.VariableDeltas || track.SampleBytes == 0 || track.SampleCount == 0 || !(rate > 0)) return 0;
  const double r = RoundHalfAwayFromZero(rate * 1000) / 1000;
  if (r <= 0) return 0;
  return r * (8.0 * static_cast<double>(track.SampleBytes)) / static_cast<double>(track.SampleCount);
}

int64_t MP4RoundedDurationMilliseconds(double seconds) {
  const float product = static_cast<float>(seconds * 1000);
  return ClampToInt64(RoundHalfAwayFromZero(static_cast<double>(product)));
}

}  // namespace strev::mediaanalyzer
