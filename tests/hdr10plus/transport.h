// Real streams for the HDR10+ fixtures: an x265 encode in MPEG-TS made by ffmpeg (cached in
// the build tree), a small demultiplexer for its HEVC PES packets, the injection of HDR10+
// SEI units, and ffmpeg's showinfo filter as the oracle of the metadata each presented
// frame carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hdr10plus/t35_writer.h"

namespace hdrtest {

// One PES packet of the video stream.
struct PES {
  uint64_t packet = 0;  // index of the transport packet that starts it
  Bytes header;         // 00 00 01 E0 ... through the last header byte
  Bytes payload;        // one access unit
  std::optional<int64_t> pts;
  std::optional<int64_t> dts;
};

struct Source {
  std::vector<PES> pes;
  uint64_t packets = 0;  // transport packets in the file
};

// testsrc2 256x144 at 24 fps, 48 frames, libx265 10-bit with bframes=3, keyint=24 and an
// open GOP, in MPEG-TS.
Source encodeFixture();

// Rewrites the PTS and DTS fields of a PES header.
void setTimes(Bytes& header, std::optional<int64_t> pts, std::optional<int64_t> dts);

// The NAL units of an Annex B payload and back.
std::vector<Bytes> units(const Bytes& payload);
Bytes join(const std::vector<Bytes>& units);

// The average_maxrgb of each frame ffmpeg decodes from the Annex B stream, in output order
// (-1 for a frame without HDR10+ side data), from `ffmpeg -vf showinfo`; cached by content.
std::vector<int64_t> showinfoAverages(const Bytes& annexB);

}  // namespace hdrtest
