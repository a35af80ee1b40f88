// The Tracks element of a Matroska segment turned into the analyser's streams: one stream per
// TrackEntry whose codec and type map to a kind, each with its text view, its canonical seed
// and the deferred facts that are written into the seed only at the end of the parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/eac3_joc.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// What the later Matroska steps (the cluster scan and its probes) need of a track beyond its
// fields. Written once by the track reader and shared, unchanged, by copies of the stream.
struct MatroskaTrackCarry {
  EAC3Dec3Info eac3Dec3;
  int64_t nalLengthSize = 0;
  H264SPSInfo h264SPS;
  std::vector<uint8_t> codecPrivate;      // MPEG video and A_AAC* tracks only
  std::vector<uint8_t> headerStripBytes;  // the bytes header stripping removed from every frame
  DolbyVisionConfig dolbyVision;          // the first configuration record
  bool hasDolbyVision = false;
  int dolbyVisionCount = 0;
  std::string hevcX265Library, hevcX265Settings;
  int64_t trackOffsetNs = 0;  // the raw TrackOffset
  uint64_t stereoMode = 0;
  uint64_t defaultDuration = 0;  // nanoseconds
  uint64_t timecodeScale = 0;
};

// The carry of a stream made by the track reader; an empty one for any other stream.
const MatroskaTrackCarry& MatroskaCarryOf(const Stream& stream);

struct MatroskaTracks {
  std::vector<Stream> streams;
  bool ok = false;  // at least one stream
};

// One Tracks payload. `durationPrecision` (3 or 9), `timecodeScale` and `durationSeconds` come
// from the segment information and are all 0 without a usable Duration.
MatroskaTracks ParseMatroskaTracks(EbmlBytes payload, int durationPrecision, uint64_t timecodeScale,
                                   double durationSeconds);

// One TrackEntry payload; false (and `out` left empty) when it makes no stream.
bool ParseCanonicalMatroskaTrackEntry(EbmlBytes entry, int durationPrecision, uint64_t timecodeScale,
                                      double durationSeconds, Stream& out);

}  // namespace strev::mediaanalyzer
