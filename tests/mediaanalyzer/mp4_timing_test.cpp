#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/mp4_stsd.h"
#include "mediaanalyzer/internal/mp4_stsz.h"
#include "mediaanalyzer/internal/mp4_timing.h"
#include "mp4_writer.h"

namespace mp4_timing_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

Bytes SttsPayload(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) { return PayloadOf(Stts(runs)); }

TEST(MP4Stts, DeltasAndCounts) {
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
    uint64_t count, ticks;
    uint32_t first, last;
    bool varies;
  };
  Bytes truncated = SttsPayload({{10, 1001}, {5, 2002}});
  truncated.resize(truncated.size() - 1);
  const Case cases[] = {
      {"one entry", SttsPayload({{120, 1001}}), true, 120, 120120, 1001, 1001, false},
      {"two equal entries", SttsPayload({{100, 1001}, {20, 1001}}), true, 120, 120120, 1001, 1001, false},
      {"an empty entry with delta 0 varies", SttsPayload({{120, 1001}, {0, 0}}), true, 120, 120120, 1001, 0, true},
      {"an entry cut short is not read", truncated, true, 10, 10010, 1001, 1001, false},
      {"no samples", SttsPayload({{0, 1001}}), false, 0, 0, 0, 0, false},
      {"too short", Bytes(7, 0), false, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const auto stts = ParseStts(c.payload);
    ASSERT_EQ(stts.has_value(), c.ok) << c.name;
    if (!stts) continue;
    EXPECT_EQ(stts->sampleCount, c.count) << c.name;
    EXPECT_EQ(stts->totalTicks, c.ticks) << c.name;
    EXPECT_EQ(stts->firstDelta, c.first) << c.name;
    EXPECT_EQ(stts->lastDelta, c.last) << c.name;
    EXPECT_EQ(stts->varies, c.varies) << c.name;
  }
  EXPECT_EQ(ParseSttsDeltaRange(SttsPayload({{3, 0}, {2, 1500}, {1, 500}})), (std::pair<uint32_t, uint32_t>{500, 1500}));
  EXPECT_EQ(ParseSttsDeltaRange(SttsPayload({{3, 0}})), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(ParseSttsSampleStarts(SttsPayload({{2, 10}, {3, 5}}), 4), (std::vector<uint64_t>{0, 10, 20, 25}));
  EXPECT_EQ(ParseSttsSampleStarts(SttsPayload({{300, 1}}), 128).size(), 128u);
  EXPECT_TRUE(ParseSttsSampleStarts(SttsPayload({{2, 10}}), 0).empty());
}

Bytes StszPayload(uint32_t constant, uint32_t count, std::initializer_list<uint32_t> sizes) {
  Bytes body(4, 0);
  BE32(body, constant);
  BE32(body, count);
  for (const uint32_t size : sizes) BE32(body, size);
  return body;
}

TEST(MP4Stsz, HeadsTailsAndNonEmptyCounts) {
  const auto constant = ParseStszWithHead(StszPayload(1000, 200, {}), 128);
  ASSERT_TRUE(constant.has_value());
  EXPECT_EQ(constant->total, 200000u);
  EXPECT_EQ(constant->head.size(), 128u);
  EXPECT_EQ(constant->tail, std::vector<uint32_t>(16, 1000));
  EXPECT_TRUE(ParseStszWithHead(StszPayload(1000, 200, {}), 0)->head.empty());
  EXPECT_EQ(ParseStszWithHead(StszPayload(1000, 200, {}), 500)->head.size(), 128u) << "the head limit is capped";

  Bytes listed(4, 0);
  BE32(listed, 0);
  BE32(listed, 20);
  for (uint32_t i = 1; i <= 20; ++i) BE32(listed, i);
  const auto sizes = ParseStszWithHead(listed, 3);
  ASSERT_TRUE(sizes.has_value());
  EXPECT_EQ(sizes->total, 210u);
  EXPECT_EQ(sizes->head, (std::vector<uint32_t>{1, 2, 3}));
  std::vector<uint32_t> lastSixteen;
  for (uint32_t i = 5; i <= 20; ++i) lastSixteen.push_back(i);
  EXPECT_EQ(sizes->tail, lastSixteen) << "oldest first";
  EXPECT_EQ(ParseStszWithHead(StszPayload(0, 5, {7, 8}), 128)->tail, (std::vector<uint32_t>{7, 8}))
      << "only the sizes present";
  EXPECT_FALSE(ParseStszWithHead(StszPayload(0, 3, {0, 0, 0}), 128).has_value()) << "all sizes 0";
  EXPECT_FALSE(ParseStszWithHead(StszPayload(5, 0, {}), 128).has_value()) << "no samples";

  const std::pair<Bytes, uint64_t> counts[] = {
      {StszPayload(1, 9, {}), 0},
      {StszPayload(2, 9, {}), 0},
      {StszPayload(3, 9, {}), 9},
      {StszPayload(0, 5, {0, 1, 2, 3, 400}), 2},
      {StszPayload(0, 2, {9, 9, 9}), 2},
  };
  for (const auto& [payload, want] : counts) EXPECT_EQ(CountMP4NonEmptySamples(payload), want);
}

TEST(MP4ChunkTables, SampleToChunkAndOffsets) {
  Bytes stsc(4, 0);
  BE32(stsc, 3);
  for (const auto& [first, per] : {std::pair{1u, 4u}, {0u, 2u}, {5u, 1u}}) {
    BE32(stsc, first);
    BE32(stsc, per);
    BE32(stsc, 1);
  }
  EXPECT_EQ(ParseStsc(stsc), (std::vector<MP4SampleToChunkEntry>{{1, 4}, {5, 1}})) << "zero members dropped";
  Bytes cut = stsc;
  cut.pop_back();
  EXPECT_TRUE(ParseStsc(cut).empty()) << "every entry must fit";

  const auto offsets = [](uint32_t count, uint32_t present, bool wide) {
    Bytes body(4, 0);
    BE32(body, count);
    for (uint32_t i = 0; i < present; ++i) wide ? BE64(body, 0x100000000ull + i) : BE32(body, 1000 + i);
    return body;
  };
  const auto thousand = ParseStcoHead(offsets(1000, 1000, false));
  ASSERT_TRUE(thousand.has_value());
  EXPECT_EQ(thousand->offsets.size(), 128u);
  EXPECT_EQ(thousand->offsets.front(), 1000u);
  EXPECT_EQ(thousand->count, 1000u);
  EXPECT_FALSE(ParseStcoHead(offsets(200, 100, false)).has_value()) << "the head must be present";
  EXPECT_FALSE(ParseStcoHead(offsets(0, 0, false)).has_value());
  const auto wide = ParseCo64Head(offsets(2, 2, true));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->offsets, (std::vector<uint64_t>{0x100000000ull, 0x100000001ull}));
}

