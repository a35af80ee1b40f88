// Real x265 streams: an RPU is injected into every access unit (its current id is the
// access unit's index), the elementary stream is pushed in random chunks with one
// PES-timing marker per PES (its real header, 33-bit PTS and DTS) or as length-prefixed
// samples with a configuration record, and the extraction must give ffprobe's frames in
// ffprobe's order, each with the RPU of its own access unit.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "dolbyvision/rpu_writer.h"
#include "dolbyvision/support.h"
#include "dolbyvision/transport.h"
#include "hevc/support.h"

namespace fixture_test {

using namespace dvtest;
namespace dx = strev::dolbyvision::extract;

const std::string kSize = "160x96";
constexpr int kFrames = 40;
const std::string kPyramid = "keyint=8:min-keyint=8:scenecut=0:bframes=4:b-pyramid=1:b-adapt=0:";

// One access unit of the stream as pushed.
struct Unit {
  Bytes header;  // the PES header (for the marker)
  Bytes payload;  // with its RPU
  uint64_t packet = 0;
  std::optional<int64_t> pts;
  std::optional<int64_t> dts;
  uint64_t id = 0;  // the injected RPU's current id
};

Bytes startCode(const Bytes& unit) {
  Bytes out{0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Each PES with an RPU carrying `first + its index`: usually after its slices, every third
// one right after the access unit delimiter, before the parameter sets and slices.
std::vector<Unit> inject(const std::vector<PES>& pes, uint64_t first = 0) {
  std::vector<Unit> out;
  for (size_t i = 0; i < pes.size(); ++i) {
    Unit u{.header = pes[i].header, .payload = {}, .packet = pes[i].packet, .pts = pes[i].pts, .dts = pes[i].dts,
           .id = first + i};
    const Bytes rpu = startCode(rpuNAL(profile8(u.id)));
    const auto units = hevctest::splitAnnexB(pes[i].payload);
    EXPECT_EQ((units[0][0] >> 1) & 0x3F, 35u) << "each PES starts with an access unit delimiter";
    for (size_t k = 0; k < units.size(); ++k) {
      const Bytes unit = startCode(units[k]);
      u.payload.insert(u.payload.end(), unit.begin(), unit.end());
      if (k == 0 && i % 3 == 1) u.payload.insert(u.payload.end(), rpu.begin(), rpu.end());
    }
    if (i % 3 != 1) u.payload.insert(u.payload.end(), rpu.begin(), rpu.end());
    out.push_back(std::move(u));
  }
  return out;
}

struct Outcome {
  std::unique_ptr<dx::Extraction> extraction;
  int64_t budgetLeft = -1;
};

// Pushes the units as PES payloads in random chunks, with a timing marker per PES and the
// source end, and finishes the stream.
Outcome pushPES(const std::vector<Unit>& units, uint64_t packets, uint32_t seed) {
  Pushed input;
  for (const Unit& u : units) {
    dx::Marker m;
    m.ESOffset = input.stream.size();
    m.Kind = dx::MarkerPESTiming;
    m.Modulo33 = true;
    if (u.pts) m.PTS = {.Value = *u.pts, .Timescale = 90'000, .Valid = true};
    if (u.dts) m.DTS = {.Value = *u.dts, .Timescale = 90'000, .Valid = true};
    m.PacketIndex = u.packet;
    m.HasSourcePosition = true;
    m.PESHeader = u.header;
    input.markers.push_back(m);
    input.stream.insert(input.stream.end(), u.payload.begin(), u.payload.end());
  }
  auto budget = *dx::NewMemoryBudget(int64_t{1} << 30);
  auto stream = dx::NewStream({.Budget = budget});
  EXPECT_TRUE(stream.has_value());
  std::mt19937 random(seed);
  uint64_t at = 0;
  size_t next = 0;
  while (at < input.stream.size()) {
    const uint64_t size = std::min<uint64_t>(input.stream.size() - at, 1 + random() % 3000);
    std::vector<dx::Marker> markers;
    for (; next < input.markers.size() && input.markers[next].ESOffset < at + size; ++next) {
      markers.push_back(input.markers[next]);
    }
    if (at + size == input.stream.size()) {
      dx::Marker end;
      end.ESOffset = at + size;
      end.Kind = dx::MarkerSourceEnd;
      end.PacketIndex = packets;
      end.HasSourcePosition = true;
      markers.push_back(end);
    }
    const auto pushed = (*stream)->Push(ctx(), dx::Chunk{.Data = std::span(input.stream).subspan(at, size),
                                                         .ESOffset = at,
                                                         .Markers = markers});
    EXPECT_TRUE(pushed.has_value()) << pushed.error().message();
    if (!pushed.has_value()) return {};
    at += size;
  }
  auto e = (*stream)->Finish(ctx());
  EXPECT_TRUE(e.has_value()) << e.error().message();
  if (!e.has_value()) return {};
  return {std::move(*e), budget->Usage().first};
}

// The extraction shows `frames` (presentation times, in order), each with the RPU of the
// access unit that ffprobe gives that time; `observed` RPUs, those of pictures not shown
// suppressed; and nothing of the stream stays charged.
void expectFrames(const Outcome& run, const std::vector<int64_t>& frames, const std::map<int64_t, uint64_t>& idByPTS,
                  uint64_t observed) {
  ASSERT_TRUE(run.extraction);
  const dx::Extraction& e = *run.extraction;
  EXPECT_EQ(run.budgetLeft, 0);
  std::vector<int64_t> got;
  for (const auto& p : e.Pictures) {
    EXPECT_EQ(p.PTS.Timescale, 90'000u);
    got.push_back(p.PTS.Value);
    ASSERT_TRUE(p.HasRPU) << p.PTS.Value;
    EXPECT_EQ(e.Records[p.RPUIndex]->RPU.DM->CurrentID, idByPTS.at(p.PTS.Value)) << "picture at " << p.PTS.Value;
  }
  EXPECT_EQ(got, frames);
  EXPECT_EQ(e.ObservedRPUs, observed);
  EXPECT_EQ(e.SuppressedRPUs, observed - frames.size());
  const auto analysis = e.Analysis(0, 0);
  EXPECT_TRUE(analysis.has_value()) << analysis.error().message();
}

// The ids injected by `inject` by ffprobe's packet times.
std::map<int64_t, uint64_t> ids(const Source& s, uint64_t first = 0, int64_t shift = 0) {
  std::map<int64_t, uint64_t> out;
  for (size_t i = 0; i < s.packetPTS.size(); ++i) out[s.packetPTS[i] + shift] = first + i;
  return out;
}

Source load(const std::string& x265) {
  Source s = encodeTS(kSize, kFrames, x265);
  EXPECT_EQ(s.pes.size(), s.packetPTS.size());
  EXPECT_EQ(s.framePTS.size(), static_cast<size_t>(kFrames));
  return s;
}

size_t countKind(const Source& s, unsigned kind) {
  size_t n = 0;
  for (const PES& p : s.pes) n += std::ranges::count(kinds(p.payload), kind) > 0;
  return n;
}

TEST(Fixtures, WholeStreams) {
  const struct {
    const char* name;
    std::string x265;
    unsigned needs;  // a NAL unit type the encode must hold more than once
  } cases[] = {
      {"pyramid, open GOP: CRA pictures with RASL pictures", kPyramid + "open-gop=1", 21},
      {"pyramid, closed GOP: an IDR picture every eighth", kPyramid + "open-gop=0", 20},
      {"closed GOP with RADL pictures before its IDR pictures", kPyramid + "open-gop=0:radl=2", 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Source s = load(c.x265);
    EXPECT_GT(countKind(s, c.needs), 1u);
    for (uint32_t seed : {1u, 2u}) {
      expectFrames(pushPES(inject(s.pes), s.packets, seed), s.framePTS, ids(s), s.pes.size());
    }
  }
}

// The stream from its first CRA picture on, with the parameter sets of the first access
// unit in front when the CRA's unit lacks them.
std::vector<PES> fromFirstCRA(const Source& s, int64_t& craPTS) {
  size_t cra = 0;
  while (cra < s.pes.size() && std::ranges::count(kinds(s.pes[cra].payload), 21u) == 0) ++cra;
  EXPECT_LT(cra, s.pes.size());
  std::vector<PES> out(s.pes.begin() + static_cast<ptrdiff_t>(cra), s.pes.end());
  craPTS = *out.front().pts;
  if (std::ranges::count(kinds(out.front().payload), 33u) == 0) {
    Bytes params;
    for (const auto& unit : hevctest::splitAnnexB(s.pes[0].payload)) {
      const unsigned kind = (unit[0] >> 1) & 0x3F;
      if (kind >= 32 && kind <= 34) {
        const Bytes coded = startCode(unit);
        params.insert(params.end(), coded.begin(), coded.end());
      }
    }
    auto units = hevctest::splitAnnexB(out.front().payload);
    Bytes payload = startCode(units[0]);  // the delimiter first
    payload.insert(payload.end(), params.begin(), params.end());
    for (size_t k = 1; k < units.size(); ++k) {
      const Bytes coded = startCode(units[k]);
      payload.insert(payload.end(), coded.begin(), coded.end());
    }
    out.front().payload = payload;
  }
  return out;
}

TEST(Fixtures, StartingCRA) {
  // Its RASL pictures are decoded but not output: ffprobe's frames from the CRA on.
  const Source s = load(kPyramid + "open-gop=1");
  int64_t craPTS = 0;
  const std::vector<PES> cut = fromFirstCRA(s, craPTS);
  std::vector<int64_t> frames;
  for (int64_t pts : s.framePTS) {
    if (pts >= craPTS) frames.push_back(pts);
  }
  const uint64_t first = s.pes.size() - cut.size();
  std::map<int64_t, uint64_t> byPTS = ids(s);
  size_t rasl = 0;
  for (const PES& p : cut) rasl += *p.pts < craPTS;
  EXPECT_GT(rasl, 0u);
  const Outcome run = pushPES(inject(cut, first), s.packets, 3);
  expectFrames(run, frames, byPTS, cut.size());
  EXPECT_EQ(run.extraction->SuppressedRPUs, rasl);
}

TEST(Fixtures, EndOfSequenceBetweenJoinedStreams) {
  // A whole stream, an end of sequence, then the same stream from its first CRA picture on,
  // moved later in time: the CRA after the end of sequence starts afresh.
  const Source s = load(kPyramid + "open-gop=1");
  int64_t craPTS = 0;
  std::vector<PES> second = fromFirstCRA(s, craPTS);
  const int64_t shift = 2 * kFrames * 3600;
  for (PES& p : second) {
    if (p.pts) *p.pts += shift;
    if (p.dts) *p.dts += shift;
    setTimes(p.header, p.pts, p.dts);
  }
  std::vector<Unit> units = inject(s.pes);
  const Bytes eos = startCode(hevctest::nalUnit(36, {}));
  units.back().payload.insert(units.back().payload.end(), eos.begin(), eos.end());
  const uint64_t first = s.pes.size();
  std::vector<Unit> more = inject(second, first);
  for (Unit& u : more) u.packet += s.packets;
  units.insert(units.end(), more.begin(), more.end());

  std::vector<int64_t> frames = s.framePTS;
  std::map<int64_t, uint64_t> byPTS = ids(s);
  const size_t skipped = s.pes.size() - second.size();
  for (size_t i = skipped; i < s.packetPTS.size(); ++i) byPTS[s.packetPTS[i] + shift] = first + (i - skipped);
  for (int64_t pts : s.framePTS) {
    if (pts >= craPTS) frames.push_back(pts + shift);
  }
  expectFrames(pushPES(units, 2 * s.packets, 4), frames, byPTS, units.size());
}

TEST(Fixtures, LengthPrefixedSamples) {
  // The access units as samples of four-byte length fields, the parameter sets of the
  // first one in a configuration record as well, a sample marker with the PTS per unit.
  const Source s = load(kPyramid + "open-gop=1");
  const std::vector<Unit> units = inject(s.pes);
  std::vector<Bytes> params;
  for (const auto& unit : hevctest::splitAnnexB(s.pes[0].payload)) {
    const unsigned kind = (unit[0] >> 1) & 0x3F;
    if (kind >= 32 && kind <= 34) params.push_back(unit);
  }
  std::vector<AU> aus;
  for (const Unit& u : units) aus.push_back({hevctest::splitAnnexB(u.payload), u.pts});
  const Pushed input = samples(aus, 4);
  auto budget = *dx::NewMemoryBudget(int64_t{1} << 30);
  auto stream = dx::NewStream(
      {.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = hvcC(params, 4), .Budget = budget});
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  ASSERT_TRUE(push(**stream, input, 777).has_value());
  auto e = (*stream)->Finish(ctx());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  expectFrames({std::move(*e), budget->Usage().first}, s.framePTS, ids(s), s.pes.size());
}

}  // namespace fixture_test
