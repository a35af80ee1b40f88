// Video frame-rate clean-up at the end of an analysis: a nominal rate that equals the measured
// one merges into it, rates a hair off a standard rate snap to it, and the first video stream's
// rate becomes the General frame rate.
#pragma once

#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The standard rate whose interval (lower bound excluded) holds x, when x is at least 0.000999999
// away from it; x otherwise.
double RoundVideoFrameRate(double x);

// Edits every video stream and, when given and a video stream exists, the General frame rate.
void NormalizeVideoFrameRates(Stream* general, std::vector<Stream>& streams);

}  // namespace strev::mediaanalyzer
