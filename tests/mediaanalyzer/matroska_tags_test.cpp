// Matroska Tags: scopes, the SimpleTag tree, encoders, statistics records (trusted, stale,
// merged head and tail) and their application to streams.
#include <gtest/gtest.h>

#include <random>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/matroska_tags.h"
#include "mediaanalyzer/matroska_tag_builders.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_tags_test {

using namespace testing;

EbmlData StatisticsTag(uint64_t uid, std::string_view written) {
  return TrackTag(uid, {Simple("BPS", "1234.5"), Simple("DURATION", "00:01:02.500000000"),
                        Simple("NUMBER_OF_FRAMES", "1500"), Simple("NUMBER_OF_BYTES", "9645"),
                        Simple("_STATISTICS_WRITING_APP", "mkvmerge v1"),
                        Simple("_STATISTICS_WRITING_DATE_UTC", written),
                        Simple("_STATISTICS_TAGS", "BPS DURATION NUMBER_OF_FRAMES NUMBER_OF_BYTES")});
}

MatroskaTagsResult Read(const EbmlData& tags, std::string_view encoded = "", std::string_view app = "") {
  return ParseMatroskaTagsFromBuffer(tags, encoded, app);
}

TEST(MatroskaTags, TrustedAndStaleStatistics) {
  const EbmlData tags = Tags({StatisticsTag(7, "2020-01-01 10:00:00")});
  const auto trusted = Read(tags, "2020-01-01 10:00:00 UTC", "app");
  const MatroskaTagStats& t = trusted.stats.at(7);
  EXPECT_TRUE(t.trusted);
  EXPECT_DOUBLE_EQ(t.durationSeconds, 62.5);
  EXPECT_EQ(t.durationPrec, 9);
  EXPECT_EQ(t.bitRate, 1235);
  EXPECT_EQ(t.frameCount, 1500);
  EXPECT_EQ(t.dataBytes, 9645);
  EXPECT_TRUE(t.expectsDuration);

  const auto stale = Read(tags, "2021-05-05 08:00:00 UTC", "myapp");
  const MatroskaTagStats& s = stale.stats.at(7);
  EXPECT_FALSE(s.trusted);
  EXPECT_FALSE(s.hasDuration);
  ASSERT_EQ(s.extras.size(), 5u);
  EXPECT_EQ(s.extras[0].Key, "Statistics_Tags_Issue");
  EXPECT_EQ(s.extras[0].Val, "mkvmerge v1 2020-01-01 10:00:00 / myapp 2021-05-05 08:00:00");
  EXPECT_EQ(s.extras[1].Key, "FromStats_BitRate");
  EXPECT_EQ(s.extras[2].Key, "FromStats_Duration");
  EXPECT_EQ(s.extras[3].Key, "FromStats_FrameCount");
  EXPECT_EQ(s.extras[4].Key, "FromStats_StreamSize");

  // Without a writing date the statistics are stale against any encoded date, current without one.
  const EbmlData undated = Tags({TrackTag(7, {Simple("BPS", "8"), Simple("_STATISTICS_TAGS", "BPS")})});
  EXPECT_FALSE(Read(undated, "2020-01-01 00:00:00 UTC").stats.at(7).trusted);
  EXPECT_TRUE(Read(undated).stats.at(7).trusted);
}

TEST(MatroskaTags, StatisticsDurations) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
    int precision;
  };
  const Case cases[] = {
      {"1:00:00", true, 3600, 0},          {"01:29:31.771000000", true, 5371.771, 9},
      {" 00:00:10.5 ", true, 10.5, 1},     {"00:00:01.1234567891", true, 1.1234567891, 9},
      {"01:02.5", false, 0, 0},            {"00:00:00.000", false, 0, 0},
      {"a:00:01", false, 0, 0},            {"00:00:01.", true, 1, 0},
  };
  for (const Case& c : cases) {
    const auto d = ParseMatroskaStatisticsDuration(c.text);
    EXPECT_EQ(d.ok, c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_NEAR(d.seconds, c.seconds, 1e-9) << c.text;
    EXPECT_EQ(d.precision, c.precision) << c.text;
  }
  EXPECT_EQ(ParseMatroskaTagInt("1234.5"), 1235);
  EXPECT_EQ(ParseMatroskaTagInt(" 42 "), 42);
  EXPECT_EQ(ParseMatroskaTagInt("1e300"), INT64_MAX);
  EXPECT_FALSE(ParseMatroskaTagInt("x"));
}

