// Closed captions in the picture user data of MPEG-2 video in a transport stream: A/53 cc_data
// (EIA-608 pairs of both fields and CEA-708 DTVCC packets) or the DVD caption format, the
// timing of each field's first command and content, the DTVCC service numbers, and the program
// name and rating of EIA-608 extended data services.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

// The longest unfinished user-data block kept between chunks; a longer one is dropped and the
// scan goes on after it.
inline constexpr size_t kTSUserDataCarryLimit = 64 * 1024;

// One chunk of video bytes: picture headers (temporal reference, frame count, the presentation
// end), user-data blocks queued for display order, a GOP header flushing the queue.
void ConsumeMPEG2CaptionsTS(TSStream& stream, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS);

// Parses the queued user data in display order and empties the queue.
void FlushMPEG2XDSReorder(TSStream& stream);

void ParseMPEG2UserDataTS(TSStream& stream, std::span<const uint8_t> data, uint64_t pts, bool hasPTS, int64_t frame);
void ParseMPEG2UserDataTSXDS(TSStream& stream, std::span<const uint8_t> data);

// One EIA-608 pair (parity removed) into the field's track.
void UpdateCCTrackTS(TSStream& stream, int field, uint8_t b1, uint8_t b2, uint64_t pts, bool hasPTS, int64_t frame);

// DTVCC packet assembly from cc_data byte pairs; each complete packet adds its service numbers.
void FeedDTVCC(TSStream& stream, uint8_t b1, uint8_t b2);
void ParseDTVCCServices(std::span<const uint8_t> packet, std::set<int>& services);

// A program name as printable ASCII with single spaces; empty unless it reads as words.
std::string NormalizeXDSTitle(std::string_view text);

}  // namespace strev::mediaanalyzer
