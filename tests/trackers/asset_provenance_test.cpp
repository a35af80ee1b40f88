#include "trackers/asset_provenance.h"

#include <gtest/gtest.h>

#include "base/sentinels.h"
#include "trackers/provenance_fixtures.h"
#include "trackers/registry.h"

namespace asset_provenance_test {

using namespace strev;
using namespace strev::trackers;
using provenance_fixtures::TestRegistry;

struct RecordingLogger : api::Logger {
  std::vector<std::string> lines;
  void Log(api::LogLevel level, std::string_view message) override {
    lines.push_back(fmt::format("{} {}", static_cast<int>(level), message));
  }
};

api::TrackerMetadata Record(std::string tracker, std::vector<std::string> urls, std::string description = "") {
  api::TrackerMetadata r;
  r.SourcePath = "/m/film.mkv";
  r.Tracker = std::move(tracker);
  r.TrackerID = "42";
  r.Description = std::move(description);
  r.ImageURLs = std::move(urls);
  return r;
}

TEST(AssetProvenance, KeyIgnoresTrackerSpellingAndImages) {
  auto a = Record("blu", {"https://x/1.png"}, "desc");
  auto b = Record(" BLU ", {}, "desc");
  std::string key = TrackerAssetProvenanceKey(a);
  EXPECT_EQ(key, TrackerAssetProvenanceKey(b));
  ASSERT_TRUE(key.starts_with("BLU:asset_format_v2:")) << key;
  std::string hex = key.substr(std::string("BLU:asset_format_v2:").size());
  EXPECT_EQ(hex.size(), 24u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  b.Description = "desc.";
  EXPECT_NE(TrackerAssetProvenanceKey(b), key);
}

TEST(AssetProvenance, WhichTrackersNeedProvenance) {
  auto reg = TestRegistry();
  EXPECT_TRUE(LegacyImageAssetsNeedProvenance(reg.get(), " blu "));
  EXPECT_TRUE(LegacyImageAssetsNeedProvenance(reg.get(), "PTP"));
  EXPECT_FALSE(LegacyImageAssetsNeedProvenance(reg.get(), "HDB"));
  EXPECT_FALSE(LegacyImageAssetsNeedProvenance(reg.get(), "NOPE"));
  EXPECT_FALSE(LegacyImageAssetsNeedProvenance(nullptr, "BLU"));
}

TEST(AssetProvenance, UnverifiedImagesAreWithheld) {
  auto reg = TestRegistry();
  Context ctx = Context::Background();
  const std::vector<std::string> urls = {"https://x/1.png", "https://x/2.png", "https://x/3.png"};
  std::vector<api::TrackerMetadata> records = {Record("BLU", urls), Record("HDB", urls), Record("PTP", urls),
                                               Record("BLU", {})};
  const std::string proved = TrackerAssetProvenanceKey(records[2]);
  std::vector<std::string> reads;
  TrackerTimestampReader reader = [&](Context&, std::string_view key) -> Result<Time> {
    reads.emplace_back(key);
    if (key == proved) return Time();  // any stored time proves the record, the zero time too
    return ErrNotFound;
  };
  RecordingLogger log;
  auto out = FilterUnverifiedTrackerImages(ctx, reader, reg.get(), records, &log);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0].ImageURLs.empty());
  EXPECT_EQ(out[0].Description, records[0].Description);
  EXPECT_EQ(out[1].ImageURLs, urls) << "trackers without the need keep their images unread";
  EXPECT_EQ(out[2].ImageURLs, urls);
  EXPECT_EQ(records[0].ImageURLs, urls) << "the caller's records are not changed";
  EXPECT_EQ(reads.size(), 2u) << "no read for trackers without the need or records without images";
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].ends_with("trackers: withholding unverified legacy images tracker=BLU count=3")) << log.lines[0];

  // Other read errors withhold too, with a warning; no reader withholds silently.
  log.lines.clear();
  TrackerTimestampReader broken = [](Context&, std::string_view) -> Result<Time> { return Error::New("disk I/O"); };
  out = FilterUnverifiedTrackerImages(ctx, broken, reg.get(), records, &log);
  EXPECT_TRUE(out[2].ImageURLs.empty());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[1].ends_with("trackers: failed to check image provenance tracker=PTP")) << log.lines[1];
  out = FilterUnverifiedTrackerImages(ctx, nullptr, reg.get(), records, nullptr);
  EXPECT_TRUE(out[0].ImageURLs.empty());
  EXPECT_EQ(out[1].ImageURLs, urls);
  // Without a registry nothing is withheld.
  EXPECT_EQ(FilterUnverifiedTrackerImages(ctx, nullptr, nullptr, records, nullptr), records);
}

TEST(AssetProvenance, ComparisonImagesAreNotReused) {
  const std::string shot = "https://i.example/shot.png", cmp = "https://i.example/cmp.png",
                    both = "https://i.example/both.png", page = "https://i.example/view/9";
  struct Case {
    std::string name;
    std::string description;
    std::vector<std::string> urls;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"no comparison block", "[img]" + cmp + "[/img]", {cmp, shot}, {cmp, shot}},
      {"image only inside a block",
       "[img]" + shot + "[/img][comparison=Source, Encode]" + cmp + "[/comparison]",
       {shot, cmp},
       {shot}},
      {"image inside and outside stays",
       "[img]" + both + "[/img][comparison=A,B]" + both + " " + cmp + "[/comparison]",
       {both, cmp},
       {both}},
      {"spoiler comparison with a tag reference without extension",
       "[spoiler=Comparison][img]" + page + "[/img][/spoiler]",
       {page, shot},
       {shot}},
      {"link target inside a block",
       "[comparison][url=" + page + "][img]" + cmp + "[/img][/url][/comparison]",
       {page, cmp, shot},
       {shot}},
      {"proxied form of a comparison image",
       "[comparison=A,B]" + cmp + "[/comparison]",
       {"https://wsrv.nl/?url=" + cmp, shot},
       {shot}},
      {"a block without images changes nothing", "[comparison=A,B]words[/comparison]", {cmp}, {cmp}},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterImportedComparisonImageURLs(c.description, c.urls), c.want) << c.name;

  // Trackers that need provenance keep every URL: the provenance filter already decided.
  auto reg = TestRegistry();
  auto blu = Record("BLU", {shot, cmp}, "[comparison=A,B]" + cmp + "[/comparison]");
  EXPECT_EQ(ComparisonSafeTrackerImageURLs(reg.get(), blu), blu.ImageURLs);
  auto hdb = blu;
  hdb.Tracker = "HDB";
  EXPECT_EQ(ComparisonSafeTrackerImageURLs(reg.get(), hdb), std::vector<std::string>{shot});
  EXPECT_EQ(ComparisonSafeTrackerImageURLs(nullptr, blu), std::vector<std::string>{shot});
}

}  // namespace asset_provenance_test
