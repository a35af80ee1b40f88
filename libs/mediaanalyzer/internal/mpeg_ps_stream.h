// Measurement of program-stream streams, and the two text formatters that other readers share:
// a delay relative to the video and the frame rate of an audio stream.
#pragma once

#include <cstdint>
#include <string>

namespace strev::mediaanalyzer {

// "0 ms"; "%d ms" or "-%d ms" below one second; otherwise the duration text of the magnitude,
// with "-" in front for a negative delay.
std::string FormatDelayMs(int64_t milliseconds);

// "%.3f FPS (%d SPF)" of the rate and the samples per frame; empty when either is not above 0.
std::string FormatAudioFrameRate(int64_t samples_per_frame, double frame_rate);

}  // namespace strev::mediaanalyzer
