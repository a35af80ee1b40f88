// Edit lists and the timing a report derives from an MP4 track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

std::vector<MP4EditEntry> ParseEdts(std::span<const uint8_t> payload);
std::vector<MP4EditEntry> ParseElst(std::span<const uint8_t> payload);

struct MP4EditSummary {
  int64_t mediaTime = 0;
  double seconds = 0;
};
MP4EditSummary SummarizeMP4EditList(const std::vector<MP4EditEntry>& entries, uint32_t movieTimescale);
// An empty edit followed by one normal edit that together cover the track header's duration.
std::optional<std::pair<MP4EditEntry, MP4EditEntry>> MatchMP4LeadingEmptyEdit(const MP4Track& track);

double MP4SampleDurationSeconds(const MP4Track& track);
double MP4PresentationDurationSeconds(const MP4Track& track);
double MP4EditSourceDelaySeconds(const MP4Track& track);
bool MP4HasDistinctSampleDuration(const MP4Track& track);
double MP4FrameRate(double hint, const MP4Track& track);
FrameRateRatio RationalizeMP4FrameRate(double rate, const MP4Track& track);
double MP4VideoBitRate(double rate, const MP4Track& track);
int64_t MP4RoundedDurationMilliseconds(double seconds);

}  // namespace strev::mediaanalyzer
