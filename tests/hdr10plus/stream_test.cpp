// The HDR10+ push stream: what it keeps of SEI units and what it charges, its marker
// numbering, and the units it passes over.
#include <gtest/gtest.h>

#include "hdr10plus/extract/errors.h"
#include "hdr10plus/support.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace stream_test {

using namespace hdrtest;
using hevctest::FailsWith;

std::unique_ptr<hx::Stream> open(hx::StreamOptions opts = {}) {
  auto stream = hx::NewStream(std::move(opts));
  EXPECT_TRUE(stream.has_value()) << stream.error().message();
  return std::move(*stream);
}

// Pushes the units with a copy of the picture parameter set after them: a start code ends
// the last unit, and the repeated set is kept once, without a charge of its own.
strev::Result<void> pushUnits(hx::Stream& s, std::vector<Bytes> units, uint64_t& at,
                              std::vector<hx::Marker> markers = {}) {
  units.push_back(Synth().parameterSets()[2]);
  const Bytes bytes = hevctest::annexB(units);
  for (auto& m : markers) m.ESOffset += at;
  auto pushed = s.Push(ctx(), hx::Chunk{.Data = bytes, .ESOffset = at, .Markers = markers});
  at += bytes.size();
  return pushed;
}

TEST(Stream, KeyIsChargedWithTheBase) {
  auto s = open({.Key = {.SourceID = std::string(20, 's'), .ClipID = std::string(10, 'c'), .TrackID = 7}});
  EXPECT_EQ(s->retainedBytes(), 4'126 + 128);
}

TEST(Stream, EqualPayloadsShareOneRecordAndCharge) {
  const Synth syn;
  auto s = open();
  uint64_t at = 0;
  ASSERT_TRUE(pushUnits(*s, syn.parameterSets(), at).has_value());
  ASSERT_TRUE(pushUnits(*s, {hdrSEI(meta(40))}, at).has_value());
  const int64_t one = s->retainedBytes();
  ASSERT_TRUE(pushUnits(*s, {hdrSEI(meta(40)), hdrSEI(meta(40))}, at).has_value());
  EXPECT_EQ(s->retainedBytes(), one) << "equal payloads add no charge";
  ASSERT_TRUE(pushUnits(*s, {hdrSEI(meta(41))}, at).has_value());
  EXPECT_EQ(s->retainedBytes(), one + 512 + 128) << "a new payload is charged once";
  // A payload equal to an earlier one but not to the last is recorded again.
  ASSERT_TRUE(pushUnits(*s, {hdrSEI(meta(40))}, at).has_value());
  EXPECT_EQ(s->retainedBytes(), one + 2 * (512 + 128));
  auto clip = s->Finish(ctx());
  ASSERT_TRUE(clip.has_value()) << clip.error().message();
  std::vector<const void*> records;
  for (const auto& e : clip->events) {
    if (e.kind == 39) records.push_back(e.update.get());
  }
  ASSERT_EQ(records.size(), 5u) << clip->events.size();
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(records[1], records[2]);
  EXPECT_NE(records[2], records[3]);
  EXPECT_NE(records[4], records[0]);
}

TEST(Stream, UnitsLeftWithoutTrace) {
  // A prefix SEI without HDR10+, a unit of layer 1, an RPU-type unit and filler data.
  const Synth syn;
  auto s = open();
  uint64_t at = 0;
  const Bytes plain = hevctest::nalUnit(39, seiRBSP({{1, {0x12, 0x34}}}));
  const Bytes layered = hevctest::nalUnit(39, seiRBSP({{4, writeT35(meta(3))}}), 0, 1);
  const Bytes rpu = hevctest::nalUnit(62, Bytes{0x19, 0x08, 0x09, 0x80});
  const Bytes filler = hevctest::nalUnit(38, Bytes{0xFF, 0xFF, 0x80});
  ASSERT_TRUE(pushUnits(*s, syn.parameterSets(), at).has_value());
  const int64_t before = s->retainedBytes();
  for (const Bytes& u : {plain, layered, rpu, filler}) ASSERT_TRUE(pushUnits(*s, {u}, at).has_value());
  EXPECT_EQ(s->retainedBytes(), before);
  auto clip = s->Finish(ctx());
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->events.size(), 8u) << "the parameter sets only";
}

