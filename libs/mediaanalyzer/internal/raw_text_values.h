// The value the raw text report prints for one stored field, chosen by the field's raw name:
// unit words untranslated, digit grouping removed, some values rebuilt from the stream's
// structured values. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

// The printed value of a field; a label without a rule keeps its value. `file_size` is the
// General stream's size in bytes (0 when unknown).
std::string RawTextValue(std::string_view kind, std::string_view label, std::string_view value,
                         const RawTextValues& values, int64_t file_size);

// The x264 "bitrate=" target of an AVC stream (bits per second) when it lies within 5 % of the
// measured bit rate.
std::optional<double> RawTextX264TargetBitRate(const RawTextValues& values);

// The long name of the stream's format ("Enhanced AC-3", "Blu-ray Video"), or empty.
std::string RawTextFormatInfo(std::string_view kind, const RawTextValues& values);

}  // namespace strev::mediaanalyzer
