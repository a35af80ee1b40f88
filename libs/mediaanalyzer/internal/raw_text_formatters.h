// The value formatters of the raw text report: untranslated unit words ("bps", "Kbps", "fps",
// "mn"), no digit grouping, named aspect ratios, profiles with level and tier, and settings,
// HDR and encoder-library texts rebuilt from a stream's structured values. Pure functions; an
// empty result means there is nothing to show.
#pragma once

#include <string>
#include <string_view>

#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

// "4:3" or "16:9" within 0.01 of the ratio, else the text unchanged.
std::string FormatRawTextAspectRatio(std::string_view ratio);
// "5:4" within 0.01, "16:9" within 0.05, else FormatRawTextAspectRatio.
std::string FormatRawTextAVIAspectRatio(std::string_view ratio);
// An MPEG-4 Visual stream with one of the AVI codec identifiers (FMP4, MP4V, XVID, DIVX, DX50).
bool RawTextAVIVisual(const RawTextValues& values);
// A Video profile with "@L" level and "@" tier appended where missing.
std::string FormatRawTextProfile(std::string_view kind, const RawTextValues& values, std::string_view profile);
std::string FormatRawTextSettings(const RawTextValues& values);

// Bits per second in single precision: "%.0f bps" up to 10 000, "%.1f Kbps" up to 100 000,
// "%.0f Kbps" above.
std::string FormatRawTextBitRate(std::string_view bits_per_second);
// As FormatRawTextBitRate, with "%.1f Mbps" above 10 000 000 and "%.0f Mbps" above 100 000 000.
std::string FormatRawTextDerivedBitRate(std::string_view bits_per_second);
// As FormatRawTextBitRate for whole kilobits, else "%.1f Kbps" (double precision).
std::string FormatRawTextPCMBitRate(std::string_view bits_per_second);
// Removes every blank between two digits ("1 234 567 Kbps" → "1234567 Kbps").
std::string StripRawTextDigitGrouping(std::string_view text);
// Seconds as "%dms" within a second, else "[-]%ds %dms"; empty for 0 or no number.
std::string FormatRawTextDelay(std::string_view seconds);
// Milliseconds as "%dh %dmn", "%dmn %ds" or "%ds %dms".
std::string FormatRawTextDuration(double milliseconds);
// AC-3 service kind codes ("CM", "ME", ...) named, items joined with " / ".
std::string FormatRawTextServiceKind(std::string_view service_kind);
// The normalised language code, region in brackets ("en (US)"); the fallback for no code.
std::string FormatRawTextLanguage(std::string_view code, std::string_view fallback);
std::string FormatRawTextEncodedLibrary(std::string_view library);
// The Ogg display form for an Ogg Theora or Vorbis stream, else FormatRawTextEncodedLibrary.
std::string FormatRawTextEncodedLibraryForStream(std::string_view library, const RawTextValues& values);
// "1 (0x0001)" → "1 (0x1)".
std::string TrimRawTextHexPadding(std::string_view text);
std::string FormatRawTextHDR(std::string_view value, const RawTextValues& values);
std::string FormatRawTextDerivedHDR(const RawTextValues& values);
// "dvhe.08.06" → "Profile 8".
std::string RawTextDolbyVisionCommercialProfile(std::string_view profile);

}  // namespace strev::mediaanalyzer
