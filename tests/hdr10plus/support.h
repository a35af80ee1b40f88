// Helpers of the HDR10+ extractor tests: small synthetic HEVC streams from the HEVC header
// writer with HDR10+ SEI units from the T.35 writer, pushed through a stream, finished and
// finalised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/context.h"
#include "dolbyvision/support.h"
#include "hdr10plus/extract/stream.h"
#include "hdr10plus/t35_writer.h"

namespace hdrtest {

namespace hx = strev::hdr10plus::extract;
using dvtest::PicSpec;
using dvtest::Synth;

// An access unit: its NAL units in order and the PTS (90 kHz) of the PES that carries it.
struct AU {
  std::vector<Bytes> units;
  std::optional<int64_t> pts;
};

// A T.35 message whose average_maxrgb is `average`.
T35 meta(uint32_t average);

// An access unit of one picture, with a prefix SEI carrying `t` before its slice.
AU picture(const Synth& s, const PicSpec& pic, std::optional<int64_t> pts, const std::optional<T35>& t);

struct Pushed {
  Bytes stream;
  std::vector<hx::Marker> markers;
};

// The access units as an Annex B stream with a PES-timing marker at each one's start.
Pushed annexB(const std::vector<AU>& aus);

// Pushes in chunks of at most `chunk` bytes (0: one chunk), cutting wherever it falls.
strev::Result<void> push(hx::Stream& stream, const Pushed& input, size_t chunk = 0);

// A stream over the access units, finished and finalised.
strev::Result<std::unique_ptr<hx::Extraction>> extract(const std::vector<AU>& aus, hx::StreamOptions opts = {},
                                                       size_t chunk = 0);

// The AverageRGB of each frame's payload, in frame order.
std::vector<uint32_t> averages(const hx::Extraction& e);

strev::Context& ctx();

}  // namespace hdrtest