TEST(Stream, Markers) {
  const Synth syn;
  const hx::Timestamp clock{.Value = (int64_t{1} << 33) - 1, .Timescale = 90'000, .Valid = true};
  const struct {
    const char* name;
    hx::Marker marker;
    const char* field;  // "" when accepted
    strev::Error kind;
  } cases[] = {
      {"discontinuity", {.Kind = hx::MarkerDiscontinuity}, "discontinuity", hx::ErrIncompleteExtraction},
      {"transport clock on a sample", {.Kind = hx::MarkerSample, .PTS = clock, .Modulo33 = true}, "", hx::ErrInvalidBitstream},
      {"transport clock on PES timing", {.Kind = hx::MarkerPESTiming, .DTS = clock, .Modulo33 = true}, "", hx::ErrInvalidBitstream},
      {"clock beyond 33 bits", {.Kind = hx::MarkerSample, .PTS = {.Value = int64_t{1} << 33, .Timescale = 90'000, .Valid = true}, .Modulo33 = true},
       "transport-clock", hx::ErrInvalidBitstream},
      {"suppression on PES timing", {.Kind = hx::MarkerPESTiming, .SuppressOutput = true}, "output-suppression-marker", hx::ErrInvalidOptions},
      {"suppression on a sample", {.Kind = hx::MarkerSample, .SuppressOutput = true}, "", hx::ErrInvalidBitstream},
      {"kind 4", {.Kind = 4}, "timing-marker", hx::ErrInvalidBitstream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = open();
    uint64_t at = 0;
    auto pushed = pushUnits(*s, syn.parameterSets(), at, {c.marker});
    if (std::string(c.field).empty()) {
      EXPECT_TRUE(pushed.has_value()) << pushed.error().message();
      continue;
    }
    EXPECT_TRUE(FailsWith(pushed, c.field, {c.kind}));
    EXPECT_EQ(s->retainedBytes(), 0) << "the stream is aborted";
    EXPECT_TRUE(FailsWith(pushUnits(*s, {}, at), c.field, {c.kind})) << "and keeps its failure";
  }
}

TEST(Stream, SuffixPlacementAborts) {
  const Synth syn;
  auto s = open();
  uint64_t at = 0;
  auto pushed = pushUnits(*s, {syn.parameterSets()[0], hdrSEI(meta(9), 40)}, at);
  EXPECT_TRUE(FailsWith(pushed, "HDR10+-suffix-placement", {hx::ErrUnsupportedInput}));
  EXPECT_EQ(s->retainedBytes(), 0);
  EXPECT_TRUE(FailsWith(s->Finish(ctx()), "HDR10+-suffix-placement", {hx::ErrUnsupportedInput}));
}

TEST(Stream, LengthPrefixedWithoutConfiguration) {
  // Accepted, scanned with the options' length size; a later record sets another size.
  const Synth syn;
  auto s = open({.Framing = hx::FramingLengthPrefixed, .LengthSize = 2});
  const Bytes two = hevctest::lengthPrefixed(syn.parameterSets(), 2);
  ASSERT_TRUE(s->Push(ctx(), {.Data = two, .ESOffset = 0}).has_value());
  ASSERT_TRUE(s->Configure(ctx(), dvtest::hvcC(syn.parameterSets(), 4)).has_value());
  const Bytes four = hevctest::lengthPrefixed({hdrSEI(meta(2))}, 4);
  ASSERT_TRUE(s->Push(ctx(), {.Data = four, .ESOffset = two.size()}).has_value());
  auto clip = s->Finish(ctx());
  ASSERT_TRUE(clip.has_value()) << clip.error().message();
  EXPECT_EQ(clip->events.back().kind, 39);
}

}  // namespace stream_test
