#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "seed_lookup.h"

namespace mp4_report_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// Runs the shared track steps the way the branch does and returns the stream.
Stream RunTrack(const MP4Track& track, double overall = 0, int64_t fileSize = 1000000) {
  MP4BranchState state;
  state.fileSize = fileSize;
  state.overallDuration = overall;
  MP4TrackRun run = StartMP4Track(track, state);
  MP4TrackIdentity(run);
  MP4TextCodecIdentity(run);
  run.facts = MP4StructuredFacts(track.canonicalSeed);
  MP4VideoRotation(run);
  MP4TrackDates(run);
  MP4StructuredLanguage(run);
  MP4DurationAndBitRate(run);
  MP4StreamSize(run, state);
  MP4AlternateGroupAndDefault(run);
  MP4SourceDelay(run);
  MP4TimingExtras(run, state);
  return FinishMP4Track(run);
}

std::string Extra(const Stream& stream, std::string_view key) {
  const StructuredNode* extra = CanonicalSeedStructuredNode(&stream, "extra");
  if (extra == nullptr) return "";
  for (const StructuredMember& member : extra->Object) {
    if (member.Key == key) return member.Value.Text;
  }
  return "";
}

MP4Track AudioTrack() {
  MP4Track t;
  t.ID = 2;
  t.Kind = "Audio";
  t.Format = "AAC LC";
  t.Timescale = 48000;
  t.movieTimescale = 1000;
  t.DurationSeconds = 10.0;
  t.trackDurationTicks = 10000;
  t.SampleDelta = 1024;
  t.LastSampleDelta = 1024;
  t.SampleCount = 469;
  t.sampleDurationTicks = 469 * 1024;
  return t;
}

TEST(MP4TrackSteps, DurationSelection) {
  struct Case {
    const char* name;
    double edit, media;
    int64_t mediaTime;
    uint64_t trackTicks;
    double wantD, wantS;
  };
  const Case cases[] = {
      {"edit and media agree within half a millisecond", 10.000, 10.0004, 0, 10000, 10.0, 0},
      {"edit shorter, media time set: source duration", 9.5, 10.0, 1024, 9500, 9.5, 10.0},
      {"edit shorter, no track header duration", 9.5, 10.0, 0, 0, 9.5, 0},
  };
  for (const Case& c : cases) {
    MP4Track t = AudioTrack();
    t.EditDuration = c.edit;
    t.DurationSeconds = c.media;
    t.EditMediaTime = c.mediaTime;
    t.trackDurationTicks = c.trackTicks;
    t.sampleDurationTicks = 0;
    const MP4TrackRun run = StartMP4Track(t, MP4BranchState{});
    EXPECT_DOUBLE_EQ(run.d, c.wantD) << c.name;
    EXPECT_DOUBLE_EQ(run.s, c.wantS) << c.name;
  }
  for (const auto& [gap, takesOverall] : {std::pair{0.04, true}, {0.06, false}}) {
    MP4Track ac3 = AudioTrack();
    ac3.sampleEntryType = "ac-3";
    MP4BranchState state;
    state.overallDuration = 10.0 + gap;
    EXPECT_DOUBLE_EQ(StartMP4Track(ac3, state).d, takesOverall ? 10.0 + gap : 10.0) << gap;
  }
  MP4Track bamtech = AudioTrack();
  bamtech.HandlerName = "BAMTech Audio";
  MP4BranchState state;
  state.overallDuration = 12.5;
  EXPECT_DOUBLE_EQ(StartMP4Track(bamtech, state).d, 12.5);
}

TEST(MP4TrackSteps, TitlesFromTrackNamesAndHandlers) {
  const std::pair<const char*, const char*> cases[] = {
      {"SoundHandler", ""}, {"  Commentary  ", "Commentary"}, {"VideoHandler", ""}, {"", ""}};
  for (const auto& [handler, want] : cases) {
    MP4Track t = AudioTrack();
    t.HandlerName = handler;
    EXPECT_EQ(SeedValue(RunTrack(t).canonicalSeed, "Title").value_or(""), want) << handler;
  }
  MP4Track named = AudioTrack();
  named.HandlerName = "SoundHandler";
  named.trackTitle = "Director";
  EXPECT_EQ(SeedValue(RunTrack(named).canonicalSeed, "Title").value_or(""), "Director");
}

