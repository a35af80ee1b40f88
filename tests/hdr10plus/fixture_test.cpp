// Real x265 streams with injected HDR10+ metadata: a prefix SEI before the first slice of
// every access unit, average_maxrgb = 10 x (the access unit's index + 1), pushed in random
// chunks with one PES-timing marker per PES (its real header, 33-bit PTS and DTS). The
// extraction must present ffmpeg's frames in ffmpeg's order, each with the metadata that
// ffmpeg's showinfo reports for it.
#include <gtest/gtest.h>

#include <random>

#include "dolbyvision/extract/stream.h"
#include "hdr10plus/extract/errors.h"
#include "hdr10plus/support.h"
#include "hdr10plus/transport.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace fixture_test {

using namespace hdrtest;
namespace dx = strev::dolbyvision::extract;
using hevctest::FailsWith;

constexpr int64_t kClipTicks = 48 * 3750;  // 48 frames at 24 fps in 90 kHz ticks

struct Switches {
  bool suffix = false;       // the metadata in a suffix SEI after the last slice
  bool conflicting = false;  // a second, different prefix SEI in one access unit
  bool ten = false;          // ten distribution entries
  bool curve = false;        // a tone-mapping curve and a target luminance (profile B)
  int absentEvery = 0;       // every n-th access unit (from the n-th) without metadata
  bool none = false;         // no SEI at all
};

T35 metaFor(uint64_t index, const Switches& sw) {
  T35 t = meta(static_cast<uint32_t>(10 * (index + 1)));
  if (sw.ten) t.distribution = tenEntries();
  if (sw.curve) {
    t.tone = true;
    t.target = 1000;
    t.anchors = {100, 300, 500, 700};
  }
  return t;
}

// The PES packets with their metadata injected, access unit indices counted from `first`.
std::vector<PES> inject(std::vector<PES> pes, const Switches& sw, uint64_t first = 0) {
  for (size_t i = 0; i < pes.size(); ++i) {
    const uint64_t index = first + i;
    if (sw.none || (sw.absentEvery > 0 && index % sw.absentEvery == static_cast<uint64_t>(sw.absentEvery - 1))) continue;
    std::vector<Bytes> list = units(pes[i].payload);
    const auto vcl = std::ranges::find_if(list, [](const Bytes& u) { return ((u[0] >> 1) & 0x3F) <= 31; });
    EXPECT_NE(vcl, list.end());
    const T35 t = metaFor(index, sw);
    if (sw.suffix) {
      list.push_back(hdrSEI(t, 40));
    } else {
      auto at = list.insert(vcl, hdrSEI(t));
      if (sw.conflicting && i == 5) list.insert(at, hdrSEI(metaFor(index + 100, sw)));
    }
    pes[i].payload = join(list);
  }
  return pes;
}

