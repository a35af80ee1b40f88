// Real streams for the extractor tests: x265 encodes in MPEG-TS made by ffmpeg at test
// time (cached in the build tree by command line), a small demultiplexer for their HEVC
// PES packets, and ffprobe's packet and frame times as the timing oracle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dvtest {

using Bytes = std::vector<uint8_t>;

// One PES packet of the video stream.
struct PES {
  uint64_t packet = 0;  // index of the transport packet that starts it
  Bytes header;         // 00 00 01 E0 ... through the last header byte
  Bytes payload;
  std::optional<int64_t> pts;
  std::optional<int64_t> dts;
};

struct Source {
  std::vector<PES> pes;
  uint64_t packets = 0;             // transport packets in the file
  std::vector<int64_t> packetPTS;   // ffprobe: PTS of each video packet, in file order
  std::vector<int64_t> framePTS;    // ffprobe: PTS of each decoded frame, in output order
};

// A 10-bit x265 encode of `frames` test-pattern frames of `size` in MPEG-TS with the x265
// parameters, loaded with its oracle.
Source encodeTS(const std::string& size, int frames, const std::string& x265);

// Rewrites the PTS and DTS fields of a PES header.
void setTimes(Bytes& header, std::optional<int64_t> pts, std::optional<int64_t> dts);

// The NAL unit types of an Annex B payload, in order.
std::vector<unsigned> kinds(const Bytes& payload);

}  // namespace dvtest