TEST(MP4TrackSteps, IdentityLanguageAndFormatFeatures) {
  MP4Track t = AudioTrack();
  t.LanguageCode = "ger";
  const Stream s = RunTrack(t);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "ID").value_or(""), "2");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format").value_or(""), "AAC");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Format_AdditionalFeatures").value_or(""), "LC");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Language").value_or(""), "de");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Language").value_or(""), "German");
}

TEST(MP4TrackSteps, SourceDurationAndLastFrame) {
  MP4Track t = AudioTrack();
  t.EditDuration = 9.5;
  t.EditMediaTime = 1024;
  t.trackDurationTicks = 9500;
  t.editList = {{9500, 1024, 65536}};
  t.LastSampleDelta = 512;
  t.SampleBytes = 100000;
  const Stream s = RunTrack(t);
  // The store keeps milliseconds; the structured view prints them as seconds.
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Duration").value_or(""), "9500");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Source_Duration").value_or(""), "10000");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Source_Duration_LastFrame").value_or(""), "-11");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Source_Duration_LastFrame").value_or(""), "-11 ms");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Source_StreamSize").value_or(""), "100000");
  EXPECT_EQ(Extra(s, "Source_Delay"), "-21");
}

TEST(MP4TrackSteps, AudioStreamSizeDropsSurplusLastSamples) {
  // 469 samples of 1024 cover 10.005 s; 10 s asks for 468.75 → 469 frames, so nothing is cut.
  // With 480 samples, 11 surplus samples of the tail are subtracted.
  MP4Track t = AudioTrack();
  t.EditDuration = 10.0;
  t.EditMediaTime = 1024;
  t.DurationSeconds = 10.3;
  t.SampleCount = 480;
  t.SampleBytes = 48000;
  t.SampleSizeTail.assign(16, 100);
  const Stream s = RunTrack(t);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "StreamSize").value_or(""), std::to_string(48000 - 11 * 100));
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameCount").value_or(""), "469");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "Source_FrameCount").value_or(""), "480");
}

TEST(MP4TrackSteps, AACBitRateCorrection) {
  struct Case {
    const char* recorded;
    const char* want;
  };
  // 10 s, 100,000 bytes: measured 80,000 b/s.
  const Case cases[] = {
      {"96000", "96000"},  // a multiple of 8000 stays
      {"97000", "80000"},  // a multiple of 1000 but not of 8000 is replaced
      {"80000", "80000"},
  };
  for (const Case& c : cases) {
    MP4Track t = AudioTrack();
    t.SampleBytes = 100000;
    t.sampleDurationTicks = 0;
    FieldEntry rate;
    rate.Name = "BitRate";
    rate.Value = c.recorded;
    rate.Options.ShowStructured = true;
    t.canonicalSeed = {rate};
    t.Fields = {{"Bit rate", "x"}};
    MP4BranchState state;
    MP4TrackRun run = StartMP4Track(t, state);
    run.facts = MP4StructuredFacts(t.canonicalSeed);
    MP4DurationAndBitRate(run);
    MP4StreamSize(run, state);
    EXPECT_EQ(run.facts.Get("BitRate"), c.want) << c.recorded;
  }
}

TEST(MP4TrackSteps, AlternateGroupDefaultAndDelay) {
  MP4Track audio = AudioTrack();
  audio.AlternateGroup = 1;
  audio.Default = false;
  audio.editList = {{10000, 2048, 65536}};
  const Stream a = RunTrack(audio);
  EXPECT_EQ(SeedValue(a.canonicalSeed, "Default").value_or(""), "No");
  EXPECT_EQ(SeedValue(a.canonicalSeed, "AlternateGroup").value_or(""), "1");
  EXPECT_EQ(Extra(a, "Source_Delay"), "-43");
  EXPECT_EQ(Extra(a, "Source_Delay_Source"), "Container");
  MP4Track video = audio;
  video.Kind = "Video";
  video.Format = "AVC";
  const Stream v = RunTrack(video);
  EXPECT_FALSE(SeedValue(v.canonicalSeed, "Default").has_value());
  EXPECT_EQ(Extra(v, "Source_Delay"), "") << "only audio gets a source delay";
  EXPECT_EQ(SeedValue(v.canonicalSeed, "Rotation").value_or(""), "0.000");
}