TEST(MatroskaTags, ScopesEncodersLanguagesAndSources) {
  const EbmlData tags = Tags({
      FileTag({Simple("ENCODER", "Lavf58.29.100"), Simple("TITLE", " A film ")}),
      TrackTag(5, {Simple("ENCODER", "Lavf58.29.100"), Simple("LANGUAGE", "English", {}, "eng"),
                   Simple("SOURCE_ID", "0A")}),
      TrackTag(5, {Simple("ENCODER", "x264 core 157"), Simple("ENCODER_OPTIONS", "crf=18")}),
      TrackTag(6, {Simple("LANGUAGE", "German", {}, "und"), Simple("SOURCE_ID", "zz")}),
      // Out of scope: a chapter target and a non-zero 0x63C7.
      EbmlEl(0x7373, EbmlCat({EbmlMaster(0x63C0, {EbmlUint(0x63C5, 9), EbmlUint(0x63C4, 1)}),
                              Simple("ENCODER", "x265")})),
      EbmlEl(0x7373, EbmlCat({EbmlMaster(0x63C0, {EbmlUint(0x63C5, 9), EbmlUint(0x63C7, 3)}),
                              Simple("ENCODER", "x265")})),
      EbmlEl(0x7373, Simple("ENCODER", "no targets")),
  });
  const auto r = Read(tags);
  EXPECT_EQ(r.encoders.at(0), "Lavf58.29.100");
  EXPECT_EQ(r.encoders.at(5), "x264 core 157");
  EXPECT_FALSE(r.encoders.contains(9));
  EXPECT_EQ(r.settings.at(5), "crf=18");
  EXPECT_EQ(r.languages.at(5), "eng");
  EXPECT_FALSE(r.languages.contains(6));
  EXPECT_EQ(r.generalValues.at("TITLE"), "A film");
  EXPECT_EQ(r.stats.at(5).sourceID, 10);
  ASSERT_EQ(r.stats.at(6).extras.size(), 1u);
  EXPECT_EQ(r.stats.at(6).extras[0].Key, "SOURCE_ID");
  EXPECT_EQ(r.stats.at(6).extras[0].Val, "zz");

  EXPECT_EQ(MatroskaEncoderScore("Lavc58.54.100 libx264"), 5);
  EXPECT_EQ(MatroskaEncoderScore("  "), -1000);
  EXPECT_EQ(PreferMatroskaEncoder("x264 a", "x264 b"), "x264 a");
}

TEST(MatroskaTags, NestedTagsAreWalkedWithALimit) {
  EbmlData deep = Simple("D", "v");
  for (int i = 0; i < 5000; ++i) deep = EbmlEl(0x67C8, EbmlCat({EbmlStr(0x45A3, "D"), EbmlStr(0x4487, "v"), deep}));
  const EbmlData tags = Tags({FileTag({Simple("ORIGINAL", "x", {Simple("TITLE", "Le film")}),
                                       EbmlEl(0x67C8, EbmlCat({EbmlStr(0x4487, "v"), Simple("CHILD", "c")})), deep,
                                       Simple("AFTER", "yes")})});
  const auto r = Read(tags);
  EXPECT_EQ(r.generalValues.at("ORIGINAL/TITLE"), "Le film");
  EXPECT_EQ(r.generalValues.at("CHILD"), "c");  // a nameless node keeps its parent's path
  EXPECT_EQ(r.generalValues.at("AFTER"), "yes");
  std::string key = "D";
  for (int i = 1; i < kMatroskaSimpleTagDepthLimit; ++i) key += "/D";
  EXPECT_TRUE(r.generalValues.contains(key));
  EXPECT_FALSE(r.generalValues.contains(key + "/D"));
}

// After a Tags element the search resumes after its payload: a Tags ID planted inside it is
// not read as an element of its own.
TEST(MatroskaTags, BufferSearchResumesAfterThePayload) {
  EbmlData planted;
  for (int i = 0; i < 200; ++i) {
    planted = EbmlCat({planted, Tags({TrackTag(99, {Simple("BPS", "5"), Simple("_STATISTICS_TAGS", "BPS")})})});
  }
  const EbmlData tags = Tags({TrackTag(3, {Simple("BPS", "5"), Simple("_STATISTICS_TAGS", "BPS")}), planted});
  const auto r = Read(EbmlCat({EbmlData{0x12, 0x54, 0xC3, 0x67, 0x53, 0xAC}, tags}));  // a SeekHead-like false hit first
  EXPECT_EQ(r.stats.at(3).bitRate, 5);
  EXPECT_FALSE(r.stats.contains(99));
}

