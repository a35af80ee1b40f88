// Field lookup in DudivEdod tracks, shared by the HDR, source and rate-control readers.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "api/source_facts.h"
#include "mediafacts/dudivedod.h"

namespace strev::mediafacts::internal {

// Trimmed, lower case, "_" as space, runs of white space as one space.
std::string normalizeDudivEdodKey(std::string_view key);
// The first of `keys` whose text is present: by exact name first, then by normalised name.
std::string dudivEdodValue(const DudivEdodTrack& track, std::initializer_list<std::string_view> keys);
// The track's "@type" is `type` in any letter case.
bool IsTrackType(const DudivEdodTrack& track, std::string_view type);
// The first Video section of a text report as a track; nothing without one.
std::optional<DudivEdodTrack> firstDudivEdodTextVideoTrack(std::string_view report);
api::HDRFacts hdrFromDudivEdodTrack(const DudivEdodTrack& track);
bool HasFormat(const std::vector<api::HDRFormat>& formats, const api::HDRFormat& format);

}  // namespace strev::mediafacts::internal

namespace strev::mediafacts::internal {

// A decimal integer with an optional sign that fits in 64 bits; nothing otherwise.
std::optional<int64_t> ParseInteger(std::string_view text);

}  // namespace strev::mediafacts::internal
