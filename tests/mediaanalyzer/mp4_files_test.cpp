#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mediaanalyzer/internal/mp4_timing.h"
#include "mediaanalyzer/media_fixtures.h"

namespace mp4_files_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// 120 frames at 24000/1001 with two fixed B-frames and a GOP of 24.
std::vector<std::string> VideoArgs() {
  return {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24000/1001", "-frames:v", "120", "-c:v", "libx264",
          "-preset", "veryfast", "-bf", "2", "-g", "24", "-sc_threshold", "0", "-x264-params", "b-adapt=0",
          "-movie_timescale", "1000", "-video_track_timescale", "24000"};
}

std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A source over bytes that counts what it serves.
class CountingSource : public MatroskaSource {
 public:
  explicit CountingSource(std::span<const uint8_t> bytes) : inner_(bytes) {}
  strev::Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    auto got = inner_.ReadAt(offset, out);
    if (got) served += static_cast<int64_t>(*got);
    return got;
  }
  int64_t served = 0;

 private:
  MatroskaMemorySource inner_;
};

MP4Info ParseFile(const std::vector<uint8_t>& file) {
  MatroskaMemorySource source(file);
  auto info = ParseMP4(source, static_cast<int64_t>(file.size()));
  EXPECT_TRUE(info.has_value());
  if (!info || !info->has_value()) {
    ADD_FAILURE() << "no movie";
    return {};
  }
  return **info;
}

const MP4Track* TrackOfKind(const MP4Info& info, std::string_view kind) {
  for (const MP4Track& track : info.Tracks) {
    if (track.Kind == kind) return &track;
  }
  return nullptr;
}

TEST(MP4Files, VideoTrackOfAnH264File) {
  const auto file = FFmpegOutput(With(VideoArgs(), {"-f", "mp4"}), "mp4");
  ASSERT_FALSE(file.empty());
  const MP4Info info = ParseFile(file);
  const MP4Track* video = TrackOfKind(info, "Video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->Format, "AVC");
  EXPECT_EQ(video->sampleEntryType, "avc1");
  EXPECT_EQ(video->Timescale, 24000u);
  EXPECT_EQ(video->SampleDelta, 1001u);
  EXPECT_FALSE(video->VariableDeltas);
  EXPECT_EQ(video->SampleCount, 120u);
  EXPECT_EQ(video->sampleDurationTicks, 120u * 1001);
  EXPECT_EQ(video->movieTimescale, 1000u);
  EXPECT_EQ(info.MovieTimescale, 1000u);
  EXPECT_EQ(video->SampleSizeHead.size(), 120u);
  EXPECT_EQ(video->SampleSizeTail.size(), 16u);
  EXPECT_GT(video->SampleBytes, 0u);
  EXPECT_GT(video->FirstChunkOff, 0u);
  EXPECT_EQ(RationalizeMP4FrameRate(MP4FrameRate(0, *video), *video), (FrameRateRatio{24000, 1001}));
  const std::vector<Field> brands{{"Format profile", "Base Media"}, {"Codec ID", "isom (isom/iso2/avc1/mp41)"}};
  ASSERT_GE(info.General.size(), 2u);
  EXPECT_EQ(std::vector<Field>(info.General.begin(), info.General.begin() + 2), brands);
}

TEST(MP4Files, AACPrimingEdit) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:a",
                                  "aac", "-ar", "48000", "-f", "mp4"},
                                 "mp4");
  ASSERT_FALSE(file.empty());
  const MP4Info info = ParseFile(file);
  const MP4Track* audio = TrackOfKind(info, "Audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->Format, "AAC LC");
  EXPECT_EQ(audio->Timescale, 48000u);
  EXPECT_EQ(audio->SampleDelta, 1024u);
  EXPECT_EQ(audio->LanguageCode, "und");
  // The encoder's priming: one edit starting 1024 samples in, covering the 10 s of the source.
  ASSERT_EQ(audio->editList.size(), 1u);
  EXPECT_EQ(audio->editList[0].mediaTime, 1024);
  EXPECT_EQ(audio->editList[0].rate, 65536);
  EXPECT_DOUBLE_EQ(audio->EditDuration, 10.0);
  EXPECT_GE(audio->SampleCount * 1024, 481024u);
  EXPECT_EQ(MP4RoundedDurationMilliseconds(MP4EditSourceDelaySeconds(*audio)), -21);
}

