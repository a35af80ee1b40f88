// x264 encoder information: the library and settings texts that x264 (and some other AVC
// encoders) write into a stream, found in raw bytes, in the SEI messages of an Annex B stream
// or of length-prefixed samples, and the values read from the settings text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// A library text ("x264 core 164 r3095 baf4011") and a settings text ("cabac=1 / ref=3"),
// each possibly empty.
struct X264Info {
  std::string library;
  std::string settings;
  bool empty() const { return library.empty() && settings.empty(); }
  friend bool operator==(const X264Info&, const X264Info&) = default;
};

// The first "x264 - core" string of the buffer, up to its first NUL byte.
X264Info FindX264Info(std::span<const uint8_t> data);

// A user_data_unregistered payload with one of the two recognised identifiers: its x264 string,
// else the name and options of another encoder's " - " separated text.
X264Info FindX264InfoSEIPayload(std::span<const uint8_t> payload);

// Another encoder's text: the first " - " part trimmed of characters below '0', and the words
// of the first later part that begins "options: ".
X264Info FindAVCEncoderInfo(std::span<const uint8_t> body);

// The first x264 library text in the SEI messages of an Annex B stream.
X264Info FindX264InfoAnnexB(std::span<const uint8_t> data);

// The last information text in the SEI messages of length-prefixed NAL units (length size 1
// to 4; any other gives nothing).
X264Info FindLastX264InfoLengthPrefixed(std::span<const uint8_t> data, int lengthSize);

// The "bitrate=" value of x264 settings (kilobits per second) in bits per second: the run of
// digits and "." after the first "bitrate="; nullopt when the run is empty, does not read or
// is not above 0.
std::optional<double> FindX264Bitrate(std::string_view settings);
// The value of the first "<name>=" as written (the same run rules, no conversion).
std::optional<double> FindX264ParamKbps(std::string_view settings, std::string_view name);
std::optional<double> FindX264VbvMaxrate(std::string_view settings);  // kb/s
std::optional<double> FindX264VbvBufsize(std::string_view settings);  // kbit
// The digits after the first "<name>="; nullopt when there are none or they overflow.
std::optional<int64_t> FindX264ParamInt(std::string_view settings, std::string_view name);
// "keyint" when above 0.
std::optional<int64_t> FindX264Keyint(std::string_view settings);

}  // namespace strev::mediaanalyzer
