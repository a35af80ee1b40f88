// Reading display texts back into structured values ("48.0 kHz" → 48000, "High@L4.1" →
// High and 4.1) and writing numbers in the structured form. Pure functions, safe from any
// thread; a failed read gives nullopt (or empty texts for the splitters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace strev::mediaanalyzer {

// "%.3f", correctly rounded from the exact binary value (1.7777 → 1.778, 5 → 5.000).
std::string FormatJSONFloat(double value);
std::string FormatJSONSeconds(double seconds);
// "%.0f" for a whole number, else "%.3f" (1920 → 1920, 1919.5 → 1919.500).
std::string TrimFloat(double value);
// "CBR" for "constant" and "VBR" for "variable" in any letter case; any other text unchanged.
std::string MapBitrateMode(std::string_view text);
// The channel positions of a count text "1", "2", "3", "5" or "6"; empty for any other text.
std::string ChannelPositionsFromCount(std::string_view count);

// A display duration ("1 h 2 min", "45 s 120 ms", or a bare number of milliseconds) in
// seconds; fails on a zero total.
std::optional<double> ParseDurationSeconds(std::string_view text);
// "1 234 kb/s" or "15.3 Mb/s" in bits per second, truncated; other units fail.
std::optional<int64_t> ParseBitrateBps(std::string_view text);
// "1.21 GiB (90%)" in bytes, truncated; units B, KiB, MiB and GiB.
std::optional<int64_t> ParseSizeBytes(std::string_view text);
// "48.0 kHz" or "8000 Hz" in hertz, truncated.
std::optional<int64_t> ParseSampleRate(std::string_view text);
// The first word as a number ("23.976 (24000/1001) FPS" → 23.976).
std::optional<double> ParseFloatValue(std::string_view text);
// "16:9" as 16 ÷ 9, or a single number above 0; the parts are not trimmed.
std::optional<double> ParseRatioFloat(std::string_view text);

struct FrameRateRatio {
  int64_t Numerator = 0;
  int64_t Denominator = 0;
  friend bool operator==(const FrameRateRatio&, const FrameRateRatio&) = default;
};
// The ratio in brackets of a frame-rate text ("23.976 (24000/1001) FPS" → 24000/1001).
std::optional<FrameRateRatio> ParseFrameRateRatio(std::string_view text);
// The known rate within 0.0005 (24, 25, 30, 50, 60, 24000/1001, 30000/1001, 60000/1001),
// else the rate rounded half away from zero over 1; {0, 0} for a rate not above 0.
FrameRateRatio RationalizeFrameRate(double rate);

// The leading run of digits, blanks and points (a "-" only first), blanks removed:
// "1 920 pixels" → "1920"; empty when there is none.
std::string ExtractLeadingNumber(std::string_view text);
// The leading number of the last word that has one, else of the whole text.
std::string ExtractVersionNumber(std::string_view text);

// "isom (isom/iso2)" → {"isom", "isom/iso2"}.
std::pair<std::string, std::string> SplitCodecID(std::string_view text);
// "High@L4.1" → {"High", "4.1"}; a text holding " / " is all profile.
std::pair<std::string, std::string> SplitProfileLevel(std::string_view text);
// "AAC LC SBR" → {"AAC", "LC SBR"}.
std::pair<std::string, std::string> SplitAACFormat(std::string_view text);
// The name and version of an x264 or x265 library text; both empty for any other library.
std::pair<std::string, std::string> SplitEncodedLibrary(std::string_view text);

}  // namespace strev::mediaanalyzer
