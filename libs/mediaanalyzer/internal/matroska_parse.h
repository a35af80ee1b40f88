// The Matroska reader's entry: a fixed plan of bounded reads (a head of at most 4 MiB, single
// elements at their SeekHead positions, tag regions only while tag facts are missing, then the
// bounded cluster scan with its probes) and the finishing corrections.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_segment.h"

namespace strev::mediaanalyzer {

inline constexpr int64_t kMatroskaHeadBytes = 4194304;
inline constexpr int64_t kMatroskaTracksReadLimit = 33554432;
inline constexpr int64_t kMatroskaChaptersReadLimit = 8388608;
inline constexpr int64_t kMatroskaTagsRegion = 8388608;
inline constexpr int64_t kMatroskaExtendedHead = 16777216;
inline constexpr int64_t kMatroskaTail = 33554432;
inline constexpr int64_t kMatroskaCountsLimit = 33554432;

// The parse speed of the options: 0.5 when unset or not a number, clamped to [0, 1].
double MatroskaParseSpeed(double parse_speed, bool has_parse_speed);

// The whole parse; none when the file is empty, the head cannot be read, no Segment yields a
// duration or a stream, or the Tracks read at the seek position fails.
std::optional<MatroskaParseResult> ParseMatroskaForAnalysis(MatroskaSource& source, int64_t size, double parse_speed,
                                                            bool has_parse_speed);

// The audio probe's AAC frame target at a parse speed: 128, 32 below 0.5, 8 below 0.3.
int MatroskaAACProbeTargetFrames(double speed);

struct MatroskaTracksRead {
  std::vector<Stream> streams;
  bool found = false;
};
// The Tracks element that begins exactly at `offset` (payload at most 32 MiB).
Result<MatroskaTracksRead> ScanMatroskaTracksFromFile(MatroskaSource& source, int64_t offset, int64_t size,
                                                      int durationPrecision, uint64_t timecodeScale,
                                                      double durationSeconds);
// The editions of the Chapters element that begins exactly at `offset` (payload at most 8 MiB).
std::vector<MatroskaEdition> ScanMatroskaChaptersFromFile(MatroskaSource& source, int64_t offset, int64_t size);

}  // namespace strev::mediaanalyzer