TEST(MatroskaTags, MergesHeadAndTail) {
  MatroskaTagStats a;
  a.hasDuration = true;
  a.durationSeconds = 10;
  a.durationPrec = 3;
  a.hasBitRate = true;
  a.bitRate = 800;
  MatroskaTagStats b = a;
  b.durationPrec = 9;
  b.bitRate = 900;
  b.extras = {{"K", "1"}};
  MergeMatroskaTagStats(a, b);
  EXPECT_EQ(a.durationPrec, 9);
  EXPECT_EQ(a.bitRate, 900);
  MergeMatroskaTagStats(a, MatroskaTagStats{.extras = {{"K", "2"}}});
  ASSERT_EQ(a.extras.size(), 1u);
  EXPECT_EQ(a.extras[0].Val, "1");

  MatroskaTagStatsMap head;
  head[1].extras = {{"Statistics_Tags_Issue", "x"}};  // untrusted
  head[2].trusted = true;
  MatroskaTagStatsMap tail;
  tail[1].hasSource = true;
  tail[1].source = "Blu-ray";
  tail[2].hasSourceID = true;
  tail[2].sourceID = 4352;
  tail[2].bitRate = 7;
  tail[2].hasBitRate = true;
  tail[3].hasBitRate = true;  // neither source nor ID: dropped
  MergeMatroskaTailTagStats(head, tail);
  EXPECT_EQ(head[1].source, "Blu-ray");
  EXPECT_TRUE(head[1].extras.empty());  // replaced whole
  EXPECT_EQ(head[2].sourceID, 4352);
  EXPECT_FALSE(head[2].hasBitRate);  // only source, ID and extras come from the tail
  EXPECT_FALSE(head.contains(3));
}

Stream TaggedStream(std::string kind, uint64_t track, uint64_t uid, std::initializer_list<std::pair<const char*, const char*>> values) {
  Stream s;
  s.Kind = std::move(kind);
  ReplaceCanonicalSeedFill(&s, "ID", std::to_string(track), "ID", std::to_string(track));
  ReplaceCanonicalSeedFill(&s, "UniqueID", std::to_string(uid), "", "");
  for (const auto& [k, v] : values) ReplaceCanonicalSeedFill(&s, k, v, k, v);
  return s;
}

TEST(MatroskaTagStatsApply, DurationsSourcesAndIssues) {
  std::vector<Stream> streams = {TaggedStream("Video", 1, 11, {{"Format", "AVC"}, {"FrameRate", "24"}}),
                                 TaggedStream("Audio", 2, 22, {{"Format", "AC-3"}}),
                                 TaggedStream("Audio", 3, 33, {{"Format", "DTS"}}),
                                 TaggedStream("Text", 4, 44, {})};
  MatroskaTagStatsMap tags;
  MatroskaTagStats& v = tags[11];
  v.trusted = v.hasDuration = true;
  v.durationSeconds = 5371.771;
  v.durationPrec = 9;
  MatroskaTagStats& a = tags[22];
  a.hasSourceID = true;
  a.sourceID = 0x1100;
  MatroskaTagStats& dvd = tags[33];
  dvd.hasSourceID = dvd.hasSource = true;
  dvd.sourceID = 0x120BD;
  dvd.source = "My dvd rip";
  tags[44].extras = {{"Statistics_Tags_Issue", "app 1 / x 2"}, {"FromStats_BitRate", "800"}};
  EXPECT_FALSE(ApplyMatroskaTagStats(streams, tags, 1000));

  EXPECT_EQ(MatroskaStreamScalar("Duration", streams[0]), "5371771");
  EXPECT_EQ(SeedDecimals(streams[0].canonicalSeed, "Duration"), 9);
  EXPECT_EQ(ProjectedCanonicalSeedValue("Duration", &streams[0]), "5371.771000000");
  EXPECT_TRUE(streams[0].mkvTagDuration);

  EXPECT_EQ(SeedText(streams[1].canonicalSeed, "Original source medium"), "Blu-ray");
  EXPECT_EQ(SeedText(streams[1].canonicalSeed, "Original source medium ID"), "4352");
  EXPECT_EQ(MatroskaStreamScalar("OriginalSourceMedium_ID", streams[1]), "4352");
  EXPECT_EQ(SeedText(streams[2].canonicalSeed, "Original source medium"), "DVD-Video");
  EXPECT_EQ(SeedText(streams[2].canonicalSeed, "Original source medium ID"), "189-32");
  EXPECT_EQ(SeedText(streams[2].canonicalSeed, "Source"), "My dvd rip");

  EXPECT_EQ(SeedText(streams[3].canonicalSeed, "Statistics Tags Issue"), "app 1 / x 2");
  EXPECT_EQ(SeedText(streams[3].canonicalSeed, "FromStats_BitRate"), "800");
  EXPECT_EQ(MatroskaStreamScalar("BitRate", streams[3]), "");
}