TEST(MP4SampleTables, TableBoxesFillTheSummary) {
  Bytes stco(4, 0);
  BE32(stco, 1);
  BE32(stco, 4242);
  const Bytes stbl = Concat({Stsd({Box("avc1", Bytes(8, 0))}), Stts({{3, 512}, {1, 256}}),
                             Box("stsz", StszPayload(0, 4, {100, 2, 300, 400})),
                             Box("stco", stco)});
  const auto info = ParseStbl(stbl);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Format, "AVC");
  EXPECT_EQ(info->sampleEntryType, "avc1");
  EXPECT_EQ(info->SampleCount, 4u);
  EXPECT_EQ(info->sampleDurationTicks, 1792u);
  EXPECT_EQ(info->SampleDelta, 512u);
  EXPECT_EQ(info->LastSampleDelta, 256u);
  EXPECT_TRUE(info->VariableDeltas);
  EXPECT_EQ(info->MinimumSampleDelta, 256u);
  EXPECT_EQ(info->MaximumSampleDelta, 512u);
  EXPECT_EQ(info->sampleStartsHead, (std::vector<uint64_t>{0, 512, 1024, 1536}));
  EXPECT_EQ(info->SampleBytes, 802u);
  EXPECT_EQ(info->nonEmptySampleCount, 3u);
  EXPECT_EQ(info->FirstChunkOff, 4242u);
  EXPECT_FALSE(ParseStbl(Box("free", {})).has_value());
}

