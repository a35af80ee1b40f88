// The corrections that reconcile a Matroska file's stream facts from its track entries,
// statistics tags, cluster scan and probes before the reader hands them on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_segment.h"

namespace strev::mediaanalyzer {

// The whole sequence, in its order.
void RunMatroskaFinishing(MatroskaParseResult& result, int64_t size);

void ApplyMatroskaBareTagDurationCorrection(MatroskaParseResult& result);
void DeriveMatroskaVideoDurationsFromFrames(std::vector<Stream>& streams);
void DeriveMatroskaAudioFrameCounts(std::vector<Stream>& streams);
void NormalizeMatroskaMPEGVideoBitRateModes(std::vector<Stream>& streams);
void NormalizeMatroskaMPEGAudioBitRates(std::vector<Stream>& streams);
void NormalizeMatroskaAV1FrameRateRatios(std::vector<Stream>& streams);
void NormalizeMatroskaAACExplicitPS(std::vector<Stream>& streams);
// Generic "Audio" / "Video" formats of a kind that occurs more than once hide their XML type order.
void ApplyMatroskaFallbackTypeOrderXMLCompatibility(std::vector<Stream>& streams);
// The trimmed text followed by " UTC"; empty for a blank text.
std::string FormatMatroskaTagEncodedDate(std::string_view text);

}  // namespace strev::mediaanalyzer
