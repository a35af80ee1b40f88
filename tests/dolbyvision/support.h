// Helpers of the Dolby Vision extractor tests: small synthetic HEVC streams from the HEVC
// header writer with RPUs from the RPU writer, pushed through a stream and finished.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/context.h"
#include "dolbyvision/extract/stream.h"
#include "hevc/writer.h"

namespace dvtest {

namespace dx = strev::dolbyvision::extract;
using Bytes = std::vector<uint8_t>;

// One picture's slice segment.
struct PicSpec {
  unsigned kind = 1;  // TRAIL_R
  uint64_t lsb = 0;
  std::vector<std::pair<int, bool>> refs;  // short-term RPS: delta POC, used by the picture
  unsigned temporal = 0;
  bool noPrior = false;
  bool output = true;  // written only when the PPS codes pic_output_flag
  bool first = true;
  uint64_t address = 0;
  std::vector<hevctest::LongEntry> longs;
};

// Parameter sets and slices of a 1920x1080 Main stream (CTB 64), intra slices only.
struct Synth {
  hevctest::VPS vps;
  hevctest::SPS sps;
  hevctest::PPS pps;

  explicit Synth(uint64_t pocBitsMinus4 = 4);
  // Sets the level of the VPS and the SPS.
  void level(unsigned idc);
  // Sets reorder and buffer (pictures) of both.
  void ordering(uint64_t reorder, uint64_t buffer);
  std::vector<Bytes> parameterSets() const;
  Bytes slice(const PicSpec& pic) const;
};

// An access unit: its NAL units in order and the PTS (90 kHz) of the PES that carries it.
struct AU {
  std::vector<Bytes> units;
  std::optional<int64_t> pts;
};

// An access unit of one picture with an RPU (current id `id`) after its slice.
AU picture(const Synth& s, const PicSpec& pic, std::optional<int64_t> pts, std::optional<uint64_t> id);

struct Pushed {
  Bytes stream;                  // the Annex B stream
  std::vector<dx::Marker> markers;  // one PES-timing marker per access unit
};

// The access units as an Annex B stream with a PES-timing marker at each one's start.
Pushed annexB(const std::vector<AU>& aus);

// The access units length-prefixed (parameter sets left in band), with a sample marker
// carrying the PTS at the first length field of each.
Pushed samples(const std::vector<AU>& aus, int lengthSize);

// An HEVC decoder configuration record (hvcC) holding `units` in arrays by kind, with
// NAL length fields of `lengthSize` bytes.
Bytes hvcC(const std::vector<Bytes>& units, int lengthSize);

// Pushes in chunks of at most `chunk` bytes (0: one chunk), cutting wherever it falls.
strev::Result<void> push(dx::Stream& stream, const Pushed& input, size_t chunk = 0);

// A stream over the access units, finished into its extraction.
strev::Result<std::unique_ptr<dx::Extraction>> extract(const std::vector<AU>& aus, dx::StreamOptions opts = {},
                                                       size_t chunk = 0);

// Output pictures as (POC, PTS value, the RPU's current id or -1).
struct Shown {
  int64_t poc;
  int64_t pts;
  int64_t rpu;
  friend bool operator==(const Shown&, const Shown&) = default;
};
std::vector<Shown> shown(const dx::Extraction& e);
std::ostream& operator<<(std::ostream& out, const Shown& s);

strev::Context& ctx();

}  // namespace dvtest
