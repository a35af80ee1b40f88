// From a finished clip to the extraction: which payload each presented picture carries
// (binding, carry-over, clearing), the refusals of the resolver's HDR10+ rules, the
// result's records and charges, and the plot metadata.
#include <gtest/gtest.h>

#include "hdr10plus/extract/errors.h"
#include "hdr10plus/support.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace finalize_test {

using namespace hdrtest;
using hevctest::FailsWith;

const Synth syn;

AU idr(std::optional<uint32_t> average, int64_t pts) {
  AU au = picture(syn, {.kind = 19, .lsb = 0}, pts, average ? std::optional(meta(*average)) : std::nullopt);
  auto params = syn.parameterSets();
  au.units.insert(au.units.begin(), params.begin(), params.end());
  return au;
}
AU trail(uint64_t lsb, std::optional<uint32_t> average, int64_t pts) {
  return picture(syn, {.kind = 1, .lsb = lsb}, pts, average ? std::optional(meta(*average)) : std::nullopt);
}
AU cra(uint64_t lsb, std::optional<uint32_t> average, int64_t pts) {
  return picture(syn, {.kind = 21, .lsb = lsb}, pts, average ? std::optional(meta(*average)) : std::nullopt);
}
AU withEOS(AU au) {
  au.units.push_back(hevctest::nalUnit(36, {}));
  return au;
}

