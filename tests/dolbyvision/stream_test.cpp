// The push stream's contract: chunks and markers, configuration records, NAL unit rules,
// retained storage and the stream's states.
#include <gtest/gtest.h>

#include "dolbyvision/rpu_writer.h"
#include "dolbyvision/support.h"
#include "hevc/support.h"

namespace stream_test {

using namespace dvtest;
using hevctest::FailsWith;
namespace dx = strev::dolbyvision::extract;

std::unique_ptr<dx::Stream> annexBStream(dx::StreamOptions opts = {}) {
  auto stream = dx::NewStream(std::move(opts));
  EXPECT_TRUE(stream.has_value()) << stream.error().message();
  return std::move(*stream);
}

strev::Result<void> pushBytes(dx::Stream& s, const Bytes& data, uint64_t at, std::vector<dx::Marker> markers = {}) {
  return s.Push(ctx(), dx::Chunk{.Data = data, .ESOffset = at, .Markers = markers});
}

dx::Marker marker(uint64_t at, dx::MarkerKind kind) {
  dx::Marker m;
  m.ESOffset = at;
  m.Kind = kind;
  return m;
}

dx::Marker sourceEnd(uint64_t at, uint64_t packets) {
  dx::Marker m = marker(at, dx::MarkerSourceEnd);
  m.HasSourcePosition = true;
  m.PacketIndex = packets;
  return m;
}

// A later call returns the very error that ended the stream.
void expectAborted(dx::Stream& s, const strev::Error& first) {
  const auto again = pushBytes(s, {}, 0);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().SameAs(first)) << again.error().message();
  EXPECT_EQ(s.retainedBytes(), 0);
}

TEST(Stream, CreationChargesAndRefusals) {
  EXPECT_EQ(annexBStream()->retainedBytes(), 4096 + 128);
  auto refused = [](dx::StreamOptions opts) {
    auto s = dx::NewStream(std::move(opts));
    return s.has_value() ? std::string("created") : s.error().message();
  };
  EXPECT_EQ(refused({.Framing = 2}), "invalid options: framing/length size");
  EXPECT_EQ(refused({.Framing = dx::FramingAnnexB, .LengthSize = 4}), "invalid options: framing/length size");
  EXPECT_EQ(refused({.Framing = dx::FramingLengthPrefixed, .LengthSize = 5}), "invalid options: framing/length size");
  EXPECT_EQ(refused({.Framing = dx::FramingLengthPrefixed, .LengthSize = 4}),
            "Dolby Vision missing-hvcC (offset=0 known=false AU=0 known=false): unsupported syntax or input");
  const Synth s;
  EXPECT_EQ(refused({.Framing = dx::FramingAnnexB, .CodecConfig = hvcC(s.parameterSets(), 4)}),
            "invalid options: hvcC/framing");
  EXPECT_EQ(refused({.Framing = dx::FramingLengthPrefixed, .LengthSize = 2, .CodecConfig = hvcC(s.parameterSets(), 4)}),
            "invalid options: hvcC/framing");
  dx::PresentationEdit edit;
  edit.Start = {.Value = 0, .Timescale = 1, .Valid = true};
  edit.Duration = {.Value = 1, .Timescale = 0, .Valid = true};
  edit.Offset = edit.Start;
  EXPECT_TRUE(FailsWith(dx::NewStream({.PresentationEdit = edit}), "presentation-edit", {dx::ErrUnsupported}));
  EXPECT_TRUE(dx::NewStream({.Limits = {.MaxFrames = -1}}).error().Is(strev::dolbyvision::ErrInvalidOptions));
  Bytes trailing = hvcC(s.parameterSets(), 4);
  trailing.push_back(0);
  EXPECT_TRUE(FailsWith(dx::NewStream({.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = trailing}),
                        "hvcC-trailing-data", {dx::ErrInvalidBitstream}));
}

