// A Matroska file's first track as the track reader makes it, with the video probe the reader
// gives its format, scanned and its probe results applied.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_results.h"

namespace strev::mediaanalyzer::testing {

struct MatroskaVideoFileScan {
  std::vector<Stream> streams;
  MatroskaVideoProbes probes;
};

// The probe the track reader gives a track of the format at a parse speed below 1.
inline MatroskaVideoProbe NewTestVideoProbe(const MatroskaTrackCarry& carry, const std::string& codec) {
  if (codec == "MPEG Video") return NewMatroskaMPEG2VideoProbe(carry.codecPrivate);
  MatroskaVideoProbe p;
  p.codec = codec;
  p.nalLengthSize = carry.nalLengthSize;
  p.h264SPS = carry.h264SPS;
  p.headerStrip = carry.headerStripBytes;
  if (codec == "HEVC") p.hevcSPS = carry.h264SPS;
  p.hdrInfo.x265Library = carry.hevcX265Library;
  p.hdrInfo.x265Settings = carry.hevcX265Settings;
  p.hdrInfo.x265Seen = !carry.hevcX265Library.empty();
  p.targetPackets = codec == "MPEG-4 Visual" ? 64 : (codec == "VP9" || codec == "AV1") ? 8 : 300;
  return p;
}

// `codec` is the probe's codec name ("AVC", "HEVC", "MPEG Video", "MPEG-4 Visual", "VP9", "AV1").
inline MatroskaVideoFileScan ScanMatroskaVideoFile(const std::vector<uint8_t>& file, const std::string& codec) {
  MatroskaVideoFileScan out;
  int64_t start = 0, size = 0;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    start = static_cast<int64_t>(segment.dataOffset);
    size = static_cast<int64_t>(segment.data.size());
    MatroskaInfo info;
    WalkEbml(segment.data, [&](const EbmlElement& e) {
      if (e.id == 0x1549A966) info = ParseMatroskaInfo(e.data);
      if (e.id == 0x1654AE6B && out.streams.empty()) {
        out.streams =
            ParseMatroskaTracks(e.data, info.durationPrecision, info.timecodeScale, info.durationSeconds).streams;
      }
    });
  });
  EXPECT_EQ(out.streams.size(), 1u);
  if (out.streams.empty()) return out;
  out.probes[1] = NewTestVideoProbe(MatroskaCarryOf(out.streams[0]), codec);
  MatroskaAudioProbes audio;
  MatroskaMemorySource source(file);
  MatroskaScanInput in;
  in.trackCount = 1;
  EXPECT_TRUE(ScanMatroskaClusters(source, start, size, audio, out.probes, in).ok);
  ApplyMatroskaVideoProbes(out.streams, out.probes);
  return out;
}

}  // namespace strev::mediaanalyzer::testing
