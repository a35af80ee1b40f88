// The picture resolver through a push stream and its file finish: picture order counts,
// reference picture sets, bumping, RPU binding and presentation times, on small streams
// written by the HEVC and RPU writers.
#include <gtest/gtest.h>

#include "dolbyvision/rpu_writer.h"
#include "dolbyvision/support.h"
#include "hevc/resolver.h"
#include "hevc/support.h"

namespace resolver_test {

using namespace dvtest;
using hevctest::FailsWith;
namespace dx = strev::dolbyvision::extract;

constexpr int64_t kTick = 3600;  // 1/25 s at 90 kHz

Bytes eos() { return hevctest::nalUnit(36, {}); }
Bytes aud() { return hevctest::nalUnit(35, std::vector<uint8_t>{0x50}); }
Bytes rpu(uint64_t id) { return rpuNAL(profile8(id)); }

// The stream's parameter sets in front of the first access unit.
std::vector<AU> withParameters(const Synth& s, std::vector<AU> aus) {
  auto units = s.parameterSets();
  aus.front().units.insert(aus.front().units.begin(), units.begin(), units.end());
  return aus;
}

TEST(PictureOrderCount, FloorModulo) {
  const struct {
    int64_t previous;
    uint64_t lsb;
    int64_t want;
  } rows[] = {{14, 1, 17}, {1, 15, -1}, {0, 8, 8}, {8, 0, 16}, {-1, 14, -2}, {-16, 1, -15}, {0, 9, -7}};
  for (const auto& row : rows) {
    EXPECT_EQ(strev::hevc::pictureOrderCount(row.previous, row.lsb, 4), row.want)
        << row.previous << ", " << row.lsb;
  }
}

// A pyramid: P at 4, B at 2, b at 1 and 3, P at 8, in decoding order.
std::vector<AU> pyramid(const Synth& s) {
  return withParameters(s, {
                               picture(s, {.kind = 19, .lsb = 0}, 0, 0),
                               picture(s, {.kind = 1, .lsb = 4, .refs = {{-4, true}}}, 4 * kTick, 1),
                               picture(s, {.kind = 1, .lsb = 2, .refs = {{-2, true}, {2, true}}}, 2 * kTick, 2),
                               picture(s, {.kind = 0, .lsb = 1, .refs = {{-1, true}, {1, true}, {3, false}}},
                                       1 * kTick, 3),
                               picture(s, {.kind = 0, .lsb = 3, .refs = {{-1, true}, {1, true}}}, 3 * kTick, 4),
                               picture(s, {.kind = 1, .lsb = 8, .refs = {{-4, true}}}, 8 * kTick, 5),
                           });
}

TEST(Resolver, OutputOrderAndBinding) {
  const Synth s;
  const std::vector<Shown> want = {{0, 0, 0},         {1, kTick, 3},     {2, 2 * kTick, 2},
                                   {3, 3 * kTick, 4}, {4, 4 * kTick, 1}, {8, 8 * kTick, 5}};
  for (size_t chunk : {0, 1, 7, 64}) {
    const auto e = extract(pyramid(s), {}, chunk);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    EXPECT_EQ(shown(**e), want) << "chunk " << chunk;
    EXPECT_EQ((*e)->ObservedRPUs, 6u);
    EXPECT_EQ((*e)->SuppressedRPUs, 0u);
    EXPECT_EQ((*e)->Pictures[1].AUOrdinal, 3u);
    EXPECT_EQ((*e)->Pictures[1].DecodeOrdinal, 3u);
  }
}

TEST(Resolver, StartingCRA) {
  // The CRA's set names POC 4, which was never decoded: a placeholder stands in for it, so
  // the RASL pictures decode, but they are not output and their RPUs count as suppressed.
  const Synth s;
  const auto e = extract(withParameters(
      s, {
             picture(s, {.kind = 21, .lsb = 8, .refs = {{-4, false}}}, 8 * kTick, 8),
             picture(s, {.kind = 8, .lsb = 6, .refs = {{-2, true}, {2, true}}}, 6 * kTick, 6),
             picture(s, {.kind = 8, .lsb = 7, .refs = {{-3, false}, {1, true}}}, 7 * kTick, 7),
             picture(s, {.kind = 1, .lsb = 12, .refs = {{-4, true}}}, 12 * kTick, 12),
         }));
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(shown(**e), (std::vector<Shown>{{8, 8 * kTick, 8}, {12, 12 * kTick, 12}}));
  EXPECT_EQ((*e)->ObservedRPUs, 4u);
  EXPECT_EQ((*e)->SuppressedRPUs, 2u);
}

TEST(Resolver, ClipMustStartWithIRAP) {
  const Synth s;
  const auto e = extract(withParameters(s, {picture(s, {.kind = 1, .lsb = 3}, 0, 0)}));
  EXPECT_TRUE(FailsWith(e, "POC-predecessor", {dx::ErrIncompleteInput}));
}

TEST(Resolver, NoOutputOfPriorPictures) {
  const Synth s;
  for (bool noPrior : {false, true}) {
    const auto e = extract(withParameters(
        s, {
               picture(s, {.kind = 19, .lsb = 0}, 0, 0),
               picture(s, {.kind = 1, .lsb = 4, .refs = {{-4, true}}}, 4 * kTick, 1),
               picture(s, {.kind = 1, .lsb = 2, .refs = {{-2, true}, {2, true}}}, 2 * kTick, 2),
               picture(s, {.kind = 20, .lsb = 0, .noPrior = noPrior}, 10 * kTick, 3),
               picture(s, {.kind = 1, .lsb = 1, .refs = {{-1, true}}}, 11 * kTick, 4),
           }));
    ASSERT_TRUE(e.has_value()) << e.error().message();
    // Reorder 2: POC 0 leaves the buffer when the third picture arrives; 4 and 2 wait.
    const std::vector<Shown> want =
        noPrior ? std::vector<Shown>{{0, 0, 0}, {0, 10 * kTick, 3}, {1, 11 * kTick, 4}}
                : std::vector<Shown>{{0, 0, 0}, {2, 2 * kTick, 2}, {4, 4 * kTick, 1}, {0, 10 * kTick, 3},
                                     {1, 11 * kTick, 4}};
    EXPECT_EQ(shown(**e), want) << "noPrior " << noPrior;
    EXPECT_EQ((*e)->SuppressedRPUs, noPrior ? 2u : 0u);
  }
}

TEST(Resolver, PresentationTimesMustRise) {
  const Synth s;
  const auto e = extract(withParameters(s, {picture(s, {.kind = 19, .lsb = 0}, 100, 0),
                                            picture(s, {.kind = 1, .lsb = 1, .refs = {{-1, true}}}, 100, 1)}));
  EXPECT_TRUE(FailsWith(e, "PTS-output-order", {dx::ErrInvalidBitstream}));
}

TEST(Resolver, LongTermReferencesByHistory) {
  // M = 16. POC 16 is prevTid0Pic with POC 0 and 8 still referenced: LSB 0 is then in the
  // history twice, so a long-term entry naming LSB 0 alone is ambiguous.
  Synth s(0);
  s.sps.longTerm = true;
  auto stream = [&](bool msb) {
    return withParameters(
        s, {
               picture(s, {.kind = 19, .lsb = 0}, 0, 0),
               picture(s, {.kind = 1, .lsb = 8, .refs = {{-8, true}}}, 8 * kTick, 1),
               picture(s, {.kind = 1, .lsb = 0, .refs = {{-16, true}, {-8, true}}}, 16 * kTick, 2),
               picture(s, {.kind = 1, .lsb = 4, .refs = {{-4, true}},
                           .longs = {{.lsb = 0, .used = true, .msb = msb, .cycle = 1}}},
                       20 * kTick, 3),
           });
  };
  EXPECT_TRUE(FailsWith(extract(stream(false)), "long-term-POC-history", {dx::ErrInvalidBitstream}));
  const auto e = extract(stream(true));
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(shown(**e), (std::vector<Shown>{{0, 0, 0}, {8, 8 * kTick, 1}, {16, 16 * kTick, 2}, {20, 20 * kTick, 3}}));
}

TEST(Resolver, RPUPlacement) {
  const Synth s;
  const PicSpec idr{.kind = 19, .lsb = 0};
  const PicSpec next{.kind = 1, .lsb = 1, .refs = {{-1, true}}};
  // Before the first slice of its picture, after its slices, and after an end of sequence.
  AU first{{rpu(10), s.slice(idr)}, 0};
  AU second{{s.slice(next), eos(), rpu(11)}, kTick};
  AU third{{aud(), s.slice(idr), rpu(12)}, 2 * kTick};
  const auto e = extract(withParameters(s, {first, second, third}));
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(shown(**e), (std::vector<Shown>{{0, 0, 10}, {1, kTick, 11}, {0, 2 * kTick, 12}}));

  // A second RPU for one picture names its own offset and the access-unit count.
  const auto twice = withParameters(s, {AU{{s.slice(idr), rpu(1), rpu(2)}, 0}});
  const Pushed input = annexB(twice);
  const auto duplicate = extract(twice);
  ASSERT_TRUE(FailsWith(duplicate, "duplicate-RPU", {dx::ErrInvalidBitstream}));
  const auto* record = duplicate.error().As<dx::Error>();
  const Bytes second2 = rpu(2);
  const auto at = std::search(input.stream.begin(), input.stream.end(), second2.begin(), second2.end());
  const uint64_t offset = static_cast<uint64_t>(at - input.stream.begin());
  EXPECT_EQ(record->Offset, offset);
  EXPECT_EQ(duplicate.error().message(), "Dolby Vision duplicate-RPU (offset=" + std::to_string(offset) +
                                             " known=true AU=1 known=true): invalid Dolby Vision bitstream");

  EXPECT_TRUE(FailsWith(extract(withParameters(s, {AU{{rpu(1), rpu(2), s.slice(idr)}, 0}})), "duplicate-RPU",
                        {dx::ErrInvalidBitstream}));
  EXPECT_TRUE(FailsWith(extract(withParameters(s, {AU{{s.slice(idr), rpu(1)}, 0}, AU{{aud(), rpu(2)}, kTick}})),
                        "unassociated-prefix-metadata", {dx::ErrIncompleteInput}));
  EXPECT_TRUE(FailsWith(
      extract(withParameters(s, {AU{{s.slice(idr), rpu(1)}, 0}, AU{{aud(), rpu(2), eos(), s.slice(idr)}, kTick}})),
      "orphan-RPU-at-EOS", {dx::ErrIncompleteInput}));
}

TEST(Resolver, PESTiming) {
  const Synth s;
  const PicSpec idr{.kind = 19, .lsb = 0};
  auto input = annexB(withParameters(s, {picture(s, idr, 0, 0)}));
  // A second PES with a time before any picture.
  dx::Marker extra = input.markers[0];
  extra.ESOffset = input.stream.size() - s.slice(idr).size() - rpu(0).size() - 8;
  extra.PTS.Value = 5;
  input.markers.push_back(extra);
  {
    auto stream = dx::NewStream({});
    ASSERT_TRUE(push(**stream, input).has_value());
    EXPECT_TRUE(FailsWith((*stream)->Finish(ctx()), "ambiguous-PES-timing", {dx::ErrUnsupported}));
  }
  // Without a time it replaces the first marker, and the picture has no time.
  input.markers.back().PTS = {};
  auto stream = dx::NewStream({});
  ASSERT_TRUE(push(**stream, input).has_value());
  const auto e = (*stream)->Finish(ctx());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_FALSE((*e)->Pictures[0].PTS.Valid);
}

TEST(Resolver, TransportClockUnwraps) {
  const Synth s;
  auto input = annexB(withParameters(s, {picture(s, {.kind = 19, .lsb = 0}, 0, 0),
                                         picture(s, {.kind = 1, .lsb = 1, .refs = {{-1, true}}}, 0, 1)}));
  const int64_t dts[] = {8'589'930'000, 1'000};
  const int64_t pts[] = {8'589'933'000, 4'000};
  for (int i = 0; i < 2; ++i) {
    input.markers[i].Modulo33 = true;
    input.markers[i].DTS = {.Value = dts[i], .Timescale = 90'000, .Valid = true};
    input.markers[i].PTS = {.Value = pts[i], .Timescale = 90'000, .Valid = true};
  }
  auto stream = dx::NewStream({});
  ASSERT_TRUE(push(**stream, input).has_value());
  const auto e = (*stream)->Finish(ctx());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ((*e)->Pictures[0].PTS.Value, 8'589'933'000);
  EXPECT_EQ((*e)->Pictures[1].PTS.Value, (int64_t{1} << 33) + 4'000);
}

TEST(Resolver, SliceSegmentsPerPicture) {
  // Level 4 (level_idc 120) allows 75 slice segments per picture; level 8.5 has no limit.
  for (auto [level, segments, ok] : {std::tuple{120u, 75, true}, std::tuple{120u, 76, false},
                                     std::tuple{255u, 76, true}}) {
    Synth s;
    s.level(level);
    AU au{{}, 0};
    for (int i = 0; i < segments; ++i) {
      au.units.push_back(s.slice({.kind = 19, .lsb = 0, .first = i == 0, .address = static_cast<uint64_t>(i)}));
    }
    const auto e = extract(withParameters(s, {au}));
    if (ok) {
      EXPECT_TRUE(e.has_value()) << level << "/" << segments << ": " << e.error().message();
    } else {
      EXPECT_TRUE(FailsWith(e, "picture-slice-segments", {dx::ErrInvalidBitstream}));
    }
  }
}

TEST(Resolver, ActiveParameterChange) {
  const Synth s;
  Synth changed;
  changed.sps.sao = false;
  const Bytes sps = hevctest::nalUnit(33, hevctest::writeSPS(changed.sps));
  const AU start = picture(s, {.kind = 19, .lsb = 0}, 0, 0);
  AU update{{sps}, {}};
  // Mid-sequence, the next picture refuses the new SPS; an IDR starts a sequence with it.
  EXPECT_TRUE(FailsWith(
      extract(withParameters(s, {start, update, picture(changed, {.kind = 1, .lsb = 1, .refs = {{-1, true}}}, kTick, 1)})),
      "active-parameter-change", {dx::ErrInvalidBitstream}));
  EXPECT_TRUE(extract(withParameters(s, {start, update, picture(changed, {.kind = 19, .lsb = 0}, kTick, 1)})).has_value());
  EXPECT_TRUE(FailsWith(extract(withParameters(s, {start, update})), "unresolved-active-parameter-change",
                        {dx::ErrIncompleteInput}));
}

}  // namespace resolver_test

namespace resolver_test {

// Binds like the extractor: to the pending picture, else to the next one.
class testBinding final : public strev::hevc::binding {
 public:
  unsigned metadataKind() const override { return 62; }
  strev::Result<void> bind(const strev::hevc::nalEvent& event, std::shared_ptr<const void>* picture,
                           std::shared_ptr<const void>& prefix, uint64_t) const override {
    (picture != nullptr ? *picture : prefix) = event.update;
    return strev::Ok();
  }
};

// A clip of three IDR pictures in PES packets starting at source packets 10, 20 and 30.
dx::Clip positionedClip(const std::function<void(Pushed&)>& edit = nullptr) {
  const Synth s;
  Pushed input = annexB(withParameters(s, {picture(s, {.kind = 19, .lsb = 0}, 0, 0),
                                           picture(s, {.kind = 19, .lsb = 0}, 10 * kTick, 1),
                                           picture(s, {.kind = 19, .lsb = 0}, 20 * kTick, 2)}));
  for (size_t i = 0; i < input.markers.size(); ++i) {
    input.markers[i].HasSourcePosition = true;
    input.markers[i].PacketIndex = 10 * (i + 1);
  }
  if (edit) edit(input);
  auto stream = dx::NewStream({});
  EXPECT_TRUE(push(**stream, input).has_value());
  auto clip = (*stream)->FinishClip(ctx());
  EXPECT_TRUE(clip.has_value());
  return std::move(*clip);
}

strev::Result<std::vector<strev::hevc::resolvedPicture>> resolveIn(dx::Clip& clip, strev::hevc::PacketRange range) {
  static const testBinding binding;
  clip.packetRange = range;
  strev::hevc::resolver r(strev::hevc::DolbyVisionFlavour(), clip.limits.core(), binding);
  TRY(r.resolve(ctx(), clip.view(), 3));
  TRY(r.flush());
  return r.output();
}

TEST(Resolver, PacketRange) {
  // Only the packets in [20, 40) count; the skipped picture still counts as an access unit.
  dx::Clip clip = positionedClip();
  const auto output = resolveIn(clip, {.Start = 20, .End = 40});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  ASSERT_EQ(output->size(), 2u);
  EXPECT_EQ((*output)[0].picture.AUOrdinal, 1u);
  EXPECT_EQ((*output)[0].picture.OccurrenceOrdinal, 3u);
  EXPECT_EQ((*output)[0].picture.PTS.Value, 10 * kTick);
  EXPECT_EQ((*output)[1].picture.PTS.Value, 20 * kTick);

  dx::Clip unpositioned = positionedClip([](Pushed& p) { p.markers[0].HasSourcePosition = false; });
  EXPECT_TRUE(FailsWith(resolveIn(unpositioned, {.Start = 0, .End = 40}), "unknown-source-packet", {dx::ErrUnsupported}));

  // A packet boundary inside a slice that falls on the other side of the range.
  dx::Clip crossing = positionedClip([](Pushed& p) {
    dx::Marker inside = p.markers[1];
    inside.ESOffset = p.markers[2].ESOffset - 20;
    inside.PTS = {};
    inside.PacketIndex = 25;
    p.markers.insert(p.markers.begin() + 2, inside);
    p.markers[3].PacketIndex = 30;
  });
  EXPECT_TRUE(FailsWith(resolveIn(crossing, {.Start = 10, .End = 25}), "NAL-crosses-clock-epoch", {dx::ErrUnsupported}));
}

}  // namespace resolver_test