TEST(MP4Files, DelayedAudioStartsWithAnEmptyEdit) {
  const auto file = FFmpegOutput({"-itsoffset", "0.5", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac", "-f", "mp4"},
                                 "mp4");
  ASSERT_FALSE(file.empty());
  const MP4Info info = ParseFile(file);
  const MP4Track* audio = TrackOfKind(info, "Audio");
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(audio->editList.size(), 2u);
  EXPECT_EQ(audio->editList[0].mediaTime, -1);
  // The muxer folds the encoder's priming into the gap, so the gap is at most the 0.5 s offset
  // (in movie ticks of 1000) and less by no more than one AAC frame.
  EXPECT_LE(audio->editList[0].duration, 500u);
  EXPECT_GE(audio->editList[0].duration, 478u);
  EXPECT_GE(audio->editList[1].mediaTime, 0);
  if (MatchMP4LeadingEmptyEdit(*audio)) {
    EXPECT_DOUBLE_EQ(MP4EditSourceDelaySeconds(*audio), audio->editList[0].duration / 1000.0);
  }
}

TEST(MP4Files, MovieBoxBeforeOrAfterTheMediaData) {
  for (const bool faststart : {false, true}) {
    auto args = With(VideoArgs(), {"-f", "mp4"});
    if (faststart) args = With(args, {"-movflags", "+faststart"});
    const auto file = FFmpegOutput(args, "mp4");
    ASSERT_FALSE(file.empty());
    CountingSource source(file);
    auto layout = MP4TopLevelSizes(source, static_cast<int64_t>(file.size()));
    ASSERT_TRUE(layout.has_value());
    ASSERT_TRUE(layout->has_value());
    EXPECT_EQ((*layout)->moovFirst, faststart);
    EXPECT_EQ((*layout)->header + (*layout)->data + (*layout)->footer, static_cast<int64_t>(file.size()));
    EXPECT_EQ((*layout)->mdatCount, 1);
    EXPECT_LT(source.served, 256) << "only box headers are read";

    CountingSource walk(file);
    auto info = ParseMP4(walk, static_cast<int64_t>(file.size()));
    ASSERT_TRUE(info.has_value() && info->has_value());
    const int64_t moovBytes = faststart ? (*layout)->header : (*layout)->footer;
    EXPECT_LT(walk.served, moovBytes + 4096) << "the media data is skipped by seeking";
  }
}

TEST(MP4Files, ChapterTrackAndChapterList) {
  const std::string chapters = FixtureInputFile("mp4_scene_chapters.txt",
                                                ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                                "title=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                                                "title=Scene 2\n");
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-i", chapters, "-map", "0",
                                  "-map_metadata", "1", "-map_chapters", "1", "-frames:v", "50", "-c:v", "libx264",
                                  "-preset", "veryfast", "-f", "mp4"},
                                 "mp4");
  ASSERT_FALSE(file.empty());
  const MP4Info info = ParseFile(file);
  EXPECT_EQ(info.Chapters, (std::vector<MP4Chapter>{{0, "Intro"}, {1000, "Scene 2"}}));
  const MP4Track* video = TrackOfKind(info, "Video");
  const MP4Track* menu = TrackOfKind(info, "Menu");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->menuForTrackID, video->ID);
  EXPECT_EQ(menu->sampleEntryType, "text");
  EXPECT_EQ(menu->SampleCount, 2u);
}

TEST(MP4Files, QuickTimeFile) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "10", "-c:v",
                                  "libx264", "-preset", "veryfast", "-f", "mov"},
                                 "mov");
  ASSERT_FALSE(file.empty());
  const MP4Info info = ParseFile(file);
  ASSERT_FALSE(info.General.empty());
  EXPECT_EQ(info.General[0], (Field{"Format profile", "QuickTime"}));
  ASSERT_NE(TrackOfKind(info, "Video"), nullptr);
  EXPECT_EQ(TrackOfKind(info, "Video")->SampleCount, 10u);
}

}  // namespace mp4_files_test
