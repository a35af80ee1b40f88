// x264 encoder information: the library and settings texts that x264 writes into a stream,
// and the values read from its settings.
#pragma once

#include <optional>
#include <string_view>

namespace strev::mediaanalyzer {

// The "bitrate=" value of x264 settings (kilobits per second) in bits per second: the run of
// digits and "." after the first "bitrate="; nullopt when the run is empty, does not read or
// is not above 0.
std::optional<double> FindX264Bitrate(std::string_view settings);

}  // namespace strev::mediaanalyzer