TEST(Binding, PayloadsOfPresentedPictures) {
  const struct {
    const char* name;
    std::vector<AU> aus;
    std::vector<uint32_t> want;
  } cases[] = {
      {"each its own", {idr(10, 0), trail(1, 20, 3600), trail(2, 30, 7200)}, {10, 20, 30}},
      {"carried over", {idr(10, 0), trail(1, {}, 3600), trail(2, 30, 7200), trail(3, {}, 10800)}, {10, 10, 30, 30}},
      {"decoding order is not presentation order",
       {idr(10, 0), trail(2, 20, 7200), trail(1, {}, 3600), trail(3, 40, 10800)}, {10, 20, 20, 40}},
      {"a mid-stream IDR with its own", {idr(10, 0), trail(1, {}, 3600), idr(50, 7200), trail(1, {}, 10800)}, {10, 10, 50, 50}},
      {"end of sequence, then a CRA with its own",
       {idr(10, 0), withEOS(trail(1, {}, 3600)), cra(8, 60, 7200), trail(9, {}, 10800)}, {10, 10, 60, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t chunk : {0, 7}) {
      auto e = extract(c.aus, {}, chunk);
      ASSERT_TRUE(e.has_value()) << e.error().message();
      EXPECT_EQ(averages(**e), c.want);
    }
  }
}

TEST(Binding, Refusals) {
  AU twice = trail(1, 20, 3600);
  twice.units.insert(twice.units.begin(), hdrSEI(meta(21)));
  AU equalTwice = trail(1, 20, 3600);
  equalTwice.units.insert(equalTwice.units.begin(), hdrSEI(meta(20)));
  AU late = trail(1, 20, 3600);
  late.units.push_back(hdrSEI(meta(22)));
  const struct {
    const char* name;
    std::vector<AU> aus;
    const char* field;  // "" for a bare sentinel
    strev::Error kind;
  } cases[] = {
      {"two unequal prefix SEIs before one picture", {idr(10, 0), twice}, "conflicting-AU-metadata", hx::ErrInvalidMetadata},
      {"a prefix SEI after the last picture", {idr(10, 0), late}, "unassociated-prefix-metadata", hx::ErrIncompleteExtraction},
      {"an IDR without metadata after pictures with", {idr(10, 0), trail(1, {}, 3600), idr({}, 7200)}, "",
       hx::ErrIncompleteExtraction},
      {"the end of sequence clears the payload", {idr(10, 0), withEOS(trail(1, {}, 3600)), cra(8, {}, 7200)}, "",
       hx::ErrIncompleteExtraction},
      {"no metadata at all", {idr({}, 0), trail(1, {}, 3600)}, "", hx::ErrNoMetadata},
      {"a first picture that is not IRAP", {[] { AU au = trail(1, 10, 0); auto p = syn.parameterSets(); au.units.insert(au.units.begin(), p.begin(), p.end()); return au; }()},
       "POC-predecessor", hx::ErrIncompleteExtraction},
      {"a trailing picture right after an end of sequence", {idr(10, 0), withEOS(trail(1, {}, 3600)), trail(2, 20, 7200)},
       "POC-predecessor", hx::ErrIncompleteExtraction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = extract(c.aus);
    ASSERT_FALSE(e.has_value());
    if (std::string(c.field).empty()) {
      EXPECT_TRUE(e.error().SameAs(c.kind)) << e.error().message();
    } else {
      EXPECT_TRUE(FailsWith(e, c.field, {c.kind}));
    }
  }
  EXPECT_TRUE(extract({idr(10, 0), equalTwice}).has_value()) << "two equal ones are one";
}

TEST(Markers, BatchAtPictureStart) {
  // Two PES-timing markers before one picture, both timed: ambiguous. Without a time the
  // first one gives way to the second.
  Pushed input = annexB({idr(10, 0), trail(1, {}, 3600)});
  hx::Marker extra = input.markers[1];
  extra.PTS = {};
  input.markers.insert(input.markers.begin() + 1, extra);
  auto stream = *hx::NewStream({});
  ASSERT_TRUE(push(*stream, input).has_value());
  auto clip = *stream->Finish(ctx());
  auto e = hx::FinalizeStandalone(ctx(), clip);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ((*e)->Frames[1].PTS.Value, 3600);

  input.markers[1].PTS = {.Value = 3000, .Timescale = 90'000, .Valid = true};
  stream = *hx::NewStream({});
  ASSERT_TRUE(push(*stream, input).has_value());
  clip = *stream->Finish(ctx());
  EXPECT_TRUE(FailsWith(hx::FinalizeStandalone(ctx(), clip), "ambiguous-PES-timing", {hx::ErrUnsupportedInput}));
}

// Length-prefixed samples with a sample marker (and its PTS) at each access unit.
Pushed samples(const std::vector<AU>& aus) {
  Pushed out;
  for (const AU& au : aus) {
    hx::Marker m;
    m.ESOffset = out.stream.size();
    m.Kind = hx::MarkerSample;
    if (au.pts) m.PTS = {.Value = *au.pts, .Timescale = 90'000, .Valid = true};
    out.markers.push_back(m);
    const Bytes bytes = hevctest::lengthPrefixed(au.units, 4);
    out.stream.insert(out.stream.end(), bytes.begin(), bytes.end());
  }
  return out;
}

strev::Result<std::unique_ptr<hx::Extraction>> fromSamples(const Pushed& input) {
  auto stream = TRY(hx::NewStream({.Framing = hx::FramingLengthPrefixed, .LengthSize = 4}));
  TRY(push(*stream, input, 9));
  hx::Clip clip = TRY(stream->Finish(ctx()));
  return hx::FinalizeStandalone(ctx(), clip);
}

TEST(Markers, Samples) {
  const std::vector<AU> aus = {idr(10, 0), trail(2, 20, 7200), trail(1, {}, 3600)};
  auto e = fromSamples(samples(aus));
  ASSERT_TRUE(e.has_value()) << e.error().message();
  std::vector<int64_t> times;
  for (const auto& f : (*e)->Frames) times.push_back(f.PTS.Value);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 3600, 7200}));
  EXPECT_EQ(averages(**e), (std::vector<uint32_t>{10, 20, 20}));

  Pushed two = samples(aus);
  hx::Marker again = two.markers[1];
  again.PTS = {};
  two.markers.insert(two.markers.begin() + 1, again);
  EXPECT_TRUE(FailsWith(fromSamples(two), "sample-picture-count", {hx::ErrUnsupportedInput}));

  Pushed trailing = samples(aus);
  hx::Marker after = trailing.markers.back();
  after.ESOffset = trailing.stream.size();
  after.PTS = {};
  trailing.markers.push_back(after);
  EXPECT_TRUE(FailsWith(fromSamples(trailing), "sample-without-picture", {hx::ErrIncompleteExtraction}));

  // One sample holding two pictures.
  std::vector<AU> merged = {idr(10, 0), trail(2, 20, 7200)};
  merged[1].units.push_back(trail(1, {}, 3600).units[0]);
  EXPECT_TRUE(FailsWith(fromSamples(samples(merged)), "sample-picture-count", {hx::ErrUnsupportedInput}));
}

TEST(Finalize, ResultRecordsAndRelease) {
  // Three frames of one payload and one of another that differs only in its fraction of
  // bright pixels: two records, one scene.
  T35 bright = meta(10);
  bright.fraction = 9;
  AU last = picture(syn, {.kind = 1, .lsb = 3}, 10800, bright);
  auto budget = *hx::NewMemoryBudget(int64_t{1} << 30);
  auto e = extract({idr(10, 0), trail(1, {}, 3600), trail(2, 10, 7200), last}, {.Budget = budget}, 5);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  hx::Extraction& x = **e;
  EXPECT_EQ(x.Payloads.size(), 2u);
  EXPECT_EQ(x.SceneStarts, (std::vector<uint64_t>{0}));
  EXPECT_EQ(x.Profile, "A");
  std::vector<uint32_t> indices;
  for (const auto& f : x.Frames) indices.push_back(f.PayloadIndex);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 0, 1}));
  // The clip is gone; the extraction's own charge (4 frames, 2 payloads, 1 scene) stays.
  const int64_t kept = 128 * 4 + 256 * 2 + 8 * 1 + 512 + 128;
  EXPECT_EQ(x.RetainedBytes(), kept);
  EXPECT_EQ(budget->Usage().first, kept);
  auto plot = x.PlotMetadata();
  ASSERT_TRUE(plot.has_value()) << plot.error().message();
  EXPECT_EQ(plot->Profile, "A");
  EXPECT_EQ(plot->SceneCount, 1);
  ASSERT_EQ(plot->Frames.size(), 4u);
  EXPECT_EQ(plot->Frames[0].DistributionValues, (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(plot->Frames[0].MaxSCL, (std::vector<uint32_t>{1000, 2000, 3000}));
  x.Release();
  EXPECT_EQ(budget->Usage().first, 0);
  x.Release();
  EXPECT_TRUE(FailsWith(x.PlotMetadata(), "empty-extraction", {hx::ErrInvalidMetadata}));
}

TEST(Finalize, ProfilesAndScenes) {
  T35 b = meta(10);
  b.tone = true;
  b.target = 1000;
  b.anchors = {100, 200};
  auto e = extract({idr(10, 0), picture(syn, {.kind = 1, .lsb = 1}, 3600, b), trail(2, 10, 7200)});
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ((*e)->Profile, "N/A");
  EXPECT_EQ((*e)->SceneStarts, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ((*e)->Payloads.size(), 3u) << "the third equals the first but is a record of its own";
  auto only = extract({idr({}, 0), picture(syn, {.kind = 1, .lsb = 1}, 3600, b)});
  EXPECT_FALSE(only.has_value()) << "the IDR has no payload";
  b.average = 5;
  AU first = idr({}, 0);
  first.units.insert(first.units.begin() + 3, hdrSEI(b));
  auto profileB = extract({first, trail(1, {}, 3600)});
  ASSERT_TRUE(profileB.has_value()) << profileB.error().message();
  EXPECT_EQ((*profileB)->Profile, "B");
}

TEST(PlotMetadata, RefusesInconsistentRecords) {
  auto fresh = [] { return std::move(*extract({idr(10, 0), trail(1, 20, 3600)})); };
  auto e = fresh();
  e->Frames[1].PayloadIndex = 2;
  EXPECT_TRUE(FailsWith(e->PlotMetadata(), "picture", {hx::ErrInvalidMetadata}));
  e = fresh();
  e->Frames[0].PTS.Timescale = 0;
  EXPECT_TRUE(FailsWith(e->PlotMetadata(), "picture", {hx::ErrInvalidMetadata}));
  e = fresh();
  e->SceneStarts = {0};
  EXPECT_TRUE(FailsWith(e->PlotMetadata(), "captions", {hx::ErrInvalidMetadata}));
  e = fresh();
  e->Profile = "B";
  EXPECT_TRUE(FailsWith(e->PlotMetadata(), "captions", {hx::ErrInvalidMetadata}));
  e = fresh();
  e->Payloads[1].AverageRGB = 100'001;
  EXPECT_TRUE(FailsWith(e->PlotMetadata(), "luminance", {hx::ErrInvalidMetadata}));
}

TEST(FinalizeStandalone, ClipOwnership) {
  auto stream = *hx::NewStream({});
  ASSERT_TRUE(push(*stream, annexB({idr({}, 0)})).has_value());
  hx::Clip clip = *stream->Finish(ctx());
  auto budgetless = clip.memory;
  EXPECT_TRUE(hx::FinalizeStandalone(ctx(), clip).error().SameAs(hx::ErrNoMetadata));
  EXPECT_TRUE(clip.released) << "released although resolution failed";
  EXPECT_TRUE(clip.events.empty());
  EXPECT_EQ(budgetless->used(), 0);
  auto again = hx::FinalizeStandalone(ctx(), clip);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().Is(hx::ErrInvalidOptions)) << again.error().message();
  EXPECT_EQ(again.error().message(), "invalid HDR10+ plot options: standalone clip");
}

TEST(FinalizeStandalone, PictureCountAgainstRetainedBytes) {
  // (134,217,728 - 2,097,152) / 512 = 258,048 pictures pass the check, one more fails
  // before anything is charged.
  for (int64_t frames : {258'049, 258'048}) {
    SCOPED_TRACE(frames);
    hx::Clip clip;
    clip.limits = *hx::Limits{.MaxRetainedBytes = 134'217'728}.normalized(strev::hevc::HDR10PlusFlavour());
    clip.memory = std::make_shared<strev::hevc::accounting>(hx::hdr(), clip.limits.MaxRetainedBytes);
    clip.frames = frames;
    auto e = hx::FinalizeStandalone(ctx(), clip);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().SameAs(hx::ErrResourceLimit), frames == 258'049) << e.error().message();
    EXPECT_TRUE(e.error().Is(hx::ErrResourceLimit));
    EXPECT_TRUE(clip.released);
  }
}

}  // namespace finalize_test