TEST(MatroskaTagStatsApply, CountsRatesAndCompleteness) {
  std::vector<Stream> streams = {
      TaggedStream("Audio", 1, 11, {{"Format", "Opus"}, {"SamplingRate", "48000"}}),
      TaggedStream("Audio", 2, 22, {{"Format", "FLAC"}, {"SamplingRate", "44100"}, {"SamplesPerFrame", "4096"}}),
      TaggedStream("Audio", 3, 33, {{"Format", "AC-3"}, {"BitRate_Mode", "CBR"}, {"BitRate", "640000"}}),
      TaggedStream("Audio", 4, 44, {{"Format", "Opus"}, {"SamplingRate", "48000"}})};
  MatroskaTagStatsMap tags;
  const auto trusted = [](double d, int64_t frames, int64_t bytes, int64_t bps) {
    MatroskaTagStats t;
    t.trusted = true;
    t.hasDuration = d > 0;
    t.durationSeconds = d;
    t.hasFrameCount = frames > 0;
    t.frameCount = frames;
    t.hasDataBytes = bytes > 0;
    t.dataBytes = bytes;
    t.hasBitRate = bps > 0;
    t.bitRate = bps;
    return t;
  };
  tags[11] = trusted(10, 500, 100, 0);
  tags[22] = trusted(3, 0, 100, 0);
  tags[33] = trusted(10, 0, 100, 639998);
  tags[44] = trusted(10, 499, 100, 0);
  EXPECT_TRUE(ApplyMatroskaTagStats(streams, tags, 1000));
  EXPECT_EQ(MatroskaStreamScalar("SamplingCount", streams[0]), "480000");
  EXPECT_EQ(MatroskaStreamScalar("SamplesPerFrame", streams[0]), "960");
  EXPECT_EQ(MatroskaStreamScalar("FrameRate", streams[0]), "50.000");
  EXPECT_EQ(MatroskaStreamScalar("SamplingCount", streams[1]), "132300");
  EXPECT_EQ(MatroskaStreamScalar("FrameCount", streams[1]), "33");
  EXPECT_EQ(MatroskaStreamScalar("BitRate", streams[2]), "640000");
  EXPECT_EQ(MatroskaStreamScalar("SamplesPerFrame", streams[3]), "960");
  EXPECT_EQ(MatroskaStreamScalar("FrameRate", streams[3]), "49.900");

  // One text stream without a trusted byte count makes the list incomplete; no streams never complete.
  streams.push_back(TaggedStream("Text", 5, 55, {}));
  EXPECT_FALSE(MatroskaHasCompleteTagStats(streams, tags));
  EXPECT_FALSE(MatroskaHasCompleteTagStats({}, tags));
}

// ffmpeg's Matroska muxer writes the file-level ENCODER and a bare DURATION per track.
TEST(MatroskaTagsFiles, FFmpegBareDurations) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v", "48", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-an"},
                                 "mkv");
  const auto r = ParseMatroskaTagsFromBuffer(file, "", "");
  ASSERT_TRUE(r.encoders.contains(0));
  EXPECT_TRUE(r.encoders.at(0).starts_with("Lavf")) << r.encoders.at(0);
  ASSERT_EQ(r.stats.size(), 1u);
  const MatroskaTagStats& st = r.stats.begin()->second;
  EXPECT_TRUE(st.trusted);
  EXPECT_TRUE(st.bareDuration);
  EXPECT_NEAR(st.durationSeconds, 2.0, 1e-9);  // 48 frames at 24 fps
  EXPECT_EQ(st.durationPrec, 9);
}

// Random damage of Tags never crashes the reader.
TEST(MatroskaTags, SurvivesDamagedInput) {
  const EbmlData base = Tags({StatisticsTag(7, "2020-01-01 10:00:00"),
                              TrackTag(5, {Simple("A", "b", {Simple("C", "d", {Simple("E", "f")})})})});
  std::mt19937 rng(29);
  for (int round = 0; round < 3000; ++round) {
    EbmlData damaged = base;
    for (int i = 0; i < 3; ++i) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    if (rng() % 3 == 0) damaged.resize(rng() % damaged.size());
    (void)ParseMatroskaTagsFromBuffer(damaged, "2020-01-01 UTC", "app");
  }
}

}  // namespace matroska_tags_test
}  // namespace strev::mediaanalyzer
