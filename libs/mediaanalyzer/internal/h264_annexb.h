// Walks over H.264 Annex B byte streams (NAL units behind 00 00 01 or 00 00 00 01 start codes)
// and their SEI messages, and the facts drawn from them: the text fields and SPS facts of a
// complete stream, slices per picture, the first picture-timing time code and the Active
// Format Description. Pure functions; no state survives a call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// Receives one NAL unit (header included, no start code); false ends the walk.
using NALVisitor = std::function<bool(std::span<const uint8_t>)>;

struct AnnexBStartCode {
  size_t pos = 0;     // the first zero byte
  size_t length = 0;  // 3 or 4
};

// The first start code at or after `from`: 00 00 01, or 00 00 00 01, found at a position i with
// i + 3 below the buffer length (a start code must have a byte after its first three).
std::optional<AnnexBStartCode> FindAnnexBStartCode(std::span<const uint8_t> data, size_t from);

// Hands every non-empty NAL unit of the buffer to the visitor in stream order. A unit ends where
// the next start code begins.
void ScanAnnexBNALs(std::span<const uint8_t> data, const NALVisitor& visit);

// Receives one SEI message: its payloadType and payload bytes; false ends the walk.
using SEIVisitor = std::function<bool(uint64_t type, std::span<const uint8_t> payload)>;

// Walks the SEI messages of an SEI RBSP. payloadType and payloadSize are sums of 0xFF runs
// plus a final byte, summed in 64 bits; the walk ends normally when a header is cut short or
// a payload would run past the end. Returns false only when the visitor stopped the walk.
bool ScanSEIPayloads(std::span<const uint8_t> rbsp, const SEIVisitor& visit);

struct H264AnnexBDetails {
  std::vector<Field> fields;
  H264SPSInfo sps;
  AVCConfigInfo config;  // profile, level and CABAC flag only
  bool ok = false;
};

// The H.264 facts of a stream that shows an SPS, a PPS and a slice (the last SPS and PPS win).
H264AnnexBDetails ParseH264AnnexBDetails(std::span<const uint8_t> data);

// The most frequent number of slices per picture (ties go to the larger count); 0 without slices.
int64_t H264SliceCountAnnexB(std::span<const uint8_t> data);

// The time code of the first picture-timing SEI that gives one, read with the caller's SPS
// facts; empty when none does.
std::string H264TimeCodeFromAnnexB(std::span<const uint8_t> data, const H264SPSInfo& sps);

// The time code of one pic_timing payload ("01:02:03;04"); nullopt when it has none.
std::optional<std::string> ParseH264PicTimingTimeCode(std::span<const uint8_t> payload, const H264SPSInfo& sps);

// The Active Format Description (0 to 15) of the first ATSC afd_data message; 0 when none.
int H264ActiveFormatDescriptionFromAnnexB(std::span<const uint8_t> data);

// first_mb_in_slice of a slice NAL unit; nullopt when it cannot be read.
std::optional<int64_t> H264FirstMBInSlice(std::span<const uint8_t> nal);

// The time code text of one timestamp: ";" before the frames for drop-frame counting
// (counting_type 4), ":" otherwise.
std::string FormatTimeCode(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames, int64_t counting_type);

}  // namespace strev::mediaanalyzer
