// The display formatters of the analyser's reports: every human-readable value (the text
// report's right-hand column, the "/String" siblings) comes from these pure functions, so
// their units, thresholds, decimals and rounding are part of every report.
//
// Rounding: "half away from zero" where stated; fixed-decimal texts ("%.Nf") round the exact
// binary value with halves to even. Inputs that allow no value give the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// Decimal digits with one blank before every group of three counted from the right; the sign
// of a negative number counts as a character ("-123" gives "- 123").
std::string FormatThousands(int64_t n);

// Below 1024 "%d Bytes"; else the value in KiB, MiB, GiB, TiB or PiB (at most five divisions
// by 1024, the unit chosen before rounding: 1 048 064 gives "1024 KiB").
std::string FormatBytes(int64_t n);
// The number part of a scaled size: "%.0f" from 100, "%.1f" from 10, else "%.2f".
std::string FormatByteValue(double v);

// "%d ms" below one second, "%d s %d ms" below a minute, "%d min %d s" below an hour, else
// "%d h %d min"; 59.5 s counts as a minute. Empty for 0 or less.
std::string FormatDuration(double seconds);

// b/s up to 10 000, kb/s up to 10 000 000, Mb/s up to 10 000 000 000, Gb/s above; scaled
// values are computed in single precision (99 950 b/s gives "99.9 kb/s").
std::string FormatBitrate(double bits_per_second);
std::string ScaleBitrate(int64_t bits_per_second, int64_t divisor, std::string_view unit);
std::string FormatBitrateKbps(int64_t kilobits_per_second);

std::string FormatPixels(uint64_t n);
std::string FormatChannels(uint64_t n);
// "%d bits" ("10 bits"); empty for 0. Callers pass the depth's low byte.
std::string FormatBitDepth(uint8_t bits);
// "%.1f kHz" from 1000 Hz, "%.0f Hz" below.
std::string FormatSampleRate(double hertz);
// The named ratio ("16:9", "2.39:1") of width ÷ height, else "%.3f" of it.
std::string FormatAspectRatio(uint64_t width, uint64_t height);
// "%.3f" of bit rate ÷ (height × width × frame rate), in single precision.
std::string FormatBitsPerPixelFrame(uint64_t width, uint64_t height, double bit_rate, double frame_rate);
// "formatBytes(size) (p%)" with the share of the total rounded half away from zero.
std::string FormatStreamSize(int64_t size, int64_t total);
// "%d (0x%X)" and "%d (0x%X)-%d (0x%X)".
std::string FormatID(uint64_t id);
std::string FormatIDPair(uint64_t id, uint64_t sub);
// "%.3f FPS".
std::string FormatFrameRate(double fps);
// "%.3f (%d/%d) FPS", or "%.3f FPS" for a denominator of 1.
std::string FormatFrameRateRatio(uint32_t numerator, uint32_t denominator);
// The rate with its ratio when it is close to a 1001-based rate ("23.976 (24000/1001) FPS").
std::string FormatFrameRateWithRatio(double fps);

// The layout text of 1 to 8 channels ("C L R Ls Rs LFE" for 6); empty otherwise.
std::string ChannelLayout(uint64_t channels);
// Appends "Channel(s)" and, for 1 to 8 channels, "Channel layout"; nothing for 0.
std::vector<Field> AppendChannelFields(std::vector<Field> fields, uint64_t channels);
// The nominal AAC bit rate whose band holds the measured rate, else the rate unchanged.
int64_t NormalizeAACBitRate(int64_t bits_per_second);

}  // namespace strev::mediaanalyzer