TEST(Stream, ChunkOffsetsAndSourceEnd) {
  auto s = annexBStream();
  EXPECT_TRUE(pushBytes(*s, {}, 0).has_value());  // an empty chunk changes nothing
  const auto gap = pushBytes(*s, {0, 0, 1}, 1);
  ASSERT_TRUE(FailsWith(gap, "ES-offset", {dx::ErrIncompleteInput}));
  expectAborted(*s, gap.error());

  auto ended = annexBStream();
  EXPECT_TRUE(pushBytes(*ended, {}, 0, {sourceEnd(0, 1)}).has_value());
  const auto after = pushBytes(*ended, {}, 0);
  ASSERT_TRUE(FailsWith(after, "bytes-after-source-end", {dx::ErrIncompleteInput}));
  expectAborted(*ended, after.error());

  // Configuring after the end is refused without harm.
  auto configured = annexBStream();
  const Bytes delimiter = hevctest::annexB({hevctest::nalUnit(35, std::vector<uint8_t>{0x50})});
  ASSERT_TRUE(pushBytes(*configured, delimiter, 0, {sourceEnd(delimiter.size(), 1)}).has_value());
  EXPECT_TRUE(FailsWith(configured->Configure(ctx(), Bytes(30, 1)), "finished-stream", {dx::ErrIncompleteInput}));
  EXPECT_TRUE(configured->FinishClip(ctx()).has_value());
}