TEST(MP4SampleTables, MergeKeepsEarlierValuesTheLaterLacks) {
  MP4SampleInfo earlier;
  earlier.Format = "AVC";
  earlier.SampleCount = 10;
  earlier.Fields = {{"Width", "320 pixels"}};
  earlier.VariableDeltas = true;
  earlier.avcNALLengthSize = 4;
  earlier.avcParameterSets = {1, 2};
  MP4SampleInfo later;
  later.SampleBytes = 99;
  later.Fields = {{"Height", "180 pixels"}};
  later.hevcSEI.maxCLL = 1000;
  const MP4SampleInfo merged = MergeSampleInfo(earlier, later);
  EXPECT_EQ(merged.Format, "AVC");
  EXPECT_EQ(merged.SampleCount, 10u);
  EXPECT_EQ(merged.SampleBytes, 99u);
  EXPECT_EQ(merged.Fields.size(), 2u);
  EXPECT_TRUE(merged.VariableDeltas) << "a flag is never cleared";
  EXPECT_EQ(merged.avcParameterSets, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(merged.hevcSEI.maxCLL, 1000u);
}

TEST(MP4SampleDescriptions, FirstKnownEntryDecides) {
  struct Case {
    const char* name;
    Bytes payload;
    const char* format;
    const char* code;
  };
  const Bytes unknownThenKnown = PayloadOf(Stsd({Box("zzzz", Bytes(8, 0)), Box("ac-3", Bytes(28, 0))}));
  Bytes badSize = PayloadOf(Stsd({Box("avc1", Bytes(8, 0))}));
  badSize[11] = 0;  // entry size 0 has no to-the-end meaning here
  const Case cases[] = {
      {"unknown then known", unknownThenKnown, "AC-3", "ac-3"},
      {"ac-4 is named as itself", PayloadOf(Stsd({Box("ac-4", Bytes(8, 0))})), "AC-4", "ac-4"},
      {"upper-case opus", PayloadOf(Stsd({Box("Opus", Bytes(8, 0))})), "Opus", "Opus"},
      {"only unknown", PayloadOf(Stsd({Box("zzzz", Bytes(8, 0))})), nullptr, nullptr},
      {"entry size 0", badSize, nullptr, nullptr},
      {"too short", Bytes(15, 0), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto info = ParseStsdForSample(c.payload);
    ASSERT_EQ(info.has_value(), c.format != nullptr) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->Format, c.format) << c.name;
    EXPECT_EQ(info->sampleEntryType, c.code) << c.name;
  }
  EXPECT_EQ(MapMP4SampleEntry("AVC1"), "") << "case-sensitive";
  EXPECT_EQ(MapMP4SampleEntry("avc"), "");
  EXPECT_EQ(MapMP4SampleEntry("wvtt"), "WebVTT");
}

// A visual sample entry of the size with the compressor name and children after the fixed part.
Bytes VisualEntry(std::string_view code, uint16_t width, uint16_t height, std::string_view compressor) {
  Bytes body(24, 0);
  BE16(body, width);
  BE16(body, height);
  body.resize(42, 0);
  body.push_back(static_cast<uint8_t>(compressor.size()));
  AppendText(body, compressor);
  body.resize(78, 0);
  return Box(code, body);
}

TEST(MP4SampleDescriptions, VisualEntryPictureSizeAndTexts) {
  const auto info = ParseStsdForSample(PayloadOf(Stsd({VisualEntry("avc1", 1920, 1080, "Lavc libx264")})));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Width, 1920u);
  EXPECT_EQ(info->Height, 1080u);
  const std::vector<Field> want{{"Codec ID", "avc1"},
                                {"Format/Info", "Advanced Video Codec"},
                                {"Width", "1 920 pixels"},
                                {"Height", "1 080 pixels"},
                                {"Display aspect ratio", "16:9"},
                                {"Writing library", "Lavc libx264"},
                                {"Color space", "YUV"},
                                {"Codec ID/Info", "Advanced Video Coding"}};
  EXPECT_EQ(info->Fields, want);
  // Without a configuration record the entry carries no AVC codec state.
  EXPECT_EQ(info->avcNALLengthSize, 0);
  EXPECT_TRUE(info->avcParameterSets.empty());
  EXPECT_EQ(ParseMP4VisualCompressorName(VisualEntry("vp09", 1, 1, "")), "");
  EXPECT_TRUE(ParseVisualSampleEntry(Bytes(35, 0), "avc1").Fields.empty());
  Bytes longName = VisualEntry("avc1", 8, 8, "");
  longName[50] = 40;  // capped at 31 bytes
  for (size_t i = 51; i < 82; ++i) longName[i] = 'a';
  EXPECT_EQ(ParseMP4VisualCompressorName(longName), std::string(31, 'a'));
}

