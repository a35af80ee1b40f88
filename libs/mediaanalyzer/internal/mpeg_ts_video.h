// The transport-stream video payload decoders: the assembled PES of AVC, HEVC, VC-1 and DVB
// subtitle streams, the incremental MPEG-2 video parser, the H.264 pre-scan that looks for a
// sequence parameter set the packet pass did not see, and the steps after the last pass.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {

inline constexpr size_t kTSVideoPESCap = 512 * 1024;
inline constexpr size_t kTSSubtitlePESCap = 128 * 1024;
inline constexpr size_t kH264TimeCodeSearchBytes = 1024 * 1024;

// The buffer cap of a stream whose PES are assembled, 0 for every other stream.
size_t TSPESBufferCap(const TSStream& stream);

// Decodes the assembled PES of the stream into its facts and empties it.
void ProcessPES(TSStream& stream);

struct H264PESMeta {
  std::vector<Field> fields;
  bool ok = false;
  H264SPSInfo sps;
};
// The H.264 fields of an SPS (and the CABAC flag of a PPS) in Annex B bytes; not ok without an
// SPS, for an unnamed profile or level, or an empty picture.
H264PESMeta ParseH264AnnexBMeta(std::span<const uint8_t> data);
// The fields of an SPS, a PPS and a slice together.
H264PESMeta ParseH264FromPES(std::span<const uint8_t> data);

// One MPEG-2 video payload chunk: the stream's header parser (made on first use) and then the
// caption scan.
void ConsumeMPEG2TSVideo(TSStream& stream, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS);

// Copies finalised MPEG-2 facts to the stream's picture members.
void TakeMPEG2PictureFacts(TSStream& stream);

// The steps after the last pass that need no reading: pending PES decoded, MPEG-2 parsers
// finalised.
void FinishTSStreams(TSScanState& state);

}  // namespace strev::mediaanalyzer
