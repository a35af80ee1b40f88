// The video bit rate and stream size of a Matroska file that does not state them, derived from
// the file size and the overall bit rate, and the bit-rate facts named by x264 settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// "BitRate_Encoded", else "BitRate", when positive.
std::optional<double> StreamCanonicalBitRate(const Stream& stream);
// Fills the one video stream's "BitRate" and "StreamSize" from what the overall rate leaves
// after the audio and text rates; nothing with two video streams or an audio rate unknown.
void DeriveMatroskaVideoBitRateAndSize(std::vector<Stream>& streams, int64_t file_size, const Stream& general);
// The x264 "bitrate=", "vbv_maxrate=" and "vbv_bufsize=" facts of each x264 video stream;
// `had_no_bit_rate` holds one flag per stream (true for a video stream without any bit rate).
void ApplyMatroskaX264BitRateStep(std::vector<Stream>& streams, const std::vector<bool>& had_no_bit_rate);

bool MatroskaVideoHasX264Settings(const Stream& stream);
bool MatroskaWritingLibraryIsX264(std::string_view text);
bool MatroskaWritingLibraryIsX265(std::string_view text);
bool MatroskaEncodingSettingsLookX264(std::string_view text);
struct MatroskaX264HRD {
  bool signalled = false;  // signalled and not switched off
  bool off = false;
};
MatroskaX264HRD MatroskaX264HRDState(std::string_view settings);
// The leading number of a frame-rate text; a "(num/den)" field after it gives the exact ratio.
std::optional<double> ParseFPS(std::string_view text);

}  // namespace strev::mediaanalyzer
