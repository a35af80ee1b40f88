// Colour facts of MP4 visual sample entries: the container's "colr" box merged with what the
// bitstream says, the VP9 configuration box, and the HEVC configuration record's details.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// The child box of a visual entry: among the children after the fixed part first, else the
// first plausible box of the type anywhere in the entry.
std::optional<std::span<const uint8_t>> FindMP4VisualChild(std::span<const uint8_t> entry, std::string_view type);

// The H.273 names of colour codes; empty for 0, 2, 3 and codes without a name.
std::string MP4ColorPrimariesName(int code);
std::string MP4TransferName(int code);
std::string MP4MatrixName(int code);

// Records the named colour facts (each with its "_Source" when `source` is set) and, when any of
// the three descriptions is named, colour_description_present. The range only `withRange`.
void ApplyMP4ColorFacts(MP4StructuredFacts* facts, std::string_view source, std::string_view primaries,
                        std::string_view transfer, std::string_view matrix, std::string_view range, bool withRange);
// Merges one container value with the stream's: agreeing values are marked as from both, a
// differing stream value is kept as the "_Original".
void MergeMP4ContainerColorFact(MP4StructuredFacts* facts, std::string_view name, std::string_view value);
// The "colr" box of the entry merged into the facts; without one the stream's facts are marked
// as from the stream; an ICC profile records nothing.
void ApplyMP4ContainerColor(std::span<const uint8_t> entry, MP4StructuredFacts* facts);
// Where the container overrode a stream value, the text lines show the container's value and an
// added line keeps the stream's.
void ApplyMP4ContainerColorText(std::vector<Field>* fields, const MP4StructuredFacts* facts);

// Profile, bit depth, chroma subsampling and colour of "vpcC", and the aspect ratio of the
// entry's size.
void ParseMP4VP9SampleEntry(std::span<const uint8_t> entry, MP4StructuredFacts* facts, std::vector<Field>* fields);

struct MP4HEVCEntryDetails {
  std::vector<Field> fields;
  H264SPSInfo sps;
  HEVCConfigInfo config;
  HEVCHDRInfo sei;
};
// What the "hvcC" record of an HEVC entry tells; all empty without one.
MP4HEVCEntryDetails ParseMP4HEVCSampleEntryDetails(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                                   MP4StructuredFacts* facts);

}  // namespace strev::mediaanalyzer
