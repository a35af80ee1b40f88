// Rule sets the tracker side and the metadata service share: the UNIT3D HDR/DV field read
// into HDR facts and written back, the rate control of an x264 or x265 encode, and whether a
// source or release is a full disc. Every function is pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/package_facts.h"
#include "api/source_facts.h"
#include "mediafacts/dudivedod.h"

namespace strev::mediafacts {

// The HDR facts of a UNIT3D HDR/DV field: "" (SDR), "HLG", "PQ10", "HDR10", "HDR10+",
// "HDR Vivid", or "DV P<profile>" optionally followed by " HDR", " HDR10+" or " HDR Vivid"
// where the profile allows it (words compared after folding white space and letter case).
// Origin "tracker_api", source field "hdr_dv"; status "complete", or "partial" without
// formats for a value the field cannot hold ("DV P8", "DV P08 HDR").
api::HDRFacts HDRFromUnit3DHDRDV(std::string_view value);

// The field's text for HDR facts with status "complete" ("" for SDR), or nothing when the
// facts cannot be expressed in it (several formats without Dolby Vision, wide colour gamut,
// a Dolby Vision profile or pairing the field has no word for).
std::optional<std::string> Unit3DHDRDVFromFacts(const api::HDRFacts& facts);

// How an x264 or x265 encode controlled its bit rate, from the encoder settings of the
// document's only video track: "crf", "cqp", "abr", "cbr", "two_pass_vbr" or
// "multi_pass_vbr"; empty when it cannot be determined.
api::VideoRateControl VideoRateControlFromDudivEdod(const std::vector<DudivEdodTrack>& tracks);

// The source names a disc: "DVD", "BDMV", "HD DVD" or "Blu-ray" in any case, with or without
// spaces, "-" and "_".
bool IsDiscType(std::string_view source);
// A full disc: never a remux; a disc source, or a release whose type is "DISC" (any case).
bool IsFullDisc(std::string_view source, std::string_view releaseType);

}  // namespace strev::mediafacts
