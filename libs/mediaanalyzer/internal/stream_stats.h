// The steps that complete a report after its container branch: the General stream's duration
// and overall bit-rate lines, the carrying of displayed General lines into its seed, stream
// order, and the small statistics the branches share (sizes, remaining size, overall rate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// What a container reader reports beside its streams; all zero when it fails.
struct ContainerInfo {
  double DurationSeconds = 0;
  bool HasDuration = false;
  std::string BitRateMode;
  int64_t StreamSize = 0;
  int64_t FrameCount = 0;
};

// "CBR" / "VBR" in any case as "Constant" / "Variable"; any other text unchanged.
std::string NormalizedBitRateMode(std::string_view text);
// "Variable" as soon as a stream of the kind has it, else the first non-empty mode.
std::string OverallBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind);

// The sum of the streams' structured "StreamSize" values (entries without a node).
int64_t SumCanonicalStreamSizes(const std::vector<Stream>& streams);
// total − sum in decimal; none when sum ≤ 0 or the difference is negative.
std::optional<std::string> RemainingStreamSizeValue(int64_t total, int64_t sum);
// Bits per second rounded half up from bytes over seconds (rounded to milliseconds); none
// unless every quantity is positive.
std::optional<std::string> OverallBitRateValue(int64_t bytes, double seconds);
// The General "extra" object that carries the bounds of an estimated overall bit rate:
// "OverallBitRate_Precision_Min" then "OverallBitRate_Precision_Max", decimal strings.
StructuredNode OverallBitRatePrecisionExtra(int64_t minimum, int64_t maximum);

std::vector<Field> AddStreamDuration(std::vector<Field> fields, double seconds);
std::vector<Field> AddStreamBitrate(std::vector<Field> fields, double bits_per_second);

// A stable sort by kind rank (General, Video, Audio, Text, Image, Menu; other kinds first).
void SortStreams(std::vector<Stream>& streams);

// The General "Duration", "Overall bit rate mode" and "Overall bit rate" lines of the finishing.
void AppendGeneralDurationLines(Stream& general, const ContainerInfo& info, std::string_view format,
                                int64_t report_size);

// Carries every displayed General line the seed lacks into the seed (structured and text).
void FinalizeCanonicalGeneralFields(Stream* general);

}  // namespace strev::mediaanalyzer
