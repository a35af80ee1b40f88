// The description of one transport-stream elementary stream after the packet passes: the
// common head (identity, program, delays, format), the video branch (durations, frame counts,
// MPEG-2 facts) and the audio branch (duration, rates, channels, Blu-ray LPCM).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/mpeg2_video.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {

struct TSStreamDescription {
  std::vector<Field> fields;
  MPEGTSStructuredFacts facts;
  std::optional<StructuredNode> extra;
};

// What the per-stream steps read of the scan besides the record.
struct TSDescribeInput {
  const TSScanState* scan = nullptr;
  double videoReference = 0;  // seconds of the video timestamps
};

// "256 (0x100)".
std::string FormatStreamID(uint16_t pid);
std::string FormatTSCodecID(uint8_t streamType);

struct TSGOPTexts {
  std::string setting;
  std::string openClosed;
  std::string firstClosed;
};
// The GOP texts of MPEG-2 video; a Blu-ray or 720p59.94 stream takes a missing M or N from the
// dominant values.
TSGOPTexts ProjectTSGOP(bool isBDAV, MPEG2VideoInfo& info);

// "HDV 720p" for 1280 × 720 MPEG-2 video at 59.94 frames per second; otherwise empty.
std::string MPEG2CommercialNameTS(const MPEG2VideoInfo& info);

// Seconds of an "hh:mm:ss:ff" time code (";" separators too) at the frame rate.
std::optional<double> ParseMPEGTimecodeSeconds(std::string_view text, uint32_t numerator, uint32_t denominator,
                                               double frameRate);

// The head and the branch of the stream's kind; `position` is its place in the stream order.
TSStreamDescription DescribeTSStream(const TSStream& stream, int position, const TSDescribeInput& in);

// The delay of an audio stream against the video, in seconds: exact for AC-3, else each time in
// whole milliseconds first (halves to even).
double TSAudioVideoDelay(bool hasAC3, uint64_t first, uint64_t videoFirst);

// The video duration of the branch and, for Blu-ray, its frame count.
struct TSVideoDuration {
  double seconds = 0;
  int64_t frames = 0;
  bool presentationEndUsed = false;
};
TSVideoDuration TSVideoStreamDuration(const TSStream& stream, const TSDescribeInput& in);

}  // namespace strev::mediaanalyzer