// The units of a second copy of the stream: times moved on by one clip, packets after the
// first copy's; with `eos` the first copy ends with an end of sequence.
std::vector<PES> twice(const Source& s, const Switches& sw, bool eos) {
  std::vector<PES> all = inject(s.pes, sw);
  if (eos) {
    std::vector<Bytes> last = units(all.back().payload);
    last.push_back(hevctest::nalUnit(36, {}));
    all.back().payload = join(last);
  }
  std::vector<PES> more = inject(s.pes, sw, s.pes.size());
  for (PES& p : more) {
    if (p.pts) *p.pts += kClipTicks;
    if (p.dts) *p.dts += kClipTicks;
    setTimes(p.header, p.pts, p.dts);
    p.packet += s.packets;
  }
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

struct Input {
  Bytes stream;
  std::vector<hx::Marker> markers;  // one PES-timing marker per PES, then the source end
};

// The markers view the PES headers: `pes` must outlive the input.

Input input(const std::vector<PES>& pes, uint64_t packets) {
  Input in;
  for (const PES& p : pes) {
    hx::Marker m;
    m.ESOffset = in.stream.size();
    m.Kind = hx::MarkerPESTiming;
    m.Modulo33 = true;
    if (p.pts) m.PTS = {.Value = *p.pts, .Timescale = 90'000, .Valid = true};
    if (p.dts) m.DTS = {.Value = *p.dts, .Timescale = 90'000, .Valid = true};
    m.PacketIndex = p.packet;
    m.HasSourcePosition = true;
    m.PESHeader = p.header;
    in.markers.push_back(m);
    in.stream.insert(in.stream.end(), p.payload.begin(), p.payload.end());
  }
  hx::Marker end;
  end.ESOffset = in.stream.size();
  end.Kind = hx::MarkerSourceEnd;
  end.PacketIndex = packets;
  end.HasSourcePosition = true;
  in.markers.push_back(end);
  return in;
}

// Random chunk boundaries: each chunk 1 to 3,000 bytes.
std::vector<uint64_t> cuts(uint64_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint64_t> out;
  for (uint64_t at = 0; at < size;) {
    at = std::min<uint64_t>(size, at + 1 + random() % 3000);
    out.push_back(at);
  }
  return out;
}

// Pushes `in` cut at `ends` into `push` (one call per chunk, each with its markers; the
// source end with the last).
template <class MarkerT, class PushFn>
strev::Result<void> feed(const Input& in, const std::vector<uint64_t>& ends, PushFn push,
                         MarkerT (*translate)(const hx::Marker&)) {
  uint64_t at = 0;
  size_t next = 0;
  for (uint64_t end : ends) {
    std::vector<MarkerT> markers;
    for (; next < in.markers.size() && (in.markers[next].ESOffset < end || end == in.stream.size()); ++next) {
      markers.push_back(translate(in.markers[next]));
    }
    TRY(push(std::span(in.stream).subspan(at, end - at), at, std::span<const MarkerT>(markers)));
    at = end;
  }
  return strev::Ok();
}

hx::Marker same(const hx::Marker& m) { return m; }

strev::Result<std::unique_ptr<hx::Extraction>> extractHDR(const Input& in, const std::vector<uint64_t>& ends,
                                                          const std::shared_ptr<hx::MemoryBudget>& budget) {
  auto stream = TRY(hx::NewStream({.Budget = budget}));
  TRY(feed<hx::Marker>(
      in, ends,
      [&](std::span<const uint8_t> data, uint64_t at, std::span<const hx::Marker> markers) {
        return stream->Push(ctx(), {.Data = data, .ESOffset = at, .Markers = markers});
      },
      &same));
  hx::Clip clip = TRY(stream->Finish(ctx()));
  return hx::FinalizeStandalone(ctx(), clip);
}

const Source& fixture() {
  static const Source s = encodeFixture();
  return s;
}

// The extraction of the units, pushed in random chunks, against showinfo's frames of the
// same elementary stream; nothing is left charged once the extraction is released.
void expectOracle(const std::vector<PES>& pes, uint64_t packets, uint32_t seed, const char* profile = "A") {
  Bytes es;
  for (const PES& p : pes) es.insert(es.end(), p.payload.begin(), p.payload.end());
  const std::vector<int64_t> oracle = showinfoAverages(es);
  const Input in = input(pes, packets);
  auto budget = *hx::NewMemoryBudget(int64_t{1} << 30);
  auto e = extractHDR(in, cuts(in.stream.size(), seed), budget);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  std::vector<int64_t> got;
  for (uint32_t v : averages(**e)) got.push_back(v);
  EXPECT_EQ(got, oracle);
  EXPECT_EQ((*e)->Profile, profile);
  ASSERT_EQ((*e)->Frames.size(), pes.size());
  for (size_t k = 1; k < (*e)->Frames.size(); ++k) {
    EXPECT_LT((*e)->Frames[k - 1].PTS.Value, (*e)->Frames[k].PTS.Value);
  }
  auto plot = (*e)->PlotMetadata();
  EXPECT_TRUE(plot.has_value()) << plot.error().message();
  (*e)->Release();
  EXPECT_EQ(budget->Usage().first, 0);
}

TEST(Fixtures, ShowinfoOrder) {
  // The oracle itself: presentation order of the injected indices, as the encode's
  // B-pyramid reorders them.
  const Source& s = fixture();
  ASSERT_EQ(s.pes.size(), 48u);
  Bytes es;
  for (const PES& p : inject(s.pes, {})) es.insert(es.end(), p.payload.begin(), p.payload.end());
  const std::vector<int64_t> oracle = showinfoAverages(es);
  ASSERT_GE(oracle.size(), 9u);
  EXPECT_EQ(std::vector<int64_t>(oracle.begin(), oracle.begin() + 9),
            (std::vector<int64_t>{10, 40, 30, 50, 20, 80, 70, 90, 60}));
}

TEST(Fixtures, AgainstShowinfo) {
  const Source& s = fixture();
  const struct {
    const char* name;
    Switches sw;
    const char* profile;
  } cases[] = {
      {"open GOP", {}, "A"},
      {"ten entries", {.ten = true}, "A"},
      {"curve", {.curve = true}, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {1u, 2u}) expectOracle(inject(s.pes, c.sw), s.packets, seed, c.profile);
  }
}

TEST(Fixtures, CarryOver) {
  const Source& s = fixture();
  const std::vector<PES> pes = inject(s.pes, {.absentEvery = 3});
  expectOracle(pes, s.packets, 3);
}

TEST(Fixtures, MidStreamIDRAndEndOfSequence) {
  const Source& s = fixture();
  for (bool eos : {false, true}) {
    SCOPED_TRACE(eos ? "end of sequence" : "mid-stream IDR");
    expectOracle(twice(s, {}, eos), 2 * s.packets, 4);
  }
}

TEST(Fixtures, Refusals) {
  const Source& s = fixture();
  const struct {
    const char* name;
    Switches sw;
    const char* field;  // "" for the bare sentinel
    strev::Error kind;
  } cases[] = {
      {"suffix", {.suffix = true}, "HDR10+-suffix-placement", hx::ErrUnsupportedInput},
      {"conflicting", {.conflicting = true}, "conflicting-AU-metadata", hx::ErrInvalidMetadata},
      {"none at all", {.none = true}, "", hx::ErrNoMetadata},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PES> pes = inject(s.pes, c.sw);
    const Input in = input(pes, s.packets);
    auto budget = *hx::NewMemoryBudget(int64_t{1} << 30);
    auto e = extractHDR(in, cuts(in.stream.size(), 5), budget);
    ASSERT_FALSE(e.has_value());
    if (std::string(c.field).empty()) {
      EXPECT_TRUE(e.error().SameAs(c.kind)) << e.error().message();
      EXPECT_EQ(e.error().message(), "no HDR10+ metadata");
    } else {
      EXPECT_TRUE(FailsWith(e, c.field, {c.kind}));
    }
    EXPECT_EQ(budget->Usage().first, 0);
  }
}

dx::Marker toDolbyVision(const hx::Marker& m) {
  dx::Marker out;
  out.ESOffset = m.ESOffset;
  out.Kind = m.Kind == hx::MarkerPESTiming ? dx::MarkerPESTiming
             : m.Kind == hx::MarkerSample  ? dx::MarkerSample
             : m.Kind == hx::MarkerSourceEnd ? dx::MarkerSourceEnd
                                             : dx::MarkerDiscontinuity;
  out.PTS = m.PTS;
  out.DTS = m.DTS;
  out.Modulo33 = m.Modulo33;
  out.PacketIndex = m.PacketIndex;
  out.SourceOffset = m.SourceOffset;
  out.HasSourcePosition = m.HasSourcePosition;
  out.SuppressOutput = m.SuppressOutput;
  out.PESHeader = m.PESHeader;
  return out;
}

TEST(Fixtures, BothStreamsAgree) {
  // The same chunks into an HDR10+ stream and a Dolby Vision stream, the markers renumbered
  // for the second: the same pictures in the same order at the same times.
  const Source& s = fixture();
  for (bool eos : {false, true}) {
    SCOPED_TRACE(eos);
    const std::vector<PES> pes = twice(s, {.absentEvery = 5}, eos);
    const Input in = input(pes, 2 * s.packets);
    const std::vector<uint64_t> ends = cuts(in.stream.size(), 6);
    auto hdrStream = *hx::NewStream({});
    auto dvStream = *dx::NewStream({});
    uint64_t at = 0;
    size_t next = 0;
    for (uint64_t end : ends) {
      std::vector<hx::Marker> markers;
      std::vector<dx::Marker> renumbered;
      for (; next < in.markers.size() && (in.markers[next].ESOffset < end || end == in.stream.size()); ++next) {
        markers.push_back(in.markers[next]);
        renumbered.push_back(toDolbyVision(in.markers[next]));
      }
      const auto data = std::span(in.stream).subspan(at, end - at);
      ASSERT_TRUE(hdrStream->Push(ctx(), {.Data = data, .ESOffset = at, .Markers = markers}).has_value());
      ASSERT_TRUE(dvStream->Push(ctx(), {.Data = data, .ESOffset = at, .Markers = renumbered}).has_value());
      at = end;
    }
    auto clip = hdrStream->Finish(ctx());
    ASSERT_TRUE(clip.has_value()) << clip.error().message();
    auto hdr = hx::FinalizeStandalone(ctx(), *clip);
    ASSERT_TRUE(hdr.has_value()) << hdr.error().message();
    auto dv = dvStream->Finish(ctx());
    ASSERT_TRUE(dv.has_value()) << dv.error().message();
    ASSERT_EQ((*hdr)->Frames.size(), (*dv)->Pictures.size());
    for (size_t k = 0; k < (*hdr)->Frames.size(); ++k) {
      const auto& a = (*hdr)->Frames[k];
      const auto& b = (*dv)->Pictures[k];
      EXPECT_EQ(a.PTS, b.PTS) << k;
      EXPECT_EQ(a.POC, b.POC) << k;
      EXPECT_EQ(a.AUOrdinal, b.AUOrdinal) << k;
      EXPECT_EQ(a.DecodeOrdinal, b.DecodeOrdinal) << k;
    }
  }
}

}  // namespace fixture_test