TEST(Stream, MarkerRules) {
  const Bytes data(8, 0);
  dx::Marker pes = marker(0, dx::MarkerPESTiming);
  pes.HasSourcePosition = true;
  pes.PacketIndex = 5;
  dx::Marker withPTS = marker(0, dx::MarkerPESTiming);
  withPTS.PTS = {.Value = 1, .Timescale = 90'000, .Valid = true};
  auto clock = [](int64_t value, uint64_t timescale, dx::MarkerKind kind = dx::MarkerPESTiming) {
    dx::Marker m = marker(0, kind);
    m.Modulo33 = true;
    m.PTS = {.Value = value, .Timescale = timescale, .Valid = true};
    return m;
  };
  dx::Marker suppressed = pes;
  suppressed.SuppressOutput = true;
  dx::Marker badTime = marker(0, dx::MarkerSample);
  badTime.DTS = {.Value = 1, .Timescale = 0, .Valid = true};
  dx::Marker endWithTime = sourceEnd(8, 9);
  endWithTime.PTS = withPTS.PTS;
  const Bytes pesHeader{0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0x00};
  dx::Marker sampleWithHeader = marker(0, dx::MarkerSample);
  sampleWithHeader.PESHeader = pesHeader;
  dx::Marker pesWithHeader = pes;
  pesWithHeader.PESHeader = pesHeader;
  Bytes scrambled = pesHeader;
  scrambled[6] = 0x90;
  dx::Marker pesScrambled = pes;
  pesScrambled.PESHeader = scrambled;

  const struct {
    const char* name;
    std::vector<dx::Marker> markers;
    const char* want;  // "" for accepted
    const strev::Error* sentinel;
  } cases[] = {
      {"two at one offset", {marker(3, dx::MarkerSample), marker(3, dx::MarkerPESTiming)}, "", nullptr},
      {"going back", {marker(3, dx::MarkerSample), marker(2, dx::MarkerSample)}, "timing-marker", &dx::ErrInvalidBitstream},
      {"beyond the chunk", {marker(9, dx::MarkerSample)}, "timing-marker", &dx::ErrInvalidBitstream},
      {"unknown kind", {marker(0, 4)}, "timing-marker", &dx::ErrInvalidBitstream},
      {"timescale 0", {badTime}, "timing-marker", &dx::ErrInvalidBitstream},
      {"discontinuity", {marker(0, dx::MarkerDiscontinuity)}, "discontinuity", &dx::ErrIncompleteInput},
      {"suppressed PES", {suppressed}, "output-suppression-marker", &strev::dolbyvision::ErrInvalidOptions},
      {"clock 2^33 - 1", {clock(8'589'934'591, 90'000)}, "", nullptr},
      {"clock 2^33", {clock(8'589'934'592, 90'000)}, "transport-clock", &dx::ErrInvalidBitstream},
      {"clock negative", {clock(-1, 90'000)}, "transport-clock", &dx::ErrInvalidBitstream},
      {"clock 45 kHz", {clock(10, 45'000)}, "transport-clock", &dx::ErrInvalidBitstream},
      {"clock on a sample", {clock(10, 90'000, dx::MarkerSample)}, "transport-clock", &dx::ErrInvalidBitstream},
      {"PES header on a sample", {sampleWithHeader}, "PES-header-marker", &strev::dolbyvision::ErrInvalidOptions},
      {"PES header", {pesWithHeader}, "", nullptr},
      {"scrambled PES", {pesScrambled}, "PES-stream-ID/scrambling", &dx::ErrUnsupported},
      {"source end", {pes, sourceEnd(8, 6)}, "", nullptr},
      {"source end packet", {pes, sourceEnd(8, 5)}, "source-end-packet", &dx::ErrInvalidBitstream},
      {"source end packet 0", {sourceEnd(8, 0)}, "source-end-marker", &dx::ErrInvalidBitstream},
      {"source end inside", {sourceEnd(7, 6)}, "source-end-marker", &dx::ErrInvalidBitstream},
      {"source end not last", {sourceEnd(8, 6), marker(8, dx::MarkerSample)}, "source-end-marker",
       &dx::ErrInvalidBitstream},
      {"source end with a time", {endWithTime}, "source-end-marker", &dx::ErrInvalidBitstream},
  };
  for (const auto& c : cases) {
    auto s = annexBStream();
    // The data is zeros: no start code yet, so nothing but the markers is checked.
    const auto r = pushBytes(*s, data, 0, c.markers);
    if (*c.want == 0) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
      continue;
    }
    EXPECT_EQ(hevctest::field(r.error()), c.want) << c.name << ": " << r.error().message();
    EXPECT_TRUE(r.error().Is(*c.sentinel)) << c.name << ": " << r.error().message();
  }
}

TEST(Stream, SampleMarkersSitOnUnitBoundaries) {
  const Synth s;
  const std::vector<AU> aus = {picture(s, {.kind = 19, .lsb = 0}, 0, 0)};
  const Bytes record = hvcC(s.parameterSets(), 4);
  const dx::StreamOptions lengthPrefixed{.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = record};
  Pushed input = samples(aus, 4);
  {
    auto stream = dx::NewStream(lengthPrefixed);
    ASSERT_TRUE(stream.has_value()) << stream.error().message();
    EXPECT_TRUE(push(**stream, input, 3).has_value());
    EXPECT_TRUE((*stream)->Finish(ctx()).has_value());
  }
  input.markers.push_back(marker(input.stream.size() - 3, dx::MarkerSample));
  {
    auto stream = dx::NewStream(lengthPrefixed);
    const auto inside = push(**stream, input);
    EXPECT_TRUE(FailsWith(inside, "sample-NAL-boundary", {dx::ErrInvalidBitstream, dx::ErrIncompleteInput}));
  }
  // In Annex B framing the unit that holds a sample marker is refused when it ends.
  Pushed annex = annexB(aus);
  annex.markers.push_back(marker(annex.stream.size() - 3, dx::MarkerSample));
  auto stream = annexBStream();
  ASSERT_TRUE(push(*stream, annex).has_value());
  const auto ended = stream->FinishClip(ctx());
  ASSERT_TRUE(FailsWith(ended, "sample-NAL-boundary", {dx::ErrInvalidBitstream}));
  EXPECT_FALSE(ended.error().Is(dx::ErrIncompleteInput));
}

TEST(Stream, ConfigurationRecords) {
  const Synth s;
  const std::vector<AU> aus = {picture(s, {.kind = 19, .lsb = 0}, 0, 0)};
  // Configure adopts the record's length size; the record's parameter sets come first.
  auto stream = dx::NewStream(
      {.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = hvcC(s.parameterSets(), 4)});
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->Configure(ctx(), hvcC(s.parameterSets(), 2)).has_value());
  ASSERT_TRUE(push(**stream, samples(aus, 2)).has_value());
  const auto e = (*stream)->Finish(ctx());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ((*e)->Pictures.size(), 1u);

  auto record = [&](const std::function<void(Bytes&)>& edit) {
    Bytes r = hvcC(s.parameterSets(), 4);
    edit(r);
    return dx::NewStream({.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = r});
  };
  // The first array holds the VPS: its first unit starts at byte 28.
  EXPECT_TRUE(FailsWith(record([](Bytes& r) { r[23] = 0x80 | 33; }), "hvcC-NAL-kind", {dx::ErrInvalidBitstream}));
  EXPECT_TRUE(FailsWith(record([](Bytes& r) { r[26] = 0; r[27] = 1; }), "hvcC-extent", {dx::ErrInvalidBitstream}));
  EXPECT_TRUE(FailsWith(record([](Bytes& r) { r.resize(25); }), "hvcC", {dx::ErrInvalidBitstream}));
  auto big = dx::NewStream({.Framing = dx::FramingLengthPrefixed,
                            .LengthSize = 4,
                            .CodecConfig = hvcC(s.parameterSets(), 4),
                            .Limits = {.MaxParameterSetBytes = 10}});
  EXPECT_TRUE(FailsWith(big, "hvcC-NAL-bytes", {dx::ErrResourceLimit}));

  // A record between the units of a sample is refused, and ends the stream.
  auto midway = dx::NewStream(
      {.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = hvcC(s.parameterSets(), 4)});
  const Pushed input = samples(aus, 4);
  ASSERT_TRUE(pushBytes(**midway, Bytes(input.stream.begin(), input.stream.begin() + 2), 0).has_value());
  EXPECT_TRUE(FailsWith((*midway)->Configure(ctx(), hvcC(s.parameterSets(), 4)), "sample-NAL-boundary",
                        {dx::ErrInvalidBitstream, dx::ErrIncompleteInput}));
  EXPECT_TRUE(FailsWith((*midway)->Configure(ctx(), Bytes(10, 1)), "sample-NAL-boundary", {}));
  // An incomplete unit at the end.
  auto cut = dx::NewStream(
      {.Framing = dx::FramingLengthPrefixed, .LengthSize = 4, .CodecConfig = hvcC(s.parameterSets(), 4)});
  ASSERT_TRUE(pushBytes(**cut, Bytes(input.stream.begin(), input.stream.begin() + 7), 0).has_value());
  const auto finished = (*cut)->FinishClip(ctx());
  ASSERT_TRUE(FailsWith(finished, "NAL-length", {dx::ErrInvalidBitstream, dx::ErrIncompleteInput}));
  EXPECT_TRUE((*cut)->FinishClip(ctx()).error().SameAs(finished.error()));
}

strev::Result<void> pushUnits(dx::Stream& s, const std::vector<Bytes>& units) {
  const Bytes data = hevctest::annexB(units);
  TRY(pushBytes(s, data, 0));
  auto clip = s.FinishClip(ctx());
  if (!clip.has_value()) return clip.error();
  return strev::Ok();
}

TEST(Stream, NALUnitRules) {
  const Synth s;
  auto params = s.parameterSets();
  const Bytes slice = s.slice({.kind = 19, .lsb = 0});
  const struct {
    const char* name;
    std::vector<Bytes> units;
    const char* want;
    const strev::Error* sentinel;
  } cases[] = {
      {"layer 1", {hevctest::nalUnit(1, std::vector<uint8_t>{0x80}, 0, 1)}, "multilayer-HEVC", &dx::ErrUnsupported},
      {"reserved VCL", {hevctest::nalUnit(10, std::vector<uint8_t>{0x80})}, "reserved-VCL-kind", &dx::ErrUnsupported},
      {"RPU at TemporalId 1", {rpuNAL(profile8(), 1)}, "RPU-temporal-id", &dx::ErrUnsupported},
      {"SPS at TemporalId 1", {hevctest::nalUnit(33, hevctest::writeSPS(s.sps), 1)}, "NAL-temporal-id",
       &dx::ErrInvalidBitstream},
      {"PPS at TemporalId 1", {hevctest::nalUnit(34, hevctest::writePPS(s.pps), 1)}, "", nullptr},
      {"AUD type 2", {hevctest::nalUnit(35, std::vector<uint8_t>{0x50})}, "", nullptr},
      {"AUD type 3", {hevctest::nalUnit(35, std::vector<uint8_t>{0x70})}, "AUD", &dx::ErrInvalidBitstream},
      {"AUD of two bytes", {hevctest::nalUnit(35, std::vector<uint8_t>{0x40, 0x80})}, "AUD", &dx::ErrInvalidBitstream},
      {"EOS with a body", {hevctest::nalUnit(36, std::vector<uint8_t>{0x80})}, "end-NAL-body", &dx::ErrInvalidBitstream},
      {"SEI", {hevctest::nalUnit(39, std::vector<uint8_t>{5, 1, 0xAA, 0x80})}, "", nullptr},
      {"broken SEI", {hevctest::nalUnit(39, std::vector<uint8_t>{5, 3, 0xAA, 0x80})}, "SEI-extent",
       &dx::ErrIncompleteInput},
      {"broken RPU", {hevctest::nalUnit(62, std::vector<uint8_t>{0x19, 1, 2, 3, 4, 5, 6, 0x80})}, "", nullptr},
  };
  for (const auto& c : cases) {
    auto stream = annexBStream();
    const auto r = pushUnits(*stream, c.units);
    if (*c.want == 0) {
      if (std::string(c.name) == "broken RPU") {
        EXPECT_EQ(r.error().message(), "CRC: invalid Dolby Vision bitstream");
      } else {
        EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
      }
      continue;
    }
    EXPECT_EQ(hevctest::field(r.error()), c.want) << c.name << ": " << r.error().message();
    EXPECT_TRUE(r.error().Is(*c.sentinel)) << c.name;
  }

  // Filler data and type 63 leave no event; a PPS keeps its TemporalId.
  auto stream = annexBStream();
  ASSERT_TRUE(pushBytes(*stream,
                        hevctest::annexB({hevctest::nalUnit(38, std::vector<uint8_t>{0xFF, 0x80}),
                                          hevctest::nalUnit(63, std::vector<uint8_t>{0x80}),
                                          hevctest::nalUnit(34, hevctest::writePPS(s.pps), 2)}),
                        0)
                  .has_value());
  const auto clip = stream->FinishClip(ctx());
  ASSERT_TRUE(clip.has_value());
  ASSERT_EQ(clip->events.size(), 1u);
  EXPECT_EQ(clip->events[0].kind, 34);
  EXPECT_EQ(clip->events[0].temporal, 2);
}

TEST(Stream, RepeatedParameterSetsAreStoredOnce) {
  const Synth s;
  auto stream = annexBStream();
  const auto params = s.parameterSets();
  int64_t size = 0;
  for (const Bytes& unit : params) size += static_cast<int64_t>(hevctest::rbspOf(unit).size());
  uint64_t at = 0;
  for (int copy = 0; copy < 3; ++copy) {
    const Bytes data = hevctest::annexB(params);
    ASSERT_TRUE(pushBytes(*stream, data, at).has_value());
    at += data.size();
  }
  EXPECT_EQ(stream->parameterBytes(), size);
  const auto clip = stream->FinishClip(ctx());
  ASSERT_TRUE(clip.has_value());
  // The copies share the stored bytes.
  EXPECT_EQ(clip->events[1].data.span().data(), clip->events[4].data.span().data());
}

TEST(Stream, DistinctParameterSetsAreBounded) {
  // Distinct PPSs (varied id, QP and chroma offsets) with scaling lists, about 60 bytes
  // each: past 1 MiB in all, the next distinct one is refused.
  Synth s;
  s.sps.scaling = true;
  s.pps.scaling = true;
  auto stream = annexBStream();
  ASSERT_TRUE(pushBytes(*stream, hevctest::annexB(s.parameterSets()), 0).has_value());
  uint64_t at = hevctest::annexB(s.parameterSets()).size();
  strev::Result<void> r = strev::Ok();
  int pushed = 0;
  for (int64_t qp = -26; qp <= 25 && r.has_value(); ++qp) {
    for (int64_t cb = -12; cb <= 12 && r.has_value(); ++cb) {
      std::vector<Bytes> units;
      for (uint64_t id = 0; id < 64; ++id) {
        hevctest::PPS p = s.pps;
        p.id = id;
        p.initQP = qp;
        p.cb = cb;
        units.push_back(hevctest::nalUnit(34, hevctest::writePPS(p)));
      }
      const Bytes data = hevctest::annexB(units);
      r = pushBytes(*stream, data, at);
      at += data.size();
      pushed += 64;
    }
  }
  ASSERT_TRUE(FailsWith(r, "combined-parameter-set-bytes", {dx::ErrResourceLimit}));
  EXPECT_LE(stream->parameterBytes(), 1'048'576);
  EXPECT_GT(pushed, 10'000);
}

TEST(Stream, FrameLimit) {
  const Synth s;
  std::vector<AU> aus;
  for (int i = 0; i < 11; ++i) aus.push_back(picture(s, {.kind = 19, .lsb = 0}, i, {}));
  auto units = s.parameterSets();
  aus.front().units.insert(aus.front().units.begin(), units.begin(), units.end());
  // An Annex B unit ends at the next start code, or when the stream finishes.
  auto stream = dx::NewStream({.Limits = {.MaxFrames = 10}});
  ASSERT_TRUE(push(**stream, annexB(aus)).has_value());
  const auto r = (*stream)->FinishClip(ctx());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().SameAs(dx::ErrResourceLimit)) << r.error().message();
  aus.pop_back();
  auto ten = dx::NewStream({.Limits = {.MaxFrames = 10}});
  ASSERT_TRUE(push(**ten, annexB(aus)).has_value());
  EXPECT_TRUE((*ten)->FinishClip(ctx()).has_value());
}

TEST(Stream, StorageRefusals) {
  const dx::Limits tight{.MaxRetainedBytes = 6'000,
                         .MaxContainerIndexBytes = 1'024,
                         .MaxBlockBytes = 1'024,
                         .MaxParameterSetBytes = 1'024,
                         .MaxSliceHeaderBytes = 1'024,
                         .MaxRPUBytes = 1'024};
  // The first marker list takes 16 slots of 144 bytes.
  auto stream = dx::NewStream({.Limits = tight});
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  const auto r = pushBytes(**stream, {}, 0, {marker(0, dx::MarkerSample)});
  ASSERT_TRUE(FailsWith(r, "timing-marker-index", {dx::ErrResourceLimit}));
  EXPECT_NE(r.error().message().find("capacity=16: resource limit exceeded: operation retained storage"),
            std::string::npos)
      << r.error().message();
  // A shared budget sees each charge with its overhead and gets everything back.
  auto budget = dx::NewMemoryBudget(10'000);
  ASSERT_TRUE(budget.has_value());
  {
    auto shared = dx::NewStream({.Budget = *budget});
    EXPECT_EQ((*budget)->Usage().first, 4096 + 128);
    (*shared)->Abort(std::nullopt);
    EXPECT_EQ((*budget)->Usage().first, 0);
  }
  auto refused = dx::NewStream({.Budget = *budget});
  ASSERT_TRUE(refused.has_value());
  const Synth s;
  // The SPS alone is charged 20,480 bytes.
  EXPECT_FALSE(push(**refused, annexB({AU{s.parameterSets(), 0}, AU{s.parameterSets(), 0}})).has_value());
  EXPECT_EQ((*budget)->Usage().first, 0);
}

TEST(Stream, KeepRaw) {
  // An RPU whose bytes need emulation prevention: Raw holds them as received.
  RPUSpec spec = profile8();
  spec.dmPresent = false;
  spec.remaining = {0, 0, 1, 0, 0, 2};
  const Bytes unit = hevctest::nalUnit(62, writeRPU(spec));
  const Synth s;
  std::vector<AU> aus = {AU{s.parameterSets(), 0}};
  aus[0].units.push_back(s.slice({.kind = 19, .lsb = 0}));
  aus[0].units.push_back(unit);
  for (bool keep : {false, true}) {
    const auto e = extract(aus, {.KeepRaw = keep});
    ASSERT_TRUE(e.has_value()) << e.error().message();
    const auto& raw = (*e)->Records[0]->Raw;
    EXPECT_EQ(raw, keep ? Bytes(unit.begin() + 2, unit.end()) : Bytes{});
    EXPECT_EQ((*e)->Records[0]->RPU.Remaining, spec.remaining);
  }
}

TEST(Stream, EndingsAndAborts) {
  const Synth s;
  const std::vector<AU> aus = {AU{s.parameterSets(), {}}, picture(s, {.kind = 19, .lsb = 0}, 0, 0)};
  auto budget = *dx::NewMemoryBudget(int64_t{1} << 30);

  // A clip takes the storage; the stream can no longer touch it.
  auto stream = *dx::NewStream({.Budget = budget});
  ASSERT_TRUE(push(*stream, annexB(aus)).has_value());
  auto clip = stream->FinishClip(ctx());
  ASSERT_TRUE(clip.has_value());
  const int64_t held = clip->memory->used();
  EXPECT_GT(held, 4096);
  EXPECT_EQ(budget->Usage().first, held);
  stream->Abort(std::nullopt);
  EXPECT_TRUE(FailsWith(stream->Finish(ctx()), "finished-stream", {dx::ErrIncompleteInput}));
  EXPECT_TRUE(FailsWith(pushBytes(*stream, {}, 0), "finished-stream", {dx::ErrIncompleteInput}));
  EXPECT_EQ(clip->memory->used(), held);
  EXPECT_EQ(clip->events.size(), 5u);
  clip->Release();
  clip->Release();
  EXPECT_EQ(budget->Usage().first, 0);
  EXPECT_TRUE(clip->events.empty());

  // Finish releases everything, whether it succeeds or fails, and answers again.
  auto good = *dx::NewStream({.Budget = budget});
  ASSERT_TRUE(push(*good, annexB(aus)).has_value());
  const auto e = good->Finish(ctx());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_GT((*e)->RetainedBytes(), 4096);
  EXPECT_EQ(budget->Usage().first, 0);
  EXPECT_TRUE(FailsWith(good->Finish(ctx()), "finished-stream", {dx::ErrIncompleteInput}));
  (*e)->Release();
  (*e)->Release();
  EXPECT_EQ((*e)->RetainedBytes(), 0);
  EXPECT_TRUE((*e)->Pictures.empty());

  auto bad = *dx::NewStream({.Budget = budget});
  ASSERT_TRUE(push(*bad, annexB({AU{{s.slice({.kind = 19, .lsb = 0})}, 0}})).has_value());
  const auto failed = bad->Finish(ctx());
  ASSERT_TRUE(FailsWith(failed, "slice-parameter-reference", {dx::ErrIncompleteInput}));
  EXPECT_EQ(budget->Usage().first, 0);
  EXPECT_TRUE(bad->Finish(ctx()).error().SameAs(failed.error()));

  auto empty = *dx::NewStream({});
  ASSERT_TRUE(push(*empty, annexB({AU{s.parameterSets(), 0}})).has_value());
  EXPECT_TRUE(FailsWith(empty->Finish(ctx()), "no-output-pictures", {dx::ErrIncompleteInput}));
  // An Annex B stream needs a start code at least.
  auto nothing = *dx::NewStream({});
  EXPECT_TRUE(FailsWith(nothing->Finish(ctx()), "Annex-B-start-code", {dx::ErrIncompleteInput}));

  // A cancelled context aborts the stream with its error.
  auto cancelled = *dx::NewStream({});
  strev::Context scope = strev::Context::Background().WithCancel();
  scope.Cancel();
  const auto r = cancelled->Push(scope, dx::Chunk{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(strev::ErrCanceled)) << r.error().message();
  EXPECT_TRUE(cancelled->Finish(ctx()).error().SameAs(r.error()));
}

}  // namespace stream_test
