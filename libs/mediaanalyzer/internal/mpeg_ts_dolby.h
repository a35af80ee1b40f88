// The audio fields only the AC-3 family (E-AC-3 with its Blu-ray extension and object audio,
// TrueHD) and Blu-ray DTS streams have: commercial names, metadata lines, the AC-3 "extra"
// object with its statistics, and the Blu-ray DTS facts.
#pragma once

#include <string>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_facts.h"

namespace strev::mediaanalyzer {

// "Dolby Digital Plus with Dolby Atmos" (on Blu-ray also the profile and muxing mode) for an
// object-audio stream, else "Dolby Digital Plus".
void SetEAC3CommercialFacts(MPEGTSStructuredFacts& facts, bool bluRay, const AC3Info& info);

// "Dolby Surround EX" / "Dolby Pro Logic IIz" for an extended-surround stream, "Dolby Surround"
// for a two-channel stream that says so; otherwise empty.
std::string AC3FormatSettingsMode(bool extendedSurround, const AC3Info& info);

// Appends the fields of the stream's family to the description; `d` is its duration.
void TSDolbyAndDTSFields(const TSStream& stream, const TSScanState& scan, double d, TSStreamDescription& desc);

}  // namespace strev::mediaanalyzer
