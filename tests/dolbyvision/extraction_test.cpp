// The presentation edit in exact arithmetic, the extraction builder, the analysis it hands
// out, and the file finish's sizing of a resolution.
#include <gtest/gtest.h>

#include "dolbyvision/extract/extraction.h"
#include "dolbyvision/rpu_writer.h"
#include "dolbyvision/support.h"
#include "hevc/flavour.h"
#include "hevc/support.h"

namespace extraction_test {

using namespace dvtest;
using hevctest::FailsWith;
namespace dx = strev::dolbyvision::extract;
using strev::hevc::resolvedPicture;
using strev::hevc::Timestamp;

Timestamp t(int64_t value, uint64_t timescale) { return {.Value = value, .Timescale = timescale, .Valid = true}; }

std::vector<resolvedPicture> at(std::vector<Timestamp> times) {
  std::vector<resolvedPicture> out;
  for (const Timestamp& time : times) {
    resolvedPicture p;
    p.picture.PTS = time;
    p.picture.POC = static_cast<int64_t>(out.size());
    out.push_back(p);
  }
  return out;
}

std::vector<Timestamp> times(const std::vector<resolvedPicture>& pictures) {
  std::vector<Timestamp> out;
  for (const auto& p : pictures) out.push_back(p.picture.PTS);
  return out;
}

dx::PresentationEdit edit(Timestamp start, Timestamp duration, Timestamp offset) {
  return {.Start = start, .Duration = duration, .Offset = offset};
}

TEST(PresentationEdit, WindowInLowestTerms) {
  auto pictures = at({t(9, 1), t(10, 1), t(12, 1), t(29, 2), t(15, 1), t(-5, 1)});
  ASSERT_TRUE(dx::applyPresentationEdit(ctx(), pictures, edit(t(10, 1), t(5, 1), t(0, 1))).has_value());
  EXPECT_EQ(times(pictures), (std::vector<Timestamp>{t(0, 1), t(2, 1), t(9, 2)}));
  EXPECT_EQ(pictures[2].picture.POC, 3);  // kept pictures keep their order and their data

  auto ntsc = at({t(3003, 90'000)});
  ASSERT_TRUE(dx::applyPresentationEdit(ctx(), ntsc, edit(t(0, 1), t(1, 1), t(0, 1))).has_value());
  EXPECT_EQ(times(ntsc), (std::vector<Timestamp>{t(1001, 30'000)}));

  // Cross products of 128 bits and more, exact: 2/(2^64-1) - 1/(2^64-1).
  const uint64_t big = UINT64_MAX;
  auto wide = at({t(2, big), t(0, 1)});
  ASSERT_TRUE(dx::applyPresentationEdit(ctx(), wide, edit(t(1, big), t(1, big - 2), t(0, 1))).has_value());
  EXPECT_EQ(times(wide), (std::vector<Timestamp>{t(1, big)}));

  auto none = at({t(1, 1), t(2, 1)});
  ASSERT_TRUE(dx::applyPresentationEdit(ctx(), none, edit(t(0, 1), t(0, 1), t(0, 1))).has_value());
  EXPECT_TRUE(none.empty());
}

TEST(PresentationEdit, Refusals) {
  const int64_t max = INT64_MAX;
  auto far = at({t(10, 1)});
  ASSERT_TRUE(dx::applyPresentationEdit(ctx(), far, edit(t(10, 1), t(5, 1), t(max, 1))).has_value());
  EXPECT_EQ(times(far), (std::vector<Timestamp>{t(max, 1)}));
  auto beyond = at({t(10, 1), t(11, 1)});
  EXPECT_TRUE(FailsWith(dx::applyPresentationEdit(ctx(), beyond, edit(t(10, 1), t(5, 1), t(max, 1))),
                        "edit-timing-range", {dx::ErrUnsupported}));

  auto untimed = at({Timestamp{}});
  EXPECT_TRUE(dx::applyPresentationEdit(ctx(), untimed, std::nullopt).has_value());
  EXPECT_TRUE(FailsWith(dx::applyPresentationEdit(ctx(), untimed, edit(t(0, 1), t(1, 1), t(0, 1))), "edit-timing",
                        {dx::ErrUnsupported}));
  for (const auto& bad : {edit(t(-1, 1), t(1, 1), t(0, 1)), edit(t(0, 1), t(1, 0), t(0, 1)),
                          edit(t(0, 1), t(1, 1), Timestamp{})}) {
    auto pictures = at({t(1, 1)});
    EXPECT_TRUE(FailsWith(dx::applyPresentationEdit(ctx(), pictures, bad), "presentation-edit", {dx::ErrUnsupported}));
  }
}

std::shared_ptr<const dx::Payload> payload(uint64_t id) {
  auto p = std::make_shared<dx::Payload>();
  p->RPU = *strev::dolbyvision::ParseRPU(writeRPU(profile8(id)), 0, 0);
  return p;
}

std::vector<resolvedPicture> bound(size_t n, std::vector<size_t> withRPU) {
  auto pictures = at(std::vector<Timestamp>(n, t(1, 25)));
  for (size_t i : withRPU) pictures[i].payload = payload(i);
  for (auto& p : pictures) p.picture.Stream.TrackID = 7;
  return pictures;
}

TEST(MakeExtraction, BindsRecordsInPictureOrder) {
  strev::hevc::accounting memory(strev::hevc::DolbyVisionFlavour(), 1 << 20);
  const auto e = dx::makeExtraction(ctx(), bound(3, {0, 2}), 5, memory, *dx::Limits{}.normalized());
  ASSERT_TRUE(e.has_value()) << e.error().message();
  const auto& pictures = (*e)->Pictures;
  EXPECT_TRUE(pictures[0].HasRPU && pictures[0].RPUIndex == 0 && pictures[0].POCKnown);
  EXPECT_TRUE(!pictures[1].HasRPU && pictures[1].RPUIndex == 0);
  EXPECT_TRUE(pictures[2].HasRPU && pictures[2].RPUIndex == 1);
  EXPECT_EQ((*e)->Records[1]->RPU.DM->CurrentID, 2u);
  EXPECT_EQ((*e)->SuppressedRPUs, 3u);
  EXPECT_EQ((*e)->TrackID, 7u);
  EXPECT_EQ((*e)->Timeline, "presentation_frames");
  EXPECT_EQ((*e)->RetainedBytes(), 3 * 512 + 128);
  EXPECT_EQ(memory.used(), 3 * 512 + 128);

  EXPECT_TRUE(FailsWith(dx::makeExtraction(ctx(), bound(3, {0, 2}), 1, memory, *dx::Limits{}.normalized()),
                        "observed-RPU-count", {dx::ErrIncompleteInput}));
  EXPECT_TRUE(FailsWith(dx::makeExtraction(ctx(), {}, 0, memory, *dx::Limits{}.normalized()), "no-output-pictures",
                        {dx::ErrIncompleteInput}));
  strev::hevc::accounting untouched(strev::hevc::DolbyVisionFlavour(), 1 << 20);
  const auto many = dx::makeExtraction(ctx(), bound(3, {}), 0, untouched, *dx::Limits{.MaxFrames = 2}.normalized());
  ASSERT_FALSE(many.has_value());
  EXPECT_TRUE(many.error().SameAs(dx::ErrResourceLimit));
  EXPECT_EQ(untouched.used(), 0);
}

// The analysis estimate of profile8() records (see analysis_test.cpp).
constexpr int64_t kRecordCost = 256 + 2 * 64 + 256 + 7 * 8;

TEST(ExtractionAnalysis, LimitsHandedToTheCopy) {
  const auto defaults = dx::analysisLimits(3, 4, 0, 0);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults, (std::pair<int64_t, int64_t>{2'000'000, 536'870'144}));
  EXPECT_EQ(*dx::analysisLimits(3, 3, 0, 1'000), (std::pair<int64_t, int64_t>{2'000'000, 232}));
  EXPECT_TRUE(dx::analysisLimits(4, 4, 0, 1'000).error().SameAs(dx::ErrResourceLimit));
  EXPECT_TRUE(dx::analysisLimits(1, 5, 4, 0).error().SameAs(dx::ErrResourceLimit));
  EXPECT_TRUE(dx::analysisLimits(1, 1, -1, 0).error().SameAs(strev::dolbyvision::ErrInvalidOptions));

  // The copy must fit in what is left after 256 bytes per record.
  strev::hevc::accounting memory(strev::hevc::DolbyVisionFlavour(), 1 << 20);
  const auto e = *dx::makeExtraction(ctx(), bound(3, {0, 1, 2}), 3, memory, *dx::Limits{}.normalized());
  const int64_t estimate = 512 + 3 * kRecordCost + 3 * 128;
  const auto fits = e->Analysis(0, estimate + 3 * 256);
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  EXPECT_EQ(fits->SchemaVersion, 1);
  EXPECT_EQ(fits->Records.size(), 3u);
  EXPECT_EQ(fits->Records[2].DM->CurrentID, 2u);
  EXPECT_TRUE(e->Analysis(0, estimate + 3 * 256 - 1).error().SameAs(dx::ErrResourceLimit));

  // A playlist extraction yields schema 2.
  auto playlist = *dx::makeExtraction(ctx(), bound(2, {0}), 1, memory, *dx::Limits{}.normalized());
  playlist->Timeline = "playlist_frames";
  playlist->TrackID = 0;
  for (auto& p : playlist->Pictures) p.Stream = {.SourceID = "/disc", .ClipID = "00001.m2ts", .TrackID = 0x1011};
  const auto two = playlist->Analysis(0, 0);
  ASSERT_TRUE(two.has_value()) << two.error().message();
  EXPECT_EQ(two->SchemaVersion, 2);
}

// A stream of `pictures` one-slice pictures and nothing else: enough for the finish to size
// its resolution, which comes before any picture is looked at.
strev::Result<std::unique_ptr<dx::Extraction>> finishOf(int64_t pictures, const std::shared_ptr<dx::MemoryBudget>& budget) {
  const Bytes unit{0, 0, 1, 0x26, 0x01, 0x80};  // IDR_W_RADL whose RBSP starts a picture
  Bytes data;
  data.reserve(unit.size() * static_cast<size_t>(pictures));
  for (int64_t i = 0; i < pictures; ++i) data.insert(data.end(), unit.begin(), unit.end());
  auto stream = TRY(dx::NewStream({.Limits = {.MaxRetainedBytes = 134'217'728}, .Budget = budget}));
  TRY(stream->Push(ctx(), dx::Chunk{.Data = data, .ESOffset = 0}));
  return stream->Finish(ctx());
}

TEST(FileFinish, ResolutionFitsTheRetainedBytes) {
  // (134,217,728 - 2,097,152) / 512 = 258,048 pictures pass the count check, and are then
  // refused by the charge itself; one more is refused before anything is charged.
  auto budget = *dx::NewMemoryBudget(int64_t{1} << 30);
  const auto over = finishOf(258'049, budget);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().SameAs(dx::ErrResourceLimit)) << over.error().message();
  EXPECT_EQ(budget->Usage().first, 0);
  const auto charged = finishOf(258'048, budget);
  ASSERT_FALSE(charged.has_value());
  EXPECT_TRUE(charged.error().Is(dx::ErrResourceLimit));
  EXPECT_NE(charged.error().message().find("operation retained storage: request=134348800"), std::string::npos)
      << charged.error().message();
  EXPECT_EQ(budget->Usage().first, 0);
}

}  // namespace extraction_test
