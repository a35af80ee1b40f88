// Reads of an MP4 track's first samples, and the Menu stream of a chapter text track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// The most sample bytes one read of a track's first samples holds.
inline constexpr size_t kMP4SampleBudget = 16 * 1024 * 1024;

// Samples in chunk k (0-based) by the sample-to-chunk runs; 0 when no run applies.
uint32_t MP4SamplesPerChunk(const MP4Track& track, size_t k);

// Up to `maxSamples` of the track's first samples, in decode order, within the byte budget. The
// end of the file ends the list with what was read; a read error is returned, since a list cut
// by a failing disk would pass for a short track.
Result<std::vector<std::vector<uint8_t>>> ReadMP4SampleHead(MatroskaSource& reader, int maxSamples,
                                                            const MP4Track& track);

// The Menu stream of a chapter text track: one entry per titled sample, keyed by its start.
Result<Stream> BuildMP4ChapterMenu(MatroskaSource& reader, const MP4Track& track);

}  // namespace strev::mediaanalyzer