TEST(MP4EditLists, ParseAndSummarise) {
  Bytes v1{1, 0, 0, 0};
  BE32(v1, 1);
  BE64(v1, 5000);
  BE64(v1, ~uint64_t{0});
  BE32(v1, 65536);
  EXPECT_EQ(ParseElst(v1), (std::vector<MP4EditEntry>{{5000, -1, 65536}}));
  const Bytes v0 = PayloadOf(PayloadOf(Elst({{1000, -1, 65536}, {9000, 1024, 65536}})));
  EXPECT_EQ(ParseElst(v0), (std::vector<MP4EditEntry>{{1000, -1, 65536}, {9000, 1024, 65536}}))
      << "version 0 media times are sign-extended";
  Bytes overCount = v0;
  overCount[7] = 3;
  EXPECT_TRUE(ParseElst(overCount).empty());

  struct Case {
    const char* name;
    std::vector<MP4EditEntry> edits;
    int64_t mediaTime;
    double seconds;
  };
  const Case cases[] = {
      {"one normal edit", {{10000, 1024, 65536}}, 1024, 10.0},
      {"empty edit not counted", {{500, -1, 65536}, {2000, 0, 65536}}, 0, 2.0},
      {"two counted edits", {{1000, 5, 65536}, {1000, 7, 65536}}, 0, 2.0},
      {"a dwell edit voids the list", {{1000, 0, 65536}, {500, 100, 0}}, 0, 0},
      {"overflow", {{~uint64_t{0}, 0, 65536}, {2, 0, 65536}}, 0, 0},
      {"nothing counted", {{1000, -1, 65536}}, 0, 0},
  };
  for (const Case& c : cases) {
    const MP4EditSummary summary = SummarizeMP4EditList(c.edits, 1000);
    EXPECT_EQ(summary.mediaTime, c.mediaTime) << c.name;
    EXPECT_DOUBLE_EQ(summary.seconds, c.seconds) << c.name;
  }
  EXPECT_EQ(SummarizeMP4EditList({{1000, 0, 65536}}, 0).seconds, 0);
}

MP4Track Timed(uint64_t trackTicks, std::vector<MP4EditEntry> edits) {
  MP4Track track;
  track.movieTimescale = 1000;
  track.Timescale = 48000;
  track.trackDurationTicks = trackTicks;
  track.editList = std::move(edits);
  return track;
}