TEST(MP4TrackSteps, MediaHeaderDurationAndMenus) {
  MP4Track video;
  video.ID = 1;
  video.Kind = "Video";
  video.Format = "AVC";
  video.DurationSeconds = 5.0;
  video.Timescale = 1000;
  video.mediaDurationTicks = 5000;
  video.sampleDurationTicks = 4960;
  video.chapterTrackRefs = {3};
  video.Fields = {{"Codec configuration box", "avcC"}};
  const Stream s = RunTrack(video);
  EXPECT_EQ(Extra(s, "mdhd_Duration"), "5000");
  EXPECT_EQ(Extra(s, "Menus"), "3");
  EXPECT_EQ(Extra(s, "CodecConfigurationBox"), "avcC");
  EXPECT_TRUE(MP4ShouldExposeMediaHeaderDuration(video, ""));
  video.sampleDurationTicks = 5000;
  EXPECT_FALSE(MP4ShouldExposeMediaHeaderDuration(video, "Lavf59"));
  EXPECT_TRUE(MP4ShouldExposeMediaHeaderDuration(video, "GPAC-2.0"));
}

Stream RunCodecSteps(const MP4Track& track, std::string* generalFrameCount = nullptr) {
  MP4BranchState state;
  MP4TrackRun run = StartMP4Track(track, state);
  run.facts = MP4StructuredFacts(track.canonicalSeed);
  MP4DurationAndBitRate(run);
  MP4VideoFrameFacts(run, generalFrameCount);
  MP4TextFrameFacts(run);
  MP4PictureFacts(run);
  MP4OpusFirstFrame(run);
  MP4AudioFinishing(run);
  return FinishMP4Track(run);
}

MP4Track VideoTrack() {
  MP4Track t;
  t.ID = 1;
  t.Kind = "Video";
  t.Format = "AVC";
  t.Timescale = 24000;
  t.SampleDelta = 1001;
  t.LastSampleDelta = 1001;
  t.SampleCount = 240;
  t.sampleDurationTicks = 240 * 1001;
  t.DurationSeconds = 10.01;
  t.Width = 1920;
  t.Height = 1080;
  t.SampleBytes = 5000000;
  return t;
}

TEST(MP4CodecSteps, ConstantAndVariableFrameRates) {
  std::string generalCount;
  const Stream constant = RunCodecSteps(VideoTrack(), &generalCount);
  EXPECT_EQ(SeedValue(constant.canonicalSeed, "FrameRate_Mode").value_or(""), "Constant");
  EXPECT_EQ(SeedValue(constant.canonicalSeed, "FrameRate_Num").value_or(""), "24000");
  EXPECT_EQ(SeedValue(constant.canonicalSeed, "FrameRate_Den").value_or(""), "1001");
  EXPECT_EQ(SeedValue(constant.canonicalSeed, "FrameCount").value_or(""), "240");
  EXPECT_EQ(generalCount, "240");
  MP4Track second = VideoTrack();
  second.SampleCount = 10;
  RunCodecSteps(second, &generalCount);
  EXPECT_EQ(generalCount, "240") << "the first video track gives the General count";

  MP4Track variable = VideoTrack();
  variable.VariableDeltas = true;
  variable.MinimumSampleDelta = 800;
  variable.MaximumSampleDelta = 1200;
  const Stream v = RunCodecSteps(variable);
  EXPECT_EQ(SeedValue(v.canonicalSeed, "FrameRate_Mode").value_or(""), "Variable");
  EXPECT_EQ(SeedValue(v.canonicalSeed, "FrameRate_Minimum").value_or(""), "20.000");
  EXPECT_EQ(SeedValue(v.canonicalSeed, "FrameRate_Maximum").value_or(""), "30.000");
  EXPECT_EQ(SeedText(v.canonicalSeed, "FrameRate_Minimum/String").value_or(""), "20.000 fps");
  EXPECT_EQ(SeedText(v.canonicalSeed, "FrameRate_Maximum/String").value_or(""), "30.000 fps");
}

TEST(MP4CodecSteps, FrameRateRatioBeyond32Bits) {
  // A crafted clock: 4294967295 ticks a second and a delta of 2 give 2147483647.5 fps, whose
  // ratio in thousandths no longer fits 32 bits; the text must not show a wrapped numerator.
  MP4Track t = VideoTrack();
  t.Timescale = 4294967295u;
  t.SampleDelta = 2;
  t.LastSampleDelta = 2;
  t.sampleDurationTicks = uint64_t{240} * 2;
  const Stream s = RunCodecSteps(t);
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Num").value_or(""), "2147483647500");
  EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Den").value_or(""), "1000");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate").value_or(""), "2147483647.500 (2147483647500/1000) FPS");
}

