// The statistics tags of a Matroska file written into its streams, and whether they alone
// describe every video, audio and text track (then the cluster scan gathers no statistics).
#pragma once

#include <cstdint>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_tags.h"

namespace strev::mediaanalyzer {

// The stream's "UniqueID" as a track UID; 0 when absent or not a number.
uint64_t StreamTrackUID(const Stream& stream);
// Writes the records into the streams (matched by track UID); answers
// MatroskaHasCompleteTagStats afterwards. Nothing and false for an empty map.
bool ApplyMatroskaTagStats(std::vector<Stream>& streams, const MatroskaTagStatsMap& tags, int64_t fileSize);
bool MatroskaHasCompleteTagStats(const std::vector<Stream>& streams, const MatroskaTagStatsMap& tags);

}  // namespace strev::mediaanalyzer