TEST(MP4Timing, PresentationDurationAndSourceDelay) {
  struct Case {
    const char* name;
    MP4Track track;
    double duration;
    double delay;
  };
  MP4Track noHeader;
  noHeader.EditDuration = 10.5;
  noHeader.DurationSeconds = 10.4;
  MP4Track mediaOnly;
  mediaOnly.DurationSeconds = 10.4;
  const Case cases[] = {
      {"leading empty edit", Timed(3000, {{1000, -1, 65536}, {2000, 0, 65536}}), 2.0, 1.0},
      {"one tick off", Timed(3001, {{1000, -1, 65536}, {2000, 0, 65536}}), 3.001, 0},
      {"priming edit", Timed(10000, {{10000, 1024, 65536}}), 10.0, -1024.0 / 48000},
      {"media time 0", Timed(10000, {{10000, 0, 65536}}), 10.0, 0},
      {"no track header duration", noHeader, 10.5, 0},
      {"media header only", mediaOnly, 10.4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(MP4PresentationDurationSeconds(c.track), c.duration) << c.name;
    EXPECT_DOUBLE_EQ(MP4EditSourceDelaySeconds(c.track), c.delay) << c.name;
  }
  EXPECT_EQ(MP4RoundedDurationMilliseconds(MP4EditSourceDelaySeconds(cases[2].track)), -21);
}

TEST(MP4Timing, DistinctSampleDuration) {
  MP4Track track = Timed(10000, {});
  track.sampleDurationTicks = 480000;  // 10.000 s
  EXPECT_FALSE(MP4HasDistinctSampleDuration(track));
  track.sampleDurationTicks = 480048;  // 10.001 s: one movie tick is tolerated
  EXPECT_FALSE(MP4HasDistinctSampleDuration(track));
  track.sampleDurationTicks = 480100;
  EXPECT_TRUE(MP4HasDistinctSampleDuration(track));
  track.movieTimescale = 0;
  EXPECT_FALSE(MP4HasDistinctSampleDuration(track));
}

TEST(MP4Timing, FrameRates) {
  MP4Track constant;
  constant.Timescale = 24000;
  constant.SampleDelta = 1001;
  constant.SampleCount = 120;
  constant.sampleDurationTicks = 120120;
  const double rate = MP4FrameRate(0, constant);
  EXPECT_DOUBLE_EQ(rate, 24000.0 / 1001);
  EXPECT_EQ(RationalizeMP4FrameRate(rate, constant), (FrameRateRatio{24000, 1001}));
  EXPECT_EQ(RationalizeMP4FrameRate(25.0000000001, constant), (FrameRateRatio{25, 1}));
  EXPECT_EQ(RationalizeMP4FrameRate(29.5, constant), (FrameRateRatio{29500, 1000}));
  EXPECT_EQ(RationalizeMP4FrameRate(0, constant), (FrameRateRatio{0, 0}));

  MP4Track variable = constant;
  variable.VariableDeltas = true;
  variable.sampleDurationTicks = 96000;  // 4 s
  EXPECT_DOUBLE_EQ(MP4FrameRate(0, variable), 30.0);
  variable.sampleDurationTicks = 0;
  EXPECT_DOUBLE_EQ(MP4FrameRate(8, variable), 15.0) << "the hint as the last resort";
  variable.SampleCount = 0;
  EXPECT_EQ(MP4FrameRate(8, variable), 0);
}

TEST(MP4Timing, VideoBitRate) {
  MP4Track track;
  track.SampleBytes = 1000000;
  track.SampleCount = 250;
  EXPECT_DOUBLE_EQ(MP4VideoBitRate(25.0, track), 800000.0);
  EXPECT_DOUBLE_EQ(MP4VideoBitRate(24000.0 / 1001, track), 23.976 * 32000);
  track.VariableDeltas = true;
  EXPECT_EQ(MP4VideoBitRate(25.0, track), 0);
  track.VariableDeltas = false;
  EXPECT_EQ(MP4VideoBitRate(0.0004, track), 0) << "a rate that rounds to 0";
}

TEST(MP4Timing, RoundedMillisecondsUseSinglePrecision) {
  EXPECT_EQ(MP4RoundedDurationMilliseconds(3600.0004999), 3600001);
  EXPECT_EQ(MP4RoundedDurationMilliseconds(10.0), 10000);
  EXPECT_EQ(MP4RoundedDurationMilliseconds(-1024.0 / 48000), -21);
}

}  // namespace mp4_timing_test