TEST(MP4CodecSteps, ConstantBitRateSeedKeepsItsRate) {
  MP4Track cbr = VideoTrack();
  FieldEntry mode;
  mode.Name = "BitRate_Mode";
  mode.Value = "CBR";
  mode.Options.ShowStructured = true;
  FieldEntry rate = mode;
  rate.Name = "BitRate";
  rate.Value = "1234567";
  cbr.canonicalSeed = {mode, rate};
  EXPECT_EQ(SeedValue(RunCodecSteps(cbr).canonicalSeed, "BitRate").value_or(""), "1234567");
  // 5,000,000 bytes over 240 frames at 23.976 fps.
  const double want = 23.976 * 8 * 5000000 / 240;
  EXPECT_EQ(SeedValue(RunCodecSteps(VideoTrack()).canonicalSeed, "BitRate").value_or(""),
            std::to_string(static_cast<int64_t>(want + 0.5)));
}

TEST(MP4CodecSteps, TextOpusAndAACFacts) {
  MP4Track text;
  text.Kind = "Text";
  text.Format = "Timed Text";
  text.SampleCount = 120;
  text.DurationSeconds = 60;
  text.nonEmptySampleCount = 100;
  const Stream t = RunCodecSteps(text);
  EXPECT_EQ(SeedValue(t.canonicalSeed, "FrameRate").value_or(""), "2.000");
  EXPECT_EQ(SeedValue(t.canonicalSeed, "Forced").value_or(""), "No");
  EXPECT_EQ(SeedValue(t.canonicalSeed, "Events_Total").value_or(""), "100");
  text.SampleCount = 0;
  EXPECT_FALSE(SeedValue(RunCodecSteps(text).canonicalSeed, "Forced").has_value());

  MP4Track opus = AudioTrack();
  opus.Format = "Opus";
  opus.sampleEntryType = "Opus";
  opus.sampleDurationTicks = 0;
  const Stream o = RunCodecSteps(opus);
  EXPECT_EQ(SeedValue(o.canonicalSeed, "SamplingCount").value_or(""), "480000");
  EXPECT_EQ(SeedValue(o.canonicalSeed, "BitRate_Mode").value_or(""), "VBR");
  EXPECT_EQ(SeedValue(o.canonicalSeed, "Duration_FirstFrame").value_or(""), "0.001");
  EXPECT_EQ(SeedText(o.canonicalSeed, "Duration_FirstFrame/String").value_or(""), "1ms");

  MP4Track aac = AudioTrack();
  aac.sampleDurationTicks = 0;
  const Stream a = RunCodecSteps(aac);
  EXPECT_EQ(SeedValue(a.canonicalSeed, "SamplesPerFrame").value_or(""), "1024");
  MP4Track ac3 = AudioTrack();
  ac3.Format = "AC-3";
  ac3.sampleEntryType = "ac-3";
  EXPECT_EQ(SeedText(RunCodecSteps(ac3).canonicalSeed, "Bit rate mode").value_or(""), "Constant");
}

TEST(MP4Report, MergeStructuredExtraNode) {
  const StructuredNode a = StructuredNode::MakeObject({{"A", StructuredNode::String("1")}});
  const StructuredNode b = StructuredNode::MakeObject({{"A", StructuredNode::String("2")}});
  std::optional<StructuredNode> target;
  MergeStructuredExtraNode(&target, a);
  MergeStructuredExtraNode(&target, b);
  ASSERT_TRUE(target.has_value());
  ASSERT_EQ(target->Object.size(), 2u) << "duplicate keys kept, in order";
  EXPECT_EQ(target->Object[1].Value.Text, "2");
  MergeStructuredExtraNode(&target, StructuredNode::String("x"));
  EXPECT_EQ(target->Object.size(), 2u) << "a non-object node changes nothing";
  EXPECT_EQ(MergeStructuredExtraNode(nullptr, a), a);
  std::optional<StructuredNode> text = StructuredNode::String("old");
  MergeStructuredExtraNode(&text, a);
  EXPECT_EQ(*text, a) << "a non-object target is replaced";
}

TEST(MP4Report, MovieChapterMenu) {
  const Stream menu = BuildMP4MovieChapterMenu({{0, "Intro"}, {90000, "Middle"}, {3723004, "End"}});
  EXPECT_EQ(menu.Kind, "Menu");
  EXPECT_EQ(Extra(menu, "_00_01_30_000"), "Middle");
  EXPECT_EQ(Extra(menu, "_01_02_03_004"), "End");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&menu, "extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Object.size(), 3u);
  EXPECT_EQ(SeedText(menu.canonicalSeed, "00:00:00.000").value_or(""), "Intro");
}

}  // namespace mp4_report_test
