// Reads of an MP4 track's first samples, and the Menu stream of a chapter text track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// The most sample bytes one read of a track's first samples holds.
inline constexpr size_t kMP4SampleBudget = 16 * 1024 * 1024;

// Samples in chunk k (0-based) by the sample-to-chunk runs; 0 when no run applies.
uint32_t MP4SamplesPerChunk(const MP4Track& track, size_t k);

// Up to `maxSamples` of the track's first samples, in decode order, within the byte budget. The
// end of the file ends the list with what was read; a read error is returned, since a list cut
// by a failing disk would pass for a short track.
Result<std::vector<std::vector<uint8_t>>> ReadMP4SampleHead(MatroskaSource& reader, int maxSamples,
                                                            const MP4Track& track);

class CanonicalStreamBuilder;

// The merged statistics of the AC-3 / E-AC-3 frames in the first 32 samples; ok when one parsed.
struct MP4AC3Probe {
  AC3Info info;
  bool ok = false;
};
Result<MP4AC3Probe> ProbeMP4AC3(MatroskaSource& reader, const MP4Track& track);
// The configuration record's HDR and encoder facts completed from the first 32 samples.
Result<HEVCHDRInfo> ProbeMP4HEVC(MatroskaSource& reader, const MP4Track& track);

// x264 texts, time code and GOP structure of the first 128 samples of an AVC track.
struct MP4AVCProbe {
  std::string library;
  std::string settings;
  std::string timeCode;
  int64_t m = 0;
  int64_t n = 0;
  bool gop = false;
};
Result<MP4AVCProbe> ProbeMP4AVC(MatroskaSource& reader, const MP4Track& track);

// The x265 library, HDR format, mastering display and light-level facts of an HEVC track.
void ApplyMP4HEVCProbe(CanonicalStreamBuilder* builder, const HEVCHDRInfo& info, const MP4Track& track);
// The probed AC-3 facts and text lines; returns the "extra" members. Nothing (an empty node)
// without a builder or facts.
StructuredNode ApplyMP4AC3Probe(CanonicalStreamBuilder* builder, MP4StructuredFacts* facts, std::string_view format,
                                const AC3Info& info);

// The Menu stream of a chapter text track: one entry per titled sample, keyed by its start.
Result<Stream> BuildMP4ChapterMenu(MatroskaSource& reader, const MP4Track& track);

}  // namespace strev::mediaanalyzer
